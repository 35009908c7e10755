// Names the parser makes up: hashed generated names, numbered temporaries, the runtime helper slots,
// and the counting of symbol uses.

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"
#include "base/wyhash.h"

namespace kiv::parser {

namespace {
// A helper's position is its slot in RuntimeImports, so the order matters: inserting a name shifts
// the slots after it.
constexpr std::string_view runtime_helper_names[RuntimeImports::slot_count] = {
    "__name", "__require", "__export", "__reExport", "__exportValue", "__exportDefault", "__merge",
    "__legacyDecorateClassTS", "__legacyDecorateParamTS", "__legacyMetadataTS", "__publicField", "__privateIn",
    "__privateGet", "__privateAdd", "__privateSet", "__privateMethod", "__decoratorStart", "__decoratorMetadata",
    "__runInitializers", "__decorateElement", "$$typeof", "__using", "__callDispose", "__jsonParse", "__promiseAll",
};
// Must stay the index of "__require" in the table above.
constexpr size_t require_slot = 1;
} // namespace

std::string_view runtime_helper_name(size_t slot)
{
    return slot < RuntimeImports::slot_count ? runtime_helper_names[slot] : std::string_view();
}

// The seed is fixed, so a name gives the same result on each call. The suffix takes the low five
// bits of each of the hash's eight bytes: a byte of 42 gives 42 & 31 = 10, which is the letter a.
std::string hashed_name(std::string_view name)
{
    static constexpr char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    const uint64_t h = Wyhash::one_shot(0, name);
    std::string out(name);
    out += '_';
    for (unsigned i = 0; i < 8; ++i)
        out += alphabet[(h >> (8 * i)) & 31];
    return out;
}

Ref Parser::declare_generated_symbol(SymbolKind kind, std::string_view name)
{
    if (options_.bundle)
        return declare_generated_member(kind, name);
    // The hashed string is a temporary that dies with this statement, so the symbol's name is
    // taken from a copy in the arena.
    return declare_generated_member(kind, lexer_.arena_copy(hashed_name(name)));
}

Ref Parser::generate_temp_ref(std::optional<std::string_view> default_name, Scope* scope)
{
    std::string_view name;
    // The suggested name is used only when bundling or minifying identifiers; otherwise the
    // temporary is numbered in hexadecimal, so a count of 26 gives `__kiv_temp_ref_1a$`. The
    // counter moves only for numbered names.
    if (!default_name || !(options_.bundle || options_.features.minify_identifiers)) {
        ++temporary_count_;
        char buffer[48];
        const int n = std::snprintf(buffer, sizeof buffer, "__kiv_temp_ref_%x$", temporary_count_);
        name = lexer_.arena_copy(std::string_view(buffer, size_t(n)));
    } else {
        name = *default_name;
    }
    const Ref ref = new_symbol(SymbolKind::other, name);
    temporaries_.emplace_back(ref, Expr::absent());
    scope->generated.push_back(ref);
    return ref;
}

void Parser::record_usage(Ref ref)
{
    if (ref.tag() != Ref::Tag::symbol)
        return;
    // Counted ahead of the dead-code test, so in TypeScript a use in dead code still counts here,
    // though not in the estimates below. A revisit counts nowhere, as its uses were seen before.
    if (options_.ts && !revisiting)
        type_script_use_counts_.at(ref.inner_index())++;
    if (in_dead_code || revisiting)
        return;
    symbols_.at(ref.inner_index()).use_count_estimate++;
    bool found = false;
    // This count is per part, since append_part clears the map for each one, while
    // use_count_estimate runs over the whole file.
    symbol_uses_.get_or_put(ref, found)++;
    if (commonjs_guard_depth_ > 0) {
        const Ref plain = ref_without_flags(ref);
        if (plain == module_refs_.module)
            module_guarded_uses_++;
        else if (plain == module_refs_.exports)
            exports_guarded_uses_++;
    }
}

// Takes back one record_usage, so it must run under the same dead-code and revisit state as the
// call it undoes. The TypeScript and guarded counts are not lowered.
void Parser::drop_use(Ref ref)
{
    if (in_dead_code || revisiting || ref.tag() != Ref::Tag::symbol)
        return;
    Symbol& sym = symbols_.at(ref.inner_index());
    if (sym.use_count_estimate > 0)
        sym.use_count_estimate--;
    uint32_t* count = symbol_uses_.get(ref);
    if (!count)
        return;
    // The last use removes the entry, so the part doesn't list a symbol it no longer uses.
    // swap_remove can change the order of the remaining entries.
    if (*count > 1)
        --*count;
    else
        symbol_uses_.swap_remove(ref);
}

Ref Parser::runtime_import_ref(std::string_view name)
{
    has_called_runtime_ = true;
    for (size_t slot = 0; slot < RuntimeImports::slot_count; ++slot) {
        if (runtime_helper_names[slot] != name)
            continue;
        // The slot remembers the first symbol made, so all later calls for a helper share it.
        if (runtime_imports_.slots[slot])
            return *runtime_imports_.slots[slot];
        Ref ref;
        if (options_.bundle) {
            ref = new_symbol(SymbolKind::other, runtime_helper_names[slot]);
            module_scope_->generated.push_back(ref);
        } else {
            // Helpers belong to the module scope wherever the visit stands, so the current scope
            // is switched for the declaration and then restored.
            Scope* saved = current_scope_;
            current_scope_ = module_scope_;
            ref = declare_generated_symbol(SymbolKind::other, runtime_helper_names[slot]);
            current_scope_ = saved;
        }
        runtime_imports_.slots[slot] = ref;
        return ref;
    }
    // A name outside the table has no slot: each call makes another symbol, and it joins no scope
    // here.
    return new_symbol(SymbolKind::other, name);
}

Expr Parser::call_runtime(int32_t at, std::string_view name, List<Expr> args)
{
    const Ref ref = runtime_import_ref(name);
    record_usage(ref);
    ECall call;
    call.target = Expr::identifier(ExprTag::e_import_identifier, Ref { ref.bits & ~Ref::flag_mask }, at);
    call.args = args;
    return append_call(call, at);
}

void Parser::record_require_helper_use()
{
    if (!options_.features.polyfill_require)
        return;
    // Fills the slot under a fixed name before runtime_import_ref looks at it; that call then
    // returns this symbol instead of declaring one.
    if (!runtime_imports_.slots[require_slot]) {
        Scope* saved = current_scope_;
        current_scope_ = module_scope_;
        runtime_imports_.slots[require_slot] = declare_generated_member(SymbolKind::other, "__require_gv7hsff9");
        current_scope_ = saved;
    }
    record_usage(runtime_import_ref("__require"));
}

void Parser::drop_require_helper_use()
{
    if (!options_.features.polyfill_require)
        return;
    // The lookup isn't passive: with an empty slot it would declare the helper, and it marks the
    // runtime as called. Meant to follow a matching record_require_helper_use.
    drop_use(runtime_import_ref("__require"));
    // The module's own `require` symbol also loses one use, never going below zero; its count for
    // the current part is untouched.
    if (ScopeMemberEntry* require = module_scope_->find_member("require"); require && require->ref.tag() == Ref::Tag::symbol) {
        Symbol& sym = symbols_[require->ref.inner_index()];
        if (sym.use_count_estimate > 0)
            sym.use_count_estimate--;
    }
}

} // namespace kiv::parser

namespace kiv::parser {

// Walks down property accesses to the root: for `a.b["c"].d` one use of `a` is dropped. A computed
// index such as `a[i]`, or a call, ends the walk, and then nothing is dropped unless an identifier
// was reached.
void Parser::ignore_usage_of_root(Expr expr)
{
    for (;;) {
        if (expr.is(ExprTag::e_dot)) {
            expr = expr.as<EDot>()->target;
        } else if (expr.is(ExprTag::e_index) && expr.as<EIndex>()->index.is(ExprTag::e_string)) {
            expr = expr.as<EIndex>()->target;
        } else {
            break;
        }
    }
    if (expr.is(ExprTag::e_identifier))
        drop_use(Ref { expr.ref().bits & ~Ref::flag_mask });
}

void Parser::mark_exported_in_namespace(Ref namespace_ref, const List<Decl>& decls)
{
    for (const Decl& d : decls)
        for_each_bound_name(d.binding, [&](const Binding& id) {
            exported_in_namespace_.put(id.as<BIdentifier>()->ref, namespace_ref);
            mark_namespace_linked(id.as<BIdentifier>()->ref);
        });
}

} // namespace kiv::parser
