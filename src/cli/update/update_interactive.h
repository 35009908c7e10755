#pragma once
// `kiv update --interactive` (`-i`): the outdated dependencies of the chosen workspaces picked in
// the terminal selector, their package.json ranges and catalog entries rewritten with each range's
// own operator, then installed as `kiv update` installs.

#include "sys/any_error.h"

namespace kiv::cli::UpdateInteractiveCommand {

AnyErrorCode exec();

} // namespace kiv::cli::UpdateInteractiveCommand
