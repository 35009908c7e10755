#pragma once
// Screenshots handed between processes through named POSIX shared memory: the creator writes the
// image into a new region and passes its name on; whoever maps it for good unlinks the name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv::wk {

// The name of a region ("/<prefix>-<pid>-<n>") and, when creating failed, the error text
// ("shm_open: ...", "ftruncate: ...", "mmap: ..."); a failed creation leaves no region behind.
struct CreatedRegion {
    std::string name;
    std::string error;
    bool ok() const { return error.empty(); }
};

// A new region named after `prefix` ("kiv-webview"), this process and the prefix's own counter
// (the first region of a process carries 1), holding a copy of `bytes`.
CreatedRegion create_region(std::string_view prefix, std::span<const uint8_t> bytes);

// A region mapped read-write; the mapping is unmapped by the destructor unless released.
class MappedRegion {
public:
    MappedRegion() = default;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;
    MappedRegion(MappedRegion&& other) noexcept { *this = static_cast<MappedRegion&&>(other); }
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    ~MappedRegion() { unmap(); }

    // Opens and maps the region; with `unlink`, its name goes whatever the outcome, so a
    // screenshot leaves nothing in the system. `error` is the errno of a failed open or mapping.
    static MappedRegion open(std::string_view name, size_t size, bool unlink, int& error);

    std::span<uint8_t> bytes() const { return { data_, size_ }; }
    explicit operator bool() const { return data_ != nullptr; }
    // Hands the mapping over (to be unmapped with munmap by its new owner).
    uint8_t* release();
    void unmap();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kiv::wk
