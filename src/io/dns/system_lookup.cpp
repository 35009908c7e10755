/*
 * Wraps the blocking getaddrinfo and getnameinfo calls for forward and reverse lookups, copying
 * their results into plain strings. Both lookups return the resolver's raw error, with 0 for
 * success, and touch their outputs only on success. The two error functions turn that raw value
 * into a number or a code text for reporting.
 */
#include "io/dns/system_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kiv::dns {

int lookup_error_number(int error)
{
    switch (error) {
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return -3000;
#endif
    case EAI_AGAIN: return -3001;
    case EAI_BADFLAGS: return -3002;
#ifdef EAI_CANCELED
    case EAI_CANCELED: return -3003;
#endif
    case EAI_FAIL: return -3004;
    case EAI_FAMILY: return -3005;
    case EAI_MEMORY: return -3006;
#ifdef EAI_NODATA
    case EAI_NODATA: return -3007;
#endif
    case EAI_NONAME: return -3008;
    case EAI_OVERFLOW: return -3009;
    case EAI_SERVICE: return -3010;
    case EAI_SOCKTYPE: return -3011;
    // Values without a case are negated, so 0 stays 0.
    default: return -error;
    }
}

const char* lookup_error_code(int error)
{
    switch (error) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "ENOTFOUND";
    case EAI_AGAIN: return "EAI_AGAIN";
    case EAI_FAIL: return "EAI_FAIL";
    case EAI_FAMILY: return "EAI_FAMILY";
    case EAI_MEMORY: return "EAI_MEMORY";
    case EAI_SERVICE: return "EAI_SERVICE";
    case EAI_BADFLAGS: return "EAI_BADFLAGS";
    // Also the answer for 0 and for errors that have a number above but no text here, such as
    // EAI_SOCKTYPE.
    default: return "EAI_SYSTEM";
    }
}

int lookup_host(const std::string& name, int family, int flags, std::vector<HostAddress>& out)
{
    addrinfo hints {};
    hints.ai_family = family == 4 ? AF_INET : family == 6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* results = nullptr;
    int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &results);
    if (error)
        return error;
    // Addresses are appended to `out`, which is not cleared first. Entries of other families are
    // skipped.
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
            out.push_back(HostAddress { text, 4 });
        } else if (entry->ai_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text);
            out.push_back(HostAddress { text, 6 });
        }
    }
    ::freeaddrinfo(results);
    return 0;
}

int lookup_service(const std::string& address, int port, std::string& host, std::string& service)
{
    sockaddr_storage storage {};
    // Text that parses as neither family leaves the length at 0, and the error then comes from
    // getnameinfo.
    socklen_t length = 0;
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        // `port` has to lie within 0 to 65535: the cast keeps the low 16 bits, so 65616 would
        // become 80.
        in->sin_port = htons(uint16_t(port));
        length = sizeof *in;
    } else if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        length = sizeof *in6;
    }
    char host_text[NI_MAXHOST] = {};
    char service_text[NI_MAXSERV] = {};
    // NI_NAMEREQD makes an address without a name an error; otherwise its numeric text would come
    // back as the host.
    int error = ::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host_text, sizeof host_text, service_text, sizeof service_text, NI_NAMEREQD);
    if (error)
        return error;
    host = host_text;
    service = service_text;
    return 0;
}

}  // namespace kiv::dns
