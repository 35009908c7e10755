#pragma once
// ls without the interpreter: option parsing, and one listing (one operand or one subdirectory of
// -R) rendered into its own buffer on a worker. Entries come in the directory's own order; the
// interpreter writes each listing's error and output when its task comes back.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "sys/sys_error.h"

namespace kiv::shell {

struct LsOptions {
    bool all = false;          // -a
    bool almost_all = false;   // -A
    bool directory = false;    // -d
    bool long_listing = false; // -l
    bool recursive = false;    // -R
    bool reverse = false;      // -r (accepted; the order stays the directory's)
    bool one_per_line = false; // -1 (entries are one per line anyway)
};

struct LsArgs {
    LsOptions options;
    size_t first_operand = 0;  // index of the first operand; the argument count when there is none
    std::string error;         // the whole message ("ls: illegal option -- x\n") when parsing failed
};

LsArgs parse_ls_args(std::span<const std::string_view> args);

// One listing. The owner fills the inputs, runs it on a worker and reads the results afterwards.
struct LsListing {
    Fd cwd = fd_none;            // relative paths are opened against it (fd_none: the process's)
    std::string path;            // operand or joined subdirectory path
    LsOptions options;
    bool print_header = false;   // "path:\n" before the entries
    int64_t now_secs = 0;        // set by the run under -l
    // Shared by every listing of one command when children are scheduled from workers; the
    // shell schedules them from its loop and leaves it null.
    std::atomic<uint64_t>* task_count = nullptr;

    std::string output;
    std::optional<SysError> error;
};

// Called once per subdirectory under -R, on the worker, after `task_count` was raised: the owner
// makes the child listing (path given, header on, same cwd, options and counter) and schedules it.
using LsScheduleChild = void (*)(void* context, const LsListing& parent, std::string child_path);

// Renders `listing` (worker thread).
void run_ls_listing(LsListing& listing, LsScheduleChild schedule_child, void* context);

// Filters and renders one entry named relative to `dir`.
void ls_add_entry(LsListing& listing, std::string_view name, Fd dir);

// The -l line of one entry: "drwxr-xr-x   2  1000  1000     4096 Jan 05 14:03 name\n".
void ls_append_long_line(std::string& out, const struct stat& info, std::string_view name, int64_t now_secs);

} // namespace kiv::shell
