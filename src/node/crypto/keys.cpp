/*
 * Gives scripts asymmetric keys through BoringSSL: they are read, written, generated, compared and
 * used for signatures, RSA encryption and key agreement. Scripts hold KeyHandle cells, and the
 * host functions registered by create_keys_binding take those cells and ask which of three native
 * forms a cell carries before doing anything with it. Reading tries the library first and then
 * this program's own readers for key types it refuses, collecting the outcome in a ParseResult
 * that answer_parse turns into a handle, a number or an exception. Slow operations run either at
 * once or, given a callback, as a KeyJob: work on a pool thread, then the answer on the script
 * thread. The library's per-thread error queue is shared state throughout, so it is cleared before
 * an operation whose errors are to be reported.
 */
#include "node/crypto/keys.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_keys.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/crypto_error.h"
#include "node/crypto/curve448_keys.h"
#include "node/crypto/dh_keys.h"
#include "node/crypto/pkcs8_encryption.h"
#include "node/crypto/ec_explicit.h"
#include "node/crypto/rsa_pss.h"
#include "node/crypto/sign.h"
#include "node/crypto/x509.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/gated_pool_answer.h"
#include "vm/virtual_machine.h"

namespace kiv::node_crypto {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

// The global object's slot holding the structure of key handles.
constexpr unsigned key_handle_structure_slot = lazy_value::key_handle_structure;

// The garbage-collected owner of one native key. A handle is made with one of key(), dh() and
// curve448() set and the others null, so code must test dh() and curve448(), or key() for null,
// before passing key() to the library. The private flag, the RSA-PSS restrictions and the
// explicit-parameters mark travel beside the key, because the native key object does not carry
// them for this code.
class KeyHandle final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    // The cell must live in the space for destructible objects: cells in an ordinary space are
    // swept without a destructor call, and the native key would then never be freed.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    // Takes over the caller's reference to `key`, which the destructor frees, so the caller must
    // not free it afterwards. The size estimate for a 2048-bit RSA key, whose EVP_PKEY_size is 256
    // bytes, is 256 + 8 * 256 = 2304 bytes.
    static KeyHandle* create(JSC::VM& vm, JSC::Structure* structure, EVP_PKEY* key, bool is_private)
    {
        auto* handle = new (NotNull, JSC::allocateCell<KeyHandle>(vm)) KeyHandle(vm, structure, key, is_private);
        handle->finishCreation(vm);
        // An RSA key holds eight numbers of about the modulus' size and the library's Montgomery
        // tables; the other kinds are far smaller.
        handle->native_bytes_ = 256 + (key ? 8 * static_cast<size_t>(boring_keys().EVP_PKEY_size(key)) : 0);
        // The collector sees only the small cell. Reporting the native bytes lets a script that
        // makes many keys trigger collections in time, and the same figure is reported again when
        // the cell is visited.
        vm.heap.reportExtraMemoryAllocated(handle, handle->native_bytes_);
        return handle;
    }

    // A Diffie-Hellman key, which the library cannot hold in an EVP_PKEY (key() is null then).
    static KeyHandle* create(JSC::VM& vm, JSC::Structure* structure, DhPointer dh, bool is_private)
    {
        auto* handle = new (NotNull, JSC::allocateCell<KeyHandle>(vm)) KeyHandle(vm, structure, nullptr, is_private);
        // Ownership moves from the smart pointer into the raw field; from here on the destructor
        // is what frees the DH key.
        handle->dh_ = dh.release();
        handle->finishCreation(vm);
        // The estimate counts six numbers of the prime's size: for a 2048-bit prime, DH_size is
        // 256 and the sum is 256 + 6 * 256 = 1792 bytes.
        handle->native_bytes_ = 256 + 6 * static_cast<size_t>(cipher_boring().DH_size(handle->dh_));
        vm.heap.reportExtraMemoryAllocated(handle, handle->native_bytes_);
        return handle;
    }

    // An Ed448 or X448 key, which the library cannot hold either (key() is null then).
    static KeyHandle* create(JSC::VM& vm, JSC::Structure* structure, Curve448Pointer curve448, bool is_private)
    {
        auto* handle = new (NotNull, JSC::allocateCell<KeyHandle>(vm)) KeyHandle(vm, structure, nullptr, is_private);
        handle->curve448_ = std::move(curve448);
        handle->finishCreation(vm);
        handle->native_bytes_ = 256;
        vm.heap.reportExtraMemoryAllocated(handle, handle->native_bytes_);
        return handle;
    }

    // The collector calls this with a plain cell pointer. JSC cells have no virtual destructor, so
    // the destructor is named explicitly on the concrete type.
    static void destroy(JSC::JSCell* cell) { static_cast<KeyHandle*>(cell)->KeyHandle::~KeyHandle(); }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    EVP_PKEY* key() const { return key_; }
    DH* dh() const { return dh_; }
    const Curve448Pointer& curve448() const { return curve448_; }
    bool is_private() const { return is_private_; }
    // An RSA-PSS key's restrictions; null for every other key.
    const RsaPssParams* pss() const { return pss_ ? &*pss_ : nullptr; }
    // Restrictions are attached after creation, since create() does not take them. Code that makes
    // a new handle from an existing one has to copy them over, as publicPart does, or the copy
    // would act as a plain RSA key.
    void set_pss(const std::optional<RsaPssParams>& pss) { pss_ = pss; }
    // An EC key generated to be written with explicit parameters rather than its curve's name.
    bool explicit_ec() const { return explicit_ec_; }
    // Only records how the key is to be written; the EVP_PKEY itself is the same as for a named
    // curve.
    void set_explicit_ec(bool value) { explicit_ec_ = value; }

    // Runs while the collector sweeps, when other cells may already be gone, so it may touch
    // native memory only and no engine object.
    ~KeyHandle()
    {
        EVP_PKEY* key = key_;
        key_ = nullptr;
        if (key)
            boring_keys().EVP_PKEY_free(key);
        // Wrapping the raw pointer hands it to the owner type's deleter, which frees it at the end
        // of the destructor. With a null pointer nothing happens.
        DhPointer dh(dh_);
        dh_ = nullptr;
        curve448_.reset();
    }

private:
    // `key` may be null: the DH and Curve448 forms of create() pass null and fill their own field
    // right after.
    KeyHandle(JSC::VM& vm, JSC::Structure* structure, EVP_PKEY* key, bool is_private)
        : Base(vm, structure)
        , key_(key)
        , is_private_(is_private)
    {
    }

    // An owned reference, released in the destructor. Code that needs the key beyond the handle's
    // life, such as a pool job, has to take its own reference with EVP_PKEY_up_ref.
    EVP_PKEY* key_;
    DH* dh_ = nullptr;
    Curve448Pointer curve448_;
    // Stays 0 until create() has finished the cell and computed the estimate. It does not change
    // afterwards, so what is reported on allocation and on each visit agrees.
    size_t native_bytes_ = 0;
    std::optional<RsaPssParams> pss_;
    bool explicit_ec_ = false;
    // What the creator declared, not something read back from the native key. Exporting secret
    // numbers in keyComponents and taking the public half in publicPart depend on this flag, so a
    // wrong value at creation would mislabel the key.
    bool is_private_;
};

// This class record is what jsDynamicCast compares against in handle_of, and so what separates a
// key handle from any other script object.
const JSC::ClassInfo KeyHandle::s_info = { "KeyHandle"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(KeyHandle) };

template<typename Visitor>
void KeyHandle::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<KeyHandle*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // Repeats the native size for a live cell. Without it the bytes reported at creation would
    // drop out of the heap's accounting after a collection.
    visitor.reportExtraMemoryVisited(self->native_bytes_);
}
DEFINE_VISIT_CHILDREN(KeyHandle);

// The create() calls here all pass this structure, so handles made by parsing, generation and
// copying have the same class and are accepted alike by handle_of.
JSC::Structure* handle_structure(JSC::JSGlobalObject* lexical)
{
    return handle_structure_in_slot<KeyHandle, key_handle_structure_slot>(lexical);
}

