// The session loop: start-up, key actions, submitting lines, Ctrl+C and Ctrl+D, history browsing,
// completion and the redraw of the prompt and line.

#include "cli/repl/repl.h"
#include "console/terminal_mode.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/fmt.h"
#include "base/terminal_text.h"
#include "sys/build_facts.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "toolchain/highlighter.h"

namespace kiv::repl {

// Reads one key at a time and turns it into an edit of the current line, a dot command or an
// evaluation. Each byte from the input goes through decode_key to perform, which edits the line
// and redraws, or hands over to a method that decides itself whether to redraw. Lines that are not
// yet complete gather in pending, and those of editor mode in editor_text, until they can be
// evaluated. The flags multi_line, editor_mode and exit_armed decide what Enter, Ctrl+C and Ctrl+D
// mean at that moment. Text written here goes through repl_print, which drops colours once the
// session has chosen plain output.
bool repl_plain_output = false;

namespace {

// `text` without its SGR sequences (ESC "[", parameters, "m").
std::string without_colours(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t escape = text.find("\x1b[", at);
        if (escape == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        // Scans over digits and semicolons only. For "\x1b[36mhi\x1b[0m" the first scan stops at
        // the "m", so the sequence is dropped and copying resumes at "hi"; the result is "hi".
        size_t end = escape + 2;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';'))
            end++;
        if (end < text.size() && text[end] == 'm') {
            out.append(text.substr(at, escape - at));
            at = end + 1;
        } else {
            // Any other sequence is kept. The scan position moves to the stopping byte, which is
            // at least two bytes further on, so the loop advances even when the text ends inside a
            // sequence.
            out.append(text.substr(at, end - at));
            at = end;
        }
    }
    return out;
}

}  // namespace

// Callers may put colours in their text without asking about the output mode. The search for an
// escape byte spares plain text the copy.
void repl_print(std::string_view text)
{
    if (repl_plain_output && text.find('\x1b') != std::string_view::npos) {
        Output::raw_stdout_writer().write_all(without_colours(text));
        return;
    }
    Output::raw_stdout_writer().write_all(text);
}

void repl_print_red(bool use_colour, std::string_view text)
{
    if (!use_colour) {
        repl_print(text);
        return;
    }
    std::string out = "\x1b[31m";
    out += text;
    out += "\x1b[0m";
    repl_print(out);
}

