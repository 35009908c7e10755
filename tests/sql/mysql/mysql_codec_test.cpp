// The MySQL client's bytes without a server: integer and string forms, packet framing, the generic
// packet decoders, the scrambles, parameter signatures and the execute packet, and row decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cell_text.h"
#include "sql/mysql/mysql_auth.h"
#include "sql/mysql/mysql_param.h"
#include "sql/mysql/mysql_row.h"
#include "sql/mysql/mysql_wire.h"

using namespace kiv::sql;
using namespace kiv::sql::mysql;

namespace {

// Takes ints so that tables can list values such as 0xFF without a narrowing error, and builds a
// std::string because zero bytes must survive.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

} // namespace

// Checks each form at its edges. Up to 250 the value is its own byte; beyond that a marker byte
// announces 2, 3 or 8 little-endian bytes. The largest value of a width already moves on to the
// next form: 65535 takes three bytes after `fd`, and 16777215 takes eight after `fe`.
TEST(MySQLWire, LengthEncodedIntegersRoundTrip)
{
    struct Case {
        uint64_t value;
        const char* encoded;
    } cases[] = {
        { 0, "00" },
        { 250, "fa" },
        { 251, "fcfb00" },
        { 65534, "fcfeff" },
        { 65535, "fdffff00" },
        { 16777214, "fdfeffff" },
        { 16777215, "feffffff0000000000" },
        { 0x0102030405060708ULL, "fe0807060504030201" },
    };
    for (const Case& c : cases) {
        std::string out;
        append_length_encoded(out, c.value);
        EXPECT_EQ(hex(out), c.encoded) << c.value;
        // The size is computed separately from the writing, and the two have to agree for every
        // form.
        EXPECT_EQ(length_encoded_size(c.value), out.size());
        Reader reader(out);
        uint64_t back = 0;
        ASSERT_TRUE(reader.length_encoded(back));
        EXPECT_EQ(back, c.value);
        // Reading must consume exactly the bytes written, or the next field of a packet would
        // start in the wrong place.
        EXPECT_TRUE(reader.empty());
        // One byte short is a short read, never a value.
        Reader cut(std::string_view(out).substr(0, out.size() - 1));
        // Cutting a one-byte form leaves no input at all, so the check is limited to the forms
        // with a marker byte.
        if (out.size() > 1)
            EXPECT_FALSE(cut.length_encoded(back));
    }
}

// Covers the three inputs that matter for termination: text without a terminator, text that
// already brings one, and empty text.
TEST(MySQLWire, NulTerminatedStrings)
{
    std::string out;
    append_nul_terminated(out, "root");
    // The length of 5 includes the text's own terminator, which must not be doubled. The total is
    // 5 + 5 + 1 = 11 bytes.
    append_nul_terminated(out, std::string_view("ends\0", 5));
    append_nul_terminated(out, "");
    EXPECT_EQ(out, std::string("root\0ends\0\0", 11));
    Reader reader(out);
    std::string_view a, b, c, d;
    // `&&` evaluates from left to right, so the three reads take place in the order the strings
    // were written.
    ASSERT_TRUE(reader.nul_terminated(a) && reader.nul_terminated(b) && reader.nul_terminated(c));
    EXPECT_EQ(a, "root");
    EXPECT_EQ(b, "ends");
    EXPECT_EQ(c, "");
    // With the input used up, the read has to fail. Otherwise it couldn't be told apart from the
    // empty string read just before.
    EXPECT_FALSE(reader.nul_terminated(d));
}

