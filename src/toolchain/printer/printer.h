#pragma once
// The script printer: turns statements and expressions of the syntax tree back into JavaScript
// text, readable or minified. Parentheses come from precedence levels, never from re-parsing the
// output. A `Printer` lives for one print call on one thread and writes into the caller's
// `PrintWriter`.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_list.h"
#include "sys/any_error.h"
#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"
#include "toolchain/renamer.h"
#include "toolchain/symbol.h"

namespace kiv::sourcemap {
class SourceMapBuilder;
}
namespace kiv::parser {
struct NamespaceAlias;
}

namespace kiv::printer {

// Context facts that precedence levels cannot express, passed with every expression.
enum ExprFlags : uint8_t {
    forbid_call = 1,                    // the target of `new`: a call here must be wrapped
    forbid_in = 2,                      // for-loop heads and arrow bodies: `in` must be wrapped
    has_non_optional_chain_parent = 4,  // an optional chain here must be wrapped
    discarded_result = 8,
    followed_by_of = 16,                // the initialiser of a for-of loop
};

enum class StmtContext : uint8_t { top_level = 0, nested = 1, function_body = 2 };

// What the bundler's linker knows of a module placed in the same output.
struct BundledModuleRefs {
    Ref wrapper_ref = Ref { 0 };  // tag invalid: none
    Ref exports_ref = Ref { 0 };
    bool is_async_wrapper = false;
    bool was_unwrapped_require = false;
};
struct ModuleQuery {
    BundledModuleRefs (*query)(void* context, uint32_t source_index, bool unwrapped_require) = nullptr;
    void* context = nullptr;
};

// The bundler's imports that read a property of a namespace variable (an import of a CommonJS
// file reads `import_m.name` at each use, so that the value stays live).
struct ImportMemberQuery {
    bool (*query)(void* context, Ref ref, Ref& namespace_ref, std::string_view& member) = nullptr;
    void* context = nullptr;
};

struct PrintOptions {
    std::optional<Ref> require_ref;
    ModuleQuery module_query;
    ImportMemberQuery import_member_query;
    Ref to_esm_ref = Ref { 0 };
    Ref to_commonjs_ref = Ref { 0 }; // present: a required ES module's exports object goes through it
    uint64_t indent_width = 2;
    uint64_t indent_level = 0;
    uint8_t indent_character = ' '; // 0: tab, anything else: space
    Ref import_meta_ref = Ref::none();
    Ref dev_registry_ref = Ref::none();
    Ref exports_ref = Ref::none();
    Ref module_ref = Ref::none();
    bool commonjs_module_exports_form = false;
    // The CommonJS output form: own exports become definitions on `module.exports`; exported
    // variables go through this helper (a function of a target and an object of getters).
    bool commonjs_exports_form = false;
    std::optional<Ref> commonjs_export_helper;
    // The parse's namespace aliases by symbol key (ParseResult::namespace_aliases): an export-list
    // item standing for a property of an imported namespace exports that property's value.
    const std::unordered_map<uint64_t, parser::NamespaceAlias>* namespace_aliases = nullptr;
    bool minify_whitespace = false;
    bool minify_identifiers = false;
    bool minify_syntax = false;
    bool emit_dce_annotations = false;
    bool infinity_name = false;
    bool ascii_only = false;
    bool json = false; // JSON rules: double quotes, JSON escapes, objects over several lines
    uint8_t module_format = 0; // 3: the dev-server format
    uint8_t target = 0;        // 3: Node
    // Per import record, the loader its `type` attribute asked for (none: no attribute); printed as
    // `with { type: "..." }` after the path so the runtime's module loader sees it again.
    std::span<const ast::Loader> import_attribute_loaders;
};

// The growable output; `written` is the running count every recorded position refers to.
struct PrintWriter {
    ByteList buffer;
    size_t end = 0;
    bool append_null_byte = false;
    bool append_newline = false;
    int32_t written = 0;
    uint16_t error = 0;
    uint16_t error2 = 0;

    void write(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        buffer.append(bytes);
        written += static_cast<int32_t>(bytes.size());
    }
    void write_byte(char c)
    {
        buffer.append_byte(c);
        written += 1;
    }
    char last_byte() const { return buffer.empty() ? '\0' : buffer[buffer.size() - 1]; }
    // The pending newline and NUL byte; these do not advance `written`.
    void finish();
    std::string_view text() const { return std::string_view(buffer.data(), end ? end : buffer.size()); }
};

// Quote choice and escaped string contents (the caller writes the quotes).
char choose_quote(std::string_view utf8, bool allow_backtick);
char choose_quote_utf16(std::u16string_view units, bool allow_backtick);
// `json`: only the escapes JSON allows (callers then always use the double quote).
void write_string_contents(std::string_view utf8, PrintWriter& out, char quote, bool ascii_only, bool json = false);
void write_string_contents_utf16(std::u16string_view units, PrintWriter& out, char quote, bool ascii_only,
                                 bool json = false);
void write_utf16_text(std::u16string_view units, PrintWriter& out);
// ASCII-only output: other characters of names become braced code-point escapes. Raw template
// text and regular expressions stay as written (escapes would change their values).
void write_ascii_name(std::string_view name, PrintWriter& out);

struct JsonPrintOptions {
    uint64_t indent_width = 2;
    uint64_t indent_level = 0;
    uint64_t indent_character = ' '; // 0: tab, anything else: space
    bool minify_whitespace = false;
};

struct JsonPrintResult {
    AnyErrorCode error = 0; // 0: success
    size_t written = 0;
    bool ok() const { return error == 0; }
};

// Prints one expression tree (a package.json document, say) as JSON text and finishes the writer.
JsonPrintResult print_json(PrintWriter& writer, ast::Expr expr, const logger::Source& source,
                           const JsonPrintOptions& options);

class Printer {
public:
    // `symbols` answers the unbound-name tests (`typeof x`, indirect `eval`); it may be null.
    Printer(PrintWriter& writer, const PrintOptions& options, Renamer renamer, SymbolMap* symbols,
            std::span<const ImportRecord> import_records = {});

