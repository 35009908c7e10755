/*
 * Resolves OpenSSL-style cipher names and NIDs to a Spec and builds the streaming State that runs
 * the cipher, either through the library's EVP contexts or through the classes here for key wrap,
 * CCM, CFB, Blowfish and ChaCha20-Poly1305. A lookup scans the rows table and spec_of fills in the
 * lengths and the mode; create then picks the State class by the Spec's family. A State takes its
 * length settings first, then start with key and IV, then the AAD for the authenticated modes,
 * then the updates and at last finish. An authenticated decryption needs set_tag before its tag is
 * checked, and an encryption hands out its tag through get_tag after finish. Library calls go
 * through the function tables that cipher_boring and boring return.
 */
#include "node/crypto/cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "node/crypto/blowfish.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/chacha_poly.h"

namespace kiv::node_crypto {

namespace {

// Fills the table by running one assignment over every name in the KIV_NODE_CIPHER_FUNCTIONS list,
// so a function added to that list is bound here with no further edit.
CipherBoring bind_all()
{
    CipherBoring table;
// The leading :: picks the library's global function; the table's field has the same name and must
// have the matching pointer type, or this does not compile.
#define KIV_NODE_CIPHER_BIND(name) table.name = &::name;
    KIV_NODE_CIPHER_FUNCTIONS(KIV_NODE_CIPHER_BIND)
#undef KIV_NODE_CIPHER_BIND
    return table;
}

}  // namespace

const CipherBoring& cipher_boring()
{
    // A function-local static is built once, on the first call, and C++ makes that safe when
    // several threads arrive together; later calls just return the same table.
    static const CipherBoring table = bind_all();
    return table;
}

namespace cipher {

namespace {

// Names an EVP cipher by value instead of by pointer, which lets the rows table be constexpr
// although the function pointers are bound at run time. evp_of turns a value into the library's
// object; none marks the rows whose cipher is implemented here.
enum class Evp : uint8_t {
    none, aes_128_cbc, aes_192_cbc, aes_256_cbc, aes_128_ecb, aes_192_ecb, aes_256_ecb, aes_128_ctr, aes_192_ctr,
    aes_256_ctr, aes_128_ofb, aes_192_ofb, aes_256_ofb, aes_128_gcm, aes_192_gcm, aes_256_gcm, des_cbc, des_ecb,
    des_ede, des_ede_cbc, des_ede3, des_ede3_cbc, rc2_cbc, rc4,
};

// One accepted name and how to run it. Rows of Family::evp leave nid and key_length at 0 because
// spec_of asks the library for them; the other rows must give both. Several rows may describe one
// cipher, as "aes128" and "aes-128-cbc" do.
struct Row {
    std::string_view name;  // lower case
    Family family;
    Evp evp;
    int nid;            // our own families
    unsigned key_length;  // our own families
};

// Node's names (OpenSSL's) for what this library offers; the EVP rows take their lengths, mode
// and NID from the library.
constexpr Row rows[] = {
    { "aes-128-cbc", Family::evp, Evp::aes_128_cbc, 0, 0 }, { "aes-192-cbc", Family::evp, Evp::aes_192_cbc, 0, 0 },
    { "aes-256-cbc", Family::evp, Evp::aes_256_cbc, 0, 0 }, { "aes128", Family::evp, Evp::aes_128_cbc, 0, 0 },
    { "aes192", Family::evp, Evp::aes_192_cbc, 0, 0 }, { "aes256", Family::evp, Evp::aes_256_cbc, 0, 0 },
    { "aes-128-ecb", Family::evp, Evp::aes_128_ecb, 0, 0 }, { "aes-192-ecb", Family::evp, Evp::aes_192_ecb, 0, 0 },
    { "aes-256-ecb", Family::evp, Evp::aes_256_ecb, 0, 0 }, { "aes-128-ctr", Family::evp, Evp::aes_128_ctr, 0, 0 },
    { "aes-192-ctr", Family::evp, Evp::aes_192_ctr, 0, 0 }, { "aes-256-ctr", Family::evp, Evp::aes_256_ctr, 0, 0 },
    { "aes-128-ofb", Family::evp, Evp::aes_128_ofb, 0, 0 }, { "aes-192-ofb", Family::evp, Evp::aes_192_ofb, 0, 0 },
    { "aes-256-ofb", Family::evp, Evp::aes_256_ofb, 0, 0 }, { "aes-128-gcm", Family::evp, Evp::aes_128_gcm, 0, 0 },
    { "aes-192-gcm", Family::evp, Evp::aes_192_gcm, 0, 0 }, { "aes-256-gcm", Family::evp, Evp::aes_256_gcm, 0, 0 },
    { "id-aes128-gcm", Family::evp, Evp::aes_128_gcm, 0, 0 }, { "id-aes192-gcm", Family::evp, Evp::aes_192_gcm, 0, 0 },
    { "id-aes256-gcm", Family::evp, Evp::aes_256_gcm, 0, 0 },
    { "aes-128-cfb", Family::aes_cfb, Evp::none, NID_aes_128_cfb128, 16 },
    { "aes-192-cfb", Family::aes_cfb, Evp::none, NID_aes_192_cfb128, 24 },
    { "aes-256-cfb", Family::aes_cfb, Evp::none, NID_aes_256_cfb128, 32 },
    { "aes-128-cfb8", Family::aes_cfb8, Evp::none, NID_aes_128_cfb8, 16 },
    { "aes-192-cfb8", Family::aes_cfb8, Evp::none, NID_aes_192_cfb8, 24 },
    { "aes-256-cfb8", Family::aes_cfb8, Evp::none, NID_aes_256_cfb8, 32 },
    { "id-aes128-wrap", Family::aes_wrap, Evp::none, NID_id_aes128_wrap, 16 },
    { "id-aes192-wrap", Family::aes_wrap, Evp::none, NID_id_aes192_wrap, 24 },
    { "id-aes256-wrap", Family::aes_wrap, Evp::none, NID_id_aes256_wrap, 32 },
    { "aes128-wrap", Family::aes_wrap, Evp::none, NID_id_aes128_wrap, 16 },
    { "aes192-wrap", Family::aes_wrap, Evp::none, NID_id_aes192_wrap, 24 },
    { "aes256-wrap", Family::aes_wrap, Evp::none, NID_id_aes256_wrap, 32 },
    { "id-aes128-wrap-pad", Family::aes_wrap_pad, Evp::none, NID_id_aes128_wrap_pad, 16 },
    { "id-aes192-wrap-pad", Family::aes_wrap_pad, Evp::none, NID_id_aes192_wrap_pad, 24 },
    { "id-aes256-wrap-pad", Family::aes_wrap_pad, Evp::none, NID_id_aes256_wrap_pad, 32 },
    { "des3-wrap", Family::des3_wrap, Evp::none, NID_id_smime_alg_CMS3DESwrap, 24 },
    { "id-smime-alg-cms3deswrap", Family::des3_wrap, Evp::none, NID_id_smime_alg_CMS3DESwrap, 24 },
    { "aes-128-ccm", Family::aes_ccm, Evp::none, NID_aes_128_ccm, 16 },
    { "aes-192-ccm", Family::aes_ccm, Evp::none, NID_aes_192_ccm, 24 },
    { "aes-256-ccm", Family::aes_ccm, Evp::none, NID_aes_256_ccm, 32 },
    { "id-aes128-ccm", Family::aes_ccm, Evp::none, NID_aes_128_ccm, 16 },
    { "id-aes192-ccm", Family::aes_ccm, Evp::none, NID_aes_192_ccm, 24 },
    { "id-aes256-ccm", Family::aes_ccm, Evp::none, NID_aes_256_ccm, 32 },
    { "chacha20-poly1305", Family::chacha20_poly1305, Evp::none, NID_chacha20_poly1305, 32 },
    { "bf-ecb", Family::blowfish, Evp::none, NID_bf_ecb, 16 },
    { "bf-cbc", Family::blowfish, Evp::none, NID_bf_cbc, 16 },
    { "bf-cfb", Family::blowfish, Evp::none, NID_bf_cfb64, 16 },
    { "des-cbc", Family::evp, Evp::des_cbc, 0, 0 }, { "des-ecb", Family::evp, Evp::des_ecb, 0, 0 },
    { "des-ede", Family::evp, Evp::des_ede, 0, 0 }, { "des-ede-ecb", Family::evp, Evp::des_ede, 0, 0 },
    { "des-ede-cbc", Family::evp, Evp::des_ede_cbc, 0, 0 }, { "des-ede3", Family::evp, Evp::des_ede3, 0, 0 },
    { "des-ede3-ecb", Family::evp, Evp::des_ede3, 0, 0 }, { "des-ede3-cbc", Family::evp, Evp::des_ede3_cbc, 0, 0 },
    { "des3", Family::evp, Evp::des_ede3_cbc, 0, 0 }, { "rc2-cbc", Family::evp, Evp::rc2_cbc, 0, 0 },
    { "rc4", Family::evp, Evp::rc4, 0, 0 },
};

// The names reported to callers, in byte order, where '-' sorts before digits and upper case
// before lower. Some keep upper-case parts, such as "id-aes128-CCM"; find still resolves them
// because it folds case. This list is separate from rows, so a new cipher has to be added to both:
// a name present only here would be listed but not found.
constexpr std::string_view listed_names[] = {
    "aes-128-cbc", "aes-128-ccm", "aes-128-cfb", "aes-128-cfb8", "aes-128-ctr", "aes-128-ecb", "aes-128-gcm",
    "aes-128-ofb", "aes-192-cbc", "aes-192-ccm", "aes-192-cfb", "aes-192-cfb8", "aes-192-ctr", "aes-192-ecb",
    "aes-192-gcm", "aes-192-ofb", "aes-256-cbc", "aes-256-ccm", "aes-256-cfb", "aes-256-cfb8", "aes-256-ctr",
    "aes-256-ecb", "aes-256-gcm", "aes-256-ofb",
    "aes128", "aes128-wrap", "aes192", "aes192-wrap", "aes256", "aes256-wrap", "bf-cbc", "bf-cfb", "bf-ecb",
    "chacha20-poly1305", "des-cbc",
    "des-ecb", "des-ede", "des-ede-cbc", "des-ede-ecb", "des-ede3", "des-ede3-cbc", "des-ede3-ecb", "des3", "des3-wrap",
    "id-aes128-CCM", "id-aes128-GCM", "id-aes128-wrap", "id-aes128-wrap-pad", "id-aes192-CCM", "id-aes192-GCM",
    "id-aes192-wrap", "id-aes192-wrap-pad", "id-aes256-CCM", "id-aes256-GCM", "id-aes256-wrap", "id-aes256-wrap-pad",
    "id-smime-alg-CMS3DESwrap", "rc2-cbc", "rc4",
};

// Maps the row's value to the library's static cipher description, which the caller does not free.
// Returns null for Evp::none, so spec_of calls it for Family::evp rows only.
const EVP_CIPHER* evp_of(Evp which)
{
    const CipherBoring& b = cipher_boring();
    switch (which) {
    case Evp::none: return nullptr;
    case Evp::aes_128_cbc: return b.EVP_aes_128_cbc();
    case Evp::aes_192_cbc: return b.EVP_aes_192_cbc();
    case Evp::aes_256_cbc: return b.EVP_aes_256_cbc();
    case Evp::aes_128_ecb: return b.EVP_aes_128_ecb();
    case Evp::aes_192_ecb: return b.EVP_aes_192_ecb();
    case Evp::aes_256_ecb: return b.EVP_aes_256_ecb();
    case Evp::aes_128_ctr: return b.EVP_aes_128_ctr();
    case Evp::aes_192_ctr: return b.EVP_aes_192_ctr();
    case Evp::aes_256_ctr: return b.EVP_aes_256_ctr();
    case Evp::aes_128_ofb: return b.EVP_aes_128_ofb();
    case Evp::aes_192_ofb: return b.EVP_aes_192_ofb();
    case Evp::aes_256_ofb: return b.EVP_aes_256_ofb();
    case Evp::aes_128_gcm: return b.EVP_aes_128_gcm();
    case Evp::aes_192_gcm: return b.EVP_aes_192_gcm();
    case Evp::aes_256_gcm: return b.EVP_aes_256_gcm();
    case Evp::des_cbc: return b.EVP_des_cbc();
    case Evp::des_ecb: return b.EVP_des_ecb();
    case Evp::des_ede: return b.EVP_des_ede();
    case Evp::des_ede_cbc: return b.EVP_des_ede_cbc();
    case Evp::des_ede3: return b.EVP_des_ede3();
    case Evp::des_ede3_cbc: return b.EVP_des_ede3_cbc();
    case Evp::rc2_cbc: return b.EVP_rc2_cbc();
    case Evp::rc4: return b.EVP_rc4();
    }
    return nullptr;
}

// Fills a Spec from a row in one of two ways: EVP rows read everything from the library's cipher
// object and return early, the others take NID and key length from the row and the rest from the
// switch on the family.
void spec_of(const Row& row, Spec& spec)
{
    // Starts from the defaults, so nothing left in a reused Spec survives; the cases below set
    // only the fields that differ from those defaults.
    spec = Spec();
    spec.family = row.family;
    if (row.family == Family::evp) {
        const CipherBoring& b = cipher_boring();
        const EVP_CIPHER* evp = evp_of(row.evp);
        spec.evp = evp;
        spec.nid = b.EVP_CIPHER_nid(evp);
        spec.key_length = b.EVP_CIPHER_key_length(evp);
        spec.iv_length = b.EVP_CIPHER_iv_length(evp);
        spec.block_size = b.EVP_CIPHER_block_size(evp);
        spec.variable_key_length = (b.EVP_CIPHER_flags(evp) & EVP_CIPH_VARIABLE_LENGTH) != 0;
        uint32_t mode = b.EVP_CIPHER_mode(evp);
        // The cast relies on Mode numbering its values as the library numbers its modes, from
        // stream up to xts. A library mode above that range has no counterpart by number and is
        // reported as stream.
        spec.mode = mode <= static_cast<uint32_t>(Mode::xts) ? static_cast<Mode>(mode) : Mode::stream;
        return;
    }
    spec.nid = row.nid;
    spec.key_length = row.key_length;
    switch (row.family) {
    case Family::aes_cfb:
    case Family::aes_cfb8:
        spec.mode = Mode::cfb;
        spec.iv_length = 16;
        break;
    case Family::aes_wrap:
        spec.mode = Mode::wrap;
        // The wrap IV is the 64-bit initial value that RFC 3394 puts in front of the key data and
        // checks again on unwrapping.
        spec.iv_length = 8;
        spec.block_size = 8;
        break;
    case Family::aes_wrap_pad:
        spec.mode = Mode::wrap;
        // The padded form has a 4-byte IV because the other four bytes of its first block carry
        // the message length.
        spec.iv_length = 4;
        spec.block_size = 8;
        break;
    // No IV length is set: the wrap makes its own random IV, and TripleDesWrapState::start refuses
    // one from the caller.
    case Family::des3_wrap:
        spec.mode = Mode::wrap;
        spec.block_size = 8;
        break;
    case Family::aes_ccm:
        spec.mode = Mode::ccm;
        spec.iv_length = 12;
        break;
    case Family::chacha20_poly1305:
        spec.mode = Mode::stream;
        spec.iv_length = 12;
        break;
    case Family::blowfish:
        // The three Blowfish rows share one family, so the NID tells the mode. ECB then takes no
        // IV, CBC and CFB take one 8-byte block, and CFB counts as a stream with block size 1,
        // since it emits as many bytes as it is given.
        spec.mode = row.nid == NID_bf_ecb ? Mode::ecb : row.nid == NID_bf_cbc ? Mode::cbc : Mode::cfb;
        spec.iv_length = spec.mode == Mode::ecb ? 0 : 8;
        spec.block_size = spec.mode == Mode::cfb ? 1 : 8;
        spec.variable_key_length = true;
        break;
    case Family::evp:
        break;
    }
}

// ---- the library's EVP ciphers ----

class EvpState final : public State {
public:
    // Binds the cipher and the direction to a new context but gives no key yet, so that the key
    // and IV lengths can still be changed before start. If the library refuses the cipher the
    // context is freed and left null, which ready reports; the other methods use the context
    // without testing it.
    EvpState(const Spec& spec, bool encrypt)
        : State(spec, encrypt)
    {
        const CipherBoring& b = cipher_boring();
        context_ = b.EVP_CIPHER_CTX_new();
        if (context_ && !b.EVP_CipherInit_ex(context_, spec.evp, nullptr, nullptr, nullptr, encrypt)) {
            b.EVP_CIPHER_CTX_free(context_);
            context_ = nullptr;
        }
    }

