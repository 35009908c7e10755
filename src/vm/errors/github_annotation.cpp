// The GitHub Actions workflow command that shows a printed error as an annotation on its file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/format_sink.h"
#include "sys/fd_sinks.h"
#include "sys/output.h"
#include "vm/errors/error_printing.h"
#include "vm/errors/error_text.h"

namespace kiv::errors {

namespace {

// Builds the one-line workflow command that makes GitHub Actions show an error on the file it came
// from. The record's top frame gives the file, line and column, its name and the first line of its
// message give the title, and the frames that can be named follow as an inline stack. Paths are
// shortened against a base directory that `print_github_annotation` takes from the environment,
// while `write_github_annotation` accepts any base and sink.
std::string relative_to(std::string_view base, const std::string& path)
{
    // Only absolute paths are shortened; URLs and relative names pass through as they are.
    if (path.empty() || base.empty() || path.front() != '/')
        return path;
    // Purely textual, the disk is not consulted: with base "/w/repo", "/w/repo/src/a.ts" becomes
    // "src/a.ts" and "/w/lib/b.ts" becomes "../lib/b.ts". An empty result means no relative form
    // exists, so the full path is kept.
    std::filesystem::path relative = std::filesystem::path(path).lexically_relative(std::filesystem::path(base));
    std::string text = relative.string();
    return text.empty() ? path : text;
}

std::string location_of(const HostStackFrame& frame, std::string_view base)
{
    std::string text = relative_to(base, utf8_of(frame.source_url));
    if (frame.position.line != -1) {
        text += ":" + std::to_string(int64_t(frame.position.line) + 1);
        if (frame.position.column != -1)
            text += ":" + std::to_string(int64_t(frame.position.column) + 1);
    }
    return text;
}

// GITHUB_WORKSPACE once per process (its absence too), else the current directory.
const std::string& base_directory()
{
    static const std::string base = [] {
        if (const char* workspace = std::getenv("GITHUB_WORKSPACE"))
            return std::string(workspace);
        // With the error code the call does not throw; a failure leaves the base empty, and paths
        // then stay absolute.
        std::error_code error;
        auto current = std::filesystem::current_path(error);
        return error ? std::string() : current.string();
    }();
    return base;
}

}  // namespace

bool write_github_annotation(fmt::Sink& sink, const HostException& record, std::string_view base)
{
    // After a failed write `Out` drops the rest, so the result is looked at once, at the end.
    Out out {sink, false};
    const HostStackTrace& stack = record.stack;
    if (stack.frames_len && stack.frames[0].has_position()) {
        const HostStackFrame& frame = stack.frames[0];
        out.raw("\n::error file=");
        out.raw(relative_to(base, utf8_of(frame.source_url)));
        out.raw(",line=" + std::to_string(int64_t(frame.position.line) + 1));
        out.raw(",col=" + std::to_string(int64_t(frame.position.column) + 1));
        out.raw(",title=");
    } else {
        out.raw("\n::error title=");
    }
    std::string name = utf8_of(record.name);
    out.raw(!name.empty() && name != "Error" ? std::string_view(name) : std::string_view("error"));

    std::string message = utf8_of(record.message);
    if (message.empty()) {
        out.raw("::");
    } else {
        std::string_view text = message;
        size_t first_break = text.find('\n');
        out.raw(": ");
        out.raw(text.substr(0, first_break));
        out.raw("::");
        if (first_break != std::string_view::npos) {
            // The first line is the title's; of the rest, a single line is written whole, and of
            // several lines, what follows the first of them.
            std::string_view rest = text.substr(first_break + 1);
            size_t next_break = rest.find('\n');
            out.raw(next_break == std::string_view::npos ? rest : rest.substr(next_break + 1));
        }
    }
    for (const HostStackFrame& frame : stack.filled_frames()) {
        std::string path = relative_to(base, utf8_of(frame.source_url));
        std::string function_name = frame_name_display(frame, false);
        if (path.empty() && function_name.empty())
            continue;
        if (!function_name.empty()) {
            // "%0A" is the encoded line break of workflow commands; a real one would end the
            // command here.
            out.raw("%0A      at ");
            out.raw(function_name);
            out.raw(" (");
            out.raw(location_of(frame, base));
            out.raw(")");
        } else {
            out.raw("%0A      at ");
            out.raw(location_of(frame, base));
        }
    }
    out.raw("\n");
    return out.ok;
}

void print_github_annotation(const HostException& record)
{
    // The annotation bypasses the buffer, so buffered output has to go out first to keep its place
    // before it.
    if (Output::is_buffering_enabled())
        Output::flush();
    fmt::OutputSinkAdapter sink(Output::raw_stderr_writer());
    write_github_annotation(sink, record, base_directory());
    Output::raw_stderr_writer().flush();
}

}  // namespace kiv::errors
