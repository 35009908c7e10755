#include "module/module_record_provider.h"

#include <JavaScriptCore/CachedBytecode.h>

namespace kiv::module_loader {

JSC::JSInternalPromise* create_module_record(JSC::JSGlobalObject* global, const JSC::Identifier& key, const JSC::SourceCode& code, JSC::JSInternalPromise* promise)
{
    // Only the runtime's providers carry this engine type.
    static_cast<ModuleRecordSourceProvider*>(code.provider())->settle_module_record(global, key, code, promise);
    return promise;
}

}  // namespace kiv::module_loader