    ~EvpState() override
    {
        if (context_)
            cipher_boring().EVP_CIPHER_CTX_free(context_);
    }

    bool ready() const { return context_ != nullptr; }

    // Succeeds only for ciphers whose control accepts an IV length, such as GCM; for the others
    // the library's control call does not return a positive value. It has to come before start,
    // which reads as many IV bytes as the context expects.
    bool set_iv_length(size_t length) override
    {
        return cipher_boring().EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(length), nullptr) > 0;
    }

    bool set_key_length(size_t length) override
    {
        return cipher_boring().EVP_CIPHER_CTX_set_key_length(context_, static_cast<unsigned>(length)) == 1;
    }

    // The tag length is not stored: the library learns it from the size passed to get_tag or
    // set_tag.
    bool set_tag_length(size_t) override { return true; }

    // Null for the cipher and -1 for the direction keep what the constructor set. Only pointers
    // are passed, so the spans must hold as many bytes as the context's key and IV lengths. An
    // empty IV goes in as null, as a mode without an IV such as ECB needs.
    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        return cipher_boring().EVP_CipherInit_ex(context_, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1) == 1;
    }

    // The library can hold part of a block from earlier calls, so one update may write more than
    // it was given: with 15 bytes held by AES-CBC, 17 more complete two blocks and 32 bytes come
    // out.
    size_t update_overhead() const override { return spec_.block_size; }
    size_t final_room() const override { return spec_.block_size; }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        int length = 0;
        // An empty span may have a null data pointer; the address of a static byte gives the
        // library a valid pointer to go with length 0.
        static const uint8_t empty = 0;
        bool ok = cipher_boring().EVP_CipherUpdate(context_, output, &length, input.empty() ? &empty : input.data(), static_cast<int>(input.size())) == 1;
        written = ok ? static_cast<size_t>(length) : 0;
        return ok;
    }

