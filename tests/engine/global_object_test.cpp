// The runtime's global object and VM creation against the live engine: scripts run in it, lazy
// classes and values materialise once, unhandled rejections reach the VM layer's hook, and the
// module-loader hooks fail clearly while no loader is installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Options.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/js_value.h"
#include "engine/lazy_values.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

using Host::GlobalObject;
using Host::lazy_value_capacity;

// Lazy slots used by these tests (numbers far from any a subsystem would take first).
constexpr unsigned test_value_id = 250;
// Lazy values and lazy classes are registered through separate calls, so a value and a class can
// both use number 250 without clashing.
constexpr unsigned test_class_id = 250;

// Body of the constructor that the lazy class test installs. The test compares the constructor's
// identity and does not call it, so returning undefined is enough.
JSC_DEFINE_HOST_FUNCTION(lazyClassConstructorCall, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// What the two hooks installed by SetUp have seen: how often each ran, and the text of the last
// value it was given.
struct Recorded {
    int unhandled = 0;
    std::string last_reason;
    int uncaught = 0;
    std::string last_uncaught;
};
// Kept at namespace scope because the hooks are lambdas without captures, which cannot reach the
// fixture's members.
Recorded recorded;

// Converts a value as script's String() roughly would. The conversion can run script code and
// throw, so any exception is cleared before returning and the caller's next check starts without
// one.
std::string text(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    WTF::String s = value.toWTFString(global);
    scope.clearException();
    auto utf8 = s.utf8();
    // The length is passed explicitly, so a string with an embedded NUL is compared whole instead
    // of being cut at it.
    return std::string(utf8.data(), utf8.length());
}

// Holds the VM's lock from SetUp to TearDown, so test bodies can touch the heap directly. All
// tests share one global object: script variables, registered lazy slots and a changed time zone
// outlive the test that made them, so a test has to undo whatever the others could notice.
class GlobalObjectTest : public ::testing::Test {
protected:
    // One runtime VM and global object for the suite, made as the runtime makes them.
    static GlobalObject* global()
    {
        // A function-local static, made by the first SetUp that asks for it and not destroyed by
        // the fixture. This one has to become the main global object, which the identity and
        // worker tests compare against.
        static GlobalObject* the_global = GlobalObject__create(nullptr, 1, false, false, nullptr);
        return the_global;
    }

    void SetUp() override
    {
        // Allocated on the heap because the lock has to span three separate calls: SetUp, the test
        // body and TearDown. The argument is evaluated first, so the VM exists before it is
        // locked.
        lock_ = new JSC::JSLockHolder(global()->vm());
        Host::RuntimeHooks hooks;
        // The reason is turned into text inside the hook, so no script value has to be kept alive
        // in memory the collector does not scan.
        hooks.unhandled_rejection = [](VirtualMachine*, GlobalObject* g, JSC::JSValue reason, JSC::JSPromise*) {
            recorded.unhandled++;
            recorded.last_reason = text(g, reason);
        };
        hooks.uncaught_exception = [](VirtualMachine*, GlobalObject* g, JSC::JSValue value) {
            recorded.uncaught++;
            recorded.last_uncaught = text(g, value);
        };
        // Installs a complete set of hooks, which replaces whatever the previous test added. Tests
        // that need one more hook copy this set, change a member and install the copy.
        Host::set_runtime_hooks(hooks);
        // Cleared for each test, so expected counts are absolute and do not depend on which tests
        // ran before.
        recorded = {};
    }

    // The lock goes last: clearing an exception touches the VM and needs it held. A test that ends
    // with an exception pending therefore does not pass it on to the next one.
    void TearDown() override
    {
        auto scope = DECLARE_CATCH_SCOPE(global()->vm());
        scope.clearException();
        Host::set_runtime_hooks({});
        delete lock_;
    }

    JSC::VM& vm() { return global()->vm(); }

    // Evaluates a script; a throw is left pending and the empty value returned.
    JSC::JSValue eval(std::string_view source)
    {
        // Decoded as UTF-8 with an explicit size, because a string_view need not end in NUL.
        WTF::String code_text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(code_text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global(), code, JSC::JSValue(), exception);
        // JSC::evaluate hands an exception back through its parameter and does not leave it
        // pending. Throwing it again lets a test read it through the same entry points that native
        // callers use, such as JSGlobalObject__tryTakeException.
        if (exception) {
            VM__throwError(&vm(), global(), bridge::encode(exception.get()));
            return {};
        }
        return result;
    }

    // For scripts that must not throw: the check prints the source, which tells apart the many
    // one-line scripts of a test.
    std::string eval_text(std::string_view source)
    {
        JSC::JSValue value = eval(source);
        EXPECT_FALSE(JSGlobalObject__hasException(global())) << source;
        return text(global(), value);
    }

    // The settled result of a promise after the microtasks ran, as text; "pending" when unsettled.
    std::string settled(JSC::JSValue value)
    {
        // Reactions run as microtasks, so without this drain a promise that is about to settle
        // would still read as pending.
        vm().drainMicrotasks();
        // The module hooks return internal promises; JSInternalPromise derives from JSPromise, so
        // this one cast covers them and the script's own promises.
        auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(value);
        if (!promise)
            return "not a promise";
        if (promise->status(vm()) == JSC::JSPromise::Status::Pending)
            return "pending";
        // The prefix keeps a rejection apart from a fulfilment with the same text, as in
        // "rejected: fetched /a.js".
        std::string prefix = promise->status(vm()) == JSC::JSPromise::Status::Rejected ? "rejected: " : "fulfilled: ";
        return prefix + text(global(), promise->result(vm()));
    }

private:
    JSC::JSLockHolder* lock_ = nullptr;
};

TEST_F(GlobalObjectTest, ScriptsRunInTheRuntimeGlobalObject)
{
    EXPECT_EQ(eval_text("1 + 2"), "3");
    // The variable is declared in one evaluation and read in the next, which shows that separate
    // scripts share the global scope.
    EXPECT_EQ(eval_text("var kept = {a: [1, 2]}; JSON.stringify(kept)"), "{\"a\":[1,2]}");
    EXPECT_EQ(eval_text("kept.a.length"), "2");
    EXPECT_EQ(eval_text("typeof globalThis.Promise"), "function");
    EXPECT_EQ(eval_text("globalThis === this"), "true");
    EXPECT_EQ(eval_text("Object.getPrototypeOf(globalThis) === Object.prototype"), "true");
    // Node's `global`: the same object, enumerable as node's, and a script may replace it; the
    // global object reads as "[object global]".
    EXPECT_EQ(eval_text("global === globalThis && Object.keys(globalThis).includes('global')"), "true");
    EXPECT_EQ(eval_text("Object.prototype.toString.call(globalThis)"), "[object global]");
    // The assignment replaces only the property. It stays 5 in the shared global object after this
    // test, so later tests should reach the object through globalThis.
    EXPECT_EQ(eval_text("global = 5; global"), "5");

    // The empty value is distinct from undefined: it is what eval returns for a throw, and no
    // script can produce it.
    EXPECT_EQ(eval("throw new RangeError('out')"), JSC::JSValue());
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text(global(), exception->value()), "RangeError: out");
}

