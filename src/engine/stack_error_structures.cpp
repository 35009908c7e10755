// Error instances whose `stack` the runtime formats. The engine materializes an error's `stack`,
// `line`, `column` and `sourceURL` on first access with its own text; the error structures of every
// runtime global object are replaced by ones of a class that takes the frames first and makes the
// V8-style text (or calls `Error.prepareStackTrace`) at that moment. Nothing is formatted before the
// first read, so throwing stays as cheap as the engine makes it.
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/LazyClassStructure.h>
#include <JavaScriptCore/StackFrame.h>

#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using StructureProperty = JSC::LazyProperty<JSC::JSGlobalObject, JSC::Structure>;

// The engine keeps the structure of a lazily made class private; these two reach it the standard way
// (an explicit instantiation may name private members).
StructureProperty& structure_property_of(JSC::LazyClassStructure& lazy);
uintptr_t& pointer_of(StructureProperty& property);

template<StructureProperty JSC::LazyClassStructure::*Member>
struct StructurePropertyAccess {
    friend StructureProperty& structure_property_of(JSC::LazyClassStructure& lazy) { return lazy.*Member; }
};
template struct StructurePropertyAccess<&JSC::LazyClassStructure::m_structure>;

template<uintptr_t StructureProperty::*Member>
struct PointerAccess {
    friend uintptr_t& pointer_of(StructureProperty& property) { return property.*Member; }
};
template struct PointerAccess<&StructureProperty::m_pointer>;

// Same layout and behaviour as the engine's error instance; only the materialization of the stack
// properties differs. Cells are made by the engine as plain error instances; the structure's class
// makes property access come here.
class StackErrorInstance final : public JSC::ErrorInstance {
public:
    using Base = JSC::ErrorInstance;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    DECLARE_INFO;

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ErrorInstanceType, StructureFlags), info());
    }

    static bool getOwnPropertySlot(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::PropertySlot&);
    static void getOwnSpecialPropertyNames(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyNameArray&, JSC::DontEnumPropertiesMode);
    static bool defineOwnProperty(JSC::JSObject*, JSC::JSGlobalObject*, JSC::PropertyName, const JSC::PropertyDescriptor&, bool should_throw);
    static bool put(JSC::JSCell*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::JSValue, JSC::PutPropertySlot&);
    static bool deleteProperty(JSC::JSCell*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::DeletePropertySlot&);
};

const JSC::ClassInfo StackErrorInstance::s_info = {"Error"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(StackErrorInstance)};

bool is_error_info_property(JSC::VM& vm, JSC::PropertyName name)
{
    const auto& names = vm.propertyNames;
    return name == names->stack || name == names->line || name == names->column || name == names->sourceURL;
}

// The error's frames, taken out of it while its info is materialized and kept for the runtime's
// error output afterwards (not in the engine's list: the engine counts the info as materialized).
class TakenFrames {
public:
    explicit TakenFrames(JSC::ErrorInstance* error)
        : m_error(error)
    {
        if (auto* list = error->stackTrace(); list && !list->isEmpty()) {
            WTF::Locker locker {error->cellLock()};
            frames = WTFMove(*list);
        }
    }
    ~TakenFrames()
    {
        if (!frames.isEmpty())
            keepErrorFramesForOutput(m_error, WTFMove(frames));
    }
    TakenFrames(const TakenFrames&) = delete;
    TakenFrames& operator=(const TakenFrames&) = delete;

    WTF::Vector<JSC::StackFrame> frames;

private:
    JSC::ErrorInstance* m_error;
};

