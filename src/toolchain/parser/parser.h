#pragma once
// The script parser's parse pass: one `Parser` reads one source file (JavaScript, TypeScript, with or
// without JSX, as the options say) into statements, the scope tree and the symbols it declares.
// Identifiers are left as name references; the visit pass binds them later. Errors go to the log;
// a parse that meets a syntax error stops and reports failure.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/ast_utils.h"
#include "toolchain/defines.h"
#include "toolchain/lexer.h"
#include "toolchain/logger.h"
#include "toolchain/parser/ordered_map.h"
#include "toolchain/parser/parser_options.h"
#include "toolchain/parser/symbol_use_map.h"
#include "toolchain/scope.h"
#include "toolchain/symbol.h"

namespace kiv::parser {

using lexer::LexerError;
using lexer::TokenKind;
template<typename T>
using Result = std::expected<T, LexerError>;
using VoidResult = std::expected<void, LexerError>;

// Symbol kinds in their fixed order.
enum class SymbolKind : uint8_t {
    unbound, hoisted, hoisted_function, catch_identifier, generator_or_async_function, arguments, class_,
    private_field, private_method, private_get, private_set, private_get_set_pair, private_static_field,
    private_static_method, private_static_get, private_static_set, private_static_get_set_pair, label,
    ts_enum, ts_namespace, import, constant, unused_kind, other,
};
inline bool is_hoisted_kind(SymbolKind k)
{
    return k == SymbolKind::hoisted || k == SymbolKind::hoisted_function || k == SymbolKind::generator_or_async_function;
}

enum class MergeAnswer : uint8_t {
    forbidden, replace_with_new, overwrite_with_new, keep_existing, become_private_get_set_pair,
    become_private_static_get_set_pair,
};
MergeAnswer merge_rule(ScopeKind scope, SymbolKind existing, SymbolKind incoming, bool typescript);

// A symbol that stands for a member of a namespace object: hot-reloaded imports and the members of
// TypeScript namespaces. (The shared Symbol record keeps only the namespace in `alias`.)
struct NamespaceAlias {
    static constexpr uint32_t no_record = 0xffffffffu;
    Ref namespace_ref;
    std::string_view alias;
    uint32_t import_record_index = no_record;
    bool was_originally_property_access = false;
};

// What a name lookup finds: the symbol, where it was declared, and whether a `with` body was passed.
struct FoundSymbol {
    Ref ref;
    int32_t declared_loc = -1;
    bool inside_with = false;
};

// Places where an expression read as a pattern cannot be one; reported once the text turns out to
// be a pattern (arrow parameters).
struct InvalidPatternLog {
    enum Kind : uint8_t { trailing_comma_after_rest, parentheses, getter, setter, method, invalid };
    std::vector<std::pair<int32_t, Kind>> entries;

    void add(int32_t offset, Kind kind) { entries.emplace_back(offset, kind); }
    void report(logger::Log& log, const logger::Source& source) const;
};

// The names one parameter list binds, for its duplicate check: most lists are a few names, kept
// in place; a long one goes to a set.
class BoundNames {
public:
    // False when `name` was bound before.
    bool insert(std::string_view name)
    {
        if (!many_.empty())
            return many_.insert(name).second;
        for (uint32_t i = 0; i < count_; ++i)
            if (few_[i] == name)
                return false;
        if (count_ < few_count) {
            few_[count_++] = name;
            return true;
        }
        many_.insert(few_, few_ + count_);
        return many_.insert(name).second;
    }

private:
    static constexpr uint32_t few_count = 8;
    std::string_view few_[few_count];
    uint32_t count_ = 0;
    std::unordered_set<std::string_view> many_;
};

struct ScopeOrder {
    Scope* scope = nullptr;
    int32_t loc = -1;
};

struct LabelLookup {
    Ref ref;
    bool is_loop = false;
    bool found = false;
};

// How a module's imports and exports are known so far.
enum class ExportsKind : uint8_t { none, cjs, esm, esm_with_dynamic_fallback };

struct NamedImport {
    std::string_view alias; // empty for a namespace import
    int32_t alias_loc = -1;
    uint32_t import_record_index = 0;
    bool alias_is_star = false;
    bool is_exported = false;
};
// What the parser knows of an import beyond the shared record: where its path is written, the loader
// its attributes ask for, and how it was written.
struct ImportRecordDetails {
    enum Flags : uint16_t {
        handles_errors = 1, is_internal = 2, is_unused = 4, is_reexport = 8, is_bare_import = 1 << 8,
        is_deferred = 1 << 15,
        // Set by the import and export scan.
        contains_import_star = 16, contains_default_alias = 32, contains_es_module_alias = 64,
        was_originally_require = 128, is_disabled = 1 << 9,
        // A TypeScript import statement that goes with the types, and whether that was decided (once,
        // with the module form).
        is_type_only = 1 << 10, type_only_decided = 1 << 11,
    };
    logger::Range range { -1, 0 }; // the path literal with its quotes
    ast::Loader loader = ast::Loader::none;
    uint16_t flags = 0;
    uint8_t tag = 0;
};

// An import statement's names by alias, in the order they were written; a repeated alias takes the
// place of the first.
struct ImportItemMap {
    std::vector<std::pair<std::string_view, ast::LocRef>> entries;

