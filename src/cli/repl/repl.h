#pragma once
// The interactive session of `kiv repl`: the session record, its history, the line editor's buffer
// and key decoding, input completeness, and the evaluator's entry points. Engine-free header; the
// evaluator and the session loop are built with the engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/js_value.h"

namespace kiv {
class VirtualMachine;
struct FilePoll;
namespace Host {
class GlobalObject;
}
namespace cli::Command {
struct Context;
}
}  // namespace kiv

namespace kiv::repl {

inline constexpr size_t history_limit = 1000;
inline constexpr std::string_view history_file_name = ".kiv_repl_history";

// The input history, oldest entry first.
struct ReplHistory {
    std::vector<std::string> entries;
    // The entry shown while browsing; the entry count when not browsing.
    size_t position = 0;
    std::optional<std::string> saved_line;
    std::optional<std::string> path;
    bool dirty = false;

    // Appends the non-empty lines of a history file's text, keeping the newest entries.
    void load_text(std::string_view text);
    // Records a complete input (without its outer line feeds); a repeat of the newest entry only
    // resets the position.
    void add(std::string_view input);
    // Leaves browsing: position to the end, saved line dropped.
    void reset_browse();
    // The newest entries, each followed by "\n", as the file holds them.
    std::string file_text() const;
    // The file at `path`; a missing or unreadable file is ignored.
    void load();
    // Writes the file (0600) when an entry was added and a path is known; failures are silent.
    void save();
};

// Whether `text` is a whole input: its brackets, templates and block comments closed, as the
// lexer reads them. A syntax error counts as complete, for the evaluator to report.
bool is_complete_input(std::string_view text);

// Byte length of a UTF-8 character from its first byte (1 for anything that starts none).
size_t utf8_char_length(uint8_t first);
// Space, tab, line feed, form feed and carriage return separate words.
bool is_word_space(uint8_t byte);

// The line being edited. The cursor is a byte offset at a character start or at the end.
struct ReplLine {
    std::string text;
    size_t cursor = 0;

    void clear()
    {
        text.clear();
        cursor = 0;
    }
    void set(std::string_view value)
    {
        text.assign(value);
        cursor = text.size();
    }
    void insert_text(std::string_view bytes);
    void insert_space() { insert_text(" "); }
    void backspace();
    void delete_char();
    void char_back();
    void char_forward();
    void word_back();
    void word_forward();
    void kill_to_end() { text.resize(cursor); }
    void kill_to_start();
    void delete_word_back();
    void delete_word_forward();
    void transpose();
};

enum class ReplKeyAction : uint8_t {
    line_start,
    char_back,
    interrupt,
    end_or_delete,
    line_end,
    char_forward,
    kill_to_end,
    clear_screen,
    history_next,
    history_previous,
    transpose,
    kill_to_start,
    delete_word_back,
    backspace,
    complete,
    submit,
    delete_char,
    word_back,
    delete_word_forward,
    word_forward,
    insert_byte,
    insert_char,
    ignored,
};

struct DecodedKey {
    ReplKeyAction action = ReplKeyAction::ignored;
    // The bytes of insert_byte / insert_char.
    char bytes[4] = {};
    uint8_t length = 0;
    std::string_view text() const { return { bytes, length }; }
};

// Bytes from a descriptor in blocks of up to 256, with one byte of put-back.
struct ByteReader {
    int fd = 0;
    uint8_t buffer[256] = {};
    size_t read_position = 0;
    size_t filled = 0;
    int pushed_back = -1;
    // Called before a read that would block on an empty buffer, to do other work until the
    // descriptor is readable; none reads at once.
    void (*wait_until_readable)(void* context) = nullptr;
    void* wait_context = nullptr;

