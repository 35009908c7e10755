/*
 * Evaluates script source to encoded values, hands them to the exported functions for length,
 * property paths and iteration, and compares what comes back. A result can be a number, a value,
 * the empty value or an exception left pending on the global, so many tests check both the return
 * and the exception state. The two fixture helpers turn path lookup and iteration into one-line
 * calls. A test that provokes an exception and then evaluates more script first takes or clears
 * it, so that a later check does not see the earlier one.
 */
#include "engine/iteration.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine_fixture.h"

namespace kiv {
namespace {

class IterationTest : public test::EngineTest {
protected:
    // Both arguments are script source, evaluated in this order. A string path therefore carries
    // its own quotes: "'a.b'" is a string path, while "['a', 0]" is an array path.
    EncodedJSValue path_get(std::string_view value, std::string_view path)
    {
        EncodedJSValue object = eval_ok(value);
        EncodedJSValue path_value = eval_ok(path);
        return JSValue__getIfPropertyExistsFromPath(object, global, path_value);
    }

    std::vector<std::string> collect(EncodedJSValue value)
    {
        // The callback is a lambda without captures, so that it converts to a plain function
        // pointer; everything it needs travels through the void pointer. The context sits on this
        // stack frame, which works because the items are read as soon as JSValue__forEach returns.
        struct Context {
            IterationTest* test;
            std::vector<std::string> items;
        } context {this, {}};
        JSValue__forEach(value, global, &context, [](JSC::VM*, JSC::JSGlobalObject*, void* raw, EncodedJSValue item) {
            auto* c = static_cast<Context*>(raw);
            c->items.push_back(c->test->text_of(item));
        });
        return context.items;
    }
};

TEST_F(IterationTest, LengthOfValues)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view source;
        double length;
    };
    // Infinity is the answer for values without a length, such as a DataView, a plain object or a
    // symbol, while the number 42 gives 0. A length property is converted to a number but not
    // rounded: '5' gives 5, 1.5 stays 1.5, true gives 1 and null gives 0. The slice(0, 0) row adds
    // no characters, yet its operand is known only at run time, so the string is really
    // concatenated: 2 + 0 + 2 = 4.
    for (Case c : {
             Case {"'abc'", 3},
             Case {"'ab' + String(Math.random()).slice(0, 0) + 'cd'", 4},
             Case {"[1,,3]", 3},
             Case {"new Float64Array(4)", 4},
             Case {"new ArrayBuffer(8)", 8},
             Case {"new Map([[1, 2], [3, 4]])", 2},
             Case {"new Set([1, 2, 3])", 3},
             Case {"new DataView(new ArrayBuffer(4))", infinity},
             Case {"({ length: '5' })", 5},
             Case {"({ length: 1.5 })", 1.5},
             Case {"({ length: true })", 1},
             Case {"({ length: null })", 0},
             Case {"({})", infinity},
             Case {"Symbol()", infinity},
             Case {"42", 0},
             Case {"(class A extends Array {}).from([1, 2])", 2},
         }) {
        EXPECT_EQ(JSValue__getLength(eval_ok(c.source), global), c.length) << c.source;
    }
    // A length that is present but undefined converts to NaN, unlike a missing one, which gives
    // infinity. NaN compares unequal even to itself, so this case cannot be a row of the table.
    EXPECT_TRUE(std::isnan(JSValue__getLength(eval_ok("({ length: undefined })"), global)));
    EXPECT_EQ(JSValue__getLength(js_value::empty, global), 0);
}

TEST_F(IterationTest, LengthGetterThrowsIntoTheCaller)
{
    EncodedJSValue object = eval_ok("({ get length() { throw new Error('no') } })");
    EXPECT_EQ(JSValue__getLength(object, global), 0);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    // Without this, the exception of the throwing getter could satisfy the last check in place of
    // the one from valueOf.
    clear_all();
    EncodedJSValue cell_length = eval_ok("({ length: { valueOf() { throw new Error('no') } } })");
    // The exception is what counts here, so the returned number is ignored.
    JSValue__getLength(cell_length, global);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
}

