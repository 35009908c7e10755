/*
 * Builds small syntax trees by hand and compares the exact text the printer writes for them,
 * including trees whose obvious spelling would change meaning or fail to parse. Trees prepares the
 * node stores, a symbol table and a renamer; its static helpers make nodes that name symbols by
 * index, and its print methods run a new writer and printer over one node. A Trees must exist
 * before any node is built, because its constructor creates or resets the stores. Some tests drive
 * PrintWriter and Printer directly, and the template cases under AsciiOnlyNames go through
 * print_source instead.
 */
#include <gtest/gtest.h>

#include "printer_test_support.h"

namespace kiv::printer::testing {
namespace {

using namespace ast;

// A tree builder over resolved symbols: 0 x (unbound), 1 eval (unbound), 2 f, 3 a, 4 café.
struct Trees {
    // Every Ref in these tests uses source index 0, so a map with one source is enough.
    SymbolMap symbols { 1 };
    logger::Source source { "tree.js", "file", "" };
    // Takes the addresses of the two members above, so it is declared after them and works on this
    // object's own symbol table.
    NoOpRenamer renamer { &symbols, &source };

    Trees()
    {
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        for (const char* name : {"x", "eval", "f", "a", "caf\xC3\xA9"}) {
            Symbol symbol;
            symbol.declared_name = name;
            // The size is read before the push, so it is 0 for x and 1 for eval; these two become
            // unbound and the later names keep the default kind.
            if (symbols.symbols_for_source[0].size() < 2)
                symbol.kind = Symbol::unbound;
            symbols.symbols_for_source[0].push_back(symbol);
        }
    }
    // The number is the symbol's position in the constructor's name list, so reordering that list
    // changes what every test prints.
    static Expr id(uint32_t i) { return Expr::identifier(ExprTag::e_identifier, Ref::make(0, i), 0); }
    static Expr call(Expr target, Expr arg, bool pure = false, bool direct_eval = false)
    {
        ECall c;
        c.target = target;
        c.args.append(arg);
        c.is_pure = pure;
        c.is_direct_eval = direct_eval;
        return append_call(c, 0);
    }
    // Each call has its own writer, so one tree can be printed repeatedly under different options.
    // The result is copied into a string because the buffer dies with the writer on return.
    std::string print(Expr e, PrintOptions options = {}, Level level = Level::lowest)
    {
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols);
        printer.print_expr(e, level, 0);
        return std::string(writer.buffer.view());
    }
    std::string print_stmt(Stmt s, PrintOptions options = {})
    {
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(renamer), &symbols);
        printer.print_stmt(s, StmtContext::top_level);
        return std::string(writer.buffer.view());
    }
};

PrintOptions minified()
{
    PrintOptions options;
    options.minify_whitespace = true;
    return options;
}

TEST(PrinterOutput, Indentation)
{
    Trees t;
    // Each level is two characters wide, so level 70 gives 140. An indent character of 0 selects
    // tabs, and the written count must match the text in both rounds.
    for (uint8_t character : {uint8_t(' '), uint8_t(0)}) {
        PrintOptions options;
        options.indent_level = 70;
        options.indent_character = character;
        PrintWriter writer;
        Printer printer(writer, options, Renamer::of(t.renamer), &t.symbols);
        printer.print_indent();
        EXPECT_EQ(std::string(writer.buffer.view()), std::string(140, character ? ' ' : '\t'));
        EXPECT_EQ(writer.written, 140);
    }
    // With whitespace minified, even a level of 3 must leave the buffer empty.
    PrintOptions options;
    options.indent_level = 3;
    options.minify_whitespace = true;
    PrintWriter writer;
    Printer printer(writer, options, Renamer::of(t.renamer), &t.symbols);
    printer.print_indent();
    EXPECT_TRUE(writer.buffer.empty());
}

TEST(PrinterOutput, ImportPathQuotes)
{
    Trees t;
    struct PathCase {
        const char* path;
        const char* printed;
    };
    // The quote needing fewer escapes wins. The first path holds two double quotes and one single,
    // so single quotes cost one escape instead of two; the second holds one of each, and the tie
    // goes to double quotes.
    const PathCase cases[] = {
        {"./a\"b\"c'd", "'./a\"b\"c\\'d'"},
        {"./a\"b'c", "\"./a\\\"b'c\""},
        {"./plain", "\"./plain\""},
    };
    for (const PathCase& c : cases) {
        ImportRecord record;
        record.path = c.path;
        PrintWriter writer;
        Printer printer(writer, {}, Renamer::of(t.renamer), &t.symbols);
        printer.print_import_record_path(record);
        EXPECT_EQ(std::string(writer.buffer.view()), c.printed) << c.path;
    }
}

