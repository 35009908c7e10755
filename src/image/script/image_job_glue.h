#pragma once
// The binding's side of one image job, engine-free: the settings copied from an Image's record,
// the input handed to the pipeline, and the outcome the completion turns into a script value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/script/image_record.h"
#include "sys/sys_error.h"

namespace kiv::image_script {

using EncodedRelease = void (*)(uint8_t* bytes);

struct JobSource {
    std::string_view path;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    bool is_path = false;

    static JobSource of_path(std::string_view path) { return {path, nullptr, 0, true}; }
    static JobSource of_bytes(const uint8_t* bytes, size_t length) { return {{}, bytes, length, false}; }
};

// The operations and options of one job, copied when it is built.
struct JobSettings {
    ImageRecord operations;
    EncodeRecord encode;
    JobMode mode = JobMode::encode_defaults;

    static JobSettings of(const ImageRecord& record, JobMode mode, const EncodeRecord& encode) { return {record, encode, mode}; }
};

struct JobOutcome {
    enum class State : uint8_t { encoded, metadata, image_error, system_error };
    State state = State::image_error;
    uint8_t error = 1;  // decode failed until the pipeline says otherwise
    uint8_t format = 255;
    uint32_t width = 0;
    uint32_t height = 0;
    // Encoded output, released through `release` unless handed to a script value.
    uint8_t* bytes = nullptr;
    size_t length = 0;
    EncodedRelease release = nullptr;
    SysError sys;

    JobOutcome() = default;
    JobOutcome(const JobOutcome&) = delete;
    JobOutcome& operator=(const JobOutcome&) = delete;
    JobOutcome(JobOutcome&& other) noexcept { *this = std::move(other); }
    JobOutcome& operator=(JobOutcome&& other) noexcept;
    ~JobOutcome() { drop_bytes(); }

    void drop_bytes()
    {
        if (bytes && release)
            release(bytes);
        bytes = nullptr;
        length = 0;
    }
    static JobOutcome system_error(SysError error)
    {
        JobOutcome outcome;
        outcome.state = State::system_error;
        outcome.sys = std::move(error);
        return outcome;
    }
};

// Runs the whole job on the calling thread.
void run_pipeline(const JobSource& source, const JobSettings& settings, JobOutcome& outcome);

// The header-only metadata of bytes in memory, on the calling thread; false when the format needs
// a full decode (a job).
bool read_header_metadata(const uint8_t* bytes, size_t length, const ImageRecord& record, JobOutcome& outcome);

// "jpeg", "png"... and "image/jpeg", "image/png"... of a sniffed format.
std::string_view format_name(uint8_t format);
std::string_view format_mime(uint8_t format);

}  // namespace kiv::image_script
