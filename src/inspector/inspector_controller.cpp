#include "inspector/inspector_controller.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/Debugger.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/InjectedScriptHost.h>
#include <JavaScriptCore/InjectedScriptManager.h>
#include <JavaScriptCore/InspectorAgent.h>
#include <JavaScriptCore/InspectorBackendDispatcher.h>
#include <JavaScriptCore/InspectorConsoleAgent.h>
#include <JavaScriptCore/InspectorFrontendRouter.h>
#include <JavaScriptCore/InspectorHeapAgent.h>
#include <JavaScriptCore/InspectorScriptProfilerAgent.h>
#include <JavaScriptCore/JSGlobalObjectAuditAgent.h>
#include <JavaScriptCore/JSGlobalObjectDebuggerAgent.h>
#include <JavaScriptCore/JSGlobalObjectRuntimeAgent.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/ModuleProgramExecutable.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/SubspaceInlines.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>
#include <wtf/JSONValues.h>
#include <wtf/Stopwatch.h>

#include "inspector/injected_script_host.h"
#include "vm/services/script_watch.h"

namespace kiv::inspector {

namespace {

// The two compiled bodies an unlinked function keeps. Its own clearCode also updates a cell set
// whose members the engine's build keeps to itself; for bodies read from a cache that set was
// never told, so clearing the two slots is the whole of it. Naming a member in an explicit
// instantiation is how C++ lets a private member be reached.
using BodySlot = JSC::WriteBarrier<JSC::UnlinkedFunctionCodeBlock> JSC::UnlinkedFunctionExecutable::*;
BodySlot call_body_slot();
BodySlot construct_body_slot();
template<BodySlot call, BodySlot construct>
struct BodySlots {
    friend BodySlot call_body_slot() { return call; }
    friend BodySlot construct_body_slot() { return construct; }
};
template struct BodySlots<&JSC::UnlinkedFunctionExecutable::m_unlinkedCodeBlockForCall, &JSC::UnlinkedFunctionExecutable::m_unlinkedCodeBlockForConstruct>;

// Function bodies read from the transpiler cache's stored bytecode were compiled without the
// debugger's hooks, and the engine's recompile for a debugger never reaches them (it clears only
// code it generated itself): without this a breakpoint or pause in a cached module never stops.
// Each such body is read in now and let go, so that its next compile is made for the debugger.
void forget_code_without_hooks(JSC::JSGlobalObject& global)
{
    JSC::VM& vm = global.vm();
    JSC::JSLockHolder lock(vm);
    vm.heap.completeAllJITPlans();
    JSC::DeferGC defer(vm);
    Vector<JSC::FunctionExecutable*> functions;
    {
        vm.heap.willStartIterating();
        vm.heap.functionExecutableSpaceAndSet.space.forEachLiveCell([&](JSC::HeapCell* cell, JSC::HeapCell::Kind) {
            functions.append(static_cast<JSC::FunctionExecutable*>(cell));
        });
        vm.heap.didFinishIterating();
    }
    UncheckedKeyHashSet<JSC::UnlinkedFunctionExecutable*> done;
    for (JSC::FunctionExecutable* function : functions) {
        JSC::UnlinkedFunctionExecutable* unlinked = function->unlinkedExecutable();
        if (!unlinked || unlinked->isBuiltinFunction() || !done.add(unlinked).isNewEntry)
            continue;
        // A cached body holds its decoder where a compiled one holds its call body, so an empty
        // call slot is no cached body: its construct body (if any) is let go as it is. Otherwise
        // the body for its kind is read in (a cached one is decoded, a compiled one is already
        // there) before both are let go, so nothing is compiled here.
        if ((unlinked->*call_body_slot()).get()) {
            JSC::ParserError error;
            JSC::CodeSpecializationKind kind = unlinked->isClassConstructorFunction() ? JSC::CodeSpecializationKind::CodeForConstruct
                                                                                      : JSC::CodeSpecializationKind::CodeForCall;
            unlinked->unlinkedCodeBlockFor(vm, function->source(), kind, global.defaultCodeGenerationMode(), error, function->parseMode());
        }
        (unlinked->*call_body_slot()).clear();
        (unlinked->*construct_body_slot()).clear();
    }
}

// Whether a module's evaluation has started and not ended (it waits at a top-level await, when the
// thread is idle).
// Its code must stay as it was compiled: the engine resumes a waiting module in code compiled
// anew, with the frame and scope of the code it left, and code compiled for or without the
// debugger's hooks has other ones (a crash).
bool module_evaluation_pending(JSC::VM& vm)
{
    JSC::IsoSubspace* records = vm.heap.jsModuleRecordSpace<JSC::SubspaceAccess::Concurrently>();
    if (!records)
        return false;
    bool pending = false;
    vm.heap.willStartIterating();
    records->forEachLiveCell([&](JSC::HeapCell* cell, JSC::HeapCell::Kind) {
        JSC::ModuleProgramExecutable* program = static_cast<JSC::JSModuleRecord*>(cell)->moduleProgramExecutable();
        if (program && program->codeBlock())
            pending = true;
    });
    vm.heap.didFinishIterating();
    return pending;
}

}  // namespace

// The engine's debugger for one global object; a pause runs the runtime's loop, which serves the
// front ends from their queues instead of the thread's event loop.
class PausingDebugger final : public JSC::Debugger {
public:
    PausingDebugger(JSC::JSGlobalObject& global, InspectorController::PauseLoop loop)
        : JSC::Debugger(global.vm())
        , m_global(global)
        , m_loop(loop)
    {
    }