TEST(PrinterOutput, Finishing)
{
    PrintWriter writer;
    writer.append_null_byte = true;
    writer.append_newline = true;
    writer.write("a");
    writer.finish();
    // A second finish must add nothing. The buffer keeps one newline followed by one null byte, so
    // end is 3, while written still counts only the "a".
    writer.finish();
    // The explicit length 3 is needed because building the string from the literal alone would
    // stop at the null byte.
    EXPECT_EQ(std::string(writer.buffer.view()), std::string("a\n\0", 3));
    EXPECT_EQ(writer.written, 1);
    EXPECT_EQ(writer.end, 3u);
}

TEST(PrinterOutput, PureAnnotations)
{
    Trees t;
    PrintOptions annotated;
    annotated.emit_dce_annotations = true;
    PrintOptions annotated_min = annotated;
    annotated_min.minify_whitespace = true;
    Expr pure_call = Trees::call(Trees::id(2), Trees::id(3), true);
    EXPECT_EQ(t.print(pure_call, annotated), "/* @__PURE__ */ f(a)");
    EXPECT_EQ(t.print(pure_call, annotated_min), "/*@__PURE__*/f(a)");
    EXPECT_EQ(t.print(pure_call), "f(a)");
    // The annotation belongs to the call alone. The parentheses keep it there when the call is the
    // target of a member access.
    Expr member = append_dot(EDot { Text("y"), pure_call }, 0);
    EXPECT_EQ(t.print(member, annotated), "(/* @__PURE__ */ f(a)).y");
    Stmt statement = Stmt::init(StmtTag::s_expr, SExpr { pure_call }, 0);
    EXPECT_EQ(t.print_stmt(statement, annotated), "/* @__PURE__ */ f(a);\n");
    ENew construct;
    construct.target = Trees::id(2);
    construct.is_pure = true;
    // A construct without arguments prints without an empty argument list, and the annotation goes
    // before the new keyword.
    EXPECT_EQ(t.print(append_new(construct, 0), annotated), "/* @__PURE__ */ new f");
}

TEST(PrinterOutput, UnboundNamesKeepTheirMeaning)
{
    Trees t;
    // Without the flag, the bare identifier was not under typeof in the source. "typeof x" gives
    // "undefined" for an undeclared x, whereas "typeof (0, x)" throws, so the comma form keeps the
    // error.
    Expr typeof_unbound = append_unary(EUnary { Trees::id(0), OpCode::un_typeof }, 0);
    Expr typeof_written = append_unary(EUnary { Trees::id(0), OpCode::un_typeof, EUnary::typeof_identifier_in_source }, 0);
    Expr typeof_bound = append_unary(EUnary { Trees::id(3), OpCode::un_typeof }, 0);
    // "delete a.b" would remove the property, while "delete (0, a.b)" only evaluates it, so
    // without a flag saying otherwise the operand is wrapped.
    Expr delete_member = append_unary(EUnary { append_dot(EDot { Text("b"), Trees::id(3) }, 0), OpCode::un_delete }, 0);
    // Calling eval by its bare name runs the code in the local scope. The "(0, eval)" form keeps
    // the call indirect, and only a call marked as direct prints the plain name.
    Expr indirect_eval = Trees::call(Trees::id(1), Trees::id(0));
    Expr direct_eval = Trees::call(Trees::id(1), Trees::id(0), false, true);
    struct UnboundCase {
        Expr expr;
        const char* readable;
        const char* minified;
    };
    const UnboundCase cases[] = {
        {typeof_unbound, "typeof (0, x)", "typeof(0,x)"},
        {typeof_written, "typeof x", "typeof x"},
        {typeof_bound, "typeof a", "typeof a"},
        {delete_member, "delete (0, a.b)", "delete(0,a.b)"},
        {indirect_eval, "(0, eval)(x)", "(0,eval)(x)"},
        {direct_eval, "eval(x)", "eval(x)"},
    };
    for (const UnboundCase& c : cases) {
        EXPECT_EQ(t.print(c.expr), c.readable);
        EXPECT_EQ(t.print(c.expr, minified()), c.minified);
    }
}

