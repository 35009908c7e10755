#pragma once
// One status line on standard error while a long task runs: a chain of named tasks with their
// counts ("Resolving [3/20] pkg [5] "). Workers update counts with atomics and never wait for the
// terminal; whichever thread passes a refresh point while nobody is drawing redraws the line, at
// most every 50 ms and not before 500 ms have passed. With escape sequences the line is redrawn
// over itself, without them each redraw starts a new line. Writes go straight to the descriptor.

#include "sys/locks.h"
#include "sys/sys_error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

struct Progress;

// A task in the tree. A child is filled in by its user and must end before the nodes and the
// progress record it refers to go away; its name must stay readable while it is in the chain.
struct ProgressNode {
    enum class Unit : uint8_t { items = 0, files = 1 };

    std::string_view name;
    Progress* context = nullptr;
    ProgressNode* parent = nullptr;
    // The chain root -> recently updated child -> ... is what a draw shows.
    std::atomic<ProgressNode*> recently_updated_child { nullptr };
    // 0 means no estimate.
    std::atomic<size_t> estimated_total_items { 0 };
    std::atomic<size_t> completed_items { 0 };
    Unit unit = Unit::items;

    ProgressNode() = default;
    // A child of `parent` with no item completed yet.
    ProgressNode(ProgressNode& parent, std::string_view name, size_t estimated_total = 0, Unit unit = Unit::items)
        : name(name), context(parent.context), parent(&parent), estimated_total_items(estimated_total), unit(unit)
    {
    }
    ProgressNode(const ProgressNode&) = delete;
    ProgressNode& operator=(const ProgressNode&) = delete;

    // The node starts work: the line follows it from now on.
    void activate();
    // One more item done.
    void complete_one();
    // The node's work is over: it leaves the chain and counts as one item of its parent; ending the
    // root erases the line.
    void end();
};

struct Progress {
    static constexpr size_t line_capacity = 100;

    // Standard error once started; nothing is drawn without it.
    std::optional<Fd> terminal;
    // Uptime-clock nanoseconds at start; without it no time-based refresh happens.
    std::optional<uint64_t> timer;
    ProgressNode root;
    // Nanoseconds since start of the last draw.
    uint64_t last_refresh = 0;
    // Minimum time between two time-based draws.
    uint64_t refresh_rate_ns = 50000000;
    // No time-based draw before this much time has passed since start.
    uint64_t initial_delay_ns = 500000000;
    // Serialises drawing and the end of a node.
    Mutex update_lock;
    // Bytes the last draw left on the line (not display cells), 0 when it ended the line. Atomic
    // because `log` clears it without the lock.
    std::atomic<size_t> columns_written { 0 };
    char line_buffer[line_capacity] = {};
    // Redraw in place with cursor sequences; set by `start` when standard error is a terminal, or
    // by a caller that knows better.
    bool escape_sequences = false;
    // When set a draw only erases the old line.
    bool done = true;

    Progress() { root.context = this; }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts drawing on standard error with a root task.
    ProgressNode& start(std::string_view name, size_t estimated_total = 0);
    // Draws when enough time has passed and nobody else is drawing.
    void maybe_refresh();
    // Draws now unless another thread is drawing.
    void try_refresh();
    // Draws; the caller holds `update_lock`.
    void refresh();
    // Prints a message (expected to end with a line break) without corrupting the line.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    uint64_t elapsed_ns() const;
    // Appends one piece of the line at `end`; a piece that does not fit is cut at the buffer's end,
    // whose last four bytes then read "... ".
    void buf_write(size_t& end, std::string_view piece);
};

}
