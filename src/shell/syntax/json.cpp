// The tree's compact JSON form for tests and debugging: keys in field order, no white space.

#include "shell/syntax/json_writer.h"
#include "shell/syntax/parse.h"

#include <vector>

namespace kiv::shell {

using namespace ast;

// Copies the stretches between escaped bytes in bulk: `run` is the start of the bytes not yet
// written. For `a"b` the quote at index 1 flushes `a`, writes `\"` and sets `run` to 2, and the
// tail append writes `b`.
void write_json_string(ByteList& out, std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append_byte('"');
    size_t run = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(bytes[i]);
        // The cast to unsigned above matters here: as a signed char, a UTF-8 byte of 0x80 or more
        // would be negative, compare below 0x20 and be escaped.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(bytes.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append({escape, 6});
        }
        }
    }
    // When the last byte was escaped, `run` equals the size; `substr` accepts that position and
    // gives an empty view.
    out.append(bytes.substr(run));
    out.append_byte('"');
}

// Digits come out lowest first, so they are collected in a buffer and written backwards. The `do`
// loop runs once even for 0, which therefore gives `0` and not an empty string.
void write_json_number(ByteList& out, uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        out.append_byte(digits[--n]);
}

namespace {

// Writes the tree by recursive descent. A value method appends one complete JSON value, and its
// caller supplies the key and the commas around it. The recursion can come back to `script`
// through subshells and command substitutions, so its depth follows the nesting of the input.
struct TreeWriter {
    ByteList& out;

    void key(std::string_view name)
    {
        write_json_string(out, name);
        out.append_byte(':');
    }
    // `each` must append exactly one value, since the commas are placed between calls. An empty
    // list gives `[]`.
    template<typename List, typename Each>
    void array(const List& items, Each each)
    {
        out.append_byte('[');
        bool first = true;
        for (const auto& item : items) {
            if (!first)
                out.append_byte(',');
            first = false;
            each(item);
        }
        out.append_byte(']');
    }

