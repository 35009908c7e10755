/*
 * Checks walking an object's properties from native code, both through the iterator class and
 * through the lower-level snapshot functions. The names are collected once at the start, while
 * each value is read when its step is reached, so changes made by script in between affect values
 * but add no names. The walk helper turns a whole iteration into a list of strings, which lets a
 * table compare the options. Errors can arise while collecting names or while reading a value, and
 * both leave the exception pending for the caller.
 */
#include "engine_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/property_iterator.h"

namespace kiv {
namespace {

class PropertyIteratorTest : public test::EngineTest {
protected:
    // "name=value" per step (values as String(value)); "!" for an exception.
    std::vector<std::string> walk(std::string_view source, PropertyIteratorOptions options = {})
    {
        EncodedJSValue object = eval_ok(source);
        auto iterator = JSPropertyIterator::init(global, object, options);
        EXPECT_TRUE(iterator.has_value());
        std::vector<std::string> out;
        while (true) {
            // A step has two layers: an error means that reading the property threw, and an empty
            // optional means that the names have run out. Both must be tested before the name is
            // taken out.
            auto step = iterator->next();
            if (!step) {
                out.push_back("!");
                EXPECT_TRUE(JSGlobalObject__hasException(global));
                // Table cases share one global, so the exception must be gone before the next case
                // runs.
                clear_all();
                break;
            }
            if (!*step)
                break;
            KivString name = **step;
            auto utf8 = name.toWTFString().utf8();
            std::string entry(utf8.data(), utf8.length());
            // An empty name has to carry the Empty tag, not just a length of zero.
            if (name.length() == 0) {
                EXPECT_EQ(name.tag, KivStringTag::Empty);
            }
            // The value belongs to the step just taken, so it is read before next is called again.
            // With include_value off it is not looked at.
            if (options.include_value)
                entry += "=" + text_of(iterator->value);
            out.push_back(entry);
        }
        return out;
    }
    using List = std::vector<std::string>;
};

TEST_F(PropertyIteratorTest, WalkCases)
{
    // By default the walk skips empty names, stays on own properties, includes indices and reads
    // values. Each options object below changes one of these.
    PropertyIteratorOptions keep_empty;
    keep_empty.skip_empty_name = false;
    PropertyIteratorOptions with_prototype;
    with_prototype.own_properties_only = false;
    PropertyIteratorOptions non_index;
    non_index.only_non_index_properties = true;
    PropertyIteratorOptions names_only;
    names_only.include_value = false;

    // In the deletion case the names a, b and c are collected first. Reading a runs a getter that
    // deletes b, so b is found missing and skipped, giving a=1 and c=3. When a getter throws, the
    // walk ends there and c is not reached. With names only, getters do not run, so even one that
    // throws does no harm.
    struct Case {
        const char* name;
        const char* source;
        PropertyIteratorOptions options;
        List expected;
    } cases[] = {
        {"plain", "({a: 1, b: 'x'})", {}, {"a=1", "b=x"}},
        {"empty name skipped", "({a: 1, '': 3})", {}, {"a=1"}},
        {"empty name kept", "({a: 1, '': 3})", keep_empty, {"a=1", "=3"}},
        {"no properties", "({})", {}, {}},
        {"only non-enumerable", "Object.defineProperty({}, 'hidden', {value: 1})", {}, {}},
        {"deleted by an earlier getter", "({get a() { delete this.b; return 1 }, b: 2, c: 3})", {}, {"a=1", "c=3"}},
        {"getter throws", "({a: 1, get b() { throw new Error('no') }, c: 3})", {}, {"a=1", "!"}},
        {"prototype after own", "({__proto__: {inherited: 2}, own: 1})", with_prototype, {"own=1", "inherited=2"}},
        {"prototype left out", "({__proto__: {inherited: 2}, own: 1})", {}, {"own=1"}},
        {"indices included", "({0: 'x', 1: 'y', name: 'n'})", {}, {"0=x", "1=y", "name=n"}},
        {"indices left out", "({0: 'x', 1: 'y', name: 'n'})", non_index, {"name=n"}},
        {"array indices left out", "Object.assign(['x', 'y'], {extra: 1})", non_index, {"extra=1"}},
        {"symbol key by description", "({[Symbol('desc')]: 1})", {}, {"desc=1"}},
        {"names only", "({get a() { throw 1 }, b: 2})", names_only, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.source, c.options), c.expected);
    }
}

TEST_F(PropertyIteratorTest, NonObservableReadsRunNoScript)
{
    // With observable off, a property backed by a getter is left out rather than reported without
    // a value, while a stored undefined is still reported. A Proxy yields nothing, since reading
    // it would run its traps. The calls counter proves that no script ran.
    PropertyIteratorOptions quiet;
    quiet.observable = false;
    eval_ok("globalThis.calls = 0");
    EXPECT_EQ(walk("({a: 1, get b() { calls++; return 2 }, c: undefined})", quiet), (List {"a=1", "c=undefined"}));
    EXPECT_EQ(walk("new Proxy({a: 1, b: 2}, {get() { calls++; return 9 }})", quiet), (List {}));
    EXPECT_EQ(text_of(eval_ok("calls")), "0");
    // Observable reads do run the getter.
    EXPECT_EQ(walk("({get b() { calls++; return 2 }})"), (List {"b=2"}));
    EXPECT_EQ(text_of(eval_ok("calls")), "1");
}

TEST_F(PropertyIteratorTest, SnapshotAndCounts)
{
    EncodedJSValue object = eval_ok("({a: 1, '\\u{1F600}\\u{1F601}': 2})");
    // Starting at 99 shows that create writes the count itself, both for two names and for none.
    size_t count = 99;
    PropertyNameSnapshot* snapshot = JSPropertyIterator__create(global, object, &count, true, false);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(count, 2u);
    // Two surrogate pairs are four code units.
    EXPECT_EQ(JSPropertyIterator__longestNameLength(snapshot), 4u);
    // A name added after creation is never seen; a deleted one reads as absent.
    JSC::JSObject* cell = bridge::decode(object).getObject();
    // Binding the object to a global name lets script change the same object that the snapshot was
    // taken from.
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "walked"_s), cell);
    eval_ok("walked.late = 3; delete walked.a");
    // A dead string serves as a marker: if the call wrote a name for the deleted property, is_dead
    // would be false.
    KivString name = KivString::dead();
    EXPECT_EQ(JSPropertyIterator__getNameAndValue(snapshot, global, object, &name, 0), js_value::empty);
    EXPECT_TRUE(name.is_dead()); // not written when absent
    // Index 1 still refers to the second name. Deleting a does not shift the positions in the
    // snapshot.
    EXPECT_NE(JSPropertyIterator__getNameAndValue(snapshot, global, object, &name, 1), js_value::empty);
    EXPECT_EQ(name.length(), 4u);
    JSPropertyIterator__destroy(snapshot);
    JSPropertyIterator__destroy(nullptr);

    count = 99;
    // With no names there is no snapshot at all, just null and a count of 0, so nothing has to be
    // destroyed.
    EXPECT_EQ(JSPropertyIterator__create(global, eval_ok("({})"), &count, true, false), nullptr);
    EXPECT_EQ(count, 0u);
    // Not an object: nothing to walk.
    auto iterator = JSPropertyIterator::init(global, js_value::from_bool(true));
    ASSERT_TRUE(iterator.has_value());
    // init succeeds for a primitive, and the first step already reports the end.
    EXPECT_EQ(iterator->next().value(), std::nullopt);
}

TEST_F(PropertyIteratorTest, CollectingNamesThatThrowsIsAnError)
{
    EncodedJSValue proxy = eval_ok("new Proxy({}, {ownKeys() { throw new Error('keys') }})");
    // The ownKeys trap runs while the names are collected, so the failure comes from init and not
    // from the first step.
    auto iterator = JSPropertyIterator::init(global, proxy);
    ASSERT_FALSE(iterator.has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

} // namespace
} // namespace kiv
