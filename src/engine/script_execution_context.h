#pragma once
// The script execution context of a global object: its identifier, its VM and owning thread, and a
// process-wide registry from identifier to context, so that code on any thread holding only an
// identifier (message ports, workers, timers, the inspector) can reach the context and post work to
// its event loop. Engine-facing (needs engine_pch.h).

#include <cstdint>
#include <memory>

#include <wtf/Function.h>
#include <wtf/HashSet.h>
#include <wtf/URL.h>

namespace JSC {
class JSGlobalObject;
class VM;
}  // namespace JSC

namespace kiv {

class ScriptExecutionContext;

// Told once when its context is destroyed.
class ContextDestructionObserver {
public:
    virtual void contextDestroyed() = 0;

protected:
    ~ContextDestructionObserver() = default;
};

// Posts a one-shot callable to the event loop of a global object's VM (task kind posted_engine_task,
// from any thread): `call` runs it on the VM's thread, `destroy` frees it afterwards. The event loop
// registers this once at start-up (its CppTask::post).
using ContextTaskPoster = void (*)(JSC::JSGlobalObject* global, void* callable, void (*call)(void*, JSC::JSGlobalObject*), void (*destroy)(void*));
void set_context_task_poster(ContextTaskPoster poster);

class ScriptExecutionContext {
    WTF_MAKE_NONCOPYABLE(ScriptExecutionContext);

public:
    using Task = WTF::Function<void(ScriptExecutionContext&)>;

    // Asks the constructor for a fresh identifier.
    static constexpr uint32_t fresh_identifier = 2147483647;

    // Identifier 1 (the main global object's); registered.
    ScriptExecutionContext(JSC::VM* vm, JSC::JSGlobalObject* global);
    // The given identifier, or a fresh one for `fresh_identifier`; registered. Registering never
    // replaces a context already registered under the identifier.
    ScriptExecutionContext(JSC::VM* vm, JSC::JSGlobalObject* global, uint32_t identifier);
    // Tells the observers and clears weak references. The owner unregisters the context first.
    ~ScriptExecutionContext();

    // Null for 0 and for identifiers not registered.
    static ScriptExecutionContext* getById(uint32_t identifier);
    static JSC::JSGlobalObject* globalObjectById(uint32_t identifier);
    // True when the context exists and the task was queued on its event loop; otherwise the task
    // stays with the caller.
    static bool queueTaskById(uint32_t identifier, Task&& task);
    // As queueTaskById, but `first` runs at once on the calling thread (under the registry's lock:
    // it must not use the registry) before `second` is queued. Absent: neither runs.
    static bool queueTaskByIdAfterRunning(uint32_t identifier, Task&& first, Task&& second);
    // Runs the task now when the calling thread owns the context, else queues it. False when absent.
    static bool runOrQueueOnOwnerThread(uint32_t identifier, Task&& task);
    // Queued on the calling thread's event loop (its runtime global object's); `context` is unused.
    static void queueTaskOnCurrentThread(ScriptExecutionContext* context, Task&& task);
    // A fresh identifier for the context, registered; the old entry stays until unregistered.
    static uint32_t assignFreshIdentifier(ScriptExecutionContext& context);
    // A fresh identifier taken ahead of its context, which another thread constructs later with it
    // (a worker's). Same counter as every other fresh identifier, so the two never meet.
    static uint32_t reserveFreshIdentifier();
    static void unregister(ScriptExecutionContext& context);

    uint32_t identifier() const { return m_identifier; }
    uint32_t owningThread() const { return m_owningThread; }
    JSC::VM* vm() const { return m_vm; }
    JSC::JSGlobalObject* globalObject() const { return m_globalObject; }
    const WTF::URL& url() const { return m_url; }
    void setURL(WTF::URL url) { m_url = WTFMove(url); }

    void addObserver(ContextDestructionObserver& observer) { m_observers.add(&observer); }
    void removeObserver(ContextDestructionObserver& observer) { m_observers.remove(&observer); }

    // A weak reference: reads null once the context is destroyed. Any thread may hold and read one;
    // reading and destruction must not race (the owner destroys the context on its own thread).
    class WeakRef {
    public:
        ScriptExecutionContext* get() const { return m_anchor ? m_anchor->load(std::memory_order_acquire) : nullptr; }

    private:
        friend class ScriptExecutionContext;
        std::shared_ptr<std::atomic<ScriptExecutionContext*>> m_anchor;
    };
    WeakRef weakRef();

private:
    void register_self();
    void enqueue(Task&& task);

    std::shared_ptr<std::atomic<ScriptExecutionContext*>> m_weakAnchor;
    uint8_t m_flags = 0;
    JSC::VM* m_vm;
    JSC::JSGlobalObject* m_globalObject;
    WTF::URL m_url;
    uint32_t m_identifier;
    uint32_t m_owningThread;
    WTF::HashSet<ContextDestructionObserver*> m_observers;
};

}  // namespace kiv
