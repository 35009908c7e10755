#pragma once
// Bytes of a script's buffer or view held by native work past the call that gave them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/js_value.h"

namespace kiv {

// Bytes of a buffer or view that native work uses after the call returns (a pool job, a write that
// completes on a later turn): the buffer is pinned and the value protected until release(). A
// WebAssembly memory's bytes go through a copy instead: memory.grow() detaches its buffer even when
// pinned, and the memory is freed once collected. Hold and release on the script thread. A holder
// that keeps the value alive itself (a wrapper's slot) gives keep_alive false: releasing a copy
// then touches no engine state, which a finalizer may do.
class HeldBytes {
public:
    HeldBytes() = default;
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { release(); }

    // Holds `length` bytes from `offset` of the value's bytes; false (nothing held) when the value
    // is no bytes, the range lies outside them or the buffer cannot be pinned. A work that writes
    // the bytes gives `for_writing`: a copy then starts zeroed and write_back() delivers it.
    bool hold(EncodedJSValue value, uint64_t offset, uint64_t length, bool for_writing = false, bool keep_alive = true);
    // Copies the first `count` bytes of a copy into the value's range, when the value still holds
    // that range (a grown memory's old view does not); nothing for pinned bytes.
    void write_back(size_t count);
    void release();
    // Lets go without touching the engine, for a holder outliving its values (the VM going away).
    void forget();

    uint8_t* data() { return bytes; }
    size_t size() const { return length; }
    bool held() const { return value != js_value::empty; }
    bool is_copy() const { return copied; }
    EncodedJSValue held_value() const { return value; }

private:
    void release_copy();

    EncodedJSValue value = js_value::empty;
    std::vector<uint8_t> copy;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    uint64_t offset = 0;
    bool copied = false;
    bool pinned = false;
    bool protected_value = false;
};

}  // namespace kiv