    // The next byte, or -1 at end of input (a read error or a read of zero bytes).
    int read_byte();
    void unread(uint8_t byte) { pushed_back = byte; }
};

// One key action from `first` and the bytes of its escape or UTF-8 sequence.
DecodedKey decode_key(uint8_t first, ByteReader& reader);

// The prompt of a mode and its display width.
std::string_view prompt_text(bool continuation, bool colours);
inline size_t prompt_width(bool continuation) { return continuation ? 4 : 2; }

// The dot commands, in the order that decides abbreviations and completion lists.
class Repl;
struct ReplCommand {
    std::string_view name;
    std::string_view description;
    bool (*handler)(Repl& repl, std::string_view argument);
};
extern const ReplCommand REPL_COMMANDS[9];
// The row a command word selects: an exact name, or for words longer than one byte the first
// name that begins with it; null when none.
const ReplCommand* find_command(std::string_view word);

// The session record: one per `kiv repl` run.
class Repl {
public:
    ReplLine line;
    ReplHistory history;
    std::string pending;
    std::string editor_text;
    ByteReader input;
    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    // Protected from collection while held.
    EncodedJSValue last_value = js_value::undefined;
    EncodedJSValue last_error = js_value::undefined;
    uint16_t columns = 80;
    uint16_t rows = 24;
    bool multi_line = false;
    bool editor_mode = false;
    bool running = false;
    bool interactive = false;
    bool use_colour = false;
    bool exit_armed = false;
    // Plain mode (not interactive): the prompt is written once when a new line starts.
    bool prompt_due = true;
    // The registration of descriptor 0 with the event loop while the session waits for input.
    FilePoll* input_poll = nullptr;

    // One interactive session to its end (end of input, Ctrl+D, Ctrl+C twice, `.exit`).
    void run();
    int read_byte() { return input.read_byte(); }
    void redraw();
    void perform(const DecodedKey& key);
    // Runs the event loop (timers, immediates, I/O callbacks) until descriptor 0 is readable.
    void wait_for_input();
    void stop_waiting_for_input();
    // Columns and rows from the terminal on standard output; unchanged when it gives none.
    void follow_terminal_size();

    // Evaluation (the engine side).
    void evaluate(std::string_view text);
    void evaluate_raw(std::string_view text);
    void print_value(EncodedJSValue value);
    void set_last_value(EncodedJSValue value);
    void set_last_error(EncodedJSValue value);
    // Names that complete `word`: members of the value of the member chain `target` (the global
    // scope when empty), own and inherited, enumerable or not, each once. None when it failed.
    std::optional<std::vector<std::optional<std::string>>> completions(std::string_view target, std::string_view word);
    // Copies a value to the terminal's clipboard and reports it.
    void copy_to_clipboard(EncodedJSValue value);
    // `.copy` with an expression: evaluates it as an input and copies the result.
    void copy_expression(std::string_view text);

    // Dot commands; false ends the session.
    static bool cmd_help(Repl& repl, std::string_view argument);
    static bool cmd_exit(Repl& repl, std::string_view argument);
    static bool cmd_clear(Repl& repl, std::string_view argument);
    static bool cmd_copy(Repl& repl, std::string_view argument);
    static bool cmd_load(Repl& repl, std::string_view argument);
    static bool cmd_save(Repl& repl, std::string_view argument);
    static bool cmd_editor(Repl& repl, std::string_view argument);
    static bool cmd_break(Repl& repl, std::string_view argument);
    static bool cmd_history(Repl& repl, std::string_view argument);

private:
    void submit();
    void interrupt();
    void end_or_delete();
    void history_previous();
    void history_next();
    void complete();
    void after_line_done();
};

// Writes to the direct standard-output writer. While a session runs on plain output (standard
// input or output not a terminal), colour sequences are left out, also those of the texts that are
// coloured whatever the colour setting says.
void repl_print(std::string_view text);
// Set by the session when its output is plain.
extern bool repl_plain_output;
// The same between ESC "[31m" and ESC "[0m" when `use_colour`.
void repl_print_red(bool use_colour, std::string_view text);

// The REPL input as the script the evaluator runs: declarations as globals, the last value returned
// as `{ value }` (a promise of it when the input awaits). None for blank text or a parse error.
std::optional<std::string> repl_transpile(VirtualMachine* vm, std::string_view text);

// The runner of the `repl` command; never returns.
[[noreturn]] void repl_command_main(cli::Command::Context& context);

}  // namespace kiv::repl