    void put(std::string_view alias, ast::LocRef name)
    {
        for (auto& entry : entries)
            if (entry.first == alias) {
                entry.second = name;
                return;
            }
        entries.emplace_back(alias, name);
    }
    const ast::LocRef* get(std::string_view alias) const
    {
        for (const auto& entry : entries)
            if (entry.first == alias)
                return &entry.second;
        return nullptr;
    }
};

struct NamedExport {
    Ref ref;
    int32_t alias_loc = -1;
};

// The module-level names that generated code refers to (none when not declared).
struct ModuleLevelRefs {
    Ref exports = Ref::none(), module = Ref::none(), require = Ref::none(), dirname = Ref::none(),
        filename = Ref::none(), hmr = Ref::none(), refresh_signature = Ref::none(), refresh_register = Ref::none(),
        register_client_reference = Ref::none(), response = Ref::none(), app_namespace = Ref::none();
    std::vector<Ref> test_globals; // test, it, describe, ... in their fixed order
};

// A member of a TypeScript namespace or enum object, as other blocks of the same namespace see it.
struct NamespaceMembers;
struct NamespaceMember {
    enum Kind : uint8_t { property = 0, namespace_ = 1, enum_number = 2, enum_string = 3, enum_property = 4 };
    Kind kind = property;
    NamespaceMembers* members = nullptr; // for namespace_
    int32_t loc = -1;
    double number = 0;                     // for enum_number
    const ast::EString* string = nullptr;  // for enum_string
};
// The member table shared by every block of one namespace or enum, in insertion order.
struct NamespaceMembers {
    std::vector<std::pair<std::string_view, NamespaceMember>> entries;
    NameMap<uint32_t> index;

    void put(std::string_view name, NamespaceMember member)
    {
        bool found = false;
        uint32_t& at = index.get_or_put(name, found);
        if (found) {
            entries[at].second = member;
            return;
        }
        at = uint32_t(entries.size());
        entries.emplace_back(name, member);
    }
    const NamespaceMember* get(std::string_view name) const
    {
        const uint32_t* at = index.get(name);
        return at ? &entries[*at].second : nullptr;
    }
};
// The TypeScript data of one namespace or enum block, attached to the block's scope.
struct NamespaceScope {
    std::unordered_map<std::string_view, Ref> property_accesses;
    NamespaceMembers* members = nullptr;
    Ref arg;
    bool is_enum = false;
};

// What an import scan learns of a file: its imports, and in TypeScript which imported names the
// code uses as values (an import used only as types is marked unused).
struct ImportScanResult {
    struct SymbolUse {
        Ref ref;
        uint32_t import_record_index = 0;
        bool used = false;
    };
    std::vector<ImportRecord> import_records;
    std::vector<ImportRecordDetails> import_record_details;
    std::vector<std::pair<Ref, NamedImport>> named_imports;
    std::unordered_map<std::string, SymbolUse> symbol_uses; // by imported local name
    uint32_t line_count = 0;
    std::vector<std::shared_ptr<mi_heap_t>> heaps; // decoded paths point into these

    void clear()
    {
        import_records.clear();
        import_record_details.clear();
        named_imports.clear();
        symbol_uses.clear();
        line_count = 0;
        heaps.clear();
    }
};

// One group of top-level statements with what it declares, uses and imports.
struct FilePart {
    enum Tag : uint8_t { ordinary = 0, runtime_import = 2, dirname_filename = 5, test_runner_import = 6,
                         flagged = 8, namespace_import = 9 };
    std::vector<uint32_t> import_record_indices;
    std::vector<std::pair<Ref, uint32_t>> symbol_uses;
    std::vector<std::pair<Ref, bool>> declared_symbols; // (symbol, is top level)
    ast::List<ast::Stmt> stmts;
    bool can_be_removed_if_unused = false;
    uint8_t tag = ordinary;
    uint8_t state = 0; // 7: merged into another part (hot reloading) and dead
    std::vector<std::pair<uint32_t, uint32_t>> depends_on; // (source index, part index)
};

// What an imported name stands for: an alias of a namespace bound to an import record.
struct ImportBinding {
    std::string_view alias;
    Ref namespace_ref;
    uint32_t import_record_index = 0;
    bool is_star = false;
    bool is_exported = false;
    int32_t alias_loc = -1;
    // Made from `ns.alias` of a namespace import: without such an export it reads the namespace.
    bool from_property = false;
};

// How the finished file is wrapped: as written, or as the function the runtime's CommonJS loader calls.
enum class OutputWrap : uint8_t { none, runtime_function };

// The module's shape once a parse is finished: its parts, every import binding and export name, and
// the facts the module loader and the engine need before they link it.
struct ModuleSummary {
    enum Form : uint8_t { commonjs = 1, esm = 2, esm_with_commonjs_exports = 4 };
    std::vector<FilePart> parts;
    std::vector<std::pair<Ref, ImportBinding>> import_bindings;        // in statement order
    std::vector<std::pair<std::string_view, NamedExport>> export_names; // in statement order
    std::vector<uint32_t> reexport_star_records;                        // `export * from` without an alias
    uint8_t form = esm;
    OutputWrap wrap = OutputWrap::none;
    Ref require_ref = Ref::none();
    Ref import_meta_ref = Ref::none(); // the wrapper's import.meta parameter
    std::string_view strict_directive;  // "use strict" when the file wrote it
    bool uses_exports = false;
    bool uses_module = false;
    bool uses_require = false;
    bool uses_import_meta = false;
    bool has_top_level_await = false;
    bool kept_import_equals = false;
    bool removed_import_equals = false;
    // Top-level enums by their Ref's key: member name to its value bits (a number as its double
    // bits plus 2^49, a string as the address of its literal, below 2^48).
    std::unordered_map<uint64_t, std::unordered_map<std::string_view, uint64_t>> enum_values;
    std::array<uint32_t, 5> slot_counts {};         // nested-scope slots per slot namespace (minified names)
    std::optional<std::array<int32_t, 64>> char_histogram; // name characters left once renamed names go
    bool is_lazy_export = false; // a data module: one lazily exported value
    uint8_t export_style = 0;    // the form hint of a data module: 1 CommonJS, 2 ES module
    bool finished = false;
};

// One name of a generated refresh import and whether the file needs it.
struct RefreshClause {
    std::string_view name;
    Ref ref;
    bool enabled = true;
};

// Sorts runtime helper slot numbers by the helpers' names.
void sort_runtime_helpers(std::vector<uint8_t>& helpers);

// The first-line pragma "// @kiv" by which the system's own bundler marks its output, with its
// markers: bit 0 "@kiv-cjs", bit 1 "@bytecode". None when the line is not there.
enum PrebuiltFlags : uint8_t { prebuilt_cjs = 1, prebuilt_bytecode = 2 };
std::optional<uint8_t> detect_prebuilt_pragma(std::string_view text, bool skip_first_line);

// "name_" followed by eight characters taken from the name's 64-bit hash.
std::string hashed_name(std::string_view name);
// The runtime helpers in their slot order.
std::string_view runtime_helper_name(size_t slot);

// The names of the JSX runtime a file uses and the symbol bound to each: the automatic runtime's
// import is built from them, the JSX visitor refers to them.
struct JsxImportSymbols {
    enum Kind : uint8_t { jsx = 0, jsxDEV = 1, jsxs = 2, Fragment = 3, createElement = 4 };
    static constexpr uint8_t count = 5;
    std::optional<Ref> slots[count];
    int32_t first_use[count] = { -1, -1, -1, -1, -1 };

