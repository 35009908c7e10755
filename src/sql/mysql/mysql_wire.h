#pragma once
// The MySQL client/server protocol's bytes (version 10, 4.1 packets): the reader over one packet's
// payload, whose reads report a short read instead of running past the end; the length-encoded and
// NUL-terminated forms; the packet writer that builds packets in place in the write buffer; the
// capability bits; and the decoders of the generic server packets.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sql/mysql/mysql_error.h"
#include "sql/sql_data.h"

namespace kiv::sql::mysql {

inline constexpr uint32_t max_packet_payload = 0xFFFFFF;

namespace capability {
inline constexpr uint32_t long_password = 0x1;
inline constexpr uint32_t connect_with_db = 0x8;
inline constexpr uint32_t protocol_41 = 0x200;
inline constexpr uint32_t ssl = 0x800;
inline constexpr uint32_t secure_connection = 0x8000;
inline constexpr uint32_t multi_statements = 0x10000;
inline constexpr uint32_t multi_results = 0x20000;
inline constexpr uint32_t plugin_auth = 0x80000;
inline constexpr uint32_t connect_attrs = 0x100000;
inline constexpr uint32_t plugin_auth_lenenc_client_data = 0x200000;
inline constexpr uint32_t deprecate_eof = 0x1000000;
} // namespace capability

inline constexpr uint16_t server_more_results_exists = 0x0008;

enum class FieldType : uint8_t {
    Decimal = 0,
    Tiny = 1,
    Short = 2,
    Long = 3,
    Float = 4,
    Double = 5,
    Null = 6,
    Timestamp = 7,
    LongLong = 8,
    Int24 = 9,
    Date = 10,
    Time = 11,
    DateTime = 12,
    Year = 13,
    NewDate = 14,
    VarChar = 15,
    Bit = 16,
    Json = 245,
    NewDecimal = 246,
    Enum = 247,
    Set = 248,
    TinyBlob = 249,
    MediumBlob = 250,
    LongBlob = 251,
    Blob = 252,
    VarString = 253,
    String = 254,
    Geometry = 255,
};

namespace column_flag {
inline constexpr uint16_t unsigned_flag = 0x20;
inline constexpr uint16_t binary = 0x80;
} // namespace column_flag
inline constexpr uint16_t binary_charset = 63;

// Reads one payload; every read fails (false) rather than pass the end, and the caller reports a
// short read.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t length)
        : bytes_(bytes)
        , length_(length)
    {
    }
    explicit Reader(std::string_view bytes)
        : Reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
    {
    }

    size_t remaining() const { return length_ - position_; }
    size_t position() const { return position_; }
    const uint8_t* current() const { return bytes_ + position_; }
    bool empty() const { return position_ == length_; }
    int peek() const { return position_ < length_ ? bytes_[position_] : -1; }

    bool skip(size_t count)
    {
        if (remaining() < count)
            return false;
        position_ += count;
        return true;
    }
    bool u8(uint8_t& out)
    {
        if (!remaining())
            return false;
        out = bytes_[position_++];
        return true;
    }
    bool u16(uint16_t& out) { return little_endian(out, 2); }
    bool u24(uint32_t& out) { return little_endian(out, 3); }
    bool u32(uint32_t& out) { return little_endian(out, 4); }
    bool u64(uint64_t& out) { return little_endian(out, 8); }
    bool bytes(size_t count, std::string_view& out)
    {
        if (remaining() < count)
            return false;
        out = { reinterpret_cast<const char*>(bytes_ + position_), count };
        position_ += count;
        return true;
    }
    // 0xFC: two bytes follow, 0xFD: three, 0xFE: eight; any other first byte is the value.
    bool length_encoded(uint64_t& out);
    bool length_encoded_string(std::string_view& out)
    {
        uint64_t length = 0;
        return length_encoded(length) && bytes(size_t(length), out);
    }
    // Up to the first NUL, which is consumed.
    bool nul_terminated(std::string_view& out);
    std::string_view rest()
    {
        std::string_view out { reinterpret_cast<const char*>(bytes_ + position_), remaining() };
        position_ = length_;
        return out;
    }

private:
    template<typename T>
    bool little_endian(T& out, size_t count)
    {
        if (remaining() < count)
            return false;
        T value = 0;
        for (size_t i = 0; i < count; i++)
            value |= T(bytes_[position_ + i]) << (8 * i);
        position_ += count;
        out = value;
        return true;
    }

