/*
 * Parks module loads in a per-thread list while packages they import are pending, then settles
 * their promises from an event-loop task. Both hold functions look up the awaited packages, build
 * a HeldLoad and pass it to the internal hold, which lists it, raises the loop's concurrent_ref
 * and starts the installs with a wake callback. The callback posts the auto-install task, whose
 * handler takes out the loads with nothing pending, lowers the counter for each, and rejects,
 * resumes or fulfills them.
 */
#include "module/install_wait.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <JavaScriptCore/Error.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/global_object.h"
#include "module/fetch_state.h"
#include "module/specifier_resolution.h"
#include "resolver/resolver.h"
#include "toolchain/logger.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::module_loader {

namespace {

// Pairs an awaited package with the import that asked for it, so a failed install is reported at
// that import. An import() fills in only the specifier.
struct WaitingImport {
    uint32_t package_id = 0;
    ResolvedSource::StaticImport where;
};

struct HeldLoad {
    Host::GlobalObject* global = nullptr;
    // The list lies outside the engine's heap, so the promise needs a Strong root; the collector
    // would not see a plain pointer here.
    JSC::Strong<JSC::JSInternalPromise> promise;
    ResolvedSource source;
    std::string specifier;
    std::string referrer;
    FulfillModuleFetch fulfill = nullptr;
    // An import() held before it started: continues it instead of `fulfill`.
    std::function<JSC::JSInternalPromise*()> resume;
    std::vector<WaitingImport> waiting;
};

// One list per script thread; its VM's loop is kept alive while it holds loads.
struct HeldLoads {
    VirtualMachine* vm = nullptr;
    std::vector<std::unique_ptr<HeldLoad>> loads;
};

// The task carries this object's address as its owner and resume_held_loads casts it back, so
// callers must use the reference, not a copy.
HeldLoads& thread_held_loads()
{
    thread_local HeldLoads held;
    return held;
}

std::once_flag handler_registered;

JSC::JSInternalPromise* hold(VirtualMachine& machine, resolver::PackageManagerInterface& installer, Host::GlobalObject* global,
    std::unique_ptr<HeldLoad> load, JSC::JSInternalPromise* promise);

JSC::JSString* engine_text(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size())));
}

// The rejection of a load whose package did not install: the error names the package, the import
// and where it is written.
JSC::JSObject* install_error(Host::GlobalObject* global, const HeldLoad& load, const WaitingImport& waiting,
    const resolver::PackageManagerInterface::InstallFailure& failure)
{
    JSC::VM& vm = global->vm();
    const std::string package = failure.name + "@" + failure.version;
    std::string message;
    std::string name = "TarballDownloadError";
    const std::string& code = failure.error_name;
    if (code.starts_with("TarballHTTP"))
        message = "HTTP " + code.substr(11) + " downloading package '" + package + "'";
    else if (code == "TarballFailedToExtract")
        message = "Failed to extract tarball for package '" + package + "'";
    else
        message = code + " downloading package '" + package + "'";
    // Codes without a case here keep the name TarballDownloadError; TarballHTTP500, for example,
    // shows its status only in the message.
    if (code == "TarballFailedToExtract")
        name = "PackageExtractionError";
    else if (code == "TarballHTTP403")
        name = "TarballForbiddenError";
    else if (code == "TarballHTTP404")
        name = "TarballNotFoundError";
    JSC::JSObject* error = JSC::createError(global, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(message.data()), message.size())));
    auto put = [&](WTF::ASCIILiteral key, JSC::JSValue value) { error->putDirect(vm, JSC::Identifier::fromString(vm, key), value); };
    if (!failure.url.empty())
        put("url"_s, engine_text(vm, failure.url));
    // An own "name" property shadows the one inherited from Error.prototype, so the error prints
    // under the chosen name.
    put("name"_s, engine_text(vm, name));
    put("pkg"_s, engine_text(vm, failure.name));
    if (!load.referrer.empty() && load.referrer != "undefined")
        put("referrer"_s, engine_text(vm, load.referrer));
    put("specifier"_s, engine_text(vm, waiting.where.specifier));
    put("sourceURL"_s, engine_text(vm, load.source.source_url.empty() ? load.specifier : load.source.source_url));
    put("line"_s, JSC::jsNumber(waiting.where.line));
    if (!waiting.where.line_text.empty())
        put("lineText"_s, engine_text(vm, waiting.where.line_text));
    put("column"_s, JSC::jsNumber(waiting.where.column));
    return error;
}

