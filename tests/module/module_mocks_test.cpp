/*
 * Exercises module mocks by registering them from script, then loading modules through import,
 * require and the entry-point loader to see whose exports come back. The tests write small module
 * files to a temporary folder, run them, and read the outcome from globals those modules set. One
 * VM and one folder serve the whole process, so loaded modules and globals can outlast a test, and
 * fixture files therefore carry names of their own. What a mock does depends on when it is
 * registered: before a load the factory waits for that load, after it the factory runs at once and
 * its values go into the live module.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/async_transpile.h"
#include "module/module_loader.h"
#include "module/plugins/load_results.h"
#include "module/plugins/module_mocks.h"
#include "module/plugins/runtime_plugins.h"
#include "vm/entry_point.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

// Created on first use and shared from then on. mkdtemp fills in the X characters of the local
// array and returns a pointer to that same array, so the name has to be copied before the lambda
// returns.
const std::string& fixture_dir()
{
    static std::string dir = [] {
        char pattern[] = "/tmp/kiv-mock-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        // The folder goes when the test process ends (the path outlives the static string).
        static char made_path[64];
        // The exit handler cannot capture, so it reads a static array. It also cannot use `dir`:
        // it is registered before `dir` is fully constructed, so at exit `dir` is destroyed first.
        // The path is 25 characters plus its terminator, well under 64. strcpy returns its
        // destination, which is never null, so the last condition only does the copy.
        if (made && std::strlen(made) < sizeof made_path && std::strcpy(made_path, made))
            std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made_path, ignored); });
        // If mkdtemp fails, files go straight into /tmp and no removal was registered, so the
        // shared folder is not deleted.
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// The stream is a temporary destroyed at the end of its statement, so the text is flushed and
// closed before the caller gets the path. That absolute path doubles as the module key the tests
// pass to mockModule.
std::string write_file(const std::string& name, const std::string& text)
{
    std::string path = fixture_dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// The plugins are registered once, before the VM is created. A null VM would be kept as well, so
// each later test would stop at the assertion in SetUp.
VirtualMachine* test_vm()
{
    static VirtualMachine* vm = [] {
        plugins::register_runtime_plugins();
        return module_test::new_loader_vm();
    }();
    return vm;
}

class ModuleMocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        // Held from SetUp to TearDown, hence the heap allocation: test bodies touch engine values
        // directly and need the VM's lock throughout.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        JSC::VM& engine = global->vm();
        // Installed as a plain global, so both evaluated scripts and module files can call it by
        // name.
        global->putDirect(engine, JSC::Identifier::fromString(engine, "mockModule"_s), plugins::create_mock_module_function(global));
    }
    // Also runs when SetUp stopped early; `lock` is then still null and the delete does nothing.
    void TearDown() override { delete lock; }

    // The script's completion value as text, or "threw: <class>: <message>".
    std::string eval(const std::string& text)
    {
        JSC::VM& engine = global->vm();
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), global, exception);
        // Runs promise callbacks queued by the script before the result is turned into text, and
        // does so even if the script threw.
        engine.drainMicrotasks();
        if (exception) {
            JSC::JSValue thrown = exception->value();
            // Scripts may throw non-objects, which have no message or name to read: `throw 5`
            // gives "threw: value: 5".
            JSC::JSValue message = thrown.isObject() ? thrown.get(global, JSC::Identifier::fromString(engine, "message"_s)) : thrown;
            JSC::JSValue name = thrown.isObject() ? thrown.get(global, JSC::Identifier::fromString(engine, "name"_s)) : JSC::jsString(engine, WTF::String("value"_s));
            return "threw: " + std::string(name.toWTFString(global).utf8().data()) + ": " + std::string(message.toWTFString(global).utf8().data());
        }
        return value.toWTFString(global).utf8().data();
    }
    std::string run_module(const std::string& path)
    {
        AnyErrorCode error = AnyError::none;
        EncodedJSValue promise = vm->load_entry_point(path, error);
        if (promise == js_value::empty)
            return "no promise";
        global->vm().drainMicrotasks();
        // A promise still pending after the drain counts as "failed", just like a rejected one.
        return entry_point::promise_state(promise) == entry_point::PromiseState::fulfilled ? "ok" : "failed";
    }

    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

// An empty module name is reported like missing arguments, while a name of another type has its
// own text. The last row is the accepted call, which returns undefined.
TEST_F(ModuleMocks, ArgumentsAreCheckedWithTheTextsScriptsSee)
{
    struct Case {
        const char* call;
        const char* result;
    } cases[] = {
        { "mockModule()", "threw: TypeError: mock(module, fn) requires a module and function" },
        { "mockModule(1, () => ({}))", "threw: TypeError: mock(module, fn) requires a module name string" },
        { "mockModule('', () => ({}))", "threw: TypeError: mock(module, fn) requires a module and function" },
        { "mockModule('x')", "threw: TypeError: mock(module, fn) requires a function" },
        { "mockModule('x', 5)", "threw: TypeError: mock(module, fn) requires a function" },
        { "mockModule('x', () => ({}))", "undefined" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.call), c.result) << c.call;
}

// `runs` ends at 2: the first load of "counted" makes it 1 and the first load of "throws" makes it
// 2. The repeated loads return the kept object or throw the kept error without calling the factory
// again.
TEST_F(ModuleMocks, TheFactoryRunsOnceAndItsFailureStays)
{
    eval("globalThis.runs = 0; mockModule('counted', () => ({ n: ++runs })); mockModule('number', () => 5); mockModule('throws', () => { ++runs; throw new Error('factory failed'); });");
    auto load = [&](const char* id) {
        // Set by the call to tell whether the id has a mock; it is expected to be true even when
        // the factory throws.
        bool was_mock = false;
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        EncodedJSValue value = plugins::run_virtual_module(global, WTF::String::fromLatin1(id), was_mock);
        EXPECT_TRUE(was_mock) << id;
        if (JSC::Exception* exception = scope.exception()) {
            // The exception is cleared before the property read, because `get` can run script and
            // must not start with an exception pending.
            scope.clearException();
            JSC::JSValue message = exception->value().get(global, JSC::Identifier::fromString(global->vm(), "message"_s));
            return "threw: " + std::string(message.toWTFString(global).utf8().data());
        }
        JSC::JSValue n = bridge::decode(value).get(global, JSC::Identifier::fromString(global->vm(), "n"_s));
        return std::string(n.toWTFString(global).utf8().data());
    };
    EXPECT_EQ(load("counted"), "1");
    EXPECT_EQ(load("counted"), "1");
    EXPECT_EQ(load("number"), "threw: mock(module, fn) requires a function that returns an object");
    EXPECT_EQ(load("throws"), "threw: factory failed");
    EXPECT_EQ(load("throws"), "threw: factory failed");
    EXPECT_EQ(eval("runs"), "2");
}

TEST_F(ModuleMocks, RequireTakesTheDefaultOfAnAnswerMarkedAsAnESModule)
{
    eval("mockModule('esm-marked', () => ({ __esModule: true, default: 1 })); mockModule('esm-undefined', () => ({ __esModule: true, default: undefined })); mockModule('plain', () => ({ default: 1 }));");
    struct Case {
        const char* id;
        const char* expected;  // "" for none
    } cases[] = { { "esm-marked", "1" }, { "esm-undefined", "" }, { "plain", "" } };
    for (const Case& c : cases) {
        bool was_mock = false;
        WTF::String id = WTF::String::fromLatin1(c.id);
        JSC::JSValue value = bridge::decode(plugins::run_virtual_module(global, id, was_mock));
        // Needs the value and the `was_mock` flag from run_virtual_module, so that call comes
        // first.
        JSC::JSValue esm_default = plugins::es_module_default_for_require(global, value, id, was_mock);
        // Only the empty JSValue tests false; undefined tests true. An undefined default must
        // therefore come back as the empty value, or the text here would be "undefined" instead of
        // "".
        EXPECT_EQ(esm_default ? std::string(esm_default.toWTFString(global).utf8().data()) : std::string(), c.expected) << c.id;
    }
}

// The file throws when run, so a successful import shows that its body was skipped. The expected
// "from mock,1:1" is the default, then `a` from the single `++calls`, then `calls` itself.
TEST_F(ModuleMocks, AModuleNotLoadedYetIsLoadedFromTheMock)
{
    std::string dep = write_file("fresh.mjs", "throw new Error('the file ran');");
    std::string main = write_file("fresh_main.mjs", "import value, { a } from './fresh.mjs'; globalThis.fresh = [value, a].join();");
    EXPECT_EQ(eval("globalThis.calls = 0; mockModule('" + dep + "', () => ({ a: ++calls, default: 'from mock' }))"), "undefined");
    ASSERT_EQ(run_module(main), "ok");
    EXPECT_EQ(eval("fresh + ':' + calls"), "from mock,1:1");
    // A factory whose object is not one fails the import with the mock's message.
    std::string number = write_file("number.mjs", "export default 1;");
    std::string number_main = write_file("number_main.mjs", "import './number.mjs';");
    // Registration succeeds although the factory returns a number, because nothing has loaded this
    // key and the factory waits for the import.
    EXPECT_EQ(eval("mockModule('" + number + "', () => 7)"), "undefined");
    EXPECT_EQ(run_module(number_main), "failed");
}

// The namespace object `m` is captured once and never imported again, so changed values prove that
// the live bindings were written. After the first mock "1,b,d" becomes "2,b,mocked": `b` is absent
// from the mock and keeps the file's value, and `extra` is not added because a namespace's export
// names are fixed once the module is linked.
TEST_F(ModuleMocks, AModuleLoadedBeforeIsReplacedInPlace)
{
    std::string dep = write_file("dep.mjs", "export let a = 1; export const b = 'b'; export default 'd';");
    std::string main = write_file("main.mjs", "import * as m from './dep.mjs'; globalThis.m = m;");
    ASSERT_EQ(run_module(main), "ok");
    EXPECT_EQ(eval("[m.a, m.b, m.default].join()"), "1,b,d");
    EXPECT_EQ(eval("mockModule('" + dep + "', () => ({ a: 2, default: 'mocked', extra: 1 }))"), "undefined");
    EXPECT_EQ(eval("[m.a, m.b, m.default, 'extra' in m].join()"), "2,b,mocked,false");
    // An async factory whose promise is already settled gives its value; a rejected one throws.
    EXPECT_EQ(eval("mockModule('" + dep + "', async () => 5); m.default"), "5");
    // For a loaded module the factory runs inside the mockModule call, so its failures surface
    // there and not at a later import.
    EXPECT_EQ(eval("mockModule('" + dep + "', () => Promise.reject(new Error('no')))"), "threw: Error: no");
    EXPECT_EQ(eval("mockModule('" + dep + "', () => 5)"), "threw: TypeError: mock(module, fn) requires a function that returns an object");
    // A later import of the key gets the mock's object.
    std::string later = write_file("later.mjs", "import * as again from './dep.mjs'; globalThis.again = again;");
    EXPECT_EQ(eval("mockModule('" + dep + "', () => ({ a: 3 }))"), "undefined");
    ASSERT_EQ(run_module(later), "ok");
    // One registration serves both sides: `m` had its binding rewritten and `again` comes from the
    // later import.
    EXPECT_EQ(eval("[again.a, m.a].join()"), "3,3");
}

TEST_F(ModuleMocks, AModuleFetchedButNotLinkedIsLoadedAgainFromTheMock)
{
    // Fetched with its dependencies, not linked yet: its bindings do not exist, so the entry goes and
    // the next import takes the mock.
    std::string dep = write_file("unlinked.mjs", "export const a = 'file';");
    JSC::VM& engine = global->vm();
    // Starts the fetch only; linking and evaluation are left undone, which is the state under
    // test.
    JSC::loadModule(global, JSC::Identifier::fromString(engine, WTF::String::fromUTF8(dep.c_str())), JSC::jsUndefined(), JSC::jsUndefined());
    engine.drainMicrotasks();
    // A transpile on the worker pool is settled here.
    std::string keys[] = { dep };
    // When a job was finished here, its result still has to travel through promise callbacks, so
    // the queue is drained again.
    if (module_loader::AsyncTranspileJob::finish_for_sync_load(keys))
        engine.drainMicrotasks();
    auto* registry = JSC::jsDynamicCast<JSC::JSMap*>(global->moduleLoader()->getDirect(engine, JSC::Identifier::fromString(engine, "registry"_s)));
    ASSERT_NE(registry, nullptr);
    JSC::JSValue entry = registry->get(global, JSC::jsString(engine, WTF::String::fromUTF8(dep.c_str())));
    ASSERT_TRUE(entry.isObject());
    // Guards the premise: in any other state the mock would take a different path and the final
    // check would no longer cover this case.
    ASSERT_EQ(entry.get(global, JSC::Identifier::fromString(engine, "state"_s)).toInt32(global), int(JSC::JSModuleLoader::Status::Link));
    ASSERT_EQ(eval("mockModule('" + dep + "', () => ({ a: 'mocked' }))"), "undefined");
    std::string user = write_file("unlinked_user.mjs", "import { a } from './unlinked.mjs'; globalThis.unlinkedSeen = a;");
    ASSERT_EQ(run_module(user), "ok");
    EXPECT_EQ(eval("unlinkedSeen"), "mocked");
}

TEST_F(ModuleMocks, TheKeyIsResolvedFromTheCallingModule)
{
    // Each caller module mocks a specifier as written, and a user module in the same folder imports
    // that specifier.
    struct Case {
        const char* name;
        const char* specifier;
        const char* dep_text;  // null: no such file
        const char* expected;
    } cases[] = {
        // Resolution gives the file's absolute path, the key.
        {"resolved", "./key_resolved.mjs", "export const a = 'file';", "mocked"},
        // Without the extension, as an import would name it.
        {"extensionless", "./key_bare", "export const a = 'file';", "mocked"},
        // No such file: the key is the path relative to the caller, looked up relatively.
        {"missing file", "./key_ghost.mjs", nullptr, "mocked"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        // Drops the leading "./": "./key_bare" becomes "key_bare", which is then written as
        // "key_bare.mjs".
        std::string dep = std::string(c.specifier).substr(2);
        if (c.dep_text)
            write_file(dep.ends_with(".mjs") ? dep : dep + ".mjs", c.dep_text);
        // The case's index makes the file name unique (caller_0.mjs, caller_1.mjs and so on),
        // since a module already loaded under a key would not run again. The subtraction works
        // because `c` is a reference into the array.
        std::string caller = write_file("caller_" + std::to_string(&c - cases) + ".mjs",
            std::string("mockModule('") + c.specifier + "', () => ({ a: 'mocked' }));");
        ASSERT_EQ(run_module(caller), "ok") << name;
        std::string user = write_file("user_" + std::to_string(&c - cases) + ".mjs",
            std::string("import { a } from '") + c.specifier + "'; globalThis.seen = a;");
        // Must stop the test on failure: `seen` would still hold "mocked" from the case before,
        // and the next check would pass wrongly.
        ASSERT_EQ(run_module(user), "ok") << name;
        EXPECT_EQ(eval("seen"), c.expected) << name;
    }
    // A "file:" URL that does not parse against the caller's URL is refused.
    std::string bad = write_file("bad_url.mjs", "try { mockModule('file://[', () => ({})); } catch (e) { globalThis.badUrl = e.constructor.name + ': ' + e.message; }");
    // The module catches the error itself, so it still loads as "ok" and the text is read from the
    // global.
    ASSERT_EQ(run_module(bad), "ok");
    EXPECT_EQ(eval("badUrl"), "TypeError: Invalid \"file:\" URL");
}

TEST_F(ModuleMocks, ARequiredModuleGetsTheMockAsItsExports)
{
    std::string dep = write_file("required_dep.cjs", "module.exports = { a: 1 };");
    // Publishes the module's own `require`, so that scripts run by `eval` can resolve paths
    // relative to this file and inspect its cache.
    std::string main = write_file("required_main.cjs", "globalThis.before = require('./required_dep.cjs'); globalThis.requireHere = require;");
    ASSERT_EQ(run_module(main), "ok");
    EXPECT_EQ(eval("before.a"), "1");
    EXPECT_EQ(eval("mockModule('" + dep + "', () => ({ a: 2 }))"), "undefined");
    // The cached module object stays and takes the factory's object; what was handed out before stays.
    EXPECT_EQ(eval("[requireHere('./required_dep.cjs').a, requireHere.cache['" + dep + "'].exports.a, before.a].join()"), "2,2,1");
    // Both sides must be the same object, not merely equal copies.
    EXPECT_EQ(eval("requireHere('./required_dep.cjs') === requireHere.cache['" + dep + "'].exports"), "true");
}

TEST_F(ModuleMocks, LaterLoadsOfTheKeyGetTheMock)
{
    std::string cjs = write_file("later_dep.cjs", "throw new Error('the file ran');");
    std::string esm = write_file("later_dep.mjs", "throw new Error('the file ran');");
    std::string main = write_file("later_main.cjs", "globalThis.laterRequire = require;");
    ASSERT_EQ(run_module(main), "ok");
    EXPECT_EQ(eval("mockModule('" + cjs + "', () => ({ a: 'cjs mock' })); mockModule('" + esm + "', () => ({ a: 'esm mock' }))"), "undefined");
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        // require of a file that was never loaded, and again (the same object).
        {"laterRequire('./later_dep.cjs').a", "cjs mock"},
        {"laterRequire('./later_dep.cjs') === laterRequire('./later_dep.cjs')", "true"},
        // require of an ES module file: the mock's object.
        {"laterRequire('./later_dep.mjs').a", "esm mock"},
    };
    // These rows also load later_dep.cjs, which the pending-promise check after the loop depends
    // on.
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    // A factory whose promise is still pending cannot replace a loaded module: its exports cannot wait.
    EXPECT_EQ(eval("mockModule('" + cjs + "', () => new Promise(() => {}))"),
        "threw: TypeError: mock(module, fn) cannot replace a module that is already loaded with a promise that is still pending");
}

}  // namespace
}  // namespace kiv