    void script(const Script& script)
    {
        out.append_byte('{');
        key("stmts");
        array(script.stmts, [&](const Stmt& s) { stmt(s); });
        out.append_byte('}');
    }
    void stmt(const Stmt& stmt)
    {
        out.append_byte('{');
        key("exprs");
        array(stmt.exprs, [&](const Expr& e) { expr(e); });
        out.append_byte('}');
    }
    void stmts(const StmtList& list)
    {
        array(list, [&](const Stmt& s) { stmt(s); });
    }
    void assigns(const Slice<Assign>& list)
    {
        array(list, [&](const Assign& a) {
            out.append_byte('{');
            key("label");
            write_json_string(out, a.label.view());
            out.append_byte(',');
            key("value");
            atom(a.value);
            out.append_byte('}');
        });
    }
    // An expression is an object with a single key, the name of its tag, and the payload as the
    // value. The brace opened here is closed after the switch, so a case must leave its own braces
    // balanced.
    void expr(const Expr& e)
    {
        out.append_byte('{');
        key(tag_name(e.tag));
        switch (e.tag) {
        case Expr::Tag::assign: assigns(e.assign); break;
        case Expr::Tag::binary: {
            // Chains are left-deep and as long as the script: walk the left spine in a loop.
            std::vector<const Binary*> spine;
            for (const Expr* at = &e; at->tag == Expr::Tag::binary; at = &at->binary->left)
                spine.push_back(at->binary);
            // Outermost operator first. Its `{"binary":` was already written by the key above the
            // switch, so just the inner ones open theirs here; the literal has to agree with what
            // `tag_name` gives for this tag.
            for (size_t i = 0; i < spine.size(); ++i) {
                if (i)
                    out.append("{\"binary\":");
                out.append("{\"op\":");
                write_json_string(out, spine[i]->op == Binary::Op::And ? "And" : "Or");
                out.append(",\"left\":");
            }
            // The walk stopped at the first left operand that is not binary, so this call does not
            // descend the chain again.
            expr(spine.back()->left);
            // Closes from the innermost outwards. For `a && b || c` the spine is Or, And: after
            // `a` come `b` with `}}`, which closes And and its wrapper, then `c` with a single
            // `}`, because the wrapper of Or is closed after the switch.
            for (size_t i = spine.size(); i-- > 0;) {
                out.append(",\"right\":");
                expr(spine[i]->right);
                out.append(i ? "}}" : "}");
            }
            break;
        }
        case Expr::Tag::pipeline:
            out.append_byte('{');
            key("items");
            // Items carry a tag of their own, separate from that of expressions, and so get their
            // own one-key wrapper.
            array(e.pipeline->items, [&](const PipelineItem& item) {
                out.append_byte('{');
                key(tag_name(item.tag));
                switch (item.tag) {
                case PipelineItem::Tag::cmd: cmd(*item.cmd); break;
                case PipelineItem::Tag::assigns: assigns(item.assigns); break;
                case PipelineItem::Tag::subshell: subshell(*item.subshell); break;
                case PipelineItem::Tag::if_clause: if_clause(*item.if_clause); break;
                case PipelineItem::Tag::condexpr: condexpr(*item.condexpr); break;
                }
                out.append_byte('}');
            });
            out.append_byte('}');
            break;
        case Expr::Tag::cmd: cmd(*e.cmd); break;
        case Expr::Tag::subshell: subshell(*e.subshell); break;
        case Expr::Tag::if_clause: if_clause(*e.if_clause); break;
        case Expr::Tag::condexpr: condexpr(*e.condexpr); break;
        case Expr::Tag::async: expr(*e.async); break;
        }
        out.append_byte('}');
    }
    void flags(RedirectFlags f)
    {
        out.append("{\"stdin\":");
        out.append(f.is_stdin() ? "true" : "false");
        out.append(",\"stdout\":");
        out.append(f.is_stdout() ? "true" : "false");
        out.append(",\"stderr\":");
        out.append(f.is_stderr() ? "true" : "false");
        out.append(",\"append\":");
        out.append(f.is_append() ? "true" : "false");
        out.append(",\"duplicate_out\":");
        out.append(f.is_duplicate_out() ? "true" : "false");
        // A constant that reads nothing from `f`; it keeps the key present in the output.
        out.append(",\"__unused\":0}");
    }
    // A missing redirect is written as `null` rather than left out, so the objects that hold one
    // have the same keys in every case.
    void redirect(const std::optional<Redirect>& r)
    {
        if (!r) {
            out.append("null");
            return;
        }
        if (r->tag == Redirect::Tag::atom) {
            out.append("{\"atom\":");
            atom(r->atom);
            out.append_byte('}');
        } else {
            out.append("{\"jsbuf\":{\"idx\":");
            write_json_number(out, r->jsbuf.idx);
            out.append("}}");
        }
    }
    void cmd(const Cmd& c)
    {
        out.append_byte('{');
        key("assigns");
        assigns(c.assigns);
        out.append_byte(',');
        key("name_and_args");
        array(c.name_and_args, [&](const Atom& a) { atom(a); });
        out.append_byte(',');
        key("redirect");
        flags(c.redirect);
        out.append_byte(',');
        key("redirect_file");
        redirect(c.redirect_file);
        out.append_byte('}');
    }
    void subshell(const Subshell& s)
    {
        out.append_byte('{');
        key("script");
        script(s.script);
        out.append_byte(',');
        key("redirect");
        redirect(s.redirect);
        out.append_byte(',');
        key("redirect_flags");
        flags(s.redirect_flags);
        out.append_byte('}');
    }
    void if_clause(const If& i)
    {
        out.append_byte('{');
        key("cond");
        stmts(i.cond);
        out.append_byte(',');
        key("then");
        stmts(i.then);
        out.append_byte(',');
        key("else_parts");
        // A part is a bare array of statements, which makes `else_parts` an array of arrays.
        array(i.else_parts, [&](const StmtList& part) { stmts(part); });
        out.append_byte('}');
    }
    void condexpr(const CondExpr& c)
    {
        out.append_byte('{');
        key("op");
        write_json_string(out, cond_op_name(c.op));
        out.append_byte(',');
        key("args");
        array(c.args, [&](const Atom& a) { atom(a); });
        out.append_byte('}');
    }
    // The two forms differ in shape: `simple` holds one part directly, while `compound` holds an
    // object with the list of parts and the two hints.
    void atom(const Atom& a)
    {
        out.append_byte('{');
        if (a.tag == Atom::Tag::simple) {
            key("simple");
            simple(a.simple);
        } else {
            key("compound");
            out.append_byte('{');
            key("atoms");
            array(a.compound.atoms, [&](const SimpleAtom& part) { simple(part); });
            out.append(",\"brace_expansion_hint\":");
            out.append(a.compound.brace_expansion_hint ? "true" : "false");
            out.append(",\"glob_hint\":");
            out.append(a.compound.glob_hint ? "true" : "false");
            out.append_byte('}');
        }
        out.append_byte('}');
    }
    void simple(const SimpleAtom& part)
    {
        out.append_byte('{');
        key(tag_name(part.tag));
        switch (part.tag) {
        case SimpleAtom::Tag::Var: write_json_string(out, part.var.view()); break;
        case SimpleAtom::Tag::VarArgv: write_json_number(out, part.var_argv); break;
        case SimpleAtom::Tag::Text: write_json_string(out, part.text.view()); break;
        case SimpleAtom::Tag::cmd_subst:
            out.append_byte('{');
            key("script");
            script(part.cmd_subst.script);
            out.append(",\"quoted\":");
            out.append(part.cmd_subst.quoted ? "true" : "false");
            out.append_byte('}');
            break;
        // The other tags are told apart by the key alone, so their value is an empty object.
        default: out.append("{}"); break;
        }
        out.append_byte('}');
    }
};

} // namespace

// Appends to `json` without clearing it, so bytes already there stay in front.
void write_json(const Script& script, ByteList& json) { TreeWriter {json}.script(script); }

} // namespace kiv::shell