// The auto-install task: the installer's thread finished a batch.
TaskRunResult resume_held_loads(void* owner, uint8_t, EventLoop&, VirtualMachine& vm, Host::GlobalObject*)
{
    HeldLoads& held = *static_cast<HeldLoads*>(owner);
    resolver::PackageManagerInterface* installer = vm_installer(vm);
    if (!installer || held.vm != &vm)
        return TaskRunResult::proceed;
    installer->collect_installs();
    // Taken out first: settling a load can hold new ones (its packages' own imports).
    std::vector<std::unique_ptr<HeldLoad>> ready;
    // The index moves on only past loads that stay. With A, B, C listed and A ready, erasing A
    // puts B at index 0, which the next round must look at.
    for (size_t i = 0; i < held.loads.size();) {
        HeldLoad& load = *held.loads[i];
        bool done = true;
        for (const WaitingImport& waiting : load.waiting) {
            const uint8_t state = installer->package_state(waiting.package_id);
            // One package in state 2 or 3 keeps the whole load held. Other states let it out, and
            // failures are looked up afterwards through install_failure.
            if (state == 2 || state == 3)
                done = false;
        }
        if (!done) {
            i++;
            continue;
        }
        ready.push_back(std::move(held.loads[i]));
        held.loads.erase(held.loads.begin() + ptrdiff_t(i));
        // Pairs with the fetch_add in hold; without it the loop would be kept alive for a load
        // that is no longer listed.
        vm.event_loop_storage.concurrent_ref.fetch_sub(1, std::memory_order_relaxed);
    }
    bool failed = false;
    for (std::unique_ptr<HeldLoad>& load : ready) {
        // Read before the root is cleared; from then on the reference on the stack, which JSC
        // scans conservatively, keeps the promise alive.
        JSC::JSInternalPromise* promise = load->promise.get();
        load->promise.clear();
        if (!promise || failed)
            continue;
        std::optional<resolver::PackageManagerInterface::InstallFailure> failure;
        const WaitingImport* failed_import = nullptr;
        // The first failed import in recorded order decides the error; further failures of the
        // same load are not reported.
        for (const WaitingImport& waiting : load->waiting) {
            if ((failure = installer->install_failure(waiting.package_id))) {
                failed_import = &waiting;
                break;
            }
        }
        JSC::VM& engine = load->global->vm();
        auto scope = DECLARE_CATCH_SCOPE(engine);
        if (failure) {
            promise->reject(load->global, install_error(load->global, *load, *failed_import, *failure));
        } else if (load->resume) {
            JSC::JSInternalPromise* started = load->resume();
            // An exception thrown while starting the import becomes the rejection, so it does not
            // stay pending and stop the loads after this one.
            if (JSC::Exception* exception = scope.exception()) {
                scope.clearException();
                promise->reject(load->global, exception->value());
            } else if (started) {
                // Resolving with a promise makes the held one follow it, so the import() caller
                // gets the outcome of the resumed import.
                promise->resolve(load->global, started);
            }
        } else {
            logger::Log log;
            load->fulfill(load->global, promise, load->source, 0, log, load->specifier, load->referrer);
        }
        if (scope.exception())
            failed = true;
    }
    return failed ? TaskRunResult::failed : TaskRunResult::proceed;
}

} // namespace

bool loads_wait_for_installs(VirtualMachine& vm)
{
    return vm_installer(vm) != nullptr;
}

size_t held_load_count()
{
    return thread_held_loads().loads.size();
}

