#pragma once

// The VM the module tests run scripts on: a main-thread VM whose runtime hooks are the loader's.

#include "../vm/main_thread_vm.h"
#include "module/module_loader.h"

namespace kiv::module_test {

// A new main-thread VM; the loader's hooks are installed the first time in the process.
inline VirtualMachine* new_loader_vm()
{
    return vm_test::new_main_thread_vm(&module_loader::fill_runtime_hooks);
}

} // namespace kiv::module_test
