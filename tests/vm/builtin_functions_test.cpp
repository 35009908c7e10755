// The registry of built-in script functions on a runtime VM: one unlinked executable per VM shared
// by every global object, one function object per global object, the static attributes of the
// build, compilation again after the collector freed an executable, and `inherits`.

#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>

#include "engine/builtin_functions.h"
#include "engine/custom_inspect.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

using builtins::BuiltinFunctionId;

// Created on the first call and then shared by all tests here, with nothing destroying it. Script
// globals and cached executables therefore carry over from one test to the next, and no test may
// count on a fresh VM.
VirtualMachine* test_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

class BuiltinFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        // The engine may only be used while its lock is held. The holder is on the heap because it
        // has to outlive SetUp and cover the whole test body; TearDown releases it.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
    }
    void TearDown() override { delete lock; }

    // Calls with exactly one argument and an undefined this. The argument sits in a
    // MarkedArgumentBuffer, which the collector knows about, so it stays alive during the call.
    JSC::JSValue call(JSC::JSGlobalObject* global, JSC::JSObject* function, JSC::JSValue argument)
    {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(argument);
        return JSC::call(global, function, JSC::getCallData(function), JSC::jsUndefined(), arguments);
    }

    std::string text(JSC::JSGlobalObject* global, JSC::JSValue value)
    {
        // Uses the script's own string conversion, so the number 42 reads "42". The length is
        // passed on explicitly, which keeps embedded null characters.
        auto utf8 = value.toWTFString(global).utf8();
        return std::string(utf8.data(), utf8.length());
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(BuiltinFunctions, OneExecutablePerVmAndOneFunctionPerGlobal)
{
    JSC::VM& engine = *vm->engine_vm;
    builtins::BuiltinFunctionRegistry& registry = builtins::registry_of(engine);
    JSC::UnlinkedFunctionExecutable* first = registry.executable(BuiltinFunctionId::promiseInspectionPeek);
    ASSERT_NE(first, nullptr);
    // Asking again must return the same pointer: the registry creates the executable once and then
    // hands it out from its cache.
    EXPECT_EQ(registry.executable(BuiltinFunctionId::promiseInspectionPeek), first);

    // A second global object on the same VM, which is what separates state kept per VM from state
    // kept per global.
    Host::GlobalObject* other = GlobalObject__createForTestIsolation(vm->global, 2);
    ASSERT_NE(other, nullptr);
    JSC::JSFunction* here = builtins::create_builtin_function(vm->global, BuiltinFunctionId::promiseInspectionPeek);
    JSC::JSFunction* there = builtins::create_builtin_function(other, BuiltinFunctionId::promiseInspectionPeek);
    ASSERT_TRUE(here && there);
    // Each function belongs to the global it was created for, so the two objects differ, while
    // both lead back to the one unlinked executable of the VM.
    EXPECT_NE(here, there);
    EXPECT_EQ(here->globalObject(), vm->global);
    EXPECT_EQ(there->globalObject(), other);
    EXPECT_EQ(here->jsExecutable()->unlinkedExecutable(), there->jsExecutable()->unlinkedExecutable());
    // For a value that is not a promise, peek gives back the value itself.
    EXPECT_EQ(text(vm->global, call(vm->global, here, JSC::jsNumber(42))), "42");
}

TEST_F(BuiltinFunctions, RangesAreContiguousAndEachTextIsOneFunction)
{
    unsigned end = 0;
    for (const builtins::BuiltinFunctionRecord& record : builtins::builtin_function_records) {
        // Each record has to start where the one before ended, the first at 0, which rules out
        // gaps and overlaps. The check relies on the table being in text order.
        EXPECT_EQ(static_cast<unsigned>(record.start), end) << record.name;
        std::string_view text(builtins::builtin_source_text + record.start, record.end - record.start);
        EXPECT_TRUE(text.starts_with("(function (") || text.starts_with("(async function (")) << record.name;
        // The closing newline belongs to the record, so end points just past it.
        EXPECT_TRUE(text.ends_with("})\n")) << record.name;
        EXPECT_NE(text.find("{\"use strict\";"), std::string_view::npos) << record.name;
        end = record.end;
    }
    // The last record must reach the end of the text. The terminating null character comes right
    // after and is not part of the length.
    EXPECT_EQ(end, builtins::builtin_source_length);
    EXPECT_EQ(builtins::builtin_source_text[end], '\0');
}

TEST_F(BuiltinFunctions, AfterACollectionTheFunctionIsCompiledAgainWithTheSameBehaviour)
{
    JSC::VM& engine = *vm->engine_vm;
    builtins::BuiltinFunctionRegistry& registry = builtins::registry_of(engine);
    (void)registry.executable(BuiltinFunctionId::promiseInspectionPeekStatus);
    // The line above fills the registry's entry, and nothing in this test keeps that executable
    // alive. A full synchronous collection may therefore free it before the next line runs, and
    // the registry must then compile it again instead of handing out a stale pointer.
    engine.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    JSC::JSFunction* status = builtins::create_builtin_function(vm->global, BuiltinFunctionId::promiseInspectionPeekStatus);
    ASSERT_NE(status, nullptr);
    // Any value that is not a promise counts as fulfilled, here the number 1.
    EXPECT_EQ(text(vm->global, call(vm->global, status, JSC::jsNumber(1))), "fulfilled");
    // Not constructible: built-in functions are plain calls.
    EXPECT_EQ(JSC::getConstructData(status).type, JSC::CallData::Type::None);
}

TEST_F(BuiltinFunctions, InheritsTellsNativeKindsApart)
{
    JSC::JSGlobalObject* global = vm->global;
    JSC::JSFunction* inherits = JSC::JSFunction::create(*vm->engine_vm, global, 2, "inherits"_s, builtins::jsFunctionInherits, JSC::ImplementationVisibility::Public);
    // The value is optional so that a call with the second argument missing, not merely undefined,
    // can be made too. asBoolean requires the result to be a real boolean.
    auto ask = [&](JSC::JSValue kind, std::optional<JSC::JSValue> value) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(kind);
        if (value)
            arguments.append(*value);
        return JSC::call(global, inherits, JSC::getCallData(inherits), JSC::jsUndefined(), arguments).asBoolean();
    };
    // A script error is reported together with its source, but does not stop the test.
    auto evaluate = [&](const char* source) {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << source;
        return result;
    };
    JSC::JSValue buffer = evaluate("new ArrayBuffer(4)");
    JSC::JSValue shared = evaluate("new SharedArrayBuffer(4)");
    JSC::JSValue plain = JSC::constructEmptyObject(global);
    // Kind 4 accepts both ArrayBuffer and SharedArrayBuffer, and 4.7 is treated like 4. A plain
    // object, a number, a missing value, another kind or NaN as the kind all answer false instead
    // of throwing.
    EXPECT_TRUE(ask(JSC::jsNumber(4), buffer));
    EXPECT_TRUE(ask(JSC::jsNumber(4.7), buffer));
    EXPECT_TRUE(ask(JSC::jsNumber(4), shared));
    EXPECT_FALSE(ask(JSC::jsNumber(4), plain));
    EXPECT_FALSE(ask(JSC::jsNumber(1), plain));
    EXPECT_FALSE(ask(JSC::jsNumber(7), buffer));
    EXPECT_FALSE(ask(JSC::jsNumber(4), JSC::jsNumber(1)));
    EXPECT_FALSE(ask(JSC::jsNumber(4), std::nullopt));
    EXPECT_FALSE(ask(JSC::jsNaN(), buffer));
}

