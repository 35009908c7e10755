// The formatter's property walks (own in order, own sorted, with prototypes) and the walk over an
// array of byte views.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/formatter_walks.h"
#include "engine_fixture.h"

namespace kiv {
namespace {

// Runs one of the walks over the object a script yields and collects the reports as text, so a
// test can compare names, values and order at once.
class FormatterWalksTest : public test::EngineTest {
protected:
    using Walker = void (*)(EncodedJSValue, JSC::JSGlobalObject*, void*, FormatterPropertyCallback);

    // "name=value" per reported property (value as String(value); accessors as "accessor").
    std::vector<std::string> walk(Walker walker, std::string_view script)
    {
        EncodedJSValue object = eval_ok(script);
        seen.clear();
        // The walker takes a plain function pointer, so the lambda cannot capture anything; `this`
        // travels through the context argument instead.
        walker(object, global, this, [](JSC::JSGlobalObject*, void* context, const HostString* name, EncodedJSValue value, bool is_symbol, bool) {
            auto* self = static_cast<FormatterWalksTest*>(context);
            // The pointer word can carry tag bits beside the address, so it is masked before use.
            // The length is passed because the text need not end in a zero.
            std::string text(reinterpret_cast<const char*>(name->ptr & HostString::address_mask), name->len);
            JSC::JSValue decoded = bridge::decode(value);
            // An accessor is reported as the engine's internal GetterSetter cell. That is not a
            // script value, so it must not reach String.
            std::string shown = decoded.isCell() && decoded.asCell()->type() == JSC::GetterSetterType ? "accessor" : self->text_of(value);
            self->seen.push_back((is_symbol ? "@" : "") + text + "=" + shown);
        });
        return seen;
    }

    // Filled by the callback during a walk and cleared before the next one.
    std::vector<std::string> seen;
};

using Names = std::vector<std::string>;

// Compares what the walks leave out. The non-index walk skips constructor, length and index keys;
// the ordered walk skips constructor but keeps length. Sorting puts a before b, while the symbol
// still comes after the names. Object.prototype reports nothing because its own properties are not
// enumerable.
TEST_F(FormatterWalksTest, OrderAndSorting)
{
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "({ b: 1, a: 2, c: 3, [Symbol('s')]: 4 })"), (Names { "b=1", "a=2", "c=3", "@s=4" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyOrdered, "({ b: 1, a: 2, c: 3 })"), (Names { "a=2", "b=1", "c=3" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "({ constructor: 1, length: 2, x: 3 })"), (Names { "x=3" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyOrdered, "({ constructor: 1, length: 2 })"), (Names { "length=2" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "Object.prototype"), Names {});
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "5"), Names {});
    // The non-index walk leaves an array's elements alone, however many there are.
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "Object.assign(new Array(1e6).fill(0), { extra: 3 })"), (Names { "extra=3" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "({ 0: 'z', x: 1 })"), (Names { "x=1" }));
    // The printers' walks leave no name out.
    EXPECT_EQ(walk(JSValue__forEachPropertyInOrder, "({ constructor: 1, length: 2, 0: 'z', x: 3 })"), (Names { "0=z", "constructor=1", "length=2", "x=3" }));
    EXPECT_EQ(walk(JSValue__forEachPropertySorted, "({ b: 1, constructor: 2, a: 3, [Symbol('s')]: 4 })"), (Names { "a=3", "b=1", "constructor=2", "@s=4" }));
    EXPECT_EQ(walk(JSValue__forEachPropertyInOrder, "Object.prototype"), Names {});
}

// A walk must not run user getters: calls stays 0 after the object with g was walked. Proxy traps
// do run, and when one throws, the walk reports nothing and leaves no exception pending for the
// caller.
TEST_F(FormatterWalksTest, GettersAreNotRunAndThrowsAreCleared)
{
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "globalThis.calls = 0; ({ get g() { calls++; return 1 } })"), (Names { "g=accessor" }));
    EXPECT_EQ(text_of(eval_ok("calls")), "0");
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "new Proxy({}, { ownKeys() { throw new Error('keys') } })"), Names {});
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(walk(JSValue__forEachPropertyNonIndexed, "new Proxy({ a: 1 }, { getOwnPropertyDescriptor() { throw new Error('d') } })"), Names {});
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

// A name found on the object hides the same name further up, so own is reported as 1 and not again
// as 9. The loop in the second case builds a chain of six objects with p0 on the outermost; p5
// sits on the sixth and is therefore not reported.
TEST_F(FormatterWalksTest, WithPrototypes)
{
    EXPECT_EQ(walk(JSValue__forEachPropertyWithPrototypes,
                  "function P() { this.own = 1 }; P.prototype.shared = 2; P.prototype.own = 9; new P"),
        (Names { "own=1", "shared=2" }));
    // Five objects at most: own, then four prototypes.
    EXPECT_EQ(walk(JSValue__forEachPropertyWithPrototypes,
                  "let o = { p5: 5 }; for (let i = 4; i >= 0; i--) o = Object.assign(Object.create(o), { ['p' + i]: i }); o"),
        (Names { "p0=0", "p1=1", "p2=2", "p3=3", "p4=4" }));
}

TEST_F(FormatterWalksTest, ArrayOfByteViews)
{
    std::vector<size_t> lengths;
    auto callback = [](void* context, EncodedJSValue, const uint8_t*, size_t length) { static_cast<std::vector<size_t>*>(context)->push_back(length); };
    EncodedJSValue views = eval_ok("[new Uint8Array(4), new DataView(new ArrayBuffer(2))]");
    // With true the buffers stay pinned after the walk, so the loop below has to unpin both views.
    // The calls that pass false have nothing to release.
    EXPECT_EQ(JSArray__forEachArrayBufferView(global, views, true, &lengths, callback), buffer_list_done);
    // The lengths are in bytes, and a DataView counts as a view like a typed array.
    EXPECT_EQ(lengths, (std::vector<size_t> { 4, 2 }));
    JSC::JSValue array = bridge::decode(views);
    for (unsigned i = 0; i < 2; i++)
        JSArrayBufferView__unpinBuffer(bridge::encode(JSC::asObject(array)->getIndex(global, i)));

    lengths.clear();
    EXPECT_EQ(JSArray__forEachArrayBufferView(global, eval_ok("[new Uint8Array(3), 'text']"), false, &lengths, callback), buffer_list_not_views);
    // The view before the text had already reached the callback when the walk stopped, so a caller
    // that gets buffer_list_not_views must expect partial results.
    EXPECT_EQ(lengths, (std::vector<size_t> { 3 }));
    // A single view is not an array of views and gets the same answer as an array with a wrong
    // element.
    EXPECT_EQ(JSArray__forEachArrayBufferView(global, eval_ok("new Uint8Array(1)"), false, &lengths, callback), buffer_list_not_views);
    EXPECT_EQ(JSArray__forEachArrayBufferView(global, eval_ok("[1]"), false, &lengths, callback), buffer_list_not_views);
}

}  // namespace
}  // namespace kiv
