#pragma once
// The children of the script runners: shell processes with their output on pipes, started when
// their prerequisites are done, watched in one poll loop. The one place these runners spawn.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kiv::cli::scripts {

struct ScriptChild {
    std::string command;
    std::string cwd;
    std::string path_value;
    pid_t pid = -1;
    int fds[2] = { -1, -1 };            // stdout, stderr pipes
    std::string partial[2];             // unfinished line per stream
    bool started = false;
    bool exited = false;
    bool skipped = false;
    bool failed_to_run = false;
    int status = 0;                     // wait status
    uint64_t start_ns = 0;
    uint64_t end_ns = 0;
    uint32_t pending_prerequisites = 0;
    std::vector<size_t> waiters;        // start when this one ends (successfully, for the list runner)
    std::vector<size_t> next_group;     // --sequential successor
};

struct ChildPool {
    std::vector<ScriptChild> children;
    std::string shell;
    size_t unfinished = 0;
    bool aborted = false;
    // A complete line (newline included when present) of child `index` on stream 0 or 1.
    std::function<void(size_t index, int stream, std::string_view line)> on_line;
    std::function<void(size_t index)> on_exit;
    // After each turn of the loop (output read, exits handled), when set.
    std::function<void()> after_turn;

    // Spawns child `index` ("<shell> -c <command>" in its directory with its PATH); false on failure.
    bool launch(size_t index);
    // Runs until every started child has ended, polling the interrupt flag before each turn.
    void run();
    void interrupt_all();
    // First failure in order: its code, 128 + signal, or 1; else 0.
    int exit_status() const;
};

// SIGINT sets a flag once; the next one takes the default action.
void install_interrupt_flag();

}
