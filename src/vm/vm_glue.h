#pragma once
// Small helpers the virtual machine and its neighbours share. Engine-free.

#include <string_view>

#include "sys/any_error.h"

namespace kiv {

// The part of `path` before its last slash, trailing slashes ignored: "/" for the root and for a
// name directly under it, "" for a name without a slash.
std::string_view path_dirname(std::string_view path);

// "<name>: <message>" on standard error, the name from the error table (red, the colon dim, when
// standard error has colours); a trailing line feed of the message is dropped.
void print_error_line(AnyErrorCode code, std::string_view message);

}  // namespace kiv
