#include <gtest/gtest.h>

#include <thread>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "net/secure_context_cache.h"

namespace kiv {
namespace {

using bridge::encode;

// Stored from out of the caller's frame, so that the conservative stack scan does not keep them.
[[gnu::noinline]] void store_unreferenced(JSC::JSGlobalObject* global, uint64_t first, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        SecureContextCache__set(global, first + i, encode(JSC::constructEmptyObject(global)));
}

TEST(SecureContextCache, ObjectsAreReusedPerGlobalWhileReferenced)
{
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        Host::GlobalObject* other = nullptr;
        {
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            EXPECT_EQ(SecureContextCache__get(global, 7), nullptr);

            JSC::JSObject* first = JSC::constructEmptyObject(global);
            JSC::JSObject* second = JSC::constructEmptyObject(global);
            vm.heap.protect(first);
            vm.heap.protect(second);
            struct Case {
                uint64_t key;
                JSC::JSObject* stored;
                JSC::JSObject* read;
            } cases[] = {
                { 7, first, first },
                { 0, second, second },
                { 7, second, second },  // a later store replaces the entry
                { UINT64_MAX, first, nullptr },  // the table's own marker is never stored
            };
            for (const Case& c : cases) {
                SecureContextCache__set(global, c.key, encode(c.stored));
                EXPECT_EQ(SecureContextCache__get(global, c.key), c.read) << c.key;
            }
            // Values that are not objects are not stored.
            EncodedJSValue others[] = { js_value::empty, js_value::deleted, js_value::undefined, js_value::from_int32(1), encode(JSC::jsString(vm, WTF::String("x"_s))) };
            for (EncodedJSValue value : others)
                SecureContextCache__set(global, 11, value);
            EXPECT_EQ(SecureContextCache__get(global, 11), nullptr);

            // Another global object of the same VM has a cache of its own.
            other = Host::GlobalObject::create(vm, Host::GlobalObjectSetup { .script_execution_context_id = 16 });
            EXPECT_EQ(SecureContextCache__get(other, 7), nullptr);
            Host::set_thread_global_object(global);

            // Collected objects read as absent.
            store_unreferenced(global, 1000, 200);
            vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
            unsigned alive = 0;
            for (uint64_t key = 1000; key < 1200; ++key)
                alive += SecureContextCache__get(global, key) != nullptr;
            EXPECT_LE(alive, 20u);
            EXPECT_EQ(SecureContextCache__get(global, 7), second);
            vm.heap.unprotect(first);
            vm.heap.unprotect(second);
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}  // namespace
}  // namespace kiv
