/*
 * Remakes script objects from their message form by calling a private function of the module that
 * owns the class. Two hooks are installed in the message cloning code: one takes a deserialize
 * spec and looks it up in a fixed table, the other takes a description whose first element names
 * the kind. Both end in call_module_reviver, which loads the module on the receiving global and
 * calls its reviver. An empty result without an exception means that nobody could make the object.
 */
#include "module/builtins/transferable_revivers.h"

#include <string_view>

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/vm_client_data.h"
#include "module/builtins/internal_module_registry.h"
#include "vm/worker/message_clone.h"

namespace kiv::builtins {

namespace {

// The deserializeInfo a message may name, and the module whose private reviver makes the object.
// Only these: a message must not be able to load or call anything else.
struct KnownTransferable {
    std::string_view info;
    std::string_view module;
};
constexpr KnownTransferable known_transferables[] = {
    { "internal/fs/promises:FileHandle", "node:fs/promises" },
    { "internal/abort_controller:AbortSignal", "node:util" },
};

EncodedJSValue revive_transferable(JSC::JSGlobalObject* lexical, EncodedJSValue encoded_info, EncodedJSValue data)
{
    auto scope = DECLARE_THROW_SCOPE(lexical->vm());
    WTF::String info = bridge::decode(encoded_info).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    const KnownTransferable* known = nullptr;
    for (const KnownTransferable& entry : known_transferables) {
        // The whole string must match; a spec that merely starts with a known one is refused. The
        // view is built from a C string, so table entries must be literals ending in a null.
        if (info == WTF::StringView::fromLatin1(entry.info.data()).left(entry.info.size()))
            known = &entry;
    }
    if (!known) {
        JSC::throwException(lexical, scope, JSC::createError(lexical, makeString("Unknown deserialize spec "_s, info)));
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    // The module's reviver gets the spec as well as the data, so one function can serve several
    // classes.
    arguments.append(bridge::decode(encoded_info));
    arguments.append(bridge::decode(data));
    RELEASE_AND_RETURN(scope, call_module_reviver(lexical, known->module, arguments));
}

// Written once at registration and only read afterwards. Registering twice could store
// revive_host_object here as its own predecessor, and other descriptions would then recurse
// without end.
message_clone::HostObjectReviver earlier_host_object_reviver = nullptr;

// BlockLists are made by node:net; other descriptions go to the reviver registered before.
EncodedJSValue revive_host_object(JSC::JSGlobalObject* lexical, EncodedJSValue encoded_description)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue description = bridge::decode(encoded_description);
    JSC::JSValue kind = description.isObject() ? description.get(lexical, 0u) : JSC::jsUndefined();
    RETURN_IF_EXCEPTION(scope, {});
    // A description like ["BlockList", ...] matches. Testing isString first keeps the conversion
    // from calling script, though it can still throw when memory runs out.
    bool block_list = kind.isString() && kind.toWTFString(lexical) == "BlockList"_s;
    RETURN_IF_EXCEPTION(scope, {});
    if (!block_list) {
        if (!earlier_host_object_reviver)
            return {};
        RELEASE_AND_RETURN(scope, earlier_host_object_reviver(lexical, encoded_description));
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(description);
    RELEASE_AND_RETURN(scope, call_module_reviver(lexical, "node:net", arguments));
}

}  // namespace

EncodedJSValue call_module_reviver(JSC::JSGlobalObject* lexical, std::string_view module, const JSC::MarkedArgumentBuffer& arguments)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The module registry needs the runtime's own global class, so any other global is turned away
    // before require_id.
    auto* global = JSC::jsDynamicCast<Host::GlobalObject*>(lexical);
    if (!global) {
        Host::throwErrorWithCode(lexical, scope, ErrorCode::ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE, "Message target context unavailable"_s);
        return {};
    }
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(registry_id_of(module)));
    RETURN_IF_EXCEPTION(scope, {});
    // getDirect sees only a property stored on the exports object itself: no getter runs and the
    // prototype chain is not searched.
    JSC::JSValue revive = exports.isObject() ? exports.getObject()->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().kivStructuredClonePrivateName()) : JSC::JSValue();
    if (!revive || !revive.isCallable())
        return {};
    JSC::JSValue result = JSC::call(global, revive, JSC::getCallData(revive), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return bridge::encode(result);
}

void register_transferable_revivers()
{
    message_clone::register_transferable_reviver(&revive_transferable);
    earlier_host_object_reviver = message_clone::register_host_object_reviver(&revive_host_object);
}

}  // namespace kiv::builtins
