#pragma once
// Stack traces of script errors: the V8-style `stack` text made from the engine's frames, the
// exception record (`HostException`) through which the runtime core prints a thrown value, the
// parse of `stack` text back into frames, and the script interface around it
// (`Error.captureStackTrace`, `Error.prepareStackTrace`, `Error.appendStackTrace`).
// Engine-free: engine types are only forward-declared; the definitions live in stack_traces.cpp and
// stack_frame_snapshots.cpp.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class CallFrame;
class CodeBlock;
class JSCell;
class JSGlobalObject;
class JSObject;
class JSPromise;
class SourceProvider;
class StackFrame;
class VM;
}  // namespace JSC
namespace WTF {
class String;
}

namespace kiv {

namespace Host {
class GlobalObject;
}

enum class HostStackFrameCode : uint8_t {
    None = 0,
    Eval = 1,
    Module = 2,
    Function = 3,
    Global = 4,
    Wasm = 5,
    Constructor = 6,
};

// Zero-based; -1 when unknown.
struct HostStackFramePosition {
    int32_t line = -1;
    int32_t column = -1;
    // Character offset of the expression in the script's source text.
    int32_t source_offset = -1;

    bool is_known() const { return line != -1 || column != -1 || source_offset != -1; }
};

struct HostStackFrame {
    KivString function_name = KivString::empty();
    KivString source_url = KivString::empty();
    HostStackFramePosition position;
    HostStackFrameCode code_type = HostStackFrameCode::None;
    bool is_async = false;
    // The position and URL are already in source terms (parsed text, or the source-map service).
    bool remapped = false;
    int32_t engine_frame_index = -1;

    bool has_position() const { return position.is_known(); }
    // Releases the strings and leaves the frame as a fresh one.
    void clear();
};

struct HostStackTrace {
    KivString* source_lines = nullptr;
    // Zero-based line numbers parallel to `source_lines`; -1 for none.
    int32_t* source_line_numbers = nullptr;
    uint8_t source_lines_len = 0;
    uint8_t source_lines_to_collect = 0;
    HostStackFrame* frames = nullptr;
    uint8_t frames_len = 0;
    uint8_t frames_cap = 0;
    // The provider whose text the source lines point into; counted.
    JSC::SourceProvider* referenced_source_provider = nullptr;

    std::span<HostStackFrame> filled_frames() const { return {frames, frames_len}; }
    // Adds a reference to `provider` (may be null) and releases the previous one.
    void set_referenced_source_provider(JSC::SourceProvider* provider);
};

// `HostException::type`: the engine's error types 0-7, then the two the runtime adds.
enum class HostErrorType : uint8_t {
    Error = 0,
    EvalError = 1,
    RangeError = 2,
    ReferenceError = 3,
    SyntaxError = 4,
    TypeError = 5,
    URIError = 6,
    AggregateError = 7,
    OutOfMemory = 8,
    StackOverflow = 253,
    Unset = 255,
};

struct HostException {
    uint8_t type = uint8_t(HostErrorType::Unset);
    uint16_t runtime_type = 0;
    // `errno` itself is a macro.
    int32_t errno_code = 0;
    KivString syscall = KivString::empty();
    KivString code = KivString::empty();
    KivString path = KivString::empty();
    KivString name = KivString::empty();
    KivString message = KivString::empty();
    HostStackTrace stack;
    // Filled and read only by the runtime core.
    void* core_slot = nullptr;
    bool remapped = false;
    int32_t fd = -1;
    // Filled and read only by the runtime core (the browser tab an error came from).
    KivString core_string = KivString::empty();
};

// A `HostException` with the arrays the runtime core gives it: 32 frames and 6 source lines,
// prefilled as the core prefills them. Releases every string and the source provider when it goes.
class OwnedHostException {
public:
    static constexpr uint8_t frame_capacity = 32;
    static constexpr uint8_t source_line_capacity = 6;

    OwnedHostException();
    ~OwnedHostException();
    OwnedHostException(const OwnedHostException&) = delete;
    OwnedHostException& operator=(const OwnedHostException&) = delete;

