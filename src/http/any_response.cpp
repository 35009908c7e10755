/*
 * Routes response operations to the HTTP/1 response or the HTTP/3 exchange, whichever pointer the
 * object holds. HTTP/1 calls mostly pass straight through, but writes in parts build their chunk
 * framing here. On HTTP/3 the status and headers collect on the exchange until the first flush,
 * body write or end sends the head, so headers have to be added before that. `response_started()`
 * separates the two phases and keeps the head from being sent twice. An object holding neither
 * pointer must not be written to.
 */
#include "http/any_response.h"

#include "proto/http3/http3_server.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <netinet/in.h>

namespace kiv::http_server {

namespace {

// The three digits of a status line text ("204 No Content"), or 0.
int status_digits(std::string_view text)
{
    if (text.size() < 3)
        return 0;
    int status = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        // "404 Not Found" builds 4, then 40, then 404; what follows the third digit is not looked
        // at.
        status = status * 10 + (text[i] - '0');
    }
    return status;
}

}  // namespace

// Every way an HTTP/3 head leaves goes through here, so each carries the Date an HTTP/1 head gets
// from the server core.
void AnyResponse::send_http3_head(bool end)
{
    uWS::LoopData* loop = uWS::Loop::data(uWS::Loop::get());
    // The cached text is refreshed before it is read, and the header is added before the head is
    // sent. A date such as "Sun, 06 Nov 1994 08:49:37 GMT" is 29 characters, without a terminator.
    loop->update_date();
    http3_exchange->add_header("date", std::string_view(loop->date, 29));
    http3_exchange->send_head(end);
}

bool AnyResponse::status_written() const
{
    if (http1_response)
        return http1_response->getState() & uWS::HTTP_STATUS_CALLED;
    // A status that is set but not yet sent counts as written, and so does a head that has already
    // left.
    return http3_exchange->status() != 0 || http3_exchange->response_started();
}

void AnyResponse::write_status(std::string_view status)
{
    if (http1_response) {
        http1_response->writeStatus(status);
        return;
    }
    // The first status wins on HTTP/3: after "200 OK" a later "404 Not Found" is dropped. Text
    // without three leading digits hands 0 to the exchange.
    if (!status_written())
        http3_exchange->set_status(status_digits(status));
}

void AnyResponse::write_rendered_head(std::string_view head)
{
    if (http1_response) {
        http1_response->writeRenderedHead(head);
        return;
    }
    // Our own rendering: an optional "HTTP/1.1 NNN reason" line, then "name: value" lines.
    constexpr std::string_view version = "HTTP/1.1 ";
    while (!head.empty()) {
        // "HTTP/1.1 204 No Content" loses its 9-character version, and write_status reads 204 from
        // the rest. A last line without CRLF is taken whole and ends the loop.
        size_t line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
        if (line.starts_with(version)) {
            write_status(line.substr(version.size()));
            continue;
        }
        // Splitting at the first colon keeps later colons in the value. Lines without one, such as
        // the blank line that closes a head, are skipped.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        http3_exchange->add_header(line.substr(0, colon), value);
    }
}

void AnyResponse::write_header(std::string_view name, std::string_view value)
{
    if (http1_response)
        http1_response->writeHeader(name, value);
    else
        http3_exchange->add_header(name, value);
}

void AnyResponse::write_header_int(std::string_view name, uint64_t value)
{
    if (http1_response) {
        http1_response->writeHeaderInt(name, value);
        return;
    }
    // The largest uint64_t has 20 decimal digits, so the conversion always fits.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    http3_exchange->add_header(name, std::string_view(digits, size_t(end - digits)));
}

void AnyResponse::mark_wrote_content_length()
{
    // HTTP/3's exchange sees the content-length among the headers itself.
    if (http1_response)
        http1_response->mark_wrote_content_length();
}

void AnyResponse::flush_headers(bool uncork)
{
    // On HTTP/3 this can be called again at no cost, which lets the body writes call it first
    // without checking whether the head is out.
    if (http1_response)
        http1_response->flushHeaders(uncork);
    else if (!http3_exchange->response_started())
        send_http3_head(false);
}

bool AnyResponse::write(const char* bytes, size_t length)
{
    if (http1_response) {
        uint64_t written = 0;
        return http1_response->write(bytes, length, &written);
    }
    flush_headers(false);
    return http3_exchange->write(reinterpret_cast<const uint8_t*>(bytes), length);
}

size_t AnyResponse::write_available(std::string_view bytes, size_t offset)
{
    if (http3_exchange) {
        // The exchange copies what it is given; past its mark the rest waits for on_writable.
        flush_headers(false);
        // The offset comes back unchanged while the queue is at its mark. Below the mark the whole
        // rest is handed over, so one call may carry the queue past it.
        if (offset >= bytes.size() || backpressured())
            return offset;
        http3_exchange->write(reinterpret_cast<const uint8_t*>(bytes.data()) + offset, bytes.size() - offset);
        return bytes.size();
    }
    while (offset < bytes.size()) {
        // Pieces are capped at INT_MAX: 3,000,000,000 bytes go as 2,147,483,647 and then
        // 852,516,353.
        size_t piece = std::min(bytes.size() - offset, size_t(INT_MAX));
        uWS::AsyncSocket::WriteResult result = http1_response->raw_write(bytes.data() + offset, piece, true);
        // A negative count must not move the offset back, so it counts as 0. A short or failed
        // write ends the loop, and the caller goes on from the returned offset.
        offset += size_t(result.written > 0 ? result.written : 0);
        if (result.failed || size_t(result.written) < piece)
            break;
    }
    return offset;
}

