#pragma once
// The diagnostics log: parsers, the resolver, the bundler and the tools never throw; a problem becomes
// a message appended to the log the caller passed in. Callers decide failure by the error counter;
// printers and converters read the messages afterwards.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fmt.h"
#include "sys/any_error.h"
#include "sys/log_message.h"
#include "sys/sys_error.h"

namespace kiv {

// The kind of one import, stored in messages and import records.
enum class ImportKind : uint8_t {
    entry_point_run = 0,
    entry_point_build = 1,
    import_statement = 2,
    require_call = 3,
    dynamic_import = 4,
    require_resolve = 5,
    import_rule = 6,
    import_rule_conditional = 7,
    url_token = 8,
    composes = 9,
    html_manifest = 10,
    internal = 11,
};

// The texts shown to scripts and in reports; the second style-sheet kind has an empty label.
std::string_view import_kind_label(ImportKind kind);
inline bool import_kind_is_style(ImportKind kind) { return uint8_t(kind) >= 6 && uint8_t(kind) <= 9; }
inline bool import_kind_is_entry_point(ImportKind kind) { return uint8_t(kind) <= 1; }

// One import of a parsed file; the parsers and the bundler add their own fields later.
struct ImportRecord {
    static constexpr uint32_t no_source = 0xffffffffu;
    std::string_view path;
    std::string_view path_namespace = "file";
    ImportKind kind = ImportKind::import_statement;
    uint32_t source_index = no_source;
};

namespace logger {

enum class Kind : uint8_t { error = 0, warn = 1, note = 2, debug = 3, verbose = 4 };
enum class Level : uint8_t { verbose = 0, debug = 1, info = 2, warn = 3, error = 4 };

std::string_view kind_label(Kind kind);
// Whether messages of `kind` are added and printed at `level`.
bool kind_shown_at(Kind kind, Level level);

// Resolve data packed in a message's eight metadata bytes; import kind 255 means "none".
struct ResolveData {
    uint16_t specifier_offset = 0;
    uint16_t specifier_length = 0;
    AnyErrorCode error_code = 0;
    uint8_t import_kind = 255;
};
struct Metadata {
    ResolveData resolve;
    bool has_resolve() const { return resolve.import_kind != 255; }
};
static_assert(sizeof(ResolveData) <= 8);

struct Msg {
    Data data;
    Metadata metadata;
    std::vector<Data> notes;
    bool redact = false;
    Kind kind = Kind::error;

    Msg clone() const;
};

// The export form handed to consumers outside the log (the script-visible message objects).
enum class ExportLevel : uint8_t { error = 1, warn = 2, note = 3, debug = 5 };
struct ExportLocation {
    std::string file;
    std::string namespace_name;
    std::string line_text;
    int32_t line = -1;
    int32_t column = -1;
    uint64_t offset = 0;
};
struct ExportData {
    std::string text;
    std::optional<ExportLocation> location;
};
struct ExportMessage {
    std::string text;
    std::optional<ExportLocation> location;
    std::string resolve_specifier;
    bool is_build = true;
    std::vector<ExportData> notes;
    ExportLevel level = ExportLevel::error;
};

// A printf-style text in an owned string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* format, va_list args);

// Where a located error points: the source, the range and whether the line must be redacted.
struct ErrorSite {
    const Source* source = nullptr;
    Range range;
    bool redact = false;
};

class Log {
public:
    Log() = default;
    explicit Log(Level level) : level(level) {}
    Log(Log&&) = default;
    Log& operator=(Log&&) = default;

    std::vector<Msg> messages;
    // Buffers kept alive for the messages' borrowed texts; they travel with merged messages.
    std::vector<std::unique_ptr<std::string>> owned_buffers;
    LogPositionCache position_cache;
    uint32_t warnings = 0;
    uint32_t errors = 0;
    bool clone_line_text = false;
    Level level = Level::info;

    bool has_errors() const { return errors != 0; }
    bool has_any() const { return !messages.empty(); }

