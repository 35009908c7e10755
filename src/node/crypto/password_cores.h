#pragma once
// Password hashing behind Kiv.password: bcrypt (EksBlowfish) and Argon2 (RFC 9106 over BLAKE2b)
// with their text forms, and the hash/verify cores that pick the algorithm. Plain bytes in, bytes
// or error names out, so the same code runs on the script thread and on the worker pool.
// Engine-free.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::password {

// Unpadded base64 for hash strings: one canonical spelling per byte string (no "=", zero unused
// bits, no one-symbol tail).
enum class Alphabet : uint8_t { bcrypt, standard };
size_t base64_encoded_length(size_t bytes);
std::string base64_encode(Alphabet alphabet, std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> base64_decode(Alphabet alphabet, std::string_view text);

// bcrypt.
struct BcryptHash {
    uint32_t cost = 0;
    std::array<uint8_t, 16> salt {};
    std::array<uint8_t, 23> hash {};
};
enum class BcryptFailure : uint8_t { invalid_cost, invalid_string };
// Cost 4 to 31; the first 72 password bytes (with a zero byte after a shorter one) are the key.
std::variant<BcryptHash, BcryptFailure> bcrypt_compute(std::span<const uint8_t> password, uint32_t cost, const std::array<uint8_t, 16>& salt);
// "$2b$" + two-digit cost + "$" + 22 salt symbols + 31 hash symbols: 60 characters.
std::string bcrypt_to_string(const BcryptHash& hash);
// The 60-character modular-crypt form ("$2a$", "$2b$", "$2x$", "$2y$"); `message` says what is wrong.
std::optional<BcryptHash> bcrypt_from_string(std::string_view text, const char** message = nullptr);

// Argon2.
enum class Argon2Type : uint8_t { argon2d = 0, argon2i = 1, argon2id = 2 };
struct Argon2Parameters {
    std::span<const uint8_t> associated_data;
    std::span<const uint8_t> secret;
    uint32_t tag_length = 32;
    uint32_t lanes = 1;
    uint32_t memory_cost = 65536;  // KiB
    uint32_t time_cost = 2;
    uint8_t version = 0x13;
    Argon2Type type = Argon2Type::argon2id;
    bool parallel = false;
};
// Error codes: 0 tag too short, 3 password too long, 4 salt too short, 5 salt too long,
// 7 associated data too long, 9 secret too long, 10 time cost 0, 12 memory too small, 14 no lanes,
// 15 too many lanes, 18 an unreadable text.
using Argon2Error = uint8_t;
inline constexpr Argon2Error argon2_decoding_failed = 18;
std::variant<std::vector<uint8_t>, Argon2Error> argon2_raw(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& parameters);
std::variant<std::string, Argon2Error> argon2_hash_to_phc(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& parameters);
// true on a match; the stored text names the variant, version and parameters.
std::variant<bool, Argon2Error> argon2_verify_phc(std::string_view text, std::span<const uint8_t> password,
    std::span<const uint8_t> secret = {}, std::span<const uint8_t> associated_data = {});

// The cores. Error names: "WeakParameters", "InvalidEncoding", "Unexpected", "NoSpaceLeft",
// "UnsupportedAlgorithm".
enum class Algorithm : uint8_t { argon2i = 0, argon2d = 1, argon2id = 2, bcrypt = 3, none = 255 };
std::optional<Algorithm> algorithm_from_name(std::string_view name);
struct Options {
    Algorithm algorithm = Algorithm::argon2id;
    uint8_t bcrypt_cost = 10;
    uint32_t memory_cost = 65536;
    uint32_t time_cost = 2;
};
struct Failure {
    const char* name;
};
std::variant<std::string, Failure> hash(std::span<const uint8_t> password, const Options& options);
std::variant<bool, Failure> verify(std::span<const uint8_t> password, std::string_view stored, Algorithm algorithm);
Algorithm algorithm_from_hash(std::string_view stored);

}  // namespace kiv::password
