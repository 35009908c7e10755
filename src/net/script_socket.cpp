/*
 * Gives script TCP, Unix-domain and TLS sockets over the uSockets layer, as plain objects whose
 * addresses are keys into per-thread maps of native records. kivConnect and kivListen read their
 * options in full, build a ScriptSocket or Listener record and hand the layer a pointer to it in
 * the socket's extension memory or as the group's owner. Events come back through the layer_
 * functions, which find the record there and call the script's handler set inside the event loop's
 * bracket. Writes go straight to the layer while nothing is queued; the buffered forms keep the
 * rest in a WriteQueue that flush empties, and a waiting end runs after it. A record is counted by
 * refs: one count stands for the connection and goes with layer_close or connect_failed, and code
 * that may run script takes another, because a callback can close the socket under it. The TLS
 * hooks run inside the handshake and ask script for keys, sessions, contexts and protocols without
 * entering that bracket.
 */
#include "net/script_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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
#include "buffer/encodings.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/vm_client_data.h"
#include "net/script_tls.h"
#include "web/blob.h"
#include "proto/server/loop_data.h"
#include "io/tls/tls.h"
#include "io/tls/tls_connection.h"
#include "io/tls/tls_option_texts.h"
#include "io/socket/usockets.h"
#include "sys/sys_error.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/loop/managed_task.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::script_sockets {

namespace {

using JSC::JSValue;

// The enumerators index both callback_names and Handlers::callbacks, so the two lists must keep
// the same order: on_timeout is 6 and callback_names[6] is "timeout". A new callback goes before
// callback_count in the enum and at the matching place in the names; read_handlers then picks it
// up from the options without further code.
enum Callback : uint8_t { on_open, on_data, on_drain, on_end, on_close, on_error, on_timeout, on_connect_error, on_handshake, on_session, on_keylog, on_connecting, callback_count };
constexpr const char* callback_names[callback_count] = {
    "open", "data", "drain", "end", "close", "error", "timeout", "connectError", "handshake", "session", "keylog", "connecting",
};

// The form in which received bytes reach the data callback. It also decides whether a large read
// can be handed over without a copy: taken_read_value does that for buffer and uint8_array, while
// array_buffer goes through the copying path.
enum class BinaryType : uint8_t { buffer, array_buffer, uint8_array };

// One handler set: a client socket's own, or a listener's, which its accepted sockets share.
struct Handlers {
    // A slot the script left out stays empty, and its get() gives an empty value that callers test
    // before they call or build arguments. Being strong handles, the slots keep the functions and
    // what they close over alive, which is why a finished socket lets go of its set.
    JSC::Strong<JSC::Unknown> callbacks[callback_count];
    BinaryType binary_type = BinaryType::buffer;
};

// What happens once the write buffer is empty after an end.
enum class EndMode : uint8_t { none, close, shutdown };

struct Listener;

// Bytes the transport has not taken yet, in order, in parts: bytes copied in, or the unsent rest
// of a large script buffer, held as it is (its buffer pinned, so that it is not detached meanwhile)
// instead of copied. Sent bytes move the front part's start offset instead of shifting the rest
// down on every partial send; a copied front is cut when an append finds it over half sent.
struct WriteQueue {
    // A part is of one kind for its whole life: with `held` set, `bytes` and `length` describe
    // script memory and `copy` stays empty; without it the bytes are in `copy`. `head` counts what
    // was already sent in both kinds, so data() and size() speak of the unsent rest.
    struct Part {
        std::string copy;
        RefPtr<JSC::ArrayBuffer> held;
        const char* bytes = nullptr;  // the held bytes
        size_t length = 0;            // of the held bytes
        size_t head = 0;
        const char* data() const { return (held ? bytes : copy.data()) + head; }
        size_t size() const { return (held ? length : copy.size()) - head; }
    };
    // Parts before index `first` are sent and already released; parts[first] is the front. `total`
    // is the sum of the unsent sizes, kept up to date by append, hold and consume, so that empty()
    // and size() need no walk over the parts.
    std::vector<Part> parts;
    size_t first = 0;
    size_t total = 0;

    // A record can go away with large script buffers still queued; clearing here gives their pins
    // back, without which those buffers could not be transferred by script afterwards.
    ~WriteQueue() { clear(); }
    bool empty() const { return total == 0; }
    size_t size() const { return total; }
    // The front part's bytes: what the next send takes.
    const char* data() const { return parts[first].data(); }
    // As with data(), there must be a front part: callers test empty() first, since parts[first]
    // does not exist in an empty queue.
    size_t front_size() const { return parts[first].size(); }
    void clear()
    {
        // Starts at `first` because consume has already released the parts before it.
        for (size_t i = first; i < parts.size(); i++)
            drop(parts[i]);
        parts.clear();
        first = 0;
        total = 0;
    }
    // Adds a copy of the bytes behind what is queued. An empty append leaves no part behind, which
    // matters because consume relies on the front part having something left to send.
    void append(const char* data, size_t length)
    {
        if (!length)
            return;
        // A fresh part is needed when nothing is queued, and also when the last part is a held
        // script buffer, whose memory cannot grow. The size test comes first because back() must
        // not be called on an empty vector.
        if (first == parts.size() || parts.back().held)
            parts.emplace_back();
        Part& last = parts.back();
        // Cuts the sent bytes off before the string grows. With 100 bytes of which 60 are sent, 60
        // * 2 >= 100 holds and the 40 unsent bytes move to the start; with 40 sent the string is
        // left alone. A cut therefore moves no more bytes than were sent since the last one, which
        // keeps the cost of many small appends in proportion.
        if (&last == &parts[first] && last.head && last.head * 2 >= last.copy.size()) {
            last.copy.erase(0, last.head);
            last.head = 0;
        }
        last.copy.append(data, length);
        total += length;
    }
    // `buffer` (not shared, not resizable) stays pinned until its bytes went out or the queue is cleared.
    void hold(JSC::ArrayBuffer* buffer, const char* data, size_t length)
    {
        // Each held part takes its own pin and gives it back in drop. The pin comes before the
        // pointer is stored, since from then on the queue reads this memory later, after script
        // has run.
        buffer->pin();
        Part& part = parts.emplace_back();
        part.held = buffer;
        part.bytes = data;
        part.length = length;
        total += length;
    }
    // Marks `length` bytes of the front part as sent. It must not exceed front_size(): the count
    // is applied to the front part alone and does not run on into the next. flush keeps to this by
    // offering the layer one part at a time.
    void consume(size_t length)
    {
        total -= length;
        Part& front = parts[first];
        front.head += length;
        if (front.size())
            return;
        drop(front);
        // When the last part is done, the vector and the index start over together, so a queue
        // that drains regularly does not collect dead entries at its front.
        if (++first == parts.size()) {
            parts.clear();
            first = 0;
        } else if (first >= 32 && first * 2 >= parts.size()) {
            // Dead entries are erased in bulk, once there are at least 32 and they make up half of
            // the vector. With 100 parts this happens at first = 50, where 50 entries go and 50
            // move down; erasing one per send would move the whole rest each time.
            parts.erase(parts.begin(), parts.begin() + std::ptrdiff_t(first));
            first = 0;
        }
    }

private:
    // Releases what a part owns while its entry stays in the vector, since the erase comes later.
    // Afterwards `held` is null, so dropping the same part again would not unpin twice.
    static void drop(Part& part)
    {
        // The reference is moved into a local, which keeps the buffer alive until unpin() has
        // returned even when the queue held the last reference.
        if (RefPtr<JSC::ArrayBuffer> buffer = std::exchange(part.held, nullptr))
            buffer->unpin();
        // Swapping with a temporary frees the string's memory now; clear() would keep its capacity
        // until the entry is erased.
        std::string().swap(part.copy);
    }
};

// State of one connection as script sees it. It begins with one count in `refs` for the
// connection, and it can outlive the close for as long as a running function holds a count, so
// code that called script must look at `closed` before it goes on.
struct ScriptSocket {
    Host::GlobalObject* global = nullptr;
    std::shared_ptr<Handlers> handlers;
    // Strong, so the object cannot be collected while the record lives. That also keeps the map
    // sound: its key is the object's address, which must not be reused by another object while the
    // entry exists.
    JSC::Strong<JSC::JSObject> object;
    // The promise of kivConnect until it is settled. layer_open resolves it; a failed connect or a
    // refused handshake rejects it. Those places clear the handle before or while they settle it,
    // so a later event finds nothing left to settle.
    JSC::Strong<JSC::JSPromise> promise;
    // Null before the layer has a socket for the connection and again after the close. While the
    // layer still works towards a socket, for example on a name with several addresses,
    // `connecting` is set instead, and layer_open swaps one for the other.
    us_socket_t* socket = nullptr;
    us_connecting_socket_t* connecting = nullptr;
    // Owned by the record and freed in release. It stays null for plain sockets, for accepted
    // sockets, which use the listener's context, and for the raw twin of an upgraded socket.
    SSL_CTX* tls_context = nullptr;
    WriteQueue write_buffer;
    // For a client, the name its server's certificate has to carry: layer_handshake checks it, and
    // it is sent as SNI unless it is an IP address. Accepted sockets leave it empty, and an empty
    // name skips the check.
    std::string server_name;
    // ALPN list (wire form) and a session to resume, given to the connection before its handshake.
    std::string alpn;
    // Session bytes to resume, used in layer_open for client connections; empty means a full
    // handshake is asked for.
    std::string session;
    // node:tls's pre-shared key chooser (see psk_server and psk_client).
    JSC::Strong<JSC::Unknown> psk_callback;
    // A server's session store of node:tls (see session_store and session_lookup).
    JSC::Strong<JSC::Unknown> session_cache;
    // A server's stapled OCSP responses (see certificate_status) and ALPN choice (see alpn_choice).
    JSC::Strong<JSC::Unknown> certificate_status;
    JSC::Strong<JSC::Unknown> alpn_callback;
    // A native reader taking the bytes instead of the `data` callback (see set_read_consumer).
    JSC::Strong<JSC::JSObject> consumer;
    // node:net's end asks to hear when the shutdown went out: the write side shuts down in the
    // loop's next writable event and this is called then, an I/O event as node's shutdown request.
    JSC::Strong<JSC::Unknown> shutdown_callback;
    // Set and cleared together with `consumer`. layer_data looks at this pointer first, so while
    // it is set the data callback gets nothing.
    ReadConsumer consume = nullptr;
    // Counts bytes the layer accepted, not those still queued; getBytesWritten adds the queue's
    // size to it.
    uint64_t bytes_written = 0;
    // Taken and given back by hand: a function that calls script or the layer raises it first and
    // ends with release. The starting count belongs to the connection.
    uint32_t refs = 1;
    EndMode end_mode = EndMode::none;
    // What script asked for through ref and unref. `holding` next to it records what was really
    // added to the loop's count, so that set_hold can compare the two and add or remove one hold.
    bool ref_wanted = true;
    bool holding = false;
    bool allow_half_open = false;
    bool is_server = false;
    // Becomes true in layer_open. Until then raw_write refuses, the buffered writes queue, and an
    // end waits for the flush that layer_open does.
    bool opened = false;
    bool closed = false;
    // Our write side has been shut down. raw_write answers -1 from then on, and when the peer's
    // end arrives with nothing queued, layer_end closes the socket.
    bool shut_down = false;
    bool authorized = false;
    // Guards run_open, which has two callers: layer_open for plain sockets, and layer_handshake
    // for TLS ones without a handshake callback.
    bool open_called = false;
    bool handshake_done = false;
    bool reject_unauthorized = false;
    // The peer has sent its end. flush then closes the socket where it would otherwise shut down
    // the write side, because both directions are finished.
    bool peer_ended = false;
    // The chain verified but did not name the host the client asked for.
    bool identity_mismatch = false;
    // After upgradeTLS: the TLS record's raw twin, which sees the encrypted bytes and whose own
    // writes go below TLS (`bypass_tls`).
    ScriptSocket* tls_twin = nullptr;
    bool bypass_tls = false;
    // The Listener object that accepted this socket (the `listener` getter).
    JSC::Strong<JSC::JSObject> listener_object;
};

// State of one listening address. Accepted sockets find it through their group's owner pointer, so
// the record has to outlive the sockets of its group, also those that stay open after a stop.
struct Listener {
    Host::GlobalObject* global = nullptr;
    std::shared_ptr<Handlers> handlers;
    JSC::Strong<JSC::JSObject> object;
    JSC::Strong<JSC::Unknown> data;
    // Part of the record itself. Its address ties a connection to its listener: listener_of
    // compares it with a socket's group.
    us_socket_group_t group {};
    // Null once stopped. update_hold counts the listener as active by this pointer, so clearing it
    // is what lets the process end.
    us_listen_socket_t* listen_socket = nullptr;
    SSL_CTX* tls_context = nullptr;
    std::string alpn;
    JSC::Strong<JSC::Unknown> psk_callback;
    JSC::Strong<JSC::Unknown> session_cache;
    JSC::Strong<JSC::Unknown> certificate_status;
    JSC::Strong<JSC::Unknown> alpn_callback;
    JSC::Strong<JSC::Unknown> ticket_key_callback;
    // node:tls's choice of a context by the name a client sends (a function: name -> TLS options,
    // null for the listener's own, false to refuse), and the contexts made for its answers.
    JSC::Strong<JSC::Unknown> server_name_chooser;
    // Pairs the options object a chooser answered with the context built from it. The strong
    // handle keeps the object alive, so its address can be compared safely on the next answer. The
    // list owns one reference to each context, given back in stop_listener.
    std::vector<std::pair<JSC::Strong<JSC::JSObject>, SSL_CTX*>> server_name_contexts;
    std::string hostname;
    std::string unix_path;
    // The port in use as the layer reports it, so asking for port 0 shows the one the system
    // picked. It is 0 for a Unix path.
    int port = 0;
    bool ref_wanted = true;
    bool holding = false;
    bool allow_half_open = false;
    // Listens on a descriptor another process handed over: that process removes its socket file.
    bool adopted = false;
};

// Per thread: the objects of live records, the prototypes of each global object and the group of
// outgoing sockets.
struct GlobalState {
    Host::GlobalObject* global = nullptr;
    JSC::Strong<JSC::JSObject> socket_prototype;
    JSC::Strong<JSC::JSObject> listener_prototype;
};
// Belongs to one thread and is reached through state(), so the maps need no lock. An entry in
// `sockets` goes when its record is deleted, not when the connection closes.
struct ThreadState {
    std::unordered_map<JSC::JSObject*, ScriptSocket*> sockets;
    std::unordered_map<JSC::JSObject*, Listener*> listeners;
    std::vector<std::unique_ptr<GlobalState>> globals;
    us_loop_t* loop = nullptr;
    us_socket_group_t client_group {};
    bool client_group_ready = false;
};
thread_local ThreadState* thread_state = nullptr;

ThreadState& state()
{
    if (!thread_state)
        thread_state = new ThreadState();
    return *thread_state;
}

extern const SocketKindCallbacks client_callbacks;
extern const SocketKindCallbacks server_callbacks;

// Sockets made here have to be polled by the loop that drives the thread's script, so its layer
// loop is taken first and the library's own per-thread loop is used when there is none. The choice
// is made once and kept.
us_loop_t* thread_layer_loop()
{
    ThreadState& s = state();
    if (!s.loop) {
        SocketLoop* base = SocketLoop::thread_loop();
        s.loop = us_loop_of_socket_loop(base);
        if (!s.loop)
            s.loop = uWS::Loop::get();
    }
    return s.loop;
}

// One group serves the thread's outgoing sockets. It is set up on first use, because setting it up
// needs the thread's loop, and it has no owner pointer: client sockets find their record in their
// extension memory.
us_socket_group_t* client_group()
{
    ThreadState& s = state();
    if (!s.client_group_ready) {
        us_socket_group_init(&s.client_group, thread_layer_loop(), &client_callbacks, nullptr);
        s.client_group_ready = true;
    }
    return &s.client_group;
}

JSC::Identifier name_of(JSC::VM& vm, const char* text)
{
    return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(text));
}

JSC::JSString* string_of(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, bridge::string_from_utf8(text));
}

// The hold on the event loop: a referenced open socket or listener keeps the process running.
void set_hold(Host::GlobalObject* global, bool& holding, bool want)
{
    // Calls that change nothing return here, which is what keeps the count right: a socket that is
    // asked for ref twice is counted once.
    if (holding == want)
        return;
    VirtualMachine* machine = global->virtualMachine();
    SocketLoop* loop = machine ? machine->event_loop_handle : nullptr;
    // Noted even when there is no loop to count in, so a later call compares against the state
    // that was asked for.
    holding = want;
    if (!loop)
        return;
    if (want) {
        loop->num_polls++;
        loop->ref();
    } else {
        // The count is kept from wrapping below zero.
        if (loop->num_polls)
            loop->num_polls--;
        loop->unref();
    }
}

// Works out the wanted hold from the record's state instead of being told, so it can be called
// after a change of either flag. A socket that is still connecting is not closed and therefore
// holds the loop already.
void update_hold(ScriptSocket* record)
{
    set_hold(record->global, record->holding, record->ref_wanted && !record->closed);
}

// A listener counts while it has a listen socket, whatever its accepted connections do; those hold
// the loop through their own records.
void update_hold(Listener* listener)
{
    set_hold(listener->global, listener->holding, listener->ref_wanted && listener->listen_socket);
}

// Gives one count back and deletes the record with the last one. The map entry goes here and not
// at the close, so while a callback of a closing socket runs, its object is still found.
// Afterwards methods called on the object find no record and answer as for a closed socket.
// Callers must not touch the record after this.
void release(ScriptSocket* record)
{
    if (--record->refs)
        return;
    ThreadState& s = state();
    if (JSC::JSObject* object = record->object.get())
        s.sockets.erase(object);
    if (record->tls_context)
        us_free_ssl_context(record->tls_context);
    delete record;
}

// The extension memory holds nothing but the record's address. It is set to null when the record
// lets go of the socket, so an event the layer still delivers finds null, and callers test for it.
ScriptSocket* record_of_socket(us_socket_t* socket) { return *static_cast<ScriptSocket**>(us_socket_ext(socket)); }

// Tested before script is called: during shutdown the layer still closes sockets, and their
// callbacks must not run script any more.
bool vm_running(Host::GlobalObject* global)
{
    VirtualMachine* machine = global->virtualMachine();
    return machine && !machine->is_shutting_down;
}

// Errors -------------------------------------------------------------------------------------

// The errno's name as node reports it on Linux; "UNKNOWN" for a number without one.
const char* errno_code(int error)
{
    return SystemErrno::has_name(error) ? SystemErrno::name(error).data() : "UNKNOWN";
}

// A system error as node builds them: message "<syscall> <CODE>[ <detail>]", with errno (negative),
// code and syscall.
JSC::JSObject* system_error(Host::GlobalObject* global, int error, const char* syscall, std::string_view detail)
{
    JSC::VM& vm = global->vm();
    // For ECONNREFUSED from connect, which is 111 on Linux, the result has the message "connect
    // ECONNREFUSED", errno -111, code "ECONNREFUSED" and syscall "connect". A detail, such as a
    // quoted path, follows the code after a space.
    std::string message = std::string(syscall) + " " + errno_code(error);
    if (!detail.empty())
        message.append(" ").append(detail);
    JSC::JSObject* object = JSC::createError(global, bridge::string_from_utf8(message));
    object->putDirect(vm, name_of(vm, "errno"), JSC::jsNumber(-error));
    object->putDirect(vm, name_of(vm, "code"), string_of(vm, errno_code(error)));
    object->putDirect(vm, name_of(vm, "syscall"), string_of(vm, syscall));
    return object;
}

void throw_message(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
}

void throw_invalid_type(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8(message));
    error->putDirect(global->vm(), name_of(global->vm(), "code"), string_of(global->vm(), "ERR_INVALID_ARG_TYPE"));
    JSC::throwException(global, scope, error);
}

// Calling script ------------------------------------------------------------------------------

void report_uncaught(Host::GlobalObject* global, JSValue error)
{
    if (VirtualMachine* machine = global->virtualMachine())
        machine->uncaught_exception(global, JSValue::encode(error), false);
}

// Calls `callback` (this = the socket object) inside the event loop's entry bracket. An exception
// goes to the set's `error` callback, else to the uncaught-exception path. Returns the result (an
// Error result counts as thrown: `open` closes its socket on it), empty when nothing ran.
JSValue call_function_under(Host::GlobalObject* global, Handlers* handlers, JSValue callback, bool is_error_handler,
                            JSC::JSObject* self, std::initializer_list<JSValue> arguments, bool* failed = nullptr)
{
    // Set before the early returns, so a caller that passes `failed` reads false when there was
    // nothing to call.
    if (failed)
        *failed = false;
    // The set is gone once a socket has closed, and a call that comes later ends here.
    if (!handlers || !vm_running(global))
        return {};
    if (!callback || !callback.isCallable())
        return {};
    JSC::VM& vm = global->vm();
    EventLoop* loop = global->virtualMachine()->loop();
    // enter and exit must stay in pairs on each way out, including the early return for a
    // termination below; an unpaired enter would leave the loop believing that script still runs.
    loop->enter();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer list;
    for (JSValue argument : arguments)
        list.append(argument);
    JSC::CallData data = JSC::getCallData(callback);
    JSValue result = JSC::call(global, callback, data, self, list);
    JSValue error;
    if (JSC::Exception* exception = scope.exception()) {
        // A termination exception is left pending so that it goes on unwinding the script engine.
        // Clearing or reporting it as an ordinary error would let script run on.
        if (vm.isTerminationException(exception)) {
            loop->exit();
            return {};
        }
        error = exception->value();
        // The exception must be cleared before the error callback is called, since script cannot
        // be entered properly with one pending.
        scope.clearException();
    } else if (result.isObject() && JSC::jsDynamicCast<JSC::ErrorInstance*>(result)) {
        error = result;
    }
    if (error) {
        if (failed)
            *failed = true;
        // The error callback does not receive its own failure: when it is the one that threw, the
        // handler stays empty and the error goes to the uncaught path. Without this an
        // always-failing error callback would be called over and over.
        JSValue handler = is_error_handler ? JSValue() : handlers->callbacks[on_error].get();
        if (handler && handler.isCallable()) {
            JSC::MarkedArgumentBuffer error_arguments;
            error_arguments.append(self);
            error_arguments.append(error);
            JSC::call(global, handler, JSC::getCallData(handler), self, error_arguments);
            // The error callback threw in turn. The first error counts as delivered, and the new
            // one goes to the uncaught path.
            if (JSC::Exception* again = scope.exception()) {
                if (!vm.isTerminationException(again)) {
                    JSValue value = again->value();
                    scope.clearException();
                    report_uncaught(global, value);
                }
            }
        } else {
            report_uncaught(global, error);
        }
    }
    loop->exit();
    return result;
}

