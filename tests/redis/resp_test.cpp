// The RESP encoding and the reply reader: every type's syntax, the limits, split input.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "redis/resp.h"
#include "redis/redis_connection.h"

using namespace kiv::redis;

namespace {

// Encodes one command from plain strings and checks on the way that encoded_size foretold the
// exact byte count. A command tested through this helper therefore covers both functions, and a
// change to the output format has to change both together.
std::string encode(std::string_view name, std::vector<std::string> arguments)
{
    std::vector<Argument> list;
    for (auto& argument : arguments)
        list.emplace_back(argument);
    std::string out;
    encode_command(out, name, list);
    EXPECT_EQ(out.size(), encoded_size(name, list));
    return out;
}

// Runs the reader over one byte string. The tests hand the same vector to call after call and then
// look at nodes[0] and the vector's size, so read_reply has to replace what the vector held, not
// append to it.
ReadResult read(std::string_view bytes, std::vector<Node>& nodes)
{
    return read_reply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nodes);
}

TEST(RespWriter, Commands)
{
    EXPECT_EQ(encode("PING", {}), "*1\r\n$4\r\nPING\r\n");
    // The leading count includes the command name, so two arguments give *3. An empty argument
    // still takes a header and its own line end: $0, CRLF, CRLF.
    EXPECT_EQ(encode("SET", { "k", "" }), "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$0\r\n\r\n");
    // The lengths 5 and 31 are given because a string built from the bare literal would end at the
    // NUL. The argument itself contains CRLF, which is harmless since the reader goes by the $5
    // length.
    EXPECT_EQ(encode("SET", { "k", std::string("a\r\n\0b", 5) }), std::string("*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$5\r\na\r\n\0b\r\n", 31));
    // Lengths are in bytes: this is one accented letter in UTF-8 but two bytes, hence $2.
    EXPECT_EQ(encode("SET", { "k", "\xC3\xA9" }), "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$2\r\n\xC3\xA9\r\n");
    // Ten arguments and the name make 11, so the count needs two digits.
    std::vector<std::string> many(10, "x");
    EXPECT_EQ(encode("RPUSH", many).substr(0, 5), "*11\r\n");
}

TEST(RespReader, Scalars)
{
    // The loop compares number for Integer and Double rows and text for the other types; the
    // unused column is just filled in.
    struct Case {
        std::string bytes;
        NodeType type;
        std::string text;
        double number;
    };
    // An underscore may separate digits, so 1_000 reads as 1000. A verbatim string keeps its
    // format prefix in the text, and its length 7 covers "txt:" plus "abc". A big number stays
    // text, as its 30 digits fit no 64-bit integer.
    const Case cases[] = {
        { "+OK\r\n", NodeType::SimpleString, "OK", 0 },
        { "-ERR bad\r\n", NodeType::Error, "ERR bad", 0 },
        { ":1_000\r\n", NodeType::Integer, "", 1000 },
        { ":-42\r\n", NodeType::Integer, "", -42 },
        { "$5\r\nhello\r\n", NodeType::BulkString, "hello", 0 },
        { "$0\r\n\r\n", NodeType::BulkString, "", 0 },
        { ",1.5e3\r\n", NodeType::Double, "", 1500 },
        { ",inf\r\n", NodeType::Double, "", INFINITY },
        { ",-inf\r\n", NodeType::Double, "", -INFINITY },
        { "=7\r\ntxt:abc\r\n", NodeType::Verbatim, "txt:abc", 0 },
        { "(123456789012345678901234567890\r\n", NodeType::BigNumber, "123456789012345678901234567890", 0 },
        { "_\r\n", NodeType::Null, "", 0 },
        { "!3\r\nbad\r\n", NodeType::BlobError, "bad", 0 },
    };
    std::vector<Node> nodes;
    for (const Case& c : cases) {
        ReadResult result = read(c.bytes, nodes);
        ASSERT_EQ(result.status, ReadStatus::complete) << c.bytes;
        EXPECT_EQ(result.consumed, c.bytes.size()) << c.bytes;
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].type, c.type) << c.bytes;
        // The integer is widened to double to share the table's number column; values this small
        // convert exactly.
        if (c.type == NodeType::Integer)
            EXPECT_EQ(double(nodes[0].integer), c.number);
        else if (c.type == NodeType::Double)
            EXPECT_EQ(nodes[0].number, c.number);
        else
            EXPECT_EQ(nodes[0].text(), c.text);
    }
    // NaN is not equal to itself, so it cannot be a row in the table above and needs isnan.
    ReadResult nan = read(",nan\r\n", nodes);
    ASSERT_EQ(nan.status, ReadStatus::complete);
    EXPECT_TRUE(std::isnan(nodes[0].number));
    // A bulk string of length -1 is the older spelling of null. It is seen through the null flag,
    // while "_" above is checked through its node type.
    ASSERT_EQ(read("$-1\r\n", nodes).status, ReadStatus::complete);
    EXPECT_TRUE(nodes[0].null);
    ASSERT_EQ(read("#t\r\n", nodes).status, ReadStatus::complete);
    EXPECT_TRUE(nodes[0].boolean);
}

