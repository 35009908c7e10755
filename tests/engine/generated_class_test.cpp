// A class made by the class generator (src/engine/testing/counter.classes.json) against the live
// engine: construction, methods, accessors, cached values, receiver errors, script subclasses, the
// native-facing entries, collection with the destroy hook, and memory reporting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <JavaScriptCore/HeapSnapshotBuilder.h>

#include "engine/global_object.h"
#include "engine/testing/counter.generated.h"
#include "engine/testing/counter.h"
#include "engine/testing/gadget.generated.h"
#include "engine/testing/gadget.h"
#include "engine/testing/pending_job.generated.h"
#include "engine/testing/pending_job.h"
#include "engine_fixture.h"

namespace kiv {
namespace {

using test_classes::Counter;
using test_classes::Gadget;
using test_classes::PendingJob;

// Wrappers made here die with this frame, so the conservative stack scan of the collection that
// follows does not find them.
[[gnu::noinline]] void make_jobs(JSC::JSGlobalObject* global, unsigned count, std::vector<PendingJob*>& busy)
{
    for (unsigned i = 0; i < count; i++) {
        auto* job = new PendingJob;
        if (i % 2 == 0) {
            job->pending.store(1, std::memory_order_release);
            busy.push_back(job);
        }
        PendingJob__create(global, job);
    }
}

class GeneratedClassTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Counter__registerClass();
        previous_ = Host::defaultGlobalObject(nullptr);
        runtime_ = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
        global = runtime_;
        set("Counter", bridge::decode(Counter__getConstructor(runtime_)));
    }

    void TearDown() override
    {
        Host::set_thread_global_object(previous_);
        EngineTest::TearDown();
    }

    void set(const char* name, JSC::JSValue value)
    {
        JSC::JSObject* g = global;
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), String::fromLatin1(name)), value);
    }

    std::string eval_text(std::string_view source) { return text_of(eval_ok(source)); }

    // "<name>|<code>|<message>" of what the script throws.
    std::string thrown(std::string_view source)
    {
        JSC::JSValue error = bridge::decode(eval_throws(source));
        set("thrown", error);
        return eval_text("`${thrown.name}|${thrown.code}|${thrown.message}`");
    }

    Host::GlobalObject* runtime_ = nullptr;
    Host::GlobalObject* previous_ = nullptr;
};

TEST_F(GeneratedClassTest, ConstructorMethodsAndGetters)
{
    eval_ok("globalThis.c = new Counter(5)");
    EXPECT_EQ(eval_text("c.increment()"), "6");
    EXPECT_EQ(eval_text("c.increment(3)"), "9");
    EXPECT_EQ(eval_text("c.peek() + ',' + c.count"), "9,9");
    EXPECT_EQ(eval_text("new Counter().count"), "0");
    EXPECT_EQ(eval_text("Counter.name + ',' + Counter.length + ',' + Counter.prototype.increment.length"), "Counter,0,1");
    EXPECT_EQ(eval_text("c.constructor === Counter && c instanceof Counter"), "true");
    EXPECT_EQ(eval_text("Object.prototype.toString.call(c)"), "[object Counter]");
    EXPECT_EQ(eval_text("Counter.describe(c) + ',' + Counter.describe({})"), "Counter,other");
    // The symbol-keyed extra is a function of the prototype.
    EXPECT_EQ(eval_text("c[Symbol.iterator]().join() + typeof Counter.prototype[Symbol.iterator]"), "9function");
}

