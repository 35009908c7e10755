#pragma once
// A read-only mapping of the compiled-code section of a transpiler cache file: made while the file
// is open for its entry, so the engine's compiled code costs no second open, and handed to the
// engine whole (or unmapped with its last owner); or code a pool thread's compiler made, held where
// it lies. Engine-free.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kiv::module_loader {

class MappedCode {
public:
    // Maps `length` bytes of the open file `fd` from `offset` (a multiple of the page size); null
    // when the mapping fails.
    static std::shared_ptr<MappedCode> map(int fd, uint64_t offset, uint64_t length);
    ~MappedCode();
    MappedCode(const MappedCode&) = delete;
    MappedCode& operator=(const MappedCode&) = delete;

    // Takes over `length` bytes of a mapping made by the caller (page-aligned): unmapped with the last
    // owner, or by the engine after `release`.
    static std::shared_ptr<MappedCode> adopt(uint8_t* data, size_t length);

    // Takes over `bytes`, which `owner` keeps in memory (code the engine serialized on a pool thread):
    // `free_owner(owner)` runs with the last owner unless `take_owner` handed it on. The engine then
    // decodes the bytes where they lie; a copy into pages of its own cost a mapping, its faults and
    // an unmapping a module, on the lock every thread's page faults take.
    static std::shared_ptr<MappedCode> hold(void* owner, std::span<const uint8_t> bytes, void (*free_owner)(void*));

    std::span<const uint8_t> bytes() const { return {data_, length_}; }
    // Gives up the mapping: the caller unmaps it (`munmap`) when done; empty afterwards, and empty for
    // held bytes (see `take_owner`).
    std::span<uint8_t> release();
    // Gives up the owner of held bytes (the caller frees it); null for a mapping. Empty afterwards.
    void* take_owner();

    // The engine's code-cache key hash of the text this code was compiled from (text_key_hash), set
    // by the reader from the entry's checked output hash; 0 when unknown.
    uint32_t text_hash() const { return text_hash_; }
    void set_text_hash(uint32_t hash) { text_hash_ = hash; }

private:
    MappedCode(uint8_t* data, size_t length) : data_(data), length_(length) {}
    uint8_t* data_ = nullptr;
    void* owner_ = nullptr;
    void (*free_owner_)(void*) = nullptr;
    size_t length_ = 0;
    uint32_t text_hash_ = 0;
};

// The head of a cache file mapped whole (everything before its compiled code): the module's output
// is read where it lies, so the text costs no copy and no fresh pages. Unmapped with its last owner.
class MappedText {
public:
    MappedText(uint8_t* base, size_t length, std::string_view text) : base_(base), length_(length), text_(text) {}
    ~MappedText();
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    // The output, all ASCII.
    std::string_view text() const { return text_; }

private:
    uint8_t* base_;
    size_t length_;
    std::string_view text_;
};

// The key hash a module's provider gives the engine for its text when it has compiled
// code, derived from the cache's content hash of the text's UTF-8 bytes: the engine otherwise hashes
// every module's whole text again to look its code up. The code is compiled under the same hash.
// Never 0, which stands for no hash.
inline uint32_t text_key_hash(uint64_t content_hash)
{
    uint32_t hash = uint32_t(content_hash ^ (content_hash >> 32));
    return hash ? hash : 1;
}

// The version of this engine build's compiled code: code stored by another build is never used.
uint64_t compiled_code_version();

} // namespace kiv::module_loader
