// The visit pass's scopes, functions, parameters and bindings, identifier resolution, and the
// relocation of nested top-level `var` declarations.

#include "toolchain/parser/parser_internal.h"

#include "sys/stack_check.h"

namespace kiv::parser {

namespace {

bool is_eval_or_arguments(std::string_view name) { return name == "eval" || name == "arguments"; }

} // namespace

// Tells visitors whether to stop descending. Once the stack has run low the answer stays true for
// the rest of the visit, even after unwinding frees stack, so the error is logged once and the
// remaining subtrees are cut short.
bool Parser::report_visit_stack_low(int32_t at)
{
    if (!stack_overflow_reported_) {
        if (StackCheck::is_safe_to_recurse(stack_limit_))
            return false;
        stack_overflow_reported_ = true;
        // A negative location is clamped to 0 so that the range starts inside the file.
        log_->add_message(logger::Kind::error, source_, logger::Range { at < 0 ? 0 : at, 0 },
                          "Maximum call stack size exceeded");
    }
    return true;
}

// Makes the next scope recorded by the parse pass the current one. The visit must ask for scopes
// in the order the parse made them: each call consumes an entry, so one push too many or too few
// misaligns all that follow.
void Parser::push_scope_for_visit_pass(ScopeKind kind, int32_t at)
{
    if (scope_order_next_ == scope_order_end_)
        internal_error("scope_order_to_visit empty");
    const ScopeOrder* entry = scope_order_next_;
    // After a stack overflow the entries of skipped subtrees are still in the list. The search
    // goes forward to the first entry with the same location and kind, which brings the list back
    // in step with the visit.
    if (stack_overflow_reported_) {
        // Scopes of subtrees that were never visited are passed over.
        while (entry != scope_order_end_ && !(entry->scope && entry->loc == at && entry->scope->kind == kind))
            ++entry;
        if (entry == scope_order_end_)
            internal_error("scope_order_to_visit empty");
    }
    scope_order_next_ = entry + 1;
    if (!entry->scope)
        internal_error("ScopeOrder.scope non-null");
    // The parse pass made the scopes ahead long ago and they have left the caches: the record a few
    // scopes on (about one small function ahead) is asked for while this one is visited.
    constexpr ptrdiff_t ahead = 6;
    // entry[6] exists when more than 6 entries remain, counting this one. With 7 left it is the
    // last entry; with 6 left nothing is prefetched.
    if (scope_order_end_ - entry > ahead) {
        if (const char* next = reinterpret_cast<const char*>(entry[ahead].scope)) {
            for (size_t offset = 0; offset < sizeof(Scope); offset += 64)
                __builtin_prefetch(next + offset);
        }
    }
    // The list and the visit are out of step, so going on would resolve names in the wrong scope.
    // Both the expected and the found scope are logged before the visit is given up.
    if (entry->scope->kind != kind) {
        log_->level = logger::Level::verbose;
        log_->add_message(logger::Kind::debug, source_, logger::Range { at, 0 },
                          "Expected this scope (." + std::string(scope_kind_name(kind)) + ")");
        log_->add_message(logger::Kind::debug, source_, logger::Range { entry->loc, 0 },
                          "Found this scope (." + std::string(scope_kind_name(entry->scope->kind)) + ")");
        internal_error("Scope mismatch while visiting", at);
    }
    current_scope_ = entry->scope;
}

// The second value says whether the symbol is declared directly in the module scope. It is read
// from current_scope_, so callers must record a symbol before they push a scope of their own.
void Parser::record_declared_symbol(Ref ref)
{
    declared_symbols_.emplace_back(ref, current_scope_ == module_scope_);
}

// Notes how far each store has been filled. What the parse writes for a statement then lies
// between its mark and the next one, which is how read_in_top_level_tree finds its nodes, lists,
// scopes and symbols.
void Parser::mark_top_level_stmt()
{
    const auto [scope_at, scope_block] = scopes_.cursor();
    top_level_marks_.push_back(TopLevelMark { loc(), uint32_t(symbols_.size()), ExprStore::cursor(), StmtStore::cursor(),
                                              AstAllocator::cursor(), ast_stores::StoreCursor { scope_at, scope_block } });
}

namespace {

// Loads one byte of every line between two cursors of one block. Loads, not prefetches: the loads
// of a stretch go out together and the visit then finds its lines in the cache, where prefetches
// left most of its waits in place. Two cursors in different blocks say nothing of the bytes
// between them, which may not be mapped: nothing is read then.
uint64_t read_in_stretch(const ast_stores::StoreCursor& from, const ast_stores::StoreCursor& to)
{
    constexpr size_t limit = 64 * 1024;
    // Equal cursors mean an empty stretch. The limit caps the work at 1025 loads per call: 1024
    // lines of 64 bytes, and one more when the start is not aligned.
    if (!from.at || from.region != to.region || to.at <= from.at || size_t(to.at - from.at) > limit)
        return 0;
    // Every line holds at least one byte of the stretch, so each lies in mapped memory.
    uint64_t sum = 0;
    // The start is rounded down to its line. A stretch from 0x1030 to 0x10C1 loads from 0x1000,
    // 0x1040, 0x1080 and 0x10C0. The volatile read keeps each load in the program.
    for (uintptr_t line = reinterpret_cast<uintptr_t>(from.at) & ~uintptr_t(63); line < reinterpret_cast<uintptr_t>(to.at); line += 64)
        sum += *reinterpret_cast<const volatile unsigned char*>(line);
    return sum;
}

} // namespace

// The parse wrote each top-level statement's tree long before the visit reads it, and in a large
// file of small functions it has left the caches by then: the visit then waited on memory at nearly
// every node, one miss after another. While one statement is visited, the tree of the one two on is
// read in.
void Parser::read_in_top_level_tree(int32_t loc)
{
    // Moves to the first mark past `loc`. The position is kept between calls and goes only
    // forward, so all calls together walk the marks once; this relies on statements being visited
    // in source order.
    const size_t count = top_level_marks_.size();
    size_t next = next_top_level_mark_;
    while (next < count && top_level_marks_[next].loc <= loc)
        ++next;
    next_top_level_mark_ = next;
    // Not the next one: a small function's visit would be over before its lines arrive.
    next += 1;
    // The stretch needs the following mark as its end. With marks at 0, 40, 90 and 150, visiting
    // the statement at 0 reads from the mark at 90 up to the one at 150; visiting the one at 40
    // finds no end mark and reads nothing.
    if (next + 1 >= count)
        return;
    const TopLevelMark& from = top_level_marks_[next];
    const TopLevelMark& to = top_level_marks_[next + 1];
    uint64_t sum = read_in_stretch(from.exprs, to.exprs) + read_in_stretch(from.stmts, to.stmts)
        + read_in_stretch(from.lists, to.lists) + read_in_stretch(from.scopes, to.scopes);
    // Symbols are marked by index, so addresses are worked out from where the array lies now,
    // since it may have moved as it grew. Giving both cursors the array's start as region lets
    // them pass the same-block test.
    if (from.symbols < to.symbols && to.symbols <= symbols_.size()) {
        const auto* symbols = reinterpret_cast<const unsigned char*>(symbols_.data());
        const ast_stores::StoreCursor first { symbols + size_t(from.symbols) * sizeof(Symbol), symbols };
        const ast_stores::StoreCursor end { symbols + size_t(to.symbols) * sizeof(Symbol), symbols };
        sum += read_in_stretch(first, end);
    }
    // The empty asm takes the sum as input, so the compiler must treat it as used and cannot drop
    // the additions.
    asm volatile("" : : "r"(sum));
}

// ---- functions ----

void Parser::visit_func(FunctionDef& func, int32_t open_parens_loc)
{
    // A function starts with fresh visit state, and the enclosing function's state is put back at
    // the end. Without this, `await`, `this` or `arguments` handling would leak between a function
    // and the code around it.
    const FnOrArrowDataVisit saved_fn_or_arrow = fn_or_arrow_data_visit_;
    const FnOnlyDataVisit saved_fn_only = fn_only_data_visit_;
    fn_or_arrow_data_visit_ = FnOrArrowDataVisit {};
    fn_or_arrow_data_visit_.is_async = (func.flags & FunctionDef::is_async) != 0;
    fn_or_arrow_data_visit_.is_async_generator = fn_or_arrow_data_visit_.is_async && (func.flags & FunctionDef::is_generator);
    fn_only_data_visit_ = FnOnlyDataVisit {};
    fn_only_data_visit_.is_this_nested = true;
    fn_only_data_visit_.is_new_target_allowed = true;
    fn_only_data_visit_.arguments_ref = func.arguments_ref;

    // Recorded before the argument scope is pushed, because record_declared_symbol looks at
    // current_scope_. Done later, a top-level function's name would be noted as nested.
    if (!func.name.ref.is_null() && func.name.ref.tag() == Ref::Tag::symbol) {
        record_declared_symbol(func.name.ref);
        const std::string_view name = symbols_[func.name.ref.inner_index()].declared_name;
        if (is_eval_or_arguments(name))
            report_eval_or_arguments(func.name.loc, name);
    }

    // A try around the function does not catch what its body throws later.
    const uint32_t saved_try_depth = try_depth_;
    try_depth_ = 0;
    // Arguments first, then body, the order in which the scopes are asked for from the parse
    // pass's list. The body scope is pushed while the argument scope is still current, hence the
    // two pops at the end.
    push_scope_for_visit_pass(ScopeKind::function_args, open_parens_loc);
    VisitArgsOpts opts;
    opts.has_rest_arg = (func.flags & FunctionDef::has_rest_arg) != 0;
    // Points at the statements as they are before the body is visited; visit_args reads them to
    // look for a "use strict" directive.
    opts.body = &func.body;
    opts.is_unique_formal_parameters = (func.flags & FunctionDef::is_unique_formal_parameters) != 0;
    visit_args(func.args, opts);

    push_scope_for_visit_pass(ScopeKind::function_body, func.body_loc);
    // The body is visited as a copy and stored back into the function once signature and
    // temporaries are in place. temporaries_ is emptied for the same span, so that the enclosing
    // body's pending ones are not declared in here.
    List<Stmt> body = List<Stmt>::copy_of(func.body.ptr, func.body.len);
    auto saved_temporaries = std::move(temporaries_);
    temporaries_.clear();
    RefreshSignature signature;
    RefreshSignature* saved_signature = begin_refresh_signature(signature);
    if (visit_stmts(body, StmtsKind::func_body) != 0)
        internal_error("unreachable");
    end_refresh_signature(saved_signature, signature, body);
    // Known only after the body has been visited. The captured `this` becomes one more temporary,
    // initialised with `this` at the start of the body, so it must be added before
    // declare_temporaries runs.
    if (fn_only_data_visit_.this_capture_ref)
        temporaries_.emplace_back(*fn_only_data_visit_.this_capture_ref, Expr::init_tag(ExprTag::e_this, func.body_loc));
    // Temporaries made in this body are declared at its start; the enclosing body's come back.
    declare_temporaries(body, func.body_loc);
    temporaries_ = std::move(saved_temporaries);
    func.body = body;
    pop_scope();
    pop_scope();

    fn_or_arrow_data_visit_ = saved_fn_or_arrow;
    fn_only_data_visit_ = saved_fn_only;
    try_depth_ = saved_try_depth;
}

// Checks the parameter list as a whole, then visits each parameter. It expects the argument scope
// to be current and, when a body is given, looks at the next scope in the list without consuming
// it, so this has to happen before any parameter is visited.
void Parser::visit_args(List<Arg>& args, VisitArgsOpts opts)
{
    int32_t strict_loc = -1;
    bool has_strict_directive = false;
    if (opts.body) {
        for (const Stmt& stmt : *opts.body) {
            // Only the prologue counts: comments and empty statements are passed over, and the
            // first statement that is not a directive ends the search.
            if (stmt.is(StmtTag::s_comment) || stmt.is(StmtTag::s_empty))
                continue;
            if (!stmt.is(StmtTag::s_directive))
                break;
            if (stmt.as<SDirective>()->value.view() == "use strict") {
                has_strict_directive = true;
                strict_loc = stmt.loc;
                break;
            }
        }
    }
    // The parse pass keeps no "use strict" statement: its body scope says it was there.
    if (!has_strict_directive && opts.body && scope_order_next_ != scope_order_end_
        && scope_order_next_->scope->kind == ScopeKind::function_body && scope_order_next_->loc >= 0
        && size_t(scope_order_next_->loc) < source_->contents.size() && source_->contents[size_t(scope_order_next_->loc)] == '{'
        && scope_order_next_->scope->strict_mode == StrictModeKind::explicit_
        && current_scope_->strict_mode != StrictModeKind::explicit_) {
        strict_loc = find_use_strict_directive(scope_order_next_->loc);
        has_strict_directive = strict_loc >= 0;
    }
    // Simple means plain names only: `(a, b)` is simple, while `(a = 1)`, `({ a })` and `(...a)`
    // are not.
    bool is_simple = !opts.has_rest_arg;
    for (const Arg& arg : args)
        if (arg.binding.tag != BindingTag::b_identifier || arg.default_value.is_present())
            is_simple = false;
    if (has_strict_directive && !is_simple) {
        add_range_error(path_literal_range(strict_loc),
                        "Cannot use a \"use strict\" directive in a function with a non-simple parameter list");
    }
    // A null set switches the duplicate check off, which leaves the sloppy `function f(a, a) {}`
    // legal. One set serves the whole list, so `(a, { a })` is caught across patterns.
    BoundNames names;
    BoundNames* duplicates = nullptr;
    if (opts.is_unique_formal_parameters || has_strict_directive || !is_simple || current_scope_->is_strict())
        duplicates = &names;
    for (Arg& arg : args) {
        for (Expr& decorator : arg.ts_decorators())
            visit_expr(decorator);
        visit_binding(arg.binding, duplicates);
        if (arg.default_value.is_present()) {
            // `(C = @dec class {})`: the lowered class is named by its parameter, as a binding names it.
            const auto saved = pending_class_name_;
            if (arg.binding.tag == BindingTag::b_identifier && arg.default_value.is(ExprTag::e_class)
                && arg.default_value.as<EClass>()->class_def.lower_standard_decorators
                && arg.default_value.as<EClass>()->class_def.class_name.ref.is_null())
                pending_class_name_ = name_of_ref(arg.binding.as<BIdentifier>()->ref);
            visit_expr(arg.default_value);
            // Restored at once, so that the name cannot reach a class in a later parameter.
            pending_class_name_ = saved;
            if (arg.binding.tag == BindingTag::b_identifier)
                keep_binding_name(arg.default_value, name_of_ref(arg.binding.as<BIdentifier>()->ref), arg.default_value.loc);
        }
    }
}

// The offset of the "use strict" string of the prologue of the body whose brace is at `brace`.
int32_t Parser::find_use_strict_directive(int32_t brace) const
{
    const std::string_view text = source_->contents;
    size_t at = size_t(brace) + 1;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') {
            ++at;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            // Without a line break find gives npos, which is past the end of the text: the loop
            // stops and the result is -1. An unclosed block comment ends the same way.
            at = text.find('\n', at);
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            at = text.find("*/", at + 2);
            if (at != std::string_view::npos)
                at += 2;
        } else if (c == '"' || c == '\'') {
            size_t end = at + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The step of 2 can pass the end of the text, hence the >= test below.
            while (end < text.size() && text[end] != c)
                end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size())
                return -1;
            // Compares the source text, not the decoded value: a directive spelled with an escape,
            // such as "use\x20strict", does not match.
            if (text.substr(at + 1, end - at - 1) == "use strict")
                return int32_t(at);
            at = end + 1;
        } else {
            return -1;
        }
    }
    return -1;
}

void Parser::report_eval_or_arguments(int32_t at, std::string_view name)
{
    // Binding "eval" or "arguments" is a strict-mode error.
    report_strict_mode_violation(StrictFeature::eval_or_arguments_name,
                                 logger::Source::identifier_range_at(source_->contents, at), name);
}

// Walks a pattern down to its names, records each as declared in the current scope and visits the
// keys and default values on the way. A null `duplicates` allows repeated names.
void Parser::visit_binding(Binding binding, BoundNames* duplicates)
{
    if (visit_stack_is_low(binding.loc))
        return;
    switch (binding.tag) {
    case BindingTag::b_identifier: {
        const Ref ref = binding.as<BIdentifier>()->ref;
        // A ref of another kind has no entry in symbols_, so it can be neither recorded nor looked
        // up by index.
        if (ref.tag() != Ref::Tag::symbol)
            break;
        record_declared_symbol(ref);
        const std::string_view name = symbols_[ref.inner_index()].declared_name;
        if (is_eval_or_arguments(name))
            report_eval_or_arguments(binding.loc, name);
        if (duplicates && !duplicates->insert(name)) {
            add_range_error(logger::Source::identifier_range_at(source_->contents, binding.loc),
                            "\"" + std::string(name) + "\" cannot be bound multiple times in the same parameter list");
        }
        break;
    }
    case BindingTag::b_array:
        for (ArrayBindingItem& item : binding.as<BArray>()->items) {
            // The target is visited before its default value, in source order; scopes inside
            // either must be reached in the order in which the parse recorded them.
            visit_binding(item.binding, duplicates);
            if (item.default_value.is_present()) {
                const auto saved = pending_class_name_;
                if (item.binding.tag == BindingTag::b_identifier && item.default_value.is(ExprTag::e_class)
                    && item.default_value.as<EClass>()->class_def.lower_standard_decorators
                    && item.default_value.as<EClass>()->class_def.class_name.ref.is_null())
                    pending_class_name_ = name_of_ref(item.binding.as<BIdentifier>()->ref);
                visit_expr(item.default_value);
                pending_class_name_ = saved;
                if (item.binding.tag == BindingTag::b_identifier)
                    keep_binding_name(item.default_value, name_of_ref(item.binding.as<BIdentifier>()->ref), item.default_value.loc);
            }
        }
        break;
    case BindingTag::b_object:
        for (PropertyBinding& prop : binding.as<BObject>()->properties) {
            // A rest element such as `...rest` has no key of its own to visit.
            if (!(prop.flags & PropertyBinding::is_spread))
                visit_expr(prop.key);
            visit_binding(prop.value, duplicates);
            if (prop.default_value.is_present()) {
                const auto saved = pending_class_name_;
                if (prop.value.tag == BindingTag::b_identifier && prop.default_value.is(ExprTag::e_class)
                    && prop.default_value.as<EClass>()->class_def.lower_standard_decorators
                    && prop.default_value.as<EClass>()->class_def.class_name.ref.is_null())
                    pending_class_name_ = name_of_ref(prop.value.as<BIdentifier>()->ref);
                visit_expr(prop.default_value);
                pending_class_name_ = saved;
                if (prop.value.tag == BindingTag::b_identifier)
                    keep_binding_name(prop.default_value, name_of_ref(prop.value.as<BIdentifier>()->ref), prop.default_value.loc);
            }
        }
        break;
    default:
        break;
    }
}

