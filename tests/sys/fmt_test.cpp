/*
 * Pins the exact text of the display records for sizes, durations, numbers, URLs, paths, quoted
 * strings and names. A record holds a value and its options and writes itself into a sink;
 * `to_string` collects those pieces into a string for comparison. Some tests use other sinks, one
 * with a fixed capacity and one that records the size of each write, to see how text is split and
 * what remains after a failed write. The last tests cover the mapping of system errors to codes
 * and ASCII lowercasing.
 */
#include "sys/fmt.h"
#include "sys/string_formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv {
namespace {

TEST(ByteSize, DisplayForms)
{
    // The unit is chosen by powers of 512 but the number is divided by powers of 1000. 511 has
    // floor(log2) 8, and 8/9 gives unit 0; 512 has 9 and gives unit 1, so it reads 512/1000 = 0.51
    // KB. 262144 is 2^18, gives unit 2 and reads 0.26 MB. Zero is a case of its own, shown in KB.
    // One decimal is printed when the fraction is at most 0.1, otherwise two.
    struct Case {
        uint64_t count;
        const char* spaced;
        const char* compact;
    } cases[] = {
        { 0, "0 KB", "0KB" },
        { 1, "1 bytes", "1B" },
        { 12, "12 bytes", "12B" },
        { 511, "511 bytes", "511B" },
        { 512, "0.51 KB", "0.51KB" },
        { 1000, "1.0 KB", "1.0KB" },
        // 1.1 - 1 is just above 0.1 in double arithmetic.
        { 1100, "1.10 KB", "1.10KB" },
        { 1536, "1.54 KB", "1.54KB" },
        { 262143, "262.14 KB", "262.14KB" },
        { 262144, "0.26 MB", "0.26MB" },
        { 1000000, "1.0 MB", "1.0MB" },
        { 3500000000ull, "3.50 GB", "3.50GB" },
        // The magnitude is floor(log2)/9, so the top of the range reads as a fraction of a ZB.
        { 1ull << 63, "0.0 ZB", "0.0ZB" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::byte_size(c.count, true), c.spaced) << c.count;
        EXPECT_EQ(fmt::byte_size(c.count, false), c.compact) << c.count;
    }
}

TEST(QuotedString, JsonEscapes)
{
    // The entry with control bytes gives its length explicitly, since it starts with a NUL. Bytes
    // from 0x7F up pass unchanged, so UTF-8 text stays readable.
    struct Case {
        std::string_view input;
        const char* quoted;
    } cases[] = {
        { "", "\"\"" },
        { "plain text", "\"plain text\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"" },
        { std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"" },
        { "caf\xc3\xa9 \x7f", "\"caf\xc3\xa9 \x7f\"" },
    };
    for (const auto& c : cases) {
        fmt::StringSink sink;
        EXPECT_TRUE(fmt::write_quoted_string(sink, c.input));
        EXPECT_EQ(sink.text, c.quoted);
        // Unescaped output is the input plus two quotes, and each escape makes it longer. So
        // `needs_escape` must be true exactly when the size differs: a"b\c has 5 bytes and gives 9
        // instead of 7.
        EXPECT_EQ(fmt::needs_escape(c.input), sink.text.size() != c.input.size() + 2);
    }
}

TEST(FixedBufferSink, RefusesAWriteThatDoesNotFitAsAWhole)
{
    char buffer[8];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    EXPECT_TRUE(sink.write("12345"));
    // Three bytes are free and four are offered, so nothing is stored, not even the part that
    // would fit.
    EXPECT_FALSE(sink.write("6789"));
    EXPECT_EQ(sink.text(), "12345");
    // Fills the buffer to its last byte; no room is kept for a closing NUL.
    EXPECT_TRUE(sink.write("678"));
    EXPECT_EQ(sink.text(), "12345678");
}

TEST(ByteSize, RecordMatchesTheFunction)
{
    // The second field picks the spaced form, as the function's second argument does.
    EXPECT_EQ(fmt::to_string(fmt::size { 1536, true }), "1.54 KB");
    EXPECT_EQ(fmt::to_string(fmt::size { 262144, false }), "0.26MB");
}

TEST(Duration, DisplayForms)
{
    constexpr uint64_t us = 1000, ms = 1000 * us, s = 1000 * ms, minute = 60 * s, hour = 60 * minute, day = 24 * hour;
    // Units from years down to minutes are whole numbers, and units that are zero are left out:
    // eight days, one hour and 5 ns read 1w1d1h5ns. Below a minute one decimal is kept by cutting,
    // and a zero decimal disappears, so 1050 ms reads 1s. A year is 31,557,600 seconds, which is
    // 365.25 days. The sign is a separate flag, so even zero can be negative.
    struct Case {
        uint64_t ns;
        bool negative;
        const char* text;
    } cases[] = {
        { 0, false, "0ns" },
        { 999, false, "999ns" },
        { 1000, false, "1us" },
        { 1500, false, "1.5us" },
        { 1999, false, "1.9us" }, // cut off, not rounded
        { 12 * ms + 340 * us, false, "12.3ms" },
        { 1250 * ms, false, "1.2s" },
        { 1050 * ms, false, "1s" },
        { 60 * s, false, "1m" },
        { 61250 * ms, false, "1m1.2s" },
        { 90 * s, false, "1m30s" },
        { 2 * s, true, "-2s" },
        { 0, true, "-0ns" },
        { 7 * day, false, "1w" },
        { 8 * day + hour + 5, false, "1w1d1h5ns" },
        { 31557600000000000ull, false, "1y" },
        { UINT64_MAX, true, "-584y28w1d23h34m33.7s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::duration { c.ns, c.negative }), c.text) << c.ns;
}

TEST(TestDuration, PlainAndColouredBySpeed)
{
    // Always in milliseconds with two decimals, here rounded from 1.234567.
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 1234567, false }), "[1.23ms]");
    // Exactly 10 ms is still all dim; one nanosecond more makes the number bold.
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 10000000, true }), "\x1b[2m[10.00ms]\x1b[0m");
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 10000001, true }), "\x1b[2m[\x1b[1m10.00ms\x1b[0m\x1b[2m]\x1b[0m");
    // The style depends on the raw nanoseconds and not on the printed number: this value rounds to
    // 8000.00 but stays bold, and yellow starts at exactly 8 seconds.
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 7999999999ull, true }), "\x1b[2m[\x1b[1m8000.00ms\x1b[0m\x1b[2m]\x1b[0m");
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 8000000000ull, true }),
        "\x1b[2m[\x1b[0m\x1b[33m8000.00ms\x1b[0m\x1b[2m]\x1b[0m");
}

TEST(TimeoutMessage, LeadDurationAndSuffix)
{
    // The number is in milliseconds and printed as a duration. The suffix is appended as it is, so
    // a caller who wants a space before it must include one.
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::idle, 30000, "" }), "Idle timeout reached after 30s");
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::connection, 1500, " (db)" }), "Connection timeout after 1.5s (db)");
    // 4,294,967,295 ms is 4,294,967.295 s: 7 weeks leave 61,367.295 s, 17 hours leave 167.295 s,
    // and that is 2 minutes and 47.2 s after cutting.
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::max_lifetime, UINT32_MAX, "." }),
        "Max lifetime timeout reached after 7w17h2m47.2s.");
}

TEST(HalfFloat, BitsToDouble)
{
    // One sign bit, five exponent bits with a bias of 15, ten fraction bits. 0x3555 has exponent
    // 13 and fraction 341, so it is 2^-2 * (1 + 341/1024) = 0.333251953125. 0x0001 is the smallest
    // subnormal, 2^-24, and 0x8000 keeps the sign of zero. An exponent of all ones with an empty
    // fraction is infinity.
    struct Case {
        uint16_t bits;
        const char* text;
    } cases[] = {
        { 0x3c00, "1" },
        { 0xc000, "-2" },
        { 0x3555, "0.333251953125" },
        { 0x7bff, "65504" },
        { 0x0001, "5.960464477539063e-08" },
        { 0x8000, "-0" },
        { 0x7c00, "inf" },
        { 0xfc00, "-inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::half_float { c.bits }), c.text) << std::hex << c.bits;
    // NaN equals nothing, itself included, so it is tested with isnan; any fraction bit beside a
    // full exponent makes one.
    EXPECT_TRUE(std::isnan(fmt::half_float { 0x7e00 }.to_double()));
    // The second field fixes the number of decimals. The third asks for a plus sign on positive
    // values; a negative one keeps its minus.
    EXPECT_EQ(fmt::to_string(fmt::half_float { 0x3e00, 3, true }), "+1.500");
    EXPECT_EQ(fmt::to_string(fmt::half_float { 0xbe00, 1, true }), "-1.5");
}

TEST(JsNumber, EngineText)
{
    // Follows JavaScript number text: exponent form begins at 1e21, and the special values are
    // spelled out in JavaScript's way.
    EXPECT_EQ(fmt::to_string(fmt::js_number { 0.1 }), "0.1");
    EXPECT_EQ(fmt::to_string(fmt::js_number { 1e21 }), "1e+21");
    EXPECT_EQ(fmt::to_string(fmt::js_number { -INFINITY }), "-Infinity");
    EXPECT_EQ(fmt::to_string(fmt::js_number { NAN }), "NaN");
    EXPECT_EQ(fmt::to_string(fmt::js_number { 123456 }), "123456");
}

TEST(HashText, LowFiveBitsOfEachByte)
{
    EXPECT_EQ(fmt::to_string(fmt::hash_text { 0 }), "00000000");
    // Bytes 0x01, 0x1f, 0x20 (low bits 0), 0xff (31), then zeros.
    EXPECT_EQ(fmt::to_string(fmt::hash_text { 0xff201f01ull }), "1z0z0000");
    // The lowest byte comes first: 0x11 is 17 and gives h, and the top byte 0x0a is 10 and gives
    // a.
    EXPECT_EQ(fmt::to_string(fmt::hash_text { 0x0a0b0c0d0e0f1011ull }), "hgfedcba");
}

TEST(FdDisplay, InvalidMarkerAndSignedValues)
{
    EXPECT_EQ(fmt::to_string(fmt::fd { fd_none }), "[invalid_fd]");
    // Written as a subtraction because 2147483648 does not fit an int and so cannot simply be
    // negated as one.
    EXPECT_EQ(fmt::to_string(fmt::fd { -2147483647 - 1 }), "[invalid_fd]");
    EXPECT_EQ(fmt::to_string(fmt::fd { -2 }), "-2");
    EXPECT_EQ(fmt::to_string(fmt::fd { 0 }), "0");
    EXPECT_EQ(fmt::to_string(fmt::fd { 17 }), "17");
}

TEST(ServerUrl, HostPortAndProtocol)
{
    using P = fmt::ServerProtocol;
    // A port is dropped when it is the default of the given protocol, so 443 disappears for https
    // but stays for http. A missing and an empty host both become localhost. A bare IPv6 address
    // gets brackets and one that has them is left alone; the form with a zone name is printed
    // without. A unix socket shows only its path, while an abstract one keeps even port 80.
    struct Case {
        std::optional<std::string_view> host;
        std::optional<uint16_t> port;
        P protocol;
        const char* text;
    } cases[] = {
        { std::nullopt, 80, P::http, "http://localhost/" },
        { std::nullopt, std::nullopt, P::https, "https://localhost/" },
        { "", 3000, P::http, "http://localhost:3000/" },
        { "::1", 3000, P::https, "https://[::1]:3000/" },
        { "::1", 443, P::https, "https://[::1]/" },
        { "[::1]", 8080, P::http, "http://[::1]:8080/" },
        { "127.0.0.1", 80, P::https, "https://127.0.0.1:80/" },
        { "example.com", 443, P::http, "http://example.com:443/" },
        { "fe80::1%eth0", std::nullopt, P::http, "http://fe80::1%eth0/" },
        { "/tmp/kiv.sock", 80, P::unix_socket, "unix:///tmp/kiv.sock" },
        { "name", 80, P::abstract_socket, "abstract://name:80/" },
        { "name", std::nullopt, P::abstract_socket, "abstract://name/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::server_url { c.host, c.port, c.protocol }), c.text);
    // A host far longer than any address must still be printed whole.
    std::string long_host(600, 'a');
    EXPECT_EQ(fmt::to_string(fmt::server_url { long_host, std::nullopt, P::http }), "http://" + long_host + "/");
    // A NUL inside the host is not cut off by the address parser's copy.
    std::string_view with_nul("::1\0x", 5);
    // Cut at the NUL, the host would read as ::1 and be put in brackets; the expected text has
    // none.
    EXPECT_EQ(fmt::to_string(fmt::server_url { with_nul, std::nullopt, P::http }), "http://" + std::string(with_nul) + "/");
}

TEST(HostHeader, DefaultPortsAndColons)
{
    // The last field says whether the connection is https, which decides if 443 or 80 is the
    // default to leave out.
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 443, true }), "example.com");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 443, false }), "example.com:443");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 80, false }), "example.com");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 8080, true }), "example.com:8080");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", std::nullopt, false }), "example.com");
    // A host that already contains a colon is used as it stands, so the separate port 8080 is
    // ignored.
    EXPECT_EQ(fmt::to_string(fmt::host_header { "[::1]:3000", 8080, false }), "[::1]:3000");
}

