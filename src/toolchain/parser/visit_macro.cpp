// Macro imports: names imported with `with { type: "macro" }` or from a "macro:" path are calls the
// transpiler runs at build time; the macro module itself never reaches the output.

#include "toolchain/parser/parser_internal.h"

#include "sys/path_name.h"
#include "toolchain/macro/macro_context.h"

namespace kiv::parser {

namespace {

// The options carry the context untyped; the parse uses it for the calls it runs.
macro::MacroContext* macro_context_of(const ParserOptions& options)
{
    return static_cast<macro::MacroContext*>(const_cast<void*>(options.macro_context));
}

// The calling file's directory as the resolver wants it: with the separator that follows it, and
// "./" for a file named without one.
std::string_view macro_source_dir(std::string_view path)
{
    // The result is a view into the given path or a literal, so it is valid no longer than the
    // path's own text.
    const PathName name = PathName::init(path);
    std::string_view dir = name.dir;
    if (dir.empty())
        return "./";
    // The separator is added by widening the view by one character, with no copy. That works only
    // while the directory is a prefix of the same buffer, which the pointer comparison checks. For
    // "/app/src/x.ts" with the directory "/app/src", the size is 8, path[8] is '/', and the first
    // nine characters "/app/src/" come back.
    if (!dir.ends_with('/') && !dir.ends_with('\\') && dir.size() < path.size()
        && (path[dir.size()] == '/' || path[dir.size()] == '\\') && dir.data() == path.data())
        return path.substr(0, dir.size() + 1);
    return dir;
}

} // namespace

// Tests the path prefix first, so a "macro:" path needs no attributes. Otherwise the attributes
// must be an object whose "type" is the plain string "macro".
bool Parser::is_macro_import_path(std::string_view path, Expr attributes)
{
    if (path.starts_with("macro:"))
        return true;
    if (!attributes.is(ExprTag::e_object))
        return false;
    // A string in several pieces is refused because the byte comparison looks at a single piece.
    auto type = attributes.as<EObject>()->get("type");
    return type && type->expr.is(ExprTag::e_string) && !type->expr.as<EString>()->next
        && type->expr.as<EString>()->eql_bytes("macro");
}

// Turns a macro import into bookkeeping and returns an empty statement in its place. Each name it
// binds is declared as a symbol and entered in macro_refs_ with the import record and the name to
// call, which is where macro_ref() later finds it when a call or a tagged template is visited.
Stmt Parser::process_macro_import(ast::SImport s, std::string_view path, int32_t path_loc, int32_t at)
{
    // One record serves all names of the statement. It is marked unused and put in the "macro"
    // namespace, yet it must exist, because call_macro() reads the module path and the error range
    // from it.
    const uint32_t record = add_import_record(ImportKind::import_statement, path_loc, path);
    import_records_[record].path_namespace = "macro";
    import_record_details_[record].flags |= ImportRecordDetails::is_unused;

    // A negative position means the statement has no default import; the star name below follows
    // the same rule.
    if (s.default_name.loc >= 0) {
        const Ref ref = declare_symbol(SymbolKind::other, s.default_name.loc, name_of_ref(s.default_name.ref));
        import_item_refs_.insert(ref.key());
        macro_refs_[ref.key()] = MacroRef { record, std::string("default") };
    }
    if (s.star_name_loc >= 0) {
        const Ref ref = declare_symbol(SymbolKind::other, s.star_name_loc, name_of_ref(s.namespace_ref));
        // A namespace import has no exported name of its own, so the entry holds nullopt and
        // call_macro() takes the member written after the dot: `ns.fn()` calls "fn".
        macro_refs_[ref.key()] = MacroRef { record, std::nullopt };
    }
    for (const ClauseItem& item : s.items) {
        const Ref ref = declare_symbol(SymbolKind::other, item.name.loc, name_of_ref(item.name.ref));
        import_item_refs_.insert(ref.key());
        // The alias is the name inside the macro module, not the local one. For `import { a as b
        // }` the symbol declared is b, and the name stored to be called is "a".
        macro_refs_[ref.key()] = MacroRef { record, std::string(item.alias.view()) };
    }
    return Stmt::init_tag(StmtTag::s_empty, at);
}

// Makes one name of an ordinary import a macro when the context's remap table for that path lists
// it. It returns false, with nothing changed, when there is no context, no table for the path or
// no entry for the name; the caller then still has an ordinary import.
bool Parser::remap_macro_name(std::string_view path, Ref ref, std::string_view imported, int32_t path_loc)
{
    const macro::RemapEntries* entries = options_.macro_context ? macro_context_of(options_)->remap_for(path) : nullptr;
    if (!entries)
        return false;
    auto found = entries->find(imported);
    if (found == entries->end())
        return false;
    // The record points at the path written in the statement; its text names the macro module.
    const uint32_t record = add_import_record(ImportKind::import_statement, path_loc, lexer_.arena_copy(found->second));
    import_records_[record].path_namespace = "macro";
    import_record_details_[record].flags |= ImportRecordDetails::is_unused;
    // The key is taken without the ref's flag bits, as in macro_ref(), so a use that carries flags
    // still finds the entry.
    macro_refs_[ref_without_flags(ref).key()] = MacroRef { record, std::string(imported) };
    return true;
}

// The pointer refers into macro_refs_ and is null when the ref names no macro.
const Parser::MacroRef* Parser::macro_ref(Ref ref) const
{
    auto found = macro_refs_.find(ref_without_flags(ref).key());
    return found == macro_refs_.end() ? nullptr : &found->second;
}


// Recognises the two callee shapes a macro can have, `name` and `name.member`, and sets member for
// the second. Deeper chains such as `a.b.c` return null, as do computed members.
const Parser::MacroRef* Parser::macro_ref_of_callee(Expr target, std::string_view& member) const
{
    // A file that is itself parsed for the macro runtime runs its calls as ordinary code, so
    // nothing in it counts as a macro. The empty-table test comes first and spares files without
    // macros the rest of the work.
    if (macro_refs_.empty() || (options_.macro_context && macro_context_of(options_)->is_macro_runtime))
        return nullptr;
    member = {};
    if (target.is(ExprTag::e_import_identifier) || target.is(ExprTag::e_identifier))
        return macro_ref(target.ref());
    if (target.is(ExprTag::e_dot)) {
        const EDot* dot = target.as<EDot>();
        if (!dot->target.is(ExprTag::e_identifier) && !dot->target.is(ExprTag::e_import_identifier))
            return nullptr;
        member = dot->name.view();
        return macro_ref(dot->target.ref());
    }
    return nullptr;
}

// Returns true when the call must not run, with expr already replaced by undefined. The checks go
// in order: dead code comes first, so an unreachable call logs no error even when macros are
// disabled. The three positions let calls and templates report at different places.
bool Parser::refuse_macro(Expr& expr, int32_t dead_loc, int32_t disabled_loc, int32_t node_modules_loc)
{
    // Refused calls leave undefined behind, so the output stays whole: dead code quietly, disabled
    // macros and packages under node_modules with an error.
    if (in_dead_code) {
        expr = Expr::init_tag(ExprTag::e_undefined, dead_loc);
        return true;
    }
    if (!options_.macro_context || macro_context_of(options_)->no_macros) {
        log_->add_error_text(source_, disabled_loc, "Macros are disabled");
        expr = Expr::init_tag(ExprTag::e_undefined, disabled_loc);
        return true;
    }
    // Paths relative to the working directory ("node_modules/pkg/x.js", a bundle's) count too.
    const std::string_view dir = macro_source_dir(source_->path_text);
    // The directory ends with its separator in the usual case, which lets "/app/node_modules/x.js"
    // match as "/app/node_modules/". A relative "node_modules/pkg/x.js" has no leading slash and
    // is caught by the prefix test instead.
    if (dir.find("/node_modules/") != std::string_view::npos || dir.starts_with("node_modules/") || dir == "node_modules") {
        log_->add_error_text(source_, node_modules_loc, "For security reasons, macros cannot be run from node_modules.");
        expr = Expr::init_tag(ExprTag::e_undefined, node_modules_loc);
        return true;
    }
    return false;
}

// Runs the macro through the context, which must be present: refuse_macro() has to come first,
// since it turns away parses without one.
std::expected<Expr, AnyErrorCode> Parser::call_macro(Expr caller, const MacroRef& ref, std::string_view member)
{
    macro::MacroContext* context = macro_context_of(options_);
    const std::string_view name = ref.name ? std::string_view(*ref.name) : member;
    ++macro_call_count_;
    const ImportRecord& record = import_records_[ref.import_record];
    const logger::Range range = import_record_details_[ref.import_record].range;
    return context->call(record.path, macro_source_dir(source_->path_text), *log_, *source_, range, caller, name);
}

// Returns true when the call has been dealt with here, and false when the caller should go on with
// it as an ordinary call.
bool Parser::run_macro_call(Expr& expr)
{
    ECall* call = expr.as<ECall>();
    std::string_view member;
    const MacroRef* ref = macro_ref_of_callee(call->target, member);
    if (!ref)
        return false;
    // For `ns.fn()` the counted use belongs to ns, so the root identifier is the one to release.
    // This happens before refuse_macro(), which may overwrite expr.
    const Expr root = call->target.is(ExprTag::e_dot) ? call->target.as<EDot>()->target : call->target;
    drop_use(ref_without_flags(root.ref()));
    if (refuse_macro(expr, call->target.loc, expr.loc, expr.loc))
        return true;
    // The message count is taken before the call so that a failure which already logged its own
    // error does not get the generic text as well.
    const size_t messages = log_->messages.size();
    const int32_t at = expr.loc;
    std::expected<Expr, AnyErrorCode> outcome = call_macro(expr, *ref, member);
    if (!outcome) {
        static const AnyErrorCode macro_failed = macro::failure_code(macro::FailureKind::macro_failed, 0);
        // Errors other than the plain macro failure are reported by name. A plain failure gets
        // "macro threw exception" only if the log has not grown since the count was taken.
        if (outcome.error() != macro_failed)
            log_->add_error_text(source_, at, log_->keep("\"" + std::string(AnyError::name(outcome.error())) + "\" error in macro"));
        else if (log_->messages.size() == messages)
            log_->add_error_text(source_, at, "macro threw exception");
        return true;
    }
    // A call given back (the macro left it, or returned one) keeps the original call.
    if (outcome->is(ExprTag::e_call))
        return false;
    expr = *outcome;
    // The macro's result has not been through this pass yet, so it is visited like code written at
    // that place.
    visit_expr(expr);
    return true;
}

// The tagged-template form of run_macro_call(), with the same return contract. An untagged
// template has no callee and returns false at once.
bool Parser::run_macro_template(Expr& expr)
{
    ETemplate* t = expr.as<ETemplate>();
    std::string_view member;
    const MacroRef* ref = t->tag.is_present() ? macro_ref_of_callee(t->tag, member) : nullptr;
    if (!ref)
        return false;
    const Expr root = t->tag.is(ExprTag::e_dot) ? t->tag.as<EDot>()->target : t->tag;
    drop_use(ref_without_flags(root.ref()));
    if (refuse_macro(expr, t->tag.loc, t->tag.loc, expr.loc))
        return true;
    std::expected<Expr, AnyErrorCode> outcome = call_macro(expr, *ref, member);
    if (!outcome)
        return true;
    // A template given back means the original is kept, as a returned call does in
    // run_macro_call().
    if (outcome->is(ExprTag::e_template))
        return false;
    expr = *outcome;
    visit_expr(expr);
    return true;
}

} // namespace kiv::parser
