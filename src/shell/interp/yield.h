#pragma once
// What an interpreter step returns: which step runs next, or that nothing can run now. The
// trampoline (`run_trampoline`) executes yields in a loop, so the depth of the syntax tree never
// reaches the machine stack and a step never calls another node's code directly.

#include <cstddef>
#include <cstdint>

namespace kiv::shell {

class Interpreter;

inline constexpr uint32_t no_node = 4294967295u;

// Who an IOWriter calls back when its chunk has been written.
struct WriterChild {
    enum class Kind : uint8_t {
        builtin = 0,           // the builtin of a Cmd node
        cmd_message = 1,       // a Cmd node's own error text
        pipeline_message = 2,  // a Pipeline node's own error text
        subshell = 3,
        condexpr = 4,
        if_clause = 5,
        program_output = 6,    // a spawned program's output forwarded by its reader (`pointer`)
        none = 255,
    };
    Kind kind = Kind::none;
    uint32_t node = no_node;
    void* pointer = nullptr;

    friend bool operator==(const WriterChild& a, const WriterChild& b)
    {
        return a.kind == b.kind && a.node == b.node && a.pointer == b.pointer;
    }
};

struct Yield {
    enum class Kind : uint8_t { next, start, suspended, failed, done, io_chunk };
    Kind kind = Kind::suspended;
    uint32_t node = no_node;
    // io_chunk: the child called back, bytes written and the errno of a failed write (0 when none).
    WriterChild child;
    size_t written = 0;
    int errnum = 0;

    static Yield next(uint32_t node) { return { Kind::next, node, {}, 0, 0 }; }
    static Yield start(uint32_t node) { return { Kind::start, node, {}, 0, 0 }; }
    static Yield suspended() { return { Kind::suspended, no_node, {}, 0, 0 }; }
    static Yield failed() { return { Kind::failed, no_node, {}, 0, 0 }; }
    static Yield done() { return { Kind::done, no_node, {}, 0, 0 }; }
    static Yield chunk(WriterChild child, size_t written, int errnum) { return { Kind::io_chunk, child.node, child, written, errnum }; }
};

// Runs yields until one says to stop; the entry of every callback that re-enters the shell.
void run_trampoline(Interpreter* interp, Yield yield);

}  // namespace kiv::shell
