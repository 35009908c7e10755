#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/SourceProvider.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "module/fetch_state.h"
#include "module/isolation_cache.h"
#include "module/module_loader.h"
#include "vm/entry_point.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"
#include "vm/vm_glue.h"
#include "engine/strong.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

// A fresh directory of module files for the whole executable.
const std::string& fixture_dir()
{
    static std::string dir = [] {
        char pattern[] = "/tmp/kiv-module-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        // The folder goes when the test process ends (the path outlives the static string).
        static char made_path[64];
        if (made && std::strlen(made) < sizeof made_path && std::strcpy(made_path, made))
            std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made_path, ignored); });
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

std::string write_file(const std::string& name, const std::string& text)
{
    std::string path = fixture_dir() + "/" + name;
    size_t slash = path.rfind('/');
    for (size_t at = path.find('/', fixture_dir().size() + 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream(path) << text;
    return path;
}

// A directory of its own for one test, made at the call: the resolver's cached listings of the
// shared fixture directory (read by earlier tests) do not know files written later.
std::string own_directory()
{
    std::string pattern = fixture_dir() + "/own-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return made ? std::string(made) + "/" : fixture_dir() + "/";
}

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    return vm;
}

TEST(ResolveModuleKey, PathsPackagesBuiltinsAndFileURLsResolveToTheirKeys)
{
    VirtualMachine* vm = test_vm();
    ASSERT_NE(vm, nullptr);
    std::string own = own_directory();
    auto write_file = [&](const std::string& name, const std::string& text) { return kiv::write_file(own.substr(fixture_dir().size() + 1) + name, text); };
    std::string main = write_file("main.mjs", "");
    std::string dep = write_file("lib/dep.js", "");
    std::string index = write_file("lib/index.ts", "");
    write_file("node_modules/pkg/package.json", R"({"name":"pkg","exports":{".":{"import":"./esm.mjs","require":"./cjs.cjs"},"./feature":"./feature/x.js"}})");
    std::string pkg_esm = write_file("node_modules/pkg/esm.mjs", "");
    std::string pkg_feature = write_file("node_modules/pkg/feature/x.js", "");
    write_file("node_modules/plain/package.json", R"({"name":"plain","main":"./main.js"})");
    std::string plain_main = write_file("node_modules/plain/main.js", "");
    struct Case {
        std::string specifier;
        std::string referrer;
        std::string expected;
    } cases[] = {
        { "./lib/dep.js", main, dep },
        { "../main.mjs", dep, main },
        { "./../lib/./dep.js", dep, dep },
        { dep, main, dep },
        { "file://" + dep, main, dep },
        { "./dep", dep, dep },
        { "./lib", main, index },
        { "./lib/dep.js?raw", main, dep + "?raw" },
        { "./dep.js", dep + "?from=/elsewhere/x", dep },
        { "pkg", main, pkg_esm },
        { "pkg/feature", dep, pkg_feature },
        { "plain", main, plain_main },
        { "node:fs", main, "node:fs" },
        { "fs", main, "node:fs" },
        { "kiv:wrap", main, "kiv:wrap" },
    };
    for (const Case& c : cases) {
        std::string key, error;
        ASSERT_TRUE(module_loader::resolve_module_key(*vm, c.specifier, c.referrer, 2, key, error)) << c.specifier << ": " << error;
        EXPECT_EQ(key, c.expected) << c.specifier;
    }
}

TEST(ResolveModuleKey, WhatResolvesToNothingFailsWithTheResolveMessageText)
{
    VirtualMachine* vm = test_vm();
    ASSERT_NE(vm, nullptr);
    std::string own = own_directory();
    auto write_file = [&](const std::string& name, const std::string& text) { return kiv::write_file(own.substr(fixture_dir().size() + 1) + name, text); };
    std::string main = write_file("main.mjs", "");
    write_file("lib/dep.js", "");
    write_file("node_modules/narrow/package.json", R"({"name":"narrow","exports":{".":"./esm.mjs"}})");
    write_file("node_modules/narrow/esm.mjs", "");
    struct Case {
        std::string specifier;
        uint8_t kind;
        std::string message;
    } cases[] = {
        { "./missing.js", 2, "Cannot find module './missing.js' from '" + main + "'" },
        { "lodash", 2, "Cannot find package 'lodash' from '" + main + "'" },
        { "lodash", 4, "Cannot find package 'lodash' from '" + main + "'" },
        { "narrow/not-exported", 2, "Package subpath './not-exported' is not defined by \"exports\" in " + own + "node_modules/narrow/package.json imported from " + main },
        { "node:nope", 2, "No such built-in module: node:nope" },
    };
    for (const Case& c : cases) {
        std::string key, error;
        EXPECT_FALSE(module_loader::resolve_module_key(*vm, c.specifier, main, c.kind, key, error)) << c.specifier << " -> " << key;
        EXPECT_EQ(error, c.message);
    }
}

class EntryLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        lock = new JSC::JSLockHolder(*vm->engine_vm);
    }
    void TearDown() override { delete lock; }

    std::string global_string(const char* name)
    {
        JSC::JSGlobalObject* global = vm->global;
        JSC::JSValue value = global->get(global, JSC::Identifier::fromString(global->vm(), WTF::String::fromLatin1(name)));
        return value.toWTFString(global).utf8().data();
    }
    std::string reason_message(EncodedJSValue promise)
    {
        JSC::JSValue reason = bridge::decode(entry_point::promise_result(promise));
        JSC::JSGlobalObject* global = vm->global;
        JSC::JSValue message = reason.get(global, JSC::Identifier::fromString(global->vm(), "message"_s));
        return message.toWTFString(global).utf8().data();
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(EntryLoading, TheEntryImportsItsDependenciesAndItsPromiseSettlesAfterTopLevelAwait)
{
    write_file("entry/util.mjs", "export const two = 2; globalThis.steps = ['util'];");
    std::string entry = write_file("entry/main.mjs",
        "import { two } from './util.mjs';\n"
        "steps.push('main');\n"
        "await new Promise(resolve => Promise.resolve().then(resolve));\n"
        "steps.push('after-await:' + two);\n");
    AnyErrorCode error = AnyError::none;
    EncodedJSValue promise = vm->load_entry_point(entry, error);
    ASSERT_NE(promise, js_value::empty) << AnyError::name(error);
    EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::fulfilled);
    EXPECT_EQ(global_string("steps"), "util,main,after-await:2");
    EXPECT_EQ(vm->main_path, entry);
    EXPECT_TRUE(vm->entry_loaded);
}

