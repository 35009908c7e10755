/*
 * Maps encoding labels to encodings and decodes legacy byte streams to UTF-16. create_text_codec
 * picks a codec for an encoding: a table lookup per byte, a fixed rule, or a LegacyDecoder for the
 * East Asian encodings. LegacyDecoder keeps a half-read character in state_ from one chunk to the
 * next, so one decoder serves one stream, fed in order, with flush on the last chunk. Most East
 * Asian encodings have two paths that must agree: a step function that takes well-formed text
 * quickly and stops at anything else, and a byte function that handles errors, split characters
 * and rare forms.
 */
#include "web/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/packed_strings.h"

namespace kiv::text_codec {

namespace {

using cjk::CjkDecoderState;
using cjk::Utf16Builder;

// Texts are in lower case, since encoding_for_label lowers its input before it searches.
struct Label {
    std::string_view text;
    Encoding encoding;
};

// Sorted by text for the binary search.
constexpr Label labels[] = {
    {"866", Encoding::ibm866}, {"ansi_x3.4-1968", Encoding::windows1252}, {"arabic", Encoding::iso8859_6},
    {"ascii", Encoding::windows1252}, {"asmo-708", Encoding::iso8859_6}, {"big5", Encoding::big5},
    {"big5-hkscs", Encoding::big5}, {"chinese", Encoding::gbk}, {"cn-big5", Encoding::big5},
    {"cp1250", Encoding::windows1250}, {"cp1251", Encoding::windows1251}, {"cp1252", Encoding::windows1252},
    {"cp1253", Encoding::windows1253}, {"cp1254", Encoding::windows1254}, {"cp1255", Encoding::windows1255},
    {"cp1256", Encoding::windows1256}, {"cp1257", Encoding::windows1257}, {"cp1258", Encoding::windows1258},
    {"cp819", Encoding::windows1252}, {"cp866", Encoding::ibm866}, {"csbig5", Encoding::big5},
    {"cseuckr", Encoding::euc_kr}, {"cseucpkdfmtjapanese", Encoding::euc_jp}, {"csgb2312", Encoding::gbk},
    {"csibm866", Encoding::ibm866}, {"csiso2022jp", Encoding::iso2022_jp}, {"csiso2022kr", Encoding::replacement},
    {"csiso58gb231280", Encoding::gbk}, {"csiso88596e", Encoding::iso8859_6}, {"csiso88596i", Encoding::iso8859_6},
    {"csiso88598e", Encoding::iso8859_8}, {"csiso88598i", Encoding::iso8859_8_i},
    {"csisolatin1", Encoding::windows1252}, {"csisolatin2", Encoding::iso8859_2},
    {"csisolatin3", Encoding::iso8859_3}, {"csisolatin4", Encoding::iso8859_4},
    {"csisolatin5", Encoding::windows1254}, {"csisolatin6", Encoding::iso8859_10},
    {"csisolatin9", Encoding::iso8859_15}, {"csisolatinarabic", Encoding::iso8859_6},
    {"csisolatincyrillic", Encoding::iso8859_5}, {"csisolatingreek", Encoding::iso8859_7},
    {"csisolatinhebrew", Encoding::iso8859_8}, {"cskoi8r", Encoding::koi8_r}, {"csksc56011987", Encoding::euc_kr},
    {"csmacintosh", Encoding::macintosh}, {"csshiftjis", Encoding::shift_jis}, {"csunicode", Encoding::utf16le},
    {"cyrillic", Encoding::iso8859_5}, {"dos-874", Encoding::windows874}, {"ecma-114", Encoding::iso8859_6},
    {"ecma-118", Encoding::iso8859_7}, {"elot_928", Encoding::iso8859_7}, {"euc-jp", Encoding::euc_jp},
    {"euc-kr", Encoding::euc_kr}, {"gb18030", Encoding::gb18030}, {"gb2312", Encoding::gbk},
    {"gb_2312", Encoding::gbk}, {"gb_2312-80", Encoding::gbk}, {"gbk", Encoding::gbk}, {"greek", Encoding::iso8859_7},
    {"greek8", Encoding::iso8859_7}, {"hebrew", Encoding::iso8859_8}, {"hz-gb-2312", Encoding::replacement},
    {"ibm819", Encoding::windows1252}, {"ibm866", Encoding::ibm866}, {"iso-10646-ucs-2", Encoding::utf16le},
    {"iso-2022-cn", Encoding::replacement}, {"iso-2022-cn-ext", Encoding::replacement},
    {"iso-2022-jp", Encoding::iso2022_jp}, {"iso-2022-kr", Encoding::replacement},
    {"iso-8859-1", Encoding::windows1252}, {"iso-8859-10", Encoding::iso8859_10},
    {"iso-8859-11", Encoding::windows874}, {"iso-8859-13", Encoding::iso8859_13},
    {"iso-8859-14", Encoding::iso8859_14}, {"iso-8859-15", Encoding::iso8859_15},
    {"iso-8859-16", Encoding::iso8859_16}, {"iso-8859-2", Encoding::iso8859_2}, {"iso-8859-3", Encoding::iso8859_3},
    {"iso-8859-4", Encoding::iso8859_4}, {"iso-8859-5", Encoding::iso8859_5}, {"iso-8859-6", Encoding::iso8859_6},
    {"iso-8859-6-e", Encoding::iso8859_6}, {"iso-8859-6-i", Encoding::iso8859_6}, {"iso-8859-7", Encoding::iso8859_7},
    {"iso-8859-8", Encoding::iso8859_8}, {"iso-8859-8-e", Encoding::iso8859_8},
    {"iso-8859-8-i", Encoding::iso8859_8_i}, {"iso-8859-9", Encoding::windows1254},
    {"iso-ir-100", Encoding::windows1252}, {"iso-ir-101", Encoding::iso8859_2}, {"iso-ir-109", Encoding::iso8859_3},
    {"iso-ir-110", Encoding::iso8859_4}, {"iso-ir-126", Encoding::iso8859_7}, {"iso-ir-127", Encoding::iso8859_6},
    {"iso-ir-138", Encoding::iso8859_8}, {"iso-ir-144", Encoding::iso8859_5}, {"iso-ir-148", Encoding::windows1254},
    {"iso-ir-149", Encoding::euc_kr}, {"iso-ir-157", Encoding::iso8859_10}, {"iso-ir-58", Encoding::gbk},
    {"iso8859-1", Encoding::windows1252}, {"iso8859-10", Encoding::iso8859_10}, {"iso8859-11", Encoding::windows874},
    {"iso8859-13", Encoding::iso8859_13}, {"iso8859-14", Encoding::iso8859_14}, {"iso8859-15", Encoding::iso8859_15},
    {"iso8859-2", Encoding::iso8859_2}, {"iso8859-3", Encoding::iso8859_3}, {"iso8859-4", Encoding::iso8859_4},
    {"iso8859-5", Encoding::iso8859_5}, {"iso8859-6", Encoding::iso8859_6}, {"iso8859-7", Encoding::iso8859_7},
    {"iso8859-8", Encoding::iso8859_8}, {"iso8859-9", Encoding::windows1254}, {"iso88591", Encoding::windows1252},
    {"iso885910", Encoding::iso8859_10}, {"iso885911", Encoding::windows874}, {"iso885913", Encoding::iso8859_13},
    {"iso885914", Encoding::iso8859_14}, {"iso885915", Encoding::iso8859_15}, {"iso88592", Encoding::iso8859_2},
    {"iso88593", Encoding::iso8859_3}, {"iso88594", Encoding::iso8859_4}, {"iso88595", Encoding::iso8859_5},
    {"iso88596", Encoding::iso8859_6}, {"iso88597", Encoding::iso8859_7}, {"iso88598", Encoding::iso8859_8},
    {"iso88599", Encoding::windows1254}, {"iso_8859-1", Encoding::windows1252}, {"iso_8859-15", Encoding::iso8859_15},
    {"iso_8859-1:1987", Encoding::windows1252}, {"iso_8859-2", Encoding::iso8859_2},
    {"iso_8859-2:1987", Encoding::iso8859_2}, {"iso_8859-3", Encoding::iso8859_3},
    {"iso_8859-3:1988", Encoding::iso8859_3}, {"iso_8859-4", Encoding::iso8859_4},
    {"iso_8859-4:1988", Encoding::iso8859_4}, {"iso_8859-5", Encoding::iso8859_5},
    {"iso_8859-5:1988", Encoding::iso8859_5}, {"iso_8859-6", Encoding::iso8859_6},
    {"iso_8859-6:1987", Encoding::iso8859_6}, {"iso_8859-7", Encoding::iso8859_7},
    {"iso_8859-7:1987", Encoding::iso8859_7}, {"iso_8859-8", Encoding::iso8859_8},
    {"iso_8859-8:1988", Encoding::iso8859_8}, {"iso_8859-9", Encoding::windows1254},
    {"iso_8859-9:1989", Encoding::windows1254}, {"koi", Encoding::koi8_r}, {"koi8", Encoding::koi8_r},
    {"koi8-r", Encoding::koi8_r}, {"koi8-ru", Encoding::koi8_u}, {"koi8-u", Encoding::koi8_u},
    {"koi8_r", Encoding::koi8_r}, {"korean", Encoding::euc_kr}, {"ks_c_5601-1987", Encoding::euc_kr},
    {"ks_c_5601-1989", Encoding::euc_kr}, {"ksc5601", Encoding::euc_kr}, {"ksc_5601", Encoding::euc_kr},
    {"l1", Encoding::windows1252}, {"l2", Encoding::iso8859_2}, {"l3", Encoding::iso8859_3},
    {"l4", Encoding::iso8859_4}, {"l5", Encoding::windows1254}, {"l6", Encoding::iso8859_10},
    {"l9", Encoding::iso8859_15}, {"latin1", Encoding::windows1252}, {"latin2", Encoding::iso8859_2},
    {"latin3", Encoding::iso8859_3}, {"latin4", Encoding::iso8859_4}, {"latin5", Encoding::windows1254},
    {"latin6", Encoding::iso8859_10}, {"logical", Encoding::iso8859_8_i}, {"mac", Encoding::macintosh},
    {"macintosh", Encoding::macintosh}, {"ms932", Encoding::shift_jis}, {"ms_kanji", Encoding::shift_jis},
    {"replacement", Encoding::replacement}, {"shift-jis", Encoding::shift_jis}, {"shift_jis", Encoding::shift_jis},
    {"sjis", Encoding::shift_jis}, {"sun_eu_greek", Encoding::iso8859_7}, {"tis-620", Encoding::windows874},
    {"ucs-2", Encoding::utf16le}, {"unicode", Encoding::utf16le}, {"unicode-1-1-utf-8", Encoding::utf8},
    {"unicode11utf8", Encoding::utf8}, {"unicode20utf8", Encoding::utf8}, {"unicodefeff", Encoding::utf16le},
    {"unicodefffe", Encoding::utf16be}, {"us-ascii", Encoding::windows1252}, {"utf-16", Encoding::utf16le},
    {"utf-16be", Encoding::utf16be}, {"utf-16le", Encoding::utf16le}, {"utf-8", Encoding::utf8},
    {"utf8", Encoding::utf8}, {"visual", Encoding::iso8859_8}, {"windows-1250", Encoding::windows1250},
    {"windows-1251", Encoding::windows1251}, {"windows-1252", Encoding::windows1252},
    {"windows-1253", Encoding::windows1253}, {"windows-1254", Encoding::windows1254},
    {"windows-1255", Encoding::windows1255}, {"windows-1256", Encoding::windows1256},
    {"windows-1257", Encoding::windows1257}, {"windows-1258", Encoding::windows1258},
    {"windows-31j", Encoding::shift_jis}, {"windows-874", Encoding::windows874}, {"windows-949", Encoding::euc_kr},
    {"x-cp1250", Encoding::windows1250}, {"x-cp1251", Encoding::windows1251}, {"x-cp1252", Encoding::windows1252},
    {"x-cp1253", Encoding::windows1253}, {"x-cp1254", Encoding::windows1254}, {"x-cp1255", Encoding::windows1255},
    {"x-cp1256", Encoding::windows1256}, {"x-cp1257", Encoding::windows1257}, {"x-cp1258", Encoding::windows1258},
    {"x-euc-jp", Encoding::euc_jp}, {"x-gbk", Encoding::gbk}, {"x-mac-cyrillic", Encoding::x_mac_cyrillic},
    {"x-mac-roman", Encoding::macintosh}, {"x-mac-ukrainian", Encoding::x_mac_cyrillic},
    {"x-sjis", Encoding::shift_jis}, {"x-unicode20utf8", Encoding::utf8},
    {"x-user-defined", Encoding::x_user_defined}, {"x-x-big5", Encoding::big5},
};
// This checks the number of rows, not their order: a row put in the wrong place passes here but
// can make the binary search miss labels.
static_assert(std::size(labels) == 228);

// The tables are read while compiling only: their texts are packed into character arrays (rows of
// views were pointers the loader rewrote at every start).
constexpr auto label_text_list = column(labels, [](const Label& row) { return std::string_view(row.text); });
// label_texts and label_encodings are columns of the same rows, so a position found in the first
// is the index into the second.
constexpr auto label_texts = pack_strings<packed_size(label_text_list)>(label_text_list);
constexpr auto label_encodings = column(labels, [](const Label& row) { return row.encoding; });

// encoding_name indexes this list by the numeric value of Encoding, so the order must follow the
// enum: a new encoding needs its name at the matching position.
constexpr std::string_view name_list[] = {
    "utf-8", "ibm866", "iso-8859-3", "iso-8859-6", "iso-8859-7", "iso-8859-8", "iso-8859-8-i", "koi8-u",
    "windows-874", "windows-1252", "windows-1253", "windows-1255", "windows-1257", "big5", "euc-jp",
    "iso-2022-jp", "shift_jis", "euc-kr", "utf-16be", "utf-16le", "x-user-defined", "replacement", "gbk", "gb18030",
    "iso-8859-2", "iso-8859-4", "iso-8859-5", "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16",
    "koi8-r", "macintosh", "windows-1250", "windows-1251", "windows-1254", "windows-1256", "windows-1258", "x-mac-cyrillic",
};
constexpr auto names = pack_strings<packed_size(name_list)>(name_list);


// Vertical tab is not in the set, so a label padded with one is not trimmed and matches nothing.
bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Called when a pair turns out broken. An ASCII second byte is queued to be read again, so that a
// stray lead does not swallow it: Shift_JIS 0x81 0x3C gives U+FFFD and then "<". A byte from 0x80
// up is dropped together with the lead.
void give_back(CjkDecoderState& state, uint8_t byte)
{
    if (byte < 0x80)
        state.first_prepended = {byte, true};
}

// Each byte decoder answers true for an error (the driver writes U+FFFD).

// EUC-KR and Big5 without a lead: ASCII stands for itself, 0x81 to 0xFE start a pair.
[[gnu::always_inline]] inline bool start_pair(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (byte < 0x80) {
        out.append(byte);
        return false;
    }
    if (byte >= 0x81 && byte <= 0xFE) {
        state.lead = byte;
        return false;
    }
    // What is left is 0x80 and 0xFF, each an error by itself.
    return true;
}
// The lead waits in state.lead between calls, which is how a pair split over two chunks still
// decodes. Lead 0x8E announces half-width katakana, 0x8F a three-byte jis0212 character, and 0xA1
// to 0xFE a jis0208 pair.
[[gnu::always_inline]] inline bool euc_jp_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.lead) {
        const uint8_t lead = state.lead;
        // Cleared before anything is decided, so that each way out below starts the next character
        // afresh unless it sets a new lead.
        state.lead = 0;
        if (lead == 0x8E && byte >= 0xA1 && byte <= 0xDF) {
            // The katakana follow one another from U+FF61: trail 0xB1 gives 0xFF61 + 0x10 =
            // U+FF71.
            out.append(static_cast<char16_t>(0xFF61 - 0xA1 + byte));
            return false;
        }
        if (lead == 0x8F && byte >= 0xA1 && byte <= 0xFE) {
            // The second of three bytes takes the lead's place, and the flag tells the next call
            // to look the pair up in jis0212 instead of jis0208.
            state.jis0212 = true;
            state.lead = byte;
            return false;
        }
        char16_t code_point = 0;
        if (lead >= 0xA1 && lead <= 0xFE && byte >= 0xA1 && byte <= 0xFE) {
            // Rows of 94 characters: lead 0xB0 with trail 0xA1 gives 15 * 94 + 0 = 1410. A pointer
            // without a character yields 0, which counts as an error below.
            const unsigned pointer = (lead - 0xA1) * 94 + byte - 0xA1;
            code_point = state.jis0212 ? (pointer < std::size(jis0212_table) ? jis0212_table[pointer] : 0)
                                       : cjk::jis0208_code_point(static_cast<uint16_t>(pointer));
        }
        // The flag belongs to this pair only, whether it decoded or not.
        state.jis0212 = false;
        if (code_point) {
            out.append(code_point);
            return false;
        }
        give_back(state, byte);
        return true;
    }
    if (byte < 0x80) {
        out.append(byte);
        return false;
    }
    // The bytes 0x80 to 0x8D, 0x90 to 0xA0 and 0xFF start nothing and are errors.
    if (byte == 0x8E || byte == 0x8F || (byte >= 0xA1 && byte <= 0xFE)) {
        state.lead = byte;
        return false;
    }
    return true;
}

