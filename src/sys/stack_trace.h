#pragma once
// Raw stack traces for crash reports: a frame-pointer walk that proves every page it reads is mapped
// before reading it, so a damaged stack ends the walk instead of faulting inside the crash handler.
// It allocates nothing and takes no lock.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv {

// One step of the walk: the current frame pointer in, the next return address out. A frame record
// is two words: the caller's saved frame pointer, then the return address.
class StackIterator {
public:
    explicit StackIterator(uintptr_t frame_pointer) : m_frame_pointer(frame_pointer) {}
    // The return address of the current frame, moving to the caller's frame; none at the end of the
    // chain or at the first doubtful pointer.
    std::optional<uintptr_t> next();
    uintptr_t frame_pointer() const { return m_frame_pointer; }

private:
    uintptr_t m_frame_pointer;
};
using StackWalker = StackIterator;

// A view on collected return addresses.
struct StackTrace {
    uint64_t* addresses = nullptr;
    size_t capacity = 0;
    size_t count = 0;

    // Walks from the caller's frame into `slots`; with `first_address`, drops the entries before the
    // first one equal to it (keeps all when none is). Returns the number kept.
    static size_t capture(std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity);
};

namespace debug {
// The same walk under the name the rest of the system uses.
size_t capture_stack_trace(std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity);
}

}