    // A null output tells EVP_CipherUpdate that the input is AAD for an authenticated mode such as
    // GCM. The whole AAD has to come before the first data.
    bool add_aad(std::span<const uint8_t> aad) override
    {
        int length = 0;
        static const uint8_t empty = 0;
        return cipher_boring().EVP_CipherUpdate(context_, nullptr, &length, aad.empty() ? &empty : aad.data(), static_cast<int>(aad.size())) == 1;
    }

    // Block modes write the padded last block here when encrypting, or check and strip the padding
    // when decrypting. GCM makes its tag here, or compares the one given by set_tag, so a wrong
    // tag shows up as a false return.
    bool finish(uint8_t* output, size_t& written) override
    {
        int length = 0;
        bool ok = cipher_boring().EVP_CipherFinal_ex(context_, output, &length) == 1;
        written = ok ? static_cast<size_t>(length) : 0;
        return ok;
    }

    bool set_padding(bool enabled) override { return cipher_boring().EVP_CIPHER_CTX_set_padding(context_, enabled ? 1 : 0) == 1; }

    bool get_tag(uint8_t* tag, size_t length) override
    {
        return cipher_boring().EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(length), tag) > 0;
    }

    // The const_cast is there because the control call takes one untyped pointer for both
    // directions; setting a tag copies from it.
    bool set_tag(const uint8_t* tag, size_t length) override
    {
        return cipher_boring().EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(length), const_cast<uint8_t*>(tag)) > 0;
    }

private:
    EVP_CIPHER_CTX* context_ = nullptr;
};

// ---- Blowfish of our own ----

// Blowfish in ECB or CBC (PKCS#7 padding, as the library's block modes pad) and 64-bit CFB.
class BlowfishState final : public State {
public:
    BlowfishState(const Spec& spec, bool encrypt)
        : State(spec, encrypt)
    {
    }

    // Overwrites the key schedule and the pending block through the library's cleanse, which the
    // compiler may not drop as a dead store the way it could a plain memset.
    ~BlowfishState() override
    {
        cipher_boring().OPENSSL_cleanse(&state_, sizeof state_);
        cipher_boring().OPENSSL_cleanse(pending_, sizeof pending_);
    }

    // Blowfish's IV size follows from its block size, so it cannot be changed; having no tag or
    // AAD, the class refuses those calls as well.
    bool set_iv_length(size_t) override { return false; }
    // Any length from 1 byte; the key schedule reads at most 72 (as the library's Blowfish does).
    bool set_key_length(size_t length) override { return length > 0; }
    bool set_tag_length(size_t) override { return true; }
    bool add_aad(std::span<const uint8_t>) override { return false; }
    bool get_tag(uint8_t*, size_t) override { return false; }
    bool set_tag(const uint8_t*, size_t) override { return false; }

    bool set_padding(bool enabled) override
    {
        padding_ = enabled;
        return true;
    }

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        // An ECB Spec has iv_length 0, so this also refuses an IV given to ECB. The exact match is
        // what bounds the copy into the 8-byte register_.
        if (key.empty() || iv.size() != spec_.iv_length)
            return false;
        state_.reset();
        crypto::blowfish_expand_key(state_, key.first(std::min<size_t>(key.size(), 72)));
        std::memcpy(register_, iv.data(), iv.size());
        pending_size_ = 0;
        used_ = 0;
        return true;
    }

    // Up to seven bytes may wait in pending_, or eight when decrypting with padding, so an update
    // can write more than its input: 7 waiting and 9 new bytes give 16. CFB holds nothing back.
    size_t update_overhead() const override { return spec_.mode == Mode::cfb ? 0 : 8; }
    size_t final_room() const override { return spec_.mode == Mode::cfb ? 0 : 8; }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        written = 0;
        if (spec_.mode == Mode::cfb) {
            for (size_t i = 0; i < input.size(); i++) {
                // used_ is the position in the 8-byte keystream block. It survives between calls,
                // so a message split at any byte gives the same output as one passed whole.
                if (used_ == 0)
                    encrypt_block(register_, stream_);
                const uint8_t in = input[i];
                const uint8_t out = static_cast<uint8_t>(in ^ stream_[used_]);
                // CFB feeds back the ciphertext, which is the output when encrypting and the input
                // when decrypting. Each byte replaces the register byte whose keystream was just
                // used, so when used_ wraps to 0 the register holds exactly the last eight
                // ciphertext bytes. The input byte was read into a local first, so output may
                // equal input.
                register_[used_] = encrypt_ ? out : in;
                output[i] = out;
                used_ = (used_ + 1) % 8;
            }
            written = input.size();
            return true;
        }
        // Decryption with padding keeps the last whole block back for `finish`.
        const bool hold_last = !encrypt_ && padding_;
        for (uint8_t byte : input) {
            // Reached with a full block only when decrypting with padding: the arrival of another
            // byte proves the held block was not the last, so it can go out now.
            if (pending_size_ == 8) {
                if (!hold_last) {
                    // Unreachable: a full block is processed as it completes.
                    return false;
                }
                process(pending_, output + written);
                written += 8;
                pending_size_ = 0;
            }
            pending_[pending_size_++] = byte;
            if (pending_size_ == 8 && !hold_last) {
                process(pending_, output + written);
                written += 8;
                pending_size_ = 0;
            }
        }
        return true;
    }

    // Deals with what update left in pending_. CFB has nothing to do; without padding a leftover
    // is an error; with padding an encryption writes one more block and a decryption checks and
    // strips the held one. Errors are also put on the library's queue, with the reasons its own
    // ciphers use.
    bool finish(uint8_t* output, size_t& written) override
    {
        written = 0;
        if (spec_.mode == Mode::cfb)
            return true;
        const CipherBoring& b = cipher_boring();
        if (encrypt_) {
            if (!padding_) {
                if (pending_size_) {
                    b.ERR_put_error(ERR_LIB_CIPHER, 0, CIPHER_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH, __FILE__, __LINE__);
                    return false;
                }
                return true;
            }
            // When encrypting, pending_size_ is 0 to 7 here, so pad is 8 to 1. Five waiting bytes
            // get three bytes of 03; a message that ended on a block boundary gets a whole block
            // of 08, so that the receiver can always tell padding from data.
            const uint8_t pad = static_cast<uint8_t>(8 - pending_size_);
            std::memset(pending_ + pending_size_, pad, pad);
            process(pending_, output);
            written = 8;
            pending_size_ = 0;
            return true;
        }
        if (!padding_) {
            if (pending_size_) {
                b.ERR_put_error(ERR_LIB_CIPHER, 0, CIPHER_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH, __FILE__, __LINE__);
                return false;
            }
            return true;
        }
        // With padding, every valid ciphertext ends in a full held block. Empty input or a length
        // that is no multiple of 8 ends up here.
        if (pending_size_ != 8) {
            b.ERR_put_error(ERR_LIB_CIPHER, 0, CIPHER_R_WRONG_FINAL_BLOCK_LENGTH, __FILE__, __LINE__);
            return false;
        }
        // Decrypts into a local block, so the padding bytes are checked before anything is written
        // to the caller's output.
        uint8_t block[8];
        process(pending_, block);
        pending_size_ = 0;
        const uint8_t pad = block[7];
        bool good = pad >= 1 && pad <= 8;
        // Checks the last pad bytes: a final 03 makes the loop test positions 5, 6 and 7. A value
        // outside 1 to 8 leaves good false, so the loop does not run.
        for (unsigned i = 8 - (good ? pad : 0); good && i < 8; i++)
            good = block[i] == pad;
        if (!good) {
            b.OPENSSL_cleanse(block, sizeof block);
            b.ERR_put_error(ERR_LIB_CIPHER, 0, CIPHER_R_BAD_DECRYPT, __FILE__, __LINE__);
            return false;
        }
        // Writes 0 to 7 bytes; a block that is all padding (pad 8) yields none.
        std::memcpy(output, block, 8u - pad);
        written = 8u - pad;
        b.OPENSSL_cleanse(block, sizeof block);
        return true;
    }