// Characters are one byte (ASCII, 0x80, half-width katakana) or a pair whose lead waits in
// state.lead. ShiftJisPairs holds the same mapping for the quick path, so a change here belongs
// there too.
[[gnu::always_inline]] inline bool shift_jis_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.lead) {
        const uint8_t lead = state.lead;
        state.lead = 0;
        if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
            // Rows of 188 trails, with the lead gap 0xA0 to 0xDF and the unused trail 0x7F closed
            // up: lead 0x9F is row 30 and 0xE0 row 31. Lead 0xE0 with trail 0x80 gives 31 * 188 +
            // 63 = 5891.
            const unsigned pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + byte - (byte < 0x7F ? 0x40 : 0x41);
            // Leads 0xF0 to 0xF9 map straight onto private-use characters: pointer 8836 is U+E000
            // and 10715 is U+E757. They are computed, so this comes before the table lookup.
            if (pointer >= 8836 && pointer <= 10715) {
                out.append(static_cast<char16_t>(0xE000 - 8836 + pointer));
                return false;
            }
            const char16_t code_point = cjk::jis0208_code_point(static_cast<uint16_t>(pointer));
            if (code_point) {
                out.append(code_point);
                return false;
            }
        }
        give_back(state, byte);
        return true;
    }
    // Unlike in the EUC decoders, 0x80 is accepted here and stands for U+0080.
    if (byte <= 0x80) {
        out.append(byte);
        return false;
    }
    // Single-byte katakana sit in the gap between the two lead ranges, so a byte seen without a
    // lead has one meaning.
    if (byte >= 0xA1 && byte <= 0xDF) {
        out.append(static_cast<char16_t>(0xFF61 - 0xA1 + byte));
        return false;
    }
    if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
        state.lead = byte;
        return false;
    }
    // Left over are 0xA0 and 0xFD to 0xFF.
    return true;
}

