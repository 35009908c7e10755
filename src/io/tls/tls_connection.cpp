#include "io/tls/tls_connection.h"

#include <cstring>
#include <string>
#include <vector>

#include "io/tls/tls_library.h"

namespace kiv::net::tls_connection {

namespace {

const TLSLibrary& l() { return tls_library(); }

void free_protocols(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(pointer); }

// A server connection's ALPN list (wire form), owned by the connection.
int protocols_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_protocols);
    return slot;
}

// A client connection's latest session (serialized) and whether the script has seen it.
struct SessionRecord {
    std::string bytes;
    std::vector<std::string> fresh;
    // A TLS 1.3 server's sessions, one per ticket it sent (id, serialized), not told yet.
    std::vector<std::pair<std::string, std::string>> issued;
};

void free_session_record(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<SessionRecord*>(pointer); }

int session_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_session_record);
    return slot;
}

// Key log lines of a connection whose script asked for them, waiting to be handed over.
void free_keylog_lines(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::vector<std::string>*>(pointer); }

int keylog_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_keylog_lines);
    return slot;
}

void keylog_callback(const SSL* ssl, const char* line)
{
    // Runs inside the library's handshake: only kept here, handed to script between reads.
    auto* lines = static_cast<std::vector<std::string>*>(l().SSL_get_ex_data(ssl, keylog_slot()));
    if (lines && line)
        lines->emplace_back(line);
}

// The Finished messages' verify data as they passed (at most 48 bytes, SHA-384's length).
struct FinishedRecord {
    uint8_t own[64];
    uint8_t peer[64];
    uint8_t own_length = 0;
    uint8_t peer_length = 0;
};

void free_finished_record(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<FinishedRecord*>(pointer); }

int finished_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_finished_record);
    return slot;
}

void note_issued_ticket(SSL* ssl);

void finished_message_callback(int is_write, int, int content_type, const void* buffer, size_t length, SSL* ssl, void*)
{
    // A handshake message is its 4-byte header (type, 24-bit length) and the body.
    auto* bytes = static_cast<const uint8_t*>(buffer);
    if (content_type == SSL3_RT_HANDSHAKE && is_write && length >= 4 && bytes[0] == SSL3_MT_NEW_SESSION_TICKET)
        note_issued_ticket(ssl);
    if (content_type != SSL3_RT_HANDSHAKE || length < 5 || bytes[0] != SSL3_MT_FINISHED || length - 4 > sizeof(FinishedRecord::own))
        return;
    auto* record = static_cast<FinishedRecord*>(l().SSL_get_ex_data(ssl, finished_slot()));
    if (!record) {
        record = new FinishedRecord();
        l().SSL_set_ex_data(ssl, finished_slot(), record);
    }
    uint8_t* target = is_write ? record->own : record->peer;
    std::memcpy(target, bytes + 4, length - 4);
    (is_write ? record->own_length : record->peer_length) = uint8_t(length - 4);
}

// The packed first error of a failed connection (no destructor: the value is the pointer).
int failure_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

std::string serialize(SSL_SESSION* session)
{
    int length = l().i2d_SSL_SESSION(session, nullptr);
    if (length <= 0)
        return {};
    std::string bytes(size_t(length), '\0');
    uint8_t* cursor = reinterpret_cast<uint8_t*>(bytes.data());
    l().i2d_SSL_SESSION(session, &cursor);
    return bytes;
}

int (*server_session_sink)(SSL*, SSL_SESSION*) = nullptr;

int new_session_callback(SSL* ssl, SSL_SESSION* session)
{
    if (l().SSL_is_server(ssl))
        return server_session_sink ? server_session_sink(ssl, session) : 0;
    auto* record = static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot()));
    if (!record) {
        record = new SessionRecord();
        l().SSL_set_ex_data(ssl, session_slot(), record);
    }
    std::string bytes = serialize(session);
    if (bytes.empty())
        return 0;
    // The latest session is the latest handed over; with none waiting, this one.
    if (record->fresh.empty())
        record->bytes = bytes;
    record->fresh.push_back(std::move(bytes));
    return 0;  // not kept: the bytes are
}

// A TLS 1.3 server resumes by ticket only, so the library never hands its sessions to the session
// cache's callback; node's server reports one per ticket all the same ('newSession'). Noted here,
// in the library's call, and told by the socket layer once the call is over.
SessionRecord* session_record(SSL* ssl);