TEST_F(GlobalObjectTest, IdentityAndDefaults)
{
    EXPECT_TRUE(Host::is_runtime_global(global()));
    EXPECT_EQ(Host::defaultGlobalObject(global()), global());
    EXPECT_EQ(Host::mainGlobalObject(), global());
    EXPECT_TRUE(global()->isMainGlobalObject());
    EXPECT_EQ(global()->inspectMaxBytes, 50);
    EXPECT_EQ(GlobalObject__vm(global()), &vm());

    // A plain engine global object is not the runtime's: the thread's default stands in for it.
    JSC::JSGlobalObject* plain = JSC::JSGlobalObject::create(vm(), JSC::JSGlobalObject::createStructure(vm(), JSC::jsNull()));
    EXPECT_FALSE(Host::is_runtime_global(plain));
    EXPECT_EQ(Host::defaultGlobalObject(plain), global());
    EXPECT_EQ(Host::defaultGlobalObject(nullptr), global());

    uint64_t memory = vm_setup::machine_memory_size.load();
    // Tested separately because zero would also pass the multiple check below, which asks for
    // whole steps of 128 MiB (128 << 20 = 134217728 bytes).
    EXPECT_GT(memory, 0u);
    EXPECT_EQ(memory % (128ull << 20), 0u);
}

