#pragma once
// JSON string literals for what the bundler writes as JSON or as script text: metafiles and the
// modules of text files. Bytes at or above 0x80 are copied as they are (the output is UTF-8).

#include <string>
#include <string_view>

namespace kiv::bundler {

void append_json_string(std::string& out, std::string_view text);

}