// The writer appends to a buffer that may already hold data, puts a length and sequence id before
// the payload, and returns the id that the next packet should use.
TEST(MySQLWire, PacketWriterFramesAndSplits)
{
    std::string buffer = "xy";
    PacketWriter small(buffer, 3);
    small.payload().append("abc");
    EXPECT_EQ(small.finish(), 4);
    // The earlier `xy` is untouched. The header is the payload length 3 in three little-endian
    // bytes, followed by the starting id 3.
    EXPECT_EQ(hex(buffer), hex("xy") + "03000003" + hex("abc"));

    // 16 MB and more: full chunks of 0xFFFFFF with rising ids, then the rest (an exact multiple
    // ends with an empty packet).
    for (size_t length : { size_t(max_packet_payload), size_t(max_packet_payload) + 10, size_t(2) * max_packet_payload + 1 }) {
        std::string big;
        PacketWriter packet(big, 0);
        // The pattern runs through all 256 byte values before repeating. A full chunk is 16777215
        // bytes, one short of a multiple of 256, so a chunk taken from the wrong place shows a
        // different pattern.
        for (size_t i = 0; i < length; i++)
            packet.payload().push_back(char(i * 7));
        uint8_t next = packet.finish();
        size_t at = 0, joined = 0;
        uint8_t sequence = 0;
        bool ok = true;
        while (at < big.size()) {
            // Walks the output as a receiver would: a 3-byte little-endian length, then the id at
            // offset 3, then the payload at offset 4.
            size_t piece = uint8_t(big[at]) | uint8_t(big[at + 1]) << 8 | size_t(uint8_t(big[at + 2])) << 16;
            ok = ok && uint8_t(big[at + 3]) == sequence++;
            // Sampling keeps the check cheap on payloads of up to 32 MB. The step is 16 * 256 + 3,
            // so successive samples meet different values of the pattern. `joined` turns a chunk
            // offset into an offset in the whole payload.
            for (size_t i = 0; i < piece && ok; i += 4099)
                ok = big[at + 4 + i] == char((joined + i) * 7);
            joined += piece;
            at += 4 + piece;
            // A chunk below the maximum ends the packet. For a length of exactly 0xFFFFFF the
            // pieces are 16777215 and 0, and the loop stops at the second.
            if (piece < max_packet_payload)
                break;
        }
        EXPECT_TRUE(ok) << length;
        // Nothing may follow the closing chunk.
        EXPECT_EQ(at, big.size()) << length;
        EXPECT_EQ(joined, length);
        // `sequence` has moved one past the last chunk read, which is the id that finish must
        // return: 2 for the first two lengths and 3 for the last.
        EXPECT_EQ(next, sequence);
    }
}

// After the 0xFF byte comes a little-endian error number, here 0x0415 = 1045. A `#` then
// introduces a five-character state; without it the message begins at once.
TEST(MySQLWire, ErrorPacketWithAndWithoutState)
{
    ServerError error;
    std::string with = bytes({ 0xFF, 0x15, 0x04 }) + "#28000Access denied";
    Reader a(with);
    ASSERT_EQ(decode_error(a, error), ErrorKind::None);
    EXPECT_EQ(error.number, 1045);
    EXPECT_EQ(error.sql_state_text(), "28000");
    EXPECT_EQ(error.message, "Access denied");
    EXPECT_EQ(error.code(), "ERR_MYSQL_SERVER_ERROR");

    // The same `error` object is decoded into again, so the state left by the first packet has to
    // be cleared. Number 0x0428 = 1064 also gets a more specific code than 1045 did.
    std::string without = bytes({ 0xFF, 0x28, 0x04 }) + "near x";
    Reader b(without);
    ASSERT_EQ(decode_error(b, error), ErrorKind::None);
    EXPECT_EQ(error.number, 1064);
    EXPECT_FALSE(error.has_sql_state);
    EXPECT_EQ(error.message, "near x");
    EXPECT_EQ(error.code(), "ERR_MYSQL_SYNTAX_ERROR");

    // The packet ends after the number, and text() supplies a general sentence in place of the
    // absent message.
    std::string empty = bytes({ 0xFF, 0x01, 0x00 });
    Reader c(empty);
    ASSERT_EQ(decode_error(c, error), ErrorKind::None);
    EXPECT_EQ(error.text(), "MySQL error occurred");

    // A packet that doesn't begin with 0xFF is refused, whatever follows.
    std::string wrong = bytes({ 0x00, 0x01 });
    Reader d(wrong);
    EXPECT_EQ(decode_error(d, error), ErrorKind::InvalidErrorPacket);
}