// Looks the callback up in the set and tells call_function_under when it is the error callback, so
// that its failure is not sent back to it.
JSValue call_under(Host::GlobalObject* global, Handlers* handlers, Callback which, JSC::JSObject* self,
                   std::initializer_list<JSValue> arguments, bool* failed = nullptr)
{
    if (!handlers) {
        if (failed)
            *failed = false;
        return {};
    }
    return call_function_under(global, handlers, handlers->callbacks[which].get(), which == on_error, self, arguments, failed);
}

// Socket objects ------------------------------------------------------------------------------

GlobalState& global_state(Host::GlobalObject* global);

// Ties record and script object together in both directions: the record holds the object strongly,
// the map leads from the object to the record. `data` becomes an ordinary property, so script can
// replace it and the native side does not look at it during events.
JSC::JSObject* new_socket_object(ScriptSocket* record, JSValue data)
{
    Host::GlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global_state(global).socket_prototype.get());
    object->putDirect(vm, name_of(vm, "data"), data ? data : JSC::jsUndefined());
    record->object.set(vm, object);
    state().sockets[object] = record;
    return object;
}

// Finds the record by the object's address and not by its class, so a method called on a foreign
// object, or on one whose record is gone, gets null. Callers turn null into a plain answer such as
// -1, false or undefined.
ScriptSocket* socket_of(JSValue value)
{
    if (!value.isObject())
        return nullptr;
    ThreadState& s = state();
    auto found = s.sockets.find(JSC::asObject(value));
    return found == s.sockets.end() ? nullptr : found->second;
}

Listener* listener_of(JSValue value)
{
    if (!value.isObject())
        return nullptr;
    ThreadState& s = state();
    auto found = s.listeners.find(JSC::asObject(value));
    return found == s.listeners.end() ? nullptr : found->second;
}

// Copies the bytes, because they lie in memory the layer reuses for its next read while script may
// keep the value. The result can be empty when the memory for an ArrayBuffer is not available;
// callers test for that before they call script.
JSValue received_value(Host::GlobalObject* global, BinaryType type, const uint8_t* bytes, size_t length)
{
    switch (type) {
    case BinaryType::array_buffer: {
        auto buffer = JSC::ArrayBuffer::tryCreate(std::span<const uint8_t>(bytes, length));
        if (!buffer)
            return {};
        return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
    }
    case BinaryType::uint8_array: {
        // Created without zeroing, since the copy that follows overwrites the full length.
        JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), length);
        if (array && length)
            std::memcpy(array->typedVector(), bytes, length);
        return array;
    }
    case BinaryType::buffer:
    default:
        return buffer::create_buffer(global, bytes, length);
    }
}

// The second argument is the pointer given along with the data, here the start of the allocation.
// The data pointer itself lies behind the padding and could not be freed.
void free_taken_read(void*, void* buffer) { us_recv_buffer_free(static_cast<char*>(buffer)); }

// A read that (nearly) fills the loop's receive buffer is handed to script in that buffer, and the
// loop reads on into a fresh one: no copy of the bytes, and little of the buffer lies unused.
JSValue taken_read_value(Host::GlobalObject* global, BinaryType type, us_socket_t* socket, const uint8_t* bytes, size_t length)
{
    // Three quarters of the buffer: for a length of 512 the floor would be 384. Below it the
    // script's value would keep a mostly unused block alive, so the bytes are copied instead.
    constexpr size_t floor = LIBUS_RECV_BUFFER_LENGTH - LIBUS_RECV_BUFFER_LENGTH / 4;
    us_loop_t* loop = socket->group->loop;
    // The bytes must also begin where the loop's own buffer does. Data that lies elsewhere, or
    // that starts further in, cannot be passed on by giving the buffer away.
    if (type == BinaryType::array_buffer || length < floor || bytes != reinterpret_cast<uint8_t*>(loop->recv_buffer + LIBUS_RECV_BUFFER_PADDING))
        return {};
    // Allocated before the old buffer is given up. If that fails the loop still has its buffer and
    // the empty result sends the caller to the copying path.
    char* fresh = us_recv_buffer_allocate();
    if (!fresh)
        return {};
    char* taken = loop->recv_buffer;
    // From here the old buffer belongs to the script value and is freed with it; the loop must not
    // read into it again, or the bytes script holds would change.
    loop->recv_buffer = fresh;
    void* data = taken + LIBUS_RECV_BUFFER_PADDING;
    if (type == BinaryType::buffer)
        return buffer::create_with_deallocator(global, data, length, taken, free_taken_read);
    auto memory = JSC::ArrayBuffer::createFromBytes(std::span<const uint8_t>(static_cast<uint8_t*>(data), length),
        createSharedTask<void(void*)>([taken](void*) { us_recv_buffer_free(taken); }));
    return JSC::JSUint8Array::create(global, global->typedArrayStructure(JSC::TypeUint8, false), WTFMove(memory), 0, length);
}

// Writing -------------------------------------------------------------------------------------

int raw_write(ScriptSocket* record, const char* bytes, size_t length)
{
    // -1 means that the socket cannot take bytes at all, while 0 means it takes none now. Sockets
    // that are not yet open count as the former, so the buffered writers check `opened` themselves
    // and queue.
    if (!record->socket || record->closed || record->shut_down || !record->opened || us_socket_is_closed(record->socket))
        return -1;
    if (!length)
        return 0;
    // The layer counts in int. An offer of 3221225472 bytes goes out as one of at most 2147483647,
    // and the caller sees a short count and treats the rest as not taken.
    int chunk = length > INT32_MAX ? INT32_MAX : int(length);
    // The raw twin of an upgraded socket shares its connection with the TLS record, so its writes
    // have to go below TLS explicitly; without that test they would be encrypted, as the socket
    // has an ssl object.
    int written = record->bypass_tls ? us_socket_raw_send(record->socket, bytes, chunk)
        : record->socket->ssl ? us_socket_tls_write(record->socket, bytes, chunk) : us_socket_write(record->socket, bytes, chunk);
    if (written > 0)
        record->bytes_written += uint64_t(written);
    return written;
}

void connect_failed(ScriptSocket* record, int error, const char* syscall = "connect");

// Closes in one of three ways, by how far the connection got: still without a socket, with a
// connect under way, or open. The first two report the failure here, since the layer does not call
// back for them; the last leads to layer_close. Each may run script and give up the connection's
// count, so a caller that uses the record afterwards holds its own.
void close_record(ScriptSocket* record, int code)
{
    if (record->connecting && !record->socket) {
        // Given up while still connecting: the layer forgets the record, and the connect fails
        // (ECONNABORTED) here, which also lets go of the loop.
        us_connecting_socket_t* connecting = record->connecting;
        // The pointers are cleared in both directions before the layer is asked to close, so a
        // callback it makes on the way finds no record and the failure is reported once, below.
        record->connecting = nullptr;
        *static_cast<ScriptSocket**>(us_connecting_socket_ext(connecting)) = nullptr;
        us_connecting_socket_close(connecting);
        connect_failed(record, ECONNABORTED);
        return;
    }
    // Nothing to close, or closed before: a repeated terminate ends here.
    if (!record->socket || us_socket_is_closed(record->socket))
        return;
    if (!record->opened && !record->is_server) {
        // The connect is still under way: the layer's close of it calls nothing back.
        us_socket_t* socket = record->socket;
        *static_cast<ScriptSocket**>(us_socket_ext(socket)) = nullptr;
        us_socket_close(socket, 0, nullptr);
        connect_failed(record, ECONNABORTED);
        return;
    }
    // Code 0 closes normally and 1 asks for a reset. A TLS socket goes through its own close so
    // that the TLS state is ended along with the connection.
    if (record->socket->ssl)
        us_socket_close_tls(record->socket, code, nullptr);
    else
        us_socket_close(record->socket, code, nullptr);
}

// Sends the write buffer; true when it is empty afterwards. An end waiting for the buffer goes on.
bool flush(ScriptSocket* record)
{
    // Goes on after a partial send and stops when the layer takes nothing, which also ends the
    // loop for a socket that cannot write. The queue keeps its place, and the next writable event
    // continues from there.
    while (!record->write_buffer.empty()) {
        int written = raw_write(record, record->write_buffer.data(), record->write_buffer.front_size());
        if (written <= 0)
            break;
        record->write_buffer.consume(size_t(written));
    }
    // An end that waits for the buffer stays set, and the flush that empties the queue carries it
    // out.
    if (!record->write_buffer.empty())
        return false;
    // The mode is cleared before the close, because closing runs script that may flush again; the
    // end would otherwise be carried out a second time. The result is true even though the socket
    // is now closed, so callers check `closed` separately.
    if (record->end_mode == EndMode::close) {
        record->end_mode = EndMode::none;
        close_record(record, 0);
    } else if (record->end_mode == EndMode::shutdown && record->socket && !record->shut_down && !record->closed) {
        record->end_mode = EndMode::none;
        // Both sides have ended: nothing is left to wait for.
        if (record->peer_ended) {
            close_record(record, 0);
            return true;
        }
        // Set before the layer is called, so a write that happens from now on is refused and
        // cannot follow the end of the stream.
        record->shut_down = true;
        if (record->socket->ssl)
            us_socket_tls_shutdown(record->socket);
        else
            us_socket_shutdown(record->socket);
    }
    return true;
}

// The bytes of a write's data argument: a string in an encoding, an ArrayBuffer or a view;
// undefined gives none. False with an exception pending. Callers use the bytes before any script
// runs: a view is read in place, not pinned.
struct Bytes {
    // Filled when a string had to be encoded; `data` then points into it. holdable_buffer reads a
    // non-empty value as a sign that the bytes are not the script's own buffer.
    std::string owned;
    WTF::String text; // keeps a string argument's characters while they are written in place
    const char* data = nullptr;
    size_t length = 0;
    // The value whose buffer was pinned while it is read, or 0. The destructor unpins it on each
    // way out, which includes the ones with an exception pending.
    EncodedJSValue pinned = 0;
    ~Bytes()
    {
        if (pinned)
            JSValue__unpinArrayBuffer(pinned);
    }
};

bool bytes_of(JSC::JSGlobalObject* global, JSValue value, JSValue encoding, Bytes& out, const char* function)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing argument is no error but an empty write, which is what lets end() be called
    // without data.
    if (value.isUndefined())
        return true;
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        // UTF-8 is also what an unknown encoding name falls back to; no error is raised for it.
        Encoding::Code code = Encoding::utf8;
        if (encoding.isString()) {
            WTF::String name = encoding.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            if (auto parsed = buffer::parse_encoding_name(name))
                code = *parsed;
        }
        // One byte per character that is also its encoding's byte: written in place, no copy.
        if (text.is8Bit() && (code == Encoding::latin1 || code == Encoding::ascii || (code == Encoding::utf8 && text.containsOnlyASCII()))) {
            // The test above keeps to characters whose stored byte is the wanted byte. The letter
            // é is stored as the single byte E9, which is right for latin1, but UTF-8 needs C3 A9,
            // so for UTF-8 the text has to be pure ASCII to be written in place.
            auto characters = text.span8();
            out.data = reinterpret_cast<const char*>(characters.data());
            out.length = characters.size();
            // Moving the string hands over the same character memory, so the pointer taken just
            // before stays valid for as long as `out` lives.
            out.text = WTFMove(text);
            return true;
        }
        if (code == Encoding::utf8) {
            CString utf8 = text.utf8();
            out.owned.assign(utf8.data(), utf8.length());
        } else {
            JSC::JSUint8Array* encoded = buffer::create_from_string(global, text, code);
            RETURN_IF_EXCEPTION(scope, false);
            // Copied out of the encoder's array, so the bytes do not depend on that array being
            // kept from collection.
            out.owned.assign(reinterpret_cast<const char*>(encoded->typedVector()), encoded->length());
        }
        out.data = out.owned.data();
        out.length = out.owned.size();
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__peekBytes(JSValue::encode(value), &bytes, &length);
    if (borrowed == BorrowedBytes::None) {
        // Bytes transferred away while the write waited: never sent as an empty chunk.
        auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value);
        // A detached view gets its own error, so that the script learns its chunk was transferred
        // and not that it has the wrong type.
        if (view && view->isDetached()) {
            JSC::JSObject* error = JSC::createTypeError(global, bridge::string_from_utf8(std::string("The chunk's ArrayBuffer was detached (transferred) before it was written (") + function + ")"));
            error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_INVALID_STATE"));
            JSC::throwException(global, scope, error);
            return false;
        }
        std::string message = std::string("The \"data\" argument must be of type string, buffer, or blob (") + function + ")";
        throw_invalid_type(global, message);
        return false;
    }
    if (borrowed == BorrowedBytes::Pinned)
        out.pinned = JSValue::encode(value);
    out.data = reinterpret_cast<const char*>(bytes);
    out.length = length;
    return true;
}

// write(data, byteOffset, byteLength) / write(data, encoding): the window of the data.
bool window_of(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Bytes& out, const char* function)
{
    // Sorts out the argument forms. write(buf, 2, 5) gives offset 2 and length 5; write("abc",
    // "latin1") finds the encoding in the second place and no offset; write("abc", 1, "utf8") has
    // offset 1 and runs to the end. The fourth argument is taken as the encoding when neither the
    // second nor the third is a string.
    JSValue a1 = frame->argument(1);
    JSValue a2 = frame->argument(2);
    JSValue a3 = frame->argument(3);
    JSValue encoding = a2.isString() ? a2 : a1.isString() ? a1 : a3;
    JSValue offset = a2.isString() ? a1 : a1.isString() ? JSC::jsUndefined() : a1;
    JSValue length = a2.isString() ? JSC::jsUndefined() : a2;
    // Done before the window is checked, since offset and length count encoded bytes and not
    // characters.
    if (!bytes_of(global, frame->argument(0), encoding, out, function))
        return false;
    // Returns false after throwing, so that a failed check can return its result directly.
    auto range_error = [&](const char* name, double received, double maximum) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        std::string message = std::string("The value of \"") + name + "\" is out of range. It must be >= 0 and <= "
            + std::to_string(uint64_t(maximum)) + ". Received " + std::to_string(int64_t(received));
        JSC::JSObject* error = JSC::createRangeError(global, bridge::string_from_utf8(message));
        error->putDirect(global->vm(), name_of(global->vm(), "code"), string_of(global->vm(), "ERR_OUT_OF_RANGE"));
        JSC::throwException(global, scope, error);
        return false;
    };
    size_t start = 0;
    size_t count = out.length;
    if (!offset.isUndefined()) {
        if (!offset.isNumber() || offset.asNumber() != std::trunc(offset.asNumber())) {
            throw_invalid_type(global, std::string("Expected byteOffset to be a integer for '") + function + "'.");
            return false;
        }
        // For 10 bytes, an offset of 4 gives start 4 and a count of 6. An offset of 10 is allowed
        // and leaves an empty window; 11 is out of range.
        double value = offset.asNumber();
        if (value < 0 || value > double(out.length))
            return range_error("byteOffset", value, double(out.length));
        start = size_t(value);
        count = out.length - start;
    }
    if (!length.isUndefined()) {
        if (!length.isNumber() || length.asNumber() != std::trunc(length.asNumber())) {
            throw_invalid_type(global, std::string("Expected byteLength to be a integer for '") + function + "'.");
            return false;
        }
        // The limit is what remains behind the offset. With 10 bytes and offset 4, a length of 3
        // is taken as it is, while 7 fails with a stated maximum of 6.
        double value = length.asNumber();
        if (value < 0 || value > double(out.length - start))
            return range_error("byteLength", value, double(out.length - start));
        count = size_t(value);
    }
    // Only the window moves; `owned`, `text` and `pinned` go on keeping the whole data alive.
    out.data += start;
    out.length = count;
    return true;
}

// The public write does not queue: it returns how many bytes were taken, and the script has to
// offer the rest again, usually in its drain callback. -1 tells it that the socket is closed or
// its write side has ended.
JSC_DEFINE_HOST_FUNCTION(socketWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsNumber(-1));
    Bytes bytes;
    if (!window_of(global, frame, bytes, "Socket.write"))
        return {};
    // With bytes waiting in the queue nothing is taken, since writing now would put the new bytes
    // ahead of older ones.
    if (!record->write_buffer.empty() || record->shut_down)
        return JSValue::encode(JSC::jsNumber(record->shut_down ? -1 : 0));
    return JSValue::encode(JSC::jsNumber(raw_write(record, bytes.data, bytes.length)));
}

JSC_DEFINE_HOST_FUNCTION(socketEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsNumber(-1));
    Bytes bytes;
    if (!window_of(global, frame, bytes, "Socket.end"))
        return {};
    // The flush below may close the socket, which gives up the connection's count; this one keeps
    // the record valid until the function is done with it.
    record->refs++;
    int written = 0;
    if (bytes.length) {
        written = raw_write(record, bytes.data, bytes.length);
        // Bytes the transport did not take are dropped, as `write` drops them; the close waits
        // for the ones already buffered.
    }
    // Left set when bytes are still queued or the connect is not through. flush carries the close
    // out when the queue has run empty, be it here, in layer_writable or in layer_open.
    record->end_mode = EndMode::close;
    if (!record->opened)
        ;  // the end runs once the connect completes
    else
        flush(record);
    release(record);
    return JSValue::encode(JSC::jsNumber(written));
}

// The private buffered forms of node:net: the tail the transport does not take stays buffered.
bool write_buffered_bytes(ScriptSocket* record, const char* data, size_t length)
{
    // Refuses bytes once the write side is gone; queued, they could not be sent any more. The
    // false result otherwise means that bytes are waiting, which the caller reads as a request to
    // hold back.
    if (record->shut_down || record->closed)
        return false;
    // Writing directly is right only with an empty queue, as the bytes would overtake the queued
    // ones otherwise.
    if (record->write_buffer.empty() && record->opened) {
        int written = raw_write(record, data, length);
        // A refusal of -1 counts as nothing taken, so the whole data is queued. With 1000 bytes of
        // which 600 are taken, the last 400 are copied into the queue.
        size_t taken = written > 0 ? size_t(written) : 0;
        if (taken < length)
            record->write_buffer.append(data + taken, length - taken);
    } else {
        record->write_buffer.append(data, length);
        // Before the connection is open the bytes just wait; layer_open flushes them.
        if (record->opened)
            flush(record);
    }
    return record->write_buffer.empty();
}

// From this size on a chunk of a gathered write is written by itself, and the rest the transport
// does not take waits in the script's buffer instead of a copy.
constexpr size_t large_chunk = 65536;

// The buffer whose bytes a large chunk (a view or an ArrayBuffer) are, when it may be held until
// they went out: one that cannot be resized or shared, whose bytes therefore stay where they are.
JSC::ArrayBuffer* holdable_buffer(JSValue chunk, const Bytes& bytes)
{
    // Small chunks are cheaper to copy than to pin. Bytes in `owned` are an encoded string and not
    // memory of the chunk, and a value that is no cell cannot be a view.
    if (bytes.length < large_chunk || !bytes.owned.empty() || !chunk.isCell())
        return nullptr;
    JSC::ArrayBuffer* buffer = nullptr;
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(chunk)) {
        // An array in this mode has no ArrayBuffer behind it yet; asking for one would make it
        // move its elements, and `bytes.data` would then point at the old place.
        if (view->isResizableOrGrowableShared() || view->mode() == JSC::FastTypedArray)
            return nullptr;
        buffer = view->possiblySharedBuffer();
    } else if (auto* whole = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(chunk)) {
        buffer = whole->impl();
    }
    // A WebAssembly memory's buffer is detached by memory.grow() even when pinned, and the memory
    // may then be freed: its bytes are copied instead.
    if (!buffer || buffer->isShared() || buffer->isResizableOrGrowableShared() || buffer->isDetached() || buffer->isWasmMemory())
        return nullptr;
    // The queue will read the bytes later through this buffer's pin, so they have to lie inside it
    // completely. When they do not, the caller copies.
    const char* start = static_cast<const char*>(buffer->data());
    if (bytes.data < start || bytes.data + bytes.length > start + buffer->byteLength())
        return nullptr;
    return buffer;
}

// A chunk written through node:net's buffered forms: what the transport does not take is queued,
// a large buffer's rest as it is.
bool write_buffered_chunk(ScriptSocket* record, JSValue chunk, const Bytes& bytes)
{
    JSC::ArrayBuffer* buffer = holdable_buffer(chunk, bytes);
    // Without a buffer to hold, or with the write side gone, the plain form decides; it copies in
    // the first case and refuses in the second.
    if (!buffer || record->shut_down || record->closed)
        return write_buffered_bytes(record, bytes.data, bytes.length);
    if (record->write_buffer.empty() && record->opened) {
        int written = raw_write(record, bytes.data, bytes.length);
        size_t taken = written > 0 ? size_t(written) : 0;
        // For a chunk of 100000 bytes of which 60000 are taken, the queued part is the remaining
        // 40000 bytes in the script's own memory. Until they are sent, changes script makes to
        // that memory show up in what goes out.
        if (taken < bytes.length)
            record->write_buffer.hold(buffer, bytes.data + taken, bytes.length - taken);
    } else {
        record->write_buffer.hold(buffer, bytes.data, bytes.length);
        if (record->opened)
            flush(record);
    }
    return record->write_buffer.empty();
}

// False can mean bytes waiting, a refused write or a pending exception, so callers check for the
// exception before they use the result.
bool write_buffered(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ScriptSocket* record)
{
    Bytes bytes;
    if (!bytes_of(global, frame->argument(0), frame->argument(1), bytes, "Socket.write"))
        return false;
    return write_buffered_chunk(record, frame->argument(0), bytes);
}

