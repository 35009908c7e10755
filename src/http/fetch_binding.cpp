// The host functions of `@lazy(node_http_client)`: a fetch request read from script and handed to
// the client core (proto/client), its events turned back into calls of the script's callback, and
// the request's abort, write, end, pause and resume.
#include "http/fetch_client.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/URL.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "net/loop_hold.h"
#include "proto/client/http_client.h"
#include "sys/build_facts.h"
#include "sys/process_settings.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::http_client {

namespace {

using JSC::JSValue;

// Events handed to a request's script callback (first argument).
enum Event : int32_t { event_head = 1, event_data = 2, event_end = 3, event_error = 4, event_drain = 5, event_certificate = 6 };

// A Web URL (parsed by the URL standard's rules) as the client's target.
bool target_from_url(const WTF::URL& url, Target& target)
{
    // Only http and https URLs become targets. As redirects also come through here by way of
    // resolve_location, a Location with another scheme is refused too.
    if (!url.isValid())
        return false;
    WTF::String protocol = url.protocol().toString();
    bool tls;
    if (protocol == "https"_s)
        tls = true;
    else if (protocol == "http"_s)
        tls = false;
    else
        return false;
    std::string path = bridge::utf8_from_string(url.path().toString());
    // A query needs a path in front of it in the request line, so an empty path with the query a=1
    // becomes "/?a=1". The fragment is left out of the path and is stripped from the full URL text
    // below.
    if (url.hasQuery())
        path += (path.empty() ? "/?" : "?") + bridge::utf8_from_string(url.query().toString());
    WTF::URL without_fragment = url;
    without_fragment.removeFragmentIdentifier();
    auto port = url.port();
    // A port of 0 means that the URL named none.
    return make_target(tls, bridge::utf8_from_string(url.host().toString()), port ? *port : 0, path, bridge::utf8_from_string(without_fragment.string()),
        bridge::utf8_from_string(url.user()), bridge::utf8_from_string(url.password()), target);
}

JSC::JSString* string_of(JSC::VM& vm, std::string_view text) { return JSC::jsString(vm, bridge::string_from_utf8(text)); }

// One fetch request's side in script: the callback its events call, on the thread of its global.
class ScriptListener final : public RequestListener {
public:
    // The strong handle keeps the callback alive while the request runs, even if script holds no
    // other reference to it.
    ScriptListener(Host::GlobalObject* global, JSValue callback)
        : global_(global)
        , callback_(global->vm(), callback)
    {
    }

