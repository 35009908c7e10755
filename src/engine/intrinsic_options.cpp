/*
 * Changes a new global object according to the start-up options. A script thread's global gets
 * both the code-generation switch and the __proto__ mode; the mode can also be applied alone. It
 * has to happen before script runs in that global, or script could already have used what is being
 * taken away.
 */
#include "engine/intrinsic_options.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectPrototype.h>

#include "engine/bridge_internal.h"

namespace kiv::intrinsic_options {

namespace {

JSC_DEFINE_HOST_FUNCTION(protoAccessDisallowed, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::throwException(global, scope, bridge::create_error_with_code(global, JSC::ErrorType::Error, "ERR_PROTO_ACCESS"_s,
        "Accessing Object.prototype.__proto__ has been disallowed with --disable-proto=throw"_s));
    return {};
}

}

void apply_proto_mode(JSC::JSGlobalObject* global)
{
    // Relaxed order is enough, as the option is set before the first global is made.
    ProtoMode mode = proto_mode.load(std::memory_order_relaxed);
    if (mode == ProtoMode::keep)
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* prototype = global->objectPrototype();
    const JSC::Identifier& name = vm.propertyNames->underscoreProto;
    if (mode == ProtoMode::remove) {
        JSC::JSCell::deleteProperty(prototype, global, name);
    } else {
        auto* access = JSC::JSFunction::create(vm, global, 0, "__proto__"_s, protoAccessDisallowed, JSC::ImplementationVisibility::Public);
        // One function serves as getter and setter, so reading and assigning both throw.
        auto* accessor = JSC::GetterSetter::create(vm, global, access, access);
        prototype->putDirectAccessor(global, name, accessor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum) | JSC::PropertyAttribute::Accessor);
    }
    // An exception from the change is dropped here and does not reach whoever is making the
    // global.
    scope.clearException();
}

void apply_to_thread_global(JSC::JSGlobalObject* global)
{
    if (disallow_code_generation.load(std::memory_order_relaxed))
        global->setEvalEnabled(false, "Code generation from strings disallowed for this context"_s);
    apply_proto_mode(global);
}

}
