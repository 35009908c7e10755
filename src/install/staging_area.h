#pragma once
// Where an install process unpacks tarballs before renaming them into the cache: a folder of its
// own in the temporary folder, ".kiv-staging-<16 hex digits>", holding a "lock" file that the
// process keeps locked (flock) while it lives. A killed install leaves its folder behind; the next
// install removes every such folder whose lock nobody holds, and never one whose owner still runs.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::install {

// This process's folder inside `root` (made on the first call for that root, after the folders
// of dead installs there were removed); removed again when the process exits normally.
std::expected<std::string, std::string> staging_folder(std::string_view root);

// Removes the staging folders in `root` that belong to this user and whose lock is free; returns
// how many. A folder whose lock file is missing is only removed when empty.
size_t remove_stale_staging_folders(std::string_view root);

} // namespace kiv::install
