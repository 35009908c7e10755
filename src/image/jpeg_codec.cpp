// JPEG through libjpeg-turbo's libjpeg interface: header reading, decoding straight to RGBA with the
// decoder's own downscaling, ICC profiles in and out, encoding with quality, 4:2:0 chroma and
// optional progressive scans. The library reports errors by longjmp, so the frames it can unwind
// hold only plain values; owned buffers are released after the jump lands.

#include "image/image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include <jpeglib.h>

namespace kiv::image {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf landing;
};

[[noreturn]] void jump_to_landing(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->landing, 1);
}

// Warnings (a corrupt but readable entropy segment) would go to stderr; the image is kept.
void ignore_message(j_common_ptr) {}

void install_error_manager(JpegErrorManager& errors)
{
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jump_to_landing;
    errors.base.output_message = ignore_message;
}

// The decode-time scale num/8 (1 to 8) whose output still covers the hint, at the smallest area.
unsigned choose_scale_eighths(uint32_t width, uint32_t height, SizeHint hint)
{
    if (hint.width == 0 || hint.height == 0 || (hint.width >= width && hint.height >= height))
        return 8;
    unsigned best = 8;
    uint64_t best_area = uint64_t(width) * height;
    // The shrinking factors in the order TurboJPEG lists them: 7/8 down to 1/8.
    for (unsigned eighths = 7; eighths >= 1; eighths--) {
        const uint64_t scaled_width = (uint64_t(width) * eighths + 7) / 8;
        const uint64_t scaled_height = (uint64_t(height) * eighths + 7) / 8;
        if (scaled_width < hint.width || scaled_height < hint.height)
            continue;
        if (scaled_width * scaled_height < best_area) {
            best = eighths;
            best_area = scaled_width * scaled_height;
        }
    }
    return best;
}

struct JpegDecodeState {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    uint8_t* pixels = nullptr;      // malloc'd, owned by the caller after the call
    JOCTET* icc = nullptr;          // malloc'd by the library
    unsigned icc_size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class JpegStep : uint8_t { header_only, decode };

// Plain values only in this frame: the library may longjmp back into it. No value is success.
std::optional<ImageErrorKind> run_jpeg_decode(JpegDecodeState& state, std::span<const uint8_t> bytes, uint64_t max_pixels,
                               SizeHint hint, JpegStep step)
{
    install_error_manager(state.errors);
    state.info.err = &state.errors.base;
    if (setjmp(state.errors.landing)) {
        jpeg_destroy_decompress(&state.info);
        return ImageErrorKind::DecodeFailed;
    }
    jpeg_create_decompress(&state.info);
    jpeg_mem_src(&state.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (step == JpegStep::decode)
        jpeg_save_markers(&state.info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&state.info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&state.info);
        return ImageErrorKind::DecodeFailed;
    }
    state.width = state.info.image_width;
    state.height = state.info.image_height;
    if (state.width < 1 || state.height < 1) {
        jpeg_destroy_decompress(&state.info);
        return ImageErrorKind::DecodeFailed;
    }
    if (step == JpegStep::header_only) {
        jpeg_destroy_decompress(&state.info);
        return std::nullopt;
    }
    if (!within_pixel_limit(state.width, state.height, max_pixels)) {
        jpeg_destroy_decompress(&state.info);
        return ImageErrorKind::TooManyPixels;
    }
    state.info.scale_num = choose_scale_eighths(state.width, state.height, hint);
    state.info.scale_denom = 8;
    // CMYK and YCCK photographs convert to RGB only through our own step below; the rest the
    // library converts to RGBA directly.
    const bool cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
    state.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(&state.info);
    const uint32_t out_width = state.info.output_width;
    const uint32_t out_height = state.info.output_height;
    state.pixels = static_cast<uint8_t*>(std::malloc(size_t(out_width) * out_height * 4));
    if (!state.pixels) {
        jpeg_destroy_decompress(&state.info);
        return ImageErrorKind::OutOfMemory;
    }
    jpeg_start_decompress(&state.info);
    const size_t stride = size_t(out_width) * 4;
    while (state.info.output_scanline < out_height) {
        JSAMPROW rows[8];
        const unsigned first = state.info.output_scanline;
        unsigned count = 0;
        while (count < 8 && first + count < out_height) {
            rows[count] = state.pixels + (first + count) * stride;
            count++;
        }
        if (jpeg_read_scanlines(&state.info, rows, count) == 0)
            break;
    }
    if (cmyk) {
        // Adobe writes inverted CMYK; R = C' x K' / 255 on the stored (inverted) values.
        const bool inverted = state.info.saw_Adobe_marker;
        uint8_t* p = state.pixels;
        for (size_t i = 0, n = size_t(out_width) * out_height; i < n; i++, p += 4) {
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            p[0] = uint8_t((c * k + 127) / 255);
            p[1] = uint8_t((m * k + 127) / 255);
            p[2] = uint8_t((y * k + 127) / 255);
            p[3] = 255;
        }
    }
    if (!jpeg_read_icc_profile(&state.info, &state.icc, &state.icc_size)) {
        state.icc = nullptr;
        state.icc_size = 0;
    }
    jpeg_finish_decompress(&state.info);
    state.width = out_width;
    state.height = out_height;
    jpeg_destroy_decompress(&state.info);
    return std::nullopt;
}

} // namespace

