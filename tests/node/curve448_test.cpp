// X448 against RFC 7748's vectors (single, iterated, agreement) and Ed448 against RFC 8032's
// (keys, signatures, a context, the prehashed form), plus the refusals a verifier must make.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "node/crypto/curve448.h"
#include "hex_bytes.h"

namespace kiv::curve448 {
namespace {

using test_vectors::hex;

// Lower-case hex, high nibble first, so 0x0a gives 0a; results are compared as text, which a
// failed check then prints in readable form.
std::string hex_of(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(X448, MatchesTheRfcVectors)
{
    struct Case {
        const char* scalar;
        const char* u;
        const char* out;
    } cases[] = {
        { "3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368f54b29259a4f1c600ad3",
            "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94ada18aa7a7fb4ef8a086",
            "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0779d98223961111e21766282f73dd96b6f" },
        { "203d494428b8399352665ddca42f9de8fef600908e0d461cb021f8c538345dd77c3e4806e25f46d3315c44e0a5b4371282dd2c8d5be3095f",
            "0fbcc2f993cd56d3305b0b7d9e55d4c1a8fb5dbb52f8e9a1e9b6201b165d015894e56c4d3570bee52fe205e28a78b91cdfbde71ce8d157db",
            "884a02576239ff7a2f2f63b2db6a9ff37047ac13568e1e30fe63c4a7ad1b3ee3a5700df34321d62077e63633c575c1c954514e99da7c179d" },
    };
    for (const Case& c : cases) {
        uint8_t out[56];
        // The vectors returned by hex live until the end of the full expression, so their data
        // pointers stay valid for the whole call. x448 must also return true, since neither secret
        // is all zero.
        EXPECT_TRUE(x448(out, hex(c.scalar).data(), hex(c.u).data()));
        EXPECT_EQ(hex_of(out, 56), c.out);
    }
}

TEST(X448, IteratesAsTheRfcShows)
{
    // Scalar and u-coordinate both start as 5, little-endian, so only byte 0 is set. Each round
    // computes X448(k, u), then the old k becomes u and the result becomes k.
    std::vector<uint8_t> k(56, 0), u(56, 0);
    k[0] = u[0] = 5;
    const char* after_one = "3f482c8a9f19b01e6c46ee9711d9dc14fd4bf67af30765c2ae2b846a4d23a8cd0db897086239492caf350b51f833868b9bc2b3bca9cf4113";
    const char* after_thousand = "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d087202db88286e2b79fceea3ec353ef54faa26e219f38";
    for (int i = 1; i <= 1000; i++) {
        uint8_t out[56];
        x448(out, k.data(), u.data());
        // u has to take the old k before k is overwritten; swapped, both would hold the new result
        // and the chain would leave the published values.
        u = k;
        k.assign(out, out + 56);
        // Checked after one round too, so a failure tells a wrong single step from an error that
        // shows only on later inputs.
        if (i == 1)
            EXPECT_EQ(hex_of(k.data(), 56), after_one);
    }
    EXPECT_EQ(hex_of(k.data(), 56), after_thousand);
}

TEST(X448, AgreesAndRefusesSmallOrderPoints)
{
    auto alice = hex("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    auto bob = hex("1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d");
    uint8_t alice_public[56], bob_public[56], one[56], other[56];
    x448_public_key(alice_public, alice.data());
    x448_public_key(bob_public, bob.data());
    EXPECT_EQ(hex_of(alice_public, 56), "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0");
    EXPECT_EQ(hex_of(bob_public, 56), "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609");
    // Each side combines its own private key with the other's public key; both products are the
    // same point, so the secrets must match each other and the published one.
    EXPECT_TRUE(x448(one, alice.data(), bob_public));
    EXPECT_TRUE(x448(other, bob.data(), alice_public));
    EXPECT_EQ(hex_of(one, 56), "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d");
    EXPECT_EQ(hex_of(other, 56), hex_of(one, 56));
    // u = 0, u = 1 and u = p - 1 (= -1) give the all-zero secret.
    std::vector<uint8_t> zero(56, 0), unit(56, 0), minus_one(56, 0xff);
    unit[0] = 1;
    // p = 2^448 - 2^224 - 1 is, in little-endian bytes, all 0xff except 0xfe at byte 28, where bit
    // 224 falls. Taking 1 more off turns byte 0 into 0xfe as well.
    minus_one[0] = 0xfe;
    minus_one[28] = 0xfe;
    // The clamped scalar is a multiple of 4, which sends these points to zero whatever the private
    // key is; x448 reports that by returning false.
    for (const auto& u : { zero, unit, minus_one })
        EXPECT_FALSE(x448(one, alice.data(), u.data()));
}

// The public key comes from the Edwards base point's comb: it must be the ladder's [k]5 for any k.
TEST(X448, PublicKeyIsTheLaddersMultipleOfFive)
{
    // The extreme scalars come first. X448 clears the two low bits and sets the top one, so all
    // zeros acts as 2^447 and all ones as 2^448 - 4.
    std::vector<std::vector<uint8_t>> keys = { std::vector<uint8_t>(56, 0), std::vector<uint8_t>(56, 0xff) };
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int n = 0; n < 64; n++) {
        std::vector<uint8_t> key(56);
        for (uint8_t& byte : key) {
            // The fixed seed makes the same 64 keys on every run. The top byte is used because the
            // low bits of such a generator are weak: its lowest bit just alternates.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<uint8_t>(state >> 56);
        }
        keys.push_back(key);
    }
    // The rest is zero-filled, giving the base point's u = 5 in little-endian form.
    uint8_t five[56] = { 5 };
    for (const auto& key : keys) {
        uint8_t from_comb[56], from_ladder[56];
        x448_public_key(from_comb, key.data());
        x448(from_ladder, key.data(), five);
        EXPECT_EQ(hex_of(from_comb, 56), hex_of(from_ladder, 56)) << hex_of(key.data(), 56);
    }
}

// The byte strings are hex text and may be empty. message is unhashed even when prehashed is set:
// 616263 is abc, and ed448_sign gets those three bytes.
struct SignCase {
    const char* private_key;
    const char* public_key;
    const char* message;
    const char* context;
    bool prehashed;
    const char* signature;
};

// Entries 1 and 2 share key and message and differ in the context, empty against 666f6f (foo).
// RefusesAlteredSignaturesAndKeys takes entry 1 and verifies without passing a context, so that
// entry must keep an empty context and no prehash.
const SignCase sign_cases[] = {
    { "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b",
        "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180", "", "", false,
        "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f034f628281f2fd7a22ddd47d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda8530a113a0f4dbb61149f05a7363268c71d95808ff2e652600" },
    { "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
        "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480", "03", "", false,
        "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c03a00" },
    { "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
        "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480", "03", "666f6f", false,
        "d4f8f6131770dd46f40867d6fd5d5055de43541f8c5e35abbcd001b32a89f7d2151f7647f11d8ca2ae279fb842d607217fce6e042f6815ea000c85741de5c8da1144a6a1aba7f96de42505d7a7298524fda538fccbbb754f578c1cad10d54d0d5428407e85dcbc98a49155c13764e66c3c00" },
    { "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42ef7822e0d5104127dc05d6dbefde69e3ab2cec7c867c6e2c49",
        "259b71c19f83ef77a7abd26524cbdb3161b590a48f7d17de3ee0ba9c52beb743c09428a131d6b1b57303d90d8132c276d5ed3d5d01c0f53880", "616263", "", true,
        "822f6901f7480f3d5f562c592994d9693602875614483256505600bbc281ae381f54d6bce2ea911574932f52a4e6cadd78769375ec3ffd1b801a0d9b3f4030cd433964b6457ea39476511214f97469b57dd32dbc560a9a94d00bff07620464a3ad203df7dc7ce360c3cd3696d9d9fab90f00" },
};

TEST(Ed448, SignsAndVerifiesTheRfcVectors)
{
    for (const SignCase& c : sign_cases) {
        auto private_key = hex(c.private_key);
        auto message = hex(c.message);
        auto context = hex(c.context);
        // A signature is R, 57 bytes, followed by the scalar S, 57 bytes, so S starts at index 57.
        uint8_t public_key[57], signature[114];
        ed448_public_key(public_key, private_key.data());
        EXPECT_EQ(hex_of(public_key, 57), c.public_key);
        // Ed448 signing draws no randomness: the nonce is hashed from key and message, so the
        // bytes can be compared with the published signature.
        ed448_sign(signature, private_key.data(), public_key, message.data(), message.size(), context.data(), context.size(), c.prehashed);
        EXPECT_EQ(hex_of(signature, 114), c.signature);
        EXPECT_TRUE(ed448_verify(signature, 114, public_key, message.data(), message.size(), context.data(), context.size(), c.prehashed));
        // Another context, the other variant or a longer message must not verify.
        const uint8_t other_context[] = { 'x' };
        // No entry uses x as its context; one that did, written 78, would make this check fail.
        EXPECT_FALSE(ed448_verify(signature, 114, public_key, message.data(), message.size(), other_context, 1, c.prehashed));
        EXPECT_FALSE(ed448_verify(signature, 114, public_key, message.data(), message.size(), context.data(), context.size(), !c.prehashed));
        // Done last, since it changes message for good. An empty message becomes one zero byte,
        // which must count too.
        message.push_back(0);
        EXPECT_FALSE(ed448_verify(signature, 114, public_key, message.data(), message.size(), context.data(), context.size(), c.prehashed));
    }
}

TEST(Ed448, RefusesAlteredSignaturesAndKeys)
{
    const SignCase& c = sign_cases[1];
    auto public_key = hex(c.public_key);
    auto message = hex(c.message);
    auto good = hex(c.signature);
    // The unaltered signature has to pass first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(ed448_verify(good.data(), good.size(), public_key.data(), message.data(), message.size()));
    // The first and last bytes of R (0 and 56) and of S (57 and 113), and one inside S. Bit 0 of
    // byte 56 is not the sign, which is bit 7, so flipping it puts y out of range; in byte 113 it
    // puts S past the group order.
    for (size_t index : { size_t(0), size_t(56), size_t(57), size_t(100), size_t(113) }) {
        auto bad = good;
        bad[index] ^= 1;
        EXPECT_FALSE(ed448_verify(bad.data(), bad.size(), public_key.data(), message.data(), message.size())) << index;
    }
    // The byte left out is 0 in this signature, so S keeps its value; the length alone must lead
    // to a refusal.
    EXPECT_FALSE(ed448_verify(good.data(), 113, public_key.data(), message.data(), message.size()));
    // R's sign bit flipped (-R, a point that decodes) and R's y spelled as p (0 out of range): both
    // refused, by the comparison of R's bytes with the computed point's encoding.
    {
        auto negated = good;
        negated[56] ^= 0x80;
        EXPECT_FALSE(ed448_verify(negated.data(), negated.size(), public_key.data(), message.data(), message.size()));
        auto y_is_p = good;
        // Bytes 0 to 55 become p; byte 56, which holds the sign bit, stays as signed.
        std::fill(y_is_p.begin(), y_is_p.begin() + 56, 0xff);
        y_is_p[28] = 0xfe;
        EXPECT_FALSE(ed448_verify(y_is_p.data(), y_is_p.size(), public_key.data(), message.data(), message.size()));
    }
    // S + L is the same scalar in another spelling: refused.
    auto malleable = good;
    // The group order L, little-endian like S and padded to 57 bytes so that the two add byte by
    // byte.
    static const uint8_t order[57] = { 0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d, 0x72, 0xc2, 0x6c,
        0x21, 0x90, 0x36, 0xd6, 0xae, 0x49, 0xdb, 0x4e, 0xc4, 0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00 };
    unsigned carry = 0;
    for (int i = 0; i < 57; i++) {
        // The first step adds 0x5e and 0xf3 to 0x151: 0x51 is stored and 1 carried. S and L are
        // both below 2^446, so the sum fits, byte 113 stays 0, and only a comparison with L can
        // tell the two spellings apart.
        unsigned sum = malleable[57 + i] + order[i] + carry;
        malleable[57 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    EXPECT_FALSE(ed448_verify(malleable.data(), malleable.size(), public_key.data(), message.data(), message.size()));
    EXPECT_TRUE(ed448_valid_public_key(public_key.data()));
    // y = p (not canonical) and a y with no x on the curve.
    std::vector<uint8_t> y_is_p(57, 0xff);
    // p would reduce to y = 0, which is on the curve with x = 1 or -1, so only a range check can
    // refuse it. Byte 56 is cleared to leave no sign or stray high bits.
    y_is_p[28] = 0xfe;
    y_is_p[56] = 0;
    EXPECT_FALSE(ed448_valid_public_key(y_is_p.data()));
    std::vector<uint8_t> no_point(57, 0);
    // For y = 2 the curve equation needs x^2 = (1 - 4) / (1 - 4d), which has no square root modulo
    // p.
    no_point[0] = 2;
    EXPECT_FALSE(ed448_valid_public_key(no_point.data()));
}

// Many keys and messages: every signature verifies, and none does after one bit of it, the
// message or the key changes (the verifier's shared-doubling path against the signer's comb).
TEST(Ed448, VerifiesItsOwnSignaturesAndNoAlteredOnes)
{
    // An xorshift state must not be zero, since it would stay zero. The fixed seed repeats the
    // same keys and messages on each run.
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint8_t>(state);
    };
    for (int round = 0; round < 40; round++) {
        uint8_t private_key[57], public_key[57], signature[114];
        // Lengths run from 0 to 273 in steps of 7, so the hash input grows from less than one
        // 136-byte SHAKE256 block to more than two.
        std::vector<uint8_t> message(round * 7);
        for (uint8_t& byte : private_key)
            byte = next();
        for (uint8_t& byte : message)
            byte = next();
        ed448_public_key(public_key, private_key);
        ed448_sign(signature, private_key, public_key, message.data(), message.size());
        ASSERT_TRUE(ed448_verify(signature, 114, public_key, message.data(), message.size())) << round;
        const size_t bit = next() % (114 * 8);
        signature[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_FALSE(ed448_verify(signature, 114, public_key, message.data(), message.size())) << round;
        // The same XOR again undoes the change, so that the next check differs from the signed
        // data in one place only.
        signature[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        // In round 0 the message is empty: there is no byte to change, and the modulo would divide
        // by zero.
        if (!message.empty()) {
            const size_t index = next() % message.size();
            message[index] ^= 0x10;
            EXPECT_FALSE(ed448_verify(signature, 114, public_key, message.data(), message.size())) << round;
            message[index] ^= 0x10;
        }
        uint8_t other_key[57];
        // Ed448 hashes the whole private key, so even its lowest bit, which X448 would clear,
        // leads to another public key. It is not restored: the next round fills private_key
        // afresh.
        private_key[0] ^= 1;
        ed448_public_key(other_key, private_key);
        EXPECT_FALSE(ed448_verify(signature, 114, other_key, message.data(), message.size())) << round;
    }
}

}  // namespace
}  // namespace kiv::curve448
