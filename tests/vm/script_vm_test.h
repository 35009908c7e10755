#pragma once

// A test fixture that runs script texts on the main-thread VM with the process globals and the
// Kiv namespace in place, holding the engine lock for each test.

#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv::vm_test {

// The value of `source` run as a script on `global`; a thrown error fails the test.
inline JSC::JSValue run_script(JSC::JSGlobalObject* global, std::string_view source)
{
    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
    JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
    EXPECT_FALSE(exception) << source;
    return result;
}

class ScriptVmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = VirtualMachine::get();
        if (!vm) {
            process::register_globals();
            Host::register_kiv_namespace();
            vm = new_main_thread_vm(process::fill_runtime_hooks);
        }
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
    }
    void TearDown() override { delete lock; }

    JSC::JSValue eval(std::string_view source) { return run_script(global, source); }
    std::string text_of(JSC::JSValue value) { return value.toWTFString(global).utf8().data(); }

    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

} // namespace kiv::vm_test
