/*
 * Brings the process up and decides what it is going to be. `start` records the main thread and
 * the time, resets the log, gives the thread its own heap and calls `main`, whose error code it
 * turns into the final error exit. `main` tries the roles in a fixed order: web-view host,
 * executable with an embedded application, quick flags such as --version, a file to run, and last
 * a command word handed to the command table. The runtime services are installed only on the roads
 * that may run scripts or commands, and before those begin. The crash probes end the process on
 * purpose to exercise the crash handler.
 */
#include "cli/cli.h"

#include "cli/config/kivfig.h"

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/compile_command.h"
#include "cli/engine_services/crash_testing.h"
#include "cli/engine_services/kiv_cron.h"
#include "cli/engine_services/kiv_secrets.h"
#include "cli/engine_services/kiv_serve.h"
#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/test_name_pattern.h"
#include "cli/entry_exit.h"
#include "cli/options/usage_texts.h"
#include "cli/standalone.h"
#include "ffi/ffi_binding.h"
#include "http/fetch_client.h"
#include "s3/script/s3_client.h"
#include "http/uuid_functions.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/lazy_bindings.h"
#include "net/script_dns.h"
#include "net/script_socket.h"
#include "net/block_list.h"
#include "net/script_udp.h"
#include "node/crypto/csrf_binding.h"
#include "node/crypto/password_binding.h"
#include "node/zlib_one_shot.h"
#include "startup/crash_handler.h"
#include "startup/crash_report.h"
#include "sys/argv.h"
#include "sys/byte_strings.h"
#include "sys/env_switches.h"
#include "sys/fd_sinks.h"
#include "sys/global.h"
#include "sys/output.h"
#include "base/panic.h"
#include "webview/script/webkit_binding.h"
#include "webview/webkit/host.h"
#include "webview/webkit/webkit_backend.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ctime>
#include <memory>
#include <mimalloc.h>
#include <string_view>
#include <thread>

