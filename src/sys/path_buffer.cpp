/*
 * Recycles heap blocks of PathBuffer::capacity bytes through a thread-local stack and assembles
 * paths inside them. Taking pops a block or calls mi_malloc; returning pushes it or calls mi_free.
 * Both go through enter_pool, which sets the busy flag that they clear before leaving. The pool
 * belongs to its thread and needs no lock, and a block joins the pool of whichever thread gives it
 * back.
 */
#include "sys/path_buffer.h"

#include <cerrno>
#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

namespace {

enum class PoolState : uint8_t { not_created, alive, destroyed };

// Trivially destructible so that it stays readable after the reaper below has run at thread exit.
struct Pool {
    char* idle[PathBuffer::pool_limit];
    uint8_t count;
    PoolState state;
    bool busy;  // inside a pool operation on this thread
};

thread_local Pool pool {};

struct PoolReaper {
    ~PoolReaper()
    {
        for (uint8_t i = 0; i < pool.count; ++i)
            mi_free(pool.idle[i]);
        pool.count = 0;
        pool.state = PoolState::destroyed;
    }
};

// Enters the pool for one operation, creating it (and registering its clean-up) on first use.
Pool& enter_pool()
{
    if (pool.busy)
        panic_with_message("PathBuffer pool entered re-entrantly");
    if (pool.state == PoolState::destroyed)
        panic_with_message("PathBuffer pool used after thread exit clean-up");
    if (pool.state == PoolState::not_created) {
        // Constructing this object is what schedules its destructor for thread exit; without it
        // the idle blocks would leak. Once it has run, taking a block or returning a held one
        // panics.
        static thread_local PoolReaper reaper;
        (void)reaper;
        pool.state = PoolState::alive;
    }
    pool.busy = true;
    return pool;
}

} // namespace

PathBuffer PathBuffer::take_from_pool()
{
    Pool& p = enter_pool();
    PathBuffer buffer;
    if (p.count > 0) {
        buffer.bytes_ = p.idle[--p.count];
    } else {
        buffer.bytes_ = static_cast<char*>(mi_malloc(capacity));
        if (buffer.bytes_ == nullptr) {
            p.busy = false;
            out_of_memory();
        }
    }
    p.busy = false;
    return buffer;
}

void PathBuffer::return_to_pool(PathBuffer&& buffer)
{
    // Emptying the holder first keeps its destructor from returning the block twice. An empty
    // holder leaves before enter_pool, so it may still be destroyed after the reaper has run.
    char* bytes = std::exchange(buffer.bytes_, nullptr);
    if (bytes == nullptr)
        return;
    Pool& p = enter_pool();
    if (p.count < pool_limit)
        p.idle[p.count++] = bytes;
    else
        mi_free(bytes);
    p.busy = false;
}

size_t PathBuffer::idle_count_for_testing() { return pool.count; }

Maybe<void> PathBuilder::append(std::string_view component)
{
    if (length_ > 0) {
        if (component.size() >= 2 && component[0] == '.' && component[1] == '/')
            component.remove_prefix(2);
        while (!component.empty() && component.front() == '/')
            component.remove_prefix(1);
        while (!component.empty() && component.back() == '/')
            component.remove_suffix(1);
        if (component.empty())
            return {};
    } else {
        if (component.empty())
            return {};
        size_t end = component.size();
        while (end > 0 && component[end - 1] == '/')
            --end;
        // A component made only of '/' is the root.
        component = end == 0 ? component.substr(0, 1) : component.substr(0, end);
    }
    // A root, or a component whose final '\' was written as '/', already supplies the separator:
    // "/" then "usr" gives "/usr", while "usr" then "bin" needs 3 + 1 + 3 = 7 bytes.
    bool needs_separator = length_ > 0 && buffer_.data()[length_ - 1] != '/';
    size_t needed = length_ + (needs_separator ? 1 : 0) + component.size();
    if (needed >= PathBuffer::capacity)
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::TODO, component));
    char* out = buffer_.data();
    if (needs_separator)
        out[length_++] = '/';
    for (char c : component)
        out[length_++] = c == '\\' ? '/' : c;
    return {};
}

void PathBuilder::finish_into_path_list(std::string& list, PathBuilder&& builder)
{
    if (builder.length_ > 0) {
        if (!list.empty())
            list.push_back(':');
        list.append(builder.text());
    }
    // The length must not outlive the block, since text() would pair it with a null pointer.
    builder.length_ = 0;
    PathBuffer::release(builder.buffer_);
}

} // namespace kiv