    HostException record;

private:
    HostStackFrame m_frames[frame_capacity];
    KivString m_source_lines[source_line_capacity];
    int32_t m_source_line_numbers[source_line_capacity];
};

// Releases the record's strings and source provider (not its arrays, which belong to the caller).
void HostException__release(HostException* record);

// The source-map service the formatter hands frame positions to: rewrites the URL and zero-based
// position of the frames it can map and marks every frame it looked at as remapped. Installed by the
// virtual-machine layer; without one, frames keep their engine positions.
using StackFrameRemapper = void (*)(Host::GlobalObject* global, HostStackFrame* frames, size_t count);
void set_stack_frame_remapper(StackFrameRemapper remapper);
StackFrameRemapper stack_frame_remapper();

// A map that belongs to one source provider, not to its URL: code evaluated with a map of its
// own under a URL many such sources share (the dev server's server patches). Positions are
// zero-based; `source` receives the authored file. False leaves the position as it is.
class ProviderSourceMap {
public:
    virtual ~ProviderSourceMap() = default;
    virtual bool mapPosition(int32_t& line, int32_t& column, std::string& source) = 0;
};
// The provider's destructor clears its entry before the map goes.
void setProviderSourceMap(const JSC::SourceProvider* provider, ProviderSourceMap* map);
void clearProviderSourceMap(const JSC::SourceProvider* provider);
// Maps `frame` (made from `engine_frame`) through its code's provider's own map and marks it
// remapped; false (the frame untouched) when the provider carries none.
bool remapThroughProviderSourceMap(const JSC::StackFrame& engine_frame, HostStackFrame& frame);
// The provider of a script frame's code; null for native and WebAssembly frames.
JSC::SourceProvider* frameSourceProvider(const JSC::StackFrame& frame);

// Frame-name flags of `frameFunctionName`.
enum FrameNameFlags : uint32_t {
    FrameNameEval = 1,
    FrameNameBuiltin = 4,
    FrameNameFunction = 8,
    FrameNameConstructorPrefix = 16,
};
enum class FrameNameMode : uint8_t { ByCode, ByCalleeProperties };

// The stack text of an error: the header ("name: message"), then one "    at " line per frame.
// Positions are zero-based in and out; `error` may be null. May define `originalLine` and
// `originalColumn` on the error; an exception raised by those definitions stays pending.
WTF::String formatStackTrace(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global,
    const WTF::String& name, const WTF::String& message, uint32_t& line, uint32_t& column, WTF::String& source_url,
    std::span<const JSC::StackFrame> frames, JSC::JSObject* error);
// The same with the header taken from the error's `name` and `message` ("Error" and nothing without
// an error object).
WTF::String formatStackTraceForError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global,
    uint32_t& line, uint32_t& column, WTF::String& source_url, std::span<const JSC::StackFrame> frames, JSC::JSObject* error);

// `caller` is the frame below `frame` when known (it tells a native construction).
WTF::String frameFunctionName(JSC::VM& vm, JSC::JSGlobalObject* global, const JSC::StackFrame& frame, FrameNameMode mode, uint32_t* flags,
    const JSC::StackFrame* caller = nullptr);
WTF::String frameSourceURL(JSC::VM& vm, const JSC::StackFrame& frame);
// The first non-empty of the URL the source declares, its source URL and its origin's URL.
WTF::String sourceProviderURL(JSC::SourceProvider* provider);

struct ExpressionStart {
    int32_t line = 0;  // zero-based
    int32_t column = 0;  // zero-based
    int32_t source_offset = 0;
    bool known = true;  // false when the engine kept no place for the expression
};
// Where the expression at a bytecode offset is shown, as node shows it: a `new` expression at
// `new`, a call at the name called, a property access at the property's name, others at the
// engine's place in them; in an awaiting function (`awaiting`) the `await` it is suspended at; in
// the constructor the engine writes for a class without one, the class.
ExpressionStart expressionStartForBytecodeIndex(JSC::CodeBlock* code_block, uint32_t bytecode_offset, bool awaiting = false);

// A source whose shown positions are not the engine's: the engine counts lines from 1 up, so text
// that must start before line 1 (vm.compileFunction's header line over a body at line 1) is placed
// at line 1 and its positions moved back here. `lines` is added to every line; `columns` to the
// columns of the engine's line `column_line` (1-based), where the caller's column offset applies.
struct SourcePositionShift {
    int32_t lines = 0;
    uint32_t column_line = 0;
    int32_t columns = 0;
};
void setSourcePositionShift(const JSC::SourceProvider* provider, SourcePositionShift shift);
void clearSourcePositionShift(const JSC::SourceProvider* provider);
// How many characters open the engine's first line without being shown there (a wrapper's head
// that a negative column shift of line 1 hides), so code frames leave them out.
uint32_t hiddenFirstLineLength(const JSC::SourceProvider* provider);
// A 1-based position as it is shown. The line may be 0 or negative (text a vm script placed above
// the first line, which node shows as it is); the column is 1 or more.
struct ShownPosition {
    int32_t line = 0;
    int32_t column = 0;
};
// A 1-based engine position of `provider` as it is shown.
ShownPosition shownSourcePosition(const JSC::SourceProvider* provider, JSC::LineColumn position);

