/*
 * Runs TLS for the sockets of an event loop on top of the linked TLS library: it builds contexts
 * from certificates, keys, authorities and ciphers, then drives each connection's handshake,
 * reads, writes and closing. The connections of a loop share one pair of BIOs and one loop record,
 * so a socket has to be made current before the library runs for it. Incoming bytes pass through
 * us_socket_tls_on_data to the owner's callbacks, and outgoing bytes leave through bio_write.
 * Decisions the owner answers later (session, server name, status) leave the handshake waiting
 * until an answer function triggers it again.
 */
#include "io/tls/tls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/tls/tls_certificate_stage.h"
#include "io/tls/tls_connection.h"
#include "io/tls/tls_library.h"

#include "io/tls/root_certificates.h"

namespace kiv::net {

namespace {

TLSLibrary linked_library()
{
    TLSLibrary library;
// The function list expands this once per entry, so the table's field and the linked symbol share
// one name. An entry without a matching field or symbol stops the build instead of leaving a null
// pointer to be called later.
#define KIV_TLS_BIND(name) library.name = &::name;
    KIV_TLS_FUNCTIONS(KIV_TLS_BIND)
#undef KIV_TLS_BIND
    return library;
}

}  // namespace

const TLSLibrary& tls_library()
{
    // Filled on the first call and constant afterwards; the language makes this initialisation run
    // once even when several threads arrive together.
    static const TLSLibrary library = linked_library();
    return library;
}

}  // namespace kiv::net

namespace {

using Library = kiv::net::TLSLibrary;

const Library& tls() { return kiv::net::tls_library(); }

// Extra-data slots: A renegotiation limits, B server-name user pointer, D renegotiation state,
// E accepting listen socket.
struct Slots {
    // -1 means not registered. The real indexes are set once in slots(), and code should reach
    // them only through that function.
    int context_limits = -1;
    int context_server_name = -1;
    int connection_renegotiation = -1;
    int connection_listen_socket = -1;
};

// Counts contexts, not references: create_context adds one and free_limits takes one away when the
// library destroys the context. A context shared with us_internal_ssl_ctx_up_ref therefore still
// counts once.
std::atomic<int> live_contexts { 0 };

// The library calls this while it destroys a context, after the last reference is gone. The
// pointer may be null when the allocation in create_context failed; free accepts that, and the
// count goes down all the same.
void free_limits(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    std::free(pointer);
    live_contexts.fetch_sub(1);
}

void free_renegotiation(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { std::free(pointer); }

const Slots& slots()
{
    // Indexes are process-wide and cannot be given back, so they are registered a single time. The
    // free callbacks passed here are what releases the limits and the renegotiation state; the
    // server-name pointer and the listen socket get none because they are only borrowed.
    static const Slots value = [] {
        Slots s;
        s.context_limits = tls().SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_limits);
        s.context_server_name = tls().SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        s.connection_renegotiation = tls().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_renegotiation);
        s.connection_listen_socket = tls().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return s;
    }();
    return value;
}

// Allocated zeroed, and both numbers at zero mean that none were given: us_socket_tls_on_data then
// uses 3 renegotiations in 600 seconds. If either is set, both are taken as they are, so limit 0
// with window 60 refuses every renegotiation, and window 0 with limit 2 allows two for the life of
// the connection.
struct Limits {
    uint32_t limit;
    uint32_t window;
    // The context verifies with a store of its own (roots and revocation lists) instead of the
    // process's roots.
    bool own_verify_store;
};

// Created at a connection's first renegotiation request and freed with the connection. A count of
// 0 means no window is open yet, so the start time has no meaning until the first request sets it.
struct RenegotiationState {
    int64_t window_start_ms;
    uint32_t count;
};

struct PassphraseCopy {
    std::string text;
};

// Certificates held while a context is built (authorities that may complete a leaf's chain).
struct HeldCertificates {
    // Each item carries a reference of its own, released in the destructor. Copying is deleted
    // because two holders would release the same references.
    std::vector<X509*> items;
    HeldCertificates() = default;
    HeldCertificates(const HeldCertificates&) = delete;
    HeldCertificates& operator=(const HeldCertificates&) = delete;
    ~HeldCertificates()
    {
        for (X509* certificate : items)
            tls().X509_free(certificate);
    }
    void keep(X509* certificate)
    {
        // The callers release their own reference right after handing the certificate over, so
        // this one keeps it alive until the chain is built.
        tls().X509_up_ref(certificate);
        items.push_back(certificate);
    }
};

// The library sends only the chain it was given; a leaf given alone gets the chain built from the
// known authorities, as peers expect (the root included, as OpenSSL's servers send it).
bool complete_chain(SSL_CTX* context, const HeldCertificates& authorities)
{
    const Library& l = tls();
    X509* current = l.SSL_CTX_get0_certificate(context);
    if (!current || authorities.items.empty())
        return true;
    // The number of authorities bounds the rounds, so two authorities that issued each other
    // cannot keep the loop going.
    for (size_t depth = 0; depth < authorities.items.size(); ++depth) {
        // A certificate that issued itself is a root, and the chain ends there.
        if (l.X509_check_issued(current, current) == X509_V_OK)
            return true;
        X509* issuer = nullptr;
        for (X509* candidate : authorities.items) {
            if (candidate != current && l.X509_check_issued(candidate, current) == X509_V_OK) {
                issuer = candidate;
                break;
            }
        }
        // An unknown issuer is no error: the chain goes out as far as it could be built.
        if (!issuer)
            return true;
        // SSL_CTX_add0_chain_cert takes over the caller's reference when it succeeds. The extra
        // one keeps the holder's reference intact, and on failure it has to be given back here.
        l.X509_up_ref(issuer);
        if (l.SSL_CTX_add0_chain_cert(context, issuer) != 1) {
            l.X509_free(issuer);
            return false;
        }
        current = issuer;
    }
    return true;
}

int passphrase_callback(char* buffer, int size, int, void* user)
{
    // The user pointer is null when no passphrase was given, and an encrypted key then fails to
    // load. A passphrase longer than the library's buffer is refused rather than cut, since a
    // shortened one would only look like a wrong one. The result is a length; no terminator is
    // written.
    auto* copy = static_cast<PassphraseCopy*>(user);
    if (!copy || int(copy->text.size()) > size)
        return -1;
    std::memcpy(buffer, copy->text.data(), copy->text.size());
    return int(copy->text.size());
}

// The handshake goes on whatever the chain check found. The result stays with the connection,
// where us_tls_verify_result reads it for the owner's handshake callback, so the decision about
// the peer is taken there.
int accept_every_certificate(int, X509_STORE_CTX*) { return 1; }

// A cipher list as the library reads it: TLS 1.3 suites ("TLS_...") are always on here and cannot
// be listed, and there are no security levels ("@SECLEVEL=n", alone or after a name).
// `only_tls13` tells that the list named TLS 1.3 suites and nothing else.
std::string library_cipher_list(std::string_view list, bool& only_tls13)
{
    // For example "TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256@SECLEVEL=0" becomes
    // "ECDHE-RSA-AES128-GCM-SHA256" with only_tls13 false, while the first name alone gives an
    // empty list and only_tls13 true.
    std::string out;
    bool named_tls13 = false;
    size_t start = 0;
    // The comparison includes the end so that the last entry is handled when start lands just past
    // a trailing colon; substr accepts that position and gives an empty entry, which is skipped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view entry = list.substr(start, end - start);
        start = end + 1;
        // The level is cut off before the entry is judged, so "DEFAULT@SECLEVEL=0" leaves
        // "DEFAULT" and a bare "@SECLEVEL=0" leaves nothing.
        if (size_t level = entry.find("@SECLEVEL="); level != std::string_view::npos)
            entry = entry.substr(0, level);
        if (entry.starts_with("TLS_")) {
            named_tls13 = true;
            continue;
        }
        if (entry.empty())
            continue;
        if (!out.empty())
            out += ':';
        out += entry;
    }
    // An empty result alone is not enough: a list holding just a security level is empty too, but
    // it did not ask for TLS 1.3 only.
    only_tls13 = named_tls13 && out.empty();
    return out;
}

// True when every suite `list` names is one OpenSSL has and this library lacks (anonymous, NULL,
// CCM, Camellia, most PSK suites, CBC with a SHA-2 MAC...): such a list leaves no TLS 1.2 suite,
// as there. A name neither knows is an error.
bool names_only_missing_suites(std::string_view list)
{
    // Matched anywhere inside a name, so "AES128-CCM" and "ECDHE-ECDSA-AES128-CCM8" are both
    // caught by "CCM". Adding a short family here can catch suites the library does have.
    static constexpr std::string_view families[] = {"CCM", "NULL", "ADH", "AECDH", "anon", "CAMELLIA", "ARIA", "SEED", "IDEA",
        "RC4", "DSS", "SRP", "GOST", "KRB5", "EXP", "CBC3", "DES", "PSK"};
    auto sha2_cbc = [](std::string_view entry) {
        // Names ending in a SHA-2 hash are CBC suites unless they name GCM or POLY1305, where the
        // hash is not a record MAC. "AES128-SHA256" counts as missing, "AES128-GCM-SHA256" does
        // not.
        bool sha2 = entry.ends_with("-SHA256") || entry.ends_with("-SHA384");
        return sha2 && entry.find("GCM") == std::string_view::npos && entry.find("POLY1305") == std::string_view::npos
            && !entry.starts_with("TLS_");
    };
    bool named = false;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(":, ", start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view entry = list.substr(start, end - start);
        start = end + 1;
        if (size_t level = entry.find('@'); level != std::string_view::npos)
            entry = entry.substr(0, level);
        // Exclusions and reorderings name nothing to agree on.
        if (entry.empty() || entry[0] == '!' || entry[0] == '-' || entry[0] == '+')
            continue;
        bool missing = sha2_cbc(entry)
            || std::any_of(std::begin(families), std::end(families), [&](std::string_view family) { return entry.find(family) != std::string_view::npos; });
        // One name outside the missing families settles it: the caller then reports the list as
        // invalid. "AES128-CCM" alone gives true, "AES128-CCM:FOO" gives false.
        if (!missing)
            return false;
        named = true;
    }
    // Stays false for a list without a single positive name, such as one made of exclusions.
    return named;
}

// As node's OpenSSL at its default security level (1): an RSA or DSA key of the context's own
// certificate under 1024 bits is refused (2048 at level 2, 3072 at 3...); "@SECLEVEL=0" in the
// cipher list allows any.
bool key_too_small(SSL_CTX* context, const char* ciphers)
{
    const Library& l = tls();
    // The level is read from the caller's raw text, because library_cipher_list removes it before
    // the library sees the list. Only the first "@SECLEVEL=" counts and only one digit after its
    // ten characters; anything but a digit there means level 1.
    int level = 1;
    if (const char* found = ciphers ? std::strstr(ciphers, "@SECLEVEL=") : nullptr)
        level = std::isdigit(uint8_t(found[10])) ? found[10] - '0' : 1;
    // Indexed by level, with levels above 5 held at the last entry. An RSA key of 1024 bits passes
    // at level 1, since 1024 is not below 1024, and is refused at level 2, which needs 2048.
    static constexpr int minimum_bits[] = { 0, 1024, 2048, 3072, 7680, 15360 };
    if (level <= 0)
        return false;
    X509* leaf = l.SSL_CTX_get0_certificate(context);
    // X509_get_pubkey returns a reference the caller owns, hence the release below. A context
    // without a certificate has nothing to measure and passes, as do key types other than RSA and
    // DSA.
    EVP_PKEY* key = leaf ? l.X509_get_pubkey(leaf) : nullptr;
    if (!key)
        return false;
    int type = l.EVP_PKEY_id(key);
    bool small = (type == EVP_PKEY_RSA || type == EVP_PKEY_DSA) && l.EVP_PKEY_bits(key) < minimum_bits[level > 5 ? 5 : level];
    l.EVP_PKEY_free(key);
    return small;
}

X509_STORE* default_ca_store()
{
    const Library& l = tls();
    // Each call builds a new store that belongs to the caller, from the system's roots followed by
    // the extra ones. Contexts that add revocation lists rely on getting a store nobody else uses.
    X509_STORE* store = l.X509_STORE_new();
    if (!store)
        return nullptr;
    for (const auto* list : { &kiv::root_certificates::system_roots(), &kiv::root_certificates::extra_roots() }) {
        for (const std::string& der : *list) {
            const uint8_t* cursor = reinterpret_cast<const uint8_t*>(der.data());
            // Entries that do not parse as a certificate are left out, so one bad root does not
            // cost the others. The store takes its own reference, which is why ours is released at
            // once.
            if (X509* certificate = l.d2i_X509(nullptr, &cursor, long(der.size()))) {
                l.X509_STORE_add_cert(store, certificate);
                l.X509_free(certificate);
            }
        }
    }
    return store;
}

X509_STORE* process_root_store()
{
    // Built at the first client connection that needs it, or at the first outside request, and
    // kept for the life of the process. Many connections share it, so nothing may add
    // certificates, lists or flags to it.
    static X509_STORE* const store = default_ca_store();
    return store;
}

}  // namespace

X509_STORE* kiv::net::tls_process_root_store() { return process_root_store(); }

