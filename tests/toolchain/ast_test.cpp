/*
 * Checks the syntax tree built on those stores: name and operator tables, node construction,
 * object and path lookups, string handling and the conversions between node kinds. An Expr is a
 * small handle with a tag and a location; numbers, booleans and identifiers sit inside it, while
 * other kinds point to a payload in the thread's store. Copies of such a handle share the payload,
 * so an edit made through one is seen through the others. Payloads are valid only until the store
 * is reset, which happens before each fixture test.
 */
#include "toolchain/ast.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::ast {
namespace {

// There is no TearDown: the stores outlive a test and the next SetUp empties them, so no node may
// be kept from one test to another.
class Ast : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
    }
};

// The string node refers to the given bytes without copying them, so the text must outlive the
// node. The literals used here do.
Expr str(std::string_view text, int32_t loc = 0) { return append_string(EString::from_utf8(text), loc); }
Expr num(double value) { return Expr::number(value, 0); }

// Appends without looking for an existing key, so duplicate keys would both be kept, unlike with
// put.
Expr object_of(std::initializer_list<std::pair<std::string_view, Expr>> entries)
{
    // The empty record is copied into the store first and then filled through the handle. Changes
    // to the original record would not reach the stored one.
    Expr object = append_object(EObject {}, 0);
    for (const auto& [key, value] : entries) {
        Property property;
        property.key = str(key);
        property.value = value;
        object.as<EObject>()->properties.append(property);
    }
    return object;
}

Expr array_of(std::initializer_list<Expr> items)
{
    Expr array = append_array(EArray {}, 0);
    for (Expr item : items)
        array.as<EArray>()->items.append(item);
    return array;
}

TEST(AstTables, TagNamesOperatorsAndLoaders)
{
    // Numbers are checked next to names because code that casts a raw value depends on the
    // numbering. Renumbering the tags must fail here.
    EXPECT_EQ(tag_name(ExprTag::e_branch_boolean), "e_branch_boolean");
    EXPECT_EQ(tag_name(static_cast<ExprTag>(24)), "e_branch_boolean");
    EXPECT_EQ(tag_name(static_cast<ExprTag>(27)), "e_string");
    EXPECT_EQ(tag_name(static_cast<ExprTag>(43)), "e_name_of_symbol");
    EXPECT_EQ(tag_name(static_cast<StmtTag>(32)), "s_lazy_export");
    EXPECT_EQ(tag_name(StmtTag::s_block), "s_block");

    // Codes 7 and 9 share the text -- and differ only in level, prefix against postfix, so text
    // alone does not identify an operator. The backslash in "?\?=" keeps the three characters from
    // being read as the trigraph for #.
    struct Case {
        uint8_t code;
        std::string_view text;
        Level level;
        bool keyword;
    } ops[] = {
        {0, "+", Level::prefix, false},        {5, "typeof", Level::prefix, true},
        {7, "--", Level::prefix, false},       {9, "--", Level::postfix, false},
        {10, "++", Level::postfix, false},     {16, "**", Level::exponent, false},
        {21, "in", Level::relational, true},   {22, "instanceof", Level::relational, true},
        {30, "??", Level::nullish, false},     {31, "||", Level::logical_or, false},
        {33, "|", Level::bitwise_or, false},   {34, "&", Level::bitwise_and, false},
        {35, "^", Level::bitwise_xor, false},  {36, ",", Level::comma, false},
        {37, "=", Level::assign, false},       {50, "?\?=", Level::assign, false},
        {52, "&&=", Level::assign, false},
    };
    for (const Case& c : ops) {
        const OpEntry& entry = op_entry(static_cast<OpCode>(c.code));
        EXPECT_EQ(entry.text, c.text) << int(c.code);
        EXPECT_EQ(entry.level, c.level) << int(c.code);
        EXPECT_EQ(entry.is_keyword, c.keyword) << int(c.code);
    }
    // A higher level binds tighter: a ^ b & c groups as a ^ (b & c), so xor must compare lower
    // than and.
    EXPECT_LT(Level::bitwise_xor, Level::bitwise_and);
    EXPECT_LT(Level::nullish, Level::logical_or);

    EXPECT_EQ(loader_display_name(static_cast<Loader>(14)), "Kivsh");
    EXPECT_EQ(loader_display_name(Loader::sqlite_embedded), "SqliteEmbedded");
    EXPECT_EQ(uint8_t(Loader::sqlite_embedded), 16);
    EXPECT_EQ(uint8_t(Loader::md), 20);
}

