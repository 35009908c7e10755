// libFuzzer target of the HTTP/3 client glue (proto/http3/http3_client) over nghttp3: the input is
// what a server sends on its control and QPACK streams and on the request streams, interleaved
// with what the client's owner does (new requests, streamed body pieces, cancels, pauses), so
// response frames and QPACK blocks reach nghttp3's decoders with our callbacks behind them. The
// owner checks the promises the glue makes to it: one final head before any body byte, nothing
// after a request's end, failure or cancel, and an end of some kind for every request once the
// connection is gone.
//
// Input: one byte of owner options, then records of
//   [action: stream or request slot in the low 3 bits, fin in bit 3, kind in the high 4] [length] [bytes]
// Streams: 0 control (3), 1 QPACK encoder (7), 2 QPACK decoder (11), 3.. requests (0, 4, 8, 12, 16).
// Kinds: 0..7 stream bytes; 8 a new request (length: bit 0 a body, bit 1 streamed, its size
// length * 4); 9 a streamed body piece of `length` bytes (fin ends the body); 10 reset by the
// server; 11 stream closed; 12 window raised; 13 the server allows `length` more streams;
// 14 the owner cancels; 15 pause (fin) or resume reading.

#include "io/quic/quic.h"
#include "proto/http3/http3_client.h"
#include "quic_stand_ins.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace kiv;

namespace {

constexpr int64_t stream_ids[8] = { 3, 7, 11, 0, 4, 8, 12, 16 };

enum Option : uint8_t {
    refuse_server = 1,
    cancel_at_head = 2,
    cancel_at_data = 4,
    pause_at_head = 8,
    acknowledge = 16,
    request_in_callbacks = 32,
};

// A request's owner, as fetch would be.
struct Slot {
    bool used = false;
    // Ended, failed or cancelled: no call may come for it any more.
    bool done = false;
    bool streamed = false;
    int heads = 0;
};

// Stops the run where a promise is broken, so that libFuzzer keeps the input.
void expect(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzOwner final : public http3::ClientHandler {
public:
    uint8_t options = 0;
    http3::Http3Client* client = nullptr;
    Slot slots[8];
    bool closed = false;
    size_t body_bytes = 0;

    Slot* free_slot()
    {
        for (Slot& slot : slots) {
            if (!slot.used)
                return &slot;
        }
        return nullptr;
    }

    void request(size_t shape)
    {
        // As fetch does, a client going away takes no new request.
        Slot* slot = free_slot();
        if (!slot || !client || closed || !client->usable())
            return;
        *slot = Slot {};
        slot->used = true;
        slot->streamed = shape & 2;
        bool body = shape & 1;
        http3::FieldList fields = { { ":method", body ? "POST" : "GET" }, { ":scheme", "https" }, { ":authority", "a" }, { ":path", "/" } };
        client->request(slot, std::move(fields), body ? std::string(shape * 4, 'b') : std::string(), slot->streamed);
    }

    void end_slot(Slot& slot)
    {
        expect(!slot.done);
        slot.done = true;
    }

    bool on_connected(http3::Http3Client&, std::string& failure) override
    {
        if (options & refuse_server) {
            failure = "CertificateVerifyFailed";
            return false;
        }
        return true;
    }

    void on_response_head(void* owner, int status, http3::FieldList& headers) override
    {
        Slot& slot = *static_cast<Slot*>(owner);
        expect(!slot.done && slot.heads == 0 && status >= 200 && status <= 999);
        slot.heads++;
        for (auto& [name, value] : headers)
            body_bytes += name.size() + value.size();
        if (options & pause_at_head)
            client->set_paused(owner, true);
        if (options & cancel_at_head) {
            slot.done = true;
            client->cancel(owner);
        }
    }

    void on_response_data(void* owner, const uint8_t* data, size_t length) override
    {
        Slot& slot = *static_cast<Slot*>(owner);
        expect(!slot.done && slot.heads == 1);
        for (size_t i = 0; i < length; i++)
            body_bytes += data[i];
        if ((options & cancel_at_data) && length > 8) {
            slot.done = true;
            client->cancel(owner);
        }
    }

    void on_response_end(void* owner) override
    {
        Slot& slot = *static_cast<Slot*>(owner);
        expect(slot.heads == 1);
        end_slot(slot);
        if (options & request_in_callbacks)
            request(0);
    }

    void on_response_failed(void* owner, const char* name) override
    {
        expect(name && *name);
        end_slot(*static_cast<Slot*>(owner));
        if (options & request_in_callbacks)
            request(1);
    }

    void on_request_writable(void* owner) override { expect(!static_cast<Slot*>(owner)->done); }

    void on_closed(http3::Http3Client&) override { closed = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzOwner owner;
    owner.options = data[0];
    quic::fuzz::acknowledge_sent = owner.options & acknowledge;
    quic::fuzz::client_side = true;
    quic::fuzz::bidi_streams_left = 3;
    std::string error;
    quic::Context* context = quic::Context::create_client(nullptr, quic::ClientOptions {}, error);
    owner.client = http3::Http3Client::connect(*context, nullptr, 0, nullptr, owner, error);
    quic::Connection* connection = owner.client ? &owner.client->connection() : nullptr;
    // One request waits for the handshake, as fetch's first one does.
    owner.request(0);
    if (connection && owner.client->on_handshake_completed(*connection)) {
        connection->flush();
        size_t at = 1;
        while (at + 2 <= size && !quic::fuzz::closed(*connection)) {
            uint8_t action = data[at];
            size_t length = data[at + 1];
            at += 2;
            unsigned index = action & 7;
            int64_t stream_id = stream_ids[index];
            Slot& slot = owner.slots[index];
            bool fin = action & 8;
            unsigned kind = action >> 4;
            bool ok = true;
            if (kind < 8) {
                length = std::min(length, size - at);
                quic::fuzz::in_read = true;
                ok = owner.client->on_stream_data(*connection, stream_id, data + at, length, fin);
                quic::fuzz::in_read = false;
                at += length;
            } else if (kind == 8) {
                owner.request(length);
            } else if (kind == 9) {
                if (slot.used && !slot.done && slot.streamed) {
                    std::string piece(length, 'p');
                    owner.client->write_body(&slot, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), 64);
                    if (fin)
                        owner.client->end_body(&slot);
                }
            } else if (kind == 10) {
                quic::fuzz::in_read = true;
                ok = owner.client->on_stream_reset(*connection, stream_id, length);
                quic::fuzz::in_read = false;
            } else if (kind == 11) {
                quic::fuzz::in_read = true;
                ok = owner.client->on_stream_closed(*connection, stream_id, length);
                quic::fuzz::in_read = false;
            } else if (kind == 12) {
                ok = owner.client->on_stream_window(*connection, stream_id);
            } else if (kind == 13) {
                quic::fuzz::bidi_streams_left += length;
                owner.client->on_local_streams_extended(*connection);
            } else if (kind == 14) {
                if (slot.used && !slot.done) {
                    slot.done = true;
                    owner.client->cancel(&slot);
                }
            } else {
                if (slot.used && !slot.done)
                    owner.client->set_paused(&slot, fin);
            }
            if (!ok)
                break;
            connection->flush();
        }
    }
    context->destroy();
    // The connection is gone: every request heard its end (or was given up by its owner).
    for (const Slot& slot : owner.slots)
        expect(!slot.used || slot.done);
    quic::fuzz::client_side = false;
    return 0;
}