TEST_F(EntryLoading, LoadFailuresRejectTheEntryPromiseWithAClearMessage)
{
    struct Case {
        const char* name;
        const char* text;
        std::string message;
    } cases[] = {
        { "fail/throws.mjs", "throw new Error('top-level failure')", "top-level failure" },
        { "fail/missing.mjs", "import './nowhere.mjs'", "Cannot find module './nowhere.mjs' from '" + fixture_dir() + "/fail/missing.mjs'" },
        { "fail/syntax.mjs", "let = = 1;", "" },
        { "fail/directory.mjs", "import './folder'", "Cannot find module './folder' from '" + fixture_dir() + "/fail/directory.mjs'" },
        { "fail/typed.mjs", "import './typed.ts'", "" },
    };
    write_file("fail/folder/readme.txt", "no index here");
    write_file("fail/typed.ts", "export const x: number = (1 +;");
    for (const Case& c : cases) {
        std::string path = write_file(c.name, c.text);
        AnyErrorCode error = AnyError::none;
        EncodedJSValue promise = vm->load_entry_point(path, error);
        ASSERT_NE(promise, js_value::empty) << c.name;
        EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::rejected) << c.name;
        if (!c.message.empty())
            EXPECT_EQ(reason_message(promise), c.message) << c.name;
        entry_point::mark_promise_handled(promise);
    }
}

