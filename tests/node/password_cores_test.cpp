// Password hashing cores: bcrypt and Argon2 against outputs of the reference libraries (Python's
// bcrypt and argon2-cffi) and RFC 9106's vectors, the strict hash-string readers, and the
// algorithm choice of verification.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/crypto/password_cores.h"

namespace kiv::password {
namespace {

// Views the text's bytes without copying them, so the text must outlive the span. In this file the
// span is passed straight into a call, and the literal or string behind it lives at least until
// that call returns.
std::span<const uint8_t> bytes(std::string_view text) { return { reinterpret_cast<const uint8_t*>(text.data()), text.size() }; }

// Folds the three outcomes of verify into one string, so that a single EXPECT_EQ can tell them
// apart. A wrong password is the value "false"; a stored hash that cannot be read or recomputed
// gives the failure's name instead.
std::string failure_or(const std::variant<bool, Failure>& result)
{
    // The failure is looked for first because std::get<bool> throws when the variant holds a
    // Failure.
    if (auto* failure = std::get_if<Failure>(&result))
        return failure->name;
    return std::get<bool>(result) ? "true" : "false";
}

TEST(PasswordBase64, IsStrictAndCanonical)
{
    std::vector<uint8_t> sixteen(16, 0xab);
    // Sixteen bytes are 128 bits. Twenty-one symbols of 6 bits carry only 126, so a 22nd is
    // needed, and no padding is written after it.
    std::string text = base64_encode(Alphabet::bcrypt, sixteen);
    EXPECT_EQ(text.size(), 22u);
    EXPECT_EQ(base64_decode(Alphabet::bcrypt, text).value(), sixteen);
    // The length is the bit count divided by 6, rounded up: 23 bytes are 184 bits, hence 31
    // symbols, and 32 bytes are 256 bits, hence 43.
    EXPECT_EQ(base64_encoded_length(23), 31u);
    EXPECT_EQ(base64_encoded_length(32), 43u);
    // A last symbol with unused bits set is a second spelling of the same bytes: refused.
    std::string other = text;
    other.back() = other.back() == '.' ? '/' : '.';
    // The 22nd symbol carries the last 2 data bits and 4 unused ones, so only symbol values 0, 16,
    // 32 and 48 are canonical there. In bcrypt's alphabet '/' has the value 1, which sets an
    // unused bit.
    EXPECT_FALSE(base64_decode(Alphabet::bcrypt, text.substr(0, 21) + "/").has_value());
    EXPECT_EQ(base64_decode(Alphabet::standard, "AAAA").value(), std::vector<uint8_t>(3, 0));
    // Padding is refused even where it would be correct, as in "AA==". Lengths 1 and 5 leave one
    // symbol over, whose 6 bits cannot fill a byte.
    for (const char* bad : { "AAAA==", "AA==", "A", "AAAAA" })
        EXPECT_FALSE(base64_decode(Alphabet::standard, bad).has_value()) << bad;
    // The alphabets must not leak into each other: '+' belongs to the standard one only and '.' to
    // bcrypt's only.
    EXPECT_FALSE(base64_decode(Alphabet::bcrypt, "ab+c").has_value());
    EXPECT_FALSE(base64_decode(Alphabet::standard, "ab.c").has_value());
    EXPECT_TRUE(base64_decode(Alphabet::standard, "").value().empty());
}

TEST(Bcrypt, MatchesTheReferenceLibrary)
{
    // The last two rows differ only in length, 72 and 71 bytes, and have different hashes, so the
    // 72nd byte must still count. The explicit lengths cut both passwords from the literal.
    struct Case {
        std::string_view password, stored;
    } cases[] = {
        { "U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW" },
        { "", "$2b$04$......................w74bL5gU7LSJClZClCa.Pkz14aTv/XO" },
        { std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 72),
            "$2b$04$abcdefghijklmnopqrstuuBzzIgyKkz7xMWYSzkIjUSnxEQFQ0WNe" },
        { std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 71),
            "$2b$04$abcdefghijklmnopqrstuuMCu.k1vM/ywQwiONaEn3oEMlZoCVBd6" },
    };
    // Each row makes the round trip: read the stored string, recompute with its cost and salt,
    // write the result, then compare the text. A fault in the reader, the core or the writer shows
    // up here.
    for (const Case& c : cases) {
        auto parsed = bcrypt_from_string(c.stored);
        ASSERT_TRUE(parsed.has_value()) << c.stored;
        auto computed = bcrypt_compute(bytes(c.password), parsed->cost, parsed->salt);
        ASSERT_TRUE(std::holds_alternative<BcryptHash>(computed));
        std::string text = bcrypt_to_string(std::get<BcryptHash>(computed));
        // The comparison starts at byte 7, after the version and the cost, because the writer puts
        // "$2b$" even when the stored string says "$2a$". The salt and hash that follow must be
        // identical.
        EXPECT_EQ(text.substr(7), c.stored.substr(7)) << c.stored;
        EXPECT_EQ(text.substr(0, 4), "$2b$");
        // Every version prefix verifies alike.
        for (const char* version : { "2a", "2b", "2x", "2y" }) {
            std::string variant(c.stored);
            // Bytes 1 and 2 are the version letters after the first '$'; salt, cost and hash stay
            // as they were.
            variant.replace(1, 2, version);
            EXPECT_EQ(failure_or(verify(bytes(c.password), variant, Algorithm::none)), "true") << variant;
        }
        // A mismatch against a readable hash is a plain false, not a failure.
        EXPECT_EQ(failure_or(verify(bytes("wrong"), c.stored, Algorithm::bcrypt)), "false");
    }
}

