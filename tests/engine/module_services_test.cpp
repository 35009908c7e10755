#include "engine_fixture.h"

#include <limits>

#include <JavaScriptCore/JSInternalPromise.h>

#include "engine/module_services.h"
#include "engine/promises.h"
#include "engine/vm_services.h"

namespace kiv::test {
namespace {

class ModuleServicesTest : public EngineTest {};

TEST_F(ModuleServicesTest, StreamMakersMissingThrowTheirTypeError)
{
    EXPECT_EQ(ReadableStream__empty(global), js_value::empty);
    EncodedJSValue error = Exception__value(JSGlobalObject__tryTakeException(global));
    EXPECT_EQ(text_of(error), "TypeError: ReadableStream.create");

    // The function compares this with itself, so the "true" read below shows that the maker is
    // called with itself as the receiver.
    eval_ok("globalThis.createUsedReadableStream = function () { return { used: this === createUsedReadableStream } }");
    EncodedJSValue stream = ReadableStream__used(global);
    ASSERT_NE(stream, js_value::empty);
    EXPECT_EQ(text_of(bridge::encode(bridge::decode(stream).get(global, JSC::Identifier::fromString(vm(), "used"_s)))), "true");
}

TEST_F(ModuleServicesTest, HeapFiguresAndLimits)
{
    EXPECT_FALSE(VM__hasExecutionTimeLimit(&vm()));
    // Marked cells count only after a collection has marked them.
    eval_ok("globalThis.kept = Array.from({ length: 1000 }, (_, i) => ({ i }))");
    VM__runGC(&vm(), true);
    uint64_t size = VM__heapSize(&vm());
    EXPECT_GT(size, 1000u);
    // Guards against a subtraction that wrapped below zero: as an unsigned number, -1 would be the
    // maximum and lie above this bound, since the heap's capacity is not zero.
    EXPECT_LE(size, std::numeric_limits<uint64_t>::max() - vm().heap.capacity());
    VM__collectAsync(&vm());
}

TEST_F(ModuleServicesTest, HeapSnapshotIsTheInspectorsObject)
{
    // Stored on the global so that the instance is still reachable when the snapshot is taken; its
    // class name is looked up there.
    eval_ok("globalThis.marker = new (class SnapshotMarker {})()");
    EncodedJSValue snapshot = JSGlobalObject__generateHeapSnapshot(global);
    ASSERT_NE(snapshot, js_value::empty);
    eval_ok("globalThis.check = s => [s.version, Array.isArray(s.nodes), s.nodes.length > 0, s.nodeClassNames.includes('SnapshotMarker')].join()");
    JSC::JSValue check = bridge::decode(eval_ok("check"));
    JSC::MarkedArgumentBuffer arguments;
    // A marked buffer keeps the arguments visible to the collector during the call.
    arguments.append(bridge::decode(snapshot));
    JSC::JSValue result = JSC::call(global, check, JSC::getCallData(check), JSC::jsUndefined(), arguments);
    EXPECT_EQ(text_of(bridge::encode(result)), "3,true,true,true");
}

TEST_F(ModuleServicesTest, ImportWithoutALoaderGivesAPromise)
{
    // The plain global object has no fetch hook: the import is refused through its promise.
    KivString specifier = KivString::static_latin1("./nothing.js");
    JSC::JSInternalPromise* promise = JSModuleLoader__importModule(global, &specifier);
    ASSERT_NE(promise, nullptr);
    // The rejection is delivered through microtasks, so the status is read after they have run.
    vm().drainMicrotasks();
    EXPECT_EQ(JSPromise__status(promise), PromiseStatus::Rejected);
    clear_all();
}

}
}  // namespace kiv::test
