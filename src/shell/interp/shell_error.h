#pragma once
// The shell's error record: a system error, a message of our own, bad arguments or a feature not
// built yet. Commands print it as "kiv: ..." and go on with exit code 1; an error that stops the
// script is thrown into the calling script or, for `kiv exec`, printed before the process exits.

#include <string>
#include <string_view>

#include "sys/sys_error.h"

namespace kiv::shell {

struct ShellErr {
    enum class Kind : uint8_t { sys, custom, invalid_arguments, todo };
    Kind kind = Kind::custom;
    SysError sys;
    std::string text;

    static ShellErr from_sys(SysError error)
    {
        ShellErr result;
        result.kind = Kind::sys;
        result.sys = std::move(error);
        return result;
    }
    static ShellErr custom(std::string_view message) { return make(Kind::custom, message); }
    static ShellErr invalid_arguments(std::string_view message) { return make(Kind::invalid_arguments, message); }
    static ShellErr todo(std::string_view message) { return make(Kind::todo, message); }

    // "kiv: {message}: {path}", "kiv: {text}", "kiv: invalid arguments: {text}", "kiv: TODO: {text}",
    // without the newline.
    void append_display(std::string& out) const;
    std::string display() const
    {
        std::string out;
        append_display(out);
        return out;
    }
    // The line `kiv exec` prints before it exits with status 1.
    void append_exec_report(std::string& out) const;
    // Prints the exec report to stderr and exits with status 1.
    [[noreturn]] void report_and_exit() const;

private:
    static ShellErr make(Kind kind, std::string_view text)
    {
        ShellErr result;
        result.kind = kind;
        result.text.assign(text);
        return result;
    }
};

// The C library's text of an errno, as shells print it ("No such file or directory").
std::string_view errno_text(int errnum);

// Stops the process: an internal fault of the interpreter, never reachable from script input.
[[noreturn]] void shell_unreachable(std::string_view state, std::string_view context);

}  // namespace kiv::shell