TEST(MySQLWire, OkPacketAndColumnDefinition)
{
    // Header 00, then FC 10 27 as a length-encoded 0x2710 = 10000 affected rows, insert id 5, and
    // two 16-bit fields: status 2 and one warning.
    std::string ok = bytes({ 0x00, 0xFC, 0x10, 0x27, 0x05, 0x02, 0x00, 0x01, 0x00 });
    OKPacket packet;
    Reader reader(ok);
    ASSERT_EQ(decode_ok(reader, packet), ErrorKind::None);
    EXPECT_EQ(packet.affected_rows, 10000u);
    EXPECT_EQ(packet.last_insert_id, 5u);
    EXPECT_EQ(packet.status_flags, 2);
    EXPECT_EQ(packet.warnings, 1);

    // Builds a column definition packet: six length-encoded strings, the last two both carrying
    // the name, then a fixed part. Its leading 0x0C counts the 12 bytes after it: charset 2,
    // length 4, type 1, flags 2 and three zeros. The flag 0x20 is what makes the column unsigned.
    auto definition = [](std::string_view name, uint8_t type) {
        std::string out;
        for (std::string_view text : { std::string_view("def"), std::string_view("db"), std::string_view("t"), std::string_view("t"), name, name })
            append_length_encoded_string(out, text);
        out += bytes({ 0x0C, 63, 0, 11, 0, 0, 0, type, 0x20, 0, 0, 0, 0 });
        return out;
    };
    Column column;
    bool changed = false;
    std::string first = definition("id", 3);
    Reader r1(first);
    ASSERT_EQ(decode_column(r1, column, changed), ErrorKind::None);
    EXPECT_TRUE(changed);
    EXPECT_EQ(column.name.slice(), "id");
    EXPECT_EQ(column.type, FieldType::Long);
    EXPECT_TRUE(column.is_unsigned());
    // The column keeps its content between the calls on purpose. `changed` reports a difference
    // from what it held before, so decoding identical bytes again must give false.
    Reader r2(first);
    ASSERT_EQ(decode_column(r2, column, changed), ErrorKind::None);
    EXPECT_FALSE(changed);
    // The packet is well formed apart from type 100, so the refusal comes from the type and not
    // from the framing.
    std::string unsupported = definition("x", 100);
    Reader r3(unsupported);
    EXPECT_EQ(decode_column(r3, column, changed), ErrorKind::UnsupportedColumnType);
}

// Fixed inputs give fixed digests, so a slip in the order of hashing or in the bytes used is
// caught without a server.
TEST(MySQLAuth, Scrambles)
{
    std::string nonce;
    for (int i = 1; i <= 20; i++)
        nonce.push_back(char(i));
    // The challenge is passed with a trailing zero after its 20 bytes. The expected digests show
    // how that extra byte is treated, so it must not be dropped from the input here.
    std::string with_terminator = nonce + std::string(1, '\0');
    std::string out;
    ASSERT_EQ(auth_response(AuthMethod::NativePassword, "secret", with_terminator, out), ErrorKind::None);
    EXPECT_EQ(hex(out), "b32bb3a583e1340c0a1108d58b1be49781ad8c2f");
    ASSERT_EQ(auth_response(AuthMethod::CachingSha2Password, "secret", with_terminator, out), ErrorKind::None);
    EXPECT_EQ(hex(out), "746ebe205d56a0707acb3e796e834e0dd7b1d61743b26bd5202c7a623230c7c9");
    ASSERT_EQ(auth_response(AuthMethod::NativePassword, "", with_terminator, out), ErrorKind::None);
    EXPECT_TRUE(out.empty());
    // A challenge shorter than the scramble needs is an error and doesn't yield a response from
    // too few bytes.
    EXPECT_EQ(auth_response(AuthMethod::NativePassword, "secret", "short", out), ErrorKind::MissingAuthData);
    EXPECT_EQ(auth_method_from_name("caching_sha2_password"), AuthMethod::CachingSha2Password);
    // A plugin name without a matching method maps to None and is not guessed.
    EXPECT_EQ(auth_method_from_name("dialog"), AuthMethod::None);
    EXPECT_EQ(encrypt_password("pw", nonce, "not a key", out), ErrorKind::InvalidPublicKey);
    EXPECT_EQ(encrypt_password("pw", nonce, "", out), ErrorKind::InvalidPublicKey);
}

