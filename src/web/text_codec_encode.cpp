// The encoders of the legacy encodings (WHATWG Encoding Standard). Their code-point-to-bytes
// indexes are built from the decode tables the first time an encoding family encodes, so start-up
// and decoding never pay for them.
#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "base/text_encoding.h"
#include "web/text_codec.h"

namespace kiv::text_codec {

namespace {

using Bytes = std::vector<uint8_t>;

void append_ascii(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Writes the decimal reference of a character the encoding lacks, with '&', '#' and ';'
// percent-escaped in the URL mode. U+20AC is 8364, so it gives "&#8364;" or "%26%238364%3B". Ten
// digits hold the largest uint32_t, 4294967295, so to_chars always has room and its error code
// needs no test.
void append_unencodable(uint32_t code_point, UnencodableMode mode, Bytes& out)
{
    const bool url = mode == UnencodableMode::url_escaped_numeric_entity;
    append_ascii(out, url ? "%26%23" : "&#");
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, code_point).ptr;
    out.insert(out.end(), digits, end);
    append_ascii(out, url ? "%3B" : ";");
}

// Calls `write` with each code point of the text: a surrogate pair is one code point, a lone
// surrogate stands for its own value.
template<typename Write>
[[gnu::always_inline]] inline void for_each_code_point(std::u16string_view text, Write&& write)
{
    const size_t size = text.size();
    for (size_t i = 0; i < size; i++) {
        uint32_t unit = text[i];
        // The `i + 1 < size` test keeps a lead surrogate at the end of the text from reading past
        // it. For 0xD83D 0xDE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra
        // step of `i` passes over the trail unit.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        write(unit);
    }
}
// Latin-1 text: each byte is its own code point, U+0000 to U+00FF, so there are no pairs to join.
// The encoders are templates over the text type and pick this overload for byte spans.
template<typename Write>
[[gnu::always_inline]] inline void for_each_code_point(std::span<const uint8_t> text, Write&& write)
{
    for (uint8_t byte : text)
        write(byte);
}

// Code points of the BMP to values (a byte or a pointer) in two loads: one page per 256 code
// points, and every page without a value shares the first one. An encoding's characters cluster
// in few pages (at most 146, 75 KB, for EUC-KR), a little more than sorted pairs would take, and
// a lookup has no bisection's unpredictable branches.
template<typename Value, Value none>
class PagedIndex {
public:
    [[gnu::always_inline]] Value get(uint32_t code_point) const
    {
        // The range test must come before the lookup, since `page_start_` covers only the 256
        // pages of the BMP. U+3042 reads slot 0x42 of page 0x30; a page never written has start 0
        // and so reads `none` from the shared page.
        return code_point > 0xFFFF ? none : values_[page_start_[code_point >> 8] + (code_point & 0xFF)];
    }
    // The first value given for a code point stays, unless `replace`.
    void set(uint32_t code_point, Value value, bool replace = false)
    {
        // Takes code points of the BMP only and, unlike get, does not test for it: callers pass a
        // char16_t or check first.
        uint32_t& start = page_start_[code_point >> 8];
        // Start 0 means the page is still the shared empty one, which must never be written.
        // `values_` begins with that page's 256 slots, so a new page starts at 256 or later and
        // cannot be mistaken for it.
        if (!start) {
            start = uint32_t(values_.size());
            values_.resize(values_.size() + 256, none);
        }
        Value& slot = values_[start + (code_point & 0xFF)];
        // A slot holding `none` counts as free, so `none` itself can never be stored as a value.
        // The slot's reference is taken after the resize above, which may move the storage.
        if (slot == none || replace)
            slot = value;
    }

private:
    std::array<uint32_t, 256> page_start_ {};
    std::vector<Value> values_ = std::vector<Value>(256, none);
};

// --- single-byte encodings ---

// 0 stands for none: every byte written from a table is 0x80 or above.
using SingleByteEncodeTable = PagedIndex<uint8_t, 0>;

// The 26 tables of text_codec_tables.h, then windows-1252.
constexpr size_t single_byte_table_count = std::size(single_byte_tables) + 1;

const SingleByteEncodeTable& single_byte_encode_table(size_t table)
{
    // Each table has its own once_flag, so using one encoding builds only that encoding's table,
    // and threads asking for different tables do not wait for each other. After its call_once a
    // table is only read, so lookups take no lock.
    static SingleByteEncodeTable tables[single_byte_table_count];
    static std::once_flag built[single_byte_table_count];
    std::call_once(built[table], [table] {
        for (unsigned byte = 0x80; byte <= 0xFF; byte++) {
            const char16_t code_point = table < std::size(single_byte_tables) ? single_byte_tables[table][byte - 0x80]
                                                                              : windows1252_code_unit(uint8_t(byte));
            // U+FFFD marks a byte without a character. If it were stored, a U+FFFD in the text
            // would encode to such a byte rather than go to the caller's numeric reference.
            if (code_point != 0xFFFD)
                tables[table].set(code_point, uint8_t(byte));
        }
    });
    return tables[table];
}

template<typename Text>
void encode_single_byte(size_t table_number, Text text, UnencodableMode mode, Bytes& out)
{
    // `table_number` must be below single_byte_table_count; the last number is windows-1252. ASCII
    // is written before the lookup because the tables hold only bytes from 0x80 up, and this also
    // keeps U+0000 away from the table, where 0 means no byte.
    const SingleByteEncodeTable& table = single_byte_encode_table(table_number);
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
            return;
        }
        if (const uint8_t byte = table.get(code_point))
            out.push_back(byte);
        else
            append_unencodable(code_point, mode, out);
    });
}