// Remembers the value of a declaration that may be inlined, so that resolve_identifier can put it
// in place of later uses. Only the value as it stands in `decl` is looked at, so it must already
// have its final form.
void Parser::visit_decl(Decl& decl, bool could_be_const_value, bool could_be_macro)
{
    switch (decl.binding.tag) {
    case BindingTag::b_identifier: {
        if (could_be_const_value || could_be_macro) {
            const Expr value = decl.value;
            bool constant = false;
            switch (value.tag) {
            case ExprTag::e_boolean:
            case ExprTag::e_branch_boolean:
            case ExprTag::e_number:
            case ExprTag::e_null:
            case ExprTag::e_undefined:
            case ExprTag::e_inlined_enum:
                constant = true;
                break;
            case ExprTag::e_string:
                // A string with further pieces chained on is not yet one finished literal.
                constant = value.as<EString>()->next == nullptr;
                break;
            case ExprTag::e_array:
                // Arrays and objects qualify only when a macro produced them. An ordinary literal
                // has an identity: inlining `const a = []` at two uses would create two arrays.
                constant = value.as<EArray>()->was_originally_macro;
                break;
            case ExprTag::e_object:
                constant = value.as<EObject>()->was_originally_macro;
                break;
            default:
                break;
            }
            if (constant)
                const_values_[decl.binding.as<BIdentifier>()->ref.key()] = value;
        } else {
            // An ordinary identifier declaration ends the scope's leading run of constants.
            current_scope_->after_const_prefix = true;
        }
        break;
    }
    case BindingTag::b_array:
    case BindingTag::b_object:
        if (could_be_macro)
            destructure_macro_value(decl.binding, decl.value);
        break;
    default:
        break;
    }
}

