/*
 * Produces the parts of a crash report: the banner, the link that encodes the crash, and the
 * background request that sends it. crash() calls write_banner(), then write_report_link() into a
 * fixed buffer, and passes the finished link to upload_report(). The link packs version, platform,
 * revision, usage counters, code offsets and reason into short base64 digits. Environment values
 * and the decision to upload are cached after their first use.
 */
#include "startup/crash_report.h"

#include "platform/sysinfo.h"
#include "startup/platform_info.h"
#include "sys/argv.h"
#include "sys/env_switches.h"
#include "sys/fd_sinks.h"
#include "sys/output.h"
#include "sys/usage_counters.h"
#include "sys/which.h"

#include <cstdlib>
#include <cstring>
#include <mimalloc.h>
#include <mutex>
#include <span>
#include <unistd.h>
#include <zlib.h>

extern char** environ;

namespace kiv::crash_handler {

// 2 means undecided, 0 that uploading is allowed and 1 that it is refused. upload_allowed()
// settles it on first need.
std::atomic<uint8_t> telemetry_decision { 2 };

namespace {

// Shared by the VLQ digits and the compressed message.
constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// An environment value read once: -1 not read, -2 unset, otherwise the length. A reader that finds
// it unread reads the environment itself; racing readers store the same value.
class CachedEnvironmentValue {
public:
    explicit constexpr CachedEnvironmentValue(const char* name) : m_name(name) {}
    std::optional<std::string_view> get()
    {
        // Pairs with the release store below: a reader that sees a length also sees the pointer
        // stored before it.
        int64_t length = m_length.load(std::memory_order_acquire);
        if (length == -1) {
            const char* value = std::getenv(m_name);
            m_value.store(value, std::memory_order_relaxed);
            length = value ? int64_t(std::strlen(value)) : -2;
            m_length.store(length, std::memory_order_release);
        }
        if (length == -2)
            return std::nullopt;
        // A variable that is set but empty gives an empty view, not nullopt, and upload_allowed()
        // depends on the difference. The view points into the environment and is not a copy.
        return std::string_view(m_value.load(std::memory_order_relaxed), size_t(length));
    }

private:
    const char* m_name;
    std::atomic<const char*> m_value { nullptr };
    std::atomic<int64_t> m_length { -1 };
};

CachedEnvironmentValue crash_report_url { "KIV_CRASH_REPORT_URL" };
CachedEnvironmentValue path_variable { "PATH" };
CachedEnvironmentValue hyperfine_offset { "HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET" };

// Copies valid UTF-8 unchanged and writes U+FFFD for each invalid sequence.
class Utf8LossySink final : public fmt::Sink {
public:
    explicit Utf8LossySink(fmt::Sink& inner) : m_inner(inner) {}
    // Each write is checked on its own, so a character split over two writes would be replaced in
    // both.
    bool write(std::string_view bytes) override { return write_utf8_lossy(m_inner, bytes); }

private:
    fmt::Sink& m_inner;
};

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when it is invalid.
size_t valid_sequence_length(const unsigned char* bytes, size_t available)
{
    // Reads the first byte unchecked, so `available` must be at least 1.
    unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to
    // 0, below the 0x80 a two-byte sequence must reach.
    uint32_t min;
    uint32_t code;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, min = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, min = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        code = (code << 6) | (bytes[i] & 0x3f);
    }
    // Surrogates and values above 0x10FFFF are not valid characters even when the bytes are well
    // formed.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// The report link's budget: 1,536 bytes of compressed message become at most 2,048 base64 digits.
bool write_compressed_message(fmt::Sink& sink, std::string_view message)
{
    unsigned char compressed[2048];
    uLongf compressed_length = sizeof compressed;
    // A message that cannot be compressed into the buffer is left out, and true is returned so the
    // rest of the link stays usable. The same holds for one over the limit below.
    if (compress2(compressed, &compressed_length, reinterpret_cast<const Bytef*>(message.data()), uLong(message.size()), 9) != Z_OK)
        return true;
    if (compressed_length > 1536)
        return true;
    char encoded[2048];
    size_t out = 0;
    // Three bytes become four digits. Four bytes give six: four for the first three and two for
    // the one left over.
    for (size_t i = 0; i < compressed_length; i += 3) {
        uint32_t chunk = uint32_t(compressed[i]) << 16;
        size_t remaining = compressed_length - i;
        if (remaining > 1)
            chunk |= uint32_t(compressed[i + 1]) << 8;
        if (remaining > 2)
            chunk |= compressed[i + 2];
        encoded[out++] = base64_alphabet[(chunk >> 18) & 63];
        encoded[out++] = base64_alphabet[(chunk >> 12) & 63];
        // The trailing "=" padding is left out.
        if (remaining > 1)
            encoded[out++] = base64_alphabet[(chunk >> 6) & 63];
        if (remaining > 2)
            encoded[out++] = base64_alphabet[chunk & 63];
    }
    return sink.write(std::string_view(encoded, out));
}

bool write_argument(fmt::Sink& sink, std::string_view argument)
{
    if (fmt::needs_escape(argument))
        return fmt::write_quoted_string(sink, argument);
    return sink.write("\"") && sink.write(argument) && sink.write("\"");
}

bool write_arguments(fmt::Sink& sink)
{
    const auto& arguments = argv::init();
    if (arguments.empty())
        return true;
    // Counts argument bytes only, not the quotes, spaces and escapes around them.
    size_t budget = 196;
    std::string_view first = arguments[0];
    if (!write_argument(sink, first.substr(0, budget)))
        return false;
    if (first.size() > 195)
        return sink.write("...");
    // The check above leaves at least 1 here, so the subtraction cannot wrap. After a first
    // argument of 190 bytes, 6 remain, and a second of 8 bytes is cut to 6 and followed by "...".
    budget -= first.size();
    for (size_t i = 1; i < arguments.size(); i++) {
        std::string_view argument = arguments[i];
        if (!sink.write(" ") || !write_argument(sink, argument.substr(0, budget)))
            return false;
        if (argument.size() >= budget)
            return sink.write("...");
        budget -= argument.size();
    }
    return true;
}

}

bool write_utf8_lossy(fmt::Sink& sink, std::string_view bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = valid_sequence_length(data + i, bytes.size() - i);
        // Valid bytes are only counted here. They are written as one run when a broken sequence or
        // the end is reached.
        if (length) {
            i += length;
            continue;
        }
        if (!sink.write(bytes.substr(start, i - start)) || !sink.write("\xef\xbf\xbd"))
            return false;
        // Steps over the bad byte first, so the loop always advances. "a", E2 82, "b" comes out as
        // "a", one U+FFFD and "b".
        i++;
        // Continuation bytes of the broken sequence belong to the same replacement.
        while (i < bytes.size() && (data[i] & 0xc0) == 0x80)
            i++;
        start = i;
    }
    return sink.write(bytes.substr(start));
}