    // Keeps `text` alive for the log's lifetime and returns a view of it.
    std::string_view keep(std::string text);

    // The general add: counts errors and warnings, honours the clone-line-text request.
    void add_message(Kind kind, const Source* source, Range range, std::string text,
                     std::vector<Data> notes = {}, bool copy_line_text = false, bool redact = false);
    void add_error(const Source* source, Range range, std::string_view literal);
    void add_error_at(std::string_view literal, const ErrorSite& site);
    // An error of length 0 at one offset (the parsers' form).
    void add_error_at(const Source* source, int32_t offset, std::string_view literal);
    void add_error_fmt(const Source* source, Range range, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void add_warning(const Source* source, int32_t start, std::string_view literal);
    void add_range_warning(const Source* source, Range range, std::string_view literal);
    void add_warning_fmt(const Source* source, Range range, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void add_debug(const Source* source, Range range, std::string_view literal);
    // One note in the same source at `note_range`.
    void add_warning_with_note(const Source* source, Range range, std::string text, Range note_range,
                               std::string note_text);
    void add_error_with_note(const Source* source, Range range, std::string text, Range note_range,
                             std::string note_text);
    // The message has no location; its one note carries the text at (start, length 0).
    void add_warning_with_located_note(const Source* source, int32_t start, std::string_view literal,
                                       std::string note_text);
    // The text is the code's name; one note without location carries `note_text`.
    void add_error_code_with_note(AnyErrorCode code, std::string note_text);
    // "{description}: {text}" for named error numbers, else the text alone; no location.
    void add_system_error(const SysError& error, std::string text);
    // A location built from a file, line and column (no line text); dropped with its notes at level error.
    void add_warning_with_notes(std::string_view file, int64_t line, int64_t column, std::string text,
                                std::vector<Data> notes);
    // A resolve error: `text` must contain `specifier`, whose first occurrence is recorded.
    void add_located_message(const Source* source, Range range, std::string text, std::string_view specifier,
                             ImportKind import_kind, AnyErrorCode error_code);
    void add_module_not_found(const Source* source, Range range, std::string text, std::string_view specifier,
                              ImportKind import_kind);
    // The parsers' reporters: a static text at one point; the CommonJS conflict over a range with the
    // given notes; and the data part of a located message with a borrowed text.
    void add_error_text(const Source* source, int32_t offset, std::string_view literal);
    void add_commonjs_conflict_error(const Source* source, int32_t offset, int32_t length, std::vector<Data> notes);
    Data range_data(const Source* source, Range range, std::string_view literal);
    // "\"{name}\" has already been declared" with the note at the first declaration.
    void add_redeclaration(const Source& source, std::string_view name, int32_t new_offset, int32_t first_offset);

    // Deep copies of this log's messages go to `target`, which also takes the counts.
    void append_to(Log& target, bool recycled = false) const;
    // As append_to, then this log gives up its messages, buffers and cache (its counts stay).
    void append_to_and_clear(Log& target, bool recycled = false);
    void reset();

    static std::vector<ExportMessage> to_export_messages(const std::vector<Msg>& messages);

    // Prints every message shown at the log's level; 0, or 1 when the sink failed. `print` takes the
    // form from the diagnostics colour flag (standard error's).
    int print(fmt::Sink& sink) const;
    int print_with_colors(fmt::Sink& sink, bool colors) const;
    // The same layout appended to a byte buffer (the parser's internal-error report).
    int print_messages(std::string& out) const;

private:
    Data make_data(const Source* source, Range range, std::string text);
    Data make_literal(const Source* source, Range range, std::string_view literal);
    void append(Msg msg);
};

// One message or note in the plain and the coloured layout; 0, or 1 when the sink failed.
int print_plain(const Data& data, fmt::Sink& sink, Kind kind, bool redact);
int print_colored(const Data& data, fmt::Sink& sink, Kind kind, bool redact);

} // namespace logger
} // namespace kiv
