#include "io/tls/tls_certificate_stage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "io/tls/tls_library.h"

namespace kiv::net::certificate_stage {

namespace {

const TLSLibrary& l() { return tls_library(); }

enum class Step : uint8_t { none, waiting, answered, done };

struct Stage {
    NameChooser chooser = nullptr;
    void* chooser_user = nullptr;
    std::vector<uint16_t> peer_algorithms;
    std::string status;
    SSL_CTX* context = nullptr;
    Step context_step = Step::none;
    Step status_step = Step::none;
    // The session id of the client's hello when it offers no ticket, and the owner's look at it.
    std::string offered_session_id;
    Step session_step = Step::none;
    // The client's cipher suites, in its order (contexts with alternates only).
    std::vector<uint16_t> client_suites;
    bool refuse = false;
    bool status_requested = false;
    bool peer_algorithms_taken = false;
};

void free_stage(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    auto* stage = static_cast<Stage*>(pointer);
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

StatusHook status_hook = nullptr;
SessionAskHook session_ask_hook = nullptr;

struct Alternate {
    X509* leaf = nullptr;
    EVP_PKEY* key = nullptr;
    std::vector<X509*> chain;
};

void free_alternates(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    auto* list = static_cast<std::vector<Alternate>*>(pointer);
    if (!list)
        return;
    for (Alternate& alternate : *list) {
        l().X509_free(alternate.leaf);
        l().EVP_PKEY_free(alternate.key);
        for (X509* certificate : alternate.chain)
            l().X509_free(certificate);
    }
    delete list;
}

int alternates_slot()
{
    static const int slot = l().SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_alternates);
    return slot;
}

std::vector<Alternate>* alternates_of(SSL* ssl)
{
    return static_cast<std::vector<Alternate>*>(l().SSL_CTX_get_ex_data(l().SSL_get_SSL_CTX(ssl), alternates_slot()));
}

int key_type_of(X509* leaf)
{
    EVP_PKEY* key = leaf ? l().X509_get_pubkey(leaf) : nullptr;
    int type = key ? l().EVP_PKEY_id(key) : EVP_PKEY_NONE;
    if (key)
        l().EVP_PKEY_free(key);
    return type;
}

// The key type a TLS 1.2 suite authenticates with: ECDSA suites, the RSA ones, or none (PSK,
// anonymous, TLS 1.3 and signalling values).
int suite_key_type(uint16_t suite)
{
    switch (suite) {
    case 0xC006: case 0xC007: case 0xC008: case 0xC009: case 0xC00A: case 0xC023: case 0xC024: case 0xC02B: case 0xC02C:
    case 0xC072: case 0xC073: case 0xC086: case 0xC087: case 0xC0AC: case 0xC0AD: case 0xC0AE: case 0xC0AF: case 0xCCA9:
        return EVP_PKEY_EC;
    case 0x0004: case 0x0005: case 0x000A: case 0x002F: case 0x0033: case 0x0035: case 0x0039: case 0x003C: case 0x003D:
    case 0x0067: case 0x006B: case 0x009C: case 0x009D: case 0x009E: case 0x009F: case 0xC011: case 0xC012: case 0xC013:
    case 0xC014: case 0xC027: case 0xC028: case 0xC02F: case 0xC030: case 0xCCA8: case 0xCCAA:
        return EVP_PKEY_RSA;
    default:
        return EVP_PKEY_NONE;
    }
}

int algorithm_key_type(uint16_t id)
{
    if (id == SSL_SIGN_ED25519)
        return EVP_PKEY_ED25519;
    if ((id & 0xff) == 0x03)
        return EVP_PKEY_EC;
    if ((id & 0xff) == 0x01 || (id >= 0x0804 && id <= 0x0806) || (id >= 0x0809 && id <= 0x080b))
        return EVP_PKEY_RSA;
    return EVP_PKEY_NONE;
}

std::vector<uint16_t> shared_algorithms(SSL* ssl, const Stage& stage);

// Serves the alternate whose key type comes first in the preferences that decide (the server's
// when it prefers its own, else the client's), when it is not the context's own certificate's.
void choose_alternate(SSL* ssl, Stage* stage)
{
    std::vector<Alternate>* alternates = alternates_of(ssl);
    if (!alternates || alternates->empty())
        return;
    bool server_order = l().SSL_get_options(ssl) & SSL_OP_CIPHER_SERVER_PREFERENCE;
    std::vector<int> preferred;
    if (l().SSL_version(ssl) >= TLS1_3_VERSION) {
        for (uint16_t id : server_order ? shared_algorithms(ssl, *stage) : stage->peer_algorithms)
            preferred.push_back(algorithm_key_type(id));
    } else if (server_order) {
        const auto& offered = stage->client_suites;
        auto* list = reinterpret_cast<const _STACK*>(l().SSL_get_ciphers(ssl));
        for (size_t i = 0; list && i < l().sk_num(list); ++i) {
            uint16_t id = l().SSL_CIPHER_get_protocol_id(static_cast<const SSL_CIPHER*>(l().sk_value(list, i)));
            if (std::find(offered.begin(), offered.end(), id) != offered.end())
                preferred.push_back(suite_key_type(id));
        }
    } else {
        for (uint16_t id : stage->client_suites)
            preferred.push_back(suite_key_type(id));
    }
    int own = key_type_of(l().SSL_get_certificate(ssl));
    for (int type : preferred) {
        if (type == EVP_PKEY_NONE)
            continue;
        if (type == own)
            return;
        for (Alternate& alternate : *alternates) {
            if (key_type_of(alternate.leaf) != type)
                continue;
            if (l().SSL_use_certificate(ssl, alternate.leaf) != 1 || l().SSL_use_PrivateKey(ssl, alternate.key) != 1) {
                l().ERR_clear_error();
                return;
            }
            l().SSL_clear_chain_certs(ssl);
            for (X509* certificate : alternate.chain)
                l().SSL_add1_chain_cert(ssl, certificate);
            return;
        }
    }
}

struct Algorithm {
    uint16_t id;
    const char* name;      // node's
    const char* standard;  // the TLS name
};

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
    if (l().SSL_early_callback_ctx_extension_get(hello, TLSEXT_TYPE_status_request, &data, &length) == 1 && length > 0
        && data[0] == TLSEXT_STATUSTYPE_ocsp)
        ensure_stage(ssl)->status_requested = true;
    // As node's hello parser: an id with a ticket resumes by the ticket, asking no one.
    if (hello->session_id_len > 0 && session_ask_hook
        && !(l().SSL_early_callback_ctx_extension_get(hello, TLSEXT_TYPE_session_ticket, &data, &length) == 1 && length > 0))
        ensure_stage(ssl)->offered_session_id.assign(reinterpret_cast<const char*>(hello->session_id), hello->session_id_len);
    if (alternates_of(ssl)) {
        Stage* stage = ensure_stage(ssl);
        stage->client_suites.clear();
        for (size_t i = 0; i + 1 < hello->cipher_suites_len; i += 2)
            stage->client_suites.push_back(uint16_t(hello->cipher_suites[i] << 8 | hello->cipher_suites[i + 1]));
    }
    Stage* stage = stage_of(ssl);
    if (!stage || !stage->chooser || stage->context_step != Step::none)
        return ssl_select_cert_success;
    const char* name = l().SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (!name || !*name)
        return ssl_select_cert_success;
    int refuse = 0;
    SSL_CTX* chosen = stage->chooser(stage->chooser_user, name, &refuse);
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
    if (!stage->peer_algorithms_taken) {
        stage->peer_algorithms_taken = true;
        const uint16_t* list = nullptr;
        size_t count = l().SSL_get0_peer_verify_algorithms(ssl, &list);
        if (list)
            stage->peer_algorithms.assign(list, list + count);
    }
    if (!l().SSL_is_server(ssl))
        return 1;
    // The version is known here: a TLS 1.2 id goes to the library's session lookup instead.
    if (stage->session_step == Step::none && !stage->offered_session_id.empty() && session_ask_hook && l().SSL_version(ssl) >= TLS1_3_VERSION)
        stage->session_step = session_ask_hook(ssl, stage->offered_session_id) == 2 ? Step::waiting : Step::done;
    if (stage->session_step == Step::waiting)
        return -1;
    if (stage->context_step == Step::waiting)
        return -1;
    if (stage->context_step == Step::answered) {
        stage->context_step = Step::done;
        if (stage->refuse)
            return 0;
        if (SSL_CTX* chosen = std::exchange(stage->context, nullptr)) {
            l().SSL_set_SSL_CTX(ssl, chosen);
            l().SSL_CTX_free(chosen);
        }
    }
    if (stage->context_step != Step::waiting && stage->status_step == Step::none)
        choose_alternate(ssl, stage);
    if (!stage->status_requested || !status_hook)
        return 1;
    switch (stage->status_step) {
    case Step::none: {
        X509* leaf = l().SSL_get_certificate(ssl);
        if (!leaf)
            return 1;
        std::string response;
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
        stage->status.clear();
        return 1;
    case Step::done:
        return 1;
    }
    return 1;
}

}  // namespace

void set_status_hook(StatusHook hook) { status_hook = hook; }

void set_session_ask_hook(SessionAskHook hook) { session_ask_hook = hook; }

bool answer_session(SSL* ssl)
{
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    if (!stage || stage->session_step != Step::waiting)
        return false;
    stage->session_step = Step::done;
    return true;
}

void add_alternate(SSL_CTX* context, X509* leaf, EVP_PKEY* key, const std::vector<X509*>& chain)
{
    auto* list = static_cast<std::vector<Alternate>*>(l().SSL_CTX_get_ex_data(context, alternates_slot()));
    if (!list) {
        list = new std::vector<Alternate>();
        l().SSL_CTX_set_ex_data(context, alternates_slot(), list);
    }
    Alternate alternate;
    l().X509_up_ref(leaf);
    alternate.leaf = leaf;
    l().EVP_PKEY_up_ref(key);
    alternate.key = key;
    for (X509* certificate : chain) {
        l().X509_up_ref(certificate);
        alternate.chain.push_back(certificate);
    }
    list->push_back(std::move(alternate));
}

void install(SSL_CTX* context)
{
    l().SSL_CTX_set_select_certificate_cb(context, early_callback);
    l().SSL_CTX_set_cert_cb(context, certificate_callback, nullptr);
}

bool set_signature_algorithms(SSL_CTX* context, const char* list)
{
    if (l().SSL_CTX_set1_sigalgs_list(context, list) != 1) {
        l().ERR_clear_error();
        return false;
    }
    auto* own = new std::vector<uint16_t>();
    std::string_view rest = list;
    while (!rest.empty()) {
        size_t end = rest.find(':');
        if (uint16_t id = parse_algorithm(rest.substr(0, end)))
            own->push_back(id);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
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

namespace {
std::vector<uint16_t> shared_algorithms(SSL* ssl, const Stage& stage)
{
    std::vector<uint16_t> shared;
    auto* own = static_cast<std::vector<uint16_t>*>(l().SSL_CTX_get_ex_data(l().SSL_get_SSL_CTX(ssl), algorithms_slot()));
    std::vector<uint16_t> defaults(std::begin(default_algorithms), std::end(default_algorithms));
    const std::vector<uint16_t>& mine = own ? *own : defaults;
    const std::vector<uint16_t>& peer = stage.peer_algorithms;
    auto has = [](const std::vector<uint16_t>& list, uint16_t id) { return std::find(list.begin(), list.end(), id) != list.end(); };
    // As OpenSSL: in the server's order when it prefers its own, else in the peer's.
    bool server_order = l().SSL_is_server(ssl) && (l().SSL_get_options(ssl) & SSL_OP_CIPHER_SERVER_PREFERENCE);
    for (uint16_t id : server_order ? mine : peer) {
        if (has(server_order ? peer : mine, id) && signature_algorithm_name(id) && !has(shared, id))
            shared.push_back(id);
    }
    return shared;
}
}  // namespace

std::vector<std::string> shared_signature_algorithms(SSL* ssl)
{
    std::vector<std::string> names;
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    if (!stage)
        return names;
    for (uint16_t id : shared_algorithms(ssl, *stage))
        names.emplace_back(signature_algorithm_name(id));
    return names;
}

void set_name_chooser(SSL* ssl, NameChooser chooser, void* user)
{
    Stage* stage = ensure_stage(ssl);
    stage->chooser = chooser;
    stage->chooser_user = user;
}

void wait_for_context(SSL* ssl)
{
    Stage* stage = ensure_stage(ssl);
    if (stage->context_step == Step::none)
        stage->context_step = Step::waiting;
}

void answer_context(SSL* ssl, SSL_CTX* context, bool refuse)
{
    Stage* stage = ssl ? stage_of(ssl) : nullptr;
    if (!stage || stage->context_step != Step::waiting)
        return;
    stage->context_step = Step::answered;
    stage->refuse = refuse;
    if (context && !refuse) {
        l().SSL_CTX_up_ref(context);
        stage->context = context;
    }
}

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
    return stage && (stage->context_step == Step::waiting || stage->status_step == Step::waiting || stage->session_step == Step::waiting);
}

void request_status(SSL_CTX* context) { l().SSL_CTX_enable_ocsp_stapling(context); }

std::optional<std::string> stapled_status(SSL* ssl)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (ssl)
        l().SSL_get0_ocsp_response(ssl, &data, &length);
    if (!data || length == 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace kiv::net::certificate_stage