// Case is ignored and one leading dot is dropped, so ".MTS" matches but "..js" does not. The rest
// must match a whole name: "J" is too short and "SQLITE_EMBEDDED_" is one character too long.
TEST(AstTables, LoaderFromName)
{
    struct Case {
        std::string_view name;
        Loader loader;
    } cases[] = {
        {".MTS", Loader::ts},        {"J", Loader::none},         {"SQLITE_EMBEDDED_", Loader::none},
        {"SQLITE_EMBEDDED", Loader::sqlite_embedded},             {"", Loader::none},
        {".", Loader::none},         {"markdown", Loader::md},    {".txt", Loader::text},
        {"Node", Loader::napi},      {"cjs", Loader::js},         {"sh", Loader::kivsh},
        {"..js", Loader::none},      {"json5", Loader::json5},    {"xyz", Loader::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loader_from_name(c.name), c.loader) << c.name;
}

TEST_F(Ast, InlineNodesNeedNoStoreSpace)
{
    // There may be no block before the first append, which counts as 0 bytes used.
    uint64_t before = ExprStore::get()->current_block() ? ExprStore::get()->current_block()->used : 0;
    Expr n = Expr::number(2.5, 10);
    Expr b = Expr::boolean(true, 11);
    Expr id = Expr::identifier(ExprTag::e_identifier, Ref::make(3, 9), 12);
    uint64_t after = ExprStore::get()->current_block() ? ExprStore::get()->current_block()->used : 0;
    EXPECT_EQ(before, after);
    EXPECT_EQ(n.number_value(), 2.5);
    EXPECT_TRUE(b.boolean_value());
    EXPECT_EQ(id.ref().source_index(), 3u);
    EXPECT_EQ(id.ref().inner_index(), 9u);

    Expr absent;
    EXPECT_TRUE(absent.is_absent());
    // Absence is a tag value of its own, 255, and is_absent looks at nothing else.
    EXPECT_EQ(uint8_t(absent.tag), 255);
    absent.data.payload = &absent; // other bytes do not matter
    EXPECT_TRUE(absent.is_absent());
    EXPECT_TRUE(n.is_present());
    EXPECT_TRUE(Stmt {}.is_absent());

    Expr s = str("x", 4);
    EXPECT_EQ(s.tag, ExprTag::e_string);
    EXPECT_EQ(s.loc, 4);
    // The block was still empty, so no alignment padding comes before the string and the growth is
    // exactly one record.
    EXPECT_EQ(ExprStore::get()->current_block()->used - after, sizeof(EString));
}

TEST(AstRef, EqualityIgnoresFlagBitsAndNullIsAllOnes)
{
    Ref a = Ref::make(1, 5);
    // Sets bits 28 and 30, which carry flags and not identity. Hash and equality must ignore the
    // same bits, or equal refs would land in different buckets.
    Ref flagged { a.bits | (uint64_t(5) << 28) };
    EXPECT_EQ(a, flagged);
    EXPECT_EQ(a.hash(), flagged.hash());
    EXPECT_EQ(a.tag(), Ref::Tag::symbol);
    EXPECT_TRUE(Ref::none().is_null());
    EXPECT_FALSE(a.is_null());
}

// Reading skips properties without a value, while writing searches by key alone. The same name can
// therefore resolve to different entries: get finds index 2 here, and set_string_property fills
// index 0.
TEST_F(Ast, ObjectQueriesAndEdits)
{
    // The first "name" has no value, so the second one answers.
    Expr object = append_object(EObject {}, 0);
    Property empty;
    empty.key = str("name");
    object.as<EObject>()->properties.append(empty);
    object.as<EObject>()->put("other", num(1));
    Property named;
    named.key = str("name", 30);
    named.value = str("second");
    object.as<EObject>()->properties.append(named);

    auto found = object.get("name");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 2u);
    // The location returned is that of the key, 30, and not that of the value.
    EXPECT_EQ(found->loc, 30);
    EXPECT_TRUE(found->expr.as<EString>()->eql_bytes("second"));
    EXPECT_TRUE(object.as<EObject>()->has("name"));
    EXPECT_FALSE(object.get("missing"));

    object.as<EObject>()->put("other", num(2)); // replaces
    EXPECT_EQ(object.as<EObject>()->properties.len, 3u);
    EXPECT_EQ(object.get_number("other")->first, 2);
    object.set_string_property("name", "first"); // key-only search: the value-less property matches
    EXPECT_TRUE(object.as<EObject>()->properties[0].value.as<EString>()->eql_bytes("first"));
    object.set_property("added", num(7));
    EXPECT_EQ(object.as<EObject>()->properties.len, 4u);
    // A key made by set_property has no place in the source text, which location -1 marks.
    EXPECT_EQ(object.as<EObject>()->properties[3].key.loc, -1);

    EXPECT_EQ(object.get_string(nullptr, "name")->first, "first");
    EXPECT_EQ(*object.get_string_cloned(nullptr, "name"), "first");
    // The typed getters return nothing when the value is of another kind; they do not convert the
    // number 2 to text.
    EXPECT_FALSE(object.get_string(nullptr, "other"));
    EXPECT_FALSE(object.get_object("other"));
    EXPECT_FALSE(num(1).get("x"));
    EXPECT_FALSE(append_object(EObject {}, 0).get("x"));
}

