#pragma once
// Syntax-tree nodes shared by the parsers, the visit pass, the printers and the bundler: `Expr`,
// `Stmt` and `Binding` are 16-byte values (payload word, source offset, tag); payload records live in
// the per-thread stores (toolchain/ast_stores.h), lists and binding payloads in the small-list allocator.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sys/log_message.h"
#include "toolchain/ast_stores.h"
#include "toolchain/ref.h"

namespace kiv {
struct Symbol;
}

namespace kiv::ast {

using logger::Range;

// A contiguous list with a count; an empty list owns no memory. Copied by value like the nodes.
template<typename T>
struct List {
    T* ptr = nullptr;
    uint32_t len = 0;
    uint32_t cap = 0;

    T* begin() const { return ptr; }
    T* end() const { return ptr + len; }
    T& operator[](uint32_t i) const { return ptr[i]; }
    T& last() const { return ptr[len - 1]; }
    bool empty() const { return len == 0; }

    // Growth on the small-list allocator: doubling, at least 4.
    void append(const T& item)
    {
        if (len == cap) {
            uint32_t grown = AstAllocator::grown_list_capacity(cap);
            ptr = AstAllocator::grow<T>(ptr, cap, grown);
            cap = grown;
        }
        ptr[len++] = item;
    }
    // An empty list with room for exactly `count` items (parameter lists, whose records are large,
    // would otherwise take four slots for one or two names).
    static List with_capacity(uint32_t count)
    {
        List list;
        if (count == 0)
            return list;
        list.ptr = AstAllocator::alloc<T>(count);
        list.cap = count;
        return list;
    }
    // A copy of `count` items in the small-list allocator.
    static List copy_of(const T* items, uint32_t count)
    {
        List list;
        if (count == 0)
            return list;
        list.ptr = AstAllocator::alloc<T>(count);
        std::memcpy(static_cast<void*>(list.ptr), items, sizeof(T) * count);
        list.len = list.cap = count;
        return list;
    }
};

// Text of the source or of allocator-owned memory; never NUL-terminated.
struct Text {
    const char* ptr = nullptr;
    uint32_t len = 0;

