// The PostgreSQL client's pieces that need no server: value decoding, parameter forms, statement
// names, command tags, error fields and the password exchanges.
#include <gtest/gtest.h>

#include <cmath>

#include "postgres_cells.h"
#include "sql/postgres/pg_auth.h"
#include "sql/postgres/pg_connection.h"
#include "sql/postgres/pg_decode.h"
#include "sql/postgres/pg_params.h"
#include "sql/postgres/pg_types.h"
#include "sql/postgres/pg_wire.h"

using namespace kiv::sql;
using namespace kiv::sql::postgres;
using kiv::sql::testing::describe;

namespace {

// Runs one value through decode_value and folds both outcomes into one string, so a table row can
// expect either a cell or an "error:" code.
std::string decoded(uint32_t type, bool binary, std::string_view bytes, bool bigint = false)
{
    DataCell cell;
    // Starts as a kind that no decoding row expects, so a decoder that fails without setting a
    // reason shows up as a mismatch.
    ErrorKind failure = ErrorKind::ConnectionClosed;
    if (!decode_value(type, binary, bytes, bigint, cell, failure))
        return std::string("error:") + std::string(error_kind_code(failure));
    // The text has to be built before deinit, since describe reads the string and array memory
    // that the cell refers to.
    std::string text = describe(cell);
    cell.deinit();
    return text;
}

// Builds a byte string from integers, one byte per entry. The name refers to the order the caller
// writes: nothing is swapped, so a 32-bit 42 is spelled 0, 0, 0, 42. Taking int lets values such
// as 0xff be listed without a cast.
std::string be(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(char(b));
    return out;
}

} // namespace

TEST(PostgresDecode, TextForms)
{
    struct Case {
        uint32_t type;
        std::string_view text;
        // Decides the cell for int8 values: Int64 when true, a string when false. 9007199254740993
        // is 2^53 + 1, which a double cannot hold, so the string form keeps its last digit.
        bool bigint;
        const char* expected;
    };
    // An int4 that does not parse or does not fit decodes to 0 instead of failing: 2147483647 is
    // kept and 2147483648 gives 0. Dates are milliseconds since 1970, so 2000-01-02 is
    // 946684800000 + 86400000 = 946771200000, and an offset is subtracted, so 05:30 at +05:30 is
    // midnight UTC. In arrays a bare NULL is a null, but a quoted "NULL" is a string. Type 1020
    // separates its elements with semicolons, because the elements themselves contain commas.
    const Case cases[] = {
        { oid::boolean, "t", false, "true" },
        { oid::boolean, "f", false, "false" },
        { oid::bytea, "\\x00ff", false, "bytes:00ff" },
        { oid::bytea, "\\x0", false, "error:ERR_POSTGRES_INVALID_BYTE_SEQUENCE" },
        { oid::bytea, "abc", false, "error:ERR_POSTGRES_UNSUPPORTED_BYTEA_FORMAT" },
        { oid::int8, "9007199254740993", false, "s:9007199254740993" },
        { oid::int8, "-9223372036854775808", true, "big:-9223372036854775808" },
        { oid::int4, "-2147483648", false, "i:-2147483648" },
        { oid::int4, "junk", false, "i:0" },
        { oid::int4, "2147483647", false, "i:2147483647" },
        { oid::int4, "2147483648", false, "i:0" },
        { oid::int4, "+1_000", false, "i:1000" },
        { oid::int2, "-32768", false, "i:-32768" },
        { oid::int8, "123456789012345678", true, "big:123456789012345678" },
        { oid::int8, "9223372036854775807", true, "big:9223372036854775807" },
        { oid::oid, "4294967295", false, "u:4294967295" },
        { oid::float8, "1.5", false, "f:1.5" },
        { oid::float8, "-Infinity", false, "f:-Infinity" },
        { oid::json, "{\"a\":1}", false, "json:{\"a\":1}" },
        { oid::date, "2000-01-02", false, "date:946771200000" },
        { oid::timestamp, "2000-01-01 00:00:00.5", false, "date:946684800500" },
        { oid::timestamptz, "2000-01-01 02:00:00+02", false, "date:946684800000" },
        { oid::timestamptz, "2000-01-01 05:30:00.25+05:30", false, "date:946684800250" },
        { oid::timestamptz, "infinity", false, "date:Infinity" },
        { oid::date, "0001-01-01 BC", false, "date:-62167219200000" },
        { oid::time, "12:34:56.5", false, "s:12:34:56.5" },
        { oid::numeric, "123.4500", false, "s:123.4500" },
        { 2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", false, "s:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11" },
        { 1186, "1 day 02:00:00", false, "s:1 day 02:00:00" },
        { 70000, "user type", false, "s:user type" },
        // Arrays
        { oid::int4_array, "{1,2,3}", false, "[i:1,i:2,i:3]" },
        { oid::int4_array, "{{1,2},{3,4}}", false, "[[i:1,i:2],[i:3,i:4]]" },
        { oid::int4_array, "{}", false, "[]" },
        { oid::int4_array, "{1,NULL}", false, "[i:1,null]" },
        { 1009, "{a,\"b \\\"c\\\"\",NULL,\"NULL\",\"\"}", false, "[s:a,s:b \"c\",null,s:NULL,s:]" },
        { 1022, "{1.5e3,Infinity,-Infinity,NaN,2}", false, "[f:1500,f:Infinity,f:-Infinity,f:NaN,f:2]" },
        { 1022, "{1e+20}", false, "[f:1e+20]" },
        { 1016, "{1,-2}", true, "[big:1,big:-2]" },
        { 1016, "{1,-2}", false, "[s:1,s:-2]" },
        { 1000, "{t,f}", false, "[true,false]" },
        { 1001, "{\"\\\\x00ff\"}", false, "[bytes:00ff]" },
        { 3807, "{\"{\\\"a\\\": 1}\",NULL}", false, "[json:{\"a\": 1},null]" },
        { 1020, "{(1,1),(0,0);(2,2),(1,1)}", false, "[s:(1,1),(0,0),s:(2,2),(1,1)]" },
        { 1185, "{\"2000-01-01 00:00:00+00\"}", false, "[date:946684800000]" },
        { oid::int4_array, "1,2", false, "error:ERR_POSTGRES_UNSUPPORTED_ARRAY_FORMAT" },
        { oid::int4_array, "{1,2", false, "error:ERR_POSTGRES_UNSUPPORTED_ARRAY_FORMAT" },
        { 1009, "{\"a\\q\"}", false, "error:ERR_POSTGRES_INVALID_BYTE_SEQUENCE" },
    };
    // The type and input are printed with a mismatch because many rows share one type number.
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.type, false, c.text, c.bigint), c.expected) << c.type << " " << c.text;
}

