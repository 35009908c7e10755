/*
 * Decides deep equality of two script values in a loose and a strict form, chosen by a template
 * flag. deepEquals settles primitives and identical values, looks for cycles, asks the per-kind
 * rules in both directions, and only then walks array elements or object properties, which
 * recurses through it. One context travels through the whole recursion, recording the pairs being
 * compared and keeping them alive. Getters and proxy traps may run on the way, so the code tests
 * for exceptions after such steps and does not assume that an object keeps its shape. A false
 * result is meaningful only when no exception is pending.
 */
#include "engine/deep_equality.h"

#include <cmath>
#include <cstring>

#include "engine/bridge_internal.h"
#include "engine/collection_entries.h"

#include <JavaScriptCore/ArrayConstructor.h>
#include <JavaScriptCore/VMInlines.h>
#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSGlobalProxy.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSSet.h>
#include <JavaScriptCore/JSWrapperObject.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/RegExpObject.h>
#include <wtf/Vector.h>

namespace kiv {

using bridge::decode;
using bridge::encode;

namespace {
// A fixed table: the comparisons are added at start-up and only read after.
constexpr size_t wrapper_comparison_limit = 4;
// Neither the table nor its count is locked, so additions must be finished before other threads
// compare values.
WrapperComparison wrapper_comparisons[wrapper_comparison_limit];
size_t wrapper_comparison_count = 0;
}  // namespace

// Adding the same function twice has no effect. A fifth distinct one stops the process, in release
// builds too, because the assertion comes before the write past the table.
void add_wrapper_comparison(WrapperComparison comparison)
{
    for (size_t i = 0; i < wrapper_comparison_count; ++i) {
        if (wrapper_comparisons[i] == comparison)
            return;
    }
    RELEASE_ASSERT(wrapper_comparison_count < wrapper_comparison_limit);
    wrapper_comparisons[wrapper_comparison_count++] = comparison;
}

namespace Host {

// State of one top-level comparison, passed by reference through the recursion. A recorded pair
// adds one entry to `pairs` and two to `values`, and both are cut back together when that
// comparison ends.
struct DeepEqualsContext {
    // Collector-visible: values read through getters during the comparison stay alive.
    JSC::MarkedArgumentBuffer values;
    struct Pair {
        JSC::JSValue left;
        JSC::JSValue right;
    };
    // Searched from the start for each nested object, so its length is the nesting depth of
    // recorded pairs. The values are also held in `values` because the collector does not look
    // into this vector's heap storage.
    WTF::Vector<Pair, 16> pairs;
};

namespace {

// Primitive sameness: numbers by bits with NaN equal to NaN, strings by characters, BigInts by value.
bool same_primitive(JSC::JSGlobalObject* global, JSC::JSValue a, JSC::JSValue b)
{
    // Both number encodings go through double, so an integer 1 and a double 1.0 are equal here
    // although their encodings differ.
    if (a.isNumber() && b.isNumber()) {
        double x = a.asNumber();
        double y = b.asNumber();
        if (std::isnan(x) && std::isnan(y))
            return true;
        // Comparing bits keeps +0 and -0 apart, in the loose form as well.
        return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
    }
    if (a.isString() && b.isString()) {
        WTF::String x = JSC::asString(a)->value(global);
        // A null string means the characters could not be produced and an exception is pending.
        // The false returned here is not an answer; deepEquals tests for the exception next.
        if (x.isNull())
            return false;
        WTF::String y = JSC::asString(b)->value(global);
        return !y.isNull() && x == y;
    }
    if (a.isBigInt() && b.isBigInt())
        return JSC::JSValue::strictEqual(global, a, b);
    // Mixed types end here, so 1 and "1" differ in both forms.
    return false;
}

// True for values that deepEquals must not treat as objects: strings, heap BigInts and symbols are
// cells, but have no properties of their own to walk.
bool is_primitive_cell(JSC::JSValue v) { return !v.isCell() || v.isString() || v.isHeapBigInt() || v.isSymbol(); }

// The read that yields empty when the property does not exist.
JSC::JSValue get_if_exists(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::PropertyName name)
{
    return object->getIfPropertyExists(global, name);
}

// Enumerable string and symbol keys of the object and its prototype chain; the array's mode
// excludes private symbols.
void collect_names(JSC::JSGlobalObject* global, JSC::JSObject* object, JSC::PropertyNameArray& names)
{
    object->getPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
}

}  // namespace

// The identical-encoding test comes first and also covers undefined, null, booleans and the same
// cell, which same_primitive does not handle.
bool samePrimitive(JSC::JSGlobalObject* global, EncodedJSValue a, EncodedJSValue b)
{
    return a == b || same_primitive(global, decode(a), decode(b));
}

// Tells whether the property table alone describes the object, so that its values can be read from
// slots by offset. Objects with their own lookup or key listing, indexed elements, accessors or an
// uncacheable dictionary do not qualify, since slot reads would miss properties or yield accessor
// cells in place of values.
bool canEnumerateFromStructure(JSC::Structure* structure)
{
    const JSC::TypeInfo& info = structure->typeInfo();
    return !info.overridesGetOwnPropertySlot() && !info.overridesAnyFormOfGetOwnPropertyNames()
        && !JSC::hasIndexedProperties(structure->indexingType()) && !structure->hasAnyKindOfGetterSetterProperties()
        && !structure->isUncacheableDictionary();
}

// Reads an own element only. Empty means a hole or a missing element, which differs from a stored
// undefined, or an exception; callers have to test for the latter first.
EncodedJSValue getOwnIndexedValue(JSC::JSGlobalObject* global, JSC::JSObject* object, uint64_t index)
{
    // The largest array index is 2^32 - 2, that is 4294967294. An index of 4294967295 or more is
    // an ordinary property name and takes the Identifier path below.
    if (index < 0xffffffffull) {
        JSC::JSValue quick = object->tryGetIndexQuickly(static_cast<unsigned>(index));
        if (quick)
            return encode(quick);
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = index < 0xffffffffull
        ? object->methodTable()->getOwnPropertySlotByIndex(object, global, static_cast<unsigned>(index), slot)
        : object->methodTable()->getOwnPropertySlot(object, global, JSC::Identifier::from(vm, static_cast<double>(index)), slot);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!found)
        return js_value::empty;
    // The slot may hold a getter, so this read can run script and throw even though the lookup
    // succeeded.
    JSC::JSValue value = slot.getValue(global, JSC::Identifier::from(vm, static_cast<double>(index)));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(value);
}

namespace {

// Re-enters deepEquals for a nested value. `push` is passed on so that Map and Set searches can
// leave their trial pairs unrecorded.
template<bool strict>
bool compare(JSC::JSGlobalObject* global, JSC::JSValue a, JSC::JSValue b, DeepEqualsContext& context, bool push = true)
{
    return deepEquals<strict>(global, encode(a), encode(b), context, push);
}

// The name lists of the slow paths, for generic objects, errors and arrays' symbol keys.
template<bool strict>
bool compare_name_lists(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b, const JSC::PropertyNameArray& left_names, const JSC::PropertyNameArray& right_names, DeepEqualsContext& context, bool skip_stack)
{
    // Compares the values under the left names and looks each one up on the right. `skip_stack` is
    // set for errors, whose stack text depends on where they were created.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto skipped = [&](const JSC::Identifier& name) { return skip_stack && name == vm.propertyNames->stack; };
    if constexpr (strict) {
        // Equal counts plus every left name present on the right leave no room for an extra right
        // name, so the strict form needs no second pass.
        if (left_names.size() != right_names.size())
            return false;
        for (const auto& name : left_names) {
            if (skipped(name))
                continue;
            JSC::JSValue left = a->get(global, name);
            RETURN_IF_EXCEPTION(scope, false);
            JSC::JSValue right = get_if_exists(global, b, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (!right)
                return false;
            bool equal = compare<strict>(global, left, right, context);
            RETURN_IF_EXCEPTION(scope, false);
            if (!equal)
                return false;
        }
        return true;
    } else {
        for (const auto& name : left_names) {
            if (skipped(name))
                continue;
            JSC::JSValue left = a->get(global, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (!left)
                return false;
            JSC::JSValue right = get_if_exists(global, b, name);
            RETURN_IF_EXCEPTION(scope, false);
            // Loosely, a property holding undefined equals a missing one: {a: undefined} matches
            // {}, while {a: 1} does not.
            if (!right) {
                if (left.isUndefined())
                    continue;
                return false;
            }
            bool equal = compare<strict>(global, left, right, context);
            RETURN_IF_EXCEPTION(scope, false);
            if (!equal)
                return false;
        }
        for (size_t i = left_names.size(); i < right_names.size(); ++i) {
            const auto& name = right_names[i];
            if (skipped(name))
                continue;
            JSC::JSValue right = b->get(global, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (!right.isUndefined())
                return false;
        }
        return true;
    }
}

// Lists own symbols only, unlike collect_names, which follows the prototype chain. Private symbols
// and non-enumerable ones are left out on both sides.
template<bool strict>
bool compare_symbol_keys(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::PropertyNameArray left_names(vm, JSC::PropertyNameMode::Symbols, JSC::PrivateSymbolMode::Exclude);
    a->methodTable()->getOwnPropertyNames(a, global, left_names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::PropertyNameArray right_names(vm, JSC::PropertyNameMode::Symbols, JSC::PrivateSymbolMode::Exclude);
    b->methodTable()->getOwnPropertyNames(b, global, right_names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    RELEASE_AND_RETURN(scope, (compare_name_lists<strict>(global, a, b, left_names, right_names, context, false)));
}

// Something that is not a JSArray counts as length 0, so its elements would not be visited.
uint32_t indexed_length(JSC::JSObject* object)
{
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object))
        return array->length();
    return 0;
}

// Compares elements by index, then the symbol keys. Properties of an array under other string
// names take no part in the result.
template<bool strict>
bool compare_arrays(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint32_t left_length = indexed_length(a);
    uint32_t right_length = indexed_length(b);
    if (strict && left_length != right_length)
        return false;
    for (uint32_t i = 0; i < left_length; ++i) {
        JSC::JSValue left = decode(getOwnIndexedValue(global, a, i));
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSValue right = decode(getOwnIndexedValue(global, b, i));
        RETURN_IF_EXCEPTION(scope, false);
        if constexpr (strict) {
            // Strictly, two holes match, but a hole and a stored undefined do not.
            if (!left && !right)
                continue;
            if (!left || !right)
                return false;
        } else {
            if ((!left && right.isUndefined()) || (left.isUndefined() && !right) || (!left && !right))
                continue;
            // A hole against a present element is unequal (matchers see no holes).
            if (!left || !right)
                return false;
        }
        bool equal = compare<strict>(global, left, right, context);
        RETURN_IF_EXCEPTION(scope, false);
        if (!equal)
            return false;
    }
    if constexpr (!strict) {
        // Only the loose form gets here with a longer right side. [1] against [1, undefined]
        // passes, since index 1 holds undefined; [1] against [1, 2] fails.
        for (uint32_t i = left_length; i < right_length; ++i) {
            JSC::JSValue right = decode(getOwnIndexedValue(global, b, i));
            RETURN_IF_EXCEPTION(scope, false);
            if (right && !right.isUndefined())
                return false;
        }
    }
    // Runs last, so equal elements with differing symbol properties still compare unequal.
    RELEASE_AND_RETURN(scope, compare_symbol_keys<strict>(global, a, b, context));
}

// One slot pair of the fast path; right is empty when the right slot does not exist.
template<bool strict>
bool compare_slots(JSC::JSGlobalObject* global, JSC::JSValue left, JSC::JSValue right, DeepEqualsContext& context)
{
    // Strictly, a missing right property is a difference; loosely it matches a left value of
    // undefined.
    if (!right) {
        if constexpr (strict)
            return false;
        return left.isUndefined();
    }
    if (!strict && left.isUndefined() && right.isUndefined())
        return true;
    // Settles identical and primitive values without the cost of a recursive call. A failed string
    // read leaves its exception for the caller, which tests after this function.
    if (left == right || same_primitive(global, left, right))
        return true;
    return compare<strict>(global, left, right, context);
}

// Tries the property tables first and falls back to name lists when a structure does not qualify
// or changes on the way. Falling back starts over: properties already compared are compared again
// by name, so their getters may run a second time.
template<bool strict>
bool compare_objects(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if constexpr (strict) {
        // Strictly, objects of different classes differ even when their properties match.
        if (JSC::JSObject::calculatedClassName(a) != JSC::JSObject::calculatedClassName(b))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
    }
    JSC::Structure* left_structure = a->structure();
    JSC::Structure* right_structure = b->structure();
    if (canEnumerateFromStructure(left_structure) && canEnumerateFromStructure(right_structure)) {
        // The left structure's slots are copied first: nested comparisons run getters, which may
        // change either object and with it the property table being walked. When a structure has
        // changed by the time of a read, the comparison goes on by name (the slow path).
        struct Slot {
            // Holds a reference to the key, so the copied slot does not depend on the property
            // table staying as it was.
            WTF::RefPtr<WTF::UniquedStringImpl> key;
            JSC::PropertyOffset left;
            JSC::PropertyOffset right;
        };
        WTF::Vector<Slot, 16> slots;
        bool same_structure = left_structure == right_structure;
        left_structure->forEachProperty(vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
            if ((entry.attributes() & JSC::PropertyAttribute::DontEnum) || JSC::PropertyName(entry.key()).isPrivateName())
                return true;
            unsigned attributes = 0;
            // With a shared structure the offsets are the same on both sides and no lookup is
            // needed. Otherwise a key absent on the right gives invalidOffset, which is read as
            // empty below.
            JSC::PropertyOffset right = same_structure ? entry.offset() : right_structure->get(vm, entry.key(), attributes);
            slots.append({entry.key(), entry.offset(), right});
            return true;
        });
        // The copied offsets are valid only for these two structures, so this is asked again
        // before each slot read.
        auto unchanged = [&] { return a->structure() == left_structure && b->structure() == right_structure; };
        bool changed = false;
        for (const Slot& slot : slots) {
            if (!unchanged()) {
                changed = true;
                break;
            }
            JSC::JSValue left = a->getDirect(slot.left);
            JSC::JSValue right = slot.right == JSC::invalidOffset ? JSC::JSValue() : b->getDirect(slot.right);
            // May recurse, run getters deeper down and so change `a` or `b`; hence the test at the
            // top of the loop.
            bool equal = compare_slots<strict>(global, left, right, context);
            RETURN_IF_EXCEPTION(scope, false);
            if (!equal)
                return false;
        }
        // One structure means one set of keys, so no right-only property can exist.
        if (!changed && same_structure)
            return true;
        // Values are already known to match; this pass looks only for keys that the right side has
        // and the left lacks. For {a: 1} against {a: 1, b: 2}, `a` is found and uses up the count,
        // then `b` is missing on the left and the answer is unequal.
        if (!changed && unchanged()) {
            size_t count = slots.size();
            bool equal = true;
            right_structure->forEachProperty(vm, [&](const JSC::PropertyTableEntry& entry) -> bool {
                if ((entry.attributes() & JSC::PropertyAttribute::DontEnum) || JSC::PropertyName(entry.key()).isPrivateName())
                    return true;
                // Loosely, a right-only property holding undefined does not count as a difference.
                if (!strict && b->getDirect(entry.offset()).isUndefined())
                    return true;
                unsigned attributes = 0;
                // `count` starts as the number of left slots and drops by one per matched key.
                // Returning false from the callback ends the walk early.
                if (left_structure->get(vm, entry.key(), attributes) == JSC::invalidOffset || count == 0) {
                    equal = false;
                    return false;
                }
                --count;
                return true;
            });
            return equal;
        }
    }

    // The general path, by name and through ordinary property reads, which works for accessors,
    // indexed elements and proxies.
    JSC::PropertyNameArray left_names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    collect_names(global, a, left_names);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::PropertyNameArray right_names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    collect_names(global, b, right_names);
    RETURN_IF_EXCEPTION(scope, false);
    RELEASE_AND_RETURN(scope, (compare_name_lists<strict>(global, a, b, left_names, right_names, context, false)));
}

// --- per-kind rules ---

constexpr KindComparison decided(bool equal) { return equal ? KindComparison::Equal : KindComparison::Unequal; }

// Checks run from cheap to dear: error type, name, message, cause, and then the remaining
// enumerable properties. Undecided is also returned with an exception pending, so callers must
// test for the exception before using the answer.
template<bool strict>
KindComparison compare_errors(JSC::JSGlobalObject* global, JSC::JSObject* a_object, JSC::JSObject* b_object, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* a = JSC::jsDynamicCast<JSC::ErrorInstance*>(a_object);
    if (!a)
        return KindComparison::Undecided;
    auto* b = JSC::jsDynamicCast<JSC::ErrorInstance*>(b_object);
    if (!b)
        return KindComparison::Unequal;
    if (a->errorType() != b->errorType())
        return KindComparison::Unequal;
    WTF::String a_name = a->sanitizedNameString(global);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    WTF::String b_name = b->sanitizedNameString(global);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    if (a_name != b_name)
        return KindComparison::Unequal;
    WTF::String a_message = a->sanitizedMessageString(global);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    WTF::String b_message = b->sanitizedMessageString(global);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    if (a_message != b_message)
        return KindComparison::Unequal;
    if constexpr (strict) {
        // Strictly, a cause that is absent differs from one that is present and undefined, which
        // the two plain reads further down could not tell apart.
        if (a->runtimeTypeForCause() != b->runtimeTypeForCause())
            return KindComparison::Unequal;
        bool a_has = a->hasProperty(global, vm.propertyNames->cause);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        bool b_has = b->hasProperty(global, vm.propertyNames->cause);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        if (a_has != b_has)
            return KindComparison::Unequal;
    }
    // Read for both forms. When both errors lack a cause, both reads give undefined and compare
    // equal.
    JSC::JSValue a_cause = a->get(global, vm.propertyNames->cause);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    JSC::JSValue b_cause = b->get(global, vm.propertyNames->cause);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    bool equal = compare<strict>(global, a_cause, b_cause, context);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    if (!equal)
        return KindComparison::Unequal;

    // The engine fills in an error's stack and position properties lazily. Doing it for both
    // before listing keys keeps one error from showing properties that the other has not yet
    // received.
    a->materializeErrorInfoIfNeeded(vm);
    b->materializeErrorInfoIfNeeded(vm);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    JSC::PropertyNameArray a_names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    collect_names(global, a, a_names);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    JSC::PropertyNameArray b_names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    collect_names(global, b, b_names);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    // `stack` is skipped by name but still counts in the list sizes that the strict form compares
    // first.
    equal = compare_name_lists<strict>(global, a, b, a_names, b_names, context, true);
    RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
    return decided(equal);
}

// The order matters: length 0 is equal whatever the pointers are, and a null pointer must be ruled
// out before memcmp. The same address needs no byte comparison.
KindComparison compare_bytes(const void* a, const void* b, size_t length)
{
    if (!length)
        return KindComparison::Equal;
    if (!a || !b)
        return KindComparison::Unequal;
    if (a == b)
        return KindComparison::Equal;
    return decided(std::memcmp(a, b, length) == 0);
}

KindComparison compare_buffers(JSC::JSArrayBuffer* a, JSC::JSArrayBuffer* b)
{
    JSC::ArrayBuffer* x = a->impl();
    JSC::ArrayBuffer* y = b->impl();
    // When a buffer object has no backing buffer, the two are equal only if neither has one.
    if (!x || !y)
        return decided(x == y);
    // A shared buffer and an ordinary one differ even when their bytes match.
    if (x->byteLength() != y->byteLength() || x->isShared() != y->isShared())
        return KindComparison::Unequal;
    return compare_bytes(x->data(), y->data(), x->byteLength());
}

// Compares by numeric value, not by bits: +0 equals -0, and a NaN element makes the arrays
// unequal. Each element is widened to double, which is exact for the types used here.
template<typename Float>
bool floats_equal(const void* a, const void* b, size_t count)
{
    const auto* x = static_cast<const Float*>(a);
    const auto* y = static_cast<const Float*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (!(static_cast<double>(x[i]) == static_cast<double>(y[i])))
            return false;
    }
    return true;
}

// The element type has to match, so the same bytes seen as Int8 and as Uint8 are unequal. Only
// viewed bytes count; the rest of the underlying buffer is not looked at.
template<bool strict>
KindComparison compare_typed_arrays(JSC::JSArrayBufferView* a, JSC::JSArrayBufferView* b)
{
    if (a->type() != b->type())
        return KindComparison::Unequal;
    // A view that no longer fits its buffer counts as empty, so its pointer is not read.
    size_t a_length = a->isOutOfBounds() ? 0 : a->byteLength();
    size_t b_length = b->isOutOfBounds() ? 0 : b->byteLength();
    if (a_length != b_length)
        return KindComparison::Unequal;
    if (!a_length)
        return KindComparison::Equal;
    const void* x = a->vector();
    const void* y = b->vector();
    if (!x || !y)
        return KindComparison::Unequal;
    // Two views of the same memory are equal at once, even in the loose form where a NaN element
    // would otherwise make them differ.
    if (x == y)
        return KindComparison::Equal;
    // Loose float arrays compare by value and all other cases by bytes, so strictly [0] and [-0]
    // differ while loosely they match. The divisions turn bytes into elements: 8 bytes of Float32
    // are 2 elements.
    if constexpr (!strict) {
        switch (a->type()) {
        case JSC::Float16ArrayType:
            return decided(floats_equal<WTF::Float16>(x, y, a_length / 2));
        case JSC::Float32ArrayType:
            return decided(floats_equal<float>(x, y, a_length / 4));
        case JSC::Float64ArrayType:
            return decided(floats_equal<double>(x, y, a_length / 8));
        default:
            break;
        }
    }
    return decided(std::memcmp(x, y, a_length) == 0);
}

template<bool strict>
KindComparison compare_maps(JSC::JSGlobalObject* global, JSC::JSMap* a, JSC::JSMap* b, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Sizes are compared first, so the loop below only has to go through the left entries.
    if (a->size() != b->size())
        return KindComparison::Unequal;
    // Both maps are copied as key, value, key, value, hence the steps of two. Nested comparisons
    // may run script that changes the maps, and the copies keep the walk steady and the entries
    // alive.
    JSC::MarkedArgumentBuffer a_entries;
    collection_entries(vm, a, a_entries);
    JSC::MarkedArgumentBuffer b_entries;
    collection_entries(vm, b, b_entries);
    for (size_t i = 0; i + 1 < a_entries.size(); i += 2) {
        JSC::JSValue key = a_entries.at(i);
        JSC::JSValue taken = b->get(global, key);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        // undefined can mean a missing key or a stored undefined. The scan settles it: if the key
        // exists, its entry matches and `taken` becomes that undefined, which is not the empty
        // value tested afterwards.
        if (!taken || taken.isUndefined()) {
            taken = JSC::JSValue();
            for (size_t j = 0; j + 1 < b_entries.size(); j += 2) {
                // Finds object keys that are equal in content but not identical, at the cost of a
                // pass over all right entries per such key. The pair is not recorded, as it is
                // only a trial.
                bool equal = compare<strict>(global, key, b_entries.at(j), context, false);
                RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
                if (equal) {
                    taken = b_entries.at(j + 1);
                    break;
                }
            }
            if (!taken)
                return KindComparison::Unequal;
        }
        bool equal = compare<strict>(global, a_entries.at(i + 1), taken, context, false);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        if (!equal)
            return KindComparison::Unequal;
    }
    return KindComparison::Equal;
}

// As for maps, entry order is irrelevant: each left item first tries a direct lookup, then a deep
// comparison with the right items one after another.
template<bool strict>
KindComparison compare_sets(JSC::JSGlobalObject* global, JSC::JSSet* a, JSC::JSSet* b, DeepEqualsContext& context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (a->size() != b->size())
        return KindComparison::Unequal;
    JSC::MarkedArgumentBuffer a_items;
    collection_entries(vm, a, a_items);
    JSC::MarkedArgumentBuffer b_items;
    collection_entries(vm, b, b_items);
    for (size_t i = 0; i < a_items.size(); ++i) {
        JSC::JSValue item = a_items.at(i);
        bool found = b->has(global, item);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        // The loop does not start when the direct lookup succeeded, which keeps sets of primitives
        // cheap when they match.
        for (size_t j = 0; !found && j < b_items.size(); ++j) {
            found = compare<strict>(global, item, b_items.at(j), context, false);
            RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        }
        if (!found)
            return KindComparison::Unequal;
    }
    return KindComparison::Equal;
}

// Brings a global object and its proxy to one comparable object. It must be given one of those
// two; a proxy without a target gives null.
JSC::JSObject* global_this_of(JSC::JSObject* object)
{
    if (auto* proxy = JSC::jsDynamicCast<JSC::JSGlobalProxy*>(object))
        return proxy->target() ? proxy->target()->globalThis() : nullptr;
    return JSC::jsCast<JSC::JSGlobalObject*>(object)->globalThis();
}

}  // namespace

// Dispatches on the type of `a` alone, which is why deepEquals asks twice with the sides swapped.
// A plain object against a Map is Undecided the first time, and the swapped call then answers
// Unequal because the types differ. Undecided means that the caller should go on to compare
// properties.
template<bool strict>
KindComparison deepEqualsByKind(JSC::JSGlobalObject* global, DeepEqualsContext& context, JSC::JSObject* a, JSC::JSObject* b)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSType type = a->type();
    bool listed = false;
    switch (type) {
    case JSC::JSFunctionType:
    case JSC::BooleanObjectType:
    case JSC::NumberObjectType:
    case JSC::ErrorInstanceType:
    case JSC::GlobalProxyType:
    case JSC::GlobalObjectType:
    case JSC::ArrayBufferType:
    case JSC::RegExpObjectType:
    case JSC::JSDateType:
    case JSC::JSMapType:
    case JSC::JSSetType:
    case JSC::StringObjectType:
        listed = true;
        break;
    default:
        listed = JSC::isTypedArrayType(type);
        break;
    }
    if (!listed) {
        // Object literals and arrays are never wrappers; other objects may be.
        if (type == JSC::FinalObjectType || type == JSC::ArrayType)
            return KindComparison::Undecided;
        // Asked in the order they were added; the first definite answer wins.
        for (size_t i = 0; i < wrapper_comparison_count; ++i) {
            KindComparison answer = wrapper_comparisons[i](global, a, b);
            RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
            if (answer != KindComparison::Undecided)
                return answer;
        }
        return KindComparison::Undecided;
    }
    if (b->type() != type)
        return KindComparison::Unequal;