// A plain TEST, since the name lookup needs no VM. A row can cover a range of numbers: the last
// one, start + count - 1, still has the row's name, and the next number belongs to the following
// row. An unclaimed number and the first one past the capacity both give an empty name.
TEST(LazyValueTable, NamesTheRowOfEachNumber)
{
    EXPECT_STREQ(lazy_value::name_of(lazy_value::kiv_object), "kiv_object");
    EXPECT_STREQ(lazy_value::name_of(lazy_value::markdown_tags + lazy_value::markdown_tags_count - 1), "markdown_tags");
    EXPECT_STREQ(lazy_value::name_of(lazy_value::markdown_tags + lazy_value::markdown_tags_count), "markdown_list_item_shape");
    EXPECT_STREQ(lazy_value::name_of(10), "");
    EXPECT_STREQ(lazy_value::name_of(lazy_value_capacity), "");
}

TEST(LazyValueTableDeathTest, ASlotRegisteredTwiceStopsTheProcessNamingIt)
{
    // The statement runs in a child process, so neither registration reaches this process's table.
    // The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            Host::register_lazy_value(lazy_value::s3_error_name, [](GlobalObject*, JSC::VM&) -> JSC::JSCell* { return nullptr; });
            Host::register_lazy_value(lazy_value::s3_error_name, [](GlobalObject* g, JSC::VM&) -> JSC::JSCell* { return g; });
        },
        "lazy value number 248 \\(s3_error_name\\) is registered twice");
}

TEST_F(GlobalObjectTest, LazyValueMaterialisesOnceAndSurvivesCollection)
{
    static int made = 0;
    Host::register_lazy_value(test_value_id, [](GlobalObject* g, JSC::VM& vm) -> JSC::JSCell* {
        // Counts runs of the initializer. The counter is static so that the lambda can stay
        // without captures.
        made++;
        JSC::JSObject* object = JSC::constructEmptyObject(g);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "marker"_s), JSC::jsNumber(42));
        return object;
    });
    JSC::JSCell* first = global()->lazyValue(test_value_id);
    // A full, synchronous collection between the two reads. The second read must return the same
    // cell with its marker intact, and the initializer must not run again.
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    JSC::JSCell* second = global()->lazyValue(test_value_id);
    EXPECT_EQ(made, 1);
    ASSERT_EQ(first, second);
    JSC::JSValue marker = JSC::asObject(first)->get(global(), JSC::Identifier::fromString(vm(), "marker"_s));
    EXPECT_EQ(marker.asInt32(), 42);
}

TEST_F(GlobalObjectTest, LazyClassCreatesStructurePrototypeAndConstructorOnce)
{
    static int made = 0;
    // The order inside matters: the structure is built on the prototype, and the constructor is
    // set last because setting it also links it to the prototype that must already be there.
    Host::register_lazy_class(test_class_id, [](JSC::LazyClassStructure::Initializer& init) {
        made++;
        JSC::JSObject* prototype = JSC::constructEmptyObject(init.global);
        init.setPrototype(prototype);
        init.setStructure(JSC::JSFinalObject::createStructure(init.vm, init.global, prototype, 2));
        init.setConstructor(JSC::JSFunction::create(init.vm, init.global, 0, "Lazy"_s, lazyClassConstructorCall, JSC::ImplementationVisibility::Public));
    });
    // The first access runs the initializer, which fills in all three parts. The structure and
    // prototype lookups that follow read what it stored, so the count stays at 1.
    JSC::JSObject* constructor = global()->lazyClassConstructor(test_class_id);
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(global()->lazyClassConstructor(test_class_id), constructor);
    JSC::JSObject* prototype = global()->lazyClassPrototype(test_class_id);
    EXPECT_EQ(global()->lazyClassStructure(test_class_id)->storedPrototypeObject(), prototype);
    EXPECT_EQ(GlobalObject__lazyStructureById(global(), test_class_id), global()->lazyClassStructure(test_class_id));
    // The initializer links the prototype back to its constructor, not enumerable.
    JSC::JSValue back = prototype->get(global(), vm().propertyNames->constructor);
    EXPECT_EQ(back, JSC::JSValue(constructor));
    EXPECT_EQ(made, 1);
}

