#pragma once
// The records behind kiv:ffi's libraries: declared functions (descriptors), the native side of a
// library object of class `FFI` (ffi_library.classes.json), and the callback wrapper that keeps a
// JSCallback's script function alive. Engine-facing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <JavaScriptCore/Strong.h>

#include "engine/generated/generated_class.h"
#include "ffi/ffi_compiler.h"
#include "ffi/ffi_types.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv::ffi {

inline constexpr unsigned ffi_library_lazy_class = 1;

// Shared by the script thread and the threads that call a thread-safe callback.
struct CallbackWrapper {
    std::atomic<int32_t> references { 1 };
    JSC::Strong<JSC::Unknown> callback;
    JSC::Strong<JSC::JSGlobalObject> global;
    uint32_t context_identifier = 0;
    // Script thread only. A closed callback's code stays enterable (C may still hold its pointer)
    // and answers zero; the slot is reused by the next callback of the same declaration.
    bool closed = false;
    // Bumped at each close, so a thread-safe call posted before it never reaches a later user.
    std::atomic<uint32_t> generation { 0 };

    void ref() { references.fetch_add(1, std::memory_order_relaxed); }
    // The last release drops the strong references (on the script thread in ordinary use).
    void release();
};

struct Descriptor {
    enum class State : uint8_t { pending, compiled, failed };

    FunctionSignature signature;
    bool has_pointer = false;
    void* symbol = nullptr;
    State state = State::pending;
    void* entry = nullptr;
    std::string failure;
    CompiledCode code;  // a callback's
    // A declared function's wrapper: shared with the function object made from it, so the code
    // outlives a close() for as long as that function may still be entered.
    std::shared_ptr<CompiledCode> wrapper;
    CallbackWrapper* callback = nullptr;
    // A callback's key among the closed ones kept for reuse (its code's text).
    const std::string* pool_key = nullptr;

    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (CallbackWrapper* wrapper = std::exchange(callback, nullptr))
            wrapper->release();
    }
};

// Symbol name to descriptor, in declaration order; a name given twice keeps the later descriptor.
using DescriptorMap = std::vector<std::pair<std::string, std::unique_ptr<Descriptor>>>;

class FFILibrary {
public:
    HostCallResult close(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // The collected object's records go; a library never closed stays loaded, and each function
    // keeps its own wrapper until it is collected.
    void finalize();
    size_t estimated_size() const { return sizeof(FFILibrary); }

    void release_everything();

    bool has_handle = false;
    void* handle = nullptr;
    DescriptorMap descriptors;
    CompiledCode cc_state;
    bool closed = false;
};

}  // namespace kiv::ffi
