/*
 * Streaming compression and decompression for script, with one shared handle template over three
 * library states: zlib, brotli and zstd. A write checks its arguments, points the state at the
 * input and output bytes and runs one coding step, either on the calling thread or on a pool
 * thread that reports back through the event loop. The leftover byte counts go into an array
 * shared with script, and failures go to the handle's error callback. While a write runs the
 * worker owns the library state, so reset and close requests wait for its end. init() must come
 * before the first write.
 */
#include "node/zlib_handles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <JavaScriptCore/JSTypedArrays.h>
#include <libdeflate.h>
#include <zstd_errors.h>

#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"
#include "node/zlib_handles.generated.h"
#include "sys/kept_blocks.h"
#include "node/zlib_one_shot.h"
#include "base/panic.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::node_zlib {

namespace {

using JSC::JSValue;
using bridge::decode;
using bridge::encode;

// The three classes share one slot layout, so one set of slot accessors serves them all.
static_assert(NativeZlib__writeCallbackSlot == NativeBrotli__writeCallbackSlot && NativeZlib__writeCallbackSlot == NativeZstd__writeCallbackSlot);
static_assert(NativeZlib__writeResultSlot == NativeZstd__writeResultSlot && NativeZlib__onerrorSlot == NativeZstd__onerrorSlot);

EncodedJSValue slot_or_undefined(EncodedJSValue value) { return value == js_value::empty ? js_value::undefined : value; }

// Throws an error carrying `code`. When the error object cannot be made, its value is zero and
// nothing is thrown on top of that.
void throw_coded(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    EncodedJSValue error = JSGlobalObject::create_error_with_code(global, code, message);
    if (error)
        JSGlobalObject::throw_value(global, error);
}

// Builds the text that follows "Received" in type errors. It can leave an exception pending, so
// the caller has to check before using the result.
std::string describe(JSC::JSGlobalObject* global, JSValue value)
{
    WTF::StringBuilder builder;
    Host::describeTypeForError(global->vm(), global, builder, value);
    return bridge::utf8_from_string(builder.toString());
}

// "The "<name>" argument must be of type <type>. Received <value>".
void throw_type_received(JSC::JSGlobalObject* global, std::string_view name, std::string_view type, JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::string received = describe(global, value);
    // An exception raised while describing the value wins over the type error, which is then not
    // built.
    RETURN_IF_EXCEPTION(scope, void());
    throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE,
        "The \"" + std::string(name) + "\" argument must be of type " + std::string(type) + ". Received " + received);
}

// An integer argument in [lower, upper]; false with the error thrown.
bool validate_integer_in(JSC::JSGlobalObject* global, JSValue value, std::string_view name, double lower, double upper, double& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!value.isNumber()) {
        JSC::JSString* type = JSC::jsTypeStringForValue(global, value);
        // `typeof` would say "object" for an array, so arrays are named separately in the message.
        std::string type_name = value.isObject() && JSC::isArray(global, value) ? "array" : bridge::utf8_from_string(type->value(global));
        RETURN_IF_EXCEPTION(scope, false);
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"" + std::string(name) + "\" property must be of type number, got " + type_name);
        return false;
    }
    double number = value.asNumber();
    // NaN has to be stopped here: both comparisons of the range check below are false for it, so
    // it would pass as in range. Fractions such as 1.5 end here too.
    if (!value.isAnyInt()) {
        Host::throwOutOfRangeErrorWithText(scope, global, bridge::string_from_utf8(name), "an integer"_s, value);
        return false;
    }
    // Both bounds are allowed values.
    if (number < lower || number > upper) {
        Host::throwOutOfRangeErrorWithBounds(scope, global, bridge::string_from_utf8(name), value, lower, upper);
        return false;
    }
    out = number;
    return true;
}

bool validate_i32(JSC::JSGlobalObject* global, JSValue value, std::string_view name, int32_t& out)
{
    double number = 0;
    if (!validate_integer_in(global, value, name, -2147483648.0, 2147483647.0, number))
        return false;
    // The cast loses nothing, since the value is by now a whole number within the range of
    // int32_t.
    out = static_cast<int32_t>(number);
    return true;
}

bool validate_u32(JSC::JSGlobalObject* global, JSValue value, std::string_view name, uint32_t& out)
{
    double number = 0;
    if (!validate_integer_in(global, value, name, 0, 4294967295.0, number))
        return false;
    out = static_cast<uint32_t>(number);
    return true;
}

// write()'s numbers, read without calling into script and clamped to 0..2^32-1.
uint32_t read_u32(JSValue value)
{
    // Nothing here throws or converts through script: -3 gives 0, 7.9 gives 7, 5000000000 gives
    // 4294967295. Since no script runs, the buffers looked up around these reads cannot be
    // detached in between.
    if (value.isInt32())
        return value.asInt32() < 0 ? 0 : static_cast<uint32_t>(value.asInt32());
    if (value.isDouble()) {
        double number = std::trunc(value.asDouble());
        // Written as a negation so that NaN, for which every comparison is false, also ends as 0.
        if (!(number > 0))
            return 0;
        // Casting a double beyond the target's range is undefined in C++, so the clamp comes
        // before the cast.
        return number >= 4294967296.0 ? UINT32_MAX : static_cast<uint32_t>(number);
    }
    // `true` counts as 1; undefined, null, strings and objects count as 0, because converting an
    // object could call script.
    return value.isTrue() ? 1 : 0;
}

// A Uint32Array of at least two elements for the write result; false with the error thrown.
bool check_write_result(JSC::JSGlobalObject* global, JSValue value, std::string_view name)
{
    auto* array = JSC::jsDynamicCast<JSC::JSUint32Array*>(value);
    if (!array) {
        throw_type_received(global, name, "Uint32Array", value);
        return false;
    }
    // Eight bytes are two 32-bit elements: update_write_result() puts the output space left in the
    // first and the input left in the second.
    if (array->isDetached() || array->byteLength() < 8) {
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, std::string(name) + " must be a Uint32Array with at least 2 elements");
        return false;
    }
    return true;
}

bool check_function(JSC::JSGlobalObject* global, JSValue value, std::string_view name)
{
    if (value.isCallable())
        return true;
    throw_type_received(global, name, "function", value);
    return false;
}

// The name goes to the error callback as its code string, next to the number itself.
const char* zlib_code_name(int32_t err)
{
    switch (err) {
    case Z_OK: return "Z_OK";
    case Z_STREAM_END: return "Z_STREAM_END";
    case Z_NEED_DICT: return "Z_NEED_DICT";
    case Z_ERRNO: return "Z_ERRNO";
    case Z_STREAM_ERROR: return "Z_STREAM_ERROR";
    case Z_DATA_ERROR: return "Z_DATA_ERROR";
    case Z_MEM_ERROR: return "Z_MEM_ERROR";
    case Z_BUF_ERROR: return "Z_BUF_ERROR";
    case Z_VERSION_ERROR: return "Z_VERSION_ERROR";
    default: return "Z_UNKNOWN_ERROR";
    }
}

