#pragma once
// Whether a name can be written as a bare script identifier, whether a string has the shape of a
// package name, and turning any text into an identifier for generated code. Unicode 15.1 ID_Start
// and ID_Continue; reserved words are not tested here.

#include <cstdint>
#include <string_view>

#include "base/byte_list.h"

namespace kiv {

bool is_identifier_start(uint32_t code_point);
bool is_identifier_part(uint32_t code_point);
// UTF-8: a stray byte from 0x80 counts as the code point of its value, any other malformed
// sequence as U+FFFD (which is neither class). False for the empty text.
bool is_identifier(std::string_view utf8);
// UTF-16: a surrogate pair is one code point, a lone surrogate is tested as itself (and fails).
bool is_identifier_utf16(std::u16string_view units);
bool looks_like_package_name(std::string_view text);

namespace strings {
// A name usable as an identifier: valid identifiers unchanged, the strict-mode reserved words with
// "_" in front, anything else with each run of unusable characters replaced by one "_".
ByteList to_identifier(std::string_view utf8);
} // namespace strings

} // namespace kiv