bool write_vlq(fmt::Sink& sink, int32_t value)
{
    // The sign goes into the lowest bit. Widening to 64 bits first lets the smallest int32_t be
    // negated.
    uint64_t n = value < 0 ? (uint64_t(-int64_t(value)) << 1) | 1 : uint64_t(value) << 1;
    // The shifted value has at most 33 bits, which makes seven digits of five bits each.
    char digits[8];
    size_t count = 0;
    do {
        uint64_t group = n & 31;
        n >>= 5;
        // Marks that more digits follow, lowest bits first. 100 becomes 200, which is 8 + 6 * 32,
        // so the digits are 40 and 6, written "oG".
        if (n)
            group |= 32;
        digits[count++] = base64_alphabet[group];
    } while (n);
    return sink.write(std::string_view(digits, count));
}

// Writes the high half, then the low half, each as a signed 32-bit number. 5 comes out as "AK".
bool write_vlq_u64(fmt::Sink& sink, uint64_t value)
{
    return write_vlq(sink, int32_t(uint32_t(value >> 32))) && write_vlq(sink, int32_t(uint32_t(value)));
}

std::optional<uint64_t> resolve_address(uint64_t address)
{
    // A return address points after the call; step back into the call instruction.
    uint64_t inside = address ? address - 1 : 0;
    return plat::main_image_text_offset(inside);
}

// The link adds its own "/" after the base, so trailing separators are removed. One character is
// always kept, so "/" stays as it is.
std::string_view trim_report_base(std::string_view value)
{
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\'))
        value.remove_suffix(1);
    return value;
}

std::string_view report_base_url()
{
    // The first call settles the base for the life of the process.
    static std::once_flag once;
    static std::string_view base;
    std::call_once(once, [] {
        auto value = crash_report_url.get();
        base = value ? trim_report_base(*value) : default_report_endpoint;
    });
    return base;
}