JSC::JSInternalPromise* hold_until_installed(Host::GlobalObject* global, ResolvedSource& source, std::string_view specifier,
    std::string_view referrer, JSC::JSInternalPromise* promise, FulfillModuleFetch fulfill)
{
    if (!source.static_imports || source.static_imports->empty())
        return nullptr;
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm)
        return nullptr;
    resolver::PackageManagerInterface* installer = vm_installer(*vm);
    if (!installer)
        return nullptr;
    // Worked out while source is still intact, since it is moved into the load below; the
    // specifier serves when there is no source URL.
    const std::string importer = source.source_url.empty() ? std::string(key_without_query(specifier)) : source.source_url;
    std::vector<WaitingImport> waiting;
    for (const ResolvedSource::StaticImport& entry : *source.static_imports) {
        if (std::optional<uint32_t> package = package_awaited_by_import(*vm, entry.specifier, importer))
            waiting.push_back(WaitingImport {*package, entry});
    }
    if (waiting.empty())
        return nullptr;
    auto load = std::make_unique<HeldLoad>();
    // The null returns above leave source untouched, so the caller can go on loading with it. From
    // here it belongs to the held load.
    load->source = std::move(source);
    load->specifier = std::string(specifier);
    load->referrer = std::string(referrer);
    load->fulfill = fulfill;
    load->waiting = std::move(waiting);
    return hold(*vm, *installer, global, std::move(load), promise);
}

JSC::JSInternalPromise* hold_import_until_installed(Host::GlobalObject* global, std::string_view specifier, std::string_view importer,
    std::function<JSC::JSInternalPromise*()> resume)
{
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm || !importer.starts_with('/'))
        return nullptr;
    resolver::PackageManagerInterface* installer = vm_installer(*vm);
    if (!installer)
        return nullptr;
    std::optional<uint32_t> package = package_awaited_by_import(*vm, specifier, importer);
    if (!package)
        return nullptr;
    auto load = std::make_unique<HeldLoad>();
    load->specifier = std::string(importer);
    load->source.source_url = std::string(importer);
    load->resume = std::move(resume);
    WaitingImport waiting;
    waiting.package_id = *package;
    waiting.where.specifier = std::string(specifier);
    load->waiting.push_back(std::move(waiting));
    // There is no promise yet, so hold creates the one that import() returns.
    return hold(*vm, *installer, global, std::move(load), nullptr);
}

namespace {

JSC::JSInternalPromise* hold(VirtualMachine& machine, resolver::PackageManagerInterface& installer, Host::GlobalObject* global,
    std::unique_ptr<HeldLoad> load, JSC::JSInternalPromise* promise)
{
    VirtualMachine* vm = &machine;
    std::call_once(handler_registered, [] { register_task_handler(task_kind::auto_install, &resume_held_loads); });
    HeldLoads& held = thread_held_loads();
    if (held.vm != vm) {
        // Loads of an earlier VM of this thread are gone with its engine.
        for (auto& earlier : held.loads)
            earlier->promise.clear();
        held.loads.clear();
        held.vm = vm;
    }
    JSC::VM& engine = global->vm();
    if (!promise)
        promise = JSC::JSInternalPromise::create(engine, global->internalPromiseStructure());
    load->global = global;
    load->promise = JSC::Strong<JSC::JSInternalPromise>(engine, promise);
    // The load is listed and counted before start_installs runs, so even a task posted at once
    // finds it.
    held.loads.push_back(std::move(load));
    // The loop waits for the held load; applied at its next turn on this same thread.
    vm->event_loop_storage.concurrent_ref.fetch_add(1, std::memory_order_relaxed);

    // The downloads go to the installer's thread, which wakes this loop when each batch is done. A
    // load whose packages are all downloading already (another load asked first) is woken by theirs.
    VmJobGate& gate = VmJobGate::of_thread(vm);
    // Read now on the script thread and carried by the callback, which posts the task only if
    // gate.enter accepts this number.
    const uint32_t attachment = gate.current();
    EventLoop* loop = &vm->event_loop_storage;
    HeldLoads* owner = &held;
    // The callback captures the gate, a number and two pointers, not the load, so the engine
    // handles stay with the script thread.
    installer.start_installs([&gate, attachment, loop, owner] {
        if (gate.enter(attachment))
            gate.leave(loop, owner, task_kind::auto_install);
    });
    return promise;
}

} // namespace

} // namespace kiv::module_loader
