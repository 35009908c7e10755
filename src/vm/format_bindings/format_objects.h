#pragma once
// The data-format objects of the namespace: Kiv.TOML, Kiv.YAML, Kiv.JSON5 and Kiv.JSONC, each a
// plain object of host functions over the format readers; parse failures become script exceptions
// and syntax trees become script values.

namespace kiv::format_bindings {

// Registers the four lazy namespace members; call before the first global object is made.
void register_namespace_members();

}  // namespace kiv::format_bindings