[[gnu::always_inline]] inline bool euc_kr_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.lead) {
        const uint8_t lead = state.lead;
        state.lead = 0;
        if (byte >= 0x41 && byte <= 0xFE) {
            // Rows of 190 trails counted from 0x41: lead 0xB0 with trail 0xA1 gives 47 * 190 + 96
            // = 9026. The size test must come before the load, and an entry of 0 marks a pair
            // without a character.
            const unsigned pointer = (lead - 0x81) * 190 + (byte - 0x41);
            if (pointer < std::size(euc_kr_table) && euc_kr_table[pointer]) {
                out.append(euc_kr_table[pointer]);
                return false;
            }
        }
        give_back(state, byte);
        return true;
    }
    return start_pair(state, byte, out);
}

[[gnu::always_inline]] inline bool big5_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.lead) {
        const uint8_t lead = state.lead;
        state.lead = 0;
        if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE)) {
            // Rows of 157 trails in two runs: 0x40 to 0x7E are columns 0 to 62 and 0xA1 to 0xFE
            // columns 63 to 156. Lead 0xA4 with trail 0xA1 gives 35 * 157 + 63 = 5558.
            const unsigned pointer = (lead - 0x81) * 157 + (byte - (byte < 0x7F ? 0x40 : 0x62));
            // Four pointers stand for a letter with a combining mark.
            switch (pointer) {
            // Bytes 0x88 0x62 give 7 * 157 + 34 = 1133. These four return before the table is
            // read, as one table entry can hold just one code point.
            case 1133: out.append(0x00CA); out.append(0x0304); return false;
            case 1135: out.append(0x00CA); out.append(0x030C); return false;
            case 1164: out.append(0x00EA); out.append(0x0304); return false;
            case 1166: out.append(0x00EA); out.append(0x030C); return false;
            }
            if (pointer < std::size(big5_table) && big5_table[pointer]) {
                // An entry can lie above U+FFFF and then takes two units, hence append_code_point
                // and not append.
                out.append_code_point(big5_table[pointer]);
                return false;
            }
        }
        give_back(state, byte);
        return true;
    }
    return start_pair(state, byte, out);
}