// Owning wrappers: one owner, released once.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { boring_keys().EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { boring_keys().BIO_free(bio); }
};
struct BignumDeleter {
    // Clears the number's memory before freeing it, because private scalars pass through this
    // pointer type as well as public coordinates.
    void operator()(BIGNUM* number) const { boring_keys().BN_clear_free(number); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { boring_keys().EVP_PKEY_CTX_free(context); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using BioPointer = std::unique_ptr<BIO, BioDeleter>;
using BignumPointer = std::unique_ptr<BIGNUM, BignumDeleter>;
using ContextPointer = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

// Answers null for anything that is not a key handle, including the undefined of a missing
// argument, so callers need one null test and no separate type check.
KeyHandle* handle_of(JSValue value)
{
    return JSC::jsDynamicCast<KeyHandle*>(value);
}

JSC::EncodedJSValue throw_not_a_handle(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    return JSC::throwVMTypeError(global, scope, "expected a key handle"_s);
}

// The passphrase a reader asks for: none configured answers -1, which the library reports as a
// failed password read (node's "Passphrase required").
int passphrase_callback(char* buffer, int size, int, void* user)
{
    // `user` is the vector passed to the reader as its opaque pointer, or null when the script
    // gave no passphrase. The copied bytes are not null-terminated; the returned length tells the
    // library how many count.
    auto* passphrase = static_cast<const std::vector<uint8_t>*>(user);
    if (!passphrase)
        return -1;
    // A passphrase longer than the library's buffer is refused rather than cut, since a shortened
    // one would decrypt to garbage or report a misleading error.
    if (passphrase->size() > static_cast<size_t>(size))
        return -1;
    if (!passphrase->empty())
        std::memcpy(buffer, passphrase->data(), passphrase->size());
    // An empty passphrase returns 0, which the library's readers treat like a failed read. That is
    // why parse_private tries the empty passphrase by separate routes first.
    return static_cast<int>(passphrase->size());
}

// The numbers reach the script through answer_parse, so they are a contract with it and must not
// be renumbered.
enum class ParseOutcome : int { unrecognized = 0, passphrase_required = 1, failed = 2 };

// At most one of `key`, `dh` and `curve448` is meant to be filled, and answer_parse looks for them
// in that order before it considers `outcome`. The outcome therefore has no meaning once a key is
// present. A `code` of 0 means there is no library error to throw.
struct ParseResult {
    KeyPointer key;
    DhPointer dh;
    std::optional<RsaPssParams> pss;
    Curve448Pointer curve448;
    bool explicit_ec = false;
    ParseOutcome outcome = ParseOutcome::failed;
    uint32_t code = 0;
};

// The oldest queued error, read after a library call: a failed password read is the passphrase
// case (when `passphrase_case` allows it); any other code a failure with that code.
bool classify_queue(ParseResult& result, bool passphrase_case)
{
    // Peeking leaves the queue as it is; the caller clears it when done. The oldest entry is used
    // because later ones are usually follow-on errors of the first.
    uint32_t code = boring().ERR_peek_error();
    if (!code)
        return false;
    // Callers mostly pass `!passphrase` here: without a passphrase a failed password read means
    // one is needed, but with one supplied the same error is an ordinary failure and must not make
    // the script ask again.
    if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_BAD_PASSWORD_READ && passphrase_case) {
        result.outcome = ParseOutcome::passphrase_required;
    } else {
        result.outcome = ParseOutcome::failed;
        result.code = code;
    }
    // A queued error outranks a returned key, so a key read while errors were recorded is freed
    // and not handed out.
    result.key.reset();
    return true;
}

EVP_PKEY* parse_spki(const uint8_t* data, size_t size)
{
    // The d2i functions advance the pointer they are given, so they get a copy and `data` keeps
    // pointing at the start.
    const uint8_t* cursor = data;
    return boring_keys().d2i_PUBKEY(nullptr, &cursor, static_cast<long>(size));
}

EVP_PKEY* parse_pkcs1_public(const uint8_t* data, size_t size)
{
    const BoringKeys& k = boring_keys();
    const uint8_t* cursor = data;
    RSA* rsa = k.d2i_RSAPublicKey(nullptr, &cursor, static_cast<long>(size));
    if (!rsa)
        return nullptr;
    EVP_PKEY* key = k.EVP_PKEY_new();
    // Assigning moves ownership of `rsa` into the key only when it succeeds. On failure both
    // objects still belong to this function and are freed separately.
    if (!key || !k.EVP_PKEY_assign_RSA(key, rsa)) {
        k.RSA_free(rsa);
        if (key)
            k.EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

EVP_PKEY* parse_certificate_key(const uint8_t* data, size_t size)
{
    const BoringKeys& k = boring_keys();
    const uint8_t* cursor = data;
    X509* certificate = k.d2i_X509(nullptr, &cursor, static_cast<long>(size));
    if (!certificate)
        return nullptr;
    // X509_get_pubkey returns a reference of its own, so the certificate can be freed before the
    // key is returned.
    EVP_PKEY* key = k.X509_get_pubkey(certificate);
    k.X509_free(certificate);
    return key;
}

// A PEM public key: the first "PUBLIC KEY", "RSA PUBLIC KEY" or "CERTIFICATE" block that parses,
// anywhere in the text.
ParseResult parse_public_pem(const uint8_t* data, size_t size)
{
    const BoringKeys& k = boring_keys();
    ParseResult result;
    result.outcome = ParseOutcome::unrecognized;
    // The stream reads straight from `data` without copying it, so the bytes must stay valid until
    // the stream is gone.
    BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
    if (!bio) {
        result.outcome = ParseOutcome::failed;
        return result;
    }
    // The order of the labels decides, not the position in the text: when a certificate stands
    // before a "PUBLIC KEY" block and both parse, the public key is the one returned. The index
    // also selects the parser below.
    static const char* const labels[] = { "PUBLIC KEY", "RSA PUBLIC KEY", "CERTIFICATE" };
    for (int label = 0; label < 3; label++) {
        // Each search reads the stream forward past the blocks it skips, so it has to be rewound
        // before looking for the next label.
        if (k.BIO_reset(bio.get()) != 1)
            continue;
        uint8_t* der = nullptr;
        long der_size = 0;
        char* name = nullptr;
        char* header = nullptr;
        (void)name;
        (void)header;
        // A missing label leaves an error in the queue, which is cleared because the next label
        // may still match.
        if (!k.PEM_bytes_read_bio(&der, &der_size, nullptr, labels[label], bio.get(), nullptr, nullptr)) {
            boring().ERR_clear_error();
            continue;
        }
        EVP_PKEY* key = label == 0 ? parse_spki(der, der_size) : label == 1 ? parse_pkcs1_public(der, der_size) : parse_certificate_key(der, der_size);
        // The library refuses SubjectPublicKeyInfo with the RSA-PSS identifier or with explicit
        // curve parameters, so the same bytes go to this program's readers in that order. `params`
        // is kept only when the PSS reader succeeded.
        if (!key && label == 0) {
            RsaPssParams params;
            if ((key = parse_rsa_pss_public(der, der_size, params)))
                result.pss = params;
            else
                key = parse_explicit_ec_public(der, der_size, result.explicit_ec);
        }
        std::memset(der, 0, der_size);
        k.OPENSSL_free(der);
        boring().ERR_clear_error();
        if (key) {
            result.key.reset(key);
            result.outcome = ParseOutcome::unrecognized;
            return result;
        }
    }
    // No label gave a key. The outcome is still `unrecognized` with code 0, so the script receives
    // a number instead of an exception.
    return result;
}

// The script passes these as plain integers that are cast without a range check. A value outside
// the list is still valid for an enum with a fixed type; it matches no named branch, so the DER
// parsers find no key for it.
enum class KeyEncoding : int { pkcs1 = 0, pkcs8 = 1, spki = 2, sec1 = 3 };

ParseResult parse_public(bool pem, KeyEncoding type, const uint8_t* data, size_t size)
{
    if (pem)
        return parse_public_pem(data, size);
    ParseResult result;
    // DER carries no label, so the stated encoding picks the parser and no other is tried. A
    // private-key encoding asked for here gives null and ends as `unrecognized`.
    EVP_PKEY* key = type == KeyEncoding::pkcs1 ? parse_pkcs1_public(data, size) : type == KeyEncoding::spki ? parse_spki(data, size) : nullptr;
    RsaPssParams params;
    // Same fallback as for PEM text: first RSA-PSS, then explicit curve parameters, and only for
    // SubjectPublicKeyInfo.
    if (!key && type == KeyEncoding::spki && (key = parse_rsa_pss_public(data, size, params)))
        result.pss = params;
    if (!key && type == KeyEncoding::spki)
        key = parse_explicit_ec_public(data, size, result.explicit_ec);
    if (key)
        result.key.reset(key);
    else
        result.outcome = ParseOutcome::unrecognized;
    boring().ERR_clear_error();
    return result;
}

// Whether DER data is an encrypted PKCS#8 structure: a SEQUENCE whose first element is not the
// INTEGER version of an unencrypted one.
bool is_encrypted_pkcs8(const uint8_t* data, size_t size)
{
    // Two bytes are needed for the tag and the first length byte; 0x30 is the DER tag of a
    // SEQUENCE.
    if (size < 2 || data[0] != 0x30)
        return false;
    size_t length = 0;
    size_t offset = 0;
    // Short form: the byte is the length itself, cut down to what is really there. For the header
    // 30 05 followed by only three bytes, the length becomes 3.
    if (data[1] < 0x80) {
        length = data[1] < size - 2 ? data[1] : size - 2;
        offset = 2;
    } else {
        // Long form: the low seven bits count the length bytes that follow. For 30 82 04 BE the
        // count is 2, the length 0x04BE = 1214, and the contents start at offset 4.
        size_t count = data[1] & 0x7f;
        // The length bytes must all be present, and more than eight of them would not fit a 64-bit
        // size.
        if (size < count + 2 || count > 8)
            return false;
        for (size_t i = 0; i < count; i++)
            length = (length << 8) | data[2 + i];
        // Limiting the length to the bytes after the header makes a nonzero length prove that
        // data[offset] exists, which the final test relies on.
        if (length > size - count - 2)
            length = size - count - 2;
        offset = count + 2;
    }
    // 0x02 is the DER tag of INTEGER. An unencrypted structure begins with its version number,
    // while an encrypted one begins with the SEQUENCE naming its algorithm. An empty SEQUENCE
    // counts as not encrypted.
    return length != 0 && data[offset] != 0x02;
}

// An encrypted PKCS#8 key under the empty passphrase, which the library's readers take for a
// failed passphrase read: null when the data is no such key.
EVP_PKEY* parse_pkcs8_empty_passphrase(bool pem, const uint8_t* data, size_t size)
{
    // Goes around the password callback by handing the encrypted structure straight to the PKCS#8
    // parser with a password of length 0. Failure for whatever reason gives null with a cleared
    // queue, so the caller can go on to its other readers.
    const BoringKeys& k = boring_keys();
    uint8_t* der = nullptr;
    long der_size = 0;
    if (pem) {
        BIO* bio = k.BIO_new_mem_buf(data, static_cast<int>(size));
        const bool found = bio && k.PEM_bytes_read_bio(&der, &der_size, nullptr, "ENCRYPTED PRIVATE KEY", bio, nullptr, nullptr);
        if (bio)
            k.BIO_free(bio);
        if (!found)
            return nullptr;
    }
    CBS cbs;
    // The CBS is only a view, so `der` may be wiped and freed once parsing is over and not before.
    k.CBS_init(&cbs, pem ? der : data, pem ? der_size : size);
    // The pointer is not null although the length is 0: the passphrase is given and empty, not
    // absent.
    char empty[1] = { 0 };
    EVP_PKEY* key = k.PKCS8_parse_encrypted_private_key(&cbs, empty, 0);
    if (der) {
        std::memset(der, 0, der_size);
        k.OPENSSL_free(der);
    }
    boring().ERR_clear_error();
    return key;
}

// A traditional encrypted PEM key ("Proc-Type: 4,ENCRYPTED" with "DEK-Info") under the empty
// passphrase, which the library's reader refuses to ask for: null when the text is no such key.
EVP_PKEY* parse_traditional_pem_empty_passphrase(const uint8_t* data, size_t size)
{
    // Does by hand what the library's PEM reader does for a passphrase it accepts: read the block
    // undecrypted, take cipher and IV from the header, derive the key, decrypt, and parse the
    // result as DER.
    const BoringKeys& k = boring_keys();
    const CipherBoring& c = cipher_boring();
    BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
    char* name = nullptr;
    char* header = nullptr;
    uint8_t* der = nullptr;
    long der_size = 0;
    EVP_PKEY* key = nullptr;
    // Reads the first block of the text whatever its label, with the body decoded from base64 but
    // still encrypted.
    if (bio && k.PEM_read_bio(bio.get(), &name, &header, &der, &der_size)) {
        const std::string_view label(name);
        EVP_CIPHER_INFO info {};
        const bool traditional = label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY" || label == "DSA PRIVATE KEY";
        // A block without encryption headers also passes the header parser, but with a null
        // cipher. The extra test leaves such keys to the normal reader.
        if (traditional && k.PEM_get_EVP_CIPHER_INFO(header, &info) && info.cipher) {
            uint8_t secret[EVP_MAX_KEY_LENGTH];
            static const char empty[1] = { 0 };
            // Decryption may write up to a block beyond the input length before the padding is
            // removed, hence the extra room.
            std::vector<uint8_t> plain(static_cast<size_t>(der_size) + EVP_MAX_BLOCK_LENGTH);
            int written = 0;
            int last = 0;
            EVP_CIPHER_CTX* context = c.EVP_CIPHER_CTX_new();
            // The library's own derivation: one MD5 round over the passphrase and the IV's first 8 bytes.
            const bool decrypted = context && k.EVP_BytesToKey(info.cipher, boring().EVP_md5(), info.iv, reinterpret_cast<const uint8_t*>(empty), 0, 1, secret, nullptr)
                && c.EVP_CipherInit_ex(context, info.cipher, nullptr, secret, info.iv, 0)
                && c.EVP_CipherUpdate(context, plain.data(), &written, der, static_cast<int>(der_size))
                && c.EVP_CipherFinal_ex(context, plain.data() + written, &last);
            if (context)
                c.EVP_CIPHER_CTX_free(context);
            // A wrong passphrase normally shows up as bad padding in the final step, in which case
            // no parsing is tried. The plain length is the sum of both steps' output.
            if (decrypted) {
                const uint8_t* cursor = plain.data();
                key = k.d2i_AutoPrivateKey(nullptr, &cursor, written + last);
            }
            // Wiped whether or not decryption worked. OPENSSL_cleanse is used because the compiler
            // may not drop it, unlike a memset on memory about to be released.
            c.OPENSSL_cleanse(secret, sizeof secret);
            c.OPENSSL_cleanse(plain.data(), plain.size());
        }
    }
    if (der) {
        c.OPENSSL_cleanse(der, static_cast<size_t>(der_size));
        k.OPENSSL_free(der);
    }
    // Label and header are still null when no block was read, and OPENSSL_free accepts null.
    k.OPENSSL_free(name);
    k.OPENSSL_free(header);
    boring().ERR_clear_error();
    return key;
}

// PKCS#8 DER (encrypted when a passphrase is given) of an RSA-PSS key or a secp256k1 key, which
// the library refuses.
EVP_PKEY* parse_pss_pkcs8(const uint8_t* data, size_t size, bool encrypted, const std::vector<uint8_t>* passphrase, RsaPssParams& params,
    bool& pss)
{
    // Holds the decrypted structure, and `data` is redirected into it, so it has to outlive both
    // parsing attempts below. It stays empty for unencrypted input.
    std::vector<uint8_t> info;
    if (encrypted) {
        // Encrypted input without a passphrase gives null here without an error of its own; the
        // caller keeps the outcome it already had.
        if (!passphrase || !decrypt_private_key_info(data, size, passphrase->data(), passphrase->size(), info))
            return nullptr;
        data = info.data();
        size = info.size();
    }
    EVP_PKEY* key = parse_rsa_pss_private(data, size, params);
    // Tells the caller which of the two readers succeeded, and so whether `params` holds
    // restrictions that belong to the key.
    pss = key != nullptr;
    if (!key)
        key = parse_own_ec_private(data, size, true);
    cipher_boring().OPENSSL_cleanse(info.data(), info.size());
    return key;
}

// Our reading of a private key the library could not read (RSA-PSS, secp256k1): a "PRIVATE KEY",
// "ENCRYPTED PRIVATE KEY" or unencrypted "EC PRIVATE KEY" block, PKCS#8 or SEC 1 DER.
void parse_own_private(bool pem, KeyEncoding type, const uint8_t* data, size_t size, const std::vector<uint8_t>* passphrase, ParseResult& result)
{
    // Runs after the library's readers have given up. The last argument of parse_own_ec_private is
    // true where the bytes are PKCS#8 and false where they are SEC 1.
    const BoringKeys& k = boring_keys();
    RsaPssParams params;
    bool pss = false;
    EVP_PKEY* key = nullptr;
    if (pem) {
        static const char* const labels[] = { "PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "EC PRIVATE KEY" };
        for (int label = 0; label < 3 && !key; label++) {
            // A new stream for each label, so that each search starts at the beginning of the
            // text.
            BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
            uint8_t* der = nullptr;
            long der_size = 0;
            // The passphrase decrypts traditionally encrypted text (Proc-Type and DEK-Info).
            void* user = const_cast<std::vector<uint8_t>*>(passphrase);
            if (!bio || !k.PEM_bytes_read_bio(&der, &der_size, nullptr, labels[label], bio.get(), passphrase_callback, user))
                continue;
            // The label index doubles as the format: 0 is plain PKCS#8, 1 is encrypted PKCS#8 and
            // 2 is SEC 1.
            key = label == 2 ? parse_own_ec_private(der, static_cast<size_t>(der_size), false)
                             : parse_pss_pkcs8(der, static_cast<size_t>(der_size), label == 1, passphrase, params, pss);
            cipher_boring().OPENSSL_cleanse(der, static_cast<size_t>(der_size));
            k.OPENSSL_free(der);
        }
    } else if (type == KeyEncoding::pkcs8) {
        key = parse_pss_pkcs8(data, size, is_encrypted_pkcs8(data, size), passphrase, params, pss);
    } else if (type == KeyEncoding::sec1) {
        key = parse_own_ec_private(data, size, false);
    }
    boring().ERR_clear_error();
    // Without a key `result` is left untouched, so the library's earlier outcome and error code
    // are what the script sees.
    if (!key)
        return;
    // Success here overrides the library's refusal, including its error code, which would
    // otherwise outlive the attempt that caused it.
    result.key.reset(key);
    if (pss)
        result.pss = params;
    result.outcome = ParseOutcome::unrecognized;
    result.code = 0;
}

ParseResult parse_private(bool pem, KeyEncoding type, const uint8_t* data, size_t size, const std::vector<uint8_t>* passphrase)
{
    // Works in three stages: the special routes for an empty passphrase, the library's reader for
    // the stated encoding, and finally parse_own_private for keys the library does not accept. The
    // first stage to yield a key ends the search.
    const BoringKeys& k = boring_keys();
    const Boring& b = boring();
    // classify_queue looks at the oldest error, so one left over from earlier work on this thread
    // would be taken for this key's failure.
    b.ERR_clear_error();
    ParseResult result;
    // An empty passphrase is a given one, unlike a null pointer. When neither route finds an
    // encrypted key, the code falls through, so an unencrypted PEM key supplied with an empty
    // passphrase is still read by the library below.
    if (passphrase && passphrase->empty() && (pem || (type == KeyEncoding::pkcs8 && is_encrypted_pkcs8(data, size)))) {
        EVP_PKEY* key = parse_pkcs8_empty_passphrase(pem, data, size);
        if (!key && pem)
            key = parse_traditional_pem_empty_passphrase(data, size);
        if (key) {
            result.key.reset(key);
            result.outcome = ParseOutcome::unrecognized;
            return result;
        }
    }
    BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
    // Leaves the default outcome, `failed` with code 0, which answer_parse returns as the number 2
    // instead of throwing.
    if (!bio)
        return result;
    void* user = const_cast<std::vector<uint8_t>*>(passphrase);
    if (pem) {
        result.key.reset(k.PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback, user));
        // When the queue is empty and there is no key either, the result is a failure without a
        // code. Otherwise classify_queue has already set the outcome.
        if (!classify_queue(result, !passphrase) && !result.key)
            result.outcome = ParseOutcome::failed;
        // Text without any key block is no key at all, as node reports it.
        if (result.code && ERR_GET_LIB(result.code) == ERR_LIB_PEM && ERR_GET_REASON(result.code) == PEM_R_NO_START_LINE) {
            result.outcome = ParseOutcome::unrecognized;
            result.code = 0;
        }
    } else if (type == KeyEncoding::pkcs1 || type == KeyEncoding::sec1) {
        uint8_t* der = nullptr;
        size_t der_size = 0;
        // Reads one complete DER element and refuses elements above 100 * 1024 = 102400 bytes, so
        // a forged length cannot cause a large allocation.
        if (k.BIO_read_asn1(bio.get(), &der, &der_size, 100 * 1024)) {
            const uint8_t* cursor = der;
            // This reader tells RSA from EC by the structure itself, which is why PKCS#1 and SEC 1
            // share one branch.
            result.key.reset(k.d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der_size)));
            std::memset(der, 0, der_size);
            k.OPENSSL_free(der);
        }
        // Bytes that are none of the accepted structures are no key, as node reports them.
        if (classify_queue(result, true) && result.outcome == ParseOutcome::failed) {
            result.outcome = ParseOutcome::unrecognized;
            result.code = 0;
        }
    } else if (type == KeyEncoding::pkcs8) {
        if (is_encrypted_pkcs8(data, size)) {
            // The callback supplies the passphrase. When there is none it fails, and the queue
            // check turns that into `passphrase_required`.
            result.key.reset(k.d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, passphrase_callback, user));
            classify_queue(result, !passphrase);
        } else {
            PKCS8_PRIV_KEY_INFO* info = k.d2i_PKCS8_PRIV_KEY_INFO_bio(bio.get(), nullptr);
            if (!info) {
                // The outcome keeps its default `failed`; only the code is added, so the script
                // gets the library's error unless a later reader accepts the bytes.
                result.code = b.ERR_peek_error();
            } else {
                // The key does not depend on the intermediate structure, which is freed straight
                // after the conversion.
                result.key.reset(k.EVP_PKCS82PKEY(info));
                k.PKCS8_PRIV_KEY_INFO_free(info);
                classify_queue(result, true);
            }
        }
    } else {
        // An encoding with no private reader: nothing was attempted, so the code is normally 0 and
        // the result is a plain failure.
        result.code = b.ERR_peek_error();
    }
    if (result.key)
        result.outcome = ParseOutcome::unrecognized;
    b.ERR_clear_error();
    // When a passphrase is needed the own readers are skipped, so that the script is told to
    // supply one. In the other cases without a key they get a chance to replace the failure.
    if (!result.key && result.outcome != ParseOutcome::passphrase_required)
        parse_own_private(pem, type, data, size, passphrase, result);
    return result;
}

// The parse result as the script takes it: a handle, or the outcome's number; a failure with a
// library code throws the library's error.
JSC::EncodedJSValue answer_parse(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ParseResult&& result, bool is_private)
{
    if (result.key) {
        // The handle takes over the reference given up by release(). Restrictions and the explicit
        // mark are added at once, before the script can see the handle.
        JSValue handle = new_key_handle(global, result.key.release(), is_private);
        static_cast<KeyHandle*>(handle.asCell())->set_pss(result.pss);
        static_cast<KeyHandle*>(handle.asCell())->set_explicit_ec(result.explicit_ec);
        return JSC::JSValue::encode(handle);
    }
    if (result.dh)
        return JSC::JSValue::encode(KeyHandle::create(global->vm(), handle_structure(global), std::move(result.dh), is_private));
    if (result.curve448)
        return JSC::JSValue::encode(KeyHandle::create(global->vm(), handle_structure(global), std::move(result.curve448), is_private));
    // Only a failure that carries a library code throws. A failure without one, and the two other
    // outcomes, are returned as their number: 0 for unrecognized, 1 for a missing passphrase, 2
    // for failed.
    if (result.outcome == ParseOutcome::failed && result.code) {
        if (JSC::JSObject* error = library_error_of(global, result.code, ""))
            JSC::throwException(global, scope, error);
        return {};
    }
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<int>(result.outcome)));
}