TEST(Formatters, StopAtTheFirstFailingPiece)
{
    char buffer[10];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    // The first duration takes six of the ten bytes. The second needs six again, is refused as a
    // whole and leaves no partial text.
    EXPECT_FALSE(fmt::duration { 61250000000ull }.write(sink) && fmt::duration { 61250000000ull }.write(sink));
    EXPECT_EQ(sink.text(), "1m1.2s");
    sink.clear();
    // The scheme has 7 bytes and fits, but the 11-byte host does not. Pieces written before the
    // failure stay in the sink, so a caller that sees false must expect partial text.
    EXPECT_FALSE((fmt::server_url { "example.com", 3000, fmt::ServerProtocol::http }.write(sink)));
    EXPECT_EQ(sink.text(), "http://");
}

// String, path and name formatting

TEST(HostStringDisplay, EachEncodingAsUtf8)
{
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::utf8("caf\xc3\xa9") }), "caf\xc3\xa9");
    // The single Latin-1 byte 0xE9 becomes two UTF-8 bytes. In the UTF-16 case below, the
    // surrogate pair joins into one four-byte sequence.
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::latin1("caf\xe9") }), "caf\xc3\xa9");
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText::utf16(u"caf\u00e9 \U0001F600") }), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(fmt::to_string(fmt::host_string { TaggedText {} }), "");
    // The annotation form converts the encoding as well and also writes the newline as %0A.
    EXPECT_EQ(fmt::to_string(fmt::host_string_annotation { TaggedText::latin1("a\nb\xe9") }), "a%0Ab\xc3\xa9");
}

