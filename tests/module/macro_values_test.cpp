// A macro's two crossings: values it returns become expressions at the call, and argument
// expressions become script values.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "formats/json_parser.h"
#include "loader_test_vm.h"
#include "module/macro/macro_values.h"
#include "toolchain/ast_stores.h"

namespace kiv::macro {
namespace {

using ast::Expr;
using ast::ExprTag;

// The VM is made on the first call and the same pointer is returned afterwards. Nothing here
// deletes it, so state left in its global object stays visible to later tests.
VirtualMachine* test_vm()
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    return vm;
}

// The expression as JSON-like text; containers made from a macro's value are marked with "m".
std::string describe(Expr e)
{
    switch (e.tag) {
    case ExprTag::e_string: {
        const ast::EString* s = e.as<ast::EString>();
        // A string node holds UTF-16 units or bytes. The units are converted to UTF-8 so that both
        // kinds compare with the same expected text.
        std::string text = s->utf16() ? bridge::utf8_from_string(WTF::String(std::span<const char16_t>(s->units(), s->len)))
                                      : std::string(s->bytes());
        return "\"" + text + "\"";
    }
    case ExprTag::e_number: {
        char buffer[32];
        // %g keeps six significant digits: 42 prints as "42" and -1.5 as "-1.5", but a longer
        // number would come out rounded.
        std::snprintf(buffer, sizeof buffer, "%g", e.number_value());
        return buffer;
    }
    case ExprTag::e_boolean: return e.boolean_value() ? "true" : "false";
    case ExprTag::e_null: return "null";
    case ExprTag::e_undefined: return "undefined";
    case ExprTag::e_array: {
        std::string out = e.as<ast::EArray>()->was_originally_macro ? "m[" : "[";
        // The recursion keeps no record of nodes already printed, so an array that contains itself
        // would never finish. ValueMetTwiceIsOneNode compares node addresses for that reason.
        for (uint32_t i = 0; i < e.as<ast::EArray>()->items.len; ++i)
            out += (i ? "," : "") + describe(e.as<ast::EArray>()->items[i]);
        return out + "]";
    }
    case ExprTag::e_object: {
        std::string out = e.as<ast::EObject>()->was_originally_macro ? "m{" : "{";
        bool first = true;
        for (const ast::Property& p : e.as<ast::EObject>()->properties) {
            out += (first ? "" : ",") + describe(p.key) + ":" + describe(p.value);
            first = false;
        }
        return out + "}";
    }
    // A tag without a case prints as its name in angle brackets, so an unexpected node shows up in
    // the failure text.
    default: return std::string("<") + std::string(ast::tag_name(e.tag)) + ">";
    }
}

// Holds the engine lock for the whole test, because the bodies evaluate scripts and handle raw
// script values between calls. Each test also gets its own heap for the expressions it makes.
class MacroValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        ASSERT_NE(vm, nullptr);
        // Allocated with new because the lock has to outlive SetUp; TearDown deletes it.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        heap = mi_heap_new();
    }
    void TearDown() override
    {
        // mi_heap_destroy frees every block still in the heap at once, so no expression allocated
        // from it may be used after the test.
        mi_heap_destroy(heap);
        delete lock;
    }

    // Runs the text as a program and returns its completion value. A throw or syntax error is
    // reported as a failure but does not stop the test. A rejected promise is an ordinary value
    // here and passes through.
    JSC::JSValue eval(const std::string& text)
    {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(text.c_str()), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), global, exception);
        EXPECT_FALSE(exception) << text;
        return value;
    }

    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    mi_heap_t* heap = nullptr;
    logger::Source source { "/app/caller.ts", "file", "m(1)" };
    // Stands for the macro call being replaced. Its location, 7, must reappear on the results, and
    // it is the expression returned when the call is left in place.
    Expr caller = Expr::init_tag(ExprTag::e_call, 7);
};