// A number gets the first type that fits: signed 32-bit, unsigned 32-bit, signed 64-bit, and
// otherwise double. So 2147483647 is a LONG, one more is an unsigned LONG, and 4294967296 is a
// LONGLONG. Integers from 2^51 = 2251799813685248 upwards go as doubles, and so does -0.0, whose
// sign an integer would lose.
TEST(MySQLParam, TypesAndSignatures)
{
    struct Case {
        double number;
        const char* suffix;
    } numbers[] = {
        { 2147483647, "MYSQL_TYPE_LONG" },
        { 2147483648.0, "UMYSQL_TYPE_LONG" },
        { 4294967295.0, "UMYSQL_TYPE_LONG" },
        { 4294967296.0, "MYSQL_TYPE_LONGLONG" },
        { -2147483648.0, "MYSQL_TYPE_LONG" },
        { -2147483649.0, "MYSQL_TYPE_LONGLONG" },
        { 1.5, "MYSQL_TYPE_DOUBLE" },
        { -0.0, "MYSQL_TYPE_DOUBLE" },
        { 2251799813685248.0, "MYSQL_TYPE_DOUBLE" },
        { 2251799813685247.0, "MYSQL_TYPE_LONGLONG" },
        { 3.0, "MYSQL_TYPE_LONG" },
        { NAN, "MYSQL_TYPE_DOUBLE" },
    };
    for (const Case& c : numbers)
        EXPECT_EQ(signature_suffix(Param::of_number(c.number)), c.suffix) << c.number;
    Param params[] = { Param::of_number(1), Param::null() };
    std::string signature;
    // The signature is the query followed by the parameter types, without their values.
    append_signature(signature, "SELECT ?, ?", params);
    EXPECT_EQ(signature, "SELECT ?, ?MYSQL_TYPE_LONG.null");
    Param other[] = { Param::of_number(1), Param::of_string(SQLData::borrowed("1")) };
    std::string second;
    append_signature(second, "SELECT ?, ?", other);
    // The same SQL with a string in place of null must count as a different statement, because the
    // parameter types differ.
    EXPECT_NE(signature_hash(signature), signature_hash(second));
}

TEST(MySQLParam, ExecutePacket)
{
    // Without parameters: exactly command, statement id, flags and iteration count.
    std::string buffer;
    ASSERT_EQ(write_execute(buffer, 7, {}, true), ErrorKind::None);
    // A header with length 10 and id 0, command 0x17, statement id 7, one flags byte and an
    // iteration count of 1.
    EXPECT_EQ(hex(buffer), "0a00000017070000000001000000");

    // Ten parameters: a 2-byte bitmap, index 9 null is bit 1 of the second byte; types only with
    // `send_types`.
    std::vector<Param> ten;
    // Nine booleans occupy one byte each, which makes the sizes below easy to add up.
    for (int i = 0; i < 9; i++)
        ten.push_back(Param::of_boolean(i & 1));
    ten.push_back(Param::null());
    std::string first, later;
    ASSERT_EQ(write_execute(first, 1, ten, true), ErrorKind::None);
    ASSERT_EQ(write_execute(later, 1, ten, false), ErrorKind::None);
    std::string_view head = std::string_view(first).substr(4 + 10);
    EXPECT_EQ(hex(head.substr(0, 3)), "000201");
    EXPECT_EQ(hex(head.substr(3, 4)), "01000100"); // TINY, then NULL at the end
    // Header 4, fixed part 10, bitmap 2, types flag 1, ten types of 2 bytes, nine values. The null
    // parameter has a type but no value bytes.
    EXPECT_EQ(first.size(), 4 + 10 + 2 + 1 + 20 + 9u);
    EXPECT_EQ(later.size(), 4 + 10 + 2 + 1 + 9u);
    // The bitmap is present either way; the third byte turns to 0 to say that no types follow.
    EXPECT_EQ(hex(std::string_view(later).substr(4 + 10, 3)), "000200");

    // Unsigned types carry 0x80; strings are length-encoded; date-times 8 or 12 bytes.
    DateTime with_fraction, whole;
    ASSERT_TRUE(DateTime::from_epoch_milliseconds(1709210096123.0, with_fraction));
    ASSERT_TRUE(DateTime::from_epoch_milliseconds(0, whole));
    Param mixed[] = { Param::of_uint32(3000000000u), Param::of_string(SQLData::borrowed("ab")), Param::of_date_time(with_fraction), Param::of_date_time(whole) };
    std::string packet;
    ASSERT_EQ(write_execute(packet, 2, mixed, true), ErrorKind::None);
    // Skips the header, the fixed part, a bitmap of one byte for four parameters, and the types
    // flag.
    std::string_view body = std::string_view(packet).substr(4 + 10 + 1 + 1);
    EXPECT_EQ(hex(body.substr(0, 8)), "0380fe000c000c00");
    // 005ed0b2 is 3000000000 in little-endian order, and 02 precedes the two letters. 0b announces
    // 11 bytes: year 0x07e8 = 2024, 2, 29, 12, 34, 56 and 0x0001e078 = 123000 microseconds.
    // Without a fraction, 07 announces 7 bytes and the microseconds are left out.
    EXPECT_EQ(hex(body.substr(8)), "005ed0b2" "026162" "0be807021d0c223878e00100" "07b2070101000000");
}

