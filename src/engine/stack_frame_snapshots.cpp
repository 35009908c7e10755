// Frame snapshots and the call-site objects made from them.
#include "engine/stack_frame_snapshots.h"

#include <JavaScriptCore/CallFrame.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/NativeCallee.h>
#include <JavaScriptCore/StackFrame.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "engine/stack_frame_places.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

// Turns one engine stack frame into a snapshot, and a snapshot into the call-site object that
// scripts query. The snapshot is filled first; its position, URL and name are worked out later and
// kept in it. createCallSite copies the results onto a plain object under private names, so the
// script-facing getters and the text writer read only those stored values, never the frame.
// Positions are zero-based in a snapshot and one-based on a call site. A snapshot holds bare
// pointers to engine cells, while a finished call site holds its callee as a property the
// collector traces.
void snapshotFromEngineFrame(StackFrameSnapshot& snapshot, JSC::VM& vm, const JSC::StackFrame& frame)
{
    // A reused snapshot must lose its cached URL, name and position, or the getters would answer
    // for the previous frame.
    snapshot = StackFrameSnapshot();
    snapshot.vm = &vm;
    if (stackFrameIsWasm(frame)) {
        snapshot.wasm_index_or_name = stackFrameWasmIndexOrName(frame);
        snapshot.is_wasm = true;
        // State 1 settles the matter: snapshotComputePosition returns at once and the call site
        // reports null for line and column.
        snapshot.position_state = 1;
        return;
    }
    snapshot.callee = stackFrameCallee(frame);
    snapshot.is_async = stackFrameIsAsync(frame);
    JSC::CodeBlock* code_block = frame.codeBlock();
    // The code block is left null for these frames, so the URL and name functions below have only
    // the callee to go by.
    if (!code_block || codeBlockIsBuiltinText(code_block)) {
        snapshot.position_state = 1;
        return;
    }
    JSC::CodeType type = code_block->codeType();
    snapshot.is_eval_or_function_code = type == JSC::EvalCode || type == JSC::FunctionCode;
    // A built-in function whose source has no URL gets its position here, because its code block
    // is not kept for later. Without that block, snapshotSourceURLValue tries the callee's source
    // and then falls back to "[unknown]".
    bool anonymous_builtin = code_block->unlinkedCodeBlock()->isBuiltinFunction() && !sourceProviderHasURL(code_block->source().provider());
    if (!anonymous_builtin) {
        snapshot.code_block = code_block;
        // -1 stands for a frame without a usable bytecode index; snapshotComputePosition then
        // marks the position as unavailable instead of looking it up.
        snapshot.bytecode_index = stackFrameHasValidBytecodeIndex(frame) ? int32_t(stackFrameBytecodeOffset(frame)) : -1;
        return;
    }
    auto line_column = frame.computeLineAndColumn();
    snapshot.line = int32_t(line_column.line) - 1;
    snapshot.column = int32_t(line_column.column) - 1;
    snapshot.position_state = 2;
}

// Does its work once: every path leaves position_state at 1 or 2, so a later call returns at the
// first test. Line and column mean something only in state 2.
void snapshotComputePosition(StackFrameSnapshot& snapshot)
{
    if (snapshot.position_state)
        return;
    if (snapshot.is_wasm || !snapshot.code_block || snapshot.bytecode_index < 0) {
        snapshot.position_state = 1;
        return;
    }
    // For an async frame the lookup aims at the `await` keyword where the function waits; for
    // others it aims at the called name, the property or the `new`. The result is zero-based and
    // already includes any shift registered for the source.
    ExpressionStart start = expressionStartForBytecodeIndex(snapshot.code_block, uint32_t(snapshot.bytecode_index), snapshot.is_async);
    snapshot.line = start.line;
    snapshot.column = start.column;
    snapshot.position_state = 2;
}

static JSC::JSString* script_string(JSC::VM& vm, const WTF::String& text)
{
    if (text.isEmpty())
        return JSC::jsEmptyString(vm);
    // The engine keeps ready-made strings for the characters below 256, so these need no new
    // allocation; a character above that range must take the general path.
    if (text.length() == 1 && text[0] < 256)
        return JSC::jsSingleCharacterString(vm, text[0]);
    return JSC::jsString(vm, text);
}

