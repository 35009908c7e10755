/*
 * Turns fatal signals, runtime panics, failed allocations and std::terminate into a report on
 * standard error, then ends or restarts the process. Signal and panic entry points build a
 * CrashReason and a TraceSource and hand both to crash(), while std::terminate goes through
 * panic_hook(), which prints its own report. A thread-local stage detects a crash inside the
 * reporting code, report_lock keeps the reports of different threads apart, and a count of
 * crashing threads picks the one that ends the process. init() must run first, because it installs
 * the signal actions and the entries that lead here.
 */
#include "startup/crash_handler.h"

#include "base/panic.h"
#include "platform/futex.h"
#include "platform/signal_context.h"
#include "platform/sysinfo.h"
#include "platform/thread.h"
#include "platform/unfair_lock.h"
#include "startup/crash_report.h"
#include "sys/buffered_writer.h"
#include "sys/env_switches.h"
#include "sys/fd_sinks.h"
#include "sys/global.h"
#include "sys/mapping_faults.h"
#include "sys/output.h"
#include "sys/usage_counters.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <vector>

namespace kiv {

namespace cli {
std::atomic<bool> auto_restart_on_crash { false };
}

namespace crash_handler {

std::atomic<uint64_t> main_thread_id { 0 };
std::atomic<uint64_t> machine_memory_size { 0 };
std::atomic<bool> suppress_report { false };

namespace {

// The most addresses a trace captured here can hold. The slots are arrays on the reporting
// thread's stack, so collecting them needs no heap.
constexpr size_t trace_capacity = 20;
constexpr std::string_view report_rule = "============================================================\n";
constexpr std::string_view crashed_text = "Kiv has crashed. This indicates a bug in Kiv, not your code.\n\n"
                                          "To send a redacted crash report to Kiv's team,\nplease file a GitHub issue using the link below:\n\n";
constexpr std::string_view report_request_text = " native plugin.\n\nTo send a redacted crash report to Kiv's team,\n"
                                                 "please file a GitHub issue using the link below:\n\n";

// How far this thread is into crashing: 0 not at all, 1 writing its report, 2 and above crashed
// again while doing so. nested_crash() does less work at each higher value.
thread_local uint64_t panic_stage = 0;
thread_local Action action_slot;
// Only the pointer is kept, so the string must stay alive for as long as it is set here.
thread_local const char* native_plugin_name = nullptr;
thread_local const char* uv_function_name = nullptr;
thread_local uint64_t cached_thread_id = 0;

// The alternate signal stack: a static region, so a stack overflow can still be reported.
alignas(64) char alternate_stack[512 * 1024];
// True once sigaltstack() has accepted the region. init() reads it to decide whether its saved
// action needs SA_ONSTACK.
bool alternate_stack_registered = false;

// Held while a report is written, so lines of two crashing threads do not mix. It is released
// before a thread parks, uploads or traps at the end of its report.
constinit plat::UnfairLock report_lock;
// Set once the introduction to a report has been printed. Threads that crash later write a short
// notice in place of the banner, but still add their own reason and link.
std::atomic<bool> report_printed { false };

// `owner` is both the argument given to on_crash() and the key by which the entry is removed.
struct CallbackEntry {
    std::unique_ptr<CrashCallback> callback;
    void* owner;
};
constinit plat::UnfairLock callbacks_lock;
// Allocated by the first add and kept until the process ends. A raw pointer has no destructor to
// run at exit, so a crash during exit still finds the list whole.
std::vector<CallbackEntry>* callbacks = nullptr;

void write2(std::string_view text) { BufferedFdWriter::direct_write(2, text.data(), text.size()); }

// Waits on a local word that holds 0 and that no other thread can reach, so nothing changes it.
// The loop goes back to waiting when the call returns early, for example after a signal.
[[noreturn]] void park_forever()
{
    std::atomic<uint32_t> word { 0 };
    for (;;)
        plat::ulock_wait2(plat::UL_COMPARE_AND_WAIT | plat::ULF_NO_ERRNO, &word, 0, 0, 0);
}

// Puts SIGSEGV, SIGILL, SIGBUS and SIGFPE back to their default action, so a further fault ends
// the process instead of entering on_signal() again.
void set_default_fatal_actions()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    set_fatal_signal_action(action);
}

// A copy of the action init() installed, kept so that answer_mapping_fault() can put it back for
// SIGBUS.
struct sigaction fatal_action {};

// SIGBUS inside a guarded file mapping (Kiv.mmap of a file that then shrank) is the program's
// file, not a fault of ours: the page reads as zeros from now on and the owner raises the error.
// True when the signal was answered and the interrupted code may go on.
bool answer_mapping_fault(int signal, siginfo_t* info)
{
    // File mappings report a read past the end of the file as SIGBUS, so the other signals go
    // straight to the crash path.
    if (signal != SIGBUS || !info)
        return false;
    // Filled in by recover(). It may still be null afterwards, and the message below then says
    // "(unknown)".
    const char* path = nullptr;
    switch (mapping_faults::recover(info->si_addr, &path)) {
    case mapping_faults::Outcome::not_guarded:
        return false;
    case mapping_faults::Outcome::recovered: {
        // Without the engine's handler in front of ours, SA_RESETHAND took our action away.
        struct sigaction current {};
        // Reinstalls only over the default action. If another handler is in place, it stays.
        if (sigaction(SIGBUS, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            sigaction(SIGBUS, &fatal_action, nullptr);
        return true;
    }
    case mapping_faults::Outcome::unrecoverable:
        break;
    }
    // No page to put in its place: the process ends, saying why, without blaming the runtime.
    Output::flush();
    write2("error: the file ");
    write2(path ? std::string_view(path) : std::string_view("(unknown)"));
    write2(" mapped with Kiv.mmap shrank under its mapping, and a read past its new end could not be answered\n");
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    // Returning runs the access again, which now ends the process with the default action.
    return true;
}

// Returns only when a mapping fault was answered, and the interrupted code then runs on. In every
// other case it ends in crash(), which does not return.
void on_signal(int signal, siginfo_t* info, void* user_context)
{
    if (answer_mapping_fault(signal, info))
        return;
    CrashReason reason;
    switch (signal) {
    case SIGSEGV: reason.tag = CrashReason::Tag::segmentation_fault; break;
    case SIGILL: reason.tag = CrashReason::Tag::illegal_instruction; break;
    case SIGBUS: reason.tag = CrashReason::Tag::bus_error; break;
    // Of the four signals this handler is installed for, only SIGFPE is left here.
    default: reason.tag = CrashReason::Tag::floating_point_error; break;
    }
    // For SIGSEGV and SIGBUS this is the memory address that was accessed, for SIGILL and SIGFPE
    // the address of the instruction.
    reason.address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    TraceSource trace;
    plat::InterruptedFrame frame;
    // With the interrupted registers the trace starts at the faulting instruction. Without them it
    // is captured from here, so it shows the handler's own frames first.
    if (plat::read_signal_context(user_context, frame)) {
        trace.kind = TraceSource::Kind::signal_context;
        trace.words[0] = frame.program_counter;
        trace.words[1] = frame.frame_pointer;
    } else {
        trace.kind = TraceSource::Kind::current;
    }
    crash(reason, trace);
}

// Fills `slots`, which the caller owns and which must hold trace_capacity entries. The returned
// trace points into that array, so it must not outlive it, except for an existing trace, which
// keeps its own storage.
StackTrace collect_trace(const TraceSource& source, uint64_t* slots, uintptr_t crash_return_address)
{
    StackTrace trace { slots, trace_capacity, 0 };
    switch (source.kind) {
    case TraceSource::Kind::signal_context: {
        // The program counter takes the first slot, because the frame walk yields only return
        // addresses. That leaves room for 19 callers.
        slots[trace.count++] = source.words[0];
        StackIterator walker(uintptr_t(source.words[1]));
        while (trace.count < trace_capacity) {
            auto address = walker.next();
            if (!address)
                break;
            slots[trace.count++] = *address;
        }
        break;
    }
    case TraceSource::Kind::existing:
        // Returned as it is, so trace_capacity does not limit it. A null pointer gives an empty
        // trace.
        return source.trace ? *source.trace : trace;
    case TraceSource::Kind::current_from:
        trace.count = StackTrace::capture(uintptr_t(source.words[0]), slots, trace_capacity);
        break;
    case TraceSource::Kind::current:
        trace.count = StackTrace::capture(crash_return_address, slots, trace_capacity);
        break;
    }
    return trace;
}

// Called with panic_stage already at 1 and report_lock held, by both crash() and panic_hook().
void write_action_line()
{
    Action current = action_slot;
    if (current.kind == -1)
        return;
    // The path may be half written, so it is not printed. Since panic_stage is already 1, this
    // panic ends in nested_crash(), which does not take report_lock and so cannot wait for the
    // lock this thread holds.
    if (current.kind == -2)
        kiv::panic_with_message("crash handler: the current action was being changed");
    if (current.kind == 3 || current.kind == 4)
        return;
    const char* verb = current.kind == 0 ? "parsing " : current.kind == 1 ? "visiting " : current.kind == 2 ? "printing " : "loading native module: ";
    write2("Crashed while ");
    write2(verb);
    write2(current.path);
    write2("\n");
}

// The crash path writes the colour before the space, the panic hook after it.
enum class LinkIndent : uint8_t { after_colour, before_colour };

// Builds the link in the caller's buffer before printing it, because the same text is passed to
// upload_report() afterwards.
void write_link_line(bool colors, fmt::FixedBufferSink& link, bool abort_on_failure, const CrashReason& reason,
    const StackTrace& trace, LinkIndent indent)
{
    bool written = write_report_link(link, reason, trace);
    if (!written && abort_on_failure)
        std::abort();
    if (indent == LinkIndent::before_colour)
        write2(" ");
    if (colors)
        write2("\x1b[36m");
    if (indent == LinkIndent::after_colour)
        write2(" ");
    write2(link.text());
    write2("\n");
    write2(colors ? "\x1b[0m\n" : "\n");
}

void write_reason(const CrashReason& reason)
{
    fmt::FdSink sink(2);
    reason.write_text(sink);
}

// Each stage is recorded before its work starts, so a crash in that work enters one stage further
// on. The first nested crash runs the block for 1 and falls into the block for 2. A crash while
// printing there arrives with 3 and only traps, and one after that aborts.
[[noreturn]] void nested_crash(const CrashReason& reason)
{
    if (panic_stage == 1) {
        panic_stage = 2;
        set_default_fatal_actions();
        // A panic raised by this flush comes back with stage 2, skips the flush and still prints
        // its reason.
        Output::flush();
    }
    if (panic_stage == 2) {
        panic_stage = 3;
        write2("\npanic: ");
        write_reason(reason);
        write2("\npanicked during a panic. Aborting.\n");
        reset_and_trap();
    }
    if (panic_stage == 3) {
        panic_stage = 4;
        reset_and_trap();
    }
    std::abort();
}

// Returns without doing anything unless a restart was requested, and crash() then goes on to trap.
void auto_restart()
{
    if (!cli::auto_restart_on_crash.load(std::memory_order_acquire))
        return;
    // Another thread is already reloading the process, so this one must not start a second reload.
    if (Global::is_reloading() && !Global::is_reloading_thread())
        return;
    // Cleared before the reload, so a thread that crashes while it is under way finds the request
    // gone.
    cli::auto_restart_on_crash.store(false, std::memory_order_release);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds since 1970 are computed in 128 bits so the product cannot overflow. 2 s and
    // 5,000,000 ns give 2005 ms, and a clock set before 1970 gives 0.
    __int128 nanoseconds = __int128(now.tv_sec) * 1000000000 + now.tv_nsec;
    long long milliseconds = nanoseconds < 0 ? 0 : (long long)(nanoseconds / 1000000);
    if (Output::stderr_colors)
        Output::write_fmt(false, "\x1b[2m--- Kiv is auto-restarting due to crash \x1b[2m[time: \x1b[1m%lld\x1b[0m\x1b[2m] ---\x1b[0m\n", milliseconds);
    else
        Output::write_fmt(false, "--- Kiv is auto-restarting due to crash [time: %lld] ---\n", milliseconds);
    Output::flush();
    // If this returns, so does auto_restart(), and crash() ends the process with reset_and_trap().
    Global::reload_process(false, true);
}

void terminate_handler();

// Given to set_entries() by init(). It passes no error trace, so the trace starts at
// `first_address`, or at an address panic_impl() finds itself when that is 0.
void sys_panic_entry(std::string_view message, uintptr_t first_address) { panic_impl(message, nullptr, first_address); }

[[noreturn]] void sys_out_of_memory_entry(uintptr_t first_address)
{
    CrashReason reason;
    reason.tag = CrashReason::Tag::out_of_memory;
    TraceSource trace;
    trace.kind = TraceSource::Kind::current_from;
    trace.words[0] = first_address;
    crash(reason, trace);
}

// Called by operator new when an allocation fails. It does not return, so new neither retries nor
// throws std::bad_alloc.
void new_handler() { kiv::out_of_memory(); }

// The language runtime's panic hook: in C++, std::terminate.
void panic_hook(std::string_view payload)
{
    bool colors = Output::stderr_colors;
    // Reached when std::terminate is called while this thread is already reporting. It takes no
    // lock and returns, and terminate_handler() then aborts.
    if (panic_stage != 0) {
        panic_stage++;
        write2("\npanic: ");
        write2(payload);
        write2("\npanicked during a panic. Aborting.\n");
        return;
    }
    // From here a crash on this thread goes to nested_crash(). Unlike crash(), this path runs no
    // callbacks and leaves crashing_threads and report_printed alone.
    panic_stage = 1;
    char message_buffer[1024];
    fmt::FixedBufferSink message(message_buffer, sizeof message_buffer);
    // A payload over 1,024 bytes is dropped whole, so the panic line then has no message.
    if (!message.write(payload))
        message.clear();

    report_lock.lock();
    Output::flush();
    write2(report_rule);
    (void)write_banner();
    if (colors)
        write2("\x1b[31m");
    write2("panic");
    if (colors)
        write2("\x1b[0m");
    write2(": ");
    write2(message.text());
    write2("\n");
    write_action_line();

    uint64_t slots[trace_capacity];
    StackTrace trace { slots, trace_capacity, 0 };
    trace.count = StackTrace::capture(uintptr_t(__builtin_return_address(0)), slots, trace_capacity);

    write2("oh no");
    write2(colors ? "\x1b[0m\x1b[2m:\x1b[0m " : ": ");
    write2(crashed_text);
    CrashReason reason;
    reason.tag = CrashReason::Tag::panic;
    reason.message = message.text();
    char link_buffer[1024];
    fmt::FixedBufferSink link(link_buffer, sizeof link_buffer);
    // Passing false means that a link that could not be written in full does not abort, and what
    // the buffer holds is printed.
    write_link_line(colors, link, false, reason, trace, LinkIndent::before_colour);
    report_lock.unlock();
    upload_report(link.text());
    reset_and_trap();
}

// A terminate handler must not return, and panic_hook() does return when it is entered during
// another panic, so abort() covers that case.
void terminate_handler()
{
    panic_hook("std::terminate called");
    std::abort();
}

}

// Returns the calling thread's own slot, which callers change in place. Kind -2 marks it while
// they do.
Action& current_action() { return action_slot; }
void set_current_native_plugin(const char* name) { native_plugin_name = name; }

uint64_t current_thread_id()
{
    // 0 means not read yet.
    if (cached_thread_id == 0)
        cached_thread_id = plat::current_thread_id();
    return cached_thread_id;
}

// Takes ownership of the callback. An owner may be added more than once, and each entry then needs
// its own removal.
void add_crash_callback(std::unique_ptr<CrashCallback> callback, void* owner)
{
    callbacks_lock.lock();
    if (!callbacks)
        callbacks = new std::vector<CallbackEntry>;
    callbacks->push_back({ std::move(callback), owner });
    callbacks_lock.unlock();
}

void remove_crash_callback(void* owner)
{
    // Declared outside the locked part, so the callback is destroyed after the unlock. Its
    // destructor may then add or remove callbacks without waiting for a lock this thread holds.
    std::unique_ptr<CrashCallback> removed;
    callbacks_lock.lock();
    if (callbacks) {
        for (auto it = callbacks->begin(); it != callbacks->end(); ++it) {
            if (it->owner == owner) {
                removed = std::move(it->callback);
                callbacks->erase(it);
                // erase() invalidates the iterator, so the loop must stop here. Only the first
                // entry of this owner goes, and an unknown owner changes nothing.
                break;
            }
        }
    }
    callbacks_lock.unlock();
}

bool CrashReason::write_text(fmt::Sink& sink) const
{
    switch (tag) {
    // A panic message can hold any bytes, so invalid UTF-8 is replaced before it is printed.
    case Tag::panic: return write_utf8_lossy(sink, message);
    case Tag::unreachable: return sink.write("reached unreachable code");
    case Tag::segmentation_fault: return sink.printf("Segmentation fault at address 0x%llX", (unsigned long long)address);
    case Tag::illegal_instruction: return sink.printf("Illegal instruction at address 0x%llX", (unsigned long long)address);
    case Tag::bus_error: return sink.printf("Bus error at address 0x%llX", (unsigned long long)address);
    case Tag::floating_point_error: return sink.printf("Floating point error at address 0x%llX", (unsigned long long)address);
    case Tag::unaligned_memory_access: return sink.write("Unaligned memory access");
    case Tag::stack_overflow: return sink.write("Stack overflow");
    case Tag::error_code: return sink.write("error.") && sink.write(AnyError::name(error));
    case Tag::out_of_memory: return sink.write("Kiv ran out of memory");
    }
    return true;
}

void init()
{
    // The image list is read in the signal handler, where dl_iterate_phdr must not run.
    plat::snapshot_loaded_images();
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so a second fault of the same kind inside
    // the handler ends the process. SA_SIGINFO supplies the fault address and the registers.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_RESTART;
    set_fatal_signal_action(action);
    // set_fatal_signal_action() works on its own copy, so the SA_ONSTACK it adds is not in
    // `action` and has to be added to the saved copy as well.
    fatal_action = action;
    if (alternate_stack_registered)
        fatal_action.sa_flags |= SA_ONSTACK;
    kiv::crash_handler::installed.store(true, std::memory_order_release);
    std::set_terminate(terminate_handler);
    std::set_new_handler(new_handler);
    set_entries({ sys_panic_entry, sys_out_of_memory_entry });
}

__attribute__((noinline)) void crash(const CrashReason& reason, TraceSource source)
{
    // Read here because only this frame can name its caller. noinline keeps the value meaningful.
    uintptr_t own_return_address = uintptr_t(__builtin_return_address(0));
    if (panic_stage != 0)
        nested_crash(reason);
    // Comes before the thread is counted. A thread that exited after the count went up would leave
    // it too high, and no thread would then see itself as the last.
    Global::exit_thread_if_reloading();

    // Set before the callbacks run, so a callback that crashes goes to nested_crash() instead of
    // starting a second report.
    panic_stage = 1;
    // Counted before waiting for report_lock, so the thread now writing its report learns that
    // another is still to come.
    kiv::crash_handler::crashing_threads.fetch_add(1, std::memory_order_acq_rel);

    // Only tried: a thread that crashed while holding the lock must still report.
    if (callbacks_lock.try_lock()) {
        if (callbacks)
            for (auto& entry : *callbacks)
                entry.callback->on_crash(entry.owner);
        callbacks_lock.unlock();
    }

    report_lock.lock();
    bool colors = Output::stderr_colors;
    // Read under report_lock, so a thread that waited for the first report sees the flag that
    // report set.
    if (report_printed.load(std::memory_order_acquire)) {
        if (colors)
            write2("\x1b[31moh no\x1b[0m\x1b[2m: multiple threads are crashing\x1b[0m\n");
        else
            write2("oh no: multiple threads are crashing\n");
    } else {
        Output::flush();
        kiv_restore_stdio();
        write2(report_rule);
        // Nonzero means standard error could not be written, so there is no use in going on with
        // the report.
        if (write_banner() != 0)
            std::abort();
        if (native_plugin_name) {
            write2("\nKiv has encountered a crash while running the \x1b[31m\x1b[2m\"");
            write2(native_plugin_name);
            write2("\"\x1b[0m native plugin.\n\nThis indicates either a bug in the native plugin or in Kiv.\n");
        } else if (usage_counters::value(usage_counters::Feature::unsupported_uv_function) != 0) {
            write2("Kiv encountered a crash when running a NAPI module that tried to call\nthe \x1b[31m");
            write2(uv_function_name ? uv_function_name : "<unknown>");
            write2("\x1b[0m libuv function.\n\nKiv is actively working on supporting all libuv functions for POSIX\n"
                   "systems, please see this issue to track our progress:\n\n\x1b[36m");
            write2(libuv_support_issue_url);
            write2("\x1b[0m\n\n");
            // This text already names the issue to look at. Setting the flag early makes the
            // exchange below skip the general request to file one.
            report_printed.store(true, std::memory_order_release);
        }
    }

    // Running out of memory has no panic line. Its own text follows below.
    if (reason.tag != CrashReason::Tag::out_of_memory) {
        write2(colors ? "\x1b[31mpanic\x1b[0m\x1b[2m" : "panic");
        uint64_t main = main_thread_id.load(std::memory_order_relaxed);
        // 0 means the main thread's id was not recorded yet, so no thread is labelled as the main
        // one.
        if (main != 0 && current_thread_id() == main)
            write2("(main thread)");
        write2(": ");
        if (colors)
            write2("\x1b[0m");
        write_reason(reason);
        write2("\n");
    }
    write_action_line();

    uint64_t slots[trace_capacity];
    StackTrace trace = collect_trace(source, slots, own_return_address);

    // Only the first report prints the request text. The exchange tests and sets the flag in one
    // step.
    if (!report_printed.exchange(true, std::memory_order_acq_rel)) {
        write2("oh no");
        write2(colors ? "\x1b[0m\x1b[2m:\x1b[0m " : ": ");
        if (native_plugin_name) {
            write2("Kiv has encountered a crash while running the \x1b[31m\x1b[2m\"");
            write2(native_plugin_name);
            write2("\"\x1b[0m");
            write2(report_request_text);
        } else if (reason.tag == CrashReason::Tag::out_of_memory) {
            write2("Kiv has run out of memory.\n\nTo send a redacted crash report to Kiv's team,\n"
                   "please file a GitHub issue using the link below:\n\n");
        } else {
            write2(crashed_text);
        }
    }

    char link_buffer[1024];
    fmt::FixedBufferSink link(link_buffer, sizeof link_buffer);
    write_link_line(colors, link, true, reason, trace, LinkIndent::after_colour);
    // Must come before parking, or the next crashing thread would wait for the lock forever. With
    // two threads the count is 2: the first to finish gets 2 from fetch_sub and parks, the second
    // gets 1 and ends the process.
    report_lock.unlock();

    // Only the last thread to finish its report goes on to end the process.
    if (kiv::crash_handler::crashing_threads.fetch_sub(1, std::memory_order_acq_rel) != 1)
        park_forever();

    upload_report(link.text());
    set_default_fatal_actions();
    auto_restart();
    reset_and_trap();
}

__attribute__((noinline)) void panic_impl(std::string_view message, const StackTrace* error_trace, uintptr_t first_address)
{
    CrashReason reason;
    // This exact text selects its own tag, so the link carries just the reason digit and no
    // compressed message.
    if (message == "reached unreachable code") {
        reason.tag = CrashReason::Tag::unreachable;
    } else {
        reason.tag = CrashReason::Tag::panic;
        reason.message = message;
    }
    TraceSource trace;
    // An error trace without addresses is treated like none, and the stack is captured instead.
    if (error_trace && error_trace->count) {
        trace.kind = TraceSource::Kind::existing;
        trace.trace = error_trace;
    } else {
        trace.kind = TraceSource::Kind::current_from;
        // The return address saved in the caller's frame record: the trace starts in the caller's caller.
        const auto* frame = static_cast<const uintptr_t*>(__builtin_frame_address(0));
        const auto* caller_frame = reinterpret_cast<const uintptr_t*>(frame[0]);
        trace.words[0] = first_address ? first_address : (caller_frame ? caller_frame[1] : 0);
    }
    crash(reason, trace);
}

// The reason keeps its default tag, panic. noinline makes the return address below that of the
// code that panicked.
__attribute__((noinline)) void panic_with_message(std::string_view message)
{
    CrashReason reason;
    reason.message = message;
    TraceSource trace;
    trace.kind = TraceSource::Kind::current_from;
    trace.words[0] = uintptr_t(__builtin_return_address(0));
    crash(reason, trace);
}

__attribute__((noinline)) void out_of_memory()
{
    sys_out_of_memory_entry(uintptr_t(__builtin_return_address(0)));
}

void unsupported_uv_function(const char* name)
{
    // The counter and the name are set before the panic, because crash() reads both to choose and
    // fill its libuv text.
    usage_counters::increment(usage_counters::Feature::unsupported_uv_function);
    uv_function_name = name;
    // The switch stops the core dump and the upload. The process still crashes and prints its
    // report.
    if (env_var::KIV_INTERNAL_SUPPRESS_CRASH_ON_UV_STUB()) {
        disable_core_dumps();
        suppress_report.store(true, std::memory_order_release);
    }
    // A name that does not fit keeps the part that did: all 256 bytes, no terminator needed.
    static thread_local char message[256];
    fmt::FixedBufferSink sink(message, sizeof message);
    // These 25 bytes leave 231 of the 256 for the name.
    constexpr std::string_view prefix = "unsupported uv function: ";
    std::string_view rest(name);
    (void)sink.write(prefix);
    (void)sink.write(rest.substr(0, sizeof message - prefix.size()));
    panic_impl(sink.text(), nullptr, 0);
}

void reset_and_trap()
{
    // Covers more signals than set_fatal_signal_action(). With SIGTRAP at its default action, the
    // trap below ends the process.
    for (int signal : { SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE, SIGHUP, SIGTERM, SIGTRAP }) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#else
    __builtin_debugtrap();
#endif
    // Reached only if the trap did not end the process, for example when a debugger continues past
    // it.
    std::abort();
}

// Lowers the soft limit only and leaves the hard limit as it was.
void disable_core_dumps()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != 0) {
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &limit);
    }
}

void set_fatal_signal_action(struct sigaction action)
{
    if (!alternate_stack_registered) {
        stack_t stack {};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        stack.ss_flags = 0;
        // If registration fails, the action is installed without SA_ONSTACK and the next call
        // tries again.
        if (sigaltstack(&stack, nullptr) == 0) {
            action.sa_flags |= SA_ONSTACK;
            alternate_stack_registered = true;
        }
    }
    for (int signal : { SIGSEGV, SIGILL, SIGBUS, SIGFPE })
        sigaction(signal, &action, nullptr);
}

// Turns off core dumps and the upload, while the report on standard error is still printed.
void suppress_reporting()
{
    disable_core_dumps();
    suppress_report.store(true, std::memory_order_release);
}

}

}
