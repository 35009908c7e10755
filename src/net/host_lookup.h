#pragma once
// Name resolution for connects: getaddrinfo on a thread of its own, with the connecting sockets
// that wait for the answer handed back to their loops (us_connecting_socket_dns_resolved).

#include <mutex>
#include <vector>

struct addrinfo;
struct us_connecting_socket_t;

struct us_host_lookup {
    std::mutex lock;
    bool finished = false;
    int error = 0;
    addrinfo* results = nullptr;
    std::vector<us_connecting_socket_t*> waiting;
    int references = 1;
};

// Starts a lookup of `host` (port filled in by the caller). `answered` is set when the answer was
// known at once (numeric hosts); the request holds one reference for the caller.
us_host_lookup* us_host_lookup_start(const char* host, bool* answered);
void us_host_lookup_release(us_host_lookup* request);
