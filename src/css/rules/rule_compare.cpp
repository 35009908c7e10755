// Equality of rule parts.

#include "css/rules/rule_compare.h"

#include "base/wyhash.h"
#include "css/properties/property.h"

namespace kiv::css {

// Compares rule parts field by field, and hashes declarations so that candidates for equality can
// be found before they are compared. Kinds, flags and list sizes are tested before elements, which
// are then matched by position, so reordered lists are unequal. Conditions recurse into their
// children, and blocks reach declarations_equal through their spans. The hash may only take in
// what declarations_equal also compares, or equal declarations would land under different keys.
bool layer_names_equal(const LayerName& a, const LayerName& b) { return a.parts == b.parts; }

namespace {

// Range fields are compared whatever the kind, so a leftover end_op or end_value makes two
// features differ.
bool features_equal(const QueryFeature& a, const QueryFeature& b)
{
    return a.kind == b.kind && a.name == b.name && a.value == b.value && a.op == b.op && a.end_op == b.end_op
        && a.end_value == b.end_value;
}

bool spans_equal(const DeclarationSpan& a, const DeclarationSpan& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (!declarations_equal(a[i], b[i]))
            return false;
    }
    return true;
}

}

bool query_conditions_equal(const QueryCondition& a, const QueryCondition& b)
{
    if (a.kind != b.kind || !features_equal(a.feature, b.feature) || !(a.style == b.style) || a.children.size() != b.children.size())
        return false;
    // The sizes matched above, so one index serves both lists; "(a) and (b)" differs from "(b) and
    // (a)".
    for (size_t i = 0; i < a.children.size(); i++) {
        if (!query_conditions_equal(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

bool media_lists_equal(const MediaList& a, const MediaList& b)
{
    if (a.queries.size() != b.queries.size())
        return false;
    for (size_t i = 0; i < a.queries.size(); i++) {
        const MediaQuery& x = a.queries[i];
        const MediaQuery& y = b.queries[i];
        // Both conditions must be present or both absent, so testing x.condition below is enough
        // to dereference y's too.
        if (x.qualifier != y.qualifier || !equals_ignoring_ascii_case(x.media_type, y.media_type) || bool(x.condition) != bool(y.condition))
            return false;
        if (x.condition && !query_conditions_equal(*x.condition, *y.condition))
            return false;
    }
    return true;
}

bool supports_conditions_equal(const SupportsCondition& a, const SupportsCondition& b)
{
    if (a.kind != b.kind || a.name != b.name || !(a.tokens == b.tokens) || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); i++) {
        if (!supports_conditions_equal(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

bool declarations_equal(const Declaration& a, const Declaration& b)
{
    // A typed value never equals a token list, and agreeing here on property makes dereferencing
    // b.property below valid.
    if (a.name != b.name || a.important != b.important || bool(a.property) != bool(b.property))
        return false;
    return a.property ? a.property->equals(*b.property) : a.value == b.value;
}

void hash_declaration(const Declaration& declaration, Wyhash& state)
{
    WyhashBatch batch(state);
    hash_declaration(declaration, batch);
}

void hash_declaration(const Declaration& declaration, WyhashBatch& batch)
{
    batch.put(declaration.name);
    batch.put(declaration.important ? std::string_view("!") : std::string_view(";"));
    // A typed value would have to print to be hashed: it is left to the comparison.
    if (declaration.property)
        return;
    for (const Token& token : declaration.value.tokens)
        token.hash(batch);
}

bool declaration_blocks_equal(const DeclarationBlock& a, const DeclarationBlock& b)
{
    // Normal and important declarations are matched separately, so how the two kinds were
    // interleaved doesn't count.
    return spans_equal(a.normal, b.normal) && spans_equal(a.important, b.important);
}

}
