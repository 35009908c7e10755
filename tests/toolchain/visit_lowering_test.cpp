// Lowering in the visit pass: decorated classes (standard and TypeScript experimental), private
// members of decorated classes, `using` declarations, JSX, enums and namespaces. Results are
// checked through the printed output of the lowered tree.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "parser_access.h"
#include "toolchain/ast_stores.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"

namespace kiv::parser {
namespace {

using namespace ast;

// Settings for tests that parse without the visit pass and then call one lowering themselves. With
// nothing changed they select a plain script file, so decorators follow the standard rules.
struct LowerSetup {
    Loader loader = Loader::js;
    bool emit_decorator_metadata = false;
    // Makes a difference just for TypeScript loaders. The Lowering constructor turns standard
    // decorators on for the other loaders whatever this holds, so leaving it false with Loader::ts
    // is what selects the experimental decorators.
    bool standard_decorators = false;
};

// One parse kept alive so that a lowering can run on its tree afterwards.
struct Lowering {
    // Members are initialised in declaration order and destroyed in reverse. The text has to stay
    // above the source, which is built from it, and the log and source above the parser, which is
    // built from both.
    logger::Log log;
    std::string text;
    logger::Source source;
    std::unique_ptr<Parser> parser;
    // Empty when the parse failed. lower_class_stmts dereferences it without a check, so a caller
    // has to test it first, as lower_classes and the ASSERT_TRUE lines do.
    std::optional<List<Stmt>> stmts;

    Lowering(std::string input, LowerSetup setup)
        : text(std::move(input)), source("input.ts", "file", text)
    {
        // The node stores are prepared before the parser builds its tree. They are reached through
        // static calls and do not belong to this object, so tests keep one Lowering alive at a
        // time; a loop that needs several builds a new one in each pass.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        JSXPragma jsx;
        ParserOptions options = ParserOptions::init(jsx, setup.loader);
        // Runtime helpers and temporaries keep their plain names.
        options.bundle = true;
        // The await using case of UsingLowering.Shapes stands at the top level of its source,
        // outside an async function, and depends on this to parse.
        options.features.top_level_await = true;
        options.features.emit_decorator_metadata = setup.emit_decorator_metadata;
        // Script files know only the standard decorators.
        options.features.standard_decorators = setup.standard_decorators || !loader_is_typescript(setup.loader);
        parser = std::make_unique<Parser>(log, source, std::move(options));
        // Stops after parsing, so the tree still holds the decorators, private names and using
        // declarations as written. A test can then run one lowering alone and see its output
        // without the rest of the visit pass.
        stmts = ParserAccess::parse_only(*parser);
    }

    // Call this after the lowering: the symbol table is fetched from the parser here, so that
    // names generated meanwhile can be resolved. Index 0 stands for the single source. The renamer
    // leaves names as they are, so two different symbols with the same name print alike, as the
    // repeated _value in PrivateUpdatesReadAndWriteBack shows.
    std::string print(const List<Stmt>& list)
    {
        SymbolMap symbols(1);
        symbols.symbols_for_source[0] = parser->symbols();
        NoOpRenamer renamer { &symbols, &source };
        printer::PrintWriter writer;
        printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, parser->import_records());
        printer.print_stmts(list);
        writer.finish();
        return std::string(writer.text());
    }

    // Skips messages of other kinds, such as warnings, and gives the text of the earliest error.
    // lower_classes puts it into its return value, so a source that does not parse shows its
    // reason in the failed comparison.
    std::string first_error() const
    {
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                return std::string(m.data.text());
        return "no message";
    }

