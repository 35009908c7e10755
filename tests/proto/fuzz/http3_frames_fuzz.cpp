// libFuzzer target of the HTTP/3 server glue (proto/http3) over nghttp3: the input is what a
// client sends on its control, QPACK and request streams, so frames and QPACK blocks reach
// nghttp3's decoders with our callbacks behind them, and a handler answers from the bytes too.
//
// Input: one byte of handler options, then records of
//   [action: stream in the low 3 bits, fin in bit 3, kind in the high 4] [length] [bytes]
// Streams: 0 control (2), 1 QPACK encoder (6), 2 QPACK decoder (10), 3.. requests (0, 4, 8, 12, 16).
// Kinds: 0..9 stream bytes, 10 reset by the peer, 11 stream closed, 12 window raised, 13 the peer may open more streams (by the length).

#include "io/quic/quic.h"
#include "proto/http3/http3_server.h"
#include "quic_stand_ins.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace kiv;

namespace {

constexpr int64_t stream_ids[8] = { 2, 6, 10, 0, 4, 8, 12, 16 };

enum Option : uint8_t {
    respond_at_headers = 1,
    head_ends_response = 2,
    echo_body = 4,
    pause_body = 8,
    trailers_at_end = 16,
    cancel_on_body = 32,
    acknowledge = 64,
    respond_at_end = 128,
};

class FuzzHandler final : public http3::Handler {
public:
    uint8_t options = 0;

    void on_request(http3::Exchange& exchange) override
    {
        // Read everything the glue kept, as a handler would.
        size_t seen = exchange.method().size() + exchange.path().size() + exchange.authority().size() + exchange.scheme().size();
        for (size_t i = 0; i < exchange.header_count(); i++)
            seen += exchange.header(i).name.size() + exchange.header(i).value.size();
        seen += exchange.header("content-type").size();
        if (!(options & respond_at_headers))
            return;
        const http3::Header headers[] = { { "content-type", "text/plain" }, { "x-seen", seen & 1 ? "odd" : "even" } };
        exchange.respond(200, headers, 2, options & head_ends_response);
    }

    void on_request_body(http3::Exchange& exchange, const uint8_t* data, size_t length) override
    {
        if (options & cancel_on_body) {
            exchange.cancel();
            return;
        }
        if (options & pause_body)
            exchange.pause_reading(length & 1);
        if ((options & echo_body) && exchange.response_started() && !exchange.response_ended())
            exchange.write(data, length);
    }

    void on_request_end(http3::Exchange& exchange) override
    {
        for (size_t i = 0; i < exchange.trailer_count(); i++)
            (void)exchange.trailer(i);
        if (exchange.response_ended())
            return;
        if (!exchange.response_started()) {
            if (!(options & respond_at_end))
                return;
            exchange.set_status(204);
            exchange.add_header("x-late", "1");
            exchange.send_head();
        }
        const http3::Header trailers[] = { { "x-checksum", "0" } };
        if (options & trailers_at_end)
            exchange.end(trailers, 1);
        else
            exchange.end();
    }
};

std::unique_ptr<quic::Application> make_application(quic::Connection& connection, void* user)
{
    auto application = std::make_unique<http3::Http3Connection>(connection, *static_cast<FuzzHandler*>(user));
    if (!application->ready())
        return nullptr;
    return application;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzHandler handler;
    handler.options = data[0];
    quic::fuzz::acknowledge_sent = handler.options & acknowledge;
    std::string error;
    quic::Context* context = quic::Context::create_client(nullptr, quic::ClientOptions {}, error);
    quic::Connection* connection = context->connect(nullptr, 0, nullptr, make_application, &handler, error);
    quic::Application* application = connection->application();
    if (application && application->on_handshake_completed(*connection)) {
        connection->flush();
        size_t at = 1;
        uint64_t peer_streams = quic::ServerOptions {}.max_streams_bidi;
        while (at + 2 <= size && !quic::fuzz::closed(*connection)) {
            uint8_t action = data[at];
            size_t length = data[at + 1];
            at += 2;
            int64_t stream_id = stream_ids[action & 7];
            bool fin = action & 8;
            unsigned kind = action >> 4;
            bool ok = true;
            quic::fuzz::in_read = true;
            if (kind < 10) {
                length = std::min(length, size - at);
                ok = application->on_stream_data(*connection, stream_id, data + at, length, fin);
                at += length;
            } else if (kind == 10) {
                ok = application->on_stream_reset(*connection, stream_id, length);
            } else if (kind == 11) {
                ok = application->on_stream_closed(*connection, stream_id, length);
            } else if (kind == 12) {
                ok = application->on_stream_window(*connection, stream_id);
            } else if (kind == 13) {
                // QUIC only ever raises the peer's stream limit.
                peer_streams += length;
                application->on_peer_streams_extended(*connection, peer_streams);
            }
            quic::fuzz::in_read = false;
            if (!ok)
                break;
            connection->flush();
        }
    }
    context->destroy();
    return 0;
}
