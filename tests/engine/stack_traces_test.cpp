// Stack-trace text, the exception record and the script stack interface.
#include <JavaScriptCore/StackFrame.h>

#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "engine_fixture.h"

namespace kiv {
namespace {

class StackTracesTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fresh_global();
    }

    // Each case of a table that changes Error's statics gets a global object of its own.
    void fresh_global()
    {
        runtime = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
        installErrorStackInterface(runtime);
        global = runtime;
    }

    // Evaluates `source` as the file `url`; a throw is returned as the thrown value.
    JSC::JSValue run(std::string_view source, const char* url = "file.js")
    {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        WTF::String name = WTF::String::fromUTF8(url);
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(WTF::URL({}, name)), JSC::SourceTaintedOrigin::Untainted, name);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        if (exception)
            return exception->value();
        return result;
    }

    std::string str(JSC::JSValue value)
    {
        auto utf8 = value.toWTFString(global).utf8();
        clear_all();
        return std::string(utf8.data(), utf8.length());
    }

    std::string format(JSC::JSValue value)
    {
        auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(value);
        EXPECT_TRUE(error && error->stackTrace());
        if (!error || !error->stackTrace())
            return {};
        uint32_t line = 0, column = 0;
        WTF::String url;
        auto text = formatStackTraceForError(vm(), global, global, line, column, url,
            std::span<const JSC::StackFrame>(error->stackTrace()->span()), error);
        auto utf8 = text.utf8();
        return std::string(utf8.data(), utf8.length());
    }

    static std::string utf8(const KivString& string)
    {
        auto text = string.toWTFString().utf8();
        return std::string(text.data(), text.length());
    }

    Host::GlobalObject* runtime = nullptr;
};

// Positions are node's: a call at the name called, a property access at the property's name and a
// `new` expression at `new` (the engine places the first two at the parenthesis and the dot).
TEST_F(StackTracesTest, ThreeCallsDeepWithFileLineAndColumn)
{
    JSC::JSValue error = run(
        "function c() { return new Error('boom'); }\n"
        "function b() { return c(); }\n"
        "function a() {\n"
        "  return b();\n"
        "}\n"
        "a();\n");
    EXPECT_EQ(format(error),
        "Error: boom\n"
        "    at c (file.js:1:23)\n"
        "    at b (file.js:2:23)\n"
        "    at a (file.js:4:10)\n"
        "    at file.js:6:1");
}

TEST_F(StackTracesTest, NamesOfFrames)
{
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        // An unnamed function expression.
        {"(function() { return new Error('x'); })()", "Error: x\n    at file.js:1:22\n    at file.js:1:40"},
        // A constructor frame, with an error object given.
        {"class Point { constructor() { this.e = new Error('p'); } }\nnew Point().e", "Error: p\n    at new Point (file.js:1:40)\n    at file.js:2:1"},
        // An empty name with a message: the message alone heads the text.
        {"var e = new Error('m'); e.name = ''; e", "m\n    at file.js:1:9"},
        // A native frame: its callee's name and "<anonymous>" as node prints it, without a position.
        {"[1].map(function f() { return new Error('n'); })[0]", "Error: n\n    at f (file.js:1:31)\n    at map (<anonymous>)\n    at file.js:1:5"},
        // The name alone when the message is empty; an expression at the very start is at 1:1, as in node.
        {"new TypeError()", "TypeError\n    at file.js:1:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(run(c.source)), c.expected) << c.source;
}

TEST_F(StackTracesTest, HeaderWithoutFrames)
{
    uint32_t line = 0, column = 0;
    WTF::String url;
    auto text = formatStackTrace(vm(), global, global, "Error"_s, WTF::String(), line, column, url, {}, nullptr);
    EXPECT_EQ(text, "Error"_s);
    text = formatStackTrace(vm(), global, global, WTF::String(), "alone"_s, line, column, url, {}, nullptr);
    EXPECT_EQ(text, "alone"_s);
}

TEST_F(StackTracesTest, CaptureStackTrace)
{
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        // A plain object gets an enumerable stack string at once.
        {"function f() { var o = {}; Error.captureStackTrace(o); return o; }\n"
         "var o = f(); [Object.keys(o).join(), o.stack].join('|')",
            "stack|Error\n    at f (file.js:1:34)\n    at file.js:2:9"},
        // The constructor option removes the frames up to and including it.
        {"function inner() { var o = {}; Error.captureStackTrace(o, inner); return o; }\n"
         "function outer() { return inner(); }\nouter().stack",
            "Error\n    at outer (file.js:2:27)\n    at file.js:3:1"},
        // A constructor option that is not on the stack leaves the header only.
        {"var o = { message: 'gone' }; Error.captureStackTrace(o, function nowhere() {}); o.stack", "Error: gone"},
        // A limit of 0 still keeps up to 10 frames.
        {"Error.stackTraceLimit = 0; function r(n) { if (!n) { var o = {}; Error.captureStackTrace(o); return o; } return r(n - 1); }\n"
         "var s = r(20).stack; Error.stackTraceLimit = 10; s.split('\\n').length",
            "11"},
        // appendStackTrace moves the source's frames to the end of the destination's.
        {"function inner() { return new Error('src'); }\nvar src = inner(); var dst = new Error('dst'); Error.captureStackTrace(dst);\n"
         "Error.appendStackTrace(src, dst); dst.stack.split('\\n').slice(1).map(l => l.trim()).join('|')",
            "at file.js:2:54|at inner (file.js:1:27)|at file.js:2:11"},
        // An error whose stack was never read gets the new text when it is first read.
        {"var e = new Error('late'); Error.captureStackTrace(e);\n"
         "Error.prepareStackTrace = () => 'prepared'; var s = e.stack; Error.prepareStackTrace = undefined; s",
            "prepared"},
    };
    for (const auto& c : cases) {
        fresh_global();
        EXPECT_EQ(str(run(c.source)), c.expected) << c.source;
    }
}

TEST_F(StackTracesTest, PrepareStackTrace)
{
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"Error.prepareStackTrace = (e, sites) => sites.length; function f() { var o = {}; Error.captureStackTrace(o); return o; }\n"
         "var n = f().stack; Error.prepareStackTrace = undefined; n",
            "2"},
        // Reading a stack inside prepareStackTrace gives the default text, without recursion.
        {"Error.prepareStackTrace = (e, sites) => { var o = {}; Error.captureStackTrace(o); return 'outer:' + o.stack.split('\\n')[0]; };\n"
         "var o = {}; Error.captureStackTrace(o); var s = o.stack; Error.prepareStackTrace = undefined; s",
            "outer:Error"},
        // Call sites tell their function, file and position.
        {"Error.prepareStackTrace = (e, s) => s.map(c => [c.getFunctionName(), c.getFileName(), c.getLineNumber(), c.getColumnNumber()].join()).join(';');\n"
         "function g() { var o = {}; Error.captureStackTrace(o); return o.stack; }\nvar s = g(); Error.prepareStackTrace = undefined; s",
            "g,file.js,2,34;,file.js,3,9"},
        // Null from prepareStackTrace gives undefined.
        {"Error.prepareStackTrace = () => null; var o = {}; Error.captureStackTrace(o); var s = o.stack; Error.prepareStackTrace = undefined; typeof s",
            "undefined"},
        // Assigning the default back restores the default text without calling anything.
        {"var d = Error.prepareStackTrace; Error.prepareStackTrace = () => 'x'; Error.prepareStackTrace = d;\n"
         "var o = {}; Error.captureStackTrace(o); [Error.prepareStackTrace === d, o.stack.split('\\n')[0]].join()",
            "true,Error"},
        // The default function with a non-array second argument.
        {"Error.prepareStackTrace.name + '|' + Error.prepareStackTrace(new Error('msg'), 5)", "ErrorPrepareStackTrace|Error: msg"},
        {"try { Error.prepareStackTrace({}, []) } catch (e) { String(e) }", "TypeError: First argument must be an Error object"},
        {"try { Error.captureStackTrace(1) } catch (e) { String(e) }", "TypeError: invalid_argument"},
        {"try { Error.appendStackTrace({}, new Error()) } catch (e) { String(e) }", "TypeError: First & second argument must be an Error object"},
    };
    for (const auto& c : cases) {
        fresh_global();
        EXPECT_EQ(str(run(c.source)), c.expected) << c.source;
    }
}