TEST_F(BuiltinFunctions, CustomInspectGetsDepthOptionsAndInspect)
{
    JSC::JSGlobalObject* global = vm->global;
    auto evaluate = [&](const char* source) {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << source;
        return result;
    };
    // The inspect function the console layer would hand out, with Node's two styling tables.
    static JSC::Strong<JSC::Unknown> inspect_value;
    // Of the styles, number leads to a colour that exists, while special names one that colors
    // lacks. Together with the undefined style none, this covers both ways in which stylize must
    // return its text unchanged.
    inspect_value.set(*vm->engine_vm, evaluate("globalThis.testInspect = function inspect() {};"
        "testInspect.styles = { number: 'yellow', special: 'nope' }; testInspect.colors = { yellow: [33, 39] }; testInspect"));
    Host::set_inspect_function_source([](Host::GlobalObject*) { return inspect_value.get(); });
    // Joins everything it receives into one string, so a single comparison checks the receiver,
    // each argument and the order of the option keys.
    JSC::JSValue custom = evaluate("(function (depth, options, inspect) { return [this.tag, depth, Object.keys(options).join(','), options.depth,"
        " options.colors, inspect === testInspect, options.stylize('5', 'number'), options.stylize('x', 'special'), options.stylize('y', 'none')].join('|'); })");
    JSC::JSValue target = evaluate("({ tag: 'me' })");
    struct Case {
        uint32_t depth;
        bool colors;
        const char* expected;
    } cases[] = {
        {2, true, "me|2|stylize,depth,colors|4|true|true|\x1b[33m5\x1b[39m|x|y"},
        {0, false, "me|0|stylize,depth,colors|4|false|true|5|x|y"},
    };
    // The depth argument and options.depth are separate: the first case passes 2 and 4 and expects
    // both back. With colours on, '5' is wrapped in the codes 33 and 39 of yellow; with colours
    // off it stays bare.
    for (const Case& c : cases) {
        JSC::JSValue result = Host::callCustomInspect(global, custom, target, c.depth, 4, c.colors);
        ASSERT_TRUE(result) << c.expected;
        EXPECT_EQ(text(global, result), c.expected);
    }
    // Without an inspect function there is no colouring stylize: the options are left out.
    Host::set_inspect_function_source(nullptr);
    JSC::JSValue bare = evaluate("(function (depth, options, inspect) { return [depth, typeof options, typeof inspect].join('|'); })");
    // The options are missing only when colours are on. With colours off an options object still
    // arrives, and inspect is undefined both times.
    EXPECT_EQ(text(global, Host::callCustomInspect(global, bare, target, 1, 4, true)), "1|undefined|undefined");
    EXPECT_EQ(text(global, Host::callCustomInspect(global, bare, target, 1, 4, false)), "1|object|undefined");
    // Released while the lock is held rather than at process exit, and only after the callback
    // that reads it was removed.
    inspect_value.clear();
}

}  // namespace
}  // namespace kiv
