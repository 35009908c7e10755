#pragma once
// The formats of the crash report: the banner (build, machine, run), the report link that packs the
// build, the used features, the trace and the reason into one short URL, and its upload.

#include "base/fmt.h"
#include "startup/crash_handler.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sys/build_facts.h"

namespace kiv::crash_handler {

// Build constants.
inline constexpr std::string_view product_version = build_facts::version;
inline constexpr std::string_view product_version_full = build_facts::version_full;
inline constexpr std::string_view source_revision = build_facts::revision;
inline constexpr std::string_view release_channel = "canary";
// The link's platform letter; "L" for Linux x86_64 ("M" is macOS).
inline constexpr std::string_view platform_letter = "L";
inline constexpr std::string_view platform_banner_name = "Linux x64";
// The crash-report service. Nothing answers at this address yet: the service is not set up, so the
// default never reaches anyone; KIV_CRASH_REPORT_URL points the link and the upload elsewhere.
inline constexpr std::string_view default_report_endpoint = "https://crash-report.kiv.invalid";
inline constexpr std::string_view libuv_support_issue_url = "https://crash-report.kiv.invalid/issues/libuv-support";

// The telemetry decision: 0 report allowed, 1 denied, 2 not decided (kivfig.toml sets it).
extern std::atomic<uint8_t> telemetry_decision;

// Writes the banner to descriptor 2; 0 or the AnyError code of a failed format.
AnyErrorCode write_banner();
// Appends the link; false when a write failed (the buffer was too small).
bool write_report_link(fmt::Sink& sink, const CrashReason& reason, const StackTrace& trace);
std::string_view report_base_url();
// Decides whether to upload and, if so, starts curl without waiting for it.
void upload_report(std::string_view link);
// Whether `upload_report` would start an upload now (fixes an undecided telemetry decision).
bool upload_allowed();

// A return address's offset in the program's own text, or none.
std::optional<uint64_t> resolve_address(uint64_t address);

bool write_vlq(fmt::Sink& sink, int32_t value);
bool write_vlq_u64(fmt::Sink& sink, uint64_t value);

// Valid UTF-8 unchanged, each invalid sequence as U+FFFD.
bool write_utf8_lossy(fmt::Sink& sink, std::string_view bytes);

// The report base made from a KIV_CRASH_REPORT_URL value: trailing "/" and "\\" removed, but never
// shorter than one character.
std::string_view trim_report_base(std::string_view value);

}
