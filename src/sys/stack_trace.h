#pragma once
// Raw stack traces for crash reports: a frame-pointer walk that proves every page it reads is mapped
// before reading it, so a damaged stack ends the walk instead of faulting inside the crash handler.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv {

// One step of the walk: the current frame pointer in, the next return address out.
class StackIterator {
public:
    explicit StackIterator(uintptr_t frame_pointer) : m_frame_pointer(frame_pointer) {}
    std::optional<uintptr_t> next();

private:
    uintptr_t m_frame_pointer;
};

// A view on collected return addresses.
struct StackTrace {
    uint64_t* addresses = nullptr;
    size_t capacity = 0;
    size_t count = 0;

    // Walks from the caller's frame into `slots`; with `first_address`, drops the entries before the
    // first one equal to it (keeps all when none is). Returns the number kept.
    static size_t capture(std::optional<uintptr_t> first_address, uint64_t* slots, size_t capacity);
};

}
