/*
 * Gives script code UDP sockets: Kiv.udpSocket binds or adopts a datagram socket in the event
 * loop's socket layer and resolves a promise with an object whose methods drive it. A UdpSocket
 * record joins the two sides: the layer reaches it through the socket's user pointer, script
 * methods through the live map, keyed by the script object. Datagrams, drain events and read
 * errors come in through the layer callbacks and go out to the script handlers through call.
 * Outgoing data is checked first, then addresses are parsed and mapped to the socket's family, and
 * the payload bytes are borrowed last, just before the send. A bound record lives until close,
 * which clears the socket pointer, drops the loop hold and frees it.
 */
#include "net/script_udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "proto/server/loop_data.h"
#include "net/loop_hold.h"
#include "io/socket/udp.h"
#include "io/socket/usockets.h"
#include "sys/sys_error.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::script_udp {

namespace {

using JSC::JSValue;

// Picks the wrapper received_value builds for a datagram; a missing or unknown binaryType option
// leaves it at buffer.
enum class BinaryType : uint8_t { buffer, array_buffer, uint8_array };

// The native state behind one script socket. kivUdpSocket allocates it, hands it to the layer as
// the user pointer and enters it in live; udpClose takes both links away before deleting it.
struct UdpSocket {
    Host::GlobalObject* global = nullptr;
    // Null until the bind succeeds and again after a close. The methods test this pointer to tell
    // an open socket from a closed one.
    us_udp_socket_t* socket = nullptr;
    // A strong handle, so an open socket's object survives even when script drops its last
    // reference. That also keeps the raw pointer used as the key in live valid.
    JSC::Strong<JSC::JSObject> object;
    // The three handlers are empty when no socket option was given, but may also hold undefined or
    // null. Those count as non-empty values, so the layer callbacks' tests let them through and
    // call drops them as not callable.
    JSC::Strong<JSC::Unknown> on_data;
    JSC::Strong<JSC::Unknown> on_drain;
    JSC::Strong<JSC::Unknown> on_error;
    BinaryType binary_type = BinaryType::buffer;
    // What script last asked for with ref or unref; whether the loop is really held is the next
    // field.
    bool ref_wanted = true;
    // The hold last reported to the event loop. It keeps the calls paired, so one socket counts at
    // most once.
    bool holding = false;
    // Decides how arguments are read: a connected socket refuses an address in send and takes bare
    // payloads in sendMany, while an unconnected one needs an address for each datagram.
    bool connected = false;
    std::string hostname;
};

// Created with the first socket of the thread, so lookups must allow for null. Membership doubles
// as the type check for the receiver of a method call.
thread_local std::unordered_map<JSC::JSObject*, UdpSocket*>* live = nullptr;
// One prototype per global object, built on first use by prototype_of.
thread_local std::vector<std::pair<Host::GlobalObject*, JSC::Strong<JSC::JSObject>>>* prototypes = nullptr;

// Reads the text as Latin-1, which suits the ASCII property names used here; text that may hold
// other characters goes through string_of, which decodes UTF-8.
JSC::Identifier name_of(JSC::VM& vm, const char* text) { return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text)); }
JSC::JSString* string_of(JSC::VM& vm, std::string_view text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// Looks the value up by identity, so a plain object that merely inherits the prototype gives null,
// as does a socket that udpClose has removed. Callers treat null like a closed socket.
UdpSocket* socket_of(JSValue value)
{
    if (!live || !value.isObject())
        return nullptr;
    auto found = live->find(JSC::asObject(value));
    return found == live->end() ? nullptr : found->second;
}

// Brings the event loop's hold in line with the record. Call it after changing ref_wanted or
// socket: calling unref twice releases the hold the first time, and the second call finds holding
// already false and does nothing.
void update_hold(UdpSocket* record)
{
    // A closed socket does not hold the loop, whatever ref asked for.
    bool want = record->ref_wanted && record->socket;
    if (record->holding == want)
        return;
    record->holding = want;
    net::hold_event_loop(record->global, want);
}

// Leaves an Error pending on the VM, with a code property if one is given. The caller must return
// at once after it.
void throw_error(JSC::JSGlobalObject* global, std::string_view message, const char* code = nullptr)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
    if (code)
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
    JSC::throwException(global, scope, error);
}

// Calls a handler with the socket as `this` inside the event loop's bracket; an exception goes to
// `error`, else to the uncaught-exception path.
void call(UdpSocket* record, JSValue callback, std::initializer_list<JSValue> arguments)
{
    Host::GlobalObject* global = record->global;
    VirtualMachine* machine = global->virtualMachine();
    // Handlers are optional, so a value that cannot be called is skipped quietly. No script is
    // started once the machine is shutting down.
    if (!callback || !callback.isCallable() || !machine || machine->is_shutting_down)
        return;
    JSC::VM& vm = global->vm();
    EventLoop* loop = machine->loop();
    loop->enter();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Values in this buffer are visible to the garbage collector, which a plain vector on the heap
    // would not guarantee.
    JSC::MarkedArgumentBuffer list;
    for (JSValue argument : arguments)
        list.append(argument);
    JSC::call(global, callback, JSC::getCallData(callback), record->object.get(), list);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination request is not an error for script to handle: it stays pending so that the
        // VM can unwind.
        if (!vm.isTerminationException(exception)) {
            JSValue error = exception->value();
            // The pending exception has to be cleared before another script function can be
            // called; its value was taken out just above.
            scope.clearException();
            JSValue handler = record->on_error.get();
            // When the error handler is itself what threw, it is not called again with its own
            // error; that error goes straight to the uncaught path.
            if (handler && handler.isCallable() && handler != callback) {
                JSC::MarkedArgumentBuffer error_arguments;
                // The same arguments as layer_error passes, socket then error, so a handler need
                // not tell the two sources apart by shape.
                error_arguments.append(record->object.get());
                error_arguments.append(error);
                JSC::call(global, handler, JSC::getCallData(handler), record->object.get(), error_arguments);
                // A throw from the error handler replaces the first error: the new value is what
                // gets reported as uncaught.
                if (JSC::Exception* again = scope.exception()) {
                    if (!vm.isTerminationException(again)) {
                        JSValue value = again->value();
                        scope.clearException();
                        machine->uncaught_exception(global, JSValue::encode(value), false);
                    }
                }
            } else {
                machine->uncaught_exception(global, JSValue::encode(error), false);
            }
        }
    }
    // Leaves the bracket after the error handler has run too, so the callback and its error
    // handling share one enter and exit pair.
    loop->exit();
}

