#pragma once
// `Kiv.dns`: host-name lookups through the system resolver (getaddrinfo), reverse lookups and
// service names (getnameinfo), and record queries through c-ares (A, AAAA, ANY, CAA, CNAME, MX,
// NAPTR, NS, PTR, SOA, SRV, TXT) against the system's or the given name servers. Each request runs
// on a thread of its own and settles its promise on the event loop, which it keeps alive meanwhile.
// Engine-facing.

namespace kiv::script_dns {

// Registers the lazy `dns` member of the Kiv namespace; at start-up, before the first global object.
void register_script_dns();

}  // namespace kiv::script_dns