// The writable stream's queued {chunk, encoding} records gathered into one write: no buffer per
// string and no concat in script. The gathering buffer is kept for the thread's next call.
bool writev_buffered(JSC::JSGlobalObject* global, JSC::JSArray* chunks, ScriptSocket* record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // One string per thread, reused so that a stream of small gathered writes does not allocate
    // each time. `kept_in_use` marks it as taken while a call further up the stack is filling it.
    static thread_local std::string kept;
    static thread_local bool kept_in_use = false;
    std::string local;
    // A getter on a record could write to a socket again: that call gathers into its own buffer.
    std::string& gathered = kept_in_use ? local : kept;
    // Read before the flag is set: the outermost call owns the shared string, and a nested one
    // leaves flag and string alone when it ends.
    bool owns_kept = !kept_in_use;
    kept_in_use = true;
    gathered.clear();
    // Every return after the flag is set has to go through this, the exception paths included.
    // Otherwise the flag would stay set and later calls on the thread would no longer reuse the
    // string.
    auto done = [&](bool result) {
        if (owns_kept) {
            kept_in_use = false;
            // Above 1 MiB (1048576 bytes) the memory is given back, so that one very large write
            // does not stay with the thread for its lifetime.
            if (kept.capacity() > (1u << 20))
                std::string().swap(kept);
        }
        return result;
    };
    const BuiltinNamesTable& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    const JSC::Identifier& chunk_name = names.chunkPublicName();
    const JSC::Identifier& encoding_name = names.encodingPublicName();
    // Read once: a getter that changes the array during the loop does not change how many entries
    // are visited.
    unsigned count = chunks->length();
    for (unsigned i = 0; i < count; i++) {
        JSValue entry = chunks->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, done(false));
        if (!entry.isObject()) {
            throw_invalid_type(global, "The \"chunks\" argument must be an array of { chunk, encoding } records (Socket.writev)");
            return done(false);
        }
        JSValue chunk = entry.get(global, chunk_name);
        RETURN_IF_EXCEPTION(scope, done(false));
        JSValue encoding = entry.get(global, encoding_name);
        RETURN_IF_EXCEPTION(scope, done(false));
        Bytes bytes;
        if (!bytes_of(global, chunk, encoding, bytes, "Socket.write"))
            return done(false);
        // The bytes are copied at once, before the next record's getters can run script that
        // changes or detaches them. For chunks of 10, 20, 70000 and 5 bytes, the first 30 are
        // written together, the large one by itself, and the last 5 after the loop.
        if (bytes.length < large_chunk) {
            gathered.append(bytes.data, bytes.length);
            continue;
        }
        // A large chunk goes as it is, after what was gathered before it: gathered, it would be
        // copied whole once more.
        if (!gathered.empty()) {
            write_buffered_bytes(record, gathered.data(), gathered.size());
            gathered.clear();
        }
        // Its result is not needed here. Whatever the layer did not take is in the queue, and the
        // chunks after it go behind it; the final result looks at the queue as a whole.
        write_buffered_chunk(record, chunk, bytes);
    }
    // Happens for an empty list and when the last chunk was a large one. Nothing is left to write
    // then, so the answer comes from the state the earlier writes left.
    if (gathered.empty())
        return done(!record->shut_down && !record->closed && record->write_buffer.empty());
    return done(write_buffered_bytes(record, gathered.data(), gathered.size()));
}

JSC_DEFINE_HOST_FUNCTION(socketWriteBuffered, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsBoolean(false));
    bool done = write_buffered(global, frame, record);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsBoolean(done));
}

JSC_DEFINE_HOST_FUNCTION(socketWritevBuffered, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsBoolean(false));
    // Only a real array is taken, since the gathering reads its length and elements directly.
    auto* chunks = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(0));
    if (!chunks) {
        throw_invalid_type(global, "The \"chunks\" argument must be an array (Socket.writev)");
        return {};
    }
    bool done = writev_buffered(global, chunks, record);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsBoolean(done));
}

// An end waiting on the write side: once the buffer is out, the shutdown goes and the end is
// reported; when the socket closes instead (the peer ended too), the end is reported first, as it
// came first. With bytes still buffered it waits for the next writable event.
void send_shutdown(ScriptSocket* record)
{
    // Taken out for the flush, which should send bytes here and do nothing more. With the mode in
    // place it would shut down or close before the callback had its turn.
    EndMode mode = record->end_mode;
    record->end_mode = EndMode::none;
    bool empty = flush(record);
    // Put back for the case that bytes remain: the next writable event comes here again and has to
    // know what kind of end is waiting.
    if (!record->closed)
        record->end_mode = mode;
    if (!empty || record->closed)
        return;
    // Removed from the record before it is called, so it runs once even if script or a later event
    // leads here again.
    JSValue callback = record->shutdown_callback.get();
    record->shutdown_callback.clear();
    // The peer's end, or the close layer_end asked for because half-open is not wanted, turns this
    // end into a close of the whole socket.
    bool closes = record->peer_ended || mode == EndMode::close;
    if (!closes) {
        // The peer may still send, so just the write side ends. peer_ended is false here, which
        // makes flush take its shutdown path, and the callback then runs after the shutdown was
        // handed to the layer.
        record->end_mode = EndMode::shutdown;
        flush(record);
    }
    if (!record->closed)
        call_function_under(record->global, record->handlers.get(), callback, false, record->object.get(), { record->object.get() });
    // The end has been reported and the close may follow. The callback could have closed the
    // socket itself, hence the second look at `closed`.
    if (closes && !record->closed) {
        record->end_mode = mode == EndMode::close ? EndMode::close : EndMode::shutdown;
        flush(record);
    }
}

// The queued end of socketEndBuffered, run after the I/O the loop's turn handled (as node's
// shutdown request completes among the pending callbacks after the poll).
TaskRunResult complete_shutdown(void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*)
{
    // The queued task carries a count of its own, taken in socketEndBuffered and given back below,
    // so the record is valid here even when the socket closed in the meantime.
    auto* record = static_cast<ScriptSocket*>(owner);
    // A writable event may have come first and sent the shutdown already. The callback is gone
    // then, and this does nothing.
    if (!record->closed && record->shutdown_callback && record->socket)
        send_shutdown(record);
    release(record);
    return TaskRunResult::proceed;
}

// node:net's end: the buffered bytes go out, then the write side shuts down (the peer may go on
// sending; the socket closes once both sides ended).
JSC_DEFINE_HOST_FUNCTION(socketEndBuffered, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsBoolean(false));
    // Needed because the write and the flushes below can close the socket and so give up the
    // connection's count.
    record->refs++;
    bool done = write_buffered(global, frame, record);
    if (scope.exception()) {
        release(record);
        return {};
    }
    record->end_mode = EndMode::shutdown;
    JSValue notify = frame->argument(2);
    // The waiting form needs an open socket. While it is still connecting, the mode set above
    // stays and the flush in layer_open carries the shutdown out without calling `notify`.
    if (notify.isCallable() && record->opened && record->socket && !record->shut_down) {
        // The shutdown waits for the socket's next writable event (at once when nothing is
        // buffered), where layer_writable sends it and calls back: the end completes as I/O, for a
        // TLS session's close_notify as for a plain FIN, as node's shutdown request does.
        // (The end mode stays unset meanwhile: no other flush sends the shutdown before then.)
        record->end_mode = EndMode::none;
        record->shutdown_callback.set(global->vm(), notify);
        if (record->write_buffer.empty()) {
            static std::once_flag registered;
            std::call_once(registered, [] { register_task_handler(task_kind::socket_shutdown, &complete_shutdown); });
            // The count for the queued task; complete_shutdown gives it back.
            record->refs++;
            // When the loop takes no more tasks, the preparations are undone and the shutdown goes
            // out right away. The answer is then true instead of "pending", so the caller knows
            // that it will not be called back.
            if (!record->global->virtualMachine()->loop()->enqueue_task(record, task_kind::socket_shutdown)) {
                record->refs--;
                record->shutdown_callback.clear();
                record->end_mode = EndMode::shutdown;
                flush(record);
                release(record);
                return JSValue::encode(JSC::jsBoolean(true));
            }
        } else {
            // Sends what it can. The end mode is unset, so an emptied queue does not end the
            // socket here; that is left to the writable event, which sees the callback and calls
            // send_shutdown.
            flush(record);
        }
        release(record);
        // Tells the caller that the end is on its way and that `notify` will be called, in
        // contrast to the boolean answers, which are final.
        return JSValue::encode(JSC::jsString(global->vm(), WTF::String("pending"_s)));
    }
    if (record->opened)
        done = flush(record);
    release(record);
    return JSValue::encode(JSC::jsBoolean(done));
}

JSC_DEFINE_HOST_FUNCTION(socketFlush, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (ScriptSocket* record = socket_of(frame->thisValue())) {
        // A flush that empties the queue can carry out a waiting close, which gives up the
        // connection's count.
        record->refs++;
        flush(record);
        release(record);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(socketShutdown, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed)
        return JSValue::encode(JSC::jsUndefined());
    // With a true argument the reading side is shut down. Otherwise the write side ends at once,
    // without waiting for the queue as the end functions do.
    if (frame->argument(0).toBoolean(nullptr)) {
        us_socket_shutdown_read(record->socket);
    } else if (!record->shut_down) {
        record->shut_down = true;
        if (record->socket->ssl)
            us_socket_tls_shutdown(record->socket);
        else
            us_socket_shutdown(record->socket);
    }
    return JSValue::encode(JSC::jsUndefined());
}

// terminate(): closes at once, dropping what is buffered; reset(): the same with a reset (RST).
template<int code>
JSC::EncodedJSValue close_now(JSC::CallFrame* frame)
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || record->closed)
        return JSValue::encode(JSC::jsUndefined());
    record->refs++;
    // Emptied first, so the queued bytes are dropped and the pins on script buffers are given back
    // before the close calls script.
    record->write_buffer.clear();
    close_record(record, code);
    release(record);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(socketTerminate, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return close_now<0>(frame); }
JSC_DEFINE_HOST_FUNCTION(socketReset, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return close_now<1>(frame); }

JSC_DEFINE_HOST_FUNCTION(socketTimeout, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    double seconds = frame->argument(0).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    ScriptSocket* record = socket_of(frame->thisValue());
    if (record && record->socket && !record->closed) {
        // Zero, negative, infinite and NaN values become 0, which turns the timeout off. The upper
        // limit keeps the conversion to an integer within range.
        unsigned value = std::isfinite(seconds) && seconds > 0 ? unsigned(std::min(seconds, 4294967.0)) : 0;
        // The layer's short clock reaches 4 minutes; longer timeouts go to its minute clock.
        if (value > 240) {
            us_socket_timeout(record->socket, 0);
            // Rounded up to whole minutes: 300 seconds become 5, and 241 also become (241 + 59) /
            // 60 = 5, so the timeout does not come earlier than asked. The other clock is set to 0
            // in both branches, or a timeout set before would still fire on it.
            us_socket_long_timeout(record->socket, (value + 59) / 60);
        } else {
            us_socket_long_timeout(record->socket, 0);
            us_socket_timeout(record->socket, value);
        }
    }
    return JSValue::encode(JSC::jsUndefined());
}

// Serves sockets and listeners, whose prototypes share these functions. The wish is stored even
// when it has no effect at the moment, for instance on a stopped listener.
template<bool referenced>
JSC::EncodedJSValue set_referenced(JSC::CallFrame* frame)
{
    if (ScriptSocket* record = socket_of(frame->thisValue())) {
        record->ref_wanted = referenced;
        update_hold(record);
    } else if (Listener* listener = listener_of(frame->thisValue())) {
        listener->ref_wanted = referenced;
        update_hold(listener);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(handleRef, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_referenced<true>(frame); }
JSC_DEFINE_HOST_FUNCTION(handleUnref, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_referenced<false>(frame); }

JSC_DEFINE_HOST_FUNCTION(socketSetNoDelay, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    // Called without an argument it enables, as node's method does; an explicit undefined
    // disables.
    bool enable = frame->argumentCount() == 0 || frame->argument(0).toBoolean(nullptr);
    if (!record || !record->socket || record->closed || !record->opened)
        return JSValue::encode(JSC::jsBoolean(false));
    us_socket_nodelay(record->socket, enable);
    return JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(socketSetKeepAlive, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    ScriptSocket* record = socket_of(frame->thisValue());
    bool enable = frame->argument(0).toBoolean(global);
    // The delay is converted before the record's state is used, as the conversion can run script
    // that throws.
    double delay = frame->argument(1).isUndefined() ? 0 : frame->argument(1).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!record || !record->socket || record->closed || !record->opened)
        return JSValue::encode(JSC::jsBoolean(false));
    // Whole seconds, with 0 for a missing, negative or non-finite delay. The cap keeps the value
    // within what the conversion can hold.
    unsigned seconds = std::isfinite(delay) && delay > 0 ? unsigned(std::min(delay, 2147483.0)) : 0;
    return JSValue::encode(JSC::jsBoolean(us_socket_keepalive(record->socket, enable, seconds) == 0));
}

template<bool paused>
JSC::EncodedJSValue set_paused(JSC::CallFrame* frame)
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed)
        return JSValue::encode(JSC::jsBoolean(false));
    if (paused)
        us_socket_pause(record->socket);
    else
        us_socket_resume(record->socket);
    return JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(socketPause, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_paused<true>(frame); }
JSC_DEFINE_HOST_FUNCTION(socketResume, (JSC::JSGlobalObject*, JSC::CallFrame* frame)) { return set_paused<false>(frame); }

// Addresses ------------------------------------------------------------------------------------

struct Address {
    std::string ip;
    int port = -1;
    int family = 0;  // 4, 6, or 0 for a Unix-domain socket
};

// Reads the address from the descriptor each time, so nothing has to be kept in step with the
// connection. A Unix-domain socket gives false, which the getters turn into undefined.
bool read_address(int fd, bool remote, Address& out)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    int result = remote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    if (result != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        out.port = ntohs(in->sin_port);
        out.family = 4;
    } else if (storage.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        out.port = ntohs(in6->sin6_port);
        out.family = 6;
    } else {
        return false;
    }
    out.ip = text;
    return true;
}

// One body for six getters. `remote` picks the peer or our own end; `field` is 0 for the address,
// 1 for the port and 2 for the family.
template<bool remote, int field>
JSC::EncodedJSValue address_field(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    ScriptSocket* record = socket_of(frame->thisValue());
    Address address;
    if (!record || !record->socket || record->closed || !read_address(us_socket_fd(record->socket), remote, address))
        return JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = global->vm();
    if (field == 0)
        return JSValue::encode(string_of(vm, address.ip));
    if (field == 1)
        return JSValue::encode(JSC::jsNumber(address.port));
    return JSValue::encode(string_of(vm, address.family == 6 ? "IPv6" : "IPv4"));
}

JSC_DEFINE_HOST_FUNCTION(getRemoteAddress, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<true, 0>(g, f); }
JSC_DEFINE_HOST_FUNCTION(getRemotePort, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<true, 1>(g, f); }
JSC_DEFINE_HOST_FUNCTION(getRemoteFamily, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<true, 2>(g, f); }
JSC_DEFINE_HOST_FUNCTION(getLocalAddress, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<false, 0>(g, f); }
JSC_DEFINE_HOST_FUNCTION(getLocalPort, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<false, 1>(g, f); }
JSC_DEFINE_HOST_FUNCTION(getLocalFamily, (JSC::JSGlobalObject * g, JSC::CallFrame* f)) { return address_field<false, 2>(g, f); }

JSC_DEFINE_HOST_FUNCTION(getBytesWritten, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record)
        return JSValue::encode(JSC::jsNumber(0));
    // Counts queued bytes as written: with 100 bytes taken by the layer and 20 waiting, script
    // reads 120. After a close the queue is empty and the accepted bytes remain while the record
    // lives.
    return JSValue::encode(JSC::jsNumber(double(record->bytes_written + record->write_buffer.size())));
}

JSC_DEFINE_HOST_FUNCTION(getBufferedAmount, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    return JSValue::encode(JSC::jsNumber(record ? double(record->write_buffer.size()) : 0.0));
}

// Marks a socket object whose connection went to upgradeTLS's TLS socket; it outlives the record.
JSC::Identifier detached_mark(JSC::VM& vm)
{
    // A private name cannot be produced by script, so the mark neither collides with a property of
    // the object nor shows up among its keys. It is made once per thread.
    static thread_local JSC::PrivateName name(JSC::PrivateName::Description, "detached"_s);
    return JSC::Identifier::fromUid(vm, &name.uid());
}

// -1 detached, 0 closed, 1 established, -2 shut down while connecting, else 2 (connecting).
JSC_DEFINE_HOST_FUNCTION(getReadyState, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue self = frame->thisValue();
    ScriptSocket* record = socket_of(self);
    if (!record) {
        // Without a record the object belongs to a socket that is finished; the mark tells one
        // that was upgraded from one that closed.
        bool detached = self.isObject() && JSC::asObject(self)->getDirect(global->vm(), detached_mark(global->vm()));
        return JSValue::encode(JSC::jsNumber(detached ? -1 : 0));
    }
    int state = record->closed ? 0 : record->socket && !record->connecting ? 1 : record->shut_down ? -2 : 2;
    return JSValue::encode(JSC::jsNumber(state));
}

// The Listener that accepted the socket while it is open; undefined for a client's.
JSC_DEFINE_HOST_FUNCTION(getListener, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed || !record->listener_object)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(record->listener_object.get());
}

JSC_DEFINE_HOST_FUNCTION(getAuthorized, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    return JSValue::encode(JSC::jsBoolean(record && record->authorized));
}

// Why the peer's certificate was not accepted: null when it was (or the socket is plain, closed or
// not yet verified); a failed chain check first, then a host name the certificate does not name.
JSC_DEFINE_HOST_FUNCTION(getAuthorizationError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed)
        return JSValue::encode(JSC::jsNull());
    // Builds an Error with a code and an errno of 0, since these failures come from checking the
    // certificate and not from a system call.
    auto make = [&](const char* message, const char* code) {
        JSC::JSObject* error = JSC::createError(global, bridge::string_from_utf8(message));
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
        error->putDirect(vm, name_of(vm, "errno"), JSC::jsNumber(0));
        return JSValue::encode(error);
    };
    // The chain's error is looked at first. A mismatching name is recorded by layer_handshake only
    // for a chain that verified, so the two do not compete.
    us_tls_verify_error error = us_socket_verify_error(record->socket);
    if (error.error_no)
        return make(error.reason ? error.reason : "certificate verify failed", error.code ? error.code : "UNABLE_TO_VERIFY_LEAF_SIGNATURE");
    if (record->identity_mismatch)
        return make("Hostname mismatch", "HOSTNAME_MISMATCH");
    return JSValue::encode(JSC::jsNull());
}

// The peer's certificates (argument true), leaf first, or our own: an array of DER buffers.
JSC_DEFINE_HOST_FUNCTION(socketCertificates, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ScriptSocket* record = socket_of(frame->thisValue());
    // Made before the state is checked, so that script gets an empty array and not undefined for a
    // socket that is closed or has no record.
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    if (!record || !record->socket || record->closed)
        return JSValue::encode(list);
    std::vector<std::string> chain = us_socket_tls_certificates(record->socket, frame->argument(0).toBoolean(global));
    for (size_t i = 0; i < chain.size(); ++i) {
        JSValue der = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(chain[i].data()), chain[i].size());
        RETURN_IF_EXCEPTION(scope, {});
        list->putDirectIndex(global, unsigned(i), der);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

JSC_DEFINE_HOST_FUNCTION(getFd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(us_socket_fd(record->socket)));
}

// Handler sets ---------------------------------------------------------------------------------

// Reads `options.socket` into a handler set; null with an exception pending.
std::shared_ptr<Handlers> read_handlers(JSC::JSGlobalObject* global, JSC::JSObject* options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue socket = options->get(global, name_of(vm, "socket"));
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!socket.isObject()) {
        throw_message(global, "Expected \"socket\" object");
        return nullptr;
    }
    auto handlers = std::make_shared<Handlers>();
    JSC::JSObject* object = JSC::asObject(socket);
    // Reads the properties in the order of callback_names, so of several wrong ones the first in
    // that order is reported. Null and undefined both leave the slot empty; another value that is
    // not callable is an error and not ignored.
    for (unsigned i = 0; i < callback_count; ++i) {
        JSValue callback = object->get(global, name_of(vm, callback_names[i]));
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (callback.isUndefinedOrNull())
            continue;
        if (!callback.isCallable()) {
            throw_invalid_type(global, std::string("Expected \"") + callback_names[i] + "\" callback to be a function");
            return nullptr;
        }
        handlers->callbacks[i].set(vm, callback);
    }
    JSValue binary_type = object->get(global, name_of(vm, "binaryType"));
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A missing binaryType leaves the default, buffer. Both "buffer" and "nodebuffer" name it, and
    // an unknown name is refused instead of falling back.
    if (!binary_type.isUndefined()) {
        WTF::String name = binary_type.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (name == "arraybuffer"_s)
            handlers->binary_type = BinaryType::array_buffer;
        else if (name == "uint8array"_s)
            handlers->binary_type = BinaryType::uint8_array;
        else if (name == "buffer"_s || name == "nodebuffer"_s)
            handlers->binary_type = BinaryType::buffer;
        else {
            throw_invalid_type(global, "Expected \"binaryType\" to be \"arraybuffer\", \"uint8array\" or \"buffer\"");
            return nullptr;
        }
    }
    if (!handlers->callbacks[on_data].get() && !handlers->callbacks[on_open].get() && !handlers->callbacks[on_close].get()) {
        // A set that can observe nothing is almost always a mistake of the caller.
        throw_message(global, "Expected at least \"data\", \"open\" or \"close\" callback");
        return nullptr;
    }
    return handlers;
}

