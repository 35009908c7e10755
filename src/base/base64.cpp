/*
 * Converts between bytes and base64 text and builds short names out of hashes. A decode first runs
 * simdutf through `strict`; if that fails, the wrappers start again from the beginning of the same
 * buffer and end with the table-driven `base64_decode_into`, so a later pass overwrites what an
 * earlier one wrote. `encode` takes its alphabet and padding from an `EncoderConfig` and writes
 * into a buffer the caller sized with `encoded_len`. The name functions format a text, hash it,
 * encode four hash bytes with the URL alphabet and copy the result into the caller's heap.
 */
#include "base/base64.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv {

namespace {

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Both lookups are indexed by the raw byte, so any input byte is a valid index. In `values`, 255
// marks a byte outside both alphabets, which cannot clash with a real digit since those stop at
// 63.
struct LenientTables {
    uint8_t values[256];
    bool ignored[256];
    constexpr LenientTables() : values {}, ignored {}
    {
        for (int i = 0; i < 256; i++) {
            values[i] = 255;
            ignored[i] = false;
        }
        for (int i = 0; i < 64; i++) {
            values[static_cast<uint8_t>(standard_alphabet[i])] = static_cast<uint8_t>(i);
            values[static_cast<uint8_t>(url_alphabet[i])] = static_cast<uint8_t>(i);
        }
        // Before the first "=", ignored and stray bytes are both skipped. The difference counts
        // after it, where an ignored byte may still appear but a stray one makes the text invalid.
        for (uint8_t c : {'\t', '\n', '\v', '\f', '\r', ' '})
            ignored[c] = true;
        ignored[0xFF] = true;
    }
};
constexpr LenientTables lenient;
constexpr char pad = '=';

} // namespace

// Each digit shifts six bits into `acc`, and a byte is written as soon as eight are pending. For
// "TQ==", T is 19 and Q is 16, so `acc` is 1232 with 12 bits pending; 1232 >> 4 gives 77, "M", and
// four zero bits remain, which call for two "=".
Base64Decoded base64_decode_into(std::span<uint8_t> output, std::string_view text)
{
    if (text.empty())
        return {Base64Result::success, 0};
    uint32_t acc = 0;
    unsigned pending = 0; // bits in the accumulator not yet written
    size_t written = 0;
    size_t i = 0;
    for (; i < text.size(); i++) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (lenient.ignored[c])
            continue;
        const uint8_t v = lenient.values[c];
        if (v == 255) {
            if (c == pad)
                break;
            continue; // stray byte
        }
        acc = (acc << 6) | v;
        pending += 6;
        if (pending >= 8) {
            // The check comes only when a whole byte is ready, so an exactly sized buffer still
            // accepts the leftover zero bits and the padding.
            if (written == output.size())
                return {Base64Result::buffer_full, written};
            pending -= 8;
            output[written++] = static_cast<uint8_t>(acc >> pending);
            // Dropping the written bits keeps `acc` within 12 bits however long the text is, and
            // leaves just the leftover bits for the check after the loop.
            acc &= (1u << pending) - 1;
        }
    }
    // Six pending bits mean a lone digit that cannot form a byte. Leftover bits that are not zero
    // belong to no byte, so the text is rejected, as with "TR==".
    if (pending > 4 || (acc & ((1u << pending) - 1)) != 0)
        return {Base64Result::invalid, written};
    // Four leftover bits (two digits in the group) need two "=", two bits (three digits) need one,
    // and none need none.
    const size_t padding_needed = pending / 2;
    if (i == text.size())
        return {padding_needed == 0 ? Base64Result::success : Base64Result::invalid, written};
    // Only ignored bytes and further "=" may follow the first "=".
    size_t padding = 0;
    for (; i < text.size(); i++) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (lenient.ignored[c])
            continue;
        if (c != pad)
            return {Base64Result::invalid, written};
        padding++;
    }
    return {padding == padding_needed ? Base64Result::success : Base64Result::invalid, written};
}

