// `Kiv.build`: the configuration is read and the plugins set up on the script thread, the build runs
// on the "Bundler" thread (one per process, made by the first build, never stopped), and the
// finished job comes back to the script thread's loop, which settles the promise. Plugin requests
// of the scan hop to the script thread one at a time and come back through the plugin object's
// answer callbacks. A build whose VM exits first (a terminated worker) has what still waits on that
// VM failed by the VM's exit, so the Bundler thread goes on to the next build.

#include "bundler/script/build_job.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>

#include <pthread.h>
#include <sys/stat.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/SourceCode.h>
#include <wtf/URL.h>

#include "base/hash_functions.h"
#include "bundler/build_driver.h"
#include "bundler/plugin_host.h"
#include "bundler/script/build_config.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/script_execution_context.h"
#include "engine/vm_services.h"
#include "io/loop/socket_loop.h"
#include "module/macro/macro_runner.h"
#include "module/plugins/bundler_plugin.h"
#include "vm/errors/message_objects.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"

namespace kiv::bundler_script {

namespace {

using JSC::JSValue;

// The plugin object is a script object the build keeps alive on its own.
void protect(Kiv::JSBundlerPlugin* plugin) { JSC::gcProtect(reinterpret_cast<JSC::JSCell*>(plugin)); }
void unprotect(Kiv::JSBundlerPlugin* plugin) { JSC::gcUnprotect(reinterpret_cast<JSC::JSCell*>(plugin)); }

std::string utf8_of(JSC::JSGlobalObject* global, JSValue value)
{
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    return std::string(text.utf8().data());
}

// A thrown value as one line of the build's log; a plugin's name goes after, as esbuild prints it.
std::string plugin_error_text(JSC::JSGlobalObject* global, JSValue error)
{
    std::string text;
    std::string plugin;
    if (error.isObject()) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSValue message = JSC::asObject(error)->get(global, JSC::Identifier::fromString(vm, "message"_s));
        JSValue name = JSC::asObject(error)->get(global, JSC::Identifier::fromString(vm, "pluginName"_s));
        scope.clearException();
        if (message.isString())
            text = utf8_of(global, message);
        if (name.isString())
            plugin = utf8_of(global, name);
    }
    if (text.empty())
        text = utf8_of(global, error);
    if (!plugin.empty())
        text += " [plugin " + plugin + "]";
    return text;
}

struct BuildJob;

// A request of the build waiting on the script thread: queued for it, or handed to a plugin.
struct LinkedRequest {
    AnyTask dispatch;
    bool abandoned = false; // failed by the VM's exit; under the link's lock

    virtual ~LinkedRequest() = default;
    // The VM exited before answering: the build hears of it without that VM.
    virtual void fail_for_exit() = 0;
};

constexpr std::string_view requester_gone_text = "The build was stopped: the script thread that started it has exited";

// What a build's requests share with the VM that asked for the build. Once the VM's exit has set
// `gone`, nothing more goes to its loop (freed soon after) and the plugin object is not touched.
struct BuildLink : std::enable_shared_from_this<BuildLink> {
    std::shared_mutex lock;
    bool gone = false;
    // Set by the exit before it takes the lock: the filters' many readers then stay out, so they
    // cannot keep the exit waiting.
    std::atomic<bool> closing = false;
    EventLoop* loop = nullptr;
    BuildJob* job = nullptr; // null for the macro thread's link, which never goes
    std::unordered_set<LinkedRequest*> waiting;

    explicit BuildLink(EventLoop* target) : loop(target) { }

    // Any thread. False when the VM is gone: the caller answers the request itself.
    bool post(LinkedRequest* request)
    {
        std::unique_lock guard(lock);
        if (gone)
            return false;
        waiting.insert(request);
        loop->enqueue_task_concurrent(ConcurrentTask::create(request->dispatch.task()));
        return true;
    }

    // Script thread, as a request is taken up (`keep`: it stays waiting for a plugin's answer) or
    // answered. False when the exit already failed it.
    bool take(LinkedRequest* request, bool keep)
    {
        std::unique_lock guard(lock);
        if (request->abandoned)
            return false;
        if (!keep)
            waiting.erase(request);
        return true;
    }

    static void on_exit(void* context);
};

// One request of the scan, carried to the script thread and answered there.
struct PluginRequest final : LinkedRequest {
    class PluginBridge* bridge = nullptr; // not touched once abandoned: it goes with the job
    std::shared_ptr<BuildLink> link;
    bool is_load = false;
    bundler::PluginResolveQuery resolve_query;
    bundler::PluginLoadQuery load_query;
    std::function<void(bundler::PluginResolveAnswer)> resolve_done;
    std::function<void(bundler::PluginLoadAnswer)> load_done;

