// The top-level error exit: an error code nobody handled becomes a message that fits it (with a
// remedy for running out of descriptors) and exit code 1; out of memory becomes a crash report.

#include "startup/crash_handler.h"

#include "sys/global.h"
#include "sys/output.h"

#include <string>
#include <sys/resource.h>

namespace kiv::crash_handler {

namespace {

struct NamedCode {
    std::atomic<AnyErrorCode> cell { 0 };
    const char* name;
    explicit NamedCode(const char* n) : name(n) {}
    AnyErrorCode get() { return AnyError::set_from_name(cell, name); }
};

NamedCode out_of_memory_code { "OutOfMemory" };
NamedCode invalid_argument_code { "InvalidArgument" };
NamedCode invalid_kivfig_code { "Invalid Kivfig" };
NamedCode install_failed_code { "InstallFailed" };
NamedCode syntax_error_code { "SyntaxError" };
NamedCode cwd_unlinked_code { "CurrentWorkingDirectoryUnlinked" };
NamedCode system_fd_quota_code { "SystemFdQuotaExceeded" };
NamedCode process_fd_quota_code { "ProcessFdQuotaExceeded" };
NamedCode not_open_for_reading_code { "NotOpenForReading" };
NamedCode unexpected_code { "Unexpected" };
NamedCode enoent_code { "ENOENT" };
NamedCode file_not_found_code { "FileNotFound" };
NamedCode missing_package_json_code { "MissingPackageJSON" };

std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stderr_colors); }

std::optional<uint64_t> descriptor_limit()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

std::string limit_text(std::optional<uint64_t> limit) { return limit ? std::to_string(*limit) : "<unknown>"; }

// "(Name)" with dim parentheses and a red name.
std::string parenthesised_name(std::string_view name) { return styled("<d>(<r><red>") + std::string(name) + styled("<r><d>)<r>"); }

// A message template's braces: "{{" is "{", "}}" is "}", and a placeholder group prints nothing.
std::string without_placeholders(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            i++;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            out += '}';
            i++;
        } else if (c == '{') {
            size_t end = text.find('}', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else {
            out += c;
        }
    }
    return out;
}

}

void print_named_error(std::string_view name, std::string_view message)
{
    if (message.ends_with('\n'))
        message.remove_suffix(1);
    std::string text = without_placeholders(Output::pretty_fmt(message, Output::stderr_colors));
    std::string line = Output::stderr_colors ? "\x1b[31m" + std::string(name) + "\x1b[0m\x1b[2m:\x1b[0m " : std::string(name) + ": ";
    line += text;
    line += '\n';
    Output::write_str(false, line);
}

void handle_root_error(AnyErrorCode error)
{
    if (error == out_of_memory_code.get())
        out_of_memory();
    if (error == invalid_argument_code.get() || error == invalid_kivfig_code.get() || error == install_failed_code.get())
        Global::exit(1);

    std::string message;
    if (error == syntax_error_code.get()) {
        print_named_error("SyntaxError", "An error occurred while parsing code");
    } else if (error == cwd_unlinked_code.get()) {
        message = styled("<r><red>error<r><d>:<r> The current working directory was deleted, so that command didn't work. "
                         "Please cd into a different directory and try again.\n");
    } else if (error == system_fd_quota_code.get()) {
        message = styled("<r><red>error<r>: Your computer ran out of file descriptors ") + parenthesised_name("SystemFdQuotaExceeded")
            + "\n\n" + styled("<d>Current limit: ") + limit_text(descriptor_limit()) + styled("<r>\n\nTo fix this, try running:\n\n"
                "  <cyan>sudo launchctl limit maxfiles 2147483646<r>\n  <cyan>ulimit -n 2147483646<r>\n\nThat will only work until you reboot.\n");
    } else if (error == process_fd_quota_code.get()) {
        message = "\n" + styled("<r><red>error<r>: kiv ran out of file descriptors ") + parenthesised_name("ProcessFdQuotaExceeded")
            + "\n\n" + styled("<d>Current limit: ") + limit_text(descriptor_limit()) + styled("<r>\n\nTo fix this, try running:\n\n"
                "  <cyan>ulimit -n 2147483646<r>\n\nYou may also need to run:\n\n  <cyan>sudo launchctl limit maxfiles 2147483646<r>\n");
    } else if (error == not_open_for_reading_code.get() || error == unexpected_code.get()) {
        auto limit = descriptor_limit();
        if (limit && *limit >= 1 && *limit < 16384) {
            message = "\n" + styled("<r><red>error<r>: An unknown error occurred, possibly due to low max file descriptors ")
                + parenthesised_name("Unexpected") + "\n\n" + styled("<d>Current limit: ") + std::to_string(*limit)
                + styled("<r>\n\nTo fix this, try running:\n\n  <cyan>ulimit -n 2147483646<r>\n");
            Output::write_str(false, message);
            message = styled("\nIf that still doesn't work, you may need to run:\n\n  <cyan>sudo launchctl limit maxfiles 2147483646<r>\n");
        } else {
            message = styled("<r><red>error<r><d>:<r> An unknown error occurred ") + parenthesised_name(AnyError::name(error)) + "\n";
        }
    } else if (error == enoent_code.get() || error == file_not_found_code.get()) {
        print_named_error("ENOENT", "Kiv could not find a file, and the code that produces this error is missing a better error.");
    } else if (error == missing_package_json_code.get()) {
        message = styled("<r><red>error<r><d>:<r> Kiv could not find a package.json file to install from\n"
                         "<blue>note<r><d>:<r> Run \"kiv init\" to initialize a project\n");
    } else {
        message = styled("<r><red>error<r><d>:<r> An internal error occurred (<red>") + std::string(AnyError::name(error)) + styled("<r>)\n");
    }
    if (!message.empty())
        Output::write_str(false, message);
    Global::exit(1);
}

}
