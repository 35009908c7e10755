#include "module/mapped_code.h"

#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

namespace kiv::module_loader {

namespace {

// The bytes read into pages of their own, for a file offset the system cannot map (the cache aligns
// code to 4 KB; some systems have 16 KB or 64 KB pages) or a file that cannot be mapped. The pages
// are released as a mapping is.
uint8_t* read_into_pages(int fd, uint64_t offset, size_t length)
{
    void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    auto* data = static_cast<uint8_t*>(pages);
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, data + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::munmap(pages, length);
            return nullptr;
        }
        done += size_t(got);
    }
    ::mprotect(pages, length, PROT_READ);
    return data;
}

} // namespace

std::shared_ptr<MappedCode> MappedCode::map(int fd, uint64_t offset, uint64_t length)
{
    if (!length)
        return nullptr;
    static const uint64_t page_size = uint64_t(::sysconf(_SC_PAGESIZE));
    if (offset % page_size == 0) {
        // Faulted in on first touch: populating at map time drains the page lists on every call, which
        // measured slower than the faults it saves.
        void* data = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, off_t(offset));
        if (data != MAP_FAILED)
            return std::shared_ptr<MappedCode>(new MappedCode(static_cast<uint8_t*>(data), size_t(length)));
    }
    uint8_t* read = read_into_pages(fd, offset, size_t(length));
    if (!read)
        return nullptr;
    return std::shared_ptr<MappedCode>(new MappedCode(read, size_t(length)));
}

std::shared_ptr<MappedCode> MappedCode::adopt(uint8_t* data, size_t length)
{
    return std::shared_ptr<MappedCode>(new MappedCode(data, length));
}

std::shared_ptr<MappedCode> MappedCode::hold(void* owner, std::span<const uint8_t> bytes, void (*free_owner)(void*))
{
    auto code = std::shared_ptr<MappedCode>(new MappedCode(const_cast<uint8_t*>(bytes.data()), bytes.size()));
    code->owner_ = owner;
    code->free_owner_ = free_owner;
    return code;
}

MappedText::~MappedText()
{
    ::munmap(base_, length_);
}

MappedCode::~MappedCode()
{
    if (owner_)
        free_owner_(owner_);
    else if (data_)
        ::munmap(data_, length_);
}

std::span<uint8_t> MappedCode::release()
{
    if (owner_)
        return {};
    std::span<uint8_t> bytes(data_, length_);
    data_ = nullptr;
    length_ = 0;
    return bytes;
}

void* MappedCode::take_owner()
{
    void* owner = owner_;
    owner_ = nullptr;
    if (owner) {
        data_ = nullptr;
        length_ = 0;
    }
    return owner;
}

} // namespace kiv::module_loader