private:
    // Blowfish words are big-endian in the byte stream, whatever the machine's order; load and
    // store convert by shifts and also work on unaligned bytes.
    static uint32_t load(const uint8_t* bytes) { return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]; }
    static void store(uint32_t word, uint8_t* bytes)
    {
        bytes[0] = uint8_t(word >> 24), bytes[1] = uint8_t(word >> 16), bytes[2] = uint8_t(word >> 8), bytes[3] = uint8_t(word);
    }

    void encrypt_block(const uint8_t* in, uint8_t* out) const
    {
        uint32_t left = load(in), right = load(in + 4);
        state_.encrypt(left, right);
        store(left, out);
        store(right, out + 4);
    }

    // One ECB or CBC block.
    void process(const uint8_t* in, uint8_t* out)
    {
        uint8_t block[8];
        // The copy lets in and out be the same buffer, and in CBC decryption it keeps the
        // ciphertext, which becomes the next chaining value after out has been written.
        std::memcpy(block, in, 8);
        if (encrypt_) {
            if (spec_.mode == Mode::cbc) {
                for (int i = 0; i < 8; i++)
                    block[i] ^= register_[i];
            }
            encrypt_block(block, out);
            // The register holds the previous ciphertext block, at first the IV. Encryption mixes
            // it in before the block function and decryption after it, so both must update it with
            // ciphertext.
            if (spec_.mode == Mode::cbc)
                std::memcpy(register_, out, 8);
            return;
        }
        uint32_t left = load(block), right = load(block + 4);
        state_.decrypt(left, right);
        store(left, out);
        store(right, out + 4);
        if (spec_.mode == Mode::cbc) {
            for (int i = 0; i < 8; i++)
                out[i] ^= register_[i];
            std::memcpy(register_, block, 8);
        }
    }

    crypto::Blowfish state_ {};
    // The IV at first, then the last ciphertext block (CBC) or the feedback bytes being collected
    // (CFB).
    uint8_t register_[8] = {};
    uint8_t stream_[8] = {};
    uint8_t pending_[8] = {};
    size_t pending_size_ = 0;
    unsigned used_ = 0;
    bool padding_ = true;
};

// ---- AES block modes of our own ----

class AesBlockState : public State {
public:
    // Common ground for the AES modes here: it owns the key schedule, refuses a change of IV
    // length, AAD and tags unless a derived class overrides that, and accepts set_padding without
    // effect, since none of these modes pads through finish.
    AesBlockState(const Spec& spec, bool encrypt)
        : State(spec, encrypt)
    {
    }

    ~AesBlockState() override { cipher_boring().OPENSSL_cleanse(&key_, sizeof key_); }

    bool set_iv_length(size_t) override { return false; }
    bool set_key_length(size_t length) override { return length == spec_.key_length; }
    bool set_tag_length(size_t) override { return true; }
    bool add_aad(std::span<const uint8_t>) override { return false; }
    bool set_padding(bool) override { return true; }
    bool get_tag(uint8_t*, size_t) override { return false; }
    bool set_tag(const uint8_t*, size_t) override { return false; }
    size_t final_room() const override { return 0; }

protected:
    // Expands the key for one direction; the schedules differ, and AES_decrypt needs the
    // decrypting one. The library returns 0 on success and refuses anything but 128, 192 or 256
    // bits.
    bool load_key(std::span<const uint8_t> key, bool for_decrypting)
    {
        const CipherBoring& b = cipher_boring();
        const unsigned bits = static_cast<unsigned>(key.size() * 8);
        return (for_decrypting ? b.AES_set_decrypt_key(key.data(), bits, &key_) : b.AES_set_encrypt_key(key.data(), bits, &key_)) == 0;
    }

    AES_KEY key_ {};
};

// CFB with 128-bit or 8-bit feedback; both use the block function forwards in both directions.
class CfbState final : public AesBlockState {
public:
    using AesBlockState::AesBlockState;

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        // The encrypting schedule is loaded even for decryption, because CFB only makes a
        // keystream from the register.
        if (iv.size() != 16 || !load_key(key, false))
            return false;
        std::memcpy(register_, iv.data(), 16);
        return true;
    }

    size_t update_overhead() const override { return 0; }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        const CipherBoring& b = cipher_boring();
        if (spec_.family == Family::aes_cfb) {
            // The library function advances register_ and used_ itself, so the position within a
            // block carries over to the next update.
            if (!input.empty())
                b.AES_cfb128_encrypt(input.data(), output, input.size(), &key_, register_, &used_, encrypt_ ? AES_ENCRYPT : AES_DECRYPT);
        } else {
            uint8_t block[16];
            for (size_t i = 0; i < input.size(); i++) {
                // One AES call for each byte: only the first byte of the encrypted register is
                // used as keystream.
                b.AES_encrypt(register_, block, &key_);
                const uint8_t in = input[i];
                const uint8_t out = static_cast<uint8_t>(in ^ block[0]);
                output[i] = out;
                // Shifts the register left by one byte and appends the ciphertext byte, whichever
                // of in and out that is. The ranges overlap, hence memmove rather than memcpy.
                std::memmove(register_, register_ + 1, 15);
                register_[15] = encrypt_ ? out : in;
            }
        }
        written = input.size();
        return true;
    }

    bool finish(uint8_t*, size_t& written) override
    {
        written = 0;
        return true;
    }

private:
    uint8_t register_[16] = {};
    int used_ = 0;
};

// AES key wrap (RFC 3394) and its padded form (RFC 5649): every update wraps or unwraps its whole
// input, as the library's wrap mode does.
class WrapState final : public AesBlockState {
public:
    using AesBlockState::AesBlockState;

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        // Unwrapping runs the AES block function backwards, so here, unlike in CFB and CCM, the
        // schedule depends on the direction.
        if (!load_key(key, !encrypt_))
            return false;
        // Without an IV the standard's default applies: eight bytes of A6 for RFC 3394, or
        // A65959A6 for RFC 5649. A given IV must have exactly the Spec's length, and unwrapping
        // must use the same one, since it serves as the check value.
        if (iv.empty()) {
            static const uint8_t plain[8] = { 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6 };
            static const uint8_t padded[4] = { 0xA6, 0x59, 0x59, 0xA6 };
            std::memcpy(iv_, spec_.family == Family::aes_wrap ? plain : padded, spec_.iv_length);
        } else if (iv.size() == spec_.iv_length) {
            std::memcpy(iv_, iv.data(), iv.size());
        } else {
            return false;
        }
        return true;
    }

    // The worst case is the padded form: one input byte is padded to 8 and gets an 8-byte header,
    // so 16 bytes come out. The plain form adds 8.
    size_t update_overhead() const override { return 16; }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        written = 0;
        if (input.empty())
            return true;
        if (spec_.family == Family::aes_wrap)
            return encrypt_ ? wrap_plain(input, output, written) : unwrap_plain(input, output, written);
        return encrypt_ ? wrap_padded(input, output, written) : unwrap_padded(input, output, written);
    }

    bool finish(uint8_t*, size_t& written) override
    {
        written = 0;
        return true;
    }

