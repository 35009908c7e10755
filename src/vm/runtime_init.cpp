#include "vm/runtime_init.h"

#include <mutex>
#include <string>
#include <unistd.h>

#include "engine/generated/generated_class.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/queue_microtask.h"
#include "engine/script_execution_context.h"
#include "engine/vm_setup.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/usage_counters.h"
#include "console/console_dispatch.h"
#include "vm/errors/error_printing.h"
#include "vm/format_bindings/format_objects.h"
#include "vm/format_bindings/semver_object.h"
#include "vm/deferred_work.h"
#include "vm/gc_controller.h"
#include "vm/loop_milestones.h"
#include "vm/process/process_object.h"
#include "vm/services/kiv_hash.h"
#include "vm/timers/script_timers.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/io/buffered_reader.h"
#include "vm/io/file_copy_job.h"
#include "vm/io/file_sink.h"
#include "vm/io/pipe_writer.h"
#include "vm/process/no_orphans.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/worker/message_port.h"
#include "vm/worker/structured_clone.h"
#include "vm/worker/worker_object.h"
#include "web/web_globals.h"
#include "buffer/buffer_class.h"
#include "io/socket/usockets.h"

#include <wtf/Gigacage.h>

extern char** environ;

namespace kiv {
void register_vm_classes();
}

namespace kiv::vm {

namespace {

// The tick that reports a listener's exception: it throws it again.
JSC_DEFINE_HOST_FUNCTION(throwListenerError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwException(global, scope, frame->argument(0));
    return {};
}

constexpr std::string_view options_link = "https://github.com/WebKit/WebKit/blob/main/Source/JavaScriptCore/runtime/OptionsList.h";

[[noreturn]] void on_invalid_engine_option(const char* entry, size_t length)
{
    std::string_view whole(entry, length);
    bool colors = Output::stderr_colors;
    std::string text = Output::pretty_fmt("<r><red>error<r><d>:<r> invalid JSC environment variable\n\n    <b>", colors);
    text += whole;
    text += Output::pretty_fmt("<r>", colors);
    text += "\n\nFor a list of options, see this file:\n\n    ";
    text += options_link;
    text += "\n\nEnvironment variables must be prefixed with \"KIV_JSC_\". This code runs before .env files are loaded, so those won't work here.";
    text += "\n\nWarning: options change between releases of Kiv and WebKit without notice. This is not a stable API, you should not rely on it beyond debugging something, and it may be removed entirely in a future version of Kiv.\n";
    Output::write_str(false, text);
    Output::flush();
    Global::exit(1);
}

// Receive buffers of the socket layer come from the engine's cage for array buffer memory, so a
// full read is handed to script as it is instead of copied.
void* allocate_recv_buffer(size_t size) { return Gigacage::tryMalloc(Gigacage::Primitive, size); }
void free_recv_buffer(void* memory) { Gigacage::free(Gigacage::Primitive, memory); }

void register_everything(RuntimeHooksFiller fill_upper_hooks)
{
    us_set_recv_buffer_allocator({ allocate_recv_buffer, free_recv_buffer });
    register_engine_classes();
    register_vm_classes();
    GcController::register_runtime_hooks();
    console::register_globals();
    process::register_globals();
    errors::register_runtime_hooks();
    timers::register_globals();
    register_worker_globals();
    register_structured_clone_global();
    BufferedReader::register_with_poll_layer();
    PipeWriter::register_with_poll_layer();
    install_file_sink();
    install_file_copy_job();
    register_ipc_channel();
    sockets::register_ipc_channel_operations();
    if (const char* flag = std::getenv("KIV_FEATURE_FLAG_NO_ORPHANS"); flag && (std::string_view(flag) == "1" || std::string_view(flag) == "true"))
        no_orphans::enable();
    // Hot reload: the file watcher queues the reloader's pending-change counter; changes that came
    // before the task ran give one reload, a change during a reload one more.
    register_task_handler(task_kind::hot_reload, [](void* owner, uint8_t, EventLoop&, VirtualMachine& vm, Host::GlobalObject*) {
        auto* pending = static_cast<std::atomic<uint32_t>*>(owner);
        while (pending->exchange(0, std::memory_order_acq_rel) != 0)
            vm.reload();
        return TaskRunResult::proceed;
    });
    Host::register_queue_microtask_global();
    web::register_web_globals();
    buffer::register_buffer_class();
    // A global scope with "message" listeners keeps its thread's loop alive.
    web::set_message_keep_alive_hook(message_port::global_listeners_changed);
    // As node does, a listener's exception is thrown again from the next tick, after the rest of
    // the dispatch.
    web::set_listener_error_hook([](Host::GlobalObject* global, EncodedJSValue error) {
        JSC::VM& vm = global->vm();
        auto* thrower = JSC::JSFunction::create(vm, global, 1, WTF::String(), throwListenerError, JSC::ImplementationVisibility::Private);
        Process::next_tick(global, JSC::JSValue::encode(thrower), error);
    });
    web::set_event_clock([] { return double(milestones::monotonic_ns() - milestones::process_start_ns()) / 1e6; });
    // Script execution contexts post their one-shot work to the loop of their global object's VM.
    set_context_task_poster([](JSC::JSGlobalObject* g, void* callable, void (*call)(void*, JSC::JSGlobalObject*), void (*destroy)(void*)) {
        CppTask::post(Host::defaultGlobalObject(g), callable, call, destroy);
    });
    // Members of the Kiv namespace register before the namespace itself.
    format_bindings::register_namespace_members();
    format_bindings::register_semver_member();
    kiv_hash::register_namespace_member();
    Host::register_kiv_namespace();
    VirtualMachine::default_unhandled_error = &VirtualMachine::print_unhandled_error;

    Host::RuntimeHooks hooks = Host::runtime_hooks();
    process::fill_runtime_hooks(hooks);
    if (fill_upper_hooks)
        fill_upper_hooks(hooks);
    Host::set_runtime_hooks(hooks);
}

}  // namespace

bool is_eval_mode(const std::vector<std::string_view>& arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument.empty())
            return false;
        if (argument == "-e" || argument == "-p" || argument == "--eval" || argument == "--print" || argument.starts_with("--eval=") || argument.starts_with("--print="))
            return true;
        if (argument.size() == 1 || argument[0] != '-')
            return false;
    }
    return false;
}

bool wants_shadow_realm(const std::vector<std::string_view>& arguments)
{
    // Only the runtime's own options, before the entry or the code of -e/-p.
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--experimental-shadow-realm")
            return true;
        if (argument.empty() || argument[0] != '-' || argument == "--" || argument == "-e" || argument == "-p" || argument == "--eval" || argument == "--print")
            return false;
    }
    return false;
}

void initialize_runtime_once(bool caller_flag, RuntimeHooksFiller fill_upper_hooks)
{
    usage_counters::increment(usage_counters::Feature::jsc);
    static std::once_flag once;
    std::call_once(once, [caller_flag, fill_upper_hooks] {
        size_t count = 0;
        if (environ)
            while (environ[count])
                ++count;
        const std::vector<std::string_view>& arguments = argv::init();
        Engine__initialize(environ, count, on_invalid_engine_option, caller_flag, is_eval_mode(arguments), wants_shadow_realm(arguments));
        register_everything(fill_upper_hooks);
    });
}

}  // namespace kiv::vm
