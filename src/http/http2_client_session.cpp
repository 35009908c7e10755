#include "http/http2_client_session.h"

#include <cstdlib>
#include <cstring>

#include "http/hpack_codec.h"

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
}

Http2ClientSession::~Http2ClientSession()
{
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

bool Http2ClientSession::open_stream(const HeaderPairs& fields, bool end_stream)
{
    std::string block;
    std::string scratch(70 * 1024, '\0');
    for (auto& [name, value] : fields) {
        size_t written = hpack_codec_encode(hpack_, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
            reinterpret_cast<const uint8_t*>(value.data()), value.size(), false, reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), 0);
        if (!written)
            return false;
        block.append(scratch.data(), written);
    }
    stream_ = next_stream_;
    next_stream_ += 2;
    stream_open_ = true;
    response_started_ = false;
    stream_window_ = peer_initial_window_;
    pending_.clear();
    pending_end_ = false;
    std::string_view rest = block;
    bool first = true;
    do {
        std::string_view piece = rest.substr(0, peer_max_frame_);
        rest.remove_prefix(piece.size());
        uint8_t flags = rest.empty() ? flag_end_headers : 0;
        if (first && end_stream)
            flags |= flag_end_stream;
        frame(first ? frame_headers : frame_continuation, flags, stream_, piece);
        first = false;
    } while (!rest.empty());
    return true;
}

void Http2ClientSession::send_body(std::string_view bytes, bool end)
{
    if (!stream_open_ || pending_end_)
        return;
    pending_.append(bytes);
    pending_end_ = end;
    flush_body();
}

void Http2ClientSession::flush_body()
{
    while (stream_open_ && (!pending_.empty() || pending_end_)) {
        int64_t room = std::min<int64_t>({ connection_window_, stream_window_, int64_t(peer_max_frame_) });
        if (pending_.empty()) {
            frame(frame_data, flag_end_stream, stream_, {});
            pending_end_ = false;
            // Nothing more is sent on this stream; the response may still come.
            return;
        }
        if (room <= 0)
            return;
        size_t take = std::min<size_t>(pending_.size(), size_t(room));
        bool last = take == pending_.size() && pending_end_;
        frame(frame_data, last ? flag_end_stream : 0, stream_, std::string_view(pending_).substr(0, take));
        pending_.erase(0, take);
        connection_window_ -= int64_t(take);
        stream_window_ -= int64_t(take);
        if (last) {
            pending_end_ = false;
            return;
        }
    }
}

void Http2ClientSession::fail(const char* name)
{
    if (failed_)
        return;
    failed_ = true;
    bool had_stream = stream_open_;
    stream_open_ = false;
    if (had_stream && events_.on_failure)
        events_.on_failure(events_.user, name);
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
        // What was read is given back at once: the owner pauses the socket, not the windows.
        if (counted) {
            frame(frame_window_update, 0, 0, window_update(uint32_t(counted)));
            if (!(flags & flag_end_stream))
                frame(frame_window_update, 0, stream, window_update(uint32_t(counted)));
        }
        if (stream != stream_ || !stream_open_)
            return true;
        bool end = flags & flag_end_stream;
        if (end)
            stream_open_ = false;
        events_.on_data(events_.user, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), end);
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
        if (stream == stream_ && stream_open_) {
            stream_open_ = false;
            pending_.clear();
            pending_end_ = false;
            if (events_.on_failure)
                events_.on_failure(events_.user, "HTTP2StreamReset");
        }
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
                stream_window_ += int64_t(value) - int64_t(peer_initial_window_);
                peer_initial_window_ = value;
            } else if (id == 5) {
                if (value < 16384 || value > 16777215)
                    return false;
                peer_max_frame_ = value;
            } else if (id == 1) {
                hpack_codec_set_encoder_capacity(hpack_, value);
            }
        }
        frame(frame_settings, flag_ack, 0, {});
        flush_body();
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
        uint32_t last = read32(reinterpret_cast<const uint8_t*>(payload.data())) & 0x7fffffff;
        if (stream_open_ && stream_ > last)
            fail("ConnectionClosed");
        return true;
    }
    case frame_window_update: {
        if (payload.size() != 4)
            return false;
        uint32_t increment = read32(reinterpret_cast<const uint8_t*>(payload.data())) & 0x7fffffff;
        if (stream == 0)
            connection_window_ += increment;
        else if (stream == stream_)
            stream_window_ += increment;
        flush_body();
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
    if (stream != stream_ || !stream_open_)
        return true;
    bool end = header_end_stream_;
    if (!response_started_) {
        if (status < 100 || status > 599)
            return false;
        if (status >= 200)
            response_started_ = true;
    } else {
        status = 0;  // trailers
    }
    if (end)
        stream_open_ = false;
    events_.on_headers(events_.user, status, headers, end);
    return true;
}

}  // namespace kiv::http_client