// What a script reads as `stack` of the errors the engine makes: the runtime's text, made once on
// the first read.
TEST_F(StackTracesTest, StackOfErrorsAsScriptsReadIt)
{
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"function c() { return new Error('boom'); }\nfunction b() { return c(); }\nb().stack",
            "Error: boom\n    at c (file.js:1:23)\n    at b (file.js:2:23)\n    at file.js:3:1"},
        // Errors the engine throws, and subclasses with their own name.
        {"function f() { null.x; }\ntry { f(); } catch (e) { e.stack.split('\\n').slice(1).join('|') }", "    at f (file.js:1:21)|    at file.js:2:7"},
        {"try { undefinedName; } catch (e) { e.stack.split('\\n')[0] }", "ReferenceError: Can't find variable: undefinedName"},
        {"class MyError extends Error { constructor(m) { super(m); this.name = 'MyError'; } }\nnew MyError('mine').stack",
            "MyError: mine\n    at new MyError (file.js:1:48)\n    at file.js:2:1"},
        // The limit cuts the frames; 0 leaves the header alone.
        {"Error.stackTraceLimit = 0; new Error('none').stack", "Error: none"},
        {"Error.stackTraceLimit = 1; function g() { return new Error('one'); }\nfunction h() { return g(); } h().stack",
            "Error: one\n    at g (file.js:1:50)"},
        // A script's prepareStackTrace decides the value, which need not be a string.
        {"Error.prepareStackTrace = (e, sites) => ({ count: sites.length, first: sites[0].getFunctionName() });\n"
         "function k() { return new Error('x'); } var s = k().stack; [s.count, s.first].join()",
            "2,k"},
        // Nothing is formatted until a stack is read, and a stack is made once.
        {"var calls = 0; Error.prepareStackTrace = () => ++calls;\n"
         "for (var i = 0; i < 100; i++) { try { throw new Error('loop'); } catch (e) {} }\n"
         "var before = calls; var e = new Error('read'); e.stack; e.stack; [before, calls, e.stack].join()",
            "0,1,1"},
        // A throw inside prepareStackTrace reaches the reader.
        {"Error.prepareStackTrace = () => { throw new RangeError('inside'); };\n"
         "try { new Error('x').stack; 'no throw' } catch (e) { e.message }",
            "inside"},
        // Assigning `stack` before any read keeps the assigned value; the property is a plain hidden one.
        {"var calls = 0; Error.prepareStackTrace = () => ++calls;\n"
         "var e = new Error('x'); e.stack = 'mine'; delete new Error('y').stack; [calls, e.stack].join()",
            "0,mine"},
        // Text the engine made itself (a parse error) is given the runtime's form.
        {"try { new Function('a b'); } catch (e) { e.stack }",
            "SyntaxError: Unexpected identifier 'b'\n    at <parse> (file.js:3)\n    at Function (<anonymous>)\n    at file.js:1:19"},
        // A script's own text stays, even in the engine's form.
        {"delete Error.stackTraceLimit; var e = new Error('x'); Error.stackTraceLimit = 10; e.stack = 'f@x.js:1:2'; e.stack", "f@x.js:1:2"},
        {"var d = Object.getOwnPropertyDescriptor(new Error('x'), 'stack'); [typeof d.value, d.writable, d.enumerable, d.configurable].join()",
            "string,true,false,true"},
        // A first write or definition finds the hidden own property a read would have made.
        {"var e = new TypeError('x'); e.stack = 'S'; var d = Object.getOwnPropertyDescriptor(e, 'stack');\n"
         "[d.value, d.writable, d.enumerable, d.configurable, Object.keys(e).length, JSON.stringify(e)].join()",
            "S,true,false,true,0,{}"},
        {"var e = new Error('x'); Object.defineProperty(e, 'stack', { value: 'D' }); var d = Object.getOwnPropertyDescriptor(e, 'stack');\n"
         "[d.value, d.writable, d.enumerable, d.configurable].join()",
            "D,true,false,true"},
        {"var e = new Error('x'); Object.defineProperty(e, 'stack', { enumerable: true }); [Object.keys(e), e.stack.split('\\n')[0]].join()",
            "stack,Error: x"},
        {"var e = new Error('x'); Object.preventExtensions(e); e.stack = 'P'; e.stack", "P"},
        // Deleting removes it; what comes after is an ordinary property.
        {"var e = new Error('x'); delete e.stack; e.stack = 1; [Object.keys(e), 'stack' in new Error('y')].join()", "stack,true"},
    };
    for (const auto& c : cases) {
        fresh_global();
        EXPECT_EQ(str(run(c.source)), c.expected) << c.source;
    }
}

