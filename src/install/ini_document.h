#pragma once
// An INI text (.npmrc's form) read into a tree of JSON values as npm's ini reader reads it:
// "[a.b]" sections nest, "key[] = v" lines make arrays, true, false and null are those values,
// quoted values are JSON strings (single quotes stripped first), ";" and "#" start comments
// outside quotes, and "${NAME}" is replaced from the environment as in .npmrc files.

#include <string_view>

#include "install/json_document.h"
#include "install/registry_config.h"

namespace kiv::install {

JsonValue parse_ini(std::string_view text, const EnvLookup& env);

} // namespace kiv::install
