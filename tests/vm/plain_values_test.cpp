// Which values a cross-thread message carries as a plain value instead of the byte form, and that
// a value made again from one equals what structuredClone makes. A getter is never called on the
// way: refusing leaves the value to the byte form, which reads it once.
#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/SourceCode.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"
#include "vm/worker/plain_values.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// Evaluates a script in the global scope and returns its completion value. What a script stores on
// globalThis stays there, and that is how `describe`, `calls`, `v` and `made` pass from one call
// to the next.
JSC::JSValue run(JSC::JSGlobalObject* global, const std::string& code)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global,
        JSC::makeSource(WTF::String::fromUTF8(code.c_str()), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    // ASSERT_FALSE cannot be used in a function that returns a value, so a throwing script marks
    // the test as failed and the caller still goes on.
    EXPECT_FALSE(exception) << code;
    return value;
}

// Kinds, own keys in order with their attributes, -0, holes and an object met twice.
constexpr const char* describe = R"(globalThis.describe = function describe(value, seen = new Map()) {
  if (typeof value === "string") return JSON.stringify(value);
  if (typeof value !== "object" || value === null) return Object.is(value, -0) ? "-0" : typeof value + ":" + String(value);
  if (seen.has(value)) return "#" + seen.get(value);
  seen.set(value, seen.size);
  const proto = Object.getPrototypeOf(value);
  const keys = Reflect.ownKeys(value).map((k) => {
    const d = Object.getOwnPropertyDescriptor(value, k);
    return String(k) + (d.get ? "=get" : (d.enumerable && d.writable && d.configurable ? "" : "~") + "=" + describe(d.value, seen));
  });
  const holes = Array.isArray(value) ? Array.from({ length: value.length }, (_, i) => i in value ? "" : "hole" + i).join("") : "";
  return (proto === null ? "null" : proto.constructor.name) + "{" + keys.join(",") + "}" + holes;
}; globalThis.calls = 0;)";

