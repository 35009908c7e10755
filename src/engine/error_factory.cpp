/*
 * Turns a call from built-in script, an error number followed by message arguments, into a
 * Node-style error object with its message composed here. The host function tries the fixed texts
 * first, then the templates joined from argument texts, then a switch for codes with optional
 * arguments, extra properties or described values; a code found in none of them uses its first
 * argument as the whole message. Arguments are converted only when a message asks for them, so
 * script they run, and exceptions they raise, come in message order. Helpers leave such an
 * exception pending and return a null String, and the host function then returns the empty value.
 * The installer at the end puts the function on a global object under a private name.
 */
#include "engine/error_factory.h"

#include <JavaScriptCore/ArrayConstructor.h>
#include <JavaScriptCore/JSCJSValueInlines.h>

#include "engine/abort_errors.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"
#include "engine/vm_client_data.h"

namespace kiv::Host {

namespace {

using JSC::JSValue;
using WTF::ASCIILiteral;
using WTF::String;

// Messages that ignore every argument. The class is the row's.
ASCIILiteral fixed_message(uint16_t code)
{
    // A hit here ends the call, so a code listed in this switch never reaches the templates or the
    // cases of the host function. A code that needs an argument or an extra property therefore has
    // to stay out of it, as ERR_SSL_NO_CIPHER_MATCH does although its text is constant.
    switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::ERR_DIR_CLOSED: return "Directory handle was closed"_s;
    case ErrorCode::ERR_HTTP_BODY_NOT_ALLOWED: return "Adding content for this request method or response status is not allowed."_s;
    case ErrorCode::ERR_HTTP_SOCKET_ASSIGNED: return "ServerResponse has an already assigned socket"_s;
    case ErrorCode::ERR_HTTP2_ALTSVC_INVALID_ORIGIN: return "HTTP/2 ALTSVC frames require a valid origin"_s;
    case ErrorCode::ERR_HTTP2_ALTSVC_LENGTH: return "HTTP/2 ALTSVC frames are limited to 16382 bytes"_s;
    case ErrorCode::ERR_HTTP2_CONNECT_AUTHORITY: return ":authority header is required for CONNECT requests"_s;
    case ErrorCode::ERR_HTTP2_CONNECT_SCHEME: return "The :scheme header is forbidden for CONNECT requests"_s;
    case ErrorCode::ERR_HTTP2_CONNECT_PATH: return "The :path header is forbidden for CONNECT requests"_s;
    case ErrorCode::ERR_HTTP2_HEADERS_AFTER_RESPOND: return "Cannot specify additional headers after response initiated"_s;
    case ErrorCode::ERR_HTTP2_HEADERS_SENT: return "Response has already been initiated."_s;
    case ErrorCode::ERR_HTTP2_INFO_STATUS_NOT_ALLOWED: return "Informational status codes cannot be used"_s;
    case ErrorCode::ERR_HTTP2_INVALID_ORIGIN: return "HTTP/2 ORIGIN frames require a valid origin"_s;
    case ErrorCode::ERR_HTTP2_INVALID_SESSION: return "The session has been destroyed"_s;
    case ErrorCode::ERR_HTTP2_INVALID_STREAM: return "The stream has been destroyed"_s;
    case ErrorCode::ERR_HTTP2_MAX_PENDING_SETTINGS_ACK: return "Maximum number of pending settings acknowledgements"_s;
    case ErrorCode::ERR_HTTP2_NO_SOCKET_MANIPULATION: return "HTTP/2 sockets should not be directly manipulated (e.g. read and written)"_s;
    case ErrorCode::ERR_HTTP2_OUT_OF_STREAMS: return "No stream ID is available because maximum stream ID has been reached"_s;
    case ErrorCode::ERR_HTTP2_PING_CANCEL: return "HTTP2 ping cancelled"_s;
    case ErrorCode::ERR_HTTP2_PING_LENGTH: return "HTTP2 ping payload must be 8 bytes"_s;
    case ErrorCode::ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED: return "Cannot set HTTP/2 pseudo-headers"_s;
    case ErrorCode::ERR_HTTP2_PUSH_DISABLED: return "HTTP/2 client has disabled push streams"_s;
    case ErrorCode::ERR_HTTP2_SEND_FILE_NOSEEK: return "Offset or length can only be specified for regular files"_s;
    case ErrorCode::ERR_HTTP2_SEND_FILE: return "Directories cannot be sent"_s;
    case ErrorCode::ERR_HTTP2_SOCKET_UNBOUND: return "The socket has been disconnected from the Http2Session"_s;
    case ErrorCode::ERR_HTTP2_STATUS_101: return "HTTP status code 101 (Switching Protocols) is forbidden in HTTP/2"_s;
    case ErrorCode::ERR_HTTP2_TRAILERS_ALREADY_SENT: return "Trailing headers have already been sent"_s;
    case ErrorCode::ERR_HTTP2_TRAILERS_NOT_READY: return "Trailing headers cannot be sent until after the wantTrailers event is emitted"_s;
    case ErrorCode::ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS: return "Number of custom settings exceeds MAX_ADDITIONAL_SETTINGS"_s;
    case ErrorCode::ERR_HTTP2_TOO_MANY_INVALID_FRAMES: return "Too many invalid HTTP/2 frames"_s;
    case ErrorCode::ERR_ILLEGAL_CONSTRUCTOR: return "Illegal constructor"_s;
    case ErrorCode::ERR_INVALID_CURSOR_POS: return "Cannot set cursor row without setting its column"_s;
    case ErrorCode::ERR_INVALID_HANDLE_TYPE: return "This handle type cannot be sent"_s;
    case ErrorCode::ERR_INVALID_URI: return "URI malformed"_s;
    case ErrorCode::ERR_IPC_CHANNEL_CLOSED: return "Channel closed."_s;
    case ErrorCode::ERR_IPC_DISCONNECTED: return "IPC channel is already disconnected"_s;
    case ErrorCode::ERR_IPC_ONE_PIPE: return "Child process can have only one IPC pipe"_s;
    case ErrorCode::ERR_MULTIPLE_CALLBACK: return "Callback called multiple times"_s;
    case ErrorCode::ERR_SERVER_ALREADY_LISTEN: return "Listen method has been called more than once without closing."_s;
    case ErrorCode::ERR_SERVER_NOT_RUNNING: return "Server is not running."_s;
    case ErrorCode::ERR_SOCKET_ALREADY_BOUND: return "Socket is already bound"_s;
    case ErrorCode::ERR_SOCKET_BAD_BUFFER_SIZE: return "Buffer size must be a positive integer"_s;
    case ErrorCode::ERR_SOCKET_BAD_TYPE: return "Bad socket type specified. Valid types are: udp4, udp6"_s;
    case ErrorCode::ERR_SOCKET_CLOSED_BEFORE_CONNECTION: return "Socket closed before the connection was established"_s;
    case ErrorCode::ERR_SOCKET_CLOSED: return "Socket is closed"_s;
    case ErrorCode::ERR_SOCKET_CONNECTION_TIMEOUT: return "Socket connection timeout"_s;
    case ErrorCode::ERR_SOCKET_DGRAM_IS_CONNECTED: return "Already connected"_s;
    case ErrorCode::ERR_SOCKET_DGRAM_NOT_CONNECTED: return "Not connected"_s;
    case ErrorCode::ERR_SOCKET_DGRAM_NOT_RUNNING: return "Not running"_s;
    case ErrorCode::ERR_STREAM_CANNOT_PIPE: return "Cannot pipe, not readable"_s;
    case ErrorCode::ERR_STREAM_NULL_VALUES: return "May not write null values to stream"_s;
    case ErrorCode::ERR_STREAM_PREMATURE_CLOSE: return "Premature close"_s;
    case ErrorCode::ERR_STREAM_PUSH_AFTER_EOF: return "stream.push() after EOF"_s;
    case ErrorCode::ERR_STREAM_RELEASE_LOCK: return "Stream reader cancelled via releaseLock()"_s;
    case ErrorCode::ERR_STREAM_UNABLE_TO_PIPE: return "Cannot pipe to a closed or destroyed stream"_s;
    case ErrorCode::ERR_STREAM_UNSHIFT_AFTER_END_EVENT: return "stream.unshift() after end event"_s;
    case ErrorCode::ERR_STREAM_WRITE_AFTER_END: return "write after end"_s;
    case ErrorCode::ERR_TLS_CERT_ALTNAME_FORMAT: return "Invalid subject alternative name string"_s;
    case ErrorCode::ERR_TLS_HANDSHAKE_TIMEOUT: return "TLS handshake timeout"_s;
    case ErrorCode::ERR_TLS_RENEGOTIATION_DISABLED: return "TLS session renegotiation disabled for this socket"_s;
    case ErrorCode::ERR_TLS_SNI_FROM_SERVER: return "Cannot issue SNI from a TLS server-side socket"_s;
    case ErrorCode::ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS: return "The ALPNCallback and ALPNProtocols TLS options are mutually exclusive"_s;
    case ErrorCode::ERR_UNAVAILABLE_DURING_EXIT: return "Cannot call function in process exit handler"_s;
    case ErrorCode::ERR_ZLIB_INITIALIZATION_FAILED: return "Initialization failed"_s;
    case ErrorCode::ERR_VM_MODULE_ALREADY_LINKED: return "Module has already been linked"_s;
    case ErrorCode::ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA: return "Cached data cannot be created for a module which has been evaluated"_s;
    case ErrorCode::ERR_VM_MODULE_NOT_MODULE: return "Provided module is not an instance of Module"_s;
    case ErrorCode::ERR_VM_MODULE_DIFFERENT_CONTEXT: return "Linked modules must use the same context"_s;
    case ErrorCode::ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING: return "A dynamic import callback was not specified."_s;
    // The default literal is null, which differs from an empty message and sends the caller on to
    // the templates.
    default: return ASCIILiteral();
    }
}

// One call's arguments after the code: each converted to text only when its template asks, left
// to right; a conversion that throws leaves its exception pending and gives a null string.
class Arguments {
public:
    // Borrows the call frame, so the object must not outlive the host call it was made in.
    Arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
        : m_global(global)
        , m_frame(frame)
    {
    }

    // Argument 0 is the error number and is not counted: a call with (number, "a", "b") has count
    // 2, and raw(1) is "a". The host function rejects a call without arguments before making this
    // object, so the subtraction cannot wrap below zero.
    size_t count() const { return m_frame->argumentCount() - 1; }
    // Raw argument `n` (1 to 3); undefined when missing.
    JSValue raw(unsigned n) const { return m_frame->argument(n); }
    // ToString of argument `n`: "undefined" when missing.
    String text(unsigned n) const
    {
        // A value that is already a string skips the general conversion. Either way can fail,
        // since joining a rope string needs memory and an object's toString runs script, so
        // callers check for an exception after each call. A symbol fails with a TypeError.
        JSValue value = raw(n);
        if (value.isString())
            return JSC::asString(value)->value(m_global);
        return value.toWTFString(m_global);
    }

private:
    JSC::JSGlobalObject* m_global;
    JSC::CallFrame* m_frame;
};

// "a", "a or b", "a, b, or c".
void append_type_list(WTF::StringBuilder& builder, const WTF::Vector<String>& types)
{
    size_t count = types.size();
    // Two names take no comma, so they are kept out of the loop below, which would give "a, or b".
    if (count == 2) {
        builder.append(types[0], " or "_s, types[1]);
        return;
    }
    // With three names the loop writes "a, ", then "b, ", then "or " and "c". A single name gets
    // neither comma nor "or", and an empty list appends nothing.
    for (size_t i = 0; i < count; i++) {
        if (i + 1 == count && count > 1)
            builder.append("or "_s);
        builder.append(types[i]);
        if (i + 1 < count)
            builder.append(", "_s);
    }
}

// The elements of an array-like value as text, in index order; false with an exception pending.
bool element_texts(JSC::JSGlobalObject* global, JSValue array, WTF::Vector<String>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The value has to be an object; both callers have tested it with is_array.
    JSC::JSObject* object = array.getObject();
    uint64_t length = object->get(global, vm.propertyNames->length).toLength(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The length was read once before the loop, so script run by a getter or a toString cannot
    // change how many elements are visited. A hole, or an element removed meanwhile, reads as
    // undefined and gives the text "undefined".
    for (uint64_t i = 0; i < length; i++) {
        JSValue element = object->get(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        String text = element.isString() ? JSC::asString(element)->value(global).data : element.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        // After a failure `out` still holds the texts gathered before it; the callers drop the
        // vector.
        out.append(WTFMove(text));
    }
    return true;
}

// Whether `value` is an array (a proxy of one included); false with an exception pending when the
// test threw (a revoked proxy).
bool is_array(JSC::JSGlobalObject* global, JSValue value)
{
    // Primitives are answered without asking the engine, so false alone does not tell whether the
    // test threw; callers check for an exception before using the result.
    return value.isObject() && JSC::isArray(global, value);
}

// Argument 1 is the name of the offending argument, 2 the expected type or an array of types, and
// 3 the value received. Only an array is expanded here; for anything else the raw values go to the
// shared message builder.
String invalid_arg_type_message(JSC::JSGlobalObject* global, const Arguments& args)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue expected = args.raw(2);
    bool expected_is_array = is_array(global, expected);
    RETURN_IF_EXCEPTION(scope, String());
    if (!expected_is_array)
        RELEASE_AND_RETURN(scope, invalidArgTypeMessageFromValues(global, args.raw(1), expected, args.raw(3)));
    // The name is converted before the type names, so a failure in the name is the one reported.
    String name = args.text(1);
    RETURN_IF_EXCEPTION(scope, String());
    WTF::Vector<String> types;
    // The exception is already pending here; the null String only ends the function.
    if (!element_texts(global, expected, types))
        return String();
    WTF::StringBuilder list;
    // An array of "string" and "number" becomes the single text "string or number".
    append_type_list(list, types);
    WTF::StringBuilder builder;
    compose_invalid_arg_type(vm, global, builder, name, list.toString(), args.raw(3));
    RETURN_IF_EXCEPTION(scope, String());
    return builder.toString();
}

// Argument 1 is the name, 2 the rejected value and 3 an optional reason. The reason is converted
// ahead of composing, so its exception comes before anything the description of the value may
// raise.
String invalid_arg_value_message(JSC::JSGlobalObject* global, const Arguments& args)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    String name = args.text(1);
    RETURN_IF_EXCEPTION(scope, String());
    String reason = "is invalid"_s;
    // An explicit undefined counts as left out and keeps the default. Null does not: it is
    // converted and gives the reason "null".
    if (!args.raw(3).isUndefined()) {
        reason = args.text(3);
        RETURN_IF_EXCEPTION(scope, String());
    }
    WTF::StringBuilder builder;
    compose_invalid_arg_value(global, builder, name, args.raw(2), reason);
    RETURN_IF_EXCEPTION(scope, String());
    return builder.toString();
}

// The wording depends on how many arguments follow the code. Several arguments are names that are
// all required, while one array holds alternatives of which one is enough.
String missing_args_message(JSC::JSGlobalObject* global, const Arguments& args)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    size_t count = args.count();
    WTF::StringBuilder builder;
    builder.append("The "_s);
    // With no name given the message reads as if the name were undefined.
    if (count == 0) {
        builder.append("\"undefined\" argument must be specified"_s);
        return builder.toString();
    }
    if (count == 1) {
        // An array is told apart before any text conversion; otherwise its elements would be run
        // together into one quoted name.
        bool array = is_array(global, args.raw(1));
        RETURN_IF_EXCEPTION(scope, String());
        if (array) {
            WTF::Vector<String> names;
            if (!element_texts(global, args.raw(1), names))
                return String();
            // Each name brings its own trailing space, so the pieces need no separator besides "or
            // ". For an array of "a" and "b" the message is: The "a" or "b" argument must be
            // specified. An empty array leaves: The argument must be specified.
            for (size_t i = 0; i < names.size(); i++) {
                if (i)
                    builder.append("or "_s);
                builder.append('"', names[i], "\" "_s);
            }
            builder.append("argument must be specified"_s);
            return builder.toString();
        }
        String name = args.text(1);
        RETURN_IF_EXCEPTION(scope, String());
        builder.append('"', name, "\" argument must be specified"_s);
        return builder.toString();
    }
    // Two names are joined by "and" without a comma, which the loop for longer lists would add:
    // The "a" and "b" arguments must be specified.
    if (count == 2) {
        String first = args.text(1);
        RETURN_IF_EXCEPTION(scope, String());
        String second = args.text(2);
        RETURN_IF_EXCEPTION(scope, String());
        builder.append('"', first, "\" and \""_s, second, "\" arguments must be specified"_s);
        return builder.toString();
    }
    // Counts from 1 because argument 0 is the code, and so includes `count` itself. Three names
    // give: The "a", "b", and "c" arguments must be specified. More than three work the same way.
    for (size_t i = 1; i <= count; i++) {
        String name = args.text(i);
        RETURN_IF_EXCEPTION(scope, String());
        if (i == count)
            builder.append("and \""_s, name, "\" "_s);
        else
            builder.append('"', name, "\", "_s);
    }
    builder.append("arguments must be specified"_s);
    return builder.toString();
}

// Adds an own property that is writable, enumerable and deletable. The value is not always an
// object: createError returns whatever was thrown while the error was being made, which may be a
// primitive, and then nothing is defined.
void define(JSC::VM& vm, JSValue error, ASCIILiteral name, JSValue value)
{
    if (JSC::JSObject* object = error.getObject())
        object->putDirect(vm, JSC::Identifier::fromString(vm, name), value, 0);
}

// "...", A1 in double quotes, "..." and the like: each piece is a literal or an argument's text.
struct Piece {
    // Ignored when `argument` is set; the argument pieces below leave it null.
    ASCIILiteral literal;
    unsigned argument = 0;  // 1 to 3: that argument's text instead of the literal
};

// Concatenates the pieces from left to right; the array size is deduced from the braced list at
// the call. With "x" and "Use y." the ERR_AMBIGUOUS_ARGUMENT template gives: The "x" argument is
// ambiguous. Use y.
template<size_t N>
String join(JSC::JSGlobalObject* global, const Arguments& args, const Piece (&pieces)[N])
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::StringBuilder builder;
    for (const Piece& piece : pieces) {
        // 0 can mark a literal because message arguments are numbered from 1.
        if (!piece.argument) {
            builder.append(piece.literal);
            continue;
        }
        String text = args.text(piece.argument);
        // The text built so far is dropped. The null String is no reliable sign of failure, so
        // callers look at the pending exception instead.
        RETURN_IF_EXCEPTION(scope, String());
        builder.append(text);
    }
    return builder.toString();
}

// Shorthands that let a template below be read in the order of its message.
constexpr Piece a1 { {}, 1 };
constexpr Piece a2 { {}, 2 };
constexpr Piece a3 { {}, 3 };
constexpr Piece lit(ASCIILiteral text) { return Piece { text, 0 }; }

// The message of a code whose template takes A1 and A2 in a fixed order; null for other codes
// (`handled` tells them apart).
String templated_message(JSC::JSGlobalObject* global, const Arguments& args, uint16_t code, bool& handled)
{
    // Set before the switch so that only the default case has to clear it. It stays true when a
    // conversion throws, which is why the caller checks for an exception before looking at it.
    handled = true;
    switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::ERR_AMBIGUOUS_ARGUMENT: return join(global, args, { lit("The \""_s), a1, lit("\" argument is ambiguous. "_s), a2 });
    case ErrorCode::ERR_ASYNC_CALLBACK: return join(global, args, { a1, lit(" must be a function"_s) });
    case ErrorCode::ERR_ASYNC_TYPE: return join(global, args, { lit("Invalid name for async \"type\": "_s), a1 });
    case ErrorCode::ERR_BROTLI_INVALID_PARAM: return join(global, args, { a1, lit(" is not a valid Brotli parameter"_s) });
    case ErrorCode::ERR_BUFFER_TOO_LARGE: return join(global, args, { lit("Cannot create a Buffer larger than "_s), a1, lit(" bytes"_s) });
    case ErrorCode::ERR_CHILD_PROCESS_IPC_REQUIRED: return join(global, args, { lit("Forked processes must have an IPC channel, missing value 'ipc' in "_s), a1 });
    case ErrorCode::ERR_CHILD_PROCESS_STDIO_MAXBUFFER: return join(global, args, { a1, lit(" maxBuffer length exceeded"_s) });
    case ErrorCode::ERR_CRYPTO_INCOMPATIBLE_KEY: return join(global, args, { lit("Incompatible "_s), a1, lit(": "_s), a2 });
    case ErrorCode::ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE: return join(global, args, { lit("Invalid key object type "_s), a1, lit(", expected "_s), a2, lit("."_s) });
    case ErrorCode::ERR_HTTP_HEADERS_SENT: return join(global, args, { lit("Cannot "_s), a1, lit(" headers after they are sent to the client"_s) });
    // Codes that share a template still differ as errors: only the text is composed here, and the
    // host function passes the original number on, so class, name and code come from that number's
    // own row.
    case ErrorCode::ERR_HTTP_INVALID_HEADER_VALUE:
    case ErrorCode::ERR_HTTP2_INVALID_HEADER_VALUE: return join(global, args, { lit("Invalid value \""_s), a1, lit("\" for header \""_s), a2, lit("\""_s) });
    case ErrorCode::ERR_HTTP_INVALID_STATUS_CODE:
    case ErrorCode::ERR_HTTP2_STATUS_INVALID: return join(global, args, { lit("Invalid status code: "_s), a1 });
    case ErrorCode::ERR_HTTP2_INVALID_INFO_STATUS: return join(global, args, { lit("Invalid informational status code: "_s), a1 });
    case ErrorCode::ERR_HTTP2_INVALID_PSEUDOHEADER: return join(global, args, { lit("\""_s), a1, lit("\" is an invalid pseudoheader or is used incorrectly"_s) });
    case ErrorCode::ERR_HTTP2_PAYLOAD_FORBIDDEN: return join(global, args, { lit("Responses with "_s), a1, lit(" status must not have a payload"_s) });
    case ErrorCode::ERR_HTTP2_SESSION_ERROR: return join(global, args, { lit("Session closed with error code "_s), a1 });
    case ErrorCode::ERR_HTTP2_STREAM_ERROR: return join(global, args, { lit("Stream closed with error code "_s), a1 });
    case ErrorCode::ERR_INVALID_ASYNC_ID: return join(global, args, { lit("Invalid "_s), a1, lit(" value: "_s), a2 });
    case ErrorCode::ERR_INVALID_FD_TYPE: return join(global, args, { lit("Unsupported fd type: "_s), a1 });
    // With "Method" and "G T" this gives: Method must be a valid HTTP token ["G T"].
    case ErrorCode::ERR_INVALID_HTTP_TOKEN: return join(global, args, { a1, lit(" must be a valid HTTP token [\""_s), a2, lit("\"]"_s) });
    case ErrorCode::ERR_INVALID_IP_ADDRESS: return join(global, args, { lit("Invalid IP address: "_s), a1 });
    case ErrorCode::ERR_INVALID_PROTOCOL: return join(global, args, { lit("Protocol \""_s), a1, lit("\" not supported. Expected \""_s), a2, lit("\""_s) });
    // The three share one wording and differ only in the table row they select.
    case ErrorCode::ERR_INVALID_STATE:
    case ErrorCode::ERR_INVALID_STATE_TypeError:
    case ErrorCode::ERR_INVALID_STATE_RangeError: return join(global, args, { lit("Invalid state: "_s), a1 });
    case ErrorCode::ERR_INVALID_THIS: return join(global, args, { lit("Value of \"this\" must be of type "_s), a1 });
    case ErrorCode::ERR_IP_BLOCKED: return join(global, args, { lit("IP("_s), a1, lit(") is blocked by net.BlockList"_s) });
    case ErrorCode::ERR_METHOD_NOT_IMPLEMENTED: return join(global, args, { lit("The "_s), a1, lit(" method is not implemented"_s) });
    case ErrorCode::ERR_STREAM_ALREADY_FINISHED: return join(global, args, { lit("Cannot call "_s), a1, lit(" after a stream was finished"_s) });
    case ErrorCode::ERR_STREAM_DESTROYED: return join(global, args, { lit("Cannot call "_s), a1, lit(" after a stream was destroyed"_s) });
    // The second argument lands in the middle of the sentence: "x" and "minimum" give: x is not a
    // valid minimum TLS protocol version.
    case ErrorCode::ERR_TLS_INVALID_PROTOCOL_VERSION: return join(global, args, { a1, lit(" is not a valid "_s), a2, lit(" TLS protocol version"_s) });
    case ErrorCode::ERR_TLS_PROTOCOL_VERSION_CONFLICT: return join(global, args, { lit("TLS protocol version "_s), a1, lit(" conflicts with secureProtocol "_s), a2 });
    case ErrorCode::ERR_UNESCAPED_CHARACTERS: return join(global, args, { a1, lit(" contains unescaped characters"_s) });
    // An argument the caller left out shows as text: the code alone gives "Unknown encoding:
    // undefined". The same holds for the other templates.
    case ErrorCode::ERR_UNKNOWN_ENCODING: return join(global, args, { lit("Unknown encoding: "_s), a1 });
    case ErrorCode::ERR_ZSTD_INVALID_PARAM: return join(global, args, { a1, lit(" is not a valid zstd parameter"_s) });
    case ErrorCode::ERR_USE_AFTER_CLOSE: return join(global, args, { a1, lit(" was closed"_s) });
    case ErrorCode::ERR_VM_MODULE_STATUS: return join(global, args, { lit("Module status "_s), a1 });
    default:
        // The returned text means nothing in this case; the caller goes on to its own switch.
        handled = false;
        return String();
    }
}

}  // namespace

// Called as (number, arguments...). The finished error is returned for the script to throw, with
// one exception: ERR_INVALID_MIME_SYNTAX is thrown from here. A call without arguments, a number
// outside the table and a failed argument conversion also end in a throw.
JSC_DEFINE_HOST_FUNCTION(jsFunctionMakeErrorWithCode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Has to come before Arguments is used, whose count subtracts the code from the number of
    // arguments.
    if (!frame->argumentCount()) {
        JSC::throwTypeError(global, scope, "requires 1 arguments"_s);
        return {};
    }
    int32_t number = frame->uncheckedArgument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Keeps the low 16 bits, so -1 becomes 65535. The test below rejects that value whatever the
    // size of the table, because error_code_count is itself a 16-bit number and cannot exceed it.
    uint16_t code = static_cast<uint16_t>(number);
    if (code >= error_code_count) [[unlikely]] {
        // The stored sources name rows of the table only; say so instead of reading past it.
        JSC::throwRangeError(global, scope, makeString("makeErrorWithCode: no error code has the number "_s, code));
        return {};
    }
    Arguments args(global, frame);
    // Works on the number already checked against the table, which createError relies on. The
    // result may be some other thrown value instead of an error object, so the cases below add
    // properties through checks for an object.
    auto make = [&](const String& message) { return createError(global, static_cast<ErrorCode>(code), message); };

    // Codes with a fixed text finish here without touching their arguments, so no script of an
    // argument runs for them.
    if (ASCIILiteral fixed = fixed_message(code); !fixed.isNull())
        return JSC::JSValue::encode(make(fixed));
    bool handled = false;
    String message = templated_message(global, args, code, handled);
    // Must come before the test of `handled`, which is also true when a conversion failed; without
    // it an error with an empty message would be made while an exception is pending.
    RETURN_IF_EXCEPTION(scope, {});
    if (handled)
        return JSC::JSValue::encode(make(message));

    switch (static_cast<ErrorCode>(code)) {
    // The name is optional, and an explicit undefined counts as missing. With "offset" the message
    // is: "offset" is outside of buffer bounds.
    case ErrorCode::ERR_BUFFER_OUT_OF_BOUNDS: {
        if (args.count() < 1 || args.raw(1).isUndefined())
            return JSC::JSValue::encode(make("Attempt to access memory outside buffer bounds"_s));
        String name = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(makeString('"', name, "\" is outside of buffer bounds"_s)));
    }
    // Argument 1 says where the character was found and is expected; argument 2, the character, is
    // optional. With "header" and "x" the message is: Invalid character in header ["x"]. Without
    // the character it stops after the first part.
    case ErrorCode::ERR_INVALID_CHAR: {
        String where = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        if (args.count() < 2 || args.raw(2).isUndefined())
            return JSC::JSValue::encode(make(makeString("Invalid character in "_s, where)));
        String character = args.text(2);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(makeString("Invalid character in "_s, where, " [\""_s, character, "\"]"_s)));
    }
    // Arguments are the expected type, the function's name and the value it returned. The value
    // goes in raw, since the message describes its type and does not quote its text. With "string"
    // and "load" it begins: Expected string to be returned from the "load" function but got.
    case ErrorCode::ERR_INVALID_RETURN_VALUE: {
        String expected = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        String function = args.text(2);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::StringBuilder builder;
        builder.append("Expected "_s, expected, " to be returned from the \""_s, function, "\" function but got "_s);
        describeTypeForError(vm, global, builder, args.raw(3));
        RETURN_IF_EXCEPTION(scope, {});
        builder.append('.');
        return JSC::JSValue::encode(make(builder.toString()));
    }
    // The parentheses appear only with a value: "boom" gives "Unhandled error. (boom)". Null is a
    // value here and gives "(null)".
    case ErrorCode::ERR_UNHANDLED_ERROR: {
        if (args.count() < 1 || args.raw(1).isUndefined())
            return JSC::JSValue::encode(make("Unhandled error."_s));
        String text = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(makeString("Unhandled error. ("_s, text, ")"_s)));
    }
    // The message uses the texts, but the properties keep the values as passed: with "IPv9",
    // "localhost" and the number 80 the text ends in "localhost:80" and `port` remains a number.
    case ErrorCode::ERR_INVALID_ADDRESS_FAMILY: {
        String text = join(global, args, { lit("Invalid address family: "_s), a1, lit(" "_s), a2, lit(":"_s), a3 });
        RETURN_IF_EXCEPTION(scope, {});
        JSValue error = make(text);
        define(vm, error, "host"_s, args.raw(2));
        define(vm, error, "port"_s, args.raw(3));
        return JSC::JSValue::encode(error);
    }
    // The rejected input is not part of the message and is found only in the `input` property,
    // which is set even when the argument is undefined.
    case ErrorCode::ERR_INVALID_URL: {
        JSValue error = make("Invalid URL"_s);
        define(vm, error, "input"_s, args.raw(1));
        // Null counts as "no base" like undefined, and the property is then absent instead of
        // holding null.
        if (!args.raw(2).isUndefinedOrNull())
            define(vm, error, "base"_s, args.raw(2));
        return JSC::JSValue::encode(error);
    }
    // The reason appears twice: as text in the message and unconverted in the `reason` property.
    // `host` and `cert` are attached as given, undefined when missing.
    case ErrorCode::ERR_TLS_CERT_ALTNAME_INVALID: {
        String reason = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        JSValue error = make(makeString("Hostname/IP does not match certificate's altnames: "_s, reason));
        define(vm, error, "reason"_s, args.raw(1));
        define(vm, error, "host"_s, args.raw(2));
        define(vm, error, "cert"_s, args.raw(3));
        return JSC::JSValue::encode(error);
    }
    // Constant text, yet handled here because of the two properties. jsNontrivialString is meant
    // for strings longer than one character, which both of these are.
    case ErrorCode::ERR_SSL_NO_CIPHER_MATCH: {
        JSValue error = make("No cipher match"_s);
        define(vm, error, "reason"_s, JSC::jsNontrivialString(vm, "no cipher match"_s));
        define(vm, error, "library"_s, JSC::jsNontrivialString(vm, "SSL routines"_s));
        return JSC::JSValue::encode(error);
    }
    // Argument 1 is the whole message and argument 2 the cause.
    case ErrorCode::ERR_VM_MODULE_LINK_FAILURE: {
        String text = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        JSValue error = make(text);
        // createError takes no options, so the cause is put on the finished object. It is set even
        // when argument 2 is missing, with the value undefined.
        if (JSC::JSObject* object = error.getObject())
            object->putDirect(vm, vm.propertyNames->cause, args.raw(2), 0);
        return JSC::JSValue::encode(error);
    }
    case ErrorCode::ERR_INVALID_ARG_TYPE: {
        String text = invalid_arg_type_message(global, args);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(text));
    }
    case ErrorCode::ERR_INVALID_ARG_VALUE: {
        String text = invalid_arg_value_message(global, args);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(text));
    }
    // Arguments are the production, the input and a position. All three are converted before the
    // call, in that order; a missing position is undefined and converts to 0. This case hands over
    // to a helper that throws through this scope, and so does not use `make`.
    case ErrorCode::ERR_INVALID_MIME_SYNTAX: {
        String production = args.text(1);
        RETURN_IF_EXCEPTION(scope, {});
        String input = args.text(2);
        RETURN_IF_EXCEPTION(scope, {});
        int32_t position = args.raw(3).toInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, throwInvalidMimeSyntax(scope, global, production, input, position));
    }
    case ErrorCode::ERR_MISSING_ARGS: {
        String text = missing_args_message(global, args);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(text));
    }
    // The three values are passed on unconverted, and the helper does the conversions itself; any
    // of them may throw, so its text is used only after the check.
    case ErrorCode::ERR_OUT_OF_RANGE: {
        String text = outOfRangeMessageFromValues(global, args.raw(1), args.raw(2), args.raw(3));
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(text));
    }
    default: {
        // Every other code takes its whole message as the first argument.
        String text = args.text(1);
        // Called with the code alone, such an error gets the message "undefined", because a
        // missing argument is converted like any other.
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(make(text));
    }
    }
}

// Works on one global object, so each global whose built-in script uses these functions needs its
// own call.
void install_error_factory_globals(GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    WebCore::JSVMClientData* client_data = WebCore::JSVMClientData::from(vm);
    if (!client_data)
        return;  // a VM without the runtime's names: no built-in script code runs there
    const BuiltinNamesTable& names = client_data->builtinNames();
    // Script cannot list, delete or reassign the properties. Built-in code looks the functions up
    // by private name each time, so a replaced one would change the errors it makes.
    unsigned attributes = JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly;
    // The 2 is the function's `length`, for the number and a first argument; it does not limit the
    // call, and the message for missing arguments takes any number of names.
    global->putDirect(vm, names.makeErrorWithCodePrivateName(),
        JSC::JSFunction::create(vm, global, 2, WTF::emptyString(), jsFunctionMakeErrorWithCode, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.makeAbortErrorPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "makeAbortError"_s, jsFunctionMakeAbortError, JSC::ImplementationVisibility::Public), attributes);
}

}  // namespace kiv::Host
