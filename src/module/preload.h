#pragma once
// Preload modules (`--preload`, `--require`, `--import` and the configuration's `preload`): each is
// resolved from the top-level directory and evaluated, in order, before the entry module; the first
// one whose evaluation rejects stops start-up. Engine-free.

#include "engine/js_value.h"
#include "sys/any_error.h"

namespace kiv {

class VirtualMachine;

namespace module_loader {

// Runs the VM's preload list. Success with `rejected` empty; success with `rejected` holding the
// rejected evaluation promise of the first failing preload (the caller reports it); or an error code
// ("ModuleNotFound", a resolver error, "JSError") with the reason in the VM's log.
AnyErrorCode preload_modules(VirtualMachine& vm, EncodedJSValue& rejected);

// Sets the VM's preload step to `preload_modules`.
void register_preloads();

}  // namespace module_loader
}  // namespace kiv