// When the code of a frame goes while the error lives, the engine formats the frames itself during
// the collection; the first read still gives the runtime's form.
TEST_F(StackTracesTest, StackOfAnErrorWhoseFramesWereCollected)
{
    run("globalThis.kept = (new Function('return new TypeError(\"collected\")'))();");
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_EQ(str(run("kept.stack")), "TypeError: collected\n    at anonymous (unknown)\n    at file.js:1:70");
}

// Once a script has read, assigned or made the text, the engine dropping the frames of code that
// died changes nothing: the text stays as the script saw or set it.
TEST_F(StackTracesTest, StackTextKeptWhenTheFramesCodeIsCollected)
{
    struct Case {
        const char* setup;
        const char* expected;
    } cases[] = {
        {"kept.stack = 'myfn@/tmp/custom.js:3:4';", "myfn@/tmp/custom.js:3:4"},
        {"Object.defineProperty(kept, 'stack', {value: 'def@/tmp/d.js:1:2'});", "def@/tmp/d.js:1:2"},
        {"Error.prepareStackTrace = () => 'mine@/tmp/m.js:7:8'; kept.stack;", "mine@/tmp/m.js:7:8"},
        {"globalThis.first = kept.stack;", "TypeError: collected\n    at anonymous (file.js:3:8)\n    at file.js:1:70"},
    };
    for (const auto& c : cases) {
        fresh_global();
        // The collections below must not take the global object itself.
        JSC::gcProtect(runtime);
        run("globalThis.kept = (new Function('return new TypeError(\"collected\")'))();");
        run(c.setup);
        for (int i = 0; i < 3; ++i)
            vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        EXPECT_EQ(str(run("kept.stack")), c.expected) << c.setup;
        JSC::gcUnprotect(runtime);
    }
}

