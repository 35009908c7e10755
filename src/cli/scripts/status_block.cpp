/*
 * Builds the whole view as one string and writes it to the terminal in place of the last one.
 * redraw() climbs over the rows it drew before, then takes the new text from render(), which goes
 * through the entries in order and asks footer() for the closing row of each. Entries and pool
 * children are matched by index alone, so both must keep the same order. m_drawn_lines carries the
 * height of one drawing to the next.
 */
#include "cli/scripts/status_block.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/scripts/child_pool.h"
#include "sys/output.h"
#include "sys/sys_error.h"

namespace kiv::cli::scripts {

std::string StatusBlock::styled(std::string_view markup) const { return Output::pretty_fmt(markup, m_colours); }

std::string StatusBlock::footer(size_t index) const
{
    const ScriptChild& child = m_pool.children[index];
    if (!child.started)
        return styled("<cyan><d>Waiting for ") + std::to_string(child.pending_prerequisites) + " other script(s)" + styled("<r>");
    if (!child.exited)
        return styled("<cyan>Running...<r>");
    // Tested before the status is decoded, so this case shows Error whatever the status holds.
    if (child.failed_to_run)
        return styled("<red>Error<r>");
    if (WIFSIGNALED(child.status)) {
        const int signal = WTERMSIG(child.status);
        if (signal == SIGINT)
            return styled("<red>Interrupted<r>");
        // Numbers outside 1 to 31, such as 34, show as UNKNOWN and never reach the name lookup.
        const std::string_view name = signal >= 1 && signal <= 31 ? SignalCode::name(signal) : std::string_view("UNKNOWN");
        return styled("<red>Signaled with code ") + std::string(name) + styled("<r>");
    }
    if (WEXITSTATUS(child.status) != 0)
        return styled("<red>Exited with code ") + std::to_string(WEXITSTATUS(child.status)) + styled("<r>");
    if (child.start_ns == 0 || child.end_ns < child.start_ns)
        return styled("<cyan>Done<r>");
    // 1500000 ns gives "1.5 ms" in the shortest exact form; 2345678901 ns is over 1000 ms and
    // gives "2.35 s".
    const double elapsed_ms = static_cast<double>(child.end_ns - child.start_ns) / 1e6;
    char text[64];
    if (elapsed_ms <= 1000) {
        auto written = std::to_chars(text, text + sizeof text, elapsed_ms);
        return styled("<cyan>Done in ") + std::string(text, written.ptr) + " ms" + styled("<r>");
    }
    std::snprintf(text, sizeof text, "%.2f", elapsed_ms / 1000);
    return styled("<cyan>Done in ") + text + " s" + styled("<r>");
}

std::string StatusBlock::render(bool final_drawing) const
{
    std::string text;
    for (size_t i = 0; i < m_entries.size(); i++) {
        const BlockEntry& entry = m_entries[i];
        text += styled("<b>") + entry.package_name + styled("<r>") + " " + entry.script_name + " $ " + styled("<d>") + entry.command
            + styled("<r>") + "\n";
        std::string_view output = entry.output;
        // Just one line end is dropped: "a\nb\n" counts as two lines, while a blank last line from
        // the script keeps its own row.
        if (output.ends_with('\n'))
            output.remove_suffix(1);
        if (!output.empty()) {
            const size_t lines = static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
            if (!final_drawing && m_elide_lines != 0 && lines > m_elide_lines) {
                // Keep the last lines: skip past as many line ends as lines are cut.
                size_t cut = lines - m_elide_lines;
                text += styled("<cyan>│<r> <d>[") + std::to_string(cut) + " lines elided]" + styled("<r>") + "\n";
                size_t at = 0;
                while (cut-- > 0)
                    at = output.find('\n', at) + 1;
                output.remove_prefix(at);
            }
            size_t start = 0;
            // The test includes start == size, so text that still ends in a line end gets its
            // empty last row, in step with the count above.
            while (start <= output.size()) {
                size_t end = output.find('\n', start);
                if (end == std::string_view::npos)
                    end = output.size();
                text += styled("<cyan>│<r> ");
                text.append(output.substr(start, end - start));
                text += '\n';
                start = end + 1;
            }
        }
        text += styled("<cyan>└─<r> ") + footer(i) + "\n";
    }
    return text;
}

void StatusBlock::redraw(bool final_drawing)
{
    // One synchronized update, so the terminal never shows a half-drawn block.
    std::string text = "\x1b[?2026h";
    // The cursor rests on the line below the old block, so that line is cleared first and each
    // step up clears one more.
    if (m_drawn_lines > 0) {
        text += "\x1b[0G\x1b[K";
        for (size_t i = 0; i < m_drawn_lines; i++)
            text += "\x1b[1A\x1b[K";
    }
    const std::string block = render(final_drawing);
    m_drawn_lines = static_cast<size_t>(std::count(block.begin(), block.end(), '\n'));
    text += block;
    text += "\x1b[?2026l";
    // The write below bypasses Output, so text still buffered there must go out first to keep its
    // place.
    Output::flush();
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, std::min<size_t>(text.size() - written, 0x7fffffff));
        if (n < 0 && errno == EINTR)
            continue;
        // Any failure but an interrupted call drops the rest of this drawing; a short write goes
        // on from where it stopped.
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

}
