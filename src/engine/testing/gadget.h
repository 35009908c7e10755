#pragma once
// A native class for the tests that takes the other choices of a class definition
// (gadget.classes.json): a callable constructor that builds the wrapper first, a fallible getter, a
// fallible setter, static accessors and functions, the engine's plain object cell type, a
// non-final receiver test.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/generated/generated_class.h"

namespace JSC {
class CallFrame;
}

namespace kiv::test_classes {

class Gadget {
public:
    // new Gadget(size = 1); new Gadget("fail") throws after the wrapper was made.
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    // Gadget() without new: "called".
    static EncodedJSValue call(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    static EncodedJSValue get_version(JSC::JSGlobalObject* global);
    static EncodedJSValue get_limit(JSC::JSGlobalObject* global);
    static bool set_limit(JSC::JSGlobalObject* global, EncodedJSValue value);
    // Gadget.make(size): a new wrapper made by native code.
    static HostCallResult make(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    // Out of memory for a negative size.
    HostCallResult get_size(JSC::JSGlobalObject* global);
    EncodedJSValue get_mode(JSC::JSGlobalObject* global);
    // Numbers are kept; true reports out of memory; anything else throws.
    SetterResult set_mode(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);

    void finalize();
    size_t estimated_size() const { return sizeof(Gadget); }

    int32_t size = 1;
    int32_t mode = 0;
    // The wrapper the constructor was handed (not a reference: the wrapper owns this object).
    EncodedJSValue wrapper = js_value::empty;

    static int32_t limit;
    static std::atomic<uint64_t> finalized;
};

}  // namespace kiv::test_classes
