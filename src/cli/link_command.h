#pragma once
// `kiv link` and `kiv link <name>...`.

#include "sys/any_error.h"

namespace kiv::cli::LinkCommand {

AnyErrorCode exec();

} // namespace kiv::cli::LinkCommand
