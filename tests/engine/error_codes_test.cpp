// Node-style errors by code against the live engine: every row of the table builds its error with
// its class, name and code; the message builders' exact texts with the received-value descriptions;
// the receiver error; the per-global cache of prototypes.

#include "error_test_fixture.h"

#include <functional>
#include <string>

#include "engine/argument_errors.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/error_codes.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"

namespace kiv {
namespace {

using test::EngineTest;
using WTF::String;

// Gives the name of the global constructor that EveryCodeBuildsItsErrorWithClassNameAndCode
// splices into its script, once as the right side of instanceof and once before ".prototype". The
// names must therefore be real JavaScript globals, spelled exactly.
const char* constructor_of(ErrorKind kind)
{
    // No default label, so a compiler that warns about unhandled enumerators can point here when a
    // kind is added.
    switch (kind) {
    case ErrorKind::Error: return "Error";
    case ErrorKind::RangeError: return "RangeError";
    case ErrorKind::SyntaxError: return "SyntaxError";
    case ErrorKind::TypeError: return "TypeError";
    case ErrorKind::URIError: return "URIError";
    case ErrorKind::AggregateError: return "AggregateError";
    }
    // Reached only by a value outside the enumerators. A script built with "?" would not parse, so
    // such a row cannot pass unnoticed.
    return "?";
}

// Adds nothing to its base and serves to group the tests under one suite name. The global object,
// the VM access and the script helpers are not declared here.
class ErrorCodesTest : public test::RuntimeGlobalTest {};

// The table is included right in the test body, so each of its rows expands to four expectations,
// and position counts along from one row to the next.
TEST_F(ErrorCodesTest, TableHasEveryRowInOrder)
{
    // Each enumerator is its row, numbered by the table's order: its code is the enumerator's name,
    // less the class a code on more than one row adds after the first.
    uint16_t position = 0;
// The code text must be a string literal, because the macro joins it to "_" and the class name at
// compile time. For ERR_INVALID_STATE_TypeError the code is ERR_INVALID_STATE, and the second
// comparison matches "ERR_INVALID_STATE" "_" "TypeError". Position is advanced in the first
// expectation alone, so once per row.
#define KIV_ERROR_CODE(id, kind, error_name, code_text)                                                      \
    EXPECT_EQ(static_cast<uint16_t>(ErrorCode::id), position++) << #id;                                     \
    EXPECT_TRUE(std::string_view(#id) == code_text || std::string_view(#id) == code_text "_" #kind) << #id; \
    EXPECT_EQ(error_code_row(ErrorCode::id).code(), code_text) << #id;                                        \
    EXPECT_EQ(error_code_row(ErrorCode::id).type, ErrorKind::kind) << #id;
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
    // After the include, position holds the number of rows that were expanded. Its match with
    // error_code_count is what lets the loops over the count claim to cover the whole table.
    EXPECT_EQ(position, error_code_count);
    // Pins the row at number zero, so a row inserted ahead of it is noticed even though the
    // numbering would still be consistent.
    EXPECT_EQ(error_code_rows[0].code(), "ABORT_ERR");
    EXPECT_EQ(error_code_name(static_cast<uint16_t>(ErrorCode::ERR_STRING_TOO_LONG)), "ERR_STRING_TOO_LONG");
    // The count is the first number past the last row, and the lookup answers with a fallback name
    // instead of reading beyond the array.
    EXPECT_EQ(error_code_name(error_code_count), "ERR_UNKNOWN");
    // The lookup by plain number and the table itself must agree for each valid index.
    for (uint16_t i = 0; i < error_code_count; ++i)
        EXPECT_EQ(error_code_name(i), error_code_rows[i].code()) << i;
    // Codes on more than one row differ by class.
    EXPECT_EQ(error_code_row(ErrorCode::ERR_HTTP2_INVALID_SETTING_VALUE_TypeError).type, ErrorKind::TypeError);
    // Both enumerators carry the same code text, so the code alone cannot tell which class to
    // build. Callers choose the class by choosing the enumerator.
    EXPECT_EQ(error_code_row(ErrorCode::ERR_HTTP2_INVALID_SETTING_VALUE_RangeError).type, ErrorKind::RangeError);
    // The enumerator without a suffix is the row of class Error. The two suffixed ones select
    // TypeError and RangeError under the same code.
    EXPECT_EQ(error_code_row(ErrorCode::ERR_INVALID_STATE).type, ErrorKind::Error);
    EXPECT_EQ(error_code_row(ErrorCode::ERR_INVALID_STATE_TypeError).code(), "ERR_INVALID_STATE");
    EXPECT_EQ(error_code_row(ErrorCode::ERR_INVALID_STATE_RangeError).type, ErrorKind::RangeError);
}

// Creation goes through the exported function, which takes a bare row number and a pointer to the
// message, and the result is then inspected from script as user code would see it.
TEST_F(ErrorCodesTest, EveryCodeBuildsItsErrorWithClassNameAndCode)
{
    // The error is stored in the script global e, which each pass overwrites, so the check below
    // reads the row just built.
    for (uint16_t i = 0; i < error_code_count; ++i) {
        const ErrorCodeRow& row = error_code_rows[i];
        // The text differs for each row, so an error left over from the pass before would fail the
        // comparison.
        std::string message = "message of " + std::to_string(i);
        // A named local is needed because the creating function takes the message by address.
        KivString text = KivString::host(HostString::latin1(message));
        set("e", bridge::decode(ErrorCode__createError(global, i, &text)));
        // An error sits two steps below its class: first the prototype for its code, then the
        // class's own prototype, hence the nested getPrototypeOf. The last two checks show that
        // the error has no enumerable own property and that code is inherited, not set on the
        // instance.
        std::string check = std::string("[e instanceof ") + constructor_of(row.type) + ", e.name, e.code, e.message, String(e),"
            " Object.getPrototypeOf(Object.getPrototypeOf(e)) === " + constructor_of(row.type) + ".prototype,"
            " Object.keys(e).length, Object.hasOwn(e, 'code')].join('|')";
        // For row 0, whose code is ABORT_ERR and whose name is AbortError, this reads
        // "true|AbortError|ABORT_ERR|message of 0|AbortError [ABORT_ERR]: message of
        // 0|true|0|false". The name comes from the row and need not equal the constructor's name.
        std::string expected = "true|" + std::string(row.name()) + "|" + std::string(row.code()) + "|" + message + "|" + std::string(row.name()) + " ["
            + std::string(row.code()) + "]: " + message + "|true|0|false";
        EXPECT_EQ(text_of(eval_ok(check)), expected) << "row " << i;
    }
}

// Three ways of creating an error are compared: a takes an empty message, b a format with
// arguments, and r a null message pointer. The first two share a code and so must share one
// prototype object.
TEST_F(ErrorCodesTest, ErrorShapeAndPrototypeCache)
{
    // An empty message is still stored as an own property, which the hasOwn check on a confirms.
    // Only the class and name of r are checked, not its message.
    KivString empty = KivString::empty();
    set("a", bridge::decode(ErrorCode__createError(global, static_cast<uint16_t>(ErrorCode::ERR_INVALID_ARG_TYPE), &empty)));
    set("b", bridge::decode(JSGlobalObject::create_error_fmt(ErrorCode::ERR_INVALID_ARG_TYPE, global, "{} and {}", {"x", "y"})));
    set("r", bridge::decode(ErrorCode__createError(global, static_cast<uint16_t>(ErrorCode::ERR_POSTGRES_INVALID_BACKEND_KEY_DATA), nullptr)));
    // The for-in loop finds name, code and toString because they are enumerable on the code's
    // prototype, while the own message is not enumerable. String(a) keeps the colon and space
    // before an empty message, where the built-in Error toString would drop them. The last two
    // columns show a row whose name, PostgresError, differs from its class, TypeError.
    EXPECT_EQ(text_of(eval_ok("[Object.getPrototypeOf(a) === Object.getPrototypeOf(b), Object.hasOwn(a, 'message'), a.message === '', b.message,"
                             " (() => { const k = []; for (const p in a) k.push(p); return k.join(); })(),"
                             " String(a), r instanceof TypeError, r.name].join('|')")),
        "true|true|true|x and y|name,code,toString|TypeError [ERR_INVALID_ARG_TYPE]: |true|PostgresError");
    // The prototype's toString reads whatever its receiver has.
    EXPECT_EQ(text_of(eval_ok("Object.getPrototypeOf(a).toString.call({})")), "undefined [undefined]: undefined");
    // The function's length and name are visible to script, so they are pinned along with its
    // result.
    EXPECT_EQ(text_of(eval_ok("[Object.getPrototypeOf(a).toString.length, Object.getPrototypeOf(a).toString.name].join()")), "0,toString");

    // Another runtime global object has its own prototypes.
    Host::GlobalObject* other = make_runtime_global();
    set("c", bridge::decode(ErrorCode__createError(other, static_cast<uint16_t>(ErrorCode::ERR_INVALID_ARG_TYPE), &empty)));
    // Both errors have the same code, so the difference can only come from the global object each
    // was created for. Prototypes shared across globals would let a change made by script in one
    // show up in the other.
    EXPECT_EQ(text_of(eval_ok("Object.getPrototypeOf(a) === Object.getPrototypeOf(c)")), "false");
}

// The cache has to keep its entries alive by itself: after a full collection the same code must
// still lead to the same prototype.
TEST_F(ErrorCodesTest, CachedStructuresSurviveCollection)
{
    JSC::JSValue first = Host::createError(global, ErrorCode::ERR_SOCKET_BAD_PORT, "a"_s);
    JSC::JSObject* prototype = first.getObject()->getPrototypeDirect().getObject();
    // Protection keeps this cell's address from being reused. Without it, a freed prototype could
    // be replaced by a new one at the same address, and the pointer comparison below would pass by
    // chance.
    JSC::gcProtect(prototype);
    // A synchronous full collection is finished when the call returns and also examines old
    // objects, which a collection of the young generation would leave alone.
    vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    // A second error with another message shows that the cached part is reused while the error
    // itself is new.
    JSC::JSValue second = Host::createError(global, ErrorCode::ERR_SOCKET_BAD_PORT, "b"_s);
    EXPECT_EQ(second.getObject()->getPrototypeDirect().getObject(), prototype);
    // The columns are class, name, code and message, the same layout that thrown() gives in the
    // other tests.
    EXPECT_EQ(shape(second), "RangeError|RangeError|ERR_SOCKET_BAD_PORT|b");
    // Balances gcProtect; otherwise the prototype would stay rooted for the rest of the VM's life.
    JSC::gcUnprotect(prototype);
}

// A global object that is not a runtime global is passed in, and the class and prototypes are
// expected to come from the runtime global registered for the thread.
TEST_F(ErrorCodesTest, AForeignGlobalUsesTheThreadsRuntimeGlobal)
{
    JSC::JSGlobalObject* plain = make_global(vm());
    // Kept so that the thread's registration can be put back after the call.
    Host::GlobalObject* previous = Host::defaultGlobalObject(nullptr);
    // Must come before createError, since the registered global is what the fallback finds.
    Host::set_thread_global_object(runtime_);
    JSC::JSValue error = Host::createError(plain, ErrorCode::ERR_INVALID_ARG_TYPE, "m"_s);
    // Put back straight after the one call that depends on it, so later code on this thread sees
    // the earlier registration.
    Host::set_thread_global_object(previous);
    // Two steps up again: past the prototype for the code to the class prototype. The identity
    // check then shows whose TypeError it is, which the name alone could not, as both globals have
    // one.
    JSC::JSObject* chain = error.getObject()->getPrototypeDirect().getObject()->getPrototypeDirect().getObject();
    EXPECT_EQ(chain, runtime_->errorStructure(JSC::ErrorType::TypeError)->storedPrototypeObject());
    EXPECT_EQ(shape(error), "TypeError|TypeError|ERR_INVALID_ARG_TYPE|m");
}

// The message here is a script value, so turning it into text can run user code and throw.
TEST_F(ErrorCodesTest, AnExceptionWhileCreatingTakesTheErrorsPlace)
{
    // It throws a string and not an Error, which makes it easy to see that the very value thrown
    // is handed back.
    JSC::JSValue hostile = bridge::decode(eval_ok("({ toString() { throw 'from toString' } })"));
    // The caller gets the thrown value as the return value, and the exception is cleared on the
    // way, as the next two checks show. Callers can therefore not assume that the result is an
    // error object.
    JSC::JSValue result = Host::ErrorCodeCache::createError(vm(), runtime_, ErrorCode::ERR_ASSERTION, hostile, JSC::jsUndefined());
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(text_of(bridge::encode(result)), "from toString");
    // The cause comes from an options object.
    JSC::JSValue options = bridge::decode(eval_ok("({ cause: 42 })"));
    set("e", Host::ErrorCodeCache::createError(vm(), runtime_, ErrorCode::ABORT_ERR, js_text("m"), options));
    // The cause from the options object becomes an own property of the error, next to the
    // inherited name and code.
    EXPECT_EQ(text_of(eval_ok("[e.name, e.code, e.cause, Object.hasOwn(e, 'cause')].join()")), "AbortError,ABORT_ERR,42,true");
}

// One row of a message table: raise must throw exactly one error on the global it is given, and
// expected is its full description.
struct MessageCase {
    const char* name;
    // The rows are generic lambdas that capture the test's locals by reference, so they must run
    // before that test returns.
    std::function<void(JSC::JSGlobalObject*, JSC::ThrowScope&)> raise;
    // Written as class, name, code and message with bars between them, so one comparison covers
    // the choice of table row as well as the text.
    const char* expected;
};

// The argument name and expected type stay fixed, so whatever differs between rows comes from the
// description of the received value.
TEST_F(ErrorCodesTest, InvalidArgumentTypeDescribesEachKindOfValue)
{
    // Strings of up to 28 characters are shown whole; a longer one is cut to its first 25
    // characters plus "...", so the 29-character row shows 25. The quote style is chosen from the
    // whole string: 39 b's and an apostrophe give double quotes although the apostrophe is cut
    // off.
    struct Case {
        // Script text evaluated afresh for each row. The function whose name getter throws is
        // still described as "function f", so describing a function must not let that exception
        // out.
        const char* source;
        // Only the tail of the message, since the loop supplies the fixed beginning. Functions
        // without a usable name, such as the arrow function and the proxy, leave a trailing space
        // after "function".
        const char* received;
    } cases[] = {
        {"undefined", "undefined"},
        {"null", "null"},
        {"false", "type boolean (false)"},
        {"5", "type number (5)"},
        {"-0.25", "type number (-0.25)"},
        {"NaN", "type number (NaN)"},
        {"Infinity", "type number (Infinity)"},
        {"-Infinity", "type number (-Infinity)"},
        {"1e21", "type number (1e+21)"},
        {"12n", "type bigint (12n)"},
        {"Symbol()", "type symbol (Symbol())"},
        {"Symbol('')", "type symbol (Symbol())"},
        {"Symbol('tag')", "type symbol (Symbol(tag))"},
        {"'abc'", "type string ('abc')"},
        {"'a'.repeat(28)", "type string ('aaaaaaaaaaaaaaaaaaaaaaaaaaaa')"},
        {"'a'.repeat(29)", "type string ('aaaaaaaaaaaaaaaaaaaaaaaaa...')"},
        {"\"it's\"", "type string (\"it's\")"},
        {"`say \"it's\"`", "type string (\"say \\\"it's\\\"\")"},
        {"'b'.repeat(39) + \"'\"", "type string (\"bbbbbbbbbbbbbbbbbbbbbbbbb...\")"},
        {"(function named() {})", "function named"},
        {"(() => {})", "function "},
        {"Math.max", "function max"},
        {"(() => { const f = function () {}; Object.defineProperty(f, 'name', { get() { throw 1 } }); return f })()", "function f"},
        {"new (class Foo {})", "an instance of Foo"},
        {"[]", "an instance of Array"},
        {"({ constructor: { name: 5 } })", "an instance of 5"},
        {"new Proxy(function () {}, {})", "function "},
    };
    for (const Case& c : cases) {
        JSC::JSValue value = bridge::decode(eval_ok(c.source));
        auto scope = DECLARE_THROW_SCOPE(vm());
        // The throwing helpers return the empty encoded value, so a host function can return their
        // result directly to signal the exception.
        EXPECT_EQ(Host::throwInvalidArgTypeError(scope, global, "path"_s, "string"_s, value), JSC::EncodedJSValue {});
        EXPECT_EQ(thrown(), std::string("TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"path\" argument must be of type string. Received ") + c.received) << c.source;
    }
    // No constructor: the plain description, never "an instance of".
    auto scope = DECLARE_THROW_SCOPE(vm());
    // An object without a prototype has no constructor to name. The exact text is left open, and
    // only the wrong form is ruled out.
    Host::throwInvalidArgTypeError(scope, global, "path"_s, "string"_s, bridge::decode(eval_ok("Object.create(null)")));
    EXPECT_EQ(thrown().find("an instance of"), std::string::npos);
}

// The form of the name decides how it is labelled. A name ending in " argument" is used bare, one
// with a dot is quoted and called a property, and others are quoted and called an argument. Type
// errors put the name in double quotes and value errors in single quotes.
TEST_F(ErrorCodesTest, ExactMessagesOfEachFamily)
{
    // Some rows call this inside their lambda, so their value is created when the row runs and not
    // when the table is built.
    auto v = [this](const char* source) { return bridge::decode(eval_ok(source)); };
    // Type errors describe this as "type number (5)", while range and value errors show just "5".
    // The same value is used in both families to make the difference visible.
    JSC::JSValue five = JSC::jsNumber(5);
    JSC::JSValue rsa = v("'rsa'");
    // Strings and a number are mixed because the list quotes strings but not numbers: 'a', 2, 'c'.
    JSC::JSValue allowed = v("['a', 2, 'c']");
    // An empty list must not break the joining; the message simply has nothing between "one of: "
    // and the full stop.
    JSC::JSValue none = v("[]");
    // These are plain C++ integers, so this list is joined without going through script values.
    const int32_t lengths[] = {128, 192, 256};
    // Optional parts vanish cleanly: a MIME position of -1 drops the " at" ending, while 5 gives "
    // at 5", and a null curve name leaves nothing before the full stop. Key type 2 is "secret",
    // and the unknown 9 gives an empty name. For a single bound, true means an upper bound, "<=",
    // and false a lower one, ">=". The row for missing arguments throws through the global alone,
    // which is why it ignores the scope.
    MessageCase cases[] = {
        {"label: first argument", [&](auto* g, auto& s) { Host::throwInvalidArgTypeError(s, g, "first argument"_s, "string"_s, five); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The first argument must be of type string. Received type number (5)"},
        {"label: property", [&](auto* g, auto& s) { Host::throwInvalidArgTypeError(s, g, "options.encoding"_s, "string"_s, five); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"options.encoding\" property must be of type string. Received type number (5)"},
        {"name as a value", [&](auto* g, auto& s) { Host::throwInvalidArgTypeErrorForValueName(s, g, JSC::jsNumber(7), "number"_s, rsa); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"7\" argument must be of type number. Received type string ('rsa')"},
        {"type or instance", [&](auto* g, auto& s) { Host::throwInvalidArgTypeOrInstanceError(s, g, "data"_s, "string"_s, "Buffer"_s, five); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"data\" argument must be of type string or an instance of Buffer. Received type number (5)"},
        {"instance", [&](auto* g, auto& s) { Host::throwInvalidArgInstanceError(s, g, "key"_s, "KeyObject"_s, JSC::jsNull()); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"key\" argument must be an instance of KeyObject. Received null"},
        {"instance with label", [&](auto* g, auto& s) { Host::throwInvalidArgInstanceErrorWithLabel(s, g, "options.signal"_s, "AbortSignal"_s, five); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"options.signal\" property must be an instance of AbortSignal. Received type number (5)"},
        {"type message as given", [&](auto* g, auto& s) { Host::throwInvalidArgTypeErrorWithMessage(s, g, "custom text"_s); },
            "TypeError|TypeError|ERR_INVALID_ARG_TYPE|custom text"},
        {"range with bounds", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithBounds(s, g, "offset"_s, v("'x'"), 0, 4294967295.0); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"offset\" is out of range. It must be >= 0 and <= 4294967295. Received x"},
        {"range upper bound", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithBound(s, g, js_text("ratio"), true, five, 1.5); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"ratio\" is out of range. It must be <= 1.5. Received 5"},
        {"range lower bound", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithBound(s, g, js_text("size"), false, JSC::jsNumber(-1), 0); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"size\" is out of range. It must be >= 0. Received -1"},
        {"range text", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithText(s, g, "port"_s, "an integer"_s, v("(function f() {})")); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"port\" is out of range. It must be an integer. Received [Function: f]"},
        {"range text, name value", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithTextForValueName(s, g, js_text("n"), "> 0"_s, v("(() => {})")); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"n\" is out of range. It must be > 0. Received [Function (anonymous)]"},
        {"range message as given", [&](auto* g, auto& s) { Host::throwOutOfRangeErrorWithMessage(s, g, "too far"_s); },
            "RangeError|RangeError|ERR_OUT_OF_RANGE|too far"},
        {"value", [&](auto* g, auto& s) { Host::throwInvalidArgValueError(s, g, "type"_s, rsa, "must be a supported key type"_s); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'type' must be a supported key type. Received 'rsa'"},
        {"value of a property", [&](auto* g, auto& s) { Host::throwInvalidArgValueErrorWithString(s, g, "options.mode"_s, v("\"it's\""), "is invalid"_s); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The property 'options.mode' is invalid. Received \"it's\""},
        {"value, name value", [&](auto* g, auto& s) { Host::throwInvalidArgValueErrorForValueName(s, g, js_text("flags"), v("Symbol('s')"), "is invalid"_s); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'flags' is invalid. Received Symbol(s)"},
        {"one of", [&](auto* g, auto& s) { Host::throwInvalidArgValueOneOfError(s, g, js_text("format"), rsa, "must be one of: "_s, JSC::jsCast<JSC::JSArray*>(allowed)); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'format' must be one of: 'a', 2, 'c'. Received 'rsa'"},
        {"one of nothing", [&](auto* g, auto& s) { Host::throwInvalidArgValueOneOfError(s, g, js_text("format"), rsa, "must be one of: "_s, JSC::jsCast<JSC::JSArray*>(none)); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'format' must be one of: . Received 'rsa'"},
        {"one of integers", [&](auto* g, auto& s) { Host::throwInvalidArgValueOneOfIntegersError(s, g, "options.length"_s, "must be one of: "_s, five, lengths); },
            "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The property 'options.length' must be one of: 128, 192, 256. Received 5"},
        {"not enough arguments", [&](auto* g, auto&) { JSGlobalObject::throw_not_enough_arguments(g, "fetch", 1, 0); },
            "TypeError|TypeError|ERR_MISSING_ARGS|Not enough arguments to 'fetch'. Expected 1, got 0."},
        {"incompatible option pair", [&](auto* g, auto& s) { Host::throwIncompatibleOptionPair(s, g, "group"_s, "prime"_s); },
            "TypeError|TypeError|ERR_INCOMPATIBLE_OPTION_PAIR|Option \"group\" cannot be used in combination with option \"prime\""},
        {"missing option", [&](auto* g, auto& s) { Host::throwMissingOption(s, g, "At least one of the group, prime, or primeLength options"_s); },
            "TypeError|TypeError|ERR_MISSING_OPTION|At least one of the group, prime, or primeLength options is required"},
        {"crypto state", [&](auto* g, auto& s) { Host::throwCryptoInvalidState(s, g, "final"_s); }, "Error|Error|ERR_CRYPTO_INVALID_STATE|final"},
        {"jwk curve absent", [&](auto* g, auto& s) { Host::throwCryptoJwkUnsupportedCurve(s, g, "Unsupported JWK EC curve: "_s, nullptr); },
            "Error|Error|ERR_CRYPTO_JWK_UNSUPPORTED_CURVE|Unsupported JWK EC curve: ."},
        {"jwk curve", [&](auto* g, auto& s) { Host::throwCryptoJwkUnsupportedCurve(s, g, "Unsupported JWK EC curve: "_s, "secp224k1"); },
            "Error|Error|ERR_CRYPTO_JWK_UNSUPPORTED_CURVE|Unsupported JWK EC curve: secp224k1."},
        {"mime without position", [&](auto* g, auto& s) { Host::throwInvalidMimeSyntax(s, g, "type"_s, "text/"_s, -1); },
            "TypeError|TypeError|ERR_INVALID_MIME_SYNTAX|The MIME syntax for a type in text/ is invalid"},
        {"mime with position", [&](auto* g, auto& s) { Host::throwInvalidMimeSyntax(s, g, "subtype"_s, "text/"_s, 5); },
            "TypeError|TypeError|ERR_INVALID_MIME_SYNTAX|The MIME syntax for a subtype in text/ is invalid at 5"},
        {"key object type", [&](auto* g, auto& s) { Host::throwCryptoInvalidKeyObjectType(s, g, 2, "private"_s); },
            "TypeError|TypeError|ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE|Invalid key object type secret, expected private."},
        {"key object type unknown", [&](auto* g, auto& s) { Host::throwCryptoInvalidKeyObjectType(s, g, 9, "secret"_s); },
            "TypeError|TypeError|ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE|Invalid key object type , expected secret."},
        {"incompatible key options", [&](auto* g, auto& s) { Host::throwCryptoIncompatibleKeyOptions(s, g, "pkcs1"_s, "can only be used for RSA keys"_s); },
            "Error|Error|ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS|The selected key encoding pkcs1 can only be used for RSA keys."},
        {"digest with prefix", [&](auto* g, auto& s) { Host::throwCryptoInvalidDigestWithPrefix(s, g, "Invalid MGF1 digest: "_s, "md0"_s); },
            "TypeError|TypeError|ERR_CRYPTO_INVALID_DIGEST|Invalid MGF1 digest: md0"},
        {"unknown cipher", [&](auto* g, auto& s) { Host::throwCryptoUnknownCipher(s, g); }, "Error|Error|ERR_CRYPTO_UNKNOWN_CIPHER|Unknown cipher"},
        {"key length", [&](auto* g, auto& s) { Host::throwCryptoInvalidKeyLength(s, g); }, "RangeError|RangeError|ERR_CRYPTO_INVALID_KEYLEN|Invalid key length"},
        {"ossl digest", [&](auto* g, auto& s) { Host::throwOsslEvpInvalidDigest(s, g); }, "Error|Error|ERR_OSSL_EVP_INVALID_DIGEST|Invalid digest used"},
        {"histogram args", [&](auto* g, auto& s) { Host::throwMissingArgs(s, g, "record requires at least one argument"_s); },
            "TypeError|TypeError|ERR_MISSING_ARGS|record requires at least one argument"},
        {"incompatible this", [&](auto* g, auto& s) { Host::throwIncompatibleThisError(s, g, "Hash"_s); },
            "TypeError|TypeError|ERR_INVALID_THIS|Value of \"this\" must be of type Hash"},
        {"addons disabled", [&](auto* g, auto& s) { Host::throwDlopenDisabled(s, g, "Cannot load native addon because loading addons is disabled."_s); },
            "Error|Error|ERR_DLOPEN_DISABLED|Cannot load native addon because loading addons is disabled."},
    };
    for (const MessageCase& c : cases) {
        // The rows share the assertion below, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each row throws within a scope of its own, which ends
        // before the next row starts.
        auto scope = DECLARE_THROW_SCOPE(vm());
        c.raise(global, scope);
        EXPECT_EQ(thrown(), c.expected);
    }
}

// These builders return the text and leave throwing to the caller, so success must not leave an
// exception pending.
TEST_F(ErrorCodesTest, MessagesWithoutThrowing)
{
    // The typed variant takes its name and expected type as literals. The variants ending in
    // FromValues take them as script values.
    EXPECT_EQ(Host::invalidArgTypeMessage(global, "cb"_s, "function"_s, JSC::jsNumber(1)), "The \"cb\" argument must be of type function. Received type number (1)"_s);
    EXPECT_EQ(Host::outOfRangeMessageFromValues(global, js_text("n"), js_text(">= 1"), JSC::jsNumber(0)),
        "The value of \"n\" is out of range. It must be >= 1. Received 0"_s);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    // A throwing describer gives the null message and leaves its exception.
    JSC::JSValue hostile = bridge::decode(eval_ok("({ get constructor() { throw new Error('from getter') } })"));
    // A null string, as opposed to an empty one, is the sign that an exception is pending. Callers
    // have to test for it before using the text.
    EXPECT_TRUE(Host::invalidArgTypeMessageFromValues(global, js_text("x"), js_text("string"), hostile).isNull());
    // The third column is empty because an Error thrown by script has no code. This also shows
    // that the getter's own exception was left in place.
    EXPECT_EQ(thrown(), "Object|Error||from getter");
}

// Describing a value can run user code. If that throws, the helper must stop there, or its own
// error would hide the one the user's code raised.
TEST_F(ErrorCodesTest, AThrowWhileDescribingIsTheOnlyException)
{
    JSC::JSValue hostile = bridge::decode(eval_ok("({ get constructor() { throw new Error('from getter') } })"));
    auto scope = DECLARE_THROW_SCOPE(vm());
    // Asked to throw ERR_INVALID_ARG_TYPE, the helper leaves the getter's error instead.
    Host::throwInvalidArgTypeError(scope, global, "x"_s, "string"_s, hostile);
    EXPECT_EQ(thrown(), "Object|Error||from getter");
    // A pending termination is never replaced.
    vm().notifyNeedTermination();
    // The notification is only a request, and this check is what turns it into a pending
    // exception. It is an ASSERT because the next steps prove nothing if no termination is
    // pending.
    ASSERT_TRUE(JSGlobalObject__checkException(global));
    // An ordinary throw attempted while the termination is pending; it must have no effect.
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ASSERTION, "x"_s);
    // Taking the exception both identifies it and removes it, so the termination is not left
    // pending when the test ends.
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(JSGlobalObject__tryTakeException(global))));
}

// Covers the helper that reports ERR_INVALID_ARG_VALUE as a RangeError, where the other helpers
// for this code give a TypeError.
TEST_F(ErrorCodesTest, RangeErrorFormOfInvalidValue)
{
    auto scope = DECLARE_THROW_SCOPE(vm());
    Host::throwInvalidArgValueRangeError(scope, global, "options.level"_s, JSC::jsNumber(12), "is invalid"_s);
    // Taken by hand because the error object itself is needed for the script checks, not just its
    // description.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    // The pointer is dereferenced next, so the test has to stop here if nothing was thrown.
    ASSERT_NE(exception, nullptr);
    set("e", exception->value());
    // A second error of the same kind exists only for the prototype comparison. Unlike errors from
    // the cache, these two do not share a prototype.
    Host::throwInvalidArgValueRangeError(scope, global, "x"_s, JSC::jsNumber(1), "is invalid"_s);
    set("f", JSGlobalObject__tryTakeException(global)->value());
    // These errors carry an own cause even though none was given. Its value is undefined, which
    // join() turns into an empty column, hence the "true||false" at the end.
    EXPECT_EQ(text_of(eval_ok("[e instanceof RangeError, e.name, e.code, e.message, Object.hasOwn(e, 'cause'), e.cause,"
                             " Object.getPrototypeOf(e) === Object.getPrototypeOf(f)].join('|')")),
        "true|RangeError|ERR_INVALID_ARG_VALUE|The property 'options.level' is invalid. Received 12|true||false");
}

// A minimal native method that insists on its receiver: an object with an own "widget" property is
// accepted, and anything else is reported through throwThisTypeError.
JSC_DEFINE_HOST_FUNCTION(widgetMethod, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue receiver = frame->thisValue();
    // Null for a primitive receiver, so the test below must check the pointer before looking for
    // the property.
    JSC::JSObject* object = receiver.getObject();
    if (!object || !object->hasOwnProperty(global, JSC::Identifier::fromString(global->vm(), "widget"_s))) {
        // Here throwThisTypeError supplies the error value, and throwError is what raises it. The
        // original receiver is passed on, not the object pointer, so that primitives can be
        // described too.
        Host::throwError(global, scope, Host::throwThisTypeError(global, receiver, "Widget"_s));
        // The empty value tells the engine that an exception is pending.
        return {};
    }
    return JSC::JSValue::encode(JSC::jsNumber(1));
}

TEST_F(ErrorCodesTest, WrongReceiverIsReported)
{
    set("method", JSC::JSFunction::create(vm(), global, 0, "method"_s, widgetMethod, JSC::ImplementationVisibility::Public));
    // One column serves both outcomes: the returned value as text, or the description of the
    // thrown error. An undefined receiver leaves out the "but received" part, while 5 and 'w' are
    // described as primitives and not as wrapper objects.
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"method.call({ widget: true })", "1"},
        {"method.call(undefined)", "TypeError|TypeError|ERR_INVALID_THIS|Expected this to be instanceof Widget"},
        {"method.call(5)", "TypeError|TypeError|ERR_INVALID_THIS|Expected this to be instanceof Widget, but received type number (5)"},
        {"method.call('w')", "TypeError|TypeError|ERR_INVALID_THIS|Expected this to be instanceof Widget, but received type string ('w')"},
        {"method.call(new (class Gadget {}))", "TypeError|TypeError|ERR_INVALID_THIS|Expected this to be instanceof Widget, but received an instance of Gadget"},
    };
    for (const Case& c : cases) {
        // Uses eval rather than eval_ok because most rows are meant to throw.
        EncodedJSValue result = eval(c.call);
        // An empty result means that the call threw, so the exception is read instead. A row that
        // wrongly succeeds shows up as "1" in the comparison.
        EXPECT_EQ(result ? text_of(result) : thrown(), c.expected) << c.call;
    }
}

// This is the shorter form, used in range and value messages: no "type number" prefix, functions
// in brackets, and no cut for long strings, as the row with 40 characters shows.
TEST_F(ErrorCodesTest, PlainDescriptions)
{
    struct Case {
        const char* source;
        // Decides whether strings get quotes and escapes; with false, 'plain' comes out as bare
        // text. The rows that are not strings all pass false.
        bool quote;
        // A symbol with no description or an empty one is just "symbol" here, whereas the type
        // description used by ERR_INVALID_ARG_TYPE writes "Symbol()".
        const char* text;
    } cases[] = {
        {"undefined", false, "undefined"},
        {"-1.5", false, "-1.5"},
        // util.inspect's quotes: backticks once both other quotes occur, control characters escaped.
        {"'it\\'s \"x\"'", true, "`it's \"x\"`"},
        {"'a\\0\\n\\\\'", true, "'a\\x00\\n\\\\'"},
        {"'a'.repeat(40)", true, "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"},
        {"'plain'", false, "plain"},
        {"Symbol()", false, "symbol"},
        {"Symbol('')", false, "symbol"},
        {"Symbol('s')", false, "Symbol(s)"},
        {"(function g() {})", false, "[Function: g]"},
        {"(() => {})", false, "[Function (anonymous)]"},
        {"Object", false, "[Function: Object]"},
        {"12n", false, "12n"},
    };
    for (const Case& c : cases) {
        WTF::StringBuilder builder;
        // The text is appended to a builder the caller owns, so a fresh one is needed for each
        // row.
        Host::appendValueDescription(global, builder, bridge::decode(eval_ok(c.source)), c.quote);
        // Kept in a local because the pointer from data() is valid only while this buffer lives.
        // The length is passed along so that the copy does not depend on a terminator.
        auto utf8 = builder.toString().utf8();
        EXPECT_EQ(std::string(utf8.data(), utf8.length()), c.text) << c.source;
    }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

using test::EngineTest;
using WTF::String;

// Covers helpers whose text is mostly fixed, with the few arguments that switch between wordings.
TEST_F(ErrorCodesTest, FixedMessagesOfUrlsEncodingsBuffersSignalsPortsAndAssertions)
{
    // Has the same three fields as MessageCase and is filled and run in the same way.
    struct Case {
        const char* name;
        std::function<void(JSC::JSGlobalObject*, JSC::ThrowScope&)> raise;
        const char* expected;
    };
    // Lower case on purpose: the row passes true to ask for the hint about capital letters.
    JSC::JSValue sigint = js_text("sigint");
    // Stays encoded until its row runs. An array is shown in brackets, "[utf9]", while the
    // overload taking text prints the bare name.
    EncodedJSValue utf9_list = eval_ok("['utf9']");
    // A default-constructed literal selects the general buffer message, and a name selects the one
    // that quotes it. For ports the flag says whether zero is allowed: true gives ">= 0" and false
    // gives "> 0", so 0 itself is reported in the second row. An assertion message may be any
    // script value, so the number 3 becomes the text "3".
    Case cases[] = {
        {"url scheme", [&](auto* g, auto& s) { Host::throwInvalidURLSchemeError(s, g, "file"_s); }, "TypeError|TypeError|ERR_INVALID_URL_SCHEME|The URL must be of scheme file"},
        {"file url host", [&](auto* g, auto& s) { Host::throwInvalidFileURLHostError(s, g, "linux"_s); },
            "TypeError|TypeError|ERR_INVALID_FILE_URL_HOST|File URL host must be \"localhost\" or empty on linux"},
        {"file url path", [&](auto* g, auto& s) { Host::throwInvalidFileURLPathError(s, g, "must not include encoded / characters"_s); },
            "TypeError|TypeError|ERR_INVALID_FILE_URL_PATH|File URL path must not include encoded / characters"},
        {"encoding text", [&](auto* g, auto& s) { Host::throwUnknownEncodingError(s, g, StringView("utf9"_s)); }, "TypeError|TypeError|ERR_UNKNOWN_ENCODING|Unknown encoding: utf9"},
        {"encoding array", [&](auto* g, auto& s) { Host::throwUnknownEncodingError(s, g, bridge::decode(utf9_list)); },
            "TypeError|TypeError|ERR_UNKNOWN_ENCODING|Unknown encoding: [utf9]"},
        {"invalid state", [&](auto* g, auto& s) { Host::throwInvalidStateError(s, g, "closed"_s); }, "Error|Error|ERR_INVALID_STATE|Invalid state: closed"},
        {"string too long", [&](auto* g, auto& s) { Host::throwStringTooLongError(s, g); }, "Error|Error|ERR_STRING_TOO_LONG|Cannot create a string longer than 2147483647 characters"},
        {"buffer bounds named", [&](auto* g, auto& s) { Host::throwBufferOutOfBoundsError(s, g, "offset"_s); },
            "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|\"offset\" is outside of buffer bounds"},
        {"buffer bounds", [&](auto* g, auto& s) { Host::throwBufferOutOfBoundsError(s, g, ASCIILiteral()); },
            "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|Attempt to access memory outside buffer bounds"},
        {"signal with hint", [&](auto* g, auto& s) { Host::throwUnknownSignalError(s, g, sigint, true); },
            "TypeError|TypeError|ERR_UNKNOWN_SIGNAL|Unknown signal: sigint (signals must use all capital letters)"},
        {"port", [&](auto* g, auto& s) { Host::throwSocketBadPortError(s, g, js_text("port"), JSC::jsNumber(70000), true); },
            "RangeError|RangeError|ERR_SOCKET_BAD_PORT|port should be >= 0 and < 65536. Received type number (70000)."},
        {"port without zero", [&](auto* g, auto& s) { Host::throwSocketBadPortError(s, g, js_text("port"), JSC::jsNumber(0), false); },
            "RangeError|RangeError|ERR_SOCKET_BAD_PORT|port should be > 0 and < 65536. Received type number (0)."},
        {"capture", [&](auto* g, auto& s) { Host::throwUncaughtExceptionCaptureAlreadySetError(s, g); },
            "Error|Error|ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET|`process.setupUncaughtExceptionCapture()` was called while a capture callback was already active"},
        {"assertion value", [&](auto* g, auto& s) { Host::throwAssertionError(s, g, JSC::jsNumber(3)); }, "Error|Error|ERR_ASSERTION|3"},
        {"assertion text", [&](auto* g, auto& s) { Host::throwAssertionError(s, g, "values differ"_s); }, "Error|Error|ERR_ASSERTION|values differ"},
        {"crypto failed", [&](auto* g, auto& s) { Host::throwCryptoOperationFailedError(s, g); }, "Error|Error|ERR_CRYPTO_OPERATION_FAILED|Crypto operation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scope = DECLARE_THROW_SCOPE(vm());
        // The helper's return value is not looked at; the pending exception is what counts.
        c.raise(global, scope);
        EXPECT_EQ(thrown(), c.expected);
    }
}

}
}  // namespace kiv

#include "engine/abort_errors.h"

namespace kiv {
namespace {

// Abort errors are built in three ways: by the function exposed to script, by the exported
// function that takes just a cause, and by the C++ function that takes a message.
TEST_F(ErrorCodesTest, AbortErrors)
{
    set("makeAbortError", JSC::JSFunction::create(vm(), global, 1, "makeAbortError"_s, Host::jsFunctionMakeAbortError, JSC::ImplementationVisibility::Public));
    // Without a message, or with undefined, the default text is used. The cause becomes an own
    // property only when the options object supplies one, so script can tell "no cause" from a
    // cause that was given.
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"makeAbortError()", "Error|AbortError|ABORT_ERR|The operation was aborted.|own cause: false"},
        {"makeAbortError(undefined, { cause: 'x' })", "Error|AbortError|ABORT_ERR|The operation was aborted.|own cause: true x"},
        {"makeAbortError('m', 5)", "Error|AbortError|ABORT_ERR|m|own cause: false"},
        {"makeAbortError('m', undefined)", "Error|AbortError|ABORT_ERR|m|own cause: false"},
        {"makeAbortError('m')", "Error|AbortError|ABORT_ERR|m|own cause: false"},
    };
    for (const Case& c : cases) {
        EncodedJSValue error = eval_ok(c.call);
        set("e", bridge::decode(error));
        // The first part gives class, name, code and message; the script adds whether cause is an
        // own property and, if so, its value. An AbortError is thus an Error by class and differs
        // only in its name.
        std::string text = shape(bridge::decode(error)) + text_of(eval_ok("'|own cause: ' + Object.hasOwn(e, 'cause') + (Object.hasOwn(e, 'cause') ? ' ' + e.cause : '')"));
        EXPECT_EQ(text, c.expected) << c.call;
    }
    // A string as options is rejected with a type error, unlike the number 5 in the table above,
    // which is ignored. The result is not used because the call is expected to throw.
    eval("makeAbortError('m', 'not an object')");
    EXPECT_EQ(thrown(), "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"options\" argument must be of type object. Received type string ('not an object')");

    set("e", bridge::decode(JSGlobalObject__createAbortError(global, bridge::encode(JSC::jsUndefined()))));
    // Undefined counts as no cause at all, so the property is absent and not merely undefined.
    EXPECT_EQ(text_of(eval_ok("e.name + ' ' + Object.hasOwn(e, 'cause')")), "AbortError false");
    set("e", bridge::decode(JSGlobalObject__createAbortError(global, bridge::encode(JSC::jsNull()))));
    // Null, in contrast, is a cause like any other and is stored.
    EXPECT_EQ(text_of(eval_ok("Object.hasOwn(e, 'cause') + ' ' + e.cause")), "true null");

    // A foreign global object gets its own structure, still named and coded.
    JSC::JSGlobalObject* plain = make_global(vm());
    // Uses a global object that is not a runtime global, like the foreign global test above, but
    // without registering a runtime global for the thread first.
    JSC::JSValue foreign = Host::createAbortError(vm(), plain, js_text("stop"));
    set("e", foreign);
    EXPECT_EQ(text_of(eval_ok("[e.name, e.code, e.message].join('|')")), "AbortError|ABORT_ERR|stop");
}

}
}  // namespace kiv
