#pragma once
// The flat functions through which TextDecoder creates, drives and frees codec objects.

#include <cstddef>
#include <cstdint>

#include "engine/kiv_string.h"
#include "web/text_codec.h"

namespace kiv {

// `name` is `length` Latin-1 bytes (see text_codec::codec_encoding_for_name); null for a name no
// codec serves. The caller owns the codec.
text_codec::TextCodec* TextCodec__createForName(const char* name, uint32_t length);
// Decodes the next chunk, the codec keeping its state for the next call. Stores whether the chunk
// had an error through `saw_error_out`; a null codec or flag pointer gives Empty (and false where
// it can be stored). A non-empty result is an engine string holding one reference; an empty one
// is Empty; a result too long for a string is Dead.
KivString TextCodec__decode(text_codec::TextCodec* codec, const uint8_t* bytes, size_t length, bool flush,
    bool stop_on_error, bool* saw_error_out);
// Null does nothing.
void TextCodec__destroy(text_codec::TextCodec* codec);

}  // namespace kiv
