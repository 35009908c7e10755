/*
 * Lets a server handshake pause while its owner picks a context for the requested name or obtains
 * an OCSP response, and reports the signature algorithms both sides share. On a context given to
 * install, early_callback looks at the ClientHello first and may ask the chooser;
 * certificate_callback runs later and holds the handshake while an answer is outstanding. Both
 * work on a Stage kept in the connection's ex data, where answer_context and answer_status leave
 * their results. Those two only record the answer: the handshake must be driven again before
 * certificate_callback applies it.
 */
#include "net/tls_certificate_stage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "net/tls_library.h"

namespace kiv::net::certificate_stage {

namespace {

const TLSLibrary& l() { return tls_library(); }

// An answer is accepted only in waiting, and certificate_callback turns answered into done, so it
// is applied once. Steps can be skipped: a context chosen at once leaves its step at none, and a
// status given at once goes from none to done.
enum class Step : uint8_t { none, waiting, answered, done };

struct Stage {
    NameChooser chooser = nullptr;
    void* chooser_user = nullptr;
    // A copy, because the library's own list is only dependable during the handshake callback.
    std::vector<uint16_t> peer_algorithms;
    std::string status;
    // An owned reference, held from answer_context until certificate_callback applies it or the
    // connection is freed.
    SSL_CTX* context = nullptr;
    Step context_step = Step::none;
    Step status_step = Step::none;
    bool refuse = false;
    bool status_requested = false;
    bool peer_algorithms_taken = false;
};

void free_stage(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    auto* stage = static_cast<Stage*>(pointer);
    // Connections that never needed a stage reach this with a null pointer.
    if (!stage)
        return;
    if (stage->context)
        l().SSL_CTX_free(stage->context);
    delete stage;
}

int stage_slot()
{
    static const int slot = l().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_stage);
    return slot;
}

Stage* stage_of(const SSL* ssl) { return static_cast<Stage*>(l().SSL_get_ex_data(ssl, stage_slot())); }

// The connection's ex data owns the new stage, and free_stage deletes it together with the
// connection.
Stage* ensure_stage(SSL* ssl)
{
    Stage* stage = stage_of(ssl);
    if (!stage) {
        stage = new Stage();
        l().SSL_set_ex_data(ssl, stage_slot(), stage);
    }
    return stage;
}

// A context's own signature algorithms (set_signature_algorithms), for the shared list.
void free_algorithms(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::vector<uint16_t>*>(pointer); }

int algorithms_slot()
{
    static const int slot = l().SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_algorithms);
    return slot;
}

// One hook serves the whole process; while it is null, requests for a stapled response are passed
// over.
StatusHook status_hook = nullptr;

struct Algorithm {
    uint16_t id;
    const char* name;      // node's
    const char* standard;  // the TLS name
};

// Row order matters to parse_algorithm: RSA-PSS+SHA256 stands in two rows and resolves to the
// first, the rsae id. The later pss row is reached through its standard name.
constexpr Algorithm algorithms[] = {
    { SSL_SIGN_RSA_PSS_RSAE_SHA256, "RSA-PSS+SHA256", "rsa_pss_rsae_sha256" },
    { SSL_SIGN_RSA_PSS_RSAE_SHA384, "RSA-PSS+SHA384", "rsa_pss_rsae_sha384" },
    { SSL_SIGN_RSA_PSS_RSAE_SHA512, "RSA-PSS+SHA512", "rsa_pss_rsae_sha512" },
    { 0x0809, "RSA-PSS+SHA256", "rsa_pss_pss_sha256" },
    { 0x080a, "RSA-PSS+SHA384", "rsa_pss_pss_sha384" },
    { 0x080b, "RSA-PSS+SHA512", "rsa_pss_pss_sha512" },
    { SSL_SIGN_RSA_PKCS1_SHA256, "RSA+SHA256", "rsa_pkcs1_sha256" },
    { SSL_SIGN_RSA_PKCS1_SHA384, "RSA+SHA384", "rsa_pkcs1_sha384" },
    { SSL_SIGN_RSA_PKCS1_SHA512, "RSA+SHA512", "rsa_pkcs1_sha512" },
    { SSL_SIGN_RSA_PKCS1_SHA1, "RSA+SHA1", "rsa_pkcs1_sha1" },
    { SSL_SIGN_ECDSA_SECP256R1_SHA256, "ECDSA+SHA256", "ecdsa_secp256r1_sha256" },
    { SSL_SIGN_ECDSA_SECP384R1_SHA384, "ECDSA+SHA384", "ecdsa_secp384r1_sha384" },
    { SSL_SIGN_ECDSA_SECP521R1_SHA512, "ECDSA+SHA512", "ecdsa_secp521r1_sha512" },
    { SSL_SIGN_ECDSA_SHA1, "ECDSA+SHA1", "ecdsa_sha1" },
    { SSL_SIGN_ED25519, "Ed25519+UNDEF", "ed25519" },
    { 0x0808, "Ed448+UNDEF", "ed448" },
};

