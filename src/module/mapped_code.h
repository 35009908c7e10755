#pragma once
// A read-only mapping of the compiled-code section of a transpiler cache file: made while the file
// is open for its entry, so the engine's compiled code costs no second open, and handed to the
// engine whole (or unmapped with its last owner). Engine-free.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kiv::module_loader {

class MappedCode {
public:
    // Maps `length` bytes of the open file `fd` from `offset` (a multiple of the page size); null
    // when the mapping fails.
    static std::shared_ptr<MappedCode> map(int fd, uint64_t offset, uint64_t length);
    ~MappedCode();
    MappedCode(const MappedCode&) = delete;
    MappedCode& operator=(const MappedCode&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, length_}; }
    // Gives up the mapping: the caller unmaps it (`munmap`) when done; empty afterwards.
    std::span<uint8_t> release();

private:
    MappedCode(uint8_t* data, size_t length) : data_(data), length_(length) {}
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
};

// The version of this engine build's compiled code: code stored by another build is never used.
uint64_t compiled_code_version();

} // namespace kiv::module_loader