    const uint8_t* bytes_;
    size_t length_;
    size_t position_ = 0;
};

// Appenders for payloads built in place.
void append_u8(std::string& out, uint8_t value);
void append_u16(std::string& out, uint16_t value);
void append_u32(std::string& out, uint32_t value);
void append_u64(std::string& out, uint64_t value);
void append_length_encoded(std::string& out, uint64_t value);
// The bytes `append_length_encoded` writes for the value: 1, 3, 4 or 9.
size_t length_encoded_size(uint64_t value);
void append_length_encoded_string(std::string& out, std::string_view bytes);
// The bytes and a NUL unless they already end in one; an empty string is a single NUL.
void append_nul_terminated(std::string& out, std::string_view bytes);

// One packet built in the write buffer: a reserved header, then the payload appended by the caller,
// then `finish`, which writes the header. A payload of 16 MB or more goes out as the protocol's
// split packets (full 0xFFFFFF chunks with rising sequence ids, then a shorter last one).
class PacketWriter {
public:
    PacketWriter(std::string& buffer, uint8_t sequence_id);
    std::string& payload() { return buffer_; }
    // The sequence id the next packet must use.
    uint8_t finish();
    // Takes the packet back out of the buffer.
    void cancel() { buffer_.resize(start_); }

private:
    std::string& buffer_;
    size_t start_;
    uint8_t sequence_id_;
};

struct OKPacket {
    uint64_t affected_rows = 0;
    uint64_t last_insert_id = 0;
    uint16_t status_flags = 0;
    uint16_t warnings = 0;
    std::string_view info;
};
struct EOFPacket {
    uint16_t warnings = 0;
    uint16_t status_flags = 0;
};
struct PrepareOKPacket {
    uint32_t statement_id = 0;
    uint16_t column_count = 0;
    uint16_t parameter_count = 0;
    uint16_t warnings = 0;
};

// Each returns None, ShortRead or the packet's own kind.
ErrorKind decode_ok(Reader& reader, OKPacket& out);
ErrorKind decode_eof(Reader& reader, EOFPacket& out);
ErrorKind decode_error(Reader& reader, ServerError& out);
ErrorKind decode_prepare_ok(Reader& reader, PrepareOKPacket& out);

// One result column (ColumnDefinition41).
struct Column {
    SQLData catalog, schema, table_alias, table, name, original_name;
    uint64_t fixed_length = 0;
    uint16_t charset = 0;
    uint32_t column_length = 0;
    FieldType type = FieldType::Null;
    uint16_t flags = 0;
    uint8_t decimals = 0;

    bool is_unsigned() const { return flags & column_flag::unsigned_flag; }
    bool is_binary() const { return (flags & column_flag::binary) && charset == binary_charset; }
};
// Decodes into an existing record (owned copies of the strings); `name_changed` tells whether the
// name differs from the record's previous one, so identifiers are made again only then.
ErrorKind decode_column(Reader& reader, Column& column, bool& name_changed);

// The server's first packet.
struct InitialHandshake {
    uint8_t protocol_version = 0;
    std::string_view server_version;
    uint32_t connection_id = 0;
    uint32_t capabilities = 0;
    uint8_t charset = 0;
    uint16_t status_flags = 0;
    std::string scramble; // part 1 and all of part 2
    std::string_view plugin_name;
};
ErrorKind decode_initial_handshake(Reader& reader, InitialHandshake& out);

} // namespace kiv::sql::mysql