TEST_F(IterationTest, StringPaths)
{
    EXPECT_EQ(text_of(path_get("({ a: { b: 1 } })", "'a.b'")), "1");
    EXPECT_EQ(text_of(path_get("({ a: { b: [{ c: 'deep' }] } })", "'a.b[0].c'")), "deep");
    EXPECT_EQ(text_of(path_get("({ '': 'empty' })", "''")), "empty");
    // A dot with nothing after it, before it or between two dots still marks a key, the empty one:
    // 'x.' reads x and then '', 'a..b' reads a, '' and b, and '.a' reads '' and then a.
    EXPECT_EQ(text_of(path_get("({ x: { '': 'tail' } })", "'x.'")), "tail");
    EXPECT_EQ(text_of(path_get("({ a: { '': { b: 2 } } })", "'a..b'")), "2");
    EXPECT_EQ(text_of(path_get("({ '': { a: 3 } })", "'.a'")), "3");
    EXPECT_EQ(text_of(path_get("[7]", "'[0]'")), "7");
    // A missing last property is plain absence: the empty value and no exception.
    EXPECT_EQ(path_get("({ a: {} })", "'a.b'"), js_value::empty);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(path_get("({ a: 1 })", "']'"), js_value::empty);
    EXPECT_FALSE(JSGlobalObject__hasException(global));

    // Here a is found but holds null, and reading b from null throws. The empty value alone does
    // not tell this from absence; the pending exception does.
    EXPECT_EQ(path_get("({ a: null })", "'a.b'"), js_value::empty);
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_TRUE(JSC::jsDynamicCast<JSC::ErrorInstance*>(bridge::decode(Exception__value(exception))));
}

TEST_F(IterationTest, ArrayAndOtherPaths)
{
    EXPECT_EQ(text_of(path_get("({ a: ['first'] })", "['a', 0]")), "first");
    EXPECT_EQ(path_get("({ a: ['first'] })", "['a', true]"), js_value::empty);
    EncodedJSValue value = eval_ok("({ a: 1 })");
    // An empty array has no steps to take, so the starting object itself comes back, compared by
    // its encoded bits.
    EXPECT_EQ(JSValue__getIfPropertyExistsFromPath(value, global, eval_ok("[]")), value);
    // A proxy around an array counts as an array path.
    EXPECT_EQ(text_of(path_get("({ a: { b: 'p' } })", "new Proxy(['a', 'b'], {})")), "p");
    // Values that are neither strings nor arrays are not converted to a key: Symbol('a') finds
    // nothing although the object has an a.
    for (std::string_view path : {"42", "({ a: 1 })", "Symbol('a')", "10n", "null"})
        EXPECT_EQ(path_get("({ a: 1 })", path), js_value::empty) << path;
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

TEST_F(IterationTest, ForEachOverIterables)
{
    EXPECT_EQ(collect(eval_ok("[1, 2, 3]")), (std::vector<std::string> {"1", "2", "3"}));
    // Each Map entry arrives as a two-element array, whose text joins key and value with a comma.
    EXPECT_EQ(collect(eval_ok("new Map([['k', 'v'], ['x', 'y']])")), (std::vector<std::string> {"k,v", "x,y"}));
    EXPECT_EQ(collect(eval_ok("new Set(['a', 'b'])")), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(collect(eval_ok("'hé'")), (std::vector<std::string> {"h", "é"}));
    EXPECT_EQ(collect(eval_ok("(function* () { yield 'g1'; yield 'g2'; })()")), (std::vector<std::string> {"g1", "g2"}));
    // A hole is visited too and reads as undefined, so the item count matches the array's length.
    EXPECT_EQ(collect(eval_ok("[, 'hole']")), (std::vector<std::string> {"undefined", "hole"}));
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

TEST_F(IterationTest, ForEachOfANonIterableThrows)
{
    EXPECT_TRUE(collect(eval_ok("({})")).empty());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
}

TEST_F(IterationTest, ForEachUsesAReplacedArrayIterator)
{
    // The script's last expression is the array, which becomes the value of the evaluation. Its
    // elements 1 and 2 must not show up: a shortcut that reads array storage directly is wrong
    // once the prototype's iterator has been replaced.
    EncodedJSValue array = eval_ok("Array.prototype[Symbol.iterator] = function* () { yield 'replaced'; }; [1, 2]");
    EXPECT_EQ(collect(array), (std::vector<std::string> {"replaced"}));
}

TEST_F(IterationTest, ACallbackExceptionClosesTheIterator)
{
    // The generator is suspended at its first yield when the callback fails. Its finally block
    // then runs only if the iterator is closed, which makes the closed flag the evidence.
    EncodedJSValue generator = eval_ok("globalThis.closed = false; (function* () { try { yield 1; yield 2; } finally { globalThis.closed = true; } })()");
    int calls = 0;
    struct Context {
        int* calls;
        JSC::JSGlobalObject* global;
    } context {&calls, global};
    JSValue__forEach(generator, global, &context, [](JSC::VM*, JSC::JSGlobalObject* g, void* raw, EncodedJSValue) {
        // The count goes up before the throw, so a total of 1 shows that the second item was not
        // delivered.
        ++*static_cast<Context*>(raw)->calls;
        VM__throwError(&g->vm(), g, bridge::encode(JSC::jsString(g->vm(), WTF::String("stop"_s))));
    });
    EXPECT_EQ(calls, 1);
    // Taking the exception also removes it from the global, so the script that reads the flag
    // below starts without one pending.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text_of(Exception__value(exception)), "stop");
    EXPECT_EQ(text_of(eval_ok("closed")), "true");
}

}  // namespace
}  // namespace kiv