// Reads forms of one, two and four bytes. The bytes held so far fill gb18030_first, second and
// third in that order, and nonzero means held, so the tests run from the third back to the first;
// the other way round, a longer prefix would be taken for a shorter one.
[[gnu::always_inline]] inline bool gb18030_byte(CjkDecoderState& state, uint8_t byte, Utf16Builder& out)
{
    if (state.gb18030_third) {
        if (byte >= 0x30 && byte <= 0x39) {
            // A number in mixed base: 10 fourth bytes, 126 third bytes and 10 second bytes, so the
            // weights are 1, 10, 1260 and 12600. Bytes 0x81 0x30 0x81 0x30 give 0, and 0x90 0x30
            // 0x81 0x30 give 15 * 12600 = 189000.
            const uint32_t pointer = (state.gb18030_first - 0x81) * 12600u + (state.gb18030_second - 0x30) * 1260u
                + (state.gb18030_third - 0x81) * 10u + (byte - 0x30);
            // The four bytes are used up whether or not the pointer maps to a character: an
            // unmapped one gives a single error and nothing is read again.
            state.gb18030_first = state.gb18030_second = state.gb18030_third = 0;
            if (auto code_point = gb18030_range_code_point(pointer)) {
                out.append_code_point(*code_point);
                return false;
            }
            return true;
        }
        // The second, third and this byte are read again.
        state.first_prepended = {state.gb18030_second, true};
        // The slots are filled in stream order, and they must be filled before the fields they
        // copy are cleared. Just the first byte is lost to the error: the second is a digit and
        // comes out as itself, while the third may lead a new character.
        state.second_prepended = {state.gb18030_third, true};
        state.third_prepended = {byte, true};
        state.gb18030_first = state.gb18030_second = state.gb18030_third = 0;
        return true;
    }
    if (state.gb18030_second) {
        if (byte >= 0x81 && byte <= 0xFE) {
            state.gb18030_third = byte;
            return false;
        }
        // Same recovery one byte earlier: the digit and the byte after it are both read again.
        state.first_prepended = {state.gb18030_second, true};
        state.second_prepended = {byte, true};
        state.gb18030_first = state.gb18030_second = 0;
        return true;
    }
    if (state.gb18030_first) {
        // A digit cannot be the trail of a two-byte pair, which starts at 0x40, so it announces
        // the four-byte form.
        if (byte >= 0x30 && byte <= 0x39) {
            state.gb18030_second = byte;
            return false;
        }
        const uint8_t lead = state.gb18030_first;
        state.gb18030_first = 0;
        if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
            // Trail 0x7F is skipped, so 0x7E is column 62 and 0x80 column 63 of the 190 in a row.
            const unsigned pointer = (lead - 0x81) * 190 + (byte - (byte < 0x7F ? 0x40 : 0x41));
            // Entries are not tested for 0 as the Korean and Big5 ones are: what the table holds
            // is written as it stands, here and in gb18030_step.
            if (pointer < std::size(gb18030_table)) {
                out.append(gb18030_table[pointer]);
                return false;
            }
        }
        give_back(state, byte);
        return true;
    }
    if (byte < 0x80) {
        out.append(byte);
        return false;
    }
    // A lone 0x80 is the euro sign, for gbk and gb18030 alike.
    if (byte == 0x80) {
        out.append(0x20AC);
        return false;
    }
    if (byte == 0xFF)
        return true;
    state.gb18030_first = byte;
    return false;
}

// Each byte decoder as a type of its own, so that the driver's loop calls it inline.
template<bool (*decode)(CjkDecoderState&, uint8_t, Utf16Builder&)>
constexpr auto inlined = [](CjkDecoderState& state, uint8_t byte, Utf16Builder& out) { return decode(state, byte, out); };

} // namespace

