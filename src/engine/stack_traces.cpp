// Stack-trace text from the engine's frames, and the frame helpers every stack consumer shares.
#include "engine/stack_traces.h"
#include "engine/prepare_stack_trace.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/Interpreter.h>
#include <JavaScriptCore/JSPromiseConstructor.h>
#include <JavaScriptCore/MapConstructor.h>
#include <JavaScriptCore/StackFrame.h>
#include <JavaScriptCore/WasmIndexOrName.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_frame_places.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

namespace {

// The engine keeps a frame's callee and kind private; this mirrors its layout (checked by size) so
// the formatter can tell a named callee and a WebAssembly frame apart without an engine patch.
struct StackFrameLayout {
    JSC::WriteBarrier<JSC::JSCell> callee;
    JSC::WriteBarrier<JSC::CodeBlock> code_block;
    JSC::Wasm::IndexOrName wasm_index_or_name;
    size_t wasm_function_index;
    JSC::BytecodeIndex bytecode_index;
    bool is_wasm_frame;
};
static_assert(sizeof(StackFrameLayout) == sizeof(JSC::StackFrame));

const StackFrameLayout& layout(const JSC::StackFrame& frame) { return *reinterpret_cast<const StackFrameLayout*>(&frame); }

// The engine's frames carry no async flag. A script frame never uses its WebAssembly function
// index, so that word marks the frames of awaiting async functions; copies keep the mark.
constexpr size_t async_frame_mark = ~size_t(0) - 0x6173;

std::atomic<StackFrameRemapper> g_remapper {nullptr};

std::optional<ExpressionStart> property_name_after_dot(JSC::CodeBlock* code_block, ExpressionStart at);
std::optional<ExpressionStart> callee_name_before_parenthesis(JSC::CodeBlock* code_block, ExpressionStart at);

bool is_call_instruction(JSC::CodeBlock* code_block, JSC::BytecodeIndex index)
{
    const auto& instructions = code_block->instructions();
    if (index.offset() >= instructions.size())
        return false;
    switch (instructions.at(index)->opcodeID()) {
    case JSC::op_call:
    case JSC::op_call_ignore_result:
    case JSC::op_tail_call:
    case JSC::op_call_varargs:
    case JSC::op_tail_call_varargs:
    case JSC::op_tail_call_forward_arguments:
    case JSC::op_call_direct_eval:
        return true;
    default:
        return false;
    }
}

void remap(JSC::JSGlobalObject* global, HostStackFrame* frames, size_t count)
{
    StackFrameRemapper remapper = g_remapper.load(std::memory_order_acquire);
    if (!remapper || !count || !global || !Host::is_runtime_global(global))
        return;
    remapper(static_cast<Host::GlobalObject*>(global), frames, count);
}

bool is_construct_instruction(JSC::CodeBlock* code_block, JSC::BytecodeIndex index)
{
    const auto& instructions = code_block->instructions();
    if (index.offset() >= instructions.size())
        return false;
    auto instruction = instructions.at(index);
    auto opcode = instruction->opcodeID();
    return opcode == JSC::op_construct || opcode == JSC::op_construct_varargs || opcode == JSC::op_super_construct
        || opcode == JSC::op_super_construct_varargs;
}

bool is_scope_name_instruction(JSC::CodeBlock* code_block, JSC::BytecodeIndex index)
{
    const auto& instructions = code_block->instructions();
    if (index.offset() >= instructions.size())
        return false;
    auto opcode = instructions.at(index)->opcodeID();
    return opcode == JSC::op_resolve_scope || opcode == JSC::op_get_from_scope || opcode == JSC::op_check_tdz;
}

// A data property holding a non-empty string, read without running any getter.
WTF::String plain_string_property(JSC::VM& vm, JSC::JSObject* object, const JSC::Identifier& name)
{
    unsigned attributes = 0;
    JSC::PropertyOffset offset = object->getDirectOffset(vm, name, attributes);
    if (!JSC::isValidOffset(offset) || (attributes & (JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::CustomAccessorOrValue)))
        return {};
    JSC::JSValue value = object->getDirect(offset);
    if (!value.isString())
        return {};
    WTF::String text = asString(value)->tryGetValue();
    return text.isEmpty() ? WTF::String() : text;
}

void append_number(WTF::StringBuilder& builder, int64_t value) { builder.append(value); }

bool is_async_wrapper_mode(JSC::SourceParseMode mode)
{
    return mode == JSC::SourceParseMode::AsyncFunctionMode || mode == JSC::SourceParseMode::AsyncMethodMode
        || mode == JSC::SourceParseMode::AsyncArrowFunctionMode;
}

}  // namespace

