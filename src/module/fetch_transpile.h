#pragma once
// The module record of every module that is not built in: the loader chosen from the key's path,
// query, `type` attribute and name; evaluated text and blob URLs; the enclosing package's module
// type; then the file transpiled now (or on the worker pool, with a promise). Engine-facing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "module/resolved_source.h"

namespace JSC {
class JSInternalPromise;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace module_loader {

struct SourceCodeRequest {
    // The module key as the engine asked for it (a path, maybe with a query).
    std::string_view specifier;
    // The importing module's key; "undefined" when there is none.
    std::string_view referrer = "undefined";
    // The import's `type` attribute; none when the import has none.
    std::optional<std::string_view> type_attribute;
    // A promise may be returned (the promise variant of the fetch hook).
    bool allow_promise = false;
    bool from_require = false;
    // A loader code (Loader + 1); 0 for none.
    uint8_t loader_hint = 0;
    // A require() look-ahead: the input a require of this key would transpile is queued on the
    // worker pool instead (AsyncTranspileJob::start_look_ahead), and `result` is left as it is.
    bool look_ahead = false;
    // A load through the ES module fetch hook: a CommonJS module it transpiles (a CommonJS entry
    // file, say) starts the require() look-ahead of its literal requires, as require() does.
    bool look_ahead_requires = false;
};

// `ModuleLoader::transpile_source_code`: fills `result` (the record and success, or the error
// value and code) and returns null, or, when promises are allowed, returns the promise of a load
// that finishes later and leaves `result` untouched. Script thread only.
JSC::JSInternalPromise* transpile_source_code(Host::GlobalObject* global, const SourceCodeRequest& request, ResolvedSourceResult& result);

// Keeps the entry file's `result` (read synchronously, no CommonJS) for the fetch of `key` that
// follows on this thread, which then takes it instead of reading the file again.
void keep_entry_record(std::string_view key, ResolvedSourceResult&& result);

}  // namespace module_loader
}  // namespace kiv