JSC::JSString* snapshotSourceURLValue(StackFrameSnapshot& snapshot)
{
    // Null means not computed yet. The steps below always end with non-empty text, so the lookup
    // runs once per snapshot, while the script string is requested anew on each call.
    if (snapshot.source_url.isNull()) {
        WTF::String url;
        if (snapshot.is_wasm) {
            url = "[wasm code]"_s;
        } else if (snapshot.code_block) {
            // For a constructor the engine wrote itself, the code block's own provider is engine
            // text; the class's provider gives the file the user knows.
            auto class_source = defaultConstructorClassSource(snapshot.code_block);
            url = sourceProviderURL(class_source ? class_source->provider() : snapshot.code_block->source().provider());
        }
        // Host functions have no script executable, so they must be ruled out before
        // jsExecutable() is used.
        if (url.isEmpty() && !snapshot.is_wasm && snapshot.callee) {
            auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(snapshot.callee);
            if (function && !function->isHostFunction())
                url = sourceProviderURL(function->jsExecutable()->source().provider());
        }
        // The provider's id keeps different nameless sources apart: a provider with id 42 reads
        // "[source:42]".
        if (url.isEmpty() && !snapshot.is_wasm) {
            if (snapshot.code_block)
                url = makeString("[source:"_s, snapshot.code_block->source().provider()->asID(), ']');
            else
                url = "[unknown]"_s;
        }
        snapshot.source_url = url.isNull() ? WTF::emptyString() : url;
    }
    return script_string(*snapshot.vm, snapshot.source_url);
}

JSC::JSString* snapshotFunctionNameValue(StackFrameSnapshot& snapshot)
{
    if (snapshot.function_name.isNull()) {
        WTF::String name;
        if (snapshot.is_wasm) {
            // A name is given only when the module has a name section. A function known there just
            // by its index shows the number, so index 3 becomes "3"; otherwise the name stays
            // empty.
            const auto& index_or_name = snapshot.wasm_index_or_name;
            if (!index_or_name.isEmpty() && index_or_name.nameSection())
                name = index_or_name.isIndex() ? WTF::String::number(index_or_name.index()) : WTF::String::fromUTF8(index_or_name.name()->span());
        } else if (snapshot.callee && snapshot.callee->isObject()) {
            name = calleeDisplayName(*snapshot.vm, JSC::jsCast<JSC::JSObject*>(snapshot.callee));
        } else if (snapshot.code_block && snapshot.code_block->codeType() == JSC::FunctionCode) {
            // Without a callee object the name declared in the source is the best left. Eval and
            // top-level code do not come here and stay nameless.
            if (auto* executable = JSC::jsDynamicCast<JSC::FunctionExecutable*>(snapshot.code_block->ownerExecutable()))
                name = executable->ecmaName().string();
        }
        // An empty string records that the frame has no name. Storing null would make the next
        // call search again.
        snapshot.function_name = name.isNull() ? WTF::emptyString() : name;
    }
    return script_string(*snapshot.vm, snapshot.function_name);
}

// Works on a live frame without a snapshot. Unlike snapshotSourceURLValue it adds no
// "[source:...]" or "[unknown]" fallback and does not look up a class's source, so callers can get
// an empty string for a nameless script.
WTF::String callFrameSourceURL(JSC::CallFrame* call_frame)
{
    // This test comes first because a native callee is not a heap cell and its frame has no code
    // block to ask.
    if (call_frame->callee().isNativeCallee()) {
        auto* callee = call_frame->callee().asNativeCallee();
        return callee->category() == JSC::NativeCallee::Category::Wasm ? "[wasm code]"_s : "[native code]"_s;
    }
    JSC::CodeBlock* code_block = call_frame->isNativeCalleeFrame() ? nullptr : call_frame->codeBlock();
    if (!code_block)
        return "[native code]"_s;
    return sourceProviderURL(code_block->source().provider());
}

