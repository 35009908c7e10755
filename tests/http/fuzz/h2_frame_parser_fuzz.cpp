// Feeds arbitrary bytes to a server and a client HTTP/2 session, split at a point the input picks,
// and answers what the sessions report (headers, data, bodies and trailers sent back), so the
// reader, the header decoder and the write path all run on hostile input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "http/h2_frame_parser.h"

namespace {

struct Echo final : kiv::h2::Events {
    kiv::h2::Session* session = nullptr;
    size_t written = 0;
    int write(const uint8_t*, size_t length) override
    {
        written += length;
        return written % 7 == 0 ? 0 : 1;
    }
    bool stream_headers(kiv::h2::StreamRef stream, const std::vector<kiv::h2::HeaderField>& fields, uint8_t) override
    {
        kiv::h2::Stream* target = session->find(stream.id);
        if (!target || fields.empty())
            return true;
        std::vector<uint8_t> block;
        for (const auto& field : fields)
            session->encode_field(block, field.name, field.value, field.never_indexed);
        session->write_header_frames(*target, block, kiv::h2::flag_end_headers, nullptr, fields.size() & 1);
        return true;
    }
    void stream_data(kiv::h2::StreamRef stream, std::span<const uint8_t> data) override
    {
        if (kiv::h2::Stream* target = session->find(stream.id))
            session->send_data(*target, data.data(), data.size(), data.size() & 1, nullptr);
    }
    void ping(std::span<const uint8_t>, bool) override { session->flush(); }
};

void run(bool server, const uint8_t* data, size_t size)
{
    Echo events;
    kiv::h2::Limits limits;
    limits.padding_strategy = size ? data[0] % 3 : 0;
    kiv::h2::Session session(events, server, kiv::h2::Settings(), limits);
    events.session = &session;
    session.start();
    session.flush();
    if (server) {
        session.read(kiv::h2::client_preface, kiv::h2::preface_length);
    }
    size_t split = size ? data[size - 1] % (size + 1) : 0;
    session.read(data, split);
    session.send_window_updates();
    session.read(data + split, size - split);
    session.flush();
    session.detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run(true, data, size);
    run(false, data, size);
    return 0;
}