TEST_F(StackTracesTest, ParseStackText)
{
    struct Frame {
        const char* name;
        const char* url;
        int32_t line;
        int32_t column;
        HostStackFrameCode code;
        bool is_async;
    };
    struct Case {
        const char* text;
        std::vector<Frame> frames;
    } cases[] = {
        {"Error: x\n    at foo (/a/b.js:10:5)", {{"foo", "/a/b.js", 9, 4, HostStackFrameCode::None, false}}},
        {"E\n    at async new Foo (file.js:3:1)", {{"Foo", "file.js", 2, 0, HostStackFrameCode::Constructor, true}}},
        {"E\n    at f (C:\\dir\\file.js:7:2)", {{"f", "C:\\dir\\file.js", 6, 1, HostStackFrameCode::None, false}}},
        {"E\n    at global code (g.js:2)", {{"", "g.js", 1, -1, HostStackFrameCode::Global, false}}},
        {"E\n    at <anonymous> (x.js)", {{"", "x.js", -1, -1, HostStackFrameCode::None, false}}},
        {"E\n    at unknown", {{"", "unknown", -1, -1, HostStackFrameCode::None, false}}},
        // A frame without parentheses is a nameless place (a module's top-level code); other text
        // there ends the parse.
        {"E\n    at f (/m/a.mjs:1:26)\n    at /m/a.mjs:2:1\n    at async /m/b.mjs:3:5",
            {{"f", "/m/a.mjs", 0, 25, HostStackFrameCode::None, false}, {"", "/m/a.mjs", 1, 0, HostStackFrameCode::None, false},
                {"", "/m/b.mjs", 2, 4, HostStackFrameCode::None, true}}},
        {"E\n    at a (a.js:1:1)\n    at garbage\n    at b (b.js:1:1)", {{"a", "a.js", 0, 0, HostStackFrameCode::None, false}}},
        {"no frames here", {}},
    };
    for (const auto& c : cases) {
        OwnedHostException owned;
        std::string_view text(c.text);
        parseStackText(text, &owned.record.stack);
        ASSERT_EQ(owned.record.stack.frames_len, c.frames.size()) << c.text;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const HostStackFrame& frame = owned.record.stack.frames[i];
            EXPECT_EQ(utf8(frame.function_name), c.frames[i].name) << c.text;
            EXPECT_EQ(utf8(frame.source_url), c.frames[i].url) << c.text;
            EXPECT_EQ(frame.position.line, c.frames[i].line) << c.text;
            EXPECT_EQ(frame.position.column, c.frames[i].column) << c.text;
            EXPECT_EQ(frame.code_type, c.frames[i].code) << c.text;
            EXPECT_EQ(frame.is_async, c.frames[i].is_async) << c.text;
            EXPECT_TRUE(frame.remapped);
        }
    }
}