private:
    // The RFC 3394 steps over `blocks` 64-bit blocks at `data` + 8, with A at `data`.
    void wrap_blocks(uint8_t* data, size_t blocks)
    {
        const CipherBoring& b = cipher_boring();
        uint8_t buffer[16];
        for (uint64_t j = 0; j < 6; j++) {
            for (size_t i = 1; i <= blocks; i++) {
                std::memcpy(buffer, data, 8);
                std::memcpy(buffer + 8, data + 8 * i, 8);
                b.AES_encrypt(buffer, buffer, &key_);
                // The step number, counting from 1 over all six rounds, is XORed into A as a
                // big-endian 64-bit value. With 2 blocks it runs from 1 to 12; in round j = 1 the
                // first block has t = 2 * 1 + 1 = 3.
                uint64_t t = blocks * j + i;
                for (int k = 7; k >= 0; k--, t >>= 8)
                    buffer[k] ^= static_cast<uint8_t>(t);
                std::memcpy(data, buffer, 8);
                std::memcpy(data + 8 * i, buffer + 8, 8);
            }
        }
    }

    // Undoes wrap_blocks step by step in reverse order: with 2 blocks t runs from 12 down to 1,
    // and the XOR comes before the AES call instead of after it.
    void unwrap_blocks(uint8_t* data, size_t blocks)
    {
        const CipherBoring& b = cipher_boring();
        uint8_t buffer[16];
        // The test reads j before the decrement, so the body sees 5 down to 0 and the unsigned
        // counter does not wrap inside the loop.
        for (uint64_t j = 6; j-- > 0;) {
            for (size_t i = blocks; i >= 1; i--) {
                std::memcpy(buffer, data, 8);
                uint64_t t = blocks * j + i;
                for (int k = 7; k >= 0; k--, t >>= 8)
                    buffer[k] ^= static_cast<uint8_t>(t);
                std::memcpy(buffer + 8, data + 8 * i, 8);
                b.AES_decrypt(buffer, buffer, &key_);
                std::memcpy(data, buffer, 8);
                std::memcpy(data + 8 * i, buffer + 8, 8);
            }
        }
    }

    bool wrap_plain(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        // RFC 3394 needs at least two 64-bit blocks of key data, in whole blocks.
        if (input.size() < 16 || input.size() % 8)
            return false;
        // The check value goes first and the input lands 8 bytes further on, then the steps run in
        // place in output. Input and output must therefore not overlap, and output needs
        // input.size() + 8 bytes.
        std::memcpy(output, iv_, 8);
        std::memcpy(output + 8, input.data(), input.size());
        wrap_blocks(output, input.size() / 8);
        written = input.size() + 8;
        return true;
    }

    bool unwrap_plain(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        // The smallest valid input is the check block and two data blocks, 24 bytes.
        if (input.size() < 24 || input.size() % 8)
            return false;
        // Unwraps in a private copy, so output stays untouched unless the check value matches. The
        // copy holds the bare key and is wiped on both outcomes.
        std::vector<uint8_t> work(input.begin(), input.end());
        unwrap_blocks(work.data(), input.size() / 8 - 1);
        bool ok = boring().CRYPTO_memcmp(work.data(), iv_, 8) == 0;
        if (ok) {
            std::memcpy(output, work.data() + 8, input.size() - 8);
            written = input.size() - 8;
        }
        cipher_boring().OPENSSL_cleanse(work.data(), work.size());
        return ok;
    }

    bool wrap_padded(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        // The header stores the length in four bytes, so a longer input could not be described.
        if (input.size() > 0xFFFFFFFFu)
            return false;
        // Rounds up to whole 64-bit blocks: 1 and 8 give 8, 9 gives 16, and 20 gives 24. For 20
        // bytes the length field is 00 00 00 14, the last four bytes stay zero and 32 bytes are
        // written.
        const size_t padded = (input.size() + 7) / 8 * 8;
        std::memcpy(output, iv_, 4);
        const uint32_t length = static_cast<uint32_t>(input.size());
        output[4] = static_cast<uint8_t>(length >> 24);
        output[5] = static_cast<uint8_t>(length >> 16);
        output[6] = static_cast<uint8_t>(length >> 8);
        output[7] = static_cast<uint8_t>(length);
        // The zeros must go in before the input is copied over them; what remains at the end is
        // the padding that unwrap_padded checks.
        std::memset(output + 8, 0, padded);
        std::memcpy(output + 8, input.data(), input.size());
        // Header and a single data block together make one AES block, which RFC 5649 encrypts
        // directly; the six-round steps are for two data blocks or more.
        if (padded == 8)
            cipher_boring().AES_encrypt(output, output, &key_);
        else
            wrap_blocks(output, padded / 8);
        written = padded + 8;
        return true;
    }

    bool unwrap_padded(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        if (input.size() < 16 || input.size() % 8)
            return false;
        std::vector<uint8_t> work(input.begin(), input.end());
        const size_t blocks = input.size() / 8 - 1;
        if (blocks == 1)
            cipher_boring().AES_decrypt(work.data(), work.data(), &key_);
        else
            unwrap_blocks(work.data(), blocks);
        const uint32_t length = (uint32_t(work[4]) << 24) | (uint32_t(work[5]) << 16) | (uint32_t(work[6]) << 8) | work[7];
        // The stored length must fall in the last block: with 3 data blocks it has to be 17 to 24.
        // This bound also keeps the index in the padding check below within work.
        bool ok = boring().CRYPTO_memcmp(work.data(), iv_, 4) == 0 && length > 8 * (blocks - 1) && length <= 8 * blocks;
        // Everything after the message must be zero. For length 20 in a 32-byte buffer this tests
        // bytes 28 to 31.
        for (size_t i = 8 + length; ok && i < work.size(); i++)
            ok = work[i] == 0;
        if (ok) {
            std::memcpy(output, work.data() + 8, length);
            written = length;
        }
        cipher_boring().OPENSSL_cleanse(work.data(), work.size());
        return ok;
    }

    uint8_t iv_[8] = {};
};

// Triple-DES key wrap (RFC 3217, as OpenSSL's des3-wrap): the key and the first eight bytes of its
// SHA-1 encrypted in CBC under a random IV, the IV put in front, the whole reversed and encrypted
// again under the RFC's fixed IV. Every update wraps or unwraps its whole input.
class TripleDesWrapState final : public State {
public:
    TripleDesWrapState(const Spec& spec, bool encrypt)
        : State(spec, encrypt)
    {
    }

    ~TripleDesWrapState() override { cipher_boring().OPENSSL_cleanse(key_, sizeof key_); }

    bool set_iv_length(size_t) override { return false; }
    bool set_key_length(size_t length) override { return length == sizeof key_; }
    bool set_tag_length(size_t) override { return true; }
    bool add_aad(std::span<const uint8_t>) override { return false; }
    bool set_padding(bool) override { return true; }
    bool get_tag(uint8_t*, size_t) override { return false; }
    bool set_tag(const uint8_t*, size_t) override { return false; }
    size_t final_room() const override { return 0; }
    // The wrapped form adds the 8-byte random IV and the 8-byte check value.
    size_t update_overhead() const override { return 16; }

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        if (key.size() != sizeof key_ || !iv.empty())
            return false;
        std::memcpy(key_, key.data(), sizeof key_);
        return true;
    }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        written = 0;
        if (input.empty())
            return true;
        // The data must be whole DES blocks. The upper limit keeps the length, even with 16 bytes
        // added, within the int that EVP_CipherUpdate takes.
        if (input.size() % 8 || input.size() > (1u << 30))
            return false;
        return encrypt_ ? wrap(input, output, written) : unwrap(input, output, written);
    }

    bool finish(uint8_t*, size_t& written) override
    {
        written = 0;
        return true;
    }

