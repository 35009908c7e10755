#pragma once
// Small helpers the virtual machine and its neighbours share. Engine-free.

#include <string_view>

#include "engine/js_value.h"
#include "sys/any_error.h"
#include "sys/path_name.h"

namespace kiv {

// `path_dirname` (the directory part of a path) is the system layer's, sys/path_name.h.

// "<name>: <message>" on standard error, the name from the error table (red, the colon dim, when
// standard error has colours); a trailing line feed of the message is dropped.
void print_error_line(AnyErrorCode code, std::string_view message);

class VirtualMachine;

// Loads and evaluates the module `name` (a module key; bytes with 0x80 or above are read as UTF-8)
// and runs the VM's loop until its promise settles. True when a promise came back; it is then
// kept alive (protected) and stored in `promise`.
bool load_module_and_wait(VirtualMachine& vm, std::string_view name, EncodedJSValue& promise);

}  // namespace kiv
