#pragma once
// `kiv patch <package>`: a package of node_modules made ready to edit; `kiv patch --commit <folder>`
// (or `kiv patch-commit`): the edits written as a patch file, recorded in package.json's
// "patchedDependencies" and installed.

#include "cli/options/command_context.h"
#include "sys/any_error.h"

namespace kiv::cli::PatchCommand {

AnyErrorCode exec(Command::Tag tag);

} // namespace kiv::cli::PatchCommand