std::optional<JSC::SourceCode> defaultConstructorClassSource(JSC::CodeBlock* code_block)
{
    if (!code_block || code_block->codeType() != JSC::FunctionCode)
        return std::nullopt;
    auto* executable = JSC::jsDynamicCast<JSC::FunctionExecutable*>(code_block->ownerExecutable());
    if (!executable)
        return std::nullopt;
    // A constructor written in the class has the class's text as its own.
    JSC::SourceCode class_source = executable->classSource();
    if (class_source.isNull() || !class_source.provider() || class_source.provider() == code_block->source().provider())
        return std::nullopt;
    return class_source;
}

bool stackFrameStartsAsyncBody(std::span<const JSC::StackFrame> frames, size_t index)
{
    if (!index || index >= frames.size())
        return false;
    const JSC::StackFrame& wrapper = frames[index];
    const JSC::StackFrame& body = frames[index - 1];
    if (stackFrameIsWasm(wrapper) || stackFrameIsWasm(body) || stackFrameIsAsync(wrapper) || stackFrameIsAsync(body))
        return false;
    JSC::CodeBlock* outer = wrapper.codeBlock();
    JSC::CodeBlock* inner = body.codeBlock();
    if (!outer || !inner || outer->codeType() != JSC::FunctionCode || inner->codeType() != JSC::FunctionCode)
        return false;
    if (!is_async_wrapper_mode(outer->unlinkedCodeBlock()->parseMode()) || !JSC::isAsyncFunctionBodyParseMode(inner->unlinkedCodeBlock()->parseMode()))
        return false;
    // The body is one of the functions the outer code creates (a default parameter's function is
    // another; an error thrown while the parameters are evaluated has no body frame before it).
    auto* body_executable = JSC::jsDynamicCast<JSC::FunctionExecutable*>(inner->ownerExecutable());
    if (!body_executable)
        return false;
    for (const auto& created : outer->unlinkedCodeBlock()->functionExprs()) {
        if (created.get() == body_executable->unlinkedExecutable())
            return true;
    }
    return false;
}

WTF::Vector<ShownStackFrame, 16> shownStackFrames(std::span<const JSC::StackFrame> frames, bool (*keep)(const JSC::StackFrame&), size_t limit)
{
    WTF::Vector<ShownStackFrame, 16> shown;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (stackFrameStartsAsyncBody(frames, i)) {
            if (!shown.isEmpty() && shown.last().index == i - 1)
                shown.last().outer = &frames[i];
            continue;
        }
        if (shown.size() >= limit)
            break;
        if (!keep || keep(frames[i]))
            shown.append({&frames[i], nullptr, i, i + 1 < frames.size() ? &frames[i + 1] : nullptr});
    }
    return shown;
}

void set_stack_frame_remapper(StackFrameRemapper remapper) { g_remapper.store(remapper, std::memory_order_release); }
StackFrameRemapper stack_frame_remapper() { return g_remapper.load(std::memory_order_acquire); }

JSC::JSCell* stackFrameCallee(const JSC::StackFrame& frame) { return layout(frame).callee.get(); }
bool stackFrameIsWasm(const JSC::StackFrame& frame) { return layout(frame).is_wasm_frame; }
bool stackFrameIsNativeConstruction(const JSC::StackFrame& frame, const JSC::StackFrame* caller)
{
    JSC::JSCell* callee = stackFrameIsWasm(frame) || frame.codeBlock() ? nullptr : stackFrameCallee(frame);
    if (!callee)
        return false;
    JSC::CodeBlock* calling_code = caller && !stackFrameIsWasm(*caller) ? caller->codeBlock() : nullptr;
    if (calling_code && stackFrameHasValidBytecodeIndex(*caller))
        return is_construct_instruction(calling_code, JSC::BytecodeIndex(stackFrameBytecodeOffset(*caller)));
    return JSC::jsDynamicCast<JSC::JSPromiseConstructor*>(callee) || JSC::jsDynamicCast<JSC::MapConstructor*>(callee);
}
const WTF::String& builtinTextSourceURL()
{
    static NeverDestroyed<WTF::String> url(MAKE_STATIC_STRING_IMPL("kiv:builtin-text"));
    return url.get();
}
bool codeBlockIsBuiltinText(JSC::CodeBlock* code_block)
{
    JSC::SourceProvider* provider = code_block ? code_block->source().provider() : nullptr;
    return provider && provider->sourceURL() == builtinTextSourceURL();
}
bool stackFrameHasShownCode(const JSC::StackFrame& frame)
{
    return !stackFrameIsWasm(frame) && frame.codeBlock() && !codeBlockIsBuiltinText(frame.codeBlock());
}
ShownPosition stackFrameLineColumn(const JSC::StackFrame& frame)
{
    JSC::CodeBlock* code_block = stackFrameIsWasm(frame) ? nullptr : frame.codeBlock();
    if (auto class_source = defaultConstructorClassSource(code_block))
        return shownSourcePosition(class_source->provider(), {uint32_t(class_source->firstLine().oneBasedInt()), uint32_t(class_source->startColumn().oneBasedInt())});
    if (code_block && stackFrameHasValidBytecodeIndex(frame)) {
        ExpressionStart position = expressionStartForBytecodeIndex(code_block, stackFrameBytecodeOffset(frame), stackFrameIsAsync(frame));
        if (position.known)
            return {position.line + 1, position.column + 1};
    }
    if (code_block)
        return shownSourcePosition(code_block->source().provider(), frame.computeLineAndColumn());
    auto engine = frame.computeLineAndColumn();
    return {int32_t(engine.line), int32_t(engine.column)};
}


