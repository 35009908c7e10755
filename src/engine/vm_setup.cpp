#include "engine/vm_setup.h"

#include "engine/vm_client_data.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/HeapObserver.h>
#include <JavaScriptCore/JSCConfig.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/Options.h>
#include <wtf/DateMath.h>
#include <wtf/RAMSize.h>
#include <wtf/RunLoop.h>
#include <wtf/WTFConfig.h>
#include <wtf/text/AtomStringTable.h>

#include "sys/stack_check.h"

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

namespace vm_setup {
std::atomic<uint64_t> machine_memory_size{0};
}

namespace {

constexpr std::string_view option_prefix = "KIV_JSC_";

// The runtime's own option values, set before the user's `KIV_JSC_` ones so those can override them.
void set_fixed_options(bool eval_mode)
{
    // Scripts written for Node.js expect SharedArrayBuffer and Atomics.wait.
    JSC::Options::useSharedArrayBuffer() = true;
    // `using` declarations, which lowered code runs through Symbol.dispose and DisposableStack.
    JSC::Options::useExplicitResourceManagement() = true;
    // The engine's code generator recurses once per operand of a long operator chain (a sum of
    // 50,000 terms): it may use the main thread's whole stack, not only its default 5 MB. Other
    // threads stay within their own (smaller) stacks, which the engine measures itself.
    size_t main_stack = StackCheck::main_stack_size();
    if (main_stack > JSC::Options::maxPerThreadStackUsage())
        JSC::Options::maxPerThreadStackUsage() = main_stack;
    // A small heap gets a young collection only after 32 MB by default; by then the memory of the
    // first short-lived strings and buffers has left the processor's caches, so each new one is
    // written to cold memory (a 1 KB string cost 2-3 times as much). Ten times as many young
    // collections (about a millisecond each) cost no more CPU than the cold writes they save, and
    // halve the peak memory: collect after a few MB, as V8 does. This is only the
    // floor; a larger heap keeps its allowance in proportion to its size.
    JSC::Options::largeHeapSize() = 3 * MB;
    // On a machine with 16 GB or more the engine lets up to eight times that allowance of garbage
    // pile up between collections that come less than a second apart, so a loop of short-lived
    // objects (hashes, buffers, strings) holds hundreds of MB more than node. Young collections of
    // a small live set are cheap: collect at the allowance, as on smaller machines.
    JSC::Options::maxEdenSizeForRateLimitingMultiplier() = 1;
    // A one-line script gains nothing from background compilation and pays for its threads.
    if (eval_mode)
        JSC::Options::useConcurrentJIT() = false;
}

uint64_t estimated_machine_memory()
{
    constexpr uint64_t step = 128ull << 20;
    uint64_t size = WTF::ramSize();
    if (!size)
        return 512ull << 20;
    return (size + step - 1) / step * step;
}

// The main VM lets the collector stop the mutator only at safe points of its own choosing; the
// switch keeps the engine's timer on when it is set to "0" or "false".
bool keep_stop_if_necessary_timer()
{
    const char* value = std::getenv("KIV_DISABLE_STOP_IF_NECESSARY_TIMER");
    return value && (!std::strcmp(value, "0") || !std::strcmp(value, "false"));
}

// The engine stops a thread to read its stack (the collector; the CPU profiler where its own
// sampling signal, SIGRTMIN + 3, cannot be had) by sending it a signal, SIGUSR1 unless told
// otherwise; a script listening for SIGUSR1 replaces that handler and the stopper then waits
// forever. A real-time signal cannot be named by process.on, so the two never meet.
// JSC_SIGNAL_FOR_GC still chooses another.
void use_private_thread_suspend_signal()
{
    if (g_wtfConfig.isThreadSuspendResumeSignalConfigured || std::getenv("JSC_SIGNAL_FOR_GC"))
        return;
    g_wtfConfig.sigThreadSuspendResume = SIGRTMIN + 2;
    g_wtfConfig.isUserSpecifiedThreadSuspendResumeSignalConfigured = true;
}

}  // namespace

// The allocator's scavenger returns pages unused for this long to the system (nanoseconds).
extern "C" uint64_t pas_scavenger_max_epoch_delta;
// Whether the scavenger's thread runs (0: none, as the allocator's pas_scavenger_state numbers it),
// and the pair that keeps it from starting and lets it start again.
extern "C" int pas_scavenger_current_state;
extern "C" void pas_scavenger_suspend(void);
extern "C" void pas_scavenger_resume(void);

