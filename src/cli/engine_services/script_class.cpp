/*
 * Compiles a script source to a factory function and calls that factory with native values to get
 * a class. One of those values can be the `load` function made here, which script calls with a
 * built-in module's name. Failures on either path stay pending as script exceptions, paired with
 * an empty value.
 */
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::cli {

using JSC::JSValue;

namespace {

JSC_DEFINE_HOST_FUNCTION(loadBuiltinModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String name = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The temporary UTF-8 buffer lives until this statement ends, so the view is valid for the
    // lookup only and must not be kept.
    int id = builtins::registry_id_of(std::string_view(name.utf8().data()));
    if (id < 0)
        return JSValue::encode(JSC::jsUndefined());
    RELEASE_AND_RETURN(scope, JSValue::encode(builtins::require_id(global, static_cast<unsigned>(id))));
}

}  // namespace

JSValue make_script_class(Host::GlobalObject* global, ASCIILiteral source_text, ASCIILiteral url, const JSC::MarkedArgumentBuffer& natives)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::SourceCode source = JSC::makeSource(WTF::String(source_text), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted, WTF::String(url));
    NakedPtr<JSC::Exception> exception;
    JSValue factory = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
    // evaluate hands the exception back through the pointer instead of leaving it pending, so it
    // is thrown again here for the caller to see.
    if (exception) {
        JSC::throwException(global, scope, exception->value());
        return {};
    }
    JSValue made = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), natives);
    RETURN_IF_EXCEPTION(scope, {});
    return made;
}

JSValue builtin_module_loader(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "load"_s, loadBuiltinModule, JSC::ImplementationVisibility::Private);
}

}  // namespace kiv::cli

#endif