// A key of a type the library's readers refuse (DH, Ed448, X448): "PUBLIC KEY" or "PRIVATE KEY"
// text, SubjectPublicKeyInfo or unencrypted PKCS#8 DER, read by `parse`; null when the data holds
// none.
template<typename Parse>
auto parse_own_key(bool pem, bool is_private, const uint8_t* data, size_t size, Parse parse) -> decltype(parse(data, size))
{
    // DER goes straight to the reader; only PEM text needs its block found first. The return type
    // follows the reader, so one template serves the DH and the Curve448 pointers.
    if (!pem)
        return parse(data, size);
    const BoringKeys& k = boring_keys();
    BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
    uint8_t* der = nullptr;
    long der_size = 0;
    if (!bio || !k.PEM_bytes_read_bio(&der, &der_size, nullptr, is_private ? "PRIVATE KEY" : "PUBLIC KEY", bio.get(), nullptr, nullptr)) {
        boring().ERR_clear_error();
        return nullptr;
    }
    auto key = parse(der, static_cast<size_t>(der_size));
    // Wiped for both kinds, since the block may have been a private key.
    std::memset(der, 0, der_size);
    k.OPENSSL_free(der);
    boring().ERR_clear_error();
    return key;
}

// An encrypted PKCS#8 Ed448 or X448 key ("ENCRYPTED PRIVATE KEY" text or DER), which the
// library decrypts but cannot hold: null when the data holds none.
Curve448Pointer parse_encrypted_curve448_key(bool pem, const uint8_t* data, size_t size, const std::vector<uint8_t>& passphrase)
{
    // Errors from a missing block or a failed decryption stay in the queue here; parsePrivateKey
    // clears them after the call.
    const BoringKeys& k = boring_keys();
    uint8_t* pem_der = nullptr;
    long pem_der_size = 0;
    if (pem) {
        BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
        if (!bio || !k.PEM_bytes_read_bio(&pem_der, &pem_der_size, nullptr, "ENCRYPTED PRIVATE KEY", bio.get(), nullptr, nullptr))
            return nullptr;
    }
    std::vector<uint8_t> der;
    Curve448Pointer key;
    // Decryption yields an ordinary PKCS#8 structure, which goes to the same reader as unencrypted
    // input. A wrong passphrase and a different key type both end in null.
    if (decrypt_private_key_info(pem ? pem_der : data, pem ? static_cast<size_t>(pem_der_size) : size, passphrase.data(), passphrase.size(), der))
        key = parse_curve448_private_key(der.data(), der.size());
    std::memset(der.data(), 0, der.size());
    // `pem_der` is still null for DER input, which the library's free accepts.
    k.OPENSSL_free(pem_der);
    return key;
}

// The Ed448 or X448 key of a "CERTIFICATE" text, which the library parses but cannot hold.
Curve448Pointer parse_certificate_curve448_key(const uint8_t* data, size_t size)
{
    const BoringKeys& k = boring_keys();
    BioPointer bio(k.BIO_new_mem_buf(data, static_cast<int>(size)));
    uint8_t* der = nullptr;
    long der_size = 0;
    if (!bio || !k.PEM_bytes_read_bio(&der, &der_size, nullptr, "CERTIFICATE", bio.get(), nullptr, nullptr)) {
        boring().ERR_clear_error();
        return nullptr;
    }
    Curve448Pointer key = curve448_certificate_key(der, static_cast<size_t>(der_size));
    k.OPENSSL_free(der);
    return key;
}

// Fills `result` with a DH, Ed448 or X448 key when the data holds one.
void parse_own_key_types(ParseResult& result, bool pem, bool is_private, const uint8_t* data, size_t size)
{
    // DH is tried first and Curve448 only if that fails, so at most one of the two fields is set.
    // A certificate is looked at last, and only for public PEM text.
    result.dh = parse_own_key(pem, is_private, data, size, is_private ? parse_dh_private_key : parse_dh_public_key);
    if (!result.dh)
        result.curve448 = parse_own_key(pem, is_private, data, size, is_private ? parse_curve448_private_key : parse_curve448_public_key);
    if (!result.dh && !result.curve448 && pem && !is_private)
        result.curve448 = parse_certificate_curve448_key(data, size);
    // The library refused these bytes earlier and may have left its code; a key found here makes
    // that refusal irrelevant.
    if (result.dh || result.curve448)
        result.code = 0;
}

// parsePublicKey(data, pem, type)
JSC_DEFINE_HOST_FUNCTION(parsePublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(0), JSC::jsUndefined(), storage, bytes))
        return {};
    const bool pem = frame->argument(1).toBoolean(global);
    auto type = static_cast<KeyEncoding>(frame->argument(2).toInt32(global));
    RETURN_IF_EXCEPTION(scope, {});
    ParseResult result = parse_public(pem, type, bytes.data, bytes.size);
    // PKCS#1 DER can hold nothing but an RSA key, so the additional key types are looked for only
    // in PEM text and SubjectPublicKeyInfo.
    if (!result.key && (pem || type == KeyEncoding::spki))
        parse_own_key_types(result, pem, false, bytes.data, bytes.size);
    return answer_parse(global, scope, std::move(result), false);
}

// parsePrivateKey(data, pem, type, passphrase)
JSC_DEFINE_HOST_FUNCTION(parsePrivateKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(0), JSC::jsUndefined(), storage, bytes))
        return {};
    const bool pem = frame->argument(1).toBoolean(global);
    auto type = static_cast<KeyEncoding>(frame->argument(2).toInt32(global));
    RETURN_IF_EXCEPTION(scope, {});
    std::vector<uint8_t> passphrase;
    // Undefined and null mean no passphrase, while an empty string is a passphrase of length 0.
    // parse_private treats the two differently: the first can answer `passphrase_required`, the
    // second goes through the empty-passphrase routes.
    const bool has_passphrase = !frame->argument(3).isUndefinedOrNull();
    if (has_passphrase && !copy_argument(global, frame->argument(3), passphrase))
        return {};
    ParseResult result = parse_private(pem, type, bytes.data, bytes.size, has_passphrase ? &passphrase : nullptr);
    // Not tried when the outcome asks for a passphrase, because a key found in another block would
    // hide that request from the script.
    if (!result.key && result.outcome != ParseOutcome::passphrase_required && (pem || type == KeyEncoding::pkcs8))
        parse_own_key_types(result, pem, true, bytes.data, bytes.size);
    // The last attempt, made only with a passphrase and no key of the other kinds. A failure keeps
    // the earlier error code, so the script sees why the library refused and not the error of this
    // extra try.
    if (!result.key && !result.dh && !result.curve448 && has_passphrase && (pem || (type == KeyEncoding::pkcs8 && is_encrypted_pkcs8(bytes.data, bytes.size)))) {
        // The library's own attempt queued its refusal (or a bad decryption) first.
        uint32_t code = result.code;
        if ((result.curve448 = parse_encrypted_curve448_key(pem, bytes.data, bytes.size, passphrase)))
            result.code = 0;
        else
            result.code = code;
        boring().ERR_clear_error();
    }
    // The passphrase copy is wiped before the answer is built, so it is gone on the throwing path
    // too.
    std::memset(passphrase.data(), 0, passphrase.size());
    return answer_parse(global, scope, std::move(result), true);
}

// The bytes written to a memory stream, as a PEM string or a DER Buffer.
JSValue stream_output(JSC::JSGlobalObject* global, BIO* bio, bool pem)
{
    const uint8_t* contents = nullptr;
    size_t length = 0;
    // The pointer returned belongs to the stream; the contents must be used before the stream is
    // freed or written again. PEM is plain ASCII, so the bytes can be taken as Latin-1 characters.
    boring_keys().BIO_mem_contents(bio, &contents, &length);
    if (pem)
        return JSC::jsString(global->vm(), WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(contents), length)));
    return buffer::create_buffer(global, contents, length);
}

// A DH key's DER as a Buffer, or as PEM text under `label`; the DER is wiped.
JSValue dh_output(JSC::JSGlobalObject* global, std::vector<uint8_t>& der, const char* label, bool pem)
{
    // Despite its name it serves RSA-PSS, Curve448 and the own EC encodings as well. An undefined
    // result means the PEM text could not be written, which exportPrivateKey turns into an
    // exception.
    JSValue output;
    if (!pem) {
        output = buffer::create_buffer(global, der.data(), der.size());
    } else {
        const BoringKeys& k = boring_keys();
        BioPointer bio(k.BIO_new(k.BIO_s_mem()));
        if (bio && k.PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size())) > 0) {
            output = stream_output(global, bio.get(), true);
            // The text in the stream's memory is the key again in base64, so it is wiped too and
            // not just the DER.
            const uint8_t* contents = nullptr;
            size_t length = 0;
            k.BIO_mem_contents(bio.get(), &contents, &length);
            std::memset(const_cast<uint8_t*>(contents), 0, length);
        } else {
            output = JSC::jsUndefined();
        }
    }
    // The caller's vector is cleared in place, so `der` must not be used for a second output.
    std::memset(der.data(), 0, der.size());
    return output;
}

// An Ed448 or X448 key's PKCS#8 DER, encrypted, as a Buffer or PEM text; undefined when the
// library refuses.
JSValue encrypted_pkcs8_output(JSC::JSGlobalObject* global, const std::vector<uint8_t>& der, const EVP_CIPHER* cipher,
    const std::vector<uint8_t>& passphrase, bool pem)
{
    // Wipes only its own encrypted copy, through dh_output. The plain `der` is const here and
    // remains the caller's to clear.
    std::vector<uint8_t> encrypted;
    if (!encrypt_private_key_info(der, cipher, passphrase.data(), passphrase.size(), encrypted))
        return JSC::jsUndefined();
    return dh_output(global, encrypted, "ENCRYPTED PRIVATE KEY", pem);
}

// Whether the key is written here rather than by the library: explicit parameters, or a curve the
// library does not name.
bool own_ec_encoding(KeyHandle* handle)
{
    const BoringKeys& k = boring_keys();
    // Null for a DH or Curve448 handle and for a key that is not EC, so the answer is then false
    // and the library's writers are used.
    const EC_KEY* ec = handle->key() ? k.EVP_PKEY_get0_EC_KEY(handle->key()) : nullptr;
    return ec && (handle->explicit_ec() || !library_writes_curve(k.EC_KEY_get0_group(ec)));
}