JSC_DEFINE_HOST_FUNCTION(socketReload, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSValue options = frame->argument(0);
    if (!options.isObject()) {
        throw_message(global, "Expected options object");
        return {};
    }
    // Read completely before something is replaced, so a reload with bad options throws and the
    // old callbacks stay in force.
    auto handlers = read_handlers(global, JSC::asObject(options));
    if (!handlers)
        return {};
    // A socket gets a new set of its own, which takes an accepted one out of the set it shared
    // with its listener. A listener's set is overwritten in place instead, so that the connections
    // still sharing it change along with it.
    if (ScriptSocket* record = socket_of(frame->thisValue()))
        record->handlers = handlers;
    else if (Listener* listener = listener_of(frame->thisValue()))
        *listener->handlers = *handlers;  // accepted sockets share the set
    return JSValue::encode(JSC::jsUndefined());
}

// TLS ------------------------------------------------------------------------------------------

// `each` on a value, or on every element of an array of them; false with an exception pending.
template<typename Each>
bool for_one_or_each(JSC::JSGlobalObject* global, JSValue value, Each& each)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!JSC::isArray(global, value))
        RELEASE_AND_RETURN(scope, each(value));
    // The length is read once, and the walk ends at the first element that `each` refuses, leaving
    // its exception for the caller.
    JSC::JSObject* array = JSC::asObject(value);
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, false);
    for (uint64_t i = 0; i < length; ++i) {
        JSValue item = array->get(global, unsigned(i));
        RETURN_IF_EXCEPTION(scope, false);
        if (!each(item))
            return false;
    }
    return true;
}

// One text or a list of texts (strings or byte views) of a TLS option.
// A `Kiv.file` Blob given as a key, certificate or authority: the file's bytes, read now. A Blob
// of memory is refused, as is an empty file (the library would only say "no start line").
bool tls_file_blob_text(JSC::JSGlobalObject* global, web::Blob* blob, const char* name, std::string& out)
{
    if (!blob->store || !blob->store->is_file()) {
        throw_message(global, std::string("TLSOptions.") + name + " is not a valid KivFile (non-KivFile `Blob`s are not supported)");
        return false;
    }
    std::vector<uint8_t> bytes;
    int error = 0;
    bool failed_open = false;
    if (!blob->read_window(bytes, error, failed_open)) {
        auto* host = JSC::jsCast<Host::GlobalObject*>(global);
        // A failure that comes without an error number is reported as EIO, so that the error still
        // has a code.
        int number = error > 0 ? error : EIO;
        const std::string& path = blob->store->path;
        JSC::JSObject* failure = system_error(host, number, failed_open ? "open" : "read", path.empty() ? std::string() : "'" + path + "'");
        if (!path.empty())
            failure->putDirect(global->vm(), name_of(global->vm(), "path"), JSC::jsString(global->vm(), bridge::string_from_utf8(path)));
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::throwException(global, scope, failure);
        return false;
    }
    if (bytes.empty()) {
        throw_message(global, std::string("TLSOptions.") + name + " is an empty file");
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The bytes may be a private key, so this intermediate copy is overwritten once they are in
    // `out`.
    std::fill(bytes.begin(), bytes.end(), 0);
    return true;
}

// Strings, buffers or views, one or a list; with `name` (key, cert, ca) also `Kiv.file` Blobs.
bool tls_texts(JSC::JSGlobalObject* global, JSValue value, std::vector<std::string>& out, const char* name = nullptr)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Adds nothing and succeeds, so callers can tell an option that was left out by the list
    // staying empty.
    if (value.isUndefinedOrNull())
        return true;
    auto one = [&](JSValue item) {
        if (item.isString()) {
            out.push_back(bridge::utf8_from_string(item.toWTFString(global)));
            return true;
        }
        // Blobs are looked for only when a name is given. The callers without one, such as those
        // reading sessions or pre-shared keys, treat a Blob as a wrong type.
        if (web::Blob* blob = name ? web::blob_of(JSValue::encode(item)) : nullptr) {
            std::string text;
            if (!tls_file_blob_text(global, blob, name, text))
                return false;
            out.push_back(std::move(text));
            return true;
        }
        std::string bytes;
        if (!copy_view_bytes(JSValue::encode(item), bytes)) {
            throw_invalid_type(global, "TLS certificates, keys and authorities must be strings or buffers");
            return false;
        }
        out.push_back(std::move(bytes));
        return true;
    };
    return for_one_or_each(global, value, one);
}

// The `pfx` option: a bundle (string or buffer), an object { buf, passphrase }, or an array of them.
bool tls_pfx_texts(JSC::JSGlobalObject* global, JSValue value, kiv::net::TLSOptionTexts& texts)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isUndefinedOrNull())
        return true;
    auto one = [&](JSValue item) {
        JSValue passphrase = JSC::jsUndefined();
        if (item.isObject()) {
            JSC::JSObject* object = JSC::asObject(item);
            // A Buffer is an object too, but it has no `buf` property, so it stays the item
            // itself. For { buf, passphrase } the item is replaced by the inner bundle.
            JSValue buffer = object->get(global, name_of(vm, "buf"));
            RETURN_IF_EXCEPTION(scope, false);
            if (!buffer.isUndefined()) {
                passphrase = object->get(global, name_of(vm, "passphrase"));
                RETURN_IF_EXCEPTION(scope, false);
                item = buffer;
            }
        }
        std::vector<std::string> bytes;
        // Must give one bundle. An undefined element gives none and a nested list may give
        // several, and both are refused here. tls_texts may have thrown its own error already,
        // which is then kept.
        if (!tls_texts(global, item, bytes) || bytes.size() != 1) {
            if (!scope.exception())
                throw_invalid_type(global, "TLS certificates, keys and authorities must be strings or buffers");
            return false;
        }
        // The three vectors grow together, so the same index speaks of one bundle in each. The
        // flag is stored apart from the text because an empty passphrase is not the same as none.
        texts.pfxs.push_back(std::move(bytes[0]));
        bool own = passphrase.isString();
        texts.pfx_has_passphrase.push_back(own);
        texts.pfx_passphrases.push_back(own ? bridge::utf8_from_string(passphrase.toWTFString(global)) : std::string());
        return true;
    };
    return for_one_or_each(global, value, one);
}

// keyFile, certFile, caFile and dhParamsFile name files the TLS library loads itself; a missing
// one is reported by its option (the path may be a secret's location, so it is not repeated).
bool tls_file_option(JSC::JSGlobalObject* global, JSValue value, const char* name, std::string& out)
{
    if (value.isUndefinedOrNull())
        return true;
    if (!value.isString()) {
        throw_invalid_type(global, std::string("TLSOptions.") + name + " must be a string");
        return false;
    }
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    out = bridge::utf8_from_string(value.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, false);
    int result;
    // A call interrupted by a signal says nothing about the file, so it is repeated.
    do
        result = ::access(out.c_str(), F_OK);
    while (result != 0 && errno == EINTR);
    // A path with an inner NUL is refused, because the system call sees just the part before it:
    // "a\0b" would be checked as "a". The value is cleared so that a failed option leaves no path
    // behind.
    if (result != 0 || out.empty() || out.find('\0') != std::string::npos) {
        out.clear();
        throw_message(global, std::string("Unable to access ") + name + " path");
        return false;
    }
    return true;
}

// The TLS options dictionary's type rules, checked in its field order before anything is built,
// so a member of a wrong type fails with its name instead of being ignored. node:tls marks the
// options it validated itself (its own messages apply there).
void throw_out_of_range(JSC::JSGlobalObject* global, std::string_view message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSObject* error = JSC::createRangeError(global, bridge::string_from_utf8(message));
    error->putDirect(global->vm(), name_of(global->vm(), "code"), string_of(global->vm(), "ERR_OUT_OF_RANGE"));
    JSC::throwException(global, scope, error);
}

// Accepts ArrayBuffers and views on memory that is not shared. Shared memory could be changed by
// another thread between this check and the reading of the key or certificate.
bool tls_option_buffer(JSValue value)
{
    if (!value.isCell())
        return false;
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value))
        return !buffer->impl()->isShared();
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        auto* buffer = view->possiblySharedBuffer();
        return buffer && !buffer->isShared();
    }
    return false;
}

bool tls_option_u32(JSC::JSGlobalObject* global, JSValue value, const std::string& name)
{
    static constexpr const char* range = " must be in the range [0, 4294967295]";
    if (value.isUndefined())
        return true;
    if (value.isBigInt()) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSValue zero = JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, int64_t(0));
        RETURN_IF_EXCEPTION(scope, false);
        if (JSC::JSBigInt::compare(value, zero) == JSC::JSBigInt::ComparisonResult::LessThan) {
            throw_out_of_range(global, name + range);
            return false;
        }
        // The conversion keeps the low 64 bits, so the value is turned back and compared to notice
        // what was lost. For 2^64 + 5 the low part is 5, which differs from the original, and the
        // value is refused instead of passing as 5.
        uint64_t low = JSC::JSBigInt::toBigUInt64(value);
        JSValue back = JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, low);
        RETURN_IF_EXCEPTION(scope, false);
        if (JSC::JSBigInt::compare(value, back) != JSC::JSBigInt::ComparisonResult::Equal) {
            throw_out_of_range(global, name + range);
            return false;
        }
        if (low > 4294967295ull) {
            throw_out_of_range(global, name + range + " (received " + std::to_string(low) + ")");
            return false;
        }
        return true;
    }
    if (!value.isNumber()) {
        throw_invalid_type(global, name + " must be a number");
        return false;
    }
    double number = value.asNumber();
    // NaN, infinities and fractions are refused as not being integers, and so are magnitudes above
    // 2^53 - 1, where a double no longer tells neighbouring integers apart. For 1.5 the message
    // quotes the value; -1 passes this test and fails the range below.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740991.0) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        std::string text = bridge::utf8_from_string(value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        throw_out_of_range(global, name + " must be an integer (received " + text + ")");
        return false;
    }
    if (number < 0 || number > 4294967295.0) {
        throw_out_of_range(global, name + range + " (received " + std::to_string(int64_t(number)) + ")");
        return false;
    }
    return true;
}

bool tls_option_material(JSC::JSGlobalObject* global, JSValue value, const std::string& name)
{
    if (value.isUndefinedOrNull() || value.isString() || tls_option_buffer(value) || web::blob_of(JSValue::encode(value)))
        return true;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    // The array must have this global object's own array prototype. One with a replaced prototype,
    // such as an instance of a subclass, is refused as a wrong type.
    if (!array || array->getPrototypeDirect() != global->arrayPrototype()) {
        throw_invalid_type(global, name + " must be of type string, ArrayBuffer, Blob, array of <string, ArrayBuffer, or Blob>, or null");
        return false;
    }
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, false);
    for (uint64_t i = 0; i < length; ++i) {
        JSValue item = array->get(global, unsigned(i));
        RETURN_IF_EXCEPTION(scope, false);
        if (!item.isString() && !tls_option_buffer(item) && !web::blob_of(JSValue::encode(item))) {
            throw_invalid_type(global, "element of " + name + " must be of type string, ArrayBuffer, or Blob");
            return false;
        }
    }
    return true;
}

bool check_tls_options(JSC::JSGlobalObject* global, JSValue tls, bool* configured = nullptr)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Nothing to check in these. `configured` is left as the caller set it, so a bare true does
    // not count as a dictionary that sets something.
    if (tls.isUndefinedOrNull() || tls.isBoolean())
        return true;
    if (!tls.isObject()) {
        throw_invalid_type(global, "TLSOptions must be an object");
        return false;
    }
    JSC::JSObject* object = JSC::asObject(tls);
    JSC::Identifier marker = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("::kivtls::"_s));
    // Looks for the mark as an own property, so one inherited from a prototype does not switch the
    // checks off.
    bool validated = object->hasOwnProperty(global, marker);
    RETURN_IF_EXCEPTION(scope, false);
    // Marked options count as configured without a look at their members.
    if (configured)
        *configured = validated;
    if (validated)
        return true;
    // Boolean and OptionalBoolean differ in two ways: the latter accepts null, and for it an
    // explicit false counts as a setting. rejectUnauthorized: false says something, while
    // requestCert: false is the same as leaving it out.
    enum Kind { String, Boolean, OptionalBoolean, Material, Integer, Alpn };
    static constexpr std::pair<const char*, Kind> fields[] = {
        { "passphrase", String }, { "dhParamsFile", String }, { "serverName", String }, { "lowMemoryMode", Boolean },
        { "rejectUnauthorized", OptionalBoolean }, { "requestCert", Boolean }, { "ca", Material }, { "cert", Material },
        { "key", Material }, { "secureOptions", Integer }, { "keyFile", String }, { "certFile", String }, { "caFile", String },
        { "ALPNProtocols", Alpn }, { "ciphers", String }, { "clientRenegotiationLimit", Integer },
        { "clientRenegotiationWindow", Integer },
    };
    // The order of the table is the order in which the members are read, and so decides which of
    // several wrong ones is reported.
    for (auto [field, kind] : fields) {
        JSValue value = object->get(global, name_of(vm, field));
        RETURN_IF_EXCEPTION(scope, false);
        // node's spelling "servername" is the fallback when "serverName" is undefined. An error
        // names the member as serverName in both cases.
        if (kind == String && value.isUndefined() && !std::strcmp(field, "serverName")) {
            value = object->get(global, name_of(vm, "servername"));
            RETURN_IF_EXCEPTION(scope, false);
        }
        std::string name = std::string("TLSOptions.") + field;
        bool ok = true;
        switch (kind) {
        case String:
            if (!value.isUndefinedOrNull() && !value.isString()) {
                throw_invalid_type(global, name + " must be a string");
                ok = false;
            }
            break;
        case Boolean:
        case OptionalBoolean:
            if (!value.isBoolean() && !value.isUndefined() && !(kind == OptionalBoolean && value.isNull())) {
                throw_invalid_type(global, name + " must be a boolean");
                ok = false;
            }
            break;
        case Material:
            ok = tls_option_material(global, value, name);
            break;
        case Integer:
            ok = tls_option_u32(global, value, name);
            break;
        case Alpn:
            if (!value.isUndefinedOrNull() && !value.isString() && !tls_option_buffer(value)) {
                throw_invalid_type(global, name + " must be of type string, ArrayBuffer, or null");
                ok = false;
            }
            break;
        }
        if (!ok)
            return false;
        // Whether the member sets anything: a dictionary that sets nothing configures no TLS.
        if (configured && !*configured) {
            // Reached until one member has set something. The remaining members are still checked
            // for their types afterwards, so a wrong one fails even when the answer is already
            // known.
            switch (kind) {
            case String:
            case Alpn:
                *configured = !value.isUndefinedOrNull();
                break;
            case Boolean:
                *configured = value.isTrue();
                break;
            case OptionalBoolean:
                *configured = value.isBoolean();
                break;
            case Material: {
                // An empty array brings no certificate or key and counts as not set, whereas an
                // empty string does count.
                auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
                *configured = !value.isUndefinedOrNull() && !(array && !array->length());
                break;
            }
            case Integer:
                *configured = value.isBigInt() ? value.toBoolean(global) : value.isNumber() && value.asNumber() != 0;
                break;
            }
        }
    }
    return true;
}

// Builds the TLS context of `tls` (true or an options object); null with an exception pending.
SSL_CTX* tls_context_of(JSC::JSGlobalObject* global, JSValue tls, bool is_server, std::string& server_name, bool* reject = nullptr)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Has to live until the context is made: `options` holds pointers into its strings.
    TLSContextMaterial material;
    if (!read_tls_material(global, tls, is_server, material))
        return nullptr;
    us_ssl_context_options& options = material.options;
    server_name = material.server_name;
    // Reported to the caller before it is switched off below for clients, which keep the wish in
    // their record and act on it after the handshake.
    if (reject)
        *reject = options.reject_unauthorized;
    // Clients check the chain themselves after the handshake (and the name against the
    // certificate), so the handshake completes and reports what failed.
    if (!is_server)
        options.reject_unauthorized = 0;
    uint32_t error = 0;
    SSL_CTX* context = us_create_ssl_context(&options, &error);
    // The texts include keys and passphrases. The library has taken what it needs by now, so they
    // are overwritten before the error handling that may follow.
    material.texts.wipe();
    if (context && material.psk)
        us_ssl_ctx_enable_psk(context, is_server, material.psk_hint.empty() ? nullptr : material.psk_hint.c_str());
    if (context && !material.ticket_keys.empty())
        us_ssl_ctx_set_ticket_keys(context, material.ticket_keys[0]);
    // The library gives an error number for some failures. With 0 there is none, and a general
    // text about the key or certificate is used; a code property is added when the number has one.
    if (!context) {
        const char* text = error ? us_ssl_context_error_text(error) : "Failed to create the TLS context (invalid key or certificate)";
        JSC::JSObject* failure = JSC::createError(global, bridge::string_from_utf8(text ? text : "Failed to create the TLS context"));
        if (const char* code = us_ssl_context_error_code(error))
            failure->putDirect(vm, name_of(vm, "code"), string_of(vm, code));
        JSC::throwException(global, scope, failure);
        return nullptr;
    }
    return context;
}

// The keys, certificates and protocol settings of a tls.createSecureContext() result; empty with
// an exception pending when `secure` is something else.
JSValue secure_context_material(JSC::JSGlobalObject* global, JSValue secure)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue material;
    // Read directly under a private name, so neither a getter nor the prototype chain is involved
    // and script cannot pass off an object of its own as a secure context.
    if (WebCore::JSVMClientData* client = WebCore::JSVMClientData::from(vm); client && secure.isObject())
        material = JSC::asObject(secure)->getDirect(vm, client->builtinNames().secureContextMaterialPrivateName());
    if (!material || !material.isObject()) {
        kiv::JSGlobalObject::throw_invalid_arg_type_received(global, "secureContext", "SecureContext", JSValue::encode(secure));
        RELEASE_AND_RETURN(scope, JSValue());
    }
    return material;
}

// A client's TLS context: from the secure context's material when one is given (`tls` then adds
// only the server name and rejectUnauthorized), else from `tls` itself; null with an exception.
SSL_CTX* client_tls_context(JSC::JSGlobalObject* global, JSValue tls, JSValue material, std::string& server_name, bool* reject)
{
    if (!material)
        return tls_context_of(global, tls, false, server_name, reject);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string unused_name;
    // The name in the material is read into a throwaway string, because the one to use belongs to
    // this connection and comes from `tls` below.
    SSL_CTX* context = tls_context_of(global, material, false, unused_name);
    if (!context || !tls.isObject())
        return context;
    JSC::JSObject* object = JSC::asObject(tls);
    JSValue name = object->get(global, name_of(vm, "serverName"));
    if (!scope.exception() && name.isUndefined())
        name = object->get(global, name_of(vm, "servername"));
    // Each read may run a getter that throws; after an exception the rest are skipped and one
    // place below cleans up.
    JSValue rejecting = scope.exception() ? JSValue() : object->get(global, name_of(vm, "rejectUnauthorized"));
    // The context exists already and nobody else refers to it yet, so it has to be freed before
    // the exception is passed on.
    if (scope.exception()) [[unlikely]] {
        us_free_ssl_context(context);
        return nullptr;
    }
    if (name.isString())
        server_name = bridge::utf8_from_string(name.toWTFString(global));
    // `reject` keeps the caller's default, true in both callers here, unless a boolean is given.
    if (rejecting.isBoolean() && reject)
        *reject = rejecting.asBoolean();
    return context;
}

// `ALPNProtocols` of a TLS options object: wire-form bytes, or a list of names; false with an
// exception pending.
bool read_alpn(JSC::JSGlobalObject* global, JSValue tls, std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!tls.isObject())
        return true;
    JSValue value = JSC::asObject(tls)->get(global, name_of(vm, "ALPNProtocols"));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull())
        return true;
    if (JSC::isArray(global, value)) {
        JSC::JSObject* array = JSC::asObject(value);
        uint64_t length = JSC::toLength(global, array);
        RETURN_IF_EXCEPTION(scope, false);
        for (uint64_t i = 0; i < length; ++i) {
            JSValue item = array->get(global, unsigned(i));
            RETURN_IF_EXCEPTION(scope, false);
            std::string name = bridge::utf8_from_string(item.toWTFString(global));
            RETURN_IF_EXCEPTION(scope, false);
            // The wire form stores each name behind a single length byte, which limits it to 255
            // bytes, and an empty name is not allowed. The list ["h2", "http/1.1"] becomes 02 h2
            // 08 http/1.1, which is 12 bytes.
            if (name.empty() || name.size() > 255) {
                throw_invalid_type(global, "Expected \"ALPNProtocols\" names of 1 to 255 bytes");
                return false;
            }
            out += char(name.size());
            out += name;
        }
        return true;
    }
    // A value that is no list is taken to be in wire form already and is passed on as it is,
    // without a check of the length bytes.
    std::vector<std::string> bytes;
    if (!tls_texts(global, value, bytes))
        return false;
    for (auto& part : bytes)
        out += part;
    return true;
}

// Layer callbacks ------------------------------------------------------------------------------

void run_open(ScriptSocket* record)
{
    // Returns on the second call, so script sees one open per connection whichever of the two
    // callers comes first.
    if (record->open_called)
        return;
    record->open_called = true;
    bool failed = false;
    call_under(record->global, record->handlers.get(), on_open, record->object.get(), { record->object.get() }, &failed);
    // An open callback that threw or returned an Error gives the connection up. It may have closed
    // the socket itself, hence the check.
    if (failed && !record->closed)
        close_record(record, 0);
}

void settle_open(ScriptSocket* record)
{
    // Cleared before it is resolved, so that a refused handshake which follows finds no promise to
    // reject. Accepted sockets have none and pass through.
    if (JSC::JSPromise* promise = record->promise.get()) {
        record->promise.clear();
        if (vm_running(record->global))
            JSPromise__resolve(promise, record->global, JSValue::encode(record->object.get()));
    }
}

