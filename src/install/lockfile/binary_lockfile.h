#pragma once
// kiv.lockb: the lockfile's columns and buffers written out nearly as they lie in memory, so that
// reading is a validation pass and a few copies. Format 3 is written; 2 and 3 are read.

#include <string>
#include <string_view>

#include "install/lockfile.h"

namespace kiv::install {

inline constexpr std::string_view binary_lockfile_header = "#!/usr/bin/env kiv\nkiv-lockfile-format-v0\n";

void write_binary_lockfile(const Lockfile& lockfile, std::string& out);

struct BinaryLockfileLoad {
    // Empty on success; else the failure's name ("InvalidLockfile", "CorruptLockfile", ...).
    std::string error;
    // The file was format 2.
    bool older_format = false;
    // Some package does not say whether it has install scripts (older writers).
    bool install_script_unknown = false;
    bool ok() const { return error.empty(); }
};
BinaryLockfileLoad read_binary_lockfile(std::string_view bytes, Lockfile& lockfile);

} // namespace kiv::install