// Turns a system address into text and a host-order port. A family other than IPv4 or IPv6 gives
// an empty string and port 0.
std::string address_text(const sockaddr_storage* peer, int& port)
{
    // Sized for the longest IPv6 text, which also covers IPv4, and zeroed so that an unhandled
    // family reads as an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (peer->ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(peer);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (peer->ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
        // An IPv4 peer of a dual-stack socket reads as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            ::inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&in6->sin6_addr) + 12, text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    return text;
}

// Wraps one datagram's bytes in the kind of object the socket was set up for. An empty value means
// that the object could not be made.
JSValue received_value(Host::GlobalObject* global, BinaryType type, const uint8_t* bytes, size_t length)
{
    if (type == BinaryType::array_buffer) {
        // Copies the bytes into memory of its own, so script can keep the result after the layer
        // reuses its packet buffer.
        auto buffer = JSC::ArrayBuffer::tryCreate(std::span<const uint8_t>(bytes, length));
        if (!buffer)
            return {};
        return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
    }
    if (type == BinaryType::uint8_array) {
        // The new array's memory is not zeroed, so the copy below must fill all of it. A datagram
        // of length 0 is valid and yields an empty array.
        JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), length);
        if (array && length)
            std::memcpy(array->typedVector(), bytes, length);
        return array;
    }
    return buffer::create_buffer(global, bytes, length);
}

// The layer reports datagrams in batches. They are delivered in batch order, each through its own
// call, so a handler that throws on one has its error routed before the next is delivered.
void layer_data(us_udp_socket_t* socket, us_udp_packet_buffer* packets, int count)
{
    auto* record = static_cast<UdpSocket*>(socket->user);
    if (!record || !record->on_data.get())
        return;
    JSC::VM& vm = record->global->vm();
    for (int i = 0; i < count && record->socket; ++i) {
        int port = 0;
        std::string from = address_text(us_udp_packet_peer(packets, i), port);
        JSValue data = received_value(record->global, record->binary_type, reinterpret_cast<const uint8_t*>(us_udp_packet_payload(packets, i)),
            size_t(us_udp_packet_length(packets, i)));
        // An empty value means the wrapper could not be built; the rest of the batch is dropped
        // with it.
        if (!data)
            return;
        // The handler receives the socket, the data, the sender's port and the sender's address,
        // in that order.
        call(record, record->on_data.get(), { record->object.get(), data, JSC::jsNumber(port), string_of(vm, from) });
    }
}

// Tells script that the socket can take more data, after a send that returned false or a sendMany
// that returned a smaller count.
void layer_drain(us_udp_socket_t* socket)
{
    auto* record = static_cast<UdpSocket*>(socket->user);
    if (record && record->on_drain.get())
        call(record, record->on_drain.get(), { record->object.get() });
}

// A datagram's failure the system reported on reading (node's "recvmsg" error): told to the
// `error` handler, and the socket stays open.
void layer_error(us_udp_socket_t* socket, int error)
{
    auto* record = static_cast<UdpSocket*>(socket->user);
    if (!record || !record->on_error.get())
        return;
    JSC::VM& vm = record->global->vm();
    // An error number without a known name is still reported, under the name UNKNOWN.
    std::string name(SystemErrno::has_name(error) ? SystemErrno::name(error) : "UNKNOWN");
    JSC::JSObject* failure = JSC::createError(record->global, bridge::string_from_utf8("recvmsg " + name));
    // Node gives errno as a negative number, so an error of 111 is stored as -111.
    failure->putDirect(vm, name_of(vm, "errno"), JSC::jsNumber(-error));
    failure->putDirect(vm, name_of(vm, "code"), string_of(vm, name));
    failure->putDirect(vm, name_of(vm, "syscall"), string_of(vm, "recvmsg"));
    call(record, record->on_error.get(), { record->object.get(), failure });
}

// Runs when the layer closes the socket. The record stays in live with a null socket, so methods
// answer as for a closed one. During udpClose the user pointer is already null and this does
// nothing.
void layer_close(us_udp_socket_t* socket)
{
    if (auto* record = static_cast<UdpSocket*>(socket->user))
        record->socket = nullptr;
}

