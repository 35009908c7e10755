// The error printer hides the runtime's own frames unless the VM's KIV_SHOW_KIV_STACKFRAMES switch
// (read from the VM's environment, .env files included) asks to show them.
#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "vm/errors/error_printing.h"
#include "vm/errors/error_text.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// Function names of the frames the printer keeps for an error whose stack names two of the
// runtime's frames around one user frame.
std::vector<std::string> kept_frames(VirtualMachine* vm)
{
    Host::GlobalObject* global = vm->global;
    WTF::String source = "Error.stackTraceLimit = 0; var e = new Error('hidden'); Error.stackTraceLimit = 10;\n"
                         "e.stack = 'Error: hidden\\n    at ::kivternal:: (x.js:1:1)\\n    at user (/app/u.js:4:2)\\n"
                         "    at wrapper (kiv:wrap:1:1)'; e"_s;
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue error = JSC::evaluate(global, JSC::makeSource(source, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    EXPECT_FALSE(exception);
    OwnedHostException owned;
    errors::SourceHolder holder;
    errors::remap_exception(global, &owned.record, bridge::encode(error), nullptr, holder, true);
    std::vector<std::string> names;
    for (uint8_t i = 0; i < owned.record.stack.frames_len; ++i)
        names.push_back(errors::utf8_of(owned.record.stack.frames[i].function_name));
    return names;
}

TEST(InternalFramesSwitch, TheVmSwitchDecides)
{
    vm_test::new_main_thread_vm();
    VirtualMachine* vm = VirtualMachine::get();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    bool saved = vm->hide_internal_frames;

    vm->hide_internal_frames = true;
    EXPECT_TRUE(errors::hide_internal_frames());
    EXPECT_EQ(kept_frames(vm), std::vector<std::string>({ "user" }));

    vm->hide_internal_frames = false;
    EXPECT_FALSE(errors::hide_internal_frames());
    EXPECT_EQ(kept_frames(vm), std::vector<std::string>({ "::kivternal::", "user", "wrapper" }));

    vm->hide_internal_frames = saved;
}

}  // namespace
}  // namespace kiv
