#pragma once
// The module loader's entry points on the global object: the resolve hook (an import specifier to
// a module key through the VM's resolver), the fetch hooks (a key to the engine's source: plugins
// and mocks, built-in modules, the test-isolation cache, then the file's transpilation), import(),
// and the completion of loads that finish later. Engine-facing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error_codes.h"
#include "resolver/package_exports.h"
#include "sys/any_error.h"

namespace JSC {
class AbstractModuleRecord;
class JSGlobalObject;
class JSInternalPromise;
class JSValue;
}  // namespace JSC

namespace kiv {
class VirtualMachine;
namespace Host {
class GlobalObject;
struct RuntimeHooks;
}  // namespace Host
namespace logger {
class Log;
}

namespace module_loader {

struct ResolvedSource;
struct ResolvedSourceResult;

// Fills the module hooks (resolve, fetch, import()) of the global object, registers the loader's
// parts and sets `VirtualMachine::reset_module_registry` (a reload forgets every module).
void fill_runtime_hooks(Host::RuntimeHooks& hooks);

// The module key of `specifier` imported from the module whose key is `referrer` (empty: from the
// working directory): built-in names map to their canonical names, "file://" URLs to paths, other
// specifiers go through the VM's resolver (package exports and imports, node_modules, tsconfig
// paths); paths and file URLs are read as URLs, their query and fragment staying on the key. False
// with the ResolveMessage text in `error` when nothing resolves, or, with `node_error` given, the
// code and message of a failure node names by its own code (an unsupported URL scheme, an invalid
// specifier). `import_kind` as in ImportKind: 2 import statement, 4 dynamic import.
bool resolve_module_key(VirtualMachine& vm, std::string_view specifier, std::string_view referrer, uint8_t import_kind, std::string& key,
    std::string& error, std::optional<ErrorCode>* node_error = nullptr);

// Node's code and message for a package map failure the resolver noted. An import names the
// importing module (`importer`, a path) as node does; require does not, and its not-found code is
// MODULE_NOT_FOUND.
struct NodeModuleError {
    ErrorCode code;
    std::string message;
};
NodeModuleError package_map_error(const resolver::PackageMapFailure& failure, std::string_view importer, bool for_require);
// Emits the resolution's deprecation warnings on `global`'s process, naming the importer as node
// does (imports only); a warning with a once key is emitted once per thread.
void emit_package_map_warnings(Host::GlobalObject* global, const std::vector<resolver::PackageMapWarning>& warnings, std::string_view importer,
    bool for_require);

// `fetchESMSourceCode`: the engine source of `key` (a JSSourceCode, or a cell the module loader's
// parse step turns into a module record), a promise when the load finishes later, or the empty
// value with the failure thrown. `type_attribute` empty: the import has none.
JSC::JSValue fetch_esm_source_code(Host::GlobalObject* global, const std::string& key, std::string_view type_attribute);

// `fetchESMSourceCodeAsync`: always a promise, resolved with the engine source or rejected with the
// failure.
JSC::JSInternalPromise* fetch_esm_source_code_async(Host::GlobalObject* global, const std::string& key, std::string_view type_attribute);

// `Kiv::fulfillModuleFetch`: settles `promise` with the engine source of a record that a load
// finishing later produced, or with the failure built from `log` when `error` is set. A promise
// already settled is left alone. Script thread only.
void fulfill_module_fetch(Host::GlobalObject* global, JSC::JSInternalPromise* promise, ResolvedSource& source, AnyErrorCode error,
    logger::Log& log, std::string_view specifier, std::string_view referrer);

// Notes the `type` attributes of a module record's static imports: the engine resolves them right
// after the record is made, without their attributes, and each typed import keys a module of its own.
// (One specifier stands for one request of a module: the module summary keeps the first type.)
void note_typed_requests(const std::string& key, const JSC::AbstractModuleRecord& record);

}  // namespace module_loader
}  // namespace kiv