    void fail(std::string text)
    {
        if (is_load) {
            bundler::PluginLoadAnswer answer;
            answer.error = std::move(text);
            load_done(std::move(answer));
        } else {
            bundler::PluginResolveAnswer answer;
            answer.error = std::move(text);
            resolve_done(std::move(answer));
        }
        delete this;
    }

    // The answer goes to the scan; the request stays, since the plugin may still hold it as its id
    // until the VM is freed (or the dispatch that never ran would free it).
    void fail_for_exit() override
    {
        if (is_load) {
            bundler::PluginLoadAnswer answer;
            answer.error = requester_gone_text;
            load_done(std::move(answer));
        } else {
            bundler::PluginResolveAnswer answer;
            answer.error = requester_gone_text;
            resolve_done(std::move(answer));
        }
    }
};

KivString borrowed(std::string_view text) { return KivString::host(HostString::utf8(text)); }

class PluginBridge final : public bundler::PluginHost {
public:
    PluginBridge(Kiv::JSBundlerPlugin* plugin, std::shared_ptr<BuildLink> link) : plugin_(plugin), link_(std::move(link)) { }

    Kiv::JSBundlerPlugin* plugin() const { return plugin_; }

    bool takes_resolve(std::string_view name_space, std::string_view specifier) override { return takes(name_space, specifier, false); }
    bool takes_load(std::string_view name_space, std::string_view path) override { return takes(name_space, path, true); }

    void resolve(bundler::PluginResolveQuery query, std::function<void(bundler::PluginResolveAnswer)> done) override
    {
        auto* request = new PluginRequest;
        request->resolve_query = std::move(query);
        request->resolve_done = std::move(done);
        post(request);
    }
    void load(bundler::PluginLoadQuery query, std::function<void(bundler::PluginLoadAnswer)> done) override
    {
        auto* request = new PluginRequest;
        request->is_load = true;
        request->load_query = std::move(query);
        request->load_done = std::move(done);
        post(request);
    }

private:
    bool takes(std::string_view name_space, std::string_view path, bool is_load)
    {
        // Held while the filter runs, so the VM's exit waits for it. Once the VM is gone every
        // request is taken, to fail: the build must not go on as if the plugins had declined.
        if (link_->closing.load(std::memory_order_acquire))
            return true;
        std::shared_lock guard(link_->lock);
        if (link_->gone)
            return true;
        KivString space = borrowed(name_space);
        KivString text = borrowed(path);
        return JSBundlerPlugin__hasMatchingFilter(plugin_, name_space == "file" ? nullptr : &space, &text, is_load);
    }

    void post(PluginRequest* request)
    {
        request->bridge = this;
        request->link = link_;
        request->dispatch.callback = &PluginBridge::dispatch;
        request->dispatch.context = request;
        if (!link_->post(request))
            request->fail(std::string(requester_gone_text));
    }

    // On the script thread: hands the request to the plugin object's runner.
    static HandlerResult dispatch(void* context)
    {
        auto* request = static_cast<PluginRequest*>(context);
        if (!request->link->take(request, true)) {
            delete request;
            return HandlerResult::success;
        }
        Kiv::JSBundlerPlugin* plugin = request->bridge->plugin_;
        if (request->is_load) {
            const bundler::PluginLoadQuery& query = request->load_query;
            KivString space = borrowed(query.name_space);
            KivString path = borrowed(query.path);
            // The runners number loaders from 1 in the Loader order.
            const uint8_t loader = query.default_loader == bundler::empty_loader ? 2 : uint8_t(uint8_t(query.default_loader) + 1);
            JSBundlerPlugin__dispatchLoad(plugin, &space, &path, request, loader, false);
        } else {
            const bundler::PluginResolveQuery& query = request->resolve_query;
            KivString space = borrowed(query.name_space);
            KivString specifier = borrowed(query.specifier);
            KivString importer = borrowed(query.importer);
            JSBundlerPlugin__dispatchResolve(plugin, &space, &specifier, &importer, request, uint8_t(query.kind));
        }
        return HandlerResult::success;
    }

