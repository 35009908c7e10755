#pragma once
// The crash handler: every fatal event of the process (a fatal signal, a panic of the runtime's own
// code, an allocation failure, an unimplemented libuv call) ends in one report on standard error,
// then the process dies of SIGTRAP (or starts again in watch mode).

#include "base/fmt.h"
#include "sys/any_error.h"
#include "sys/stack_trace.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kiv {

namespace cli {
// Set by the command line for `--watch`: a crash starts the program again instead of dying.
// Lives here because the crash path below the command line reads and clears it.
extern std::atomic<bool> auto_restart_on_crash;
}

namespace crash_handler {

// What happened. The tag numbers are also the reason digits of the report link.
struct CrashReason {
    enum class Tag : uint16_t {
        panic = 0,
        unreachable = 1,
        segmentation_fault = 2,
        illegal_instruction = 3,
        bus_error = 4,
        floating_point_error = 5,
        unaligned_memory_access = 6,
        stack_overflow = 7,
        error_code = 8,
        out_of_memory = 9,
    };
    Tag tag = Tag::panic;
    std::string_view message;    // panic
    uint64_t address = 0;        // the four fault tags
    AnyErrorCode error = 0;      // error_code

    // The text the panic line prints ("Segmentation fault at address 0x1F", the message...).
    bool write_text(fmt::Sink& sink) const;
};

// Where the stack trace comes from.
struct TraceSource {
    enum class Kind : int64_t {
        signal_context = 0,   // words: program counter, frame pointer
        existing = 1,         // `trace` is used unchanged
        current_from = 2,     // capture, starting at the address in words[0]
        current = 3,          // capture, starting in the caller of `crash`
    };
    Kind kind = Kind::current;
    uint64_t words[2] = { 0, 0 };
    const StackTrace* trace = nullptr;
};

// What this thread is doing, for the "Crashed while ..." line. Kind -1: nothing; 0 parsing,
// 1 visiting, 2 printing, 3 and 4 print nothing, others "loading native module: "; -2 while the
// slot is being changed.
struct Action {
    int64_t kind = -1;
    std::string_view path;
};
Action& current_action();
// The bundler native plugin running on this thread (null when none).
void set_current_native_plugin(const char* name);

// A callback run (under a try-lock) by the first entry of a crashing thread.
class CrashCallback {
public:
    virtual ~CrashCallback() = default;
    virtual void on_crash(void* owner) = 0;
};
void add_crash_callback(std::unique_ptr<CrashCallback> callback, void* owner);
void remove_crash_callback(void* owner);

// The main thread's id, recorded by the command line once; 0 before.
extern std::atomic<uint64_t> main_thread_id;
// The machine's memory size, recorded when the global object is created; 0 before.
extern std::atomic<uint64_t> machine_memory_size;
// Set: the report is not uploaded.
extern std::atomic<bool> suppress_report;

// The calling thread's id, read once per thread.
uint64_t current_thread_id();

void init();
[[noreturn]] void crash(const CrashReason& reason, TraceSource trace);
[[noreturn]] void panic_impl(std::string_view message, const StackTrace* error_trace, uintptr_t first_address);
[[noreturn]] void panic_with_message(std::string_view message);
[[noreturn]] void out_of_memory();
[[noreturn]] void unsupported_uv_function(const char* name);
[[noreturn]] void reset_and_trap();

// Registers the alternate signal stack on first use (adding SA_ONSTACK then), then installs the
// action for SIGSEGV, SIGILL, SIGBUS and SIGFPE.
void set_fatal_signal_action(struct sigaction action);

void disable_core_dumps();
void suppress_reporting();

// The top-level error exit: a message that fits the error, then exit code 1 (out of memory: a crash).
[[noreturn]] void handle_root_error(AnyErrorCode error);
// "<name>: <message>" on standard error.
void print_named_error(std::string_view name, std::string_view message);

}

}
