// Between the parse pass and the visit pass: the scope order to re-enter, the module kind, the JSX
// settings of comment pragmas, the module's strict mode, hoisting, and the module-level names that
// generated code refers to.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {

// Always returns at least one part: "h" gives one, "React.createElement" two, and empty text a
// single empty part.
std::vector<MaybeOwnedText> split_at_dots(std::string_view text)
{
    std::vector<MaybeOwnedText> parts;
    size_t begin = 0;
    for (;;) {
        const size_t dot = text.find('.', begin);
        // At the last part dot is npos, and substr cuts the oversized count at the end of the
        // text. After a trailing dot, begin equals the length, which substr accepts, giving an
        // empty part.
        parts.push_back(MaybeOwnedText::own(std::string(text.substr(begin, dot - begin))));
        if (dot == std::string_view::npos)
            break;
        begin = dot + 1;
    }
    return parts;
}

void set_strict_mode_recursive(Scope* scope, StrictModeKind kind)
{
    // A scope that already has a strict mode keeps its reason, and the walk doesn't go below it.
    if (scope->strict_mode != StrictModeKind::sloppy)
        return;
    scope->strict_mode = kind;
    for (Scope* child : scope->children)
        set_strict_mode_recursive(child, kind);
}

} // namespace

Ref Parser::declare_module_level_symbol(SymbolKind kind, std::string_view name)
{
    ScopeMemberEntry* found = current_scope_->find_member(name);
    // In a file without module syntax, a `var exports` of the user's and the generated `exports`
    // are one symbol, so the existing one is returned. Unbound kinds never merge this way. The
    // answer depends on has_es_module_syntax_, which must be settled before the first call.
    if (found && kind != SymbolKind::unbound && symbols_[found->ref.inner_index()].kind == uint8_t(SymbolKind::hoisted)
        && !has_es_module_syntax_)
        return found->ref;
    const Ref ref = new_symbol(kind, name);
    if (!found) {
        bool inserted = false;
        current_scope_->member_entry(name, inserted) = ScopeMember { ref, -1 };
    } else {
        // The name is taken by a declaration that can't be shared. That one stays in the member
        // table, so lookups by name still find it, and the new symbol is reachable only through
        // its ref and the generated list.
        current_scope_->generated.push_back(ref);
    }
    return ref;
}