private:
    static constexpr uint8_t fixed_iv[8] = { 0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05 };

    // CBC over whole blocks in place; false when the library refused.
    bool cbc(const uint8_t* iv, uint8_t* data, size_t length, bool encrypting)
    {
        // Each pass uses a fresh context, because the two passes of a wrap have different IVs.
        // Padding is switched off so that the output is exactly as long as the input and the work
        // can be done in place; the final length comparison confirms that.
        const CipherBoring& b = cipher_boring();
        EVP_CIPHER_CTX* context = b.EVP_CIPHER_CTX_new();
        int out_length = 0;
        bool ok = context && b.EVP_CipherInit_ex(context, b.EVP_des_ede3_cbc(), nullptr, key_, iv, encrypting ? 1 : 0) == 1
            && b.EVP_CIPHER_CTX_set_padding(context, 0) == 1
            && b.EVP_CipherUpdate(context, data, &out_length, data, static_cast<int>(length)) == 1
            && static_cast<size_t>(out_length) == length;
        if (context)
            b.EVP_CIPHER_CTX_free(context);
        return ok;
    }

    // Builds IV, key and check value in output and encrypts there, so input and output must not
    // overlap. A 24-byte key gives 8 + 24 + 8 = 40 bytes.
    bool wrap(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        const size_t length = input.size();
        uint8_t digest[20];
        boring().SHA1(input.data(), length, digest);
        if (boring().RAND_bytes(output, 8) != 1)
            return false;
        std::memcpy(output + 8, input.data(), length);
        std::memcpy(output + 8 + length, digest, 8);
        cipher_boring().OPENSSL_cleanse(digest, sizeof digest);
        // The random IV at the front of output serves as the IV for the bytes behind it and stays
        // in clear for now; the second pass, over the reversed buffer, encrypts it too.
        if (!cbc(output, output + 8, length + 8, true))
            return false;
        std::reverse(output, output + length + 16);
        if (!cbc(fixed_iv, output, length + 16, true))
            return false;
        written = length + 16;
        return true;
    }

    // Runs the wrap backwards: decrypt under the fixed IV, reverse, then decrypt under the
    // recovered IV. Only then can the check value be compared, and only a match lets the key reach
    // output.
    bool unwrap(std::span<const uint8_t> input, uint8_t* output, size_t& written)
    {
        const size_t length = input.size();
        // The IV, at least one block of key and the check value make 24 bytes; this also keeps the
        // subtractions below from wrapping.
        if (length < 24)
            return false;
        std::vector<uint8_t> work(input.begin(), input.end());
        bool ok = cbc(fixed_iv, work.data(), length, false);
        std::reverse(work.begin(), work.end());
        // The IV in front, then the key and its check value.
        ok = ok && cbc(work.data(), work.data() + 8, length - 8, false);
        if (ok) {
            uint8_t digest[20];
            boring().SHA1(work.data() + 8, length - 16, digest);
            // The check value is the last eight bytes. For a 40-byte input the key is at offsets 8
            // to 31 and the check at 32 to 39, compared with the first eight bytes of the key's
            // SHA-1.
            ok = boring().CRYPTO_memcmp(digest, work.data() + length - 8, 8) == 0;
            cipher_boring().OPENSSL_cleanse(digest, sizeof digest);
        }
        if (ok) {
            std::memcpy(output, work.data() + 8, length - 16);
            written = length - 16;
        }
        cipher_boring().OPENSSL_cleanse(work.data(), work.size());
        return ok;
    }

    uint8_t key_[24] = {};
};

// The tag of an authenticated mode: made by an encryption, given to a decryption before its end.
struct AuthTag {
    // Filled by finish when encrypting and by set_tag when decrypting.
    uint8_t bytes[16] = {};
    size_t length = 16;
    bool set = false;

    // Hands the tag out only on the encrypting side and only at exactly the configured length. It
    // does not test whether the tag has been computed, so the caller must have run finish first.
    bool copy_out(bool encrypting, uint8_t* out, size_t size) const
    {
        if (!encrypting || size != length)
            return false;
        std::memcpy(out, bytes, size);
        return true;
    }

    // Accepts a tag only for decryption and only at the configured length, so a shorter tag needs
    // set_tag_length first. That match also bounds the copy into bytes.
    bool store(bool encrypting, const uint8_t* in, size_t size)
    {
        if (encrypting || size != length)
            return false;
        std::memcpy(bytes, in, size);
        set = true;
        return true;
    }
};

// AES-CCM (RFC 3610): CBC-MAC over the formatted header, the AAD and the message, CTR for the
// data. The message length is fixed before the data; until the data starts, declaring it and the
// AAD again starts the MAC over (the last declaration counts, as with OpenSSL). A decryption holds
// its plaintext until the whole message is in and the tag matched, so unauthenticated bytes never
// leave.
class CcmState final : public AesBlockState {
public:
    using AesBlockState::AesBlockState;

    ~CcmState() override
    {
        const CipherBoring& b = cipher_boring();
        b.OPENSSL_cleanse(mac_, sizeof mac_);
        b.OPENSSL_cleanse(keystream_, sizeof keystream_);
        if (!held_.empty())
            b.OPENSSL_cleanse(held_.data(), held_.size());
    }

    // CCM shares 15 bytes between the nonce and the length field, so a longer nonce means shorter
    // messages: 13 bytes leave 2 for the length, 7 leave 8. It must be set before start, which
    // compares the IV with it.
    bool set_iv_length(size_t length) override
    {
        if (length < 7 || length > 13)
            return false;
        nonce_length_ = length;
        return true;
    }

    bool set_tag_length(size_t length) override
    {
        // CCM allows even tag lengths from 4 to 16. The length is encoded in the first MAC block,
        // so it has to be settled before the AAD or the data.
        if (length < 4 || length > 16 || length % 2)
            return false;
        tag_.length = length;
        return true;
    }

    bool set_message_length(size_t length) override
    {
        // The length must fit its field: a 12-byte nonce leaves 3 bytes, so at most 16777215. The
        // test for a field below 8 bytes comes first because shifting a 64-bit value by 64 bits is
        // undefined.
        if (data_started_ || (length_field() < 8 && length >> (8 * length_field())))
            return false;
        // The length is part of the first MAC block, so any AAD absorbed under an earlier
        // declaration is dropped and has to be added again.
        restart_mac();
        declared_ = true;
        message_length_ = length;
        return true;
    }

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        if (iv.size() != nonce_length_ || !load_key(key, false))
            return false;
        std::memcpy(nonce_, iv.data(), iv.size());
        return true;
    }

    // A decrypting update may release everything held back so far.
    size_t update_overhead() const override { return held_.size(); }

    bool add_aad(std::span<const uint8_t> aad) override
    {
        // The first MAC block contains the message length and comes before the AAD, so the length
        // must have been declared. The AAD is taken whole in one call; a second call replaces the
        // first.
        if (data_started_ || !declared_)
            return false;
        restart_mac();
        begin(aad.size());
        aad_done_ = true;
        // No AAD is encoded as none at all (no flag, no length), not as a zero length.
        if (aad.empty())
            return true;
        uint8_t length[10];
        size_t length_size;
        const uint64_t size = aad.size();
        // Lengths below FF00 take two bytes, since a leading FF FE or FF FF marks the longer
        // forms. 32 bytes of AAD are encoded as 00 20, and 70000 bytes as FF FE 00 01 11 70.
        if (size < 0xFF00) {
            length[0] = static_cast<uint8_t>(size >> 8);
            length[1] = static_cast<uint8_t>(size);
            length_size = 2;
        } else if (size <= 0xFFFFFFFFu) {
            length[0] = 0xFF;
            length[1] = 0xFE;
            for (int i = 0; i < 4; i++)
                length[2 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
            length_size = 6;
        } else {
            length[0] = 0xFF;
            length[1] = 0xFF;
            for (int i = 0; i < 8; i++)
                length[2 + i] = static_cast<uint8_t>(size >> (56 - 8 * i));
            length_size = 10;
        }
        absorb(length, length_size);
        absorb(aad.data(), aad.size());
        // The AAD is padded on its own, so the message starts on a fresh MAC block.
        close_block();
        return true;
    }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        written = 0;
        // Without a declaration the first update counts as the whole message; after that, any
        // further bytes exceed the length and are refused below.
        if (!declared_ && !set_message_length(input.size()))
            return false;
        data_started_ = true;
        // No AAD was given, so the first MAC block has not been absorbed yet; it must precede the
        // data.
        if (!aad_done_) {
            begin(0);
            aad_done_ = true;
        }
        // processed_ does not go beyond message_length_, so the subtraction cannot wrap.
        if (input.size() > message_length_ - processed_)
            return false;
        const CipherBoring& b = cipher_boring();
        if (encrypt_) {
            // The MAC covers the plaintext, so it is taken before crypt writes, which also allows
            // output to equal input. A decryption has to do it the other way round: decrypt into
            // held_, then absorb the result.
            absorb(input.data(), input.size());
            crypt(input.data(), output, input.size());
            written = input.size();
            processed_ += input.size();
            return true;
        }
        const size_t start = held_.size();
        held_.resize(start + input.size());
        crypt(input.data(), held_.data() + start, input.size());
        absorb(held_.data() + start, input.size());
        processed_ += input.size();
        if (processed_ < message_length_)
            return true;
        // The whole message is in: release it only when the tag matches.
        if (!tag_.set || !tag_matches()) {
            b.OPENSSL_cleanse(held_.data(), held_.size());
            held_.clear();
            return false;
        }
        verified_ = true;
        std::memcpy(output, held_.data(), held_.size());
        written = held_.size();
        b.OPENSSL_cleanse(held_.data(), held_.size());
        held_.clear();
        return true;
    }

    bool finish(uint8_t*, size_t& written) override
    {
        written = 0;
        // An empty message may arrive here with no update at all; its first MAC block is made now,
        // with length 0 if none was declared.
        if (!aad_done_) {
            if (!declared_)
                set_message_length(0);
            begin(0);
            aad_done_ = true;
        }
        data_started_ = true;
        // Fewer bytes came than were declared. The declared length is already in the MAC, so no
        // valid tag can come of it.
        if (processed_ != message_length_)
            return false;
        if (encrypt_) {
            compute_tag(tag_.bytes);
            return true;
        }
        // For a message with data the tag was checked by the update that completed it. Only an
        // empty one may still be unchecked; a non-empty one whose check failed comes out false on
        // the next line.
        if (verified_)
            return true;
        return message_length_ == 0 && tag_.set && tag_matches();
    }

    bool get_tag(uint8_t* tag, size_t length) override { return tag_.copy_out(encrypt_, tag, length); }
    bool set_tag(const uint8_t* tag, size_t length) override { return tag_.store(encrypt_, tag, length); }

