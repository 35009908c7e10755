/*
 * Implements a small native object with a size and a mode, plus a limit shared by the whole class,
 * and lets chosen inputs lead to each kind of result. Objects come either from the constructor,
 * which is handed a finished wrapper, or from make, which creates the native object first and
 * wraps it afterwards. Both paths end in finalize, which counts the object and frees it.
 */
#include "engine/testing/gadget.h"

#include "engine/argument_errors.h"
#include "engine/functions.h"
#include "engine/kiv_string.h"
#include "engine/testing/gadget.generated.h"
#include "engine/values.h"

namespace kiv::test_classes {

int32_t Gadget::limit = 10;
std::atomic<uint64_t> Gadget::finalized{0};

HostCallResult Gadget::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    EncodedJSValue first = CallFrame__argument(frame, 0);
    // The argument is checked before the allocation, so a throw leaves no native object behind to
    // be freed.
    if (!js_value::is_int32(first) && first != js_value::undefined) {
        JSGlobalObject::throw_type_error(global, "size must be an integer");
        return HostCallResult::thrown();
    }
    auto* gadget = new Gadget;
    gadget->size = first == js_value::undefined ? 1 : js_value::as_int32(first);
    gadget->wrapper = wrapper;
    return HostCallResult::ok_pointer(gadget);
}

EncodedJSValue Gadget::call(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    return KivString::static_latin1("called").toJS(global);
}

EncodedJSValue Gadget::get_version(JSC::JSGlobalObject* global)
{
    return KivString::static_latin1("1.0").toJS(global);
}

EncodedJSValue Gadget::get_limit(JSC::JSGlobalObject*)
{
    return js_value::from_int32(limit);
}

bool Gadget::set_limit(JSC::JSGlobalObject*, EncodedJSValue value)
{
    if (!js_value::is_int32(value))
        return false;
    limit = js_value::as_int32(value);
    return true;
}

HostCallResult Gadget::make(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto* gadget = new Gadget;
    EncodedJSValue first = CallFrame__argument(frame, 0);
    // Unlike the constructor, this does not throw for a non-integer: make("x") gives a gadget of
    // size 1.
    gadget->size = js_value::is_int32(first) ? js_value::as_int32(first) : 1;
    return HostCallResult::ok(Gadget__create(global, gadget));
}

HostCallResult Gadget::get_size(JSC::JSGlobalObject*)
{
    // The constructor and make both accept negative integers, so new Gadget(-1) succeeds and the
    // failure shows only when the size is read.
    if (size < 0)
        return HostCallResult::out_of_memory();
    return HostCallResult::ok(js_value::from_int32(size));
}

EncodedJSValue Gadget::get_mode(JSC::JSGlobalObject*)
{
    return js_value::from_int32(mode);
}

SetterResult Gadget::set_mode(EncodedJSValue, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    if (js_value::is_int32(value)) {
        mode = js_value::as_int32(value);
        return setter_done;
    }
    // Here no exception is thrown; the returned code alone carries the failure, and the mode keeps
    // its old value.
    if (value == js_value::true_value)
        return static_cast<SetterResult>(HostFailure::OutOfMemory);
    JSGlobalObject::throw_type_error(global, "mode must be a number");
    return static_cast<SetterResult>(HostFailure::Thrown);
}

void Gadget::finalize()
{
    finalized.fetch_add(1, std::memory_order_relaxed);
    delete this;
}

}  // namespace kiv::test_classes