TEST_F(Ast, PathsAndIndexes)
{
    Expr array = array_of({});
    for (int i = 0; i < 12; ++i)
        array.as<EArray>()->items.append(num(i));
    Expr inner = object_of({{"b", array}, {"empty", array_of({})}, {"s", str("h\xC3\xA9")}});
    Expr root = object_of({{"a", inner}});

    // An underscore may separate digits, so 1_0 is 10. Index 12 is one past the end of the 12
    // items. 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 and wrongly return
    // the first item.
    struct Case {
        std::string_view path;
        std::optional<double> number;
    } cases[] = {
        {"a.b[1_0]", 10}, {"a.b[3]", 3}, {"a[_1]", std::nullopt}, {"a[1_]", std::nullopt},
        {"a.b[12]", std::nullopt}, {"a.b[x]", std::nullopt}, {"a.b[1", std::nullopt},
        {"a.missing", std::nullopt}, {"a.b[4294967296]", std::nullopt},
    };
    for (const Case& c : cases) {
        auto result = root.get_path(nullptr, c.path);
        // Ends the test on a mismatch, so the result is never read when it is empty.
        ASSERT_EQ(result.has_value(), c.number.has_value()) << c.path;
        if (c.number) {
            EXPECT_EQ(result->number_value(), *c.number) << c.path;
        }
    }
    EXPECT_EQ(root.get_path(nullptr, "a.b")->tag, ExprTag::e_array);
    EXPECT_EQ(root.get_array("a"), nullptr); // not an array
    EXPECT_NE(inner.get_array("b"), nullptr);
    // An empty array is reported like a missing one, so callers of get_array cannot tell the two
    // apart. Use get_path or get where that matters.
    EXPECT_EQ(inner.get_array("empty"), nullptr);

    // Strings index their UTF-8 bytes; objects match number or string keys.
    Expr byte = *root.get_path(nullptr, "a.s[2]");
    EXPECT_TRUE(byte.as<EString>()->eql_bytes("\xA9"));
    EXPECT_FALSE(root.get_path(nullptr, "a.s[3]"));
    Expr keyed = append_object(EObject {}, 0);
    Property numbered;
    numbered.key = num(2.7);
    numbered.value = str("two");
    keyed.as<EObject>()->properties.append(numbered);
    // A numeric key is cut to a whole number before comparing, so 2.7 answers to 2 and not to 3.
    // The text form passed beside it serves string keys.
    EXPECT_TRUE(keyed.get_index(2, "2", nullptr)->as<EString>()->eql_bytes("two"));
    EXPECT_FALSE(keyed.get_index(3, "3", nullptr));
}

