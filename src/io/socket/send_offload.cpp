#include "io/socket/send_offload.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "io/loop/socket_loop.h"
#include "io/socket/usockets.h"
#include "sys/global.h"

namespace kiv::sockets::offload {

namespace {

// One write the writer takes at most, and what it holds of one descriptor at most: a larger write
// goes on the loop's thread (when nothing is held) or waits, as at a full kernel buffer.
constexpr int max_write = 64 * 1024;
constexpr uint32_t max_held = 256 * 1024;
// A close behind bytes that a peer does not read waits this long, then the connection is reset.
constexpr int64_t close_wait_ns = 10'000'000'000;
// Events a turn must have found for its loop to count as busy (below, a send on the loop's own
// thread answers sooner than a writer's wake-up would).
constexpr int busy_events = 3;

struct Slot {
    // Bytes the writer holds (a shut-down or close counts one).
    std::atomic<uint32_t> held { 0 };
    std::atomic<int32_t> error { 0 };
    // The loop to wake when `held` reaches 0 (a socket waits for its drain).
    std::atomic<us_loop_t*> waiter { nullptr };
};

enum class Op : uint8_t { send, shut_down, close, reset, signal };

struct Job {
    int fd = -1;
    Op op = Op::send;
    uint32_t counted = 0;  // what `held` counts for it
    size_t offset = 0;     // bytes of `bytes` already sent
    std::string bytes;
    std::shared_ptr<Fence> fence;  // Op::signal's
};

struct Stalled {
    std::deque<Job> jobs;
    int64_t close_deadline_ns = 0;

