// The exception record: a thrown value turned into plain fields and frames for the runtime's error
// output, and V8-style stack text parsed back into frames.
#include <fcntl.h>

#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/StackFrame.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "engine/conversions.h"
#include "engine/stack_traces.h"
#include "engine/stack_frame_places.h"
#include "engine/stack_traces_internal.h"
#include "sys/file_helpers.h"

namespace kiv {

// Drops the frame's hold on its two strings, then puts each field back to its default, so the same
// slot can be cleared again or filled anew. The strings go first because the assignment overwrites
// the handles to them.
void HostStackFrame::clear()
{
    function_name.deref();
    source_url.deref();
    *this = HostStackFrame();
}

void HostStackTrace::set_referenced_source_provider(JSC::SourceProvider* provider)
{
    // The new provider is referenced before the old one is released. Setting the provider that is
    // already held, with this as its last reference, would otherwise destroy it before it was
    // taken again.
    if (provider)
        provider->ref();
    if (referenced_source_provider)
        ThreadSafeRefCounted__deref(referenced_source_provider);
    referenced_source_provider = provider;
}

// Points the record at arrays that live inside this object, so the record must not be used after
// the object is gone.
OwnedHostException::OwnedHostException()
{
    for (auto& line : m_source_lines)
        line = KivString::empty();
    // A line number of -1 marks a slot that holds no source line.
    for (auto& number : m_source_line_numbers)
        number = -1;
    record.stack.frames = m_frames;
    record.stack.frames_cap = frame_capacity;
    record.stack.source_lines = m_source_lines;
    record.stack.source_line_numbers = m_source_line_numbers;
    // This value is a limit and a switch at once: frameSourcePosition gathers lines only when it
    // is above 1.
    record.stack.source_lines_to_collect = source_line_capacity;
}

OwnedHostException::~OwnedHostException() { HostException__release(&record); }

// Gives up what the record holds and leaves each slot in its empty state, so a second call finds
// only empty strings, cleared frames and no provider.
void HostException__release(HostException* record)
{
    for (KivString* string : {&record->syscall, &record->code, &record->path, &record->name, &record->message, &record->core_string}) {
        string->deref();
        *string = KivString::empty();
    }
    HostStackTrace& stack = record->stack;
    // The loop runs to the capacity and not to frames_len, because a filling that stops early can
    // leave a URL in frame 0 while frames_len is still 0.
    for (uint8_t i = 0; i < stack.frames_cap && stack.frames; ++i)
        stack.frames[i].clear();
    // Here too the capacity is the bound: source_lines_len can be set back to 0 while the slots
    // still hold lines, as happens after a source map was applied.
    for (uint8_t i = 0; i < stack.source_lines_to_collect && stack.source_lines; ++i) {
        stack.source_lines[i].deref();
        stack.source_lines[i] = KivString::empty();
        stack.source_line_numbers[i] = -1;
    }
    stack.frames_len = 0;
    stack.source_lines_len = 0;
    // The collected lines are views into the provider's text, so its reference is dropped only
    // after the views above have been emptied.
    stack.set_referenced_source_provider(nullptr);
}

namespace {

// Takes the place of a string the record already owns. The slot must hold a valid string, even if
// an empty one, since its old value is dereferenced first.
void replace(KivString& slot, const WTF::String& text)
{
    slot.deref();
    slot = kiv_string_from(text);
}

// A view into the provider's 8-bit text (the record references the provider).
KivString view_of(std::span<const LChar> characters)
{
    if (characters.empty())
        return KivString::empty();
    return KivString::host(HostString::latin1(reinterpret_cast<const char*>(characters.data()), characters.size()));
}

// After each read a getter's exception is cleared; the termination exception stops the filling.
bool clear_or_stop(JSC::VM& vm, JSC::CatchScope& scope)
{
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return true;
    // The termination exception stays pending, so the code further up still sees it. Callers must
    // return at once on false and run no more script.
    if (vm.isTerminationException(exception))
        return false;
    scope.clearException();
    return true;
}

// A plain value or an engine accessor; script-defined getters are not run.
JSC::JSValue read_without_getters(JSC::JSGlobalObject* global, JSC::JSObject* object, const JSC::Identifier& name)
{
    JSC::VM& vm = global->vm();
    // A VMInquiry lookup finds out what the property is without effects that script could observe.
    // An empty JSValue is returned for whatever may not be read, so callers test for that before
    // they ask for the type.
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::VMInquiry, &vm);
    if (!object->getPropertySlot(global, name, slot))
        return {};
    if (slot.isAccessor())
        return {};
    // The lookup passed through an object such as a Proxy, whose answer to an inquiry can't be
    // relied on, so the property counts as absent.
    if (slot.isTaintedByOpaqueObject())
        return {};
    if (slot.isValue())
        return slot.getValue(global, name);
    // A custom property is backed by native code. The inquiry slot has only told its kind, so it
    // is looked up again as an ordinary Get before its value is fetched, and dropped if that
    // lookup yields a script accessor.
    if (slot.isCustom()) {
        JSC::PropertySlot get_slot(object, JSC::PropertySlot::InternalMethodType::Get);
        if (object->getPropertySlot(global, name, get_slot) && !get_slot.isAccessor())
            return get_slot.getValue(global, name);
    }
    return {};
}

// Fills in the position of one frame and, when asked, the source lines that lead up to it.
// WebAssembly frames, builtins and frames without source text return early and leave the position
// as the caller had it.
void frameSourcePosition(const JSC::StackFrame& frame, HostStackTrace* stack, HostStackFramePosition& position, bool collect_lines)
{
    if (stackFrameIsWasm(frame))
        return;
    JSC::CodeBlock* code_block = frame.codeBlock();
    if (!code_block || codeBlockIsBuiltinText(code_block))
        return;
    // For a default constructor the class's own source is used where there is one, in place of the
    // code block's source.
    auto class_source = defaultConstructorClassSource(code_block);
    JSC::SourceProvider* provider = class_source ? class_source->provider() : code_block->source().provider();
    if (!provider)
        return;
    StringView source = provider->source();
    if (source.isNull())
        return;
    // Without a bytecode index there is no expression to look up: the offset becomes -1, and line
    // and column keep their earlier values.
    if (!stackFrameHasValidBytecodeIndex(frame)) {
        position.source_offset = -1;
        return;
    }
    ExpressionStart start = expressionStartForBytecodeIndex(code_block, stackFrameBytecodeOffset(frame), stackFrameIsAsync(frame));
    position.line = start.line;
    position.column = start.column;
    position.source_offset = start.source_offset;

    // Lines are handed out as views of 8-bit text, so a 16-bit source gets a position but no
    // lines.
    if (!collect_lines || !stack || !stack->source_lines || stack->source_lines_to_collect <= 1 || !source.is8Bit())
        return;
    // The reference is taken before the first view is made, because view_of copies nothing and the
    // text must outlive the record's lines.
    stack->set_referenced_source_provider(provider);
    std::span<const LChar> text = source.span8();
    // A negative offset counts as 0 and one past the end is cut to the text's size, which keeps
    // the two scans below within bounds.
    size_t offset = std::min<size_t>(size_t(std::max(start.source_offset, 0)), text.size());
    // Each line starts at the line break before it (kept, as the engine's text has it).
    size_t line_begin = offset;
    while (line_begin > 0 && text[line_begin - 1] != '\n')
        --line_begin;
    size_t line_end = offset;
    while (line_end < text.size() && text[line_end] != '\n')
        ++line_end;
    // The first line may open with a wrapper's head that its shown columns leave out.
    const size_t hidden = std::min<size_t>(hiddenFirstLineLength(provider), text.size());
    // With the text "ab\ncd\nef" and offset 4, line_begin is 3, line_end is 5 and from is 2, so
    // the first view is "\ncd". The loop below then adds "ab" and stops, with two lines collected.
    size_t from = line_begin > 0 ? line_begin - 1 : hidden;
    uint8_t count = 0;
    stack->source_lines[count].deref();
    // The hidden head can reach beyond line_end on the first line. Taking the larger of the two
    // makes the view empty then, where a plain subtraction would wrap around.
    stack->source_lines[count] = view_of(text.subspan(from, std::max(line_end, from) - from));
    stack->source_line_numbers[count] = start.line;
    ++count;
    // Zero means that the first line of the text has been taken, which ends the loop below before
    // it starts.
    size_t end = line_begin > 0 ? from : 0;
    // Walks backwards, so slot 0 holds the frame's own line and the later slots the lines above
    // it.
    while (count < stack->source_lines_to_collect && end > 0) {
        size_t begin = end;
        while (begin > 0 && text[begin - 1] != '\n')
            --begin;
        size_t with_break = begin > 0 ? begin - 1 : std::min(hidden, end);
        stack->source_lines[count].deref();
        stack->source_lines[count] = view_of(text.subspan(with_break, end - with_break));
        stack->source_line_numbers[count] = start.line - count;
        ++count;
        end = begin > 0 ? with_break : 0;
    }
    stack->source_lines_len = count;
}

// Frames that come with an Exception, or straight from a caller, are named by the callee's display
// name. Frames kept by an error instance are named through the callee's properties.
enum class NameSource { DisplayName, CalleeProperties };

// Turns one engine frame into a record frame. The stack may be null, as it is for an outer frame
// that is converted just for its name; no source lines are gathered then.
void hostStackFrameFromEngineFrame(JSC::VM& vm, HostStackTrace* stack, const JSC::StackFrame& frame, HostStackFrame& target,
    bool first, JSC::JSGlobalObject* global, NameSource names)
{
    if (stackFrameIsWasm(frame)) {
        target.code_type = HostStackFrameCode::Wasm;
        replace(target.function_name, frameFunctionName(vm, global, frame, FrameNameMode::ByCode, nullptr));
        WTF::String url = frameSourceURL(vm, frame);
        // The placeholder URL is not a place to show, so source_url is left as it was.
        if (url != "[wasm code]"_s)
            replace(target.source_url, url);
        return;
    }
    replace(target.source_url, frameSourceURL(vm, frame));
    if (JSC::CodeBlock* code_block = frame.codeBlock()) {
        switch (code_block->codeType()) {
        case JSC::GlobalCode: target.code_type = HostStackFrameCode::Global; break;
        case JSC::EvalCode: target.code_type = HostStackFrameCode::Eval; break;
        case JSC::ModuleCode: target.code_type = HostStackFrameCode::Module; break;
        case JSC::FunctionCode:
            // The same function has separate code for calls and for construction, which is how
            // "new f()" is told from "f()".
            target.code_type = code_block->specializationKind() == JSC::CodeSpecializationKind::CodeForConstruct
                ? HostStackFrameCode::Constructor : HostStackFrameCode::Function;
            break;
        }
    }
    if (names == NameSource::CalleeProperties) {
        replace(target.function_name, frameFunctionName(vm, global, frame, FrameNameMode::ByCalleeProperties, nullptr));
    } else {
        JSC::JSCell* callee = stackFrameCallee(frame);
        // A callee that is no object leaves the name empty, and convert_frames may then fill it
        // from an outer frame.
        if (callee && callee->isObject())
            replace(target.function_name, calleeDisplayName(vm, JSC::jsCast<JSC::JSObject*>(callee)));
    }
    target.is_async = stackFrameIsAsync(frame);
    frameSourcePosition(frame, stack, target.position, first);
    // This must follow frameSourcePosition, since the map lookup is given the frame with its
    // generated place already filled in. Only the count of lines is reset; the views stay in their
    // slots until they are replaced or released.
    if (remapThroughProviderSourceMap(frame, target) && stack && first)
        stack->source_lines_len = 0; // the engine's lines are of the generated code
    (void)first;
}

// Writes frames from slot 0 on, up to frames_cap, and sets frames_len at the end. The slots must
// hold valid frames beforehand, as their strings are replaced and not just overwritten.
void convert_frames(JSC::VM& vm, std::span<const JSC::StackFrame> frames, JSC::JSGlobalObject* global, HostStackTrace* stack, NameSource names,
    bool collect_first_lines)
{
    // Native frames other than WebAssembly's have no place to show.
    auto shown = shownStackFrames(frames, [](const JSC::StackFrame& frame) { return stackFrameIsWasm(frame) || stackFrameHasShownCode(frame); },
        stack->frames_cap);
    uint8_t filled = 0;
    for (const ShownStackFrame& entry : shown) {
        HostStackFrame& target = stack->frames[filled];
        hostStackFrameFromEngineFrame(vm, stack, *entry.frame, target, collect_first_lines && filled == 0, global, names);
        // The index is kept from the engine's list, before frames were filtered out, so that
        // exceptionRecordFillSourcePositions can find the same engine frame again.
        target.engine_frame_index = int32_t(entry.index);
        if (entry.outer && !target.function_name.length()) {
            HostStackFrame outer;
            hostStackFrameFromEngineFrame(vm, nullptr, *entry.outer, outer, false, global, names);
            // Swapping moves the borrowed name over without touching reference counts. The clear
            // that follows then releases the outer frame's URL and the empty name it received.
            std::swap(target.function_name, outer.function_name);
            outer.clear();
        }
        ++filled;
    }
    stack->frames_len = filled;
}

// Rule for values that are no error instance.
void fill_from_other_value(JSC::JSGlobalObject* global, JSC::JSValue value, HostException* record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // With a termination already pending no property may be read, as that would run script again.
    if (scope.exception() && vm.isTerminationException(scope.exception()))
        return;
    if (value.isObject()) {
        JSC::JSObject* object = asObject(value);
        // Unlike read_without_getters, this is an ordinary read that can run getters and proxy
        // traps, hence the check after it and after the reads below.
        JSC::JSValue name = object->get(global, vm.propertyNames->name);
        if (!clear_or_stop(vm, scope))
            return;
        if (name.isString()) {
            WTF::String text = asString(name)->value(global);
            if (!clear_or_stop(vm, scope))
                return;
            replace(record->name, text);
            // The position in this table is the number stored as the record's type, so the order
            // matters: "Error" gives 0 and "TypeError" gives 5. Any other name leaves the type
            // unchanged.
            static constexpr ASCIILiteral types[] = {"Error"_s, "EvalError"_s, "RangeError"_s, "ReferenceError"_s, "SyntaxError"_s, "TypeError"_s, "URIError"_s, "AggregateError"_s};
            for (uint8_t i = 0; i < std::size(types); ++i) {
                if (text == types[i])
                    record->type = i;
            }
        }
        JSC::JSValue message = object->get(global, vm.propertyNames->message);
        if (!clear_or_stop(vm, scope))
            return;
        if (message.isString()) {
            WTF::String text = asString(message)->value(global);
            if (!clear_or_stop(vm, scope))
                return;
            replace(record->message, text);
        }
        // Frames from the engine win. The object's own sourceURL and line are used only when there
        // are none and a slot is free.
        if (record->stack.frames_len || !record->stack.frames_cap)
            return;
        HostStackFrame& frame = record->stack.frames[0];
        bool set = false;
        JSC::JSValue url = object->get(global, vm.propertyNames->sourceURL);
        if (!clear_or_stop(vm, scope))
            return;
        if (url.isString()) {
            replace(frame.source_url, asString(url)->value(global));
            if (!clear_or_stop(vm, scope))
                return;
            set = true;
        }
        JSC::JSValue line = object->get(global, vm.propertyNames->line);
        if (!clear_or_stop(vm, scope))
            return;
        if (line.isNumber()) {
            // Record positions count from 0 and the property from 1, so a line of 12 is stored as
            // 11.
            frame.position.line = int32_t(line.asNumber()) - 1;
            set = true;
            // A numeric originalLine takes precedence over line, though it is looked at only when
            // line is a number too.
            JSC::JSValue original = object->get(global, JSC::Identifier::fromString(vm, "originalLine"_s));
            if (!clear_or_stop(vm, scope))
                return;
            if (original.isNumber())
                frame.position.line = int32_t(original.asNumber()) - 1;
        }
        // Either a URL or a line is enough to make this a frame.
        if (set)
            record->stack.frames_len = 1;
        return;
    }
    if (value.isString()) {
        WTF::String text = asString(value)->value(global);
        clear_or_stop(vm, scope);
        replace(record->message, text);
        return;
    }
    // Converting a symbol to a string throws a TypeError, so its description is taken instead.
    if (value.isSymbol()) {
        auto description = asSymbol(value)->description();
        replace(record->message, description);
        return;
    }
    // What remains are primitives such as numbers, booleans, null and undefined, which read as
    // String(value) would give them: null becomes "null".
    WTF::String text = value.toWTFString(global);
    if (!clear_or_stop(vm, scope) || text.isNull())
        return;
    replace(record->message, text);
}

// Line `line` (0-based) of the file at `path`, without its line break; null when it cannot be read.
WTF::String authored_line(const WTF::String& path, int32_t line)
{
    // Only absolute paths are read; a URL with a scheme or a relative name yields null.
    if (line < 0 || !path.startsWith('/'))
        return {};
    auto utf8 = path.utf8();
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, std::string_view(utf8.data(), utf8.length()));
    if (!text)
        return {};
    std::string_view rest = *text;
    for (int32_t i = 0; i < line; ++i) {
        size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return {};
        rest.remove_prefix(end + 1);
    }
    // On a last line without a break, find returns npos and substr keeps everything that is left.
    rest = rest.substr(0, rest.find('\n'));
    if (rest.ends_with('\r'))
        rest.remove_suffix(1);
    // Bytes that are not valid UTF-8 give a null string, which the caller treats like a file that
    // couldn't be read.
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(rest.data()), rest.size()));
}

