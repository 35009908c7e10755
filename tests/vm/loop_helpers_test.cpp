/*
 * Checks helpers between native code and script values: names of binary types, conversion of bytes
 * to typed arrays, the callback list, and the taking of pending exceptions. The tests share one
 * VM, and the fixture holds its lock for the length of a test. Inputs are mostly written as script
 * source and evaluated. Results are often put back on the global object under a name, so that a
 * script expression can judge them.
 */
#include <gtest/gtest.h>

#include <string>

#include <JavaScriptCore/JSLock.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/loop_helpers.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

// The static local makes the VM on the first call, and later calls return the same one. State left
// behind by one test is therefore seen by the next.
VirtualMachine* helpers_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

class LoopHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = helpers_vm();
        ASSERT_NE(vm, nullptr);
        // The holder locks in its constructor and unlocks in its destructor. It lives on the heap
        // so that the lock can span SetUp, the test body and TearDown.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
    }
    void TearDown() override
    {
        // A test that stopped early may leave an exception pending on the shared VM. It is cleared
        // while the lock is still held, before the next test starts.
        auto scope = DECLARE_CATCH_SCOPE(*vm->engine_vm);
        scope.clearException();
        delete lock;
    }
    EncodedJSValue eval(std::string_view source) { return bridge::encode(vm_test::run_script(global, source)); }
    // Turns the result into a string, so a boolean check is compared with "true".
    std::string text(std::string_view source) { return bridge::decode(eval(source)).toWTFString(global).utf8().data(); }
    // Makes the value a property of the global object, where later scripts reach it by name.
    void set(const char* name, EncodedJSValue value)
    {
        global->putDirect(*vm->engine_vm, JSC::Identifier::fromString(*vm->engine_vm, WTF::String::fromLatin1(name)), bridge::decode(value));
    }

    VirtualMachine* vm = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(LoopHelpersTest, BinaryTypeNames)
{
    // Matching is by exact spelling: 'buffer' and 'Buffer' are names, 'BUFFER' is not. The last
    // row has a character beyond Latin-1 after a valid name, so a comparison that ignored it would
    // wrongly match. Unknown input gives none, not an error.
    struct Case {
        const char* source;
        BinaryType type;
    } cases[] = {
        {"'Buffer'", BinaryType::node_buffer}, {"'buffer'", BinaryType::node_buffer}, {"'nodebuffer'", BinaryType::node_buffer},
        {"'ArrayBuffer'", BinaryType::array_buffer}, {"'arraybuffer'", BinaryType::array_buffer},
        {"'Uint8Array'", BinaryType::uint8_array}, {"'uint16array'", BinaryType::uint16_array},
        {"'Float16Array'", BinaryType::float16_array}, {"'int32array'", BinaryType::int32_array},
        {"'NodeBuffer'", BinaryType::none}, {"'BUFFER'", BinaryType::none}, {"'uint8Array'", BinaryType::none},
        {"'Uint8ClampedArray'", BinaryType::none}, {"'BigInt64Array'", BinaryType::none}, {"''", BinaryType::none},
        {"1", BinaryType::none}, {"({toString() { return 'buffer' }})", BinaryType::none},
        {"'arraybuffer\\u0100'", BinaryType::none},
    };
    for (const Case& c : cases) {
        auto type = binary_type::from_js(global, eval(c.source));
        ASSERT_TRUE(type.has_value()) << c.source;
        EXPECT_EQ(*type, c.type) << c.source;
    }
}

TEST_F(LoopHelpersTest, BinaryTypeConversionsCopyTheBytes)
{
    // Read as little-endian 16-bit numbers, the six bytes are 1, 2 and 3, which is why made[2] is
    // 3 in the Uint16Array row. The Uint8Array rows compare the constructor, because instanceof
    // would also accept a subclass such as Buffer. The value 77 matches none of the types and
    // falls back to Uint8Array.
    const uint8_t six[6] = {1, 0, 2, 0, 3, 0};
    struct Case {
        BinaryType type;
        const char* check;
    } cases[] = {
        {BinaryType::array_buffer, "made instanceof ArrayBuffer && made.byteLength === 6"},
        {BinaryType::uint8_array, "made.constructor === Uint8Array && made.length === 6"},
        {BinaryType::uint16_array, "made instanceof Uint16Array && made.length === 3 && made[2] === 3"},
        {BinaryType::uint8_clamped_array, "made instanceof Uint8ClampedArray && made.length === 6"},
        {static_cast<BinaryType>(77), "made.constructor === Uint8Array && made.length === 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto made = binary_type::to_js(c.type, six, global);
        ASSERT_TRUE(made.has_value());
        set("made", *made);
        EXPECT_EQ(text(c.check), "true");
    }
    // 6 bytes are not whole 4-byte elements.
    auto failed = binary_type::to_js(BinaryType::float32_array, six, global);
    ASSERT_FALSE(failed.has_value());
    // Taking the error also clears it from the VM, so the scripts below can run.
    EncodedJSValue error = JSGlobalObject::take_exception_as_error(global, false);
    set("failure", error);
    EXPECT_EQ(text("failure instanceof RangeError"), "true");
}

TEST_F(LoopHelpersTest, CallbackListGrowsFromOneToAnArray)
{
    CallbackList list;
    EncodedJSValue f1 = eval("(function one() {})");
    ASSERT_TRUE(list.append(f1, global).has_value());
    EXPECT_EQ(list.state(), CallbackList::State::one);
    // A single callback is held as itself, with no array around it. The array appears with the
    // second append and keeps the order of the calls.
    EXPECT_EQ(list.value(), f1);
    ASSERT_TRUE(list.append(eval("(function two() {})"), global).has_value());
    ASSERT_TRUE(list.append(eval("(function three() {})"), global).has_value());
    EXPECT_EQ(list.state(), CallbackList::State::list);
    set("held", list.value());
    EXPECT_EQ(text("held.map(f => f.name).join()"), "one,two,three");
    list.take();
    EXPECT_EQ(list.state(), CallbackList::State::none);
}

TEST_F(LoopHelpersTest, ExceptionsAsErrorsAndTermination)
{
    eval("void 0");
    JSC::VM& engine = *vm->engine_vm;
    auto scope = DECLARE_THROW_SCOPE(engine);
    JSC::throwTypeError(global, scope, "typed"_s);
    // Asking for the result leaves the exception pending, as the next line can still take it. An
    // ordinary exception gives 255, and so does having none, as checked after it was taken.
    EXPECT_EQ(JSGlobalObject::termination_result(global), 255);
    EncodedJSValue error = JSGlobalObject::take_exception_as_error(global, false);
    set("taken", error);
    EXPECT_EQ(text("taken instanceof TypeError && taken.message"), "typed");
    EXPECT_EQ(JSGlobalObject::termination_result(global), 255);

    // Asked to, the out-of-memory error is thrown first and taken.
    EncodedJSValue oom = JSGlobalObject::take_exception_as_error(global, true);
    set("oom", oom);
    EXPECT_EQ(text("oom instanceof RangeError"), "true");

    // The termination exception has to exist before it can be thrown. It is the case that gives 2
    // instead of 255.
    engine.ensureTerminationException();
    JSC::throwException(global, scope, engine.terminationException());
    EXPECT_EQ(JSGlobalObject::termination_result(global), 2);
    // Both the exception and the request behind it are dropped, or scripts of later tests on this
    // VM could be terminated.
    scope.clearException();
    if (engine.hasTerminationRequest())
        engine.clearHasTerminationRequest();
}

} // namespace
} // namespace kiv
