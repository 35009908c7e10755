#pragma once
// The release primitives shared by every record that owns more than memory: the three descriptor-
// closing rules, the close task that closes a descriptor on the worker pool, the string view that
// owns either bytes or an engine string reference, engine string references, shared counts and
// secret texts. Every release takes the field first (writes its absent value), then releases what
// it read, so a second release does nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "sys/sys_error.h"

namespace kiv {

// Which descriptors a record's release may close.
enum class CloseRule : uint8_t {
    A, // above 2 (as unsigned) and not none: most records
    B, // anything but none and AT_FDCWD; 0, 1 and 2 are closed: records that own standard descriptors
    C, // above 2 (as unsigned), no test for none: stream lists and child-process standard streams
};

bool close_rule_applies(CloseRule rule, Fd fd);

// Closes `fd` when the rule says so, through the descriptor helpers of sys_error.h; close is
// called once, never retried on EINTR, and its failure is ignored.
void close_by_rule(CloseRule rule, Fd fd);

// The take rule for a descriptor field: the field becomes none, then what it held is closed.
inline void take_and_close(CloseRule rule, Fd& field)
{
    Fd held = field;
    field = fd_none;
    close_by_rule(rule, held);
}

// Closes a descriptor whose close may block (a file being sent, a pipe) on the process-wide worker
// pool, by rule C. Allocates the task; an allocation failure ends the process as out of memory.
void close_on_worker_pool(Fd fd);

// An engine (WTF) string implementation; only its leading 32-bit reference word is touched here.
struct EngineStringImpl;

namespace engine_string {
// The engine's string destructor. The engine bridge installs it before any engine string exists;
// the system layer knows engine strings only as counted words.
using Destroyer = void (*)(EngineStringImpl* impl);
void set_destroyer(Destroyer destroy);
// Drops one reference: the word counts in steps of 2 (bit 0 marks static strings, which never reach
// 2); the thread that sees the old value 2 destroys the string through the engine.
void deref(EngineStringImpl* impl);
} // namespace engine_string

// A text that is borrowed bytes (tag 0), owned bytes (tag 1, freed when the capacity is not 0) or
// one reference of an engine string (tag 2).
struct Utf8SliceOrString {
    enum Tag : uint8_t { borrowed = 0, owned = 1, engine_string = 2 };

    Tag tag = borrowed;
    const char* bytes = nullptr; // borrowed and owned
    size_t length = 0;
    size_t capacity = 0;                     // owned: malloc'ed capacity; 0 means nothing to free
    EngineStringImpl* string_impl = nullptr; // engine_string

    static Utf8SliceOrString borrow(std::string_view text) { return {borrowed, text.data(), text.size(), 0, nullptr}; }
    // Takes over a malloc'ed buffer.
    static Utf8SliceOrString adopt(char* data, size_t length, size_t capacity)
    {
        return {owned, data, length, capacity, nullptr};
    }
    static Utf8SliceOrString adopt_engine_string(EngineStringImpl* impl) { return {engine_string, nullptr, 0, 0, impl}; }

    // Releases what the view holds and leaves it an empty borrowed view.
    void drop();
};

// Drops one reference of a record with an atomic count; true when the caller held the last one and
// must now destroy the record (the acquire fence has been issued).
inline bool drop_atomic_reference(std::atomic<uint32_t>& count)
{
    if (count.fetch_sub(1, std::memory_order_release) != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// Zeroes every byte of a secret's length with a store the compiler may not drop. Records with
// several secrets zero all of them before freeing any.
void zero_secret(char* bytes, size_t length);

// Takes the secret (the fields become empty), zeroes it, then frees it (malloc'ed storage). A text
// of length 0 is neither zeroed nor freed.
void zero_and_free_secret(char*& bytes, size_t& length);

// Records that hold only descriptors and files.

// Three descriptors kept together (the project-creation command); each closed by rule B.
struct DescriptorTriple {
    Fd fds[3] = {fd_none, fd_none, fd_none};

    void release();
};

// A temporary file (the test runner's): the descriptor, then the file itself, then the path.
struct TempFile {
    std::optional<std::string> path; // absent once released
    Fd fd = fd_none;

    // Closes the descriptor by rule A, unlinks the path (retried on EINTR, other failures
    // ignored) and frees it. A released record is left alone.
    void release();
};

// An open file with its path (the test runner's).
struct OpenFile {
    std::optional<std::string> path; // absent once released
    Fd fd = fd_none;

    // The descriptor closed by rule A, then the path freed.
    void release();
};

// Either owned path texts or a descriptor.
struct PathOrDescriptor {
    std::optional<std::string> path;
    std::string destination; // the second path text
    Fd fd = fd_none;

    // Owned paths are freed; otherwise the descriptor is closed by rule A.
    void release();
};

// A boxed descriptor of the command-line helpers, closed by rule A when the box is released.
class OwnedFd {
public:
    explicit OwnedFd(Fd fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { release(); }

    Fd get() const { return fd_; }
    void release() { take_and_close(CloseRule::A, fd_); }

private:
    Fd fd_;
};

// The HTTP client's list of buffered items, each an owned buffer and a descriptor.
struct BufferedFdList {
    struct Item {
        ByteList buffer;
        Fd fd = fd_none;
    };

    std::vector<Item> items;

    // Empties the list first (so a second clear closes nothing), then closes each item's
    // descriptor by rule C and frees its buffer, in order. The list keeps its storage.
    void clear();
};

} // namespace kiv
