// The transform handler.

#include "css/handlers/transform_handler.h"

#include <string>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
// The index here is also the index into m_individual and the which argument of as_function: 0
// translate, 1 rotate, 2 scale.
constexpr PropertyKind individual_kinds[3] = {K::translate, K::rotate, K::scale};

// The value's top-level parts, white space dropped; false when there are more than three or a
// part is not a single token.
bool plain_parts(const TokenList& value, const Token** parts, size_t& count)
{
    count = 0;
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment))
            continue;
        BlockType type;
        // A function or bracket opens a block, so a value such as calc(1px + 2px) is refused here,
        // as is a fourth part.
        if (count == 3 || token.opens_block(type))
            return false;
        parts[count++] = &token;
    }
    return count > 0;
}

// translate, rotate or scale as the transform function that does the same: nothing for what
// has no such single function (a rotation about an axis, calc(), none).
std::optional<std::string> as_function(int which, const TokenList& value)
{
    const Token* parts[3];
    size_t count;
    if (!plain_parts(value, parts, count))
        return std::nullopt;
    // A leading word covers none as well as an axis name, as in "x 45deg".
    if (parts[0]->is(TokenKind::Ident))
        return std::nullopt;
    // The number of parts picks the function: "10px 20px" becomes translate(10px,20px) and three
    // parts become translate3d(). A rotation with more than an angle gets the empty string, which
    // means no function.
    std::string text = which == 0 ? (count == 3 ? "translate3d(" : "translate(")
        : which == 1 ? (count == 1 ? "rotate(" : "")
                     : (count == 3 ? "scale3d(" : "scale(");
    if (text.empty())
        return std::nullopt;
    for (size_t i = 0; i < count; i++) {
        if (i)
            text += ',';
        text += value_text(TokenList {TokenSpan {parts[i], 1}});
    }
    return text + ")";
}

// Between two top-level functions the unminified form puts a space.
TokenList spaced_functions(const TokenList& value, Allocator arena)
{
    // At most one space is added before each token, so twice the token count is enough room; the
    // extra one keeps the request above zero for an empty list.
    size_t extra = value.tokens.size();
    auto* tokens = static_cast<Token*>(arena.alloc(sizeof(Token) * (value.tokens.size() + extra + 1), 3));
    if (!tokens)
        out_of_memory();
    uint32_t length = 0, depth = 0;
    for (const Token& token : value.tokens) {
        BlockType type;
        if (token.opens_block(type)) {
            // Only a block opened at depth 0 gets a space, and not the first: rotate(1deg)scale(2)
            // gains one before scale, while a calc() inside translate() is left alone.
            if (depth == 0 && length > 0)
                tokens[length++] = Token::make(TokenKind::WhiteSpace, {});
            depth++;
        } else if (token.closes_block(type) && depth > 0) {
            depth--;
        }
        tokens[length++] = token;
    }
    return with_optional_spaces(TokenList {TokenSpan {tokens, length}}, false, arena, true);
}


}

bool TransformHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int individual = -1;
    for (int i = 0; i < 3; i++) {
        if (individual_kinds[i] == name.kind)
            individual = i;
    }
    if (name.kind != K::transform && individual < 0)
        return false;
    // These values cannot be compared or folded, so whatever is pending is written first to keep
    // source order and the declaration follows at once. Only transform itself gets prefixed
    // copies.
    if (has_variable_reference(declaration.value) || declaration.value.empty()) {
        flush(out, context);
        VendorPrefix prefixes = name.kind == K::transform
            ? needed_prefixes(context.targets, name.prefix, PropertyPrefixFeature::transform)
            : VendorPrefix::none;
        push_prefixed(out, name.kind, prefixes, declaration.value, declaration.important);
        return true;
    }
    if (name.kind == K::transform) {
        // A different value under a prefix not yet collected must not overwrite the pending one:
        // -webkit-transform: A followed by transform: B writes A under its prefix first, then
        // starts afresh with B.
        if (m_transform && !(m_transform->tokens == declaration.value) && (uint8_t(name.prefix) & ~uint8_t(m_transform->prefix)))
            flush(out, context);
        // Worked out again after the possible flush, which may have emptied m_transform.
        bool same = m_transform && m_transform->tokens == declaration.value;
        if (m_transform) {
            m_transform->tokens = declaration.value;
            // Equal values under several prefixes gather into one entry, so -webkit-transform: A
            // and transform: A are held together with both prefix bits.
            m_transform->prefix = m_transform->prefix | name.prefix;
        } else {
            m_transform = Transform {declaration.value, name.prefix};
        }
        // The stored sources belong to the old value; leaving them would make flush write that
        // value back.
        if (!same) {
            for (auto& source : m_transform->sources)
                source.reset();
        }
        int index = prefix_index(name.prefix);
        if (index >= 0 && context.source && context.source->property)
            m_transform->sources[index] = *context.source;
        // A transform sets what the individual properties before it did.
        for (auto& slot : m_individual)
            slot.reset();
        m_has_any = true;
        return true;
    }
    if (m_transform) {
        auto function = as_function(individual, declaration.value);
        // With no matching function, the pending transform is written and the property is held by
        // itself, to be written after it.
        if (!function) {
            flush(out, context);
            m_individual[individual] = declaration;
            m_has_any = true;
            return true;
        }
        std::string text(value_text(m_transform->tokens));
        text += *function;
        m_transform->tokens = tokens_of_text(text, context.arena);
        // The tokens no longer match the parsed declarations, so flush has to build each copy from
        // the tokens.
        for (auto& source : m_transform->sources)
            source.reset();
        return true;
    }
    // With no transform pending, the last value of each kind is kept until a transform or a flush.
    m_individual[individual] = declaration;
    m_has_any = true;
    return true;
}

void TransformHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    auto transform = std::exchange(m_transform, std::nullopt);
    if (transform) {
        VendorPrefix prefixes = needed_prefixes(context.targets, transform->prefix, PropertyPrefixFeature::transform);
        TokenList tokens = spaced_functions(transform->tokens, context.arena);
        // The unprefixed form comes last, so a browser that reads both spellings ends up with the
        // standard one.
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
            if (!contains(prefixes, prefix))
                continue;
            // Sources are indexed by prefix_index; a prefix that was only added for the targets
            // has no source and is built from the spaced tokens.
            if (const auto& source = transform->sources[prefix_index(prefix)])
                out.push_back(*source);
            else
                out.push_back(make_declaration(prefixed_property_name(K::transform, prefix), tokens, context.is_important));
        }
    }
    // These are never pending together with a transform: taking a transform clears them, and they
    // are stored only once m_transform is empty. They go out as translate, rotate, scale, whatever
    // order they came in.
    for (auto& slot : m_individual) {
        if (slot)
            out.push_back(*std::exchange(slot, std::nullopt));
    }
}

}
