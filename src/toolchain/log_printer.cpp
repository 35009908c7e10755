// The terminal layout of diagnostics: the offending line with a line-number gutter and a caret under
// the column, the kind label and text, then the "at file:line:column" line; notes follow.

#include <array>
#include <charconv>

#include "sys/output.h"
#include "toolchain/highlighter.h"
#include "toolchain/logger.h"

namespace kiv::logger {

namespace {

// The ANSI sequences, spelled once through the output colour markup.
struct Styles {
    // Members are initialised in the order declared here, so dim_bold must stay after dim and
    // bold, from which it is built.
    std::string reset, bold, dim, red, blue, cyan, yellow, dim_bold;

    Styles()
        : reset(Output::pretty_fmt("<r>", true))
        , bold(Output::pretty_fmt("<b>", true))
        , dim(Output::pretty_fmt("<d>", true))
        , red(Output::pretty_fmt("<red>", true))
        , blue(Output::pretty_fmt("<blue>", true))
        , cyan(Output::pretty_fmt("<cyan>", true))
        , yellow(Output::pretty_fmt("<yellow>", true))
        , dim_bold(dim + bold)
    {
    }
};

// The strings are built on the first call and live until the program exits, so views into them, as
// KindStyle holds, stay valid.
const Styles& styles()
{
    static const Styles instance;
    return instance;
}

struct KindStyle {
    // Width of the blank run before the "at file" line; it plays no part in placing the caret.
    size_t indent;
    std::string_view label_style;
    std::string_view text_style; // may be two sequences
};

KindStyle kind_style(Kind kind)
{
    const Styles& s = styles();
    const std::string& dim_bold = s.dim_bold;
    switch (kind) {
    case Kind::error: return {4, s.red, s.bold};
    case Kind::warn: return {3, s.dim, dim_bold};
    case Kind::note: return {3, s.blue, s.blue};
    case Kind::debug: return {4, s.dim, dim_bold};
    case Kind::verbose: return {6, s.dim, dim_bold};
    }
    // Reached only by a value outside the enumerators, which is then styled as an error.
    return {4, s.red, s.bold};
}

// Writes through the sink and remembers the first failure.
struct Out {
    fmt::Sink& sink;
    bool failed = false;