kiv::sockets::Socket* layer_open(kiv::sockets::Socket* socket, int32_t is_client, const uint8_t*, int32_t)
{
    ScriptSocket* record = nullptr;
    // A client's record was made by kivConnect or the TLS upgrade and is found through the socket.
    // An accepted socket has none yet, so it is built here from the listener.
    if (is_client) {
        record = record_of_socket(socket);
        // The connect was given up and the record has let go of the socket.
        if (!record)
            return socket;
        record->socket = socket;
        record->connecting = nullptr;
    } else {
        auto* listener = static_cast<Listener*>(socket->group->owner);
        record = new ScriptSocket();
        record->global = listener->global;
        // Shares the listener's set and does not copy it, so that reloading the listener reaches
        // this connection as well.
        record->handlers = listener->handlers;
        record->is_server = true;
        record->listener_object.set(listener->global->vm(), listener->object.get());
        record->alpn = listener->alpn;
        if (listener->psk_callback)
            record->psk_callback.set(listener->global->vm(), listener->psk_callback.get());
        if (listener->session_cache)
            record->session_cache.set(listener->global->vm(), listener->session_cache.get());
        if (listener->certificate_status)
            record->certificate_status.set(listener->global->vm(), listener->certificate_status.get());
        if (listener->alpn_callback)
            record->alpn_callback.set(listener->global->vm(), listener->alpn_callback.get());
        record->allow_half_open = listener->allow_half_open;
        record->socket = socket;
        record->refs = 1;
        *static_cast<ScriptSocket**>(us_socket_ext(socket)) = record;
        new_socket_object(record, listener->data.get());
        // Accepted connections idle out after two minutes unless the script sets its own timeout.
        us_socket_timeout(socket, 120);
    }
    // Must come before the handshake starts, since the hello messages carry these values. A fixed
    // ALPN list wins over the chooser when a listener has both.
    if (socket->ssl) {
        if (!record->alpn.empty())
            kiv::net::tls_connection::set_alpn_protocols(socket->ssl, is_client, record->alpn);
        else if (!is_client && record->alpn_callback)
            kiv::net::tls_connection::use_alpn_chooser(socket->ssl);
        if (!record->session.empty() && is_client)
            kiv::net::tls_connection::set_session(socket->ssl, record->session);
    }
    // Comes before the flush at the end, because raw_write refuses to send on a socket that is not
    // marked open.
    record->opened = true;
    record->refs++;
    update_hold(record);
    // Resolving here runs no reaction by itself: those are queued as jobs. The script awaiting the
    // connect therefore does not get ahead of the code below.
    settle_open(record);
    // TLS: open waits for the handshake unless the set has its own handshake callback.
    if (!socket->ssl || record->handlers->callbacks[on_handshake].get())
        run_open(record);
    // Sends what script queued while the socket was connecting, and carries out an end that was
    // asked for in that time.
    if (!record->closed)
        flush(record);
    release(record);
    return socket;
}

void consume_read(ScriptSocket* record, const uint8_t* bytes, size_t length)
{
    Host::GlobalObject* global = record->global;
    if (!vm_running(global))
        return;
    record->refs++;
    JSC::VM& vm = global->vm();
    EventLoop* loop = global->virtualMachine()->loop();
    loop->enter();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    record->consume(record->consumer.get(), bytes, length);
    if (JSC::Exception* exception = scope.exception()) {
        // A native reader has no handler set of its own for its failures, so its exceptions go to
        // the uncaught path and not to the socket's error callback.
        if (!vm.isTerminationException(exception)) {
            JSValue error = exception->value();
            scope.clearException();
            report_uncaught(global, error);
        }
    }
    loop->exit();
    release(record);
}

kiv::sockets::Socket* layer_data(kiv::sockets::Socket* socket, const uint8_t* bytes, int32_t length)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    // A native reader takes precedence and gets the bytes in place, without a script value being
    // made for them.
    if (record->consume) {
        consume_read(record, bytes, size_t(length < 0 ? 0 : length));
        return socket;
    }
    Handlers* handlers = record->handlers.get();
    // Without a data callback the bytes are dropped, and no value is built for them.
    if (!handlers->callbacks[on_data].get())
        return socket;
    record->refs++;
    size_t size = size_t(length < 0 ? 0 : length);
    // Tries to give script the receive buffer itself and falls back to a copy when the read is too
    // small or lies elsewhere.
    JSValue value = taken_read_value(record->global, handlers->binary_type, socket, bytes, size);
    if (!value)
        value = received_value(record->global, handlers->binary_type, bytes, size);
    if (value)
        call_under(record->global, handlers, on_data, record->object.get(), { record->object.get(), value });
    release(record);
    return socket;
}

kiv::sockets::Socket* layer_writable(kiv::sockets::Socket* socket)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    record->refs++;
    // An end is waiting. send_shutdown flushes by itself and reports the end; drain is not called,
    // since no more writes are expected.
    if (record->shutdown_callback) {
        send_shutdown(record);
        release(record);
        return socket;
    }
    // Drain means that the queue is empty and the script may write again, so a partial flush stays
    // silent and the next writable event tries once more.
    if (flush(record) && !record->closed)
        call_under(record->global, record->handlers.get(), on_drain, record->object.get(), { record->object.get() });
    release(record);
    return socket;
}

kiv::sockets::Socket* layer_end(kiv::sockets::Socket* socket)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    record->refs++;
    // Set before the callback, so an end that script asks for inside it finds both sides finished
    // and closes the socket instead of shutting down one half.
    record->peer_ended = true;
    if (record->handlers->callbacks[on_end].get())
        call_under(record->global, record->handlers.get(), on_end, record->object.get(), { record->object.get() });
    // Our side ended first: the socket is done.
    if (!record->closed && record->shut_down && record->write_buffer.empty())
        close_record(record, 0);
    // Without half-open the socket ends too, once what is buffered has gone out.
    if (!record->closed && !record->allow_half_open) {
        // Replaces a waiting shutdown too, since the peer is done and the whole socket is to go.
        record->end_mode = EndMode::close;
        // With a shutdown callback pending the close is left to send_shutdown, which reports the
        // end before it closes; a flush here could close first.
        if (!record->shutdown_callback)
            flush(record);
    }
    release(record);
    return socket;
}

// Serves both clocks of the layer. Running into the timeout just tells script; the connection
// stays open unless the callback closes it.
kiv::sockets::Socket* layer_timeout(kiv::sockets::Socket* socket)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    record->refs++;
    call_under(record->global, record->handlers.get(), on_timeout, record->object.get(), { record->object.get() });
    release(record);
    return socket;
}

kiv::sockets::Socket* layer_close(kiv::sockets::Socket* socket, int32_t code, void*)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    *static_cast<ScriptSocket**>(us_socket_ext(socket)) = nullptr;
    // The record is put into its final state before script hears of the close, so methods called
    // from the callback see a closed socket. The `socket` argument is used further down, as the
    // error may have to come from its TLS state.
    record->closed = true;
    record->socket = nullptr;
    record->write_buffer.clear();
    update_hold(record);
    JSValue error = JSC::jsUndefined();
    // Codes 0 and 1 are the closes without an error, normal and by reset; another value is an
    // error number of the system. A broken pipe comes from sending and is reported as "write", the
    // others as "read".
    if (code != 0 && code != 1 && vm_running(record->global))
        error = system_error(record->global, code, code == EPIPE ? "write" : "read", "");
    // A secure connection ended by the library's failure (a fatal alert from the peer after the
    // handshake) closes with that error.
    if (error.isUndefined() && socket->ssl && (socket->tls_flags & US_TLS_HANDSHAKE_MASK) == US_TLS_HANDSHAKE_COMPLETED
        && kiv::net::tls_connection::failure(socket->ssl) && vm_running(record->global))
        error = JSValue::decode(handshake_error(record->global, socket->ssl, false, us_tls_verify_error {}, std::string()));
    call_under(record->global, record->handlers.get(), on_close, record->object.get(), { record->object.get(), error });
    // Lets the callbacks go once the last one has run. Their strong handles would otherwise keep
    // the closures alive for as long as something holds the record.
    record->handlers.reset();
    // The raw twin of an upgraded socket lives on the same connection but gets no event of its own
    // from the layer, so its end is done here by hand, with the same error and after the TLS
    // socket's.
    if (ScriptSocket* twin = record->tls_twin) {
        // The link is cut before script runs, so nothing reached from the twin's callback can come
        // to it through this record.
        record->tls_twin = nullptr;
        twin->closed = true;
        twin->socket = nullptr;
        twin->write_buffer.clear();
        if (twin->handlers)
            call_under(twin->global, twin->handlers.get(), on_close, twin->object.get(), { twin->object.get(), error });
        twin->handlers.reset();
        release(twin);
    }
    // Gives up the connection's count. The record is deleted here unless a function further up the
    // stack still holds it.
    release(record);
    return socket;
}

// The last step of a connection that did not open, with the same duties as layer_close: final
// state, release of the loop, report, release of the callbacks and of the connection's count. It
// must run once per record, so callers test `closed` or clear the layer's pointer beforehand.
void connect_failed(ScriptSocket* record, int error, const char* syscall)
{
    record->closed = true;
    record->socket = nullptr;
    record->connecting = nullptr;
    update_hold(record);
    Host::GlobalObject* global = record->global;
    if (vm_running(global)) {
        // Without an error number the failure is reported as a refused connection.
        JSC::JSObject* failure = system_error(global, error ? error : ECONNREFUSED, syscall, "");
        JSC::JSPromise* promise = record->promise.get();
        record->promise.clear();
        // With a connectError callback the script has been told there, so the promise is rejected
        // as already handled and an unwatched one does not count as an unhandled rejection.
        // Without the callback the promise is the one place where the failure shows.
        if (record->handlers && record->handlers->callbacks[on_connect_error].get()) {
            bool failed = false;
            call_under(global, record->handlers.get(), on_connect_error, record->object.get(), { record->object.get(), failure }, &failed);
            if (promise)
                JSPromise__rejectAsHandled(promise, global, JSValue::encode(failure));
        } else if (promise) {
            JSPromise__reject(promise, global, JSValue::encode(failure));
        }
    }
    record->handlers.reset();
    release(record);
}

// A connect that fails at once (a missing socket file, a refused bind) is still reported from
// the loop, as every other failure is: the caller has not yet had a chance to listen for it.
struct DeferredConnectFailure {
    ScriptSocket* record;
    int error;
    const char* syscall;
};

HandlerResult report_deferred_connect_failure(void* context)
{
    // Takes the allocation of defer_connect_failure back, so it is freed whichever way this ends.
    std::unique_ptr<DeferredConnectFailure> failure(static_cast<DeferredConnectFailure*>(context));
    ScriptSocket* record = failure->record;
    // The socket was closed before the task ran, so its failure is not reported a second time.
    if (record->closed) {
        record->handlers.reset();
        release(record);
    } else {
        connect_failed(record, failure->error, failure->syscall);
    }
    return HandlerResult::success;
}

void defer_connect_failure(ScriptSocket* record, int error, const char* syscall)
{
    VirtualMachine* machine = record->global->virtualMachine();
    auto* failure = new DeferredConnectFailure { record, error, syscall };
    // If the task cannot be queued, the failure is reported at once after all: early is better
    // than a promise that stays unsettled.
    if (!machine || !machine->event_loop || !machine->event_loop->enqueue_task(ManagedTask::create(failure, report_deferred_connect_failure)->task())) {
        delete failure;
        connect_failed(record, error, syscall);
    }
}

kiv::sockets::Socket* layer_connect_error(kiv::sockets::Socket* socket, int32_t)
{
    ScriptSocket* record = record_of_socket(socket);
    // The layer passes 1 for every failure; the socket's own error names it.
    int code = us_socket_get_error(socket);
    // The socket may have no error stored, and then a refused connection is assumed.
    if (code <= 0)
        code = ECONNREFUSED;
    *static_cast<ScriptSocket**>(us_socket_ext(socket)) = nullptr;
    // The record's pointer was cleared in the line before, so the close event that this causes
    // finds no record and does not report a close for a connection that did not open.
    us_socket_close(socket, 0, nullptr);
    if (record && !record->closed)
        connect_failed(record, code);
    return socket;
}

kiv::sockets::ConnectingSocket* layer_connecting_error(kiv::sockets::ConnectingSocket* connecting, int32_t code)
{
    auto* record = *static_cast<ScriptSocket**>(us_connecting_socket_ext(connecting));
    *static_cast<ScriptSocket**>(us_connecting_socket_ext(connecting)) = nullptr;
    // A connect that was given up has cleared the pointer, and the late error is ignored.
    if (record && !record->closed)
        connect_failed(record, code);
    return connecting;
}

// Key log lines the connection's handshake wrote, to the set's keylog callback.
void report_keylog(ScriptSocket* record)
{
    std::string line;
    // Each turn looks at the state again, because the keylog callback may close the socket, after
    // which its ssl object must not be used.
    while (!record->closed && record->socket && kiv::net::tls_connection::take_keylog_line(record->socket->ssl, line)) {
        // Lines are taken from the connection even when nobody wants them, so they do not pile up
        // there.
        if (!record->handlers->callbacks[on_keylog].get() || !vm_running(record->global))
            continue;
        // The line comes without its end; with the newline added, script can append the buffer to
        // a key log file as it is.
        line += '\n';
        JSValue value = buffer::create_buffer(record->global, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        if (value)
            call_under(record->global, record->handlers.get(), on_keylog, record->object.get(), { record->object.get(), value });
    }
}

bool session_store(us_socket_t* socket, std::string_view id, std::string_view session);

// Hands the script the sessions a client connection received and has not told yet, and a TLS 1.3
// server connection's sessions (one per ticket) to its server's session store.
void deliver_new_sessions(ScriptSocket* record)
{
    std::string id;
    std::string bytes;
    // A server hands its sessions to the store it was given; the store's answer is not needed
    // here. The loop runs until none is left, as one handshake can issue several tickets.
    while (record->is_server && !record->closed && record->socket && kiv::net::tls_connection::take_issued_session(record->socket->ssl, id, bytes))
        session_store(record->socket, id, bytes);
    // Sessions are taken out even without a callback, and are then dropped.
    while (!record->closed && record->socket && kiv::net::tls_connection::take_new_session(record->socket->ssl, bytes)) {
        if (!record->handlers->callbacks[on_session].get() || !vm_running(record->global))
            continue;
        JSValue value = buffer::create_buffer(record->global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (value)
            call_under(record->global, record->handlers.get(), on_session, record->object.get(), { record->object.get(), value });
    }
}

kiv::sockets::Socket* layer_handshake(kiv::sockets::Socket* socket, int32_t success, us_tls_verify_error error, void*)
{
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed)
        return socket;
    record->refs++;
    report_keylog(record);
    // The keylog callback may have closed the socket, and the record's handler set is gone then.
    if (record->closed) {
        release(record);
        return socket;
    }
    record->handshake_done = true;
    record->authorized = success && error.error_no == 0;
    // A protocol failure (no common ALPN protocol, a bad record...), not our own early end.
    bool fatal = !success && (socket->tls_flags & US_TLS_FATAL_ERROR);
    // A client also checks that the certificate names the host it asked for.
    std::string mismatch;
    // Done only when the chain was accepted, so a chain error is not replaced by a name error.
    // Without the check, a valid certificate for another host would count as authorized.
    if (record->authorized && !record->is_server && !record->server_name.empty() && !us_socket_tls_check_host(socket, record->server_name.c_str())) {
        record->authorized = false;
        record->identity_mismatch = true;
        mismatch = "Hostname/IP does not match certificate's altnames: Host: " + record->server_name + ". is not in the cert's altnames";
    }
    Host::GlobalObject* global = record->global;
    // Null tells script that nothing was wrong. The error is built even when the connection is
    // kept, because a script that does not reject unauthorized peers still gets it in its
    // handshake callback.
    JSValue verify_error = JSC::jsNull();
    if (vm_running(global))
        verify_error = JSValue::decode(handshake_error(global, socket->ssl, success, error, mismatch));
    if (!record->authorized && record->reject_unauthorized) {
        // Refused: the socket closes and its error reaches the set as a connect failure would.
        if (JSC::JSPromise* promise = record->promise.get()) {
            record->promise.clear();
            if (vm_running(global))
                JSPromise__reject(promise, global, JSValue::encode(verify_error));
        }
        // The set hears of the error while the socket is still there, and then the socket closes.
        // Neither open nor handshake is called for a refused connection.
        call_under(global, record->handlers.get(), on_error, record->object.get(), { record->object.get(), verify_error });
        close_record(record, 0);
        release(record);
        return socket;
    }
    // A client's TLS 1.2 session is known with the handshake: it goes first, and node:tls tells it
    // between 'secureConnect' and 'secure', as node does. (A server's TLS 1.3 tickets follow the
    // handshake's own callback.)
    if (!record->is_server)
        deliver_new_sessions(record);
    // A session callback may have closed the socket.
    if (record->closed) {
        release(record);
        return socket;
    }
    if (record->handlers->callbacks[on_handshake].get()) {
        call_under(global, record->handlers.get(), on_handshake, record->object.get(),
            { record->object.get(), JSC::jsBoolean(record->authorized), verify_error, JSC::jsBoolean(fatal) });
    } else {
        // Without a handshake callback, open stands for the finished handshake, so script that
        // starts writing there writes on an encrypted connection.
        run_open(record);
    }
    // Hands out what arrived since the first delivery, and for a server the tickets issued with
    // this handshake.
    deliver_new_sessions(record);
    // Continues writes that the layer could not take while the handshake was under way.
    if (!record->closed)
        flush(record);
    release(record);
    return socket;
}

// Both timeout clocks lead to the same function, as script knows one timeout. Callbacks not set
// here keep the defaults of the type.
const SocketKindCallbacks client_callbacks = [] {
    SocketKindCallbacks callbacks;
    callbacks.on_open = layer_open;
    callbacks.on_data = layer_data;
    callbacks.on_writable = layer_writable;
    callbacks.on_close = layer_close;
    callbacks.on_timeout = layer_timeout;
    callbacks.on_long_timeout = layer_timeout;
    callbacks.on_end = layer_end;
    callbacks.on_connect_error = layer_connect_error;
    callbacks.on_connecting_error = layer_connecting_error;
    callbacks.on_handshake = layer_handshake;
    return callbacks;
}();
// The same functions in a second object on purpose: the address of a group's callbacks tells
// accepted sockets from outgoing ones, which the TLS hooks rely on.
const SocketKindCallbacks server_callbacks = client_callbacks;

// Pre-shared keys, asked inside the handshake: the script may only choose here (no event-loop
// bracket). The server's callback gives the key (bytes) for an identity; the client's an object
// { psk, identity } for the server's hint; anything else, or an exception, refuses.
ScriptSocket* psk_record(us_socket_t* socket)
{
    // The hook may be called for sockets that other code made. Their extension memory does not
    // hold a ScriptSocket pointer, so the group's callbacks are compared before it is read.
    if (!socket->group || (socket->group->callbacks != &client_callbacks && socket->group->callbacks != &server_callbacks))
        return nullptr;
    ScriptSocket* record = record_of_socket(socket);
    return record && !record->closed && record->psk_callback && vm_running(record->global) ? record : nullptr;
}

JSValue ask_psk(ScriptSocket* record, JSValue argument)
{
    JSC::VM& vm = record->global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue callback = record->psk_callback.get();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(record->object.get());
    arguments.append(argument);
    JSValue answer = JSC::call(record->global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
    // An exception is a refusal: it is cleared, so that it does not surface in the middle of the
    // handshake, and the empty result ends in 0. A termination is left pending.
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return JSValue();
    }
    return answer;
}

// Copies a byte view into `out` (at most `max` bytes); 0 when it is no view or too long.
unsigned copy_psk(JSC::JSGlobalObject* global, JSValue value, uint8_t* out, unsigned max)
{
    std::vector<std::string> bytes;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    // Needs one non-empty byte view that fits. A text is refused although tls_texts would accept
    // it, and an error thrown on the way is cleared, since 0 already says that there is no key.
    if (value.isString() || !tls_texts(global, value, bytes) || bytes.size() != 1 || bytes[0].empty() || bytes[0].size() > max) {
        scope.clearException();
        return 0;
    }
    std::memcpy(out, bytes[0].data(), bytes[0].size());
    // The local copy of the key is overwritten once it has been handed on.
    std::fill(bytes[0].begin(), bytes[0].end(), '\0');
    return unsigned(bytes[0].size());
}

unsigned psk_server(us_socket_t* socket, const char* identity, uint8_t* psk, unsigned max_psk)
{
    ScriptSocket* record = psk_record(socket);
    if (!record)
        return 0;
    JSValue answer = ask_psk(record, string_of(record->global->vm(), identity ? identity : ""));
    // The number of key bytes written, where 0 refuses the client. An empty answer means that the
    // script threw.
    return answer ? copy_psk(record->global, answer, psk, max_psk) : 0;
}

unsigned psk_client(us_socket_t* socket, const char* hint, char* identity, unsigned max_identity, uint8_t* psk, unsigned max_psk)
{
    ScriptSocket* record = psk_record(socket);
    if (!record)
        return 0;
    Host::GlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    // A missing hint is passed as null, so script can tell it from an empty one.
    JSValue answer = ask_psk(record, hint ? JSValue(string_of(vm, hint)) : JSC::jsNull());
    if (!answer || !answer.isObject())
        return 0;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue name = JSC::asObject(answer)->get(global, name_of(vm, "identity"));
    JSValue key = scope.exception() ? JSValue() : JSC::asObject(answer)->get(global, name_of(vm, "psk"));
    if (scope.exception() || !name.isString()) {
        scope.clearException();
        return 0;
    }
    std::string text = bridge::utf8_from_string(name.toWTFString(global));
    // The identity is written with its terminating NUL: with room for 128 bytes, a text of 127
    // fits and one of 128 is refused.
    if (text.size() + 1 > max_identity)
        return 0;
    // The key is checked first, so the identity buffer is left untouched when there is no usable
    // key.
    unsigned length = copy_psk(global, key, psk, max_psk);
    if (!length)
        return 0;
    std::memcpy(identity, text.c_str(), text.size() + 1);
    return length;
}

// A server's sessions kept by node:tls, asked inside the handshake (no event-loop bracket):
// store(handle, id, session) answers whether it keeps the session; lookup(handle, id) answers the
// session's bytes, true to answer later (the handle's resume), or nothing.
JSValue ask_session_cache(us_socket_t* socket, const char* name, std::string_view id, const std::string_view* session)
{
    // Sessions are stored for accepted connections, so client groups are turned away here, and so
    // are sockets whose extension memory is laid out differently.
    if (!socket->group || socket->group->callbacks != &server_callbacks)
        return JSValue();
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed || !record->session_cache || !vm_running(record->global))
        return JSValue();
    Host::GlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Looked up by name on each call, so the store can have its functions replaced. One without
    // the function, or whose getter throws, counts as giving no answer.
    JSValue function = JSC::asObject(record->session_cache.get())->get(global, name_of(vm, name));
    if (scope.exception() || !function.isCallable()) {
        scope.clearException();
        return JSValue();
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(record->object.get());
    arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(id.data()), id.size()));
    // `session` is given for a store and null for a lookup, which decides the number of arguments.
    if (session)
        arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(session->data()), session->size()));
    JSValue answer = JSC::call(global, function, JSC::getCallData(function), record->session_cache.get(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return JSValue();
    }
    return answer;
}