template<typename Text>
void encode_user_defined(Text text, UnencodableMode mode, Bytes& out)
{
    for_each_code_point(text, [&](uint32_t code_point) {
        // The byte is the code point's low eight bits: U+F780 gives 0x80 and U+F7FF gives 0xFF. A
        // lone surrogate is reported as U+FFFD, so its reference reads 65533.
        if (code_point < 0x80 || (code_point >= 0xF780 && code_point <= 0xF7FF))
            out.push_back(uint8_t(code_point));
        else
            append_unencodable(code_point >= 0xD800 && code_point <= 0xDFFF ? 0xFFFD : code_point, mode, out);
    });
}

// Takes no mode, since every code point has a form once a lone surrogate has become U+FFFD. The
// lead byte carries the top bits and each further byte six more: U+20AC gives 0xE2 0x82 0xAC.
template<typename Text>
void encode_utf8(Text text, Bytes& out)
{
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            code_point = 0xFFFD;
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
        } else if (code_point < 0x800) {
            out.push_back(uint8_t(0xC0 | (code_point >> 6)));
            out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            out.push_back(uint8_t(0xE0 | (code_point >> 12)));
            out.push_back(uint8_t(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
        } else {
            out.push_back(uint8_t(0xF0 | (code_point >> 18)));
            out.push_back(uint8_t(0x80 | ((code_point >> 12) & 0x3F)));
            out.push_back(uint8_t(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(uint8_t(0x80 | (code_point & 0x3F)));
        }
    });
}

// --- East Asian encode indexes ---

constexpr uint16_t no_pointer = 0xFFFF;
using PointerIndex = PagedIndex<uint16_t, no_pointer>;

// Filled in pointer order, so a code point listed under several pointers keeps the smallest, the
// one the standard's "index pointer" names.
const PointerIndex& jis0208_encode_index()
{
    // The static is built on the first call, and the language makes other threads wait until it is
    // ready. EUC-JP, ISO-2022-JP and Shift_JIS share this index.
    static const PointerIndex index = [] {
        PointerIndex built;
        for (size_t i = 0; i < cjk::jis0208_index_size; i++)
            built.set(cjk::jis0208_index[i].code_point, cjk::jis0208_index[i].pointer);
        return built;
    }();
    return index;
}

// Shift_JIS never writes pointers 8272 to 8835 (NEC's copies of IBM's characters): the code
// points whose smallest pointer lies there, with their smallest pointer outside.
struct PointerEntry {
    char16_t code_point;
    uint16_t pointer;
};
const std::vector<PointerEntry>& shift_jis_other_pointers()
{
    static const std::vector<PointerEntry> entries = [] {
        std::vector<PointerEntry> found;
        const PointerIndex& index = jis0208_encode_index();
        for (size_t i = 0; i < cjk::jis0208_index_size; i++) {
            // The table's entries hold the pointer first and PointerEntry the code point first, so
            // the two change places in the push below.
            const auto [pointer, code_point] = cjk::jis0208_index[i];
            const uint16_t first = index.get(code_point);
            if (first >= 8272 && first <= 8835 && (pointer < 8272 || pointer > 8835))
                found.push_back({code_point, pointer});
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.code_point < b.code_point; });
        // One entry per code point: its smallest pointer, which the stable sort put first.
        found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.code_point == b.code_point; }),
                    found.end());
        return found;
    }();
    return entries;
}