    switch (type) {
    case JSC::JSFunctionType:
        // deepEquals has already accepted identical values, so two functions arriving here are
        // different ones.
        return KindComparison::Unequal;
    case JSC::BooleanObjectType:
    case JSC::NumberObjectType: {
        JSC::JSValue x = JSC::jsCast<JSC::JSWrapperObject*>(a)->internalValue();
        JSC::JSValue y = JSC::jsCast<JSC::JSWrapperObject*>(b)->internalValue();
        // An equal inner value is not yet an answer: Undecided lets the caller compare the
        // wrappers' own properties too. Differing values settle it.
        return same_primitive(global, x, y) ? KindComparison::Undecided : KindComparison::Unequal;
    }
    case JSC::ErrorInstanceType:
        RELEASE_AND_RETURN(scope, compare_errors<strict>(global, a, b, context));
    case JSC::GlobalProxyType:
    case JSC::GlobalObjectType:
        return decided(global_this_of(a) == global_this_of(b));
    case JSC::ArrayBufferType:
        return compare_buffers(JSC::jsCast<JSC::JSArrayBuffer*>(a), JSC::jsCast<JSC::JSArrayBuffer*>(b));
    case JSC::RegExpObjectType: {
        JSC::RegExp* x = JSC::jsCast<JSC::RegExpObject*>(a)->regExp();
        JSC::RegExp* y = JSC::jsCast<JSC::RegExpObject*>(b)->regExp();
        // Only the pattern and flags count; `lastIndex` is ignored.
        return decided(x->flags() == y->flags() && x->pattern() == y->pattern());
    }
    case JSC::JSDateType:
        // NaN compares unequal to itself here: two invalid dates differ.
        return decided(JSC::jsCast<JSC::DateInstance*>(a)->internalNumber() == JSC::jsCast<JSC::DateInstance*>(b)->internalNumber());
    case JSC::JSMapType:
        RELEASE_AND_RETURN(scope, compare_maps<strict>(global, JSC::jsCast<JSC::JSMap*>(a), JSC::jsCast<JSC::JSMap*>(b), context));
    case JSC::JSSetType:
        RELEASE_AND_RETURN(scope, compare_sets<strict>(global, JSC::jsCast<JSC::JSSet*>(a), JSC::jsCast<JSC::JSSet*>(b), context));
    // Unlike the Boolean and Number wrappers, this gives a definite answer, so extra properties on
    // the String objects are not compared. toWTFString may run a toString defined by script.
    case JSC::StringObjectType: {
        if (JSC::JSObject::calculatedClassName(a) != JSC::JSObject::calculatedClassName(b))
            return KindComparison::Unequal;
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        WTF::String x = JSC::JSValue(a).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        WTF::String y = JSC::JSValue(b).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        return decided(x == y);
    }
    // Only typed arrays are left: the first switch lets no other unlisted type through to this
    // point.
    default:
        return compare_typed_arrays<strict>(JSC::jsCast<JSC::JSArrayBufferView*>(a), JSC::jsCast<JSC::JSArrayBufferView*>(b));
    }
}

// The centre of the recursion. Each exit after the pair is recorded has to call `pop` first, or
// the context would keep a stale pair and give wrong cycle answers to later comparisons.
template<bool strict>
bool deepEquals(JSC::JSGlobalObject* global, EncodedJSValue left_encoded, EncodedJSValue right_encoded, DeepEqualsContext& context, bool push)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Deep nesting ends in a script stack overflow error instead of exhausting the native stack.
    if (!vm.isSafeToRecurseSoft()) [[unlikely]] {
        JSC::throwStackOverflowError(global, scope);
        return false;
    }
    // A zero encoding is the empty value; it equals only another empty value and must not be
    // decoded and used as an object.
    if (!left_encoded || !right_encoded)
        return left_encoded == right_encoded;
    if (left_encoded == right_encoded)
        return !scope.exception();
    JSC::JSValue left = decode(left_encoded);
    JSC::JSValue right = decode(right_encoded);
    bool same = same_primitive(global, left, right);
    RETURN_IF_EXCEPTION(scope, false);
    if (same)
        return true;
    if (is_primitive_cell(left) || is_primitive_cell(right))
        return false;
    JSC::JSObject* a = JSC::asObject(left);
    JSC::JSObject* b = JSC::asObject(right);

