#pragma once
// node_modules/.bin: each package's executables ("bin", else the files of "directories.bin")
// linked into the .bin folder beside it. The packages of one folder are linked in the byte order
// of their names, so a name two packages declare goes to the same one in every install. Targets
// that leave the package folder are refused; linked targets become executable and a shebang line
// ending in "\r\n" loses its "\r".

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "install/package_bin.h"

namespace kiv::install {

struct BinLinkResult {
    size_t linked = 0;
    // One message per package whose links failed (the install goes on).
    std::vector<std::string> errors;
};

// Links the executables of the package in `node_modules/<folder_name>` into `node_modules/.bin`.
// `linked` holds the executable names this folder has already; a name in it is kept.
void link_package_bins(const std::string& node_modules, std::string_view folder_name, std::string_view package_name,
    const BinDeclaration& bin, std::unordered_set<std::string>& linked, BinLinkResult& result);

// The same into another folder (the global bin folder of `kiv link`).
void link_package_bins_into(const std::string& bin_folder, const std::string& node_modules, std::string_view folder_name,
    std::string_view package_name, const BinDeclaration& bin, std::unordered_set<std::string>& linked, BinLinkResult& result);

// Removes the links of `bin_folder` that lead into `node_modules` and find nothing there any more
// (the package they came from was removed); the count removed.
size_t remove_dangling_bin_links(const std::string& bin_folder, const std::string& node_modules);

// Whether `package` holds, as regular files, every executable `bin` declares (a "directories.bin"
// folder: that folder), at the same paths: a platform package that can stand in for the package.
bool native_executables_present(const std::string& package, const BinDeclaration& bin);

// The executable name of a bin entry: the last path component; empty for ".", ".." or nothing.
std::string_view bin_name_of(std::string_view entry);

// Whether a bin target stays inside its package: not absolute, no ':' in its first component,
// and no ".." that climbs above the package folder.
bool bin_target_is_safe(std::string_view target);

} // namespace kiv::install
