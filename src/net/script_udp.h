#pragma once
// `Kiv.udpSocket`: datagram sockets of the socket layer for scripts. A socket binds at once (the
// promise settles with it or with the bind error), hands every received packet to its `data`
// callback with the sender's port and address, sends single packets to an address or to its
// connected peer, and sets broadcast, TTL and multicast options. Engine-facing.

namespace kiv::script_udp {

// Registers `Kiv.udpSocket`; at start-up, before the first global object.
void register_script_udp();

}  // namespace kiv::script_udp