TEST_F(GlobalObjectTest, UnhandledRejectionReachesTheVirtualMachineHook)
{
    eval("globalThis.rejected = Promise.reject(new Error('nobody listens'));"
         "Promise.reject(7).catch(() => {});"  // handled at once: never reported
         "globalThis.late = Promise.reject(8);");
    ASSERT_FALSE(JSGlobalObject__hasException(global()));
    vm().drainMicrotasks();
    // The two are `rejected` and `late`; the promise rejected with 7 got its handler within the
    // same script.
    EXPECT_EQ(global()->pendingRejectionCount(), 2u);
    // A handler added before the pass withdraws the rejection.
    eval("late.catch(() => {})");
    vm().drainMicrotasks();
    EXPECT_EQ(global()->pendingRejectionCount(), 1u);

    // One pass reports what is still pending and empties the list: the count goes from 1 to 0 and
    // the hook runs once, for `rejected`.
    global()->handleRejectedPromises();
    EXPECT_EQ(recorded.unhandled, 1);
    EXPECT_EQ(recorded.last_reason, "Error: nobody listens");
    EXPECT_EQ(global()->pendingRejectionCount(), 0u);
    // Reported once only; a handler added after the report is the VM's `rejectionHandled`.
    static int handled_late;
    // Reset by hand because a static is initialised once per process, while a test can be repeated
    // within it.
    handled_late = 0;
    // Starts from the installed set, so SetUp's recorders stay active and the later check that
    // nothing was reported twice still counts.
    Host::RuntimeHooks hooks = Host::runtime_hooks();
    hooks.rejection_handled = [](VirtualMachine*, GlobalObject*, JSC::JSPromise*) { handled_late++; };
    Host::set_runtime_hooks(hooks);
    eval("rejected.catch(() => {})");
    vm().drainMicrotasks();
    global()->handleRejectedPromises();
    EXPECT_EQ(recorded.unhandled, 1);
    EXPECT_EQ(handled_late, 1);
}

TEST_F(GlobalObjectTest, ExceptionInTheRejectionHookIsReportedAsUncaught)
{
    Host::RuntimeHooks hooks = Host::runtime_hooks();
    // Throws on each call. The uncaught_exception recorder from SetUp stays in place and receives
    // what escapes from here.
    hooks.unhandled_rejection = [](VirtualMachine*, GlobalObject* g, JSC::JSValue, JSC::JSPromise*) {
        auto scope = DECLARE_THROW_SCOPE(g->vm());
        JSC::throwException(g, scope, JSC::createError(g, "hook failed"_s));
    };
    Host::set_runtime_hooks(hooks);
    eval("Promise.reject(1); Promise.reject(2);");
    vm().drainMicrotasks();
    global()->handleRejectedPromises();
    // Two rejections give two reports: an exception from the first hook call must not end the pass
    // before the second, nor stay pending afterwards.
    EXPECT_EQ(recorded.uncaught, 2);
    EXPECT_EQ(recorded.last_uncaught, "Error: hook failed");
    EXPECT_FALSE(JSGlobalObject__hasException(global()));
}

TEST_F(GlobalObjectTest, TerminationIsNeverReportedAsUncaught)
{
    // A termination means the VM is being stopped, not that a script failed. The plain value
    // reported next shows that the recorder works, so the zero here is not just a hook that was
    // missing.
    global()->reportUncaughtException(vm().ensureTerminationException());
    EXPECT_EQ(recorded.uncaught, 0);
    global()->reportUncaughtException(JSC::jsNumber(3));
    EXPECT_EQ(recorded.uncaught, 1);
    EXPECT_EQ(recorded.last_uncaught, "3");
}

TEST_F(GlobalObjectTest, ModuleHooksFailClearlyWithoutALoader)
{
    JSC::JSModuleLoader* loader = global()->moduleLoader();
    // Calls the fetch hook directly, as the engine would, and returns the settled text. A failure
    // here has to arrive as a rejected promise.
    auto fetch = [&](const char* key) {
        return settled(GlobalObject::moduleLoaderFetch(global(), loader, JSC::jsString(vm(), WTF::String::fromLatin1(key)), JSC::jsUndefined(), JSC::jsUndefined()));
    };
    EXPECT_EQ(fetch("/app/main.js"), "rejected: Error: Module loading is not available yet: no module loader is installed (loading \"/app/main.js\")");
    // Native addons go to the module loader like every module (it loads them as `require` does).
    EXPECT_EQ(fetch("/app/addon.node"), "rejected: Error: Module loading is not available yet: no module loader is installed (loading \"/app/addon.node\")");

    // Resolving is synchronous and has no promise to reject, so failure shows as a null identifier
    // together with a pending exception.
    JSC::Identifier key = GlobalObject::moduleLoaderResolve(global(), loader, JSC::jsString(vm(), WTF::String("lodash"_s)), JSC::jsUndefined(), JSC::jsUndefined());
    EXPECT_TRUE(key.isNull());
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text(global(), exception->value()), "Error: Module loading is not available yet: no module loader is installed (resolving \"lodash\")");
    // The loader's own promises are not rejections a script could handle.
    EXPECT_EQ(global()->pendingRejectionCount(), 0u);

    // import() from a script rejects the script's promise, which nobody handles here.
    EXPECT_EQ(settled(eval("import('./missing.js')")), "rejected: Error: Module loading is not available yet: no module loader is installed (importing \"./missing.js\")");
    // Unlike the loader's promises above, the one from import() belongs to the script, so it is
    // tracked and reported like any other unhandled rejection.
    global()->handleRejectedPromises();
    EXPECT_EQ(recorded.unhandled, 1);
}