// exportPublicKey(handle, pem, type): a string or Buffer, or throws the library's error.
JSC_DEFINE_HOST_FUNCTION(exportPublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    const bool pem = frame->argument(1).toBoolean(global);
    auto type = static_cast<KeyEncoding>(frame->argument(2).toInt32(global));
    RETURN_IF_EXCEPTION(scope, {});
    const BoringKeys& k = boring_keys();
    // Cleared so that an error thrown below comes from this export and not from earlier work on
    // the thread.
    boring().ERR_clear_error();
    // The special forms come before the library's writers because those need an EVP_PKEY. DH,
    // RSA-PSS and Curve448 have only the SubjectPublicKeyInfo form here; another encoding throws.
    if (handle->dh()) {
        std::vector<uint8_t> der;
        if (type != KeyEncoding::spki || !write_dh_public_key(handle->dh(), der))
            return throw_library_error(global, scope, "Failed to encode public key");
        return JSC::JSValue::encode(dh_output(global, der, "PUBLIC KEY", pem));
    }
    // Has to precede the general path: the restrictions live in the handle, so the library's own
    // writer would leave them out and produce an ordinary RSA key.
    if (const RsaPssParams* pss = handle->pss()) {
        std::vector<uint8_t> der;
        if (type != KeyEncoding::spki || !write_rsa_pss_public(handle->key(), *pss, der))
            return throw_library_error(global, scope, "Failed to encode public key");
        return JSC::JSValue::encode(dh_output(global, der, "PUBLIC KEY", pem));
    }
    if (handle->curve448()) {
        std::vector<uint8_t> der;
        if (type != KeyEncoding::spki)
            return throw_library_error(global, scope, "Failed to encode public key");
        write_curve448_public_key(*handle->curve448(), der);
        return JSC::JSValue::encode(dh_output(global, der, "PUBLIC KEY", pem));
    }
    // Other encodings fall through: PKCS#1 then fails below because the key is not RSA.
    if (own_ec_encoding(handle) && type == KeyEncoding::spki) {
        std::vector<uint8_t> der;
        if (!write_own_ec_public(handle->key(), handle->explicit_ec(), der))
            return throw_library_error(global, scope, "Failed to encode public key");
        return JSC::JSValue::encode(dh_output(global, der, "PUBLIC KEY", pem));
    }
    BioPointer bio(k.BIO_new(k.BIO_s_mem()));
    int written = 0;
    // For a key that is not RSA, `written` stays 0 and the export throws. Encodings other than
    // PKCS#1 are written as SubjectPublicKeyInfo.
    if (type == KeyEncoding::pkcs1) {
        RSA* rsa = k.EVP_PKEY_get0_RSA(handle->key());
        if (rsa)
            written = pem ? k.PEM_write_bio_RSAPublicKey(bio.get(), rsa) : k.i2d_RSAPublicKey_bio(bio.get(), rsa);
    } else {
        written = pem ? k.PEM_write_bio_PUBKEY(bio.get(), handle->key()) : k.i2d_PUBKEY_bio(bio.get(), handle->key());
    }
    if (written != 1)
        return throw_library_error(global, scope, "Failed to encode public key");
    return JSC::JSValue::encode(stream_output(global, bio.get(), pem));
}

// exportPrivateKey(handle, pem, type, cipherName, passphrase): a string or Buffer; undefined for
// a cipher the library does not have.
JSC_DEFINE_HOST_FUNCTION(exportPrivateKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Tries the handle's forms in the same order as exportPublicKey: DH, RSA-PSS, Curve448, the
    // own EC encodings, and then the library's writers. Each path wipes the passphrase copy and
    // the plain DER it made before it throws or returns.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    const bool pem = frame->argument(1).toBoolean(global);
    auto type = static_cast<KeyEncoding>(frame->argument(2).toInt32(global));
    RETURN_IF_EXCEPTION(scope, {});
    const BoringKeys& k = boring_keys();
    const EVP_CIPHER* cipher = nullptr;
    if (frame->argument(3).isString()) {
        std::string name = frame->argument(3).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, {});
        // An unknown cipher name is reported as undefined before the key is touched, so the script
        // can raise its own error for it.
        cipher = k.EVP_get_cipherbyname(name.c_str());
        if (!cipher)
            return JSC::JSValue::encode(JSC::jsUndefined());
    }
    std::vector<uint8_t> passphrase;
    if (!frame->argument(4).isUndefinedOrNull() && !copy_argument(global, frame->argument(4), passphrase))
        return {};
    char empty_pass[1] = { 0 };
    // The writers must not get a null passphrase: the library takes null as a request to ask a
    // password callback, and none is supplied. An empty passphrase therefore points at a one-byte
    // buffer with length 0.
    char* pass = passphrase.empty() ? empty_pass : reinterpret_cast<char*>(passphrase.data());
    const int pass_length = static_cast<int>(passphrase.size());
    // The same bytes under another pointer type, since the traditional PEM writers and the PKCS#8
    // writers differ in the signature they take.
    auto* pass_bytes = reinterpret_cast<unsigned char*>(pass);
    boring().ERR_clear_error();
    if (handle->dh()) {
        std::vector<uint8_t> der;
        bool written = false;
        // The library encrypts PKCS#8 only from an EVP_PKEY.
        if (cipher)
            cipher_boring().ERR_put_error(ERR_LIB_EVP, 0, EVP_R_UNSUPPORTED_ALGORITHM, __FILE__, __LINE__);
        else if (type == KeyEncoding::pkcs8)
            written = write_dh_private_key(handle->dh(), der);
        // Wiped before the result is checked, so that the throwing path does not leave it in
        // memory.
        std::memset(passphrase.data(), 0, passphrase.size());
        if (!written)
            return throw_library_error(global, scope, "Failed to encode private key");
        JSValue output = dh_output(global, der, "PRIVATE KEY", pem);
        if (output.isUndefined())
            return throw_library_error(global, scope, "Failed to encode private key");
        return JSC::JSValue::encode(output);
    }
    if (const RsaPssParams* pss = handle->pss()) {
        std::vector<uint8_t> der;
        bool written = type == KeyEncoding::pkcs8 && write_rsa_pss_private(handle->key(), *pss, der);
        if (written && cipher) {
            std::vector<uint8_t> encrypted;
            written = encrypt_private_key_info(der, cipher, passphrase.data(), passphrase.size(), encrypted);
            // The plain DER has to be cleared before the encrypted bytes are moved over it,
            // because the move releases the old memory as it is.
            cipher_boring().OPENSSL_cleanse(der.data(), der.size());
            der = std::move(encrypted);
        }
        std::memset(passphrase.data(), 0, passphrase.size());
        // An empty JSValue stands for a structure that was not written, undefined for a failure
        // inside dh_output. Both are refused in the next test.
        JSValue output = written ? dh_output(global, der, cipher ? "ENCRYPTED PRIVATE KEY" : "PRIVATE KEY", pem) : JSValue();
        if (!output || output.isUndefined())
            return throw_library_error(global, scope, "Failed to encode private key");
        return JSC::JSValue::encode(output);
    }
    if (handle->curve448()) {
        std::vector<uint8_t> der;
        // `output` stays empty for another encoding or a failed write, and that is what leads to
        // the exception below.
        bool written = type == KeyEncoding::pkcs8 && write_curve448_private_key(*handle->curve448(), der);
        JSValue output;
        if (written && cipher)
            output = encrypted_pkcs8_output(global, der, cipher, passphrase, pem);
        else if (written)
            output = dh_output(global, der, "PRIVATE KEY", pem);
        // Needed for the encrypted case, where only the encrypted copy was wiped. In the plain
        // case dh_output has already cleared these bytes and the second pass changes nothing.
        std::memset(der.data(), 0, der.size());
        std::memset(passphrase.data(), 0, passphrase.size());
        if (!output || output.isUndefined())
            return throw_library_error(global, scope, "Failed to encode private key");
        return JSC::JSValue::encode(output);
    }
    // PKCS#1 is left to the path below, which refuses it for a key that is not RSA.
    if (own_ec_encoding(handle) && (type == KeyEncoding::sec1 || type == KeyEncoding::pkcs8)) {
        std::vector<uint8_t> der;
        const bool pkcs8 = type == KeyEncoding::pkcs8;
        bool written = write_own_ec_private(handle->key(), pkcs8, handle->explicit_ec(), der);
        JSValue output;
        if (written && !pkcs8 && pem && cipher) {
            // SEC 1 text is encrypted the traditional way, as the library does for named curves.
            BioPointer bio(k.BIO_new(k.BIO_s_mem()));
            // The writer must report exactly 1 for success. `written` is reused for it, so a
            // refusal leads to the common exception below.
            written = bio && write_traditional_pem(bio.get(), "EC PRIVATE KEY", der, cipher, pass_bytes, pass_length) == 1;
            if (written)
                output = stream_output(global, bio.get(), true);
            // This path does not go through dh_output, so the plain DER has to be wiped here.
            cipher_boring().OPENSSL_cleanse(der.data(), der.size());
        } else if (written) {
            if (cipher) {
                std::vector<uint8_t> encrypted;
                written = encrypt_private_key_info(der, cipher, passphrase.data(), passphrase.size(), encrypted);
                cipher_boring().OPENSSL_cleanse(der.data(), der.size());
                der = std::move(encrypted);
            }
            // The label follows the contents: a cipher turns the bytes into encrypted PKCS#8, and
            // otherwise the requested encoding names the block.
            if (written)
                output = dh_output(global, der, cipher ? "ENCRYPTED PRIVATE KEY" : pkcs8 ? "PRIVATE KEY" : "EC PRIVATE KEY", pem);
        }
        std::memset(passphrase.data(), 0, passphrase.size());
        if (!written || !output || output.isUndefined())
            return throw_library_error(global, scope, "Failed to encode private key");
        return JSC::JSValue::encode(output);
    }
    BioPointer bio(k.BIO_new(k.BIO_s_mem()));
    EVP_PKEY* key = handle->key();
    // Stays 0 when the key does not fit the encoding, for example SEC 1 asked of an RSA key, and
    // then leads to the same exception as a failed write.
    int written = 0;
    // The cipher reaches the PEM writers and both PKCS#8 writers. The DER forms of SEC 1 and
    // PKCS#1 have no place for encryption, so their writers take no cipher.
    if (type == KeyEncoding::sec1) {
        if (EC_KEY* ec = k.EVP_PKEY_get0_EC_KEY(key))
            written = pem ? k.PEM_write_bio_ECPrivateKey(bio.get(), ec, cipher, pass_bytes, pass_length, nullptr, nullptr) : k.i2d_ECPrivateKey_bio(bio.get(), ec);
    } else if (type == KeyEncoding::pkcs8) {
        written = pem ? k.PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher, pass, pass_length, nullptr, nullptr)
                      : k.i2d_PKCS8PrivateKey_bio(bio.get(), key, cipher, pass, pass_length, nullptr, nullptr);
    } else if (type == KeyEncoding::pkcs1) {
        // The id is checked first, so a key of another type asked for as PKCS#1 is refused without
        // calling an RSA writer.
        if (k.EVP_PKEY_id(key) == EVP_PKEY_RSA) {
            RSA* rsa = k.EVP_PKEY_get0_RSA(key);
            written = pem ? k.PEM_write_bio_RSAPrivateKey(bio.get(), rsa, cipher, pass_bytes, pass_length, nullptr, nullptr) : k.i2d_RSAPrivateKey_bio(bio.get(), rsa);
        }
    }
    std::memset(passphrase.data(), 0, passphrase.size());
    if (written != 1)
        return throw_library_error(global, scope, "Failed to encode private key");
    // The output must be built before the stream's memory is wiped, as it is read from that
    // memory.
    JSValue output = stream_output(global, bio.get(), pem);
    // The memory stream held the key in the clear.
    const uint8_t* contents = nullptr;
    size_t length = 0;
    k.BIO_mem_contents(bio.get(), &contents, &length);
    std::memset(const_cast<uint8_t*>(contents), 0, length);
    return JSC::JSValue::encode(output);
}

// Null for a type without a name, which keyDetails passes to the script as undefined.
const char* key_type_name(int id)
{
    switch (id) {
    case EVP_PKEY_RSA: return "rsa";
    case EVP_PKEY_RSA_PSS: return "rsa-pss";
    case EVP_PKEY_EC: return "ec";
    case EVP_PKEY_ED25519: return "ed25519";
    case EVP_PKEY_X25519: return "x25519";
    case EVP_PKEY_DSA: return "dsa";
    case EVP_PKEY_DH: return "dh";
    default: return nullptr;
    }
}

// Writes two lower-case digits for each byte of the shortest big-endian form, so 65537 becomes
// "010001" with its leading zero kept.
WTF::String hex_of(const BIGNUM* number)
{
    const BoringKeys& k = boring_keys();
    std::vector<uint8_t> bytes(k.BN_num_bytes(number));
    k.BN_bn2bin(number, bytes.data());
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    // Zero has no bytes at all in this form, so it needs its digit added.
    if (text.empty())
        text = "0";
    return WTF::String::fromLatin1(text.c_str());
}

// keyDetails(handle): [type name, is private, modulus bits or curve name, exponent hex, divisor bits,
// and for a restricted RSA-PSS key its digest, MGF1 digest and salt length].
JSC_DEFINE_HOST_FUNCTION(keyDetails, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    const BoringKeys& k = boring_keys();
    EVP_PKEY* key = handle->key();
    // A DH handle has no EVP_PKEY to ask, so its id is supplied here. A Curve448 handle gets 0,
    // matches no branch below, and reports only its name and whether it is private.
    const int id = handle->dh() ? EVP_PKEY_DH : key ? k.EVP_PKEY_id(key) : 0;
    // Five places always exist and unused ones stay empty. Writing indexes 5 to 7 extends the
    // array to eight, which happens only for a restricted RSA-PSS key.
    JSC::JSArray* details = JSC::constructEmptyArray(global, nullptr, 5);
    RETURN_IF_EXCEPTION(scope, {});
    // The PSS test comes before the lookup by id, because the native key behind a PSS handle can
    // carry the plain RSA id.
    const char* name = handle->curve448() ? handle->curve448()->type_name() : handle->pss() ? "rsa-pss" : key_type_name(id);
    details->putDirectIndex(global, 0, name ? JSValue(JSC::jsString(vm, WTF::String::fromLatin1(name))) : JSC::jsUndefined());
    details->putDirectIndex(global, 1, JSC::jsBoolean(handle->is_private()));
    if (id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS) {
        const RSA* rsa = k.EVP_PKEY_get0_RSA(key);
        const BIGNUM* n = nullptr;
        const BIGNUM* e = nullptr;
        const BIGNUM* d = nullptr;
        // The get0 functions lend their pointers: the numbers remain the key's and must not be
        // freed here.
        k.RSA_get0_key(rsa, &n, &e, &d);
        details->putDirectIndex(global, 2, JSC::jsNumber(k.BN_num_bits(n)));
        details->putDirectIndex(global, 3, JSC::jsString(vm, hex_of(e)));
        // A PSS key without restrictions is named "rsa-pss" but gets no digest entries, so the
        // script can tell the two cases apart.
        if (const RsaPssParams* pss = handle->pss(); pss && pss->restricted) {
            details->putDirectIndex(global, 5, JSC::jsString(vm, WTF::String::fromLatin1(rsa_pss_digest_name(pss->digest_nid))));
            details->putDirectIndex(global, 6, JSC::jsString(vm, WTF::String::fromLatin1(rsa_pss_digest_name(pss->mgf1_nid))));
            details->putDirectIndex(global, 7, JSC::jsNumber(pss->salt_length));
        }
    } else if (id == EVP_PKEY_EC) {
        const EC_GROUP* group = k.EC_KEY_get0_group(k.EVP_PKEY_get0_EC_KEY(key));
        const char* curve = k.OBJ_nid2sn(curve_nid_of(group));
        // A curve without a short name gives an empty string, not undefined.
        details->putDirectIndex(global, 2, JSC::jsString(vm, WTF::String::fromLatin1(curve ? curve : "")));
        details->putDirectIndex(global, 4, JSC::jsNumber(k.EC_GROUP_get_degree(group)));
    } else if (id == EVP_PKEY_DH) {
        details->putDirectIndex(global, 2, JSC::jsNumber(handle->dh() ? dh_prime_bits(handle->dh()) : 0));
    } else if (id == EVP_PKEY_DSA) {
        const BIGNUM* p = nullptr;
        const BIGNUM* q = nullptr;
        const BIGNUM* g = nullptr;
        // Index 2 takes the size of the modulus p and index 4 that of the divisor q; a DSA key of
        // 2048 and 256 bits gives exactly these two numbers.
        k.DSA_get0_pqg(k.EVP_PKEY_get0_DSA(key), &p, &q, &g);
        details->putDirectIndex(global, 2, JSC::jsNumber(p ? k.BN_num_bits(p) : 0));
        details->putDirectIndex(global, 4, JSC::jsNumber(q ? k.BN_num_bits(q) : 0));
    }
    return JSC::JSValue::encode(details);
}

