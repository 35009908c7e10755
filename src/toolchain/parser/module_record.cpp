/*
 * Builds the engine's link-time summary of a module from its top-level statements. Each statement
 * is visited once, in source order, and sends the names it declares, the modules it requests and
 * its import and export entries to one shared `ModuleInfo`. Names pass through as interned ids, so
 * a declaration and the entries that refer to it carry the same id. Statements with no module
 * meaning of their own are only searched for nested `var` declarations. Finishing the summary
 * comes last, so whatever a caller wants to add must be added before the recording starts.
 */
#include "toolchain/parser/module_record.h"

#include "toolchain/ast_children.h"

namespace kiv::parser {

using namespace ast;

namespace {

// Holds only references, so the input, the summary and the name function must all outlive it.
struct Recorder {
    const ModuleRecordInput& result;
    ModuleInfo& info;
    const PrintedName& name_of;

    uint32_t name(Ref ref)
    {
        // An empty function, the default argument, tests false here. When one is given, its name
        // wins, so the summary follows any renaming done for the printed text.
        if (name_of)
            return info.intern(name_of(ref));
        return info.intern(result.symbols.at(ref.inner_index()).declared_name);
    }

    // Every name a binding declares, as var or lexical, and as exported names when `exported`.
    void bind(Binding binding, bool lexical, bool exported)
    {
        // A pattern declares each name it binds: `var {a, b: c} = o` declares `a` and `c`, not
        // `b`.
        for_each_bound_name(binding, [&](const Binding& id_binding) {
            const uint32_t id = name(id_binding.as<BIdentifier>()->ref);
            info.add_declared(id, lexical);
            if (exported)
                info.add_export_local(id, id);
        });
    }

    // `var` declarations nested in top-level statements belong to the module scope too. Code in
    // expressions, functions and classes has scopes of its own, as has a namespace's body.
    struct NestedVars : ChildWalker<NestedVars> {
        Recorder& recorder;

        void stmt(Stmt& s)
        {
            // A nested `let` or `const` belongs to its block and is left out. The early return
            // loses nothing, because what remains inside a declaration is patterns and
            // expressions, which cannot declare a module-level `var`.
            if (s.is(StmtTag::s_local)) {
                SLocal* local = s.as<SLocal>();
                if (local->kind == LocalKind::var)
                    for (const Decl& decl : local->decls)
                        recorder.bind(decl.binding, false, false);
                return;
            }
            if (!s.is(StmtTag::s_namespace))
                ChildWalker::stmt(s);
        }
        // These empty overrides stop the walk: in `if (a) { var x = function () { var y; }; }`,
        // `x` is recorded and `y` is not.
        void expr(Expr&) {}
        void binding(Binding&) {}
        void function(FunctionDef&, int32_t) {}
        void class_def(ClassDef&) {}
    };

    void nested_vars(Stmt stmt) { NestedVars { {}, *this }.stmt(stmt); }

    // Requests the record's module and returns its path id for the entries that refer to it. The
    // details list may be shorter than the record list; a record without details is requested with
    // no attributes and not deferred.
    uint32_t request(uint32_t record_index, bool with_attributes)
    {
        const ImportRecord& record = result.import_records.at(record_index);
        const uint32_t path = info.intern(record.path);
        int32_t attributes = ModuleInfo::no_attributes;
        bool deferred = false;
        if (record_index < result.import_record_details.size()) {
            const ImportRecordDetails& details = result.import_record_details[record_index];
            if (with_attributes && details.loader != Loader::none)
                attributes = info.attributes_for_loader(uint8_t(details.loader));
            deferred = details.flags & ImportRecordDetails::is_deferred;
        }
        // Re-exports pass `with_attributes` as false, so they are requested undeferred whatever
        // the record's flags say.
        info.request_module(path, attributes, deferred && with_attributes);
        return path;
    }

