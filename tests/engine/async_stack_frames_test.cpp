// Errors made by native code and rejected into promises that script awaits: their stack shows the
// awaiting async functions, as node prints them ("    at async name (file:line:column)").
#include <JavaScriptCore/StackFrame.h>

#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "engine_fixture.h"

namespace kiv {
namespace {

class AsyncStackFramesTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fresh();
    }

    // A global object and a pending native promise of their own, for each case of a table.
    void fresh()
    {
        global = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
        installErrorStackInterface(static_cast<Host::GlobalObject*>(global));
        promise = JSC::JSPromise::create(vm(), global->promiseStructure());
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "nativePromise"_s), promise);
    }

    JSC::JSValue run(std::string_view source)
    {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(WTF::URL({}, "chain.js"_s)), JSC::SourceTaintedOrigin::Untainted, "chain.js"_s);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << source;
        vm().drainMicrotasks();
        return result;
    }

    // Runs `source` (which awaits `nativePromise` and leaves what it caught in `caught`), then
    // rejects the promise from native code with an error given its frames first; returns `caught`
    // read through `expression`.
    std::string reject_and_read(std::string_view source, const char* expression = "caught.stack")
    {
        run(source);
        JSC::JSObject* error = JSC::createError(global, "boom"_s);
        JSValue__captureErrorStackFrames(global, JSC::JSValue::encode(error), promise);
        promise->reject(global, error);
        vm().drainMicrotasks();
        JSC::JSValue value = run(expression);
        auto utf8 = value.toWTFString(global).utf8();
        clear_all();
        return std::string(utf8.data(), utf8.length());
    }

    JSC::JSPromise* promise = nullptr;
};

constexpr std::string_view chain =
    "async function a() {\n"
    "  await b();\n"
    "}\n"
    "async function b() {\n"
    "  const x = 1; await c();\n"
    "}\n"
    "async function c() {\n"
    "  await nativePromise;\n"
    "}\n";

// node prints the same b and a lines for an error thrown by c after an await (c itself is the
// current frame there: "at c (chain.js:9:9)"); here c is waiting too.
TEST_F(AsyncStackFramesTest, ThreeDeepChainOfAwaitingFunctions)
{
    std::string source(chain);
    source += "a().catch((e) => { globalThis.caught = e; });\n";
    EXPECT_EQ(reject_and_read(source),
        "Error: boom\n"
        "    at async c (chain.js:8:3)\n"
        "    at async b (chain.js:5:16)\n"
        "    at async a (chain.js:2:3)");
}

TEST_F(AsyncStackFramesTest, PromisesBetweenTheFunctions)
{
    struct Case {
        const char* name;
        const char* source;
        const char* stack;
    };
    const Case cases[] = {
        // `return c()` adopts c's promise; r itself has finished and shows nothing.
        {"adopted", "async function r() { return c(); }\nasync function s() { await r(); }\ns().catch((e) => { globalThis.caught = e; });\n",
            "Error: boom\n    at async c (chain.js:8:3)\n    at async s (chain.js:11:22)"},
        {"then", "async function t() { await c().then((v) => v); }\nt().catch((e) => { globalThis.caught = e; });\n",
            "Error: boom\n    at async c (chain.js:8:3)\n    at async t (chain.js:10:22)"},
        {"arrow", "(async () => { await c(); })().catch((e) => { globalThis.caught = e; });\n",
            "Error: boom\n    at async c (chain.js:8:3)\n    at async chain.js:10:16"},
        {"method", "const o = { async m() { await c(); } };\no.m().catch((e) => { globalThis.caught = e; });\n",
            "Error: boom\n    at async c (chain.js:8:3)\n    at async m (chain.js:10:25)"},
        {"limit", "Error.stackTraceLimit = 2;\na().catch((e) => { globalThis.caught = e; });\n",
            "Error: boom\n    at async c (chain.js:8:3)\n    at async b (chain.js:5:16)"},
        {"limit 0", "Error.stackTraceLimit = 0;\na().catch((e) => { globalThis.caught = e; });\n", "Error: boom"},
        // Nobody awaits the promise: a reaction of another kind ends the search.
        {"not awaited", "nativePromise.catch((e) => { globalThis.caught = e; });\n", "Error: boom"},
    };
    for (const Case& test : cases) {
        fresh();
        std::string source(chain);
        source += test.source;
        EXPECT_EQ(reject_and_read(source), test.stack) << test.name;
    }
}

TEST_F(AsyncStackFramesTest, CallSitesAndErrorRecordSeeTheAsyncMark)
{
    std::string source(chain);
    source += "Error.prepareStackTrace = (e, sites) => sites.map((s) => `${s.isAsync()} ${s.getFunctionName()} ${s}`).join('|');\n"
              "a().catch((e) => { globalThis.caught = e; });\n";
    EXPECT_EQ(reject_and_read(source),
        "true c async c (chain.js:8:3)|true b async b (chain.js:5:16)|true a async a (chain.js:2:3)");

    fresh();
    source = std::string(chain) + "a().catch((e) => { globalThis.caught = e; });\n";
    reject_and_read(source, "0");
    JSC::JSValue caught = run("caught");
    OwnedHostException owned;
    exceptionRecordFromValue(JSC::JSValue::encode(caught), global, &owned.record);
    ASSERT_EQ(owned.record.stack.frames_len, 3);
    const char* names[] = {"c", "b", "a"};
    for (uint8_t i = 0; i < 3; ++i) {
        const HostStackFrame& frame = owned.record.stack.frames[i];
        EXPECT_TRUE(frame.is_async) << i;
        EXPECT_EQ(frame.function_name.toWTFString(), WTF::String::fromLatin1(names[i])) << i;
    }
}

// Two functions that wait for each other through a promise resolved with the other's: each is
// shown once, even without a limit.
TEST_F(AsyncStackFramesTest, FunctionsWaitingInARingAreShownOnce)
{
    JSC::JSValue waiting = run(
        "Error.stackTraceLimit = Infinity;\n"
        "async function g() { await nativePromise; }\n"
        "async function h() { await gp; }\n"
        "const gp = g();\n"
        "h();\n");
    promise->resolve(global, waiting);
    vm().drainMicrotasks();
    JSC::JSObject* error = JSC::createError(global, "ring"_s);
    JSValue__captureErrorStackFrames(global, JSC::JSValue::encode(error), promise);
    auto utf8 = error->get(global, vm().propertyNames->stack).toWTFString(global).utf8();
    EXPECT_EQ(std::string(utf8.data(), utf8.length()),
        "Error: ring\n    at async g (chain.js:2:22)\n    at async h (chain.js:3:22)");
}

// An error that already has frames (made in script) keeps them, promise or not.
TEST_F(AsyncStackFramesTest, AnErrorWithFramesIsLeftAlone)
{
    std::string source(chain);
    source += "a();\nfunction made() { return new Error('own'); }\nmade();\n";
    JSC::JSValue error = run(source);
    JSValue__captureErrorStackFrames(global, JSC::JSValue::encode(error), promise);
    auto utf8 = asObject(error)->get(global, vm().propertyNames->stack).toWTFString(global).utf8();
    std::string text(utf8.data(), utf8.length());
    EXPECT_TRUE(text.starts_with("Error: own\n    at made (chain.js:11:")) << text;
    EXPECT_EQ(text.find("async"), std::string::npos) << text;
}

}  // namespace
}  // namespace kiv
