#include "vm/worker/web_worker.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <JavaScriptCore/HeapObserver.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include "engine/bridge_internal.h"
#include "engine/stack_traces.h"
#include "engine/global_object.h"
#include "engine/vm_services.h"
#include "engine/vm_setup.h"
#include "console/formatter.h"
#include "sys/env_map.h"
#include "sys/global.h"
#include "sys/output.h"
#include "base/panic.h"
#include "base/text_helpers.h"
#include "sys/trace_agent.h"
#include "sys/usage_counters.h"
#include "toolchain/logger.h"
#include "vm/entry_point.h"
#include "vm/errors/error_printing.h"
#include "vm/errors/message_objects.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/loop_milestones.h"
#include "vm/virtual_machine.h"
#include "vm/worker/worker_object.h"

namespace kiv {

namespace {

constexpr size_t worker_stack_size = 4 * 1024 * 1024;

// The live list, its count, and the wait on the count.
std::mutex live_lock;
WebWorker* live_head = nullptr;
std::atomic<uint32_t> live_workers { 0 };
std::mutex count_mutex;
std::condition_variable count_changed;

void count_add(int32_t delta)
{
    {
        std::lock_guard<std::mutex> guard(count_mutex);
        live_workers.fetch_add(static_cast<uint32_t>(delta), std::memory_order_acq_rel);
    }
    count_changed.notify_all();
}

void unlink_live(WebWorker* worker)
{
    std::lock_guard<std::mutex> guard(live_lock);
    if (worker->live_prev)
        worker->live_prev->live_next = worker->live_next;
    else if (live_head == worker)
        live_head = worker->live_next;
    if (worker->live_next)
        worker->live_next->live_prev = worker->live_prev;
    worker->live_next = worker->live_prev = nullptr;
}

void* worker_thread_entry(void* record)
{
    static_cast<WebWorker*>(record)->thread_main();
    return nullptr;
}

// Stops a worker before the heap it reserves passes its old-generation limit, as V8 keeps a
// bounded old space under its size. The collector lets the heap grow between collections by an
// amount it sets from the live size (several times it on a large machine), so the growth of the
// cycle that just ended counts as already reserved for the next one. The collector may call this
// from its own thread: it only reads sizes and asks the worker to stop.
class HeapLimitWatch final : public JSC::HeapObserver {
public:
    HeapLimitWatch(WebWorker* worker, JSC::Heap& heap) : m_worker(worker), m_heap(heap) {}
    void willGarbageCollect() override {}
    void didGarbageCollect(JSC::CollectionScope scope) override
    {
        bool full = scope == JSC::CollectionScope::Full;
        size_t before = full ? m_heap.sizeBeforeLastFullCollection() : m_heap.sizeBeforeLastEdenCollection();
        size_t alive = full ? m_heap.sizeAfterLastFullCollection() : m_heap.sizeAfterLastEdenCollection();
        size_t growth = before > m_alive_before ? before - m_alive_before : 0;
        m_alive_before = alive;
        if (m_heap.capacity() + growth <= m_worker->heap_limit_bytes || m_worker->out_of_memory.exchange(true))
            return;
        // Not request_terminate(): the API lock must stay held while the collection ends.
        m_worker->requested_terminate.store(1, std::memory_order_release);
        m_heap.vm().notifyNeedTermination();
        m_worker->with_vm([](VirtualMachine* vm) { vm->event_loop->wakeup(); });
    }

private:
    WebWorker* m_worker;
    JSC::Heap& m_heap;
    size_t m_alive_before = 0;
};

// A parse failure's message object as a SyntaxError with the same message; a resolve failure (or
// anything else) stays as it is.
JSC::JSValue build_message_as_syntax_error(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* object = value.getObject();
    JSC::JSValue name = object->get(global, vm.propertyNames->name);
    JSC::JSValue message = scope.exception() ? JSC::JSValue() : object->get(global, vm.propertyNames->message);
    if (scope.exception()) {
        if (!vm.isTerminationException(scope.exception()))
            scope.clearException();
        return value;
    }
    if (!name.isString() || asString(name)->tryGetValue().data != "BuildMessage"_s || !message.isString())
        return value;
    return JSC::createSyntaxError(global, asString(message)->tryGetValue().data);
}

[[noreturn]] void fail_start(std::string_view error_name)
{
    std::string line = "An unhandled error occurred while starting a worker: ";
    line += error_name;
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
    Global::exit(1);
}

// Asks the live workers whose parent is `parent` (all when null) to stop; waits up to `limit_ms`
// for them to end (a nested parent: until none of its workers can post to its loop any more).
void terminate_and_wait(VirtualMachine* parent, uint64_t limit_ms)
{
    auto remaining = [parent] {
        return parent ? parent->live_children.load(std::memory_order_acquire) : live_workers.load(std::memory_order_acquire);
    };
    if (remaining() == 0)
        return;
    auto start = std::chrono::steady_clock::now();
    auto limit = std::chrono::milliseconds(limit_ms);
    while (true) {
        {
            std::lock_guard<std::mutex> guard(live_lock);
            for (WebWorker* w = live_head; w; w = w->live_next)
                if (!parent || w->parent == parent)
                    w->request_terminate();
        }
        if (remaining() == 0)
            return;
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= limit)
            return;
        std::unique_lock<std::mutex> lock(count_mutex);
        if (remaining() == 0)
            return;
        count_changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(limit - elapsed, std::chrono::milliseconds(20)));
    }
}