    Kiv::JSBundlerPlugin* plugin_;
    std::shared_ptr<BuildLink> link_;
};

// ---- the plugin object's answers (script thread) ----

// The plugin object's answers run on its own script thread: its global converts their values.
JSC::JSGlobalObject* global_of(const PluginRequest& request) { return JSBundlerPlugin__globalObject(request.bridge->plugin()); }

void on_resolve_result(void* id, void*, EncodedJSValue path, EncodedJSValue name_space, EncodedJSValue external)
{
    auto* request = static_cast<PluginRequest*>(id);
    if (!request || request->is_load || !request->link->take(request, false))
        return;
    bundler::PluginResolveAnswer answer;
    JSValue path_value = JSValue::decode(path);
    if (path_value.isString()) {
        answer.answered = true;
        answer.path = utf8_of(global_of(*request), path_value);
        JSValue space = JSValue::decode(name_space);
        if (space.isString())
            answer.name_space = utf8_of(global_of(*request), space);
        answer.external = JSValue::decode(external).isTrue();
    }
    request->resolve_done(std::move(answer));
    delete request;
}

void on_load_result(void* id, void*, EncodedJSValue contents, EncodedJSValue loader, EncodedJSValue resolve_dir)
{
    auto* request = static_cast<PluginRequest*>(id);
    if (!request || !request->is_load || !request->link->take(request, false))
        return;
    bundler::PluginLoadAnswer answer;
    JSValue value = JSValue::decode(contents);
    if (value.isString()) {
        answer.answered = true;
        answer.contents = utf8_of(global_of(*request), value);
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        answer.answered = true;
        answer.contents.assign(static_cast<const char*>(view->vector()), view->byteLength());
    }
    JSValue number = JSValue::decode(loader);
    if (answer.answered && number.isNumber() && number.asNumber() >= 1)
        answer.loader = ast::Loader(uint8_t(number.asNumber()) - 1);
    if (JSValue dir = JSValue::decode(resolve_dir); answer.answered && dir.isString())
        answer.resolve_dir = utf8_of(global_of(*request), dir);
    request->load_done(std::move(answer));
    delete request;
}

void on_add_error(void* id, EncodedJSValue, EncodedJSValue error, uint8_t)
{
    auto* request = static_cast<PluginRequest*>(id);
    if (!request || !request->link->take(request, false))
        return;
    request->fail(plugin_error_text(global_of(*request), JSValue::decode(error)));
}

// ---- macros (script thread) ----

// Refuses every call, with the reason in the file's log.
class RefusingMacroContext final : public macro::MacroContext {
public:
    explicit RefusingMacroContext(std::string_view reason) : reason_(reason) { }

    std::expected<ast::Expr, AnyErrorCode> call(std::string_view, std::string_view, logger::Log& log, const logger::Source& source,
                                                logger::Range range, ast::Expr, std::string_view) override
    {
        log.add_message(logger::Kind::error, &source, range, std::string(reason_));
        return std::unexpected(macro::failure_code(macro::FailureKind::macro_failed, 0));
    }

private:
    std::string_view reason_;
};

// Macro calls of the build run in the caller's VM, between its other tasks: one session for the
// build, so each macro module loads once. Made on the script thread by the first call, and freed
// there with the job, after the outputs that its results went into are printed.
class MacroBridge final : public bundler::MacroHost {
public:
    explicit MacroBridge(std::shared_ptr<BuildLink> link) : link_(std::move(link)) { }

    void run(std::function<void(macro::MacroContext&)> work) override
    {
        auto* request = new Request;
        request->bridge = this;
        request->link = link_;
        request->work = std::move(work);
        request->dispatch.callback = &MacroBridge::dispatch;
        request->dispatch.context = request;
        if (!link_->post(request)) {
            request->fail_for_exit();
            delete request;
        }
    }

    // The VM's exit (script thread, under the link's lock): the session's engine handles go
    // with the VM. One that a macro is running in is left to the process.
    void end_session()
    {
        if (running_)
            (void)session_.release();
        else
            session_.reset();
    }

private:
    struct Request final : LinkedRequest {
        MacroBridge* bridge = nullptr; // not touched once abandoned: it goes with the job
        std::shared_ptr<BuildLink> link;
        std::function<void(macro::MacroContext&)> work;

        // The parse goes on with every call refused; a dispatch still queued frees the request.
        void fail_for_exit() override
        {
            RefusingMacroContext refused(requester_gone_text);
            work(refused);
        }
    };

