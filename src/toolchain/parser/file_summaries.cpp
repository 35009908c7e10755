// Summaries later stages read without walking the tree again: the values of top-level enums (for
// inlining across files) and, when names are minified, the nested-scope slots and the character
// histogram that the renamer spells names from.

#include "toolchain/parser/parser_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "toolchain/char_freq.h"

namespace kiv::parser {

namespace {

constexpr uint64_t number_offset = uint64_t(1) << 49;

uint64_t enum_number_bits(double value)
{
    // All NaNs collapse to one pattern. A NaN with high payload bits could wrap past 64 bits when
    // the offset is added and land among the pointers.
    if (std::isnan(value))
        return 0x7ff8000000000000ull + number_offset;
    return std::bit_cast<uint64_t>(value) + number_offset;
}

// Gives the symbols of a scope and its descendants their slots, counting up from `next` per
// namespace, and returns the highest counts reached. `next` is a copy, so the caller's counters do
// not move.
std::array<uint32_t, 5> slots_in(const Scope& scope, std::vector<Symbol>& symbols, std::array<uint32_t, 5> next)
{
    auto assign = [&](Ref ref) {
        if (ref.tag() != Ref::Tag::symbol)
            return;
        Symbol& symbol = symbols[ref.inner_index()];
        const uint8_t ns = symbol.slot_namespace();
        // Namespace 0 gets no slot. A symbol that already has one keeps it, which also protects
        // the top-level symbols marked by assign_scope_slots.
        if (ns == 0 || symbol.nested_scope_slot != Symbol::no_slot)
            return;
        symbol.nested_scope_slot = next[ns]++;
    };
    // Members in symbol order, whatever order the member table keeps.
    std::vector<uint32_t> members;
    members.reserve(scope.members.size());
    for (const auto& [name, member] : scope.members)
        if (member.ref.tag() == Ref::Tag::symbol)
            members.push_back(member.ref.inner_index());
    std::sort(members.begin(), members.end());
    for (uint32_t index : members)
        assign(Ref::make(0, index));
    for (Ref ref : scope.generated)
        assign(ref);
    // Labels draw from counter 2 directly, without the checks in assign.
    if (scope.has_label() && scope.label_ref.tag() == Ref::Tag::symbol)
        symbols[scope.label_ref.inner_index()].nested_scope_slot = next[2]++;
    std::array<uint32_t, 5> result = next;
    for (const Scope* child : scope.children) {
        // Each child starts from this scope's counters, not from its sibling's, so siblings reuse
        // slots. With 2 slots taken here and children needing 3 and 1, they end at 5 and 3, and
        // the result is 5.
        const std::array<uint32_t, 5> inner = slots_in(*child, symbols, next);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = std::max(result[i], inner[i]);
    }
    return result;
}

} // namespace

AnyErrorCode Parser::collect_enum_values()
{
    auto& values = module_summary_.enum_values;
    values.clear();
    // The old values are cleared first, so with hot reloading on the table is left empty.
    if (options_.features.hot_module_reloading)
        return 0;
    values.reserve(top_level_enums_.size());
    for (Ref ref : top_level_enums_) {
        const NamespaceMember* it = namespace_members_by_ref_.get(ref);
        if (!it || it->kind != NamespaceMember::namespace_ || !it->members)
            internal_error("internal error: entered unreachable code: top_level_enums entry missing namespace member data");
        std::unordered_map<std::string_view, uint64_t> members;
        members.reserve(it->members->entries.size());
        for (const auto& [name, member] : it->members->entries) {
            // Numbers are stored encoded, strings as the bare pointer, so the string nodes must
            // outlive this table. Members of other kinds, or with a null string, are left out.
            if (member.kind == NamespaceMember::enum_number)
                members[name] = enum_number_bits(member.number);
            else if (member.kind == NamespaceMember::enum_string && member.string)
                members[name] = uint64_t(reinterpret_cast<uintptr_t>(member.string));
        }
        values[ref.key()] = std::move(members);
    }
    return 0;
}

std::array<uint32_t, 5> Parser::assign_scope_slots(Scope& module_scope, std::vector<Symbol>& symbols)
{
    // Nested scopes see hoisted top-level names as taken.
    auto set_top_level = [&](uint32_t slot) {
        for (const auto& [name, member] : module_scope.members)
            if (member.ref.tag() == Ref::Tag::symbol)
                symbols[member.ref.inner_index()].nested_scope_slot = slot;
        for (Ref ref : module_scope.generated)
            if (ref.tag() == Ref::Tag::symbol)
                symbols[ref.inner_index()].nested_scope_slot = slot;
    };
    // Slot 0 serves only as a mark that differs from no_slot, so slots_in passes over these
    // symbols when it meets them in a nested scope.
    set_top_level(0);
    std::array<uint32_t, 5> counts {};
    for (const Scope* child : module_scope.children) {
        // Every child of the module scope starts again from zero, and the total per namespace is
        // the maximum over the children, not the sum.
        const std::array<uint32_t, 5> inner = slots_in(*child, symbols, {});
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = std::max(counts[i], inner[i]);
    }
    // The marks are taken off again, so top-level symbols leave without a nested slot.
    set_top_level(Symbol::no_slot);
    return counts;
}

std::optional<std::array<int32_t, 64>> Parser::char_histogram()
{
    if (!options_.features.minify_identifiers || (options_.bundle && source_->index == 0))
        return std::nullopt;
    CharFreq freq;
    const std::string_view text = source_->contents;
    // The whole source is counted once, then text that will not be printed as written is
    // subtracted: comments, import paths and the names to be replaced.
    freq.scan(text, 1);
    for (const lexer::CommentRange& comment : lexer_.comment_ranges) {
        // A negative start is clamped to the beginning: start -1 with length 5 covers bytes 0 to
        // 4.
        const int64_t start = std::max<int64_t>(comment.start, 0);
        const int64_t end = std::max<int64_t>(int64_t(comment.start) + comment.length, 0);
        if (end < start || size_t(end) > text.size())
            internal_error("Internal error: a comment range lies outside the source");
        freq.scan(text.substr(size_t(start), size_t(end - start)), -1);
    }
    for (const ImportRecord& record : import_records_)
        freq.scan(record.path, -1);
    auto walk = [&](auto& self, const Scope& scope) -> void {
        // Unbound symbols and names that must be kept are printed unchanged, so their characters
        // stay in the count.
        auto counted = [&](Ref ref) {
            if (ref.tag() != Ref::Tag::symbol)
                return static_cast<const Symbol*>(nullptr);
            const Symbol& symbol = symbols_[ref.inner_index()];
            return symbol.kind == Symbol::unbound || symbol.must_keep_name ? nullptr : &symbol;
        };
        // A name is subtracted once per estimated use: `foo` with 3 uses takes away three f and
        // six o.
        for (const auto& [name, member] : scope.members)
            if (const Symbol* symbol = counted(member.ref))
                freq.scan(symbol->declared_name, -int32_t(symbol->use_count_estimate));
        // The first members_of_missing_body members are subtracted a second time, except hoisted
        // functions.
        for (uint32_t i = 0; i < scope.members_of_missing_body; ++i)
            if (const Symbol* symbol = counted(scope.members[i].ref); symbol && symbol->kind != uint8_t(SymbolKind::hoisted_function))
                freq.scan(symbol->declared_name, -int32_t(symbol->use_count_estimate));
        // One more than the use estimate.
        if (scope.has_label())
            if (const Symbol* symbol = counted(scope.label_ref))
                freq.scan(symbol->declared_name, -int32_t(symbol->use_count_estimate + 1));
        for (const Scope* child : scope.children)
            self(self, *child);
    };
    // The lambda takes itself as an argument because it cannot name itself to recurse.
    walk(walk, *module_scope_);
    return freq.counts;
}

} // namespace kiv::parser
