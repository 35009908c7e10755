#include "module/macro/macro_runner.h"

#include <map>
#include <string>
#include <vector>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "base/wyhash.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "formats/json_parser.h"
#include "module/commonjs/commonjs_internal.h"
#include "module/macro/macro_registry.h"
#include "module/macro/macro_values.h"
#include "module/module_loader.h"
#include "module/specifier_resolution.h"
#include "resolver/package_json.h"
#include "sys/path.h"
#include "sys/path_name.h"
#include "toolchain/ast_stores.h"
#include "toolchain/macro/macro_entry_point.h"
#include "vm/errors/error_printing.h"
#include "vm/virtual_machine.h"

namespace kiv::macro {

using ast::Expr;
using ast::ExprTag;

namespace {

struct RunMacros {
    bool disabled = false;
    RemapTable remap;
    uint64_t digest = 0;
};
RunMacros& run_macros()
{
    static RunMacros settings;
    return settings;
}

// While a macro runs, the thread's syntax-tree stores keep the tree of the file being transpiled:
// the macro module's own transpile must not rewind them.
class MacroScope {
public:
    MacroScope()
        : expr_(ast_stores::thread_state().expr_reset_suppressed)
        , stmt_(ast_stores::thread_state().stmt_reset_suppressed)
    {
        ast_stores::suppress_store_resets(true);
    }
    ~MacroScope()
    {
        ast_stores::thread_state().expr_reset_suppressed = expr_;
        ast_stores::thread_state().stmt_reset_suppressed = stmt_;
    }

private:
    bool expr_;
    bool stmt_;
};

// While a macro module loads and its function runs, the VM is in macro mode: files are transpiled
// and resolved for the macro target (the macro path itself is resolved as the calling file's
// import) and the VM's current loop is its macro loop, so that waiting for the macro runs only the
// macro's own work. The VM counts the runs in progress.
class MacroModeScope {
public:
    explicit MacroModeScope(VirtualMachine& vm) : vm_(vm)
    {
        vm_.enable_macro_mode();
        ++vm_.macro_runs_in_progress;
    }
    ~MacroModeScope()
    {
        if (vm_.macro_runs_in_progress)
            --vm_.macro_runs_in_progress;
        vm_.disable_macro_mode();
    }
    MacroModeScope(const MacroModeScope&) = delete;
    MacroModeScope& operator=(const MacroModeScope&) = delete;

private:
    VirtualMachine& vm_;
};

AnyErrorCode code_named(std::atomic<AnyErrorCode>& cell, std::string_view name)
{
    if (AnyErrorCode code = cell.load(std::memory_order_relaxed))
        return code;
    return AnyError::set_from_name(cell, name);
}

// The synchronous load refuses a module with top-level await with this error (code
// ERR_REQUIRE_ASYNC_MODULE), after starting its evaluation.
bool waits_at_top_level(Host::GlobalObject* global, JSC::JSValue error)
{
    auto* object = error.getObject();
    if (!object || !object->inherits<JSC::ErrorInstance>())
        return false;
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    JSC::JSValue code = object->get(global, JSC::Identifier::fromString(global->vm(), "code"_s));
    bool waits = code.isString() && WTF::String(asString(code)->tryGetValue()) == "ERR_REQUIRE_ASYNC_MODULE"_s;
    scope.clearException();
    return waits;
}

// The two contexts of a session count the calls that reached them.
class SessionContext : public MacroContext {
public:
    uint32_t calls = 0;
    bool met_call_off_thread = false;
};

struct MacroRecord {
    std::string resolved_path;
    bool disabled = true;
};

// Runs macros in the script thread's VM.
class RuntimeMacroContext final : public SessionContext {
public:
    RuntimeMacroContext(VirtualMachine& vm, Host::GlobalObject* global) : vm_(vm), global_(global) {}
    ~RuntimeMacroContext() override
    {
        if (heap_)
            mi_heap_destroy(heap_);
    }

    std::expected<Expr, AnyErrorCode> call(std::string_view import_path, std::string_view source_dir, logger::Log& log,
                                           const logger::Source& source, logger::Range import_range, Expr caller,
                                           std::string_view function_name) override;

private:
    VirtualMachine& vm_;
    Host::GlobalObject* global_;
    // Generates, loads and evaluates the entry module of the macro; 0 once it ran.
    AnyErrorCode load_entry_point(std::string_view path, std::string_view function_name, const MacroId& id);