// publicPart(handle): a handle of the public half (through its SubjectPublicKeyInfo).
JSC_DEFINE_HOST_FUNCTION(publicPart, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    // A public handle is returned as it is, not copied, so the script may get the very object it
    // passed in.
    if (!handle->is_private())
        return JSC::JSValue::encode(handle);
    if (handle->dh()) {
        DhPointer copy = dh_public_copy(handle->dh());
        if (!copy)
            return throw_library_error(global, scope, "Failed to get public key");
        return JSC::JSValue::encode(KeyHandle::create(vm, handle_structure(global), std::move(copy), false));
    }
    if (handle->curve448())
        return JSC::JSValue::encode(KeyHandle::create(vm, handle_structure(global), curve448_public_copy(*handle->curve448()), false));
    const BoringKeys& k = boring_keys();
    // EC keys are copied directly and do not take the DER route below, since the library does not
    // write each curve handled here. The explicit-parameters mark is carried to the new handle.
    if (k.EVP_PKEY_get0_EC_KEY(handle->key())) {
        EVP_PKEY* key = ec_public_copy(handle->key());
        if (!key)
            return throw_library_error(global, scope, "Failed to get public key");
        JSValue result = new_key_handle(global, key, false);
        static_cast<KeyHandle*>(result.asCell())->set_explicit_ec(handle->explicit_ec());
        return JSC::JSValue::encode(result);
    }
    CBB cbb;
    uint8_t* der = nullptr;
    size_t der_size = 0;
    // The library writes only the public half of the key. Reading those bytes back yields a
    // separate key without private numbers, so the result cannot leak them.
    if (!k.CBB_init(&cbb, 0) || !k.EVP_marshal_public_key(&cbb, handle->key()) || !k.CBB_finish(&cbb, &der, &der_size)) {
        k.CBB_cleanup(&cbb);
        return throw_library_error(global, scope, "Failed to get public key");
    }
    EVP_PKEY* key = parse_spki(der, der_size);
    // CBB_finish handed the buffer to this function, so it is freed here once the key has been
    // read.
    k.OPENSSL_free(der);
    if (!key)
        return throw_library_error(global, scope, "Failed to get public key");
    JSValue result = new_key_handle(global, key, false);
    // The bytes went through as plain RSA, so the restrictions have to be put on the new handle
    // again.
    if (handle->pss())
        static_cast<KeyHandle*>(result.asCell())->set_pss(*handle->pss());
    static_cast<KeyHandle*>(result.asCell())->set_explicit_ec(handle->explicit_ec());
    return JSC::JSValue::encode(result);
}

// equals(a, b): whether two keys have the same public components (and type).
JSC_DEFINE_HOST_FUNCTION(keysEqual, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* left = handle_of(frame->argument(0));
    KeyHandle* right = handle_of(frame->argument(1));
    if (!left || !right)
        return throw_not_a_handle(global, scope);
    bool same = false;
    // If either side is DH, both must be, and likewise for Curve448; otherwise the keys are
    // different without an error. For the rest, a PSS handle never equals a plain RSA handle even
    // with the same modulus, and EVP_PKEY_cmp must answer exactly 1, as its other results mean
    // different or not comparable.
    if (left->dh() || right->dh())
        same = left->dh() && right->dh() && dh_keys_equal(left->dh(), right->dh());
    else if (left->curve448() || right->curve448())
        same = left->curve448() && right->curve448() && curve448_keys_equal(*left->curve448(), *right->curve448());
    else
        same = !left->pss() == !right->pss() && boring_keys().EVP_PKEY_cmp(left->key(), right->key()) == 1;
    // Comparing unlike keys can queue errors, which must not surface in a later call.
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsBoolean(same));
}

// With a width the number is padded with zero bytes on the left; without one it takes its shortest
// form. A P-256 coordinate that happens to start with a zero byte is 31 bytes in shortest form but
// must be 32 in a JWK. Null gives undefined.
JSValue bignum_buffer(JSC::JSGlobalObject* global, const BIGNUM* number, size_t width = 0)
{
    const BoringKeys& k = boring_keys();
    if (!number)
        return JSC::jsUndefined();
    size_t size = width ? width : k.BN_num_bytes(number);
    std::vector<uint8_t> bytes(size);
    if (width)
        k.BN_bn2bin_padded(bytes.data(), size, number);
    else
        k.BN_bn2bin(number, bytes.data());
    JSValue result = buffer::create_buffer(global, bytes.data(), bytes.size());
    std::memset(bytes.data(), 0, bytes.size());
    return result;
}

// keyComponents(handle): the numbers of a JWK as Buffers. RSA [n, e, d, p, q, dp, dq, qi]
// (private ones undefined for a public key); EC [curve name, x, y, d]; OKP [public, private].
JSC_DEFINE_HOST_FUNCTION(keyComponents, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    const BoringKeys& k = boring_keys();
    EVP_PKEY* key = handle->key();
    // Keys without an EVP_PKEY get the DH id, Curve448 keys too, but these are caught by the first
    // branch. DH and DSA keys match no branch and yield an empty array.
    const int id = key ? k.EVP_PKEY_id(key) : EVP_PKEY_DH;
    JSC::JSArray* parts = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    if (const Curve448Key* own = handle->curve448().get()) {
        parts->putDirectIndex(global, 0, buffer::create_buffer(global, own->public_key, own->size()));
        if (handle->is_private())
            parts->putDirectIndex(global, 1, buffer::create_buffer(global, own->private_key, own->size()));
        RETURN_IF_EXCEPTION(scope, {});
    } else if (id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS) {
        const RSA* rsa = k.EVP_PKEY_get0_RSA(key);
        // Borrowed from the key. Numbers the key lacks stay null and become undefined through
        // bignum_buffer.
        const BIGNUM* numbers[8] = {};
        k.RSA_get0_key(rsa, &numbers[0], &numbers[1], &numbers[2]);
        k.RSA_get0_factors(rsa, &numbers[3], &numbers[4]);
        k.RSA_get0_crt_params(rsa, &numbers[5], &numbers[6], &numbers[7]);
        for (unsigned i = 0; i < 8; i++) {
            // Indexes 0 and 1 are the modulus and the public exponent; 2 to 7 are secret and are
            // withheld unless the handle is marked private.
            const bool secret = i >= 2;
            parts->putDirectIndex(global, i, secret && !handle->is_private() ? JSC::jsUndefined() : bignum_buffer(global, numbers[i]));
            RETURN_IF_EXCEPTION(scope, {});
        }
    } else if (id == EVP_PKEY_EC) {
        const EC_KEY* ec = k.EVP_PKEY_get0_EC_KEY(key);
        const EC_GROUP* group = k.EC_KEY_get0_group(ec);
        // The field size in bits, rounded up to whole bytes: for P-521 this is (521 + 7) / 8 = 66,
        // for P-256 it is 32. Coordinates and scalar all use this width.
        const size_t width = (k.EC_GROUP_get_degree(group) + 7) / 8;
        BignumPointer x(k.BN_new());
        BignumPointer y(k.BN_new());
        if (!k.EC_POINT_get_affine_coordinates_GFp(group, k.EC_KEY_get0_public_key(ec), x.get(), y.get(), nullptr))
            return throw_library_error(global, scope, "Failed to get elliptic-curve point coordinates");
        const char* curve = k.OBJ_nid2sn(curve_nid_of(group));
        parts->putDirectIndex(global, 0, JSC::jsString(vm, WTF::String::fromLatin1(curve ? curve : "")));
        parts->putDirectIndex(global, 1, bignum_buffer(global, x.get(), width));
        parts->putDirectIndex(global, 2, bignum_buffer(global, y.get(), width));
        // For a public handle the scalar is replaced by null, so index 3 becomes undefined.
        const BIGNUM* d = handle->is_private() ? k.EC_KEY_get0_private_key(ec) : nullptr;
        parts->putDirectIndex(global, 3, bignum_buffer(global, d, width));
    } else if (id == EVP_PKEY_ED25519 || id == EVP_PKEY_X25519) {
        uint8_t bytes[32];
        // The length goes in as the buffer's capacity and comes out as the bytes written, so it
        // must be set again before the private half is read into the same buffer.
        size_t length = sizeof bytes;
        if (k.EVP_PKEY_get_raw_public_key(key, bytes, &length))
            parts->putDirectIndex(global, 0, buffer::create_buffer(global, bytes, length));
        length = sizeof bytes;
        if (handle->is_private() && k.EVP_PKEY_get_raw_private_key(key, bytes, &length))
            parts->putDirectIndex(global, 1, buffer::create_buffer(global, bytes, length));
        // The buffer last held the private key.
        std::memset(bytes, 0, sizeof bytes);
    }
    boring().ERR_clear_error();
    return JSC::JSValue::encode(parts);
}

// Reads big-endian bytes into a number that the caller owns. Null means either that the argument
// was absent or that reading it threw, so callers must check for a pending exception before
// treating null as absent.
BIGNUM* bignum_argument(JSC::JSGlobalObject* global, JSValue value)
{
    if (value.isUndefinedOrNull())
        return nullptr;
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, value, JSC::jsUndefined(), storage, bytes))
        return nullptr;
    return boring_keys().BN_bin2bn(bytes.data, bytes.size, nullptr);
}

// rsaFromComponents(n, e, d, p, q, dp, dq, qi): a handle, or null when the numbers are no key.
JSC_DEFINE_HOST_FUNCTION(rsaFromComponents, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BoringKeys& k = boring_keys();
    // Entries are owned by this array until the RSA object takes them. Each successful set0 call
    // is followed by clearing the entries it took, and the loop further down frees whatever is
    // left.
    BIGNUM* numbers[8] = {};
    for (unsigned i = 0; i < 8; i++) {
        numbers[i] = bignum_argument(global, frame->argument(i));
        RETURN_IF_EXCEPTION(scope, {});
    }
    // Noted now because numbers[2] is cleared once the RSA object owns it. The presence of d alone
    // decides whether this is a private key.
    const bool is_private = numbers[2] != nullptr;
    RSA* rsa = k.RSA_new();
    // set0 takes ownership only when it succeeds, so after a failure the entries must stay in the
    // array to be freed.
    bool ok = numbers[0] && numbers[1] && k.RSA_set0_key(rsa, numbers[0], numbers[1], numbers[2]);
    if (ok) {
        numbers[0] = numbers[1] = numbers[2] = nullptr;
        if (is_private) {
            // A private key must come with all of p, q, dp, dq and qi; they are not computed from
            // the others here.
            ok = numbers[3] && numbers[4] && numbers[5] && numbers[6] && numbers[7] && k.RSA_set0_factors(rsa, numbers[3], numbers[4]);
            if (ok) {
                numbers[3] = numbers[4] = nullptr;
                ok = k.RSA_set0_crt_params(rsa, numbers[5], numbers[6], numbers[7]);
                if (ok)
                    numbers[5] = numbers[6] = numbers[7] = nullptr;
            }
            // Checks that the numbers belong together, for instance that the factors give the
            // modulus. Without it, a mismatched set would become a handle that fails only when
            // used.
            ok = ok && k.RSA_check_key(rsa);
        }
    }
    for (BIGNUM* number : numbers) {
        if (number)
            k.BN_clear_free(number);
    }
    EVP_PKEY* key = ok ? k.EVP_PKEY_new() : nullptr;
    // Reached with a null key both when the numbers were refused and when allocation failed. The
    // RSA object is still owned here in either case, and the script gets null instead of an
    // exception.
    if (!key || !k.EVP_PKEY_assign_RSA(key, rsa)) {
        k.RSA_free(rsa);
        if (key)
            k.EVP_PKEY_free(key);
        boring().ERR_clear_error();
        return JSC::JSValue::encode(JSC::jsNull());
    }
    return JSC::JSValue::encode(new_key_handle(global, key, is_private));
}

// Accepts the four NIST names used by JWK, and for other names the library's short names, such as
// "secp256k1". An unknown name gives 0.
int curve_nid(const std::string& name)
{
    if (name == "P-224")
        return NID_secp224r1;
    if (name == "P-256")
        return NID_X9_62_prime256v1;
    if (name == "P-384")
        return NID_secp384r1;
    if (name == "P-521")
        return NID_secp521r1;
    return boring_keys().OBJ_sn2nid(name.c_str());
}

// Null can mean an unknown curve or an exception from turning the name into a string, so callers
// check for the exception first.
EC_KEY* curve_key(JSC::JSGlobalObject* global, JSValue name)
{
    std::string text = name.toWTFString(global).utf8().toStdString();
    int nid = curve_nid(text);
    if (!nid)
        return nullptr;
    return new_curve_key(nid);
}

