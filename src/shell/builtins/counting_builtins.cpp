// The builtins that print sequences or search: seq, yes and which.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/builtins/builtin.h"
#include "shell/interp/interpreter.h"
#include "sys/which.h"

namespace kiv::shell {

namespace {

// Base for builtins that build their whole text in start(), issue one output and finish when it
// completes. The text is a member because it has to outlive start() while the write is pending.
class WriteOnce : public BuiltinImpl {
public:
    Yield on_output_written(Builtin& builtin, size_t, int errnum) override { return builtin.finish(errnum || m_failed ? 1 : 0); }

protected:
    std::string m_text;
    // Set during start() to end with status 1 even though the write itself succeeds.
    bool m_failed = false;
};

// Accepts text only if strtof() consumes all of it: "3x" stops at the x and is refused. Overflow
// such as "1e39" comes back as infinity and is refused with the literal infinities and NaNs. The
// copy supplies the terminating zero strtof() needs.
std::optional<float> parse_float(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string copy(text);
    char* end = nullptr;
    float value = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || std::isinf(value) || std::isnan(value))
        return std::nullopt;
    return value;
}

void append_float(std::string& out, float value)
{
    // The shortest fixed form of a finite float stays well under 128 characters, even for the
    // largest and smallest magnitudes, so the conversion's error code is not checked. 1 becomes
    // "1" and 0.5 becomes "0.5".
    char digits[128];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    out.append(digits, result.ptr);
}

class Seq : public WriteOnce {
public:
    Yield start(Builtin& builtin) override
    {
        const auto& args = builtin.args();
        std::string_view separator = "\n";
        std::string_view terminator;
        size_t i = 0;
        for (; i < args.size(); i++) {
            std::string_view arg = args[i];
            if (arg == "-s" || arg == "--separator" || arg == "-t" || arg == "--terminator") {
                // The second character tells "-s" from "-t", but in both long names it is a dash,
                // so "--separator" needs its own comparison.
                bool is_separator = arg[1] == 's' || arg == "--separator";
                if (i + 1 >= args.size())
                    return builtin.fail(is_separator ? "seq: option requires an argument -- s\n" : "seq: option requires an argument -- t\n");
                (is_separator ? separator : terminator) = args[++i];
                continue;
            }
            // The value may be attached: "-s," sets the separator to ",". The size check leaves
            // the bare "-s" to the branch above.
            if (arg.size() > 2 && (arg.starts_with("-s") || arg.starts_with("-t"))) {
                (arg[1] == 's' ? separator : terminator) = arg.substr(2);
                continue;
            }
            if (arg == "-w" || arg == "--fixed-width")
                continue;
            // Anything else starts the operands. A negative number such as "-5" gets here as well,
            // so it is read as a number and not refused as an option.
            break;
        }
        if (i >= args.size())
            return builtin.fail("usage: seq [-w] [-f format] [-s string] [-t string] [first [incr]] last\n");
        float numbers[3];
        size_t count = 0;
        for (; i < args.size() && count < 3; i++) {
            auto value = parse_float(args[i]);
            if (!value)
                return builtin.fail("seq: invalid argument\n");
            numbers[count++] = *value;
        }
        float start = 1, end = 1, increment = 1;
        // A single operand is the end, counted from 1. An end below 1 counts down: -1 gives 1, 0,
        // -1.
        if (count == 1) {
            end = numbers[0];
            if (start > end)
                increment = -1;
        } else if (count == 2) {
            // With equal ends the increment keeps its initial 1, and the value is printed once.
            start = numbers[0];
            end = numbers[1];
            if (start < end)
                increment = 1;
            else if (start > end)
                increment = -1;
        } else {
            start = numbers[0];
            increment = numbers[1];
            end = numbers[2];
            // After these three checks the increment points from start towards end, so in_range()
            // holds for start and at least one number is printed.
            if (increment == 0)
                return builtin.fail("seq: zero increment\n");
            if (increment > 0 && start > end)
                return builtin.fail("seq: needs negative decrement\n");
            if (increment < 0 && start < end)
                return builtin.fail("seq: needs positive increment\n");
        }
        auto in_range = [&](float value) { return increment > 0 ? value <= end : value >= end; };
        for (float current = start; in_range(current);) {
            append_float(m_text, current);
            // The separator follows every number, the last included: "-s , 3" gives "1,2,3,", and
            // the terminator comes after that.
            m_text += separator;
            float next = current + increment;
            // Large floats can absorb the increment: 16777216 + 1 rounds back to 16777216.
            // Counting from 16777215 to 16777220 therefore stops after 16777216; without this test
            // the loop would never end.
            if (next == current)
                break;
            current = next;
        }
        m_text += terminator;
        if (m_text.empty())
            return builtin.finish(0);
        if (!builtin.needs_io(Builtin::Stream::out)) {
            (void)builtin.write_no_io(Builtin::Stream::out, m_text);
            return builtin.finish(0);
        }
        return builtin.output(Builtin::Stream::out, m_text);
    }
};

// `yes` writes its line until the reader goes away (a pipe) or the target is full (an array).
class Yes : public BuiltinImpl {
public:
    Yield start(Builtin& builtin) override
    {
        std::string line;
        if (builtin.args().empty()) {
            line = "y";
        } else {
            for (size_t i = 0; i < builtin.args().size(); i++) {
                if (i)
                    line += ' ';
                line += builtin.args()[i];
            }
        }
        line += '\n';
        // Short lines are repeated to make each write large: "y" and its line feed fill 8192 bytes
        // with 4096 copies. A line over 4096 bytes would not fit twice, so the capacity becomes
        // its own size and the buffer holds it once.
        size_t capacity = line.size() <= 4096 ? 8192 : line.size();
        while (m_buffer.size() + line.size() <= capacity)
            m_buffer += line;
        m_builtin = &builtin;
        if (builtin.needs_io(Builtin::Stream::out))
            return builtin.output(Builtin::Stream::out, m_buffer);
        return buffer_passes();
    }

