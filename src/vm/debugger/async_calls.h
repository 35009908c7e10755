#pragma once
// Reports of the asynchronous callbacks the runtime schedules (timers, file-system tasks and the
// other event-loop callbacks) to an attached inspector, whose debugger agent stitches the stack
// that scheduled a callback to the stack that runs it. Without an inspector in the process each
// report is one load and a return. Engine-free.

#include <atomic>
#include <cstdint>

namespace kiv {

class VirtualMachine;
namespace Host {
class GlobalObject;
}

namespace KivDebugger {

// N stands for the engine's asynchronous-call kind N - 1; the runtime uses the first two.
enum class AsyncCallType : uint8_t {
    timer = 1,
    event_loop = 2,
};

// Set once the inspector is set up in the process; never cleared.
extern std::atomic<bool> inspector_present;

void schedule_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id, bool single_shot);
void cancel_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id);
void will_dispatch_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id);
void did_dispatch_async_call(Host::GlobalObject* global, AsyncCallType type, uint64_t id);

inline bool reporting() { return inspector_present.load(std::memory_order_relaxed); }

inline void didScheduleAsyncCall(Host::GlobalObject* global, AsyncCallType type, uint64_t id, bool single_shot)
{
    if (reporting() && id)
        schedule_async_call(global, type, id, single_shot);
}
inline void didCancelAsyncCall(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (reporting() && id)
        cancel_async_call(global, type, id);
}
inline void willDispatchAsyncCall(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (reporting() && id)
        will_dispatch_async_call(global, type, id);
}
inline void didDispatchAsyncCall(Host::GlobalObject* global, AsyncCallType type, uint64_t id)
{
    if (reporting() && id)
        did_dispatch_async_call(global, type, id);
}

// A fresh identifier for an event-loop callback of `vm`; 0 (untracked) without an inspector.
uint64_t next_async_call_id(VirtualMachine& vm);

}  // namespace KivDebugger
}  // namespace kiv
