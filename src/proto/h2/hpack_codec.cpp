// C-ABI HPACK codec over kiv::hpack, with the per-thread scratch buffer.

#include "proto/h2/hpack_codec.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "proto/h2/hpack.h"

namespace kiv {

// Pairs one HPACK encoder with one decoder in memory taken from the caller's allocator, and moves
// single fields through a scratch buffer. Encoding joins name and value there for the encoder;
// decoding has the decoder write there and hands out pointers into it. The scratch belongs to the
// thread, so all codecs used on a thread overwrite each other's decoded fields.
struct HpackCodec {
    hpack::Encoder encoder;
    hpack::Decoder decoder;
    HpackReleaseFunction release;
};

namespace {

constexpr size_t scratch_size = 65536;

// Allocated on a thread's first encode or decode and kept until the thread ends.
struct Scratch {
    char* bytes = nullptr;
    ~Scratch() { std::free(std::exchange(bytes, nullptr)); }
};
thread_local Scratch scratch;

char* scratch_buffer()
{
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (!scratch.bytes)
        scratch.bytes = static_cast<char*>(std::malloc(scratch_size));
    return scratch.bytes;
}

}

extern "C" {

HpackCodec* hpack_codec_create(HpackAllocateFunction allocate, HpackReleaseFunction release, uint32_t max_capacity)
{
    void* memory = allocate(sizeof(HpackCodec));
    if (!memory)
        return nullptr;
    auto* codec = new (memory) HpackCodec();
    codec->release = release;
    codec->encoder.set_max_capacity(max_capacity);
    codec->decoder.set_max_capacity(max_capacity);
    return codec;
}

size_t hpack_codec_encode(HpackCodec* codec, const uint8_t* name, size_t name_len, const uint8_t* value,
    size_t value_len, bool never_index, uint8_t* destination, size_t destination_len, size_t offset)
{
    // Checking `name_len` first keeps the subtraction from wrapping: a 65,000-byte name leaves
    // room for a value of 536 bytes, and 537 is refused. The bound also makes the 32-bit casts
    // below lossless.
    if (name_len > scratch_size || value_len > scratch_size - name_len || offset > destination_len)
        return 0;
    char* buf = scratch_buffer();
    if (!buf)
        return 0;
    if (name_len)
        std::memcpy(buf, name, name_len);
    if (value_len)
        std::memcpy(buf + name_len, value, value_len);
    hpack::HeaderField field;
    field.buf = buf;
    field.name_len = static_cast<uint32_t>(name_len);
    field.value_offset = static_cast<uint32_t>(name_len);
    field.value_len = static_cast<uint32_t>(value_len);
    field.never_index = never_index;
    uint8_t* start = destination + offset;
    uint8_t* end = codec->encoder.encode(start, destination + destination_len, field);
    return end ? static_cast<size_t>(end - start) : 0;
}

size_t hpack_codec_decode(HpackCodec* codec, const uint8_t* source, size_t source_len, HpackDecodedField* out)
{
    char* buf = scratch_buffer();
    if (!buf || source_len == 0)
        return 0;
    hpack::HeaderField field;
    field.buf = buf;
    field.buf_capacity = scratch_size;
    const uint8_t* position = source;
    // On failure `out` is left unwritten.
    if (codec->decoder.decode(&position, source + source_len, field) != hpack::Status::ok)
        return 0;
    out->name = field.name_len ? reinterpret_cast<const uint8_t*>(buf + field.name_offset) : nullptr;
    out->name_len = field.name_len;
    // Unlike the name, an empty value keeps a non-null pointer, so test `value_len`.
    out->value = reinterpret_cast<const uint8_t*>(buf + field.value_offset);
    out->value_len = field.value_len;
    out->never_index = field.never_index;
    // Shifts to 0-based: HPACK index 2 becomes 1. No match becomes 255, because 0 now means the
    // first static entry.
    out->static_index = field.static_index ? static_cast<uint8_t>(field.static_index - 1) : 255;
    return static_cast<size_t>(position - source);
}

void hpack_codec_set_encoder_capacity(HpackCodec* codec, uint32_t capacity)
{
    // The decoder keeps the limit it was given at creation.
    codec->encoder.set_max_capacity(capacity);
}

void hpack_codec_destroy(HpackCodec* codec)
{
    if (!codec)
        return;
    codec->decoder.release();
    codec->encoder.release();
    // Copied out first, because the codec's members are gone once its destructor has run.
    HpackReleaseFunction release = codec->release;
    codec->~HpackCodec();
    release(codec);
}

}

}