// One record per event loop, shared by its TLS connections. Both BIOs point at it, so
// current_socket and the input fields must describe the right connection before each library call;
// us_internal_tls_make_current sets them.
struct us_loop_tls_data {
    // Borrowed from the read in progress. input_length counts the bytes still unread and
    // input_offset those already consumed, so their sum stays the length of the chunk.
    const char* input = nullptr;
    char* output = nullptr;
    int input_length = 0;
    int input_offset = 0;
    us_socket_t* current_socket = nullptr;
    BIO* read_bio = nullptr;
    BIO* write_bio = nullptr;
    BIO_METHOD* bio_method = nullptr;
    // A client's last handshake flight waits here until its handshake callback returns, so a
    // callback that rejects the peer destroys the socket before the server sees our Finished.
    SSL* held_ssl = nullptr;
    // Together with held_ssl this gives three states: no held_ssl, nothing is held; held_ssl and
    // holding, output is collected; held_ssl without holding, a flight was sent short and its rest
    // must go out before newer bytes.
    bool holding = false;
    // The owner's handshake callback is running: a close now rejects the peer.
    bool owner_deciding = false;
    // Encrypted bytes in sending order; what the socket accepts is removed from the front.
    std::string held;
};

struct us_server_name_map {
    struct Entry {
        // Each entry owns one reference to its context, taken when the name is added and dropped
        // on removal or teardown.
        SSL_CTX* context;
        void* user;
    };
    std::map<std::string, Entry> entries;
};

int us_ssl_ctx_live_count() { return live_contexts.load(); }

bool us_ssl_ctx_has_own_verify_store(SSL_CTX* context)
{
    // Without limits the answer is false, so a client connection on that context uses the
    // process's roots.
    auto* limits = static_cast<Limits*>(tls().SSL_CTX_get_ex_data(context, slots().context_limits));
    return limits && limits->own_verify_store;
}

namespace {
// Guards the text and the flag together, so a reader never sees a new text with an old flag.
std::mutex default_ciphers_lock;
std::string default_ciphers_text;
// Tells a default that was set to an empty list from one that was never set.
bool default_ciphers_set = false;
}  // namespace

void us_set_default_ciphers(std::string_view ciphers)
{
    std::lock_guard guard(default_ciphers_lock);
    default_ciphers_text = ciphers;
    default_ciphers_set = true;
}

bool us_default_ciphers(std::string& out)
{
    // The text is copied out under the lock, so the caller's string stays valid when another
    // thread sets a new default.
    std::lock_guard guard(default_ciphers_lock);
    out = default_ciphers_text;
    return default_ciphers_set;
}

const char* us_ssl_context_error_code(uint32_t code)
{
    // The numbers are the ones create_context passes to its fail helper, and
    // us_ssl_context_error_text gives their texts; a new code has to be added in both places, and
    // in the range of us_ssl_context_failure_text. Null means that the failure has no error code
    // name of its own.
    switch (code) {
    case 8: return "ERR_SSL_EE_KEY_TOO_SMALL";
    case 9: return "ERR_OSSL_X509_KEY_VALUES_MISMATCH";
    case 12: return "ERR_CRYPTO_OPERATION_FAILED";
    case 13: return "ERR_OSSL_PEM_NO_START_LINE";
    case 14: return "ERR_OSSL_UNSUPPORTED";
    case 15: return "ERR_CRYPTO_OPERATION_FAILED";
    default: return nullptr;
    }
}

// Where DER data ends too soon: inside its first element's header, or before the length that
// header declares. OpenSSL reports these as "header too long" and "not enough data", the texts
// node shows for a bundle that is no bundle.
enum class DerCut { none, header, content };

static DerCut der_cut(const char* data, size_t size)
{
    // Only the first element's tag and length are read. The bytes 30 82 01 00 announce two length
    // bytes giving 256 while nothing follows, so the cut is in the content; 30 82 01 stops inside
    // the header. Plain text such as "not a pfx" reads as a length of 111 with 7 bytes left, again
    // a content cut.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    size_t at = 1;
    if (size < 2)
        return DerCut::header;
    // Low five bits all set announce a tag number of several bytes. Each of them but the last has
    // its high bit set; the loop passes those and the increment after it passes the last.
    if ((bytes[0] & 0x1f) == 0x1f) {
        while (at < size && (bytes[at] & 0x80))
            ++at;
        if (++at >= size)
            return DerCut::header;
    }
    uint8_t first = bytes[at++];
    // 0x80 is the indefinite form: no length is declared, so nothing can be found short.
    if (first == 0x80)
        return DerCut::none;
    uint64_t length = first;
    if (first & 0x80) {
        size_t count = first & 0x7f;
        // More than eight length bytes would not fit the 64-bit value below, so no verdict is
        // given.
        if (count > 8)
            return DerCut::none;
        if (at + count > size)
            return DerCut::header;
        length = 0;
        for (size_t k = 0; k < count; ++k)
            length = (length << 8) | bytes[at++];
    }
    // The index never passes size at this point, so the subtraction cannot wrap around.
    return length > size - at ? DerCut::content : DerCut::none;
}

const char* us_ssl_context_error_text(uint32_t code)
{
    switch (code) {
    case 1: return "Failed to load CA file";
    case 2: return "Invalid CA file";
    case 3: return "Invalid CA";
    case 4: return "Invalid ciphers";
    case 5: return "Unable to load PFX certificate";
    case 6: return "mac verify failure";
    case 7: return "Failed to set sigalgs";
    case 8: return "error:0A00018F:SSL routines::ee key too small";
    case 9: return "error:05800074:x509 certificate routines::key values mismatch";
    case 10: return "not enough data";
    case 11: return "header too long";
    case 12: return "Failed to parse CRL";
    case 13: return "error:0480006C:PEM routines::no start line";
    // node's library reads a key with its generic decoders, which name no format they know.
    case 14: return "error:1E08010C:DECODER routines::unsupported";
    case 15: return "Failed to set ECDH curve";
    default: return "Failed to create the TLS context";
    }
}

std::string us_ssl_context_failure_text(uint32_t code)
{
    // The first four texts stand alone; codes 5 to 15 get the library's name in front, so 10
    // becomes "BoringSSL not enough data". Code 0 and anything above 15 give the unknown error
    // with its number.
    if (code >= 1 && code <= 4)
        return us_ssl_context_error_text(code);
    if (code >= 5 && code <= 15)
        return std::string("BoringSSL ") + us_ssl_context_error_text(code);
    return "An unknown BoringSSL error occurred: " + std::to_string(code);
}

bool us_ssl_ctx_set_ticket_keys(SSL_CTX* context, std::string_view keys)
{
    // Any other size is refused before the library is asked, and the context keeps the keys it
    // had.
    if (!context || keys.size() != 48)
        return false;
    return tls().SSL_CTX_set_tlsext_ticket_keys(context, keys.data(), keys.size()) == 1;
}

namespace {

us_socket_t* socket_of_running(const SSL* ssl);

// Called by the library with encrypt set to issue a ticket, and without it to open one the client
// sent. The owner's chooser on the accepting listen socket picks the keys. For an opened ticket 0
// means unknown, so a full handshake follows, 1 accepts it, 2 accepts it and asks for a new one,
// and -1 ends the handshake.
int ticket_key_callback(SSL* ssl, uint8_t* name, uint8_t* iv, EVP_CIPHER_CTX* cipher, HMAC_CTX* hmac, int encrypt)
{
    const Library& l = tls();
    auto* listen_socket = static_cast<us_listen_socket_t*>(l.SSL_get_ex_data(ssl, slots().connection_listen_socket));
    if (!listen_socket || !listen_socket->choose_ticket_keys)
        return encrypt ? -1 : 0;
    us_ticket_keys keys {};
    // To open a ticket, the chooser needs the key name and vector that came with it; to issue one,
    // it fills them in itself.
    if (!encrypt) {
        std::memcpy(keys.name, name, sizeof keys.name);
        std::memcpy(keys.iv, iv, sizeof keys.iv);
    }
    int result = listen_socket->choose_ticket_keys(listen_socket, socket_of_running(ssl), &keys, encrypt);
    // The library sends no ticket without keys: a refused encryption fails.
    if (result < 0 || result > 2 || (encrypt && result != 1))
        result = -1;
    // Key material is only used after an accepting answer. When issuing, the chosen name and
    // vector are written into the ticket first, since the encryption below reads the vector from
    // there.
    if (result > 0) {
        if (encrypt) {
            std::memcpy(name, keys.name, sizeof keys.name);
            std::memcpy(iv, keys.iv, sizeof keys.iv);
        }
        bool ready = l.HMAC_Init_ex(hmac, keys.hmac, keys.hmac_length, l.EVP_sha256(), nullptr) == 1
            && (encrypt ? l.EVP_EncryptInit_ex(cipher, l.EVP_aes_128_cbc(), nullptr, keys.aes, iv)
                        : l.EVP_DecryptInit_ex(cipher, l.EVP_aes_128_cbc(), nullptr, keys.aes, iv)) == 1;
        if (!ready)
            result = -1;
    }
    // The keys are about to go out of scope, so the compiler could drop an ordinary memset as a
    // dead store. Writing through a volatile pointer keeps the wipe, and it runs on the failing
    // paths too.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&keys);
    for (size_t i = 0; i < sizeof keys; ++i)
        wipe[i] = 0;
    return result;
}

}  // namespace

void us_ssl_ctx_enable_ticket_key_choice(SSL_CTX* context)
{
    // The callback serves every connection of the context, but it finds keys only through a listen
    // socket whose choose_ticket_keys is set.
    if (context)
        tls().SSL_CTX_set_tlsext_ticket_key_cb(context, ticket_key_callback);
}

bool us_ssl_ctx_get_ticket_keys(SSL_CTX* context, std::string& out)
{
    // The library writes straight into the string, so it must have its full 48 bytes beforehand.
    // On failure it is emptied again, so no caller takes the zero bytes for keys.
    out.assign(48, '\0');
    if (context && tls().SSL_CTX_get_tlsext_ticket_keys(context, out.data(), out.size()) == 1)
        return true;
    out.clear();
    return false;
}

void us_internal_ssl_ctx_up_ref(SSL_CTX* context) { tls().SSL_CTX_up_ref(context); }
void us_internal_ssl_ctx_free(SSL_CTX* context) { tls().SSL_CTX_free(context); }

namespace {
// Declared ahead because create_context installs it, while its body needs the running socket and
// the owner's hooks defined further down.
SSL_SESSION* server_session_lookup(SSL* ssl, const uint8_t* id, int id_length, int* out_copy);
}  // namespace

namespace {
SSL_CTX* create_context(const us_ssl_context_options* options, uint32_t* error);

// One certificate given among several: its leaf, the chain after it in its text, and its key.
struct CertificateSet {
    X509* leaf = nullptr;
    std::vector<X509*> chain;
    EVP_PKEY* key = nullptr;
    // Positions in the options' cert and key arrays, kept so that the primary context can be built
    // from the same texts again.
    uint32_t text = 0;
    uint32_t key_text = 0;
};

// Owner of everything its sets point to. A CertificateSet has no destructor, so the vector can
// move the bare pointers around as it grows and they are still freed once, here.
struct CertificateSets {
    std::vector<CertificateSet> sets;
    CertificateSets() = default;
    CertificateSets(const CertificateSets&) = delete;
    CertificateSets& operator=(const CertificateSets&) = delete;
    ~CertificateSets()
    {
        const Library& l = tls();
        for (CertificateSet& set : sets) {
            if (set.leaf)
                l.X509_free(set.leaf);
            for (X509* certificate : set.chain)
                l.X509_free(certificate);
            if (set.key)
                l.EVP_PKEY_free(set.key);
        }
    }
};

// Pairs each certificate text with the key of `options` that matches it; false when a text or key
// cannot be read or a certificate has no key (the single-certificate road then reports why).
bool pair_certificates(const us_ssl_context_options* options, CertificateSets& out)
{
    const Library& l = tls();
    PassphraseCopy passphrase;
    // A copy is made because the callback reads a PassphraseCopy; it is wiped as soon as the last
    // key is read.
    if (options->passphrase)
        passphrase.text = options->passphrase;
    std::vector<EVP_PKEY*> keys;
    bool ok = true;
    for (uint32_t i = 0; i < options->key_count && ok; ++i) {
        BIO* bio = l.BIO_new_mem_buf(options->key[i], -1);
        EVP_PKEY* key = l.PEM_read_bio_PrivateKey(bio, nullptr, passphrase_callback, options->passphrase ? &passphrase : nullptr);
        l.BIO_free(bio);
        ok = key != nullptr;
        // Pushed even when it is null, so the cleanup at the end has to test each entry.
        keys.push_back(key);
    }
    if (!passphrase.text.empty())
        std::memset(passphrase.text.data(), 0, passphrase.text.size());
    // A key serves one certificate. With an RSA and an EC certificate and the keys given as EC,
    // RSA, the first certificate gets key_text 1 and the second key_text 0, so the order of the
    // keys does not matter.
    std::vector<bool> used(keys.size(), false);
    for (uint32_t i = 0; i < options->cert_count && ok; ++i) {
        CertificateSet set;
        set.text = i;
        BIO* bio = l.BIO_new_mem_buf(options->cert[i], -1);
        set.leaf = l.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
        // Whatever follows the leaf in the same text is its chain. Reading stops at the first
        // block that gives no certificate, which also covers a plain end of text.
        while (X509* extra = set.leaf ? l.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr)
            set.chain.push_back(extra);
        l.BIO_free(bio);
        ok = set.leaf != nullptr;
        for (size_t j = 0; ok && j < keys.size(); ++j) {
            if (!used[j] && keys[j] && l.X509_check_private_key(set.leaf, keys[j]) == 1) {
                used[j] = true;
                // The set gets a reference of its own, because the loop at the end releases all
                // keys, used or not.
                l.EVP_PKEY_up_ref(keys[j]);
                set.key = keys[j];
                set.key_text = uint32_t(j);
                break;
            }
        }
        ok = ok && set.key;
        // Added even when the pairing failed, so that the destructor of the sets frees the leaf
        // and chain already read.
        out.sets.push_back(std::move(set));
    }
    for (EVP_PKEY* key : keys) {
        if (key)
            l.EVP_PKEY_free(key);
    }
    // Reaching the end of a PEM text leaves an error queued, which must not be taken for the cause
    // of a later failure.
    l.ERR_clear_error();
    return ok;
}
}  // namespace