    // After the first failure every further write does nothing, so callers can write a whole
    // sequence and check `failed` once at the end.
    void write(std::string_view bytes)
    {
        if (!failed && !bytes.empty() && !sink.write(bytes))
            failed = true;
    }
    void number(int64_t value)
    {
        // The longest int64_t, the minimum with its sign, takes 20 characters, so the conversion
        // always fits and its error code needs no check.
        std::array<char, 24> digits;
        auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        write(std::string_view(digits.data(), static_cast<size_t>(result.ptr - digits.data())));
    }
    void spaces(size_t count)
    {
        static constexpr std::string_view blanks = "                                                                ";
        // Wide indents go out in pieces no longer than `blanks`, and the loop stops early once a
        // write has failed.
        while (count > 0 && !failed) {
            size_t chunk = count < blanks.size() ? count : blanks.size();
            write(blanks.substr(0, chunk));
            count -= chunk;
        }
    }
};

// Gives the width that Out::number prints, minus sign included, so the caret line can match the
// gutter. For 120 the rest goes 120, 12, 1, which gives 3.
size_t decimal_digits(int64_t value)
{
    size_t digits = 1;
    for (uint64_t rest = static_cast<uint64_t>(value < 0 ? -value : value); rest >= 10; rest /= 10)
        digits++;
    return digits + (value < 0 ? 1 : 0);
}

std::string_view trimmed_line_text(std::string_view text)
{
    while (!text.empty() && (text.back() == '\t' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    // Only line breaks are cut from the front. Leading blanks and tabs count towards the column,
    // and removing them would shift the text away from its caret.
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    return text;
}

// The source line through the highlighter, which colours it only when that suits the line and
// masks secrets when the message asks for it.
void write_source_line(Out& out, std::string_view line, bool colors, bool redact)
{
    if (out.failed)
        return;
    if (!fmt::highlight_js { line, colors, true, redact }.write(out.sink))
        out.failed = true;
}

// Returns 0 on success and 1 when a write failed. A message with empty text prints nothing, not
// even its location, and counts as success. The output does not end in a newline; the caller adds
// the separators.
int print_data(const Data& data, fmt::Sink& sink, Kind kind, bool redact, bool colors)
{
    std::string_view text = data.text();
    if (text.empty())
        return 0;
    Out out { sink };
    const Styles& s = styles();
    KindStyle style = kind_style(kind);
    const std::optional<Location>& location = data.location();

    // The caret needs a column of at least 1, as columns count from 1 here. Without one the source
    // line is left out, though the file may still be named below.
    if (location && location->line_text && location->column >= 1) {
        std::string_view line_text = trimmed_line_text(*location->line_text);
        if (!line_text.empty()) {
            bool gutter = location->line >= 0;
            if (gutter) {
                if (colors)
                    out.write(kind == Kind::error || kind == Kind::warn ? s.bold : s.dim);
                out.number(location->line);
                out.write(" | ");
                if (colors)
                    out.write(s.reset);
            }
            write_source_line(out, line_text, colors, redact);
            out.write("\n");
            out.spaces(static_cast<size_t>(location->column - 1) + (gutter ? decimal_digits(location->line) + 3 : 0));
            if (colors) {
                out.write(style.text_style);
                out.write(style.label_style);
                out.write(s.bold);
                out.write("^");
                out.write(s.reset);
                out.write("\n");
            } else {
                out.write("^\n");
            }
        }
    }

    if (colors) {
        // ANSI attributes add up until a reset, so each piece ends with one; otherwise the label's
        // colour would run on into the colon and the text.
        out.write(style.label_style);
        out.write(kind_label(kind));
        out.write(s.reset);
        out.write(s.dim);
        out.write(": ");
        out.write(s.reset);
        out.write(style.text_style);
        out.write(text);
        out.write(s.reset);
    } else {
        out.write(kind_label(kind));
        out.write(": ");
        out.write(text);
    }

    if (location && !location->file.empty()) {
        out.write("\n");
        out.spaces(style.indent);
        if (colors) {
            out.write(s.dim);
            out.write("at ");
            out.write(s.reset);
            out.write(s.cyan);
            out.write(location->file);
            out.write(s.reset);
        } else {
            out.write("at ");
            out.write(location->file);
        }
        auto part = [&](int64_t value) {
            if (colors) {
                out.write(s.dim);
                out.write(":");
                out.write(s.reset);
                out.write(s.yellow);
                out.number(value);
                out.write(s.reset);
            } else {
                out.write(":");
                out.number(value);
            }
        };
        if (location->line >= 1 && location->column >= 0) {
            part(location->line);
            part(location->column);
        } else if (location->line == 0 || (location->column < 0 && location->line >= 1)) {
            part(location->line);
        }
    }
    return out.failed ? 1 : 0;
}

} // namespace

int print_plain(const Data& data, fmt::Sink& sink, Kind kind, bool redact)
{
    return print_data(data, sink, kind, redact, false);
}

int print_colored(const Data& data, fmt::Sink& sink, Kind kind, bool redact)
{
    return print_data(data, sink, kind, redact, true);
}

int Log::print(fmt::Sink& sink) const
{
    return print_with_colors(sink, Output::stderr_colors);
}

int Log::print_messages(std::string& out) const
{
    fmt::StringSink sink;
    int result = print_with_colors(sink, Output::stderr_colors);
    // The text is appended even when printing failed, so `out` then holds what was written up to
    // that point.
    out.append(sink.text);
    return result;
}

int Log::print_with_colors(fmt::Sink& sink, bool colors) const
{
    auto print_one = colors ? print_colored : print_plain;
    bool printed = false;
    auto emit = [&](const Msg& msg) -> bool {
        // The separator is written before each message but the first, so nothing dangles after the
        // last one and a log with no shown messages prints nothing at all.
        if (printed && !sink.write("\n\n"))
            return false;
        printed = true;
        if (print_one(msg.data, sink, msg.kind, msg.redact) != 0)
            return false;
        if (!msg.notes.empty()) {
            // This ends the message's last line, and the newline in front of the first note then
            // makes a blank line. Later notes follow each other without a gap.
            if (!sink.write("\n"))
                return false;
            for (const Data& note : msg.notes) {
                if (!sink.write("\n") || print_one(note, sink, Kind::note, msg.redact) != 0)
                    return false;
            }
        }
        return true;
    };

    // Errors go last when there are warnings too, so that they stay in view.
    bool errors_last = warnings != 0 && errors != 0;
    for (int pass = 0; pass < (errors_last ? 2 : 1); ++pass) {
        for (const Msg& msg : messages) {
            // The level filters whole messages; the notes of a shown message are printed without a
            // check of their own.
            if (!kind_shown_at(msg.kind, level))
                continue;
            // The first pass skips errors and the second skips everything else, each keeping the
            // log's order: warning A, error B, warning C come out as A, C, B. With a single pass
            // nothing is skipped here.
            if (errors_last && (pass == 0) == (msg.kind == Kind::error))
                continue;
            if (!emit(msg))
                return 1;
        }
    }
    if (printed && !sink.write("\n"))
        return 1;
    return 0;
}

} // namespace kiv::logger
