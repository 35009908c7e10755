/*
 * Builds diagnostic messages, collects them in a log and converts them for export. Adders shape a
 * message from text, place and notes, then hand it to append, which counts errors and warnings.
 * The dedicated warning and debug adders check the log's level first, while errors are stored at
 * every level. Texts are owned or borrowed, and borrowed ones must outlive the message, if need be
 * through the log's own buffers. Merging copies messages into another log and moves those buffers
 * along.
 */
#include "toolchain/logger.h"

#include <atomic>
#include <cstdio>
#include <limits>

#include "base/panic.h"

namespace kiv {

std::string_view import_kind_label(ImportKind kind)
{
    // Indexed by the ImportKind value, so the order must match the enum. The empty entry at 7
    // holds the place of the conditional import rule; without it url_token, value 8, would get the
    // label of composes.
    static constexpr std::string_view labels[] = {
        "entry-point-run", "entry-point-build", "import-statement", "require-call", "dynamic-import",
        "require-resolve", "import-rule", "", "url-token", "composes", "html_manifest", "internal",
    };
    auto index = static_cast<size_t>(kind);
    return index < std::size(labels) ? labels[index] : std::string_view();
}

namespace logger {

std::string_view kind_label(Kind kind)
{
    switch (kind) {
    case Kind::error: return "error";
    case Kind::warn: return "warn";
    case Kind::note: return "note";
    case Kind::debug: return "debug";
    case Kind::verbose: return "verbose";
    }
    return "error";
}

// Not a plain numeric comparison: debug and info filter alike and drop only verbose, and level
// error still lets notes through while it drops warnings.
bool kind_shown_at(Kind kind, Level level)
{
    switch (level) {
    case Level::verbose: return true;
    case Level::debug:
    case Level::info: return kind != Kind::verbose;
    case Level::warn: return kind == Kind::error || kind == Kind::warn || kind == Kind::note;
    case Level::error: return kind == Kind::error || kind == Kind::note;
    }
    return true;
}

// Formats in up to two passes: the first writes to a stack buffer and learns the full length, and
// the second runs only when the text did not fit.
std::string vformat(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes the list it is given, so the first pass works on a copy and args stays
    // usable for the second.
    va_copy(copy, args);
    char stack[256];
    int needed = std::vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    // The terminator needs a byte too: 255 characters fit the 256-byte buffer, 256 do not and take
    // the heap path.
    if (static_cast<size_t>(needed) < sizeof stack)
        return std::string(stack, static_cast<size_t>(needed));
    std::string out(static_cast<size_t>(needed), '\0');
    // The size counts the terminator, which lands on the string's own null past its last
    // character; passing out.size() alone would cut the final character.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = vformat(format, args);
    va_end(args);
    return out;
}

// append_to relies on this copy, so a field added to Msg must be copied here too or merged
// messages lose it.
Msg Msg::clone() const
{
    Msg copy;
    copy.data = data.clone();
    copy.metadata = metadata;
    copy.redact = redact;
    copy.kind = kind;
    copy.notes.reserve(notes.size());
    for (const Data& note : notes)
        copy.notes.push_back(note.clone());
    return copy;
}

std::string_view Log::keep(std::string text)
{
    // Each string gets its own heap allocation because short texts may be stored inside the string
    // object; growing a vector of plain strings would move them and leave earlier views dangling.
    owned_buffers.push_back(std::make_unique<std::string>(std::move(text)));
    return *owned_buffers.back();
}

Data Log::make_data(const Source* source, Range range, std::string text)
{
    return Data::with_location(position_cache, source, range, std::move(text));
}

Data Log::make_literal(const Source* source, Range range, std::string_view literal)
{
    return Data::with_location_borrowed(position_cache, source, range, literal);
}

// The adders end here so that the counters match the stored messages. Notes attached to a message
// are not counted, and a message of kind note or debug is stored without touching either counter.
void Log::append(Msg msg)
{
    if (msg.kind == Kind::error)
        errors += 1;
    else if (msg.kind == Kind::warn)
        warnings += 1;
    messages.push_back(std::move(msg));
}

// There is no level check here, so a caller that wants filtering does it beforehand, as
// add_warning_fmt does.
void Log::add_message(Kind kind, const Source* source, Range range, std::string text, std::vector<Data> notes,
                      bool copy_line_text, bool redact)
{
    Msg msg;
    msg.kind = kind;
    msg.redact = redact;
    msg.data = make_data(source, range, std::move(text));
    // The argument only requests the step; the log's own clone_line_text flag is what gets passed
    // on as the decision.
    if (copy_line_text)
        msg.data = std::move(msg.data).clone_line_text(clone_line_text);
    msg.notes = std::move(notes);
    append(std::move(msg));
}

void Log::add_error(const Source* source, Range range, std::string_view literal)
{
    Msg msg;
    msg.kind = Kind::error;
    msg.data = make_literal(source, range, literal);
    append(std::move(msg));
}

void Log::add_error_at(std::string_view literal, const ErrorSite& site)
{
    Msg msg;
    msg.kind = Kind::error;
    msg.redact = site.redact;
    msg.data = make_literal(site.source, site.range, literal);
    append(std::move(msg));
}

void Log::add_error_at(const Source* source, int32_t offset, std::string_view literal)
{
    add_error(source, Range{offset, 0}, literal);
}

void Log::add_error_fmt(const Source* source, Range range, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    add_message(Kind::error, source, range, std::move(text));
}

void Log::add_warning(const Source* source, int32_t start, std::string_view literal)
{
    // Checked before any data is built, so a hidden warning costs no work and leaves the warning
    // count alone.
    if (!kind_shown_at(Kind::warn, level))
        return;
    Msg msg;
    msg.kind = Kind::warn;
    msg.data = make_literal(source, Range{start, 0}, literal);
    append(std::move(msg));
}

void Log::add_range_warning(const Source* source, Range range, std::string_view literal)
{
    if (!kind_shown_at(Kind::warn, level))
        return;
    Msg msg;
    msg.kind = Kind::warn;
    msg.data = make_literal(source, range, literal).clone_line_text(clone_line_text);
    append(std::move(msg));
}

void Log::add_warning_fmt(const Source* source, Range range, const char* format, ...)
{
    if (!kind_shown_at(Kind::warn, level))
        return;
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    add_message(Kind::warn, source, range, std::move(text));
}

void Log::add_debug(const Source* source, Range range, std::string_view literal)
{
    if (!kind_shown_at(Kind::debug, level))
        return;
    Msg msg;
    msg.kind = Kind::debug;
    msg.data = make_literal(source, range, literal);
    append(std::move(msg));
}

void Log::add_warning_with_note(const Source* source, Range range, std::string text, Range note_range,
                                std::string note_text)
{
    if (!kind_shown_at(Kind::warn, level))
        return;
    Msg msg;
    msg.kind = Kind::warn;
    msg.data = make_data(source, range, std::move(text));
    msg.notes.push_back(make_data(source, note_range, std::move(note_text)));
    append(std::move(msg));
}

void Log::add_error_with_note(const Source* source, Range range, std::string text, Range note_range,
                              std::string note_text)
{
    Msg msg;
    msg.kind = Kind::error;
    msg.data = make_data(source, range, std::move(text));
    msg.notes.push_back(make_data(source, note_range, std::move(note_text)));
    append(std::move(msg));
}

void Log::add_warning_with_located_note(const Source* source, int32_t start, std::string_view literal,
                                        std::string note_text)
{
    if (!kind_shown_at(Kind::warn, level))
        return;
    Msg msg;
    msg.kind = Kind::warn;
    msg.data = Data::borrowed(literal);
    msg.notes.push_back(make_data(source, Range{start, 0}, std::move(note_text)));
    append(std::move(msg));
}

void Log::add_error_code_with_note(AnyErrorCode code, std::string note_text)
{
    Msg msg;
    msg.kind = Kind::error;
    msg.data = Data::owned(std::string(AnyError::name(code)));
    msg.notes.push_back(Data::owned(std::move(note_text)));
    append(std::move(msg));
}

void Log::add_system_error(const SysError& error, std::string text)
{
    std::string full;
    if (error.errnum >= 1 && SystemErrno::has_name(error.errnum)) {
        std::string_view description = ErrnoTextTable::text(error.errnum);
        // A named number without a description text falls back to its name as the prefix.
        if (description.empty())
            description = SystemErrno::name(error.errnum);
        full.reserve(description.size() + 2 + text.size());
        full.append(description).append(": ").append(text);
    } else {
        full = std::move(text);
    }
    Msg msg;
    msg.kind = Kind::error;
    msg.data = Data::owned(std::move(full));
    append(std::move(msg));
}

void Log::add_warning_with_notes(std::string_view file, int64_t line, int64_t column, std::string text,
                                 std::vector<Data> notes)
{
    // The level test comes before the range test, so a hidden warning with an oversized position
    // returns quietly instead of panicking.
    if (!kind_shown_at(Kind::warn, level))
        return; // the notes are freed with the argument
    constexpr int64_t max = std::numeric_limits<int32_t>::max();
    constexpr int64_t min = std::numeric_limits<int32_t>::min();
    if (line > max || line < min || column > max || column < min)
        panic_fmt("warning location %lld:%lld does not fit in 32 bits", static_cast<long long>(line),
                  static_cast<long long>(column));
    Location location;
    location.file = file;
    location.namespace_name = "file";
    location.line = static_cast<int32_t>(line);
    location.column = static_cast<int32_t>(column);
    Msg msg;
    msg.kind = Kind::warn;
    msg.data = Data::owned(std::move(text), location.clone());
    msg.notes = std::move(notes);
    append(std::move(msg));
}

// Records where the specifier sits inside the text, so to_export_messages can cut it out again
// without parsing the message. For the text Cannot find "./x" and the specifier ./x, offset 13 and
// length 3 are stored.
void Log::add_located_message(const Source* source, Range range, std::string text, std::string_view specifier,
                              ImportKind import_kind, AnyErrorCode error_code)
{
    // An empty specifier skips the search and is recorded as offset 0, length 0; the message still
    // counts as a resolve error, because the import kind is set.
    size_t at = 0;
    if (!specifier.empty()) {
        if (specifier.size() > text.size())
            panic_with_message("resolve error text is shorter than its specifier");
        at = specifier.size() == 1 ? text.find(specifier[0]) : text.find(specifier);
        if (at == std::string::npos)
            panic_with_message("resolve error text does not contain its specifier");
    }
    Msg msg;
    msg.kind = Kind::error;
    msg.metadata.resolve.specifier_offset = static_cast<uint16_t>(at);
    msg.metadata.resolve.specifier_length = static_cast<uint16_t>(specifier.size());
    msg.metadata.resolve.error_code = error_code;
    msg.metadata.resolve.import_kind = static_cast<uint8_t>(import_kind);
    // The search has to come before this move gives the text away. The fixed true makes the line
    // text request independent of the log's flag.
    msg.data = make_data(source, range, std::move(text)).clone_line_text(true);
    append(std::move(msg));
}

void Log::add_module_not_found(const Source* source, Range range, std::string text, std::string_view specifier,
                               ImportKind import_kind)
{
    static std::atomic<AnyErrorCode> module_not_found { 0 };
    AnyErrorCode code = AnyError::set_from_name(module_not_found, "ModuleNotFound");
    add_located_message(source, range, std::move(text), specifier, import_kind, code);
}

void Log::add_error_text(const Source* source, int32_t offset, std::string_view literal)
{
    add_error(source, Range{offset, 0}, literal);
}

Data Log::range_data(const Source* source, Range range, std::string_view literal)
{
    return make_literal(source, range, literal);
}

void Log::add_commonjs_conflict_error(const Source* source, int32_t offset, int32_t length, std::vector<Data> notes)
{
    Msg msg;
    msg.kind = Kind::error;
    msg.data = range_data(source, Range{offset, length}, "Cannot use import statement with CommonJS-only features");
    msg.notes = std::move(notes);
    append(std::move(msg));
}

// Callers give only offsets; the range of each identifier is derived from the source contents, so
// both offsets must belong to this same source.
void Log::add_redeclaration(const Source& source, std::string_view name, int32_t new_offset, int32_t first_offset)
{
    std::string quoted = "\"";
    quoted.append(name).append("\"");
    Msg msg;
    msg.kind = Kind::error;
    msg.data = make_data(&source, Source::identifier_range_at(source.contents, new_offset),
                         quoted + " has already been declared")
                   .clone_line_text(true);
    msg.notes.push_back(make_data(&source, Source::identifier_range_at(source.contents, first_offset),
                                  quoted + " was originally declared here")
                            .clone_line_text(true));
    append(std::move(msg));
}

// Messages are pushed directly rather than through append, so the counts are added in one step at
// the end. The target's level is not consulted: warnings this log accepted arrive even in a target
// at level error.
void Log::append_to(Log& target, bool) const
{
    target.messages.reserve(target.messages.size() + messages.size());
    for (const Msg& msg : messages)
        target.messages.push_back(msg.clone());
    target.warnings += warnings;
    target.errors += errors;
}

void Log::append_to_and_clear(Log& target, bool recycled)
{
    append_to(target, recycled);
    messages.clear();
    messages.shrink_to_fit();
    // Moving the pointers leaves the strings at the same addresses, so views into them held by the
    // copied messages stay valid once this log is gone.
    for (auto& buffer : owned_buffers)
        target.owned_buffers.push_back(std::move(buffer));
    owned_buffers.clear();
    position_cache.cache.reset();
}

// Views returned by keep stay valid across a reset, since owned_buffers is left as it was, like
// the level and the line text flag.
void Log::reset()
{
    messages.clear();
    warnings = 0;
    errors = 0;
    position_cache.cache.reset();
}

namespace {

// Copies the views into owned strings, so the export form can outlive the log and the sources.
// Missing line text becomes an empty string, which a consumer cannot tell from an empty line.
std::optional<ExportLocation> export_location(const std::optional<Location>& location)
{
    if (!location)
        return std::nullopt;
    ExportLocation out;
    out.file = std::string(location->file);
    out.namespace_name = std::string(location->namespace_name);
    if (location->line_text)
        out.line_text = *location->line_text;
    out.line = location->line;
    out.column = location->column;
    out.offset = static_cast<uint64_t>(location->offset);
    return out;
}

ExportLevel export_level(Kind kind)
{
    switch (kind) {
    case Kind::error: return ExportLevel::error;
    case Kind::warn: return ExportLevel::warn;
    case Kind::note: return ExportLevel::note;
    case Kind::debug:
    case Kind::verbose: return ExportLevel::debug;
    }
    return ExportLevel::error;
}

} // namespace

std::vector<ExportMessage> Log::to_export_messages(const std::vector<Msg>& messages)
{
    std::vector<ExportMessage> out;
    out.reserve(messages.size());
    for (const Msg& msg : messages) {
        ExportMessage exported;
        std::string_view text = msg.data.text();
        exported.text = std::string(text);
        exported.location = export_location(msg.data.location());
        exported.is_build = !msg.metadata.has_resolve();
        if (msg.metadata.has_resolve()) {
            size_t from = msg.metadata.resolve.specifier_offset;
            size_t length = msg.metadata.resolve.specifier_length;
            // Both values are widened to size_t, so the sum cannot wrap. Offset 13 and length 3
            // need a text of at least 16 characters; a text shortened below that after recording
            // panics here.
            if (from + length > text.size())
                panic_with_message("resolve specifier outside its message text");
            exported.resolve_specifier = std::string(text.substr(from, length));
        }
        for (const Data& note : msg.notes)
            exported.notes.push_back(ExportData { std::string(note.text()), export_location(note.location()) });
        exported.level = export_level(msg.kind);
        out.push_back(std::move(exported));
    }
    return out;
}

} // namespace logger
} // namespace kiv
