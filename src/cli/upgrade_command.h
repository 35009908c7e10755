#pragma once
// `kiv upgrade`: the running executable replaced by the latest build of a release channel (canary
// by default, --stable), downloaded, checked (size, digest, its own --version or --revision) and
// moved into place atomically.

#include "sys/any_error.h"

namespace kiv::cli::UpgradeCommand {

AnyErrorCode exec();

} // namespace kiv::cli::UpgradeCommand