    std::map<uint32_t, MacroRecord> records_;
    mi_heap_t* heap_ = nullptr;
};

// Off the script thread there is no VM to run a macro in: the first call gives up the transpile.
class DeferredMacroContext final : public SessionContext {
public:
    std::expected<Expr, AnyErrorCode> call(std::string_view, std::string_view, logger::Log&, const logger::Source&,
                                           logger::Range, Expr, std::string_view) override
    {
        ++calls;
        met_call_off_thread = true;
        return std::unexpected(needs_script_thread_code());
    }
};

AnyErrorCode RuntimeMacroContext::load_entry_point(std::string_view path, std::string_view function_name, const MacroId& id)
{
    static std::atomic<AnyErrorCode> load_error_cell { 0 };
    JSC::VM& engine = global_->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    // The macro module is loaded and evaluated at once first, so that the entry's import of it
    // settles in microtasks rather than in later turns of the macro loop.
    if (!MacroEntryPoint::is_runtime_module(path)) {
        mark_loaded_for_macro(path);
        JSC::JSValue key_value = JSC::jsString(engine, bridge::string_from_utf8(path));
        if (!commonjs::esm_namespace_for_commonjs(global_, key_value))
            commonjs::esm_load_sync(global_, key_value);
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            // A module that waits at its top level is evaluating now: the entry's import waits for it.
            if (!waits_at_top_level(global_, exception->value())) {
                if (!engine.isTerminationException(exception))
                    errors::run_error_handler_nested(global_, bridge::encode(exception->value()));
                return code_named(load_error_cell, "MacroLoadError");
            }
        }
    }
    // Generated once per id and kept by the VM; loaded, evaluated and waited for on the macro loop.
    EncodedJSValue evaluated = js_value::empty;
    if (AnyErrorCode failed = vm_.load_macro_entry_point(path, function_name, id.text(), id.id, evaluated))
        return failed;
    auto* promise = JSC::jsCast<JSC::JSPromise*>(bridge::decode(evaluated));
    if (promise->status(engine) == JSC::JSPromise::Status::Pending && !engine.hasPendingTerminationException() && !engine.hasTerminationRequest()) {
        // Its top-level await can no longer settle: the module never finished loading.
        errors::run_error_handler_nested(global_, bridge::encode(JSC::createError(global_, "The macro module's top-level await never settled"_s)));
        return code_named(load_error_cell, "MacroLoadError");
    }
    if (promise->status(engine) == JSC::JSPromise::Status::Rejected) {
        JSC::JSValue reason = promise->result(engine);
        promise->markAsHandled(global_);
        errors::run_error_handler_nested(global_, bridge::encode(reason));
        return code_named(load_error_cell, "MacroLoadError");
    }
    return AnyError::none;
}

std::expected<Expr, AnyErrorCode> RuntimeMacroContext::call(std::string_view import_path, std::string_view source_dir,
                                                            logger::Log& log, const logger::Source& source,
                                                            logger::Range import_range, Expr caller,
                                                            std::string_view function_name)
{
    static std::atomic<AnyErrorCode> not_found_cell { 0 };
    ++calls;
    MacroScope scope_guard;
    JSC::VM& engine = global_->vm();
    JSC::JSLockHolder lock(engine);
    auto scope = DECLARE_CATCH_SCOPE(engine);
    // A VM being stopped (a terminated worker, or an earlier call's termination still pending)
    // runs no more script: macro mode would be entered without being able to make its own state.
    if (engine.hasPendingTerminationException() || vm_.stop_requested()) {
        log.add_message(logger::Kind::error, &source, import_range, "Macros could not run: the script thread is stopping");
        return std::unexpected(macro::failure_code(macro::FailureKind::macro_failed, 0));
    }

    std::string_view path = import_path;
    if (path.size() > 5 && path.starts_with("macro:"))
        path.remove_prefix(6);

    // Resolved from the calling file (from its directory for code without a file).
    static std::atomic<AnyErrorCode> module_not_found_cell { 0 };
    const bool from_file = source.path_text.starts_with('/');
    std::string from = from_file ? std::string(source.path_text) : std::string(source_dir);
    if (!from_file && !from.starts_with('/'))
        from = top_level_directory();
    module_loader::ResolveOutcome outcome;
    AnyErrorCode resolve_error = path.empty() ? code_named(module_not_found_cell, "ModuleNotFound")
                                              : module_loader::resolve_specifier(vm_, outcome, path, from, true, from_file);
    if (resolve_error) {
        if (resolve_error == code_named(module_not_found_cell, "ModuleNotFound")) {
            log.add_message(logger::Kind::error, &source, import_range, "Macro \"" + std::string(import_path) + "\" not found");
            return std::unexpected(code_named(not_found_cell, "MacroNotFound"));
        }
        log.add_message(logger::Kind::error, &source, import_range,
                        std::string(AnyError::name(resolve_error)) + " resolving macro \"" + std::string(import_path) + "\"");
        return std::unexpected(resolve_error);
    }
    std::string key = outcome.path + outcome.query;
    MacroModeScope macro_mode(vm_);

    // One record per (module, function): the generated entry module imports the macro module and
    // registers the function under the id.
    MacroId id = MacroEntryPoint::generate_id(key, function_name);
    auto found = records_.find(id.id);
    if (found == records_.end()) {
        MacroRecord& record = records_[id.id];
        record.resolved_path = key;
        if (AnyErrorCode failed = load_entry_point(key, function_name, id))
            return std::unexpected(failed);
        record.disabled = false;
        found = records_.find(id.id);
    }
    MacroRecord& record = found->second;
    // A module that failed to load leaves its calls in place, without a new message.
    if (record.disabled)
        return caller;

    if (caller.is(ExprTag::e_template)) {
        log.add_message(logger::Kind::error, &source, logger::Range { caller.loc, 0 },
                        "template literal macro invocations are not supported");
        return std::unexpected(failure_code(FailureKind::macro_failed, 0));
    }
    if (!heap_)
        heap_ = mi_heap_new();

    JSC::MarkedArgumentBuffer arguments;
    if (caller.is(ExprTag::e_call)) {
        for (const Expr& argument : caller.as<ast::ECall>()->args) {
            auto value = expr_to_js(argument, global_);
            if (!value) {
                if (scope.exception())
                    scope.clearException();
                return std::unexpected(failure_code(FailureKind::named, value.error()));
            }
            arguments.append(*value);
        }
    }
    // A function the entry module did not register leaves the call.
    JSC::JSValue function = bridge::decode(registered_macro(engine, id.id));
    if (!function)
        return caller;
    JSC::CallData call_data = JSC::getCallData(function);
    JSC::JSValue returned = JSC::call(global_, function, call_data, global_, arguments);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        if (engine.isTerminationException(exception))
            return std::unexpected(failure_code(FailureKind::script, 2));
        errors::run_error_handler_nested(global_, bridge::encode(exception->value()));
        return std::unexpected(failure_code(FailureKind::macro_failed, 0));
    }
    MacroRun run(caller, log, source, global_, heap_);
    auto converted = run.run(returned);
    if (scope.exception())
        scope.clearException();
    if (!converted)
        return std::unexpected(failure_code(converted.error().kind, converted.error().index));
    return *converted;
}

} // namespace

