/*
 * Carries each HTTP connection from opening to close through callbacks that HttpContext::create
 * installs on a socket group. Incoming bytes pass from on_data to parse_input, whose parser calls
 * on_request for a head and on_body for body data; on_request hands the request to the router.
 * State per connection is an HttpResponseData in the socket's extension memory, constructed in
 * on_open and destroyed in on_close. Settings, hooks and the router are shared through
 * HttpContextData. Input that arrives behind an unfinished response is held, and on_writable
 * parses it once that response has gone out.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <string>
#include <utility>

#include "proto/server/http_request_target.h"
#include "proto/server/http_server.h"
#include "io/loop/socket_loop.h"

namespace uWS {

// Takes at most one hold: a second call while holding does nothing, so two takes and one release
// still balance.
void PipelineHold::take(kiv::SocketLoop* on)
{
    if (loop || !on)
        return;
    loop = on;
    loop->hold(true);
}

void PipelineHold::release()
{
    // The pointer is cleared before the loop is told, so a repeated release does nothing and a
    // later take can hold again.
    if (kiv::SocketLoop* held = std::exchange(loop, nullptr))
        held->hold(false);
}

// Taken from the steady clock, so that changes to the system time do not disturb differences
// between two values.
uint64_t steady_milliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

namespace {

using kiv::sockets::Socket;

// The owner is the HttpContextData that create passes to us_socket_group_init; the cast relies on
// that.
HttpContextData* context_of(us_socket_t* socket) { return static_cast<HttpContextData*>(socket->group->owner); }
// Valid only between on_open, which constructs the record, and the end of on_close, which destroys
// it.
HttpResponseData* response_of(us_socket_t* socket) { return static_cast<HttpResponseData*>(us_socket_ext(socket)); }

// Asked after handlers ran, since they may have closed the socket or shut down its sending side.
bool is_shut_down(us_socket_t* socket) { return us_socket_is_closed(socket) || us_socket_is_shut_down(socket); }

// The event is 1 when a connection is ready (for TLS, after the handshake) and -1 when it closes.
void call_filters(HttpContextData* context, us_socket_t* socket, int event)
{
    for (auto& filter : context->filters)
        filter(socket, event);
}

Socket* on_open(Socket* socket, int32_t, const uint8_t*, int32_t)
{
    // The extension memory is raw until this point, hence the placement new; on_close calls the
    // matching destructor.
    auto* response = new (us_socket_ext(socket)) HttpResponseData();
    response->parser.max_head_size = http_default_max_head_size;
    // A connection that sends nothing is closed by on_timeout after about ten seconds. on_request
    // switches the timer off, and a TLS handshake replaces it.
    us_socket_timeout(socket, 10);
    HttpContextData* context = context_of(socket);
    if (uint64_t limit = context->node_head_limit) {
        // node's request timers count a connection's first request from its opening; they, not
        // the core's idle limit, end a connection that sends nothing.
        response->request_started_ms = steady_milliseconds();
        us_socket_timeout(socket, 0);
        response->parser.keeps_extra_lines = true;
        // The limit itself applies to the counted bytes, while the raw bound set below is four
        // times as large but at least 65536: a limit of 16384 gives 65536, one of 20000 gives
        // 80000.
        response->parser.counted_limit = limit;
        response->parser.skips_blank_lines = true;
        // The head's own bytes stay bounded too (spaces around values are not counted).
        response->parser.max_head_size = std::max<uint64_t>(limit * 4, 65536);
        response->parser.lenient = context->node_lenient;
    }
    // The client's end reaches on_end, which decides whether the answers still due go out.
    if (context->flags & HTTP_CONTEXT_PIPELINED)
        socket->flags |= US_SOCKET_ALLOW_HALF_OPEN;
    // A TLS connection is announced by on_handshake instead, once its handshake is over.
    if (!context->ssl)
        call_filters(context, socket, 1);
    return socket;
}

// Whether the request says it carries a body (a length other than 0, or a transfer coding).
bool carries_body(HttpRequest* request)
{
    // The length is compared as text, so "00" counts as a body too; in on_request this only makes
    // the request wait its turn.
    std::string_view length = request->getHeader("content-length");
    return (!length.empty() && length != "0") || !request->getHeader("transfer-encoding").empty();
}

HttpRouter* router_of(HttpContextData* context, us_socket_t* socket)
{
    HttpRouter* router = context->current_router;
    // A server name may bring its own router as user data. Null, which is what App::addServerName
    // stores, keeps the context's router.
    if (socket->ssl) {
        if (void* named = us_socket_server_name_user(socket))
            router = static_cast<HttpRouter*>(named);
    }
    return router;
}

// A pipelined request routed while the answer before it is under way (App::set_pipelined): the
// response's state and handlers stay the first's.
void* route_pipelined(us_socket_t* socket, HttpRequest* request, HttpContextData* context)
{
    HttpResponseData* response = response_of(socket);
    // Counted towards http_pipelined_limit, which on_request checks before it comes here.
    response->pipelined++;
    HttpRouter* router = router_of(context, socket);
    router->user_data = { socket, request };
    // Fails if no route matches or each matching handler yielded. The connection is then closed,
    // and null tells the parser to stop.
    if (!router->route(request->getMethod(), http_routing_path(request->getUrl()))) {
        AsyncSocket::close(socket);
        return nullptr;
    }
    return is_shut_down(socket) ? nullptr : socket;
}

// The return value steers the parser: the socket to go on, null to stop, HttpParser::hold() to set
// the rest of the input aside.
void* on_request(void* user, HttpRequest* request, void* context_pointer)
{
    auto* socket = static_cast<us_socket_t*>(user);
    auto* context = static_cast<HttpContextData*>(context_pointer);
    HttpResponseData* response = response_of(socket);
    // The previous answer is still due. Only a request without a body may be routed now, because
    // on_body has a single onData per connection to deliver to, and that one belongs to the first
    // request.
    if (response->state & HTTP_RESPONSE_PENDING) {
        // An upgrade or CONNECT waits too: it takes the connection over once it is its turn.
        if ((context->flags & HTTP_CONTEXT_PIPELINED) && response->userData && response->pipelined < http_pipelined_limit
            && !carries_body(request) && !request->isAncient() && request->getHeader("upgrade").empty()
            && request->getMethod() != "CONNECT")
            return route_pipelined(socket, request, context);
        // A pipelined request waits, unread, until the previous response completed (on_writable
        // parses it then); the connection reads nothing more meanwhile.
        us_socket_pause(socket);
        return HttpParser::hold();
    }
    us_socket_timeout(socket, 0);
    // A new response starts here. The plain assignment to state also drops the flags of the
    // previous one, which is why it must come after the pending check.
    response->offset = 0;
    response->state = HTTP_RESPONSE_PENDING;
    // Only the length of the header is tested: "close" has 5 characters, "keep-alive" has 10. An
    // ancient request closes the connection whatever it says.
    if (request->isAncient())
        response->state |= HTTP_CONNECTION_CLOSE;
    else if (request->getHeader("connection").size() == 5)
        response->state |= HTTP_CONNECTION_CLOSE;
    response->ancient = request->isAncient() ? 1 : 0;
    HttpRouter* router = router_of(context, socket);
    std::string_view path = http_routing_path(request->getUrl());
    // The router is shared between connections, so the current socket and request are set right
    // before each routing; the wrapper made in add_request_route reads them back.
    router->user_data = { socket, request };
    bool handled = router->route(request->getMethod(), path);
    if (!handled) {
        AsyncSocket::close(socket);
        return nullptr;
    }
    // After an upgrade or a close the response record must not be touched any more. parse_input
    // picks up upgradedWebSocket from the context.
    if (context->upgradedWebSocket || is_shut_down(socket))
        return nullptr;
    // A handler may answer later, but then it needs onAborted or a raw owner: without either,
    // nobody would learn in on_close that the connection is gone, and a late answer would use a
    // dead response.
    if (response->state & HTTP_RESPONSE_PENDING) {
        if (!response->onAborted && !response->rawOwner) {
            std::fputs("Error: Returning from a request handler without responding or attaching an abort handler is forbidden!\n", stderr);
            std::fflush(stderr);
            std::abort();
        }
        // The handler waits for the body, so the timer switched off above runs again; on_body
        // stops it at the last piece.
        if (response->onData)
            us_socket_timeout(socket, response->idleTimeout);
    }
    return socket;
}

void* on_body(void* user, const char* data, size_t length, bool last, void* context_pointer)
{
    auto* socket = static_cast<us_socket_t*>(user);
    auto* context = static_cast<HttpContextData*>(context_pointer);
    HttpResponseData* response = response_of(socket);
    // Once the connection is a tunnel, its bytes go to the raw owner and skip onData.
    if (response->tunnel && response->rawOwner && context->onSocketData) {
        context->onSocketData(response->rawOwner, context->ssl, socket, data, length, last);
        return is_shut_down(socket) ? nullptr : socket;
    }
    // Nobody wants this body: it is dropped, and parsing goes on to the next request.
    if (!response->onData)
        return socket;
    if (last) {
        us_socket_timeout(socket, 0);
    } else {
        response->received += uint32_t(length);
        // The timer is renewed only after enough data, so a trickle of bytes cannot keep a
        // connection open. With an idleTimeout of 10, 163840 bytes must arrive before the ten
        // seconds are up, about 16 KB per second.
        if (response->received >= uint32_t(response->idleTimeout) * 16384u) {
            us_socket_timeout(socket, response->idleTimeout);
            response->received = 0;
        }
    }
    response->onData(HttpResponse::of(socket), data, length, last, response->userData);
    // The callback may have closed the socket and with it destroyed the response, so this is
    // checked before onData is touched.
    if (is_shut_down(socket))
        return nullptr;
    // Cleared only after the call, because the function must not be destroyed while it runs.
    if (last)
        response->onData = nullptr;
    return socket;
}

// Parses one piece of input with output corked, then finishes in one of three ways: a refused
// request is reported or answered, a normal return sends what was corked, or an upgraded websocket
// takes over.
Socket* parse_input(us_socket_t* socket, const char* data, size_t length)
{
    HttpContextData* context = context_of(socket);
    HttpResponseData* response = response_of(socket);
    AsyncSocket::cork(socket);
    context->flags |= HTTP_CONTEXT_PARSING;
    // Reset for each read, so that answered_in_read below speaks of this read alone.
    response->completed = 0;
    // What a refused head's report needs: the part of it read before, and where the read began.
    size_t before = response->parser.fallback.size();
    // Taken before consume, which changes the fallback, the remaining length and the head count.
    bool in_body = response->parser.remaining != 0;
    uint32_t heads = response->parser.heads;
    HttpParser::Result result = response->parser.consume(data, length, socket, context, context->maxHeaderSize,
                                                         &response->tunnel, context->flags & HTTP_CONTEXT_REQUIRE_HOST, on_request, on_body);
    context->flags &= uint8_t(~HTTP_CONTEXT_PARSING);
    // node:http's request timers: a request still being read after this read began in it, unless
    // it was under way before and no head came since.
    if (context->node_head_limit && !result.error && !us_socket_is_closed(socket)) {
        // A head still incomplete sits in fallback, an unfinished body shows in remaining. If half
        // a head arrives and the next read does not finish it, the start time stays; if that read
        // completes it and begins another request, heads has changed and the time starts anew. 0
        // means that no request is being read.
        bool reading = !response->parser.fallback.empty() || (response->parser.remaining && !response->tunnel);
        if (!reading)
            response->request_started_ms = 0;
        else if (!(before || in_body) || heads != response->parser.heads || !response->request_started_ms)
            response->request_started_ms = steady_milliseconds();
    }
    // Held input takes a hold on the loop, which parse_held_input gives back; take ignores the
    // call if the connection has one already.
    if (!response->parser.held.empty() && !us_socket_is_closed(socket))
        response->pipeline_hold.take(socket->group->loop->base);
    if (result.error) {
        if (us_socket_is_closed(socket))
            return us_kind_socket(socket);
        // An owner that answers sends after what the handlers wrote before the error; the core's
        // own answer drops that.
        if (context->onClientError)
            AsyncSocket::uncork(socket);
        else
            AsyncSocket::release_cork(socket);
        ClientError error;
        error.code = result.error;
        error.chunk = std::string_view(data, length);
        // The earlier part is the first `before` bytes of fallback, reported only if they are
        // still there. Both views point into buffers that do not outlive this report, so an owner
        // that wants to keep the text must copy it.
        if (before && response->parser.fallback.size() >= before)
            error.before = std::string_view(response->parser.fallback.data(), before);
        error.in_body = in_body;
        error.answered_in_read = response->completed != 0;
        // The connection reads nothing more; its owner may still answer.
        response->parser.remaining = ~0ull;
        us_socket_pause(socket);
        // True means that the owner deals with the connection; false lets the core's own answer
        // below go out.
        if (context->onClientError && context->onClientError(socket, error)) {
            // The owner may have closed it already, its record gone with it.
            if (!us_socket_is_closed(socket))
                response->parser.fallback.clear();
            return us_kind_socket(socket);
        }
        if (us_socket_is_closed(socket))
            return us_kind_socket(socket);
        // Written straight to the socket, followed by the shutdown and the close, so the client
        // gets the error text and then the end of the connection.
        std::string_view text = http_error_responses[http_error_response_index(result.error)];
        us_socket_write(socket, text.data(), int(text.size()));
        AsyncSocket::shutdown(socket);
        us_socket_close(socket, 0, nullptr);
        return nullptr;
    }
    if (auto* returned = static_cast<us_socket_t*>(result.user)) {
        AsyncSocket::WriteResult written = AsyncSocket::uncork(returned);
        if (returned == socket && !us_socket_is_closed(socket)) {
            // Data that was sent, failed or still waits starts the idle timer again; without
            // output the timer is left as the handlers set it.
            if (written.written > 0 || written.failed || response->backpressure.length())
                us_socket_timeout(socket, response->idleTimeout);
            // Closes only when the response is complete and nothing waits to be sent. Otherwise
            // on_writable makes the same test after later drains.
            if ((response->state & HTTP_CONNECTION_CLOSE) && !(response->state & HTTP_RESPONSE_PENDING) && response->backpressure.length() == 0) {
                AsyncSocket::shutdown(socket);
                AsyncSocket::uncork(socket);
                AsyncSocket::close(socket);
            }
        }
        return us_kind_socket(returned);
    }
    // Cleared at once because the context is shared: left set, it would make on_request stop after
    // the next request on another connection.
    if (us_socket_t* websocket = context->upgradedWebSocket) {
        context->upgradedWebSocket = nullptr;
        AsyncSocket::WriteResult written = AsyncSocket::uncork(websocket);
        if (written.failed && !us_socket_is_closed(websocket))
            return us_kind_socket(websocket);
        // Tested after the uncork, so what was written during the upgrade goes out before the
        // shutdown.
        if (context->websocket_is_closing && context->websocket_is_closing(websocket))
            AsyncSocket::shutdown(websocket);
        return us_kind_socket(websocket);
    }
    // Parsing stopped but the socket is still open, for example because a handler shut down its
    // sending side. It must not keep its cork after this read.
    if (!us_socket_is_closed(socket) && AsyncSocket::cork_slot(socket) >= 0)
        AsyncSocket::uncork(socket);
    return us_kind_socket(socket);
}

Socket* on_data_parsed(us_socket_t* socket, const char* data, int32_t length);

Socket* on_data(Socket* kind_socket, const uint8_t* bytes, int32_t length)
{
    us_socket_t* socket = kind_socket;
    const char* data = reinterpret_cast<const char*>(bytes);
    // Input that arrives after our side was shut down is ignored.
    if (us_socket_is_shut_down(socket))
        return us_kind_socket(socket);
    HttpResponseData* response = response_of(socket);
    // Counted on arrival. Held input is parsed later through parse_input directly, so it is not
    // counted twice.
    response->bytes_read += uint64_t(length);
    // Copied as it came (the parser lowers header names in place), reported once parsed.
    HttpContextData* context = context_of(socket);
    if (response->reports_reads && context->onRawRead) {
        std::string copy(data, size_t(length));
        // Read out before parsing, since that may close the connection and destroy the response;
        // the report is made even then.
        void* owner = context->raw_read_owner;
        auto report = context->onRawRead;
        uint32_t number = response->connection_number;
        Socket* result = on_data_parsed(socket, data, length);
        report(owner, number, copy.data(), copy.size());
        return result;
    }
    return on_data_parsed(socket, data, length);
}

Socket* on_data_parsed(us_socket_t* socket, const char* data, int32_t length)
{
    HttpResponseData* response = response_of(socket);
    // Read while a pipelined request waits (a script resumed the reading): it comes after that one.
    if (!response->parser.held.empty()) {
        // Appending keeps the bytes in the order they came; parsing them now would put them ahead
        // of the held request.
        response->parser.held.append(data, size_t(length));
        us_socket_pause(socket);
        return us_kind_socket(socket);
    }
    return parse_input(socket, data, size_t(length));
}

// The held pipelined input, once the response before it completed and went out. Reading goes on
// (resumed first, so that a request parsed now may pause it again: one more pipelined request
// behind a pending answer, or a script's pause).
Socket* parse_held_input(us_socket_t* socket)
{
    HttpResponseData* response = response_of(socket);
    std::string input;
    // Moved into a local string because the parser may fill held again while it reads this input.
    input.swap(response->parser.held);
    response->pipeline_hold.release();
    us_socket_resume(socket);
    return parse_input(socket, input.data(), input.size());
}

// Sends waiting output first, then asks the handlers for more, and last decides whether to close
// or to go on with held input.
Socket* on_writable(Socket* socket)
{
    HttpContextData* context = context_of(socket);
    HttpResponseData* response = response_of(socket);
    // Some output is still waiting, so no handler is asked for more; only the idle timer is
    // renewed.
    if (!AsyncSocket::drain(socket)) {
        us_socket_timeout(socket, response->idleTimeout);
        return socket;
    }
    if (response->tunnel && response->rawOwner && context->onSocketDrain)
        context->onSocketDrain(response->rawOwner, context->ssl, socket);
    if (auto handler = response->onWritable) {
        us_socket_timeout(socket, 0);
        // The handler learns through offset how far the response has come. False ends the event
        // here; true goes on to the close test and the held input.
        bool more = handler(HttpResponse::of(socket), response->offset, response->userData);
        if (us_socket_is_closed(socket))
            return socket;
        if (!more)
            return socket;
    }
    // Drained once more, as the handler may have added output since the first time.
    AsyncSocket::drain(socket);
    if ((response->state & HTTP_CONNECTION_CLOSE) && !(response->state & HTTP_RESPONSE_PENDING) && response->backpressure.length() == 0) {
        AsyncSocket::shutdown(socket);
        AsyncSocket::uncork(socket);
        AsyncSocket::close(socket);
        return socket;
    }
    us_socket_timeout(socket, response->idleTimeout);
    // Held input is parsed only after the previous response is complete and fully sent, which
    // keeps the answers in request order.
    if (!(response->state & HTTP_RESPONSE_PENDING) && !response->parser.held.empty() && response->backpressure.length() == 0)
        return parse_held_input(socket);
    return socket;
}

// The callbacks run while the response still exists, and it is destroyed last. They must not keep
// the HttpResponse or the socket's record for later.
Socket* on_close(Socket* socket, int32_t code, void*)
{
    HttpContextData* context = context_of(socket);
    HttpResponseData* response = response_of(socket);
    response->close_code = code;
    AsyncSocket::release_cork(socket);
    if (response->tunnel) {
        // Null data with the last flag set tells a tunnel's owner that the stream is over; onData,
        // if set, hears the same.
        if (response->rawOwner && context->onSocketData)
            context->onSocketData(response->rawOwner, context->ssl, socket, nullptr, 0, true);
        if (response->onData)
            response->onData(HttpResponse::of(socket), nullptr, 0, true, response->userData);
        response->onData = nullptr;
    }
    call_filters(context, socket, -1);
    if (response->rawOwner && context->onSocketClosed)
        context->onSocketClosed(response->rawOwner, context->ssl, socket);
    if (response->onAborted && response->userData)
        response->onAborted(HttpResponse::of(socket), response->userData);
    // Ends the record that on_open built; its memory is part of the socket and is not freed here.
    response->~HttpResponseData();
    return socket;
}

Socket* on_timeout(Socket* socket)
{
    HttpResponseData* response = response_of(socket);
    // onTimeout can still write, as corked output is sent below, but it cannot keep the
    // connection: unless it closes the socket itself, that happens here.
    if (response->onTimeout)
        response->onTimeout(HttpResponse::of(socket), response->userData);
    if (us_socket_is_closed(socket))
        return socket;
    AsyncSocket::uncork(socket);
    return us_kind_socket(us_socket_close(socket, 0, nullptr));
}

// Tries the cases in order: a body ended by the connection, a tunnel, a pending answer on a
// half-open server, a pending answer reported to onPeerEnd. Anything else closes the socket.
Socket* on_end(Socket* socket)
{
    // A client that ended its side still gets the answers due (App::set_half_open); the
    // connection closes after the last.
    HttpResponseData* response = response_of(socket);
    HttpContextData* context = context_of(socket);
    // A lenient request whose body runs to the end of the connection is whole now.
    if (!response->tunnel && response->parser.end_of_input(socket, context, on_body) && us_socket_is_closed(socket))
        return socket;
    // A tunnel's owner hears the end and decides when its own side ends (a half-open socket
    // writes on).
    if (response->tunnel && response->rawOwner && context->onSocketData && (socket->flags & US_SOCKET_ALLOW_HALF_OPEN)) {
        context->onSocketData(response->rawOwner, context->ssl, socket, nullptr, 0, true);
        return socket;
    }
    if ((context->flags & HTTP_CONTEXT_HALF_OPEN) && (response->state & HTTP_RESPONSE_PENDING)) {
        // Remembered so that the connection can end after the answer; reading is paused as the
        // client sends nothing more.
        response->peer_ended = 1;
        us_socket_pause(socket);
        return socket;
    }
    // Needs a nonzero connection_number, since the owner is told which connection it is by number
    // and not by pointer.
    if ((context->flags & HTTP_CONTEXT_PIPELINED) && (response->state & HTTP_RESPONSE_PENDING) && context->onPeerEnd
        && response->connection_number) {
        response->peer_ended = 1;
        us_socket_pause(socket);
        context->onPeerEnd(context->raw_read_owner, response->connection_number);
        return socket;
    }
    // Half-closed HTTP connections are not kept otherwise; corked output is dropped.
    AsyncSocket::release_cork(socket);
    return us_kind_socket(us_socket_close(socket, 0, nullptr));
}

Socket* on_handshake(Socket* socket, int32_t success, us_tls_verify_error error, void*)
{
    if (us_socket_is_closed(socket))
        return socket;
    HttpContextData* context = context_of(socket);
    // With the flag set, a failed handshake or a certificate error closes the connection before
    // any filter hears of it. Without it the connection goes on, and authorized records the
    // handshake's result.
    if ((context->flags & HTTP_CONTEXT_REJECT_UNAUTHORIZED) && (!success || error.error_no != 0)) {
        us_socket_close_tls(socket, 0, nullptr);
        return socket;
    }
    HttpResponseData* response = response_of(socket);
    response->authorized = success ? 1 : 0;
    us_socket_timeout(socket, response->idleTimeout);
    // The opening event that on_open left out for TLS.
    call_filters(context, socket, 1);
    return socket;
}

}  // namespace

HttpContext* HttpContext::create(us_loop_t* loop, bool ssl, bool request_cert, bool reject_unauthorized)
{
    auto* context = new HttpContext();
    HttpContextData* data = &context->context_data;
    data->ssl = ssl;
    data->current_router = &data->default_router;
    // A certificate can only be insisted on if it is also requested, so both options are needed.
    if (request_cert && reject_unauthorized)
        data->flags |= HTTP_CONTEXT_REJECT_UNAUTHORIZED;
    data->callbacks.on_open = on_open;
    data->callbacks.on_data = on_data;
    data->callbacks.on_writable = on_writable;
    data->callbacks.on_close = on_close;
    data->callbacks.on_timeout = on_timeout;
    data->callbacks.on_end = on_end;
    if (ssl)
        data->callbacks.on_handshake = on_handshake;
    // The group is given the address of the callbacks and of data, both inside the context. The
    // context therefore has to stay where it is until destroy.
    us_socket_group_init(&data->group, loop, &data->callbacks, data);
    return context;
}

void HttpContext::destroy()
{
    // The group is a member of the context, so it is closed and unlinked before the delete. The
    // caller's pointer is dead afterwards.
    us_socket_group_close(&context_data.group);
    us_socket_group_unlink_self(&context_data.group);
    delete this;
}

// Adds, replaces or, with an empty handler, removes a route. The method "*" stands for each name
// in http_method_names, or is registered as it is under strict methods.
void add_request_route(HttpRouter* router, bool strict_methods, std::string_view method, std::string_view pattern,
                       RequestRouteHandler handler, bool upgrade)
{
    std::vector<std::string> methods;
    uint32_t priority;
    if (method == "*") {
        if (strict_methods) {
            methods.push_back("*");
        } else {
            for (const char* name : http_method_names)
                methods.push_back(name);
        }
        // Catch-all routes rank lowest and upgrades highest, so an upgrade handler is tried before
        // a normal route of the same pattern and can yield to it.
        priority = HttpRouter::LOW_PRIORITY;
    } else {
        methods.push_back(std::string(method));
        priority = upgrade ? HttpRouter::HIGH_PRIORITY : HttpRouter::MEDIUM_PRIORITY;
    }
    if (!handler) {
        for (const std::string& name : methods) {
            int64_t id = router->findHandler(name, pattern, priority);
            if (id >= 0)
                router->remove(uint32_t(id));
        }
        return;
    }
    auto names = std::make_shared<std::map<std::string, int, std::less<>>>();
    int index = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != ':')
            continue;
        // Maps parameter names to positions. In "/user/:id/post/:pid" the first colon is at 6 and
        // the next slash at 9, giving 2 characters, "id", as 0; no slash follows the second, so
        // the rest, "pid", becomes 1. A repeated name keeps its first position but still uses up a
        // number.
        size_t end = pattern.find('/', i);
        names->emplace(std::string(pattern.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1)), index++);
    }
    // A route with the same method, pattern and priority is replaced, so registering twice does
    // not leave the old handler in front.
    int64_t existing = router->findHandler(methods[0], pattern, priority);
    if (existing >= 0)
        router->remove(uint32_t(existing));
    router->add(methods, pattern, [handler = std::move(handler), names](HttpRouter* r) {
        auto* request = static_cast<HttpRequest*>(r->user_data.second);
        // Reset for each handler, because one request may pass through several; a handler that
        // sets it makes the wrapper return false, and the router tries the next.
        request->yield = false;
        request->parameter_top = r->parameter_top;
        request->parameters = r->parameters;
        // A raw pointer to the map that this route's lambda keeps alive, so it must not be used
        // after the route is removed.
        request->parameter_names = names.get();
        handler(r->user_data.first, request);
        return !request->yield;
    }, priority);
}

void HttpContext::onHttp(std::string_view method, std::string_view pattern, RouteHandler handler, bool upgrade)
{
    HttpContextData* context = &context_data;
    RequestRouteHandler on_request;
    // An empty handler leaves on_request empty as well, which add_request_route takes as a
    // removal.
    if (handler) {
        on_request = [handler = std::move(handler), context](void* user, HttpRequest* request) {
            auto* socket = static_cast<us_socket_t*>(user);
            // Sent before the handler runs, so that a client waiting for it starts on the body.
            // The text is 25 bytes: 21 for the status line and 4 for the two line ends.
            if (!(context->flags & HTTP_CONTEXT_MANUAL_CONTINUE) && http_equals_nocase(request->getHeader("expect"), "100-continue"))
                AsyncSocket::write(socket, "HTTP/1.1 100 Continue\r\n\r\n", 25);
            handler(HttpResponse::of(socket), request);
        };
    }
    // The router and the strict-methods flag are read now, at registration; later changes do not
    // move or expand routes already added.
    add_request_route(context->current_router, (context->flags & HTTP_CONTEXT_STRICT_METHODS) != 0, method, pattern, std::move(on_request), upgrade);
}

}  // namespace uWS
