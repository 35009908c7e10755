#pragma once
// The virtual machine's resolution of a module specifier into the path the module loader loads:
// the runtime's own specifiers (kiv:wrap, kiv:main, macro: and the other pass-throughs, built-in
// names, blob: object URLs), the query split off, then the VM's resolver with one retry after a
// directory-cache refresh. Also the per-VM resolver and the process-wide object-URL table.
// Engine-free.

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolver/resolver.h"
#include "sys/any_error.h"

namespace kiv {

class VirtualMachine;

namespace module_loader {

struct ResolveOutcome {
    // The resolver's answer; empty for the runtime's own specifiers.
    std::optional<resolver::Resolver::Success> success;
    std::string path;
    // From the first "?" of the specifier on; empty when there is none.
    std::string query;
    // Why a package's "exports" or "imports" gave no file, when that is why nothing was found.
    std::optional<resolver::PackageMapFailure> package_map_failure;
    // The deprecations node warns of for this resolution.
    std::vector<resolver::PackageMapWarning> warnings;
};

// The calling thread's VM resolver (runtime options), made on first use. Its log is a scratch log
// that every resolution starts empty.
resolver::Resolver& vm_resolver(VirtualMachine& vm);
logger::Log& vm_resolver_log(VirtualMachine& vm);


// Makes the package manager that installs the packages a program imports, for the project folder
// given and the run's network preference; set by the command line (none: nothing is installed).
using AutoInstallFactory = std::unique_ptr<resolver::PackageManagerInterface> (*)(std::string_view top_level_dir, uint8_t prefer);
void set_auto_install_factory(AutoInstallFactory factory);

// The thread's installer of imported packages, when this run installs them; else null.
resolver::PackageManagerInterface* vm_installer(VirtualMachine& vm);

// A static import `specifier` of the file `importer`: the id of the package it waits for when
// that package is being installed (its download queued on the installer, to be started with
// `start_installs`); none when the import resolves, or fails, without waiting.
std::optional<uint32_t> package_awaited_by_import(VirtualMachine& vm, std::string_view specifier, std::string_view importer);

// `source` is the importing file (`source_is_file`) or a directory. Every failure is "ModuleNotFound";
// the resolver's own messages are left in `vm_resolver_log`. `only_resolving`: require.resolve, which
// loads nothing.
AnyErrorCode resolve_specifier(VirtualMachine& vm, ResolveOutcome& out, std::string_view specifier, std::string_view source, bool is_esm,
    bool source_is_file, bool only_resolving = false);

// Object URLs made from blobs, keyed by the 16 bytes of their UUID; any thread (own lock).
class ObjectURLRegistry {
public:
    using Key = std::array<uint8_t, 16>;
    // The key of a UUID text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", hexadecimal of either case).
    static std::optional<Key> parse_id(std::string_view id);
    // Whether the text after "blob:" names a registered URL.
    static bool has(std::string_view id);
    static void add(const Key& key);
    static void remove(const Key& key);
};

}  // namespace module_loader
}  // namespace kiv