const PointerIndex& euc_kr_encode_index()
{
    static const PointerIndex index = [] {
        PointerIndex built;
        for (size_t pointer = 0; pointer < std::size(euc_kr_table); pointer++) {
            // 0 marks a pointer without a character and is skipped, or U+0000 would get an entry.
            // The table's 23940 pointers all fit in 16 bits and stay below `no_pointer`.
            if (euc_kr_table[pointer])
                built.set(euc_kr_table[pointer], uint16_t(pointer));
        }
        return built;
    }();
    return index;
}

// Big5's pointers below 5024 (lead bytes 0x81 to 0xA0, the HKSCS extension) decode but are never
// written.
constexpr size_t big5_first_encoded_pointer = (0xA1 - 0x81) * 157;

// The standard writes these six from their last pointer.
bool big5_takes_last_pointer(uint32_t code_point)
{
    return code_point == 0x2550 || code_point == 0x255E || code_point == 0x2561 || code_point == 0x256A
        || code_point == 0x5341 || code_point == 0x5345;
}

// PagedIndex covers only the BMP, so characters above it are kept as sorted pairs and found by
// bisection in big5_pointer.
struct Big5EncodeIndex {
    PointerIndex basic;
    std::vector<std::pair<uint32_t, uint16_t>> supplementary; // sorted by code point, one per code point
};
const Big5EncodeIndex& big5_encode_index()
{
    static const Big5EncodeIndex index = [] {
        Big5EncodeIndex built;
        for (size_t pointer = big5_first_encoded_pointer; pointer < std::size(big5_table); pointer++) {
            const uint32_t code_point = big5_table[pointer];
            if (!code_point)
                continue;
            // For the six code points of big5_takes_last_pointer each later pointer replaces the
            // one before, so the largest stays; for the others the first does. The supplementary
            // pairs reach the smallest pointer by the stable sort and unique below, which need
            // them pushed in pointer order.
            if (code_point <= 0xFFFF)
                built.basic.set(code_point, uint16_t(pointer), big5_takes_last_pointer(code_point));
            else
                built.supplementary.push_back({code_point, uint16_t(pointer)});
        }
        auto& extra = built.supplementary;
        std::stable_sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        extra.erase(std::unique(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                    extra.end());
        return built;
    }();
    return index;
}

uint16_t big5_pointer(const Big5EncodeIndex& index, uint32_t code_point)
{
    if (code_point <= 0xFFFF)
        return index.basic.get(code_point);
    const auto& extra = index.supplementary;
    const auto it = std::lower_bound(extra.begin(), extra.end(), code_point, [](const auto& e, uint32_t c) { return e.first < c; });
    return it != extra.end() && it->first == code_point ? it->second : no_pointer;
}

const PointerIndex& gb18030_encode_index()
{
    static const PointerIndex index = [] {
        PointerIndex built;
        // No entry is skipped for being 0: it could only give U+0000 a pointer, and encode_gb18030
        // writes code points below 0x80 without a lookup.
        for (size_t pointer = 0; pointer < std::size(gb18030_table); pointer++)
            built.set(gb18030_table[pointer], uint16_t(pointer));
        return built;
    }();
    return index;
}

// U+FF61 to U+FF9F as the JIS X 0208 characters ISO-2022-JP writes for them.
constexpr char16_t iso2022jp_katakana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

template<typename Text>
void encode_euc_jp(Text text, UnencodableMode mode, Bytes& out)
{
    const auto& index = jis0208_encode_index();
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
        } else if (code_point == 0xA5) {
            out.push_back(0x5C);
        } else if (code_point == 0x203E) {
            out.push_back(0x7E);
        } else if (code_point >= 0xFF61 && code_point <= 0xFF9F) {
            // Half-width katakana take the prefix 0x8E and one byte: U+FF61 gives 0x8E 0xA1 and
            // U+FF9F gives 0x8E 0xDF.
            out.push_back(0x8E);
            out.push_back(uint8_t(code_point - 0xFF61 + 0xA1));
        } else {
            // U+2212 is looked up as U+FF0D, while `code_point` itself stays, so a reference would
            // still name the character of the text.
            const uint16_t pointer = index.get(code_point == 0x2212 ? 0xFF0D : code_point);
            if (pointer == no_pointer) {
                append_unencodable(code_point, mode, out);
                return;
            }
            // A pointer is row * 94 + cell, both counted from 0. Pointer 283 is row 3, cell 1, and
            // gives 0xA4 0xA2.
            out.push_back(uint8_t(pointer / 94 + 0xA1));
            out.push_back(uint8_t(pointer % 94 + 0xA1));
        }
    });
}