bool file_exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// "%41" and friends of a file URL's path.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) { return strings::hex_digit_value(uint8_t(c)); };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex(text[i + 1]), low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "." and ".." segments of an absolute path.
std::string normalize_absolute(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

}  // namespace

void (*WebWorker::prepare_evaluated_entry)(VirtualMachine& vm, const std::string& source, const std::string& path) = nullptr;
void (*WebWorker::prepare_node_worker)(VirtualMachine& vm) = nullptr;
void (*WebWorker::release_inspector)(Host::GlobalObject* global) = nullptr;
std::atomic<void (*)(Host::GlobalObject* global)> WebWorker::close_remote_sessions { nullptr };
std::atomic<void (*)(Host::GlobalObject* global)> WebWorker::wake_remote_pause { nullptr };

uint32_t WebWorker::live_count() { return live_workers.load(std::memory_order_acquire); }

bool WebWorker::addons_allowed_for(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] != '-' || argument == "--")
            break;
        if (argument == "--no-addons")
            return false;
    }
    return true;
}

std::optional<std::string> WebWorker::resolve_entry_point_specifier(std::string_view specifier, std::string& error_message)
{
    std::string path;
    // A data: URL is a module of its own; the module loader reads it.
    if (specifier.starts_with("data:"))
        return std::string(specifier);
    if (specifier.starts_with("file://")) {
        std::string_view rest = specifier.substr(7);
        // file://localhost/... and file:///...: only local files.
        if (rest.starts_with("localhost/"))
            rest.remove_prefix(9);
        if (!rest.starts_with("/")) {
            error_message = "Invalid file URL: \"" + std::string(specifier) + "\"";
            return std::nullopt;
        }
        size_t end = rest.find_first_of("?#");
        path = percent_decode(rest.substr(0, end));
    } else if (specifier.starts_with("/")) {
        path = specifier;
    } else if (specifier.starts_with("./") || specifier.starts_with("../") || specifier.find(':') == std::string_view::npos) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            error_message = "Error resolving Worker entry point: the current directory cannot be read";
            return std::nullopt;
        }
        path = std::string(cwd) + "/" + std::string(specifier);
    } else {
        error_message = "Error resolving Worker entry point: unsupported URL \"" + std::string(specifier) + "\"";
        return std::nullopt;
    }
    path = normalize_absolute(path);
    if (file_exists(path))
        return path;
    // The extensions the loader runs, as an entry point given without one.
    for (const char* extension : { ".js", ".mjs", ".cjs", ".ts", ".mts", ".cts", ".tsx", ".jsx" }) {
        std::string candidate = path + extension;
        if (file_exists(candidate))
            return candidate;
    }
    error_message = "Error resolving Worker entry point: Cannot find module \"" + std::string(specifier) + "\"";
    return std::nullopt;
}

