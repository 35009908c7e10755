// The visit of the top-level statements into parts. Each part carries what a bundler needs to keep
// or drop it on its own: its statements, the symbols it declares, how often it uses each symbol,
// the import records it uses and the scopes it entered.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {

bool class_can_be_moved(const ClassDef& cls);

// Whether evaluating the expression at another time makes no visible difference: a pure value, with
// a class judged by the rule below, which also looks at every static member.
bool expr_can_be_moved(Expr value)
{
    if (value.is(ExprTag::e_class))
        return class_can_be_moved(value.as<EClass>()->class_def);
    return value.is_pure_value();
}

bool class_can_be_moved(const ClassDef& cls)
{
    if (cls.extends.is_present() || cls.has_decorators)
        return false;
    for (const Property& p : cls.properties) {
        if (p.kind == Property::class_static_block_ || p.kind == Property::spread || (p.flags & Property::is_computed))
            return false;
        if (!(p.flags & Property::is_static))
            continue;
        auto movable = [](Expr e) {
            return e.is_absent() || e.is(ExprTag::e_function) || e.is(ExprTag::e_arrow) || expr_can_be_moved(e);
        };
        if (!movable(p.value) || !movable(p.initializer))
            return false;
    }
    return true;
}

bool export_default_can_be_moved(const SExportDefault& s)
{
    if (s.is_expr())
        return expr_can_be_moved(s.expr);
    if (s.stmt.is(StmtTag::s_function))
        return true;
    if (s.stmt.is(StmtTag::s_class))
        return class_can_be_moved(s.stmt.as<SClass>()->class_def);
    return false;
}

bool is_using_decl(Stmt stmt)
{
    if (!stmt.is(StmtTag::s_local))
        return false;
    const LocalKind kind = stmt.as<SLocal>()->kind;
    return kind == LocalKind::using_ || kind == LocalKind::await_using;
}

List<Stmt> one_stmt(Stmt stmt)
{
    List<Stmt> list;
    list.append(stmt);
    return list;
}

} // namespace

AnyErrorCode Parser::append_part(std::vector<FilePart>& parts, List<Stmt> stmts)
{
    symbol_uses_.clear();
    declared_symbols_.clear();
    current_part_import_records_.clear();

    // The visit rewrites the list; the caller's list stays as it was.
    List<Stmt> visited = List<Stmt>::copy_of(stmts.ptr, stmts.len);
    // A part of the whole file declares about as many names as the parse made symbols.
    declared_symbols_.reserve(symbols_.size());
    if (const AnyErrorCode code = visit_top_level_stmts(visited); code != 0)
        return code;

    if (!visited.empty()) {
        FilePart part;
        if (options_.features.tree_shaking) {
            top_level_reads_ = true;
            part.can_be_removed_if_unused = stmts_are_removable(visited);
            top_level_reads_ = false;
        }
        part.symbol_uses.reserve(symbol_uses_.size());
        for (size_t i = 0; i < symbol_uses_.size(); ++i)
            part.symbol_uses.emplace_back(symbol_uses_.keys()[i], symbol_uses_.values()[i]);
        // A name the visit recorded twice (a class and its inner binding, say) is listed once. The
        // file's own symbols are marked by index (a whole file's part declares every name in it, and
        // a hash set of them was a tenth of the visit); other references go through the set. The marks
        // are kept between parts and cleared one by one, so a part of one statement costs no more than
        // its own names.
        std::vector<uint8_t>& listed_symbols = listed_symbol_marks_;
        if (listed_symbols.size() < symbols_.size())
            listed_symbols.resize(symbols_.size());
        std::unordered_set<uint64_t> listed;
        part.declared_symbols.reserve(declared_symbols_.size());
        for (const auto& declared : declared_symbols_) {
            const Ref ref = declared.first;
            bool first_time;
            if (ref.tag() == Ref::Tag::symbol && ref.source_index() == source_->index && ref.inner_index() < listed_symbols.size()) {
                first_time = !listed_symbols[ref.inner_index()];
                listed_symbols[ref.inner_index()] = 1;
            } else {
                first_time = listed.insert(ref.key()).second;
            }
            if (first_time)
                part.declared_symbols.push_back(declared);
        }
        for (const auto& declared : part.declared_symbols)
            if (declared.first.tag() == Ref::Tag::symbol && declared.first.source_index() == source_->index && declared.first.inner_index() < listed_symbols.size())
                listed_symbols[declared.first.inner_index()] = 0;
        // Later statements run after these: their top-level bindings are initialised by then.
        for (const auto& [ref, top_level] : part.declared_symbols) {
            // An imported binding may still be in its dead zone when the import cycles back.
            if (!top_level || ref.tag() != Ref::Tag::symbol || ref.source_index() != source_->index
                || ref.inner_index() >= symbols_.size() || symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::import))
                continue;
            if (initialized_top_level_.size() <= ref.inner_index())
                initialized_top_level_.resize(symbols_.size() > ref.inner_index() ? symbols_.size() : ref.inner_index() + 1);
            initialized_top_level_[ref.inner_index()] = 1;
        }
        part.import_record_indices = current_part_import_records_;
        part.stmts = visited;
        parts.push_back(std::move(part));
        symbol_uses_.clear();
        declared_symbols_.clear();
            current_part_import_records_.clear();
        return 0;
    }

    // Nothing is left (a TypeScript declaration, say): its uses must not keep symbols alive.
    for (size_t i = 0; i < symbol_uses_.size(); ++i) {
        Symbol& symbol = symbols_[symbol_uses_.keys()[i].inner_index()];
        const uint32_t count = symbol_uses_.values()[i];
        symbol.use_count_estimate = count > symbol.use_count_estimate ? 0 : symbol.use_count_estimate - count;
    }
    for (const auto& [ref, top_level] : declared_symbols_)
        if (ref.tag() == Ref::Tag::symbol)
            symbols_[ref.inner_index()].use_count_estimate = 0;
    symbol_uses_.clear();
    declared_symbols_.clear();
    current_part_import_records_.clear();
    return 0;
}