TEST(RespReader, Aggregates)
{
    std::vector<Node> nodes;
    // Nodes lie flat in reading order: 0 outer array, 1 the integer, 2 inner array, 3 "a", 4 "b",
    // 5 "c". A node's end is the index just past its last descendant, so the outer array ends at
    // 6.
    ReadResult result = read("*3\r\n:1\r\n*2\r\n+a\r\n+b\r\n$1\r\nc\r\n", nodes);
    ASSERT_EQ(result.status, ReadStatus::complete);
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[0].count, 3u);
    EXPECT_EQ(nodes[0].end, 6u);
    EXPECT_EQ(nodes[2].end, 5u);  // the inner array spans its two strings
    Reply reply { nodes.data(), uint32_t(nodes.size()) };
    // next steps to the following sibling: from the integer at 1 to 2, then from the inner array
    // at 2 over its children 3 and 4 to 5.
    EXPECT_EQ(reply.next(1), 2u);
    EXPECT_EQ(reply.next(2), 5u);

    // An array of length -1 is accepted and reads as an Array with no elements.
    ASSERT_EQ(read("*-1\r\n", nodes).status, ReadStatus::complete);
    EXPECT_EQ(nodes[0].type, NodeType::Array);
    EXPECT_EQ(nodes[0].count, 0u);

    // A map counts its child nodes, not its pairs: two pairs give 4.
    ASSERT_EQ(read("%2\r\n+a\r\n:1\r\n:2\r\n+b\r\n", nodes).status, ReadStatus::complete);
    EXPECT_EQ(nodes[0].count, 4u);
    // An attribute also counts the value that follows it: one pair is two nodes, plus the :5 makes
    // 3. The value is thus node 3, after the attribute, key and val.
    ASSERT_EQ(read("|1\r\n+key\r\n+val\r\n:5\r\n", nodes).status, ReadStatus::complete);
    EXPECT_EQ(nodes[0].count, 3u);
    EXPECT_EQ(nodes[3].integer, 5);
    ASSERT_EQ(read(">3\r\n+message\r\n+news\r\n+hi\r\n", nodes).status, ReadStatus::complete);
    EXPECT_EQ(nodes[0].type, NodeType::Push);
}

TEST(RespReader, Failures)
{
    struct Case {
        std::string bytes;
        ErrorKind kind;
    };
    // A length of -1 is fine for $ and * but not for maps, sets, attributes or blob errors. A push
    // must start with a string, so both an integer and an empty push fail. In "$3" with "abcd" the
    // fourth byte stands where CR belongs. 536870913 is one more than 512 MiB. "=2" is too short
    // to hold a three-letter format and its colon.
    const Case cases[] = {
        { "%-1\r\n", ErrorKind::InvalidMap },
        { "~-1\r\n", ErrorKind::InvalidSet },
        { "|-1\r\n", ErrorKind::InvalidAttribute },
        { ">2\r\n:1\r\n:2\r\n", ErrorKind::InvalidPush },
        { ">0\r\n", ErrorKind::InvalidPush },
        { ":_1\r\n", ErrorKind::InvalidInteger },
        { ":1_\r\n", ErrorKind::InvalidInteger },
        { ":99999999999999999999\r\n", ErrorKind::InvalidInteger },
        { ":\r\n", ErrorKind::InvalidInteger },
        { "#x\r\n", ErrorKind::InvalidBoolean },
        { ",abc\r\n", ErrorKind::InvalidDouble },
        { "$3\r\nabcd\r\n", ErrorKind::InvalidBulkString },
        { "$536870913\r\n", ErrorKind::InvalidBulkString },
        { "!-1\r\n", ErrorKind::InvalidBlobError },
        { "=2\r\nab\r\n", ErrorKind::InvalidVerbatimString },
        { "?\r\n", ErrorKind::InvalidResponseType },
    };
    std::vector<Node> nodes;
    for (const Case& c : cases) {
        ReadResult result = read(c.bytes, nodes);
        ASSERT_EQ(result.status, ReadStatus::failed) << c.bytes;
        EXPECT_EQ(result.error, c.kind) << c.bytes;
    }
}