    static HandlerResult dispatch(void* context)
    {
        std::unique_ptr<Request> request(static_cast<Request*>(context));
        if (!request->link->take(request.get(), false))
            return HandlerResult::success;
        MacroBridge& bridge = *request->bridge;
        if (!bridge.session_)
            bridge.session_ = std::make_unique<macro::MacroSession>();
        bridge.running_ = true;
        request->work(*bridge.session_->context());
        bridge.running_ = false;
        return HandlerResult::success;
    }

    std::shared_ptr<BuildLink> link_;
    std::unique_ptr<macro::MacroSession> session_;
    bool running_ = false;
};

// The `build` command's macro VM, on a thread made for it by the first macro call. Requests wait
// in the thread's loop like any concurrent task.
class MacroThreadHost final : public bundler::MacroHost {
public:
    MacroThreadHost() : unavailable_("Macros could not run: the script runtime did not start") { }

    void run(std::function<void(macro::MacroContext&)> work) override
    {
        std::call_once(started_, [this] { start(); });
        if (!bridge_) {
            macro::MacroContext& refused = unavailable_;
            work(refused);
            return;
        }
        bridge_->run(std::move(work));
    }

private:
    void start()
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 16u << 20);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const int failed = pthread_create(&thread, &attributes, &MacroThreadHost::main, this);
        pthread_attr_destroy(&attributes);
        if (failed)
            return;
        std::unique_lock guard(ready_lock_);
        ready_.wait(guard, [this] { return ready_flag_; });
    }

    static void* main(void* self)
    {
        auto& host = *static_cast<MacroThreadHost*>(self);
        pthread_setname_np(pthread_self(), "Macros");
        EventLoop* loop = nullptr;
        if (SocketLoop::thread_loop_if_created() || SocketLoop::try_create_thread_loop()) {
            VirtualMachineOptions options;
            options.is_main_thread = false;
            options.has_context_id = true;
            options.context_id = ScriptExecutionContext::reserveFreshIdentifier();
            options.env = &EnvMap::process();
            AnyErrorCode error = AnyError::none;
            if (VirtualMachine* vm = VirtualMachine::init(options, error)) {
                VM__acquireAPILock(vm->engine_vm);
                loop = vm->event_loop;
            }
        }
        {
            std::lock_guard guard(host.ready_lock_);
            // Never freed: the process ends with the thread still waiting for work.
            if (loop)
                host.bridge_ = new MacroBridge(std::make_shared<BuildLink>(loop));
            host.ready_flag_ = true;
            host.ready_.notify_all();
        }
        if (!loop)
            return nullptr;
        for (;;)
            loop->run_turn(TurnMode::keep_alive);
    }

    std::once_flag started_;
    std::mutex ready_lock_;
    std::condition_variable ready_;
    bool ready_flag_ = false;
    MacroBridge* bridge_ = nullptr;
    RefusingMacroContext unavailable_;
};

// ---- the bundle thread ----

struct BuildJob {
    ScriptBuildConfig config;
    JSC::JSGlobalObject* global = nullptr;
    VirtualMachine* vm = nullptr;
    EventLoop* loop = nullptr;
    JSC::Strong<JSC::JSPromise> promise;
    Kiv::JSBundlerPlugin* plugin = nullptr; // protected while the job lives
    std::unique_ptr<PluginBridge> bridge;
    std::unique_ptr<MacroBridge> macros;
    std::shared_ptr<BuildLink> link;
    bundler::BuildResult result;
    AnyTask completion;
};

// The exit of the VM that started a build still running. Under the lock: nothing more is posted,
// the job lets go of its engine handles (the Bundler thread frees the rest) and the waiting
// requests are marked. Then they are failed, which the scan may answer with more requests, which
// fail at once.
void BuildLink::on_exit(void* context)
{
    std::shared_ptr<BuildLink> link = static_cast<BuildLink*>(context)->shared_from_this();
    std::vector<LinkedRequest*> failed;
    link->closing.store(true, std::memory_order_release);
    {
        std::unique_lock guard(link->lock);
        link->gone = true;
        BuildJob& job = *link->job;
        job.promise.clear();
        if (job.plugin) {
            JSBundlerPlugin__detach(job.plugin);
            unprotect(std::exchange(job.plugin, nullptr));
        }
        if (job.macros)
            job.macros->end_session();
        failed.assign(link->waiting.begin(), link->waiting.end());
        link->waiting.clear();
        for (LinkedRequest* request : failed)
            request->abandoned = true;
    }
    for (LinkedRequest* request : failed)
        request->fail_for_exit();
}

struct BundleThread {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<BuildJob*> jobs;
    bool started = false;

