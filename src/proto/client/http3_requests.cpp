// Requests over HTTP/3: one QUIC connection per origin and TLS set-up, shared by its requests as
// an HTTP/2 session is, kept after them until QUIC's idle timeout (without keeping the loop
// running). Responses go through the same head, body, redirect and completion steps as the other
// transports' (client_response.cpp).

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "io/dns/host_lookup.h"
#include "io/quic/quic.h"
#include "proto/client/client_records.h"
#include "proto/http3/http3_client.h"

namespace kiv::http_client {

us_socket_group_t* client_group();

struct Http3Link final : http3::ClientHandler {
    std::string key;
    std::string server_name;
    bool reject_unauthorized = true;
    http3::Http3Client* client = nullptr;
    std::vector<Request*> requests;
    // Requests that took body bytes in this batch of packets, each holding a reference: their
    // listener hears of the bytes once per batch rather than once per packet.
    std::vector<Request*> received;

    bool on_connected(http3::Http3Client& connected, std::string& failure) override
    {
        if (!reject_unauthorized)
            return true;
        SSL* ssl = connected.connection().tls();
        us_tls_verify_error error = us_tls_verify_result(ssl);
        if (error.error_no) {
            failure = error.code ? error.code : "UNKNOWN_CERTIFICATE_VERIFICATION_ERROR";
            return false;
        }
        if (!us_tls_check_host(ssl, server_name.c_str())) {
            failure = "ERR_TLS_CERT_ALTNAME_INVALID";
            return false;
        }
        return true;
    }

    void on_response_head(void* owner, int status, http3::FieldList& headers) override
    {
        auto* request = static_cast<Request*>(owner);
        if (request->finished)
            return;
        request->refs++;
        if (take_stream_head(request, status, headers, false))
            after_response_bytes(request);
        release(request);
    }

    void on_response_data(void* owner, const uint8_t* data, size_t length) override
    {
        auto* request = static_cast<Request*>(owner);
        if (request->finished)
            return;
        request->refs++;
        if (take_stream_body(request, data, length, false) && std::find(received.begin(), received.end(), request) == received.end()) {
            received.push_back(request);
            return;
        }
        release(request);
    }

    void on_packets_read() override
    {
        for (Request* request : std::exchange(received, {})) {
            after_response_bytes(request);
            release(request);
        }
    }

    void on_response_end(void* owner) override
    {
        auto* request = static_cast<Request*>(owner);
        if (request->finished)
            return;
        request->refs++;
        request->stage = ResponseStage::done;
        after_response_bytes(request);
        release(request);
    }

    void on_response_failed(void* owner, const char* name) override
    {
        auto* request = static_cast<Request*>(owner);
        // The stream is gone already: only the request's place on the link goes.
        std::erase(requests, request);
        request->h3 = nullptr;
        settle();
        request->refs++;
        fail(request, name);
        release(request);
    }

    void on_request_writable(void* owner) override
    {
        auto* request = static_cast<Request*>(owner);
        if (request->finished || !request->drain_wanted)
            return;
        request->drain_wanted = false;
        request->refs++;
        request->listener->on_drain();
        release(request);
    }

    void on_closed(http3::Http3Client&) override
    {
        client = nullptr;
        ThreadState& s = state();
        auto found = s.h3_links.find(key);
        if (found != s.h3_links.end() && found->second == this)
            s.h3_links.erase(found);
        for (Request* request : std::exchange(requests, {}))
            request->h3 = nullptr;
        on_packets_read();
        delete this;
    }