// Accepts every write and notes its length beside the joined text, so a test can see how the
// output was split.
class PieceRecorder final : public fmt::Sink {
public:
    bool write(std::string_view bytes) override
    {
        pieces.push_back(bytes.size());
        text.append(bytes);
        return true;
    }
    std::vector<size_t> pieces;
    std::string text;
};

TEST(HostStringDisplay, LongLatin1TextArrivesInPiecesOfAtMost32KiB)
{
    // Each 0xE9 doubles in UTF-8, so the converted text is larger than one 32 KiB piece and has to
    // be split.
    std::string latin1(40000, '\xe9');
    latin1.replace(0, 5, "ascii");
    PieceRecorder recorder;
    EXPECT_TRUE((fmt::host_string { TaggedText::latin1(latin1) }.write(recorder)));
    ASSERT_GE(recorder.pieces.size(), 3u);
    EXPECT_EQ(recorder.pieces[0], 5u); // the ASCII front straight from the source
    size_t total = 0;
    for (size_t piece : recorder.pieces) {
        EXPECT_LE(piece, 32768u);
        total += piece;
    }
    // Five ASCII bytes plus twice 39,995 make 79,995, so no byte is lost or repeated where pieces
    // meet.
    EXPECT_EQ(total, 5 + 2 * (40000 - 5));
    EXPECT_EQ(recorder.text.substr(5, 4), "\xc3\xa9\xc3\xa9");
}

