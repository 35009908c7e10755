// WebP through libwebp: still images decode to RGBA (animations are refused), the ICCP chunk is read
// through the demuxer, and encoding is lossy at a quality or lossless, with the profile added by
// the muxer.

#include "image/image_codecs.h"

#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace kiv::image {

// Fails unless libwebp recognises the header and both sides are at least 1, so the casts to
// uint32_t never see a negative number and decode_webp can size its buffer from the result.
std::expected<ImageSize, ImageErrorKind> read_webp_size(std::span<const uint8_t> bytes)
{
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height) || width < 1 || height < 1)
        return std::unexpected(ImageErrorKind::DecodeFailed);
    return ImageSize{uint32_t(width), uint32_t(height)};
}

namespace {

// An empty vector stands for no profile and also for input the demuxer cannot open; a missing
// profile is therefore not an error for decode_webp. The demuxer reads `bytes` in place, so the
// span must outlive it.
std::vector<uint8_t> read_webp_icc(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> profile;
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer)
        return profile;
    if (WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) {
        WebPChunkIterator chunk;
        // Chunk numbers start at 1 in libwebp. The iterator points into the input, so the profile
        // is copied before the release.
        if (WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
            if (chunk.chunk.bytes && chunk.chunk.size > 0)
                profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    WebPDemuxDelete(demuxer);
    return profile;
}

} // namespace

// The header is checked against the pixel limit before anything is allocated, so a small input
// that declares a huge image costs no memory.
DecodeResult decode_webp(std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    const auto size = read_webp_size(bytes);
    if (!size)
        return std::unexpected(size.error());
    if (!within_pixel_limit(size->width, size->height, max_pixels))
        return std::unexpected(ImageErrorKind::TooManyPixels);
    auto image = DecodedImage::allocate(size->width, size->height);
    if (!image)
        return image;
    // Decoding into our own buffer saves the copy out of the library's.
    const int stride = int(size->width) * 4;
    // Given the buffer's size, libwebp fails rather than write past it. A row takes four bytes a
    // pixel: a width of 100 gives a stride of 400.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image->pixels.data(), image->byte_size(), stride))
        return std::unexpected(ImageErrorKind::DecodeFailed);
    image->icc = read_webp_icc(bytes);
    return image;
}

EncodeResult encode_webp(const DecodedImage& image, uint8_t quality, bool lossless, std::span<const uint8_t> icc)
{
    uint8_t* bitstream = nullptr;
    const int stride = int(image.width) * 4;
    // Both encoders allocate the output themselves and return 0 on failure; `quality` plays no
    // part in the lossless one.
    const size_t size = lossless
        ? WebPEncodeLosslessRGBA(image.pixels.data(), int(image.width), int(image.height), stride, &bitstream)
        : WebPEncodeRGBA(image.pixels.data(), int(image.width), int(image.height), stride, float(quality), &bitstream);
    if (size == 0 || !bitstream) {
        WebPFree(bitstream);
        return std::unexpected(ImageErrorKind::EncodeFailed);
    }
    // Without a profile the encoder's buffer is handed over as it is, with WebPFree as its
    // deleter.
    if (icc.empty())
        return EncodedBytes(bitstream, size, WebPFree);
    WebPMux* mux = WebPMuxNew();
    if (!mux) {
        WebPFree(bitstream);
        return std::unexpected(ImageErrorKind::OutOfMemory);
    }
    const WebPData image_data{bitstream, size};
    const WebPData profile{icc.data(), icc.size()};
    WebPData assembled{nullptr, 0};
    // The 0 arguments tell the muxer not to copy, so `bitstream` and `icc` must stay alive until
    // WebPMuxAssemble has written its own buffer. That is why both are released only below.
    const bool ok = WebPMuxSetImage(mux, &image_data, 0) == WEBP_MUX_OK
        && WebPMuxSetChunk(mux, "ICCP", &profile, 0) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK
        && assembled.bytes && assembled.size > 0;
    WebPMuxDelete(mux);
    WebPFree(bitstream);
    if (!ok) {
        WebPDataClear(&assembled);
        return std::unexpected(ImageErrorKind::EncodeFailed);
    }
    return EncodedBytes(const_cast<uint8_t*>(assembled.bytes), assembled.size, WebPFree);
}

} // namespace kiv::image
