/*
 * Computes AWS Signature Version 4 for S3, either as request headers or, when an expiry is given,
 * as the query of a presigned URL. S3Signer__sign resolves the address, takes the day's signing
 * key from a process-wide cache or derives it, builds the canonical request in a per-thread
 * buffer, then hashes and signs it. Output text is gathered in the result's storage string, and
 * most of the result's views point into it, so they hold only while that string is unchanged.
 * S3Query__canonical prepares the query string that the header form expects, already encoded and
 * sorted.
 */
#include "s3/s3_signing.h"

#include <openssl/base64.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";
// Bounds the cache key text together with the "AWS4" key, the canonical request and the string to
// sign. Whatever does not fit ends in NoSpaceLeft instead of a signature over cut text.
constexpr size_t kWorkCapacity = 4096;
constexpr int64_t kSecondsPerDay = 86400;
// Holds 64 characters, the length of a SHA-256 value in hex, so the real signature can overwrite
// it without moving the text after it.
constexpr std::string_view kSignaturePlace =
    "0000000000000000000000000000000000000000000000000000000000000000";

// These are the characters that Signature Version 4 leaves unescaped. The set must match the
// service's exactly, because both sides compute the signature over the encoded text.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes. In path
// mode "a b/c" becomes "a%20b/c", while in component mode it becomes "a%20b%2Fc". Returns nullopt
// when the output does not fit, with part of it already written.
std::optional<std::string_view> encode(std::string_view input, char* out, size_t capacity,
                                       bool path) {
    size_t size = 0;
    for (unsigned char c : input) {
        if (is_unreserved(c) || (path && (c == '/' || c == '\\'))) {
            if (size >= capacity) return std::nullopt;
            // A backslash gets this far only in path mode, where it is turned into a slash.
            out[size++] = c == '\\' ? '/' : char(c);
        } else {
            // An escape is written whole or not at all. The subtraction cannot wrap, since size
            // stays at or below capacity.
            if (capacity - size < 3) return std::nullopt;
            out[size++] = '%';
            out[size++] = kHexUpper[c >> 4];
            out[size++] = kHexUpper[c & 15];
        }
    }
    return std::string_view(out, size);
}

// Appends to the fixed working buffer; sticky failure.
struct Work {
    char data[kWorkCapacity];
    size_t size = 0;
    bool overflow = false;
    Work& operator<<(std::string_view text) {
        // Comparing with the room left avoids overflow in a sum. A text that does not fit is
        // dropped whole and so are later ones, even short ones, so callers can append freely and
        // check overflow once at the end.
        if (overflow || text.size() > kWorkCapacity - size) {
            overflow = true;
            return *this;
        }
        std::memcpy(data + size, text.data(), text.size());
        size += text.size();
        return *this;
    }
    // The buffer does not move, so a view stays good through further appends, until clear lets new
    // text overwrite it.
    std::string_view view() const { return {data, size}; }
    void clear() { size = 0, overflow = false; }
};

using Digest = std::array<uint8_t, 32>;

bool hmac(const uint8_t* key, size_t key_size, std::string_view data, Digest& out) {
    unsigned size = 0;
    return HMAC(EVP_sha256(), key, key_size, reinterpret_cast<const uint8_t*>(data.data()),
                data.size(), out.data(), &size) != nullptr && size == out.size();
}

// Writes two characters per byte and no terminator, so out needs room for twice count; byte 0xAF
// becomes "af".
void hex_lower(const uint8_t* bytes, size_t count, char* out) {
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = kHexLower[bytes[i] >> 4];
        out[2 * i + 1] = kHexLower[bytes[i] & 15];
    }
}

// Keys for one UTC day; another day's first store empties it.
struct SigningKeyCache {
    std::mutex mutex;
    std::optional<int64_t> day;
    // The transparent comparator std::less<> lets get and put search with a string_view without
    // building a string.
    std::map<std::string, Digest, std::less<>> keys;
    uint64_t derivations = 0;

    // Returns a copy, because another thread may clear or overwrite the entry once the lock is
    // released.
    std::optional<Digest> get(int64_t day_start, std::string_view key_text) {
        std::lock_guard lock(mutex);
        if (day != day_start) return std::nullopt;
        auto found = keys.find(key_text);
        if (found == keys.end()) return std::nullopt;
        return found->second;
    }
    void put(int64_t day_start, std::string_view key_text, const Digest& key) {
        std::lock_guard lock(mutex);
        // Signing keys depend on the date, so keys of another day are useless; dropping them also
        // keeps the map from growing day after day.
        if (day != day_start) keys.clear();
        day = day_start;
        derivations++;
        // Two threads can miss in get and both derive the key. The second store then overwrites
        // the first with the same value, and derivations counts both.
        auto found = keys.find(key_text);
        if (found != keys.end()) found->second = key;
        else keys.emplace(std::string(key_text), key);
    }
};

SigningKeyCache& key_cache() {
    static SigningKeyCache* cache = new SigningKeyCache;  // never destroyed: threads may sign at exit
    return *cache;
}

// A carriage return or line feed would end a header line early and change the line structure of
// the canonical request.
bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A text written into the result's storage, viewed once the storage stops growing.
struct Span {
    // An offset and a length survive a reallocation of the string, which a view would not.
    size_t offset = 0, size = 0;
};

struct StorageWriter {
    std::string& text;
    Span append(std::string_view part) {
        Span span{text.size(), part.size()};
        text.append(part);
        return span;
    }
    // Call this after the last append; a later one may reallocate the text and leave the view
    // dangling.
    std::string_view view(Span span) const { return {text.data() + span.offset, span.size}; }
};

}  // namespace

std::optional<std::string_view> S3Path__encodePath(std::string_view input, char* out, size_t capacity) {
    return encode(input, out, capacity, true);
}

std::optional<std::string_view> S3Path__encodeComponent(std::string_view input, char* out,
                                                        size_t capacity) {
    return encode(input, out, capacity, false);
}

