#pragma once
// The interpreter of one `$` template on the script's event loop (the ShellInterpreter class):
// made by `createShellInterpreter(resolve, reject, parsedScript)` from what the ParsedShellScript
// held, started by `run()`, and answering the promise with `resolve(exitCode, stdout, stderr)`.
// Interpolated values used as redirection targets are read from the kept values array.

#include <atomic>
#include <memory>

#include "engine/generated/generated_class.h"
#include "engine/strong.h"
#include "shell/interp/interpreter.h"
#include "shell/script/parsed_shell_script.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv::shell {

class ScriptInterpreter final : public ScriptHooks {
public:
    ScriptInterpreter() = default;
    ~ScriptInterpreter() override;

    HostCallResult run(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    void finalize() { delete this; }
    size_t estimated_size() const { return sizeof(*this); }
    // Read by the collector's threads: the wrapper stays while the script runs.
    bool has_pending_activity() const { return m_pending.load(std::memory_order_acquire); }

    ValueTarget value_target(uint32_t index) override;
    void finished(uint16_t exit_code, std::string&& stdout_bytes, std::string&& stderr_bytes) override;
    void report(const ShellErr& error) override;

    // The native `createShellInterpreter`.
    static JSC::EncodedJSValue create(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

private:
    JSC::JSGlobalObject* m_global = nullptr;
    std::unique_ptr<ParsedScriptArgs> m_args;
    std::unique_ptr<Interpreter> m_interpreter;
    Strong m_resolve;
    Strong m_reject;
    Strong m_values;
    Strong m_thrown; // an error raised while run() is on the stack, thrown when it returns
    bool m_in_run = false;
    std::atomic<bool> m_pending { true };
};

} // namespace kiv::shell