// Looks for frames in a fixed order: those given by the caller, the error's own, the text of its
// stack property, and last a single frame from its sourceURL, line and column. The first source
// that yields frames ends the search.
void fill_from_error_instance(JSC::JSGlobalObject* global, JSC::ErrorInstance* error, std::span<const JSC::StackFrame> outside_frames,
    HostException* record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    bool has_engine_frames = false;
    if (!outside_frames.empty()) {
        convert_frames(vm, outside_frames, global, &record->stack, NameSource::DisplayName, false);
        has_engine_frames = true;
    } else if (auto* own = errorFramesForOutput(vm, error); own && !own->isEmpty()) {
        convert_frames(vm, std::span<const JSC::StackFrame>(own->span()), global, &record->stack, NameSource::CalleeProperties, false);
        has_engine_frames = true;
    }

    uint8_t type = uint8_t(error->errorType());
    // Only 0 to 7 are carried over as they are; a higher engine type is recorded as a plain Error.
    // Stack overflow and out of memory are asked for separately and override the number.
    record->type = type <= 7 ? type : 0;
    if (error->isStackOverflowError())
        record->type = uint8_t(HostErrorType::StackOverflow);
    else if (error->isOutOfMemoryError())
        record->type = uint8_t(HostErrorType::OutOfMemory);

    bool is_syntax = error->errorType() == JSC::ErrorType::SyntaxError;
    // A missing message property leaves the record's message alone. Syntax errors take the branch
    // below, which asks the engine for a sanitized message instead of reading the property here.
    if (error->isOutOfMemoryError() || !is_syntax) {
        JSC::JSValue message = error->getIfPropertyExists(global, vm.propertyNames->message);
        if (!clear_or_stop(vm, scope))
            return;
        if (message) {
            WTF::String text = message.toWTFString(global);
            if (!clear_or_stop(vm, scope))
                return;
            replace(record->message, text);
        }
    } else {
        replace(record->message, error->sanitizedMessageString(global));
        if (!clear_or_stop(vm, scope))
            return;
    }
    replace(record->name, error->sanitizedNameString(global));
    if (!clear_or_stop(vm, scope))
        return;
    record->runtime_type = uint16_t(error->runtimeTypeForCause());

    // The fields of a system error are read without running script getters, and a field of an
    // unexpected type is ignored. Syntax errors skip them.
    if (!is_syntax) {
        JSC::JSValue syscall = read_without_getters(global, error, JSC::Identifier::fromString(vm, "syscall"_s));
        if (!clear_or_stop(vm, scope))
            return;
        // The emptiness test has to come first: on 64-bit builds an empty JSValue passes for a
        // cell, and isString() would then follow a null pointer.
        if (syscall && syscall.isString())
            replace(record->syscall, asString(syscall)->value(global));
        JSC::JSValue code = read_without_getters(global, error, JSC::Identifier::fromString(vm, "code"_s));
        if (!clear_or_stop(vm, scope))
            return;
        if (code && (code.isString() || code.isNumber()))
            replace(record->code, code.toWTFString(global));
        JSC::JSValue path = read_without_getters(global, error, JSC::Identifier::fromString(vm, "path"_s));
        if (!clear_or_stop(vm, scope))
            return;
        if (path && path.isString())
            replace(record->path, asString(path)->value(global));
        JSC::JSValue fd = read_without_getters(global, error, JSC::Identifier::fromString(vm, "fd"_s));
        if (!clear_or_stop(vm, scope))
            return;
        if (fd && fd.isNumber())
            record->fd = fd.toInt32(global);
        JSC::JSValue errno_value = read_without_getters(global, error, JSC::Identifier::fromString(vm, "errno"_s));
        if (!clear_or_stop(vm, scope))
            return;
        if (errno_value && errno_value.isNumber())
            record->errno_code = errno_value.toInt32(global);
        clear_or_stop(vm, scope);
    }
    if (has_engine_frames)
        return;

    // A link error placed by the loader (its place in the authored file, kept with originalColumn)
    // prints as a build error does: the name's line with a caret under it, then the place.
    bool placed_link_error = is_syntax && error->getDirect(vm, JSC::Identifier::fromString(vm, "originalColumn"_s));
    // An empty value here skips the text parsing, so a placed link error gets its frame from its
    // properties below.
    JSC::JSValue stack = placed_link_error ? JSC::JSValue() : error->getIfPropertyExists(global, vm.propertyNames->stack);
    if (!clear_or_stop(vm, scope))
        return;
    // A stack property that refers back to the error itself ends the filling without frames.
    if (stack && stack == JSC::JSValue(error))
        return;
    if (stack && stack.isString()) {
        WTF::String text = asString(stack)->value(global);
        if (!clear_or_stop(vm, scope))
            return;
        if (!text.isEmpty()) {
            // Both string widths go to the same parser template, so the text needs no conversion
            // first.
            if (text.is8Bit())
                parseStackText(std::string_view(reinterpret_cast<const char*>(text.span8().data()), text.length()), &record->stack);
            else
                parseStackText(std::u16string_view(reinterpret_cast<const char16_t*>(text.span16().data()), text.length()), &record->stack);
            // Text without a recognisable frame falls through to the sourceURL lookup below.
            if (record->stack.frames_len) {
                record->remapped = true;
                return;
            }
        }
    }
    if (record->stack.frames_len || !record->stack.frames_cap)
        return;
    JSC::JSValue url = read_without_getters(global, error, vm.propertyNames->sourceURL);
    if (!clear_or_stop(vm, scope))
        return;
    if (!url)
        return;
    HostStackFrame& frame = record->stack.frames[0];
    if (url.isString()) {
        replace(frame.source_url, asString(url)->value(global));
        JSC::JSValue column = read_without_getters(global, error, vm.propertyNames->column);
        if (!clear_or_stop(vm, scope))
            return;
        // As with lines, columns count from 1 in the property and from 0 in the record.
        if (column && column.isNumber())
            frame.position.column = int32_t(column.asNumber()) - 1;
        JSC::JSValue line = read_without_getters(global, error, vm.propertyNames->line);
        if (!clear_or_stop(vm, scope))
            return;
        if (line && line.isNumber()) {
            frame.position.line = int32_t(line.asNumber()) - 1;
            // The line's text comes from the error when it carries lineText. Only a placed link
            // error falls back to reading the file, at the 0-based line just stored.
            JSC::JSValue line_text = read_without_getters(global, error, JSC::Identifier::fromString(vm, "lineText"_s));
            if (!clear_or_stop(vm, scope))
                return;
            WTF::String text;
            if (line_text && line_text.isString())
                text = asString(line_text)->value(global);
            else if (placed_link_error)
                text = authored_line(asString(url)->value(global), frame.position.line);
            // A null or an empty text stores nothing, so the record then has a place but no source
            // line.
            if (!text.isNull() && record->stack.source_lines && record->stack.source_lines_to_collect) {
                if (!text.isEmpty()) {
                    replace(record->stack.source_lines[0], text);
                    record->stack.source_line_numbers[0] = frame.position.line;
                    record->stack.source_lines_len = 1;
                    record->remapped = true;
                }
            }
        }
    }
    // Reached whenever a sourceURL was found, even one that is no string; the frame then has no
    // URL or position of its own.
    record->stack.frames_len = 1;
    bool has_original = error->hasProperty(global, JSC::Identifier::fromString(vm, "originalLine"_s));
    clear_or_stop(vm, scope);
    frame.remapped = has_original;
}