    // Every class statement replaced by its lowering.
    std::string lower_class_stmts()
    {
        // One class can turn into many statements: variables ahead of it, the class itself, then
        // helper calls behind it. The lowering calls therefore append to this list, and other
        // statements are copied over at their own position to keep the source order.
        List<Stmt> out;
        for (const Stmt& s : *stmts) {
            if (s.is(StmtTag::s_class))
                ParserAccess::lower_class_stmt(*parser, s, out);
            else if (s.is(StmtTag::s_export_default))
                ParserAccess::lower_export_default_class(*parser, s, out);
            else
                out.append(s);
        }
        return print(out);
    }
};

// Returns the printed lowering, or a text in angle brackets if the source does not parse. That
// text cannot equal expected output, so a parse error fails the test without ending the loop over
// the other cases.
std::string lower_classes(std::string source, LowerSetup setup = {})
{
    Lowering l(std::move(source), setup);
    if (!l.stmts)
        return "<parse error: " + l.first_error() + ">";
    return l.lower_class_stmts();
}

// One row of a table test. The name is used just for the failure message. Most tables compare the
// expected text with the whole output, so blank lines and semicolons count;
// EnumLowering.MembersAreInlined searches for it as a part of the output.
struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

// ---- standard decorators ----

TEST(StandardDecorators, OrderOfEvaluation)
{
    // The rows fix the order of side effects. Class decorators, the base class, element decorators
    // and computed keys are evaluated in source order ahead of the class, which is why _dec
    // precedes _base for a class decorator but follows it for an element decorator.
    // __decoratorStart comes next, then the class. Behind it the elements are decorated first and
    // the class last, because the class decorator has to receive a class whose members are
    // finished. Static fields and blocks follow once the metadata is set.
    const Case cases[] = {
        { "class decorator only", "@a class Foo {}",
          "var _dec = [a];\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n}\n"
          "Foo = __decorateElement(_init, 0, \"Foo\", _dec, Foo);\n"
          "__runInitializers(_init, 1, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "var _Foo = Foo;\n" },
        { "class, method and field", "@dec class Foo { @m method() {} @f field = 1 }",
          "var _dec = [dec];\n"
          "var _dec2 = [m];\n"
          "var _dec3 = [f];\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n"
          "  constructor() {\n"
          "    __runInitializers(_init, 5, this);\n"
          "    __publicField(this, \"field\", __runInitializers(_init, 8, this, 1));\n"
          "    __runInitializers(_init, 11, this);\n"
          "  }\n"
          "  method() {}\n"
          "}\n"
          "__decorateElement(_init, 1, \"method\", _dec2, Foo);\n"
          "__decorateElement(_init, 5, \"field\", _dec3, Foo);\n"
          "Foo = __decorateElement(_init, 0, \"Foo\", _dec, Foo);\n"
          "__runInitializers(_init, 1, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "var _Foo = Foo;\n" },
        { "element decorators only", "class Foo { @d static m() {} }",
          "var _dec = [d];\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n  static m() {}\n}\n"
          "__decorateElement(_init, 9, \"m\", _dec, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "__runInitializers(_init, 3, Foo);\n"
          "var _Foo = Foo;\n" },
        { "base class", "@d class A extends B {}",
          "var _dec = [d];\n"
          "var _base = B;\n"
          "var _init = __decoratorStart(_base);\n\n"
          "class A extends _base {\n}\n"
          "A = __decorateElement(_init, 0, \"A\", _dec, A);\n"
          "__runInitializers(_init, 1, A);\n"
          "__decoratorMetadata(_init, A);\n"
          "var _A = A;\n" },
        { "accessor and field indexes", "class Foo { @d static accessor y; @e z = 2 }",
          "var _dec = [d];\n"
          "var _dec2 = [e];\n"
          "var _y = new WeakMap;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n"
          "  constructor() {\n"
          "    __publicField(this, \"z\", __runInitializers(_init, 12, this, 2));\n"
          "    __runInitializers(_init, 15, this);\n"
          "  }\n"
          "}\n"
          "__decorateElement(_init, 12, \"y\", _dec, Foo, _y);\n"
          "__decorateElement(_init, 5, \"z\", _dec2, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "__runInitializers(_init, 3, Foo);\n"
          "__privateAdd(Foo, _y, __runInitializers(_init, 8, Foo));\n"
          "__runInitializers(_init, 11, Foo);\n"
          "var _Foo = Foo;\n" },
        { "static initialiser keeps its this", "class Foo { @d static x = this.y }",
          "var _dec = [d];\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n}\n"
          "__decorateElement(_init, 13, \"x\", _dec, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "__publicField(Foo, \"x\", __runInitializers(_init, 8, Foo, Foo.y));\n"
          "__runInitializers(_init, 11, Foo);\n"
          "var _Foo = Foo;\n" },
        { "computed key", "class Foo { @d [k] = 0 }",
          "var _dec = [d];\n"
          "var _computedKey = Reflect.ownKeys({ [k]: 0 })[0];\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n"
          "  constructor() {\n"
          "    __publicField(this, _computedKey, __runInitializers(_init, 8, this, 0));\n"
          "    __runInitializers(_init, 11, this);\n"
          "  }\n"
          "}\n"
          "__decorateElement(_init, 5, _computedKey, _dec, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "var _Foo = Foo;\n" },
        // Keys run in source order; static code runs behind the class once every decorator was
        // applied, on the class defined (kept as _classThis before the class decorator replaces it).
        { "class decorator and static code", "@c class Foo { static [k()] = 1; @d m() {} static y = this; static { this.z = Foo } }",
          "var _dec = [c];\n"
          "var _computedKey = Reflect.ownKeys({ [k()]: 0 })[0];\n"
          "var _dec2 = [d];\n"
          "var _classThis;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class Foo {\n"
          "  constructor() {\n    __runInitializers(_init, 5, this);\n  }\n"
          "  m() {}\n"
          "}\n"
          "_classThis = Foo;\n"
          "__decorateElement(_init, 1, \"m\", _dec2, Foo);\n"
          "Foo = __decorateElement(_init, 0, \"Foo\", _dec, Foo);\n"
          "__decoratorMetadata(_init, Foo);\n"
          "__publicField(_classThis, _computedKey, 1);\n"
          "__publicField(_classThis, \"y\", _classThis);\n"
          "_classThis.z = Foo;\n"
          "__runInitializers(_init, 1, Foo);\n"
          "var _Foo = Foo;\n" },
        { "super call and static block", "class A extends B { @d x; constructor() { foo(); super(); bar(); } static { this.y = 1 } }",
          "var _base = B;\n"
          "var _dec = [d];\n"
          "var _init = __decoratorStart(_base);\n\n"
          "class A extends _base {\n"
          "  constructor() {\n"
          "    foo();\n"
          "    super();\n"
          "    __publicField(this, \"x\", __runInitializers(_init, 8, this));\n"
          "    __runInitializers(_init, 11, this);\n"
          "    bar();\n"
          "  }\n"
          "}\n"
          "__decorateElement(_init, 5, \"x\", _dec, A);\n"
          "__decoratorMetadata(_init, A);\n"
          "A.y = 1;\n"
          "var _A = A;\n" },
    };
    // The number given to __decorateElement is 0 for the class, 1 for a method, 4 plus 8 for the
    // static accessor and 5 for a field; static adds 8, so a static method has 9 and a static
    // field 13. For __runInitializers, 1 goes with the class, 3 with static methods and accessors,
    // and 5 with instance methods. Decorated fields and accessors take steps of four from 8: the
    // first uses 8 for its value and 11 afterwards, the second 12 and 15.
    for (const Case& c : cases)
        EXPECT_EQ(lower_classes(c.source), c.expected) << c.name;
}

// The export is taken off the class and printed as a clause at the end. The class becomes an
// ordinary declaration whose binding can be assigned again, and the clause exports that binding,
// so importers get what the class decorator returned.
TEST(StandardDecorators, DefaultExportedClass)
{
    EXPECT_EQ(lower_classes("export default @a class Foo {}"),
              "var _dec = [a];\n"
              "var _init = __decoratorStart(undefined);\n\n"
              "class Foo {\n}\n"
              "Foo = __decorateElement(_init, 0, \"Foo\", _dec, Foo);\n"
              "__runInitializers(_init, 1, Foo);\n"
              "__decoratorMetadata(_init, Foo);\n"
              "var _Foo = Foo;\n\n"
              "export {\n  Foo as default\n};\n");
    // The name generated for an unnamed class is left open here. The test asks just that a default
    // export is still printed and that no decorator syntax is left over.
    const std::string unnamed = lower_classes("export default @a class {}");
    EXPECT_NE(unnamed.find("as default"), std::string::npos) << unnamed;
    EXPECT_EQ(unnamed.find("@a"), std::string::npos) << unnamed;
}

// An expression has no room for variable declarations, so the lowering becomes a comma sequence
// that ends in the class value, and the names it assigns are declared in a statement of their own,
// to be placed ahead.
TEST(StandardDecorators, ClassExpressionDeclaresItsNamesAhead)
{
    Lowering l("x = @dec class {}", {});
    ASSERT_TRUE(l.stmts);
    std::vector<Stmt> pending;
    // Has to be set before lower_class_expr runs, since that call puts the declaration of _class,
    // _init and _dec into this vector.
    ParserAccess::set_pending_stmts(*l.parser, &pending);
    // A reference to the right side of the assignment inside the tree. Assigning to it swaps the
    // class for its lowering in place, so printing the statement afterwards shows the result.
    Expr& value = (*l.stmts)[0].as<SExpr>()->value.as<EBinary>()->right;
    value = ParserAccess::lower_class_expr(*l.parser, value, "X");
    List<Stmt> out;
    // The pending declarations go first, as they would in a real statement list, because the
    // expression assigns to those names.
    for (const Stmt& s : pending)
        out.append(s);
    out.append((*l.stmts)[0]);
    EXPECT_EQ(l.print(out),
              "var _class, _init, _dec;\n"
              "x = (_dec = [dec], _init = __decoratorStart(undefined), _class = class X {\n}, "
              "_class = __decorateElement(_init, 0, \"X\", _dec, _class), __runInitializers(_init, 1, _class), "
              "__decoratorMetadata(_init, _class), _class);\n");
}

// Class code is strict, where yield and let are reserved, and a-b is no identifier. Printing such
// a hint as the class name would give a syntax error, so the class stays unnamed while its
// decorators are still told the hint.
TEST(StandardDecorators, HintsThatCannotNameAClass)
{
    for (const char* hint : { "yield", "let", "a-b" }) {
        Lowering l("x = @dec class {}", {});
        ASSERT_TRUE(l.stmts);
        Expr& value = (*l.stmts)[0].as<SExpr>()->value.as<EBinary>()->right;
        value = ParserAccess::lower_class_expr(*l.parser, value, hint);
        const std::string printed = l.print(*l.stmts);
        // The brace directly after the keyword shows that no name was printed;
        // ClassExpressionDeclaresItsNamesAhead has X at this place.
        EXPECT_NE(printed.find("_class = class {"), std::string::npos) << hint << printed;
        EXPECT_NE(printed.find("__decorateElement(_init, 0, \"" + std::string(hint) + "\""), std::string::npos) << hint;
    }
}

TEST(StandardDecorators, PrivateMembers)
{
    // Once a class is lowered for its decorators, its undecorated private members are lowered as
    // well. A field becomes a WeakMap from object to value, a method or accessor a WeakSet of the
    // objects that have it, with the function in a variable of its own such as _m_fn. A getter and
    // setter pair shares one WeakSet. A receiver that is more than a name or this is stored first:
    // a.b.#m(1) reads a.b once into _obj and uses it for both the lookup and the call.
    const Case cases[] = {
        { "field read by a method", "class A { @d m() {} #p = 1; q() { return this.#p; } }",
          "var _dec = [d];\n"
          "var _p = new WeakMap;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class A {\n"
          "  constructor() {\n"
          "    __runInitializers(_init, 5, this);\n"
          "    __privateAdd(this, _p, 1);\n"
          "  }\n"
          "  m() {}\n"
          "  q() {\n    return __privateGet(this, _p);\n  }\n"
          "}\n"
          "__decorateElement(_init, 1, \"m\", _dec, A);\n"
          "__decoratorMetadata(_init, A);\n"
          "var _A = A;\n" },
        { "decorated private method", "class A { @d #m() {} run(o) { return #m in o ? this.#m() : a.b.#m(1); } }",
          "var _dec = [d];\n"
          "var _m = new WeakSet, _m_fn;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class A {\n"
          "  constructor() {\n"
          "    __privateAdd(this, _m);\n"
          "    __runInitializers(_init, 5, this);\n"
          "  }\n"
          "  run(o) {\n"
          "    var _obj;\n"
          "    return __privateIn(_m, o) ? __privateMethod(this, _m, _m_fn).call(this) : "
          "__privateMethod(_obj = a.b, _m, _m_fn).call(_obj, 1);\n"
          "  }\n"
          "}\n"
          "_m_fn = __decorateElement(_init, 17, \"#m\", _dec, _m, function() {});\n"
          "__decoratorMetadata(_init, A);\n"
          "var _A = A;\n" },
        { "getter and setter pair", "class A { @a get #x() { return 1 } @b set #x(v) {} }",
          "var _dec = [a];\n"
          "var _dec2 = [b];\n"
          "var _x = new WeakSet, _x_get;\n"
          "var _x_set;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class A {\n"
          "  constructor() {\n"
          "    __privateAdd(this, _x);\n"
          "    __runInitializers(_init, 5, this);\n"
          "  }\n"
          "}\n"
          "_x_get = __decorateElement(_init, 18, \"#x\", _dec, _x, function() {\n  return 1;\n});\n"
          "_x_set = __decorateElement(_init, 19, \"#x\", _dec2, _x, function(v) {});\n"
          "__decoratorMetadata(_init, A);\n"
          "var _A = A;\n" },
        // Static fields run once the decorators were applied: behind the class.
        { "static private field", "class A { @d m() {} static #s = 1 }",
          "var _dec = [d];\n"
          "var _s = new WeakMap;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class A {\n"
          "  constructor() {\n    __runInitializers(_init, 5, this);\n  }\n"
          "  m() {}\n"
          "}\n"
          "__decorateElement(_init, 1, \"m\", _dec, A);\n"
          "__decoratorMetadata(_init, A);\n"
          "__privateAdd(A, _s, 1);\n"
          "var _A = A;\n" },
        { "kept field initializer reads a lowered field", "class A { @d m() {} #p = 1; q = this.#p }",
          "var _dec = [d];\n"
          "var _p = new WeakMap;\n"
          "var _init = __decoratorStart(undefined);\n\n"
          "class A {\n"
          "  constructor() {\n"
          "    __runInitializers(_init, 5, this);\n"
          "    __privateAdd(this, _p, 1);\n"
          "    __publicField(this, \"q\", __privateGet(this, _p));\n"
          "  }\n"
          "  m() {}\n"
          "}\n"
          "__decorateElement(_init, 1, \"m\", _dec, A);\n"
          "__decoratorMetadata(_init, A);\n"
          "var _A = A;\n" },
    };
    // A private member adds 16 to the number of its kind: method 17, getter 18, setter 19. Methods
    // are added to the object before initialiser 5 runs, private fields after it. In the last row
    // q moves into the constructor together with #p: had it stayed a class field it would run
    // before the constructor body, and __privateGet would look in _p before __privateAdd had put
    // the object there.
    for (const Case& c : cases)
        EXPECT_EQ(lower_classes(c.source), c.expected) << c.name;
}

TEST(StandardDecorators, PrivateUpdatesReadAndWriteBack)
{
    // Compound assignments and ++/-- of a lowered member have no place to write a read into.
    const std::string out = lower_classes(
        "class A { @d m() {} #p = 1; q(o) { this.#p += 2; o.#p ||= 3; this.#p++; return ++a.b.#p; } }");
    // With #p at 1, this.#p++ reads 1 into _value, keeps 1 in _old, writes back 2 and yields 1,
    // while the prefix form writes 2 and yields 2. The ||= form calls __privateSet just when the
    // value read is falsy, as the operator demands. The receiver a.b is evaluated once, into _obj.
    // The last entry lists _value twice because each update expression has its own symbol and the
    // printer does not rename.
    const char* expected[] = {
        "__privateSet(this, _p, __privateGet(this, _p) + 2);",
        "__privateGet(o, _p) || __privateSet(o, _p, 3);",
        "_value = __privateGet(this, _p), _old = _value++, __privateSet(this, _p, _value), _old;",
        "return _value = __privateGet(_obj = a.b, _p), __privateSet(_obj, _p, ++_value), _value;",
        "var _value, _old, _obj, _value;",
    };
    // Each fragment is searched for by itself, so this loop does not check their order; the full
    // layout of a lowered class is covered by the tables above.
    for (const char* line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(StandardDecorators, AutoAccessorsBecomeGetterAndSetter)
{
    // The accessor x has no decorator, so its getter and setter are written into the class body
    // over the WeakMap _x. A decorated accessor, as in OrderOfEvaluation, leaves nothing in the
    // body; its WeakMap is handed to __decorateElement instead.
    EXPECT_EQ(lower_classes("class A { @d m() {} accessor x = 1 }"),
              "var _dec = [d];\n"
              "var _x = new WeakMap;\n"
              "var _init = __decoratorStart(undefined);\n\n"
              "class A {\n"
              "  constructor() {\n"
              "    __runInitializers(_init, 5, this);\n"
              "    __privateAdd(this, _x, 1);\n"
              "  }\n"
              "  m() {}\n"
              "  get x() {\n    return __privateGet(this, _x);\n  }\n"
              "  set x(v) {\n    __privateSet(this, _x, v);\n  }\n"
              "}\n"
              "__decorateElement(_init, 1, \"m\", _dec, A);\n"
              "__decoratorMetadata(_init, A);\n"
              "var _A = A;\n");
    // A computed key is evaluated once, in source order with the decorators; the getter and the
    // setter read it.
    const std::string computed = lower_classes("class A { @d m() {} accessor [k()] }");
    // A computed key gives no name to derive the storage from, so a numbered one is used, starting
    // at 0.
    EXPECT_NE(computed.find("var _accessor_storage0 = new WeakMap;"), std::string::npos) << computed;
    // Building an object with the key and taking its first own key converts the value to a
    // property key one single time. If k() returned the number 1, the variable would hold the
    // string "1"; if it returned an object, its conversion would not run again for the setter.
    EXPECT_NE(computed.find("var _dec = [d];\nvar _computedKey = Reflect.ownKeys({ [k()]: 0 })[0];\n"), std::string::npos) << computed;
    EXPECT_NE(computed.find("get [_computedKey]()"), std::string::npos) << computed;
    EXPECT_NE(computed.find("set [_computedKey](v)"), std::string::npos) << computed;
}

// Private members alone are no reason to lower a class. The output differs from the source in
// layout and an added semicolon; #p is a native private field, unlike in the classes above that
// carry a decorator.
TEST(StandardDecorators, ClassWithoutDecoratorsStaysAsWritten)
{
    EXPECT_EQ(lower_classes("class A { #p = 1; m() { return this.#p } }"),
              "class A {\n  #p = 1;\n  m() {\n    return this.#p;\n  }\n}\n");
}

// ---- TypeScript experimental decorators ----

TEST(LegacyDecorators, OrderOfEvaluation)
{
    const LowerSetup ts { Loader::ts };
    // Instance members are decorated first through C.prototype, static ones next through C, and
    // the class last. The final argument is null for methods and undefined for fields. Parameter
    // decorators are wrapped with their index and join the list of their method, or the list of
    // the class when they belong to the constructor. Decorated instance fields move into the
    // constructor, after super(); a derived class without a constructor gets one that passes its
    // arguments on.
    const Case cases[] = {
        { "class, method with parameter, field",
          "@sealed class C extends B { @log m(@inject() a: string) {} @prop x = 1; static y = 2; }",
          "class C extends B {\n"
          "  constructor() {\n    super(...arguments);\n    __publicField(this, \"x\", 1);\n  }\n"
          "  m(a) {}\n"
          "  static y = 2;\n"
          "}\n"
          "__legacyDecorateClassTS([log, __legacyDecorateParamTS(0, inject())], C.prototype, \"m\", null);\n"
          "__legacyDecorateClassTS([prop], C.prototype, \"x\", undefined);\n"
          "C = __legacyDecorateClassTS([sealed], C);\n" },
        { "static field before the decorator calls", "class C { @d static s = 1; @e t; @f static g() {} }",
          "class C {\n  constructor() {\n    __publicField(this, \"t\", undefined);\n  }\n  static g() {}\n}\n"
          "__publicField(C, \"s\", 1);\n"
          "__legacyDecorateClassTS([e], C.prototype, \"t\", undefined);\n"
          "__legacyDecorateClassTS([d], C, \"s\", undefined);\n"
          "__legacyDecorateClassTS([f], C, \"g\", null);\n" },
        { "fields go after super()", "class C extends B { @d [key] = v; @d 1 = w; constructor() { f(); super(); g(); } }",
          "class C extends B {\n"
          "  constructor() {\n    f();\n    super();\n    __publicField(this, key, v);\n    __publicField(this, 1, w);\n    g();\n  }\n"
          "}\n"
          "__legacyDecorateClassTS([d], C.prototype, key, undefined);\n"
          "__legacyDecorateClassTS([d], C.prototype, 1, undefined);\n" },
        { "constructor parameter decorators", "@c class K { constructor(@p a) {} }",
          "class K {\n  constructor(a) {}\n}\n"
          "K = __legacyDecorateClassTS([c, __legacyDecorateParamTS(0, p)], K);\n" },
        // The plain field after the moved one is defined behind it, in source order.
        { "static initialiser keeps its this", "class C { @d static s = this.t; static t = 1 }",
          "class C {\n}\n"
          "__publicField(C, \"s\", C.t);\n"
          "__publicField(C, \"t\", 1);\n"
          "__legacyDecorateClassTS([d], C, \"s\", undefined);\n" },
        // A computed key that runs code is evaluated once, before the class.
        { "computed key evaluated once", "class C { @d [k()] = 1; @d [m()]() {} }",
          "var __kiv_temp_ref_1$, __kiv_temp_ref_2$;\n"
          "__kiv_temp_ref_1$ = Reflect.ownKeys({ [k()]: 0 })[0];\n"
          "__kiv_temp_ref_2$ = Reflect.ownKeys({ [m()]: 0 })[0];\n\n"
          "class C {\n  constructor() {\n    __publicField(this, __kiv_temp_ref_1$, 1);\n  }\n  [__kiv_temp_ref_2$]() {}\n}\n"
          "__legacyDecorateClassTS([d], C.prototype, __kiv_temp_ref_1$, undefined);\n"
          "__legacyDecorateClassTS([d], C.prototype, __kiv_temp_ref_2$, null);\n" },
        { "base class without extends", "class C { @d x = 1 }",
          "class C {\n  constructor() {\n    __publicField(this, \"x\", 1);\n  }\n}\n"
          "__legacyDecorateClassTS([d], C.prototype, \"x\", undefined);\n" },
    };
    // The static row shows why an undecorated field has to move too. In the source C.t is not yet
    // set when s is initialised, so s is undefined. If t stayed in the class body it would already
    // be 1 when the moved line for s reads C.t. In the first row static y has no moved static
    // field before it and stays. A plain name such as key is repeated as it is, while a key that
    // makes a call goes through a temporary.
    for (const Case& c : cases)
        EXPECT_EQ(lower_classes(c.source, ts), c.expected) << c.name;
}

// A TypeScript file uses the experimental decorators by default. The presence of __decoratorStart
// tells that the standard lowering ran, as the experimental output above does not contain it.
TEST(LegacyDecorators, StandardOptionTakesPrecedence)
{
    LowerSetup setup { Loader::ts };
    setup.standard_decorators = true;
    const std::string out = lower_classes("@a class Foo {}", setup);
    EXPECT_NE(out.find("__decoratorStart(undefined)"), std::string::npos) << out;
}

TEST(LegacyDecorators, Metadata)
{
    LowerSetup setup { Loader::ts };
    setup.emit_decorator_metadata = true;
    // Types are turned into values that exist at run time: string gives String, a missing
    // annotation Object, an async method without a return type Promise. A named type may be an
    // interface with no value behind it, so it is guarded by typeof, which does not throw for an
    // undeclared name. For ns.Inner.Type each step is tested from the left and the first missing
    // one ends the test, so nothing is read from an undefined object.
    const Case cases[] = {
        { "field types", "class C { @d a: string; @d b; @d c: bigint }",
          "class C {\n  constructor() {\n    __publicField(this, \"a\", undefined);\n    __publicField(this, \"b\", undefined);\n    __publicField(this, \"c\", undefined);\n  }\n}\n"
          "__legacyDecorateClassTS([d, __legacyMetadataTS(\"design:type\", String)], C.prototype, \"a\", undefined);\n"
          "__legacyDecorateClassTS([d, __legacyMetadataTS(\"design:type\", Object)], C.prototype, \"b\", undefined);\n"
          "__legacyDecorateClassTS([d, __legacyMetadataTS(\"design:type\", typeof BigInt === \"undefined\" ? Object : BigInt)], "
          "C.prototype, \"c\", undefined);\n" },
        { "method", "class Foo {} class C { @dec m(a: number, b): Foo {} @dec async n() {} }",
          "class Foo {\n}\n\n"
          "class C {\n  m(a, b) {}\n  async n() {}\n}\n"
          "__legacyDecorateClassTS([dec, __legacyMetadataTS(\"design:type\", Function), "
          "__legacyMetadataTS(\"design:paramtypes\", [Number, Object]), "
          "__legacyMetadataTS(\"design:returntype\", typeof Foo === \"undefined\" ? Object : Foo)], C.prototype, \"m\", null);\n"
          "__legacyDecorateClassTS([dec, __legacyMetadataTS(\"design:type\", Function), "
          "__legacyMetadataTS(\"design:paramtypes\", []), __legacyMetadataTS(\"design:returntype\", Promise)], "
          "C.prototype, \"n\", null);\n" },
        { "accessors", "class C { @dec get v(): boolean { return true } @dec set w(x: number) {} }",
          "class C {\n  get v() {\n    return true;\n  }\n  set w(x) {}\n}\n"
          "__legacyDecorateClassTS([dec, __legacyMetadataTS(\"design:type\", Boolean), "
          "__legacyMetadataTS(\"design:paramtypes\", [])], C.prototype, \"v\", null);\n"
          "__legacyDecorateClassTS([dec, __legacyMetadataTS(\"design:paramtypes\", [Number]), "
          "__legacyMetadataTS(\"design:type\", Number)], C.prototype, \"w\", null);\n" },
        { "qualified type", "class C { @d f: ns.Inner.Type }",
          "class C {\n  constructor() {\n    __publicField(this, \"f\", undefined);\n  }\n}\n"
          "__legacyDecorateClassTS([d, __legacyMetadataTS(\"design:type\", typeof ns === \"undefined\" || "
          "typeof ns.Inner === \"undefined\" || typeof ns.Inner.Type === \"undefined\" ? Object : ns.Inner.Type)], "
          "C.prototype, \"f\", undefined);\n" },
        { "class parameter types", "@c class K { constructor(a: string, b: I) {} }",
          "class K {\n  constructor(a, b) {}\n}\n"
          "K = __legacyDecorateClassTS([c, __legacyMetadataTS(\"design:paramtypes\", [String, "
          "typeof I === \"undefined\" ? Object : I])], K);\n" },
    };
    // The metadata entries stand behind the written decorators. TypeScript applies such a list
    // from its last entry to its first, so the types are recorded before the decorators run. A
    // getter takes its design:type from the return type, a setter from its parameter, and the two
    // print their entries in opposite order, which the exact comparison fixes.
    for (const Case& c : cases)
        EXPECT_EQ(lower_classes(c.source, setup), c.expected) << c.name;
}

// ---- class lowering helpers ----

TEST(ClassLoweringHelpers, NamesAndSubstitutions)
{
    Lowering l("(() => this.x); (function () { return this.x; }); (function f() { return A; })", {});
    ASSERT_TRUE(l.stmts);
    // A zero is appended like another number, which gives the storage name that
    // AutoAccessorsBecomeGetterAndSetter looks for.
    EXPECT_EQ(ParserAccess::numbered_name(*l.parser, "_accessor_storage", 0), "_accessor_storage0");
    EXPECT_EQ(ParserAccess::numbered_name(*l.parser, "_dec", 2), "_dec2");
    const Ref to = ParserAccess::new_generated_symbol(*l.parser, "B");
    // An arrow function has no this of its own, so the one inside it refers to the outside and has
    // to be replaced. The next call leaves its tree alone, because an ordinary function binds this
    // for itself. Static code moved behind a class relies on this difference.
    ParserAccess::substitute_this(*l.parser, (*l.stmts)[0].as<SExpr>()->value, to);
    ParserAccess::substitute_this(*l.parser, (*l.stmts)[1].as<SExpr>()->value, to);
    // The third statement was not passed to the substitution and is printed back as parsed.
    EXPECT_EQ(l.print(*l.stmts), "() => B.x;\n(function() {\n  return this.x;\n});\n(function f() {\n  return A;\n});\n");
}

// ---- using declarations ----

std::string lower_using(std::string source, bool move_functions = true)
{
    // The input is parsed as a plain script file. The tests leave move_functions at its default of
    // true, under which the function h is printed ahead of the try block.
    Lowering l(std::move(source), {});
    if (!l.stmts)
        return "<parse error>";
    return l.print(ParserAccess::lower_using_stmts(*l.parser, *l.stmts, move_functions, false));
}

TEST(UsingLowering, Shapes)
{
    // Each resource is registered on __stack as it is created, with 1 as the last argument for
    // await using and 0 otherwise, and the finally block disposes of them. The catch block stores
    // the error in var variables because those are visible in finally too; when nothing was
    // thrown, both are simply undefined there. Import and export statements are not allowed inside
    // a block, so they stay outside, and the exported const k becomes a var, which the export
    // clause behind the try can still reach.
    const Case cases[] = {
        { "two resources", "using a = f(), b = g(); use(a, b);",
          "let __stack = [];\n"
          "try {\n"
          "  const a = __using(__stack, f(), 0), b = __using(__stack, g(), 0);\n"
          "  use(a, b);\n"
          "} catch (_catch) {\n"
          "  var _err = _catch, _hasErr = 1;\n"
          "} finally {\n"
          "  __callDispose(__stack, _err, _hasErr);\n"
          "}\n" },
        { "await using", "await using a = f();",
          "let __stack = [];\n"
          "try {\n"
          "  const a = __using(__stack, f(), 1);\n"
          "} catch (_catch) {\n"
          "  var _err = _catch, _hasErr = 1;\n"
          "} finally {\n"
          "  var _promise = __callDispose(__stack, _err, _hasErr);\n"
          "  _promise && await _promise;\n"
          "}\n" },
        { "module statements stay outside",
          "import x from \"x\"; export * from \"y\"; export const k = 1; function h() {} "
          "export class E {} class I {} using r = x; export { h }; export default 1;",
          "import x from \"x\";\n\n"
          "export * from \"y\";\n"
          "function h() {}\n\n"
          "export class E {\n}\n"
          "let __stack = [];\n"
          "try {\n"
          "  var k = 1;\n\n"
          "  class I {\n  }\n"
          "  const r = __using(__stack, x, 0);\n"
          "} catch (_catch) {\n"
          "  var _err = _catch, _hasErr = 1;\n"
          "} finally {\n"
          "  __callDispose(__stack, _err, _hasErr);\n"
          "}\n\n"
          "export {\n  k,\n  h\n};\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lower_using(c.source), c.expected) << c.name;
}

// The stack and the try block cost something at run time, so a list that has no using declaration
// must come back without them.
TEST(UsingLowering, ListWithoutUsingIsUntouched)
{
    EXPECT_EQ(lower_using("let a = 1; f(a);"), "let a = 1;\nf(a);\n");
}

// ---- through the whole visit pass ----

struct VisitSetup {
    // The default differs from LowerSetup: these tests read TypeScript, since enums, namespaces
    // and parameter properties exist just there. Tests of JSX or standard decorators select
    // another loader.
    Loader loader = Loader::ts;
    // Seen in the enum output, where a member name that is a valid identifier is then written with
    // a dot in place of brackets.
    bool minify_syntax = false;
    JSXRuntime jsx_runtime = JSXRuntime::automatic;
    bool jsx_development = false;
};

// The file parsed and visited, printed with the names the symbols carry.
std::string visit_and_print(std::string input, VisitSetup setup = {})
{
    // Unlike Lowering, this helper keeps nothing after it returns. Log, source and parser live
    // until the text has been copied out, so a test that needs the tree itself has to use
    // Lowering.
    logger::Log log;
    logger::Source source("input.tsx", "file", input);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    JSXPragma jsx;
    jsx.runtime = setup.jsx_runtime;
    jsx.development = setup.jsx_development;
    ParserOptions options = ParserOptions::init(jsx, setup.loader);
    options.bundle = true;
    options.features.minify_syntax = setup.minify_syntax;
    // There is no setting to override this here: script files get the standard decorators and
    // TypeScript files the experimental ones.
    options.features.standard_decorators = !loader_is_typescript(setup.loader);
    Parser parser(log, source, std::move(options));
    // Runs parsing and visiting together, where Lowering stops after the first. Errors of either
    // step therefore end up below.
    std::optional<ParseResult> result = parser.parse();
    if (!result) {
        // The first error becomes the return value, in angle brackets, so that a test can expect a
        // certain message with the same comparison it uses for output.
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                return "<error: " + std::string(m.data.text()) + ">";
        return "<error>";
    }
    SymbolMap symbols(1);
    symbols.symbols_for_source[0] = result->symbols;
    NoOpRenamer renamer { &symbols, &source };
    printer::PrintWriter writer;
    printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, result->import_records);
    printer.print_stmts(result->stmts);
    writer.finish();
    return std::string(writer.text());
}

TEST(EnumLowering, MemberValuesAndReverseMappings)
{
    // The inner assignment stores the value and also yields it, and the outer one uses it as the
    // key for the name: for A it sets E["A"] to 0 and then E[0] to "A". Numbering goes on from the
    // last number, so D after C = 10 is 11. After a string or a computed member there is no number
    // to go on from and the next member gets undefined. String members have no reverse entry.
    const Case cases[] = {
        { "numbering", "enum E { A, B, C = 10, D }",
          "var E;\n(function(E) {\n"
          "  E[E[\"A\"] = 0] = \"A\";\n  E[E[\"B\"] = 1] = \"B\";\n  E[E[\"C\"] = 10] = \"C\";\n  E[E[\"D\"] = 11] = \"D\";\n"
          "})(E || (E = {}));\n" },
        { "string member stops numbering", "enum S { A = \"a\", B }",
          "var S;\n(function(S) {\n  S[\"A\"] = \"a\";\n  S[S[\"B\"] = undefined] = \"B\";\n})(S || (S = {}));\n" },
        { "computed value", "enum M { A = f(), B }",
          "var M;\n(function(M) {\n  M[M[\"A\"] = f()] = \"A\";\n  M[M[\"B\"] = undefined] = \"B\";\n})(M || (M = {}));\n" },
        { "name that is not an identifier", "enum Q { \"a-b\" = 1 }",
          "var Q;\n(function(Q) {\n  Q[Q[\"a-b\"] = 1] = \"a-b\";\n})(Q || (Q = {}));\n" },
        { "exported", "export enum X { A }",
          "export var X;\n(function(X) {\n  X[X[\"A\"] = 0] = \"A\";\n})(X || (X = {}));\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visit_and_print(c.source), c.expected) << c.name;
    // Minified, A is written as E.A, while a-b has to keep its brackets because it would otherwise
    // read as a subtraction.
    VisitSetup minify;
    minify.minify_syntax = true;
    const std::string minified = visit_and_print("enum E { A, \"a-b\" }", minify);
    EXPECT_NE(minified.find("E[E.A = 0] = \"A\""), std::string::npos) << minified;
    EXPECT_NE(minified.find("E[E[\"a-b\"] = 1] = \"a-b\""), std::string::npos) << minified;
}

TEST(EnumLowering, RecordedValuesInlineMemberAccesses)
{
    LowerSetup ts { Loader::ts };
    // B takes 2 from A = 1. C depends on a call, so its value is not known before the program
    // runs. The closing assignment supplies an expression that names the enum object, which the
    // lookup below needs as its target.
    Lowering l("enum E { A = 1, B, S = \"s\", C = f() } x = E;", ts);
    ASSERT_TRUE(l.stmts);
    // The visit pass is what records the member values, so it has to run before
    // maybe_inline_enum_access is asked for them. It changes the list in place, which is why the
    // last statement is fetched afterwards.
    ASSERT_TRUE(ParserAccess::visit_only(*l.parser, *l.stmts));
    // The last statement reads the enum object: `x = E`.
    const Stmt last = l.stmts->last();
    ASSERT_TRUE(last.is(StmtTag::s_expr));
    const Expr target = last.as<SExpr>()->value.as<EBinary>()->right;
    ASSERT_TRUE(target.is(ExprTag::e_identifier));
    struct Member {
        const char* name;
        const char* printed; // none: not inlined
    };
    // C exists but has no known value and Z does not exist; both must give an empty result, so
    // that the access remains a property read on the enum object.
    const Member members[] = { { "A", "1 /* A */" }, { "B", "2 /* B */" }, { "S", "\"s\" /* S */" }, { "C", nullptr }, { "Z", nullptr } };
    for (const Member& m : members) {
        const std::optional<Expr> inlined = ParserAccess::maybe_inline_enum_access(*l.parser, target, m.name);
        if (!m.printed) {
            EXPECT_FALSE(inlined) << m.name;
            continue;
        }
        ASSERT_TRUE(inlined) << m.name;
        List<Stmt> one;
        // The printer takes statements, so the inlined value is wrapped in one. The comment
        // printed behind the value keeps the member name readable.
        one.append(Stmt::init(StmtTag::s_expr, SExpr { *inlined, false }, 0));
        EXPECT_EQ(l.print(one), std::string(m.printed) + ";\n") << m.name;
    }
}

TEST(EnumLowering, MembersAreInlined)
{
    // Inside the enum a member names an earlier one; outside, E.B and C.K read the recorded values.
    const Case cases[] = {
        { "inside the enum", "enum F { A = 1, B = A }",
          "var F;\n(function(F) {\n  F[F[\"A\"] = 1] = \"A\";\n  F[F[\"B\"] = 1 /* A */] = \"B\";\n})(F || (F = {}));\n" },
        { "outside the enum", "enum E { A = 1, B } x = E.B;", "x = 2 /* B */;\n" },
        { "const enum", "const enum C { K = \"k\" } y = C.K;", "y = \"k\" /* K */;\n" },
        // A member whose value is not known reads the enum object: the closure binds no name A.
        { "member without a known value", "enum G { A = f(), B = A | 2 }", "G[G[\"B\"] = G.A | 2] = \"B\";" },
    };
    // The enum itself is printed as well, so each row looks for the statement it is about. Both a
    // regular and a const enum are expected to replace the access by its value, as with E.B, which
    // turns into 2.
    for (const Case& c : cases) {
        const std::string out = visit_and_print(c.source);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << "\n" << out;
    }
}

// An exported variable has no local copy: it is written and read as N.x, so code inside and
// outside the namespace sees the same value. An exported function keeps its local name, which
// calls inside can use, and is also stored on the object.
TEST(NamespaceLowering, ExportedMembersBecomeProperties)
{
    EXPECT_EQ(visit_and_print("namespace N { export const x = 1; export function f() { return x } }"),
              "var N;\n(function(N) {\n  N.x = 1;\n  function f() {\n    return N.x;\n  }\n  N.f = f;\n})(N || (N = {}));\n");
}

TEST(NamespaceLowering, ClosuresAndMerging)
{
    // The argument a || (a = {}) creates the object for the first block and passes the same one to
    // the second, which is how two blocks merge without a second var. A nested exported namespace
    // assigns one object to both the local inner and outer.inner, so the short name and the
    // property stay in agreement.
    const Case cases[] = {
        { "one block", "namespace N { f(); }", "var N;\n(function(N) {\n  f();\n})(N || (N = {}));\n" },
        { "two blocks share one declaration", "namespace a { f() } namespace a { g() }",
          "var a;\n(function(a) {\n  f();\n})(a || (a = {}));\n(function(a) {\n  g();\n})(a || (a = {}));\n" },
        { "nested exported namespace", "namespace outer { export namespace inner { f() } }",
          "var outer;\n(function(outer) {\n  let inner;\n  (function(inner) {\n    f();\n"
          "  })(inner = outer.inner || (outer.inner = {}));\n})(outer || (outer = {}));\n" },
        { "exported at the top level", "export namespace E { f() }",
          "export var E;\n(function(E) {\n  f();\n})(E || (E = {}));\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visit_and_print(c.source), c.expected) << c.name;
}

TEST(JsxLowering, ClassicRuntime)
{
    VisitSetup classic;
    classic.loader = Loader::jsx;
    classic.jsx_runtime = JSXRuntime::classic;
    // Children follow the properties as separate arguments, with text turned into strings. Without
    // attributes the second argument is null, which holds the place so that children cannot be
    // taken for properties. An empty pair of braces as a child is dropped.
    const Case cases[] = {
        { "attributes and children", "x = <div a=\"1\">x{y}</div>;", "x = React.createElement(\"div\", {\n  a: \"1\"\n}, \"x\", y);\n" },
        { "no attributes", "x = <div/>;", "x = React.createElement(\"div\", null);\n" },
        { "fragment", "x = <>a</>;", "x = React.createElement(React.Fragment, null, \"a\");\n" },
        { "empty expression child", "x = <p>{}</p>;", "x = React.createElement(\"p\", null);\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visit_and_print(c.source, classic), c.expected) << c.name;
}

TEST(JsxLowering, AutomaticRuntime)
{
    VisitSetup automatic;
    automatic.loader = Loader::jsx;
    struct JsxCase {
        const char* name;
        const char* source;
        const char* call;
        const char* import; // where the runtime names come from
    };
    // Children are part of the properties here: a single one is stored directly with jsx, two are
    // put in an array with jsxs. The key is taken out and passed as the third argument. After a
    // spread that is not possible without changing which key wins, because p may contain one too,
    // so the element falls back to createElement from react itself. An object literal that is
    // spread has known properties and is merged in.
    const JsxCase cases[] = {
        { "key and one child", "x = <div key=\"k\" a={1}>x</div>;", "x = jsx(\"div\", {\n  a: 1,\n  children: \"x\"\n}, \"k\");\n",
          "import { jsx } from \"react/jsx-runtime\";\n" },
        { "static children", "x = <div>{a}{b}</div>;", "x = jsxs(\"div\", {\n  children: [\n    a,\n    b\n  ]\n});\n",
          "import { jsxs } from \"react/jsx-runtime\";\n" },
        { "key after spread", "x = <div {...p} key=\"k\"/>;", "x = createElement(\"div\", {\n  ...p,\n  key: \"k\"\n});\n",
          "import { createElement } from \"react\";\n" },
        { "spread object flattened", "x = <div {...{a: 1}}>x</div>;", "x = jsx(\"div\", {\n  a: 1,\n  children: \"x\"\n});\n",
          "import { jsx } from \"react/jsx-runtime\";\n" },
        { "fragment", "x = <>a</>;", "x = jsx(Fragment, {\n  children: \"a\"\n});\n",
          "import { jsx, Fragment } from \"react/jsx-runtime\";\n" },
    };
    // Call and import are looked for separately, so a row fails when the right function is called
    // but imported from the wrong module or not at all.
    for (const JsxCase& c : cases) {
        const std::string out = visit_and_print(c.source, automatic);
        EXPECT_NE(out.find(c.call), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.import), std::string::npos) << c.name << "\n" << out;
    }
    VisitSetup dev = automatic;
    dev.jsx_development = true;
    // The development function stands in for both jsx and jsxs. The arguments after the properties
    // are the key, whether the children are static, the source position and this; two children in
    // braces make the static flag true.
    const std::string out = visit_and_print("x = <div>{a}{b}</div>;", dev);
    EXPECT_NE(out.find("x = jsxDEV(\"div\", {\n  children: [\n    a,\n    b\n  ]\n}, undefined, true, undefined, this);\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("import { jsxDEV } from \"react/jsx-dev-runtime\";\n"), std::string::npos) << out;
}

TEST(JsxLowering, RuntimeImportSlots)
{
    using Kind = JsxImportSymbols::Kind;
    // Fills the given slots with placeholder symbols and joins the reported import names, each
    // followed by a blank, which explains the blank at the end of the expected strings.
    auto names_of = [](std::initializer_list<Kind> filled) {
        JsxImportSymbols slots;
        for (Kind kind : filled)
            slots.slots[kind] = Ref::make(0, uint32_t(kind));
        std::string joined;
        for (std::string_view name : slots.runtime_import_names())
            joined += std::string(name) + " ";
        return joined;
    };
    // The names come from the runtime module, so createElement is not among them; AutomaticRuntime
    // shows it being imported from react. With both jsx and jsxDEV filled, jsx is the one
    // reported.
    EXPECT_EQ(names_of({ Kind::jsxDEV, Kind::Fragment }), "jsxDEV Fragment ");
    EXPECT_EQ(names_of({ Kind::jsx, Kind::jsxs, Kind::Fragment }), "jsx jsxs Fragment ");
    EXPECT_EQ(names_of({ Kind::jsx, Kind::jsxDEV, Kind::createElement }), "jsx ");
    JsxImportSymbols slots;
    slots.slots[Kind::Fragment] = Ref::make(0, 7);
    // A lookup by name finds a filled slot. It comes back empty both for JSX, which differs in
    // case from the slot names, and for jsx, whose slot exists but was not filled.
    EXPECT_EQ(slots.get_by_name("Fragment"), Ref::make(0, 7));
    EXPECT_FALSE(slots.get_by_name("JSX"));
    EXPECT_FALSE(slots.get_by_name("jsx"));
}

TEST(JsxLowering, OneSymbolPerRuntimeName)
{
    logger::Log log;
    std::string text = "x = <a/>; y = <b/>;";
    logger::Source source("input.jsx", "file", text);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    JSXPragma jsx;
    // Fixes the production function, as development mode would use jsxDEV and the count below
    // would find no symbol called jsx.
    jsx.development = false;
    ParserOptions options = ParserOptions::init(jsx, Loader::jsx);
    options.bundle = true;
    Parser parser(log, source, std::move(options));
    std::optional<ParseResult> result = parser.parse();
    ASSERT_TRUE(result);
    // Two elements must share one symbol with two uses. With a symbol for each element, the same
    // name would be imported twice and the uses would be split between them.
    uint32_t symbols = 0, uses = 0;
    for (const Symbol& sym : result->symbols)
        if (sym.declared_name == "jsx") {
            ++symbols;
            uses += sym.use_count_estimate;
        }
    EXPECT_EQ(symbols, 1u);
    EXPECT_EQ(uses, 2u);
}

TEST(StandardDecorators, ThroughTheVisitPass)
{
    VisitSetup js;
    js.loader = Loader::js;
    // The binding's name is the class's name; the generated names are declared ahead of the statement.
    const std::string printed = visit_and_print("var C = @dec class { @d m() {} };", js);
    // The runtime helpers' import comes first; the statement follows it.
    ASSERT_TRUE(printed.starts_with("import {")) << printed;
    // Drops the import line, whose list of helpers is not the subject here, so that the rest can
    // be compared exactly.
    const std::string out = printed.substr(printed.find('\n') + 1);
    EXPECT_EQ(out,
              "var _class, _init, _dec, _dec2;\n"
              "var C = (_dec = [dec], _dec2 = [d], _init = __decoratorStart(undefined), _class = class C {\n"
              "  constructor() {\n    __runInitializers(_init, 5, this);\n  }\n  m() {}\n"
              "}, __decorateElement(_init, 1, \"m\", _dec2, _class), _class = __decorateElement(_init, 0, \"C\", _dec, _class), "
              "__runInitializers(_init, 1, _class), __decoratorMetadata(_init, _class), _class);\n");
    // An unnamed default-exported class is named "default" for its decorators.
    const std::string unnamed = visit_and_print("export default @dec class {}", js);
    // The word default cannot name a class, yet the decorator has to receive it, just like the
    // hints in HintsThatCannotNameAClass. The search stops before the last argument, so the
    // generated variable name stays open.
    EXPECT_NE(unnamed.find("= __decorateElement(_init, 0, \"default\", _dec, "), std::string::npos) << unnamed;
    // A static block moved out of the class reads the lowered private member.
    const std::string moved = visit_and_print("class A { @d m() {} #p = 1; static { a.b.#p; } }", js);
    // A private name is a syntax error outside its class body, so moving the static block works
    // just because a.b.#p has become __privateGet. The match also fixes the order: elements
    // decorated, metadata set, then the static code.
    EXPECT_NE(moved.find("__decorateElement(_init, 1, \"m\", _dec, A);\n__decoratorMetadata(_init, A);\n__privateGet(a.b, _p);\n"), std::string::npos) << moved;
}

TEST(ClassVisiting, ShadowingNamesAndParameterProperties)
{
    // In a named class the static this can be replaced by the class name; in an unnamed one that
    // would need a new name, and code can observe that. Parameter properties turn into a field
    // declaration and an assignment. The assignments go directly behind super(), since this cannot
    // be used before it in a derived class, and so bar() already sees the values. The parameter z
    // has no modifier and stays an ordinary parameter.
    const Case cases[] = {
        { "unused name", "(class {});", "(class {\n});\n" },
        // Static code that stays in the class keeps `this`: a generated name would be the class's `name`.
        { "static this of an unnamed class stays", "(class { static x = this });", "(class {\n  static x = this;\n});\n" },
        { "instance this stays", "(class { x = this });", "(class {\n  x = this;\n});\n" },
        { "an unnamed default-exported class stays unnamed", "export default class { static y = this }",
          "export default class {\n  static y = this;\n}\n" },
        { "a named class's static this", "(class A { static x = this });", "(class A {\n  static x = A;\n});\n" },
        { "parameter properties",
          "class B extends A { constructor(public x, private y, z) { foo(); super(); bar(); } }",
          "class B extends A {\n  x;\n  y;\n  constructor(x, y, z) {\n    foo();\n    super();\n    this.x = x;\n"
          "    this.y = y;\n    bar();\n  }\n}\n" },
        { "a parameter property is a plain name", "class C { constructor(public {a}) {} }",
          "<error: Expected identifier but found \"{\">" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visit_and_print(c.source), c.expected) << c.name;
}

// The language forbids arguments in a static block, which has no call to take them from. The
// loader is set to plain script here, so the error does not depend on TypeScript syntax.
TEST(ClassVisiting, ArgumentsInStaticBlockIsAnError)
{
    EXPECT_EQ(visit_and_print("class A { static { arguments } }", { Loader::js }), "<error: Cannot access \"arguments\" here>");
}

} // namespace
} // namespace kiv::parser
