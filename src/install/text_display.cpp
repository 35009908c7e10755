/*
 * Writes bytes as text, putting U+FFFD where they are not well-formed UTF-8. The writer measures
 * the sequence at each position and sends well-formed stretches to the sink in one write. The
 * preview cuts long input first and then uses the same writer. Both return false at the first
 * failed write.
 */
#include "install/text_display.h"

#include <cstdint>
#include <cstdio>

namespace kiv::install {

namespace {

constexpr size_t preview_length = 256;
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at`, or 0; `invalid` then gets how many bytes
// one U+FFFD stands for (the longest start of a sequence that could have been well-formed).
size_t sequence_length(std::string_view text, size_t at, size_t& invalid)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    invalid = 1;
    if (lead < 0x80)
        return 1;
    size_t need;
    // Just the second byte can have a narrower range. After E0 or F0 a higher start shuts out
    // overlong forms, after ED a lower end shuts out surrogates, and after F4 it keeps the value
    // within U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i <= need; i++) {
        if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) {
            // For E2 82 41 the check fails at i = 2, so one U+FFFD covers two bytes and 41 is then
            // read as a letter.
            invalid = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return need + 1;
}

} // namespace

bool write_replacing_invalid_utf8(std::string_view text, fmt::Sink& sink)
{
    size_t run = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t invalid = 0;
        const size_t length = sequence_length(text, at, invalid);
        if (length > 0) {
            at += length;
            continue;
        }
        if (!sink.write(text.substr(run, at - run)) || !sink.write(replacement))
            return false;
        at += invalid;
        run = at;
    }
    return sink.write(text.substr(run));
}

bool display_byte_preview(std::string_view bytes, fmt::Sink& sink)
{
    if (bytes.size() <= preview_length)
        return write_replacing_invalid_utf8(bytes, sink);
    // The cut may fall inside a sequence, whose start then shows as one U+FFFD.
    if (!write_replacing_invalid_utf8(bytes.substr(0, preview_length), sink))
        return false;
    char note[48];
    const int length = std::snprintf(note, sizeof(note), "... (%zu more bytes)", bytes.size() - preview_length);
    return sink.write(std::string_view(note, static_cast<size_t>(length)));
}

} // namespace kiv::install
