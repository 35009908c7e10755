/*
 * Converts hand-built syntax trees into script values and inspects the results from script. A
 * builder owns the nodes, the conversion walks them, and the fixture publishes the converted value
 * as a global that a script expression then examines. The cases cover key order and naming,
 * surrogates, shared and cyclic nodes, and nesting too deep for the stack. Two smaller checks
 * stand beside them: source map digits and the error for conflicting promise modes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "toolchain/sourcemap/vlq.h"
#include "vm/process/process_object.h"
#include "vm/services/data_tree_value.h"
#include "module/builtins/test_module.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

TEST(SourceMapVlq, VlqDigits)
{
    // The sign goes in the lowest bit and the rest is cut into five-bit groups, lowest first, with
    // 32 added to each digit that has a successor. So 16 becomes 32, giving 0 + 32 (g) and then 1
    // (B). INT32_MIN has magnitude 2^31, which needs 33 bits once shifted, so the encoder cannot
    // work in 32 bits.
    const struct {
        int32_t value;
        const char* digits;
    } rows[] = { { 0, "A" }, { 1, "C" }, { -1, "D" }, { 16, "gB" }, { INT32_MIN, "hgggggE" }, { INT32_MAX, "+/////D" } };
    for (const auto& row : rows)
        EXPECT_EQ(sourcemap::encode_vlq(row.value).view(), row.digits) << row.value;
}

// Trees built by hand: payloads live in the test's vectors.
struct TreeBuilder {
    // An Expr holds only a raw pointer to its payload. Each payload is allocated separately, so
    // its address stays the same when these vectors grow, and the builder must outlive every use
    // of its trees.
    std::vector<std::unique_ptr<ast::EArray>> arrays;
    std::vector<std::unique_ptr<ast::EObject>> objects;
    std::vector<std::unique_ptr<ast::EString>> strings;
    std::vector<std::unique_ptr<std::vector<ast::Expr>>> item_lists;
    std::vector<std::unique_ptr<std::vector<ast::Property>>> property_lists;

    ast::Expr string(std::string_view text)
    {
        strings.push_back(std::make_unique<ast::EString>(ast::EString::from_utf8(text)));
        ast::Expr e = ast::Expr::init_tag(ast::ExprTag::e_string, 0);
        e.data.payload = strings.back().get();
        return e;
    }
    ast::Expr array(std::vector<ast::Expr> items)
    {
        // The list is moved to the heap first and its data pointer taken afterwards. Elements may
        // be overwritten later, but growing the list would leave items.ptr dangling.
        item_lists.push_back(std::make_unique<std::vector<ast::Expr>>(std::move(items)));
        arrays.push_back(std::make_unique<ast::EArray>());
        arrays.back()->items.ptr = item_lists.back()->data();
        arrays.back()->items.len = static_cast<uint32_t>(item_lists.back()->size());
        ast::Expr e = ast::Expr::init_tag(ast::ExprTag::e_array, 0);
        e.data.payload = arrays.back().get();
        return e;
    }
    ast::Expr object(std::vector<std::pair<std::string_view, ast::Expr>> entries)
    {
        std::vector<std::pair<ast::Expr, ast::Expr>> keyed;
        for (auto& [key, value] : entries)
            keyed.emplace_back(string(key), value);
        return object_with_keys(std::move(keyed));
    }
    // Takes keys as expressions, so a test can use null, numbers, arrays or objects as keys;
    // object() wraps its text keys and ends up here.
    ast::Expr object_with_keys(std::vector<std::pair<ast::Expr, ast::Expr>> entries)
    {
        auto list = std::make_unique<std::vector<ast::Property>>();
        for (auto& [key, value] : entries) {
            ast::Property property;
            property.key = key;
            property.value = value;
            list->push_back(property);
        }
        property_lists.push_back(std::move(list));
        objects.push_back(std::make_unique<ast::EObject>());
        // Read only once the list is complete, since a push_back could move the properties.
        objects.back()->properties.ptr = property_lists.back()->data();
        objects.back()->properties.len = static_cast<uint32_t>(property_lists.back()->size());
        ast::Expr e = ast::Expr::init_tag(ast::ExprTag::e_object, 0);
        e.data.payload = objects.back().get();
        return e;
    }
};

class DataTreeTest : public vm_test::ScriptVmTest {
protected:
    // Each call replaces the global "tree" before the source runs, so the expression sees the
    // value passed here and not an earlier one.
    std::string run(std::string_view source, JSC::JSValue value)
    {
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "tree"_s), value);
        return text_of(eval(source));
    }
};

TEST_F(DataTreeTest, ValuesOfEveryNodeKind)
{
    TreeBuilder b;
    ast::Expr big = ast::Expr::init_tag(ast::ExprTag::e_big_int, 0);
    ast::Expr root = b.object({
        { "n", b.array({ ast::Expr::number(1, 0), ast::Expr::number(2.5, 0), ast::Expr::number(-0.0, 0) }) },
        { "s", b.string("h\xc3\xa9") },
        { "t", ast::Expr::boolean(true, 0) },
        { "z", ast::Expr::init_tag(ast::ExprTag::e_null, 0) },
        { "u", ast::Expr::init_tag(ast::ExprTag::e_undefined, 0) },
        { "big", big },
        { "7", b.string("index-like") },
        { "__proto__", b.string("plain") },
    });
    // The expected text reflects script rules: the integer-like key "7" is listed before the
    // others, and JSON writes -0 as 0, hence the separate Object.is check. Undefined prints as
    // null inside a JSON array. "__proto__" has to become an own property and leave the prototype
    // alone.
    auto conversion = data_tree::to_js_value(global, root);
    ASSERT_FALSE(conversion.failed);
    EXPECT_EQ(run("JSON.stringify([Object.keys(tree), tree.n, Object.is(tree.n[2], -0), tree.s, tree.t, tree.z, tree.u, tree.big, tree[7],"
                  " Object.getPrototypeOf(tree) === Object.prototype, Object.getOwnPropertyDescriptor(tree, '__proto__').value])",
                  bridge::decode(conversion.value)),
        "[[\"7\",\"n\",\"s\",\"t\",\"z\",\"u\",\"big\",\"__proto__\"],[1,2.5,0],true,\"hé\",true,null,null,null,\"index-like\",true,\"plain\"]");
}

TEST_F(DataTreeTest, KeysThatAreNoStringsAreNamedWithoutScriptCode)
{
    // A script's own toString is not asked: the names are those of the default conversions.
    eval("globalThis.savedToStrings = [Array.prototype.toString, Object.prototype.toString];"
         "Array.prototype.toString = Object.prototype.toString = () => { throw new Error('asked') }");
    TreeBuilder b;
    ast::Expr null_key = ast::Expr::init_tag(ast::ExprTag::e_null, 0);
    // The names follow the usual string conversions: -0 becomes "0", which is an index and so
    // comes first in the output. The nested array flattens to "a", "b", an empty part for null,
    // and "7", giving "a,b,,7".
    ast::Expr root = b.object_with_keys({
        { null_key, ast::Expr::number(1, 0) },
        { ast::Expr::boolean(true, 0), ast::Expr::number(2, 0) },
        { ast::Expr::number(1.5, 0), ast::Expr::number(3, 0) },
        { ast::Expr::number(-0.0, 0), ast::Expr::number(4, 0) },
        { b.array({ b.string("a"), b.array({ b.string("b"), null_key }), ast::Expr::number(7, 0) }), ast::Expr::number(5, 0) },
        { b.object({}), ast::Expr::number(6, 0) },
        { b.string(""), ast::Expr::number(7, 0) },
    });
    auto conversion = data_tree::to_js_value(global, root);
    // The built-ins are put back before the assertion, because a failed ASSERT leaves the test at
    // once and would skip the restore.
    eval("[Array.prototype.toString, Object.prototype.toString] = savedToStrings; delete globalThis.savedToStrings");
    ASSERT_FALSE(conversion.failed);
    EXPECT_EQ(run("Reflect.ownKeys(tree).map(k => k + '=' + tree[k]).join(' ')", bridge::decode(conversion.value)),
        "0=4 null=1 true=2 1.5=3 a,b,,7=5 [object Object]=6 =7");
}

TEST_F(DataTreeTest, EscapedSurrogatesAreTheirCodeUnits)
{
    // The readers write an escaped lone surrogate in its three-byte form; other invalid bytes are
    // U+FFFD.
    TreeBuilder b;
    // ED A0 80 is D800 and ED BF BF is DFFF, each alone, while the stray FF becomes FFFD. The last
    // string holds D83D followed by DE00, which script iteration joins into the single code point
    // 1F600.
    ast::Expr root = b.array({ b.string("\xED\xA0\x80"), b.string("x\xED\xBF\xBFy\xFFz"), b.string("\xED\xA0\xBD\xED\xB8\x80") });
    auto conversion = data_tree::to_js_value(global, root);
    ASSERT_FALSE(conversion.failed);
    EXPECT_EQ(run("tree.map(s => [...s].map(c => c.codePointAt(0).toString(16)).join(' ')).join('|')", bridge::decode(conversion.value)),
        "d800|78 dfff 79 fffd 7a|1f600");
}

TEST_F(DataTreeTest, SharedAndSelfContainingPayloadsStayShared)
{
    TreeBuilder b;
    ast::Expr shared = b.object({ { "k", ast::Expr::number(1, 0) } });
    // The second element is a placeholder for the array itself. It is patched through
    // item_lists.back(), which is this array's list only until the next call of array(). To
    // convert such a loop, the new script array has to be known before its elements are visited.
    ast::Expr loop = b.array({ ast::Expr::number(0, 0), ast::Expr::number(0, 0) });
    (*b.item_lists.back())[1] = loop;  // the array holds itself
    ast::Expr root = b.array({ shared, shared, loop });
    auto conversion = data_tree::to_js_value(global, root);
    ASSERT_FALSE(conversion.failed);
    EXPECT_EQ(run("[tree[0] === tree[1], tree[2][1] === tree[2], tree[0].k].join()", bridge::decode(conversion.value)), "true,true,1");
}

TEST_F(DataTreeTest, DeepNestingThrowsStackOverflow)
{
    // The payloads sit in flat vectors and point to each other with raw pointers, so destroying
    // half a million nested arrays does not recurse, and only the conversion is put under stack
    // pressure.
    TreeBuilder b;
    ast::Expr node = ast::Expr::number(1, 0);
    for (int i = 0; i < 500000; ++i)
        node = b.array({ node });
    // An empty value is the sign of failure here, and the RangeError is left pending on the VM for
    // the caller to take.
    EXPECT_EQ(data_tree::to_js_value_or_throw(global, node), js_value::empty);
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    ASSERT_TRUE(scope.exception());
    JSC::JSValue error = scope.exception()->value();
    scope.clearException();
    std::string text = error.toWTFString(global).utf8().data();
    EXPECT_NE(text.find("RangeError"), std::string::npos) << text;
}

TEST_F(DataTreeTest, PromiseModeConflictNamesBothSteps)
{
    // Returns the pending error's text and clears it, so the next call starts clean; "(none)"
    // makes a missing throw show up as a mismatch. Flags of 1 name resolvesTo as the earlier step,
    // and 0xfe, whose lowest bit is clear, names rejectsTo.
    auto message = [&](uint8_t flags, std::string_view step) {
        expect_static::throw_promise_mode_conflict(global, flags, step);
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        if (!scope.exception())
            return std::string("(none)");
        JSC::JSValue error = scope.exception()->value();
        scope.clearException();
        return std::string(error.toWTFString(global).utf8().data());
    };
    EXPECT_EQ(message(1, "rejects"), "Error: expect.rejects: already called expect.resolvesTo on this chain");
    EXPECT_EQ(message(0xfe, "resolves"), "Error: expect.resolves: already called expect.rejectsTo on this chain");
}

}  // namespace
}  // namespace kiv
