#pragma once
// `kiv publish`: the package packed as `kiv pm pack` packs it and sent to its registry in the
// document npm's publish sends (the manifest with the tarball's digests and address, the dist-tag,
// the access level, the tarball as an attachment), with the registry token of .npmrc.
// `kiv pm whoami`: the user name the registry gives for that token.

#include "sys/any_error.h"

#include <string>

namespace kiv::cli::PublishCommand {

AnyErrorCode exec();
[[noreturn]] void whoami(const std::string& root);

} // namespace kiv::cli::PublishCommand
