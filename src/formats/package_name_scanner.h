#pragma once
// A reduced JSON reader for an installed package.json: it learns the top-level "name" and
// "version" strings without building objects or arrays, and stops as soon as both are known.
// Comments and trailing commas are accepted. Never throws: messages go to the caller's log.

#include <cstdint>

#include "formats/json_lexer.h"

namespace kiv {

struct PackageNameVersionScanner {
    using Token = json::Token;
    static constexpr uint64_t buffer_size = 1024;

    JSONLexer lexer;
    const logger::Source* source = nullptr;
    mi_heap_t* allocator = nullptr;
    uint64_t depth = 0; // objects enclosing the position; arrays do not count
    uintptr_t stack_limit = 0;
    char version_buf[buffer_size];
    char name_buf[buffer_size];
    uint64_t name_len = 0;
    uint64_t version_len = 0;
    int32_t name_loc = -1;
    bool found_name = false;
    bool found_version = false;

    // Reads the first token; the source and log must outlive the scanner.
    static formats::Result<PackageNameVersionScanner> init(mi_heap_t* allocator, const logger::Source& source,
                                                           logger::Log& log);

    // Run once; then read the flags and texts. Usable only when this succeeded, the log gained no
    // error and the needed flags are set.
    formats::Result<ast::Expr> parse_value();

    std::string_view name() const { return {name_buf, size_t(name_len)}; }
    std::string_view version() const { return {version_buf, size_t(version_len)}; }

private:
    formats::Result<void> walk_object();
};

} // namespace kiv
