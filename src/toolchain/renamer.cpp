/*
 * Works out printed names for symbols and passes lookups on to the renamer in use. Numbering walks
 * a scope tree from parent to child, takes a free name or adds a number, and stores the result by
 * source and inner index. Minifying adds up use counts in slots, appends slots for top-level
 * symbols, then names slots by frequency; these steps must run in that order before a lookup. Both
 * resolve a reference with follow first, so linked symbols share one name. A separate generator
 * keeps export names unique until it is reset.
 */
#include "toolchain/renamer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/identifier.h"
#include "base/panic.h"
#include "toolchain/ast_stores.h"

namespace kiv {

namespace {

// Slot namespace 2 of the minifying renamer is checked against this list alone, so a word added
// here is barred there as well as in the initial reserved names.
constexpr std::string_view keywords[] = {
    "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do", "else", "enum",
    "export", "extends", "false", "finally", "for", "function", "if", "import", "in", "instanceof", "new", "null",
    "return", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with",
};
constexpr std::string_view strict_reserved[] = {
    "implements", "interface", "let", "package", "private", "protected", "public", "static", "yield",
};

// Decides whether assign_name can use a declared name unchanged. Empty names, names with a byte
// outside ASCII letters, digits, _ and $, and the strict-mode words return false and go through
// to_identifier. The words in keywords are not tested here.
bool is_plain_ascii_name(std::string_view name)
{
    if (name.empty())
        return false;
    auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!start(name[0]))
        return false;
    for (char c : name.substr(1)) {
        if (!start(c) && !(c >= '0' && c <= '9'))
            return false;
    }
    for (std::string_view word : strict_reserved) {
        if (name == word)
            return false;
    }
    return true;
}

void append_number(std::string& out, uint32_t n)
{
    // A uint32_t has at most 10 decimal digits, so to_chars cannot run out of room. It writes no
    // terminator, hence the length taken from result.ptr.
    char digits[12];
    auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, static_cast<size_t>(result.ptr - digits));
}

} // namespace

ReservedNames compute_initial_reserved_names(OutputFormat format)
{
    ReservedNames names;
    // The lists hold 36 and 9 words; with Promise and Require that makes 47 names, or 49 for
    // CommonJS, so the table need not grow while it is filled.
    names.reserve(format == OutputFormat::cjs ? 50 : 48);
    for (std::string_view word : keywords)
        names.emplace(std::string(word), 1);
    for (std::string_view word : strict_reserved)
        names.emplace(std::string(word), 1);
    if (format == OutputFormat::cjs) {
        names.emplace("exports", 1);
        names.emplace("module", 1);
    }
    names.emplace("Promise", 1);
    names.emplace("Require", 1);
    return names;
}

void compute_reserved_names_for_scope(const Scope& scope, SymbolMap& symbols, ReservedNames& names)
{
    auto add = [&](Ref ref) {
        Symbol* symbol = symbols.get(ref);
        if (!symbol)
            panic_with_message("internal error: a scope member without a symbol");
        // These symbols print under their declared names whatever the renamer does, so other
        // symbols have to keep clear of them. emplace leaves an existing entry alone, so a
        // repeated name stays at count 1.
        if (symbol->kind == Symbol::unbound || symbol->must_keep_name)
            names.emplace(std::string(symbol->declared_name), 1);
    };
    for (const auto& [name, member] : scope.members)
        add(member.ref);
    for (Ref ref : scope.generated)
        add(ref);
    if (scope.contains_direct_eval) {
        for (const Scope* child : scope.children) {
            if (child->contains_direct_eval)
                compute_reserved_names_for_scope(*child, symbols, names);
        }
    }
}

// Must not return: the inline name_for_symbol calls it last and has no value to give back after
// it.
void NoOpRenamer::invalid_symbol(Ref ref) const
{
    std::string message = "Invalid symbol " + ref_debug_text(ref) + " in " + std::string(source->path_text);
    panic_with_message(message);
}

// Looks in the scope itself first, then outwards to the root. The count comes back only for a hit
// in the scope itself; an ancestor's counter belongs to that ancestor, so such a hit reports 0 and
// the caller starts its own numbering.
NumberScope::NameUse NumberScope::find_name_use(std::string_view name) const
{
    if (auto found = name_counts.find(name); found != name_counts.end())
        return {Use::in_scope, found->second};
    for (const NumberScope* scope = parent; scope; scope = scope->parent) {
        if (scope->name_counts.contains(name))
            return {Use::in_ancestor, 0};
    }
    return {Use::free, 0};
}