// An IP address and port as a socket address; false when the text is not an address.
bool socket_address(const std::string& host, int port, sockaddr_storage& out)
{
    // Starts from zeros, so fields that are not set below, such as the IPv6 flow information, hold
    // no stale bytes.
    out = {};
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    // IPv4 is tried first, then IPv6 with an optional zone. Host names are not resolved here: they
    // fail both parses and the function returns false.
    if (::inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(port));
        return true;
    }
    std::string text = host;
    unsigned scope = 0;
    // In fe80::1%eth0 the percent sign is at index 7, so the interface name starts at index 8 and
    // the address is cut to fe80::1. The name must be read before the cut removes it.
    size_t percent = text.find('%');
    if (percent != std::string::npos) {
        // Gives 0 when no interface has that name, which leaves the address without a scope.
        scope = ::if_nametoindex(text.c_str() + percent + 1);
        text.resize(percent);
    }
    if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        in6->sin6_scope_id = scope;
        return true;
    }
    return false;
}

// A dual-stack (IPv6) socket reaches IPv4 peers through their mapped addresses.
void map_for_socket(UdpSocket* record, sockaddr_storage& address)
{
    // The record does not store the socket's family, so the system is asked for the local address.
    // If that fails, the destination is left as it was.
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (::getsockname(us_poll_fd(&record->socket->poll), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return;
    // Work is needed just for an IPv4 destination on an IPv6 socket; other pairs go to the system
    // unchanged.
    if (local.ss_family != AF_INET6 || address.ss_family != AF_INET)
        return;
    // A copy is needed because v6 points at the same storage, and clearing it would wipe the IPv4
    // address and port.
    sockaddr_in v4 = *reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    *v6 = {};
    v6->sin6_family = AF_INET6;
    // Already in network byte order, so it is moved without conversion.
    v6->sin6_port = v4.sin_port;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&v6->sin6_addr);
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes + 12, &v4.sin_addr, 4);
}

// The bytes to send: a string's UTF-8, or a byte view's bytes read in place. Taken after every
// argument conversion (which may run script), since the kernel copies them before any script runs.
struct Payload {
    // Points into owned for a string and into the view's own memory otherwise. A filled Payload
    // must stay where it is, because moving a short string can move its characters too.
    const char* data = nullptr;
    size_t length = 0;
    std::string owned;
    // The view whose buffer was pinned for this payload, or 0. The destructor undoes the pin on
    // every way out, including after a thrown error, so a filled Payload must not be copied.
    EncodedJSValue pinned = 0;
    ~Payload()
    {
        if (pinned)
            JSValue__unpinArrayBuffer(pinned);
    }
};

void throw_not_a_payload(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSObject* error = JSC::createTypeError(global, "Expected a string, an ArrayBuffer or a typed array to send"_s);
    error->putDirect(global->vm(), name_of(global->vm(), "code"), string_of(global->vm(), "ERR_INVALID_ARG_TYPE"));
    JSC::throwException(global, scope, error);
}

