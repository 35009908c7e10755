#pragma once
// A growable list of trivially copyable items in an arena, with a 32-bit length: the lexer's
// string pool and token list, and the parser's lists while it fills them. Growth doubles through
// the allocator's remap, so the old block is not left behind in the arena.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/allocator.h"
#include "base/panic.h"

namespace kiv::shell {

template<typename T>
class ArenaList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ArenaList() = default;
    explicit ArenaList(Allocator allocator) : allocator_(allocator) { }
    ArenaList(const ArenaList&) = delete;
    ArenaList& operator=(const ArenaList&) = delete;
    ArenaList(ArenaList&& other) noexcept { *this = static_cast<ArenaList&&>(other); }
    ArenaList& operator=(ArenaList&& other) noexcept
    {
        if (this != &other) {
            release();
            allocator_ = other.allocator_;
            ptr_ = other.ptr_;
            len_ = other.len_;
            cap_ = other.cap_;
            other.ptr_ = nullptr;
            other.len_ = other.cap_ = 0;
        }
        return *this;
    }
    ~ArenaList() { release(); }

    uint32_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    T* data() { return ptr_; }
    const T* data() const { return ptr_; }
    T& operator[](uint32_t i) { return ptr_[i]; }
    const T& operator[](uint32_t i) const { return ptr_[i]; }
    T& back() { return ptr_[len_ - 1]; }
    const T& back() const { return ptr_[len_ - 1]; }

    void reserve(uint32_t capacity)
    {
        if (capacity <= cap_)
            return;
        void* grown = ptr_ ? allocator_.remap(ptr_, plain_alignment_log2, sizeof(T) * size_t(capacity))
                           : allocator_.alloc(sizeof(T) * size_t(capacity), plain_alignment_log2);
        if (!grown)
            out_of_memory();
        ptr_ = static_cast<T*>(grown);
        cap_ = capacity;
    }
    void push(const T& item)
    {
        if (len_ == cap_)
            grow(1);
        ptr_[len_++] = item;
    }
    void append(const T* items, uint32_t count)
    {
        if (count > cap_ - len_)
            grow(count);
        std::memcpy(static_cast<void*>(ptr_ + len_), items, sizeof(T) * count);
        len_ += count;
    }
    void pop() { --len_; }
    void truncate(uint32_t length) { len_ = length; }

    // Hands the storage over (the arena frees it); the list is empty afterwards.
    T* take()
    {
        T* items = ptr_;
        ptr_ = nullptr;
        len_ = cap_ = 0;
        return items;
    }
    // Frees the storage early (it would go with the arena anyway).
    void release()
    {
        if (ptr_ && allocator_.vtable)
            allocator_.free(ptr_);
        ptr_ = nullptr;
        len_ = cap_ = 0;
    }

private:
    void grow(uint32_t more)
    {
        uint64_t wanted = uint64_t(len_) + more;
        uint64_t capacity = cap_ < 8 ? 8 : uint64_t(cap_) * 2;
        while (capacity < wanted)
            capacity *= 2;
        if (capacity > UINT32_MAX) {
            if (wanted > UINT32_MAX)
                panic_with_message("shell: list longer than 4 GiB");
            capacity = UINT32_MAX;
        }
        reserve(static_cast<uint32_t>(capacity));
    }

    Allocator allocator_ {};
    T* ptr_ = nullptr;
    uint32_t len_ = 0;
    uint32_t cap_ = 0;
};

} // namespace kiv::shell
