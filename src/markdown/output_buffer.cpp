#include "markdown/output_buffer.h"

#include <mimalloc.h>

#include "sys/huge_pages.h"

namespace md {

namespace {

void* reallocate_block(void* block, size_t bytes) { return mi_realloc(block, bytes); }
void release_block(void* block) { mi_free(block); }

thread_local const BufferAllocator* thread_allocator = &default_buffer_allocator;

}  // namespace

const BufferAllocator default_buffer_allocator { reallocate_block, release_block };

const BufferAllocator* use_buffer_allocator(const BufferAllocator* allocator)
{
    return std::exchange(thread_allocator, allocator ? allocator : &default_buffer_allocator);
}

OutputBuffer::OutputBuffer()
    : allocator_(thread_allocator)
{
}

OutputBuffer::~OutputBuffer()
{
    if (char* bytes = std::exchange(bytes_, nullptr))
        allocator_->release(bytes);
}

bool OutputBuffer::grow_for(size_t more)
{
    if (failed_)
        return false;
    if (more > SIZE_MAX / 2 - used_) {
        failed_ = true;
        capacity_ = used_;
        return false;
    }
    size_t needed = used_ + more;
    size_t doubled = capacity_ * 2;
    // Growth is geometric even when memory runs short: growing to the exact size instead would
    // turn every later write into a reallocation.
    return grow_to(needed > doubled ? (needed > 8 ? needed : 8) : doubled, true);
}

bool OutputBuffer::grow_to(size_t capacity, bool fail)
{
    // The bytes past `used_` are never read, so the room is not zeroed.
    void* grown = allocator_->reallocate(bytes_, capacity);
    if (!grown) {
        if (fail) {
            failed_ = true;
            capacity_ = used_;
        }
        return false;
    }
    bytes_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
}

void OutputBuffer::advise_huge_pages()
{
    if (bytes_)
        kiv::advise_huge_pages(bytes_, capacity_);
}

OwnedBytes OutputBuffer::take()
{
    OwnedBytes bytes(std::exchange(bytes_, nullptr), std::exchange(used_, 0), allocator_);
    capacity_ = 0;
    return bytes;
}

}  // namespace md
