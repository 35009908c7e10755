/*
 * Passes the life of an asynchronous callback (scheduled, cancelled, about to run, finished) to
 * JavaScriptCore's inspector debugger agent. The agent is looked up again for each report, and a
 * report without one is dropped. The same type and identifier must be used for all reports of one
 * callback, since they are what connects them.
 */
#include "vm/debugger/async_calls.h"

#include <JavaScriptCore/Debugger.h>
#include <JavaScriptCore/InspectorDebuggerAgent.h>

#include "base/panic.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"

namespace kiv::KivDebugger {

// Read with relaxed order, so seeing true promises nothing about other data; the agent still has
// to be looked up.
std::atomic<bool> inspector_present { false };

namespace {

using EngineAsyncCallType = Inspector::InspectorDebuggerAgent::AsyncCallType;

// The agent that tracks asynchronous stacks, when a front end enabled the debugger.
Inspector::InspectorDebuggerAgent* debugger_agent_of(Host::GlobalObject* global)
{
    JSC::Debugger* debugger = global ? global->debugger() : nullptr;
    if (!debugger)
        return nullptr;
    // A debugger's client can be of another kind, so the check must precede the cast.
    JSC::Debugger::Client* client = debugger->client();
    if (!client || !client->isInspectorDebuggerAgent())
        return nullptr;
    return static_cast<Inspector::InspectorDebuggerAgent*>(client);
}

EngineAsyncCallType engine_call_type(AsyncCallType type)
{
    // Maps 1 to 5 onto the engine's 0 to 4, so timer (1) becomes 0; any other value stops the
    // process.
    uint8_t value = static_cast<uint8_t>(type);
    if (value < 1 || value > 5)
        panic_with_message("Inspector::InspectorDebuggerAgent::AsyncCallType Kiv::getCallType(AsyncCallTypeUint8)");
    return static_cast<EngineAsyncCallType>(value - 1);
}

}  // namespace

void schedule_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id, bool single_shot)
{
    if (auto* agent = debugger_agent_of(global))
        agent->didScheduleAsyncCall(global, engine_call_type(type), id, single_shot);
}

void cancel_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (auto* agent = debugger_agent_of(global))
        agent->didCancelAsyncCall(engine_call_type(type), id);
}

void will_dispatch_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (auto* agent = debugger_agent_of(global))
        agent->willDispatchAsyncCall(engine_call_type(type), id);
}

void did_dispatch_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (auto* agent = debugger_agent_of(global))
        agent->didDispatchAsyncCall(engine_call_type(type), id);
}

uint64_t next_async_call_id(VirtualMachine& vm)
{
    if (!reporting() || !vm.debugger_settings)
        return 0;
    // Counts per VM and increments first: the counter starts at 1, so the first identifier is 2,
    // and 0 stays free for untracked callbacks.
    return ++vm.debugger_settings->next_async_call_id;
}

}  // namespace kiv::KivDebugger
