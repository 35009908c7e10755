#pragma once
// The record of one image job: what to read, the operations to apply, what to produce, and where the
// result goes. The script binding fills it; the pipeline (image_pipeline.h) runs it on any thread.
// Nothing here knows the engine: bytes are plain views the binding keeps alive for the run.

#include "image/image_format.h"
#include "sys/sys_error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::image {

// The failures a job reports besides system errors; the binding turns each into an Error whose
// `code` and message are the texts below.
enum class ImageErrorKind : uint8_t {
    UnknownFormat = 0,
    DecodeFailed = 1,
    EncodeFailed = 2,
    TooManyPixels = 3,
    FormatUnsupported = 4,
    OutOfMemory = 5,
};
// "ERR_IMAGE_UNKNOWN_FORMAT", ..., "ERR_OUT_OF_MEMORY".
std::string_view image_error_code(ImageErrorKind kind);
// "Image: decode failed", ...
std::string_view image_error_message(ImageErrorKind kind);

// The resampling kernels, numbered as jobs carry them (image_kernels.h has their shapes).
enum class ResizeFilter : uint32_t {
    box = 0,
    bilinear = 1,
    lanczos3 = 2,
    mitchell = 3,
    nearest = 4,
    cubic = 5,
    lanczos2 = 6,
    mks2013 = 7,
    mks2021 = 8,
};
// Maps the script's filter names ("linear" is bilinear); false for any other text, exact case.
bool resize_filter_from_name(std::string_view name, ResizeFilter& filter);

enum class ResizeFit : uint8_t { fill = 0, inside = 1 };

struct ResizeOptions {
    ResizeFilter filter = ResizeFilter::lanczos3;
    uint32_t width = 1;                 // 1 to 262,143
    uint32_t height = 0;                // 0: derived from the width and the aspect ratio
    ResizeFit fit = ResizeFit::fill;
    bool without_enlargement = false;
};

struct ModulateOptions {
    float brightness = 1;   // multiplies every channel, 0 to 10,000
    float saturation = 1;   // 0 gives grey
    float hue = 0;          // degrees of rotation of the chroma; 0 leaves it
    float lightness = 0;    // added to every channel after the rest; 0 leaves it
};

// What the job produces. encode and encode_progressive encode with `EncodeOptions` (the value
// doubles as the progressive flag); encode_defaults encodes as the input's format where writable.
enum class ImageJobMode : uint8_t {
    encode = 0,
    encode_progressive = 1,
    encode_defaults = 2,
    metadata = 3,
    placeholder = 4,
};

// Compression level this high or above keeps the library's default.
inline constexpr uint8_t default_compression_level = 128;

struct EncodeOptions {
    ImageFormat format = ImageFormat::png;
    uint8_t quality = 80;                                   // 1 to 100
    uint8_t compression_level = default_compression_level;  // 0 to 9, else the library's default
    uint16_t colors = 256;                                  // palette size, 2 to 256
    bool lossless = false;                                  // WebP
    bool palette = false;                                   // PNG: indexed colour
    bool dither = false;                                    // PNG palette: error diffusion
    bool progressive = false;                               // JPEG
};

// The process-wide choice between the operating system's image services and our own code. On this
// system there is no system back end, so both settings run our own codecs and kernels.
enum class ImageBackend : uint8_t { system = 0, kiv = 1 };
ImageBackend image_backend();
void set_image_backend(ImageBackend backend);

inline constexpr uint64_t default_max_pixels = 268402689;

// Where the job reads from. Bytes are borrowed: the binding keeps them alive (pinned, owned by the
// Image record, or owned by the job) until the job's completion.
struct ImageInput {
    enum class Kind : uint8_t { bytes, path };
    Kind kind = Kind::bytes;
    std::span<const uint8_t> bytes;
    std::string_view path;      // without the terminating NUL

    static ImageInput from_bytes(std::span<const uint8_t> data) { return {Kind::bytes, data, {}}; }
    static ImageInput from_path(std::string_view file) { return {Kind::path, {}, file}; }
};

// Encoded output with the routine that releases it; moves only, and releases once.
class EncodedBytes {
public:
    using Release = void (*)(void* data);

    EncodedBytes() = default;
    EncodedBytes(uint8_t* data, size_t size, Release release) : data_(data), size_(size), release_(release) {}
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;
    EncodedBytes(EncodedBytes&& other) noexcept { take(other); }
    EncodedBytes& operator=(EncodedBytes&& other) noexcept
    {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    ~EncodedBytes() { reset(); }

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<const uint8_t> view() const { return {data_, size_}; }
    Release release_function() const { return release_; }
    explicit operator bool() const { return data_ != nullptr; }

    // Hands the bytes to a new owner (a typed array's deallocator), which must call the release
    // function of release_function() exactly once; this record is empty afterwards.
    uint8_t* detach()
    {
        uint8_t* data = data_;
        data_ = nullptr;
        size_ = 0;
        release_ = nullptr;
        return data;
    }
    void reset()
    {
        uint8_t* data = data_;
        Release release = release_;
        data_ = nullptr;
        size_ = 0;
        release_ = nullptr;
        if (data && release)
            release(data);
    }

private:
    void take(EncodedBytes& other)
    {
        data_ = other.data_;
        size_ = other.size_;
        release_ = other.release_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.release_ = nullptr;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    Release release_ = nullptr;
};

// One of four states, written once at the end of a run.
struct ImageResult {
    enum class State : uint8_t { encoded, metadata, image_error, system_error };
    State state = State::image_error;
    ImageErrorKind error = ImageErrorKind::DecodeFailed;   // image_error
    ImageFormat format = ImageFormat::unrecognised;        // encoded, metadata
    uint32_t width = 0;                                    // encoded, metadata: the final size
    uint32_t height = 0;
    EncodedBytes bytes;                                    // encoded
    SysError system_error;                                 // system_error: errno, call, path

    static ImageResult failure(ImageErrorKind kind)
    {
        ImageResult result;
        result.error = kind;
        return result;
    }
    static ImageResult failure(SysError error)
    {
        ImageResult result;
        result.state = State::system_error;
        result.system_error = std::move(error);
        return result;
    }
    static ImageResult dimensions(ImageFormat format, uint32_t width, uint32_t height)
    {
        ImageResult result;
        result.state = State::metadata;
        result.format = format;
        result.width = width;
        result.height = height;
        return result;
    }
    bool ok() const { return state == State::encoded || state == State::metadata; }
};

struct ImageJob {
    ImageInput input;
    uint64_t max_pixels = default_max_pixels;   // bound on width x height of every image made
    bool auto_orient = true;                    // apply a JPEG's EXIF orientation

    // The operations, applied in this order whatever order the script chained them in:
    // rotate, flip, flop, resize, modulate.
    uint16_t rotate = 0;                        // 0, 90, 180 or 270 degrees clockwise
    bool flip = false;                          // mirror top to bottom
    bool flop = false;                          // mirror left to right
    std::optional<ResizeOptions> resize;
    std::optional<ModulateOptions> modulate;

    ImageJobMode mode = ImageJobMode::encode_defaults;
    EncodeOptions encode;
    std::span<const uint8_t> icc_override;     // embedded instead of the decoded profile when set

    ImageResult result = ImageResult::failure(ImageErrorKind::DecodeFailed);

    // Runs the whole job (image_pipeline.cpp) and stores the result; never throws.
    void run();
};

} // namespace kiv::image
