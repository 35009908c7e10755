/*
 * Host functions for built-in modules, with one `create_` function for each that wraps it in a
 * function object through the shared `function` helper. The natives don't depend on each other and
 * keep no state between calls. Most answer a question about their argument or the build; the
 * reference count probe makes its own string and measures it.
 */
#include "vm/services/native_helpers.h"

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <wtf/text/StringImpl.h>

#include "engine/global_object.h"
#include "engine/kiv_string.h"

namespace kiv::native_helpers {

namespace {

using JSC::JSValue;

JSC_DEFINE_HOST_FUNCTION(lowercaseHeaderNameSIMD, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting an object to a string can run script code and throw, so the exception check has
    // to come before `string` is used. Reading the characters can throw as well, because a rope is
    // flattened at that point.
    JSC::JSString* string = frame->argument(0).toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // A name without an upper-case ASCII letter keeps its characters (and its string).
    WTF::String lowered = text.convertToASCIILowercase();
    // Comparing the implementation pointers tells whether anything changed without a second scan.
    // "accept" gives back the JSString already at hand, while "Accept" costs a new one.
    if (lowered.impl() == text.impl())
        return JSValue::encode(string);
    return JSValue::encode(JSC::jsString(vm, lowered));
}

JSC_DEFINE_HOST_FUNCTION(arrayBufferViewHasBuffer, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // The cast gives null for anything but a typed array or DataView, so other arguments answer
    // false instead of throwing.
    auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(frame->argument(0));
    return JSValue::encode(JSC::jsBoolean(view && view->hasArrayBuffer()));
}

JSC_DEFINE_HOST_FUNCTION(hasReifiedStatic, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSValue value = frame->argument(0);
    if (!value.isObject())
        return JSValue::encode(JSC::jsBoolean(false));
    JSC::JSObject* object = JSC::asObject(value);
    // True needs both halves: the class has a static property table, and this object's structure
    // has not yet had those properties turned into ordinary ones. The check reads flags only and
    // does not reify anything itself.
    bool pending = object->classInfo()->staticPropHashTable && !object->structure()->staticPropertiesReified();
    return JSValue::encode(JSC::jsBoolean(pending));
}

JSC_DEFINE_HOST_FUNCTION(lsanDoLeakCheck, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(isASANEnabled, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsBoolean(false));
}

// References in units of one (the engine counts in steps of two, the low bit reserved).
int32_t references(const WTF::StringImpl* impl) { return static_cast<int32_t>(EngineStringHeader::of(impl)->ref_count.load() >> 1); }

JSC_DEFINE_HOST_FUNCTION(toThreadSafeRefCountDelta, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    Ref<WTF::StringImpl> probe = WTF::StringImpl::create("KivString__toThreadSafe leak test"_span8);
    int32_t before = references(probe.ptr());
    // Takes a second reference for `string` to adopt and later give up through `deref`. `probe`
    // keeps its own reference throughout, so the count can still be read afterwards. With a
    // balanced conversion both readings agree and the result is 0; one reference left behind would
    // give 1.
    engine_string_ref(probe.ptr());
    KivString string = KivString::adopt_engine(probe.ptr());
    KivString__toThreadSafe(&string);
    string.deref();
    int32_t after = references(probe.ptr());
    return JSValue::encode(JSC::jsNumber(after - before));
}

// `length` becomes the `length` property that scripts see on the function, that is, its declared
// number of parameters.
JSC::JSValue function(Host::GlobalObject* global, unsigned length, const WTF::String& name, JSC::NativeFunction native)
{
    return JSC::JSFunction::create(global->vm(), global, length, name, native, JSC::ImplementationVisibility::Public);
}

}  // namespace

JSC::JSValue create_lowercase_header_name(Host::GlobalObject* global) { return function(global, 1, "lowercaseHeaderNameSIMD"_s, lowercaseHeaderNameSIMD); }
JSC::JSValue create_array_buffer_view_has_buffer(Host::GlobalObject* global) { return function(global, 1, "arrayBufferViewHasBuffer"_s, arrayBufferViewHasBuffer); }
JSC::JSValue create_has_reified_static(Host::GlobalObject* global) { return function(global, 1, "hasReifiedStatic"_s, hasReifiedStatic); }
JSC::JSValue create_lsan_do_leak_check(Host::GlobalObject* global) { return function(global, 0, "lsanDoLeakCheck"_s, lsanDoLeakCheck); }
JSC::JSValue create_is_asan_enabled(Host::GlobalObject* global) { return function(global, 0, "isASANEnabled"_s, isASANEnabled); }
JSC::JSValue create_to_thread_safe_ref_count_delta(Host::GlobalObject* global)
{
    return function(global, 0, "toThreadSafeRefCountDelta"_s, toThreadSafeRefCountDelta);
}

}  // namespace kiv::native_helpers
