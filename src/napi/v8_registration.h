#pragma once
// What process.dlopen uses of the V8 interface, without the V8 headers: the hand-over of modules
// registered through node_module_register while a library opens, and their initialisation.

#include <vector>

#include "engine/global_object.h"

namespace kiv::v8shim {

// Records registered on this thread until the end go to `records` (node::node_module pointers).
void begin_v8_registration(std::vector<void*>* records);
void end_v8_registration();
// Initialises the registered modules into `module`; false with an exception pending.
bool initialise_v8_records(Host::GlobalObject* global, const std::vector<void*>& records, JSC::JSObject* module);
// The name of the entry a library built with NODE_MODULE_INIT exports, and its initialisation.
const char* v8_entry_symbol();
bool initialise_v8_entry(Host::GlobalObject* global, void* entry, JSC::JSObject* module);
// Start-up: the lazy value of the per-global record.
void register_v8_interface();

}  // namespace kiv::v8shim