// Matches without regard to ASCII case or surrounding ASCII whitespace: " Latin1 " is looked up as
// "latin1" and gives windows1252. Whitespace inside the label stays and makes the search fail.
std::optional<Encoding> encoding_for_label(std::string_view label)
{
    while (!label.empty() && is_ascii_space(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && is_ascii_space(label.back()))
        label.remove_suffix(1);
    // The longest label has 19 characters.
    std::array<char, 20> lowered;
    // The shortest label has 2 characters ("l1"). This also turns away a label that was empty or
    // all whitespace, and it keeps the copy below inside the array.
    if (label.size() < 2 || label.size() >= lowered.size())
        return std::nullopt;
    for (size_t i = 0; i < label.size(); i++) {
        const char c = label[i];
        // Lowered by hand to stay clear of the locale; bytes outside A to Z are kept, so non-ASCII
        // text matches no label.
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    const std::string_view key(lowered.data(), label.size());
    size_t found = label_texts.find_sorted(key);
    // The search answers size() when the text is not in the table.
    if (found == label_texts.size())
        return std::nullopt;
    return label_encodings[found];
}

std::string_view encoding_name(Encoding encoding)
{
    return names[static_cast<uint8_t>(encoding)];
}

// The table covers bytes 0x80 to 0xFF, so a caller subtracts 0x80 before indexing. Null means the
// encoding has no table here, as with the multi-byte ones and windows1252.
const char16_t* single_byte_table(Encoding encoding)
{
    using T = SingleByteTable;
    T table;
    switch (encoding) {
    case Encoding::ibm866: table = T::ibm866; break;
    case Encoding::iso8859_3: table = T::iso8859_3; break;
    case Encoding::iso8859_6: table = T::iso8859_6; break;
    case Encoding::iso8859_7: table = T::iso8859_7; break;
    case Encoding::iso8859_8:
    // The two differ in the order the text is laid out, not in what a byte means, so they share a
    // table.
    case Encoding::iso8859_8_i: table = T::iso8859_8; break;
    case Encoding::koi8_u: table = T::koi8_u; break;
    case Encoding::windows874: table = T::windows874; break;
    case Encoding::windows1253: table = T::windows1253; break;
    case Encoding::windows1255: table = T::windows1255; break;
    case Encoding::windows1257: table = T::windows1257; break;
    case Encoding::iso8859_2: table = T::iso8859_2; break;
    case Encoding::iso8859_4: table = T::iso8859_4; break;
    case Encoding::iso8859_5: table = T::iso8859_5; break;
    case Encoding::iso8859_10: table = T::iso8859_10; break;
    case Encoding::iso8859_13: table = T::iso8859_13; break;
    case Encoding::iso8859_14: table = T::iso8859_14; break;
    case Encoding::iso8859_15: table = T::iso8859_15; break;
    case Encoding::iso8859_16: table = T::iso8859_16; break;
    case Encoding::koi8_r: table = T::koi8_r; break;
    case Encoding::macintosh: table = T::macintosh; break;
    case Encoding::windows1250: table = T::windows1250; break;
    case Encoding::windows1251: table = T::windows1251; break;
    case Encoding::windows1254: table = T::windows1254; break;
    case Encoding::windows1256: table = T::windows1256; break;
    case Encoding::windows1258: table = T::windows1258; break;
    case Encoding::x_mac_cyrillic: table = T::x_mac_cyrillic; break;
    default: return nullptr;
    }
    return single_byte_tables[static_cast<uint8_t>(table)];
}

// Maps the linear pointer of a four-byte form to its code point through a sorted list of ranges;
// nothing for a pointer that has no character.
std::optional<uint32_t> gb18030_range_code_point(uint32_t pointer)
{
    // Pointers up to 39419 serve the characters below U+10000, and those from 189000 the rest:
    // 1237575 - 189000 = 0xFFFFF, which lands on U+10FFFF.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575)
        return std::nullopt;
    // This one pointer does not follow the range it falls in, so it is answered before the search.
    if (pointer == 7457)
        return 0xE7C7;
    const Gb18030Range* end = std::end(gb18030_ranges);
    // Finds the first range that starts beyond the pointer; the range before it is the one that
    // holds the pointer. The list must begin at pointer 0, or stepping back could leave the array.
    const Gb18030Range* it = std::upper_bound(std::begin(gb18030_ranges), end, pointer,
                                              [](uint32_t p, const Gb18030Range& r) { return p < r.pointer; });
    --it;
    return it->code_point + (pointer - it->pointer);
}

// Decodes the next chunk of the stream. The switch hands each encoding's byte function to a driver
// that keeps its place in state_; an encoding that is not handled here gives empty text and no
// error.
std::u16string LegacyDecoder::decode(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error)
{
    switch (encoding_) {
    case Encoding::euc_jp: return cjk::decode_bytes<true>(state_, bytes, flush, stop_on_error, saw_error, inlined<euc_jp_byte>);
    case Encoding::shift_jis: return decode_shift_jis(bytes, flush, stop_on_error, saw_error);
    case Encoding::euc_kr: return cjk::decode_bytes<true>(state_, bytes, flush, stop_on_error, saw_error, inlined<euc_kr_byte>);
    case Encoding::big5: return cjk::decode_bytes<true>(state_, bytes, flush, stop_on_error, saw_error, inlined<big5_byte>);
    case Encoding::gbk:
    // gbk is decoded as gb18030, four-byte forms included. The driver is a separate one; this byte
    // function can give back three bytes at once, the others one.
    case Encoding::gb18030: return cjk::gb18030Decode(state_, bytes, flush, stop_on_error, saw_error, gb18030_byte);
    case Encoding::iso2022_jp: return decode_iso2022jp(bytes, flush, stop_on_error, saw_error);
    case Encoding::replacement:
        // One U+FFFD for the whole stream.
        saw_error = true;
        if (replacement_sent_)
            return {};
        replacement_sent_ = true;
        return std::u16string(1, u'\uFFFD');
    default: return {};
    }
}

namespace {

// Shift_JIS pairs by lead and trail byte: one load a character, the trail's range and the
// private-use rows included (0: no character). 30 KB, made on first use.
struct ShiftJisPairs {
    uint8_t row_of_lead[256] = {}; // row + 1; 0 for a byte that leads no pair
    // Leads 0x81 to 0x9F make 31 rows and 0xE0 to 0xFC make 29, together 60. All 256 trail values
    // have a column, so a lookup needs no range check: a byte that is no trail finds 0.
    std::array<std::array<char16_t, 256>, 60> rows = {};

    ShiftJisPairs()
    {
        uint8_t row = 0;
        for (unsigned lead = 0x81; lead <= 0xFC; lead++) {
            // These bytes lead no pair and keep row 0, which readers take as "not a lead".
            if (lead >= 0xA0 && lead <= 0xDF)
                continue;
            // Stored from 1 up: lead 0x81 gets 1, 0x9F gets 31 and 0xE0 gets 32. Readers subtract
            // 1 again.
            row_of_lead[lead] = ++row;
            for (unsigned trail = 0x40; trail <= 0xFC; trail++) {
                if (trail == 0x7F)
                    continue;
                // Must give the same result as the arithmetic in shift_jis_byte, or a pair split
                // between two chunks would decode differently from a whole one.
                const unsigned pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
                rows[row - 1][trail] = pointer >= 8836 && pointer <= 10715 ? char16_t(0xE000 - 8836 + pointer) : cjk::jis0208_code_point(uint16_t(pointer));
            }
        }
    }
};

// The static is built once, by the first caller; the language makes other threads wait until it is
// complete.
const ShiftJisPairs& shift_jis_pairs()
{
    static const ShiftJisPairs pairs;
    return pairs;
}

// Well-formed text from the start of `bytes` into `out` (room for one unit a byte): ASCII eight
// bytes at a time, anything else through `step`, which writes one character's units and moves `i`
// past its bytes, or answers false for a byte it leaves to the byte decoder (an error, a sequence
// cut off by the end, a rare form). Stops there; the bytes taken.
template<typename Step>
[[gnu::always_inline]] inline size_t decode_well_formed(std::span<const uint8_t> bytes, char16_t* out, size_t& units, Step&& step)
{
    const uint8_t* in = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    char16_t* write = out;
    while (i < size) {
        if (in[i] < 0x80) {
            for (; i + 8 <= size; i += 8, write += 8) {
                uint64_t word;
                // Copied rather than read through a cast pointer, because in + i need not be
                // aligned for eight bytes.
                std::memcpy(&word, in + i, 8);
                // The mask covers the top bit of each of the eight bytes, so any bit left means a
                // non-ASCII byte. The loop below then takes the ASCII bytes before it one by one.
                if (word & 0x8080808080808080ull)
                    break;
                // The lowest byte of the word is written first, which is the first byte in memory
                // on a little-endian machine.
                for (size_t k = 0; k < 8; k++)
                    write[k] = char16_t(word >> (8 * k) & 0xFF);
            }
            for (; i < size && in[i] < 0x80; i++)
                *write++ = in[i];
            continue;
        }
        // A step that answers false must leave i and write as they were: i is returned as the
        // number of bytes taken, and the byte decoder resumes exactly there.
        if (!step(in, i, size, write))
            break;
    }
    units = size_t(write - out);
    return i;
}

struct ShiftJisStep {
    // Fetched once for each step object, so the loop does not go through the static's first-use
    // check at every character.
    const ShiftJisPairs& pairs = shift_jis_pairs();

    [[gnu::always_inline]] bool operator()(const uint8_t* in, size_t& i, size_t size, char16_t*& write) const
    {
        const uint8_t byte = in[i];
        if (const uint8_t row = pairs.row_of_lead[byte]) {
            // A lead at the very end is left to the byte decoder, which keeps it in state.lead for
            // the next chunk.
            if (i + 1 == size)
                return false;
            const char16_t code_point = pairs.rows[row - 1][in[i + 1]];
            if (!code_point)
                return false;
            *write++ = code_point, i += 2;
            return true;
        }
        if (byte == 0x80) {
            *write++ = 0x80, i++;
            return true;
        }
        // With leads and 0x80 dealt with above, this turns away 0xA0 and 0xFD to 0xFF. ASCII does
        // not get here, as decode_well_formed takes it before it calls a step.
        if (byte < 0xA1 || byte > 0xDF)
            return false;
        *write++ = char16_t(0xFF61 - 0xA1 + byte), i++;
        return true;
    }
};

// EUC-JP's jis0208 pairs and half-width katakana; jis0212's three bytes go to the byte decoder.
[[gnu::always_inline]] inline bool euc_jp_step(const uint8_t* in, size_t& i, size_t size, char16_t*& write)
{
    // Both forms taken here are two bytes long with a trail from 0xA1 to 0xFE, so this one test
    // comes first and also guards the read of the trail.
    if (i + 1 == size || in[i + 1] < 0xA1 || in[i + 1] > 0xFE)
        return false;
    const uint8_t lead = in[i], trail = in[i + 1];
    char16_t code_point;
    if (lead == 0x8E) {
        if (trail > 0xDF)
            return false;
        code_point = char16_t(0xFF61 - 0xA1 + trail);
    } else {
        // Lead 0x8F is below 0xA1 and is turned away here, which sends the three-byte form to
        // euc_jp_byte.
        if (lead < 0xA1 || lead == 0xFF)
            return false;
        code_point = cjk::jis0208_code_point(uint16_t((lead - 0xA1) * 94 + trail - 0xA1));
        if (!code_point)
            return false;
    }
    *write++ = code_point, i += 2;
    return true;
}

[[gnu::always_inline]] inline bool euc_kr_step(const uint8_t* in, size_t& i, size_t size, char16_t*& write)
{
    const uint8_t lead = in[i];
    // A lead of 0x80 or 0xFF, a trail outside 0x41 to 0xFE and a pair cut off by the end all stop
    // the loop, with nothing consumed.
    if (i + 1 == size || lead < 0x81 || lead == 0xFF || in[i + 1] < 0x41 || in[i + 1] == 0xFF)
        return false;
    const unsigned pointer = (lead - 0x81) * 190 + (in[i + 1] - 0x41);
    // The same bounds and zero tests as in euc_kr_byte; a pair that fails them is reported as an
    // error there.
    if (pointer >= std::size(euc_kr_table) || !euc_kr_table[pointer])
        return false;
    *write++ = euc_kr_table[pointer], i += 2;
    return true;
}

// Big5's pairs that stand for one code point (a supplementary one as two units).
[[gnu::always_inline]] inline bool big5_step(const uint8_t* in, size_t& i, size_t size, char16_t*& write)
{
    const uint8_t lead = in[i];
    if (i + 1 == size || lead < 0x81 || lead == 0xFF)
        return false;
    const uint8_t trail = in[i + 1];
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE)))
        return false;
    const unsigned pointer = (lead - 0x81) * 157 + (trail - (trail < 0x7F ? 0x40 : 0x62));
    // The four pointers that write a letter and a mark are left to big5_byte, which has the
    // special cases for them.
    if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166 || pointer >= std::size(big5_table) || !big5_table[pointer])
        return false;
    const char32_t code_point = big5_table[pointer];
    // Above U+FFFF the code point is split into surrogates: 0x20000 less 0x10000 is 0x10000,
    // giving 0xD840 and 0xDC00. Two units for two bytes still fit the room of one unit a byte.
    if (code_point < 0x10000) {
        *write++ = char16_t(code_point);
    } else {
        *write++ = char16_t(0xD800 + ((code_point - 0x10000) >> 10));
        *write++ = char16_t(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    }
    i += 2;
    return true;
}

