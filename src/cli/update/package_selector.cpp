/*
 * Shows a list of outdated packages in the terminal and lets single keys choose which ones move
 * and to which version. prompt() loops: it measures the terminal, builds a whole frame as text,
 * writes it over the last one, then reads a key and changes the shared State. Selection lives in
 * bit 0 of `selected`, while the choice between range and latest is written into the caller's
 * rows. Column widths count bytes of plain text and leave out escape codes, so padding must be
 * computed before colour is added. The number of lines a frame reports is what the next redraw
 * moves up by, so the two must agree.
 */
#include "cli/update/package_selector.h"

#include <algorithm>
#include <atomic>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sys/output.h"

namespace kiv::cli::PackageSelector {

namespace {

// Three bytes in UTF-8 but one column on screen, which is why cut() corrects its column count.
constexpr std::string_view ellipsis = "…";
constexpr std::string_view help_text = "Space to toggle, Enter to confirm, a to select all, n to select none, i to invert, l to toggle latest";

// A version text's parts as byte ranges: numbers, then "-pre" and "+build" (each with its sign).
struct LooseVersion {
    // The tags and `numbers` are views into the parsed text, which has to outlive this struct.
    uint64_t major = 0, minor = 0, patch = 0;
    std::string_view numbers, pre, build;
    // Where the numbers start and the minor and patch begin inside `numbers`.
    size_t minor_at = 0, patch_at = 0;
};

// Leading blanks, "=" and "v" are skipped; anything but major.minor.patch with its tags is no version.
std::optional<LooseVersion> parse_loose(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '=' || text[i] == 'v'))
        i++;
    LooseVersion out;
    // Offsets are taken from the first digit, not from the start of the text. "v1.20.3" gives
    // numbers "1.20.3", minor_at 2 and patch_at 5.
    const size_t start = i;
    uint64_t* parts[] = {&out.major, &out.minor, &out.patch};
    for (size_t part = 0; part < 3; part++) {
        const size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            *parts[part] = *parts[part] * 10 + static_cast<uint64_t>(text[i++] - '0');
        // A part needs at least one digit, so "1..3", "1.x" and an empty text are rejected here.
        if (i == digits)
            return std::nullopt;
        if (part == 1)
            out.minor_at = digits - start;
        if (part == 2)
            out.patch_at = digits - start;
        if (part < 2) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            i++;
        }
    }
    out.numbers = text.substr(start, i - start);
    // The search for "+" comes before the "-" test so that the pre tag can stop at it:
    // "1.2.3-rc.1+5" splits into "-rc.1" and "+5". In "1.2.3+a-b" the "-" belongs to the build,
    // because only a "-" right after the patch opens a pre tag.
    const size_t plus = text.find('+', i);
    if (i < text.size() && text[i] == '-')
        out.pre = text.substr(i, (plus == std::string_view::npos ? text.size() : plus) - i);
    else if (i < text.size() && text[i] != '+')
        return std::nullopt;
    if (plus != std::string_view::npos)
        out.build = text.substr(plus);
    return out;
}

// The colour of a selected row's box and name: how far its target moves from the installed version.
std::string_view change_colour(std::string_view current_text, std::string_view target_text)
{
    const std::optional<LooseVersion> current = parse_loose(current_text), target = parse_loose(target_text);
    // Text that does not parse on either side gets green, as does a target with the same numbers.
    if (!current || !target)
        return "\x1b[32m";
    if (current->major != target->major)
        return "\x1b[31m";
    // Below 1.0.0 a minor step counts as breaking: 0.2.3 to 0.3.0 is red, while 1.2.3 to 1.3.0 is
    // yellow.
    if (current->minor != target->minor)
        return current->major == 0 ? "\x1b[31m" : "\x1b[33m";
    // The same idea goes one level down: 0.0.3 to 0.0.4 is red, 0.2.3 to 0.2.4 is green.
    if (current->patch != target->patch)
        return current->major == 0 && current->minor == 0 ? "\x1b[31m" : "\x1b[32m";
    return "\x1b[32m";
}