// The outer names_ list gets one entry per source here and never grows, so a symbol map that gains
// sources later leads to the bounds panics below.
NumberRenamer::NumberRenamer(SymbolMap& symbols, const ReservedNames& reserved)
    : symbols_(symbols), heap_(mi_heap_new()), names_(symbols.symbols_for_source.size())
{
    if (!heap_)
        out_of_memory();
    root_.name_counts.reserve(reserved.size());
    // The root scope's keys are views, so the reserved names are copied to the heap and the
    // caller's table may go away after construction.
    for (const auto& [name, count] : reserved)
        root_.name_counts.emplace(keep(name), count);
}

NumberRenamer::~NumberRenamer()
{
    // The maps hold views into heap_, so they are emptied before mi_heap_destroy frees all its
    // blocks at once. Names obtained from name_for_symbol may point there too and must not be used
    // after this.
    for (NumberScope& scope : pool_)
        scope.name_counts = {};
    root_.name_counts = {};
    mi_heap_destroy(heap_);
}

// Copies text into the renamer's heap, where it stays until the destructor. Empty text still asks
// for one byte, and the copy has no terminator, so its length lives in the view.
std::string_view NumberRenamer::keep(std::string_view text)
{
    char* copy = static_cast<char*>(ast_stores::allocate_from_heap(heap_, text.empty() ? 1 : text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
}

NumberScope* NumberRenamer::take_scope(NumberScope* parent, size_t names)
{
    NumberScope* scope = nullptr;
    // A scope is held only while its subtree is being named, so the pool covers 128 nested scopes
    // with symbols, not 128 scopes in total. Deeper nesting falls back to new.
    for (size_t i = 0; i < 128; ++i) {
        if (!pool_used_[i]) {
            pool_used_[i] = true;
            scope = &pool_[i];
            break;
        }
    }
    if (!scope)
        scope = new NumberScope();
    scope->parent = parent;
    scope->name_counts.clear();
    scope->name_counts.reserve(names);
    return scope;
}

void NumberRenamer::release_scope(NumberScope* scope)
{
    // The address tells a pool entry from one made with new; only the latter may be deleted. Inner
    // scopes point to this one as their parent, so it can be released only when they are finished.
    if (scope >= pool_ && scope < pool_ + 128) {
        pool_used_[static_cast<size_t>(scope - pool_)] = false;
        scope->name_counts.clear();
        return;
    }
    delete scope;
}

// Names a scope's own symbols before its children, because a child avoids only names its ancestors
// already hold. A scope without symbols takes no NumberScope and hands its parent through, which
// is why a null parent is accepted until the first scope that has symbols.
void NumberRenamer::assign_names_recursive(NumberScope* parent, const Scope& scope, uint32_t source_index,
                                           std::vector<uint32_t>& scratch)
{
    NumberScope* own = parent;
    bool created = false;
    if (scope.symbol_count() != 0) {
        if (!parent)
            panic_with_message("number_scope non-null");
        own = take_scope(parent, scope.symbol_count());
        created = true;
        scratch.clear();
        for (const auto& [name, member] : scope.members)
            scratch.push_back(member.ref.inner_index());
        // Sorting by inner index makes the numbering independent of the order in which members
        // iterates. Generated symbols come after the members, in their stored order.
        std::sort(scratch.begin(), scratch.end());
        for (uint32_t inner : scratch)
            assign_name(*own, Ref::make(source_index, inner));
        for (Ref ref : scope.generated)
            assign_name(*own, ref);
    }
    // scratch is shared by the whole recursion. This scope has finished with it by now, so the
    // children are free to overwrite it.
    for (const Scope* child : scope.children)
        assign_names_recursive(own, *child, source_index, scratch);
    if (created)
        release_scope(own);
}

void NumberRenamer::assign_name(NumberScope& scope, Ref ref)
{
    Ref resolved = symbols_.follow(ref);
    size_t source = resolved.source_index();
    size_t inner = resolved.inner_index();
    if (source >= names_.size())
        panic_fmt("index out of bounds: source %zu of %zu", source, names_.size());
    std::vector<std::string_view>& list = names_[source];
    // The first name given to a symbol stays. Another reference that follows to the same symbol
    // ends here, even if it is met in a different scope.
    if (inner < list.size() && !list[inner].empty())
        return;
    Symbol* symbol = symbols_.get(resolved);
    if (!symbol)
        panic_with_message("internal error: naming a reference without a symbol");
    // No entry is stored for these symbols, so name_for_symbol answers with their declared name.
    if (symbol->kind == Symbol::unbound || symbol->must_keep_name || (symbol->kind >= 7 && symbol->kind <= 17))
        return;

    std::string_view base = symbol->declared_name;
    if (!is_plain_ascii_name(base)) {
        ByteList converted = strings::to_identifier(base);
        // converted is local to this block, so its text has to be copied before the view is used
        // further down.
        base = keep(converted.view());
    }
    std::string_view name;
    NumberScope::NameUse first = scope.find_name_use(base);
    // A free name is taken as it is, with count 1. Without conversion, both the key and the stored
    // name point at the symbol's declared text, which therefore has to outlive the renamer.
    if (first.use == NumberScope::Use::free) {
        scope.name_counts.emplace(base, 1);
        name = base.data() == symbol->declared_name.data() ? base : keep(base);
    } else {
        // The count is the last number tried for this base in this scope. With foo at 1, the next
        // foo becomes foo2 and the count 2, then foo3. If only an ancestor has foo, numbering
        // starts at 2 and this scope gets no entry for foo itself.
        uint32_t n = first.use == NumberScope::Use::in_scope ? first.count + 1 : 2;
        buffer_.assign(base);
        append_number(buffer_, n);
        NumberScope::NameUse second = scope.find_name_use(buffer_);
        if (second.use == NumberScope::Use::free) {
            if (first.use == NumberScope::Use::in_scope)
                scope.name_counts[base] = n;
        } else {
            // The wanted number is taken, so count up to the first free one. Say an ancestor holds
            // foo and this scope already holds foo2: n is 2, foo3 is free, and 4 is stored as this
            // scope's count for foo.
            uint32_t i = n;
            for (;; ++i) {
                buffer_.assign(base);
                append_number(buffer_, i);
                if (scope.find_name_use(buffer_).use == NumberScope::Use::free)
                    break;
            }
            // If the first number tried was taken in an ancestor instead, the counter stays as it
            // was, and the next collision searches again from the same number.
            if (second.use == NumberScope::Use::in_scope) {
                auto found = scope.name_counts.find(base);
                if (found == scope.name_counts.end())
                    scope.name_counts.emplace(keep(base), i + 1);
                else
                    found->second = i + 1;
            }
        }
        // buffer_ is overwritten by the next collision, so the name is copied. It is entered as a
        // name in its own right: a later symbol declared foo2 in this scope finds it at count 1
        // and becomes foo22.
        name = keep(buffer_);
        scope.name_counts.emplace(name, 1);
    }
    // The list grows only as far as the highest inner index named so far. Gaps hold empty views,
    // which both the check above and name_for_symbol read as not named.
    if (inner >= list.size())
        list.resize(inner + 1);
    list[inner] = name;
}

// Read-only lookup: a symbol that assign_name skipped or never saw gets its declared name.
// References to slices of the source text are not accepted and panic, unlike in the no-op renamer.
std::string_view NumberRenamer::name_for_symbol(Ref ref)
{
    if (is_source_contents_slice(ref)) {
        std::string message = "internal error: entered unreachable code: Unexpected unbound symbol!\n" + ref_debug_text(ref);
        panic_with_message(message);
    }
    Ref resolved = symbols_.follow(ref);
    size_t source = resolved.source_index();
    size_t inner = resolved.inner_index();
    if (source >= names_.size())
        panic_fmt("index out of bounds: source %zu of %zu", source, names_.size());
    if (inner < names_[source].size() && !names_[source][inner].empty())
        return names_[source][inner];
    Symbol* symbol = symbols_.get(resolved);
    if (!symbol)
        panic_fmt("index out of bounds: symbol %zu of source %zu", inner, source);
    return symbol->declared_name;
}

std::string_view ExportNameGenerator::next_name(std::string_view name)
{
    // Each string sits behind its own pointer, so views already handed out stay valid while the
    // vector grows.
    auto keep = [&](std::string text) -> std::string_view {
        arena_bytes_ += text.size();
        arena_.push_back(std::make_unique<std::string>(std::move(text)));
        return *arena_.back();
    };
    std::string key(name);
    auto found = used_.find(key);
    if (found == used_.end()) {
        used_.emplace(key, 1);
        return keep(key);
    }
    // The search starts at 1 on each collision: three requests for foo give foo, foo1 and foo2,
    // the last after passing foo1. Results count as used names too, so a later request for foo1
    // gives foo11.
    uint32_t n = 1;
    for (;;) {
        buffer_.assign(name);
        append_number(buffer_, n);
        n += 1;
        if (!used_.contains(buffer_))
            break;
    }
    used_.emplace(buffer_, n);
    used_[key] = n;
    return keep(buffer_);
}

// Earlier names count as free again afterwards, so foo gives foo once more and not foo1.
void ExportNameGenerator::reset()
{
    used_.clear();
    buffer_.clear();
    // Names handed out before the reset are not used after it; their storage goes.
    arena_.clear();
    arena_bytes_ = 0;
}

} // namespace kiv

namespace kiv {

MinifyRenamer::MinifyRenamer(SymbolMap& symbols, const std::array<uint32_t, 5>& first_top_level_slots,
                             ReservedNames reserved)
    : symbols_(symbols), reserved_names_(std::move(reserved))
{
    // Nested symbols already carry slot numbers below these sizes, and top-level slots are
    // appended behind them. With a size of 3, nested symbols use slots 0 to 2 and the first
    // top-level symbol gets slot 3.
    for (size_t ns = 0; ns < 5; ++ns)
        slots_[ns].resize(first_top_level_slots[ns]);
}

// Credits uses to the symbol at the end of the links and aliases. If that symbol has a nested
// slot, the count goes straight into it; otherwise an entry joins top_level for
// allocate_top_level_symbol_slots. Repeated calls for one symbol may add several entries, which
// are merged there.
void MinifyRenamer::accumulate_symbol_use_count(std::vector<StableSymbolCount>& top_level, Ref ref, uint32_t count,
                                                const std::vector<uint32_t>& stable_source_indices)
{
    Ref r = symbols_.follow(ref);
    Symbol* symbol = symbols_.get(r);
    if (!symbol)
        panic_with_message("internal error: counting the uses of a reference without a symbol");
    while (symbol->alias) {
        Ref aliased = symbols_.follow(*symbol->alias);
        // An alias that resolves to the symbol itself ends the chain; without this test the loop
        // would not stop.
        if (aliased == r)
            break;
        r = aliased;
        symbol = symbols_.get(r);
        if (!symbol)
            panic_with_message("internal error: an alias without a symbol");
    }
    if (symbol->kind == Symbol::unbound || symbol->must_keep_name)
        return;
    if (symbol->nested_scope_slot != Symbol::no_slot) {
        std::vector<SlotInfo>& list = slots_[symbol->slot_namespace()];
        if (symbol->nested_scope_slot >= list.size())
            panic_fmt("index out of bounds: slot %u of %zu", symbol->nested_scope_slot, list.size());
        SlotInfo& slot = list[symbol->nested_scope_slot];
        slot.count += count;
        // One such symbol is enough to bind the whole slot, since all symbols sharing it print the
        // same name.
        if (symbol->must_start_uppercase)
            slot.must_start_uppercase = true;
        return;
    }
    if (r.source_index() >= stable_source_indices.size())
        panic_fmt("index out of bounds: source %u of %zu", r.source_index(), stable_source_indices.size());
    top_level.push_back(StableSymbolCount {r, stable_source_indices[r.source_index()], count});
}

void MinifyRenamer::sort_stable_symbol_counts(std::vector<StableSymbolCount>& entries)
{
    // std::sort promises no order among equal elements, and the order of entries decides slot
    // numbers later, so equal counts need the two further keys to give repeatable names.
    std::sort(entries.begin(), entries.end(), [](const StableSymbolCount& a, const StableSymbolCount& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.stable_source_index != b.stable_source_index)
            return a.stable_source_index < b.stable_source_index;
        return a.ref.inner_index() < b.ref.inner_index();
    });
}

// Gives each new symbol the next slot of its namespace, in the order of the entries. The map
// stores only the index, so a symbol's slot_namespace must not change between this call and the
// lookup.
bool MinifyRenamer::allocate_top_level_symbol_slots(const std::vector<StableSymbolCount>& top_level)
{
    for (const StableSymbolCount& entry : top_level) {
        Symbol* symbol = symbols_.get(entry.ref);
        if (!symbol)
            panic_with_message("internal error: a top-level entry without a symbol");
        std::vector<SlotInfo>& list = slots_[symbol->slot_namespace()];
        auto found = top_level_symbol_to_slot_.find(entry.ref.key());
        if (found != top_level_symbol_to_slot_.end()) {
            SlotInfo& slot = list[found->second];
            slot.count += entry.count;
            if (symbol->must_start_uppercase)
                slot.must_start_uppercase = true;
            continue;
        }
        top_level_symbol_to_slot_.emplace(entry.ref.key(), static_cast<uint32_t>(list.size()));
        list.push_back(SlotInfo {std::string(), entry.count, symbol->must_start_uppercase});
    }
    return true;
}

// Names the slots of namespaces 1 to 4, the most used first; slots in namespace 0 keep an empty
// name. Counts have to be complete by now, and slots added later stay unnamed until another call.
bool MinifyRenamer::assign_names_by_frequency(const NameMinifier& minifier)
{
    std::vector<std::pair<uint32_t, uint32_t>> order;
    std::string name;
    for (uint8_t ns = 1; ns <= 4; ++ns) {
        std::vector<SlotInfo>& list = slots_[ns];
        order.clear();
        order.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            order.emplace_back(static_cast<uint32_t>(i), list[i].count);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            // Equal counts fall back to the slot index, which keeps the result repeatable.
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        // Numbering restarts for each namespace, so the same short name can occur in several. A
        // rejected number is not offered again: if 0 gives a reserved name, this slot gets 1 and
        // the next slot starts at 2.
        uint64_t next = 0;
        for (const auto& [index, count] : order) {
            SlotInfo& slot = list[index];
            minifier.number_to_minified_name(name, next++);
            if (ns == 1) {
                while (!reserved_names_.empty() && reserved_names_.contains(name))
                    minifier.number_to_minified_name(name, next++);
                if (slot.must_start_uppercase) {
                    // Only a first letter from a to z is refused. The numbers passed over are lost
                    // to later slots, even to those that could start in lowercase.
                    while (name[0] >= 'a' && name[0] <= 'z')
                        minifier.number_to_minified_name(name, next++);
                }
            } else if (ns == 2) {
                auto is_keyword = [&](std::string_view candidate) {
                    return std::find(std::begin(keywords), std::end(keywords), candidate) != std::end(keywords);
                };
                while (is_keyword(name))
                    minifier.number_to_minified_name(name, next++);
            } else if (ns == 3) {
                // The mark goes in front of the finished name, and no keyword starts with it, so
                // this namespace needs no keyword check.
                name.insert(name.begin(), '#');
            }
            slot.name = name;
        }
    }
    return true;
}

// The returned view points into the slot's own string, so it holds only until slots are added or
// named again.
std::string_view MinifyRenamer::name_for_symbol(Ref ref)
{
    Ref r = symbols_.follow(ref);
    Symbol* symbol = symbols_.get(r);
    if (!symbol)
        panic_with_message("internal error: naming a reference without a symbol");
    if (symbol->kind == Symbol::unbound || symbol->must_keep_name)
        return symbol->declared_name;
    uint32_t index;
    if (symbol->nested_scope_slot != Symbol::no_slot) {
        index = symbol->nested_scope_slot;
    } else {
        auto found = top_level_symbol_to_slot_.find(r.key());
        // A top-level symbol that was never counted has no slot and keeps its declared name.
        if (found == top_level_symbol_to_slot_.end())
            return symbol->declared_name;
        index = found->second;
    }
    const std::vector<SlotInfo>& list = slots_[symbol->slot_namespace()];
    if (index >= list.size())
        panic_fmt("index out of bounds: slot %u of %zu", index, list.size());
    return list[index].name;
}

// The cast relies on tag and pointer belonging together, as the of functions set them. The inline
// caller answers no_op itself; the case here completes the switch.
std::string_view Renamer::name_for_symbol_renamed(Ref ref)
{
    switch (tag) {
    case Tag::number: return static_cast<NumberRenamer*>(renamer)->name_for_symbol(ref);
    case Tag::no_op: return static_cast<NoOpRenamer*>(renamer)->name_for_symbol(ref);
    case Tag::minify: return static_cast<MinifyRenamer*>(renamer)->name_for_symbol(ref);
    }
    ast_stores::unreachable();
}

} // namespace kiv