    void stmt(Stmt stmt)
    {
        switch (stmt.tag) {
        case StmtTag::s_class: {
            SClass* s = stmt.as<SClass>();
            if (s->class_def.class_name.ref.is_null())
                break;
            const uint32_t id = name(s->class_def.class_name.ref);
            info.add_declared(id, true);
            if (s->is_export)
                info.add_export_local(id, id);
            break;
        }
        case StmtTag::s_function: {
            const FunctionDef& func = stmt.as<SFunction>()->func;
            if (func.name.ref.is_null())
                break;
            const uint32_t id = name(func.name.ref);
            // Top-level functions of an ES module are lexical declarations, unlike those of a
            // script, which behave like `var`.
            info.add_declared(id, true);
            if (func.flags & FunctionDef::is_export)
                info.add_export_local(id, id);
            break;
        }
        case StmtTag::s_local: {
            SLocal* s = stmt.as<SLocal>();
            for (const Decl& decl : s->decls)
                bind(decl.binding, s->kind != LocalKind::var, s->is_export);
            break;
        }
        case StmtTag::s_export_default: {
            SExportDefault* s = stmt.as<SExportDefault>();
            const uint32_t default_name = info.intern("default");
            Ref own = Ref::none();
            // `export default function f() {}` exports the local `f` under the name `default`. An
            // expression, or a function or class without a name, has no local to point at and
            // takes the reserved `default_binding` id instead.
            if (!s->is_expr() && s->stmt.is(StmtTag::s_function))
                own = s->stmt.as<SFunction>()->func.name.ref;
            else if (!s->is_expr() && s->stmt.is(StmtTag::s_class))
                own = s->stmt.as<SClass>()->class_def.class_name.ref;
            const uint32_t local = own.is_null() ? ModuleInfo::default_binding : name(own);
            info.add_export_local(default_name, local);
            info.add_declared(local, true);
            break;
        }
        case StmtTag::s_export_clause:
            // For `export { a as b }` the alias `b` is the exported name and `a` the local one.
            for (const ClauseItem& item : stmt.as<SExportClause>()->items)
                info.add_export_local(info.intern(item.alias.view()), name(item.name.ref));
            break;
        case StmtTag::s_export_from: {
            SExportFrom* s = stmt.as<SExportFrom>();
            const uint32_t path = request(s->import_record_index, false);
            for (const ClauseItem& item : s->items) {
                // An empty `clause_name` means the name was not changed, so the alias serves as
                // both names.
                const std::string_view original = item.clause_name.len ? item.clause_name.view() : item.alias.view();
                info.add_export_indirect(info.intern(item.alias.view()), info.intern(original), path);
            }
            break;
        }
        case StmtTag::s_export_star: {
            SExportStar* s = stmt.as<SExportStar>();
            const uint32_t path = request(s->import_record_index, false);
            // `export * as ns from "m"` exports a single name, while a plain `export *` has no
            // name to record and passes only the path.
            if (s->has_alias)
                info.add_export_namespace(info.intern(s->alias.view()), path);
            else
                info.add_export_star(path);
            break;
        }
        case StmtTag::s_import: {
            SImport* s = stmt.as<SImport>();
            const ImportRecordDetails* details = s->import_record_index < result.import_record_details.size()
                ? &result.import_record_details[s->import_record_index]
                : nullptr;
            // Done before any names are looked at, so `import "m"`, which binds nothing, still
            // requests its module.
            const uint32_t path = request(s->import_record_index, true);
            if (s->default_name.loc >= 0 && !s->default_name.ref.is_null()) {
                const uint32_t local = name(s->default_name.ref);
                info.add_declared(local, true);
                info.add_import(path, info.intern("default"), local, false);
            }
            for (const ClauseItem& item : s->items) {
                // The alias here is the name in the other module: `import { a as b }` imports `a`
                // and declares `b`.
                const uint32_t local = name(item.name.ref);
                info.add_declared(local, true);
                info.add_import(path, info.intern(item.alias.view()), local, false);
            }
            if (s->star_name_loc >= 0) {
                const uint32_t local = name(s->namespace_ref);
                info.add_declared(local, true);
                // `request` returns only the path, so the deferred flag is read again here to
                // choose the kind of namespace entry.
                if (details && (details->flags & ImportRecordDetails::is_deferred))
                    info.add_import_namespace_deferred(path, local);
                else
                    info.add_import_namespace(path, local);
            }
            break;
        }
        default:
            // Reaches the `var` in statements such as `for (var i = 0;;) {}` or `if (a) { var b;
            // }`.
            nested_vars(stmt);
            break;
        }
    }
};

} // namespace

void record_module_info(const ModuleRecordInput& input, ModuleInfo& info, const PrintedName& name_of)
{
    Recorder recorder { input, info, name_of };
    for (const Stmt& stmt : input.stmts)
        recorder.stmt(stmt);
    // The flag is only ever set, so a value already present in `info` is kept.
    if (input.uses_import_meta)
        info.uses_import_meta = true;
    info.finish();
}

bool takes_require_from_import_meta(const ParseResult& result)
{
    return result.exports_kind == ExportsKind::esm && result.module.uses_require && result.module.wrap != OutputWrap::runtime_function;
}

void record_module_info(const ParseResult& result, ModuleInfo& info, const PrintedName& name_of)
{
    const bool require_prelude = takes_require_from_import_meta(result);
    // The prelude comes first in the printed text, so its var is the first declaration.
    if (require_prelude)
        info.add_declared(info.intern("require"), false);
    // The prelude reads `import.meta`, so it counts as a use even when the source never mentions
    // it. This call also finishes `info`, which is why `require` has to be declared above it.
    record_module_info(ModuleRecordInput { result.stmts, result.symbols, result.import_records, result.import_record_details,
                                           require_prelude || result.module.uses_import_meta || result.uses_import_meta },
                       info, name_of);
}

} // namespace kiv::parser