// Several certificates (an array of them, or some beside a PKCS#12 bundle): the context is made
// with one, and the others, each with its key, are served to clients that prefer their key type.
SSL_CTX* us_create_client_ssl_context(const std::vector<std::string>& ca, const std::vector<std::string>& cert, const std::vector<std::string>& key,
                                      const std::string& passphrase, const std::string& ciphers, uint32_t* error)
{
    // These hold pointers into the caller's strings, so they are valid only during this call. The
    // strings must not contain a zero byte, since the texts are read as C strings.
    std::vector<const char*> ca_texts, cert_texts, key_texts;
    for (auto [texts, out] : { std::pair { &ca, &ca_texts }, std::pair { &cert, &cert_texts }, std::pair { &key, &key_texts } })
        for (const std::string& text : *texts)
            out->push_back(text.c_str());
    us_ssl_context_options options;
    options.ca = ca_texts.empty() ? nullptr : ca_texts.data();
    options.ca_count = uint32_t(ca_texts.size());
    options.cert = cert_texts.empty() ? nullptr : cert_texts.data();
    options.cert_count = uint32_t(cert_texts.size());
    options.key = key_texts.empty() ? nullptr : key_texts.data();
    options.key_count = uint32_t(key_texts.size());
    options.passphrase = passphrase.empty() ? nullptr : passphrase.c_str();
    options.ssl_ciphers = ciphers.empty() ? nullptr : ciphers.c_str();
    // This only leaves out the flag that demands a peer certificate; the verification result still
    // reaches the handshake callback.
    options.reject_unauthorized = 0;
    return us_create_ssl_context(&options, error);
}

namespace {
// The reader found no "-----BEGIN" line: the text is no PEM at all.
bool is_missing_pem_block(uint32_t error)
{
    return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}
}

SSL_CTX* us_create_ssl_context(const us_ssl_context_options* options, uint32_t* error)
{
    // A bundle counts as one certificate: a single certificate beside a bundle makes two and goes
    // on below, one certificate alone does not. Certificates or keys given by file name always
    // take the single road.
    if (options->cert_file_name || options->key_file_name || options->cert_count + (options->pfx_count ? 1 : 0) < 2)
        return create_context(options, error);
    CertificateSets sets;
    // The single road gets the untouched options, so it meets the same bad text or key again and
    // reports the proper error code.
    if (!pair_certificates(options, sets))
        return create_context(options, error);
    // A shallow copy whose certificate and key fields are narrowed below; the arrays still belong
    // to the caller. Authorities, ciphers and the other settings thus apply to the one context
    // that all certificates share.
    us_ssl_context_options primary = *options;
    size_t first_alternate = 0;
    // Without a bundle there are at least two certificates here, so the first set exists. It
    // becomes the primary one and the alternates start at 1; with a bundle, its own leaf is the
    // primary one and all sets are alternates.
    if (options->pfx_count == 0) {
        primary.cert = &options->cert[sets.sets[0].text];
        primary.cert_count = 1;
        primary.key = &options->key[sets.sets[0].key_text];
        primary.key_count = 1;
        first_alternate = 1;
    } else {
        primary.cert_count = 0;
        primary.key_count = 0;
    }
    SSL_CTX* context = create_context(&primary, error);
    if (!context)
        return nullptr;
    for (size_t i = first_alternate; i < sets.sets.size(); ++i)
        kiv::net::certificate_stage::add_alternate(context, sets.sets[i].leaf, sets.sets[i].key, sets.sets[i].chain);
    return context;
}

namespace {
SSL_CTX* create_context(const us_ssl_context_options* options, uint32_t* error)
{
    const Library& l = tls();
    // Failures below are told apart by the last queued error, so leftovers of earlier work on this
    // thread must go first.
    l.ERR_clear_error();
    SSL_CTX* context = l.SSL_CTX_new(l.TLS_method());
    if (!context)
        return nullptr;
    // Counted right after creation, because freeing the context on any failing path runs
    // free_limits, which takes the one away again.
    live_contexts.fetch_add(1);
    // Slot A carries the limits and also counts the context down when it is freed.
    auto* limits = static_cast<Limits*>(std::calloc(1, sizeof(Limits)));
    l.SSL_CTX_set_ex_data(context, slots().context_limits, limits);
    // A write that could not finish may be tried again from another address; without this mode the
    // library rejects a retry whose buffer has moved.
    l.SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // TLS 1.2 is the lowest version unless the options name one. The cipher step further down can
    // still raise it to 1.3.
    l.SSL_CTX_set_min_proto_version(context, options->min_version ? options->min_version : TLS1_2_VERSION);
    if (options->max_version)
        l.SSL_CTX_set_max_proto_version(context, options->max_version);
    kiv::net::tls_connection::install_alpn_selection(context);
    kiv::net::tls_connection::install_session_tracking(context);
    l.SSL_CTX_sess_set_get_cb(context, server_session_lookup);
    kiv::net::tls_connection::install_keylog(context);
    kiv::net::tls_connection::install_finished_tracking(context);
    kiv::net::certificate_stage::install(context);

    PassphraseCopy passphrase;
    bool has_passphrase = options->passphrase != nullptr;
    if (has_passphrase) {
        passphrase.text = options->passphrase;
        l.SSL_CTX_set_default_passwd_cb(context, passphrase_callback);
        // The context now points at a local variable, so both the success path and the fail helper
        // must remove callback and pointer before this function returns.
        l.SSL_CTX_set_default_passwd_cb_userdata(context, &passphrase);
    }
    // Every failure after this point leaves through here, so the passphrase is wiped, the context
    // freed and the error queue emptied in one place. Code 0 leaves the caller's error value as it
    // was.
    auto fail = [&](uint32_t code) -> SSL_CTX* {
        // The passphrase copy is wiped before it goes.
        if (!passphrase.text.empty())
            std::memset(passphrase.text.data(), 0, passphrase.text.size());
        l.SSL_CTX_set_default_passwd_cb(context, nullptr);
        l.SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
        l.SSL_CTX_free(context);
        if (error && code)
            *error = code;
        l.ERR_clear_error();
        return nullptr;
    };

    HeldCertificates authorities;
    // Records whether the caller supplied intermediates. Only when it did not is the chain
    // completed from the known authorities near the end.
    bool chain_given = options->cert_file_name != nullptr;
    if (options->cert_file_name) {
        if (l.SSL_CTX_use_certificate_chain_file(context, options->cert_file_name) != 1)
            return fail(0);
    } else {
        for (uint32_t i = 0; i < options->cert_count; ++i) {
            const char* text = options->cert ? options->cert[i] : nullptr;
            if (!text)
                return fail(0);
            l.ERR_clear_error();
            BIO* bio = l.BIO_new_mem_buf(text, -1);
            X509* leaf = l.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
            // A text with no PEM block at all is told apart, in the words node shows for it.
            if (!leaf && is_missing_pem_block(l.ERR_peek_last_error())) {
                l.BIO_free(bio);
                return fail(13);
            }
            // An error left in the queue counts as a failure even when the call itself returned
            // success. The context holds its own reference to the leaf, so ours can go afterwards.
            bool ok = leaf && l.SSL_CTX_use_certificate(context, leaf) == 1 && l.ERR_peek_last_error() == 0;
            if (leaf)
                l.X509_free(leaf);
            if (ok) {
                // Each certificate text starts a fresh chain, so intermediates of an earlier text
                // do not stay attached to this leaf.
                l.SSL_CTX_clear_chain_certs(context);
                while (X509* extra = l.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                    chain_given = true;
                    // Success hands our reference to the context; only a failure leaves the
                    // certificate for us to free.
                    if (l.SSL_CTX_add0_chain_cert(context, extra) != 1) {
                        l.X509_free(extra);
                        ok = false;
                        break;
                    }
                }
                // The loop always ends with a failed read. A missing start line is just the end of
                // the text, while another error means a damaged block, and the context is refused
                // instead of going out with half a chain.
                uint32_t last = l.ERR_peek_last_error();
                if (ok && last && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE))
                    ok = false;
                l.ERR_clear_error();
            }
            l.BIO_free(bio);
            if (!ok)
                return fail(0);
        }
    }
    if (options->key_file_name) {
        if (l.SSL_CTX_use_PrivateKey_file(context, options->key_file_name, SSL_FILETYPE_PEM) != 1)
            return fail(0);
    } else {
        // Keys come after certificates so that the library can compare each key with the leaf in
        // place; a mismatch is reported as code 9.
        for (uint32_t i = 0; i < options->key_count; ++i) {
            const char* text = options->key ? options->key[i] : nullptr;
            if (!text)
                return fail(0);
            BIO* bio = l.BIO_new_mem_buf(text, -1);
            EVP_PKEY* key = l.PEM_read_bio_PrivateKey(bio, nullptr, passphrase_callback, has_passphrase ? &passphrase : nullptr);
            l.BIO_free(bio);
            bool ok = key && l.SSL_CTX_use_PrivateKey(context, key) == 1;
            if (key)
                l.EVP_PKEY_free(key);
            if (!ok) {
                // Three cases are told apart: a text without a PEM block gives 14, a readable key
                // that does not fit the certificate gives 9, and the rest, such as a wrong
                // passphrase, gives no code.
                uint32_t last = l.ERR_peek_last_error();
                if (!key && is_missing_pem_block(last))
                    return fail(14);
                return fail(key && ERR_GET_LIB(last) == ERR_LIB_X509 && ERR_GET_REASON(last) == X509_R_KEY_VALUES_MISMATCH ? 9 : 0);
            }
        }
    }
    // A bundle gives a leaf, its key, and authorities that complete its chain and are trusted.
    for (uint32_t i = 0; i < options->pfx_count; ++i) {
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(options->pfx[i]);
        PKCS12* bundle = l.d2i_PKCS12(nullptr, &cursor, options->pfx_length[i]);
        // A passphrase given for this bundle wins over the general one of the options.
        const char* password = options->pfx_passphrase && options->pfx_passphrase[i] ? options->pfx_passphrase[i]
                                                                                       : (options->passphrase ? options->passphrase : "");
        EVP_PKEY* key = nullptr;
        X509* leaf = nullptr;
        STACK_OF(X509)* extra = nullptr;
        // A bundle that opens but lacks a key or a leaf is refused too, since it could not
        // identify this end.
        bool ok = bundle && l.PKCS12_parse(bundle, password, &key, &leaf, &extra) == 1 && key && leaf;
        if (bundle)
            l.PKCS12_free(bundle);
        if (ok)
            ok = l.SSL_CTX_use_certificate(context, leaf) == 1 && l.SSL_CTX_use_PrivateKey(context, key) == 1;
        if (ok)
            l.SSL_CTX_clear_chain_certs(context);
        // The bundle's leaf has replaced whatever was there, so its chain has to be built from the
        // authorities collected below.
        chain_given = false;
        if (extra) {
            auto* list = reinterpret_cast<_STACK*>(extra);
            X509_STORE* store = l.SSL_CTX_get_cert_store(context);
            // The loop runs even when the bundle was refused, because the stack and its
            // certificates belong to us and have to be freed. Store, client list and holder each
            // keep their own reference.
            for (size_t j = 0; j < l.sk_num(list); ++j) {
                auto* certificate = static_cast<X509*>(l.sk_value(list, j));
                if (ok) {
                    l.X509_STORE_add_cert(store, certificate);
                    l.SSL_CTX_add_client_CA(context, certificate);
                    authorities.keep(certificate);
                }
                l.X509_free(certificate);
            }
            // Frees just the stack; its certificates were released one by one above.
            l.sk_free(list);
        }
        if (key)
            l.EVP_PKEY_free(key);
        if (leaf)
            l.X509_free(leaf);
        if (!ok) {
            uint32_t last = l.ERR_peek_last_error();
            // Truncated data is checked first, as its own message tells more than a general parse
            // failure. After that, a wrong password gives 6 and everything else 5.
            if (DerCut cut = der_cut(options->pfx[i], options->pfx_length[i]); cut != DerCut::none)
                return fail(cut == DerCut::header ? 11 : 10);
            return fail(ERR_GET_LIB(last) == ERR_LIB_PKCS8 && ERR_GET_REASON(last) == PKCS8_R_INCORRECT_PASSWORD ? 6 : 5);
        }
        l.ERR_clear_error();
    }
    if (has_passphrase) {
        // No key or bundle is read after this point, so the copy can be wiped and the context's
        // pointer to this local variable removed.
        std::memset(passphrase.text.data(), 0, passphrase.text.size());
        l.SSL_CTX_set_default_passwd_cb(context, nullptr);
        l.SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    }
    {
        std::string default_list;
        // The security level comes from the caller's list or, without one, from the process
        // default, the same order of choice as for the ciphers themselves. It must run after keys
        // and bundles are loaded, since it measures the certificate in place.
        const char* list = options->ssl_ciphers;
        if (!list && us_default_ciphers(default_list))
            list = default_list.c_str();
        if (key_too_small(context, list))
            return fail(8);
    }
    // Of the branches below the first that fits wins: a CA file, CA texts, authorities from a
    // bundle, then the default roots for an owner that asks for a client certificate. When none
    // fits, the mode stays at none, and us_socket_attach_tls sets up verification for client
    // connections.
    int verify_mode = SSL_VERIFY_PEER | (options->reject_unauthorized ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0);
    if (options->ca_file_name) {
        // The names are sent to clients as the acceptable authorities, while the load below makes
        // the same certificates trusted; the two steps fail with codes 1 and 2.
        STACK_OF(X509_NAME)* names = l.SSL_load_client_CA_file(options->ca_file_name);
        if (!names)
            return fail(1);
        l.SSL_CTX_set_client_CA_list(context, names);
        if (l.SSL_CTX_load_verify_locations(context, options->ca_file_name, nullptr) != 1)
            return fail(2);
        l.SSL_CTX_set_verify(context, verify_mode, accept_every_certificate);
    } else if (options->ca_count > 0) {
        X509_STORE* store = l.SSL_CTX_get_cert_store(context);
        for (uint32_t i = 0; i < options->ca_count; ++i) {
            const char* text = options->ca ? options->ca[i] : nullptr;
            if (!text)
                return fail(3);
            l.ERR_clear_error();
            BIO* bio = l.BIO_new_mem_buf(text, -1);
            // A text without a single certificate fails with code 3. The error queue cannot tell,
            // because reading to the end leaves an error there in any case.
            int count = 0;
            bool ok = true;
            // The _AUX reader also takes "TRUSTED CERTIFICATE" and "X509 CERTIFICATE" texts.
            while (X509* certificate = l.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) {
                count++;
                // Held as well as trusted: these authorities may also complete the chain of this
                // end's own leaf.
                authorities.keep(certificate);
                l.X509_STORE_add_cert(store, certificate);
                if (l.SSL_CTX_add_client_CA(context, certificate) != 1)
                    ok = false;
                l.X509_free(certificate);
            }
            l.BIO_free(bio);
            l.ERR_clear_error();
            if (!ok || count == 0)
                return fail(3);
        }
        l.SSL_CTX_set_verify(context, verify_mode, accept_every_certificate);
    } else if (options->pfx_count > 0 && !authorities.items.empty()) {
        l.SSL_CTX_set_verify(context, verify_mode, accept_every_certificate);
    } else if (options->request_cert) {
        // The context takes over the new store, so it is not released here.
        if (X509_STORE* store = default_ca_store())
            l.SSL_CTX_set_cert_store(context, store);
        l.SSL_CTX_set_verify(context, verify_mode, accept_every_certificate);
    }
    if (options->crl_count > 0) {
        // A context that verifies against the process's roots gets a copy of them of its own, so
        // its lists reach no other context.
        X509_STORE* store = l.SSL_CTX_get_cert_store(context);
        // No verification was set up above, so this context would be using the shared process
        // store. The flag set with the new store stops us_socket_attach_tls from putting the
        // shared one back and losing the lists.
        if (l.SSL_CTX_get_verify_mode(context) == SSL_VERIFY_NONE) {
            store = default_ca_store();
            if (!store)
                return fail(0);
            l.SSL_CTX_set_cert_store(context, store);
            if (limits)
                limits->own_verify_store = true;
        }
        for (uint32_t i = 0; i < options->crl_count; ++i) {
            const char* text = options->crl ? options->crl[i] : nullptr;
            BIO* bio = text ? l.BIO_new_mem_buf(text, -1) : nullptr;
            X509_CRL* list = bio ? l.PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
            if (bio)
                l.BIO_free(bio);
            // The store keeps its own reference to the list. A missing text, an unreadable one and
            // a refused list all end in code 12.
            bool ok = list && l.X509_STORE_add_crl(store, list) == 1;
            if (list)
                l.X509_CRL_free(list);
            if (!ok)
                return fail(12);
        }
        // The second flag extends the check from the leaf to the whole chain, so an intermediate
        // whose issuer has no list here fails verification as well.
        l.X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    if (!chain_given && !complete_chain(context, authorities))
        return fail(0);
    if (options->dh_params_file_name) {
        // The file is read and parsed as a check, so a missing or unreadable one fails the
        // context. The cipher list set below is replaced when the options or the process default
        // name one.
        FILE* file = std::fopen(options->dh_params_file_name, "r");
        if (!file)
            return fail(0);
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        std::fclose(file);
        BIO* bio = l.BIO_new_mem_buf(text.data(), int(text.size()));
        DH* parameters = l.PEM_read_bio_DHparams(bio, nullptr, nullptr, nullptr);
        l.BIO_free(bio);
        if (!parameters)
            return fail(0);
        l.DH_free(parameters);
        if (l.SSL_CTX_set_cipher_list(context, "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA") != 1)
            return fail(0);
    }
    // Declared out here because the pointer below may refer to its text until the list has been
    // handed over. A default set to an empty text counts as none.
    std::string default_ciphers;
    const char* ciphers = options->ssl_ciphers;
    if (!ciphers && us_default_ciphers(default_ciphers) && !default_ciphers.empty())
        ciphers = default_ciphers.c_str();
    if (ciphers) {
        bool only_tls13 = false;
        std::string list = library_cipher_list(ciphers, only_tls13);
        if (only_tls13) {
            // No TLS 1.2 suite asked for: only TLS 1.3 can be agreed.
            l.SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
        } else if (l.SSL_CTX_set_cipher_list(context, list.c_str()) != 1) {
            // Only the complaint that no cipher matched can be forgiven, and only for an empty
            // list or one of known missing suites. "AES128-CCM" thus leaves TLS 1.3 alone, while
            // "FOO" fails with code 4.
            uint32_t last = l.ERR_get_error();
            if (ERR_GET_REASON(last) != SSL_R_NO_CIPHER_MATCH || !(list.empty() || names_only_missing_suites(list)))
                return fail(4);
            // Names node's library knows but this one lacks (anonymous, NULL, CCM suites...): no
            // TLS 1.2 suite is left to agree on, as there; TLS 1.3's suites stay. An empty list
            // keeps the defaults.
            if (!list.empty())
                l.SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
            l.ERR_clear_error();
        }
    }
    if (options->secure_options)
        l.SSL_CTX_set_options(context, options->secure_options);
    if (options->signature_algorithms && !kiv::net::certificate_stage::set_signature_algorithms(context, options->signature_algorithms))
        return fail(7);
    // "auto" leaves the library's own choice of curves in place.
    if (options->ecdh_curve && std::strcmp(options->ecdh_curve, "auto") != 0 && l.SSL_CTX_set1_curves_list(context, options->ecdh_curve) != 1)
        return fail(15);
    if (options->request_status)
        kiv::net::certificate_stage::request_status(context);
    return context;
}
}  // namespace