// Guards the depth limit for array texts: 100 levels must still decode and 102 must be refused.
// The exact limit between them is not pinned.
TEST(PostgresDecode, NestingBeyondTheLimitFails)
{
    std::string deep(102, '{');
    deep += std::string(102, '}');
    EXPECT_EQ(decoded(oid::int4_array, false, deep), "error:ERR_POSTGRES_UNSUPPORTED_ARRAY_FORMAT");
    std::string fine(100, '{');
    fine += std::string(100, '}');
    // rfind with position 0 looks for the prefix at the very start and returns 0 when it is there,
    // so this accepts any result that is not an error.
    EXPECT_NE(decoded(oid::int4_array, false, fine).rfind("error:", 0), 0u);
}

TEST(PostgresDecode, BinaryForms)
{
    struct Case {
        uint32_t type;
        // An owning string, unlike the view in the text table, because be returns a temporary that
        // a view would outlive.
        std::string bytes;
        const char* expected;
    };
    // Times count microseconds, timestamps from 2000: 0xfc18 at the end of an all-ones value is
    // -1000, one millisecond before the epoch. A binary timestamptz gets its own tag, while its
    // text form decodes to a plain date. Numeric digits are base 10000: weight -1, sign 0x4000,
    // scale 2 and digit 0x1388 (5000) make -0.50. A flat int4 array without nulls becomes a typed
    // array; a second dimension or a null switches to ordinary cells, since raw 32-bit elements
    // have no room for either.
    const Case cases[] = {
        { oid::boolean, be({ 1 }), "true" },
        { oid::bytea, be({ 0, 255 }), "bytes:00ff" },
        { oid::int4, be({ 0xff, 0xff, 0xff, 0xfe }), "i:-2" },
        { oid::int4, be({ 1, 2, 3 }), "error:ERR_POSTGRES_UNSUPPORTED_INTEGER_SIZE" },
        { oid::float8, be({ 0x3f, 0xf8, 0, 0, 0, 0, 0, 0 }), "f:1.5" },
        { oid::float4, be({ 0x3f, 0xc0, 0, 0 }), "f:1.5" },
        { oid::timestamp, be({ 0, 0, 0, 0, 0, 0, 0, 0 }), "date:946684800000" },
        { oid::timestamptz, be({ 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc, 0x18 }), "datetz:946684799999" },
        { oid::time, be({ 0, 0, 0, 0x0a, 0x8b, 0xe1, 0xbd, 0x20 }), "s:12:34:56.5" },
        { oid::time, be({ 0, 0 }), "error:ERR_POSTGRES_INVALID_BINARY_DATA" },
        // numeric 123.4500: 2 digits, weight 0, positive, scale 4: 123, 4500
        { oid::numeric, be({ 0, 2, 0, 0, 0, 0, 0, 4, 0, 123, 0x11, 0x94 }), "s:123.4500" },
        { oid::numeric, be({ 0, 1, 0, 1, 0, 0, 0, 0, 0, 1 }), "s:10000" },
        { oid::numeric, be({ 0, 1, 0xff, 0xff, 0x40, 0, 0, 2, 0x13, 0x88 }), "s:-0.50" },
        { oid::numeric, be({ 0, 0, 0, 0, 0xc0, 0, 0, 0 }), "s:NaN" },
        { oid::numeric, be({ 0, 0, 0 }), "error:ERR_POSTGRES_UNSUPPORTED_NUMERIC_FORMAT" },
        { oid::numeric, be({ 0, 1, 0, 0, 0, 0, 0, 0, 0xff, 0xff }), "error:ERR_POSTGRES_UNSUPPORTED_NUMERIC_FORMAT" },
        { oid::int4_array, be({ 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 4, 0xff, 0xff, 0xff, 0xff }),
          "int32[7,-1]" },
        { oid::int4_array, be({ 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2 }),
          "[[i:1],[i:2]]" },
        { oid::int4_array, be({ 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 0 }), "error:ERR_POSTGRES_INVALID_BINARY_DATA" },
        { oid::int4_array, be({ 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 23, 0, 0, 0, 2, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 4, 0, 0, 0, 5 }), "[null,i:5]" },
        { oid::float4_array, be({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xbc }), "float32[]" },
        // Not binary-capable: read as text whatever the format.
        { oid::int8, "42", "s:42" },
    };
    // Inputs are printed as hex because most of them hold unprintable bytes. The bigint flag keeps
    // its default of false, which is why the int8 row expects a string.
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.type, true, c.bytes), c.expected) << c.type << " " << kiv::sql::testing::hex(c.bytes);
}