    // Queues the job behind those waiting, taking its bytes instead of copying them.
    void hold(Job& job)
    {
        Job& copy = jobs.emplace_back();
        copy.fd = job.fd;
        copy.op = job.op;
        copy.counted = job.counted;
        copy.offset = job.offset;
        copy.bytes.swap(job.bytes);
        copy.fence = std::move(job.fence);
    }
};

int64_t now_ns()
{
    timespec time {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

struct Writer {
    std::mutex lock;
    std::vector<Job> incoming;
    size_t incoming_count = 0;
    std::atomic<bool> sleeping { false };
    int wake_fd = -1;
    int poll_fd = -1;
    // Writer-side only.
    std::vector<Job> local;
    std::unordered_map<int, Stalled> stalled;
    std::atomic<uint64_t> busy_jobs { 0 };  // jobs taken and not finished, for the exit's drain

    void run();
    void take(Job& job);
    // Runs the job; false when it must wait for the descriptor to become writable.
    bool execute(Job& job);
    void finished(const Job& job);
    void flush_stalled(int fd, bool timed_out);
    int64_t next_deadline() const;
};

struct State {
    Slot* slots = nullptr;
    int slot_count = 0;
    Writer* writers = nullptr;
    int writer_count = 0;
    bool always = false;  // every write of an opted-in socket goes to a writer (tests)
    // The process is about to end or be replaced: a write of a descriptor with nothing held goes to
    // the kernel itself, so that the drain before it is not fed any more.
    std::atomic<bool> ending { false };
    std::mutex wake_lock;  // a writer's wake-up of a loop against that socket's close
};

State* state_or_null()
{
    static State* state = [] () -> State* {
        const char* threads = std::getenv("KIV_SEND_THREADS");
        int count = threads && *threads ? std::atoi(threads) : 2;
        if (count <= 0)
            return nullptr;
        count = std::min(count, 16);
        rlimit limit {};
        int slots = 65536;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            slots = int(std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur, 1024), 1 << 20));
        auto* made = new State;
        // Zeroed pages: untouched slots cost no memory.
        made->slots = static_cast<Slot*>(std::calloc(size_t(slots), sizeof(Slot)));
        if (!made->slots) {
            delete made;
            return nullptr;
        }
        made->slot_count = slots;
        made->writer_count = count;
        made->writers = new Writer[size_t(count)];
        const char* always = std::getenv("KIV_SEND_OFFLOAD_ALWAYS");
        made->always = always && *always == '1';
        return made;
    }();
    return state;
}

// 0: not started yet, 1: running, -1: could not start (every send stays on the loop's thread).
std::atomic<int> writers_state { 0 };
std::once_flag start_once;

void drain_writers(int timeout_ms)
{
    State* state = state_or_null();
    if (!state || writers_state.load(std::memory_order_acquire) <= 0)
        return;
    int64_t deadline = now_ns() + int64_t(timeout_ms) * 1'000'000;
    for (int i = 0; i < state->writer_count; ++i) {
        Writer& writer = state->writers[i];
        while (now_ns() < deadline) {
            size_t waiting;
            {
                std::lock_guard<std::mutex> guard(writer.lock);
                waiting = writer.incoming_count;
            }
            if (!waiting && writer.busy_jobs.load(std::memory_order_acquire) == 0)
                break;
            timespec pause { 0, 200'000 };
            nanosleep(&pause, nullptr);
        }
    }
}

void drain_all_at_exit()
{
    // What the program wrote before it ended still goes, as bytes in the kernel's buffers do;
    // a peer that reads nothing holds the exit up for at most a second.
    if (State* state = state_or_null())
        state->ending.store(true, std::memory_order_relaxed);
    drain_writers(1000);
}

void* writer_main(void* argument)
{
    pthread_setname_np(pthread_self(), "kiv-send");
    static_cast<Writer*>(argument)->run();
    return nullptr;
}

void start_writers(State* state)
{
    int started = 0;
    for (; started < state->writer_count; ++started) {
        Writer& writer = state->writers[started];
        // At the descriptor limit a writer without its poller could neither sleep nor be woken:
        // the ones that could not start are left out.
        writer.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        writer.poll_fd = writer.wake_fd >= 0 ? epoll_create1(EPOLL_CLOEXEC) : -1;
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = writer.wake_fd;
        bool ready = writer.poll_fd >= 0 && epoll_ctl(writer.poll_fd, EPOLL_CTL_ADD, writer.wake_fd, &event) == 0;
        if (ready) {
            pthread_t thread;
            ready = pthread_create(&thread, nullptr, writer_main, &writer) == 0;
            if (ready)
                pthread_detach(thread);
        }
        if (!ready) {
            if (writer.poll_fd >= 0)
                ::close(writer.poll_fd);
            if (writer.wake_fd >= 0)
                ::close(writer.wake_fd);
            writer.poll_fd = writer.wake_fd = -1;
            break;
        }
    }
    if (!started) {
        writers_state.store(-1, std::memory_order_release);
        return;
    }
    // Nothing was posted yet: the descriptors spread over the writers that run.
    state->writer_count = started;
    std::atexit(drain_all_at_exit);
    // execve ends the writers with what they hold; bytes in the kernel's buffers survive it.
    Global::add_reload_callback(drain_all_at_exit);
    writers_state.store(1, std::memory_order_release);
}

bool writers_ready(State* state)
{
    if (int now = writers_state.load(std::memory_order_acquire))
        return now > 0;
    std::call_once(start_once, start_writers, state);
    return writers_state.load(std::memory_order_acquire) > 0;
}

Slot* slot_of(State* state, int fd) { return fd >= 0 && fd < state->slot_count ? &state->slots[fd] : nullptr; }

Writer& writer_of(State* state, int fd) { return state->writers[fd % state->writer_count]; }

// Copies into a slot of the writer's queue: the slots keep their storage from round to round.
void post(State* state, int fd, Op op, uint32_t counted, const char* first, int first_length, const char* second, int second_length,
    std::shared_ptr<Fence> fence = nullptr)
{
    Writer& writer = writer_of(state, fd);
    {
        std::lock_guard<std::mutex> guard(writer.lock);
        if (writer.incoming.size() <= writer.incoming_count)
            writer.incoming.emplace_back();
        Job& slot = writer.incoming[writer.incoming_count++];
        slot.fd = fd;
        slot.op = op;
        slot.counted = counted;
        slot.offset = 0;
        slot.bytes.clear();
        if (first)
            slot.bytes.append(first, size_t(first_length));
        if (second)
            slot.bytes.append(second, size_t(second_length));
        if (fence)
            slot.fence = std::move(fence);
    }
    if (writer.sleeping.exchange(false, std::memory_order_seq_cst)) {
        uint64_t one = 1;
        (void)!::write(writer.wake_fd, &one, sizeof one);
    }
}

void Writer::run()
{
    epoll_event events[64];
    for (;;) {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (incoming_count) {
                busy_jobs.fetch_add(incoming_count, std::memory_order_acq_rel);
                // Both vectors keep their strings' storage, so steady work allocates nothing.
                local.swap(incoming);
                count = incoming_count;
                incoming_count = 0;
            }
        }
        for (size_t i = 0; i < count; ++i)
            take(local[i]);
        if (count)
            continue;
        // Nothing new: sleep until a post or a stalled descriptor becomes writable. The flag is
        // raised before the last look, so a post after it writes the event.
        sleeping.store(true, std::memory_order_seq_cst);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (incoming_count) {
                sleeping.store(false, std::memory_order_relaxed);
                continue;
            }
        }
        int timeout_ms = -1;
        if (int64_t deadline = next_deadline()) {
            int64_t left = deadline - now_ns();
            timeout_ms = left <= 0 ? 0 : int(std::min<int64_t>(left / 1'000'000 + 1, 1000));
        }
        int ready = epoll_wait(poll_fd, events, 64, timeout_ms);
        sleeping.store(false, std::memory_order_relaxed);
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            if (fd == wake_fd) {
                uint64_t value;
                (void)!::read(wake_fd, &value, sizeof value);
                continue;
            }
            flush_stalled(fd, false);
        }
        if (!stalled.empty()) {
            int64_t now = now_ns();
            std::vector<int> late;
            for (auto& [fd, entry] : stalled) {
                if (entry.close_deadline_ns && entry.close_deadline_ns <= now)
                    late.push_back(fd);
            }
            for (int fd : late)
                flush_stalled(fd, true);
        }
    }
}

