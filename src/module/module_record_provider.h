#pragma once
// Source providers whose module record the runtime makes itself. Their engine source type is
// KivTranspiledModule: before parsing such a module the engine calls the global object's
// module-record hook (`create_module_record`), which hands the request to the provider. A module
// whose transpiled record carries its import and export summary is one (module_info.h); a
// synthetic module whose exports are made at evaluation can be another. Engine-facing.

#include <memory>

#include <JavaScriptCore/SourceProvider.h>

#include "module/bytecode_cache.h"
#include "module/mapped_code.h"

namespace JSC {
class Identifier;
class JSGlobalObject;
class JSInternalPromise;
class JSPromise;
class JSValue;
}  // namespace JSC

namespace kiv::module_loader {

class ModuleRecordSourceProvider : public JSC::StringSourceProvider {
public:
    // Settles `promise` with the module record of `code` (whose provider this is), or rejects it
    // with an error. Runs on the script thread inside the engine's module analysis.
    virtual void settle_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise) = 0;
    // True for the printed text of a TypeScript module (whose re-exports may name types).
    virtual bool from_typescript() const { return false; }

    // The engine's compiled code of the text, when the transpiler cache keeps some (bytecode_cache.h).
    // The code was compiled under the key hash the cache gives the text: the provider gives the same.
    void set_compiled_code(std::shared_ptr<MappedCode> code)
    {
        key_hash_ = code ? code->text_hash() : 0;
        compiled_code_ = LazyCachedBytecode(std::move(code));
    }
    WTF::RefPtr<JSC::CachedBytecode> cachedBytecode() const override { return compiled_code_.get(); }
    unsigned hash() const override { return key_hash_ ? key_hash_ : StringSourceProvider::hash(); }

protected:
    ModuleRecordSourceProvider(const WTF::String& text, const JSC::SourceOrigin& origin, WTF::String&& source_url)
        : StringSourceProvider(text, origin, JSC::SourceTaintedOrigin::Untainted, WTFMove(source_url), TextPosition(), JSC::SourceProviderSourceType::KivTranspiledModule)
    {
    }

private:
    uint32_t key_hash_ = 0;
    LazyCachedBytecode compiled_code_;
};

// The engine's hook for providers of type KivTranspiledModule (`ModuleInfo::createModuleRecord`):
// the provider settles the promise; returns it.
JSC::JSInternalPromise* create_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise);

// Fulfils the pending `promise` with `value`, which is no thenable. A promise nothing waits on yet
// is settled in place, without the engine's promise script (compiled on its first use); any other
// goes through the engine's resolution.
void fulfill_with_non_thenable(JSC::JSGlobalObject* global, JSC::JSPromise* promise, JSC::JSValue value);

}  // namespace kiv::module_loader