// Matches a pattern against a value made by a macro, records the constants it binds and trims the
// value to what the pattern takes. It changes the array or object in place, and a shape it cannot
// match is left as it is.
void Parser::destructure_macro_value(Binding binding, Expr& value)
{
    switch (binding.tag) {
    case BindingTag::b_identifier:
        if (options_.features.inline_constants)
            const_values_[binding.as<BIdentifier>()->ref.key()] = value;
        break;
    case BindingTag::b_array: {
        BArray* pattern = binding.as<BArray>();
        // A rest element takes all remaining items, so the array must stay whole.
        if (!value.is(ExprTag::e_array) || !value.as<EArray>()->was_originally_macro || pattern->has_spread)
            break;
        EArray* array = value.as<EArray>();
        // Items beyond the pattern are cut off: `[a, b]` against five items leaves two. A shorter
        // array is not extended.
        if (array->items.len > pattern->items.len)
            array->items.len = pattern->items.len;
        for (uint32_t i = 0; i < array->items.len; ++i) {
            const Binding item = pattern->items[i].binding;
            // A skipped position becomes a hole and is not removed, so that later items keep their
            // index. `[, b]` against `[1, 2]` leaves `[, 2]`, and b still gets 2.
            if (item.tag == BindingTag::b_missing)
                array->items[i] = Expr::init_tag(ExprTag::e_missing, array->items[i].loc);
            else
                destructure_macro_value(item, array->items[i]);
        }
        break;
    }
    case BindingTag::b_object: {
        BObject* pattern = binding.as<BObject>();
        if (!value.is(ExprTag::e_object) || !value.as<EObject>()->was_originally_macro)
            break;
        // A rest property collects whatever the others leave, so no property may be dropped. This
        // is checked before anything is changed.
        for (const PropertyBinding& prop : pattern->properties)
            if (prop.flags & PropertyBinding::is_spread)
                return;
        EObject* object = value.as<EObject>();
        List<Property> kept;
        for (const PropertyBinding& prop : pattern->properties) {
            if (!prop.key.is(ExprTag::e_string))
                continue;
            const EString* key = prop.key.as<EString>();
            if (key->utf16())
                continue;
            const std::string_view text = key->bytes();
            bool already = false;
            for (const Property& k : kept)
                if (k.key.is(ExprTag::e_string) && k.key.as<EString>()->eql_bytes(text))
                    already = true;
            // A key named twice in the pattern needs its property only once in the trimmed object.
            if (already)
                continue;
            for (Property& candidate : object->properties) {
                if (!candidate.key.is(ExprTag::e_string) || !candidate.key.as<EString>()->eql_bytes(text)
                    || candidate.value.is_absent())
                    continue;
                // A nested value is trimmed before its property is kept, so inner patterns drop
                // their unused parts too.
                if (candidate.value.is(ExprTag::e_array) || candidate.value.is(ExprTag::e_object))
                    destructure_macro_value(prop.value, candidate.value);
                else if (options_.features.inline_constants && prop.value.tag == BindingTag::b_identifier)
                    const_values_[prop.value.as<BIdentifier>()->ref.key()] = candidate.value;
                kept.append(candidate);
                break;
            }
        }
        // The object now holds what the pattern asked for, in the pattern's order: `{ b }` against
        // `{ a: 1, b: 2 }` leaves `{ b: 2 }`.
        object->properties = kept;
        break;
    }
    default:
        break;
    }
}