namespace {

// The engine's 300 ms returns the blocks each collection frees before the next one, a second or
// two later, takes them again: a busy server spent ~8% of its time in madvise and the page faults
// that follow. Pages unused for 5 s still go back.
constexpr uint64_t scavenge_unused_pages_after_ns = 5'000'000'000ull;

// The scavenger's thread starts with the first allocation of the engine's start-up. A short script
// then paid for making it and, at exit, for waking it to die (on a busy machine a wait for a free
// processor); it returns only pages unused for 5 s, so until the process waits or collects
// there is nothing for it to do. True while it is held back.
std::atomic<bool> scavenger_held {false};

void hold_scavenger_until_needed()
{
    // Suspending a running scavenger would wait for it to wind down: leave one that runs alone.
    if (pas_scavenger_current_state != 0)
        return;
    pas_scavenger_suspend();
    scavenger_held.store(true, std::memory_order_release);
}

// Lets the scavenger start at the first collection of any VM, for a script that never waits.
class ScavengerStarter final : public JSC::HeapObserver {
public:
    void willGarbageCollect() override { }
    void didGarbageCollect(JSC::CollectionScope) override { Engine__startAllocatorScavenger(); }
};

ScavengerStarter scavenger_starter;

}  // namespace

void Engine__startAllocatorScavenger()
{
    if (!scavenger_held.load(std::memory_order_relaxed))
        return;
    if (scavenger_held.exchange(false, std::memory_order_acq_rel))
        pas_scavenger_resume();
}

void Engine__initialize(const char* const* environment, size_t count, InvalidEngineOptionHandler on_invalid, bool caller_flag, bool eval_mode, bool shadow_realm)
{
    (void)caller_flag;
    static std::once_flag once;
    std::call_once(once, [&] {
        // Another path may already have started the engine: its options are final then.
        if (!g_jscConfig.options.isFinalized) {
            use_private_thread_suspend_signal();
            pas_scavenger_max_epoch_delta = scavenge_unused_pages_after_ns;
            hold_scavenger_until_needed();
            // Defaults and the engine's own `JSC_*` variables.
            JSC::Options::initialize();
            {
                JSC::Options::AllowUnfinalizedAccessScope scope;
                set_fixed_options(eval_mode);
                JSC::Options::useShadowRealm() = shadow_realm;
                for (size_t i = count; i-- > 0;) {
                    const char* entry = environment[i];
                    if (!entry || std::strncmp(entry, option_prefix.data(), option_prefix.size()))
                        continue;
                    if (!JSC::Options::setOption(entry + option_prefix.size()) && on_invalid)
                        on_invalid(entry, std::strlen(entry));
                }
            }
            JSC::Options::notifyOptionsChanged();
            // Finalises the options (the coherence check) and starts the engine's threads.
            JSC::initialize();
        }
        // The engine's collector timers reach the main run loop (the memory-pressure handler the
        // full collection asks for holds a timer on it), so it must exist before any of them fires.
        WTF::RunLoop::initializeMain();
    });
}

