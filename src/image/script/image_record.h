#pragma once
// What an Image object records for its jobs: one value per kind of operation (a second call
// replaces the first) and the chosen output format with its options. Engine-free; each job copies
// it when it is built.

#include <cstdint>
#include <optional>

namespace kiv::image_script {

inline constexpr uint32_t max_resize_dimension = 262143;
// 16383 x 16383.
inline constexpr uint64_t default_max_pixels = 268402689;

struct ResizeRecord {
    uint32_t filter = 2;  // lanczos3
    uint32_t width = 1;
    uint32_t height = 0;  // 0: the pipeline keeps the aspect ratio
    bool fit_inside = false;
    bool without_enlargement = false;
};

// Output formats the format methods choose, numbered as the sniffer names them.
enum class OutputFormat : uint8_t { jpeg = 0, png = 1, webp = 2, heic = 3, avif = 4 };

struct EncodeRecord {
    OutputFormat format = OutputFormat::png;
    uint8_t quality = 80;
    int8_t compression_level = -1;  // unset
    uint16_t colors = 256;
    bool lossless = false;
    bool palette = false;
    bool dither = false;
    bool progressive = false;
};

struct ModulateRecord {
    float brightness = 1;
    float saturation = 1;
};

struct ImageRecord {
    std::optional<ResizeRecord> resize;
    std::optional<EncodeRecord> encode;  // none: no format chosen
    std::optional<ModulateRecord> modulate;
    uint16_t rotate = 0;
    bool flip = false;
    bool flop = false;
    bool auto_orient = true;
    uint64_t max_pixels = default_max_pixels;
};

// How an encoded result is delivered.
enum class OutputKind : uint8_t { bytes = 0, buffer = 1, blob = 2, base64 = 3, data_url = 4, write = 5 };

// What a job produces: encode with the recorded options (0 or 1, the value being `progressive`),
// encode with the defaults, the header's metadata, or a placeholder.
enum class JobMode : uint8_t { encode = 0, encode_progressive = 1, encode_defaults = 2, metadata = 3, placeholder = 4 };

}  // namespace kiv::image_script
