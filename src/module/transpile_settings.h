#pragma once
// What a file's folder decides about its transpilation: the enclosing package.json (its "type" and
// name) and the enclosing tsconfig.json (JSX and decorator settings), read through the resolver's
// directory cache. Engine-free; safe on any thread (the cache has its own lock).

#include <string>
#include <string_view>

#include "module/resolved_source.h"
#include "toolchain/parser/parser_options.h"

namespace kiv::resolver {
struct TsconfigRecord;
}

namespace kiv::module_loader {

struct FileSettings {
    const resolver::TsconfigRecord* tsconfig = nullptr; // none: the defaults
    ModuleType package_type = ModuleType::unknown; // the nearest package.json's "type"
    std::string package_name;                       // of the enclosing package
    bool has_package = false;
};

// The settings of the file at the absolute `path`; defaults for a relative path or a folder that
// cannot be read.
FileSettings file_settings(std::string_view path);

// The parser's JSX settings with a tsconfig's JSX keys laid over `base` (the defaults unless the run
// gives its own, module/run_settings.h).
parser::JSXPragma jsx_pragma_for(const resolver::TsconfigRecord* tsconfig, const parser::JSXPragma& base = parser::JSXPragma {});

} // namespace kiv::module_loader
