// Kiv.inspect and Kiv.inspect.table on a runtime global object, and console output of runtime
// global objects, which get the console at creation.

#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "console/console_dispatch.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"

namespace kiv {
namespace {

// Runs scripts against a runtime global object instead of the one the engine fixture sets up.
// SetUp registers the console and the Kiv namespace, remembers the thread's current global and
// then swaps in a new one; TearDown puts the old one back before the base class tears down. One
// test compares the strings that Kiv.inspect returns, the other captures console output in
// writers.
class InspectFunctionTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The initialiser of a function-local static runs once per process, so SetUp calls of
        // later tests skip the registration.
        static const bool registered = [] {
            console::register_globals();
            Host::register_kiv_namespace();
            return true;
        }();
        (void)registered;
        previous_ = Host::defaultGlobalObject(nullptr);
        global = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup { .script_execution_context_id = 2 });
    }

    void TearDown() override
    {
        Host::set_thread_global_object(previous_);
        EngineTest::TearDown();
    }

private:
    Host::GlobalObject* previous_ = nullptr;
};

TEST_F(InspectFunctionTest, InspectsLikeTheConsoleWithStringsQuoted)
{
    struct Case {
        const char* script;
        const char* text;
    };
    // With depth 0 the outer object still prints its keys, and the object nested in it becomes
    // [Object ...]. In the last case, index 1 after the split is the header row, just below the
    // top border.
    const Case cases[] = {
        { "Kiv.inspect({ a: [1, 'x'] })", "{\n  a: [ 1, \"x\" ],\n}" },
        { "Kiv.inspect('text')", "\"text\"" },
        { "Kiv.inspect({ a: { b: { c: {} } } }, { depth: 0 })", "{\n  a: [Object ...],\n}" },
        { "Kiv.inspect({ b: 1, a: 2 }, { sorted: true })", "{\n  a: 2,\n  b: 1,\n}" },
        { "Kiv.inspect(1, { colors: true })", "\x1b[0m\x1b[33m1\x1b[0m" },
        { "Kiv.inspect.custom === Symbol.for('nodejs.util.inspect.custom')", "true" },
        { "Kiv.inspect.table.length + ' ' + Kiv.inspect.length", "3 2" },
        { "Kiv.inspect.table(5)", "" },
        { "Kiv.inspect.table([1]).split('\\n')[1]", "\u2502   \u2502 Values \u2502" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(eval_ok(c.script)), c.text) << c.script;
    EXPECT_EQ(text_of(eval_throws("Kiv.inspect(1, { depth: -1 })")), "Error: expected depth to be greater than or equal to 0, got -1");
}

TEST_F(InspectFunctionTest, RuntimeGlobalsGetTheConsole)
{
    StringFormatWriter out, err;
    console::set_writers(global, &out, false, &err, false);
    // console.log writes its leading string bare, where Kiv.inspect quotes one, and console.warn
    // goes to the second writer.
    eval_ok("console.log('from', { runtime: true }); console.warn('careful')");
    EXPECT_EQ(out.text, "from {\n  runtime: true,\n}\n");
    EXPECT_EQ(err.text, "careful\n");
}

}  // namespace
}  // namespace kiv