bool stackFrameIsAsync(const JSC::StackFrame& frame)
{
    return !layout(frame).is_wasm_frame && layout(frame).wasm_function_index == async_frame_mark;
}
void markStackFrameAsync(JSC::StackFrame& frame)
{
    auto& fields = *reinterpret_cast<StackFrameLayout*>(&frame);
    if (!fields.is_wasm_frame)
        fields.wasm_function_index = async_frame_mark;
}
bool protectFrameCells(std::span<const JSC::StackFrame> frames, JSC::MarkedArgumentBuffer& protect)
{
    for (const JSC::StackFrame& frame : frames) {
        if (JSC::JSCell* callee = stackFrameCallee(frame))
            protect.append(callee);
        if (JSC::CodeBlock* code_block = frame.codeBlock())
            protect.append(code_block);
    }
    return !protect.hasOverflowed();
}
uint32_t stackFrameBytecodeOffset(const JSC::StackFrame& frame) { return layout(frame).bytecode_index.offset(); }
bool stackFrameHasValidBytecodeIndex(const JSC::StackFrame& frame) { return static_cast<bool>(layout(frame).bytecode_index); }
const JSC::Wasm::IndexOrName& stackFrameWasmIndexOrName(const JSC::StackFrame& frame) { return layout(frame).wasm_index_or_name; }

KivString kiv_string_from(const WTF::String& text)
{
    if (text.isEmpty())
        return KivString::empty();
    return KivString::adopt_engine(WTF::String(text).releaseImpl().leakRef());
}

WTF::String sourceProviderURL(JSC::SourceProvider* provider)
{
    if (!provider)
        return {};
    if (!provider->sourceURLDirective().isEmpty())
        return provider->sourceURLDirective();
    if (!provider->sourceURL().isEmpty())
        return provider->sourceURL();
    return provider->sourceOrigin().url().string();
}

bool sourceProviderHasURL(JSC::SourceProvider* provider)
{
    return provider && (!provider->sourceURLDirective().isEmpty() || !provider->sourceURL().isEmpty() || !provider->sourceOrigin().url().string().isEmpty());
}

WTF::String frameSourceURL(JSC::VM&, const JSC::StackFrame& frame)
{
    if (stackFrameIsWasm(frame))
        return "[wasm code]"_s;
    JSC::CodeBlock* code_block = frame.codeBlock();
    if (!code_block || codeBlockIsBuiltinText(code_block))
        return "[native code]"_s;
    if (auto class_source = defaultConstructorClassSource(code_block))
        return sourceProviderURL(class_source->provider());
    return sourceProviderURL(code_block->source().provider());
}

WTF::String calleeDisplayName(JSC::VM& vm, JSC::JSObject* callee)
{
    WTF::String name = plain_string_property(vm, callee, vm.propertyNames->name);
    if (!name.isEmpty())
        return name;
    // An accessor's `name` ("get x") is made on first read; until then the engine's display name
    // lacks the prefix, and a built-in accessor has none at all.
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(callee); function && !function->isHostFunction()
        && !JSC::isValidOffset(function->structure()->getConcurrently(vm.propertyNames->name.impl()))) {
        JSC::FunctionExecutable* executable = function->jsExecutable();
        if (executable->isGetter() || executable->isSetter()) {
            const JSC::Identifier& declared = executable->ecmaName();
            if (!declared.isEmpty() && !declared.isPrivateName())
                return makeString(executable->isGetter() ? "get "_s : "set "_s, declared.string());
        }
    }
    name = JSC::getCalculatedDisplayName(vm, callee);
    // The body of a built-in async function has no name of its own: it shows its function's.
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(callee); name.isEmpty() && function && !function->isHostFunction()
        && function->jsExecutable()->isBuiltinFunction() && isAsyncFunctionBodyParseMode(function->jsExecutable()->parseMode()))
        return function->jsExecutable()->ecmaName().string();
    return name;
}