TEST_F(StackTracesTest, ExceptionRecordFromValues)
{
    struct Case {
        const char* source;
        uint8_t type;
        const char* name;
        const char* message;
        size_t frames;
    } cases[] = {
        {"'just text'", 255, "", "just text", 0},
        {"({ name: 'TypeError', message: 'typed' })", 5, "TypeError", "typed", 0},
        {"({ name: 'Custom', message: 'mine' })", 255, "Custom", "mine", 0},
        {"Symbol('described')", 255, "", "described", 0},
        {"42", 255, "", "42", 0},
        {"new RangeError('range')", 2, "RangeError", "range", 1},
        {"function f() { return new TypeError('deep'); } f()", 5, "TypeError", "deep", 2},
        // A script that read the stack leaves the frames to the error output.
        {"function f() { var e = new TypeError('read'); e.stack; return e; } f()", 5, "TypeError", "read", 2},
        {"function f() { var e = new TypeError('set'); e.stack = 'mine'; return e; } f()", 5, "TypeError", "set", 2},
        // Frames appended after a read go to the same frames.
        {"function g() { return new Error('src'); }\n"
         "function f() { var e = new TypeError('app'); e.stack; Error.appendStackTrace(g(), e); return e; } f()",
            5, "TypeError", "app", 5},
    };
    for (const auto& c : cases) {
        OwnedHostException owned;
        exceptionRecordFromValue(bridge::encode(run(c.source)), global, &owned.record);
        EXPECT_EQ(owned.record.type, c.type) << c.source;
        EXPECT_EQ(utf8(owned.record.name), c.name) << c.source;
        EXPECT_EQ(utf8(owned.record.message), c.message) << c.source;
        EXPECT_EQ(owned.record.stack.frames_len, c.frames) << c.source;
    }

    // The engine counts a read error's info as materialized: its own frame list stays empty.
    auto* read = JSC::jsDynamicCast<JSC::ErrorInstance*>(run("var e = new Error('x'); e.stack; e"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(!read->stackTrace() || read->stackTrace()->isEmpty());

    OwnedHostException empty;
    exceptionRecordFromValue(js_value::empty, global, &empty.record);
    EXPECT_EQ(empty.record.type, 0);
    EXPECT_EQ(utf8(empty.record.name), "Error");
    EXPECT_EQ(utf8(empty.record.message), "Unknown error");
}

TEST_F(StackTracesTest, ExceptionRecordFramesAndSourceLines)
{
    JSC::JSValue error = run(
        "var x = 1;\n"
        "function thrower() {\n"
        "  return new Error('here');\n"
        "}\n"
        "thrower();\n");
    OwnedHostException owned;
    exceptionRecordFromValue(bridge::encode(error), global, &owned.record);
    exceptionRecordAddSourcePositions(bridge::encode(error), global, &owned.record);
    ASSERT_EQ(owned.record.stack.frames_len, 2);
    const HostStackFrame& top = owned.record.stack.frames[0];
    EXPECT_EQ(utf8(top.function_name), "thrower");
    EXPECT_EQ(utf8(top.source_url), "file.js");
    EXPECT_EQ(top.code_type, HostStackFrameCode::Function);
    EXPECT_EQ(top.position.line, 2);
    EXPECT_EQ(top.position.column, 9);
    EXPECT_EQ(owned.record.stack.frames[1].code_type, HostStackFrameCode::Global);
    ASSERT_EQ(owned.record.stack.source_lines_len, 3);
    EXPECT_EQ(utf8(owned.record.stack.source_lines[0]), "\n  return new Error('here');");
    EXPECT_EQ(owned.record.stack.source_line_numbers[0], 2);
    EXPECT_EQ(utf8(owned.record.stack.source_lines[2]), "var x = 1;");
    EXPECT_EQ(owned.record.stack.source_line_numbers[2], 0);
}

TEST_F(StackTracesTest, ExceptionRecordFromStackTextAndLocationProperties)
{
    struct Case {
        const char* source;
        const char* url;
        int32_t line;
        int32_t column;
    } cases[] = {
        // A stack string in V8 form on an error without engine frames.
        {"var e = new Error('x'); Error.stackTraceLimit = 0; var f = new Error('y'); Error.stackTraceLimit = 10;\n"
         "f.stack = 'Error: y\\n    at foo (/a/b.js:10:5)'; f",
            "/a/b.js", 9, 4},
        {"Error.stackTraceLimit = 0; var f = new Error('y'); Error.stackTraceLimit = 10;\n"
         "f.stack = 'nothing'; f.sourceURL = 'a.js'; f.line = 4; f.column = 2; f",
            "a.js", 3, 1},
    };
    for (const auto& c : cases) {
        OwnedHostException owned;
        exceptionRecordFromValue(bridge::encode(run(c.source)), global, &owned.record);
        ASSERT_EQ(owned.record.stack.frames_len, 1) << c.source;
        EXPECT_EQ(utf8(owned.record.stack.frames[0].source_url), c.url);
        EXPECT_EQ(owned.record.stack.frames[0].position.line, c.line);
        EXPECT_EQ(owned.record.stack.frames[0].position.column, c.column);
    }
}

TEST_F(StackTracesTest, CallSitesOfScriptsWithoutURL)
{
    // A script evaluated without any URL: its frames are named by the provider's id, the same for
    // every frame of that script.
    EncodedJSValue result = eval_ok(
        "Error.prepareStackTrace = (e, s) => s.map(c => c.getFileName()); function h() { var o = {}; Error.captureStackTrace(o); return o.stack; }\n"
        "var names = h(); Error.prepareStackTrace = undefined; names");
    std::string names = text_of(result);
    ASSERT_TRUE(names.starts_with("[source:")) << names;
    size_t comma = names.find(',');
    ASSERT_NE(comma, std::string::npos);
    EXPECT_EQ(names.substr(0, comma), names.substr(comma + 1));
}

TEST_F(StackTracesTest, CaptureErrorStackFramesFromNativeCode)
{
    JSC::JSValue target = run("({ message: 'native' })");
    JSValue__captureErrorStackFrames(global, bridge::encode(target));
    JSC::JSValue stack = asObject(target)->get(global, vm().propertyNames->stack);
    EXPECT_EQ(str(stack), "Error: native");
}

TEST_F(StackTracesTest, SyntaxErrorParseLine)
{
    // The error's own source URL differs from its first frame's: a "<parse>" line with the line only.
    JSC::JSValue error = run("function f() { return new SyntaxError('bad'); }\nf()");
    auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
    ASSERT_TRUE(instance && instance->stackTrace());
    uint32_t line = 7, column = 0;
    WTF::String url = "other.js"_s;
    auto text = formatStackTrace(vm(), global, global, "SyntaxError"_s, "bad"_s, line, column, url,
        std::span<const JSC::StackFrame>(instance->stackTrace()->span()), instance);
    auto utf8 = text.utf8();
    EXPECT_EQ(std::string(utf8.data(), utf8.length()), "SyntaxError: bad\n    at <parse> (other.js:8)\n    at f (file.js:1:23)\n    at file.js:2:1");
    // The out-parameters tell the first frame's position, zero-based.
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 22u);
    EXPECT_EQ(url, "file.js"_s);
}

// An error the engine made without frames (a module's link error) tells the place it carries as
// own data properties; without one there is no parse line.
TEST_F(StackTracesTest, SyntaxErrorWithoutFramesTellsItsOwnPlace)
{
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"importer.js", "SyntaxError: Importing binding name 'nope' is not found.\n    at <parse> (importer.js:3)"},
        {nullptr, "SyntaxError: Importing binding name 'nope' is not found."},
    };
    for (const auto& c : cases) {
        fresh_global();
        JSC::JSValue error = run("Error.stackTraceLimit = 0; var e = new SyntaxError(\"Importing binding name 'nope' is not found.\");\n"
                                 "Error.stackTraceLimit = 10; e");
        auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
        ASSERT_TRUE(instance);
        if (c.url) {
            instance->putDirect(vm(), vm().propertyNames->sourceURL, JSC::jsString(vm(), WTF::String::fromUTF8(c.url)), 0);
            instance->putDirect(vm(), vm().propertyNames->line, JSC::jsNumber(3), 0);
            instance->putDirect(vm(), vm().propertyNames->column, JSC::jsNumber(9), 0);
        }
        EXPECT_EQ(str(instance->get(global, vm().propertyNames->stack)), c.expected) << (c.url ? c.url : "no place");
    }
}

