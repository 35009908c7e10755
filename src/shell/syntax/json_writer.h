#pragma once
// JSON text of the shell's debug forms (tokens, tree, brace tokens and groups): strings escape `"`,
// `\` and control bytes; every other byte, UTF-8 included, is written as it is.

#include <string_view>

#include "base/byte_list.h"

namespace kiv::shell {

void write_json_string(ByteList& out, std::string_view bytes);
void write_json_number(ByteList& out, uint64_t value);

} // namespace kiv::shell
