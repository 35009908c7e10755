#pragma once
// The resolver's debug trace: one indented line per resolution step, kept only while the log level
// is verbose; the lines of one resolve call become the notes of one message.

#include <string>
#include <string_view>
#include <vector>

#include "sys/log_message.h"

namespace kiv::resolver {

struct DebugTrace {
    std::string indent;
    std::vector<logger::Data> notes;

    void add_note(std::string_view text)
    {
        std::string line = indent;
        line += text;
        notes.push_back(logger::Data::owned(std::move(line)));
    }
    // Writes "{}" placeholders in order from the arguments.
    template<typename... Args>
    void add_note_fmt(std::string_view format, const Args&... args)
    {
        const std::string_view values[] = {std::string_view(args)...};
        std::string line = indent;
        size_t next = 0;
        for (size_t i = 0; i < format.size(); i++) {
            if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next < sizeof...(Args)) {
                line += values[next++];
                i++;
            } else {
                line += format[i];
            }
        }
        notes.push_back(logger::Data::owned(std::move(line)));
    }
    void increase_indent() { indent += ' '; }
    void decrease_indent()
    {
        if (!indent.empty())
            indent.pop_back();
    }
};

// Restores the indentation on scope exit.
struct TraceIndent {
    DebugTrace* trace;
    explicit TraceIndent(DebugTrace* t) : trace(t)
    {
        if (trace)
            trace->increase_indent();
    }
    ~TraceIndent()
    {
        if (trace)
            trace->decrease_indent();
    }
};

} // namespace kiv::resolver