// Tests the kind of value without keeping anything: a pin taken by the peek is given back at once.
// The bytes are fetched again by payload_of when the send is about to happen.
bool is_payload(JSValue value)
{
    if (value.isString())
        return true;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes peeked = JSValue__peekBytes(JSValue::encode(value), &bytes, &length);
    if (peeked == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(JSValue::encode(value));
    return peeked != BorrowedBytes::None;
}

// Fills out for one send. On false an exception is pending and nothing may be sent; on true the
// bytes stay usable as long as out lives and the value stays reachable.
bool payload_of(JSC::JSGlobalObject* global, JSValue value, Payload& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (value.isString()) {
        // Building the flat text of a string can fail, for example for lack of memory, so the
        // exception check comes before the bytes are used.
        out.owned = bridge::utf8_from_string(value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        out.data = out.owned.data();
        out.length = out.owned.size();
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__peekBytes(JSValue::encode(value), &bytes, &length);
    if (borrowed == BorrowedBytes::None) {
        throw_not_a_payload(global);
        return false;
    }
    // Recorded for the destructor in this case alone, since the other borrowed kinds have no pin
    // to release.
    if (borrowed == BorrowedBytes::Pinned)
        out.pinned = JSValue::encode(value);
    out.data = reinterpret_cast<const char*>(bytes);
    out.length = length;
    return true;
}

// send(data[, port, address]) -> whether the packet went out now (false: the kernel queue is full).
JSC_DEFINE_HOST_FUNCTION(udpSend, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket) {
        throw_error(global, "Socket is closed", "ERR_SOCKET_DGRAM_NOT_RUNNING");
        return {};
    }
    JSValue data = frame->argument(0);
    Payload payload;
    // A wrong payload is reported before the address is read.
    if (!is_payload(data)) {
        throw_not_a_payload(global);
        return {};
    }
    sockaddr_storage address {};
    const sockaddr* destination = nullptr;
    // The address decides the form of the call. Without one, a connected socket sends to its peer
    // and ignores a port argument, while an unconnected socket throws.
    if (frame->argumentCount() >= 3 && !frame->argument(2).isUndefined()) {
        if (record->connected) {
            throw_error(global, "Already connected", "ERR_SOCKET_DGRAM_IS_CONNECTED");
            return {};
        }
        // Both conversions can run script through toString or valueOf, and each may throw, so each
        // is checked before going on.
        std::string host = bridge::utf8_from_string(frame->argument(2).toWTFString(global));
        RETURN_IF_EXCEPTION(scope, {});
        double port = frame->argument(1).toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (!socket_address(host, int(port), address)) {
            throw_error(global, "Expected an IP address to send to", "ERR_INVALID_ARG_VALUE");
            return {};
        }
        map_for_socket(record, address);
        destination = reinterpret_cast<const sockaddr*>(&address);
    } else if (!record->connected) {
        throw_error(global, "Expected a port and an address to send to", "ERR_SOCKET_DGRAM_NOT_CONNECTED");
        return {};
    }
    // Comes after the address conversions, because script run by them could have changed the
    // buffer behind the view.
    if (!payload_of(global, data, payload))
        return {};
    const char* payloads[1] = { payload.data };
    size_t lengths[1] = { payload.length };
    const sockaddr* addresses[1] = { destination };
    // The layer takes parallel arrays, here of length 1. For a connected socket the whole address
    // array is null, not an array holding a null entry.
    int sent = us_udp_socket_send(record->socket, payloads, lengths, destination ? addresses : nullptr, 1);
    if (sent < 0) {
        // The layer returns -1 and leaves the reason in errno.
        int error = errno;
        std::string name(SystemErrno::has_name(error) ? SystemErrno::name(error) : "UNKNOWN");
        throw_error(global, "send " + name, name.c_str());
        return {};
    }
    // With one packet offered, the count is 1 if it went out and 0 if the kernel had no room.
    return JSValue::encode(JSC::jsBoolean(sent == 1));
}

// sendMany(packets): many datagrams in one call to the layer, which batches them into as few
// system calls as it can. A connected socket takes payloads; an unconnected one payload, port,
// address triples. Returns how many went out (fewer when the socket would block; drain follows).
JSC_DEFINE_HOST_FUNCTION(udpSendMany, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket) {
        throw_error(global, "Socket is closed", "ERR_SOCKET_DGRAM_NOT_RUNNING");
        return {};
    }
    if (frame->argumentCount() == 0) {
        throw_error(global, "Expected 1 argument, got 0");
        return {};
    }
    JSValue packets = frame->argument(0);
    if (!JSC::isArray(global, packets)) {
        JSC::JSObject* error = JSC::createTypeError(global, "Expected first argument to be a array for 'sendMany'."_s);
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_INVALID_ARG_TYPE"));
        JSC::throwException(global, scope, error);
        return {};
    }
    JSC::JSObject* array = JSC::asObject(packets);
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, {});
    // On an unconnected socket six elements make two packets, while seven leave a remainder of 1
    // and are refused. On a connected socket every element is a packet.
    unsigned stride = record->connected ? 1 : 3;
    if (length % stride) {
        throw_error(global, "Expected 3 arguments for each packet");
        return {};
    }
    size_t count = size_t(length / stride);
    // The payload values stay reachable (and their buffers pinned) until the send is done.
    JSC::MarkedArgumentBuffer values;
    // Left empty for a connected socket; further down, emptiness is what tells the layer call to
    // pass no addresses.
    std::vector<sockaddr_storage> addresses(record->connected ? 0 : count);
    // Carries the port from its element to the next one, where the address completes the packet.
    JSValue port;
    for (uint64_t i = 0; i < length; ++i) {
        JSValue element = array->get(global, unsigned(i));
        RETURN_IF_EXCEPTION(scope, {});
        // With triples, index 4 gives 4 % 3 = 1 and is a port, and index 5 is the address of
        // packet 5 / 3 = 1. A connected socket always takes the payload case.
        switch (record->connected ? 0 : i % 3) {
        case 0:
            // A String object, as made by new String, is turned into a plain string first, because
            // is_payload accepts primitive strings and byte views.
            if (element.isObject() && JSC::asObject(element)->inherits<JSC::StringObject>()) {
                element = element.toString(global);
                RETURN_IF_EXCEPTION(scope, {});
            }
            if (!is_payload(element)) {
                throw_error(global, "Expected ArrayBufferView or string as payload");
                return {};
            }
            // Just the value is collected here. Its bytes are borrowed in a second pass, after the
            // last element has been read, since reading elements can run script.
            values.append(element);
            break;
        case 1:
            port = element;
            break;
        default: {
            std::string host = bridge::utf8_from_string(element.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, {});
            double number = port.toNumber(global);
            RETURN_IF_EXCEPTION(scope, {});
            sockaddr_storage& address = addresses[size_t(i / 3)];
            if (!socket_address(host, int(number), address)) {
                throw_error(global, "Invalid address");
                return {};
            }
            map_for_socket(record, address);
        }
        }
    }
    if (values.size() != count) {
        throw_error(global, "Mismatch between array length property and number of items");
        return {};
    }
    // Created at full size and not grown afterwards, because data points into these payloads and a
    // reallocation would move short strings.
    std::vector<Payload> payloads(count);
    std::vector<const char*> data(count);
    std::vector<size_t> lengths(count);
    std::vector<const sockaddr*> destinations(addresses.size());
    for (size_t i = 0; i < count; ++i) {
        if (!payload_of(global, values.at(i), payloads[i]))
            return {};
        data[i] = payloads[i].data;
        lengths[i] = payloads[i].length;
        if (!addresses.empty())
            destinations[i] = reinterpret_cast<const sockaddr*>(&addresses[i]);
    }
    if (!record->socket) {
        throw_error(global, "Socket is closed", "ERR_SOCKET_DGRAM_NOT_RUNNING");
        return {};
    }
    // An empty array is a valid call that sends nothing, and the layer is not asked.
    if (count == 0)
        return JSValue::encode(JSC::jsNumber(0));
    // The layer counts packets in an int, so a larger count is capped; the returned number then
    // tells script how many went out.
    int sent = us_udp_socket_send(record->socket, data.data(), lengths.data(), destinations.empty() ? nullptr : destinations.data(), int(std::min<size_t>(count, INT32_MAX)));
    if (sent < 0) {
        int error = errno;
        // Unlike send, this names three causes and reports all other errors as EINVAL.
        const char* code = error == EMSGSIZE ? "EMSGSIZE" : error == ENETUNREACH ? "ENETUNREACH" : error == EACCES ? "EACCES" : "EINVAL";
        throw_error(global, std::string("send ") + code, code);
        return {};
    }
    return JSValue::encode(JSC::jsNumber(sent));
}

