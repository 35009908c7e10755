#pragma once
// `kiv build` (build_command.cpp): the build options of the command line turned into the bundler's,
// one build, its messages and the written files' summary. Engine-free.

#include "cli/options/command_context.h"

namespace kiv::cli {

[[noreturn]] void run_build_command(Command::Context& context);

}
