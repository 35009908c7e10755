#pragma once
// A package's executables as its package.json (or the registry's copy of it) declares them: "bin"
// as one path (the package's own name is the command's), as command and path pairs, or else
// "directories.bin", a folder whose files are all commands. The lockfile records this so that an
// install from it links executables without reading each package.json again.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "toolchain/ast.h"

namespace kiv::install {

struct BinDeclaration {
    // The kinds the lockfile stores: one path, one named path, a folder, several named paths.
    enum class Kind : uint8_t { none = 0, file = 1, named_file = 2, dir = 3, map = 4 };
    Kind kind = Kind::none;
    // file and dir: the path.
    std::string path;
    // named_file (one pair) and map: command name and path, in the order written.
    std::vector<std::pair<std::string, std::string>> commands;

    bool empty() const { return kind == Kind::none; }
    bool operator==(const BinDeclaration&) const = default;
};

// Reads "bin" and "directories.bin" of a package.json object. A non-empty "bin" text is one file;
// a "bin" object of one text pair is a named file, of several a map (an object with a member that
// is no text declares nothing); without a usable "bin", a non-empty "directories.bin" text.
BinDeclaration read_bin_declaration(const ast::Expr& package, mi_heap_t* heap);

} // namespace kiv::install
