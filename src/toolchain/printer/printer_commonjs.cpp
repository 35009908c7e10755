// The CommonJS output form: a module's own exports become definitions on `module.exports` instead
// of `export` syntax. Exported declarations are followed by a getter definition (classes and
// functions) or a call of the export helper (variables, so later assignments stay visible); an
// export list becomes one `Object.assign`. Everything else prints as in the ordinary form.
#include "base/identifier.h"
#include "base/panic.h"
#include "toolchain/ast_children.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer.h"

namespace kiv::printer {

using namespace ast;

void Printer::print_module_exports() { write("module.exports"); }

void Printer::print_module_exports_getter(std::string_view export_name, std::string_view local_name)
{
    write("Object.defineProperty(");
    print_module_exports();
    write_byte(',');
    print_quoted_utf8(export_name, true);
    write(",{get: () => ");
    write(local_name);
    write(", enumerable: true, configurable: true})");
}

void Printer::print_commonjs_exported_class(SClass* node, int32_t loc)
{
    if (prev_stmt_tag_ != StmtTag::s_empty)
        print_newline();
    print_indent();
    print_space_before_identifier();
    add_source_mapping(loc);
    write("class ");
    if (node->class_def.class_name.ref.is_null())
        panic_with_message("infallible: ref bound");
    add_source_mapping(node->class_def.class_name.loc);
    print_symbol(node->class_def.class_name.ref);
    print_class_body(node->class_def);
    print_semicolon_after_statement();
    print_indent();
    std::string_view name = name_of(node->class_def.class_name.ref);
    print_module_exports_getter(name, name);
    print_semicolon_after_statement();
}

// A named function statement on its own line, `export ` first when `write_export`.
void Printer::print_function_statement(const FunctionDef& func, int32_t loc, bool write_export)
{
    print_indent();
    print_space_before_identifier();
    add_source_mapping(loc);
    if (write_export)
        write("export ");
    if (func.flags & FunctionDef::is_async)
        write("async ");
    write("function");
    if (func.flags & FunctionDef::is_generator) {
        write_byte('*');
        print_space();
    } else {
        print_space_before_identifier();
    }
    add_source_mapping(func.name.loc);
    print_symbol(func.name.ref);
    print_params_and_body(func);
    print_newline();
}

void Printer::print_commonjs_exported_function(const FunctionDef& func, int32_t loc)
{
    print_function_statement(func, loc, false);
    print_indent();
    std::string_view name = name_of(func.name.ref);
    print_module_exports_getter(name, name);
    print_semicolon_after_statement();
}

void Printer::print_commonjs_decl_exports(const List<Decl>& decls)
{
    if (!options_.commonjs_export_helper)
        panic_with_message("internal error: the CommonJS output form has no export helper");
    const std::string_view arrow = options_.minify_whitespace ? ":()=>(" : ": () => (";
    for (const Decl& decl : decls) {
        if (needs_semicolon_) {
            write_byte(';');
            needs_semicolon_ = false;
        }
        print_indent();
        print_symbol(*options_.commonjs_export_helper);
        write_byte('(');
        print_module_exports();
        write_byte(',');
        print_space();
        write_byte('{');
        print_space();
        if (decl.binding.tag == BindingTag::b_identifier) {
            std::string_view name = name_of(decl.binding.as<BIdentifier>()->ref);
            write(name);
            write(arrow);
            write(name);
            write(") }");
        } else {
            // Each name the pattern binds is exported under its own name.
            for_each_bound_name(decl.binding, [&](const Binding& id) {
                std::string_view name = name_of(id.as<BIdentifier>()->ref);
                write(name);
                write(arrow);
                write(name);
                write("),");
                print_newline();
            });
            write_byte('}');
        }
        write_byte(')');
        print_semicolon_after_statement();
    }
}

namespace {

const parser::NamespaceAlias* namespace_alias_in(const PrintOptions& options, Ref ref)
{
    if (!options.namespace_aliases)
        return nullptr;
    auto it = options.namespace_aliases->find(ref.key());
    return it == options.namespace_aliases->end() ? nullptr : &it->second;
}

} // namespace

void Printer::print_commonjs_export_clause(SExportClause* node, int32_t loc)
{
    print_indent();
    print_space_before_identifier();
    add_source_mapping(loc);
    if (node->items.empty())
        return;
    write("Object.assign");
    write_byte('(');
    print_module_exports();
    write_byte(',');
    print_space();
    write_byte('{');
    print_space();
    for (uint32_t i = 0; i < node->items.len; ++i) {
        if (i > 0)
            write_byte(',');
        const ClauseItem& item = node->items[i];
        if (item.name.ref.is_null())
            panic_with_message("infallible: ref bound");
        Ref ref = item.name.ref;
        if (symbols_) {
            if (Symbol* symbol = symbols_->get(ref); symbol && symbol->link.tag() != Ref::Tag::invalid && !symbol->link.is_null())
                ref = symbol->link;
        }
        std::string_view alias = item.alias.view();
        if (alias.empty() || !is_identifier(alias)) {
            print_quoted_utf8(alias, false);
        } else {
            print_space_before_identifier();
            write(alias);
        }
        // A name that stands for `ns.member` of an imported namespace: the list is copied, so the
        // property's value is exported (not a getter function for it).
        const parser::NamespaceAlias* member = namespace_alias_in(options_, ref);
        if (!member)
            member = namespace_alias_in(options_, item.name.ref);
        if (member && member->was_originally_property_access) {
            if (member->import_record_index != parser::NamespaceAlias::no_record && member->import_record_index >= import_records_.size())
                panic_with_message("infallible: namespace alias import record in range");
            write_byte(':');
            print_space_before_identifier();
            print_namespace_member(member->namespace_ref, member->alias);
            continue;
        }
        // The local as printed: a renaming minifier gives it another name than the source's.
        std::string_view local = name_of(ref);
        if (local != alias) {
            write_byte(':');
            print_space_before_identifier();
            write(local);
        }
    }
    write("})");
    print_semicolon_after_statement();
}

} // namespace kiv::printer