bool session_store(us_socket_t* socket, std::string_view id, std::string_view session)
{
    JSValue answer = ask_session_cache(socket, "store", id, &session);
    // Anything but a plain true means that the session was not kept.
    return answer && answer.isTrue();
}

int session_lookup(us_socket_t* socket, std::string_view id, std::string& out)
{
    // The result is 0 for no session, 1 for one placed in `out`, and 2 for an answer that comes
    // later through the handle's resume function.
    JSValue answer = ask_session_cache(socket, "lookup", id, nullptr);
    if (!answer)
        return 0;
    if (answer.isTrue())
        return 2;
    ScriptSocket* record = record_of_socket(socket);
    if (!record || answer.isUndefinedOrNull() || answer.isBoolean())
        return 0;
    std::string bytes;
    if (answer.isString() || !copy_view_bytes(JSValue::encode(answer), bytes))
        return 0;
    out = std::move(bytes);
    // An empty view counts as no session.
    return out.empty() ? 0 : 1;
}

// A handshake that paused for the script's answer (bytes, or null for none) goes on with it.
JSC::EncodedJSValue answer_paused_handshake(JSC::CallFrame* frame, void (*answer)(us_socket_t*, std::string_view))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    // An answer can arrive long after it was asked for, and the connection may be gone by then; it
    // is ignored in that case.
    if (!record || !record->socket || record->closed || !record->socket->ssl)
        return JSValue::encode(JSC::jsUndefined());
    std::string bytes;
    JSValue value = frame->argument(0);
    // Null, a string or another value that is no view stands for no answer. The handshake goes on
    // with empty bytes and is not left waiting.
    if (value.isString() || !copy_view_bytes(JSValue::encode(value), bytes))
        bytes.clear();
    record->refs++;
    // Continues the handshake, which can finish it and run script callbacks that close the socket.
    // The count taken before keeps the record valid through that.
    answer(record->socket, bytes);
    if (!record->closed)
        flush(record);
    release(record);
    return JSValue::encode(JSC::jsUndefined());
}

// handle.@resume(session or null): the answer to a lookup that waited; the handshake goes on.
JSC_DEFINE_HOST_FUNCTION(socketResumeSession, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return answer_paused_handshake(frame, us_socket_tls_resume_session);
}

// After a read: key log lines, and the sessions a client connection received (a TLS 1.3 ticket
// comes after the handshake).
void layer_after_read(us_socket_t* socket)
{
    // Called for reads of TLS sockets that may belong to other code, so the group is checked
    // before the extension memory is read as a record pointer.
    if (!socket->group || (socket->group->callbacks != &client_callbacks && socket->group->callbacks != &server_callbacks))
        return;
    ScriptSocket* record = record_of_socket(socket);
    if (!record)
        return;
    record->refs++;
    report_keylog(record);
    deliver_new_sessions(record);
    release(record);
}

// Prototypes -----------------------------------------------------------------------------------

