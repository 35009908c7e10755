#pragma once
// Long script strings built piece by piece by native code (expectation messages, data-format
// results, error texts) on the engine's own string builder, so the finished text becomes a script
// string without another copy. The builder stays 8-bit while every character is Latin-1.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// Room for the engine's builder, held by value; `StringBuilder__init` before use and
// `StringBuilder__deinit` exactly once afterwards. One thread at a time.
struct StringBuilderSlot {
    alignas(8) unsigned char storage[24];
};

void StringBuilder__init(StringBuilderSlot* builder);
void StringBuilder__deinit(StringBuilderSlot* builder);
void StringBuilder__appendLatin1(StringBuilderSlot* builder, const uint8_t* bytes, size_t length);
void StringBuilder__appendLatin1Char(StringBuilderSlot* builder, uint8_t character);
void StringBuilder__appendCodeUnit(StringBuilderSlot* builder, char16_t unit);
void StringBuilder__appendInt32(StringBuilderSlot* builder, int32_t value);
void StringBuilder__appendUInt64(StringBuilderSlot* builder, uint64_t value);
// The shortest decimal that reads back as the same number; -0 gives "0".
void StringBuilder__appendDouble(StringBuilderSlot* builder, double value);
// Engine strings in their own width; host UTF-8 decoded (invalid sequences replaced; left out when
// longer than the string limit), UTF-16 and Latin-1 as they are; dead and empty strings add nothing.
void StringBuilder__appendString(StringBuilderSlot* builder, const KivString* string);
void StringBuilder__ensureUnusedCapacity(StringBuilderSlot* builder, size_t count);
// The text as a script string (the same text when called again); when the text grew past the
// engine's limit, an out-of-memory error is thrown and empty returned.
EncodedJSValue StringBuilder__toJS(StringBuilderSlot* builder, JSC::JSGlobalObject* global);

}  // namespace kiv
