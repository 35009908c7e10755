#pragma once
// What node:vm's scripts and its modules share: the source origin that routes a piece of code's
// `import()`, context globals, and runs under a CPU time limit and Ctrl+C. Engine-facing.

#include <span>

#include <JavaScriptCore/CachedBytecode.h>
#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/ScriptFetcher.h>
#include <JavaScriptCore/Weak.h>
#include <wtf/Function.h>

namespace JSC {
class JSArrayBuffer;
class JSGlobalObject;
class JSObject;
}

namespace kiv {
class GuardedScriptObject;
}

namespace kiv::node_vm {

// How code compiled here answers `import()`, kept in the source origin of that code: the
// caller's callback, the runtime's own loader, or neither (the import then fails).
class ImportFetcher final : public JSC::ScriptFetcher {
public:
    // `choice`: a callable, true for the runtime's loader, anything else for neither. The callback
    // lives as long as `code_global`, the global object the code runs in, and no longer: the code
    // keeps its fetcher, and a callback that closes over a context would otherwise keep that context
    // alive through its own code.
    static Ref<ImportFetcher> create(JSC::JSGlobalObject* code_global, JSC::JSValue choice);
    ~ImportFetcher() final;

    // Empty when there is none, or once its global object is gone.
    JSC::JSValue callback() const;
    bool main_loader() const { return m_main_loader; }
    void set_owner(JSC::JSObject* owner);
    // The referrer the callback is given: the script, function or module the code belongs to.
    JSC::JSValue owner() const;

    // Set while an import is handed to the runtime's loader, which then takes it as its own.
    bool in_progress = false;
    // The code's file name is neither an absolute path nor a URL ("REPL1", "evalmachine.<anonymous>"):
    // the runtime's loader resolves its imports from the working directory, as node's does.
    bool imports_from_working_directory = false;

private:
    ImportFetcher() = default;

    // The callback of code of the runtime's global object, guarded by it.
    RefPtr<GuardedScriptObject> m_callback;
    // The callback of code of a node:vm context, and that context, which keeps it.
    JSC::Weak<JSC::JSCell> m_kept_callback;
    JSC::Weak<JSC::JSGlobalObject> m_keeper;
    JSC::Weak<JSC::JSObject> m_owner;
    bool m_main_loader = false;
};

// The context global behind `value`, or null when it is none.
JSC::JSGlobalObject* context_global(JSC::JSValue value);

// Runs the promise jobs a context made with microtaskMode 'afterEvaluate' has queued; nothing for
// any other global. Call it inside the evaluation's time limit, after a body that did not throw.
void run_context_microtasks(JSC::JSGlobalObject* target);

// Runs `body` with the time limit (milliseconds, none when not positive) and the SIGINT guard, and
// turns a stop caused by either into node's error; other exceptions of `body` stay pending.
JSC::JSValue run_guarded(JSC::JSGlobalObject* caller, double timeout, bool break_on_sigint, const WTF::Function<JSC::JSValue()>& body);

// The source of a module's text, named `identifier` in stacks; `line` and `column` are zero-based.
// `bytecode` is compiled code accepted for this text, or null.
JSC::SourceCode module_source(const WTF::String& code, const WTF::String& identifier, int line, int column, Ref<ImportFetcher> fetcher,
    RefPtr<JSC::CachedBytecode> bytecode);

// A module's compiled code in the envelope node:vm hands out; null when the text does not compile.
JSC::JSArrayBuffer* module_cached_data(JSC::JSGlobalObject* global, const WTF::String& code, const JSC::SourceCode& source);

// The compiled code inside bytes made by this runtime for `code`; null for any other bytes.
RefPtr<JSC::CachedBytecode> accept_cached_bytes(const WTF::String& code, std::span<const uint8_t> bytes);

// The bytes of a typed array or DataView; empty for anything else.
std::span<const uint8_t> view_bytes(JSC::JSValue value);

}  // namespace kiv::node_vm
