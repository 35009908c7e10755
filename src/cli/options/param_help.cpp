// The option-list printers: the aligned help rows of a parameter table.
#include "cli/options/param_table.h"

#include <algorithm>

#include "base/panic.h"
#include "sys/output.h"

namespace kiv::cli {

// Turns help rows into the option list that `--help` prints, as one string. The printers pass
// standard output's colour flag to the matching formatter, which skips rows without a name or help
// text and joins name part, padding and help text for the rest. The name part of a shown row takes
// eight columns plus `width()`, whether it has a short name, a long name or both, so padding by
// the difference of widths lines up the help. Each row begins with its newline, so the last line
// is left without one.
size_t ParamHelp::max_width(std::span<const ParamHelp> rows)
{
    size_t width = 2;
    for (const ParamHelp& row : rows)
        width = std::max(width, row.width());
    return width;
}

void ParamHelp::append_param(std::string& out, const ParamHelp& row, bool colors)
{
    bool takes_value = row.takes_value != TakesValue::none;
    out += '\n';
    if (row.short_name != 0) {
        out += "  ";
        out += Output::pretty_fmt("<cyan>", colors);
        out += '-';
        out += row.short_name;
        out += Output::pretty_fmt("<r>", colors);
        if (row.long_name.empty()) {
            if (takes_value)
                out += Output::pretty_fmt("<d><cyan>=\\<val\\><r>", colors);
            out += "    ";
            return;
        }
        out += ", ";
    } else {
        out += "    ";
        if (row.long_name.empty()) {
            out += "    ";
            return;
        }
        out += "  ";
    }
    out += Output::pretty_fmt("<cyan>", colors);
    out += "--";
    out += row.long_name;
    out += Output::pretty_fmt("<r>", colors);
    if (takes_value)
        out += Output::pretty_fmt("<d><cyan>=\\<val\\><r>", colors);
}

namespace {

bool is_shown(const ParamHelp& row) { return (row.short_name != 0 || !row.long_name.empty()) && !row.help.empty(); }

void append_help(std::string& out, const ParamHelp& row, bool colors)
{
    if (colors)
        out += Output::pretty_fmt(row.help, true);
    else
        out += row.help_plain;
}

}

std::string ParamHelp::format_table(std::span<const ParamHelp> rows, bool colors)
{
    size_t width = max_width(rows);
    std::string out;
    for (const ParamHelp& row : rows) {
        if (!is_shown(row))
            continue;
        append_param(out, row, colors);
        out += "  ";
        // The unsigned subtraction can't wrap, since `max_width` saw the same rows. With a widest
        // row of 20, `port` with its value (4 + 6 = 10) gets 10 spaces.
        out.append(width - row.width(), ' ');
        out += "  ";
        append_help(out, row, colors);
    }
    return out;
}

std::string ParamHelp::format_table_fixed(std::span<const ParamHelp> rows, bool colors)
{
    constexpr size_t column = 30;
    std::string out;
    for (const ParamHelp& row : rows) {
        if (!is_shown(row))
            continue;
        // A wider row would make `column - row.width()` wrap to a huge count, so it stops here.
        if (row.width() > column)
            panic_with_message("internal error: option row wider than the help column");
        append_param(out, row, colors);
        out.append(column - row.width(), ' ');
        append_help(out, row, colors);
    }
    return out;
}

void ParamHelp::print_table(std::span<const ParamHelp> rows) { Output::write_str(true, format_table(rows, Output::stdout_colors)); }

void ParamHelp::print_table_fixed(std::span<const ParamHelp> rows)
{
    Output::write_str(true, format_table_fixed(rows, Output::stdout_colors));
}

}
