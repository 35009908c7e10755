/*
 * Hashes the bytes that a view covers at the time of the call and wraps the 64-bit result in a
 * BigInt, as the body of a function object built by the creator at the end. The arguments are
 * settled first, and an unsuitable one throws a TypeError before any byte is read. An omitted or
 * undefined seed counts as 0.
 */
#include "console/xxhash3_for_testing.h"

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>

#include "base/hash_functions.h"
#include "engine/global_object.h"

namespace kiv::console {

namespace {

JSC_DEFINE_HOST_FUNCTION(xxhash3ForTesting, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* view = frame->argumentCount() > 0 ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(frame->uncheckedArgument(0)) : nullptr;
    if (!view)
        return JSC::throwVMTypeError(global, scope, "expected an ArrayBufferView"_s);
    if (view->isDetached())
        return JSC::throwVMTypeError(global, scope, "ArrayBufferView is detached"_s);
    uint64_t seed = 0;
    JSC::JSValue seed_value = frame->argumentCount() > 1 ? frame->uncheckedArgument(1) : JSC::jsUndefined();
    // A number is cut to 32 bits and read as unsigned, so -1 becomes 4294967295 and 4294967301
    // becomes 5. A BigInt keeps its low 64 bits, so -1n becomes 18446744073709551615.
    if (seed_value.isNumber())
        seed = static_cast<uint32_t>(seed_value.toInt32(global));
    else if (seed_value.isBigInt())
        seed = JSC::JSBigInt::toBigUInt64(seed_value);
    else if (!seed_value.isUndefined())
        return JSC::throwVMTypeError(global, scope, "seed must be a number or bigint"_s);
    // The view's present window: a view on a resizable buffer follows the buffer's size.
    auto bytes = view->span();
    uint64_t hash = hash::xxhash3(seed, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::JSBigInt::createFrom(global, hash)));
}

}

JSC::JSValue create_xxhash3_for_testing(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 2, "forTesting"_s, xxhash3ForTesting, JSC::ImplementationVisibility::Public);
}

}