    static std::string_view kind_name(Kind kind)
    {
        static constexpr std::string_view names[count] = { "jsx", "jsxDEV", "jsxs", "Fragment", "createElement" };
        return names[kind];
    }
    std::optional<Ref> get(Kind kind) const { return slots[kind]; }
    // "jsx", "jsxs", "jsxDEV", "Fragment" or "createElement" exactly; none for anything else.
    std::optional<Ref> get_by_name(std::string_view name) const;
    // What the automatic runtime's import names, at most three: jsx (else jsxDEV), jsxs, Fragment.
    std::vector<std::string_view> runtime_import_names() const;
};

// The parse result: the statements, the symbols and the scope tree, and the module bookkeeping.
struct ParseResult {
    ast::List<ast::Stmt> stmts;
    std::vector<Symbol> symbols;
    std::vector<uint32_t> type_script_use_counts; // TypeScript parses: one count per symbol
    RuntimeImports runtime_imports;
    ScopePool scopes; // every scope; the first is the module scope
    std::vector<std::optional<ScopeOrder>> scopes_in_order;
    std::vector<ScopeOrder> scope_order_to_visit; // the present entries, for the visit pass
    ModuleLevelRefs module_refs;
    JSXPragma jsx;                                 // the options' settings with the file's pragmas applied
    bool is_esm = false;
    bool has_es_module_syntax = false;
    std::vector<ImportRecord> import_records;
    std::vector<ImportRecordDetails> import_record_details; // parallel to import_records
    std::unordered_map<uint64_t, ImportItemMap> namespace_import_items; // by the namespace Ref's key
    std::vector<std::pair<Ref, NamedImport>> named_imports;
    std::vector<std::pair<std::string_view, NamedExport>> named_exports;
    std::vector<std::pair<Ref, Ref>> sloppy_function_vars; // block function, its hoisted var
    std::vector<std::string_view> directives;
    std::string_view hashbang;
    logger::Range top_level_await_keyword;
    logger::Range import_keyword;
    logger::Range export_keyword;
    ExportsKind exports_kind = ExportsKind::none;
    bool uses_with_statement = false;
    bool has_top_level_return = false;
    bool uses_import_meta = false;
    // Set when the file is the bundler's own output: nothing was parsed.
    std::optional<uint8_t> prebuilt_flags;
    int32_t module_use_strict_loc = -1; // the module's own "use strict" directive
    std::shared_ptr<mi_heap_t> heap; // decoded string values and other texts the tree points into
    ModuleSummary module; // filled when the parse was finished (`stmts` then hold the parts' statements)

    std::vector<std::unique_ptr<NamespaceMembers>> namespace_tables;
    std::vector<std::unique_ptr<NamespaceScope>> namespace_scopes;
    RefMap<NamespaceMember> namespace_members_by_ref;
    std::unordered_map<int32_t, std::vector<ScopeOrder>> enum_scope_orders;  // by the enum statement's offset
    std::unordered_map<uint64_t, NamespaceAlias> namespace_aliases;          // by the symbol Ref's key

