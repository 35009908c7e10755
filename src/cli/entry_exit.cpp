/*
 * Both ways out end in `exit_after_rejected_entry`, which leaves through the machine's
 * `global_exit` callback. The load-error path first reports what went wrong, then joins it.
 * Reports go through the buffered `Output` writer, where `false` selects standard error, and are
 * flushed before the next step, so text is not left waiting in the buffer when the process ends.
 */
#include "cli/entry_exit.h"

#include "startup/crash_report.h"
#include "sys/output.h"

namespace kiv::cli {

std::atomic<bool> unhandled_error_reported { false };

namespace {

// A sink on the calling thread's buffered standard-error writer.
class StderrSink final : public fmt::Sink {
public:
    bool write(std::string_view bytes) override
    {
        Output::write_str(false, bytes);
        return true;
    }
};

}

// The log is created by the first call, and C++ runs that initialisation once even with concurrent
// callers. Later use of the log takes no lock here.
logger::Log& process_log()
{
    // Never destroyed: exit callbacks may still print it.
    static logger::Log* log = new logger::Log();
    return *log;
}

void clear_messages(logger::Log* log)
{
    if (!log)
        return;
    log->messages.clear();
    log->owned_buffers.clear();
    // The counts are fields of their own, so emptying the list alone would leave them at their old
    // values.
    log->errors = 0;
    log->warnings = 0;
}

void print_log(const logger::Log& log)
{
    // Text already buffered goes out first, so it appears ahead of the log.
    Output::flush();
    StderrSink sink;
    log.print(sink);
    Output::flush();
}

std::string version_line()
{
    std::string line = "Kiv v";
    line += crash_handler::product_version_full;
    line += '+';
    // At most nine characters are taken. A shorter revision is used whole, because starting at 0
    // is in range even for an empty one.
    line += crash_handler::source_revision.substr(0, 9);
    line += " (Linux x64)";
    return line;
}

void exit_on_entry_load_error(EntryExitVm& vm, AnyErrorCode code)
{
    // An absent or empty log falls through to one line with the error's name, so a failed load
    // still prints something. Nothing here sets an exit code: the status is whatever
    // `vm.exit_code` holds.
    if (vm.log && vm.log->has_any()) {
        print_log(*vm.log);
        // Emptied once printed, so that a later print of the same log during exit does not repeat
        // these messages.
        clear_messages(vm.log);
    } else {
        std::string line = "Error occurred loading entry point: ";
        line += AnyError::name(code);
        line += '\n';
        Output::write_str(false, line);
        Output::flush();
    }
    exit_after_rejected_entry(vm);
}

void exit_after_rejected_entry(EntryExitVm& vm)
{
    // Set before `on_exit`, so exit handlers that look at the flag already see the exit under way.
    if (vm.exiting)
        *vm.exiting = true;
    if (vm.on_exit)
        vm.on_exit(vm.vm);
    // Read after `on_exit`, so an error reported while the handlers ran also gets the version
    // trailer. With no reported error, nothing is added.
    if (unhandled_error_reported.load()) {
        std::string text;
        if (vm.pending_source_map_note)
            text += vm.pending_source_map_note(vm.vm);
        text += '\n';
        text += Output::pretty_fmt("<d>", Output::stderr_colors);
        text += version_line();
        text += Output::pretty_fmt("<r>\n", Output::stderr_colors);
        Output::write_str(false, text);
        Output::flush();
    }
    // The code is read last, so a value stored by an exit handler counts; a null pointer gives 0.
    // `global_exit` is called without a check, unlike `on_exit`, so the caller must set it.
    vm.global_exit(vm.vm, vm.exit_code ? *vm.exit_code : 0);
}

}
