#pragma once

#include <atomic>
#include <cstdint>

// The start-up and loop milestones that performance.nodeTiming and eventLoopUtilization report,
// on the process's monotonic clock (the one performance.now() and process.uptime() count from).
namespace kiv::milestones {

enum class Milestone : uint8_t {
    node_start,
    v8_start,
    environment,
    bootstrap_complete,
    loop_start,
    loop_exit,
};
constexpr unsigned milestone_count = 6;

// Monotonic nanoseconds now, and at the process's start.
uint64_t monotonic_ns();
uint64_t process_start_ns();
// The process's start on the wall clock, in milliseconds (performance.timeOrigin: one value for
// every thread).
double process_start_wall_ms();

// One thread's milestones; `node_start` and `v8_start` are the process's, kept in every record.
// Written by the owning thread, read by any (a worker's utilization is read by its parent).
struct ThreadMilestones {
    std::atomic<uint64_t> at[milestone_count] {};

    void mark(Milestone milestone) { at[unsigned(milestone)].store(monotonic_ns(), std::memory_order_release); }
    // Milliseconds after the process's start, or -1 when not reached.
    double since_start_ms(Milestone milestone) const;
};

// The process-wide marks (the first VM's engine start copies them into its record).
void mark_node_start();
void mark_v8_start();
void copy_process_marks(ThreadMilestones& into);

}  // namespace kiv::milestones
