#pragma once
// Brace expansion of one word: `a{b,c}d` gives `abd`, `acd`. Its own small lexer, parser and
// expander; word expansion runs it on words the parser marked, and `Kiv.$.braces` exposes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "shell/inline_string.h"

namespace kiv::shell::braces {

inline constexpr uint32_t max_open_braces = 256;
inline constexpr uint32_t max_expansions = 65536;
inline constexpr uint32_t max_flat_tokens = 65535;

struct Token {
    enum class Kind : uint16_t { open, comma, text, close, eof };
    Kind kind = Kind::eof;
    uint16_t idx = 0; // an open's entries in the flat expander's variant table
    uint16_t end = 0;
    InlineString text;
};

struct Tokens {
    std::vector<Token> tokens;
    bool nested = false; // a group stands inside another group
};

enum class Status : uint8_t { success, TooManyBraces, UnexpectedToken };
std::string_view status_name(Status status);

Tokens tokenize(std::string_view text);
// The number of results, saturating at 2^32-1; 0 when the word has no group.
uint32_t count_expansions(const Tokens& tokens);
// Turns each group that is a sequence, `{1..5}`, `{01..10..3}` or `{a..e}`, into the group of its
// members, as bash does; a group that is not a valid sequence stays as it is. Returns 0, or the
// member count of the first sequence over `max_expansions`, which is then left unexpanded.
// `found` tells whether any group was a sequence.
uint32_t expand_sequences(Tokens& tokens, bool* found = nullptr);
// Exactly `count_expansions` results, in order: the first alternative of a group, with everything
// after the group, comes before the second.
Status expand(const Tokens& tokens, std::vector<std::string>& outputs);

void tokens_to_json(const Tokens& tokens, ByteList& json);
// The parse tree's JSON form; fails like `expand` on too many braces or a stray token.
Status parse_to_json(const Tokens& tokens, ByteList& json);

} // namespace kiv::shell::braces
