// The ResourceUsage objects of finished children (Kiv.spawn's resourceUsage(), Kiv.spawnSync's
// result): getters on one prototype per global object over a hidden record, an array of the 18
// rusage numbers (usage_numbers' order) followed by the three cached objects.

#include <sys/resource.h>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/vm_client_data.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

namespace {

// The values are positions in the hidden record, so their order has to match the `fields` array in
// usage_numbers. FieldCount comes out as 18, the three cache slots take 18, 19 and 20, and
// RecordLength is 21. A new counter goes before FieldCount and at the same place in that array.
enum Field : unsigned {
    UserSeconds, UserMicros, SystemSeconds, SystemMicros, MaxRss, IxRss, IdRss, IsRss, MinFlt, MajFlt,
    NSwap, InBlock, OuBlock, MsgSnd, MsgRcv, NSignals, NvCsw, NivCsw,
    FieldCount,
    CachedCpuTime = FieldCount, CachedContextSwitches, CachedOps,
    RecordLength
};

// Finds the hidden record behind a getter's `this`. On failure it leaves a TypeError pending and
// returns null, so callers must test the result or the exception before they touch a field.
// `getter` serves only the message.
JSC::JSArray* record_of(JSC::JSGlobalObject* global, JSC::JSValue self, const char* getter)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (self.isObject()) {
        // getDirect sees own properties only and runs no script. An object that merely inherits
        // from a ResourceUsage, or the prototype itself, has no record of its own and is refused.
        JSC::JSValue record = JSC::asObject(self)->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().usageRecordPrivateName());
        if (auto* array = record ? JSC::jsDynamicCast<JSC::JSArray*>(record) : nullptr)
            return array;
    }
    JSC::throwTypeError(global, scope, makeString("The ResourceUsage."_s, WTF::String::fromLatin1(getter), " getter can only be used on instances of ResourceUsage"_s));
    return nullptr;
}

// The quick read does no bounds check. It relies on resource_usage_object having filled all
// RecordLength slots.
JSC::JSValue field(JSC::JSArray* record, Field index) { return record->getIndexQuickly(index); }

// Joins a seconds field and a microseconds field into one integer: 1 and 250000 give 1250000.
// asNumber needs a number in both slots, which holds because resource_usage_object puts 0 in place
// of anything else.
int64_t micros(JSC::JSArray* record, Field seconds, Field micros_field)
{
    return static_cast<int64_t>(field(record, seconds).asNumber()) * 1000000 + static_cast<int64_t>(field(record, micros_field).asNumber());
}

// An object of two counters, cached at `slot` unless it is CachedCount (made on every read).
JSC::EncodedJSValue pair(JSC::JSGlobalObject* global, JSC::JSValue self, const char* getter, std::string_view first, Field a,
    std::string_view second, Field b, std::optional<Field> slot)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* record = record_of(global, self, getter);
    if (!record)
        return {};
    // An undefined slot means the object has not been built yet. Once it is filled, each read
    // returns the same object, so `usage.ops === usage.ops` holds, and changes a script makes to
    // that object stay visible.
    if (slot && !field(record, *slot).isUndefined())
        return JSC::JSValue::encode(field(record, *slot));
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, identifier(vm, first), field(record, a));
    object->putDirect(vm, identifier(vm, second), field(record, b));
    if (slot)
        record->setIndexQuickly(vm, *slot, object);
    return JSC::JSValue::encode(object);
}

