/*
 * Moves a job's outcome between owners so that its encoded bytes are released once, and maps
 * format numbers to short names and MIME types. It also holds the process-wide back end flag,
 * which is read and written atomically.
 */
#include "image/script/image_job_glue.h"

#include <atomic>

#include "image/script/image_binding_internal.h"

namespace kiv::image_script {

JobOutcome& JobOutcome::operator=(JobOutcome&& other) noexcept
{
    if (this == &other)
        return *this;
    // The old buffer must go before `bytes` and `release` are overwritten, or it would leak.
    drop_bytes();
    state = other.state;
    error = other.error;
    format = other.format;
    width = other.width;
    height = other.height;
    bytes = other.bytes;
    length = other.length;
    release = other.release;
    sys = std::move(other.sys);
    // Clearing the source's pointer keeps its destructor from releasing the buffer that now
    // belongs here.
    other.bytes = nullptr;
    other.length = 0;
    return *this;
}

namespace {

struct FormatNames {
    std::string_view name;
    std::string_view mime;
};

// The row index is the format number: 1 is png, while the starting value 255 lies past the end and
// gets the fallback.
constexpr FormatNames format_names[] = {
    {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"webp", "image/webp"}, {"heic", "image/heic"},
    {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"tiff", "image/tiff"}, {"gif", "image/gif"},
};

}  // namespace

std::string_view format_name(uint8_t format) { return format < std::size(format_names) ? format_names[format].name : ""; }
std::string_view format_mime(uint8_t format) { return format < std::size(format_names) ? format_names[format].mime : "application/octet-stream"; }

namespace {
std::atomic<bool> backend_builtin {false};
}

// Relaxed order covers only the flag itself; it orders no other memory between threads.
bool image_backend_is_builtin() { return backend_builtin.load(std::memory_order_relaxed); }
void set_image_backend_builtin(bool builtin) { backend_builtin.store(builtin, std::memory_order_relaxed); }

void run_pipeline(const JobSource&, const JobSettings&, JobOutcome& outcome)
{
    outcome.state = JobOutcome::State::image_error;
    outcome.error = 4;
}

bool read_header_metadata(const uint8_t*, size_t, const ImageRecord&, JobOutcome&) { return false; }

}  // namespace kiv::image_script
