/*
 * Checks the parts of a crash report against exact text: number encoding, base address, reason
 * wording and repaired UTF-8, then the finished link that joins them. The remaining tests cover
 * what feeds a report: usage counters, the system version and the stack walk. Everything runs in
 * the test process itself, so the usage counters are shared between the tests here.
 */
#include "platform/sysinfo.h"
#include "startup/crash_handler.h"
#include "startup/crash_report.h"
#include "startup/platform_info.h"
#include "sys/stack_trace.h"
#include "sys/usage_counters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kiv::crash_handler {
namespace {

std::string vlq(int32_t value)
{
    fmt::StringSink sink;
    write_vlq(sink, value);
    return sink.text;
}

// The sign goes into the lowest bit and the magnitude above it; five-bit groups follow, lowest
// first, with 32 added while more come, each written as a base64 digit. For 16 the shifted value
// is 32: a low group of 0 plus 32 gives "g", then 1 gives "B". INT32_MIN has magnitude 2^31, which
// shifted needs 33 bits and so seven digits.
TEST(CrashReport, VlqDigits)
{
    struct Case {
        int32_t value;
        const char* digits;
    } cases[] = { { 0, "A" }, { 1, "C" }, { -1, "D" }, { 2, "E" }, { 15, "e" }, { 16, "gB" }, { 255, "+P" },
        { INT32_MAX, "+/////D" }, { INT32_MIN, "hgggggE" } };
    for (const auto& c : cases)
        EXPECT_EQ(vlq(c.value), c.digits) << c.value;
    fmt::StringSink sink;
    // The upper half is 1, giving "C", and the lower half is 16, giving "gB".
    write_vlq_u64(sink, (uint64_t(1) << 32) | 16);
    EXPECT_EQ(sink.text, "CgB");   // upper half first
}

TEST(CrashReport, ReportBaseTrimsTrailingSlashes)
{
    // Trailing backslashes are trimmed like slashes, but the first character stays, so "///"
    // becomes "/" and not an empty text.
    struct Case {
        std::string_view value;
        std::string_view base;
    } cases[] = { { "", "" }, { "/", "/" }, { "a/", "a" }, { "///", "/" }, { "https://x.test//\\/", "https://x.test" }, { "https://x.test", "https://x.test" } };
    for (const auto& c : cases)
        EXPECT_EQ(trim_report_base(c.value), c.base) << c.value;
}

TEST(CrashReport, ReasonTexts)
{
    static std::atomic<AnyErrorCode> cell { 0 };
    struct Case {
        CrashReason reason;
        const char* text;
    } cases[] = {
        { { CrashReason::Tag::segmentation_fault, {}, 0x1f, 0 }, "Segmentation fault at address 0x1F" },
        { { CrashReason::Tag::illegal_instruction, {}, 0xabc, 0 }, "Illegal instruction at address 0xABC" },
        { { CrashReason::Tag::bus_error, {}, 0, 0 }, "Bus error at address 0x0" },
        { { CrashReason::Tag::floating_point_error, {}, 16, 0 }, "Floating point error at address 0x10" },
        { { CrashReason::Tag::unreachable, {}, 0, 0 }, "reached unreachable code" },
        { { CrashReason::Tag::unaligned_memory_access, {}, 0, 0 }, "Unaligned memory access" },
        { { CrashReason::Tag::stack_overflow, {}, 0, 0 }, "Stack overflow" },
        { { CrashReason::Tag::out_of_memory, {}, 0, 0 }, "Kiv ran out of memory" },
        { { CrashReason::Tag::panic, "bad \xff byte", 0, 0 }, "bad \xef\xbf\xbd byte" },
        { { CrashReason::Tag::error_code, {}, 0, AnyError::set_from_name(cell, "SomethingBroke") }, "error.SomethingBroke" },
    };
    for (const auto& c : cases) {
        fmt::StringSink sink;
        c.reason.write_text(sink);
        EXPECT_EQ(sink.text, c.text);
    }
}

TEST(CrashReport, Utf8LossyReplacesEachInvalidSequence)
{
    // One replacement character stands for a whole bad sequence, not for each byte: the three
    // bytes of the surrogate give a single EF BF BD. Valid sequences of two, three and four bytes
    // pass unchanged.
    struct Case {
        std::string_view input;
        std::string_view output;
    } cases[] = {
        { "plain", "plain" },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" },
        { "a\x80z", "a\xef\xbf\xbdz" },
        { "\xe2\x82", "\xef\xbf\xbd" },
        { "\xc0\xaf", "\xef\xbf\xbd" },           // overlong
        { "\xed\xa0\x80", "\xef\xbf\xbd" },       // surrogate
    };
    for (const auto& c : cases) {
        fmt::StringSink sink;
        write_utf8_lossy(sink, c.input);
        EXPECT_EQ(sink.text, c.output);
    }
}

// Kept out of line so that it has an address of its own inside the program's image, which the link
// test can resolve.
__attribute__((noinline)) void some_function_of_the_program() { asm volatile(""); }

TEST(CrashReport, LinkPacksFeaturesTraceAndReason)
{
    plat::snapshot_loaded_images();
    uint64_t inside = reinterpret_cast<uint64_t>(&some_function_of_the_program) + 1;
    auto offset = resolve_address(inside);
    ASSERT_TRUE(offset.has_value());
    // Offsets move in step with addresses, even if 16 bytes further on is already another
    // function.
    EXPECT_EQ(resolve_address(inside + 16), *offset + 16);
    // An address in a shared library does not resolve.
    EXPECT_FALSE(resolve_address(reinterpret_cast<uint64_t>(&::write) + 1).has_value());

    uint64_t addresses[] = { inside, inside + 16, reinterpret_cast<uint64_t>(&::write) + 1 };
    StackTrace trace { addresses, 3, 3 };
    CrashReason reason;
    reason.tag = CrashReason::Tag::out_of_memory;
    char buffer[1024];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    ASSERT_TRUE(write_report_link(sink, reason, trace));
    std::string expected = std::string(report_base_url()) + "/" + std::string(product_version) + "/L_2" + std::string(source_revision.substr(0, 7));
    std::string features;
    {
        // Read from the live counters, because another test in this process increments them; the
        // expected link then holds whatever order the tests run in.
        fmt::StringSink mask;
        write_vlq_u64(mask, usage_counters::bitmask());
        features = mask.text;
    }
    // In "_A9" the underscore stands for the library address, which does not resolve, "A" is the
    // digit for zero, and 9 is the reason digit for running out of memory, which has no payload.
    expected += features + vlq(int32_t(*offset)) + vlq(int32_t(*offset + 16)) + "_A9";
    EXPECT_EQ(sink.text(), expected);

    // A link that does not fit is a failed write.
    char small[16];
    fmt::FixedBufferSink too_small(small, sizeof small);
    EXPECT_FALSE(write_report_link(too_small, reason, trace));
}

TEST(CrashReport, PanicReasonCarriesTheCompressedMessage)
{
    CrashReason reason;
    reason.message = "invoked crashByPanic() handler";
    StackTrace trace;
    char buffer[1024];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    ASSERT_TRUE(write_report_link(sink, reason, trace));
    std::string_view link = sink.text();
    size_t at = link.rfind("A0");
    ASSERT_NE(at, std::string_view::npos);
    // The zlib header bytes 78 DA and a first data byte of CB encode to these four characters. The
    // base64 padding is left off, as the next check shows.
    EXPECT_EQ(link.substr(at + 2, 4), "eNrL");   // zlib level 9 header, base64
    EXPECT_EQ(link.find('='), std::string_view::npos);
}

TEST(UsageCounters, SummaryAndBitmask)
{
    using usage_counters::Feature;
    // The unit-test process uses nothing else.
    for (int i = 0; i < 3; i++)
        usage_counters::increment(Feature::fetch);
    usage_counters::increment(Feature::spawn);
    // Each feature sets one bit however often it is counted: three fetches set bit 12 once. Spawn,
    // at bit 32, reaches into the upper half of the mask.
    EXPECT_EQ(usage_counters::bitmask(), (uint64_t(1) << 12) | (uint64_t(1) << 32));
    usage_counters::record_builtin("node:fs/promises");
    usage_counters::record_builtin("node:fs");
    usage_counters::record_builtin("node:fs");
    usage_counters::record_builtin("kiv:ffi");
    fmt::StringSink sink;
    ASSERT_TRUE(usage_counters::write_summary(sink));
    // A count is shown only above one. Builtins appear once each, and not in the order of
    // recording: "kiv:ffi" came last and is listed first.
    EXPECT_EQ(sink.text, "Features: fetch(3) spawn \nBuiltins: \"kiv:ffi\" \"node:fs\" \"node:fs/promises\" \n");
}

TEST(PlatformInfo, VersionGate)
{
    using platform_info::version_major_at_least;
    EXPECT_FALSE(version_major_at_least("13.6.1", 14));
    EXPECT_TRUE(version_major_at_least("14.0", 14));
    EXPECT_TRUE(version_major_at_least("26.0", 14));
    // Leading spaces, "v" and "=" are skipped before the number. Text without digits fails the
    // gate, while a number too large for 64 bits still passes it.
    EXPECT_TRUE(version_major_at_least(" v=v14.1", 14));
    EXPECT_FALSE(version_major_at_least("", 14));
    EXPECT_FALSE(version_major_at_least("vv", 14));
    EXPECT_TRUE(version_major_at_least("123456789012345678901", 14));
    EXPECT_FALSE(platform_info::os_version().empty());
}

TEST(StackTrace, WalkStopsAtBadFramePointers)
{
    EXPECT_FALSE(StackIterator(0).next());
    // 12 is not a multiple of the pointer size, so it is rejected as misaligned.
    EXPECT_FALSE(StackIterator(12).next());
    EXPECT_FALSE(StackIterator(0x10).next());   // first page
    // A frame whose saved pointer points down, or to itself, ends the walk before following it.
    alignas(16) uintptr_t frames[4] = {};
    // A frame is two words, the caller's saved frame pointer and then the return address. This one
    // points to itself, so not even its 0x1234 is returned.
    frames[0] = reinterpret_cast<uintptr_t>(&frames[0]);
    frames[1] = 0x1234;
    EXPECT_FALSE(StackIterator(reinterpret_cast<uintptr_t>(&frames[0])).next());
    // The outermost frame (saved pointer 0) still gives its return address.
    frames[2] = 0;
    frames[3] = 0x5678;
    StackIterator last(reinterpret_cast<uintptr_t>(&frames[2]));
    EXPECT_EQ(last.next(), 0x5678u);
    EXPECT_FALSE(last.next());
    // An unmapped page ends the walk without a fault.
    long page = sysconf(_SC_PAGESIZE);
    // With 4 KiB pages this is 0x1EEF00000000: aligned and far above the first page, so only the
    // attempt to read it can end the walk.
    EXPECT_FALSE(StackIterator(uintptr_t(page) * 7919 * 1024 * 1024).next());
}

__attribute__((noinline)) size_t capture_here(uint64_t* slots, size_t capacity, std::optional<uintptr_t> first)
{
    size_t n = StackTrace::capture(first, slots, capacity);
    // Work after the call prevents a tail call, which would remove this frame from the chain;
    // level2 and level1 do the same.
    asm volatile("");
    return n;
}

__attribute__((noinline)) size_t level2(uint64_t* slots, std::optional<uintptr_t> first)
{
    size_t n = capture_here(slots, 20, first);
    asm volatile("");
    return n;
}

__attribute__((noinline)) size_t level1(uint64_t* slots, std::optional<uintptr_t> first)
{
    size_t n = level2(slots, first);
    asm volatile("");
    return n;
}

TEST(StackTrace, CaptureKeepsAllWhenTheFirstAddressIsMissing)
{
    uint64_t all[20], from[20], missing[20];
    size_t n = level1(all, std::nullopt);
    // Entry 2 is read below, so at least three must have been captured.
    ASSERT_GE(n, 3u);
    // No return address equals 1, so the search for a starting point fails and nothing is dropped.
    EXPECT_EQ(level1(missing, uintptr_t(1)), n);
    // all[2] is where level2 returns into level1: the same in every call.
    size_t m = level1(from, all[2]);
    // Starting at entry 2 drops the two innermost addresses, the returns into capture_here and
    // level2.
    EXPECT_EQ(m, n - 2);
    EXPECT_EQ(from[0], all[2]);
}

}
}