    // The statements of one file, with pending semicolons written between them.
    void print_stmts(const ast::List<ast::Stmt>& stmts, StmtContext context = StmtContext::top_level);
    void print_stmt(ast::Stmt stmt, StmtContext context);
    void print_expr(ast::Expr expr, ast::Level level, uint8_t flags);
    void print_binding(ast::Binding binding);

    // With a builder, the printer reports the source position of each token it is about to write;
    // the output is byte for byte the same as without one.
    void set_source_map_builder(sourcemap::SourceMapBuilder* builder) { source_map_ = builder; }
    void add_source_mapping(int32_t loc);
    // A closing token's position counts only when it comes after the opening one.
    void add_closing_source_mapping(int32_t open_loc, int32_t close_loc)
    {
        if (source_map_ && close_loc > open_loc)
            add_source_mapping(close_loc);
    }

    // The heap that joined string ropes and folded templates live in (null: the process allocator).
    void set_allocator(mi_heap_t* heap) { heap_ = heap; }
    // Set for a tree built as one lazily exported value (data files): templates fold as with minify syntax.
    void set_lazy_export_tree(bool value) { lazy_export_tree_ = value; }
    bool stack_overflow() const { return stack_overflow_; }
    const PrintOptions& options() const { return options_; }

    // Output primitives, shared by every form.
    void print_space();
    void print_newline();
    void print_indent();
    void print_space_if_needed();
    // Inline: asked before every name and keyword printed.
    void print_space_before_identifier()
    {
        if (writer_.written < 0)
            return;
        if ((!writer_.buffer.empty() && is_identifier_byte(uint8_t(writer_.last_byte()))) || writer_.written == prev_reg_exp_end_)
            write_byte(' ');
    }
    // Latin-1 identifier characters, read with the last output byte as the character.
    static bool is_identifier_byte(uint8_t b)
    {
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '$' || b == '_')
            return true;
        if (b < 0x80)
            return false;
        return b == 0xAA || b == 0xB5 || b == 0xB7 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
    }
    void print_space_before_operator(ast::OpCode next);
    void print_semicolon_after_statement();
    void print_semicolon_if_needed();
    void print_pure_comment();
    void print_equals_sign() { print_whitespacer(" = ", "="); }
    void print_whitespacer(std::string_view readable, std::string_view minified);
    // ` with { type: "..." }` of an import or export statement's record, when the options carry one.
    void print_import_attributes(const ImportRecord& record);
    void print_empty_object_arrow() { print_whitespacer("(() => ({}))", "(()=>({}))"); }
    void print_symbol(Ref ref);
    void print_namespace_member(Ref namespace_ref, std::string_view member);
    void print_quoted_utf8(std::string_view text, bool allow_backtick);
    void print_quoted_string_node(ast::EString& string, bool allow_backtick);
    void print_import_record_path(const ImportRecord& record);
    void print_number(double value, ast::Level level);
    void print_number_digits(double value);
    void print_reg_exp_text(std::string_view text);
    void print_require_or_import(uint32_t record_index, bool unwrapped, ast::Expr import_options, ast::Level level,
                                 uint8_t flags);
    void print_missing_module_throw(std::string_view path);
    // The CommonJS output form's texts.
    void print_module_exports();
    void print_module_exports_getter(std::string_view export_name, std::string_view local_name);

private:
    struct BinaryVisitor {
        ast::EBinary* node;
        uint8_t flags;
        ast::Level level;
        uint8_t left_flags = 0;
        ast::Level left_level = ast::Level::lowest;
        ast::Level right_level = ast::Level::lowest;
        bool wrap = false;
        bool private_left = false;
    };