AnyErrorCode Parser::visit_into_parts(const List<Stmt>& stmts, std::vector<FilePart>& leading, std::vector<FilePart>& statement_parts)
{
    // A debugger asked to stop at the module's first line.
    if (options_.features.set_breakpoint_on_first_line) {
        FilePart part;
        part.stmts.append(Stmt::init_tag(StmtTag::s_debugger, -1));
        leading.push_back(std::move(part));
    }
    // A top-level `using` is lowered over the whole list, and a REPL input is rewritten as a whole.
    bool single = !options_.part_per_statement || options_.repl_mode;
    for (const Stmt& stmt : stmts)
        single = single || is_using_decl(stmt);
    if (single)
        return append_part(statement_parts, stmts);

    // Enums first, so that code before an enum sees its constant members. Literal constants of the
    // whole list count for their initialisers.
    auto saved_consts = std::move(list_literal_consts_);
    list_literal_consts_.clear();
    collect_list_literal_consts(stmts);
    std::vector<std::vector<FilePart>> enum_parts;
    for (const Stmt& stmt : stmts) {
        if (!stmt.is(StmtTag::s_enum))
            continue;
        std::vector<FilePart> parts;
        const AnyErrorCode code = visit_on_enum_scope_order(stmt.loc, [&] {
            inherit_list_consts_ = true;
            const AnyErrorCode appended = append_part(parts, one_stmt(stmt));
            inherit_list_consts_ = false;
            return appended;
        });
        if (code != 0) {
            list_literal_consts_ = std::move(saved_consts);
            return code;
        }
        enum_parts.push_back(std::move(parts));
    }
    list_literal_consts_ = std::move(saved_consts);

    // About one part a statement: a file of many functions grew the list by doubling, moving
    // every part each time.
    statement_parts.reserve(statement_parts.size() + stmts.len);
    size_t enum_index = 0;
    bool in_prologue = true;
    for (const Stmt& stmt : stmts) {
        // The directive prologue stays first, ahead of anything moved to the front.
        if (in_prologue && stmt.is(StmtTag::s_directive)) {
            if (const AnyErrorCode code = append_part(leading, one_stmt(stmt)); code != 0)
                return code;
            continue;
        }
        in_prologue = false;
        AnyErrorCode code = 0;
        switch (stmt.tag) {
        case StmtTag::s_enum: {
            for (FilePart& part : enum_parts[enum_index])
                statement_parts.push_back(std::move(part));
            ++enum_index;
            auto it = enum_scope_orders_.find(stmt.loc);
            if (it == enum_scope_orders_.end())
                internal_error("enum scope-order entry", stmt.loc);
            if (size_t(scope_order_end_ - scope_order_next_) < it->second.size())
                internal_error("index out of bounds", stmt.loc);
            scope_order_next_ += it->second.size();
            break;
        }
        case StmtTag::s_class:
        case StmtTag::s_export_default: {
            // Judged as written: the visit may lower the class into several statements.
            const bool movable = !options_.bundle
                && (stmt.is(StmtTag::s_class) ? class_can_be_moved(stmt.as<SClass>()->class_def)
                                              : export_default_can_be_moved(*stmt.as<SExportDefault>()));
            const size_t before = statement_parts.size();
            code = append_part(statement_parts, one_stmt(stmt));
            if (code == 0 && movable && statement_parts.size() > before) {
                leading.push_back(std::move(statement_parts.back()));
                statement_parts.pop_back();
            }
            break;
        }
        case StmtTag::s_import:
        case StmtTag::s_export_from:
        case StmtTag::s_export_star:
            code = append_part(options_.bundle ? leading : statement_parts, one_stmt(stmt));
            break;
        case StmtTag::s_local: {
            const SLocal* local = stmt.as<SLocal>();
            if (local->decls.len < 2) {
                code = append_part(statement_parts, one_stmt(stmt));
                break;
            }
            for (const Decl& decl : local->decls) {
                SLocal single_decl = *local;
                single_decl.decls = List<Decl>();
                single_decl.decls.append(decl);
                code = append_part(statement_parts, one_stmt(Stmt::init(StmtTag::s_local, single_decl, stmt.loc)));
                if (code != 0)
                    break;
            }
            break;
        }
        default:
            code = append_part(statement_parts, one_stmt(stmt));
            break;
        }
        if (code != 0)
            return code;
    }
    return 0;
}

} // namespace kiv::parser
