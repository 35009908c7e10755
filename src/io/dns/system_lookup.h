#pragma once
// The system resolver's blocking calls as plain records: the addresses of a host name
// (getaddrinfo) and the host and service names of an address and port (getnameinfo). Callers run
// them off the loop (the worker pool), as node does. Engine-free.

#include <string>
#include <vector>

namespace kiv::dns {

struct HostAddress {
    std::string address;
    int family = 4;  // 4 or 6
};

// The addresses of `name` in the system resolver's order; `family` 4, 6 or 0 (either), `flags`
// getaddrinfo's AI_* bits. 0, or getaddrinfo's error.
int lookup_host(const std::string& name, int family, int flags, std::vector<HostAddress>& out);

// The host and service names of `address` (IPv4 or IPv6 text) and `port`; a name is required.
// 0, or getnameinfo's error.
int lookup_service(const std::string& address, int port, std::string& host, std::string& service);

// Node's code of a getaddrinfo or getnameinfo error ("ENOTFOUND", "EAI_AGAIN", ...).
const char* lookup_error_code(int error);
// The error's number as node reports it (libuv's numbering of the EAI_* errors: -3008 for no name).
int lookup_error_number(int error);

}  // namespace kiv::dns