// Writes an escape sequence only when the character set changes. The state starts as ASCII and is
// brought back to it at the end, so the output of one call can follow another's. Pointer 283 alone
// gives 0x1B 0x24 0x42, then 0x24 0x22, then 0x1B 0x28 0x42.
template<typename Text>
void encode_iso2022jp(Text text, UnencodableMode mode, Bytes& out)
{
    enum State { ascii, roman, jis0208 } state = ascii;
    const auto& index = jis0208_encode_index();
    const auto switch_to = [&](State next) {
        // Indexed by State, so the rows must stay in the order of the enumerators.
        static constexpr uint8_t escapes[3][3] = {{0x1B, 0x28, 0x42}, {0x1B, 0x28, 0x4A}, {0x1B, 0x24, 0x42}};
        out.insert(out.end(), escapes[next], escapes[next] + 3);
        state = next;
    };
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            // The Roman set differs from ASCII only at 0x5C (yen sign) and 0x7E (overline), so
            // other ASCII characters are written in the Roman state without an escape.
            if (state == jis0208 || (state == roman && (code_point == 0x5C || code_point == 0x7E)))
                switch_to(ascii);
            // Shift and escape bytes would change how the rest is read.
            if (code_point == 0x0E || code_point == 0x0F || code_point == 0x1B)
                append_unencodable(0xFFFD, mode, out);
            else
                out.push_back(uint8_t(code_point));
            return;
        }
        if (code_point == 0xA5 || code_point == 0x203E) {
            if (state != roman)
                switch_to(roman);
            out.push_back(code_point == 0xA5 ? 0x5C : 0x7E);
            return;
        }
        if (code_point == 0x2212)
            code_point = 0xFF0D;
        else if (code_point >= 0xFF61 && code_point <= 0xFF9F)
            code_point = iso2022jp_katakana[code_point - 0xFF61];
        const uint16_t pointer = index.get(code_point);
        if (pointer == no_pointer) {
            // The reference is ASCII text, so it is written in the ASCII state.
            if (state == jis0208)
                switch_to(ascii);
            // The Roman state needs no switch first: a reference contains neither 0x5C nor 0x7E,
            // so its bytes read the same there.
            append_unencodable(code_point, mode, out);
            return;
        }
        if (state != jis0208)
            switch_to(jis0208);
        out.push_back(uint8_t(pointer / 94 + 0x21));
        out.push_back(uint8_t(pointer % 94 + 0x21));
    });
    if (state != ascii)
        switch_to(ascii);
}

