// The dot commands of the REPL: help, exit, clear, copy, load, save, editor, break and history.

#include "cli/repl/repl.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "sys/file_helpers.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "sys/system_error.h"

namespace kiv::repl {

// Holds the dot-command table, the lookup that picks a row, and a handler for each row. The word
// typed goes through find_command, and the chosen handler works on the shared Repl record or
// prints with repl_print; its return value tells the session whether to go on. Failures inside a
// handler are printed and still return true, so a bad file name does not end the session. Row
// order matters: it settles abbreviations and is also the order in which the help lists the
// commands.
const ReplCommand REPL_COMMANDS[9] = {
    { ".help", "Print this help message", &Repl::cmd_help },
    { ".exit", "Exit the REPL", &Repl::cmd_exit },
    { ".clear", "Clear the screen", &Repl::cmd_clear },
    { ".copy", "Copy result to clipboard (.copy [expr])", &Repl::cmd_copy },
    { ".load", "Load a file into the REPL session", &Repl::cmd_load },
    { ".save", "Save REPL history to a file", &Repl::cmd_save },
    { ".editor", "Enter multi-line editor mode", &Repl::cmd_editor },
    { ".break", "Cancel current input", &Repl::cmd_break },
    { ".history", "Show command history", &Repl::cmd_history },
};

const ReplCommand* find_command(std::string_view word)
{
    // The length test keeps a lone "." from matching the first row; an empty word is refused by
    // the same test.
    for (const ReplCommand& command : REPL_COMMANDS)
        if (command.name == word || (word.size() > 1 && command.name.starts_with(word)))
            return &command;
    return nullptr;
}

namespace {

constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view cyan = "\x1b[36m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view reset = "\x1b[0m";

// Strips only spaces and tabs, and returns a view into the caller's storage. Blanks inside the
// text stay, so file names with spaces reach .load and .save whole.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

void print_system_error(bool use_colour, const SysError& error)
{
    repl_print_red(use_colour, error.to_system_error().message + "\n");
}

}  // namespace

bool Repl::cmd_help(Repl&, std::string_view)
{
    std::string out = "\n";
    out += bold;
    out += "REPL Commands:";
    out += reset;
    out += '\n';
    for (const ReplCommand& command : REPL_COMMANDS) {
        out += "  ";
        out += cyan;
        out += command.name;
        // Pads the name to 12 columns, so ".help" (5) gets 7 blanks and ".history" (8) gets 4. The
        // test before the subtraction stops a longer name from wrapping the unsigned difference.
        out.append(command.name.size() < 12 ? 12 - command.name.size() : 0, ' ');
        out += reset;
        out += ' ';
        out += command.description;
        out += '\n';
    }
    out += '\n';
    out += bold;
    out += "Keybindings:";
    out += reset;
    out += '\n';
    // The blanks at the front of each text are the padding: key plus blanks make 13 columns,
    // matching the 12 and one blank of the command rows. "Tab" has 10 blanks, "Ctrl+A" has 7.
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        { "Ctrl+A", "       Move to start of line" },
        { "Ctrl+E", "       Move to end of line" },
        { "Ctrl+B/F", "     Move backward/forward one character" },
        { "Alt+B/F", "      Move backward/forward one word" },
        { "Ctrl+U", "       Delete to start of line" },
        { "Ctrl+K", "       Delete to end of line" },
        { "Ctrl+W", "       Delete word backward" },
        { "Ctrl+D", "       Delete character / Exit if line empty" },
        { "Ctrl+L", "       Clear screen" },
        { "Ctrl+T", "       Swap characters" },
        { "Up/Down", "      Navigate history" },
        { "Tab", "          Auto-complete" },
    };
    for (const auto& [key, text] : keys) {
        out += "  ";
        out += cyan;
        out += key;
        out += reset;
        out += text;
        out += '\n';
    }
    out += '\n';
    out += bold;
    out += "Special Variables:";
    out += reset;
    out += '\n';
    out += "  ";
    out += cyan;
    out += "_";
    out += reset;
    out += "            Last expression result\n";
    out += "  ";
    out += cyan;
    out += "_error";
    out += reset;
    out += "       Last error\n";
    out += '\n';
    repl_print(out);
    return true;
}

// The one handler that returns false, which is what ends the session.
bool Repl::cmd_exit(Repl&, std::string_view) { return false; }

bool Repl::cmd_clear(Repl&, std::string_view)
{
    repl_print("\x1b[2J\x1b[3J\x1b[H");
    return true;
}

bool Repl::cmd_copy(Repl& repl, std::string_view argument)
{
    argument = trim_blanks(argument);
    // With no argument the last result is copied, which is undefined until an input has produced a
    // value.
    if (argument.empty())
        repl.copy_to_clipboard(repl.last_value);
    else
        repl.copy_expression(argument);
    return true;
}

bool Repl::cmd_load(Repl& repl, std::string_view argument)
{
    argument = trim_blanks(argument);
    if (argument.empty()) {
        repl_print_red(repl.use_colour, "Usage: .load <filename>\n");
        return true;
    }
    // An argument of 1024 bytes or more is reported as ENAMETOOLONG without trying to open it;
    // 1023 bytes still goes through.
    if (argument.size() >= 1024) {
        print_system_error(repl.use_colour, SysError::with_path(ENAMETOOLONG, SyscallTag::open, argument));
        return true;
    }
    Maybe<std::string> contents = sys::read_file_at(AT_FDCWD, argument);
    if (!contents) {
        print_system_error(repl.use_colour, contents.error());
        return true;
    }
    std::string message(dim);
    message += "Loading ";
    message += argument;
    message += "...";
    message += reset;
    message += '\n';
    repl_print(message);
    // The whole file is evaluated as a single input, so one value or error is reported for it, not
    // one per line.
    repl.evaluate(*contents);
    return true;
}

bool Repl::cmd_save(Repl& repl, std::string_view argument)
{
    argument = trim_blanks(argument);
    if (argument.empty()) {
        repl_print_red(repl.use_colour, "Usage: .save <filename>\n");
        return true;
    }
    if (argument.size() >= 1024) {
        print_system_error(repl.use_colour, SysError::with_path(ENAMETOOLONG, SyscallTag::open, argument));
        return true;
    }
    // O_TRUNC empties an existing file here, before anything is written, so a failed write does
    // not leave the old contents.
    Maybe<Fd> fd = sys::open(argument, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!fd) {
        print_system_error(repl.use_colour, fd.error());
        return true;
    }
    Maybe<void> wrote = sys::write_all(*fd, repl.history.file_text());
    // Closed before the write result is looked at, so the descriptor is released on both paths.
    sys::close_non_stdio_raw(*fd);
    if (!wrote) {
        print_system_error(repl.use_colour, wrote.error());
        return true;
    }
    std::string message(green);
    message += "Session saved to ";
    message += argument;
    message += reset;
    message += '\n';
    repl_print(message);
    return true;
}

bool Repl::cmd_editor(Repl& repl, std::string_view)
{
    repl_print("\x1b[2m// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)\x1b[0m\n");
    // Only the mode changes here; the text of an earlier editor session is dropped so the new one
    // starts empty.
    repl.editor_mode = true;
    repl.editor_text.clear();
    return true;
}

bool Repl::cmd_break(Repl& repl, std::string_view)
{
    repl.pending.clear();
    repl.multi_line = false;
    repl.line.clear();
    return true;
}

bool Repl::cmd_history(Repl& repl, std::string_view)
{
    std::string out = "\n";
    out += bold;
    out += "Command History:";
    out += reset;
    out += '\n';
    const std::vector<std::string>& entries = repl.history.entries;
    // Shows at most the newest 20 entries. The size test avoids an unsigned wrap for shorter
    // histories.
    size_t first = entries.size() > 20 ? entries.size() - 20 : 0;
    for (size_t i = first; i < entries.size(); i++) {
        // Numbers count from the start of the full history, not of the shown part: with 25 entries
        // the list runs from 6 to 25.
        std::string number = std::to_string(i + 1);
        out += "  ";
        out += dim;
        if (number.size() < 4)
            out.append(4 - number.size(), ' ');
        out += number;
        out += reset;
        out += "  ";
        out += entries[i];
        out += '\n';
    }
    out += '\n';
    repl_print(out);
    return true;
}

}  // namespace kiv::repl
