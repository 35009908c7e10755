/*
 * Checks partial and deep matching by running small scripts in a fresh global and comparing the
 * text of each result with an expected string. The matchers are plain script objects whose own
 * properties carry a kind, flags and operands; a reader callback turns them into the fields the
 * native matcher works on, and a second callback runs custom predicates. Both callbacks are
 * registered before the global is made and cleared after the body ends. One table goes through the
 * script functions Kiv.deepMatch and Kiv.deepEquals, the other through native entry points exposed
 * as mm and classify.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/kiv_namespace.h"
#include "engine/partial_matching.h"
#include "engine/vm_setup.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

using bridge::decode;
using bridge::encode;

// Test matchers are plain objects with own `__kind` (the class number), `__flags`, `__stored` and
// `__second` data properties.
bool read_test_matcher(JSC::JSCell* cell, AsymmetricMatcherFields* out)
{
    // Strings, symbols and other cells that are not objects yield null here. Returning false tells
    // the caller that the cell is not a matcher.
    JSC::JSObject* object = cell->getObject();
    if (!object)
        return false;
    JSC::VM& vm = cell->vm();
    // getDirect looks at own stored properties without walking the prototype chain or running
    // getters, so probing an ordinary value has no effect on script. An object without an int32
    // __kind is treated as plain data.
    JSC::JSValue kind = object->getDirect(vm, JSC::Identifier::fromString(vm, "__kind"_s));
    if (!kind || !kind.isInt32())
        return false;
    out->kind = static_cast<AsymmetricMatcherClass>(kind.asInt32());
    // Unlike the two operands, __flags is read without a presence check, so an object with __kind
    // must also have an int32 __flags. The M helper ensures this by defaulting it to 0.
    out->flags = static_cast<uint8_t>(object->getDirect(vm, JSC::Identifier::fromString(vm, "__flags"_s)).asInt32());
    JSC::JSValue stored = object->getDirect(vm, JSC::Identifier::fromString(vm, "__stored"_s));
    JSC::JSValue second = object->getDirect(vm, JSC::Identifier::fromString(vm, "__second"_s));
    // getDirect gives an empty JSValue for a missing property. It is replaced by undefined so that
    // no empty value gets into the fields.
    out->stored = encode(stored ? stored : JSC::jsUndefined());
    out->second = encode(second ? second : JSC::jsUndefined());
    return true;
}

// Calls the script function kept in __stored with the received value and reduces its result to a
// boolean by truthiness. The flags argument is ignored, so negation is not applied here: for
// not(custom(v => v % 2 === 0)) and 3 this returns false, and the table expects false for that
// match.
bool run_custom(JSC::JSGlobalObject* global, JSC::JSCell* matcher, uint8_t, EncodedJSValue value)
{
    JSC::JSValue function = matcher->getObject()->getDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "__stored"_s));
    // MarkedArgumentBuffer keeps the argument visible to the garbage collector while the call
    // runs.
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(decode(value));
    return JSC::call(global, function, JSC::getCallData(function), JSC::jsUndefined(), arguments).toBoolean(global);
}

// Script arguments are received value, expected pattern and the replace switch. isTrue accepts
// just the literal true, so a missing or merely truthy third argument leaves replacing off.
JSC_DEFINE_HOST_FUNCTION(matchWithMatchers, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    bool matched = JSValue__deepMatchWithMatchers(encode(frame->argument(0)), encode(frame->argument(1)), global, frame->argument(2).isTrue());
    return JSC::JSValue::encode(JSC::jsBoolean(matched));
}

// Exposes the constructor class as a number, which the any helper packs into its flags. The last
// row of the matcher table pins the values, including 9 for a user-defined class and 0 for a value
// that is not a constructor.
JSC_DEFINE_HOST_FUNCTION(classify, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<int>(ExpectAny__classifyConstructor(global, encode(frame->argument(0))))));
}

// Runs body with the matcher callbacks registered and the script helpers installed on the global.
// The callbacks are process-wide rather than tied to one global, hence the pairing of set and
// reset around the run.
template<typename Body> void with_kiv(Body body)
{
    set_asymmetric_matcher_reader(&read_test_matcher, &run_custom);
    test::with_kiv([&](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        global->putDirect(vm, JSC::Identifier::fromString(vm, "mm"_s), JSC::JSFunction::create(vm, global, 3, "mm"_s, matchWithMatchers, JSC::ImplementationVisibility::Public));
        global->putDirect(vm, JSC::Identifier::fromString(vm, "classify"_s), JSC::JSFunction::create(vm, global, 1, "classify"_s, classify, JSC::ImplementationVisibility::Public));
        // The low flag bits are modifiers, 1 for resolvesTo and 4 for not, and the constructor
        // class starts at bit 3. For any(Number), classify gives 7, so the flags are 7 << 3 = 56,
        // and not(any(Number)) makes that 60. Both modifiers change the matcher in place and
        // return the same object.
        eval_text(global,
            "globalThis.M = (kind, stored, second, flags = 0) => ({ __kind: kind, __flags: flags, __stored: stored, __second: second });"
            "globalThis.anything = () => M(0); globalThis.any = c => M(1, c, undefined, classify(c) << 3);"
            "globalThis.containing = s => M(2, s); globalThis.matching = p => M(3, p); globalThis.arrayContaining = a => M(4, a);"
            "globalThis.objectContaining = o => M(5, o); globalThis.closeTo = (n, p) => M(6, n, p); globalThis.custom = f => M(7, f);"
            "globalThis.not = m => (m.__flags |= 4, m); globalThis.resolvesTo = m => (m.__flags |= 1, m);");
        body(global);
    });
    // Leaves no test callback registered for tests that run later in the same process.
    set_asymmetric_matcher_reader(nullptr, nullptr);
}

TEST(PartialMatching, KivDeepMatchAndDeepEquals)
{
    with_kiv([](Host::GlobalObject* global) {
        // For Kiv.deepMatch the first argument is the subset and the second may have more
        // properties, at any depth. Arrays are stricter: [1] does not match [1, 2]. NaN matches
        // NaN, while 0 and -0 differ. For Kiv.deepEquals a third argument of true makes {a:
        // undefined} differ from {}, but 1 does not switch that on.
        struct Case {
            const char* source;
            // Text of the result, or "Name: message" when the script throws, so failures and
            // values share one table.
            const char* expected;
        } cases[] = {
            { "Kiv.deepMatch({a: 1}, {a: 1, b: 2})", "true" },
            { "Kiv.deepMatch({a: 1, b: 2}, {a: 1})", "false" },
            { "Kiv.deepMatch({a: undefined}, {})", "false" },
            { "Kiv.deepMatch({}, {a: undefined})", "true" },
            { "Kiv.deepMatch([1], [1, 2])", "false" },
            { "Kiv.deepMatch([{a: 1}], [{a: 1, b: 2}])", "true" },
            { "Kiv.deepMatch({n: NaN}, {n: NaN})", "true" },
            { "Kiv.deepMatch({n: 0}, {n: -0})", "false" },
            { "Kiv.deepMatch({s: 'x'}, {s: 'x'})", "true" },
            { "Kiv.deepMatch({a: {b: {c: 1}}}, {a: {b: {c: 1, d: 2}, e: 3}})", "true" },
            { "Kiv.deepMatch({a: {b: 2}}, {a: {b: 3}})", "false" },
            { "Kiv.deepMatch(Object.create({inherited: 1}), {inherited: 1})", "true" },
            { "const s = Symbol('k'); Kiv.deepMatch({[s]: 1}, {[s]: 1}) + ' ' + Kiv.deepMatch({[s]: 1}, {})", "true false" },
            // y is accepted without comparison once o has been seen.
            { "const o = {v: 1}; Kiv.deepMatch({x: o, y: o}, {x: {v: 1}, y: {v: 2}})", "true" },
            { "const c = {}; c.self = c; const d = {}; d.self = d; Kiv.deepMatch(c, d)", "true" },
            { "Kiv.deepMatch({a: 1})", "TypeError: Expected 2 values to compare" },
            { "Kiv.deepMatch({a: 1}, 1)", "TypeError: Expected 2 objects to match" },
            { "Kiv.deepMatch({get a() { throw new Error('getter') }}, {a: 1})", "Error: getter" },
            { "Kiv.deepEquals({a: [1, {b: 2}]}, {a: [1, {b: 2}]})", "true" },
            { "Kiv.deepEquals({a: undefined}, {}) + ' ' + Kiv.deepEquals({a: undefined}, {}, true) + ' ' + Kiv.deepEquals({a: undefined}, {}, 1)", "true false true" },
            { "Kiv.deepEquals(1)", "TypeError: Expected 2 values to compare" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;
    });
}

TEST(PartialMatching, AsymmetricMatchersInsideMatches)
{
    with_kiv([](Host::GlobalObject* global) {
        // The argument order is the reverse of Kiv.deepMatch: received value first, pattern
        // second. Negation does not rescue a wrong type for closeTo, where '0.3' fails both ways,
        // but it does for containing, where 5 passes once negated. With closeTo(0.3, 2), 0.1 + 0.2
        // is off by a rounding error and passes, while 0.31 is off by 0.01 and fails.
        struct Case {
            const char* source;
            const char* expected;
        } cases[] = {
            { "mm({a: 5}, {a: any(Number)})", "true" },
            { "mm({a: new Number(1)}, {a: any(Number)})", "true" },
            { "mm({a: '5'}, {a: any(Number)})", "false" },
            { "class A {}; class B extends A {}; mm({a: new B}, {a: any(A)})", "true" },
            { "mm({a: new String('s')}, {a: any(String)}) + ' ' + mm({a: [1]}, {a: any(Array)}) + ' ' + mm({a: Symbol()}, {a: any(Symbol)})", "true true true" },
            { "mm({a: null}, {a: anything()}) + ' ' + mm({a: 0}, {a: anything()})", "false true" },
            { "mm({a: 0.1 + 0.2}, {a: closeTo(0.3, 2)})", "true" },
            { "mm({a: 0.31}, {a: closeTo(0.3, 2)})", "false" },
            { "mm({a: '0.3'}, {a: closeTo(0.3, 2)}) + ' ' + mm({a: '0.3'}, {a: not(closeTo(0.3, 2))})", "false false" },
            { "mm({a: Infinity}, {a: closeTo(Infinity, 2)})", "true" },
            { "mm({a: 'hello'}, {a: containing('ell')}) + ' ' + mm({a: 'hello'}, {a: containing('')})", "true true" },
            { "mm({a: 5}, {a: containing('5')}) + ' ' + mm({a: 5}, {a: not(containing('5'))})", "false true" },
            { "mm({a: 'abc'}, {a: matching(/b/)}) + ' ' + mm({a: 'abc'}, {a: matching('bc')}) + ' ' + mm({a: 'abc'}, {a: matching(1)})", "true true false" },
            { "mm({a: [3, {x: 1}, 2]}, {a: arrayContaining([{x: 1}, 2])}) + ' ' + mm({a: [1]}, {a: arrayContaining([2])})", "true false" },
            { "mm({a: [1]}, {a: arrayContaining([])}) + ' ' + mm({a: 'x'}, {a: arrayContaining([])})", "true false" },
            { "mm({a: {b: 1, c: 2}}, {a: objectContaining({b: 1})}) + ' ' + mm({a: {b: 1}}, {a: objectContaining({b: 2})})", "true false" },
            { "mm({a: 4}, {a: custom(v => v % 2 === 0)}) + ' ' + mm({a: 3}, {a: not(custom(v => v % 2 === 0))})", "true false" },
            // A matcher on the received side decides too.
            { "mm({a: any(Number)}, {a: 5})", "true" },
            { "mm({a: Promise.resolve(5)}, {a: resolvesTo(any(Number))}) + ' ' + mm({a: 5}, {a: resolvesTo(any(Number))})", "true false" },
            // Replacing stores the matcher over the value it matched.
            { "const r = {a: 5, b: 1}; const m = any(Number); [mm(r, {a: m}, true), r.a === m, r.b].join()", "true,true,1" },
            { "const kept = {a: 5}; mm(kept, {a: any(Number)}, false); kept.a", "5" },
            { "[classify(Number), classify(Boolean), classify(String), classify(Symbol), classify(BigInt), classify(Promise), classify(Array), classify(Object), classify(class {}), classify(1)].join()", "7,6,2,1,5,8,4,3,9,0" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;
    });
}

}  // namespace
}  // namespace kiv
