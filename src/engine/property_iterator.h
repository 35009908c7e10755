#pragma once
// Walking the properties of a script object from native code (option objects, the console
// formatter, matchers): a snapshot of the enumerable names taken once, then each name with its
// value, read the normal way (getters run) or without any observable effect. Engine-free.
//
// Names are loans: a `KivString` with tag EngineString (no reference added) or Empty, valid while
// the iterator lives. Keep one with `ref()` on a copy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "engine/argument_errors.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// The engine-side snapshot.
struct PropertyNameSnapshot;

// Null when the object has no enumerable names or an exception is pending; `count` is written (0 for
// no names) unless an exception is pending. `own_only` false includes the prototype chain (for-in
// order); `only_non_index` leaves out integer-indexed elements of own names.
PropertyNameSnapshot* JSPropertyIterator__create(JSC::JSGlobalObject* global, EncodedJSValue object, size_t* count, bool own_only, bool only_non_index);
// Largest name length in code units (0 for none).
size_t JSPropertyIterator__longestNameLength(const PropertyNameSnapshot* iterator);
// The value with getters run; empty when absent or an exception is pending (the name is then not
// written).
EncodedJSValue JSPropertyIterator__getNameAndValue(PropertyNameSnapshot* iterator, JSC::JSGlobalObject* global, EncodedJSValue object, KivString* name, size_t index);
// The value read without running any script; empty for an absent, accessor or custom property.
// `null` when the lookup passed through an opaque object (a proxy).
EncodedJSValue JSPropertyIterator__getNameAndValueNonObservable(PropertyNameSnapshot* iterator, JSC::JSGlobalObject* global, EncodedJSValue object, KivString* name, size_t index);
void JSPropertyIterator__getName(PropertyNameSnapshot* iterator, KivString* name, size_t index);
// Looks properties up through the object's own-property operation from now on.
void JSPropertyIterator__setOwnLookup(PropertyNameSnapshot* iterator, bool own_lookup);
// Null is ignored.
void JSPropertyIterator__destroy(PropertyNameSnapshot* iterator);

struct PropertyIteratorOptions {
    bool skip_empty_name = true;
    bool include_value = true;
    // Read values through getters; otherwise stored values only, no script runs.
    bool observable = true;
    bool own_properties_only = true;
    bool only_non_index_properties = false;
};

// The walk over one object. The object must stay reachable (on the stack or held) while it lives.
class JSPropertyIterator {
public:
    // A value that is not an object walks nothing. Thrown when collecting the names threw.
    static std::expected<JSPropertyIterator, JsError> init(JSC::JSGlobalObject* global, EncodedJSValue object, PropertyIteratorOptions options = {});

    JSPropertyIterator(JSPropertyIterator&& other) noexcept;
    JSPropertyIterator& operator=(JSPropertyIterator&&) = delete;
    JSPropertyIterator(const JSPropertyIterator&) = delete;
    ~JSPropertyIterator() { deinit(); }

    // The next name, none when the walk is done, Thrown when a read threw (the exception is left
    // pending). With `include_value` the value is in `value` afterwards. Properties deleted during
    // the walk and names that fail the skip rules are passed over.
    std::expected<std::optional<KivString>, JsError> next();

    size_t longest_name_length() const { return m_names ? JSPropertyIterator__longestNameLength(m_names) : 0; }
    void deinit();

    EncodedJSValue object = js_value::empty;
    size_t count = 0;
    JSC::JSGlobalObject* global = nullptr;
    EncodedJSValue value = js_value::empty;
    uint32_t last_index = 0;
    uint32_t index = 0;
    bool skip_empty_name = true;
    bool include_value = true;
    bool observable = true;

private:
    JSPropertyIterator() = default;
    PropertyNameSnapshot* m_names = nullptr;
};

} // namespace kiv