// Takes over `ec` in both outcomes: on success the returned key owns it, on failure it is freed
// here. Callers must not free it after this call.
EVP_PKEY* wrap_ec(EC_KEY* ec)
{
    const BoringKeys& k = boring_keys();
    EVP_PKEY* key = k.EVP_PKEY_new();
    if (!key || !k.EVP_PKEY_assign_EC_KEY(key, ec)) {
        k.EC_KEY_free(ec);
        if (key)
            k.EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// ecFromComponents(curve, x, y, d): a handle, or null when the point or the scalar is no key of
// the curve (unknown curves too).
JSC_DEFINE_HOST_FUNCTION(ecFromComponents, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BoringKeys& k = boring_keys();
    EC_KEY* ec = curve_key(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!ec)
        return JSC::JSValue::encode(JSC::jsNull());
    // The setters below copy these numbers, so the pointers remain the owners and clear them when
    // the function returns.
    BignumPointer x(bignum_argument(global, frame->argument(1)));
    BignumPointer y(bignum_argument(global, frame->argument(2)));
    BignumPointer d(bignum_argument(global, frame->argument(3)));
    RETURN_IF_EXCEPTION(scope, {});
    // Setting the coordinates also verifies that the point lies on the curve, so a public key
    // needs no further check.
    bool ok = x && y && k.EC_KEY_set_public_key_affine_coordinates(ec, x.get(), y.get());
    // With a scalar given, the key check confirms that it produces the given point; a pair that
    // does not match is answered with null.
    if (ok && d)
        ok = k.EC_KEY_set_private_key(ec, d.get()) && k.EC_KEY_check_key(ec);
    if (!ok) {
        k.EC_KEY_free(ec);
        boring().ERR_clear_error();
        return JSC::JSValue::encode(JSC::jsNull());
    }
    EVP_PKEY* key = wrap_ec(ec);
    if (!key)
        return JSC::JSValue::encode(JSC::jsNull());
    // `d` still holds its number here, since the key received a copy, and so tells whether the
    // handle is private.
    return JSC::JSValue::encode(new_key_handle(global, key, d != nullptr));
}

// ecFromPoint(curve, bytes): a public key from an encoded point, or null.
JSC_DEFINE_HOST_FUNCTION(ecFromPoint, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BoringKeys& k = boring_keys();
    EC_KEY* ec = curve_key(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!ec)
        return JSC::JSValue::encode(JSC::jsNull());
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(1), JSC::jsUndefined(), storage, bytes)) {
        k.EC_KEY_free(ec);
        return {};
    }
    const EC_GROUP* group = k.EC_KEY_get0_group(ec);
    EC_POINT* point = k.EC_POINT_new(group);
    // Decoding accepts the compressed and uncompressed forms and fails for a point off the curve.
    // The key copies the point, which is why it is freed right after.
    bool ok = point && k.EC_POINT_oct2point(group, point, bytes.data, bytes.size, nullptr) && k.EC_KEY_set_public_key(ec, point);
    if (point)
        k.EC_POINT_free(point);
    EVP_PKEY* key = ok ? wrap_ec(ec) : nullptr;
    // Only the case that never reached wrap_ec frees the key here, since wrap_ec has dealt with it
    // in the other.
    if (!ok)
        k.EC_KEY_free(ec);
    boring().ERR_clear_error();
    if (!key)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(new_key_handle(global, key, false));
}

// ecPoint(handle, compressed): the public point, encoded.
JSC_DEFINE_HOST_FUNCTION(ecPoint, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    const BoringKeys& k = boring_keys();
    const EC_KEY* ec = handle->key() ? k.EVP_PKEY_get0_EC_KEY(handle->key()) : nullptr;
    // Any key that is not EC gives null, including DH and Curve448 handles, for which key() is
    // null.
    if (!ec)
        return JSC::JSValue::encode(JSC::jsNull());
    const point_conversion_form_t form = frame->argument(1).toBoolean(global) ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
    // Room for the largest supported encoding: one form byte and two 66-byte coordinates of P-521,
    // 133 bytes in all. A P-256 point takes 1 + 2 * 32 = 65 bytes uncompressed and 33 compressed.
    uint8_t bytes[1 + 2 * 66];
    size_t length = k.EC_POINT_point2oct(k.EC_KEY_get0_group(ec), k.EC_KEY_get0_public_key(ec), form, bytes, sizeof bytes, nullptr);
    if (!length)
        return throw_library_error(global, scope, "Failed to get public key");
    return JSC::JSValue::encode(buffer::create_buffer(global, bytes, length));
}

// Answers 0 for names it does not know, among them "ed448" and "x448", which curve448_type_of
// recognizes instead.
int raw_key_id(JSC::JSGlobalObject* global, JSValue name)
{
    const WTF::String text = name.toWTFString(global);
    if (text == "ed25519"_s)
        return EVP_PKEY_ED25519;
    if (text == "x25519"_s)
        return EVP_PKEY_X25519;
    return 0;
}

std::optional<Curve448Type> curve448_type_of(JSC::JSGlobalObject* global, JSValue name)
{
    const WTF::String text = name.toWTFString(global);
    if (text == "ed448"_s)
        return Curve448Type::ed448;
    if (text == "x448"_s)
        return Curve448Type::x448;
    return std::nullopt;
}

// rawKey(type, bytes, isPrivate): an Ed25519, X25519, Ed448 or X448 key from its raw bytes, or null.
JSC_DEFINE_HOST_FUNCTION(rawKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BoringKeys& k = boring_keys();
    const int id = raw_key_id(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(1), JSC::jsUndefined(), storage, bytes))
        return {};
    const bool is_private = frame->argument(2).toBoolean(global);
    // Has to come before the test of `id`, because the two Curve448 names have no library id and
    // would be turned away there.
    if (auto type = curve448_type_of(global, frame->argument(0))) {
        Curve448Pointer own = curve448_key_from_raw(*type, bytes.data, bytes.size, is_private);
        if (!own)
            return JSC::JSValue::encode(JSC::jsNull());
        return JSC::JSValue::encode(KeyHandle::create(vm, handle_structure(global), std::move(own), is_private));
    }
    // Ed25519 and X25519 keys are 32 bytes in both the public and the private raw form, so one
    // length check serves both.
    if (!id || bytes.size != 32)
        return JSC::JSValue::encode(JSC::jsNull());
    EVP_PKEY* key = is_private ? k.EVP_PKEY_new_raw_private_key(id, nullptr, bytes.data, bytes.size) : k.EVP_PKEY_new_raw_public_key(id, nullptr, bytes.data, bytes.size);
    boring().ERR_clear_error();
    if (!key)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(new_key_handle(global, key, is_private));
}

// ---- key-pair generation ----

// Domain parameters with a divisor size the library does not pair with the modulus size (it
// takes 160 bits below 2048 and 256 from there): a prime q of `divisor_bits`, a prime p of `bits`
// with q dividing p - 1 (p = X - (X mod 2q) + 1 for random X), and a generator of the order-q group.
DSA* dsa_with_divisor(uint32_t bits, uint32_t divisor_bits)
{
    // Finds q first and then searches for a p that fits it. The pointers own all numbers until the
    // DSA object accepts p, q and g, so each early return frees what has been made.
    const BoringKeys& k = boring_keys();
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> context(k.BN_CTX_new(), k.BN_CTX_free);
    BignumPointer q(k.BN_new()), p(k.BN_new()), x(k.BN_new()), rest(k.BN_new()), twice_q(k.BN_new());
    BignumPointer exponent(k.BN_new()), g(k.BN_new()), h(k.BN_new());
    if (!context || !q || !p || !x || !rest || !twice_q || !exponent || !g || !h)
        return nullptr;
    if (!k.BN_generate_prime_ex(q.get(), static_cast<int>(divisor_bits), 0, nullptr, nullptr, nullptr) || !k.BN_lshift1(twice_q.get(), q.get()))
        return nullptr;
    // Subtracting X mod 2q and adding 1 makes p - 1 a multiple of 2q, so p is odd and q divides p
    // - 1. With q = 5 and X = 75: 75 mod 10 is 5, so p = 75 - 5 + 1 = 71, a prime, and 70 = 14 *
    // 5.
    while (true) {
        if (!k.BN_rand(x.get(), static_cast<int>(bits), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY)
            || !k.BN_div(nullptr, rest.get(), x.get(), twice_q.get(), context.get()) || !k.BN_sub(p.get(), x.get(), rest.get())
            || !k.BN_add_word(p.get(), 1))
            return nullptr;
        // The subtraction can drop p below the wanted size: for 7 bits, q = 5 and X = 66 give p =
        // 61, which has only 6 bits. Such a candidate is discarded like one that is not prime.
        if (k.BN_num_bits(p.get()) == bits && k.BN_is_prime_ex(p.get(), BN_prime_checks, context.get(), nullptr) == 1)
            break;
    }
    // g = h^((p - 1) / q) mod p for the first h from 2 that does not give 1.
    if (!k.BN_sub(rest.get(), p.get(), k.BN_value_one()) || !k.BN_div(exponent.get(), nullptr, rest.get(), q.get(), context.get())
        || !k.BN_set_word(h.get(), 2))
        return nullptr;
    // Since q is prime, a power of this form that is not 1 has order exactly q. With p = 71 and q
    // = 5 the exponent is 14, and h = 2 gives 2^14 mod 71 = 54, which is accepted at once.
    while (true) {
        if (!k.BN_mod_exp(g.get(), h.get(), exponent.get(), p.get(), context.get()))
            return nullptr;
        if (!k.BN_is_one(g.get()))
            break;
        if (!k.BN_add_word(h.get(), 1))
            return nullptr;
    }
    DSA* dsa = k.DSA_new();
    if (!dsa)
        return nullptr;
    // On success the DSA object owns the three numbers, so the pointers let go of them afterwards.
    // On failure they still own them, and only the empty DSA object is freed.
    if (!k.DSA_set0_pqg(dsa, p.get(), q.get(), g.get())) {
        k.DSA_free(dsa);
        return nullptr;
    }
    (void)p.release();
    (void)q.release();
    (void)g.release();
    return dsa;
}

// What a generation needs, as plain values without engine objects, so a copy can run on a pool
// thread. Kind 12 generates like plain RSA and carries the restrictions in `pss`. Kinds 6, 7, 10
// and 11 do not come here, as generateKeyPair sends them elsewhere first.
struct GenerateRequest {
    // 0 rsa, 2 ec, 3 ed25519, 4 x25519, 5 dsa, 8 a key type by library id (ed448, x448, which the
    // library has no generator for), 9 ec with explicit parameters, 10 rsa-pss
    int kind = 0;
    uint32_t bits = 0;
    uint64_t exponent = 65537;
    // A curve's id for kinds 2 and 9, and the key type's id for kind 8.
    int nid = 0;
    // Negative means that the script named no divisor size, which leaves the choice to the
    // library.
    int divisor_bits = -1;
    std::optional<RsaPssParams> pss;

    // Returns a key the caller owns, or null with the library's reason, if it gave one, left in
    // the calling thread's error queue. The caller must read that queue on the same thread.
    EVP_PKEY* run() const
    {
        const BoringKeys& k = boring_keys();
        switch (kind) {
        // A size of 2048 is a multiple of 128 and goes to the library, while 2050 is made by
        // generate_rsa_key. Sizes below 512 go to the library in any case, whose refusal then is
        // the error.
        case 0:
        case 12: {
            // The library makes only multiples of 128 bits; other sizes are made here.
            if (bits % 128 && bits >= 512)
                return generate_rsa_key(bits, exponent);
            RSA* rsa = k.RSA_new();
            BignumPointer e(k.BN_new());
            EVP_PKEY* key = nullptr;
            if (rsa && e && k.BN_set_word(e.get(), exponent) && k.RSA_generate_key_ex(rsa, static_cast<int>(bits), e.get(), nullptr)) {
                key = k.EVP_PKEY_new();
                if (key && k.EVP_PKEY_assign_RSA(key, rsa))
                    return key;
            }
            // `key` is set here only if assigning failed, and in that case `rsa` was not taken
            // over, so both are freed.
            if (key)
                k.EVP_PKEY_free(key);
            if (rsa)
                k.RSA_free(rsa);
            return nullptr;
        }
        case 2:
        case 9: {
            // Kind 9 is a key of a named curve whose handle is marked to be written with explicit parameters.
            EC_KEY* ec = new_curve_key(nid);
            if (!ec)
                return nullptr;
            // Generation fills in the scalar and the matching public point on a key that so far
            // had only its curve.
            if (!k.EC_KEY_generate_key(ec)) {
                k.EC_KEY_free(ec);
                return nullptr;
            }
            return wrap_ec(ec);
        }
        case 3:
        case 4:
        case 8: {
            // For a type the library lacks, its own refusal (unsupported algorithm) is the error.
            const int id = kind == 3 ? EVP_PKEY_ED25519 : kind == 4 ? EVP_PKEY_X25519 : nid;
            ContextPointer context(k.EVP_PKEY_CTX_new_id(id, nullptr));
            EVP_PKEY* key = nullptr;
            // Each step must answer exactly 1. The key is allocated by the last step, so nothing
            // but the context has to be freed on failure.
            if (!context || k.EVP_PKEY_keygen_init(context.get()) != 1 || k.EVP_PKEY_keygen(context.get(), &key) != 1)
                return nullptr;
            return key;
        }
        case 5: {
            // The library picks the divisor size from the modulus size; another size is made here.
            const bool library_pair = divisor_bits < 0 || divisor_bits == (bits >= 2048 ? 256 : 160);
            // For 2048 bits, a divisor of 256 or none goes to the library, while 224 is made by
            // dsa_with_divisor. Below 2048 bits the library's size is 160.
            DSA* dsa = library_pair ? k.DSA_new() : dsa_with_divisor(bits, static_cast<uint32_t>(divisor_bits));
            EVP_PKEY* key = nullptr;
            // Own parameters are complete already and skip the library's parameter step, but both
            // kinds still need the key pair itself generated.
            if (dsa && (!library_pair || k.DSA_generate_parameters_ex(dsa, bits, nullptr, 0, nullptr, nullptr, nullptr)) && k.DSA_generate_key(dsa)) {
                key = k.EVP_PKEY_new();
                if (key && k.EVP_PKEY_assign_DSA(key, dsa))
                    return key;
            }
            if (key)
                k.EVP_PKEY_free(key);
            if (dsa)
                k.DSA_free(dsa);
            return nullptr;
        }
        }
        // A kind without a case gives null with nothing queued, so the caller's fallback text
        // becomes the error.
        return nullptr;
    }
};

// The job of an asynchronous key operation: `work` runs on a worker, `finish` gives the callback's
// arguments on the script thread. The loop is kept alive from the start.
struct KeyJob {
    ThreadPoolTask task;  // first: the pool's node
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    // A strong reference, because nothing else may keep the callback alive while the job waits on
    // the pool.
    JSC::Strong<JSC::JSObject> callback;
    std::function<void(KeyJob&)> run_work;
    std::function<JSValue(KeyJob&, JSC::JSGlobalObject*)> finish;
    // Carries the failure between threads: the library's error queue belongs to the worker, so the
    // script thread could not look the error up itself. `failure_text` is not owned; the callers
    // here pass string literals.
    uint32_t error_code = 0;
    bool failed = false;
    const char* failure_text = "";

    void work()
    {
        // Pool threads are reused, so errors of an earlier job are cleared first, and this job's
        // own are cleared afterwards. `fail` has to be called inside run_work, before that second
        // clearing.
        boring().ERR_clear_error();
        run_work(*this);
        boring().ERR_clear_error();
    }

    // The job of an exited VM stays in memory: not the keys and secrets its steps hold (they free
    // and wipe them; none of them is an engine handle).
    void abandon()
    {
        run_work = nullptr;
        finish = nullptr;
    }

    // Records the thread's oldest queued error as the job's failure.
    void fail(const char* text)
    {
        failed = true;
        failure_text = text;
        error_code = boring().ERR_peek_error();
    }

