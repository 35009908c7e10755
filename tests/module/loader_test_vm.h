#pragma once

// The VM the module tests run scripts on: a main-thread VM whose runtime hooks are the loader's.

#include "module/module_loader.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

namespace kiv::module_test {

// A new main-thread VM; the loader's hooks are installed the first time in the process.
inline VirtualMachine* new_loader_vm()
{
    vm::initialize_runtime_once(false, &module_loader::fill_runtime_hooks);
    VirtualMachineOptions options;
    options.is_main_thread = true;
    AnyErrorCode error = AnyError::none;
    return VirtualMachine::init(options, error);
}

} // namespace kiv::module_test
