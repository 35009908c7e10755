#pragma once
// One-shot zlib wrappers: a whole input buffer in, a whole output byte list out, in one call.
// ZlibDecompressor inflates (tarballs, the HTTP client, gunzipSync/inflateSync); ZlibCompressor
// deflates (gzipSync/deflateSync). Results are codes, never messages; callers turn them into their
// own errors. Allocation failures inside zlib end the process as out of memory.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include <zlib.h>

#include "base/byte_list.h"

namespace kiv {

struct ZlibOptions {
    int32_t level = 6;
    int32_t method = 8;        // deflate
    int32_t window_bits = 47;  // inflating: a 15-bit window, zlib or gzip header detected
    int32_t mem_level = 8;
    int32_t strategy = 0;
    bool gzip = false;         // compressor only: a gzip header instead of raw deflate
};

enum class ZlibInitError : uint8_t {
    out_of_memory = 0,
    invalid_arguments = 1,
};

enum class ZlibStatus : uint8_t {
    out_of_memory = 0,
    failed = 2,             // invalid data, or the stream failed
    more_input_needed = 3,  // inflating: all input consumed before the end of the stream
    no_output_space = 3,    // deflating: the output list could not offer any space
    finished = 255,
};

enum class ZlibState : uint8_t {
    initialised = 0,
    working = 1,
    finished = 2, // the zlib state has been released
    failed = 3,
};

class ZlibDecompressor {
public:
    static constexpr uint64_t no_limit = UINT64_MAX;

    // Inflates `input` into `output`, starting at the list's first byte. Both must outlive the
    // wrapper (one heap record per operation, since zlib keeps a pointer to its stream).
    static std::expected<std::unique_ptr<ZlibDecompressor>, ZlibInitError> init(std::span<const uint8_t> input,
                                                                               ByteList& output,
                                                                               const ZlibOptions& options);
    ZlibDecompressor(const ZlibDecompressor&) = delete;
    ZlibDecompressor& operator=(const ZlibDecompressor&) = delete;
    ~ZlibDecompressor();

    // Inflates as far as the input goes. With `input_complete` false, running out of input returns
    // more_input_needed and the call may be repeated after `set_input`. Once finished or failed,
    // returns finished without work. The list's length is always the number of bytes produced.
    ZlibStatus read_all(bool input_complete);

    // The next part of the input, after read_all returned more_input_needed.
    void set_input(std::span<const uint8_t> input);

    ZlibState state() const { return state_; }
    // Output beyond this many bytes fails the stream.
    uint64_t output_limit = no_limit;

private:
    ZlibDecompressor(ByteList& output) : output_(output) {}
    void end_stream();

    ByteList& output_;
    z_stream stream_{};
    ZlibState state_ = ZlibState::initialised;
};

class ZlibCompressor {
public:
    // Deflates `input` into `output` (raw deflate, or gzip when `options.gzip`), growing the list to
    // the deflate bound of the input up front.
    static std::expected<std::unique_ptr<ZlibCompressor>, ZlibInitError> init(std::span<const uint8_t> input,
                                                                             ByteList& output,
                                                                             const ZlibOptions& options);
    ZlibCompressor(const ZlibCompressor&) = delete;
    ZlibCompressor& operator=(const ZlibCompressor&) = delete;
    ~ZlibCompressor();

    ZlibStatus finish();

    ZlibState state() const { return state_; }

private:
    ZlibCompressor(ByteList& output) : output_(output) {}
    void end_stream();

    ByteList& output_;
    z_stream stream_{};
    ZlibState state_ = ZlibState::initialised;
};

} // namespace kiv
