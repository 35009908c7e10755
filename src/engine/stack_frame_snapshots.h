#pragma once
// Frame snapshots, from which the call sites of `Error.prepareStackTrace` are made: the callee, the
// live frame when there is one, and a name, URL and position computed at most once.
// Engine-facing (needs engine_pch.h).
#include <JavaScriptCore/WasmIndexOrName.h>

#include "engine/stack_traces.h"

namespace kiv {

struct StackFrameSnapshot {
    JSC::VM* vm = nullptr;
    JSC::JSCell* callee = nullptr;
    JSC::CallFrame* call_frame = nullptr;
    JSC::CodeBlock* code_block = nullptr;
    int32_t bytecode_index = -1;
    // Null until first computed.
    WTF::String source_url;
    WTF::String function_name;
    WTF::String unused;
    JSC::Wasm::IndexOrName wasm_index_or_name;
    bool is_wasm = false;
    bool is_eval_or_function_code = false;
    bool is_async = false;
    int32_t line = 0;
    int32_t column = 0;
    // 0 not yet computed, 1 not available, 2 computed.
    uint8_t position_state = 0;
};

void snapshotFromEngineFrame(StackFrameSnapshot& snapshot, JSC::VM& vm, const JSC::StackFrame& frame);
JSC::JSString* snapshotSourceURLValue(StackFrameSnapshot& snapshot);
JSC::JSString* snapshotFunctionNameValue(StackFrameSnapshot& snapshot);
// Fills line and column on first need.
void snapshotComputePosition(StackFrameSnapshot& snapshot);
// The source URL of a frame met while walking the engine's live stack.
WTF::String callFrameSourceURL(JSC::CallFrame* call_frame);

// Call-site objects: what each frame tells scripts (getFunctionName, getFileName, getLineNumber...).
// `outer`, when given, is the outer part of the async function whose body `frame` runs: it names
// the site when the body has no name of its own (an async arrow function's).
JSC::JSObject* createCallSite(JSC::JSGlobalObject* global, const JSC::StackFrame& frame, const JSC::StackFrame* outer = nullptr,
    const JSC::StackFrame* caller = nullptr);
bool isCallSite(JSC::JSValue value);
// What `Error.prepareStackTrace` call sites report once their frames went through the source maps
// (zero-based positions in), and the hidden function of strict frames.
void callSiteSetFileName(JSC::JSObject* call_site, const WTF::String& file_name);
void callSiteSetPosition(JSC::JSObject* call_site, int32_t line, int32_t column);
void callSiteClearFunction(JSC::JSObject* call_site);
// The V8-style text of a call site ("new " for constructors, the name, and the location).
void appendCallSiteText(JSC::JSGlobalObject* global, JSC::JSObject* call_site, WTF::StringBuilder& text);

}  // namespace kiv