    static BundleThread& get()
    {
        static BundleThread* thread = new BundleThread; // lives as long as the process
        return *thread;
    }

    void push(BuildJob* job)
    {
        std::lock_guard guard(lock);
        jobs.push_back(job);
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        wake.notify_one();
    }

    [[noreturn]] void run()
    {
        pthread_setname_np(pthread_self(), "Bundler");
        for (;;) {
            BuildJob* job;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return !jobs.empty(); });
                job = jobs.front();
                jobs.pop_front();
            }
            job->result = bundler::run_build(std::move(job->config.options));
            // Written here rather than on the script thread: the executable is a copy of the
            // runtime, tens of megabytes.
            if (job->config.compile && job->result.ok())
                bundler::finish_standalone_build(*job->config.compile, job->result);
            {
                std::shared_lock guard(job->link->lock);
                if (!job->link->gone) {
                    job->loop->enqueue_task_concurrent(ConcurrentTask::create(job->completion.task()));
                    continue;
                }
            }
            // Its VM has exited: nobody to tell, and its engine handles were let go by the exit.
            delete job;
        }
    }
};

// ---- completion (script thread) ----

JSValue log_messages(JSC::JSGlobalObject* global, const logger::Log& log)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < log.messages.size(); ++i) {
        const logger::Msg& message = log.messages[i];
        EncodedJSValue value = message.metadata.has_resolve()
            ? errors::create_resolve_message(global, errors::ResolveMessage::from_log_message(message, std::nullopt))
            : errors::create_build_message(global, errors::BuildMessage::from_log_message(message));
        RETURN_IF_EXCEPTION(scope, {});
        array->putDirectIndex(global, unsigned(i), JSValue::decode(value));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return array;
}

std::string_view mime_of(std::string_view path)
{
    if (path.ends_with(".js") || path.ends_with(".mjs") || path.ends_with(".cjs"))
        return "text/javascript;charset=utf-8";
    if (path.ends_with(".map") || path.ends_with(".json"))
        return "application/json;charset=utf-8";
    if (path.ends_with(".css"))
        return "text/css;charset=utf-8";
    return "application/octet-stream";
}

JSValue build_helper(JSC::JSGlobalObject* global, ASCIILiteral name);

// An output as a Blob that also says its path, kind, loader and hash.
// A compiled executable is read from its file when asked for.
JSValue artifact_of(JSC::JSGlobalObject* global, const bundler::BuildResult& result, bundler::OutputFile& file, bool on_disk)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* blob = new web::Blob;
    blob->store = adoptRef(*new web::BlobStore);
    if (on_disk) {
        struct stat info {};
        blob->store->path = file.path;
        blob->size = ::stat(file.path.c_str(), &info) == 0 ? size_t(info.st_size) : 0;
        blob->type = "application/octet-stream"_s;
    } else {
        blob->store->bytes.assign(file.contents.begin(), file.contents.end());
        blob->size = file.contents.size();
        blob->type = WTF::String::fromLatin1(std::string(mime_of(file.path)).c_str());
    }
    JSValue value = JSValue::decode(web::create_blob(global, blob));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* object = value.getObject();
    if (!object)
        return value;
    auto put = [&](ASCIILiteral name, std::string_view text) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, WTF::String::fromUTF8(std::span(text.data(), text.size()))));
    };
    put("path"_s, file.path);
    put("kind"_s, bundler::output_kind_name(file.kind));
    ast::Loader loader = ast::Loader::file;
    if (file.source_index < result.graph.files.size())
        loader = result.graph.files[file.source_index].loader;
    else if (file.kind == bundler::OutputKind::chunk || file.kind == bundler::OutputKind::entry_point)
        loader = ast::Loader::js;
    else if (file.kind == bundler::OutputKind::sourcemap || file.kind == bundler::OutputKind::metafile_json)
        loader = ast::Loader::json;
    std::string loader_name(ast::loader_display_name(loader == bundler::empty_loader ? ast::Loader::js : loader));
    for (char& c : loader_name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    put("loader"_s, loader_name);
    if (file.kind == bundler::OutputKind::sourcemap)
        object->putDirect(vm, JSC::Identifier::fromString(vm, "hash"_s), JSC::jsNull());
    else
        put("hash"_s, bundler::hash_text(hash::xxhash64(0, file.contents)));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "sourcemap"_s), JSC::jsNull());
    JSValue inspect = build_helper(global, "inspectArtifact"_s);
    RETURN_IF_EXCEPTION(scope, {});
    object->putDirect(vm, JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s)), inspect,
                      static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return object;
}

