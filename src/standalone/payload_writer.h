#pragma once
// The payload writer: a finished build's outputs laid out as the payload of `payload_format.h`, in
// one buffer sized in advance. Source maps are stored compactly: their paths as text, each source's
// text compressed with Zstandard, and the mappings as the runtime's searchable blob.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "standalone/payload_format.h"

namespace kiv::standalone {

inline constexpr uint32_t no_output = 0xFFFFFFFFu;

// One output of the build, as the writer reads it. `kind` follows the bundler's output kinds
// (chunk 0, asset 1, entry-point 2, sourcemap 3, bytecode 4, module_info 5); `side` client 0,
// server 1, none 2; the three indexes point into the same list.
struct PayloadOutput {
    std::string_view path; // relative to the output directory
    std::string_view contents;
    uint8_t kind = 0;
    uint8_t side = 2;
    uint8_t loader = 1;
    uint32_t sourcemap = no_output;
    uint32_t bytecode = no_output;
    uint32_t module_info = no_output;
};

enum class OutputFormat : uint8_t { esm = 0, iife = 1, cjs = 2 };

struct NothingToCompile {};
// The payload bytes, nothing to compile (no module, or no server-side entry point), or the name
// of the error that stopped it ("InvalidSourceMap", "SourceMapTooLarge").
using PayloadResult = std::variant<std::string, NothingToCompile, std::string_view>;

PayloadResult to_bytes(std::span<const PayloadOutput> outputs, std::string_view root, OutputFormat format,
                       std::string_view compile_exec_argv, uint32_t flags);

// A source map's JSON text in the stored form; the error name on failure.
std::variant<std::string, std::string_view> serialize_source_map(std::string_view json);

} // namespace kiv::standalone
