// clamp() as max() of min() for targets without it.

#include "css/handlers/clamp_lowering.h"

#include <algorithm>
#include <string>
#include <vector>

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

bool is_clamp(const Token& token)
{
    return token.is(TokenKind::Function) && equals_ignoring_ascii_case(token.text, "clamp");
}

bool has_clamp(const TokenList& value)
{
    for (const Token& token : value.tokens)
        if (is_clamp(token))
            return true;
    return false;
}

// The tokens from `at` to the end of the block open there (its closing token excluded).
size_t block_end(TokenSpan tokens, size_t at)
{
    size_t depth = 0;
    for (size_t i = at; i < tokens.size(); i++) {
        BlockType type;
        if (tokens[i].opens_block(type)) {
            depth++;
        } else if (tokens[i].closes_block(type)) {
            if (depth == 0)
                return i;
            depth--;
        }
    }
    return tokens.size();
}

// Appends `tokens[begin, end)` with every clamp(a, b, c) in it written as max(a, min(b, c)); a
// clamp() that does not hold three arguments stays as written.
void lower(TokenSpan tokens, size_t begin, size_t end, std::vector<Token>& out)
{
    for (size_t i = begin; i < end; i++) {
        if (!is_clamp(tokens[i])) {
            out.push_back(tokens[i]);
            continue;
        }
        size_t close = block_end(tokens, i + 1);
        // The top-level commas of the block.
        std::vector<size_t> commas;
        size_t depth = 0;
        for (size_t j = i + 1; j < close; j++) {
            BlockType type;
            if (tokens[j].opens_block(type))
                depth++;
            else if (tokens[j].closes_block(type))
                depth--;
            else if (depth == 0 && tokens[j].is(TokenKind::Comma))
                commas.push_back(j);
        }
        if (commas.size() != 2 || close >= end) {
            out.push_back(tokens[i]);
            continue;
        }
        auto trimmed = [&](size_t from, size_t to) {
            while (from < to && tokens[from].is(TokenKind::WhiteSpace))
                from++;
            while (to > from && tokens[to - 1].is(TokenKind::WhiteSpace))
                to--;
            lower(tokens, from, to, out);
        };
        Token comma = Token::make(TokenKind::Comma, ",");
        Token space = Token::make(TokenKind::WhiteSpace, {});
        Token close_token = tokens[close];
        out.push_back(Token::make(TokenKind::Function, "max"));
        trimmed(i + 1, commas[0]);
        out.push_back(comma);
        out.push_back(space);
        out.push_back(Token::make(TokenKind::Function, "min"));
        trimmed(commas[0] + 1, commas[1]);
        out.push_back(comma);
        out.push_back(space);
        trimmed(commas[1] + 1, close);
        out.push_back(close_token);
        out.push_back(close_token);
        i = close;
    }
}

}

void lower_clamp(DeclarationList& declarations, PropertyHandlerContext& context)
{
    if (!context.has_browsers() || is_compatible(Feature::clamp_function, *context.targets.browsers))
        return;
    for (Declaration& declaration : declarations) {
        if (declaration.is_custom_property())
            continue;
        PropertyId id = declaration.property ? declaration.property->id : PropertyId::from_string(declaration.name);
        if (id.is_custom())
            continue;
        if (declaration.property && declaration.property->is_typed()) {
            thread_local std::string text;
            text.clear();
            StringSink sink(text);
            // Minified: a value whose math does not fold is read back as tokens, which get the
            // optional spaces after commas that written-back values have.
            Printer printer(sink, true);
            printer.lower_clamp = true;
            if (!declaration.property->to_css(printer, context.targets) || printer.clamps_lowered == 0)
                continue;
            // Read again under the name as written, so a prefixed one keeps its prefix.
            char* bytes = static_cast<char*>(context.arena.alloc(text.size() + 1, 0));
            std::copy(text.begin(), text.end(), bytes);
            ParserInput input(std::string_view(bytes, text.size()), context.arena);
            Parser parser(input);
            auto reread = Declaration::parse(declaration.name, parser, declaration.location);
            if (!reread)
                continue;
            reread->important = declaration.important;
            if (!reread->property)
                reread->value = with_optional_spaces(reread->value, false, context.arena, true);
            declaration = *reread;
            continue;
        }
        if (!has_clamp(declaration.value))
            continue;
        thread_local std::vector<Token> lowered;
        lowered.clear();
        lower(declaration.value.tokens, 0, declaration.value.tokens.size(), lowered);
        declaration.value = TokenList::copy(context.arena, lowered.data(), lowered.size());
    }
}

}