// Set on errors whose text is settled (read, assigned, or taken over from the engine's own text):
// a later read does not look at the engine's text again.
void mark_settled(JSC::VM& vm, JSC::ErrorInstance* error)
{
    error->putDirect(vm, stackSettledName(vm), JSC::jsBoolean(true), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// The decimal number the text is, or -1 (also when it would not fit).
int64_t decimal_of(WTF::StringView text)
{
    if (text.isEmpty() || text.length() > 9)
        return -1;
    int64_t value = 0;
    for (auto character : text.codeUnits()) {
        if (character < '0' || character > '9')
            return -1;
        value = value * 10 + (character - '0');
    }
    return value;
}

// One line of the engine's own stack text: "name@url:line:column", "name@url" or "name@".
struct EngineFrameLine {
    WTF::String name;
    WTF::String url;
    int32_t line = -1;  // zero-based
    int32_t column = -1;
};

// The engine's text as frame lines; false when it is not in that form (a script's own text, or a
// stack that came with a cloned error).
bool parse_engine_text(const WTF::String& text, WTF::Vector<EngineFrameLine>& lines)
{
    bool any_position = false;
    for (WTF::StringView row : WTF::StringView(text).split('\n')) {
        if (row.isEmpty() || row[0] == ' ')
            return false;
        size_t at = row.find('@');
        if (at == WTF::notFound)
            return false;
        EngineFrameLine frame;
        frame.name = row.left(at).toString();
        WTF::StringView location = row.substring(at + 1);
        size_t last = location.reverseFind(':');
        size_t previous = last == WTF::notFound || !last ? WTF::notFound : location.reverseFind(':', last - 1);
        int64_t line = previous == WTF::notFound ? -1 : decimal_of(location.substring(previous + 1, last - previous - 1));
        int64_t column = previous == WTF::notFound ? -1 : decimal_of(location.substring(last + 1));
        if (line > 0 && column > 0) {
            frame.line = int32_t(line - 1);
            frame.column = int32_t(column - 1);
            location = location.left(previous);
            any_position = true;
        }
        frame.url = location.toString();
        if (frame.name == "global code"_s || frame.name == "module code"_s || frame.name == "eval code"_s)
            frame.name = WTF::String();
        lines.append(WTFMove(frame));
    }
    return any_position;
}

// The engine made the text itself: of a parse error (before any script saw the error) or while
// collecting garbage (a frame's code was about to go). It is rewritten into the runtime's form, its
// positions mapped as the runtime's own text would have them. A script's `prepareStackTrace` is not
// called for such text: its frames are gone.
void settle_engine_text(JSC::VM& vm, JSC::ErrorInstance* error)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    mark_settled(vm, error);
    JSC::JSValue stack = error->getDirect(vm, vm.propertyNames->stack);
    if (!stack || !stack.isString())
        return;
    WTF::String engine_text = asString(stack)->tryGetValue();
    WTF::Vector<EngineFrameLine> lines;
    if (engine_text.isNull() || !parse_engine_text(engine_text, lines))
        return;

    JSC::JSGlobalObject* global = error->globalObject();
    uint32_t line = 0;
    uint32_t column = 0;
    WTF::String url;
    JSC::JSValue own_url = error->getDirect(vm, vm.propertyNames->sourceURL);
    JSC::JSValue own_line = error->getDirect(vm, vm.propertyNames->line);
    if (own_url && own_url.isString())
        url = asString(own_url)->tryGetValue();
    if (own_line && own_line.isUInt32() && own_line.asUInt32())
        line = own_line.asUInt32() - 1;
    WTF::String header = formatStackTraceForError(vm, global, global, line, column, url, {}, error);
    if (scope.exception()) {
        if (!vm.isTerminationException(scope.exception()))
            scope.clearException();
        return;
    }

    WTF::Vector<HostStackFrame, 8> frames;
    frames.grow(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].url.isEmpty() || lines[i].line < 0)
            continue;
        frames[i].source_url = kiv_string_from(lines[i].url);
        frames[i].position.line = lines[i].line;
        frames[i].position.column = lines[i].column;
    }
    if (StackFrameRemapper remapper = stack_frame_remapper(); remapper && Host::is_runtime_global(global))
        remapper(JSC::jsCast<Host::GlobalObject*>(global), frames.mutableSpan().data(), frames.size());

    WTF::StringBuilder text;
    text.append(header);
    for (size_t i = 0; i < lines.size(); ++i) {
        const EngineFrameLine& frame = lines[i];
        HostStackFrame& mapped = frames[i];
        bool remapped = mapped.remapped && frame.line >= 0;
        WTF::String frame_url = remapped ? mapped.source_url.toWTFString() : frame.url;
        int32_t frame_line = remapped ? mapped.position.line : frame.line;
        int32_t frame_column = remapped ? mapped.position.column : frame.column;
        text.append("\n    at "_s);
        if (!frame.name.isEmpty())
            text.append(frame.name, " ("_s);
        // Built-in frames as the runtime's own text writes them.
        text.append(frame_url.isEmpty() ? "unknown"_s : frame_url == "[native code]"_s ? "<anonymous>"_s : frame_url);
        if (frame_line >= 0 && frame_column >= 0)
            text.append(':', frame_line + 1, ':', frame_column + 1);
        if (!frame.name.isEmpty())
            text.append(')');
        mapped.clear();
    }
    error->putDirect(vm, vm.propertyNames->stack, JSC::jsString(vm, text.toString()), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
}

