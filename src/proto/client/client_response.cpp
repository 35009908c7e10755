// The client's response side: the head taken, chunked or sized bodies read (both by the HTTP/1
// parser's full mode) and handed to the listener, a lost connection.
#include "proto/client/client_records.h"

#include <algorithm>

#include "base/text_helpers.h"

namespace kiv::http_client {

void deliver_head(Request* request, bool complete);
void complete_response(Request* request);

// Hands decoded bytes to the listener (after the head).
void deliver_body(Request* request)
{
    if (!request->head_delivered || request->body_out.empty() || request->finished)
        return;
    std::string bytes = std::move(request->body_out);
    request->body_out.clear();
    request->listener->on_body(bytes);
}

// Body bytes as they arrive on the wire (after transfer decoding).
bool take_body(Request* request, const uint8_t* bytes, size_t length)
{
    if (request->redirect_pending || !length)
        return true;
    if (request->decoder.active())
        return request->decoder.feed(bytes, length, request->body_out);
    request->body_out.append(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// Chunked transfer decoding; returns the bytes consumed, -1 on malformed input, -2 when the body's
// decoder refused the bytes.
int64_t read_chunked(Request* request, const uint8_t* bytes, size_t length)
{
    auto sink = [](void* user, const uint8_t* data, size_t count) { return take_body(static_cast<Request*>(user), data, count); };
    size_t used = 0;
    switch (request->chunked.feed(bytes, length, used, request, sink)) {
    case http1::ChunkedBody::ok: return int64_t(used);
    case http1::ChunkedBody::refused: return -2;
    default: return -1;
    }
}


// Applies a complete head; false when it fails the request.
bool apply_head(Request* request)
{
    int status = request->status;
    request->content_length = -1;
    bool chunked = false;
    std::string_view encoding;
    std::string_view location;
    for (auto& [name, value] : request->response_headers) {
        if (equals_lower(name, "content-length")) {
            int64_t length = 0;
            bool valid = !value.empty();
            for (char c : value) {
                if (c < '0' || c > '9' || length > (INT64_MAX - 9) / 10) {
                    valid = false;
                    break;
                }
                length = length * 10 + (c - '0');
            }
            if (!valid || (request->content_length >= 0 && request->content_length != length)) {
                fail(request, "InvalidContentLength");
                return false;
            }
            request->content_length = length;
        } else if (equals_lower(name, "transfer-encoding")) {
            if (has_token(value, "chunked"))
                chunked = true;
        } else if (equals_lower(name, "connection")) {
            if (has_token(value, "close"))
                request->keep_alive = false;
            else if (has_token(value, "keep-alive"))
                request->keep_alive = true;
        } else if (equals_lower(name, "content-encoding")) {
            encoding = value;
        } else if (equals_lower(name, "location")) {
            location = value;
        } else if (request->alt_svc_allowed && request->target.tls && equals_lower(name, "alt-svc")) {
            state().alt_svc.note(request->target.origin, request->target.host, value, std::chrono::steady_clock::now());
        }
    }
    bool no_body = request->method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
    if (no_body)
        request->stage = ResponseStage::done;
    else if (chunked) {
        request->stage = ResponseStage::body_chunked;
        request->content_length = -1;
        request->chunked.start(response_lenience);
    } else if (request->content_length >= 0)
        request->stage = request->content_length == 0 ? ResponseStage::done : ResponseStage::body_length;
    else {
        request->stage = ResponseStage::body_until_close;
        request->keep_alive = false;
    }
    bool redirect_status = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect_status && !location.empty() && !(request->flags & (flag_redirect_manual | flag_redirect_error))) {
        request->redirect_pending = true;
        request->redirect_location = std::string(location);
    } else if (redirect_status && !location.empty() && (request->flags & flag_redirect_error)) {
        fail(request, "UnexpectedRedirect");
        return false;
    }
    request->decoder.start(Decoder::Kind::none);
    if (!request->redirect_pending && !no_body && !(request->flags & flag_no_decompress) && !encoding.empty()) {
        std::string_view last = trim(encoding.substr(encoding.rfind(',') == std::string_view::npos ? 0 : encoding.rfind(',') + 1));
        if (equals_lower(last, "gzip") || equals_lower(last, "x-gzip"))
            request->decoder.start(Decoder::Kind::gzip);
        else if (equals_lower(last, "deflate"))
            request->decoder.start(Decoder::Kind::deflate);
        else if (equals_lower(last, "br"))
            request->decoder.start(Decoder::Kind::brotli);
        else if (equals_lower(last, "zstd"))
            request->decoder.start(Decoder::Kind::zstd);
    }
    return true;
}

// Body bytes of the current response; returns the count consumed (or -1 after a failure).
int64_t read_body(Request* request, const uint8_t* bytes, size_t length)
{
    switch (request->stage) {
    case ResponseStage::body_length: {
        uint64_t left = uint64_t(request->content_length) - request->body_received;
        size_t take = std::min<uint64_t>(left, length);
        if (!take_body(request, bytes, take)) {
            fail(request, "DecompressionError");
            return -1;
        }
        request->body_received += take;
        if (request->body_received >= uint64_t(request->content_length))
            request->stage = ResponseStage::done;
        return int64_t(take);
    }
    case ResponseStage::body_chunked: {
        int64_t used = read_chunked(request, bytes, length);
        if (used == -2) {
            fail(request, "DecompressionError");
            return -1;
        }
        if (used < 0) {
            fail(request, "InvalidChunkedEncoding");
            return -1;
        }
        if (request->chunked.done())
            request->stage = ResponseStage::done;
        return used;
    }
    case ResponseStage::body_until_close:
        if (!take_body(request, bytes, length)) {
            fail(request, "DecompressionError");
            return -1;
        }
        return int64_t(length);
    default:
        return int64_t(length);
    }
}

void deliver_head(Request* request, bool complete)
{
    if (request->head_delivered || request->finished)
        return;
    request->head_delivered = true;
    std::string body = std::move(request->body_out);
    request->body_out.clear();
    ResponseHead head;
    head.status = request->status;
    head.status_text = request->status_text;
    head.headers = &request->response_headers;
    head.url = request->target.href;
    head.redirected = request->redirected;
    request->listener->on_head(head, body, complete);
}

// The response has been read to its end.
void complete_response(Request* request)
{
    if (request->redirect_pending) {
        follow_redirect(request);
        return;
    }
    bool complete_head = !request->head_delivered;
    bool reusable = (!request->streamed_body || request->upload_ended);
    release_connection(request, reusable);
    request->refs++;
    if (complete_head) {
        deliver_head(request, true);
    } else {
        deliver_body(request);
        if (!request->finished)
            request->listener->on_end();
    }
    finish(request);
    release(request);
}

// What the bytes just read allow: the end of the response, or the head or body for the listener.
void after_response_bytes(Request* request)
{
    if (request->finished)
        return;
    if (request->stage == ResponseStage::head)
        return;
    if (request->stage == ResponseStage::done) {
        complete_response(request);
        return;
    }
    if (request->redirect_pending)
        return;
    request->refs++;
    if (!request->head_delivered)
        deliver_head(request, false);
    else
        deliver_body(request);
    release(request);
}

bool gather_head(Request* request, const uint8_t* bytes, size_t length, ParsedHead& parsed)
{
    request->head_buffer.append(reinterpret_cast<const char*>(bytes), length);
    parsed = parse_response_head(request->head_buffer, request->response_headers);
    if (parsed.length && !parsed.malformed) {
        request->status = parsed.status;
        request->status_text = std::string(parsed.status_text);
        request->keep_alive = !parsed.http10;
    }
    if (parsed.malformed) {
        fail(request, "Malformed_HTTP_Response");
        return false;
    }
    if (!parsed.length) {
        if (request->head_buffer.size() > max_head_size)
            fail(request, "ResponseHeadersTooLarge");
        return false;
    }
    return true;
}

void on_response_bytes(Request* request, const uint8_t* bytes, size_t length)
{
    request->any_response_bytes = true;
    arm_timeout(request);
    while (length > 0 && !request->finished) {
        if (request->stage == ResponseStage::head) {
            size_t previous = request->head_buffer.size();
            ParsedHead parsed;
            if (!gather_head(request, bytes, length, parsed))
                return;
            if (request->flags & (flag_verbose_headers | flag_verbose_curl))
                print_head(std::string_view(request->head_buffer).substr(0, parsed.length), "< ");
            size_t used = parsed.length - previous;
            bytes += used;
            length -= used;
            request->head_buffer.clear();
            int status = request->status;
            if (status >= 100 && status < 200) {
                if (status == 101) {
                    fail(request, "UnrequestedUpgrade");
                    return;
                }
                // Informational: the real head follows.
                request->response_headers.clear();
                continue;
            }
            if (!apply_head(request))
                return;
            continue;
        }
        if (request->stage == ResponseStage::done)
            break;
        int64_t used = read_body(request, bytes, length);
        if (used < 0)
            return;
        bytes += used;
        length -= size_t(used);
    }
    after_response_bytes(request);
}

// The connection ended under a request.
void connection_lost(Request* request)
{
    detach_from_connection(request);
    // An HTTP/2 body ends with its stream, never with the connection: this one was cut short.
    if (request->stage == ResponseStage::body_until_close && (request->flags & flag_http2)) {
        fail(request, "ConnectionClosed");
        return;
    }
    if (request->stage == ResponseStage::body_until_close) {
        request->stage = ResponseStage::done;
        complete_response(request);
        return;
    }
    bool idempotent = request->method == "GET" || request->method == "HEAD" || request->method == "OPTIONS" || request->method == "PUT" ||
        request->method == "DELETE" || request->method == "TRACE" || request->method == "QUERY";
    if (request->reused_connection && !request->retried && idempotent && !request->any_response_bytes && !request->streamed_body) {
        request->retried = true;
        start(request);
        return;
    }
    fail(request, "ConnectionClosed");
}

}  // namespace kiv::http_client