TEST(RespReader, DepthAndLineLimits)
{
    std::vector<Node> nodes;
    std::string deep;
    // 128 arrays around an integer are the deepest reply accepted; the extra array in the next
    // read makes 129 and fails.
    for (int i = 0; i < 128; i++)
        deep += "*1\r\n";
    EXPECT_EQ(read(deep + ":1\r\n", nodes).status, ReadStatus::complete);
    ReadResult too_deep = read(deep + "*1\r\n:1\r\n", nodes);
    ASSERT_EQ(too_deep.status, ReadStatus::failed);
    EXPECT_EQ(too_deep.error, ErrorKind::NestingDepthExceeded);
    // Hostile depth costs no stack: a million levels stop at the limit.
    std::string hostile;
    for (int i = 0; i < 1000000; i++)
        hostile += "*1\r\n";
    EXPECT_EQ(read(hostile, nodes).error, ErrorKind::NestingDepthExceeded);

    // The line has no CRLF in either read. At 400,000 bytes the reader still waits for more, but
    // at 600,001 it gives up, so a missing line end cannot make the caller buffer without bound.
    std::string line = "+" + std::string(600000, 'a');
    EXPECT_EQ(read(line.substr(0, 400000), nodes).status, ReadStatus::incomplete);
    ReadResult long_line = read(line, nodes);
    ASSERT_EQ(long_line.status, ReadStatus::failed);
    EXPECT_EQ(long_line.error, ErrorKind::LineTooLong);
}

TEST(RespReader, SplitInput)
{
    // Every cut of a reply is incomplete, never an error; a bulk string's cut tells its full size.
    std::string whole = "*2\r\n$5\r\nhello\r\n%1\r\n+k\r\n,2.5\r\n";
    std::vector<Node> nodes;
    // The cuts start at 0, so empty input counts as incomplete too.
    for (size_t cut = 0; cut < whole.size(); cut++)
        EXPECT_EQ(read(whole.substr(0, cut), nodes).status, ReadStatus::incomplete) << cut;
    EXPECT_EQ(read(whole, nodes).status, ReadStatus::complete);
    // needed is the size of the whole reply, not what is still missing: 4 header bytes, 5 of text
    // and 2 for CRLF make 11, of which 7 are here.
    ReadResult partial = read("$5\r\nhel", nodes);
    EXPECT_EQ(partial.needed, 11u);
    // A huge count reserves nothing up front.
    EXPECT_EQ(read("*2000000000\r\n", nodes).status, ReadStatus::incomplete);
}

TEST(RedisCommands, PipelinableAndBackOff)
{
    // The flag with value 2 is cleared for MULTI and SUBSCRIBE and other flags pass through, so 10
    // (8 + 2) becomes 8. Names are matched by case: "multi" keeps the flag.
    EXPECT_EQ(command_flags(2, "GET"), 2);
    EXPECT_EQ(command_flags(2, "MULTI"), 0);
    EXPECT_EQ(command_flags(2, "multi"), 2);
    EXPECT_EQ(command_flags(10, "SUBSCRIBE"), 8);
    // The delay starts at 50 ms and doubles: attempt 6 gives 50 * 32 = 1600. Attempt 7 would give
    // 3200 and is held at 2000. Attempts count from 1.
    const uint32_t delays[] = { 50, 100, 200, 400, 800, 1600, 2000, 2000, 2000, 2000, 2000, 2000 };
    for (uint32_t attempt = 1; attempt <= 12; attempt++)
        EXPECT_EQ(reconnect_delay_ms(attempt), delays[attempt - 1]) << attempt;
}

}  // namespace