    Text() = default;
    constexpr Text(std::string_view text) : ptr(text.data()), len(static_cast<uint32_t>(text.size())) {}
    std::string_view view() const { return std::string_view(ptr, len); }
};

inline constexpr uint8_t absent_tag = 255;

// ---- tags ----

enum class ExprTag : uint8_t {
    e_array, e_unary, e_binary, e_class, e_new, e_function, e_call, e_dot, e_index, e_arrow,
    e_jsx_element, e_object, e_spread, e_template, e_reg_exp, e_await, e_yield, e_if, e_import,
    e_identifier, e_import_identifier, e_private_identifier, e_commonjs_export_identifier, e_boolean,
    e_branch_boolean, e_number, e_big_int, e_string, e_require_string, e_require_resolve_string,
    e_require_call_target, e_require_resolve_call_target, e_missing, e_this, e_super, e_null,
    e_undefined, e_new_target, e_import_meta, e_import_meta_main, e_require_main, e_special,
    e_inlined_enum, e_name_of_symbol,
    none = absent_tag,
};
inline constexpr size_t expr_tag_count = 44;
static_assert(size_t(ExprTag::e_name_of_symbol) + 1 == expr_tag_count);

enum class StmtTag : uint8_t {
    s_block, s_break, s_class, s_comment, s_continue, s_directive, s_do_while, s_enum, s_export_clause,
    s_export_default, s_export_equals, s_export_from, s_export_star, s_expr, s_for_in, s_for_of, s_for,
    s_function, s_if, s_import, s_label, s_local, s_namespace, s_return, s_switch, s_throw, s_try,
    s_while, s_with, s_type_script, s_empty, s_debugger, s_lazy_export,
    none = absent_tag,
};
inline constexpr size_t stmt_tag_count = 33;
static_assert(size_t(StmtTag::s_lazy_export) + 1 == stmt_tag_count);

enum class BindingTag : uint8_t {
    b_identifier, b_array, b_object, b_missing,
    // The catch part of a try statement: no catch clause, and a catch clause without a binding.
    no_catch = 253, catch_without_binding = 254,
};

// The name of a tag ("e_string", "s_lazy_export"), for internal error messages.
std::string_view tag_name(ExprTag tag);
std::string_view tag_name(StmtTag tag);

// ---- operators ----

enum class Level : uint8_t {
    lowest, comma, spread, yield, assign, conditional, nullish, logical_or, logical_and, bitwise_or,
    bitwise_xor, bitwise_and, equality, relational, shift, additive, multiplicative, exponent, prefix,
    postfix, new_, call, member,
};

enum class OpCode : uint8_t {
    un_pos, un_neg, un_cpl, un_not, un_void, un_typeof, un_delete, un_pre_dec, un_pre_inc, un_post_dec,
    un_post_inc,
    bin_add, bin_sub, bin_mul, bin_div, bin_rem, bin_pow, bin_lt, bin_le, bin_gt, bin_ge, bin_in,
    bin_instanceof, bin_shl, bin_shr, bin_u_shr, bin_loose_eq, bin_loose_ne, bin_strict_eq, bin_strict_ne,
    bin_nullish_coalescing, bin_logical_or, bin_logical_and, bin_bitwise_or, bin_bitwise_and,
    bin_bitwise_xor, bin_comma,
    bin_assign, bin_add_assign, bin_sub_assign, bin_mul_assign, bin_div_assign, bin_rem_assign,
    bin_pow_assign, bin_shl_assign, bin_shr_assign, bin_u_shr_assign, bin_bitwise_or_assign,
    bin_bitwise_and_assign, bin_bitwise_xor_assign, bin_nullish_coalescing_assign, bin_logical_or_assign,
    bin_logical_and_assign,
};
inline constexpr size_t op_count = 53;

struct OpEntry {
    std::string_view text;
    Level level;
    bool is_keyword;
};
const OpEntry& op_entry(OpCode op);
inline bool is_prefix(OpCode op) { return op <= OpCode::un_pre_inc; }
inline bool is_unary(OpCode op) { return op <= OpCode::un_post_inc; }
inline bool is_assign(OpCode op) { return op >= OpCode::bin_assign; }

// ---- loaders ----

enum class Loader : uint8_t {
    jsx, js, ts, tsx, css, file, json, jsonc, toml, wasm, napi, base64, dataurl, text, kivsh, sqlite,
    sqlite_embedded, html, yaml, json5, md,
    none = 255,
};
inline constexpr size_t loader_count = 21;
std::string_view loader_display_name(Loader loader); // "Jsx" ... "Md"
inline bool loader_is_typescript(Loader loader) { return loader == Loader::ts || loader == Loader::tsx; }
inline bool loader_is_jsx(Loader loader) { return loader == Loader::jsx || loader == Loader::tsx; }
// "ts", ".MTS" (lowered on a second try), "markdown"...; none for anything else.
Loader loader_from_name(std::string_view name);

// ---- nodes ----

struct LocRef {
    int32_t loc = -1;
    Ref ref = Ref::none();
};

struct Query;
struct EArray;
struct EString;

// What type inference knows of a value.
enum class PrimitiveType : uint8_t { unknown, mixed, null, undefined, boolean, number, string, bigint };

struct Expr {
    union Data {
        void* payload;
        double number;
        uint64_t ref_bits;
        struct {
            uint32_t first;
            uint32_t second;
        } pair;
    } data { nullptr };
    int32_t loc = -1;
    ExprTag tag = ExprTag::none;
    uint8_t spare[3] = {0, 0, 0}; // inline flags and values (booleans, identifier flags)

    static Expr absent() { return Expr {}; }
    bool is_absent() const { return tag == ExprTag::none; }
    bool is_present() const { return tag != ExprTag::none; }
    bool is(ExprTag t) const { return tag == t; }

    template<typename T>
    T* as() const { return static_cast<T*>(data.payload); }

