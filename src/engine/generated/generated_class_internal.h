#pragma once
// Engine-facing support of the generated class bindings: the wrapper cell every generated class
// derives from, and the shared pieces of their host functions (receiver errors, the result
// protocol of native operations, class registration). Only generated sources and the engine area
// include it (it needs engine_pch.h).

#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/LazyClassStructure.h>

#include "engine/bridge_internal.h"
#include "engine/generated/generated_class.h"
#include "engine/global_object.h"

namespace kiv::generated {

// The engine's class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// The wrapper cell: engine object header, butterfly, class-info pointer, then the native pointer.
// A class adds its weak self-reference and cached slots as the words right after the pointer.
class GeneratedClassBase : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // The engine's space for destructible objects: its destroy step calls our class-info's destroy.
    template<typename, JSC::SubspaceAccess mode>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm)
    {
        return &vm.destructibleObjectSpace();
    }

    void* m_ptr;

    // Word `n` (from 1) after the native pointer.
    JSC::WriteBarrier<JSC::Unknown>& word_after_pointer(unsigned n)
    {
        return reinterpret_cast<JSC::WriteBarrier<JSC::Unknown>*>(&m_ptr + 1)[n - 1];
    }

protected:
    GeneratedClassBase(JSC::VM& vm, JSC::Structure* structure, void* ptr)
        : Base(vm, structure)
        , m_ptr(ptr)
    {
    }
};

// The receiver test of a final class: a cell whose class-info record is the class's, by identity.
inline bool has_class_exactly(JSC::JSValue value, const JSC::ClassInfo* info)
{
    return value.isCell() && value.asCell()->classInfo() == info;
}
// The receiver test of a class that others derive from: the record or one of its parents.
inline bool has_class_or_parent(JSC::JSValue value, const JSC::ClassInfo* info)
{
    return value.isCell() && value.asCell()->inherits(info);
}

// The runtime global object a binding works in: the lexical one when it is a runtime global
// object, else the thread's default; the lexical one itself on a thread without any.
JSC::JSGlobalObject* runtime_global(JSC::JSGlobalObject* lexical);

// Throws ERR_INVALID_THIS ("Expected this to be instanceof <name>[, but received <description>]")
// made in the runtime global object; returns the empty value.
JSC::EncodedJSValue throw_invalid_this(JSC::JSGlobalObject* global, JSC::JSValue receiver, ASCIILiteral class_name);
// Throws ERR_ILLEGAL_CONSTRUCTOR "<name> constructor cannot be invoked without 'new'"; returns undefined.
JSC::EncodedJSValue throw_constructor_without_new(JSC::JSGlobalObject* global, ASCIILiteral class_name);
// Throws the engine's out-of-memory error.
void throw_out_of_memory(JSC::JSGlobalObject* global);

// A fallible native operation's result as the host function's result.
ALWAYS_INLINE JSC::EncodedJSValue finish_host_call(JSC::JSGlobalObject* global, HostCallResult result)
{
    if (!result.failed) [[likely]]
        return static_cast<JSC::EncodedJSValue>(result.value);
    if (result.kind == static_cast<uint8_t>(HostFailure::OutOfMemory))
        throw_out_of_memory(global);
    return JSC::EncodedJSValue();
}

// A fallible native setter's result as the host setter's result.
ALWAYS_INLINE bool finish_setter(JSC::JSGlobalObject* global, SetterResult result)
{
    if (result > static_cast<uint8_t>(HostFailure::Terminated)) [[likely]]
        return true;
    if (result == static_cast<uint8_t>(HostFailure::OutOfMemory))
        throw_out_of_memory(global);
    return false;
}

// Extra memory above the engine's threshold is reported for the new wrapper.
inline constexpr size_t extra_memory_threshold = 256;
inline void report_extra_memory(JSC::VM& vm, JSC::JSCell* wrapper, size_t bytes)
{
    if (bytes > extra_memory_threshold)
        vm.heap.reportExtraMemoryAllocated(wrapper, bytes);
}

// Puts the class's initializer into lazy class slot `id` of every global object made afterwards.
// A second class on the same slot is a fatal error naming both; the same class again does nothing.
void register_class(unsigned id, const char* class_name, Host::LazyClassInitializer initializer);

}  // namespace kiv::generated