    void answer()
    {
        // Runs on the script thread after work(). It calls the callback with an error and
        // undefined, or with null and the value that `finish` builds.
        VirtualMachine* vm = global->virtualMachine();
        EventLoop* loop = vm->event_loop;
        // Undoes the count taken in schedule_key_job. It comes first so that the early return
        // below also leaves the loop free to exit.
        loop->unref_concurrently();
        JSC::VM& engine = global->vm();
        // The engine is being stopped, so no script may be run and no result is built.
        if (engine.hasPendingTerminationException())
            return;
        JSValue arguments[2];
        if (failed) {
            arguments[0] = crypto_error_or_thrown(global, error_code, failure_text);
            arguments[1] = JSC::jsUndefined();
        } else {
            arguments[0] = JSC::jsNull();
            arguments[1] = finish(*this, global);
        }
        EncodedJSValue encoded[2] = { bridge::encode(arguments[0]), bridge::encode(arguments[1]) };
        loop->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), encoded, 2);
    }
};

// `work` runs off the script thread and must not touch engine objects; whatever it produces has to
// reach `finish` through shared state that both closures capture. `callback` must already be known
// to be callable.
void schedule_key_job(JSC::JSGlobalObject* global, JSValue callback, std::function<void(KeyJob&)> work,
    std::function<JSValue(KeyJob&, JSC::JSGlobalObject*)> finish)
{
    JSC::VM& vm = global->vm();
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    auto* job = new KeyJob();
    job->task.callback = &run_gated_pool_job<KeyJob>;
    job->answer_gate.take(runtime->virtualMachine());
    job->global = runtime;
    job->callback.set(vm, callback.getObject());
    job->run_work = std::move(work);
    job->finish = std::move(finish);
    // Keeps the event loop alive while the job is on the pool; without it a program with nothing
    // else to do could exit before its callback ran.
    runtime->virtualMachine()->event_loop->ref_concurrently();
    // Must be last: from this call on a worker may be using the job, so all its fields have to be
    // set before.
    ThreadPool::schedule(&job->task);
}


// DH key pairs: kind 6 from a prime (argument 1, bytes) and a generator (argument 2); kind 7 from
// a prime length (argument 1) and a generator, over newly generated parameters.
JSC::EncodedJSValue generate_dh_key_pair(JSC::JSGlobalObject* global, JSC::CallFrame* frame, JSC::ThrowScope& scope, int kind)
{
    // Shared, because the closure that holds it is copied into std::function objects and the prime
    // should not be copied along each time. It also keeps the bytes alive for a job that runs
    // after this call has returned.
    auto prime = std::make_shared<std::vector<uint8_t>>();
    int prime_bits = 0;
    if (kind == 6) {
        if (!copy_argument(global, frame->argument(1), *prime))
            return {};
    } else {
        prime_bits = frame->argument(1).toInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // An omitted generator becomes 2.
    const uint32_t generator = frame->argument(2).isUndefined() ? 2 : frame->argument(2).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The direct and the pooled path run the same closure, which captures plain values and the
    // shared prime and so can run on either thread.
    auto generate = [kind, prime, prime_bits, generator]() -> DhPointer {
        if (kind != 6)
            return generate_dh_key(prime_bits, generator);
        return generate_dh_key(prime->data(), prime->size(), generator);
    };
    JSValue callback = frame->argument(4);
    if (!callback.isCallable()) {
        boring().ERR_clear_error();
        DhPointer dh = generate();
        if (!dh)
            return throw_library_error(global, scope, "Key generation failed");
        return JSC::JSValue::encode(KeyHandle::create(global->vm(), handle_structure(global), std::move(dh), true));
    }
    // A DhPointer has a single owner and cannot be captured in a copyable std::function, so the
    // closures share a slot: the worker fills it and the script thread moves the key out.
    auto generated = std::make_shared<DhPointer>();
    schedule_key_job(global, callback,
        [generate, generated](KeyJob& job) {
            *generated = generate();
            if (!*generated)
                job.fail("Key generation failed");
        },
        [generated](KeyJob&, JSC::JSGlobalObject* global) -> JSValue {
            return KeyHandle::create(global->vm(), handle_structure(global), std::move(*generated), true);
        });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// An rsa-pss request's restrictions (arguments 5 to 7: digest name, MGF1 digest name, salt
// length), as node sets them: the MGF1 digest defaults to the digest, the salt length to the
// digest's size (RFC 8017, A.2.3), and a key with none of them is unrestricted.
bool read_pss_request(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::optional<RsaPssParams>& pss)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    const EVP_MD* digests[2] = { nullptr, nullptr };
    for (int i = 0; i < 2; i++) {
        // An argument that is not a string leaves its digest null, which the defaults below read
        // as not given.
        if (!frame->argument(5 + i).isString())
            continue;
        std::string name = frame->argument(5 + i).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, false);
        digests[i] = digest_by_name(name);
    }
    const bool has_salt = frame->argument(7).isNumber();
    // With only the digest "sha256" given, the key is restricted to SHA-256 with MGF1 over SHA-256
    // and a salt of 32 bytes. With nothing given, the values are SHA-1, SHA-1 and 20, and
    // `restricted` is false.
    RsaPssParams params;
    params.restricted = digests[0] || digests[1] || has_salt;
    params.digest_nid = digests[0] ? digest_nid(digests[0]) : NID_sha1;
    params.mgf1_nid = digests[1] ? digest_nid(digests[1]) : params.digest_nid;
    params.salt_length = has_salt ? frame->argument(7).toInt32(global) : digests[0] ? static_cast<int>(boring().EVP_MD_size(digests[0])) : 20;
    pss = params;
    return true;
}

// Ed448 (kind 10) and X448 (kind 11) key pairs.
JSC::EncodedJSValue generate_curve448_key_pair(JSC::JSGlobalObject* global, JSValue callback, Curve448Type type)
{
    // Without a callback the key is made on the calling thread and returned. Otherwise the shared
    // slot passes it from the worker to the script thread, as for DH keys.
    if (!callback.isCallable())
        return JSC::JSValue::encode(KeyHandle::create(global->vm(), handle_structure(global), generate_curve448_key(type), true));
    auto generated = std::make_shared<Curve448Pointer>();
    schedule_key_job(global, callback, [type, generated](KeyJob&) { *generated = generate_curve448_key(type); },
        [generated](KeyJob&, JSC::JSGlobalObject* global) -> JSValue {
            return KeyHandle::create(global->vm(), handle_structure(global), std::move(*generated), true);
        });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// generateKeyPair(kind, bits or curve, exponent, divisorBits, callback?, pss digest, MGF1 digest, salt length): the private key's
// handle (the script takes the public half), or with a callback, callback(error, handle) later.
JSC_DEFINE_HOST_FUNCTION(generateKeyPair, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    GenerateRequest request;
    request.kind = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // DH and Curve448 kinds are sent off before the other arguments are read, because argument 1
    // has another meaning for DH and none for Curve448.
    if (request.kind == 6 || request.kind == 7)
        return generate_dh_key_pair(global, frame, scope, request.kind);
    if (request.kind == 10 || request.kind == 11)
        return generate_curve448_key_pair(global, frame->argument(4), request.kind == 10 ? Curve448Type::ed448 : Curve448Type::x448);
    if (request.kind == 2 || request.kind == 9) {
        std::string curve = frame->argument(1).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, {});
        request.nid = curve_nid(curve);
        // An unknown curve is answered with null at once, even when a callback was given, and no
        // job is started.
        if (!request.nid)
            return JSC::JSValue::encode(JSC::jsNull());
    } else if (request.kind == 8) {
        request.nid = frame->argument(1).toInt32(global);
    } else if (request.kind == 12) {
        request.bits = frame->argument(1).toUInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (!read_pss_request(global, frame, request.pss))
            return {};
    } else {
        request.bits = frame->argument(1).toUInt32(global);
    }
    // A value that is not a number leaves the defaults in place: exponent 65537 and no divisor
    // size.
    if (frame->argument(2).isNumber())
        request.exponent = static_cast<uint64_t>(frame->argument(2).asNumber());
    if (frame->argument(3).isNumber())
        request.divisor_bits = frame->argument(3).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue callback = frame->argument(4);
    if (!callback.isCallable()) {
        boring().ERR_clear_error();
        EVP_PKEY* key = request.run();
        if (!key)
            return throw_library_error(global, scope, "Key generation failed");
        JSValue handle = new_key_handle(global, key, true);
        // `pss` is empty for the other kinds, so setting it is harmless; the explicit mark is set
        // for kind 9 alone.
        static_cast<KeyHandle*>(handle.asCell())->set_pss(request.pss);
        static_cast<KeyHandle*>(handle.asCell())->set_explicit_ec(request.kind == 9);
        return JSC::JSValue::encode(handle);
    }
    // The slot frees the key if the job is dropped before its answer, because the last closure to
    // go destroys the KeyPointer.
    auto generated = std::make_shared<KeyPointer>();
    schedule_key_job(global, callback,
        [request, generated](KeyJob& job) {
            generated->reset(request.run());
            if (!*generated)
                job.fail("Key generation failed");
        },
        [generated, pss = request.pss, explicit_ec = request.kind == 9](KeyJob&, JSC::JSGlobalObject* global) -> JSValue {
            JSValue handle = new_key_handle(global, generated->release(), true);
            static_cast<KeyHandle*>(handle.asCell())->set_pss(pss);
            static_cast<KeyHandle*>(handle.asCell())->set_explicit_ec(explicit_ec);
            return handle;
        });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// ---- signatures ----

// Signing, verifying and RSA encryption with a key the library holds no EVP_PKEY for (DH).
JSC::EncodedJSValue throw_unsupported_key_type(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    // Clearing first makes the error pushed next the only one in the queue, so the exception
    // carries the library's own code for an unsupported key type.
    boring().ERR_clear_error();
    cipher_boring().ERR_put_error(ERR_LIB_EVP, 0, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, __FILE__, __LINE__);
    return throw_library_error(global, scope, "Operation not supported for this key type");
}

// Owns all that a signature operation needs, so a pool job depends on neither the handle nor the
// script's buffers. One of `key` and `curve448` is set. At most one of `digest` and `own_digest`
// is set, and both may be empty when the script named no digest.
struct SignInput {
    KeyPointer key;
    Curve448Pointer curve448;
    const EVP_MD* digest = nullptr;
    std::optional<own_digest::Kind> own_digest;  // a digest the library lacks
    std::vector<uint8_t> data;
    // Filled by sign(), but supplied by the caller before verify().
    std::vector<uint8_t> signature;
    std::vector<uint8_t> context;  // Ed448's
    SignatureOptions options;

    // Ed448 signs the message itself: a digest is refused as the library refuses one for Ed25519.
    bool curve448_refused() const
    {
        // X448 serves key agreement only. The error is queued here, so the caller can report a
        // refusal just like a failure inside the library.
        if (curve448->type == Curve448Type::x448) {
            cipher_boring().ERR_put_error(ERR_LIB_EVP, 0, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, __FILE__, __LINE__);
            return true;
        }
        if (digest || own_digest) {
            cipher_boring().ERR_put_error(ERR_LIB_EVP, 0, EVP_R_INVALID_DIGEST_TYPE, __FILE__, __LINE__);
            return true;
        }
        return false;
    }

    bool sign()
    {
        // Both calls have the same name and differ in the digest's type: one takes this program's
        // own digest, the other the library's, which may be null.
        if (!curve448)
            return own_digest ? sign_bytes(key.get(), *own_digest, data, options, signature) : sign_bytes(key.get(), digest, data, options, signature);
        return !curve448_refused() && curve448_sign(*curve448, data.data(), data.size(), context.data(), context.size(), signature);
    }

    // The return value says whether the check could be carried out, and `valid` what it found. A
    // signature that does not match is therefore no error, while a refused key type or digest is.
    bool verify(bool& valid)
    {
        if (!curve448) {
            return own_digest ? verify_bytes(key.get(), *own_digest, data, options, signature, valid)
                              : verify_bytes(key.get(), digest, data, options, signature, valid);
        }
        if (curve448_refused())
            return false;
        valid = curve448_verify(*curve448, data.data(), data.size(), context.data(), context.size(), signature.data(), signature.size());
        return true;
    }
};

// Reads the handle, digest, data and options; an Ed448 context from argument `context_index`.
bool read_sign_input(JSC::JSGlobalObject* global, JSC::CallFrame* frame, SignInput& input, bool& digest_unknown, unsigned context_index = 0)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle) {
        throw_not_a_handle(global, scope);
        return false;
    }
    if (handle->curve448()) {
        input.curve448 = handle->curve448();
    } else if (!handle->key()) {
        throw_unsupported_key_type(global, scope);
        return false;
    } else {
        // Takes a reference of its own before the smart pointer adopts the key, since the pointer
        // will free it and the handle may be collected while a job still runs.
        boring_keys().EVP_PKEY_up_ref(handle->key());
        input.key.reset(handle->key());
    }
    if (const RsaPssParams* pss = handle->pss()) {
        input.options.pss_key = true;
        input.options.pss = *pss;
    }
    JSValue digest = frame->argument(1);
    digest_unknown = false;
    if (!digest.isUndefinedOrNull()) {
        std::string name = digest.toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, false);
        input.digest = digest_by_name(name);
        // This program's own digests are consulted only when the library has none of that name.
        if (!input.digest)
            input.own_digest = own_digest::from_name(name);
        if (!input.digest && !input.own_digest) {
            // Answers true, as nothing was thrown, but stops before reading data and options.
            // Callers must test the flag before they use `input`.
            digest_unknown = true;
            return true;
        }
    }
    if (!copy_argument(global, frame->argument(2), input.data))
        return false;
    // -1 and INT32_MIN mark options that were not given. The salt length needs the extreme value
    // because small negative lengths have a meaning of their own in RSA-PSS.
    input.options.padding = frame->argument(3).isNumber() ? frame->argument(3).toInt32(global) : -1;
    input.options.salt_length = frame->argument(4).isNumber() ? frame->argument(4).toInt32(global) : INT32_MIN;
    input.options.p1363 = frame->argument(5).toBoolean(global);
    RETURN_IF_EXCEPTION(scope, false);
    // Index 0 is the handle itself and so can stand for a caller that has no context argument.
    if (context_index && !frame->argument(context_index).isUndefined() && !copy_argument(global, frame->argument(context_index), input.context))
        return false;
    return true;
}

