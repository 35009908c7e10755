#include "shell/script/script_interpreter.h"

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>

#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "shell/script/parsed_shell_script.generated.h"
#include "shell/script/shell_interpreter.generated.h"
#include "vm/virtual_machine.h"
#include "web/blob.generated.h"
#include "web/blob.h"

extern char** environ;

namespace kiv::shell {

using JSC::JSValue;
namespace Global = kiv::JSGlobalObject;

namespace {

JSC::EncodedJSValue throw_text(JSC::JSGlobalObject* global, std::string_view message)
{
    Global::throw_message(global, message);
    return {};
}

ShellEnvMap process_environment()
{
    ShellEnvMap env;
    for (char** entry = environ; entry && *entry; entry++) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0)
            env.put_copy(text.substr(0, equals), text.substr(equals + 1));
    }
    return env;
}

} // namespace

ScriptInterpreter::~ScriptInterpreter()
{
    // The interpreter goes first: it may still refer to the arena's tree.
    m_interpreter.reset();
    m_args.reset();
}

JSC::EncodedJSValue ScriptInterpreter::create(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    if (frame->argumentCount() < 3)
        return throw_text(global, "shell: expected 3 arguments, got " + std::to_string(frame->argumentCount()));
    EncodedJSValue parsed_value = JSValue::encode(frame->argument(2));
    ParsedShellScript* parsed = ParsedShellScript__fromJS(parsed_value);
    if (!parsed)
        return throw_text(global, "shell: expected a ParsedShellScript");
    if (!parsed->args)
        return throw_text(global, "shell: shell args is null, this is a bug in Kiv. Please file a GitHub issue.");

    auto record = std::make_unique<ScriptInterpreter>();
    record->m_global = global;
    record->m_args = std::move(parsed->args);
    record->m_resolve.set(global, JSValue::encode(frame->argument(0)));
    record->m_reject.set(global, JSValue::encode(frame->argument(1)));
    record->m_values.set(global, parsed_shell_script_values(parsed_value));
    ShellEnvMap env = parsed->export_env ? std::move(*parsed->export_env) : process_environment();
    parsed->export_env.reset();
    std::optional<std::string> cwd = std::move(parsed->cwd);
    parsed->cwd.reset();

    VirtualMachine* vm = VirtualMachine::get();
    record->m_interpreter = std::make_unique<Interpreter>(ShellLoop::for_script(vm, vm->loop()), record->m_args->script, record.get());
    std::optional<std::string_view> cwd_view;
    if (cwd)
        cwd_view = *cwd;
    if (auto ready = record->m_interpreter->init(&env, cwd_view); !ready)
        return throw_text(global, ShellErr::from_sys(ready.error()).display());
    if (auto ready = record->m_interpreter->setup_output(parsed->quiet, true); !ready)
        return throw_text(global, ShellErr::from_sys(ready.error()).display());
    return static_cast<JSC::EncodedJSValue>(ShellInterpreter__create(global, record.release()));
}

HostCallResult ScriptInterpreter::run(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    if (!m_interpreter || m_interpreter->started())
        return HostCallResult::ok(js_value::undefined);
    m_in_run = true;
    m_interpreter->run();
    m_in_run = false;
    if (m_thrown.has()) {
        EncodedJSValue error = m_thrown.swap();
        Global::throw_value(global, error);
        return HostCallResult::thrown();
    }
    return HostCallResult::ok(js_value::undefined);
}

ValueTarget ScriptInterpreter::value_target(uint32_t index)
{
    ValueTarget target;
    JSValue values = JSValue::decode(static_cast<JSC::EncodedJSValue>(m_values.get()));
    if (!values.isObject())
        return target;
    JSValue value = values.getObject()->getIndexQuickly(index);
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        target.kind = ValueTarget::Kind::bytes;
        target.data = static_cast<uint8_t*>(view->vector());
        target.length = view->byteLength();
    } else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        target.kind = ValueTarget::Kind::bytes;
        target.data = static_cast<uint8_t*>(buffer->impl()->data());
        target.length = buffer->impl()->byteLength();
    } else if (web::Blob* blob = Blob__fromJS(JSValue::encode(value)); blob && blob->store) {
        if (blob->store->is_path()) {
            target.kind = ValueTarget::Kind::path;
            target.text = blob->store->path;
        } else if (blob->store->is_fd()) {
            target.kind = ValueTarget::Kind::fd;
            target.fd = blob->store->fd;
        } else {
            target.kind = ValueTarget::Kind::text;
            target.text.assign(blob->store->bytes.begin(), blob->store->bytes.end());
        }
    }
    return target;
}

void ScriptInterpreter::finished(uint16_t exit_code, std::string&& stdout_bytes, std::string&& stderr_bytes)
{
    JSC::JSGlobalObject* global = m_global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(exit_code));
    arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(stdout_bytes.data()), stdout_bytes.size()));
    arguments.append(buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(stderr_bytes.data()), stderr_bytes.size()));
    JSValue resolve = JSValue::decode(static_cast<JSC::EncodedJSValue>(m_resolve.get()));
    if (!scope.exception() && resolve.isCallable())
        JSC::call(global, resolve, JSC::getCallData(resolve), JSC::jsUndefined(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        static_cast<Host::GlobalObject*>(global)->reportUncaughtException(exception->value());
    }
    m_resolve.deinit();
    m_reject.deinit();
    // Last: from here on the collector may let the wrapper (and this record) go.
    m_pending.store(false, std::memory_order_release);
}

// A shell error that stops the script: thrown from run() when it happens there, else handed to
// the event loop's uncaught-exception handling (the promise then stays pending).
void ScriptInterpreter::report(const ShellErr& error)
{
    JSC::JSGlobalObject* global = m_global;
    EncodedJSValue value = Global::create_error_instance(global, error.display());
    if (m_in_run)
        m_thrown.set(global, value);
    else
        static_cast<Host::GlobalObject*>(global)->reportUncaughtException(JSValue::decode(static_cast<JSC::EncodedJSValue>(value)));
    m_pending.store(false, std::memory_order_release);
}

} // namespace kiv::shell
