#include "install/tarball_stream.h"

#include <mutex>

#include "sys/env_switches.h"

namespace kiv::install {

bool TarballStream::should_stream(int status, bool has_length, uint64_t length, bool complete)
{
    if (status < 200 || status > 299 || complete)
        return false;
    // Small downloads stay on the simpler whole-body road; error bodies always arrive whole.
    return !has_length || length >= threshold();
}

uint64_t TarballStream::threshold() { return env_var::KIV_INSTALL_STREAMING_MIN_SIZE(); }

bool TarballStream::enabled() { return !env_var::KIV_FEATURE_FLAG_DISABLE_STREAMING_INSTALL(); }

void TarballStream::begin(int status)
{
    m_status = status;
    m_streaming.store(true, std::memory_order_release);
}

void TarballStream::push_job()
{
    m_pool->schedule_batch(ThreadPoolBatch::from(m_job));
}

void TarballStream::append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    bool push = false;
    {
        std::lock_guard guard(m_lock);
        m_pending.append(bytes);
        m_total_received += bytes.size();
        push = claim_job();
    }
    if (push)
        push_job();
}

void TarballStream::finish(std::string_view failure)
{
    bool push = false;
    ThreadPool* pool = m_pool;
    ThreadPoolTask* job = m_job;
    {
        std::lock_guard guard(m_lock);
        m_done = true;
        m_failure.assign(failure);
        // Claimed in the same section that ends the download: a job that sees `done` knows this
        // thread is through with the stream, and may complete (and free) it.
        push = claim_job();
    }
    if (push)
        pool->schedule_batch(ThreadPoolBatch::from(job));
}

TarballStream::Take TarballStream::take_received()
{
    std::lock_guard guard(m_lock);
    if (m_pending.empty()) {
        if (m_done)
            return Take::finished;
        m_scheduled.store(0, std::memory_order_release);
        return Take::empty;
    }
    if (m_read_position >= m_received.size()) {
        std::swap(m_pending, m_received);
        m_pending.clear();
    } else {
        const size_t unread_length = m_received.size() - m_read_position;
        std::memmove(m_received.data(), m_received.data() + m_read_position, unread_length);
        m_received.resize(unread_length);
        m_received.append(m_pending.view());
        m_pending.clear();
    }
    m_read_position = 0;
    return Take::bytes;
}

uint64_t TarballStream::total_received()
{
    std::lock_guard guard(m_lock);
    return m_total_received;
}

void TarballStream::reset()
{
    {
        std::lock_guard guard(m_lock);
        m_pending.clear();
        m_total_received = 0;
        m_failure.clear();
        m_done = false;
        m_status = 0;
        // The next attempt decides afresh: its answer may be an error that must arrive whole.
        m_streaming.store(false, std::memory_order_release);
    }
    m_received.clear();
    m_read_position = 0;
    unpacker.reset();
}

} // namespace kiv::install
