#pragma once
// Running the script text of the eval and print options: the main VM evaluates it as a script in
// its global object (with the built-in module globals and the CommonJS names of "[repl]"), the print
// option writes its completion value as `console.log` does, and the event loop turns until no work
// is left; the process then exits with the VM's exit code. Engine-free interface.

#include <string_view>

#include "vm/run_entry.h"

namespace kiv::builtins {

[[noreturn]] void run_eval_script(std::string_view script, bool print, const vm::RunEntryOptions& options);

}  // namespace kiv::builtins
