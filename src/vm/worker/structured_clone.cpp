#include "vm/worker/structured_clone.h"

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "vm/worker/message_clone.h"

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>

namespace kiv {

namespace {

// The global object's lazy value slot of the function.
constexpr unsigned structured_clone_value_id = lazy_value::structured_clone;

JSC_DEFINE_HOST_FUNCTION(structuredClone, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The value argument must be specified"_s);
    }
    // The transfer list: the objects `options.transfer` iterates (null and undefined: none, as an
    // object that is not iterable).
    JSC::JSArray* transfer = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue options = frame->argument(1);
    if (!options.isUndefinedOrNull() && !options.isObject())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The options argument must be either an object or undefined"_s);
    if (options.isObject()) {
        JSC::JSValue list = options.getObject()->get(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!list.isUndefinedOrNull() && !list.isObject())
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Optional transferList argument must be an iterable"_s);
        if (list.isObject()) {
            JSC::JSValue iterator = list.getObject()->get(global, vm.propertyNames->iteratorSymbol);
            RETURN_IF_EXCEPTION(scope, {});
            if (!iterator.isUndefinedOrNull()) {
                JSC::forEachInIterable(global, list, [&](JSC::VM&, JSC::JSGlobalObject*, JSC::JSValue element) {
                    if (element.isObject())
                        transfer->push(global, element);
                });
                RETURN_IF_EXCEPTION(scope, {});
            }
        }
    }
    // Transferred buffers move into the copy and ports are handed to new port objects; the
    // originals are left detached.
    message_clone::Message message;
    if (!message_clone::serialize_message(global, bridge::encode(frame->argument(0)), bridge::encode(transfer), message_clone::Context::same_thread, message))
        return {};
    EncodedJSValue copy = message_clone::deserialize_message(global, message);
    RETURN_IF_EXCEPTION(scope, {});
    return static_cast<JSC::EncodedJSValue>(copy);
}

}  // namespace

void register_structured_clone_global()
{
    static const bool registered = [] {
        Host::register_lazy_value(structured_clone_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 2, "structuredClone"_s, structuredClone, JSC::ImplementationVisibility::Public);
        });
        Host::register_lazy_global("structuredClone", Host::LazyGlobalKind::Value, structured_clone_value_id, 0);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv
