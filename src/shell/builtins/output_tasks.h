#pragma once
// The output of the file builtins' pool tasks, written in the order the tasks came back: each
// chunk's error text to stderr, then its output to stdout, one write in flight at a time, so the
// builtin knows which write every `on_output_written` reports. A builtin finishes only when its
// tasks are all back and this queue is idle.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "shell/builtins/builtin.h"

namespace kiv::shell {

class OutputTasks {
public:
    // Queues one finished task's texts (either may be empty).
    void push(std::string error_text, std::string output);
    // Starts the next write when none is in flight; nothing when there is nothing to write.
    std::optional<Yield> pump(Builtin& builtin);
    // The write in flight is out: starts the next one, or nothing when the queue ran dry.
    std::optional<Yield> written(Builtin& builtin);
    bool idle() const { return !m_in_flight && m_queue.empty(); }

    // Texts handed to a writer and texts written (each counted once).
    uint64_t waiting() const { return m_waiting; }
    uint64_t done() const { return m_done; }

private:
    struct Chunk {
        std::string error_text;
        std::string output;
        uint8_t state = 0;  // 0 nothing written, 1 error text out, 2 done
    };

    std::deque<Chunk> m_queue;
    bool m_in_flight = false;
    uint64_t m_waiting = 0;
    uint64_t m_done = 0;
};

} // namespace kiv::shell
