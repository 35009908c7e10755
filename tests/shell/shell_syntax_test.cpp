// The shell lexer and parser through their JSON forms: tables of text -> tokens, tree or message.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/arena.h"
#include "shell/syntax/parse.h"

namespace kiv::shell {
namespace {

// The values a script template interpolates, handed over beside the text. The views borrow their
// bytes, so whatever they point to must outlive the call; the tests here use string literals.
struct Interpolated {
    // Position matters: entry N answers the placeholder made of byte 0x08 and `__kivstr_N`.
    std::vector<std::string_view> strings;
    // A count is enough, because tokens and trees carry an object's index and not the object. With
    // 2, `__kiv_1` is accepted and `__kiv_2` is out of bounds.
    uint32_t values = 0;
};

// Folds success and failure into one string, so a single table column can hold either a token list
// or a message. Both are copied into a std::string before the local arena goes away.
std::string lex(std::string_view text, const Interpolated& held = {})
{
    Arena arena;
    ByteList json;
    std::string_view error;
    bool deep = false;
    // Pointer and count borrow from `held`. When the argument is defaulted, that temporary lives
    // until the caller's full expression ends, so the pointer stays valid throughout the call.
    ScriptInput input {text, held.strings.data(), static_cast<uint32_t>(held.strings.size()), held.values};
    if (!lex_to_json({arena.allocator()}, input, json, error, deep))
        return "error: " + std::string(error);
    return std::string(json.view());
}

// Works like lex, except that a failure starts with the name of its error kind, as in `Expected:
// ...`. Lexer failures come through here too, under the name `Lex`, so no separate lexing call is
// needed.
std::string parse(std::string_view text, const Interpolated& held = {})
{
    Arena arena;
    ScriptInput input {text, held.strings.data(), static_cast<uint32_t>(held.strings.size()), held.values};
    ParseResult result = parse_script({arena.allocator()}, input);
    if (result.error != ParseError::none)
        return std::string(parse_error_name(result.error)) + ": " + std::string(result.message);
    ByteList json;
    write_json(result.script, json);
    return std::string(json.view());
}

// Tests compare whole strings, so the fields must stand in exactly the order the writer prints
// them. A change to the flags has to be repeated in the rows that spell out a redirect by hand.
constexpr const char* no_redirect = R"("redirect":{"stdin":false,"stdout":false,"stderr":false,"append":false,"duplicate_out":false,"__unused":0},"redirect_file":null)";

// Both arguments are ready-made JSON, with commas between items already added by the caller.
// Commands with a redirect can't be built here, because the tail is fixed to no_redirect.
std::string cmd(const std::string& words, const std::string& assigns = "")
{
    return R"({"cmd":{"assigns":[)" + assigns + R"(],"name_and_args":[)" + words + "]," + no_redirect + "}}";
}
// The argument is pasted in without escaping, so it must already be valid JSON string content: a
// tab is passed as `\\t` in the C++ source.
std::string text(const char* t) { return std::string(R"({"simple":{"Text":")") + t + "\"}}"; }
// Wraps the expressions in exactly one statement. Rows that expect no statement, or two of them,
// write the outer JSON themselves.
std::string script(const std::string& exprs) { return R"({"stmts":[{"exprs":[)" + exprs + "]}]}"; }

// Delimit marks where a word ends, and its absence glues neighbours together: `a"b"c` gives three
// text tokens with one Delimit after the last. Quoted text and variables at the end of input get
// none, while plain text does.
TEST(ShellLexer, Tokens)
{
    struct Case {
        const char* text;
        const char* tokens;
    };
    // Some rows pin down close calls. In a redirect with `&`, the flag names the target, so `2>&1`
    // sets stdout. `1>&1` is not such a duplicate and falls apart into text, redirect and
    // ampersand. A digit before `>` counts even at the end of a word, so `x2>f` is the word `x`
    // and a stderr redirect. `$1x` takes one digit, `${x}` is no variable, and `#` or `[[` inside
    // a word is plain text.
    const Case cases[] = {
        {"", R"([{"Eof":{}}])"},
        {"echo \"a\"", R"([{"Text":"echo"},{"Delimit":{}},{"DoubleQuotedText":"a"},{"Eof":{}}])"},
        {"echo ''", R"([{"Text":"echo"},{"Delimit":{}},{"SingleQuotedText":""},{"Eof":{}}])"},
        {"echo \"\" x", R"([{"Text":"echo"},{"Delimit":{}},{"DoubleQuotedText":""},{"Delimit":{}},{"Text":"x"},{"Delimit":{}},{"Eof":{}}])"},
        {"a\"b\"c", R"([{"Text":"a"},{"DoubleQuotedText":"b"},{"Text":"c"},{"Delimit":{}},{"Eof":{}}])"},
        {"a\tb", R"([{"Text":"a\tb"},{"Delimit":{}},{"Eof":{}}])"},
        {"$1x", R"([{"VarArgv":1},{"Text":"x"},{"Delimit":{}},{"Eof":{}}])"},
        {"$_a1", R"([{"Var":"_a1"},{"Eof":{}}])"},
        {"$=", R"([{"Text":"$"},{"Text":"="},{"Delimit":{}},{"Eof":{}}])"},
        {"$", R"([{"Text":"$"},{"Eof":{}}])"},
        {"echo $x;", R"([{"Text":"echo"},{"Delimit":{}},{"Var":"x"},{"Semicolon":{}},{"Eof":{}}])"},
        {"echo $x |y", R"([{"Text":"echo"},{"Delimit":{}},{"Var":"x"},{"Delimit":{}},{"Pipe":{}},{"Text":"y"},{"Delimit":{}},{"Eof":{}}])"},
        {"2>&1", R"([{"Redirect":{"stdin":false,"stdout":true,"stderr":false,"append":false,"duplicate_out":true,"__unused":0}},{"Eof":{}}])"},
        {"1>&2", R"([{"Redirect":{"stdin":false,"stdout":false,"stderr":true,"append":false,"duplicate_out":true,"__unused":0}},{"Eof":{}}])"},
        {">&2", R"([{"Redirect":{"stdin":false,"stdout":false,"stderr":true,"append":false,"duplicate_out":true,"__unused":0}},{"Eof":{}}])"},
        {"1>&1", R"([{"Text":"1"},{"Delimit":{}},{"Redirect":{"stdin":false,"stdout":true,"stderr":false,"append":false,"duplicate_out":false,"__unused":0}},{"Ampersand":{}},{"Text":"1"},{"Delimit":{}},{"Eof":{}}])"},
        {"0<f", R"([{"Redirect":{"stdin":true,"stdout":false,"stderr":false,"append":false,"duplicate_out":false,"__unused":0}},{"Text":"f"},{"Delimit":{}},{"Eof":{}}])"},
        {"0<<f", R"([{"Redirect":{"stdin":true,"stdout":false,"stderr":false,"append":true,"duplicate_out":false,"__unused":0}},{"Text":"f"},{"Delimit":{}},{"Eof":{}}])"},
        {"x2>f", R"([{"Text":"x"},{"Delimit":{}},{"Redirect":{"stdin":false,"stdout":false,"stderr":true,"append":false,"duplicate_out":false,"__unused":0}},{"Text":"f"},{"Delimit":{}},{"Eof":{}}])"},
        {">>f", R"([{"Redirect":{"stdin":false,"stdout":true,"stderr":false,"append":true,"duplicate_out":false,"__unused":0}},{"Text":"f"},{"Delimit":{}},{"Eof":{}}])"},
        {"&>>f", R"([{"Redirect":{"stdin":false,"stdout":true,"stderr":true,"append":true,"duplicate_out":false,"__unused":0}},{"Text":"f"},{"Delimit":{}},{"Eof":{}}])"},
        {"[[ ", R"([{"DoubleBracketOpen":{}},{"Eof":{}}])"},
        {"[[", R"([{"DoubleBracketOpen":{}},{"Eof":{}}])"},
        {"a[[b", R"([{"Text":"a[[b"},{"Delimit":{}},{"Eof":{}}])"},
        {"echo a # note\necho b", R"([{"Text":"echo"},{"Delimit":{}},{"Text":"a"},{"Delimit":{}},{"Newline":{}},{"Text":"echo"},{"Delimit":{}},{"Text":"b"},{"Delimit":{}},{"Eof":{}}])"},
        {"a#b", R"([{"Text":"a#b"},{"Delimit":{}},{"Eof":{}}])"},
        {"a && b || c", R"([{"Text":"a"},{"Delimit":{}},{"DoubleAmpersand":{}},{"Text":"b"},{"Delimit":{}},{"DoublePipe":{}},{"Text":"c"},{"Delimit":{}},{"Eof":{}}])"},
        {"*.ts **", R"([{"Asterisk":{}},{"Text":".ts"},{"Delimit":{}},{"DoubleAsterisk":{}},{"Eof":{}}])"},
        {"{a,b}", R"([{"BraceBegin":{}},{"Text":"a"},{"Comma":{}},{"Text":"b"},{"BraceEnd":{}},{"Eof":{}}])"},
        {"${x}", R"([{"Text":"$"},{"BraceBegin":{}},{"Text":"x"},{"BraceEnd":{}},{"Eof":{}}])"},
        {"echo $(ls)", R"([{"Text":"echo"},{"Delimit":{}},{"CmdSubstBegin":{}},{"Text":"ls"},{"Delimit":{}},{"CmdSubstEnd":{}},{"Eof":{}}])"},
        {"\"`ls`\"", R"([{"CmdSubstBegin":{}},{"CmdSubstQuoted":{}},{"Text":"ls"},{"Delimit":{}},{"CmdSubstEnd":{}},{"Eof":{}}])"},
        {"(a)", R"([{"OpenParen":{}},{"Text":"a"},{"Delimit":{}},{"CloseParen":{}},{"Eof":{}}])"},
        {"a\\", R"([{"Text":"a"},{"Delimit":{}},{"Eof":{}}])"},
        {"\"a\\b\\$\"", R"([{"DoubleQuotedText":"a\\b$"},{"Eof":{}}])"},
        {"a\\ b", R"([{"Text":"a b"},{"Delimit":{}},{"Eof":{}}])"},
        {"'a\\b'", R"([{"SingleQuotedText":"a\\b"},{"Eof":{}}])"},
        {"x\x01", R"([{"Text":"x\u0001"},{"Delimit":{}},{"Eof":{}}])"},
        {"caf\xC3\xA9 $x", R"([{"Text":"café"},{"Delimit":{}},{"Var":"x"},{"Eof":{}}])"},
        {"\xFF", R"([{"Text":"ÿ"},{"Delimit":{}},{"Eof":{}}])"},
    };
    // A failed row doesn't stop the others, and streaming the input tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
}

// Lexes each text twice, once with an ASCII word appended and once with `é`, which makes the input
// non-ASCII without touching what comes before. The token lists must then match except for that
// last word.
TEST(ShellLexer, AsciiAndUtf8ReadersAgree)
{
    // The second text closes its comment with a newline; without it the appended word would be
    // part of the comment and never become a token.
    const char* texts[] = {"echo a && b | c > f; (x) $(y) `z` \"q $v\" 'w' 2>&1 [[ -f a ]] {a,b} *", "a\\ b \"\\$x\" # c\nd"};
    for (const char* text : texts) {
        std::string ascii = lex(std::string(text) + " x");
        std::string utf8 = lex(std::string(text) + " \xC3\xA9");
        // The search runs from the back because the first text holds `(x)`, which yields the same
        // token earlier in the list.
        size_t at = ascii.rfind(R"({"Text":"x"})");
        ASSERT_NE(at, std::string::npos);
        // 12 is the length of `{"Text":"x"}`. The assertion above keeps npos from reaching
        // replace, which would throw.
        ascii.replace(at, 12, R"({"Text":"é"})");
        EXPECT_EQ(utf8, ascii) << text;
    }
}

// A placeholder is byte 0x08, a prefix and a decimal index. `__kivstr_` pulls in a string and
// `__kiv_` stands for an object; 0x08 followed by anything else, as in the `plain` row, remains
// ordinary text.
TEST(ShellLexer, Placeholders)
{
    // The strings differ in what they could upset: a space that must not split a word, no
    // characters at all, and a leading tilde.
    Interpolated held {{"a b", "", "~/x", "A=1"}, 2};
    struct Case {
        std::string text;
        std::string tokens;
    };
    // `a b` joins the current word as plain text, so `__kivstr_0abc` is the single word `a babc`,
    // whereas the empty string and `~/x` come back as double-quoted text. An object is accepted
    // inside single quotes but refused inside double quotes. Two index limits are told apart: 33
    // digits are too many to read, while 21 nines are few enough but exceed 64 bits. Messages are
    // compared exactly, spacing included.
    const Case cases[] = {
        {"echo \x08__kivstr_0", R"([{"Text":"echo"},{"Delimit":{}},{"Text":"a b"},{"Delimit":{}},{"Eof":{}}])"},
        {"\x08__kivstr_0abc", R"([{"Text":"a babc"},{"Delimit":{}},{"Eof":{}}])"},
        {"echo \x08__kivstr_1", R"([{"Text":"echo"},{"Delimit":{}},{"DoubleQuotedText":""},{"Eof":{}}])"},
        {"\x08__kivstr_2", R"([{"DoubleQuotedText":"~/x"},{"Eof":{}}])"},
        {"\"q\x08__kivstr_2\"", R"([{"DoubleQuotedText":"q"},{"DoubleQuotedText":"~/x"},{"Eof":{}}])"},
        {"cat < \x08__kiv_1", R"([{"Text":"cat"},{"Delimit":{}},{"Redirect":{"stdin":true,"stdout":false,"stderr":false,"append":false,"duplicate_out":false,"__unused":0}},{"JSObjRef":1},{"Eof":{}}])"},
        {"'\x08__kiv_0'", R"([{"JSObjRef":0},{"Eof":{}}])"},
        {"\"\x08__kiv_0\"", "error: JS object reference not allowed in double quotes"},
        {"\x08__kivstr_x", "error: Invalid JS string ref (no idx)"},
        {"\x08__kivstr_9", "error: Invalid JS string ref (out of bounds"},
        {"\x08__kiv_2", "error: Invalid JS object ref (out of bounds)"},
        {"\x08__kivstr_" + std::string(32, '1') + "7", "error: Invalid JS string ref (number too high):  " + std::string(32, '1') + "7"},
        {"\x08__kivstr_" + std::string(21, '9'), "error: Invalid JS string ref ref "},
        {"\x08plain", R"([{"Text":"\bplain"},{"Delimit":{}},{"Eof":{}}])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lex(c.text, held), c.tokens) << c.text;
}

// Covers what the lexer reports for input it can't finish or doesn't accept. Errors can
// accumulate: `) $(x` produces two, joined without a separator. With a quote left open inside
// `$(`, the message is about the substitution and not the quote.
TEST(ShellLexer, Messages)
{
    struct Case {
        std::string text;
        const char* message;
    };
    // The last two rows fix the nesting limit from both sides: 128 open parentheses are accepted
    // and 129 are refused.
    const Case cases[] = {
        {"echo $(ls", "error: Unclosed command substitution"},
        {"echo `ls", "error: Unclosed command substitution"},
        {"(echo", "error: Unclosed subshell"},
        {") $(x", "error: Unexpected ')'Unclosed command substitution"},
        {"echo |", "error: Unexpected EOF"},
        {"echo \"unclosed", "error: unexpected EOF while looking for matching `\"'"},
        {"echo 'unclosed", "error: unexpected EOF while looking for matching `''"},
        {"echo $(echo \"a)", "error: Unclosed command substitution"},
        {"echo |& cat", "error: Piping stdout and stderr (`|&`) is not supported yet. Please file an issue on GitHub."},
        {std::string(128, '(') + std::string(128, ')'), ""},
        {std::string(129, '(') + std::string(129, ')'), "error: Subshell nesting depth exceeded"},
    };
    for (const Case& c : cases) {
        std::string got = lex(c.text);
        // A row with an empty message expects success, but its token list is too long to write
        // out. It is enough that the result doesn't begin with `error`.
        if (*c.message)
            EXPECT_EQ(got, c.message) << c.text;
        else
            EXPECT_EQ(got.rfind("error", 0), std::string::npos) << c.text;
    }
}

// Compares the complete JSON tree for each script, so a change in node shape, field order or hints
// shows up here. The trees are assembled from the helpers above, innermost part first.
TEST(ShellParser, Trees)
{
    struct Case {
        const char* text;
        std::string tree;
    };
    // Shared by the rows that differ in what surrounds the command, such as a leading semicolon.
    const std::string echo_hi = cmd(text("echo") + "," + text("hi"));
    // `&&` and `||` have equal precedence and group to the left: `a || b && c` is And(Or(a, b),
    // c). A leading `;` leaves an empty statement, blank lines leave none. `A=1` alone is an
    // assignment, but before a command it moves into that command's `assigns`. In `else_parts` an
    // elif adds two entries, condition then body, and a final else adds one, so `elif c; then d;
    // else e` gives c, d, e. The brace hint needs a comma: `{a,b}` has it and `{ab}` doesn't.
    const Case cases[] = {
        {"", R"({"stmts":[]})"},
        {"\n\n", R"({"stmts":[]})"},
        {"echo hi", script(echo_hi)},
        {"; echo hi", R"({"stmts":[{"exprs":[]},{"exprs":[)" + echo_hi + "]}]}"},
        {"A=1", script(R"({"assign":[{"label":"A","value":)" + text("1") + "}]}")},
        {"A=", script(R"({"assign":[{"label":"A","value":)" + text("") + "}]}")},
        {"A=1 B=2", script(R"({"assign":[{"label":"A","value":)" + text("1") + R"(},{"label":"B","value":)" + text("2") + "}]}")},
        {"A=1 echo", script(cmd(text("echo"), R"({"label":"A","value":)" + text("1") + "}"))},
        {"A=b$c", script(R"({"assign":[{"label":"A","value":{"compound":{"atoms":[{"Text":"b"},{"Var":"c"}],"brace_expansion_hint":false,"glob_hint":false}}}]})")},
        {"1A=2", script(cmd(text("1A=2")))},
        {"=x", script(cmd(text("=x")))},
        {"a && b || c", script(R"({"binary":{"op":"Or","left":{"binary":{"op":"And","left":)" + cmd(text("a")) + R"(,"right":)" + cmd(text("b")) + R"(}},"right":)" + cmd(text("c")) + "}}")},
        {"a || b && c", script(R"({"binary":{"op":"And","left":{"binary":{"op":"Or","left":)" + cmd(text("a")) + R"(,"right":)" + cmd(text("b")) + R"(}},"right":)" + cmd(text("c")) + "}}")},
        {"a | b", script(R"({"pipeline":{"items":[)" + cmd(text("a")) + "," + cmd(text("b")) + "]}}")},
        {"(a)", script(R"({"subshell":{"script":)" + script(cmd(text("a"))) + R"(,"redirect":null,"redirect_flags":{"stdin":false,"stdout":false,"stderr":false,"append":false,"duplicate_out":false,"__unused":0}}})")},
        {"if a; then b; fi", script(R"({"if":{"cond":[{"exprs":[)" + cmd(text("a")) + R"(]}],"then":[{"exprs":[)" + cmd(text("b")) + R"(]}],"else_parts":[]}})")},
        {"if a; then b; elif c; then d; else e; fi",
            script(R"({"if":{"cond":[{"exprs":[)" + cmd(text("a")) + R"(]}],"then":[{"exprs":[)" + cmd(text("b")) + R"(]}],"else_parts":[[{"exprs":[)"
                + cmd(text("c")) + R"(]}],[{"exprs":[)" + cmd(text("d")) + R"(]}],[{"exprs":[)" + cmd(text("e")) + "]}]]}}")},
        {"[[ -f x ]]", script(R"({"condexpr":{"op":"-f","args":[)" + text("x") + "]}}")},
        {"[[ \"$a\" == b ]]", script(R"({"condexpr":{"op":"==","args":[{"compound":{"atoms":[{"quoted_empty":{}},{"Var":"a"}],"brace_expansion_hint":false,"glob_hint":false}},)" + text("b") + "]}}")},
        {"echo $a", script(cmd(text("echo") + R"(,{"simple":{"Var":"a"}})"))},
        {"echo *.ts", script(cmd(text("echo") + R"(,{"compound":{"atoms":[{"asterisk":{}},{"Text":".ts"}],"brace_expansion_hint":false,"glob_hint":true}})"))},
        {"echo *", script(cmd(text("echo") + R"(,{"simple":{"asterisk":{}}})"))},
        {"echo {a,b}", script(cmd(text("echo") + R"(,{"compound":{"atoms":[{"brace_begin":{}},{"Text":"a"},{"comma":{}},{"Text":"b"},{"brace_end":{}}],"brace_expansion_hint":true,"glob_hint":false}})"))},
        {"echo {ab}", script(cmd(text("echo") + R"(,{"compound":{"atoms":[{"brace_begin":{}},{"Text":"ab"},{"brace_end":{}}],"brace_expansion_hint":false,"glob_hint":false}})"))},
        {"echo ~/a", script(cmd(text("echo") + R"(,{"compound":{"atoms":[{"tilde":{}},{"Text":"/a"}],"brace_expansion_hint":false,"glob_hint":false}})"))},
        {"echo $1", script(cmd(text("echo") + R"(,{"simple":{"VarArgv":1}})"))},
        {"echo '' \"\"", script(cmd(text("echo") + R"(,{"simple":{"quoted_empty":{}}},{"simple":{"quoted_empty":{}}})"))},
        {"echo \"$(ls)\"", script(cmd(text("echo") + R"(,{"simple":{"cmd_subst":{"script":)" + script(cmd(text("ls"))) + R"(,"quoted":true}}})"))},
        {"echo\t\x01", script(cmd(text("echo\\t\\u0001")))},
        {"echo hi > out",
            script(R"({"cmd":{"assigns":[],"name_and_args":[)" + text("echo") + "," + text("hi") + R"(],"redirect":{"stdin":false,"stdout":true,"stderr":false,"append":false,"duplicate_out":false,"__unused":0},"redirect_file":{"atom":)" + text("out") + "}}}")},
        {"echo hi 2>&1",
            script(R"({"cmd":{"assigns":[],"name_and_args":[)" + text("echo") + "," + text("hi") + R"(],"redirect":{"stdin":false,"stdout":true,"stderr":false,"append":false,"duplicate_out":true,"__unused":0},"redirect_file":null}})")},
        {"echo a > f b",
            script(R"({"cmd":{"assigns":[],"name_and_args":[)" + text("echo") + "," + text("a") + R"(],"redirect":{"stdin":false,"stdout":true,"stderr":false,"append":false,"duplicate_out":false,"__unused":0},"redirect_file":{"atom":)" + text("f") + "}}}," + cmd(text("b")))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.tree) << c.text;

    // Interpolated text is data and not syntax. Typed out, `A=1` is an assignment as in the rows
    // above; arriving through a placeholder, the same characters remain a command word.
    Interpolated held {{"A=1"}, 1};
    EXPECT_EQ(parse("\x08__kivstr_0", held), script(cmd(text("A=1"))));
    // An object is accepted as a redirect's file, where its index is kept as `jsbuf`.
    EXPECT_EQ(parse("cat < \x08__kiv_0", held),
        script(R"({"cmd":{"assigns":[],"name_and_args":[)" + text("cat") + R"(],"redirect":{"stdin":true,"stdout":false,"stderr":false,"append":false,"duplicate_out":false,"__unused":0},"redirect_file":{"jsbuf":{"idx":0}}}})"));
    // In argument position the same object is refused, so the parser and not the lexer decides
    // where objects may stand.
    EXPECT_EQ(parse("echo \x08__kiv_0", held), "Expected: expected a command or assignment but got: \"JSObjRef\"");
}

// The name before the colon separates the cases: `Unsupported` for syntax that is recognised but
// not available, `Unknown` for operators that aren't recognised, `Expected` and `Unexpected` for a
// token in the wrong place, and `Lex` for failures before parsing.
TEST(ShellParser, Errors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Operators depend on position: `-z` between two operands is unknown. Without `then`, the
    // condition keeps taking statements, so `if true; echo; fi` reads to the end and reports Eof.
    // A redirect belongs after the words and a command takes one, which is why both `> out echo
    // hi` and `echo a > b > c` stop at a Redirect token.
    const Case cases[] = {
        {"echo hi &", "Unsupported: Background commands \"&\" are not supported yet."},
        {"echo a && b &", "Unsupported: Background commands \"&\" are not supported yet."},
        {"(echo hi) > out", "Unsupported: Subshells with redirections are currently not supported. Please open a GitHub issue."},
        {"[[ -e x ]]", "Unsupported: Conditional expression operation: -e, is not supported right now. Please open a GitHub issue if you would like it to be supported."},
        {"[[ -q x ]]", "Unknown: Unknown conditional expression operation: -q"},
        {"[[ a -z b ]]", "Unknown: Unknown conditional expression operation: -z"},
        {"[[ x ]]", "Expected: Expected a conditional expression operator, but got: ]]"},
        {"[[ -f x", "Expected: Expected \"]]\" but got: EOF"},
        {"if true; echo; fi", "Expected: Expected \"then\" but got: Eof"},
        {"if a; then b", "Expected: Expected \"else\", \"elif\", or \"fi\" but got: Eof"},
        {"if a; then b; else c", "Expected: Expected \"fi\" but got: Eof"},
        {"| cat", "Expected: expected a command or assignment but got: \"Pipe\""},
        {"echo (a)", "Unexpected: Unexpected token: `(`"},
        {"cmd > ", "Expected: Redirection with no file"},
        {"> out echo hi", "Expected: expected a command or assignment but got: \"Redirect\""},
        {"echo a > b > c", "Expected: expected a command or assignment but got: \"Redirect\""},
        {"a &&", "Expected: expected a command or assignment"},
        {"echo \"$(ls\"", "Lex: Unclosed command substitution"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.message) << c.text;
}

// Hostile input: 100,000 levels of each opener stay off the stack and in linear time.
TEST(ShellParser, DeepNestingIsRefusedOrFlat)
{
    // Far above the 128 levels the lexer accepts, and large enough that quadratic work, about
    // 10^10 steps, would miss the time limit below.
    constexpr size_t depth = 100000;
    struct Case {
        std::string text;
        // The trees are too large to spell out, so only the beginning is compared. An empty prefix
        // accepts any outcome and leaves just the time limit to be checked.
        const char* prefix;
    };
    std::string ifs;
    for (size_t i = 0; i < depth; ++i)
        ifs += "if ";
    std::string quotes;
    // Alternates `"'"` and `'"'`, so each quoted piece contains the other kind of quote. This is
    // one long word and no nesting, and it has to parse.
    for (size_t i = 0; i < depth; ++i)
        quotes += i % 2 ? "'\"'" : "\"'\"";
    // The opener alone is enough for `$(`, since the depth check comes before any closer is
    // needed. In the `&&`/`||` chain the last index, 99999, is odd and adds `||`, so left grouping
    // puts Or at the top with another binary on its left. A pipeline of the same length stays one
    // flat list.
    const Case cases[] = {
        {std::string(depth, '(') + std::string(depth, ')'), "SubshellDepthExceeded"},
        {[&] { std::string s; for (size_t i = 0; i < depth; ++i) s += "$("; return s; }(), "SubshellDepthExceeded"},
        {std::string(depth, '`'), ""},
        {"echo " + std::string(depth, '{') + std::string(depth, '}'), "{"},
        {"echo " + quotes, "{"},
        {ifs, "Unsupported: Commands nested"},
        {"echo " + std::string(depth, '[') + " " + std::string(depth, '"'), ""},
        {[&] { std::string s = "a"; for (size_t i = 0; i < depth; ++i) s += i % 2 ? " || a" : " && a"; return s; }(), "{\"stmts\":[{\"exprs\":[{\"binary\":{\"op\":\"Or\",\"left\":{\"binary\""},
        {[&] { std::string s = "a"; for (size_t i = 0; i < depth; ++i) s += " | a"; return s; }(), "{\"stmts\":[{\"exprs\":[{\"pipeline\""},
    };
    for (const Case& c : cases) {
        // The steady clock never runs backwards, so a system time change can't spoil the
        // measurement. It covers writing the JSON as well as parsing, because parse does both.
        auto start = std::chrono::steady_clock::now();
        std::string got = parse(c.text);
        auto took = std::chrono::steady_clock::now() - start;
        // Searching backwards from position 0 tests for a prefix without scanning the whole
        // result. The output is cut to 80 characters because a failing tree could be enormous.
        EXPECT_EQ(got.rfind(c.prefix, 0), 0u) << got.substr(0, 80);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000) << c.prefix;
    }
}

} // namespace
} // namespace kiv::shell