// Decoder codes as the names script sees. A code without a case of its own, such as -17, takes the
// default name.
const char* brotli_code_name(int32_t code)
{
    switch (code) {
    case 1: return "ERR_BROTLI_DECODER_SUCCESS";
    case 2: return "ERR_BROTLI_DECODER_NEEDS_MORE_INPUT";
    case 3: return "ERR_BROTLI_DECODER_NEEDS_MORE_OUTPUT";
    case -1: return "ERR_BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_NIBBLE";
    case -2: return "ERR_BROTLI_DECODER_ERROR_FORMAT_RESERVED";
    case -3: return "ERR_BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_META_NIBBLE";
    case -4: return "ERR_BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_ALPHABET";
    case -5: return "ERR_BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_SAME";
    case -6: return "ERR_BROTLI_DECODER_ERROR_FORMAT_CL_SPACE";
    case -7: return "ERR_BROTLI_DECODER_ERROR_FORMAT_HUFFMAN_SPACE";
    case -8: return "ERR_BROTLI_DECODER_ERROR_FORMAT_CONTEXT_MAP_REPEAT";
    case -9: return "ERR_BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_1";
    case -10: return "ERR_BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_2";
    case -11: return "ERR_BROTLI_DECODER_ERROR_FORMAT_TRANSFORM";
    case -12: return "ERR_BROTLI_DECODER_ERROR_FORMAT_DICTIONARY";
    case -13: return "ERR_BROTLI_DECODER_ERROR_FORMAT_WINDOW_BITS";
    case -14: return "ERR_BROTLI_DECODER_ERROR_FORMAT_PADDING_1";
    case -15: return "ERR_BROTLI_DECODER_ERROR_FORMAT_PADDING_2";
    case -16: return "ERR_BROTLI_DECODER_ERROR_FORMAT_DISTANCE";
    case -18: return "ERR_BROTLI_DECODER_ERROR_COMPOUND_DICTIONARY";
    case -19: return "ERR_BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET";
    case -20: return "ERR_BROTLI_DECODER_ERROR_INVALID_ARGUMENTS";
    case -21: return "ERR_BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES";
    case -22: return "ERR_BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS";
    case -25: return "ERR_BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP";
    case -26: return "ERR_BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1";
    case -27: return "ERR_BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2";
    case -30: return "ERR_BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES";
    default: return "ERR_BROTLI_DECODER_ERROR_UNREACHABLE";
    }
}

// Maps the numbers of ZSTD_ErrorCode to the enumerator names; numbers not listed are reported as
// the generic error.
const char* zstd_error_name(int32_t code)
{
    switch (code) {
    case 10: return "ZSTD_error_prefix_unknown";
    case 12: return "ZSTD_error_version_unsupported";
    case 14: return "ZSTD_error_frameParameter_unsupported";
    case 16: return "ZSTD_error_frameParameter_windowTooLarge";
    case 20: return "ZSTD_error_corruption_detected";
    case 22: return "ZSTD_error_checksum_wrong";
    case 24: return "ZSTD_error_literals_headerWrong";
    case 30: return "ZSTD_error_dictionary_corrupted";
    case 32: return "ZSTD_error_dictionary_wrong";
    case 34: return "ZSTD_error_dictionaryCreation_failed";
    case 40: return "ZSTD_error_parameter_unsupported";
    case 41: return "ZSTD_error_parameter_combination_unsupported";
    case 42: return "ZSTD_error_parameter_outOfBound";
    case 44: return "ZSTD_error_tableLog_tooLarge";
    case 46: return "ZSTD_error_maxSymbolValue_tooLarge";
    case 48: return "ZSTD_error_maxSymbolValue_tooSmall";
    case 50: return "ZSTD_error_stabilityCondition_notRespected";
    case 60: return "ZSTD_error_stage_wrong";
    case 62: return "ZSTD_error_init_missing";
    case 64: return "ZSTD_error_memory_allocation";
    case 66: return "ZSTD_error_workSpace_tooSmall";
    case 70: return "ZSTD_error_dstSize_tooSmall";
    case 72: return "ZSTD_error_srcSize_wrong";
    case 74: return "ZSTD_error_dstBuffer_null";
    case 80: return "ZSTD_error_noForwardProgress_destFull";
    case 82: return "ZSTD_error_noForwardProgress_inputEmpty";
    default: return "ZSTD_error_GENERIC";
    }
}

// The pool task of a handle, with the way back to its handle.
struct PoolTask : ThreadPoolTask {
    // Untyped because the handle is a template while this task is not; pool_step() casts it back
    // to the instantiation that scheduled it.
    void* handle = nullptr;
    // Asked by the worker before it touches the handle, and used again to send the completion
    // back.
    VmJobGate* gate = nullptr;
    // The gate's value when the write was scheduled. The worker shows it to enter(), which refuses
    // once that VM is gone.
    uint32_t attachment = 0;
};

}  // namespace

// ---- brotli's allocator

namespace {

// Blocks of 256 KiB and more (the window's ring buffer, the encoder's hash tables) are kept, up to
// 32 MiB in all, for the next stream instead of going back to malloc, which returns large blocks to
// the system and later hands out fresh pages: writing those costs more than the coding itself.
// Every block starts with its size, in a header of a cache line: with 16 bytes, the copies of the
// input into the ring buffer ran slower (quality 4 on 10 MB: 12.6 ms, against 9.7 with 64).
class BrotliBlocks {
public:
    // Returns an address 64 bytes into the real block, so the memory may only be given back
    // through free() below. The threshold counts the header: a request of 262080 bytes makes a
    // total of 262144, exactly 256 KiB, and is the smallest that looks among the kept blocks.
    void* alloc(size_t size)
    {
        size_t total = size + header;
        uint8_t* block = total >= kept_from ? static_cast<uint8_t*>(kept.take(total, total * 2 + 1, false)) : nullptr;
        if (!block) {
            block = static_cast<uint8_t*>(std::malloc(total));
            if (!block)
                out_of_memory();
        }
        // Written for a reused block as well, so the header holds the size of the present request,
        // which free() relies on.
        std::memcpy(block, &total, sizeof total);
        return block + header;
    }

    void free(void* address)
    {
        if (!address)
            return;
        // Steps back over the header to the address that malloc or the kept store gave out.
        uint8_t* block = static_cast<uint8_t*>(address) - header;
        size_t total;
        std::memcpy(&total, block, sizeof total);
        // A large block that the store does not take falls through to the ordinary free.
        if (total >= kept_from && kept.keep(block, total))
            return;
        std::free(block);
    }

private:
    static constexpr size_t header = 64;
    static constexpr size_t kept_from = size_t(256) << 10;
    KeptBlocks<16> kept { size_t(32) << 20 };
};

// One store for the whole process. Streams reach it from pool threads during asynchronous writes
// and from script threads during init, reset and close, so whatever is added to it must stand
// concurrent calls.
BrotliBlocks& brotli_blocks()
{
    static auto* blocks = new BrotliBlocks;  // never destroyed: streams may end during exit
    return *blocks;
}

}  // namespace

// The first parameter is brotli's opaque pointer, which create() passes as null. The two functions
// belong together: memory from one must go back through the other, because of the header in front
// of it.
void* brotli_alloc(void*, size_t size) { return brotli_blocks().alloc(size); }

void brotli_free(void*, void* memory) { brotli_blocks().free(memory); }

// ---- zlib

void ZlibContext::init(int32_t window_bits_value, int32_t level_value, int32_t mem_level_value, int32_t strategy_value)
{
    // Only records the settings. The library state is made by start_state() at the first write or
    // params() call, so settings that zlib refuses show up there and not in init().
    flush = Z_NO_FLUSH;
    err = Z_OK;
    // zlib reads the wrapper format from the window bits. With 15 given, gzip and gunzip pass 31,
    // unzip passes 47 (detect zlib or gzip), the raw modes pass -15, and plain deflate and inflate
    // keep 15.
    if (mode == gzip || mode == gunzip)
        window_bits_value += 16;
    else if (mode == unzip)
        window_bits_value += 32;
    else if (mode == deflate_raw || mode == inflate_raw)
        window_bits_value = -window_bits_value;
    window_bits = window_bits_value;
    level = level_value;
    mem_level = mem_level_value;
    strategy = strategy_value;
    init_pending = true;
}

