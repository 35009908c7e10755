#pragma once

// The VM that script tests run on: made on the main thread as the runtime makes it.

#include <gtest/gtest.h>

#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

namespace kiv::vm_test {

// A new main-thread VM; the runtime (with `fill_hooks`, when given) is started the first time in the
// process. Not making it fails the test.
inline VirtualMachine* new_main_thread_vm(vm::RuntimeHooksFiller fill_hooks = nullptr)
{
    vm::initialize_runtime_once(false, fill_hooks);
    VirtualMachineOptions options;
    options.is_main_thread = true;
    AnyErrorCode error = AnyError::none;
    VirtualMachine* made = VirtualMachine::init(options, error);
    EXPECT_NE(made, nullptr);
    return made;
}

} // namespace kiv::vm_test
