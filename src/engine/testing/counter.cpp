/*
 * Keeps a count, a start value and a step in a native object that scripts drive through a
 * generated wrapper. The constructor reads its argument and hands the new object back as a
 * pointer; the methods then work on those fields and turn them into script numbers through one
 * helper. A bad argument throws on the global first and is then reported as Thrown or false. The
 * object's life ends in finalize, which tallies it and frees it.
 */
#include "engine/testing/counter.h"

#include <climits>
#include <new>

#include "engine/argument_errors.h"
#include "engine/functions.h"
#include "engine/kiv_string.h"
#include "engine/objects.h"
#include "engine/testing/counter.generated.h"
#include "engine/values.h"

namespace kiv::test_classes {

std::atomic<uint64_t> Counter::finalized{0};

namespace {

// A number argument as an integer; Thrown when it is not a number.
bool integer_argument(JSC::JSGlobalObject* global, std::string_view name, EncodedJSValue value, int64_t& out)
{
    if (!js_value::is_number(value)) {
        JSGlobalObject::throw_invalid_arg_type_received(global, name, "number", value);
        return false;
    }
    // The fraction is cut toward zero, so 2.9 counts as 2 and -2.9 as -2.
    out = static_cast<int64_t>(js_value::as_number(value));
    return true;
}

// A script number (not a BigInt) for an integer.
EncodedJSValue number(int64_t value)
{
    // 2147483647 still fits the int32 form, while 2147483648 becomes a double. Doubles hold every
    // integer exactly only up to 2^53, so larger counts may come out rounded.
    if (value >= INT32_MIN && value <= INT32_MAX)
        return js_value::from_int32(static_cast<int32_t>(value));
    return js_value::from_double_bits(static_cast<double>(value));
}

}  // namespace

HostCallResult Counter::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    int64_t start = 0;
    EncodedJSValue first = CallFrame__argument(frame, 0);
    // Undefined keeps the start at 0. A failed conversion has already thrown, so only the Thrown
    // marker is left to return, and nothing has been allocated yet.
    if (first != js_value::undefined && !integer_argument(global, "start", first, start))
        return HostCallResult::thrown();
    auto* counter = new (std::nothrow) Counter;
    if (!counter)
        return HostCallResult::out_of_memory();
    counter->count = start;
    counter->start = start;
    return HostCallResult::ok_pointer(counter);
}

EncodedJSValue Counter::describe(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    bool is_counter = Counter__fromJS(CallFrame__argument(frame, 0)) != nullptr;
    return KivString::static_latin1(is_counter ? "Counter" : "other").toJS(global);
}

HostCallResult Counter::increment(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    int64_t by = step;
    EncodedJSValue first = CallFrame__argument(frame, 0);
    // This check comes before any change, so a rejected argument leaves both the count and the
    // cached increment as they were.
    if (first != js_value::undefined && !integer_argument(global, "by", first, by))
        return HostCallResult::thrown();
    count += by;
    // The slot gets the amount added, not the new total: with a count of 10, increment(3) stores 3
    // and returns 13.
    Counter__lastIncrementSetCachedValue(wrapper, global, number(by));
    return HostCallResult::ok(number(count));
}

EncodedJSValue Counter::peek(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    return number(count);
}

HostCallResult Counter::exhaust(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    return HostCallResult::out_of_memory();
}

EncodedJSValue Counter::iterate(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    EncodedJSValue array = JSValue__createEmptyArray(global, 0);
    if (array == js_value::empty)
        return js_value::empty;
    JSValue__push(array, global, number(count));
    // The push can throw, and then the empty value is returned in place of a half-built array.
    return JSGlobalObject__hasException(global) ? js_value::empty : array;
}

EncodedJSValue Counter::get_count(JSC::JSGlobalObject* global)
{
    return number(count);
}

EncodedJSValue Counter::get_label(JSC::JSGlobalObject* global)
{
    label_computations++;
    EncodedJSValue object = JSGlobalObject__createEmptyObject(global);
    HostString name = HostString::latin1("start");
    JSValue__put(object, global, &name, number(start));
    return object;
}

EncodedJSValue Counter::get_step(JSC::JSGlobalObject* global)
{
    return number(step);
}

bool Counter::set_step(EncodedJSValue, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // The type test must come first, because as_int32 has a meaning only for an int32 value. Zero
    // and negative steps are refused too, and the old step stays.
    if (!js_value::is_int32(value) || js_value::as_int32(value) <= 0) {
        JSGlobalObject::throw_value(global, JSGlobalObject::create_range_error(global, "step must be a positive integer"));
        return false;
    }
    step = js_value::as_int32(value);
    return true;
}

void Counter::finalize()
{
    // Relaxed order is enough for a plain tally that publishes no other data.
    finalized.fetch_add(1, std::memory_order_relaxed);
    delete this;
}

size_t Counter::estimated_size() const
{
    // Nothing here allocates claimed_bytes; adding them lifts the reported size above the 256-byte
    // threshold.
    return sizeof(Counter) + claimed_bytes;
}

}  // namespace kiv::test_classes