TEST(PrinterOutput, AsciiOnlyNames)
{
    Trees t;
    PrintOptions ascii;
    ascii.ascii_only = true;
    EXPECT_EQ(t.print(Trees::id(4)), "caf\xC3\xA9");
    // Names use the braced escape, which is valid inside an identifier; the \xE9 form used in
    // strings is not.
    EXPECT_EQ(t.print(Trees::id(4), ascii), "caf\\u{e9}");
    EXPECT_EQ(t.print(append_dot(EDot { Text("caf\xC3\xA9"), Trees::id(3) }, 0), ascii), "a.caf\\u{e9}");
    // A regular expression and raw (tagged) template text stay as written: escapes would change the
    // expression's `source` and the tag's `raw` strings. Cooked template text is escaped like strings.
    Expr regexp = Expr::init(ExprTag::e_reg_exp, ERegExp { Text("/\xC3\xA9\xF0\x9F\x98\x80/") }, 0);
    EXPECT_EQ(t.print(regexp, ascii), "/\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_EQ(print_source("x = '\\u00e9' + `\xF0\x9F\x98\x80` + t`\xF0\x9F\x98\x80`;", {.ascii_only = true}),
              "x = \"\\xE9\" + `\\uD83D\\uDE00` + t`\xF0\x9F\x98\x80`;\n");
    // The text is a backslash, U+2028 and U+FEFF. Raw text keeps those bytes even though
    // ascii_only is set.
    EXPECT_EQ(print_source("t`\\\xE2\x80\xA8\xEF\xBB\xBF`;", {.ascii_only = true}), "t`\\\xE2\x80\xA8\xEF\xBB\xBF`;\n");
}

TEST(PrinterOutput, InlinedEnumComments)
{
    Trees t;
    Expr value = Expr::init(ExprTag::e_inlined_enum, EInlinedEnum { Expr::number(1, 0), Text("A") }, 0);
    Expr odd = Expr::init(ExprTag::e_inlined_enum, EInlinedEnum { Expr::number(2, 0), Text("a*/b") }, 0);
    PrintOptions short_names;
    short_names.minify_identifiers = true;
    EXPECT_EQ(t.print(value), "1 /* A */");
    EXPECT_EQ(t.print(value, minified()), "1");
    // Shortening identifiers drops the name comment just as minified whitespace does.
    EXPECT_EQ(t.print(value, short_names), "1");
    EXPECT_EQ(t.print(odd), "2");
}

TEST(PrinterOutput, RuntimeForms)
{
    Trees t;
    PrintOptions with_require;
    with_require.require_ref = Ref::make(0, 3);
    PrintOptions dev;
    dev.module_format = 3;
    dev.dev_registry_ref = Ref::make(0, 2);
    PrintOptions meta;
    meta.import_meta_ref = Ref::make(0, 3);
    // Holds one expected text per option set. The replacement names come from the symbol indexes:
    // 3 prints as "a" and 2 as "f", so a wrong reference shows up in the text.
    struct FormCase {
        ExprTag tag;
        const char* plain;
        const char* with_require;
        const char* dev;
        const char* meta;
    };
    const FormCase cases[] = {
        {ExprTag::e_require_call_target, "require", "a", "f.require", "require"},
        {ExprTag::e_require_resolve_call_target, "require.resolve", "a.resolve", "f.requireResolve", "require.resolve"},
        {ExprTag::e_require_main, "require.main", "a.main", "false", "require.main"},
        {ExprTag::e_import_meta, "import.meta", "import.meta", "f.importMeta", "a"},
        {ExprTag::e_new_target, "new.target", "new.target", "new.target", "new.target"},
    };
    for (const FormCase& c : cases) {
        // The tag alone defines the node; all that varies between the four prints is the options.
        Expr e = Expr::init_tag(c.tag, 0);
        EXPECT_EQ(t.print(e), c.plain);
        EXPECT_EQ(t.print(e, with_require), c.with_require);
        EXPECT_EQ(t.print(e, dev), c.dev);
        EXPECT_EQ(t.print(e, meta), c.meta);
    }
}

TEST(PrinterOutput, RenamedPropertyNames)
{
    Trees t;
    // The key prints the name of symbol 3 as a string, so it follows whatever the renamer returns
    // for that symbol.
    Expr key = Expr::init(ExprTag::e_name_of_symbol, ENameOfSymbol { Ref::make(0, 3), true }, 0);
    EXPECT_EQ(t.print(key), " /* @__KEY__ */\"a\"");
    EXPECT_EQ(t.print(key, minified()), "\"a\"");
    // A template whose substitution is a renamed name folds into one string with minify syntax.
    ETemplate tpl;
    tpl.head.cooked_or_raw = EString::from_utf8("x-");
    TemplatePart part;
    part.value = key;
    part.tail.cooked_or_raw = EString::from_utf8("-y");
    tpl.parts.append(part);
    Expr e = append_template(tpl, 0);
    PrintOptions fold;
    fold.minify_syntax = true;
    // Folding joins "x-", "a" and "-y" while printing. The next check prints the same node without
    // the option and still expects the substitution, so folding must not alter the stored tree.
    EXPECT_EQ(t.print(e, fold), "\"x-a-y\"");
    EXPECT_EQ(t.print(e), "`x-${ /* @__KEY__ */\"a\"}-y`");
}

