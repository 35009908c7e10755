/*
 * Gives the HTTP server classes a C calling surface: opaque handles are cast back to App,
 * HttpResponse and HttpRequest, and calls are forwarded or change the state those objects keep. An
 * app is created, given settings and routes, told to listen and in the end destroyed; a route
 * hands the caller's function a response and a request. A response is answered either through the
 * core, which frames it, or raw, where the caller's bytes already hold head and framing and only
 * the state is kept up to date. Of the functions here only the creating one reads its `ssl`
 * argument.
 */
#include "net/flat_interface.h"

#include <algorithm>
#include <climits>

#include "proto/server/http_server.h"

using namespace uWS;

namespace {

// A handle is the object's own address, so these casts check nothing: it must come from this
// interface and its object must still be alive.
App* app_of(uws_app_t* app) { return reinterpret_cast<App*>(app); }
HttpResponse* res(uws_res_t* response) { return reinterpret_cast<HttpResponse*>(response); }
HttpRequest* req(uws_req_t* request) { return reinterpret_cast<HttpRequest*>(request); }

}  // namespace

extern "C" {

uws_app_t* uws_create_app(int ssl, us_ssl_context_options options)
{
    App* app = App::create(ssl != 0, options);
    // An app that failed to set up is deleted here, so the caller gets either an app to pass to
    // uws_app_destroy later or null with nothing to free.
    if (!app->ok()) {
        delete app;
        return nullptr;
    }
    return reinterpret_cast<uws_app_t*>(app);
}

void uws_app_destroy(int, uws_app_t* app) { delete app_of(app); }

void uws_app_listen(int, uws_app_t* app, const char* host, int port, uint32_t options, uws_listen_handler handler, void* user)
{
    // The lambda copies both pointers, so what `user` points to must live until the outcome is
    // reported. With a null handler the outcome goes unreported.
    app_of(app)->listen(host, port, options, [handler, user](us_listen_socket_t* listen_socket) {
        if (handler)
            handler(listen_socket, user);
    });
}

void uws_app_listen_unix(int, uws_app_t* app, const char* path, size_t length, uint32_t options, uws_listen_handler handler, void* user)
{
    app_of(app)->listenUnix(path, length, options, [handler, user](us_listen_socket_t* listen_socket) {
        if (handler)
            handler(listen_socket, user);
    });
}

bool uws_add_server_name(uws_app_t* app, const char* pattern, us_ssl_context_options options)
{
    return app_of(app)->addServerName(pattern, options);
}

void uws_app_method(int, uws_app_t* app, const char* method, const char* pattern, uws_method_handler handler, void* user)
{
    App* a = app_of(app);
    // Without an HTTP context there is nothing to route, and the registration is dropped silently.
    if (!a->http_context)
        return;
    HttpContext::RouteHandler wrapped;
    // A null handler leaves `wrapped` empty, which onHttp can tell from a callable one. Wrapping
    // the null pointer would give a function that looks usable and crashes on the first request.
    if (handler) {
        wrapped = [handler, user](HttpResponse* response, HttpRequest* request) {
            handler(reinterpret_cast<uws_res_t*>(response), reinterpret_cast<uws_req_t*>(request), user);
        };
    }
    a->http_context->onHttp(method, pattern, std::move(wrapped), false);
}

void uws_app_clear_routes(int, uws_app_t* app) { app_of(app)->clearRoutes(); }

void uws_app_set_flags(int, uws_app_t* app, bool require_host, bool strict_methods)
{
    HttpContextData* data = app_of(app)->http_context->data();
    // Clears both bits and then sets those asked for, so a later call can also turn a flag off,
    // and the other bits, manual continue among them, keep their values.
    data->flags = uint8_t((data->flags & ~(HTTP_CONTEXT_REQUIRE_HOST | HTTP_CONTEXT_STRICT_METHODS))
                          | (require_host ? HTTP_CONTEXT_REQUIRE_HOST : 0) | (strict_methods ? HTTP_CONTEXT_STRICT_METHODS : 0));
}

void uws_app_set_manual_continue(int, uws_app_t* app, bool manual)
{
    HttpContextData* data = app_of(app)->http_context->data();
    // Touches one bit only, so it gives the same result before or after uws_app_set_flags.
    data->flags = uint8_t((data->flags & ~HTTP_CONTEXT_MANUAL_CONTINUE) | (manual ? HTTP_CONTEXT_MANUAL_CONTINUE : 0));
}

void uws_app_set_max_http_header_size(int, uws_app_t* app, uint64_t size) { app_of(app)->http_context->data()->maxHeaderSize = size; }

void uws_app_set_on_client_error(int, uws_app_t* app, uws_client_error_handler handler, void* user)
{
    HttpContextData* data = app_of(app)->http_context->data();
    // Null empties the stored function, so that a test for a handler stays meaningful; a wrapped
    // null pointer would count as set.
    if (!handler) {
        data->onClientError = nullptr;
        return;
    }
    data->onClientError = [handler, user](int ssl, us_socket_t* socket, uint8_t code, const char* bytes, size_t length) {
        handler(user, ssl, socket, code, bytes, length);
    };
}

us_loop_t* uws_get_loop() { return Loop::get(); }

void uws_app_close(int, uws_app_t* app)
{
    // Closes the context's socket group but leaves the app allocated; uws_app_destroy is still
    // needed.
    if (HttpContext* context = app_of(app)->http_context)
        us_socket_group_close(context->group());
}

uint8_t uws_res_state(int, uws_res_t* response) { return res(response)->getState(); }

void uws_res_cork(int, uws_res_t* response, void* user, void (*function)(void*))
{
    // `user` is the argument for this one call and does not replace the user pointer stored with
    // the response.
    res(response)->cork([function, user] { function(user); });
}

bool uws_res_write(int, uws_res_t* response, const char* data, uint64_t length, uint64_t* written)
{
    return res(response)->write(data, length, written);
}

void uws_res_end(int, uws_res_t* response, const char* data, uint64_t length, bool close_connection)
{
    HttpResponse* r = res(response);
    // The total equals the length, as this is the whole remaining body. A Content-Length is
    // allowed only while the state bit says none was written, or the head would carry two.
    r->internalEnd(data, length, length, false, !(r->getState() & HTTP_WROTE_CONTENT_LENGTH_HEADER), close_connection, false);
}

bool uws_res_try_end(int, uws_res_t* response, const char* data, uint64_t length, uint64_t total_size, bool close_connection)
{
    // Here the total is the caller's: a 400-byte piece of a 1000-byte body goes in as length 400
    // and total_size 1000. The result of internalEnd is passed back, where uws_res_end drops it.
    return res(response)->internalEnd(data, length, total_size, true, true, close_connection, false);
}

void uws_res_end_stream(int, uws_res_t* response, bool close_connection) { res(response)->endStream(close_connection); }

void uws_res_end_without_body(int, uws_res_t* response, bool close_connection)
{
    HttpResponse* r = res(response);
    // The bit is set before the end, and no Content-Length is allowed, so an answer without a
    // body, to a HEAD request for instance, does not claim a length of 0.
    r->data()->state |= HTTP_WROTE_CONTENT_LENGTH_HEADER;
    r->internalEnd(nullptr, 0, 0, false, false, close_connection, false);
}

void uws_res_write_status(int, uws_res_t* response, const char* status, size_t length) { res(response)->writeStatus({ status, length }); }

void uws_res_write_header(int, uws_res_t* response, const char* name, size_t name_length, const char* value, size_t value_length)
{
    res(response)->writeHeader({ name, name_length }, { value, value_length });
}

void uws_res_write_header_int(int, uws_res_t* response, const char* name, size_t name_length, uint64_t value)
{
    res(response)->writeHeaderInt({ name, name_length }, value);
}

void uws_res_flush_headers(int, uws_res_t* response, bool uncork) { res(response)->flushHeaders(uncork); }

void uws_res_get_send_buffer(int, uws_res_t* response, size_t size, char** place, int* attribute)
{
    // Both out parameters are written unconditionally, so neither may be null.
    auto [pointer, kind] = AsyncSocket::getSendBuffer(res(response)->socket(), size);
    *place = pointer;
    *attribute = kind;
}

void uws_res_on_writable(int, uws_res_t* response, bool (*handler)(uws_res_t*, uint64_t, void*), void* user)
{
    HttpResponseData* d = res(response)->data();
    // Stored under the core's own pointer type, which needs no wrapper; the two signatures differ
    // only in the handle's type and must be kept in step.
    d->onWritable = reinterpret_cast<bool (*)(HttpResponse*, uint64_t, void*)>(handler);
    // The writable, aborted, data and timeout registrations share this one slot. A later
    // registration replaces the pointer for the earlier ones too, so callers should give the same
    // pointer to each.
    d->userData = user;
}

void uws_res_on_aborted(int, uws_res_t* response, void (*handler)(uws_res_t*, void*), void* user)
{
    HttpResponseData* d = res(response)->data();
    // A null handler removes the callback, yet the user pointer below is still replaced.
    d->onAborted = reinterpret_cast<void (*)(HttpResponse*, void*)>(handler);
    d->userData = user;
}

void uws_res_on_data(int, uws_res_t* response, void (*handler)(uws_res_t*, const char*, size_t, bool, void*), void* user)
{
    HttpResponseData* d = res(response)->data();
    d->onData = reinterpret_cast<void (*)(HttpResponse*, const char*, size_t, bool, void*)>(handler);
    d->userData = user;
}

void uws_res_on_timeout(int, uws_res_t* response, void (*handler)(uws_res_t*, void*), void* user)
{
    HttpResponseData* d = res(response)->data();
    d->onTimeout = reinterpret_cast<void (*)(HttpResponse*, void*)>(handler);
    d->userData = user;
}

// Writes the slot the registrations above share, so it redirects them without touching the
// handlers.
void uws_res_set_user_data(int, uws_res_t* response, void* user) { res(response)->data()->userData = user; }

void uws_res_set_idle_timeout(int, uws_res_t* response, uint8_t seconds)
{
    res(response)->data()->idleTimeout = seconds;
    // Setting the field alone would leave a timer that is already running on its old limit.
    res(response)->rearm_timeout();
}

// For callers that wrote the header themselves; it has to come before uws_res_end, which reads the
// bit.
void uws_res_mark_wrote_content_length(int, uws_res_t* response) { res(response)->data()->state |= HTTP_WROTE_CONTENT_LENGTH_HEADER; }

uint64_t uws_res_get_write_offset(int, uws_res_t* response) { return res(response)->data()->offset; }

void uws_res_close(int, uws_res_t* response) { AsyncSocket::close(res(response)->socket()); }

bool uws_res_write_raw(int, uws_res_t* response, const char* data, size_t length)
{
    HttpResponse* r = res(response);
    // Status, length and date count as written from here on, which keeps the core from adding its
    // own to bytes that already hold a head.
    r->data()->state |= HTTP_STATUS_CALLED | HTTP_WRITE_CALLED | HTTP_WROTE_CONTENT_LENGTH_HEADER | HTTP_WROTE_DATE_HEADER;
    // The result is true only if no piece failed and nothing waits in the back-pressure buffer. A
    // length of 0 skips the loop and just reports on the buffer.
    bool failed = false;
    size_t done = 0;
    while (done < length) {
        // No piece exceeds INT_MAX, 2147483647 where int has 32 bits: 3000000000 bytes go out as
        // 2147483647 and then 852516353.
        size_t piece = std::min<size_t>(length - done, size_t(INT_MAX));
        // The `|=` keeps an early failure from being hidden by a later piece that succeeds; the
        // loop runs to the end either way.
        failed |= r->raw_write(data + done, piece).failed;
        done += piece;
    }
    // No idle timeout while the answer is under way: a slow answer (a long poll, an event stream)
    // is the caller's to limit.
    return !failed && r->data()->backpressure.length() == 0;
}

// Writes no bytes: it marks the response as ended and completes it. The connection is closed here
// only if the socket is uncorked, a close was asked for and the back-pressure buffer is empty, as
// closing earlier would lose waiting bytes.
void uws_res_end_raw(int, uws_res_t* response, bool close_connection)
{
    HttpResponse* r = res(response);
    HttpResponseData* d = r->data();
    d->state |= HTTP_STATUS_CALLED | HTTP_WRITE_CALLED | HTTP_END_CALLED | HTTP_WROTE_CONTENT_LENGTH_HEADER | HTTP_WROTE_DATE_HEADER;
    // The bit is only added, so a close asked for earlier stands even when `close_connection` is
    // false.
    if (close_connection)
        d->state |= HTTP_CONNECTION_CLOSE;
    // Completion comes before the timer, so that rearm_timeout works from the finished state and
    // not from an answer under way.
    r->mark_complete();
    r->rearm_timeout();
    // A corked socket is closed by its cork's owner once the bytes went out.
    if (AsyncSocket::cork_slot(r->socket()) < 0 && (d->state & HTTP_CONNECTION_CLOSE) && d->backpressure.length() == 0)
        r->close_after_response();
}
// The pointer is stored without ownership, so the caller keeps its object alive while hooks may
// still receive it.
void uws_res_set_raw_owner(int, uws_res_t* response, void* raw_owner) { res(response)->data()->rawOwner = raw_owner; }

uint8_t uws_res_is_tunnel(int, uws_res_t* response) { return res(response)->data()->tunnel; }

void uws_app_set_socket_hooks(int, uws_app_t* app, void (*on_closed)(void*, int, us_socket_t*), void (*on_drain)(void*, int, us_socket_t*),
                              void (*on_data)(void*, int, us_socket_t*, const char*, size_t, bool), void (*on_upgraded)(void*, int, us_socket_t*))
{
    // There is one set of hooks per app, replaced as a whole: a null argument drops the hook set
    // before.
    HttpContextData* data = app_of(app)->http_context->data();
    data->onSocketClosed = on_closed;
    data->onSocketDrain = on_drain;
    data->onSocketData = on_data;
    data->onSocketUpgraded = on_upgraded;
}

// Pausing acts on the socket, so it holds back reading for the whole connection until
// uws_res_resume.
void uws_res_pause(int, uws_res_t* response) { us_socket_pause(res(response)->socket()); }
void uws_res_resume(int, uws_res_t* response) { us_socket_resume(res(response)->socket()); }

const char* uws_req_get_header(uws_req_t* request, const char* name, size_t name_length, size_t* value_length)
{
    std::string_view value = req(request)->getHeader({ name, name_length });
    *value_length = value.size();
    // No copy is made, and the bytes need not end in a zero, so callers go by the length and copy
    // what must outlive the request. The same holds for the getters below.
    return value.data();
}

const char* uws_req_get_method(uws_req_t* request, size_t* length)
{
    std::string_view value = req(request)->getMethod();
    *length = value.size();
    return value.data();
}

const char* uws_req_get_url(uws_req_t* request, size_t* length)
{
    std::string_view value = req(request)->getUrl();
    *length = value.size();
    return value.data();
}

const char* uws_req_get_query(uws_req_t* request, size_t* length)
{
    std::string_view value = req(request)->getQuery();
    *length = value.size();
    return value.data();
}

const char* uws_req_get_parameter(uws_req_t* request, unsigned index, size_t* length)
{
    std::string_view value = req(request)->getParameter(index);
    *length = value.size();
    return value.data();
}

// A handler that yields declines the request, and the router goes on to the next matching route.
void uws_req_set_yield(uws_req_t* request, bool yield) { req(request)->setYield(yield); }

}