JSValue rejection_of(JSC::JSGlobalObject* global, const logger::Log& log)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue messages = log_messages(global, log);
    RETURN_IF_EXCEPTION(scope, {});
    KivString text = borrowed("Bundle failed");
    EncodedJSValue error = JSGlobalObject__createAggregateErrorWithArray(global, JSValue::encode(messages), &text, JSValue::encode(JSC::jsUndefined()));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::decode(error);
}

void settle(BuildJob& job)
{
    JSC::JSGlobalObject* global = job.global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSPromise* promise = job.promise.get();
    bundler::BuildResult& result = job.result;
    auto reject_pending = [&] {
        JSC::Exception* exception = scope.exception();
        if (!exception || vm.isTerminationException(exception))
            return;
        scope.clearException();
        promise->reject(global, exception->value());
    };
    JSC::JSArray* outputs = JSC::constructEmptyArray(global, nullptr);
    if (scope.exception())
        return reject_pending();
    const bool success = result.ok();
    if (success) {
        JSC::JSObject* previous = nullptr;
        for (size_t i = 0; i < result.files.size(); ++i) {
            bundler::OutputFile& file = result.files[i];
            if (file.kind == bundler::OutputKind::metafile_json && !job.config.metafile)
                continue;
            const bool executable = job.config.compile && file.kind == bundler::OutputKind::entry_point;
            JSValue artifact = artifact_of(global, result, file, executable);
            if (scope.exception())
                return reject_pending();
            // A map follows the chunk it maps.
            if (file.kind == bundler::OutputKind::sourcemap && previous)
                previous->putDirect(vm, JSC::Identifier::fromString(vm, "sourcemap"_s), artifact);
            if (file.kind == bundler::OutputKind::metafile_json)
                continue;
            previous = artifact.getObject();
            outputs->push(global, artifact);
            if (scope.exception())
                return reject_pending();
        }
    }
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "outputs"_s), outputs);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "success"_s), JSC::jsBoolean(success));
    JSValue logs = log_messages(global, result.log);
    if (scope.exception())
        return reject_pending();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "logs"_s), logs);
    if (success && job.config.metafile) {
        for (const bundler::OutputFile& file : result.files)
            if (file.kind == bundler::OutputKind::metafile_json) {
                JSValue parsed = JSC::JSONParse(global, WTF::String::fromUTF8(std::span(file.contents.data(), file.contents.size())));
                if (scope.exception())
                    return reject_pending();
                object->putDirect(vm, JSC::Identifier::fromString(vm, "metafile"_s), parsed);
            }
    }
    JSValue rejection = JSC::jsUndefined();
    if (!success && job.config.throw_on_error) {
        rejection = rejection_of(global, result.log);
        if (scope.exception())
            return reject_pending();
    }
    if (job.plugin) {
        EncodedJSValue chained = JSBundlerPlugin__runEndCallbacks(job.plugin, JSValue::encode(promise), JSValue::encode(object), JSValue::encode(rejection));
        if (scope.exception())
            return reject_pending();
        // The runner settles the promise once the callbacks' promises have.
        if (!JSValue::decode(chained).isUndefined())
            return;
    }
    if (!rejection.isUndefined())
        promise->reject(global, rejection);
    else
        promise->resolve(global, object);
}

HandlerResult complete(void* context)
{
    std::unique_ptr<BuildJob> job(static_cast<BuildJob*>(context));
    // Posted just before the VM's exit, which took the job's engine handles.
    if (job->link->gone)
        return HandlerResult::success;
    std::erase_if(job->vm->rare().exit_handlers,
                  [&](const ExitHandler& handler) { return handler.callback == &BuildLink::on_exit && handler.context == job->link.get(); });
    job->vm->unref_keep_alive();
    if (!job->global->vm().hasPendingTerminationException())
        settle(*job);
    if (job->plugin) {
        JSBundlerPlugin__detach(job->plugin);
        unprotect(job->plugin);
    }
    return HandlerResult::success;
}

