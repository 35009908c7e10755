/*
 * Checks the script cell that carries a native pointer with a small tag, and the per-VM records
 * behind such cells. Each body runs with a fresh global on a thread of its own, and the global is
 * destroyed before the helper returns, so checks placed after it see the state after teardown.
 * Pointers that were not taken are reported to a releaser, which appends them to a shared list
 * that the collection test reads.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/native_promise_context.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

// The list is used both by the thread that runs a test and by the one that runs its body, so each
// access holds this lock.
std::mutex released_lock;
std::vector<std::pair<void*, uint8_t>> released;

void record_release(void* pointer, uint8_t tag)
{
    std::lock_guard guard(released_lock);
    released.emplace_back(pointer, tag);
}

size_t released_count()
{
    std::lock_guard guard(released_lock);
    return released.size();
}

// Distinct addresses 16 bytes apart, used as labels and not dereferenced. The number can be
// recovered from the address: 3 gives 0x10030, and (0x10030 - 0x10000) / 16 is 3 again.
void* fake_owner(uintptr_t n) { return reinterpret_cast<void*>(0x10000 + n * 16); }

// Made out of the caller's frame, so that the conservative stack scan finds few of them.
[[gnu::noinline]] void make_untaken(JSC::JSGlobalObject* global, unsigned count, bool take)
{
    // The tag follows from the same number as the pointer (9 gives tag 2), so a released pair can
    // be checked without keeping a record of what was created.
    for (unsigned i = 0; i < count; ++i) {
        EncodedJSValue context = NativePromiseContext__create(global, fake_owner(i), static_cast<uint8_t>(i % 7));
        if (take)
            NativePromiseContext__take(context);
    }
}

// Joining the thread means that the global is already destroyed when this returns. Objects
// captured by reference therefore outlive the whole teardown.
template<typename Body> void with_global(Body body)
{
    std::thread thread([&] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            // The body needs the VM's lock. The inner block gives it up before the global is
            // destroyed.
            JSC::JSLockHolder lock(global->vm());
            body(global, global->vm());
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

TEST(NativePromiseContext, ThePointerIsTakenOnceAndTheTagStays)
{
    with_global([](Host::GlobalObject* global, JSC::VM&) {
        struct Case {
            uintptr_t pointer;
            uint8_t tag;
        } cases[] = { { 0x1000, 0 }, { 0x7fffffffeff0, 6 }, { 0x2468, 3 } };
        // The second address lies near the top of the 47-bit range, so a pointer cut short or
        // mixed up with its tag would show. Taking empties the cell: a second take gives null, yet
        // the tag can still be read.
        for (const Case& c : cases) {
            EncodedJSValue context = NativePromiseContext__create(global, reinterpret_cast<void*>(c.pointer), c.tag);
            ASSERT_TRUE(js_value::is_cell(context));
            EXPECT_EQ(NativePromiseContext__tag(context), c.tag);
            EXPECT_EQ(NativePromiseContext__take(context), reinterpret_cast<void*>(c.pointer));
            EXPECT_EQ(NativePromiseContext__take(context), nullptr);
            EXPECT_EQ(NativePromiseContext__tag(context), c.tag);
        }
        // Anything else is no context.
        EncodedJSValue others[] = { js_value::empty, js_value::deleted, js_value::undefined, js_value::from_int32(1), bridge::encode(JSC::constructEmptyObject(global)) };
        for (EncodedJSValue other : others)
            EXPECT_EQ(NativePromiseContext__take(other), nullptr);
    });
}

TEST(NativePromiseContext, CollectedUntakenPointersGoToTheReleaserAndNothingAtTeardown)
{
    set_native_promise_context_releaser(&record_release);
    {
        // The guard ends with this block. Held any longer, it would block the body's thread on the
        // same mutex while this thread waits to join it.
        std::lock_guard guard(released_lock);
        released.clear();
    }
    with_global([](Host::GlobalObject* global, JSC::VM& vm) {
        // Taken pointers are never released again.
        make_untaken(global, 300, true);
        // The collection finds the dead cells and the sweep destroys them. Both are synchronous,
        // so the count that follows is settled.
        vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        vm.heap.sweepSynchronously();
        EXPECT_EQ(released_count(), 0u);

        make_untaken(global, 300, false);
        vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        vm.heap.sweepSynchronously();
        size_t count = released_count();
        // A few of the 300 cells may survive because stale words on the stack still look like
        // references to them.
        EXPECT_GE(count, 250u);
        // Locked after released_count() has returned, since that function takes the same mutex,
        // which is not recursive.
        std::lock_guard guard(released_lock);
        for (auto [pointer, tag] : released) {
            uintptr_t n = (reinterpret_cast<uintptr_t>(pointer) - 0x10000) / 16;
            EXPECT_LT(n, 300u);
            EXPECT_EQ(tag, n % 7);
        }
        released.clear();
        // These die with the VM: the event loop that would release them is gone by then.
        make_untaken(global, 50, false);
    });
    // Reached after the VM is gone: neither the last 50 cells nor any survivors of the earlier 300
    // were reported.
    EXPECT_EQ(released_count(), 0u);
    // The releaser is set for the whole process, so it is removed before other tests run.
    set_native_promise_context_releaser(nullptr);
}

TEST(WrapperSubspaces, EachVMMakesTheSubspaceOfAClassOnItsFirstAllocation)
{
    with_global([](Host::GlobalObject* global, JSC::VM& vm) {
        WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->heap_data().has_server_subspace(WebCore::wrapper_spaces::native_promise_context_server));
        // The pointer is taken at once, leaving nothing for a releaser; the allocation alone
        // matters here.
        NativePromiseContext__take(NativePromiseContext__create(global, fake_owner(1), 0));
        EXPECT_TRUE(data->heap_data().has_server_subspace(WebCore::wrapper_spaces::native_promise_context_server));
        // Only the class that allocated has one.
        unsigned made = 0;
        // Adds up one bool per slot, so a total of 1 together with the check above means that no
        // other slot was filled.
        for (unsigned slot = 0; slot < WebCore::wrapper_server_slot_count; ++slot)
            made += data->heap_data().has_server_subspace(slot);
        EXPECT_EQ(made, 1u);
    });
    // A second VM has heap data of its own, without the first one's subspaces.
    with_global([](Host::GlobalObject*, JSC::VM& vm) {
        EXPECT_FALSE(WebCore::JSVMClientData::from(vm)->heap_data().has_server_subspace(WebCore::wrapper_spaces::native_promise_context_server));
    });
}

TEST(WrapperSubspaces, ObserversAreToldOnceWhenTheVMGoes)
{
    struct Observer final : WebCore::VMDestructionObserver {
        int told = 0;
        void willDestroyVM() override { ++told; }
    };
    // Declared outside the body because the notification comes during teardown, after the body has
    // returned.
    Observer kept, removed;
    with_global([&](Host::GlobalObject*, JSC::VM& vm) {
        WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
        data->add_observer(kept);
        data->add_observer(removed);
        data->remove_observer(removed);
    });
    EXPECT_EQ(kept.told, 1);
    EXPECT_EQ(removed.told, 0);
}

}  // namespace
}  // namespace kiv
