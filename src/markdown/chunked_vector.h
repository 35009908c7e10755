#pragma once
// A growable array in fixed chunks: growth never copies, and no single allocation outgrows the
// allocator's ordinary sizes, so a huge document costs the same per element as a small one. Chunks
// are left uninitialised until an element is stored: zeroing the first chunks of every vector cost
// a small document tens of microseconds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace md {

template<typename T, unsigned chunk_bits = 14>
class ChunkedVector {
    // Elements are copied into raw storage and never destroyed.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr size_t chunk_size = size_t(1) << chunk_bits;

    T& operator[](size_t i) { return chunks[i >> chunk_bits][i & (chunk_size - 1)]; }
    const T& operator[](size_t i) const { return chunks[i >> chunk_bits][i & (chunk_size - 1)]; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& back() { return (*this)[count - 1]; }
    void push_back(const T& value)
    {
        if (next == end) [[unlikely]]
            open_chunk();
        ::new (static_cast<void*>(next++)) T(value);
        count++;
    }
    void pop_back()
    {
        count--;
        next = &(*this)[count];
        end = chunks[count >> chunk_bits].get() + chunk_size;
    }
    // Keeps the chunks for the next use.
    void clear()
    {
        count = 0;
        next = end = nullptr;
    }

private:
    void open_chunk()
    {
        size_t chunk = count >> chunk_bits;
        if (chunk == chunks.size())
            chunks.push_back(Chunk(static_cast<T*>(::operator new(chunk_size * sizeof(T), std::align_val_t(alignof(T))))));
        next = chunks[chunk].get();
        end = next + chunk_size;
    }

    struct ReleaseChunk {
        void operator()(T* chunk) const { ::operator delete(chunk, std::align_val_t(alignof(T))); }
    };
    using Chunk = std::unique_ptr<T[], ReleaseChunk>;
    std::vector<Chunk> chunks;
    size_t count = 0;
    T* next = nullptr;  // the slot of the next element, within its chunk
    T* end = nullptr;
};

}  // namespace md
