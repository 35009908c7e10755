// The protocol's integer and string forms, the packet writer and the generic packet decoders.
#include "sql/mysql/mysql_wire.h"

namespace kiv::sql::mysql {

// Reads and writes the MySQL protocol's basic forms and builds on them to decode the server's
// generic packets. Each decoder takes a Reader at the start of a payload, checks the header or
// version byte, then pulls fields in wire order and stops at the first failure, so its output may
// be partly filled on an error. Integers are little-endian both ways. For output, a PacketWriter
// reserves a header in a shared string, the append functions add the payload behind it, and
// `finish` fills in the header. Views in decoded packets point into the payload and live only as
// long as it does.
bool Reader::length_encoded(uint64_t& out)
{
    uint8_t first = 0;
    if (!u8(first))
        return false;
    switch (first) {
    case 0xFC: {
        uint16_t value = 0;
        if (!u16(value))
            return false;
        out = value;
        return true;
    }
    case 0xFD: {
        uint32_t value = 0;
        if (!u24(value))
            return false;
        out = value;
        return true;
    }
    case 0xFE:
        return u64(out);
    // This takes 0xFB as 251 too, so a caller for whom that byte means NULL must peek at it first.
    default:
        out = first;
        return true;
    }
}

// Without a NUL it fails and leaves the position alone, so the caller can still read the same
// bytes in another way.
bool Reader::nul_terminated(std::string_view& out)
{
    const void* end = std::memchr(bytes_ + position_, 0, remaining());
    if (!end)
        return false;
    size_t count = size_t(static_cast<const uint8_t*>(end) - (bytes_ + position_));
    out = { reinterpret_cast<const char*>(bytes_ + position_), count };
    position_ += count + 1;
    return true;
}

void append_u8(std::string& out, uint8_t value) { out.push_back(char(value)); }

namespace {
// Writes the low `count` bytes of the value, lowest first; `count` must be at most 8. 0x1234 with
// a count of 2 gives 0x34 0x12.
void append_little_endian(std::string& out, uint64_t value, size_t count)
{
    char bytes[8];
    for (size_t i = 0; i < count; i++)
        bytes[i] = char(value >> (8 * i));
    out.append(bytes, count);
}
} // namespace

void append_u16(std::string& out, uint16_t value) { append_little_endian(out, value, 2); }
void append_u32(std::string& out, uint32_t value) { append_little_endian(out, value, 4); }
void append_u64(std::string& out, uint64_t value) { append_little_endian(out, value, 8); }

void append_length_encoded(std::string& out, uint64_t value)
{
    // One byte serves only up to 250, because higher first bytes have meanings of their own: 251
    // goes out as 0xFC 0xFB 0x00.
    if (value <= 250) {
        out.push_back(char(value));
    } else if (value <= 0xFFFE) {
        out.push_back(char(0xFC));
        append_little_endian(out, value, 2);
    } else if (value <= 0xFFFFFE) {
        out.push_back(char(0xFD));
        append_little_endian(out, value, 3);
    } else {
        out.push_back(char(0xFE));
        append_little_endian(out, value, 8);
    }
}

// Must keep the same bounds as `append_length_encoded`, or sizes computed ahead will not match the
// bytes written: 250 takes 1 byte, 251 takes 3.
size_t length_encoded_size(uint64_t value)
{
    return value <= 250 ? 1 : value <= 0xFFFE ? 3 : value <= 0xFFFFFE ? 4 : 9;
}

void append_length_encoded_string(std::string& out, std::string_view bytes)
{
    append_length_encoded(out, bytes.size());
    out.append(bytes);
}

void append_nul_terminated(std::string& out, std::string_view bytes)
{
    out.append(bytes);
    if (bytes.empty() || bytes.back() != '\0')
        out.push_back('\0');
}

// Remembers the start as an offset, not a pointer, since appending the payload may move the
// buffer.
PacketWriter::PacketWriter(std::string& buffer, uint8_t sequence_id)
    : buffer_(buffer)
    , start_(buffer.size())
    , sequence_id_(sequence_id)
{
    // Holds the place of the header: three bytes of length and one of sequence id, known only in
    // `finish`.
    buffer_.append(4, '\0');
}

// Counts everything behind the reserved header as payload, so it must run before anything else is
// appended to the buffer, and once per packet.
uint8_t PacketWriter::finish()
{
    size_t length = buffer_.size() - start_ - 4;
    // Each call uses up one sequence id, which wraps from 255 to 0.
    auto header = [&](size_t at, size_t chunk) {
        buffer_[at] = char(chunk);
        buffer_[at + 1] = char(chunk >> 8);
        buffer_[at + 2] = char(chunk >> 16);
        buffer_[at + 3] = char(sequence_id_++);
    };
    // A payload of exactly 0xFFFFFF bytes is already split, since a full chunk tells the receiver
    // that another packet follows.
    if (length < max_packet_payload) {
        header(start_, length);
        return sequence_id_;
    }
    // Full chunks each get a header of their own; a payload that is an exact multiple ends with an
    // empty packet. The chunks move back from the last, so each moves once.
    size_t chunks = length / max_packet_payload + 1;
    // The first chunk uses the header reserved by the constructor, so only the others need room: a
    // payload of 0xFFFFFF bytes makes 2 chunks and adds 4 bytes.
    size_t added = 4 * (chunks - 1);
    buffer_.resize(buffer_.size() + added);
    // Taken after the resize, which may have moved the buffer.
    char* base = buffer_.data() + start_ + 4;
    for (size_t i = chunks - 1; i > 0; i--) {
        size_t from = i * max_packet_payload;
        size_t size = i == chunks - 1 ? length - from : max_packet_payload;
        // Chunk i moves up by 4 * i bytes, room for the headers of chunks 1 to i. Source and
        // target overlap, hence `memmove`.
        std::memmove(base + from + 4 * i, base + from, size);
    }
    // Runs forward so that sequence ids rise in sending order; each header lands in the four bytes
    // just before its moved chunk.
    for (size_t i = 0; i < chunks; i++) {
        size_t from = i * max_packet_payload;
        size_t size = i == chunks - 1 ? length - from : max_packet_payload;
        header(start_ + from + 4 * i, size);
    }
    return sequence_id_;
}

ErrorKind decode_ok(Reader& reader, OKPacket& out)
{
    uint8_t header = 0;
    if (!reader.u8(header))
        return ErrorKind::ShortRead;
    // 0xFE is also taken, because with the deprecate_eof capability an OK packet with that header
    // ends a result set.
    if (header != 0x00 && header != 0xFE)
        return ErrorKind::InvalidOKPacket;
    if (!reader.length_encoded(out.affected_rows) || !reader.length_encoded(out.last_insert_id))
        return ErrorKind::InvalidEncodedInteger;
    if (!reader.u16(out.status_flags) || !reader.u16(out.warnings))
        return ErrorKind::ShortRead;
    out.info = reader.rest();
    return ErrorKind::None;
}

ErrorKind decode_eof(Reader& reader, EOFPacket& out)
{
    uint8_t header = 0;
    if (!reader.u8(header))
        return ErrorKind::ShortRead;
    if (header != 0xFE)
        return ErrorKind::InvalidEOFPacket;
    // Warnings come before the status flags here, the reverse of the OK packet.
    if (!reader.u16(out.warnings) || !reader.u16(out.status_flags))
        return ErrorKind::ShortRead;
    return ErrorKind::None;
}

ErrorKind decode_error(Reader& reader, ServerError& out)
{
    uint8_t header = 0;
    if (!reader.u8(header))
        return ErrorKind::ShortRead;
    if (header != 0xFF)
        return ErrorKind::InvalidErrorPacket;
    if (!reader.u16(out.number))
        return ErrorKind::ShortRead;
    out.has_sql_state = false;
    // The SQL state is optional: without the '#' marker, everything after the number is the
    // message.
    if (reader.peek() == '#') {
        std::string_view state;
        reader.skip(1);
        if (!reader.bytes(5, state))
            return ErrorKind::ShortRead;
        std::memcpy(out.sql_state, state.data(), 5);
        out.has_sql_state = true;
    }
    // Copied, unlike the views in other packets, so the error can outlive the payload.
    out.message = std::string(reader.rest());
    return ErrorKind::None;
}

ErrorKind decode_prepare_ok(Reader& reader, PrepareOKPacket& out)
{
    uint8_t status = 0;
    if (!reader.u8(status))
        return ErrorKind::ShortRead;
    if (status != 0)
        return ErrorKind::InvalidPrepareOKPacket;
    if (!reader.u32(out.statement_id) || !reader.u16(out.column_count) || !reader.u16(out.parameter_count) || !reader.skip(1))
        return ErrorKind::ShortRead;
    // The warning count is read only if present; otherwise `out.warnings` keeps its earlier value.
    if (reader.remaining() >= 2)
        reader.u16(out.warnings);
    return ErrorKind::None;
}

ErrorKind decode_column(Reader& reader, Column& column, bool& name_changed)
{
    name_changed = false;
    // Views into the payload, in wire order: catalog, schema, table alias, table, name, original
    // name. They are held back so the old name can still be compared before the copies are made.
    std::string_view texts[6];
    for (std::string_view& text : texts)
        if (!reader.length_encoded_string(text))
            return ErrorKind::InvalidEncodedLength;
    if (!reader.length_encoded(column.fixed_length))
        return ErrorKind::InvalidEncodedInteger;
    uint8_t type = 0;
    if (!reader.u16(column.charset) || !reader.u32(column.column_length) || !reader.u8(type) || !reader.u16(column.flags) || !reader.u8(column.decimals))
        return ErrorKind::ShortRead;
    // Skips the two filler bytes, or as many as there are, so a packet without them is still
    // accepted.
    reader.skip(reader.remaining() < 2 ? reader.remaining() : 2);
    if (type >= 20 && type <= 244)
        return ErrorKind::UnsupportedColumnType;
    column.type = FieldType(type);
    // Has to come before the copies below, after which the names would always be equal.
    name_changed = column.name.slice() != texts[4];
    // The order must match that of `texts`, since both are walked with one index.
    SQLData* fields[] = { &column.catalog, &column.schema, &column.table_alias, &column.table, &column.name, &column.original_name };
    // A string equal to the record's own is not copied again, which saves work when the same
    // columns are decoded repeatedly.
    for (size_t i = 0; i < 6; i++)
        if (fields[i]->slice() != texts[i] && !SQLData::copy(texts[i], *fields[i]))
            return ErrorKind::OutOfMemory;
    return ErrorKind::None;
}

ErrorKind decode_initial_handshake(Reader& reader, InitialHandshake& out)
{
    if (!reader.u8(out.protocol_version))
        return ErrorKind::ShortRead;
    if (out.protocol_version != 10)
        return ErrorKind::UnsupportedProtocolVersion;
    std::string_view part1;
    uint16_t lower = 0, upper = 0;
    uint8_t data_length = 0;
    if (!reader.nul_terminated(out.server_version) || !reader.u32(out.connection_id) || !reader.bytes(8, part1) || !reader.skip(1) || !reader.u16(lower))
        return ErrorKind::ShortRead;
    out.scramble.assign(part1);
    // The capabilities arrive in two halves; a server that stops here has only the low 16 bits,
    // and the later fields keep what they held.
    out.capabilities = lower;
    // Old servers may end here.
    if (reader.empty())
        return ErrorKind::None;
    if (!reader.u8(out.charset) || !reader.u16(out.status_flags) || !reader.u16(upper) || !reader.u8(data_length) || !reader.skip(10))
        return ErrorKind::ShortRead;
    out.capabilities |= uint32_t(upper) << 16;
    // The second part is data_length - 8 bytes but at least 13: a length of 21 or less gives 13,
    // and 32 gives 24. The comparison comes first so that a length below 8 never reaches the
    // subtraction.
    size_t part2_length = data_length > 8 + 13 ? size_t(data_length - 8) : 13;
    std::string_view part2;
    // Capped at what is left, so a shorter second part is taken as it is.
    if (!reader.bytes(part2_length < reader.remaining() ? part2_length : reader.remaining(), part2))
        return ErrorKind::ShortRead;
    out.scramble.append(part2);
    out.plugin_name = {};
    // This bit lies in the upper half, so the two halves must be joined before the test.
    if (out.capabilities & capability::plugin_auth) {
        if (!reader.nul_terminated(out.plugin_name))
            out.plugin_name = reader.rest(); // some servers leave out the final NUL
    }
    return ErrorKind::None;
}

} // namespace kiv::sql::mysql