TEST(Bcrypt, ReadsOnlyWellFormedStrings)
{
    const char* message = nullptr;
    // The layout has fixed positions: version in bytes 0 to 3, cost in 4 and 5, '$' at 6, 22 salt
    // symbols from 7 and 31 hash symbols from 29, 60 bytes in all. The rows below rely on these
    // offsets.
    std::string good = "$2b$04$abcdefghijklmnopqrstuuBzzIgyKkz7xMWYSzkIjUSnxEQFQ0WNe";
    // Apart from the first row, the damaged strings keep the length of 60, so the length check
    // cannot hide the later ones. In the last row the final symbol becomes '/', value 1; 31
    // symbols hold 186 bits for 184 bits of hash, so this sets one of the 2 unused bits.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        { good.substr(0, 59), "the hash format is malformed; expected 60 bytes" },
        { "x" + good.substr(1), "the hash format is malformed" },
        { "$3b" + good.substr(3), "the hash prefix is not a bcrypt prefix" },
        { "$2b$-4" + good.substr(6), "the cost value is not a number" },
        { "$2b$0a" + good.substr(6), "the cost value is not a number" },
        { good.substr(0, 7) + "+" + good.substr(8), "the salt part is not valid base64" },
        { good.substr(0, 59) + "/", "the hash part is not valid base64" },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(bcrypt_from_string(c.text, &message).has_value()) << c.text;
        EXPECT_STREQ(message, c.why) << c.text;
    }
    // A plus sign may fill the first cost position, so "+4" reads as 4 and the string is still 60
    // bytes long. The minus sign in the table above is refused.
    auto plus = bcrypt_from_string("$2b$+4" + good.substr(6));
    ASSERT_TRUE(plus.has_value());
    EXPECT_EQ(plus->cost, 4u);
    // Cost 3 reads, and fails when recomputed.
    EXPECT_EQ(failure_or(verify(bytes("a"), "$2b$03" + good.substr(6), Algorithm::bcrypt)), "WeakParameters");
    // Cost 32 lies past the upper end of bcrypt's range of 4 to 31. It also passes the reader and
    // is refused only when the hash is to be recomputed.
    EXPECT_EQ(failure_or(verify(bytes("a"), "$2b$32" + good.substr(6), Algorithm::bcrypt)), "WeakParameters");
}

TEST(Bcrypt, LongPasswordsArePreHashed)
{
    std::string long_password(100, 'x');
    // A password of 100 bytes exceeds the 72 that bcrypt takes in. Cost 4 is the lowest accepted
    // and keeps the test quick.
    auto stored = hash(bytes(long_password), { .algorithm = Algorithm::bcrypt, .bcrypt_cost = 4 });
    ASSERT_TRUE(std::holds_alternative<std::string>(stored));
    const std::string& text = std::get<std::string>(stored);
    EXPECT_EQ(text.size(), 60u);
    EXPECT_EQ(text.substr(0, 7), "$2b$04$");
    // Verification has to shorten the password in the same way as hash did, or the correct
    // password would fail here.
    EXPECT_EQ(failure_or(verify(bytes(long_password), text, Algorithm::none)), "true");
    std::string changed = long_password;
    // Only byte 100 changes. Plain bcrypt with its key cut at 72 bytes would see the same input
    // and answer "true".
    changed.back() = 'y';
    EXPECT_EQ(failure_or(verify(bytes(changed), text, Algorithm::none)), "false");
}