WebWorker* WebWorker::create(VirtualMachine* parent, WorkerObject* cpp_worker, CreateOptions&& options, std::string& error_message)
{
    // Preloads resolve here, on the parent's thread, like the entry would: a worker whose preload
    // names no file never starts its thread.
    std::vector<std::string> preloads;
    preloads.reserve(options.preloads.size());
    for (const std::string& given : options.preloads) {
        std::optional<std::string> resolved = resolve_entry_point_specifier(given, error_message);
        if (!resolved)
            return nullptr;
        preloads.push_back(std::move(*resolved));
    }

    auto* worker = new WebWorker();
    worker->preloads = std::move(preloads);
    worker->parent = parent;
    worker->parent_loop = parent->event_loop;
    worker->cpp_worker = cpp_worker;
    worker->specifier = std::move(options.specifier);
    worker->name = std::move(options.name);
    worker->eval_mode = options.eval_mode;
    worker->has_start_data = options.has_start_data;
    worker->node_worker = options.has_start_data;
    worker->heap_limit_bytes = options.heap_limit_bytes;
    worker->start_data = std::move(options.start_data);
    worker->argv = std::move(options.argv);
    worker->has_exec_argv = options.has_exec_argv;
    worker->exec_argv = options.has_exec_argv ? std::move(options.exec_argv) : parent->exec_argv;
    if (options.has_exec_argv || options.has_node_options) {
        std::vector<std::string> own = std::move(options.node_options);
        own.insert(own.end(), worker->exec_argv.begin(), worker->exec_argv.end());
        worker->own_options = std::move(own);
    }
    // Read here, on the parent's thread: a worker without its own execArgv keeps the parent's choice.
    worker->addons_allowed = options.has_exec_argv ? addons_allowed_for(worker->exec_argv) : parent->allow_addons;
    worker->mini_mode = options.mini_mode;
    worker->execution_context_id = options.execution_context_id;
    worker->parent_is_worker = parent->worker != nullptr;
    // The parent's environment as it is now (process.env writes included), taken on the parent's
    // own thread so that no lock is needed around its map.
    if (options.env) {
        worker->env_map = new EnvMap();
        for (const auto& [name, value] : *options.env)
            worker->env_map->put(name, value);
    } else {
        worker->env_map = new EnvMap(parent->env ? parent->env->clone() : EnvMap::process().clone());
    }

    // A nested worker always keeps its parent alive.
    if (!options.unref || worker->parent_is_worker) {
        if (parent->event_loop_handle) {
            parent->event_loop_handle->ref();
            worker->keep_alive_active = true;
        }
    }
    parent->live_children.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> guard(live_lock);
        worker->live_next = live_head;
        if (live_head)
            live_head->live_prev = worker;
        live_head = worker;
    }
    count_add(1);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, worker_stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, worker_thread_entry, worker);
    pthread_attr_destroy(&attributes);
    if (failed) {
        unlink_live(worker);
        parent->live_children.fetch_sub(1, std::memory_order_acq_rel);
        count_add(-1);
        if (worker->keep_alive_active && parent->event_loop_handle)
            parent->event_loop_handle->unref();
        delete worker->env_map;
        delete worker;
        error_message = "Failed to spawn worker thread";
        return nullptr;
    }
    return worker;
}

bool WebWorker::request_terminate()
{
    if (requested_terminate.exchange(1, std::memory_order_acq_rel))
        return false;
    std::lock_guard<std::mutex> guard(vm_lock);
    if (vm) {
        VM__notifyNeedTermination(vm->engine_vm);
        vm->event_loop->wakeup();
        auto wake = wake_remote_pause.load(std::memory_order_acquire);
        if (wake && vm->global)
            wake(vm->global);
    }
    return true;
}

void WebWorker::terminate_all_and_wait(uint64_t limit_ms) { terminate_and_wait(nullptr, limit_ms); }

void WebWorker::flush_logs(VirtualMachine& worker_vm)
{
    if (!worker_vm.log)
        panic_with_message("worker VM without a log");
    if (!worker_vm.log->has_any())
        return;
    std::string text;
    worker_vm.log->print_messages(text);
    worker_vm.log->messages.clear();
    worker_vm.log->errors = 0;
    worker_vm.log->warnings = 0;
    std::string message = "Error in worker";
    if (!text.empty()) {
        message += ": ";
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        message += text;
    }
    cpp_worker->dispatch_error(std::move(message), {});
}