TEST_F(Ast, StringContents)
{
    char16_t e_acute[] = {0xE9};
    EString wide = EString::from_utf16(e_acute, 1);
    // eql_bytes compares without converting: one UTF-16 unit against two bytes. eql is the one
    // that sees through the encoding.
    EXPECT_FALSE(wide.eql_bytes("\xC3\xA9")); // lengths differ
    EXPECT_TRUE(wide.eql(EString::from_utf8("\xC3\xA9")));
    // Strings that eql calls equal can hash differently when their encodings differ. Bring keys to
    // one encoding before using the hash for lookup.
    EXPECT_NE(wide.hash(), EString::from_utf8("\xC3\xA9").hash());
    EXPECT_EQ(wide.slice(nullptr), "\xC3\xA9");
    EXPECT_EQ(wide.to_owned_utf8_z(nullptr).data()[2], '\0');
    char16_t lone[] = {0xD800};
    // A surrogate without its partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(EString::from_utf16(lone, 1).slice(nullptr), "\xEF\xBF\xBD");
    // Converts in place: data, length and the encoding flag change together, so bytes can be read
    // directly afterwards.
    wide.to_utf8_if_utf16(nullptr);
    EXPECT_EQ(wide.is_utf16, 0);
    EXPECT_EQ(wide.bytes(), "\xC3\xA9");

    EString left = EString::from_utf8("foo");
    EString joined;
    // Joining links pieces instead of copying text. The total length is kept in rope_len, 3 + 3 +
    // 1 = 7 for the final string, and comparison walks the pieces.
    EString::push(joined, left, EString::from_utf8("bar"), false);
    EString all;
    EString::push(all, joined, EString::from_utf8("!"), true);
    EXPECT_EQ(all.rope_len, 7u);
    EXPECT_TRUE(all.eql_bytes("foobar!"));
    EXPECT_FALSE(all.eql_bytes("foobar?"));
    EXPECT_TRUE(joined.eql_bytes("foobar")); // the copy left the earlier rope alone
    EXPECT_FALSE(all.is_identifier(nullptr));
    // Flattens the chain into one piece. The comparisons above come first because after this call
    // they would no longer meet a rope.
    EXPECT_EQ(all.resolve_and_slice(nullptr), "foobar!");
    EXPECT_EQ(all.next, nullptr);
    EXPECT_TRUE(EString::from_utf8("a$_1").is_identifier(nullptr));

    // A single piece is left as it is.
    std::string_view piece = "x";
    EString single = EString::from_utf8(piece);
    single.resolve_rope(nullptr);
    EXPECT_EQ(single.data, piece.data());

    EXPECT_TRUE(is_ascii_identifier_utf16(u"$a9"));
    EXPECT_FALSE(is_ascii_identifier_utf16(u"9a"));
    EXPECT_FALSE(is_ascii_identifier_utf16(u""));
    // JavaScript itself accepts this letter in an identifier; the check refuses it because it
    // covers ASCII only.
    EXPECT_FALSE(is_ascii_identifier_utf16(u"a\u00e9"));
}

TEST_F(Ast, Builders)
{
    Expr x = Expr::identifier(ExprTag::e_identifier, Ref::make(0, 1), 5);
    // Absent entries are skipped. With one expression left there is nothing to join, so it comes
    // back unchanged and keeps its own location 5, not the 3 passed in.
    Expr items[] = {Expr::absent(), x, Expr::absent()};
    Expr joined = Expr::join_all_with_comma(items, 3);
    EXPECT_EQ(joined.tag, ExprTag::e_identifier);
    EXPECT_EQ(joined.loc, 5);

    Expr a = num(1), b = num(2), c = num(3);
    Expr comma = Expr::join_with_comma(a, b);
    EXPECT_EQ(comma.as<EBinary>()->op, OpCode::bin_comma);
    // (a, b) + c becomes a, (b + c); a + (b + c) becomes (a + b) + c.
    Expr reassociated = Expr::join_with_left_associative_op(OpCode::bin_add, comma, c);
    EXPECT_EQ(reassociated.as<EBinary>()->op, OpCode::bin_comma);
    EXPECT_EQ(reassociated.as<EBinary>()->right.as<EBinary>()->op, OpCode::bin_add);
    Expr right = append_binary(OpCode::bin_add, b, c, 0);
    Expr left_assoc = Expr::join_with_left_associative_op(OpCode::bin_add, a, right);
    EXPECT_EQ(left_assoc.as<EBinary>()->right.number_value(), 3);
    EXPECT_EQ(left_assoc.as<EBinary>()->left.as<EBinary>()->left.number_value(), 1);

    Stmt assign = Stmt::assign(x, num(4));
    EXPECT_EQ(assign.tag, StmtTag::s_expr);
    // The statement takes the location of its target.
    EXPECT_EQ(assign.loc, 5);
    EXPECT_EQ(assign.as<SExpr>()->value.as<EBinary>()->op, OpCode::bin_assign);
    // Nodes can also be placed in a heap chosen by the caller. They then live as long as that heap
    // and are untouched by store resets.
    mi_heap_t* heap = mi_heap_new();
    Stmt in_heap = Stmt::from_expr_in(heap, x);
    EXPECT_TRUE(mi_heap_contains_block(heap, in_heap.payload));
    Expr heap_string = Expr::init_string(EString::from_utf8("k"), 3, heap);
    EXPECT_TRUE(mi_heap_contains_block(heap, heap_string.data.payload));
    mi_heap_destroy(heap);
}

