#pragma once
// Writes that wait for a full descriptor instead of failing: a parent can hand us a pipe or socket
// it made non-blocking, and output that must arrive whole (Kiv.write to a descriptor, standard
// output under a slow reader) waits for the reader rather than losing bytes on EAGAIN.

#include <string_view>

#include "sys/sys_error.h"

namespace kiv::sys {

// As write_all, but EAGAIN waits until the descriptor takes bytes again and an interrupted call is
// repeated.
Maybe<void> write_all_waiting(Fd fd, std::string_view bytes);
// After EAGAIN from a write: waits until `fd` takes bytes again, or reports an error or hang-up
// (which the next write turns into its errno). False when the wait itself failed.
bool wait_writable(Fd fd);

}  // namespace kiv::sys
