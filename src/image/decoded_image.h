#pragma once
// The pixel buffer every stage of the pipeline passes on: 8-bit RGBA, straight alpha, tight rows,
// top row first, with the source's ICC profile beside it. No stage converts colours.

#include "image/image_job.h"

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <span>
#include <vector>

namespace kiv::image {

// Owned malloc'd bytes; moves only.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(uint8_t* data) : data_(data) {}
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    PixelBuffer(PixelBuffer&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    PixelBuffer& operator=(PixelBuffer&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = other.data_;
            other.data_ = nullptr;
        }
        return *this;
    }
    ~PixelBuffer() { reset(); }

    // Null when the allocation fails.
    static PixelBuffer allocate(size_t bytes) { return PixelBuffer(static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1))); }

    uint8_t* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* release()
    {
        uint8_t* data = data_;
        data_ = nullptr;
        return data;
    }
    void reset()
    {
        uint8_t* data = data_;
        data_ = nullptr;
        std::free(data);
    }
    // Keeps the first `bytes`; the buffer stays as it was when the allocator refuses.
    void shrink(size_t bytes)
    {
        if (void* smaller = std::realloc(data_, bytes ? bytes : 1))
            data_ = static_cast<uint8_t*>(smaller);
    }

private:
    uint8_t* data_ = nullptr;
};

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelBuffer pixels;             // width x height x 4 bytes
    std::vector<uint8_t> icc;       // empty when the source carried no profile

    size_t byte_size() const { return size_t(width) * height * 4; }
    std::span<const uint8_t> view() const { return {pixels.data(), byte_size()}; }

    // A fresh image of the given size, or OutOfMemory.
    static std::expected<DecodedImage, ImageErrorKind> allocate(uint32_t width, uint32_t height)
    {
        DecodedImage image;
        image.width = width;
        image.height = height;
        image.pixels = PixelBuffer::allocate(image.byte_size());
        if (!image.pixels)
            return std::unexpected(ImageErrorKind::OutOfMemory);
        return image;
    }
};

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// True when width x height stays within the job's limit.
inline bool within_pixel_limit(uint64_t width, uint64_t height, uint64_t max_pixels)
{
    return width * height <= max_pixels;
}

// free() as an EncodedBytes release routine, for buffers the libraries and our writers malloc.
inline void release_with_free(void* data) { std::free(data); }

using DecodeResult = std::expected<DecodedImage, ImageErrorKind>;
using EncodeResult = std::expected<EncodedBytes, ImageErrorKind>;

} // namespace kiv::image