namespace kiv::cli {

namespace {

std::atomic<uint8_t> start_time_state { 0 };   // 0 not set, 1 being set, 2 set
// Written only while the state is 1 and read only once it is 2, so a reader never meets a
// half-written 128-bit value.
__int128 start_time_value = 0;

// Only the first call records a time; a later or concurrent one finds the state no longer 0 and
// leaves without waiting.
void record_start_time()
{
    uint8_t expected = 0;
    if (!start_time_state.compare_exchange_strong(expected, 1))
        return;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened before the multiplication so that the product is computed in 128 bits: 2 s and 5 ns
    // give 2000000005.
    start_time_value = __int128(now.tv_sec) * 1000000000 + now.tv_nsec;
    start_time_state.store(2, std::memory_order_seq_cst);
}

[[noreturn]] void write_and_exit(std::string_view text)
{
    Output::write_str(true, text);
    Output::write_str(true, "\n");
    Output::flush();
    Global::exit(0);
}

// The volatile store keeps the compiler from dropping the write, and noinline leaves the fault in
// a stack frame of its own.
[[noreturn]] __attribute__((noinline)) void segfault_now()
{
    *reinterpret_cast<volatile uint64_t*>(uintptr_t(0xdeadbeef)) = 0;
    __builtin_unreachable();
}

}

// The crash probes, reached from outside the process through
// `kiv internal-for-testing crash_handler.<probe>` and from the testing module's crash-testing
// object. Ordinary use never reaches them.
AnyErrorCode run_crash_probe(std::string_view probe)
{
    if (probe == "segfault") {
        // Core dumps are turned off before the fault, so that a deliberate crash does not leave a
        // core file behind.
        crash_handler::disable_core_dumps();
        segfault_now();
    }
    if (probe == "panic") {
        crash_handler::disable_core_dumps();
        crash_handler::panic_impl("invoked crashByPanic() handler", nullptr, 0);
    }
    if (probe == "rootError") {
        static std::atomic<AnyErrorCode> test_code { 0 };
        crash_handler::handle_root_error(AnyError::set_from_name(test_code, "Test"));
    }
    if (probe == "outOfMemory") {
        crash_handler::disable_core_dumps();
        kiv::out_of_memory();
    }
    if (probe == "raiseIgnoringPanicHandler") {
        crash_handler::disable_core_dumps();
        Global::raise_ignoring_crash_handler(SIGSEGV);
    }
    if (probe == "concurrentPanic") {
        // Two threads panic at once; the main thread tries an orderly exit meanwhile and must park.
        // (Two concurrent fatal signals cannot be reported: the handler resets on delivery.)
        crash_handler::disable_core_dumps();
        // The first crashing thread holds on (up to two seconds) until the second has entered the
        // handler, so a starved thread cannot turn the probe into a single crash.
        struct AwaitSecondCrash : crash_handler::CrashCallback {
            void on_crash(void*) override
            {
                // One step is a millisecond, so 2000 of them make the two-second limit. The limit
                // also lets the first thread go on if the second never arrives.
                struct timespec step { 0, 1000 * 1000 };
                for (int waited = 0; waited < 2000 && crash_handler::crashing_threads.load() < 2; waited++)
                    nanosleep(&step, nullptr);
            }
        };
        // Registered before the threads start, since either of them may be the first to crash.
        crash_handler::add_crash_callback(std::make_unique<AwaitSecondCrash>(), nullptr);
        std::atomic<int> ready { 0 };
        // Captures `ready` by reference from this stack frame. That holds for the detached threads
        // because this branch leaves through Global::exit and does not return.
        auto fault = [&] {
            ready.fetch_add(1);
            // Each thread counts itself and spins until both are counted, so neither panics before
            // the other is running.
            while (ready.load() < 2) {
            }
            kiv::panic_with_message("concurrent crash probe");
        };
        // Detached because nobody joins them: destroying a std::thread that is still joinable
        // would call std::terminate.
        std::thread(fault).detach();
        std::thread(fault).detach();
        while (ready.load() < 2) {
        }
        // Gives the two threads 200 ms to get into the crash handler before this thread asks for
        // its exit.
        struct timespec pause_time { 0, 200 * 1000 * 1000 };
        nanosleep(&pause_time, nullptr);
        Global::exit(0);
    }
    Output::write_str(false, Output::pretty_fmt("<r><red>error<r><d>:<r> unknown crash probe\n", Output::stderr_colors));
    Output::flush();
    Global::exit(1);
}

namespace {

// Compares only the end of the text, so "/usr/bin/node" matches "node" just as the bare name does.
bool ends_with_name(std::string_view program, std::string_view name) { return program.size() >= name.size() && program.ends_with(name); }

// KIV_INTERNAL_WEBVIEW_HOST, read once: length -1 not read yet, -2 absent.
std::atomic<int64_t> webview_host_length { -1 };
// Points at the environment's own text, not a copy. It is stored before the length is released, so
// whoever reads a length other than -1 also sees the pointer.
const char* webview_host_text = nullptr;

std::optional<std::string_view> webview_host_variable()
{
    int64_t length = webview_host_length.load(std::memory_order_acquire);
    if (length == -1) {
        const char* value = getenv("KIV_INTERNAL_WEBVIEW_HOST");
        webview_host_text = value;
        // An empty variable gives length 0 and counts as present; only a missing one becomes -2.
        length = value ? static_cast<int64_t>(strlen(value)) : -2;
        webview_host_length.store(length, std::memory_order_release);
    }
    if (length == -2)
        return std::nullopt;
    return std::string_view(webview_host_text, static_cast<size_t>(length));
}

[[noreturn]] void print_general_help_and_exit()
{
    Output::flush();
    HelpCommand::print(0);
    Global::exit(0);
}

void install_help_printers()
{
    Command::HelpPrinters printers;
    printers.general_help = HelpCommand::print;
    printers.run_help = RunCommand::print_help_without_scripts;
    Command::set_help_printers(printers);
}

}

// Gives 0 also while another thread is still recording, rather than waiting for it.
__int128 start_time() { return start_time_state.load(std::memory_order_acquire) == 2 ? start_time_value : 0; }

void start()
{
    uint64_t unset = 0;
    // Stores this thread's id only if none is recorded yet, so an id set earlier stays.
    crash_handler::main_thread_id.compare_exchange_strong(unset, crash_handler::current_thread_id());
    record_start_time();
    logger::Log& log = process_log();
    // The level is saved first because the assignment below replaces the whole log, and the chosen
    // level has to survive that.
    logger::Level level = log.level;
    log = logger::Log(level);
    mi_heap_t* heap = mi_heap_new();
    if (!heap)
        kiv::out_of_memory();
    // From here on mimalloc's default allocations on this thread come from the new heap, so this
    // precedes `main` and everything it allocates.
    mi_heap_set_default(heap);
    AnyErrorCode error = main();
    // Only the low 16 bits hold the error; when they are zero the run counts as successful and
    // `start` simply returns.
    if ((error & 0xffff) != 0) {
        // Buffered output goes out first, because the log is written straight to the descriptor
        // and would otherwise appear ahead of it. Descriptor 2 stands in when Output has no stderr
        // of its own.
        Output::flush();
        fmt::FdSink sink(Output::stderr_fd() == fd_none ? 2 : Output::stderr_fd());
        process_log().print(sink);
        crash_handler::handle_root_error(error);
    }
}

bool is_path_like(std::string_view argument)
{
    // Options are ruled out before the search for a dot, so "--config=a.toml" is not taken for a
    // file.
    if (argument.empty() || argument[0] == '-')
        return false;
    switch (argument.size()) {
    case 1:
        if (argument == "." || argument == "/")
            return true;
        break;
    case 2:
        if (argument[0] == '/' || argument == ".." || argument == "./")
            return true;
        break;
    default:
        if (argument[0] == '/' || argument.starts_with("./") || argument.starts_with("../"))
            return true;
        break;
    }
    // Only the last component counts: "index.ts" and "src/app.js" are paths, while "build",
    // "src/app" and "v1.2/app" are not.
    size_t last_separator = argument.find_last_of("/\\");
    std::string_view base = last_separator == std::string_view::npos ? argument : argument.substr(last_separator + 1);
    return base.find('.') != std::string_view::npos;
}

// The namespace functions, bindings and printers that live above the engine: every run needs them
// before its first script, a standalone executable's included.
void install_runtime_services()
{
    install_help_printers();
    wk::register_webkit_backend();
    builtins::register_lazy_binding(builtins::lazy_binding::webkit_binding, &webview_script::create_webkit_binding);
    Kivfig::install_loader();
    install_test_name_pattern_compiler();
    CrashTesting::install();
    register_kiv_cron();
    register_kiv_secrets();
    script_sockets::register_script_sockets();
    register_kiv_serve();
    register_kiv_utilities();
    // @lazy(node_http_client): the HTTP client under the undici module's fetch.
    builtins::register_lazy_binding(builtins::lazy_binding::node_http_client, &http_client::create_fetch_binding);
    // @lazy(s3_fetch_url): fetch of an "s3://" URL goes to the URL presigned for its method.
    builtins::register_lazy_binding(builtins::lazy_binding::s3_fetch_url, &s3_script::create_fetch_url_function);
    http_client::register_uuid_functions();
    script_sockets::register_tls_bindings(builtins::register_lazy_binding);
    node_zlib::register_kiv_compression();
    node_crypto::register_kiv_password();
    node_crypto::register_kiv_csrf();
    ffi::register_kiv_ffi();
    builtins::register_lazy_binding(builtins::lazy_binding::cc, &ffi::create_cc_function);
    script_dns::register_script_dns(builtins::register_lazy_binding, builtins::lazy_binding::dns_resolver_binding);
    script_udp::register_script_udp();
    block_list::register_block_list(builtins::register_lazy_binding, builtins::lazy_binding::block_list);
    // The bundler receives the executable writer and the bytecode generator as function pointers,
    // so both must be set before a build that needs them.
    bundler::set_executable_writer(&write_compiled_executable);
    bundler::set_bytecode_generator(&generate_chunk_bytecode);
    s3_script::set_script_helper_lookup([](Host::GlobalObject* global, const char* name) -> JSC::JSValue {
        return builtins::required_export_cell(global, "internal:s3", name);
    });
}

AnyErrorCode main()
{
    // 1. A web-view host child serves the window process over the descriptor it was given.
    if (auto host = webview_host_variable()) {
        // Settled before the command line is read: a value of "3" serves descriptor 3 whatever the
        // arguments are, and text that is not a decimal number panics with the value in the
        // message.
        auto fd = parse_u32_decimal(*host);
        if (!fd) {
            std::string message = "Invalid KIV_INTERNAL_WEBVIEW_HOST fd: ";
            message += *host;
            kiv::panic_with_message(message);
        }
        wk::run_host(int(*fd));
    }

    // 2. An executable with an embedded application runs it, unless KIV_BE_KIV asks for the plain
    // command line.
    if (!env_var::KIV_BE_KIV()) {
        StandaloneModuleGraph graph;
        switch (StandaloneModuleGraph::from_executable(graph)) {
        case StandaloneModuleGraph::Found::damaged: {
            // The specific damage text is preferred; the error's name is used only when there is
            // none.
            std::string_view reason = graph.damage.empty() ? AnyError::name(graph.error) : std::string_view(graph.damage);
            Output::print_error_fmt("error: %.*s\n", int(reason.size()), reason.data());
            Output::flush();
            Global::exit(1);
        }
        case StandaloneModuleGraph::Found::yes:
            install_runtime_services();
            return run_standalone(graph);
        case StandaloneModuleGraph::Found::no:
            break;
        }
    }

    // 3. Fast paths, and 4. a first argument that names a file.
    const auto& arguments = argv::init();
    // Under the names node and kivx the arguments are left to the command table, so the shortcuts
    // below do not apply. The size check also makes reading arguments[1] valid wherever this flag
    // is tested.
    bool plain_program = arguments.size() >= 2 && !ends_with_name(arguments[0], "node") && !ends_with_name(arguments[0], "kivx");
    if (plain_program) {
        // An empty script, as in `kiv -e ""`, prints the general help instead of running nothing.
        if (arguments.size() == 3 && arguments[2].empty()) {
            std::string_view flag = arguments[1];
            if (flag == "--eval" || flag == "--print" || flag == "-e" || flag == "-p")
                print_general_help_and_exit();
        }
        // These flags count only when they stand alone; with a further argument, as in `kiv
        // --version x`, the line goes on to the ordinary command handling.
        if (arguments.size() == 2) {
            std::string_view argument = arguments[1];
            if (argument == "-v" || argument == "--version")
                write_and_exit(crash_handler::product_version);
            if (argument == "--revision") {
                std::string revision(crash_handler::product_version_full);
                revision += '+';
                // Builds "<full version>+<first nine characters of the source revision>"; substr
                // takes what there is if the revision is shorter.
                revision += crash_handler::source_revision.substr(0, 9);
                write_and_exit(revision);
            }
            if (argument == "-e=" || argument == "-p=" || argument == "--eval=" || argument == "--print=")
                print_general_help_and_exit();
        }
        // Runs ahead of the service installation, so a probe crashes without the runtime services.
        // The prefix is cut off: "crash_handler.panic" asks for the probe "panic".
        if (arguments.size() == 3 && arguments[1] == "internal-for-testing" && arguments[2].starts_with("crash_handler."))
            return run_crash_probe(arguments[2].substr(std::string_view("crash_handler.").size()));
    }

    // Placed after the quick exits, so printing a version does not pay for it, and before both
    // remaining roads, which may run scripts.
    install_runtime_services();
    // Paths are tested before command words, so `kiv ./build` runs a file while `kiv build` starts
    // the bundler.
    if (plain_program && is_path_like(arguments[1]))
        return RunCommand::exec(Command::Tag::auto_command);

    // 5. The command word.
    return Command::dispatch(Command::which());
}

}