int64_t Writer::next_deadline() const
{
    int64_t next = 0;
    for (const auto& [fd, entry] : stalled) {
        if (entry.close_deadline_ns && (!next || entry.close_deadline_ns < next))
            next = entry.close_deadline_ns;
    }
    return next;
}

void Writer::take(Job& job)
{
    auto found = stalled.find(job.fd);
    if (found != stalled.end()) {
        // Behind what already waits for the descriptor. A reset does not wait: its deadline is
        // now, so the held sends are dropped and the reset goes on the next turn.
        if (job.op == Op::reset)
            found->second.close_deadline_ns = now_ns();
        else if (job.op == Op::close)
            found->second.close_deadline_ns = now_ns() + close_wait_ns;
        found->second.hold(job);
        return;
    }
    if (execute(job)) {
        finished(job);
        return;
    }
    stalled[job.fd].hold(job);
    epoll_event event {};
    event.events = EPOLLOUT;
    event.data.fd = job.fd;
    epoll_ctl(poll_fd, EPOLL_CTL_ADD, job.fd, &event);
}

bool Writer::execute(Job& job)
{
    State* state = state_or_null();
    Slot* slot = slot_of(state, job.fd);
    switch (job.op) {
    case Op::send: {
        // A failed connection's later sends have nowhere to go. The slot's error, not a list of
        // this writer's, marks it: a close on the loop's thread clears it too, so the next
        // connection on the number starts clean.
        if (slot && slot->error.load(std::memory_order_acquire))
            return true;
        while (job.offset < job.bytes.size()) {
            ssize_t sent = ::send(job.fd, job.bytes.data() + job.offset, job.bytes.size() - job.offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                job.offset += size_t(sent);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            // The connection failed: the loop hears of it from its own poll (error, hang-up); the
            // descriptor's later sends have nowhere to go.
            if (slot)
                slot->error.store(errno, std::memory_order_release);
            return true;
        }
        return true;
    }
    case Op::shut_down:
        ::shutdown(job.fd, SHUT_WR);
        return true;
    case Op::signal:
        if (job.fence) {
            job.fence->passed.store(true, std::memory_order_release);
            uint64_t one = 1;
            (void)!::write(job.fence->event_fd, &one, sizeof one);
            job.fence.reset();
        }
        return true;
    case Op::close:
    case Op::reset: {
        if (job.op == Op::reset) {
            linger option { 1, 0 };
            ::setsockopt(job.fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        if (slot)
            slot->error.store(0, std::memory_order_relaxed);
        ::close(job.fd);
        return true;
    }
    }
    return true;
}

void Writer::finished(const Job& job)
{
    State* state = state_or_null();
    if (Slot* slot = slot_of(state, job.fd)) {
        // After the system call: a loop that reads 0 may write to the descriptor itself.
        if (slot->held.fetch_sub(job.counted, std::memory_order_acq_rel) == job.counted && slot->waiter.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> guard(state->wake_lock);
            if (us_loop_t* loop = slot->waiter.exchange(nullptr, std::memory_order_seq_cst))
                loop->base->wakeup();
        }
    }
    busy_jobs.fetch_sub(1, std::memory_order_acq_rel);
}

void Writer::flush_stalled(int fd, bool timed_out)
{
    auto found = stalled.find(fd);
    if (found == stalled.end())
        return;
    std::deque<Job>& jobs = found->second.jobs;
    bool closing = false;
    while (!jobs.empty()) {
        Job& job = jobs.front();
        if (timed_out && job.op == Op::send) {
            // A close waited too long behind bytes the peer does not read: they are dropped and the
            // connection reset, as the system does with an orphaned connection.
            for (Job& later : jobs) {
                if (later.op == Op::close)
                    later.op = Op::reset;
            }
            finished(job);
            jobs.pop_front();
            continue;
        }
        if (job.op == Op::close || job.op == Op::reset) {
            if (!closing) {
                epoll_ctl(poll_fd, EPOLL_CTL_DEL, fd, nullptr);
                closing = true;
            }
        }
        if (!execute(job))
            return;
        finished(job);
        jobs.pop_front();
    }
    if (!closing)
        epoll_ctl(poll_fd, EPOLL_CTL_DEL, fd, nullptr);
    stalled.erase(found);
}

bool loop_busy(us_socket_t* socket)
{
    return socket->group->loop->base->last_turn_events >= busy_events;
}

void wait_for_writer(us_socket_t* socket, Slot* slot)
{
    socket->offload |= waiting_bit;
    us_loop_t* loop = socket->group->loop;
    auto& waiters = loop->offload_waiters;
    if (std::find(waiters.begin(), waiters.end(), socket) == waiters.end())
        waiters.push_back(socket);
    slot->waiter.store(loop, std::memory_order_seq_cst);
    // The writer may have finished before it could see the waiter: the loop looks again.
    if (slot->held.load(std::memory_order_seq_cst) == 0)
        loop->base->wakeup_from_own_thread();
}

}  // namespace

Take write(us_socket_t* socket, const char* first, int first_length, const char* second, int second_length)
{
    State* state = state_or_null();
    int fd = us_socket_fd(socket);
    Slot* slot = state ? slot_of(state, fd) : nullptr;
    if (!slot)
        return Take::direct;
    uint32_t held = slot->held.load(std::memory_order_acquire);
    int length = first_length + (second ? second_length : 0);
    if (!held) {
        if (int error = slot->error.load(std::memory_order_acquire)) {
            // The writer's send failed: report it as a failed send of this thread would.
            if (!socket->write_error)
                socket->write_error = uint8_t(error);
            return Take::direct;
        }
        if (length > max_write || (!state->always && !loop_busy(socket)) || !writers_ready(state) || state->ending.load(std::memory_order_relaxed))
            return Take::direct;
    } else if (length > max_write || held + uint32_t(length) > max_held) {
        // Held bytes go first: the caller keeps this write and hears from the drain.
        wait_for_writer(socket, slot);
        return Take::refused;
    }
    slot->held.fetch_add(uint32_t(length), std::memory_order_acq_rel);
    post(state, fd, Op::send, uint32_t(length), first, first_length, second, second_length);
    return Take::taken;
}

namespace {

bool post_control(us_socket_t* socket, Op op)
{
    State* state = state_or_null();
    int fd = us_socket_fd(socket);
    Slot* slot = state ? slot_of(state, fd) : nullptr;
    if (!slot)
        return false;
    if (slot->held.load(std::memory_order_acquire) == 0) {
        // Closed here: the next connection on the number starts without this one's error.
        if (op != Op::shut_down)
            slot->error.store(0, std::memory_order_relaxed);
        return false;
    }
    slot->held.fetch_add(1, std::memory_order_acq_rel);
    post(state, fd, op, 1, nullptr, 0, nullptr, 0);
    return true;
}

}  // namespace

bool close(us_socket_t* socket, bool reset) { return post_control(socket, reset ? Op::reset : Op::close); }

bool shutdown(us_socket_t* socket) { return post_control(socket, Op::shut_down); }

Fence::~Fence()
{
    if (event_fd >= 0)
        ::close(event_fd);
}

std::shared_ptr<Fence> fence(int fd)
{
    State* state = state_or_null();
    Slot* slot = state ? slot_of(state, fd) : nullptr;
    if (!slot || slot->held.load(std::memory_order_acquire) == 0)
        return nullptr;
    auto made = std::make_shared<Fence>();
    made->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made->event_fd < 0) {
        // At the descriptor limit nothing could wake the caller: wait here instead, bounded (a
        // peer that reads nothing).
        int64_t deadline = now_ns() + 1'000'000'000;
        while (slot->held.load(std::memory_order_acquire) != 0 && now_ns() < deadline) {
            timespec pause { 0, 20'000 };
            nanosleep(&pause, nullptr);
        }
        return nullptr;
    }
    // Behind the held bytes in the descriptor's one writer, so it passes once they went.
    slot->held.fetch_add(1, std::memory_order_acq_rel);
    post(state, fd, Op::signal, 1, nullptr, 0, nullptr, 0, made);
    return made;
}

void drain_all(int timeout_ms) { drain_writers(timeout_ms); }

int failure(us_socket_t* socket)
{
    State* state = state_or_null();
    Slot* slot = state ? slot_of(state, us_socket_fd(socket)) : nullptr;
    return slot ? slot->error.load(std::memory_order_acquire) : 0;
}

bool hold_writes(us_socket_t* socket)
{
    State* state = state_or_null();
    Slot* slot = state ? slot_of(state, us_socket_fd(socket)) : nullptr;
    if (!slot || slot->held.load(std::memory_order_acquire) == 0)
        return false;
    wait_for_writer(socket, slot);
    return true;
}

void forget(us_socket_t* socket)
{
    if (!(socket->offload & waiting_bit))
        return;
    socket->offload &= uint8_t(~waiting_bit);
    auto& waiters = socket->group->loop->offload_waiters;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), socket), waiters.end());
    State* state = state_or_null();
    if (Slot* slot = state ? slot_of(state, us_socket_fd(socket)) : nullptr) {
        std::lock_guard<std::mutex> guard(state->wake_lock);
        slot->waiter.store(nullptr, std::memory_order_seq_cst);
    }
}