// The shown version with its changed numbers bold and coloured against the installed one.
std::string highlighted(const LooseVersion& shown, const LooseVersion& installed)
{
    // The leftmost changed number decides the split: what precedes it is dimmed, and it and
    // everything after it is bold. For 1.20.3 against 1.19.0, "1." is dim and "20.3" is bold
    // yellow.
    const std::string_view n = shown.numbers;
    std::string out;
    if (shown.major != installed.major) {
        out = "\x1b[1m\x1b[31m" + std::string(n);
    } else if (shown.minor != installed.minor) {
        out = "\x1b[2m" + std::string(n.substr(0, shown.minor_at)) + "\x1b[22m" + (shown.major == 0 ? "\x1b[1m\x1b[31m" : "\x1b[1m\x1b[33m")
            + std::string(n.substr(shown.minor_at));
    } else if (shown.patch != installed.patch) {
        out = "\x1b[2m" + std::string(n.substr(0, shown.patch_at)) + "\x1b[22m"
            + (shown.major == 0 && shown.minor == 0 ? "\x1b[1m\x1b[31m" : "\x1b[1m\x1b[32m") + std::string(n.substr(shown.patch_at));
    } else {
        out = "\x1b[2m" + std::string(n);
    }
    // A tag turns bold red from its first byte that differs from the installed version's.
    for (auto [part, old] : {std::pair {shown.pre, installed.pre}, std::pair {shown.build, installed.build}}) {
        bool differs = false;
        for (size_t i = 0; i < part.size(); i++) {
            // Running past the end of the old tag counts as a difference, so a tag the installed
            // version lacks is red from its sign on. The reset comes first to drop the dim or
            // colour left by the numbers.
            if (!differs && (i >= old.size() || part[i] != old[i])) {
                differs = true;
                out += "\x1b[0m\x1b[1m\x1b[31m";
            }
            out += part[i];
        }
    }
    return out + "\x1b[0m";
}

// Must test the bits in the same order as suffix_text() and return the byte length of its result,
// since widths are computed here and the text is printed there. When several bits are set, 8 wins
// over 16, and 16 over 4.
size_t suffix_length(uint8_t behavior)
{
    if (behavior & 8)
        return 4;
    if (behavior & 16)
        return 5;
    if (behavior & 4)
        return 9;
    return 0;
}

std::string_view suffix_text(uint8_t behavior)
{
    if (behavior & 8)
        return " dev";
    if (behavior & 16)
        return " peer";
    if (behavior & 4)
        return " optional";
    return {};
}

std::string blanks(size_t count) { return std::string(count, ' '); }

// A cell cut to `width`: the text and the columns it fills.
struct Cell {
    std::string text;
    size_t columns = 0;
    bool cut = false;
};

Cell cut(std::string_view text, size_t width, bool at_end)
{
    Cell cell;
    cell.text = truncate_with_ellipsis(text, width, at_end);
    // A shortened text differs from the input, so comparing them tells whether it was cut. A
    // 20-byte text at width 10 becomes 4 + 3 + 5 = 12 bytes, which is 12 - 3 + 1 = 10 columns.
    cell.cut = cell.text != text;
    // "…" is three bytes in one column.
    cell.columns = cell.cut ? cell.text.size() - ellipsis.size() + 1 : text.size();
    return cell;
}

std::string plural(size_t count) { return count == 1 ? "" : "s"; }

// `lines` counts the newlines in `text`; each piece added to a frame has to keep it in step, or
// the next redraw starts on the wrong row.
struct Frame {
    std::string text;
    size_t lines = 0;
};

