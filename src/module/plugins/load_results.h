#pragma once
// What virtual modules, module mocks and load callbacks answer, turned into module source: the
// result object's `loader`, `contents` and `exports` are read (`read_load_result`), text is
// transpiled through the runtime loader, an exports object becomes a synthetic module, and a
// promise is awaited through a `PendingVirtualModule` holder. Engine-facing.

#include <cstdint>
#include <string>

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/WriteBarrier.h>

#include "engine/variable_sized_cell.h"
#include "module/resolved_source.h"

namespace JSC {
class JSInternalPromise;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace plugins {

struct LoadResult {
    enum class Kind : uint8_t { failed = 0, contents = 1, exports = 2, pending = 3 };
    Kind kind = Kind::failed;
    // kind exports: the exports object (or what a module mock returned); pending: the promise.
    JSC::JSValue value;
    // kind contents: the text as UTF-8 (strings converted, lone surrogates as U+FFFD; bytes read as
    // Latin-1).
    std::string contents;
    uint8_t loader_code = 0;  // Loader + 1; 0 for none
    bool mock = false;
};

// `Kiv::readLoadResult`; kind failed always leaves an exception pending.
LoadResult read_load_result(Host::GlobalObject* global, JSC::JSValue result, const WTF::String& specifier, bool mock);

// `ModuleLoader::transpile_virtual_module`: the contents of `result` transpiled under `specifier` as
// its path; false with the failure's error value in `error` (a build message or the exception).
bool transpile_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& referrer, const LoadResult& result, module_loader::ResolvedSource& out, JSC::JSValue& error);

// `Kiv::virtualModuleSource`: the engine source of a plugin or mock answer (a JSSourceCode or a
// SyntheticModuleSource), the holder's promise for an answer still pending, or the empty value with
// an exception pending.
JSC::JSValue virtual_module_source(Host::GlobalObject* global, JSC::JSValue value, const WTF::String& specifier, const WTF::String& referrer, bool mock);

// `Kiv::virtualModuleSourceAsync`: the same as a promise for the module loader (resolved with the
// source, or rejected).
JSC::JSInternalPromise* virtual_module_source_async(Host::GlobalObject* global, JSC::JSValue value, const WTF::String& specifier, const WTF::String& referrer, bool mock);

// For `require` of a virtual module or mock answer `value`: when its exports object (kind 2) has a
// truthy `__esModule` and a `default` that is present and not undefined, that default, which
// becomes the requiring module object's `exports` (the module then counts as loaded); otherwise the
// empty value. An exception from reading the answer is left pending (the empty value too).
JSC::JSValue es_module_default_for_require(Host::GlobalObject* global, JSC::JSValue value, const WTF::String& specifier, bool mock);

// The fetch hooks' plugin step, synchronous form: false when no virtual module, mock or load
// callback answers `key`; true with `source` set (a JSSourceCode, a SyntheticModuleSource, or the
// module loader promise of an answer still pending) or with an exception pending.
bool fetch_step_sync(Host::GlobalObject* global, const WTF::String& key, const WTF::String& referrer, JSC::JSValue& source);

// The engine source of a record whose exports are values (tags JsonText, ObjectExports,
// DefaultExport): a SyntheticModuleSource; a zero export value fails with "Failed to parse Object".
// Text records become a JSSourceCode. The empty value with an exception pending on failure.
JSC::JSValue value_module_source(Host::GlobalObject* global, module_loader::ResolvedSource& record);

// A module request whose plugin or mock answer is still a promise.
class PendingVirtualModule final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global);
    static PendingVirtualModule* create(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& referrer, bool mock);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSC::Unknown> specifier;
    JSC::WriteBarrier<JSC::Unknown> referrer;
    JSC::WriteBarrier<JSC::Unknown> promise;  // the module loader's promise the fetch answers with
    bool mock = false;

private:
    PendingVirtualModule(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

}  // namespace plugins
}  // namespace kiv
