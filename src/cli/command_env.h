#pragma once
// The environment a command starts with: the process environment, then the `.env` files of the
// mode (or those named with --env-file), loaded once into the process-wide map before any file or
// package script runs.

#include "cli/options/command_context.h"
#include "startup/env_loader.h"
#include "sys/any_error.h"

namespace kiv::cli {

// The loader's request for a command: --env-file names, --no-env-file (or `env = false` in
// kivfig.toml) and the test runner's mode.
EnvLoadRequest env_request(const Command::Context& context, bool test_runner = false);

// Loads the command's environment into the process-wide loader. The list of loaded files is printed
// only when kivfig.toml asks for the info or debug log level. Returns the code of an error that
// stopped the loading (files loaded before stay).
AnyErrorCode load_command_env(const Command::Context& context, bool test_runner = false);

} // namespace kiv::cli
