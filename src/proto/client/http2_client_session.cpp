#include "proto/client/http2_client_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "proto/h2/hpack_codec.h"

namespace kiv::http_client {

namespace {

enum FrameType : uint8_t { frame_data = 0, frame_headers = 1, frame_priority = 2, frame_rst_stream = 3, frame_settings = 4,
    frame_push_promise = 5, frame_ping = 6, frame_goaway = 7, frame_window_update = 8, frame_continuation = 9 };
enum : uint8_t { flag_end_stream = 1, flag_ack = 1, flag_end_headers = 4, flag_padded = 8, flag_priority = 0x20 };

constexpr std::string_view preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// What we let the server send before it must wait for a WINDOW_UPDATE.
constexpr uint32_t our_window = 16 * 1024 * 1024;
constexpr size_t max_header_block = 256 * 1024;

uint32_t read32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void put32(std::string& out, uint32_t value)
{
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

void put_setting(std::string& out, uint16_t id, uint32_t value)
{
    out += char(id >> 8);
    out += char(id);
    put32(out, value);
}

std::string window_update(uint32_t increment)
{
    std::string payload;
    put32(payload, increment & 0x7fffffff);
    return payload;
}

}  // namespace

Http2ClientSession::Http2ClientSession(const Events& events)
    : events_(events)
{
    Http2LiveCounts::sessions.fetch_add(1, std::memory_order_relaxed);
}

Http2ClientSession::~Http2ClientSession()
{
    Http2LiveCounts::sessions.fetch_sub(1, std::memory_order_relaxed);
    if (hpack_)
        hpack_codec_destroy(hpack_);
}

bool Http2ClientSession::start()
{
    hpack_ = hpack_codec_create(&std::malloc, &std::free, 4096);
    if (!hpack_)
        return false;
    events_.write(events_.user, preface);
    std::string settings;
    put_setting(settings, 2, 0);  // no server push
    put_setting(settings, 4, our_window);
    frame(frame_settings, 0, 0, settings);
    frame(frame_window_update, 0, 0, window_update(our_window - 65535));
    return true;
}

void Http2ClientSession::frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload)
{
    std::string out;
    out.reserve(9 + payload.size());
    out += char(payload.size() >> 16);
    out += char(payload.size() >> 8);
    out += char(payload.size());
    out += char(type);
    out += char(flags);
    put32(out, stream & 0x7fffffff);
    out.append(payload);
    events_.write(events_.user, out);
}

uint32_t Http2ClientSession::open_stream(void* owner, const HeaderPairs& fields, bool end_stream)
{
    std::string block;
    std::string scratch(70 * 1024, '\0');
    for (auto& [name, value] : fields) {
        size_t written = hpack_codec_encode(hpack_, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
            reinterpret_cast<const uint8_t*>(value.data()), value.size(), false, reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), 0);
        if (!written)
            return 0;
        block.append(scratch.data(), written);
    }
    uint32_t id = next_stream_;
    next_stream_ += 2;
    Stream& stream = streams_[id];
    stream.owner = owner;
    stream.window = peer_initial_window_;
    std::string_view rest = block;
    bool first = true;
    do {
        std::string_view piece = rest.substr(0, peer_max_frame_);
        rest.remove_prefix(piece.size());
        uint8_t flags = rest.empty() ? flag_end_headers : 0;
        if (first && end_stream)
            flags |= flag_end_stream;
        frame(first ? frame_headers : frame_continuation, flags, id, piece);
        first = false;
    } while (!rest.empty());
    return id;
}

size_t Http2ClientSession::queued(uint32_t stream) const
{
    auto found = streams_.find(stream);
    return found == streams_.end() ? 0 : found->second.pending.size();
}

void Http2ClientSession::send_body(uint32_t id, std::string_view bytes, bool end)
{
    auto found = streams_.find(id);
    if (found == streams_.end() || found->second.pending_end)
        return;
    found->second.pending.append(bytes);
    found->second.pending_end = end;
    flush_body(id, found->second);
}

void Http2ClientSession::cancel_stream(uint32_t id)
{
    if (streams_.erase(id) && !failed_) {
        std::string code;
        put32(code, 8);  // CANCEL
        frame(frame_rst_stream, 0, id, code);
    }
}

