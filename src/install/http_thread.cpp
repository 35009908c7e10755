/*
 * Runs HTTP requests on one detached thread with its own socket loop and reports each outcome on
 * that thread. schedule puts a request in the queue, and the thread moves requests from there to
 * the client as long as fewer than the limit are in flight. A listener made for each request
 * gathers status, headers and body into one result for the completion, or feeds the body to a
 * tarball stream, which then finishes the request instead. The queue and the limit are shared
 * between threads and are touched only under the mutex.
 */
#include "install/http_thread.h"

#include <algorithm>
#include <future>

#include "install/tarball_stream.h"
#include "io/socket/usockets.h"

namespace kiv::install {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Collects one response and hands it to the completion when the request is over, or passes its
// body to a tarball stream as it arrives.
class Collector final : public http_client::RequestListener {
public:
    Collector(HttpThread::Completion done, TarballStream* stream) : m_done(std::move(done)), m_stream(stream) {}

    void on_head(const http_client::ResponseHead& head, std::string_view body, bool complete) override
    {
        m_result.status = head.status;
        m_result.headers = *head.headers;
        m_result.url = std::string(head.url);
        if (m_stream != nullptr) {
            const std::string_view length_text = m_result.header("content-length");
            uint64_t length = 0;
            // The length counts only when the header is digits throughout: "1024" gives 1024,
            // while "10, 10" stops at the comma and is treated as no length.
            bool has_length = !length_text.empty();
            for (char c : length_text) {
                if (c < '0' || c > '9') {
                    has_length = false;
                    break;
                }
                length = length * 10 + static_cast<uint64_t>(c - '0');
            }
            if (TarballStream::should_stream(head.status, has_length, length, complete)) {
                m_streaming = true;
                // begin comes before the first append, and the bytes that arrived with the head go
                // to the stream too, so m_result.body stays empty for a streamed response.
                m_stream->begin(head.status);
                m_stream->append(body);
                return;
            }
        }
        m_result.body.append(body);
    }
    void on_body(std::string_view bytes) override
    {
        if (m_streaming)
            m_stream->append(bytes);
        else
            m_result.body.append(bytes);
    }
    void on_end() override {}
    void on_error(std::string_view name, std::string_view url) override
    {
        m_result.error = std::string(name);
        // The URL of a response head that did arrive is kept; the one given here fills in when the
        // request failed before that.
        if (m_result.url.empty())
            m_result.url = std::string(url);
    }
    void on_finished() override
    {
        if (m_streaming) {
            // The stream's job completes the request; nothing of it is touched after this.
            TarballStream* stream = std::exchange(m_stream, nullptr);
            m_done = nullptr;
            stream->finish(m_result.error);
            return;
        }
        if (m_done)
            m_done(std::move(m_result));
        m_done = nullptr;
    }

private:
    HttpThread::Completion m_done;
    TarballStream* m_stream = nullptr;
    bool m_streaming = false;
    HttpResult m_result;
};

} // namespace

// The view points into this result's headers and lives no longer than they do. A missing header
// and one with an empty value look the same to the caller.
std::string_view HttpResult::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (same_ignoring_case(key, name))
            return value;
    }
    return {};
}

HttpThread& HttpThread::get()
{
    // Left undeleted on purpose of lifetime: the detached thread goes on using the object, so no
    // static destructor may run on it at exit.
    static HttpThread* thread = new HttpThread();
    return *thread;
}

HttpThread::HttpThread()
{
    std::promise<us_loop_t*> ready;
    std::future<us_loop_t*> loop = ready.get_future();
    m_thread = std::thread([this, &ready] {
        // The loop belongs to the thread that turns it.
        us_loop_t* loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
        http_client::use_loop(loop);
        ready.set_value(loop);
        run();
    });
    // Waits until the new thread has made its loop. run may already be going, but it reads m_loop
    // only with a request in flight, and none can be queued before this constructor returns.
    m_loop = loop.get();
    m_thread.detach();
}

void HttpThread::set_max_simultaneous_requests(size_t limit)
{
    std::lock_guard lock(m_mutex);
    // With a limit of 0 submit_waiting would start nothing, so 0 is taken as 1.
    m_limit = limit == 0 ? 1 : limit;
}

size_t HttpThread::max_simultaneous_requests()
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

void HttpThread::lower_concurrency()
{
    std::lock_guard lock(m_mutex);
    // From 64 the limit goes to 32, 16, 8 and 4; from 6 it goes to 4, not 3. A limit already set
    // below 4 is left alone.
    if (m_limit > min_simultaneous_requests)
        m_limit = std::max(min_simultaneous_requests, m_limit / 2);
}

void HttpThread::schedule(http_client::RequestSpec spec, Completion done, TarballStream* stream)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(spec), std::move(done), stream});
    }
    // The thread sleeps on the condition variable when nothing is in flight and in the loop
    // otherwise; the caller cannot tell which, so both are woken.
    m_wake.notify_one();
    us_wakeup_loop(m_loop);
}

HttpResult HttpThread::fetch(http_client::RequestSpec spec)
{
    std::promise<HttpResult> result;
    std::future<HttpResult> future = result.get_future();
    // The local promise may be captured by reference because get keeps this frame alive until the
    // completion has run. Calling fetch on the HTTP thread itself would deadlock: it would wait
    // for work that only it can do.
    schedule(std::move(spec), [&result](HttpResult&& r) { result.set_value(std::move(r)); });
    return future.get();
}

void HttpThread::submit_waiting()
{
    std::unique_lock lock(m_mutex);
    while (!m_queue.empty() && http_client::requests_in_flight() < m_limit) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released around the submission because a completion can run in here, and one
        // that calls schedule takes the same mutex.
        lock.unlock();
        // Whichever side finishes the request first calls the completion, once.
        auto once = std::make_shared<Completion>(std::move(next.done));
        // The listener's copy and the one kept here share this slot. The first call empties it
        // before running the completion, so a second call finds nothing to run.
        Completion finish = [once](HttpResult&& result) {
            Completion done = std::move(*once);
            *once = nullptr;
            if (done)
                done(std::move(result));
        };
        const uint32_t handle = http_client::submit(std::move(next.spec), std::make_unique<Collector>(finish, next.stream));
        // Without a handle the completion must still be called, or a caller blocked in fetch would
        // wait forever.
        if (handle == 0) {
            HttpResult failed;
            failed.error = "RequestNotStarted";
            finish(std::move(failed));
        }
        lock.lock();
    }
}

void HttpThread::run()
{
    while (true) {
        submit_waiting();
        if (http_client::requests_in_flight() == 0) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            continue;
        }
        // A wake-up from schedule ends the wait early; the timeout bounds the lag of a request
        // queued just before the loop went to sleep.
        us_loop_run_once(m_loop, 50);
    }
}

bool worth_retrying(const HttpResult& response)
{
    // Of the statuses below 500 only 429 counts: a 404 that came without an error gives false, a
    // 503 gives true.
    return !response.error.empty() || response.status >= 500 || response.status == 429;
}

} // namespace kiv::install
