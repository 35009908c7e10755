#pragma once
// Structural equality of the parts of rules the bundler and the minifier compare: layer names,
// media lists, supports and query conditions, and declaration blocks. Conditions nest no deeper
// than the parser's block limit.

#include "css/rules/rule.h"

namespace kiv {
struct Wyhash;
class WyhashBatch;
}

namespace kiv::css {

bool layer_names_equal(const LayerName& a, const LayerName& b);
bool query_conditions_equal(const QueryCondition& a, const QueryCondition& b);
bool media_lists_equal(const MediaList& a, const MediaList& b);
bool supports_conditions_equal(const SupportsCondition& a, const SupportsCondition& b);
// The same name, importance and value (a typed value by the property's own equality, a token
// list token by token).
bool declarations_equal(const Declaration& a, const Declaration& b);
// Equal declarations hash alike: the name, importance and token values (a typed value does not
// take part, so those only differing in it meet in the comparison).
void hash_declaration(const Declaration& declaration, Wyhash& state);
void hash_declaration(const Declaration& declaration, WyhashBatch& batch);
// The same declarations, with the same values and importance, in the same order.
bool declaration_blocks_equal(const DeclarationBlock& a, const DeclarationBlock& b);

}
