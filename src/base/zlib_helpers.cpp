/*
 * Runs zlib's inflate and deflate over a caller's input and lets the output land directly in the
 * caller's byte list. Each init builds a heap-held wrapper, points its z_stream at both buffers
 * and starts zlib; read_all or finish then loops, opening a new stretch of the list whenever
 * avail_out reaches zero. While zlib works, the list's length covers space not yet written, so the
 * loops cut it back to total_out on their way out. The state field decides whether zlib's memory
 * still has to be released, which keeps the destructor from ending a stream twice.
 */
#include "base/zlib_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "base/panic.h"

namespace kiv {

namespace {

constexpr size_t output_step = 4096;

// zlib's memory comes from the process allocator, zero-filled; it never sees a null pointer.
voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    void* memory = std::calloc(items, size);
    if (memory == nullptr)
        out_of_memory();
    return memory;
}

void zlib_free(voidpf, voidpf address) { std::free(address); }

void prepare_stream(z_stream& stream, std::span<const uint8_t> input, ByteList& output, void* opaque)
{
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    // The list's present length, not its capacity, is the first window for inflating: an empty
    // list gives 0, and read_all then opens a window before it calls zlib.
    stream.avail_out = static_cast<uInt>(output.size());
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    stream.opaque = opaque;
}

// inflateInit2's or deflateInit2's answer as a failure, or none for Z_OK.
std::optional<ZlibInitError> init_failure(int result, std::string_view call)
{
    switch (result) {
    case Z_OK:
        return std::nullopt;
    case Z_STREAM_ERROR:
    case Z_VERSION_ERROR:
        return ZlibInitError::invalid_arguments;
    case Z_MEM_ERROR:
        return ZlibInitError::out_of_memory;
    default:
        panic_with_message("unexpected result from " + std::string(call));
    }
}

// Grows `output` by up to one step, never more than `room` bytes past what zlib has written, and
// points zlib's output at the free part. The free bytes come back.
uint64_t open_output_window(z_stream& stream, ByteList& output, uint64_t room)
{
    // total_out, not the list's length, says how much is real. Cutting back to it first makes the
    // capacity request count from the last written byte, so a partly unused window is used up
    // before more is asked for.
    const uint64_t produced = stream.total_out;
    output.resize(produced);
    output.ensure_unused_capacity(static_cast<size_t>(std::min<uint64_t>(room, output_step)));
    output.resize(output.capacity());
    // Capacity may exceed what was requested, so the limit is applied again: with 4096 bytes
    // produced, a capacity of 16384 and a room of 1000, zlib is offered 1000 bytes, not 12288.
    const uint64_t free_space = std::min<uint64_t>(output.capacity() - produced, room);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    // avail_out is 32 bits wide, so a larger free part is offered in pieces; when one is used up,
    // avail_out is 0 and the next call here opens the rest.
    stream.avail_out = static_cast<uInt>(std::min<uint64_t>(free_space, UINT32_MAX));
    return free_space;
}

} // namespace

std::expected<std::unique_ptr<ZlibDecompressor>, ZlibInitError>
ZlibDecompressor::init(std::span<const uint8_t> input, ByteList& output, const ZlibOptions& options)
{
    std::unique_ptr<ZlibDecompressor> self(new (std::nothrow) ZlibDecompressor(output));
    if (!self)
        return std::unexpected(ZlibInitError::out_of_memory);
    prepare_stream(self->stream_, input, output, self.get());
    if (auto failure = init_failure(inflateInit2(&self->stream_, options.window_bits), "inflateInit2")) {
        self->state_ = ZlibState::finished; // nothing to release
        return std::unexpected(*failure);
    }
    return self;
}

ZlibDecompressor::~ZlibDecompressor() { end_stream(); }

void ZlibDecompressor::end_stream()
{
    if (state_ != ZlibState::finished) {
        inflateEnd(&stream_);
        state_ = ZlibState::finished;
    }
}

void ZlibDecompressor::set_input(std::span<const uint8_t> input)
{
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
}