// Checks how a parameter's value selects its type. The signature text joins the query and one type
// name per parameter, so calls that differ in parameter types get different signatures.
TEST(PostgresParams, SignaturesAndTypes)
{
    std::vector<Param> params;
    params.push_back(Param::of_number(1));
    params.push_back(Param::of_number(1.5));
    // 2^40, a whole number too large for int4, so of_number has to move up to int8.
    params.push_back(Param::of_number(1099511627776.0));
    params.push_back(Param::of_bool(true));
    params.push_back(Param::null());
    params.push_back(Param::of_text("x"));
    params.push_back(Param::of_date(0));
    params.push_back(Param::of_bytes("b"));
    Signature signature;
    ErrorKind failure;
    std::string message;
    ASSERT_TRUE(make_signature("SELECT", params, signature, failure, message));
    EXPECT_EQ(signature.bytes, "SELECT.int4.float8.int8.bool.null.string.timestamptz.bytea");
    // A type of 0 leaves the choice to the server. Null, text and date parameters all do that,
    // though the date still appears as timestamptz in the signature.
    EXPECT_EQ(signature.types, (std::vector<uint32_t> { 23, 701, 20, 16, 0, 0, 0, 17 }));
    // Negative zero equals 0 but must stay a double, because an integer would lose its sign.
    EXPECT_EQ(Param::of_number(-0.0).kind, Param::Kind::Double);

    std::vector<Param> with_nul;
    // The explicit length keeps the embedded NUL; a view made from the bare literal would end
    // after "a".
    with_nul.push_back(Param::of_text(std::string_view("a\0b", 3)));
    EXPECT_FALSE(make_signature("SELECT $1", with_nul, signature, failure, message));
    EXPECT_EQ(failure, ErrorKind::InvalidQueryBinding);
    EXPECT_NE(message.find("$1"), std::string::npos);

    // One more than 65535, the largest parameter count that the 16-bit field of a Bind message can
    // carry.
    std::vector<Param> too_many(65536);
    EXPECT_FALSE(make_signature("SELECT", too_many, signature, failure, message));
    EXPECT_EQ(failure, ErrorKind::TooManyParameters);
    Error error = Error::from_kind(failure);
    EXPECT_EQ(error.code, "ERR_POSTGRES_TOO_MANY_PARAMETERS");
    EXPECT_FALSE(error.hint.empty());
}