template<typename Text>
void encode_shift_jis(Text text, UnencodableMode mode, Bytes& out)
{
    const auto& index = jis0208_encode_index();
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point <= 0x80) {
            out.push_back(uint8_t(code_point));
            return;
        }
        if (code_point == 0xA5 || code_point == 0x203E) {
            out.push_back(code_point == 0xA5 ? 0x5C : 0x7E);
            return;
        }
        if (code_point >= 0xFF61 && code_point <= 0xFF9F) {
            out.push_back(uint8_t(code_point - 0xFF61 + 0xA1));
            return;
        }
        if (code_point == 0x2212)
            code_point = 0xFF0D;
        uint16_t pointer = index.get(code_point);
        // These pointers may not be written, so the character takes its smallest pointer outside
        // the range, or counts as unencodable when it has none. `no_pointer` lies above the range
        // and passes straight to the test below.
        if (pointer >= 8272 && pointer <= 8835) {
            const auto& others = shift_jis_other_pointers();
            const auto it = std::lower_bound(others.begin(), others.end(), code_point,
                                             [](const PointerEntry& e, uint32_t c) { return e.code_point < c; });
            pointer = it != others.end() && it->code_point == code_point ? it->pointer : no_pointer;
        }
        if (pointer == no_pointer) {
            append_unencodable(code_point, mode, out);
            return;
        }
        // Pointer 283 is lead 1, trail 95, and gives 0x82 0xA0. From lead 0x1F the offset grows so
        // that 0xA0 to 0xDF are skipped, since 0xA1 to 0xDF are the single-byte katakana above;
        // from trail 0x3F it grows by one to skip 0x7F.
        const unsigned lead = pointer / 188, trail = pointer % 188;
        out.push_back(uint8_t(lead + (lead < 0x1F ? 0x81 : 0xC1)));
        out.push_back(uint8_t(trail + (trail < 0x3F ? 0x40 : 0x41)));
    });
}

template<typename Text>
void encode_euc_kr(Text text, UnencodableMode mode, Bytes& out)
{
    const auto& index = euc_kr_encode_index();
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
            return;
        }
        const uint16_t pointer = index.get(code_point);
        if (pointer == no_pointer) {
            append_unencodable(code_point, mode, out);
            return;
        }
        // With 190 trail values per lead byte, pointer 0 gives 0x81 0x41 and the last one, 23939,
        // gives 0xFE 0xFE.
        out.push_back(uint8_t(pointer / 190 + 0x81));
        out.push_back(uint8_t(pointer % 190 + 0x41));
    });
}

template<typename Text>
void encode_big5(Text text, UnencodableMode mode, Bytes& out)
{
    const auto& index = big5_encode_index();
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
            return;
        }
        const uint16_t pointer = big5_pointer(index, code_point);
        if (pointer == no_pointer) {
            append_unencodable(code_point, mode, out);
            return;
        }
        // Of the 157 trail values the first 63 are bytes 0x40 to 0x7E and the rest 0xA1 to 0xFE.
        // The first pointer written, 5024, gives 0xA1 0x40.
        const unsigned trail = pointer % 157;
        out.push_back(uint8_t(pointer / 157 + 0x81));
        out.push_back(uint8_t(trail + (trail < 0x3F ? 0x40 : 0x62)));
    });
}

// Private-use code points whose two-byte forms now decode to standard characters; they keep those
// bytes when encoded.
constexpr struct {
    char16_t code_point;
    uint8_t bytes[2];
} gb18030_fixed_pairs[] = {
    {0xE78D, {0xA6, 0xD9}}, {0xE78E, {0xA6, 0xDA}}, {0xE78F, {0xA6, 0xDB}}, {0xE790, {0xA6, 0xDC}},
    {0xE791, {0xA6, 0xDD}}, {0xE792, {0xA6, 0xDE}}, {0xE793, {0xA6, 0xDF}}, {0xE794, {0xA6, 0xEC}},
    {0xE795, {0xA6, 0xED}}, {0xE796, {0xA6, 0xF3}}, {0xE81E, {0xFE, 0x59}}, {0xE826, {0xFE, 0x61}},
    {0xE82B, {0xFE, 0x66}}, {0xE82C, {0xFE, 0x67}}, {0xE832, {0xFE, 0x6D}}, {0xE843, {0xFE, 0x7E}},
    {0xE854, {0xFE, 0x90}}, {0xE864, {0xFE, 0xA0}},
};

// Finds the last range that starts at or below the code point and adds the distance from its
// start. The code point must not lie below the first range's start, or the step back would leave
// the array. U+E7C7 has a fixed pointer outside the ranges.
uint32_t gb18030_range_pointer(uint32_t code_point)
{
    if (code_point == 0xE7C7)
        return 7457;
    const Gb18030Range* end = std::end(gb18030_ranges);
    const Gb18030Range* it = std::upper_bound(std::begin(gb18030_ranges), end, code_point,
                                              [](uint32_t c, const Gb18030Range& r) { return c < r.code_point; });
    --it;
    return it->pointer + (code_point - it->code_point);
}