void Http2ClientSession::set_paused(uint32_t id, bool paused)
{
    auto found = streams_.find(id);
    if (found == streams_.end())
        return;
    Stream& stream = found->second;
    stream.paused = paused;
    if (!paused && stream.unacknowledged) {
        frame(frame_window_update, 0, id, window_update(stream.unacknowledged));
        stream.unacknowledged = 0;
    }
}

void Http2ClientSession::flush_bodies()
{
    // A body that ends removes nothing here, so walking the map is safe.
    for (auto& [id, stream] : streams_)
        flush_body(id, stream);
}

void Http2ClientSession::flush_body(uint32_t id, Stream& stream)
{
    while (!stream.pending.empty() || stream.pending_end) {
        int64_t room = std::min<int64_t>({ connection_window_, stream.window, int64_t(peer_max_frame_) });
        if (stream.pending.empty()) {
            frame(frame_data, flag_end_stream, id, {});
            stream.pending_end = false;
            // Nothing more is sent on this stream; the response may still come.
            return;
        }
        if (room <= 0)
            return;
        size_t take = std::min<size_t>(stream.pending.size(), size_t(room));
        bool last = take == stream.pending.size() && stream.pending_end;
        frame(frame_data, last ? flag_end_stream : 0, id, std::string_view(stream.pending).substr(0, take));
        stream.pending.erase(0, take);
        connection_window_ -= int64_t(take);
        stream.window -= int64_t(take);
        if (last) {
            stream.pending_end = false;
            return;
        }
    }
}

void Http2ClientSession::end_stream_with(uint32_t id, const char* name)
{
    auto found = streams_.find(id);
    if (found == streams_.end())
        return;
    void* owner = found->second.owner;
    streams_.erase(found);
    if (events_.on_failure)
        events_.on_failure(events_.user, owner, name);
}

void Http2ClientSession::fail(const char* name)
{
    if (failed_)
        return;
    failed_ = true;
    while (!streams_.empty())
        end_stream_with(streams_.begin()->first, name);
}

bool Http2ClientSession::receive(const uint8_t* bytes, size_t length)
{
    if (failed_)
        return false;
    input_.append(reinterpret_cast<const char*>(bytes), length);
    size_t offset = 0;
    while (input_.size() - offset >= 9) {
        const auto* head = reinterpret_cast<const uint8_t*>(input_.data() + offset);
        uint32_t size = (uint32_t(head[0]) << 16) | (uint32_t(head[1]) << 8) | head[2];
        // We never raise SETTINGS_MAX_FRAME_SIZE above its 16 KiB default.
        if (size > 16384) {
            fail("HTTP2FrameSizeError");
            return false;
        }
        if (input_.size() - offset < 9 + size)
            break;
        uint8_t type = head[3], flags = head[4];
        uint32_t stream = read32(head + 5) & 0x7fffffff;
        std::string payload(input_.data() + offset + 9, size);
        offset += 9 + size;
        if (!handle_frame(type, flags, stream, payload)) {
            fail("HTTP2ProtocolError");
            return false;
        }
        if (failed_)
            return false;
    }
    input_.erase(0, offset);
    return true;
}

