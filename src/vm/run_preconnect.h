#pragma once
// --fetch-preconnect, --redis-preconnect and --sql-preconnect: connections opened while the entry
// loads.

#include "vm/run_entry.h"

namespace kiv {
class VirtualMachine;
namespace vm {

// Opens them on the main VM (engine API lock held). A URL fetch.preconnect refuses is reported as
// an uncaught error and false comes back: the run must end. A Redis or SQL connection that fails
// later is reported as an uncaught error then.
bool run_preconnects(VirtualMachine* vm, const RunEntryOptions& options);

}  // namespace vm
}  // namespace kiv