SSL_CTX* us_create_ssl_context_with_renegotiation(const us_ssl_context_options* options, uint32_t* error)
{
    SSL_CTX* context = us_create_ssl_context(options, error);
    // When both are zero the zeroed record stays as it is, which readers take as the built-in
    // limits.
    if (context && (options->client_renegotiation_limit || options->client_renegotiation_window)) {
        auto* limits = static_cast<Limits*>(tls().SSL_CTX_get_ex_data(context, slots().context_limits));
        if (limits) {
            limits->limit = options->client_renegotiation_limit;
            limits->window = options->client_renegotiation_window;
        }
    }
    return context;
}

void us_free_ssl_context(SSL_CTX* context)
{
    // Drops one reference. Connections made from the context hold their own, so it lives on, and
    // stays counted, until the last of them is freed.
    if (context)
        tls().SSL_CTX_free(context);
}

void* us_ssl_ctx_server_name_user(SSL_CTX* context) { return tls().SSL_CTX_get_ex_data(context, slots().context_server_name); }

// The shared BIO.

namespace {

us_loop_tls_data* loop_data(us_socket_t* socket) { return socket->group->loop->tls_data; }

int bio_create(BIO* bio)
{
    // The library refuses to read from or write to a BIO that is not marked as initialised.
    tls().BIO_set_init(bio, 1);
    return 1;
}

// Sends what was held for the current socket; false while some of it is still unsent.
bool send_held(us_loop_tls_data* data_record)
{
    us_socket_t* socket = data_record->current_socket;
    std::string& held = data_record->held;
    // The socket may take just a part. With 100 bytes held and 60 accepted, 40 stay and the answer
    // is false; the caller must then send nothing newer, or the records would arrive out of order.
    int written = held.empty() ? 0 : us_socket_raw_send(socket, held.data(), int(held.size()));
    held.erase(0, size_t(written));
    // On a closed socket the rest can never go out, so it is dropped and the hold ends like after
    // a full send.
    if (!held.empty() && !us_socket_is_closed(socket))
        return false;
    held.clear();
    data_record->held_ssl = nullptr;
    return true;
}

int bio_write(BIO* bio, const char* data, int length)
{
    const Library& l = tls();
    auto* data_record = static_cast<us_loop_tls_data*>(l.BIO_get_data(bio));
    l.BIO_clear_retry_flags(bio);
    if (data_record->held_ssl && data_record->current_socket->ssl == data_record->held_ssl) {
        // The full length is reported although nothing was sent, so the library treats the flight
        // as written and its handshake can finish. release_flight or the end of the FlightHold
        // decides what happens to the bytes.
        if (data_record->holding) {
            data_record->held.append(data, size_t(length));
            return length;
        }
        // The rest of a flight sent short goes first.
        if (!send_held(data_record)) {
            l.BIO_set_retry_write(bio);
            return -1;
        }
    }
    int written = us_socket_raw_send(data_record->current_socket, data, length);
    // Nothing accepted means the socket is full, not broken. The retry flag turns the -1 into
    // SSL_ERROR_WANT_WRITE instead of a failure of the connection.
    if (written == 0) {
        l.BIO_set_retry_write(bio);
        return -1;
    }
    return written;
}

int bio_read(BIO* bio, char* buffer, int length)
{
    const Library& l = tls();
    auto* data_record = static_cast<us_loop_tls_data*>(l.BIO_get_data(bio));
    l.BIO_clear_retry_flags(bio);
    // The chunk is used up. The retry flag makes the library report SSL_ERROR_WANT_READ, and the
    // handshake or read goes on when the next chunk arrives.
    if (data_record->input_length == 0) {
        l.BIO_set_retry_read(bio);
        return -1;
    }
    int n = length < data_record->input_length ? length : data_record->input_length;
    std::memcpy(buffer, data_record->input + data_record->input_offset, size_t(n));
    data_record->input_offset += n;
    data_record->input_length -= n;
    return n;
}

// The library flushes after its handshake flights and takes 0 as a failure. Nothing is buffered at
// this level, so success is true; other commands are answered as unsupported.
long bio_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

us_loop_tls_data* ensure_loop_data(us_loop_t* loop)
{
    // Created with the loop's first TLS socket and reused from then on;
    // us_internal_free_loop_tls_data releases it.
    if (loop->tls_data)
        return loop->tls_data;
    const Library& l = tls();
    auto* data = new us_loop_tls_data();
    // Room for one full read with padding before and after it; decrypted data starts after the
    // first padding.
    data->output = static_cast<char*>(std::malloc(LIBUS_RECV_BUFFER_LENGTH + LIBUS_RECV_BUFFER_PADDING * 2));
    data->bio_method = l.BIO_meth_new(BIO_TYPE_MEM, "\xC2\xB5S BIO");
    l.BIO_meth_set_create(data->bio_method, bio_create);
    l.BIO_meth_set_write(data->bio_method, bio_write);
    l.BIO_meth_set_read(data->bio_method, bio_read);
    l.BIO_meth_set_ctrl(data->bio_method, bio_ctrl);
    // The pair is made once per loop. Connections only take references to it, which works because
    // one connection of a loop runs at a time.
    data->read_bio = l.BIO_new(data->bio_method);
    data->write_bio = l.BIO_new(data->bio_method);
    l.BIO_set_data(data->read_bio, data);
    l.BIO_set_data(data->write_bio, data);
    loop->tls_data = data;
    return data;
}

bool socket_is_shut_down_plain(us_socket_t* socket) { return us_poll_type(&socket->poll) == POLL_TYPE_SOCKET_SHUT_DOWN; }

bool sent_close_notify(us_socket_t* socket) { return socket->ssl && (tls().SSL_get_shutdown(socket->ssl) & SSL_SENT_SHUTDOWN); }
bool received_close_notify(us_socket_t* socket) { return socket->ssl && (tls().SSL_get_shutdown(socket->ssl) & SSL_RECEIVED_SHUTDOWN); }

// Tested after each owner callback that may close the socket, free its TLS state or leave no
// socket at all. Going on without this test would use a connection that is gone.
bool closed_or_lost_tls(us_socket_t* socket) { return !socket || us_socket_is_closed(socket) || !socket->ssl; }

// Holds the output of a client's handshake step; the step's end or its callback lets it go.
void hold_flight(us_socket_t* socket)
{
    us_loop_tls_data* data = loop_data(socket);
    // There is room for one held flight per loop, so a nested step does not start another. Servers
    // are left out, as is a handshake already reported.
    if (data->held_ssl || !socket->ssl || (socket->tls_flags & US_TLS_SERVER)
        || (socket->tls_flags & US_TLS_HANDSHAKE_MASK) != US_TLS_HANDSHAKE_RUNNING)
        return;
    data->held_ssl = socket->ssl;
    data->holding = true;
}

// Sends the held flight, or drops it when the socket is gone or was destroyed meanwhile.
void release_flight(us_socket_t* socket)
{
    us_loop_tls_data* data = socket->group->loop->tls_data;
    if (!data || !data->holding || !socket->ssl || data->held_ssl != socket->ssl)
        return;
    // Cleared before sending: if the socket takes only a part, held_ssl stays set without holding,
    // and bio_write and us_socket_tls_on_writable know that a rest comes first.
    data->holding = false;
    if (us_socket_is_closed(socket) || socket_is_shut_down_plain(socket)) {
        data->held.clear();
        data->held_ssl = nullptr;
        return;
    }
    // send_held writes to the current socket, which may be another one by now, so it is switched
    // for the send and put back.
    us_socket_t* current = data->current_socket;
    data->current_socket = socket;
    send_held(data);
    data->current_socket = current;
}

// Covers one handshake step or read from construction to scope end, so that every early return
// either sends the collected bytes or drops them. No hold can outlast the step that began it.
struct FlightHold {
    us_loop_tls_data* data;
    explicit FlightHold(us_socket_t* socket) : data(loop_data(socket)) { hold_flight(socket); }
    ~FlightHold()
    {
        if (data->holding && data->held_ssl) {
            // The socket may have moved to a new record meanwhile; the connection is the key.
            if (data->current_socket && data->current_socket->ssl == data->held_ssl)
                release_flight(data->current_socket);
            else {
                data->holding = false;
                data->held.clear();
                data->held_ssl = nullptr;
            }
        }
    }
};

us_tls_verify_error verification_record(us_socket_t* socket)
{
    // Returned untouched when the connection is closed, shut down or broken, because then there is
    // no verification worth asking the library about.
    us_tls_verify_error record;
    if (!socket->ssl || us_socket_is_closed(socket) || socket_is_shut_down_plain(socket) || sent_close_notify(socket)
        || (socket->tls_flags & US_TLS_FATAL_ERROR))
        return record;
    return us_tls_verify_result(socket->ssl);
}

}  // namespace

