#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/bridge_internal.h"
#include "engine/caller_positions.h"
#include "engine/deep_equality.h"
#include "engine/global_object.h"
#include "engine/module_services.h"
#include "module/module_loader.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"
#include "vm/vm_glue.h"
#include "vm/worker/message_clone.h"
#include "vm/worker/web_worker.h"

namespace kiv {
namespace {

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = [] {
        vm::initialize_runtime_once(false, &module_loader::fill_runtime_hooks);
        // Another test of this executable may have started the runtime without the loader.
        Host::RuntimeHooks hooks = Host::runtime_hooks();
        module_loader::fill_runtime_hooks(hooks);
        Host::set_runtime_hooks(hooks);
        if (VirtualMachine* existing = VirtualMachine::get())
            return existing;
        VirtualMachineOptions options;
        options.is_main_thread = true;
        AnyErrorCode error = AnyError::none;
        return VirtualMachine::init(options, error);
    }();
    return vm;
}

std::string fixture(const std::string& name, const std::string& text)
{
    static std::string dir = [] {
        char pattern[] = "/tmp/kiv-worker-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        // The folder goes when the test process ends (the path outlives the static string).
        static char made_path[64];
        if (made && std::strlen(made) < sizeof made_path && std::strcpy(made_path, made))
            std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made_path, ignored); });
        return std::string(made ? made : "/tmp");
    }();
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        lock = new JSC::JSLockHolder(*vm->engine_vm);
    }
    void TearDown() override { delete lock; }

    JSC::JSValue eval(const std::string& source)
    {
        EncodedJSValue exception = js_value::empty;
        EncodedJSValue result = JSGlobalObject__evaluateReplSource(vm->global, source.data(), source.size(), "test", 4, &exception);
        EXPECT_FALSE(exception) << source;
        return bridge::decode(result);
    }

    void run_loop()
    {
        EventLoop* loop = vm->event_loop;
        loop->run_turn(TurnMode::no_wait);
        while (vm->is_event_loop_alive() || vm->has_pending_immediates()) {
            loop->run_turn(TurnMode::once);
        }
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(WorkerTest, ValuesSurviveTheRoundTripDeeplyEqual)
{
    const char* cases[] = {
        "undefined", "null", "true", "-0", "1.5", "'text'", "'\\u00e9\\u4e2d'", "12345678901234567890n",
        "({ a: 1, b: [1, 'x', { c: null }] })", "[1, , 3]", "new Date(5)", "/a+b/gi",
        "new Map([[1, { x: 2 }], ['k', [3]]])", "new Set([1, 'two', 3])", "new Uint16Array([1, 65535])",
        "new Float64Array([0.5, -2])", "new Uint8Array([9, 8]).buffer", "new DataView(new ArrayBuffer(4))",
        "Object.assign([1, 2], { named: 'kept' })",
    };
    for (const char* source : cases) {
        JSC::JSValue value = eval(std::string("(") + source + ")");
        message_clone::Bytes bytes;
        ASSERT_TRUE(message_clone::serialize(vm->global, bridge::encode(value), bytes)) << source;
        EncodedJSValue copy = message_clone::deserialize(vm->global, bytes);
        ASSERT_TRUE(copy) << source;
        EXPECT_TRUE(JSValue__strictDeepEquals(bridge::encode(value), copy, vm->global)) << source;
        if (value.isObject())
            EXPECT_NE(bridge::decode(copy), value) << source << " is a new object";
    }
}

TEST_F(WorkerTest, SharedAndCyclicReferencesStayShared)
{
    JSC::JSValue value = eval("(() => { const inner = {}; const o = { a: inner, b: inner }; o.self = o; return o; })()");
    message_clone::Bytes bytes;
    ASSERT_TRUE(message_clone::serialize(vm->global, bridge::encode(value), bytes));
    vm->global->putDirect(vm->global->vm(), JSC::Identifier::fromString(vm->global->vm(), "copied"_s), bridge::decode(message_clone::deserialize(vm->global, bytes)));
    EXPECT_TRUE(eval("copied.a === copied.b && copied.self === copied && copied !== copied.a").isTrue());
}

TEST_F(WorkerTest, FunctionsSymbolsAndNativeObjectsAreRefusedWithDataCloneError)
{
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        { "(function f() {})", "function f() {} could not be cloned." },
        { "Symbol('s')", "Symbol(s) could not be cloned." },
        { "({ nested: [Promise.resolve()] })", "#<Promise> could not be cloned." },
        { "new WeakMap()", "#<WeakMap> could not be cloned." },
    };
    for (const Case& c : cases) {
        JSC::JSValue value = eval(std::string("(") + c.source + ")");
        message_clone::Bytes bytes;
        auto scope = DECLARE_CATCH_SCOPE(vm->global->vm());
        EXPECT_FALSE(message_clone::serialize(vm->global, bridge::encode(value), bytes)) << c.source;
        ASSERT_TRUE(scope.exception()) << c.source;
        JSC::JSObject* error = JSC::asObject(scope.exception()->value());
        scope.clearException();
        JSC::VM& engine = vm->global->vm();
        EXPECT_EQ(error->get(vm->global, engine.propertyNames->name).toWTFString(vm->global), "DataCloneError"_s);
        EXPECT_EQ(error->get(vm->global, engine.propertyNames->message).toWTFString(vm->global), WTF::String::fromUTF8(c.message));
    }
}