// Returns 0 when everything was written and stops at the first write that fails. crash() aborts on
// any other result.
AnyErrorCode write_banner()
{
    static std::atomic<AnyErrorCode> fmt_error_code { 0 };
    fmt::FdSink sink(2);
    bool colors = Output::stderr_colors;
    auto fail = [&] { return AnyError::set_from_name(fmt_error_code, "FmtError"); };

    if (colors && !sink.write("\x1b[0m\x1b[2m"))
        return fail();
    if (!sink.printf("Kiv %.*s v%.*s (%.9s) %.*s\n", int(release_channel.size()), release_channel.data(),
            int(product_version_full.size()), product_version_full.data(), source_revision.data(),
            int(platform_banner_name.size()), platform_banner_name.data()))
        return fail();
    std::string_view os = platform_info::os_version();
    if (!sink.write(plat::os_name) || !sink.write(" v") || !sink.write(os) || !sink.write("\n"))
        return fail();

    const plat::CpuFeature* features = plat::cpu_features();
    bool any_feature = false;
    for (size_t i = 0; i < plat::cpu_feature_count; i++) {
        if (!features[i].present)
            continue;
        // The label comes with the first feature that is present. With none, the whole line is
        // left out.
        if (!sink.write(any_feature ? " " : "CPU: ") || !sink.write(features[i].name))
            return fail();
        any_feature = true;
    }
    if (any_feature && !sink.write("\n"))
        return fail();

    if (!sink.write("Args: ") || !write_arguments(sink) || !sink.write("\n"))
        return fail();
    if (!usage_counters::write_summary(sink) || !sink.write("\n"))
        return fail();

    size_t elapsed = 0, user = 0, system = 0, rss = 0, peak_rss = 0, commit = 0, peak_commit = 0, faults = 0;
    mi_process_info(&elapsed, &user, &system, &rss, &peak_rss, &commit, &peak_commit, &faults);
    if (!sink.printf("Elapsed: %zums | User: %zums | Sys: %zums\n", elapsed, user, system))
        return fail();
    // mimalloc cannot read the resident size on Linux (it reports the commit there).
    plat::ResidentMemory resident = plat::resident_memory();
    rss = resident.current;
    peak_rss = resident.peak;
    if (!sink.write("RSS: ") || !fmt::byte_size(sink, rss) || !sink.write(" | Peak: ") || !fmt::byte_size(sink, peak_rss)
        || !sink.write(" | Commit: ") || !fmt::byte_size(sink, commit) || !sink.printf(" | Faults: %zu", faults))
        return fail();
    // 0 means the size was not recorded yet, and the field is then left out.
    uint64_t machine = machine_memory_size.load(std::memory_order_relaxed);
    if (machine && (!sink.write(" | Machine: ") || !fmt::byte_size(sink, machine)))
        return fail();
    if (!sink.write("\n"))
        return fail();
    if (colors && !sink.write("\x1b[0m"))
        return fail();
    if (!sink.write("\n"))
        return fail();
    return 0;
}

bool write_report_link(fmt::Sink& raw, const CrashReason& reason, const StackTrace& trace)
{
    // Everything below goes through this sink, so invalid bytes in a base taken from the
    // environment cannot reach the link.
    Utf8LossySink sink(raw);
    if (!sink.write(report_base_url()) || !sink.write("/") || !sink.write(product_version) || !sink.write("/"))
        return false;
    if (!sink.write(platform_letter) || !sink.write("_2") || !sink.write(source_revision.substr(0, 7)))
        return false;
    if (!write_vlq_u64(sink, usage_counters::bitmask()))
        return false;
    for (size_t i = 0; i < trace.count; i++) {
        auto offset = resolve_address(trace.addresses[i]);
        // An address that has no offset in the main image is written as "_", which is not a base64
        // digit here and so cannot be mistaken for one.
        if (offset ? !write_vlq(sink, int32_t(*offset)) : !sink.write("_"))
            return false;
    }
    // Closes the address list. The reason digit follows.
    if (!sink.write("A"))
        return false;
    // Works because the tags run from 0 to 9. A tag of 10 or more would not give a digit.
    char digit = char('0' + unsigned(reason.tag));
    if (!sink.write(std::string_view(&digit, 1)))
        return false;
    switch (reason.tag) {
    case CrashReason::Tag::panic:
        return write_compressed_message(sink, reason.message);
    case CrashReason::Tag::segmentation_fault:
    case CrashReason::Tag::illegal_instruction:
    case CrashReason::Tag::bus_error:
    case CrashReason::Tag::floating_point_error:
        return write_vlq_u64(sink, reason.address);
    case CrashReason::Tag::error_code:
        return sink.write(AnyError::name(reason.error));
    // The remaining tags say everything with their digit and add no data.
    default:
        return true;
    }
}

// The first source that has an answer decides: the suppress flag, the report URL variable, the
// reporting switch, then the telemetry decision.
bool upload_allowed()
{
    if (suppress_report.load(std::memory_order_acquire))
        return false;
    // Once the variable is set it settles the matter alone: a value allows the upload, an empty
    // one refuses it.
    if (auto url = crash_report_url.get())
        return !url->empty();
    if (auto enabled = env_var::KIV_ENABLE_CRASH_REPORTING())
        return *enabled;
    uint8_t decision = telemetry_decision.load(std::memory_order_acquire);
    if (decision == 2) {
        decision = env_var::DO_NOT_TRACK() || hyperfine_offset.get().has_value() ? 1 : 0;
        telemetry_decision.store(decision, std::memory_order_release);
    }
    return decision == 0;
}

// Sending is optional: if a step fails, the function returns without a message and the caller goes
// on to end the process.
void upload_report(std::string_view link)
{
    if (!upload_allowed())
        return;
    auto path = path_variable.get();
    if (!path)
        return;
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return;
    char curl[4096];
    if (!kiv::which(std::span<char>(curl), *path, cwd, "curl"))
        return;
    char url[4096];
    if (link.size() > 4092)
        return;
    std::memcpy(url, link.data(), link.size());
    std::memcpy(url + link.size(), "/ack", 5);
    char fail_flags[] = "-fsSL";
    char* arguments[] = { curl, fail_flags, url, nullptr };
    // The crashed process never waits for the request.
    if (fork() == 0) {
        // The child gives up standard input and output but keeps standard error, where curl
        // reports a failure because of -S.
        close(0);
        close(1);
        execve(curl, arguments, environ);
        // Reached only if execve() failed. The child must end here without running exit handlers
        // or returning into the crash path.
        _exit(0);
    }
}

}