// Unsigned decimal: leading white space, an optional "+", digits; trailing text ignored.
template<typename Char>
std::optional<uint32_t> parse_unsigned(std::basic_string_view<Char> text)
{
    // For example " +7" gives 7 and "12abc" gives 12, while "-3", "abc" and an empty text give
    // nothing.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
        // Checking after each digit keeps the value small enough that the 64-bit product can't
        // overflow. 4294967295 is accepted, 4294967296 is not.
        if (value > 0xffffffffull)
            return std::nullopt;
    }
    return uint32_t(value);
}

template<typename Char>
WTF::String to_wtf(std::basic_string_view<Char> text)
{
    if constexpr (sizeof(Char) == 1)
        return WTF::String(std::span(reinterpret_cast<const LChar*>(text.data()), text.size()));
    else
        return WTF::String(std::span(reinterpret_cast<const UChar*>(text.data()), text.size()));
}

template<typename Char>
bool equals(std::basic_string_view<Char> text, std::string_view ascii)
{
    if (text.size() != ascii.size())
        return false;
    for (size_t i = 0; i < ascii.size(); ++i) {
        if (text[i] != Char(ascii[i]))
            return false;
    }
    return true;
}

template<typename Char>
bool starts_with(std::basic_string_view<Char> text, std::string_view ascii)
{
    return text.size() >= ascii.size() && equals(text.substr(0, ascii.size()), ascii);
}