void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function, unsigned length)
{
    WTF::String text = WTF::String::fromLatin1(name);
    object->putDirect(vm, JSC::Identifier::fromString(vm, text),
        JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

void put_private_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const JSC::Identifier& name, const char* function_name, JSC::NativeFunction function, unsigned length)
{
    object->putDirect(vm, name,
        JSC::JSFunction::create(vm, global, length, WTF::String::fromLatin1(function_name), function, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// Defines an accessor without a setter, so the values cannot be replaced by assigning to them.
void put_getter(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, const char* name, JSC::NativeFunction function)
{
    WTF::String text = WTF::String::fromLatin1(name);
    auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, text), function, JSC::ImplementationVisibility::Public);
    object->putDirectAccessor(global, JSC::Identifier::fromString(vm, text), JSC::GetterSetter::create(vm, global, getter, nullptr),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontEnum));
}

// Declared ahead because global_state puts these functions on the prototypes, while their bodies
// need helpers that come later.
JSC_DEFINE_HOST_FUNCTION(listenerStop, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(socketUpgradeTLS, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(socketAnswerServerName, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(socketAnswerCertificateStatus, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerGetPort, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerGetHostname, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerGetUnix, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerGetFd, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerSetAccepting, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerGetTicketKeys, (JSC::JSGlobalObject*, JSC::CallFrame* frame));
JSC_DEFINE_HOST_FUNCTION(listenerSetTicketKeys, (JSC::JSGlobalObject*, JSC::CallFrame* frame));

GlobalState& global_state(Host::GlobalObject* global)
{
    // The prototypes are made once for each global object and found again by comparing addresses.
    // A list is enough, as a thread has few global objects. Entries are held by pointer, so a
    // returned reference stays valid when the list grows.
    ThreadState& s = state();
    for (auto& entry : s.globals) {
        if (entry->global == global)
            return *entry;
    }
    JSC::VM& vm = global->vm();
    auto entry = std::make_unique<GlobalState>();
    entry->global = global;
    JSC::JSObject* socket = JSC::constructEmptyObject(global);
    put_function(vm, global, socket, "write", socketWrite, 3);
    put_function(vm, global, socket, "end", socketEnd, 3);
    put_function(vm, global, socket, "flush", socketFlush, 0);
    put_function(vm, global, socket, "shutdown", socketShutdown, 1);
    put_function(vm, global, socket, "terminate", socketTerminate, 0);
    // The same function as terminate: script's close drops what is queued, in contrast to end,
    // which sends it first.
    put_function(vm, global, socket, "close", socketTerminate, 0);
    put_function(vm, global, socket, "upgradeTLS", socketUpgradeTLS, 1);
    put_function(vm, global, socket, "timeout", socketTimeout, 1);
    put_function(vm, global, socket, "ref", handleRef, 0);
    put_function(vm, global, socket, "unref", handleUnref, 0);
    put_function(vm, global, socket, "setNoDelay", socketSetNoDelay, 1);
    put_function(vm, global, socket, "setKeepAlive", socketSetKeepAlive, 2);
    put_function(vm, global, socket, "pause", socketPause, 0);
    put_function(vm, global, socket, "resume", socketResume, 0);
    put_function(vm, global, socket, "reload", socketReload, 1);
    put_function(vm, global, socket, "certificates", socketCertificates, 1);
    put_function(vm, global, socket, "getAuthorizationError", getAuthorizationError, 0);
    put_tls_methods(vm, global, socket);
    // `using socket = await Kiv.connect(...)` ends the socket as `end()` does.
    socket->putDirect(vm, vm.propertyNames->disposeSymbol, JSC::JSFunction::create(vm, global, 3, "dispose"_s, socketEnd, JSC::ImplementationVisibility::Public),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    put_getter(vm, global, socket, "remoteAddress", getRemoteAddress);
    put_getter(vm, global, socket, "remotePort", getRemotePort);
    put_getter(vm, global, socket, "remoteFamily", getRemoteFamily);
    put_getter(vm, global, socket, "localAddress", getLocalAddress);
    put_getter(vm, global, socket, "localPort", getLocalPort);
    put_getter(vm, global, socket, "localFamily", getLocalFamily);
    put_getter(vm, global, socket, "bytesWritten", getBytesWritten);
    put_getter(vm, global, socket, "bufferedAmount", getBufferedAmount);
    put_getter(vm, global, socket, "readyState", getReadyState);
    put_getter(vm, global, socket, "authorized", getAuthorized);
    put_getter(vm, global, socket, "listener", getListener);
    put_getter(vm, global, socket, "fd", getFd);
    // node:net's writes and ends, under private names only built-in code can reach.
    if (WebCore::JSVMClientData* client = WebCore::JSVMClientData::from(vm)) {
        const BuiltinNamesTable& names = client->builtinNames();
        put_private_function(vm, global, socket, names.writePrivateName(), "writeBuffered", socketWriteBuffered, 2);
        put_private_function(vm, global, socket, names.writevPrivateName(), "writevBuffered", socketWritevBuffered, 1);
        put_private_function(vm, global, socket, names.endPrivateName(), "endBuffered", socketEndBuffered, 2);
        put_private_function(vm, global, socket, names.closePrivateName(), "reset", socketReset, 0);
        put_private_function(vm, global, socket, names.resumePrivateName(), "resumeSession", socketResumeSession, 1);
    }
    put_function(vm, global, socket, "answerServerName", socketAnswerServerName, 1);
    put_function(vm, global, socket, "answerCertificateStatus", socketAnswerCertificateStatus, 1);
    socket->putDirect(vm, vm.propertyNames->toStringTagSymbol, string_of(vm, "Socket"),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    // Set after the methods were added, and the entry joins the list further down when both
    // prototypes are complete, so a lookup does not return a half-built one.
    entry->socket_prototype.set(vm, socket);

    JSC::JSObject* listener = JSC::constructEmptyObject(global);
    put_function(vm, global, listener, "stop", listenerStop, 1);
    put_function(vm, global, listener, "ref", handleRef, 0);
    put_function(vm, global, listener, "unref", handleUnref, 0);
    put_function(vm, global, listener, "reload", socketReload, 1);
    put_getter(vm, global, listener, "port", listenerGetPort);
    put_getter(vm, global, listener, "hostname", listenerGetHostname);
    put_getter(vm, global, listener, "unix", listenerGetUnix);
    put_getter(vm, global, listener, "fd", listenerGetFd);
    put_function(vm, global, listener, "setAccepting", listenerSetAccepting, 1);
    put_function(vm, global, listener, "getTicketKeys", listenerGetTicketKeys, 0);
    put_function(vm, global, listener, "setTicketKeys", listenerSetTicketKeys, 1);
    listener->putDirect(vm, vm.propertyNames->toStringTagSymbol, string_of(vm, "Listener"),
        static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    entry->listener_prototype.set(vm, listener);
    s.globals.push_back(std::move(entry));
    return *s.globals.back();
}

// Options --------------------------------------------------------------------------------------

struct Target {
    // One way of naming the other end is filled in. Users test the descriptor first, then the Unix
    // path, and take host and port last.
    std::string hostname;
    std::string unix_path;
    int port = -1;
    int fd = -1;
};

// An IP address and port as the socket layer takes them; family 0 when unset.
struct SocketAddress {
    sockaddr_storage storage {};
    int family = 0;
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Fills address from a literal IPv4 or IPv6 address (a zone after '%' allowed); false if it is none.
bool parse_address(const std::string& text, int port, SocketAddress& address)
{
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    // Both pointers look at the same storage, and the family is written once a form has matched,
    // in the address and beside it.
    if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
        in->sin_family = address.family = AF_INET;
        in->sin_port = htons(uint16_t(port));
        return true;
    }
    // For "fe80::1%eth0" the address is parsed from "fe80::1" and the scope comes from the index
    // of the interface "eth0". An interface the system does not know leaves scope 0.
    std::string host = text.substr(0, text.find('%'));
    if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1)
        return false;
    in6->sin6_family = address.family = AF_INET6;
    in6->sin6_port = htons(uint16_t(port));
    if (host.size() < text.size())
        in6->sin6_scope_id = ::if_nametoindex(text.c_str() + host.size() + 1);
    return true;
}

// The local end node:net asks a connection to bind (under private names, so the namespace's own
// connect keeps the system's choice): remote and local filled when there is one. The host is
// then an address node:net has already looked up; a local address of the other family fails as
// a bind would (EINVAL).
bool read_local_end(JSC::JSGlobalObject* global, JSC::JSObject* options, const Target& target, SocketAddress& remote, SocketAddress& local)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BuiltinNamesTable& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    JSValue address = options->get(global, names.localAddressPrivateName());
    RETURN_IF_EXCEPTION(scope, false);
    // Without a local address, or when connecting to a path or a descriptor, both ends stay at
    // family 0, which kivConnect reads as no wish and connects by name.
    if (!address.isString() || !target.unix_path.empty() || target.fd >= 0)
        return true;
    JSValue port = options->get(global, names.localPortPrivateName());
    RETURN_IF_EXCEPTION(scope, false);
    std::string text = bridge::utf8_from_string(address.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, false);
    // The remote end has to be numeric as well, since this way of connecting takes finished
    // addresses and looks nothing up.
    if (!parse_address(target.hostname, target.port, remote)) {
        throw_message(global, "A local address needs a numeric host to connect to");
        return false;
    }
    // A port that is not a number becomes 0, which leaves the choice to the system. A family other
    // than the remote's is marked -1 below, and kivConnect turns that into a bind failure instead
    // of an exception here.
    if (!parse_address(text, port.isNumber() ? int(port.asNumber()) : 0, local)) {
        throw_message(global, "Expected a numeric local address");
        return false;
    }
    // node binds as the remote end's family: the other family's text is no address of it.
    if (local.family != remote.family)
        local.family = -1;
    return true;
}

// hostname/port or unix (or fd for connects) of the options; false with an exception pending.
bool read_target(JSC::JSGlobalObject* global, JSC::JSObject* options, Target& out, bool allow_fd, bool port_required)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // All three are read before one is chosen, so their getters run in the same order whichever
    // form the options use.
    JSValue unix_value = options->get(global, name_of(vm, "unix"));
    RETURN_IF_EXCEPTION(scope, false);
    JSValue hostname = options->get(global, name_of(vm, "hostname"));
    RETURN_IF_EXCEPTION(scope, false);
    JSValue port = options->get(global, name_of(vm, "port"));
    RETURN_IF_EXCEPTION(scope, false);
    if (allow_fd) {
        JSValue fd = options->get(global, name_of(vm, "fd"));
        RETURN_IF_EXCEPTION(scope, false);
        if (fd.isNumber()) {
            double value = fd.asNumber();
            out.fd = std::isnan(value) ? 0 : int(value);
            return true;
        }
    }
    if (!unix_value.isUndefinedOrNull()) {
        std::string path = bridge::utf8_from_string(unix_value.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        for (std::string_view prefix : { "file://", "unix://", "sock://" }) {
            if (path.starts_with(prefix)) {
                path.erase(0, prefix.size());
                break;
            }
        }
        if (path.empty()) {
            throw_message(global, "Expected a non-empty \"unix\" path");
            return false;
        }
        out.unix_path = std::move(path);
        return true;
    }
    if (hostname.isUndefinedOrNull()) {
        // Listeners need neither host nor port: they get all IPv4 interfaces here and port 0
        // below, where the system picks. A connect has to name both.
        if (!port_required) {
            out.hostname = "0.0.0.0";
        } else {
            throw_message(global, "Expected either \"hostname\" or \"unix\"");
            return false;
        }
    } else {
        out.hostname = bridge::utf8_from_string(hostname.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, false);
        // The layer takes the name as a C string, which would end at the NUL and mean a different
        // host.
        if (out.hostname.find('\0') != std::string::npos) {
            throw_message(global, "\"hostname\" must not contain null bytes");
            return false;
        }
        if (out.hostname.empty()) {
            throw_message(global, "Expected a non-empty \"hostname\"");
            return false;
        }
        // Takes the brackets off an IPv6 literal as written in URLs: "[::1]" becomes "::1".
        if (out.hostname.size() > 2 && out.hostname.front() == '[' && out.hostname.back() == ']')
            out.hostname = out.hostname.substr(1, out.hostname.size() - 2);
    }
    if (port.isUndefinedOrNull()) {
        if (port_required) {
            throw_message(global, "Missing \"port\"");
            return false;
        }
        out.port = 0;
        return true;
    }
    double number = port.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    // Accepts whole numbers from 0 to 65535. The value was converted to a number first, so the
    // text "80" works, while 80.5 and 65536 are range errors.
    if (!std::isfinite(number) || number < 0 || number > 65535 || number != std::trunc(number)) {
        auto throw_scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSObject* error = JSC::createRangeError(global, bridge::string_from_utf8("Port should be >= 0 and < 65536. Received " + bridge::utf8_from_string(port.toWTFString(global)) + "."));
        error->putDirect(vm, name_of(vm, "code"), string_of(vm, "ERR_SOCKET_BAD_PORT"));
        JSC::throwException(global, throw_scope, error);
        return false;
    }
    out.port = int(number);
    return true;
}

// A missing option reads as false, since undefined converts to it; other values follow script's
// truth rules. The result reports just whether the read threw.
bool read_bool(JSC::JSGlobalObject* global, JSC::JSObject* options, const char* name, bool& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = options->get(global, name_of(global->vm(), name));
    RETURN_IF_EXCEPTION(scope, false);
    out = value.toBoolean(global);
    return true;
}

// The encrypted bytes of an upgraded socket go to its raw twin's `data` callback first.
void layer_raw_data(us_socket_t* socket, const char* bytes, int length)
{
    ScriptSocket* record = record_of_socket(socket);
    ScriptSocket* twin = record ? record->tls_twin : nullptr;
    // A twin is there only after an upgrade, and its set is gone once it has closed. Without a
    // data callback no value is built for the bytes.
    if (!twin || twin->closed || !twin->handlers || !twin->handlers->callbacks[on_data].get())
        return;
    twin->refs++;
    JSValue value = received_value(twin->global, twin->handlers->binary_type, reinterpret_cast<const uint8_t*>(bytes), size_t(length));
    if (value)
        call_under(twin->global, twin->handlers.get(), on_data, twin->object.get(), { twin->object.get(), value });
    release(twin);
}

// upgradeTLS({ socket, tls, data }): the connected plain socket becomes a TLS client on the same
// connection. Returns [raw twin, TLS socket]: the twin keeps the old callbacks and sees the
// encrypted bytes; the old object is left closed.
JSC_DEFINE_HOST_FUNCTION(socketUpgradeTLS, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ScriptSocket* old = socket_of(frame->thisValue());
    // The connection has to be usable at this moment: one that is still connecting or already
    // closed cannot be taken over.
    if (!old || !old->socket || old->closed || !old->opened || us_socket_is_closed(old->socket)) {
        throw_message(global, "upgradeTLS requires an established socket");
        return {};
    }
    if (old->is_server) {
        throw_message(global, "Server-side upgradeTLS is not supported. Use upgradeDuplexToTLS with isServer: true instead.");
        return {};
    }
    // Already encrypted, or the raw side of an upgraded connection: there is nothing to upgrade,
    // and script gets undefined and not an error.
    if (old->socket->ssl || old->bypass_tls)
        return JSValue::encode(JSC::jsUndefined());
    if (frame->argumentCount() == 0) {
        throw_message(global, "Expected 1 arguments");
        return {};
    }
    if (!frame->argument(0).isObject()) {
        throw_message(global, "Expected options object");
        return {};
    }
    JSC::JSObject* options = JSC::asObject(frame->argument(0));
    JSValue handlers_value = options->get(global, name_of(vm, "socket"));
    RETURN_IF_EXCEPTION(scope, {});
    if (handlers_value.isUndefined()) {
        throw_message(global, "Expected \"socket\" option");
        return {};
    }
    // Options are read and checked before the connection is touched, so a mistake in them leaves
    // the plain socket as it was, with its old callbacks.
    auto handlers = read_handlers(global, options);
    if (!handlers)
        return {};
    JSValue tls = options->get(global, name_of(vm, "tls"));
    RETURN_IF_EXCEPTION(scope, {});
    if (!check_tls_options(global, tls))
        return {};
    // A tls.createSecureContext() result gives the keys, certificates and protocol settings; `tls`
    // then adds only the server name, the ALPN list and rejectUnauthorized.
    JSValue secure = options->get(global, name_of(vm, "secureContext"));
    RETURN_IF_EXCEPTION(scope, {});
    if (secure.isUndefined() && tls.isObject()) {
        secure = JSC::asObject(tls)->get(global, name_of(vm, "secureContext"));
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSValue material;
    if (!secure.isUndefinedOrNull()) {
        material = secure_context_material(global, secure);
        if (!material)
            return {};
    }
    if (!material && !tls.isObject() && !(tls.isBoolean() && tls.asBoolean())) {
        throw_message(global, "Expected \"tls\" option");
        return {};
    }
    std::string alpn;
    if (!read_alpn(global, tls, alpn))
        return {};
    std::string server_name;
    bool reject_unauthorized = true;
    // From here the context belongs to this function, and each failure up to the creation of the
    // record has to free it.
    SSL_CTX* context = client_tls_context(global, tls, material, server_name, &reject_unauthorized);
    if (!context)
        return {};
    JSValue data = options->get(global, name_of(vm, "data"));
    if (scope.exception()) [[unlikely]] {
        us_free_ssl_context(context);
        return {};
    }

    us_socket_t* socket = old->socket;
    // An upgrade without a name falls back to the one the plain socket had, if there is one.
    if (server_name.empty() && !old->server_name.empty())
        server_name = old->server_name;
    // The layer may return a different socket than it was given, so the code below works with the
    // result and not with the old pointer.
    us_socket_t* moved = us_socket_upgrade_to_tls(socket, client_group(), kiv::sockets::group_kind, context, nullptr, sizeof(void*), sizeof(void*));
    if (!moved || !moved->ssl) {
        us_free_ssl_context(context);
        throw_message(global, "Failed to upgrade socket from TCP -> TLS. Is the TLS config correct?");
        return {};
    }

    auto* record = new ScriptSocket();
    record->global = global;
    record->handlers = std::move(handlers);
    record->allow_half_open = old->allow_half_open;
    record->tls_context = context;
    record->server_name = server_name;
    record->alpn = std::move(alpn);
    record->reject_unauthorized = reject_unauthorized;
    record->ref_wanted = old->ref_wanted;
    JSC::JSObject* tls_object = new_socket_object(record, data);

    auto* twin = new ScriptSocket();
    twin->global = global;
    // The callbacks move to the twin, which leaves the old record without a set: script's old
    // functions are called with the twin as their socket from now on.
    twin->handlers = std::move(old->handlers);
    twin->allow_half_open = old->allow_half_open;
    twin->socket = moved;
    twin->opened = true;
    twin->bypass_tls = true;
    // The TLS socket holds the event loop for the connection; the twin does not hold it twice.
    twin->ref_wanted = false;
    JSValue old_data = JSC::jsUndefined();
    if (JSC::JSObject* old_object = old->object.get())
        old_data = old_object->getDirect(vm, name_of(vm, "data"));
    JSC::JSObject* twin_object = new_socket_object(twin, old_data ? old_data : JSC::jsUndefined());
    record->tls_twin = twin;

    // The old record lets go of the connection as a closed one would, without a close callback.
    old->socket = nullptr;
    old->closed = true;
    if (JSC::JSObject* old_object = old->object.get())
        old_object->putDirect(vm, detached_mark(vm), JSC::jsBoolean(true));
    // Bytes the old socket had queued are not sent, as they do not carry over to the new records.
    old->write_buffer.clear();
    update_hold(old);

    *static_cast<ScriptSocket**>(us_socket_ext(moved)) = record;
    // Switched on after the extension memory points to the TLS record, through which
    // layer_raw_data finds the twin.
    us_socket_set_raw_forwarding(moved, 1);
    // Room for an IPv6 address; the parsed result is not used. The calls just tell whether the
    // name is an IP literal, which is not sent as a server name.
    unsigned char probe[16];
    if (!server_name.empty() && ::inet_pton(AF_INET, server_name.c_str(), probe) != 1 && ::inet_pton(AF_INET6, server_name.c_str(), probe) != 1)
        us_socket_tls_set_server_name(moved, server_name.c_str());
    record->refs++;
    // The connection is open already and the layer will not announce it again, so the open step is
    // run by hand. It sets the ALPN list, which must happen before the handshake is triggered
    // below.
    layer_open(us_kind_socket(moved), 1, nullptr, 0);
    if (!record->closed && record->socket)
        us_socket_tls_trigger_handshake(record->socket);
    release(record);

    JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr);
    // Gives up the connection's count of the old record, which layer_close would do otherwise. Its
    // object stays usable and is recognized by the mark set above.
    release(old);
    RETURN_IF_EXCEPTION(scope, {});
    pair->putDirectIndex(global, 0, twin_object);
    pair->putDirectIndex(global, 1, tls_object);
    return JSValue::encode(pair);
}

// Kiv.connect ----------------------------------------------------------------------------------

JSC_DEFINE_HOST_FUNCTION(kivConnect, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    if (!value.isObject()) {
        throw_message(global, "Expected options object");
        return {};
    }
    JSC::JSObject* options = JSC::asObject(value);
    Target target;
    // Throws for a bad target before another option is read or something is created.
    if (!read_target(global, options, target, true, true))
        return {};
    auto handlers = read_handlers(global, options);
    if (!handlers)
        return {};
    bool allow_half_open = false;
    if (!read_bool(global, options, "allowHalfOpen", allow_half_open))
        return {};
    SocketAddress remote, local;
    if (!read_local_end(global, options, target, remote, local))
        return {};
    const char* failed_syscall = "connect";
    JSValue data = options->get(global, name_of(vm, "data"));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue tls = options->get(global, name_of(vm, "tls"));
    RETURN_IF_EXCEPTION(scope, {});
    if (!check_tls_options(global, tls))
        return {};
    SSL_CTX* context = nullptr;
    std::string server_name;
    std::string alpn;
    std::string session;
    bool reject_unauthorized = true;
    if (tls.isObject() || (tls.isBoolean() && tls.asBoolean())) {
        if (!read_alpn(global, tls, alpn))
            return {};
        if (tls.isObject()) {
            std::vector<std::string> texts;
            JSValue value = JSC::asObject(tls)->get(global, name_of(vm, "session"));
            RETURN_IF_EXCEPTION(scope, {});
            if (!value.isUndefinedOrNull() && !tls_texts(global, value, texts))
                return {};
            // One session is resumed, so the first of a list is taken.
            if (!texts.empty())
                session = texts[0];
        }
        // tls.secureContext: a tls.createSecureContext() result makes the context.
        JSValue material;
        if (tls.isObject()) {
            JSValue secure = JSC::asObject(tls)->get(global, name_of(vm, "secureContext"));
            RETURN_IF_EXCEPTION(scope, {});
            if (!secure.isUndefinedOrNull()) {
                material = secure_context_material(global, secure);
                if (!material)
                    return {};
            }
        }
        context = client_tls_context(global, tls, material, server_name, &reject_unauthorized);
        if (!context)
            return {};
        // The host doubles as the name to check the certificate against. A Unix path has no host,
        // so the name stays empty there and the check is skipped unless the options give one.
        if (server_name.empty() && target.unix_path.empty())
            server_name = target.hostname;
    }

    auto* record = new ScriptSocket();
    record->global = global;
    record->handlers = handlers;
    record->allow_half_open = allow_half_open;
    record->tls_context = context;
    record->server_name = server_name;
    record->alpn = std::move(alpn);
    record->session = std::move(session);
    record->reject_unauthorized = context && reject_unauthorized;
    if (context && tls.isObject()) {
        JSValue psk = JSC::asObject(tls)->get(global, name_of(vm, "pskCallback"));
        RETURN_IF_EXCEPTION(scope, {});
        if (psk.isCallable())
            record->psk_callback.set(vm, psk);
    }
    JSC::JSObject* object = new_socket_object(record, data);
    JSC::JSPromise* promise = JSPromise__create(global);
    record->promise.set(vm, promise);
    // Holds the loop from now on, so the process does not end while the connect is under way.
    update_hold(record);

    us_socket_group_t* group = client_group();
    // The layer always runs half-open: the non-half-open end is done here, after the buffered
    // bytes have gone out.
    uint32_t flags = LIBUS_SOCKET_ALLOW_HALF_OPEN;
    constexpr int extension = sizeof(void*);
    // The calls below can open, fail or close the socket before they return; this count keeps the
    // record until the end of the function.
    record->refs++;
    us_socket_t* socket = nullptr;
    if (target.fd >= 0) {
        // The descriptor is connected already, so no connect event will come, and layer_open is
        // called directly.
        socket = us_socket_from_fd(group, kiv::sockets::group_kind, context, extension, target.fd, 0);
        if (socket) {
            socket->flags |= US_SOCKET_ALLOW_HALF_OPEN;
            *static_cast<ScriptSocket**>(us_socket_ext(socket)) = record;
            layer_open(us_kind_socket(socket), 1, nullptr, 0);
        }
    } else if (!target.unix_path.empty()) {
        socket = us_socket_group_connect_unix(group, kiv::sockets::group_kind, context, target.unix_path.data(), target.unix_path.size(), flags, extension);
        if (socket)
            *static_cast<ScriptSocket**>(us_socket_ext(socket)) = record;
    } else if (local.family < 0) {
        // Sets errno by hand, since no system call was made, so that the common failure path below
        // reports the bad pair of families like a bind that failed.
        errno = EINVAL;
        failed_syscall = "bind";
    } else if (local.family) {
        bool at_bind = false;
        socket = us_socket_group_connect_address(group, kiv::sockets::group_kind, context, remote.address(), flags, extension, local.address(), &at_bind);
        if (socket)
            *static_cast<ScriptSocket**>(us_socket_ext(socket)) = record;
        else if (at_bind)
            failed_syscall = "bind";
    } else {
        int connected = 0;
        // The result has two types. With `connected` set it is a socket whose connect is at least
        // under way; otherwise it is a connecting object that becomes a socket later, and
        // layer_open is then given that socket.
        void* result = us_socket_group_connect(group, kiv::sockets::group_kind, context, target.hostname.c_str(), target.port, flags, extension, &connected);
        if (result && connected) {
            socket = static_cast<us_socket_t*>(result);
            *static_cast<ScriptSocket**>(us_socket_ext(socket)) = record;
        } else if (result) {
            record->connecting = static_cast<us_connecting_socket_t*>(result);
            *static_cast<ScriptSocket**>(us_connecting_socket_ext(record->connecting)) = record;
        }
    }
    // Stored so that a terminate before the open can find it. When the socket opened already,
    // layer_open has set the pointer, and the socket may even be closed again, so it must not be
    // written back.
    if (socket && !record->opened)
        record->socket = socket;
    // The name the server's certificate must carry, sent as SNI (not for IP addresses).
    if (socket && socket->ssl && !server_name.empty()) {
        unsigned char probe[16];
        if (::inet_pton(AF_INET, server_name.c_str(), probe) != 1 && ::inet_pton(AF_INET6, server_name.c_str(), probe) != 1)
            us_socket_tls_set_server_name(socket, server_name.c_str());
    }
    if (!socket && !record->connecting) {
        // Without an error number the failure is named after the target: a refused connection for
        // a host, a missing file for a path.
        int error = errno ? errno : (target.unix_path.empty() ? ECONNREFUSED : ENOENT);
        record->refs++;
        defer_connect_failure(record, error, failed_syscall);
    }
    // The socket while it connects, for a caller that may give up on it (terminate) before it opens.
    JSValue connecting = handlers->callbacks[on_connecting].get();
    // Called directly and not through call_under, so an exception goes to the caller of connect.
    // The connection itself may have failed or been closed before this point.
    if (!record->closed && connecting && connecting.isCallable()) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(object);
        JSC::call(global, connecting, JSC::getCallData(connecting), object, arguments);
    }
    release(record);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(promise);
}

// Kiv.listen -----------------------------------------------------------------------------------

Listener* listener_from_frame(JSC::CallFrame* frame) { return listener_of(frame->thisValue()); }

// Ends the listening; with `force` its connections too. It can be called again: pointer and
// contexts are cleared as they are released, so a second call with force still closes what is
// left.
void stop_listener(Listener* listener, bool force)
{
    if (listener->listen_socket) {
        listener->listen_socket->select_server_name = nullptr;
        us_listen_socket_t* socket = listener->listen_socket;
        // Cleared before the close, so that update_hold below and the getters see the listener as
        // stopped.
        listener->listen_socket = nullptr;
        us_listen_socket_close(socket);
        // Removes the socket file, or a later listen on the path would find it in use. Left alone
        // are files of another process and names that begin with a NUL, which on Linux are
        // abstract and have no file.
        if (!listener->adopted && !listener->unix_path.empty() && listener->unix_path[0] != '\0') {
            int result;
            do {
                result = ::unlink(listener->unix_path.c_str());
            } while (result != 0 && errno == EINTR);
        }
    }
    update_hold(listener);
    // Without force the accepted connections go on until they end by themselves.
    if (force)
        us_socket_group_close_members(&listener->group, 0);
    // Connections that switched to one keep their own reference.
    for (auto& entry : listener->server_name_contexts)
        us_free_ssl_context(entry.second);
    listener->server_name_contexts.clear();
    listener->server_name_chooser.clear();
}

JSC_DEFINE_HOST_FUNCTION(listenerStop, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Asks for a real true; another truthy argument stops the listening but leaves the connections
    // open.
    if (Listener* listener = listener_from_frame(frame))
        stop_listener(listener, frame->argument(0).isTrue());
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(listenerGetPort, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    if (!listener || !listener->unix_path.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsNumber(listener->port));
}

JSC_DEFINE_HOST_FUNCTION(listenerGetHostname, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    if (!listener || !listener->unix_path.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(string_of(global->vm(), listener->hostname));
}

JSC_DEFINE_HOST_FUNCTION(listenerGetUnix, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    if (!listener || listener->unix_path.empty())
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(string_of(global->vm(), listener->unix_path));
}

// A descriptor handed over by another process: its own address says what it listens on.
void describe_adopted_listener(Listener* listener)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    int fd = us_poll_fd(&listener->listen_socket->s.poll);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
    else if (storage.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
    else if (storage.ss_family == AF_UNIX) {
        const auto* address = reinterpret_cast<sockaddr_un*>(&storage);
        // The returned length tells how much of the path field was filled; a shorter one means
        // that the socket has no name.
        size_t size = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        // The path need not end in a NUL, so the search for one is limited to the filled size.
        std::string path(address->sun_path, strnlen(address->sun_path, size));
        listener->unix_path = path;
        listener->adopted = true;
        return;
    }
    listener->hostname = text;
    listener->adopted = true;
}

// Stops or restarts taking connections while the socket keeps listening: a process that only holds
// the listener for others (a cluster primary sharing it with its workers) must not accept itself.
JSC_DEFINE_HOST_FUNCTION(listenerSetAccepting, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    if (listener && listener->listen_socket)
        us_listen_socket_set_accepting(listener->listen_socket, frame->argument(0).toBoolean(nullptr));
    return JSValue::encode(JSC::jsUndefined());
}

// The session ticket keys of a TLS listener (48 bytes), or undefined without TLS.
JSC_DEFINE_HOST_FUNCTION(listenerGetTicketKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    std::string keys;
    if (!listener || !us_ssl_ctx_get_ticket_keys(listener->tls_context, keys))
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
}

JSC_DEFINE_HOST_FUNCTION(listenerSetTicketKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    std::vector<std::string> keys;
    if (!tls_texts(global, frame->argument(0), keys))
        return {};
    // The keys come as one block of 48 bytes; another size or a list of several is refused before
    // the context is touched.
    if (keys.size() != 1 || keys[0].size() != 48) {
        throw_invalid_type(global, "Session ticket keys must be a 48-byte buffer");
        return {};
    }
    bool set = listener && us_ssl_ctx_set_ticket_keys(listener->tls_context, keys[0]);
    // The copy of the keys is overwritten whether they were accepted or not.
    std::fill(keys[0].begin(), keys[0].end(), '\0');
    return JSValue::encode(JSC::jsBoolean(set));
}

JSC_DEFINE_HOST_FUNCTION(listenerGetFd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    Listener* listener = listener_from_frame(frame);
    if (!listener || !listener->listen_socket)
        return JSValue::encode(JSC::jsNumber(-1));
    return JSValue::encode(JSC::jsNumber(us_poll_fd(&listener->listen_socket->s.poll)));
}

// The context made for a chooser's answer (an options object), kept with the listener so every
// connection given the same options shares it; null with the exception cleared when it cannot be
// made.
SSL_CTX* listener_answer_context(Listener* listener, JSC::JSObject* options)
{
    // Compared by identity: the same object answered again gets the context built the first time,
    // even if its members have changed since. An equal but new object gets a new context.
    for (auto& [object, context] : listener->server_name_contexts) {
        if (object.get() == options)
            return context;
    }
    Host::GlobalObject* global = listener->global;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    std::string ignored;
    SSL_CTX* context = tls_context_of(global, options, true, ignored);
    if (!context) {
        scope.clearException();
        return nullptr;
    }
    // The strong handle keeps the object from being collected; its address could otherwise return
    // as a different object and be given the wrong context.
    listener->server_name_contexts.emplace_back(JSC::Strong<JSC::JSObject>(global->vm(), options), context);
    return context;
}

// Runs inside the handshake: script may only choose here, so no event-loop bracket (which would
// run queued jobs) is entered. The chooser gets the name and the connection's handle; true answers
// later (the handle's answerServerName).
SSL_CTX* listener_select_server_name(us_listen_socket_t* listen_socket, us_socket_t* connection, const char* name, int* refuse)
{
    // Null with `refuse` untouched means the listener's own context. `refuse` is set to 1 for a
    // refusal, to -1 when the answer comes later, and to a number from 1 to 255 to refuse with
    // that alert.
    auto* listener = listen_socket->listen_group ? static_cast<Listener*>(listen_socket->listen_group->owner) : nullptr;
    if (!listener || !listener->server_name_chooser.get() || !vm_running(listener->global))
        return nullptr;
    Host::GlobalObject* global = listener->global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue chooser = listener->server_name_chooser.get();
    ScriptSocket* record = connection ? record_of_socket(connection) : nullptr;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(string_of(vm, name));
    arguments.append(record && !record->closed ? JSValue(record->object.get()) : JSC::jsUndefined());
    JSValue answer = JSC::call(global, chooser, JSC::getCallData(chooser), JSC::jsUndefined(), arguments);
    // A chooser that throws refuses the connection, so a failing script does not let a client
    // through with the default certificate.
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        *refuse = 1;
        return nullptr;
    }
    // Waiting needs a handle through which the answer can arrive. Without a record the value falls
    // through and selects the listener's own context.
    if (answer.isTrue() && record) {
        *refuse = -1;
        return nullptr;
    }
    if (answer.isFalse()) {
        *refuse = 1;
        return nullptr;
    }
    // A number refuses with that alert.
    if (answer.isInt32() && answer.asInt32() > 0 && answer.asInt32() < 256) {
        *refuse = answer.asInt32();
        return nullptr;
    }
    // Null, undefined and the remaining values choose the listener's own context.
    if (!answer.isObject())
        return nullptr;
    SSL_CTX* context = listener_answer_context(listener, JSC::asObject(answer));
    if (!context)
        *refuse = 1;
    return context;
}

// The listener whose connection `record` is, while it listens.
Listener* listener_of(ScriptSocket* record)
{
    // An accepted socket belongs to its listener's group, so the group's address identifies the
    // listener. The state is tested and not created, as this is just a lookup.
    if (!record->socket || !record->is_server || !thread_state)
        return nullptr;
    for (auto& [object, listener] : thread_state->listeners) {
        if (&listener->group == record->socket->group)
            return listener;
    }
    return nullptr;
}

// handle.answerServerName(options | null | false): the chooser's later answer (TLS options, the
// listener's own context, or a refusal); the handshake goes on.
JSC_DEFINE_HOST_FUNCTION(socketAnswerServerName, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    ScriptSocket* record = socket_of(frame->thisValue());
    if (!record || !record->socket || record->closed || !record->socket->ssl)
        return JSValue::encode(JSC::jsUndefined());
    JSValue value = frame->argument(0);
    SSL_CTX* context = nullptr;
    // Mirrors listener_select_server_name: false and numbers refuse, an object names a context,
    // and other values leave `context` null without a refusal, which is the listener's own.
    bool refuse = value.isFalse() || value.isNumber();
    if (value.isObject()) {
        Listener* listener = listener_of(record);
        context = listener ? listener_answer_context(listener, JSC::asObject(value)) : nullptr;
        // Options from which no context can be made refuse the connection and do not fall back
        // silently to the listener's certificate.
        refuse = !context;
    }
    record->refs++;
    us_socket_tls_answer_server_name(record->socket, context, refuse);
    if (!record->closed)
        flush(record);
    release(record);
    return JSValue::encode(JSC::jsUndefined());
}

// A client asks for a stapled response: the connection's certificateStatus(handle, certificate,
// issuer) answers the response's bytes, true to answer later (answerCertificateStatus), or
// nothing. Inside the handshake, so no event-loop bracket.
int certificate_status(us_socket_t* socket, std::string_view certificate, std::string_view issuer, std::string& response)
{
    // The result is 0 when no script was asked or it threw, 1 when the answer follows later, and 2
    // when it is in `response`, which is empty if script had nothing to staple.
    if (!socket->group || socket->group->callbacks != &server_callbacks)
        return 0;
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed || !record->certificate_status || !vm_running(record->global))
        return 0;
    Host::GlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue callback = record->certificate_status.get();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(record->object.get());
    arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(certificate.data()), certificate.size()));
    // A certificate whose issuer is not known gives null, so script can tell that apart from an
    // empty buffer.
    arguments.append(issuer.empty() ? JSValue(JSC::jsNull())
                                    : buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(issuer.data()), issuer.size()));
    JSValue answer = JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return 0;
    }
    if (answer.isTrue())
        return 1;
    if (answer.isString() || !copy_view_bytes(JSValue::encode(answer), response))
        response.clear();
    return 2;
}

// A server connection's ALPN choice: ALPNCallback(handle, offered) answers the chosen name, or
// nothing to refuse every offered name. Inside the handshake, so no event-loop bracket.
std::string alpn_choice(us_socket_t* socket, std::string_view offered)
{
    // An empty result means that no protocol was chosen. Script gets the offered names as the
    // bytes the client sent them in, behind the connection's handle.
    if (!socket->group || socket->group->callbacks != &server_callbacks)
        return {};
    ScriptSocket* record = record_of_socket(socket);
    if (!record || record->closed || !record->alpn_callback || !vm_running(record->global))
        return {};
    Host::GlobalObject* global = record->global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue callback = record->alpn_callback.get();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(record->object.get());
    arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(offered.data()), offered.size()));
    JSValue answer = JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return {};
    }
    if (!answer.isString())
        return {};
    std::string chosen = bridge::utf8_from_string(answer.toWTFString(global));
    // Converting the text could have left an exception behind, which must not stay pending inside
    // the handshake.
    scope.clearException();
    return chosen;
}