void note_issued_ticket(SSL* ssl)
{
    if (!l().SSL_is_server(ssl) || l().SSL_version(ssl) < TLS1_3_VERSION)
        return;
    SSL_SESSION* session = l().SSL_get_session(ssl);
    if (!session)
        return;
    std::string bytes = serialize(session);
    if (bytes.empty())
        return;
    // The library's TLS 1.3 sessions carry no id; each ticket's session gets a random one of the
    // usual 32 bytes, as OpenSSL gives.
    unsigned id_length = 0;
    const uint8_t* id = l().SSL_SESSION_get_id(session, &id_length);
    std::string key(reinterpret_cast<const char*>(id), id ? id_length : 0);
    if (key.empty()) {
        key.resize(SSL_MAX_SSL_SESSION_ID_LENGTH);
        l().RAND_bytes(reinterpret_cast<uint8_t*>(key.data()), key.size());
    }
    session_record(ssl)->issued.emplace_back(std::move(key), std::move(bytes));
}

SessionRecord* session_record(SSL* ssl)
{
    auto* record = static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot()));
    if (!record) {
        record = new SessionRecord();
        l().SSL_set_ex_data(ssl, session_slot(), record);
    }
    return record;
}

// Walks a wire-form list; false when it is malformed.
template<typename Visit>
bool each_protocol(std::string_view wire, Visit visit)
{
    size_t offset = 0;
    while (offset < wire.size()) {
        size_t length = uint8_t(wire[offset]);
        if (length == 0 || offset + 1 + length > wire.size())
            return false;
        if (visit(wire.substr(offset + 1, length)))
            return true;
        offset += 1 + length;
    }
    return true;
}

// Connections whose owner chooses (the value is only a mark).
int chooser_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

AlpnChooser alpn_chooser = nullptr;

int select_callback(SSL* ssl, const uint8_t** out, uint8_t* out_length, const uint8_t* in, unsigned in_length, void*)
{
    auto* protocols = static_cast<std::string*>(l().SSL_get_ex_data(ssl, protocols_slot()));
    bool owner_chooses = !protocols && alpn_chooser && l().SSL_get_ex_data(ssl, chooser_slot());
    if (!owner_chooses && (!protocols || protocols->empty()))
        return SSL_TLSEXT_ERR_NOACK;
    std::string_view offered(reinterpret_cast<const char*>(in), in_length);
    if (owner_chooses && !each_protocol(offered, [](std::string_view) { return false; }))
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    std::string chosen = owner_chooses ? alpn_chooser(ssl, offered) : select_alpn(*protocols, offered);
    if (chosen.empty())
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    // The answer must point into the client's list, which lives through the callback's use of it.
    size_t offset = 0;
    while (offset < offered.size()) {
        size_t length = uint8_t(offered[offset]);
        if (offered.substr(offset + 1, length) == chosen) {
            *out = in + offset + 1;
            *out_length = uint8_t(length);
            return SSL_TLSEXT_ERR_OK;
        }
        offset += 1 + length;
    }
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

}  // namespace

std::string select_alpn(std::string_view server, std::string_view offered)
{
    std::string chosen;
    bool offered_ok = each_protocol(offered, [](std::string_view) { return false; });
    if (!offered_ok)
        return chosen;
    each_protocol(server, [&](std::string_view name) {
        bool found = false;
        each_protocol(offered, [&](std::string_view candidate) { return found = candidate == name; });
        if (found)
            chosen = std::string(name);
        return found;
    });
    return chosen;
}

void install_alpn_selection(SSL_CTX* context) { l().SSL_CTX_set_alpn_select_cb(context, select_callback, nullptr); }

void set_alpn_chooser(AlpnChooser chooser) { alpn_chooser = chooser; }

void use_alpn_chooser(SSL* ssl)
{
    static char mark;
    if (ssl)
        l().SSL_set_ex_data(ssl, chooser_slot(), &mark);
}