    // A left object already under comparison further up means a cycle. It is equal if it meets the
    // same partner as before, and the outer comparison decides the rest. For a.self = a and b.self
    // = b, the nested pair (a, b) is found here and gives true.
    for (const auto& pair : context.pairs) {
        if (pair.left == left)
            return pair.right == right;
        // The right object is already paired with another left object, so the two graphs are
        // shaped differently.
        if (pair.right == right)
            return false;
    }

    // Sizes are taken before appending, so `pop` can restore both containers exactly.
    size_t pair_count = context.pairs.size();
    auto value_count = context.values.size();
    if (push) {
        context.values.append(left);
        context.values.append(right);
        context.pairs.append({left, right});
    }
    auto pop = [&] {
        if (!push)
            return;
        // Later pairs were removed by their own comparisons, so this pair is the last one.
        context.pairs.shrink(pair_count);
        while (context.values.size() > value_count)
            context.values.removeLast();
    };

    KindComparison kind = deepEqualsByKind<strict>(global, context, a, b);
    // The second direction catches cases where only the right object has a special kind. It is
    // skipped after an exception, so no more script runs.
    if (!scope.exception() && kind == KindComparison::Undecided)
        kind = deepEqualsByKind<strict>(global, context, b, a);
    if (scope.exception()) {
        pop();
        return false;
    }
    if (kind != KindComparison::Undecided) {
        pop();
        return kind == KindComparison::Equal;
    }

