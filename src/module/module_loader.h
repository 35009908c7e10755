#pragma once
// The module loader's entry points on the global object: resolving an import specifier to a module
// key and fetching the key's source for the engine. Keys are absolute file paths; files are loaded
// as JavaScript ES modules. Engine-free.

#include <string>
#include <string_view>

namespace kiv {
namespace Host {
struct RuntimeHooks;
}

namespace module_loader {

// Fills the module hooks (resolve, fetch) of the global object.
void fill_runtime_hooks(Host::RuntimeHooks& hooks);

// The module key of `specifier` imported from the module whose key is `referrer` (empty: from
// the working directory): an absolute, normalised path. Only absolute and relative paths ("/",
// "./", "../", "." and "..") resolve; false with `error` set for any other specifier, or a path
// that names no file.
bool resolve_file_specifier(std::string_view specifier, std::string_view referrer, std::string& key, std::string& error);

}  // namespace module_loader
}  // namespace kiv
