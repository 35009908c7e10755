#pragma once
// package.json into one lockfile package: its name, bin, scripts, trusted and patched
// dependencies, and the dependency groups as sorted `Dependency` records. Shape errors, specifiers
// with no reading and ranges that are not ranges are reported at their place in the file.

#include <cstdint>
#include <string_view>

#include "install/lockfile.h"
#include "install/package_json_cache.h"
#include "sys/any_error.h"
#include "sys/log_message.h"

namespace kiv::ast {
struct Expr;
}
namespace kiv::logger {
class Log;
}

namespace kiv::install {

// Which parts of a manifest a caller reads.
struct PackageFeatures {
    bool dependencies = false;
    bool dev_dependencies = false;
    bool is_main = false;
    bool optional_dependencies = false;
    bool peer_dependencies = false;
    bool trusted_dependencies = false;
    bool workspaces = false;
    bool patched_dependencies = false;
    bool check_for_duplicate_dependencies = false;

    // The project's root manifest.
    static PackageFeatures main() { return {true, true, true, true, true, true, true, true, true}; }
    static PackageFeatures workspace() { return {true, true, false, true, true, true, false, false, false}; }
    static PackageFeatures folder() { return {true, true, false, true, true, false, false, false, false}; }
    // A package unpacked from a tarball or checked out from git.
    static PackageFeatures npm() { return {true, false, false, true, true, false, false, false, false}; }
    static PackageFeatures link() { return {}; }
};

// The codes of the reader's own refusals (interned on first use).
AnyErrorCode invalid_package_json_error();
AnyErrorCode install_failed_error();

// Fills `package` from a parsed document and appends its dependencies to the lockfile. Messages go
// to `log` with places in `source`. Workspace members are read through `cache`, relative to the
// folder of `source`'s path; without a cache the "workspaces" list is checked but not expanded.
// 0 or the failure's code.
AnyErrorCode read_package_json(Package& package, Lockfile& lockfile, logger::Log& log, const logger::Source& source,
    const ast::Expr& document, PackageFeatures features, PackageJsonCache* cache = nullptr);

// Parses `source` (package.json's flavour of JSON: trailing commas allowed) and reads it; a syntax
// error is reported at its place and refused as InvalidPackageJSON.
AnyErrorCode read_package_json_source(Package& package, Lockfile& lockfile, logger::Log& log,
    const logger::Source& source, PackageFeatures features, PackageJsonCache* cache = nullptr);

// True when every alternative of a range text is made of comparators over versions (1.2.3, 1.x,
// ^1, >= 2, 1 - 2); false for texts such as ">=abc" that npm reads as no range at all.
bool is_valid_range_text(std::string_view text);

} // namespace kiv::install
