#pragma once
// The engine's inspector for the debugged global object, assembled by the runtime: the engine's
// agents over a frontend router and a backend dispatcher, with the runtime's injected-script host
// (value subtypes and internal properties of the runtime's classes), a debugger whose pause runs
// the runtime's pause loop, and room for the runtime's own domains. Engine-facing.

#include <JavaScriptCore/InspectorAgentRegistry.h>
#include <JavaScriptCore/InspectorEnvironment.h>

#include <memory>

namespace JSC {
class Debugger;
class JSGlobalObject;
class VM;
}
namespace WTF {
class Stopwatch;
}
namespace Inspector {
class BackendDispatcher;
class FrontendChannel;
class FrontendRouter;
class InjectedScriptManager;
class InspectorAgent;
class InspectorConsoleAgent;
class InspectorDebuggerAgent;
struct JSAgentContext;
}

namespace kiv::inspector {

class PausingDebugger;

class InspectorController final : public Inspector::InspectorEnvironment {
public:
    // Runs while the program is stopped, with every engine lock dropped, until `done` is set.
    using PauseLoop = void (*)(JSC::JSGlobalObject* global, const bool& done);
    // Told when a front end has said it finished setting itself up.
    using InitializedHook = void (*)();

    InspectorController(JSC::JSGlobalObject& global, PauseLoop pause_loop, InitializedHook initialized);
    ~InspectorController() final;

    void connect_frontend(Inspector::FrontendChannel& channel, bool pause_after_initialization);
    void disconnect_frontend(Inspector::FrontendChannel& channel);
    void dispatch_message(const WTF::String& message);
    // Whether another debugger than ours (the engine's remote inspector's) holds the global object.
    bool debugger_held_elsewhere() const;
    static constexpr ASCIILiteral debugger_held_elsewhere_message = "Another debugger is attached to this program (kiv:jsc's remote inspector)"_s;
    // The global object is going away: injected scripts and agent values are discarded.
    void discard_values();

    Inspector::FrontendRouter& frontend_router();
    Inspector::BackendDispatcher& backend_dispatcher();
    // The runtime's own domains join the engine's agents.
    void append_agent(std::unique_ptr<Inspector::InspectorAgentBase> agent);
    JSC::JSGlobalObject& global_object() { return m_global; }

    bool developerExtrasEnabled() const final { return true; }
    bool canAccessInspectedScriptState(JSC::JSGlobalObject*) const final { return true; }
    Inspector::InspectorFunctionCallHandler functionCallHandler() const final;
    Inspector::InspectorEvaluateHandler evaluateHandler() const final;
    void frontendInitialized() final;
    WTF::Stopwatch& executionStopwatch() const final;
    JSC::Debugger* debugger() final;
    JSC::VM& vm() final;

private:
    Inspector::JSAgentContext agent_context();
    void create_lazy_agents();
    Inspector::InspectorDebuggerAgent& ensure_debugger_agent();

    JSC::JSGlobalObject& m_global;
    PauseLoop m_pause_loop;
    InitializedHook m_initialized;
    std::unique_ptr<Inspector::InjectedScriptManager> m_injected_scripts;
    WTF::Ref<WTF::Stopwatch> m_stopwatch;
    WTF::Ref<Inspector::FrontendRouter> m_frontend_router;
    WTF::Ref<Inspector::BackendDispatcher> m_backend_dispatcher;
    std::unique_ptr<PausingDebugger> m_debugger;
    Inspector::AgentRegistry m_agents;
    Inspector::InspectorConsoleAgent* m_console_agent = nullptr;
    Inspector::InspectorDebuggerAgent* m_debugger_agent = nullptr;
    bool m_lazy_agents_created = false;
    bool m_pause_after_initialization = false;
};

}  // namespace kiv::inspector
