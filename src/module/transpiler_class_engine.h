#pragma once
// What the `Kiv.Transpiler` methods share beyond the engine-free set-up: the script value of a
// diagnostics log and the pool form of `transform`. Engine-facing.

#include <memory>
#include <string>
#include <string_view>

#include "module/transpiler_class.h"

namespace JSC {
class JSGlobalObject;
class JSPromise;
class JSValue;
}

namespace kiv::module_loader {

// One message as its script object (a BuildMessage, or a ResolveMessage for a resolution
// message); more as an AggregateError of the first 256 under `summary`. Empty with an exception
// pending when making them threw.
JSC::JSValue transpiler_log_value(JSC::JSGlobalObject* global, const logger::Log& log, std::string_view summary);

// Parses and prints `code` on the worker pool; the promise settles from the event loop with the
// code, or is rejected with the log's messages ("Parse error") or the failure's error code. The
// set-up stays alive until then, and the loop waits for it.
JSC::JSPromise* queue_transpiler_transform(JSC::JSGlobalObject* global, std::shared_ptr<const TranspilerSetup> setup, std::string code,
    ast::Loader loader);

} // namespace kiv::module_loader
