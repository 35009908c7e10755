#pragma once
// `kiv install` (`kiv i`), `kiv add` and `kiv remove`: the project's package.json (edited first by
// add and remove) resolved as npm lays it out and installed into node_modules.

#include "cli/options/command_context.h"
#include "sys/any_error.h"

namespace kiv::cli::InstallCommand {

[[noreturn]] void exec(Command::Tag tag);

}