    Yield on_output_written(Builtin& builtin, size_t, int errnum) override
    {
        // After a failed pass the completion belongs to the error message, so it must end the
        // builtin instead of writing the buffer again.
        if (m_failing || errnum)
            return builtin.finish(1);
        return builtin.output(Builtin::Stream::out, m_buffer);
    }

private:
    // Fills a target that needs no loop I/O, at most four buffers per turn, then posts itself
    // again. With the 8192-byte buffer that is 32768 bytes between turns.
    Yield buffer_passes()
    {
        for (int pass = 0; pass < 4; pass++) {
            auto wrote = m_builtin->write_no_io(Builtin::Stream::out, m_buffer);
            if (!wrote) {
                // Set before fail(), so that on_output_written() already sees it when the
                // message's completion arrives.
                m_failing = true;
                return m_builtin->fail(m_builtin->prefix() + std::string(wrote.error().name()) + "\n");
            }
        }
        // Let the loop turn before the next passes, so an endless `yes` never holds the thread.
        m_again.completion.run = [](LoopCompletion* completion) {
            // The cast from the completion to its Again works because completion is the first
            // member; it has to stay first.
            Yes* self = reinterpret_cast<Again*>(completion)->owner;
            // The loop callback has no caller to hand a Yield to, so the result of the next passes
            // is run from here.
            run_trampoline(&self->m_builtin->interp(), self->buffer_passes());
        };
        m_again.owner = this;
        m_builtin->interp().loop().post(&m_again.completion);
        return Yield::suspended();
    }

    struct Again {
        LoopCompletion completion;
        Yes* owner = nullptr;
    };
    Builtin* m_builtin = nullptr;
    std::string m_buffer;
    bool m_failing = false;
    Again m_again;
};

class Which : public WriteOnce {
public:
    Yield start(Builtin& builtin) override
    {
        const auto& args = builtin.args();
        if (args.empty())
            return builtin.fail("which: not enough arguments\n");
        ShellState& state = builtin.state();
        // The search uses the exported PATH of the shell's state, with a fixed default when there
        // is none.
        std::string_view path = state.export_env.view("PATH").value_or("/usr/bin:/bin");
        for (std::string_view operand : args) {
            char buffer[4096];
            // The result is copied into m_text within the same pass, since the buffer it may point
            // into ends with the loop body.
            auto found = kiv::which(std::span<char>(buffer, sizeof buffer), path, state.cwd, operand);
            if (found) {
                m_text += *found;
                m_text += '\n';
            } else {
                // A miss does not stop the search. Its line goes into the same text, in operand
                // order, and the exit status becomes 1.
                m_failed = true;
                m_text += operand;
                m_text += " not found\n";
            }
        }
        return builtin.output(Builtin::Stream::out, m_text);
    }
};

}  // namespace

std::unique_ptr<BuiltinImpl> make_seq_builtin() { return std::make_unique<Seq>(); }
std::unique_ptr<BuiltinImpl> make_yes_builtin() { return std::make_unique<Yes>(); }
std::unique_ptr<BuiltinImpl> make_which_builtin() { return std::make_unique<Which>(); }

}  // namespace kiv::shell