std::expected<ImageSize, ImageErrorKind> read_jpeg_size(std::span<const uint8_t> bytes)
{
    JpegDecodeState state;
    if (const auto failure = run_jpeg_decode(state, bytes, 0, {}, JpegStep::header_only))
        return std::unexpected(*failure);
    return ImageSize{state.width, state.height};
}

DecodeResult decode_jpeg(std::span<const uint8_t> bytes, uint64_t max_pixels, SizeHint hint)
{
    JpegDecodeState state;
    const auto failure = run_jpeg_decode(state, bytes, max_pixels, hint, JpegStep::decode);
    PixelBuffer pixels(state.pixels);
    if (failure) {
        std::free(state.icc);
        return std::unexpected(*failure);
    }
    DecodedImage image;
    image.width = state.width;
    image.height = state.height;
    image.pixels = std::move(pixels);
    if (state.icc && state.icc_size > 0)
        image.icc.assign(state.icc, state.icc + state.icc_size);
    std::free(state.icc);
    return image;
}

namespace {

struct JpegEncodeState {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    unsigned char* output = nullptr;   // malloc'd by the library
    unsigned long output_size = 0;
};

bool run_jpeg_encode(JpegEncodeState& state, const DecodedImage& image, uint8_t quality, bool progressive,
                     std::span<const uint8_t> icc)
{
    install_error_manager(state.errors);
    state.info.err = &state.errors.base;
    if (setjmp(state.errors.landing)) {
        jpeg_destroy_compress(&state.info);
        return false;
    }
    jpeg_create_compress(&state.info);
    jpeg_mem_dest(&state.info, &state.output, &state.output_size);
    state.info.image_width = image.width;
    state.info.image_height = image.height;
    state.info.input_components = 4;
    state.info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&state.info);
    jpeg_set_quality(&state.info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    // 4:2:0: the luma plane at full resolution, both chroma planes halved in each direction.
    state.info.comp_info[0].h_samp_factor = 2;
    state.info.comp_info[0].v_samp_factor = 2;
    state.info.comp_info[1].h_samp_factor = state.info.comp_info[1].v_samp_factor = 1;
    state.info.comp_info[2].h_samp_factor = state.info.comp_info[2].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&state.info);
    jpeg_start_compress(&state.info, TRUE);
    if (!icc.empty())
        jpeg_write_icc_profile(&state.info, icc.data(), static_cast<unsigned>(icc.size()));
    const size_t stride = size_t(image.width) * 4;
    while (state.info.next_scanline < state.info.image_height) {
        JSAMPROW row = image.pixels.data() + state.info.next_scanline * stride;
        jpeg_write_scanlines(&state.info, &row, 1);
    }
    jpeg_finish_compress(&state.info);
    jpeg_destroy_compress(&state.info);
    return true;
}

} // namespace

EncodeResult encode_jpeg(const DecodedImage& image, uint8_t quality, bool progressive, std::span<const uint8_t> icc)
{
    JpegEncodeState state;
    if (!run_jpeg_encode(state, image, quality, progressive, icc) || !state.output || state.output_size == 0) {
        std::free(state.output);
        return std::unexpected(ImageErrorKind::EncodeFailed);
    }
    return EncodedBytes(state.output, state.output_size, release_with_free);
}

} // namespace kiv::image