Frame draw(const State& state, size_t terminal_width, bool colors)
{
    const ColumnWidths& w = state.widths;
    const std::vector<OutdatedPackage>& rows = state.rows;
    Frame frame;
    // The question with its " - " takes about 30 columns, and the help gets the rest. On a narrow
    // terminal the width is held at 0 instead of wrapping below zero, and only "…" remains.
    const size_t help_width = terminal_width > 30 ? terminal_width - 30 : 0;
    const std::string help = truncate_with_ellipsis(help_text, help_width, true);
    frame.text += colors ? "\x1b[36m?\x1b[0m Select packages to update\x1b[2m - " + help + "\x1b[0m\n" : "? Select packages to update - " + help + "\n";
    frame.lines = 1;
    const size_t count = rows.size();
    // No newline is added and no line counted here, because the heading of the first visible row
    // starts with one. Without this notice that newline leaves a blank line, so the frame has the
    // same height either way.
    if (count > state.height && state.offset > 0) {
        const std::string above = "  ↑ " + std::to_string(state.offset) + " more package" + plural(state.offset) + " above";
        frame.text += colors ? "\x1b[2m" + above + "\x1b[0m" : above;
    }
    const size_t end = std::min(count, state.offset + state.height);
    for (size_t i = state.offset; i < end; i++) {
        const OutdatedPackage& row = rows[i];
        // The first visible row gets a heading even when its group began above the window. Other
        // headings come from comparing neighbours, so rows of one group must be adjacent or the
        // heading repeats.
        if (i == state.offset || rows[i - 1].group != row.group) {
            size_t in_group = 0;
            // Counts over all rows, not just the visible ones, so the number does not change while
            // scrolling.
            for (size_t j = 0; j < count; j++)
                in_group += rows[j].group == row.group && (state.selected[j] & 1) ? 1 : 0;
            std::string title = row.group;
            std::string shown_title = row.group;
            if (in_group > 0) {
                // Two copies are kept: `title` without escape codes for measuring, `shown_title`
                // with them for printing.
                title += " " + std::to_string(in_group);
                shown_title += colors ? " \x1b[1m" + std::to_string(in_group) + "\x1b[22m" : " " + std::to_string(in_group);
            }
            frame.text += "\n  " + shown_title;
            const size_t used = 2 + title.size();
            // The 8 is the row's pointer area (4), box and blank (2) and the gap after the name
            // (2), so "Current" starts above the version column. A title too long for that still
            // gets one blank.
            frame.text += blanks(w.name + 8 > used ? w.name + 8 - used : 1);
            // Each heading plus its blanks fills the column width and a gap of 2: "Current" has 7
            // letters, so width 10 needs 10 - 5 = 5 blanks, 12 in all.
            frame.text += "Current" + blanks(w.current > 5 ? w.current - 5 : 1) + "Target" + blanks(w.target > 4 ? w.target - 4 : 1) + "Latest";
            if (state.show_workspace)
                frame.text += blanks(w.latest > 4 ? w.latest - 4 : 1) + "Workspace";
            // Erases the rest of the line, so nothing older shows through to the right.
            frame.text += "\x1b[0K\n";
            frame.lines += 2;
        }
        const bool selected = state.selected[i] & 1;
        const std::string_view target = row.use_latest ? row.latest : row.update;
        // An empty colour means either no colours or an unselected row; the later checks of
        // colour.empty() rely on it to leave out both the code and its reset.
        const std::string_view colour = colors && selected ? change_colour(row.current, target) : std::string_view();
        std::string line = i == state.cursor ? (colors ? "  \x1b[36m❯\x1b[0m " : "  ❯ ") : "    ";
        line += colour;
        line += selected ? "■" : "□";
        line += colour.empty() ? "" : "\x1b[0m";
        line += ' ';

        const size_t suffix = suffix_length(row.behavior);
        // The suffix is reserved first and only the name is shortened, so " dev" or " peer" stays
        // readable. The comparison also keeps w.name - suffix from going below zero.
        const Cell name = suffix < w.name ? cut(row.name, w.name - suffix, false) : Cell {row.name, row.name.size(), false};
        std::string name_text = name.text;
        if (colors && row.public_registry) {
            // The link opens the version the row would move to when selected, and the installed
            // one otherwise. It is wrapped around the text after cutting, so name.columns stays
            // the visible width.
            const std::string url = "https://www.npmjs.com/package/" + row.name + "/v/" + std::string(selected ? target : std::string_view(row.current));
            name_text = "\x1b]8;;" + url + "\x1b\\" + name_text + "\x1b]8;;\x1b\\";
        }
        line += colour.empty() ? name_text : std::string(colour) + name_text + "\x1b[0m";
        line += colors && suffix > 0 ? "\x1b[2m" + std::string(suffix_text(row.behavior)) + "\x1b[22m" : std::string(suffix_text(row.behavior));
        // Unsigned subtraction would wrap if the name were wider than its column, so the padding
        // drops to 0 there and just the gap of 2 is left. With width 20, suffix 4 and a 5-byte
        // name it is 11 + 2 blanks.
        line += blanks((name.cut || w.name < suffix + name.columns ? 0 : w.name - suffix - name.columns) + 2);

        const Cell current = cut(row.current, w.current, false);
        line += current.text + blanks((w.current > current.columns ? w.current - current.columns : 0) + 2);

        const std::optional<LooseVersion> installed = parse_loose(row.current);
        // Returns the styled text together with the plain cell's width, as styled.size() would
        // count escape bytes. A cut version is shown without highlighting, because highlighted()
        // rebuilds the full text from its parts.
        auto version_cell = [&](std::string_view text, size_t width, bool underline, bool dim) {
            const Cell cell = cut(text, width, false);
            std::string shown = cell.text;
            if (colors && installed && !cell.cut) {
                if (std::optional<LooseVersion> parsed = parse_loose(text))
                    shown = highlighted(*parsed, *installed);
            }
            if (underline)
                shown = "\x1b[4m" + shown + "\x1b[24m\x1b[22m";
            else if (dim)
                shown = "\x1b[2m" + shown + "\x1b[22m";
            return std::pair {shown, cell.columns};
        };
        // The underline marks the version a selected row will move to, in either this column or
        // the next. A latest version equal to the update is dimmed unless it is underlined.
        auto [update_text, update_columns] = version_cell(row.update, w.target, selected && !row.use_latest, false);
        line += update_text + blanks((w.target > update_columns ? w.target - update_columns : 0) + 2);
        auto [latest_text, latest_columns] = version_cell(row.latest, w.latest, selected && row.use_latest, row.latest == row.update);
        line += latest_text;
        if (state.show_workspace) {
            const Cell workspace = cut(row.workspace_name, w.workspace, true);
            // The latest column is padded only when a workspace column follows it.
            line += blanks((w.latest > latest_columns ? w.latest - latest_columns : 0) + 2);
            line += colors ? "\x1b[2m" + workspace.text + "\x1b[22m" : workspace.text;
        }
        frame.text += line + "\x1b[0K\n";
        frame.lines += 1;
    }
    if (end < count) {
        const size_t below = count - end;
        const std::string text = "  ↓ " + std::to_string(below) + " more package" + plural(below) + " below";
        frame.text += (colors ? "\x1b[2m" + text + "\x1b[0m" : text) + "\n";
        frame.lines += 1;
    }
    // Clears what lies below the frame, then ends the synchronized update that prompt() opened
    // before it, so the terminal shows the frame in one step.
    frame.text += "\x1b[0J\x1b[?2026l";
    return frame;
}

