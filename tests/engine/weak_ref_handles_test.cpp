/*
 * A weak handle yields its object while that lives and reads empty after clearing or collection. A
 * handle made from the number 5 is empty from the start. Clearing does not free the handle, so
 * each one is destroyed separately.
 */
#include "engine_fixture.h"

#include "engine/vm_services.h"
#include "engine/weak_ref_handles.h"

namespace kiv::test {
namespace {

class WeakRefHandlesTest : public EngineTest {};

TEST_F(WeakRefHandlesTest, ReadsClearsAndSurvivesCollection)
{
    EncodedJSValue kept = eval_ok("globalThis.kept = { name: 'kept' }");
    WeakRefHandle* handle = weakRefCreate(global, kept, WeakRefType::Plain, nullptr);
    EXPECT_EQ(weakRefGet(handle), kept);
    weakRefClear(handle);
    EXPECT_EQ(weakRefGet(handle), js_value::empty);
    weakRefClear(handle);
    weakRefDestroy(handle);

    WeakRefHandle* number = weakRefCreate(global, eval_ok("5"), WeakRefType::Plain, nullptr);
    EXPECT_EQ(weakRefGet(number), js_value::empty);
    weakRefDestroy(number);

    // An object only the handle knows of is collected, and the handle reads empty afterwards.
    WeakRefHandle* lost = nullptr;
    // The lambda confines the temporary value to its own call: JavaScriptCore scans the stack
    // conservatively, and a leftover copy could keep the object alive.
    [&] {
        lost = weakRefCreate(global, eval_ok("({ big: new Array(1000).fill(1) })"), WeakRefType::Plain, nullptr);
    }();
    // A stale stack word may survive one collection, so up to five are tried.
    for (int i = 0; i < 5 && weakRefGet(lost) != js_value::empty; i++)
        VM__runGC(&vm(), true);
    EXPECT_EQ(weakRefGet(lost), js_value::empty);
    weakRefDestroy(lost);
}

}
}  // namespace kiv::test
