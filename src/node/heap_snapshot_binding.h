#pragma once
// The native half of node:v8's heap snapshots (built-in binding `heap_snapshot_binding`): the
// calling thread's heap in the `.heapsnapshot` format (vm/services/heap_capture.h). Engine-facing.
//   write(path): writes the snapshot to the file; a file that cannot be written throws node's
//     file-system error for it.
//   text(): the snapshot's bytes as a Buffer.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_heap_snapshot {

JSC::JSValue create_heap_snapshot_binding(Host::GlobalObject* global);

}  // namespace kiv::node_heap_snapshot
