#pragma once
// The growable byte buffer that renderers write into, whose growth may fail: a failed growth marks
// the buffer failed and drops that write and every later one, so the parse still runs to its end
// and the render entry point reports out of memory instead of the process ending. A buffer lives
// for one render, so the mark never outlasts it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace md {

// Where buffers get their bytes; tests substitute one that fails.
struct BufferAllocator {
    // Null on failure, the block then unchanged; a null block allocates.
    void* (*reallocate)(void* block, size_t bytes);
    void (*release)(void* block);
};
extern const BufferAllocator default_buffer_allocator;

// The allocator that buffers created afterwards on this thread take; returns the one it replaces.
const BufferAllocator* use_buffer_allocator(const BufferAllocator*);

// Rendered bytes handed to the caller, released with the allocator that made them.
class OwnedBytes {
public:
    OwnedBytes() = default;
    OwnedBytes(char* bytes, size_t length, const BufferAllocator* allocator)
        : bytes_(bytes)
        , length_(length)
        , allocator_(allocator)
    {
    }
    OwnedBytes(const OwnedBytes&) = delete;
    OwnedBytes& operator=(const OwnedBytes&) = delete;
    OwnedBytes(OwnedBytes&& other) noexcept { *this = std::move(other); }
    OwnedBytes& operator=(OwnedBytes&& other) noexcept
    {
        if (this != &other) {
            release();
            bytes_ = std::exchange(other.bytes_, nullptr);
            length_ = std::exchange(other.length_, 0);
            allocator_ = other.allocator_;
        }
        return *this;
    }
    ~OwnedBytes() { release(); }

    const char* data() const { return bytes_; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return std::string_view(bytes_, length_); }
    operator std::string_view() const { return view(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    void release()
    {
        if (char* bytes = std::exchange(bytes_, nullptr))
            allocator_->release(bytes);
        length_ = 0;
    }
    char* bytes_ = nullptr;
    size_t length_ = 0;
    const BufferAllocator* allocator_ = &default_buffer_allocator;
};

class OutputBuffer {
public:
    OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    OutputBuffer(OutputBuffer&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr))
        , used_(std::exchange(other.used_, 0))
        , capacity_(std::exchange(other.capacity_, 0))
        , failed_(std::exchange(other.failed_, false))
        , allocator_(other.allocator_)
    {
    }
    OutputBuffer& operator=(OutputBuffer&& other) noexcept
    {
        if (this != &other) {
            if (bytes_)
                allocator_->release(bytes_);
            bytes_ = std::exchange(other.bytes_, nullptr);
            used_ = std::exchange(other.used_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            failed_ = std::exchange(other.failed_, false);
            allocator_ = other.allocator_;
        }
        return *this;
    }
    ~OutputBuffer();

    // Room ahead, as a guess of the output's size: when it cannot be had the buffer stays usable
    // and grows as it is written.
    void reserve(size_t capacity)
    {
        if (capacity > capacity_ && !failed_)
            grow_to(capacity, false);
    }
    void append(std::string_view bytes)
    {
        if (bytes.size() > capacity_ - used_) [[unlikely]] {
            if (!grow_for(bytes.size()))
                return;
        }
        if (bytes.empty())
            return;  // an empty view may hold no pointer, which memcpy must not see
        std::memcpy(bytes_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void append(const char* bytes, size_t length) { append(std::string_view(bytes, length)); }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // Room for `length` more bytes, written through the pointer returned and kept with `commit`;
    // null when the room cannot be had.
    char* extend(size_t length)
    {
        if (length > capacity_ - used_) [[unlikely]] {
            if (!grow_for(length))
                return nullptr;
        }
        return bytes_ + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - bytes_); }
    void advise_huge_pages();

    bool failed() const { return failed_; }
    bool empty() const { return used_ == 0; }
    size_t size() const { return used_; }
    char back() const { return bytes_[used_ - 1]; }
    char operator[](size_t i) const { return bytes_[i]; }
    void clear() { used_ = 0; }
    std::string_view view() const { return std::string_view(bytes_, used_); }
    // Hands the bytes over without a copy; the buffer is empty afterwards. The block keeps its
    // spare room: shrinking a large block would copy it, and callers convert and drop the output.
    OwnedBytes take();

private:
    bool grow_for(size_t more);
    bool grow_to(size_t capacity, bool fail);

    char* bytes_ = nullptr;
    size_t used_ = 0;
    // After a failure the capacity reads as the used size, so every later write takes the
    // growth path, which drops it: the writes themselves test nothing more.
    size_t capacity_ = 0;
    bool failed_ = false;
    const BufferAllocator* allocator_;
};

}  // namespace md