// The accepted range runs from 1970 to the last second of 9999. 253402300799000 is 9999-12-31
// 23:59:59, and one second more is refused.
TEST(MySQLParam, DateRange)
{
    DateTime out;
    EXPECT_FALSE(DateTime::from_epoch_milliseconds(-1000, out));
    // NaN is accepted and lands in 1970, unlike a negative time, which is refused.
    EXPECT_TRUE(DateTime::from_epoch_milliseconds(NAN, out));
    EXPECT_EQ(out.year, 1970);
    EXPECT_TRUE(DateTime::from_epoch_milliseconds(253402300799000.0, out));
    EXPECT_EQ(out.year, 9999);
    EXPECT_EQ(out.month, 12);
    EXPECT_EQ(out.second, 59);
    EXPECT_FALSE(DateTime::from_epoch_milliseconds(253402300800000.0, out));
}

namespace {

// Sets the properties that steer decoding and leaves the name at its default. Bit and blob rows
// override the last arguments, because a length of 1 turns a bit column into a boolean, and flags
// with charset separate bytes from text.
Column column_of(FieldType type, uint16_t flags = 0, uint16_t charset = 45, uint32_t length = 11)
{
    Column column;
    column.type = type;
    column.flags = flags;
    column.charset = charset;
    column.column_length = length;
    return column;
}

} // namespace

