#pragma once
// The shell's syntax tree: plain data built by the parser in one arena and read by the interpreter,
// word expansion and the JSON writer. Every string is a view into the lexer's string pool; nodes are
// bump-allocated and freed with the arena, never one by one. Field order is the JSON form's key order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/allocator.h"
#include "base/panic.h"

namespace kiv::shell::ast {

// Bytes of the string pool (UTF-8, not NUL-terminated).
struct Bytes {
    const char* ptr;
    uint64_t len;

    std::string_view view() const { return {ptr, static_cast<size_t>(len)}; }
    bool empty() const { return len == 0; }
};

// A fixed list in the arena. An empty list has length 0 and a pointer that is never read.
template<typename T>
struct Slice {
    T* ptr;
    uint64_t len;

    size_t size() const { return static_cast<size_t>(len); }
    bool empty() const { return len == 0; }
    T& operator[](size_t i) const { return ptr[i]; }
    T* begin() const { return ptr; }
    T* end() const { return ptr + len; }
};

// The arena every node of one tree comes from. Allocation failure ends the process.
struct TreeAllocator {
    Allocator allocator;

    void* alloc_bytes(size_t length, size_t alignment)
    {
        uint8_t log2 = 0;
        while ((size_t(1) << log2) < alignment)
            ++log2;
        void* memory = allocator.alloc(length == 0 ? 1 : length, log2 < plain_alignment_log2 ? plain_alignment_log2 : log2);
        if (!memory)
            out_of_memory();
        return memory;
    }
    template<typename T>
    T* make(const T& value)
    {
        static_assert(std::is_trivially_destructible_v<T>, "tree nodes have no destructor");
        return new (alloc_bytes(sizeof(T), alignof(T))) T(value);
    }
    template<typename T>
    T* make_array(size_t count)
    {
        static_assert(std::is_trivially_destructible_v<T>, "tree nodes have no destructor");
        return static_cast<T*>(alloc_bytes(sizeof(T) * count, alignof(T)));
    }
    // A copy of `count` items into the arena.
    template<typename T>
    Slice<T> copy(const T* items, size_t count)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T* to = make_array<T>(count);
        if (count)
            std::memcpy(static_cast<void*>(to), items, sizeof(T) * count);
        return {to, count};
    }
};

// Up to N items inline; item N+1 moves them to an arena array of exactly N+1, which then doubles
// (never below 4). Keeps the usual one-statement `if` parts and one- or two-operand tests inline.
template<typename T, uint32_t N>
struct InlineList {
    static_assert(std::is_trivially_copyable_v<T>);
    T inline_items[N];
    T* heap = nullptr;
    uint32_t length = 0;
    uint32_t capacity = N;

    uint32_t size() const { return length; }
    bool empty() const { return length == 0; }
    const T* data() const { return heap ? heap : inline_items; }
    T* data() { return heap ? heap : inline_items; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& operator[](size_t i) { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + length; }

    void push(TreeAllocator& tree, const T& item)
    {
        if (length == capacity) {
            uint32_t grown = heap ? capacity * 2 : N + 1;
            if (heap && grown < 4)
                grown = 4;
            T* moved = tree.make_array<T>(grown);
            std::memcpy(static_cast<void*>(moved), data(), sizeof(T) * length);
            heap = moved; // the old heap array stays in the arena
            capacity = grown;
        }
        data()[length++] = item;
    }
};

struct Script;
struct Stmt;
struct Expr;
struct Binary;
struct Pipeline;
struct Cmd;
struct Subshell;
struct If;
struct CondExpr;

struct Script {
    Slice<Stmt> stmts;
};

// A command substitution `$( ... )` or backticks.
struct CmdSubst {
    Script script;
    bool quoted; // stood inside double quotes
};

// One part of a word.
struct SimpleAtom {
    enum class Tag : uint8_t {
        Var,             // the name without `$`
        VarArgv,         // $0 to $9
        Text,            // literal text, quoted or not
        quoted_empty,    // '' or "": an explicit empty argument
        asterisk,        // *
        double_asterisk, // **
        brace_begin,     // {
        brace_end,       // }
        comma,           // , inside braces
        tilde,           // ~ at the start of unquoted text
        cmd_subst,
    };
    Tag tag;
    union {
        Bytes var;
        uint8_t var_argv;
        Bytes text;
        CmdSubst cmd_subst;
    };

