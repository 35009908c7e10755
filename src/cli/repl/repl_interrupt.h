#pragma once
// Ctrl+C while the REPL evaluates an input. The session keeps the terminal raw, so Ctrl+C is an
// input byte; while an input runs, the terminal is put back into its normal mode so that the key
// raises SIGINT. The handler marks the VM as interrupted (promise waits poll that mark) and wakes a
// watcher thread, which asks the engine to stop the running script: a handler may not take the
// engine's locks, the watcher may. A script stuck in a synchronous loop is stopped that way.

namespace JSC {
class VM;
}

namespace kiv {
class EventLoop;
}

namespace kiv::repl {

class InterruptScope {
public:
    // Arms Ctrl+C for `engine` unless an outer scope already did. A press also wakes `loop`, which
    // may be asleep in a promise wait while another thread took the signal.
    InterruptScope(JSC::VM& engine, EventLoop* loop);
    ~InterruptScope() { disarm(); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // Ends the armed state: raw mode and the previous SIGINT action are back, and no stop request
    // is still on its way to the engine. True when Ctrl+C was pressed while armed; the VM's mark
    // and its termination request are then cleared, so the session can go on. Only the first
    // call of the outermost scope does anything.
    bool disarm();

    // Whether Ctrl+C was pressed during the running input.
    static bool requested(JSC::VM& engine);

private:
    JSC::VM* m_engine = nullptr;
    bool m_armed = false;
    bool m_counted = false;
};

}  // namespace kiv::repl
