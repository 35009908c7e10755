#pragma once
// The image pipeline: input bytes (or a file read whole) -> sniff -> decode -> EXIF orientation ->
// rotate, flip, flop, resize, modulate -> encode, or the image's metadata, or a placeholder. Runs on
// whatever thread calls it and touches no shared state but the back-end setting.

#include "image/image_job.h"

#include <cstdint>
#include <span>

namespace kiv::image {

// Runs one job; every failure is a result state. ImageJob::run stores this into job.result.
ImageResult run_image_job(const ImageJob& job);

// The metadata of bytes already in memory from their header alone, without a job (the script
// thread's fast path of metadata()). Formats whose size needs a full decode (heic, avif, tiff)
// answer FormatUnsupported so the caller schedules a job instead.
ImageResult read_image_metadata(std::span<const uint8_t> bytes, uint64_t max_pixels, bool auto_orient);

// The EXIF orientation of JPEG bytes, 1 to 8 (1 when absent or unreadable).
uint8_t jpeg_exif_orientation(std::span<const uint8_t> bytes);

} // namespace kiv::image