TEST(Bcrypt, DollarSeparatedForm)
{
    // $bcrypt$r=<cost>$<salt>$<hash> in the standard alphabet, built from a known hash.
    auto parsed = bcrypt_from_string("$2b$04$abcdefghijklmnopqrstuuMCu.k1vM/ywQwiONaEn3oEMlZoCVBd6").value();
    // Reading the known hash first gives raw salt and digest bytes. Encoding those again changes
    // the symbols but not the values, so the old password of 71 letters must still verify.
    std::string salt = base64_encode(Alphabet::standard, parsed.salt);
    std::string digest = base64_encode(Alphabet::standard, parsed.hash);
    std::string password(71, 'a');
    std::string stored = "$bcrypt$r=4$" + salt + "$" + digest;
    EXPECT_EQ(failure_or(verify(bytes(password), stored, Algorithm::none)), "true");
    EXPECT_EQ(failure_or(verify(bytes("b"), stored, Algorithm::bcrypt)), "false");
    // With bcrypt asked for explicitly, a string of the right shape under another name counts as a
    // mismatch rather than an encoding failure.
    EXPECT_EQ(failure_or(verify(bytes(password), "$other$r=4$" + salt + "$" + digest, Algorithm::bcrypt)), "false");
    // The two bad costs fail at different stages: 64 is already refused by the reader, while 32 is
    // read and then rejected as a parameter.
    EXPECT_EQ(failure_or(verify(bytes(password), "$bcrypt$r=64$" + salt + "$" + digest, Algorithm::bcrypt)), "InvalidEncoding");
    EXPECT_EQ(failure_or(verify(bytes(password), "$bcrypt$r=32$" + salt + "$" + digest, Algorithm::bcrypt)), "WeakParameters");
    // Without the '$' between them, salt and hash run together into one field, and the string
    // cannot be read.
    EXPECT_EQ(failure_or(verify(bytes(password), "$bcrypt$r=4$" + salt + digest, Algorithm::bcrypt)), "InvalidEncoding");
}

TEST(Argon2, MatchesTheReferenceLibrary)
{
    // The rows cover the three types, one and four lanes, tags of several lengths and the older
    // version 16. The four-lane row uses the smallest memory Argon2 permits, 8 blocks for each
    // lane, which makes 32.
    const char* stored[] = {
        "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc",
        "$argon2i$v=19$m=32,t=3,p=4$c29tZXNhbHQ$vXVJGX0zAxmVS0DF9PoP/nmMoHEzHOyyguwgIIaFDKg",
        "$argon2d$v=19$m=10,t=1,p=1$c29tZXNhbHQ$2eqkvvP/doy3yibUcAH27w",
        "$argon2id$v=19$m=2048,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$eHrTCiWcD/iNmxMzFpsjPvGo8hB5w+gMR2uXVTcY4WlL0vzs94NCwaVRxa82o3ZuD9pLhAp32zgGHaC3P9RZCYJgWSz+PJCk20/nWaUcOYb1sJxXJVP66SM7m9w1WOyjCvAi2Q",
        "$argon2i$v=16$m=256,t=2,p=1$c29tZXNhbHQ$/U3YPXYsSb3q9XxHvc0MLxur+GP960kN9j7emXX8zwY",
    };
    for (const char* text : stored) {
        auto result = argon2_verify_phc(text, bytes("password"));
        // This must stop the test on an error, because std::get<bool> below would throw on the
        // other alternative.
        ASSERT_TRUE(std::holds_alternative<bool>(result)) << text;
        EXPECT_TRUE(std::get<bool>(result)) << text;
        EXPECT_FALSE(std::get<bool>(argon2_verify_phc(text, bytes("passwore")))) << text;
    }
    // The writer gives the reader's spelling back.
    Argon2Parameters parameters;
    // The default parameters have to equal those of the first row (argon2id, m=65536, t=2, p=1),
    // and "somesalt" is its salt. Changing a default therefore breaks this comparison.
    auto written = argon2_hash_to_phc(bytes("password"), bytes("somesalt"), parameters);
    EXPECT_EQ(std::get<std::string>(written), stored[0]);
}