    Scope* module_scope() const { return scopes.first(); }
};

class Parser {
public:
    Parser(logger::Log& log, const logger::Source& source, ParserOptions options);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Parses the whole file; none when an error stopped the parse (the log holds it). The syntax-tree
    // stores of the calling thread must exist (or an arena be entered) and outlive the result.
    std::optional<ParseResult> parse();
    // The parse pass alone: the tree as written, with names left unbound (tests of the parse pass).
    std::optional<ParseResult> parse_without_visit();
    // Parses only to learn the imports: no statements are kept and nothing is visited. Returns 0, or
    // the error code of a failed parse (the log holds the messages).
    AnyErrorCode scan_imports(ImportScanResult& result);
    // Creates the module scope; `parse` does it first. Callers that build symbols without parsing
    // (tests, generated code) call it themselves.
    void start();

    // ---- symbols and scopes (usable by tests and later passes) ----
    Ref ref_for_name(std::string_view name);
    std::string_view name_of_ref(Ref ref) const;
    Ref new_symbol(SymbolKind kind, std::string_view name);
    Ref declare_symbol(SymbolKind kind, int32_t loc, std::string_view name);
    // A generated name: "name_" and a suffix from the name's hash, or the name itself when bundling.
    Ref declare_generated_symbol(SymbolKind kind, std::string_view name);
    // A name declared in the current scope without a location or any check.
    Ref declare_generated_member(SymbolKind kind, std::string_view name);
    Ref generate_temp_ref(std::optional<std::string_view> default_name, Scope* scope);
    // Runtime helpers: the symbol bound to a helper (made on first use) and a call of it.
    Ref runtime_import_ref(std::string_view name);
    ast::Expr call_runtime(int32_t loc, std::string_view name, ast::List<ast::Expr> args);
    void record_require_helper_use();
    // Generated imports, each appended to `parts` as a part of its own; the result is the namespace.
    Ref add_named_import(std::vector<FilePart>& parts, std::string_view path, const std::vector<std::string_view>& names,
                         const std::unordered_map<std::string_view, Ref>& refs, std::optional<ast::Stmt> extra = std::nullopt);
    Ref add_runtime_helper_import(std::vector<FilePart>& parts, const std::vector<uint8_t>& helpers,
                                  std::optional<ast::Stmt> extra = std::nullopt);
    // The import form, or with `as_require` the `const { ... } = require(path)` form of hot reloading.
    Ref add_refresh_import(std::vector<FilePart>& parts, std::string_view path, const RefreshClause* clauses, size_t count,
                           bool as_require);
    const std::vector<ImportRecord>& import_records() const { return import_records_; }
    const std::vector<ImportRecordDetails>& import_record_details() const { return import_record_details_; }
    const NamespaceAlias* namespace_alias(Ref ref) const
    {
        auto it = namespace_aliases_.find(ref.key());
        return it == namespace_aliases_.end() ? nullptr : &it->second;
    }
    const ImportBinding* import_binding(Ref ref) const
    {
        auto it = import_bindings_.find(ref.key());
        return it == import_bindings_.end() ? nullptr : &it->second;
    }
    void drop_require_helper_use();
    void drop_use(Ref ref);
    // Undoes the counted use at the root of a.b.c or a["b"].
    void ignore_usage_of_root(ast::Expr expr);
    // The names bound by exported declarators of a namespace, mapped to its argument symbol.
    void mark_exported_in_namespace(Ref namespace_ref, const ast::List<ast::Decl>& decls);
    const Ref* exported_in_namespace(Ref ref) const
    {
        return exported_in_namespace_.get(ref);
    }
    const RuntimeImports& runtime_imports() const { return runtime_imports_; }
    bool has_called_runtime() const { return has_called_runtime_; }
    // The visit pass's switches that freeze use counts.
    bool in_dead_code = false;
    bool revisiting = false;
    uint32_t push_scope_for_parse_pass(ScopeKind kind, int32_t loc);
    void map_symbols_ahead();
    void pop_scope();
    void discard_scope(uint32_t position);
    void discard_scopes_up_to(uint32_t position);
    bool will_need_binding_pattern() const;
    void pop_and_flatten_scope(uint32_t position);
    LabelLookup find_label(int32_t loc, std::string_view name);
    // The symbol a name refers to from the current scope; names declared nowhere become unbound
    // symbols of the module scope. Counts one use.
    FoundSymbol find_symbol(int32_t loc, std::string_view name);
    void record_usage(Ref ref);
    Symbol& symbol(Ref ref) { return symbols_[ref.inner_index()]; }
    Scope* current_scope() const { return current_scope_; }
    Scope* module_scope() const { return module_scope_; }
    const std::vector<Symbol>& symbols() const { return symbols_; }
    [[noreturn]] void internal_error(std::string_view message, std::optional<int32_t> loc = std::nullopt);

    // Parser-facing state a caller may read after `parse`.
    bool is_typescript() const { return options_.ts; }
    bool is_jsx() const { return options_.jsx.parse; }
    // Whether this file's requires are converted to imports (bundling a listed package).
    bool convert_package_requires() const { return convert_package_requires_; }

private:
    friend struct ParserAccess;
    using Expr = ast::Expr;
    using Stmt = ast::Stmt;
    using Binding = ast::Binding;
    using Level = ast::Level;

    // Which declarations a statement position takes: single-statement positions take none.
    enum class LexicalDecl : uint8_t { forbid, allow_all, allow_fn_in_if, allow_fn_in_label };