template<typename Char>
void parse_stack_text(std::basic_string_view<Char> text, HostStackTrace* stack)
{
    using View = std::basic_string_view<Char>;
    static constexpr Char marker[] = {'\n', ' ', ' ', ' ', ' ', 'a', 't', ' '};
    const View marker_view(marker, 8);
    size_t cursor = 0;
    while (stack->frames_len < stack->frames_cap) {
        // The cursor is at most the text's size, so the subtraction can't wrap.
        if (text.size() - cursor < 8)
            return;
        size_t found = text.find(marker_view, cursor);
        if (found == View::npos)
            return;
        size_t begin = found + 8;
        size_t end = text.find(Char('\n'), begin);
        if (end == View::npos)
            end = text.size();
        View frame_text = text.substr(begin, end - begin);
        if (frame_text.empty())
            return;
        // The cursor stops on the line break and not after it, because the next marker begins with
        // that break.
        cursor = end;

        View name;
        View url;
        uint32_t line = 0;
        uint32_t column = 0;
        // The search goes from the right, so parentheses inside a function's name stay part of the
        // name.
        size_t open = frame_text.rfind(Char('('));
        size_t close = frame_text.rfind(Char(')'));
        bool nameless_async = false;
        View location;
        if (open == View::npos || close == View::npos || close < open) {
            // A frame without a function name is its place alone (a module's top-level code).
            location = frame_text;
            if (starts_with(location, "async ")) {
                location.remove_prefix(6);
                nameless_async = true;
            }
        } else {
            location = frame_text.substr(open + 1, close - open - 1);
            // One character more is left out for the space before the parenthesis: in "f
            // (a.js:3:5)" open is 2 and the name is "f".
            name = open > 0 ? frame_text.substr(0, open - 1) : View();
        }
        {
            size_t last = location.rfind(Char(':'));
            if (last == View::npos) {
                url = location;
            } else {
                // At last == 0 there is nothing to the left to search, and last - 1 would wrap to
                // npos and search the whole text again.
                size_t second = last > 0 ? location.rfind(Char(':'), last - 1) : View::npos;
                if (second == View::npos) {
                    auto parsed = parse_unsigned(location.substr(last + 1));
                    if (parsed) {
                        url = location.substr(0, last);
                        line = *parsed;
                    } else {
                        url = location;
                    }
                } else {
                    auto parsed_line = parse_unsigned(location.substr(second + 1, last - second - 1));
                    auto parsed_column = parse_unsigned(location.substr(last + 1));
                    if (parsed_line) {
                        url = location.substr(0, second);
                        line = *parsed_line;
                        column = parsed_column.value_or(0);
                    } else if (parsed_column) {
                        url = location.substr(0, last);
                        line = *parsed_column;
                    } else {
                        url = location;
                    }
                }
            }
        }

        // Without parentheses only a place with its line (or "unknown") is a frame: other text ends
        // the frames.
        if (open == View::npos || close == View::npos || close < open) {
            if (!line && !equals(url, "unknown"))
                return;
        }

        bool is_global = false;
        bool is_async = nameless_async;
        bool is_constructor = false;
        // This label stands for top-level code, not for a function, so it is kept as the code type
        // and the name is emptied.
        if (equals(name, "global code")) {
            name = View();
            is_global = true;
        }
        // The prefixes come off in this order, so "async new X" sets both flags, and "new
        // <anonymous>" ends as a constructor without a name.
        if (starts_with(name, "async ")) {
            name.remove_prefix(6);
            is_async = true;
        }
        if (starts_with(name, "new ")) {
            name.remove_prefix(4);
            is_constructor = true;
        }
        if (equals(name, "<anonymous>"))
            name = View();

        HostStackFrame& frame = stack->frames[stack->frames_len];
        // A slot beyond frames_len can still hold strings from an earlier filling, and the
        // assignments below don't release them.
        frame.clear();
        // No engine frame stands behind parsed text; -1 makes exceptionRecordFillSourcePositions
        // pass this frame by.
        frame.engine_frame_index = -1;
        frame.function_name = kiv_string_from(to_wtf(name));
        frame.source_url = kiv_string_from(to_wtf(url));
        // A number that was not found is 0 here and so becomes -1.
        frame.position.line = int32_t(line) - 1;
        frame.position.column = int32_t(column) - 1;
        frame.position.source_offset = 0;
        frame.remapped = true;
        frame.is_async = is_async;
        frame.code_type = is_constructor ? HostStackFrameCode::Constructor : is_global ? HostStackFrameCode::Global : HostStackFrameCode::None;
        ++stack->frames_len;
    }
}

}  // namespace