    // Inline: asked on every expression and statement printed.
    bool check_stack()
    {
        if (StackCheck::is_safe_to_recurse(stack_limit_)) [[likely]]
            return true;
        stack_overflow_ = true;
        return false;
    }
    std::string_view name_of(Ref ref) { return renamer_.name_for_symbol(ref); }
    bool is_unbound(Ref ref);
    bool import_member(Ref ref, Ref& namespace_ref, std::string_view& member);
    void write(std::string_view bytes) { writer_.write(bytes); }
    void write_byte(char c) { writer_.write_byte(c); }
    void indent_more() { ++options_.indent_level; }
    void indent_less()
    {
        if (options_.indent_level > 0)
            --options_.indent_level;
    }
    void set_prev_op(ast::OpCode op)
    {
        prev_op_ = op;
        prev_op_end_ = writer_.written;
    }

    // Expressions.
    void print_binary(ast::EBinary* node, ast::Level level, uint8_t flags);
    void prepare_binary(BinaryVisitor& visitor);
    void print_binary_operator_and_right(const BinaryVisitor& visitor);
    void print_unary(ast::EUnary* node, int32_t loc, ast::Level level);
    void print_args(const ast::List<ast::Expr>& args, int32_t open_loc = -1, int32_t close_loc = -1);
    void print_template(ast::ETemplate* node, int32_t loc);
    void print_template_text(ast::TemplateContents& text);
    void print_undefined(int32_t loc, ast::Level level);
    void print_dot(ast::EDot* node, uint8_t flags);
    void print_index(ast::EIndex* node, uint8_t flags);
    void print_call(ast::ECall* node, int32_t loc, ast::Level level, uint8_t flags);

    // Functions, classes, properties and bindings.
    void print_parameter_list(int32_t loc, const ast::List<ast::Arg>& args, bool has_rest);
    void print_params_and_body(const ast::FunctionDef& func);
    void print_equals_value(ast::Expr value);
    void print_property(const ast::Property& property);
    void print_json_property(const ast::Property& property);
    void print_json_object(ast::EObject* object);
    char quote_for(std::string_view utf8, bool allow_backtick) const
    {
        return options_.json ? '"' : choose_quote(utf8, allow_backtick);
    }
    void write_contents(std::string_view utf8, char quote)
    {
        write_string_contents(utf8, writer_, quote, options_.ascii_only, options_.json);
    }
    void write_contents_utf16(std::u16string_view units, char quote)
    {
        write_string_contents_utf16(units, writer_, quote, options_.ascii_only, options_.json);
    }
    void print_class_body(const ast::ClassDef& class_def);
    void print_property_binding(const ast::PropertyBinding& property);
    bool print_string_key(ast::Expr key, ast::Expr value, bool written_shorthand);

    // Statements.
    // `open_loc` is reported before "{", `close_loc` before "}" when it comes after `open_loc`.
    void print_block(int32_t open_loc, const ast::List<ast::Stmt>& stmts, int32_t close_loc, StmtContext context);
    void print_block_stmt(ast::Stmt block, StmtContext context)
    {
        print_block(block.loc, block.as<ast::SBlock>()->stmts, block.as<ast::SBlock>()->close_brace_loc, context);
    }
    void print_body(ast::Stmt body, StmtContext context);
    void print_if(ast::SIf* node, int32_t loc, StmtContext context);
    void print_for_loop_init(ast::Stmt init, uint8_t flags);
    void print_decl_stmt(bool is_export, std::string_view keyword, const ast::List<ast::Decl>& decls);
    void print_declaration_list(std::string_view keyword, const ast::List<ast::Decl>& decls, uint8_t flags);
    void print_comment(std::string_view text);
    void print_clause_items(const ast::List<ast::ClauseItem>& items, bool is_single_line, bool is_import);
    void print_module_statement(ast::Stmt stmt);
    void print_commonjs_exported_class(ast::SClass* node, int32_t loc);
    void print_function_statement(const ast::FunctionDef& func, int32_t loc, bool write_export);
    void print_commonjs_exported_function(const ast::FunctionDef& func, int32_t loc);
    void print_commonjs_decl_exports(const ast::List<ast::Decl>& decls);
    void print_commonjs_export_clause(ast::SExportClause* node, int32_t loc);

    PrintOptions options_;
    sourcemap::SourceMapBuilder* source_map_ = nullptr;
    Renamer renamer_;
    SymbolMap* symbols_;
    std::span<const ImportRecord> import_records_;
    PrintWriter& writer_;
    std::vector<BinaryVisitor> binary_stack_;
    ast::List<ast::PropertyBinding> scratch_properties_; // the declaration-list merge's pattern
    uintptr_t stack_limit_;
    ast::ExprTag call_target_tag_ = ast::ExprTag::none;
    ast::Expr call_target_;
    int32_t stmt_start_ = -1;
    int32_t export_default_start_ = -1;
    int32_t arrow_expr_start_ = -1;
    int32_t for_in_of_init_start_ = -1;
    int32_t prev_op_end_ = -1;
    int32_t prev_num_end_ = -1;
    int32_t prev_reg_exp_end_ = -1;
    mi_heap_t* heap_ = nullptr;
    bool lazy_export_tree_ = false;
    bool needs_semicolon_ = false;
    bool stack_overflow_ = false;
    ast::StmtTag prev_stmt_tag_ = ast::StmtTag::s_empty;
    ast::OpCode prev_op_ = ast::OpCode::bin_add;
};

} // namespace kiv::printer
