#pragma once
// Running the script text of the eval and print options: it is the main VM's entry module
// "<directory>/[eval]", transpiled as TypeScript with JSX under the run's settings. Without import,
// export or top-level await it runs as a script of the global object (with the built-in module
// globals and the CommonJS names), and the print option writes its completion value as
// `console.log` does once the event loop has no work left; the process then exits with the VM's
// exit code. Engine-free interface.

#include <string>
#include <string_view>
#include <vector>

#include "vm/run_entry.h"

namespace kiv::builtins {

[[noreturn]] void run_eval_script(std::string_view script, bool print, const vm::RunEntryOptions& options);
// `--interactive`: node:repl's REPL on the process's streams, made after the preloads; then the
// text (empty without --eval) runs as above, and the process ends when the REPL's input does.
[[noreturn]] void run_interactive_script(std::string_view script, bool print, const vm::RunEntryOptions& options);
// A program read from standard input (`kiv -`) runs the same way as the entry "<directory>/[stdin]".
[[noreturn]] void run_stdin_script(std::string_view script, const vm::RunEntryOptions& options);

// A command written as a function of a built-in module (`kiv build --app`): the function is called
// with the words in the main VM, before an empty entry; the event loop then runs what it started,
// and a rejection of the promise it returns is the run's uncaught error.
[[noreturn]] void run_builtin_command(std::string_view module, std::string_view function, std::vector<std::string> words,
    const vm::RunEntryOptions& options);

// Lets a worker's `eval` source run as its entry "<directory>/[worker eval]" the same way.
void register_worker_eval();

}  // namespace kiv::builtins
