/*
 * Makes import.meta objects, sending string keys that begin with "tandor:" straight to the URL
 * route and other keys to the path-based maker.
 */
#include "module/import_meta_entry_points.h"

#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "module/import_meta.h"

namespace kiv::module_loader {

JSC::JSObject* importMetaFromModuleKey(Host::GlobalObject* global, JSC::JSValue key)
{
    // The framework's keys are URLs already, not paths.
    if (key.isString()) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        // Flattening a rope string can throw, so the exception check comes before the text is
        // used.
        WTF::String text = JSC::asString(key)->value(global);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (text.startsWith("tandor:"_s))
            RELEASE_AND_RETURN(scope, importMetaFromURL(global, text));
    }
    return create_import_meta_object_for_path(global, key);
}

JSC::JSObject* importMetaFromURL(Host::GlobalObject* global, const WTF::String& url_text)
{
    JSC::VM& vm = global->vm();
    WTF::String text = url_text.isNull() ? WTF::emptyString() : url_text;
    unsigned slot = text.startsWith("tandor:"_s) ? import_meta_framework_structure_slot : import_meta_structure_slot;
    auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(slot));
    return ImportMetaObject::create(vm, structure, JSC::jsString(vm, text));
}

}  // namespace kiv::module_loader