void Parser::prepare_for_visit_pass()
{
    scope_order_to_visit_.clear();
    scope_order_to_visit_.reserve(scopes_in_order_.size());
    // Empty entries stand for no scope and are left out, so the visit never meets them.
    for (const auto& entry : scopes_in_order_)
        if (entry)
            scope_order_to_visit_.push_back(*entry);
    // An import alone doesn't set this, though it does set has_es_module_syntax_ below; a
    // module_type of 2 does the reverse. The two flags are not interchangeable.
    is_esm_ = top_level_await_keyword_.start >= 0 || export_keyword_.start >= 0 || options_.module_type == 2;
    // The visit pass re-enters the recorded scopes in order, the module scope first.
    scope_order_next_ = scope_order_to_visit_.data();
    // Both cursors point into the vector's storage, so the vector must not grow while the visit is
    // using them.
    scope_order_end_ = scope_order_next_ + scope_order_to_visit_.size();
    current_scope_ = module_scope_;
    push_scope_for_visit_pass(ScopeKind::entry, -100);
    visit_started_ = true;
    if (import_keyword_.length > 0 || export_keyword_.length > 0 || top_level_await_keyword_.length > 0)
        has_es_module_syntax_ = true;

    JSXPragma& jsx = options_.jsx;
    if (lexer_.jsx_pragma)
        jsx.factory = split_at_dots(lexer_.jsx_pragma->text);
    if (lexer_.jsx_frag_pragma)
        jsx.fragment = split_at_dots(lexer_.jsx_frag_pragma->text);
    if (lexer_.jsx_import_source_pragma) {
        const std::string source(lexer_.jsx_import_source_pragma->text);
        jsx.import_source_development = source;
        jsx.import_source_production = source;
        if (source == "react") {
            jsx.dev_runtime_import_path = MaybeOwnedText::shared("react/jsx-dev-runtime");
            jsx.runtime_import_path = MaybeOwnedText::shared("react/jsx-runtime");
        } else {
            // Both paths derive from the source: "lib" gives "lib/jsx-dev-runtime" and
            // "lib/jsx-runtime". They are built here, so the record has to own them.
            jsx.dev_runtime_import_path = MaybeOwnedText::own(source + "/jsx-dev-runtime");
            jsx.runtime_import_path = MaybeOwnedText::own(source + "/jsx-runtime");
        }
    }
    if (lexer_.jsx_runtime_pragma) {
        const std::string_view value = lexer_.jsx_runtime_pragma->text;
        if (value == "classic" || value == "react") {
            jsx.runtime = JSXRuntime::classic;
        } else if (value == "automatic" || value == "react-jsx" || value == "react-jsxdev") {
            jsx.runtime = JSXRuntime::automatic;
            jsx.development = true;
        } else if (logger::kind_shown_at(logger::Kind::warn, log_->level)) {
            log_->add_range_warning(source_, logger::Range { lexer_.jsx_runtime_pragma->offset, lexer_.jsx_runtime_pragma->length },
                                    log_->keep("Unsupported JSX runtime: \"" + std::string(value) + "\""));
        }
    }

    // The first match wins: a file with both an import and an export is marked implicit_import.
    StrictModeKind implicit = StrictModeKind::sloppy;
    if (import_keyword_.length > 0)
        implicit = StrictModeKind::implicit_import;
    else if (export_keyword_.length > 0)
        implicit = StrictModeKind::implicit_export;
    else if (top_level_await_keyword_.length > 0)
        implicit = StrictModeKind::implicit_top_level_await;
    if (implicit != StrictModeKind::sloppy) {
        // The early mark made while parsing gives way to the reason chosen here.
        if (module_scope_->strict_mode == StrictModeKind::implicit_import
            || module_scope_->strict_mode == StrictModeKind::implicit_export)
            module_scope_->strict_mode = StrictModeKind::sloppy;
        // The recursion stops at a scope that isn't sloppy, which is why the early mark had to be
        // cleared: otherwise no child would be reached.
        set_strict_mode_recursive(module_scope_, implicit);
        // Takes effect on its own when the module scope already had some other strict reason, in
        // which case the recursion returned at once.
        module_scope_->strict_mode = implicit;
    }

    // Comes before the declarations below, so that their lookups see the module scope as hoisting
    // leaves it.
    if (hoisting_has_work_)
        hoist_declarations(module_scope_);

    // Declared as hoisted, `exports` and `module` may merge with a `var` of the same name. The
    // three names after them are unbound and get a symbol of their own even when the file declares
    // the name.
    module_refs_.exports = declare_module_level_symbol(SymbolKind::hoisted, "exports");
    module_refs_.module = declare_module_level_symbol(SymbolKind::hoisted, "module");
    module_refs_.require = declare_module_level_symbol(SymbolKind::unbound, "require");
    module_refs_.dirname = declare_module_level_symbol(SymbolKind::unbound, "__dirname");
    module_refs_.filename = declare_module_level_symbol(SymbolKind::unbound, "__filename");
    if (options_.features.inject_test_globals) {
        static constexpr std::string_view names[] = {
            "test", "it", "describe", "expect", "expectTypeOf", "beforeAll", "beforeEach", "afterEach", "afterAll",
            "jest", "vi", "xit", "xtest", "xdescribe",
        };
        // Refs are appended in the order of the list above, so reordering the names moves their
        // positions in test_globals.
        for (std::string_view name : names)
            module_refs_.test_globals.push_back(declare_module_level_symbol(SymbolKind::unbound, name));
    }
    if (options_.features.react_fast_refresh) {
        // Outside bundling these names get a hash suffix from declare_generated_symbol, which
        // keeps them apart from a user's own `$RefreshSig$`.
        module_refs_.refresh_signature = declare_generated_symbol(SymbolKind::other, "$RefreshSig$");
        module_refs_.refresh_register = declare_generated_symbol(SymbolKind::other, "$RefreshReg$");
    }
    if (options_.features.server_components == 2)
        module_refs_.register_client_reference = declare_generated_symbol(SymbolKind::other, "registerClientReference");
    // The ranges overlap: 2 gets the registration function and the symbols below, 1 and 3 only the
    // latter, and 0 none.
    if (options_.features.server_components >= 1 && options_.features.server_components <= 3) {
        module_refs_.response = declare_generated_symbol(SymbolKind::import, "Response");
        module_refs_.app_namespace = new_symbol(SymbolKind::other, "import_kiv_app");
        // Ties `Response` to a property of the namespace symbol, so app_namespace must exist
        // first. The alias carries no import record yet.
        set_namespace_alias(module_refs_.response,
                            NamespaceAlias { module_refs_.app_namespace, "Response", NamespaceAlias::no_record, false });
    }
    if (options_.features.hot_module_reloading)
        module_refs_.hmr = declare_module_level_symbol(SymbolKind::unbound, "hmr");
}

} // namespace kiv::parser
