#pragma once
// Host texts as clients are given them: an IPv6 literal may come in brackets ("[::1]"), and a
// literal address gets no server name (SNI).

#include <arpa/inet.h>

#include <string>

namespace kiv::sockets {

inline bool is_ip_literal(const std::string& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The host without one pair of enclosing brackets.
inline std::string unbracketed(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace kiv::sockets
