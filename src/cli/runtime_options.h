#pragma once
// Hands the run options of a command context to the systems that use them, before the runtime
// starts: the define table, dropped names and JSX settings of every transpile, the resolver's
// settings (conditions, tsconfig override, main fields, extension order, symlinks), and the
// console's default depth.

#include "cli/options/command_context.h"

#if KIV_HAVE_ENGINE
#include "vm/run_entry.h"
#endif

namespace kiv::cli {

// Invalid defines print "error: " lines and end the process with exit code 1.
void apply_runtime_options(const Command::Context& context);

#if KIV_HAVE_ENGINE
// What every runtime entry (a file, code given with --eval or --print, the REPL) takes from the
// command context: the module loader's hooks, the unhandled-rejections mode, the preloads, the
// inspect option and `gc()`. Script arguments and the rest are the caller's.
vm::RunEntryOptions runtime_entry_options(const Command::Context& context);
#endif

}