    // A link without requests stays for the next one but keeps the loop running no longer.
    void settle()
    {
        if (client)
            client->connection().hold_loop(!requests.empty());
    }
};

namespace {

constexpr uint32_t alt_svc_handshake_timeout_ms = 1500;

quic::Context* quic_context_for(Request* request)
{
    ThreadState& s = state();
    static const TlsSettings defaults;
    const TlsSettings& settings = request->tls ? *request->tls : defaults;
    // An origin's own announcement of HTTP/3 may not hold (UDP blocked on the way): such a
    // handshake gets a short time before the request goes over TCP instead.
    std::string key = settings.cache_key() + (request->via_alt_svc ? "|alt-svc" : "");
    auto found = s.quic_contexts.find(key);
    if (found != s.quic_contexts.end())
        return found->second;
    client_group();
    uint32_t error = 0;
    // A context of its own: ngtcp2 installs its record layer on it, which TCP's must not have.
    quic::ClientOptions options;
    if (request->via_alt_svc)
        options.handshake_timeout_ms = alt_svc_handshake_timeout_ms;
    options.tls = us_create_client_ssl_context(settings.ca, settings.cert, settings.key, settings.passphrase, settings.ciphers, &error);
    if (!options.tls)
        return nullptr;
    std::string failure;
    quic::Context* context = quic::Context::create_client(s.loop, options, failure);
    if (context)
        s.quic_contexts.emplace(key, context);
    return context;
}

// The target's address: numeric and recently looked-up names come from the lookup cache; others are
// resolved here.
bool resolve(const Request* request, sockaddr_storage& address, socklen_t& length)
{
    const std::string& host = request->target.host;
    bool answered = false;
    us_host_lookup* lookup = us_host_lookup_start(host.c_str(), &answered);
    addrinfo* results = nullptr;
    bool own = false;
    if (lookup && answered && !lookup->error) {
        results = lookup->results;
    } else {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        own = getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0;
    }
    bool found = false;
    for (addrinfo* entry = results; entry && !found; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || entry->ai_addrlen > sizeof address)
            continue;
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        length = socklen_t(entry->ai_addrlen);
        uint16_t port = htons(request->h3_port ? request->h3_port : request->target.port);
        if (entry->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = port;
        else
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = port;
        found = true;
    }
    if (own && results)
        freeaddrinfo(results);
    if (lookup)
        us_host_lookup_release(lookup);
    return found;
}

Http3Link* link_for(Request* request, std::string_view& failure)
{
    ThreadState& s = state();
    bool reject = (request->flags & flag_reject_unauthorized) != 0;
    // The name checked and the trust are the connection's: requests differing in them do not share it.
    std::string name = server_name_of(request);
    std::string key = request->target.origin + "|" + std::to_string(request->h3_port) + (reject ? "|verify|" : "|any|") + name + "|"
        + (request->tls ? request->tls->cache_key() : std::string());
    auto found = s.h3_links.find(key);
    if (found != s.h3_links.end() && found->second->client && found->second->client->usable())
        return found->second;
    quic::Context* context = quic_context_for(request);
    if (!context) {
        failure = "TLSUnavailable";
        return nullptr;
    }
    sockaddr_storage address {};
    socklen_t length = 0;
    if (!resolve(request, address, length)) {
        failure = "DNSLookupFailed";
        return nullptr;
    }
    auto* link = new Http3Link();
    link->key = key;
    link->server_name = name;
    link->reject_unauthorized = reject;
    std::string error;
    // A name for SNI only: an address literal is not one.
    bool literal = name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
    link->client = http3::Http3Client::connect(*context, reinterpret_cast<sockaddr*>(&address), length,
                                               literal ? nullptr : link->server_name.c_str(), *link, error);
    if (!link->client) {
        delete link;
        failure = "ConnectionRefused";
        return nullptr;
    }
    // Replaces a link that can take no more requests; that one ends with its own.
    s.h3_links[key] = link;
    return link;
}

}  // namespace

void start_http3(Request* request)
{
    if (!request->target.tls || request->has_proxy || !request->unix_path.empty()) {
        // HTTP/3 runs on QUIC to an https origin directly.
        fail(request, "HTTP3Unsupported");
        return;
    }
    // The caller's own check of the certificate may be stricter than the name check done here
    // (a pinned key): the request fails rather than go out without it.
    if (request->flags & flag_check_identity) {
        fail(request, "HTTP3CheckServerIdentityUnsupported");
        return;
    }
    std::string_view failure;
    Http3Link* link = link_for(request, failure);
    if (!link) {
        fail(request, failure);
        return;
    }
    request->h3 = link;
    link->requests.push_back(request);
    link->settle();
    request->upload_started = true;
    arm_timeout(request);
    if (request->streamed_body) {
        // What was written before the request went out leads its body; end_body may have come too.
        link->client->request(request, request_fields(request), std::exchange(request->upload_pending, {}), !request->upload_ended);
        return;
    }
    link->client->request(request, request_fields(request), request->body);
}

int64_t write_body_http3(Request* request, std::string_view bytes)
{
    if (!request->h3 || !request->h3->client)
        return -1;
    arm_timeout(request);
    int64_t held = request->h3->client->write_body(request, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), drain_threshold);
    if (held < 0)
        return -1;
    if (uint64_t(held) <= drain_threshold)
        return 0;
    request->drain_wanted = true;
    return held;
}

void end_body_http3(Request* request)
{
    if (request->h3 && request->h3->client)
        request->h3->client->end_body(request);
}

void set_paused_http3(Request* request, bool paused)
{
    if (request->h3 && request->h3->client)
        request->h3->client->set_paused(request, paused);
}

void detach_http3(Request* request)
{
    Http3Link* link = std::exchange(request->h3, nullptr);
    if (!link)
        return;
    std::erase(link->requests, request);
    if (link->client)
        link->client->cancel(request);
    link->settle();
}

}  // namespace kiv::http_client