// Materializes the error info with the runtime's text, once. False with an exception pending when
// `prepareStackTrace` threw (the error then has no `stack`: a later read does not retry).
bool materialize(JSC::VM& vm, JSC::ErrorInstance* error)
{
    // Every read of `stack` comes here: once the property exists there is nothing to do, unless the
    // engine put its own text there (the error then has no frame list).
    if (error->getDirectOffset(vm, vm.propertyNames->stack) != JSC::invalidOffset) {
        if (!error->stackTrace() && error->getDirectOffset(vm, stackSettledName(vm)) == JSC::invalidOffset)
            settle_engine_text(vm, error);
        return true;
    }
    auto scope = DECLARE_THROW_SCOPE(vm);
    TakenFrames taken(error);
    const WTF::Vector<JSC::StackFrame>& frames = taken.frames;
    // With its own list empty the engine only records that the info is materialized; false when
    // that happened before.
    if (!error->materializeErrorInfoIfNeeded(vm))
        return true;
    // The engine formatted the frames itself while collecting garbage, or the error came with its
    // text (a cloned one).
    if (frames.isEmpty() && error->getDirectOffset(vm, vm.propertyNames->stack) != JSC::invalidOffset) {
        settle_engine_text(vm, error);
        return true;
    }
    // The runtime owns the text from here on: when a frame's code dies later the engine drops the
    // frame list (and formats text nobody reads), which must not make a later read rewrite it.
    mark_settled(vm, error);

    // The frames left the error, which no longer keeps their cells: this list does while formatting.
    JSC::MarkedArgumentBuffer protect;
    if (!protectFrameCells(frames, protect)) {
        JSC::throwOutOfMemoryError(error->globalObject(), scope);
        return false;
    }
    // The position the engine would report: the first frame that has one (1-based).
    uint32_t line = 0;
    uint32_t column = 0;
    WTF::String url;
    for (const JSC::StackFrame& frame : frames) {
        if (frame.hasLineAndColumnInfo()) {
            auto line_column = stackFrameLineColumn(frame);
            // The engine's own place counts no line before the first.
            line = uint32_t(std::max(line_column.line, 0));
            column = uint32_t(std::max(line_column.column, 0));
            url = frame.sourceURLStripped(vm);
            break;
        }
    }
    // Without frames the place is the one the error carries (a module's link error gets it from
    // the loader), as the engine keeps it for errors it made while parsing.
    if (frames.isEmpty()) {
        JSC::JSValue own_url = error->getDirect(vm, vm.propertyNames->sourceURL);
        JSC::JSValue own_line = error->getDirect(vm, vm.propertyNames->line);
        JSC::JSValue own_column = error->getDirect(vm, vm.propertyNames->column);
        if (own_url && own_url.isString())
            url = asString(own_url)->tryGetValue();
        if (own_line && own_line.isUInt32())
            line = own_line.asUInt32();
        if (own_column && own_column.isUInt32())
            column = own_column.asUInt32();
    }
    EncodedJSValue value = errorInfoValueHook(vm, std::span<const JSC::StackFrame>(frames.span()), line, column, url, error);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSValue stack = bridge::decode(value);
    if (!stack)
        return true;
    auto attributes = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    if (!frames.isEmpty()) {
        error->putDirect(vm, vm.propertyNames->line, JSC::jsNumber(line), attributes);
        error->putDirect(vm, vm.propertyNames->column, JSC::jsNumber(column), attributes);
        if (!url.isEmpty())
            error->putDirect(vm, vm.propertyNames->sourceURL, JSC::jsString(vm, url), attributes);
    }
    error->putDirect(vm, vm.propertyNames->stack, stack, attributes);
    return true;
}

