/*
 * Exercises the HPACK coder at three levels: integer and Huffman primitives, the Decoder, Encoder
 * and DynamicTable classes, and the C-ABI codec built over the same format. Expected bytes are
 * written as hex text, which helpers turn into byte vectors, and encoder output is turned back
 * into hex for comparison. Decoder and encoder carry a dynamic table from one block to the next,
 * so blocks of a series must run in order on the same object. Table contents are compared as well
 * as fields, because a table that drifts shows up only in later references. The random tests use
 * fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "proto/h2/hpack.h"
#include "proto/h2/hpack_codec.h"

using namespace kiv;
using namespace kiv::hpack;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Pairs up lowercase hex digits and skips other characters, so spaces may stand anywhere in the
// text, even inside a byte. Uppercase digits are skipped too, and a last digit without a partner
// is dropped, so write test data in lowercase with an even number of digits.
std::vector<uint8_t> bytes_of(std::string_view hex)
{
    std::vector<uint8_t> out;
    // Holds the first digit of a byte until its partner arrives; -1 means that none is waiting.
    // For "2a" it becomes 2, then 2 * 16 + 10 = 42 is stored.
    int high = -1;
    for (char c : hex) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

std::string hex_of(const uint8_t* begin, const uint8_t* end)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t* p = begin; p < end; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

// Passes spaced hex through bytes and back, giving the unbroken form that encode_block returns, so
// the two can be compared as strings.
std::string compact(std::string_view hex)
{
    std::vector<uint8_t> b = bytes_of(hex);
    return hex_of(b.data(), b.data() + b.size());
}

// Lists the entries by index from 0, which is the most recently inserted one, so the result
// compares directly with ExampleBlock::table.
Fields table_contents(const DynamicTable& table)
{
    Fields out;
    for (uint32_t i = 0; i < table.count(); ++i) {
        const DynamicTable::Entry& entry = table.at(i);
        // The strings get their final length first because copy_name and copy_value write straight
        // into them.
        std::string name(entry.name_len, '\0'), value(entry.value_len, '\0');
        table.copy_name(entry, name.data());
        table.copy_value(entry, value.data());
        out.emplace_back(name, value);
    }
    return out;
}

// Decodes a whole block; fails the test on any error.
Fields decode_block(Decoder& decoder, const std::vector<uint8_t>& block, std::vector<bool>* never = nullptr)
{
    Fields out;
    // One scratch buffer serves the whole block. Each field is therefore copied into strings
    // before the next decode call overwrites it.
    std::string buf(65536, '\0');
    const uint8_t* p = block.data();
    const uint8_t* end = p + block.size();
    while (p < end) {
        HeaderField field;
        field.buf = buf.data();
        field.buf_capacity = static_cast<uint32_t>(buf.size());
        // The decoder moves p past the field it has read, which is what ends the loop. After an
        // error p stays where it was, so the break is needed to avoid looping for ever.
        Status status = decoder.decode(&p, end, field);
        EXPECT_EQ(status, Status::ok) << status_name(status);
        if (status != Status::ok)
            break;
        out.emplace_back(std::string(field.name()), std::string(field.value()));
        if (never)
            never->push_back(field.never_index);
    }
    return out;
}

// Encodes the fields one after another into a single block and returns it as hex. A failed encode
// is reported and gives an empty string, which a caller expecting fields will then see as a
// mismatch.
std::string encode_block(Encoder& encoder, const Fields& fields)
{
    std::vector<uint8_t> out(1 << 17);
    uint8_t* p = out.data();
    for (const auto& [name, value] : fields) {
        // Name and value lie back to back in one buffer, so the value offset equals the name
        // length. The buffer lives for one iteration, long enough for the encode call that reads
        // it.
        std::string buf = name + value;
        HeaderField field;
        field.buf = buf.data();
        field.name_len = static_cast<uint32_t>(name.size());
        field.value_offset = static_cast<uint32_t>(name.size());
        field.value_len = static_cast<uint32_t>(value.size());
        // The return value is the end of what was written and the start of the next field; null
        // means that the field did not fit or was refused.
        p = encoder.encode(p, out.data() + out.size(), field);
        EXPECT_NE(p, nullptr);
        if (!p)
            return "";
    }
    return hex_of(out.data(), p);
}

// One block of a series in both spellings, with the state expected after it. The table fields
// describe the dynamic table left by this block and the blocks before it, not by this block alone.
struct ExampleBlock {
    const char* plain;   // RFC 7541 C.3 / C.5
    const char* huffman; // RFC 7541 C.4 / C.6
    Fields fields;
    Fields table; // newest first
    uint32_t table_size;
};

// The three blocks build on each other. In the second, byte be is index 62, the first one after
// the 61 static entries, and so names the :authority entry added by the first block. Sizes grow by
// 53 and 54, from 57 to 110 to 164, with no eviction at 4,096.
const std::vector<ExampleBlock> request_examples = {
    {"8286 8441 0f77 7777 2e65 7861 6d70 6c65 2e63 6f6d",
        "8286 8441 8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff",
        {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"}},
        {{":authority", "www.example.com"}}, 57},
    {"8286 84be 5808 6e6f 2d63 6163 6865",
        "8286 84be 5886 a8eb 1064 9cbf",
        {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"},
            {"cache-control", "no-cache"}},
        {{"cache-control", "no-cache"}, {":authority", "www.example.com"}}, 110},
    {"8287 85bf 400a 6375 7374 6f6d 2d6b 6579 0c63 7573 746f 6d2d 7661 6c75 65",
        "8287 85bf 4088 25a8 49e9 5ba9 7d7f 8925 a849 e95b b8e8 b4bf",
        {{":method", "GET"}, {":scheme", "https"}, {":path", "/index.html"}, {":authority", "www.example.com"},
            {"custom-key", "custom-value"}},
        {{"custom-key", "custom-value"}, {"cache-control", "no-cache"}, {":authority", "www.example.com"}}, 164},
};

// These run with a 256-byte table to force eviction. The first block fills 222 bytes; adding
// ":status: 307" (42) would make 264, so the oldest entry, ":status: 302" (42), goes and the size
// is 222 again. In the third block the 98-byte cookie entry pushes out two entries, as dropping
// location alone would leave 257, and the end size is 215.
const std::vector<ExampleBlock> response_examples = {
    {"4803 3330 3258 0770 7269 7661 7465 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 2032 303a 3133 3a32"
     "3120 474d 546e 1768 7474 7073 3a2f 2f77 7777 2e65 7861 6d70 6c65 2e63 6f6d",
        "4882 6402 5885 aec3 771a 4b61 96d0 7abe 9410 54d4 44a8 2005 9504 0b81 66e0 82a6 2d1b ff6e 919d 29ad"
        "1718 63c7 8f0b 97c8 e9ae 82ae 43d3",
        {{":status", "302"}, {"cache-control", "private"}, {"date", "Mon, 21 Oct 2013 20:13:21 GMT"},
            {"location", "https://www.example.com"}},
        {{"location", "https://www.example.com"}, {"date", "Mon, 21 Oct 2013 20:13:21 GMT"},
            {"cache-control", "private"}, {":status", "302"}},
        222},
    {"4803 3330 37c1 c0bf", "4883 640e ffc1 c0bf",
        {{":status", "307"}, {"cache-control", "private"}, {"date", "Mon, 21 Oct 2013 20:13:21 GMT"},
            {"location", "https://www.example.com"}},
        {{":status", "307"}, {"location", "https://www.example.com"}, {"date", "Mon, 21 Oct 2013 20:13:21 GMT"},
            {"cache-control", "private"}},
        222},
    {"88c1 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 2032 303a 3133 3a32 3220 474d 54c0 5a04 677a 6970"
     "7738 666f 6f3d 4153 444a 4b48 514b 425a 584f 5157 454f 5049 5541 5851 5745 4f49 553b 206d 6178 2d61"
     "6765 3d33 3630 303b 2076 6572 7369 6f6e 3d31",
        "88c1 6196 d07a be94 1054 d444 a820 0595 040b 8166 e084 a62d 1bff c05a 839b d9ab 77ad 94e7 821d d7f2"
        "e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f 9587 3160 65c0 03ed 4ee5 b106 3d50 07",
        {{":status", "200"}, {"cache-control", "private"}, {"date", "Mon, 21 Oct 2013 20:13:22 GMT"},
            {"location", "https://www.example.com"}, {"content-encoding", "gzip"},
            {"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"}},
        {{"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"}, {"content-encoding", "gzip"},
            {"date", "Mon, 21 Oct 2013 20:13:22 GMT"}},
        215},
};

// Runs each value through encode_integer and back through decode_integer, checking the exact bytes
// and that decoding stops at the end of them.
TEST(Hpack, IntegerExamplesOfTheRfc)
{
    struct Case {
        uint32_t value;
        uint8_t prefix;
        const char* hex;
    };
    // A value below 2^prefix - 1 fits in the first byte. Others fill the prefix and add the rest
    // in 7-bit groups, lowest first: 1337 is 31 + 1306, and 1306 = 10 * 128 + 26 gives 9a 0a.
    // Exactly 31 still needs a second byte of 00, so 30 and 31 test both sides of that edge.
    for (const Case& c : {Case {10, 5, "0a"}, Case {1337, 5, "1f9a0a"}, Case {42, 8, "2a"}, Case {30, 5, "1e"},
             Case {31, 5, "1f00"}, Case {UINT32_MAX, 4, "0ff0ffffff0f"}}) {
        // UINT32_MAX with a 4-bit prefix is the longest case here, at six bytes.
        uint8_t out[8];
        uint8_t* end = encode_integer(out, out + sizeof out, c.value, c.prefix, 0);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(hex_of(out, end), c.hex) << c.value;
        const uint8_t* p = out;
        uint32_t value = 0;
        EXPECT_EQ(decode_integer(p, end, c.prefix, value), Status::ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(p, end);
        // No room for the last byte: nothing usable is produced.
        EXPECT_EQ(encode_integer(out, end - 1, c.value, c.prefix, 0), nullptr);
    }
}

// A failed decode must leave both the read position and the output value as they were, so that a
// caller can retry or report from the same place.
TEST(Hpack, MalformedIntegers)
{
    struct Case {
        const char* hex;
        uint8_t prefix;
        Status status;
    };
    // In the 2^32 case the prefix gives 15 and the continuation bytes give 0xfffffff1, so the sum
    // is one above UINT32_MAX. In the last case the fifth continuation byte alone carries bits
    // beyond the 32nd.
    for (const Case& c : {Case {"1f", 5, Status::truncated}, Case {"1f9a", 5, Status::truncated},
             Case {"0ff1ffffff0f", 4, Status::integer_overflow}, // 2^32
             Case {"0f8080808080", 4, Status::integer_overflow}, // a sixth continuation byte
             Case {"0fffffffff7f", 4, Status::integer_overflow}}) {
        std::vector<uint8_t> b = bytes_of(c.hex);
        const uint8_t* p = b.data();
        // A marker value that no case would produce, so an early write to the output is noticed.
        uint32_t value = 7;
        EXPECT_EQ(decode_integer(p, b.data() + b.size(), c.prefix, value), c.status) << c.hex;
        EXPECT_EQ(p, b.data());
        EXPECT_EQ(value, 7u);
    }
}

// The RFC's code is canonical (codes of one length are consecutive, shorter codes sort first) and
// complete; checking both catches any slip in a code or a length of the table.
TEST(Hpack, HuffmanTableIsTheCanonicalCompleteCode)
{
    // There are 257 symbols: the 256 byte values and the end-of-string symbol at 256.
    std::vector<int> order(257);
    for (int i = 0; i < 257; ++i)
        order[i] = i;
    // The sort must be stable. Symbols with codes of equal length have to stay in numeric order,
    // since that is the order in which canonical codes are handed out.
    std::stable_sort(order.begin(), order.end(),
        [](int a, int b) { return huffman_codes[a].length < huffman_codes[b].length; });
    uint64_t code = 0;
    unsigned previous = huffman_codes[order[0]].length;
    long double kraft = 0;
    // Rebuilds each code from the lengths alone: add one to the previous code, then append zeros
    // if the length grows. A 5-bit code of 9 followed by a 6-bit one gives (9 + 1) << 1 = 20.
    for (size_t i = 0; i < order.size(); ++i) {
        const HuffmanCode c = huffman_codes[order[i]];
        if (i > 0)
            code = (code + 1) << (c.length - previous);
        previous = c.length;
        EXPECT_EQ(c.bits, code) << "symbol " << order[i];
        // A code of n bits takes up 2^-n of the code space, and a complete code adds up to exactly
        // 1. The terms are powers of two no smaller than 2^-30, so the sum has no rounding and can
        // be compared with ==.
        kraft += 1.0L / static_cast<long double>(uint64_t(1) << c.length);
    }
    EXPECT_EQ(kraft, 1.0L);
    EXPECT_EQ(huffman_codes[256].bits, 0x3fffffffu);
    EXPECT_EQ(huffman_codes[256].length, 30);
}

// The string of all byte values also reaches the long codes that ordinary header text does not
// use. The empty string and a single zero byte check that lengths are used rather than a
// terminator.
TEST(Hpack, HuffmanRoundTripsEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (std::string text : {all, std::string("www.example.com"), std::string(), std::string(1, '\0')}) {
        std::vector<uint8_t> encoded(huffman_encoded_length(text));
        // The encoder writes without being given a limit, so the buffer must be sized by
        // huffman_encoded_length first. Ending exactly at the buffer's end proves that the two
        // agree.
        EXPECT_EQ(huffman_encode(text, encoded.data()), encoded.data() + encoded.size());
        // The output has eight bytes more than needed, so the decoded length must come from
        // written and not from the capacity.
        std::string decoded(text.size() + 8, '?');
        size_t written = 0;
        ASSERT_EQ(huffman_decode(encoded, decoded.data(), decoded.size(), written), Status::ok);
        EXPECT_EQ(decoded.substr(0, written), text);
    }
    std::vector<uint8_t> www(huffman_encoded_length("www.example.com"));
    huffman_encode("www.example.com", www.data());
    EXPECT_EQ(hex_of(www.data(), www.data() + www.size()), "f1e3c2e5f23a6ba0ab90f4ff");
}

TEST(Hpack, MalformedHuffman)
{
    struct Case {
        const char* hex;
        Status status;
    };
    // Padding must be fewer than 8 bits and consist of ones. In the valid case, 1f is 00011
    // followed by 111: the 5-bit code of "a" and three ones.
    for (const Case& c : {
             Case {"f1e3c2e5f23a6ba0ab90f4ffff", Status::bad_huffman}, // 8 or more padding bits
             Case {"00", Status::bad_huffman},                         // "0" then padding of zeros
             Case {"fe", Status::bad_huffman},                         // 7-bit padding with a zero
             Case {"ffffffff", Status::bad_huffman},                   // EOS followed by two ones
             Case {"fffffffc", Status::bad_huffman},                   // code 0x3ffffffc then padding
             Case {"1f", Status::ok},                                  // "a" then 3 padding ones
         }) {
        std::vector<uint8_t> b = bytes_of(c.hex);
        char out[64];
        size_t written = 0;
        EXPECT_EQ(huffman_decode(b, out, sizeof out, written), c.status) << c.hex;
    }
    // "0000" (four 5-bit codes and 4 padding bits) needs four bytes of room.
    std::vector<uint8_t> zeros = bytes_of("00000f");
    char small[3];
    size_t written = 0;
    EXPECT_EQ(huffman_decode(zeros, small, sizeof small, written), Status::field_too_large);
}

TEST(Hpack, DecodesTheRfcFieldExamples)
{
    struct Case {
        const char* hex;
        const char* name;
        const char* value;
        bool never;
        size_t table_count;
    };
    // The first byte selects the form: 40 adds the field to the table, 04 is a literal left out of
    // the table with static name 4, 10 is a never-indexed literal, and 82 is static entry 2. That
    // is why only the first case ends with an entry in the table.
    for (const Case& c : {Case {"400a 6375 7374 6f6d 2d6b 6579 0d63 7573 746f 6d2d 6865 6164 6572", "custom-key",
                              "custom-header", false, 1},
             Case {"040c 2f73 616d 706c 652f 7061 7468", ":path", "/sample/path", false, 0},
             Case {"1008 7061 7373 776f 7264 0673 6563 7265 74", "password", "secret", true, 0},
             Case {"82", ":method", "GET", false, 0}}) {
        Decoder decoder;
        std::vector<bool> never;
        Fields fields = decode_block(decoder, bytes_of(c.hex), &never);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0], std::make_pair(std::string(c.name), std::string(c.value)));
        EXPECT_EQ(never[0], c.never);
        EXPECT_EQ(decoder.table().count(), c.table_count);
    }
    Decoder decoder;
    decode_block(decoder, bytes_of("400a 6375 7374 6f6d 2d6b 6579 0d63 7573 746f 6d2d 6865 6164 6572"));
    // 10 bytes of name, 13 of value and the 32 bytes of overhead counted for an entry.
    EXPECT_EQ(decoder.table().size(), 55u);
}

// Uses one decoder for the whole series, since later blocks refer to entries that earlier ones
// added. The table is checked after each block, so the first one that goes wrong is the one
// reported.
void check_series(const std::vector<ExampleBlock>& series, uint32_t capacity, bool huffman)
{
    Decoder decoder;
    // The response blocks carry no size update, so their expected evictions rely on the lower
    // limit acting on the table at once.
    decoder.set_max_capacity(capacity);
    for (const ExampleBlock& block : series) {
        SCOPED_TRACE(huffman ? block.huffman : block.plain);
        EXPECT_EQ(decode_block(decoder, bytes_of(huffman ? block.huffman : block.plain)), block.fields);
        EXPECT_EQ(table_contents(decoder.table()), block.table);
        EXPECT_EQ(decoder.table().size(), block.table_size);
    }
}

// Both spellings of a series must lead to the same fields and the same tables. Entry sizes count
// decoded lengths, so Huffman coding has no effect on eviction.
TEST(Hpack, DecodesTheRfcRequestAndResponseSeries)
{
    check_series(request_examples, 4096, false);
    check_series(request_examples, 4096, true);
    check_series(response_examples, 256, false);
    check_series(response_examples, 256, true);
}

// Pins the encoder's choices as well as its correctness, because HPACK allows several encodings of
// a field. "307" takes three bytes plain or Huffman coded, and the expected 83 640eff shows that a
// tie goes to Huffman.
TEST(Hpack, EncodesTheRfcHuffmanSeries)
{
    Encoder requests;
    for (const ExampleBlock& block : request_examples) {
        EXPECT_EQ(encode_block(requests, block.fields), compact(block.huffman));
        EXPECT_EQ(table_contents(requests.table()), block.table);
    }
    // The smaller table is announced with a size update (0x3fe101 = 256) before the first field.
    Encoder responses;
    responses.set_max_capacity(256);
    // 3f fills the 5-bit prefix with 31, then e1 01 adds 97 + 128, which makes 256. The text is
    // cleared after the first block because the change is announced just once.
    std::string first = "3fe101";
    for (const ExampleBlock& block : response_examples) {
        EXPECT_EQ(encode_block(responses, block.fields), first + compact(block.huffman));
        EXPECT_EQ(table_contents(responses.table()), block.table);
        EXPECT_EQ(responses.table().size(), block.table_size);
        first.clear();
    }
}

// Each case starts from a fresh decoder with one known entry. Whatever the error, the read
// position and that entry must be unchanged, which means that checks such as the room for the
// value have to come before the table is touched.
TEST(Hpack, MalformedFieldsLeaveInputAndTableAlone)
{
    struct Case {
        const char* hex;
        Status status;
        uint32_t room = 4096;
    };
    // The one dynamic entry has index 62, so bf, index 63, is the first one out of range. The two
    // cases with little room decode the same valid field of 3 + 3 bytes: with 5 the name fits and
    // the value does not, with 2 even the name fails.
    for (const Case& c : {
             Case {"80", Status::bad_index},                       // index 0
             Case {"bf", Status::bad_index},                       // the table holds one entry
             Case {"ff80808080808001", Status::integer_overflow},
             Case {"7f00 0361 6263", Status::bad_index},           // literal with dynamic name 63
             Case {"400a 6375 7374 6f6d", Status::truncated},      // name shorter than its length
             Case {"4003 616263", Status::truncated},              // no value
             Case {"4003 616263 05 6465", Status::truncated},
             Case {"", Status::truncated},
             Case {"3fe11f", Status::table_size_above_limit},      // update to 4,096
             Case {"20", Status::truncated},                       // size update and nothing after it
             Case {"4082 ffff 00", Status::bad_huffman},           // Huffman name of EOS prefix bits
             Case {"4003 616263 0378797a", Status::field_too_large, 5},
             Case {"4003 616263 0378797a", Status::field_too_large, 2},
             Case {"82", Status::field_too_large, 9},              // ":method" + "GET" is 10 bytes
         }) {
        Decoder decoder(4096);
        // The limit is set just below 4,096 so that an update to 4,096 (31 + 97 + 31 * 128)
        // exceeds it.
        decoder.set_max_capacity(4000);
        decode_block(decoder, bytes_of("4003 6b65 7903 7661 6c")); // one entry: key: val
        std::vector<uint8_t> b = bytes_of(c.hex);
        std::string buf(c.room, '\0');
        HeaderField field;
        field.buf = buf.data();
        field.buf_capacity = c.room;
        const uint8_t* p = b.data();
        Status status = decoder.decode(&p, b.data() + b.size(), field);
        EXPECT_EQ(status, c.status) << c.hex << ": " << status_name(status);
        EXPECT_EQ(p, b.data()) << c.hex;
        EXPECT_EQ(table_contents(decoder.table()), (Fields {{"key", "val"}})) << c.hex;
    }
}

// Covers size updates from both sides: how the decoder applies them before a field, and which ones
// the encoder sends.
TEST(Hpack, SizeUpdatesEvictAndLimitReferences)
{
    Decoder decoder;
    decode_block(decoder, bytes_of("4003 6b65 7903 7661 6c")); // key: val
    // An update to 0 before a reference to the entry it evicts: the reference fails, nothing changes.
    std::vector<uint8_t> evict_then_use = bytes_of("20 be");
    std::string buf(64, '\0');
    HeaderField field;
    field.buf = buf.data();
    field.buf_capacity = 64;
    const uint8_t* p = evict_then_use.data();
    EXPECT_EQ(decoder.decode(&p, p + evict_then_use.size(), field), Status::bad_index);
    // The update to 0 was read before the failure, yet the entry is still there. An update takes
    // effect only if the field after it decodes.
    EXPECT_EQ(decoder.table().count(), 1u);
    // 0 then 4096 then a field: the table is emptied, the capacity ends at 4096.
    EXPECT_EQ(decode_block(decoder, bytes_of("20 3fe11f 82")), (Fields {{":method", "GET"}}));
    // Going through 0 matters even though the capacity ends where it began: the entry is lost on
    // the way, and :method: GET from the static table adds none.
    EXPECT_EQ(decoder.table().count(), 0u);
    EXPECT_EQ(decoder.table().capacity(), 4096u);

    // The encoder announces the lowest capacity since the last block, then the final one.
    Encoder encoder;
    encode_block(encoder, {{"key", "val"}});
    encoder.set_max_capacity(0);
    encoder.set_max_capacity(100);
    // Byte 20 is the update to 0, 3f45 is 31 + 69 = 100, and 82 is the field. With 100 alone the
    // peer would keep its 38-byte key entry, which the encoder has already dropped, and dynamic
    // indexes would no longer match.
    EXPECT_EQ(encode_block(encoder, {{":method", "GET"}}), "203f458" "2");
    // The announcement is used up by one block and must not be repeated.
    EXPECT_EQ(encode_block(encoder, {{":method", "GET"}}), "82");
    // Raising the capacity is one update.
    encoder.set_max_capacity(200);
    // 3f a9 01 is 31 + 41 + 128 = 200. Only the first three bytes are compared, leaving the field
    // itself to the checks above.
    EXPECT_EQ(encode_block(encoder, {{":method", "GET"}}).substr(0, 6), "3fa901");
}

// Retries one field with too little room, then with enough. A failed call must neither add the
// field to the table nor use up the pending size update; otherwise the successful call would send
// a reference or a capacity that the peer cannot follow.
TEST(Hpack, EncoderStateIsUnchangedWhenTheDestinationIsTooSmall)
{
    Encoder encoder;
    encoder.set_max_capacity(1000);
    std::string buf = "x-longer-name" "a value that needs some room";
    HeaderField field;
    field.buf = buf.data();
    field.name_len = 13;
    field.value_offset = 13;
    field.value_len = static_cast<uint32_t>(buf.size() - 13);
    uint8_t out[256];
    // Covers room for nothing, for part of the size update, and for the update with part of the
    // field.
    for (size_t room = 0; room < 20; ++room)
        EXPECT_EQ(encoder.encode(out, out + room, field), nullptr);
    EXPECT_EQ(encoder.table().count(), 0u);
    uint8_t* end = encoder.encode(out, out + sizeof out, field);
    ASSERT_NE(end, nullptr);
    // The size update is still first, the field was indexed once.
    EXPECT_EQ(out[0] & 0xe0, 0x20);
    EXPECT_EQ(encoder.table().count(), 1u);
    Decoder decoder;
    // Must match the encoder's capacity, so that the update at the front of the block is within
    // the decoder's limit.
    decoder.set_max_capacity(1000);
    EXPECT_EQ(decode_block(decoder, std::vector<uint8_t>(out, end)),
        (Fields {{"x-longer-name", "a value that needs some room"}}));
}

// Random insertions and capacity changes against a plain model of RFC 7541 section 4.
TEST(Hpack, DynamicTableMatchesAModelThroughWrapAndGrowth)
{
    std::mt19937 random(7);
    DynamicTable table(300);
    std::deque<std::pair<std::string, std::string>> model;
    uint32_t capacity = 300;
    auto model_size = [&] {
        uint32_t size = 0;
        for (auto& [n, v] : model)
            size += static_cast<uint32_t>(n.size() + v.size() + 32);
        return size;
    };
    for (int step = 0; step < 20000; ++step) {
        if (random() % 50 == 0) {
            // Takes values from 0 to 599, so the table is both shrunk and enlarged, and below 32
            // no entry fits at all.
            capacity = random() % 600;
            table.set_capacity(capacity);
            while (model_size() > capacity)
                model.pop_back();
        } else {
            std::string name(random() % 40, static_cast<char>('a' + random() % 26));
            // About one value in ten may be up to 399 bytes long, which makes oversized entries
            // and multiple evictions common. The letter changes with the step, so neighbouring
            // entries can be told apart.
            std::string value(random() % (random() % 10 == 0 ? 400 : 60), static_cast<char>('A' + step % 26));
            // An entry larger than the whole capacity is not an error: it clears the table and is
            // not stored. With capacity 100, a 30-byte name and a 39-byte value need 101 and so
            // empty it.
            if (name.size() + value.size() + 32 > capacity) {
                model.clear();
                EXPECT_EQ(table.insert(name, value, 0, 0, 0), DynamicTable::Insert::emptied);
            } else {
                model.emplace_front(name, value);
                while (model_size() > capacity)
                    model.pop_back();
                ASSERT_EQ(table.insert(name, value, 0, 0, 0), DynamicTable::Insert::added);
            }
        }
        ASSERT_EQ(table.size(), model_size());
        ASSERT_EQ(table_contents(table), Fields(model.begin(), model.end())) << step;
    }
}

// Checks that encoder and decoder stay in step over many blocks, for a table that can hold
// nothing, a few entries or many.
TEST(Hpack, RandomFieldsRoundTripThroughEncoderAndDecoder)
{
    std::mt19937 random(11);
    for (uint32_t capacity : {0u, 64u, 256u, 4096u}) {
        Encoder encoder;
        encoder.set_max_capacity(capacity);
        Decoder decoder;
        decoder.set_max_capacity(capacity);
        // Mixes names with static entries, names without, and an empty name. With so few names,
        // repeated fields and name references turn up often.
        std::vector<std::string> names = {":path", "accept", "x-a", "x-b", "cookie", "", "set-cookie"};
        for (int block = 0; block < 300; ++block) {
            Fields fields;
            // Gives one to eight fields. A block is thus never empty, so the empty string that
            // encode_block returns on failure cannot pass as a match.
            for (int i = random() % 8; i >= 0; --i) {
                std::string value;
                // Mostly a, b and c, with about a quarter random bytes, so values repeat at times
                // but also contain zeros and bytes above 127.
                for (int n = random() % 30; n > 0; --n)
                    value += static_cast<char>(random() % 4 == 0 ? random() % 256 : 'a' + random() % 3);
                fields.emplace_back(names[random() % names.size()], value);
            }
            // Halves the capacity and restores it between two blocks. The encoder has evicted
            // entries by then, so the next block must carry both updates for the decoder to drop
            // the same ones.
            if (block % 40 == 39) {
                uint32_t lowered = capacity / 2;
                encoder.set_max_capacity(lowered);
                encoder.set_max_capacity(capacity);
            }
            ASSERT_EQ(decode_block(decoder, bytes_of(encode_block(encoder, fields))), fields);
            // Equal fields are not enough: a difference in the tables might stay hidden until a
            // later index points to the wrong entry.
            ASSERT_EQ(table_contents(decoder.table()), table_contents(encoder.table()));
        }
    }
}

// Looks for crashes and failed internal checks rather than particular results, since damaged input
// may still decode to something valid.
TEST(Hpack, FuzzEntryTakesRandomAndDamagedBlocks)
{
    std::mt19937 random(3);
    std::vector<uint8_t> data;
    for (int round = 0; round < 3000; ++round) {
        data.resize(random() % 200);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        EXPECT_EQ(fuzz_one_input(data.data(), data.size()), 0);
    }
    // Every prefix of the RFC blocks, and copies with one bit flipped.
    for (const auto* series : {&request_examples, &response_examples}) {
        // The first byte configures the run and the block bytes follow it. The bit flips therefore
        // start at bit 8, which leaves the capacity as it is.
        std::vector<uint8_t> stream = {6}; // capacity 4096
        for (const ExampleBlock& block : *series)
            for (const char* hex : {block.plain, block.huffman})
                for (uint8_t b : bytes_of(hex))
                    stream.push_back(b);
        for (size_t len = 0; len <= stream.size(); ++len)
            fuzz_one_input(stream.data(), len);
        for (size_t bit = 8; bit < stream.size() * 8; ++bit) {
            // A fresh copy for each bit, so damage does not build up from one round to the next.
            std::vector<uint8_t> damaged = stream;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            fuzz_one_input(damaged.data(), damaged.size());
        }
    }
}

// ---- The C-ABI codec ----

int allocations = 0;
// These counters are shared by all tests that create a Codec, so a test that reads them must reset
// them first.
int releases = 0;
void* counting_allocate(size_t size)
{
    ++allocations;
    return std::malloc(size);
}
void counting_release(void* pointer)
{
    ++releases;
    std::free(pointer);
}
void* failing_allocate(size_t) { return nullptr; }

// Owns one C codec for the length of a scope and adapts strings and vectors to its pointer and
// length arguments. Do not copy it, as both copies would destroy the same codec.
struct Codec {
    HpackCodec* codec;
    explicit Codec(uint32_t capacity = 4096)
        : codec(hpack_codec_create(counting_allocate, counting_release, capacity))
    {
    }
    ~Codec() { hpack_codec_destroy(codec); }
    // Returns the number of bytes written from offset on, not the end position, and 0 on failure.
    // The vector is not resized, so its size is the room on offer.
    size_t encode(std::string_view name, std::string_view value, bool never, std::vector<uint8_t>& out,
        size_t offset = 0)
    {
        return hpack_codec_encode(codec, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
            reinterpret_cast<const uint8_t*>(value.data()), value.size(), never, out.data(), out.size(), offset);
    }
    // Returns the number of bytes consumed by one field, or 0 if none could be decoded, so callers
    // add the result to from to reach the next field.
    size_t decode(const std::vector<uint8_t>& in, HpackDecodedField& field, size_t from = 0)
    {
        return hpack_codec_decode(codec, in.data() + from, in.size() - from, &field);
    }
};

// Borrows the bytes that the field points to. An empty name arrives as a null pointer with length
// 0, which a string_view accepts.
std::string_view name_of(const HpackDecodedField& field)
{
    return {reinterpret_cast<const char*>(field.name), field.name_len};
}
std::string_view value_of(const HpackDecodedField& field)
{
    return {reinterpret_cast<const char*>(field.value), field.value_len};
}

TEST(HpackCodec, CreateAndDestroyUseTheGivenFunctions)
{
    // The inner scope makes the destructor run before the counts are read. One allocation and one
    // release mean that creating an idle codec takes a single block of memory.
    allocations = releases = 0;
    {
        Codec codec;
        ASSERT_NE(codec.codec, nullptr);
    }
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(hpack_codec_create(failing_allocate, counting_release, 4096), nullptr);
    hpack_codec_destroy(nullptr);
}

// The limit applies to name and value together: 36 + 65,500 is exactly 65,536 and passes, one byte
// more is refused. The output has 70,000 bytes, so a result of 0 comes from the limit and not from
// lack of room.
TEST(HpackCodec, FieldSizeLimitIsTheScratchBuffer)
{
    Codec codec;
    std::vector<uint8_t> out(70000);
    std::string name(36, 'n');
    // The shortest Huffman code has 5 bits, so 65,536 characters cannot take less than 5/8 of that
    // many bytes. A smaller result would mean that part of the field was lost.
    EXPECT_GT(codec.encode(name, std::string(65536 - 36, 'v'), false, out), 65536u * 5 / 8);
    EXPECT_EQ(codec.encode(name, std::string(65537 - 36, 'v'), false, out), 0u);
    EXPECT_EQ(codec.encode("", std::string(65537, 'v'), false, out), 0u);
    // A field of exactly the buffer size also decodes.
    Codec peer;
    HpackDecodedField field;
    // Encoding the same field again still gives a full literal, because it is far too large for
    // the 4,096-byte table. The new peer can therefore decode it without having seen the first
    // copy.
    size_t written = codec.encode(name, std::string(65536 - 36, 'v'), false, out);
    std::vector<uint8_t> block(out.begin(), out.begin() + written);
    EXPECT_EQ(peer.decode(block, field), written);
    EXPECT_EQ(field.name_len + field.value_len, 65536u);
}

// The second round matters most: had the first one put the field in the table, the encoder could
// now send an index and the secret would have been stored. The flag must also reach the receiver,
// which needs it to forward the field in the same form.
TEST(HpackCodec, NeverIndexedFieldsRoundTrip)
{
    Codec codec;
    Codec peer;
    std::vector<uint8_t> out(256);
    for (int round = 0; round < 2; ++round) {
        size_t written = codec.encode("authorization", "secret", true, out);
        ASSERT_GT(written, 0u);
        EXPECT_EQ(out[0] & 0xf0, 0x10); // literal never indexed, even the second time
        HpackDecodedField field;
        std::vector<uint8_t> block(out.begin(), out.begin() + written);
        EXPECT_EQ(peer.decode(block, field), written);
        EXPECT_TRUE(field.never_index);
        EXPECT_EQ(name_of(field), "authorization");
        EXPECT_EQ(value_of(field), "secret");
        // Static indexes are counted from 0 here, so authorization, entry 23 on the wire, is
        // reported as 22.
        EXPECT_EQ(field.static_index, 22);
    }
}

// The static index follows the name, however it was sent: as an index, as a literal with an
// indexed name, or spelled out. 255 stands for a name that is not in the static table.
TEST(HpackCodec, StaticIndexOfDecodedNames)
{
    struct Case {
        const char* hex;
        const char* name;
        uint8_t static_index;
    };
    for (const Case& c : {Case {"82", ":method", 1}, Case {"83", ":method", 2},
             Case {"4403 2f61 62", ":path", 3},                 // literal with static name 4
             Case {"4007 3a6d 6574 686f 6403 4745 54", ":method", 1}, // literal name found in the table
             Case {"4003 782d 6103 7879 7a", "x-a", 255}, Case {"0000 0161", "", 255}}) {
        Codec codec;
        std::vector<uint8_t> block = bytes_of(c.hex);
        HpackDecodedField field;
        ASSERT_EQ(codec.decode(block, field), block.size()) << c.hex;
        EXPECT_EQ(name_of(field), c.name);
        EXPECT_EQ(field.static_index, c.static_index) << c.hex;
        EXPECT_EQ(field.name == nullptr, field.name_len == 0);
        // The same name taken again from the dynamic table keeps its static index.
        if (block[0] & 0x40) {
            std::vector<uint8_t> again = {0xbe};
            ASSERT_EQ(codec.decode(again, field), 1u);
            EXPECT_EQ(field.static_index, c.static_index) << c.hex;
        }
    }
}

// The first three bytes are complete one-byte fields, and the rest is a single literal. Each cut
// ends inside that literal, or before it when cut is 3, and must give 0 instead of a partial
// field.
TEST(HpackCodec, TruncatedBlocksConsumeNothing)
{
    std::vector<uint8_t> block = bytes_of(request_examples[0].huffman);
    for (size_t cut = 3; cut < block.size(); ++cut) {
        Codec codec;
        HpackDecodedField field;
        std::vector<uint8_t> front(block.begin(), block.begin() + 3);
        size_t at = 0;
        for (int i = 0; i < 3; ++i)
            at += codec.decode(front, field, at);
        std::vector<uint8_t> truncated(block.begin() + 3, block.begin() + cut);
        EXPECT_EQ(codec.decode(truncated, field), 0u) << cut;
    }
    Codec codec;
    HpackDecodedField field;
    // A null pointer is accepted when the length is 0.
    EXPECT_EQ(hpack_codec_decode(codec.codec, nullptr, 0, &field), 0u);
}

// The filler 0xee shows that the byte before the offset is left alone.
TEST(HpackCodec, EncodesAtTheOffsetAndNeedsRoom)
{
    Codec codec;
    std::vector<uint8_t> out(64, 0xee);
    EXPECT_EQ(codec.encode(":method", "GET", false, out, 10), 1u);
    EXPECT_EQ(out[10], 0x82);
    EXPECT_EQ(out[9], 0xee);
    EXPECT_EQ(codec.encode(":method", "GET", false, out, 64), 0u);
    // An offset beyond the end must be caught by itself: subtracting it from the size in unsigned
    // arithmetic would wrap round to a huge amount of room.
    EXPECT_EQ(codec.encode(":method", "GET", false, out, 65), 0u);
    std::vector<uint8_t> tiny(4);
    EXPECT_EQ(codec.encode("x-custom", "value", false, tiny), 0u);
}

// Sends fields from one codec to another while the encoder's capacity falls to 0 and rises again.
// The peer is never told directly; it learns of the change from the updates inside the encoded
// bytes.
TEST(HpackCodec, EncoderCapacityChangeReachesThePeer)
{
    Codec codec(4096);
    Codec peer(4096);
    std::vector<uint8_t> out(256);
    // An ASSERT in here leaves the lambda and not the test, so the later round trips still run
    // after a failure.
    auto round_trip = [&](std::string_view name, std::string_view value) {
        size_t written = codec.encode(name, value, false, out);
        ASSERT_GT(written, 0u);
        std::vector<uint8_t> block(out.begin(), out.begin() + written);
        HpackDecodedField field;
        ASSERT_EQ(peer.decode(block, field), written);
        EXPECT_EQ(name_of(field), name);
        EXPECT_EQ(value_of(field), value);
    };
    round_trip("x-one", "1");
    round_trip("x-one", "1"); // indexed from the dynamic table
    hpack_codec_set_encoder_capacity(codec.codec, 0);
    round_trip("x-two", "2"); // preceded by an update to 0 that empties the peer's table
    // With capacity 0 nothing can be indexed, so this must go out as a literal although the same
    // field was in the table before.
    round_trip("x-one", "1");
    hpack_codec_set_encoder_capacity(codec.codec, 4096);
    // The first call after the capacity is restored announces it and fills the table again; the
    // second can then use the new entry, which works only if the peer has followed both steps.
    round_trip("x-one", "1");
    round_trip("x-one", "1");
}

}
