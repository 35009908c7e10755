#pragma once
// Framing of the PostgreSQL frontend/backend protocol 3.0: a reader over one backend message's
// bytes (a read past the end is a short read, never an error: the caller waits for more bytes),
// and the frontend messages appended to a write buffer with their length filled in at the end.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kiv::sql::postgres {

// Big-endian reads over a span of bytes; each returns false, reading nothing, when the bytes run out.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::string_view bytes) : data_(bytes.data()), size_(bytes.size()) {}

    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }
    std::string_view rest() const { return { data_ + offset_, size_ - offset_ }; }

    bool byte(uint8_t& out)
    {
        if (remaining() < 1)
            return false;
        out = uint8_t(data_[offset_++]);
        return true;
    }
    bool int16(int16_t& out)
    {
        if (remaining() < 2)
            return false;
        auto* p = reinterpret_cast<const uint8_t*>(data_ + offset_);
        out = int16_t(uint16_t(p[0] << 8 | p[1]));
        offset_ += 2;
        return true;
    }
    bool int32(int32_t& out)
    {
        if (remaining() < 4)
            return false;
        auto* p = reinterpret_cast<const uint8_t*>(data_ + offset_);
        out = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        offset_ += 4;
        return true;
    }
    bool bytes(size_t count, std::string_view& out)
    {
        if (remaining() < count)
            return false;
        out = { data_ + offset_, count };
        offset_ += count;
        return true;
    }
    // A NUL-terminated text, without its NUL.
    bool cstring(std::string_view& out)
    {
        const void* end = std::memchr(data_ + offset_, 0, remaining());
        if (!end)
            return false;
        size_t length = size_t(static_cast<const char*>(end) - (data_ + offset_));
        out = { data_ + offset_, length };
        offset_ += length + 1;
        return true;
    }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t offset_ = 0;
};

inline uint32_t read_be32(const char* p)
{
    auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

inline void put_int16(std::string& out, int16_t value)
{
    char bytes[2] = { char(uint16_t(value) >> 8), char(value) };
    out.append(bytes, 2);
}
inline void put_int32(std::string& out, int32_t value)
{
    uint32_t v = uint32_t(value);
    char bytes[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    out.append(bytes, 4);
}
// A text and its NUL, the NUL only when the text does not already end in one.
inline void put_cstring(std::string& out, std::string_view text)
{
    out.append(text);
    if (text.empty() || text.back() != '\0')
        out.push_back('\0');
}

// One message being appended: the type byte (none for the startup forms) and a length slot that
// `finish` fills with the count of the bytes written after the type byte.
class MessageScope {
public:
    MessageScope(std::string& out, char type) : out_(out)
    {
        if (type)
            out.push_back(type);
        start_ = out.size();
        out.append(4, '\0');
    }
    void finish()
    {
        uint32_t length = uint32_t(out_.size() - start_);
        char bytes[4] = { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
        std::memcpy(out_.data() + start_, bytes, 4);
    }

private:
    std::string& out_;
    size_t start_;
};

// The eight bytes of an SSLRequest.
inline constexpr char ssl_request[8] = { 0, 0, 0, 8, 0x04, char(0xD2), 0x16, 0x2F };

// user, database (the user's name when empty), client_encoding UTF8, then the extra parameters
// as NUL-separated names and values.
void write_startup(std::string& out, std::string_view user, std::string_view database, std::string_view options);
void write_password(std::string& out, std::string_view password);
void write_sasl_initial(std::string& out, std::string_view mechanism, std::string_view data);
void write_sasl_response(std::string& out, std::string_view data);
void write_query(std::string& out, std::string_view text);
void write_parse(std::string& out, std::string_view name, std::string_view text, const uint32_t* types, size_t count);
void write_describe(std::string& out, char kind, std::string_view name);
void write_execute(std::string& out);
void write_sync(std::string& out);
void write_terminate(std::string& out);
// The first and only message of a connection that asks the server to cancel another session's query.
void write_cancel_request(std::string& out, uint32_t process_id, uint32_t secret);
void write_copy_fail(std::string& out, std::string_view reason);

} // namespace kiv::sql::postgres
