#pragma once
// A KivString's code units read in place. The byte and unit views are KivString__byteView and
// KivString__utf16View (value_helpers.h), the UTF-8 view KivString__toUTF8 (string_or_buffer.h).

#include <cstddef>

#include "engine/kiv_string.h"

namespace kiv {

// The 8-bit or 16-bit code unit at `index`, which must be below the string's length (the process
// stops otherwise); Dead and Empty give 0 whatever the index.
char16_t KivString__codeUnitAt(const KivString& string, size_t index);

} // namespace kiv
