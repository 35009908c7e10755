// One image job from start to end: read the input, sniff, decode, orient, run the operations in
// their fixed order, encode. Each stage frees its input as soon as its output exists.

#include "image/image_pipeline.h"

#include "image/image_codecs.h"
#include "image/image_kernels.h"
#include "image/palette_quantiser.h"
#include "image/placeholder.h"
#include "sys/syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

namespace kiv::image {

namespace {

// Takes a job from its input bytes to a single ImageResult, passing one DecodedImage by reference
// through helpers that swap in a new pixel buffer whenever its shape changes. Helpers hand back an
// optional error or an expected value, and run_image_job turns the first failure into the result
// and stops. The decoder's size hint is worked out before decoding from the same orientation,
// rotation and resize that are applied afterwards, so those calculations must change together.
// Header-only metadata shares the sniffing and the size readers but skips the pixels where the
// header suffices.
constexpr size_t longest_path = 1024;
constexpr uint64_t largest_input_file = 256u << 20;
// Shared by resize_image and size_hint_of, so the height the decoder is told to cover and the
// height later derived have the same ceiling.
constexpr uint32_t largest_derived_height = 262143;

// Reads a path whole into `storage`; a failure is the result to report.
std::optional<ImageResult> read_input_file(std::string_view path, std::string& storage)
{
    // 1023 bytes is the longest path accepted; a longer one fails before any system call.
    if (path.size() >= longest_path)
        return ImageResult::failure(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the regular-file test
    // below gets to reject it. O_CLOEXEC keeps the descriptor out of programs started meanwhile by
    // other threads.
    auto opened = sys::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (!opened)
        return ImageResult::failure(SysError::with_path(opened.error().errnum, SyscallTag::open, path));
    const Fd fd = *opened;
    // Each return after the open goes through here, so the descriptor is closed once on every
    // path. The outcome is built before the close runs, so it holds the error of the failed call.
    auto finish = [&](std::optional<ImageResult> outcome) {
        sys::close_non_stdio_raw(fd);
        return outcome;
    };
    Maybe<struct stat> status = sys::fstat(fd);
    while (!status && status.error().errnum == EINTR)
        status = sys::fstat(fd);
    if (!status)
        return finish(ImageResult::failure(SysError::with_path(status.error().errnum, SyscallTag::fstat, path)));
    if (!S_ISREG(status->st_mode))
        return finish(ImageResult::failure(SysError::with_path(ENODEV, SyscallTag::read, path)));
    // The limit is 268435456 bytes and a file of exactly that size passes. It is tested before the
    // resize so that an oversized file costs no allocation.
    if (uint64_t(status->st_size) > largest_input_file)
        return finish(ImageResult::failure(ImageErrorKind::TooManyPixels));
    storage.resize(size_t(status->st_size));
    auto got = sys::read_all(fd, std::span<char>(storage.data(), storage.size()));
    if (!got)
        return finish(ImageResult::failure(SysError::with_path(got.error().errnum, SyscallTag::read, path)));
    // The file may have shrunk since fstat, so the string is cut to the bytes that arrived;
    // otherwise zero padding would reach the decoder as input.
    storage.resize(*got);
    return finish(std::nullopt);
}

// A view, not a copy: it dangles once the string is resized, reassigned or destroyed.
std::span<const uint8_t> as_bytes(const std::string& storage)
{
    return {reinterpret_cast<const uint8_t*>(storage.data()), storage.size()};
}

// Each byte is widened before its shift because a plain uint8_t would promote to int, where a
// first byte of 0x80 or more does not fit after << 24. The bytes 00 00 02 80 give 640.
uint32_t read_u32_be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// heic, avif and tiff are read only by the system's codecs, which this platform does not have.
ImageErrorKind without_codec(ImageFormat format)
{
    // The distinction matters to run_image_job: FormatUnsupported from the header stage lets a
    // metadata job go on to a full decode, while UnknownFormat ends it.
    const bool system_only = format == ImageFormat::heic || format == ImageFormat::avif || format == ImageFormat::tiff;
    return system_only ? ImageErrorKind::FormatUnsupported : ImageErrorKind::UnknownFormat;
}

// The size from the header alone; FormatUnsupported for the formats that need a full decode.
std::expected<ImageSize, ImageErrorKind> read_header_size(std::span<const uint8_t> bytes, ImageFormat format)
{
    switch (format) {
    case ImageFormat::jpeg:
        return read_jpeg_size(bytes);
    case ImageFormat::png: {
        // The PNG signature takes 8 bytes and the IHDR length and type 8 more, which puts the
        // width at 16 and the height at 20, ending at byte 24.
        if (bytes.size() < 24)
            return std::unexpected(ImageErrorKind::DecodeFailed);
        const uint32_t width = read_u32_be(bytes.data() + 16), height = read_u32_be(bytes.data() + 20);
        if (width < 1 || width > 0x7fffffff || height < 1 || height > 0x7fffffff)
            return std::unexpected(ImageErrorKind::DecodeFailed);
        return ImageSize{width, height};
    }
    case ImageFormat::webp:
        return read_webp_size(bytes);
    case ImageFormat::bmp: {
        const auto header = read_bmp_header(bytes);
        if (!header)
            return std::unexpected(header.error());
        return ImageSize{uint32_t(header->width), header->height};
    }
    case ImageFormat::gif: {
        // The size follows the 6 signature bytes as two little-endian 16-bit values: 40 01 reads
        // as 0x0140, or 320.
        if (bytes.size() < 10)
            return std::unexpected(ImageErrorKind::DecodeFailed);
        const uint32_t width = bytes[6] | bytes[7] << 8, height = bytes[8] | bytes[9] << 8;
        if (width < 1 || height < 1)
            return std::unexpected(ImageErrorKind::DecodeFailed);
        return ImageSize{width, height};
    }
    default:
        return std::unexpected(without_codec(format));
    }
}

ImageResult header_metadata(std::span<const uint8_t> bytes, ImageFormat format, uint64_t max_pixels, bool auto_orient)
{
    const auto size = read_header_size(bytes, format);
    if (!size)
        return ImageResult::failure(size.error());
    if (!within_pixel_limit(size->width, size->height, max_pixels))
        return ImageResult::failure(ImageErrorKind::TooManyPixels);
    // Orientations 5 to 8 include a quarter turn, so a stored 4000 x 3000 photo is reported as
    // 3000 x 4000, the shape a full job would give it.
    if (format == ImageFormat::jpeg && auto_orient && jpeg_exif_orientation(bytes) >= 5)
        return ImageResult::dimensions(format, size->height, size->width);
    return ImageResult::dimensions(format, size->width, size->height);
}

DecodeResult decode(std::span<const uint8_t> bytes, ImageFormat format, uint64_t max_pixels, SizeHint hint)
{
    // There is no system image back end on this platform: bmp and gif always use our decoders and
    // heic, avif and tiff are unsupported whatever the back-end setting says.
    switch (format) {
    case ImageFormat::jpeg:
        return decode_jpeg(bytes, max_pixels, hint);
    case ImageFormat::png:
        return decode_png(bytes, max_pixels);
    case ImageFormat::webp:
        return decode_webp(bytes, max_pixels);
    case ImageFormat::bmp:
        return decode_bmp(bytes, max_pixels);
    case ImageFormat::gif:
        return decode_gif(bytes, max_pixels);
    default:
        return std::unexpected(without_codec(format));
    }
}

// GIF leaves the colour of transparent pixels to the palette; they all become (0, 0, 0, 0).
void clear_transparent_colours(DecodedImage& image)
{
    uint8_t* p = image.pixels.data();
    // The product is widened to size_t first, as two 32-bit dimensions could overflow in 32 bits.
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; i++, p += 4) {
        if (p[3] == 0)
            p[0] = p[1] = p[2] = 0;
    }
}

// Each kernel writes a new buffer; the old one goes at once.
std::optional<ImageErrorKind> rotate_image(DecodedImage& image, unsigned degrees)
{
    const bool transposed = degrees == 90 || degrees == 270;
    auto rotated = DecodedImage::allocate(transposed ? image.height : image.width, transposed ? image.width : image.height);
    if (!rotated)
        return rotated.error();
    ImageKernels::rotate(image.pixels.data(), image.width, image.height, rotated->pixels.data(), degrees);
    // Only the pixels and dimensions are taken over; replacing the whole image would lose its ICC
    // profile, which the encoder still needs. If the allocation fails, the image is left as it
    // was.
    image.pixels = std::move(rotated->pixels);
    image.width = rotated->width;
    image.height = rotated->height;
    return std::nullopt;
}

std::optional<ImageErrorKind> mirror_image(DecodedImage& image, bool horizontal)
{
    auto mirrored = DecodedImage::allocate(image.width, image.height);
    if (!mirrored)
        return mirrored.error();
    ImageKernels::flip(image.pixels.data(), image.width, image.height, mirrored->pixels.data(), horizontal);
    image.pixels = std::move(mirrored->pixels);
    return std::nullopt;
}

// The mirror before the rotation, as EXIF defines the eight orientations.
std::optional<ImageErrorKind> apply_orientation(DecodedImage& image, uint8_t orientation)
{
    // Indexed by the EXIF value, with 0 and 1 as unused fillers. Value 5 is a transpose: mirroring
    // sends (x, y) to (W-1-x, y), and the 270 degree turn sends that to (y, x).
    static constexpr struct {
        bool mirror_horizontal;
        bool mirror_vertical;
        uint16_t degrees;
    } corrections[9] = {{}, {}, {true, false, 0}, {false, false, 180}, {false, true, 0},
                        {true, false, 270}, {false, false, 90}, {true, false, 90}, {false, false, 270}};
    if (orientation < 2 || orientation > 8)
        return std::nullopt;
    const auto& correction = corrections[orientation];
    if (correction.mirror_horizontal || correction.mirror_vertical) {
        // No table row sets both mirrors, so one flag is enough: false here means the vertical
        // mirror.
        if (auto failure = mirror_image(image, correction.mirror_horizontal))
            return failure;
    }
    if (correction.degrees)
        return rotate_image(image, correction.degrees);
    return std::nullopt;
}

int64_t round_half_away(double v) { return int64_t(std::round(v)); }

std::optional<ImageErrorKind> resize_image(DecodedImage& image, const ResizeOptions& options, uint64_t max_pixels)
{
    uint64_t width = options.width;
    uint64_t height = options.height;
    if (height == 0) {
        // The division rounds down: 1000 x 333 at width 100 gives 33. A 4000 x 10 strip at width
        // 100 gives 0, which the clamp lifts to 1.
        height = uint64_t(image.height) * width / image.width;
        height = std::clamp<uint64_t>(height, 1, largest_derived_height);
    }
    if (options.fit == ResizeFit::inside) {
        // The smaller ratio makes both sides fit: 4000 x 3000 in an 800 x 800 box has ratios 0.2
        // and 0.267, so it becomes 800 x 600. The ratio may exceed 1, which enlarges the image
        // unless the next test forbids it.
        const double scale = std::min(double(width) / image.width, double(height) / image.height);
        width = uint64_t(std::max<int64_t>(1, round_half_away(scale * image.width)));
        height = uint64_t(std::max<int64_t>(1, round_half_away(scale * image.height)));
    }
    // One side growing is enough to cancel the whole resize: a 100 x 100 image asked for 200 x 50
    // stays 100 x 100.
    if (options.without_enlargement && (width > image.width || height > image.height)) {
        width = image.width;
        height = image.height;
    }
    // The intermediate image of the two passes is width x source height.
    if (!within_pixel_limit(width, height, max_pixels) || !within_pixel_limit(width, image.height, max_pixels))
        return ImageErrorKind::TooManyPixels;
    // Placed after the limit test, so an image that keeps its size is still held to max_pixels.
    if (width == image.width && height == image.height)
        return std::nullopt;
    const size_t output_bytes = size_t(width) * height * 4;
    const size_t scratch = ImageKernels::resample_scratch_size(image.width, image.height, int64_t(width), int64_t(height), options.filter);
    if (scratch == 0)
        return ImageErrorKind::OutOfMemory;
    // One allocation: the output, then the scratch area, cut back to the output afterwards.
    PixelBuffer resized = PixelBuffer::allocate(output_bytes + scratch);
    if (!resized)
        return ImageErrorKind::OutOfMemory;
    if (ImageKernels::resample(image.pixels.data(), image.width, image.height, resized.data(), int64_t(width),
                               int64_t(height), options.filter, resized.data() + output_bytes) != 0)
        return ImageErrorKind::OutOfMemory;
    // The scratch area lies directly behind the output, at offset 20000 for a 100 x 50 result, so
    // the cut must wait until resample() has returned.
    resized.shrink(output_bytes);
    image.pixels = std::move(resized);
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    return std::nullopt;
}

uint8_t exif_orientation_of(std::span<const uint8_t> bytes, ImageFormat format, bool auto_orient)
{
    // 1 means no correction: apply_orientation then does nothing and size_hint_of sees no quarter
    // turn.
    return format == ImageFormat::jpeg && auto_orient ? jpeg_exif_orientation(bytes) : 1;
}

// The smallest size the decoder may scale to, in the source's own orientation. A height the job
// leaves to the aspect ratio is derived from the stored size, as the resize will derive it, so a
// photo is not decoded larger than the resize needs.
SizeHint size_hint_of(const ImageJob& job, std::span<const uint8_t> bytes, ImageFormat format, uint8_t orientation)
{
    // An empty hint has zero dimensions, which makes the JPEG decoder keep full size.
    if (!job.resize || format != ImageFormat::jpeg)
        return {};
    const bool turned = job.rotate == 90 || job.rotate == 270;
    // Two quarter turns cancel out: orientation 6 with rotate 90 is a half turn, so width and
    // height keep their stored axes.
    const bool transposed = turned != (orientation > 4);
    const uint32_t width = job.resize->width;
    uint32_t height = job.resize->height;
    if (height == 0) {
        height = width;
        if (const auto stored = read_jpeg_size(bytes)) {
            // For a stored 4000 x 3000 photo with orientation 6 and a target width of 600, the
            // shown size is 3000 x 4000, the height becomes 800 and the hint is 800 x 600 in
            // stored axes. The decoder can then work at 2/8, giving 1000 x 750. The divisor is not
            // zero because read_jpeg_size fails on a zero dimension.
            const uint64_t shown_width = transposed ? stored->height : stored->width;
            const uint64_t shown_height = transposed ? stored->width : stored->height;
            height = uint32_t(std::clamp<uint64_t>(shown_height * width / shown_width, 1, largest_derived_height));
        }
    }
    return transposed ? SizeHint{height, width} : SizeHint{width, height};
}

EncodeResult encode(const DecodedImage& image, ImageFormat format, const EncodeOptions& options, bool progressive,
                    std::span<const uint8_t> icc)
{
    switch (format) {
    case ImageFormat::jpeg:
        return encode_jpeg(image, options.quality, progressive, icc);
    case ImageFormat::png: {
        if (!options.palette)
            return encode_png(image, options.compression_level, icc);
        const QuantisedImage quantised = quantise_palette(image, options.colors, options.dither);
        // IndexedImage borrows pointers into `quantised`, which must stay alive until the encoder
        // returns. The 16-bit count can hold a full 256 entries, which 8 bits cannot.
        const IndexedImage indexed{image.width, image.height, quantised.indices.data(), quantised.palette.data(),
                                   uint16_t(quantised.entries())};
        return encode_png_indexed(indexed, options.compression_level, icc);
    }
    case ImageFormat::webp:
        return encode_webp(image, options.quality, options.lossless, icc);
    default:
        // heic and avif need the system encoder, which this platform lacks; bmp, tiff and gif are
        // never written.
        return std::unexpected(ImageErrorKind::FormatUnsupported);
    }
}

// The dimensions come in separately because a placeholder's PNG has its own size, not that of the
// decoded image.
ImageResult encoded_result(EncodeResult encoded, ImageFormat format, uint32_t width, uint32_t height)
{
    if (!encoded)
        return ImageResult::failure(encoded.error());
    ImageResult result;
    result.state = ImageResult::State::encoded;
    result.format = format;
    result.width = width;
    result.height = height;
    result.bytes = std::move(*encoded);
    return result;
}

} // namespace

ImageResult read_image_metadata(std::span<const uint8_t> bytes, uint64_t max_pixels, bool auto_orient)
{
    // Unrecognised bytes need no test here: they reach the default case of read_header_size and
    // come back as UnknownFormat.
    return header_metadata(bytes, sniff_image_format(bytes), max_pixels, auto_orient);
}

ImageResult run_image_job(const ImageJob& job)
{
    // Declared outside the branch because `bytes` points into it for path input; it stays empty
    // when the job brings its own bytes.
    std::string file_bytes;
    std::span<const uint8_t> bytes = job.input.bytes;
    if (job.input.kind == ImageInput::Kind::path) {
        if (auto failure = read_input_file(job.input.path, file_bytes))
            return std::move(*failure);
        bytes = as_bytes(file_bytes);
    }
    const ImageFormat format = sniff_image_format(bytes);
    if (format == ImageFormat::unrecognised)
        return ImageResult::failure(ImageErrorKind::UnknownFormat);
    if (job.mode == ImageJobMode::metadata) {
        ImageResult result = header_metadata(bytes, format, job.max_pixels, job.auto_orient);
        // FormatUnsupported alone falls through to the full decode; a size or any other failure is
        // final.
        if (result.state != ImageResult::State::image_error || result.error != ImageErrorKind::FormatUnsupported)
            return result;
    }
    // Read while the input still exists: both the decoder's hint and the later correction use it.
    const uint8_t orientation = exif_orientation_of(bytes, format, job.auto_orient);
    auto decoded = decode(bytes, format, job.max_pixels, size_hint_of(job, bytes, format, orientation));
    if (!decoded)
        return ImageResult::failure(decoded.error());
    DecodedImage image = std::move(*decoded);
    // Assigning a new string gives the memory back, where clear() would keep the capacity. For
    // path input `bytes` dangles from here on, so nothing below may read it.
    file_bytes = std::string();
    if (format == ImageFormat::gif)
        clear_transparent_colours(image);
    if (auto failure = apply_orientation(image, orientation))
        return ImageResult::failure(*failure);
    if (job.mode == ImageJobMode::metadata)
        return ImageResult::dimensions(format, image.width, image.height);
    // Made from the upright image before the job's own rotation, mirroring, resize and modulate,
    // none of which affect a placeholder.
    if (job.mode == ImageJobMode::placeholder) {
        auto placeholder = make_placeholder(image);
        if (!placeholder)
            return ImageResult::failure(placeholder.error());
        return encoded_result(std::move(placeholder->png), ImageFormat::png, placeholder->width, placeholder->height);
    }
    if (job.rotate == 90 || job.rotate == 180 || job.rotate == 270) {
        if (auto failure = rotate_image(image, job.rotate))
            return ImageResult::failure(*failure);
    }
    // Flip and flop act on the axes of the already rotated image, and both together amount to a
    // half turn.
    if (job.flip) {
        if (auto failure = mirror_image(image, false))
            return ImageResult::failure(*failure);
    }
    if (job.flop) {
        if (auto failure = mirror_image(image, true))
            return ImageResult::failure(*failure);
    }
    // Runs after the rotation, so the requested width is that of the turned image, as size_hint_of
    // assumes.
    if (job.resize) {
        if (auto failure = resize_image(image, *job.resize, job.max_pixels))
            return ImageResult::failure(*failure);
    }
    if (job.modulate)
        ImageKernels::modulate(image.pixels.data(), image.byte_size(), *job.modulate);

    EncodeOptions options = job.encode;
    bool progressive = job.mode == ImageJobMode::encode_progressive || job.encode.progressive;
    if (job.mode == ImageJobMode::encode_defaults) {
        options = EncodeOptions();
        // The source format is kept when it can be written, otherwise the output is PNG; the job's
        // own encode options are dropped entirely.
        options.format = image_format_is_writable(format) ? format : ImageFormat::png;
        progressive = false;
    }
    // A non-empty override replaces the source's profile except in encode_defaults mode. Both
    // choices are views, so `image` must outlive the encode call.
    const std::span<const uint8_t> icc = job.mode != ImageJobMode::encode_defaults && !job.icc_override.empty()
        ? job.icc_override
        : std::span<const uint8_t>(image.icc);
    return encoded_result(encode(image, options.format, options, progressive, icc), options.format, image.width, image.height);
}

} // namespace kiv::image