namespace {
// The text of a verification failure as node reports it: its library words the self-signed
// cases with a hyphen; the others read the same in both.
const char* verify_error_text(const Library& l, long result)
{
    switch (result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return "self-signed certificate";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "self-signed certificate in certificate chain";
    default: return l.X509_verify_cert_error_string(result);
    }
}
}  // namespace

us_tls_verify_error us_tls_verify_result(SSL* ssl)
{
    us_tls_verify_error record;
    const Library& l = tls();
    // A peer certificate decides by its verification result. Without one, a resumed session or a
    // pre-shared key is accepted as proof, and otherwise the missing certificate itself is
    // reported as the error.
    X509* peer = l.SSL_get_peer_certificate(ssl);
    if (peer) {
        l.X509_free(peer);
        // Without a session there is no result to read, and 65 is reported;
        // us_tls_verify_error_code has no name for it and gives "UNSPECIFIED".
        long result = l.SSL_get_session(ssl) ? l.SSL_get_verify_result(ssl) : 65;
        if (result == X509_V_OK)
            return record;
        record.error_no = int(result);
        record.code = us_tls_verify_error_code(int(result));
        record.reason = verify_error_text(l, result);
        return record;
    }
    // No certificate: fine for resumed or pre-shared-key TLS 1.3 and suites without certificates.
    if (l.SSL_session_reused(ssl))
        return record;
    const SSL_CIPHER* cipher = l.SSL_get_current_cipher(ssl);
    if (cipher && l.SSL_CIPHER_get_auth_nid(cipher) == NID_auth_psk)
        return record;
    record.error_no = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
    record.code = "UNABLE_TO_GET_ISSUER_CERT";
    record.reason = l.X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    return record;
}

namespace {

void forget_owner_session(SSL* ssl);

us_socket_t* call_handshake(us_socket_t* socket, int success, us_tls_verify_error record)
{
    // Marked completed before the callback runs, for failures as well. The callback may write or
    // close, and both can come back to us_socket_tls_handshake, which would otherwise report the
    // same handshake twice.
    socket->tls_flags = uint8_t((socket->tls_flags & ~US_TLS_HANDSHAKE_MASK) | US_TLS_HANDSHAKE_COMPLETED);
    if (socket->ssl)
        forget_owner_session(socket->ssl);
    // A failure's alert goes out before the owner hears of it; a success's Finished only if
    // the owner keeps the socket.
    if (!success)
        release_flight(socket);
    us_loop_tls_data* data = loop_data(socket);
    bool deciding = data && data->holding && data->held_ssl == socket->ssl;
    // Lets us_socket_close_tls see that a close during the callback is a rejection, and drop the
    // held flight instead of sending it.
    if (deciding)
        data->owner_deciding = true;
    const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
    if (callbacks->on_handshake)
        callbacks->on_handshake(us_kind_socket(socket), success, record, nullptr);
    if (deciding)
        data->owner_deciding = false;
    // The owner has decided: a socket still open gets its flight sent, and for a closed or shut
    // down one release_flight drops it.
    release_flight(socket);
    return socket;
}

// After either error the library permits no further operation on the connection, SSL_shutdown
// included. That is why the callers set US_TLS_FATAL_ERROR, which the write, shutdown and close
// paths test.
bool is_ssl_or_syscall(int error) { return error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL; }

}  // namespace

void us_internal_free_loop_tls_data(us_loop_t* loop)
{
    us_loop_tls_data* data = loop->tls_data;
    if (!data)
        return;
    // The loop's connections must be freed before this, since the BIOs they share keep a bare
    // pointer to the record deleted here. The method goes after the BIOs that were made from it.
    loop->tls_data = nullptr;
    const Library& l = tls();
    l.BIO_free(data->read_bio);
    l.BIO_free(data->write_bio);
    l.BIO_meth_free(data->bio_method);
    std::free(data->output);
    delete data;
}

namespace {
// The socket whose connection the library runs now on this thread (its callbacks name only the SSL).
thread_local us_socket_t* running_socket = nullptr;

// The comparison keeps a callback for one connection from reaching another's socket: unless the
// running socket still carries this very SSL, the answer is null and the callbacks below act as if
// no hook were set.
us_socket_t* socket_of_running(const SSL* ssl) { return running_socket && running_socket->ssl == ssl ? running_socket : nullptr; }

// One set of hooks for the process, without a lock; they are meant to be set before connections
// run.
us_tls_psk_server_hook psk_server_hook = nullptr;
us_tls_psk_client_hook psk_client_hook = nullptr;

unsigned psk_server_callback(SSL* ssl, const char* identity, uint8_t* psk, unsigned max_psk)
{
    us_socket_t* socket = socket_of_running(ssl);
    // Zero is the key's length, which the library takes as no key for this identity, so the
    // handshake fails.
    return socket && psk_server_hook ? psk_server_hook(socket, identity, psk, max_psk) : 0;
}

unsigned psk_client_callback(SSL* ssl, const char* hint, char* identity, unsigned max_identity, uint8_t* psk, unsigned max_psk)
{
    us_socket_t* socket = socket_of_running(ssl);
    return socket && psk_client_hook ? psk_client_hook(socket, hint, identity, max_identity, psk, max_psk) : 0;
}

us_tls_session_store_hook session_store_hook = nullptr;
us_tls_session_lookup_hook session_lookup_hook = nullptr;

// A lookup its owner answers later: the answer waits here for the handshake's next run.
struct SessionLookup {
    // waiting is set when the owner promises an answer, and answered when it arrives. The next
    // lookup consumes the session and clears both, so one question gets one answer.
    bool waiting = false;
    bool answered = false;
    // The library caches what the owner gave; it stays the owner's (forget_owner_session).
    bool from_owner = false;
    std::string session;
};

void free_session_lookup(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<SessionLookup*>(pointer); }

int session_lookup_slot()
{
    static const int slot = tls().SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_session_lookup);
    return slot;
}

SSL_SESSION* parse_session(const std::string& bytes)
{
    // An empty or unreadable answer means no session, and a full handshake follows. Errors are
    // cleared so that a bad session does not show up as the cause of something later.
    if (bytes.empty())
        return nullptr;
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(bytes.data());
    SSL_SESSION* session = tls().d2i_SSL_SESSION(nullptr, &cursor, long(bytes.size()));
    tls().ERR_clear_error();
    return session;
}

int server_session_sink(SSL* ssl, SSL_SESSION* session)
{
    const Library& l = tls();
    us_socket_t* socket = socket_of_running(ssl);
    if (!socket || !session_store_hook)
        return 0;
    unsigned id_length = 0;
    const uint8_t* id = l.SSL_SESSION_get_id(session, &id_length);
    // The first call, without a buffer, only measures; the second one writes and moves the cursor,
    // which is why a copy of the pointer is passed.
    int length = l.i2d_SSL_SESSION(session, nullptr);
    if (!id || id_length == 0 || length <= 0)
        return 0;
    std::string bytes(size_t(length), '\0');
    uint8_t* cursor = reinterpret_cast<uint8_t*>(bytes.data());
    l.i2d_SSL_SESSION(session, &cursor);
    // When the hook returns true, the owner has the session and it leaves the library's own cache,
    // so the next resumption asks the owner.
    if (session_store_hook(socket, std::string_view(reinterpret_cast<const char*>(id), id_length), bytes))
        l.SSL_CTX_remove_session(l.SSL_get_SSL_CTX(ssl), session);
    return 0;
}

SSL_SESSION* server_session_lookup(SSL* ssl, const uint8_t* id, int id_length, int* out_copy)
{
    const Library& l = tls();
    *out_copy = 0;
    // Runs when a client offers a session id, and again each time a waiting handshake is
    // continued. The first run asks the owner and may answer that the session is pending; a later
    // one finds the answer stored by us_socket_tls_resume_session.
    auto* lookup = static_cast<SessionLookup*>(l.SSL_get_ex_data(ssl, session_lookup_slot()));
    if (lookup && lookup->answered) {
        lookup->answered = false;
        lookup->waiting = false;
        SSL_SESSION* session = parse_session(std::exchange(lookup->session, {}));
        lookup->from_owner = session != nullptr;
        return session;
    }
    // The handshake was run again before the owner answered: keep waiting, and do not ask a second
    // time.
    if (lookup && lookup->waiting)
        return l.SSL_magic_pending_session_ptr();
    us_socket_t* socket = socket_of_running(ssl);
    if (!socket || !session_lookup_hook || id_length <= 0)
        return nullptr;
    std::string found;
    int answer = session_lookup_hook(socket, std::string_view(reinterpret_cast<const char*>(id), size_t(id_length)), found);
    // 1 means that the session is in found, 2 that it will come later, and anything else that the
    // owner has none.
    if (answer != 1 && answer != 2)
        return nullptr;
    // Created only for connections whose owner took part; the slot's callback deletes it with the
    // connection.
    if (!lookup) {
        lookup = new SessionLookup();
        l.SSL_set_ex_data(ssl, session_lookup_slot(), lookup);
    }
    if (answer == 1) {
        SSL_SESSION* session = parse_session(found);
        lookup->from_owner = session != nullptr;
        return session;
    }
    lookup->waiting = true;
    // This marker makes the library stop with SSL_ERROR_PENDING_SESSION, which the handshake and
    // read paths take as waiting and not as a failure.
    return l.SSL_magic_pending_session_ptr();
}

// A TLS 1.3 hello's session id, asked of the owner (see certificate_stage::set_session_ask_hook).
int ask_owner_of_session(SSL* ssl, std::string_view id)
{
    us_socket_t* socket = socket_of_running(ssl);
    if (!socket || !session_lookup_hook)
        return 0;
    // The hook's signature needs a place for a session, but only its answer code matters here.
    std::string ignored;
    return session_lookup_hook(socket, id, ignored);
}

// A session the owner gave leaves the library's cache once its handshake is done, so the owner is
// asked again next time.
void forget_owner_session(SSL* ssl)
{
    const Library& l = tls();
    auto* lookup = static_cast<SessionLookup*>(l.SSL_get_ex_data(ssl, session_lookup_slot()));
    if (!lookup || !lookup->from_owner)
        return;
    // Cleared first, so a later handshake on the same connection does not remove a session the
    // owner never gave.
    lookup->from_owner = false;
    if (SSL_SESSION* session = l.SSL_get_session(ssl))
        l.SSL_CTX_remove_session(l.SSL_get_SSL_CTX(ssl), session);
}
}  // namespace

void us_tls_set_session_hooks(us_tls_session_store_hook store, us_tls_session_lookup_hook lookup)
{
    session_store_hook = store;
    session_lookup_hook = lookup;
    kiv::net::tls_connection::set_server_session_sink(server_session_sink);
    kiv::net::certificate_stage::set_session_ask_hook(ask_owner_of_session);
}

