#pragma once
// Putting a cached package folder into node_modules. Files are hard-linked from the cache (one
// copy on disk for every project); across file systems they are cloned where the file system
// shares blocks, else copied. Workspace members and "file:" folders are symbolic links.

#include <cstdint>
#include <string>

namespace kiv::install {

enum class InstallMethod : uint8_t { hardlink, clone, copy };

// "hardlink", "clonefile" / "clone", "copyfile" / "copy"; hardlink for anything else.
InstallMethod install_method_named(std::string_view name);

// Makes `destination` (its parents included) a copy of the tree at `source` by `method`, falling
// back to clone and then copy per file when a link cannot cross devices. An empty result is
// success; otherwise it says which file failed and why.
std::string install_folder(const std::string& source, const std::string& destination, InstallMethod method);

// A symbolic link at `link_path` to `target` (written relative to the link's folder, or as the
// absolute path with `absolute`); whatever was at `link_path` goes first.
std::string install_symlink(const std::string& target, const std::string& link_path, bool absolute = false);

// Removes a file or folder tree; no error for one that is not there.
void remove_tree(const std::string& path);

// mkdir -p.
bool make_directories(const std::string& path);

} // namespace kiv::install
