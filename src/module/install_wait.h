#pragma once
// ES module loads that wait for packages being installed on import. When a module's static imports
// name packages whose tarballs are still to be downloaded, its fetch promise is held back: the
// downloads run on the installer's thread, which wakes the script thread's event loop with an
// auto-install task when a batch is done; the task hands each load whose packages are all in place
// back to the loader, and rejects the loads whose packages failed. The script thread runs on
// meanwhile (timers, other imports). require() cannot wait that way and keeps waiting in place.

#include <functional>
#include <string_view>

#include "module/async_transpile.h"
#include "module/resolved_source.h"

namespace JSC {
class JSInternalPromise;
}

namespace kiv {
class VirtualMachine;
namespace Host {
class GlobalObject;
}

namespace module_loader {

// Whether loads of `vm` record their static imports to wait for installs (auto-install is on).
bool loads_wait_for_installs(VirtualMachine& vm);

// When static imports of `source` wait for packages being installed: starts their downloads, holds
// the load and returns the promise that `fulfill` settles once they are in place (`promise` when
// the fetch has one already, else a new one). Null when nothing waits: the load goes on now.
JSC::JSInternalPromise* hold_until_installed(Host::GlobalObject* global, ResolvedSource& source, std::string_view specifier,
    std::string_view referrer, JSC::JSInternalPromise* promise, FulfillModuleFetch fulfill);

// import() of a package that is being installed, from the file `importer`: held the same way, and
// once the package is in place `resume` starts the import, whose promise settles the one returned.
// Null when the import waits for nothing.
JSC::JSInternalPromise* hold_import_until_installed(Host::GlobalObject* global, std::string_view specifier, std::string_view importer,
    std::function<JSC::JSInternalPromise*()> resume);

// Loads held on the calling thread (for tests and the loop's liveness).
size_t held_load_count();

} // namespace module_loader
} // namespace kiv