void us_socket_tls_resume_session(us_socket_t* socket, std::string_view session)
{
    if (!socket->ssl || us_socket_is_closed(socket))
        return;
    // The certificate stage gets the answer first, as it may be holding a question asked through
    // ask_owner_of_session. If it was not waiting, the answer belongs to the lookup below.
    if (kiv::net::certificate_stage::answer_session(socket->ssl)) {
        us_socket_tls_trigger_handshake(socket);
        return;
    }
    auto* lookup = static_cast<SessionLookup*>(tls().SSL_get_ex_data(socket->ssl, session_lookup_slot()));
    // An answer nobody asked for, or a second one, is ignored. It could otherwise be used for a
    // later question.
    if (!lookup || !lookup->waiting || lookup->answered)
        return;
    lookup->answered = true;
    lookup->session.assign(session.data(), session.size());
    // Running the handshake again makes the library repeat its lookup, which now finds the stored
    // answer.
    us_socket_tls_trigger_handshake(socket);
}

namespace {
us_tls_status_hook status_hook = nullptr;

int stage_status(SSL* ssl, std::string_view certificate, std::string_view issuer, std::string& response)
{
    us_socket_t* socket = socket_of_running(ssl);
    return socket && status_hook ? status_hook(socket, certificate, issuer, response) : 0;
}
}  // namespace

namespace {
us_tls_alpn_hook alpn_hook = nullptr;

std::string owner_alpn_choice(SSL* ssl, std::string_view offered)
{
    us_socket_t* socket = socket_of_running(ssl);
    return socket && alpn_hook ? alpn_hook(socket, offered) : std::string();
}
}  // namespace

void us_tls_set_alpn_hook(us_tls_alpn_hook hook)
{
    alpn_hook = hook;
    // The hook is stored before the chooser is installed, so the chooser does not run without it.
    // An empty choice is what the chooser returns when there is no running socket or no hook.
    kiv::net::tls_connection::set_alpn_chooser(owner_alpn_choice);
}

void us_tls_set_status_hook(us_tls_status_hook hook)
{
    status_hook = hook;
    kiv::net::certificate_stage::set_status_hook(stage_status);
}

void us_socket_tls_answer_server_name(us_socket_t* socket, SSL_CTX* context, bool refuse)
{
    // An answer that comes after the connection closed, or when no question is open, has no
    // effect. The same test guards the status answer below.
    if (!socket->ssl || us_socket_is_closed(socket) || !kiv::net::certificate_stage::waiting(socket->ssl))
        return;
    // As node's servers, a refused name closes the connection without an alert.
    if (refuse) {
        us_socket_close_tls(socket, 0, nullptr);
        return;
    }
    kiv::net::certificate_stage::answer_context(socket->ssl, context, false);
    us_socket_tls_trigger_handshake(socket);
}

void us_socket_tls_answer_status(us_socket_t* socket, std::string_view response)
{
    if (!socket->ssl || us_socket_is_closed(socket) || !kiv::net::certificate_stage::waiting(socket->ssl))
        return;
    kiv::net::certificate_stage::answer_status(socket->ssl, response);
    us_socket_tls_trigger_handshake(socket);
}

void us_tls_set_psk_hooks(us_tls_psk_server_hook server, us_tls_psk_client_hook client)
{
    psk_server_hook = server;
    psk_client_hook = client;
}

bool us_ssl_ctx_enable_psk(SSL_CTX* context, int is_server, const char* hint)
{
    const Library& l = tls();
    // Pre-shared keys through these callbacks belong to TLS 1.2 and earlier; TLS 1.3 handles them
    // differently, so the version is capped for client and server contexts.
    l.SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    if (!is_server) {
        l.SSL_CTX_set_psk_client_callback(context, psk_client_callback);
        return true;
    }
    l.SSL_CTX_set_psk_server_callback(context, psk_server_callback);
    // The hint is optional. A refused one fails the call, though the version cap and the callback
    // are already in place on the context.
    if (hint && l.SSL_CTX_use_psk_identity_hint(context, hint) != 1) {
        l.ERR_clear_error();
        return false;
    }
    return true;
}

void us_internal_tls_make_current(us_socket_t* socket, const char* input, int length)
{
    // Has to come before any library call for a socket: the BIOs read and write through the loop
    // record, and the library's callbacks find the socket through running_socket. A null input of
    // length 0 makes reads report that more data is needed.
    us_loop_tls_data* data = ensure_loop_data(socket->group->loop);
    data->current_socket = socket;
    running_socket = socket;
    data->input = input;
    data->input_length = length;
    data->input_offset = 0;
}

void us_internal_tls_free(us_socket_t* socket)
{
    if (running_socket == socket)
        running_socket = nullptr;
    if (SSL* ssl = socket->ssl) {
        // Detached before it is freed, so anything that looks at the socket meanwhile sees no TLS
        // state.
        socket->ssl = nullptr;
        us_loop_tls_data* data = socket->group->loop->tls_data;
        // Holds are matched by the address of the SSL. A leftover would be taken for the flight of
        // a later connection that happens to get the same address.
        if (data && data->held_ssl == ssl) {
            data->holding = false;
            data->held.clear();
            data->held_ssl = nullptr;
        }
        tls().SSL_free(ssl);
    }
}

// The old record is gone: no callback may reach it through the running socket.
void us_internal_tls_moved(us_socket_t*) { running_socket = nullptr; }

void us_socket_attach_tls(us_socket_t* socket, SSL_CTX* context, int is_client, const char* server_name, us_listen_socket_t* listen_socket)
{
    const Library& l = tls();
    us_loop_tls_data* data = ensure_loop_data(socket->group ? socket->group->loop : nullptr);
    // On failure the socket is left without TLS state, so callers have to look at socket->ssl to
    // learn the outcome.
    SSL* ssl = l.SSL_new(context);
    if (!ssl)
        return;
    // SSL_set_bio takes over one reference of each BIO and SSL_free drops it. Without the extra
    // ones, the first connection to close would free the loop's shared pair.
    l.BIO_up_ref(data->read_bio);
    l.BIO_up_ref(data->write_bio);
    l.SSL_set_bio(ssl, data->read_bio, data->write_bio);
    if (is_client) {
        // With explicit renegotiation the library only reports the server's request;
        // us_socket_tls_on_data then applies the limits before it agrees. Servers never accept
        // one.
        l.SSL_set_renegotiate_mode(ssl, ssl_renegotiate_explicit);
        l.SSL_set_connect_state(ssl);
        if (server_name)
            l.SSL_set_tlsext_host_name(ssl, server_name);
        // The context was not told how to verify, so this connection verifies by itself and the
        // owner still gets a result. A context with its own store keeps it; the others use the
        // process's roots, to which the set1 call adds a reference.
        if (l.SSL_CTX_get_verify_mode(context) == SSL_VERIFY_NONE) {
            l.SSL_set_verify(ssl, SSL_VERIFY_PEER, accept_every_certificate);
            X509_STORE* store = us_ssl_ctx_has_own_verify_store(context) ? nullptr : process_root_store();
            if (store)
                l.SSL_set1_verify_cert_store(ssl, store);
        }
    } else {
        l.SSL_set_accept_state(ssl);
        l.SSL_set_renegotiate_mode(ssl, ssl_renegotiate_never);
        // The way from a connection to the server-name and ticket choosers. It is a bare pointer,
        // so us_internal_listen_socket_tls_teardown clears it before the listener goes.
        l.SSL_set_ex_data(ssl, slots().connection_listen_socket, listen_socket);
    }
    socket->ssl = ssl;
    // Starts the TLS flags afresh, keeping only bit 0x80 of the earlier ones.
    socket->tls_flags = uint8_t((is_client ? 0 : US_TLS_SERVER) | (socket->tls_flags & 0x80));
}

int us_socket_tls_is_shut_down(us_socket_t* socket)
{
    // Says whether this end can still send: a socket without TLS state, one with its close_notify
    // sent and one that failed fatally all count as shut down.
    if (socket_is_shut_down_plain(socket) || !socket->ssl)
        return 1;
    return (sent_close_notify(socket) || (socket->tls_flags & US_TLS_FATAL_ERROR)) ? 1 : 0;
}

us_tls_verify_error us_socket_verify_error(us_socket_t* socket) { return verification_record(socket); }

void us_socket_tls_handshake(us_socket_t* socket)
{
    // Does nothing once the result was reported, which is why the write-ready and close paths can
    // call it freely.
    if (!socket->ssl || (socket->tls_flags & US_TLS_HANDSHAKE_MASK) != US_TLS_HANDSHAKE_RUNNING)
        return;
    const Library& l = tls();
    // A read may have completed the handshake already; then only the report to the owner is left
    // to do.
    if (l.SSL_is_init_finished(socket->ssl)) {
        call_handshake(socket, 1, verification_record(socket));
        return;
    }
    if (us_socket_is_closed(socket)) {
        call_handshake(socket, 0, us_tls_verify_error());
        return;
    }
    if (us_socket_tls_is_shut_down(socket) || received_close_notify(socket)) {
        call_handshake(socket, 0, verification_record(socket));
        return;
    }
    // From here a client's output is collected, so its last flight waits for the owner's decision.
    FlightHold hold(socket);
    int result = l.SSL_do_handshake(socket->ssl);
    if (received_close_notify(socket)) {
        us_socket_close_tls(socket, 0, nullptr);
        return;
    }
    if (result > 0) {
        call_handshake(socket, 1, verification_record(socket));
        // The flag makes the next read that runs dry call us_socket_tls_on_writable, so an owner
        // waiting to write gets its turn after the handshake.
        if (!closed_or_lost_tls(socket))
            socket->tls_flags |= US_TLS_WRITE_WANTS_READ;
        return;
    }
    int error = l.SSL_get_error(socket->ssl, result);
    // The owner looks the offered session up, or chooses the certificate; its answer goes on.
    if (error == SSL_ERROR_PENDING_SESSION || error == SSL_ERROR_WANT_X509_LOOKUP)
        return;
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // Either direction may have to move before the handshake can go on, so both a later read
        // and a write event will bring it back here.
        socket->tls_flags |= US_TLS_WRITE_WANTS_READ;
        socket->flags |= US_SOCKET_LAST_WRITE_FAILED;
        return;
    }
    if (is_ssl_or_syscall(error)) {
        // The failure has to be remembered before the queue is cleared, as the details are gone
        // afterwards.
        kiv::net::tls_connection::remember_failure(socket->ssl);
        l.ERR_clear_error();
        socket->tls_flags |= US_TLS_FATAL_ERROR;
    }
    call_handshake(socket, 0, verification_record(socket));
}

void us_socket_tls_trigger_handshake(us_socket_t* socket)
{
    if (!socket->ssl || us_socket_is_closed(socket))
        return;
    // No new bytes come with this: it continues from what the connection already received, now
    // with the owner's answer in place.
    us_internal_tls_make_current(socket, nullptr, 0);
    us_socket_tls_handshake(socket);
}

namespace {
void (*new_session_hook)(us_socket_t*) = nullptr;

// Between reads, never inside one: the hook may run script that writes or closes.
bool report_new_session(us_socket_t* socket)
{
    if (new_session_hook && socket->ssl)
        new_session_hook(socket);
    return !closed_or_lost_tls(socket);
}
}  // namespace

void us_tls_set_new_session_hook(void (*hook)(us_socket_t*)) { new_session_hook = hook; }

namespace {
void (*raw_data_hook)(us_socket_t*, const char*, int) = nullptr;
}

void us_tls_set_raw_data_hook(void (*hook)(us_socket_t*, const char*, int)) { raw_data_hook = hook; }