TEST_F(MacroValues, ReturnedValuesBecomeLiteralsAtTheCall)
{
    // Object literals are wrapped in parentheses because a leading brace would start a block. The
    // table pins the less obvious conversions: a hole becomes undefined, a symbol key is dropped,
    // a class instance turns into a plain object, and promises are replaced by their results even
    // inside an array. The timer row passes only if run waits until the timer has fired.
    struct Case {
        const char* script;
        const char* expression;
    } cases[] = {
        {"'abc'", "\"abc\""},
        {"'caf\\u00e9 \\u{1F600}'", "\"café 😀\""},
        {"''", "\"\""},
        {"42", "42"},
        {"-1.5", "-1.5"},
        {"undefined", "undefined"},
        {"null", "null"},
        {"true", "true"},
        {"[1, 'a', [null]]", "m[1,\"a\",m[null]]"},
        {"[1, , 3]", "m[1,undefined,3]"},
        {"({ b: 1, a: { c: [true] } })", "m{\"b\":1,\"a\":m{\"c\":m[true]}}"},
        {"({ [Symbol()]: 1, ok: 2 })", "m{\"ok\":2}"},
        {"Promise.resolve([1, Promise.resolve('later')])", "m[1,\"later\"]"},
        {"new Promise((resolve) => setTimeout(() => resolve({ t: 'timer' }), 1))", "m{\"t\":\"timer\"}"},
        {"new (class Point { constructor() { this.x = 1; } })()", "m{\"x\":1}"},
    };
    for (const Case& c : cases) {
        // A new log for each row, so the count checked below belongs to this script alone.
        logger::Log log;
        MacroRun run(caller, log, source, global, heap);
        auto result = run.run(eval(c.script));
        ASSERT_TRUE(result.has_value()) << c.script;
        EXPECT_EQ(describe(*result), c.expression) << c.script;
        EXPECT_EQ(result->loc, caller.loc) << c.script;
        EXPECT_EQ(log.messages.size(), 0u) << c.script;
    }
}

// The script builds [shared, shared, self]. Items 0 and 1 must be the same object node and item 2
// the outer array itself, so a container has to be remembered before its items are converted;
// otherwise the cycle would never end.
TEST_F(MacroValues, ValueMetTwiceIsOneNode)
{
    logger::Log log;
    MacroRun run(caller, log, source, global, heap);
    auto result = run.run(eval("(() => { const shared = { n: 1 }; const self = [shared, shared]; self.push(self); return self; })()"));
    ASSERT_TRUE(result.has_value());
    const ast::EArray* array = result->as<ast::EArray>();
    ASSERT_EQ(array->items.len, 3u);
    EXPECT_EQ(array->items[0].as<ast::EObject>(), array->items[1].as<ast::EObject>());
    EXPECT_EQ(array->items[2].as<ast::EArray>(), array);
}