    void on_head(const ResponseHead& head, std::string_view body, bool complete) override
    {
        if (!running())
            return;
        JSC::VM& vm = global_->vm();
        // Body bytes that arrived together with the head travel in the same event. Script sees
        // undefined when there were none or no array could be made.
        JSValue bytes = JSC::jsUndefined();
        if (!body.empty()) {
            if (JSC::JSUint8Array* array = buffer::create_buffer(global_, reinterpret_cast<const uint8_t*>(body.data()), body.size()))
                bytes = array;
        }
        JSC::MarkedArgumentBuffer values;
        // Headers become one flat array, name then value, so two headers give four elements and a
        // repeated name keeps each of its entries.
        for (auto& [name, value] : *head.headers) {
            values.append(string_of(vm, name));
            values.append(string_of(vm, value));
        }
        JSValue headers = JSC::constructArray(global_, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
        // Script reads these by position: event, status, status text, headers, URL, redirected,
        // first bytes, complete. A change of order here must be made in the callback as well.
        call({ JSC::jsNumber(event_head), JSC::jsNumber(head.status), string_of(vm, head.status_text), headers, string_of(vm, head.url),
            JSC::jsBoolean(head.redirected), bytes, JSC::jsBoolean(complete) });
    }

    void on_body(std::string_view bytes) override
    {
        if (!running())
            return;
        JSC::JSUint8Array* chunk = buffer::create_buffer(global_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        call({ JSC::jsNumber(event_data), chunk ? JSValue(chunk) : JSC::jsUndefined() });
    }

    void on_end() override
    {
        if (running())
            call({ JSC::jsNumber(event_end) });
    }

    void on_error(std::string_view name, std::string_view url) override
    {
        if (!running())
            return;
        JSC::VM& vm = global_->vm();
        call({ JSC::jsNumber(event_error), string_of(vm, name), string_of(vm, url) });
    }

    void on_drain() override
    {
        if (running())
            call({ JSC::jsNumber(event_drain) });
    }

    // Hands script the certificate bytes and the name for its own identity check. Script answers
    // through the binding: resume(id) lets the request go out, abort(id) gives it up.
    void on_certificate(std::string_view der, std::string_view name) override
    {
        if (!running())
            return;
        JSC::JSUint8Array* bytes = buffer::create_buffer(global_, reinterpret_cast<const uint8_t*>(der.data()), der.size());
        call({ JSC::jsNumber(event_certificate), bytes ? JSValue(bytes) : JSC::jsUndefined(), string_of(global_->vm(), name) });
    }

    void hold_loop(bool want) override { net::hold_event_loop(global_, want); }

    // By the URL standard, as the Web URL the request started from was parsed.
    bool resolve_location(std::string_view base, std::string_view location, Target& target) override
    {
        // A relative Location is resolved against the base: from the path /a/b, "c" leads to /a/c.
        WTF::URL next(WTF::URL(bridge::string_from_utf8(base)), bridge::string_from_utf8(location));
        return next.isValid() && target_from_url(next, target);
    }

    // Drops the reference to the script function, so it can be collected even if the listener
    // lives longer. An event arriving after this finds an empty handle in call() and does nothing.
    void on_finished() override { callback_.clear(); }

private:
    // Each event method asks this before it builds any script value, since script must not be
    // entered while the machine shuts down. call() relies on it too, as it uses the virtual
    // machine pointer without a test of its own.
    bool running() const
    {
        VirtualMachine* machine = global_->virtualMachine();
        return machine && !machine->is_shutting_down;
    }

    void call(std::initializer_list<JSValue> arguments)
    {
        JSValue callback = callback_.get();
        // This is where a callback that is not a function shows up: its events are dropped without
        // an error.
        if (!callback || !callback.isCallable())
            return;
        JSC::VM& vm = global_->vm();
        EventLoop* loop = global_->virtualMachine()->loop();
        // enter() and exit() must stay paired, so nothing between them may return early, not even
        // when the callback throws.
        loop->enter();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::MarkedArgumentBuffer list;
        for (JSValue argument : arguments)
            list.append(argument);
        JSC::call(global_, callback, JSC::getCallData(callback), JSC::jsUndefined(), list);
        if (JSC::Exception* exception = scope.exception()) {
            // No script caller stands above an event, so an ordinary exception is reported as
            // uncaught. Its value is read first and the exception cleared before the report, which
            // then starts with none pending. A termination exception is left in place so that it
            // keeps unwinding.
            if (!vm.isTerminationException(exception)) {
                JSValue error = exception->value();
                scope.clearException();
                global_->virtualMachine()->uncaught_exception(global_, JSValue::encode(error), false);
            }
        }
        loop->exit();
    }

    Host::GlobalObject* global_;
    JSC::Strong<JSC::Unknown> callback_;
};

// Converting an object can run its own toString and throw, so callers that pass arbitrary values
// have to check for an exception before they use the text.
std::string text_of(JSC::JSGlobalObject* global, JSValue value)
{
    return bridge::utf8_from_string(value.toWTFString(global));
}

// Bytes of a string (UTF-8) or of a buffer or view.
bool bytes_of(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    // For any other kind of value the result is false and `out` keeps what it held.
    if (value.isString()) {
        out = text_of(global, value);
        return true;
    }
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(value), global, &record)) {
        // The bytes are copied, so script may change or reuse its buffer once the call returns.
        out.assign(reinterpret_cast<const char*>(record.ptr), record.byte_len);
        return true;
    }
    return false;
}

// Reads a flat name/value list two elements at a time. A trailing name without a value is ignored:
// three elements give one pair. Element reads and text conversions can run script, hence the check
// after each; on an exception the pairs read so far stay in `out`, and the caller must check
// before using them.
void read_pairs(JSC::JSGlobalObject* global, JSValue value, std::vector<std::pair<std::string, std::string>>& out)
{
    if (!value.isObject())
        return;
    JSC::JSObject* array = JSC::asObject(value);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, void());
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        JSValue name = array->get(global, uint32_t(i));
        RETURN_IF_EXCEPTION(scope, void());
        JSValue item = array->get(global, uint32_t(i + 1));
        RETURN_IF_EXCEPTION(scope, void());
        std::string name_text = text_of(global, name);
        RETURN_IF_EXCEPTION(scope, void());
        std::string value_text = text_of(global, item);
        RETURN_IF_EXCEPTION(scope, void());
        out.emplace_back(std::move(name_text), std::move(value_text));
    }
}

