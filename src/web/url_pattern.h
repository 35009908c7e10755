#pragma once
// URLPattern (the WHATWG URL Pattern standard): a pattern over the eight parts of a URL, each part
// compiled into an engine regular expression, made from a constructor string or a dictionary, and
// matched against URLs. The tokenizer, parser and canonicalizers are plain functions of their
// inputs; compiling and matching need the engine. Engine-facing (needs engine_pch.h).

#include <JavaScriptCore/RegExp.h>
#include <JavaScriptCore/Strong.h>
#include <wtf/RefCounted.h>
#include <wtf/Vector.h>
#include <wtf/text/StringView.h>
#include <wtf/text/WTFString.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace kiv::web::url_pattern {

// Every failure is a TypeError with this message; the caller throws it.
struct Failure {
    WTF::String message;
};

template<typename T>
using Outcome = std::variant<T, Failure>;

enum class TokenType : uint8_t { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };
enum class TokenizePolicy : uint8_t { Strict, Lenient };

// A view into the tokenized input, which must outlive the token list. No index: the empty token.
struct Token {
    TokenType type = TokenType::End;
    std::optional<uint64_t> index;
    WTF::StringView value;
};

// The last token is always End. Only the strict policy fails.
Outcome<WTF::Vector<Token>> tokenize(WTF::StringView input, TokenizePolicy policy);

enum class PartType : uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    WTF::String value;
    Modifier modifier = Modifier::None;
    WTF::String name;
    WTF::String prefix;
    WTF::String suffix;
};

// The canonicalizer an encoding callback applies to a component's fixed text.
enum class EncodingCallbackType : uint8_t { Protocol, Username, Password, Hostname, IPv6Hostname, Port, Pathname, OpaquePathname, Search, Hash };

struct CompileOptions {
    WTF::String delimiter_code_point;
    WTF::String prefix_code_point;
    bool ignore_case = false;
};

Outcome<WTF::Vector<Part>> parse_pattern(WTF::StringView input, const CompileOptions& options, EncodingCallbackType callback);

// "[^" + the escaped delimiter + "]+?".
WTF::String segment_wildcard_regexp(const WTF::String& delimiter);
// A backslash before each of .+*?^${}()[]|/\ (regular-expression syntax).
WTF::String escape_regex_string(WTF::StringView text);
// A backslash before each of +*?:()\{} (pattern syntax).
WTF::String escape_pattern_string(WTF::StringView text);

struct Component {
    WTF::String pattern_string;
    JSC::Strong<JSC::RegExp> regular_expression;
    WTF::Vector<WTF::String> group_names;
    bool has_regexp_groups = false;
};

Outcome<Component> compile_component(JSC::VM& vm, WTF::StringView input, EncodingCallbackType callback, const CompileOptions& options);
// The regular-expression source and the group names of a part list.
std::pair<WTF::String, WTF::Vector<WTF::String>> generate_regex_and_names(const WTF::Vector<Part>& parts, const CompileOptions& options);
WTF::String generate_pattern_string(const WTF::Vector<Part>& parts, const CompileOptions& options);

// Nine optional strings: a null string is absent, distinct from the empty one.
struct Init {
    WTF::String protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

using Input = std::variant<WTF::String, Init>;

enum class StringType : uint8_t { Pattern, Url };

// The dictionary's members as pattern text (Pattern) or canonical parts of a URL (Url); the
// result's base_url is always absent.
Outcome<Init> process_init(const Init& init, StringType type);
Outcome<WTF::String> call_encoding_callback(EncodingCallbackType type, const WTF::String& value);

// A constructor string split into its parts (the lenient tokenizer never fails; compiling the
// protocol to learn whether it is special needs the engine).
Init parse_constructor_string(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringView input);

struct ComponentResult {
    WTF::String input;
    WTF::Vector<std::pair<WTF::String, std::optional<WTF::String>>> groups;
};

struct Result {
    WTF::Vector<Input> inputs;
    std::array<ComponentResult, 8> components; // protocol, username, password, hostname, port, pathname, search, hash
};

class URLPattern final : public RefCounted<URLPattern> {
public:
    static Outcome<Ref<URLPattern>> create(JSC::JSGlobalObject* global, const Input& input, const WTF::String& base_url, bool ignore_case);

    // The matched parts, or nothing for no match; only a dictionary input together with a base URL
    // fails.
    Outcome<std::optional<Result>> match(JSC::JSGlobalObject* global, const Input& input, const WTF::String& base_url) const;

    bool has_regexp_groups() const;

    // In matching order: pathname before port.
    Component protocol, username, password, hostname, pathname, port, search, hash;

private:
    URLPattern() = default;
};

// Whether the protocol component's expression matches one of ftp, file, http, https, ws, wss.
bool protocol_matches_special_scheme(JSC::JSGlobalObject* global, const Component& protocol);

}  // namespace kiv::web::url_pattern