    static SimpleAtom of(Tag tag)
    {
        SimpleAtom atom;
        std::memset(static_cast<void*>(&atom), 0, sizeof atom);
        atom.tag = tag;
        return atom;
    }
    static SimpleAtom of_text(Bytes text)
    {
        SimpleAtom atom = of(Tag::Text);
        atom.text = text;
        return atom;
    }
    static SimpleAtom of_var(Bytes name)
    {
        SimpleAtom atom = of(Tag::Var);
        atom.var = name;
        return atom;
    }
    static SimpleAtom of_var_argv(uint8_t digit)
    {
        SimpleAtom atom = of(Tag::VarArgv);
        atom.var_argv = digit;
        return atom;
    }
    static SimpleAtom of_cmd_subst(Script script, bool quoted)
    {
        SimpleAtom atom = of(Tag::cmd_subst);
        atom.cmd_subst = {script, quoted};
        return atom;
    }
    bool is_glob_part() const { return tag == Tag::asterisk || tag == Tag::double_asterisk; }
    bool is_brace_part() const { return tag == Tag::brace_begin || tag == Tag::brace_end; }
};

// A word of two or more parts.
struct CompoundAtom {
    Slice<SimpleAtom> atoms;
    bool brace_expansion_hint; // may need brace expansion
    bool glob_hint;            // may need glob expansion
};

// One shell word. A word of one part is always `simple` and carries no hints.
struct Atom {
    enum class Tag : uint8_t { simple, compound };
    Tag tag;
    union {
        SimpleAtom simple;
        CompoundAtom compound;
    };

    static Atom of_simple(SimpleAtom part)
    {
        Atom atom;
        std::memset(static_cast<void*>(&atom), 0, sizeof atom);
        atom.tag = Tag::simple;
        atom.simple = part;
        return atom;
    }
    static Atom of_compound(CompoundAtom parts)
    {
        Atom atom;
        std::memset(static_cast<void*>(&atom), 0, sizeof atom);
        atom.tag = Tag::compound;
        atom.compound = parts;
        return atom;
    }
    // The parts of the word, whichever form it has.
    Slice<const SimpleAtom> parts() const
    {
        if (tag == Tag::simple)
            return {&simple, 1};
        return {compound.atoms.ptr, compound.atoms.len};
    }
    bool brace_expansion_hint() const { return tag == Tag::compound && compound.brace_expansion_hint; }
    bool glob_hint() const { return tag == Tag::compound && compound.glob_hint; }
};

// Which streams a redirection affects: the lexer's `Redirect` token byte, unchanged.
struct RedirectFlags {
    static constexpr uint8_t stdin_bit = 1 << 0;
    static constexpr uint8_t stdout_bit = 1 << 1;
    static constexpr uint8_t stderr_bit = 1 << 2;
    static constexpr uint8_t append_bit = 1 << 3;
    static constexpr uint8_t duplicate_out_bit = 1 << 4; // one output stream onto the other; no target

    uint8_t bits;

    bool is_stdin() const { return bits & stdin_bit; }
    bool is_stdout() const { return bits & stdout_bit; }
    bool is_stderr() const { return bits & stderr_bit; }
    bool is_append() const { return bits & append_bit; }
    bool is_duplicate_out() const { return bits & duplicate_out_bit; }
    bool any() const { return bits != 0; }
};

// A script value interpolated into the template as a redirection target: its index in the
// parsed script's value list.
struct JsBuf {
    uint32_t idx;
};

struct Redirect {
    enum class Tag : uint8_t { atom, jsbuf };
    Tag tag;
    union {
        Atom atom;  // a word naming the file, expanded at run time
        JsBuf jsbuf;
    };

