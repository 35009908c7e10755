/*
 * Adds four protocol domains to the inspector and turns news from the test runner, the development
 * server, HTTP servers and error reporting into their events. A request goes from the backend
 * dispatcher through DomainDispatcher to RuntimeDomain::answer, which handles enable and disable
 * itself and leaves other commands to domain_command. Enabling a domain puts its address in a
 * file-level pointer, and the reporting functions send nothing while theirs is null. Events leave
 * as JSON text through send_event. register_runtime_domains must run first, as it adds the agents
 * and installs the hooks.
 */
#include "inspector/runtime_domains.h"

#include <JavaScriptCore/InspectorAgentBase.h>
#include <JavaScriptCore/InspectorBackendDispatcher.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/InspectorFrontendRouter.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/JSONValues.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <unistd.h>

#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "inspector/inspector_connection.h"
#include "inspector/inspector_controller.h"
#include "module/commonjs/commonjs.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/virtual_machine.h"

namespace kiv::inspector {

namespace {

class RuntimeDomain;

// Hands the requests of one domain to its agent.
class DomainDispatcher final : public Inspector::SupplementalBackendDispatcher {
public:
    DomainDispatcher(Inspector::BackendDispatcher& backend, RuntimeDomain& domain) : SupplementalBackendDispatcher(backend), m_domain(domain) {}
    void dispatch(long request_id, const WTF::String& method, Ref<JSON::Object>&& message) final;

private:
    // Not owned. The dispatcher is reference counted and may outlive the domain, so no request may
    // be dispatched once the domain has been destroyed.
    RuntimeDomain& m_domain;
};

// What a command answers: a result, or the text of its failure.
struct CommandAnswer {
    RefPtr<JSON::Object> result;
    // Null means success. The test is for null, so an empty but non-null text still counts as a
    // failure.
    WTF::String error;
};

// One of the runtime's own domains. Commands work whether or not the domain is enabled; its events
// are sent only while it is, and other subsystems find it through its slot of the debugger record.
class RuntimeDomain : public Inspector::InspectorAgentBase {
public:
    RuntimeDomain(const WTF::String& name, InspectorController& controller, RuntimeDomain** slot)
        : InspectorAgentBase(name)
        , m_controller(controller)
        , m_slot(slot)
        , m_dispatcher(adoptRef(*new DomainDispatcher(controller.backend_dispatcher(), *this)))
    {
        controller.backend_dispatcher().registerDispatcherForDomain(name, m_dispatcher.ptr());
    }

    ~RuntimeDomain() override
    {
        // Only an enabled domain has its address in the slot; clearing it keeps the reporting
        // functions from following a pointer to a destroyed agent.
        if (m_enabled && m_slot)
            *m_slot = nullptr;
    }

    void didCreateFrontendAndBackend() final {}
    void willDestroyFrontendAndBackend(Inspector::DisconnectReason) final
    {
        // Enabling is shared by all front ends, so one leaving must not silence the others. This
        // relies on the router having already dropped the leaving channel; if it were still
        // counted, the last one to go would leave the domain enabled.
        if (!m_controller.frontend_router().hasFrontends())
            set_enabled(false);
    }

    // Sends one reply per request, picked from what run_command returned: no answer at all means
    // an unknown command, an error text means a server error, and anything else is a result, sent
    // as an empty object if null. For a command foo of TestReporter the first case reads
    // 'TestReporter.foo' was not found.
    void answer(long request_id, const WTF::String& method)
    {
        Inspector::BackendDispatcher& backend = m_controller.backend_dispatcher();
        const WTF::String& command = method;
        std::optional<CommandAnswer> answer = run_command(command);
        if (!answer) {
            backend.reportProtocolError(Inspector::BackendDispatcher::MethodNotFound, makeString('\'', domainName(), '.', command, "' was not found"_s));
            return;
        }
        if (!answer->error.isNull()) {
            backend.reportProtocolError(Inspector::BackendDispatcher::ServerError, answer->error);
            return;
        }
        backend.sendResponse(request_id, answer->result ? answer->result.releaseNonNull() : JSON::Object::create(), false);
    }