// Covers the text written for parameters, including how the target type changes the form of an
// array.
TEST(PostgresParams, TextForms)
{
    struct Case {
        Param param;
        uint32_t type;
        const char* expected;
    };
    // These three elements are written twice below. Under 1007 they become a brace array with
    // NULL, under json a bracket array with null; both escape the quote and the backslash.
    std::vector<Param> nested;
    nested.push_back(Param::of_int32(1));
    nested.push_back(Param::null());
    nested.push_back(Param::of_text("a\"b\\c"));
    // The date -1 must round down to the last millisecond of 1969, not toward zero, and
    // 951782400000 falls on a leap day. 0.1 must come out short, not with seventeen digits.
    Case cases[] = {
        { Param::of_double(0.1), 0, "0.1" },
        { Param::of_double(NAN), 0, "NaN" },
        { Param::of_int64(-5), 0, "-5" },
        { Param::of_date(0), 0, "1970-01-01T00:00:00.000Z" },
        { Param::of_date(-1), 0, "1969-12-31T23:59:59.999Z" },
        { Param::of_date(951782400000), 0, "2000-02-29T00:00:00.000Z" },
        { Param::of_bytes("\x01\xff"), 0, "\\x01ff" },
        { Param::of_array(nested), 1007, "{1,NULL,\"a\\\"b\\\\c\"}" },
        { Param::of_array(nested), oid::json, "[1,null,\"a\\\"b\\\\c\"]" },
    };
    for (Case& c : cases) {
        std::string out;
        param_text(c.param, c.type, out);
        EXPECT_EQ(out, c.expected);
    }
}

// Pins the Bind message byte for byte, then checks how a date is carried in binary.
TEST(PostgresParams, BindLayout)
{
    std::vector<Param> params;
    params.push_back(Param::of_int32(7));
    params.push_back(Param::of_text("hi"));
    params.push_back(Param::null());
    std::string out;
    ErrorKind failure;
    // Types of the result columns, from which the result formats at the end of the message follow:
    // int4 is asked for in binary (1), text in text form (0).
    const uint32_t columns[] = { oid::int4, oid::text };
    ASSERT_TRUE(write_bind(out, "S1", params, { oid::int4, oid::text, oid::int4 }, columns, 2, failure));
    // The length 42 counts itself but not the leading "B": 4 + 4 for the names, 8 for the
    // parameter formats, 2 for the count, 8 + 6 + 4 for the values and 6 for the result formats.
    // The portal name is empty, hence the NUL before S1. The null parameter still gets the binary
    // format of its int4 type, and its value is a length of -1 with no bytes after it.
    std::string expected = std::string("B") + be({ 0, 0, 0, 42 }) + std::string("\0S1\0", 4) + be({ 0, 3, 0, 1, 0, 0, 0, 1 }) + be({ 0, 3 })
        + be({ 0, 0, 0, 4, 0, 0, 0, 7 }) + be({ 0, 0, 0, 2 }) + "hi" + be({ 0xff, 0xff, 0xff, 0xff }) + be({ 0, 2, 0, 1, 0, 0 });
    EXPECT_EQ(kiv::sql::testing::hex(out), kiv::sql::testing::hex(expected));

    // A timestamp travels as microseconds since 2000.
    out.clear();
    std::vector<Param> date;
    date.push_back(Param::of_date(946684800000.0));
    ASSERT_TRUE(write_bind(out, "", date, { oid::timestamptz }, nullptr, 0, failure));
    // With no result columns the message ends in a two-byte count of 0, so the eight bytes before
    // it are the timestamp. 946684800000 ms is the start of 2000, which must give zero.
    EXPECT_EQ(kiv::sql::testing::hex(out.substr(out.size() - 10, 8)), "0000000000000000");
}

