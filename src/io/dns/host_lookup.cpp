/*
 * Resolves host names off the calling loop and shares the answers between connects. A start call
 * settles numeric addresses on the spot, then looks in a process-wide cache, and on a miss hands a
 * job to the thread pool. The job calls getaddrinfo, records the outcome in the shared request and
 * notifies the sockets waiting on it. Requests are counted by reference, so the cache, the worker
 * and the callers can let go in whatever order.
 */
#include "io/dns/host_lookup.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <unordered_map>

#include "io/socket/usockets.h"
#include "sys/thread_pool.h"

namespace {

constexpr size_t cache_capacity = 256;
constexpr std::chrono::seconds cache_lifetime { 30 };

// The cache holds one reference on each request it keeps; its lock comes before a request's.
struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, us_host_lookup*> entries;
    us_host_lookup_stats stats;
};

Cache& cache()
{
    static Cache* instance = new Cache();
    return *instance;
}

int error_of(int gai_error)
{
    switch (gai_error) {
    case 0: return 0;
    // A system error with errno at 0 still has to count as a failure, because 0 means success
    // here; EIO takes its place.
    case EAI_SYSTEM: return errno ? errno : EIO;
    case EAI_MEMORY: return ENOMEM;
    default: return ENOENT;
    }
}

void resolve(us_host_lookup* request, const std::string& host)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* results = nullptr;
    int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
    std::vector<us_connecting_socket_t*> waiting;
    int error;
    {
        std::lock_guard<std::mutex> guard(request->lock);
        request->results = results;
        request->error = error = gai == 0 && !results ? ENOENT : error_of(gai);
        request->finished = true;
        request->finished_at = std::chrono::steady_clock::now();
        // Taking the waiters in the same locked step that sets `finished` lets them be notified
        // below without holding the request's lock.
        waiting.swap(request->waiting);
    }
    // Counted after the request's lock is released: taking the cache's lock inside it would
    // reverse the order evict uses and could deadlock.
    if (error) {
        Cache& c = cache();
        std::lock_guard<std::mutex> guard(c.lock);
        c.stats.errors++;
    }
    for (us_connecting_socket_t* connecting : waiting)
        us_connecting_socket_dns_resolved(connecting);
    // Gives up the worker's reference, which kept the request alive through the notifications; it
    // may be freed here.
    us_host_lookup_release(request);
}

// The pool task carries its host beside the request.
struct PoolLookup : kiv::ThreadPoolTask {
    us_host_lookup* request;
    std::string host;
};

// Drops entries past their lifetime or failed (at most a few per call), and the oldest finished
// one when the cache is full. Under the cache's lock.
void evict(Cache& c, bool need_room)
{
    auto now = std::chrono::steady_clock::now();
    us_host_lookup* oldest = nullptr;
    auto oldest_at = now;
    std::string oldest_key;
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        us_host_lookup* request = it->second;
        bool finished, drop;
        {
            std::lock_guard<std::mutex> guard(request->lock);
            finished = request->finished;
            drop = finished && (request->error || now - request->finished_at >= cache_lifetime);
            if (finished && !drop && request->finished_at <= oldest_at) {
                oldest = request;
                oldest_at = request->finished_at;
                oldest_key = it->first;
            }
        }
        if (drop) {
            us_host_lookup_release(request);
            it = c.entries.erase(it);
        } else {
            ++it;
        }
    }
    // Dropping stale entries may already have made room. If every entry is in flight there is no
    // candidate, and the map grows past its capacity.
    if (need_room && c.entries.size() >= cache_capacity && oldest) {
        c.entries.erase(oldest_key);
        us_host_lookup_release(oldest);
    }
    c.stats.size = c.entries.size();
}

}  // namespace

us_host_lookup* us_host_lookup_start(const char* host, bool* answered)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes getaddrinfo parse address text without asking a resolver. Such requests
    // stay out of the cache and its counters and keep the default single reference, the caller's.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &results) == 0) {
        auto* request = new us_host_lookup();
        request->results = results;
        request->finished = true;
        *answered = true;
        return request;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    c.stats.total_count++;
    std::string key(host);
    auto found = c.entries.find(key);
    if (found != c.entries.end()) {
        us_host_lookup* request = found->second;
        std::lock_guard<std::mutex> request_guard(request->lock);
        // An answer 12 seconds old is shared, one exactly 30 seconds old is not. This is the
        // reverse of evict's drop test, so an unusable entry is sure to be removed by the evict
        // call below.
        bool usable = !request->finished || (!request->error && std::chrono::steady_clock::now() - request->finished_at < cache_lifetime);
        if (usable) {
            request->references++;
            *answered = request->finished;
            (request->finished ? c.stats.cache_hits_completed : c.stats.cache_hits_inflight)++;
            return request;
        }
    }
    evict(c, true);
    c.stats.cache_misses++;
    auto* request = new us_host_lookup();
    // The caller's, the resolver's and the cache's.
    request->references = 3;
    c.entries[key] = request;
    c.stats.size = c.entries.size();
    *answered = false;
    auto* job = new PoolLookup();
    job->request = request;
    // The key is moved only now, after the map has made its own copy; the job needs a string that
    // outlives the caller's `host`.
    job->host = std::move(key);
    job->callback = [](kiv::ThreadPoolTask* task) {
        auto* job = static_cast<PoolLookup*>(task);
        resolve(job->request, job->host);
        delete job;
    };
    kiv::ThreadPool::schedule(job);
    return request;
}

void us_host_lookup_release(us_host_lookup* request)
{
    {
        // The guard's scope ends before the delete, since the mutex is part of the request.
        std::lock_guard<std::mutex> guard(request->lock);
        if (--request->references > 0)
            return;
    }
    if (request->results)
        ::freeaddrinfo(request->results);
    delete request;
}

// `size` is refreshed on misses, so expired and failed entries count until the next one.
us_host_lookup_stats us_host_lookup_cache_stats()
{
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.stats;
}