    // Wraps the parameters in the protocol's envelope and hands the text to the router. For test 3
    // starting, the message is {"method":"TestReporter.start","params":{"id":3}}. The event name
    // is read as Latin-1, so it must not hold UTF-8 beyond ASCII.
    void send_event(const char* event, Ref<JSON::Object>&& params)
    {
        if (!m_enabled)
            return;
        Ref<JSON::Object> message = JSON::Object::create();
        message->setString("method"_s, makeString(domainName(), '.', WTF::String::fromLatin1(event)));
        message->setObject("params"_s, WTFMove(params));
        m_controller.frontend_router().sendEvent(message->toJSONString());
    }

protected:
    // The domain's own command, or none for a name it does not have.
    virtual std::optional<CommandAnswer> domain_command(const WTF::String&) { return std::nullopt; }
    // Called on the change from disabled to enabled, after the slot is set and before the reply to
    // enable goes out, so events sent from here are not dropped.
    virtual void did_enable() {}

    InspectorController& m_controller;

private:
    std::optional<CommandAnswer> run_command(const WTF::String& command)
    {
        if (command == "enable"_s) {
            bool was_enabled = m_enabled;
            set_enabled(true);
            // Enabling an already enabled domain succeeds without running did_enable, so a second
            // front end's enable does not repeat its work.
            if (!was_enabled)
                did_enable();
            return CommandAnswer {};
        }
        if (command == "disable"_s) {
            set_enabled(false);
            return CommandAnswer {};
        }
        return domain_command(command);
    }

    // Keeps the slot and the flag in step: the slot holds this domain while m_enabled is true and
    // null once it is disabled. Changes to m_enabled should go through here.
    void set_enabled(bool enabled)
    {
        m_enabled = enabled;
        if (m_slot)
            *m_slot = enabled ? this : nullptr;
    }

    RuntimeDomain** m_slot;
    Ref<DomainDispatcher> m_dispatcher;
    bool m_enabled = false;
};

// The message, with any parameters it carries, is dropped, since no command in these domains takes
// parameters.
void DomainDispatcher::dispatch(long request_id, const WTF::String& method, Ref<JSON::Object>&&)
{
    m_domain.answer(request_id, method);
}

// The enabled agents, read by the hooks other subsystems call.
RuntimeDomain* http_server_domain = nullptr;
RuntimeDomain* lifecycle_domain = nullptr;
RuntimeDomain* test_domain = nullptr;
RuntimeDomain* dev_server_domain = nullptr;

class LifecycleReporter final : public RuntimeDomain {
public:
    explicit LifecycleReporter(InspectorController& controller) : RuntimeDomain("LifecycleReporter"_s, controller, &lifecycle_domain) {}

private:
    std::optional<CommandAnswer> domain_command(const WTF::String& command) final
    {
        if (command == "preventExit"_s || command == "stopPreventingExit"_s) {
            m_prevent_exit = command == "preventExit"_s;
            return CommandAnswer {};
        }
        if (command == "getModuleGraph"_s)
            return module_graph();
        return std::nullopt;
    }