// Goes up `lines` rows to column 1 and erases to the end of the screen. Callers pass at least 1,
// because terminals commonly treat a 0 here as 1.
std::string move_up(size_t lines) { return "\x1b[" + std::to_string(lines) + "A\x1b[1G\x1b[0J"; }

AnyErrorCode end_of_stream()
{
    static std::atomic<AnyErrorCode> cell {0};
    return AnyError::set_from_name(cell, "EndOfStream");
}

} // namespace

// Widths are in bytes. Below 4 only "…" is returned, even for width 0; otherwise one column goes
// to it and the rest to the text. Cut in the middle at width 10, the text keeps 9 bytes: 4 from
// the head and 5 from the tail.
std::string truncate_with_ellipsis(std::string_view text, size_t width, bool at_end)
{
    if (text.size() <= width)
        return std::string(text);
    if (width < 4)
        return std::string(ellipsis);
    if (at_end)
        return std::string(text.substr(0, width - 1)) + std::string(ellipsis);
    const size_t head = (width - 1) / 2;
    const size_t tail = width - 1 - head;
    return std::string(text.substr(0, head)) + std::string(ellipsis) + std::string(text.substr(text.size() - tail));
}

// The call fails when standard output is no terminal. A reported width of 0 also counts as
// unknown, but a row count of 0 is passed on, and prompt() replaces it.
std::optional<std::pair<size_t, size_t>> terminal_size()
{
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return std::pair<size_t, size_t> {size.ws_col, size.ws_row};
}

