// The AVX-512 ChaCha20 and our Poly1305 against RFC 8439's vectors and against the linked library
// on random keys, lengths, block counters (one wrapping past 2^32) and ways of splitting a message
// into updates, with all-ones inputs where the limbs carry the most.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "node/crypto/boring_ciphers.h"
#include "node/crypto/chacha_poly.h"
#include "hex_bytes.h"

namespace kiv::node_crypto::chacha_poly {
namespace {

using test_vectors::hex;

std::vector<uint8_t> library_mac(const uint8_t key[32], const std::vector<uint8_t>& message)
{
    const CipherBoring& b = cipher_boring();
    poly1305_state state;
    b.CRYPTO_poly1305_init(&state, key);
    b.CRYPTO_poly1305_update(&state, message.data(), message.size());
    std::vector<uint8_t> mac(16);
    b.CRYPTO_poly1305_finish(&state, mac.data());
    return mac;
}

TEST(Poly1305, MatchesTheRfcVector)
{
    std::vector<uint8_t> key = hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    std::string text = "Cryptographic Forum Research Group";
    Poly1305 mac;
    mac.init(key.data());
    mac.update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t out[16];
    mac.finish(out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), hex("a8061dc1305136c6c22b8baf0c0127a9"));
}

// The forms this CPU runs, the slowest first.
std::vector<WideForm> forms_here()
{
    std::vector<WideForm> forms { WideForm::none };
    if (wide_available())
        forms.push_back(WideForm::lanes26);
    if (best_wide_form() == WideForm::lanes44)
        forms.push_back(WideForm::lanes44);
    return forms;
}

TEST(Poly1305, EveryFormMatchesTheLibraryHoweverTheMessageIsSplit)
{
    for (WideForm form : forms_here()) {
    SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
    std::mt19937 random(72);
    std::vector<uint8_t> message;
    for (int trial = 0; trial < 400; trial++) {
        uint8_t key[32];
        for (uint8_t& byte : key)
            byte = static_cast<uint8_t>(random());
        const bool ones = trial % 10 == 0;
        if (ones)
            std::memset(key, 0xff, sizeof key);
        // Every length up to 300 (short tails, one lane group and a little), then long ones.
        size_t length = trial < 300 ? trial : random() % 40000;
        message.resize(length);
        for (uint8_t& byte : message)
            byte = ones ? 0xff : static_cast<uint8_t>(random());
        Poly1305 mac;
        mac.init(key);
        mac.use_form(form);
        for (size_t offset = 0; offset < length;) {
            size_t piece = trial % 3 == 0 ? length : trial % 3 == 1 ? random() % 40 : random() % 5000;
            piece = std::min(piece, length - offset);
            mac.update(message.data() + offset, piece);
            offset += piece;
        }
        uint8_t out[16];
        mac.finish(out);
        ASSERT_EQ(std::vector<uint8_t>(out, out + 16), library_mac(key, message)) << "length " << length << ", trial " << trial;
    }
    }
}

TEST(ChaCha20Wide, MatchesTheRfcKeystreamAndTheLibrary)
{
    if (!wide_available())
        GTEST_SKIP() << "no AVX-512 on this CPU";
    // RFC 8439 2.4.2: the sunscreen text from block 1; the rest of the 1024 bytes zero.
    std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    std::vector<uint8_t> nonce = hex("000000000000004a00000000");
    std::vector<uint8_t> in(wide_step), out(wide_step);
    std::string text = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
    std::memcpy(in.data(), text.data(), text.size());
    chacha20_wide(out.data(), in.data(), in.size(), key.data(), nonce.data(), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), hex("6e2e359a2568f98041ba0728dd0d6981"));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 96, out.begin() + 114), hex("5af90bbf74a35be6b40b8eedf2785e42874d"));

    const CipherBoring& b = cipher_boring();
    std::mt19937 random(8439);
    std::vector<uint8_t> data(20 * wide_step), ours(data.size()), theirs(data.size());
    for (uint8_t& byte : data)
        byte = static_cast<uint8_t>(random());
    for (int trial = 0; trial < 60; trial++) {
        for (uint8_t& byte : key)
            byte = static_cast<uint8_t>(random());
        for (uint8_t& byte : nonce)
            byte = static_cast<uint8_t>(random());
        const size_t length = (1 + random() % 20) * wide_step;
        // The first trials cross the 32-bit counter's wrap inside one step and between steps.
        const uint32_t counter = trial == 0 ? 0xfffffff8u : trial == 1 ? 0xfffffff0u : static_cast<uint32_t>(random());
        chacha20_wide(ours.data(), data.data(), length, key.data(), nonce.data(), counter);
        b.CRYPTO_chacha_20(theirs.data(), data.data(), length, key.data(), nonce.data(), counter);
        ASSERT_EQ(0, std::memcmp(ours.data(), theirs.data(), length)) << "length " << length << ", counter " << counter;
        // In place.
        std::memcpy(ours.data(), data.data(), length);
        chacha20_wide(ours.data(), ours.data(), length, key.data(), nonce.data(), counter);
        ASSERT_EQ(0, std::memcmp(ours.data(), theirs.data(), length));
    }
}

}  // namespace
}  // namespace kiv::node_crypto::chacha_poly
