#include "engine/script_execution_context.h"

#include <atomic>

#include <wtf/HashMap.h>
#include <wtf/Lock.h>
#include <wtf/NeverDestroyed.h>
#include <wtf/Threading.h>

#include "base/panic.h"
#include "engine/global_object.h"

namespace kiv {

namespace {

std::atomic<ContextTaskPoster> task_poster { nullptr };
std::atomic<uint32_t> next_context_identifier { 1 };

// Every access to the map holds the lock. The map's empty and deleted keys are 0 and 2^32-1, never
// identifiers; it halves its table when fewer than a sixth of more than 8 slots are used.
WTF::Lock registry_lock;
WTF::HashMap<uint32_t, ScriptExecutionContext*>& registry() WTF_REQUIRES_LOCK(registry_lock)
{
    static NeverDestroyed<WTF::HashMap<uint32_t, ScriptExecutionContext*>> map;
    return map;
}

ScriptExecutionContext* find(uint32_t identifier) WTF_REQUIRES_LOCK(registry_lock)
{
    auto it = registry().find(identifier);
    return it == registry().end() ? nullptr : it->value;
}

// A fresh identifier is never one a context was registered under by its creator: such a context
// would keep the entry and the new one would be unreachable.
uint32_t fresh()
{
    for (;;) {
        uint32_t identifier = next_context_identifier.fetch_add(1, std::memory_order_relaxed) + 1;
        // After a wrap the map's own keys and the main identifier are skipped.
        if (identifier <= 1 || identifier == UINT32_MAX)
            continue;
        Locker locker { registry_lock };
        if (!registry().contains(identifier))
            return identifier;
    }
}

uint32_t current_thread()
{
    return WTF::Thread::currentSingleton().uid();
}

// What travels to the event loop: the task and a weak reference to its context, which may be gone
// by the time the loop runs it (the task is then dropped unrun).
struct PostedTask {
    ScriptExecutionContext::Task task;
    ScriptExecutionContext::WeakRef context;
};

void post(JSC::JSGlobalObject* global, PostedTask* posted)
{
    ContextTaskPoster poster = task_poster.load(std::memory_order_acquire);
    if (!poster)
        panic_with_message("a task was posted to a script execution context before the event loop registered its poster");
    poster(global, posted,
        [](void* callable, JSC::JSGlobalObject*) {
            auto* stored = static_cast<PostedTask*>(callable);
            if (ScriptExecutionContext* context = stored->context.get())
                stored->task(*context);
        },
        [](void* callable) { delete static_cast<PostedTask*>(callable); });
}

}  // namespace

void set_context_task_poster(ContextTaskPoster poster)
{
    task_poster.store(poster, std::memory_order_release);
}

ScriptExecutionContext::ScriptExecutionContext(JSC::VM* vm, JSC::JSGlobalObject* global)
    : ScriptExecutionContext(vm, global, 1)
{
}

ScriptExecutionContext::ScriptExecutionContext(JSC::VM* vm, JSC::JSGlobalObject* global, uint32_t identifier)
    : m_vm(vm)
    , m_globalObject(global)
    , m_identifier(identifier == fresh_identifier ? fresh() : identifier)
    , m_owningThread(current_thread())
{
    // Made now: other threads take weak references while posting.
    m_weakAnchor = std::make_shared<std::atomic<ScriptExecutionContext*>>(this);
    if (m_identifier == 0 || m_identifier == UINT32_MAX)
        panic_fmt("script execution context identifier %u is reserved", m_identifier);
    register_self();
}

ScriptExecutionContext::~ScriptExecutionContext()
{
    while (!m_observers.isEmpty()) {
        ContextDestructionObserver* observer = m_observers.takeAny();
        observer->contextDestroyed();
    }
    m_url = WTF::URL();
    if (m_weakAnchor)
        m_weakAnchor->store(nullptr, std::memory_order_release);
    m_weakAnchor = nullptr;
}

void ScriptExecutionContext::register_self()
{
    Locker locker { registry_lock };
    registry().add(m_identifier, this);
}

ScriptExecutionContext::WeakRef ScriptExecutionContext::weakRef()
{
    WeakRef ref;
    ref.m_anchor = m_weakAnchor;
    return ref;
}

void ScriptExecutionContext::enqueue(Task&& task)
{
    post(m_globalObject, new PostedTask { WTFMove(task), weakRef() });
}

ScriptExecutionContext* ScriptExecutionContext::getById(uint32_t identifier)
{
    if (!identifier)
        return nullptr;
    Locker locker { registry_lock };
    return find(identifier);
}

JSC::JSGlobalObject* ScriptExecutionContext::globalObjectById(uint32_t identifier)
{
    ScriptExecutionContext* context = getById(identifier);
    return context ? context->globalObject() : nullptr;
}

bool ScriptExecutionContext::queueTaskById(uint32_t identifier, Task&& task)
{
    if (!identifier)
        return false;
    Locker locker { registry_lock };
    ScriptExecutionContext* context = find(identifier);
    if (!context)
        return false;
    context->enqueue(WTFMove(task));
    return true;
}

bool ScriptExecutionContext::queueTaskByIdAfterRunning(uint32_t identifier, Task&& first, Task&& second)
{
    if (!identifier)
        return false;
    Locker locker { registry_lock };
    ScriptExecutionContext* context = find(identifier);
    if (!context)
        return false;
    first(*context);
    context->enqueue(WTFMove(second));
    return true;
}

bool ScriptExecutionContext::runOrQueueOnOwnerThread(uint32_t identifier, Task&& task)
{
    if (!identifier)
        return false;
    ScriptExecutionContext* context;
    {
        Locker locker { registry_lock };
        context = find(identifier);
        if (!context)
            return false;
        if (context->m_owningThread != current_thread()) {
            context->enqueue(WTFMove(task));
            return true;
        }
    }
    task(*context);
    return true;
}

void ScriptExecutionContext::queueTaskOnCurrentThread(ScriptExecutionContext*, Task&& task)
{
    Host::GlobalObject* global = Host::defaultGlobalObject(nullptr);
    if (!global)
        panic_with_message("a task was queued on a thread without a runtime global object");
    ScriptExecutionContext* context = global->scriptExecutionContext();
    post(global, new PostedTask { WTFMove(task), context->weakRef() });
}

uint32_t ScriptExecutionContext::reserveFreshIdentifier()
{
    return fresh();
}

uint32_t ScriptExecutionContext::assignFreshIdentifier(ScriptExecutionContext& context)
{
    context.m_identifier = fresh();
    context.register_self();
    return context.m_identifier;
}

void ScriptExecutionContext::unregister(ScriptExecutionContext& context)
{
    Locker locker { registry_lock };
    auto it = registry().find(context.m_identifier);
    if (it != registry().end() && it->value == &context)
        registry().remove(it);
}

}  // namespace kiv