    // Nodes without store space.
    // Built as two whole words: a value set field by field after a default start stayed in memory
    // and was copied with a wide load that the narrow stores before it could not forward to, a stall
    // on every expression the parser made.
    static Expr from_words(uint64_t bits, int32_t loc, ExprTag tag, uint8_t flags = 0)
    {
        const uint64_t words[2] = { bits, uint64_t(uint32_t(loc)) | uint64_t(uint8_t(tag)) << 32 | uint64_t(flags) << 40 };
        Expr e;
        std::memcpy(static_cast<void*>(&e), words, sizeof words);
        return e;
    }
    // The same value taken through two registers, for returning one the compiler keeps on the stack:
    // it was stored there as two words and read back with one wide load, which waits for both.
    Expr rebuilt() const
    {
        uint64_t words[2];
        std::memcpy(words, static_cast<const void*>(this), sizeof words);
        asm("" : "+r"(words[0]), "+r"(words[1]));
        Expr e;
        std::memcpy(static_cast<void*>(&e), words, sizeof words);
        return e;
    }
    static Expr init_tag(ExprTag tag, int32_t loc) { return from_words(0, loc, tag); }
    static Expr number(double value, int32_t loc) { return from_words(std::bit_cast<uint64_t>(value), loc, ExprTag::e_number); }
    static Expr boolean(bool value, int32_t loc, ExprTag tag = ExprTag::e_boolean) { return from_words(0, loc, tag, value); }
    static Expr identifier(ExprTag tag, Ref ref, int32_t loc, uint8_t flags = 0) { return from_words(ref.bits, loc, tag, flags); }
    static Expr pair(ExprTag tag, uint32_t first, uint32_t second, int32_t loc)
    {
        return from_words(uint64_t(first) | uint64_t(second) << 32, loc, tag);
    }
    double number_value() const { return data.number; }
    bool boolean_value() const { return spare[0] != 0; }
    Ref ref() const { return Ref { data.ref_bits }; }

    // A payload copied into the expression store (or the current heap) under the given tag.
    template<typename T>
    static Expr init(ExprTag tag, const T& payload, int32_t loc)
    {
        return from_words(reinterpret_cast<uintptr_t>(ExprStore::append(payload)), loc, tag);
    }
    // An e_string whose payload is a copy of `string` in `heap` (null: the general allocator).
    static Expr init_string(const EString& string, int32_t loc, mi_heap_t* heap);

    // Data-tree access: the expression must be an object with at least one property.
    std::optional<Query> get(std::string_view key) const;
    std::optional<Query> get_object(std::string_view key) const;
    std::optional<std::pair<double, int32_t>> get_number(std::string_view key) const;
    std::optional<std::pair<std::string_view, int32_t>> get_string(mi_heap_t* heap, std::string_view key) const;
    std::optional<std::string> get_string_cloned(mi_heap_t* heap, std::string_view key) const;
    EArray* get_array(std::string_view key) const; // null for a missing or empty array
    // The value at a dotted and indexed path such as "a.b[1_0]".
    std::optional<Expr> get_path(mi_heap_t* heap, std::string_view path) const;
    std::optional<Expr> get_index(uint32_t index, std::string_view key_text, mi_heap_t* heap) const;
    // Editing; the expression must be an object.
    void set_property(std::string_view key, Expr value) const;
    void set_string_property(std::string_view key, std::string_view value) const;

    static Expr join_with_comma(Expr a, Expr b);
    static Expr join_all_with_comma(const Expr* items, size_t count);

    // Compile-time evaluation.
    // A copy of the tree's payload records in `heap`; values and shared text stay shared.
    Expr deep_clone(mi_heap_t* heap) const;
    PrimitiveType known_primitive_type() const;
    bool has_number_value() const;
    // The value as an e_string ("true", "12", "null"...), or none.
    std::optional<Expr> to_string_literal(mi_heap_t* heap) const;
    static std::optional<Expr> fold_string_addition(Expr left, Expr right, mi_heap_t* heap, bool keep_left);
    static std::optional<std::pair<EString*, EString*>> string_literal_pair(Expr a, Expr b, mi_heap_t* heap);
    std::optional<Expr> maybe_simplify_not() const;
    // The logical negation, simplified when possible ("not" itself is a C++ keyword).
    Expr not_() const;
    bool is_pure_value() const;
    // Spread array literals replaced by their items; holes become undefined.
    static List<Expr> inline_spread_arrays(List<Expr> items, uint32_t extra_capacity);
    // `a op b`, re-associated into comma chains and same-operator chains while the stack allows.
    static Expr join_with_left_associative_op(OpCode op, Expr a, Expr b);
};
static_assert(sizeof(Expr) == 16);

// What an object lookup finds: the value, the key's offset and the property's position.
// The type of a value that is either of two expressions.
PrimitiveType merge_primitive_types(Expr a, Expr b);

struct Query {
    Expr expr;
    int32_t loc = -1;
    uint32_t index = 0;
};

// A dotted key (TOML tables and assignments): a key expression and the rest of the chain.
struct Rope {
    Expr head;
    const Rope* next = nullptr;
};

struct Stmt {
    void* payload = nullptr;
    int32_t loc = -1;
    StmtTag tag = StmtTag::none;

