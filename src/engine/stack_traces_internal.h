#pragma once
// Engine-facing helpers shared by the stack-trace files (needs engine_pch.h).
#include "engine/stack_traces.h"

namespace JSC::Wasm {
class IndexOrName;
}
namespace JSC {
class JSPromise;
}

namespace kiv {

// Empty text is stored as Empty, anything else as one counted engine string.
KivString kiv_string_from(const WTF::String& text);
uint32_t stackFrameBytecodeOffset(const JSC::StackFrame& frame);
bool stackFrameHasValidBytecodeIndex(const JSC::StackFrame& frame);
const JSC::Wasm::IndexOrName& stackFrameWasmIndexOrName(const JSC::StackFrame& frame);
// Appends the cells of frames taken out of their error, so they live while the frames are used;
// false when the list overflowed.
bool protectFrameCells(std::span<const JSC::StackFrame> frames, JSC::MarkedArgumentBuffer& protect);
// The callee's `name` when it is a plain non-empty string, else the engine's display name.
WTF::String calleeDisplayName(JSC::VM& vm, JSC::JSObject* callee);
bool sourceProviderHasURL(JSC::SourceProvider* provider);
// Gives the global object's error classes structures whose instances make their `stack` with the
// runtime's formatter on first access (stack_error_structures.cpp). Makes the classes if needed.
void installErrorStackStructures(JSC::JSGlobalObject* global);
// The hidden mark of an error whose stack text the runtime has settled (no longer to be rewritten
// from the engine's own text); one of the stack interface's private names.
const JSC::Identifier& stackSettledName(JSC::VM& vm);
// Once the engine counts an error's info as materialized its own frame list must stay empty: the
// frames the error output prints from are kept in a hidden holder instead (the one
// `Error.appendStackTrace` appends to).
void keepErrorFramesForOutput(JSC::ErrorInstance* error, WTF::Vector<JSC::StackFrame>&& frames);
// The frames the error output prints: the holder's when it has any, else the engine's own list.
const WTF::Vector<JSC::StackFrame>* errorFramesForOutput(JSC::VM& vm, JSC::ErrorInstance* error);

// A frame a stack shows. The engine splits an async function in two: an outer part that starts the
// body, which is the frame before it. Such an outer part shows no frame of its own (the function
// shows once, as its body); it is kept in `outer` of its body's frame, whose name it gives when the
// body has none. `index` is the frame's place in the engine's list.
struct ShownStackFrame {
    const JSC::StackFrame* frame = nullptr;
    const JSC::StackFrame* outer = nullptr;
    size_t index = 0;
    const JSC::StackFrame* caller = nullptr;  // the next frame of the whole stack, hidden or not
};
// The frames a stack shows, in order: those `keep` accepts (all when null), without the outer
// parts of async functions, at most `limit`.
WTF::Vector<ShownStackFrame, 16> shownStackFrames(std::span<const JSC::StackFrame> frames, bool (*keep)(const JSC::StackFrame&) = nullptr,
    size_t limit = SIZE_MAX);

void markStackFrameAsync(JSC::StackFrame& frame);
// A frame's 1-based line and column as the stack text shows them: an awaiting function's at the
// start of its await expression, others where the engine puts them.
ShownPosition stackFrameLineColumn(const JSC::StackFrame& frame);
// Appends, while `frames` holds fewer than `limit`, one async-marked frame for each async function
// waiting for `promise`: the one awaiting it (directly, or through promises that adopt it or were
// derived from it by `then`), then the one awaiting that function's own promise, and so on. The
// frame sits where the function is suspended. `owner` is the cell that will hold the frames.
void appendAwaitingAsyncFrames(JSC::VM& vm, JSC::JSCell* owner, JSC::JSPromise* promise, WTF::Vector<JSC::StackFrame>& frames, size_t limit);
// Makes the engine call appendAwaitingAsyncFrames for every stack captured inside an async function
// resumed by its await (when the engine has the hook); process-wide, set before VMs run scripts.
void install_awaiting_frames_hook();

}  // namespace kiv