// Formats Unix seconds in UTC as YYYYMMDDTHHMMSSZ, without a terminator; 0 gives
// "19700101T000000Z". It does its own calendar arithmetic, so it depends on neither the time zone
// nor the C library's shared time buffers.
std::array<char, 16> S3Signer__amzDate(int64_t now) {
    int64_t days = now / kSecondsPerDay, seconds = now % kSecondsPerDay;
    // Division truncates toward zero, so times before 1970 need a borrow: for -1, days goes from 0
    // to -1 and seconds becomes 86399, the last second of 1969.
    if (seconds < 0) seconds += kSecondsPerDay, days--;
    // Days since 1970-01-01 to the proleptic Gregorian civil date.
    int64_t z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369 and doy 306.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March as 0. With doy 306, mp is 10, which gives day 1 and month 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // 369 + 1600 + 1 = 1970.
    int64_t year = yoe + era * 400 + (month <= 2);
    std::array<char, 16> out;
    auto put = [&](size_t at, int64_t value, int width) {
        // Digits are filled in from the right, which pads with zeros: 7 in width 2 becomes "07".
        for (int i = width - 1; i >= 0; i--, value /= 10) out[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(4, month, 2);
    put(6, day, 2);
    out[8] = 'T';
    put(9, seconds / 3600, 2);
    put(11, seconds / 60 % 60, 2);
    put(13, seconds % 60, 2);
    out[15] = 'Z';
    return out;
}

uint64_t S3SigningKeyCache__derivations() {
    SigningKeyCache& cache = key_cache();
    std::lock_guard lock(cache.mutex);
    return cache.derivations;
}

std::optional<S3SignError> S3Signer__sign(S3SignResult& result, const S3Credentials& credentials,
                                          const S3SignOptions& options,
                                          std::optional<uint64_t> expires_in, int64_t now) {
    // The result may be reused from an earlier call, so its views are emptied before the storage
    // they may point into is cleared.
    result.header_count = 0;
    result.amz_date = result.host = result.authorization = result.url = {};
    result.storage.clear();

    char md5_base64[32] = {};
    size_t md5_size = 0;
    if (!options.content_md5.empty()) {
        // The MD5 arrives as raw bytes. Sixteen of them become 24 base64 characters plus the
        // terminator EVP_EncodeBlock writes, which fits the 32-byte buffer; its return value
        // leaves the terminator out.
        if (options.content_md5.size() > 16) return S3SignError::FailedToGenerateSignature;
        md5_size = EVP_EncodeBlock(reinterpret_cast<uint8_t*>(md5_base64),
                                   reinterpret_cast<const uint8_t*>(options.content_md5.data()),
                                   options.content_md5.size());
    }
    std::string_view content_md5(md5_base64, md5_size);

    S3Address address;
    if (auto failure = S3Address__resolve(address, credentials, options.path, options.bucket_only)) return failure;

    std::array<char, 16> amz_date_text = S3Signer__amzDate(now);
    std::string_view amz_date(amz_date_text.data(), amz_date_text.size());
    std::string_view date_scope = amz_date.substr(0, 8);
    // Rounds down to midnight UTC, also for negative times. For 90000 the remainder is 3600, so
    // day_start is 86400.
    int64_t day_start = now - ((now % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    std::string_view region = address.region;

    // Each thread has its own buffer, so signing needs no lock here. Its content lasts only until
    // the next clear, including the ones further down in this function.
    static thread_local Work work;
    work.clear();
    // The signing key depends on the region, the service, the secret and the day; the first three
    // form the cache's key text and the day is passed separately.
    work << region << "s3" << credentials.secret_access_key;
    // This must be checked before the lookup: cut key text could match the entry of a different
    // secret.
    if (work.overflow) return S3SignError::NoSpaceLeft;
    std::optional<Digest> signing_key = key_cache().get(day_start, work.view());
    if (!signing_key) {
        Digest date_key, region_key, service_key, key;
        std::string_view key_text = work.view();
        // The key text stays below the "AWS4" key in the same buffer until the key is stored.
        size_t aws4_start = work.size;
        work << "AWS4" << credentials.secret_access_key;
        if (work.overflow) return S3SignError::NoSpaceLeft;
        std::string_view aws4 = work.view().substr(aws4_start);
        // Each HMAC is keyed with the previous digest: secret, then date, region, service and the
        // closing "aws4_request". The order is fixed by the signature scheme, and the chain stops
        // at the first failure.
        if (!hmac(reinterpret_cast<const uint8_t*>(aws4.data()), aws4.size(), date_scope, date_key) ||
            !hmac(date_key.data(), 32, region, region_key) ||
            !hmac(region_key.data(), 32, "s3", service_key) ||
            !hmac(service_key.data(), 32, "aws4_request", key))
            return S3SignError::FailedToGenerateSignature;
        key_cache().put(day_start, key_text, key);
        signing_key = key;
    }

    // Without a hash from the caller, the literal marker is signed in its place, and S3 then does
    // not check the body against the signature.
    std::string_view payload_hash =
        options.content_sha256.empty() ? kUnsignedPayload : options.content_sha256;
    std::string_view method = S3Method__text(options.method);
    // An empty view stands for an option that was not given, and the code below tests for
    // emptiness to leave it out.
    std::string_view acl = options.acl ? S3Acl__text(*options.acl) : std::string_view();
    std::string_view storage_class =
        options.storage_class ? S3StorageClass__text(*options.storage_class) : std::string_view();
    std::string_view token = credentials.session_token;

    // Every output text goes into the one storage buffer; reserve it so that it grows at most once.
    std::string& storage = result.storage;
    storage.reserve(1024 + address.host.size() + address.path.size() + options.search_params.size() +
                    3 * (token.size() + options.content_disposition.size() +
                         options.content_type.size()) + 2 * token.size());
    StorageWriter out{storage};

    // Expects the finished canonical request in work and writes 64 hex characters to
    // signature_hex. It reuses the same buffer for the string to sign, so the canonical request is
    // gone afterwards.
    auto string_to_sign_and_signature = [&](char* signature_hex) -> std::optional<S3SignError> {
        // Overflow has to be read before the clear below, which would reset it and let a cut
        // request be signed.
        if (work.overflow) return S3SignError::NoSpaceLeft;
        uint8_t canonical_hash[32];
        SHA256(reinterpret_cast<const uint8_t*>(work.data), work.size, canonical_hash);
        char canonical_hex[64];
        hex_lower(canonical_hash, 32, canonical_hex);
        work.clear();
        work << "AWS4-HMAC-SHA256\n" << amz_date << "\n" << date_scope << "/" << region
             << "/s3/aws4_request\n" << std::string_view(canonical_hex, 64);
        if (work.overflow) return S3SignError::NoSpaceLeft;
        Digest signature;
        if (!hmac(signing_key->data(), 32, work.view(), signature))
            return S3SignError::FailedToGenerateSignature;
        hex_lower(signature.data(), 32, signature_hex);
        return std::nullopt;
    };

    if (expires_in) {
        // These sizes limit the encoded text, in which an escaped byte takes three characters. A
        // token that encodes to more than 2048 characters is reported as InvalidSessionToken, and
        // the other three as FailedToGenerateSignature.
        char token_buffer[2048], md5_buffer[128], disposition_buffer[512], type_buffer[256];
        auto encoded_token = S3Path__encodeComponent(token, token_buffer, sizeof token_buffer);
        if (!encoded_token) return S3SignError::InvalidSessionToken;
        auto encoded_md5 = S3Path__encodeComponent(content_md5, md5_buffer, sizeof md5_buffer);
        auto encoded_disposition = S3Path__encodeComponent(
            options.content_disposition, disposition_buffer, sizeof disposition_buffer);
        auto encoded_type =
            S3Path__encodeComponent(options.content_type, type_buffer, sizeof type_buffer);
        if (!encoded_md5 || !encoded_disposition || !encoded_type)
            return S3SignError::FailedToGenerateSignature;
        char expires_text[24];
        size_t expires_size = 0;
        // Produces digits from the lowest up, so 3600 comes out as "0063" and is reversed below.
        // The exit test follows the store, so 0 still yields one digit. The largest 64-bit value
        // has 20 digits and fits.
        for (uint64_t value = *expires_in;; value /= 10) {
            expires_text[expires_size++] = char('0' + value % 10);
            if (value < 10) break;
        }
        std::reverse(expires_text, expires_text + expires_size);

        // The query is written straight into the URL, the signature's place kept for later; the
        // canonical request reads the same query with that parameter left out.
        Span url_start = out.append(address.scheme);
        out.append("://");
        out.append(address.host);
        out.append(address.path);
        out.append("?");
        size_t query_start = storage.size();
        bool first = true;
        // The name carries its own equals sign, and the value must already be encoded. Text
        // appended after a call continues the same parameter, as the credential scope does below.
        auto param = [&](std::string_view name, std::string_view value) {
            if (!first) out.append("&");
            first = false;
            out.append(name);
            out.append(value);
        };
        // Parameters must be written in byte order of their names, with capitals before lower
        // case, because this text is signed as it stands. A new parameter has to go in at its
        // sorted place.
        if (!content_md5.empty()) param("Content-MD5=", *encoded_md5);
        if (!acl.empty()) param("X-Amz-Acl=", acl);
        param("X-Amz-Algorithm=AWS4-HMAC-SHA256", {});
        param("X-Amz-Credential=", credentials.access_key_id);
        // The slashes of the credential scope are written already escaped, since the whole scope
        // is a query value.
        out.append("%2F");
        out.append(date_scope);
        out.append("%2F");
        out.append(region);
        out.append("%2Fs3%2Faws4_request");
        param("X-Amz-Date=", amz_date);
        param("X-Amz-Expires=", std::string_view(expires_text, expires_size));
        if (!token.empty()) param("X-Amz-Security-Token=", *encoded_token);
        // Marks the end of the first signed stretch, before the ampersand that introduces the
        // signature parameter.
        size_t head_end = storage.size();
        param("X-Amz-Signature=", kSignaturePlace);
        size_t signature_at = storage.size() - 64;
        // The second stretch starts at the next ampersand, so head and tail join into a valid
        // query without the signature.
        size_t tail_start = storage.size();
        param("X-Amz-SignedHeaders=host", {});
        if (!options.content_disposition.empty())
            param("response-content-disposition=", *encoded_disposition);
        if (!options.content_type.empty()) param("response-content-type=", *encoded_type);
        if (options.request_payer) param("x-amz-request-payer=requester", {});
        if (!storage_class.empty()) param("x-amz-storage-class=", storage_class);

        // These views are taken after the last append, when the storage no longer moves.
        std::string_view head(storage.data() + query_start, head_end - query_start);
        std::string_view tail(storage.data() + tail_start, storage.size() - tail_start);
        work.clear();
        // The layout is method, path, query, the single header line, a blank line, the list of
        // signed headers and the payload hash. A presigned URL signs just the host header, since
        // whoever uses it need not send others.
        work << method << "\n" << address.path << "\n" << head << tail << "\nhost:" << address.host
             << "\n\nhost\n" << payload_hash;
        // The signature overwrites its 64-character place inside the URL, so no offset changes.
        if (auto failure = string_to_sign_and_signature(storage.data() + signature_at))
            return failure;
        result.url = out.view({url_start.offset, storage.size() - url_start.offset});
        result.storage_class = options.storage_class;
        result.acl = options.acl;
        result.request_payer = false;
        return std::nullopt;
    }

    std::string_view search = options.search_params;
    // Only the leading question mark is removed. The rest is signed as given, so it must already
    // be encoded and sorted, as S3Query__canonical leaves it.
    std::string_view canonical_query = search.empty() ? search : search.substr(1);
    std::string_view disposition = options.content_disposition;
    std::string_view encoding = options.content_encoding;
    // Values are checked before any of them enters the canonical request or the storage. The
    // presigned form returned earlier and does not come through here.
    for (std::string_view value : {payload_hash, search, acl, storage_class, content_md5, disposition,
                                   encoding, token, region,
                                   std::string_view(credentials.access_key_id), address.host})
        if (has_line_break(value)) return S3SignError::InvalidHeaderValue;

    struct Signed {
        std::string_view name;
        std::string_view value;
        bool present;
    };
    // The rows must stay in alphabetical order, because the header lines and the list of names are
    // both made by walking this table and the scheme requires both sorted.
    const Signed signed_headers[] = {
        {"content-disposition", disposition, !disposition.empty()},
        {"content-encoding", encoding, !encoding.empty()},
        {"content-md5", content_md5, !content_md5.empty()},
        {"host", address.host, true},
        {"x-amz-acl", acl, !acl.empty()},
        {"x-amz-content-sha256", payload_hash, true},
        {"x-amz-date", amz_date, true},
        {"x-amz-request-payer", "requester", options.request_payer},
        {"x-amz-security-token", token, !token.empty()},
        {"x-amz-storage-class", storage_class, !storage_class.empty()},
    };
    // All ten names take 147 characters and the nine separators bring that to 156, so the buffer
    // has room to spare. There is no check in the loop, so a new row must keep the total within
    // 256.
    char list_buffer[256];
    size_t list_size = 0;
    for (const Signed& header : signed_headers) {
        if (!header.present) continue;
        if (list_size) list_buffer[list_size++] = ';';
        std::memcpy(list_buffer + list_size, header.name.data(), header.name.size());
        list_size += header.name.size();
    }
    std::string_view header_list(list_buffer, list_size);

    work.clear();
    work << method << "\n" << address.path << "\n" << canonical_query << "\n";
    for (const Signed& header : signed_headers)
        if (header.present) work << header.name << ":" << header.value << "\n";
    // The extra line feed makes the blank line that ends the header section.
    work << "\n" << header_list << "\n" << payload_hash;
    char signature[64];
    if (auto failure = string_to_sign_and_signature(signature)) return failure;

    // Everything is appended first and remembered as spans; views are made after the last append,
    // because the storage may still be reallocated until then.
    Span date_span = out.append(amz_date);
    Span host_span = out.append(address.host);
    Span payload_span = out.append(payload_hash);
    Span md5_span = out.append(content_md5);
    Span disposition_span = out.append(disposition);
    Span encoding_span = out.append(encoding);
    Span token_span = out.append(token);
    Span authorization_start = out.append("AWS4-HMAC-SHA256 Credential=");
    for (std::string_view part : {std::string_view(credentials.access_key_id), std::string_view("/"),
                                  date_scope, std::string_view("/"), region,
                                  std::string_view("/s3/aws4_request, SignedHeaders="), header_list,
                                  std::string_view(", Signature="), std::string_view(signature, 64)})
        out.append(part);
    // Covers everything from the scheme name to the end of the signature as one value.
    Span authorization{authorization_start.offset, storage.size() - authorization_start.offset};
    Span url_start = out.append(address.scheme);
    out.append("://");
    out.append(address.host);
    out.append(address.path);
    // The URL carries the query exactly as it was signed, with its question mark.
    out.append(search);
    Span url{url_start.offset, storage.size() - url_start.offset};

    result.amz_date = out.view(date_span);
    result.host = out.view(host_span);
    result.authorization = out.view(authorization);
    result.url = out.view(url);
    auto add = [&](std::string_view name, std::string_view value) {
        // Up to eleven entries are added, four fixed and seven optional, so the array must have
        // room for that many. Their order is free, as the signed list fixes its own.
        result.headers[result.header_count++] = {name, value};
    };
    add("x-amz-content-sha256", out.view(payload_span));
    add("x-amz-date", result.amz_date);
    add("Host", result.host);
    add("Authorization", result.authorization);
    // The texts of the acl and storage class are not copied into storage; these entries view what
    // the text functions returned.
    if (!acl.empty()) add("x-amz-acl", acl);
    if (!token.empty()) add("x-amz-security-token", out.view(token_span));
    if (!storage_class.empty()) add("x-amz-storage-class", storage_class);
    if (!disposition.empty()) add("content-disposition", out.view(disposition_span));
    if (!encoding.empty()) add("content-encoding", out.view(encoding_span));
    if (!content_md5.empty()) add("content-md5", out.view(md5_span));
    if (options.request_payer) add("x-amz-request-payer", "requester");
    result.storage_class = options.storage_class;
    result.acl = options.acl;
    result.request_payer = options.request_payer;
    return std::nullopt;
}

std::optional<S3SignError> S3Signer__signNow(S3SignResult& result, const S3Credentials& credentials,
                                             const S3SignOptions& options,
                                             std::optional<uint64_t> expires_in) {
    return S3Signer__sign(result, credentials, options, expires_in, int64_t(std::time(nullptr)));
}

// Appends to out without clearing it and writes the question mark even when count is 0. The
// parameters list-type=2 and prefix=a/b give "?list-type=2&prefix=a%2Fb".
void S3Query__canonical(const S3QueryParam* params, size_t count, std::string& out) {
    struct Encoded {
        std::string key, value;
    };
    std::vector<Encoded> encoded(count);
    for (size_t i = 0; i < count; i++) {
        // An escape triples a byte at worst, so three times the size is enough for encode to
        // succeed, and its optional can be dereferenced below without a test.
        encoded[i].key.resize(3 * params[i].key.size());
        encoded[i].value.resize(3 * params[i].value.size());
        encoded[i].key.resize(
            encode(params[i].key, encoded[i].key.data(), encoded[i].key.size(), false)->size());
        encoded[i].value.resize(
            encode(params[i].value, encoded[i].value.data(), encoded[i].value.size(), false)->size());
    }
    // Sorting is done on the encoded text, which can order differently from the raw text, and
    // equal keys are ordered by value, as the signature scheme requires.
    std::sort(encoded.begin(), encoded.end(), [](const Encoded& a, const Encoded& b) {
        return a.key != b.key ? a.key < b.key : a.value < b.value;
    });
    out.push_back('?');
    for (size_t i = 0; i < count; i++) {
        if (i) out.push_back('&');
        out.append(encoded[i].key);
        out.push_back('=');
        out.append(encoded[i].value);
    }
}

}  // namespace kiv