// Makes the postponed library state; true when the caller may go on. Once nothing is pending, the
// answer depends on `mode` alone, which a failed start or a close has set to none.
bool ZlibContext::start_state()
{
    if (!init_pending)
        return mode != none;
    // Cleared before the attempt, so a failed start is not tried again by the next write.
    init_pending = false;
    if (is_deflate())
        err = deflateInit2(&stream, level, Z_DEFLATED, window_bits, mem_level, strategy);
    else
        err = inflateInit2(&stream, window_bits);
    // `err` keeps zlib's code after this, so the error() call that follows the write reports why
    // the start failed.
    if (err != Z_OK) {
        dictionary.clear();
        mode = none;
        return false;
    }
    // From here on release() has to end the stream.
    has_state = true;
    HandleError ignored;
    // Loads the dictionary for the modes that need it before any data; inflate_step() supplies it
    // for the others when zlib asks.
    set_dictionary(ignored);
    return true;
}

// Prefers zlib's own message for the stream and uses `fallback` when there is none. The name and
// the number both come from `err`.
HandleError ZlibContext::failure(const char* fallback) const
{
    return { stream.msg ? stream.msg : fallback, zlib_code_name(err), err };
}

// Returns true on failure, with `error` filled, like error() and reset(). An empty dictionary is a
// success that does nothing.
bool ZlibContext::set_dictionary(HandleError& error)
{
    if (dictionary.empty())
        return false;
    err = Z_OK;
    // Raw inflate data has no header that could ask for a dictionary, so it is given up front. In
    // the modes not listed `err` stays Z_OK, and inflate_step() waits for Z_NEED_DICT.
    if (mode == deflate || mode == deflate_raw)
        err = deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    else if (mode == inflate_raw)
        err = inflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    if (err == Z_OK)
        return false;
    error = failure("Failed to set dictionary");
    return true;
}

void ZlibContext::set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value)
{
    // zlib declares its input pointer without const. The pointers are borrowed: the bytes must
    // stay in place until work() is done, after which avail_in and avail_out hold what was left
    // over.
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = in_len;
    stream.next_out = out;
    stream.avail_out = out_len;
    flush = static_cast<int32_t>(flush_value);
}

void ZlibContext::inflate_step()
{
    err = ::inflate(&stream, flush);
    // The first call stops at the header with Z_NEED_DICT, having decoded no data. Once the
    // dictionary is accepted, a second call is needed to go on with the same input.
    if (mode != inflate_raw && err == Z_NEED_DICT && !dictionary.empty()) {
        err = inflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
        if (err == Z_OK)
            err = ::inflate(&stream, flush);
        else if (err == Z_DATA_ERROR)
            err = Z_NEED_DICT;  // reported as a bad dictionary, not as bad data
    }
    // Concatenated gzip members; zero bytes after a member end the stream.
    while (mode == gunzip && err == Z_STREAM_END && stream.avail_in > 0 && stream.next_in[0] != 0) {
        HandleError ignored;
        // inflateReset leaves next_in and avail_in alone, so decoding goes on right at the next
        // member. A member that ends exactly where the input does leaves the loop; at the next
        // write inflate answers Z_STREAM_END again, now with bytes waiting, and the loop takes
        // over.
        reset(ignored);
        err = ::inflate(&stream, flush);
    }
}

// Runs one coding step on the windows set before. The outcome stays in `err` for error() to judge,
// since this may be running on a pool thread where no script can be called.
void ZlibContext::work()
{
    // Both checks are needed: release() clears has_state but leaves `mode`, so after it
    // start_state() still answers true though there is no stream to use.
    if (!start_state() || !has_state)
        return;
    if (is_deflate()) {
        err = ::deflate(&stream, flush);
        return;
    }
    if (mode == unzip && stream.avail_in > 0) {
        // The wrapper is decided by the gzip magic bytes, which may come in separate writes.
        uint32_t next = 0;
        if (gzip_id_bytes_read == 0) {
            // 31 and 139 are the two gzip magic bytes. zlib detects the wrapper by itself in this
            // mode; the switch to gunzip or inflate decides whether further members are decoded
            // and how the dictionary and resets are handled.
            if (stream.next_in[0] != 31) {
                mode = inflate;
                inflate_step();
                return;
            }
            gzip_id_bytes_read = 1;
            // The second magic byte is at index 1 when both come in one write. When the first came
            // alone, the next write starts with the second one and `next` stays 0.
            next = 1;
            // A lone first byte is still passed to zlib, which keeps it. `mode` stays unzip until
            // the second byte arrives.
            if (stream.avail_in == 1) {
                inflate_step();
                return;
            }
        }
        if (gzip_id_bytes_read == 1) {
            // For example 31, 139 becomes gunzip, while 31 followed by any other byte becomes
            // inflate.
            if (stream.next_in[next] == 139) {
                gzip_id_bytes_read = 2;
                mode = gunzip;
            } else {
                mode = inflate;
            }
        }
    }
    inflate_step();
}

// Judges the last step; true means failure, with the details in `error`. It is called on the
// script thread after the work is done.
bool ZlibContext::error(HandleError& error)
{
    switch (err) {
    case Z_STREAM_END:
        return false;
    case Z_NEED_DICT:
        error = { stream.msg ? stream.msg : (dictionary.empty() ? "Missing dictionary" : "Bad dictionary"), "Z_NEED_DICT", Z_NEED_DICT };
        return true;
    // Z_BUF_ERROR by itself only means that no progress was possible, which more input or more
    // output space cures. It is a failure when the caller asked to finish and output space is
    // left: then only missing input can have stopped the stream. With avail_out at 0 the caller
    // simply writes again.
    case Z_OK:
    case Z_BUF_ERROR:
        // The input ended before the stream did.
        if (stream.avail_out != 0 && flush == Z_FINISH) {
            error = failure("unexpected end of file");
            return true;
        }
        return false;
    // A failed start of the stream is also reported from here, as `err` still holds its code.
    default:
        error = failure("Zlib error");
        return true;
    }
}

bool ZlibContext::reset(HandleError& error)
{
    // Not made yet: the first write makes it fresh, dictionary included.
    if (init_pending)
        return false;
    err = Z_OK;
    // The library's reset keeps the allocated state and its settings, which is cheaper than ending
    // the stream and making a new one.
    if (has_state) {
        if (is_deflate())
            err = deflateReset(&stream);
        else if (mode == inflate || mode == gunzip || mode == inflate_raw)
            err = inflateReset(&stream);
    }
    if (err != Z_OK) {
        error = failure("Failed to reset stream");
        return true;
    }
    // A reset stream has forgotten its dictionary, so it is loaded again for the modes that take
    // it up front.
    return set_dictionary(error);
}

// Ends the stream if there is one and cancels a pending start; calling it twice does no harm.
// Unlike the brotli and zstd versions it leaves `mode` as it is, so init() can call it without
// saving the mode.
void ZlibContext::release()
{
    init_pending = false;
    if (!has_state)
        return;
    if (is_deflate())
        deflateEnd(&stream);
    else
        inflateEnd(&stream);
    has_state = false;
}

// ---- brotli

bool BrotliContext::create()
{
    // Makes one instance according to `mode` and reports whether it exists. The final test looks
    // at both pointers, so callers must have cleared the old ones first.
    if (mode == brotli_encode)
        encoder = BrotliEncoderCreateInstance(brotli_alloc, brotli_free, nullptr);
    else
        decoder = BrotliDecoderCreateInstance(brotli_alloc, brotli_free, nullptr);
    return encoder || decoder;
}

void BrotliContext::set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value)
{
    // The library moves these pointers and counts forward itself during work(), so afterwards the
    // counts are what is left.
    next_in = in;
    avail_in = in_len;
    next_out = out;
    avail_out_bytes = out_len;
    operation = flush_value;
}