namespace {

// The own data properties of an error beyond those its clone keeps (and the engine's and our own
// position fields), as name, value and enumerable flag in a row; none: null. Functions and symbols
// cannot travel and stay behind.
JSC::JSArray* own_error_properties(Host::GlobalObject* global, JSC::JSValue value)
{
    if (!value.isObject() || !JSC::asObject(value)->inherits<JSC::ErrorInstance>())
        return nullptr;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* error = JSC::asObject(value);
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    error->methodTable()->getOwnPropertyNames(error, global, names, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, nullptr);
    static constexpr ASCIILiteral kept[] = { "message"_s, "stack"_s, "name"_s, "cause"_s, "line"_s, "column"_s,
        "sourceURL"_s, "originalLine"_s, "originalColumn"_s };
    JSC::JSArray* extras = nullptr;
    for (const JSC::Identifier& name : names) {
        if (std::any_of(std::begin(kept), std::end(kept), [&](ASCIILiteral text) { return name.string() == text; }))
            continue;
        JSC::PropertySlot slot(error, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        bool found = error->methodTable()->getOwnPropertySlot(error, global, name, slot);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (!found || !slot.isValue())
            continue;
        JSC::JSValue field = slot.getValue(global, name);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (field.isCallable() || field.isSymbol())
            continue;
        if (!extras)
            extras = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, nullptr);
        extras->push(global, JSC::jsString(vm, name.string()));
        extras->push(global, field);
        extras->push(global, JSC::jsBoolean(!(slot.attributes() & JSC::PropertyAttribute::DontEnum)));
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    return extras;
}

}  // namespace

void WebWorker::on_unhandled_rejection(VirtualMachine* worker_vm, Host::GlobalObject* global, EncodedJSValue error)
{
    // A rejection raised while reporting must not come back here.
    worker_vm->on_unhandled_error = [](VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error) {
        vm->unhandled_error_count++;
        VirtualMachine::capture_unhandled_error(vm, global, error);
    };
    auto* worker = static_cast<WebWorker*>(worker_vm->worker);
    if (!worker)
        panic_with_message("Assertion failure: no worker");
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::JSValue value = bridge::decode(error);
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value))
        value = exception->value();
    // Code of a node worker that failed to parse reaches the parent as a SyntaxError, as in node.
    if (worker->node_worker && errors::is_message_object(bridge::encode(value)))
        value = build_message_as_syntax_error(global, value);
    // The console's text of one value: no colours, no newline, at most 32 levels deep. When that
    // fails, the exception it left is the error to report.
    ConsoleFormatOptions options;
    options.max_depth = 32;
    StringFormatWriter writer;
    EncodedJSValue encoded = bridge::encode(value);
    format_values(3, global, &encoded, 1, writer, options);
    if (JSC::Exception* thrown = scope.exception(); thrown && !engine.isTerminationException(thrown)) {
        scope.clearException();
        value = thrown->value();
    }
    std::string text = std::move(writer.text);
    // An error object gives the event its own message and the place it was thrown, in the file as
    // written; the console's text (the printout) is for other values.
    WorkerErrorLocation location;
    if (value.isObject() && JSC::asObject(value)->inherits<JSC::ErrorInstance>()) {
        errors::ExceptionList list;
        OwnedHostException record;
        errors::SourceHolder holder;
        errors::remap_exception(global, &record.record, bridge::encode(value), &list, holder, false);
        if (JSC::Exception* thrown = scope.exception(); thrown && !engine.isTerminationException(thrown))
            scope.clearException();
        if (!list.empty()) {
            text = list.back().message;
            for (const errors::ExceptionListFrame& frame : list.back().frames) {
                if (frame.source_url.empty() || frame.line < 0)
                    continue;
                location.filename = frame.source_url;
                location.lineno = frame.line + 1;
                location.colno = frame.column + 1;
                break;
            }
        }
    }
    // Sent as [error, its other own properties]: a clone of an Error keeps only its name, message,
    // stack and cause, and node's parents see the rest (a code, an errno) as thrown.
    JSC::JSArray* record = JSC::constructEmptyArray(global, nullptr);
    if (record && !scope.exception()) {
        record->putDirectIndex(global, 0, value);
        if (JSC::JSArray* extras = own_error_properties(global, value))
            record->putDirectIndex(global, 1, extras);
    }
    if (scope.exception() && !engine.isTerminationException(scope.exception()))
        scope.clearException();
    message_clone::Bytes bytes;
    if (!record || !message_clone::serialize(global, bridge::encode(record), bytes)) {
        if (scope.exception() && !engine.isTerminationException(scope.exception()))
            scope.clearException();
        bytes.clear();
        // A property that cannot be cloned: the error goes without its extras, as node's does.
        if (record && record->length() > 1) {
            record->setLength(global, 1);
            if (scope.exception() || !message_clone::serialize(global, bridge::encode(record), bytes)) {
                if (scope.exception() && !engine.isTerminationException(scope.exception()))
                    scope.clearException();
                bytes.clear();
            }
        }
    }
    worker->cpp_worker->dispatch_error(std::move(text), std::move(bytes), std::move(location));
    worker->request_terminate();
}