namespace {

std::string_view zone_name_of(std::string_view value);

// A TZ the process started with in a form the engine's own zone lookup does not read (a path into
// the zone folder, a leading colon) takes effect through the same route as a run-time change of
// process.env.TZ; a bare name, or a rule the C library reads, is left to the engine.
void adopt_start_up_zone(JSC::JSGlobalObject* global)
{
    static std::once_flag once;
    std::call_once(once, [global] {
        const char* zone = std::getenv("TZ");
        if (!zone)
            return;
        std::string_view value(zone);
        if (zone_name_of(value) != value)
            JSGlobalObject__timeZoneVariableChanged(global, value.data(), value.size());
    });
}

Host::GlobalObject* create_vm_and_global(RefPtr<JSC::VM>&& vm, const Host::GlobalObjectSetup& setup)
{
    install_awaiting_frames_hook();
    Host::GlobalObject* global = nullptr;
    {
        // The lock holder also holds heap access and a reference for the whole creation.
        JSC::JSLockHolder lock(*vm);
        // The engine makes its termination exception only on demand; a serviced termination request
        // must find it.
        vm->ensureTerminationException();
        if (!vm->clientData)
            WebCore::JSVMClientData::create(*vm);
        global = Host::GlobalObject::create(*vm, setup);
        if (!global)
            panic_with_message("Failed to allocate JavaScript global object. Did your computer run out of memory?");
        vm->heap.protect(global);
        vm->heap.addObserver(&scavenger_starter);
        adopt_start_up_zone(global);
        if (!keep_stop_if_necessary_timer())
            vm->heap.disableStopIfNecessaryTimer();
    }
    uint64_t none = 0;
    vm_setup::machine_memory_size.compare_exchange_strong(none, estimated_machine_memory());
    // The global object's VM lives until GlobalObject__destroy.
    [[maybe_unused]] JSC::VM* kept = vm.leakRef();
    return global;
}

// A VM and its global object intern some 2,000 names (common identifiers, built-in names, the
// properties of the global object and its prototypes) into the thread's atom table. Grown from
// empty, the table was rehashed ten times on the way, re-reading every string it held each time;
// it is made that large once instead (room for 4,000 before it grows again).
void reserve_atom_table()
{
    constexpr unsigned names_of_a_vm = 2000;
    auto& table = WTF::Thread::currentSingleton().atomStringTable()->table();
    if (table.capacity() >= 2 * names_of_a_vm)
        return;
    WTF::AtomStringTable::StringTableImpl larger;
    larger.reserveInitialCapacity(names_of_a_vm);
    for (const auto& entry : table)
        larger.add(entry);
    table.swap(larger);
}

Host::GlobalObjectSetup make_setup(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, void* worker)
{
    Host::GlobalObjectSetup setup;
    setup.script_execution_context_id = script_execution_context_id;
    setup.mini_mode = mini_mode;
    setup.console_writers = console_writers;
    setup.worker = worker;
    return setup;
}

}  // namespace

Host::GlobalObject* GlobalObject__create(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, bool second_engine_mode, void* worker)
{
    (void)second_engine_mode;
    JSC::initialize();
    reserve_atom_table();
    RefPtr<JSC::VM> vm = JSC::VM::tryCreate(mini_mode ? JSC::HeapType::Small : JSC::HeapType::Large);
    if (!vm)
        panic_with_message("Failed to allocate JavaScriptCore Virtual Machine. Did your computer run out of memory? Or maybe you compiled Kiv with a mismatching libc++ version or compiler?");
    return create_vm_and_global(WTFMove(vm), make_setup(console_writers, script_execution_context_id, mini_mode, worker));
}

Host::GlobalObject* GlobalObject__createForIsolation(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, void* worker)
{
    JSC::initialize();
    reserve_atom_table();
    RefPtr<JSC::VM> vm = JSC::VM::tryCreate(mini_mode ? JSC::HeapType::Small : JSC::HeapType::Large);
    if (!vm)
        return nullptr;
    return create_vm_and_global(WTFMove(vm), make_setup(console_writers, script_execution_context_id, mini_mode, worker));
}

Host::GlobalObject* GlobalObject__createForTestIsolation(Host::GlobalObject* global, uint32_t script_execution_context_id)
{
    JSC::VM& vm = global->vm();
    Host::GlobalObjectSetup setup = make_setup(global->consoleWriters(), script_execution_context_id, global->miniMode(), global->worker());
    Host::GlobalObject* fresh = Host::GlobalObject::create(vm, setup);
    if (!fresh)
        panic_with_message("Failed to allocate global object for test isolation");
    fresh->setVirtualMachine(global->virtualMachine());
    vm.heap.protect(fresh);
    return fresh;
}

void GlobalObject__destroy(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // The lock holder's own reference is the last one: the VM dies when it lets go, lock held.
    JSC::JSLockHolder lock(vm);
    vm.heap.unprotect(global);
    vm.derefSuppressingSaferCPPChecking();
}

JSC::VM* GlobalObject__vm(Host::GlobalObject* global) { return &global->vm(); }

JSC::Structure* GlobalObject__lazyStructureById(JSC::JSGlobalObject* global, unsigned id)
{
    Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
    return runtime_global ? runtime_global->lazyClassStructure(id) : nullptr;
}

void GlobalObject__setVirtualMachine(Host::GlobalObject* global, VirtualMachine* vm) { global->setVirtualMachine(vm); }

void JSGlobalObject__clearTermination(JSC::JSGlobalObject* global) { VM__clearTermination(global->vm()); }

