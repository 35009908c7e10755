#pragma once
// A growable byte list (capacity, pointer, length) on the process allocator.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace kiv {

class ByteList {
public:
    ByteList() = default;
    explicit ByteList(std::string_view bytes) { append(bytes); }
    ByteList(const ByteList&) = delete;
    ByteList& operator=(const ByteList&) = delete;
    ByteList(ByteList&& other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr))
        , len_(std::exchange(other.len_, 0))
        , cap_(std::exchange(other.cap_, 0))
    {
    }
    ByteList& operator=(ByteList&& other) noexcept
    {
        if (this != &other) {
            free_storage();
            ptr_ = std::exchange(other.ptr_, nullptr);
            len_ = std::exchange(other.len_, 0);
            cap_ = std::exchange(other.cap_, 0);
        }
        return *this;
    }
    ~ByteList() { free_storage(); }

    static ByteList with_capacity(size_t capacity)
    {
        ByteList list;
        list.ensure_total_capacity(capacity);
        return list;
    }

    char* data() { return ptr_; }
    const char* data() const { return ptr_; }
    size_t size() const { return len_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return len_ == 0; }
    std::string_view view() const { return {ptr_, len_}; }
    std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t*>(ptr_), len_}; }
    char operator[](size_t i) const { return ptr_[i]; }

    // The reserved room after the bytes; `commit` adds bytes written there to the length.
    std::span<char> unused() { return {ptr_ + len_, cap_ - len_}; }
    void commit(size_t n) { len_ += n; }

    // Capacity at least doubles, so appends are amortised O(1).
    void ensure_total_capacity(size_t capacity)
    {
        if (capacity > cap_)
            grow_to(capacity < cap_ * 2 ? cap_ * 2 : capacity);
    }
    void ensure_unused_capacity(size_t n) { ensure_total_capacity(len_ + n); }

    void append(std::string_view bytes)
    {
        const size_t n = bytes.size();
        if (n == 0)
            return;
        ensure_unused_capacity(n);
        char* to = ptr_ + len_;
        const char* from = bytes.data();
        // Names and punctuation are a few bytes; a call to memcpy costs more than the copy.
        if (n >= 8 && n <= 16) {
            uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n < 4) {
            to[0] = from[0];
            to[n >> 1] = from[n >> 1];
            to[n - 1] = from[n - 1];
        } else {
            std::memcpy(to, from, n);
        }
        len_ += n;
    }
    void append_byte(char byte)
    {
        if (len_ == cap_)
            ensure_unused_capacity(1);
        ptr_[len_++] = byte;
    }
    void append_n(char byte, size_t n)
    {
        ensure_unused_capacity(n);
        std::memset(ptr_ + len_, byte, n);
        len_ += n;
    }
    // Appends the UTF-8 form of Latin-1 bytes: ASCII unchanged, every other byte as two bytes.
    void append_latin1(const char* latin1, size_t length);
    void append_latin1(std::string_view latin1) { append_latin1(latin1.data(), latin1.size()); }

    void resize(size_t n)
    {
        ensure_total_capacity(n);
        len_ = n;
    }
    void clear() { len_ = 0; }
    // Frees the storage.
    void reset()
    {
        free_storage();
        ptr_ = nullptr;
        len_ = cap_ = 0;
    }
    // Hands the storage (from mi_malloc) to the caller; the list is left empty.
    char* release()
    {
        len_ = cap_ = 0;
        return std::exchange(ptr_, nullptr);
    }

private:
    void grow_to(size_t capacity);
    void free_storage();

    char* ptr_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

} // namespace kiv