    // ---- per-function parse state ----
    struct FnOrArrowData {
        bool allow_await = false;
        bool allow_yield = false;
        bool allow_super_call = false;
        bool allow_super_property = false;
        bool is_top_level = false;     // top-level await applies
        bool is_outside_fn = false;    // the module's own statements (a return there is CommonJS)
        bool is_constructor = false;
        bool is_typescript_declare = false;
        bool is_return_disallowed = false;
        bool is_this_disallowed = false;
        bool is_class_static_init = false;
        bool has_arrow_arg_error = false;
        logger::Range arrow_arg_await;
        logger::Range arrow_arg_yield;
        bool needs_async_loc = false;
    };
    // Errors that stand only if an expression is not later read as a binding pattern.
    struct DeferredErrors {
        logger::Range invalid_expr_default_value { -1, 0 };
        logger::Range invalid_expr_after_question { -1, 0 };
        logger::Range array_spread_feature { -1, 0 };
        void merge_into(DeferredErrors& to) const
        {
            if (invalid_expr_default_value.start >= 0) to.invalid_expr_default_value = invalid_expr_default_value;
            if (invalid_expr_after_question.start >= 0) to.invalid_expr_after_question = invalid_expr_after_question;
            if (array_spread_feature.start >= 0) to.array_spread_feature = array_spread_feature;
        }
    };
    struct DeferredArrowArgErrors {
        logger::Range invalid_expr_await { -1, 0 };
        logger::Range invalid_expr_yield { -1, 0 };
    };
    enum class PropertyContext : uint8_t { object, class_ };
    struct PropertyOpts {
        ast::List<Expr> ts_decorators;
        int32_t async_loc = -1;
        int32_t decorator_loc = -1;
        bool is_async = false;
        bool is_generator = false;
        bool is_static = false;
        bool is_class = false;
        bool class_has_extends = false;
        bool allow_ts_decorators = false;
        bool is_ts_abstract = false;
        bool ts_declare_range = false;
        bool has_argument_decorators = false;
        bool has_class_decorators = false;
        bool is_accessor = false;
        logger::Range class_keyword;
    };
    struct FnOpts {
        int32_t async_loc = -1;
        bool is_async = false;
        bool is_generator = false;
        bool allow_await = false;
        bool allow_yield = false;
        bool allow_super_call = false;
        bool allow_super_property = false;
        bool is_constructor = false;
        bool is_typescript_declare = false;
        bool allow_missing_body_for_type_script = false;
        bool is_class_method = false;
        bool has_decorators = false;
        bool class_has_decorators = false;
        bool is_arrow = false;
        // Output of the parameter list: a parameter carried decorators.
        bool has_argument_decorators = false;
    };
    struct StmtOpts {
        ast::List<Expr> ts_decorators;
        bool has_decorators = false;
        LexicalDecl lexical_decl = LexicalDecl::allow_all;
        bool is_module_scope = false;
        bool is_namespace_scope = false;
        bool is_export = false;
        bool is_name_optional = false; // export default function / class
        bool is_typescript_declare = false;
        bool is_for_loop_init = false;
        bool is_for_await_loop_init = false;
        bool allow_directive_prologue = false;
        bool has_no_side_effects_comment = false;
    };
    enum class AwaitOrYield : uint8_t { allow_ident, allow_expr, forbid_all };

    // ---- errors ----
    void add_error(int32_t loc, std::string_view text);
    void add_range_error(logger::Range range, std::string_view text);
    // An assignment to an imported binding or namespace member: valid code that throws its TypeError
    // when it runs (a warning), refused only where imports become other code (bundles, hot reloading).
    void report_assignment_to_import(int32_t at, std::string_view text);
    void note_top_level_await_name(logger::Range range, bool is_declaration = false);
    VoidResult fail() { return std::unexpected(LexerError::SyntaxError); }
    template<typename T>
    Result<T> fail_as() { return std::unexpected(LexerError::SyntaxError); }
    VoidResult unexpected();
    // Runs for every expression parsed, so the common answer stays inline.
    VoidResult check_stack()
    {
        if (StackCheck::is_safe_to_recurse(stack_limit_)) [[likely]]
            return {};
        return report_stack_overflow();
    }
    VoidResult report_stack_overflow();
    VoidResult next() { return lexer_.next(); }
    VoidResult expect(TokenKind kind) { return lexer_.expect(kind); }
    bool is_contextual(std::string_view word) const { return lexer_.is_contextual_keyword(word); }
    int32_t loc() const { return int32_t(lexer_.start); }
    logger::Range token_range() const { return lexer_.range(); }
    void report_deferred(const DeferredErrors& errors);
    void report_arrow_arg_errors(const DeferredArrowArgErrors& errors);
    bool is_strict() const { return current_scope_->is_strict(); }
    void mark_strict_violation(logger::Range range, std::string_view what);

