#pragma once
// `kiv pm trust`, `kiv pm untrusted` and `kiv pm default-trusted`.

#include <span>
#include <string>

#include "sys/any_error.h"

namespace kiv::cli::trust {

void print_default_trusted();
// The installed packages whose lifecycle scripts were blocked, with their scripts.
void print_untrusted(const std::string& root);
// Runs the scripts of the named packages (or every blocked one with --all) and records them as
// trusted; ends the process with code 1 when nothing ran.
AnyErrorCode run(const std::string& root, std::span<const std::string> arguments);

} // namespace kiv::cli::trust
