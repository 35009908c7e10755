// The Web Crypto globals (`crypto`, `Crypto`, `CryptoKey`, `SubtleCrypto`) and the namespace's hasher
// classes (`Kiv.CryptoHasher`, `Kiv.MD4` ... `Kiv.SHA512_256`): values of node:crypto's script
// module, which is loaded on the first read of one of them.
#include "engine/lazy_values.h"
#include "module/builtins/crypto_globals.h"

#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/transferable_revivers.h"
#include "vm/worker/message_clone.h"

namespace kiv::builtins {

namespace {

// Lazy value slots of the global object for the four globals.
constexpr unsigned first_slot = lazy_value::crypto_globals;

enum class Source : uint8_t { webcrypto, crypto_class, crypto_key_class, subtle_class };

struct CryptoGlobal {
    const char* name;
    Source source;
    // Node enumerates `crypto` among the globals, not the classes.
    unsigned attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
};

constexpr CryptoGlobal globals[] = {
    { "crypto", Source::webcrypto, 0 },
    { "Crypto", Source::crypto_class },
    { "CryptoKey", Source::crypto_key_class },
    { "SubtleCrypto", Source::subtle_class },
};
static_assert(std::size(globals) == lazy_value::crypto_globals_count);

// The value of a global out of node:crypto's exports: `webcrypto`, its constructor, the class its
// `subtle` is an instance of, and the CryptoKey class the module keeps under a private name.
JSC::JSValue read_global(Host::GlobalObject* global, JSC::VM& vm, JSC::JSObject* exports, Source source)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (source == Source::crypto_key_class)
        return exports->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().CryptoKeyPrivateName());
    JSC::JSValue webcrypto = exports->get(global, JSC::Identifier::fromString(vm, "webcrypto"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (source == Source::webcrypto || !webcrypto.isObject())
        return webcrypto;
    JSC::JSValue instance = webcrypto;
    if (source == Source::subtle_class) {
        instance = webcrypto.getObject()->get(global, JSC::Identifier::fromString(vm, "subtle"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!instance.isObject())
            return instance;
    }
    RELEASE_AND_RETURN(scope, instance.getObject()->get(global, vm.propertyNames->constructor));
}

template<unsigned index>
JSC::JSCell* make_global(Host::GlobalObject* global, JSC::VM& vm)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    static const int module_id = registry_id_of("node:crypto");
    // A failed load gives null with its error pending: the read throws it and the global stays
    // unmade for a later read.
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(module_id));
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSValue value;
    if (exports.isObject())
        value = read_global(global, vm, exports.getObject(), globals[index].source);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!value.isCell())
        return JSC::constructEmptyObject(global);
    return value.asCell();
}

template<unsigned... indices>
void register_all(std::integer_sequence<unsigned, indices...>)
{
    (Host::register_lazy_value(first_slot + indices, &make_global<indices>), ...);
    (Host::register_lazy_global(globals[indices].name, Host::LazyGlobalKind::Value, first_slot + indices, globals[indices].attributes), ...);
}

// Kiv.CryptoHasher and Kiv.MD4 to Kiv.SHA512_256: the classes node:crypto's module keeps under a
// private name.
constexpr const char* hasher_members[] = { "CryptoHasher", "MD4", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "SHA512_256" };

template<unsigned index>
JSC::JSValue make_hasher(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    static const int module_id = registry_id_of("node:crypto");
    JSC::JSValue exports = require_id(global, static_cast<unsigned>(module_id));
    RETURN_IF_EXCEPTION(scope, {});
    if (!exports.isObject())
        return JSC::jsUndefined();
    JSC::JSValue hashers = exports.getObject()->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().kivHashersPrivateName());
    if (!hashers.isObject())
        return JSC::jsUndefined();
    RELEASE_AND_RETURN(scope, hashers.getObject()->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(hasher_members[index]))));
}

template<unsigned... indices>
void register_hashers(std::integer_sequence<unsigned, indices...>)
{
    (Host::register_kiv_lazy(hasher_members[indices], &make_hasher<indices>), ...);
}

// Key objects, CryptoKeys and certificates out of a message: node:crypto's reviver (under a
// private name of its exports) makes them from their description in this global.
EncodedJSValue revive_crypto_object(JSC::JSGlobalObject* lexical, EncodedJSValue description)
{
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(description));
    return call_module_reviver(lexical, "node:crypto", arguments);
}

}  // namespace

void register_crypto_globals()
{
    message_clone::register_host_object_reviver(&revive_crypto_object);
    register_all(std::make_integer_sequence<unsigned, std::size(globals)>());
    register_hashers(std::make_integer_sequence<unsigned, std::size(hasher_members)>());
}

}  // namespace kiv::builtins