// ---- identifier resolution ----

Expr Parser::resolve_identifier(int32_t at, Ref ref, std::optional<std::string_view> written_name, uint8_t opts)
{
    // The low two bits say how the identifier is assigned, with 0 for a plain read; 3 is not a
    // valid value. The higher bits are separate flags, tested one by one below.
    const uint8_t assign = opts & 3;
    if (assign == 3)
        internal_error("internal error: entered unreachable code");
    // Flag bits are stripped for the lookups, since the tables are keyed by the bare ref. The
    // cases below run from the most specific replacement to the plain identifier, and the first
    // that applies returns.
    const Ref bare = ref_without_flags(ref);
    if (bare.tag() == Ref::Tag::symbol) {
        // A literal constant declared before the enum in the same list is a constant member value.
        if (in_enum_values_ && assign == 0) {
            if (auto it = list_literal_consts_.find(bare.key());
                it != list_literal_consts_.end() && it->second.loc < current_enum_loc_) {
                // The identifier disappears in favour of the literal, so its counted use is taken
                // back. Otherwise the declaration would still look used.
                drop_use(bare);
                Expr copy = it->second.value;
                copy.loc = at;
                return copy;
            }
        }
        if (options_.features.inline_constants) {
            // Filled by visit_decl and destructure_macro_value. The copy takes the location of
            // this use, not that of the declaration.
            if (auto it = const_values_.find(bare.key()); it != const_values_.end()) {
                drop_use(bare);
                Expr copy = it->second;
                copy.loc = at;
                return copy;
            }
        }
        const Symbol& sym = symbols_[bare.inner_index()];
        // `delete x` counts as a target as well: replacing x by its value or by a property access
        // would change what is deleted.
        const bool is_target = assign != 0 || (opts & resolve_delete_target);
        if (is_target && sym.kind == uint8_t(SymbolKind::import)) {
            report_assignment_to_import(at, "Cannot assign to import \"" + std::string(sym.declared_name) + "\"");
        }
        if (!is_target && sym.alias) {
            if (const NamespaceAlias* alias = namespace_alias(bare)) {
                if (const NamespaceMember* it = namespace_members_by_ref_.get(alias->namespace_ref);
                    it && it->kind == NamespaceMember::namespace_ && it->members) {
                    if (const NamespaceMember* member = it->members->get(alias->alias)) {
                        if (member->kind == NamespaceMember::namespace_) {
                            EDot dot;
                            dot.target = Expr::identifier(ExprTag::e_identifier, alias->namespace_ref, at);
                            dot.name = Text(alias->alias);
                            dot.name_loc = at;
                            const Expr access = append_dot(dot, at);
                            // Keeps the expression together with its members, so that a following
                            // property access can be looked up among them: for `A.B.c`, resolving
                            // the first part leaves B's members ready.
                            last_namespace_access_ = LastNamespaceAccess { access, member->members };
                            return access;
                        }
                        if (auto value = enum_member_value(*member, at))
                            return inline_enum_value(*value, sym.declared_name);
                    }
                }
            }
            // A member of a TypeScript namespace (no import behind it) reads the namespace object.
            if (const NamespaceAlias* alias = namespace_alias(bare); alias && alias->import_record_index == NamespaceAlias::no_record
                && options_.ts) {
                EDot dot;
                dot.target = Expr::identifier(ExprTag::e_identifier, alias->namespace_ref, at);
                dot.name = Text(alias->alias);
                dot.name_loc = at;
                // The output now names the namespace object where the source named the member, so
                // the use is counted for the namespace.
                record_usage(alias->namespace_ref);
                return append_dot(dot, at);
            }
            // The import form is kept with the ref_inside_with bit set. For an import item without
            // an alias, below, that bit depends on resolve_was_identifier.
            return Expr::identifier(ExprTag::e_import_identifier, Ref { bare.bits | ref_inside_with }, at);
        }
        if (import_item_refs_.count(bare.key())) {
            const uint64_t written = (opts & resolve_was_identifier) ? ref_inside_with : 0;
            return Expr::identifier(ExprTag::e_import_identifier, Ref { bare.bits | written }, at);
        }
        // A cheap test first: most identifiers have no link to a namespace, and the three lookups
        // inside are then skipped.
        if (options_.ts && may_be_namespace_linked(bare)) {
            if (const NamespaceMember* it = namespace_members_by_ref_.get(bare)) {
                if (it->kind == NamespaceMember::namespace_) {
                    const Expr self = Expr::identifier(ExprTag::e_identifier, ref, at);
                    last_namespace_access_ = LastNamespaceAccess { self, it->members };
                    return self;
                }
                if (auto value = enum_member_value(*it, at))
                    return inline_enum_value(*value, sym.declared_name);
            }
            // An earlier member named inside an enum's initialisers reads the enum object: the
            // member has no binding of its own in the generated closure.
            if (const Ref* arg = member_namespace_arg_.get(bare)) {
                record_usage(*arg);
                EDot dot;
                dot.target = Expr::identifier(ExprTag::e_identifier, *arg, at);
                dot.name = Text(sym.declared_name);
                dot.name_loc = at;
                return append_dot(dot, at);
            }
            // An exported member of a namespace lives as a property of the namespace's argument,
            // so a bare `x` becomes `ns.x`.
            if (const Ref* ns_arg = exported_in_namespace(bare)) {
                record_usage(*ns_arg);
                EDot dot;
                dot.target = Expr::identifier(ExprTag::e_identifier, *ns_arg, at);
                dot.name = Text(sym.declared_name);
                dot.name_loc = at;
                const Expr access = append_dot(dot, at);
                // If the remembered access is this same bare identifier, it is replaced by the
                // dotted form, so that it agrees with the expression returned here.
                if (last_namespace_access_.expr.is(ExprTag::e_identifier)
                    && ref_without_flags(last_namespace_access_.expr.ref()) == bare)
                    last_namespace_access_.expr = access;
                return access;
            }
        }
    }
    // Nothing above applied, so the written name is looked up from the current scope. The symbol
    // found replaces the ref, while the flag bits of the incoming ref are carried over.
    if (written_name) {
        const FoundSymbol found = find_symbol(at, *written_name);
        return Expr::identifier(ExprTag::e_identifier, Ref { found.ref.key() | (ref.bits & Ref::flag_mask) }, at);
    }
    return Expr::identifier(ExprTag::e_identifier, ref, at);
}