    ~PausingDebugger() final { script_watch::debugger_destroyed(*this); }

private:
    void attachDebugger() final
    {
        JSC::Debugger::attachDebugger();
        // node:inspector's sessions may be listening through a quiet debugger: they move here.
        script_watch::debugger_attaching(m_global, *this);
        attach(&m_global);
        script_watch::debugger_attached(m_global);
        forget_code_without_hooks(m_global);
        // What is compiled already is compiled again, with the hooks, once the thread is idle.
        recompileAllJSFunctions();
    }

    void detachDebugger(bool is_being_destroyed) final
    {
        JSC::Debugger::detachDebugger(is_being_destroyed);
        detach(&m_global, is_being_destroyed ? GlobalObjectIsDestructing : TerminatingDebuggingSession);
        if (!is_being_destroyed)
            recompileAllJSFunctions();
    }

    // The engine recompiles everything when its breakpoints turn on or off and when it detaches,
    // once the thread is idle. If a module still waits at a top-level await then, nothing is: the
    // functions compiled before keep what they were compiled with (without hooks they do not
    // stop), and the module resumes safely.
    void recompileAllJSFunctions() final
    {
        JSC::VM& vm = m_global.vm();
        vm.whenIdle([&vm] {
            if (!module_evaluation_pending(vm))
                vm.deleteAllCode(JSC::PreventCollectionAndDeleteAllCode);
        });
    }

    void runEventLoopWhilePaused() final
    {
        JSC::Debugger::runEventLoopWhilePaused();
        // Another thread may not use the VM meanwhile, but the front ends' commands take the lock.
        JSC::JSLock::DropAllLocks drop_locks(&m_global.vm());
        m_loop(&m_global, m_doneProcessingDebuggerEvents);
    }