// Closing twice is harmless to the caller: a second call finds no open socket and returns
// undefined.
JSC_DEFINE_HOST_FUNCTION(udpClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket)
        return JSValue::encode(JSC::jsUndefined());
    us_udp_socket_t* socket = record->socket;
    // Both links are cut before the layer closes the socket, so layer_close finds no record to
    // touch.
    record->socket = nullptr;
    socket->user = nullptr;
    us_udp_socket_close(socket);
    // Must follow the clearing of the socket pointer, which is what makes the wanted hold false,
    // and must come before the record is deleted.
    update_hold(record);
    // The key is read from the record, so this has to come before the delete. Deleting the record
    // then releases the strong handles, and the script object can be collected.
    live->erase(record->object.get());
    delete record;
    return JSValue::encode(JSC::jsUndefined());
}

// Shared by ref and unref. It stores the wish and lets update_hold act on it, so repeated calls
// change nothing and a receiver that is no socket is ignored.
template<bool referenced>
JSC::EncodedJSValue set_referenced(JSC::CallFrame* frame)
{
    if (UdpSocket* record = socket_of(frame->thisValue())) {
        record->ref_wanted = referenced;
        update_hold(record);
    }
    return JSValue::encode(JSC::jsUndefined());
}
JSC_DEFINE_HOST_FUNCTION(udpRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_referenced<true>(frame); }
JSC_DEFINE_HOST_FUNCTION(udpUnref, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_referenced<false>(frame); }

JSC_DEFINE_HOST_FUNCTION(udpConnect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket) {
        throw_error(global, "Socket is closed", "ERR_SOCKET_DGRAM_NOT_RUNNING");
        return {};
    }
    std::string host = bridge::utf8_from_string(frame->argument(0).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    double port = frame->argument(1).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Checked after the arguments are converted, so a bad argument is reported ahead of an
    // existing connection.
    if (record->connected) {
        throw_error(global, "Already connected", "ERR_SOCKET_DGRAM_IS_CONNECTED");
        return {};
    }
    // The host goes to the layer as text, without passing through socket_address. Any failure is
    // told to script as EINVAL.
    int result = us_udp_socket_connect(record->socket, host.c_str(), uint16_t(port));
    if (result != 0) {
        throw_error(global, "connect EINVAL", "EINVAL");
        return {};
    }
    // Set after success alone, so a failed connect leaves the socket in its unconnected form with
    // send still needing an address.
    record->connected = true;
    return JSValue::encode(JSC::jsUndefined());
}

// A closed socket and an unconnected one get the same error here. After success, send and sendMany
// need addresses again.
JSC_DEFINE_HOST_FUNCTION(udpDisconnect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || !record->connected) {
        throw_error(global, "Not connected", "ERR_SOCKET_DGRAM_NOT_CONNECTED");
        return {};
    }
    us_udp_socket_disconnect(record->socket);
    record->connected = false;
    return JSValue::encode(JSC::jsUndefined());
}

// The option setters: true, or the negative errno of what refused the value (the socket itself,
// or the system), as node's handle answers. Numbers are taken as 32-bit integers, as node takes them.
JSValue setter_result(int result)
{
    // Reads errno, so it must be called directly after the layer call whose result it is given,
    // with nothing in between that could change it.
    return result == 0 ? JSC::jsBoolean(true) : JSC::jsNumber(-errno);
}

// One body for four setters: 0 is broadcast, 1 the unicast TTL, 2 the multicast TTL and 3
// multicast loopback. The first and last take booleans, the middle two numbers.
template<int which>
JSC::EncodedJSValue set_option(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    UdpSocket* record = socket_of(frame->thisValue());
    int value = 0;
    if (which == 0 || which == 3) {
        value = frame->argument(0).toBoolean(global) ? 1 : 0;
    } else {
        value = frame->argument(0).toInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        // A multicast TTL of 0 is valid: the datagram stays on this host.
        int lowest = which == 2 ? 0 : 1;
        // A TTL is one byte in the IP header. For example 255 passes, 256 gives -EINVAL, and 0
        // passes for multicast but not for unicast.
        if (value < lowest || value > 255)
            return JSValue::encode(JSC::jsNumber(-EINVAL));
    }
    // Tested after the value, so a bad TTL on a closed socket answers -EINVAL, not -EBADF.
    if (!record || !record->socket)
        return JSValue::encode(JSC::jsNumber(-EBADF));
    int result = 0;
    switch (which) {
    case 0: result = us_udp_socket_set_broadcast(record->socket, value); break;
    case 1: result = us_udp_socket_set_ttl_unicast(record->socket, value); break;
    case 2: result = us_udp_socket_set_ttl_multicast(record->socket, value); break;
    default: result = us_udp_socket_set_multicast_loopback(record->socket, value); break;
    }
    return JSValue::encode(setter_result(result));
}
JSC_DEFINE_HOST_FUNCTION(udpSetBroadcast, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return set_option<0>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpSetTTL, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return set_option<1>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpSetMulticastTTL, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return set_option<2>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpSetMulticastLoopback, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return set_option<3>(g, f); }