    // JSC::isArray looks through proxies and throws for a revoked one, hence the exception test.
    bool left_array = JSC::isArray(global, left);
    if (scope.exception()) {
        pop();
        return false;
    }
    bool right_array = JSC::isArray(global, right);
    if (scope.exception() || left_array != right_array) {
        pop();
        return false;
    }
    auto is_proxy = [](JSC::JSObject* o) { return o->type() == JSC::ProxyObjectType || o->type() == JSC::GlobalProxyType; };
    // A proxy for an array passes isArray but is not a JSArray, and its length would be read as 0.
    // Such pairs are compared by property name, which goes through the proxy.
    bool equal = left_array && !is_proxy(a) && !is_proxy(b)
        ? compare_arrays<strict>(global, a, b, context)
        : compare_objects<strict>(global, a, b, context);
    // Done before the exception test, so the context is restored on the throwing path as well.
    pop();
    RETURN_IF_EXCEPTION(scope, false);
    return equal;
}

// The template bodies are in this source file, so both forms are instantiated here for callers
// elsewhere.
template bool deepEquals<false>(JSC::JSGlobalObject*, EncodedJSValue, EncodedJSValue, DeepEqualsContext&, bool);
template bool deepEquals<true>(JSC::JSGlobalObject*, EncodedJSValue, EncodedJSValue, DeepEqualsContext&, bool);
template KindComparison deepEqualsByKind<false>(JSC::JSGlobalObject*, DeepEqualsContext&, JSC::JSObject*, JSC::JSObject*);
template KindComparison deepEqualsByKind<true>(JSC::JSGlobalObject*, DeepEqualsContext&, JSC::JSObject*, JSC::JSObject*);

}  // namespace Host

namespace {
// Each top-level call starts with a fresh context on the stack, so no recorded pair carries over
// from one comparison to the next.
template<bool strict>
bool deep_equals_entry(EncodedJSValue left, EncodedJSValue right, JSC::JSGlobalObject* global)
{
    Host::DeepEqualsContext context;
    return Host::deepEquals<strict>(global, left, right, context, true);
}
}  // namespace

bool JSValue__deepEquals(EncodedJSValue left, EncodedJSValue right, JSC::JSGlobalObject* global)
{
    return deep_equals_entry<false>(left, right, global);
}

bool JSValue__strictDeepEquals(EncodedJSValue left, EncodedJSValue right, JSC::JSGlobalObject* global)
{
    return deep_equals_entry<true>(left, right, global);
}

}  // namespace kiv
