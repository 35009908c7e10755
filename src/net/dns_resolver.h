#pragma once
// The native side of node:dns's resolvers: a `DNSResolver` object (dns_resolver.classes.json) owns
// the settings its queries go out with and a resolver of the thread's DNS resolvers
// (io/dns/dns_channel.h), whose channels end once the object is collected and their queries are
// answered.

#include <cstddef>
#include <cstdint>

#include "engine/generated/generated_class.h"
#include "io/dns/dns_channel.h"

namespace JSC {
class CallFrame;
}

namespace kiv::script_dns {

// What a resolver's queries go out with; Kiv.dns keeps one per thread for its default resolver.
using ResolverSettings = dns::ChannelConfig;

class DNSResolver {
public:
    HostCallResult cancel(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // [[address, port]...], as node's resolver handles give them (Kiv.dns.getServers gives texts).
    HostCallResult get_servers(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_servers(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_local_address(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    // resolve(hostname, rrtype = "A", { ttl }).
    HostCallResult resolve(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_any(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_caa(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_cname(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_mx(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_naptr(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_ns(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_ptr(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_soa(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_srv(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult resolve_txt(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult reverse(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const { return sizeof(DNSResolver); }

    uint32_t id = 0;  // in the thread's DNS state; 0 when made past the VM's exit
    ResolverSettings settings;
};

}  // namespace kiv::script_dns