void BrotliContext::work()
{
    if (encoder) {
        // Here last_result is the encoder's success flag, while for the decoder below it is a
        // result code. error() tells them apart by which instance exists.
        last_result = BrotliEncoderCompressStream(encoder, static_cast<BrotliEncoderOperation>(operation), &avail_in, &next_in, &avail_out_bytes, &next_out, nullptr);
    } else if (decoder) {
        last_result = BrotliDecoderDecompressStream(decoder, &avail_in, &next_in, &avail_out_bytes, &next_out, nullptr);
        if (last_result == BROTLI_DECODER_RESULT_ERROR)
            error_code = BrotliDecoderGetErrorCode(decoder);
    }
}

// Turns the last step into success (false) or a filled-in error (true).
bool BrotliContext::error(HandleError& error)
{
    if (encoder) {
        if (last_result)
            return false;
        error = { "Compression failed", "ERR_BROTLI_COMPRESSION_FAILED", -1 };
        return true;
    }
    if (error_code != 0) {
        error = { "Decompression failed", brotli_code_name(error_code), error_code };
        return true;
    }
    // The caller said this was the last input and the decoder still wants more: the data was cut
    // short. The code is zlib's, so script sees the same error for a truncated stream whichever
    // format it reads.
    if (decoder && operation == BROTLI_OPERATION_FINISH && last_result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        error = { "unexpected end of file", "Z_BUF_ERROR", Z_BUF_ERROR };
        return true;
    }
    return false;
}

// Throws the instance away and makes a new one. A closed handle has mode none and is left alone.
bool BrotliContext::reset(HandleError& error)
{
    if (mode == none)
        return false;
    // The pointer is cleared as the instance is destroyed; otherwise create() would take the stale
    // pointer for a success.
    if (encoder)
        BrotliEncoderDestroyInstance(std::exchange(encoder, nullptr));
    if (decoder)
        BrotliDecoderDestroyInstance(std::exchange(decoder, nullptr));
    if (create())
        return false;
    error = { "Could not initialize Brotli instance", "ERR_ZLIB_INITIALIZATION_FAILED", -1 };
    return true;
}

void BrotliContext::release()
{
    if (encoder)
        BrotliEncoderDestroyInstance(std::exchange(encoder, nullptr));
    if (decoder)
        BrotliDecoderDestroyInstance(std::exchange(decoder, nullptr));
    // Because of this, an init that goes on using the handle has to save the mode before calling
    // release() and put it back after.
    mode = none;
}

// ---- zstd

const char* ZstdContext::create()
{
    // Returns null on success and otherwise the message of the error. The pledged size has to be
    // set before the call, as it is applied to the new compression context here.
    if (mode == zstd_compress) {
        cctx = ZSTD_createCCtx();
        if (!cctx)
            return "Could not initialize zstd instance";
        if (ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx, pledged_size))) {
            // No half-prepared context stays behind: after a failure `cctx` is null and work()
            // does nothing.
            ZSTD_freeCCtx(std::exchange(cctx, nullptr));
            return "Could not set pledged src size";
        }
        return nullptr;
    }
    dctx = ZSTD_createDCtx();
    return dctx ? nullptr : "Could not initialize zstd instance";
}

void ZstdContext::set_windows(const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len, uint32_t flush_value)
{
    // Both positions start at 0 for every write; the library advances them, and size minus
    // position is what is left.
    input = { in, in_len, 0 };
    output = { out, out_len, 0 };
    end_directive = static_cast<int32_t>(flush_value);
}

void ZstdContext::work()
{
    if (cctx)
        last_result = ZSTD_compressStream2(cctx, &output, &input, static_cast<ZSTD_EndDirective>(end_directive));
    else if (dctx) {
        for (;;) {
            // Remembered to tell whether the call consumed input, which decides below if a frame
            // has begun and if another round can get anywhere.
            size_t taken = input.pos;
            last_result = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(last_result))
                break;
            // Zero means a frame was completely decoded and flushed. Another value marks a frame
            // as open only if input was consumed: a call with no input also returns non-zero
            // though no frame has begun. For example, with two frames in 100 bytes the first call
            // may stop at 40 with 0; the loop then decodes the remaining 60.
            if (last_result == 0)
                frame_open = false;
            else if (input.pos > taken)
                frame_open = true;
            // The call stops at the end of a frame: frames that follow in the input are decoded
            // too, as the zstd tool does, instead of being dropped.
            if (last_result != 0 || input.pos == input.size || input.pos == taken || output.pos == output.size)
                break;
        }
    }
}

bool ZstdContext::error(HandleError& error)
{
    // The result is taken out as it is read, so a failure is not reported a second time by a later
    // check.
    size_t result = std::exchange(last_result, 0);
    ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
    if (code != ZSTD_error_no_error) {
        error = { ZSTD_getErrorString(code), zstd_error_name(code), static_cast<int32_t>(code) };
        return true;
    }
    // The input has ended inside a frame: cut short, reported as zlib and brotli report it rather
    // than as a shorter (or empty) success.
    if (dctx && frame_open && end_directive == ZSTD_e_end && input.pos == input.size && output.pos < output.size) {
        error = { "unexpected end of file", "Z_BUF_ERROR", Z_BUF_ERROR };
        return true;
    }
    return false;
}

bool ZstdContext::reset(HandleError& error)
{
    if (mode == none)
        return false;
    if (cctx)
        ZSTD_freeCCtx(std::exchange(cctx, nullptr));
    if (dctx)
        ZSTD_freeDCtx(std::exchange(dctx, nullptr));
    // The new context has seen no data, so a frame cut off before the reset must not count as
    // truncated afterwards.
    frame_open = false;
    const char* failure = create();
    if (!failure)
        return false;
    error = { failure, "ERR_ZLIB_INITIALIZATION_FAILED", -1 };
    return true;
}

// Frees whichever context exists. It also sets the mode to none, so init() has to save and restore
// it, as with brotli.
void ZstdContext::release()
{
    if (cctx) {
        ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
        ZSTD_freeCCtx(std::exchange(cctx, nullptr));
    }
    if (dctx) {
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
        ZSTD_freeDCtx(std::exchange(dctx, nullptr));
    }
    mode = none;
}

// ---- the shared handle

namespace {

template<typename Context>
TaskRunResult complete_write(void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*)
{
    // `owner` is the handle that pool_step() passed along with its context's task_kind. The cast
    // is right only as long as each kind is registered with the matching instantiation below.
    static_cast<CompressionHandle<Context>*>(owner)->run_from_js_thread();
    return TaskRunResult::proceed;
}

// Called from every handle's constructor, so the handlers are in place before a write can post a
// completion. The flag makes it happen once per process, even with handles made on several threads
// at a time.
void register_completions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_task_handler(BrotliContext::task_kind, &complete_write<BrotliContext>);
        register_task_handler(ZlibContext::task_kind, &complete_write<ZlibContext>);
        register_task_handler(ZstdContext::task_kind, &complete_write<ZstdContext>);
    });
}

}  // namespace

// Must run on the script thread that will own the handle: the event loop and VM taken here are the
// ones its completions return to.
template<typename Context>
CompressionHandle<Context>::CompressionHandle(JSC::JSGlobalObject* global, uint8_t mode, size_t estimate)
    : global_object(global)
    , loop(EventLoop::current())
    , vm(VirtualMachine::get())
    , memory_estimate(estimate)
{
    context.mode = mode;
    register_completions();
}

// The library state is not freed here: unref() releases it just before the delete.
template<typename Context>
CompressionHandle<Context>::~CompressionHandle() = default;

// Drops one reference and destroys the handle with the last one. References are dropped on the
// script thread, by finalize(), a completion or the end of write_sync(); pool_step() does not
// touch the count. The caller may not use the handle afterwards.
template<typename Context>
void CompressionHandle<Context>::unref()
{
    if (--refs)
        return;
    context.release();
    end_keep_alive();
    self.deinit();
    delete this;
}