// Stands in for the parser's hook that turns a bound name into an expression. The context pointer
// is passed through and ignored here.
Expr identifier_callback(void*, int32_t loc, Ref ref) { return Expr::identifier(ExprTag::e_identifier, ref, loc); }

// A default value turns into an assignment, so the first item becomes an assignment of 9, and with
// has_spread set the last item becomes a spread.
TEST_F(Ast, BindingsBecomeAssignmentTargets)
{
    // Gives the item lists a block to allocate from. The matching pop at the end is needed so that
    // later tests do not inherit it.
    AstAllocator::push_store_heap();
    Binding first = Binding::init(BindingTag::b_identifier, BIdentifier {Ref::make(0, 1)}, 1);
    Binding rest = Binding::init(BindingTag::b_identifier, BIdentifier {Ref::make(0, 2)}, 4);
    BArray pattern;
    pattern.items.append(ArrayBindingItem {first, num(9)});
    pattern.items.append(ArrayBindingItem {rest, Expr::absent()});
    pattern.has_spread = true;
    pattern.is_single_line = true;
    Binding array = Binding::init(BindingTag::b_array, pattern, 0);
    // Only the address matters: a null context means that the wrapper was never wired and stops
    // the program.
    int context = 0;
    Expr e = array.to_expr(&context, identifier_callback);
    ASSERT_EQ(e.tag, ExprTag::e_array);
    EArray* items = e.as<EArray>();
    ASSERT_EQ(items->items.len, 2u);
    EXPECT_TRUE(items->is_single_line);
    EXPECT_EQ(items->items[0].as<EBinary>()->op, OpCode::bin_assign);
    EXPECT_EQ(items->items[1].tag, ExprTag::e_spread);

    BObject object_pattern;
    object_pattern.properties.append(PropertyBinding {PropertyBinding::is_spread, str("k"), rest, Expr::absent()});
    Expr o = Binding::init(BindingTag::b_object, object_pattern, 0).to_expr(&context, identifier_callback);
    ASSERT_EQ(o.tag, ExprTag::e_object);
    EXPECT_EQ(o.as<EObject>()->properties[0].kind, Property::spread);
    EXPECT_EQ(Binding {}.to_expr(&context, identifier_callback).tag, ExprTag::e_missing);
    // The failing call runs in a child process, so this process still reaches the pop below.
    EXPECT_DEATH(array.to_expr(nullptr, identifier_callback), "ToExprWrapper not wired");
    AstAllocator::pop_store_heap();
}

TEST_F(Ast, DefaultExportsBecomeExpressions)
{
    SExportDefault with_expr;
    with_expr.expr = num(1);
    EXPECT_EQ(with_expr.to_expr().number_value(), 1);

    SFunction function;
    function.func.flags = FunctionDef::is_async;
    SExportDefault with_function;
    with_function.stmt = Stmt::init(StmtTag::s_function, function, 8);
    Expr e = with_function.to_expr();
    EXPECT_EQ(e.tag, ExprTag::e_function);
    EXPECT_EQ(e.loc, 8);
    EXPECT_EQ(e.as<EFunction>()->func.flags, FunctionDef::is_async);
    // The function is moved, not copied, so the statement must not be used as a function after the
    // conversion.
    EXPECT_EQ(with_function.stmt.as<SFunction>()->func.flags, 0); // the record was emptied

    SExportDefault other;
    other.stmt = Stmt::init(StmtTag::s_if, SIf {}, 0);
    // Only certain statements have an expression form. The message names the tag, which is what
    // identifies the offending node.
    EXPECT_DEATH(other.to_expr(), "Unexpected statement type in default export: s_if");
}