TEST_F(GlobalObjectTest, ModuleHooksReachTheInstalledLoader)
{
    static int fetched;
    fetched = 0;
    Host::RuntimeHooks hooks = Host::runtime_hooks();
    // Answers with a rejection whose reason contains the key, so the settled text proves both that
    // the hook ran and which key it was given.
    hooks.module_fetch = [](GlobalObject* g, JSC::JSModuleLoader*, JSC::JSValue key, JSC::JSValue, JSC::JSValue) -> JSC::JSInternalPromise* {
        fetched++;
        return GlobalObject::rejectedInternalPromise(g, JSC::jsString(g->vm(), makeString("fetched "_s, key.toWTFString(g))));
    };
    Host::set_runtime_hooks(hooks);
    JSC::JSValue promise = GlobalObject::moduleLoaderFetch(global(), global()->moduleLoader(), JSC::jsString(vm(), WTF::String("/a.js"_s)), JSC::jsUndefined(), JSC::jsUndefined());
    EXPECT_EQ(settled(promise), "rejected: fetched /a.js");
    // Addons reach the loader too, which loads them as `require` does.
    promise = GlobalObject::moduleLoaderFetch(global(), global()->moduleLoader(), JSC::jsString(vm(), WTF::String("/b.node"_s)), JSC::jsUndefined(), JSC::jsUndefined());
    EXPECT_EQ(settled(promise), "rejected: fetched /b.node");
    EXPECT_EQ(fetched, 2);
}

TEST_F(GlobalObjectTest, ClearTerminationEndsARequestAndItsException)
{
    // The request flag and the thrown exception are separate states of the VM. Both are set so
    // that the clearing call has to drop both; with either left behind, the script at the end
    // could be stopped again.
    vm().setHasTerminationRequest();
    vm().throwTerminationException();
    EXPECT_TRUE(vm().hasPendingTerminationException());
    JSGlobalObject__clearTermination(global());
    EXPECT_FALSE(vm().hasTerminationRequest());
    EXPECT_FALSE(vm().hasPendingTerminationException());
    EXPECT_EQ(eval_text("'runs again'"), "runs again");
}

TEST_F(GlobalObjectTest, TimeZoneOfDateFunctions)
{
    // The last argument is the length of the name in bytes: 16 for "America/New_York".
    // getTimezoneOffset is UTC minus local time in minutes, so UTC-5 gives 300 and UTC+5:30 gives
    // -330. A January date keeps New York on standard time; in July it would be 240.
    ASSERT_TRUE(JSGlobalObject__setTimeZone(global(), "America/New_York", 16));
    EXPECT_EQ(eval_text("new Date(Date.UTC(2024, 0, 15)).getTimezoneOffset()"), "300");
    ASSERT_TRUE(JSGlobalObject__setTimeZone(global(), "Asia/Kolkata", 12));
    EXPECT_EQ(eval_text("new Date(Date.UTC(2024, 0, 15)).getTimezoneOffset()"), "-330");
    EXPECT_FALSE(JSGlobalObject__setTimeZone(global(), "Not/AZone", 9));
    // Back to the machine's zone for the other tests.
    EXPECT_TRUE(JSGlobalObject__setTimeZone(global(), "", 0));
}