// Keeps the event loop running while writes are in flight. Only the change from 0 to 1 and the one
// from 1 to 0 reach the VM, so a handle holds at most one of its references; a surplus `false` is
// ignored.
template<typename Context>
void CompressionHandle<Context>::keep_alive(bool keep)
{
    if (!vm)
        return;
    if (keep) {
        if (!keep_alive_count++)
            vm->ref_keep_alive();
    } else if (keep_alive_count && !--keep_alive_count) {
        vm->unref_keep_alive();
    }
}

template<typename Context>
void CompressionHandle<Context>::end_keep_alive()
{
    // One VM reference stands for the whole count, so one is returned whatever the count is.
    if (keep_alive_count)
        vm->unref_keep_alive();
    keep_alive_count = 0;
}

// The wrapper is gone and gives up its reference. A write in flight holds one of its own, so the
// handle outlives the wrapper if need be.
template<typename Context>
void CompressionHandle<Context>::finalize()
{
    unref();
}

template<typename Context>
EncodedJSValue CompressionHandle<Context>::get_onerror(JSC::JSGlobalObject*)
{
    // Only reached before a function was stored (the getter caches what the setter stores).
    return js_value::undefined;
}

template<typename Context>
bool CompressionHandle<Context>::set_onerror(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // A value that cannot be called is ignored without an error and the former handler stays. The
    // function is stored together with the current async context, so it later runs in the context
    // that set it.
    if (decode(value).isCallable())
        NativeZlib__onerrorSetCachedValue(wrapper, global, AsyncContextFrame__withAsyncContextIfNeeded(global, value));
    return true;
}

// Checks the arguments common to write() and writeSync() and points the context at the bytes. Each
// check comes before the first change to the handle, so a refused call leaves the held input and
// the context as they were.
template<typename Context>
bool CompressionHandle<Context>::prepare_write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool async, EncodedJSValue (&views)[2])
{
    if (frame->argumentCount() < 7) {
        throw_coded(global, ErrorCode::ERR_MISSING_ARGS, async ? "write(flush, in, in_off, in_len, out, out_off, out_len)" : "writeSync(flush, in, in_off, in_len, out, out_off, out_len)");
        return false;
    }
    JSValue flush_value = frame->uncheckedArgument(0);
    if (flush_value.isUndefined()) {
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "flush value is required");
        return false;
    }
    uint32_t flush = read_u32(flush_value);
    if (flush > Context::max_flush) {
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_VALUE, "Invalid flush value");
        return false;
    }
    JSValue in = frame->uncheckedArgument(1);
    JSValue out = frame->uncheckedArgument(4);
    ArrayBufferViewRecord in_view, out_view;
    uint32_t in_off = 0, in_len = 0;
    // Node's stream goes on with the same input and an advancing offset while bytes of it stay; a
    // copied input serves those writes (its memory may have been grown since, detaching the view).
    bool continues = false;
    // Null input means no new data, as for a flush: offset and length stay 0.
    if (!in.isNull()) {
        if (!JSValue__asArrayBuffer(encode(in), global, &in_view)) {
            throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"in\" argument must be a TypedArray or DataView");
            return false;
        }
        in_off = read_u32(frame->uncheckedArgument(2));
        in_len = read_u32(frame->uncheckedArgument(3));
        // Added in 64 bits: 4294967295 + 1 would wrap to 0 in 32 bits and pass the length check
        // below.
        uint64_t sum = uint64_t(in_off) + in_len;
        // The write counts as a continuation only if it names the same view, starts where the last
        // one stopped and ends at the same place. Anything else is a new input, checked against
        // the view's present length.
        continues = input_hold.is_copy() && input_hold.held_value() == encode(in) && in_off == held_input_next && sum == held_input_end;
        if (sum > in_view.byte_len && !continues) {
            throw_coded(global, ErrorCode::ERR_OUT_OF_RANGE, "in_off + in_len (" + std::to_string(sum) + ") exceeds input buffer length (" + std::to_string(in_view.byte_len) + ")");
            return false;
        }
    }
    if (!JSValue__asArrayBuffer(encode(out), global, &out_view)) {
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"out\" argument must be a TypedArray or DataView");
        return false;
    }
    uint32_t out_off = read_u32(frame->uncheckedArgument(5));
    uint32_t out_len = read_u32(frame->uncheckedArgument(6));
    uint64_t out_sum = uint64_t(out_off) + out_len;
    if (out_sum > out_view.byte_len) {
        throw_coded(global, ErrorCode::ERR_OUT_OF_RANGE, "out_off + out_len (" + std::to_string(out_sum) + ") exceeds output buffer length (" + std::to_string(out_view.byte_len) + ")");
        return false;
    }
    // The worker may be using the context and the held buffers now, so nothing below this may run
    // until it has finished.
    if (write_in_progress) {
        throw_coded(global, ErrorCode::ERR_INVALID_STATE, "Write already in progress");
        return false;
    }
    if (pending_close) {
        throw_coded(global, ErrorCode::ERR_INVALID_STATE, "Pending close");
        return false;
    }
    // A different input ends the use of the old copy.
    if (!continues)
        input_hold.release();
    // Stands in where there are no bytes to point to: zlib refuses a null output pointer even when
    // the length is 0.
    static uint8_t no_bytes;
    const uint8_t* in_bytes = in.isNull() ? nullptr : in_view.ptr + in_off;
    uint8_t* out_bytes = out_view.ptr + out_off;
    if (async) {
        // The worker reads and writes these bytes after the call returns: they stay attached (or
        // are a copy) until the completion.
        bool ok = continues || in.isNull() || input_hold.hold(encode(in), in_off, in_len, false, false);
        if (ok)
            ok = output_hold.hold(encode(out), out_off, out_len, true, false);
        // If either buffer cannot be held, the input is let go again and the call fails before
        // anything is scheduled.
        if (!ok) {
            input_hold.release();
            JSGlobalObject__throwOutOfMemoryError(global);
            return false;
        }
        // Offsets are in the caller's numbering. Offset 100 with length 50 sets begin and next to
        // 100 and end to 150. If 20 bytes are left after the write, next becomes 130, and a write
        // with offset 130 and length 20 continues the copy.
        if (!in.isNull() && !continues) {
            held_input_begin = held_input_next = in_off;
            held_input_end = uint64_t(in_off) + in_len;
        }
        if (!in.isNull())
            in_bytes = input_hold.data() ? input_hold.data() : &no_bytes;
        out_bytes = output_hold.data() ? output_hold.data() : &no_bytes;
    }
    // The copy begins at held_input_begin, so in the example above the write at 130 reads from
    // byte 30 of the copy. This also replaces the start of the copy that the asynchronous branch
    // has just chosen.
    if (continues && input_hold.data())
        in_bytes = input_hold.data() + (in_off - held_input_begin);
    else if (continues)
        in_bytes = &no_bytes;
    context.set_windows(in_bytes, in_len, out_bytes, out_len, flush);
    views[0] = encode(in);
    views[1] = encode(out);
    return true;
}

// Starts a write on the thread pool and returns at once; the result arrives through the write
// callback or the error callback. A false from prepare_write() means an exception is already
// pending.
template<typename Context>
HostCallResult CompressionHandle<Context>::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    EncodedJSValue views[2];
    if (!prepare_write(global, frame, true, views))
        return HostCallResult::thrown();
    write_in_progress = true;
    // This reference belongs to the write and is dropped at the end of run_from_js_thread().
    ref();
    // The wrapper's slots keep both views from being collected while the worker uses their bytes,
    // and `self` keeps the wrapper until the completion needs it for the callbacks.
    NativeZlib__pendingInputSetCachedValue(wrapper, global, views[0]);
    NativeZlib__pendingOutputSetCachedValue(wrapper, global, views[1]);
    self.set(global, wrapper);
    auto* pool_task = new PoolTask;
    pool_task->callback = &CompressionHandle::pool_step;
    pool_task->handle = this;
    pool_task->gate = &VmJobGate::of_thread(VirtualMachine::get());
    pool_task->attachment = pool_task->gate->current();
    keep_alive(true);
    // Comes last, because the worker may start immediately: everything it or the completion reads
    // must be set by now.
    ThreadPool::schedule(pool_task);
    return HostCallResult::ok(js_value::undefined);
}