// Each width starts at the struct's default, grows to the longest cell and is then capped by
// terminal size. A 50-byte name gets 35 columns on a terminal 110 wide and 50 on one 160 wide. A
// workspace column needs at least one named workspace and 100 columns.
ColumnWidths column_widths(const std::vector<OutdatedPackage>& rows, size_t terminal_width)
{
    ColumnWidths w;
    bool any_workspace = false;
    for (const OutdatedPackage& row : rows) {
        w.name = std::max(w.name, row.name.size() + suffix_length(row.behavior));
        w.current = std::max(w.current, row.current.size());
        w.target = std::max(w.target, row.update.size());
        w.latest = std::max(w.latest, row.latest.size());
        w.workspace = std::max(w.workspace, row.workspace_name.size());
        any_workspace = any_workspace || !row.workspace_name.empty();
    }
    auto cap = [&](size_t name, size_t current, size_t target, size_t latest, size_t workspace) {
        w.name = std::min(w.name, name);
        w.current = std::min(w.current, current);
        w.target = std::min(w.target, target);
        w.latest = std::min(w.latest, latest);
        w.workspace = std::min(w.workspace, workspace);
    };
    constexpr size_t uncapped = SIZE_MAX;
    if (terminal_width < 60) {
        cap(12, 7, 7, 7, uncapped);
        w.current = 7;
        w.show_workspace = false;
    } else if (terminal_width < 80) {
        cap(20, 10, 10, 10, uncapped);
        w.show_workspace = false;
    } else if (terminal_width < 120) {
        cap(35, 15, 15, 15, 15);
        w.show_workspace = any_workspace && terminal_width >= 100;
    } else if (terminal_width < 160) {
        cap(45, 20, 20, 20, 20);
        w.show_workspace = any_workspace;
    } else {
        w.show_workspace = any_workspace;
    }
    return w;
}

void scroll_to_cursor(State& state)
{
    // Signed numbers, because c - h + 2 and similar steps may drop below zero before the final
    // clamp.
    const long long c = static_cast<long long>(state.cursor), h = static_cast<long long>(state.height),
                    n = static_cast<long long>(state.rows.size());
    long long o = static_cast<long long>(state.offset);
    const long long last_window = n < h ? 0 : n - h;
    if (c >= o + h) {
        // A cursor on one of the last two rows shows the end of the list. Elsewhere one row stays
        // visible beyond it: with 50 rows, height 20 and cursor 20, the offset becomes 2 and the
        // window covers rows 2 to 21.
        if (n < c + 3)
            o = last_window;
        else
            o = h < 3 || c < h - 2 ? 0 : c - h + 2;
    } else if (c < o) {
        // Above the window, the list scrolls so that one earlier row shows over the cursor, except
        // at row 0.
        o = c == 0 ? 0 : c - 1;
    } else if (h > 2 && c > o + h - 2) {
        // The cursor is on the last visible row, so the window shifts by one to show what comes
        // next, but not past the end: offset 0, height 20 and cursor 19 give offset 1.
        o = std::min(last_window, c - h + 2);
    } else if (c == o && o > 0) {
        o = c - 1;
    }
    state.offset = static_cast<size_t>(std::max(0LL, o));
}