// Gives no value for a member that is not a known number or string; the caller then goes on to its
// other ways of reading the member.
std::optional<Expr> Parser::enum_member_value(const NamespaceMember& member, int32_t at)
{
    if (member.kind == NamespaceMember::enum_number)
        return Expr::number(member.number, at);
    if (member.kind == NamespaceMember::enum_string && member.string)
        return append_string(*member.string, at);
    return std::nullopt;
}

Expr Parser::inline_enum_value(Expr value, std::string_view name)
{
    if (name.find("*/") != std::string_view::npos)
        return value;
    return Expr::init(ExprTag::e_inlined_enum, EInlinedEnum { value, Text(name) }, value.loc);
}

// Compares from the right, one name per level. For `a.b["c"]` against a, b, c the index matches c,
// the dot matches b, and the identifier must be a global named a. A local variable of that name
// prevents the match.
bool Parser::matches_dotted_name(Expr expr, std::span<const std::string> names)
{
    switch (expr.tag) {
    case ExprTag::e_dot: {
        const EDot* dot = expr.as<EDot>();
        // At least two names are needed here, one for this property and one for what stands before
        // it. `a?.b` does not match `a.b`, since it can stop short.
        if (names.size() < 2 || dot->optional_chain != OptionalChain::none || dot->name.view() != names.back())
            return false;
        return matches_dotted_name(dot->target, names.first(names.size() - 1));
    }
    case ExprTag::e_index: {
        const EIndex* index = expr.as<EIndex>();
        if (names.size() < 2 || index->optional_chain != OptionalChain::none || !index->index.is(ExprTag::e_string))
            return false;
        const EString* key = index->index.as<EString>();
        if (key->utf16() || !key->eql_bytes(names.back()))
            return false;
        return matches_dotted_name(index->target, names.first(names.size() - 1));
    }
    case ExprTag::e_identifier: {
        if (names.size() != 1)
            return false;
        const Ref ref = expr.ref();
        const std::string_view name = ref.tag() == Ref::Tag::symbol ? symbols_[ref.inner_index()].declared_name
                                                                   : name_of_ref(ref_without_flags(ref));
        if (name != names[0])
            return false;
        bool reported = false;
        bool inside_with = false;
        // Walks outwards from the current scope; the nearest declaration decides. On the way it
        // also reports a use of `arguments` where a scope forbids it, once at most.
        for (Scope* s = current_scope_; s; s = s->parent) {
            if (s->forbid_arguments && !reported && name == "arguments") {
                reported = true;
                add_range_error(logger::Source::identifier_range_at(source_->contents, expr.loc),
                                "Cannot access \"" + std::string(name) + "\" here");
            }
            if (s->kind == ScopeKind::with)
                inside_with = true;
            if (ScopeMemberEntry* member = s->find_member(name)) {
                // Inside `with` the name may be a property of the object, so it cannot be taken
                // for the global. The symbol must also keep its name, because a renamed one would
                // no longer meet that property.
                if (inside_with) {
                    if (member->ref.tag() == Ref::Tag::symbol)
                        symbols_[member->ref.inner_index()].must_keep_name = true;
                    return false;
                }
                // An unbound symbol stands for a name that is used but not declared, which is a
                // global and so still matches.
                return member->ref.tag() != Ref::Tag::symbol
                    || symbols_[member->ref.inner_index()].kind == uint8_t(SymbolKind::unbound);
            }
            if (options_.ts && s->type_script_namespace) {
                auto* ns = static_cast<NamespaceScope*>(s->type_script_namespace);
                if (const NamespaceMember* member = ns->members ? ns->members->get(name) : nullptr) {
                    // An enum scope is shadowed by its enum members, any other namespace scope by
                    // its other members. A member of the opposite sort does not count, and the
                    // walk goes on.
                    const bool enum_member = member->kind >= NamespaceMember::enum_number;
                    if (enum_member == ns->is_enum)
                        return false;
                }
            }
        }
        // No scope declares the name, so it is global, unless a `with` on the way could supply it.
        return !inside_with;
    }
    case ExprTag::e_import_meta:
        return names.size() == 2 && names[0] == "import" && names[1] == "meta";
    default:
        return false;
    }
}

