// The builtins that compute their whole output at once: true, false, pwd, exit, basename,
// dirname, echo, export and cd.

#include <algorithm>
#include <string>

#include "shell/builtins/builtin.h"
#include "shell/interp/shell_error.h"
#include "shell/interp/shell_state.h"

namespace kiv::shell {

namespace {

// Writes the whole text once, then finishes with `code` (1 after a failed write).
class WriteOnce : public BuiltinImpl {
public:
    Yield on_output_written(Builtin& builtin, size_t, int errnum) override { return builtin.finish(errnum ? 1 : m_code); }

protected:
    // The text moves into m_text, so it lives as long as the object and not just for this call.
    // m_code is set before the output is asked for, because on_output_written reads it later.
    Yield write_all(Builtin& builtin, std::string text, uint16_t code = 0)
    {
        m_code = code;
        m_text = std::move(text);
        if (m_text.empty())
            return builtin.finish(code);
        return builtin.output(Builtin::Stream::out, m_text);
    }
    std::string m_text;
    uint16_t m_code = 0;
};

// Finishes at once with a status fixed at construction and writes nothing, so one class serves
// both true (0) and false (1); arguments are ignored.
class Status : public BuiltinImpl {
public:
    explicit Status(uint16_t code) : m_code(code) {}
    Yield start(Builtin& builtin) override { return builtin.finish(m_code); }

private:
    uint16_t m_code;
};

class Pwd : public WriteOnce {
public:
    Yield start(Builtin& builtin) override
    {
        if (!builtin.args().empty())
            return builtin.fail("pwd: too many arguments\n");
        return write_all(builtin, builtin.state().cwd + "\n");
    }
};

// An unsigned decimal with an optional sign and "_" between digits; "-" only with 0.
std::optional<uint64_t> parse_exit_operand(std::string_view text)
{
    // The sign is dropped before the checks below, so "+7" gives 7 and "-0" gives 0, while a lone
    // "-" leaves an empty text and is refused.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still
        // fits, as (UINT64_MAX - 5) / 10 is that same number and the result is UINT64_MAX; a digit
        // 6 lowers the limit by one and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

class Exit : public BuiltinImpl {
public:
    Yield start(Builtin& builtin) override
    {
        const auto& args = builtin.args();
        // Both failures return before `exiting` is set, so an exit with bad operands does not mark
        // the script as finished.
        if (args.size() > 1)
            return builtin.fail("exit: too many arguments\n");
        // Without an operand: the status of the last command, as sh's exit gives it.
        uint16_t code = builtin.state().last_status;
        if (!args.empty()) {
            auto value = parse_exit_operand(args[0]);
            if (!value)
                return builtin.fail("exit: numeric argument required\n");
            // The status keeps the low eight bits: 256 gives 0 and 300 gives 44.
            code = uint16_t(*value % 256);
        }
        // The script stops here, as a guard like `cd dir || exit 1` relies on.
        builtin.state().exiting = true;
        return builtin.finish(code);
    }
};

// Returns a view into `path` (or the literal "/"), so it is valid only as long as the path's text.
// Trailing separators are cut first, then the scan goes back to the one before the last name:
// "/usr/lib//" gives end 8 and start 5, so "lib". A backslash separates as well as a slash, and an
// empty path stays empty.
std::string_view basename_of(std::string_view path)
{
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.empty())
        return path;
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        end--;
    if (end == 0)
        return "/";
    size_t start = end;
    while (start > 0 && !is_separator(path[start - 1]))
        start--;
    return path.substr(start, end - start);
}

// Cuts at the last slash, dropping trailing slashes one by one first: "/a/b/" becomes "/a/b",
// whose last slash is at 2, and gives "/a". Without a slash left the answer is ".", so "a/" and
// "a" agree. A slash at 0 is tested before the trailing-slash case, or "/" would shrink to an
// empty path and give ".".
std::string_view dirname_of(std::string_view path)
{
    while (true) {
        size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return ".";
        if (slash == 0)
            return "/";
        if (slash == path.size() - 1) {
            path.remove_suffix(1);
            continue;
        }
        return path.substr(0, slash);
    }
}

class PathPart : public WriteOnce {
public:
    explicit PathPart(bool base) : m_base(base) {}
    Yield start(Builtin& builtin) override
    {
        if (builtin.args().empty())
            return builtin.fail(m_base ? "usage: basename string\n" : "usage: dirname string\n");
        std::string text;
        for (std::string_view operand : builtin.args()) {
            text += m_base ? basename_of(operand) : dirname_of(operand);
            text += '\n';
        }
        return write_all(builtin, std::move(text));
    }

private:
    bool m_base;
};

// An option word: "-" and then only "n", "e" and "E".
bool is_echo_option(std::string_view word)
{
    // A lone "-" is text, and one foreign letter makes the whole word text: "-nx" is printed, not
    // read as -n.
    if (word.size() < 2 || word[0] != '-')
        return false;
    return std::all_of(word.begin() + 1, word.end(), [](char c) { return c == 'n' || c == 'e' || c == 'E'; });
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Copies `operand` with its backslash escapes applied; false when "\c" stopped the output.
bool append_escaped(std::string& out, std::string_view operand)
{
    for (size_t i = 0; i < operand.size(); i++) {
        char c = operand[i];
        if (c != '\\' || i + 1 >= operand.size()) {
            out += c;
            continue;
        }
        char next = operand[++i];
        switch (next) {
        case '\\': out += '\\'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        // What was appended before "\c" stays in `out`; the caller stops on the false.
        case 'c': return false;
        case 'e':
        case 'E': out += '\x1b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        // Up to three octal digits after the 0: "\0101" gives 65, "A", and a bare "\0" gives a NUL
        // byte. Three digits can reach 511, so the mask keeps the low byte and "\0777" gives 255.
        case '0': {
            unsigned value = 0;
            for (int digits = 0; digits < 3 && i + 1 < operand.size() && operand[i + 1] >= '0' && operand[i + 1] <= '7'; digits++)
                value = value * 8 + unsigned(operand[++i] - '0');
            out += char(value & 0xff);
            break;
        }
        // One or two hex digits: "\x41" gives "A", and "\x4g" gives byte 4 followed by "g".
        // Without a digit both characters are written back and the loop goes on with the one after
        // them.
        case 'x': {
            int first = i + 1 < operand.size() ? hex_value(operand[i + 1]) : -1;
            if (first < 0) {
                out += "\\x";
                break;
            }
            i++;
            int value = first;
            if (i + 1 < operand.size() && hex_value(operand[i + 1]) >= 0)
                value = value * 16 + hex_value(operand[++i]);
            out += char(value);
            break;
        }
        // An unknown escape keeps its backslash, so "\q" stays "\q".
        default:
            out += '\\';
            out += next;
            break;
        }
    }
    return true;
}

class Echo : public WriteOnce {
public:
    Yield start(Builtin& builtin) override
    {
        const auto& args = builtin.args();
        size_t first = 0;
        bool no_newline = false;
        bool escapes = false;
        // Options end at the first word that is not made of option letters. Among e and E the last
        // one wins, so "-eE" leaves escapes off, while n once seen stays on.
        for (; first < args.size() && is_echo_option(args[first]); first++) {
            for (char c : args[first].substr(1)) {
                if (c == 'n')
                    no_newline = true;
                else
                    escapes = c == 'e';
            }
        }
        std::string text;
        bool stopped = false;
        bool ends_in_newline = false;
        for (size_t i = first; i < args.size() && !stopped; i++) {
            std::string_view operand = args[i].substr(0, args[i].find('\0'));
            if (i > first)
                text += ' ';
            if (escapes) {
                stopped = !append_escaped(text, operand);
            } else if (i + 1 == args.size() && operand.ends_with('\n')) {
                // A final run of newlines stands for the one echo would add.
                while (operand.ends_with('\n'))
                    operand.remove_suffix(1);
                text += operand;
                text += '\n';
                ends_in_newline = true;
            } else {
                text += operand;
            }
        }
        if (!no_newline && !stopped && !ends_in_newline)
            text += '\n';
        return write_all(builtin, std::move(text));
    }
    // Unlike in the base class, a failed write gives the error number itself as the status. m_code
    // is not needed, since echo passes no code to write_all.
    Yield on_output_written(Builtin& builtin, size_t, int errnum) override { return builtin.finish(uint16_t(errnum)); }
};

bool is_name(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

class Export : public WriteOnce {
public:
    Yield start(Builtin& builtin) override
    {
        ShellState& state = builtin.state();
        if (builtin.args().empty()) {
            // The listing, sorted by name as shells print it.
            std::vector<std::pair<std::string_view, std::string_view>> entries;
            for (size_t i = 0; i < state.export_env.size(); i++)
                entries.emplace_back(state.export_env.key_at(i).view(), state.export_env.value_at(i).view());
            std::sort(entries.begin(), entries.end());
            std::string text;
            for (auto& [key, value] : entries) {
                text += key;
                text += '=';
                text += value;
                text += '\n';
            }
            return write_all(builtin, std::move(text));
        }
        // Operands take effect one by one: in `export A=1 2B` A is already exported when 2B fails,
        // and what follows it is not looked at.
        for (std::string_view operand : builtin.args()) {
            size_t equals = operand.find('=');
            // Only the first "=" splits, so `A=b=c` exports "b=c"; without one, npos makes the
            // whole operand the name.
            std::string_view name = operand.substr(0, equals);
            if (!is_name(name))
                return builtin.fail("export: `" + std::string(operand) + "': not a valid identifier\n");
            if (equals == std::string_view::npos) {
                // Exporting a shell variable moves its value into the environment.
                if (auto value = state.shell_env.view(name))
                    state.export_env.put_copy(name, *value);
                // A name with no shell variable behind it changes nothing and is no error.
                continue;
            }
            state.export_env.put_copy(name, operand.substr(equals + 1));
        }
        return builtin.finish(0);
    }
};

class Cd : public BuiltinImpl {
public:
    Yield start(Builtin& builtin) override
    {
        const auto& args = builtin.args();
        // Without an operand cd succeeds and stays where it is.
        if (args.empty())
            return builtin.finish(0);
        if (args.size() > 1)
            return builtin.fail("cd: too many arguments\n");
        ShellState& state = builtin.state();
        std::string path;
        Maybe<void> changed;
        if (args[0] == "-") {
            // Copied before the change, so the message below names the directory that was tried,
            // whatever the call does to prev_cwd.
            path = state.prev_cwd;
            changed = state.change_to_prev_cwd();
        } else {
            path.assign(args[0]);
            changed = state.change_cwd(args[0], false);
        }
        if (changed)
            return builtin.finish(0);
        int errnum = changed.error().errnum;
        std::string message = "cd: ";
        if (errnum == ENOENT)
            message += "no such file or directory: " + path + "\n";
        else if (errnum == ENOTDIR)
            message += "not a directory: " + path + "\n";
        else if (errnum == ENAMETOOLONG)
            message += "file name too long\n";
        else if (errnum >= 1 && errnum <= 106)
            message += std::string(errno_text(errnum)) + ": " + path + "\n";
        else
            message += "UNKNOWN: " + path + "\n";
        return builtin.fail(message);
    }
};

}  // namespace

std::unique_ptr<BuiltinImpl> make_true_builtin() { return std::make_unique<Status>(0); }
std::unique_ptr<BuiltinImpl> make_false_builtin() { return std::make_unique<Status>(1); }
std::unique_ptr<BuiltinImpl> make_pwd_builtin() { return std::make_unique<Pwd>(); }
std::unique_ptr<BuiltinImpl> make_exit_builtin() { return std::make_unique<Exit>(); }
std::unique_ptr<BuiltinImpl> make_basename_builtin() { return std::make_unique<PathPart>(true); }
std::unique_ptr<BuiltinImpl> make_dirname_builtin() { return std::make_unique<PathPart>(false); }
std::unique_ptr<BuiltinImpl> make_echo_builtin() { return std::make_unique<Echo>(); }
std::unique_ptr<BuiltinImpl> make_export_builtin() { return std::make_unique<Export>(); }
std::unique_ptr<BuiltinImpl> make_cd_builtin() { return std::make_unique<Cd>(); }

}  // namespace kiv::shell