namespace {

// A call site keeps what its frame told at creation; the values live on the object under private
// names, so the collector traces the callee with it.
enum CallSiteField { FieldMarker, FieldFunctionName, FieldFileName, FieldLine, FieldColumn, FieldFunction, FieldFlags, FieldCount };
// The bits are combined into one number in FieldFlags: a module waiting at a top-level await
// stores 8 | 32 = 40.
enum CallSiteFlag : int32_t { FlagConstructor = 1, FlagNative = 2, FlagEval = 4, FlagTopLevel = 8, FlagWasm = 16, FlagAsync = 32 };

// Per thread, as the stack interface's private names: engine strings are not shared between threads.
const JSC::Identifier& field(int which)
{
    // Indexed by CallSiteField, so the order here must follow the enum, and a new field needs its
    // description at the same position.
    static constexpr ASCIILiteral descriptions[FieldCount] = {"call site"_s, "call site name"_s, "call site file"_s, "call site line"_s,
        "call site column"_s, "call site function"_s, "call site flags"_s};
    thread_local JSC::Identifier identifiers[FieldCount];
    if (identifiers[which].isNull()) {
        // Properties are found by the identity of this name, not by its description. It must be
        // made once per thread and then reused, since a second name with the same text would miss
        // everything already stored.
        auto* name = new JSC::PrivateName(JSC::PrivateName::PrivateSymbol, descriptions[which]);
        identifiers[which] = JSC::Identifier::fromUid(*name);
    }
    return identifiers[which];
}

const JSC::Identifier& prototype_slot()
{
    thread_local JSC::Identifier identifier;
    if (identifier.isNull()) {
        auto* name = new JSC::PrivateName(JSC::PrivateName::PrivateSymbol, "call site prototype"_s);
        identifier = JSC::Identifier::fromUid(*name);
    }
    return identifier;
}

// Guards against methods called on something else, as in `const f = site.getFileName; f()`. The
// getters then answer undefined.
JSC::JSObject* this_call_site(JSC::JSGlobalObject* global, JSC::CallFrame* call_frame)
{
    JSC::JSValue value = call_frame->thisValue();
    return isCallSite(value) ? asObject(value) : nullptr;
}

JSC::JSValue read(JSC::JSGlobalObject* global, JSC::JSObject* call_site, int which)
{
    // getDirect gives an empty value for a missing property, which must not reach a script, so it
    // is turned into undefined.
    JSC::JSValue value = call_site->getDirect(global->vm(), field(which));
    return value ? value : JSC::jsUndefined();
}

int32_t flags_of(JSC::JSGlobalObject* global, JSC::JSObject* call_site)
{
    JSC::JSValue value = read(global, call_site, FieldFlags);
    return value.isInt32() ? value.asInt32() : 0;
}

// The body sees `global`, `call_frame` and a non-null `site`, and must return on every path.
// Braces do not protect commas from the preprocessor, so a comma outside parentheses in a body
// would split the macro's argument.
#define CALL_SITE_GETTER(function_name, body) \
    JSC_DEFINE_HOST_FUNCTION(function_name, (JSC::JSGlobalObject * global, JSC::CallFrame * call_frame)) \
    { \
        JSC::JSObject* site = this_call_site(global, call_frame); \
        if (!site) \
            return JSC::JSValue::encode(JSC::jsUndefined()); \
        body \
    }

CALL_SITE_GETTER(callSiteGetThis, { (void)site; return JSC::JSValue::encode(JSC::jsUndefined()); })
CALL_SITE_GETTER(callSiteGetTypeName, { (void)site; return JSC::JSValue::encode(JSC::jsNull()); })
CALL_SITE_GETTER(callSiteGetFunction, { return JSC::JSValue::encode(read(global, site, FieldFunction)); })
CALL_SITE_GETTER(callSiteGetFunctionName, {
    JSC::JSValue name = read(global, site, FieldFunctionName);
    if (name.isString() && !asString(name)->length())
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(name);
})
CALL_SITE_GETTER(callSiteGetFileName, { return JSC::JSValue::encode(read(global, site, FieldFileName)); })
CALL_SITE_GETTER(callSiteGetLineNumber, { return JSC::JSValue::encode(read(global, site, FieldLine)); })
CALL_SITE_GETTER(callSiteGetColumnNumber, { return JSC::JSValue::encode(read(global, site, FieldColumn)); })
CALL_SITE_GETTER(callSiteGetEvalOrigin, { (void)site; return JSC::JSValue::encode(JSC::jsUndefined()); })
CALL_SITE_GETTER(callSiteIsToplevel, { return JSC::JSValue::encode(JSC::jsBoolean(flags_of(global, site) & FlagTopLevel)); })
CALL_SITE_GETTER(callSiteIsEval, { return JSC::JSValue::encode(JSC::jsBoolean(flags_of(global, site) & FlagEval)); })
CALL_SITE_GETTER(callSiteIsNative, { return JSC::JSValue::encode(JSC::jsBoolean(flags_of(global, site) & FlagNative)); })
CALL_SITE_GETTER(callSiteIsConstructor, { return JSC::JSValue::encode(JSC::jsBoolean(flags_of(global, site) & FlagConstructor)); })
CALL_SITE_GETTER(callSiteIsAsync, { return JSC::JSValue::encode(JSC::jsBoolean(flags_of(global, site) & FlagAsync)); })
// Frames of captured stacks are never Promise.all combinator frames.
CALL_SITE_GETTER(callSiteIsPromiseAll, { (void)site; return JSC::JSValue::encode(JSC::jsBoolean(false)); })
CALL_SITE_GETTER(callSiteGetPromiseIndex, { (void)site; return JSC::JSValue::encode(JSC::jsNull()); })
CALL_SITE_GETTER(callSiteToString, {
    WTF::StringBuilder text;
    appendCallSiteText(global, site, text);
    return JSC::JSValue::encode(JSC::jsString(global->vm(), text.toString()));
})

JSC::JSObject* call_site_prototype(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // One prototype is kept per global object, so call sites made in the same global share their
    // methods and see the same changes to them.
    if (JSC::JSValue existing = global->getDirect(vm, prototype_slot()))
        return asObject(existing);
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    struct Method {
        ASCIILiteral name;
        JSC::NativeFunction function;
    };
    // Two pairs share an implementation: getMethodName answers with the function name, and
    // getScriptNameOrSourceURL with the file name.
    const Method methods[] = {
        {"getThis"_s, callSiteGetThis}, {"getTypeName"_s, callSiteGetTypeName}, {"getFunction"_s, callSiteGetFunction},
        {"getFunctionName"_s, callSiteGetFunctionName}, {"getMethodName"_s, callSiteGetFunctionName}, {"getFileName"_s, callSiteGetFileName},
        {"getScriptNameOrSourceURL"_s, callSiteGetFileName}, {"getLineNumber"_s, callSiteGetLineNumber},
        {"getColumnNumber"_s, callSiteGetColumnNumber}, {"getEvalOrigin"_s, callSiteGetEvalOrigin}, {"isToplevel"_s, callSiteIsToplevel},
        {"isEval"_s, callSiteIsEval}, {"isNative"_s, callSiteIsNative}, {"isConstructor"_s, callSiteIsConstructor},
        {"isAsync"_s, callSiteIsAsync}, {"isPromiseAll"_s, callSiteIsPromiseAll}, {"getPromiseIndex"_s, callSiteGetPromiseIndex},
        {"toString"_s, callSiteToString},
    };
    for (const Method& method : methods) {
        prototype->putDirectNativeFunction(vm, global, JSC::Identifier::fromString(vm, method.name), 0, method.function,
            JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
    global->putDirect(vm, prototype_slot(), prototype, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return prototype;
}

}  // namespace

// Reads only the object's own marker, without running getters or walking the prototype chain. An
// object made with `Object.create(site)` therefore does not pass, and neither does the shared
// prototype itself.
bool isCallSite(JSC::JSValue value)
{
    if (!value.isObject())
        return false;
    JSC::JSObject* object = asObject(value);
    JSC::JSValue marker = object->getDirect(object->vm(), field(FieldMarker));
    return marker && marker.isTrue();
}

JSC::JSObject* createCallSite(JSC::JSGlobalObject* global, const JSC::StackFrame& frame, const JSC::StackFrame* outer, const JSC::StackFrame* caller)
{
    JSC::VM& vm = global->vm();
    StackFrameSnapshot snapshot;
    snapshotFromEngineFrame(snapshot, vm, frame);
    snapshotComputePosition(snapshot);
    // The seven fields fit in the eight inline slots reserved here; growing past eight would move
    // the extra ones to separate storage.
    JSC::JSObject* site = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, call_site_prototype(global), 8));
    unsigned hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    int32_t flags = 0;
    // Taken from the frame and not from the snapshot, which drops the code block of built-in code;
    // the flags below still need it.
    JSC::CodeBlock* code_block = stackFrameIsWasm(frame) ? nullptr : frame.codeBlock();
    if (code_block) {
        if (code_block->specializationKind() == JSC::CodeSpecializationKind::CodeForConstruct)
            flags |= FlagConstructor;
        if (code_block->codeType() == JSC::EvalCode)
            flags |= FlagEval;
        if (code_block->codeType() == JSC::GlobalCode || code_block->codeType() == JSC::ModuleCode)
            flags |= FlagTopLevel;
    } else if (stackFrameIsNativeConstruction(frame, caller)) {
        // A native function has no code block to tell how it was entered, so the caller's current
        // instruction decides. Without a usable caller only the Promise and Map constructors count
        // as constructed.
        flags |= FlagConstructor;
    }
    // Built-in frames read as node's: not "native" (that is V8's own natives syntax), no file
    // name, and "(<anonymous>)" as their place; source-map tools print them from these answers.
    bool built_in = !snapshot.is_wasm && (!code_block || codeBlockIsBuiltinText(code_block));
    if (snapshot.is_wasm)
        flags |= FlagWasm;
    if (snapshot.is_async)
        flags |= FlagAsync;
    site->putDirect(vm, field(FieldMarker), JSC::jsBoolean(true), hidden);
    JSC::JSString* name = snapshotFunctionNameValue(snapshot);
    // The outer frame lends only its name; file, position and function still come from the body's
    // frame.
    if (outer && !name->length()) {
        StackFrameSnapshot outer_snapshot;
        snapshotFromEngineFrame(outer_snapshot, vm, *outer);
        name = snapshotFunctionNameValue(outer_snapshot);
    }
    site->putDirect(vm, field(FieldFunctionName), name, hidden);
    // Null, not an empty string, is what makes appendCallSiteText print "<anonymous>" for the
    // place.
    site->putDirect(vm, field(FieldFileName), built_in ? JSC::jsNull() : JSC::JSValue(snapshotSourceURLValue(snapshot)), hidden);
    bool has_position = snapshot.position_state == 2;
    site->putDirect(vm, field(FieldLine), has_position ? JSC::jsNumber(snapshot.line + 1) : JSC::jsNull(), hidden);
    site->putDirect(vm, field(FieldColumn), has_position ? JSC::jsNumber(snapshot.column + 1) : JSC::jsNull(), hidden);
    site->putDirect(vm, field(FieldFunction), snapshot.callee && snapshot.callee->isObject() ? JSC::JSValue(snapshot.callee) : JSC::jsUndefined(), hidden);
    site->putDirect(vm, field(FieldFlags), JSC::jsNumber(flags), hidden);
    return site;
}

// Replaces the stored file, so getters and text read afterwards give the new one; text made
// earlier is unchanged.
void callSiteSetFileName(JSC::JSObject* site, const WTF::String& file_name)
{
    JSC::VM& vm = site->vm();
    site->putDirect(vm, field(FieldFileName), script_string(vm, file_name), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

void callSiteSetPosition(JSC::JSObject* site, int32_t line, int32_t column)
{
    JSC::VM& vm = site->vm();
    unsigned hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    site->putDirect(vm, field(FieldLine), line >= 0 ? JSC::jsNumber(line + 1) : JSC::jsNull(), hidden);
    site->putDirect(vm, field(FieldColumn), column >= 0 ? JSC::jsNumber(column + 1) : JSC::jsNull(), hidden);
}

// Only getFunction changes, to undefined; the name, place and flags stay.
void callSiteClearFunction(JSC::JSObject* site)
{
    site->putDirect(site->vm(), field(FieldFunction), JSC::jsUndefined(), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

void appendCallSiteText(JSC::JSGlobalObject* global, JSC::JSObject* site, WTF::StringBuilder& text)
{
    int32_t flags = flags_of(global, site);
    JSC::JSValue name_value = read(global, site, FieldFunctionName);
    WTF::String name = name_value.isString() ? asString(name_value)->tryGetValue() : WTF::String();
    JSC::JSValue file_value = read(global, site, FieldFileName);
    WTF::String file = file_value.isString() ? asString(file_value)->tryGetValue() : WTF::String();
    JSC::JSValue line = read(global, site, FieldLine);
    JSC::JSValue column = read(global, site, FieldColumn);

    // As V8 writes a frame: a nameless function that is no constructor shows its place alone, as
    // the top level does.
    bool constructor = flags & FlagConstructor;
    bool place_alone = (flags & FlagTopLevel) || (name.isEmpty() && !constructor);
    if (flags & FlagAsync)
        text.append("async "_s);
    if (!place_alone) {
        if (constructor)
            text.append("new "_s);
        text.append(name.isEmpty() ? "<anonymous>"_s : name);
        text.append(" ("_s);
    }
    if (flags & FlagNative)
        text.append("native"_s);
    else if (file.isNull())
        text.append("<anonymous>"_s);
    else {
        text.append(file);
        // The column is written only after a line, since a lone number would be read as the line.
        if (line.isNumber()) {
            text.append(':', int64_t(line.asNumber()));
            if (column.isNumber())
                text.append(':', int64_t(column.asNumber()));
        }
    }
    if (!place_alone)
        text.append(')');
}

}  // namespace kiv