void VM__clearTermination(JSC::VM& vm)
{
    vm.clearHasTerminationRequest();
    vm.traps().clearTrap(JSC::VMTraps::NeedTermination);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (vm.hasPendingTerminationException())
        scope.clearException();
}

bool JSGlobalObject__drainMicrotasks(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (vm.hasPendingTerminationException())
        return true;
    Host::GlobalObject* runtime_global = Host::is_runtime_global(global) ? JSC::jsCast<Host::GlobalObject*>(global) : nullptr;
    JSC::JSObject* queue = runtime_global ? runtime_global->nextTickQueue() : nullptr;
    if (queue && Host::runtime_hooks().next_tick_drain)
        Host::runtime_hooks().next_tick_drain(queue, vm, runtime_global);
    else
        vm.drainMicrotasks();
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return true;
        scope.clearException();
        if (Host::GlobalObject* reporter = Host::defaultGlobalObject(global))
            reporter->reportUncaughtException(exception->value());
    }
    return false;
}

namespace {

// Every VM's date caches follow the new zone: this one now, the others (workers) at their next
// entry. The engine otherwise drops its caches at every entry into script.
void date_caches_follow_zone(JSC::JSGlobalObject* global)
{
#if KIV_ENGINE_TIME_ZONE_GENERATION
    JSC::DateCache::timeZoneChanged();
#endif
    global->vm().dateCache.resetIfNecessarySlow();
}

}  // namespace

bool JSGlobalObject__setTimeZone(JSC::JSGlobalObject* global, const char* zone, size_t length)
{
    if (!WTF::setTimeZoneOverride(StringView(std::span(reinterpret_cast<const LChar*>(zone), length))))
        return false;
    date_caches_follow_zone(global);
    return true;
}

namespace {

// The zone a TZ value names, in the forms the C library takes besides the bare name: a leading
// colon, a path into the zone folder, and the posix/ and right/ trees of that folder.
std::string_view zone_name_of(std::string_view value)
{
    if (!value.empty() && value.front() == ':')
        value.remove_prefix(1);
    constexpr std::string_view folder = "zoneinfo/";
    size_t at = value.rfind(folder);
    if (!value.empty() && value.front() == '/' && at != std::string_view::npos)
        value.remove_prefix(at + folder.size());
    for (std::string_view tree : {std::string_view("posix/"), std::string_view("right/")}) {
        if (value.substr(0, tree.size()) == tree) {
            value.remove_prefix(tree.size());
            break;
        }
    }
    return value;
}

// The host's zone once TZ is deleted. The engine's host lookup reads the TZ the process started
// with (scripts' writes stay in the runtime's own map), so when there was one the zone is taken
// from /etc/localtime as the C library would. Empty: the engine's own lookup gives the host's zone.
std::string host_zone_without_variable()
{
    if (!std::getenv("TZ"))
        return {};
    char target[4096];
    ssize_t length = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (length > 0) {
        std::string_view path(target, size_t(length));
        constexpr std::string_view folder = "zoneinfo/";
        size_t at = path.rfind(folder);
        return at == std::string_view::npos ? std::string() : std::string(zone_name_of(path.substr(at + folder.size())));
    }
    // No zone file at all is UTC for the C library too.
    return errno == ENOENT ? std::string("UTC") : std::string();
}

}  // namespace

void JSGlobalObject__timeZoneVariableChanged(JSC::JSGlobalObject* global, const char* zone, size_t length)
{
    // As node: an unset variable is the host's zone, an empty or unknown one is UTC.
    if (!zone) {
        std::string host = host_zone_without_variable();
        if (host.empty() || !WTF::setTimeZoneOverride(StringView(std::span(reinterpret_cast<const LChar*>(host.data()), host.size()))))
            WTF::setTimeZoneOverride(StringView());
    } else {
        std::string_view name = zone_name_of(std::string_view(zone, length));
        if (name.empty() || !WTF::setTimeZoneOverride(StringView(std::span(reinterpret_cast<const LChar*>(name.data()), name.size()))))
            WTF::setTimeZoneOverride("UTC"_s);
    }
    date_caches_follow_zone(global);
}

namespace {

EncodedJSValue out_of_memory_error(JSC::JSGlobalObject* global)
{
    JSGlobalObject__throwOutOfMemoryError(global);
    return js_value::empty;
}

Ref<JSC::ArrayBuffer> external_buffer(void* bytes, size_t length, ExternalMemoryDeallocator deallocator, void* context)
{
    auto release = createSharedTask<void(void*)>([deallocator, context](void* data) {
        if (deallocator)
            deallocator(data, context);
    });
    return JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(bytes), length), WTFMove(release));
}

