#pragma once
// Scripts start `node` and, once rewritten, `kiv`: a private folder holding `node` and `kiv` links
// to this executable lets them run on a machine without either on PATH.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::install {

// /tmp/kiv-node-<first nine digits of the revision>-<hash of the executable's path> with its two
// links pointing at `executable` (links that point elsewhere are replaced). None when the folder cannot be made, or when it is
// not a folder of this user that only this user may write to.
std::optional<std::string> node_shim_directory(std::string_view executable);

// Appends `directory` as the last PATH entry, with no ':' after it: an empty last entry would
// have the shell search the working folder.
void append_path_entry(std::string& path, std::string_view directory);

} // namespace kiv::install
