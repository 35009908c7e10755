// `createShellInterpreter(resolve, reject, parsedScript)`: the seam between `Kiv.$` and the
// interpreter. It takes the tree and settings out of the ParsedShellScript, runs the interpreter
// on the script's event loop and settles the promise with the exit code and the collected stdout
// and stderr as Buffers.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/value_descriptions.h"
#include "shell/interp/interpreter.h"
#include "shell/script/parsed_shell_script.generated.h"
#include "shell/script/parsed_shell_script.h"
#include "shell/script/shell_interface.h"
#include "sys/env_map.h"
#include "sys/process_facts.h"
#include "vm/event_loop.h"
#include "vm/loop/any_event_loop.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"

namespace kiv::shell {

using JSC::JSValue;

namespace {

kiv::EncodedJSValue wrap(JSValue value)
{
    return static_cast<kiv::EncodedJSValue>(JSValue::encode(value));
}

JSC::EncodedJSValue error_value(JSC::JSGlobalObject* global, const ShellErr& error)
{
    JSC::VM& vm = global->vm();
    if (error.kind == ShellErr::Kind::sys) {
        SystemError record = error.sys.to_system_error_plain();
        return SystemError__toErrorInstance(&record, global);
    }
    std::string text = error.kind == ShellErr::Kind::invalid_arguments ? "invalid arguments: " + error.text
        : error.kind == ShellErr::Kind::todo                           ? "TODO: " + error.text
                                                                       : error.text;
    return JSValue::encode(JSC::createError(global, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()))));
    (void)vm;
}

// One `$` run: the parse it took over, the interpreter and the promise's callbacks.
class ScriptRun final : public ScriptHooks {
public:
    std::unique_ptr<ParsedScriptArgs> args;
    std::unique_ptr<Interpreter> interp;
    JSC::Strong<JSC::Unknown> resolve;
    JSC::Strong<JSC::Unknown> reject;
    JSC::Strong<JSC::Unknown> values;
    Host::GlobalObject* global = nullptr;
    EventLoop* loop = nullptr;
    bool in_run = false;
    bool settled = false;
    uint64_t id = 0;

    ValueTarget value_target(uint32_t index) override;
    void finished(uint16_t code, std::string&& out, std::string&& err) override;
    void report(const ShellErr& error) override;

    // The record goes once the trampoline that finished it has returned.
    void release_later()
    {
        m_cleanup.owner = this;
        m_cleanup.completion.run = [](LoopCompletion* completion) { delete reinterpret_cast<Cleanup*>(completion)->owner; };
        interp->loop().post(&m_cleanup.completion);
    }

    ~ScriptRun() override;

private:
    struct Cleanup {
        LoopCompletion completion;
        ScriptRun* owner = nullptr;
    };
    Cleanup m_cleanup;
};

// The runs of this thread's VM (workers have their own), by the id their script object carries.
std::unordered_map<uint64_t, ScriptRun*>& live_runs()
{
    thread_local std::unordered_map<uint64_t, ScriptRun*> runs;
    return runs;
}

ScriptRun::~ScriptRun()
{
    live_runs().erase(id);
    interp.reset();
    args.reset();
}

