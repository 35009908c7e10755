#pragma once
// The files a standalone executable carries under "/$kivfs/": node:fs reads, stats and existence
// checks find them before going to the disk, so an application reads its embedded assets by the
// paths its bundled code was given.

#include <cstdint>
#include <optional>
#include <string_view>

#include <sys/stat.h>

namespace kiv::node_fs {

// The embedded bytes of `path`; none outside a standalone executable, for a path not under
// "/$kivfs/" (checked before any lookup) or for one the executable does not carry.
std::optional<std::string_view> embedded_file(std::string_view path);

// The status an embedded file reports: a regular file of mode 0644 and its size, every other
// field zero.
void embedded_status(size_t size, struct statx& info);

} // namespace kiv::node_fs
