/*
 * Joins a client and a server TLSWrapper in memory, without sockets, and checks handshake, data,
 * closing, release and the renegotiation limit. A wrapper's write handler queues ciphertext in its
 * End, and pump hands it to the peer's receive until both queues are empty; plaintext and events
 * come back through the other handlers and are recorded in the End. One self-signed certificate
 * serves the whole suite, while each test gets fresh contexts and wrappers. A step whose effect is
 * expected on the other side must be followed by a pump.
 */
#include <gtest/gtest.h>

#include <string>

#include "server_harness.h"
#include "io/tls/tls_wrapper.h"

namespace {

using kiv::net::TLSWrapper;

// One end of an in-memory pair: what it sends goes to `peer`.
struct End {
    // Null once released; pump and TearDown check it before they use the wrapper.
    TLSWrapper* wrapper = nullptr;
    End* peer = nullptr;
    std::string sent;  // ciphertext not yet delivered
    std::string received;
    int handshakes = 0;
    bool last_success = false;
    int closes = 0;
    // Makes the data handler release its own wrapper while the wrapper is still in the call that
    // delivers the data.
    bool release_on_data = false;
};

TLSWrapper::Handlers handlers_of(End* end)
{
    TLSWrapper::Handlers handlers;
    // The handlers keep a bare pointer to the End. Both ends are members of the fixture, and
    // TearDown releases the wrappers first.
    handlers.user = end;
    handlers.on_handshake = [](void* user, bool success, us_tls_verify_error) {
        auto* end = static_cast<End*>(user);
        end->handshakes++;
        end->last_success = success;
    };
    // The bytes are only queued; passing them to the peer from here would nest one wrapper's
    // receive inside a call of the other.
    handlers.write = [](void* user, const uint8_t* bytes, size_t length) { static_cast<End*>(user)->sent.append(reinterpret_cast<const char*>(bytes), length); };
    handlers.on_data = [](void* user, const uint8_t* bytes, size_t length) {
        auto* end = static_cast<End*>(user);
        end->received.append(reinterpret_cast<const char*>(bytes), length);
        if (end->release_on_data) {
            end->wrapper->release();
            end->wrapper = nullptr;
        }
    };
    handlers.on_close = [](void* user) { static_cast<End*>(user)->closes++; };
    return handlers;
}

// Moves ciphertext both ways until neither end has anything to send.
void pump(End& a, End& b)
{
    // The limit keeps two ends that go on answering each other from hanging the test.
    for (int round = 0; round < 20 && (!a.sent.empty() || !b.sent.empty()); ++round) {
        for (End* from : { &a, &b }) {
            std::string bytes;
            // The swap empties the queue even when the peer's wrapper is gone and the bytes are
            // dropped; if they stayed, the loop would run on to its limit.
            bytes.swap(from->sent);
            if (!bytes.empty() && from->peer->wrapper)
                from->peer->wrapper->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
}

class TLSWrapperPair : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = net_test::run_command("mktemp -d /tmp/net-tls-wrapper-XXXXXX");
        // Cuts the line break that ends the command's output, since the name is put in front of
        // file names: "/tmp/x\n" has its last other character at 5, so erase(6) leaves "/tmp/x".
        directory.erase(directory.find_last_not_of('\n') + 1);
        int status = 0;
        net_test::run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout "
                + directory + "/key.pem -out " + directory + "/cert.pem 2>/dev/null",
            &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { net_test::run_command("rm -rf " + directory); }

    void SetUp() override
    {
        // The options hold pointers into these strings, so they must live until both contexts are
        // created.
        std::string key = directory + "/key.pem", cert = directory + "/cert.pem";
        us_ssl_context_options server_options;
        server_options.key_file_name = key.c_str();
        server_options.cert_file_name = cert.c_str();
        uint32_t error = 0;
        server_context = us_create_ssl_context(&server_options, &error);
        ASSERT_NE(server_context, nullptr);
        us_ssl_context_options client_options;
        // The certificate is self-signed, so the server's own certificate can be the client's
        // root. Its name, localhost, matches the server name set below, which lets authorized()
        // hold.
        client_options.ca_file_name = cert.c_str();
        client_context = us_create_ssl_context(&client_options, &error);
        ASSERT_NE(client_context, nullptr);
        client.peer = &server;
        server.peer = &client;
        client.wrapper = TLSWrapper::create(client_context, true, handlers_of(&client));
        server.wrapper = TLSWrapper::create(server_context, false, handlers_of(&server));
        ASSERT_NE(client.wrapper, nullptr);
        ASSERT_NE(server.wrapper, nullptr);
        client.wrapper->set_server_name("localhost");
    }
    void TearDown() override
    {
        // The wrappers go before the contexts they were made from. One released inside a callback
        // is null and is passed over.
        for (End* end : { &client, &server }) {
            if (end->wrapper)
                end->wrapper->release();
        }
        us_free_ssl_context(server_context);
        us_free_ssl_context(client_context);
    }

    static std::string directory;
    SSL_CTX* server_context = nullptr;
    SSL_CTX* client_context = nullptr;
    End client, server;
};
std::string TLSWrapperPair::directory;

TEST_F(TLSWrapperPair, HandshakeDataAndCloseNotify)
{
    // An empty write starts the handshake: the hello goes out, nothing is taken.
    EXPECT_EQ(client.wrapper->write(nullptr, 0), 0u);
    EXPECT_FALSE(client.sent.empty());
    // Until the handshake is done write takes 0 bytes, so the caller keeps its data. That "early"
    // is not sent later shows below, where the server receives exactly big.
    EXPECT_EQ(client.wrapper->write(reinterpret_cast<const uint8_t*>("early"), 5), 0u);
    pump(client, server);
    EXPECT_EQ(client.handshakes, 1);
    EXPECT_TRUE(client.last_success);
    EXPECT_TRUE(client.wrapper->authorized());
    EXPECT_EQ(server.handshakes, 1);
    EXPECT_TRUE(server.wrapper->handshake_done());

    // A TLS record holds at most 16384 bytes of plaintext, so 200000 bytes need at least 13
    // records, and the server must join them in order.
    std::string big(200000, 'x');
    EXPECT_EQ(client.wrapper->write(reinterpret_cast<const uint8_t*>(big.data()), big.size()), big.size());
    EXPECT_EQ(server.wrapper->write(reinterpret_cast<const uint8_t*>("pong"), 4), 4u);
    pump(client, server);
    EXPECT_EQ(server.received, big);
    EXPECT_EQ(client.received, "pong");

    client.wrapper->shutdown(false);
    EXPECT_TRUE(client.wrapper->sent_shutdown());
    // After its own shutdown the client takes no more data, even before the peer has answered.
    EXPECT_EQ(client.wrapper->write(reinterpret_cast<const uint8_t*>("late"), 4), 0u);
    pump(client, server);
    EXPECT_TRUE(server.wrapper->received_shutdown());
    // The pump carries the client's notice over and an answer back; each side must report its
    // close once.
    EXPECT_EQ(server.closes, 1);
    EXPECT_EQ(client.closes, 1);
    EXPECT_TRUE(client.wrapper->closed());
}

TEST_F(TLSWrapperPair, FastCloseBeforeTheHandshakeReportsAFailureOnce)
{
    // Starts the handshake, but nothing is pumped, so the server never sees it.
    client.wrapper->run();
    client.wrapper->shutdown(true);
    EXPECT_EQ(client.handshakes, 1);
    EXPECT_FALSE(client.last_success);
    EXPECT_EQ(client.closes, 1);
    // Neither a second shutdown nor another run may report the close again.
    client.wrapper->shutdown(true);
    client.wrapper->run();
    EXPECT_EQ(client.closes, 1);
}

TEST_F(TLSWrapperPair, ReleasedInsideACallbackGoesAfterTheCall)
{
    client.wrapper->run();
    pump(client, server);
    server.release_on_data = true;
    client.wrapper->write(reinterpret_cast<const uint8_t*>("bye"), 3);
    pump(client, server);
    EXPECT_EQ(server.received, "bye");
    // Null proves that the release ran inside on_data. The receive call that led there was still
    // on the stack, so the wrapper has to last until that call returns.
    EXPECT_EQ(server.wrapper, nullptr);
    EXPECT_EQ(server.closes, 0);  // no callback after release
}

TEST_F(TLSWrapperPair, GarbageFailsTheHandshakeAndCloses)
{
    // These bytes are no TLS record, so the server fails by itself and the client takes no part.
    std::string junk(64, 'j');
    server.wrapper->receive(reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
    EXPECT_EQ(server.handshakes, 1);
    EXPECT_FALSE(server.last_success);
    EXPECT_TRUE(server.wrapper->fatal_error());
    EXPECT_EQ(server.closes, 1);
    // After a fatal error receive refuses input by returning false.
    EXPECT_FALSE(server.wrapper->receive(reinterpret_cast<const uint8_t*>("x"), 1));
}

TEST_F(TLSWrapperPair, RenegotiationLimitIsThreeIn600Seconds)
{
    TLSWrapper* wrapper = client.wrapper;
    EXPECT_TRUE(wrapper->allow_renegotiation(1000));
    EXPECT_TRUE(wrapper->allow_renegotiation(1100));
    EXPECT_TRUE(wrapper->allow_renegotiation(1200));
    // The window opened at 1000 and has its three uses; 1599 is only 599 seconds later, so the
    // fourth is refused.
    EXPECT_FALSE(wrapper->allow_renegotiation(1599));
    // 600 seconds after the window opened a new one starts.
    EXPECT_TRUE(wrapper->allow_renegotiation(1600));
    // The window is fixed and not sliding: counted over the last 600 seconds, 1100, 1200 and 1600
    // would already be three and this call would be refused.
    EXPECT_TRUE(wrapper->allow_renegotiation(1601));
    EXPECT_TRUE(wrapper->allow_renegotiation(1602));
    EXPECT_FALSE(wrapper->allow_renegotiation(1603));
}

}  // namespace
