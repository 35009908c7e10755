#pragma once
// The package manager's HTTP client thread: one thread with its own socket loop that runs every
// registry request, so the command's thread only queues work and collects results. Requests are
// handed over under a lock and the loop is woken; a finished request calls its completion on the
// HTTP thread, which hands the result back to the owner's queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "proto/client/http_client.h"

struct us_loop_t;

namespace kiv::install {

class TarballStream;

struct HttpResult {
    int status = 0;
    http_client::HeaderList headers;
    std::string body;
    // The failure's name (ConnectionRefused, Timeout, a certificate error...); empty on success.
    std::string error;
    // The last URL, after redirects.
    std::string url;

    // The first header of that name, compared without regard to case.
    std::string_view header(std::string_view name) const;
};

// Whether another try may fare better: no answer or a cut one, a server error, or "slow down".
bool worth_retrying(const HttpResult& response);

class HttpThread {
public:
    using Completion = std::function<void(HttpResult&&)>;

    // Started on first use; it runs until the process ends.
    static HttpThread& get();

    // Queues a request from any thread; `done` runs on the HTTP thread. With a `stream`, a
    // response that TarballStream::should_stream picks goes to the stream as it arrives and
    // `done` is not called: the stream's job completes the request.
    void schedule(http_client::RequestSpec spec, Completion done, TarballStream* stream = nullptr);
    // Queues and waits (for set-up steps and tests; the install loop never blocks on one request).
    HttpResult fetch(http_client::RequestSpec spec);

    // Requests the thread runs at once; more wait in its queue.
    void set_max_simultaneous_requests(size_t limit);
    size_t max_simultaneous_requests();
    // A request got no answer: the limit halves, never below `min_simultaneous_requests` and never
    // raised again. The task loops call it at most once per pass.
    void lower_concurrency();
    static constexpr size_t min_simultaneous_requests = 4;

private:
    HttpThread();
    void run();
    void submit_waiting();

    struct Pending {
        http_client::RequestSpec spec;
        Completion done;
        TarballStream* stream = nullptr;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_queue;
    size_t m_limit = 64;
    us_loop_t* m_loop = nullptr;
    std::thread m_thread;
};

} // namespace kiv::install