    JSC::JSGlobalObject& m_global;
    InspectorController::PauseLoop m_loop;
};

InspectorController::InspectorController(JSC::JSGlobalObject& global, PauseLoop pause_loop, InitializedHook initialized)
    : m_global(global)
    , m_pause_loop(pause_loop)
    , m_initialized(initialized)
    , m_injected_scripts(std::make_unique<Inspector::InjectedScriptManager>(*this, KivInjectedScriptHost::create()))
    , m_stopwatch(WTF::Stopwatch::create())
    , m_frontend_router(Inspector::FrontendRouter::create())
    , m_backend_dispatcher(Inspector::BackendDispatcher::create(m_frontend_router.copyRef()))
{
    auto context = agent_context();
    auto console = std::make_unique<Inspector::InspectorConsoleAgent>(context);
    m_console_agent = console.get();
    m_agents.append(WTFMove(console));
    m_stopwatch->start();
}

InspectorController::~InspectorController() = default;

Inspector::JSAgentContext InspectorController::agent_context()
{
    Inspector::AgentContext base = { *this, *m_injected_scripts, m_frontend_router.get(), m_backend_dispatcher.get() };
    return Inspector::JSAgentContext(base, m_global);
}

Inspector::InspectorDebuggerAgent& InspectorController::ensure_debugger_agent()
{
    if (!m_debugger_agent) {
        auto context = agent_context();
        auto agent = std::make_unique<Inspector::JSGlobalObjectDebuggerAgent>(context, m_console_agent);
        m_debugger_agent = agent.get();
        m_agents.append(WTFMove(agent));
    }
    return *m_debugger_agent;
}

void InspectorController::create_lazy_agents()
{
    if (m_lazy_agents_created)
        return;
    m_lazy_agents_created = true;
    m_debugger = std::make_unique<PausingDebugger>(m_global, m_pause_loop);
    auto context = agent_context();
    m_agents.append(std::make_unique<Inspector::InspectorAgent>(context));
    m_agents.append(std::make_unique<Inspector::JSGlobalObjectRuntimeAgent>(context));
    ensure_debugger_agent();
    m_agents.append(std::make_unique<Inspector::InspectorScriptProfilerAgent>(context));
    auto heap = std::make_unique<Inspector::InspectorHeapAgent>(context);
    m_console_agent->setHeapAgent(heap.get());
    m_agents.append(WTFMove(heap));
    m_agents.append(std::make_unique<Inspector::JSGlobalObjectAuditAgent>(context));
}

void InspectorController::connect_frontend(Inspector::FrontendChannel& channel, bool pause_after_initialization)
{
    m_pause_after_initialization = pause_after_initialization;
    create_lazy_agents();
    bool first = !m_frontend_router->hasFrontends();
    m_frontend_router->connectFrontend(channel);
    if (first)
        m_agents.didCreateFrontendAndBackend();
}

void InspectorController::disconnect_frontend(Inspector::FrontendChannel& channel)
{
    m_agents.willDestroyFrontendAndBackend(Inspector::DisconnectReason::InspectorDestroyed);
    m_frontend_router->disconnectFrontend(channel);
    m_pause_after_initialization = false;
}

bool InspectorController::debugger_held_elsewhere() const
{
    JSC::Debugger* present = m_global.debugger();
    return present && present != m_debugger.get() && !script_watch::is_quiet_debugger(m_global, *present);
}

void InspectorController::dispatch_message(const WTF::String& message)
{
    // A global object has one debugger. The engine's remote inspector (kiv:jsc's
    // startRemoteDebugger) attaches one of its own; ours would take the global object from it and
    // its front end's pauses and breakpoints would be lost without a word, so enabling ours fails
    // until that one lets go.
    if (message.contains("Debugger.enable"_s) && debugger_held_elsewhere()) {
        RefPtr<JSON::Value> parsed = JSON::Value::parseJSON(message);
        RefPtr<JSON::Object> command = parsed ? parsed->asObject() : nullptr;
        std::optional<int> id = command ? command->getInteger("id"_s) : std::nullopt;
        if (id && command->getString("method"_s) == "Debugger.enable"_s) {
            // Answered here, not through the dispatcher's error list: that one belongs to the
            // command being dispatched, and a session's command may come inside another's.
            Ref<JSON::Object> error = JSON::Object::create();
            error->setInteger("code"_s, -32000);
            error->setString("message"_s, debugger_held_elsewhere_message);
            Ref<JSON::Object> answer = JSON::Object::create();
            answer->setObject("error"_s, WTFMove(error));
            answer->setInteger("id"_s, *id);
            m_frontend_router->sendResponse(answer->toJSONString());
            return;
        }
    }
    m_backend_dispatcher->dispatch(message);
}

void InspectorController::discard_values()
{
    m_injected_scripts->disconnect();
    m_agents.discardValues();
}

Inspector::FrontendRouter& InspectorController::frontend_router()
{
    return m_frontend_router.get();
}

Inspector::BackendDispatcher& InspectorController::backend_dispatcher()
{
    return m_backend_dispatcher.get();
}

void InspectorController::append_agent(std::unique_ptr<Inspector::InspectorAgentBase> agent)
{
    agent->didCreateFrontendAndBackend();
    m_agents.append(WTFMove(agent));
}

Inspector::InspectorFunctionCallHandler InspectorController::functionCallHandler() const
{
    return JSC::call;
}

Inspector::InspectorEvaluateHandler InspectorController::evaluateHandler() const
{
    return JSC::evaluate;
}

void InspectorController::frontendInitialized()
{
    if (m_pause_after_initialization) {
        m_pause_after_initialization = false;
        ensure_debugger_agent().enable();
        ensure_debugger_agent().pause();
    }
    if (m_initialized)
        m_initialized();
}

WTF::Stopwatch& InspectorController::executionStopwatch() const
{
    return m_stopwatch.get();
}

JSC::Debugger* InspectorController::debugger()
{
    return m_debugger.get();
}

JSC::VM& InspectorController::vm()
{
    return m_global.vm();
}

}  // namespace kiv::inspector