namespace {

constexpr std::string_view cyan = "\x1b[36m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

// Collects the highlighter's output in memory, so redraw can add it to the frame after success or
// leave it out after failure.
class StringSink final : public fmt::Sink {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// HOME, read once per process.
const std::optional<std::string>& home_directory()
{
    // An empty HOME counts as unset, so the caller never builds a history path from an empty
    // directory.
    static const std::optional<std::string> home = [] () -> std::optional<std::string> {
        std::optional<std::string_view> value = env_var::HOME();
        if (!value || value->empty())
            return std::nullopt;
        return std::string(*value);
    }();
    return home;
}

std::string history_path_in(std::string directory)
{
    // The size test keeps the root directory intact: "/home/u//" becomes "/home/u" and then gets
    // one slash, while "/" stays as it is and gets none.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory != "/")
        directory += '/';
    directory += history_file_name;
    return directory;
}

// Names joined by "." or "?.", the first not starting with a digit: `a`, `a.b`, `a?.b.c`.
bool is_member_chain(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    size_t at = 0;
    while (true) {
        size_t start = at;
        while (at < text.size() && text[at] != '.' && text[at] != '?')
            at++;
        // An empty name ends the test, which rejects a leading dot, "a..b" and a trailing dot: for
        // "a." the position reaches the end of the text with no name read.
        if (at == start)
            return false;
        if (at == text.size())
            return true;
        // A question mark is accepted only as the first half of "?.". In "a?.b" the position moves
        // from the "?" to the "." here, and the step below then lands on "b".
        if (text[at] == '?') {
            if (at + 1 >= text.size() || text[at + 1] != '.')
                return false;
            at++;
        }
        at++;
        if (at < text.size() && text[at] >= '0' && text[at] <= '9')
            return false;
    }
}

}  // namespace

void Repl::run()
{
    // 2. The terminal.
    if (stdio_is_terminal[1]) {
        // Line editing needs a terminal on both sides. With piped input and a terminal for output
        // the session still takes the plain path below.
        interactive = stdio_is_terminal[0] != 0;
        if (interactive) {
            use_colour = !env_var::NO_COLOR();
            follow_terminal_size();
            console::ttySetMode(0, 1);
        }
    }
    if (!interactive) {
        // Plain output: no colours, no redraws and no echo of the input, as a log or another
        // program reads it.
        use_colour = false;
        repl_plain_output = true;
    }

    // 3. The history file.
    if (const std::optional<std::string>& home = home_directory()) {
        history.path = history_path_in(*home);
        history.load();
    }
    // A position equal to the number of entries means that no entry is being browsed;
    // history_previous relies on this to know when to save the typed line.
    history.position = history.entries.size();

    // 4. The banner.
    std::string banner = "Welcome to Kiv v";
    banner += build_facts::version;
    banner += "\nType ";
    banner += cyan;
    banner += ".copy [code]";
    banner += reset;
    banner += " to copy to clipboard. ";
    banner += cyan;
    banner += ".help";
    banner += reset;
    banner += " for more info.\n\n";
    repl_print(banner);

    // 5. The loop; the event loop runs while the session waits for input.
    input.wait_until_readable = [](void* context) { static_cast<Repl*>(context)->wait_for_input(); };
    // The callback takes no captures, so the session reaches it through this pointer.
    input.wait_context = this;
    running = true;
    redraw();
    while (running) {
        int byte = read_byte();
        // A negative result ends the session; the newline leaves the cursor below the unfinished
        // prompt.
        if (byte < 0) {
            repl_print("\n");
            break;
        }
        DecodedKey key = decode_key(uint8_t(byte), input);
        // The exit needs two Ctrl+C presses in a row, so any other key in between takes the first
        // one back.
        if (key.action != ReplKeyAction::interrupt)
            exit_armed = false;
        perform(key);
    }
    // The hook is removed before the poll is released, because wait_for_input creates a new poll
    // whenever it finds none.
    input.wait_until_readable = nullptr;
    stop_waiting_for_input();
    console::ttySetMode(0, 0);
    history.save();
}

void Repl::perform(const DecodedKey& key)
{
    using A = ReplKeyAction;
    // Cases that break have only changed the line or the screen and share the redraw at the end.
    // Those that return have drawn what they need, or must leave the prompt undrawn because
    // nothing changed or the session is ending.
    switch (key.action) {
    case A::line_start: line.cursor = 0; break;
    case A::line_end: line.cursor = line.text.size(); break;
    case A::char_back: line.char_back(); break;
    case A::char_forward: line.char_forward(); break;
    case A::word_back: line.word_back(); break;
    case A::word_forward: line.word_forward(); break;
    case A::kill_to_end: line.kill_to_end(); break;
    case A::kill_to_start: line.kill_to_start(); break;
    case A::delete_word_back: line.delete_word_back(); break;
    case A::delete_word_forward: line.delete_word_forward(); break;
    case A::backspace: line.backspace(); break;
    case A::delete_char: line.delete_char(); break;
    case A::transpose: line.transpose(); break;
    case A::insert_byte:
    case A::insert_char: line.insert_text(key.text()); break;
    case A::clear_screen: repl_print("\x1b[2J\x1b[H"); break;
    case A::history_previous: history_previous(); return;
    case A::history_next: history_next(); return;
    case A::complete: complete(); return;
    case A::submit: submit(); return;
    case A::interrupt: interrupt(); return;
    case A::end_or_delete: end_or_delete(); return;
    case A::ignored: return;
    }
    redraw();
}

void Repl::after_line_done()
{
    line.clear();
    history.reset_browse();
    redraw();
}

void Repl::submit()
{
    // On a terminal the line ends where it was typed; plain output shows no input to end.
    if (interactive)
        repl_print("\n");
    // In plain output redraw prints a prompt only while this is set, so each submitted line asks
    // for exactly one new prompt.
    prompt_due = true;
    std::string text = line.text;

    // 1. Editor mode collects lines.
    if (editor_mode) {
        if (text.find_first_not_of(" \t") != std::string::npos)
            editor_text += text;
        // A line of blanks still contributes its newline, which keeps the line count of the
        // collected text. Nothing is evaluated until end_or_delete closes editor mode.
        editor_text += '\n';
        line.clear();
        redraw();
        return;
    }

    // 2. Dot commands.
    if (!text.empty() && text[0] == '.') {
        size_t space = text.find(' ');
        std::string_view word = std::string_view(text).substr(0, space);
        std::string_view argument = space == std::string::npos ? std::string_view() : std::string_view(text).substr(space + 1);
        if (const ReplCommand* command = find_command(word)) {
            // A handler that returns false ends the session, so no further prompt is drawn.
            if (!command->handler(*this, argument)) {
                running = false;
                return;
            }
            after_line_done();
            return;
        }
        std::string message = "Unknown command: ";
        message += word;
        message += '\n';
        repl_print_red(use_colour, message);
        std::string hint = "Type ";
        hint += cyan;
        hint += ".help";
        hint += reset;
        hint += " for available commands\n";
        repl_print(hint);
        line.clear();
        redraw();
        return;
    }

    // 3. The completeness test over the line or over every pending line.
    bool complete;
    // The test runs over everything collected so far. After "function f() {" and "}" it sees
    // "function f() {\n}\n", not the closing brace alone.
    if (multi_line) {
        pending += text;
        pending += '\n';
        complete = is_complete_input(pending);
    } else {
        if (text.empty()) {
            redraw();
            return;
        }
        complete = is_complete_input(text);
    }

    // 4. Incomplete: continue on the next line.
    if (!complete) {
        // Only the first incomplete line is added here; later ones were already appended before
        // the test, and adding them again would double them.
        if (!multi_line) {
            multi_line = true;
            pending += text;
            pending += '\n';
        }
        line.clear();
        redraw();
        return;
    }

    // 5. Complete.
    std::string input_text = multi_line ? pending : text;
    // A multi-line input enters the history as one entry with its newlines, before it is
    // evaluated.
    history.add(input_text);
    evaluate(input_text);
    line.clear();
    pending.clear();
    multi_line = false;
    history.reset_browse();
    redraw();
}

// One press cancels one thing, tried in this order: editor mode, a pending multi-line input, the
// typed text. Only at an empty prompt does a press arm the exit, and the next one carries it out.
void Repl::interrupt()
{
    prompt_due = true;
    if (editor_mode) {
        repl_print("\n\x1b[2m// Editor mode cancelled\x1b[0m\n");
        editor_mode = false;
        editor_text.clear();
    } else if (multi_line) {
        repl_print("\n");
        multi_line = false;
        pending.clear();
    } else if (!line.text.empty()) {
        repl_print("^C\n");
        line.clear();
    } else if (exit_armed) {
        repl_print("\n");
        running = false;
        return;
    } else {
        exit_armed = true;
        repl_print("\n\x1b[2m(press Ctrl+C again to exit, or Ctrl+D)\x1b[0m\n");
    }
    history.reset_browse();
    redraw();
}

void Repl::end_or_delete()
{
    if (editor_mode) {
        repl_print("\n");
        // A moved-from string has an unspecified value, hence the explicit clear. The mode is left
        // before the evaluation starts.
        std::string text = std::move(editor_text);
        editor_text.clear();
        editor_mode = false;
        if (!text.empty())
            evaluate(text);
        prompt_due = true;
        redraw();
        return;
    }
    // While a multi-line input is pending, an empty line does not end the session; the key then
    // only acts as delete.
    if (!line.text.empty() || multi_line) {
        line.delete_char();
        redraw();
        return;
    }
    repl_print("\n");
    running = false;
}

void Repl::history_previous()
{
    if (history.entries.empty())
        return;
    // The unfinished line is saved only on the step from editing into the history. With three
    // entries the position goes from 3 to 2 and the line is saved; the step from 2 to 1 leaves the
    // saved text alone.
    if (history.position >= history.entries.size())
        history.saved_line = line.text;
    if (history.position == 0)
        return;
    history.position--;
    line.set(history.entries[history.position]);
    redraw();
}

void Repl::history_next()
{
    if (history.position < history.entries.size())
        history.position++;
    // Stepping past the newest entry brings back the line that history_previous saved, or an empty
    // one if none was saved.
    if (history.position >= history.entries.size())
        line.set(history.saved_line ? *history.saved_line : std::string());
    else
        line.set(history.entries[history.position]);
    redraw();
}

void Repl::complete()
{
    std::string text = line.text;
    if (!text.empty() && text[0] == '.') {
        std::vector<const ReplCommand*> candidates;
        for (const ReplCommand& command : REPL_COMMANDS)
            if (command.name.size() >= text.size() && command.name.starts_with(text))
                candidates.push_back(&command);
        if (candidates.empty())
            return;
        if (candidates.size() == 1) {
            // The trailing space lets an argument be typed at once; submit splits the command from
            // its argument at the first space.
            line.set(std::string(candidates[0]->name) + " ");
        } else {
            std::string list = "\n";
            for (const ReplCommand* command : candidates) {
                list += "  ";
                list += cyan;
                list += command->name;
                list += reset;
                list += '\n';
            }
            repl_print(list);
        }
        redraw();
        return;
    }

    size_t word_start = text.size();
    auto is_name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    while (word_start > 0 && is_name_byte(text[word_start - 1]))
        word_start--;
    std::string_view word = std::string_view(text).substr(word_start);

    // After a dot the word is a member of what the names and dots before it give (`a.b.` of
    // `a.b.c`, `?.` too). Anything else before the dot (a call, a literal) completes to nothing.
    std::string_view target;
    if (word_start > 0 && text[word_start - 1] == '.') {
        size_t chain_start = word_start - 1;
        // Walks back over names, dots and question marks. In "x = a?.b.c" the word is "c" and the
        // walk stops at the space, giving "a?.b" as the target; in "f().b" it stops at once and
        // the empty target is refused below.
        while (chain_start > 0 && (is_name_byte(text[chain_start - 1]) || text[chain_start - 1] == '.' || text[chain_start - 1] == '?'))
            chain_start--;
        target = std::string_view(text).substr(chain_start, word_start - 1 - chain_start);
        // For "a?.b" the dot before the word is already left out, so the "?" of the "?." has to go
        // as well to leave "a".
        if (target.ends_with('?'))
            target.remove_suffix(1);
        if (!is_member_chain(target))
            return;
    }

    // A Tab that finds nothing changes nothing.
    std::optional<std::vector<std::optional<std::string>>> names = completions(target, word);
    if (!names || names->empty())
        return;
    if (names->size() == 1) {
        if (!(*names)[0])
            return;
        // The typed part is erased first because the completion is inserted as a whole name: with
        // the cursor after "con", three characters go before "console" comes in.
        while (line.cursor > word_start)
            line.backspace();
        line.insert_text(*(*names)[0]);
        redraw();
        return;
    }
    std::string list = "\n";
    // Up to 50 names are listed one per line; from 51 on only their number is shown, so the list
    // does not flood the screen.
    if (names->size() <= 50) {
        for (const std::optional<std::string>& name : *names) {
            if (!name)
                continue;
            list += "  ";
            list += cyan;
            list += *name;
            list += reset;
            list += '\n';
        }
    } else {
        list += dim;
        list += std::to_string(names->size());
        list += " completions";
        list += reset;
        list += '\n';
    }
    repl_print(list);
    redraw();
}

void Repl::follow_terminal_size()
{
    struct winsize size {};
    // If the query fails or reports zero columns, the previous size stays in use.
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col != 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

void Repl::redraw()
{
    // Buffered output has to come out before the prompt, which is written through the raw writer
    // and could otherwise overtake it.
    if (Output::is_buffering_enabled())
        Output::flush();
    if (!interactive) {
        // Plain output: the prompt once per new line, nothing of the line being edited.
        if (prompt_due)
            repl_print(prompt_text(multi_line || editor_mode, false));
        // Further redraws while the same line is being read then print nothing.
        prompt_due = false;
        return;
    }
    // The window may have been resized since the last redraw. Asked here rather than kept by a
    // SIGWINCH handler, which a script's own listener for the signal would replace.
    if (interactive)
        follow_terminal_size();
    bool continuation = multi_line || editor_mode;
    std::string out = "\r\x1b[2K";
    out += prompt_text(continuation, use_colour);
    bool plain = true;
    // Lines over 2048 bytes are shown without highlighting, which bounds the work done on each
    // key.
    if (use_colour && !line.text.empty() && line.text.size() <= 2048) {
        StringSink sink;
        fmt::highlight_js highlight { line.text, true, false, false };
        if (highlight.write(sink)) {
            out += sink.text;
            plain = false;
        }
    }
    if (plain)
        out += line.text;
    // The width comes from prompt_width and the text before the cursor, not from the bytes
    // written, since colour sequences take no columns and a character's bytes need not match its
    // width.
    uint64_t column = prompt_width(continuation)
        + stringWidthUtf8(reinterpret_cast<const uint8_t*>(line.text.data()), line.cursor);
    if (column < columns) {
        out += '\r';
        // Column 0 needs only the carriage return; terminals treat a move of 0 as a move of 1.
        // With a prompt 2 columns wide and the cursor after "ab", the move is 4 to the right.
        if (column > 0) {
            out += "\x1b[";
            out += std::to_string(column);
            out += 'C';
        }
    }
    repl_print(out);
    if (Output::is_buffering_enabled())
        Output::flush();
}

}  // namespace kiv::repl