// Builds a property chain from separate names: a, b, c gives `a.b.c`. The first is resolved like a
// written identifier, so it may turn into a namespace access or a constant. The list must hold at
// least one name.
Expr Parser::member_chain_from_names(int32_t at, const std::vector<std::string_view>& names)
{
    const FoundSymbol found = find_symbol(at, names[0]);
    Ref ref { found.ref.key() | ref_removable_if_unused | (found.inside_with ? ref_inside_with : 0) };
    Expr value = resolve_identifier(at, ref, names[0], resolve_was_identifier);
    for (size_t i = 1; i < names.size(); ++i) {
        EDot dot;
        dot.target = value;
        dot.name = Text(names[i]);
        dot.name_loc = at;
        value = append_dot(dot, at);
    }
    return value;
}

// Declares the pending temporaries in a single `var` statement and empties the list, so a second
// call adds nothing. With none pending, `stmts` is left untouched.
void Parser::declare_temporaries(List<Stmt>& stmts, int32_t at)
{
    if (temporaries_.empty())
        return;
    SLocal local;
    local.kind = LocalKind::var;
    for (const auto& [ref, value] : temporaries_)
        local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, at), value });
    temporaries_.clear();
    List<Stmt> out;
    // Directives stay first.
    uint32_t i = 0;
    // A string after another statement is a mere expression: with the `var` placed first, "use
    // strict" would lose its effect.
    while (i < stmts.len && stmts[i].is(StmtTag::s_directive))
        out.append(stmts[i++]);
    out.append(append_local(local, at));
    for (; i < stmts.len; ++i)
        out.append(stmts[i]);
    stmts = out;
}