TEST_F(GlobalObjectTest, WorkerVMOnItsOwnThreadIsCreatedAndDestroyed)
{
    std::string result;
    // Each starts at the opposite of its expected value, so a worker that failed to set one would
    // fail the checks. They are read after join(), which makes the worker's writes visible here.
    bool main_setup = true, mini = false, own_default = false;
    std::thread worker([&] {
        // Created on the worker thread itself, because the default global object is kept per
        // thread and this one must become the worker's.
        GlobalObject* worker_global = GlobalObject__create(nullptr, 7, true, true, nullptr);
        main_setup = worker_global->isMainGlobalObject();
        mini = worker_global->miniMode();
        {
            // The inner block releases the lock before the global object and its VM are destroyed.
            JSC::JSLockHolder lock(worker_global->vm());
            own_default = Host::defaultGlobalObject(nullptr) == worker_global;
            NakedPtr<JSC::Exception> exception;
            JSC::JSValue value = JSC::evaluate(worker_global, JSC::makeSource("[1, 2, 3].map(x => x * 2).join()"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
            result = exception ? "threw" : text(worker_global, value);
        }
        GlobalObject__destroy(worker_global);
    });
    worker.join();
    EXPECT_EQ(result, "2,4,6");
    EXPECT_FALSE(main_setup);
    EXPECT_TRUE(mini);
    EXPECT_TRUE(own_default);
    // The main thread's default and the process's main global object are untouched.
    EXPECT_EQ(Host::defaultGlobalObject(nullptr), global());
    EXPECT_EQ(Host::mainGlobalObject(), global());
}

TEST_F(GlobalObjectTest, TestIsolationGivesAFreshGlobalOnTheSameVM)
{
    eval("var shared = 'first'");
    GlobalObject* fresh = GlobalObject__createForTestIsolation(global(), 3);
    EXPECT_EQ(&fresh->vm(), &vm());
    // Creating the fresh global also makes it the thread's default, though not the process's main
    // one. The default is put back at the end, or later tests would get this object from
    // defaultGlobalObject(nullptr).
    EXPECT_EQ(Host::defaultGlobalObject(nullptr), fresh);
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(fresh, JSC::makeSource("typeof shared"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    EXPECT_EQ(text(fresh, value), "undefined");
    EXPECT_EQ(Host::mainGlobalObject(), global());
    Host::set_thread_global_object(global());
}

TEST_F(GlobalObjectTest, MicrotaskDrainRunsJobsAndStopsAtTermination)
{
    eval("globalThis.ran = 0; Promise.resolve().then(() => { ran++; })");
    // False means the drain finished; true, as at the end of this test, means a termination
    // stopped it.
    EXPECT_FALSE(JSGlobalObject__drainMicrotasks(global()));
    EXPECT_EQ(eval_text("ran"), "1");

    // Once the process object stored its queue, the drain goes through the next-tick queue.
    static int next_tick_drains;
    next_tick_drains = 0;
    Host::RuntimeHooks hooks = Host::runtime_hooks();
    // With a queue stored, the drain calls this hook instead of running the microtasks itself. The
    // hook must therefore drain them, or `ran` would stay at 1.
    hooks.next_tick_drain = [](JSC::JSObject*, JSC::VM& vm, GlobalObject*) {
        next_tick_drains++;
        vm.drainMicrotasks();
    };
    Host::set_runtime_hooks(hooks);
    global()->setNextTickQueue(vm(), JSC::constructEmptyObject(global()));
    eval("Promise.resolve().then(() => { ran++; })");
    EXPECT_FALSE(JSGlobalObject__drainMicrotasks(global()));
    EXPECT_EQ(next_tick_drains, 1);
    EXPECT_EQ(eval_text("ran"), "2");
    // Removed again because the global object is shared: later drains should take the direct path.
    global()->setNextTickQueue(vm(), nullptr);

    vm().throwTerminationException();
    EXPECT_TRUE(JSGlobalObject__drainMicrotasks(global()));
    // Ends the termination, so the next test can run scripts on this VM.
    JSGlobalObject__clearTermination(global());
}

TEST_F(GlobalObjectTest, ByteCopiesForScripts)
{
    const uint8_t bytes[] = {97, 98, 99};
    JSC::JSValue buffer = bridge::decode(JSArrayBuffer__createFromBytes(global(), bytes, 3));
    ASSERT_TRUE(buffer.isCell());
    global()->putDirect(vm(), JSC::Identifier::fromString(vm(), "copied"_s), buffer);
    EXPECT_EQ(eval_text("copied instanceof ArrayBuffer && new Uint8Array(copied).join()"), "97,98,99");

    // The last argument chooses the class: false asks for a plain Uint8Array, true for a Buffer.
    JSC::JSValue array = bridge::decode(JSGlobalObject__createUint8ArrayOrBuffer(global(), bytes, 3, false));
    global()->putDirect(vm(), JSC::Identifier::fromString(vm(), "copiedArray"_s), array);
    EXPECT_EQ(eval_text("Object.getPrototypeOf(copiedArray) === Uint8Array.prototype && copiedArray.join()"), "97,98,99");
    EXPECT_EQ(eval_text("String(new Uint8Array(0).length)"), "0");

    // Without the Buffer class a Buffer cannot be made, and says so.
    EXPECT_EQ(JSGlobalObject__createUint8ArrayOrBuffer(global(), bytes, 3, true), js_value::empty);
    // The empty return value goes with a pending exception, which is taken here so that it does
    // not remain on the shared VM.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text(global(), exception->value()), "Error: Node Buffer objects are not available yet: the Buffer class is not installed");
}

TEST_F(GlobalObjectTest, ViewsOverNativeMemoryAndTheirDeallocator)
{
    static int freed;
    freed = 0;
    // The context is a marker that is compared and not dereferenced; it shows that each buffer
    // passes its own context back unchanged.
    auto deallocate = [](void* bytes, void* context) {
        EXPECT_EQ(context, reinterpret_cast<void*>(0x5));
        std::free(bytes);
        freed++;
    };
    // Uses its own VM because destroying one is a definite point at which its buffers must be
    // released. A collection on the shared VM could keep some alive through the conservative stack
    // scan.
    GlobalObject* g = GlobalObject__create(nullptr, 9, true, true, nullptr);
    {
        JSC::VM& vm = g->vm();
        JSC::JSLockHolder lock(vm);
        auto* memory = static_cast<int32_t*>(std::malloc(8));
        memory[0] = 5;
        memory[1] = -6;
        // The length is in bytes, so 8 bytes give two 32-bit elements. The element kind passed
        // here yields an Int32Array, as the script's output confirms.
        JSC::JSValue array = bridge::decode(JSGlobalObject__createTypedArrayOverExternalMemory(g, 53, memory, 8, deallocate, reinterpret_cast<void*>(0x5)));
        ASSERT_TRUE(array.isCell());
        g->putDirect(vm, JSC::Identifier::fromString(vm, "view"_s), array);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue joined = JSC::evaluate(g, JSC::makeSource("view[1] = 7; view.constructor.name + ':' + view.join()"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        ASSERT_FALSE(exception) << text(g, exception->value());
        EXPECT_EQ(text(g, joined), "Int32Array:5,7");
        EXPECT_EQ(memory[1], 7);  // no copy: the script wrote the native memory

        auto* raw = std::malloc(16);
        JSC::JSValue buffer = bridge::decode(JSArrayBuffer__createFromExternalBytes(g, raw, 16, deallocate, reinterpret_cast<void*>(0x5)));
        ASSERT_TRUE(buffer.isCell());
        g->putDirect(vm, JSC::Identifier::fromString(vm, "external"_s), buffer);

        // Refused kinds and lengths take nothing.
        uint8_t kept[7];
        // Refusal must leave ownership with the caller. `kept` is a stack array, so running the
        // deallocator on it would free memory that malloc did not return. The second refused call
        // fails on length: 7 is not a multiple of the 4-byte element.
        EXPECT_EQ(JSGlobalObject__createTypedArrayOverExternalMemory(g, 60, kept, 7, deallocate, nullptr), js_value::empty);
        EXPECT_NE(JSGlobalObject__tryTakeException(g), nullptr);
        EXPECT_EQ(JSGlobalObject__createTypedArrayOverExternalMemory(g, 53, kept, 7, deallocate, nullptr), js_value::empty);
        EXPECT_NE(JSGlobalObject__tryTakeException(g), nullptr);
        EXPECT_EQ(freed, 0);
    }
    // Destroying the VM lets go of every buffer.
    GlobalObject__destroy(g);
    // One release for the typed array's memory and one for the ArrayBuffer's; the refused calls
    // add none.
    EXPECT_EQ(freed, 2);
    Host::set_thread_global_object(global());
}

TEST_F(GlobalObjectTest, LazyGlobalPropertiesAndOptionalGlobals)
{
    static int made;
    made = 0;
    Host::register_lazy_value(249, [](GlobalObject* g, JSC::VM&) -> JSC::JSCell* {
        made++;
        return JSC::constructEmptyObject(g);
    });
    // Both names share slot 249, so a single counter covers them.
    Host::register_lazy_global("lazyThing", Host::LazyGlobalKind::Value, 249);
    Host::register_lazy_global("lazyAssigned", Host::LazyGlobalKind::Value, 249);
    // The lazy globals are registered first and the global object is created afterwards, because
    // the suite's shared one already existed before these registrations.
    GlobalObject* fresh = GlobalObject__createForTestIsolation(global(), 4);
    auto run = [&](const char* source) {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(fresh, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        return exception ? "threw " + text(fresh, exception->value()) : text(fresh, value);
    };
    EXPECT_EQ(made, 0);
    EXPECT_EQ(run("Object.keys(globalThis).includes('lazyThing')"), "false");
    // Reads the property several times; the count of 1 below shows that the first read stored the
    // object for the others.
    EXPECT_EQ(run("typeof lazyThing + (lazyThing === globalThis.lazyThing)"), "objecttrue");
    EXPECT_EQ(made, 1);
    // Assigning before the first read keeps the assigned value; nothing is made for it.
    EXPECT_EQ(run("lazyAssigned = 5; lazyAssigned"), "5");
    EXPECT_EQ(run("lazyThing = 6; lazyThing"), "6");
    EXPECT_EQ(made, 1);

    EXPECT_EQ(run("typeof gc"), "undefined");
    GlobalObject::install_optional_globals(fresh, {.gc = true});
    // The optional global is callable but, like the lazy ones, does not appear among the
    // enumerable keys.
    EXPECT_EQ(run("gc(); typeof gc + Object.keys(globalThis).includes('gc')"), "functionfalse");
    Host::set_thread_global_object(global());
}

// Engine start-up happens once per process, so each case runs in a fresh child process.
class EngineInitializeDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary again for each child instead of only forking, so
    // the child does not inherit a half-copied engine whose threads are gone.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Handler for a rejected option. It writes the entry to standard error, where the death test
// matches it, and leaves with code 3, which no other path here uses. The entry is written by
// length, so it needs no terminator.
[[noreturn]] void report_invalid(const char* entry, size_t length)
{
    (void)!write(2, entry, length);
    _exit(3);
}

TEST_F(EngineInitializeDeathTest, UnknownKivJscOptionReachesTheHandler)
{
    const char* environment[] = {"PATH=/bin", "KIV_JSC_noSuchEngineOption=1", "kiv_jsc_useJIT=false"};
    // Only the middle entry carries the upper-case prefix, so it alone is checked as an option;
    // the other two must pass without reaching the handler.
    EXPECT_EXIT(Engine__initialize(environment, 3, report_invalid, false, false), ::testing::ExitedWithCode(3), "KIV_JSC_noSuchEngineOption=1");
}

// Runs in the child process and reports through the exit code, since a failed expectation there
// would not be counted by the parent.
[[noreturn]] void initialize_and_check_options()
{
    // Walked from the last entry to the first: the first entry's value is applied last and wins;
    // a lower-case prefix is not ours.
    const char* environment[] = {"KIV_JSC_thresholdForJITAfterWarmUp=333", "KIV_JSC_thresholdForJITAfterWarmUp=111", "kiv_jsc_useJIT=false"};
    Engine__initialize(environment, 3, report_invalid, false, true);
    // Entry 1 sets the threshold to 111, then entry 0 overwrites it with 333. useJIT must still be
    // on, which shows that the lower-case entry had no effect.
    bool ok = JSC::Options::thresholdForJITAfterWarmUp() == 333 && JSC::Options::useJIT() && !JSC::Options::useConcurrentJIT()
        && JSC::Options::useSharedArrayBuffer();
    // Leaves without running static destructors or exit handlers, which could otherwise run while
    // engine threads are still active.
    _exit(ok ? 0 : 1);
}

TEST_F(EngineInitializeDeathTest, KivJscOptionsApplyLastEntryFirst)
{
    // The empty pattern matches any standard error output, so the exit code alone decides.
    EXPECT_EXIT(initialize_and_check_options(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv
