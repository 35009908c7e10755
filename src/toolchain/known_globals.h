#pragma once
// The global names every script host is expected to provide (the language's own and the browser's):
// reading one has no side effects, and three of them are constants.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv {

enum class KnownGlobal : uint8_t { none, plain, nan, infinity, undefined };

// Exact, case-sensitive lookup.
KnownGlobal known_global_kind(std::string_view name);
size_t known_global_count();

} // namespace kiv
