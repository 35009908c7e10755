#pragma once
// Path scratch memory: fixed-size path buffers taken from and returned to a small per-thread pool, so
// building a path costs no allocation in the common case, and PathBuilder for paths assembled part by part.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/limits.h"
#include "sys/sys_error.h"

namespace kiv {

// One path buffer of plat::path_max bytes. The object is also its holder: an empty PathBuffer holds
// nothing, and releasing (explicitly or on destruction) hands the buffer back to the calling thread's pool.
class PathBuffer {
public:
    static constexpr size_t capacity = plat::path_max;
    // Idle buffers a thread keeps; a buffer returned to a full pool is freed.
    static constexpr size_t pool_limit = 4;

    PathBuffer() = default;
    PathBuffer(const PathBuffer&) = delete;
    PathBuffer& operator=(const PathBuffer&) = delete;
    PathBuffer(PathBuffer&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
    PathBuffer& operator=(PathBuffer&& other) noexcept
    {
        if (this != &other) {
            release(*this);
            bytes_ = std::exchange(other.bytes_, nullptr);
        }
        return *this;
    }
    ~PathBuffer() { release(*this); }

    // Pops the most recently returned idle buffer of this thread, or allocates one (out of memory ends
    // the process). `acquire` is the same operation.
    static PathBuffer take_from_pool();
    static PathBuffer acquire() { return take_from_pool(); }
    // Pushes the buffer onto this thread's pool, or frees it when the pool is full. Leaves `buffer` empty.
    static void return_to_pool(PathBuffer&& buffer);
    // Empties the holder and returns its buffer, if any, to the pool.
    static void release(PathBuffer& holder)
    {
        if (holder.bytes_ != nullptr)
            return_to_pool(std::move(holder));
    }

    bool empty() const { return bytes_ == nullptr; }
    char* data() { return bytes_; }
    const char* data() const { return bytes_; }
    static constexpr size_t size() { return capacity; }

    // Idle buffers in this thread's pool (for tests and diagnostics).
    static size_t idle_count_for_testing();

private:
    char* bytes_ = nullptr;
};

// A path under construction inside a PathBuffer; no terminator is kept.
class PathBuilder {
public:
    PathBuilder() : buffer_(PathBuffer::take_from_pool()) {}

    // Appends one component: "./" and leading '/' are dropped when the builder already holds text,
    // trailing '/' always, and '\' is written as '/'. Fails with ENAMETOOLONG, leaving the builder
    // unchanged, when the text would reach the buffer size.
    Maybe<void> append(std::string_view component);

    // Appends the text to a PATH-style list (':' in front when the list is not empty; an empty builder
    // adds nothing) and returns the buffer to the pool.
    static void finish_into_path_list(std::string& list, PathBuilder&& builder);

    std::string_view text() const { return {buffer_.data(), length_}; }
    size_t length() const { return length_; }

private:
    PathBuffer buffer_;
    size_t length_ = 0;
};

} // namespace kiv
