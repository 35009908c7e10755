#pragma once
// The ways out of a run once the entry module was tried: printing and clearing the diagnostics log
// that loading left, the report of an entry that could not be loaded, and the end after the entry's
// promise was rejected. The virtual machine hands over the few parts of itself these paths use.

#include <atomic>
#include <cstdint>
#include <string>

#include "sys/any_error.h"
#include "toolchain/logger.h"

namespace kiv::cli {

// The diagnostics log of the command line: commands append to it, and `cli::start` prints it when
// the command fails with an error code.
logger::Log& process_log();

// Set by the run loop's uncaught-error callback once it has printed an error.
extern std::atomic<bool> unhandled_error_reported;

// The parts of a virtual machine that the exit paths read and call.
struct EntryExitVm {
    void* vm = nullptr;
    logger::Log* log = nullptr; // may be absent
    bool* exiting = nullptr;
    const uint32_t* exit_code = nullptr;
    void (*on_exit)(void* vm) = nullptr;                            // exit handlers, profiles
    [[noreturn]] void (*global_exit)(void* vm, uint32_t code) = nullptr;
    std::string (*pending_source_map_note)(void* vm) = nullptr;     // may be absent; empty for none
};

// Drops every message of a present log and sets its counts to 0.
void clear_messages(logger::Log* log);
// Every message of the log on standard error through the buffered writer, flushed before and after.
void print_log(const logger::Log& log);
// "Kiv v<version>+<revision> (Linux x64)".
std::string version_line();

[[noreturn]] void exit_on_entry_load_error(EntryExitVm& vm, AnyErrorCode code);
[[noreturn]] void exit_after_rejected_entry(EntryExitVm& vm);

}
