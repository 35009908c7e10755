#pragma once
// The native half of node:os (built-in binding 72): a new object on every call with
// `hostCpuCount`, then `cpus`, `freemem`, `getPriority`, `homedir`, `hostname`, `loadavg`,
// `networkInterfaces`, `release`, `totalmem`, `uptime`, `userInfo`, `version`, `setPriority`, and
// `availableParallelism` (node:os's own function of that name), and for process.report
// `resourceLimits` and `cLibraryVersions`. The facts come from
// platform/host_facts.h. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_os {

JSC::JSValue create_os_binding(Host::GlobalObject* global);

}  // namespace kiv::node_os
