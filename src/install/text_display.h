#pragma once
// Showing bytes that came from elsewhere (a child process's output) in a message: at most the
// first 256 as text, and how many more there were.

#include <string_view>

#include "base/fmt.h"

namespace kiv::install {

// Up to 256 bytes as they are, invalid UTF-8 shown as U+FFFD; a longer buffer's first 256 bytes
// followed by "... (N more bytes)". False when the sink failed.
// The bytes as text, each invalid UTF-8 sequence written as U+FFFD.
bool write_replacing_invalid_utf8(std::string_view bytes, fmt::Sink& sink);

bool display_byte_preview(std::string_view bytes, fmt::Sink& sink);

} // namespace kiv::install
