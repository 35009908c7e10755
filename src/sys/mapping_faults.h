#pragma once
// Mappings of files handed to script (Kiv.mmap). A file can shrink under its mapping, and touching
// a page past its new end raises SIGBUS. For a guarded mapping the fatal-signal handler asks
// `recover` first: the page is replaced by a page of zeros, so the read (in compiled script or in
// native code) goes on, and the fault is recorded for the mapping's owner, who raises it as an
// error at its next safe point. The signal side takes no lock and allocates nothing.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::mapping_faults {

struct Guard;

// Guards [start, start + length), a mapping of `path` owned by `owner` (a virtual machine).
// Null when the memory for the record could not be had (the mapping is then unguarded).
Guard* guard(void* start, size_t length, std::string_view path, const void* owner);
// Before the mapping is unmapped. A recorded fault not taken yet stays to be taken.
void release(Guard* guard);

enum class Outcome { not_guarded, recovered, unrecoverable };
// From the signal handler: `address` faulted. `path` receives the mapped file's path (NUL-ended)
// when the address is inside a guarded mapping.
Outcome recover(void* address, const char** path);

// Any fault recorded and not taken yet, by any owner: one relaxed load.
bool any_pending();
// Takes one recorded fault of `owner`: the path of the file that shrank.
bool take_fault(const void* owner, std::string& path);
// At exit: a fault no owner took (the program ended in the callback that touched the page) is
// still said, on `fd`.
void write_untaken(int fd);

}  // namespace kiv::mapping_faults
