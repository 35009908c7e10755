/*
 * Pins down the exact text of the display formatters: byte sizes, quoted strings, durations,
 * timeout messages, half floats, JavaScript numbers, hash text, server URLs and host headers. Most
 * tests build a small record, turn it into a string through to_string and compare it with a table.
 * The same records can write to a sink of fixed size, and the tests on that sink show that a write
 * is taken whole or refused and that a formatter gives up at the first refusal.
 */
#include "base/fmt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv {
namespace {

TEST(ByteSize, DisplayForms)
{
    // The unit changes at powers of two, but the division uses powers of 1000. 512 is 2^9, so 9/9
    // = 1 picks KB and 512/1000 prints as 0.51; 262143 has floor(log2) 17 and stays in KB, while
    // 262144 is 2^18 and moves to MB as 0.26. Whole results keep one decimal (1.0), others get
    // two, and zero is a case of its own.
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
    struct Case {
        // A view, not a C string, because one row holds a NUL byte and needs its length given.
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
        // The quotes add two bytes and an escape makes the text longer still, so a size of input
        // plus 2 means that nothing was escaped: "plain text" goes from 10 to 12.
        EXPECT_EQ(fmt::needs_escape(c.input), sink.text.size() != c.input.size() + 2);
    }
}

TEST(FixedBufferSink, RefusesAWriteThatDoesNotFitAsAWhole)
{
    char buffer[8];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    EXPECT_TRUE(sink.write("12345"));
    // 5 + 4 bytes exceed the 8 available. The refusal leaves the text alone and does not block the
    // sink, so the 3 bytes tried next still fit.
    EXPECT_FALSE(sink.write("6789"));
    EXPECT_EQ(sink.text(), "12345");
    EXPECT_TRUE(sink.write("678"));
    EXPECT_EQ(sink.text(), "12345678");
}

TEST(ByteSize, RecordMatchesTheFunction)
{
    EXPECT_EQ(fmt::to_string(fmt::size { 1536, true }), "1.54 KB");
    EXPECT_EQ(fmt::to_string(fmt::size { 262144, false }), "0.26MB");
}

TEST(Duration, DisplayForms)
{
    // Nanoseconds per unit.
    constexpr uint64_t us = 1000, ms = 1000 * us, s = 1000 * ms, minute = 60 * s, hour = 60 * minute, day = 24 * hour;
    // Units that are zero are skipped, as in 1w1d1h5ns. The last part keeps one decimal, cut off,
    // and a decimal of 0 is dropped: 1050 ms is 1.05 s and prints as 1s. A year counts as 365.25
    // days, which is 31557600 s. The sign comes from its own flag, so even zero can print as -0ns.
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
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 1234567, false }), "[1.23ms]");
    // Exactly 10 ms is still dim; one nanosecond more turns the number bold, and from 8 s on it is
    // yellow.
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 10000000, true }), "\x1b[2m[10.00ms]\x1b[0m");
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 10000001, true }), "\x1b[2m[\x1b[1m10.00ms\x1b[0m\x1b[2m]\x1b[0m");
    // The colour is chosen from the nanoseconds and not from the rounded text: this value also
    // prints as 8000.00ms but stays bold.
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 7999999999ull, true }), "\x1b[2m[\x1b[1m8000.00ms\x1b[0m\x1b[2m]\x1b[0m");
    EXPECT_EQ(fmt::to_string(fmt::test_duration { 8000000000ull, true }),
        "\x1b[2m[\x1b[0m\x1b[33m8000.00ms\x1b[0m\x1b[2m]\x1b[0m");
}

TEST(TimeoutMessage, LeadDurationAndSuffix)
{
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::idle, 30000, "" }), "Idle timeout reached after 30s");
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::connection, 1500, " (db)" }), "Connection timeout after 1.5s (db)");
    // The field is in milliseconds. Its largest value, 4294967.295 s, must survive the conversion
    // to nanoseconds, which needs 64 bits.
    EXPECT_EQ(fmt::to_string(fmt::timeout_message { fmt::TimeoutKind::max_lifetime, UINT32_MAX, "." }),
        "Max lifetime timeout reached after 7w17h2m47.2s.");
}

