/*
 * Drives the native entry points that adopt byte buffers, watch for exceptions, recognise async
 * context frames and capture error frames. The tests share one virtual machine, and each takes the
 * engine lock before it touches the global object. Values cross the boundary in encoded form, so a
 * test encodes its arguments, decodes what comes back and then inspects the engine object
 * directly. Because the machine is shared, a test that leaves an exception or a termination
 * request behind would disturb the ones after it.
 */
#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include <cstring>
#include <mimalloc.h>

#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/native_scopes.h"
#include "engine/stack_traces.h"
#include "vm/virtual_machine.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

VirtualMachine* test_vm()
{
    // A function-local static is initialised once, so the first caller builds the machine and
    // later tests get the same one.
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

// Runtime-allocator bytes become the buffer's own bytes (no copy); length 0 gives an empty object.
TEST(NativeScopes, AdoptedBytesBecomeBuffersAndByteArrays)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    for (bool as_bytes : { false, true }) {
        for (size_t length : { size_t(0), size_t(5) }) {
            // The test never frees this block, since adoption hands it over. Length 0 passes a
            // null pointer, so that case also covers adopting without any allocation.
            uint8_t* bytes = length ? static_cast<uint8_t*>(mi_malloc(length)) : nullptr;
            if (bytes)
                std::memcpy(bytes, "hello", length);
            JSC::JSValue made = bridge::decode(as_bytes ? JSUint8Array__adoptBytes(global, bytes, length) : JSArrayBuffer__adoptBytes(global, bytes, length));
            ASSERT_TRUE(made.isObject()) << as_bytes << " " << length;
            if (as_bytes) {
                auto* view = JSC::jsDynamicCast<JSC::JSUint8Array*>(made);
                ASSERT_NE(view, nullptr);
                EXPECT_EQ(view->length(), length);
                // Equal addresses are what prove that nothing was copied; at length 0 there is no
                // block to compare.
                if (length)
                    EXPECT_EQ(static_cast<const void*>(view->typedVector()), static_cast<const void*>(bytes));
            } else {
                auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(made);
                ASSERT_NE(buffer, nullptr);
                EXPECT_EQ(buffer->impl()->byteLength(), length);
                if (length)
                    EXPECT_EQ(buffer->impl()->data(), static_cast<const void*>(bytes));
            }
        }
    }
    // A synchronous full collection gives unreachable buffers the chance to be finalised here, so
    // a mismatch in how adopted bytes are released shows up in this test and not in a later one.
    vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
}

// The flat scope sees the pending exception; a requested termination becomes one only when the
// traps are serviced.
TEST(NativeScopes, ExceptionScopeSeesPendingExceptionsAndServicesTermination)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    ExceptionScope scope;
    ExceptionScope__init(&scope, global, "test", __FILE__, __LINE__);
    EXPECT_EQ(scope.vm, &engine);
    EXPECT_EQ(ExceptionScope__peekException(&scope), nullptr);
    EXPECT_EQ(ExceptionScope__exception(&scope), nullptr);
    {
        // The inner block ends the throw scope before the flat scope is asked. The exception stays
        // pending on the VM, which is where the outer scope finds it.
        auto throw_scope = DECLARE_THROW_SCOPE(engine);
        JSC::throwTypeError(global, throw_scope, "pending"_s);
    }
    JSC::Exception* pending = ExceptionScope__peekException(&scope);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(ExceptionScope__exception(&scope), pending);
    {
        // Without this clearing, the peek below would return the old TypeError instead of null.
        auto catch_scope = DECLARE_CATCH_SCOPE(engine);
        catch_scope.clearException();
    }
    engine.notifyNeedTermination();
    // Peek has to come before ExceptionScope__exception, because the latter services the traps and
    // so makes the termination pending.
    EXPECT_EQ(ExceptionScope__peekException(&scope), nullptr);
    JSC::Exception* termination = ExceptionScope__exception(&scope);
    ASSERT_NE(termination, nullptr);
    EXPECT_TRUE(engine.isTerminationException(termination));
    {
        auto catch_scope = DECLARE_CATCH_SCOPE(engine);
        catch_scope.clearException();
        // The request is held apart from the exception, so both are cleared; otherwise the next
        // check could raise the termination again.
        engine.clearHasTerminationRequest();
    }
    EXPECT_EQ(ExceptionScope__exception(&scope), nullptr);
}

TEST(NativeScopes, AsyncContextFramesAreRecognised)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::JSObject* plain = JSC::constructEmptyObject(global);
    auto* frame = AsyncContextFrame::create(global, plain, JSC::jsUndefined());
    EXPECT_TRUE(JSValue__isAsyncContextFrame(bridge::encode(frame)));
    // The last value is the empty JSValue, which differs from undefined and has no object behind
    // it; the answer must be false for it too.
    for (JSC::JSValue other : { JSC::JSValue(plain), JSC::jsNumber(1), JSC::jsUndefined(), JSC::JSValue() })
        EXPECT_FALSE(JSValue__isAsyncContextFrame(bridge::encode(other)));
}

// Native code giving an error the current frames before rejecting with it: an error that has its
// frames (made in script), or whose stack was already read, keeps its stack.
TEST(NativeScopes, CapturedFramesNeverReplaceAnErrorsOwnStack)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    auto run = [&](const char* source) {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        EXPECT_FALSE(exception);
        return value;
    };
    // The function names act as markers. The capture runs from native code with neither function
    // on the stack, so finding a name in the stack text shows that the original frames survived.
    for (const char* source : { "(function madeInScript() { return new Error('x'); })()", "(function readBefore() { const e = new Error('y'); e.stack; return e; })()" }) {
        JSC::JSValue error = run(source);
        JSValue__captureErrorStackFrames(global, bridge::encode(error));
        WTF::String stack = asObject(error)->get(global, engine.propertyNames->stack).toWTFString(global);
        EXPECT_TRUE(stack.contains("madeInScript"_s) || stack.contains("readBefore"_s)) << source << ": " << stack.utf8().data();
    }
}

}  // namespace
}  // namespace kiv