// Has three outcomes: true with given false for undefined or null, true with given true for a
// parsed address, and false for text that is not an IP address. Callers that require the address
// must test both.
bool optional_address(JSC::JSGlobalObject* global, JSValue value, sockaddr_storage& out, bool& given)
{
    given = false;
    if (value.isUndefinedOrNull())
        return true;
    std::string text = bridge::utf8_from_string(value.toWTFString(global));
    given = true;
    // Multicast options use the address alone, so the port is 0.
    return socket_address(text, 0, out);
}

JSC_DEFINE_HOST_FUNCTION(udpSetMulticastInterface, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    sockaddr_storage address {};
    bool given = false;
    // The text is read before the socket is asked.
    if (!optional_address(global, frame->argument(0), address, given) || !given)
        return JSValue::encode(JSC::jsNumber(-EINVAL));
    if (!record || !record->socket)
        return JSValue::encode(JSC::jsNumber(-EBADF));
    return JSValue::encode(setter_result(us_udp_socket_set_multicast_interface(record->socket, &address)));
}

// One body for joining and leaving, with or without a source. It answers false for a closed socket
// or an unusable address, a negative errno when the system refuses, and true on success.
template<bool leave, bool source_specific>
JSC::EncodedJSValue membership(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket)
        return JSValue::encode(JSC::jsBoolean(false));
    // Steps through the arguments: group, interface for the plain form, and source, group,
    // interface for the source-specific one.
    unsigned at = 0;
    sockaddr_storage source {}, group {}, interface_address {};
    bool given = false;
    if (source_specific && (!optional_address(global, frame->argument(at++), source, given) || !given))
        return JSValue::encode(JSC::jsBoolean(false));
    if (!optional_address(global, frame->argument(at++), group, given) || !given)
        return JSValue::encode(JSC::jsBoolean(false));
    // The interface may be left out, and a null pointer then goes to the layer. Text that is given
    // but does not parse still fails the call.
    bool has_interface = false;
    if (!optional_address(global, frame->argument(at), interface_address, has_interface))
        return JSValue::encode(JSC::jsBoolean(false));
    int result = source_specific
        ? us_udp_socket_set_source_membership(record->socket, &source, &group, has_interface ? &interface_address : nullptr, leave)
        : us_udp_socket_set_membership(record->socket, &group, has_interface ? &interface_address : nullptr, leave);
    // What the system refused is told by its errno (leaving a group never joined is EADDRNOTAVAIL).
    if (result != 0)
        return JSValue::encode(JSC::jsNumber(-errno));
    return JSValue::encode(JSC::jsBoolean(true));
}
JSC_DEFINE_HOST_FUNCTION(udpAddMembership, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return membership<false, false>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpDropMembership, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return membership<true, false>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpAddSourceMembership, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return membership<false, true>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpDropSourceMembership, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return membership<true, true>(g, f); }

// The bound address { address, family, port }, or the connected peer's.
template<bool remote>
JSC::EncodedJSValue address_value(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || (remote && !record->connected))
        return JSValue::encode(JSC::jsUndefined());
    // The system is asked on each read, so a socket bound to port 0 shows the port it was really
    // given.
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    int fd = us_poll_fd(&record->socket->poll);
    if ((remote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length)) != 0)
        return JSValue::encode(JSC::jsUndefined());
    int port = 0;
    std::string text = address_text(&storage, port);
    JSC::VM& vm = global->vm();
    bool v6 = storage.ss_family == AF_INET6 && text.find(':') != std::string::npos;
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, name_of(vm, "address"), string_of(vm, text));
    object->putDirect(vm, name_of(vm, "family"), string_of(vm, v6 ? "IPv6" : "IPv4"));
    object->putDirect(vm, name_of(vm, "port"), JSC::jsNumber(port));
    return JSValue::encode(object);
}
JSC_DEFINE_HOST_FUNCTION(udpGetAddress, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_value<false>(g, f); }
JSC_DEFINE_HOST_FUNCTION(udpGetRemoteAddress, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_value<true>(g, f); }

JSC_DEFINE_HOST_FUNCTION(udpGetPort, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsNumber(us_udp_socket_bound_port(record->socket)));
}

// The descriptor, for handing the socket to another process; -1 once closed.
JSC_DEFINE_HOST_FUNCTION(udpGetFd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    return JSValue::encode(JSC::jsNumber(record && record->socket ? us_poll_fd(&record->socket->poll) : -1));
}

// Also true for a receiver that is not a live socket, so the getter does not throw.
JSC_DEFINE_HOST_FUNCTION(udpGetClosed, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    UdpSocket* record = socket_of(frame->thisValue());
    return JSValue::encode(JSC::jsBoolean(!record || !record->socket));
}

// Methods are not enumerable, so listing a socket's keys does not show them. The length argument
// becomes the function's own length property.
void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function, unsigned length)
{
    WTF::String text = WTF::String::fromLatin1(name);
    object->putDirect(vm, JSC::Identifier::fromString(vm, text), JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// Defines an accessor without a setter, so script cannot assign to these properties; in strict
// mode an attempt throws.
void put_getter(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function)
{
    WTF::String text = WTF::String::fromLatin1(name);
    auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, text), function, JSC::ImplementationVisibility::Public);
    object->putDirectAccessor(global, JSC::Identifier::fromString(vm, text), JSC::GetterSetter::create(vm, global, getter, nullptr),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum));
}

