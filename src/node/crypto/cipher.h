#pragma once
// The symmetric ciphers of node:crypto's Cipheriv and Decipheriv over BoringSSL: the library's
// EVP ciphers (AES ECB/CBC/CTR/OFB/GCM, DES, DES-EDE, DES-EDE3, RC2, RC4), and, where this
// BoringSSL has only the primitives, streaming forms of our own: AES-CFB and AES-CFB8 over the
// block function, AES key wrap with and without padding (RFC 3394, RFC 5649), triple-DES key wrap
// (RFC 3217), AES-CCM (RFC 3610) and
// ChaCha20-Poly1305 (RFC 8439) over the library's ChaCha20 and Poly1305, and Blowfish (ECB, CBC,
// 64-bit CFB), which this BoringSSL lacks. Engine-free.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct evp_cipher_st;

namespace kiv::node_crypto::cipher {

enum class Family : uint8_t { evp, aes_cfb, aes_cfb8, aes_wrap, aes_wrap_pad, des3_wrap, aes_ccm, chacha20_poly1305, blowfish };

// What getCipherInfo reports and the constructor checks, whatever the family.
enum class Mode : uint8_t { stream, ecb, cbc, cfb, ofb, ctr, gcm, xts, ccm, ocb, wrap };

struct Spec {
    Family family = Family::evp;
    const evp_cipher_st* evp = nullptr;  // family evp
    Mode mode = Mode::stream;
    int nid = 0;
    unsigned key_length = 0;
    unsigned iv_length = 0;
    unsigned block_size = 1;
    bool variable_key_length = false;

    bool authenticated() const { return mode == Mode::gcm || mode == Mode::ccm || family == Family::chacha20_poly1305; }
};

// The cipher node names `name` (any letter case; "aes256" is AES-256-CBC), or nothing.
bool find(std::string_view name, Spec& spec);
bool find_by_nid(int nid, Spec& spec);

// The names getCiphers lists, sorted.
std::span<const std::string_view> names();

std::string_view mode_name(Mode mode);

// The library's short name of a NID ("AES-128-CBC", "id-aes128-GCM").
const char* short_name(int nid);

// One cipher run from construction to final. Every call answers false when the library (or our
// own mode) refuses; the library's error queue then holds its reason where it has one.
class State {
public:
    virtual ~State() = default;

    // Before `start`: the lengths the run will use.
    virtual bool set_iv_length(size_t length) = 0;  // authenticated modes
    virtual bool set_key_length(size_t length) = 0;
    virtual bool set_tag_length(size_t length) = 0;  // CCM, ChaCha20-Poly1305
    // CCM: the whole message's length, declared before the data (or by the first update).
    virtual bool set_message_length(size_t) { return true; }
    virtual bool start(std::span<const uint8_t> key, std::span<const uint8_t> iv) = 0;

    // Output room `update` may need beyond the input's length.
    virtual size_t update_overhead() const = 0;
    virtual size_t final_room() const = 0;
    virtual bool update(std::span<const uint8_t> input, uint8_t* output, size_t& written) = 0;
    virtual bool add_aad(std::span<const uint8_t> aad) = 0;
    virtual bool finish(uint8_t* output, size_t& written) = 0;
    virtual bool set_padding(bool enabled) = 0;
    virtual bool get_tag(uint8_t* tag, size_t length) = 0;
    virtual bool set_tag(const uint8_t* tag, size_t length) = 0;

    const Spec& spec() const { return spec_; }
    bool encrypting() const { return encrypt_; }

protected:
    State(const Spec& spec, bool encrypt)
        : spec_(spec)
        , encrypt_(encrypt)
    {
    }

    Spec spec_;
    bool encrypt_;
};

// A state for `spec` in the given direction, without key or IV yet; null when the library
// refused to set one up.
std::unique_ptr<State> create(const Spec& spec, bool encrypt);

}  // namespace kiv::node_crypto::cipher
