#pragma once
// `kiv test` (test_command.cpp): the banner, the runtime with the test options, the test runner's run
// and the exit code it answers. Engine-free interface.

#include "cli/options/command_context.h"

namespace kiv::cli {

[[noreturn]] void run_test_command(Command::Context& context);

}