void loop_ending(us_loop_t* loop)
{
    auto& waiters = loop->offload_waiters;
    if (waiters.empty())
        return;
    State* state = state_or_null();
    std::lock_guard<std::mutex> guard(state->wake_lock);
    for (us_socket_t* socket : waiters) {
        socket->offload &= uint8_t(~waiting_bit);
        if (Slot* slot = slot_of(state, us_socket_fd(socket))) {
            us_loop_t* expected = loop;
            slot->waiter.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
        }
    }
    waiters.clear();
}

void moved(us_socket_t* from, us_socket_t* to)
{
    if (!(from->offload & waiting_bit))
        return;
    from->offload &= uint8_t(~waiting_bit);
    auto& waiters = from->group->loop->offload_waiters;
    std::replace(waiters.begin(), waiters.end(), from, to);
}

void run_waiters(us_loop_t* loop)
{
    auto& waiters = loop->offload_waiters;
    if (waiters.empty())
        return;
    State* state = state_or_null();
    // Callbacks may close sockets or refuse again (which adds them back): work on a copy.
    static thread_local std::vector<us_socket_t*> ready;
    ready.clear();
    for (size_t i = 0; i < waiters.size();) {
        us_socket_t* socket = waiters[i];
        Slot* slot = slot_of(state, us_socket_fd(socket));
        if (!slot || slot->held.load(std::memory_order_acquire) == 0) {
            socket->offload &= uint8_t(~waiting_bit);
            {
                std::lock_guard<std::mutex> guard(state->wake_lock);
                if (slot)
                    slot->waiter.store(nullptr, std::memory_order_seq_cst);
            }
            ready.push_back(socket);
            waiters[i] = waiters.back();
            waiters.pop_back();
            continue;
        }
        ++i;
    }
    for (us_socket_t* socket : ready)
        us_internal_offload_drained(socket);
}

}  // namespace kiv::sockets::offload