TEST(HalfFloat, BitsToDouble)
{
    // The bits are one sign, five exponent and ten fraction bits. 0x3555 has exponent 13 - 15 = -2
    // and fraction 341, so it is (1 + 341/1024) / 4 = 0.333251953125. 0x0001 is the smallest
    // subnormal, 2^-24, and 0x7bff the largest finite value.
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
    // NaN compares unequal to itself, so it is tested as a number and kept out of the table.
    EXPECT_TRUE(std::isnan(fmt::half_float { 0x7e00 }.to_double()));
    // The second field fixes the number of decimals and the third asks for a plus sign on positive
    // values.
    EXPECT_EQ(fmt::to_string(fmt::half_float { 0x3e00, 3, true }), "+1.500");
    EXPECT_EQ(fmt::to_string(fmt::half_float { 0xbe00, 1, true }), "-1.5");
}

TEST(JsNumber, EngineText)
{
    EXPECT_EQ(fmt::to_string(fmt::js_number { 0.1 }), "0.1");
    // JavaScript switches to exponent form at 1e21.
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
    // The lowest byte is written first: 0x11 is 17 and gives h, and the top byte 0x0a is 10 and
    // gives a.
    EXPECT_EQ(fmt::to_string(fmt::hash_text { 0x0a0b0c0d0e0f1011ull }), "hgfedcba");
}

TEST(ServerUrl, HostPortAndProtocol)
{
    using P = fmt::ServerProtocol;
    // A missing or empty host reads as localhost. The port is left out when it is the default of
    // the protocol, so 80 disappears for http but stays for https. A bare IPv6 address gets
    // brackets, one that has them is not wrapped again, and one with a zone such as %eth0 is left
    // bare. A Unix socket prints its path without port or final slash; an abstract socket prints
    // even port 80.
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
    // A host far longer than an IP address must still come out whole.
    std::string long_host(600, 'a');
    EXPECT_EQ(fmt::to_string(fmt::server_url { long_host, std::nullopt, P::http }), "http://" + long_host + "/");
    // A NUL inside the host is not cut off by the address parser's copy.
    std::string_view with_nul("::1\0x", 5);
    // Cut at the NUL this would be the address ::1 and would get brackets; their absence shows
    // that all five bytes were looked at.
    EXPECT_EQ(fmt::to_string(fmt::server_url { with_nul, std::nullopt, P::http }), "http://" + std::string(with_nul) + "/");
}

TEST(HostHeader, DefaultPortsAndColons)
{
    // The last field says whether the connection is https, which decides whether 443 or 80 is the
    // port to leave out.
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 443, true }), "example.com");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 443, false }), "example.com:443");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 80, false }), "example.com");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", 8080, true }), "example.com:8080");
    EXPECT_EQ(fmt::to_string(fmt::host_header { "example.com", std::nullopt, false }), "example.com");
    // A host that already carries a port keeps it, and the port field is not added.
    EXPECT_EQ(fmt::to_string(fmt::host_header { "[::1]:3000", 8080, false }), "[::1]:3000");
}

TEST(Formatters, StopAtTheFirstFailingPiece)
{
    char buffer[10];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    // The first "1m1.2s" takes 6 of the 10 bytes. The second finds 4 left and is refused as a
    // whole, so not even its "1m" appears.
    EXPECT_FALSE(fmt::duration { 61250000000ull }.write(sink) && fmt::duration { 61250000000ull }.write(sink));
    EXPECT_EQ(sink.text(), "1m1.2s");
    sink.clear();
    EXPECT_FALSE((fmt::server_url { "example.com", 3000, fmt::ServerProtocol::http }.write(sink)));
    EXPECT_EQ(sink.text(), "http://");
}

}
}
