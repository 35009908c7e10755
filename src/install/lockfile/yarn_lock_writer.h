#pragma once
// The lockfile in yarn.lock version 1 form, for tools that read only that: one block per package
// with every range that resolved to it as its key, its version, tarball URL, integrity and
// dependencies. Written as yarn.lock by `install --yarn` and printed by `kiv kiv.lockb`.

#include <string>
#include <string_view>

#include "install/lockfile.h"

namespace kiv::install {

std::string yarn_lock_text(const Lockfile& lockfile);

// Replaces `directory`/yarn.lock with the lockfile's yarn form; an empty string on success.
std::string write_yarn_lock(std::string_view directory, const Lockfile& lockfile);

} // namespace kiv::install