    static Redirect of_atom(Atom word)
    {
        Redirect redirect;
        std::memset(static_cast<void*>(&redirect), 0, sizeof redirect);
        redirect.tag = Tag::atom;
        redirect.atom = word;
        return redirect;
    }
    static Redirect of_jsbuf(uint32_t idx)
    {
        Redirect redirect;
        std::memset(static_cast<void*>(&redirect), 0, sizeof redirect);
        redirect.tag = Tag::jsbuf;
        redirect.jsbuf = {idx};
        return redirect;
    }
};

// `NAME=value`; an empty value is a `Text` part of length 0.
struct Assign {
    Bytes label;
    Atom value;
};

// A simple command: assignments, the name and its arguments, and at most one redirection after the
// last argument.
struct Cmd {
    Slice<Assign> assigns;
    Slice<Atom> name_and_args; // at least one
    RedirectFlags redirect;    // all clear without a redirection
    std::optional<Redirect> redirect_file; // absent without a redirection, or for a bare `2>&1`
};

struct Subshell {
    Script script;
    std::optional<Redirect> redirect; // the parser always leaves it absent
    RedirectFlags redirect_flags;     // and this clear
};

using StmtList = InlineList<Stmt, 1>;

struct Stmt {
    Slice<Expr> exprs; // usually one; zero for an empty statement
};

struct If {
    StmtList cond;
    StmtList then;
    // Per `elif` two entries (condition, body); with `else` one last entry holding its body. An odd
    // count means the last entry is the else body.
    InlineList<StmtList, 1> else_parts;

    bool has_else() const { return else_parts.size() % 2 == 1; }
};

// A test between `[[` and `]]`.
struct CondExpr {
    // The value is the position in `cond_op_names`; the name is the operator's text.
    enum class Op : uint8_t {
        a, b, c, d, e, f, g, h, k, p, r, s, t, u, w, x, G, L, N, O, S, // -a .. -S
        ef, nt, ot, o, v, R, z, n,                                     // -ef -nt -ot -o -v -R -z -n
        eq_eq, not_eq_, less, greater,                                 // == != < >
        eq, ne, lt, le, gt, ge,                                        // -eq -ne -lt -le -gt -ge
    };
    static constexpr uint32_t op_count = 39;

    Op op;
    InlineList<Atom, 2> args; // one operand for a unary operator, left and right for a binary one

    static bool is_unary(Op op)
    {
        auto value = static_cast<uint8_t>(op);
        return value <= static_cast<uint8_t>(Op::S) || (value >= static_cast<uint8_t>(Op::o) && value <= static_cast<uint8_t>(Op::n));
    }
    // The operators the parser accepts: -c -d -f -z -n == !=.
    static bool is_supported(Op op)
    {
        return op == Op::c || op == Op::d || op == Op::f || op == Op::z || op == Op::n || op == Op::eq_eq || op == Op::not_eq_;
    }
};

extern const std::string_view cond_op_names[CondExpr::op_count];
inline std::string_view cond_op_name(CondExpr::Op op) { return cond_op_names[static_cast<uint8_t>(op)]; }

struct PipelineItem {
    enum class Tag : uint8_t { cmd, assigns, subshell, if_clause, condexpr };
    Tag tag;
    union {
        Cmd* cmd;
        Slice<Assign> assigns;
        Subshell* subshell;
        If* if_clause;
        CondExpr* condexpr;
    };
};

struct Pipeline {
    Slice<PipelineItem> items; // at least two
};

struct Expr {
    enum class Tag : uint8_t {
        assign,    // only assignments: `A=1 B=2`
        binary,    // an and-or chain
        pipeline,  // two or more stages joined by `|`
        cmd,
        subshell,
        if_clause,
        condexpr,
        async,     // never produced: the parser rejects `&`
    };
    Tag tag;
    union {
        Slice<Assign> assign;
        Binary* binary;
        Pipeline* pipeline;
        Cmd* cmd;
        Subshell* subshell;
        If* if_clause;
        CondExpr* condexpr;
        Expr* async;
    };
};

// Left-deep: `a && b || c` is Or(And(a, b), c).
struct Binary {
    enum class Op : uint8_t { And, Or };
    Op op;
    Expr left;
    Expr right;
};

// The JSON form's name of each tag, for debugging and the writer.
std::string_view tag_name(Expr::Tag tag);
std::string_view tag_name(PipelineItem::Tag tag);
std::string_view tag_name(SimpleAtom::Tag tag);

} // namespace kiv::shell::ast
