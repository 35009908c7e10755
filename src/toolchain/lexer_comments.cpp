// Comments never become tokens; while skipping them the lexer records comment ranges, legal
// comments, the "__PURE__" annotation, the JSX pragmas and the source-map URL, and handles the
// legacy HTML comment opener "-->".

#include <emmintrin.h>

#include <cstring>

#include "base/text_helpers.h"
#include "toolchain/lexer.h"
#include "toolchain/lexer_utf8.h"

namespace kiv::lexer {

namespace {

LexerResult fail(LexerError error) { return std::unexpected(error); }

// First byte that is "*", "\n", "\r" or from 0x80, or the length.
size_t index_of_block_comment_stop(const char* bytes, size_t length)
{
    // Bytes from 0x80 stop the scan because U+2028 and U+2029, which count as newlines, are
    // multi-byte in UTF-8; the caller decodes the code point and decides.
    size_t i = 0;
    const __m128i star = _mm_set1_epi8('*');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, cr));
        const unsigned mask = unsigned(_mm_movemask_epi8(hit)) | unsigned(_mm_movemask_epi8(v));
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // stop: hits at bytes 5 and 9 give 0x220, and the count of trailing zeros is 5.
        if (mask)
            return i + size_t(__builtin_ctz(mask));
    }
    for (; i < length; ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b == '*' || b == '\n' || b == '\r' || b >= 0x80)
            return i;
    }
    return length;
}

// First byte that is "#", "@", below 0x20 or from 0x80, or the length.
size_t index_of_line_comment_stop(const char* bytes, size_t length)
{
    size_t i = 0;
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i at = _mm_set1_epi8('@');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // Signed compare: bytes from 0x80 are negative, so they count as below 0x20 too.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, at)),
                                         _mm_cmplt_epi8(v, space));
        const unsigned mask = unsigned(_mm_movemask_epi8(hit));
        if (mask)
            return i + size_t(__builtin_ctz(mask));
    }
    for (; i < length; ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b == '#' || b == '@' || b < 0x20 || b >= 0x80)
            return i;
    }
    return length;
}

struct PragmaArgument {
    std::string_view text;
    size_t offset = 0;   // in the source
    size_t consumed = 0; // from the start of the pragma word
};

// The value after a pragma word: at least one white-space code point, then the run up to the next
// white space, line terminator or the end of the text.
std::optional<PragmaArgument> scan_pragma_argument(std::string_view text, size_t word_length, size_t text_offset)
{
    if (text.size() <= word_length)
        return std::nullopt;
    // For "jsx h " with a word length of 3, the white space at 3 is skipped, the value "h" runs
    // from 4 to 5, and 5 is returned as consumed. If only white space follows the word, the result
    // is an empty value, not nullopt.
    size_t at = word_length;
    DecodedCodePoint d = decode_utf8(text.data() + at, text.size() - at);
    if (d.code_point < 0 || !is_whitespace(d.code_point))
        return std::nullopt;
    while (at < text.size()) {
        d = decode_utf8(text.data() + at, text.size() - at);
        if (d.code_point < 0 || !is_whitespace(d.code_point))
            break;
        at += d.width;
    }
    const size_t value_start = at;
    while (at < text.size()) {
        d = decode_utf8(text.data() + at, text.size() - at);
        if (d.code_point < 0 || is_whitespace(d.code_point) || is_line_terminator(d.code_point))
            break;
        at += d.width;
    }
    return PragmaArgument{text.substr(value_start, at - value_start), text_offset + value_start, at};
}

} // namespace

LexerResult Lexer::scan_block_comment()
{
    const char* bytes = contents().data();
    const size_t length = contents().size();
    for (;;) {
        switch (code_point) {
        case '*':
            step();
            if (code_point == '/') {
                step();
                return {};
            }
            continue;
        case '\n': case '\r': case 0x2028: case 0x2029:
            has_newline_before = true;
            step();
            continue;
        case -1:
            // The token is moved to the end of the text, so the error is reported there and not at
            // the comment's opening.
            start = end;
            add_error(start, "Expected \"*/\" to terminate multi-line comment");
            return fail(LexerError::SyntaxError);
        default:
            // With 512 bytes or more left, plain ASCII is skipped in bulk. The skip halts on "\n"
            // itself, so step() still counts that newline; `end` and code_point are stale until
            // the step() below refreshes them.
            if (code_point < 0x80 && length - current >= 512) {
                current += index_of_block_comment_stop(bytes + current, length - current);
            }
            step();
            continue;
        }
    }
}