// gbk and gb18030's two-byte pairs and 0x80; the four-byte form goes to the byte decoder.
[[gnu::always_inline]] inline bool gb18030_step(const uint8_t* in, size_t& i, size_t size, char16_t*& write)
{
    const uint8_t lead = in[i];
    if (lead == 0x80) {
        *write++ = 0x20AC, i++;
        return true;
    }
    // ASCII and 0x80 are gone by now, so the lead is at least 0x81 and the subtraction below
    // cannot go under zero.
    if (i + 1 == size || lead == 0xFF)
        return false;
    const uint8_t trail = in[i + 1];
    // A digit, the second byte of a four-byte form, fails this test, and so that form reaches
    // gb18030_byte from its first byte.
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)))
        return false;
    const unsigned pointer = (lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41));
    if (pointer >= std::size(gb18030_table))
        return false;
    *write++ = gb18030_table[pointer], i += 2;
    return true;
}

} // namespace

// Must name the same encodings as the switch in decode_well_formed_start. ISO-2022-JP is not among
// them: escape sequences change what its bytes mean, so a loop that takes ASCII as it comes would
// misread it.
bool LegacyDecoder::has_well_formed_start() const
{
    switch (encoding_) {
    case Encoding::shift_jis:
    case Encoding::euc_jp:
    case Encoding::euc_kr:
    case Encoding::big5:
    case Encoding::gbk:
    case Encoding::gb18030: return true;
    default: return false;
    }
}