void set_alpn_protocols(SSL* ssl, bool is_client, std::string_view wire)
{
    if (!ssl)
        return;
    if (is_client) {
        l().SSL_set_alpn_protos(ssl, reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
        return;
    }
    auto* old = static_cast<std::string*>(l().SSL_get_ex_data(ssl, protocols_slot()));
    l().SSL_set_ex_data(ssl, protocols_slot(), wire.empty() ? nullptr : new std::string(wire));
    delete old;
}

std::string alpn_selected(SSL* ssl)
{
    const uint8_t* data = nullptr;
    unsigned length = 0;
    if (ssl)
        l().SSL_get0_alpn_selected(ssl, &data, &length);
    return data && length ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
}

std::string session(SSL* ssl)
{
    if (!ssl)
        return {};
    if (auto* record = static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot())); record && !record->bytes.empty())
        return record->bytes;
    SSL_SESSION* current = l().SSL_get_session(ssl);
    return current ? serialize(current) : std::string();
}

namespace {
// As OpenSSL's servers (and so node's), a TLS 1.3 server sends no new tickets on a connection that
// resumed one: the client keeps using the ticket it has.
void resumed_ticket_policy(const SSL* ssl, int where, int)
{
    if ((where & SSL_CB_ACCEPT_LOOP) && l().SSL_version(ssl) == TLS1_3_VERSION && l().SSL_session_reused(ssl))
        l().SSL_set_options(const_cast<SSL*>(ssl), SSL_OP_NO_TICKET);
}
}  // namespace

void install_session_tracking(SSL_CTX* context)
{
    l().SSL_CTX_set_info_callback(context, resumed_ticket_policy);
    l().SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_BOTH);
    l().SSL_CTX_sess_set_new_cb(context, new_session_callback);
    // Servers that ask for certificates resume only sessions of their own id context.
    static const uint8_t id[] = { 'k', 'i', 'v' };
    l().SSL_CTX_set_session_id_context(context, id, sizeof id);
}

void set_server_session_sink(int (*sink)(SSL*, SSL_SESSION*)) { server_session_sink = sink; }

void install_finished_tracking(SSL_CTX* context) { l().SSL_CTX_set_msg_callback(context, finished_message_callback); }

void install_keylog(SSL_CTX* context) { l().SSL_CTX_set_keylog_callback(context, keylog_callback); }

void enable_keylog(SSL* ssl)
{
    if (ssl && !l().SSL_get_ex_data(ssl, keylog_slot()))
        l().SSL_set_ex_data(ssl, keylog_slot(), new std::vector<std::string>());
}

bool take_keylog_line(SSL* ssl, std::string& out)
{
    auto* lines = ssl ? static_cast<std::vector<std::string>*>(l().SSL_get_ex_data(ssl, keylog_slot())) : nullptr;
    if (!lines || lines->empty())
        return false;
    out = std::move(lines->front());
    lines->erase(lines->begin());
    return true;
}

bool take_issued_session(SSL* ssl, std::string& id, std::string& out)
{
    auto* record = ssl ? static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot())) : nullptr;
    if (!record || record->issued.empty())
        return false;
    id = std::move(record->issued.front().first);
    out = std::move(record->issued.front().second);
    record->issued.erase(record->issued.begin());
    return true;
}

bool take_new_session(SSL* ssl, std::string& out)
{
    auto* record = ssl ? static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot())) : nullptr;
    if (!record || record->fresh.empty())
        return false;
    out = std::move(record->fresh.front());
    record->fresh.erase(record->fresh.begin());
    record->bytes = out;
    return true;
}

void use_certificate_context(SSL* ssl, SSL_CTX* context)
{
    // The connection holds a reference of its own.
    l().SSL_set_SSL_CTX(ssl, context);
    l().SSL_CTX_free(context);
}

int set_session(SSL* ssl, std::string_view serialized)
{
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(serialized.data());
    SSL_SESSION* parsed = l().d2i_SSL_SESSION(nullptr, &cursor, long(serialized.size()));
    if (!parsed) {
        l().ERR_clear_error();
        return 0;
    }
    int result = l().SSL_set_session(ssl, parsed);
    l().SSL_SESSION_free(parsed);
    // A resumed connection answers with the session it offered until a new one comes.
    if (result == 1 && !l().SSL_is_server(ssl))
        session_record(ssl)->bytes = std::string(serialized);
    return result == 1 ? 1 : -1;
}

bool session_reused(SSL* ssl) { return ssl && l().SSL_session_reused(ssl); }

