#pragma once
// Hands the run options of a command context to the systems that use them, before the runtime
// starts: the define table, dropped names and JSX settings of every transpile, the resolver's
// settings (conditions, tsconfig override, main fields, extension order, symlinks), and the
// console's default depth.

#include "cli/options/command_context.h"

namespace kiv::cli {

// Invalid defines print "error: " lines and end the process with exit code 1.
void apply_runtime_options(const Command::Context& context);

}