// Finds or builds the prototype for a global object. Objects of one global must share its own
// functions, so an entry is not reused for another global.
JSC::JSObject* prototype_of(Host::GlobalObject* global)
{
    if (!prototypes)
        prototypes = new std::vector<std::pair<Host::GlobalObject*, JSC::Strong<JSC::JSObject>>>();
    for (auto& entry : *prototypes) {
        if (entry.first == global)
            return entry.second.get();
    }
    JSC::VM& vm = global->vm();
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_function(vm, global, prototype, "send", udpSend, 3);
    put_function(vm, global, prototype, "sendMany", udpSendMany, 1);
    put_function(vm, global, prototype, "close", udpClose, 0);
    put_function(vm, global, prototype, "ref", udpRef, 0);
    put_function(vm, global, prototype, "unref", udpUnref, 0);
    put_function(vm, global, prototype, "connect", udpConnect, 2);
    put_function(vm, global, prototype, "disconnect", udpDisconnect, 0);
    put_function(vm, global, prototype, "setBroadcast", udpSetBroadcast, 1);
    put_function(vm, global, prototype, "setTTL", udpSetTTL, 1);
    put_function(vm, global, prototype, "setMulticastTTL", udpSetMulticastTTL, 1);
    put_function(vm, global, prototype, "setMulticastLoopback", udpSetMulticastLoopback, 1);
    put_function(vm, global, prototype, "setMulticastInterface", udpSetMulticastInterface, 1);
    put_function(vm, global, prototype, "addMembership", udpAddMembership, 2);
    put_function(vm, global, prototype, "dropMembership", udpDropMembership, 2);
    put_function(vm, global, prototype, "addSourceSpecificMembership", udpAddSourceMembership, 3);
    put_function(vm, global, prototype, "dropSourceSpecificMembership", udpDropSourceMembership, 3);
    put_getter(vm, global, prototype, "address", udpGetAddress);
    put_getter(vm, global, prototype, "remoteAddress", udpGetRemoteAddress);
    put_getter(vm, global, prototype, "port", udpGetPort);
    put_getter(vm, global, prototype, "closed", udpGetClosed);
    put_getter(vm, global, prototype, "fd", udpGetFd);
    // The strong handle keeps the prototype alive between sockets, even when none is open.
    prototypes->emplace_back(global, JSC::Strong<JSC::JSObject>(vm, prototype));
    return prototype;
}