// What an engine frame is, without reaching into the engine's private fields elsewhere.
JSC::JSCell* stackFrameCallee(const JSC::StackFrame& frame);
bool stackFrameIsWasm(const JSC::StackFrame& frame);
// Whether a native frame runs as a construction (`new Set(...)`, `super(...)` of a class that extends
// one): the engine keeps no such mark on native frames, so the calling frame's instruction tells;
// without a script caller, the engine's constructors that refuse a call without `new` count.
bool stackFrameIsNativeConstruction(const JSC::StackFrame& frame, const JSC::StackFrame* caller);
// Constructors that built-in script makes from text (`@functionFromText`) carry this source URL.
// Their frames show as built-in ones: no file, no place, never the code frame of an error.
const WTF::String& builtinTextSourceURL();
bool codeBlockIsBuiltinText(JSC::CodeBlock* code_block);
// A frame whose code has a place to show: not WebAssembly, not native, not built-in text.
bool stackFrameHasShownCode(const JSC::StackFrame& frame);
// A frame of an async function waiting for a promise (printed "async name").
bool stackFrameIsAsync(const JSC::StackFrame& frame);
// Frame `index` is the outer part of an async function (the engine splits one in two) that called
// its own body, the frame before it: the function shows once, as its body.
bool stackFrameStartsAsyncBody(std::span<const JSC::StackFrame> frames, size_t index);

// The exception record.
void exceptionRecordFromValue(EncodedJSValue value, JSC::JSGlobalObject* global, HostException* record);
void exceptionRecordAddSourcePositions(EncodedJSValue value, JSC::JSGlobalObject* global, HostException* record);
// The same, collecting the source lines around frame `lines_frame` instead of frame 0 (none when
// `collect_lines` is false).
void exceptionRecordFillSourcePositions(EncodedJSValue value, JSC::JSGlobalObject* global, HostException* record, uint8_t lines_frame,
    bool collect_lines);
void stackTraceRecordFromFrames(std::span<const JSC::StackFrame> frames, JSC::JSGlobalObject* global, HostStackTrace* stack);
// V8-style stack text to frames, appended to the record's frames up to its capacity.
void parseStackText(std::u16string_view text, HostStackTrace* stack);
void parseStackText(std::string_view latin1_text, HostStackTrace* stack);

// Gives a global object that is not a runtime global (a node:vm context's) the runtime's error
// classes, so that its errors' `stack` reads as the runtime's own errors' do.
void installErrorStackStructures(JSC::JSGlobalObject* global);

// The script interface: `Error.captureStackTrace`, `Error.appendStackTrace`, `Error.prepareStackTrace`
// on the global's `Error` constructor. Called once for every runtime global object after creation.
void installErrorStackInterface(Host::GlobalObject* global);
// A vm context's Error.captureStackTrace, so that the stacks it gives read as the runtime's do.
void installErrorCaptureStackTrace(JSC::JSGlobalObject* global);
// The value that becomes an error's `stack`: the script's `prepareStackTrace` result when one is set
// for the error's global object, otherwise the default text. Empty with an exception pending when
// `prepareStackTrace` threw. Positions are zero-based.
EncodedJSValue computeErrorInfoValue(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column,
    WTF::String& source_url, JSC::JSObject* error);

// The three error-info hooks of a VM, for an engine that hands error stacks to its embedder. Lines
// and columns are 1-based here, as the engine exchanges them.
// The stack text without an error object; an exception raised meanwhile is cleared (except the
// termination exception) and gives the empty text.
WTF::String errorInfoStringHook(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column, WTF::String& source_url);
// The value that becomes `error.stack`; empty with an exception pending when prepareStackTrace threw.
EncodedJSValue errorInfoValueHook(JSC::VM& vm, std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column,
    WTF::String& source_url, JSC::JSObject* error);
// Maps a provider's position through the runtime's source maps in place.
void sourceMapLineColumnHook(JSC::VM& vm, JSC::SourceProvider* provider, uint32_t& line, uint32_t& column, WTF::String& source_url);

// Gives an error made by native code, that has no frames yet, the current frames (as
// `Error.captureStackTrace` would) followed by the frames of the async functions waiting for
// `promise` (may be null), up to the stack-trace limit (10 when none is set; nothing with 0). Call
// it before settling the promise: settling takes its reactions away.
void JSValue__captureErrorStackFrames(JSC::JSGlobalObject* global, EncodedJSValue error, JSC::JSPromise* promise = nullptr);

}  // namespace kiv
