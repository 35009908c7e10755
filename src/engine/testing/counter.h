#pragma once
// A small native class exposed to scripts through the class generator (counter.classes.json). It
// exercises every piece of a generated binding: constructor, fallible and infallible methods, plain,
// cached and writable accessors, a slot-backed accessor, a native-only cached value, a static
// function, a symbol-keyed function, finalization and memory reporting. Tests register it
// (Counter__registerClass) and expose it as they need; the runtime never does.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/generated/generated_class.h"

namespace JSC {
class CallFrame;
}

namespace kiv::test_classes {

class Counter {
public:
    // new Counter(start = 0): start must be a number.
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // Counter.describe(value): "Counter" for a wrapper, "other" for anything else.
    static EncodedJSValue describe(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    // increment(by = step): adds and returns the new count; a non-number throws.
    // The wrapper is passed too: the step used is kept in its lastIncrement slot.
    HostCallResult increment(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue peek(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // Always reports out of memory (the binding's out-of-memory path).
    HostCallResult exhaust(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // [Symbol.iterator](): the count as a one-element array.
    EncodedJSValue iterate(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    EncodedJSValue get_count(JSC::JSGlobalObject* global);
    // A fresh object { start } on every call: the cached slot makes it one per wrapper.
    EncodedJSValue get_label(JSC::JSGlobalObject* global);
    EncodedJSValue get_step(JSC::JSGlobalObject* global);
    // Accepts positive integers; anything else throws a RangeError and sets nothing.
    bool set_step(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);

    void finalize();
    size_t estimated_size() const;

    int64_t count = 0;
    int64_t start = 0;
    int64_t step = 1;
    // Computations of `label` (to see the cache at work).
    unsigned label_computations = 0;

    // Counters kept across instances for tests.
    static std::atomic<uint64_t> finalized;
    // Native memory each counter claims to own (reported to the collector above 256 bytes).
    static constexpr size_t claimed_bytes = 4096;
};

}  // namespace kiv::test_classes