// What the library signs and accepts when a context names no list.
constexpr uint16_t default_algorithms[] = {
    SSL_SIGN_ED25519, SSL_SIGN_ECDSA_SECP256R1_SHA256, SSL_SIGN_RSA_PSS_RSAE_SHA256, SSL_SIGN_RSA_PKCS1_SHA256,
    SSL_SIGN_ECDSA_SECP384R1_SHA384, SSL_SIGN_RSA_PSS_RSAE_SHA384, SSL_SIGN_RSA_PKCS1_SHA384, SSL_SIGN_ECDSA_SECP521R1_SHA512,
    SSL_SIGN_RSA_PSS_RSAE_SHA512, SSL_SIGN_RSA_PKCS1_SHA512, SSL_SIGN_ECDSA_SHA1, SSL_SIGN_RSA_PKCS1_SHA1,
};

bool same_text(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // uint8_t casts keep negative chars out of tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

// One entry of a list: "SIG+HASH" (RSA, RSA-PSS or PSS, ECDSA) or a standard name; 0 when unknown.
uint16_t parse_algorithm(std::string_view entry)
{
    for (const Algorithm& algorithm : algorithms) {
        if (same_text(entry, algorithm.standard))
            return algorithm.id;
    }
    if (same_text(entry, "ed25519"))
        return SSL_SIGN_ED25519;
    size_t plus = entry.find('+');
    if (plus == std::string_view::npos)
        return 0;
    std::string_view signature = entry.substr(0, plus);
    std::string_view hash = entry.substr(plus + 1);
    // PSS+SHA384 is thus looked up as RSA-PSS+SHA384 and gives SSL_SIGN_RSA_PSS_RSAE_SHA384.
    if (same_text(signature, "PSS"))
        signature = "RSA-PSS";
    for (const Algorithm& algorithm : algorithms) {
        std::string_view name = algorithm.name;
        size_t split = name.find('+');
        if (same_text(signature, name.substr(0, split)) && same_text(hash, name.substr(split + 1)))
            return algorithm.id;
    }
    return 0;
}

std::string der_of(X509* certificate)
{
    std::string der;
    int length = certificate ? l().i2d_X509(certificate, nullptr) : 0;
    if (length <= 0)
        return der;
    der.resize(size_t(length));
    // i2d_X509 advances the pointer it is given, so it gets a separate cursor. A second length
    // that differs from the first yields an empty string, as a null certificate does.
    auto* cursor = reinterpret_cast<unsigned char*>(der.data());
    if (l().i2d_X509(certificate, &cursor) != length)
        der.clear();
    return der;
}

// The leaf's issuer among the chain the context sends, else among the authorities it trusts.
std::string issuer_of(SSL* ssl, X509* leaf)
{
    SSL_CTX* context = l().SSL_get_SSL_CTX(ssl);
    STACK_OF(X509)* chain = nullptr;
    if (l().SSL_CTX_get0_chain_certs(context, &chain) == 1 && chain) {
        auto* list = reinterpret_cast<const _STACK*>(chain);
        for (size_t i = 0; i < l().sk_num(list); ++i) {
            auto* candidate = static_cast<X509*>(l().sk_value(list, i));
            if (l().X509_check_issued(candidate, leaf) == X509_V_OK)
                return der_of(candidate);
        }
    }
    std::string found;
    X509_STORE* store = l().SSL_CTX_get_cert_store(context);
    X509_STORE_CTX* lookup = store ? l().X509_STORE_CTX_new() : nullptr;
    if (!lookup)
        return found;
    X509* issuer = nullptr;
    if (l().X509_STORE_CTX_init(lookup, store, leaf, nullptr) == 1 && l().X509_STORE_CTX_get1_issuer(&issuer, lookup, leaf) == 1 && issuer) {
        found = der_of(issuer);
        l().X509_free(issuer);
    }
    l().X509_STORE_CTX_free(lookup);
    // A failed lookup leaves entries in the thread's error queue, which a later SSL_get_error on
    // this thread would take for a connection failure.
    l().ERR_clear_error();
    return found;
}

void apply_status(SSL* ssl, const std::string& response)
{
    if (!response.empty())
        l().SSL_set_ocsp_response(ssl, reinterpret_cast<const uint8_t*>(response.data()), response.size());
}

// Before the library reads the hello's extensions into the connection: whether the client asks for
// a stapled response, and the owner's context for the name it sent.
ssl_select_cert_result_t early_callback(const SSL_CLIENT_HELLO* hello)
{
    SSL* ssl = hello->ssl;
    const uint8_t* data = nullptr;
    size_t length = 0;
    // The extension's first byte is the status type, so the length is checked before it is read.
    if (l().SSL_early_callback_ctx_extension_get(hello, TLSEXT_TYPE_status_request, &data, &length) == 1 && length > 0
        && data[0] == TLSEXT_STATUSTYPE_ocsp)
        ensure_stage(ssl)->status_requested = true;
    Stage* stage = stage_of(ssl);
    // A step other than none means wait_for_context has already claimed the decision, so the
    // chooser is not asked.
    if (!stage || !stage->chooser || stage->context_step != Step::none)
        return ssl_select_cert_success;
    const char* name = l().SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (!name || !*name)
        return ssl_select_cert_success;
    int refuse = 0;
    SSL_CTX* chosen = stage->chooser(stage->chooser_user, name, &refuse);
    // A negative refuse postpones the choice: the hello still succeeds and certificate_callback
    // does the pausing. A positive one fails the handshake, and zero with a null context keeps the
    // current one.
    if (refuse < 0)
        stage->context_step = Step::waiting;
    else if (refuse)
        return ssl_select_cert_error;
    else if (chosen)
        l().SSL_set_SSL_CTX(ssl, chosen);
    return ssl_select_cert_success;
}

// Runs again after each pause, until it answers 1 (go on) or 0 (fail).
int certificate_callback(SSL* ssl, void*)
{
    Stage* stage = ensure_stage(ssl);
    // Taken once and before the role check, so that shared_signature_algorithms has the peer's
    // list on clients too.
    if (!stage->peer_algorithms_taken) {
        stage->peer_algorithms_taken = true;
        const uint16_t* list = nullptr;
        size_t count = l().SSL_get0_peer_verify_algorithms(ssl, &list);
        if (list)
            stage->peer_algorithms.assign(list, list + count);
    }
    if (!l().SSL_is_server(ssl))
        return 1;
    // -1 suspends the handshake, and the library calls this again when the handshake is next
    // driven.
    if (stage->context_step == Step::waiting)
        return -1;
    if (stage->context_step == Step::answered) {
        stage->context_step = Step::done;
        if (stage->refuse)
            return 0;
        // The exchange empties the field so that free_stage cannot release the same reference
        // again; the connection takes its own in SSL_set_SSL_CTX.
        if (SSL_CTX* chosen = std::exchange(stage->context, nullptr)) {
            l().SSL_set_SSL_CTX(ssl, chosen);
            l().SSL_CTX_free(chosen);
        }
    }
    // Status comes after the context is settled, because the leaf sent to the hook must be the one
    // from the chosen context.
    if (!stage->status_requested || !status_hook)
        return 1;
    switch (stage->status_step) {
    case Step::none: {
        X509* leaf = l().SSL_get_certificate(ssl);
        if (!leaf)
            return 1;
        std::string response;
        // The hook returns 1 to answer later through answer_status, or 2 with response filled in;
        // other values go on without a staple. The step is still none during the call, so an
        // answer_status made inside the hook is ignored.
        int answer = status_hook(ssl, der_of(leaf), issuer_of(ssl, leaf), response);
        if (answer == 1) {
            stage->status_step = Step::waiting;
            return -1;
        }
        stage->status_step = Step::done;
        if (answer == 2)
            apply_status(ssl, response);
        return 1;
    }
    case Step::waiting:
        return -1;
    case Step::answered:
        stage->status_step = Step::done;
        apply_status(ssl, stage->status);
        // SSL_set_ocsp_response has copied the bytes, so the stage's copy can go.
        stage->status.clear();
        return 1;
    case Step::done:
        return 1;
    }
    return 1;
}

}  // namespace

