// Named shared-memory regions for screenshots.

#include "webview/webkit/shm_region.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv::wk {

namespace {

// Carries image bytes from one process to another through named shared memory. create_region makes
// a fresh name, sizes the region and copies the bytes in; MappedRegion::open maps such a region by
// name and can remove the name in the same call. A mapping belongs to one MappedRegion at a time,
// and moving, release and unmap leave the old holder empty.
std::string error_text(const char* step, int error)
{
    std::string text = step;
    text += ": ";
    text += strerror(error);
    return text;
}

// One counter per prefix that this process uses; the host and the runtime each use one prefix.
std::atomic<uint32_t>& counter_of(std::string_view prefix)
{
    static std::atomic<uint32_t> webview_counter { 0 };
    static std::atomic<uint32_t> other_counter { 0 };
    return prefix == "kiv-webview" ? webview_counter : other_counter;
}

}  // namespace

CreatedRegion create_region(std::string_view prefix, std::span<const uint8_t> bytes)
{
    CreatedRegion region;
    // fetch_add returns the old value, hence the 1 added. Relaxed order is enough because the
    // numbers only have to differ.
    uint32_t number = counter_of(prefix).fetch_add(1, std::memory_order_relaxed) + 1;
    char name[48];
    // The prefix is no terminated string, so its length is passed along. With "kiv-webview" and
    // ten digits each for process and counter the name takes 34 characters, which fits.
    snprintf(name, sizeof name, "/%.*s-%d-%u", int(prefix.size()), prefix.data(), int(getpid()), number);
    region.name = name;
    // O_EXCL makes an existing name an error instead of reusing another region's memory.
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        region.error = error_text("shm_open", errno);
        return region;
    }
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        // Saved first, since close and shm_unlink may overwrite errno.
        int error = errno;
        close(fd);
        shm_unlink(name);
        region.error = error_text("ftruncate", error);
        return region;
    }
    // An empty image maps nothing; the region stays, empty.
    if (!bytes.empty()) {
        void* mapping = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        int error = errno;
        // The mapping stays valid without the descriptor.
        close(fd);
        if (mapping == MAP_FAILED) {
            shm_unlink(name);
            region.error = error_text("mmap", error);
            return region;
        }
        std::memcpy(mapping, bytes.data(), bytes.size());
        // Ends only this process's mapping; the contents remain under the name until it is
        // unlinked.
        munmap(mapping, bytes.size());
    } else {
        close(fd);
    }
    return region;
}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept
{
    // Without this check a self-move would unmap the region and lose it.
    if (this != &other) {
        unmap();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

MappedRegion MappedRegion::open(std::string_view name, size_t size, bool unlink, int& error)
{
    MappedRegion region;
    error = 0;
    std::string path(name);
    int fd = shm_open(path.c_str(), O_RDWR, 0);
    if (fd < 0) {
        error = errno;
        if (unlink)
            shm_unlink(path.c_str());
        return region;
    }
    // mmap refuses a length of 0, so that case skips the call and is reported as EINVAL.
    void* mapping = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (mapping == MAP_FAILED)
        error = size ? errno : EINVAL;
    close(fd);
    // Removing the name does not disturb a mapping already made.
    if (unlink)
        shm_unlink(path.c_str());
    if (mapping != MAP_FAILED) {
        region.data_ = static_cast<uint8_t*>(mapping);
        region.size_ = size;
    }
    return region;
}

uint8_t* MappedRegion::release()
{
    uint8_t* data = data_;
    data_ = nullptr;
    size_ = 0;
    return data;
}

void MappedRegion::unmap()
{
    uint8_t* data = data_;
    size_t size = size_;
    // Cleared before unmapping, so a second call finds nothing to do.
    data_ = nullptr;
    size_ = 0;
    if (data)
        munmap(data, size);
}

}  // namespace kiv::wk
