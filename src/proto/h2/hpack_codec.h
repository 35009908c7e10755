#pragma once
// The C-ABI HPACK codec of the HTTP/2 frame parser and client: one object with an encoder and a
// decoder, one call per header field. Every field passes through one 64 KiB scratch buffer per
// thread, so a decoded field stays valid only until the next encode or decode on that thread.
// No call prints; every failure answers 0.

#include <cstddef>
#include <cstdint>

namespace kiv {

extern "C" {

struct HpackCodec;

struct HpackDecodedField {
    const uint8_t* name; // null when the name is empty
    size_t name_len;
    const uint8_t* value;
    size_t value_len;
    bool never_index;
    // 0-based index (0 to 60) of a static-table entry with this name, 255 when there is none.
    uint8_t static_index;
};

using HpackAllocateFunction = void* (*)(size_t size);
using HpackReleaseFunction = void (*)(void* pointer);

// Null when an allocation fails.
HpackCodec* hpack_codec_create(HpackAllocateFunction allocate, HpackReleaseFunction release, uint32_t max_capacity);

// Encodes one field at `destination + offset`; answers the bytes written, 0 when nothing was (the
// field exceeds 65,536 bytes, or there is too little room).
size_t hpack_codec_encode(HpackCodec* codec, const uint8_t* name, size_t name_len, const uint8_t* value,
    size_t value_len, bool never_index, uint8_t* destination, size_t destination_len, size_t offset);

// Decodes the next field of a header block; answers the source bytes consumed, 0 on failure.
size_t hpack_codec_decode(HpackCodec* codec, const uint8_t* source, size_t source_len, HpackDecodedField* out);

void hpack_codec_set_encoder_capacity(HpackCodec* codec, uint32_t capacity);

void hpack_codec_destroy(HpackCodec* codec);

}

}
