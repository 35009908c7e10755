/*
 * Checks the source positions a native function reads for its script caller, and also REPL
 * evaluation and property-name completion. For positions, run_at installs whereAmI on the global
 * object and evaluates a source under a chosen URL; the script's call to whereAmI fills the
 * file-level seen, which the test then inspects. Since seen outlives a single test, each test that
 * uses it resets it before running script.
 */
#include "engine_fixture.h"

#include <string>

#include "engine/caller_positions.h"

namespace kiv::test {
namespace {

struct Seen {
    std::string url;
    uint32_t line = 0;
    uint32_t column = 0;
    uint64_t declaration_line = 0;
};
Seen seen;

JSC_DEFINE_HOST_FUNCTION(whereAmI, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    KivString url;
    CallFrame__getCallerSourcePosition(frame, global, &url, &seen.line, &seen.column);
    WTF::String text = url.transferToWTFString();
    auto utf8 = text.utf8();
    seen.url.assign(utf8.data(), utf8.length());
    seen.declaration_line = CallFrame__getCallerSourceLine(frame, global);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

class CallerPositionsTest : public EngineTest {
protected:
    void run_at(std::string_view source, const char* url)
    {
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "whereAmI"_s), JSC::JSFunction::create(vm(), global, 0, "whereAmI"_s, whereAmI, JSC::ImplementationVisibility::Public));
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(WTF::URL(WTF::String::fromLatin1(url))), JSC::SourceTaintedOrigin::Untainted, WTF::String::fromLatin1(url));
        NakedPtr<JSC::Exception> exception;
        JSC::evaluate(global, code, JSC::JSValue(), exception);
        // In a helper, ASSERT_FALSE returns from run_at only. The calling test goes on, so its own
        // cleanup still runs.
        ASSERT_FALSE(exception);
    }
};

TEST_F(CallerPositionsTest, NearestScriptFrame)
{
    seen = {};
    run_at("\n\n  function f() {\n    whereAmI();\n  }\n  f();\n", "file:///app/main.js");
    EXPECT_EQ(seen.url, "file:///app/main.js");
    EXPECT_EQ(seen.line, 4u);
    // The engine places a call at its argument list.
    EXPECT_EQ(seen.column, 13u);
    // Only the low 32 bits carry the line compared here, so the upper half is masked off.
    EXPECT_EQ(seen.declaration_line & 0xFFFFFFFF, 4u);
}

TEST_F(CallerPositionsTest, RuntimeModulesAreSkippedForDeclarationLines)
{
    seen = {};
    run_at("globalThis.fromModule = function () { whereAmI(); };", "node:fs");
    run_at("\n\nfromModule();\n", "file:///app/test.js");
    EXPECT_EQ(seen.url, "node:fs");
    EXPECT_EQ(seen.declaration_line & 0xFFFFFFFF, 3u);
}

TEST_F(CallerPositionsTest, RemapperReplacesThePosition)
{
    set_source_position_remapper([](JSC::JSGlobalObject*, SourcePositionRecord* position) {
        position->line += 100;
        // The record holds a reference to its old URL, which has to be dropped before the field is
        // overwritten.
        position->url.deref();
        position->url = KivString::static_latin1("file:///app/original.ts");
    });
    seen = {};
    run_at("whereAmI();", "file:///app/built.js");
    // The remapper is set without naming a global object, so it would go on altering positions in
    // later tests if it stayed installed.
    set_source_position_remapper(nullptr);
    EXPECT_EQ(seen.url, "file:///app/original.ts");
    EXPECT_EQ(seen.line, 101u);
}

TEST_F(CallerPositionsTest, ReplEvaluation)
{
    EncodedJSValue thrown = js_value::empty;
    std::string source = "throw 1";
    // A throw in REPL source comes back through the last argument: the result is undefined,
    // nothing stays pending on the VM, and script can read the value as _error.
    EncodedJSValue result = JSGlobalObject__evaluateReplSource(global, source.data(), source.size(), "", 0, &thrown);
    EXPECT_EQ(text_of(result), "undefined");
    EXPECT_EQ(text_of(thrown), "1");
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(text_of(eval_ok("_error")), "1");

    source = "1 + 1";
    EXPECT_EQ(text_of(JSGlobalObject__evaluateReplSource(global, source.data(), source.size(), "", 0, &thrown)), "2");
    source = "new Error('x').stack";
    EXPECT_NE(text_of(JSGlobalObject__evaluateReplSource(global, source.data(), source.size(), "", 0, &thrown)).find("[repl]"), std::string::npos);
}

TEST_F(CallerPositionsTest, CompletionNames)
{
    // Own names come before those of the prototype, and a shadowed name is listed at both levels,
    // hence zz twice when no prefix filters it out.
    EncodedJSValue object = eval_ok("Object.assign(Object.create({ abd: 1, zz: 2 }), { abc: 1, zz: 3 })");
    EXPECT_EQ(text_of(JSValue__getCompletionNames(global, object, "ab", 2)), "abc,abd");
    EXPECT_EQ(text_of(JSValue__getCompletionNames(global, object, "", 0)), "abc,zz,abd,zz");
    // Array.prototype.push would match this prefix, but it is not enumerable and so is not
    // offered.
    EXPECT_EQ(text_of(JSValue__getCompletionNames(global, eval_ok("[]"), "pu", 2)), "");
}

}
}  // namespace kiv::test