// Kiv.udpSocket({ hostname, port, flags, binaryType, socket: { data, drain, error }, connect })
// -> a promise of the bound socket.
JSC_DEFINE_HOST_FUNCTION(kivUdpSocket, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    JSC::JSObject* options = value.isObject() ? JSC::asObject(value) : nullptr;
    // Without an options object each read gives undefined and the defaults apply. A read can run a
    // getter, which is why an exception check follows each one.
    auto get = [&](const char* name) { return options ? options->get(global, name_of(vm, name)) : JSC::jsUndefined(); };
    auto* record = new UdpSocket();
    record->global = global;
    std::string hostname = "0.0.0.0";
    JSValue host = get("hostname");
    RETURN_IF_EXCEPTION(scope, {});
    // An empty string counts as no host name and keeps the default, which binds to all IPv4
    // interfaces.
    if (host.isString() && JSC::asString(host)->length())
        hostname = bridge::utf8_from_string(host.toWTFString(global));
    JSValue port_value = get("port");
    RETURN_IF_EXCEPTION(scope, {});
    // A value that is not a number counts as 0, which lets the system choose a free port.
    int port = port_value.isNumber() ? int(port_value.asNumber()) : 0;
    JSValue flags_value = get("flags");
    RETURN_IF_EXCEPTION(scope, {});
    uint32_t flags = flags_value.isNumber() ? uint32_t(flags_value.asNumber()) : 0;
    JSValue binary_type = get("binaryType");
    RETURN_IF_EXCEPTION(scope, {});
    if (binary_type.isString()) {
        WTF::String name = binary_type.toWTFString(global);
        record->binary_type = name == "arraybuffer"_s ? BinaryType::array_buffer : name == "uint8array"_s ? BinaryType::uint8_array : BinaryType::buffer;
    }
    JSValue handlers = get("socket");
    RETURN_IF_EXCEPTION(scope, {});
    if (handlers.isObject()) {
        JSC::JSObject* set = JSC::asObject(handlers);
        JSValue data = set->get(global, name_of(vm, "data"));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue drain = set->get(global, name_of(vm, "drain"));
        RETURN_IF_EXCEPTION(scope, {});
        JSValue error = set->get(global, name_of(vm, "error"));
        RETURN_IF_EXCEPTION(scope, {});
        // The handlers are checked before a socket exists, so a wrong one throws directly from the
        // call; a failed bind rejects the promise instead.
        for (JSValue callback : { data, drain, error }) {
            if (!callback.isUndefinedOrNull() && !callback.isCallable()) {
                // The layer has not seen the record yet, so it can simply be deleted.
                delete record;
                throw_error(global, "Expected the socket callbacks to be functions", "ERR_INVALID_ARG_TYPE");
                return {};
            }
        }
        record->on_data.set(vm, data);
        record->on_drain.set(vm, drain);
        record->on_error.set(vm, error);
    }
    // Node's flags (4 reusePort, 8 ipv6Only, 16 reuseAddr) map onto the layer's option bits.
    uint32_t layer_options = 0;
    // For example flags of 12 are 8 + 4 and set both layer options, while 4, 16 and 20 all come
    // down to the same reuse option.
    if (flags & 8)
        layer_options |= LIBUS_SOCKET_IPV6_ONLY;
    if (flags & (4 | 16))
        layer_options |= LIBUS_LISTEN_REUSE_PORT;
    // Prefers the loop already behind this thread's sockets and falls back to the thread's uWS
    // loop.
    us_loop_t* loop = us_loop_of_socket_loop(SocketLoop::thread_loop());
    if (!loop)
        loop = uWS::Loop::get();
    // `fd`: a datagram descriptor to take over (one passed from another process); `receive`
    // false holds the socket without reading it.
    JSValue fd_value = get("fd");
    RETURN_IF_EXCEPTION(scope, {});
    JSValue receive_value = get("receive");
    RETURN_IF_EXCEPTION(scope, {});
    int error = 0;
    // Zero is a valid descriptor. A negative or non-numeric value means none was given, and a new
    // socket is bound.
    if (fd_value.isNumber() && fd_value.asNumber() >= 0) {
        // The record is passed as the user pointer, which is how the layer callbacks find it
        // again.
        record->socket = us_adopt_udp_socket(loop, layer_data, layer_drain, layer_close, nullptr, int(fd_value.asNumber()), &error, record);
        if (record->socket) {
            sockaddr_storage local {};
            socklen_t length = sizeof local;
            int local_port = 0;
            // An adopted socket was bound elsewhere, so the hostname option does not describe it;
            // the system's address replaces it when it can be read.
            if (::getsockname(int(fd_value.asNumber()), reinterpret_cast<sockaddr*>(&local), &length) == 0)
                hostname = address_text(&local, local_port);
        }
    } else {
        record->socket = us_create_udp_socket(loop, layer_data, layer_drain, layer_close, nullptr, hostname.c_str(), uint16_t(port), layer_options, &error, record);
    }
    // The error callback is not among the arguments of the two creating functions, so it is set on
    // the socket afterwards.
    if (record->socket)
        record->socket->on_error = layer_error;
    // Just the value false stops reading; a missing or other value leaves it on.
    if (record->socket && receive_value.isFalse())
        us_udp_socket_set_receiving(record->socket, 0);
    JSC::JSPromise* promise = JSPromise__create(global);
    if (!record->socket) {
        JSC::JSObject* failure;
        if (error > 0) {
            std::string name(SystemErrno::has_name(error) ? SystemErrno::name(error) : "UNKNOWN");
            // Node names the port only when one was asked for.
            std::string message = "bind " + name + " " + hostname + (port ? ":" + std::to_string(port) : "");
            failure = JSC::createError(global, bridge::string_from_utf8(message));
            failure->putDirect(vm, name_of(vm, "code"), string_of(vm, name));
            failure->putDirect(vm, name_of(vm, "errno"), JSC::jsNumber(-error));
            failure->putDirect(vm, name_of(vm, "syscall"), string_of(vm, "bind"));
            failure->putDirect(vm, name_of(vm, "address"), string_of(vm, hostname));
            if (port)
                failure->putDirect(vm, name_of(vm, "port"), JSC::jsNumber(port));
        } else {
            // No error number (a host name that resolves to nothing): nothing to name.
            failure = JSC::createError(global, "Failed to bind socket"_s);
        }
        // No socket was made, so the layer holds no pointer to the record; the error object has
        // already taken what it needs.
        delete record;
        JSPromise__reject(promise, global, JSValue::encode(failure));
        return JSValue::encode(promise);
    }
    record->hostname = hostname;
    JSC::JSObject* object = JSC::constructEmptyObject(global, prototype_of(global));
    // The strong handle is set before the raw pointer goes into live, so the key cannot be
    // collected while it is in the map.
    record->object.set(vm, object);
    if (!live)
        live = new std::unordered_map<JSC::JSObject*, UdpSocket*>();
    (*live)[object] = record;
    object->putDirect(vm, name_of(vm, "hostname"), string_of(vm, hostname));
    // ref_wanted starts true, so a new socket keeps the process running until it is closed or
    // unref is called.
    update_hold(record);
    JSValue connect = get("connect");
    RETURN_IF_EXCEPTION(scope, {});
    if (connect.isObject()) {
        JSValue peer = JSC::asObject(connect)->get(global, name_of(vm, "hostname"));
        JSValue peer_port = JSC::asObject(connect)->get(global, name_of(vm, "port"));
        RETURN_IF_EXCEPTION(scope, {});
        // A peer without a string hostname defaults to the local machine.
        std::string peer_host = peer.isString() ? bridge::utf8_from_string(peer.toWTFString(global)) : "127.0.0.1";
        // A failed connect does not reject the promise: script gets the bound socket, with
        // connected still false.
        if (us_udp_socket_connect(record->socket, peer_host.c_str(), uint16_t(peer_port.isNumber() ? peer_port.asNumber() : 0)) == 0)
            record->connected = true;
    }
    JSPromise__resolve(promise, global, JSValue::encode(object));
    return JSValue::encode(promise);
}

}  // namespace

// Makes kivUdpSocket reachable as Kiv.udpSocket. The per-thread maps need no setup here, as they
// are created on first use.
void register_script_udp()
{
    Host::register_kiv_function("udpSocket", kivUdpSocket);
}

}  // namespace kiv::script_udp