// Accepts one string or buffer, or an array of them, so a single certificate needs no array. Null
// and undefined add nothing, and array items of another type are skipped: a string, a number and a
// buffer give two entries.
void read_texts(JSC::JSGlobalObject* global, JSValue value, std::vector<std::string>& out)
{
    if (value.isUndefinedOrNull())
        return;
    std::string bytes;
    if (bytes_of(global, value, bytes)) {
        out.push_back(std::move(bytes));
        return;
    }
    if (!value.isObject())
        return;
    JSC::JSObject* array = JSC::asObject(value);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!JSC::isArray(global, array))
        return;
    uint64_t length = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, void());
    for (uint64_t i = 0; i < length; i++) {
        JSValue item = array->get(global, uint32_t(i));
        RETURN_IF_EXCEPTION(scope, void());
        // `bytes` is reused after being moved from, which works because bytes_of replaces the
        // whole content whenever it returns true.
        if (bytes_of(global, item, bytes))
            out.push_back(std::move(bytes));
        RETURN_IF_EXCEPTION(scope, void());
    }
}

// Returns null when no options object was given, while an empty object still yields settings with
// their default fields. Property reads may run getters, so an exception ends the reading and the
// partly filled settings are discarded.
std::shared_ptr<TlsSettings> read_tls(JSC::JSGlobalObject* global, JSValue value)
{
    if (!value.isObject())
        return nullptr;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::asObject(value);
    auto settings = std::make_shared<TlsSettings>();
    auto get = [&](const char* name) { return object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name))); };
    read_texts(global, get("ca"), settings->ca);
    RETURN_IF_EXCEPTION(scope, nullptr);
    read_texts(global, get("cert"), settings->cert);
    RETURN_IF_EXCEPTION(scope, nullptr);
    read_texts(global, get("key"), settings->key);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSValue item = get("passphrase");
    RETURN_IF_EXCEPTION(scope, nullptr);
    // Only real strings are taken here and for the two options below. Converting whatever came
    // would turn a missing option into the text "undefined".
    if (item.isString())
        settings->passphrase = text_of(global, item);
    item = get("ciphers");
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (item.isString())
        settings->ciphers = text_of(global, item);
    item = get("serverName");
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (item.isString())
        settings->server_name = text_of(global, item);
    return settings;
}

// A request's handle as script passes it back; 0 names no request.
uint32_t handle_of(JSValue value) { return value.isNumber() ? value.toUInt32(nullptr) : 0; }

std::string default_user_agent()
{
    // A process-wide setting replaces the built-in "Kiv/" and version text.
    if (auto agent = process_settings::default_user_agent())
        return *agent;
    return "Kiv/" + std::string(build_facts::version);
}