    static Stmt absent() { return Stmt {}; }
    bool is_absent() const { return tag == StmtTag::none; }
    bool is_present() const { return tag != StmtTag::none; }
    bool is(StmtTag t) const { return tag == t; }
    template<typename T>
    T* as() const { return static_cast<T*>(payload); }

    // Two whole words, as an expression is built.
    static Stmt from_words(void* payload, int32_t loc, StmtTag tag)
    {
        const uint64_t words[2] = { reinterpret_cast<uintptr_t>(payload), uint64_t(uint32_t(loc)) | uint64_t(uint8_t(tag)) << 32 };
        Stmt s;
        std::memcpy(static_cast<void*>(&s), words, sizeof words);
        return s;
    }
    static Stmt init_tag(StmtTag tag, int32_t loc) { return from_words(nullptr, loc, tag); }
    template<typename T>
    static Stmt init(StmtTag tag, const T& payload, int32_t loc) { return from_words(StmtStore::append(payload), loc, tag); }
    // `a = b;` at a's offset.
    static Stmt assign(Expr a, Expr b);
    // An expression statement whose payload lives in `heap`.
    static Stmt from_expr_in(mi_heap_t* heap, Expr value);
};
static_assert(sizeof(Stmt) == 16);

struct Binding {
    void* payload = nullptr;
    int32_t loc = -1;
    BindingTag tag = BindingTag::b_missing;

    // The expression the pattern would be as an assignment target; identifiers go through the
    // caller's callback, and array or object patterns need the caller's wrapper context.
    using IdentifierCallback = Expr (*)(void* context, int32_t loc, Ref ref);
    Expr to_expr(void* wrapper_context, IdentifierCallback identifier) const;

    template<typename T>
    T* as() const { return static_cast<T*>(payload); }
    // Binding payloads come from the small-list allocator, not the stores.
    template<typename T>
    static Binding init(BindingTag tag, const T& payload, int32_t loc)
    {
        T* place = AstAllocator::alloc<T>(1);
        std::memcpy(static_cast<void*>(place), &payload, sizeof(T));
        // Two whole words, as an expression is built.
        const uint64_t words[2] = { reinterpret_cast<uintptr_t>(place), uint64_t(uint32_t(loc)) | uint64_t(uint8_t(tag)) << 32 };
        Binding b;
        std::memcpy(static_cast<void*>(&b), words, sizeof words);
        return b;
    }
};
static_assert(sizeof(Binding) == 16);

// ---- shared sub-records ----

// The decorator-metadata kind of a type annotation: 0 none ... 17; kind 16 carries a reference and
// one more word, kind 17 an owned list of references.
struct TsMetadata {
    enum Kind : uint8_t { none = 0, object = 11, identifier = 16, dot = 17 };
    uint8_t kind = none;
    uint64_t first = 0;   // kind 16: the reference
    uint64_t second = 0;  // kind 16: the extra word
    List<Ref> dots;       // kind 17

    // Accumulate the kind of one more member of a union or intersection type.
    void merge_union(TsMetadata next);
    void merge_intersection(TsMetadata next);
};

struct Property;
struct Arg;

struct ClassStaticBlock {
    List<Stmt> stmts;
    int32_t loc = -1;
};

struct Property {
    enum Kind : uint8_t { normal, get, set, spread, declare, abstract_, class_static_block_, auto_accessor };
    enum Flags : uint8_t { is_computed = 1, is_method = 2, is_static = 4, was_shorthand = 8 };
    List<Expr> ts_decorators;
    TsMetadata ts_metadata;
    Expr initializer;
    Expr key;
    Expr value;
    ClassStaticBlock* class_static_block = nullptr;
    uint8_t kind = normal;
    uint8_t flags = 0;

