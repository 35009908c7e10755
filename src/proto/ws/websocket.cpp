/*
 * Runs the server side of WebSocket connections, from the HTTP upgrade to the close. upgrade()
 * answers the handshake and turns the HTTP socket into a WebSocket in place; on_data then corks
 * the socket and feeds the frame reader, which calls back into handle_fragment for messages and
 * control frames. Outgoing messages pass through WebSocket::send, either directly or from the
 * topic tree's queue, which is drained first to keep their order. Closing has two routes, end()
 * and on_close, and isShuttingDown makes sure the close handler is called by just one of them.
 * on_close destroys the WebSocketData, so code that calls handlers tests for a closed socket
 * before touching it again.
 */
#include "proto/ws/websocket.h"

#include "proto/ws/websocket_frames.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/simdutf.h"
#include "base/uuid.h"

namespace uWS {

namespace {

using kiv::sockets::Socket;

bool ws_shut_down(us_socket_t* socket) { return us_socket_is_shut_down(socket); }

void ws_shutdown(us_socket_t* socket) { AsyncSocket::shutdown(socket); }

// Closes at once without a close frame. The reason travels as a pointer with its length in the
// code argument, and on_close rebuilds the text from the two.
void force_close(us_socket_t* socket, std::string_view reason = {})
{
    if (us_socket_is_closed(socket))
        return;
    void* pointer = reason.empty() ? nullptr : const_cast<char*>(reason.data());
    if (socket->ssl)
        us_socket_close_tls(socket, int(reason.size()), pointer);
    else
        us_socket_close(socket, int(reason.size()), pointer);
}

// Restarts the full idle period and clears hasTimedOut, so the next silence earns a new ping
// before the socket is closed.
void rearm_idle(WebSocket* ws)
{
    us_socket_timeout(ws->socket(), ws->context()->idleTimeoutComponents[0]);
    ws->data()->hasTimedOut = false;
}

bool valid_utf8(std::string_view bytes) { return kiv::simdutf::validate_utf8(bytes.data(), bytes.size()); }

bool valid_close_code(int code)
{
    if (code < 1000 || code > 4999)
        return false;
    // 1005 and 1006 are reserved for local reporting and must not arrive in a close frame.
    if (code >= 1004 && code <= 1006)
        return false;
    if (code >= 1012 && code <= 3999)
        return false;
    return true;
}

WebSocketCompression* loop_compression(us_socket_t* socket) { return Loop::data(socket->group->loop)->compression; }

// Calls the message handler; true when the socket closed or is shutting down.
bool deliver(WebSocket* ws, std::string_view message, uint8_t opcode)
{
    WebSocketContextBase* context = ws->context();
    us_socket_t* socket = ws->socket();
    if (opcode == TEXT && !valid_utf8(message)) {
        force_close(socket, "Received invalid UTF-8");
        return true;
    }
    if (context->behavior.message)
        context->behavior.message(ws, message, OpCode(opcode));
    // The order matters: on_close destroys the WebSocketData, so isShuttingDown may be read only
    // while the socket is open.
    return us_socket_is_closed(socket) || ws->data()->isShuttingDown;
}

// Uses the socket's own stream if upgrade() created one, otherwise the one shared by the loop. The
// output limit is maxPayloadLength, and an empty result makes handle_fragment close the socket.
std::optional<std::string_view> inflate_message(WebSocket* ws, char* data, size_t length)
{
    WebSocketData* d = ws->data();
    WebSocketCompression* shared = loop_compression(ws->socket());
    if (!shared)
        return std::nullopt;
    uint64_t limit = ws->context()->behavior.maxPayloadLength;
    if (d->inflationStream)
        return d->inflationStream->inflate(&shared->context, data, length, size_t(limit), false);
    return shared->inflation.inflate(&shared->context, data, length, size_t(limit), true);
}

// Handles a control frame's whole payload; true when the socket closed or is shutting down.
bool handle_control(WebSocket* ws, char* data, size_t length, uint8_t opcode)
{
    WebSocketContextBase* context = ws->context();
    us_socket_t* socket = ws->socket();
    if (opcode == CLOSE) {
        // Without room for a two-byte code the close counts as 1005, which end() answers with an
        // empty close frame.
        if (length < 2) {
            ws->end(1005);
            return true;
        }
        // The code is big-endian: bytes 0x03 0xE8 give 3 * 256 + 232 = 1000.
        int code = (uint8_t(data[0]) << 8) | uint8_t(data[1]);
        std::string_view reason(data + 2, length - 2);
        if (valid_close_code(code) && valid_utf8(reason))
            ws->end(code, reason);
        else
            ws->end(1006);
        return true;
    }
    if (opcode == PING) {
        // The pong echoes the ping's payload and is sent before the handler runs, so it goes out
        // even if the handler closes the socket.
        ws->send(std::string_view(data, length), PONG, false, true);
        if (context->behavior.ping)
            context->behavior.ping(ws, std::string_view(data, length));
    } else if (context->behavior.pong) {
        context->behavior.pong(ws, std::string_view(data, length));
    }
    return us_socket_is_closed(socket) || ws->data()->isShuttingDown;
}

// Takes one piece of a frame, with `remaining` bytes of it still to come. Returning true means the
// reader must stop, because the socket closed or is shutting down. Opcodes below 3 are message
// data; the rest are control frames, which may arrive between the fragments of a message.
bool handle_fragment(WebSocket* ws, char* data, size_t length, uint32_t remaining, uint8_t opcode, bool fin)
{
    WebSocketData* d = ws->data();
    WebSocketContextBase* context = ws->context();
    if (opcode < 3) {
        // A message that arrives whole, with nothing buffered, is delivered straight from the
        // receive buffer without a copy.
        if (remaining == 0 && fin && d->fragmentBuffer.empty()) {
            std::string_view message(data, length);
            if (d->compressionStatus == 2) {
                // Status 2 marks the current message as compressed; it falls back to 1, meaning
                // compression is negotiated, before the handler can send.
                d->compressionStatus = 1;
                auto inflated = inflate_message(ws, data, length);
                if (!inflated) {
                    force_close(ws->socket(), "Received too big message, or other inflation error");
                    return true;
                }
                message = *inflated;
            }
            return deliver(ws, message, opcode);
        }
        // The 9 extra bytes leave room for the padding appended before inflating, so a message in
        // a single frame needs no reallocation.
        if (d->fragmentBuffer.empty())
            d->fragmentBuffer.reserve(length + remaining + 9);
        // Checked before appending, so the buffer can't grow past the limit. For a compressed
        // message this counts the compressed bytes; inflate_message limits the result.
        if (length + d->fragmentBuffer.size() > context->behavior.maxPayloadLength) {
            force_close(ws->socket(), "Received too big message");
            return true;
        }
        d->fragmentBuffer.append(data, length);
        if (remaining == 0 && fin) {
            std::string_view message = d->fragmentBuffer;
            if (d->compressionStatus == 2) {
                d->compressionStatus = 1;
                size_t size = d->fragmentBuffer.size();
                // Places nine bytes after the compressed data, while `size` keeps the length
                // without them. The resize below removes them again.
                d->fragmentBuffer.append("123456789");
                auto inflated = inflate_message(ws, d->fragmentBuffer.data(), size);
                if (!inflated) {
                    force_close(ws->socket(), "Received too big message, or other inflation error");
                    return true;
                }
                d->fragmentBuffer.resize(size);
                message = *inflated;
            }
            // The message may live in the loop's inflation buffer; the fragment buffer is cleared after.
            if (deliver(ws, message, opcode))
                return true;
            d->fragmentBuffer.clear();
        }
        return false;
    }
    // A control frame that arrives in one piece is handled without touching the buffer, which may
    // hold half a message.
    if (remaining == 0 && fin && d->controlTipLength == 0)
        return handle_control(ws, data, length, opcode);
    d->fragmentBuffer.append(data, length);
    // Pieces of a control frame go behind the unfinished message, and controlTipLength counts
    // them. With 100 message bytes waiting and a ping split into 4 and 6 bytes, the tip is 10, the
    // payload starts at 100, and the buffer shrinks back to 100 afterwards.
    d->controlTipLength += uint32_t(length);
    if (remaining == 0 && fin) {
        size_t start = d->fragmentBuffer.size() - d->controlTipLength;
        // Copied out because a handler may close the socket, which destroys the buffer.
        std::string payload = d->fragmentBuffer.substr(start);
        bool stop = handle_control(ws, payload.data(), payload.size(), opcode);
        if (stop)
            return true;
        d->fragmentBuffer.resize(start);
        d->controlTipLength = 0;
    }
    return false;
}

// The frame reader's view of a server WebSocket.
struct SocketFrames {
    WebSocket* ws;
    bool fragment(char* data, size_t length, uint32_t remaining, uint8_t opcode, bool fin)
    {
        return handle_fragment(ws, data, length, remaining, opcode, fin);
    }
    void force_close(std::string_view reason) { uWS::force_close(ws->socket(), reason); }
};

Socket* on_data(Socket* kind_socket, const uint8_t* bytes, int32_t length)
{
    us_socket_t* socket = kind_socket;
    char* data = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    WebSocket* ws = WebSocket::of(socket);
    WebSocketData* d = ws->data();
    // After end() incoming data is dropped unread, so no message handler runs any more.
    if (d->isShuttingDown)
        return us_kind_socket(socket);
    rearm_idle(ws);
    // Replies written by the handlers collect in the cork buffer and leave in one send at uncork.
    AsyncSocket::cork(socket);
    SocketFrames frames { ws };
    consume_frames(data, size_t(length), *d, ws->context()->behavior.maxPayloadLength, frames);
    AsyncSocket::uncork(socket);
    // end() leaves the shutdown to this point when it runs under the cork, since the close frame
    // was still unsent then. With back-pressure left, on_writable does it instead.
    if (!us_socket_is_closed(socket) && d->backpressure.length() == 0 && d->isShuttingDown)
        ws_shutdown(socket);
    return us_kind_socket(socket);
}

Socket* on_writable(Socket* socket)
{
    if (ws_shut_down(socket))
        return socket;
    WebSocket* ws = WebSocket::of(socket);
    WebSocketData* d = ws->data();
    size_t before = d->backpressure.buffer.size();
    AsyncSocket::drain(socket);
    size_t after = d->backpressure.buffer.size();
    // An event with nothing buffered beforehand also counts as progress, so the drain handler
    // still runs and the idle timer restarts.
    if (before == 0 || after < before)
        rearm_idle(ws);
    // The write side may shut down only after the buffered bytes, the close frame among them, have
    // left.
    if (d->isShuttingDown) {
        if (d->backpressure.length() == 0)
            ws_shutdown(socket);
    } else if ((before == 0 || after < before) && ws->context()->behavior.drain) {
        ws->context()->behavior.drain(ws);
    }
    return socket;
}

void release_subscriptions(WebSocket* ws)
{
    WebSocketData* d = ws->data();
    WebSocketContextBase* context = ws->context();
    if (!d->subscriber)
        return;
    if (context->behavior.subscription) {
        for (Topic* topic : d->subscriber->topics) {
            // Handlers run before the subscriber is freed, so the current size still includes it
            // and the new count is one lower.
            int size = int(topic->subscribers.size());
            context->behavior.subscription(ws, topic->name, size - 1, size);
        }
    }
    context->topicTree->freeSubscriber(d->subscriber);
    // Cleared so that on_close doesn't free it a second time.
    d->subscriber = nullptr;
}

Socket* on_close(Socket* socket, int32_t code, void* reason)
{
    WebSocket* ws = WebSocket::of(socket);
    WebSocketData* d = ws->data();
    WebSocketContextBase* context = ws->context();
    // Drops the slot first, so that it can't keep pointing at a closed socket.
    AsyncSocket::release_cork(socket);
    if (d->rawOwner && d->onSocketClosed)
        d->onSocketClosed(d->rawOwner, context->ssl, socket);
    // If end() ran earlier, it already released the subscriptions and called the close handler.
    // Otherwise the connection ended without a closing handshake and is reported as 1006.
    if (!d->isShuttingDown) {
        release_subscriptions(ws);
        std::string_view message;
        if (code > 0 && reason)
            message = std::string_view(static_cast<const char*>(reason), size_t(code));
        if (context->behavior.close)
            context->behavior.close(ws, 1006, message);
    }
    // A close handler that calls subscribe() creates a new subscriber after the release, which is
    // freed here.
    if (d->subscriber) {
        context->topicTree->freeSubscriber(d->subscriber);
        d->subscriber = nullptr;
    }
    delete d->deflationStream;
    delete d->inflationStream;
    // The object was built with placement new in the socket's extension, so its destructor has to
    // be called by hand.
    d->~WebSocketData();
    return socket;
}

Socket* on_timeout(Socket* socket)
{
    WebSocket* ws = WebSocket::of(socket);
    WebSocketData* d = ws->data();
    WebSocketContextBase* context = ws->context();
    // The first silence sends a ping and allows the second, shorter period; any data clears
    // hasTimedOut through rearm_idle. If that period passes too, or end() has already run, the
    // socket is closed.
    if (context->behavior.sendPingsAutomatically && !d->isShuttingDown && !d->hasTimedOut) {
        d->hasTimedOut = true;
        us_socket_timeout(socket, context->idleTimeoutComponents[1]);
        // 0x89 is the final-frame bit with opcode 9, a ping, and 0x00 is an empty payload. The
        // length is passed explicitly because the second byte is zero.
        AsyncSocket::write(socket, "\x89\x00", 2);
        return socket;
    }
    force_close(socket, "WebSocket timed out from inactivity");
    return socket;
}

// Reached when maxLifetime runs out: the client gets a normal close, however active the connection
// is.
Socket* on_long_timeout(Socket* socket)
{
    WebSocket::of(socket)->end(1000, "please reconnect");
    return socket;
}

// When the peer ends its side the socket is closed fully instead of staying half open. on_close
// then reports 1006 unless end() ran before.
Socket* on_end(Socket* socket)
{
    AsyncSocket::release_cork(socket);
    if (socket->ssl)
        us_socket_close_tls(socket, 0, nullptr);
    else
        us_socket_close(socket, 0, nullptr);
    return socket;
}

// Writes an unmasked header, as servers must, and returns its size; `out` needs up to 10 bytes. A
// length of 200 gives 126, 0x00, 0xC8 after the first byte, 4 bytes in all, while 65536 takes the
// eight-byte form.
size_t frame_header(char* out, uint8_t first_byte, size_t length)
{
    out[0] = char(first_byte);
    if (length <= 125) {
        out[1] = char(length);
        return 2;
    }
    if (length <= 65535) {
        out[1] = 126;
        out[2] = char(length >> 8);
        out[3] = char(length);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i)
        out[2 + i] = char(uint64_t(length) >> (56 - 8 * i));
    return 10;
}

bool websocket_is_closing(us_socket_t* socket) { return WebSocket::of(socket)->data()->isShuttingDown; }

}  // namespace

// SUCCESS also covers a message still waiting in a cork buffer. BACKPRESSURE means it was accepted
// but partly buffered, and DROPPED that it was not queued at all.
SendStatus WebSocket::send(std::string_view message, OpCode opcode, bool compress, bool fin)
{
    WebSocketData* d = data();
    WebSocketContextBase* c = context();
    us_socket_t* s = socket();
    // A limit of 0 turns this check off. The amount is tested before the new message is added, so
    // one message may carry the buffer past the limit.
    if (c->behavior.maxBackpressure && getBufferedAmount() > c->behavior.maxBackpressure) {
        if (c->behavior.closeOnBackpressureLimit)
            us_socket_shutdown_read(s);
        return DROPPED;
    }
    // Big plain messages skip the copy and go out together with their header in one write. That
    // keeps the order only if nothing is ahead of them: no back-pressure, no subscriber with
    // queued messages, and no bytes in a held cork buffer.
    if (!s->ssl && message.size() >= CORK_BUFFER_SIZE && !compress && !d->subscriber && d->backpressure.length() == 0) {
        int slot = AsyncSocket::cork_slot(s);
        LoopData* loop = Loop::data(s->group->loop);
        if (slot < 0 || loop->cork[slot].offset == 0) {
            char header[10];
            size_t header_length = frame_header(header, uint8_t(opcode | (fin ? 0x80 : 0)), message.size());
            size_t total = header_length + message.size();
            // The call takes an int length, so a longer message is cut at INT_MAX and its rest
            // counts as unwritten below.
            size_t written = size_t(us_socket_write2(s, header, int(header_length), message.data(), int(message.size() > size_t(INT_MAX) ? size_t(INT_MAX) : message.size())));
            if (written < total) {
                // Keeps exactly what was not written. A 20000-byte message has a 4-byte header;
                // after 10004 written bytes the first 10000 message bytes are skipped and 10000
                // are stored.
                if (written < header_length) {
                    d->backpressure.append(header + written, header_length - written);
                    d->backpressure.append(message.data(), message.size());
                } else {
                    d->backpressure.append(message.data() + (written - header_length), total - written);
                }
                // The slot is empty here, so giving it up loses nothing, and later writes line up
                // behind the back-pressure.
                AsyncSocket::release_cork(s);
                return BACKPRESSURE;
            }
            if (c->behavior.resetIdleTimeoutOnSend)
                rearm_idle(this);
            return SUCCESS;
        }
    }
    // Messages published earlier must leave first. When the drain itself calls send(), the index
    // count is already zero and this returns at once.
    if (d->subscriber)
        c->topicTree->drain(d->subscriber);
    bool compressed = false;
    if (compress && !message.empty() && opcode <= BINARY && d->compressionStatus == 1) {
        if (WebSocketCompression* shared = loop_compression(s)) {
            if (d->deflationStream)
                message = d->deflationStream->deflate(&shared->context, message, false);
            else
                message = shared->deflation.deflate(&shared->context, message, true);
            // Only the first frame of a compressed message carries the compression bit 0x40, so a
            // continuation goes without it.
            compressed = opcode != CONTINUATION;
        }
    }
    char header[10];
    size_t header_length = frame_header(header, uint8_t(opcode | (fin ? 0x80 : 0) | (compressed ? 0x40 : 0)), message.size());
    auto [place, attribute] = AsyncSocket::getSendBuffer(s, header_length + message.size());
    std::memcpy(place, header, header_length);
    std::memcpy(place + header_length, message.data(), message.size());
    // 2 means send() corked the socket itself and must flush it now; 1 means the frame sits in the
    // back-pressure buffer and a direct send is tried. With 0 the bytes wait for whoever holds the
    // cork.
    if (attribute == 2) {
        AsyncSocket::WriteResult result = AsyncSocket::uncork(s);
        if (result.failed)
            return BACKPRESSURE;
    } else if (attribute == 1) {
        if (!us_socket_is_closed(s) && !AsyncSocket::drain(s))
            return BACKPRESSURE;
    }
    if (c->behavior.resetIdleTimeoutOnSend)
        rearm_idle(this);
    return SUCCESS;
}

void WebSocket::end(int code, std::string_view message)
{
    WebSocketData* d = data();
    if (d->isShuttingDown)
        return;
    // Set before anything is sent, so a second end() from a handler does nothing and on_close
    // won't report the close again.
    d->isShuttingDown = true;
    char payload[125];
    size_t length = 0;
    // 0, 1005 and 1006 can't be sent as codes, so the close frame stays empty, though the handler
    // still receives the number.
    if (code != 0 && code != 1005 && code != 1006) {
        payload[0] = char(code >> 8);
        payload[1] = char(code);
        // A control frame holds at most 125 bytes; two go to the code, which leaves 123 for the
        // reason.
        size_t reason = message.size() > 123 ? 123 : message.size();
        if (reason)
            std::memcpy(payload + 2, message.data(), reason);
        length = 2 + reason;
    }
    SendStatus status = send(std::string_view(payload, length), CLOSE, false, true);
    // Shutting down before the close frame has left would lose it. While the socket is corked or
    // has back-pressure, on_data or on_writable finishes the job.
    if (status != BACKPRESSURE && AsyncSocket::cork_slot(socket()) < 0)
        ws_shutdown(socket());
    WebSocketContextBase* c = context();
    // Gives the peer the short period to close its side; after that on_timeout closes the socket
    // without another ping.
    us_socket_timeout(socket(), c->idleTimeoutComponents[1]);
    release_subscriptions(this);
    if (c->behavior.close)
        c->behavior.close(this, code, message);
}

bool WebSocket::subscribe(std::string_view topic)
{
    WebSocketData* d = data();
    WebSocketContextBase* c = context();
    // Created on the first subscription, because a socket without a subscriber can use the direct
    // path in send().
    if (!d->subscriber) {
        d->subscriber = new Subscriber();
        d->subscriber->user = this;
    }
    // Null means the topic was already subscribed, so the handler isn't told, but the call still
    // succeeds.
    if (Topic* t = c->topicTree->subscribe(d->subscriber, topic)) {
        if (c->behavior.subscription) {
            int size = int(t->subscribers.size());
            c->behavior.subscription(this, topic, size, size - 1);
        }
    }
    return true;
}

bool WebSocket::unsubscribe(std::string_view topic)
{
    WebSocketData* d = data();
    WebSocketContextBase* c = context();
    if (!d->subscriber)
        return false;
    TopicTree::UnsubscribeResult result = c->topicTree->unsubscribe(d->subscriber, topic);
    if (result.ok && c->behavior.subscription)
        c->behavior.subscription(this, topic, result.newCount, result.newCount + 1);
    // Freeing the subscriber with its last topic lets send() use the direct path for big messages
    // again.
    if (result.last) {
        c->topicTree->freeSubscriber(d->subscriber);
        d->subscriber = nullptr;
    }
    return result.ok;
}

bool WebSocket::publish(std::string_view topic, std::string_view message, OpCode opcode, bool compress)
{
    WebSocketData* d = data();
    WebSocketContextBase* c = context();
    if (!d->subscriber)
        return false;
    // Big messages are sent to each receiver directly, so the queue holds no large copies. send()
    // drains a receiver's queued messages first, which keeps them in order.
    if (message.size() >= CORK_BUFFER_SIZE) {
        Topic* t = c->topicTree->lookup(topic);
        if (!t)
            return false;
        for (Subscriber* subscriber : t->subscribers) {
            if (subscriber != d->subscriber)
                static_cast<WebSocket*>(subscriber->user)->send(message, opcode, compress, true);
        }
        return true;
    }
    return c->topicTree->publish(d->subscriber, topic, TopicTreeMessage { std::string(message), opcode, compress });
}

// Produces the handshake's accept value: the SHA-1 of key and GUID, in Base64. `key` must have 24
// readable bytes. The 20-byte digest becomes 28 characters plus the terminating zero, hence 29.
void computeAcceptKey(const char* key, char out[29])
{
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<uint8_t, 20> digest = kiv::uuid_v5::sha1(std::string_view(key, 24), std::string_view(guid, 36));
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    // Six groups of 3 bytes give 24 characters; the 2 bytes left over give 3 more and one '=' of
    // padding.
    for (size_t i = 0; i < 18; i += 3) {
        uint32_t v = (uint32_t(digest[i]) << 16) | (uint32_t(digest[i + 1]) << 8) | digest[i + 2];
        out[o++] = table[(v >> 18) & 63];
        out[o++] = table[(v >> 12) & 63];
        out[o++] = table[(v >> 6) & 63];
        out[o++] = table[v & 63];
    }
    uint32_t v = (uint32_t(digest[18]) << 16) | (uint32_t(digest[19]) << 8);
    out[o++] = table[(v >> 18) & 63];
    out[o++] = table[(v >> 12) & 63];
    out[o++] = table[(v >> 6) & 63];
    out[o++] = '=';
    out[o] = 0;
}

// Recognises Safari 15.0 to 15.3, for which app_ws turns compression off. " Version/15.2 Safari/"
// matches, 15.4 is too new, and 15.2.1 fails on its second dot.
bool userAgentHasBrokenDeflate(std::string_view agent)
{
    size_t at = agent.find(" Version/15.");
    if (at == std::string_view::npos)
        return false;
    size_t start = at + 12;
    size_t space = agent.find(' ', start);
    if (space == std::string_view::npos || space == start)
        return false;
    uint64_t value = 0;
    for (size_t i = start; i < space; ++i) {
        char c = agent[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
        // Stops a long run of digits before the 64-bit value could overflow.
        if (value > UINT32_MAX)
            return false;
    }
    if (value > 3)
        return false;
    return agent.find(" Safari/", space) != std::string_view::npos;
}

WebSocket* upgrade(HttpResponse* response, void* user_data, std::string_view key, std::string_view protocols,
                   std::string_view extensions, WebSocketContextBase* context)
{
    char key_buffer[24] = {};
    // computeAcceptKey reads exactly 24 bytes, so a shorter key is padded with zeros and a longer
    // one cut.
    std::memcpy(key_buffer, key.data(), key.size() < 24 ? key.size() : 24);
    char accept[29];
    computeAcceptKey(key_buffer, accept);
    HttpResponseData* r = response->data();
    // If a handler has already written a status line, a second one would corrupt the response.
    if (!(r->state & HTTP_STATUS_CALLED)) {
        response->raw_write("HTTP/1.1 101 Switching Protocols\r\n", 34);
        r->state |= HTTP_STATUS_CALLED;
    }
    response->writeHeader("Upgrade", "websocket");
    response->writeHeader("Connection", "Upgrade");
    response->writeHeader("Sec-WebSocket-Accept", std::string_view(accept, 28));
    // Accepts the client's first choice: "chat, json" is answered with "chat".
    if (!protocols.empty())
        response->writeHeader("Sec-WebSocket-Protocol", protocols.substr(0, protocols.find(',')));
    bool deflate = false;
    uint16_t options = 0;
    uint16_t compression = context->behavior.compression;
    if (!extensions.empty() && compression) {
        // Bits 4 to 7 hold the wanted compression window and bits 8 to 11 the inflation window,
        // where 1 stands for the shared decompressor and is passed on as 0.
        int wanted_compression = (compression >> 4) & 15;
        int wanted_inflation = (compression >> 8) & 15;
        if (wanted_inflation == 1)
            wanted_inflation = 0;
        NegotiatedCompression negotiated = negotiateCompression(wanted_compression, wanted_inflation, extensions);
        if (negotiated.granted) {
            deflate = true;
            int c = negotiated.compression_window, i = negotiated.inflation_window;
            // Packs the granted window back into option form: a window of 15 gives 0xF0 + 8 =
            // 0xF8, so the stream is created with 15 and 8. A window of 0 selects the shared
            // compressor.
            uint16_t compressor = c == 0 ? 1 : (compression & 0xff) == DEDICATED_COMPRESSOR_3KB ? 0x91 : uint16_t((c << 4) + (c - 7));
            uint16_t decompressor = i == 0 ? 0x100 : uint16_t(i << 8);
            options = uint16_t(compressor | decompressor);
            response->writeHeader("Sec-WebSocket-Extensions", negotiated.answer);
        }
    }
    response->internalEnd(nullptr, 0, 0, false, false, false, true);
    us_socket_t* old_socket = response->socket();
    HttpContextData* http = static_cast<HttpContextData*>(old_socket->group->owner);
    // Unsent response bytes and the owner are taken out before the HTTP data is destroyed, since
    // the WebSocketData replaces it in the socket's extension.
    BackPressure backpressure = std::move(r->backpressure);
    void* raw_owner = r->rawOwner;
    r->~HttpResponseData();
    int slot = AsyncSocket::cork_slot(old_socket);
    us_socket_t* socket = us_socket_group_adopt(old_socket, &context->group, context->ssl ? server_socket_kinds().secure_websocket : server_socket_kinds().websocket,
                                                int(sizeof(HttpResponseData)), int(sizeof(WebSocketData)));
    // Adoption may return a different socket pointer, so a held cork slot, which may still contain
    // the 101 response, is pointed at the new one.
    if (slot >= 0) {
        LoopData* loop = Loop::data(socket->group->loop);
        loop->cork[slot].socket = socket;
        loop->cork[slot].tls = context->ssl;
    }
    auto* d = new (us_socket_ext(socket)) WebSocketData();
    d->backpressure = std::move(backpressure);
    d->compressionStatus = deflate ? 1 : 0;
    if (deflate) {
        // Shared modes leave the pointers null, which makes send() and inflate_message use the
        // loop's streams.
        if ((options & 0xff) != SHARED_COMPRESSOR)
            d->deflationStream = new DeflationStream((options >> 4) & 15, options & 15);
        if ((options & 0xf00) != SHARED_DECOMPRESSOR)
            d->inflationStream = new InflationStream((options >> 8) & 15);
    }
    d->rawOwner = raw_owner;
    d->onSocketClosed = http->onSocketClosed;
    if (http->onSocketUpgraded)
        http->onSocketUpgraded(raw_owner, context->ssl, socket);
    // Tells the HTTP parser, which is still running on this socket, that it has become a
    // WebSocket.
    if (http->flags & HTTP_CONTEXT_PARSING)
        http->upgradedWebSocket = socket;
    us_socket_long_timeout(socket, context->behavior.maxLifetime);
    us_socket_timeout(socket, context->idleTimeoutComponents[0]);
    // Set before the open handler, which may already read it.
    d->userData = user_data;
    WebSocket* ws = WebSocket::of(socket);
    if (context->behavior.open)
        context->behavior.open(ws);
    return ws;
}

void app_ws(App* app, std::string_view pattern, WebSocketBehavior&& behavior)
{
    WebSocketContextBase* context = app_ws_context(app, std::move(behavior));
    if (!context)
        return;
    app->http_context->onHttp("GET", pattern, [context](HttpResponse* response, HttpRequest* request) {
        std::string_view key = request->getHeader("sec-websocket-key");
        // A 16-byte key is 24 characters in Base64. Any other length yields, so that another route
        // can answer the request.
        if (key.size() != 24) {
            request->setYield(true);
            return;
        }
        std::string_view agent = request->getHeader("user-agent");
        bool broken = userAgentHasBrokenDeflate(agent);
        if (context->behavior.upgrade) {
            if (broken) {
                std::string_view extensions = request->getHeader("sec-websocket-extensions");
                // An upgrade handler reads the headers itself, so the offer is blanked in the
                // request's own buffer. Without a handler an empty view does the same below.
                if (extensions.data())
                    std::memset(const_cast<char*>(extensions.data()), ' ', extensions.size());
            }
            context->behavior.upgrade(response, request, context);
            return;
        }
        upgrade(response, nullptr, key, request->getHeader("sec-websocket-protocol"),
                broken ? std::string_view() : request->getHeader("sec-websocket-extensions"), context);
    }, true);
}

bool is_subscribed(WebSocket* ws, std::string_view topic)
{
    Subscriber* subscriber = ws->data()->subscriber;
    if (!subscriber)
        return false;
    for (Topic* t : subscriber->topics) {
        if (t->name == topic)
            return true;
    }
    return false;
}

// `visit` must not unsubscribe this socket, because that would erase from the set being walked.
void for_each_topic(WebSocket* ws, const std::function<void(std::string_view)>& visit)
{
    if (Subscriber* subscriber = ws->data()->subscriber) {
        for (Topic* t : subscriber->topics)
            visit(t->name);
    }
}

// Validates the behavior, aborting on values out of range, and creates the context for one route.
// The app's contexts share a single topic tree, made with the first of them. Returns null if the
// app has no HTTP context.
WebSocketContextBase* app_ws_context(App* app, WebSocketBehavior&& behavior)
{
    if (!app->http_context)
        return nullptr;
    auto fail = [](const char* message) {
        std::fputs(message, stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
        std::abort();
    };
    if (behavior.idleTimeout >= 1 && behavior.idleTimeout <= 7)
        fail("Error: idleTimeout must be either 0 or greater than 8!");
    if (behavior.idleTimeout > 960)
        fail("Error: idleTimeout must not be greater than 960 seconds!");
    if (behavior.maxLifetime > 240)
        fail("Error: maxLifetime must not be greater than 240 minutes!");
    us_loop_t* loop = Loop::get();
    LoopData* loop_data = Loop::data(loop);
    if (!app->topic_tree) {
        app->topic_tree = new TopicTree([](Subscriber* subscriber, TopicTreeMessage& message, int flags) {
            auto* ws = static_cast<WebSocket*>(subscriber->user);
            // Carries the cork decision from the FIRST message of a run to the one that ends it,
            // so the whole run leaves in as few sends as possible.
            static thread_local bool needs_uncork = false;
            if (flags & TopicTree::FIRST) {
                needs_uncork = false;
                if (AsyncSocket::cork_slot(ws->socket()) < 0) {
                    AsyncSocket::cork(ws->socket());
                    // Corking can fail to get a slot, so the result is checked; a socket corked by
                    // someone else is left for them to uncork.
                    needs_uncork = AsyncSocket::cork_slot(ws->socket()) >= 0;
                }
            }
            SendStatus status = ws->send(message.message, OpCode(message.opCode), message.compress, true);
            // A dropped message ends the run early, so LAST won't come and the cork has to be
            // released here.
            if ((status == DROPPED || (flags & TopicTree::LAST)) && needs_uncork) {
                AsyncSocket::uncork(ws->socket());
                needs_uncork = false;
            }
            return status == DROPPED;
        });
        TopicTree* tree = app->topic_tree;
        // The tree's address is the key, giving each app its own drain before and after a turn.
        loop_data->post_handlers[tree] = [tree](us_loop_t*) { tree->drain(); };
        loop_data->pre_handlers[tree] = [tree](us_loop_t*) { tree->drain(); };
    }
    auto* context = new WebSocketContextBase();
    context->ssl = app->is_ssl;
    context->topicTree = app->topic_tree;
    context->httpContext = app->http_context->data();
    context->callbacks.on_data = on_data;
    context->callbacks.on_writable = on_writable;
    context->callbacks.on_close = on_close;
    context->callbacks.on_timeout = on_timeout;
    context->callbacks.on_long_timeout = on_long_timeout;
    context->callbacks.on_end = on_end;
    us_socket_group_init(&context->group, loop, &context->callbacks, context);
    app->websocket_contexts.push_back(context);
    app->websocket_context_deleters.push_back([context] {
        // Closing the sockets runs on_close, which still uses the context, so the context is
        // deleted last.
        us_socket_group_close(&context->group);
        us_socket_group_unlink_self(&context->group);
        delete context;
    });
    app->http_context->data()->websocket_is_closing = websocket_is_closing;
    // One set of shared streams serves the whole loop and is created only when a route asks for
    // compression.
    if (behavior.compression && !loop_data->compression)
        loop_data->compression = new WebSocketCompression();
    // Frame lengths past 32 bits are refused anyway: the reader counts what remains of a frame in 32 bits.
    if (behavior.maxPayloadLength > UINT32_MAX)
        behavior.maxPayloadLength = UINT32_MAX;
    uint16_t idle = behavior.idleTimeout;
    uint16_t margin = idle < 16 ? 4 : idle < 32 ? 8 : 16;
    // With pings the idle time is split: 120 seconds become 104 until the ping and 16 to wait for
    // an answer. Since idle is 0 or at least 8, the subtraction can't wrap. Without pings the full
    // time applies.
    context->idleTimeoutComponents[0] = behavior.sendPingsAutomatically && idle ? uint16_t(idle - margin) : idle;
    context->idleTimeoutComponents[1] = margin;
    // Moved last, because the lines above still read and adjust it.
    context->behavior = std::move(behavior);
    return context;
}

bool app_publish(App* app, std::string_view topic, std::string_view message, OpCode opcode, bool compress)
{
    // The tree appears with the first WebSocket route; before that there is nobody to publish to.
    TopicTree* tree = app->topic_tree;
    if (!tree)
        return false;
    if (message.size() >= CORK_BUFFER_SIZE) {
        Topic* t = tree->lookup(topic);
        if (!t)
            return false;
        for (Subscriber* subscriber : t->subscribers)
            static_cast<WebSocket*>(subscriber->user)->send(message, opcode, compress, true);
        return true;
    }
    // No sender is given, so each subscriber of the topic receives the message, unlike
    // WebSocket::publish, which leaves its own socket out.
    return tree->publish(nullptr, topic, TopicTreeMessage { std::string(message), opcode, compress });
}

}  // namespace uWS
