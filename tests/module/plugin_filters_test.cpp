// Which specifiers the loader offers runtime plugins' onResolve callbacks, and under which namespace
// and path: the resolver's rules (a last-dot word or no dot at all, or a "namespace:" form).

#include <gtest/gtest.h>

#include <string>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/global_object.h"
#include "module/plugins/plugin_state.h"
#include "module/plugins/runtime_plugins.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

VirtualMachine* plugin_test_vm()
{
    if (VirtualMachine* existing = VirtualMachine::get())
        return existing;
    plugins::register_runtime_plugins();
    return module_test::new_loader_vm();
}

std::string utf8(const WTF::String& text) { return text.utf8().data(); }

TEST(PluginFilters, ResolveCallbacksSeeBareNamesWithoutADotAndNamespacedForms)
{
    VirtualMachine* vm = plugin_test_vm();
    ASSERT_NE(vm, nullptr);
    // The loader runs the callbacks of the thread's first global object that registered any (an
    // earlier test's, when the whole suite runs).
    Host::GlobalObject* global = plugins::plugin_runner() ? plugins::plugin_runner() : vm->global;
    JSC::VM& engine = global->vm();
    JSC::JSLockHolder lock(engine);
    auto scope = DECLARE_CATCH_SCOPE(engine);
    const char* setup = R"(
        globalThis.offered = [];
        Kiv.plugin({ setup(build) {
            build.onResolve({ filter: /^(bare|bare-thing|dotted\.name|\.\/dir|\/abs\/file\.123|@scope\/pkg)$/ }, (args) => { offered.push("file:" + args.path); return { path: "/" + args.path, namespace: "made" }; });
            build.onResolve({ filter: /.*/, namespace: "offered-ns" }, (args) => { offered.push("offered-ns:" + args.path); return { path: "/v-" + args.path, namespace: "made" }; });
        } });
    )";
    NakedPtr<JSC::Exception> exception;
    JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(setup), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), global, exception);
    ASSERT_FALSE(exception);

    struct Row {
        const char* specifier;
        const char* key;  // empty: not offered, resolution goes on
    };
    const Row rows[] = {
        { "bare", "made:/bare" },
        { "bare-thing", "made:/bare-thing" },
        { "dotted.name", "made:/dotted.name" },
        { "offered-ns:inside", "made:/v-inside" },
        { "./dir", "" },
        { "/abs/file.123", "" },
        { "@scope/pkg", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.specifier);
        plugins::ResolveStep step = plugins::resolve_step(global, WTF::String::fromUTF8(row.specifier), "/app/main.mjs"_s);
        ASSERT_FALSE(scope.exception());
        EXPECT_EQ(step.answered, row.key[0] != 0);
        EXPECT_EQ(utf8(step.key), row.key);
    }
    JSC::JSValue offered = global->get(global, JSC::Identifier::fromString(engine, "offered"_s));
    EXPECT_EQ(utf8(offered.toWTFString(global)), "file:bare,file:bare-thing,file:dotted.name,offered-ns:inside");
}

}  // namespace
}  // namespace kiv
