#include "vm/worker/structured_clone.h"

#include <algorithm>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/worker/message_clone.h"

#include <JavaScriptCore/JSArrayBuffer.h>

namespace kiv {

namespace {

// The global object's lazy value slot of the function.
constexpr unsigned structured_clone_value_id = 60;

JSC_DEFINE_HOST_FUNCTION(structuredClone, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0) {
        JSC::throwTypeError(global, scope, "structuredClone requires 1 argument"_s);
        return {};
    }
    // The transfer list: the objects of `options.transfer` when it is an array; anything else is
    // no list.
    JSC::MarkedArgumentBuffer transfer;
    JSC::JSValue options = frame->argument(1);
    if (options.isObject()) {
        JSC::JSValue list = options.getObject()->get(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (JSC::isJSArray(list)) {
            auto* array = JSC::jsCast<JSC::JSArray*>(list);
            for (unsigned i = 0; i < array->length(); i++) {
                JSC::JSValue element = array->getIndex(global, i);
                RETURN_IF_EXCEPTION(scope, {});
                if (element.isObject())
                    transfer.append(element);
            }
        }
    }
    // Only ArrayBuffers can be transferred here (there are no message ports), each once.
    std::vector<JSC::JSArrayBuffer*> buffers;
    for (size_t i = 0; i < transfer.size(); i++) {
        auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(transfer.at(i));
        if (!buffer || buffer->isShared()) {
            message_clone::throw_data_clone_error(global, "Value not transferable");
            return {};
        }
        if (std::find(buffers.begin(), buffers.end(), buffer) != buffers.end()) {
            message_clone::throw_data_clone_error(global, "Transfer list contains duplicate ArrayBuffer");
            return {};
        }
        if (buffer->impl()->isDetached()) {
            message_clone::throw_data_clone_error(global, "An ArrayBuffer is detached and could not be cloned.");
            return {};
        }
        buffers.push_back(buffer);
    }
    message_clone::Bytes bytes;
    if (!message_clone::serialize(global, bridge::encode(frame->argument(0)), bytes))
        return {};
    EncodedJSValue copy = message_clone::deserialize(global, bytes);
    RETURN_IF_EXCEPTION(scope, {});
    // The copy holds the bytes now; the transferred originals are left detached, as a move leaves them.
    for (JSC::JSArrayBuffer* buffer : buffers)
        buffer->impl()->detach(vm);
    return static_cast<JSC::EncodedJSValue>(copy);
}

}  // namespace

void register_structured_clone_global()
{
    static const bool registered = [] {
        Host::register_lazy_value(structured_clone_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 2, "structuredClone"_s, structuredClone, JSC::ImplementationVisibility::Public);
        });
        Host::register_lazy_global("structuredClone", Host::LazyGlobalKind::Value, structured_clone_value_id);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv
