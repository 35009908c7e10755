/*
 * Implements the server side of WebSockets for `Kiv.serve`: the script socket objects with their
 * methods, the core's events, and the `websocket` option. Registration hands a table of hooks to
 * the HTTP side; configure turns options into a core context, and upgrade creates a record with
 * its script object and passes the record to the core as user data. Core events find the record
 * there and call script handlers, while script calls find it in a per-thread map keyed by object.
 * The record lasts until the close event has been handled; after that the object behaves as a
 * closed socket.
 */
#include "http/server_websocket.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PrivateName.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "http/script_server.h"
#include "proto/ws/websocket.h"
#include "vm/event_loop.h"
#include "vm/loop_helpers.h"
#include "vm/virtual_machine.h"

namespace kiv::http_server {

namespace {

using JSC::JSValue;

// The values index both handler_names and Handlers::callbacks, so a new event needs its name at
// the same position in the table below. handler_count sizes both arrays.
enum Handler : uint8_t { on_open, on_message, on_close, on_drain, on_error, on_ping, on_pong, handler_count };
constexpr const char* handler_names[handler_count] = { "open", "message", "close", "drain", "error", "ping", "pong" };

// The script callbacks of one `websocket` option; sockets keep the set they opened with.
struct Handlers {
    // An event without a script handler leaves its slot empty; call_handler then reports that
    // nothing ran.
    JSC::Strong<JSC::Unknown> callbacks[handler_count];
};

struct Socket;

// One server's WebSocket state: its current handlers and limits and the route-less context of its app.
struct ServerSockets {
    // Borrowed from the HTTP side. release clears it, so code that reaches the app through this
    // state checks it first.
    ServerRecord* server = nullptr;
    Host::GlobalObject* global = nullptr;
    // Shared with the sockets upgraded while it was current. configure swaps the pointer, and the
    // older sockets go on using the set they hold.
    std::shared_ptr<Handlers> handlers;
    uWS::WebSocketContextBase* context = nullptr;
    // Sockets that have opened and are not yet counted down. It can be lower than sockets.size(),
    // because upgrade inserts the record before the open event raises this number.
    uint64_t active = 0;
    // Read at each publish, so a later configure changes it for open sockets too, unlike the
    // handlers.
    bool publish_to_self = false;
    bool released = false;
    std::unordered_set<Socket*> sockets;
};

// Allocated by upgrade and reachable from three places: the core's user data, the owner's set and
// the thread's map. ws_close and finish_socket undo all three before the record is deleted, and a
// new way of ending a socket must do the same.
struct Socket {
    // Null once the socket is finished or the server has released its WebSocket state; the
    // counting and publishing code then leaves the owner alone.
    ServerSockets* owner = nullptr;
    std::shared_ptr<Handlers> handlers;
    Host::GlobalObject* global = nullptr;
    // Roots the script object from the upgrade to the end of the close event, even when script
    // keeps no reference to it. It also keeps the raw pointer used as the map key valid.
    JSC::Strong<JSC::JSObject> object;
    // Null until the open event and again from the close event on, so a method has to test it even
    // when it was given a record.
    uWS::WebSocket* ws = nullptr;
    int ssl = 0;
    BinaryType binary_type = BinaryType::node_buffer;
    // Set as soon as script closes the socket, before the core reports the close. From then on
    // receiver gives the methods a null socket.
    bool closed = false;
    // Whether this socket is part of the owner's active number. It stops a second subtraction when
    // ws_open has already counted the socket down and the close event follows.
    bool counted = false;
    // An event callback is running for it: a close from inside only marks it finished.
    uint32_t busy = 0;
    // finish_socket has detached the record but left the deletion to the SocketUse that still
    // holds it.
    bool finished = false;
};

// Functions and prototypes belong to one global object, so each global on the thread that makes
// sockets gets its own prototype.
struct GlobalState {
    Host::GlobalObject* global = nullptr;
    JSC::Strong<JSC::JSObject> prototype;
};

// Raw object pointers work as keys because JavaScriptCore does not move its cells and each record
// in the map roots its object. An entry therefore has to be erased before that root is cleared.
struct ThreadState {
    std::unordered_map<JSC::JSObject*, Socket*> sockets;
    // Held by pointer so that a reference returned by global_state stays valid when the vector
    // grows.
    std::vector<std::unique_ptr<GlobalState>> globals;
    std::optional<JSC::PrivateName> brand;
    std::optional<JSC::PrivateName> data;
};

// Kept per thread because script objects belong to the VM of their thread; a method looks a socket
// up only in the map of the thread it is called on.
ThreadState& state()
{
    static thread_local ThreadState s;
    return s;
}

// One symbol per thread, made on first use. receiver searches for the very symbol that
// new_socket_object stored, so it must not be created anew for a socket or a global.
const JSC::PrivateName& brand_name()
{
    ThreadState& s = state();
    if (!s.brand)
        s.brand.emplace(JSC::PrivateName::Description, "ServerWebSocket"_s);
    return *s.brand;
}

// The script's `data` value is stored on the object under this symbol, not in the record, which is
// why it can still be read and set after the record is gone.
const JSC::PrivateName& data_name()
{
    ThreadState& s = state();
    if (!s.data)
        s.data.emplace(JSC::PrivateName::Description, "data"_s);
    return *s.data;
}

JSC::Identifier name_of(JSC::VM& vm, const char* text) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text)); }

JSC::JSString* string_of(JSC::VM& vm, std::string_view text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// Null until configure has succeeded once for the server, and null again after release, so each
// hook tests the result.
ServerSockets* sockets_of(ServerRecord& server) { return static_cast<ServerSockets*>(server.websocket); }

// The core's events ask this before they run a handler: script must not be entered without a
// virtual machine or while it shuts down.
bool vm_running(Host::GlobalObject* global)
{
    VirtualMachine* machine = global->virtualMachine();
    return machine && !machine->is_shutting_down;
}

void throw_error(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

// Throws a TypeError that carries a `code` property, the shape Node's argument errors have;
// throw_error makes a plain Error without one.
void throw_coded(JSC::JSGlobalObject* global, const char* code, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8(message));
    error->putDirect(global->vm(), name_of(global->vm(), "code"), string_of(global->vm(), code));
    JSC::throwException(global, scope, error);
}

// "Received ..." as node's argument-type errors word it.
std::string received_text(JSC::JSGlobalObject* global, JSValue value)
{
    if (value.isUndefined())
        return "undefined";
    if (value.isNull())
        return "null";
    // Tested before isObject because functions are objects too and would otherwise be described as
    // an instance.
    if (value.isCallable())
        return "function";
    if (value.isObject())
        return "an instance of Object";
    std::string text = bridge::utf8_from_string(value.toWTFString(global));
    // The number 5 gives "type number (5)", true gives "type boolean (true)" and the string a
    // gives "type string ('a')".
    if (value.isString())
        text = "type string ('" + text + "')";
    else if (value.isNumber())
        text = "type number (" + text + ")";
    else if (value.isBoolean())
        text = "type boolean (" + text + ")";
    else
        text = "type " + text;
    return text;
}

// Handler calls ----------------------------------------------------------------------------------

void report_uncaught(Host::GlobalObject* global, JSValue error)
{
    if (VirtualMachine* machine = global->virtualMachine())
        machine->uncaught_exception(global, JSValue::encode(error), false);
}

// The `error` handler gets errors of the other handlers; without one they are uncaught.
void dispatch_error(Host::GlobalObject* global, Handlers* handlers, JSValue error)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // A null set and an empty slot both end up as an empty value, which takes the uncaught path
    // below just as a missing handler does.
    JSValue handler = handlers ? handlers->callbacks[on_error].get() : JSValue();
    if (!handler || !handler.isCallable()) {
        report_uncaught(global, error);
        return;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(error);
    JSC::call(global, handler, JSC::getCallData(handler), JSC::jsUndefined(), arguments);
    // An error thrown by the error handler itself is reported as uncaught and not dispatched
    // again, which could recurse without end. A termination exception is left pending so that it
    // goes on unwinding the script.
    if (JSC::Exception* again = scope.exception()) {
        if (vm.isTerminationException(again))
            return;
        JSValue value = again->value();
        scope.clearException();
        report_uncaught(global, value);
    }
}

// `ran` is false when there was no callback. `threw` with an empty value means the script is being
// terminated and the exception is still pending, so callers test the value before they pass it to
// dispatch_error.
struct CallOutcome {
    JSValue value;
    bool threw = false;
    bool ran = false;
};

// Calls a handler (this = undefined) inside the event loop's entry bracket.
CallOutcome call_handler(Socket* socket, Handler which, std::initializer_list<JSValue> arguments)
{
    CallOutcome outcome;
    Host::GlobalObject* global = socket->global;
    // The callers hold a LoopEntry around this call; nothing here enters the loop itself.
    JSValue callback = socket->handlers ? socket->handlers->callbacks[which].get() : JSValue();
    if (!callback || !callback.isCallable())
        return outcome;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer list;
    for (JSValue argument : arguments)
        list.append(argument);
    outcome.ran = true;
    // The handler may close its socket and so free the record. The global and the callback were
    // read beforehand, and nothing after this call may touch `socket` again.
    outcome.value = JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), list);
    if (JSC::Exception* exception = scope.exception()) {
        outcome.threw = true;
        // An ordinary exception is taken out of the VM and returned as a value, so that the error
        // handler can be called with no exception pending.
        outcome.value = vm.isTerminationException(exception) ? JSValue() : exception->value();
        if (outcome.value)
            scope.clearException();
    }
    return outcome;
}

// Two pieces of a message, joined.
std::string joined(std::string_view first, std::string_view second)
{
    std::string out;
    out.reserve(first.size() + second.size());
    out.append(first);
    out.append(second);
    return out;
}

// String objects count as strings as well, so a topic given as `new String("news")` is accepted.
bool is_string_value(JSValue value) { return value.isString() || (value.isObject() && JSC::jsDynamicCast<JSC::StringObject*>(value)); }

// Takes an empty value too, since the outcome of a terminated handler has none.
bool is_error(JSValue value) { return value && value.isObject() && JSC::jsDynamicCast<JSC::ErrorInstance*>(value); }

// Pairs enter with exit on each way out of an event function, early returns included. The loop is
// remembered at construction so that both calls reach the same one; without a machine the bracket
// does nothing.
struct LoopEntry {
    EventLoop* loop;
    explicit LoopEntry(Host::GlobalObject* global) : loop(global->virtualMachine() ? global->virtualMachine()->loop() : nullptr)
    {
        if (loop)
            loop->enter();
    }
    ~LoopEntry()
    {
        if (loop)
            loop->exit();
    }
};

// Socket objects -----------------------------------------------------------------------------------

GlobalState& global_state(Host::GlobalObject* global);

// Builds the script object of a record: the brand that receiver recognises, the user's data, the
// root and the map entry. Both properties are own and not enumerable, so listing the object's keys
// does not show them. It has to run before the core's upgrade, because the open handler is passed
// this object.
JSC::JSObject* new_socket_object(Socket* socket, JSValue data)
{
    Host::GlobalObject* global = socket->global;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global_state(global).prototype.get());
    object->putDirect(vm, JSC::Identifier::fromUid(brand_name()), JSC::jsBoolean(true), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    object->putDirect(vm, JSC::Identifier::fromUid(data_name()), data ? data : JSC::jsUndefined(), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    socket->object.set(vm, object);
    state().sockets[object] = socket;
    return object;
}

// The receiver of a method: false (with ERR_INVALID_THIS thrown) for anything but a ServerWebSocket;
// `*out` is null once the socket has closed.
bool receiver(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Socket** out)
{
    JSValue self = frame->thisValue();
    *out = nullptr;
    if (self.isObject()) {
        JSC::JSObject* object = JSC::asObject(self);
        ThreadState& s = state();
        // A live record answers at once. It may already be marked closed while its close handler
        // runs, and then the methods get null although the receiver is valid.
        auto found = s.sockets.find(object);
        if (found != s.sockets.end()) {
            *out = found->second->closed ? nullptr : found->second;
            return true;
        }
        JSC::VM& vm = global->vm();
        // The map no longer knows a finished socket, so its brand identifies it. Only own
        // properties are looked at: an object that merely inherits from a socket object is
        // refused.
        JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        if (object->getOwnPropertySlot(object, global, JSC::Identifier::fromUid(brand_name()), slot))
            return true;
        (void)vm;
    }
    throw_coded(global, "ERR_INVALID_THIS", "Expected this to be instanceof ServerWebSocket");
    return false;
}

// Bytes of a buffer source, or false.
bool buffer_bytes(JSC::JSGlobalObject* global, JSValue value, std::string_view& out)
{
    ArrayBufferViewRecord record;
    if (!value.isObject() || !JSValue__asArrayBuffer(JSValue::encode(value), global, &record))
        return false;
    // The view borrows the script's memory and copies nothing, so it has to be used before script
    // can run again and change or detach the buffer.
    out = std::string_view(reinterpret_cast<const char*>(record.ptr), size_t(record.byte_len));
    return true;
}

// The compress argument: false unless true; anything else but undefined and false throws.
bool compress_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, size_t index, const char* method, bool& out)
{
    JSValue value = frame->argument(index);
    out = false;
    if (value.isUndefined() || value.isFalse())
        return true;
    if (value.isTrue()) {
        out = true;
        return true;
    }
    throw_error(global, joined(method, " expects compress to be a boolean"));
    return false;
}

// A copy of received bytes in the socket's binary type; empty with the exception left pending.
JSValue binary_value(Host::GlobalObject* global, BinaryType type, const char* bytes, size_t length)
{
    auto value = binary_type::to_js(type, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes), length), global);
    return value ? JSValue::decode(*value) : JSValue();
}

// Send status of the core (0 back-pressure, 1 sent, 2 dropped) as script sees it.
JSValue send_result(int status, size_t length)
{
    // For a message of 5 bytes script sees 5 when it was sent, -1 under back-pressure and 0 when
    // it was dropped. An empty message that was sent also gives 0.
    if (status == 0)
        return JSC::jsNumber(-1);
    if (status == 2)
        return JSC::jsNumber(0);
    return JSC::jsNumber(double(length));
}

JSC::EncodedJSValue send_message(JSC::JSGlobalObject* global, Socket* socket, std::string_view bytes, int opcode, bool compress)
{
    // The record's own flag covers closes that script asked for or that were already reported. The
    // core is asked as well, since a connection can be closing before its close event has come.
    if (!socket || socket->closed || !socket->ws || socket->ws->is_closing_or_closed())
        return JSValue::encode(JSC::jsNumber(0));
    // The opcodes are those of the WebSocket protocol: 1 for text, 2 for binary.
    int status = socket->ws->send({ bytes.data(), bytes.size() }, uWS::OpCode(opcode), compress, true);
    (void)global;
    return JSValue::encode(send_result(status, bytes.size()));
}

// `thrown` means an exception is pending and the caller returns an empty value; `closed` means the
// call answers 0. Only `go` guarantees that both the socket and the compress flag are set.
enum class Preamble : uint8_t { thrown, closed, go };

// What every send method checks first: the receiver, at least one argument, an open socket and
// the compress argument.
Preamble send_preamble(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const char* method, Socket*& socket, bool& compress)
{
    if (!receiver(global, frame, &socket))
        return Preamble::thrown;
    // Checked before the closed state, so a call without arguments throws even on a closed socket.
    // The compress argument comes last, so on a closed socket a bad one goes unnoticed and the
    // call answers 0.
    if (frame->argumentCount() < 1) {
        throw_error(global, joined(method, " requires at least 1 argument"));
        return Preamble::thrown;
    }
    if (!socket)
        return Preamble::closed;
    return compress_argument(global, frame, 1, method, compress) ? Preamble::go : Preamble::thrown;
}

JSC::EncodedJSValue send_text(JSC::JSGlobalObject* global, Socket* socket, JSValue data, bool compress)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Conversion of an object can run its own toString and throw, hence the exception check before
    // anything is sent.
    WTF::String text = data.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string utf8 = bridge::utf8_from_string(text);
    return send_message(global, socket, utf8, 1, compress);
}

// send(data, compress): a buffer source as binary, anything else as text.
JSC_DEFINE_HOST_FUNCTION(wsSend, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    bool compress;
    Preamble preamble = send_preamble(global, frame, "send", socket, compress);
    if (preamble != Preamble::go)
        return preamble == Preamble::closed ? JSValue::encode(JSC::jsNumber(0)) : JSC::EncodedJSValue();
    JSValue data = frame->argument(0);
    if (data.isUndefinedOrNull()) {
        throw_error(global, "send requires a non-empty message");
        return {};
    }
    std::string_view bytes;
    // A Uint8Array of two bytes goes out as a binary frame and returns 2. The number 42 is no
    // buffer source, so it becomes the text "42", which also returns 2.
    if (buffer_bytes(global, data, bytes))
        return send_message(global, socket, bytes, 2, compress);
    return send_text(global, socket, data, compress);
}

JSC_DEFINE_HOST_FUNCTION(wsSendText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    bool compress;
    Preamble preamble = send_preamble(global, frame, "sendText", socket, compress);
    if (preamble != Preamble::go)
        return preamble == Preamble::closed ? JSValue::encode(JSC::jsNumber(0)) : JSC::EncodedJSValue();
    JSValue data = frame->argument(0);
    // Unlike send, this refuses numbers and other objects and does not convert them to text.
    if (!is_string_value(data)) {
        throw_error(global, "sendText expects a string");
        return {};
    }
    return send_text(global, socket, data, compress);
}

JSC_DEFINE_HOST_FUNCTION(wsSendBinary, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    bool compress;
    Preamble preamble = send_preamble(global, frame, "sendBinary", socket, compress);
    if (preamble != Preamble::go)
        return preamble == Preamble::closed ? JSValue::encode(JSC::jsNumber(0)) : JSC::EncodedJSValue();
    std::string_view bytes;
    // There is no fallback to text here: a string is an error, where send would have sent it.
    if (!buffer_bytes(global, frame->argument(0), bytes)) {
        throw_error(global, "sendBinary requires an ArrayBufferView");
        return {};
    }
    return send_message(global, socket, bytes, 2, compress);
}

// Publishing through the socket leaves the socket itself out, unless publishToSelf is set or the
// socket has closed; then it goes through the app to every subscriber.
JSValue publish_message(Socket* socket, ServerSockets* owner, std::string_view topic, std::string_view bytes, int opcode, bool compress)
{
    // Once the server has let go of its WebSocket state there is no app to publish through, and
    // the message counts as not delivered.
    if (!owner || owner->released || !owner->server || !owner->server->app)
        return JSC::jsNumber(0);
    bool done;
    if (socket && !socket->closed && socket->ws && !owner->publish_to_self)
        done = socket->ws->publish({ topic.data(), topic.size() }, { bytes.data(), bytes.size() }, uWS::OpCode(opcode), compress);
    else
        done = uWS::app_publish(owner->server->app, { topic.data(), topic.size() }, { bytes.data(), bytes.size() }, uWS::OpCode(opcode), compress);
    // The size is reported when the core accepted the message and 0 otherwise, so publishing an
    // empty message gives 0 either way. Only the low 31 bits of the size are kept, which makes the
    // result fit a positive 32-bit integer.
    return JSC::jsNumber(done ? double(bytes.size() & 0x7fffffff) : 0);
}

ServerSockets* owner_of_object(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Socket*& socket, bool& ok);

enum class PublishKind : uint8_t { any, text, binary };

// Shared body of the three publish methods, called with topic, data and compress. `any` tries the
// data as bytes first and then as text, `text` takes only a primitive string, and `binary` takes
// only a buffer source. The kind is a template argument, so each method is its own native
// function.
template<PublishKind kind>
JSC::EncodedJSValue publish_call(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const char* name = kind == PublishKind::any ? "publish" : kind == PublishKind::text ? "publishText" : "publishBinary";
    Socket* socket;
    bool ok;
    ServerSockets* owner = owner_of_object(global, frame, socket, ok);
    if (!ok)
        return {};
    if (frame->argumentCount() < 1) {
        throw_error(global, joined(kind == PublishKind::binary ? "publishBinary" : "publish", " requires at least 1 argument"));
        return {};
    }
    // Comes before the topic is looked at, so a finished socket answers 0 even for a bad topic.
    if (!owner || owner->released || !owner->server || !owner->server->app)
        return JSValue::encode(JSC::jsNumber(0));
    JSValue topic_value = frame->argument(0);
    if (!is_string_value(topic_value)) {
        throw_error(global, joined(name, " requires a topic string"));
        return {};
    }
    WTF::String topic_text = topic_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string topic = bridge::utf8_from_string(topic_text);
    // publishText does not refuse an empty topic here; it is handed on to the core.
    if (topic.empty() && kind != PublishKind::text) {
        throw_error(global, joined(name, " requires a non-empty topic"));
        return {};
    }
    bool compress;
    if (!compress_argument(global, frame, 2, name, compress))
        return {};
    JSValue data = frame->argument(1);
    if (kind == PublishKind::text) {
        if (!data.isString()) {
            throw_error(global, "publishText requires a non-empty message");
            return {};
        }
    } else if (data.isUndefinedOrNull()) {
        throw_error(global, joined(name, " requires a non-empty message"));
        return {};
    }
    std::string_view bytes;
    // The compress argument has been read by now, so no conversion comes between taking the view
    // of the buffer and publishing it.
    if (kind != PublishKind::text && buffer_bytes(global, data, bytes))
        return JSValue::encode(publish_message(socket, owner, topic, bytes, 2, compress));
    if (kind == PublishKind::binary) {
        throw_error(global, "publishBinary expects an ArrayBufferView");
        return {};
    }
    WTF::String text = data.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string utf8 = bridge::utf8_from_string(text);
    return JSValue::encode(publish_message(socket, owner, topic, utf8, 1, compress));
}

JSC_DEFINE_HOST_FUNCTION(wsPublish, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return publish_call<PublishKind::any>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(wsPublishText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return publish_call<PublishKind::text>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(wsPublishBinary, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return publish_call<PublishKind::binary>(global, frame); }

enum class TopicCall : uint8_t { subscribe, unsubscribe, is_subscribed };

// Shared body of subscribe, unsubscribe and isSubscribed. They differ only in the name used in
// messages, the answer on a closed socket and the call made on the core.
template<TopicCall call>
JSC::EncodedJSValue topic_call(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const char* name = call == TopicCall::subscribe ? "subscribe" : call == TopicCall::unsubscribe ? "unsubscribe" : "isSubscribed";
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (frame->argumentCount() < 1) {
        throw_error(global, joined(name, " requires at least 1 argument"));
        return {};
    }
    // On a closed socket subscribe and unsubscribe report true and isSubscribed reports false,
    // without a look at the topic.
    if (!socket || !socket->ws)
        return JSValue::encode(JSC::jsBoolean(call != TopicCall::is_subscribed));
    JSValue topic_value = frame->argument(0);
    if (!is_string_value(topic_value)) {
        throw_coded(global, "ERR_INVALID_ARG_TYPE", "The \"topic\" argument must be of type string. Received " + received_text(global, topic_value));
        return {};
    }
    WTF::String topic_text = topic_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string topic = bridge::utf8_from_string(topic_text);
    if (topic.empty()) {
        throw_error(global, joined(name, " requires a non-empty topic name"));
        return {};
    }
    bool result;
    if (call == TopicCall::subscribe)
        result = socket->ws->subscribe({ topic.data(), topic.size() });
    else if (call == TopicCall::unsubscribe)
        result = socket->ws->unsubscribe({ topic.data(), topic.size() });
    else
        result = uWS::is_subscribed(socket->ws, { topic.data(), topic.size() });
    return JSValue::encode(JSC::jsBoolean(result));
}

JSC_DEFINE_HOST_FUNCTION(wsSubscribe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return topic_call<TopicCall::subscribe>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(wsUnsubscribe, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return topic_call<TopicCall::unsubscribe>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(wsIsSubscribed, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return topic_call<TopicCall::is_subscribed>(global, frame); }

// Shared body of ping (opcode 9) and pong (opcode 10). The result follows the same -1, 0 or length
// rule as send, and control frames are sent uncompressed.
template<int opcode>
JSC::EncodedJSValue control_call(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (!socket)
        return JSValue::encode(JSC::jsNumber(0));
    JSValue data = frame->argument(0);
    // Declared outside the branches because `bytes` may point into it until the frame has been
    // sent.
    std::string utf8;
    std::string_view bytes;
    // ping() without an argument is valid and sends an empty payload, for which the result is 0
    // even when it was sent.
    if (data.isUndefinedOrNull()) {
        bytes = {};
    } else if (buffer_bytes(global, data, bytes)) {
    } else if (is_string_value(data)) {
        WTF::String text = data.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        utf8 = bridge::utf8_from_string(text);
        bytes = utf8;
    } else {
        throw_error(global, joined(opcode == 9 ? "ping" : "pong", " requires a string or BufferSource"));
        return {};
    }
    if (!socket->ws || socket->ws->is_closing_or_closed())
        return JSValue::encode(JSC::jsNumber(0));
    int status = socket->ws->send({ bytes.data(), bytes.size() }, uWS::OpCode(opcode), false, true);
    return JSValue::encode(send_result(status, bytes.size()));
}

JSC_DEFINE_HOST_FUNCTION(wsPing, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return control_call<9>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(wsPong, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return control_call<10>(global, frame); }

// close(code, reason): a close frame; the close handler runs when the core reports the close.
JSC_DEFINE_HOST_FUNCTION(wsClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (!socket)
        return JSValue::encode(JSC::jsUndefined());
    // Used when script gives no code: 1000 is the protocol's normal closure. Another number is cut
    // to a 32-bit integer, so 4000.7 becomes 4000.
    int code = 1000;
    JSValue code_value = frame->argument(0);
    if (!code_value.isUndefined()) {
        if (!code_value.isNumber()) {
            throw_error(global, "close requires a numeric code or undefined");
            return {};
        }
        code = code_value.toInt32(global);
    }
    std::string reason;
    JSValue reason_value = frame->argument(1);
    if (!reason_value.isUndefined()) {
        WTF::String text = reason_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        reason = bridge::utf8_from_string(text);
    }
    if (!socket->ws)
        return JSValue::encode(JSC::jsUndefined());
    // Kept in a local because the close event that runs inside `end` can free the record; `socket`
    // must not be used after that call.
    uWS::WebSocket* ws = socket->ws;
    // Set before the core is called, so the close handler already sees the object as closed:
    // readyState is 3 and send returns 0.
    socket->closed = true;
    // The core reports the close to the close handler from inside this call.
    ws->end(code, { reason.data(), reason.size() });
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wsTerminate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (!socket || !socket->ws)
        return JSValue::encode(JSC::jsUndefined());
    // Same order as in close: save the pointer, mark the record, then call the core, which may
    // free the record. No code or reason is taken from script.
    uWS::WebSocket* ws = socket->ws;
    socket->closed = true;
    ws->close();
    return JSValue::encode(JSC::jsUndefined());
}

// Carries the callback into the core's cork and its outcome back. It lives on the stack, where
// JavaScriptCore's collector finds the values, so the core has to run the lambda before cork
// returns.
struct CorkCall {
    JSC::JSGlobalObject* global;
    JSValue callback;
    JSValue self;
    JSValue result;
    JSValue thrown;
};

JSC_DEFINE_HOST_FUNCTION(wsCork, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (frame->argumentCount() < 1) {
        throw_error(global, "Not enough arguments to 'cork'. Expected 1, got 0.");
        return {};
    }
    JSValue callback = frame->argument(0);
    if (!callback.isCallable()) {
        throw_coded(global, "ERR_INVALID_ARG_TYPE", "The \"cork\" argument must be of type callback. Received " + received_text(global, callback));
        return {};
    }
    if (!socket || !socket->ws)
        return JSValue::encode(JSC::jsUndefined());
    CorkCall call { global, callback, frame->thisValue(), JSValue(), JSValue() };
    socket->ws->cork([&call] {
        CorkCall* c = &call;
        JSC::VM& vm = c->global->vm();
        auto inner = DECLARE_CATCH_SCOPE(vm);
        c->result = JSC::call(c->global, c->callback, JSC::getCallData(c->callback), c->self, JSC::MarkedArgumentBuffer());
        // The exception is taken out of the VM here so that the core finishes its cork with none
        // pending; it is dealt with after the cork has ended. A termination exception stays
        // pending and is picked up by the check behind the cork call.
        if (JSC::Exception* exception = inner.exception()) {
            if (vm.isTerminationException(exception))
                return;
            c->thrown = exception->value();
            inner.clearException();
        }
    });
    RETURN_IF_EXCEPTION(scope, {});
    // An empty value tests false while undefined does not, so `thrown` is chosen only if the
    // callback really threw. An Error is then thrown to the caller, whether the callback threw it
    // or returned it.
    JSValue outcome = call.thrown ? call.thrown : call.result;
    if (is_error(outcome)) {
        JSC::throwException(global, scope, outcome);
        return {};
    }
    return JSValue::encode(outcome ? outcome : JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wsGetBufferedAmount, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (!socket || !socket->ws)
        return JSValue::encode(JSC::jsNumber(0));
    return JSValue::encode(JSC::jsNumber(double(socket->ws->getBufferedAmount())));
}

JSC_DEFINE_HOST_FUNCTION(wsReadyState, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    // Only two of the standard states are ever reported, 1 for open and 3 for closed. A socket
    // script has just closed reads 3 immediately, never the closing state 2.
    return JSValue::encode(JSC::jsNumber(socket && socket->ws ? 1 : 3));
}

JSC_DEFINE_HOST_FUNCTION(wsRemoteAddress, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    if (!socket || !socket->ws)
        return JSValue::encode(JSC::jsUndefined());
    char bytes[16];
    // Passed in as the room available and read back as the size of the address: 4 bytes are
    // printed as IPv4, 16 as IPv6. Any other size gives undefined.
    int length = sizeof(bytes);
    us_socket_remote_address(socket->ws->socket(), bytes, &length);
    char text[INET6_ADDRSTRLEN] = {};
    if (length == 4)
        inet_ntop(AF_INET, bytes, text, sizeof(text));
    else if (length == 16)
        inet_ntop(AF_INET6, bytes, text, sizeof(text));
    else
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(string_of(global->vm(), text));
}

JSC_DEFINE_HOST_FUNCTION(wsSubscriptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    std::vector<std::string> topics;
    if (socket && socket->ws) {
        // The names are copied first, so no script value is allocated while the core's topic list
        // is being walked. A closed socket yields an empty array.
        uWS::for_each_topic(socket->ws, [&topics](std::string_view topic) { topics.emplace_back(topic); });
    }
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    for (size_t i = 0; i < topics.size(); ++i)
        array->putDirectIndex(global, unsigned(i), string_of(vm, topics[i]));
    return JSValue::encode(array);
}

// Like receiver, but it also returns a record that is marked closed and still in the map, as it is
// while its close handler runs. A null result with `ok` true means the socket is finished; with
// `ok` false an exception is pending.
Socket* any_record(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool& ok)
{
    Socket* socket;
    ok = receiver(global, frame, &socket);
    if (!ok)
        return nullptr;
    auto found = state().sockets.find(JSC::asObject(frame->thisValue()));
    return found == state().sockets.end() ? nullptr : found->second;
}

// `socket` is set only for an open socket, yet the owner is returned for a closed one too. That
// lets a close handler publish: the message then goes through the app. Once the socket is finished
// the owner is null and publishing answers 0.
ServerSockets* owner_of_object(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Socket*& socket, bool& ok)
{
    Socket* record = any_record(global, frame, ok);
    socket = record && !record->closed ? record : nullptr;
    return record ? record->owner : nullptr;
}

JSC_DEFINE_HOST_FUNCTION(wsGetBinaryType, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    bool ok;
    Socket* record = any_record(global, frame, ok);
    if (!ok)
        return {};
    // The type is kept in the record, so after the close event has been handled the default is
    // reported, whatever was set before.
    BinaryType type = record ? record->binary_type : BinaryType::node_buffer;
    const char* text = type == BinaryType::array_buffer ? "arraybuffer" : type == BinaryType::uint8_array ? "uint8array" : "nodebuffer";
    return JSValue::encode(string_of(global->vm(), text));
}

JSC_DEFINE_HOST_FUNCTION(wsSetBinaryType, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool ok;
    Socket* record = any_record(global, frame, ok);
    if (!ok)
        return {};
    auto parsed = binary_type::from_js(global, JSValue::encode(frame->argument(0)));
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<BinaryType> type;
    // The parser knows further types, but only these three are offered on a server socket; the
    // others get the same error as an unknown name.
    if (parsed && (*parsed == BinaryType::node_buffer || *parsed == BinaryType::array_buffer || *parsed == BinaryType::uint8_array))
        type = *parsed;
    if (!type) {
        throw_error(global, "binaryType must be either \"uint8array\" or \"arraybuffer\" or \"nodebuffer\"");
        return {};
    }
    // On a finished socket the value is still checked, and then dropped.
    if (record)
        record->binary_type = *type;
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(wsGetData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    // receiver is called only for its check of `this`; a null socket is fine here because the
    // value sits on the object itself.
    return JSValue::encode(JSC::asObject(frame->thisValue())->getDirect(global->vm(), JSC::Identifier::fromUid(data_name())));
}

JSC_DEFINE_HOST_FUNCTION(wsSetData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Socket* socket;
    if (!receiver(global, frame, &socket))
        return {};
    JSC::asObject(frame->thisValue())->putDirect(global->vm(), JSC::Identifier::fromUid(data_name()), frame->argument(0),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return JSValue::encode(JSC::jsUndefined());
}

// Serves both as the call and as the construct function, so `ServerWebSocket()` and `new
// ServerWebSocket()` throw alike; sockets come only from an upgrade.
JSC_DEFINE_HOST_FUNCTION(wsConstructor, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    throw_error(global, "Cannot construct ServerWebSocket");
    return {};
}

// Attributes of 0 leave the method enumerable, writable and configurable, like a property set by
// plain assignment.
void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function, unsigned length)
{
    WTF::String text = WTF::String::fromLatin1(name);
    object->putDirect(vm, JSC::Identifier::fromString(vm, text),
        JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public), 0);
}

// A null setter makes the property read-only, as with readyState, remoteAddress and subscriptions.
void put_accessor(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction getter,
                  JSC::NativeFunction setter)
{
    WTF::String text = WTF::String::fromLatin1(name);
    auto* get = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, text), getter, JSC::ImplementationVisibility::Public);
    JSC::JSFunction* set = setter ? JSC::JSFunction::create(vm, global, 1, makeString("set "_s, text), setter, JSC::ImplementationVisibility::Public) : nullptr;
    object->putDirectAccessor(global, JSC::Identifier::fromString(vm, text), JSC::GetterSetter::create(vm, global, get, set),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

// Finds the state of a global or builds it, so the prototype and its functions are created at the
// first upgrade and shared by later sockets of that global. The search is linear over the globals
// of the thread.
GlobalState& global_state(Host::GlobalObject* global)
{
    ThreadState& s = state();
    for (auto& entry : s.globals) {
        if (entry->global == global)
            return *entry;
    }
    JSC::VM& vm = global->vm();
    auto entry = std::make_unique<GlobalState>();
    entry->global = global;
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_accessor(vm, global, prototype, "binaryType", wsGetBinaryType, wsSetBinaryType);
    put_function(vm, global, prototype, "close", wsClose, 3);
    put_function(vm, global, prototype, "cork", wsCork, 1);
    put_accessor(vm, global, prototype, "data", wsGetData, wsSetData);
    put_function(vm, global, prototype, "getBufferedAmount", wsGetBufferedAmount, 0);
    put_function(vm, global, prototype, "isSubscribed", wsIsSubscribed, 1);
    put_function(vm, global, prototype, "ping", wsPing, 1);
    put_function(vm, global, prototype, "pong", wsPong, 1);
    put_function(vm, global, prototype, "publish", wsPublish, 3);
    put_function(vm, global, prototype, "publishBinary", wsPublishBinary, 2);
    put_function(vm, global, prototype, "publishText", wsPublishText, 2);
    put_accessor(vm, global, prototype, "readyState", wsReadyState, nullptr);
    put_accessor(vm, global, prototype, "remoteAddress", wsRemoteAddress, nullptr);
    put_function(vm, global, prototype, "send", wsSend, 2);
    put_function(vm, global, prototype, "sendBinary", wsSendBinary, 2);
    put_function(vm, global, prototype, "sendText", wsSendText, 2);
    put_function(vm, global, prototype, "subscribe", wsSubscribe, 1);
    put_accessor(vm, global, prototype, "subscriptions", wsSubscriptions, nullptr);
    put_function(vm, global, prototype, "terminate", wsTerminate, 0);
    put_function(vm, global, prototype, "unsubscribe", wsUnsubscribe, 1);
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, string_of(vm, "ServerWebSocket"),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    // The function is given twice, for calls and for construction. It exists so that a socket's
    // `constructor` has the right name and prototype, which also makes `instanceof` work.
    auto* constructor = JSC::JSFunction::create(vm, global, 0, "ServerWebSocket"_s, wsConstructor, JSC::ImplementationVisibility::Public,
        JSC::NoIntrinsic, wsConstructor);
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype,
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    entry->prototype.set(vm, prototype);
    s.globals.push_back(std::move(entry));
    return *s.globals.back();
}

// Events of the core --------------------------------------------------------------------------------

Socket* socket_of_ws(uWS::WebSocket* ws) { return static_cast<Socket*>(ws->getUserData()); }

// Takes a socket out of the active number, at most once for each socket. It needs the owner, so it
// has to run before finish_socket clears it; after release there is no owner and nothing is
// counted.
void count_down(Socket* socket)
{
    if (!socket->counted)
        return;
    socket->counted = false;
    if (socket->owner && socket->owner->active) {
        socket->owner->active--;
        // The last WebSocket of a stopped server may leave it idle.
        if (!socket->owner->active && socket->owner->server)
            deinit_if_done(*socket->owner->server);
    }
}

// The state may go only when the server has released it and no record is left in its set, because
// the records hold raw pointers to it.
void free_owner_if_done(ServerSockets* owner)
{
    if (owner && owner->released && owner->sockets.empty())
        delete owner;
}

// After the close event: the object stays usable (as a closed socket) but is no longer held.
void finish_socket(Socket* socket)
{
    ThreadState& s = state();
    // The map entry goes first, while the root still names the object; clearing the root first
    // would leave an entry under a key that can no longer be looked up.
    if (JSC::JSObject* object = socket->object.get())
        s.sockets.erase(object);
    socket->object.clear();
    // Kept in a local because the record may be deleted below, before the owner is checked.
    ServerSockets* owner = socket->owner;
    if (owner)
        owner->sockets.erase(socket);
    socket->owner = nullptr;
    // With a callback still on the stack only the mark is set, and the last SocketUse deletes the
    // record when that callback is done.
    if (socket->busy) {
        socket->finished = true;
    } else {
        delete socket;
    }
    free_owner_if_done(owner);
}

// Keeps a socket record while an event callback that may close it runs.
struct SocketUse {
    Socket* socket;
    explicit SocketUse(Socket* s) : socket(s) { socket->busy++; }
    ~SocketUse()
    {
        // Runs when the event function returns, after its last look at the record. Nested uses are
        // counted, so only the outermost one deletes.
        if (!--socket->busy && socket->finished)
            delete socket;
    }
};

// Runs inside upgrade, before that hook returns. It links the record to the connection, counts it,
// and calls the open handler; an Error from that handler, thrown or returned, closes the
// connection.
void ws_open(uWS::WebSocket* ws)
{
    Socket* socket = socket_of_ws(ws);
    if (!socket)
        return;
    socket->ws = ws;
    // Counted before any script runs, so a server stopped from within the open handler still sees
    // this socket as pending.
    socket->counted = true;
    if (socket->owner)
        socket->owner->active++;
    Host::GlobalObject* global = socket->global;
    // The close that follows goes through ws_close, which skips the handler for the same reason,
    // counts the socket down and frees the record.
    if (!vm_running(global)) {
        socket->closed = true;
        ws->close();
        return;
    }
    LoopEntry entry(global);
    // The open handler may close its own socket, which runs ws_close to its end inside the call.
    // This keeps the record readable for the checks of closed and finished further down.
    SocketUse use(socket);
    std::shared_ptr<Handlers> handlers = socket->handlers;
    CallOutcome outcome = call_handler(socket, on_open, { socket->object.get() });
    if (!outcome.ran)
        return;
    JSValue error = outcome.threw ? outcome.value : is_error(outcome.value) ? outcome.value : JSValue();
    if (!error)
        return;
    // Nothing to close if the handler already did so itself before it threw. Otherwise the socket
    // is counted down here, and the cleared `counted` flag keeps ws_close from doing it again.
    if (!socket->closed && !socket->finished) {
        socket->closed = true;
        count_down(socket);
        ws->close();
    }
    // Comes after the close, so the close handler has run by the time the error handler is called.
    dispatch_error(global, handlers.get(), error);
}

JSC_DEFINE_HOST_FUNCTION(ignore_value, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSValue::encode(JSC::jsUndefined()); }

// Delivers one message. The handler's result matters too: a returned Error is treated like a
// thrown one, and a promise that is already rejected is marked as handled. Without a message
// handler the message is dropped.
void ws_message(uWS::WebSocket* ws, const char* bytes, size_t length, int opcode)
{
    Socket* socket = socket_of_ws(ws);
    if (!socket || !socket->handlers || !socket->handlers->callbacks[on_message].get())
        return;
    Host::GlobalObject* global = socket->global;
    if (!vm_running(global)) {
        socket->closed = true;
        ws->close();
        return;
    }
    LoopEntry entry(global);
    JSValue message;
    // Opcode 1 is text and becomes a string; everything else is copied into the type chosen
    // through binaryType. A null pointer, possible for an empty message, is replaced by an empty
    // string.
    if (opcode == 1)
        message = JSC::jsString(global->vm(), bridge::string_from_utf8({ bytes ? bytes : "", length }));
    else
        message = binary_value(global, socket->binary_type, bytes ? bytes : "", length);
    if (!message)
        return;
    // The handler may close the socket and free the record along with its reference to the
    // handlers. This copy keeps them alive for dispatch_error, and from here on only the copies
    // may be used.
    std::shared_ptr<Handlers> handlers = socket->handlers;
    CallOutcome outcome = call_handler(socket, on_message, { socket->object.get(), message });
    if (outcome.threw) {
        // An empty value means termination: the exception is still pending and no handler may be
        // called.
        if (outcome.value)
            dispatch_error(global, handlers.get(), outcome.value);
        return;
    }
    JSValue result = outcome.value;
    if (!result || result.isUndefinedOrNull())
        return;
    if (is_error(result)) {
        dispatch_error(global, handlers.get(), result);
        return;
    }
    // Only the state at the moment the handler returns is looked at. A promise that is still
    // pending is left alone, and a later rejection takes the runtime's usual path.
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(result)) {
        // A rejected promise from the handler is not an unhandled rejection: a handler attached
        // now also takes it off the runtime's list of unhandled ones.
        if (promise->status(global->vm()) == JSC::JSPromise::Status::Rejected) {
            JSC::VM& vm = global->vm();
            auto scope = DECLARE_CATCH_SCOPE(vm);
            // The property is looked up on the promise, so script may have replaced it; an
            // exception from the lookup or the call is swallowed below unless it is a termination.
            JSValue catch_function = promise->get(global, name_of(vm, "catch"));
            if (!scope.exception() && catch_function.isCallable()) {
                JSC::MarkedArgumentBuffer arguments;
                arguments.append(JSC::JSFunction::create(vm, global, 0, emptyString(), ignore_value, JSC::ImplementationVisibility::Public));
                JSC::call(global, catch_function, JSC::getCallData(catch_function), promise, arguments);
            }
            if (scope.exception() && !vm.isTerminationException(scope.exception()))
                scope.clearException();
            // Done whatever became of the `catch` call, so the promise is marked even if that
            // property was missing or threw.
            promise->markAsHandled(global);
        }
    }
}

void ws_drain(uWS::WebSocket* ws)
{
    Socket* socket = socket_of_ws(ws);
    // A drain can still arrive after script has closed the socket; the handler is not called then.
    if (!socket || socket->closed || !vm_running(socket->global))
        return;
    Host::GlobalObject* global = socket->global;
    LoopEntry entry(global);
    std::shared_ptr<Handlers> handlers = socket->handlers;
    CallOutcome outcome = call_handler(socket, on_drain, { socket->object.get() });
    JSValue error = outcome.threw ? outcome.value : is_error(outcome.value) ? outcome.value : JSValue();
    if (error)
        dispatch_error(global, handlers.get(), error);
}

template<Handler which>
void ws_control(uWS::WebSocket* ws, const char* bytes, size_t length)
{
    // Shared by ping and pong. Unlike for messages, the handler's return value is ignored and only
    // a thrown error reaches the error handler. During shutdown the frame is ignored and the
    // socket is not closed from here.
    Socket* socket = socket_of_ws(ws);
    if (!socket || !socket->handlers || !socket->handlers->callbacks[which].get() || !vm_running(socket->global))
        return;
    Host::GlobalObject* global = socket->global;
    LoopEntry entry(global);
    JSValue data = binary_value(global, socket->binary_type, bytes ? bytes : "", length);
    if (!data)
        return;
    std::shared_ptr<Handlers> handlers = socket->handlers;
    CallOutcome outcome = call_handler(socket, which, { socket->object.get(), data });
    if (outcome.threw && outcome.value)
        dispatch_error(global, handlers.get(), outcome.value);
}

// Ends a connection whichever side closed it. The order matters: unlink and mark, call the close
// handler, count down, then finish. The close handler still gets its object, and the server is not
// considered idle while that handler runs.
void ws_close(uWS::WebSocket* ws, int code, const char* bytes, size_t length)
{
    Socket* socket = socket_of_ws(ws);
    if (!socket)
        return;
    // The record may be freed below, so the core must not hand it to another event of this
    // connection.
    ws->set_user_data(nullptr);
    socket->closed = true;
    socket->ws = nullptr;
    Host::GlobalObject* global = socket->global;
    if (vm_running(global) && socket->handlers && socket->handlers->callbacks[on_close].get()) {
        LoopEntry entry(global);
        JSValue reason = JSC::jsString(global->vm(), bridge::string_from_utf8({ bytes ? bytes : "", length }));
        std::shared_ptr<Handlers> handlers = socket->handlers;
        CallOutcome outcome = call_handler(socket, on_close, { socket->object.get(), JSC::jsNumber(code), reason });
        if (outcome.threw && outcome.value)
            dispatch_error(global, handlers.get(), outcome.value);
    }
    // Has to come before finish_socket, which clears the owner that is needed for counting.
    count_down(socket);
    finish_socket(socket);
}

// Options ------------------------------------------------------------------------------------------

struct Options {
    std::shared_ptr<Handlers> handlers;
    uint16_t compression = 0;
    uint32_t max_payload_length = 16 * 1024 * 1024;
    uint32_t backpressure_limit = 16 * 1024 * 1024;
    uint16_t idle_timeout = 120;
    bool close_on_backpressure_limit = false;
    bool send_pings = true;
    bool publish_to_self = false;
};

// A property read where a missing one and undefined count as absent.
JSValue option(JSC::JSGlobalObject* global, JSC::JSObject* object, const char* name)
{
    // The property may be a getter that runs script and throws, so the callers check for an
    // exception after each read.
    JSValue value = object->get(global, name_of(global->vm(), name));
    return value;
}

std::optional<uint16_t> compression_of(const WTF::String& text, bool decompress)
{
    struct Row {
        ASCIILiteral name;
        uint16_t compress;
        uint16_t decompress;
    };
    static const Row rows[] = {
        { "disable"_s, 0x00, 0x000 }, { "shared"_s, 0x01, 0x100 }, { "dedicated"_s, 0xF8, 0xF00 }, { "3KB"_s, 0x91, 0x091 },
        { "4KB"_s, 0x92, 0x092 }, { "8KB"_s, 0xA3, 0x0A3 }, { "16KB"_s, 0xB4, 0x0B4 }, { "32KB"_s, 0xC5, 0x0C5 },
        { "64KB"_s, 0xD6, 0x0D6 }, { "128KB"_s, 0xE7, 0x0E7 }, { "256KB"_s, 0xF8, 0x0F8 },
    };
    // The names must match exactly, case included; "3kb" is not found and the caller turns that
    // into an error.
    for (const Row& row : rows) {
        if (text == row.name)
            return decompress ? row.decompress : row.compress;
    }
    return std::nullopt;
}

bool read_integer(JSC::JSGlobalObject* global, JSValue value, const char* message, double& out)
{
    // Fractions and numeric strings are refused, so 1.5 and "5" both throw. The value is handed on
    // as a double, so that the caller can test for negative or large numbers before it narrows it.
    if (!value.isAnyInt()) {
        throw_error(global, message);
        return false;
    }
    out = value.asNumber();
    return true;
}

// Turns the script's `websocket` object into Options. It returns nullopt with an exception pending
// at the first bad value, and null, undefined or a missing property keep the default.
std::optional<Options> read_options(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Options options;
    auto handlers = std::make_shared<Handlers>();
    // Becomes true with any handler besides `error`; an error handler alone would never have
    // anything to report, so that case is refused.
    bool any = false;
    static const Handler order[] = { on_error, on_message, on_open, on_close, on_drain, on_ping, on_pong };
    for (Handler which : order) {
        JSValue value = option(global, object, handler_names[which]);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // An empty string counts as absent, just like null and undefined.
        if (value.isUndefinedOrNull() || (value.isString() && JSC::asString(value)->length() == 0))
            continue;
        if (!value.isCallable()) {
            throw_error(global, joined(joined("websocket expects a function for the '", handler_names[which]), "' option"));
            return std::nullopt;
        }
        handlers->callbacks[which].set(vm, value);
        if (which != on_error)
            any = true;
    }
    if (!any) {
        throw_error(global, "WebSocketServerContext expects a message handler");
        return std::nullopt;
    }
    options.handlers = handlers;

    JSValue deflate = option(global, object, "perMessageDeflate");
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (deflate.isUndefinedOrNull() || deflate.isFalse()) {
        options.compression = 0;
    } else if (deflate.isTrue()) {
        // The same value as `shared` for both directions in the table above: 0x01 for compress
        // combined with 0x100 for decompress.
        options.compression = 0x101;
    } else if (deflate.isObject()) {
        // The two directions are read separately and combined with OR, compress first because it
        // assigns the field. For example, { compress: true, decompress: true } gives 0x01 and then
        // 0x101, and { decompress: true } alone gives 0x100.
        JSC::JSObject* settings = JSC::asObject(deflate);
        JSValue compress = option(global, settings, "compress");
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        const char* choices = "either disable \"shared\" \"dedicated\" \"3KB\" \"4KB\" \"8KB\" \"16KB\" \"32KB\" \"64KB\" \"128KB\" or \"256KB\"";
        if (compress.isUndefinedOrNull() || (compress.isString() && JSC::asString(compress)->length() == 0)) {
        } else if (compress.isBoolean()) {
            options.compression = compress.isTrue() ? 0x01 : 0;
        } else if (is_string_value(compress)) {
            WTF::String text = compress.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, std::nullopt);
            std::optional<uint16_t> value = compression_of(text, false);
            if (!value) {
                throw_error(global, joined("WebSocketServerContext expects a valid compress option, ", choices));
                return std::nullopt;
            }
            options.compression = *value;
        } else {
            throw_error(global, joined("websocket expects a valid compress option, ", choices));
            return std::nullopt;
        }
        JSValue decompress = option(global, settings, "decompress");
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        const char* decompress_message = "websocket expects a valid decompress option, either \"disable\" \"shared\" \"dedicated\" \"3KB\" \"4KB\" \"8KB\" \"16KB\" \"32KB\" \"64KB\" \"128KB\" or \"256KB\"";
        if (decompress.isUndefinedOrNull() || (decompress.isString() && JSC::asString(decompress)->length() == 0)) {
        } else if (decompress.isBoolean()) {
            if (decompress.isTrue())
                options.compression |= 0x100;
        } else if (is_string_value(decompress)) {
            WTF::String text = decompress.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, std::nullopt);
            std::optional<uint16_t> value = compression_of(text, true);
            if (!value) {
                throw_error(global, decompress_message);
                return std::nullopt;
            }
            options.compression |= *value;
        } else {
            throw_error(global, decompress_message);
            return std::nullopt;
        }
    } else {
        throw_error(global, "websocket expects perMessageDeflate to be a boolean or an object");
        return std::nullopt;
    }

    double number;
    JSValue value = option(global, object, "maxPayloadLength");
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (!value.isUndefinedOrNull()) {
        if (!read_integer(global, value, "websocket expects maxPayloadLength to be an integer", number))
            return std::nullopt;
        // Negative numbers become 0, and of larger ones the low 32 bits are kept, so 4294967297
        // ends up as 1.
        options.max_payload_length = number < 0 ? 0 : uint32_t(uint64_t(number) & 0xffffffffu);
    }
    value = option(global, object, "idleTimeout");
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (!value.isUndefinedOrNull()) {
        if (!read_integer(global, value, "websocket expects idleTimeout to be an integer", number))
            return std::nullopt;
        if (number > 960) {
            throw_error(global, "websocket expects idleTimeout to be 960 or less");
            return std::nullopt;
        }
        // Zero and negative numbers give 0, while 1 to 7 are raised to 8, the smallest timeout the
        // core accepts besides 0. So 5 becomes 8 and 30 stays 30.
        options.idle_timeout = number <= 0 ? 0 : number < 8 ? 8 : uint16_t(number);
    }
    value = option(global, object, "backpressureLimit");
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (!value.isUndefinedOrNull()) {
        if (!read_integer(global, value, "websocket expects backpressureLimit to be an integer", number))
            return std::nullopt;
        options.backpressure_limit = number < 0 ? 0 : uint32_t(uint64_t(number) & 0xffffffffu);
    }
    struct Flag {
        const char* name;
        bool* out;
        const char* message;
    };
    // Each row ties a property to the field it fills and to its error text, so another boolean
    // option needs only a row. The pointers refer to the local `options` and are not kept.
    Flag flags[] = {
        { "closeOnBackpressureLimit", &options.close_on_backpressure_limit, "websocket expects closeOnBackpressureLimit to be a boolean" },
        { "sendPings", &options.send_pings, "websocket expects sendPings to be a boolean" },
        { "publishToSelf", &options.publish_to_self, "websocket expects publishToSelf to be a boolean" },
    };
    for (Flag& flag : flags) {
        value = option(global, object, flag.name);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        if (value.isUndefinedOrNull())
            continue;
        if (!value.isBoolean()) {
            throw_error(global, flag.message);
            return std::nullopt;
        }
        *flag.out = value.isTrue();
    }
    return options;
}

// Hooks ----------------------------------------------------------------------------------------------

bool configure(JSC::JSGlobalObject* lexical, ServerRecord& server, JSValue websocket_options)
{
    // Serves the first setup and later changes alike. Everything is parsed before the server is
    // touched, so invalid options leave the current handlers and context in force.
    if (!websocket_options.isObject()) {
        throw_error(lexical, "Expected websocket to be an object");
        return false;
    }
    std::optional<Options> options = read_options(lexical, JSC::asObject(websocket_options));
    if (!options)
        return false;
    ServerSockets* owner = sockets_of(server);
    // A later call reuses the existing state, so the open sockets, their owner pointers and the
    // active number carry over.
    if (!owner) {
        owner = new ServerSockets();
        owner->server = &server;
        owner->global = server.global;
        server.websocket = owner;
    }
    owner->handlers = options->handlers;
    owner->publish_to_self = options->publish_to_self;
    uWS::WebSocketBehavior behavior;
    behavior.compression = uWS::CompressOptions(options->compression);
    behavior.maxPayloadLength = options->max_payload_length;
    behavior.idleTimeout = options->idle_timeout;
    behavior.maxBackpressure = options->backpressure_limit;
    behavior.closeOnBackpressureLimit = options->close_on_backpressure_limit;
    // This and maxLifetime are the same for each server; script has no option for them.
    behavior.resetIdleTimeoutOnSend = true;
    behavior.sendPingsAutomatically = options->send_pings;
    behavior.maxLifetime = 0;
    behavior.open = ws_open;
    // The lambdas capture nothing, since the core's callbacks are shared by all sockets of the
    // context; each event finds its own record through the user data.
    behavior.message = [](uWS::WebSocket* ws, std::string_view message, uWS::OpCode opcode) {
        ws_message(ws, message.data(), message.size(), int(opcode));
    };
    behavior.drain = ws_drain;
    behavior.ping = [](uWS::WebSocket* ws, std::string_view message) { ws_control<on_ping>(ws, message.data(), message.size()); };
    behavior.pong = [](uWS::WebSocket* ws, std::string_view message) { ws_control<on_pong>(ws, message.data(), message.size()); };
    behavior.close = [](uWS::WebSocket* ws, int code, std::string_view message) { ws_close(ws, code, message.data(), message.size()); };
    // Sockets already open keep their context; new upgrades take the new settings.
    owner->context = uWS::app_ws_context(server.app, std::move(behavior));
    return true;
}

// Header pairs of the 101 answer from the script's flat [name, value, ...] list.
bool upgrade_headers(JSC::JSGlobalObject* global, JSValue list, std::vector<std::pair<std::string, std::string>>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing list, or something that is no object, means no extra headers and is not an error.
    // False is returned only with an exception pending.
    if (list.isUndefinedOrNull())
        return true;
    if (!list.isObject())
        return true;
    JSC::JSObject* array = JSC::asObject(list);
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, false);
    // Steps through whole pairs only: a list of length 5 gives the pairs at 0 and 2, and the name
    // left at the end is ignored.
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        JSValue name = array->get(global, unsigned(i));
        RETURN_IF_EXCEPTION(scope, false);
        JSValue value = array->get(global, unsigned(i + 1));
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String name_text = name.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String value_text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        out.emplace_back(bridge::utf8_from_string(name_text), bridge::utf8_from_string(value_text));
    }
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Turns a request into a WebSocket. False with an exception pending means bad arguments or no
// `websocket` option; false without one means this request cannot be upgraded. Up to the creation
// of the record nothing has been written, so the request can still be answered normally.
bool upgrade(JSC::JSGlobalObject* global, ServerRecord& server, RequestRecord& request, JSValue data, JSValue headers)
{
    ServerSockets* owner = sockets_of(server);
    if (!owner || !owner->context || owner->released) {
        throw_coded(global, "ERR_INVALID_ARG_TYPE", "To enable websocket support, set the \"websocket\" object in Kiv.serve({})");
        return false;
    }
    // A WebSocket upgrade is an HTTP/1 exchange.
    if (server.stopped || !request.response.http1() || request.websocket_key.size() != 24)
        return false;
    std::vector<std::pair<std::string, std::string>> extra;
    if (!upgrade_headers(global, headers, extra))
        return false;
    // Reading the headers can run script that answers the request in the meantime, so the response
    // is checked again before anything is created for it.
    if (!request.response.http1())
        return false;
    std::string protocol = request.websocket_protocol;
    std::string extensions = request.websocket_extensions;
    // The protocol and extensions headers replace the client's values passed to the core and are
    // left out of this list, so that they are not written a second time.
    std::vector<std::pair<std::string, std::string>> written;
    for (auto& header : extra) {
        if (equals_ignoring_case(header.first, "sec-websocket-protocol"))
            protocol = header.second;
        else if (equals_ignoring_case(header.first, "sec-websocket-extensions"))
            extensions = header.second;
        else
            written.push_back(std::move(header));
    }
    // The record takes the handlers current at this moment. It is owned by no smart pointer: the
    // core carries it as user data, and the close event frees it.
    auto* socket = new Socket();
    socket->owner = owner;
    socket->handlers = owner->handlers;
    socket->global = server.global;
    socket->ssl = server.ssl;
    new_socket_object(socket, data);
    owner->sockets.insert(socket);
    uWS::HttpResponse* response = request.response.http1();
    // The status line must precede any header, so it is written here only when there are extra
    // headers to follow it.
    if (!written.empty()) {
        response->writeStatus({ "101 Switching Protocols", 23 });
        for (auto& header : written)
            response->writeHeader({ header.first.data(), header.first.size() }, { header.second.data(), header.second.size() });
    }
    // The open handler runs inside this call.
    uWS::upgrade(response, socket, request.websocket_key, protocol, extensions, owner->context);
    return true;
}

// server.publish: the script side has checked the arguments; compress is taken by truthiness.
JSValue publish(JSC::JSGlobalObject* global, ServerRecord& server, JSValue topic_value, JSValue data, JSValue compress_value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ServerSockets* owner = sockets_of(server);
    // A server without WebSocket state answers 0 before its arguments are converted.
    if (!owner || owner->released || !server.app)
        return JSC::jsNumber(0);
    WTF::String topic_text = topic_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string topic = bridge::utf8_from_string(topic_text);
    if (topic.empty()) {
        throw_error(global, "publish requires a non-empty topic");
        return {};
    }
    bool compress = compress_value.toBoolean(global);
    std::string_view bytes;
    // No socket is passed, so the message goes through the app to each subscriber, whatever
    // publishToSelf says.
    if (buffer_bytes(global, data, bytes))
        return publish_message(nullptr, owner, topic, bytes, 2, compress);
    WTF::String text = data.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string utf8 = bridge::utf8_from_string(text);
    return publish_message(nullptr, owner, topic, utf8, 1, compress);
}

JSValue subscriber_count(JSC::JSGlobalObject* global, ServerRecord& server, JSValue topic_value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ServerSockets* owner = sockets_of(server);
    if (!owner || owner->released || !server.app)
        return JSC::jsNumber(0);
    // An empty topic is not an error here, unlike in publish; the core is simply asked for its
    // count.
    WTF::String topic_text = topic_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string topic = bridge::utf8_from_string(topic_text);
    return JSC::jsNumber(server.app->subscriber_count({ topic.data(), topic.size() }));
}

void stop(ServerRecord& server, bool close_active)
{
    ServerSockets* owner = sockets_of(server);
    // When active sockets are to stay, nothing is done: they go on until they close by themselves,
    // and the last count_down tells the stopped server.
    if (!owner || !close_active)
        return;
    // The connections are collected first because closing one runs ws_close, which erases its
    // record from the set this loop walks.
    std::vector<uWS::WebSocket*> open;
    for (Socket* socket : owner->sockets) {
        if (socket->ws && !socket->closed)
            open.push_back(socket->ws);
    }
    for (uWS::WebSocket* ws : open)
        ws->close();
}

void release(ServerRecord& server)
{
    ServerSockets* owner = sockets_of(server);
    if (!owner)
        return;
    // Detaches the WebSocket state from a server that is about to go. The pointer is cleared
    // first, so the other hooks find no state from here on.
    server.websocket = nullptr;
    owner->released = true;
    owner->server = nullptr;
    // Sockets that are still open lose their owner but keep their record and handlers; their close
    // event then neither counts nor touches the state freed below.
    for (Socket* socket : owner->sockets)
        socket->owner = nullptr;
    owner->sockets.clear();
    // The set has just been emptied, so the state is deleted right here.
    free_owner_if_done(owner);
}

uint32_t pending(ServerRecord& server)
{
    ServerSockets* owner = sockets_of(server);
    // The 64-bit number is capped and not truncated, since a truncated one could read 0 and make a
    // busy server look idle.
    return owner ? uint32_t(owner->active > UINT32_MAX ? UINT32_MAX : owner->active) : 0;
}

}  // namespace

// Connects this side to the HTTP server through the hook table. Until it has been called the hooks
// are null, which the server takes to mean that WebSockets are absent.
void register_server_websocket()
{
    WebSocketHooks hooks;
    hooks.configure = configure;
    hooks.upgrade = upgrade;
    hooks.publish = publish;
    hooks.subscriber_count = subscriber_count;
    hooks.stop = stop;
    hooks.release = release;
    hooks.pending = pending;
    set_websocket_hooks(hooks);
}

}  // namespace kiv::http_server