    Property deep_clone(mi_heap_t* heap) const;
};

// What only TypeScript gives a parameter: decorators, the type described for decorator metadata,
// and whether a constructor parameter declares a field.
struct ArgTypeScript {
    List<Expr> decorators;
    TsMetadata metadata;
    bool is_ctor_field = false;
};

struct Arg {
    Binding binding;
    Expr default_value;
    // Made only for a parameter that has TypeScript parts, so a plain parameter takes 40 bytes
    // instead of 96; copies of the parameter share it, so it is replaced and never changed in place.
    const ArgTypeScript* typescript = nullptr;

    const List<Expr>& ts_decorators() const { return typescript ? typescript->decorators : no_decorators; }
    const TsMetadata& ts_metadata() const { return typescript ? typescript->metadata : no_metadata; }
    bool is_typescript_ctor_field() const { return typescript && typescript->is_ctor_field; }
    // A copy of the TypeScript parts, which becomes the parameter's, for the caller to change.
    ArgTypeScript& typescript_to_change();

    Arg deep_clone(mi_heap_t* heap) const;

private:
    static const List<Expr> no_decorators;
    static const TsMetadata no_metadata;
};

struct FunctionDef {
    enum Flags : uint8_t {
        is_async = 1, is_generator = 2, has_rest_arg = 4, has_if_scope = 8, is_forward_declaration = 16,
        is_unique_formal_parameters = 32, is_export = 64,
    };
    LocRef name;            // absent when the reference is null
    int32_t open_parens_loc = -1;
    int32_t body_loc = -1;
    List<Arg> args;
    Ref arguments_ref = Ref::none();
    List<Stmt> body;
    TsMetadata return_ts_metadata;
    uint8_t flags = 0;
};

struct ClassDef {
    Range class_keyword;
    List<Expr> ts_decorators;
    LocRef class_name;
    Expr extends;
    int32_t body_loc = -1;
    int32_t close_brace_loc = -1;
    List<Property> properties;
    bool has_decorators = false;
    bool lower_standard_decorators = false;
};

// ---- expression payloads ----

struct EString {
    const void* data = nullptr;  // bytes, or UTF-16 code units when is_utf16
    uint32_t len = 0;            // bytes or code units
    uint32_t rope_len = 0;       // total of all pieces; 0 until computed
    EString* next = nullptr;     // the next piece of a rope
    EString* end = nullptr;      // the last piece, for appending in constant time
    uint8_t prefer_template = 0; // a flag joins keep (print as a template literal)
    uint8_t is_utf16 = 0;        // 1: UTF-16 units; in template heads and tails 2 marks raw text

    static EString from_utf8(std::string_view text)
    {
        EString s;
        s.data = text.data();
        s.len = static_cast<uint32_t>(text.size());
        return s;
    }
    static EString from_utf16(const char16_t* units, uint32_t count)
    {
        EString s;
        s.data = units;
        s.len = count;
        s.is_utf16 = 1;
        return s;
    }
    bool utf16() const { return is_utf16 == 1; }
    std::string_view bytes() const { return std::string_view(static_cast<const char*>(data), len); }
    const char16_t* units() const { return static_cast<const char16_t*>(data); }
    uint32_t total_length() const { return rope_len != 0 ? rope_len : len; }

