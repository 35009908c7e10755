/*
 * Asks questions on standard output and reads the answers from standard input, in two ways. The
 * choice redraws its rows in place and takes one keystroke at a time through read_byte, while the
 * text prompt reads blocks and cuts lines out of them. The block buffer is process-wide and
 * unlocked, so text prompts must not run concurrently. Bytes left in it are seen by later text
 * prompts only, not by read_byte.
 */
#include "cli/init/init_prompts.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "console/terminal_mode.h"
#include "sys/global.h"
#include "sys/output.h"

namespace kiv::cli::prompts {

namespace {

std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// Standard input's lines, kept across prompts so that bytes after a newline stay for the next one.
struct LineReader {
    char buffer[4096];
    // Unread bytes are buffer[start, end); equal values mean a new read is needed.
    size_t start = 0;
    size_t end = 0;
};
LineReader line_reader;

AnyErrorCode named(std::atomic<AnyErrorCode>& cell, std::string_view name) { return AnyError::set_from_name(cell, name); }

} // namespace

int read_byte()
{
    // Unsigned, so that byte 0xFF comes back as 255 and can't be mistaken for -1.
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

uint8_t radio_choice(std::string_view question, const std::array<std::string_view, 3>& label_markup)
{
    const bool colors = Output::stdout_colors;
    (void)console::ttySetMode(STDIN_FILENO, 1);
    std::array<std::string, 3> labels;
    for (size_t i = 0; i < 3; i++)
        labels[i] = styled(label_markup[i]);
    // The question is appended outside styled, so it prints verbatim, whereas labels are treated
    // as markup.
    Output::write_str(true, styled("<r><cyan>?<r> ") + std::string(question) + styled("<d> - Press return to submit.<r>") + "\n");
    if (colors)
        Output::write_str(true, "\x1b[?25l");
    uint8_t selected = 0;
    bool first = true;
    enum class End { submit, cancel } end = End::submit;
    for (;;) {
        // From the second frame on, the cursor first climbs three rows to overwrite the old ones.
        std::string frame = first ? std::string() : std::string("\x1b[3A");
        first = false;
        for (uint8_t row = 0; row < 3; row++) {
            // Without colors, only the indent marks the selection: seven spaces against four.
            if (row == selected)
                frame += colors ? "\x1b[36m❯\x1b[0m   \x1b[4m" + labels[row] + "\x1b[24m" : "       " + labels[row];
            else
                frame += "    " + labels[row];
            frame += "\x1b[0K\n";
        }
        frame += "\x1b[0J";
        Output::write_str(true, frame);
        // The frame must be out before read_byte blocks.
        Output::flush();
        const int key = read_byte();
        if (key == -1 || key == '\n' || key == '\r')
            break;
        // A digit selects and submits at once: '2' gives row 1.
        if (key >= '1' && key <= '3') {
            selected = static_cast<uint8_t>(key - '1');
            break;
        }
        if (key == 3 || key == 4) {
            end = End::cancel;
            break;
        }
        if (key == 'j') {
            selected = static_cast<uint8_t>((selected + 1) % 3);
            continue;
        }
        if (key == 'k') {
            // Adding 2 steps back one row modulo 3 without going below zero: 0 becomes 2, 2
            // becomes 1.
            selected = static_cast<uint8_t>((selected + 2) % 3);
            continue;
        }
        // Arrow keys arrive as ESC [ A (up) or ESC [ B (down); other third bytes just redraw.
        // Input ending inside the sequence cancels, unlike at a key's start.
        if (key == 27) {
            const int second = read_byte();
            if (second != '[') {
                end = End::cancel;
                break;
            }
            const int third = read_byte();
            if (third == -1) {
                end = End::cancel;
                break;
            }
            if (third == 'B')
                selected = static_cast<uint8_t>((selected + 1) % 3);
            else if (third == 'A')
                selected = static_cast<uint8_t>((selected + 2) % 3);
        }
    }
    // Four rows: the question plus three choices, each assumed to fill one terminal row.
    Output::write_str(true, "\x1b[4A\x1b[0J");
    if (end == End::submit)
        Output::write_str(true, styled("<r><green>✓<r> ") + std::string(question) + styled("<d>:<r> ") + labels[selected] + "\n");
    // Precedes the cancel branch, which exits the process, so both outcomes show the cursor again.
    if (colors)
        Output::write_str(true, "\x1b[?25h");
    if (end == End::cancel) {
        Output::flush();
        Output::write_str(true, "\n" + styled("<r><red>x<r> Cancelled") + "\n");
        Output::flush();
        Global::exit(0);
    }
    (void)console::ttySetMode(STDIN_FILENO, 0);
    Output::flush();
    return selected;
}

std::expected<std::string, AnyErrorCode> text_prompt(std::string_view label_markup, std::string_view fallback)
{
    std::string prompt = styled(label_markup);
    if (!fallback.empty())
        prompt += styled("<d>(") + std::string(fallback) + styled("):<r>") + " ";
    Output::write_str(true, prompt);
    Output::flush();
    LineReader& reader = line_reader;
    std::string line;
    for (;;) {
        for (size_t i = reader.start; i < reader.end; i++) {
            if (reader.buffer[i] == '\n') {
                // Appends, since earlier reads may already have supplied the line's beginning.
                line.append(reader.buffer + reader.start, i - reader.start);
                reader.start = i + 1;
                // Stripped before the empty test, so a bare "\r\n" also yields the fallback.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty())
                    line = std::string(fallback);
                return line;
            }
        }
        line.append(reader.buffer + reader.start, reader.end - reader.start);
        reader.start = reader.end = 0;
        // Checked before each further read, which bounds input that never sends a newline.
        if (line.size() > 1024) {
            static std::atomic<AnyErrorCode> too_long {0};
            return std::unexpected(named(too_long, "StreamTooLong"));
        }
        const ssize_t n = ::read(STDIN_FILENO, reader.buffer, sizeof reader.buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Reached at end of input and on read errors other than EINTR; text without a closing
        // newline is not returned.
        if (n <= 0) {
            static std::atomic<AnyErrorCode> end_of_stream {0};
            return std::unexpected(named(end_of_stream, "EndOfStream"));
        }
        reader.end = static_cast<size_t>(n);
    }
}

std::string sanitize_package_name(std::string_view text)
{
    // Replaces characters one for one, so the length stays the same: "My App" becomes "my-app".
    // Other characters, including non-ASCII bytes, pass through.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ' || c == '"' || c == '\'')
            c = '-';
    }
    return out;
}

} // namespace kiv::cli::prompts
