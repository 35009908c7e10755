#pragma once
// Name resolution for connects: getaddrinfo on the worker pool, with the connecting sockets that
// wait for the answer handed back to their loops (us_connecting_socket_dns_resolved). Answers are
// kept in a process-wide cache of 256 names for 30 seconds, so repeated connects to one host (and
// a prefetch before them) skip the resolver; failures are not kept.

#include <chrono>
#include <cstdint>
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
    std::chrono::steady_clock::time_point finished_at;
};

// Starts a lookup of `host` (port filled in by the caller), or joins the cached one. `answered` is
// set when the answer was known at once (numeric hosts, cached answers); the request holds one
// reference for the caller.
us_host_lookup* us_host_lookup_start(const char* host, bool* answered);
void us_host_lookup_release(us_host_lookup* request);

// The cache's counters since the process started.
struct us_host_lookup_stats {
    uint64_t cache_hits_completed = 0;
    uint64_t cache_hits_inflight = 0;
    uint64_t cache_misses = 0;
    uint64_t size = 0;
    uint64_t errors = 0;
    uint64_t total_count = 0;
};
us_host_lookup_stats us_host_lookup_cache_stats();