    // Reads the module graph from the live global object. Property reads and string conversions
    // here can run script and throw, so the stages check for an exception before using what they
    // read. A failure in a stage other than the CommonJS one ends the command with its own error
    // text.
    CommandAnswer module_graph()
    {
        JSC::JSGlobalObject* global = &m_controller.global_object();
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        CommandAnswer answer;
        Ref<JSON::Object> result = JSON::Object::create();

        // The engine loader's registry: its keys, sorted.
        Vector<WTF::String> esm_keys;
        JSC::JSValue registry = global->moduleLoader()->get(global, JSC::Identifier::fromString(vm, "registry"_s));
        if (scope.exception()) {
            answer.error = "Failed to create iterator"_s;
            return answer;
        }
        if (registry.isObject()) {
            JSC::forEachInIterable(global, registry, [&](JSC::VM&, JSC::JSGlobalObject* lexical, JSC::JSValue entry) {
                // An entry of a Map arrives as a [key, value] pair, so element 0 is the key:
                // ["/app/a.js", record] gives "/app/a.js". An entry that is not an object is taken
                // as the key itself.
                JSC::JSValue key = entry.isObject() ? JSC::asObject(entry)->get(lexical, 0u) : entry;
                esm_keys.append(key.toWTFString(lexical));
            });
            if (scope.exception()) {
                answer.error = "Failed to create iterator"_s;
                return answer;
            }
        }
        std::sort(esm_keys.begin(), esm_keys.end(), [](const WTF::String& a, const WTF::String& b) { return codePointCompare(a, b) < 0; });
        Ref<JSON::Array> esm = JSON::Array::create();
        for (const WTF::String& key : esm_keys)
            esm->pushString(key);

        // The CommonJS modules (node:module's cache), in load order.
        Ref<JSON::Array> cjs = JSON::Array::create();
        JSC::JSObject* cache = Host::is_runtime_global(global) ? commonjs::require_cache_object(static_cast<Host::GlobalObject*>(global)) : nullptr;
        if (!scope.exception() && cache) {
            JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
            cache->methodTable()->getOwnPropertyNames(cache, global, names, JSC::DontEnumPropertiesMode::Exclude);
            for (const JSC::Identifier& name : names)
                cjs->pushString(name.string());
        }
        // Trouble in the CommonJS part is not fatal: the exception is dropped and the names
        // gathered so far are sent. If it stayed pending, the argv check below would fail the
        // whole command.
        scope.clearException();

        Ref<JSON::Array> argv = JSON::Array::create();
        JSC::JSValue process = global->get(global, JSC::Identifier::fromString(vm, "process"_s));
        JSC::JSValue argv_value = process.isObject() ? JSC::asObject(process)->get(global, JSC::Identifier::fromString(vm, "argv"_s)) : JSC::jsUndefined();
        if (scope.exception()) {
            answer.error = "Failed to get argv"_s;
            return answer;
        }
        // Any object with a length will do, not just a true array. A process or argv that is
        // missing leaves the list empty.
        if (JSC::JSObject* list = argv_value.getObject()) {
            uint64_t length = list->get(global, vm.propertyNames->length).toLength(global);
            for (uint64_t index = 0; index < length && !scope.exception(); index++) {
                WTF::String text = list->get(global, index).toWTFString(global);
                if (scope.exception()) {
                    answer.error = "Failed to convert value to string"_s;
                    return answer;
                }
                argv->pushString(text);
            }
        }

        JSC::JSValue kiv = global->get(global, JSC::Identifier::fromString(vm, "Kiv"_s));
        JSC::JSValue main = kiv.isObject() ? JSC::asObject(kiv)->get(global, JSC::Identifier::fromString(vm, "main"_s)) : JSC::jsUndefined();
        if (scope.exception()) {
            answer.error = "Failed to get main"_s;
            return answer;
        }
        WTF::String main_text = main.toWTFString(global);
        if (scope.exception()) {
            answer.error = "Failed to convert value to string"_s;
            return answer;
        }
        char directory[4096];
        if (!::getcwd(directory, sizeof directory)) {
            answer.error = "Failed to get cwd"_s;
            return answer;
        }
        // The result is filled only after the last step that can fail, so an error answer never
        // carries part of a graph.
        result->setArray("esm"_s, WTFMove(esm));
        result->setArray("cjs"_s, WTFMove(cjs));
        result->setString("cwd"_s, WTF::String::fromUTF8(directory));
        result->setString("main"_s, main_text);
        result->setArray("argv"_s, WTFMove(argv));
        answer.result = WTFMove(result);
        return answer;
    }

