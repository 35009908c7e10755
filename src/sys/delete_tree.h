#pragma once
// Removing a file or a whole directory tree (rm -rf of one name) without recursion on the stack.

#include <string_view>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv {

namespace sys {

// Removes `name` (which may hold slashes) below `dir`: a file, a link (never followed) or a whole
// tree. 0 on success, also when the name does not exist; otherwise the code of the first failure
// other than ENOENT, with what was removed before it gone and everything else left in place.
// `dir` itself is not closed. With `failure`, a failure also records the call and the path of the
// entry it stopped at, relative to `dir`.
AnyErrorCode delete_tree_at(Fd dir, std::string_view name, SysError* failure = nullptr);

// Removes the last component of `path` (trailing slashes ignored) from its directory. A path
// without a directory part ("foo") or without a base name removes nothing and gives 0.
AnyErrorCode delete_tree_absolute(std::string_view path, SysError* failure = nullptr);

} // namespace sys

namespace path {
// The directory part of a path: everything before the last slash that precedes the last component
// ('a//b' gives 'a/'); "/" when the only slash leads; empty without a slash.
std::string_view dirname_of(std::string_view path);
} // namespace path

} // namespace kiv
