// The error factory of the built-in modules against the live engine: each family of message rule
// (fixed texts, argument templates, conditions, extra properties, the argument-type, argument-value
// and missing-argument rules), the code argument's conversion, and the failures.

#include "error_test_fixture.h"

#include "engine/error_codes.h"
#include "engine/error_factory.h"

namespace kiv {
namespace {

// Puts the factory's entry point and one number per row of the error table into the test's global
// object, so a case is written as a plain script expression such as
// makeErrorWithCode(ERR_INVALID_URI). call turns the outcome into one line of text: the shape of
// the returned error, or a description of what was thrown. Tests that need more than that line run
// their own script through eval_ok on the same globals.
class ErrorFactoryTest : public test::RuntimeGlobalTest {
protected:
    // The rows come from including error_codes.def with KIV_ERROR_CODE defined as a call of set.
    // Only the row's id names the global, so rows that carry the same code stay apart:
    // ERR_INVALID_STATE and ERR_INVALID_STATE_TypeError are two globals with two numbers, although
    // both errors report the code ERR_INVALID_STATE.
    void SetUp() override
    {
        // The base has to run first: it creates the runtime global object and stores it in
        // `global`, which the lines below write to.
        RuntimeGlobalTest::SetUp();
        set("makeErrorWithCode", JSC::JSFunction::create(vm(), global, 2, WTF::emptyString(), Host::jsFunctionMakeErrorWithCode, JSC::ImplementationVisibility::Public));
        // The rows by name, as built-in script writes them.
#define KIV_ERROR_CODE(id, type, name, code) set(#id, JSC::jsNumber(static_cast<uint16_t>(ErrorCode::id)));
#include "engine/error_codes.def"
#undef KIV_ERROR_CODE
        set("error_code_count", JSC::jsNumber(error_code_count));
    }

    // The made error's shape, or what the call threw prefixed with "threw ".
    std::string call(const char* expression)
    {
        // A throw leaves its exception pending on the global object, so it has to be taken before
        // another script can run to describe it.
        EncodedJSValue result = eval(expression);
        // The empty word is what eval gives for a script that threw. It differs from undefined, so
        // a call that merely returned undefined would go on to shape and be reported as not an
        // error. "nothing" stands for an empty result without a pending exception, which no case
        // expects.
        if (result == js_value::empty) {
            JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
            if (!exception)
                return "nothing";
            set("t", exception->value());
            // join writes an undefined element as an empty string, so an error without a code
            // shows two bars in a row, as in "threw TypeError||requires 1 arguments". A thrown
            // value that is not an Error goes through String, so throw 'getter' becomes "threw
            // getter".
            return "threw " + text_of(eval_ok("t instanceof Error ? [t.constructor.name, t.code, t.message].join('|') : String(t)"));
        }
        // shape takes the class from the prototype's prototype, because a made error's direct
        // prototype belongs to its row and the built-in class sits one step above. For ABORT_ERR
        // that gives the class Error next to the name AbortError.
        return shape(bridge::decode(result));
    }
};

// Several rows pin the point where a rule branches. In the argument-type rule a name with a dot,
// 'options.signal', is called a property, and 'first argument', which already ends in that word,
// is written without quotes or a second "argument". For ERR_BUFFER_OUT_OF_BOUNDS a missing
// argument and undefined select the general text, while null and '' count as names and are quoted.
// The argument-value rule says "is invalid" when no reason is passed, but a null reason is written
// out as "null".
TEST_F(ErrorFactoryTest, MessagesOfEachRule)
{
    // For ERR_MISSING_ARGS the place of an array matters: as the first argument its elements are
    // joined with "or", while ['a', 'b'] in second place becomes the text a,b and is joined with
    // "and". Two arguments are joined without a comma; three or four are separated by commas, with
    // one before the "and" too.
    struct Case {
        // Evaluated as script, so it can also compute the code number. ERR_INVALID_ARG_TYPE + 0.9
        // is truncated back to the row's number, adding 65536 changes only bits above the low 16
        // and selects the same row, and null converts to 0, the number of ABORT_ERR.
        const char* call;
        // Compared as a whole, digits included. 2 ** 32 stays 4294967296, -(2 ** 48) becomes
        // -281_474_976_710_656, and 2 ** 40 + 0.5 is left ungrouped because it is not an integer.
        // BigInts have the same limit and keep their suffix: 4294967297n is grouped, -4294967296n
        // is not.
        const char* expected;  // class|name|code|message
    } cases[] = {
        // Fixed texts ignore their arguments.
        {"makeErrorWithCode(ERR_STREAM_WRITE_AFTER_END, 'ignored')", "Error|Error|ERR_STREAM_WRITE_AFTER_END|write after end"},
        {"makeErrorWithCode(ERR_ILLEGAL_CONSTRUCTOR)", "TypeError|TypeError|ERR_ILLEGAL_CONSTRUCTOR|Illegal constructor"},
        {"makeErrorWithCode(ERR_INVALID_URI)", "URIError|URIError|ERR_INVALID_URI|URI malformed"},
        {"makeErrorWithCode(ERR_STREAM_RELEASE_LOCK)", "Error|AbortError|ERR_STREAM_RELEASE_LOCK|Stream reader cancelled via releaseLock()"},
        {"makeErrorWithCode(ERR_TLS_CERT_ALTNAME_FORMAT)", "SyntaxError|SyntaxError|ERR_TLS_CERT_ALTNAME_FORMAT|Invalid subject alternative name string"},
        // The general rule: the first argument is the message.
        {"makeErrorWithCode(ERR_PROXY_INVALID_CONFIG)", "Error|Error|ERR_PROXY_INVALID_CONFIG|undefined"},
        {"makeErrorWithCode(ERR_PROXY_INVALID_CONFIG, 'x')", "Error|Error|ERR_PROXY_INVALID_CONFIG|x"},
        {"makeErrorWithCode(ERR_SOCKET_BAD_PORT, 'Port should be > 0')", "RangeError|RangeError|ERR_SOCKET_BAD_PORT|Port should be > 0"},
        {"makeErrorWithCode(ABORT_ERR, 'gone')", "Error|AbortError|ABORT_ERR|gone"},
        // Templates of one and two arguments.
        {"makeErrorWithCode(ERR_AMBIGUOUS_ARGUMENT, 'a', 'b')", "TypeError|TypeError|ERR_AMBIGUOUS_ARGUMENT|The \"a\" argument is ambiguous. b"},
        {"makeErrorWithCode(ERR_ASYNC_TYPE, 7)", "TypeError|TypeError|ERR_ASYNC_TYPE|Invalid name for async \"type\": 7"},
        {"makeErrorWithCode(ERR_HTTP_INVALID_HEADER_VALUE, 'v', 'h')", "TypeError|TypeError|ERR_HTTP_INVALID_HEADER_VALUE|Invalid value \"v\" for header \"h\""},
        {"makeErrorWithCode(ERR_HTTP2_INVALID_HEADER_VALUE, 'v', 'h')", "TypeError|TypeError|ERR_HTTP2_INVALID_HEADER_VALUE|Invalid value \"v\" for header \"h\""},
        {"makeErrorWithCode(ERR_INVALID_HTTP_TOKEN, 'Header name', 'x y')", "TypeError|TypeError|ERR_INVALID_HTTP_TOKEN|Header name must be a valid HTTP token [\"x y\"]"},
        {"makeErrorWithCode(ERR_INVALID_PROTOCOL, 'ftp:', 'http:')", "TypeError|TypeError|ERR_INVALID_PROTOCOL|Protocol \"ftp:\" not supported. Expected \"http:\""},
        {"makeErrorWithCode(ERR_INVALID_THIS, 'ReadableStream')", "TypeError|TypeError|ERR_INVALID_THIS|Value of \"this\" must be of type ReadableStream"},
        {"makeErrorWithCode(ERR_STREAM_DESTROYED, 'write')", "Error|Error|ERR_STREAM_DESTROYED|Cannot call write after a stream was destroyed"},
        {"makeErrorWithCode(ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE, 'secret', 'private')", "TypeError|TypeError|ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE|Invalid key object type secret, expected private."},
        // The three rows of one code share the template; the row decides the class.
        {"makeErrorWithCode(ERR_INVALID_STATE, 'ReadableStream is locked')", "Error|Error|ERR_INVALID_STATE|Invalid state: ReadableStream is locked"},
        {"makeErrorWithCode(ERR_INVALID_STATE_TypeError, 'ReadableStream is locked')", "TypeError|TypeError|ERR_INVALID_STATE|Invalid state: ReadableStream is locked"},
        {"makeErrorWithCode(ERR_INVALID_STATE_RangeError, 'ReadableStream is locked')", "RangeError|RangeError|ERR_INVALID_STATE|Invalid state: ReadableStream is locked"},
        // Conditions.
        {"makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS)", "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|Attempt to access memory outside buffer bounds"},
        {"makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, undefined)", "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|Attempt to access memory outside buffer bounds"},
        {"makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, null)", "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|\"null\" is outside of buffer bounds"},
        {"makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, '')", "RangeError|RangeError|ERR_BUFFER_OUT_OF_BOUNDS|\"\" is outside of buffer bounds"},
        {"makeErrorWithCode(ERR_INVALID_CHAR, 'header content')", "TypeError|TypeError|ERR_INVALID_CHAR|Invalid character in header content"},
        {"makeErrorWithCode(ERR_INVALID_CHAR, 'header content', 'x')", "TypeError|TypeError|ERR_INVALID_CHAR|Invalid character in header content [\"x\"]"},
        {"makeErrorWithCode(ERR_INVALID_RETURN_VALUE, 'AsyncIterable', 'destination', 5)", "TypeError|TypeError|ERR_INVALID_RETURN_VALUE|Expected AsyncIterable to be returned from the \"destination\" function but got type number (5)."},
        {"makeErrorWithCode(ERR_UNHANDLED_ERROR)", "Error|Error|ERR_UNHANDLED_ERROR|Unhandled error."},
        {"makeErrorWithCode(ERR_UNHANDLED_ERROR, 'x')", "Error|Error|ERR_UNHANDLED_ERROR|Unhandled error. (x)"},
        // Argument type: a text of types, or a list, grouped as node does (types, then classes).
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x', 'string', 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be of type string. Received type number (1)"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x')", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be undefined. Received undefined"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x', ['string'], 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be of type string. Received type number (1)"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x', ['string', 'number'], null)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be one of type string or number. Received null"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'chunk', ['string', 'Buffer', 'TypedArray', 'DataView'], 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"chunk\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (1)"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'options.signal', ['AbortSignal', 'an instance of Promise'], 'no')", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"options.signal\" property must be of type AbortSignal or an instance of Promise. Received type string ('no')"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'first argument', 'function', 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The first argument must be of type function. Received type number (1)"},
        // Argument value.
        {"makeErrorWithCode(ERR_INVALID_ARG_VALUE, 'a.b', 1)", "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The property 'a.b' is invalid. Received 1"},
        {"makeErrorWithCode(ERR_INVALID_ARG_VALUE, 'a', 1, null)", "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'a' null. Received 1"},
        {"makeErrorWithCode(ERR_INVALID_ARG_VALUE, 'encoding', 'utf9', 'is invalid encoding')", "TypeError|TypeError|ERR_INVALID_ARG_VALUE|The argument 'encoding' is invalid encoding. Received 'utf9'"},
        // Missing arguments.
        {"makeErrorWithCode(ERR_MISSING_ARGS)", "TypeError|TypeError|ERR_MISSING_ARGS|The \"undefined\" argument must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, [])", "TypeError|TypeError|ERR_MISSING_ARGS|The argument must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, ['options', 'port', 'path'])", "TypeError|TypeError|ERR_MISSING_ARGS|The \"options\" or \"port\" or \"path\" argument must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, 'name')", "TypeError|TypeError|ERR_MISSING_ARGS|The \"name\" argument must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, 'name', ['a', 'b'])", "TypeError|TypeError|ERR_MISSING_ARGS|The \"name\" and \"a,b\" arguments must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, 'address', 'port', 'callback')", "TypeError|TypeError|ERR_MISSING_ARGS|The \"address\", \"port\", and \"callback\" arguments must be specified"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, 'a', 'b', 'c', 'd')", "TypeError|TypeError|ERR_MISSING_ARGS|The \"a\", \"b\", \"c\", and \"d\" arguments must be specified"},
        // Out of range: only the message of the shared builder.
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'value', '>= 0 and <= 255', 256)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"value\" is out of range. It must be >= 0 and <= 255. Received 256"},
        // Integers beyond 2^32 in groups of three digits, as node writes them; 2^32 itself is not.
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'v', 'r', 2 ** 32)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received 4294967296"},
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'v', 'r', -(2 ** 48))", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received -281_474_976_710_656"},
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'v', 'r', 2 ** 40 + 0.5)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received 1099511627776.5"},
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'v', 'r', 4294967297n)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received 4_294_967_297n"},
        {"makeErrorWithCode(ERR_OUT_OF_RANGE, 'v', 'r', -4294967296n)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received -4294967296n"},
        // The code argument: ToInt32, then its low 16 bits.
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE + 0.9, 'x', 'string', 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be of type string. Received type number (1)"},
        {"makeErrorWithCode(String(ERR_OUT_OF_RANGE), 'v', 'r', 1)", "RangeError|RangeError|ERR_OUT_OF_RANGE|The value of \"v\" is out of range. It must be r. Received 1"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE + 65536, 'x', 'string', 1)", "TypeError|TypeError|ERR_INVALID_ARG_TYPE|The \"x\" argument must be of type string. Received type number (1)"},
        {"makeErrorWithCode(null, 'm')", "Error|AbortError|ABORT_ERR|m"},
    };
    // EXPECT_EQ goes on after a mismatch, so one run reports every failing row, and the streamed
    // expression tells which row it was. The cases share one global object, which is why call must
    // take a pending exception before it returns.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.call), c.expected) << c.call;
}

// Checks the properties that some codes add beside the message. No row expects code or name among
// the own names, so both have to be reachable without being own properties of the error. An added
// property with other flags fails the test even when its value is right.
TEST_F(ErrorFactoryTest, ExtraPropertiesAreOwnDataProperties)
{
    // An argument that was left out still makes its property: ERR_INVALID_ADDRESS_FAMILY with one
    // argument has host and port set to undefined, and ERR_VM_MODULE_LINK_FAILURE has a cause of
    // undefined. ERR_INVALID_URL differs, since a null base adds no base property at all.
    struct Case {
        const char* call;
        const char* expected;  // message, then each own property other than stack and message
    } cases[] = {
        {"makeErrorWithCode(ERR_INVALID_ADDRESS_FAMILY, 'IPv5', 'h', 80)", "Invalid address family: IPv5 h:80|host=h|port=80"},
        {"makeErrorWithCode(ERR_INVALID_ADDRESS_FAMILY, 'IPv5')", "Invalid address family: IPv5 undefined:undefined|host=undefined|port=undefined"},
        {"makeErrorWithCode(ERR_INVALID_URL, 'bad', null)", "Invalid URL|input=bad"},
        {"makeErrorWithCode(ERR_INVALID_URL, 'bad', 'http://b/')", "Invalid URL|input=bad|base=http://b/"},
        {"makeErrorWithCode(ERR_TLS_CERT_ALTNAME_INVALID, 'r', 'h', 'c')", "Hostname/IP does not match certificate's altnames: r|reason=r|host=h|cert=c"},
        {"makeErrorWithCode(ERR_SSL_NO_CIPHER_MATCH, 'ignored')", "No cipher match|reason=no cipher match|library=SSL routines"},
        {"makeErrorWithCode(ERR_VM_MODULE_LINK_FAILURE, 'link failed')", "link failed|cause=undefined"},
        {"makeErrorWithCode(ERR_VM_MODULE_LINK_FAILURE, 'link failed', 7)", "link failed|cause=7"},
    };
    // The error itself is needed here and not its one-line shape, so it is kept as the global e
    // for the second script to read repeatedly.
    for (const Case& c : cases) {
        set("e", bridge::decode(eval_ok(c.call)));
        // getOwnPropertyNames also returns non-enumerable names, which Object.keys would hide, and
        // gives them in creation order, so that order is part of the check. line, column and
        // sourceURL are filtered out because JavaScriptCore can put them on an error as own
        // properties. An accessor has no writable attribute, so it ends in ' has flags' as well.
        std::string text = text_of(eval_ok(
            "[e.message, ...Object.getOwnPropertyNames(e).filter(k => k != 'stack' && k != 'message' && !/^(line|column|sourceURL)$/.test(k))"
            ".map(k => { const d = Object.getOwnPropertyDescriptor(e, k); return d.writable && d.enumerable && d.configurable ? k + '=' + String(d.value) : k + ' has flags'; })].join('|')"));
        EXPECT_EQ(text, c.expected) << c.call;
    }
}

// Converting an argument can run script, and what that script throws has to come out unchanged,
// not wrapped or replaced. The cases throw from the code's valueOf, a list element's toString, a
// getter at index 1 and the conversion of a symbol. The last check passes error_code_count itself,
// the boundary right after the last row.
TEST_F(ErrorFactoryTest, FailuresLeaveOnlyTheirOwnException)
{
    // In the MIME rows the last argument is the position: 5 gives "at 5", -1 drops the position
    // from the message, and a missing one counts as 0 and gives "at 0".
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"makeErrorWithCode()", "threw TypeError||requires 1 arguments"},
        {"makeErrorWithCode(ERR_UNKNOWN_ENCODING, Symbol())", "threw TypeError||Cannot convert a symbol to a string"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x', [{ toString() { throw 'element'; } }], 1)", "threw element"},
        {"makeErrorWithCode(ERR_INVALID_ARG_TYPE, 'x', Object.defineProperty(['a', 'b'], 1, { get() { throw 'getter'; } }), 1)", "threw getter"},
        {"makeErrorWithCode(ERR_MISSING_ARGS, ['a', Symbol()])", "threw TypeError||Cannot convert a symbol to a string"},
        {"makeErrorWithCode({ valueOf() { throw 'code'; } })", "threw code"},
        // The MIME syntax error is thrown by the factory itself.
        {"makeErrorWithCode(ERR_INVALID_MIME_SYNTAX, 'type', 'text/', 5)", "threw TypeError|ERR_INVALID_MIME_SYNTAX|The MIME syntax for a type in text/ is invalid at 5"},
        {"makeErrorWithCode(ERR_INVALID_MIME_SYNTAX, 'type', 'text/', -1)", "threw TypeError|ERR_INVALID_MIME_SYNTAX|The MIME syntax for a type in text/ is invalid"},
        {"makeErrorWithCode(ERR_INVALID_MIME_SYNTAX, 'type', 'text/')", "threw TypeError|ERR_INVALID_MIME_SYNTAX|The MIME syntax for a type in text/ is invalid at 0"},
    };
    // Every expected text begins with "threw", so a call that returned its error instead of
    // throwing it would yield a shape and fail.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.call), c.expected) << c.call;
    // A number past the table is refused, not read.
    EXPECT_EQ(call("makeErrorWithCode(error_code_count)"), "threw RangeError||makeErrorWithCode: no error code has the number " + std::to_string(error_code_count));
}

// Two errors of one row must have the identical prototype object, so it has to be kept between
// calls and not built for each error.
TEST_F(ErrorFactoryTest, ErrorsOfOneCodeShareTheirPrototype)
{
    // The 'x' is ignored by the fixed text and must not lead to another prototype. String(a) shows
    // the code in brackets although e.name is plain "Error"; the standard Error.prototype.toString
    // would give "Error: write after end", so these errors need a conversion of their own.
    EXPECT_EQ(text_of(eval_ok("const a = makeErrorWithCode(ERR_STREAM_WRITE_AFTER_END), b = makeErrorWithCode(ERR_STREAM_WRITE_AFTER_END, 'x');"
                              "[Object.getPrototypeOf(a) === Object.getPrototypeOf(b), Object.keys(a).length, String(a)].join('|')")),
        "true|0|Error [ERR_STREAM_WRITE_AFTER_END]: write after end");
}

}  // namespace
}  // namespace kiv