    // The first part's text, converted into `heap` when it is UTF-16.
    std::string_view slice(mi_heap_t* heap) const;
    // Joins the parts of an 8-bit rope into one buffer in `heap`.
    void resolve_rope(mi_heap_t* heap);
    std::string_view resolve_and_slice(mi_heap_t* heap);
    std::string_view to_owned_utf8(mi_heap_t* heap) const;
    std::string_view to_owned_utf8_z(mi_heap_t* heap) const; // NUL after the text, not counted
    void to_utf8_if_utf16(mi_heap_t* heap);
    bool eql_bytes(std::string_view other) const;
    bool eql(const EString& other) const;
    uint64_t hash() const;
    bool is_identifier(mi_heap_t* heap);
    // Writes into `target` the rope of `left` followed by `right`.
    static void push(EString& target, const EString& left, const EString& right, bool copy);
};

// A non-empty ASCII identifier: a letter, "_" or "$", then letters, digits, "_" or "$".
bool is_ascii_identifier_utf16(std::u16string_view units);

struct EArray {
    List<Expr> items;
    int32_t comma_after_spread = -1;
    int32_t close_bracket_loc = -1;
    bool is_single_line = false;
    bool is_parenthesized = false;
    bool was_originally_macro = false;
};
struct EObject {
    List<Property> properties;
    int32_t comma_after_spread = -1;
    int32_t close_brace_loc = -1;
    bool is_single_line = false;
    bool is_parenthesized = false;
    bool was_originally_macro = false;

    // The first property with a value whose key is an e_string equal to `key`. Keys are borrowed:
    // the bytes given to `put` must outlive the tree.
    std::optional<Query> get(std::string_view key) const;
    bool has(std::string_view key) const;
    void put(std::string_view key, Expr value);
    void put_string(std::string_view key, std::string_view value);
    // TOML: the table (or array of tables) at the end of a dotted key, created on the way.
    std::optional<Expr> get_or_put_object(const Rope& rope);
    std::optional<Expr> get_or_put_array(const Rope& rope);
    bool set_rope(const Rope& rope, Expr value, mi_heap_t* heap);
};
struct EUnary {
    enum Flags : uint8_t { typeof_identifier_in_source = 1, delete_target_in_source = 2 };
    Expr value;
    OpCode op = OpCode::un_pos;
    uint8_t flags = 0;
};
struct EBinary {
    Expr left;
    Expr right;
    OpCode op = OpCode::bin_add;
};
struct EClass {
    ClassDef class_def;
    bool is_pure() const;
};
struct ENew {
    List<Expr> args;
    Expr target;
    int32_t close_parens_loc = -1;
    bool is_pure = false;

    // `new` of a well-known global constructor: marked removable (none), or, when `replace`, a
    // replacement (`new Array(1, 2)` as `[1, 2]`).
    std::optional<Expr> simplify_known_global(const Symbol* symbols, size_t symbol_count, int32_t loc,
                                              bool allow_holes, bool replace = true);
};
struct EFunction {
    FunctionDef func;
};
enum class OptionalChain : uint8_t { start = 0, continuation = 1, none = 2 };
struct ECall {
    List<Expr> args;
    Expr target;
    int32_t close_paren_loc = -1;
    bool is_direct_eval = false;
    bool was_jsx_element = false;
    OptionalChain optional_chain = OptionalChain::none;
    bool is_pure = false;
};
struct EDot {
    Text name;
    Expr target;
    int32_t name_loc = -1;
    OptionalChain optional_chain = OptionalChain::none;
    uint8_t flags = 0;
};
struct EIndex {
    Expr index;
    Expr target;
    OptionalChain optional_chain = OptionalChain::none;
};
struct EArrow {
    List<Arg> args;
    List<Stmt> body;
    bool is_async = false;
    bool has_rest_arg = false;
    bool prefer_expr = false;
    // An expression body declares nothing, so its names resolve in the parameter scope: the parse
    // makes no body scope for it.
    bool has_body_scope = true;
};
struct EJSXElement {
    enum Flags : uint8_t { is_key_after_spread = 1 };
    List<Property> properties;
    List<Expr> children;
    Expr tag;
    int32_t key_prop_index = -1;
    int32_t close_tag_loc = -1;
    uint8_t flags = 0;
};
struct ESpread {
    Expr value;
};
// The text of a template piece: cooked (a decoded string) or raw (the source text).
struct TemplateContents {
    EString cooked_or_raw;
    bool is_raw() const { return cooked_or_raw.is_utf16 == 2; }
};
struct TemplatePart {
    Expr value;
    TemplateContents tail;
    int32_t tail_loc = -1;

    static List<TemplatePart> concat_lists(mi_heap_t* heap, List<TemplatePart> first, List<TemplatePart> second);
};
struct ETemplate {
    List<TemplatePart> parts;
    Expr tag;
    TemplateContents head;