WTF::String frameFunctionName(JSC::VM& vm, JSC::JSGlobalObject*, const JSC::StackFrame& frame, FrameNameMode mode, uint32_t* flags,
    const JSC::StackFrame* caller)
{
    uint32_t local_flags = 0;
    uint32_t& out = flags ? *flags : local_flags;
    JSC::JSCell* callee = stackFrameCallee(frame);

    if (mode == FrameNameMode::ByCalleeProperties) {
        if (stackFrameIsWasm(frame) || !callee || !callee->isObject())
            return {};
        auto* object = JSC::jsCast<JSC::JSObject*>(callee);
        WTF::String name = plain_string_property(vm, object, vm.propertyNames->name);
        if (name.isEmpty())
            name = plain_string_property(vm, object, vm.propertyNames->displayName);
        if (name.isEmpty()) {
            if (auto* internal = JSC::jsDynamicCast<JSC::InternalFunction*>(object))
                name = internal->name();
            else if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object)) {
                name = function->name(vm);
                if (name.isEmpty() && !function->isHostFunction())
                    name = function->jsExecutable()->ecmaName().string();
            }
        }
        if (!name.isEmpty() && (JSC::jsDynamicCast<JSC::JSFunction*>(object) || JSC::jsDynamicCast<JSC::InternalFunction*>(object)))
            out |= FrameNameFunction;
        return name;
    }

    WTF::String name;
    bool is_constructor = false;
    JSC::CodeBlock* code_block = stackFrameIsWasm(frame) ? nullptr : frame.codeBlock();
    if (code_block) {
        JSC::CodeType type = code_block->codeType();
        if (type == JSC::EvalCode || type == JSC::FunctionCode) {
            out |= type == JSC::EvalCode ? FrameNameEval : FrameNameFunction;
            if (callee && callee->isObject()) {
                name = calleeDisplayName(vm, JSC::jsCast<JSC::JSObject*>(callee));
                if (code_block->unlinkedCodeBlock()->isBuiltinFunction())
                    out |= FrameNameBuiltin;
            }
            if (name.isEmpty() && type == JSC::FunctionCode) {
                if (auto* executable = JSC::jsDynamicCast<JSC::FunctionExecutable*>(code_block->ownerExecutable()))
                    name = executable->ecmaName().string();
            }
        }
        is_constructor = code_block->specializationKind() == JSC::CodeSpecializationKind::CodeForConstruct;
    } else if (!stackFrameIsWasm(frame) && callee && callee->isObject()) {
        name = calleeDisplayName(vm, JSC::jsCast<JSC::JSObject*>(callee));
        is_constructor = stackFrameIsNativeConstruction(frame, caller);
    }
    if ((out & FrameNameConstructorPrefix) && is_constructor && !name.isEmpty())
        return makeString("new "_s, name);
    return name;
}

namespace {

ExpressionStart expression_start(JSC::CodeBlock* code_block, uint32_t bytecode_offset, bool from_start)
{
    JSC::BytecodeIndex index(bytecode_offset);
    auto entry = code_block->expressionInfoForBytecodeIndex(index);
    // The engine's entry is already shifted by the executable's first line, start column and offset.
    int32_t line = int32_t(entry.lineColumn.line) - 1;
    int32_t column = int32_t(entry.lineColumn.column);
    int32_t offset = int32_t(entry.divot);
    if (!from_start && !is_construct_instruction(code_block, index))
        return {line, std::max(column - 1, 0), offset};

    int32_t start = int32_t(entry.startOffset);
    if (offset < start)
        return {0, 0, 0, false};
    if (column - start >= 1)
        return {line, column - start - 1, offset - start};
    StringView source = code_block->source().provider()->source();
    if (!source.is8Bit())
        return {0, 0, 0, false};
    int32_t begin = offset - start;
    for (int32_t i = begin; i < offset && i < int32_t(source.length()); ++i) {
        if (source[i] == '\n')
            --line;
    }
    int32_t line_start = begin;
    while (line_start > 0 && source[line_start - 1] != '\n')
        --line_start;
    return {std::max(line, 0), begin - line_start, begin};
}


bool is_identifier_part(char16_t c) { return c == '_' || c == '$' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }

bool is_await_keyword_at(StringView source, int32_t begin)
{
    constexpr std::string_view keyword = "await";
    int32_t end = begin + int32_t(keyword.size());
    if (begin < 0 || end > int32_t(source.length()) || (begin > 0 && is_identifier_part(source[begin - 1]))
        || (end < int32_t(source.length()) && is_identifier_part(source[end])))
        return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (source[begin + int32_t(i)] != char16_t(keyword[i]))
            return false;
    }
    return true;
}