TEST(Argon2, Rfc9106Vectors)
{
    // Each input is one repeated byte, as the RFC gives them: 32 ones, 16 twos, 8 threes and 12
    // fours.
    std::vector<uint8_t> password(32, 1), salt(16, 2), secret(8, 3), data(12, 4);
    struct Case {
        Argon2Type type;
        const char* tag;
    } cases[] = {
        { Argon2Type::argon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb" },
        { Argon2Type::argon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8" },
        { Argon2Type::argon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659" },
    };
    // Filling the four lanes in parallel or one after another must give the same tag, so the whole
    // table runs both ways.
    for (bool parallel : { false, true }) {
        for (const Case& c : cases) {
            Argon2Parameters p;
            p.associated_data = data, p.secret = secret, p.tag_length = 32, p.lanes = 4, p.memory_cost = 32, p.time_cost = 3;
            p.type = c.type, p.parallel = parallel;
            auto tag = std::get<std::vector<uint8_t>>(argon2_raw(password, salt, p));
            std::string hex;
            for (uint8_t byte : tag) {
                static constexpr char digits[] = "0123456789abcdef";
                // The high half of the byte comes first: 0x51 gives '5' and then '1', the start of
                // the argon2d tag.
                hex += digits[byte >> 4], hex += digits[byte & 15];
            }
            EXPECT_EQ(hex, c.tag) << int(c.type) << " parallel " << parallel;
        }
    }
}

TEST(Argon2, ValidationAndReading)
{
    Argon2Parameters p;
    // One lane needs at least 8 blocks, so 7 is refused.
    p.memory_cost = 7;
    EXPECT_EQ(std::get<Argon2Error>(argon2_raw(bytes("pw"), bytes("somesalt"), p)), 12);
    // 10 is not a multiple of 4 blocks per lane, yet it is valid: Argon2 rounds the memory it uses
    // down, here to 8.
    p.memory_cost = 10;
    EXPECT_TRUE(std::holds_alternative<std::vector<uint8_t>>(argon2_raw(bytes("pw"), bytes("somesalt"), p)));
    // The salt here has seven bytes, one fewer than the minimum of 8.
    EXPECT_EQ(std::get<Argon2Error>(argon2_raw(bytes("pw"), bytes("7-bytes"), p)), 4);
    std::string_view salt = "c29tZXNhbHQ";
    // The reader is strict about order, missing fields, empty values and a value of 2^32, which no
    // longer fits 32 bits. Well-formed text can still fail on size: "AAAA" is a tag of only 3
    // bytes, and ten salt symbols hold only 7. The last two rows show what is tolerated, namely a
    // plus sign, a capital in the name and an absent version.
    struct Case {
        std::string text;
        int code;  // -1: reads (a mismatch)
    } cases[] = {
        { "$argon2id$v=20$m=8,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$m=8,t=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$t=1,m=8,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$m=,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$m=-8,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$m=4294967296,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", 18 },
        { "$argon2id$v=19$m=8,t=1,p=1$" + std::string(salt) + "$AAAA", 0 },
        { "$argon2id$v=19$m=8,t=1,p=1$AAAAAAAAAA$AAAAAAAAAAAAAAAAAAAAAA", 4 },
        { "$argon2id$v=19$m=+8,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", -1 },
        { "$Argon2id$m=8,t=1,p=1$" + std::string(salt) + "$AAAAAAAAAAAAAAAAAAAAAA", -1 },
    };
    for (const Case& c : cases) {
        auto result = argon2_verify_phc(c.text, bytes("pw"));
        if (c.code < 0) {
            ASSERT_TRUE(std::holds_alternative<bool>(result)) << c.text;
            EXPECT_FALSE(std::get<bool>(result));
        } else {
            ASSERT_TRUE(std::holds_alternative<Argon2Error>(result)) << c.text;
            EXPECT_EQ(std::get<Argon2Error>(result), c.code) << c.text;
        }
    }
}

TEST(PasswordCores, ChoosesTheAlgorithmFromTheStoredHash)
{
    // The choice looks at the start of the text only, so these cut-off strings are enough to
    // select an algorithm.
    EXPECT_EQ(algorithm_from_hash("$2b$10$x"), Algorithm::bcrypt);
    EXPECT_EQ(algorithm_from_hash("$bcrypt$r=4$"), Algorithm::bcrypt);
    EXPECT_EQ(algorithm_from_hash("$argon2id$v=19"), Algorithm::argon2id);
    // "$argon2i" is also the beginning of "$argon2id", so the two names must be told apart by what
    // follows the 'i'.
    EXPECT_EQ(algorithm_from_hash("$argon2i$v=19"), Algorithm::argon2i);
    EXPECT_EQ(algorithm_from_hash("$scrypt$"), Algorithm::none);
    EXPECT_EQ(algorithm_from_hash("plain"), Algorithm::none);
    EXPECT_EQ(failure_or(verify(bytes("pw"), "$scrypt$x", Algorithm::none)), "UnsupportedAlgorithm");
    EXPECT_EQ(failure_or(verify(bytes("pw"), "", Algorithm::none)), "false");

    // A stored Argon2 string without its version reads as version 19; version 16 is refused here.
    const std::string with_version = "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
    std::string without_version = with_version;
    // "$argon2id$" takes up bytes 0 to 9, so this removes exactly the five bytes "v=19$".
    without_version.erase(10, 5);
    EXPECT_EQ(failure_or(verify(bytes("password"), without_version, Algorithm::none)), "true");
    std::string sixteen = with_version;
    // "v=" sits at bytes 10 and 11, which puts the version digits at 12 and 13. argon2_verify_phc
    // accepts version 16, but verify does not.
    sixteen.replace(12, 2, "16");
    EXPECT_EQ(failure_or(verify(bytes("password"), sixteen, Algorithm::none)), "InvalidEncoding");
    // Any Argon2 member picks this branch; the stored text names the variant.
    EXPECT_EQ(failure_or(verify(bytes("password"), with_version, Algorithm::argon2i)), "true");
    // Demands above the bounds are refused before memory is taken.
    for (const char* parameters : { "m=4194305,t=1,p=1", "m=8,t=65537,p=1", "m=8,t=1,p=65" }) {
        std::string text = "$argon2id$v=19$" + std::string(parameters) + "$c29tZXNhbHQ$AAAAAAAAAAAAAAAAAAAAAA";
        EXPECT_EQ(failure_or(verify(bytes("pw"), text, Algorithm::none)), "WeakParameters") << parameters;
    }
    // Each algorithm against the other's strings.
    const std::string bcrypt_text = "$2b$04$abcdefghijklmnopqrstuuMCu.k1vM/ywQwiONaEn3oEMlZoCVBd6";
    // The two directions differ: bcrypt treats the foreign string as a mismatch, while Argon2
    // reports that it cannot read it.
    EXPECT_EQ(failure_or(verify(bytes("pw"), with_version, Algorithm::bcrypt)), "false");
    EXPECT_EQ(failure_or(verify(bytes("pw"), bcrypt_text, Algorithm::argon2id)), "InvalidEncoding");
    EXPECT_EQ(failure_or(verify(bytes("pw"), "$2b\xc3\xa9", Algorithm::bcrypt)), "InvalidEncoding");
}

TEST(PasswordCores, HashesWithAFreshSalt)
{
    // Small memory and a single pass keep the three Argon2 runs with these options short.
    Options options { .algorithm = Algorithm::argon2id, .memory_cost = 64, .time_cost = 1 };
    auto first = std::get<std::string>(hash(bytes("secret"), options));
    auto second = std::get<std::string>(hash(bytes("secret"), options));
    // The same password and options must give different text, since only the salt can differ. Both
    // strings still verify because each carries its own salt.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("$argon2id$v=19$m=64,t=1,p=1$"));
    EXPECT_EQ(failure_or(verify(bytes("secret"), first, Algorithm::none)), "true");
    EXPECT_EQ(failure_or(verify(bytes("secret"), second, Algorithm::none)), "true");
    // The defaults give the 118-character form.
    auto defaults = std::get<std::string>(hash(bytes("secret"), Options {}));
    // The prefix up to the '$' after "p=1" is 31 characters. The other 87 are 43 salt symbols, a
    // '$' and 43 hash symbols, which means 32 bytes of each.
    EXPECT_EQ(defaults.size(), 118u);
    EXPECT_TRUE(defaults.starts_with("$argon2id$v=19$m=65536,t=2,p=1$"));
}

}  // namespace
}  // namespace kiv::password
