// Output primitives of the printer: spacing, indentation, semicolons, names and quoted strings.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/identifier.h"
#include "base/panic.h"
#include "sys/stack_check.h"
#include "toolchain/printer/printer.h"
#include "toolchain/sourcemap/source_map_builder.h"
#include "toolchain/string_writer.h"

namespace kiv::printer {

using namespace ast;

namespace {

// Turns names, strings, numbers and spacing into JavaScript or JSON text at the end of one
// PrintWriter buffer. The free functions decode, pick quotes and escape; the Printer methods apply
// the options, such as minified whitespace or ASCII-only output, and call them. What joins
// separate calls is mostly positions: prev_op_end_ and its siblings hold a value of
// writer_.written, and a match means nothing was printed since, so code that appends must keep
// that count right. With minified whitespace a statement's semicolon stays pending until the next
// print_semicolon_if_needed. PrintWriter::finish comes last, after the statements are printed.
constexpr std::string_view spaces128 =
    "                                                                                                                                ";
constexpr std::string_view tabs128 =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
// print_indent cuts pieces of up to 128 characters from either run, so both must have exactly that
// length.
static_assert(spaces128.size() == 128 && tabs128.size() == 128);

constexpr char hex_digits[] = "0123456789ABCDEF";


// Counts what each quote character would cost in escapes and takes the cheapest. Ties go to the
// double quote, and a backtick must beat both others. For say "hi" the double quote costs 2 and
// the single quote 0, so the single quote wins.
template<typename Unit>
char choose_quote_of(const Unit* units, size_t len, bool allow_backtick)
{
    uint32_t double_cost = 0, single_cost = 0, backtick_cost = 0;
    // Only the first 1024 units are weighed, which bounds the work on long strings. The choice
    // affects length, not correctness, because the writers escape whichever quote they are given.
    size_t scan = std::min<size_t>(len, 1024);
    for (size_t i = 0; i < scan; ++i) {
        switch (units[i]) {
        // A line feed takes a two-character escape in either plain quote but stands as itself
        // between backticks, so a multi-line string leans towards a backtick where one is allowed.
        case '\n': ++double_cost; ++single_cost; break;
        case '"': ++double_cost; break;
        case '\'': ++single_cost; break;
        case '`': ++backtick_cost; break;
        case '$':
            // Only "${" opens a substitution in a template, so a lone dollar sign costs nothing.
            // The look-ahead is bounded by len, not scan, so a pair that straddles the scan limit
            // still counts.
            if (i + 1 < len && units[i + 1] == '{')
                ++backtick_cost;
            break;
        case '\\': ++i; break;
        default: break;
        }
    }
    if (allow_backtick && backtick_cost < double_cost && backtick_cost < single_cost)
        return '`';
    if (single_cost < double_cost)
        return '\'';
    return '"';
}

// Writes a backslash, the kind letter and exactly `digits` hex digits, highest first: kind 'x',
// value 0x1B and 2 digits give \x1B. The buffer has room for four digits at most.
void write_hex_escape(PrintWriter& out, char kind, uint32_t value, int digits)
{
    char buf[6] = {'\\', kind};
    for (int i = 0; i < digits; ++i)
        buf[2 + i] = hex_digits[(value >> ((digits - 1 - i) * 4)) & 0xF];
    out.write(std::string_view(buf, 2 + digits));
}

// One code point of UTF-8 text and its length; an invalid byte counts as U+FFFD by itself.
std::pair<uint32_t, size_t> decode_utf8(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    if (first < 0x80)
        return {first, 1};
    // The lead byte's high bits give the sequence length. A stray continuation byte, or a sequence
    // cut off by the end of the text, yields length 1, so callers move on by one byte and cannot
    // stall.
    size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    uint32_t value = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest value each length may encode, indexed by length. It rejects overlong forms: C0
    // 80 decodes to 0, which is below 0x80. Encoded surrogates pass this check, so ED A0 80 comes
    // back as 0xD800 with length 3.
    static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF)
        return {0xFFFD, 1};
    return {value, length};
}

void write_braced_escape(PrintWriter& out, uint32_t code_point)
{
    char buf[16];
    auto result = std::to_chars(buf, buf + sizeof buf, code_point, 16);
    out.write("\\u{");
    out.write(std::string_view(buf, result.ptr - buf));
    out.write_byte('}');
}

bool all_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

void write_ascii_name(std::string_view name, PrintWriter& out)
{
    if (all_ascii(name)) {
        out.write(name);
        return;
    }
    size_t at = 0;
    while (at < name.size()) {
        auto [code_point, length] = decode_utf8(name, at);
        if (code_point >= 0x20 && code_point <= 0x7E)
            out.write_byte(static_cast<char>(code_point));
        else
            write_braced_escape(out, code_point);
        at += length;
    }
}

char choose_quote(std::string_view utf8, bool allow_backtick)
{
    return choose_quote_of(utf8.data(), utf8.size(), allow_backtick);
}
char choose_quote_utf16(std::u16string_view units, bool allow_backtick)
{
    return choose_quote_of(units.data(), units.size(), allow_backtick);
}

namespace {

// A code point that may stand as itself in a string literal.
bool literal_code_point(uint32_t c, bool ascii_only)
{
    // False here does not mean that an escape is needed. Quotes, backticks and dollar signs are
    // refused because their treatment depends on the surrounding quote, which write_escape or the
    // JSON loop then decides.
    if (c < 0x7F)
        return c >= 0x20 && c != '"' && c != '$' && c != '\'' && c != '\\' && c != '`';
    // The line separators U+2028 and U+2029, the byte order mark and surrogates are escaped even
    // when other non-ASCII text is kept. DEL (0x7F) also reaches this line, so it is escaped only
    // in ASCII-only output.
    return !ascii_only && c != 0x2028 && c != 0x2029 && c != 0xFEFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// The escape of one code point that may not stand as itself.
void write_escape(PrintWriter& out, uint32_t c, char quote, bool next_is_brace, bool json)
{
    switch (c) {
    case 0x08: out.write("\\b"); return;
    // A tab or line feed may stand raw inside a template literal, which saves a byte. A carriage
    // return below gets no such treatment, because a raw one in a template is read back as a line
    // feed.
    case 0x09: out.write(quote == '`' ? "\t" : "\\t"); return;
    case 0x0A: out.write(quote == '`' ? "\n" : "\\n"); return;
    case 0x0B:
        if (!json) {
            out.write("\\v");
            return;
        }
        break;
    case 0x0C: out.write("\\f"); return;
    case 0x0D: out.write("\\r"); return;
    case '"': out.write(quote == '"' ? "\\\"" : "\""); return;
    case '\'': out.write(quote == '\'' ? "\\'" : "'"); return;
    case '`': out.write(quote == '`' ? "\\`" : "`"); return;
    case '\\': out.write("\\\\"); return;
    // Between backticks the dollar sign is escaped only in front of a brace, where it would
    // otherwise start a substitution.
    case '$': out.write(quote == '`' && next_is_brace ? "\\$" : "$"); return;
    default: break;
    }
    if (c > 0xFFFF) {
        // Splits a code point beyond 16 bits into a surrogate pair, a form that both JSON and
        // JavaScript read. U+1F600 gives v = 0xF600, whose upper bits make D83D and lower ten bits
        // DE00.
        uint32_t v = c - 0x10000;
        write_hex_escape(out, 'u', 0xD800 + (v >> 10), 4);
        write_hex_escape(out, 'u', 0xDC00 + (v & 0x3FF), 4);
    } else if (c <= 0xFF && !json) {
        write_hex_escape(out, 'x', c, 2);
    } else {
        write_hex_escape(out, 'u', c, 4);
    }
}

} // namespace

void write_string_contents(std::string_view utf8, PrintWriter& out, char quote, bool ascii_only, bool json)
{
    if (!json) {
        // write_escaped_string appends to the buffer directly and bypasses the writer's own count,
        // so the growth is added by hand. Otherwise later comparisons of writer_.written with
        // saved positions would be off.
        size_t before = out.buffer.size();
        write_escaped_string(utf8, out.buffer, quote, ascii_only, false);
        out.written += static_cast<int32_t>(out.buffer.size() - before);
        return;
    }
    // JSON rules: the same decoding, a malformed sequence escaped as code point 0 over its nominal width.
    size_t at = 0;
    // Bytes from run up to at are pending and need no change. They are copied in one write when an
    // escape interrupts them or the text ends.
    size_t run = 0;
    auto flush = [&] {
        out.write(utf8.substr(run, at - run));
    };
    while (at < utf8.size()) {
        auto first = static_cast<uint8_t>(utf8[at]);
        size_t width = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t c = first;
        if (width > 1) {
            auto [decoded, length] = decode_utf8(utf8, at);
            bool lone_surrogate = false;
            if (length == 1 && width == 3 && at + 3 <= utf8.size()) {
                // Encoded surrogates are valid here (the lexer writes lone ones that way).
                auto b1 = static_cast<uint8_t>(utf8[at + 1]), b2 = static_cast<uint8_t>(utf8[at + 2]);
                if (first == 0xED && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
                    decoded = ((first & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
                    lone_surrogate = true;
                }
            }
            c = (length == width || lone_surrogate) ? decoded : 0;
            // Tells a decoding failure from a real U+FFFD in the text. The failure has length 1
            // and becomes code point 0, while the genuine character, EF BF BD, has length 3 and is
            // kept.
            if (c == 0xFFFD && length == 1)
                c = 0;
        }
        if (c != 0 && literal_code_point(c, ascii_only) ) {
            at += std::min(width, utf8.size() - at);
            continue;
        }
        // JSON strings are always in double quotes, so these three stay in the pending run as they
        // are, although literal_code_point refuses them.
        if (c == '$' || c == '\'' || c == '`') {
            at += 1;
            continue;
        }
        flush();
        write_escape(out, c, '"', false, true);
        // A sequence cut off at the end of the text has fewer bytes left than its nominal width,
        // so the step is capped to keep at within the text.
        at += std::min(width, utf8.size() - at);
        run = at;
    }
    flush();
}

void write_string_contents_utf16(std::u16string_view units, PrintWriter& out, char quote, bool ascii_only, bool json)
{
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (literal_code_point(u, ascii_only)) {
            if (u < 0x80)
                out.write_byte(static_cast<char>(u));
            else
                write_utf16_text(std::u16string_view(&units[i], 1), out);
            continue;
        }
        bool next_is_brace = i + 1 < units.size() && units[i + 1] == '{';
        if (u == 0x07 && !json) {
            out.write("\\x07");
            continue;
        }
        write_escape(out, u, json ? '"' : quote, next_is_brace, json);
    }
}

void write_utf16_text(std::u16string_view units, PrintWriter& out)
{
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // Joins a high surrogate with the low one after it: D83D and DE00 give 0x1F600, written as
        // four bytes. An unpaired half falls through and is encoded in three bytes like other
        // 16-bit values.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        char buf[4];
        size_t n;
        if (c < 0x80) {
            buf[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            buf[0] = char(0xC0 | (c >> 6));
            buf[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            buf[0] = char(0xE0 | (c >> 12));
            buf[1] = char(0x80 | ((c >> 6) & 0x3F));
            buf[2] = char(0x80 | (c & 0x3F));
            n = 3;
        } else {
            buf[0] = char(0xF0 | (c >> 18));
            buf[1] = char(0x80 | ((c >> 12) & 0x3F));
            buf[2] = char(0x80 | ((c >> 6) & 0x3F));
            buf[3] = char(0x80 | (c & 0x3F));
            n = 4;
        }
        out.write(std::string_view(buf, n));
    }
}

// Appends the optional line feed before the optional null byte, so the terminator stays last.
// Calling it again adds neither twice: the newline flag is cleared and an existing trailing null
// is detected. Both bytes go straight into the buffer, so `end` includes them while `written` does
// not.
void PrintWriter::finish()
{
    if (append_newline) {
        append_newline = false;
        buffer.append_byte('\n');
    }
    if (append_null_byte && (buffer.empty() || buffer[buffer.size() - 1] != '\0'))
        buffer.append_byte('\0');
    end = buffer.size();
}

Printer::Printer(PrintWriter& writer, const PrintOptions& options, Renamer renamer, SymbolMap* symbols,
                 std::span<const ImportRecord> import_records)
    : options_(options)
    , renamer_(renamer)
    , symbols_(symbols)
    , import_records_(import_records)
    , writer_(writer)
    , stack_limit_(StackCheck::stack_limit())
{
}


bool Printer::is_unbound(Ref ref)
{
    if (!symbols_)
        return false;
    // Symbols can be linked to one another, so the link chain is followed first and the kind is
    // read from the symbol at its end. Without a symbol table nothing counts as unbound.
    Symbol* symbol = symbols_->get(symbols_->follow(ref));
    return symbol && symbol->kind == Symbol::unbound;
}

bool Printer::import_member(Ref ref, Ref& namespace_ref, std::string_view& member)
{
    if (!options_.import_member_query.query)
        return false;
    // The query receives the resolved ref, so its answer has to be keyed by the symbol at the end
    // of a link chain rather than by the one named in the tree.
    Ref resolved = symbols_ ? symbols_->follow(ref) : ref;
    return options_.import_member_query.query(options_.import_member_query.context, resolved, namespace_ref, member);
}

void Printer::print_space()
{
    if (!options_.minify_whitespace)
        write_byte(' ');
}

void Printer::print_newline()
{
    if (!options_.minify_whitespace)
        write_byte('\n');
}

void Printer::print_indent()
{
    if (options_.minify_whitespace || options_.indent_level == 0)
        return;
    std::string_view run = options_.indent_character == 0 ? tabs128 : spaces128;
    uint64_t n = options_.indent_level * options_.indent_width;
    // An indent wider than the prepared run is written in pieces: level 70 at width 2 is 140
    // characters, written as 128 and then 12.
    while (n > 0) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(n, 128));
        write(run.substr(0, piece));
        n -= piece;
    }
}

void Printer::print_space_if_needed()
{
    char last = writer_.last_byte();
    if (writer_.buffer.empty() || last == ' ' || last == '\n' || last == '\0')
        return;
    write_byte(' ');
}

void Printer::add_source_mapping(int32_t loc)
{
    // A negative location marks a node without a source position and gets no mapping. The buffer
    // is passed as it stands, so this must be called before the token's text is written.
    if (source_map_ && loc >= 0)
        source_map_->add_mapping(uint32_t(loc), writer_.buffer.view());
}


void Printer::print_space_before_operator(OpCode next)
{
    // Tokens can only fuse if the previous operator is the very last thing written. Any byte
    // printed since then moves writer_.written and ends the check.
    if (prev_op_end_ != writer_.written)
        return;
    OpCode prev = prev_op_;
    bool space = false;
    // The cases keep a pair of operators from reading as another token: "+ +" must not become ++,
    // nor "- -" become --. The last two avoid <!-- and -->, which scripts treat as comment
    // markers, so a decrement after "<!" and a ">" after a postfix decrement each get a space.
    if ((prev == OpCode::un_pos || prev == OpCode::bin_add) &&
        (next == OpCode::un_pos || next == OpCode::un_pre_inc || next == OpCode::bin_add))
        space = true;
    else if ((prev == OpCode::un_neg || prev == OpCode::bin_sub) &&
             (next == OpCode::un_neg || next == OpCode::un_pre_dec || next == OpCode::bin_sub))
        space = true;
    else if (prev == OpCode::un_not && next == OpCode::un_pre_dec && writer_.written >= 2 &&
             writer_.buffer.size() >= 2 && writer_.buffer[writer_.buffer.size() - 2] == '<')
        space = true;
    else if (prev == OpCode::un_post_dec && next == OpCode::bin_gt)
        space = true;
    if (space)
        write_byte(' ');
}

void Printer::print_semicolon_after_statement()
{
    if (options_.minify_whitespace) {
        // The semicolon is only noted, which lets a caller drop it where the syntax does not need
        // one. Whatever follows as a new statement must call print_semicolon_if_needed first, or
        // the two run together.
        needs_semicolon_ = true;
        return;
    }
    write(";\n");
}

void Printer::print_semicolon_if_needed()
{
    if (needs_semicolon_) {
        write_byte(';');
        needs_semicolon_ = false;
    }
}

void Printer::print_pure_comment()
{
    if (options_.emit_dce_annotations)
        print_whitespacer("/* @__PURE__ */ ", "/*@__PURE__*/");
}

void Printer::print_whitespacer(std::string_view readable, std::string_view minified)
{
    write(options_.minify_whitespace ? minified : readable);
}

void Printer::print_symbol(Ref ref)
{
    if (options_.ascii_only)
        write_ascii_name(name_of(ref), writer_);
    else
        write(name_of(ref));
}

void Printer::print_namespace_member(Ref namespace_ref, std::string_view member)
{
    print_symbol(namespace_ref);
    // An empty member name stands for the namespace object itself, so no property access follows.
    if (member.empty())
        return;
    if (is_identifier(member)) {
        write_byte('.');
        write(member);
    } else {
        // A name that is not an identifier cannot follow a dot, so it is printed as a quoted key:
        // ns["a-b"].
        write_byte('[');
        print_quoted_utf8(member, false);
        write_byte(']');
    }
}

void Printer::print_quoted_utf8(std::string_view text, bool allow_backtick)
{
    char quote = quote_for(text, allow_backtick);
    write_byte(quote);
    write_contents(text, quote);
    write_byte(quote);
}

void Printer::print_quoted_string_node(EString& string, bool allow_backtick)
{
    // A string built by concatenation is a chain of pieces linked through `next`. It is flattened
    // before its length or contents are read, as the code below looks at this node only.
    if (string.next)
        string.resolve_rope(heap_);
    if (string.utf16()) {
        std::u16string_view units(string.units(), string.len);
        char quote = options_.json ? '"' : choose_quote_utf16(units, allow_backtick);
        write_byte(quote);
        write_contents_utf16(units, quote);
        write_byte(quote);
        return;
    }
    print_quoted_utf8(string.bytes(), allow_backtick);
}

// The path alone decides the quote; ImportRecord carries no namespace-prefix flag yet, so the
// namespace is never printed.
namespace {

// Gives the text for the `type` import attribute. A loader that is not listed, such as `none`,
// yields an empty name, and print_import_attributes then prints nothing.
std::string_view attribute_type_name(ast::Loader loader)
{
    switch (loader) {
    case ast::Loader::jsx: return "jsx";
    case ast::Loader::js: return "js";
    case ast::Loader::ts: return "ts";
    case ast::Loader::tsx: return "tsx";
    case ast::Loader::css: return "css";
    case ast::Loader::file: return "file";
    case ast::Loader::json: return "json";
    case ast::Loader::jsonc: return "jsonc";
    case ast::Loader::toml: return "toml";
    case ast::Loader::wasm: return "wasm";
    case ast::Loader::napi: return "napi";
    case ast::Loader::base64: return "base64";
    case ast::Loader::dataurl: return "dataurl";
    case ast::Loader::text: return "text";
    case ast::Loader::kivsh: return "sh";
    case ast::Loader::sqlite: return "sqlite";
    case ast::Loader::sqlite_embedded: return "sqlite_embedded";
    case ast::Loader::html: return "html";
    case ast::Loader::yaml: return "yaml";
    case ast::Loader::json5: return "json5";
    case ast::Loader::md: return "md";
    default: return {};
    }
}

} // namespace

void Printer::print_import_record_path(const ImportRecord& record)
{
    char quote = quote_for(record.path, false);
    write_byte(quote);
    write_string_contents(record.path, writer_, quote, false, options_.json);
    write_byte(quote);
}

void Printer::print_import_attributes(const ImportRecord& record)
{
    const std::span<const ast::Loader> loaders = options_.import_attribute_loaders;
    // The record's position in import_records_ is its key into the loader table, so a record
    // stored elsewhere has no usable index and is printed without attributes.
    if (loaders.empty() || import_records_.empty() || &record < import_records_.data()
        || &record >= import_records_.data() + import_records_.size())
        return;
    const size_t index = size_t(&record - import_records_.data());
    if (index >= loaders.size())
        return;
    const std::string_view type = attribute_type_name(loaders[index]);
    if (type.empty())
        return;
    print_whitespacer(" with { type: \"", " with{type:\"");
    write(type);
    print_whitespacer("\" }", "\"}");
}

namespace {

// The shortest text that reads back as `value` (finite, not negative) into `out` (400 bytes): its
// shortest digits placed positionally (`.5`, `1500`) or with an exponent (`15e-8`, `6048e5`),
// whichever is shorter.
size_t shortest_number_text(double value, char* out)
{
    char buf[48];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, size_t(result.ptr - buf));
    const size_t e = text.find('e');
    char digits[24];
    size_t count = 0;
    for (char c : text.substr(0, e))
        if (c != '.' && count < sizeof digits)
            digits[count++] = c;
    int exponent = 0;
    // from_chars does not accept a leading plus sign, which to_chars writes in exponents such as
    // e+03, so it is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (count == 1 && digits[0] == '0') {
        out[0] = '0';
        return 1;
    }
    // value = digits * 10^last
    const int last = exponent - int(count) + 1;
    char exponent_text[8];
    const size_t exponent_length = size_t(std::to_chars(exponent_text, exponent_text + sizeof exponent_text, last).ptr - exponent_text);
    // Both lengths are worked out before anything is written, and a tie goes to the positional
    // form. For 1500 the digits are 15 and last is 2, so 15e2 and 1500 both take 4 characters and
    // 1500 is printed. For 604800000, 6048e5 takes 6 against 9.
    const size_t scientific = last == 0 ? count : count + 1 + exponent_length;
    const size_t positional = last >= 0 ? count + size_t(last) : exponent >= 0 ? count + 1 : size_t(-exponent) + count;
    size_t at = 0;
    if (scientific < positional) {
        std::memcpy(out, digits, count);
        at = count;
        if (last != 0) {
            out[at++] = 'e';
            std::memcpy(out + at, exponent_text, exponent_length);
            at += exponent_length;
        }
        return at;
    }
    if (last >= 0) {
        std::memcpy(out, digits, count);
        std::memset(out + count, '0', size_t(last));
        return count + size_t(last);
    }
    // The point falls inside the digits: 12.5 has digits 125 and exponent 1, so two digits go
    // before the point and one after it.
    if (exponent >= 0) {
        std::memcpy(out, digits, size_t(exponent) + 1);
        at = size_t(exponent) + 1;
        out[at++] = '.';
        std::memcpy(out + at, digits + exponent + 1, count - size_t(exponent) - 1);
        return count + 1;
    }
    // Values below one drop the leading zero: 0.05 has exponent -2, so one zero follows the point,
    // giving .05.
    out[at++] = '.';
    std::memset(out + at, '0', size_t(-exponent - 1));
    at += size_t(-exponent - 1);
    std::memcpy(out + at, digits, count);
    return at + count;
}

} // namespace

