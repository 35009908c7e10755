#pragma once
// `kiv completions [folder]`.

#include "sys/any_error.h"

namespace kiv::cli::completion {

// Installs (or prints) the shell's completion script; most outcomes end the process.
AnyErrorCode install_completions();

} // namespace kiv::cli::completion