template<typename Text>
void encode_gb18030(Text text, bool gbk, UnencodableMode mode, Bytes& out)
{
    const auto& index = gb18030_encode_index();
    for_each_code_point(text, [&](uint32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(uint8_t(code_point));
            return;
        }
        // A lone surrogate has a four-byte form by the ranges, but bytes that decode to one would
        // be ill-formed text.
        if (code_point == 0xE5E5 || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            append_unencodable(code_point, mode, out);
            return;
        }
        // Must come before the table lookup, as GBK writes the euro sign as the single byte 0x80.
        if (gbk && code_point == 0x20AC) {
            out.push_back(0x80);
            return;
        }
        if (code_point >= 0xE78D && code_point <= 0xE864) {
            for (const auto& pair : gb18030_fixed_pairs) {
                if (pair.code_point == code_point) {
                    out.insert(out.end(), pair.bytes, pair.bytes + 2);
                    return;
                }
            }
        }
        const uint16_t pointer = index.get(code_point);
        if (pointer != no_pointer) {
            const unsigned trail = pointer % 190;
            out.push_back(uint8_t(pointer / 190 + 0x81));
            out.push_back(uint8_t(trail + (trail < 0x3F ? 0x40 : 0x41)));
            return;
        }
        // GBK ends with the two-byte forms; the ranges below serve gb18030 only.
        if (gbk) {
            append_unencodable(code_point, mode, out);
            return;
        }
        const uint32_t range_pointer = gb18030_range_pointer(code_point);
        // The four bytes are digits of a mixed base, 10 * 126 * 10 below the lead byte. Pointer
        // 7457 is 0, 5, 115, 7, and gives 0x81 0x35 0xF4 0x37.
        out.push_back(uint8_t(range_pointer / 12600 + 0x81));
        out.push_back(uint8_t(range_pointer % 12600 / 1260 + 0x30));
        out.push_back(uint8_t(range_pointer % 1260 / 10 + 0x81));
        out.push_back(uint8_t(range_pointer % 10 + 0x30));
    });
}

template<typename Text>
void encode_text(Encoding encoding, Text text, UnencodableMode mode, Bytes& out)
{
    // A lower bound: a character may take several bytes, and `out` grows as needed. Bytes already
    // in `out` stay, since the encoders only append.
    out.reserve(out.size() + text.size());
    switch (encoding) {
    case Encoding::utf8:
    case Encoding::utf16be:
    case Encoding::utf16le: return encode_utf8(text, out);
    // Nothing is written for this encoding, whatever the text.
    case Encoding::replacement: return;
    case Encoding::x_user_defined: return encode_user_defined(text, mode, out);
    case Encoding::windows1252: return encode_single_byte(single_byte_table_count - 1, text, mode, out);
    case Encoding::euc_jp: return encode_euc_jp(text, mode, out);
    case Encoding::iso2022_jp: return encode_iso2022jp(text, mode, out);
    case Encoding::shift_jis: return encode_shift_jis(text, mode, out);
    case Encoding::euc_kr: return encode_euc_kr(text, mode, out);
    case Encoding::big5: return encode_big5(text, mode, out);
    case Encoding::gbk: return encode_gb18030(text, true, mode, out);
    case Encoding::gb18030: return encode_gb18030(text, false, mode, out);
    default: break;
    }
    // The tables lie one after another with 128 entries each, so the distance from the first gives
    // the table's number. An encoding that reaches here without a table writes nothing.
    if (const char16_t* table = single_byte_table(encoding))
        encode_single_byte(size_t(table - single_byte_tables[0]) / 128, text, mode, out);
}

} // namespace

void encode(Encoding encoding, std::u16string_view text, UnencodableMode mode, std::vector<uint8_t>& out)
{
    encode_text(encoding, text, mode, out);
}

void encode(Encoding encoding, std::span<const uint8_t> latin1, UnencodableMode mode, std::vector<uint8_t>& out)
{
    encode_text(encoding, latin1, mode, out);
}

} // namespace kiv::text_codec
