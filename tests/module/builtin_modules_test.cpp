/*
 * Exercises built-in modules from the source lookup up to the export objects that scripts see. The
 * plain tests check what fetch_builtin_source and the constants table return and start no VM. The
 * Registry tests share one VM and its global object, so whatever a test installs there stays for
 * the tests after it. Their usual path is to obtain a value through the C++ interface, publish it
 * with set_global and judge it with script run by eval.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/global_object.h"
#include "module/builtins/builtin_fetch.h"
#include "module/builtins/eval_globals.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/native_exports.h"
#include "module/module_loader.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

using module_loader::ResolvedSource;
using module_loader::ResolvedSourceTag;

// The lookup wants the canonical specifier: "@vercel/fetch" is found, while "vercel_fetch", which
// the tag lookup accepts as well, is not.
TEST(BuiltinSource, KeysOfTheRuntimesOwnModules)
{
    struct Case {
        std::string_view specifier;
        bool found;
        uint32_t tag;  // 0: plain text
    } cases[] = {
        { "node:fs", true, 614 },
        { "node:constants", true, 668 },
        { "kiv", true, 675 },
        { "@vercel/fetch", true, 651 },
        { "kiv:wrap", true, 0 },
        // Bare names are canonicalised by the resolve hook, never here.
        { "fs", false, 0 },
        { "node:nope", false, 0 },
        { "vercel_fetch", false, 0 },
        { "internal:errors", false, 0 },
        { "macro:./m.ts", false, 0 },
        { "kiv:main", false, 0 },
    };
    for (const Case& c : cases) {
        // A new object for each row, so that no field left by an earlier row can satisfy a check.
        ResolvedSource source;
        EXPECT_EQ(builtins::fetch_builtin_source(c.specifier, source), c.found) << c.specifier;
        if (!c.found)
            continue;
        // The tag is 512 plus the registry id: "kiv" has id 163 and so tag 675.
        EXPECT_EQ(builtins::builtin_tag(source), c.tag) << c.specifier;
        EXPECT_EQ(source.source_url, c.specifier);
        // A source has either a tag or text. A tag alone names its module, so its text stays
        // empty; "kiv:wrap" has tag 0 and must bring its text along.
        EXPECT_EQ(source.source_code.empty(), c.tag != 0) << c.specifier;
    }
}

// make_entry_wrapper leaves its text where fetch_builtin_source finds it under "kiv:main". The row
// above that expects "kiv:main" to be absent therefore holds only before the first call made here.
TEST(BuiltinSource, TheTestingModuleAndTheEntryWrapperNeedTheirPreconditions)
{
    ResolvedSource source;
    // The test environment does not set KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING.
    EXPECT_FALSE(builtins::fetch_builtin_source("kiv:internal-for-testing", source));
    ASSERT_TRUE(builtins::make_entry_wrapper(false, "/srv/it's \"here\".ts"));
    ASSERT_TRUE(builtins::fetch_builtin_source("kiv:main", source));
    EXPECT_EQ(source.tag, ResolvedSourceTag::GeneratedModule);
    EXPECT_TRUE(source.source_code.starts_with(" // @kiv\n"));
    // The generated import uses double quotes, so the path's own double quotes get one backslash
    // each and the apostrophe stays as it is.
    EXPECT_NE(source.source_code.find("import * as start from \"/srv/it's \\\"here\\\".ts\";"), std::string::npos);
    // The other form replaces the wrapper made before. It quotes the path with single quotes, so
    // here the apostrophe is the character that needs the backslash.
    ASSERT_TRUE(builtins::make_entry_wrapper(true, "/srv/it's.ts"));
    ASSERT_TRUE(builtins::fetch_builtin_source("kiv:main", source));
    EXPECT_NE(source.source_code.find("import * as start from '/srv/it\\'s.ts';"), std::string::npos);
    EXPECT_NE(source.source_code.find("Symbol.for(\"KivServerHMR\")"), std::string::npos);
}

TEST(NodeConstants, TableShape)
{
    auto rows = builtins::node_constants();
    // The exports object built from this table must show the same 212 keys in the same order; the
    // script checks further down compare its first and last key.
    ASSERT_EQ(rows.size(), 212u);
    EXPECT_EQ(rows.front().name, "RTLD_LAZY");
    EXPECT_EQ(rows.back().name, "POINT_CONVERSION_HYBRID");
    // Options whose value is zero must still have a row, since a script can read them by name.
    // Each matching row adds one to the sum.
    int zero_ssl_options = 0;
    for (const auto& row : rows)
        zero_ssl_options += row.name.starts_with("SSL_OP_") && row.value == 0;
    EXPECT_EQ(zero_ssl_options, 10);
}

// Built on the first call and kept for the rest of the process. A null result would be kept too,
// so each Registry test would then stop at the assertion in SetUp.
VirtualMachine* test_vm()
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    return vm;
}

// Holds the engine's lock for the whole of a test, since the bodies handle engine values directly
// and not just through eval.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        // When this fails, the lock has not been taken and its pointer is still null, so the
        // delete in TearDown does nothing.
        ASSERT_NE(vm, nullptr);
        // On the heap because the lock has to outlive this method and be released in TearDown.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
    }
    void TearDown() override { delete lock; }

    // Evaluates `text` as a script; the result as a string, or "threw: <message>".
    std::string eval(const std::string& text)
    {
        JSC::VM& engine = global->vm();
        // evaluate hands a thrown value back through this argument, which lets eval report the
        // failure as text.
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), global, exception);
        if (exception) {
            JSC::JSValue thrown = exception->value();
            // A script may throw a primitive, which has no message to read; its own string form is
            // used then.
            JSC::JSValue message = thrown.isObject() ? thrown.get(global, JSC::Identifier::fromString(engine, "message"_s)) : thrown;
            return "threw: " + std::string(message.toWTFString(global).utf8().data());
        }
        return value.toWTFString(global).utf8().data();
    }
    void set_global(const char* name, JSC::JSValue value)
    {
        // Defines the property directly, without running a setter that the global may have under
        // that name.
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), WTF::String::fromLatin1(name)), value);
    }

    // vm and global belong to the shared VM and are not released here; the fixture owns just the
    // lock.
    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(Registry, ExportsAreBuiltOncePerGlobalAndSharedByEveryName)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSValue constants = builtins::builtin_module_exports(global, "constants");
    ASSERT_TRUE(constants && constants.isObject());
    // Comparing two JSValues that hold objects compares identity, so equal results mean one shared
    // object and not two alike.
    EXPECT_EQ(builtins::builtin_module_exports(global, "node:constants"), constants);
    EXPECT_EQ(builtins::require_id(global, builtins::module_id::node_constants), constants);
    // The lookup by name has filled the slot of this id, and later lookups under either name are
    // answered with the same object.
    EXPECT_EQ(builtins::registry_of(global)->slot(builtins::module_id::node_constants), constants);
    EXPECT_EQ(builtins::builtin_module_exports(global, "node:process"), builtins::require_id(global, builtins::module_id::node_process));
    // A name without exports gives an empty value and raises nothing, even "kiv:wrap", for which
    // fetch_builtin_source does find a source. A module that is known but unavailable throws
    // instead, as the next test shows.
    EXPECT_FALSE(builtins::builtin_module_exports(global, "node:nope"));
    EXPECT_FALSE(builtins::builtin_module_exports(global, "kiv:wrap"));
    EXPECT_FALSE(scope.exception());

    set_global("constants", constants);
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        { "constants.SIGIOT === constants.SIGABRT && constants.EWOULDBLOCK === constants.EAGAIN", "true" },
        { "Object.keys(constants).length", "212" },
        { "Object.keys(constants)[0] + ',' + Object.keys(constants)[211]", "RTLD_LAZY,POINT_CONVERSION_HYBRID" },
        { "constants.defaultCoreCipherList === constants.defaultCipherList && constants.defaultCipherList.length", "416" },
        { "Object.getPrototypeOf(constants) === Object.prototype", "true" },
        { "constants.RSA_PSS_SALTLEN_AUTO + ',' + constants.OPENSSL_VERSION_NUMBER", "-2,269488255" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(Registry, AModuleThisBuildLacksFailsWithItsNameAndStaysUnloaded)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    // The second attempt shows that a failure leaves nothing behind: the same error must come
    // again, not a half-loaded module.
    for (int attempt = 0; attempt < 2; attempt++) {
        JSC::JSValue value = builtins::builtin_module_exports(global, "_tls_common");
        EXPECT_FALSE(value);
        JSC::Exception* exception = scope.exception();
        ASSERT_NE(exception, nullptr);
        // Has to be cleared before eval runs script again. The thrown value is still reachable
        // through the local pointer.
        scope.clearException();
        set_global("failure", exception->value());
        // The request used the bare name, while the message gives the canonical one.
        EXPECT_EQ(eval("failure.message"), "The built-in module \"node:_tls_common\" is not available yet");
        EXPECT_TRUE(builtins::registry_of(global)->slot(builtins::module_id::node__tls_common).isUndefined());
    }
}

TEST_F(Registry, ProcessExportsAreASnapshotAndAThrowingGetterCostsOnlyItsExport)
{
    // Enumerable so that the generator comes across the property, configurable so that the delete
    // at the end can remove it.
    eval("Object.defineProperty(process, 'brokenForTest', { get() { throw new Error('no'); }, enumerable: true, configurable: true })");
    // names and values run in parallel: names[i] is the export whose value is values.at(i), with
    // the default export at index 0.
    WTF::Vector<JSC::Identifier, 4> names;
    JSC::MarkedArgumentBuffer values;
    ASSERT_TRUE(builtins::run_native_generator(global, builtins::module_id::node_process, global->vm().propertyNames->emptyIdentifier, names, values));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], global->vm().propertyNames->defaultKeyword);
    set_global("processDefault", values.at(0));
    // The default export is the live process object itself; the named exports are values read from
    // it when the generator ran.
    EXPECT_EQ(eval("processDefault === process"), "true");
    bool saw_broken = false, saw_version = false;
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].string() == "brokenForTest") {
            saw_broken = true;
            // The getter's error is swallowed: its export becomes undefined, and the generator
            // still reports success and delivers the others.
            EXPECT_TRUE(values.at(i).isUndefined());
        }
        saw_version |= names[i].string() == "version";
    }
    EXPECT_TRUE(saw_broken);
    EXPECT_TRUE(saw_version);
    // The global is shared, so a leftover getter would be met by later tests that read the exports
    // of process.
    eval("delete process.brokenForTest");
}

TEST_F(Registry, BuiltinScriptReachesTheRegistryThroughPrivateNames)
{
    // The registry is not visible to scripts under any public name.
    builtins::ensure_private_globals(global);
    // typeof yields "undefined" for an unknown identifier where a plain read would throw, so three
    // unknown names join into one string.
    EXPECT_EQ(eval("typeof internalModuleRegistry + typeof createInternalModuleById + typeof lazy"), "undefinedundefinedundefined");
    EXPECT_EQ(eval("typeof resolveSync + typeof evictIsolationSourceProviderCache"), "undefinedundefined");
    // Fixed ids, so a change in the order of the registry shows up here. Tags are derived from
    // these ids and move with them.
    EXPECT_EQ(builtins::registry_id_of("node:constants"), 156);
    EXPECT_EQ(builtins::registry_id_of("internal:fs/cp-sync"), 21);
    EXPECT_EQ(builtins::registry_id_of("kiv:internal-for-testing"), 151);
    EXPECT_EQ(builtins::registry_name(163), "kiv");
}


TEST_F(Registry, TheTestingModuleIsCompiledAsBuiltinScriptAndReachesItsNativeBinding)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    // Calls the builder directly and so goes past the registry slot that require_id and lookups by
    // name use.
    JSC::JSValue first = builtins::createInternalModuleById(global, engine, builtins::module_id::kiv_internal_for_testing);
    ASSERT_FALSE(scope.exception());
    ASSERT_TRUE(first && first.isObject());
    JSC::JSValue second = builtins::createInternalModuleById(global, engine, builtins::module_id::kiv_internal_for_testing);
    ASSERT_TRUE(second && second.isObject());
    // Each build makes new objects; the registry slot is the caller's to fill.
    EXPECT_NE(first, second);
    EXPECT_TRUE(builtins::registry_of(global)->slot(builtins::module_id::kiv_internal_for_testing).isUndefined());
    set_global("internals", first.get(global, JSC::Identifier::fromString(engine, "jscInternals"_s)));
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        { "internals.isLatin1String('abc') + ',' + internals.isUTF16String('abc')", "true,false" },
        { "internals.isUTF16String('x\\u0100') + ',' + internals.isLatin1String('x\\u0100')", "true,false" },
        { "var a = 'ab'.repeat(50), b = 'cd'.repeat(50); internals.isLatin1String(a + b)", "true" },
        { "internals.isLatin1String(1)", "threw: Expected a string" },
        { "internals.isUTF16String()", "threw: Expected a string" },
        { "internals.isUTF16String.length + ',' + internals.isLatin1String.name", "1,isLatin1String" },
        { "delete internals.isLatin1String", "false" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(Registry, ModuleGlobalsOfEvaluatedCodeLoadThroughTheRegistry)
{
    ASSERT_EQ(builtins::builtin_module_globals().size(), 40u);
    EXPECT_EQ(builtins::builtin_module_globals().front().name, "ffi");
    EXPECT_EQ(builtins::builtin_module_globals().back().name, "jsc");
    // Node's crypto, module, process, console, repl and test modules have no global here.
    for (const auto& row : builtins::builtin_module_globals())
        for (std::string_view name : { "crypto", "module", "process", "console", "repl", "test" })
            EXPECT_NE(row.name, name);
    builtins::install_builtin_module_globals(global);
    // Fetched from C++ so that the script can check that the lazily loaded global is the
    // registry's own object.
    set_global("constantsForTest", builtins::builtin_module_exports(global, "node:constants"));
    // The rows run in order on one global. The assignment to zlib comes last because it replaces
    // the module global for good.
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        { "constants === constantsForTest && constants === constants", "true" },
        { "var d = Object.getOwnPropertyDescriptor(globalThis, 'constants'); d.enumerable + ',' + d.configurable", "true,true" },
        // The modules without their engine part load all the same.
        { "typeof inspector.url + ',' + typeof wasi.WASI", "function,function" },
        { "typeof trace_events.createTracing", "function" },
        { "typeof http.createServer", "function" },
        { "typeof os.hostname", "function" },
        // Two names of one module share its exports.
        { "sys === util && typeof util.parseArgs", "function" },
        // An assignment replaces the module global.
        { "zlib = 5; zlib + ',' + Object.getOwnPropertyDescriptor(globalThis, 'zlib').writable", "5,true" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

}  // namespace
}  // namespace kiv
