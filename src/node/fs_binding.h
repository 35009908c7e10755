#pragma once
// The native half of node:fs (built-in binding 9): one object whose functions run a file-system
// call on the calling thread and return its value or throw the Node-style system error (`code`,
// `errno`, `syscall`, `path`, `dest`). node/fs.js reads and checks the arguments first; these
// functions take them already in shape (paths as strings, descriptors as integers, data as
// strings or byte views). Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_fs {

JSC::JSValue create_fs_binding(Host::GlobalObject* global);

}  // namespace kiv::node_fs
