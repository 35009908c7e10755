#pragma once
// The encodings of TextDecoder: the label table, the canonical names, the decoders of the legacy
// multi-byte encodings (and "replacement"), which keep their state between streamed calls, and the
// encoders of every legacy encoding. UTF-8, UTF-16 and the single-byte encodings are decoded by the
// TextDecoder class itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/cjk_decode.h"
#include "web/text_codec_tables.h"

namespace kiv::text_codec {

enum class Encoding : uint8_t {
    utf8, ibm866, iso8859_3, iso8859_6, iso8859_7, iso8859_8, iso8859_8_i, koi8_u, windows874, windows1252,
    windows1253, windows1255, windows1257, big5, euc_jp, iso2022_jp, shift_jis, euc_kr, utf16be, utf16le,
    x_user_defined, replacement, gbk, gb18030, iso8859_2, iso8859_4, iso8859_5, iso8859_10, iso8859_13, iso8859_14,
    iso8859_15, iso8859_16, koi8_r, macintosh, windows1250, windows1251, windows1254, windows1256, windows1258,
    x_mac_cyrillic,
};

// The encoding of a label: leading and trailing ASCII white space dropped, ASCII letters compared
// without case. Nothing for a label the table does not hold.
std::optional<Encoding> encoding_for_label(std::string_view label);
// The name `TextDecoder.encoding` reports ("utf-8", "shift_jis", ...).
std::string_view encoding_name(Encoding encoding);
// The table of a single-byte encoding (bytes 0x80 to 0xFF), or null for the others. windows-1252
// is base/text_encoding.h's.
const char16_t* single_byte_table(Encoding encoding);

// A decoder of big5, euc-jp, iso-2022-jp, shift_jis, euc-kr, gbk, gb18030 or replacement. Errors
// become U+FFFD and set `saw_error`; with `stop_on_error` decoding ends at the first. With `flush`
// an unfinished sequence at the end is an error and the state starts over.
class LegacyDecoder {
public:
    explicit LegacyDecoder(Encoding encoding) : encoding_(encoding) {}
    std::u16string decode(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error);
    // See TextCodec::decode_well_formed_start (all but ISO-2022-JP and replacement have one).
    size_t decode_well_formed_start(std::span<const uint8_t> bytes, char16_t* out, size_t& units);
    bool has_well_formed_start() const;

private:
    std::u16string decode_shift_jis(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error);
    std::u16string decode_iso2022jp(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error);

    Encoding encoding_;
    cjk::CjkDecoderState state_;
    bool replacement_sent_ = false;
};

// How an encoder writes a code point its encoding has no bytes for: the decimal character
// reference "&#n;", or that reference percent-escaped ("%26%23n%3B") so that it survives in a URL
// query.
enum class UnencodableMode : uint8_t { numeric_entity, url_escaped_numeric_entity };

// Appends the bytes of `text` in `encoding` to `out` (the WHATWG Encoding Standard's encoders);
// nothing fails: an unencodable code point is written in `mode`'s form, a lone surrogate with its
// own value (x-user-defined writes U+FFFD for it). UTF-8 and the UTF-16 encodings write UTF-8, as
// forms and URLs do; "replacement" writes nothing. No state is kept between calls. The first use
// of an encoding family builds its encode index once for the process; lookups allocate nothing.
void encode(Encoding encoding, std::u16string_view text, UnencodableMode mode, std::vector<uint8_t>& out);
// The same for 8-bit (Latin-1) text.
void encode(Encoding encoding, std::span<const uint8_t> latin1, UnencodableMode mode, std::vector<uint8_t>& out);

// A codec object of one legacy encoding, owned by whoever made it and used by one thread at a time.
// Decoding keeps what a streamed call leaves unfinished (a cut sequence, a shift state) for the
// next call; encoding keeps nothing.
class TextCodec {
public:
    virtual ~TextCodec() = default;
    // Errors become U+FFFD and set `saw_error` (never cleared); with `stop_on_error` decoding ends
    // at the first. With `flush` an unfinished sequence at the end is an error and the state
    // starts over.
    virtual std::u16string decode(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error) = 0;
    // With nothing pending, the well-formed start of `bytes` decoded into `out` (room for one unit
    // a byte), so that a caller can decode straight into its own buffer: the bytes taken (none
    // from a codec without such a path), `units` the units written; decode() goes on from there.
    virtual size_t decode_well_formed_start(std::span<const uint8_t>, char16_t*, size_t& units)
    {
        units = 0;
        return 0;
    }
    virtual bool has_well_formed_start() const { return false; }
    std::vector<uint8_t> encode(std::u16string_view text, UnencodableMode mode) const;
    std::vector<uint8_t> encode(std::span<const uint8_t> latin1, UnencodableMode mode) const;
    Encoding encoding() const { return encoding_; }

protected:
    explicit TextCodec(Encoding encoding) : encoding_(encoding) {}

private:
    Encoding encoding_;
};

// The encoding of a codec name: a label compared without ASCII case but not trimmed. Nothing for
// an unknown name and for UTF-8, UTF-16 and windows-1252, which TextDecoder decodes itself.
std::optional<Encoding> codec_encoding_for_name(std::string_view name);
// A fresh codec in its initial state; null for the encodings codec_encoding_for_name refuses.
std::unique_ptr<TextCodec> create_text_codec(Encoding encoding);

// Bytes of the gb18030 four-byte form: the code point of its pointer, or nothing.
std::optional<uint32_t> gb18030_range_code_point(uint32_t pointer);

} // namespace kiv::text_codec