// Used after the mouse wheel moved the window: here the cursor follows the offset. Calling
// scroll_to_cursor() instead could undo the scroll, since it pulls the offset back when the cursor
// sits on an edge. The n > 0 test keeps n - 1 from wrapping on an empty list.
void clamp_cursor_to_window(State& state)
{
    const size_t n = state.rows.size();
    if (state.cursor < state.offset)
        state.cursor = state.offset;
    else if (state.cursor >= state.offset + state.height && n > 0)
        state.cursor = std::min(n - 1, state.offset + state.height - 1);
}

// The caller fills `selected` with one flag per row and sets `height` and `widths` for
// terminal_width, since they are measured again only when the width differs. The returned flags
// tell which rows were chosen; which version each takes is left in its use_latest.
std::expected<std::vector<uint8_t>, AnyErrorCode> prompt(State& state, size_t terminal_width, const std::function<int()>& read_byte)
{
    const bool colors = Output::stdout_colors;
    std::vector<OutdatedPackage>& rows = state.rows;
    const size_t count = rows.size();
    Output::write_str(true, "\r\x1b[2K\x1b[1A\x1b[2K");
    // Hides the cursor and turns on mouse reports in their "<button;column;row" form. Both ways
    // out of the loop must call restore(), or the terminal stays in that state.
    if (colors)
        Output::write_str(true, "\x1b[?25l\x1b[?1000h\x1b[?1006h");
    Output::flush();
    auto restore = [&] {
        if (colors)
            Output::write_str(true, "\x1b[?25h\x1b[?1000l\x1b[?1006l");
    };
    size_t previous_width = terminal_width;
    size_t previous_lines = 0;
    bool first = true;
    auto confirm = [&]() -> std::expected<std::vector<uint8_t>, AnyErrorCode> {
        const size_t chosen = static_cast<size_t>(std::count_if(state.selected.begin(), state.selected.end(), [](uint8_t f) { return f & 1; }));
        std::string text = previous_lines > 0 ? move_up(previous_lines) : std::string();
        text += (colors ? "\x1b[32m✓\x1b[0m" : "✓") + std::string(" Selected ") + std::to_string(chosen) + " package" + plural(chosen) + " to update\n";
        Output::write_str(true, text);
        restore();
        Output::flush();
        return state.selected;
    };
    for (;;) {
        size_t width = 80, height = 20;
        if (std::optional<std::pair<size_t, size_t>> size = terminal_size()) {
            width = size->first;
            // Four rows are left for the question, the two lines of a heading and the "below"
            // notice: 24 rows give a window of 20. Very small or unknown heights fall back to 20.
            height = size->second < 7 ? 20 : size->second - 4;
        }
        std::string text;
        if (width != previous_width) {
            // A resized terminal is measured again; the old frame is left, as its lines moved.
            state.height = height;
            state.widths = column_widths(rows, width);
            // column_widths() may allow the workspace column at exactly 100 columns; the list
            // shows it only from 101.
            state.show_workspace = width <= 100 ? false : state.widths.show_workspace;
            scroll_to_cursor(state);
            previous_width = width;
            text = "\x1b[?2026h";
        } else {
            text = "\x1b[?2026h";
            if (!first)
                text += "\x1b[" + std::to_string(previous_lines) + "A\x1b[1G\x1b[0J";
        }
        first = false;
        const Frame frame = draw(state, width, colors);
        Output::write_str(true, text + frame.text);
        Output::flush();
        previous_lines = frame.lines;

        const int key = read_byte();
        // The end of input confirms the current selection just as Enter does.
        if (key < 0 || key == '\r' || key == '\n')
            return confirm();
        bool keeps_bulk = false;
        OutdatedPackage* row = count > 0 ? &rows[state.cursor] : nullptr;
        auto move_cursor = [&](size_t to) {
            state.cursor = to;
            scroll_to_cursor(state);
        };
        switch (key) {
        // Ctrl-C and Ctrl-D arrive as plain bytes in raw mode rather than as a signal or end of
        // input, so the frame and the terminal modes are cleaned up here.
        case 3:
        case 4:
            Output::write_str(true, move_up(previous_lines));
            restore();
            Output::flush();
            return std::unexpected(end_of_stream());
        case ' ':
            if (row) {
                state.selected[state.cursor] ^= 1;
                // When the range offers nothing newer than the installed version, only latest can
                // be a move, so the row is pointed at it.
                if (row->current == row->update)
                    row->use_latest = true;
            }
            break;
        case 'a':
        case 'A':
            for (size_t i = 0; i < count; i++) {
                state.selected[i] |= 1;
                if (rows[i].current == rows[i].update)
                    rows[i].use_latest = true;
            }
            state.bulk = true;
            keeps_bulk = true;
            break;
        case 'n':
        case 'N':
            for (uint8_t& flag : state.selected)
                flag &= ~1;
            break;
        case 'i':
        case 'I':
            for (uint8_t& flag : state.selected)
                flag ^= 1;
            break;
        case 'l':
        case 'L':
            keeps_bulk = true;
            if (!row)
                break;
            // After "a", every selected row takes the opposite of the cursor row's choice, so
            // mixed rows end up alike. Otherwise only the cursor row flips, and it is selected as
            // well.
            if (state.bulk) {
                const bool to = !row->use_latest;
                for (size_t i = 0; i < count; i++) {
                    if (state.selected[i] & 1)
                        rows[i].use_latest = to;
                }
            } else {
                row->use_latest = !row->use_latest;
                state.selected[state.cursor] |= 1;
            }
            break;
        case 'j':
            if (count > 0)
                move_cursor(state.cursor + 1 >= count ? 0 : state.cursor + 1);
            break;
        case 'k':
            if (count > 0)
                move_cursor(state.cursor == 0 ? count - 1 : state.cursor - 1);
            break;
        case 27: {
            // Arrow, page and wheel keys come as several bytes: 27, "[", then a code. If the
            // second byte is not "[", both are dropped.
            if (read_byte() != '[')
                break;
            const int code = read_byte();
            if (count == 0)
                break;
            if (code == 'A') {
                move_cursor(state.cursor == 0 ? count - 1 : state.cursor - 1);
            } else if (code == 'B') {
                move_cursor(state.cursor + 1 >= count ? 0 : state.cursor + 1);
            } else if (code == 'C' || code == 'D') {
                // Right picks the latest version and left the range's best; `row` is set here
                // because an empty list has already left the case.
                row->use_latest = code == 'C';
                state.selected[state.cursor] |= 1;
            } else if (code == '5' || code == '6') {
                if (read_byte() != '~')
                    break;
                // Moves by one window height and stops at the ends instead of wrapping: with
                // height 20, page up from row 25 goes to 5 and from row 12 to 0.
                move_cursor(code == '5' ? (state.cursor > state.height ? state.cursor - state.height : 0)
                                        : std::min(count - 1, state.cursor + state.height));
            } else if (code == '<') {
                // A mouse report: "<button;column;row" then M or m.
                std::string report;
                // The length limit and the end-of-input test keep a broken report from holding the
                // loop.
                for (int byte = read_byte(); byte >= 0 && report.size() < 32; byte = read_byte()) {
                    if (byte == 'M' || byte == 'm')
                        break;
                    report += static_cast<char>(byte);
                }
                const std::string button = report.substr(0, report.find(';'));
                // Buttons 64 and 65 are the wheel turned up and down. "64;10;5" moves the window
                // one row up; other buttons leave it where it is.
                if (button == "64" && state.offset > 0)
                    state.offset--;
                else if (button == "65" && state.offset + state.height < count)
                    state.offset++;
                clamp_cursor_to_window(state);
            }
            break;
        }
        default:
            break;
        }
        // Any key other than "a" and "l" ends the bulk mode, so "l" can be pressed repeatedly
        // after "a" and still flip all selected rows.
        if (!keeps_bulk)
            state.bulk = false;
    }
}

} // namespace kiv::cli::PackageSelector