// ---- var relocation ----

Expr Parser::wrap_identifier_hoisting(int32_t at, Ref ref)
{
    // Remembers the name so that it can be declared at top level, since the assignment made from
    // the declaration no longer declares it. That assignment names the symbol, hence the counted
    // use.
    relocated_top_level_vars_.push_back(RelocatedVar { ref, at });
    record_usage(ref);
    return Expr::identifier(ExprTag::e_identifier, ref, at);
}

// Turns a `var` nested in top-level blocks into plain assignments, with its names noted for
// declaration at module level. A default result, with `ok` unset, means that the declaration stays
// where it is.
Parser::RelocateVarsResult Parser::maybe_relocate_vars_to_top_level(const List<Decl>& decls, RelocateVarsMode mode)
{
    if (current_scope_ == module_scope_)
        return {};
    Scope* scope = current_scope_;
    // Finds the scope a `var` here hoists to. If that is a function and not the module, the
    // variable is local to the function and must not be moved.
    while (!scope_kind_stops_hoisting(scope->kind))
        scope = scope->parent;
    if (scope != module_scope_)
        return {};
    Expr value = Expr::absent();
    for (const Decl& decl : decls) {
        // Patterns become assignment targets, and each name in them goes through
        // wrap_identifier_hoisting. The lambda captures nothing, so the parser is handed over as
        // the context pointer.
        const Expr target = decl.binding.to_expr(this, [](void* context, int32_t at, Ref ref) {
            return static_cast<Parser*>(context)->wrap_identifier_hoisting(at, ref);
        });
        Expr part = Expr::absent();
        // `var a = 1, b, c = 2` gives `a = 1, c = 2`; b is noted but leaves no code. In a for-in
        // or for-of head there is no value, and the target itself is what the loop needs.
        if (decl.value.is_present())
            part = append_binary(OpCode::bin_assign, target, decl.value, target.loc);
        else if (mode == RelocateVarsMode::for_in_of)
            part = target;
        if (part.is_absent())
            continue;
        value = value.is_absent() ? part : append_binary(OpCode::bin_comma, value, part, value.loc);
    }
    RelocateVarsResult result;
    result.ok = true;
    // `ok` without a statement means that the names were noted and nothing is left to run, as for
    // a bare `var a`.
    if (value.is_present())
        result.stmt = Stmt::init(StmtTag::s_expr, SExpr { value }, value.loc);
    return result;
}

} // namespace kiv::parser
