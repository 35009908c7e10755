#pragma once
// Putting a finished file or directory in its final place: an atomic replace where the file system
// allows it, a copy where the two names lie on different file systems.
//
// Names are a directory descriptor and a terminated path; pass AT_FDCWD for names relative to the
// current directory (fd_none works only with absolute paths).

#include "sys/any_error.h"
#include "sys/syscalls.h"

namespace kiv::sys {

// Renames, replacing an existing target (file or directory, empty or not). After an exchange the
// old target has the source's name; callers delete that name next.
Maybe<void> rename_replace_at(Fd dir, const char* source, Fd target_dir, const char* target);

// rename_replace_at, copying the file when the names lie on different file systems. 0 or a code.
AnyErrorCode rename_or_copy_at(Fd dir, const char* source, Fd target_dir, const char* target);

Maybe<void> move_at(Fd dir, const char* source, Fd target_dir, const char* target, bool allow_copy);

// Copies the file to the target, then removes the source (which stays when the copy fails).
Maybe<void> move_by_copy_at(Fd dir, const char* source, Fd target_dir, const char* target);

// Writes the whole content of `source` (from offset 0) to a new `target`, with the source's mode
// and (where permitted) owner.
Maybe<void> copy_fd_to_path_at(Fd source, Fd target_dir, const char* target);

// Renames an already open file, copying it when the rename crosses file systems. 0 or a code.
AnyErrorCode move_file_at(Fd source_fd, Fd dir, const char* source, Fd target_dir, const char* target);

// Copies the data of one descriptor into another: in the kernel where possible, else by chunks.
Maybe<void> copy_file_data(Fd source, Fd target);

// One read of at most min(limit, 32,768) bytes and the writes of those bytes; 0 at end of file.
Maybe<size_t> copy_chunk(Fd source, Fd target, size_t limit);

} // namespace kiv::sys