TEST(LossyUtf8, ReplacementAndPadding)
{
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ok" }), "ok");
    // The unfinished two-byte start of a sequence gives one replacement and not one per byte. The
    // literal is split because the hex escape would otherwise take in the letter b.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "a\xff" "b\xe2\x82" }), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    // "a?" counts two characters, the replacement one of them.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "a\xff", 5, fmt::Alignment::right, '.' }), "...a\xef\xbf\xbd");
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::left }), "ab   ");
    // Three fill characters are needed; the odd one goes to the right. The fill itself may be more
    // than one byte long.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::center, U'\u00b7' }), "\xc2\xb7" "ab\xc2\xb7\xc2\xb7");
    // The width is a minimum: longer text is not cut.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "abcdef", 3, fmt::Alignment::right }), "abcdef");
    // Without an alignment the width has no effect.
    EXPECT_EQ(fmt::to_string(fmt::lossy_utf8 { "ab", 5, fmt::Alignment::none }), "ab");
}

TEST(PathDisplay, SeparatorAndEscapeModes)
{
    using E = fmt::PathEscape;
    using S = fmt::PathSeparatorMode;
    // Separators are converted first and backslashes doubled afterwards, so a slash turned into a
    // backslash is doubled too. Invalid bytes become the replacement character. The raw mode turns
    // off all of this, including the separator change asked for beside it. `platform` gives the
    // same text as `forward_slash` here.
    struct Case {
        std::string_view path;
        E escape;
        S separators;
        const char* text;
    } cases[] = {
        { "a\\b/c", E::none, S::forward_slash, "a/b/c" },
        { "a\\b/c", E::none, S::platform, "a/b/c" },
        { "a\\b/c", E::double_backslash, S::backslash, "a\\\\b\\\\c" },
        { "a\\b/c", E::none, S::backslash, "a\\b\\c" },
        { "a\\b/c", E::double_backslash, S::keep, "a\\\\b/c" },
        { "a\\b/c", E::none, S::keep, "a\\b/c" },
        { "a\\b/c\xff", E::raw, S::forward_slash, "a\\b/c\xff" },
        { "d\xff/e", E::none, S::keep, "d\xef\xbf\xbd/e" },
        { "d\xff\\e", E::none, S::forward_slash, "d\xef\xbf\xbd/e" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::path { c.path, c.escape, c.separators }), c.text) << c.path;
    // UTF-16 paths follow the same rules and come out as UTF-8.
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"C:\\Users\\\u00e9", E::none, S::forward_slash }), "C:/Users/\xc3\xa9");
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"a\\b", E::double_backslash, S::keep }), "a\\\\b");
    EXPECT_EQ(fmt::to_string(fmt::path_utf16 { u"a\\b", E::raw, S::forward_slash }), "a\\b");
}

TEST(QuotedDisplay, PlainOrJson)
{
    EXPECT_EQ(fmt::to_string(fmt::quoted { "plain" }), "\"plain\"");
    EXPECT_EQ(fmt::to_string(fmt::quoted { "back\\slash" }), "\"back\\slash\"");
    EXPECT_EQ(fmt::to_string(fmt::quoted { "caf\xc3\xa9" }), fmt::to_string(fmt::escaped_string { "caf\xc3\xa9", true }));
    EXPECT_EQ(fmt::to_string(fmt::quoted { "a\"b\n" }), "\"a\\\"b\\n\"");
    EXPECT_EQ(fmt::to_string(fmt::escaped_string { "a\"b\n", false }), "a\\\"b\\n");
    // Only the quote character named in the record is escaped, so the backticks stay as they are.
    EXPECT_EQ(fmt::to_string(fmt::js_string_body { "it's `x`", '\'' }), "it\\'s `x`");
    // Latin-1 input must give the same result as the same text in UTF-8.
    EXPECT_EQ(fmt::to_string(fmt::json_string_latin1 { "caf\xe9" }), fmt::to_string(fmt::quoted { "caf\xc3\xa9" }));
}

