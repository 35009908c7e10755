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

#include "sys/sys_error.h"

namespace kiv::logger {

struct Range {
    int32_t start = -1;
    int32_t length = 0;

    bool operator==(const Range&) const = default;
    int32_t end() const { return start + length; }
};

// A file as every reader of script and data sources sees it: its path with a namespace and its bytes.
// The texts are borrowed; whoever made the source keeps them alive while messages refer to them.
struct Source {
    std::string_view path_text;          // the path as used for identity; becomes a location's file
    std::string_view namespace_name = "file";
    std::string_view contents;           // UTF-8
    std::string_view identifier_name;    // empty unless a caller sets it
    std::string_view path_pretty;        // the path as shown to users (the path text when empty)
    uint32_t index = 0;                  // source index, 0 until a bundle graph assigns one

    // The bytes and path of a source read from disk; the views above point into it.
    struct Storage {
        std::string contents;
        std::string path;
    };
    std::shared_ptr<const Storage> storage;

    Source() = default;
    Source(std::string_view path_text, std::string_view namespace_name, std::string_view contents)
        : path_text(path_text), namespace_name(namespace_name), contents(contents)
    {
    }

    // The bytes from max(start, 0) to max(start + length, 0); a range outside the contents stops.
    std::string_view slice_clamped(int32_t start, int32_t length) const;
    // The range of the quoted string literal that starts at `offset` (length 0 when there is none).
    Range line_range_at(int32_t offset) const;
    // The range of the identifier (or #private name) that starts at `offset` in `contents`.
    static Range identifier_range_at(std::string_view contents, int32_t offset);

    struct LineColumnOffset {
        bool found = false;
        size_t offset = 0;   // the text length when not found
    };
    // Walks `text`, whose first byte is at (`line`, `column`), to (`target_line`, `target_column`).
    static LineColumnOffset offset_of_line_column(std::string_view text, int32_t line, int32_t column,
                                                  int32_t target_line, int32_t target_column);
};

struct PositionCache;

struct Location {
    std::string_view file;           // the source's path text, or `owned_file`'s text after `clone`
    std::string_view namespace_name;
    int32_t line = -1;               // 1-based
    int32_t column = -1;             // in code points, 1-based after a line feed
    int32_t length = 0;
    int32_t offset = 0;
    std::optional<std::string> line_text;
    // Keeps `file` alive once the location no longer refers to its source (shared between copies,
    // so copying a location never invalidates `file`).
    std::shared_ptr<const std::string> owned_file;

    // The location of `range` in `source`; `cache` (optional) remembers scan positions between
    // calls. A start of -1 with length 0 is the empty range: line and column -1, empty line text.
    static Location from_source_offset(const Source& source, Range range, PositionCache* cache);

    // A copy that owns its file text (an empty one allocates nothing) and its line text (an absent
    // one stays absent); the namespace text is shared.
    Location clone() const;
};

// Whole files as sources.
struct File {
    // Reads the file at `path` (relative to the current directory). With `strip_byte_order_mark`, a
    // UTF-8 mark is dropped and a UTF-16LE mark makes the rest be converted to UTF-8.
    static Maybe<Source> read_all_from_path(std::string_view path, bool strip_byte_order_mark);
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
    std::optional<Location>& location() { return location_; }

    // A message text with no location, owned or borrowed.
    static Data owned(std::string text, std::optional<Location> location = std::nullopt);
    static Data borrowed(std::string_view text, std::optional<Location> location = std::nullopt);

    // A deep copy: the text becomes owned, the location owns its file and line text.
    Data clone() const;
    // The same data, with its location's file and line text owned when `clone_line_text` is set.
    Data clone_line_text(bool clone_line_text) &&;

private:
    std::string owned_;
    std::string_view borrowed_;
    bool is_borrowed_ = false;
    std::optional<Location> location_;
};

} // namespace kiv::logger
