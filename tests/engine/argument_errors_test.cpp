/*
 * Raises argument errors in a live JavaScript engine and checks what a script would see of them:
 * name, code and message. A raising call leaves its exception pending on the shared global object
 * and returns JsError::Thrown; the test then takes the exception, stores it as the global "e" and
 * reads it back through a small script. Taking it matters, since a pending exception is not
 * replaced by a later throw. Other tests cover how received values are described, object
 * validation, and plain message formatting, which needs no engine.
 */
#include "engine_fixture.h"

#include <functional>

#include "engine/argument_errors.h"
#include "sys/output.h"

namespace kiv {
namespace {

using test::EngineTest;
namespace G = kiv::JSGlobalObject;

// Adds to the engine fixture one helper that turns the pending exception into comparable text.
class ArgumentErrorsTest : public EngineTest {
protected:
    // "<name>|<code>|<message>" of the pending exception, which is taken.
    std::string thrown()
    {
        // Taking the exception also clears it, so the script below can run and the next raise
        // starts with nothing pending.
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        if (!exception)
            return "nothing thrown";
        JSC::JSObject* g = global;
        // A property of the global object is visible to scripts as a plain variable. Each call
        // overwrites the previous "e".
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), "e"_s), exception->value());
        // A property that is absent joins in as the word "undefined", which is why errors without
        // a code are expected as "Error|undefined|...". A thrown value that is not an Error is
        // shown through String() instead.
        return text_of(eval_ok("e instanceof Error ? e.name + '|' + e.code + '|' + e.message : String(e)"));
    }
};

TEST_F(ArgumentErrorsTest, NodeMessagesAndCodes)
{
    struct Case {
        const char* name;
        // std::function gives the rows one type although some lambdas capture a value and others
        // capture nothing.
        std::function<JsError(JSC::JSGlobalObject*)> raise;
        const char* expected;
    };
    EncodedJSValue five = js_value::from_int32(5);
    // Several rows fix small differences in wording. A bad value is described in full, "type
    // number (5)", but a bad property type gives just the typeof name, so null reads "object"
    // there. An empty expected text drops the "Expected" sentence and capitalises "Received".
    // throw_type_error takes its bytes as Latin-1: C3 A9 become two characters, which read back in
    // UTF-8 as C3 83 C2 A9, while throw_message keeps them as one "é".
    Case cases[] = {
        {"missing args", [](auto* g) { return G::throw_not_enough_arguments(g, "fetch", 1, 0); },
            "TypeError|ERR_MISSING_ARGS|Not enough arguments to 'fetch'. Expected 1, got 0."},
        {"argument type", [](auto* g) { return G::throw_invalid_argument_type(g, "spawn", "serialization", "string"); },
            "TypeError|ERR_INVALID_ARG_TYPE|Expected serialization to be a string for 'spawn'."},
        {"received number", [five](auto* g) { return G::throw_invalid_arg_type_received(g, "callback", "function", five); },
            "TypeError|ERR_INVALID_ARG_TYPE|The \"callback\" argument must be of type function. Received type number (5)"},
        {"reason", [five](auto* g) { return G::throw_invalid_argument_value_reason(g, "start", "must be positive", five); },
            "TypeError|ERR_INVALID_ARG_VALUE|The \"start\" argument must be positive. Received type number (5)"},
        {"invalid value", [](auto* g) { return G::throw_invalid_argument_value(g, "mode", js_value::null); },
            "TypeError|ERR_INVALID_ARG_VALUE|The \"mode\" argument is invalid. Received null"},
        {"property value", [five](auto* g) { return G::throw_invalid_property_value(g, "options.family", "4 or 6", five); },
            "TypeError|ERR_INVALID_ARG_VALUE|The property \"options.family\" is invalid. Expected 4 or 6, received type number (5)"},
        {"property value without expected", [five](auto* g) { return G::throw_invalid_property_value(g, "options.family", "", five); },
            "TypeError|ERR_INVALID_ARG_VALUE|The property \"options.family\" is invalid. Received type number (5)"},
        {"property type", [](auto* g) { return G::throw_invalid_property_type(g, "port", "number", JSString__fromUTF8(g, "80", 2)); },
            "TypeError|ERR_INVALID_ARG_TYPE|The \"port\" property must be of type number. Received string"},
        {"property type null", [](auto* g) { return G::throw_invalid_property_type(g, "port", "number", js_value::null); },
            "TypeError|ERR_INVALID_ARG_TYPE|The \"port\" property must be of type number. Received object"},
        {"option pair", [](auto* g) { return G::throw_incompatible_option_pair(g, "p", "parallelization"); },
            "TypeError|ERR_INCOMPATIBLE_OPTION_PAIR|Option \"p\" cannot be used in combination with option \"parallelization\""},
        {"not constructable", [](auto* g) { return G::throw_not_constructable(g, "BuildMessage"); },
            "TypeError|ERR_ILLEGAL_CONSTRUCTOR|BuildMessage is not constructable"},
        {"plain throw is ERR_INVALID_ARG_TYPE", [](auto* g) { return G::throw_(g, "anything"); }, "TypeError|ERR_INVALID_ARG_TYPE|anything"},
        {"message", [](auto* g) { return G::throw_message(g, "caf\xC3\xA9"); }, "Error|undefined|caf\xC3\xA9"},
        {"type error reads Latin-1", [](auto* g) { return G::throw_type_error(g, "caf\xC3\xA9"); }, "TypeError|undefined|caf\xC3\x83\xC2\xA9"},
        {"todo", [](auto* g) { return G::throw_todo(g, "later"); }, "TODOError|undefined|later"},
        {"errno name", [](auto* g) { return G::throw_error(g, AnyError::from_name("ENOENT"), "no file"); }, "Error|undefined|ENOENT no file"},
        {"out of memory", [](auto* g) { return G::throw_error(g, AnyError::OutOfMemory, "x"); }, "RangeError|undefined|Out of memory"},
        {"pretty markup removed", [](auto* g) {
             // The flag is shared by the whole process and must be set before the throw, because
             // it decides whether markup turns into colour escapes or is removed.
             Output::stderr_colors = false;
             return G::throw_pretty(g, "<red>bad<r> input");
         }, "Error|undefined|bad input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.raise(global), JsError::Thrown);
        // Besides comparing, this takes the exception. Left pending, it would still be there for
        // the next row and hide that row's own error.
        EXPECT_EQ(thrown(), c.expected);
    }
}

TEST_F(ArgumentErrorsTest, DescriptionsOfReceivedValues)
{
    // Sources that begin with "{", "function" or "class" are wrapped or prefixed so that they
    // evaluate as expressions, not as blocks or declarations. The 30-character string is cut to 25
    // characters plus "...", and a string holding a single quote is shown in double quotes.
    struct Case {
        const char* source;
        const char* description;
    } cases[] = {
        {"undefined", "undefined"},
        {"true", "type boolean (true)"},
        {"NaN", "type number (NaN)"},
        {"-Infinity", "type number (-Infinity)"},
        {"1.5", "type number (1.5)"},
        {"12n", "type bigint (12n)"},
        {"Symbol('s')", "type symbol (Symbol(s))"},
        {"Symbol()", "type symbol (Symbol())"},
        {"'it'", "type string ('it')"},
        {"\"it's\"", "type string (\"it's\")"},
        {"'a'.repeat(30)", "type string ('aaaaaaaaaaaaaaaaaaaaaaaaa...')"},
        {"(function named() {})", "function named"},
        {"new (class Foo {})", "an instance of Foo"},
        {"({})", "an instance of Object"},
    };
    for (const Case& c : cases) {
        KivString d = JSValue__describeForError(global, eval_ok(c.source));
        EXPECT_EQ(text_of(KivString__toJS(global, &d)), c.description) << c.source;
        // The description is a counted string owned by this loop, so it is released once its text
        // has been copied into a JavaScript value and compared.
        d.deref();
    }
}

TEST_F(ArgumentErrorsTest, AThrowWhileDescribingPropagates)
{
    // Creating the object runs nothing. The getter throws later, when the description looks up the
    // constructor to name the instance.
    EncodedJSValue hostile = eval_ok("({ get constructor() { throw new Error('from getter') } })");
    EXPECT_EQ(G::throw_invalid_arg_type_received(global, "x", "string", hostile), JsError::Thrown);
    // The getter's own error must reach the caller, not an argument error built over it. The call
    // above still returns Thrown, so callers need no special case.
    EXPECT_EQ(thrown(), "Error|undefined|from getter");
}

TEST_F(ArgumentErrorsTest, ValidateObject)
{
    // An empty result means the value was accepted, and JsError::Thrown means an exception is
    // pending. Functions and class instances pass without options; arrays and null each need their
    // own flag.
    EXPECT_FALSE(G::validate_object(global, "options", eval_ok("(function () {})")).has_value());
    EXPECT_FALSE(G::validate_object(global, "options", eval_ok("new (class A {})")).has_value());
    EXPECT_FALSE(G::validate_object(global, "options", eval_ok("[]"), {.allow_array = true}).has_value());
    EXPECT_FALSE(G::validate_object(global, "options", js_value::null, {.nullable = true}).has_value());
    for (const char* refused : {"[]", "null", "'str'"}) {
        EXPECT_EQ(G::validate_object(global, "options", eval_ok(refused)), JsError::Thrown) << refused;
        // Just the start of the message is compared, because its end describes the value and
        // differs for each one. Calling thrown() also clears the exception before the next turn.
        EXPECT_TRUE(thrown().starts_with("TypeError|ERR_INVALID_ARG_TYPE|The \"options\" argument must be of type object. Received ")) << refused;
    }
}

TEST_F(ArgumentErrorsTest, CodedErrorAndPendingExceptionsWin)
{
    // The name, errno and code are given separately from the message. The code is a number that is
    // looked up to give the text seen by scripts, here 129 for ERR_INVALID_IP_ADDRESS.
    CodedError coded {.has_errno = true, .errnum = -22, .name = HostString::latin1("SystemError"), .code = 129};
    G::throw_coded_error(global, coded, "Invalid socket address");
    // Taken by hand rather than with thrown(), because errno has to be checked too and thrown()
    // does not report it.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    JSC::JSObject* g = global;
    g->putDirect(vm(), JSC::Identifier::fromString(vm(), "e"_s), exception->value());
    EXPECT_EQ(text_of(eval_ok("[e.name, e.code, e.errno, e.message].join()")), "SystemError,ERR_INVALID_IP_ADDRESS,-22,Invalid socket address");
    // A number past the table's last row.
    G::throw_coded_error(global, CodedError {.code = error_code_count}, "x");
    // Valid numbers run up to error_code_count - 1, so the count itself is the first one out of
    // range. It must give a fallback code instead of reading past the table.
    g->putDirect(vm(), JSC::Identifier::fromString(vm(), "e"_s), JSGlobalObject__tryTakeException(global)->value());
    EXPECT_EQ(text_of(eval_ok("e.code")), "ERR_UNKNOWN");

    // An exception already pending stays; termination is never replaced.
    VM__throwError(&vm(), global, js_value::from_int32(1));
    G::throw_(global, "second");
    // The value 1 was thrown first, so finding it here shows that the later "second" error was
    // dropped.
    EXPECT_EQ(Exception__value(JSGlobalObject__tryTakeException(global)), js_value::from_int32(1));
    vm().notifyNeedTermination();
    // The request alone is not yet the exception under test. This check must report it as pending,
    // and ASSERT stops here if it does not, as the lines below depend on it.
    ASSERT_TRUE(JSGlobalObject__checkException(global));
    // The caller is told Thrown even though its own message was not used, so it unwinds in the
    // same way.
    EXPECT_EQ(G::throw_message(global, "x"), JsError::Thrown);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(JSGlobalObject__tryTakeException(global))));
}

TEST(FormatMessageTest, PlaceholdersInOrderAndLongTexts)
{
    EXPECT_EQ(format_message("{} and {}", {"a", "b"}), "a and b");
    std::string long_text(3000, 'x');
    // Nothing is cut from a long argument: 3000 characters and the two literal angle brackets make
    // 3002. The brackets are ordinary text here, not markup.
    EXPECT_EQ(format_message("<{}>", {long_text}).size(), 3002u);
}

}  // namespace
}  // namespace kiv
