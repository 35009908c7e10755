/*
 * Computes hashes, HMACs, PBKDF2 and HKDF over two backends: the library's digests, chosen by
 * `evp`, and the own_digest ones, chosen by `own`. DigestChoice::by_name picks the backend and the
 * other code branches on it. A DigestState goes through one of the start functions, then updates,
 * then finish, which stores the digest and frees the context, so later calls return the same
 * bytes. OwnHmac supplies HMAC for the own digests, and the own paths of PBKDF2 and HKDF are built
 * on it.
 */
#include "node/crypto/digest_state.h"

#include <cstring>
#include <utility>

namespace kiv::node_crypto {

// The library is asked first and own_digest only when it does not know the name. An unknown name
// gives a choice for which found() is false.
DigestChoice DigestChoice::by_name(std::string_view name)
{
    // A program hashes with one or two names, spelled the same each time: the last one found is
    // kept per thread, so the table of spellings is searched once.
    struct LastFound {
        uint8_t length = 0;
        char name[31];
        DigestChoice choice;
    };
    static thread_local LastFound last;
    // A length of 0 marks the slot as empty, so an empty name does not match it. Comparing the
    // sizes first keeps memcmp within both strings.
    if (name.size() == last.length && last.length && !std::memcmp(name.data(), last.name, last.length))
        return last.choice;
    DigestChoice choice;
    choice.evp = digest_by_name(name);
    if (!choice.evp)
        choice.own = own_digest::from_name(name);
    // Failed lookups are not kept, and neither are names over 31 characters, which would not fit
    // the slot; those are searched again on the next call.
    if (choice.found() && name.size() <= sizeof last.name) {
        std::memcpy(last.name, name.data(), name.size());
        last.length = static_cast<uint8_t>(name.size());
        last.choice = choice;
    }
    return choice;
}

// The natural digest size, or 0 when nothing was found.
size_t DigestChoice::size() const
{
    if (evp)
        return boring().EVP_MD_size(evp);
    return own ? own_digest::natural_size(*own) : 0;
}

size_t DigestChoice::block_size() const
{
    if (evp)
        return boring().EVP_MD_block_size(evp);
    return own ? own_digest::block_size(*own) : 0;
}

// Absorbs the two key pads at once, so a copy of a new object is an HMAC already keyed. pbkdf2
// relies on that.
OwnHmac::OwnHmac(own_digest::Kind kind, const uint8_t* key, size_t key_length)
    : inner_(kind)
    , outer_(kind)
{
    const size_t block = own_digest::block_size(kind);
    // Both buffers hold 168 bytes, so the block size of a kind must not exceed that.
    uint8_t padded[168] = {};
    // A key longer than the block is replaced by its digest; a shorter one is followed by zeros.
    // With a block of 136 bytes, a 200-byte key is hashed, while a 20-byte key is copied and
    // leaves 116 zeros after it.
    if (key_length > block) {
        own_digest::Hasher shortened(kind);
        shortened.update(key, key_length);
        shortened.final(padded, own_digest::natural_size(kind));
    } else if (key_length) {
        std::memcpy(padded, key, key_length);
    }
    uint8_t pad[168];
    for (size_t i = 0; i < block; i++)
        pad[i] = padded[i] ^ 0x36;
    inner_.update(pad, block);
    for (size_t i = 0; i < block; i++)
        pad[i] = padded[i] ^ 0x5c;
    outer_.update(pad, block);
    std::memset(padded, 0, sizeof padded);
    std::memset(pad, 0, sizeof pad);
}

// The inner hash covers pad and message, the outer one its own pad and the inner digest. Both
// hashers are used up by this, so an object gives one result. `out` must hold the natural size,
// which may be at most the 64 bytes of inner_digest.
void OwnHmac::final(uint8_t* out)
{
    uint8_t inner_digest[64];
    const size_t size = own_digest::natural_size(inner_.kind());
    inner_.final(inner_digest, size);
    outer_.update(inner_digest, size);
    outer_.final(out, size);
}

// Expects a state that holds no context yet. `length` is the output size wanted: an own digest
// produces that many bytes, while a library digest is cut down to it in finish.
bool DigestState::start_hash(const DigestChoice& choice, uint32_t length)
{
    output_length = length;
    if (choice.own) {
        kind_ = Kind::own_digest;
        context_.own = new own_digest::Hasher(*choice.own);
        has_context_ = true;
        return true;
    }
    const Boring& b = boring();
    kind_ = Kind::digest;
    b.EVP_MD_CTX_init(&context_.md);
    // Set before the init call, so that a context whose init fails is still cleaned up by
    // release_context.
    has_context_ = true;
    return b.EVP_DigestInit_ex(&context_.md, choice.evp, nullptr) == 1;
}

bool DigestState::start_hmac(const DigestChoice& choice, const uint8_t* key, size_t key_length)
{
    // An HMAC has no length parameter; its output is the digest's natural size.
    output_length = static_cast<uint32_t>(choice.size());
    if (choice.own) {
        kind_ = Kind::own_hmac;
        context_.own_hmac = new OwnHmac(*choice.own, key, key_length);
        has_context_ = true;
        return true;
    }
    const Boring& b = boring();
    kind_ = Kind::hmac;
    context_.hmac = b.HMAC_CTX_new();
    // has_context_ is still false here, so nothing will try to free the null context.
    if (!context_.hmac)
        return false;
    has_context_ = true;
    // BoringSSL refuses a null key even with length 0.
    static const uint8_t empty = 0;
    return b.HMAC_Init_ex(context_.hmac, key_length ? key : &empty, key_length, choice.evp, nullptr) == 1;
}

std::unique_ptr<DigestState> DigestState::for_hmac(const DigestChoice& choice, const uint8_t* key, size_t key_length)
{
    auto state = std::make_unique<DigestState>();
    if (!state->start_hmac(choice, key, key_length))
        return nullptr;
    return state;
}

// Continues from the input absorbed so far, leaving `from` usable. The output length is given anew
// and may differ from the source's.
bool DigestState::start_copy(const DigestState& from, uint32_t length)
{
    output_length = length;
    // A state whose finish has run has freed its context, so it can no longer be copied.
    if (!from.has_context_)
        return false;
    if (from.kind_ == Kind::own_digest) {
        kind_ = Kind::own_digest;
        context_.own = new own_digest::Hasher(*from.context_.own);
        has_context_ = true;
        return true;
    }
    // HMAC states of both backends are refused; just plain hashes can be copied.
    if (from.kind_ != Kind::digest)
        return false;
    const Boring& b = boring();
    kind_ = Kind::digest;
    // EVP_MD_CTX_copy_ex needs an initialised destination.
    b.EVP_MD_CTX_init(&context_.md);
    has_context_ = true;
    return b.EVP_MD_CTX_copy_ex(&context_.md, &from.context_.md) == 1;
}

void DigestState::release_context()
{
    // Clearing the flag first makes a second call do nothing: finish calls this, and the
    // destructor calls it again.
    if (!std::exchange(has_context_, false))
        return;
    switch (kind_) {
    case Kind::none:
        return;
    case Kind::digest:
        boring().EVP_MD_CTX_cleanup(&context_.md);
        return;
    case Kind::own_digest:
        // The sponge's state is as secret as the input it absorbed.
        boring().OPENSSL_cleanse(context_.own, sizeof *context_.own);
        delete std::exchange(context_.own, nullptr);
        return;
    case Kind::hmac:
        boring().HMAC_CTX_free(std::exchange(context_.hmac, nullptr));
        return;
    case Kind::own_hmac:
        boring().OPENSSL_cleanse(context_.own_hmac, sizeof *context_.own_hmac);
        delete std::exchange(context_.own_hmac, nullptr);
        return;
    }
}

DigestState::~DigestState()
{
    release_context();
    std::memset(short_digest_, 0, sizeof short_digest_);
    if (long_digest_)
        std::memset(long_digest_.get(), 0, digest_length_);
}

// An estimate of the memory held outside the object itself, from the stored digest and the live
// context. It falls when finish frees the context.
size_t DigestState::native_bytes() const
{
    // A digest that fits short_digest_ lives inside the object and adds nothing.
    size_t bytes = digest_length_ > sizeof short_digest_ ? digest_length_ : 0;
    if (!has_context_)
        return bytes;
    // The library's largest digest state (SHA-512's) is 216 bytes.
    constexpr size_t library_digest_state = 224;
    switch (kind_) {
    case Kind::none:
        return bytes;
    case Kind::digest:
        return bytes + library_digest_state;
    case Kind::own_digest:
        return bytes + sizeof(own_digest::Hasher);
    case Kind::hmac:
        // An HMAC_CTX contains three digest contexts (inner, outer and running), so three states
        // are counted, 672 bytes besides the struct.
        return bytes + sizeof(HMAC_CTX) + 3 * library_digest_state;
    case Kind::own_hmac:
        return bytes + sizeof(OwnHmac);
    }
    return bytes;
}

void DigestState::update(const uint8_t* bytes, size_t length)
{
    static const uint8_t empty = 0;
    // A null pointer stands for empty input and must come with length 0.
    if (!bytes)
        bytes = &empty;
    // Input that arrives after finish, or before a start, is dropped silently.
    if (!has_context_)
        return;
    switch (kind_) {
    case Kind::none:
        return;
    case Kind::digest:
        boring().EVP_DigestUpdate(&context_.md, bytes, length);
        return;
    case Kind::own_digest:
        context_.own->update(bytes, length);
        return;
    case Kind::hmac:
        boring().HMAC_Update(context_.hmac, bytes, length);
        return;
    case Kind::own_hmac:
        context_.own_hmac->update(bytes, length);
        return;
    }
}

// Picks the buffer by the same size test finish uses to find the digest again, so the two have to
// change together.
uint8_t* DigestState::digest_space(size_t length)
{
    if (length <= sizeof short_digest_)
        return short_digest_;
    long_digest_ = std::make_unique<uint8_t[]>(length);
    return long_digest_.get();
}

// The first call computes and stores the digest; later ones return the stored bytes. The span
// points into this object and is valid as long as it lives.
bool DigestState::finish(std::span<const uint8_t>& digest)
{
    if (!digested_) {
        if (!has_context_)
            return false;
        const Boring& b = boring();
        bool ok = true;
        switch (kind_) {
        case Kind::none:
            return false;
        case Kind::digest: {
            unsigned int written = 0;
            ok = b.EVP_DigestFinal_ex(&context_.md, short_digest_, &written) == 1;
            // Shortens but does not lengthen: for a 32-byte digest, an output_length of 16 gives
            // 16 bytes and one of 100 gives 32.
            digest_length_ = written < output_length ? written : output_length;
            break;
        }
        case Kind::own_digest:
            context_.own->final(digest_space(output_length), output_length);
            digest_length_ = output_length;
            break;
        case Kind::hmac: {
            unsigned int written = 0;
            ok = b.HMAC_Final(context_.hmac, short_digest_, &written) == 1;
            digest_length_ = written;
            break;
        }
        case Kind::own_hmac:
            context_.own_hmac->final(digest_space(output_length));
            digest_length_ = output_length;
            break;
        }
        // Runs on failure too. As digested_ then stays false and the context is gone, later calls
        // also return false.
        release_context();
        if (!ok) {
            digest_length_ = 0;
            return false;
        }
        digested_ = true;
    }
    const uint8_t* data = digest_length_ <= sizeof short_digest_ ? short_digest_ : long_digest_.get();
    digest = std::span<const uint8_t>(data, digest_length_);
    return true;
}

// Hashes one message without a DigestState. The choice must have been found, since without `own`
// the code goes on to use `evp`.
bool digest_once(const DigestChoice& choice, const uint8_t* bytes, size_t length, uint8_t* out, size_t output_length)
{
    static const uint8_t empty = 0;
    if (!bytes)
        bytes = &empty;
    if (choice.own) {
        own_digest::Hasher hasher(*choice.own);
        hasher.update(bytes, length);
        hasher.final(out, output_length);
        return true;
    }
    const Boring& b = boring();
    // The common digests' own one-shot functions keep their state on the stack; EVP_Digest
    // allocates it.
    const size_t natural = b.EVP_MD_size(choice.evp);
    // The one-shot functions write the whole digest straight to `out`, so they are used when it
    // has room. SHA-256 cut to 20 bytes takes the path below, which copies 20 of the 32 from a
    // local buffer.
    if (output_length >= natural) {
        if (choice.evp == b.EVP_sha256())
            return b.SHA256(bytes, length, out), true;
        if (choice.evp == b.EVP_sha1())
            return b.SHA1(bytes, length, out), true;
        if (choice.evp == b.EVP_sha512())
            return b.SHA512(bytes, length, out), true;
        if (choice.evp == b.EVP_md5())
            return b.MD5(bytes, length, out), true;
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    if (b.EVP_Digest(bytes, length, digest, &written, choice.evp, nullptr) != 1)
        return false;
    std::memcpy(out, digest, output_length < written ? output_length : written);
    return true;
}

namespace {

// HMAC of one message through either kind of digest; `out` holds the digest size.
void hmac_once(const DigestChoice& choice, const uint8_t* key, size_t key_length, const uint8_t* a, size_t a_length,
    const uint8_t* b, size_t b_length, uint8_t* out)
{
    // `choice.own` must be set; hkdf gets here after its library branch has returned.
    OwnHmac mac(*choice.own, key, key_length);
    mac.update(a, a_length);
    if (b_length)
        mac.update(b, b_length);
    mac.final(out);
}

}  // namespace

bool pbkdf2(const DigestChoice& choice, const uint8_t* password, size_t password_length, const uint8_t* salt, size_t salt_length,
    uint32_t iterations, uint8_t* out, size_t out_length)
{
    static const uint8_t empty = 0;
    if (!password)
        password = &empty;
    if (!salt)
        salt = &empty;
    if (choice.evp)
        return boring().PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), password_length, salt, salt_length, iterations,
                   choice.evp, out_length, out) == 1;
    const size_t size = choice.size();
    // The password's pads are computed once; each iteration copies the keyed state.
    OwnHmac keyed(*choice.own, password, password_length);
    uint8_t block[64], u[64];
    // Block numbers start at 1 and go in as four big-endian bytes, 00 00 00 01 first. For 50 bytes
    // from a 32-byte digest, block 1 gives 32 and block 2 the remaining 18.
    for (uint32_t index = 1; out_length; index++) {
        uint8_t counter[4] = { static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index) };
        OwnHmac first = keyed;
        first.update(salt, salt_length);
        first.update(counter, 4);
        first.final(u);
        std::memcpy(block, u, size);
        // Starts at 1 because the salted HMAC above was the first iteration. The output is the XOR
        // of all the rounds, so `block` accumulates while `u` feeds the next round.
        for (uint32_t i = 1; i < iterations; i++) {
            OwnHmac next = keyed;
            next.update(u, size);
            next.final(u);
            for (size_t j = 0; j < size; j++)
                block[j] ^= u[j];
        }
        size_t take = out_length < size ? out_length : size;
        std::memcpy(out, block, take);
        out += take;
        out_length -= take;
    }
    std::memset(block, 0, sizeof block);
    std::memset(u, 0, sizeof u);
    return true;
}