    // ---- statements ----
    Result<ast::List<Stmt>> parse_stmts_up_to(TokenKind end, StmtOpts& opts);
    Result<Stmt> parse_stmt(StmtOpts& opts);
    Result<Stmt> parse_stmt_inner(StmtOpts& opts);
    Result<Stmt> parse_block_stmt();
    Result<Stmt> parse_for_stmt();
    Result<Stmt> parse_switch_stmt();
    Result<Stmt> parse_try_stmt();
    Result<Stmt> parse_if_stmt();
    Result<Stmt> parse_labelled_or_expr_stmt(StmtOpts& opts);
    Result<Stmt> parse_fn_stmt(int32_t loc, StmtOpts& opts, int32_t async_loc);
    Result<Stmt> parse_class_stmt(int32_t loc, StmtOpts& opts);
    Result<Stmt> parse_import_stmt(int32_t loc, StmtOpts& opts);
    Result<Stmt> parse_export_stmt(StmtOpts& opts);
    Result<Stmt> parse_local_stmt(int32_t loc, ast::LocalKind kind, StmtOpts& opts);
    Result<ast::List<ast::Decl>> parse_decls(ast::LocalKind kind, StmtOpts& opts);
    Result<Binding> parse_binding(bool is_using = false);
    Result<Binding> parse_binding_identifier();
    void declare_binding(SymbolKind kind, Binding binding, bool is_export);
    Result<ast::List<ast::Stmt>> parse_fn_body(int32_t& body_loc, FnOrArrowData data);
    Result<Stmt> parse_stmt_as_body(LexicalDecl lexical_decl = LexicalDecl::forbid); // if/loop/label bodies
    bool is_let_declaration(const StmtOpts& opts);
    void forbid_lexical_decl(int32_t loc);
    void require_initializers(ast::LocalKind kind, const ast::List<ast::Decl>& decls);
    // A for-in or for-of head: one declaration, and no initial value (except `for (var x = v in o)`).
    void check_loop_declarations(const ast::List<ast::Decl>& decls, std::string_view word, bool is_var);
    Result<ast::List<ast::ClauseItem>> parse_import_clause(bool& is_single_line, bool& had_type_only);
    Result<Stmt> process_import_statement(ast::SImport s, std::string_view path, int32_t path_loc, Expr attributes,
                                          int32_t loc, bool bare, bool deferred);
    logger::Range path_literal_range(int32_t loc) const;
    std::string_view non_unique_name_of_path(std::string_view path);
    Result<ast::List<ast::ClauseItem>> parse_export_clause(bool& is_single_line);
    Result<std::pair<std::string_view, int32_t>> parse_path();
    Result<Expr> parse_import_attributes();
    uint32_t add_import_record(ImportKind kind, int32_t loc, std::string_view path);
    Result<std::pair<std::string_view, int32_t>> parse_clause_alias(std::string_view kind);
    Result<Stmt> parse_export_default(int32_t loc, int32_t default_loc, StmtOpts& opts);
    void record_export(int32_t loc, std::string_view alias, Ref ref);
    void hoist_declarations(Scope* scope);
    void prepare_for_visit_pass();
    Ref declare_module_level_symbol(SymbolKind kind, std::string_view name);
    ast::LocRef make_default_export_name(int32_t loc);
    ast::LocRef default_export_name_for(Stmt stmt, Expr expr, int32_t loc);
    void note_es_module_syntax(bool is_import, logger::Range keyword);

    // ---- expressions ----
    Result<Expr> parse_expr(Level level);
    Result<Expr> parse_expr_with_flags(Level level, DeferredErrors* errors);
    Result<Expr> parse_expr_or_bindings(Level level, DeferredErrors* errors);
    Result<Expr> parse_prefix(Level level, DeferredErrors* errors);
    Result<Expr> parse_suffix(Expr left, Level level, DeferredErrors* errors);
    // The suffix of an expression after a /* @__PURE__ */ comment: its call or new is marked.
    [[gnu::noinline]] Result<Expr> parse_pure_annotated_suffix(Expr left, Level level, DeferredErrors* errors);
    Result<Expr> parse_paren_expr(int32_t loc, Level level, bool is_async, int32_t async_loc);
    Result<Expr> parse_async_prefix(logger::Range async_range, Level level);
    Result<Expr> parse_arrow_body(ast::List<ast::Arg> args, bool is_async, bool has_rest, int32_t loc);
    Result<Expr> parse_template(Expr tag, int32_t loc);
    Result<Expr> parse_string_literal();
    Result<Expr> parse_numeric_or_bigint();
    Result<Expr> parse_regexp();
    Result<ast::List<Expr>> parse_call_args(int32_t& close_loc);
    Result<Expr> parse_new(int32_t loc);
    Result<Expr> parse_array_literal(DeferredErrors* errors);
    Result<Expr> parse_object_literal(DeferredErrors* errors);
    Result<Expr> parse_import_expr(int32_t loc, Level level);
    Result<Expr> parse_yield(int32_t loc);
    Result<Expr> parse_await(logger::Range range, Level level);
    Result<Expr> parse_fn_expr(int32_t loc, bool is_async, int32_t async_loc);
    Result<Expr> parse_class_expr(int32_t loc, bool has_class_decorators = false);
    Result<std::optional<ast::Property>> parse_property(PropertyContext context, PropertyOpts& opts,
                                                        DeferredErrors* errors);
    Result<Expr> parse_property_key(bool& is_computed, bool& is_private, std::string_view& key_name,
                                    logger::Range& key_range);
    Result<ast::FunctionDef> parse_fn(ast::LocRef name, FnOpts opts, int32_t loc);
    Result<ast::List<ast::Arg>> parse_fn_args(FnOpts& opts, bool& has_rest);
    Result<ast::ClassDef> parse_class(logger::Range class_keyword, ast::LocRef name, PropertyOpts& class_opts);
    Result<ast::List<Expr>> parse_decorators();
    Result<Expr> parse_identifier_expr(std::string_view name, int32_t loc);
    Result<Expr> parse_keyword_prefix_op(ast::OpCode op, Level level, int32_t loc);
    Result<Expr> parse_jsx_element(int32_t loc);
    Result<Expr> parse_jsx_tag_name(std::string_view& name_text, logger::Range& range);
    Result<Expr> parse_private_in(int32_t loc);
    VoidResult forbid_await_or_yield(std::string_view name, logger::Range range);
    Expr make_identifier(std::string_view name, int32_t loc);

