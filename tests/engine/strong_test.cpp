#include "engine_fixture.h"

#include "engine/strong.h"

namespace kiv {
namespace {

using test::EngineTest;

class StrongTest : public EngineTest {
protected:
    void collect() { vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full); }
    // Asked in a frame of its own, so the target's address does not stay in the test's frame where
    // the conservative stack scan would find it.
    static __attribute__((noinline)) bool alive(WeakRef* weak) { return WeakRef__get(weak) != js_value::empty; }

    // An object reachable from nothing but the returned weak reference (made in a frame of its own so
    // the conservative stack scan does not find it).
    __attribute__((noinline)) WeakRef* make_unreachable_object_weak()
    {
        EncodedJSValue object = eval_ok("({ big: new Array(100).fill(1) })");
        return WeakRef__create(global, object, WeakRefType::Plain, nullptr);
    }
};

TEST_F(StrongTest, StrongHandleKeepsAValueAliveAcrossCollection)
{
    Strong strong;
    WeakRef* weak = nullptr;
    [&]() __attribute__((noinline)) {
        EncodedJSValue object = eval_ok("({ tag: 'kept' })");
        strong.set(global, object);
        weak = WeakRef__create(global, object, WeakRefType::Plain, nullptr);
    }();
    collect();
    collect();
    ASSERT_NE(WeakRef__get(weak), js_value::empty);
    EXPECT_EQ(WeakRef__get(weak), strong.get());
    JSC::JSObject* object = bridge::decode(strong.get()).getObject();
    EXPECT_EQ(text_of(bridge::encode(object->get(global, JSC::Identifier::fromString(vm(), "tag"_s)))), "kept");
    WeakRef__destroy(weak);
}

TEST_F(StrongTest, WeakReferenceOfAnUnreachableObjectDies)
{
    WeakRef* weak = make_unreachable_object_weak();
    // The conservative scan may still see stale words for a while: collect a few times.
    for (int i = 0; i < 5 && alive(weak); ++i)
        collect();
    EXPECT_FALSE(alive(weak));
    WeakRef__destroy(weak);
}

TEST_F(StrongTest, SlotTakesCellsAndNonCells)
{
    EncodedJSValue* handle = Strong::create(eval_ok("'a string'"), global);
    ASSERT_NE(handle, nullptr);
    StrongRef__set(handle, global, js_value::from_int32(1));
    EXPECT_EQ(*handle, js_value::from_int32(1));
    StrongRef__set(handle, global, eval_ok("({})"));
    EXPECT_TRUE(js_value::is_cell(*handle));
    StrongRef__clear(handle);
    EXPECT_EQ(*handle, js_value::empty);
    StrongRef__set(handle, global, js_value::undefined);
    StrongRef__clear(handle);
    EXPECT_EQ(*handle, js_value::empty);
    Strong::deinit(handle);
    EXPECT_EQ(Strong::create(js_value::empty, global), nullptr);
    Strong::deinit(nullptr);
}

TEST_F(StrongTest, ProtectionIsCounted)
{
    WeakRef* weak = nullptr;
    EncodedJSValue object = 0;
    [&]() __attribute__((noinline)) {
        EncodedJSValue value = eval_ok("({})");
        JSValue__protect(value);
        JSValue__protect(value);
        weak = WeakRef__create(global, value, WeakRefType::Plain, nullptr);
        object = value ^ 0x5555;  // hidden from the stack scan
    }();
    JSValue__unprotect(object ^ 0x5555);
    collect();
    EXPECT_TRUE(alive(weak));
    JSValue__unprotect(object ^ 0x5555);
    for (int i = 0; i < 5 && alive(weak); ++i)
        collect();
    EXPECT_FALSE(alive(weak));
    // Non-cells and unprotected cells are ignored.
    JSValue__protect(js_value::from_int32(5));
    JSValue__unprotect(js_value::undefined);
    JSValue__unprotect(eval_ok("({})"));
    WeakRef__destroy(weak);
}

TEST_F(StrongTest, MarkedArgumentListGrowsPastInlineStorage)
{
    struct Context {
        EngineTest* test;
        size_t size = 0;
    } context {this};
    MarkedArgumentBuffer__runWith(&context, [](void* raw, MarkedArgumentList* list) {
        auto* c = static_cast<Context*>(raw);
        for (int i = 0; i < 9; ++i)
            MarkedArgumentBuffer__append(list, js_value::from_int32(i));
        c->size = MarkedArgumentBuffer__size(list);
    });
    EXPECT_EQ(context.size, 9u);
}

TEST_F(StrongTest, MovedStrongOwnsTheSlotOnce)
{
    Strong a(global, js_value::from_int32(3));
    Strong b = std::move(a);
    EXPECT_FALSE(a.has());
    EXPECT_EQ(b.get(), js_value::from_int32(3));
    EXPECT_EQ(b.swap(), js_value::from_int32(3));
    EXPECT_FALSE(b.has());
    b.deinit();
}

}  // namespace
}  // namespace kiv
