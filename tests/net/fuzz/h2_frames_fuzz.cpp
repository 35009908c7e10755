// libFuzzer target: the HTTP/2 session's frame reader (framing, stream table, flow control,
// SETTINGS, HPACK) over arbitrary bytes as a server or a client, split into reads at fuzzer-chosen
// points, with the session's own answers flushed after each read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/h2/h2_frame_parser.h"

namespace {

class Sink final : public kiv::h2::Events {
public:
    size_t written = 0;
    size_t fields = 0;
    size_t data = 0;
    int write(const uint8_t*, size_t length) override
    {
        written += length;
        return 1;
    }
    bool stream_headers(kiv::h2::StreamRef, const std::vector<kiv::h2::HeaderField>& list, uint8_t) override
    {
        // Touch every byte of what a handler reads.
        for (const auto& field : list) {
            for (char c : field.name)
                fields += uint8_t(c);
            for (char c : field.value)
                fields += uint8_t(c);
        }
        return true;
    }
    void stream_data(kiv::h2::StreamRef, std::span<const uint8_t> bytes) override
    {
        for (uint8_t b : bytes)
            data += b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 3)
        return 0;
    // First byte: the side and whether the client preface is put in front; then two read cuts.
    bool server = bytes[0] & 1;
    bool preface = bytes[0] & 2;
    size_t cuts[2] = { bytes[1], size_t(bytes[2]) * 8 };
    bytes += 3;
    size -= 3;
    std::vector<uint8_t> input;
    if (server && preface)
        input.assign(kiv::h2::client_preface, kiv::h2::client_preface + kiv::h2::preface_length);
    input.insert(input.end(), bytes, bytes + size);

    Sink sink;
    kiv::h2::Settings settings;
    kiv::h2::Limits limits;
    kiv::h2::Session session(sink, server, settings, limits);
    session.start();
    session.flush();
    size_t at = 0;
    for (size_t cut : cuts) {
        size_t n = cut < input.size() - at ? cut : input.size() - at;
        if (n) {
            session.read(input.data() + at, n);
            session.send_window_updates();
            session.flush();
        }
        at += n;
    }
    if (at < input.size()) {
        session.read(input.data() + at, input.size() - at);
        session.flush();
    }
    session.close_all_streams();
    return 0;
}