    // Constant parts merged into the text around them: an e_string when nothing else is left.
    Expr fold(mi_heap_t* heap, int32_t loc);
};
struct ERegExp {
    Text value;
    uint16_t has_flags = 0;
    uint16_t flags_offset = 0;
};
struct EAwait {
    Expr value;
};
struct EYield {
    Expr value;
    bool is_star = false;
};
struct EIf {
    Expr test;
    Expr yes;
    Expr no;
};
struct EImport {
    static constexpr uint32_t no_record = 0xffffffffu;
    Expr expr;
    Expr options;
    uint32_t import_record_index = no_record;
};
struct EBigInt {
    Text value;
};
struct EInlinedEnum {
    Expr value;
    Text comment;
};
struct ENameOfSymbol {
    Ref ref;
    bool has_property_key = false;
};

// `e_special` kinds.
enum class SpecialKind : uint32_t {
    module_exports = 0, hot_enabled = 1, hot_disabled = 2, hot_data = 3, hot_accept = 4,
    hot_accept_visited = 5, resolved_specifier_string = 6,
};

// ---- statement payloads ----

struct ClauseItem {
    Text alias;
    int32_t alias_loc = -1;
    LocRef name;
    Text clause_name;
};
struct Decl {
    Binding binding;
    Expr value;
};
struct Case {
    Expr value;
    List<Stmt> body;
};
struct Catch {
    Binding binding;
    List<Stmt> body;
    int32_t loc = -1;
};
enum class LocalKind : uint8_t { var, let, const_, using_, await_using };
std::string_view local_kind_text(LocalKind kind);

struct SBlock { List<Stmt> stmts; int32_t close_brace_loc = -1; };
struct SBreak { LocRef label; };
struct SContinue { LocRef label; };
struct SClass { ClassDef class_def; bool is_export = false; };
struct SComment { Text text; };
struct SDirective { Text value; };
struct SDoWhile { Stmt body; Expr test; };
struct EnumValue { Text name; Ref ref; Expr value; int32_t loc = -1; };
struct SEnum { LocRef name; Ref arg; List<EnumValue> values; bool is_export = false; };
struct SExportClause { List<ClauseItem> items; bool is_single_line = false; };
struct SExportDefault {
    LocRef default_name;
    Expr expr;          // present when the value is an expression
    Stmt stmt;          // an s_class or s_function otherwise
    bool is_expr() const { return expr.is_present(); }
    // The value as an expression; a class or function statement's record moves into a new payload.
    Expr to_expr();
    bool is_pure() const;
};
struct SExportEquals { Expr value; };
struct SExportFrom {
    List<ClauseItem> items;
    Ref namespace_ref;
    uint32_t import_record_index = 0;
    bool is_single_line = false;
};
struct SExportStar {
    Ref namespace_ref;
    Text alias;               // `export * as name`; empty when none
    int32_t alias_loc = -1;
    bool has_alias = false;
    uint32_t import_record_index = 0;
};
struct SExpr { Expr value; bool does_not_affect_tree_shaking = false; };
struct SForIn { Stmt init; Stmt body; Expr value; };
struct SForOf { Stmt init; Stmt body; Expr value; bool is_await = false; };
struct SFor { Stmt body; Stmt init; Expr test; Expr update; };
struct SFunction { FunctionDef func; };
struct SIf { Expr test; Stmt yes; Stmt no; };
struct SImport {
    Ref namespace_ref;
    LocRef default_name;
    List<ClauseItem> items;
    int32_t star_name_loc = -1;
    uint32_t import_record_index = 0;
    bool is_single_line = false;
};
struct SLabel { LocRef name; Stmt stmt; };
struct SLocal {
    List<Decl> decls;
    bool is_export = false;
    bool was_ts_import_equals = false;
    bool was_commonjs_export = false;
    LocalKind kind = LocalKind::var;
};
struct SNamespace { LocRef name; Ref arg; List<Stmt> stmts; bool is_export = false; };
struct SReturn { Expr value; };
struct SSwitch { Expr test; List<Case> cases; int32_t body_loc = -1; };
struct SThrow { Expr value; };
struct STry {
    Catch catch_;
    List<Stmt> body;
    List<Stmt> finally;
    bool has_finally = false;
    int32_t body_loc = -1;
    int32_t finally_loc = -1;
};
struct SWhile { Stmt body; Expr test; };
struct SWith { Stmt body; Expr value; int32_t body_loc = -1; };
struct SLazyExport { Expr value; };

// ---- binding payloads ----

struct ArrayBindingItem {
    Binding binding;
    Expr default_value;
};
struct BIdentifier {
    Ref ref;
};
struct BArray {
    List<ArrayBindingItem> items;
    bool has_spread = false;
    bool is_single_line = false;
};
struct PropertyBinding {
    enum Flags : uint8_t { is_computed = 1, is_spread = 16 };
    uint8_t flags = 0;
    Expr key;
    Binding value;
    Expr default_value;
};
struct BObject {
    List<PropertyBinding> properties;
    bool is_single_line = false;
};

// ---- node-building appends ----

inline Expr append_binary(OpCode op, Expr left, Expr right, int32_t loc)
{
    return Expr::init(ExprTag::e_binary, EBinary { left, right, op }, loc);
}
inline Expr append_unary(const EUnary& p, int32_t loc) { return Expr::init(ExprTag::e_unary, p, loc); }
inline Expr append_class(const EClass& p, int32_t loc) { return Expr::init(ExprTag::e_class, p, loc); }
inline Expr append_new(const ENew& p, int32_t loc) { return Expr::init(ExprTag::e_new, p, loc); }
inline Expr append_function(const EFunction& p, int32_t loc) { return Expr::init(ExprTag::e_function, p, loc); }
inline Expr append_call(const ECall& p, int32_t loc) { return Expr::init(ExprTag::e_call, p, loc); }
inline Expr append_dot(const EDot& p, int32_t loc) { return Expr::init(ExprTag::e_dot, p, loc); }
inline Expr append_index(const EIndex& p, int32_t loc) { return Expr::init(ExprTag::e_index, p, loc); }
inline Expr append_arrow(const EArrow& p, int32_t loc) { return Expr::init(ExprTag::e_arrow, p, loc); }
inline Expr append_jsx_element(const EJSXElement& p, int32_t loc) { return Expr::init(ExprTag::e_jsx_element, p, loc); }
inline Expr append_spread(const ESpread& p, int32_t loc) { return Expr::init(ExprTag::e_spread, p, loc); }
inline Expr append_template(const ETemplate& p, int32_t loc) { return Expr::init(ExprTag::e_template, p, loc); }
inline Expr append_await(const EAwait& p, int32_t loc) { return Expr::init(ExprTag::e_await, p, loc); }
inline Expr append_big_int(std::string_view digits, int32_t loc)
{
    return Expr::init(ExprTag::e_big_int, EBigInt { Text(digits) }, loc);
}
inline Expr append_string(const EString& p, int32_t loc) { return Expr::init(ExprTag::e_string, p, loc); }
inline Expr append_array(const EArray& p, int32_t loc) { return Expr::init(ExprTag::e_array, p, loc); }
inline Expr append_object(const EObject& p, int32_t loc) { return Expr::init(ExprTag::e_object, p, loc); }
inline Stmt append_enum(const SEnum& p, int32_t loc) { return Stmt::init(StmtTag::s_enum, p, loc); }
inline Stmt append_local(const SLocal& p, int32_t loc) { return Stmt::init(StmtTag::s_local, p, loc); }
inline Stmt append_return(const SReturn& p, int32_t loc) { return Stmt::init(StmtTag::s_return, p, loc); }

} // namespace kiv::ast

namespace kiv::ast {
// The loader an import's options object asks for: `{ with: { type: "json" } }` (or `assert`).
Loader loader_from_import_attributes(Expr options);
} // namespace kiv::ast

namespace kiv::numbers {
// The script's string-to-number conversion of ASCII text (other text gives NaN).
double from_js_string(std::string_view text);
// The script's number-to-string conversion; -100 to 100 and the special values are static texts.
std::string_view to_js_string(mi_heap_t* heap, double value);
} // namespace kiv::numbers
