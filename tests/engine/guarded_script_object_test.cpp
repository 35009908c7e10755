// A guarded script object keeps its cell alive through its global object while registered, holds it
// weakly otherwise, and lets go of everything when its global object's context is destroyed.

#include <gtest/gtest.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/WeakInlines.h>

#include "engine/global_object.h"
#include "engine/guarded_script_object.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using Registration = GuardedScriptObject::Registration;

void collect(JSC::VM& vm) { vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full); }

// The object is made in a frame of its own, so that the conservative stack scan finds no word of it
// in the test's frame.
__attribute__((noinline)) GuardedScriptObject* guard_new_object(Host::GlobalObject* global, Registration registration, JSC::Weak<JSC::JSCell>& probe)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "payload"_s), JSC::constructEmptyArray(global, nullptr, 64));
    probe = JSC::Weak<JSC::JSCell>(object);
    return new GuardedScriptObject(global, object, registration);
}

__attribute__((noinline)) bool alive(const JSC::Weak<JSC::JSCell>& probe) { return probe.get(); }
// Compared in a frame of its own for the same reason.
__attribute__((noinline)) bool holds(const GuardedScriptObject* holder, const JSC::Weak<JSC::JSCell>& probe) { return holder->guarded() && holder->guarded() == probe.get(); }
__attribute__((noinline)) bool holds_nothing(const GuardedScriptObject* holder) { return !holder->guarded(); }

// Stale stack words may keep a cell for a collection or two.
bool dies(JSC::VM& vm, const JSC::Weak<JSC::JSCell>& probe)
{
    for (int i = 0; i < 6 && alive(probe); ++i)
        collect(vm);
    return !alive(probe);
}

TEST(GuardedScriptObjectTest, RegisteredHolderKeepsItsObjectUntilCleared)
{
    test::with_host_global([](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        JSC::Weak<JSC::JSCell> probe;
        GuardedScriptObject* holder = guard_new_object(global, Registration::Guarded, probe);
        EXPECT_TRUE(holder->isGuarding());
        EXPECT_EQ(holder->globalObject(), global);
        EXPECT_EQ(holder->scriptExecutionContext(), global->scriptExecutionContext());
        for (int i = 0; i < 3; ++i)
            collect(vm);
        ASSERT_TRUE(alive(probe));
        EXPECT_TRUE(holds(holder, probe));

        holder->clear();
        EXPECT_FALSE(holder->isGuarding());
        EXPECT_EQ(holder->globalObject(), nullptr);
        EXPECT_TRUE(dies(vm, probe));
        EXPECT_TRUE(holds_nothing(holder));
        holder->clear();
        holder->deref();
    });
}

TEST(GuardedScriptObjectTest, UnregisteredHolderAndDestroyedHolderKeepNothing)
{
    test::with_host_global([](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        JSC::Weak<JSC::JSCell> weak_probe;
        GuardedScriptObject* weak_holder = guard_new_object(global, Registration::WeakOnly, weak_probe);
        EXPECT_FALSE(weak_holder->isGuarding());
        EXPECT_TRUE(dies(vm, weak_probe));
        EXPECT_TRUE(holds_nothing(weak_holder));
        weak_holder->deref();

        // The last deref unregisters: the global object's visit no longer reaches the object.
        JSC::Weak<JSC::JSCell> probe;
        GuardedScriptObject* holder = guard_new_object(global, Registration::Guarded, probe);
        holder->ref();
        holder->deref();
        collect(vm);
        ASSERT_TRUE(alive(probe));
        holder->deref();
        EXPECT_TRUE(dies(vm, probe));
    });
}

TEST(GuardedScriptObjectTest, DestroyedContextLetsGoOfEverything)
{
    GuardedScriptObject* holder = nullptr;
    test::with_host_global([&](Host::GlobalObject* global) {
        JSC::Weak<JSC::JSCell> probe;
        holder = guard_new_object(global, Registration::Guarded, probe);
        ASSERT_NE(holder->scriptExecutionContext(), nullptr);
    });
    // The global object, its context and its VM are gone.
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->scriptExecutionContext(), nullptr);
    EXPECT_TRUE(holds_nothing(holder));
    EXPECT_EQ(holder->globalObject(), nullptr);
    EXPECT_FALSE(holder->isGuarding());
    holder->clear();
    holder->deref();
}

TEST(GuardedScriptObjectTest, HoldersOfOneGlobalObjectAreIndependent)
{
    test::with_host_global([](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        JSC::Weak<JSC::JSCell> first_probe, second_probe;
        GuardedScriptObject* first = guard_new_object(global, Registration::Guarded, first_probe);
        GuardedScriptObject* second = guard_new_object(global, Registration::Guarded, second_probe);
        first->clear();
        EXPECT_TRUE(dies(vm, first_probe));
        EXPECT_TRUE(alive(second_probe));
        second->deref();
        EXPECT_TRUE(dies(vm, second_probe));
        first->deref();
    });
}

}  // namespace
}  // namespace kiv