// Builds the CPU times as BigInts in microseconds. With 1.25 s of user time and 0.5 s of system
// time the result is user 1250000n, system 500000n and total 1750000n.
JSC_DEFINE_HOST_FUNCTION(usageCpuTime, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* record = record_of(global, frame->thisValue(), "cpuTime");
    RETURN_IF_EXCEPTION(scope, {});
    if (!field(record, CachedCpuTime).isUndefined())
        return JSC::JSValue::encode(field(record, CachedCpuTime));
    int64_t user = micros(record, UserSeconds, UserMicros);
    int64_t system = micros(record, SystemSeconds, SystemMicros);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    const std::pair<std::string_view, int64_t> parts[] = { { "user", user }, { "system", system }, { "total", user + system } };
    for (const auto& [name, value] : parts) {
        // Creating a BigInt can throw, so each one is checked before it is stored.
        JSC::JSBigInt* number = JSC::JSBigInt::createFrom(global, value);
        RETURN_IF_EXCEPTION(scope, {});
        object->putDirect(vm, identifier(vm, name), number);
    }
    // The cache is written only after all three values exist. A read that failed halfway leaves
    // the slot undefined, and the next read starts afresh.
    record->setIndexQuickly(vm, CachedCpuTime, object);
    return JSC::JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(usageContextSwitches, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return pair(global, frame->thisValue(), "contextSwitches", "voluntary", NvCsw, "involuntary", NivCsw, CachedContextSwitches);
}

JSC_DEFINE_HOST_FUNCTION(usageOps, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return pair(global, frame->thisValue(), "ops", "in", InBlock, "out", OuBlock, CachedOps);
}

// Passing no slot means that each read makes a new object, so two reads of `messages` are never
// identical, unlike `ops` or `contextSwitches`.
JSC_DEFINE_HOST_FUNCTION(usageMessages, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return pair(global, frame->thisValue(), "messages", "sent", MsgSnd, "received", MsgRcv, std::nullopt);
}

// One getter body for the counters that are returned as plain numbers. The empty value goes back
// only when record_of has left an exception pending.
template<Field index, const char* name>
JSC::EncodedJSValue JSC_HOST_CALL_ATTRIBUTES usageCounter(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::JSArray* record = record_of(global, frame->thisValue(), name);
    return record ? JSC::JSValue::encode(field(record, index)) : JSC::EncodedJSValue();
}

// A string literal cannot be a template argument, so the names passed to usageCounter are arrays
// with static storage.
constexpr char max_rss_name[] = "maxRSS";
constexpr char shm_size_name[] = "shmSize";
constexpr char signal_count_name[] = "signalCount";
constexpr char swap_count_name[] = "swapCount";

// Builds the object that carries the getters. It holds no record, so reading `maxRSS` on the
// prototype itself throws the TypeError from record_of.
JSC::JSObject* create_prototype(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    const std::pair<std::string_view, JSC::NativeFunction> getters[] = {
        { "contextSwitches", usageContextSwitches },
        { "cpuTime", usageCpuTime },
        { "maxRSS", usageCounter<MaxRss, max_rss_name> },
        { "messages", usageMessages },
        { "ops", usageOps },
        { "shmSize", usageCounter<IxRss, shm_size_name> },
        { "signalCount", usageCounter<NSignals, signal_count_name> },
        { "swapCount", usageCounter<NSwap, swap_count_name> },
    };
    for (const auto& [name, function] : getters) {
        WTF::String label = makeString("get "_s, WTF::String::fromUTF8(name));
        auto* getter = JSC::JSFunction::create(vm, global, 0, label, function, JSC::ImplementationVisibility::Public);
        // With no setter, an assignment to one of these names does not change the value, and it
        // throws in strict code. DontEnum keeps the names out of `for...in` loops over an
        // instance.
        prototype->putDirectAccessor(global, identifier(vm, name), JSC::GetterSetter::create(vm, global, getter, nullptr),
            static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum));
    }
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, js_string(vm, "ResourceUsage"),
        JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly);
    return prototype;
}

// Creates the prototype on first use and keeps it in the state array, so later objects of the same
// global share it. When there is no state array, each call makes a separate prototype.
JSC::JSObject* prototype_of(Host::GlobalObject* global)
{
    JSC::JSArray* state = state_of(global);
    if (!state)
        return create_prototype(global);
    JSC::JSValue kept = state_get(state, ResourceUsagePrototype);
    if (kept.isObject())
        return JSC::asObject(kept);
    JSC::JSObject* prototype = create_prototype(global);
    state_set(global->vm(), state, ResourceUsagePrototype, prototype);
    return prototype;
}

}  // namespace

// Flattens the struct into a plain array that resource_usage_object later takes as `numbers`. If
// the array cannot be made the result is undefined, which that function turns into undefined
// again.
JSC::JSValue usage_numbers(JSC::JSGlobalObject* global, const struct rusage& usage)
{
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    if (!array)
        return JSC::jsUndefined();
    // The order is that of Field, from UserSeconds at 0 to NivCsw at 17. Swapping two entries
    // would make getters report the wrong counter without any error.
    const double fields[] = {
        double(usage.ru_utime.tv_sec), double(usage.ru_utime.tv_usec), double(usage.ru_stime.tv_sec), double(usage.ru_stime.tv_usec),
        double(usage.ru_maxrss), double(usage.ru_ixrss), double(usage.ru_idrss), double(usage.ru_isrss),
        double(usage.ru_minflt), double(usage.ru_majflt), double(usage.ru_nswap), double(usage.ru_inblock),
        double(usage.ru_oublock), double(usage.ru_msgsnd), double(usage.ru_msgrcv), double(usage.ru_nsignals),
        double(usage.ru_nvcsw), double(usage.ru_nivcsw),
    };
    for (double value : fields)
        array->push(global, JSC::jsNumber(value));
    return array;
}

// Copies the numbers into a fresh record and hangs it on a new object. Input that is not an array,
// or has fewer than 18 entries, gives undefined without an exception; entries past the 18th are
// ignored.
JSC::JSValue resource_usage_object(Host::GlobalObject* global, JSC::JSValue numbers)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* source = JSC::jsDynamicCast<JSC::JSArray*>(numbers);
    if (!source || source->length() < FieldCount)
        return JSC::jsUndefined();
    JSC::JSArray* record = JSC::constructEmptyArray(global, nullptr, RecordLength);
    RETURN_IF_EXCEPTION(scope, {});
    // All 21 slots are written: numbers in 0 to 17, undefined in 18 to 20. The getters depend on
    // both, since they read without bounds checks and take undefined to mean "not cached yet".
    for (unsigned i = 0; i < RecordLength; ++i) {
        JSC::JSValue value = JSC::jsUndefined();
        if (i < FieldCount) {
            value = source->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!value.isNumber())
                value = JSC::jsNumber(0);
        }
        record->putDirectIndex(global, i, value);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSObject* object = JSC::constructEmptyObject(global, prototype_of(global));
    // The key is a private name, so scripts cannot reach the record through ordinary property
    // access.
    object->putDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().usageRecordPrivateName(), record);
    return object;
}

}  // namespace kiv::process_detail
