#pragma once
// The data part of a diagnostics-log message: its text and, when it points into a source file, the
// location (file, line text, line and column) of a byte range, computed through a small cache of
// line look-ups that the log owns and creates on its first located message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::logger {

// What a location needs of a source file.
struct Source {
    std::string_view path_text;          // the file as messages name it
    std::string_view namespace_name = "file";
    std::string_view contents;
};

struct Range {
    int32_t start = -1;
    int32_t length = 0;
};

struct PositionCache;

struct Location {
    std::string_view file;           // the source's path text (the source outlives its messages)
    std::string_view namespace_name;
    int32_t line = -1;               // 1-based
    int32_t column = -1;             // in code points, 1-based after a line feed
    int32_t length = 0;
    int32_t offset = 0;
    std::optional<std::string> line_text;

    // The location of `range` in `source`; `cache` (optional) remembers scan positions between
    // calls. A start of -1 with length 0 is the empty range: line and column -1, empty line text.
    static Location from_source_offset(const Source& source, Range range, PositionCache* cache);
};

// One forward-moving scan position: where it scanned to and the line state there.
struct PositionCheckpoint {
    int32_t scanned = 0;
    int32_t line_start = 0;
    int32_t line_count = 1;
    int32_t column = 1;
    uint32_t previous_code_point = 0;
    std::optional<int32_t> line_end;
};

// Four independent checkpoints, so callers that report in increasing order (or interleave a few
// increasing sequences) scan each byte about once; reset when asked about another source.
struct PositionCache {
    std::array<PositionCheckpoint, 4> checkpoints{};
    const char* contents_address = nullptr;
    size_t contents_length = 0;
    const char* path_address = nullptr;
    size_t path_length = 0;
};

// The part of a diagnostics log that located messages use: the position cache, created on the
// log's first located message and freed with the log.
struct LogPositionCache {
    std::unique_ptr<PositionCache> cache;

    PositionCache& ensure();
};

// A message's text (owned or borrowed) and its optional location.
class Data {
public:
    // Takes the text over; without a source there is no location and the log's cache is not created.
    static Data with_location(LogPositionCache& log, const Source* source, Range range, std::string text);
    // Refers to the caller's text, which must outlive the message.
    static Data with_location_borrowed(LogPositionCache& log, const Source* source, Range range,
                                       std::string_view text);

    std::string_view text() const { return is_borrowed_ ? borrowed_ : std::string_view(owned_); }
    bool is_borrowed() const { return is_borrowed_; }
    const std::optional<Location>& location() const { return location_; }

private:
    std::string owned_;
    std::string_view borrowed_;
    bool is_borrowed_ = false;
    std::optional<Location> location_;
};

} // namespace kiv::logger