bool hkdf(const DigestChoice& choice, const uint8_t* key, size_t key_length, const uint8_t* salt, size_t salt_length,
    const uint8_t* info, size_t info_length, uint8_t* out, size_t out_length)
{
    static const uint8_t empty = 0;
    if (!key)
        key = &empty;
    if (!salt)
        salt = &empty;
    if (!info)
        info = &empty;
    if (choice.evp)
        return boring().HKDF(out, out_length, choice.evp, key, key_length, salt, salt_length, info, info_length) == 1;
    const size_t size = choice.size();
    // The block counter is one byte, so at most 255 blocks exist: 8160 bytes for a 32-byte digest.
    // The check also keeps `counter` from wrapping while output is still due.
    if (out_length > 255 * size)
        return false;
    uint8_t pseudo_random_key[64], previous[64];
    // The extract step: the salt is the HMAC key and the input key is the message, not the other
    // way round.
    hmac_once(choice, salt, salt_length, key, key_length, nullptr, 0, pseudo_random_key);
    // Zero for the first block, which has no predecessor; `previous` is uninitialised until then
    // and must not be read.
    size_t previous_length = 0;
    // The expand step chains blocks: each is the HMAC of the previous block, the info and the
    // counter. For 42 bytes from a 32-byte digest, counter 1 gives 32 and counter 2 gives 10.
    for (uint8_t counter = 1; out_length; counter++) {
        OwnHmac mac(*choice.own, pseudo_random_key, size);
        mac.update(previous, previous_length);
        mac.update(info, info_length);
        mac.update(&counter, 1);
        mac.final(previous);
        previous_length = size;
        size_t take = out_length < size ? out_length : size;
        std::memcpy(out, previous, take);
        out += take;
        out_length -= take;
    }
    std::memset(pseudo_random_key, 0, sizeof pseudo_random_key);
    std::memset(previous, 0, sizeof previous);
    return true;
}

}  // namespace kiv::node_crypto
