#pragma once
// What an Image object records for its jobs: one value per kind of operation (a second call
// replaces the first) and the chosen output format with its options, in the core's own types.
// Engine-free; each job copies it when it is built.

#include <cstdint>
#include <optional>

#include "image/image_job.h"

namespace kiv::image_script {

inline constexpr uint32_t max_resize_dimension = 262143;

struct ImageRecord {
    std::optional<image::ResizeOptions> resize;
    std::optional<image::EncodeOptions> encode;  // none: no format chosen
    std::optional<image::ModulateOptions> modulate;
    uint16_t rotate = 0;
    bool flip = false;
    bool flop = false;
    bool auto_orient = true;
    uint64_t max_pixels = image::default_max_pixels;
};

// How an encoded result is delivered.
enum class OutputKind : uint8_t { bytes = 0, buffer = 1, blob = 2, base64 = 3, data_url = 4, write = 5 };

}  // namespace kiv::image_script