void start(std::unique_ptr<BuildJob> job)
{
    job->vm->ref_keep_alive();
    job->completion.callback = &complete;
    job->completion.context = job.get();
    job->link = std::make_shared<BuildLink>(job->loop);
    job->link->job = job.get();
    job->vm->rare().exit_handlers.push_back(ExitHandler { &BuildLink::on_exit, job->link.get(), nullptr });
    if (job->plugin) {
        job->bridge = std::make_unique<PluginBridge>(job->plugin, job->link);
        job->config.options.plugins = job->bridge.get();
    }
    // kivfig.toml's macro settings hold for the program's builds as for `kiv build`.
    job->config.options.no_macros = job->config.options.no_macros || macro::run_macros_disabled();
    if (job->config.options.macro_remap.empty())
        job->config.options.macro_remap = macro::run_macros_remap();
    if (!job->config.options.no_macros) {
        job->macros = std::make_unique<MacroBridge>(job->link);
        job->config.options.macros = job->macros.get();
    }
    BundleThread::get().push(job.release());
}

// The script halves of a build: `wrapSetup` wraps each plugin's hooks so that what they throw
// names the plugin, and `inspectArtifact` prints an output as a BuildArtifact.
constexpr ASCIILiteral build_helpers_source = R"JS((function () {
"use strict";
const tag = (name, error) => {
  if (error === null || typeof error !== "object") error = new Error(String(error));
  try { error.pluginName = name; } catch {}
  return error;
};
function wrapSetup(plugin) {
  const name = String(plugin.name ?? "unnamed");
  const guard = callback => typeof callback !== "function" ? callback : function (args) {
    let result;
    try { result = callback.call(this, args); } catch (error) { throw tag(name, error); }
    if (result instanceof Promise) return result.then(undefined, error => { throw tag(name, error); });
    return result;
  };
  return build => {
    const onResolve = build.onResolve, onLoad = build.onLoad, onEnd = build.onEnd;
    build.onResolve = (options, callback) => (onResolve.call(build, options, guard(callback)), build);
    build.onLoad = (options, callback) => (onLoad.call(build, options, guard(callback)), build);
    build.onEnd = callback => (onEnd.call(build, guard(callback)), build);
    return plugin.setup(build);
  };
}
function printArtifact(artifact, level) {
  const pad = "  ".repeat(level + 1);
  const lines = ['path: "' + artifact.path + '"', 'loader: "' + artifact.loader + '"', 'kind: "' + artifact.kind + '"'];
  if (artifact.hash) lines.push('hash: "' + artifact.hash + '"');
  if (artifact.kind !== "sourcemap")
    lines.push("sourcemap: " + (artifact.sourcemap ? printArtifact(artifact.sourcemap, level + 1) : "null"));
  return "BuildArtifact (" + artifact.kind + ") {\n" + pad + lines.join(",\n" + pad) + "\n" + "  ".repeat(level) + "}";
}
function inspectArtifact() { return printArtifact(this, 0); }
return { wrapSetup, inspectArtifact };
}))JS"_s;

// One of the helpers above, made once per thread (the thread's one global builds).
JSValue build_helper(JSC::JSGlobalObject* global, ASCIILiteral name)
{
    static thread_local JSC::Strong<JSC::JSObject>* made = nullptr;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!made) {
        JSC::SourceCode source = JSC::makeSource(WTF::String(build_helpers_source), JSC::SourceOrigin(WTF::URL({}, "builtin://kiv/build"_s)),
                                                 JSC::SourceTaintedOrigin::Untainted, "builtin://kiv/build"_s);
        NakedPtr<JSC::Exception> exception;
        JSValue factory = JSC::evaluate(global, source, global, exception);
        if (exception) {
            JSC::throwException(global, scope, exception.get());
            return {};
        }
        JSValue helpers = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), JSC::MarkedArgumentBuffer());
        RETURN_IF_EXCEPTION(scope, {});
        made = new JSC::Strong<JSC::JSObject>(vm, JSC::asObject(helpers));
    }
    return made->get()->get(global, JSC::Identifier::fromString(vm, name));
}