bool Http2ClientSession::handle_frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload)
{
    if (!header_block_.empty() && type != frame_continuation)
        return false;
    switch (type) {
    case frame_data: {
        if (stream == 0)
            return false;
        size_t counted = payload.size();
        if (flags & flag_padded) {
            if (payload.empty() || uint8_t(payload[0]) >= payload.size())
                return false;
            size_t pad = uint8_t(payload[0]);
            payload = payload.substr(1, payload.size() - 1 - pad);
        }
        bool end = flags & flag_end_stream;
        auto found = streams_.find(stream);
        // The connection's window comes back at once; a stream's when its reader takes the bytes.
        if (counted) {
            frame(frame_window_update, 0, 0, window_update(uint32_t(counted)));
            if (!end && found != streams_.end() && found->second.paused)
                found->second.unacknowledged += uint32_t(counted);
            else if (!end && found != streams_.end())
                frame(frame_window_update, 0, stream, window_update(uint32_t(counted)));
        }
        if (found == streams_.end())
            return true;
        void* owner = found->second.owner;
        if (end)
            streams_.erase(found);
        events_.on_data(events_.user, owner, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), end);
        return true;
    }
    case frame_headers: {
        if (stream == 0)
            return false;
        if (flags & flag_padded) {
            if (payload.empty() || uint8_t(payload[0]) >= payload.size())
                return false;
            size_t pad = uint8_t(payload[0]);
            payload = payload.substr(1, payload.size() - 1 - pad);
        }
        if (flags & flag_priority) {
            if (payload.size() < 5)
                return false;
            payload.remove_prefix(5);
        }
        header_stream_ = stream;
        header_end_stream_ = flags & flag_end_stream;
        header_block_.assign(payload);
        if (flags & flag_end_headers)
            return finish_header_block();
        return true;
    }
    case frame_continuation:
        if (header_block_.empty() && header_stream_ == 0)
            return false;
        if (stream != header_stream_)
            return false;
        header_block_.append(payload);
        if (header_block_.size() > max_header_block)
            return false;
        if (flags & flag_end_headers)
            return finish_header_block();
        return true;
    case frame_priority:
        return true;
    case frame_rst_stream:
        end_stream_with(stream, "HTTP2StreamReset");
        return true;
    case frame_settings: {
        if (stream != 0)
            return false;
        if (flags & flag_ack)
            return true;
        if (payload.size() % 6)
            return false;
        for (size_t i = 0; i < payload.size(); i += 6) {
            const auto* p = reinterpret_cast<const uint8_t*>(payload.data() + i);
            uint16_t id = uint16_t((p[0] << 8) | p[1]);
            uint32_t value = read32(p + 2);
            if (id == 4) {
                if (value > 0x7fffffff)
                    return false;
                for (auto& [stream_id, open] : streams_)
                    open.window += int64_t(value) - int64_t(peer_initial_window_);
                peer_initial_window_ = value;
            } else if (id == 5) {
                if (value < 16384 || value > 16777215)
                    return false;
                peer_max_frame_ = value;
            } else if (id == 3) {
                peer_max_streams_ = value;
            } else if (id == 1) {
                hpack_codec_set_encoder_capacity(hpack_, value);
            }
        }
        frame(frame_settings, flag_ack, 0, {});
        flush_bodies();
        return true;
    }
    case frame_push_promise:
        // Push was switched off in our settings.
        return false;
    case frame_ping:
        if (stream != 0 || payload.size() != 8)
            return false;
        if (!(flags & flag_ack))
            frame(frame_ping, flag_ack, 0, payload);
        return true;
    case frame_goaway: {
        if (stream != 0 || payload.size() < 8)
            return false;
        goaway_ = true;
        // Streams above the last one the server took were never processed.
        uint32_t last = read32(reinterpret_cast<const uint8_t*>(payload.data())) & 0x7fffffff;
        while (!streams_.empty() && streams_.rbegin()->first > last)
            end_stream_with(streams_.rbegin()->first, "ConnectionClosed");
        return true;
    }
    case frame_window_update: {
        if (payload.size() != 4)
            return false;
        uint32_t increment = read32(reinterpret_cast<const uint8_t*>(payload.data())) & 0x7fffffff;
        if (stream == 0) {
            connection_window_ += increment;
            flush_bodies();
        } else if (auto found = streams_.find(stream); found != streams_.end()) {
            found->second.window += increment;
            flush_body(stream, found->second);
        }
        return true;
    }
    default:
        // Unknown frame types are ignored.
        return true;
    }
}

bool Http2ClientSession::finish_header_block()
{
    std::string block = std::move(header_block_);
    header_block_.clear();
    uint32_t stream = header_stream_;
    header_stream_ = 0;
    HeaderPairs headers;
    int status = -1;
    std::string_view rest = block;
    while (!rest.empty()) {
        HpackDecodedField field {};
        size_t used = hpack_codec_decode(hpack_, reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), &field);
        if (!used)
            return false;
        rest.remove_prefix(used);
        std::string name(reinterpret_cast<const char*>(field.name), field.name ? field.name_len : 0);
        std::string value(reinterpret_cast<const char*>(field.value), field.value ? field.value_len : 0);
        if (name == ":status") {
            status = std::atoi(value.c_str());
            continue;
        }
        if (!name.empty() && name[0] == ':')
            continue;
        headers.emplace_back(std::move(name), std::move(value));
    }
    auto found = streams_.find(stream);
    if (found == streams_.end())
        return true;
    bool end = header_end_stream_;
    if (!found->second.response_started) {
        if (status < 100 || status > 599)
            return false;
        if (status >= 200)
            found->second.response_started = true;
    } else {
        status = 0;  // trailers
    }
    void* owner = found->second.owner;
    if (end)
        streams_.erase(found);
    events_.on_headers(events_.user, owner, status, headers, end);
    return true;
}

}  // namespace kiv::http_client