TEST_F(EntryLoading, AThrowingModuleIsReturnedRejectedWithoutTurningTheLoop)
{
    std::string path = write_file("fail/early.mjs", "throw 1");
    struct Marker {
        AnyTask any;
        bool ran = false;
    } marker;
    marker.any.callback = [](void* context) {
        static_cast<Marker*>(context)->ran = true;
        return HandlerResult::success;
    };
    marker.any.context = &marker;
    vm->event_loop->enqueue_task(marker.any.task());
    AnyErrorCode error = AnyError::none;
    EncodedJSValue promise = vm->load_entry_point(path, error);
    EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::rejected);
    entry_point::mark_promise_handled(promise);
    EXPECT_FALSE(marker.ran);
    vm->event_loop->run_turn(TurnMode::no_wait);
    EXPECT_TRUE(marker.ran);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(EntryLoading, LoadModuleAndWaitRunsTheLoopUntilTheModuleSettles)
{
    std::string path = write_file("glue/waits.mjs",
        "await new Promise(resolve => Promise.resolve().then(() => Promise.resolve().then(resolve)));\n"
        "globalThis.waited = 'yes';\n");
    EncodedJSValue promise = js_value::empty;
    ASSERT_TRUE(load_module_and_wait(*vm, path, promise));
    EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::fulfilled);
    EXPECT_EQ(global_string("waited"), "yes");
    JSValue__unprotect(promise);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(EntryLoading, AMissingFileRejectsWithTheModuleNotFoundCode)
{
    std::string path = write_file("codes/main.mjs", "import './absent.mjs'");
    AnyErrorCode error = AnyError::none;
    EncodedJSValue promise = vm->load_entry_point(path, error);
    ASSERT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::rejected);
    JSC::JSGlobalObject* global = vm->global;
    JSC::JSValue reason = bridge::decode(entry_point::promise_result(promise));
    JSC::JSValue code = reason.get(global, JSC::Identifier::fromString(global->vm(), "code"_s));
    EXPECT_EQ(code.toWTFString(global), "ERR_MODULE_NOT_FOUND"_s);
    JSC::JSValue specifier = reason.get(global, JSC::Identifier::fromString(global->vm(), "specifier"_s));
    EXPECT_EQ(specifier.toWTFString(global), "./absent.mjs"_s);
    entry_point::mark_promise_handled(promise);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Isolated test runs keep the source providers of module text (with their import and export
// summaries) for later global objects, and never those of values or built-in modules.
TEST_F(EntryLoading, IsolatedRunsKeepTheSourcesOfModuleTextOnly)
{
    module_loader::LoaderState& state = module_loader::loader_state();
    module_loader::test_run_active = true;
    state.test_isolation = true;
    JSC::VM& engine = *vm->engine_vm;
    module_loader::IsolationSourceProviderCache::clear(engine);
    std::string dep = write_file("isolated/dep.ts", "export const n: number = 2;\n");
    std::string data = write_file("isolated/data.json", "{\"k\": 1}\n");
    std::string main = write_file("isolated/main.mjs",
        "import { n } from './dep.ts';\n"
        "import d from './data.json';\n"
        "import process from 'node:process';\n"
        "globalThis.isolated = String(n + d.k) + typeof process;\n");
    EncodedJSValue promise = js_value::empty;
    bool loaded = load_module_and_wait(*vm, main, promise);
    module_loader::test_run_active = false;
    state.test_isolation = false;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::fulfilled);
    JSValue__unprotect(promise);
    EXPECT_EQ(global_string("isolated"), "3object");

    for (const std::string& kept : { main, dep }) {
        JSC::SourceProvider* provider = module_loader::IsolationSourceProviderCache::get(engine, WTF::String::fromUTF8(kept.c_str()));
        ASSERT_NE(provider, nullptr) << kept;
        EXPECT_STREQ(module_loader::isolation_source_type_name(*provider).characters(), "KivTranspiledModule") << kept;
    }
    EXPECT_EQ(module_loader::IsolationSourceProviderCache::get(engine, WTF::String::fromUTF8(data.c_str())), nullptr);
    EXPECT_EQ(module_loader::IsolationSourceProviderCache::get(engine, "node:process"_s), nullptr);
    module_loader::IsolationSourceProviderCache::clear(engine);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// After the registry is reset (hot reload), the entry and its imports load and evaluate again: a
// changed file is read again, except under test isolation, where the kept source is reused.
TEST_F(EntryLoading, ARegistryResetEvaluatesTheModulesAgain)
{
    ASSERT_NE(VirtualMachine::reset_module_registry, nullptr);
    struct Case {
        const char* folder;
        bool isolated;
        const char* after_reset;
    } cases[] = {
        { "reset_plain", false, "one,two" },
        { "reset_isolated", true, "one,one" },
    };
    for (const Case& c : cases) {
        module_loader::LoaderState& state = module_loader::loader_state();
        module_loader::test_run_active = c.isolated;
        state.test_isolation = c.isolated;
        std::string folder = c.folder;
        std::string dep = write_file(folder + "/dep.ts", "export const word: string = 'one';\n");
        std::string main = write_file(folder + "/main.mjs",
            "import { word } from './dep.ts';\n"
            "(globalThis.words ??= []).push(word);\n");
        vm->global->putDirect(vm->global->vm(), JSC::Identifier::fromString(vm->global->vm(), "words"_s), JSC::jsUndefined());
        EncodedJSValue promise = js_value::empty;
        ASSERT_TRUE(load_module_and_wait(*vm, main, promise)) << c.folder;
        JSValue__unprotect(promise);
        write_file(folder + "/dep.ts", "export const word: string = 'two';\n");
        VirtualMachine::reset_module_registry(*vm);
        ASSERT_TRUE(load_module_and_wait(*vm, main, promise)) << c.folder;
        EXPECT_EQ(entry_point::promise_state(promise), entry_point::PromiseState::fulfilled) << c.folder;
        JSValue__unprotect(promise);
        EXPECT_EQ(global_string("words"), c.after_reset) << c.folder;
        module_loader::test_run_active = false;
        state.test_isolation = false;
        module_loader::IsolationSourceProviderCache::clear(*vm->engine_vm);
        VirtualMachine::reset_module_registry(*vm);
    }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Isolated test files each get a fresh global object on the same VM: the second one evaluates the
// modules again from the kept sources (a file changed on disk in between is not read again), and
// without isolation it reads the file again.
TEST_F(EntryLoading, AFreshGlobalObjectOfAnIsolatedRunReusesTheKeptSources)
{
    struct Case {
        const char* folder;
        bool isolated;
        const char* in_fresh_global;
    } cases[] = {
        { "fresh_isolated", true, "one" },
        { "fresh_plain", false, "two" },
    };
    for (const Case& c : cases) {
        module_loader::LoaderState& state = module_loader::loader_state();
        module_loader::test_run_active = c.isolated;
        state.test_isolation = c.isolated;
        std::string folder = c.folder;
        write_file(folder + "/dep.ts", "export const word: string = 'one';\n");
        std::string main = write_file(folder + "/main.mjs", "import { word } from './dep.ts';\nglobalThis.word = word;\n");
        EncodedJSValue promise = js_value::empty;
        ASSERT_TRUE(load_module_and_wait(*vm, main, promise)) << c.folder;
        JSValue__unprotect(promise);
        EXPECT_EQ(global_string("word"), "one") << c.folder;
        write_file(folder + "/dep.ts", "export const word: string = 'two';\n");

        Host::GlobalObject* first = vm->global;
        Host::GlobalObject* fresh = GlobalObject__createForTestIsolation(first, 1);
        vm->global = fresh;
        bool loaded = load_module_and_wait(*vm, main, promise);
        std::string word = global_string("word");
        vm->global = first;
        module_loader::test_run_active = false;
        state.test_isolation = false;
        module_loader::IsolationSourceProviderCache::clear(*vm->engine_vm);
        ASSERT_TRUE(loaded) << c.folder;
        JSValue__unprotect(promise);
        EXPECT_EQ(word, c.in_fresh_global) << c.folder;
    }
}

}  // namespace
}  // namespace kiv