// Without `bigint`, a 64-bit column yields an Int32 when the value fits and text when it doesn't,
// so 4294967296 keeps its digits. Odd input has fixed results too: `x` in a Long gives the
// smallest Int32, an underscore between digits is skipped, and a leading one gives 0. Decimals
// stay text, which preserves the trailing zero of `12.50`, and impossible dates such as 2023-02-29
// become invalid dates and not errors.
TEST(MySQLRow, TextValues)
{
    struct Case {
        Column column;
        std::string text;
        bool bigint;
        const char* expected;
    } cases[] = {
        { column_of(FieldType::Tiny), "-5", false, "i:-5" },
        { column_of(FieldType::Tiny, column_flag::unsigned_flag), "250", false, "u:250" },
        { column_of(FieldType::Long), "x", false, "i:-2147483648" },
        { column_of(FieldType::Long, column_flag::unsigned_flag), "4294967295", false, "u:4294967295" },
        { column_of(FieldType::LongLong), "4294967296", false, "s:4294967296" },
        { column_of(FieldType::LongLong), "4294967296", true, "I:4294967296" },
        { column_of(FieldType::LongLong), "-2147483648", false, "i:-2147483648" },
        { column_of(FieldType::LongLong, column_flag::unsigned_flag), "18446744073709551615", true, "U:18446744073709551615" },
        { column_of(FieldType::LongLong), "1_000", false, "i:1000" },
        { column_of(FieldType::LongLong), "_1", false, "i:0" },
        { column_of(FieldType::Double), "1.5e3", false, "f:1500" },
        { column_of(FieldType::Double), "abc", false, "f:nan" },
        { column_of(FieldType::NewDecimal), "12.50", false, "s:12.50" },
        { column_of(FieldType::DateTime), "2024-02-29 12:34:56.789", false, "d:1709210096789" },
        { column_of(FieldType::DateTime), "2023-02-29 00:00:00", false, "d:invalid" },
        { column_of(FieldType::DateTime), "0000-00-00 00:00:00", false, "d:invalid" },
        { column_of(FieldType::Date), "1970-01-02", false, "d:86400000" },
        { column_of(FieldType::Time), "-26:00:00", false, "s:-26:00:00" },
        { column_of(FieldType::Bit, 0, 63, 1), std::string(1, '\1'), false, "true" },
        { column_of(FieldType::Bit, 0, 63, 8), std::string(1, '\xA5'), false, "b:a5" },
        { column_of(FieldType::Json), "{\"a\":1}", false, "j:{\"a\":1}" },
        { column_of(FieldType::Blob, column_flag::binary, 63), std::string("\0\1", 2), false, "b:0001" },
        { column_of(FieldType::Blob, 0, 45), "text", false, "s:text" },
        { column_of(FieldType::VarString), "", false, "s:" },
        { column_of(FieldType::Year, column_flag::unsigned_flag), "2024", false, "u:2024" },
    };
    // One decoder serves all rows, so anything carried over from one row would show in the next.
    RowDecoder decoder;
    for (const Case& c : cases) {
        std::string row;
        append_length_encoded_string(row, c.text);
        row.push_back(char(0xFB)); // a NULL second column
        Column columns[] = { column_of(c.column.type, c.column.flags, c.column.charset, c.column.column_length), column_of(FieldType::Long) };
        ColumnIdentifier names[2];
        DataCell cells[2];
        Reader reader(row);
        ASSERT_EQ(decoder.decode_text(columns, names, reader, ResultMode::Objects, c.bigint, cells), ErrorKind::None) << c.expected;
        EXPECT_EQ(describe(cells[0]), c.expected) << c.text;
        // This also proves that the first value used exactly its own bytes; otherwise the decoder
        // would miss the NULL marker.
        EXPECT_EQ(describe(cells[1]), "null");
    }
    // A missing length prefix is a malformed row.
    Column one[] = { column_of(FieldType::Long) };
    ColumnIdentifier name[1];
    DataCell cell[1];
    // The prefix promises five bytes and only one follows.
    std::string truncated = bytes({ 0x05, 'a' });
    Reader reader(truncated);
    EXPECT_EQ(decoder.decode_text(one, name, reader, ResultMode::Objects, false, cell), ErrorKind::InvalidResultRow);
}