// Runs on a pool thread, so it may touch the context but no script value. What it needs from the
// task is copied out before the task is deleted.
template<typename Context>
void CompressionHandle<Context>::pool_step(ThreadPoolTask* task)
{
    auto* pool_task = static_cast<PoolTask*>(task);
    auto* handle = static_cast<CompressionHandle*>(pool_task->handle);
    VmJobGate& gate = *pool_task->gate;
    const uint32_t attachment = pool_task->attachment;
    delete pool_task;
    // The handle's VM has exited (a terminated worker): its loop and engine handles are gone, so
    // the handle is left as it is.
    if (!gate.enter(attachment))
        return;
    handle->context.work();
    // Hands the handle to the script thread, which may finish with it and delete it at once.
    // Nothing after this line may use it.
    gate.leave(handle->loop, handle, Context::task_kind);
}

// The second half of write(), back on the script thread: it settles the buffers, reports the
// result and then gives up what write() took.
template<typename Context>
void CompressionHandle<Context>::run_from_js_thread()
{
    // Cleared before any callback, so that script can start the next write, reset or close from
    // inside it.
    write_in_progress = false;
    if (!self.has()) {
        input_hold.forget();
        output_hold.forget();
        keep_alive(false);
        unref();
        return;
    }
    EncodedJSValue wrapper = self.get();
    self.deinit();  // the slot goes back now, on the script thread, not when the collector finalizes the wrapper
    // The difference is the number of bytes produced: a window of 16384 with 16000 left yields
    // 384.
    output_hold.write_back(output_hold.size() - context.out_left());
    // Moves the expected offset past the bytes consumed, so the next write can be recognised as a
    // continuation.
    if (input_hold.is_copy())
        held_input_next = held_input_end - context.in_left();
    release_write_bytes(wrapper, true);
    HandleError error;
    if (context.error(error)) {
        emit_error(wrapper, error);
    } else {
        // The counts must be in the array before the callback runs, as they are the only result
        // script gets: the callback has no arguments.
        update_write_result(wrapper);
        EncodedJSValue callback = NativeZlib__writeCallbackGetCachedValue(wrapper);
        if (callback != js_value::empty)
            loop->run_callback(callback, static_cast<Host::GlobalObject*>(global_object), wrapper, nullptr, 0);
        // Requests made during the write are carried out now. If the callback has started another
        // write, they stay pending until that one ends. In the error case emit_error() does the
        // same.
        if (pending_reset)
            deferred_reset(wrapper);
        if (pending_close)
            deferred_close(wrapper);
    }
    // Done after the callback: if that started another write, the count goes from 2 to 1 here and
    // the event loop stays referenced throughout.
    keep_alive(false);
    unref();
}

// Does the whole write on the calling thread. Success is visible only in the result array, as the
// write callback is not called; a coding failure goes to the error callback and not to an
// exception.
template<typename Context>
HostCallResult CompressionHandle<Context>::write_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    EncodedJSValue views[2];
    if (!prepare_write(global, frame, false, views))
        return HostCallResult::thrown();
    write_in_progress = true;
    // Keeps the handle alive through the error callback, which can run arbitrary script.
    ref();
    context.work();
    if (input_hold.is_copy())
        held_input_next = held_input_end - context.in_left();
    HandleError error;
    if (context.error(error)) {
        emit_error(wrapper, error);
    } else {
        update_write_result(wrapper);
        write_in_progress = false;
    }
    unref();
    return HostCallResult::ok(js_value::undefined);
}

template<typename Context>
void CompressionHandle<Context>::update_write_result(EncodedJSValue wrapper)
{
    auto* array = JSC::jsDynamicCast<JSC::JSUint32Array*>(decode(NativeZlib__writeResultGetCachedValue(wrapper)));
    // Checked in init(), but script may have detached the array since, for instance by
    // transferring its buffer. The counts are then dropped.
    if (!array || array->isDetached() || array->byteLength() < 8)
        return;
    uint32_t* values = array->typedVector();
    values[0] = context.out_left();
    values[1] = context.in_left();
}

template<typename Context>
void CompressionHandle<Context>::emit_error(EncodedJSValue wrapper, const HandleError& error)
{
    // Comes first, so that the handler can reset, close or write right away instead of having its
    // request postponed.
    write_in_progress = false;
    JSC::VM& vm = global_object->vm();
    EncodedJSValue callback = NativeZlib__onerrorGetCachedValue(wrapper);
    if (callback != js_value::empty && decode(callback).isCell()) {
        // The handler's arguments are the message, the number and the code name, in that order.
        EncodedJSValue arguments[3] = {
            encode(JSC::jsString(vm, bridge::string_from_utf8(error.message))),
            encode(JSC::jsNumber(error.errnum)),
            encode(JSC::jsString(vm, bridge::string_from_utf8(error.code))),
        };
        loop->run_callback(callback, static_cast<Host::GlobalObject*>(global_object), wrapper, arguments, 3);
    }
    if (pending_reset)
        deferred_reset(wrapper);
    if (pending_close)
        deferred_close(wrapper);
}

template<typename Context>
void CompressionHandle<Context>::deferred_reset(EncodedJSValue wrapper)
{
    // The worker is using the library state, so the request is only noted; the end of the write
    // calls this again.
    if (write_in_progress) {
        pending_reset = true;
        return;
    }
    // Cleared before the reset: should that fail, emit_error() looks at the flag again and must
    // not find it still set.
    pending_reset = false;
    if (closed)
        return;
    // The stream starts over, so a copied input may not be continued past this point and is
    // dropped as well.
    release_write_bytes(wrapper, false);
    HandleError error;
    if (context.reset(error))
        emit_error(wrapper, error);
}

// Lets go of the buffers of a write and empties the slots that kept their views. With
// `keep_copied_input`, a copied input survives for the continuing writes that prepare_write()
// recognises.
template<typename Context>
void CompressionHandle<Context>::release_write_bytes(EncodedJSValue wrapper, bool keep_copied_input)
{
    output_hold.release();
    NativeZlib__pendingOutputSetCachedValue(wrapper, global_object, js_value::empty);
    if (keep_copied_input && input_hold.is_copy())
        return;  // the wrapper's slot keeps the view, so another one cannot take its place
    input_hold.release();
    NativeZlib__pendingInputSetCachedValue(wrapper, global_object, js_value::empty);
}

// Frees the library state now and does not wait for the wrapper to be collected. During a write it
// is postponed; once closed, further calls do nothing.
template<typename Context>
void CompressionHandle<Context>::deferred_close(EncodedJSValue wrapper)
{
    if (write_in_progress) {
        pending_close = true;
        return;
    }
    pending_close = false;
    if (closed)
        return;
    closed = true;
    release_write_bytes(wrapper, false);
    self.deinit();
    context.release();
    // The zlib context keeps its mode in release(), so it is cleared here for all three. With mode
    // none, work() finds nothing to run and reset() nothing to rebuild.
    context.mode = none;
}

template<typename Context>
HostCallResult CompressionHandle<Context>::reset(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue wrapper)
{
    // Takes effect at once, or after the write that is in progress. A failure goes to the error
    // callback, so the call itself returns undefined either way.
    deferred_reset(wrapper);
    return HostCallResult::ok(js_value::undefined);
}