// Before `stack` is assigned, defined or deleted: the engine counts the info as materialized
// without any text being made (the frames stay for the error output).
void settle_without_text(JSC::VM& vm, JSC::ErrorInstance* error)
{
    if (error->getDirectOffset(vm, stackSettledName(vm)) != JSC::invalidOffset)
        return;
    if (error->getDirectOffset(vm, vm.propertyNames->stack) == JSC::invalidOffset) {
        TakenFrames taken(error);
        error->materializeErrorInfoIfNeeded(vm);
        // The write lands on a hidden own `stack`, as if the text had been made: an assignment
        // keeps it non-enumerable and a definition keeps it writable and configurable.
        if (error->getDirectOffset(vm, vm.propertyNames->stack) == JSC::invalidOffset)
            error->putDirect(vm, vm.propertyNames->stack, JSC::jsUndefined(), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
    // Whatever the script puts there is its own text, never to be rewritten.
    mark_settled(vm, error);
}

// Before a write to one of the info properties: only `line`, `column` and `sourceURL` need the text
// (it reports them).
bool prepare_write(JSC::VM& vm, JSC::ErrorInstance* error, JSC::PropertyName name)
{
    if (name == vm.propertyNames->stack) {
        settle_without_text(vm, error);
        return true;
    }
    return materialize(vm, error);
}

bool StackErrorInstance::getOwnPropertySlot(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::PropertySlot& slot)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (is_error_info_property(vm, name)) {
        materialize(vm, JSC::jsCast<JSC::ErrorInstance*>(object));
        RETURN_IF_EXCEPTION(scope, false);
    }
    RELEASE_AND_RETURN(scope, Base::getOwnPropertySlot(object, global, name, slot));
}

void StackErrorInstance::getOwnSpecialPropertyNames(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyNameArray& names,
    JSC::DontEnumPropertiesMode mode)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (mode == JSC::DontEnumPropertiesMode::Include) {
        materialize(vm, JSC::jsCast<JSC::ErrorInstance*>(object));
        RETURN_IF_EXCEPTION(scope, void());
    }
    RELEASE_AND_RETURN(scope, Base::getOwnSpecialPropertyNames(object, global, names, mode));
}

bool StackErrorInstance::defineOwnProperty(JSC::JSObject* object, JSC::JSGlobalObject* global, JSC::PropertyName name,
    const JSC::PropertyDescriptor& descriptor, bool should_throw)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (is_error_info_property(vm, name)) {
        auto* error = JSC::jsCast<JSC::ErrorInstance*>(object);
        // A definition that gives no value keeps the text, which must exist first.
        if (name == vm.propertyNames->stack && !descriptor.value() && !descriptor.isAccessorDescriptor())
            materialize(vm, error);
        else
            prepare_write(vm, error, name);
        RETURN_IF_EXCEPTION(scope, false);
    }
    RELEASE_AND_RETURN(scope, Base::defineOwnProperty(object, global, name, descriptor, should_throw));
}

bool StackErrorInstance::put(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::JSValue value, JSC::PutPropertySlot& slot)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (is_error_info_property(vm, name)) {
        slot.disableCaching();
        prepare_write(vm, JSC::jsCast<JSC::ErrorInstance*>(cell), name);
        RETURN_IF_EXCEPTION(scope, false);
    }
    RELEASE_AND_RETURN(scope, Base::put(cell, global, name, value, slot));
}

bool StackErrorInstance::deleteProperty(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSC::DeletePropertySlot& slot)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (is_error_info_property(vm, name)) {
        slot.disableCaching();
        prepare_write(vm, JSC::jsCast<JSC::ErrorInstance*>(cell), name);
        RETURN_IF_EXCEPTION(scope, false);
    }
    RELEASE_AND_RETURN(scope, Base::deleteProperty(cell, global, name, slot));
}

// Makes sure the class is made (its prototype and constructor as the engine makes them), then gives
// it the structure of the runtime's error class with the same prototype.
void replace_structure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::LazyClassStructure& lazy)
{
    JSC::Structure* engine_structure = lazy.get(global);
    if (!engine_structure || engine_structure->classInfoForCells() == StackErrorInstance::info())
        return;
    JSC::Structure* structure = StackErrorInstance::createStructure(vm, global, engine_structure->storedPrototype());
    pointer_of(structure_property_of(lazy)) = reinterpret_cast<uintptr_t>(structure);
    vm.writeBarrier(global, structure);
}

}  // namespace

void installErrorStackStructures(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    replace_structure(vm, global, global->m_errorStructure);
    replace_structure(vm, global, global->m_evalErrorStructure);
    replace_structure(vm, global, global->m_rangeErrorStructure);
    replace_structure(vm, global, global->m_referenceErrorStructure);
    replace_structure(vm, global, global->m_syntaxErrorStructure);
    replace_structure(vm, global, global->m_typeErrorStructure);
    replace_structure(vm, global, global->m_URIErrorStructure);
    replace_structure(vm, global, global->m_aggregateErrorStructure);
    // Made only when the engine offers the class.
    if (global->m_suppressedErrorStructure.getConcurrently() || JSC::Options::useExplicitResourceManagement())
        replace_structure(vm, global, global->m_suppressedErrorStructure);
}

}  // namespace kiv