    // ---- expression to binding conversion ----
    std::optional<Binding> convert_expr_to_binding(Expr expr, InvalidPatternLog& invalid);
    ast::ArrayBindingItem convert_item_to_binding(Expr expr, InvalidPatternLog& invalid, bool is_spread);
    Result<ast::List<ast::Arg>> convert_exprs_to_args(const std::vector<Expr>& items, Expr rest, bool& ok);

    // ---- TypeScript ----
    VoidResult skip_ts_type(Level level);
    VoidResult skip_ts_type_with_metadata(Level level, ast::TsMetadata& metadata);
    VoidResult skip_ts_type_prefix_with_metadata(ast::TsMetadata& metadata);
    Result<bool> skip_ts_metadata_predicate();
    // A type annotation: described for decorator metadata when the options ask for it.
    VoidResult skip_ts_annotation(ast::TsMetadata* metadata)
    {
        if (metadata && options_.features.emit_decorator_metadata)
            return skip_ts_type_with_metadata(Level::lowest, *metadata);
        return skip_ts_type(Level::lowest);
    }
    VoidResult skip_ts_type_prefix();
    VoidResult skip_ts_type_suffix(Level level);
    VoidResult skip_ts_object_type();
    enum class TypeParameterResult : uint8_t { did_not_skip_anything, could_be_type_cast, definitely_type_parameters };
    VoidResult skip_ts_type_params(bool allow_const_modifier, bool allow_in_out);
    Result<TypeParameterResult> skip_ts_type_params_checked(bool allow_in_out);
    Result<bool> try_skip_ts_type_params_then_open_paren(); // backtracking
    Result<bool> try_skip_ts_type_args_in_expr();
    VoidResult skip_ts_type_args();
    VoidResult skip_ts_return_type();
    Result<bool> skip_ts_type_predicate_prefix();
    VoidResult skip_ts_interface(StmtOpts& opts);
    VoidResult skip_ts_type_alias(StmtOpts& opts, int32_t name_loc);
    Result<Stmt> parse_ts_enum(int32_t loc, StmtOpts& opts);
    Result<Stmt> parse_ts_namespace(int32_t loc, StmtOpts& opts);
    Result<Stmt> parse_ts_import_equals(int32_t loc, std::string_view name, int32_t name_loc, StmtOpts& opts,
                                        ast::LocalKind kind);
    Result<std::optional<Stmt>> parse_ts_declaration_stmt(StmtOpts& opts, std::string_view word, int32_t loc);
    Result<bool> try_parse_ts_arrow(int32_t loc, bool is_async, int32_t async_loc, Level level, Expr& out);
    bool next_is_ts_arrow_fn_jsx();
    VoidResult skip_ts_binding();
    VoidResult skip_ts_template_type();
    bool is_ts_modifier_for_member(std::string_view word);
    NamespaceScope* open_namespace_members(std::string_view name, bool exported, bool is_enum);
    void note_exported_namespace_binding(NamespaceMembers& members, Binding binding);

    // ---- state ----
    logger::Log* log_;
    const logger::Source* source_;
    ParserOptions options_;
    std::shared_ptr<mi_heap_t> heap_; // decoded texts of the tree; handed to the result
    lexer::Lexer lexer_;
    int32_t after_arrow_body_loc_ = -1;
    int32_t forbid_suffix_after_as_loc_ = -1;
    uintptr_t stack_limit_ = 0;

    std::vector<Symbol> symbols_;
    size_t symbols_ahead_mark_ = 0; // symbol count at which map_symbols_ahead runs next
    size_t symbols_mapped_end_ = 0;
    const Symbol* symbols_ahead_room_ = nullptr;
    std::vector<ast::Arg> arg_stack_;  // parameters being parsed, innermost function last
    std::vector<ast::Stmt> stmt_stack_; // statements being parsed, innermost list last
    std::vector<ast::Expr> paren_item_stack_; // items of the parentheses being parsed, innermost last
    std::vector<uint8_t> listed_symbol_marks_; // append_part's marks of the symbols a part listed, all clear between parts; bytes, cheaper per mark than bits
    std::vector<uint32_t> type_script_use_counts_; // parallel to symbols_ in TypeScript parses
    SymbolUseMap symbol_uses_;
    RefMap<Ref> exported_in_namespace_;
    std::unordered_map<uint64_t, NamespaceAlias> namespace_aliases_;
    // Gives the symbol its namespace alias unless it has one.
    void set_namespace_alias(Ref ref, NamespaceAlias alias)
    {
        Symbol& sym = symbols_[ref.inner_index()];
        if (sym.alias)
            return;
        sym.alias = alias.namespace_ref;
        namespace_aliases_[ref.key()] = alias;
    }
    RuntimeImports runtime_imports_;
    bool has_called_runtime_ = false;
    uint32_t temporary_count_ = 0;
    uint32_t lowered_class_count_ = 0; // classes rewritten for decorators or auto-accessors so far
    std::vector<std::pair<Ref, ast::Expr>> temporaries_;
    std::vector<std::string_view> allocated_names_;
    ScopePool scopes_;
    std::vector<std::optional<ScopeOrder>> scopes_in_order_;
    Scope* current_scope_ = nullptr;
    Scope* module_scope_ = nullptr;