// Runs every plugin's setup in order; a promise when some setup is still pending, undefined when all
// are done, empty with an exception pending.
JSValue set_up_plugins(JSC::JSGlobalObject* global, BuildJob& job, JSC::JSObject* config)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* host = static_cast<Host::GlobalObject*>(global);
    job.plugin = JSBundlerPlugin__create(host, uint8_t(job.config.options.target));
    if (!job.plugin) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    protect(job.plugin);
    JSValue wrap = build_helper(global, "wrapSetup"_s);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* list = JSC::asArray(job.config.plugins);
    const unsigned count = list->length();
    JSValue pending = JSC::jsUndefined();
    for (unsigned i = 0; i < count; ++i) {
        JSValue plugin = list->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        if (!plugin.isObject()) {
            JSGlobalObject::throw_message(global, "Expected plugin to be an object");
            return {};
        }
        JSValue setup = JSC::asObject(plugin)->get(global, JSC::Identifier::fromString(vm, "setup"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!setup.isCallable()) {
            JSGlobalObject::throw_message(global, "Expected plugin to have a setup() function");
            return {};
        }
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(plugin);
        JSValue wrapped = JSC::call(global, wrap, JSC::getCallData(wrap), JSC::jsUndefined(), arguments);
        RETURN_IF_EXCEPTION(scope, {});
        EncodedJSValue result = JSBundlerPlugin__runSetup(job.plugin, JSValue::encode(wrapped), JSValue::encode(config),
                                                          JSValue::encode(pending), JSValue::encode(JSC::jsBoolean(i + 1 == count)),
                                                          JSValue::encode(JSC::jsBoolean(false)));
        RETURN_IF_EXCEPTION(scope, {});
        // A pending setup's promises go on to the next plugin's run, which waits for them last.
        pending = JSValue::decode(result);
    }
    return pending;
}

JSC_DEFINE_HOST_FUNCTION(kivBuild, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argument(0).isObject()) {
        JSGlobalObject::throw_message(global, "Expected a config object to be passed to Kiv.build");
        return {};
    }
    // The build would wait for the macro that waits for the build.
    if (VirtualMachine* vm = VirtualMachine::get(); vm && vm->in_macro_mode()) {
        JSGlobalObject::throw_message(global,
            "Kiv.build cannot be called from within a macro during bundling.\n\n"
            "This would cause a deadlock because the bundler is waiting for the macro to complete,\n"
            "but the macro's Kiv.build call is waiting for the bundler.\n\n"
            "To bundle code at compile time in a macro, use Kiv.spawnSync to invoke the CLI:\n"
            "  const result = Kiv.spawnSync([\"kiv\", \"build\", entrypoint, \"--format=esm\"]);");
        return {};
    }
    JSC::JSObject* config = JSC::asObject(frame->argument(0));
    auto job = std::make_unique<BuildJob>();
    if (!read_build_config(global, config, job->config))
        return {};
    if (job->config.options.env != bundler::BuildOptions::Env::disable)
        bundler::add_environment_defines(job->config.options, EnvMap::process());
    job->global = global;
    job->vm = VirtualMachine::get();
    job->loop = EventLoop::current();
    JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    job->promise.set(vm, promise);
    if (!job->config.plugins) {
        start(std::move(job));
        return JSValue::encode(promise);
    }
    JSValue pending = set_up_plugins(global, *job, config);
    if (scope.exception()) {
        if (job->plugin) {
            JSBundlerPlugin__detach(job->plugin);
            unprotect(job->plugin);
        }
        return {};
    }
    auto* waiting = JSC::jsDynamicCast<JSC::JSPromise*>(pending);
    if (!waiting || waiting->status(vm) == JSC::JSPromise::Status::Fulfilled) {
        start(std::move(job));
        return JSValue::encode(promise);
    }
    // A setup that returned a promise: the build starts once it settles.
    BuildJob* held = job.release();
    auto* on_ready = JSC::JSNativeStdFunction::create(vm, global, 0, "start"_s, [held](JSC::JSGlobalObject*, JSC::CallFrame*) {
        start(std::unique_ptr<BuildJob>(held));
        return JSValue::encode(JSC::jsUndefined());
    });
    auto* on_failed = JSC::JSNativeStdFunction::create(vm, global, 1, "fail"_s, [held](JSC::JSGlobalObject* in, JSC::CallFrame* call) {
        std::unique_ptr<BuildJob> failed(held);
        failed->promise.get()->reject(in, call->argument(0));
        JSBundlerPlugin__detach(failed->plugin);
        unprotect(failed->plugin);
        return JSValue::encode(JSC::jsUndefined());
    });
    waiting->performPromiseThen(global, on_ready, on_failed, JSC::jsUndefined());
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(promise);
}

} // namespace

std::unique_ptr<bundler::MacroHost> make_macro_thread_host() { return std::make_unique<MacroThreadHost>(); }

void register_kiv_build()
{
    Host::register_kiv_function("build", kivBuild);
    BundlerPluginCallbacks callbacks;
    callbacks.add_error = on_add_error;
    callbacks.on_load_result = on_load_result;
    callbacks.on_resolve_result = on_resolve_result;
    set_bundler_plugin_callbacks(callbacks);
}

} // namespace kiv::bundler_script