void WebWorker::thread_main()
{
    usage_counters::increment(usage_counters::Feature::workers_spawned);
    std::string thread_name = name.empty() ? std::string("Worker") : name.substr(0, 15);
    pthread_setname_np(pthread_self(), thread_name.c_str());
    // The trace file names this thread as node does ("[worker 1] name"); nothing when not tracing.
    std::string trace_name = "[worker " + std::to_string(execution_context_id - 1) + "]" + (name.empty() ? "" : " " + name);
    trace_agent::add_metadata("thread_name", "{\"name\":" + trace_agent::json_string(trace_name) + "}");

    if (requested_terminate.load(std::memory_order_acquire)) {
        exit_and_deinit();
        return;
    }

    VirtualMachineOptions options;
    options.is_main_thread = false;
    options.has_context_id = true;
    options.context_id = execution_context_id;
    // A bounded heap collects after every small cycle, so the limit is seen before it is far passed.
    options.mini_mode = mini_mode || heap_limit_bytes != 0;
    options.worker = this;
    options.argv.reserve(argv.size() + 2);
    // process.argv of a worker: the executable and the entry, then the worker's own arguments.
    if (!parent->argv.empty())
        options.argv.push_back(parent->argv[0]);
    options.argv.push_back(eval_mode ? std::string("[worker eval]") : specifier);
    for (const std::string& argument : argv)
        options.argv.push_back(argument);
    options.exec_argv = exec_argv;
    options.environment_options = own_options;
    options.unhandled_rejections = parent->unhandled_rejections;
    options.allow_addons = addons_allowed;
    options.env = env_map;

    if (requested_terminate.load(std::memory_order_acquire)) {
        exit_and_deinit();
        return;
    }
    // Out of descriptors (or kernel memory) for the thread's loop: this worker fails, not the
    // process.
    if (!SocketLoop::thread_loop_if_created() && !SocketLoop::try_create_thread_loop()) {
        std::string reason = std::strerror(errno);
        cpp_worker->dispatch_error("Worker initialization failure: " + reason, {});
        start_failure_code = 1;
        exit_and_deinit();
        return;
    }
    AnyErrorCode error = AnyError::none;
    VirtualMachine* worker_vm = VirtualMachine::init(options, error);
    if (!worker_vm)
        fail_start(AnyError::name(error));
    worker_vm->on_unhandled_error = &WebWorker::on_unhandled_rejection;
    worker_vm->stop_request = &requested_terminate;
    milestones::copy_process_marks(worker_vm->milestones);
    worker_vm->milestones.mark(milestones::Milestone::environment);
    if (heap_limit_bytes) {
        heap_watch = new HeapLimitWatch(this, worker_vm->engine_vm->heap);
        worker_vm->engine_vm->heap.addObserver(heap_watch);
    }
    {
        std::lock_guard<std::mutex> guard(vm_lock);
        vm = worker_vm;
    }
    // A terminate that came while the VM was being made found no VM to stop.
    if (requested_terminate.load(std::memory_order_acquire))
        VM__notifyNeedTermination(worker_vm->engine_vm);

    VM__acquireAPILock(worker_vm->engine_vm);
    status.store(static_cast<uint8_t>(Status::starting), std::memory_order_release);
    Host::GlobalObject* global = worker_vm->global;
    EventLoop* loop = worker_vm->event_loop;

    if (requested_terminate.load(std::memory_order_acquire)) {
        flush_logs(*worker_vm);
        exit_and_deinit();
        return;
    }

    std::string resolve_error;
    std::optional<std::string> entry;
    if (eval_mode && prepare_evaluated_entry) {
        char cwd[PATH_MAX];
        std::string directory = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
        entry = (directory == "/" ? directory : directory + "/") + "[worker eval]";
        prepare_evaluated_entry(*worker_vm, specifier, *entry);
    } else if (eval_mode) {
        resolve_error = "Worker eval needs the module loader";
    } else {
        entry = resolve_entry_point_specifier(specifier, resolve_error);
    }
    if (!entry) {
        // Node's worker is up before it loads its entry: a missing one is reported after 'online'.
        if (!requested_terminate.load(std::memory_order_acquire))
            cpp_worker->dispatch_online();
        worker_vm->exit_code = 1;
        if (worker_vm->log->errors == 0 && !resolve_error.empty())
            worker_vm->log->add_error(nullptr, logger::Range {}, resolve_error);
        flush_logs(*worker_vm);
        exit_and_deinit();
        return;
    }
    if (!options.argv.empty() && options.argv.size() >= 2)
        worker_vm->argv[1] = eval_mode ? std::string("[worker eval]") : *entry;

    if (has_start_data && prepare_node_worker) {
        prepare_node_worker(*worker_vm);
        // Stopped while that ran: the entry must not start under the pending termination.
        JSC::VM& engine = global->vm();
        if (requested_terminate.load(std::memory_order_acquire) || engine.hasPendingTerminationException() || engine.hasTerminationRequest()) {
            flush_logs(*worker_vm);
            exit_and_deinit();
            return;
        }
    }

    // A worker's loop runs before its script does, as node's.
    worker_vm->milestones.mark(milestones::Milestone::bootstrap_complete);
    worker_vm->milestones.mark(milestones::Milestone::loop_start);

    // The preloads evaluate in order before the entry; a failing one ends the worker as an uncaught
    // error would.
    worker_vm->preload_list = preloads;
    // --frozen-intrinsics holds in a worker that runs under the parent's options or names it itself.
    for (const std::string& word : worker_vm->own_options ? *worker_vm->own_options : worker_vm->exec_argv) {
        if (word == "--frozen-intrinsics" || word == "--no-frozen-intrinsics")
            worker_vm->freeze_intrinsics = word == "--frozen-intrinsics";
    }
    if (VirtualMachine::run_preloads && (!worker_vm->preload_list.empty() || worker_vm->freeze_intrinsics)) {
        EncodedJSValue rejected = js_value::empty;
        AnyErrorCode preload_error = VirtualMachine::run_preloads(*worker_vm, rejected);
        if (preload_error || rejected) {
            if (rejected) {
                worker_vm->uncaught_exception(global, entry_point::promise_result(rejected), true);
                entry_point::mark_promise_handled(rejected);
            } else if (JSC::Exception* exception = JSGlobalObject__tryTakeException(global)) {
                if (!global->vm().isTerminationException(exception))
                    worker_vm->uncaught_exception(global, bridge::encode(exception->value()), false);
            }
            if (!worker_vm->exit_code)
                worker_vm->exit_code = 1;
            flush_logs(*worker_vm);
            exit_and_deinit();
            return;
        }
    }

    // 'online' goes to the parent as the worker starts its entry, so that a worker whose top level
    // blocks (a loop, Atomics.wait) is still online and can be terminated from there.
    if (!requested_terminate.load(std::memory_order_acquire))
        cpp_worker->dispatch_online();

    // The worker runs once its entry ran to its first top-level await (or to its end): a module
    // awaiting a message from the parent has to be able to receive it. The messages posted before
    // that wait for a listener when the module has none yet; a later one hears them once the
    // entry settled.
    bool online = false;
    auto go_online = [&](bool entry_settled) {
        flush_logs(*worker_vm);
        if (requested_terminate.load(std::memory_order_acquire))
            return;
        if (!online)
            cpp_worker->mark_running();
        online = true;
        // A module ended by process.exit is left pending too; its listeners are not asked for then.
        JSC::VM& engine = global->vm();
        bool exiting = engine.hasPendingTerminationException() || engine.hasTerminationRequest();
        if (entry_settled || (!exiting && worker_scope::has_message_listener()))
            cpp_worker->run_pending_messages(*worker_vm);
        status.store(static_cast<uint8_t>(Status::running), std::memory_order_release);
    };
    EncodedJSValue promise = worker_vm->reload_entry_point(*entry, error);
    if (promise) {
        loop->drain_microtasks();
        if (entry_point::promise_state(promise) == entry_point::PromiseState::pending) {
            go_online(false);
            loop->wait_for_promise(promise);
        }
        worker_vm->entry_loaded = true;
    }
    if (!promise) {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        bool handled = false;
        if (exception && !global->vm().isTerminationException(exception))
            handled = worker_vm->uncaught_exception(global, bridge::encode(exception->value()), false);
        if (!handled) {
            if (!worker_vm->exit_code)
                worker_vm->exit_code = 1;
            flush_logs(*worker_vm);
            exit_and_deinit();
            return;
        }
    } else if (entry_point::promise_state(promise) == entry_point::PromiseState::rejected) {
        bool handled = worker_vm->uncaught_exception(global, entry_point::promise_result(promise), true);
        entry_point::mark_promise_handled(promise);
        if (!handled) {
            // The handling chose the code (1, or 6 with process._fatalException replaced).
            if (!worker_vm->exit_code)
                worker_vm->exit_code = 1;
            exit_and_deinit();
            return;
        }
    }

    go_online(true);

    auto has_work = [worker_vm] { return worker_vm->is_event_loop_alive() || worker_vm->has_pending_immediates(); };
    auto stopping = [this] { return requested_terminate.load(std::memory_order_acquire) != 0; };
    if (!stopping()) {
        if (has_work() || loop->tick_concurrent() > 0) {
            global->vm().finalizeSynchronousJSExecution();
            loop->drain_microtasks();
        }
        loop->run_turn(TurnMode::no_wait);
        while (!stopping() && has_work()) {
            loop->run_turn(TurnMode::no_wait);
            if (!stopping())
                loop->run_turn(TurnMode::wait);
        }
    }
    worker_vm->milestones.mark(milestones::Milestone::loop_exit);
    if (!stopping()) {
        global->handleRejectedPromises();
        worker_vm->on_before_exit();
    }
    // The loop ran dry with the entry still suspended in a top-level await: code 13, as on the
    // main thread.
    if (!stopping() && entry_point::promise_state(promise) == entry_point::PromiseState::pending && !worker_vm->exit_code && !worker_vm->exit_code_set)
        worker_vm->exit_code = 13;
    flush_logs(*worker_vm);
    exit_and_deinit();
}