// Expects a finite value that is not negative; print_number deals with the sign, NaN and infinity
// first. The buffer holds even the longest positional form of a double, which runs to more than
// 300 characters.
void Printer::print_number_digits(double value)
{
    char buf[400];
    if (options_.minify_whitespace) {
        write(std::string_view(buf, shortest_number_text(value, buf)));
        return;
    }
    if (value < 4503599627370495.0 && value == std::floor(value)) {
        auto integer = static_cast<uint64_t>(value);
        // Without minifying, only these exact powers of ten get an exponent: 10000 prints as 1e4
        // but 20000 in full. The minified path above would print 2e4.
        switch (integer) {
        case 10000: write("1e4"); return;
        case 100000: write("1e5"); return;
        case 1000000: write("1e6"); return;
        case 10000000: write("1e7"); return;
        case 100000000: write("1e8"); return;
        case 1000000000: write("1e9"); return;
        default: break;
        }
        auto result = std::to_chars(buf, buf + sizeof buf, integer);
        write(std::string_view(buf, result.ptr - buf));
        return;
    }
    // Shortest digits that read back as the same double, positional notation.
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    write(std::string_view(buf, result.ptr - buf));
}

void Printer::print_number(double value, Level level)
{
    if (std::isnan(value)) {
        print_space_before_identifier();
        write("NaN");
        return;
    }
    // The sign bit is tested rather than value < 0 so that negative zero keeps its sign and prints
    // as -0.
    bool negative = std::signbit(value);
    auto space_after_minus = [&] {
        // A minus sign right after another would read as a decrement, so a - -1 keeps a space even
        // in minified output.
        if (prev_op_end_ == writer_.written && (prev_op_ == OpCode::un_neg || prev_op_ == OpCode::bin_sub))
            write_byte(' ');
    };
    if (std::isinf(value)) {
        bool use_name = options_.infinity_name && !options_.minify_syntax;
        // 1/0 is a division, so it needs parentheses wherever the context binds as tightly as
        // multiplication. The name Infinity does not, but a leading minus needs them in a prefix
        // or tighter position in either form.
        bool wrap = (!use_name && level >= Level::multiplicative) || (negative && level >= Level::prefix);
        if (wrap)
            write_byte('(');
        if (negative) {
            space_after_minus();
            write_byte('-');
        } else {
            print_space_before_identifier();
        }
        if (use_name)
            write("Infinity");
        else
            print_whitespacer("1 / 0", "1/0");
        if (wrap)
            write_byte(')');
        return;
    }
    if (negative) {
        // In a prefix or tighter position the minus would apply to the wrong operand or be a
        // syntax error, as in (-1) ** 2. This branch leaves prev_num_end_ alone because the output
        // ends in a parenthesis, not a digit.
        if (level >= Level::prefix) {
            write("(-");
            print_number_digits(-value);
            write_byte(')');
            return;
        }
        space_after_minus();
        write_byte('-');
        print_number_digits(-value);
        prev_num_end_ = writer_.written;
        return;
    }
    print_space_before_identifier();
    print_number_digits(value);
    prev_num_end_ = writer_.written;
}

void Printer::print_reg_exp_text(std::string_view text)
{
    // A slash directly before the expression's own opening slash would start a line comment, so a
    // division by a regular expression gets a space between them.
    if (!writer_.buffer.empty() && writer_.last_byte() == '/')
        write_byte(' ');
    // As written even in ASCII-only output: escapes would show in the expression's `source`.
    write(text);
    prev_reg_exp_end_ = writer_.written;
}

} // namespace kiv::printer
