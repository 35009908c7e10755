/*
 * Plays the bundler's part against a plugin object. Script given to setup registers filters and
 * callbacks through the build object; load and resolve then dispatch requests, drain the
 * microtasks, and the record functions append what comes back to answers, which the tests compare
 * in order. Those functions are plain function pointers, so answers and answer_global live at file
 * level and are reset for each test of the fixture. Other tests cover filter matching from several
 * threads, native parse hooks, and runtime plugins, which belong to the global and not to the
 * plugin object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/module_loader.h"
#include "module/plugins/bundler_plugin.h"
#include "module/plugins/bundler_plugin_internal.h"
#include "module/plugins/runtime_plugins.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

// What the bundler's callbacks were told, in order.
struct Answer {
    std::string kind;  // "load", "resolve", "error"
    // The small number given at dispatch, carried as a pointer that is never dereferenced. It ties
    // an answer to its request.
    uintptr_t request = 0;
    std::string text;  // contents / path / error message
    std::string detail;  // loader number / namespace / which
    bool external = false;
};
std::vector<Answer> answers;
// The callbacks are not handed a global, but turning values into text needs one. SetUp sets it
// before any dispatch.
Host::GlobalObject* answer_global = nullptr;

// Errors are reduced to their message and other values to their string form. Null and undefined
// stay distinguishable, which matters because an unanswered load reports null.
std::string text_of(EncodedJSValue value)
{
    JSC::JSValue decoded = bridge::decode(value);
    if (decoded.isUndefinedOrNull())
        return decoded.isNull() ? "null" : "undefined";
    if (decoded.isObject()) {
        JSC::JSValue message = decoded.get(answer_global, JSC::Identifier::fromString(answer_global->vm(), "message"_s));
        if (message.isString())
            return message.toWTFString(answer_global).utf8().data();
    }
    return decoded.toWTFString(answer_global).utf8().data();
}

// The last number tells the two kinds of request apart: the expectations below have 0 for a failed
// resolve and 1 for a failed load.
void record_error(void* request, EncodedJSValue, EncodedJSValue error, uint8_t which)
{
    answers.push_back({ "error", reinterpret_cast<uintptr_t>(request), text_of(error), std::to_string(which) });
}
void record_load(void* request, void*, EncodedJSValue contents, EncodedJSValue loader, EncodedJSValue)
{
    answers.push_back({ "load", reinterpret_cast<uintptr_t>(request), text_of(contents), text_of(loader) });
}
void record_resolve(void* request, void*, EncodedJSValue path, EncodedJSValue name_space, EncodedJSValue external)
{
    // Only the value true counts as external; undefined or a merely truthy value is recorded as
    // false.
    answers.push_back({ "resolve", reinterpret_cast<uintptr_t>(request), text_of(path), text_of(name_space), bridge::decode(external).isTrue() });
}

VirtualMachine* test_vm()
{
    // The initialiser runs once per process, which keeps the registration ahead of the creation of
    // the VM, also when a single test is run alone.
    static VirtualMachine* vm = [] {
        // The loader registers this at start-up; the test may run before any loader start-up did.
        plugins::register_runtime_plugins();
        return module_test::new_loader_vm();
    }();
    return vm;
}

KivString host_text(const std::string& text) { return KivString::host(HostString::utf8(text)); }

// Each test gets a new plugin object on the shared VM, so filters do not carry over, whereas
// globals set by script do.
class BundlerPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        answer_global = global;
        answers.clear();
        BundlerPluginCallbacks callbacks;
        callbacks.add_error = record_error;
        callbacks.on_load_result = record_load;
        callbacks.on_resolve_result = record_resolve;
        // The setter takes no plugin, so the callbacks are not tied to a single object; they are
        // in place before this test's plugin exists.
        set_bundler_plugin_callbacks(callbacks);
        plugin = JSBundlerPlugin__create(global, 0);
        ASSERT_NE(plugin, nullptr);
        // The fixture's field is not a place where the collector looks for references, so without
        // this the plugin could be freed between two calls.
        gcProtect(plugin);
    }
    // The plugin is detached while it is still protected, and the lock goes last because both
    // calls before it touch the engine's heap.
    void TearDown() override
    {
        JSBundlerPlugin__detach(plugin);
        gcUnprotect(plugin);
        delete lock;
    }

    JSC::JSValue eval(const std::string& text)
    {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), global, exception);
        // A throw is a test failure here, so a script whose error is of interest has to catch it
        // itself.
        EXPECT_FALSE(exception) << text;
        return value;
    }
    // Runs `setup` (script text of a function) as the only plugin of the build.
    EncodedJSValue setup(const std::string& function, bool is_tandor = false)
    {
        // The parentheses make the text an expression, so that evaluating it yields the function.
        JSC::JSValue fn = eval("(" + function + ")");
        JSC::JSValue config = eval("({ entrypoints: ['/a.ts'], minify: true, target: 'kiv', root: '/r' })");
        EncodedJSValue result = JSBundlerPlugin__runSetup(plugin, bridge::encode(fn), bridge::encode(config), js_value::undefined, js_value::true_value, js_value::from_bool(is_tandor));
        // Lets promise callbacks queued during the setup run before the test goes on.
        global->vm().drainMicrotasks();
        return result;
    }
    // A null name_space is passed on as a null pointer and "" as an empty string, so tests can
    // cover both ways of saying that there is no namespace. on_load chooses between the onLoad and
    // the onResolve filters.
    bool matches(const char* name_space, const std::string& path, bool on_load)
    {
        std::string space_text = name_space ? name_space : "";
        KivString space = host_text(space_text);
        KivString subject = host_text(path);
        return JSBundlerPlugin__hasMatchingFilter(plugin, name_space ? &space : nullptr, &subject, on_load);
    }
    // Draining the microtasks means that a callback which returns a promise has also answered by
    // the time this returns, provided the promise needs nothing but microtasks.
    void load(const std::string& path, const std::string& name_space, uintptr_t request, uint8_t default_loader = 1)
    {
        KivString space = host_text(name_space);
        KivString subject = host_text(path);
        JSBundlerPlugin__dispatchLoad(plugin, &space, &subject, reinterpret_cast<void*>(request), default_loader, false);
        global->vm().drainMicrotasks();
    }
    void resolve(const std::string& specifier, const std::string& name_space, uintptr_t request)
    {
        KivString space = host_text(name_space);
        KivString subject = host_text(specifier);
        // The importer is fixed, and it is where a callback's resolveDir of "/src" comes from. The
        // 2 passed as kind below reaches script as "import-statement".
        KivString importer = host_text("/src/main.ts");
        JSBundlerPlugin__dispatchResolve(plugin, &space, &subject, &importer, reinterpret_cast<void*>(request), 2);
        global->vm().drainMicrotasks();
    }

    // vm and global belong to the shared VM. The plugin is a garbage-collected object that
    // gcProtect keeps alive until TearDown.
    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    Kiv::JSBundlerPlugin* plugin = nullptr;
};

TEST_F(BundlerPlugin, FiltersAreMatchedByNamespaceOnAnyThreadWithoutTheirRegExpState)
{
    EXPECT_FALSE(matches(nullptr, "/x.txt", true));  // no filters at all
    // In script a global or sticky expression remembers where its last match ended: /\.txt$/g on
    // "/x.txt" leaves lastIndex at 6, so the next test() fails. The repeated rows below show that
    // filter matching keeps no such position. The filter with namespace "" lands in the same group
    // as the ones without a namespace.
    setup(R"((build) => {
        build.onLoad({ filter: /\.txt$/g }, () => {});
        build.onLoad({ filter: /^\/only/, namespace: "" }, () => {});
        build.onResolve({ filter: /^v:/y, namespace: "virtual" }, () => {});
        build.onLoad({ filter: /./, namespace: "virtual" }, () => {});
    })");
    struct Case {
        const char* name_space;
        const char* path;
        bool on_load;
        bool expected;
    } cases[] = {
        { nullptr, "/x.txt", true, true },
        { "", "/x.txt", true, true },
        { nullptr, "/x.txt", true, true },  // a global filter matches every time
        { "", "/only/here", true, true },
        { "file", "/x.txt", true, false },  // "file" given as text looks among the named lists only
        { nullptr, "/x.ts", true, false },
        { "virtual", "v:1", false, true },
        { "virtual", "v:1", false, true },  // sticky: the same answer again
        { "virtual", "a v:1", false, false },
        { nullptr, "v:1", false, false },
        { "never", "/x.txt", true, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.name_space, c.path, c.on_load), c.expected) << (c.name_space ? c.name_space : "(none)") << " " << c.path;
}

// The main thread holds the engine's lock while it waits in join, so matching must not need that
// lock: a worker that asked for it would wait for ever.
TEST_F(BundlerPlugin, BundlerThreadsMatchAtTheSameTime)
{
    setup(R"((build) => {
        build.onLoad({ filter: /\.css$/ }, () => {});
        build.onLoad({ filter: /^\/assets\// }, () => {});
        build.onResolve({ filter: /^@scope\/(a|b)$/, namespace: "pkg" }, () => {});
    })");
    // Mismatches are counted during the run and judged once after the join.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop changes it; the rest is captured by reference
        // and outlives the threads because of the join.
        threads.emplace_back([&, t] {
            const std::string load_paths[] = { "/x.css", "/assets/logo.png", "/src/a.ts" };
            const std::string pkg = "pkg", none;
            for (int i = 0; i < 2000; i++) {
                // The offset t starts the threads on different paths, so unlike inputs tend to be
                // matched at the same moment.
                const std::string& path = load_paths[(i + t) % 3];
                KivString subject = host_text(path);
                // Index 2 is "/src/a.ts", the one path that neither filter accepts.
                bool expected = (i + t) % 3 != 2;
                if (JSBundlerPlugin__hasMatchingFilter(plugin, nullptr, &subject, true) != expected)
                    wrong++;
                // Odd rounds ask for "@scope/a", which the filter accepts, and even rounds for
                // "@scope/c", which it rejects; the expected result is thus i % 2.
                std::string specifier = i % 2 ? "@scope/a" : "@scope/c";
                KivString space = host_text(pkg);
                KivString spec = host_text(specifier);
                if (JSBundlerPlugin__hasMatchingFilter(plugin, &space, &spec, false) != bool(i % 2))
                    wrong++;
            }
        });
    }
    // The threads use the plugin and local variables, so they must end before this function
    // returns and TearDown detaches the plugin.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(BundlerPlugin, LoadCallbacksAnswerThroughTheBundlersCallbacks)
{
    // Callbacks are tried in the order of registration, and undefined passes the request on.
    // "/skip/a.txt" matches the first filter, gets undefined, and is then answered by the .txt
    // callback.
    setup(R"((build) => {
        build.onLoad({ filter: /skip/ }, () => undefined);
        build.onLoad({ filter: /\.txt$/ }, args => ({ contents: args.path + ":" + args.loader + ":" + args.side, loader: "ts" }));
        build.onLoad({ filter: /obj$/ }, () => ({ loader: "object", exports: { a: 1 } }));
        build.onLoad({ filter: /cycle$/ }, () => { const o = {}; o.o = o; return { loader: "object", exports: o }; });
        build.onLoad({ filter: /later$/ }, () => Promise.resolve({ contents: "now" }));
        build.onLoad({ filter: /waits$/ }, () => new Promise(r => Promise.resolve().then(() => r({ contents: "waited", loader: "json" }))));
        build.onLoad({ filter: /css$/ }, () => ({ contents: "", loader: "nope" }));
        build.onLoad({ filter: /throws$/ }, () => { throw new Error("plugin failed"); });
    })");
    load("/skip/a.txt", "file", 1);
    load("/b.obj", "file", 2);
    load("/c.cycle", "file", 3);
    // The default loader is sent as 1, which script sees as "js", yet this result without a loader
    // is recorded as 2. The numbers sent and the numbers received are not interchangeable.
    load("/d.later", "file", 4, 1);
    // This promise resolves only after another one has, so it shows that the queue is drained
    // until it is empty and not just one step.
    load("/e.waits", "file", 5);
    // The loader name is checked even though contents are given, and an unknown one turns the
    // whole result into an error.
    load("/f.css", "file", 6);
    load("/g.throws", "file", 7);
    // Nothing matches this path, nor the namespace of the next request. Both must still be
    // answered, with null for contents and loader, since the bundler is waiting for each request.
    load("/none.md", "file", 8);
    load("/x", "other", 9);
    // An object result travels as JSON text and is recorded with 7, the same number as the "json"
    // loader. That is why a cyclic object cannot be delivered and becomes an error.
    std::vector<Answer> expected = {
        { "load", 1, "/skip/a.txt:js:client", "3" },
        { "load", 2, "{\"a\":1}", "7" },
        { "error", 3, "When using Kiv.build, onLoad plugin must return a JSON-serializable object: TypeError: JSON.stringify cannot serialize cyclic structures.", "1" },
        { "load", 4, "now", "2" },
        { "load", 5, "waited", "7" },
        { "error", 6, "Loader nope is not supported.", "1" },
        { "error", 7, "plugin failed", "1" },
        { "load", 8, "null", "null" },
        { "load", 9, "null", "null" },
    };
    // Equal sizes mean that no request was answered twice or left open, and they keep the indexing
    // below in range.
    ASSERT_EQ(answers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(answers[i].kind, expected[i].kind) << i;
        EXPECT_EQ(answers[i].request, expected[i].request) << i;
        EXPECT_EQ(answers[i].text, expected[i].text) << i;
        EXPECT_EQ(answers[i].detail, expected[i].detail) << i;
    }
}

TEST_F(BundlerPlugin, ResolveResultsAreCheckedBeforeTheBundlerSeesThem)
{
    // As with loads, null from a callback passes the request on: "pass" is answered by the second
    // callback registered for it.
    setup(R"((build) => {
        build.onResolve({ filter: /^rel$/ }, () => ({ path: "./x.js" }));
        build.onResolve({ filter: /^ext$/ }, () => ({ path: "./x.js", external: true }));
        build.onResolve({ filter: /^virt$/ }, () => ({ path: "v", namespace: "virtual" }));
        build.onResolve({ filter: /^dir$/ }, args => ({ path: args.resolveDir + "/" + args.kind }));
        build.onResolve({ filter: /^pass$/ }, () => null);
        build.onResolve({ filter: /^pass$/ }, () => ({ path: "/second" }));
        build.onResolve({ filter: /^bad$/ }, () => ({ path: 1 }));
    })");
    // The first two callbacks return the same relative path. Without external it is refused,
    // because a path in namespace "file" must be absolute; with external set it goes through
    // unchanged.
    resolve("rel", "file", 1);
    resolve("ext", "file", 2);
    // No onLoad callback is registered for "virtual", so nothing could supply the module's
    // contents, and the result is refused at this point.
    resolve("virt", "file", 3);
    // resolveDir is the directory of the importer, "/src", so the callback answers
    // "/src/import-statement".
    resolve("dir", "file", 4);
    resolve("pass", "file", 5);
    resolve("bad", "file", 6);
    // detail is the namespace in a "resolve" row and the error number in an "error" row. external
    // is false where it is left out.
    std::vector<Answer> expected = {
        { "error", 1, "onResolve plugin \"path\" must be absolute when the namespace is \"file\"", "0" },
        { "resolve", 2, "./x.js", "file", true },
        { "error", 3, "Expected onLoad plugin for namespace virtual to exist", "0" },
        { "resolve", 4, "/src/import-statement", "file" },
        { "resolve", 5, "/second", "file" },
        { "error", 6, "onResolve plugins 'path' field must be a string if provided", "0" },
    };
    ASSERT_EQ(answers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(answers[i].kind, expected[i].kind) << i;
        EXPECT_EQ(answers[i].text, expected[i].text) << i;
        EXPECT_EQ(answers[i].detail, expected[i].detail) << i;
        EXPECT_EQ(answers[i].external, expected[i].external) << i;
    }
}

TEST_F(BundlerPlugin, RegistrationErrorsAndTheBuildObject)
{
    struct Case {
        // A single statement that is placed inside the setup function; message is the text of the
        // error it must throw.
        const char* body;
        const char* message;
    } cases[] = {
        { "build.onLoad(null, () => {})", "Expected an object with \"filter\" RegExp" },
        { "build.onLoad({ filter: /x/ }, 1)", "lmao callback must be a function" },
        { "build.onLoad({ filter: 'x' }, () => {})", "filter must be a RegExp" },
        { "build.onLoad({ filter: /x/, namespace: 'a b' }, () => {})", "namespace can only contain $a-zA-Z0-9_\\-" },
        { "build.onLoad({ filter: /x/, namespace: 5 }, () => {})", "namespace must be a string" },
        { "build.onStart(() => {})", "onStart() is not supported in Tandor yet" },
        { "build.module()", "module() is not supported in Kiv.build() yet. Only via Kiv.plugin() at runtime" },
        { "build.addPreload()", "addPreload() is not supported in Kiv.build() yet." },
        { "build.onBeforeParse({ filter: /x/ }, { napiModule: {}, symbol: 'f' })", "onBeforeParse `napiModule` must be a Napi module which exports the `KIV_PLUGIN_NAME` symbol." },
    };
    for (const Case& c : cases) {
        // caught is reset first, so a statement that does not throw gives "undefined" and not the
        // message of the row before.
        std::string text = std::string("(build) => { globalThis.caught = undefined; try { ") + c.body + "; } catch (e) { globalThis.caught = e.message; } }";
        // The flag marks the build as a Tandor one, which is what the message expected for onStart
        // refers to.
        setup(text, true);
        EXPECT_EQ(std::string(eval("String(globalThis.caught)").toWTFString(global).utf8().data()), c.message) << c.body;
    }
    setup("(build) => { globalThis.options = JSON.stringify(build.initialOptions); }");
    // The text comparison also fixes the order of the keys: the given options come first, then the
    // derived ones. minify: true spreads into three settings, root is repeated as outbase, and
    // target "kiv" gives platform "node".
    EXPECT_EQ(std::string(eval("options").toWTFString(global).utf8().data()),
        "{\"entrypoints\":[\"/a.ts\"],\"minify\":true,\"target\":\"kiv\",\"root\":\"/r\",\"bundle\":true,\"entryPoints\":[\"/a.ts\"],"
        "\"minifyIdentifiers\":true,\"minifyWhitespace\":true,\"minifySyntax\":true,\"outbase\":\"/r\",\"platform\":\"node\"}");
}

TEST_F(BundlerPlugin, DeferredPromisesSettleOnceInCreationOrderAndDetachingSilencesTheObject)
{
    EncodedJSValue first = JSBundlerPlugin__newDeferredPromise(plugin);
    EncodedJSValue second = JSBundlerPlugin__newDeferredPromise(plugin);
    JSC::VM& engine = global->vm();
    // As properties of the global, the promises can be reached by script and stay alive while the
    // test runs.
    global->putDirect(engine, JSC::Identifier::fromString(engine, "first"_s), bridge::decode(first));
    global->putDirect(engine, JSC::Identifier::fromString(engine, "second"_s), bridge::decode(second));
    eval("globalThis.order = []; first.then(() => order.push(1)); second.then(() => order.push(2));");
    JSBundlerPlugin__settleDeferredPromises(plugin, false);
    JSBundlerPlugin__settleDeferredPromises(plugin, true);  // nothing left
    engine.drainMicrotasks();
    EXPECT_EQ(std::string(eval("order.join()").toWTFString(global).utf8().data()), "1,2");
    // Still fulfilled, so the second call, which passed true, did not reach a promise that was
    // already settled.
    EXPECT_EQ(JSC::jsCast<JSC::JSPromise*>(bridge::decode(first))->status(engine), JSC::JSPromise::Status::Fulfilled);

    // The filter matches everything, so the silence checked at the end comes from detaching and
    // not from a missing callback.
    setup("(build) => { build.onLoad({ filter: /./ }, () => ({ contents: 'x' })); }");
    // TearDown detaches the same object again, so detaching has to work twice.
    JSBundlerPlugin__detach(plugin);
    global->putDirect(engine, JSC::Identifier::fromString(engine, "plugin"_s), plugin);
    // The arguments are placeholders. A detached plugin's methods must return undefined without
    // throwing or calling the bundler.
    EXPECT_TRUE(eval("[plugin.addError(1, 2, 1), plugin.onLoadAsync(1, 'x', 2), plugin.onResolveAsync(1, '/x', 'file', false), plugin.generateDeferPromise(1)].every(x => x === undefined)").isTrue());
    load("/a", "file", 1);
    EXPECT_TRUE(answers.empty());
}

// Native parse hooks as an addon would register them.
struct HookLog {
    std::vector<std::string> calls;
};
// Hooks are bare function pointers and cannot capture, so they log to a file-level object that the
// test clears before each run.
HookLog hook_log;
// Static storage, because the test still reads the text through source_ptr after the hook has
// returned.
const char replaced_text[] = "replaced";

void hook_replacing(const NativeParseArguments* arguments, NativeParseResult* result)
{
    // external is the pointer given at registration; the test registers 7 and expects "replace:7".
    hook_log.calls.push_back(std::string("replace:") + std::to_string(reinterpret_cast<uintptr_t>(arguments->external)));
    result->source_ptr = replaced_text;
    // sizeof counts the terminating NUL, which is not part of the source.
    result->source_len = sizeof replaced_text - 1;
}
void hook_loader_only(const NativeParseArguments*, NativeParseResult* result)
{
    // The name can be read while the hook runs. This hook must be registered with a plugin name,
    // because a std::string cannot be built from a null pointer.
    hook_log.calls.push_back("loader:" + std::string(running_native_plugin_name()));
    result->loader = 3;
}
void hook_observing(const NativeParseArguments*, NativeParseResult* result)
{
    // Logs the result as this hook receives it, which reveals whether an earlier hook's changes
    // are still in it.
    hook_log.calls.push_back("observe:" + std::to_string(result->loader) + ":" + std::string(result->source_ptr, result->source_len));
}

TEST_F(BundlerPlugin, NativeParseHooksStopAtTheFirstNewSourceAndStartFromTheFilesContents)
{
    // Hooks are registered with the engine's compiled expression, which is taken here out of the
    // object that a literal evaluates to.
    auto regexp = [&](const char* text) { return JSC::jsCast<JSC::RegExpObject*>(eval(text))->regExp(); };
    auto* object = JSC::jsCast<Kiv::JSBundlerPlugin*>(plugin);
    EXPECT_FALSE(JSBundlerPlugin__hasNativeParseHooks(plugin));
    object->add_native_parse_hook(regexp("/\\.a$/"), "file"_s, hook_loader_only, nullptr, "first-plugin");
    object->add_native_parse_hook(regexp("/\\.a$/"), ""_s, hook_observing, nullptr, nullptr);
    object->add_native_parse_hook(regexp("/./"), "ns"_s, hook_replacing, reinterpret_cast<void*>(7), nullptr);
    object->add_native_parse_hook(regexp("/./"), "ns"_s, hook_observing, nullptr, nullptr);
    EXPECT_TRUE(JSBundlerPlugin__hasNativeParseHooks(plugin));

    const char file_text[] = "original";
    // saved is not handed over by an address of its own; the runner gets only the address of
    // result. Keep the two together and in this order.
    struct Records {
        NativeParseSavedSource saved;
        NativeParseResult result;
    } records {};
    auto run = [&](const char* name_space, const char* path) {
        hook_log.calls.clear();
        records = {};
        // Both records start with the file's text and loader 1, so any difference afterwards was
        // made by a hook.
        records.saved = { file_text, sizeof file_text - 1, 0, {}, 1 };
        records.result = { 64, file_text, sizeof file_text - 1, 1, nullptr, nullptr, nullptr, nullptr };
        NativeParseArguments arguments { 64, nullptr, path, strlen(path), name_space, strlen(name_space), 1, nullptr };
        int32_t flag = 1;
        NativeParseContextView context { &flag, &records.result };
        std::string space_text = name_space, path_text = path;
        KivString space = host_text(space_text);
        KivString subject = host_text(path_text);
        return JSBundlerPlugin__runNativeParseHooks(plugin, &context, &space, &subject, &arguments, &records.result);
    };
    // The return value is the number of hooks run. The first hook sets loader 3, yet the second
    // logs loader 1 and the original text: each hook starts from the file's contents and not from
    // its predecessor's result. The hook registered for "file" runs for the empty namespace.
    EXPECT_EQ(run("", "/x.a"), 2);
    EXPECT_EQ(hook_log.calls, (std::vector<std::string> { "loader:first-plugin", "observe:1:original" }));
    // The count is 1 although two hooks match, because new source text ends the run and the
    // observing hook is not called.
    EXPECT_EQ(run("ns", "/x.a"), 1);
    EXPECT_EQ(hook_log.calls, (std::vector<std::string> { "replace:7" }));
    EXPECT_EQ(std::string(records.result.source_ptr, records.result.source_len), "replaced");
    // 0 means that the namespace has hooks but none matches the path; -1 below means that no hooks
    // are found for the namespace. "file" gives -1 because its hook is filed under the empty
    // namespace.
    EXPECT_EQ(run("", "/x.b"), 0);
    EXPECT_EQ(run("file", "/x.a"), -1);
    EXPECT_EQ(run("never", "/x.a"), -1);
    // The name set for a running hook does not outlast the run.
    EXPECT_EQ(running_native_plugin_name(), nullptr);
}

TEST_F(BundlerPlugin, RuntimeLoadCallbacksByNamespaceAndPathOfAModuleKey)
{
    // These callbacks belong to the global and not to the fixture's plugin object. The first two
    // share the group for ordinary files, where the one registered first answers.
    eval(R"(Kiv.plugin({ setup(build) {
        build.onLoad({ filter: /.*/ }, args => ({ seen: "default " + args.path }));
        build.onLoad({ filter: /.*/, namespace: "file" }, args => ({ seen: "file " + args.path }));
        build.onLoad({ filter: /.*/, namespace: "ns" }, args => ({ seen: "ns " + args.path }));
    } }))");
    struct Case {
        const char* specifier;
        const char* seen;  // "" when nothing answers
    } cases[] = {
        { "ns:some/path.x", "ns some/path.x" },
        { "ns:", "ns " },
        { "/abs/file.txt", "default /abs/file.txt" },
        { "/abs/file.Ã©", "default /abs/file.Ã©" },
        { "/abs/noext", "" },
        { "/abs/file.1x", "" },
        { ":x", "default :x" },
        { "file:/a.js", "" },  // "file" given as text finds no named group
        { "other:x", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        WTF::String specifier = WTF::String::fromUTF8(c.specifier);
        EncodedJSValue answer = plugins::run_on_load_for_specifier(global, specifier);
        std::string seen;
        // The empty value means that no callback answered. It is not an object, so it must not
        // reach the property read below.
        if (answer != js_value::empty)
            seen = bridge::decode(answer).get(global, JSC::Identifier::fromString(global->vm(), "seen"_s)).toWTFString(global).utf8().data();
        EXPECT_EQ(seen, c.seen) << c.specifier;
    }
    // Detaching the fixture's plugin does not remove runtime plugins, so they are cleared here
    // before other tests use the shared global.
    eval("Kiv.plugin.clearAll()");
    EXPECT_EQ(plugins::run_on_load_for_specifier(global, "ns:x"_s), js_value::empty);
}

// 2 is the fallback for an unknown or missing extension. "/a.d/b" gets it too, since a dot in a
// directory name does not start an extension.
TEST(RuntimePlugins, DefaultLoaderOfAPath)
{
    struct Case {
        const char* path;
        uint8_t code;
    } cases[] = {
        { "/a/b.tsx", 4 }, { "/a/b.jsonc", 7 }, { "/a/b.ts", 3 }, { "/a/b.toml", 9 }, { "/a/b.unknown", 2 }, { "/a/b", 2 }, { "/a.d/b", 2 }, { "/a/b.txt", 14 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugins::default_loader_for_path(c.path), c.code) << c.path;
}

}  // namespace
}  // namespace kiv
