// The transpiler cache under isolated test runs: a module loaded from a cache entry still hands the
// engine its stored module information, so the engine links it from that summary. The observable:
// an import attribute `type` that only the loader knows ("toml"; the engine's own parse rejects
// it) works in a module whose text came from the cache.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <JavaScriptCore/JSLock.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/fetch_state.h"
#include "module/module_loader.h"
#include "module/transpiler_cache.h"
#include "vm/entry_point.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

VirtualMachine* test_vm()
{
    if (VirtualMachine* existing = VirtualMachine::get())
        return existing;
    vm::initialize_runtime_once(false, &module_loader::fill_runtime_hooks);
    VirtualMachineOptions options;
    options.is_main_thread = true;
    AnyErrorCode error = AnyError::none;
    return VirtualMachine::init(options, error);
}

TEST(TranspilerCacheIsolatedRuns, AModuleFromTheCacheIsLinkedFromItsStoredSummary)
{
    VirtualMachine* vm = test_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);

    char pattern[] = "/tmp/kiv-cache-isolation-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    ::setenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH", (dir + "/cache").c_str(), 1);
    module_loader::RuntimeTranspilerCache::reset_for_testing();

    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; };
    write("data.toml", "answer = 42\n");
    // Two entry files with the same text (over the cache's 4,096-byte minimum): the second is
    // served by the entry the first one stored.
    std::string text = "import data from './data.toml' with { type: 'toml' };\n"
                       "const answer: number = data.answer;\n"
                       "globalThis.result = (globalThis.result ?? '') + answer + ';';\n";
    text += "// " + std::string(4200, 'x') + "\n";
    write("first.ts", text);
    write("second.ts", text);

    uint64_t hits_before = module_loader::RuntimeTranspilerCache::hit_count();
    module_loader::test_run_active = true;
    module_loader::loader_state().test_isolation = true;
    for (const char* name : {"first.ts", "second.ts"}) {
        AnyErrorCode error = AnyError::none;
        EncodedJSValue promise = vm->load_entry_point(dir + "/" + name, error);
        ASSERT_NE(promise, js_value::empty) << name << ": " << AnyError::name(error);
        if (entry_point::promise_state(promise) != entry_point::PromiseState::fulfilled) {
            JSC::JSValue reason = bridge::decode(entry_point::promise_result(promise));
            ADD_FAILURE() << name << ": " << reason.toWTFString(vm->global).utf8().data();
        }
    }
    module_loader::loader_state().test_isolation = false;
    module_loader::test_run_active = false;

    EXPECT_EQ(module_loader::RuntimeTranspilerCache::hit_count(), hits_before + 1);
    JSC::JSGlobalObject* global = vm->global;
    JSC::JSValue result = global->get(global, JSC::Identifier::fromString(global->vm(), "result"_s));
    EXPECT_EQ(std::string(result.toWTFString(global).utf8().data()), "42;42;");

    ::unsetenv("KIV_RUNTIME_TRANSPILER_CACHE_PATH");
    module_loader::RuntimeTranspilerCache::reset_for_testing();
    fs::remove_all(dir);
}

} // namespace
} // namespace kiv