// sign(handle, digest, data, padding, saltLength, p1363, callback?, context?): the signature
// Buffer, or undefined for an unknown digest; with a callback, callback(error, buffer) later.
JSC_DEFINE_HOST_FUNCTION(signData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Shared between the two closures of a job: the worker writes the signature into it, and the
    // script thread makes the Buffer from it.
    auto input = std::make_shared<SignInput>();
    bool digest_unknown = false;
    if (!read_sign_input(global, frame, *input, digest_unknown, 7))
        return {};
    if (digest_unknown)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSValue callback = frame->argument(6);
    // Without a callback everything happens in this call, and an error is thrown instead of passed
    // on.
    if (!callback.isCallable()) {
        boring().ERR_clear_error();
        if (!input->sign())
            return throw_library_error(global, scope, "Failed to sign");
        return JSC::JSValue::encode(buffer::create_buffer(global, input->signature.data(), input->signature.size()));
    }
    schedule_key_job(global, callback,
        [input](KeyJob& job) {
            if (!input->sign())
                job.fail("Failed to sign");
        },
        [input](KeyJob&, JSC::JSGlobalObject* global) -> JSValue {
            return buffer::create_buffer(global, input->signature.data(), input->signature.size());
        });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// verify(handle, digest, data, padding, saltLength, p1363, signature, callback?, context?): a
// boolean, or undefined for an unknown digest.
JSC_DEFINE_HOST_FUNCTION(verifyData, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto input = std::make_shared<SignInput>();
    bool digest_unknown = false;
    if (!read_sign_input(global, frame, *input, digest_unknown, 8))
        return {};
    if (digest_unknown)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Read only after the digest is known, because an unknown digest must answer undefined
    // whatever the signature argument is.
    if (!copy_argument(global, frame->argument(6), input->signature))
        return {};
    JSValue callback = frame->argument(7);
    if (!callback.isCallable()) {
        bool valid = false;
        boring().ERR_clear_error();
        if (!input->verify(valid))
            return throw_library_error(global, scope, "Failed to verify");
        return JSC::JSValue::encode(JSC::jsBoolean(valid));
    }
    // The worker's verdict travels to the script thread in this shared value; it starts as false,
    // so nothing counts as valid by default.
    auto valid = std::make_shared<bool>(false);
    schedule_key_job(global, callback,
        [input, valid](KeyJob& job) {
            if (!input->verify(*valid))
                job.fail("Failed to verify");
        },
        [valid](KeyJob&, JSC::JSGlobalObject*) -> JSValue { return JSC::jsBoolean(*valid); });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// signDigest(handle, digest, hash, padding, saltLength, p1363, signature?): with a signature,
// whether it verifies over the digest `hash`; without, the signature of `hash`. Undefined for a
// digest the library cannot sign with.
JSC_DEFINE_HOST_FUNCTION(signDigest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A local object is enough here, since this function has no callback form and finishes before
    // it returns.
    SignInput input;
    bool digest_unknown = false;
    if (!read_sign_input(global, frame, input, digest_unknown))
        return {};
    // A hash cannot be signed without knowing which digest made it, so a missing name is answered
    // like an unknown one.
    if (digest_unknown || (!input.digest && !input.own_digest))
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Ed448 signs the whole message and X448 does not sign, so neither can work from a finished
    // hash.
    if (input.curve448)
        return throw_unsupported_key_type(global, scope);
    boring().ERR_clear_error();
    // The presence of the signature argument picks the mode: undefined means sign, anything else
    // means verify.
    if (frame->argument(6).isUndefined()) {
        const bool signed_hash = input.own_digest ? sign_digest(input.key.get(), *input.own_digest, input.data, input.options, input.signature)
                                                  : sign_digest(input.key.get(), input.digest, input.data, input.options, input.signature);
        if (!signed_hash)
            return throw_library_error(global, scope, "Failed to sign");
        return JSC::JSValue::encode(buffer::create_buffer(global, input.signature.data(), input.signature.size()));
    }
    if (!copy_argument(global, frame->argument(6), input.signature))
        return {};
    bool valid = false;
    const bool checked = input.own_digest ? verify_digest(input.key.get(), *input.own_digest, input.data, input.options, input.signature, valid)
                                          : verify_digest(input.key.get(), input.digest, input.data, input.options, input.signature, valid);
    if (!checked)
        return throw_library_error(global, scope, "Failed to verify");
    return JSC::JSValue::encode(JSC::jsBoolean(valid));
}

// rsaCipher(handle, operation, data, padding, oaepDigest, label): operation 0 publicEncrypt,
// 1 privateDecrypt, 2 privateEncrypt, 3 publicDecrypt. Undefined for an unknown OAEP digest.
JSC_DEFINE_HOST_FUNCTION(rsaCipher, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* handle = handle_of(frame->argument(0));
    if (!handle)
        return throw_not_a_handle(global, scope);
    // DH and Curve448 handles have no EVP_PKEY and are refused before any argument is converted.
    if (!handle->key())
        return throw_unsupported_key_type(global, scope);
    RsaCipherInput input;
    input.operation = frame->argument(1).toInt32(global);
    input.padding = frame->argument(3).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::vector<uint8_t> data;
    if (!copy_argument(global, frame->argument(2), data))
        return {};
    if (frame->argument(4).isString()) {
        std::string name = frame->argument(4).toWTFString(global).utf8().toStdString();
        RETURN_IF_EXCEPTION(scope, {});
        // An unknown OAEP digest ends in undefined and not in an exception, so the script can
        // choose the error.
        input.oaep_digest = digest_by_name(name);
        if (!input.oaep_digest)
            return JSC::JSValue::encode(JSC::jsUndefined());
    }
    if (!frame->argument(5).isUndefinedOrNull() && !copy_argument(global, frame->argument(5), input.label))
        return {};
    // An RSA-PSS key is for signatures only, as the library's own PSS keys are elsewhere.
    if (handle->pss()) {
        std::memset(data.data(), 0, data.size());
        return throw_unsupported_key_type(global, scope);
    }
    std::vector<uint8_t> output;
    boring().ERR_clear_error();
    const bool ok = rsa_cipher(handle->key(), input, data, output);
    // Wiped before the result is looked at: for encryption these bytes are the plain message, and
    // they must go on the failing path too.
    std::memset(data.data(), 0, data.size());
    if (!ok)
        return throw_library_error(global, scope, "Operation failed");
    JSValue result = buffer::create_buffer(global, output.data(), output.size());
    // After decryption this vector holds the plain message, which should remain only in the Buffer
    // given to the script.
    std::memset(output.data(), 0, output.size());
    return JSC::JSValue::encode(result);
}

// The two keys of an agreement, owned so that a pool job can outlive the handles.
struct AgreementKeys {
    // The six pointers form three pairs, of which deriveSecret fills at most one, with both keys
    // of the same native form.
    KeyPointer mine;
    KeyPointer theirs;
    DhPointer mine_dh;
    DhPointer theirs_dh;
    Curve448Pointer mine_curve448;
    Curve448Pointer theirs_curve448;

    // Two keys of different native forms leave all pairs empty and end in false with nothing
    // queued, so the caller's text becomes the error.
    bool derive(std::vector<uint8_t>& secret) const
    {
        if (mine_dh && theirs_dh)
            return dh_shared_secret(mine_dh.get(), theirs_dh.get(), secret);
        if (mine_curve448 && theirs_curve448) {
            if (curve448_shared_secret(*mine_curve448, *theirs_curve448, secret))
                return true;
            // A small-order public value gives the all-zero secret, which is refused as the library
            // refuses it for X25519.
            cipher_boring().ERR_put_error(ERR_LIB_EVP, 0, EVP_R_INVALID_PEER_KEY, __FILE__, __LINE__);
            return false;
        }
        if (mine && theirs)
            return derive_shared_secret(mine.get(), theirs.get(), secret);
        return false;
    }
};

// deriveSecret(privateHandle, publicHandle, callback?): the shared secret of DH, ECDH or X25519;
// with a callback, callback(error, buffer) later from the pool.
JSC_DEFINE_HOST_FUNCTION(deriveSecret, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    KeyHandle* mine = handle_of(frame->argument(0));
    KeyHandle* theirs = handle_of(frame->argument(1));
    if (!mine || !theirs)
        return throw_not_a_handle(global, scope);
    auto keys = std::make_shared<AgreementKeys>();
    const BoringKeys& k = boring_keys();
    // References are taken for both keys, because the handles may be collected while the job is on
    // the pool. Keys of the same form but unlike types also come here and are left to the library
    // to refuse.
    if (mine->key() && theirs->key()) {
        k.EVP_PKEY_up_ref(mine->key());
        keys->mine.reset(mine->key());
        k.EVP_PKEY_up_ref(theirs->key());
        keys->theirs.reset(theirs->key());
    } else if (mine->dh() && theirs->dh()) {
        keys->mine_dh = dh_reference(mine->dh());
        keys->theirs_dh = dh_reference(theirs->dh());
    } else if (mine->curve448() && theirs->curve448()) {
        keys->mine_curve448 = mine->curve448();
        keys->theirs_curve448 = theirs->curve448();
    }
    // Wiped when the last step lets go of it, also in a job whose VM exited before its answer.
    auto secret = std::shared_ptr<std::vector<uint8_t>>(new std::vector<uint8_t>(), [](std::vector<uint8_t>* bytes) {
        // The size is tested because an empty vector may have a null data pointer, which memset
        // must not be given.
        if (!bytes->empty())
            std::memset(bytes->data(), 0, bytes->size());
        delete bytes;
    });
    JSValue callback = frame->argument(2);
    if (callback.isCallable()) {
        schedule_key_job(global, callback,
            [keys, secret](KeyJob& job) {
                if (!keys->derive(*secret))
                    job.fail("Failed to derive a shared secret");
            },
            [secret](KeyJob&, JSC::JSGlobalObject* global) -> JSValue {
                JSValue result = buffer::create_buffer(global, secret->data(), secret->size());
                // Wiped as soon as the Buffer exists, without waiting for the last closure to
                // release the vector.
                std::memset(secret->data(), 0, secret->size());
                return result;
            });
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    boring().ERR_clear_error();
    if (!keys->derive(*secret))
        return throw_library_error(global, scope, "diffieHellman failed");
    JSValue result = buffer::create_buffer(global, secret->data(), secret->size());
    std::memset(secret->data(), 0, secret->size());
    return JSC::JSValue::encode(result);
}

// curveKnown(name): whether the library has the named curve.
JSC_DEFINE_HOST_FUNCTION(curveKnown, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string name = frame->argument(0).toWTFString(global).utf8().toStdString();
    RETURN_IF_EXCEPTION(scope, {});
    int nid = curve_nid(name);
    bool known = false;
    // Having an id is not enough: the library's name table also covers digests and ciphers, so
    // "SHA256" has an id but is no curve. Only a key that can be built on the id proves the curve.
    if (nid) {
        if (EC_KEY* ec = new_curve_key(nid)) {
            known = true;
            boring_keys().EC_KEY_free(ec);
        }
    }
    // A refused curve leaves an error behind that would otherwise be reported by a later
    // operation.
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsBoolean(known));
}

// cipherKnown(name): whether the library has the cipher.
JSC_DEFINE_HOST_FUNCTION(cipherKnown, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string name = frame->argument(0).toWTFString(global).utf8().toStdString();
    RETURN_IF_EXCEPTION(scope, {});
    // The cipher descriptions are static data of the library, so the returned pointer needs no
    // release.
    return JSC::JSValue::encode(JSC::jsBoolean(boring_keys().EVP_get_cipherbyname(name.c_str()) != nullptr));
}

// isKeyHandle(value)
JSC_DEFINE_HOST_FUNCTION(isKeyHandle, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(JSC::jsBoolean(handle_of(frame->argument(0)) != nullptr));
}

}  // namespace

const BoringKeys& boring_keys()
{
    // Bound on first use; the language guarantees that this happens once even if script and pool
    // threads arrive together. Afterwards the table is constant and can be read from any thread.
    static const BoringKeys table = [] {
        BoringKeys bound;
// The list macro applies this to each function name it holds, so one entry in that list both
// declares the member and fills it in here.
#define KIV_NODE_CRYPTO_KEY_BIND(name) bound.name = &::name;
        KIV_NODE_CRYPTO_KEY_FUNCTIONS(KIV_NODE_CRYPTO_KEY_BIND)
#undef KIV_NODE_CRYPTO_KEY_BIND
        return bound;
    }();
    return table;
}

// The returned key is borrowed and lives only as long as the handle. Null means a value that is
// not a handle, or a handle of a DH or Curve448 key.
EVP_PKEY* key_of_handle(JSValue value)
{
    KeyHandle* handle = handle_of(value);
    return handle ? handle->key() : nullptr;
}

// Borrowed in the same way; null for handles of other key forms and for values that are no handle.
const Curve448Key* curve448_of_handle(JSValue value)
{
    KeyHandle* handle = handle_of(value);
    return handle ? handle->curve448().get() : nullptr;
}

JSValue new_curve448_key_handle(JSC::JSGlobalObject* global, Curve448Pointer key, bool is_private)
{
    return KeyHandle::create(global->vm(), handle_structure(global), std::move(key), is_private);
}

// Takes over the caller's reference to `key`. Restrictions and the explicit mark start out unset,
// so callers that need them set them on the returned cell.
JSValue new_key_handle(JSC::JSGlobalObject* global, EVP_PKEY* key, bool is_private)
{
    return KeyHandle::create(global->vm(), handle_structure(global), key, is_private);
}

// The script sees the names in quotes, which differ from the C++ ones for `equals`, `sign` and
// `verify`. Certificate functions join the same object at the end.
JSC::JSValue create_keys_binding(Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    put_function(global, object, "parsePublicKey"_s, 3, parsePublicKey);
    put_function(global, object, "parsePrivateKey"_s, 4, parsePrivateKey);
    put_function(global, object, "exportPublicKey"_s, 3, exportPublicKey);
    put_function(global, object, "exportPrivateKey"_s, 5, exportPrivateKey);
    put_function(global, object, "keyDetails"_s, 1, keyDetails);
    put_function(global, object, "publicPart"_s, 1, publicPart);
    put_function(global, object, "equals"_s, 2, keysEqual);
    put_function(global, object, "keyComponents"_s, 1, keyComponents);
    put_function(global, object, "rsaFromComponents"_s, 8, rsaFromComponents);
    put_function(global, object, "ecFromComponents"_s, 4, ecFromComponents);
    put_function(global, object, "ecFromPoint"_s, 2, ecFromPoint);
    put_function(global, object, "ecPoint"_s, 2, ecPoint);
    put_function(global, object, "rawKey"_s, 3, rawKey);
    put_function(global, object, "generateKeyPair"_s, 5, generateKeyPair);
    put_function(global, object, "sign"_s, 8, signData);
    put_function(global, object, "verify"_s, 9, verifyData);
    put_function(global, object, "signDigest"_s, 7, signDigest);
    put_function(global, object, "rsaCipher"_s, 6, rsaCipher);
    put_function(global, object, "deriveSecret"_s, 2, deriveSecret);
    put_function(global, object, "curveKnown"_s, 1, curveKnown);
    put_function(global, object, "cipherKnown"_s, 1, cipherKnown);
    put_function(global, object, "isKeyHandle"_s, 1, isKeyHandle);
    add_certificate_functions(global, object);
    return object;
}

}  // namespace kiv::node_crypto
