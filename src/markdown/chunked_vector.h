#pragma once
// A growable array in fixed chunks: growth never copies, and no single allocation outgrows the
// allocator's ordinary sizes, so a huge document costs the same per element as a small one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace md {

template<typename T, unsigned chunk_bits = 14>
class ChunkedVector {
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
        *next++ = value;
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
            chunks.push_back(std::make_unique<T[]>(chunk_size));
        next = chunks[chunk].get();
        end = next + chunk_size;
    }

    std::vector<std::unique_ptr<T[]>> chunks;
    size_t count = 0;
    T* next = nullptr;  // the slot of the next element, within its chunk
    T* end = nullptr;
};

}  // namespace md
