#pragma once
// Small lookups of the runtime: UUID text to bytes, and the loader that a file extension selects.
// Pure functions; any thread. Engine-free.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolchain/ast.h"

namespace kiv {

namespace UUID {
// Exactly 36 bytes, "-" at 8, 13, 18 and 23, hexadecimal digits (either case) elsewhere.
std::optional<std::array<uint8_t, 16>> parse(std::string_view text);
} // namespace UUID

namespace LoaderExtensions {
// The loader of an extension with its dot (".js" -> jsx, ".mjs" -> js...); none for any other text,
// including other letter cases.
std::optional<ast::Loader> from_extension(std::string_view extension);
} // namespace LoaderExtensions

} // namespace kiv