ZlibStatus ZlibDecompressor::read_all(bool input_complete)
{
    if (state_ == ZlibState::finished || state_ == ZlibState::failed)
        return ZlibStatus::finished;

    auto finish_with = [this](ZlibStatus status) {
        output_.resize(stream_.total_out);
        return status;
    };
    auto fail_with = [this](ZlibStatus status) {
        // A failed stream keeps its zlib state until the wrapper is freed.
        output_.resize(stream_.total_out);
        state_ = ZlibState::failed;
        return status;
    };

    while (true) {
        if (stream_.avail_out == 0) {
            const uint64_t room = output_limit - stream_.total_out;
            if (room == 0)
                return fail_with(ZlibStatus::failed);
            open_output_window(stream_, output_, room);
        }
        // Z_OK means progress, not completion. Once the input is used up, a further pass makes no
        // progress and zlib answers Z_BUF_ERROR, which is where missing input is noticed.
        int result = inflate(&stream_, Z_NO_FLUSH);
        state_ = ZlibState::working;
        switch (result) {
        case Z_OK:
            continue;
        case Z_STREAM_END: {
            ZlibStatus status = finish_with(ZlibStatus::finished);
            inflateEnd(&stream_);
            state_ = ZlibState::finished;
            return status;
        }
        case Z_MEM_ERROR:
            return fail_with(ZlibStatus::out_of_memory);
        case Z_BUF_ERROR:
            if (stream_.avail_in == 0 && !input_complete)
                return finish_with(ZlibStatus::more_input_needed);
            return fail_with(ZlibStatus::failed);
        default: // Z_NEED_DICT, Z_STREAM_ERROR, Z_DATA_ERROR, Z_VERSION_ERROR, Z_ERRNO
            return fail_with(ZlibStatus::failed);
        }
    }
}

std::expected<std::unique_ptr<ZlibCompressor>, ZlibInitError>
ZlibCompressor::init(std::span<const uint8_t> input, ByteList& output, const ZlibOptions& options)
{
    std::unique_ptr<ZlibCompressor> self(new (std::nothrow) ZlibCompressor(output));
    if (!self)
        return std::unexpected(ZlibInitError::out_of_memory);
    prepare_stream(self->stream_, input, output, self.get());
    // Adding 16 asks zlib for a gzip wrapper, a negative value for raw deflate: 15 becomes 31 or
    // -15. The struct's default of 47 suits inflating; here it would give 63 or -47, which
    // deflateInit2 refuses, so callers have to set window_bits.
    int window_bits = options.gzip ? options.window_bits + 16 : -options.window_bits;
    const int result = deflateInit2(&self->stream_, options.level, options.method, window_bits, options.mem_level,
                                    options.strategy);
    if (auto failure = init_failure(result, "deflateInit2")) {
        self->state_ = ZlibState::finished; // nothing to release
        return std::unexpected(*failure);
    }
    // The bound depends on the settings given to deflateInit2, so it is asked for after that call.
    // With this much space a single Z_FINISH pass normally completes.
    uLong bound = deflateBound(&self->stream_, static_cast<uLong>(input.size()));
    output.ensure_total_capacity(bound);
    output.resize(output.capacity());
    self->stream_.next_out = reinterpret_cast<Bytef*>(output.data());
    self->stream_.avail_out = static_cast<uInt>(std::min<size_t>(output.capacity(), UINT32_MAX));
    return self;
}

ZlibCompressor::~ZlibCompressor() { end_stream(); }

void ZlibCompressor::end_stream()
{
    if (state_ != ZlibState::finished) {
        deflateEnd(&stream_);
        state_ = ZlibState::finished;
    }
}

ZlibStatus ZlibCompressor::finish()
{
    if (state_ == ZlibState::finished || state_ == ZlibState::failed)
        return ZlibStatus::finished;

    auto fail_with = [this](ZlibStatus status) {
        output_.resize(stream_.total_out);
        state_ = ZlibState::failed;
        return status;
    };

    while (true) {
        // UINT64_MAX as the room means no limit. Unlike fail_with, this return leaves state_
        // alone, so finish may be called again.
        if (stream_.avail_out == 0 && open_output_window(stream_, output_, UINT64_MAX) == 0) {
            output_.resize(stream_.total_out);
            return ZlibStatus::no_output_space;
        }
        int result = deflate(&stream_, Z_FINISH);
        state_ = ZlibState::working;
        switch (result) {
        case Z_OK:
            continue;
        case Z_STREAM_END:
            output_.resize(stream_.total_out);
            deflateEnd(&stream_);
            state_ = ZlibState::finished;
            return ZlibStatus::finished;
        case Z_MEM_ERROR:
            return fail_with(ZlibStatus::out_of_memory);
        default: // Z_STREAM_ERROR, Z_DATA_ERROR, Z_BUF_ERROR, Z_VERSION_ERROR, Z_ERRNO, Z_NEED_DICT
            return fail_with(ZlibStatus::failed);
        }
    }
}

} // namespace kiv