TEST(PostgresParams, StatementNames)
{
    EXPECT_EQ(statement_name("SELECT 1", 0), "PSELECT 1$0");
    // The two-byte character that follows starts at byte 40 of the text, so a cut after 40 bytes
    // splits it. The expected name has U+FFFD in place of the broken half, which keeps it valid
    // UTF-8, and the number after "$" still follows.
    std::string long_text(39, 'a');
    long_text += "\xC3\xA9tail";
    EXPECT_EQ(statement_name(long_text, 12), "P" + std::string(39, 'a') + "\xEF\xBF\xBD$12");
}

TEST(PostgresWire, StartupSslAndCancelRequests)
{
    std::string out;
    write_startup(out, "app", "", "");
    // The length 0x34 is 52: 4 for itself, 4 for protocol version 3.0 and 44 for the name and
    // value pairs with their closing NUL. With no database given, the user name is sent in its
    // place.
    std::string expected = be({ 0, 0, 0, 0x34, 0, 3, 0, 0 }) + std::string("user\0app\0database\0app\0client_encoding\0UTF8\0\0", 44);
    EXPECT_EQ(kiv::sql::testing::hex(out), kiv::sql::testing::hex(expected));
    EXPECT_EQ(kiv::sql::testing::hex(std::string_view(ssl_request, 8)), "0000000804d2162f");
    out.clear();
    // The view includes the terminating NUL, so write_query takes it from the caller. Octal 15 is
    // 13, the 4 length bytes plus these 9.
    write_query(out, std::string_view("SELECT 1\0", 9));
    EXPECT_EQ(out, std::string("Q\0\0\0\15SELECT 1\0", 14));
    out.clear();
    // The cancel request has no type byte: length 16, the request code, then process id and secret
    // key. The top bit set in the key checks that it is written as unsigned.
    write_cancel_request(out, 0x01020304, 0xFFFFFFFE);
    EXPECT_EQ(kiv::sql::testing::hex(out), "0000001004d2162e01020304fffffffe");
}

TEST(PostgresCommandTag, Table)
{
    struct Case {
        const char* tag;
        Command command;
        uint64_t count;
    };
    // The count is the last word, so "INSERT 0 3" gives 3. Hexadecimal and underscores between
    // digits are accepted, and "-0" is still a zero count, but "-1" makes the whole tag fall back
    // to other with count 0.
    const Case cases[] = {
        { "INSERT 0 3", Command::insert, 3 }, { "SELECT 0x10", Command::select, 16 }, { "UPDATE 1_000", Command::update, 1000 },
        { "CREATE TABLE", Command::other, 0 }, { "BEGIN", Command::other, 0 },       { "DELETE -0", Command::delete_, 0 },
        { "DELETE -1", Command::other, 0 },   { "COPY 5", Command::copy, 5 },
    };
    for (const Case& c : cases) {
        CommandResult result = parse_command_tag(c.tag);
        EXPECT_EQ(result.command, c.command) << c.tag;
        EXPECT_EQ(result.count, c.count) << c.tag;
    }
}

// Follows server error fields into an Error, and checks the messages made when there are no such
// fields.
TEST(PostgresErrors, ServerFieldsAndMessages)
{
    ServerFields fields;
    // The explicit length is needed because every field ends in a NUL. V is present but empty, and
    // X is a field letter that parse must skip without failing.
    ASSERT_TRUE(fields.parse(std::string_view("SERROR\0C42601\0Msyntax error\0P8\0V\0Xunknown\0\0", 44)));
    Error error = Error::from_server_fields(fields);
    EXPECT_EQ(error.code, "ERR_POSTGRES_SYNTAX_ERROR");
    EXPECT_EQ(error.sqlstate(), "42601");
    EXPECT_EQ(error.message, "syntax error");
    EXPECT_EQ(error.server.get('P'), "8");
    EXPECT_FALSE(error.server.has('X'));

    ServerFields detail_only;
    ASSERT_TRUE(detail_only.parse(std::string_view("Dthe detail\0Hthe hint\0\0", 23)));
    // The leading space is expected: the detail is joined to a main message that is empty here,
    // and the hint follows on its own line.
    EXPECT_EQ(Error::from_server_fields(detail_only).message, " the detail\nthe hint");
    EXPECT_EQ(Error::from_server_fields(ServerFields {}).code, "ERR_POSTGRES_SERVER_ERROR");
    EXPECT_EQ(Error::from_kind(ErrorKind::ConnectionClosed).message, "Failed to bind query: ConnectionClosed");
    // Durations are given in milliseconds and written with the largest fitting units, so 90000
    // becomes 1m30s.
    EXPECT_EQ(duration_text(30000), "30s");
    EXPECT_EQ(duration_text(1500), "1.5s");
    EXPECT_EQ(duration_text(90000), "1m30s");
    EXPECT_EQ(duration_text(250), "250ms");
}