us_socket_t* us_socket_tls_on_data(us_socket_t* socket, char* data, int length)
{
    const Library& l = tls();
    // The encrypted bytes go up before they are processed. The hook may close the socket, hence
    // the test right after it.
    if (data && length > 0 && (socket->tls_flags & US_TLS_RAW_FORWARDING) && raw_data_hook) {
        raw_data_hook(socket, data, length);
        if (us_socket_is_closed(socket))
            return nullptr;
    }
    us_loop_tls_data* loop_record = ensure_loop_data(socket->group->loop);
    us_internal_tls_make_current(socket, data, length);
    if (us_socket_is_closed(socket))
        return nullptr;
    // A half-open socket that ended its side still reads what the peer sends until it ends too.
    bool reading_after_our_end = (socket->flags & US_SOCKET_ALLOW_HALF_OPEN) && sent_close_notify(socket)
        && !(socket->tls_flags & US_TLS_FATAL_ERROR) && !socket_is_shut_down_plain(socket);
    if (us_socket_tls_is_shut_down(socket) && !reading_after_our_end) {
        us_socket_close_tls(socket, 0, nullptr);
        return nullptr;
    }
    const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
    char* output = loop_record->output + LIBUS_RECV_BUFFER_PADDING;
    FlightHold hold(socket);
    // Goes on until the library wants more, or the connection ends. Callbacks may replace the
    // socket or run other connections, so the local state is checked and restored after each one.
    while (true) {
        int read = l.SSL_read(socket->ssl, output, LIBUS_RECV_BUFFER_LENGTH);
        if (read > 0) {
            // Data can arrive in the same chunk as the end of the handshake. The owner hears of
            // the handshake first, and may reject the peer before it sees a byte.
            if ((socket->tls_flags & US_TLS_HANDSHAKE_MASK) != US_TLS_HANDSHAKE_COMPLETED) {
                // A write inside the callback makes the socket current again with empty input,
                // which would lose the rest of this chunk. The position is saved here and put back
                // below.
                const char* input = loop_record->input;
                int remaining = loop_record->input_length;
                int offset = loop_record->input_offset;
                call_handshake(socket, 1, verification_record(socket));
                if (closed_or_lost_tls(socket))
                    return nullptr;
                loop_record->current_socket = socket;
                running_socket = socket;
                loop_record->input = input;
                loop_record->input_length = remaining;
                loop_record->input_offset = offset;
            }
            // SSL_read opens one record per call: each goes up as its own chunk, as node's do.
            const char* input = loop_record->input;
            int remaining = loop_record->input_length;
            int offset = loop_record->input_offset;
            // The callback may hand back another socket record, and reading goes on with that one;
            // null or a closed one ends it.
            us_socket_t* next = callbacks->on_data ? callbacks->on_data(us_kind_socket(socket), reinterpret_cast<const uint8_t*>(output), read) : socket;
            if (!next || us_socket_is_closed(next))
                return nullptr;
            socket = next;
            // The owner took TLS off the socket, so there is nothing left to decrypt.
            if (!socket->ssl)
                return socket;
            loop_record->current_socket = socket;
            running_socket = socket;
            loop_record->input = input;
            loop_record->input_length = remaining;
            loop_record->input_offset = offset;
            continue;
        }
        int error = l.SSL_get_error(socket->ssl, read);
        if (error == SSL_ERROR_PENDING_SESSION || error == SSL_ERROR_WANT_X509_LOOKUP) {
            // The owner looks the offered session up or chooses the certificate; nothing may
            // follow the hello meanwhile.
            if (loop_record->input_length != 0) {
                us_socket_close_tls(socket, 0, nullptr);
                return nullptr;
            }
            return socket;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // The read needs to send first; us_socket_tls_on_writable sees the flag and comes back
            // to this function.
            if (error == SSL_ERROR_WANT_WRITE)
                socket->tls_flags |= US_TLS_READ_WANTS_WRITE;
            // The library asks for more only when it has taken everything, so bytes left over mean
            // a broken state, and the connection is closed.
            if (loop_record->input_length != 0) {
                us_socket_close_tls(socket, 0, nullptr);
                return nullptr;
            }
            // The usual end of a handshake: it finished in this chunk and no data followed, so the
            // report was not made above.
            if ((socket->tls_flags & US_TLS_HANDSHAKE_MASK) == US_TLS_HANDSHAKE_RUNNING && l.SSL_is_init_finished(socket->ssl)) {
                call_handshake(socket, 1, verification_record(socket));
                if (closed_or_lost_tls(socket))
                    return nullptr;
            }
            if (!report_new_session(socket))
                return nullptr;
            // An earlier write or handshake step was waiting for incoming data, which has now been
            // read, so the write side gets its turn. The flags go first, or the two functions
            // could call each other for the same event.
            if ((socket->tls_flags & US_TLS_WRITE_WANTS_READ) && !(socket->tls_flags & US_TLS_READ_WANTS_WRITE)) {
                socket->tls_flags &= uint8_t(~(US_TLS_WRITE_WANTS_READ | US_TLS_READ_WANTS_WRITE));
                us_socket_t* next = us_socket_tls_on_writable(socket);
                if (closed_or_lost_tls(next))
                    return nullptr;
                return next;
            }
            return socket;
        }
        if (error == SSL_ERROR_WANT_RENEGOTIATE) {
            auto* limits = static_cast<Limits*>(l.SSL_CTX_get_ex_data(l.SSL_get_SSL_CTX(socket->ssl), slots().context_limits));
            // If both stored numbers are zero, or no record exists, 3 renegotiations in 600
            // seconds are allowed.
            uint32_t limit = limits && (limits->limit || limits->window) ? limits->limit : 3;
            uint32_t window = limits && (limits->limit || limits->window) ? limits->window : 600;
            auto* state = static_cast<RenegotiationState*>(l.SSL_get_ex_data(socket->ssl, slots().connection_renegotiation));
            if (!state) {
                state = static_cast<RenegotiationState*>(std::calloc(1, sizeof(RenegotiationState)));
                l.SSL_set_ex_data(socket->ssl, slots().connection_renegotiation, state);
            }
            // The phase leaves completed, so the next data read reports the new handshake to the
            // owner through the same path as the first one.
            socket->tls_flags = uint8_t((socket->tls_flags & ~US_TLS_HANDSHAKE_MASK) | US_TLS_HANDSHAKE_RENEGOTIATING);
            int64_t now = int64_t(::time(nullptr)) * 1000;
            // With the built-in limits, requests at 0, 10 and 20 seconds are counted 1, 2 and 3. A
            // fourth at 30 seconds ends the connection, while at 600 seconds it would open a new
            // window with count 1. A window of 0 never reopens.
            if (state->count == 0 || (window != 0 && now - state->window_start_ms >= int64_t(window) * 1000)) {
                state->window_start_ms = now;
                state->count = 0;
            }
            if (state->count < limit) {
                state->count++;
                // The handshake itself runs inside the following SSL_read calls. If the library
                // refuses to start it, the code falls through to the same ending as an exceeded
                // limit.
                if (l.SSL_renegotiate(socket->ssl) == 1)
                    continue;
            }
            call_handshake(socket, 0, verification_record(socket));
            if (closed_or_lost_tls(socket))
                return nullptr;
            kiv::net::tls_connection::remember_failure(socket->ssl);
            l.ERR_clear_error();
            socket->tls_flags |= US_TLS_FATAL_ERROR;
            us_socket_close_tls(socket, 0, nullptr);
            return nullptr;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            // The handshake's last flight and the peer's close_notify can come in one read.
            if ((socket->tls_flags & US_TLS_HANDSHAKE_MASK) == US_TLS_HANDSHAKE_RUNNING && l.SSL_is_init_finished(socket->ssl)) {
                call_handshake(socket, 1, verification_record(socket));
                if (closed_or_lost_tls(socket))
                    return nullptr;
            }
            // A session ticket can come in the same chunk as the end, so it is reported before the
            // socket is ended or closed.
            if (!report_new_session(socket))
                return nullptr;
            // Half-open: the peer ended its side; ours stays writable until it ends too.
            if ((socket->flags & US_SOCKET_ALLOW_HALF_OPEN) && !sent_close_notify(socket)) {
                if (callbacks->on_end)
                    callbacks->on_end(us_kind_socket(socket));
                return nullptr;
            }
            // Both sides are done, or this end does not stay open by itself: the close answers
            // with our own close_notify if it was not sent yet.
            us_socket_close_tls(socket, 0, nullptr);
            return nullptr;
        }
        if (is_ssl_or_syscall(error)) {
            kiv::net::tls_connection::remember_failure(socket->ssl);
            l.ERR_clear_error();
            socket->tls_flags |= US_TLS_FATAL_ERROR;
        }
        us_socket_close_tls(socket, 0, nullptr);
        return nullptr;
    }
}

us_socket_t* us_socket_tls_on_writable(us_socket_t* socket)
{
    us_internal_tls_make_current(socket, nullptr, 0);
    us_loop_tls_data* data = loop_data(socket);
    // The rest of a flight that was sent short goes out before anything else. While some of it is
    // still stuck, the owner must not be asked for more data.
    if (data->held_ssl && data->held_ssl == socket->ssl && !data->holding && !send_held(data))
        return socket;
    us_socket_tls_handshake(socket);
    if (closed_or_lost_tls(socket))
        return socket;
    if (socket->tls_flags & US_TLS_READ_WANTS_WRITE) {
        // Cleared before reading, so that only a new want of the read sets it again.
        socket->tls_flags &= uint8_t(~US_TLS_READ_WANTS_WRITE);
        us_socket_t* next = us_socket_tls_on_data(socket, nullptr, 0);
        if (closed_or_lost_tls(next))
            return next ? next : socket;
        socket = next;
    }
    // One comparison tests two things: the phase must be completed and the fatal flag must be
    // absent. Only then does the owner learn that it may write.
    if (!us_socket_tls_is_shut_down(socket) && (socket->tls_flags & (US_TLS_HANDSHAKE_MASK | US_TLS_FATAL_ERROR)) == US_TLS_HANDSHAKE_COMPLETED) {
        const SocketKindCallbacks* callbacks = us_socket_callbacks(socket);
        if (callbacks->on_writable)
            return callbacks->on_writable(us_kind_socket(socket));
    }
    return socket;
}

int us_socket_tls_write(us_socket_t* socket, const char* data, int length)
{
    // 0 is returned both when writing is impossible and when it has to wait, so the owner learns
    // the difference from the socket's state and not from the result.
    if (us_socket_is_closed(socket) || socket_is_shut_down_plain(socket) || us_poll_type(&socket->poll) == POLL_TYPE_SEMI_SOCKET
        || !socket->ssl || sent_close_notify(socket) || (socket->tls_flags & US_TLS_FATAL_ERROR) || length == 0)
        return 0;
    const Library& l = tls();
    us_internal_tls_make_current(socket, nullptr, 0);
    int written = l.SSL_write(socket->ssl, data, length);
    if (written > 0)
        return written;
    int error = l.SSL_get_error(socket->ssl, written);
    // The write depends on incoming data. The flag makes us_socket_tls_on_data call the write side
    // once that data was read; a full socket needs no flag, as the write event comes by itself.
    if (error == SSL_ERROR_WANT_READ)
        socket->tls_flags |= US_TLS_WRITE_WANTS_READ;
    else if (is_ssl_or_syscall(error)) {
        kiv::net::tls_connection::remember_failure(socket->ssl);
        l.ERR_clear_error();
        socket->tls_flags |= US_TLS_FATAL_ERROR;
    }
    return 0;
}

void us_socket_tls_shutdown(us_socket_t* socket)
{
    if (us_socket_is_closed(socket) || us_socket_tls_is_shut_down(socket))
        return;
    const Library& l = tls();
    us_internal_tls_make_current(socket, nullptr, 0);
    // Ends only this end's direction. A result of 0 or 1 means that the close_notify is out, and
    // the socket stays open to read what the peer still sends.
    int result = l.SSL_shutdown(socket->ssl);
    // A flight still held from an interrupted step goes out now, as nothing later would send it.
    release_flight(socket);
    // During a handshake, or with quiet shutdown, no close_notify is sent, so the plain socket is
    // shut down to let the peer see the end.
    if (l.SSL_in_init(socket->ssl) || l.SSL_get_quiet_shutdown(socket->ssl)) {
        us_internal_socket_shutdown_plain(socket);
        return;
    }
    if (result >= 0)
        return;
    int error = l.SSL_get_error(socket->ssl, result);
    if (is_ssl_or_syscall(error)) {
        kiv::net::tls_connection::remember_failure(socket->ssl);
        l.ERR_clear_error();
        socket->tls_flags |= US_TLS_FATAL_ERROR;
    }
    us_internal_socket_shutdown_plain(socket);
}

us_socket_t* us_socket_close_tls(us_socket_t* socket, int code, void* reason)
{
    // Without TLS state, or before the connection is established, there is nothing to end at this
    // level.
    if (us_socket_is_closed(socket) || !socket->ssl || us_poll_type(&socket->poll) == POLL_TYPE_SEMI_SOCKET)
        return us_socket_close(socket, code, reason);
    const Library& l = tls();
    // Closed by the owner while it decides on the peer: our Finished and any close_notify are
    // dropped, so the peer never sees a finished handshake.
    us_loop_tls_data* data = loop_data(socket);
    if (data && data->owner_deciding && data->holding && data->held_ssl == socket->ssl) {
        data->holding = false;
        data->held.clear();
        data->held_ssl = nullptr;
        return us_socket_close(socket, code, reason);
    }
    us_internal_tls_make_current(socket, nullptr, 0);
    // Lets a handshake that has finished but was not reported reach the owner before the close.
    // The callback may itself close the socket, hence the test after it.
    us_socket_tls_handshake(socket);
    if (closed_or_lost_tls(socket))
        return socket;
    // The handshake can no longer finish, so the owner is told of the failure with a
    // connection-reset record; call_handshake marks it completed, and it is not reported twice.
    if ((socket->tls_flags & US_TLS_HANDSHAKE_MASK) != US_TLS_HANDSHAKE_COMPLETED) {
        us_tls_verify_error record { -46, "ECONNRESET", "Client network socket disconnected before secure TLS connection was established" };
        call_handshake(socket, 0, record);
        if (closed_or_lost_tls(socket))
            return socket;
    }
    if (!socket_is_shut_down_plain(socket) && !sent_close_notify(socket) && !(socket->tls_flags & US_TLS_FATAL_ERROR)
        && !l.SSL_in_init(socket->ssl)) {
        us_internal_tls_make_current(socket, nullptr, 0);
        int result = l.SSL_shutdown(socket->ssl);
        // The first call sent our close_notify, and the second one looks for the peer's. With a
        // non-zero code the close does not wait for it: whatever the second call returns, the
        // socket closes below.
        if (code != 0 && result == 0)
            result = l.SSL_shutdown(socket->ssl);
        if (result < 0) {
            int error = l.SSL_get_error(socket->ssl, result);
            if (is_ssl_or_syscall(error)) {
                kiv::net::tls_connection::remember_failure(socket->ssl);
                l.ERR_clear_error();
                socket->tls_flags |= US_TLS_FATAL_ERROR;
            } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                socket->tls_flags |= US_TLS_FATAL_ERROR;
            }
        } else if (result == 0 && code == 0) {
            // close_notify sent; the descriptor closes when the peer answers or ends.
            return socket;
        }
    }
    return us_socket_close(socket, code, reason);
}