TEST_F(MacroValues, ValuesWithoutLiteralFormFail)
{
    // Expected messages stop at "(JSType(", which leaves the number after it open. Symbols and
    // BigInts are reported as "unknown". In [1, () => 2] a single bad element fails the whole
    // array.
    struct Case {
        const char* script;
        const char* message; // empty: no message in the log (the script error is printed)
    } cases[] = {
        {"(() => 1)", "cannot coerce Function (JSType("},
        {"new Map()", "cannot coerce Map (JSType("},
        {"Symbol('s')", "cannot coerce unknown (JSType("},
        {"10n ** 20n", "cannot coerce unknown (JSType("},
        {"[1, () => 2]", "cannot coerce Function (JSType("},
        {"Promise.reject(new Error('rejected on purpose'))", ""},
        {"Promise.resolve(new TypeError('resolved with an error'))", ""},
    };
    for (const Case& c : cases) {
        logger::Log log;
        MacroRun run(caller, log, source, global, heap);
        auto result = run.run(eval(c.script));
        ASSERT_FALSE(result.has_value()) << c.script;
        EXPECT_EQ(result.error().kind, FailureKind::macro_failed) << c.script;
        if (*c.message) {
            // Asserted rather than expected, because the next lines index messages[0].
            ASSERT_EQ(log.messages.size(), 1u) << c.script;
            EXPECT_NE(log.messages[0].data.text().find(c.message), std::string::npos) << log.messages[0].data.text();
            EXPECT_NE(log.messages[0].data.text().find("to Kiv's AST. Please return a simpler type"), std::string::npos);
        } else {
            EXPECT_EQ(log.messages.size(), 0u) << c.script;
        }
    }
    // An error value leaves the call in place.
    logger::Log log;
    // Contrast with the TypeError row above: an error that a promise resolves to fails the macro,
    // while an error returned directly gives the call expression back.
    MacroRun run(caller, log, source, global, heap);
    auto kept = run.run(eval("new RangeError('kept')"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->is(ExprTag::e_call));
}

// Each text goes through Kiv's JSON parser, expr_to_js and the engine's JSON.stringify. The result
// must equal what the engine prints for the same text written as a script literal, so a difference
// points at the parser or the conversion.
TEST_F(MacroValues, ArgumentsBecomeScriptValues)
{
    // The second text sits on the edges of 32 bits: 2147483647 and -2147483648 still fit,
    // 4294967296 does not, and all three must print unchanged.
    const char* texts[] = {
        R"({"a":[1,2.5,-3],"b":"x\u00e9\ud83d\ude00","c":null,"d":true,"e":false})",
        R"([[],{},"",0,2147483647,-2147483648,4294967296])",
    };
    JSC::JSObject* json = JSC::asObject(eval("JSON"));
    JSC::JSValue stringify = json->get(global, JSC::Identifier::fromString(global->vm(), "stringify"_s));
    for (const char* text : texts) {
        logger::Source json_source("args.json", "file", text);
        logger::Log log;
        auto parsed = JSONParser::parse_json(json_source, log, heap);
        ASSERT_TRUE(parsed.has_value()) << text;
        auto value = expr_to_js(*parsed, global);
        ASSERT_TRUE(value.has_value()) << text;
        // The buffer keeps its values visible to the garbage collector during the call.
        JSC::MarkedArgumentBuffer args;
        args.append(*value);
        JSC::JSValue printed = JSC::call(global, stringify, JSC::getCallData(stringify), json, args);
        // The JSON text again, with the escapes decoded.
        std::string expected = bridge::utf8_from_string(
            JSC::JSValue(eval(std::string("JSON.stringify(") + text + ")")).toWTFString(global));
        EXPECT_EQ(bridge::utf8_from_string(printed.toWTFString(global)), expected);
    }
    // Integral numbers in 32 bits become integers; -0 and fractions stay doubles.
    EXPECT_TRUE(expr_to_js(Expr::number(7, 0), global)->isInt32());
    // -0 compares equal to 0, so only the sign bit shows that it survived. An int32 has no
    // negative zero, hence the double.
    EXPECT_TRUE(std::signbit(expr_to_js(Expr::number(-0.0, 0), global)->asNumber()));
    EXPECT_FALSE(expr_to_js(Expr::number(-0.0, 0), global)->isInt32());
    // One above the largest int32, 2147483647.
    EXPECT_FALSE(expr_to_js(Expr::number(2147483648.0, 0), global)->isInt32());
}

// The error is an index into failure_names: both identifier kinds give 1, with its own message,
// and the other tags here give 0.
TEST_F(MacroValues, ArgumentsWithoutValueFormFail)
{
    struct Case {
        Expr expr;
        uint8_t index;
    } cases[] = {
        {Expr::identifier(ExprTag::e_identifier, Ref::none(), 0), 1},
        {Expr::identifier(ExprTag::e_import_identifier, Ref::none(), 0), 1},
        {Expr::init_tag(ExprTag::e_this, 0), 0},
        {Expr::init_tag(ExprTag::e_import_meta, 0), 0},
    };
    for (const Case& c : cases) {
        auto value = expr_to_js(c.expr, global);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error(), c.index) << ast::tag_name(c.expr.tag);
        EXPECT_EQ(failure_names[value.error()], c.index == 1 ? "Cannot convert identifier to JS. Try a statically-known value"
                                                             : "Cannot convert argument type to JS");
    }
    // A spread inside an object argument has no value form either.
    ast::EObject object;
    ast::Property spread;
    // The value is null, which converts well on its own, so the failure must come from the
    // property's kind.
    spread.kind = ast::Property::spread;
    spread.value = Expr::init_tag(ExprTag::e_null, 0);
    object.properties = ast::List<ast::Property>::copy_of(&spread, 1);
    auto value = expr_to_js(ast::append_object(object, 0), global);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), 0);
}

// The index selects a name within the named and script kinds: named 1 is the identifier message
// and named 2 is "MacroError", while script 0 is "JSError" and script 2 is "JSTerminated".
TEST(MacroFailureCodes, KindsAndIndexesNameTheirCodes)
{
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::macro_failed, 0)), "MacroFailed");
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::out_of_memory, 0)), "OutOfMemory");
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::named, 1)), "Cannot convert identifier to JS. Try a statically-known value");
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::named, 2)), "MacroError");
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::script, 0)), "JSError");
    EXPECT_EQ(AnyError::name(failure_code(FailureKind::script, 2)), "JSTerminated");
}

} // namespace
} // namespace kiv::macro