namespace base64 {

const EncoderConfig standard = {true, '=', standard_alphabet};
const EncoderConfig standard_no_pad = {false, '=', standard_alphabet};
const EncoderConfig url_safe_no_pad = {false, '=', url_alphabet};

// With a length that is not a multiple of 4 the result is an upper bound and padding is not looked
// at: 6 characters give 5, though they hold only 4 bytes. Otherwise each "=" in the last two
// places takes one off, so "TQ==" gives 1.
size_t decoded_len(std::string_view text)
{
    const size_t l = text.size();
    if (l == 0)
        return 0;
    // Past this branch the length is at least 4, which keeps the reads at `l - 1` and `l - 2`
    // inside the text.
    if (l % 4 != 0)
        return l / 4 * 3 + 2;
    size_t n = l / 4 * 3;
    if (text[l - 1] == '=')
        n--;
    if (text[l - 2] == '=')
        n--;
    return n;
}

// Four bytes take 8 characters padded, (4 + 2) / 3 * 4, and 6 unpadded: 4 for the full group and 2
// for the single byte left.
size_t encoded_len(const EncoderConfig& config, size_t length)
{
    if (config.padding)
        return (length + 2) / 3 * 4;
    return length / 3 * 4 + (length % 3 == 0 ? 0 : length % 3 + 1);
}

namespace {

struct StrictResult {
    bool ok;
    size_t written;
};

StrictResult strict(std::span<uint8_t> output, std::string_view text, simdutf::base64_options options)
{
    // simdutf takes this variable by reference: it goes in as the capacity and comes back as the
    // number of bytes written.
    size_t room = output.size();
    auto r = simdutf::base64_to_binary_safe(text.data(), text.size(), reinterpret_cast<char*>(output.data()),
        room, options);
    return {r.is_ok(), room};
}

} // namespace

DecodeIntoResult decode_into(std::span<uint8_t> output, std::string_view text)
{
    StrictResult fast = strict(output, text, simdutf::base64_default);
    if (fast.ok)
        return {status_ok, fast.written};
    Base64Decoded slow = base64_decode_into(output, text);
    if (slow.result == Base64Result::success)
        return {status_ok, slow.written};
    // A full buffer gets this status too, and `written` then tells how much was decoded before the
    // stop.
    return {status_invalid_character, slow.written};
}

size_t decode_into_lenient(std::span<uint8_t> output, std::string_view text, simdutf::base64_options options)
{
    StrictResult first = strict(output, text, options);
    if (first.ok)
        return first.written;
    // A buffer sized for the unpadded data cannot take a full final group: drop the padding.
    if (output.size() < (text.size() + 3) / 4 * 3) {
        // For "TQ==" and a one-byte buffer, 1 is below 3, so both later attempts see just "TQ".
        size_t at = text.find('=');
        if (at != std::string_view::npos)
            text = text.substr(0, at);
    }
    StrictResult second = strict(output, text, simdutf::base64_default_or_url_accept_garbage);
    if (second.ok)
        return second.written;
    // The result code is dropped on purpose of the count: a trimmed "TQ" is invalid here for lack
    // of padding, yet its one byte is written and counted.
    return base64_decode_into(output, text).written;
}

std::optional<ByteList> decode_alloc(std::string_view text)
{
    const size_t size = decoded_len(text);
    ByteList out;
    // The list must have its full length before `bytes` is taken, as the decoders write into that
    // span; the final `resize` cuts it to what was decoded.
    out.append_n('\0', size);
    std::span<uint8_t> buffer = out.bytes();
    StrictResult fast = strict(buffer, text, simdutf::base64_default);
    size_t written;
    if (fast.ok) {
        written = fast.written;
    } else {
        Base64Decoded slow = base64_decode_into(buffer, text);
        if (slow.result != Base64Result::success)
            return std::nullopt;
        written = slow.written;
    }
    out.resize(written < size ? written : size);
    return out;
}

// Three bytes become four 6-bit indexes, so "Man" gives "TWFu". The size of `output` is not
// checked here; a buffer shorter than `encoded_len` would be overrun.
std::string_view encode(const EncoderConfig& config, std::span<char> output, std::string_view data)
{
    const char* alphabet = config.alphabet;
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    const size_t n = data.size();
    char* out = output.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    const size_t rest = n - i;
    if (rest) {
        // The missing low bytes count as zero, which gives the zero leftover bits the decoder
        // insists on. One byte yields two digits and two pads, two bytes yield three digits and
        // one pad.
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(v >> 6) & 63];
        if (config.padding) {
            if (rest == 1)
                *out++ = config.pad_char;
            *out++ = config.pad_char;
        }
    }
    return {output.data(), static_cast<size_t>(out - output.data())};
}

} // namespace base64

std::string_view short_hash_name_of(mi_heap_t* arena, std::string_view text, bool identifier)
{
    const uint32_t low = static_cast<uint32_t>(Wyhash::hash(text));
    // Splitting by shifts fixes the byte order, so the name does not depend on the machine's
    // endianness. Four bytes encode to six characters, which fit `encoded`.
    const char bytes[4] = {static_cast<char>(low), static_cast<char>(low >> 8), static_cast<char>(low >> 16),
        static_cast<char>(low >> 24)};
    char encoded[8];
    std::string_view name = base64::encode(base64::url_safe_no_pad, encoded, std::string_view(bytes, 4));
    const bool prefix = identifier && name[0] >= '0' && name[0] <= '9';
    // `prefix` counts as 0 or 1 in the size, the copy offset and the returned length. The name has
    // no terminating zero and lives as long as the heap's block.
    auto* out = static_cast<char*>(mi_heap_malloc(arena, name.size() + prefix));
    if (!out)
        out_of_memory();
    if (prefix)
        out[0] = '_';
    std::memcpy(out + prefix, name.data(), name.size());
    return {out, name.size() + prefix};
}

std::string_view short_hash_name(mi_heap_t* arena, bool identifier, const char* format, ...)
{
    ByteList text = ByteList::with_capacity(128);
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text.data(), text.capacity(), format, args);
    va_end(args);
    if (n < 0)
        panic_with_message("short_hash_name: formatting failed");
    // `vsnprintf` returns the length without the terminator, so a result equal to the capacity was
    // already cut short. The second pass needs a fresh `va_start` because the first one used up
    // the arguments.
    if (static_cast<size_t>(n) >= text.capacity()) {
        text.ensure_total_capacity(static_cast<size_t>(n) + 1);
        va_start(args, format);
        std::vsnprintf(text.data(), text.capacity(), format, args);
        va_end(args);
    }
    text.commit(static_cast<size_t>(n));
    return short_hash_name_of(arena, text.view(), identifier);
}

} // namespace kiv