void WebWorker::exit_and_deinit()
{
    status.store(static_cast<uint8_t>(Status::terminated), std::memory_order_release);
    usage_counters::increment(usage_counters::Feature::workers_terminated);
    // Start data the worker never read: the ports in it close now, so their peers hear of it.
    has_start_data = false;
    start_data = message_clone::Message();
    VirtualMachine* worker_vm = nullptr;
    {
        std::lock_guard<std::mutex> guard(vm_lock);
        worker_vm = std::exchange(vm, nullptr);
    }
    int32_t code = start_failure_code;
    if (worker_vm) {
        Host::GlobalObject* global = worker_vm->global;
        // Exit handlers may still run script after a terminate; what the stopped script left queued
        // (ticks, promise jobs) never runs, as after process.exit on the main thread.
        // The engine also runs the queued jobs when the VM's lock is let go at the end: they go.
        if (requested_terminate.load(std::memory_order_acquire) != 0) {
            worker_vm->suppress_microtask_drain = true;
            worker_vm->engine_vm->setExecutionForbidden();
        }
        // The exit handlers run unstopped.
        worker_vm->stop_request = nullptr;
        JSGlobalObject__clearTermination(global);
        worker_vm->on_exit();
        code = worker_vm->exit_code;
        if (heap_watch)
            worker_vm->engine_vm->heap.removeObserver(heap_watch);
        if (out_of_memory.load()) {
            cpp_worker->dispatch_error("Worker terminated due to reaching memory limit: JS heap out of memory", {});
            code = 1;
        }
        // Workers of this worker end before the loop they post to goes away.
        terminate_and_wait(worker_vm, UINT32_MAX);
        // What other threads queued for this VM finds it gone and only gives back its references.
        worker_vm->event_loop->tick_concurrent();
        worker_vm->event_loop->run_managed_tasks_for_reload();
        if (release_inspector)
            release_inspector(global);
        // A remote session holds the global object and its VM until it ends: it ends here, as the
        // front end's own close would be posted to this thread's run loop, which no longer runs.
        if (auto close = close_remote_sessions.load(std::memory_order_acquire))
            close(global);
        worker_vm->destroy();
    }
    delete std::exchange(heap_watch, nullptr);
    delete std::exchange(env_map, nullptr);
    SocketLoop::destroy_thread_loop();
    unlink_live(this);
    // The script object may be freed as soon as the parent has the exit event: it is not touched
    // after this call.
    cpp_worker->dispatch_exit(code);
    parent->live_children.fetch_sub(1, std::memory_order_acq_rel);
    count_add(-1);
    WebWorker::release(this);
}

}  // namespace kiv