// Moves every position two lines down and renames the file, as a source map would.
void shift_two_lines(Host::GlobalObject*, HostStackFrame* frames, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        frames[i].position.line += 2;
        frames[i].source_url.deref();
        frames[i].source_url = KivString__fromUTF8("authored.ts", 11);
        frames[i].remapped = true;
    }
}

TEST_F(StackTracesTest, ErrorInfoHooks)
{
    JSC::JSValue error = run("function thrower() { return new TypeError('t'); }\nthrower()");
    auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error);
    ASSERT_TRUE(instance && instance->stackTrace());
    std::span<const JSC::StackFrame> frames(instance->stackTrace()->span());

    // Without an error object the header is "Error"; the position comes back 1-based.
    uint32_t line = 0, column = 0;
    WTF::String url;
    auto text = errorInfoStringHook(vm(), frames, line, column, url);
    EXPECT_EQ(std::string(text.utf8().data()), "Error\n    at thrower (file.js:1:29)\n    at file.js:2:1");
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 29u);

    // Through the source-map service, the first frame's position and file are the authored ones
    // and the error keeps its generated position.
    StackFrameRemapper saved = stack_frame_remapper();
    set_stack_frame_remapper(shift_two_lines);
    line = column = 0;
    url = WTF::String();
    JSC::JSValue value = bridge::decode(errorInfoValueHook(vm(), frames, line, column, url, instance));
    EXPECT_EQ(str(value), "TypeError: t\n    at thrower (authored.ts:3:29)\n    at authored.ts:4:1");
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(url, "authored.ts"_s);
    EXPECT_EQ(str(instance->get(global, JSC::Identifier::fromString(vm(), "originalLine"_s))), "1");

    JSC::SourceCode code = JSC::makeSource("1"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted, "gen.js"_s);
    uint32_t provider_line = 5, provider_column = 3;
    WTF::String provider_url;
    sourceMapLineColumnHook(vm(), code.provider(), provider_line, provider_column, provider_url);
    EXPECT_EQ(provider_line, 7u);
    EXPECT_EQ(provider_column, 3u);
    EXPECT_EQ(provider_url, "authored.ts"_s);
    set_stack_frame_remapper(saved);
}

}  // namespace
}  // namespace kiv