template<typename Context>
HostCallResult CompressionHandle<Context>::close(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue wrapper)
{
    deferred_close(wrapper);
    return HostCallResult::ok(js_value::undefined);
}

// The member functions are defined in this source file, so the instantiations other files link
// against have to be made here.
template class CompressionHandle<ZlibContext>;
template class CompressionHandle<BrotliContext>;
template class CompressionHandle<ZstdContext>;

// ---- constructors and init

namespace {

// The mode argument of a constructor; false with the error thrown.
bool read_mode(JSC::JSGlobalObject* global, JSC::CallFrame* frame, uint8_t first, uint8_t last, uint8_t& mode)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    if (!value.isNumber()) {
        throw_type_received(global, "mode", "number", value);
        return false;
    }
    // Whole numbers too large for isAnyInt(), such as 1e300, are let through to get the range
    // error below, while 1.5, NaN and the infinities get the type error.
    if (!value.isAnyInt() && !(value.isDouble() && std::trunc(value.asDouble()) == value.asDouble() && std::isfinite(value.asDouble()))) {
        throw_type_received(global, "mode", "integer", value);
        return false;
    }
    double number = value.asNumber();
    if (number < first || number > last) {
        Host::throwOutOfRangeErrorWithBounds(scope, global, "mode"_s, value, first, last);
        return false;
    }
    mode = static_cast<uint8_t>(number);
    return true;
}

// Brotli's record size plus what its library state is estimated to hold.
constexpr size_t zlib_memory = 3509;

}  // namespace

// The constructors only fix the mode. The library state and the callbacks come with init().
HostCallResult NativeZlibHandle::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = 0;
    if (!read_mode(global, frame, ZlibContext::first_mode, ZlibContext::last_mode, mode))
        return HostCallResult::thrown();
    return HostCallResult::ok_pointer(new NativeZlibHandle(global, mode, zlib_memory));
}

HostCallResult NativeBrotliHandle::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = 0;
    if (!read_mode(global, frame, BrotliContext::first_mode, BrotliContext::last_mode, mode))
        return HostCallResult::thrown();
    size_t estimate = sizeof(NativeBrotliHandle) + (mode == brotli_encode ? 5143 : 855);
    return HostCallResult::ok_pointer(new NativeBrotliHandle(global, mode, estimate));
}

HostCallResult NativeZstdHandle::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    uint8_t mode = 0;
    if (!read_mode(global, frame, ZstdContext::first_mode, ZstdContext::last_mode, mode))
        return HostCallResult::thrown();
    size_t estimate = sizeof(NativeZstdHandle) + (mode == zstd_compress ? 5272 : 95968);
    return HostCallResult::ok_pointer(new NativeZstdHandle(global, mode, estimate));
}

HostCallResult NativeZlibHandle::init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    if (frame->argumentCount() < 7) {
        throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "init(windowBits, level, memLevel, strategy, writeResult, writeCallback, dictionary)");
        return HostCallResult::thrown();
    }
    // The checks stop at the first failure, which has already thrown. They finish before anything
    // is stored, so a bad argument leaves an earlier setup untouched.
    int32_t window_bits = 0, level = 0, mem_level = 0, strategy = 0;
    if (!validate_i32(global, frame->uncheckedArgument(0), "windowBits", window_bits)
        || !validate_i32(global, frame->uncheckedArgument(1), "level", level)
        || !validate_i32(global, frame->uncheckedArgument(2), "memLevel", mem_level)
        || !validate_i32(global, frame->uncheckedArgument(3), "strategy", strategy)
        || !check_write_result(global, frame->uncheckedArgument(4), "writeResult")
        || !check_function(global, frame->uncheckedArgument(5), "writeCallback"))
        return HostCallResult::thrown();
    JSValue dictionary = frame->uncheckedArgument(6);
    ArrayBufferViewRecord dictionary_view;
    if (!dictionary.isUndefined() && !JSValue__asArrayBuffer(encode(dictionary), global, &dictionary_view)) {
        throw_type_received(global, "dictionary", "Buffer, TypedArray, or DataView", dictionary);
        return HostCallResult::thrown();
    }
    // The worker may be using the context and its dictionary, so init() during a write changes
    // nothing.
    if (write_in_progress)
        return HostCallResult::ok(js_value::undefined);
    NativeZlib__writeResultSetCachedValue(wrapper, global, encode(frame->uncheckedArgument(4)));
    NativeZlib__writeCallbackSetCachedValue(wrapper, global, AsyncContextFrame__withAsyncContextIfNeeded(global, encode(frame->uncheckedArgument(5))));
    // The bytes are copied: the stream may start much later and is given them again on each reset,
    // when the script's buffer may have changed.
    context.dictionary.clear();
    if (!dictionary.isUndefined())
        context.dictionary.assign(dictionary_view.ptr, dictionary_view.ptr + dictionary_view.byte_len);
    // Has to precede init(): release() clears the pending flag that init() sets, so in the other
    // order the stream would never start.
    context.release();
    context.init(window_bits, level, mem_level, strategy);
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult NativeZlibHandle::decompress_whole(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return decompress_whole_sync(global, frame);
}

HostCallResult NativeZlibHandle::decompress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // The namespace is spelled out because the bare name would find this member function, which
    // would then call itself.
    return node_zlib::decompress_whole_async(global, frame);
}

HostCallResult NativeZlibHandle::compress_whole(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return compress_whole_sync(global, frame);
}

HostCallResult NativeZlibHandle::compress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    return node_zlib::compress_whole_async(global, frame);
}

HostCallResult NativeZlibHandle::params(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    if (frame->argumentCount() < 2) {
        throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "params(level, strategy)");
        return HostCallResult::thrown();
    }
    int32_t level = 0, strategy = 0;
    if (!validate_i32(global, frame->uncheckedArgument(0), "level", level) || !validate_i32(global, frame->uncheckedArgument(1), "strategy", strategy))
        return HostCallResult::thrown();
    // The worker owns the stream while a write runs.
    if (write_in_progress)
        return HostCallResult::ok(js_value::undefined);
    // Parameters can only be changed on an existing stream, so a postponed start is made now. If
    // it fails, the error goes to the error callback.
    if (context.init_pending && !context.start_state()) {
        emit_error(wrapper, context.failure("Failed to init stream before set parameters"));
        return HostCallResult::ok(js_value::undefined);
    }
    // The handle was closed or never initialised: there is nothing to change.
    if (!context.has_state)
        return HostCallResult::ok(js_value::undefined);
    context.err = Z_OK;
    if (context.mode == deflate || context.mode == deflate_raw)
        context.err = deflateParams(&context.stream, level, strategy);
    // deflateParams may have to compress pending input with the old settings first. Z_BUF_ERROR
    // says there was no output space for that, which does not count as a failure here.
    if (context.err != Z_OK && context.err != Z_BUF_ERROR)
        emit_error(wrapper, context.failure("Failed to set parameters"));
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult NativeBrotliHandle::init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    if (frame->argumentCount() < 3) {
        throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "init(params, writeResult, writeCallback)");
        return HostCallResult::thrown();
    }
    if (!check_write_result(global, frame->uncheckedArgument(1), "writeResult") || !check_function(global, frame->uncheckedArgument(2), "writeCallback"))
        return HostCallResult::thrown();
    auto* params = JSC::jsDynamicCast<JSC::JSUint32Array*>(frame->uncheckedArgument(0));
    if (!params) {
        throw_type_received(global, "params", "Uint32Array", frame->uncheckedArgument(0));
        return HostCallResult::thrown();
    }
    // False tells the caller that nothing was set up; the worker still owns the instance.
    if (write_in_progress)
        return HostCallResult::ok(js_value::false_value);
    NativeZlib__writeResultSetCachedValue(wrapper, global, encode(frame->uncheckedArgument(1)));
    NativeZlib__writeCallbackSetCachedValue(wrapper, global, AsyncContextFrame__withAsyncContextIfNeeded(global, encode(frame->uncheckedArgument(2))));
    // release() sets the mode to none, so it is saved and put back for create().
    uint8_t mode = context.mode;
    context.release();
    context.mode = mode;
    if (mode == none || !context.create()) {
        emit_error(wrapper, { "Could not initialize Brotli instance", "ERR_ZLIB_INITIALIZATION_FAILED", -1 });
        return HostCallResult::ok(js_value::false_value);
    }
    // A detached array has no elements to read, so the instance keeps its default parameters.
    size_t count = params->isDetached() ? 0 : params->length();
    for (size_t i = 0; i < count; ++i) {
        // The index is the parameter's number and UINT32_MAX marks one that is not given. For an
        // encoder, params[1] = 5 sets the quality to 5.
        uint32_t value = params->typedVector()[i];
        if (value == UINT32_MAX)
            continue;
        bool accepted = context.encoder ? BrotliEncoderSetParameter(context.encoder, static_cast<BrotliEncoderParameter>(i), value)
                                        : BrotliDecoderSetParameter(context.decoder, static_cast<BrotliDecoderParameter>(i), value);
        // A refused value ends the setup: the instance is freed, so work() does nothing, and the
        // caller learns of it from the false result, with no exception.
        if (!accepted) {
            context.release();
            return HostCallResult::ok(js_value::false_value);
        }
    }
    return HostCallResult::ok(js_value::true_value);
}