// An engine with its own place for an await starts the expression at the `await` keyword, where the
// function waits, as node shows it (the inner one of `await await p`). An older engine keeps only
// the operand's place: the keyword right before the operand (across blanks, line breaks and opening
// parentheses) is the await's. Without one the operand's start stays.
ExpressionStart await_keyword_before(JSC::CodeBlock* code_block, ExpressionStart operand)
{
    JSC::SourceProvider* provider = code_block->source().provider();
    if (!provider || operand.source_offset <= 0)
        return operand;
    StringView source = provider->source();
    if (is_await_keyword_at(source, operand.source_offset))
        return operand;
    int32_t at = std::min<int32_t>(operand.source_offset, int32_t(source.length()));
    int32_t lines = 0;
    while (at > 0) {
        char16_t c = source[at - 1];
        if (c == '\n')
            ++lines;
        else if (c != ' ' && c != '\t' && c != '\r' && c != '(')
            break;
        --at;
    }
    int32_t begin = at - int32_t(std::string_view("await").size());
    if (!is_await_keyword_at(source, begin))
        return operand;
    int32_t line_start = begin;
    while (line_start > 0 && source[line_start - 1] != '\n')
        --line_start;
    return {operand.line - lines, begin - line_start, begin};
}

// The engine places a property access (`a.b`, `a?.b`) at its dot; node at the property's name.
// The name's place when the expression at `at` starts with such a dot, else nothing.
std::optional<ExpressionStart> property_name_after_dot(JSC::CodeBlock* code_block, ExpressionStart at)
{
    JSC::SourceProvider* provider = code_block->source().provider();
    if (!provider || at.source_offset < 0)
        return std::nullopt;
    StringView source = provider->source();
    int32_t length = int32_t(source.length());
    int32_t offset = at.source_offset;
    if (offset + 1 < length && source[offset] == '?' && source[offset + 1] == '.')
        offset += 2;
    else if (offset < length && source[offset] == '.')
        offset += 1;
    else
        return std::nullopt;
    int32_t lines = 0;
    while (offset < length && (source[offset] == ' ' || source[offset] == '\t' || source[offset] == '\r' || source[offset] == '\n')) {
        if (source[offset] == '\n')
            ++lines;
        ++offset;
    }
    if (offset >= length || (source[offset] != '#' && !is_identifier_part(source[offset])) || (source[offset] >= '0' && source[offset] <= '9'))
        return std::nullopt;
    int32_t line_start = offset;
    while (line_start > 0 && source[line_start - 1] != '\n')
        --line_start;
    return ExpressionStart {at.line + lines, offset - line_start, offset};
}

// The operator of an assignment (`=`, `+=`, `??=`, `++`...) that follows the property name at
// `name` on the same line, else nothing.
std::optional<ExpressionStart> assignment_operator_after_name(JSC::CodeBlock* code_block, ExpressionStart name)
{
    StringView source = code_block->source().provider()->source();
    int32_t length = int32_t(source.length());
    int32_t offset = name.source_offset;
    if (offset < length && source[offset] == '#')
        ++offset;
    while (offset < length && is_identifier_part(source[offset]))
        ++offset;
    while (offset < length && (source[offset] == ' ' || source[offset] == '\t'))
        ++offset;
    int32_t at = offset;
    auto c = [&](int32_t i) -> char16_t { return i < length ? source[i] : 0; };
    bool is_operator = false;
    if (c(at) == '=')
        is_operator = c(at + 1) != '=' && c(at + 1) != '>';
    else if ((c(at) == '+' || c(at) == '-') && c(at + 1) == c(at))
        is_operator = true;
    else {
        // Compound assignments: one to three operator characters, then `=` (not `==`).
        int32_t end = at;
        while (end < length && end - at < 3 && WTF::StringView("+-*/%&|^<>?"_s).contains(source[end]))
            ++end;
        is_operator = end > at && c(end) == '=' && c(end + 1) != '=';
    }
    if (!is_operator)
        return std::nullopt;
    return ExpressionStart {name.line, name.column + (at - name.source_offset), at};
}

// The engine places a call at the end of its callee; node at the name called (`f` of `f()` and
// `a.f()`). The name's place when one ends right at `at`, else nothing (a tagged template stays at
// its template, as node has it).
std::optional<ExpressionStart> callee_name_before_parenthesis(JSC::CodeBlock* code_block, ExpressionStart at)
{
    JSC::SourceProvider* provider = code_block->source().provider();
    if (!provider || at.source_offset <= 0)
        return std::nullopt;
    StringView source = provider->source();
    int32_t offset = at.source_offset;
    if (offset >= int32_t(source.length()) || source[offset] == '`' || is_identifier_part(source[offset]))
        return std::nullopt;
    int32_t begin = offset;
    while (begin > 0 && is_identifier_part(source[begin - 1]))
        --begin;
    // A private method's call, and a call of a literal (`null()`), stay at the parenthesis, as node
    // has them.
    if (begin == offset || (source[begin] >= '0' && source[begin] <= '9') || (begin > 0 && source[begin - 1] == '#'))
        return std::nullopt;
    StringView name = source.substring(begin, offset - begin);
    if (name == "null"_s || name == "true"_s || name == "false"_s || name == "this"_s)
        return std::nullopt;
    return ExpressionStart {at.line, at.column - (offset - begin), begin};
}

}  // namespace

