#include "engine/vm_setup.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <JavaScriptCore/JSCConfig.h>
#include <JavaScriptCore/Options.h>
#include <wtf/DateMath.h>
#include <wtf/RAMSize.h>

#include "engine/global_object.h"
#include "sys/panic.h"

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

}  // namespace

void Engine__initialize(const char* const* environment, size_t count, InvalidEngineOptionHandler on_invalid, bool caller_flag, bool eval_mode)
{
    (void)caller_flag;
    static std::once_flag once;
    std::call_once(once, [&] {
        // Another path already started the engine: its options are final.
        if (g_jscConfig.options.isFinalized)
            return;
        // Defaults and the engine's own `JSC_*` variables.
        JSC::Options::initialize();
        {
            JSC::Options::AllowUnfinalizedAccessScope scope;
            set_fixed_options(eval_mode);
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
    });
}

Host::GlobalObject* GlobalObject__create(void* console_writers, uint32_t script_execution_context_id, bool mini_mode, bool second_engine_mode, void* worker)
{
    (void)second_engine_mode;
    JSC::initialize();
    RefPtr<JSC::VM> vm = JSC::VM::tryCreate(mini_mode ? JSC::HeapType::Small : JSC::HeapType::Large);
    if (!vm)
        panic_with_message("Failed to allocate JavaScriptCore Virtual Machine. Did your computer run out of memory? Or maybe you compiled Kiv with a mismatching libc++ version or compiler?");

    Host::GlobalObject* global = nullptr;
    {
        // The lock holder also holds heap access and a reference for the whole creation.
        JSC::JSLockHolder lock(*vm);
        // The engine makes its termination exception only on demand; a serviced termination request
        // must find it.
        vm->ensureTerminationException();
        Host::RuntimeClientData::ensure(*vm);

        Host::GlobalObjectSetup setup;
        setup.script_execution_context_id = script_execution_context_id;
        setup.mini_mode = mini_mode;
        setup.console_writers = console_writers;
        setup.worker = worker;
        global = Host::GlobalObject::create(*vm, setup);
        if (!global)
            panic_with_message("Failed to allocate JavaScript global object. Did your computer run out of memory?");
        vm->heap.protect(global);
        if (!keep_stop_if_necessary_timer())
            vm->heap.disableStopIfNecessaryTimer();
    }
    uint64_t none = 0;
    vm_setup::machine_memory_size.compare_exchange_strong(none, estimated_machine_memory());
    // The global object's VM lives until GlobalObject__destroy.
    [[maybe_unused]] JSC::VM* kept = vm.leakRef();
    return global;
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

void GlobalObject__setVirtualMachine(Host::GlobalObject* global, VirtualMachine* vm) { global->setVirtualMachine(vm); }

void JSGlobalObject__clearTermination(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    vm.clearHasTerminationRequest();
    vm.traps().clearTrap(JSC::VMTraps::NeedTermination);
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (vm.hasPendingTerminationException())
        scope.clearException();
}

bool JSGlobalObject__setTimeZone(JSC::JSGlobalObject* global, const char* zone, size_t length)
{
    if (!WTF::setTimeZoneOverride(StringView(std::span(reinterpret_cast<const LChar*>(zone), length))))
        return false;
    global->vm().dateCache.resetIfNecessarySlow();
    return true;
}

}  // namespace kiv