HostCallResult NativeZstdHandle::init(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    if (frame->argumentCount() != 4) {
        throw_coded(global, ErrorCode::ERR_MISSING_ARGS, "init(initParamsArray, pledgedSrcSize, writeState, processCallback)");
        return HostCallResult::thrown();
    }
    if (!check_write_result(global, frame->uncheckedArgument(2), "writeState"))
        return HostCallResult::thrown();
    NativeZlib__writeResultSetCachedValue(wrapper, global, encode(frame->uncheckedArgument(2)));
    if (!check_function(global, frame->uncheckedArgument(3), "processCallback"))
        return HostCallResult::thrown();
    NativeZlib__writeCallbackSetCachedValue(wrapper, global, AsyncContextFrame__withAsyncContextIfNeeded(global, encode(frame->uncheckedArgument(3))));
    JSValue pledged = frame->uncheckedArgument(1);
    uint64_t pledged_size = ZSTD_CONTENTSIZE_UNKNOWN;
    // Anything but a number, undefined for example, leaves the size unknown. A number must be a
    // whole one in the range of uint32_t, or the call throws.
    if (pledged.isNumber()) {
        uint32_t size = 0;
        if (!validate_u32(global, pledged, "pledgedSrcSize", size))
            return HostCallResult::thrown();
        pledged_size = size;
    }
    if (write_in_progress)
        return HostCallResult::ok(js_value::false_value);
    uint8_t mode = context.mode;
    context.release();
    // Restored after release(), together with the pledged size, because create() reads both.
    context.mode = mode;
    context.pledged_size = pledged_size;
    const char* failure = mode == none ? "Could not initialize zstd instance" : context.create();
    if (failure) {
        emit_error(wrapper, { failure, "ERR_ZLIB_INITIALIZATION_FAILED", -1 });
        return HostCallResult::ok(js_value::false_value);
    }
    auto* params = JSC::jsDynamicCast<JSC::JSUint32Array*>(frame->uncheckedArgument(0));
    if (!params) {
        throw_type_received(global, "initParamsArray", "Uint32Array", frame->uncheckedArgument(0));
        return HostCallResult::thrown();
    }
    size_t count = params->isDetached() ? 0 : params->length();
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = params->typedVector()[i];
        // As with brotli, the index is the parameter's number and this value means not given. For
        // a compressor, index 100 holds the compression level.
        if (value == UINT32_MAX)
            continue;
        size_t result = context.cctx ? ZSTD_CCtx_setParameter(context.cctx, static_cast<ZSTD_cParameter>(i), static_cast<int32_t>(value))
                                     : ZSTD_DCtx_setParameter(context.dctx, static_cast<ZSTD_dParameter>(i), static_cast<int32_t>(value));
        // Unlike the brotli version, which returns false, a refused parameter throws here, after
        // the context has been freed.
        if (ZSTD_isError(result)) {
            context.release();
            throw_coded(global, ErrorCode::ERR_ZLIB_INITIALIZATION_FAILED, "Setting parameter failed");
            return HostCallResult::thrown();
        }
    }
    return HostCallResult::ok(js_value::true_value);
}

// ---- crc32 and the lazy values

namespace {

JSC_DEFINE_HOST_FUNCTION(crc32Function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"data\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received undefined");
        return {};
    }
    JSValue data = frame->uncheckedArgument(0);
    // The start value lets a checksum be continued over several pieces: crc32("b", crc32("a"))
    // equals crc32("ab").
    uint32_t value = 0;
    if (frame->argumentCount() > 1) {
        JSValue start = frame->uncheckedArgument(1);
        if (!start.isNumber()) {
            throw_type_received(global, "value", "number", start);
            return {};
        }
        double number = 0;
        if (!validate_integer_in(global, start, "value", 0, 4294967295.0, number))
            return {};
        value = static_cast<uint32_t>(number);
    }
    // String objects made with `new String` are hashed as their text, like plain strings.
    bool string_object = data.isObject() && (data.getObject()->type() == JSC::StringObjectType || data.getObject()->type() == JSC::DerivedStringObjectType);
    // libdeflate's CRC-32 is zlib's, computed with carry-less multiplication.
    uint32_t crc = value;
    if (data.isString() || string_object) {
        WTF::String text = data.toWTFString(global);
        // Converting a string object can run script, which may throw.
        RETURN_IF_EXCEPTION(scope, {});
        // Text is hashed as its UTF-8 bytes, so "é" counts as the two bytes 195 and 169 and gives
        // the same result as a Buffer with that text.
        auto utf8 = text.utf8();
        crc = libdeflate_crc32(static_cast<uint32_t>(crc), utf8.data(), utf8.length());
    } else {
        ArrayBufferViewRecord view;
        if (!JSValue__asArrayBuffer(encode(data), global, &view)) {
            JSC::JSString* type = JSC::jsTypeStringForValue(global, data);
            std::string type_name = bridge::utf8_from_string(type->value(global));
            RETURN_IF_EXCEPTION(scope, {});
            throw_coded(global, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"data\" property must be an instance of Buffer, TypedArray, DataView, or ArrayBuffer. Received " + type_name);
            return {};
        }
        crc = libdeflate_crc32(static_cast<uint32_t>(crc), view.ptr, view.byte_len);
    }
    // Converted as unsigned, so checksums of 2147483648 and above do not turn negative.
    return JSValue::encode(JSC::jsNumber(static_cast<uint32_t>(crc)));
}

// Registration is shared by all globals, and several threads may ask for a constructor at once.
// Each create function below calls this before it fetches its constructor.
void register_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        NativeZlib__registerClass();
        NativeBrotli__registerClass();
        NativeZstd__registerClass();
    });
}

}  // namespace

JSC::JSValue create_crc32(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "crc32"_s, crc32Function, JSC::ImplementationVisibility::Public);
}

JSC::JSValue create_native_zlib(Host::GlobalObject* global)
{
    register_classes();
    return decode(NativeZlib__getConstructor(global));
}

JSC::JSValue create_native_brotli(Host::GlobalObject* global)
{
    register_classes();
    return decode(NativeBrotli__getConstructor(global));
}

JSC::JSValue create_native_zstd(Host::GlobalObject* global)
{
    register_classes();
    return decode(NativeZstd__getConstructor(global));
}

}  // namespace kiv::node_zlib