const char* us_tls_verify_error_code(int error)
{
    // Indexed by the library's verification error number, so the order is fixed: 10 gives
    // "CERT_HAS_EXPIRED" and 18 "DEPTH_ZERO_SELF_SIGNED_CERT". The first two places only keep the
    // numbering.
    static const char* const names[] = {
        nullptr, nullptr, "UNABLE_TO_GET_ISSUER_CERT", "UNABLE_TO_GET_CRL", "UNABLE_TO_DECRYPT_CERT_SIGNATURE",
        "UNABLE_TO_DECRYPT_CRL_SIGNATURE", "UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY", "CERT_SIGNATURE_FAILURE",
        "CRL_SIGNATURE_FAILURE", "CERT_NOT_YET_VALID", "CERT_HAS_EXPIRED", "CRL_NOT_YET_VALID", "CRL_HAS_EXPIRED",
        "ERROR_IN_CERT_NOT_BEFORE_FIELD", "ERROR_IN_CERT_NOT_AFTER_FIELD", "ERROR_IN_CRL_LAST_UPDATE_FIELD",
        "ERROR_IN_CRL_NEXT_UPDATE_FIELD", "OUT_OF_MEM", "DEPTH_ZERO_SELF_SIGNED_CERT", "SELF_SIGNED_CERT_IN_CHAIN",
        "UNABLE_TO_GET_ISSUER_CERT_LOCALLY", "UNABLE_TO_VERIFY_LEAF_SIGNATURE", "CERT_CHAIN_TOO_LONG", "CERT_REVOKED",
        "INVALID_CA", "PATH_LENGTH_EXCEEDED", "INVALID_PURPOSE", "CERT_UNTRUSTED", "CERT_REJECTED",
    };
    // The bounds match the table's 29 entries; extending it means raising the upper one too.
    if (error >= 2 && error <= 28)
        return names[error];
    if (error == 62)
        return "HOSTNAME_MISMATCH";
    return "UNSPECIFIED";
}

us_socket_t* us_socket_upgrade_to_tls(us_socket_t* socket, us_socket_group_t* group, uint8_t kind, SSL_CTX* context,
                                      const char* server_name, int old_extension, int new_extension)
{
    // Adopting may move the socket to a new record, so from here on only the returned pointer may
    // be used.
    us_socket_t* moved = us_socket_group_adopt(socket, group, kind, old_extension, new_extension);
    if (!moved || us_socket_is_closed(moved))
        return nullptr;
    us_socket_attach_tls(moved, context, 1, server_name, nullptr);
    // The handshake needs the peer's bytes, which a paused socket would never deliver.
    if (moved->flags & US_SOCKET_PAUSED)
        us_socket_resume(moved);
    return moved;
}

void us_socket_set_raw_forwarding(us_socket_t* socket, int on)
{
    if (on)
        socket->tls_flags |= US_TLS_RAW_FORWARDING;
    else
        socket->tls_flags &= uint8_t(~US_TLS_RAW_FORWARDING);
}

namespace {

int server_name_callback(SSL* ssl, int* alert, void*)
{
    const Library& l = tls();
    if (!ssl)
        return SSL_TLSEXT_ERR_NOACK;
    auto* listen_socket = static_cast<us_listen_socket_t*>(l.SSL_get_ex_data(ssl, slots().connection_listen_socket));
    // The listener was torn down while this connection lived on; it keeps the context it started
    // with.
    if (!listen_socket)
        return SSL_TLSEXT_ERR_OK;
    const char* name = l.SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (name && *name && listen_socket->select_server_name) {
        int refuse = 0;
        // The owner's chooser is asked first. A negative refuse postpones the answer, 0 with a
        // context switches to it, 1 refuses the name, and a larger value is the alert to send.
        // With 0 and no context, the table of names is tried next.
        SSL_CTX* chosen = listen_socket->select_server_name(listen_socket, socket_of_running(ssl), name, &refuse);
        if (refuse < 0) {
            // Answered later: the handshake waits at the certificate.
            kiv::net::certificate_stage::wait_for_context(ssl);
            return SSL_TLSEXT_ERR_OK;
        }
        if (refuse) {
            // 1: the name is refused; more: the alert to send.
            if (refuse > 1 && alert)
                *alert = refuse;
            return SSL_TLSEXT_ERR_ALERT_FATAL;
        }
        if (chosen) {
            // The connection takes its own reference to the new context, so the chooser's owner
            // may let go of its own.
            l.SSL_set_SSL_CTX(ssl, chosen);
            return SSL_TLSEXT_ERR_OK;
        }
    }
    if (!name || !*name || !listen_socket->server_names)
        return SSL_TLSEXT_ERR_OK;
    auto& entries = listen_socket->server_names->entries;
    auto found = entries.find(name);
    if (found == entries.end() && listen_socket->on_missing_server_name) {
        // The owner may add the missing name during this call, so the table is searched once more.
        // A name still unknown is served with the listener's own context.
        listen_socket->on_missing_server_name(listen_socket, name);
        found = entries.find(name);
    }
    if (found != entries.end())
        l.SSL_set_SSL_CTX(ssl, found->second.context);
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

int us_listen_socket_enable_server_names(us_listen_socket_t* listen_socket)
{
    if (!listen_socket->ssl_ctx)
        return -1;
    // Calling this again changes nothing, which is why us_listen_socket_add_server_name can do it
    // each time. A listener without TLS gives -1.
    if (!listen_socket->server_names) {
        listen_socket->server_names = new us_server_name_map();
        tls().SSL_CTX_set_tlsext_servername_callback(listen_socket->ssl_ctx, server_name_callback);
    }
    return 0;
}

int us_listen_socket_add_server_name(us_listen_socket_t* listen_socket, const char* name, SSL_CTX* context, void* user)
{
    if (us_listen_socket_enable_server_names(listen_socket) != 0)
        return -1;
    const Library& l = tls();
    auto& entries = listen_socket->server_names->entries;
    // The first registration wins: 1 tells the caller that the name is taken, and no reference is
    // kept.
    if (entries.count(name))
        return 1;
    l.SSL_CTX_up_ref(context);
    // The user pointer is stored on the context, not per name, so a context registered under two
    // names carries the pointer given last.
    l.SSL_CTX_set_ex_data(context, slots().context_server_name, user);
    entries.emplace(name, us_server_name_map::Entry { context, user });
    return 0;
}

void us_listen_socket_remove_server_name(us_listen_socket_t* listen_socket, const char* name)
{
    if (!listen_socket->server_names)
        return;
    auto& entries = listen_socket->server_names->entries;
    auto found = entries.find(name);
    if (found == entries.end())
        return;
    // Only the table's reference goes. Connections that already switched to this context hold
    // their own and continue.
    tls().SSL_CTX_free(found->second.context);
    entries.erase(found);
}

void* us_socket_server_name_user(us_socket_t* socket)
{
    if (!socket->ssl)
        return nullptr;
    const Library& l = tls();
    // After a server name was matched, this is the context the connection switched to, so the
    // pointer belongs to the chosen name.
    return l.SSL_CTX_get_ex_data(l.SSL_get_SSL_CTX(socket->ssl), slots().context_server_name);
}

void us_internal_listen_socket_tls_teardown(us_listen_socket_t* listen_socket)
{
    if (!listen_socket->ssl_ctx)
        return;
    const Library& l = tls();
    us_socket_group_t* group = listen_socket->listen_group;
    // Accepted connections can outlive the listener, and their callbacks follow this pointer, so
    // it is cleared on each one that still refers to it.
    auto clear_slot = [&](us_socket_t* socket) {
        if (socket->ssl && l.SSL_get_ex_data(socket->ssl, slots().connection_listen_socket) == listen_socket)
            l.SSL_set_ex_data(socket->ssl, slots().connection_listen_socket, nullptr);
    };
    for (us_socket_t* socket = group->sockets_head; socket; socket = socket->next)
        clear_slot(socket);
    // Sockets waiting in the loop's low-priority list are not found by walking the group, so they
    // need a pass of their own.
    for (us_socket_t* socket = group->loop->low_priority_head; socket; socket = socket->next)
        clear_slot(socket);
    if (us_server_name_map* map = listen_socket->server_names) {
        listen_socket->server_names = nullptr;
        for (auto& [name, entry] : map->entries)
            l.SSL_CTX_free(entry.context);
        delete map;
    }
    SSL_CTX* context = listen_socket->ssl_ctx;
    // Emptied before the reference is dropped, so a second teardown returns at the top.
    listen_socket->ssl_ctx = nullptr;
    l.SSL_CTX_free(context);
}

void us_socket_tls_set_server_name(us_socket_t* socket, const char* name)
{
    // The name travels in the client's first message, so this has to happen before the handshake
    // starts.
    if (socket->ssl && name && *name)
        tls().SSL_set_tlsext_host_name(socket->ssl, name);
}

int us_socket_tls_check_host(us_socket_t* socket, const char* name) { return us_tls_check_host(socket->ssl, name); }

int us_tls_check_host(SSL* ssl, const char* name)
{
    if (!ssl || !name)
        return 0;
    const Library& l = tls();
    X509* peer = l.SSL_get_peer_certificate(ssl);
    if (!peer)
        return 0;
    unsigned char probe[16];
    bool is_address = ::inet_pton(AF_INET, name, probe) == 1 || ::inet_pton(AF_INET6, name, probe) == 1;
    int result = is_address ? l.X509_check_ip_asc(peer, name, 0) : l.X509_check_host(peer, name, std::strlen(name), 0, nullptr);
    l.X509_free(peer);
    // The library can also return negative values for errors, and those must not count as a match.
    return result == 1;
}

namespace {

std::string der_of(const Library& l, X509* certificate)
{
    std::string der;
    // Measured first, then written; writing moves the cursor, not the string. Callers take an
    // empty result as a certificate that could not be encoded.
    int length = l.i2d_X509(certificate, nullptr);
    if (length <= 0)
        return der;
    der.resize(size_t(length));
    auto* cursor = reinterpret_cast<unsigned char*>(der.data());
    if (l.i2d_X509(certificate, &cursor) != length)
        der.clear();
    return der;
}

}  // namespace

std::vector<std::string> us_socket_tls_certificates(us_socket_t* socket, int peer) { return us_tls_certificates(socket->ssl, peer); }

namespace {

// A chain the peer sent short of its root goes on with the issuers this end trusts, as the peer
// was verified against them.
void add_known_issuers(SSL* ssl, X509* top, std::vector<std::string>& chain)
{
    const Library& l = tls();
    X509_STORE* store = l.SSL_CTX_get_cert_store(l.SSL_get_SSL_CTX(ssl));
    X509_STORE_CTX* lookup = store ? l.X509_STORE_CTX_new() : nullptr;
    if (!lookup)
        return;
    if (l.X509_STORE_CTX_init(lookup, store, top, nullptr) == 1) {
        // current owns a reference in every round: this one for the start, then the one that comes
        // with each issuer found. That keeps the release at the end of a round the same for all of
        // them.
        l.X509_up_ref(top);
        X509* current = top;
        // Stops at a certificate that issued itself, and after ten issuers in any case.
        for (int depth = 0; depth < 10 && l.X509_check_issued(current, current) != X509_V_OK; ++depth) {
            X509* issuer = nullptr;
            if (l.X509_STORE_CTX_get1_issuer(&issuer, lookup, current) != 1 || !issuer)
                break;
            std::string der = der_of(l, issuer);
            // An issuer already in the chain ends the walk, so authorities that issued each other
            // are not listed again and again.
            bool known = der.empty() || std::find(chain.begin(), chain.end(), der) != chain.end();
            if (!known)
                chain.push_back(std::move(der));
            l.X509_free(current);
            current = issuer;
            if (known)
                break;
        }
        l.X509_free(current);
    }
    l.X509_STORE_CTX_free(lookup);
    // A lookup that finds no issuer may leave errors behind, which must not be blamed on the
    // connection later.
    l.ERR_clear_error();
}

}  // namespace

std::vector<std::string> us_tls_certificates(SSL* ssl, int peer)
{
    std::vector<std::string> chain;
    if (!ssl)
        return chain;
    const Library& l = tls();
    if (!peer) {
        // For this end only the leaf is given, without its chain.
        if (X509* own = l.SSL_get_certificate(ssl)) {
            std::string der = der_of(l, own);
            if (!der.empty())
                chain.push_back(std::move(der));
        }
        return chain;
    }
    // A server's view of the chain leaves out the client's leaf, a client's starts with it.
    X509* leaf = l.SSL_get_peer_certificate(ssl);
    if (leaf) {
        std::string der = der_of(l, leaf);
        if (der.empty()) {
            l.X509_free(leaf);
            return chain;
        }
        chain.push_back(std::move(der));
    }
    X509* top = leaf;
    if (const auto* sent = reinterpret_cast<const _STACK*>(l.SSL_get_peer_cert_chain(ssl))) {
        size_t count = l.sk_num(sent);
        for (size_t i = 0; i < count; ++i) {
            auto* certificate = static_cast<X509*>(l.sk_value(sent, i));
            std::string der = der_of(l, certificate);
            // The sent chain may begin with the leaf already added, which is then skipped. If the
            // peer sent L and I, and R issued I, the list becomes L, I, and add_known_issuers
            // appends R from the store.
            if (!der.empty() && (chain.empty() || der != chain.front()))
                chain.push_back(std::move(der));
            // Ends as the last certificate sent, from which the search for issuers goes on. With
            // no chain it stays the leaf, so the leaf must not be released before that search.
            top = certificate;
        }
    }
    if (top)
        add_known_issuers(ssl, top, chain);
    if (leaf)
        l.X509_free(leaf);
    return chain;
}

int us_socket_tls_received_close_notify(us_socket_t* socket) { return received_close_notify(socket); }