// Answers the bytes taken and sets units to the UTF-16 units written. It reports no error and does
// not end the stream: the caller passes the remaining bytes, and the flush, to decode.
size_t LegacyDecoder::decode_well_formed_start(std::span<const uint8_t> bytes, char16_t* out, size_t& units)
{
    units = 0;
    // The steps know nothing of state_. With half a character or a byte to reread pending, they
    // would take a held-over trail for the start of a character, so nothing is taken and the byte
    // driver continues. gb18030_first is set whenever the second or third is, so it stands for all
    // three.
    if (state_.lead || state_.first_prepended.present || state_.jis0212 || state_.gb18030_first)
        return 0;
    switch (encoding_) {
    case Encoding::shift_jis: return decode_well_formed(bytes, out, units, ShiftJisStep());
    case Encoding::euc_jp: return decode_well_formed(bytes, out, units, euc_jp_step);
    case Encoding::euc_kr: return decode_well_formed(bytes, out, units, euc_kr_step);
    case Encoding::big5: return decode_well_formed(bytes, out, units, big5_step);
    case Encoding::gbk:
    case Encoding::gb18030: return decode_well_formed(bytes, out, units, gb18030_step);
    default: return 0;
    }
}

// Well-formed text with nothing pending runs through the tight loop; the byte driver takes over at
// the first byte that loop does not take.
std::u16string LegacyDecoder::decode_shift_jis(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error)
{
    std::u16string out;
    size_t taken = 0;
    // Each byte gives at most one unit; the string is not zero-filled first.
    out.resize_and_overwrite(bytes.size(), [&](char16_t* start, size_t) {
        // The text is written straight into the string's buffer, and the units returned become its
        // length; taken leaves through the capture.
        size_t units = 0;
        taken = decode_well_formed_start(bytes, start, units);
        return units;
    });
    // The driver also ends the stream (a lead byte left by the previous chunk).
    if (taken < bytes.size() || flush)
        out += cjk::decode_bytes<true>(state_, bytes.subspan(taken), flush, stop_on_error, saw_error, inlined<shift_jis_byte>);
    return out;
}

// Runs the chunk through the byte decoder, then settles by itself what the end of the stream means
// for an unfinished character or escape.
std::u16string LegacyDecoder::decode_iso2022jp(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error)
{
    using S = cjk::Iso2022JpState;
    // flush is passed as false even for the last chunk, because the loop below handles the end.
    std::u16string out = cjk::cjkDecodeBytes(state_, bytes, false, stop_on_error, saw_error, cjk::iso2022JPDecodeByte);
    // After an error that stops decoding, the pending state is left alone and no second U+FFFD is
    // added.
    if (!flush || (saw_error && stop_on_error))
        return out;
    // The end of the stream, in the state the bytes left.
    for (;;) {
        switch (state_.iso2022jp_state) {
        // The stream ended between the two bytes of a pair: the lead is dropped for one U+FFFD,
        // written after the switch.
        case S::trail_byte:
            state_.iso2022jp_state = S::lead_byte;
            state_.lead = 0;
            break;
        // The stream ended right after an escape byte. The state goes back to the one that was in
        // force before the escape, with one U+FFFD.
        case S::escape_start:
            state_.iso2022jp_output = false;
            state_.iso2022jp_state = state_.iso2022jp_output_state;
            break;
        // The stream ended after the escape byte and one more.
        case S::escape: {
            // The escape's second byte is read again in the state before the escape.
            const uint8_t lead = state_.lead;
            state_.lead = 0;
            state_.iso2022jp_output = false;
            state_.iso2022jp_state = state_.iso2022jp_output_state;
            saw_error = true;
            out.push_back(0xFFFD);
            if (stop_on_error)
                return out;
            // Rereading the byte can leave a new unfinished character, so the state is examined
            // again. Ending in ESC "$" gives U+FFFD and "$" in ASCII mode; in two-byte mode the
            // "$" becomes a lead, and the next round adds a second U+FFFD for it.
            out += cjk::cjkDecodeBytes(state_, std::span(&lead, 1), false, stop_on_error, saw_error, cjk::iso2022JPDecodeByte);
            continue;
        }
        // Nothing is pending, so the text is complete.
        default: return out;
        }
        // Reached from trail_byte and escape_start, the two cases that end with a single U+FFFD.
        saw_error = true;
        out.push_back(0xFFFD);
        return out;
    }
}