TEST_F(WorkerTest, TruncatedBytesFailInsteadOfReadingPastTheEnd)
{
    JSC::JSValue value = eval("({ list: [1, 2, 'three'], when: new Date(1) })");
    message_clone::Bytes bytes;
    ASSERT_TRUE(message_clone::serialize(vm->global, bridge::encode(value), bytes));
    auto scope = DECLARE_CATCH_SCOPE(vm->global->vm());
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        message_clone::Bytes part(bytes.begin(), bytes.begin() + cut);
        EXPECT_FALSE(message_clone::deserialize(vm->global, part)) << cut;
        scope.clearException();
    }
}

TEST_F(WorkerTest, WorkersExchangeMessagesAndEndWithoutLeakingTheirVMs)
{
    std::string worker = fixture("echo.mjs", "self.onmessage = (e) => postMessage({ back: e.data.n * 2, main: Kiv.isMainThread });\n");
    std::string main = fixture("main.mjs",
        "globalThis.results = [];\n"
        "let left = 8;\n"
        "function start(i) {\n"
        "  const w = new Worker(" + std::string("\"") + worker + "\");\n"
        "  w.onmessage = (e) => { results.push(e.data.back + ':' + e.data.main); w.terminate(); };\n"
        "  w.addEventListener('close', () => { if (--left > 0) start(i + 1); });\n"
        "  w.postMessage({ n: i });\n"
        "}\n"
        "start(1);\n");
    uint32_t before = VirtualMachine::live_count();
    EncodedJSValue promise = js_value::empty;
    ASSERT_TRUE(load_module_and_wait(*vm, main, promise));
    run_loop();
    EXPECT_EQ(eval("results.join(' ')").toWTFString(vm->global), "2:false 4:false 6:false 8:false 10:false 12:false 14:false 16:false"_s);
    // Each VM is freed before its close event; the thread's own count drops just after it.
    EXPECT_EQ(VirtualMachine::live_count(), before);
    for (int i = 0; i < 2000 && WebWorker::live_count() != 0; ++i)
        usleep(1000);
    EXPECT_EQ(WebWorker::live_count(), 0u);
}

TEST_F(WorkerTest, HotReloadTasksCollapseIntoOneReloadThatEvaluatesTheEntryAgain)
{
    std::string main = fixture("reloaded.mjs", "globalThis.evaluations = (globalThis.evaluations ?? 0) + 1;\n");
    VirtualMachine::reset_module_registry = [](VirtualMachine& machine) {
        HostString key = HostString::utf8(machine.main_path);
        JSGlobalObject__deleteModuleRegistryEntry(machine.global, &key);
    };
    AnyErrorCode error = AnyError::none;
    ASSERT_TRUE(vm->load_entry_point(main, error));
    EXPECT_EQ(eval("evaluations").asNumber(), 1);
    std::atomic<uint32_t> pending { 3 };
    vm->event_loop->enqueue_task(Task { &pending, task_kind::hot_reload });
    vm->event_loop->enqueue_task(Task { &pending, task_kind::hot_reload });
    uint32_t generation = vm->reload_generation;
    vm->event_loop->run_turn(TurnMode::no_wait);
    EXPECT_EQ(eval("evaluations").asNumber(), 2);
    EXPECT_EQ(vm->reload_generation, generation + 1);
    EXPECT_EQ(pending.load(), 0u);
}

TEST(WorkerOptions, NoAddonsCountsOnlyAmongTheLeadingOptions)
{
    struct Case {
        std::vector<std::string> exec_argv;
        bool allowed;
    } cases[] = {
        { {}, true },
        { { "--no-addons", "x.js" }, false },
        { { "x.js", "--no-addons" }, true },
        { { "--", "--no-addons" }, true },
        { { "--smol", "--no-addons" }, false },
        { { "", "--no-addons" }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebWorker::addons_allowed_for(c.exec_argv), c.allowed);
}

TEST(WorkerEntry, SpecifiersResolveToFiles)
{
    std::string path = fixture("entry.mjs", "");
    std::string dir = path.substr(0, path.rfind('/'));
    std::string plain = fixture("plain.js", "");
    std::string typed = fixture("typed.ts", "");
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::string error;
    struct Case {
        std::string specifier;
        std::string expected;
    } cases[] = {
        { path, path },
        { "./entry.mjs", path },
        { "entry.mjs", path },
        { "./sub/../entry.mjs", path },
        { "file://" + path, path },
        { "./plain", plain },
        { "./typed", typed },
    };
    for (const Case& c : cases) {
        auto resolved = WebWorker::resolve_entry_point_specifier(c.specifier, error);
        ASSERT_TRUE(resolved) << c.specifier << ": " << error;
        EXPECT_EQ(*resolved, c.expected) << c.specifier;
    }
    EXPECT_FALSE(WebWorker::resolve_entry_point_specifier("./missing.mjs", error));
    EXPECT_EQ(error, "Error resolving Worker entry point: Cannot find module \"./missing.mjs\"");
    EXPECT_FALSE(WebWorker::resolve_entry_point_specifier("file://relative", error));
    EXPECT_EQ(error, "Invalid file URL: \"file://relative\"");
}

}  // namespace
}  // namespace kiv