// Numbers are little-endian and of fixed size, while dates and times carry a length byte. An Int24
// occupies four bytes but takes its sign from the third, so FF FF FF 00 is -1. A time holds a
// sign, days, then hours: one day and 2 hours, negative, prints as -26:00:00. Length 0 means
// midnight for a time but an invalid date for a date-time.
TEST(MySQLRow, BinaryValues)
{
    struct Case {
        Column column;
        std::string value;
        bool bigint;
        const char* expected;
    } cases[] = {
        { column_of(FieldType::Tiny), bytes({ 0xFF }), false, "i:-1" },
        { column_of(FieldType::Tiny, column_flag::unsigned_flag), bytes({ 0xFF }), false, "u:255" },
        { column_of(FieldType::Short), bytes({ 0x00, 0x80 }), false, "i:-32768" },
        { column_of(FieldType::Int24), bytes({ 0xFF, 0xFF, 0xFF, 0x00 }), false, "i:-1" },
        { column_of(FieldType::Long, column_flag::unsigned_flag), bytes({ 0xFF, 0xFF, 0xFF, 0xFF }), false, "u:4294967295" },
        { column_of(FieldType::LongLong), bytes({ 0, 0, 0, 0, 1, 0, 0, 0 }), false, "s:4294967296" },
        { column_of(FieldType::LongLong), bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF }), false, "s:-4294967297" },
        { column_of(FieldType::LongLong), bytes({ 0, 0, 0, 0, 1, 0, 0, 0 }), true, "I:4294967296" },
        { column_of(FieldType::Double), bytes({ 0, 0, 0, 0, 0, 0, 0xF8, 0x3F }), false, "f:1.5" },
        { column_of(FieldType::Float), bytes({ 0, 0, 0xC0, 0x3F }), false, "f:1.5" },
        { column_of(FieldType::DateTime), bytes({ 11, 0xE8, 0x07, 2, 29, 12, 34, 56, 0x08, 0x0A, 0x0C, 0x00 }), false, "d:1709210096789" },
        { column_of(FieldType::Date), bytes({ 4, 0xB2, 0x07, 1, 2 }), false, "d:86400000" },
        { column_of(FieldType::DateTime), bytes({ 0 }), false, "d:invalid" },
        { column_of(FieldType::Time), bytes({ 8, 1, 1, 0, 0, 0, 2, 0, 0 }), false, "s:-26:00:00" },
        { column_of(FieldType::Time), bytes({ 8, 0, 4, 0, 0, 0, 4, 0, 0 }), false, "s:100:00:00" },
        { column_of(FieldType::Time), bytes({ 8, 0, 0, 0, 0, 0, 0, 5, 0 }), false, "s:00:05:00" },
        { column_of(FieldType::Time), bytes({ 0 }), false, "s:00:00:00" },
        { column_of(FieldType::Year, column_flag::unsigned_flag), bytes({ 0xE8, 0x07 }), false, "u:2024" },
        { column_of(FieldType::NewDecimal), bytes({ 4, '1', '.', '5', '0' }), false, "s:1.50" },
        { column_of(FieldType::VarString, column_flag::binary, 63), bytes({ 2, 0, 1 }), false, "b:0001" },
    };
    RowDecoder decoder;
    for (const Case& c : cases) {
        // Column 0 the value, column 1 NULL: bit 3 of the bitmap.
        std::string row = bytes({ 0x00, 0x08 }) + c.value;
        Column columns[] = { column_of(c.column.type, c.column.flags, c.column.charset, c.column.column_length), column_of(FieldType::Long) };
        ColumnIdentifier names[2];
        DataCell cells[2];
        Reader reader(row);
        ASSERT_EQ(decoder.decode_binary(columns, names, reader, ResultMode::Objects, c.bigint, cells), ErrorKind::None) << c.expected;
        EXPECT_EQ(describe(cells[0]), c.expected);
        EXPECT_EQ(describe(cells[1]), "null");
    }
    Column date[] = { column_of(FieldType::DateTime) };
    ColumnIdentifier name[1];
    DataCell cell[1];
    // All five promised bytes are present, so the length itself is at fault: a date-time has 0, 4,
    // 7 or 11 bytes. Hence the error for a bad value and not the one for a short row.
    std::string bad_length = bytes({ 0x00, 0x00, 5, 1, 2, 3, 4, 5 });
    Reader reader(bad_length);
    EXPECT_EQ(decoder.decode_binary(date, name, reader, ResultMode::Objects, false, cell), ErrorKind::InvalidBinaryValue);
    // Seven columns take a 2-byte bitmap; a row too short for it is malformed.
    Column seven[7];
    ColumnIdentifier seven_names[7];
    DataCell seven_cells[7];
    // Seven columns and the two reserved bits need 9 bits, so two bytes. The single byte 0xFC
    // covers columns 0 to 5 as null, and the bit for column 6 lies past the end.
    std::string short_bitmap = bytes({ 0x00, 0xFC });
    Reader short_reader(short_bitmap);
    EXPECT_EQ(decoder.decode_binary(seven, seven_names, short_reader, ResultMode::Objects, false, seven_cells), ErrorKind::InvalidResultRow);
}