namespace {

// One character per byte through the encoding's table; U+FFFD in the table marks a byte with no
// character.
class SingleByteCodec final : public TextCodec {
public:
    SingleByteCodec(Encoding encoding, const char16_t* table) : TextCodec(encoding), table_(table) {}

    // Each byte is a whole character, so no state passes between chunks and flush has no use here.
    std::u16string decode(std::span<const uint8_t> bytes, bool, bool stop_on_error, bool& saw_error) override
    {
        // One unit a byte, so the length is known beforehand and the loop can store by index.
        std::u16string out(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); i++) {
            const uint8_t byte = bytes[i];
            const char16_t unit = byte < 0x80 ? char16_t(byte) : table_[byte - 0x80];
            out[i] = unit;
            if (unit == 0xFFFD) {
                saw_error = true;
                if (stop_on_error) {
                    // Keeps the text up to and including this U+FFFD and cuts off the zeros that
                    // were not filled in.
                    out.resize(i + 1);
                    break;
                }
            }
        }
        return out;
    }

private:
    // Points into the constant single_byte_tables and is not owned.
    const char16_t* table_;
};

// Bytes 0x80 to 0xFF are the private-use characters U+F780 to U+F7FF; nothing is an error.
class UserDefinedCodec final : public TextCodec {
public:
    UserDefinedCodec() : TextCodec(Encoding::x_user_defined) {}

    std::u16string decode(std::span<const uint8_t> bytes, bool, bool, bool&) override
    {
        std::u16string out(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); i++)
            out[i] = bytes[i] < 0x80 ? char16_t(bytes[i]) : char16_t(0xF700 + bytes[i]);
        return out;
    }
};

// Encodings that must not be decoded (ISO-2022-KR, HZ and the like): one U+FFFD for the whole
// stream, and every call is an error, an empty one too.
class ReplacementCodec final : public TextCodec {
public:
    ReplacementCodec() : TextCodec(Encoding::replacement) {}

    std::u16string decode(std::span<const uint8_t>, bool, bool, bool& saw_error) override
    {
        saw_error = true;
        if (sent_)
            return {};
        sent_ = true;
        return std::u16string(1, u'\uFFFD');
    }

private:
    // Stays set once it is true, so another stream needs another codec.
    bool sent_ = false;
};

// Gives LegacyDecoder the TextCodec interface. The decoder carries state from call to call, so an
// object belongs to one stream.
class EastAsianCodec final : public TextCodec {
public:
    explicit EastAsianCodec(Encoding encoding) : TextCodec(encoding), decoder_(encoding) {}

    std::u16string decode(std::span<const uint8_t> bytes, bool flush, bool stop_on_error, bool& saw_error) override
    {
        return decoder_.decode(bytes, flush, stop_on_error, saw_error);
    }

    // Shares its state with decode: bytes taken here must not be passed to decode again, just the
    // ones after them.
    size_t decode_well_formed_start(std::span<const uint8_t> bytes, char16_t* out, size_t& units) override
    {
        return decoder_.decode_well_formed_start(bytes, out, units);
    }
    bool has_well_formed_start() const override { return decoder_.has_well_formed_start(); }

private:
    LegacyDecoder decoder_;
};

} // namespace

std::vector<uint8_t> TextCodec::encode(std::u16string_view text, UnencodableMode mode) const
{
    std::vector<uint8_t> out;
    // Qualified because a bare encode would find this member and hide the namespace's function.
    text_codec::encode(encoding_, text, mode, out);
    return out;
}

// The bytes are Latin-1 characters to be encoded, one each, not text already in this encoding.
std::vector<uint8_t> TextCodec::encode(std::span<const uint8_t> latin1, UnencodableMode mode) const
{
    std::vector<uint8_t> out;
    text_codec::encode(encoding_, latin1, mode, out);
    return out;
}

std::optional<Encoding> codec_encoding_for_name(std::string_view name)
{
    // Names come from the runtime's own table, so they are never padded; a padded one is refused
    // rather than trimmed.
    if (name.empty() || is_ascii_space(name.front()) || is_ascii_space(name.back()))
        return std::nullopt;
    // The lookup itself would trim, which is why padding is turned away before it. Aliases still
    // work: "sjis" gives shift_jis.
    std::optional<Encoding> encoding = encoding_for_label(name);
    if (!encoding)
        return std::nullopt;
    switch (*encoding) {
    case Encoding::utf8:
    case Encoding::utf16le:
    case Encoding::utf16be:
    // The same four encodings for which create_text_codec answers null; the two lists must stay in
    // step, or a name accepted here would end without a codec.
    case Encoding::windows1252: return std::nullopt;
    default: return encoding;
    }
}

// Makes a fresh codec with no pending state. Null means this code has no codec for the encoding,
// so a caller has to test the result.
std::unique_ptr<TextCodec> create_text_codec(Encoding encoding)
{
    switch (encoding) {
    case Encoding::utf8:
    case Encoding::utf16le:
    case Encoding::utf16be:
    case Encoding::windows1252: return nullptr;
    case Encoding::x_user_defined: return std::make_unique<UserDefinedCodec>();
    case Encoding::replacement: return std::make_unique<ReplacementCodec>();
    case Encoding::big5:
    case Encoding::euc_jp:
    case Encoding::iso2022_jp:
    case Encoding::shift_jis:
    case Encoding::euc_kr:
    case Encoding::gbk:
    case Encoding::gb18030: return std::make_unique<EastAsianCodec>(encoding);
    // The single-byte encodings come here. One without a table gives null rather than a codec that
    // would index a null pointer at its first byte from 0x80 up.
    default: {
        const char16_t* table = single_byte_table(encoding);
        if (!table)
            return nullptr;
        return std::make_unique<SingleByteCodec>(encoding, table);
    }
    }
}

} // namespace kiv::text_codec
