#pragma once
// Shared pieces of the error printer: the template writer (coloured templates whose tags vanish in
// plain output), string conversions of record fields and the frame display parts.
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/fmt.h"
#include "engine/stack_traces.h"

namespace kiv::errors {

// Writes through a sink and remembers the first failure; nothing is written after it.
struct Out {
    fmt::Sink& sink;
    bool colors;
    bool ok = true;

    bool raw(std::string_view bytes);
    bool spaces(size_t count);
    // A template: "{}" takes the next argument as it stands; the colour tags ("<r>", "<d>", "<b>",
    // "<i>", "<red>", "<green>", "<yellow>", "<blue>", "<magenta>", "<cyan>") become ANSI sequences
    // with colours and nothing without; any other text, "<anonymous>" included, is written as is.
    bool emit(std::string_view markup, std::initializer_list<std::string_view> args);
};
std::string render(bool colors, std::string_view markup, std::initializer_list<std::string_view> args);

std::string utf8_of(const KivString& string);
// False for Empty and Dead records.
bool has_text(const KivString& string);

// The function-name part of a frame line, by code kind.
std::string frame_name_display(const HostStackFrame& frame, bool colors);
// The location part: URL, then ":" line and ":" column, one-based, when known.
std::string frame_location_display(const HostStackFrame& frame, bool colors);

// A property value or thrown non-error value as the console formatter prints it.
std::string format_value_for_error(JSC::JSGlobalObject* global, EncodedJSValue value, bool colors, uint32_t indent, bool quote_strings = true);

// Stores the last six lines of `text` up to and including the zero-based `line` as the record's
// source lines (entry 0 the line itself); the lines point into `text`.
void attach_source_lines(HostException* record, std::string_view text, int32_t line);

// Held while frames are remapped for the stack formatter.
std::mutex& remap_mutex();

}  // namespace kiv::errors