TEST_F(Ast, DottedKeys)
{
    Expr root = append_object(EObject {}, 0);
    // Refers to the stored payload itself, so edits through it show up when reading from root.
    EObject& table = *root.as<EObject>();
    // A dotted key is a linked list from first part to last. It is built back to front because a
    // part points to the one after it, and those locals must outlive the calls.
    Rope c {str("c")};
    Rope bc {str("b"), &c};
    Rope abc {str("a"), &bc};
    // Missing tables are created along the way: a, then b inside it, then c. Asking again returns
    // the same payload and not a fresh one.
    auto created = table.get_or_put_object(abc);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->tag, ExprTag::e_object);
    EXPECT_EQ(root.get_path(nullptr, "a.b.c")->data.payload, created->data.payload);
    EXPECT_EQ(table.get_or_put_object(abc)->data.payload, created->data.payload);

    EXPECT_TRUE(table.set_rope(Rope {str("x"), nullptr}, num(1), nullptr));
    EXPECT_FALSE(table.set_rope(Rope {str("x"), nullptr}, num(2), nullptr)); // a value is there
    Rope y {str("y")};
    // Here x already holds the number 1, so there is no table to descend into and the call fails.
    EXPECT_FALSE(table.set_rope(Rope {str("x"), &y}, num(2), nullptr)); // x is not a table
    EXPECT_TRUE(table.set_rope(abc, num(3), nullptr) == false);         // c is a table, last key

    Rope list {str("list")};
    auto array = table.get_or_put_array(list);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->tag, ExprTag::e_array);
    // Gives the array a table to descend into: setting list.name below writes to this element and
    // not to the array itself.
    array->as<EArray>()->items.append(append_object(EObject {}, 0));
    Rope name {str("name")};
    Rope list_name {str("list"), &name};
    EXPECT_TRUE(table.set_rope(list_name, str("v"), nullptr));
    EXPECT_TRUE(root.get_path(nullptr, "list[0].name") == std::nullopt); // ".name" looks up an empty name first
    EXPECT_TRUE(array->as<EArray>()->items[0].get("name")->expr.as<EString>()->eql_bytes("v"));
    // An array as the last key is the exception to refusing an existing value: the number is
    // appended and the length goes from 1 to 2.
    EXPECT_TRUE(table.set_rope(list, num(5), nullptr)); // appends to the array
    EXPECT_EQ(array->as<EArray>()->items.len, 2u);
    EXPECT_FALSE(table.get_or_put_array(abc)); // the last key is a table
    // Key parts must be strings, so a number is refused.
    EXPECT_FALSE(table.get_or_put_object(Rope {num(1), nullptr}));
}

TEST_F(Ast, LoaderFromImportAttributes)
{
    // Builds the second argument of a dynamic import, such as { with: { type: "json" } }. The
    // outer key can be changed because "assert" is accepted as well.
    auto options = [](Expr type, std::optional<Expr> embed, std::string_view wrapper = "with") {
        Expr attributes = object_of({{"type", type}});
        if (embed)
            attributes.as<EObject>()->put("embed", *embed);
        return object_of({{wrapper, attributes}});
    };
    EXPECT_EQ(loader_from_import_attributes(options(str("json"), {})), Loader::json);
    EXPECT_EQ(loader_from_import_attributes(options(str("toml"), {}, "assert")), Loader::toml);
    // Only the string "true" selects the embedded form; the boolean true leaves plain sqlite.
    EXPECT_EQ(loader_from_import_attributes(options(str("sqlite"), Expr::boolean(true, 0))), Loader::sqlite);
    EXPECT_EQ(loader_from_import_attributes(options(str("sqlite"), str("true"))), Loader::sqlite_embedded);
    EXPECT_EQ(loader_from_import_attributes(options(num(1), {})), Loader::none);
    EXPECT_EQ(loader_from_import_attributes(num(1)), Loader::none);
}

TEST(AstStoresPerFile, ResetBetweenFilesReusesTheBlocks)
{
    // Runs on a new thread so that the first call has to create the store and the second finds it
    // and resets it.
    std::thread([] {
        ExprStore::create_or_reset();
        // A string record holds at least two pointers, so 20000 of them take well over the 114688
        // bytes of one block. The next node must still land at the start of the first block.
        for (int i = 0; i < 20000; ++i)
            str("x");
        auto* first = ExprStore::get()->first_block();
        ExprStore::create_or_reset(); // the next file
        Expr again = str("y");
        EXPECT_EQ(reinterpret_cast<unsigned char*>(again.data.payload), first->payload);
        ExprStore::destroy();
    }).join();
}

} // namespace
} // namespace kiv::ast