std::string session_ticket(SSL* ssl)
{
    if (!ssl)
        return {};
    auto ticket_of = [](SSL_SESSION* session) {
        const uint8_t* ticket = nullptr;
        size_t length = 0;
        l().SSL_SESSION_get0_ticket(session, &ticket, &length);
        return ticket && length ? std::string(reinterpret_cast<const char*>(ticket), length) : std::string();
    };
    // A TLS 1.3 client's tickets come in sessions of their own, after the handshake: the latest one's.
    if (auto* record = static_cast<SessionRecord*>(l().SSL_get_ex_data(ssl, session_slot())); record && !record->bytes.empty()) {
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(record->bytes.data());
        if (SSL_SESSION* latest = l().d2i_SSL_SESSION(nullptr, &cursor, long(record->bytes.size()))) {
            std::string ticket = ticket_of(latest);
            l().SSL_SESSION_free(latest);
            if (!ticket.empty())
                return ticket;
        } else {
            l().ERR_clear_error();
        }
    }
    SSL_SESSION* current = l().SSL_get_session(ssl);
    return current ? ticket_of(current) : std::string();
}

std::string version(SSL* ssl)
{
    const char* text = ssl ? l().SSL_get_version(ssl) : nullptr;
    return text ? text : "";
}

Cipher cipher(SSL* ssl)
{
    Cipher result;
    const SSL_CIPHER* current = ssl ? l().SSL_get_current_cipher(ssl) : nullptr;
    if (!current)
        return result;
    result.name = l().SSL_CIPHER_get_name(current);
    result.standard_name = l().SSL_CIPHER_standard_name(current);
    // The first version that has the suite, in OpenSSL's words (this library says "TLSv1/SSLv3"
    // for every older suite): elliptic-curve exchanges came with TLS 1.0, the rest with SSL 3.
    uint16_t first = l().SSL_CIPHER_get_min_version(current);
    if (first >= TLS1_3_VERSION)
        result.version = "TLSv1.3";
    else if (first >= TLS1_2_VERSION)
        result.version = "TLSv1.2";
    else
        result.version = l().SSL_CIPHER_get_kx_nid(current) == NID_kx_ecdhe ? "TLSv1.0" : "SSLv3";
    return result;
}

EphemeralKey ephemeral_key(SSL* ssl)
{
    EphemeralKey key;
    uint16_t curve = ssl ? l().SSL_get_curve_id(ssl) : 0;
    if (!curve)
        return key;
    // The group names of the library, as node names them.
    struct Group {
        uint16_t id;
        const char* name;
        int bits;
    };
    static constexpr Group groups[] = {
        { SSL_CURVE_X25519, "X25519", 253 },
        { SSL_CURVE_SECP256R1, "prime256v1", 256 },
        { SSL_CURVE_SECP384R1, "secp384r1", 384 },
        { SSL_CURVE_SECP521R1, "secp521r1", 521 },
        { SSL_CURVE_SECP224R1, "secp224r1", 224 },
    };
    key.type = "ECDH";
    for (const Group& group : groups) {
        if (group.id == curve) {
            key.name = group.name;
            key.size = group.bits;
            return key;
        }
    }
    const char* name = l().SSL_get_curve_name(curve);
    key.name = name ? name : "";
    return key;
}