TEST(NameEscapes, PowershellRegistryAndAnnotation)
{
    // PowerShell's escape character is the backtick, so a backtick in the text is itself doubled.
    EXPECT_EQ(fmt::to_string(fmt::escape_powershell { "say \"hi\" `now`" }), "say `\"hi`\" ``now``");
    // Only the slash is encoded; the leading @ of a scope stays.
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "@scope/pkg" }), "@scope%2fpkg");
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "scope/pkg" }), "scope%2fpkg");
    EXPECT_EQ(fmt::to_string(fmt::registry_escaped_name { "lodash" }), "lodash");
    // The percent sign is encoded too, otherwise text that already contains something like %2C
    // could not be told from an escape.
    EXPECT_EQ(fmt::to_string(fmt::annotation_property { "a:b,c%" }), "a%3Ab%2Cc%25");
    EXPECT_EQ(fmt::to_string(fmt::annotation_property { "line\r\nnext" }), "line%0D%0Anext");
}

TEST(IdentifierDisplay, UsableNamesForGeneratedCode)
{
    // Characters that cannot be used become underscores, and a run of them becomes a single one:
    // a--b..c gives a_b_c. When the first character cannot start a name, an extra underscore goes
    // in front, so 1abc gives _1abc and -abc gives __abc. Empty text still gives a usable name.
    struct Case {
        std::string_view text;
        const char* identifier;
    } cases[] = {
        { "", "_" },
        { "abc", "abc" },
        { "my-file.js", "my_file_js" },
        { "1abc", "_1abc" },
        { "-abc", "__abc" },
        { "abc-", "abc_" },
        { "caf\xc3\xa9", "caf_" },
        { "\xc3\xa9", "\xc3\xa9" },
        { "$a_b9", "$a_b9" },
        { "a--b..c", "a_b_c" },
        { "a\xff" "b", "a\xff" "b" },   // a single invalid byte continues a name
        { "@scope/pkg", "__scope_pkg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::identifier { c.text }), c.identifier) << c.text;
}

TEST(ErrorCodeDisplay, NamesAndTaggedForm)
{
    EXPECT_EQ(fmt::to_string(fmt::error_name { AnyError::OutOfMemory }), "OutOfMemory");
    EXPECT_EQ(fmt::to_string(fmt::tagged_error_name { AnyError::OutOfMemory }), "error.OutOfMemory");
    // ENOENT is errno 2 and sits one place after the first errno code, so the codes follow the
    // errno numbers from 1 on.
    EXPECT_EQ(fmt::to_string(fmt::error_name { AnyError::first_errno_code + 1 }), "ENOENT");
    // Looking up a new name registers it, and the code can then be turned back into that name.
    AnyErrorCode registered = AnyError::from_name("FmtTestError");
    EXPECT_EQ(fmt::to_string(fmt::tagged_error_name { registered }), "error.FmtTestError");
    EXPECT_EQ(fmt::to_string(fmt::error_name { 60000 }), "Unexpected");
}

TEST(IoErrorCode, ErrnoNameOrUnexpected)
{
    SysError enoent = SysError::from_errno(ENOENT, SyscallTag::TODO);
    enoent.path = "/missing";
    EXPECT_EQ(IoError::to_error_code(std::move(enoent)), AnyError::from_name("ENOENT"));
    // The conversion consumes the error: its path has been taken out, although only the code is
    // returned.
    EXPECT_TRUE(enoent.path.empty());
    // A default-built error names no errno, so the general code is returned.
    EXPECT_EQ(IoError::to_error_code(SysError {}), AnyError::Unexpected);
}

TEST(AsciiLowercaseInto, CopiesAndLowers)
{
    char buffer[32];
    // Only A to Z change. The two bytes of the accented capital pass through untouched, so UTF-8
    // text stays valid.
    EXPECT_EQ(ascii_lowercase_into("Hello World \xc3\x89Z", buffer), "hello world \xc3\x89z");
    EXPECT_EQ(ascii_lowercase_into("already", buffer), "already");
    EXPECT_EQ(ascii_lowercase_into("", buffer), "");
}

}
}