void configure_run_macros(bool disabled, RemapTable remap)
{
    run_macros().disabled = disabled;
    run_macros().remap = std::move(remap);
    uint64_t digest = 0;
    if (!run_macros().remap.empty()) {
        Wyhash hash = Wyhash::init(0);
        auto text = [&](std::string_view bytes) {
            hash.update(bytes);
            hash.update(std::string_view("\0", 1));
        };
        for (const auto& [path, names] : run_macros().remap) {
            text(path);
            for (const auto& [name, target] : names) {
                text(name);
                text(target);
            }
            text("");
        }
        // 0 stands for "no table".
        digest = hash.final() | 1;
    }
    run_macros().digest = digest;
}

uint64_t run_macros_digest()
{
    return run_macros().digest;
}

bool run_macros_disabled()
{
    return run_macros().disabled;
}

const RemapTable& run_macros_remap()
{
    return run_macros().remap;
}

AnyErrorCode needs_script_thread_code()
{
    static std::atomic<AnyErrorCode> cell { 0 };
    return code_named(cell, "MacroNeedsScriptThread");
}

const MacroContext* scan_macro_context()
{
    static const DeferredMacroContext* context = [] {
        auto* made = new DeferredMacroContext();
        made->is_macro_runtime = true;
        return made;
    }();
    return context;
}

bool in_macro_call()
{
    VirtualMachine* vm = VirtualMachine::get();
    return vm && vm->in_macro_mode();
}

std::optional<RemapTable> parse_remap_table(std::string_view json, logger::Log& log)
{
    logger::Source source("macros.json", "file", json);
    ast_stores::ParseArena arena;
    arena.enter();
    formats::Result<Expr> parsed = JSONParser::parse_json(source, log, arena.heap());
    std::optional<RemapTable> table;
    if (parsed) {
        // Relative keys and malformed entries are skipped with the remapping parser's warnings.
        resolver::MacroRemap remap = resolver::MacroRemap::parse(*parsed, log, source);
        table.emplace();
        for (auto& [package, names] : remap.packages) {
            RemapEntries& entries = (*table)[package];
            for (auto& [name, target] : names)
                entries[name] = target;
        }
    }
    arena.exit();
    arena.deinit();
    return table;
}

MacroSession::MacroSession()
{
    VirtualMachine* vm = VirtualMachine::get();
    Host::GlobalObject* global = vm ? VirtualMachine::current_global() : nullptr;
    if (vm && global)
        context_ = std::make_unique<RuntimeMacroContext>(*vm, global);
    else
        context_ = std::make_unique<DeferredMacroContext>();
    context_->is_macro_runtime = in_macro_call();
    context_->no_macros = run_macros().disabled;
    // Files loaded for a macro keep their imports as written: no remapped name becomes a macro.
    if (!run_macros().remap.empty() && !context_->is_macro_runtime)
        context_->shared_remap = &run_macros().remap;
}

MacroSession::~MacroSession()
{
    MacroContext::destroy(context_.release());
}

void MacroSession::configure(bool enabled, std::string_view remap_json, logger::Log& log)
{
    // A Transpiler remaps by its own option only; --no-macros still holds.
    context_->no_macros = context_->no_macros || !enabled;
    context_->shared_remap = nullptr;
    if (!remap_json.empty())
        if (std::optional<RemapTable> table = parse_remap_table(remap_json, log))
            context_->remap = std::move(*table);
}

uint32_t MacroSession::calls() const
{
    return static_cast<const SessionContext*>(context_.get())->calls;
}

bool MacroSession::needs_script_thread() const
{
    return static_cast<const SessionContext*>(context_.get())->met_call_off_thread;
}

} // namespace kiv::macro
