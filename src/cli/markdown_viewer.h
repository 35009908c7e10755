#pragma once
// `kiv file.md`: the document rendered for the terminal instead of run.

#include <string_view>

namespace kiv::cli {

// Renders the file to standard output and ends the process (status 0, or 1 when the file cannot
// be read or rendered).
[[noreturn]] void show_markdown_file(std::string_view path);

// COLUMNS as the viewer reads it: 1 to 65,535 (an optional "+", digits, "_" between digits);
// 0 when it is absent or not such a number.
uint16_t columns_from_text(std::string_view text);

// The temporary file name's extension for an image URL: .png, .jpg, .gif, .webp, else .bin.
std::string_view image_file_extension(std::string_view url);

}  // namespace kiv::cli