ValueTarget ScriptRun::value_target(uint32_t index)
{
    ValueTarget target;
    JSC::JSGlobalObject* js_global = global;
    JSValue list = values.get();
    JSC::JSObject* array = list.getObject();
    if (!array)
        return target;
    JSC::VM& vm = js_global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (auto* values_array = JSC::jsDynamicCast<JSC::JSArray*>(array); values_array && index >= values_array->length())
        return target;
    JSValue value = array->getIndex(js_global, index);
    if (scope.exception()) {
        scope.clearException();
        return target;
    }
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        target.kind = ValueTarget::Kind::bytes;
        target.data = static_cast<uint8_t*>(view->vector());
        target.length = view->byteLength();
        return target;
    }
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        target.kind = ValueTarget::Kind::bytes;
        target.data = static_cast<uint8_t*>(buffer->impl()->data());
        target.length = buffer->impl()->byteLength();
        return target;
    }
    if (web::Blob* blob = web::blob_of(static_cast<kiv::EncodedJSValue>(JSValue::encode(value)))) {
        // A file Blob (Kiv.file) is the file itself; other Blobs give their bytes as input.
        if (blob->store && blob->store->is_path()) {
            target.kind = ValueTarget::Kind::path;
            target.text = blob->store->path;
            return target;
        }
        if (blob->store && blob->store->is_fd()) {
            target.kind = ValueTarget::Kind::fd;
            target.fd = blob->store->fd;
            return target;
        }
        std::span<const uint8_t> bytes = blob->view();
        target.kind = ValueTarget::Kind::text;
        target.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return target;
    }
    if (value.isString()) {
        WTF::String text = value.toWTFString(js_global);
        CString utf8 = text.utf8();
        target.kind = ValueTarget::Kind::text;
        target.text.assign(utf8.data(), utf8.length());
        return target;
    }
    // A value the shell can neither read nor write (a stream, a plain object): named in the error.
    WTF::StringBuilder description;
    Host::appendValueDescription(js_global, description, value, true);
    if (scope.exception())
        scope.clearException();
    CString utf8 = description.toString().utf8();
    target.kind = ValueTarget::Kind::unknown;
    target.text.assign(utf8.data(), utf8.length());
    return target;
}

void ScriptRun::finished(uint16_t code, std::string&& out, std::string&& err)
{
    settled = true;
    JSC::JSGlobalObject* js_global = global;
    JSC::VM& vm = js_global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSUint8Array* out_buffer = buffer::create_buffer(js_global, reinterpret_cast<const uint8_t*>(out.data()), out.size());
    JSC::JSUint8Array* err_buffer = out_buffer ? buffer::create_buffer(js_global, reinterpret_cast<const uint8_t*>(err.data()), err.size()) : nullptr;
    if (!out_buffer || !err_buffer) {
        scope.clearException();
        release_later();
        return;
    }
    kiv::EncodedJSValue arguments[3] = { wrap(JSC::jsNumber(code)), wrap(out_buffer), wrap(err_buffer) };
    kiv::EncodedJSValue callback = wrap(resolve.get());
    resolve.clear();
    reject.clear();
    loop->run_callback(callback, global, wrap(JSC::jsUndefined()), arguments, 3);
    release_later();
}

void ScriptRun::report(const ShellErr& error)
{
    JSC::JSGlobalObject* js_global = global;
    JSC::VM& vm = js_global->vm();
    if (settled)
        return;
    // The failed run is over: its record (and what it holds of the loop) goes, as after finishing.
    settled = true;
    release_later();
    if (in_run) {
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSValue made = JSValue::decode(error_value(js_global, error));
        RETURN_IF_EXCEPTION(scope, void());
        JSC::throwException(js_global, scope, made);
        return;
    }
    // Outside `run()` the promise is the only place the script waits: it is rejected.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    kiv::EncodedJSValue reason = static_cast<kiv::EncodedJSValue>(error_value(js_global, error));
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    kiv::EncodedJSValue callback = wrap(reject.get());
    resolve.clear();
    reject.clear();
    loop->run_callback(callback, global, wrap(JSC::jsUndefined()), &reason, 1);
}

const char run_id_property[] = "__kivShellRun";

ScriptRun* run_of(JSC::JSGlobalObject* global, JSValue this_value)
{
    JSC::JSObject* object = this_value.getObject();
    if (!object)
        return nullptr;
    JSC::VM& vm = global->vm();
    JSValue id = object->getDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(run_id_property)));
    if (!id.isNumber())
        return nullptr;
    auto found = live_runs().find(uint64_t(id.asNumber()));
    return found == live_runs().end() ? nullptr : found->second;
}

JSC::EncodedJSValue throw_not_interpreter(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::throwTypeError(global, scope, "Expected this to be instanceof ShellInterpreter"_s);
    return {};
}

