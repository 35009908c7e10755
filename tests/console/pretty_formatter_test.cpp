// The test runner's pretty formatter: the stored text of each kind of value, format strings,
// circular references, failures that end printing and failed writes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../engine/engine_fixture.h"
#include "console/pretty_formatter.h"

namespace kiv {
namespace {

// Evaluates scripts and compares the complete text the pretty formatter stores for the resulting
// values. Most tests are tables of script and expected text that go through pretty(), which also
// checks that formatting ended with status done. The others call the formatter directly, because
// they need pending arguments, a writer that refuses output, or a status other than done.
class PrettyFormatterTest : public test::EngineTest {
protected:
    std::string pretty(std::string_view script)
    {
        EncodedJSValue value = eval_ok(script);
        std::string text;
        // A status other than done is reported with its script but does not stop the test, so the
        // caller still compares whatever text was stored.
        EXPECT_EQ(PrettyFormatter::format_value(global, value, text), FormatStatus::done) << script;
        return text;
    }
};

// A row shared by the tables below. The text is the entire output, including the line breaks that
// surround multi-line values. Object literals in scripts stand in parentheses, since a leading
// brace would be parsed as a block.
struct Case {
    const char* script;
    const char* text;
};

TEST_F(PrettyFormatterTest, Primitives)
{
    // Negative zero keeps its sign, a symbol with an empty description prints like one without
    // any, and an invalid date prints as null. A promise shows neither its state nor its value:
    // resolved and pending ones give the same text.
    const Case cases[] = {
        { "undefined", "undefined" },
        { "null", "null" },
        { "true", "true" },
        { "0", "0" },
        { "-0", "-0" },
        { "-7", "-7" },
        { "0.1", "0.1" },
        { "1e21", "1e+21" },
        { "-1/0", "-Infinity" },
        { "NaN", "NaN" },
        { "10n", "10n" },
        { "Symbol()", "Symbol" },
        { "Symbol('')", "Symbol" },
        { "Symbol('x')", "Symbol(x)" },
        { "globalThis", "[this.globalThis]" },
        { "Promise.resolve(1)", "Promise {}" },
        { "new Promise(() => {})", "Promise {}" },
        { "new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))", "2024-01-02T03:04:05.678Z" },
        { "new Date(NaN)", "null" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.script), c.text) << c.script;
}

TEST_F(PrettyFormatterTest, Strings)
{
    // A CR LF pair and a lone CR each become one newline, and a string with a line break gets a
    // newline before and after its quotes. Quotes and backslashes inside the string are written as
    // they are, so the result is not always a valid literal.
    const Case cases[] = {
        { "'x'", "\"x\"" },
        { "''", "\"\"" },
        { "'a\\r\\nb'", "\n\"a\nb\"\n" },
        { "'a\\rb'", "\n\"a\nb\"\n" },
        { "'\\\\'", "\"\\\"" },
        { "'say \"hi\"'", "\"say \"hi\"\"" },
        { "'\\u00e9\\u4e16'", "\"\xc3\xa9\xe4\xb8\x96\"" },
        { "/a+/g", "/a+/g" },
        { "new String('ab')", "\nString {\n  \"0\": \"a\",\n  \"1\": \"b\",\n}\n" },
        { "new String('')", "String {}" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.script), c.text) << c.script;
}

TEST_F(PrettyFormatterTest, ObjectsFunctionsClassesAndErrors)
{
    // Keys come out sorted as text, not by number or insertion: "10" precedes "9", and 1, _x1, a-b
    // follow their character codes. Only keys that are identifiers go unquoted. An own constructor
    // property is left out, and getters are run to print their result. [Circular] marks an object
    // inside itself; the same object under two sibling keys prints in full both times.
    const Case cases[] = {
        { "({ b: 1, a: 'x' })", "\n{\n  a: \"x\",\n  b: 1,\n}\n" },
        { "({})", "{}" },
        { "({ constructor: 1 })", "{}" },
        { "(() => { class Foo {} return new Foo; })()", "Foo {}" },
        { "(() => { class Bar { constructor() { this.x = 1; } } return new Bar; })()", "\nBar {\n  x: 1,\n}\n" },
        { "({ 'a-b': 1, _x1: 2, 1: 3 })", "\n{\n  \"1\": 3,\n  _x1: 2,\n  \"a-b\": 1,\n}\n" },
        { "({ 9: 1, 10: 2 })", "\n{\n  \"10\": 2,\n  \"9\": 1,\n}\n" },
        { "({ [Symbol('desc')]: 1 })", "\n{\n  [Symbol(desc)]: 1,\n}\n" },
        { "({ c: { d: 1 } })", "\n{\n  c: {\n    d: 1,\n  },\n}\n" },
        { "({ get g() { return 5; } })", "\n{\n  g: 5,\n}\n" },
        { "(() => { const o = {}; o.self = o; return o; })()", "\n{\n  self: [Circular],\n}\n" },
        { "(() => { const s = {}; return { a: s, b: s }; })()", "\n{\n  a: {},\n  b: {},\n}\n" },
        { "new Number(5)", "Number {}" },
        { "new Boolean(true)", "Boolean {}" },
        { "(function foo() {})", "[Function: foo]" },
        { "(() => {})", "[Function]" },
        { "(class A {})", "[class A]" },
        { "new TypeError('boom')", "[TypeError: boom]" },
        { "new Error()", "[Error]" },
        { "(() => { const e = new Error(); e.message = 42; return e; })()", "[Error: 42]" },
        { "(() => { class MyError extends Error {} return new MyError('m'); })()", "[MyError: m]" },
        { "new Proxy({ p: 1 }, {})", "\n{\n  p: 1,\n}\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.script), c.text) << c.script;
}

TEST_F(PrettyFormatterTest, ArraysMapsSetsAndBuffers)
{
    // A Map whose size property is redefined as 0 prints as empty although it holds an entry, so
    // the property decides, not the stored entries. The Buffer layout goes by class name: a
    // Uint8Array subclass called Buffer prints data and type, while Buffy prints as a plain
    // Uint8Array. Float64Array elements have their own number format, with 1e21 written out in
    // digits and Infinity as inf.
    const Case cases[] = {
        { "[]", "[]" },
        { "[1]", "\n[\n  1,\n]\n" },
        { "[1, 2]", "\n[\n  1,\n  2,\n]\n" },
        { "['a', [1]]", "\n[\n  \"a\",\n  [\n    1,\n  ],\n]\n" },
        { "(() => { const a = [1]; a.push(a); return a; })()", "\n[\n  1,\n  [Circular],\n]\n" },
        { "new Map([['k', 1]])", "\nMap {\n  \"k\" => 1,\n}\n" },
        { "new Map()", "Map {}" },
        { "(() => { const m = new Map([[1, 2]]); Object.defineProperty(m, 'size', { value: 0 }); return m; })()", "Map {}" },
        { "(() => { const m = new Map(); m.set('me', m); return m; })()", "\nMap {\n  \"me\" => [Circular],\n}\n" },
        { "new WeakMap()", "WeakMap {}" },
        { "new WeakSet()", "WeakSet {}" },
        { "new Set([1, 2])", "\nSet {\n  1,\n  2,\n}\n" },
        { "({ s: new Set([1]) })", "\n{\n  s:   \nSet {\n    1,\n  }\n,\n}\n" },
        { "new Int8Array([1, -2])", "\nInt8Array [\n  1,\n  -2,\n]\n" },
        { "new Uint8Array(0)", "Uint8Array []" },
        { "new Float64Array([1, 0.5, 1e21])", "\nFloat64Array [\n  1,\n  0.5,\n  1000000000000000000000,\n]\n" },
        { "new Float64Array([Infinity])", "\nFloat64Array [\n  inf,\n]\n" },
        { "(() => { class Buffer extends Uint8Array {} return new Buffer([1, 2]); })()", "\n{\n  \"data\": [\n    1,\n    2,\n  ],\n  \"type\": \"Buffer\",\n}\n" },
        { "(() => { class Buffer extends Uint8Array {} return new Buffer(0); })()", "\n{\n  \"data\": [],\n  \"type\": \"Buffer\",\n}\n" },
        { "(() => { class Buffy extends Uint8Array {} return new Buffy([3]); })()", "\nUint8Array [\n  3,\n]\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.script), c.text) << c.script;
}

TEST_F(PrettyFormatterTest, JsxElements)
{
    // With five attributes, the first three stay on the tag's line and the fourth and fifth each
    // get their own. The children property becomes the element's body instead of an attribute: a
    // single string stays on the line, and array items are indented one per line, without quotes.
    const Case cases[] = {
        { "({ $$typeof: Symbol.for('react.element'), type: 'div', props: {} })", "<div />" },
        { "({ $$typeof: Symbol.for('react.element'), type: 'div', props: { a: 1, b: 2 } })", "<div a=1 b=2 />" },
        { "({ $$typeof: Symbol.for('react.element'), type: 'div', props: { a: 1, b: 2, c: 3, d: 4, e: 5 } })", "<div a=1 b=2 c=3\n  d=4\n  e=5 />" },
        { "({ $$typeof: Symbol.for('react.element'), type: Symbol.for('react.fragment'), props: { children: 'x' } })", "<>x</>" },
        { "({ $$typeof: Symbol.for('react.element'), type: 'div', props: { children: '' } })", "<div" },
        { "({ $$typeof: Symbol.for('react.element'), type: 'div', key: 'k', props: {} })", "<div key=\"k\" />" },
        { "({ $$typeof: Symbol.for('react.element'), type: function Comp() {}, props: { title: 't' } })", "<Comp title=\"t\" />" },
        { "({ $$typeof: Symbol.for('react.element'), type: 'ul', props: { children: ['a', 'b'] } })", "<ul>\n  a\n  b\n</ul>" },
        { "({ $$typeof: Symbol.for('react.element'), props: {} })", "<unknown />" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.script), c.text) << c.script;
}

TEST_F(PrettyFormatterTest, FormatStringsTakeThePendingArguments)
{
    struct FormatCase {
        const char* format;
        const char* arguments;  // a script giving an array
        const char* text;
        size_t left;  // arguments not taken
    };
    // A placeholder without an argument left stays in the text: "%d %d" with one argument, 1.9,
    // gives "1 %d". %d and %i cut towards zero, so -2.5 becomes -2. A trailing percent sign, an
    // unknown letter and a placeholder after a backslash are copied and take no argument.
    const FormatCase cases[] = {
        { "%s%s", "['a', 'b']", "\"a\"\"b\"", 0 },
        { "100%", "[1]", "100%", 1 },
        { "%x", "[1]", "%x", 1 },
        { "\\%s", "[1]", "\\%s", 1 },
        { "%d %d", "[1.9]", "1 %d", 0 },
        { "%i|%f", "[-2.5, 0.25]", "-2|0.25", 0 },
        { "%o and %O", "[[1], {}]", "\n[\n  1,\n]\n and {}", 0 },
    };
    for (const FormatCase& c : cases) {
        JSC::JSValue list = bridge::decode(eval_ok(c.arguments));
        auto* array = JSC::jsCast<JSC::JSArray*>(list);
        std::vector<EncodedJSValue> arguments;
        for (unsigned i = 0; i < array->length(); i++)
            arguments.push_back(bridge::encode(array->getIndex(global, i)));
        PrettyFormatter formatter(global);
        // The formatter is given a bare pointer into the vector, so the vector must be completely
        // filled first and must not grow afterwards.
        formatter.pending_args = arguments.data();
        formatter.pending_count = arguments.size();
        StringFormatWriter writer;
        EncodedJSValue format = bridge::encode(JSC::jsString(vm(), WTF::String::fromUTF8(c.format)));
        EXPECT_EQ(formatter.format(PrettyFormatter::Tag::FormatString, 0, writer, format, global), FormatStatus::done);
        EXPECT_EQ(writer.text, c.text) << c.format;
        // The count falls by one for each argument taken, so what remains shows which placeholders
        // used one.
        EXPECT_EQ(formatter.pending_count, c.left) << c.format;
    }
}

// A writer that takes `budget` writes and refuses every later one.
class FailingWriter final : public FormatWriter {
public:
    explicit FailingWriter(size_t budget) : budget_(budget) {}
    bool write(std::string_view bytes) override
    {
        // Refusing before the append keeps text to exactly the accepted bytes, and keeps the
        // unsigned budget from wrapping below zero.
        if (!budget_)
            return false;
        budget_--;
        text.append(bytes);
        return true;
    }
    std::string text;

private:
    size_t budget_;
};

TEST_F(PrettyFormatterTest, AFailedWriteStopsPrintingSilently)
{
    FailingWriter writer(2);
    // The refused third write is not reported: the status is still done, and only the shortened
    // text shows that printing stopped.
    EXPECT_EQ(PrettyFormatter::format_value(global, eval_ok("[1, 2, 3]"), writer), FormatStatus::done);
    EXPECT_EQ(writer.text, "\n[");
}

TEST_F(PrettyFormatterTest, ThrownErrorsEndThePrintWithTheirStatus)
{
    // Evaluating these scripts succeeds, because the getters first run during printing. They throw
    // from an ordinary property, from the $$typeof lookup that detects elements, and from an
    // object nested in an array, there with a value that is no Error.
    const char* scripts[] = {
        "({ get a() { throw new Error('getter'); } })",
        "({ get $$typeof() { throw new Error('typeof'); } })",
        "[{ get a() { throw 1; } }]",
    };
    for (const char* script : scripts) {
        std::string text;
        EXPECT_EQ(PrettyFormatter::format_value(global, eval_ok(script), text), FormatStatus::exception) << script;
        // The scripts share one global, so what a thrown error leaves behind is cleared before the
        // next evaluation.
        clear_all();
    }
}

TEST_F(PrettyFormatterTest, IndentationStopsAtSixtyFourSpaces)
{
    // The number sits inside 40 arrays. At two spaces per level it would be indented by 80, but
    // the limit of 64 is reached at level 32.
    std::string text = pretty("(() => { let v = 1; for (let i = 0; i < 40; i++) v = [v]; return v; })()");
    size_t one = text.find("1,");
    // Stops the test here, since the position arithmetic below means nothing when the text was not
    // found.
    ASSERT_NE(one, std::string::npos);
    // The character after the last newline before the number starts its line, so the difference is
    // the width of the indentation.
    size_t line_start = text.rfind('\n', one) + 1;
    EXPECT_EQ(one - line_start, 64u);
}

}  // namespace
}  // namespace kiv