size_t AnyResponse::write_part(std::string_view bytes, size_t offset, bool& part_open)
{
    if (http3_exchange)
        return write_available(bytes, offset);
    uWS::HttpResponse* response = http1_response;
    uWS::HttpResponseData* data = response->data();
    // The status and the rest of the head must be out before the first size line, which already
    // belongs to the body.
    response->write_default_status();
    response->end_head(true);
    bool chunked = !(data->state & uWS::HTTP_WROTE_CONTENT_LENGTH_HEADER) && !data->ancient;
    // The size line announces everything from `offset` to the end, so it is written once per part:
    // 300 remaining bytes give "12c" and CRLF. An empty part writes none, because a chunk of size
    // zero would end the body.
    if (chunked && !part_open && bytes.size() > offset) {
        char line[24];
        // A 64-bit size needs at most 16 hex digits, and stopping at 20 of the 24 bytes leaves
        // room for the CRLF.
        auto end = std::to_chars(line, line + 20, bytes.size() - offset, 16).ptr;
        std::memcpy(end, "\r\n", 2);
        response->raw_write(line, size_t(end - line + 2));
        part_open = true;
    }
    offset = write_available(bytes, offset);
    // The chunk closes only once all its announced bytes are taken. Until then the caller has to
    // come back with the same bytes, the returned offset and the same `part_open`; other body
    // bytes in between would be counted into this chunk.
    if (part_open && offset == bytes.size()) {
        response->raw_write("\r\n", 2);
        part_open = false;
    }
    response->rearm_timeout();
    return offset;
}

bool AnyResponse::backpressured() const
{
    // One waiting byte is enough on HTTP/1, while HTTP/3 reports pressure only from its queue mark
    // upwards.
    if (http1_response)
        return http1_response->data()->backpressure.length() > 0;
    return http3_exchange->queued() >= http3::Exchange::queue_mark;
}

void AnyResponse::end(std::string_view body, bool close_connection)
{
    if (http1_response) {
        http1_response->end(body, close_connection);
        return;
    }
    http3::Exchange* exchange = http3_exchange;
    if (!exchange->response_started()) {
        // The length has to join the headers before the head leaves, and is added only if the
        // handler declared none. If the head went out earlier, this block is skipped and the body
        // simply finishes the stream.
        if (!exchange->declares_length())
            write_header_int("content-length", body.size());
        // With no body, the head itself carries the end of the stream, so exchange->end() is not
        // called.
        if (body.empty()) {
            send_http3_head(true);
            return;
        }
        send_http3_head(false);
    }
    if (!body.empty())
        exchange->write(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    exchange->end();
}

void AnyResponse::end_without_body(bool close_connection)
{
    // Unlike end(), this adds no content-length on HTTP/3, so a head sent here does not claim a
    // length of 0.
    if (http1_response)
        http1_response->end_without_body(close_connection);
    else if (!http3_exchange->response_started())
        send_http3_head(true);
    else
        http3_exchange->end();
}

void AnyResponse::end_stream(bool close_connection)
{
    if (http1_response)
        http1_response->endStream(close_connection);
    else if (!http3_exchange->response_started())
        send_http3_head(true);
    else
        http3_exchange->end();
}

void AnyResponse::close()
{
    if (http1_response)
        http1_response->close();
    else
        http3_exchange->cancel();
}

bool AnyResponse::closes_connection() const { return http1_response && http1_response->closes_connection(); }

void AnyResponse::set_user_data(void* user)
{
    if (http1_response)
        http1_response->set_user_data(user);
    else
        http3_exchange->user = user;
}

// HTTP/1 stops reading the socket; HTTP/3 stops giving the stream's window back.
void AnyResponse::pause()
{
    if (http1_response)
        http1_response->pause();
    else
        http3_exchange->pause_reading(true);
}

void AnyResponse::resume()
{
    if (http1_response)
        http1_response->resume();
    else
        http3_exchange->pause_reading(false);
}

// QUIC's idle timeout is the connection's, set when the server starts.
void AnyResponse::set_idle_timeout(uint8_t seconds)
{
    if (http1_response)
        http1_response->set_idle_timeout(seconds);
}

void AnyResponse::rearm_timeout()
{
    if (http1_response)
        http1_response->rearm_timeout();
}

int AnyResponse::remote_address(char* ip, int capacity, int& port) const
{
    if (http1_response) {
        auto* socket = http1_response->socket();
        int length = capacity;
        us_socket_remote_address_port(ip, socket, &port);
        us_socket_remote_address(socket, ip, &length);
        return length > 0 ? length : 0;
    }
    const sockaddr_storage& peer = http3_exchange->peer_address();
    // The address stays in network byte order while the port is converted to host order. An
    // unknown family or too small a buffer returns 0 and leaves `ip` and `port` untouched.
    if (peer.ss_family == AF_INET && capacity >= 4) {
        auto* address = reinterpret_cast<const sockaddr_in*>(&peer);
        std::memcpy(ip, &address->sin_addr, 4);
        port = ntohs(address->sin_port);
        return 4;
    }
    if (peer.ss_family == AF_INET6 && capacity >= 16) {
        auto* address = reinterpret_cast<const sockaddr_in6*>(&peer);
        port = ntohs(address->sin6_port);
        // A v4 peer on a dual-stack endpoint is reported as the v4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&address->sin6_addr)) {
            // A mapped address holds its IPv4 bytes in the last 4 of 16, hence offset 12. The
            // buffer must still hold 16 bytes to get this far.
            std::memcpy(ip, address->sin6_addr.s6_addr + 12, 4);
            return 4;
        }
        std::memcpy(ip, &address->sin6_addr, 16);
        return 16;
    }
    return 0;
}

}  // namespace kiv::http_server
