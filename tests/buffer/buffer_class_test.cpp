/*
 * Checks the ways a Buffer is made natively, by adopting memory, zero filling or copying, and
 * which objects count as one. The tests share a single virtual machine and take its lock before
 * touching the engine. For adopted memory, a counting deallocator records its calls while the test
 * forces collections until the object is gone. Script snippets run in the same global object
 * supply the subclass and changed-prototype cases.
 */
#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include <cstring>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

// Made on the first call and kept for the life of the process, so global state left by one test is
// visible to the next.
VirtualMachine* test_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

// An exception is caught here and reported with the source text. Top-level class and const names
// persist in the shared global object, so declaring one again in a later call would throw.
JSC::JSValue run(Host::GlobalObject* global, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    EXPECT_FALSE(exception) << source;
    return value;
}

// Its address is the deallocator's context, so it must stay alive until the memory is released.
struct Release {
    int calls = 0;
    void* bytes = nullptr;
};

// Records the call without freeing anything, which lets the test pass static memory and leaves the
// malloc block for it to free.
void count_release(void* bytes, void* context)
{
    auto* release = static_cast<Release*>(context);
    release->calls++;
    release->bytes = bytes;
}

// Made and dropped in frames of their own, so that the collector's scan of the stack finds no
// stale pointer to the Buffer.
[[gnu::noinline]] bool adopt_and_drop(Host::GlobalObject* global, uint8_t* bytes, Release* release)
{
    JSC::JSUint8Array* adopted = buffer::create_with_deallocator(global, bytes, 4, release, count_release);
    // An equal address proves that nothing was copied, and the zero count that nothing was
    // released early.
    return adopted && static_cast<void*>(adopted->typedVector()) == static_cast<void*>(bytes) && buffer::is_buffer(adopted) && !release->calls;
}

[[gnu::noinline]] void clear_stack()
{
    // Overwrites the stack just below the caller, where the frame of adopt_and_drop lay. Without
    // volatile the writes could be optimised away.
    volatile uint8_t pad[16384];
    for (size_t i = 0; i < sizeof(pad); i++)
        pad[i] = 0;
}

// Adopted memory is the Buffer's own (no copy) and is released exactly once: at once for length 0,
// after collection otherwise.
TEST(BufferClass, AdoptedMemoryIsReleasedOnce)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;

    Release empty;
    static uint8_t none[1];
    JSC::JSUint8Array* nothing = buffer::create_with_deallocator(global, none, 0, &empty, count_release);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->length(), 0u);
    EXPECT_EQ(empty.calls, 1);
    EXPECT_TRUE(buffer::is_buffer(nothing));

    Release held;
    auto* bytes = static_cast<uint8_t*>(malloc(4));
    std::memcpy(bytes, "abcd", 4);
    EXPECT_TRUE(adopt_and_drop(global, bytes, &held));
    clear_stack();
    // Marking alone does not destroy dead cells, so a sweep follows each full collection. The loop
    // ends at the first release.
    for (int i = 0; i < 5 && !held.calls; i++) {
        vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        vm->engine_vm->heap.sweepSynchronously();
    }
    EXPECT_EQ(held.calls, 1);
    EXPECT_EQ(held.bytes, static_cast<void*>(bytes));
    free(bytes);
}

// The size checks of the zero-filled creation, and what counts as a Buffer.
TEST(BufferClass, ZeroFilledSizesAndBufferTest)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    auto scope = DECLARE_CATCH_SCOPE(*vm->engine_vm);

    JSC::JSUint8Array* zeros = buffer::create_zero_filled(global, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(zeros->typedVector()[0] | zeros->typedVector()[1] | zeros->typedVector()[2], 0);

    // One step outside each end of the allowed range. The cast comes before the addition so that
    // the sum is formed in 64 bits.
    for (int64_t bad : { int64_t(-1), int64_t(buffer::max_length) + 1 }) {
        EXPECT_EQ(buffer::create_zero_filled(global, bad), nullptr);
        JSC::Exception* exception = scope.exception();
        ASSERT_NE(exception, nullptr) << bad;
        // Cleared before the error's properties are read, since engine calls should not start with
        // an exception pending.
        scope.clearException();
        JSC::JSObject* error = exception->value().getObject();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->get(global, JSC::Identifier::fromString(*vm->engine_vm, "code"_s)).toWTFString(global), "ERR_OUT_OF_RANGE"_s);
        EXPECT_EQ(error->get(global, vm->engine_vm->propertyNames->name).toWTFString(global), "RangeError"_s);
    }

    JSC::JSUint8Array* copy = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>("xyz"), 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy->typedVector(), "xyz", 3), 0);

    EXPECT_TRUE(buffer::is_buffer(run(global, "class B extends Buffer {}; new B(3)")));
    // Being a Buffer depends on the current prototype chain: this one came from Buffer.alloc but
    // stops counting once its prototype is changed, while a subclass instance still counts.
    EXPECT_FALSE(buffer::is_buffer(run(global, "const moved = Buffer.alloc(1); Object.setPrototypeOf(moved, Uint8Array.prototype); moved")));
    EXPECT_FALSE(buffer::is_buffer(run(global, "new Uint8Array(2)")));
    EXPECT_TRUE(buffer::is_buffer(run(global, "Buffer.from('a').subarray(0)")));
}

}  // namespace
}  // namespace kiv