TEST(PostgresAuth, Md5AndScram)
{
    const uint8_t salt[4] = { 1, 2, 3, 4 };
    std::string response = md5_password_response("app", "secret", salt);
    // "md5" plus 32 hexadecimal digits. The form of the response is checked here, not the digest.
    EXPECT_EQ(response.size(), 35u);
    EXPECT_EQ(response.rfind("md5", 0), 0u);

    struct Iterations {
        const char* text;
        bool ok;
        ErrorKind failure;
    };
    // Counts below 4096 or as high as 10000001 are well-formed but out of range, so they fail as
    // InvalidMessage. Text that is not a plain number, including a sign, a trailing underscore or
    // nothing at all, fails as InvalidCharacter. The failure given in the accepted rows is a
    // filler that the loop does not compare.
    const Iterations iterations[] = {
        { "4096", true, ErrorKind::InvalidMessage },     { "4_096", true, ErrorKind::InvalidMessage },
        { "4095", false, ErrorKind::InvalidMessage },    { "10000001", false, ErrorKind::InvalidMessage },
        { "40a", false, ErrorKind::InvalidCharacter },   { "-4096", false, ErrorKind::InvalidCharacter },
        { "4096_", false, ErrorKind::InvalidCharacter }, { "", false, ErrorKind::InvalidCharacter },
    };
    for (const Iterations& c : iterations) {
        uint32_t count = 0;
        ErrorKind failure = ErrorKind::ConnectionClosed;
        EXPECT_EQ(ScramClient::parse_iterations(c.text, count, failure), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(failure, c.failure) << c.text;
        }
    }

    // RFC 7677's exchange, with the user name "*" the client always sends.
    ScramClient client;
    std::string first;
    // The calls must come in this order, since client_final checks the server's nonce against the
    // one made here.
    ASSERT_TRUE(client.client_first(first));
    EXPECT_EQ(first.rfind("n,,n=*,r=", 0), 0u);
    EXPECT_EQ(first.size(), 9u + 24u);
    // The client makes its own nonce, so the test cuts it out of the message after the 9-byte
    // prefix to build a matching reply. For the same reason the proof cannot be compared with a
    // fixed value.
    std::string nonce = first.substr(9);
    std::string final_message;
    ErrorKind failure;
    // A server nonce must begin with the client's; "other" does not, so the reply is refused. The
    // next call shows that the client can still answer a proper reply after that.
    EXPECT_FALSE(client.client_final("pencil", "r=other,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", final_message, failure));
    EXPECT_EQ(failure, ErrorKind::InvalidMessage);
    ASSERT_TRUE(client.client_final("pencil", "r=" + nonce + "srv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", final_message, failure));
    // "biws" is base64 for "n,,", the header that opened the first message.
    EXPECT_EQ(final_message.rfind("c=biws,r=" + nonce + "srv,p=", 0), 0u);
    // "AAAA" decodes to three zero bytes, far short of a 32-byte SHA-256 signature, so the server
    // has not proved that it knows the password.
    EXPECT_FALSE(client.verify_server_final("v=AAAA"));
}

namespace {

// Records what a connection fed bytes by hand reports.
struct FramingListener : Listener {
    std::string events;
    void connected() override { events += "connected;"; }
    void columns(uint64_t, uint64_t, std::span<const Field>, std::span<const ColumnIdentifier>) override {}
    void row(uint64_t, std::span<const DataCell>) override { events += "row;"; }
    void result(uint64_t, const CommandResult&) override { events += "result;"; }
    void finished(uint64_t) override { events += "finished;"; }
    void query_failed(uint64_t, const Error& error) override { events += "query_failed:" + error.code + ";"; }
    void notification(int32_t pid, std::string_view channel, std::string_view payload) override
    {
        events += "notify:" + std::to_string(pid) + ":" + std::string(channel) + ":" + std::string(payload) + ";";
    }
    void notice(const ServerFields& fields) override { events += "notice:" + std::string(fields.get('M')) + ";"; }
    // The SQLSTATE follows the code and is empty for errors found by the client itself, which is
    // why those rows end in ":;".
    void closed(const Error& error) override { events += "closed:" + error.code + ":" + std::string(error.sqlstate()) + ";"; }
};

// Frames a body as a server message: type byte, big-endian length, body. The length counts its own
// 4 bytes but not the type, so a one-byte body gives 5.
std::string message(char type, std::string_view body)
{
    uint32_t length = uint32_t(body.size() + 4);
    std::string out(1, type);
    out += be({ int(length >> 24), int(length >> 16 & 255), int(length >> 8 & 255), int(length & 255) });
    out += body;
    return out;
}

} // namespace

