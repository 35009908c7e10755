/*
 * Keeps start-up times as monotonic nanoseconds, where 0 stands for not reached. The process marks
 * are set once and copied into a thread's record, and readings are given relative to the start
 * taken at static initialisation.
 */
#include "vm/loop_milestones.h"

#include <ctime>

namespace kiv::milestones {

namespace {

uint64_t read_clock(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
}

// Both clocks read together at static initialisation, before main.
struct Start {
    uint64_t monotonic = read_clock(CLOCK_MONOTONIC);
    uint64_t wall = read_clock(CLOCK_REALTIME);
};
const Start start;

std::atomic<uint64_t> node_start_ns {0};
std::atomic<uint64_t> v8_start_ns {0};

}  // namespace

uint64_t monotonic_ns() { return read_clock(CLOCK_MONOTONIC); }

uint64_t process_start_ns() { return start.monotonic; }

double process_start_wall_ms() { return double(start.wall) / 1e6; }

double ThreadMilestones::since_start_ms(Milestone milestone) const
{
    uint64_t value = at[unsigned(milestone)].load(std::memory_order_acquire);
    if (!value)
        return -1;
    // Subtracting as integers keeps the precision: 5,012,500,000 less a start of 5,000,000,000
    // gives 12.5 ms.
    return double(value - start.monotonic) / 1e6;
}

void mark_node_start()
{
    // The exchange succeeds only while the mark is 0, so later calls keep the first time.
    uint64_t expected = 0;
    node_start_ns.compare_exchange_strong(expected, monotonic_ns());
}

void mark_v8_start()
{
    uint64_t expected = 0;
    v8_start_ns.compare_exchange_strong(expected, monotonic_ns());
}

void copy_process_marks(ThreadMilestones& into)
{
    // A mark not yet set is copied as 0 and still reads as not reached.
    into.at[unsigned(Milestone::node_start)].store(node_start_ns.load(std::memory_order_acquire), std::memory_order_release);
    into.at[unsigned(Milestone::v8_start)].store(v8_start_ns.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace kiv::milestones
