#pragma once
// The hold that keeps a script thread's event loop running while native work it started is in
// flight (a DNS query, an open datagram socket, a fetch): one poll counted and one reference on the
// thread's socket loop. Engine-facing.

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::net {

// Takes (`on`) or gives back one hold on `global`'s event loop; nothing when the VM has no loop.
// Callers pair the calls themselves.
void hold_event_loop(Host::GlobalObject* global, bool on);

}  // namespace kiv::net
