#pragma once
// The byte sink behind standard output and standard error. Output never fails from the writer's
// point of view: a failed or short write drops the rest silently, so a closed pipe or a full disk
// cannot turn into an error in the middle of a message. A closed pipe on standard output is noted
// for the script thread, which reports it afterwards (`Output::take_stdout_broken_pipe`).

#include "sys/sys_error.h"

#include <cstddef>
#include <string_view>

namespace kiv {

struct BufferedFdWriter {
    Fd fd = fd_none;
    char* buffer = nullptr;   // owned by whoever set the writer up (the thread's output source)
    size_t capacity = 0;      // 0: unbuffered
    size_t length = 0;        // bytes waiting in `buffer`

    // The writer's two operations: buffer or write the bytes, and write out what is buffered. Both
    // always succeed from the caller's point of view.
    void write_all(std::string_view bytes);
    void write(std::string_view bytes) { write_all(bytes); }
    void flush();

    // Writes everything or stops quietly at the first failing or zero-length write(2).
    static void direct_write(Fd fd, const char* bytes, size_t count);
};

}
