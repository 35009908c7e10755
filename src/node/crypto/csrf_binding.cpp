// Kiv.CSRF: stateless anti-forgery tokens. A token is its creation time, a random nonce and its
// lifetime (32 bytes), then an HMAC of those bytes and the session id keyed by the secret.

#include "node/crypto/csrf_binding.h"

#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "node/crypto/csrf_options.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "node/crypto/digest_state.h"
#include "base/base64.h"
#include "base/panic.h"
#include "sys/usage_counters.h"

namespace kiv::node_crypto {

namespace {

using JSC::JSValue;

enum class TokenEncoding : uint8_t { base64, base64url, hex };

// One virtual machine per thread: its default secret lives as long as the thread's machine.
thread_local std::optional<std::array<uint8_t, 16>> default_secret;

// getentropy gives at most 256 bytes a call; the callers here ask for 16. A failure ends the
// process, because going on would leave a nonce or secret that can be predicted.
void fill_entropy(uint8_t* bytes, size_t length)
{
    if (getentropy(bytes, length) != 0)
        panic_with_message("getentropy failed");
}

// The result is a view into `given` or into the thread's secret, so the caller must keep `given`
// alive while using it. The default secret is made on first use and then kept, so a token made
// with it verifies only on the same thread.
std::string_view secret_or_default(const std::optional<std::string>& given)
{
    if (given)
        return *given;
    if (!default_secret) {
        default_secret.emplace();
        fill_entropy(default_secret->data(), default_secret->size());
    }
    return { reinterpret_cast<const char*>(default_secret->data()), default_secret->size() };
}

// Wall-clock milliseconds since the Unix epoch, not a steady clock, so that a time stored in a
// token keeps its meaning in another process.
uint64_t now_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count()) / 1000000;
}

// The six digests a token may use, by the hash table's numbers.
std::optional<DigestChoice> digest_of(uint8_t algorithm)
{
    const Boring& b = boring();
    DigestChoice choice;
    // The numbers must stay in step with `algorithm_names` in csrf_options.cpp. Names known there
    // but not usable here, such as md5 (4), end in the default case together with 255 for an
    // unknown name. The digests listed give 32 to 64 bytes, which is where the token length limits
    // in csrfVerify come from.
    switch (algorithm) {
    case 0: choice.evp = b.EVP_blake2b256(); break;
    case 1: choice.own = own_digest::Kind::blake2b512; break;
    case 8: choice.evp = b.EVP_sha256(); break;
    case 9: choice.evp = b.EVP_sha384(); break;
    case 10: choice.evp = b.EVP_sha512(); break;
    case 12: choice.evp = b.EVP_sha512_256(); break;
    default: return std::nullopt;
    }
    return choice;
}

// The MAC of the header and session id; null when the library failed.
std::optional<std::vector<uint8_t>> mac_of(const DigestChoice& digest, std::string_view secret, const uint8_t* header, std::string_view session)
{
    auto state = DigestState::for_hmac(digest, reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    if (!state)
        return std::nullopt;
    // The header has a fixed length, so the session id always starts at byte 32 of the MAC's input
    // and needs no separator. An empty session adds nothing, which makes it the same as no
    // session.
    state->update(header, 32);
    if (!session.empty())
        state->update(reinterpret_cast<const uint8_t*>(session.data()), session.size());
    std::span<const uint8_t> mac;
    if (!state->finish(mac))
        return std::nullopt;
    // The span does not own its bytes, so they are copied before `state` goes away.
    return std::vector<uint8_t>(mac.begin(), mac.end());
}

// Writes big-endian, lowest byte last: 86400000 (0x05265c00) becomes 00 00 00 00 05 26 5c 00.
// get_u64 must read the same order.
void put_u64(uint8_t* out, uint64_t value)
{
    for (int i = 7; i >= 0; i--, value >>= 8)
        out[i] = uint8_t(value);
}

uint64_t get_u64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | in[i];
    return value;
}