void Lexer::scan_single_line_comment()
{
    const char* bytes = contents().data();
    const size_t length = contents().size();
    for (;;) {
        const size_t stop = current + index_of_line_comment_stop(bytes + current, length - current);
        if (stop >= length) {
            // Leaves the same state as step() at the end of the text, with `end` at the length so
            // that the comment's slice reaches the last byte.
            current = length;
            end = length;
            code_point = -1;
            return;
        }
        current = stop;
        step();
        switch (code_point) {
        case '\n': case '\r': case 0x2028: case 0x2029: case -1:
            // The terminator stays in hand, so start..end excludes it. Unlike the block form,
            // has_newline_before is not set here.
            return;
        case '#': case '@': {
            const size_t consumed = scan_comment_pragma(current, contents().substr(current), true);
            current += consumed;
            continue;
        }
        default:
            continue;
        }
    }
}

// Works on start..end, so it must run while `end` is still just past the comment, before another
// token moves `start`.
void Lexer::finish_comment(bool multi_line)
{
    const std::string_view text = contents().substr(start, end - start);
    if (track_comment_ranges)
        comment_ranges.push_back(CommentRange{to_loc(start), int32_t(std::min<size_t>(text.size(), 0x7fffffff))});
    if ((text.size() >= 3 && text[2] == '!') || preserve_all_comments)
        comments_to_preserve.push_back(PreservedComment{text, to_loc(start)});
    if (!multi_line)
        return;
    const std::string_view searched = text.substr(0, text.size() - 2);
    size_t i = 0;
    while (i < searched.size()) {
        const char c = searched[i];
        if (c != '#' && c != '@') {
            ++i;
            continue;
        }
        const size_t rest = i + 1;
        const size_t consumed = scan_comment_pragma(start + rest, searched.substr(rest), false);
        i = std::min(searched.size(), rest + consumed);
    }
}

// Takes the text just after a "#" or "@", with its source offset, and returns how many bytes the
// caller may skip; 0 means nothing was recognised and scanning goes on right after the marker.
size_t Lexer::scan_comment_pragma(size_t offset, std::string_view text, bool single_line)
{
    (void)single_line; // arguments end at a line terminator in both comment forms
    if (!has_pure_comment_before && strings::has_prefix_word(text, "__PURE__")) {
        has_pure_comment_before = true;
        return 8;
    }
    struct Word {
        std::string_view word;
        std::optional<PragmaSpan> LexerState::*field;
    };
    // As "jsx" comes first, the table relies on whole-word matching: a bare prefix match would
    // take "jsxFrag" for "jsx", find no white space after it and return 0.
    static constexpr Word words[] = {
        {"jsx", &LexerState::jsx_pragma},
        {"jsxFrag", &LexerState::jsx_frag_pragma},
        {"jsxRuntime", &LexerState::jsx_runtime_pragma},
        {"jsxImportSource", &LexerState::jsx_import_source_pragma},
    };
    for (const Word& w : words) {
        if (!strings::has_prefix_word(text, w.word))
            continue;
        const auto argument = scan_pragma_argument(text, w.word.size(), offset);
        if (!argument)
            return 0;
        this->*w.field = PragmaSpan{argument->text, to_loc(argument->offset), int32_t(argument->text.size())};
        return argument->consumed;
    }
    constexpr std::string_view marker = " sourceMappingURL=";
    if (text.size() > marker.size() && text.substr(0, marker.size()) == marker) {
        size_t at = marker.size();
        // The URL ends at the first space, control byte or non-ASCII byte, which also keeps it on
        // its line. For " sourceMappingURL=a.js" the marker takes 18 bytes and the return value is
        // 22.
        while (at < text.size() && uint8_t(text[at]) >= 0x21 && uint8_t(text[at]) <= 0x7f)
            ++at;
        const std::string_view url = text.substr(marker.size(), at - marker.size());
        source_mapping_url = PragmaSpan{url, to_loc(offset + marker.size()), int32_t(url.size())};
        return at;
    }
    return 0;
}

void Lexer::skip_legacy_html_comment()
{
    // Steps first so that `end` lies past the code point in hand; the warning's range is taken
    // before the rest of the line is skipped and so covers only the opener.
    step();
    log().add_range_warning(&source(), logger::Range{to_loc(start), int32_t(end - start)},
                            "Treating \"-->\" as the start of a legacy HTML single-line comment");
    while (code_point != -1 && !is_line_terminator(code_point))
        step();
}

} // namespace kiv::lexer