namespace {

// Few sources are shifted (one per vm.compileFunction call alive), and only formatting looks here.
std::mutex shifts_lock;
std::atomic<size_t> shift_count { 0 };
std::unordered_map<const JSC::SourceProvider*, SourcePositionShift>& shifts()
{
    static auto* map = new std::unordered_map<const JSC::SourceProvider*, SourcePositionShift>();
    return *map;
}

ExpressionStart shifted(JSC::CodeBlock* code_block, ExpressionStart start)
{
    if (!shift_count.load(std::memory_order_relaxed) || !start.known)
        return start;
    auto class_source = defaultConstructorClassSource(code_block);
    JSC::SourceProvider* provider = class_source ? class_source->provider() : code_block->source().provider();
    ShownPosition shown = shownSourcePosition(provider, {uint32_t(start.line) + 1, uint32_t(start.column) + 1});
    return {shown.line - 1, shown.column - 1, start.source_offset};
}

ExpressionStart engine_expression_start(JSC::CodeBlock* code_block, uint32_t bytecode_offset, bool awaiting);

}  // namespace

void setSourcePositionShift(const JSC::SourceProvider* provider, SourcePositionShift shift)
{
    std::lock_guard locker(shifts_lock);
    if (shifts().insert_or_assign(provider, shift).second)
        shift_count.fetch_add(1, std::memory_order_relaxed);
}