JSC_DEFINE_HOST_FUNCTION(shellInterpreterRun, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = frame->thisValue().getObject();
    if (!object)
        return throw_not_interpreter(global);
    ScriptRun* run = run_of(global, frame->thisValue());
    if (!run)
        return JSValue::encode(JSC::jsUndefined());
    if (run->interp->started())
        return JSValue::encode(JSC::jsUndefined());
    run->in_run = true;
    run->interp->run();
    // A finished run may have been released already; only the flag of a live one is reset.
    if (ScriptRun* still = run_of(global, frame->thisValue()))
        still->in_run = false;
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(shellInterpreterIsRunning, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptRun* run = run_of(global, frame->thisValue());
    return JSValue::encode(JSC::jsBoolean(run && !run->settled && run->interp->is_running()));
}

JSC_DEFINE_HOST_FUNCTION(shellInterpreterStarted, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    ScriptRun* run = run_of(global, frame->thisValue());
    // A released run had started: only started runs finish.
    JSC::JSObject* object = frame->thisValue().getObject();
    return JSValue::encode(JSC::jsBoolean(run ? run->interp->started() : object != nullptr));
}

JSC_DEFINE_HOST_FUNCTION(createShellInterpreter, (JSC::JSGlobalObject * js_global, JSC::CallFrame* frame))
{
    JSC::VM& vm = js_global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ParsedShellScript* parsed = ParsedShellScript__fromJS(JSValue::encode(frame->argument(2)));
    if (!parsed || !parsed->args) {
        JSC::throwTypeError(js_global, scope, "shell: the script has already run"_s);
        return {};
    }
    VirtualMachine* machine = VirtualMachine::get();
    auto run = std::make_unique<ScriptRun>();
    run->global = static_cast<Host::GlobalObject*>(js_global);
    run->loop = machine->loop();
    run->resolve.set(vm, frame->argument(0));
    run->reject.set(vm, frame->argument(1));
    run->values.set(vm, JSValue::decode(parsed_shell_script_values(JSValue::encode(frame->argument(2)))));
    run->args = std::move(parsed->args);
    run->interp = std::make_unique<Interpreter>(ShellLoop::for_script(machine, machine->loop()), run->args->script, run.get());
    // $0 is the executable, $1... the program's arguments after it (the entry first).
    run->interp->positional = machine->argv;
    if (run->interp->positional.empty())
        run->interp->positional.push_back(std::string(self_exe_path().value_or("kiv")));
    ShellEnvMap env;
    if (parsed->export_env) {
        env = parsed->export_env->clone();
    } else {
        EnvMap& process_env = AnyEventLoop(machine->loop()).env();
        for (size_t i = 0; i < process_env.size(); i++)
            env.put_copy(process_env.key_at(i), process_env.value_at(i));
    }
    std::optional<std::string_view> cwd;
    if (parsed->cwd)
        cwd = *parsed->cwd;
    auto ready = run->interp->init(&env, cwd);
    if (ready)
        ready = run->interp->setup_output(parsed->quiet, true);
    if (!ready) {
        SystemError record = ready.error().to_system_error();
        JSValue made = JSValue::decode(SystemError__toErrorInstance(&record, js_global));
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(js_global, scope, made);
        return {};
    }
    thread_local uint64_t next_id = 1;
    run->id = next_id++;
    JSC::JSObject* object = JSC::constructEmptyObject(js_global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(run_id_property)), JSC::jsNumber(double(run->id)),
        unsigned(JSC::PropertyAttribute::DontEnum));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "run"_s), JSC::JSFunction::create(vm, js_global, 0, "run"_s, shellInterpreterRun, JSC::ImplementationVisibility::Public), unsigned(JSC::PropertyAttribute::DontEnum));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "isRunning"_s), JSC::JSFunction::create(vm, js_global, 0, "isRunning"_s, shellInterpreterIsRunning, JSC::ImplementationVisibility::Public), unsigned(JSC::PropertyAttribute::DontEnum));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "started"_s), JSC::JSFunction::create(vm, js_global, 0, "started"_s, shellInterpreterStarted, JSC::ImplementationVisibility::Public), unsigned(JSC::PropertyAttribute::DontEnum));
    live_runs()[run->id] = run.get();
    run.release();
    return JSValue::encode(object);
}

}  // namespace

void register_shell_interpreter()
{
    // The shell's task and poll handlers go in before the first VM, like every owner's.
    ShellLoop::register_handlers();
    set_create_shell_interpreter(createShellInterpreter);
}

}  // namespace kiv::shell
