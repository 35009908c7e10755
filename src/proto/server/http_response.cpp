/*
 * Writes an HTTP/1 response to its socket in order: status line, headers, blank line, body. Bits
 * in the response data's state record which of these went out, so each step can supply what was
 * skipped before it and not repeat what was sent. write sends body pieces, chunked when no length
 * was announced, and internalEnd finishes the response and decides whether the connection closes.
 * write_raw and end_raw serve callers that produce the whole response text themselves. Corking
 * gathers writes, and then uncorking or closing may fall to whoever holds the cork.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "proto/server/http_server.h"

namespace uWS {

namespace {

// Digits come out lowest first and are then reversed: 120 is collected as "021". The do loop gives
// "0" for zero. At most 20 characters are written, with no terminator.
size_t decimal(uint64_t value, char* out)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

// Works like decimal with four bits per digit: 26 gives "1a". A 64-bit value needs at most 16
// characters.
size_t hexadecimal(uint64_t value, char* out)
{
    static const char table[] = "0123456789abcdef";
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = table[value & 15];
        value >>= 4;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

}  // namespace

AsyncSocket::WriteResult HttpResponse::raw_write(const char* bytes, size_t length, bool optional)
{
    return AsyncSocket::write(socket(), bytes, length, optional);
}

void HttpResponse::rearm_timeout()
{
    us_socket_timeout(socket(), data()->idleTimeout);
}

// Does nothing once a status went out, so methods call it first without checking. The literal is
// 17 bytes long.
void HttpResponse::write_default_status()
{
    if (data()->state & HTTP_STATUS_CALLED)
        return;
    data()->state |= HTTP_STATUS_CALLED;
    raw_write("HTTP/1.1 200 OK\r\n", 17);
}

namespace {

// Lines up to this long are put together on the stack and written with one copy.
constexpr size_t joined_line_limit = 256;

char* put(char* out, std::string_view text)
{
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    // There is no bounds check: callers compare the full length with joined_line_limit first.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

// The first status wins; later calls are ignored, also when the default line was already sent by a
// header or body write.
HttpResponse* HttpResponse::writeStatus(std::string_view status)
{
    if (data()->state & HTTP_STATUS_CALLED)
        return this;
    data()->state |= HTTP_STATUS_CALLED;
    // The 11 bytes are "HTTP/1.1 " (9) and the line end (2), so a status of up to 245 bytes fits
    // in one write.
    if (status.size() + 11 <= joined_line_limit) {
        char line[joined_line_limit];
        char* end = put(put(put(line, "HTTP/1.1 "), status), "\r\n");
        raw_write(line, size_t(end - line));
        return this;
    }
    raw_write("HTTP/1.1 ", 9);
    raw_write(status.data(), status.size());
    raw_write("\r\n", 2);
    return this;
}

HttpResponse* HttpResponse::writeHeader(std::string_view name, std::string_view value)
{
    // A header needs a status line before it, so writeStatus has no effect after the first header.
    // The name is not examined here, and no state bit for Date or Content-Length is set.
    write_default_status();
    size_t length = name.size() + value.size() + 4;
    if (length <= joined_line_limit) {
        char line[joined_line_limit];
        char* end = put(put(put(put(line, name), ": "), value), "\r\n");
        raw_write(line, size_t(end - line));
        return this;
    }
    raw_write(name.data(), name.size());
    raw_write(": ", 2);
    raw_write(value.data(), value.size());
    raw_write("\r\n", 2);
    return this;
}

// `head` must start with the status line and leave out the blank line: only the status bit is set,
// so Date, framing headers and the blank line are still added later.
HttpResponse* HttpResponse::writeRenderedHead(std::string_view head)
{
    data()->state |= HTTP_STATUS_CALLED;
    raw_write(head.data(), head.size());
    return this;
}

HttpResponse* HttpResponse::writeHeaderInt(std::string_view name, uint64_t value)
{
    char text[24];
    return writeHeader(name, std::string_view(text, decimal(value, text)));
}

// Ends the head once; HTTP_WRITE_CALLED then means that the blank line is out and what follows is
// body.
void HttpResponse::end_head(bool chunked_allowed)
{
    HttpResponseData* d = data();
    if (d->state & HTTP_WRITE_CALLED)
        return;
    if (!(d->state & HTTP_WROTE_DATE_HEADER)) {
        d->state |= HTTP_WROTE_DATE_HEADER;
        raw_write(Loop::data(socket()->group->loop)->date_line, LoopData::date_line_length);
    }
    // Chunked framing needs a response without Content-Length that is not `ancient`. write and
    // internalEnd repeat this test to choose the body's framing, so the conditions must stay the
    // same in all three.
    bool chunked = chunked_allowed && !(d->state & HTTP_WROTE_CONTENT_LENGTH_HEADER) && !d->ancient;
    if (chunked && !(d->state & HTTP_WROTE_TRANSFER_ENCODING_HEADER))
        raw_write("Transfer-Encoding: chunked\r\n", 28);
    raw_write("\r\n", 2);
    d->state |= HTTP_WRITE_CALLED;
}

bool HttpResponse::write(const char* bytes, uint64_t length, uint64_t* written)
{
    write_default_status();
    if (written)
        *written = 0;
    // Returns before the head is ended. A chunk of size zero would also end a chunked body.
    if (length == 0)
        return true;
    // Larger bodies are split into pieces of at most 4 GiB - 1, each a chunk of its own when
    // chunked. A piece is within the limit, so the recursion goes one level deep.
    if (length > 0xffffffffull) {
        bool ok = true;
        uint64_t total = 0;
        while (length) {
            uint64_t piece = length > 0xffffffffull ? 0xffffffffull : length;
            uint64_t piece_written = 0;
            // The call stands left of `&&` so that a failed piece does not skip the ones after it.
            ok = write(bytes, piece, &piece_written) && ok;
            total += piece_written;
            bytes += piece;
            length -= piece;
        }
        if (written)
            *written = total;
        return ok;
    }
    end_head(true);
    HttpResponseData* d = data();
    bool chunked = !(d->state & HTTP_WROTE_CONTENT_LENGTH_HEADER) && !d->ancient;
    bool failed = false;
    if (chunked) {
        // The size line counts the data only: 26 bytes are framed as "1a", line end, data, line
        // end.
        char size[24];
        size_t n = hexadecimal(length, size);
        size[n++] = '\r';
        size[n++] = '\n';
        failed |= raw_write(size, n).failed;
    }
    uint64_t total = 0;
    while (total < length) {
        uint64_t piece = length - total;
        if (piece > uint64_t(INT_MAX))
            piece = INT_MAX;
        // total grows by the whole piece, whatever result.written says, so `written` reports the
        // bytes handed over, not those already sent. A failure is noted but does not stop the
        // loop, which keeps the chunk framing whole.
        AsyncSocket::WriteResult result = raw_write(bytes + total, size_t(piece));
        failed |= result.failed;
        total += piece;
    }
    if (chunked)
        failed |= raw_write("\r\n", 2).failed;
    rearm_timeout();
    if (written)
        *written = total;
    return !failed;
}

void HttpResponse::mark_complete()
{
    HttpResponseData* d = data();
    // The callbacks are cleared so that later socket events do not reach a finished response.
    d->onAborted = nullptr;
    d->onWritable = nullptr;
    d->onTimeout = nullptr;
    d->onData = nullptr;
    d->state &= uint8_t(~HTTP_RESPONSE_PENDING);
    d->completed = 1;
    d->answered = 1;
    // A pipelined request waits for this: the writable report after the answer went out parses it
    // (not here, where the handler that ended the response is still running).
    if (!d->parser.held.empty() && !us_socket_is_closed(socket())) {
        us_poll_t* poll = &socket()->poll;
        us_poll_change(poll, socket()->group->loop, us_poll_events(poll) | LIBUS_SOCKET_WRITABLE);
    }
}

// Callers come here only when backpressure is empty, so no buffered bytes are left when the socket
// is closed.
void HttpResponse::close_after_response()
{
    AsyncSocket::shutdown(socket());
    AsyncSocket::uncork(socket());
    AsyncSocket::close(socket());
}

bool HttpResponse::internalEnd(const char* bytes, uint64_t length, uint64_t total_size, bool optional,
                               bool write_content_length, bool close_connection, bool keep_corked)
{
    HttpResponseData* d = data();
    write_default_status();
    // A total of zero means that this piece is the whole body. When a body is sent over several
    // calls, each call must pass the real total.
    if (total_size == 0)
        total_size = length;
    if (close_connection && !(d->state & HTTP_END_CALLED)) {
        // The header can be added only while the head is open and is not repeated. The state bit
        // is set either way, so the connection still closes after a head that went out without it.
        if (!(d->state & (HTTP_CONNECTION_CLOSE | HTTP_WRITE_CALLED)))
            writeHeader("Connection", "close");
        d->state |= HTTP_CONNECTION_CLOSE;
    }
    // The body is already under way in chunks: the last data goes out as a chunk, then the zero
    // chunk ends it. With no data, write adds nothing.
    if ((d->state & HTTP_WRITE_CALLED) && !(d->state & HTTP_WROTE_CONTENT_LENGTH_HEADER) && !d->ancient) {
        write(bytes, length);
        raw_write("0\r\n\r\n", 5);
        mark_complete();
        if (AsyncSocket::cork_slot(socket()) >= 0) {
            if (!keep_corked)
                AsyncSocket::uncork(socket());
        } else if ((d->state & HTTP_CONNECTION_CLOSE) && d->backpressure.length() == 0) {
            close_after_response();
            return true;
        }
        rearm_timeout();
        return true;
    }
    if (!(d->state & HTTP_END_CALLED)) {
        // The rest of the head in one write: Date, Content-Length and the blank line.
        char text[LoopData::date_line_length + 64];
        size_t n = 0;
        if (!(d->state & HTTP_WROTE_DATE_HEADER)) {
            d->state |= HTTP_WROTE_DATE_HEADER;
            std::memcpy(text, Loop::data(socket()->group->loop)->date_line, LoopData::date_line_length);
            n = LoopData::date_line_length;
        }
        if (write_content_length) {
            std::memcpy(text + n, "Content-Length: ", 16);
            n += 16;
            // total_size is announced, not length, as this piece may be only part of the body. The
            // 64 spare bytes hold the name (16), up to 20 digits and the two line ends (4).
            n += decimal(total_size, text + n);
            std::memcpy(text + n, "\r\n\r\n", 4);
            n += 4;
            d->state |= HTTP_WROTE_CONTENT_LENGTH_HEADER;
        } else if (!(d->state & HTTP_WRITE_CALLED)) {
            std::memcpy(text + n, "\r\n", 2);
            n += 2;
        }
        if (n)
            raw_write(text, n);
        d->state |= HTTP_END_CALLED | HTTP_WRITE_CALLED;
    }
    bool failed = false;
    uint64_t done = 0;
    while (done < length) {
        uint64_t piece = length - done;
        if (piece > uint64_t(INT_MAX))
            piece = INT_MAX;
        AsyncSocket::WriteResult result = raw_write(bytes + done, size_t(piece), optional);
        // Unlike in write, only accepted bytes count, so the caller can offer the rest again after
        // a failure.
        done += uint64_t(result.written > 0 ? result.written : 0);
        if (result.failed) {
            failed = true;
            break;
        }
    }
    // offset adds up over calls: of a 1000-byte body, 600 accepted now and 400 in the next call
    // reach total_size and complete the response. HTTP_END_CALLED keeps the head from being sent
    // twice.
    d->offset += done;
    rearm_timeout();
    if (d->offset == total_size) {
        mark_complete();
        if (AsyncSocket::cork_slot(socket()) >= 0) {
            if (!keep_corked)
                AsyncSocket::uncork(socket());
        } else if ((d->state & HTTP_CONNECTION_CLOSE) && !(d->state & HTTP_RESPONSE_PENDING) && d->backpressure.length() == 0) {
            close_after_response();
        }
    }
    return !failed && done == length;
}

void HttpResponse::endStream(bool close_connection)
{
    HttpResponseData* d = data();
    write_default_status();
    // Ending the head as chunked first makes internalEnd take its chunked branch and send the zero
    // chunk. With a Content-Length, internalEnd writes only what the head still lacks.
    if (!(d->state & (HTTP_WRITE_CALLED | HTTP_WROTE_CONTENT_LENGTH_HEADER)))
        end_head(true);
    internalEnd(nullptr, 0, 0, false, false, close_connection, false);
}

void HttpResponse::flushHeaders(bool uncork)
{
    HttpResponseData* d = data();
    write_default_status();
    // Once the head has ended, end_head returns at once, so a repeated flush adds nothing.
    if ((d->state & HTTP_WROTE_CONTENT_LENGTH_HEADER) || d->ancient || (d->state & HTTP_WRITE_CALLED))
        end_head(false);
    else
        end_head(true);
    if (uncork && AsyncSocket::cork_slot(socket()) >= 0)
        AsyncSocket::uncork(socket());
}

HttpResponse* HttpResponse::cork(const std::function<void()>& handler)
{
    // In a nested cork the handler just runs; the outer owner uncorks.
    if (AsyncSocket::cork_slot(socket()) >= 0) {
        handler();
        return this;
    }
    AsyncSocket::cork(socket());
    handler();
    // The handler may have closed the socket or uncorked it, as internalEnd does, and then there
    // is nothing left to flush here.
    if (us_socket_is_closed(socket()) || AsyncSocket::cork_slot(socket()) < 0)
        return this;
    AsyncSocket::WriteResult result = AsyncSocket::uncork(socket());
    HttpResponseData* d = data();
    if (result.written > 0 || result.failed || d->backpressure.length())
        rearm_timeout();
    // A response that ended while corked did not close the connection itself, so it is closed here
    // once nothing is pending or buffered.
    if ((d->state & HTTP_CONNECTION_CLOSE) && !(d->state & HTTP_RESPONSE_PENDING) && d->backpressure.length() == 0)
        close_after_response();
    return this;
}

bool HttpResponse::write_raw(const char* bytes, size_t length)
{
    // Sets the bits for status, Date, length and head, so that other methods add none of these to
    // bytes that already hold them.
    data()->state |= HTTP_STATUS_CALLED | HTTP_WRITE_CALLED | HTTP_WROTE_CONTENT_LENGTH_HEADER | HTTP_WROTE_DATE_HEADER;
    bool failed = false;
    size_t done = 0;
    while (done < length) {
        size_t piece = std::min<size_t>(length - done, size_t(INT_MAX));
        failed |= raw_write(bytes + done, piece).failed;
        done += piece;
    }
    // No idle timeout while the answer is under way: a slow answer (a long poll, an event stream)
    // is the caller's to limit.
    return !failed && data()->backpressure.length() == 0;
}

void HttpResponse::end_raw(bool close_connection, bool body_follows)
{
    HttpResponseData* d = data();
    d->state |= HTTP_STATUS_CALLED | HTTP_WRITE_CALLED | HTTP_END_CALLED | HTTP_WROTE_CONTENT_LENGTH_HEADER | HTTP_WROTE_DATE_HEADER;
    if (close_connection)
        d->state |= HTTP_CONNECTION_CLOSE;
    // mark_complete clears the callbacks, so these two are saved first and put back when the rest
    // of the request body is still to be received.
    auto on_data = d->onData;
    auto on_aborted = d->onAborted;
    mark_complete();
    if (body_follows) {
        d->onData = on_data;
        d->onAborted = on_aborted;
    }
    rearm_timeout();
    // A corked socket is closed by its cork's owner once the bytes went out.
    if (AsyncSocket::cork_slot(socket()) < 0 && (d->state & HTTP_CONNECTION_CLOSE) && d->backpressure.length() == 0)
        close_after_response();
}

}  // namespace uWS