// Each expression is evaluated and offered to take_plain_value, which must accept or refuse it as
// the table says. An accepted value is rebuilt and its description compared with that of a
// structuredClone of the original.
TEST(PlainValues, TakenValuesComeBackAsStructuredCloneMakesThem)
{
    VirtualMachine* vm = vm_test::new_main_thread_vm();
    // Taken before the first script and held to the end, since the whole test handles engine
    // values.
    JSC::JSLockHolder lock(*vm->engine_vm);
    JSC::JSGlobalObject* global = vm->global;
    // Must run before the loop: it installs the describe function used in the comparisons and sets
    // `calls`, which the getters in the table count up, to 0.
    run(global, describe);
    struct Case {
        const char* expression;
        // True when a plain form is expected, false when take_plain_value must return null.
        bool taken;
    };
    // Several cases stand on either side of a limit. An object with 60 keys is taken and one with
    // 70 is refused; an array of flat objects is taken, while an array inside an array or an
    // object inside an object is refused.
    const Case cases[] = {
        // Roots of each kind the plain form has.
        {"-0", true}, {"undefined", true}, {"true", true}, {"null", true},
        {"''", true}, {"'a'", true}, {"'\\u0100'", true}, {"'\\ud83d\\ude00 wide'", true}, {"'x'.repeat(300)", true},
        {"'a'.repeat(40) + 'b'.repeat(40)", true},
        {"Array.from({ length: 1000 }, (_, i) => i - 500)", true},
        {"[1.5, -0, 2.25, 1e308, -Infinity]", true},
        {"[1, 'two', null, undefined, true, 3.5, -0, '']", true},
        {"[1.5, NaN]", true},
        {"({})", true},
        {"({ a: 1, b: 's', c: null, d: undefined, e: -0, f: '\\u20ac' })", true},
        {"JSON.parse('{\"__proto__\": 1, \"x\": \"y\"}')", true},
        {"Object.fromEntries(Array.from({ length: 60 }, (_, i) => ['k' + i, i % 2 ? i : 'v' + i]))", true},
        {"(() => { const o = { a: 1, b: 's' }; return [o, o, { a: 2, b: 't' }, { b: 1, a: 2 }, {}]; })()", true},
        {"Array.from({ length: 1000 }, (_, i) => ({ x: i, y: 'v' + i }))", true},
        // Left to the byte form.
        {"[1, , 3]", false},
        // No storage kind yet, and a shape past the engine's cached transitions.
        {"[]", false},
        {"Object.fromEntries(Array.from({ length: 70 }, (_, i) => ['k' + i, i]))", false},
        {"Object.assign([1, 2], { extra: 'kept' })", false},
        {"({ get g() { calls++; return 1; }, x: 1 })", false},
        {"[{ get g() { calls++; return 1; } }]", false},
        {"Object.defineProperty({ a: 1 }, 'hidden', { value: 2, enumerable: false })", false},
        {"({ a: 1, [Symbol('s')]: 2 })", false},
        {"({ 0: 'indexed', a: 1 })", false},
        {"Object.assign(Object.create(null), { a: 1 })", false},
        {"Object.create({ inherited: 1 })", false},
        {"({ nested: { a: 1 } })", false},
        {"({ list: [1] })", false},
        {"[[1]]", false},
        {"[{ a: { b: 2 } }]", false},
        {"10n ** 30n", false},
        {"({ n: 10n ** 30n })", false},
        {"new Date(0)", false},
        {"[new Date(0)]", false},
        {"new Map([[1, 2]])", false},
        {"new Uint8Array(4)", false},
        {"(() => { class List extends Array {} return List.from([1, 2]); })()", false},
        {"new (class Point { constructor() { this.x = 1; } })()", false},
        {"(() => { const o = { a: 1 }; delete o.a; o.b = 2; for (let i = 0; i < 100; i++) { o['k' + i] = i; delete o['k' + i]; } return o; })()", false},
    };
    for (const Case& c : cases) {
        // Storing the value as `v` keeps it reachable from the global object and lets the
        // comparison script below name it.
        JSC::JSValue value = run(global, std::string("globalThis.v = (") + c.expression + ")");
        auto scope = DECLARE_CATCH_SCOPE(*vm->engine_vm);
        std::shared_ptr<message_clone::PlainValue> plain = message_clone::take_plain_value(global, bridge::encode(value));
        EXPECT_EQ(plain != nullptr, c.taken) << c.expression;
        // Checked for refused values as well: a refusal is a null result and must not leave an
        // exception pending.
        EXPECT_FALSE(scope.exception()) << c.expression;
        // A refused value has nothing to rebuild, and a wrong refusal has already been recorded
        // above.
        if (!plain)
            continue;
        // Made twice: the plain form is read, never used up.
        for (int round = 0; round < 2; round++) {
            JSC::JSValue made = bridge::decode(message_clone::make_plain_value(global, *plain));
            // Only the empty JSValue tests as false, so a rebuilt null, undefined or -0 passes.
            // The test stops here on an empty value, because the next line would store it as a
            // property.
            ASSERT_TRUE(made) << c.expression;
            global->putDirect(*vm->engine_vm, JSC::Identifier::fromString(*vm->engine_vm, "made"_s), made);
            // For objects the result must also be a different object from `v`; primitives and null
            // have no identity to compare, so they skip that part. Each describe call starts a
            // fresh map, so repeated objects get the same numbers on both sides: in [o, o] the
            // array is 0, the first o is 1 and the second prints as "#1".
            JSC::JSValue same = run(global, "(v === null || typeof v !== 'object' || made !== v) && describe(made) === describe(structuredClone(v))");
            // The streamed text is evaluated only when the check fails, so these two extra scripts
            // do not run for a passing case.
            EXPECT_TRUE(same.isTrue()) << c.expression << "\n got  " << run(global, "describe(made)").toWTFString(global).utf8().data()
                                       << "\n want " << run(global, "describe(structuredClone(v))").toWTFString(global).utf8().data();
        }
    }
    // The getter cases are refused and so never reach structuredClone, which would call the
    // getter. A count above 0 would therefore mean that take_plain_value had run one.
    EXPECT_EQ(run(global, "calls").asInt32(), 0);
}

}  // namespace
}  // namespace kiv
