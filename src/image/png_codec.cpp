// PNG through libpng: every colour type and bit depth decodes to 8-bit RGBA (tRNS becomes alpha,
// 16-bit samples keep their high byte, no gamma correction), with the iCCP profile; encoding
// writes RGBA or indexed colour with PLTE, tRNS and iCCP at a chosen compression level. libpng
// reports errors by longjmp, so these frames hold only plain values and raw pointers.

#include "image/image_codecs.h"

#include <cstring>

#include <png.h>

namespace kiv::image {

namespace {

// Moves PNG data between memory and libpng in both directions. Callbacks feed libpng from a span
// or collect its output in a growing buffer, while run_png_decode and run_png_encode make the
// libpng calls in their required order. Everything allocated on the way is recorded in a state
// struct owned by the outer function, which frees it or hands it on whether the run ended normally
// or by a longjmp. The public functions thus deal in results and owned buffers and do not touch
// libpng themselves.
struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // offset never exceeds size, so the subtraction cannot wrap, whereas offset + length could.
    // png_error does not return; it jumps to the setjmp in run_png_decode.
    if (length > reader->size - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void ignore_warning(png_structp, png_const_charp) {}

// Lives in decode_png, outside the frame that calls setjmp, so pointers stored before a longjmp
// still have defined values when they are freed.
struct PngDecodeState {
    uint8_t* pixels = nullptr;     // malloc'd; the caller owns it after the call
    png_bytep* rows = nullptr;     // malloc'd row pointers
    uint8_t* icc = nullptr;        // malloc'd copy
    size_t icc_size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ImageErrorKind failure = ImageErrorKind::DecodeFailed;
};

// Destroys the libpng structs on each way out, but leaves the buffers in state to the caller, also
// on failure. failure stays DecodeFailed unless a more exact reason is set.
bool run_png_decode(PngDecodeState& state, std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
    if (!png) {
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    PngReader reader{bytes.data(), bytes.size(), 0};
    // Errors raised by libpng from here on return to this point. png and info are not assigned
    // after it, so they can still be destroyed here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Our own limit decides (checked below before any pixel allocation), not libpng's default.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    if (width < 1 || height < 1) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!within_pixel_limit(width, height, max_pixels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        state.failure = ImageErrorKind::TooManyPixels;
        return false;
    }
    // Expansion turns palettes into RGB, small grey samples into 8 bits and tRNS into alpha. The
    // later filler of 0xFF applies to images that still have no alpha channel.
    png_set_expand(png);
    png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Valid only after png_read_update_info, which applies the transforms to the row size. The
    // buffer is laid out for four bytes per pixel, so any other row size must stop here.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    state.width = width;
    state.height = height;
    // Stored in state at once, so that an error while reading the rows leaves both blocks for
    // decode_png to free.
    state.pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
    state.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!state.pixels || !state.rows) {
        png_destroy_read_struct(&png, &info, nullptr);
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    for (uint32_t y = 0; y < height; y++)
        state.rows[y] = state.pixels + size_t(y) * width * 4;
    png_read_image(png, state.rows);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    // The profile precedes the image data in a PNG, so png_read_info has already stored it. It
    // belongs to info and must be copied before the structs are destroyed. If the copy cannot be
    // allocated, the image is still returned, without a profile.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) && profile && profile_size > 0) {
        state.icc = static_cast<uint8_t*>(std::malloc(profile_size));
        if (state.icc) {
            std::memcpy(state.icc, profile, profile_size);
            state.icc_size = profile_size;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

DecodeResult decode_png(std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    PngDecodeState state;
    const bool ok = run_png_decode(state, bytes, max_pixels);
    // Takes over the pixels before ok is tested, so the failure return also releases a partly read
    // image.
    PixelBuffer pixels(state.pixels);
    std::free(state.rows);
    if (!ok) {
        std::free(state.icc);
        return std::unexpected(state.failure);
    }
    DecodedImage image;
    image.width = state.width;
    image.height = state.height;
    image.pixels = std::move(pixels);
    if (state.icc)
        image.icc.assign(state.icc, state.icc + state.icc_size);
    std::free(state.icc);
    return image;
}

namespace {

struct PngWriter {
    uint8_t* data = nullptr;    // malloc'd, grown by doubling
    size_t size = 0;
    size_t capacity = 0;
};

void write_to_memory(png_structp png, png_bytep bytes, png_size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (writer->size + length > writer->capacity) {
        size_t capacity = writer->capacity ? writer->capacity : 4096;
        // Doubles until the new bytes fit: with 4000 bytes held and 10000 arriving, 4096 grows to
        // 16384.
        while (capacity < writer->size + length)
            capacity *= 2;
        // The result is kept apart from writer->data because a failed realloc leaves the old block
        // allocated; encode_png_rows still has to free it.
        auto* grown = static_cast<uint8_t*>(std::realloc(writer->data, capacity));
        if (!grown)
            png_error(png, "out of memory");
        writer->data = grown;
        writer->capacity = capacity;
    }
    std::memcpy(writer->data + writer->size, bytes, length);
    writer->size += length;
}

// A null flush callback would make libpng fall back on its stdio flush, which takes the io pointer
// for a FILE.
void flush_nothing(png_structp) {}

// The rows to write: RGBA pixels, or palette indices with their palette.
struct PngEncodeInput {
    uint32_t width;
    uint32_t height;
    const uint8_t* rows;
    // In bytes: width * 4 for RGBA and width for indices.
    size_t stride;
    const uint8_t* palette;     // RGBA entries; null for RGBA input
    uint16_t palette_size;
};

// Kept in encode_png_rows for the same reason as the decode state: its pointers must survive a
// longjmp.
struct PngEncodeState {
    PngWriter writer;
    png_bytep* rows = nullptr;
    ImageErrorKind failure = ImageErrorKind::EncodeFailed;
};

bool run_png_encode(PngEncodeState& state, const PngEncodeInput& input, uint8_t compression_level,
                    std::span<const uint8_t> icc)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
    if (!png) {
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // A profile libpng finds inconsistent is dropped with a warning instead of failing the write.
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, &state.writer, write_to_memory, flush_nothing);
    // Values from default_compression_level upwards leave libpng's own setting in place; lower
    // ones are passed on, capped at 9.
    if (compression_level < default_compression_level)
        png_set_compression_level(png, compression_level > 9 ? 9 : compression_level);
    const bool indexed = input.palette != nullptr;
    png_set_IHDR(png, info, input.width, input.height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
    if (indexed) {
        png_color colours[256];
        png_byte alphas[256];
        bool translucent = false;
        // The fixed arrays hold 256 entries; encode_png_indexed checks the palette size before it
        // gets here.
        for (unsigned i = 0; i < input.palette_size; i++) {
            colours[i] = {input.palette[i * 4], input.palette[i * 4 + 1], input.palette[i * 4 + 2]};
            alphas[i] = input.palette[i * 4 + 3];
            translucent |= alphas[i] != 255;
        }
        // libpng copies both tables, so the arrays may go out of scope before anything is written.
        // tRNS is left out when all entries are opaque.
        png_set_PLTE(png, info, colours, input.palette_size);
        if (translucent)
            png_set_tRNS(png, info, alphas, input.palette_size, nullptr);
    }
    state.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * input.height));
    if (!state.rows) {
        png_destroy_write_struct(&png, &info);
        state.failure = ImageErrorKind::OutOfMemory;
        return false;
    }
    // The cast satisfies libpng's signature; the rows are only read.
    for (uint32_t y = 0; y < input.height; y++)
        state.rows[y] = const_cast<png_bytep>(input.rows + y * input.stride);
    // Writes the header, profile and palette chunks, so all png_set calls for them must come
    // before it.
    png_write_info(png, info);
    png_write_image(png, state.rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

EncodeResult encode_png_rows(const PngEncodeInput& input, uint8_t compression_level, std::span<const uint8_t> icc)
{
    PngEncodeState state;
    const bool ok = run_png_encode(state, input, compression_level, icc);
    std::free(state.rows);
    // The output may be partly written when an error occurs, so it is freed here. A run that
    // produced no bytes also counts as a failure.
    if (!ok || state.writer.size == 0) {
        std::free(state.writer.data);
        return std::unexpected(state.failure);
    }
    // Hands the block over with a release function that matches the realloc it came from.
    return EncodedBytes(state.writer.data, state.writer.size, release_with_free);
}

} // namespace

EncodeResult encode_png(const DecodedImage& image, uint8_t compression_level, std::span<const uint8_t> icc)
{
    // The null palette is what selects RGBA output in run_png_encode.
    return encode_png_rows({image.width, image.height, image.pixels.data(), size_t(image.width) * 4, nullptr, 0},
                           compression_level, icc);
}

EncodeResult encode_png_indexed(const IndexedImage& image, uint8_t compression_level, std::span<const uint8_t> icc)
{
    if (image.palette_size < 1 || image.palette_size > 256)
        return std::unexpected(ImageErrorKind::EncodeFailed);
    return encode_png_rows({image.width, image.height, image.indices, image.width, image.palette, image.palette_size},
                           compression_level, icc);
}

} // namespace kiv::image