TEST(PrinterOutput, MinifySyntaxOperands)
{
    Trees t;
    PrintOptions syntax;
    syntax.minify_syntax = true;
    Expr two = Expr::number(2, 0);
    // With minified syntax, undefined becomes "void 0" and true becomes "!0". A unary expression
    // may not stand unparenthesised to the left of **, so the shorter form needs parentheses that
    // plain "true" does not.
    Expr undefined_pow = append_binary(OpCode::bin_pow, Expr::init_tag(ExprTag::e_undefined, 0), two, 0);
    Expr true_pow = append_binary(OpCode::bin_pow, Expr::boolean(true, 0), two, 0);
    Expr not_true = append_unary(EUnary { Expr::boolean(true, 0), OpCode::un_not }, 0);
    // Without parentheses the member access would attach to the 0 and not to the negated value.
    Expr true_member = append_dot(EDot { Text("toString"), Expr::boolean(true, 0) }, 0);
    EXPECT_EQ(t.print(undefined_pow, syntax), "(void 0) ** 2");
    EXPECT_EQ(t.print(true_pow, syntax), "(!0) ** 2");
    EXPECT_EQ(t.print(true_pow), "true ** 2");
    EXPECT_EQ(t.print(not_true, syntax), "!!0");
    EXPECT_EQ(t.print(true_member, syntax), "(!0).toString");
}

TEST(PrinterOutput, NumberKeysThatNeedBrackets)
{
    Trees t;
    double inf = std::numeric_limits<double>::infinity();
    struct KeyCase {
        double key;
        PrintOptions options;
        const char* printed;
    };
    PrintOptions named;
    named.infinity_name = true;
    // A plain property key can be a number literal or a name but not an expression, so -1, -0 and
    // "1 / 0" need brackets. With infinity_name the key is the name Infinity and needs none.
    const KeyCase cases[] = {
        {1, {}, "{ 1: a }"},
        {-1, {}, "{ [-1]: a }"},
        {-0.0, {}, "{ [-0]: a }"},
        {inf, {}, "{ [1 / 0]: a }"},
        {inf, named, "{ Infinity: a }"},
    };
    for (const KeyCase& c : cases) {
        EObject object;
        object.is_single_line = true;
        Property property;
        property.key = Expr::number(c.key, 0);
        property.value = Trees::id(3);
        object.properties.append(property);
        EXPECT_EQ(t.print(append_object(object, 0), c.options), c.printed);
        // A binding pattern has its own printing path and must spell the key the same way. Value
        // and bound name are both "a", so one expected text serves both.
        BObject pattern;
        pattern.is_single_line = true;
        PropertyBinding binding;
        binding.key = Expr::number(c.key, 0);
        binding.value = Binding::init(BindingTag::b_identifier, BIdentifier { Ref::make(0, 3) }, 0);
        pattern.properties.append(binding);
        PrintWriter writer;
        Printer printer(writer, c.options, Renamer::of(t.renamer), &t.symbols);
        printer.print_binding(Binding::init(BindingTag::b_object, pattern, 0));
        EXPECT_EQ(std::string(writer.buffer.view()), c.printed);
    }
}

TEST(PrinterOutput, ForOfInitialisersThatReadAsKeywords)
{
    Trees t;
    // The constructor already added five symbols, so "let" gets index 5 and "async" index 6.
    for (const char* name : {"let", "async"}) {
        Symbol symbol;
        symbol.declared_name = name;
        t.symbols.symbols_for_source[0].push_back(symbol);
    }
    auto for_of = [&](uint32_t symbol) {
        SForOf loop;
        loop.init = Stmt::init(StmtTag::s_expr, SExpr { Trees::id(symbol) }, 0);
        loop.value = Trees::id(3);
        loop.body = Stmt::init_tag(StmtTag::s_empty, 0);
        return Stmt::init(StmtTag::s_for_of, loop, 0);
    };
    // A for-of head may not begin with a bare "let", nor with "async of", so these names are
    // parenthesised; the ordinary name "a" is not.
    EXPECT_EQ(t.print_stmt(for_of(5)), "for ((let) of a)\n  ;\n");
    EXPECT_EQ(t.print_stmt(for_of(6)), "for ((async) of a)\n  ;\n");
    EXPECT_EQ(t.print_stmt(for_of(3)), "for (a of a)\n  ;\n");
}

} // namespace
} // namespace kiv::printer::testing
