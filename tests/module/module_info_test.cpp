/*
 * Follows a module summary from its making to a linked module: serialized and viewed again,
 * attached to a source provider, and turned into an engine module record. Summary builds the input
 * by hand. The ModuleRecords fixture installs runtime hooks that serve modules from a table, so
 * the engine resolves, fetches, links and runs them without files. Where a module and its summary
 * disagree, the outcome shows which one the engine used. The final test drops the hooks' table and
 * runs real files through the whole loader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdlib.h>
#include <string>
#include <vector>

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/JSScriptFetchParameters.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "module/fetch_state.h"
#include "module/module_info.h"
#include "module/module_loader.h"
#include "vm/entry_point.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"
#include "toolchain/module_info.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

using module_loader::ModuleInfoView;
using Kind = kiv::ModuleInfo::RecordKind;

// A summary made record by record, the way the transpiler would describe the module.
struct Summary {
    // Filled directly by the helpers below; done moves it out, so a Summary can be finished once.
    kiv::ModuleInfo info = kiv::ModuleInfo::create(false);

    // Records hold string ids, not text. Ids follow the order of first use, so the first string
    // interned gets 0.
    uint32_t s(std::string_view text) { return info.intern(text); }
    // Kinds and words go to two separate lists with no word count stored, so a reader has to know
    // how many words each kind takes: declared_lexical has one, export_local three. Returns itself
    // so that records can be chained.
    Summary& record(Kind kind, std::initializer_list<uint32_t> words)
    {
        info.record_kinds.push_back(uint8_t(kind));
        info.operands.insert(info.operands.end(), words);
        return *this;
    }
    Summary& request(std::string_view specifier, int32_t attributes = ModuleInfoView::no_attributes)
    {
        info.request_module(s(specifier), attributes, false);
        return *this;
    }
    // The summary is marked finished before it is moved into shared ownership, and this builder
    // must not be used afterwards.
    std::shared_ptr<kiv::ModuleInfo> done()
    {
        info.finished = true;
        return std::make_shared<kiv::ModuleInfo>(std::move(info));
    }
};

// Every list of the view is compared with the one it was written from. The input mixes a request
// with and without a type, records of different lengths and an empty export name, so a list read
// at a wrong offset would show.
TEST(ModuleInfoSerialized, ReadsBackWhatTheTranspilerWrote)
{
    Summary summary;
    summary.request("./dep.js").request("./data.json", ModuleInfoView::json_type);
    summary.record(Kind::declared_lexical, { summary.s("a") });
    summary.record(Kind::import_single, { summary.s("./dep.js"), summary.s("x"), summary.s("y") });
    summary.record(Kind::export_local, { summary.s(""), summary.s("a"), ModuleInfoView::default_name_id });
    summary.info.uses_import_meta = true;
    std::shared_ptr<kiv::ModuleInfo> made = summary.done();
    std::vector<uint8_t> bytes = made->serialize();

    std::unique_ptr<ModuleInfoView> view = ModuleInfoView::deserialize(bytes.data(), bytes.size());
    ASSERT_TRUE(view);
    EXPECT_EQ(std::vector<uint8_t>(view->record_kinds.begin(), view->record_kinds.end()), made->record_kinds);
    EXPECT_EQ(std::vector<uint32_t>(view->record_words.begin(), view->record_words.end()), made->operands);
    EXPECT_EQ(std::vector<uint32_t>(view->request_specifiers.begin(), view->request_specifiers.end()), made->requested_specifiers);
    EXPECT_EQ(std::vector<int32_t>(view->request_attributes.begin(), view->request_attributes.end()), made->requested_attributes);
    EXPECT_EQ(std::vector<uint8_t>(view->request_flags.begin(), view->request_flags.end()), made->requested_deferred);
    EXPECT_EQ(std::vector<uint32_t>(view->string_lengths.begin(), view->string_lengths.end()), made->string_lengths);
    EXPECT_EQ(std::string(view->string_bytes.begin(), view->string_bytes.end()), made->string_bytes);
    // Compared for equality, so a stray second flag would fail as well.
    EXPECT_EQ(view->flags, ModuleInfoView::uses_import_meta_flag);
    // Bytes read back (from the transpiler cache) become a summary that writes the same bytes.
    EXPECT_EQ(view->to_summary()->serialize(), bytes);
}

TEST(ModuleInfoSerialized, ABufferCutBeforeTheStringBytesGivesNone)
{
    Summary summary;
    summary.request("./dep.js");
    // Uses the same specifier as the request. It is stored once, so the buffer ends with just
    // eight string bytes.
    summary.record(Kind::export_star, { summary.s("./dep.js") });
    std::vector<uint8_t> bytes = summary.done()->serialize();
    // The string bytes run to the end of the buffer; every earlier cut leaves some part short.
    const size_t string_bytes_at = bytes.size() - std::string_view("./dep.js").size();
    // Cuts that lose one to eight bytes fall inside the string and still give a view; shorter ones
    // give null. A view therefore does not prove that its strings are complete, and that has to be
    // checked when they are used.
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::unique_ptr<ModuleInfoView> view = ModuleInfoView::deserialize(bytes.data(), length);
        EXPECT_EQ(view != nullptr, length >= string_bytes_at) << "length " << length;
    }
}

// A runtime global object whose module hooks serve modules from a table: each a text and, for the
// modules under test, a summary (those go through the engine's module-record hook).
class ModuleRecords : public ::testing::Test {
protected:
    // An empty summary function means a plain module that the engine parses itself. It is a
    // function rather than a value because a provider takes the summary over, so each fetch needs
    // a new one.
    struct Module {
        std::string text;
        std::function<std::shared_ptr<kiv::ModuleInfo>()> summary;
    };

    // One global object serves all tests of the fixture and is never freed. Modules already loaded
    // and properties set on globalThis therefore carry over from test to test.
    static Host::GlobalObject* global()
    {
        static Host::GlobalObject* the_global = GlobalObject__create(nullptr, 1, false, false, nullptr);
        return the_global;
    }
    static JSC::VM& vm() { return global()->vm(); }

    // Static because the fetch hook is a plain function without access to the fixture object.
    static inline std::map<std::string, Module> modules;
    static inline std::map<std::string, std::string> fetched_with; // key -> the request's `type`

    // Copies the current hooks, replaces three of them and leaves the others as they were. The
    // lock is taken first and held until TearDown, since tests use engine values directly.
    void SetUp() override
    {
        lock_ = new JSC::JSLockHolder(vm());
        saved_ = Host::runtime_hooks();
        Host::RuntimeHooks hooks = saved_;
        // The specifier itself becomes the key, so import 'dep' looks up "dep" in the table with
        // no path handling.
        hooks.module_resolve = [](Host::GlobalObject* g, JSC::JSModuleLoader*, JSC::JSValue specifier, JSC::JSValue, JSC::JSValue) {
            return JSC::Identifier::fromString(g->vm(), specifier.toWTFString(g));
        };
        hooks.module_fetch = &fetch;
        // The real hook under test; the resolve and fetch hooks exist to feed it.
        hooks.module_create_record = &module_loader::create_module_record;
        Host::set_runtime_hooks(hooks);
        modules.clear();
        fetched_with.clear();
    }

    void TearDown() override
    {
        Host::set_runtime_hooks(saved_);
        // A pending exception would otherwise reach the next test through the shared VM, so it is
        // cleared while the lock is still held.
        auto scope = DECLARE_CATCH_SCOPE(vm());
        scope.clearException();
        delete lock_;
    }

    // Notes the requested type, then answers at once with a promise that is already settled, so
    // draining microtasks is enough to carry a load through.
    static JSC::JSInternalPromise* fetch(Host::GlobalObject* g, JSC::JSModuleLoader*, JSC::JSValue key_value, JSC::JSValue parameters, JSC::JSValue)
    {
        std::string key = key_value.toWTFString(g).utf8().data();
        std::string type = "none";
        if (auto* wrapper = JSC::jsDynamicCast<JSC::JSScriptFetchParameters*>(parameters)) {
            const JSC::ScriptFetchParameters& p = wrapper->parameters();
            // Asked first, because a type such as "toml" is unknown to the engine's own enum and
            // its name would be lost in the chain below.
            if (auto host = module_loader::host_defined_import_type(&p))
                type = std::string(*host);
            else
                type = p.type() == JSC::ScriptFetchParameters::JavaScript ? "javascript" : p.type() == JSC::ScriptFetchParameters::WebAssembly ? "webassembly" : p.type() == JSC::ScriptFetchParameters::JSON ? "json" : "none";
        }
        // Stored before the lookup, so the type is known even when the key is not in the table.
        fetched_with[key] = type;
        auto found = modules.find(key);
        if (found == modules.end())
            return Host::GlobalObject::rejectedInternalPromise(g, JSC::createError(g, "no such test module"_s));
        // With a null view the provider is an ordinary module. Otherwise the view moves into the
        // provider and the engine builds the record from it.
        std::unique_ptr<ModuleInfoView> view = found->second.summary ? ModuleInfoView::from_summary(found->second.summary()) : nullptr;
        WTF::String text = WTF::String::fromUTF8(found->second.text.c_str());
        JSC::SourceOrigin origin(WTF::URL { makeString("file:///module-records/"_s, WTF::String::fromUTF8(key.c_str())) });
        JSC::SourceCode code(module_loader::create_module_source_provider(text, origin, WTF::String::fromUTF8(key.c_str()), std::move(view)));
        auto* promise = JSC::JSInternalPromise::create(g->vm(), g->internalPromiseStructure());
        promise->resolve(g, JSC::JSSourceCode::create(g->vm(), WTFMove(code)));
        return promise;
    }

    // Loads and runs `key`; the promise's result as text ("rejected: ..." for a rejection).
    std::string run(const std::string& key)
    {
        JSC::JSInternalPromise* promise = JSC::loadAndEvaluateModule(global(), WTF::String::fromUTF8(key.c_str()), JSC::jsUndefined(), JSC::jsUndefined());
        // Resolving, fetching, linking and running go on as microtasks, so the promise is read
        // after they have run. One still unsettled is returned as "pending" rather than waited
        // for.
        vm().drainMicrotasks();
        if (promise->status(vm()) == JSC::JSPromise::Status::Rejected) {
            JSC::JSValue reason = promise->result(vm());
            // Keeps the engine from also reporting the rejection as unhandled; the caller compares
            // it as text.
            promise->markAsHandled(global());
            return "rejected: " + std::string(reason.toWTFString(global()).utf8().data());
        }
        if (promise->status(vm()) == JSC::JSPromise::Status::Pending)
            return "pending";
        return "ok";
    }

    // Reads a property that a test module set on globalThis. The value survives on the shared
    // global, so a module that fails before assigning leaves the previous result in place.
    std::string global_text(const char* name)
    {
        JSC::JSValue value = global()->get(global(), JSC::Identifier::fromString(vm(), WTF::String::fromLatin1(name)));
        return value.toWTFString(global()).utf8().data();
    }

private:
    JSC::JSLockHolder* lock_ = nullptr;
    Host::RuntimeHooks saved_;
};

// The record says what the module exports even where the text says more: the engine did not parse
// the module to find its exports.
TEST_F(ModuleRecords, TheRecordsExportsAreTheSummarysNotTheTexts)
{
    // All rows share one text that exports a and b. The summaries name a alone, b under the name
    // "second", or a under the empty name, and the keys seen by the importer must follow the
    // summary.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<kiv::ModuleInfo>()> summary;
        const char* keys;
    } cases[] = {
        { "only-a", [] {
              Summary m;
              m.record(Kind::declared_lexical, { m.s("a") }).record(Kind::declared_lexical, { m.s("b") });
              // The words are the exported name, the local name and a third fixed id. The renamed
              // row shows the order: "second" then "b" gives second=2.
              m.record(Kind::export_local, { m.s("a"), m.s("a"), ModuleInfoView::default_name_id });
              return m.done();
          }, "a=1" },
        { "renamed", [] {
              Summary m;
              m.record(Kind::declared_lexical, { m.s("a") }).record(Kind::declared_lexical, { m.s("b") });
              m.record(Kind::export_local, { m.s("second"), m.s("b"), ModuleInfoView::default_name_id });
              return m.done();
          }, "second=2" },
        { "empty-name", [] {
              Summary m;
              m.record(Kind::declared_lexical, { m.s("a") });
              m.record(Kind::export_local, { m.s(""), m.s("a"), ModuleInfoView::default_name_id });
              return m.done();
          }, "\"\"=1" },
    };
    for (const Case& c : cases) {
        std::string key = std::string(c.name) + ".js";
        modules[key] = { "export const a = 1; export const b = 2;", c.summary };
        std::string main = std::string("main-") + c.name;
        // The importer has no summary, so it is parsed normally and sees the namespace as any
        // module would. An empty key is printed as two quotes, since it would vanish in the joined
        // text.
        modules[main] = { "import * as ns from '" + key + "';\n"
                          "globalThis.result = Object.keys(ns).map(k => (k === '' ? '\"\"' : k) + '=' + ns[k]).join();", nullptr };
        EXPECT_EQ(run(main), "ok") << c.name;
        EXPECT_EQ(global_text("result"), c.keys) << c.name;
    }
}

// The text never mentions "again", so its presence among the keys proves that the summary was
// used. Keys of a namespace come sorted, which gives again, renamed, whole, x, y.
TEST_F(ModuleRecords, ReExportsStarExportsAndNamespaceExportsComeFromTheSummary)
{
    modules["dep"] = { "export const x = 1; export const y = 2;", nullptr };
    modules["re"] = { "export * as whole from 'dep'; export { x as renamed } from 'dep'; export * from 'dep';", [] {
        Summary m;
        m.request("dep");
        // An indirect export has the exported name, the name in the source module and that module.
        // namespace_name_id in the second place asks for the whole namespace, as export * as does;
        // export_namespace reaches the same result with two words.
        m.record(Kind::export_indirect, { m.s("whole"), ModuleInfoView::namespace_name_id, m.s("dep") });
        m.record(Kind::export_indirect, { m.s("renamed"), m.s("x"), m.s("dep") });
        m.record(Kind::export_namespace, { m.s("again"), m.s("dep") });
        m.record(Kind::export_star, { m.s("dep") });
        return m.done();
    } };
    modules["main"] = { "import * as ns from 're';\n"
                        "globalThis.result = [Object.keys(ns).join(), Object.keys(ns.whole).join(), ns.renamed, Object.keys(ns.again).join()].join(' ');", nullptr };
    EXPECT_EQ(run("main"), "ok");
    EXPECT_EQ(global_text("result"), "again,renamed,whole,x,y x,y 1 x,y");
}

// "types" exports value but not Shape. With import_single_ts the missing name is tolerated and the
// module runs; with import_single the same import is a SyntaxError at link time.
TEST_F(ModuleRecords, AnImportThatMayNameATypeLinksWhenTheExportIsMissing)
{
    struct Case {
        Kind kind;
        const char* outcome;
    } cases[] = {
        { Kind::import_single_ts, "ok" },
        { Kind::import_single, "rejected: SyntaxError: The requested module 'types' does not provide an export named 'Shape'" },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new key for each row, because the shared global's loader keeps modules it has loaded
        // and would not fetch the same key again.
        std::string key = "typed" + std::to_string(n++);
        modules["types"] = { "export const value = 1;", nullptr };
        // Copied so that the function stored in the table does not refer to the loop's row.
        Kind kind = c.kind;
        modules[key] = { "import { Shape, value } from 'types'; globalThis.result = value;", [kind] {
            Summary m;
            m.request("types");
            m.record(Kind::declared_lexical, { m.s("Shape") }).record(Kind::declared_lexical, { m.s("value") });
            m.record(kind, { m.s("types"), m.s("Shape"), m.s("Shape") });
            // value uses the strict kind in both rows, so Shape alone decides the outcome.
            m.record(Kind::import_single, { m.s("types"), m.s("value"), m.s("value") });
            return m.done();
        } };
        EXPECT_EQ(run(key), c.outcome) << key;
    }
    // Set by the first row. The second fails while linking and runs none of its code.
    EXPECT_EQ(global_text("result"), "1");
}

TEST_F(ModuleRecords, RequestAttributesReachTheFetchHook)
{
    // The fixed attribute constants stand for types the engine has an enum value for; any other
    // type is given as the id of its name.
    struct Case {
        int32_t attributes;
        const char* type;
    } cases[] = {
        { ModuleInfoView::no_attributes, "none" },
        { ModuleInfoView::javascript_type, "javascript" },
        { ModuleInfoView::webassembly_type, "webassembly" },
        { ModuleInfoView::json_type, "json" },
        { 0, "toml" }, // a string id: a type the engine does not know itself
    };
    int n = 0;
    for (const Case& c : cases) {
        // The dependency's name changes with each row too, otherwise it would be fetched once and
        // only the first type recorded.
        std::string dep = "dep" + std::to_string(n);
        std::string key = "attributes" + std::to_string(n++);
        modules[dep] = { "", nullptr };
        int32_t attributes = c.attributes;
        modules[key] = { "", [dep, attributes] {
            Summary m;
            // Interned before anything else so that "toml" gets id 0, the attribute value used in
            // the last row. The other rows simply carry an unused string.
            m.s("toml");
            m.request(dep, attributes);
            return m.done();
        } };
        // The result is ignored: what counts is the type noted by the fetch hook, whatever happens
        // to the empty module afterwards.
        run(key);
        EXPECT_EQ(fetched_with[dep], c.type) << key;
    }
}

// Each row breaks a valid summary in one place: an unknown kind, too few words, a string id out of
// range, lists of different length, a flag other than 0 or 1, an attribute id out of range, or a
// string length beyond the bytes. All must end in the same rejection.
TEST_F(ModuleRecords, AMalformedSummaryFailsTheLoadWithoutReadingPastItsLists)
{
    struct Case {
        const char* name;
        std::function<void(kiv::ModuleInfo&)> spoil;
    } cases[] = {
        { "kind-10", [](kiv::ModuleInfo& m) { m.record_kinds.push_back(10); m.operands.push_back(0); } },
        { "words-short", [](kiv::ModuleInfo& m) { m.record_kinds.push_back(uint8_t(Kind::import_single)); m.operands.push_back(0); } },
        { "string-id", [](kiv::ModuleInfo& m) { m.record_kinds.push_back(uint8_t(Kind::declared_var)); m.operands.push_back(99); } },
        { "request-counts", [](kiv::ModuleInfo& m) { m.requested_attributes.push_back(ModuleInfoView::no_attributes); } },
        { "request-flag", [](kiv::ModuleInfo& m) { m.requested_deferred.back() = 2; } },
        { "attribute-id", [](kiv::ModuleInfo& m) { m.requested_attributes.back() = 99; } },
        { "string-lengths", [](kiv::ModuleInfo& m) { m.string_lengths.back() = 1000; } },
    };
    for (const Case& c : cases) {
        modules["ok-dep"] = { "", nullptr };
        auto spoil = c.spoil;
        modules[c.name] = { "", [spoil] {
            Summary m;
            // The single request gives the rows that change back() an entry to change. Its name is
            // the only string, six bytes long, so id 99 and length 1000 are both out of range.
            m.request("ok-dep");
            std::shared_ptr<kiv::ModuleInfo> made = m.done();
            // Applied after done, so the summary is already finished and the damage is not undone
            // by the builder.
            spoil(*made);
            return made;
        } };
        EXPECT_EQ(run(c.name), "rejected: Error: parseFromSourceCode failed") << c.name;
    }
}

// Calls the record hook directly, without the loader, to check the provider and promise it works
// with. The first call takes the summary out of the provider and fulfils the given promise with
// the record; a second call on the same source finds none and rejects.
TEST_F(ModuleRecords, ASummaryIsUsedOnceAndItsRecordSettlesThePromise)
{
    Summary m;
    m.record(Kind::declared_lexical, { m.s("a") });
    m.record(Kind::export_local, { m.s("a"), m.s("a"), ModuleInfoView::default_name_id });
    JSC::SourceCode code(module_loader::create_module_source_provider("export const a = 1;"_s, JSC::SourceOrigin(WTF::URL { "file:///once.js"_s }), "once.js"_s, ModuleInfoView::from_summary(m.done())));
    // The source type is what marks a provider as carrying a summary.
    EXPECT_EQ(code.provider()->sourceType(), JSC::SourceProviderSourceType::KivTranspiledModule);
    JSC::Identifier key = JSC::Identifier::fromString(vm(), "once.js"_s);

    auto* first = JSC::JSInternalPromise::create(vm(), global()->internalPromiseStructure());
    // The hook returns the promise it was given, already settled, rather than making one of its
    // own.
    EXPECT_EQ(module_loader::create_module_record(global(), key, code, first), first);
    ASSERT_EQ(first->status(vm()), JSC::JSPromise::Status::Fulfilled);
    auto* record = JSC::jsDynamicCast<JSC::JSModuleRecord*>(first->result(vm()));
    ASSERT_TRUE(record);
    // The names come from the two records above: one declared the variable, the other exported it.
    EXPECT_TRUE(record->exportEntries().contains(JSC::Identifier::fromString(vm(), "a"_s).impl()));
    EXPECT_TRUE(record->lexicalVariables().contains(JSC::Identifier::fromString(vm(), "a"_s).impl()));

    auto* second = JSC::JSInternalPromise::create(vm(), global()->internalPromiseStructure());
    module_loader::create_module_record(global(), key, code, second);
    ASSERT_EQ(second->status(vm()), JSC::JSPromise::Status::Rejected);
    EXPECT_EQ(second->result(vm()).toWTFString(global()), "Error: module_info is null"_s);
    second->markAsHandled(global());

    // Without a summary the provider is a plain module the engine parses itself.
    JSC::SourceCode plain(module_loader::create_module_source_provider("export {}"_s, JSC::SourceOrigin(), "plain.js"_s, nullptr));
    // A null view selects the ordinary module type, so creating a provider without a summary needs
    // no special case in the caller.
    EXPECT_EQ(plain.provider()->sourceType(), JSC::SourceProviderSourceType::Module);
}

// Isolated test runs have the transpiler record each module's summary, and the engine links from
// it: an import attribute `type` the engine does not know itself ("toml") reaches the loader, and
// the re-export of an imported TypeScript type links although the module it names has no such
// export.
TEST(ModuleRecordsOfIsolatedRuns, TheLoaderLinksTranspiledModulesFromTheirSummaries)
{
    // A VM of its own with the regular loader hooks, separate from the fixture's global and table.
    VirtualMachine* vm = module_test::new_loader_vm();
    AnyErrorCode error = AnyError::none;
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);

    char pattern[] = "/tmp/kiv-module-info-test-XXXXXX";
    // mkdtemp replaces the X's in the array itself, so the directory name is read from pattern
    // after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    auto write = [&](const char* name, const char* text) { std::ofstream(dir + "/" + name) << text; };
    write("data.toml", "answer = 42\n");
    // The interface leaves no value behind, so the transpiled module exports square alone. main.ts
    // still imports and re-exports Shape, which links only if the summary marks the name as
    // possibly a type.
    write("shapes.ts", "export interface Shape { sides: number }\nexport const square = 4;\n");
    write("main.ts",
        "import data from './data.toml' with { type: 'toml' };\n"
        "import { square, Shape } from './shapes.ts';\n"
        "export { Shape };\n"
        "const shape: Shape = { sides: square };\n"
        "globalThis.result = `${data.answer} ${shape.sides}`;\n");

    // Both flags are needed for an isolated run. They are process-wide, so they are switched on
    // just for this load and off again before the assertion, which would leave the test early on
    // failure.
    module_loader::test_run_active = true;
    module_loader::loader_state().test_isolation = true;
    EncodedJSValue promise = vm->load_entry_point(dir + "/main.ts", error);
    module_loader::loader_state().test_isolation = false;
    module_loader::test_run_active = false;
    ASSERT_NE(promise, js_value::empty) << AnyError::name(error);
    JSC::JSGlobalObject* global = vm->global;
    // The load has to be complete when load_entry_point returns; a promise that is pending or
    // rejected fails here with its result as the message.
    if (entry_point::promise_state(promise) != entry_point::PromiseState::fulfilled) {
        JSC::JSValue reason = bridge::decode(entry_point::promise_result(promise));
        FAIL() << reason.toWTFString(global).utf8().data();
    }
    JSC::JSValue result = global->get(global, JSC::Identifier::fromString(global->vm(), "result"_s));
    // 42 is the answer read from data.toml and 4 is square, carried through the typed object's
    // sides.
    EXPECT_EQ(std::string(result.toWTFString(global).utf8().data()), "42 4");
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace kiv