    std::vector<ImportRecord> import_records_;
    std::vector<ImportRecordDetails> import_record_details_;
    std::unordered_map<uint64_t, ImportItemMap> namespace_import_items_;
    std::unordered_set<uint64_t> import_item_refs_; // keys of the Refs bound by import items
    std::unordered_map<uint64_t, ImportBinding> import_bindings_;
    uint32_t add_generated_import_record(std::string_view path, std::string_view path_namespace, bool internal);
    void bind_generated_import(Ref ref, std::string_view alias, Ref namespace_ref, uint32_t record, FilePart& part);
    template<typename Lookup>
    Ref add_generated_import(std::vector<FilePart>& parts, uint32_t record, std::string_view namespace_name,
                             const std::vector<std::string_view>& names, Lookup lookup, std::optional<ast::Stmt> extra);
    std::vector<std::pair<Ref, NamedImport>> named_imports_;
    NameMap<NamedExport> named_exports_;
    std::unordered_map<uint64_t, Ref> sloppy_function_vars_; // block function's key to its var symbol
    bool stack_overflow_reported_ = false;
    bool is_esm_ = false;
    bool warned_key_after_spread_ = false;
    bool in_decorator_ = false;
    bool uses_import_meta_ = false;
    bool saw_jsx_element_ = false;
    std::unordered_map<std::string, ImportScanResult::SymbolUse>* scan_symbol_uses_ = nullptr;
    bool has_exported_declare_in_namespace_ = false;
    bool commonjs_exports_deoptimized_ = true;
    bool convert_package_requires_ = false;
    bool compute_convert_package_requires() const;
    std::vector<std::unique_ptr<NamespaceMembers>> namespace_tables_;
    std::vector<std::unique_ptr<NamespaceScope>> namespace_scopes_;
    RefMap<NamespaceMember> namespace_members_by_ref_;
    // One bit a symbol index: set for symbols with an entry in namespace_members_by_ref_,
    // member_namespace_arg_ or exported_in_namespace_. Every identifier a TypeScript file reads
    // would probe those tables; most have no entry, and this answers for them from a small list.
    std::vector<uint64_t> namespace_linked_;
    void mark_namespace_linked(Ref ref)
    {
        const size_t index = ref.inner_index();
        if (index / 64 >= namespace_linked_.size())
            namespace_linked_.resize(std::max(index / 64 + 1, namespace_linked_.size() * 2), 0);
        namespace_linked_[index / 64] |= uint64_t(1) << (index % 64);
    }
    bool may_be_namespace_linked(Ref ref) const
    {
        if (ref.tag() != Ref::Tag::symbol)
            return true;
        const size_t index = ref.inner_index();
        return index / 64 < namespace_linked_.size() && (namespace_linked_[index / 64] >> (index % 64) & 1);
    }
    void put_namespace_member(Ref ref, const NamespaceMember& member)
    {
        namespace_members_by_ref_.put(ref, member);
        mark_namespace_linked(ref);
    }
    std::unordered_map<int32_t, std::vector<ScopeOrder>> enum_scope_orders_;
    std::vector<ScopeOrder> scope_order_to_visit_;
    ModuleLevelRefs module_refs_;
    // Uses of `module` and of `exports` that are the operand of `typeof` (a UMD guard), and those
    // in code that runs only by the outcome of such a test (`if (typeof module === "object")
    // module.exports = x`, the right of `&&`, `||` and `??`, the branches of `?:`).
    uint32_t module_typeof_uses_ = 0;
    uint32_t exports_typeof_uses_ = 0;
    uint32_t module_guarded_uses_ = 0;
    uint32_t exports_guarded_uses_ = 0;
    // Every `typeof module` or `typeof exports` visited, guarded or not: a test that raised it guards
    // what it decides.
    uint32_t commonjs_tests_seen_ = 0;
    uint32_t commonjs_guard_depth_ = 0;

    FnOrArrowData fn_or_arrow_data_;
    bool allow_in_ = true;
    bool allow_private_identifiers_ = false;
    bool has_top_level_return_ = false;
    bool uses_with_statement_ = false;
    // Set when a block-like scope (one that hoisting passes through) got a name: without one the
    // hoisting walk over every scope has nothing to move.
    bool hoisting_has_work_ = false;
    bool latest_arrow_arg_loc_set_ = false;
    bool has_es_module_syntax_ = false;
    bool latest_return_had_semicolon_ = false;
    int32_t module_use_strict_loc_ = -1;
    DeferredArrowArgErrors* current_arrow_arg_errors_ = nullptr;
    logger::Range import_keyword_ { -1, 0 };
    logger::Range export_keyword_ { -1, 0 };
    logger::Range top_level_await_keyword_ { -1, 0 };
    // The first top-level "await" read as a name: an error once the file proves to be a module.
    logger::Range top_level_await_name_ { -1, 0 };
    logger::Range class_keyword_ { -1, 0 };
    // Set while visiting a derived class whose constructor gets statements after its `super()` call
    // (parameter properties, lowered fields and private members): that call then stays a statement
    // of its own, where those insertions look for it; otherwise it joins its neighbours.
    bool keep_super_call_apart_ = false;
    std::string_view hashbang_;

    // The visit pass: each stage keeps its members in its own file.
#include "toolchain/parser/visit_members.inc"
#include "toolchain/parser/visit_module_members.inc"
#include "toolchain/parser/visit_lowering_members.inc"
#include "toolchain/parser/visit_folding_members.inc"
};

} // namespace kiv::parser