TEST_F(GeneratedClassTest, PrototypeTableAttributes)
{
    // Rows are enumerable in table order; constructor, the tag and the symbol extra are not.
    EXPECT_EQ(eval_text("Object.keys(Counter.prototype).join()"), "increment,peek,exhaust,count,label,step,note");
    EXPECT_EQ(eval_text("delete Counter.prototype.increment"), "false");
    EXPECT_EQ(eval_text("const d = Object.getOwnPropertyDescriptor(Counter.prototype, 'increment');"
                        "`${d.writable},${d.enumerable},${d.configurable}`"),
        "true,true,false");
    EXPECT_EQ(eval_text("const t = Object.getOwnPropertyDescriptor(Counter.prototype, Symbol.toStringTag);"
                        "`${t.value},${t.writable},${t.enumerable}`"),
        "Counter,false,false");
    EXPECT_EQ(eval_text("const p = Object.getOwnPropertyDescriptor(Counter, 'prototype');"
                        "`${p.writable},${p.enumerable},${p.configurable}`"),
        "false,false,false");
    EXPECT_EQ(eval_text("Object.getOwnPropertyDescriptor(Counter.prototype, 'constructor').enumerable"), "false");
    // A method can be replaced (methods are writable).
    EXPECT_EQ(eval_text("const o = new Counter(); o.peek = () => 'own'; o.peek()"), "own");
}