template<typename View>
EncodedJSValue view_over(JSC::JSGlobalObject* global, JSC::TypedArrayType type, Ref<JSC::ArrayBuffer>&& buffer, size_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    View* view = View::create(global, global->typedArrayStructure(type, false), WTFMove(buffer), 0, length / JSC::elementSize(type));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(view);
}

}  // namespace

EncodedJSValue JSArrayBuffer__createFromBytes(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreate(std::span(bytes, length));
    if (!buffer)
        return out_of_memory_error(global);
    return bridge::encode(JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer)));
}

EncodedJSValue JSGlobalObject__createUint8ArrayOrBuffer(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length, bool as_buffer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Structure* structure = global->typedArrayStructure(JSC::TypeUint8, false);
    if (as_buffer) {
        Host::GlobalObject* runtime_global = Host::defaultGlobalObject(global);
        auto buffer_structure = Host::runtime_hooks().buffer_structure;
        structure = runtime_global && buffer_structure ? buffer_structure(runtime_global) : nullptr;
        if (!structure) {
            JSC::throwException(global, scope, JSC::createError(global, "Node Buffer objects are not available yet: the Buffer class is not installed"_s));
            return js_value::empty;
        }
    }
    JSC::JSUint8Array* array = JSC::JSUint8Array::createUninitialized(global, structure, length);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    if (!array)
        return out_of_memory_error(global);
    if (length)
        std::memcpy(array->typedVector(), bytes, length);
    return bridge::encode(array);
}

EncodedJSValue JSArrayBuffer__createFromExternalBytes(JSC::JSGlobalObject* global, void* bytes, size_t length, ExternalMemoryDeallocator deallocator, void* context)
{
    return bridge::encode(JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), external_buffer(bytes, length, deallocator, context)));
}

EncodedJSValue JSGlobalObject__createTypedArrayOverExternalMemory(JSC::JSGlobalObject* global, uint8_t kind, void* bytes, size_t length, ExternalMemoryDeallocator deallocator, void* context)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The bridge's fixed numbering of the array-buffer views (byte_views.h), 48 to 59 in this order.
    static constexpr JSC::TypedArrayType types[] = {
        JSC::TypeInt8, JSC::TypeUint8, JSC::TypeUint8Clamped, JSC::TypeInt16, JSC::TypeUint16, JSC::TypeInt32,
        JSC::TypeUint32, JSC::TypeFloat16, JSC::TypeFloat32, JSC::TypeFloat64, JSC::TypeBigInt64, JSC::TypeBigUint64,
    };
    // Refusals come before the buffer exists, so the caller still owns the memory then.
    if (kind < 48 || kind > 59) {
        JSC::throwTypeError(global, scope, makeString("Not a typed-array kind: "_s, kind));
        return js_value::empty;
    }
    JSC::TypedArrayType type = types[kind - 48];
    if (length % JSC::elementSize(type)) {
        JSC::throwRangeError(global, scope, makeString("The byte length of a typed array over native memory must be a multiple of "_s, JSC::elementSize(type)));
        return js_value::empty;
    }
    Ref<JSC::ArrayBuffer> buffer = external_buffer(bytes, length, deallocator, context);
    scope.release();
    switch (type) {
    case JSC::TypeInt8: return view_over<JSC::JSInt8Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeUint8: return view_over<JSC::JSUint8Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeUint8Clamped: return view_over<JSC::JSUint8ClampedArray>(global, type, WTFMove(buffer), length);
    case JSC::TypeInt16: return view_over<JSC::JSInt16Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeUint16: return view_over<JSC::JSUint16Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeInt32: return view_over<JSC::JSInt32Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeUint32: return view_over<JSC::JSUint32Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeFloat16: return view_over<JSC::JSFloat16Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeFloat32: return view_over<JSC::JSFloat32Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeFloat64: return view_over<JSC::JSFloat64Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeBigInt64: return view_over<JSC::JSBigInt64Array>(global, type, WTFMove(buffer), length);
    case JSC::TypeBigUint64: return view_over<JSC::JSBigUint64Array>(global, type, WTFMove(buffer), length);
    default: break;
    }
    return js_value::empty;
}

}  // namespace kiv