void parseStackText(std::u16string_view text, HostStackTrace* stack) { parse_stack_text(text, stack); }
// Bytes are taken as Latin-1, one character each, so UTF-8 text has to be converted before it
// comes here.
void parseStackText(std::string_view latin1_text, HostStackTrace* stack) { parse_stack_text(latin1_text, stack); }

// Accepts an engine Exception, a bare error instance or any other value. Script getters may run
// while the fields are read, and a termination exception leaves the record partly filled.
void exceptionRecordFromValue(EncodedJSValue encoded, JSC::JSGlobalObject* global, HostException* record)
{
    JSC::JSValue value = bridge::decode(encoded);
    JSC::VM& vm = global->vm();
    if (!value) {
        record->type = 0;
        replace(record->name, "Error"_s);
        replace(record->message, "Unknown error"_s);
        return;
    }
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value)) {
        JSC::JSValue thrown = exception->value();
        std::span<const JSC::StackFrame> frames(exception->stack().span());
        if (auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(thrown)) {
            fill_from_error_instance(global, error, frames, record);
            return;
        }
        // The frames are converted first, because fill_from_other_value uses the object's
        // sourceURL and line only if frames_len is still 0.
        convert_frames(vm, frames, global, &record->stack, NameSource::DisplayName, false);
        fill_from_other_value(global, thrown, record);
        return;
    }
    if (auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(value)) {
        fill_from_error_instance(global, error, {}, record);
        return;
    }
    fill_from_other_value(global, value, record);
}