void set_status_hook(StatusHook hook) { status_hook = hook; }

void install(SSL_CTX* context)
{
    l().SSL_CTX_set_select_certificate_cb(context, early_callback);
    l().SSL_CTX_set_cert_cb(context, certificate_callback, nullptr);
}

bool set_signature_algorithms(SSL_CTX* context, const char* list)
{
    // The library judges the whole list first; if it refuses, the list stored earlier stays in
    // place.
    if (l().SSL_CTX_set1_sigalgs_list(context, list) != 1) {
        l().ERR_clear_error();
        return false;
    }
    auto* own = new std::vector<uint16_t>();
    std::string_view rest = list;
    while (!rest.empty()) {
        size_t end = rest.find(':');
        // Entries parse_algorithm does not know give 0 and are left out. RSA+SHA256:PSS+SHA384
        // stores the ids of rsa_pkcs1_sha256 and rsa_pss_rsae_sha384, in that order.
        if (uint16_t id = parse_algorithm(rest.substr(0, end)))
            own->push_back(id);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Setting ex data replaces the pointer without calling free_algorithms, so the previous list
    // is deleted here.
    delete static_cast<std::vector<uint16_t>*>(l().SSL_CTX_get_ex_data(context, algorithms_slot()));
    l().SSL_CTX_set_ex_data(context, algorithms_slot(), own);
    return true;
}

const char* signature_algorithm_name(uint16_t id)
{
    for (const Algorithm& algorithm : algorithms) {
        if (algorithm.id == id)
            return algorithm.name;
    }
    return nullptr;
}

std::vector<std::string> shared_signature_algorithms(SSL* ssl)
{
    std::vector<std::string> names;
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    // Without a stage the peer's list was never taken, and the result is empty.
    if (!stage)
        return names;
    // Read from the connection's current context, so after a switch by name the chosen context's
    // list counts.
    auto* own = static_cast<std::vector<uint16_t>*>(l().SSL_CTX_get_ex_data(l().SSL_get_SSL_CTX(ssl), algorithms_slot()));
    auto accepted = [&](uint16_t id) {
        if (own)
            return std::find(own->begin(), own->end(), id) != own->end();
        return std::find(std::begin(default_algorithms), std::end(default_algorithms), id) != std::end(default_algorithms);
    };
    std::vector<uint16_t> seen;
    auto add = [&](uint16_t id) {
        const char* name = signature_algorithm_name(id);
        // Ids missing from the table have no name to report, and a repeated id is listed once.
        if (!name || std::find(seen.begin(), seen.end(), id) != seen.end())
            return;
        seen.push_back(id);
        names.emplace_back(name);
    };
    const auto& peer = stage->peer_algorithms;
    // As OpenSSL: in the server's order when it prefers its own, else in the peer's.
    if (l().SSL_is_server(ssl) && (l().SSL_get_options(ssl) & SSL_OP_CIPHER_SERVER_PREFERENCE)) {
        // If this side lists ECDSA+SHA256 before RSA-PSS+SHA256 and the peer offers them the other
        // way round, this branch reports ECDSA first, while the peer-ordered loop below reports
        // RSA-PSS first.
        auto offered = [&](uint16_t id) { return std::find(peer.begin(), peer.end(), id) != peer.end(); };
        if (own) {
            for (uint16_t id : *own) {
                if (offered(id))
                    add(id);
            }
        } else {
            for (uint16_t id : default_algorithms) {
                if (offered(id))
                    add(id);
            }
        }
        return names;
    }
    for (uint16_t id : peer) {
        if (accepted(id))
            add(id);
    }
    return names;
}

// Has to be set before the ClientHello is processed; user is stored as given and must stay valid
// until the chooser has run.
void set_name_chooser(SSL* ssl, NameChooser chooser, void* user)
{
    Stage* stage = ensure_stage(ssl);
    stage->chooser = chooser;
    stage->chooser_user = user;
}

// Called before the hello, this makes the handshake pause at certificate_callback until
// answer_context. It has no effect once the step has left none.
void wait_for_context(SSL* ssl)
{
    Stage* stage = ensure_stage(ssl);
    if (stage->context_step == Step::none)
        stage->context_step = Step::waiting;
}

void answer_context(SSL* ssl, SSL_CTX* context, bool refuse)
{
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    // Late, repeated or unrequested answers are dropped, so the first one stands.
    if (!stage || stage->context_step != Step::waiting)
        return;
    stage->context_step = Step::answered;
    stage->refuse = refuse;
    if (context && !refuse) {
        // The stage takes its own reference, so the caller keeps its own. A null context without
        // refusal resumes with the current context.
        l().SSL_CTX_up_ref(context);
        stage->context = context;
    }
}

// An empty response is a valid answer: the handshake goes on without a staple.
void answer_status(SSL* ssl, std::string_view response)
{
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    if (!stage || stage->status_step != Step::waiting)
        return;
    stage->status_step = Step::answered;
    stage->status.assign(response.data(), response.size());
}

bool waiting(SSL* ssl)
{
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    return stage && (stage->context_step == Step::waiting || stage->status_step == Step::waiting);
}

void request_status(SSL_CTX* context) { l().SSL_CTX_enable_ocsp_stapling(context); }

std::optional<std::string> stapled_status(SSL* ssl)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (ssl)
        l().SSL_get0_ocsp_response(ssl, &data, &length);
    // data is still null when ssl is, so both that case and a missing response give nullopt, never
    // an empty string.
    if (!data || length == 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace kiv::net::certificate_stage