private:
    // Bytes for the message length, and likewise for the block counter: 3 with the default 12-byte
    // nonce.
    size_t length_field() const { return 15 - nonce_length_; }

    // Forgets the AAD absorbed so far; only before the data, whose MAC it would otherwise spoil.
    void restart_mac()
    {
        // CBC-MAC starts from an all-zero block, so clearing mac_ is a true restart.
        cipher_boring().OPENSSL_cleanse(mac_, sizeof mac_);
        mac_used_ = 0;
        aad_done_ = false;
    }

    // The first block (flags, nonce, message length), before any AAD.
    void begin(size_t aad_length)
    {
        uint8_t block[16] = {};
        // The flags hold the AAD bit, the coded tag length and the coded size of the length field.
        // With AAD, a 16-byte tag and a 12-byte nonce this is 0x40 | 7 << 3 | 2 = 0x7A.
        block[0] = static_cast<uint8_t>((aad_length ? 0x40 : 0) | (((tag_.length - 2) / 2) << 3) | (length_field() - 1));
        std::memcpy(block + 1, nonce_, nonce_length_);
        uint64_t length = message_length_;
        // Writes the length big-endian into the bytes after the nonce: with a 12-byte nonce, 300
        // fills bytes 13 to 15 with 00 01 2C.
        for (size_t i = 15; i > nonce_length_; i--, length >>= 8)
            block[i] = static_cast<uint8_t>(length);
        absorb(block, 16);
    }

    // Feeds bytes to the CBC-MAC, a block at a time.
    void absorb(const uint8_t* data, size_t size)
    {
        const CipherBoring& b = cipher_boring();
        for (size_t i = 0; i < size; i++) {
            mac_[mac_used_++] ^= data[i];
            if (mac_used_ == 16) {
                b.AES_encrypt(mac_, mac_, &key_);
                mac_used_ = 0;
            }
        }
    }

    // Pads the block in progress with zeros (the AAD ends on a block boundary).
    void close_block()
    {
        // The input bytes were XORed into mac_ as they came, and XOR with zero changes nothing, so
        // encrypting the partly filled block is all the padding takes. On a block boundary nothing
        // happens, which makes a second call harmless.
        if (mac_used_) {
            cipher_boring().AES_encrypt(mac_, mac_, &key_);
            mac_used_ = 0;
        }
    }

    // Same layout as the first MAC block, but the flags hold only the size of the counter field
    // and the last bytes hold the index.
    void counter_block(uint64_t index, uint8_t* block) const
    {
        std::memset(block, 0, 16);
        block[0] = static_cast<uint8_t>(length_field() - 1);
        std::memcpy(block + 1, nonce_, nonce_length_);
        for (size_t i = 15; i > nonce_length_; i--, index >>= 8)
            block[i] = static_cast<uint8_t>(index);
    }

    void crypt(const uint8_t* in, uint8_t* out, size_t size)
    {
        const CipherBoring& b = cipher_boring();
        for (size_t i = 0; i < size; i++) {
            if (keystream_used_ == 16) {
                uint8_t block[16];
                // The counter is raised before use, so data starts at index 1; index 0 is kept for
                // masking the tag. keystream_used_ starts at 16, which forces a block for the
                // first byte, and unused keystream carries over to the next update.
                counter_block(++counter_, block);
                b.AES_encrypt(block, keystream_, &key_);
                keystream_used_ = 0;
            }
            out[i] = in[i] ^ keystream_[keystream_used_++];
        }
    }

    // Closes the MAC and masks it with the keystream block of index 0, cut to the tag length.
    // Running it again gives the same tag, as long as nothing is absorbed in between.
    void compute_tag(uint8_t* tag)
    {
        const CipherBoring& b = cipher_boring();
        close_block();
        uint8_t block[16], first[16];
        counter_block(0, block);
        b.AES_encrypt(block, first, &key_);
        for (size_t i = 0; i < tag_.length; i++)
            tag[i] = mac_[i] ^ first[i];
    }

    bool tag_matches()
    {
        uint8_t computed[16];
        compute_tag(computed);
        return boring().CRYPTO_memcmp(computed, tag_.bytes, tag_.length) == 0;
    }

    uint8_t nonce_[13] = {};
    size_t nonce_length_ = 12;
    bool declared_ = false;
    uint64_t message_length_ = 0;
    uint64_t processed_ = 0;
    bool aad_done_ = false;
    bool data_started_ = false;
    uint8_t mac_[16] = {};
    size_t mac_used_ = 0;
    uint8_t keystream_[16] = {};
    size_t keystream_used_ = 16;
    uint64_t counter_ = 0;
    // Decrypted bytes that are not yet authenticated; wiped and emptied once the tag check has
    // passed or failed.
    std::vector<uint8_t> held_;
    AuthTag tag_;
    bool verified_ = false;
};

// ---- ChaCha20-Poly1305 (RFC 8439), streaming ----

class ChachaState final : public State {
public:
    ChachaState(const Spec& spec, bool encrypt)
        : State(spec, encrypt)
    {
    }

    ~ChachaState() override
    {
        const CipherBoring& b = cipher_boring();
        b.OPENSSL_cleanse(key_, sizeof key_);
        b.OPENSSL_cleanse(keystream_, sizeof keystream_);
        b.OPENSSL_cleanse(&mac_, sizeof mac_);
        wide_mac_.wipe();
    }

    // Nonces of 1 to 12 bytes are accepted; start then wants exactly this many.
    bool set_iv_length(size_t length) override
    {
        if (length == 0 || length > 12)
            return false;
        iv_length_ = length;
        return true;
    }

    bool set_key_length(size_t length) override { return length == 32; }

    bool set_tag_length(size_t length) override
    {
        if (length == 0 || length > 16)
            return false;
        tag_.length = length;
        return true;
    }

    bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) override
    {
        if (key.size() != 32 || iv.size() != iv_length_)
            return false;
        const CipherBoring& b = cipher_boring();
        std::memcpy(key_, key.data(), 32);
        // A shorter nonce takes the last bytes of the 96 bits, as the library's EVP form does.
        std::memset(nonce_, 0, sizeof nonce_);
        // Right-aligns the nonce: 8 bytes land at offsets 4 to 11, with four zero bytes in front.
        std::memcpy(nonce_ + 12 - iv.size(), iv.data(), iv.size());
        uint8_t block[64] = {};
        // XORing zeros with ChaCha20 leaves the bare keystream. Block 0 supplies the one-time
        // Poly1305 key in its first 32 bytes, which is why the data starts at block 1.
        b.CRYPTO_chacha_20(block, block, sizeof block, key_, nonce_, 0);
        if (wide_)
            wide_mac_.init(block);
        else
            b.CRYPTO_poly1305_init(&mac_, block);
        b.OPENSSL_cleanse(block, sizeof block);
        counter_ = 1;
        // Marks the keystream buffer as used up, so the first update makes its own block.
        used_ = sizeof keystream_;
        return true;
    }

    size_t update_overhead() const override { return 0; }
    size_t final_room() const override { return 0; }

    // May be called several times before the data; the pieces are authenticated as one run. The
    // padding to 16 bytes waits for begin_data, because it depends on the total length.
    bool add_aad(std::span<const uint8_t> aad) override
    {
        if (data_started_)
            return false;
        if (!aad.empty())
            authenticate(aad.data(), aad.size());
        aad_length_ += aad.size();
        return true;
    }

    bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) override
    {
        const CipherBoring& b = cipher_boring();
        begin_data();
        // Poly1305 covers the ciphertext. When decrypting that is the input, which has to be read
        // before the loop below may overwrite it in place. Plaintext is written out before the tag
        // has been checked, so it counts only once finish returns true.
        if (!encrypt_ && !input.empty())
            authenticate(input.data(), input.size());
        const uint8_t* in = input.data();
        uint8_t* out = output;
        size_t left = input.size();
        // Uses up what the last update left of its keystream block. After this either the input is
        // done or the stream stands on a block boundary, as the whole-block calls need.
        while (left && used_ < sizeof keystream_) {
            *out++ = *in++ ^ keystream_[used_++];
            left--;
        }
        // Takes the largest part first. From a fresh start, 1500 bytes go as 1024 through the wide
        // form (counter 1 to 17), 448 as seven whole blocks (17 to 24) and 28 from one buffered
        // block (24 to 25), leaving 36 keystream bytes for the next call.
        if (wide_ && left >= chacha_poly::wide_step) {
            const size_t wide = left / chacha_poly::wide_step * chacha_poly::wide_step;
            chacha_poly::chacha20_wide(out, in, wide, key_, nonce_, counter_);
            counter_ += static_cast<uint32_t>(wide / 64);
            in += wide;
            out += wide;
            left -= wide;
        }
        const size_t whole = left / 64 * 64;
        if (whole) {
            b.CRYPTO_chacha_20(out, in, whole, key_, nonce_, counter_);
            counter_ += static_cast<uint32_t>(whole / 64);
            in += whole;
            out += whole;
            left -= whole;
        }
        if (left) {
            // The buffer must be zeroed first, since ChaCha20 XORs into it and old keystream would
            // otherwise mix with the new.
            std::memset(keystream_, 0, sizeof keystream_);
            b.CRYPTO_chacha_20(keystream_, keystream_, sizeof keystream_, key_, nonce_, counter_++);
            used_ = 0;
            while (left) {
                *out++ = *in++ ^ keystream_[used_++];
                left--;
            }
        }
        // When encrypting, the ciphertext exists only now; in and out have moved on, so the
        // original output pointer is used.
        if (encrypt_ && !input.empty())
            authenticate(output, input.size());
        data_length_ += input.size();
        written = input.size();
        return true;
    }

    bool finish(uint8_t*, size_t& written) override
    {
        written = 0;
        const CipherBoring& b = cipher_boring();
        // With no update this still pads the AAD, which has to happen before the lengths are
        // added.
        begin_data();
        pad(data_length_);
        uint8_t lengths[16];
        // The last MAC block is the two total lengths in bytes, AAD first, each as a little-endian
        // 64-bit number.
        for (int i = 0; i < 8; i++) {
            lengths[i] = static_cast<uint8_t>(aad_length_ >> (8 * i));
            lengths[8 + i] = static_cast<uint8_t>(data_length_ >> (8 * i));
        }
        authenticate(lengths, sizeof lengths);
        uint8_t computed[16];
        if (wide_)
            wide_mac_.finish(computed);
        else
            b.CRYPTO_poly1305_finish(&mac_, computed);
        if (encrypt_) {
            std::memcpy(tag_.bytes, computed, 16);
            return true;
        }
        // Compares only the configured tag length and fails if no tag was given. CRYPTO_memcmp
        // takes the same time wherever the bytes differ.
        return tag_.set && boring().CRYPTO_memcmp(computed, tag_.bytes, tag_.length) == 0;
    }

    bool set_padding(bool) override { return true; }

    bool get_tag(uint8_t* tag, size_t length) override { return tag_.copy_out(encrypt_, tag, length); }
    bool set_tag(const uint8_t* tag, size_t length) override { return tag_.store(encrypt_, tag, length); }

private:
    void authenticate(const uint8_t* bytes, size_t length)
    {
        if (wide_)
            wide_mac_.update(bytes, length);
        else
            cipher_boring().CRYPTO_poly1305_update(&mac_, bytes, length);
    }

    // Adds zeros up to the next multiple of 16: a length of 20 gets 12, and 0 or 32 get none.
    void pad(uint64_t length)
    {
        static const uint8_t zeros[16] = {};
        if (length % 16)
            authenticate(zeros, 16 - length % 16);
    }

    // Runs once, at the first update or at finish: it pads the AAD and closes it to further
    // additions.
    void begin_data()
    {
        if (data_started_)
            return;
        data_started_ = true;
        pad(aad_length_);
    }

    uint8_t key_[32] = {};
    uint8_t nonce_[12] = {};
    uint8_t keystream_[64] = {};
    size_t used_ = 64;
    uint32_t counter_ = 1;
    // With AVX-512 the message runs through our own wide forms, twice the library's speed there.
    const bool wide_ = chacha_poly::wide_available();
    // Only one of mac_ and wide_mac_ is in use for an object: wide_ is fixed at construction, and
    // start, authenticate and finish all choose by it.
    poly1305_state mac_ = {};
    chacha_poly::Poly1305 wide_mac_;
    uint64_t aad_length_ = 0;
    uint64_t data_length_ = 0;
    bool data_started_ = false;
    size_t iv_length_ = 12;
    AuthTag tag_;
};

// Folds only the first argument, and only ASCII letters, so the second must already be lower case,
// as the names in rows are. "AES-128-GCM" matches "aes-128-gcm".
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

// Scans rows in order and returns the first match; spec is left alone when the name is unknown.
bool find(std::string_view name, Spec& spec)
{
    for (const Row& row : rows) {
        if (equal_ignoring_case(name, row.name)) {
            spec_of(row, spec);
            return true;
        }
    }
    return false;
}

// Builds each row's Spec to learn its NID, since EVP rows store none of their own. Where aliases
// share a NID the first row wins, so the order of rows matters.
bool find_by_nid(int nid, Spec& spec)
{
    for (const Row& row : rows) {
        Spec candidate;
        spec_of(row, candidate);
        if (candidate.nid == nid) {
            spec = candidate;
            return true;
        }
    }
    return false;
}

std::span<const std::string_view> names()
{
    return std::span<const std::string_view>(listed_names);
}

std::string_view mode_name(Mode mode)
{
    // Indexed by the value of Mode without a bounds check, so the strings must follow the order of
    // that enum exactly, and a new mode needs its name at the same position.
    static constexpr std::string_view names[] = { "stream", "ecb", "cbc", "cfb", "ofb", "ctr", "gcm", "xts", "ccm", "ocb", "wrap" };
    return names[static_cast<size_t>(mode)];
}

const char* short_name(int nid)
{
    if (nid == NID_undef)
        return "UNDEF";
    // Node's OpenSSL names this one in lower case.
    if (nid == NID_id_smime_alg_CMS3DESwrap)
        return "id-smime-alg-cms3deswrap";
    // The library returns null for a NID it does not know; callers get an empty string instead.
    const char* name = cipher_boring().OBJ_nid2sn(nid);
    return name ? name : "";
}

// Picks the class by family; CFB and AES key wrap each serve two families with one class, which
// tells them apart through its Spec. The result has no key yet. Null means that the library
// refused the EVP cipher or that the family is not one of those listed.
std::unique_ptr<State> create(const Spec& spec, bool encrypt)
{
    switch (spec.family) {
    case Family::evp: {
        auto state = std::make_unique<EvpState>(spec, encrypt);
        if (!state->ready())
            return nullptr;
        return state;
    }
    case Family::aes_cfb:
    case Family::aes_cfb8:
        return std::make_unique<CfbState>(spec, encrypt);
    case Family::aes_wrap:
    case Family::aes_wrap_pad:
        return std::make_unique<WrapState>(spec, encrypt);
    case Family::des3_wrap:
        return std::make_unique<TripleDesWrapState>(spec, encrypt);
    case Family::aes_ccm:
        return std::make_unique<CcmState>(spec, encrypt);
    case Family::chacha20_poly1305:
        return std::make_unique<ChachaState>(spec, encrypt);
    case Family::blowfish:
        return std::make_unique<BlowfishState>(spec, encrypt);
    }
    return nullptr;
}

}  // namespace cipher

}  // namespace kiv::node_crypto