TEST_F(GeneratedClassTest, WrongReceiverOfAMethod)
{
    struct Case {
        const char* receiver;
        const char* message;
    };
    const Case cases[] = {
        {"undefined", "Expected this to be instanceof Counter"},
        {"null", "Expected this to be instanceof Counter, but received null"},
        {"5", "Expected this to be instanceof Counter, but received type number (5)"},
        {"{}", "Expected this to be instanceof Counter, but received an instance of Object"},
        {"Counter.prototype", "Expected this to be instanceof Counter, but received an instance of Counter"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("Counter.prototype.increment.call(") + c.receiver + ")";
        EXPECT_EQ(thrown(source), std::string("TypeError|ERR_INVALID_THIS|") + c.message) << c.receiver;
    }
    // No argument is converted before the receiver test.
    eval_ok("globalThis.touched = false");
    thrown("Counter.prototype.increment.call({}, { valueOf() { touched = true; return 1 } })");
    EXPECT_EQ(eval_text("touched"), "false");
}

TEST_F(GeneratedClassTest, WrongReceiverOfAccessorsAndConstructorWithoutNew)
{
    EXPECT_EQ(thrown("Counter.prototype.count"), "TypeError|undefined|The Counter.count getter can only be used on instances of Counter");
    EXPECT_EQ(thrown("Object.create(new Counter()).label"), "TypeError|undefined|The Counter.label getter can only be used on instances of Counter");
    EXPECT_EQ(thrown("Object.getOwnPropertyDescriptor(Counter.prototype, 'step').set.call({}, 2)"),
        "TypeError|undefined|The Counter.step setter can only be used on instances of Counter");
    EXPECT_EQ(thrown("Counter()"), "TypeError|ERR_ILLEGAL_CONSTRUCTOR|Counter constructor cannot be invoked without 'new'");
}

TEST_F(GeneratedClassTest, NativeFailuresPropagate)
{
    uint64_t finalized = Counter::finalized.load();
    // The native constructor's exception propagates and no wrapper or native object is left.
    std::string error = thrown("new Counter('x')");
    EXPECT_EQ(error.substr(0, error.find('|', 10)), "TypeError|ERR_INVALID_ARG_TYPE");
    EXPECT_EQ(thrown("new Counter().increment('no')").substr(0, 30), "TypeError|ERR_INVALID_ARG_TYPE");
    // Out of memory reported by the native method becomes the engine's error.
    EXPECT_EQ(thrown("new Counter().exhaust()"), "RangeError|undefined|Out of memory");
    // A setter that throws leaves the value as it was.
    eval_ok("globalThis.s = new Counter(); s.step = 4");
    EXPECT_EQ(thrown("s.step = -1"), "RangeError|undefined|step must be a positive integer");
    EXPECT_EQ(eval_text("s.step + ',' + s.increment()"), "4,4");
    EXPECT_EQ(Counter::finalized.load(), finalized);
}

TEST_F(GeneratedClassTest, CachedValues)
{
    JSC::JSValue wrapper = bridge::decode(eval_ok("globalThis.c = new Counter(7); c"));
    Counter* native = Counter__fromJS(bridge::encode(wrapper));
    ASSERT_NE(native, nullptr);
    // The cached getter runs once; the slot holds its value afterwards.
    EXPECT_EQ(Counter__labelGetCachedValue(bridge::encode(wrapper)), js_value::empty);
    EXPECT_EQ(eval_text("c.label === c.label && c.label.start === 7"), "true");
    EXPECT_EQ(native->label_computations, 1u);
    EXPECT_EQ(Counter__labelGetCachedValue(bridge::encode(wrapper)), eval_ok("c.label"));
    EXPECT_EQ(GeneratedClass__getCachedSlot1(bridge::encode(wrapper)), eval_ok("c.label"));
    // The native side replaces the slot; the getter then returns the new value without computing.
    Counter__labelSetCachedValue(bridge::encode(wrapper), global, eval_ok("({ replaced: true })"));
    EXPECT_EQ(eval_text("c.label.replaced"), "true");
    EXPECT_EQ(native->label_computations, 1u);
    // A slot-backed accessor reads undefined until written; writes keep any value.
    EXPECT_EQ(eval_text("c.note"), "undefined");
    EXPECT_EQ(eval_text("c.note = 'n'; c.note"), "n");
    EXPECT_EQ(Counter__noteSlot, 2u);
    EXPECT_EQ(text_of(GeneratedClass__getCachedSlot2(bridge::encode(wrapper))), "n");
    // A native-only value: the method stores what it used, scripts never see it.
    EXPECT_EQ(Counter__lastIncrementGetCachedValue(bridge::encode(wrapper)), js_value::empty);
    eval_ok("c.increment(11)");
    EXPECT_EQ(text_of(Counter__lastIncrementGetCachedValue(bridge::encode(wrapper))), "11");
    EXPECT_EQ(eval_text("'lastIncrement' in c"), "false");
}

TEST_F(GeneratedClassTest, NativeFacingEntries)
{
    // __create wraps a native object made by native code.
    auto* made = new Counter;
    made->count = 41;
    EncodedJSValue wrapper = Counter__create(global, made);
    EXPECT_EQ(Counter__fromJS(wrapper), made);
    set("w", bridge::decode(wrapper));
    EXPECT_EQ(eval_text("w.increment() + ',' + (w instanceof Counter)"), "42,true");
    // Anything else unwraps to null.
    for (const char* other : {"5", "undefined", "({})", "Counter.prototype", "new Error('x')", "'text'"})
        EXPECT_EQ(Counter__fromJS(eval_ok(other)), nullptr) << other;
    EXPECT_EQ(Counter__fromJS(js_value::empty), nullptr);
    // Each global object has its own class.
    Host::GlobalObject* other = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
    global = runtime_;
    EXPECT_NE(Counter__getConstructor(other), Counter__getConstructor(runtime_));
    EXPECT_EQ(Counter__getConstructor(runtime_), Counter__getConstructor(runtime_));
}

TEST_F(GeneratedClassTest, ScriptSubclass)
{
    EXPECT_EQ(eval_text("class Sub extends Counter { twice() { return this.count * 2 } }"
                        "globalThis.sub = new Sub(4); sub.increment(); `${sub.twice()},${Object.getPrototypeOf(sub) === Sub.prototype},${sub instanceof Counter}`"),
        "10,true,true");
    EXPECT_NE(Counter__fromJS(eval_ok("sub")), nullptr);
    EXPECT_EQ(eval_text("sub.label.start"), "4");
}

TEST_F(GeneratedClassTest, CollectionRunsTheDestroyHook)
{
    uint64_t before = Counter::finalized.load();
    eval_ok("(() => { for (let i = 0; i < 500; i++) new Counter(i).label; })()");
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    // The stack is scanned conservatively, so a few may survive; nearly all must go.
    EXPECT_GE(Counter::finalized.load() - before, 450u);
    // A wrapper that scripts still reach is not destroyed.
    eval_ok("globalThis.kept = new Counter(3)");
    uint64_t middle = Counter::finalized.load();
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_EQ(Counter::finalized.load(), middle);
    EXPECT_EQ(eval_text("kept.increment()"), "4");
}

TEST_F(GeneratedClassTest, EstimatedSizeAndExtraMemory)
{
    JSC::JSValue wrapper = bridge::decode(eval_ok("new Counter()"));
    JSC::JSCell* cell = wrapper.asCell();
    size_t own = JSC::JSObject::estimatedSize(cell, vm());
    EXPECT_EQ(cell->estimatedSizeInBytes(vm()), own + sizeof(Counter) + Counter::claimed_bytes);
    // The claimed memory of live wrappers reaches the collector: a full collection counts what it
    // visits as the heap's extra memory (the engine counts a cell only on the visit it treats as
    // the first, so only a lower bound is certain).
    eval_ok("globalThis.many = Array.from({ length: 64 }, () => new Counter())");
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    size_t with_counters = vm().heap.extraMemorySize();
    eval_ok("many = null");
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_GE(with_counters, vm().heap.extraMemorySize() + Counter::claimed_bytes);
}

TEST_F(GeneratedClassTest, HeapSnapshotNamesTheCachedValueEdges)
{
    EncodedJSValue wrapper = eval_ok("globalThis.snap = new Counter(); snap");
    // A native-only value is named after its definition entry; nothing else in the heap uses the name.
    Counter__lastIncrementSetCachedValue(wrapper, global, eval_ok("({ onlyHere: 1 })"));
    String json;
    {
        JSC::HeapSnapshotBuilder builder(vm().ensureHeapProfiler());
        builder.buildSnapshot();
        json = builder.json();
    }
    auto utf8 = json.utf8();
    std::string text(utf8.data(), utf8.length());
    EXPECT_NE(text.find("\"Counter\""), std::string::npos);
    EXPECT_NE(text.find("\"lastIncrement\""), std::string::npos) << text.find("onlyHere") << " " << text.size() << " " << text.find("\"label\"");
}

TEST_F(GeneratedClassTest, PendingActivityKeepsAnUnreferencedWrapper)
{
    PendingJob__registerClass();
    uint64_t before = PendingJob::finalized.load();
    std::vector<PendingJob*> busy;
    make_jobs(global, 200, busy);
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_EQ(PendingJob::finalized_while_pending.load(), 0u);
    EXPECT_GE(PendingJob::finalized.load() - before, 90u);
    EXPECT_LE(PendingJob::finalized.load() - before, 100u);
    // Once the work is done the next collection may take them.
    for (PendingJob* job : busy)
        job->pending.store(0, std::memory_order_release);
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_GE(PendingJob::finalized.load() - before, 180u);
    EXPECT_EQ(PendingJob::finalized_while_pending.load(), 0u);
}

TEST_F(GeneratedClassTest, ClassWithoutConstructorAndSlotAfterTheWeakReference)
{
    PendingJob__registerClass();
    auto* job = new PendingJob;
    job->pending.store(1);
    EncodedJSValue wrapper = PendingJob__create(global, job);
    set("job", bridge::decode(wrapper));
    EXPECT_EQ(eval_text("job.busy + ',' + Object.prototype.hasOwnProperty.call(Object.getPrototypeOf(job), 'constructor')"), "true,false");
    EXPECT_EQ(eval_text("job.constructor === Object && Object.prototype.toString.call(job)"), "[object PendingJob]");
    // Word 1 is the weak self-reference, so the native-only value is slot 2; the collector traces it.
    EXPECT_EQ(PendingJob__callbackSlot, 2u);
    PendingJob__callbackSetCachedValue(wrapper, global, eval_ok("(() => { const f = () => 'kept'; f.extra = [1, 2]; return f })()"));
    eval_ok("(() => { for (let i = 0; i < 2000; i++) ({ garbage: [i] }) })()");
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    set("callback", bridge::decode(GeneratedClass__getCachedSlot2(wrapper)));
    EXPECT_EQ(eval_text("callback() + callback.extra.join()"), "kept1,2");
    EXPECT_EQ(PendingJob__fromJS(wrapper), job);
    EXPECT_EQ(Counter__fromJS(wrapper), nullptr);
    EXPECT_EQ(PendingJob__fromJS(eval_ok("new Counter()")), nullptr);
    // A wrapper of one generated class is refused by another's getters and methods.
    EXPECT_EQ(thrown("Object.getOwnPropertyDescriptor(Object.getPrototypeOf(job), 'busy').get.call(new Counter())"),
        "TypeError|undefined|The PendingJob.busy getter can only be used on instances of PendingJob");
    std::string refused = "TypeError|ERR_INVALID_THIS|Expected this to be instanceof Counter, but received ";
    EXPECT_EQ(thrown("Counter.prototype.peek.call(job)").substr(0, refused.size()), refused);
}

TEST_F(GeneratedClassTest, CallableWrapperFirstConstructorAndFallibleAccessors)
{
    Gadget__registerClass();
    Gadget::limit = 10;
    set("Gadget", bridge::decode(Gadget__getConstructor(global)));
    EXPECT_EQ(eval_text("Gadget()"), "called");
    JSC::JSValue made = bridge::decode(eval_ok("globalThis.g = new Gadget(3); g"));
    // The native constructor was handed the wrapper it ends up in.
    ASSERT_NE(Gadget__fromJS(bridge::encode(made)), nullptr);
    EXPECT_EQ(Gadget__fromJS(bridge::encode(made))->wrapper, bridge::encode(made));
    EXPECT_EQ(made.asCell()->type(), JSC::ObjectType);
    EXPECT_EQ(eval_text("g.size + ',' + (g.mode = 4) + ',' + g.mode"), "3,4,4");
    EXPECT_EQ(thrown("g.mode = 'x'"), "TypeError|undefined|mode must be a number");
    EXPECT_EQ(thrown("g.mode = true"), "RangeError|undefined|Out of memory");
    EXPECT_EQ(thrown("new Gadget(-1).size"), "RangeError|undefined|Out of memory");
    EXPECT_EQ(thrown("new Gadget('no')"), "TypeError|undefined|size must be an integer");
    // Static rows live on the constructor.
    EXPECT_EQ(eval_text("Gadget.version + ',' + Gadget.limit + ',' + (Gadget.limit = 12, Gadget.limit)"), "1.0,10,12");
    EXPECT_EQ(eval_text("const m = Gadget.make(8); `${m.size},${m instanceof Gadget},${Object.keys(Gadget).join()}`"), "8,true,version,limit,make");
    // A non-final class accepts a script subclass's instances too.
    EXPECT_EQ(eval_text("class G2 extends Gadget {}; new G2(5).size"), "5");
}

TEST_F(GeneratedClassTest, ConstructWithANewTargetFromAnotherRealm)
{
    Host::GlobalObject* other = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
    global = runtime_;
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue target = JSC::evaluate(other, JSC::makeSource("(function Target() {})"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    ASSERT_FALSE(exception);
    set("Target", target);
    EXPECT_EQ(eval_text("const r = Reflect.construct(Counter, [2], Target);"
                        "`${Object.getPrototypeOf(r) === Target.prototype},${Counter.prototype.increment.call(r)}`"),
        "true,3");
    // The instance is made with the other realm's structure.
    JSC::JSValue made = bridge::decode(eval_ok("Reflect.construct(Counter, [], Target)"));
    EXPECT_EQ(made.asCell()->structure()->globalObject(), other);
    EXPECT_NE(Counter__fromJS(bridge::encode(made)), nullptr);
}

}  // namespace
}  // namespace kiv
