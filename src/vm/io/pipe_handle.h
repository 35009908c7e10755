#pragma once
// The descriptor of a pipe reader or writer (`PollOrFd`): a file poll, a bare descriptor, or closed.
// Closing never blocks the loop's thread: the poll is released (its registration deleted first) and
// the descriptor is closed on the worker pool, except a non-blocking writable poll, closed at once.
// Descriptors 0, 1 and 2 are never closed. Also the writers' small helpers. Engine-free.

#include <cstdint>
#include <string_view>
#include <vector>

#include "sys/page_size.h"
#include "sys/sys_error.h"
#include "vm/io/file_poll.h"

namespace kiv {

class BufferedReader;

struct PollOrFd {
    enum class Tag : uint8_t { poll = 0, fd = 1, closed = 2 };
    Tag tag = Tag::closed;
    FilePoll* poll = nullptr;
    int32_t fd = FilePoll::no_fd;

    static PollOrFd of_fd(int32_t descriptor) { return PollOrFd { Tag::fd, nullptr, descriptor }; }
    static PollOrFd of_poll(FilePoll* p) { return PollOrFd { Tag::poll, p, FilePoll::no_fd }; }

    int32_t get_fd() const { return tag == Tag::poll ? poll->fd : tag == Tag::fd ? fd : FilePoll::no_fd; }
    bool is_open() const { return tag != Tag::closed; }
    void close();
    // The same; then, when a descriptor existed, the reader's end of input runs on this thread.
    void close_with_callback(BufferedReader* reader);

    // Descriptors handed to the worker pool for closing so far (for tests).
    static uint64_t pool_closes();
};

// A written-out buffer larger than one page gives its memory back down to one page.
void shrink_to_retained(std::vector<uint8_t>& list);

// Where a writer's own descriptor comes from: a path (opened relative to a directory) or a
// descriptor (duplicated, close-on-exec).
struct SinkTarget {
    bool is_path = false;
    std::string_view path;
    int32_t fd = -1;

    Maybe<int32_t> open(int directory, int flags, int mode) const;
};

}  // namespace kiv
