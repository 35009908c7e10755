/*
 * Builds the kiv:test module and the `Kiv.jest` function from the exports of the script module
 * internal:test/runner. Both entry points go through module_object, which asks the runner for its
 * module object and hands it the native mock.module function. An import then turns that object
 * into a default export plus one named export per readable key, while `Kiv.jest` returns the
 * object itself after checking its path. A separate helper words the error for an expectation
 * chain that already has a promise mode.
 */
#include "module/builtins/test_module.h"

#include <string>

#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/JSObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/StringObject.h>
#include <wtf/text/MakeString.h>

#include "base/panic.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/native_exports.h"
#include "module/plugins/module_mocks.h"
#include "vm/unhandled_rejections.h"
#include "vm/virtual_machine.h"

namespace kiv::builtins {

namespace {

// The module object: the runner's `moduleObject(mock.module)`, cached by the runner per global.
JSC::JSValue module_object(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue exports = test_runner_exports(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue build = exports.get(global, JSC::Identifier::fromString(vm, "moduleObject"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // The runner is script, so its `moduleObject` is checked before the call; a missing or
    // uncallable one becomes a TypeError.
    auto call_data = JSC::getCallData(build);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "the test runner module has no module object"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    // The argument buffer keeps the new function visible to the garbage collector until the call
    // has taken it.
    arguments.append(plugins::create_mock_module_function(global));
    RELEASE_AND_RETURN(scope, JSC::call(global, build, call_data, exports, arguments));
}

void generate_kiv_test(JSC::JSGlobalObject* lexical, const JSC::Identifier&, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    Host::GlobalObject* global = generator_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue object = module_object(global);
    RETURN_IF_EXCEPTION(scope, );
    // Nothing has been appended yet, so the lists stay empty and still pairwise.
    if (!object.isObject())
        return;
    names.append(vm.propertyNames->defaultKeyword);
    values.append(object);
    // Every own string key, hidden ones too, is a named export with the value it has now; a key
    // whose listing or reading throws is left out (the module keeps "default"), so that one bad
    // getter cannot fail the import.
    auto cleared = [&] {
        // Returns true when the last step threw. A termination exception also counts as a throw
        // but stays pending, since swallowing it would let a stopped VM run on.
        JSC::Exception* exception = scope.exception();
        if (!exception)
            return false;
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return true;
    };
    JSC::JSObject* runner = JSC::asObject(object);
    JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    runner->getOwnPropertyNames(runner, global, keys, JSC::DontEnumPropertiesMode::Include);
    if (cleared())
        return;
    for (const JSC::Identifier& key : keys) {
        JSC::PropertySlot slot(runner, JSC::PropertySlot::InternalMethodType::Get);
        // A getter run for an earlier key may have deleted this one, so a listed key can be gone
        // by now.
        bool found = runner->getOwnPropertySlot(runner, global, key, slot);
        if (cleared() || !found)
            continue;
        // Reading the slot calls the getter if the key is an accessor, so it can throw separately
        // from the lookup.
        JSC::JSValue value = slot.getValue(global, key);
        if (cleared())
            continue;
        // Name and value are appended together, and only after both steps succeeded, because the
        // lists are matched by position.
        names.append(key);
        values.append(value);
    }
}

// `Kiv.jest(path)`: what `require("kiv:test")` returns. In a test run (preloads aside) the path
// must be an absolute file name, as the test files' own paths are.
JSC_DEFINE_HOST_FUNCTION(kivJest, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = generator_global(lexical);
    VirtualMachine* machine = VirtualMachine::get();
    // Outside a test run, and during preloads, the argument is ignored. A thread without a
    // VirtualMachine counts as not preloading, so its path is checked.
    if (vm_flags::test_runner_active.load(std::memory_order_relaxed) && !(machine && machine->is_in_preload)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSValue path = frame->argument(0);
        if (!path.isString() && !path.inherits<JSC::StringObject>()) {
            JSC::throwException(global, scope, JSC::createError(global, "Kiv.jest() expects a string filename"_s));
            return {};
        }
        // Converting a String object can call a script's own toString, so this may throw.
        // Afterwards "/a/b.test.ts" passes, while "b.test.ts" and the empty string are refused.
        WTF::String text = path.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (!text.startsWith('/')) {
            JSC::throwException(global, scope, JSC::createError(global, makeString("Kiv.jest() expects an absolute file path, got '"_s, text, "'"_s)));
            return {};
        }
    }
    return JSC::JSValue::encode(module_object(global));
}

}  // namespace

JSC::JSValue test_runner_exports(Host::GlobalObject* global)
{
    // The registry is searched by name on the first call only; the id is the same for every
    // global.
    static const int id = registry_id_of("internal:test/runner");
    return require_id(global, static_cast<unsigned>(id));
}

void register_kiv_test()
{
    register_native_module(module_id::kiv_test, generate_kiv_test);
    Host::register_kiv_function("jest", kivJest);
}

}  // namespace kiv::builtins

namespace kiv::expect_static {

void throw_promise_mode_conflict(JSC::JSGlobalObject* global, uint8_t flags, std::string_view step)
{
    // Only the low two bits count: flags 6 (binary 110) gives 2, so rejectsTo. Values 0 and 3
    // panic, even when an exception is already pending, as the switch comes before that check.
    const char* mode;
    switch (flags & 3) {
    case 1:
        mode = "resolvesTo";
        break;
    case 2:
        mode = "rejectsTo";
        break;
    default:
        panic_with_message("promise mode conflict without a promise mode");
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The exception already pending is the earlier failure and must not be replaced.
    if (scope.exception())
        return;
    // With step "resolvesTo" and mode 2 this reads "expect.resolvesTo: already called
    // expect.rejectsTo on this chain".
    std::string message = "expect." + std::string(step) + ": already called expect." + mode + " on this chain";
    JSC::throwException(global, scope, JSC::createError(global, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(message.data()), message.size()))));
}

}  // namespace kiv::expect_static