TEST(PostgresFraming, ChunksAndMalformedMessages)
{
    const std::string ready = message('Z', "I");
    const std::string key = message('K', be({ 0, 0, 0, 42, 0, 0, 0, 7 }));
    // The literal is split after the NUL because "\015" would be read as one octal escape.
    const std::string status = message('S', std::string("server_version\0" "15.0\0", 20));
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        const char* events;
    };
    // A ready message is 6 bytes, so a cut at 5 separates the complete header from its body, and
    // cuts at 1 and 3 fall before and inside the length. A length of 3 cannot even cover its own
    // field and must close the connection without waiting for more. Messages that are valid in
    // themselves also close it at the wrong time: a command completion with no request running, or
    // authentication ok before the server's SCRAM signature was checked.
    const Case cases[] = {
        { "ready split after its length", { ready.substr(0, 5), ready.substr(5) }, "connected;" },
        { "ready byte by byte", { ready.substr(0, 1), ready.substr(1, 2), ready.substr(3, 2), ready.substr(5) }, "connected;" },
        { "two messages and half a third", { status + key + ready.substr(0, 3), ready.substr(3) }, "connected;" },
        { "unknown type skipped", { message('V', "whatever") + message('A', std::string("\0\0\0\x09" "ch\0" "pay\0", 11)) + ready },
          "notify:9:ch:pay;connected;" },
        { "notice in between", { ready + message('N', std::string("SNOTICE\0Mhello\0\0", 16)) }, "connected;notice:hello;" },
        { "length below 4", { std::string("Z\0\0\0\3", 5) }, "closed:ERR_POSTGRES_INVALID_MESSAGE_LENGTH:;" },
        { "backend key of length 16", { message('K', std::string(12, '\0')) }, "closed:ERR_POSTGRES_INVALID_BACKEND_KEY_DATA:;" },
        { "command complete without a request", { ready + message('C', std::string("SELECT 1\0", 9)) },
          "connected;closed:ERR_POSTGRES_EXPECTED_REQUEST:;" },
        { "bind complete with a body", { ready + message('2', "x") }, "connected;closed:ERR_POSTGRES_INVALID_MESSAGE:;" },
        { "server error during start-up", { message('E', std::string("SFATAL\0C28P01\0Mpassword authentication failed\0\0", 46)) },
          "closed:ERR_POSTGRES_SERVER_ERROR:28P01;" },
        { "authentication ok before the SCRAM signature", { message('R', be({ 0, 0, 0, 10 }) + std::string("SCRAM-SHA-256\0\0", 15)) + message('R', be({ 0, 0, 0, 0 })) },
          "closed:ERR_POSTGRES_UNEXPECTED_MESSAGE:;" },
        { "unknown authentication method", { message('R', be({ 0, 0, 0, 6 })) }, "closed:ERR_POSTGRES_UNKNOWN_AUTHENTICATION_METHOD:;" },
    };
    for (const Case& c : cases) {
        FramingListener listener;
        // A new connection for every row, as many rows end with it closed. The listener is
        // declared first so that it outlives the connection that reports to it.
        Connection connection(Settings {}, &listener);
        // Passing chunks one at a time makes the connection keep an incomplete message between
        // calls.
        for (const std::string& chunk : c.chunks)
            connection.on_data(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        EXPECT_EQ(listener.events, c.events) << c.name;
    }
    FramingListener listener;
    Connection connection(Settings {}, &listener);
    // All three messages arrive in one call, so the process id and the server parameter must be
    // stored while the rest of the buffer is still being read.
    std::string start = status + key + ready;
    connection.on_data(reinterpret_cast<const uint8_t*>(start.data()), start.size());
    EXPECT_EQ(connection.backend_process_id(), 42u);
    ASSERT_EQ(connection.server_parameters().size(), 1u);
    EXPECT_EQ(connection.server_parameters()[0].second, "15.0");
}