// request(method, url, headers, body, flags, redirectLimit, proxyUrl, proxyHeaders, tls, unixPath,
// callback) -> id. `headers` and `proxyHeaders` are flat name/value arrays; `body` a string or
// bytes (or null; a streamed body follows through write/end). Invalid targets return 0.
JSC_DEFINE_HOST_FUNCTION(clientRequest, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = JSC::jsCast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The arguments are gathered in this local object, and nothing starts before submit(). Any
    // early return on an exception or a bad URL therefore leaves nothing to undo.
    RequestSpec request;
    request.method = text_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String url_text = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // 0 is also what handle_of() gives for a value that is not a number, so script that passes
    // this result on names no request.
    if (!target_from_url(WTF::URL(url_text), request.target))
        return JSValue::encode(JSC::jsNumber(0));
    read_pairs(global, frame->argument(2), request.headers);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue body = frame->argument(3);
    if (!body.isUndefinedOrNull()) {
        // The result is not looked at: a body that is neither text nor bytes leaves the request
        // body empty.
        bytes_of(global, body, request.body);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // A missing argument converts to 0, which means no flags.
    request.flags = frame->argument(4).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue limit = frame->argument(5);
    // Without a number the default of RequestSpec stays in force.
    if (limit.isNumber())
        request.redirects_left = limit.toInt32(global);
    JSValue proxy = frame->argument(6);
    if (proxy.isString()) {
        WTF::URL proxy_url(proxy.toWTFString(global));
        RETURN_IF_EXCEPTION(scope, {});
        // A bad proxy URL gives -1 and a bad target 0, so script can tell which of the two was
        // wrong.
        if (!target_from_url(proxy_url, request.proxy))
            return JSValue::encode(JSC::jsNumber(-1));
        request.has_proxy = true;
        // Proxy headers are read only along with a proxy; without one, argument 7 is ignored.
        read_pairs(global, frame->argument(7), request.proxy_headers);
        RETURN_IF_EXCEPTION(scope, {});
    }
    request.tls = read_tls(global, frame->argument(8));
    RETURN_IF_EXCEPTION(scope, {});
    JSValue unix_path = frame->argument(9);
    if (unix_path.isString()) {
        request.unix_path = text_of(global, unix_path);
        RETURN_IF_EXCEPTION(scope, {});
    }
    request.user_agent = default_user_agent();
    // submit() takes over both the request and the listener, so `request` must not be used after
    // this line. The callback is not checked here; call() does that for each event.
    uint32_t id = submit(std::move(request), std::make_unique<ScriptListener>(global, frame->argument(10)));
    return JSValue::encode(JSC::jsNumber(id));
}

// abort(id): closes the request's connection; no further events.
JSC_DEFINE_HOST_FUNCTION(clientAbort, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    abort(handle_of(frame->argument(0)));
    return JSValue::encode(JSC::jsUndefined());
}

// write(id, bytes) -> bytes still buffered (the script waits for a drain event when large), or -1.
JSC_DEFINE_HOST_FUNCTION(clientWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    uint32_t handle = handle_of(frame->argument(0));
    std::string bytes;
    // A value that is neither text nor bytes counts as an empty write, so script still gets the
    // buffered count or -1 back.
    if (!bytes_of(global, frame->argument(1), bytes))
        bytes.clear();
    // A double holds whole numbers exactly up to 2^53, so a large count does not wrap at 32 bits.
    return JSValue::encode(JSC::jsNumber(double(write_body(handle, bytes))));
}

// end(id): the streamed body is complete.
JSC_DEFINE_HOST_FUNCTION(clientEnd, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    end_body(handle_of(frame->argument(0)));
    return JSValue::encode(JSC::jsUndefined());
}

// resume(id): the script's server-identity check passed; the request goes out.
JSC_DEFINE_HOST_FUNCTION(clientResume, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    identity_checked(handle_of(frame->argument(0)));
    return JSValue::encode(JSC::jsUndefined());
}

// pause(id, paused): stops or restarts reading the response while script does not take it.
JSC_DEFINE_HOST_FUNCTION(clientPause, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // A missing second argument is undefined and so counts as false: pause(id) alone restarts
    // reading.
    set_paused(handle_of(frame->argument(0)), frame->argument(1).toBoolean(nullptr));
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

// Builds a new object with the six functions on every call. Requests are tied together by the id
// that request() returns, not by this object.
JSC::JSValue create_fetch_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // The name serves as both property key and function name. `length` is only what script sees as
    // the function's length; it enforces nothing, and arguments left out arrive as undefined.
    const auto put = [&](const char* name, JSC::NativeFunction function, unsigned length) {
        WTF::String text = WTF::String::fromLatin1(name);
        object->putDirect(vm, JSC::Identifier::fromString(vm, text), JSC::JSFunction::create(vm, global, length, text, function, JSC::ImplementationVisibility::Public));
    };
    put("request", clientRequest, 11);
    put("abort", clientAbort, 1);
    put("write", clientWrite, 2);
    put("end", clientEnd, 1);
    put("pause", clientPause, 2);
    put("resume", clientResume, 1);
    return object;
}

}  // namespace kiv::http_client
