#pragma once
// The hand-off between a tarball's download and its extraction while it downloads. The HTTP
// thread appends received bytes to `pending` under the lock and queues the extraction job once;
// the job takes what arrived (the two buffers swap, so neither is copied nor reallocated in the
// steady state), unpacks it, and when nothing is left gives up its turn under the same lock, so
// bytes that arrive later queue it again. The request's end marks the stream done; the job then
// finishes the extraction and completes the request itself.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_list.h"
#include "install/tarball_unpacker.h"
#include "sys/locks.h"
#include "sys/thread_pool.h"

namespace kiv::install {

class TarballStream {
public:
    TarballStream(ThreadPool& pool, ThreadPoolTask* job) : m_pool(&pool), m_job(job) {}
    TarballStream(const TarballStream&) = delete;
    TarballStream& operator=(const TarballStream&) = delete;

    // Whether a response should go to the stream rather than arrive whole: a success status, a
    // body that is not complete yet, and a length at or above the threshold (or none given).
    static bool should_stream(int status, bool has_length, uint64_t length, bool complete);
    // KIV_INSTALL_STREAMING_MIN_SIZE, 2 MiB when unset or not a number.
    static uint64_t threshold();
    // Whether downloads stream at all (KIV_FEATURE_FLAG_DISABLE_STREAMING_INSTALL turns it off).
    static bool enabled();

    // The HTTP thread's side.
    // The response goes to the stream from now on (status of its head).
    void begin(int status);
    void append(std::string_view bytes);
    // The last call: `failure` names what cut the download, empty when it ended well.
    void finish(std::string_view failure);

    // The extraction job's side.
    enum class Take : uint8_t {
        // New bytes are in `unread()`.
        bytes,
        // Everything was taken and the download is over.
        finished,
        // Nothing new: the job's turn ended (a later append queues it again).
        empty,
    };
    Take take_received();
    std::string_view unread() const { return m_received.view().substr(m_read_position); }
    void mark_read() { m_read_position = m_received.size(); }
    // After `finished`: what cut the download, empty when it ended well.
    const std::string& failure() const { return m_failure; }
    // The job is done with this attempt; the next attempt's first bytes queue it again.
    void release_job() { m_scheduled.store(0, std::memory_order_release); }

    // Set by `begin`; a job queued for the download reads it to know the body is here, not in
    // the response.
    bool streaming() const { return m_streaming.load(std::memory_order_acquire); }
    uint64_t total_received();

    // For a retry, on the task loop's thread while no attempt runs: the buffers emptied (their
    // storage kept), the counters and flags cleared, the partial extraction thrown away.
    void reset();

    TarballUnpacker unpacker;

private:
    // Under m_lock: queues the job unless it is queued or running; returns whether to push it.
    bool claim_job() { return m_scheduled.exchange(1, std::memory_order_acq_rel) == 0; }
    void push_job();

    ThreadPool* m_pool;
    ThreadPoolTask* m_job;
    Mutex m_lock;
    // Guarded by m_lock.
    ByteList m_pending;
    uint64_t m_total_received = 0;
    std::string m_failure;
    bool m_done = false;
    // The job's own.
    ByteList m_received;
    size_t m_read_position = 0;
    // Written by the HTTP thread only.
    int m_status = 0;
    std::atomic<bool> m_streaming {false};
    std::atomic<uint8_t> m_scheduled {0};
};

} // namespace kiv::install
