#pragma once
// One VM for the whole test executable and one global object per test, with script evaluation.
// The global object is made in one place (make_global) so the runtime's own global object can
// replace the plain one.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/bridge_internal.h"
#include "engine/js_value.h"

namespace kiv::test {

class EngineTest : public ::testing::Test {
protected:
    static JSC::VM& vm()
    {
        static JSC::VM* the_vm = [] {
            JSC::initialize();
            JSC::VM* vm = &JSC::VM::create(JSC::HeapType::Large).leakRef();
            // The engine makes its termination exception only on demand; without it a serviced
            // termination request throws nothing.
            JSC::JSLockHolder lock(*vm);
            vm->ensureTerminationException();
            return vm;
        }();
        return *the_vm;
    }

    static JSC::JSGlobalObject* make_global(JSC::VM& vm)
    {
        return JSC::JSGlobalObject::create(vm, JSC::JSGlobalObject::createStructure(vm, JSC::jsNull()));
    }

    void SetUp() override
    {
        lock_ = new JSC::JSLockHolder(vm());
        global = make_global(vm());
    }

    void TearDown() override
    {
        // A test that leaves an exception behind must not leak it into the next one.
        clear_all();
        delete lock_;
        lock_ = nullptr;
    }

    // Evaluates a script in the test's global object. A throw is left pending on the VM, as a failing
    // bridge call would leave it, and the empty value is returned.
    EncodedJSValue eval(std::string_view source)
    {
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        if (exception) {
            VM__throwError(&vm(), global, bridge::encode(exception.get()));
            return js_value::empty;
        }
        return bridge::encode(result);
    }

    EncodedJSValue eval_ok(std::string_view source)
    {
        EncodedJSValue result = eval(source);
        EXPECT_FALSE(JSGlobalObject__hasException(global)) << "script threw: " << source;
        clear_all();
        return result;
    }

    // Evaluates, expects a throw and returns the thrown value (the exception is cleared).
    EncodedJSValue eval_throws(std::string_view source)
    {
        EncodedJSValue result = eval(source);
        EXPECT_EQ(result, js_value::empty) << "script did not throw: " << source;
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        return exception ? Exception__value(exception) : js_value::empty;
    }

    // Ends any exception, the termination exception and request included (the runtime's explicit
    // clear of termination).
    static void clear_all()
    {
        auto scope = DECLARE_CATCH_SCOPE(vm());
        scope.clearException();
        if (vm().hasTerminationRequest())
            vm().clearHasTerminationRequest();
    }

    // The script value as text, for assertions (String(value)).
    std::string text_of(EncodedJSValue value)
    {
        JSC::JSValue v = bridge::decode(value);
        WTF::String s = v.toWTFString(global);
        auto utf8 = s.utf8();
        return std::string(utf8.data(), utf8.length());
    }

    JSC::JSGlobalObject* global = nullptr;

private:
    JSC::JSLockHolder* lock_ = nullptr;
};

}  // namespace kiv::test