std::string encode(const std::vector<uint8_t>& bytes, TokenEncoding encoding)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    if (encoding == TokenEncoding::hex) {
        for (uint8_t byte : bytes)
            out += hex[byte >> 4], out += hex[byte & 15];
        return out;
    }
    const base64::EncoderConfig& config = encoding == TokenEncoding::base64 ? base64::standard : base64::url_safe_no_pad;
    // The buffer is sized for the configuration first and then cut to what was written. A 64-byte
    // token takes 88 characters in padded base64, 86 in base64url and 128 in hex.
    out.resize(base64::encoded_len(config, bytes.size()));
    std::string_view written = base64::encode(config, { out.data(), out.size() }, { reinterpret_cast<const char*>(bytes.data()), bytes.size() });
    out.resize(written.size());
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

// Token bytes from text; none for text that cannot be a token (at most 96 bytes).
std::optional<std::vector<uint8_t>> decode(std::string_view text, TokenEncoding encoding)
{
    if (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    std::vector<uint8_t> out;
    if (encoding == TokenEncoding::hex) {
        // 192 digits are 96 bytes, the longest token. Empty text passes here and gives no bytes,
        // which the caller's length check then refuses. Unlike base64 text, hex text is not
        // trimmed of whitespace.
        if (text.size() % 2 || text.size() > 192)
            return std::nullopt;
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        for (size_t i = 0; i < text.size(); i += 2) {
            int high = digit(text[i]), low = digit(text[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.push_back(uint8_t(high << 4 | low));
        }
        return out;
    }
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    // Estimates the decoded size before anything is written to the 96-byte buffer. For 88
    // characters ending in "==" it is 22 * 3 - 2 = 64; for the same token unpadded, 86 characters
    // give 21 * 3 + 2 = 65, one more than the real size.
    size_t estimate = text.size() / 4 * 3;
    if (text.size() % 4)
        estimate += 2;
    else
        estimate -= (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    if (estimate > 96)
        return std::nullopt;
    // Either alphabet, padded or not; what cannot be read decodes short and fails the length check.
    uint8_t buffer[96];
    size_t written = base64::decode_into_lenient({ buffer, sizeof buffer }, text, simdutf::base64_default_or_url);
    out.assign(buffer, buffer + written);
    return out;
}

// Accepts string primitives and String objects; numbers and other values are refused rather than
// converted.
bool is_string_like(JSValue value)
{
    return value.isString() || (value.isObject() && JSC::jsDynamicCast<JSC::StringObject*>(JSC::asObject(value)));
}

// False means an exception is pending. Converting an object can run script, so the result is
// tested before the text is used.
bool to_utf8(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out = bridge::utf8_from_string(text);
    return true;
}

void throw_plain(JSC::JSGlobalObject* global, std::string_view message) { JSGlobalObject::throw_message(global, message); }

// What both entry points work from. They set `lifetime` to one day in milliseconds before reading
// any option, and later dereference it without a test. No `secret` means the thread's default one,
// and algorithm 8 is SHA-256.
struct Options {
    std::optional<std::string> secret;
    std::string session;
    std::optional<uint64_t> lifetime;  // expiresIn or maxAge
    TokenEncoding encoding = TokenEncoding::base64url;
    uint8_t algorithm = 8;
};

// An option that is missing, undefined or null leaves `out` as it was and returns true; an empty
// string throws `empty_message`. False means an exception is pending.
bool read_string_option(JSC::JSGlobalObject* global, JSValue options, std::string_view name, std::string_view empty_message, std::optional<std::string>& out)
{
    auto read = csrf_options::read_string(bridge::encode(options), global, name);
    if (read.failed)
        return false;
    if (!read.value)
        return true;
    std::string_view text = read.value->view();
    if (text.empty()) {
        throw_plain(global, empty_message);
        return false;
    }
    out = std::string(text);
    return true;
}

bool read_common(JSC::JSGlobalObject* global, JSValue options, Options& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue encoding = options.get(global, JSC::Identifier::fromString(vm, "encoding"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // Only undefined counts as absent. A null is converted to the text "null" and so fails as an
    // invalid format, while an empty string selects base64url.
    if (!encoding.isUndefined()) {
        std::string name;
        if (!to_utf8(global, encoding, name))
            return false;
        for (char& c : name)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name.empty() || name == "base64url")
            out.encoding = TokenEncoding::base64url;
        else if (name == "base64")
            out.encoding = TokenEncoding::base64;
        else if (name == "hex")
            out.encoding = TokenEncoding::hex;
        else {
            throw_plain(global, "Invalid format: must be 'base64', 'base64url', or 'hex'");
            return false;
        }
    }
    JSValue algorithm = options.get(global, JSC::Identifier::fromString(vm, "algorithm"_s));
    RETURN_IF_EXCEPTION(scope, false);
    if (!algorithm.isUndefined()) {
        // The type is tested here because read_algorithm converts its value without looking at the
        // type.
        if (!is_string_like(algorithm)) {
            JSGlobalObject::throw_invalid_arg_type_received(global, "algorithm", "string", bridge::encode(algorithm));
            return false;
        }
        auto number = csrf_options::read_algorithm(global, bridge::encode(algorithm));
        if (!number)
            return false;
        // Refuses unknown names and unsupported digests alike. Both callers rely on this when they
        // dereference digest_of's result without a test.
        if (!digest_of(*number)) {
            throw_plain(global, "Algorithm not supported");
            return false;
        }
        out.algorithm = *number;
    }
    return true;
}

// Without arguments the token uses the thread's default secret and the default options; a secret
// that is passed must be a non-empty string. An empty return value means an exception is pending.
JSC_DEFINE_HOST_FUNCTION(csrfGenerate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    usage_counters::increment(usage_counters::Feature::csrf_generate);
    Options options;
    options.lifetime = 86400000;
    if (frame->argumentCount() > 0) {
        JSValue secret = frame->argument(0);
        if (secret.isUndefinedOrNull()) {
            throw_plain(global, "Secret is required");
            return {};
        }
        std::string text;
        if (!is_string_like(secret) || !to_utf8(global, secret, text) || text.empty()) {
            // The conversion may already have thrown; its exception is kept rather than replaced
            // by the general message.
            if (!JSGlobalObject__hasException(global))
                throw_plain(global, "Secret must be a non-empty string");
            return {};
        }
        options.secret = std::move(text);
        JSValue given = frame->argument(1);
        if (frame->argumentCount() > 1 && given.isObject()) {
            auto lifetime = csrf_options::read_integer(bridge::encode(given), global, "expiresIn");
            if (lifetime.failed)
                return {};
            // An `expiresIn` of 0 is stored as it is, and csrfVerify reads it as no expiry.
            if (lifetime.value)
                options.lifetime = *lifetime.value;
            std::optional<std::string> session;
            if (!read_string_option(global, given, "sessionId", "sessionId must be a non-empty string", session))
                return {};
            options.session = session.value_or(std::string());
            if (!read_common(global, given, options))
                return {};
        }
    }
    // The header's layout: bytes 0 to 7 hold the time, 8 to 23 the nonce and 24 to 31 the
    // lifetime. All of it must be filled in before the MAC is taken.
    std::vector<uint8_t> token(32);
    put_u64(token.data(), now_ms());
    fill_entropy(token.data() + 8, 16);
    put_u64(token.data() + 24, *options.lifetime);
    auto mac = mac_of(*digest_of(options.algorithm), secret_or_default(options.secret), token.data(), options.session);
    if (!mac) {
        throw_plain(global, "Failed to create CSRF token");
        return {};
    }
    token.insert(token.end(), mac->begin(), mac->end());
    std::string text = encode(token, options.encoding);
    return JSValue::encode(JSC::jsString(global->vm(), WTF::String::fromLatin1(text.c_str())));
}

// Bad arguments throw, while a token that is malformed, expired or does not match gives false. The
// token does not record its encoding or algorithm, so the caller must pass the same ones, with the
// same secret and session id, as when it was made.
JSC_DEFINE_HOST_FUNCTION(csrfVerify, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    usage_counters::increment(usage_counters::Feature::csrf_verify);
    if (frame->argumentCount() == 0) {
        throw_plain(global, "Missing required token parameter");
        return {};
    }
    JSValue token_value = frame->argument(0);
    if (token_value.isUndefinedOrNull()) {
        throw_plain(global, "Token is required");
        return {};
    }
    std::string token;
    if (!is_string_like(token_value) || !to_utf8(global, token_value, token) || token.empty()) {
        if (!JSGlobalObject__hasException(global))
            throw_plain(global, "Token must be a non-empty string");
        return {};
    }
    Options options;
    options.lifetime = 86400000;
    JSValue given = frame->argument(1);
    if (frame->argumentCount() > 1 && given.isObject()) {
        if (!read_string_option(global, given, "secret", "Secret must be a non-empty string", options.secret))
            return {};
        std::optional<std::string> session;
        if (!read_string_option(global, given, "sessionId", "sessionId must be a non-empty string", session))
            return {};
        options.session = session.value_or(std::string());
        auto age = csrf_options::read_integer(bridge::encode(given), global, "maxAge");
        if (age.failed)
            return {};
        if (age.value)
            options.lifetime = *age.value;
        if (!read_common(global, given, options))
            return {};
    }
    auto bytes = decode(token, options.encoding);
    // 64 is the header plus the shortest MAC (32 + 32), and 96 the header plus the longest (32 +
    // 64). The fixed-offset reads below depend on this check.
    if (!bytes || bytes->size() < 64 || bytes->size() > 96)
        return JSValue::encode(JSC::jsBoolean(false));
    uint64_t now = now_ms();
    uint64_t created = get_u64(bytes->data());
    uint64_t expires_in = get_u64(bytes->data() + 24);
    // A span of 0 sets no limit, and a sum that wraps past 64 bits counts as expired. The last
    // millisecond is still valid: created at 1000 with a span of 500, a token passes at 1500 and
    // fails at 1501.
    auto expired = [&](uint64_t span) { return span && (created + span < created || created + span < now); };
    // Both limits apply, so the shorter one decides. The header is not yet authenticated here;
    // passing proves nothing until the MAC over the same bytes matches.
    if (expired(expires_in) || expired(*options.lifetime))
        return JSValue::encode(JSC::jsBoolean(false));
    auto mac = mac_of(*digest_of(options.algorithm), secret_or_default(options.secret), bytes->data(), options.session);
    // The comparison below reads as many token bytes as the MAC has, so the sizes must agree
    // first: a 96-byte token checked with SHA-256 leaves 64 bytes against 32 and is refused.
    if (!mac || mac->size() != bytes->size() - 32)
        return JSValue::encode(JSC::jsBoolean(false));
    // Compares in constant time, so the duration does not show how many leading bytes matched.
    bool same = boring().CRYPTO_memcmp(mac->data(), bytes->data() + 32, mac->size()) == 0;
    return JSValue::encode(JSC::jsBoolean(same));
}

JSValue make_csrf(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // The 1 is the `length` that scripts see; both functions also read an optional second
    // argument.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "generate"_s),
        JSC::JSFunction::create(vm, global, 1, "generate"_s, csrfGenerate, JSC::ImplementationVisibility::Public));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "verify"_s),
        JSC::JSFunction::create(vm, global, 1, "verify"_s, csrfVerify, JSC::ImplementationVisibility::Public));
    return object;
}

}  // namespace

void register_kiv_csrf()
{
    Host::register_kiv_lazy("CSRF", make_csrf);
}

}  // namespace kiv::node_crypto
