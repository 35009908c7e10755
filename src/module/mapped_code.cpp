#include "module/mapped_code.h"

#include <sys/mman.h>

namespace kiv::module_loader {

std::shared_ptr<MappedCode> MappedCode::map(int fd, uint64_t offset, uint64_t length)
{
    if (!length)
        return nullptr;
    // Faulted in on first touch: populating at map time drains the page lists on every call, which
    // measured slower than the faults it saves.
    void* data = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, off_t(offset));
    if (data == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<MappedCode>(new MappedCode(static_cast<uint8_t*>(data), size_t(length)));
}

MappedCode::~MappedCode()
{
    if (data_)
        ::munmap(data_, length_);
}

std::span<uint8_t> MappedCode::release()
{
    std::span<uint8_t> bytes(data_, length_);
    data_ = nullptr;
    length_ = 0;
    return bytes;
}

} // namespace kiv::module_loader
