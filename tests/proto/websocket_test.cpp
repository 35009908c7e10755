/*
 * Tests the WebSocket layer against a real server, and its handshake helpers by direct calls.
 * Whole conversations run in a Python client that prints labelled results, which the test then
 * searches for. Malformed frames and the idle timeout use raw sockets, where single bytes can be
 * chosen and compared. Close handlers run on the server thread and report through two atomics that
 * outlive each test, so tests compare with an earlier count or poll until a value arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "proto/ws/websocket.h"
#include "server_harness.h"

using namespace net_test;

namespace {

std::atomic<int> closes { 0 };
std::atomic<int> last_close_code { 0 };

// Routes for several tests: /echo returns messages or closes on request, /room relays between
// subscribers, and POST /announce publishes to the room from outside any socket.
void setup_websockets(uWS::App* app)
{
    uWS::WebSocketBehavior echo;
    echo.compression = uWS::CompressOptions(uWS::SHARED_COMPRESSOR | uWS::SHARED_DECOMPRESSOR);
    echo.maxPayloadLength = 1 << 20;
    echo.idleTimeout = 30;
    echo.maxBackpressure = 1 << 20;
    echo.sendPingsAutomatically = true;
    echo.message = [](uWS::WebSocket* ws, std::string_view message, uWS::OpCode opcode) {
        // Lets a client trigger a close from the server side, with a code and reason it can check.
        // Other messages go back with the opcode they came with.
        if (message == "close-me")
            return ws->end(4000, { "bye", 3 });
        ws->send(message, opcode, true, true);
    };
    echo.close = [](uWS::WebSocket*, int code, std::string_view) {
        // Stored before the count goes up, so a test that sees the new count also sees its code.
        last_close_code.store(code);
        closes++;
    };
    uWS::app_ws(app, "/echo", std::move(echo));

    uWS::WebSocketBehavior room;
    room.maxPayloadLength = 1 << 20;
    room.idleTimeout = 30;
    room.maxBackpressure = 1 << 22;
    room.open = [](uWS::WebSocket* ws) { ws->subscribe({ "room", 4 }); };
    room.message = [](uWS::WebSocket* ws, std::string_view message, uWS::OpCode opcode) {
        // Publishing through the socket leaves out the sender; app_publish below reaches the whole
        // room.
        ws->publish("room", message, opcode, false);
    };
    uWS::app_ws(app, "/room", std::move(room));
    app->route("POST", "/announce", [app](uWS::HttpResponse* response, uWS::HttpRequest*) {
        uWS::app_publish(app, { "room", 4 }, { "announcement", 12 }, uWS::TEXT, false);
        response->end({ "ok", 2 }, false);
    });
}

// Runs a client script with PORT defined on its first line and returns what it printed. The
// process id in the file name keeps test processes that run at the same time apart.
std::string python(const std::string& script, int port)
{
    std::string path = "/tmp/net_ws_client_" + std::to_string(::getpid()) + ".py";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(("PORT = " + std::to_string(port) + "\n" + script).c_str(), file);
    std::fclose(file);
    // stderr is merged in so that a Python traceback appears in the failure message, and a client
    // that hangs is ended after 60 seconds.
    std::string output = run_command("timeout 60 /usr/bin/python3 " + path + " 2>&1");
    ::unlink(path.c_str());
    return output;
}

}  // namespace

TEST(WebSocketServer, ExchangesMessagesWithAClient)
{
    ServerThread server(false, us_ssl_context_options {}, setup_websockets);
    ASSERT_TRUE(server.ok());
    int closes_before = closes.load();
    // The messages cover the three frame length forms: 5 bytes fit the 7-bit length, 3000 need the
    // 16-bit one and 200000 the 64-bit one. The first connection turns compression off; the second
    // keeps the client's default, so the extension is offered.
    std::string output = python(R"(
import asyncio, websockets
async def main():
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/echo", compression=None, max_size=None) as ws:
        await ws.send("hello")
        print("text", await ws.recv())
        await ws.send(b"\x00\x01\x02" * 1000)
        print("binary", len(await ws.recv()))
        await ws.send(["frag", "mented", " message"])
        print("fragmented", await ws.recv())
        big = "x" * 200000
        await ws.send(big)
        print("big", len(await ws.recv()) == len(big))
        pong = await ws.ping(b"payload")
        await pong
        print("pong ok")
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/echo") as ws:
        print("extension", ws.response_headers.get("Sec-WebSocket-Extensions"))
        text = "compress me " * 1000
        await ws.send(text)
        print("compressed", (await ws.recv()) == text)
        await ws.send("close-me")
        try:
            await ws.recv()
        except websockets.ConnectionClosed as closed:
            print("closed", closed.rcvd.code, closed.rcvd.reason)
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/echo") as ws:
        await ws.close(code=4001, reason="done")
        print("client close", ws.close_code)
asyncio.run(main())
)", server.port);
    EXPECT_NE(output.find("text hello\n"), std::string::npos) << output;
    EXPECT_NE(output.find("binary 3000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("fragmented fragmented message\n"), std::string::npos) << output;
    EXPECT_NE(output.find("big True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("pong ok\n"), std::string::npos) << output;
    EXPECT_NE(output.find("extension permessage-deflate"), std::string::npos) << output;
    EXPECT_NE(output.find("compressed True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("closed 4000 bye\n"), std::string::npos) << output;
    EXPECT_NE(output.find("client close 4001\n"), std::string::npos) << output;
    // The script can exit before the server thread has handled the last close, so wait up to a
    // second. Three connections give three closes, and the last one carries the client's 4001.
    for (int i = 0; i < 100 && closes.load() < closes_before + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(closes.load(), closes_before + 3);
    EXPECT_EQ(last_close_code.load(), 4001);
}

TEST(WebSocketServer, RefusesProtocolErrors)
{
    ServerThread server(false, us_ssl_context_options {}, setup_websockets);
    ASSERT_TRUE(server.ok());
    struct Case {
        std::string frame;
        const char* why;
    };
    // Builds one client frame: FIN, reserved bits and opcode in `first`, then the mask bit with
    // the length, a four-byte mask and the payload. The payload must stay under 126 bytes, as 126
    // and 127 announce a longer length field.
    auto masked = [](uint8_t first, std::string payload) {
        std::string frame;
        frame += char(first);
        frame += char(0x80 | payload.size());
        frame += std::string("\0\0\0\0", 4);
        return frame + payload;
    };
    // 0x81 is a final text frame, and 0x20 adds a reserved bit to make 0xa1. Opcode 3 is
    // undefined, 0x09 is a ping without FIN although control frames can't be fragmented, 0x80
    // continues a message that never began, and 0xff can't occur in UTF-8.
    const Case cases[] = {
        { masked(0x81 | 0x20, "x"), "reserved bit" },
        { masked(0x83, "x"), "unknown opcode" },
        { masked(0x09, ""), "unfinished ping" },
        { masked(0x80, "x"), "continuation without message" },
        { masked(0x81, "\xff\xfe"), "invalid UTF-8" },
    };
    for (const Case& c : cases) {
        // The cases share one server, so a later case also needs it to have survived the earlier
        // ones.
        int fd = connect_to(server.port);
        send_all(fd, "GET /echo HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string head = read_until(fd, [](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
        EXPECT_NE(head.find("HTTP/1.1 101 Switching Protocols\r\n"), std::string::npos) << c.why;
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << c.why;
        send_all(fd, c.frame);
        bool closed = false;
        // The predicate is never true, so this discards what the server sends and ends on the
        // close or after 3 seconds.
        read_until(fd, [](const std::string&) { return false; }, 3000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.why;
    }
}

TEST(WebSocketServer, PublishesToManySubscribers)
{
    ServerThread server(false, us_ssl_context_options {}, setup_websockets);
    ASSERT_TRUE(server.ok());
    // The sender first calls recv after the announcement. Had it received its own "from zero",
    // that would come out first and only 199 announcements would be counted. The POST runs in an
    // executor so that the blocking call doesn't stall the event loop.
    std::string output = python(R"(
import asyncio, websockets, urllib.request
async def main():
    clients = [await websockets.connect(f"ws://127.0.0.1:{PORT}/room") for _ in range(200)]
    await clients[0].send("from zero")
    got = await asyncio.gather(*[c.recv() for c in clients[1:]])
    print("relayed", sum(1 for g in got if g == "from zero"))
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, lambda: urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{PORT}/announce", data=b"", method="POST")).read())
    got = await asyncio.gather(*[c.recv() for c in clients])
    print("announced", sum(1 for g in got if g == "announcement"))
    for c in clients:
        await c.close()
asyncio.run(main())
)", server.port);
    EXPECT_NE(output.find("relayed 199\n"), std::string::npos) << output;
    EXPECT_NE(output.find("announced 200\n"), std::string::npos) << output;
}

TEST(WebSocketCompression, NegotiatesOffers)
{
    struct Case {
        int compression, inflation;
        const char* offer;
        bool granted;
        const char* answer;
    };
    // A 0 for compression or inflation is answered with no_context_takeover for the server or the
    // client side. Asking for 8 window bits gets 9. The same webkit offer is granted with
    // compression 0 but refused with 15, and server_max_window_bits without a value is refused.
    const Case cases[] = {
        { 0, 0, "permessage-deflate; client_max_window_bits", true, "permessage-deflate; client_no_context_takeover; server_no_context_takeover" },
        { 15, 0, "permessage-deflate; server_max_window_bits=8", true, "permessage-deflate; client_no_context_takeover; server_max_window_bits=9" },
        { 15, 0, "x-webkit-deflate-frame; no_context_takeover", false, "" },
        { 0, 0, "x-webkit-deflate-frame; no_context_takeover", true, "x-webkit-deflate-frame; no_context_takeover" },
        { 15, 0, "permessage-deflate; server_max_window_bits", false, "" },
        { 0, 0, "foo, bar", false, "" },
    };
    for (const Case& c : cases) {
        uWS::NegotiatedCompression result = uWS::negotiateCompression(c.compression, c.inflation, c.offer);
        EXPECT_EQ(result.granted, c.granted) << c.offer;
        EXPECT_EQ(result.answer, c.answer) << c.offer;
    }
    // The version has to be 15.3 as a whole: neither 15.4 nor 15.3a may match.
    EXPECT_TRUE(uWS::userAgentHasBrokenDeflate("Mozilla/5.0 Version/15.3 Safari/605.1.15"));
    EXPECT_FALSE(uWS::userAgentHasBrokenDeflate("Mozilla/5.0 Version/15.4 Safari/605.1.15"));
    EXPECT_FALSE(uWS::userAgentHasBrokenDeflate("Mozilla/5.0 Version/15.3a Safari/605.1.15"));
    // The 20 bytes of a SHA-1 digest make 28 base64 characters, plus the terminator that
    // EXPECT_STREQ needs.
    char accept[29];
    uWS::computeAcceptKey("dGhlIHNhbXBsZSBub25jZQ==", accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketServer, PingsIdleClientsThenClosesThem)
{
    ServerThread server(false, us_ssl_context_options {}, [](uWS::App* app) {
        uWS::WebSocketBehavior quiet;
        quiet.maxPayloadLength = 1024;
        quiet.idleTimeout = 8;
        quiet.sendPingsAutomatically = true;
        quiet.close = [](uWS::WebSocket*, int code, std::string_view) { last_close_code.store(code); };
        uWS::app_ws(app, "/quiet", std::move(quiet));
    });
    ASSERT_TRUE(server.ok());
    int fd = connect_to(server.port);
    send_all(fd, "GET /quiet HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string head = read_until(fd, [](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
    ASSERT_NE(head.find("101 Switching Protocols"), std::string::npos);
    auto start = std::chrono::steady_clock::now();
    std::string ping = read_until(fd, [](const std::string& t) { return t.size() >= 2; }, 12000);
    // 0x89 is a final ping and 0x00 an empty, unmasked payload. The explicit length keeps the NUL
    // byte in the expected string.
    EXPECT_EQ(ping, std::string("\x89\x00", 2));
    bool closed = false;
    // This client never sends a pong, so the server has to give up on it and close.
    read_until(fd, [](const std::string&) { return false; }, 12000, &closed);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    EXPECT_TRUE(closed);
    // Counted from the end of the handshake, so it covers the wait for the ping as well as the
    // wait for the close.
    EXPECT_LE(seconds, 13.0);
    // 1006 stands for a connection that ended without a close frame. The client may notice the end
    // before the handler has run, hence the polling.
    for (int i = 0; i < 100 && last_close_code.load() != 1006; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(last_close_code.load(), 1006);
}

TEST(WebSocketServer, SpeaksOverTls)
{
    std::string directory = run_command("mktemp -d /tmp/net-wss-XXXXXX");
    // mktemp ends its output with a newline, which would break the paths built from it.
    directory.erase(directory.find_last_not_of('\n') + 1);
    std::string key = directory + "/key.pem", cert = directory + "/cert.pem";
    int status = 0;
    // The self-signed certificate is both the server's identity and the client's CA file. Its
    // subjectAltName has to be localhost, the name the client connects to and verifies; -nodes
    // leaves the key without a passphrase.
    run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " + key
                    + " -out " + cert + " 2>/dev/null",
                &status);
    ASSERT_EQ(status, 0);
    us_ssl_context_options options;
    // Only pointers are stored, so key and cert must live until the server has started.
    options.key_file_name = key.c_str();
    options.cert_file_name = cert.c_str();
    ServerThread server(true, options, [](uWS::App* app) {
        uWS::WebSocketBehavior echo;
        echo.compression = uWS::CompressOptions(uWS::SHARED_COMPRESSOR | uWS::SHARED_DECOMPRESSOR);
        echo.maxPayloadLength = 1 << 20;
        echo.idleTimeout = 30;
        echo.message = [](uWS::WebSocket* ws, std::string_view message, uWS::OpCode opcode) {
            ws->send(message, opcode, true, true);
        };
        uWS::app_ws(app, "/echo", std::move(echo));
    });
    ASSERT_TRUE(server.ok());
    std::string output = python("CERT = '" + cert + "'\n" + R"(
import asyncio, ssl, websockets
async def main():
    context = ssl.create_default_context(cafile=CERT)
    async with websockets.connect(f"wss://localhost:{PORT}/echo", ssl=context) as ws:
        await ws.send("secure hello")
        print("tls", await ws.recv())
        await ws.send(b"\x07" * 100000)
        print("tls binary", len(await ws.recv()))
asyncio.run(main())
)", server.port);
    // Removed after the client has run, since the script loads the certificate from this
    // directory.
    run_command("rm -rf " + directory);
    EXPECT_NE(output.find("tls secure hello\n"), std::string::npos) << output;
    // A TLS record holds at most 16 KiB of data, so this message spans several records.
    EXPECT_NE(output.find("tls binary 100000\n"), std::string::npos) << output;
}