void clearSourcePositionShift(const JSC::SourceProvider* provider)
{
    if (!shift_count.load(std::memory_order_relaxed))
        return;
    std::lock_guard locker(shifts_lock);
    if (shifts().erase(provider))
        shift_count.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t hiddenFirstLineLength(const JSC::SourceProvider* provider)
{
    if (!provider || !shift_count.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard locker(shifts_lock);
    auto found = shifts().find(provider);
    if (found == shifts().end() || found->second.column_line != 1 || found->second.columns >= 0)
        return 0;
    return uint32_t(-int64_t(found->second.columns));
}

namespace {

// Held only while the dev server's server code is alive; the URL road checks the count alone.
std::mutex provider_maps_lock;
std::atomic<size_t> provider_map_count { 0 };
std::unordered_map<const JSC::SourceProvider*, ProviderSourceMap*>& provider_maps()
{
    static auto* map = new std::unordered_map<const JSC::SourceProvider*, ProviderSourceMap*>();
    return *map;
}

}  // namespace

void setProviderSourceMap(const JSC::SourceProvider* provider, ProviderSourceMap* map)
{
    std::lock_guard locker(provider_maps_lock);
    if (provider_maps().insert_or_assign(provider, map).second)
        provider_map_count.fetch_add(1, std::memory_order_relaxed);
}

void clearProviderSourceMap(const JSC::SourceProvider* provider)
{
    std::lock_guard locker(provider_maps_lock);
    if (provider_maps().erase(provider))
        provider_map_count.fetch_sub(1, std::memory_order_relaxed);
}

JSC::SourceProvider* frameSourceProvider(const JSC::StackFrame& frame)
{
    if (stackFrameIsWasm(frame))
        return nullptr;
    JSC::CodeBlock* code_block = frame.codeBlock();
    if (!code_block || codeBlockIsBuiltinText(code_block))
        return nullptr;
    if (auto class_source = defaultConstructorClassSource(code_block))
        return class_source->provider();
    return code_block->source().provider();
}

bool remapThroughProviderSourceMap(const JSC::StackFrame& engine_frame, HostStackFrame& frame)
{
    if (!provider_map_count.load(std::memory_order_relaxed) || !frame.has_position())
        return false;
    const JSC::SourceProvider* provider = frameSourceProvider(engine_frame);
    if (!provider)
        return false;
    // The lookup runs under the lock: a provider going away on another thread waits for it.
    std::lock_guard locker(provider_maps_lock);
    auto found = provider_maps().find(provider);
    if (found == provider_maps().end())
        return false;
    int32_t line = frame.position.line;
    int32_t column = frame.position.column;
    std::string source;
    if (found->second->mapPosition(line, column, source)) {
        frame.position.line = line;
        frame.position.column = column;
        if (!source.empty()) {
            frame.source_url.deref();
            frame.source_url = KivString__fromUTF8(source.data(), source.size());
        }
    }
    frame.remapped = true;
    return true;
}


ShownPosition shownSourcePosition(const JSC::SourceProvider* provider, JSC::LineColumn position)
{
    ShownPosition shown { int32_t(position.line), int32_t(position.column) };
    if (!provider || !shift_count.load(std::memory_order_relaxed))
        return shown;
    SourcePositionShift shift;
    {
        std::lock_guard locker(shifts_lock);
        auto found = shifts().find(provider);
        if (found == shifts().end())
            return shown;
        shift = found->second;
    }
    if (position.line == shift.column_line)
        shown.column = int32_t(std::max<int64_t>(int64_t(position.column) + shift.columns, 1));
    shown.line = int32_t(int64_t(position.line) + shift.lines);
    return shown;
}

ExpressionStart expressionStartForBytecodeIndex(JSC::CodeBlock* code_block, uint32_t bytecode_offset, bool awaiting)
{
    return shifted(code_block, engine_expression_start(code_block, bytecode_offset, awaiting));
}

namespace {

ExpressionStart engine_expression_start(JSC::CodeBlock* code_block, uint32_t bytecode_offset, bool awaiting)
{
    if (auto class_source = defaultConstructorClassSource(code_block))
        return {class_source->firstLine().zeroBasedInt(), class_source->startColumn().zeroBasedInt(), class_source->startOffset()};
    if (awaiting)
        return await_keyword_before(code_block, expression_start(code_block, bytecode_offset, true));
    ExpressionStart at = expression_start(code_block, bytecode_offset, false);
    if (!at.known)
        return at;
    // Where node shows them: a `new` expression at `new` (done above), a call at the name called,
    // a property access at the property's name.
    JSC::BytecodeIndex index(bytecode_offset);
    if (is_construct_instruction(code_block, index))
        return at;
    // A name read through the scope (an undeclared global, a binding in its dead zone) is placed at
    // the engine's end of the name; node places it at its start. A write stays at its operator.
    if (is_scope_name_instruction(code_block, index))
        return expression_start(code_block, bytecode_offset, true);
    if (is_call_instruction(code_block, index)) {
        auto name = callee_name_before_parenthesis(code_block, at);
        return name ? *name : at;
    }
    auto name = property_name_after_dot(code_block, at);
    if (!name)
        return at;
    // A setter's caller: node places an assignment to the property at its operator.
    const auto& instructions = code_block->instructions();
    if (index.offset() < instructions.size() && instructions.at(index)->opcodeID() == JSC::op_put_by_id) {
        if (auto assignment = assignment_operator_after_name(code_block, *name))
            return *assignment;
    }
    return *name;
}

}  // namespace

WTF::String formatStackTrace(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global, const WTF::String& name,
    const WTF::String& message, uint32_t& line, uint32_t& column, WTF::String& source_url, std::span<const JSC::StackFrame> frames,
    JSC::JSObject* error)
{
    WTF::StringBuilder text;
    if (!name.isEmpty()) {
        text.append(name);
        if (!message.isEmpty())
            text.append(": "_s, message);
    } else {
        text.append(message);
    }

    bool syntax_line_remapped = false;
    auto* error_instance = error ? JSC::jsDynamicCast<JSC::ErrorInstance*>(error) : nullptr;
    // An error without a place of its own (a script's `new SyntaxError()`) gets no parse line.
    if (error_instance && error_instance->errorType() == JSC::ErrorType::SyntaxError && !source_url.isEmpty()
        && (frames.empty() || frameSourceURL(vm, frames[0]) != source_url)) {
        // The error's own column only steers the mapping (a name on a later line of a statement
        // maps to its own line); the line written has none.
        HostStackFrame frame;
        frame.position.line = int32_t(line);
        frame.position.column = int32_t(column);
        frame.source_url = kiv_string_from(source_url);
        // A frameless place already mapped to the authored file (a link error's) carries the
        // printed one as originalLine and originalColumn.
        bool mapped = frames.empty() && error_instance->getDirect(vm, JSC::Identifier::fromString(vm, "originalColumn"_s));
        if (global && !mapped)
            remap(global, &frame, 1);
        text.append("\n    at <parse> ("_s);
        text.append(frame.remapped ? frame.source_url.toWTFString() : source_url);
        text.append(':');
        if (frame.remapped) {
            error->putDirect(vm, JSC::Identifier::fromString(vm, "originalLine"_s), JSC::jsNumber(line + 1), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
            line = uint32_t(std::max(frame.position.line, 0));
            append_number(text, int64_t(line) + 1);
            syntax_line_remapped = true;
        } else {
            append_number(text, int64_t(line) + 1);
        }
        text.append(')');
        frame.clear();
    }

    auto shown = shownStackFrames(frames);
    size_t count = shown.size();
    if (count) {
        WTF::Vector<std::pair<int32_t, int32_t>, 8> positions;
        WTF::Vector<WTF::String, 8> urls;
        WTF::Vector<HostStackFrame, 8> host_frames;
        positions.grow(count);
        urls.grow(count);
        host_frames.grow(count);
        bool any_marked = false;
        for (size_t i = 0; i < count; ++i) {
            const JSC::StackFrame& frame = *shown[i].frame;
            bool has_code = stackFrameHasShownCode(frame);
            if (has_code) {
                auto line_column = stackFrameLineColumn(frame);
                positions[i] = {line_column.line, line_column.column};
            } else {
                positions[i] = {0, 0};
            }
            urls[i] = frameSourceURL(vm, frame);
            JSC::JSCell* callee = stackFrameCallee(frame);
            JSC::JSGlobalObject* frame_global = !stackFrameIsWasm(frame) && callee && callee->isObject()
                ? JSC::jsCast<JSC::JSObject*>(callee)->globalObject() : lexical_global;
            bool marked = !urls[i].isEmpty() && (frame_global == global || (!error && !lexical_global && global));
            if (marked) {
                any_marked = true;
                host_frames[i].position.line = positions[i].first - 1;
                host_frames[i].position.column = positions[i].second - 1;
                host_frames[i].source_url = kiv_string_from(urls[i]);
                remapThroughProviderSourceMap(frame, host_frames[i]);
            }
        }
        if (any_marked)
            remap(global, host_frames.mutableSpan().data(), count);

        text.append('\n');
        bool first = true;
        for (size_t i = 0; i < count; ++i) {
            const JSC::StackFrame& frame = *shown[i].frame;
            uint32_t flags = FrameNameConstructorPrefix;
            FrameNameMode name_mode = error ? FrameNameMode::ByCode : FrameNameMode::ByCalleeProperties;
            WTF::String function_name = frameFunctionName(vm, global, frame, name_mode, &flags, shown[i].caller);
            if (function_name.isEmpty() && shown[i].outer)
                function_name = frameFunctionName(vm, global, *shown[i].outer, name_mode, &flags);
            // 0-based; -1 where the frame has no place. A frame with code always has one, and its
            // line may be above the first (a vm script's negative offset).
            int64_t frame_line = -1;
            int64_t frame_column = -1;
            WTF::String url = urls[i];
            bool has_code = stackFrameHasShownCode(frame);
            if (has_code) {
                HostStackFrame& host = host_frames[i];
                if (host.remapped) {
                    frame_line = host.position.line;
                    frame_column = host.position.column;
                    url = host.source_url.toWTFString();
                } else {
                    frame_line = int64_t(positions[i].first) - 1;
                    frame_column = int64_t(positions[i].second) - 1;
                }
                if (first) {
                    first = false;
                    if (!syntax_line_remapped) {
                        line = uint32_t(std::max<int64_t>(frame_line, 0));
                        column = uint32_t(std::max<int64_t>(frame_column, 0));
                        source_url = url;
                        if (error && host.remapped) {
                            error->putDirect(vm, JSC::Identifier::fromString(vm, "originalLine"_s), JSC::jsNumber(positions[i].first), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
                            error->putDirect(vm, JSC::Identifier::fromString(vm, "originalColumn"_s), JSC::jsNumber(positions[i].second), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
                        }
                    }
                }
            }
            // Unnamed functions print as their place alone and built-in frames as "(<anonymous>)",
            // the forms node prints: tools that filter node's frames (jest's code frame, stack-utils)
            // would otherwise drop a test's own frame and keep the built-in ones.
            if (function_name.isEmpty() && (flags & FrameNameEval))
                function_name = "<anonymous>"_s;
            if (!stackFrameIsWasm(frame) && url == "[native code]"_s)
                url = "<anonymous>"_s;
            if (url.isEmpty())
                url = (flags & FrameNameBuiltin) ? "native"_s : "unknown"_s;

            text.append("    at "_s);
            // A module waiting at a top-level await has no name: it shows as "async" and its place,
            // as node shows it.
            if (stackFrameIsAsync(frame))
                text.append("async "_s);
            if (!function_name.isEmpty())
                text.append(function_name, " ("_s);
            text.append(url);
            // As V8 prints a place: no line number is line 0, which takes its column with it.
            if (has_code && frame_line != -1) {
                text.append(':');
                append_number(text, frame_line + 1);
                if (frame_column >= 0) {
                    text.append(':');
                    append_number(text, frame_column + 1);
                }
            }
            if (!function_name.isEmpty())
                text.append(')');
            if (i + 1 < count)
                text.append('\n');
        }
        for (auto& host : host_frames)
            host.clear();
    }
    return text.toString();
}

WTF::String formatStackTraceForError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSGlobalObject* lexical_global, uint32_t& line,
    uint32_t& column, WTF::String& source_url, std::span<const JSC::StackFrame> frames, JSC::JSObject* error)
{
    return formatStackTextForError(vm, lexical_global, global, frames, line, column, source_url, error);
}

}  // namespace kiv
