#pragma once
// `kiv link` and `kiv link <name>...`.

#include "sys/any_error.h"

namespace kiv::cli::LinkCommand {

AnyErrorCode exec();
// `kiv unlink`: takes the current package out of the global folder.
AnyErrorCode unlink_exec();

} // namespace kiv::cli::LinkCommand