// The keys of a session ticket: ticketKeyCallback(name, iv, encrypting) answers
// [result, hmacKey, aesKey] and, when encrypting, the new ticket's [.., name, iv] (16 bytes each).
// Inside the handshake, so no event-loop bracket.
int listener_choose_ticket_keys(us_listen_socket_t* listen_socket, us_socket_t*, us_ticket_keys* keys, int encrypt)
{
    auto* listener = listen_socket->listen_group ? static_cast<Listener*>(listen_socket->listen_group->owner) : nullptr;
    // Returns -1 when there is nobody to ask or the answer cannot be used, 0 when the script's
    // result is neither 1 nor 2, and otherwise that result.
    if (!listener || !listener->ticket_key_callback || !vm_running(listener->global))
        return -1;
    Host::GlobalObject* global = listener->global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue callback = listener->ticket_key_callback.get();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(buffer::create_buffer(global, keys->name, sizeof keys->name));
    arguments.append(buffer::create_buffer(global, keys->iv, sizeof keys->iv));
    arguments.append(JSC::jsBoolean(encrypt));
    JSValue answer = JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), arguments);
    // Clears what script threw and gives the common failure value, so each check below can end
    // with it.
    auto failed = [&] {
        if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
            scope.clearException();
        return -1;
    };
    if (scope.exception() || !answer.isObject())
        return failed();
    JSC::JSObject* list = JSC::asObject(answer);
    // Copies one element of the answer into a fixed field and refuses sizes outside the given
    // range, so the copy cannot run past the field. The temporary is overwritten, since it may
    // hold a key.
    auto bytes_at = [&](unsigned index, uint8_t* out, size_t minimum, size_t maximum, size_t* length) {
        JSValue item = list->get(global, index);
        std::string copy;
        if (scope.exception() || !copy_view_bytes(JSValue::encode(item), copy) || copy.size() < minimum || copy.size() > maximum)
            return false;
        std::memcpy(out, copy.data(), copy.size());
        std::fill(copy.begin(), copy.end(), '\0');
        if (length)
            *length = copy.size();
        return true;
    };
    JSValue result = list->get(global, 0u);
    if (scope.exception())
        return failed();
    int code = int(result.toUInt32(global));
    if (scope.exception())
        return failed();
    // Checked before the keys are read: an answer with another result need not bring any.
    if (code != 1 && code != 2)
        return 0;
    // The HMAC key may be shorter than its field, and its real length is stored next to it; the
    // AES key has to fill its field exactly.
    if (!bytes_at(1, keys->hmac, 1, sizeof keys->hmac, &keys->hmac_length) || !bytes_at(2, keys->aes, sizeof keys->aes, sizeof keys->aes, nullptr))
        return failed();
    // When a ticket is being made, the script also supplies its name and IV. When one is opened,
    // both came with the ticket and were passed to the script above.
    if (encrypt && (!bytes_at(3, keys->name, sizeof keys->name, sizeof keys->name, nullptr) || !bytes_at(4, keys->iv, sizeof keys->iv, sizeof keys->iv, nullptr)))
        return failed();
    return code;
}

// handle.answerCertificateStatus(bytes | null): the stapled response answered later.
JSC_DEFINE_HOST_FUNCTION(socketAnswerCertificateStatus, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return answer_paused_handshake(frame, us_socket_tls_answer_status);
}

JSC_DEFINE_HOST_FUNCTION(kivListen, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    if (!value.isObject()) {
        throw_message(global, "Expected object");
        return {};
    }
    JSC::JSObject* options = JSC::asObject(value);
    Target target;
    // Takes a descriptor like connect does, but host and port may be missing.
    if (!read_target(global, options, target, true, false))
        return {};
    auto handlers = read_handlers(global, options);
    if (!handlers)
        return {};
    bool allow_half_open = false, exclusive = false, reuse_port = false, ipv6_only = false;
    if (!read_bool(global, options, "allowHalfOpen", allow_half_open) || !read_bool(global, options, "exclusive", exclusive)
        || !read_bool(global, options, "reusePort", reuse_port) || !read_bool(global, options, "ipv6Only", ipv6_only))
        return {};
    JSValue data = options->get(global, name_of(vm, "data"));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue tls = options->get(global, name_of(vm, "tls"));
    RETURN_IF_EXCEPTION(scope, {});
    if (!check_tls_options(global, tls))
        return {};
    SSL_CTX* context = nullptr;
    std::string alpn;
    JSValue chooser;
    if (tls.isObject() || (tls.isBoolean() && tls.asBoolean())) {
        std::string server_name;
        if (!read_alpn(global, tls, alpn))
            return {};
        if (tls.isObject()) {
            // Kept in a local until the listener stands, since the hook is installed on the listen
            // socket.
            chooser = JSC::asObject(tls)->get(global, name_of(vm, "serverNameContext"));
            RETURN_IF_EXCEPTION(scope, {});
        }
        context = tls_context_of(global, tls, true, server_name);
        if (!context)
            return {};
    }

    auto* listener = new Listener();
    listener->global = global;
    listener->handlers = handlers;
    listener->allow_half_open = allow_half_open;
    listener->tls_context = context;
    listener->alpn = std::move(alpn);
    if (context && tls.isObject()) {
        // The listener's TLS hooks, each kept only when given as it should be.
        struct Hook {
            const char* name;
            JSC::Strong<JSC::Unknown> Listener::*slot;
            bool callable;
        } hooks[] = {
            {"pskCallback", &Listener::psk_callback, true},
            {"sessionCache", &Listener::session_cache, false},
            {"certificateStatus", &Listener::certificate_status, true},
            {"ALPNCallback", &Listener::alpn_callback, true},
            {"ticketKeyCallback", &Listener::ticket_key_callback, true},
        };
        for (const Hook& hook : hooks) {
            JSValue value = JSC::asObject(tls)->get(global, name_of(vm, hook.name));
            // The context still belongs to this function, as the listener's destructor does not
            // free it; both are let go before the exception is passed on.
            if (scope.exception()) {
                delete listener;
                us_free_ssl_context(context);
                return {};
            }
            if (hook.callable ? value.isCallable() : value.isObject())
                (listener->*hook.slot).set(vm, value);
        }
    }
    listener->hostname = target.hostname;
    listener->unix_path = target.unix_path;
    listener->data.set(vm, data ? data : JSC::jsUndefined());
    // The listener becomes the group's owner, which is how layer_open gets to it from an accepted
    // socket.
    us_socket_group_init(&listener->group, thread_layer_loop(), &server_callbacks, listener);
    uint32_t flags = LIBUS_SOCKET_ALLOW_HALF_OPEN;
    if (exclusive)
        flags |= LIBUS_LISTEN_EXCLUSIVE_PORT;
    if (reuse_port)
        flags |= LIBUS_LISTEN_REUSE_PORT;
    if (ipv6_only)
        flags |= LIBUS_SOCKET_IPV6_ONLY;
    int error = 0;
    if (target.fd >= 0)
        listener->listen_socket = us_socket_group_listen_fd(&listener->group, kiv::sockets::group_kind, context, target.fd, flags, sizeof(void*), &error);
    else if (!target.unix_path.empty())
        listener->listen_socket = us_socket_group_listen_unix(&listener->group, kiv::sockets::group_kind, context,
            target.unix_path.data(), target.unix_path.size(), flags, sizeof(void*), &error);
    else
        listener->listen_socket = us_socket_group_listen(&listener->group, kiv::sockets::group_kind, context,
            target.hostname.c_str(), target.port, flags, sizeof(void*), &error);
    if (!listener->listen_socket) {
        // The group is part of the listener, so it has to be closed before the listener is
        // deleted.
        us_socket_group_close(&listener->group);
        if (context)
            us_free_ssl_context(context);
        delete listener;
        if (target.fd >= 0) {
            // A descriptor has neither host nor path to name, so the error is a plain system error
            // of "listen".
            JSC::throwException(global, scope, system_error(global, error ? error : EINVAL, "listen", ""));
            return {};
        }
        // node:net words its own message from these properties; without an error number there are none.
        const std::string& where = target.unix_path.empty() ? target.hostname : target.unix_path;
        JSC::JSObject* failure = JSC::createError(global, bridge::string_from_utf8("Failed to listen at " + where));
        if (error) {
            failure->putDirect(vm, name_of(vm, "syscall"), string_of(vm, "listen"));
            failure->putDirect(vm, name_of(vm, "errno"), JSC::jsNumber(-error));
            failure->putDirect(vm, name_of(vm, "address"), string_of(vm, where));
            if (target.unix_path.empty())
                failure->putDirect(vm, name_of(vm, "port"), JSC::jsNumber(target.port));
            failure->putDirect(vm, name_of(vm, "code"), string_of(vm, errno_code(error)));
        }
        JSC::throwException(global, scope, failure);
        return {};
    }
    // Must come before the port is read: a handed-over descriptor may turn out to be a Unix
    // socket, and the path found here decides that there is no port.
    if (target.fd >= 0)
        describe_adopted_listener(listener);
    listener->port = listener->unix_path.empty() ? us_listen_socket_port(listener->listen_socket) : 0;
    // The callback is read only together with a context, so `context` is not null here.
    if (listener->ticket_key_callback) {
        listener->listen_socket->choose_ticket_keys = listener_choose_ticket_keys;
        us_ssl_ctx_enable_ticket_key_choice(context);
    }
    // A chooser that is not callable is ignored, and the listener's own context then serves every
    // name.
    if (context && chooser && chooser.isCallable()) {
        listener->server_name_chooser.set(vm, chooser);
        listener->listen_socket->select_server_name = listener_select_server_name;
        us_listen_socket_enable_server_names(listener->listen_socket);
    }
    JSC::JSObject* object = JSC::constructEmptyObject(global, global_state(global).listener_prototype.get());
    object->putDirect(vm, name_of(vm, "data"), data ? data : JSC::jsUndefined());
    listener->object.set(vm, object);
    // From here the listener's methods find the record through the object, and its strong handle
    // keeps the object alive even if script drops it.
    state().listeners[object] = listener;
    update_hold(listener);
    return JSValue::encode(object);
}

}  // namespace

bool read_tls_material(JSC::JSGlobalObject* global, JSValue tls, bool is_server, TLSContextMaterial& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    kiv::net::TLSOptionTexts& texts = out.texts;
    std::vector<std::string>& ticket_keys = out.ticket_keys;
    std::string &ciphers = out.ciphers, &psk_hint = out.psk_hint, &signature_algorithms = out.signature_algorithms;
    std::string& ecdh_curve = out.ecdh_curve;
    std::string &key_file = out.key_file, &cert_file = out.cert_file, &ca_file = out.ca_file, &dh_params_file = out.dh_params_file;
    std::string& server_name = out.server_name;
    us_ssl_context_options& options = out.options;
    // Clients check their server unless told otherwise; servers do not reject clients unless asked
    // to. An explicit boolean in the options overrides this below.
    options.reject_unauthorized = is_server ? 0 : 1;
    if (tls.isObject()) {
        JSC::JSObject* object = JSC::asObject(tls);
        auto get = [&](const char* name) { return object->get(global, name_of(vm, name)); };
        if (!tls_file_option(global, get("dhParamsFile"), "dhParamsFile", dh_params_file))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_texts(global, get("key"), texts.keys, "key"))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_texts(global, get("cert"), texts.certs, "cert"))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_texts(global, get("ca"), texts.cas, "ca"))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_texts(global, get("crl"), texts.crls, "crl"))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_pfx_texts(global, get("pfx"), texts))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!tls_file_option(global, get("keyFile"), "keyFile", key_file)
            || !tls_file_option(global, get("certFile"), "certFile", cert_file)
            || !tls_file_option(global, get("caFile"), "caFile", ca_file))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        JSValue value = get("passphrase");
        RETURN_IF_EXCEPTION(scope, false);
        // A value that is not a string is passed over here and leaves the default, as with the
        // other optional texts below.
        if (value.isString())
            texts.passphrase = bridge::utf8_from_string(value.toWTFString(global));
        value = get("ciphers");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isString())
            ciphers = bridge::utf8_from_string(value.toWTFString(global));
        value = get("serverName");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isUndefined())
            value = get("servername");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isString())
            server_name = bridge::utf8_from_string(value.toWTFString(global));
        value = get("sigalgs");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isString())
            signature_algorithms = bridge::utf8_from_string(value.toWTFString(global));
        value = get("ecdhCurve");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isString())
            ecdh_curve = bridge::utf8_from_string(value.toWTFString(global));
        value = get("requestOCSP");
        RETURN_IF_EXCEPTION(scope, false);
        // Asking for a stapled response is a client's matter, so the option has no effect for a
        // server.
        options.request_status = !is_server && value.toBoolean(global);
        value = get("rejectUnauthorized");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isBoolean())
            options.reject_unauthorized = value.asBoolean();
        value = get("requestCert");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isBoolean())
            options.request_cert = value.asBoolean();
        value = get("lowMemoryMode");
        RETURN_IF_EXCEPTION(scope, false);
        options.low_memory_mode = value.isBoolean() && value.asBoolean();
        if (!tls_texts(global, get("ticketKeys"), ticket_keys))
            return false;
        RETURN_IF_EXCEPTION(scope, false);
        if (!ticket_keys.empty() && (ticket_keys.size() != 1 || ticket_keys[0].size() != 48)) {
            throw_invalid_type(global, "Session ticket keys must be a 48-byte buffer");
            return false;
        }
        JSValue psk = get("pskCallback");
        RETURN_IF_EXCEPTION(scope, false);
        // Records just that there is a chooser, so that the context is prepared for pre-shared
        // keys. The function itself is kept by the connection or listener that uses it.
        out.psk = psk.isCallable();
        value = get("pskIdentityHint");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isString())
            psk_hint = bridge::utf8_from_string(value.toWTFString(global));
        value = get("secureOptions");
        RETURN_IF_EXCEPTION(scope, false);
        if (value.isNumber() && value.asNumber() >= 0 && value.asNumber() <= 4294967295.0)
            options.secure_options = uint32_t(value.asNumber());
        for (auto [name, field] : { std::pair { "minVersion", &options.min_version }, std::pair { "maxVersion", &options.max_version } }) {
            value = get(name);
            RETURN_IF_EXCEPTION(scope, false);
            // Limits the value to the numbers these protocol versions have on the wire: 0x0303 is
            // TLS 1.2 and 0x0304 is TLS 1.3. A value outside the range leaves the field at its
            // default.
            if (value.isNumber() && value.asNumber() >= 0x0300 && value.asNumber() <= 0x0304)
                *field = uint16_t(value.asNumber());
        }
    }
    // Comes last, because it stores pointers into the strings filled above; changing one of them
    // afterwards would leave its pointer dangling.
    out.fill();
    return true;
}

// -1 with an exception pending, 1 when the options set something, 0 when they do not.
int tls_options_configured(JSC::JSGlobalObject* global, JSValue tls)
{
    bool configured = false;
    if (!check_tls_options(global, tls, &configured))
        return -1;
    return configured ? 1 : 0;
}

// Points the C options at the strings of this object, so the object must neither move nor change
// while the options are in use. An empty string becomes null, which stands for an option that was
// not given.
void TLSContextMaterial::fill()
{
    texts.fill(options);
    options.ssl_ciphers = ciphers.empty() ? nullptr : ciphers.c_str();
    options.signature_algorithms = signature_algorithms.empty() ? nullptr : signature_algorithms.c_str();
    options.ecdh_curve = ecdh_curve.empty() ? nullptr : ecdh_curve.c_str();
    options.key_file_name = key_file.empty() ? nullptr : key_file.c_str();
    options.cert_file_name = cert_file.empty() ? nullptr : cert_file.c_str();
    options.ca_file_name = ca_file.empty() ? nullptr : ca_file.c_str();
    options.dh_params_file_name = dh_params_file.empty() ? nullptr : dh_params_file.c_str();
}

TLSContextMaterial::~TLSContextMaterial()
{
    // The ticket keys can decrypt recorded sessions, so they are overwritten and not just freed.
    // wipe() in tls_context_of covers the other texts.
    for (auto& key : ticket_keys)
        std::fill(key.begin(), key.end(), '\0');
}

SSL_CTX* script_tls_context(JSC::JSGlobalObject* global, EncodedJSValue tls, bool is_server, std::string& server_name, bool* reject)
{
    return tls_context_of(global, JSValue::decode(tls), is_server, server_name, reject);
}

bool script_tls_alpn(JSC::JSGlobalObject* global, EncodedJSValue tls, std::string& out) { return read_alpn(global, JSValue::decode(tls), out); }

bool script_tls_view(EncodedJSValue value, ScriptTLSView& out)
{
    ScriptSocket* record = socket_of(JSValue::decode(value));
    // Not a socket of this kind; the TLS wrapper over a duplex stream may know the value.
    if (!record)
        return duplex_tls_view(value, out);
    // After the close the view has no ssl object but still succeeds. The name is a pointer into
    // the record, valid only while the record lives.
    out.ssl = record->socket && !record->closed ? record->socket->ssl : nullptr;
    out.is_server = record->is_server;
    out.server_name = &record->server_name;
    return true;
}

namespace {
// checkSecureContext(tls, isServer): builds the native context of TLS options and drops it, so a
// configuration the library refuses fails where the script made it (as node's contexts are built
// at once), not at its first connection.
JSC_DEFINE_HOST_FUNCTION(checkSecureContext, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string ignored;
    JSValue tls = frame->argument(0);
    // A value that is no object is treated as true, which means a context with default settings.
    SSL_CTX* context = tls_context_of(global, tls.isObject() ? tls : JSC::jsBoolean(true), frame->argument(1).toBoolean(global), ignored);
    if (!context)
        return {};
    us_free_ssl_context(context);
    return JSValue::encode(JSC::jsUndefined());
}
}  // namespace

void register_tls_bindings(void (*registrar)(unsigned id, BindingCreator creator))
{
    registrar(179, [](Host::GlobalObject* global) {
        return JSValue(JSC::JSFunction::create(global->vm(), global, 2, "checkSecureContext"_s, checkSecureContext, JSC::ImplementationVisibility::Public));
    });
    registrar(39, [](Host::GlobalObject* global) { return JSValue::decode(create_upgrade_duplex_binding(global)); });
    // The creator gets the number it is registered under, which lets one function serve several
    // ids; both numbers in a line have to agree.
    registrar(75, [](Host::GlobalObject* global) { return JSValue::decode(create_tls_list_function(global, 75)); });
    registrar(76, [](Host::GlobalObject* global) { return JSValue::decode(create_tls_list_function(global, 76)); });
    registrar(77, [](Host::GlobalObject* global) { return JSValue::decode(create_tls_list_function(global, 77)); });
    registrar(79, [](Host::GlobalObject* global) { return JSValue::decode(create_tls_list_function(global, 79)); });
    registrar(80, [](Host::GlobalObject* global) { return JSValue::decode(create_tls_list_function(global, 80)); });
}

bool set_read_consumer(JSValue handle, JSC::JSObject* consumer, ReadConsumer read)
{
    // A closed socket, or a call without a consumer or a function, is refused, since layer_data
    // expects both to be there once `consume` is set.
    ScriptSocket* record = socket_of(handle);
    if (!record || record->closed || !consumer || !read)
        return false;
    record->consumer.set(record->global->vm(), consumer);
    record->consume = read;
    return true;
}

void clear_read_consumer(JSValue handle, JSC::JSObject* consumer)
{
    ScriptSocket* record = socket_of(handle);
    // Leaves the reader in place when another one has taken over since, so a late clear by the old
    // consumer does not stop the new one.
    if (!record || record->consumer.get() != consumer)
        return;
    record->consume = nullptr;
    record->consumer.clear();
}

namespace {

// A socket object of this thread, open or closed (a closed one has no record any more).
bool is_socket_object(JSValue value)
{
    if (!value.isObject())
        return false;
    // Compares the direct prototype with those made on this thread, which works for closed sockets
    // too, whose map entry is gone.
    JSValue prototype = JSC::asObject(value)->getPrototypeDirect();
    for (auto& entry : state().globals) {
        if (JSValue(entry->socket_prototype.get()) == prototype)
            return true;
    }
    return false;
}

// setSocketOptions(socket, which, size): `which` 1 sets the send buffer, 2 the receive buffer, to
// `size` bytes; anything else does nothing. A socket not open, or closed, has no descriptor: EBADF.
JSC_DEFINE_HOST_FUNCTION(jsSetSocketOptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 3) {
        kiv::JSGlobalObject::throw_not_enough_arguments(global, "setSocketOptions", 3, frame->argumentCount());
        return {};
    }
    ScriptSocket* record = socket_of(frame->argument(0));
    // An object with a record must be a plain socket, and a TLS client is refused here. Without a
    // record it must at least be a former socket, which then goes on and fails for lack of a
    // descriptor.
    if (record ? record->tls_context != nullptr : !is_socket_object(frame->argument(0))) {
        JSC::throwException(global, scope, JSC::createError(global, "Expected a SocketTCP instance"_s));
        return {};
    }
    int which = frame->argument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    int size = frame->argument(2).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (which != 1 && which != 2)
        return JSValue::encode(JSC::jsUndefined());
    // The conversions above may run script that closed the socket: look its record up again.
    record = socket_of(frame->argument(0));
    // Uses -1 when there is no usable descriptor, so the system call itself fails and the error is
    // built in the same way as for its other failures.
    int fd = record && record->socket && record->opened && !record->closed ? us_poll_fd(&record->socket->poll) : -1;
    if (::setsockopt(fd, SOL_SOCKET, which == 1 ? SO_SNDBUF : SO_RCVBUF, &size, sizeof size) != 0) {
        SystemError error = SysError::from_errno(errno, SyscallTag::setsockopt).to_system_error();
        JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
        return {};
    }
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

JSC::JSValue make_set_socket_options(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 3, "jsSetSocketOptions"_s, jsSetSocketOptions, JSC::ImplementationVisibility::Public);
}

void register_script_sockets()
{
    Host::register_kiv_function("connect", kivConnect);
    Host::register_kiv_function("listen", kivListen);
    // The hooks are set for the TLS layer as a whole and not per socket. Those for reads, keys,
    // sessions, stapled responses and ALPN therefore compare the group's callbacks before they
    // treat a socket as one made here.
    us_tls_set_new_session_hook(layer_after_read);
    us_tls_set_raw_data_hook(layer_raw_data);
    us_tls_set_psk_hooks(psk_server, psk_client);
    us_tls_set_session_hooks(session_store, session_lookup);
    us_tls_set_status_hook(certificate_status);
    us_tls_set_alpn_hook(alpn_choice);
}

bool copy_view_bytes(EncodedJSValue value, std::string& out)
{
    uint8_t* bytes = nullptr;
    size_t length = 0;
    BorrowedBytes borrowed = JSValue__peekBytes(value, &bytes, &length);
    if (borrowed == BorrowedBytes::None)
        return false;
    // Copied while the memory is still pinned; the pin is given back right after, so the caller
    // owes nothing. When the value has no bytes to read, `out` keeps its old content.
    out.assign(reinterpret_cast<const char*>(bytes), length);
    if (borrowed == BorrowedBytes::Pinned)
        JSValue__unpinArrayBuffer(value);
    return true;
}

}  // namespace kiv::script_sockets