std::string finished(SSL* ssl, bool peer)
{
    if (!ssl)
        return {};
    if (auto* record = static_cast<FinishedRecord*>(l().SSL_get_ex_data(ssl, finished_slot()))) {
        const uint8_t* bytes = peer ? record->peer : record->own;
        size_t length = peer ? record->peer_length : record->own_length;
        if (length)
            return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    auto get = peer ? l().SSL_get_peer_finished : l().SSL_get_finished;
    char probe[1];
    size_t length = get(ssl, probe, 1);
    if (length == 0)
        return {};
    std::string bytes(length, '\0');
    get(ssl, bytes.data(), length);
    return bytes;
}

std::optional<std::string> export_keying_material(SSL* ssl, size_t length, std::string_view label, const std::string_view* context)
{
    std::string out(length, '\0');
    int result = l().SSL_export_keying_material(ssl, reinterpret_cast<uint8_t*>(out.data()), length, label.data(), label.size(),
        context ? reinterpret_cast<const uint8_t*>(context->data()) : nullptr, context ? context->size() : 0, context ? 1 : 0);
    if (result != 1)
        return std::nullopt;
    return out;
}

// The library raises a size under 512 to 512; OpenSSL (and so node) refuses it.
bool set_max_send_fragment(SSL* ssl, int size) { return ssl && size >= 512 && size <= 16384 && l().SSL_set_max_send_fragment(ssl, size_t(size)) == 1; }

std::string server_name(SSL* ssl)
{
    const char* name = ssl ? l().SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
}

bool handshake_finished(SSL* ssl) { return ssl && l().SSL_is_init_finished(ssl); }

void set_server_name(SSL* ssl, const char* name)
{
    if (ssl)
        l().SSL_set_tlsext_host_name(ssl, name);
}

namespace {
int accept_every_certificate(int, X509_STORE_CTX*) { return 1; }
}

void set_verify_mode(SSL* ssl, int mode)
{
    if (ssl)
        l().SSL_set_verify(ssl, mode, accept_every_certificate);
}

void disable_renegotiation(SSL* ssl)
{
    if (ssl)
        l().SSL_set_renegotiate_mode(ssl, ssl_renegotiate_never);
}

int renegotiate(SSL* ssl) { return ssl && l().SSL_renegotiate(ssl) == 1 ? 1 : 0; }

std::string error_queue_text()
{
    std::string text;
    text.reserve(4096);
    bool any = false;
    while (text.size() < 4096) {
        uint32_t error = l().ERR_get_error();
        if (!error)
            break;
        const char* reason = l().ERR_reason_error_string(error);
        if (!reason || !*reason)
            break;
        if (any)
            text += '\n';
        any = true;
        text += reason;
        text += " via ";
        const char* function = l().ERR_func_error_string(error);
        text += function ? function : "";
        text += ' ';
        const char* library = l().ERR_lib_error_string(error);
        text += library ? library : "";
    }
    if (any)
        l().ERR_clear_error();
    return text;
}

namespace {

// This library gives up on a version range that leaves no protocol without a word to the peer,
// which then sees only a reset; node's library sends the fatal protocol_version alert first, and
// its peer reports that. The same record goes out here, before anything else was sent.
void alert_empty_version_range(SSL* ssl, uint32_t packed)
{
    if (ERR_GET_LIB(packed) != ERR_LIB_SSL || ERR_GET_REASON(packed) != SSL_R_NO_SUPPORTED_VERSIONS_ENABLED)
        return;
    static const uint8_t alert[] = { 0x15, 0x03, 0x03, 0x00, 0x02, SSL3_AL_FATAL, SSL_AD_PROTOCOL_VERSION };
    if (BIO* out = l().SSL_get_wbio(ssl))
        l().BIO_write(out, alert, int(sizeof alert));
}

}  // namespace

void remember_failure(SSL* ssl)
{
    if (!ssl || l().SSL_get_ex_data(ssl, failure_slot()))
        return;
    if (uint32_t packed = l().ERR_peek_error()) {
        // A server with no version to offer fails before it reads a record at node's library, so
        // its own range is its reason even when the client's first record (an alert) came first.
        if (l().SSL_is_server(ssl) && l().SSL_get_min_proto_version(ssl) > l().SSL_get_max_proto_version(ssl))
            packed = ERR_PACK(ERR_LIB_SSL, SSL_R_NO_SUPPORTED_VERSIONS_ENABLED);
        l().SSL_set_ex_data(ssl, failure_slot(), reinterpret_cast<void*>(uintptr_t(packed)));
        alert_empty_version_range(ssl, packed);
    }
}

std::optional<Failure> failure(SSL* ssl)
{
    auto packed = ssl ? uint32_t(reinterpret_cast<uintptr_t>(l().SSL_get_ex_data(ssl, failure_slot()))) : 0;
    if (!packed)
        return std::nullopt;
    Failure out;
    out.packed = packed;
    const char* library = l().ERR_lib_error_string(packed);
    const char* reason = l().ERR_reason_error_string(packed);
    out.library = library ? library : "";
    out.reason = reason ? reason : "";
    // A server that got an alert where the client's hello belongs: node's library reports the
    // record as unexpected, not the alert it carries.
    bool alert = out.reason.starts_with("SSLV3_ALERT_") || out.reason.starts_with("TLSV1_ALERT_");
    if (alert && l().SSL_is_server(ssl)) {
        uint8_t random[SSL3_RANDOM_SIZE] = {};
        size_t length = l().SSL_get_client_random(ssl, random, sizeof random);
        bool hello_seen = false;
        for (size_t i = 0; i < length; ++i)
            hello_seen |= random[i] != 0;
        if (!hello_seen)
            out.reason = "UNEXPECTED_MESSAGE";
    }
    return out;
}

}  // namespace kiv::net::tls_connection
