#pragma once
// `Kiv.dns`: host-name lookups through the system resolver (getaddrinfo, on the worker pool),
// reverse lookups and service names (getnameinfo), and record queries (A, AAAA, ANY, CAA, CNAME,
// MX, NAPTR, NS, PTR, SOA, SRV, TXT) against the system's or the given name servers. The work is
// io/dns's (system_lookup.h, dns_channel.h: c-ares on the thread's socket loop); this binding reads
// the arguments, holds the event loop while a request is in flight and turns the records into
// script values and errors. node:dns's resolvers reach their own channels through a lazy binding.
// Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace script_dns {

using BindingCreator = JSC::JSValue (*)(Host::GlobalObject*);

// Registers the lazy `dns` member of the Kiv namespace, the DNS loop handlers, and node:dns's
// resolver binding as row `id` through `registrar`; at start-up, before the first global object.
void register_script_dns(void (*registrar)(unsigned id, BindingCreator creator), unsigned id);

}  // namespace script_dns
}  // namespace kiv
