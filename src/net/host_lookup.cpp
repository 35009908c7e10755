/*
 * Answers numeric hosts at once and resolves other names with a blocking getaddrinfo on a detached
 * thread per request. The request's lock covers the answer, the waiting list and the reference
 * count, and whichever holder releases last frees the results and the request.
 */
#include "net/host_lookup.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <thread>

#include "net/usockets.h"

namespace {

int error_of(int gai_error)
{
    switch (gai_error) {
    case 0: return 0;
    // EAI_SYSTEM leaves its cause in errno; EIO stands in for a zero errno, which would read as
    // success.
    case EAI_SYSTEM: return errno ? errno : EIO;
    case EAI_MEMORY: return ENOMEM;
    default: return ENOENT;
    }
}

void resolve(us_host_lookup* request, std::string host)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* results = nullptr;
    int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
    std::vector<us_connecting_socket_t*> waiting;
    {
        std::lock_guard<std::mutex> guard(request->lock);
        request->results = results;
        request->error = gai == 0 && !results ? ENOENT : error_of(gai);
        request->finished = true;
        // Emptied in the locked step that sets `finished`, so the sockets are told after the lock
        // is dropped.
        waiting.swap(request->waiting);
    }
    for (us_connecting_socket_t* connecting : waiting)
        us_connecting_socket_dns_resolved(connecting);
    us_host_lookup_release(request);
}

}  // namespace

us_host_lookup* us_host_lookup_start(const char* host, bool* answered)
{
    auto* request = new us_host_lookup();
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &results) == 0) {
        request->results = results;
        request->finished = true;
        *answered = true;
        return request;
    }
    *answered = false;
    // Set before the thread starts, since it may release first.
    request->references = 2;  // the caller's and the resolver thread's
    std::thread(resolve, request, std::string(host)).detach();
    return request;
}

void us_host_lookup_release(us_host_lookup* request)
{
    {
        std::lock_guard<std::mutex> guard(request->lock);
        if (--request->references > 0)
            return;
    }
    if (request->results)
        ::freeaddrinfo(request->results);
    delete request;
}
