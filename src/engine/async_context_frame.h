#pragma once
// AsyncContextFrame: a callback together with the async context captured when it was registered,
// and, while async hooks were on, the hooks' record of the resource it belongs to. It has no call
// behaviour of its own; native code runs it through AsyncContextFrame::call, which swaps the
// captured context in around the call (and runs a resource's callback through the hooks' runner,
// which emits before and after). Engine-facing (needs engine_pch.h).

#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/WriteBarrier.h>

#include "engine/variable_sized_cell.h"

namespace kiv {

class AsyncContextFrame final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    // A frame of the global's frame structure (null prototype, made on first use).
    static AsyncContextFrame* create(JSC::JSGlobalObject* global, JSC::JSValue callback, JSC::JSValue context, JSC::JSValue resource = JSC::jsUndefined());
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global);

    // Calls `function` with `this_value` and `arguments`. With tracking on, a frame's callback runs
    // with the frame's context current, and the previous context is current again afterwards, also
    // when the call threw; a value that is not a cell gives undefined and calls nothing. Returns the
    // empty value with the exception pending when the call threw.
    static JSC::JSValue call(JSC::JSGlobalObject* global, JSC::JSValue function, JSC::JSValue this_value, const JSC::ArgList& arguments);

    JSC::JSValue callback() const { return m_callback.get(); }
    JSC::JSValue context() const { return m_context.get(); }
    // The async hooks' record of the callback's resource; undefined when none.
    JSC::JSValue resource() const { return m_resource.get(); }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

private:
    AsyncContextFrame(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    JSC::WriteBarrier<JSC::Unknown> m_callback;
    JSC::WriteBarrier<JSC::Unknown> m_context;
    JSC::WriteBarrier<JSC::Unknown> m_resource;
};

}  // namespace kiv
