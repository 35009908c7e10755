// Runs the tokenizer over cases the html5lib harness sends on standard input and prints the tokens
// it finds, decoded as the standard's tree would see them, once with each case's input whole and
// once fed a byte at a time. Framing in: "<state> <tag length> <input length>\n<tag><input>";
// out: one token per line, fields as "<length>:<bytes>", each pass ended by "E".
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "html/tokenizer.h"

using namespace kiv::html;

namespace {

// The length in front lets a value hold colons, newlines or zero bytes without escaping. It counts
// bytes, not characters: "a:b" becomes "3:a:b".
void field(std::string& out, std::string_view bytes)
{
    out += std::to_string(bytes.size());
    out += ':';
    out.append(bytes);
}

// Turns each token into a line of out as the tokenizer reports it. Tokens carry offsets rather
// than text, so buffer must point at the very string being fed before the first feed.
class Printer final : public TokenSink {
public:
    std::string out;
    const std::string* buffer = nullptr;

private:
    // Raw text gathered over several calls. It has to be a copy, because run() removes used bytes
    // from the buffer between feeds.
    std::string run_;

public:

    bool on_token(Token& token) override
    {
        const auto view = [&](Range range) { return std::string_view(buffer->data() + range.begin, range.size()); };
        std::string scratch, value;
        switch (token.kind) {
        case Token::text:
            // A run of text may come in chunks; references decode over the whole run.
            run_.append(view(token.data));
            // Fed a byte at a time, "&amp;" can arrive in pieces, and none of them is a reference
            // by itself. So nothing is decoded until the last chunk.
            if (!token.last)
                break;
            decode_text(run_, token.text_mode, scratch);
            run_.clear();
            if (!scratch.empty()) {
                out += 'T';
                field(out, scratch);
                out += '\n';
            }
            break;
        case Token::start_tag:
        case Token::end_tag: {
            out += token.kind == Token::start_tag ? 'S' : 'X';
            lower_name(view(token.name), scratch);
            field(out, scratch);
            if (token.kind == Token::start_tag) {
                std::vector<std::string> names;
                // Built apart from out because the count is printed first and is known only once
                // repeats are dropped. Names are compared in lower case, so an "a" tag with HREF=1
                // and then href=2 prints "S1:a1;4:href1:10".
                std::string attributes;
                for (const AttributeRange& attribute : *token.attributes) {
                    lower_name(view(attribute.name), scratch);
                    bool seen = false;
                    for (const std::string& name : names)
                        seen = seen || name == scratch;
                    if (seen)
                        continue;  // the first of a name wins
                    names.push_back(scratch);
                    decode_attribute_value(view(attribute.value), value);
                    field(attributes, scratch);
                    field(attributes, value);
                }
                out += std::to_string(names.size()) + ';';
                out += attributes;
                out += token.self_closing ? '1' : '0';
            }
            out += '\n';
            break;
        }
        case Token::comment: {
            out += 'C';
            std::string_view data = view(token.data);
            scratch.clear();
            for (char c : data) {
                // A zero byte is shown as U+FFFD, which is three bytes in UTF-8, so the printed
                // length can exceed that of the raw range.
                if (c == '\0')
                    scratch += "\xEF\xBF\xBD";
                else
                    scratch += c;
            }
            field(out, scratch);
            out += '\n';
            break;
        }
        case Token::doctype: {
            out += 'D';
            // Keeps a missing part apart from an empty one: "-" against "+0:". The name is put in
            // lower case, while the identifiers keep theirs. A doctype with just the name html
            // prints "D+4:html--1".
            const auto optional = [&](bool present, std::string_view raw, bool lower) {
                if (!present) {
                    out += '-';
                    return;
                }
                out += '+';
                scratch.clear();
                if (lower) {
                    lower_name(raw, scratch);
                } else {
                    for (char c : raw) {
                        if (c == '\0')
                            scratch += "\xEF\xBF\xBD";
                        else
                            scratch += c;
                    }
                }
                field(out, scratch);
            };
            optional(token.has_name, view(token.name), true);
            optional(token.has_public_id, view(token.public_id), false);
            optional(token.has_system_id, view(token.system_id), false);
            // The flag says the doctype is correct, so it is the reverse of force_quirks.
            out += token.force_quirks ? '0' : '1';
            out += '\n';
            break;
        }
        }
        return true;
    }
};

void run(int state, const std::string& tag, const std::string& input, bool bytewise, std::string& out)
{
    Printer printer;
    Tokenizer tokenizer(printer);
    // State and tag are set before any input, since a case may start inside raw text, where only
    // an end tag matching the last start tag closes it.
    tokenizer.set_last_start_tag(tag);
    tokenizer.set_text_mode(static_cast<TextMode>(state));
    std::string buffer;
    printer.buffer = &buffer;
    // Drops the bytes the tokenizer no longer needs. The erase and the shift must use the same
    // number, or its stored offsets would point at the wrong bytes: with keep at 5, the byte at
    // offset 5 moves to 0.
    const auto compact = [&]() {
        uint32_t keep = tokenizer.retained_from();
        buffer.erase(0, keep);
        tokenizer.shift(keep);
    };
    if (bytewise) {
        for (char c : input) {
            buffer.push_back(c);
            tokenizer.feed(buffer, false);
            compact();
        }
    } else {
        buffer = input;
        tokenizer.feed(buffer, false);
        compact();
    }
    // Marks the end of input, which lets the tokenizer finish what it held back. Both modes need
    // it, even for an empty case.
    tokenizer.feed(buffer, true);
    out += printer.out;
    out += "E\n";
}

}  // namespace

int main()
{
    std::ios::sync_with_stdio(false);
    int state;
    size_t tag_size, input_size;
    std::string out;
    while (std::cin >> state >> tag_size >> input_size) {
        // Reading the numbers leaves the newline that ends the header. Exactly one character is
        // dropped, as the tag and input may begin with white space of their own.
        std::cin.get();
        std::string tag(tag_size, '\0'), input(input_size, '\0');
        std::cin.read(tag.data(), tag_size);
        std::cin.read(input.data(), input_size);
        // The standard's input stream turns CR LF and lone CR into LF before tokenizing.
        std::string normalized;
        // "a\r\n\rb" becomes "a\n\nb". This is done before either pass, so feeding single bytes
        // cannot split a CR LF pair.
        for (size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '\r') {
                normalized += '\n';
                if (i + 1 < input.size() && input[i + 1] == '\n')
                    ++i;
            } else {
                normalized += input[i];
            }
        }
        run(state, tag, normalized, false, out);
        run(state, tag, normalized, true, out);
        // Writes by length, because the tokens may contain zero bytes.
        fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    return 0;
}
