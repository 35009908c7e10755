// URLPattern's engine: the tokenizer, the pattern parser, the component compiler, dictionary
// processing with the URL-part canonicalizers (over the engine library's URL), the constructor
// string parser, creation and matching.
#include "engine/engine_pch.h"

#include "web/url_pattern.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/VM.h>
#include <unicode/uchar.h>
#include <wtf/URL.h>
#include <wtf/text/StringBuilder.h>

namespace kiv::web::url_pattern {

namespace {

// The error half of an Outcome. Functions that return Outcome<T> can return it directly, and
// callers pick it out again with std::get_if<Failure> or take().
Failure fail(ASCIILiteral message) { return Failure { WTF::String(message) }; }

// Name code points: the first must be ID_Start, "$" or "_"; later ones ID_Continue, "$", "_",
// ZWNJ or ZWJ.
bool is_valid_name_code_point(char32_t c, bool first)
{
    if (c == '$' || c == '_')
        return true;
    if (first)
        return u_hasBinaryProperty(c, UCHAR_ID_START);
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

// Each step reads the code point at index_ into cp_, with next_ just past it, and then add()
// appends a token and moves index_ on. Token text is a view of the input, so the input has to
// outlive the tokens. run() moves its results out, so one object serves for one run.
class Tokenizer {
public:
    Tokenizer(WTF::StringView input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    // Cuts the input into tokens and closes with an empty End token at the input's length, so a
    // successful result holds at least one token. Parser::run() insists on that End, and
    // ConstructorStringParser::safe_token() falls back on it. The pattern "/:id*" gives Char "/",
    // Name "id", Asterisk and End, with indexes 0, 1, 4 and 5.
    Outcome<WTF::Vector<Token>> run()
    {
        unsigned length = input_.length();
        while (index_ < length) {
            seek_and_get(index_);
            if (cp_ == '*') {
                add_default(TokenType::Asterisk);
                continue;
            }
            if (cp_ == '+' || cp_ == '?') {
                add_default(TokenType::OtherModifier);
                continue;
            }
            if (cp_ == '\\') {
                // A backslash at the very end has nothing to escape. In lenient mode error() has
                // already moved index_ to the end, so the continue below leaves the loop.
                if (index_ == length - 1) {
                    if (!error(next_, index_, "No character is provided after escape."_s))
                        return std::move(failure_);
                    continue;
                }
                // The token's text is the escaped code point alone, while its index stays at the
                // backslash. The second seek moves next_ past that code point, both units of a
                // surrogate pair included.
                unsigned escaped = next_;
                seek_and_get(next_);
                add_with_default_length(TokenType::EscapedChar, next_, escaped);
                continue;
            }
            if (cp_ == '{') {
                add_default(TokenType::Open);
                continue;
            }
            if (cp_ == '}') {
                add_default(TokenType::Close);
                continue;
            }
            if (cp_ == ':') {
                // The scan reads one code point beyond the name, which leaves next_ too far on, so
                // name_position marks the end instead. For ":id/" the name starts at 1, reading
                // "/" leaves next_ at 4, and name_position stays 3.
                unsigned name_start = next_, name_position = next_;
                while (name_position < length) {
                    seek_and_get(name_position);
                    if (!is_valid_name_code_point(cp_, name_position == name_start))
                        break;
                    name_position = next_;
                }
                if (name_position <= name_start) {
                    failure_ = Failure { makeString("Name position "_s, name_position, " is less than name start "_s, name_start) };
                    if (!error(name_start, index_, {}))
                        return std::move(failure_);
                    continue;
                }
                add_with_default_length(TokenType::Name, name_position, name_start);
                continue;
            }
            if (cp_ == '(') {
                // False comes back only under the strict policy. For a malformed group in lenient
                // mode regexp() has emitted the "(" as InvalidChar, and the loop goes on right
                // after it.
                if (!regexp(length))
                    return std::move(failure_);
                continue;
            }
            add_default(TokenType::Char);
        }
        add_with_default_length(TokenType::End, index_, index_);
        return std::move(tokens_);
    }

private:
    // One code point at `position`: a surrogate pair of a 16-bit input reads as one.
    void seek_and_get(unsigned position)
    {
        // Callers check `position` against the length before they call; only the trail unit is
        // bounds-checked here.
        char16_t unit = input_[position];
        next_ = position + 1;
        cp_ = unit;
        if (!input_.is8Bit() && U16_IS_LEAD(unit) && next_ < input_.length() && U16_IS_TRAIL(input_[next_])) {
            cp_ = U16_GET_SUPPLEMENTARY(unit, input_[next_]);
            next_++;
        }
    }

    // The token is recorded at index_, and index_ then jumps to next_position, which is what moves
    // the main loop forward. value_position may lie past index_ to leave syntax out of the text,
    // such as the ":" of a name or the "(" of a group.
    void add(TokenType type, unsigned next_position, unsigned value_position, unsigned value_length)
    {
        tokens_.append(Token { type, index_, input_.substring(value_position, value_length) });
        index_ = next_position;
    }
    // Takes the text up to next_position. A Regexp token calls add() itself, because its closing
    // ")" must be consumed but kept out of the text.
    void add_with_default_length(TokenType type, unsigned next_position, unsigned value_position)
    {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(TokenType type) { add_with_default_length(type, next_, index_); }

    // Strict: records the failure (a null `message` keeps the one already set) and answers false.
    // Lenient: an InvalidChar token of the text up to `next_position`.
    bool error(unsigned next_position, unsigned value_position, ASCIILiteral message)
    {
        if (policy_ == TokenizePolicy::Strict) {
            if (!message.isNull())
                failure_ = fail(message);
            return false;
        }
        add_with_default_length(TokenType::InvalidChar, next_position, value_position);
        return true;
    }

    // A balanced "(" ... ")" group from the "(" at index_.
    bool regexp(unsigned length)
    {
        // Depth starts at 1 for the "(" already read. The early returns pass `start` to error(),
        // so a lenient scan resumes just after that "(" and not where this loop stopped.
        unsigned depth = 1;
        unsigned start = next_, position = next_;
        while (position < length) {
            seek_and_get(position);
            if (!isASCII(cp_))
                return error(start, index_, "Current codepoint is not ascii"_s);
            // generate_regex_and_names() puts its own parentheses around the expression. A leading
            // "?" would change their meaning: "?:x" would become "(?:x)", which captures nothing,
            // and the names would no longer line up with the captures.
            if (position == start && cp_ == '?')
                return error(start, index_, "Regex cannot start with modifier."_s);
            // The escaped code point is skipped together with its backslash, so "\)" does not
            // close the group and "\(" does not open one.
            if (cp_ == '\\') {
                if (position == length - 1)
                    return error(start, index_, "No character is provided after escape."_s);
                seek_and_get(next_);
                if (!isASCII(cp_))
                    return error(start, index_, "Current codepoint is not ascii"_s);
                position = next_;
                continue;
            }
            if (cp_ == ')') {
                if (--depth == 0) {
                    position = next_;
                    break;
                }
            } else if (cp_ == '(') {
                // A nested group has to begin with "(?". A plain "(" would add a capture that has
                // no entry in the list of names.
                depth++;
                if (position == length - 1)
                    return error(start, index_, "No closing token is provided by end of string."_s);
                // Looking ahead for the "?" moved next_, so it is put back. The next pass then
                // reads the "?" as ordinary text, and since its position is not `start`, the rule
                // about a leading "?" does not apply.
                unsigned temporary = next_;
                seek_and_get(next_);
                if (cp_ != '?')
                    return error(start, index_, "Required OtherModifier token is not provided in regex."_s);
                next_ = temporary;
            }
            position = next_;
        }
        if (depth)
            return error(start, index_, "Current open token does not have a corresponding close token."_s);
        // `position` is just past the ")", which the extra 1 takes off again. For "(ab)" at index
        // 0, start is 1 and position is 4, so the length is 2; "()" gives 0 and is refused.
        unsigned expression_length = position - start - 1;
        if (!expression_length)
            return error(start, index_, "Regex length is zero."_s);
        add(TokenType::Regexp, position, start, expression_length);
        return true;
    }

    WTF::StringView input_;
    TokenizePolicy policy_;
    WTF::Vector<Token> tokens_;
    unsigned index_ = 0;
    unsigned next_ = 0;
    char32_t cp_ = 0;
    Failure failure_;
};

// Tells the automatic names of unnamed groups ("0", "1", ...) from written ones. A written name
// cannot begin with a digit, because digits are not ID_Start.
bool starts_with_ascii_digit(const WTF::String& text)
{
    return !text.isEmpty() && isASCIIDigit(text[0]);
}

WTF::String modifier_string(Modifier modifier)
{
    switch (modifier) {
    case Modifier::None:
        return emptyString();
    case Modifier::Optional:
        return "?"_s;
    case Modifier::ZeroOrMore:
        return "*"_s;
    case Modifier::OneOrMore:
        return "+"_s;
    }
    return emptyString();
}

// Puts a backslash before each character of `text` that occurs in `specials`, which must be ASCII.
// Text without any of them takes the first return and needs no builder.
WTF::String escape_with(WTF::StringView text, const char* specials)
{
    // The range check comes before the cast, which would otherwise cut U+012A down to 0x2A and
    // take it for "*". The final `&& c` is there because strchr() also finds the terminating NUL,
    // so a NUL in the text would count as special.
    auto special = [&](char16_t c) { return c < 0x80 && strchr(specials, static_cast<char>(c)) && c; };
    bool any = false;
    for (unsigned i = 0; i < text.length() && !any; i++)
        any = special(text[i]);
    if (!any)
        return text.toString();
    WTF::StringBuilder builder;
    for (unsigned i = 0; i < text.length(); i++) {
        char16_t c = text[i];
        if (special(c))
            builder.append('\\');
        builder.append(c);
    }
    return builder.toString();
}

// Turns the tokens of one component into parts: fixed text, or a group with its name, prefix,
// suffix and modifier. Literal text gathers in pending_ until a group or the end forces it out as
// one part. The tokens and options are held by reference and must outlive the parser.
class Parser {
public:
    Parser(const WTF::Vector<Token>& tokens, const CompileOptions& options, EncodingCallbackType callback)
        : tokens_(tokens)
        , options_(options)
        , callback_(callback)
        , segment_wildcard_(segment_wildcard_regexp(options.delimiter_code_point))
    {
    }

    // Each pass tries the readings in a fixed order: a group with an optional character before it,
    // then a literal character, then a "{...}" group, then the end. A token that fits none of
    // them, such as a stray "}", fails when End is demanded. Consuming End moves index_ past the
    // last token and so ends the loop.
    Outcome<WTF::Vector<Part>> run()
    {
        while (index_ < tokens_.size()) {
            // This character may turn out to be the prefix of a group that follows. An escaped
            // character is not considered for that, so in a pathname "/:id" has the prefix "/"
            // while "\/:id" has fixed text "/" and a group without a prefix.
            Token char_token = try_consume(TokenType::Char);
            Token name_token = try_consume(TokenType::Name);
            Token regex_or_wildcard = try_consume_regex_or_wildcard(name_token);
            if (name_token.index || regex_or_wildcard.index) {
                WTF::String prefix = char_token.index ? char_token.value.toString() : emptyString();
                // A character other than the component's prefix is plain text and joins the fixed
                // run before the group. With the prefix "/", "a:id" gives the fixed text "a" and
                // then the group "id".
                if (!prefix.isEmpty() && prefix != options_.prefix_code_point) {
                    pending_.append(prefix);
                    prefix = emptyString();
                }
                if (!flush_pending())
                    return std::move(failure_);
                Token modifier = try_consume_modifier();
                if (!add_part(prefix, name_token, regex_or_wildcard, emptyString(), modifier))
                    return std::move(failure_);
                continue;
            }
            Token fixed = char_token.index ? char_token : try_consume(TokenType::EscapedChar);
            if (fixed.index) {
                pending_.append(fixed.value);
                continue;
            }
            // In "{prefix:name(regexp)suffix}" each piece may be missing. Without a name or
            // expression the first consume_text() takes all the text, so the suffix is then empty.
            if (try_consume(TokenType::Open).index) {
                WTF::String prefix = consume_text();
                name_token = try_consume(TokenType::Name);
                regex_or_wildcard = try_consume_regex_or_wildcard(name_token);
                WTF::String suffix = consume_text();
                if (!consume_required(TokenType::Close))
                    return std::move(failure_);
                Token modifier = try_consume_modifier();
                if (!add_part(prefix, name_token, regex_or_wildcard, suffix, modifier))
                    return std::move(failure_);
                continue;
            }
            // Fixed text still pending at the end becomes the last part before End is consumed.
            if (!flush_pending() || !consume_required(TokenType::End))
                return std::move(failure_);
        }
        return std::move(parts_);
    }

private:
    // Answers a default token, whose index is unset, when the next token has another type. Callers
    // test `index` for presence and not for its value, so a token at position 0 counts as found.
    Token try_consume(TokenType type)
    {
        if (index_ < tokens_.size() && tokens_[index_].type == type)
            return tokens_[index_++];
        return {};
    }
    // "*" has its own token type because it is also a wildcard. Here, straight after a group, it
    // can only be a modifier.
    Token try_consume_modifier()
    {
        Token token = try_consume(TokenType::OtherModifier);
        return token.index ? token : try_consume(TokenType::Asterisk);
    }
    // After a name an asterisk is left alone, since it is that name's modifier: ":path*" repeats
    // the group "path", whereas "*" by itself is a wildcard.
    Token try_consume_regex_or_wildcard(const Token& name_token)
    {
        Token token = try_consume(TokenType::Regexp);
        if (!token.index && !name_token.index)
            token = try_consume(TokenType::Asterisk);
        return token;
    }
    bool consume_required(TokenType type)
    {
        if (try_consume(type).index)
            return true;
        failure_ = fail("Null token was produced when consuming a required token."_s);
        return false;
    }
    // Joins the literal and escaped characters up to the first other token. The result may be
    // empty, and nothing is encoded yet; add_part() does that.
    WTF::String consume_text()
    {
        WTF::StringBuilder text;
        while (true) {
            Token token = try_consume(TokenType::Char);
            if (!token.index)
                token = try_consume(TokenType::EscapedChar);
            if (!token.index)
                break;
            text.append(token.value);
        }
        return text.toString();
    }

    // Canonicalizes literal text for this component. On failure the reason goes to failure_ and
    // `out` is left as it was, so callers need only pass the false on.
    bool encode(const WTF::String& value, WTF::String& out)
    {
        auto encoded = call_encoding_callback(callback_, value);
        if (auto* failure = std::get_if<Failure>(&encoded)) {
            failure_ = std::move(*failure);
            return false;
        }
        out = std::get<WTF::String>(std::move(encoded));
        return true;
    }

    // Encodes the gathered run as one text, because a canonicalizer may need to see it whole: a
    // host label with non-ASCII letters cannot be converted letter by letter. An empty run adds no
    // part.
    bool flush_pending()
    {
        if (pending_.isEmpty())
            return true;
        WTF::String text = pending_.toString();
        pending_.clear();
        Part part;
        if (!encode(text, part.value))
            return false;
        parts_.append(std::move(part));
        return true;
    }

    // Appends the part for one group. False means that failure_ is set. True does not promise a
    // new part: plain braces go back to pending_, and empty braces with a modifier add nothing.
    bool add_part(const WTF::String& prefix, const Token& name_token, const Token& regex_or_wildcard, const WTF::String& suffix, const Token& modifier_token)
    {
        Modifier modifier = Modifier::None;
        if (modifier_token.index) {
            if (modifier_token.value == "?"_s)
                modifier = Modifier::Optional;
            else if (modifier_token.value == "*"_s)
                modifier = Modifier::ZeroOrMore;
            else if (modifier_token.value == "+"_s)
                modifier = Modifier::OneOrMore;
        }
        // Braces around bare text mean nothing without a modifier, so the text rejoins the run
        // around it: "a{b}c" ends up as the single fixed part "abc".
        if (!name_token.index && !regex_or_wildcard.index && modifier == Modifier::None) {
            pending_.append(prefix);
            return true;
        }
        // The text before the group must become its own part first, or the parts would be out of
        // order.
        if (!flush_pending())
            return false;
        if (!name_token.index && !regex_or_wildcard.index) {
            if (prefix.isEmpty())
                return true;
            Part part;
            part.modifier = modifier;
            if (!encode(prefix, part.value))
                return false;
            parts_.append(std::move(part));
            return true;
        }
        WTF::String expression;
        // A name alone matches one segment, an asterisk matches anything, and a written expression
        // stands as it is.
        if (!regex_or_wildcard.index)
            expression = segment_wildcard_;
        else if (regex_or_wildcard.type == TokenType::Asterisk)
            expression = ".*"_s;
        else
            expression = regex_or_wildcard.value.toString();
        Part part;
        part.type = PartType::Regexp;
        part.value = expression;
        // A written expression that equals one of the two wildcards becomes that wildcard, so
        // "(.*)" and "*" give the same kind of part. It also keeps such a group from counting in
        // has_regexp_groups.
        if (expression == segment_wildcard_) {
            part.type = PartType::SegmentWildcard;
            part.value = emptyString();
        } else if (expression == ".*"_s) {
            part.type = PartType::FullWildcard;
            part.value = emptyString();
        }
        part.modifier = modifier;
        part.name = name_token.index ? name_token.value.toString() : WTF::String::number(next_numeric_name_++);
        // Names become the keys of the match result, so ":a/:a" within one component is an error.
        // Other components have their own parser and may use the name again.
        for (const Part& existing : parts_) {
            if (existing.name == part.name) {
                failure_ = fail("Duplicate name token produced when adding to parser part list."_s);
                return false;
            }
        }
        if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix))
            return false;
        parts_.append(std::move(part));
        return true;
    }

    const WTF::Vector<Token>& tokens_;
    const CompileOptions& options_;
    EncodingCallbackType callback_;
    WTF::String segment_wildcard_;
    WTF::Vector<Part> parts_;
    WTF::StringBuilder pending_;
    size_t index_ = 0;
    uint32_t next_numeric_name_ = 0;
    Failure failure_;
};

// A code point at the start of `text` that may continue a name (a surrogate pair is one).
bool starts_with_name_continuation(const WTF::String& text)
{
    if (text.isEmpty())
        return false;
    char32_t c = text[0];
    if (!text.is8Bit() && U16_IS_LEAD(c) && text.length() > 1 && U16_IS_TRAIL(text[1]))
        c = U16_GET_SUPPLEMENTARY(c, text[1]);
    return is_valid_name_code_point(c, false);
}

// The dummy URL the URL-part canonicalizers set values on.
WTF::URL dummy_url()
{
    return WTF::URL(WTF::URL(), "https://w/"_s);
}

// Compares literal, lower-case text. A protocol that is itself a pattern, such as "http{s}?",
// equals none of these; protocol_matches_special_scheme() is the test for that.
bool is_special_scheme(WTF::StringView protocol)
{
    return protocol == "ftp"_s || protocol == "file"_s || protocol == "http"_s || protocol == "https"_s || protocol == "ws"_s || protocol == "wss"_s;
}

// Drops one trailing ":" in both modes. A pattern stops there, because its syntax would not
// survive URL parsing; compile_component() later sends its literal pieces through here as
// StringType::Url.
Outcome<WTF::String> canonicalize_protocol(const WTF::String& value, StringType type)
{
    if (value.isEmpty())
        return value;
    WTF::String stripped = value.endsWith(':') ? value.left(value.length() - 1) : value;
    if (type == StringType::Pattern)
        return stripped;
    WTF::URL url(WTF::URL(), makeString(stripped, "://w/"_s));
    if (!url.isValid())
        return fail("Invalid input to canonicalize a URL protocol string."_s);
    return url.protocol().toString();
}

// The URL setter supplies the percent-encoding. Patterns pass through untouched, since characters
// such as "{" and ":" are still syntax there.
WTF::String canonicalize_username(const WTF::String& value, StringType type)
{
    if (value.isEmpty() || type == StringType::Pattern)
        return value;
    WTF::URL url = dummy_url();
    url.setUser(value);
    return url.encodedUser().toString();
}

WTF::String canonicalize_password(const WTF::String& value, StringType type)
{
    if (value.isEmpty() || type == StringType::Pattern)
        return value;
    WTF::URL url = dummy_url();
    url.setPassword(value);
    WTF::StringView password = url.encodedPassword();
    // An empty password is answered as a null string. match() reads null and empty text alike.
    return password.isEmpty() ? WTF::String() : password.toString();
}

// setHost() both validates and normalises the host, and its refusal is the only failure here. An
// empty or null value is returned as it came, so "absent" stays distinct from "given".
Outcome<WTF::String> canonicalize_hostname(const WTF::String& value, StringType type)
{
    if (value.isEmpty() || type == StringType::Pattern)
        return value;
    WTF::URL url = dummy_url();
    if (!url.setHost(value))
        return fail("Invalid input to canonicalize a URL host string."_s);
    return url.host().toString();
}

// The leading "?" is dropped in both modes, since a component is compared without its delimiter.
// For a real value the dummy URL's setter then does the encoding.
WTF::String canonicalize_search(const WTF::String& value, StringType type)
{
    if (value.isEmpty())
        return value;
    WTF::String stripped = value.startsWith('?') ? value.substring(1) : value;
    if (type == StringType::Pattern)
        return stripped;
    WTF::URL url = dummy_url();
    url.setQuery(stripped);
    return url.hasQuery() ? url.query().toString() : WTF::String();
}

// Works as canonicalize_search() does, with "#" as the delimiter and the fragment's own encoding
// rules.
WTF::String canonicalize_hash(const WTF::String& value, StringType type)
{
    if (value.isEmpty())
        return value;
    WTF::String stripped = value.startsWith('#') ? value.substring(1) : value;
    if (type == StringType::Pattern)
        return stripped;
    WTF::URL url = dummy_url();
    url.setFragmentIdentifier(stripped);
    return url.hasFragmentIdentifier() ? url.fragmentIdentifier().toString() : WTF::String();
}

// A pathname piece from the middle of a pattern need not begin with "/", but a URL path does. Such
// a piece gets a temporary "/-" in front, which is cut off again afterwards.
WTF::String canonicalize_pathname(const WTF::String& value)
{
    if (value.isEmpty())
        return value;
    bool leading_slash = value.startsWith('/');
    WTF::URL url = dummy_url();
    // The "-" keeps a piece that begins with dots from being read as a dot segment: "." on its own
    // would become "/." and vanish, while "/-." survives and gives back ".".
    url.setPath(leading_slash ? value : makeString("/-"_s, value));
    WTF::String path = url.path().toString();
    if (leading_slash)
        return path;
    // Dot segments can swallow the temporary prefix: "a/.." is set as "/-a/.." and comes back as
    // "/". With nothing left after two characters the answer is empty.
    return path.length() < 3 ? emptyString() : path.substring(2);
}

// Parses the value behind a throwaway scheme that is not special, so the parser applies its rules
// for such URLs and does not force a leading "/".
Outcome<WTF::String> canonicalize_opaque_pathname(const WTF::String& value)
{
    if (value.isEmpty())
        return value;
    WTF::URL url(WTF::URL(), makeString("a:"_s, value));
    if (!url.isValid())
        return fail("Invalid input to canonicalize a URL opaque path string."_s);
    return url.path().toString();
}

// Checks characters only, because a pattern may hand over a fragment of an address: hex digits,
// ":" and brackets pass, and letters are lower-cased. "[2001:DB8::1]" gives "[2001:db8::1]"; the
// structure is not verified and zeros are not shortened.
Outcome<WTF::String> canonicalize_ipv6_hostname(const WTF::String& value)
{
    WTF::StringBuilder result;
    for (unsigned i = 0; i < value.length(); i++) {
        char16_t c = value[i];
        if (!isASCIIHexDigit(c) && c != ':' && c != '[' && c != ']')
            return fail("Invalid input to canonicalize a URL IPv6 host string."_s);
        result.append(toASCIILower(c));
    }
    // A null value stays null and is not turned into an empty string.
    return value.isNull() ? value : result.toString();
}

// Tab, line feed and carriage return skipped; digits up to the first other unit; nothing for no
// digits or the protocol's default port.
Outcome<WTF::String> canonicalize_port(const WTF::String& value, WTF::StringView protocol, bool with_protocol)
{
    if (value.isEmpty())
        return value;
    uint32_t port = 0;
    bool digits = false;
    for (unsigned i = 0; i < value.length(); i++) {
        char16_t c = value[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        // Something must have been read before other text may end the number: "8080abc" gives
        // 8080, but "abc" is an error.
        if (!isASCIIDigit(c)) {
            if (!digits)
                return fail("Invalid input to canonicalize a URL port string."_s);
            break;
        }
        digits = true;
        // The limit is tested after each digit, so the value never exceeds 65535 * 10 + 9 = 655359
        // and cannot overflow 32 bits, however long the input.
        port = port * 10 + (c - '0');
        if (port > 65535)
            return fail("Invalid input to canonicalize a URL port string."_s);
    }
    if (!digits)
        return emptyString();
    // A URL does not keep its scheme's default port, so "443" with "https" has to become empty to
    // compare equal. Fixed text inside a port pattern comes without a protocol and skips this
    // step.
    if (with_protocol && WTF::isDefaultPortForProtocol(static_cast<uint16_t>(port), protocol))
        return emptyString();
    return WTF::String::number(port);
}

// A base URL is literal text. When it is put into a pattern, its special characters are escaped so
// that they match themselves: "/a+b" becomes "/a\+b".
WTF::String process_base_url_string(const WTF::String& value, StringType type)
{
    return type == StringType::Url ? value : escape_pattern_string(value);
}

// In a pattern the leading slash may also be escaped or open a group, so "\/a" and "{/a}?" count
// as absolute. A real URL value has only the plain form.
bool is_absolute_pathname(const WTF::String& value, StringType type)
{
    if (value.isEmpty())
        return false;
    if (value[0] == '/')
        return true;
    if (type == StringType::Url || value.length() < 2)
        return false;
    return (value[0] == '\\' || value[0] == '{') && value[1] == '/';
}

// The first `Failure` of an outcome into `failure`; false when there was one.
template<typename T>
bool take(Outcome<T>&& outcome, T& out, Failure& failure)
{
    // On failure `out` keeps its old value; on success `failure` is untouched. That lets callers
    // chain several calls with one shared Failure and stop at the first error.
    if (auto* error = std::get_if<Failure>(&outcome)) {
        failure = std::move(*error);
        return false;
    }
    out = std::get<T>(std::move(outcome));
    return true;
}

// Runs a component's expression once from position 0: the captures, or nothing for no match.
std::optional<WTF::Vector<int>> run_expression(JSC::JSGlobalObject* global, const Component& component, const WTF::String& text)
{
    WTF::Vector<int> ovector;
    // Matching updates the expression's compiled code, not its meaning.
    auto* expression = const_cast<JSC::RegExp*>(component.regular_expression.get());
    // The captures come back as pairs of start and end offsets, with pair 0 for the whole match. A
    // null text is matched as empty text.
    int at = expression->match(global, WTF::StringView(text.isNull() ? emptyString() : text), 0, ovector);
    if (at < 0)
        return std::nullopt;
    return ovector;
}

// Recognises an IPv6 host by its opening bracket, which may be plain, escaped or first in a group:
// "[", "\[" or "{[". URLPattern::create() picks the host's encoding callback by this.
bool is_ipv6_pattern(const WTF::String& hostname)
{
    if (hostname.length() < 2)
        return false;
    return hostname[0] == '[' || ((hostname[0] == '\\' || hostname[0] == '{') && hostname[1] == '[');
}

// Constructor strings.
class ConstructorStringParser {
public:
    // Authority is a look-ahead state with no component of its own: it finds out whether an "@"
    // follows, then goes back and reads the same text as a username or a hostname. Init looks
    // ahead in the same way for a protocol.
    enum class State : uint8_t { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    ConstructorStringParser(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringView input)
        : vm_(vm)
        , global_(global)
        , input_(input)
    {
    }

    Init run()
    {
        // Lenient tokenizing does not produce a Failure, since it turns errors into InvalidChar
        // tokens, so the token vector can be taken without a check.
        tokens_ = std::get<WTF::Vector<Token>>(tokenize(input_, TokenizePolicy::Lenient));
        while (token_index_ < tokens_.size()) {
            // One step per token is the default. rewind() and change_state() set it to 0, because
            // they have already placed token_index_ on the token to read next.
            token_increment_ = 1;
            const Token& token = tokens_[token_index_];
            if (token.type == TokenType::End) {
                // The whole input went by without a protocol separator, so it is relative. Reading
                // starts again at the first token, as a hash, a search or otherwise a pathname:
                // "/foo" comes through here and ends with the pathname "/foo".
                if (state_ == State::Init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind();
                    state_ = State::Hostname;
                    token_index_ += token_increment_;
                    continue;
                }
                // Leaving the last state is what stores its component.
                change_state(State::Done, 0);
                break;
            }
            // Separators inside "{...}" do not split the string. The tokens of a group are passed
            // over until the depth is 0 again.
            if (token.type == TokenType::Open) {
                group_depth_++;
                token_index_++;
                continue;
            }
            if (group_depth_ > 0) {
                if (token.type == TokenType::Close) {
                    group_depth_--;
                } else {
                    token_index_++;
                    continue;
                }
            }
            apply_state_rule();
            token_index_ += token_increment_;
        }
        // A hostname without a port means the default port. Left null, the port would become "*"
        // in URLPattern::create() and match any port. A relative string has no hostname here and
        // keeps its null port, so that the base URL can supply it.
        if (!result_.hostname.isNull() && result_.port.isNull())
            result_.port = emptyString();
        return std::move(result_);
    }

private:
    // Looks at the one token at token_index_ and may change state. If it does not, run() steps on
    // and the token simply belongs to the current component.
    void apply_state_rule()
    {
        switch (state_) {
        case State::Init:
            // Found a protocol, so its text is read again from the start in the state that stores
            // it. A ":" directly followed by a name is one Name token and does not count:
            // "data:foo" has no protocol here, while "data\:foo" does.
            if (is_char(token_index_, ':')) {
                rewind();
                state_ = State::Protocol;
            }
            break;
        case State::Protocol:
            if (is_char(token_index_, ':')) {
                // Must run before the change of state, since it reads the protocol from
                // component_start_ up to the current ":", and since the branches below depend on
                // the flag it sets.
                if (!compute_special_scheme_flag())
                    break;
                // "://" always leads to an authority and its three tokens are skipped. A special
                // scheme gets one even without the slashes. Otherwise what follows the ":" is a
                // pathname.
                if (is_char(token_index_ + 1, '/') && is_char(token_index_ + 2, '/'))
                    change_state(State::Authority, 3);
                else if (protocol_is_special_)
                    change_state(State::Authority, 1);
                else
                    change_state(State::Pathname, 1);
            }
            break;
        case State::Authority:
            // An "@" proves that there are credentials. A path, search or hash that comes first
            // proves that there are none. Either way the text since the slashes is read again in
            // the right state.
            if (is_char(token_index_, '@')) {
                rewind();
                state_ = State::Username;
            } else if (is_char(token_index_, '/') || is_search_prefix() || is_hash_prefix()) {
                rewind();
                state_ = State::Hostname;
            }
            break;
        case State::Username:
            if (is_char(token_index_, ':'))
                change_state(State::Password, 1);
            else if (is_char(token_index_, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_char(token_index_, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            // Colons within brackets belong to an IPv6 address. In "[::1]:8080" the depth is 1 for
            // the first two colons and 0 for the third, which starts the port. A move to Pathname
            // skips no token, because the "/" is part of the path, whereas ":", "?" and "#" are
            // dropped.
            if (is_char(token_index_, '['))
                bracket_depth_++;
            else if (is_char(token_index_, ']') && bracket_depth_ > 0)
                bracket_depth_--;
            else if (is_char(token_index_, ':') && !bracket_depth_)
                change_state(State::Port, 1);
            else if (is_char(token_index_, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_char(token_index_, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Hash:
        case State::Done:
            break;
        }
    }

    // Makes looking ahead past the end harmless: the answer is then the End token, which is_char()
    // does not match.
    const Token& safe_token(size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.last(); }

    bool is_char(size_t index, char16_t c) const
    {
        // Syntax tokens with the same text do not count, so a "?" that came out as OtherModifier
        // is not a character here. Escaped and invalid characters do count.
        const Token& token = safe_token(index);
        if (token.type != TokenType::Char && token.type != TokenType::EscapedChar && token.type != TokenType::InvalidChar)
            return false;
        return token.value.length() == 1 && token.value[0] == c;
    }

    bool is_hash_prefix() const { return is_char(token_index_, '#'); }

    bool is_search_prefix() const
    {
        if (is_char(token_index_, '?'))
            return true;
        // An unescaped "?" is either a modifier or the start of the search. It is a modifier when
        // the token before it could carry one: "/:id?" makes the group optional, while in "/a?b"
        // the search begins after "a".
        const Token& token = safe_token(token_index_);
        if (token.value != "?"_s)
            return false;
        if (!token_index_)
            return true;
        TokenType previous = safe_token(token_index_ - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close && previous != TokenType::Asterisk;
    }

    // Goes back to the start of the current component without storing anything. The zero step
    // makes run() read that first token again.
    void rewind()
    {
        token_index_ = component_start_;
        token_increment_ = 0;
    }

    // The source text from the start of the component up to, but not including, the current token.
    // Token indexes are offsets into the input, so escapes and group syntax are kept for the later
    // compilation.
    WTF::String component_string() const
    {
        uint64_t start = *safe_token(component_start_).index;
        uint64_t end = *safe_token(token_index_).index;
        if (start >= input_.length())
            return emptyString();
        return input_.substring(start, end > start ? end - start : 0).toString();
    }

    // change_state() calls this only for states that own a component, which leaves Hash for the
    // default case.
    WTF::String& member(State state)
    {
        switch (state) {
        case State::Protocol:
            return result_.protocol;
        case State::Username:
            return result_.username;
        case State::Password:
            return result_.password;
        case State::Hostname:
            return result_.hostname;
        case State::Port:
            return result_.port;
        case State::Pathname:
            return result_.pathname;
        case State::Search:
            return result_.search;
        default:
            return result_.hash;
        }
    }

    // Stores the component being left, gives skipped ones a value, and starts `next` after `skip`
    // tokens of separator.
    void change_state(State next, size_t skip)
    {
        if (state_ != State::Init && state_ != State::Authority && state_ != State::Done)
            member(state_) = component_string();
        if (state_ != State::Init && next != State::Done) {
            bool before_host = state_ == State::Protocol || state_ == State::Authority || state_ == State::Username || state_ == State::Password;
            if (before_host && (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) && result_.hostname.isNull())
                result_.hostname = emptyString();
            bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
            if (before_path && (next == State::Search || next == State::Hash) && result_.pathname.isNull())
                result_.pathname = protocol_is_special_ ? WTF::String("/"_s) : emptyString();
            bool before_search = before_path || state_ == State::Pathname;
            if (before_search && next == State::Hash && result_.search.isNull())
                result_.search = emptyString();
        }
        state_ = next;
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    // False when the protocol text does not compile: the rule then does nothing for this token.
    bool compute_special_scheme_flag()
    {
        // The protocol may be a pattern, so it is compiled and tried against the special schemes:
        // "http{s}?" counts as special because it matches "http".
        auto compiled = compile_component(vm_, component_string(), EncodingCallbackType::Protocol, CompileOptions {});
        auto* component = std::get_if<Component>(&compiled);
        if (!component)
            return false;
        protocol_is_special_ = protocol_matches_special_scheme(global_, *component);
        return true;
    }

    JSC::VM& vm_;
    JSC::JSGlobalObject* global_;
    WTF::StringView input_;
    WTF::Vector<Token> tokens_;
    Init result_;
    size_t component_start_ = 0;
    size_t token_index_ = 0;
    size_t token_increment_ = 1;
    unsigned group_depth_ = 0;
    int32_t bracket_depth_ = 0;
    bool protocol_is_special_ = false;
    State state_ = State::Init;
};

// "+"? digits, at most 65535, equal to the default port of a special scheme given literally.
bool is_default_port_of(const WTF::String& port, const WTF::String& protocol)
{
    // A protocol with pattern syntax is not equal to any scheme, so its port is left as written.
    if (!is_special_scheme(protocol))
        return false;
    unsigned i = port.startsWith('+') ? 1 : 0;
    if (i >= port.length())
        return false;
    uint32_t value = 0;
    for (; i < port.length(); i++) {
        if (!isASCIIDigit(port[i]))
            return false;
        value = value * 10 + (port[i] - '0');
        if (value > 65535)
            return false;
    }
    // The result is empty for a scheme that has no default port, and the answer is then false.
    auto default_port = WTF::defaultPortForProtocol(protocol);
    return default_port && *default_port == value;
}

}  // namespace

Outcome<WTF::Vector<Token>> tokenize(WTF::StringView input, TokenizePolicy policy)
{
    return Tokenizer(input, policy).run();
}

// Both escapes work on the same text but for different readers: this one for the regular
// expression, the next one for the pattern syntax, where "." and "/" have no special meaning.
WTF::String escape_regex_string(WTF::StringView text) { return escape_with(text, ".+*?^${}()[]|/\\"); }
WTF::String escape_pattern_string(WTF::StringView text) { return escape_with(text, "+*?:(){}\\"); }

// One or more characters up to the delimiter, as few as will do. "/" gives "[^\/]+?", and an empty
// delimiter gives "[^]+?", which accepts any character. Parser::add_part() compares expressions
// with this exact text.
WTF::String segment_wildcard_regexp(const WTF::String& delimiter)
{
    return makeString("[^"_s, escape_regex_string(delimiter), "]+?"_s);
}

// The tokens live in this function until the parser has finished with them. The parts hold strings
// of their own and can be returned.
Outcome<WTF::Vector<Part>> parse_pattern(WTF::StringView input, const CompileOptions& options, EncodingCallbackType callback)
{
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (auto* failure = std::get_if<Failure>(&tokens))
        return std::move(*failure);
    return Parser(std::get<WTF::Vector<Token>>(tokens), options, callback).run();
}

// Builds one anchored expression for the component. Names are appended in the order of the
// captures, so names[i] belongs to capture i + 1; any other parentheses added here are "(?:" and
// capture nothing.
std::pair<WTF::String, WTF::Vector<WTF::String>> generate_regex_and_names(const WTF::Vector<Part>& parts, const CompileOptions& options)
{
    WTF::StringBuilder result;
    WTF::Vector<WTF::String> names;
    result.append('^');
    for (const Part& part : parts) {
        WTF::String modifier = modifier_string(part.modifier);
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None)
                result.append(escape_regex_string(part.value));
            else
                result.append("(?:"_s, escape_regex_string(part.value), ')', modifier);
            continue;
        }
        names.append(part.name);
        WTF::String expression = part.type == PartType::Regexp ? part.value
            : part.type == PartType::SegmentWildcard            ? segment_wildcard_regexp(options.delimiter_code_point)
                                                                : WTF::String(".*"_s);
        // With "+" or "*" the capture has to enclose the whole repetition, because a repeated
        // capture would keep only its last round.
        bool repeating = part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
        if (part.prefix.isEmpty() && part.suffix.isEmpty()) {
            if (!repeating)
                result.append('(', expression, ')', modifier);
            else
                result.append("((?:"_s, expression, ')', modifier, ')');
            continue;
        }
        WTF::String prefix = escape_regex_string(part.prefix), suffix = escape_regex_string(part.suffix);
        // The prefix and suffix are matched but not captured, and the modifier covers all three:
        // "/:id?" in a pathname gives "(?:\/([^\/]+?))?".
        if (!repeating) {
            result.append("(?:"_s, prefix, '(', expression, ')', suffix, ')', modifier);
            continue;
        }
        // Further rounds need the suffix and prefix between them. For "/:p+" this gives
        // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which on "/a/b" captures "a/b". "*" is the same
        // with the whole made optional.
        result.append("(?:"_s, prefix, "((?:"_s, expression, ")(?:"_s, suffix, prefix, "(?:"_s, expression, "))*)"_s, suffix, ')');
        if (part.modifier == Modifier::ZeroOrMore)
            result.append('?');
    }
    result.append('$');
    return { result.toString(), std::move(names) };
}

// Writes the parts back as pattern text that would parse to the same parts. Much of it decides
// when braces are needed, because neighbouring parts could otherwise be read as one.
WTF::String generate_pattern_string(const WTF::Vector<Part>& parts, const CompileOptions& options)
{
    WTF::StringBuilder result;
    for (size_t i = 0; i < parts.size(); i++) {
        const Part& part = parts[i];
        const Part* previous = i ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None)
                result.append(escape_pattern_string(part.value));
            else
                result.append('{', escape_pattern_string(part.value), '}', modifier_string(part.modifier));
            continue;
        }
        bool custom_name = !part.name.isEmpty() && !isASCIIDigit(part.name[0]);
        // Only the component's usual prefix can stand before a group without braces; a suffix or
        // any other prefix needs them.
        bool grouping = !part.suffix.isEmpty() || (!part.prefix.isEmpty() && part.prefix != options.prefix_code_point);
        // A bare ":a" would run into what follows. The name would absorb fixed text "b", so that
        // becomes "{:a}b", and an unnamed group after it would be read as the expression of "a",
        // so that becomes "{:a}(...)".
        if (!grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None && next && next->prefix.isEmpty() && next->suffix.isEmpty()) {
            if (next->type == PartType::FixedText)
                grouping = starts_with_name_continuation(next->value);
            else
                grouping = starts_with_ascii_digit(next->name);
        }
        // Fixed text ending in the prefix character would lend it to this group. Without braces
        // "/{:id}" would turn into "/:id", where the slash is the group's prefix and not text of
        // its own.
        if (!grouping && part.prefix.isEmpty() && previous && previous->type == PartType::FixedText && options.prefix_code_point.length() == 1
            && !previous->value.isEmpty() && previous->value[previous->value.length() - 1] == options.prefix_code_point[0])
            grouping = true;
        if (grouping)
            result.append('{');
        result.append(escape_pattern_string(part.prefix));
        if (custom_name)
            result.append(':', part.name);
        if (part.type == PartType::Regexp) {
            result.append('(', part.value, ')');
        } else if (part.type == PartType::SegmentWildcard) {
            if (!custom_name)
                result.append('(', segment_wildcard_regexp(options.delimiter_code_point), ')');
        } else if (part.type == PartType::FullWildcard) {
            // A bare "*" directly after a group without a modifier would be read as that group's
            // modifier, so "(.*)" is written there. After a name it is "(.*)" as well, since ":n*"
            // means repetition.
            if (!custom_name && (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None || grouping || !part.prefix.isEmpty()))
                result.append('*');
            else
                result.append("(.*)"_s);
        }
        // The backslash ends the name: the group "a" with the suffix "b" is written "{:a\b}",
        // because "{:ab}" would be a group named "ab".
        if (part.type == PartType::SegmentWildcard && custom_name && starts_with_name_continuation(part.suffix))
            result.append('\\');
        result.append(escape_pattern_string(part.suffix));
        if (grouping)
            result.append('}');
        result.append(modifier_string(part.modifier));
    }
    return result.toString();
}

// Takes one component from pattern text to its expression, names and normalised text. `callback`
// canonicalizes only the literal pieces, and `options` sets the delimiter, the prefix and whether
// case counts.
Outcome<Component> compile_component(JSC::VM& vm, WTF::StringView input, EncodingCallbackType callback, const CompileOptions& options)
{
    auto parsed = parse_pattern(input, options, callback);
    if (auto* failure = std::get_if<Failure>(&parsed))
        return std::move(*failure);
    auto& parts = std::get<WTF::Vector<Part>>(parsed);
    auto [source, names] = generate_regex_and_names(parts, options);
    OptionSet<JSC::Yarr::Flags> flags { JSC::Yarr::Flags::UnicodeSets };
    if (options.ignore_case)
        flags.add(JSC::Yarr::Flags::IgnoreCase);
    JSC::RegExp* expression = JSC::RegExp::create(vm, source, flags);
    // The tokenizer checks a group's parentheses but not its syntax, so an expression such as
    // "([)" gets this far and is refused by the engine.
    if (!expression || !expression->isValid())
        return fail("Unable to create RegExp object regular expression from provided URLPattern string."_s);
    Component component;
    // Generated from the parts and not copied from the input, so spellings that parse alike, such
    // as "a{b}c" and "abc", give the same text.
    component.pattern_string = generate_pattern_string(parts, options);
    component.regular_expression.set(vm, expression);
    component.group_names = std::move(names);
    for (const Part& part : parts)
        component.has_regexp_groups |= part.type == PartType::Regexp;
    return component;
}

// The text handed in is literal, with escapes already resolved by the tokenizer. That is why the
// canonicalizers are told StringType::Url even while a pattern is being compiled;
// StringType::Pattern would make them skip the encoding.
Outcome<WTF::String> call_encoding_callback(EncodingCallbackType type, const WTF::String& value)
{
    switch (type) {
    case EncodingCallbackType::Protocol:
        return canonicalize_protocol(value, StringType::Url);
    case EncodingCallbackType::Username:
        return canonicalize_username(value, StringType::Url);
    case EncodingCallbackType::Password:
        return canonicalize_password(value, StringType::Url);
    case EncodingCallbackType::Hostname:
        return canonicalize_hostname(value, StringType::Url);
    case EncodingCallbackType::IPv6Hostname:
        return canonicalize_ipv6_hostname(value);
    case EncodingCallbackType::Port:
        // A port is compiled without knowledge of the protocol. Default ports are dealt with
        // before that, in URLPattern::create().
        return canonicalize_port(value, {}, false);
    case EncodingCallbackType::Pathname:
        return canonicalize_pathname(value);
    case EncodingCallbackType::OpaquePathname:
        return canonicalize_opaque_pathname(value);
    case EncodingCallbackType::Search:
        return canonicalize_search(value, StringType::Url);
    case EncodingCallbackType::Hash:
        return canonicalize_hash(value, StringType::Url);
    }
    return fail("Invalid input type for encoding callback."_s);
}

// Merges a dictionary with its base URL and canonicalizes the result. Null means "not given" and
// empty means "given as empty", and the two are kept apart throughout. For a pattern, text from
// the base is escaped and the dictionary's own text keeps its syntax.
Outcome<Init> process_init(const Init& init, StringType type)
{
    Init result;
    Failure failure;
    WTF::URL base;
    if (!init.base_url.isNull()) {
        base = WTF::URL(WTF::URL(), init.base_url);
        if (!base.isValid())
            return fail("Invalid baseURL."_s);
        if (init.protocol.isNull()) {
            result.protocol = process_base_url_string(base.protocol().toString(), type);
            // Credentials are inherited for a URL to be matched, not for a pattern, where they
            // stay null and become "*".
            if (type == StringType::Url && init.hostname.isNull() && init.port.isNull() && init.username.isNull())
                result.username = process_base_url_string(base.encodedUser().toString(), type);
            if (type == StringType::Url && init.hostname.isNull() && init.port.isNull() && init.username.isNull() && init.password.isNull()) {
                WTF::StringView password = base.encodedPassword();
                result.password = password.isEmpty() ? WTF::String() : process_base_url_string(password.toString(), type);
            }
            if (init.hostname.isNull())
                result.hostname = process_base_url_string(base.host().toString(), type);
            if (init.hostname.isNull() && init.port.isNull()) {
                auto port = base.port();
                // A base without an explicit port gives an empty string and not null, so a pattern
                // does not end up accepting any port.
                result.port = port ? WTF::String::number(*port) : emptyString();
            }
            if (init.hostname.isNull() && init.port.isNull() && init.pathname.isNull())
                result.pathname = process_base_url_string(base.path().toString(), type);
            if (init.hostname.isNull() && init.port.isNull() && init.pathname.isNull() && init.search.isNull())
                result.search = base.hasQuery() ? process_base_url_string(base.query().toString(), type) : emptyString();
            if (init.hostname.isNull() && init.port.isNull() && init.pathname.isNull() && init.search.isNull() && init.hash.isNull())
                result.hash = base.hasFragmentIdentifier() ? process_base_url_string(base.fragmentIdentifier().toString(), type) : emptyString();
        }
    }
    if (!init.protocol.isNull() && !take(canonicalize_protocol(init.protocol, type), result.protocol, failure))
        return failure;
    if (!init.username.isNull())
        result.username = canonicalize_username(init.username, type);
    if (!init.password.isNull())
        result.password = canonicalize_password(init.password, type);
    if (!init.hostname.isNull() && !take(canonicalize_hostname(init.hostname, type), result.hostname, failure))
        return failure;
    if (!init.port.isNull()) {
        // A pattern's port is compiled later. A real one is compared with the default of
        // result.protocol, so the protocol has to be settled before this point, whether given or
        // inherited.
        if (type == StringType::Pattern)
            result.port = init.port;
        else if (!take(canonicalize_port(init.port, result.protocol.isNull() ? WTF::StringView(emptyString()) : WTF::StringView(result.protocol), true), result.port, failure))
            return failure;
    }
    if (!init.pathname.isNull()) {
        WTF::String pathname = init.pathname;
        // A relative pathname replaces what follows the last "/" of the base path: "c" against
        // "/a/b" gives "/a/c". Without a base URL `base` is invalid and the pathname is left as it
        // is.
        if (base.isValid() && !base.hasOpaquePath() && !is_absolute_pathname(pathname, type)) {
            WTF::String base_path = process_base_url_string(base.path().toString(), type);
            size_t slash = base_path.reverseFind('/');
            if (slash != WTF::notFound)
                pathname = makeString(base_path.left(slash + 1), pathname);
        }
        // A missing protocol is treated like a special one. Only a known protocol outside the
        // special schemes gets the opaque path rules.
        if (type == StringType::Url && !pathname.isEmpty()) {
            WTF::String protocol = result.protocol.isNull() ? emptyString() : result.protocol;
            if (!protocol.isEmpty() && !is_special_scheme(protocol)) {
                if (!take(canonicalize_opaque_pathname(pathname), pathname, failure))
                    return failure;
            } else {
                pathname = canonicalize_pathname(pathname);
            }
        }
        result.pathname = pathname;
    }
    if (!init.search.isNull())
        result.search = canonicalize_search(init.search, type);
    if (!init.hash.isNull())
        result.hash = canonicalize_hash(init.hash, type);
    return result;
}

Init parse_constructor_string(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringView input)
{
    return ConstructorStringParser(vm, global, input).run();
}

// True when the compiled protocol accepts at least one special scheme, so "*" counts as special
// too. create() uses the answer to choose the pathname's options and encoding.
bool protocol_matches_special_scheme(JSC::JSGlobalObject* global, const Component& protocol)
{
    for (ASCIILiteral scheme : { "ftp"_s, "file"_s, "http"_s, "https"_s, "ws"_s, "wss"_s }) {
        if (run_expression(global, protocol, WTF::String(scheme)))
            return true;
    }
    return false;
}

// Processes the input into eight component patterns and compiles each. The first failure is
// returned and the half-built pattern is released with its Ref.
Outcome<Ref<URLPattern>> URLPattern::create(JSC::JSGlobalObject* global, const Input& input, const WTF::String& base_url, bool ignore_case)
{
    JSC::VM& vm = global->vm();
    Init init;
    if (auto* dictionary = std::get_if<Init>(&input)) {
        if (!base_url.isNull())
            return fail("Constructor with a URLPatternInit should have a null baseURL argument."_s);
        init = *dictionary;
    } else {
        init = parse_constructor_string(vm, global, std::get<WTF::String>(input));
        // Without a base URL the string has to name its own protocol; isEmpty() covers both a null
        // and an empty one.
        if (base_url.isNull() && init.protocol.isEmpty())
            return fail("Relative constructor string must have additional baseURL argument."_s);
        init.base_url = base_url;
    }
    Init processed;
    Failure failure;
    if (!take(process_init(init, StringType::Pattern), processed, failure))
        return failure;
    // A component that nobody specified matches anything. One that is empty stays empty and
    // matches only an empty component.
    for (WTF::String* member : { &processed.protocol, &processed.username, &processed.password, &processed.hostname, &processed.port, &processed.pathname, &processed.search, &processed.hash }) {
        if (member->isNull())
            *member = "*"_s;
    }
    if (is_default_port_of(processed.port, processed.protocol))
        processed.port = emptyString();

    Ref<URLPattern> pattern = adoptRef(*new URLPattern);
    CompileOptions plain;
    if (!take(compile_component(vm, processed.protocol, EncodingCallbackType::Protocol, plain), pattern->protocol, failure)
        || !take(compile_component(vm, processed.username, EncodingCallbackType::Username, plain), pattern->username, failure)
        || !take(compile_component(vm, processed.password, EncodingCallbackType::Password, plain), pattern->password, failure))
        return failure;
    // A named group in a hostname stops at ".", and no character acts as a prefix. ignore_case is
    // not passed on here; it reaches only the pathname, search and hash.
    CompileOptions hostname { "."_s, emptyString(), false };
    if (!take(compile_component(vm, processed.hostname, is_ipv6_pattern(processed.hostname) ? EncodingCallbackType::IPv6Hostname : EncodingCallbackType::Hostname, hostname), pattern->hostname, failure)
        || !take(compile_component(vm, processed.port, EncodingCallbackType::Port, plain), pattern->port, failure))
        return failure;
    CompileOptions cased { emptyString(), emptyString(), ignore_case };
    // Needs the compiled protocol, which is why that is compiled first. For special schemes the
    // pathname is split at "/", so ":id" covers one segment; for others it is opaque text without
    // a delimiter.
    bool special = protocol_matches_special_scheme(global, pattern->protocol);
    CompileOptions pathname = special ? CompileOptions { "/"_s, "/"_s, ignore_case } : cased;
    if (!take(compile_component(vm, processed.pathname, special ? EncodingCallbackType::Pathname : EncodingCallbackType::OpaquePathname, pathname), pattern->pathname, failure)
        || !take(compile_component(vm, processed.search, EncodingCallbackType::Search, cased), pattern->search, failure)
        || !take(compile_component(vm, processed.hash, EncodingCallbackType::Hash, cased), pattern->hash, failure))
        return failure;
    return pattern;
}

bool URLPattern::has_regexp_groups() const
{
    return protocol.has_regexp_groups || username.has_regexp_groups || password.has_regexp_groups || hostname.has_regexp_groups
        || pathname.has_regexp_groups || port.has_regexp_groups || search.has_regexp_groups || hash.has_regexp_groups;
}

// Has three outcomes: a Failure for wrong arguments, an empty optional for no match, and a Result
// when all eight components match. Input that cannot be parsed as a URL counts as no match and not
// as an error.
Outcome<std::optional<Result>> URLPattern::match(JSC::JSGlobalObject* global, const Input& input, const WTF::String& base_url) const
{
    Result result;
    result.inputs.append(input);
    // protocol, username, password, hostname, port, pathname, search, hash
    std::array<WTF::String, 8> values;
    if (auto* dictionary = std::get_if<Init>(&input)) {
        if (!base_url.isNull())
            return fail("Base URL string is provided with a URLPatternInit. If URLPatternInit is provided, please use URLPatternInit.baseURL property instead"_s);
        // StringType::Url gives the values the same encoding as the fixed text inside the compiled
        // patterns, so the two can be compared.
        auto processed = process_init(*dictionary, StringType::Url);
        auto* init = std::get_if<Init>(&processed);
        if (!init)
            return std::optional<Result>();
        values = { init->protocol, init->username, init->password, init->hostname, init->port, init->pathname, init->search, init->hash };
    } else {
        WTF::URL base;
        if (!base_url.isNull()) {
            base = WTF::URL(WTF::URL(), base_url);
            if (!base.isValid())
                return std::optional<Result>();
            result.inputs.append(base_url);
        }
        // A relative input is resolved against the base here. If base_url is null, `base` is an
        // empty URL and the input must be absolute.
        WTF::URL url(base, std::get<WTF::String>(input));
        if (!url.isValid())
            return std::optional<Result>();
        auto port = url.port();
        WTF::StringView password = url.encodedPassword();
        values = {
            url.protocol().toString(),
            url.encodedUser().toString(),
            password.isEmpty() ? WTF::String() : password.toString(),
            url.host().toString(),
            port ? WTF::String::number(*port) : emptyString(),
            url.path().toString(),
            url.hasQuery() ? url.query().toString() : WTF::String(),
            url.hasFragmentIdentifier() ? url.fragmentIdentifier().toString() : WTF::String(),
        };
    }
    const Component* components[8] = { &protocol, &username, &password, &hostname, &port, &pathname, &search, &hash };
    // Matched in declaration order: pathname (5) before port (4).
    static constexpr unsigned order[8] = { 0, 1, 2, 3, 5, 4, 6, 7 };
    for (unsigned i : order) {
        // An absent component is matched as empty text: it fits "*" or an empty pattern, but not
        // one that demands characters.
        const WTF::String& text = values[i].isNull() ? emptyString() : values[i];
        auto captures = run_expression(global, *components[i], text);
        if (!captures)
            return std::optional<Result>();
        ComponentResult& component = result.components[i];
        component.input = text;
        const auto& names = components[i]->group_names;
        // Group 0 is the whole match and is left out. Group n has its offsets at 2n and 2n + 1 and
        // its name at n - 1.
        for (unsigned group = 1; group <= components[i]->regular_expression->numSubpatterns(); group++) {
            int start = (*captures)[group * 2], end = (*captures)[group * 2 + 1];
            // A group that took no part in the match has a negative start and stays without a
            // value, which differs from matching empty text. The pathname "/a/:id?" on "/a"
            // matches and leaves "id" unset.
            std::optional<WTF::String> value;
            if (start >= 0)
                value = text.substring(start, end - start);
            // An expression may bring captures of its own, since the tokenizer lets "(?<x>...)"
            // through. There can then be more groups than names, and those past the end of the
            // list are named by number.
            component.groups.append({ group - 1 < names.size() ? names[group - 1] : WTF::String::number(group - 1), std::move(value) });
        }
    }
    return std::optional<Result>(std::move(result));
}

}  // namespace kiv::web::url_pattern