    bool m_prevent_exit = false;
};

// The test runner's handler for an enable: it reports the tests of the file it runs.
JSC::Strong<JSC::JSObject>* test_reporter_enable_handler = nullptr;

class TestReporter final : public RuntimeDomain {
public:
    explicit TestReporter(InspectorController& controller) : RuntimeDomain("TestReporter"_s, controller, &test_domain) {}

private:
    void did_enable() final
    {
        if (!test_reporter_enable_handler || !test_reporter_enable_handler->get())
            return;
        JSC::JSGlobalObject* global = &m_controller.global_object();
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::JSObject* handler = test_reporter_enable_handler->get();
        JSC::MarkedArgumentBuffer arguments;
        // The handler gets no arguments. What it reports through the testFound function goes out
        // ahead of the reply to enable, because test_domain is already set.
        JSC::call(global, handler, JSC::getCallData(handler), JSC::jsUndefined(), arguments);
        // The answer to enable goes out whatever the runner's walk met.
        scope.clearException();
    }
};

class DevServerDomain final : public RuntimeDomain {
public:
    explicit DevServerDomain(InspectorController& controller) : RuntimeDomain("KivFrontendDevServer"_s, controller, &dev_server_domain) {}
};

class HTTPServerDomain final : public RuntimeDomain {
public:
    explicit HTTPServerDomain(InspectorController& controller) : RuntimeDomain("HTTPServer"_s, controller, &http_server_domain) {}
};

double wall_clock_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double monotonic_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives the server the id its later events carry, or 0 when the domain is not enabled. The other
// server hooks ignore id 0, so a server that was given 0 stays unreported even if the domain is
// enabled afterwards. The counter is raised before use: from 0, the first id is 1.
uint32_t server_listening(VirtualMachine& vm, std::string_view url)
{
    if (!http_server_domain || !vm.debugger_settings)
        return 0;
    uint32_t id = ++vm.debugger_settings->next_http_server_id;
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("serverId"_s, id);
    params->setString("url"_s, WTF::String::fromUTF8(std::span<const char>(url.data(), url.size())));
    params->setDouble("startTime"_s, monotonic_ms());
    http_server_domain->send_event("listen", WTFMove(params));
    return id;
}

// Tests the domain as well as the id, since it may have been disabled after the server began
// listening.
void server_closed(VirtualMachine&, uint32_t id)
{
    if (!http_server_domain || !id)
        return;
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("serverId"_s, id);
    params->setDouble("timestamp"_s, wall_clock_ms());
    http_server_domain->send_event("close", WTFMove(params));
}

WTF::String utf8_text(std::string_view text)
{
    return WTF::String::fromUTF8(std::span<const char>(text.data(), text.size()));
}

// The table the server routes by; no front end is told which line declared a route (-1).
void routes_updated(VirtualMachine& vm, uint32_t id, const std::vector<InspectorRoute>& routes)
{
    if (!http_server_domain || !id)
        return;
    Ref<JSON::Array> list = JSON::Array::create();
    for (const InspectorRoute& route : routes) {
        Ref<JSON::Object> entry = JSON::Object::create();
        entry->setInteger("routeId"_s, route.route_id);
        entry->setString("path"_s, utf8_text(route.path));
        entry->setString("type"_s, utf8_text(route.type));
        entry->setInteger("scriptLine"_s, -1);
        if (!route.file_path.empty())
            entry->setString("filePath"_s, utf8_text(route.file_path));
        list->pushObject(WTFMove(entry));
    }
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("serverId"_s, id);
    params->setInteger("hotReloadId"_s, vm.reload_generation);
    params->setArray("routes"_s, WTFMove(list));
    http_server_domain->send_event("serverRoutesUpdated", WTFMove(params));
}

WTF::String text_of(const KivString& text)
{
    return text.toWTFString();
}

// Only the debugged thread's errors reach its front ends (the debugger thread has its own).
void error_reported(const HostException& record)
{
    if (!lifecycle_domain || VirtualMachine::get() != VirtualMachine::main())
        return;
    Ref<JSON::Object> params = JSON::Object::create();
    params->setString("message"_s, text_of(record.message));
    params->setString("name"_s, text_of(record.name));
    Ref<JSON::Array> urls = JSON::Array::create();
    Ref<JSON::Array> line_columns = JSON::Array::create();
    // The lists are read side by side: frame i has its URL at i and its line and column at 2i and
    // 2i+1. Frames at 3:5 and 10:1 give [3,5,10,1].
    for (const HostStackFrame& frame : record.stack.filled_frames()) {
        urls->pushString(text_of(frame.source_url));
        line_columns->pushInteger(frame.position.line);
        line_columns->pushInteger(frame.position.column);
    }
    Ref<JSON::Array> source_lines = JSON::Array::create();
    for (uint8_t index = 0; index < record.stack.source_lines_len; index++)
        source_lines->pushString(text_of(record.stack.source_lines[index]));
    params->setArray("urls"_s, WTFMove(urls));
    params->setArray("lineColumns"_s, WTFMove(line_columns));
    params->setArray("sourceLines"_s, WTFMove(source_lines));
    lifecycle_domain->send_event("error", WTFMove(params));
}

}  // namespace

bool test_reporter_enabled()
{
    return test_domain != nullptr;
}

void set_test_reporter_enable_handler(JSC::JSGlobalObject* global, JSC::JSObject* handler)
{
    // Allocated at the first call and not freed here, so no destructor touches the engine's heap
    // at process exit. Later calls replace the handler in the same Strong, which keeps it from
    // being collected.
    if (!test_reporter_enable_handler)
        test_reporter_enable_handler = new JSC::Strong<JSC::JSObject>();
    test_reporter_enable_handler->set(global->vm(), handler);
}

void report_test_found(const FoundTest& test)
{
    if (!test_domain)
        return;
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("id"_s, test.id);
    if (!test.script_id.isEmpty())
        params->setString("scriptId"_s, test.script_id);
    if (!test.url.isEmpty())
        params->setString("url"_s, test.url);
    params->setInteger("line"_s, test.line);
    // Only a null name gets the placeholder; a test named with an empty string keeps it.
    params->setString("name"_s, test.name.isNull() ? "(unnamed)"_s : test.name);
    params->setString("type"_s, test.is_describe ? "describe"_s : "test"_s);
    // Zero or less stands for a test at the top level, and no parentId is sent.
    if (test.parent_id > 0)
        params->setInteger("parentId"_s, test.parent_id);
    test_domain->send_event("found", WTFMove(params));
}

void report_test_started(int id)
{
    if (!test_domain)
        return;
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("id"_s, id);
    test_domain->send_event("start", WTFMove(params));
}

void report_test_ended(int id, unsigned status, double elapsed_ms)
{
    if (!test_domain)
        return;
    // Indexed by the status number the runner sends, so the order must match the runner's. Status
    // 2 gives "timeout"; 6 and above give "pass".
    static constexpr ASCIILiteral names[] = { "pass"_s, "fail"_s, "timeout"_s, "skip"_s, "todo"_s, "skipped_because_label"_s };
    Ref<JSON::Object> params = JSON::Object::create();
    params->setInteger("id"_s, id);
    params->setString("status"_s, status < std::size(names) ? names[status] : "pass"_s);
    // Whole milliseconds, cut toward zero: 12.9 gives 12. The limit comes before the cast because
    // converting a double beyond int's range is undefined, so 3000000000 gives 2147483647. Zero,
    // negative and NaN times fail the comparison and give 0.
    params->setInteger("elapsed"_s, elapsed_ms > 0 ? int(std::trunc(std::min(elapsed_ms, 2147483647.0))) : 0);
    test_domain->send_event("end", WTFMove(params));
}

bool dev_server_reporting_enabled()
{
    return dev_server_domain != nullptr;
}

void report_dev_server_event(const char* event, Ref<JSON::Object>&& params)
{
    if (dev_server_domain)
        dev_server_domain->send_event(event, WTFMove(params));
}

void register_runtime_domains(InspectorController& controller)
{
    // Static because only its address is handed over, and it must outlive this call. The entries
    // are matched to the struct's fields by position. They are installed whatever domains are
    // enabled, since the hooks defined here test that themselves.
    static InspectorEventHooks hooks { &server_listening, &server_closed, &routes_updated, &Kiv__notifyInspectorWillReload, &error_reported };
    controller.append_agent(std::make_unique<LifecycleReporter>(controller));
    controller.append_agent(std::make_unique<TestReporter>(controller));
    controller.append_agent(std::make_unique<DevServerDomain>(controller));
    controller.append_agent(std::make_unique<HTTPServerDomain>(controller));
    set_inspector_event_hooks(&hooks);
}

}  // namespace kiv::inspector