// Updates the positions of the recorded frames and collects source lines for frame 0.
void exceptionRecordAddSourcePositions(EncodedJSValue encoded, JSC::JSGlobalObject* global, HostException* record)
{
    exceptionRecordFillSourcePositions(encoded, global, record, 0, true);
}

// A second step for a record already filled from the same value: frames are matched by the engine
// index they stored. Only the frame numbered lines_frame can get source lines, and only if
// collect_lines is set.
void exceptionRecordFillSourcePositions(EncodedJSValue encoded, JSC::JSGlobalObject* global, HostException* record, uint8_t lines_frame,
    bool collect_lines)
{
    JSC::JSValue value = bridge::decode(encoded);
    if (!value || !value.isCell())
        return;
    const WTF::Vector<JSC::StackFrame>* frames = nullptr;
    JSC::JSValue wrapped;
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value)) {
        frames = &exception->stack();
        wrapped = exception->value();
    } else if (auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(value)) {
        frames = errorFramesForOutput(global->vm(), error);
    }
    if (frames) {
        for (uint8_t i = 0; i < record->stack.frames_len; ++i) {
            HostStackFrame& frame = record->stack.frames[i];
            // Leaves out frames parsed from text, which carry -1, and indexes beyond the list that
            // the value gives now.
            if (frame.engine_frame_index < 0 || size_t(frame.engine_frame_index) >= frames->size())
                continue;
            // Mapped through its provider's own map when collected: the engine's place is not the shown one.
            if (frame.remapped)
                continue;
            frameSourcePosition(frames->at(frame.engine_frame_index), &record->stack, frame.position, collect_lines && i == lines_frame);
        }
    }
    // A thrown value that is no error has its name and message read once more, so its getters can
    // run a second time. Frames already in the record are kept.
    if (wrapped && !JSC::jsDynamicCast<JSC::ErrorInstance*>(wrapped))
        fill_from_other_value(global, wrapped, record);
}

// Converts bare frames without a thrown value. The caller provides the slots and their capacity,
// and has to clear the frames afterwards to release their strings.
void stackTraceRecordFromFrames(std::span<const JSC::StackFrame> frames, JSC::JSGlobalObject* global, HostStackTrace* stack)
{
    convert_frames(global->vm(), frames, global, stack, NameSource::DisplayName, false);
}

}  // namespace kiv
