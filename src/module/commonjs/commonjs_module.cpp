// The `Module` object of a CommonJS file: its prototype's accessors, creation, and the evaluation of
// its source inside the CommonJS function wrapper.

#include "module/commonjs/commonjs_internal.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>
#include <wtf/text/ExternalStringImpl.h>
#include <wtf/text/StringCommon.h>
#include <unicode/uchar.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/function_text.h"
#include "engine/stack_traces.h"
#include "module/bytecode_cache.h"
#include "module/commonjs/node_module_paths.h"
#include "module/fetch_state.h"
#include "module/isolation_cache.h"
#include "module/mapped_code.h"
#include "vm/entry_point_result.h"
#include "vm/services/code_coverage.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

namespace kiv::commonjs {

using JSC::JSValue;

// The engine compares a cell with this record, and through `Base::s_info` with its parents'
// records, when code asks whether a value is a module. `jsDynamicCast<JSCommonJSModule*>` in the
// accessors below rests on it to tell a real module from some other `this`. `CommonJSState` holds
// what the modules of one global object share: the require map, the prototype, the default
// functions and their replacements, and the wrapper in force.
const JSC::ClassInfo JSCommonJSModule::s_info = { "Module"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCommonJSModule) };
const JSC::ClassInfo CommonJSState::s_info = { "CommonJSState"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(CommonJSState) };

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    return Host::defaultGlobalObject(global);
}

// Bytes that are not valid UTF-8 give a null string, not an exception. `attachResolvedSource`
// relies on that to report a file that cannot be decoded.
WTF::String to_wtf(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string to_std(const WTF::String& text)
{
    return bridge::utf8_from_string(text);
}

// Cuts a wrapped text down to its body: what stands before the first line feed goes, and so do the
// last four characters. The line feed itself stays as the body's first character. With 20
// characters and the line feed at offset 10 the result is offsets 10 to 15. The length is tested
// before the subtraction because the numbers are unsigned and 3 - 4 would wrap to a huge value. A
// text with no line feed, or one that falls inside the last three characters, comes back whole.
WTF::String loader_body(const WTF::String& text)
{
    size_t line_feed = text.find('\n');
    if (line_feed == WTF::notFound || text.length() < 4 || line_feed > text.length() - 4)
        return text;
    return text.substring(line_feed, text.length() - 4 - line_feed);
}

// Calls a script's `_compile` with the module as `this` and the body and file name as arguments. A
// hook that cannot be called throws a TypeError with the text in `not_callable`. The hook's return
// value is dropped, and an exception it throws stays pending for the caller.
void call_compile_hook(Host::GlobalObject* global, JSCommonJSModule* module, JSValue hook, const WTF::String& body, JSValue filename, ASCIILiteral not_callable)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto call_data = JSC::getCallData(hook);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, not_callable);
        return;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, body));
    arguments.append(filename);
    // The call is the last step, so the duty to check for an exception passes to the caller here;
    // without the release the engine's exception-check validation would complain about this scope.
    scope.release();
    JSC::call(global, hook, call_data, module, arguments);
}

JSC::JSArray* node_module_paths_array(JSC::JSGlobalObject* global, const WTF::String& path, bool take_dirname)
{
    JSC::VM& vm = global->vm();
    // The argument buffer is visible to the collector, so the strings made in earlier rounds
    // survive the allocations of later ones.
    JSC::MarkedArgumentBuffer values;
    for (const std::string& entry : node_module_paths(to_std(path), take_dirname))
        values.append(JSC::jsString(vm, to_wtf(entry)));
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
}

// Reads a function that scripts may replace. An empty `replacement` means nothing was assigned and
// the default in `original` applies, so an assigned `undefined` still counts as a replacement.
JSC::JSValue replaceable_function(const CommonJSState* state, JSC::WriteBarrier<JSC::Unknown> CommonJSState::*replacement, JSC::WriteBarrier<JSC::JSObject> CommonJSState::*original)
{
    if (JSValue assigned = (state->*replacement).get())
        return assigned;
    return (state->*original).get();
}

// Assigning the default function back clears the replacement instead of storing it. A script that
// hooks `_compile` and later restores the original thereby turns the hook off altogether:
// `evaluateThroughCompileHook` finds an empty slot and the module takes the direct path again.
void assign_replaceable_function(JSC::VM& vm, CommonJSState* state, JSC::WriteBarrier<JSC::Unknown> CommonJSState::*replacement, JSC::WriteBarrier<JSC::JSObject> CommonJSState::*original, JSC::JSValue value)
{
    if (value == JSValue((state->*original).get()))
        (state->*replacement).clear();
    else
        (state->*replacement).set(vm, state, value);
}

// One instance for the whole process, built at the first call and handed out by reference. Its
// entries may be unset, which is why `evaluate` tests `import_meta_for_path` before calling it.
Services& services()
{
    static Services instance;
    return instance;
}

// --- the module object ---

JSCommonJSModule* JSCommonJSModule::create(JSC::VM& vm, JSC::Structure* structure, JSValue id, JSValue filename, JSValue dirname, const JSC::SourceCode& source)
{
    // Cells are made in two steps: the constructor runs in storage taken from the collector's
    // heap, then `finishCreation` stores the values. The write barriers need a finished cell as
    // owner, so the values are not set in the constructor.
    auto* module = new (NotNull, JSC::allocateCell<JSCommonJSModule>(vm)) JSCommonJSModule(vm, structure);
    module->finishCreation(vm, id, filename, dirname, source);
    return module;
}

void JSCommonJSModule::finishCreation(JSC::VM& vm, JSValue id, JSValue filename, JSValue dirname, const JSC::SourceCode& source)
{
    Base::finishCreation(vm);
    m_id.set(vm, this, id);
    m_filename.set(vm, this, filename);
    m_dirname.set(vm, this, dirname);
    m_source = source;
}

// Makes a module whose exports exist already. The id doubles as the file name, and the source
// stays empty, so `evaluate` would throw on it; `evaluated` decides what `loaded` reads as.
// Reading the id can throw when its string still has to be put together, and then the result is
// null.
JSCommonJSModule* JSCommonJSModule::createWithExports(Host::GlobalObject* global, JSC::JSString* id, JSValue exports, bool evaluated, JSValue parent)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = id->value(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // A file directly under the root is in "/".
    size_t slash = text.reverseFind('/');
    // The directory is the text before the last slash. "/a/b.js" has it at offset 2 and gives
    // "/a"; "/b.js" has it at 0, where `left(0)` would be empty, so one character is taken and
    // gives "/". An id with no slash, such as that of a builtin, gets the empty string.
    JSValue dirname = slash == WTF::notFound ? JSValue(JSC::jsEmptyString(vm)) : JSValue(JSC::jsString(vm, text.left(slash ? slash : 1)));
    CommonJSState* state = CommonJSState::of(global);
    auto* module = create(vm, state->moduleStructure.get(), id, id, dirname, JSC::SourceCode());
    module->setExportsObject(vm, exports);
    module->m_evaluated = evaluated;
    // An empty `parent` leaves both parent fields unset, and `parent()` then works out its answer
    // from the id. A module goes into the weak field, so that a child does not keep its parent
    // alive; other values have to be held strongly.
    if (parent) {
        if (!parent.isObject())
            module->m_parent.set(vm, module, parent);
        else if (auto* parent_module = JSC::jsDynamicCast<JSCommonJSModule*>(parent))
            module->m_weakParent = JSC::Weak<JSCommonJSModule>(parent_module);
        else
            module->m_parent.set(vm, module, parent);
    }
    return module;
}

JSC::Structure* JSCommonJSModule::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// Called by the collector when the cell dies. The destructor has to run because the source, the
// weak parent handle and the child list own memory outside the collector's heap.
void JSCommonJSModule::destroy(JSC::JSCell* cell)
{
    static_cast<JSCommonJSModule*>(cell)->~JSCommonJSModule();
}

// Adds the text that still waits for evaluation: 1000 characters count as 1000 bytes in an 8-bit
// string and 2000 in a 16-bit one. `evaluate` moves the source out, so an evaluated module adds
// nothing here.
size_t JSCommonJSModule::estimatedSize(JSC::JSCell* cell, JSC::VM& vm)
{
    auto* module = JSC::jsCast<JSCommonJSModule*>(cell);
    size_t pending = 0;
    if (module->m_source.provider())
        pending = module->m_source.length() * (module->m_source.provider()->source().is8Bit() ? 1 : 2);
    return Base::estimatedSize(cell, vm) + pending;
}

// Reports the values the module holds to the collector. A barrier field added to the class must be
// appended here too, or its value can be freed while the module still points at it. `m_weakParent`
// is left out on purpose, since visiting it would make it a strong reference. The exports need no
// line of their own: they are an ordinary property, which `Base::visitChildren` covers.
template<typename Visitor>
void JSCommonJSModule::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* module = JSC::jsCast<JSCommonJSModule*>(cell);
    ASSERT_GC_OBJECT_INHERITS(module, info());
    Base::visitChildren(module, visitor);
    visitor.append(module->m_id);
    visitor.append(module->m_filename);
    visitor.append(module->m_dirname);
    visitor.append(module->m_paths);
    visitor.append(module->m_childrenArray);
    visitor.append(module->m_parent);
    visitor.append(module->m_overriddenCompile);
    visitor.append(module->m_requireFunction);
    visitor.append(module->m_resolved);
    visitor.append(module->m_resolvedFrom);
    visitor.append(module->m_exportsAtLoad);
    // The list changes only under the cell lock, which marking threads take here.
    Locker locker { module->cellLock() };
    for (auto& child : module->m_childrenList)
        visitor.append(child);
}

// Instantiates the template above for the engine's visitor types; its body is visible in this
// source file alone.
DEFINE_VISIT_CHILDREN(JSCommonJSModule);

// The exports live in an ordinary `exports` property, so a script's `module.exports = x` needs no
// accessor. The read is a full property lookup: a script may have defined a getter there, which
// can run code and throw, so callers check for an exception afterwards.
JSValue JSCommonJSModule::exportsObject(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    return get(global, vm.propertyNames->exports);
}

// Writes the module's own property directly, without running a setter. Attributes of 0 make it
// writable, enumerable and configurable, like a property made by plain assignment.
void JSCommonJSModule::setExportsObject(JSC::VM& vm, JSValue value)
{
    putDirect(vm, vm.propertyNames->exports, value, 0);
}

// Keeps at most one of the two parent fields filled. `parent()` looks at the strong field first,
// so a stale value left there would hide a module assigned later.
void JSCommonJSModule::setParent(JSC::VM& vm, JSValue value)
{
    if (auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(value)) {
        m_weakParent = JSC::Weak<JSCommonJSModule>(module);
        m_parent.clear();
        return;
    }
    m_parent.set(vm, this, value);
    m_weakParent.clear();
}

// Looks in the strong field, then the weak one, then at the id. The id "." stands for a module
// that has no parent and gives null; the rest give undefined, which includes a module whose weakly
// held parent has been collected.
JSValue JSCommonJSModule::parent()
{
    if (m_parent)
        return m_parent.get();
    if (JSCommonJSModule* module = m_weakParent.get())
        return module;
    JSValue id = m_id.get();
    if (id && id.isString()) {
        JSC::JSString* string = JSC::asString(id);
        // The length is known without building the string, so longer ids are ruled out cheaply.
        // `tryGetValue` gives a null string when the characters are not at hand, hence the second
        // test.
        if (string->length() == 1) {
            const WTF::String& text = string->tryGetValue();
            if (!text.isNull() && text == "."_s) {
                // The null is stored, so the next read returns at the first test. Null is a value
                // and not an empty slot, so that test passes for it.
                m_parent.set(vm(), this, JSC::jsNull());
                return JSC::jsNull();
            }
        }
    }
    return JSC::jsUndefined();
}

// Turns the internal list into the array scripts see, at the first read. From then on the array is
// the record: `children()` returns it as it is, changes by scripts included, and
// `evaluate_commonjs_module` hands it to its caller instead of adding to the list.
JSValue JSCommonJSModule::children(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (m_childrenArray)
        return m_childrenArray.get();
    JSC::MarkedArgumentBuffer values;
    {
        JSCommonJSModule* previous = nullptr;
        for (auto& child : m_childrenList) {
            JSCommonJSModule* module = child.get();
            // Skips an empty entry and, without a scan, one that repeats its neighbour. Other
            // repeats are found by the search through `values` below, so the array names a module
            // once, at its first place.
            if (!module || module == previous)
                continue;
            previous = module;
            bool placed = false;
            for (size_t i = 0; i < values.size(); ++i)
                placed |= values.at(i) == JSValue(module);
            if (!placed)
                values.append(module);
        }
    }
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    // The list is still untouched here, so a failed allocation loses no children and a later read
    // can try again.
    RETURN_IF_EXCEPTION(scope, {});
    // The array is stored before the list is emptied, so the children stay reachable from the
    // module at every moment.
    m_childrenArray.set(vm, this, array);
    {
        // Marking threads walk this list in `visitChildrenImpl` under the same lock; freeing its
        // storage without it could pull the memory away under them.
        Locker locker { cellLock() };
        m_childrenList.clear();
        m_childrenList.shrinkToFit();
    }
    return array;
}

void JSCommonJSModule::appendChild(JSC::VM& vm, JSCommonJSModule* child)
{
    // Once each, as node's children: a require in a loop would grow the list without end.
    for (auto& present : m_childrenList) {
        if (present.get() == child)
            return;
    }
    // The scan above changes nothing and takes no lock. Appending may move the list's storage, so
    // it must keep marking threads out. The lock covers this step alone.
    Locker locker { cellLock() };
    m_childrenList.append(JSC::WriteBarrier<JSCommonJSModule>(vm, this, child));
}

// --- evaluation ---

namespace {

// Matched as text by `make_source` and measured for the column shift, so wrapper and shift stay in
// step when it changes. It has no line break: the body's first line stays line one. Its five
// parameters must keep the order in which `evaluate` appends the arguments.
constexpr ASCIILiteral standard_head = "(function(exports,require,module,__filename,__dirname){"_s;

// The text of a body this loader wrapped in the standard head, which shares the body's first line:
// the columns shown on that line are the body's own, as node shows them.
class WrappedBodyProvider final : public JSC::StringSourceProvider {
public:
    static WTF::Ref<WrappedBodyProvider> create(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& filename)
    {
        return adoptRef(*new WrappedBodyProvider(text, origin, filename));
    }

    // The shift was set for this very pointer. Clearing it keeps a later provider that lands at
    // the same address from taking over a shift that is not its own.
    ~WrappedBodyProvider() override { kiv::clearSourcePositionShift(this); }

private:
    WrappedBodyProvider(const WTF::String& text, const JSC::SourceOrigin& origin, const WTF::String& filename)
        : JSC::StringSourceProvider(text, origin, JSC::SourceTaintedOrigin::Untainted, WTF::String(filename), TextPosition(), JSC::SourceProviderSourceType::Program)
    {
        // The head is 55 characters long, so the body's first character stands at offset 55 of the
        // text; the shift of -55 brings it back to 0. Later lines hold no part of the head.
        kiv::setSourcePositionShift(this, kiv::SourcePositionShift { 0, 1, -int32_t(standard_head.length()) });
    }
};

// Builds the source that `evaluate` runs. Whether the column shift applies is decided by the text
// itself: one that starts with the standard head gets it, while text in a replaced wrapper with
// another head gets a plain provider.
JSC::SourceCode make_source(const WTF::String& text, const WTF::String& filename)
{
    // An absolute path has to become a file URL by conversion, which escapes characters such as
    // "#" and "?" that would otherwise end the path part. Other names are parsed as URLs in their
    // own right.
    WTF::URL url = filename.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(filename) : WTF::URL({}, filename);
    if (text.startsWith(WTF::StringView(standard_head)))
        return JSC::SourceCode(WrappedBodyProvider::create(text, JSC::SourceOrigin(url), filename));
    WTF::Ref<JSC::StringSourceProvider> provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(url), filename, JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Program);
    return JSC::SourceCode(WTFMove(provider));
}

// A coverage run reports the file's lines; the wrapper function around them is the loader's.
// `printed`: the text is the transpiler's printing of the file.
void note_for_coverage(const JSC::SourceCode& source, const WTF::String& path, bool printed = false)
{
    if (!coverage::enabled() || !source.provider())
        return;
    WTF::StringView text = source.provider()->source();
    // The first brace ends the wrapper's head, so the file's own text starts one past it. In the
    // standard head the brace is at offset 54 and 55 is passed on. A text that does not start with
    // "(function" is taken as unwrapped and counts from 0.
    size_t brace = text.startsWith("(function"_s) ? text.find('{') : WTF::notFound;
    coverage::note_source(*source.provider(), to_std(path), brace == WTF::notFound ? 0 : unsigned(brace + 1), printed);
}

// The offset of a "-->" that opens the body's first line, after blanks and comments that stay on
// that line, or notFound. An HTML close comment is one only at a line's start, and the wrapper's
// head shares the body's first line.
size_t leading_html_close_comment(const WTF::String& body)
{
    size_t at = 0;
    const size_t length = body.length();
    while (at < length) {
        UChar c = body[at];
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF || (c > 0x7F && u_charType(c) == U_SPACE_SEPARATOR)) {
            at++;
            continue;
        }
        if (c == '/' && at + 1 < length && body[at + 1] == '*') {
            size_t end = body.find("*/"_s, at + 2);
            if (end == WTF::notFound)
                return WTF::notFound;
            for (size_t i = at + 2; i < end; i++) {
                UChar inside = body[i];
                // A comment that spans lines puts what follows it at a line's start already.
                if (inside == '\n' || inside == '\r' || inside == 0x2028 || inside == 0x2029)
                    return WTF::notFound;
            }
            at = end + 2;
            continue;
        }
        break;
    }
    // The length is tested first, so a body that ends early is not read past its end.
    return at + 3 <= length && body[at] == '-' && body[at + 1] == '-' && body[at + 2] == '>' ? at : WTF::notFound;
}

// The text of a module body in the wrapper in force: the replacement when a script changed it.
WTF::String wrap_body(CommonJSState* state, JSC::JSGlobalObject* global, const WTF::String& body)
{
    // With a replaced wrapper the text is put together exactly as given: no rewriting of "-->", no
    // added line feed. A half that is unset counts as empty text.
    if (state->wrapperReplaced) {
        WTF::String head = state->wrapperHead ? state->wrapperHead->value(global).data : WTF::emptyString();
        WTF::String tail = state->wrapperTail ? state->wrapperTail->value(global).data : WTF::emptyString();
        return makeString(head, body, tail);
    }
    // Behind the head an opening "-->" would be "--" and ">": it becomes the "//" comment it is,
    // in place, so every offset of the text stays.
    size_t comment = leading_html_close_comment(body);
    // Two characters replace two. The body "--> x" turns into "//> x": nothing stands before
    // offset 0, then comes "//", then the rest from offset 2.
    if (comment != WTF::notFound)
        return makeString(standard_head, WTF::StringView(body).left(comment), "//"_s, WTF::StringView(body).substring(comment + 2), "\n})"_s);
    // The line feed before the closing brace ends a "//" comment on the body's last line, which
    // would otherwise swallow the "})".
    return makeString(standard_head, body, "\n})"_s);
}

// The module of code given with --eval/--print: the main module while that text is held.
bool is_eval_entry(Host::GlobalObject* global, JSValue filename)
{
    VirtualMachine* machine = VirtualMachine::get();
    // All three conditions are needed: a machine, the held text of the command line, and a file
    // name that is a string. An empty main path is refused below, since it would otherwise match a
    // module whose file name is empty.
    if (!machine || !module_loader::loader_state().evaluated_source || !filename.isString())
        return false;
    WTF::String path = filename.toWTFString(global);
    return !machine->main_path.empty() && bridge::utf8_from_string(path) == machine->main_path;
}

}  // namespace

namespace {

void warn_circular_read(Host::GlobalObject* global, JSValue property)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting a symbol to a string throws a TypeError, so a symbol is named by its description,
    // as in "Symbol(x)".
    WTF::String name = property.isSymbol() ? JSC::asSymbol(property)->descriptiveString() : property.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, void());
    Process::emit_warning(global, "Accessing non-existent property '" + to_std(name) + "' of module exports inside circular dependency", "Warning");
}

// The traps of the prototype's proxy over an empty object, as node's: what the object has (its
// Object.prototype members) reads through, and `__esModule`, which transpilers read, never warns.
// A trap's target and property key; no target when it is not an object (or the key threw).
struct TrapArguments {
    JSC::JSObject* target = nullptr;
    JSC::Identifier key;
};

// A proxy passes the target first and the key second to both traps. Turning the key into a
// property key can run script code and throw for values that are not keys yet, so the traps check
// for an exception before they look at the target.
TrapArguments trap_arguments(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSValue target = frame->argument(0);
    JSC::Identifier key = frame->argument(1).toPropertyKey(lexical);
    if (!target.isObject())
        return {};
    return {target.getObject(), key};
}

// Runs when a lookup on a marked exports object has found no property of its own and goes on to
// the prototype. So `exports.foo` warns while `foo` is still missing and stops doing so once the
// module has set it.
JSC_DEFINE_HOST_FUNCTION(circularExportsGet, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue property = frame->argument(1);
    auto [object, key] = trap_arguments(lexical, frame);
    RETURN_IF_EXCEPTION(scope, {});
    if (!object)
        return JSValue::encode(JSC::jsUndefined());
    // `hasProperty` follows the target's prototype chain, so names such as `toString` are found on
    // Object.prototype and read without a warning.
    bool found = object->hasProperty(lexical, key);
    RETURN_IF_EXCEPTION(scope, {});
    if (found || key == JSC::Identifier::fromString(vm, "__esModule"_s))
        RELEASE_AND_RETURN(scope, JSValue::encode(object->get(lexical, key)));
    if (global)
        warn_circular_read(global, property);
    return JSValue::encode(JSC::jsUndefined());
}

// The counterpart of the `get` trap for code that asks for a property's descriptor instead of its
// value. It looks at the target's own properties alone, so an inherited name such as `toString`
// counts as missing here and warns.
JSC_DEFINE_HOST_FUNCTION(circularExportsGetOwnPropertyDescriptor, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue property = frame->argument(1);
    auto [object, key] = trap_arguments(lexical, frame);
    RETURN_IF_EXCEPTION(scope, {});
    if (!object)
        return JSValue::encode(JSC::jsUndefined());
    bool own = object->hasOwnProperty(lexical, key);
    RETURN_IF_EXCEPTION(scope, {});
    if (own || key == JSC::Identifier::fromString(vm, "__esModule"_s)) {
        JSC::PropertyDescriptor descriptor;
        // For `__esModule` the target may have no such property. The descriptor then stays
        // unfilled and the answer is undefined, with no warning.
        bool found = object->getOwnPropertyDescriptor(lexical, key, descriptor);
        RETURN_IF_EXCEPTION(scope, {});
        if (!found)
            return JSValue::encode(JSC::jsUndefined());
        RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructObjectFromPropertyDescriptor(lexical, descriptor)));
    }
    if (global)
        warn_circular_read(global, property);
    return JSValue::encode(JSC::jsUndefined());
}

// Makes the warning prototype at first use and keeps it in the state, one for each global object.
// Sharing a single proxy matters: `unmark_circular_exports` recognises a marked object by
// comparing its prototype with this one. If creation throws, nothing is stored and the next call
// starts afresh.
JSC::JSObject* circular_exports_prototype(Host::GlobalObject* global)
{
    CommonJSState* state = CommonJSState::of(global);
    if (JSC::JSObject* made = state->circularExportsPrototype.get())
        return made;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The handler has no prototype, so that a script's addition to Object.prototype, say a
    // function named `has`, is not picked up as a trap.
    JSC::JSObject* handler = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    handler->putDirect(vm, vm.propertyNames->get, JSC::JSFunction::create(vm, global, 3, "get"_s, circularExportsGet, JSC::ImplementationVisibility::Public));
    handler->putDirect(vm, JSC::Identifier::fromString(vm, "getOwnPropertyDescriptor"_s),
        JSC::JSFunction::create(vm, global, 2, "getOwnPropertyDescriptor"_s, circularExportsGetOwnPropertyDescriptor, JSC::ImplementationVisibility::Public));
    JSC::ProxyObject* proxy = JSC::ProxyObject::create(global, JSC::constructEmptyObject(global), handler);
    RETURN_IF_EXCEPTION(scope, nullptr);
    state->circularExportsPrototype.set(vm, state, proxy);
    return proxy;
}

// The module's exports when they are an object of the kind that warns (no proxy), else null.
JSC::JSObject* plain_exports(Host::GlobalObject* global, JSCommonJSModule* module)
{
    JSValue exports = module->exportsObject(global);
    // A proxy is turned away because touching its properties or prototype would run the script's
    // own traps.
    if (!exports.isObject() || JSC::jsDynamicCast<JSC::ProxyObject*>(exports))
        return nullptr;
    return exports.getObject();
}

}  // namespace

// Puts the warning proxy between the exports of an unfinished module and Object.prototype.
// `evaluate` undoes it through `unmark_circular_exports` once the body has returned.
void mark_circular_exports(Host::GlobalObject* global, JSCommonJSModule* module)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* exports = plain_exports(global, module);
    RETURN_IF_EXCEPTION(scope, void());
    // Objects with another prototype, such as class instances, keep it, since swapping it would
    // take away their methods. An object that is marked already also fails this test, which makes
    // a second call harmless.
    if (!exports || exports->getPrototypeDirect() != JSValue(global->objectPrototype()))
        return;
    JSValue marker = exports->get(global, JSC::Identifier::fromString(vm, "__esModule"_s));
    RETURN_IF_EXCEPTION(scope, void());
    // Transpiled ES modules announce themselves with a true `__esModule`; their exports stay
    // unmarked.
    if (marker.toBoolean(global))
        return;
    JSC::JSObject* prototype = circular_exports_prototype(global);
    RETURN_IF_EXCEPTION(scope, void());
    exports->setPrototype(vm, global, prototype);
}

// If the proxy was not created, no object can carry it, and the exports are not even read. The
// comparison with the proxy leaves alone a prototype that the body set itself in the meantime.
void unmark_circular_exports(Host::GlobalObject* global, JSCommonJSModule* module)
{
    CommonJSState* state = CommonJSState::of(global);
    JSC::JSObject* prototype = state->circularExportsPrototype.get();
    if (!prototype)
        return;
    JSC::JSObject* exports = plain_exports(global, module);
    if (exports && exports->getPrototypeDirect() == JSValue(prototype))
        exports->setPrototype(global->vm(), global, global->objectPrototype());
}

// Runs the module in two steps: evaluating the source gives the wrapper function, and calling that
// function runs the body. `require` is made in between, and `m_evaluated` is set before the call
// so that cycles end. Errors are left pending; `evaluate_commonjs_module` then drops the module
// from the require map. The directory and file name are parameters because `compile_module` passes
// values of its own instead of the module's fields.
void JSCommonJSModule::evaluate(Host::GlobalObject* global, JSValue dirname, JSValue filename)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The source is taken out before any script runs, so it can be used once. A second call
    // without a newly attached source ends in the error below.
    JSC::SourceCode source = std::exchange(m_source, JSC::SourceCode());
    if (!source.provider()) {
        JSC::throwException(global, scope, JSC::createError(global, "Failed to evaluate module"_s));
        return;
    }
    if (is_eval_entry(global, filename)) {
        // Printed without its wrapper: it runs as a script of the global scope, whose completion
        // value --print shows, with the module's names as globals.
        JSC::JSObject* require = create_require_functions(global, this);
        RETURN_IF_EXCEPTION(scope, void());
        putDirect(vm, JSC::Identifier::fromString(vm, "require"_s), require, 0);
        m_evaluated = true;
        JSValue exports = exportsObject(global);
        RETURN_IF_EXCEPTION(scope, void());
        // Defined on the global object and not passed as arguments: this text has no wrapper
        // function around it whose parameters could carry them.
        global->putDirect(vm, JSC::Identifier::fromString(vm, "exports"_s), exports, 0);
        global->putDirect(vm, JSC::Identifier::fromString(vm, "require"_s), require, 0);
        global->putDirect(vm, JSC::Identifier::fromString(vm, "module"_s), this, 0);
        global->putDirect(vm, JSC::Identifier::fromString(vm, "__filename"_s), filename, 0);
        global->putDirect(vm, JSC::Identifier::fromString(vm, "__dirname"_s), dirname, 0);
        NakedPtr<JSC::Exception> exception;
        JSValue completion = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
        if (exception) {
            // `JSC::evaluate` hands the exception back through its parameter and does not leave it
            // pending. Throwing the same exception object again, not a new error, keeps the stack
            // it was created with.
            JSC::throwException(global, scope, exception.get());
            return;
        }
        RETURN_IF_EXCEPTION(scope, void());
        kiv::vm::set_entry_point_result(global, JSValue::encode(completion));
        return;
    }
    NakedPtr<JSC::Exception> exception;
    JSValue wrapper = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
    if (exception) {
        JSC::throwException(global, scope, exception.get());
        return;
    }
    RETURN_IF_EXCEPTION(scope, void());
    auto call_data = JSC::getCallData(wrapper);
    // A replaced wrapper can make the source evaluate to something that is no function, for
    // instance a number. That is caught here, before `require` is made and the module counts as
    // evaluated.
    if (!wrapper.isObject() || call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "Expected CommonJS module to have a function wrapper. If you weren't messing around with Kiv's internals, this is a bug in Kiv"_s);
        return;
    }
    JSC::JSObject* require = create_require_functions(global, this);
    RETURN_IF_EXCEPTION(scope, void());
    putDirect(vm, JSC::Identifier::fromString(vm, "require"_s), require, 0);
    // `loaded` is true while the body runs, and a cyclic require returns the exports as they stand.
    m_evaluated = true;

    JSC::MarkedArgumentBuffer arguments;
    JSValue exports = exportsObject(global);
    RETURN_IF_EXCEPTION(scope, void());
    arguments.append(exports);
    arguments.append(require);
    arguments.append(this);
    arguments.append(filename);
    arguments.append(dirname);
    // A wrapper with a sixth parameter expects the file's `import.meta` there; the standard head
    // has five and gets no extra argument. Host functions are ruled out first because they have no
    // script executable to ask for a parameter count. Without a service, or when it returns no
    // object, the sixth argument is undefined.
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(wrapper); function && !function->isHostFunction() && function->jsExecutable()->parameterCount() > 5) {
        JSValue meta = JSC::jsUndefined();
        if (services().import_meta_for_path && filename.isString()) {
            WTF::String path = filename.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, void());
            if (JSC::JSObject* object = services().import_meta_for_path(global, to_std(path)))
                meta = object;
            RETURN_IF_EXCEPTION(scope, void());
        }
        arguments.append(meta);
    }
    ASSERT(!arguments.hasOverflowed());
    // The compiled function keeps its own hold on the text, so this frame need not hold one for as
    // long as the body runs.
    source = JSC::SourceCode();
    // The body's `this` is the exports object, as in Node.js (`eval("this")` sees it too).
    m_bodyRunning = true;
    JSC::call(global, wrapper, call_data, exports, arguments);
    // Reset before the exception check, so a body that throws does not leave the module marked as
    // running.
    m_bodyRunning = false;
    RETURN_IF_EXCEPTION(scope, void());
    unmark_circular_exports(global, this);
    JSValue loaded_exports = exportsObject(global);
    RETURN_IF_EXCEPTION(scope, void());
    // The exports are read again because the body may have assigned a new object to
    // `module.exports`. What is recorded is the value at the body's end; later assignments do not
    // change it.
    m_exportsAtLoad.set(vm, this, loaded_exports);
}

namespace {

// The module text as the engine's string. A text the caller gives up that is all ASCII (the printer's
// usual output) becomes the string's own characters: no second copy of every module's text.
WTF::String module_text(std::string& text, bool take_text)
{
    auto bytes = std::span(reinterpret_cast<const LChar*>(text.data()), text.size());
    // ASCII bytes are valid 8-bit characters as they stand, so they can be shared. Other UTF-8 has
    // to be decoded, which needs a copy, and so does a text the caller wants to keep.
    if (!take_text || bytes.empty() || !WTF::charactersAreAllASCII(bytes))
        return to_wtf(text);
    auto* owned = new std::string(std::move(text));
    // A moved-from string has an unspecified value; clearing it gives the caller an empty one it
    // can count on.
    text.clear();
    // The characters as they lie in their new owner (a short text moves with the object itself).
    bytes = std::span(reinterpret_cast<const LChar*>(owned->data()), owned->size());
    // The string does not own its characters. The callback frees their holder when the string's
    // last reference goes, so the holder must be deleted nowhere else.
    WTF::Ref<WTF::StringImpl> impl = WTF::ExternalStringImpl::create(bytes, [owned](WTF::ExternalStringImpl*, void*, unsigned) { delete owned; });
    return WTF::String(WTFMove(impl));
}

// A text left in its cache file's mapping (all ASCII): the string's characters are the mapped bytes,
// which stay mapped while the string lives.
WTF::String mapped_module_text(const std::shared_ptr<module_loader::MappedText>& mapped)
{
    std::string_view view = mapped->text();
    auto bytes = std::span(reinterpret_cast<const LChar*>(view.data()), view.size());
    // A heap copy of the shared pointer travels with the string and is deleted with it, which
    // releases this hold on the mapping. The bytes are not tested here: a text that is not ASCII
    // would be misread as Latin-1.
    auto* owner = new std::shared_ptr<module_loader::MappedText>(mapped);
    WTF::Ref<WTF::StringImpl> impl = WTF::ExternalStringImpl::create(bytes, [owner](WTF::ExternalStringImpl*, void*, unsigned) { delete owner; });
    return WTF::String(WTFMove(impl));
}

} // namespace

// Turns a loaded record into `m_source`, wrapped and ready for `evaluate`. False means an
// exception is pending and the source was not set. The record can be used up by this: `take_text`
// lets its text be moved out, and compiled code is moved out when it is used.
bool JSCommonJSModule::attachResolvedSource(Host::GlobalObject* global, std::string_view key, module_loader::ResolvedSource& record, bool take_text)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CommonJSState* state = CommonJSState::of(global);
    bool had_text = !record.source_code.empty() || record.mapped_text;
    WTF::String text = record.mapped_text ? mapped_module_text(record.mapped_text) : module_text(record.source_code, take_text);
    // A null string means the bytes did not decode. `had_text` keeps a file that is simply empty
    // from being reported as invalid.
    if (text.isNull() && had_text) {
        JSC::throwException(global, scope, JSC::createSyntaxError(global, makeString("The file is not valid UTF-8: "_s, to_wtf(key))));
        return false;
    }
    // The text of such a record arrives in the loader's wrapper already, so nothing is added
    // unless a script replaced the wrapper. Wrapping it once more would give a function whose body
    // merely mentions another function, and the module's code would not run.
    if (record.is_commonjs_module) {
        if (state->wrapperReplaced) {
            // The body of the loader's wrapper goes into the replacement wrapper.
            text = wrap_body(state, global, loader_body(text));
        }
    } else {
        // Plain JavaScript taken as written: wrapped here.
        text = wrap_body(state, global, text);
    }
    m_ignoreESModuleAnnotation = record.tag == module_loader::ResolvedSourceTag::EsmByType;
    WTF::String source_url = to_wtf(record.source_url.empty() ? key : std::string_view(record.source_url));
    // Compiled code has no coverage counters: a coverage run compiles the text.
    if (record.is_commonjs_module && !state->wrapperReplaced && record.compiled_code && !coverage::enabled()) {
        // The wrapper as printed: the engine may take its compiled code from the cache.
        WTF::URL url = source_url.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(source_url) : WTF::URL({}, source_url);
        m_source = JSC::SourceCode(module_loader::create_bytecode_cached_provider(text, JSC::SourceOrigin(url), source_url, JSC::SourceProviderSourceType::Program, std::move(record.compiled_code)));
    } else
        m_source = make_source(text, source_url);
    note_for_coverage(m_source, source_url, record.is_commonjs_module);
    // Isolated test runs keep the wrapped text for the next global object of this VM.
    if (!state->wrapperReplaced && module_loader::isolation_cache_applies(false))
        module_loader::IsolationSourceProviderCache::add(vm, to_wtf(key), *m_source.provider(), record.tag_value());
    return true;
}

// Reuses a provider whose text is wrapped already; the module takes a reference to it, not a copy.
// False leaves the module unchanged. The type must be Program because `evaluate` runs the source
// as a script to get the wrapper function.
bool JSCommonJSModule::attachCachedProvider(Host::GlobalObject* global, JSC::SourceProvider& provider)
{
    if (CommonJSState::of(global)->wrapperReplaced || provider.sourceType() != JSC::SourceProviderSourceType::Program)
        return false;
    m_source = JSC::SourceCode(WTF::Ref<JSC::SourceProvider>(provider));
    return true;
}

// Hands the module to the `_compile` a script put on the prototype. True means the hook was tried,
// even if it threw, so the caller must check for an exception; false means the source is still in
// place. A module with a `_compile` of its own is left out, and so is --eval code, which has no
// wrapper to strip.
bool JSCommonJSModule::evaluateThroughCompileHook(Host::GlobalObject* global)
{
    JSValue hook = CommonJSState::of(global)->prototypeCompile.get();
    if (!hook || m_overriddenCompile || !m_source.provider() || is_eval_entry(global, m_filename.get()))
        return false;
    // The source is taken out before the hook runs, so the text is not evaluated a second time if
    // the hook compiles it in its own way. A hook that calls the original `_compile` gets a new
    // source attached by `compile_module`.
    WTF::String body = loader_body(std::exchange(m_source, JSC::SourceCode()).view().toString());
    call_compile_hook(global, this, hook, body, m_filename ? m_filename.get() : JSC::jsUndefined(), "overridden module._compile is not a function"_s);
    return true;
}

// Attaches and evaluates in one go. A module that counts as evaluated is left alone, and its
// record stays untouched. If attaching fails, the exception stays pending and no code runs. The
// record gives up its text here.
void JSCommonJSModule::evaluateFromResolvedSource(Host::GlobalObject* global, std::string_view key, module_loader::ResolvedSource& record)
{
    if (m_evaluated)
        return;
    if (!attachResolvedSource(global, key, record, true))
        return;
    evaluate(global, m_dirname.get(), m_filename.get());
}

// What the default `_compile` does: wraps the content, checks it, attaches it and evaluates it at
// once. It does not ask whether the module was evaluated before, so a script can compile several
// texts into one module, each run starting from the exports as they stand.
void compile_module(Host::GlobalObject* global, JSCommonJSModule* module, const WTF::String& content, const WTF::String& filename)
{
    JSC::VM& vm = global->vm();
    CommonJSState* state = CommonJSState::of(global);
    // A "#!" line that starts the content is a comment, as at the start of a file; its line break
    // stays, so the lines keep their numbers.
    WTF::String body = content;
    // "#!/usr/bin/env node\nrun()" becomes "\nrun()", so `run` is still on line two. Content that
    // is a single "#!" line is all comment and leaves an empty body.
    if (body.startsWith("#!"_s)) {
        size_t line_end = body.find('\n');
        body = line_end == WTF::notFound ? WTF::emptyString() : body.substring(line_end);
    }
    JSC::SourceCode source = make_source(wrap_body(state, global, body), filename);
    // The content is a function body: one that closes early would run its rest outside the
    // wrapper. Text that does not parse at all fails with its own error when it is evaluated; a
    // replaced wrapper is glued as it is given.
    if (!state->wrapperReplaced) {
        // The body "}); x(); (function(){" shows why two checks are needed: inside the wrapper it
        // parses as two functions with a call between them, yet on its own it is no function body.
        // The second check runs only when the whole text parses.
        JSC::ParserError parse_error;
        if (JSC::checkSyntax(global->vm(), source, parse_error) && !kiv::check_function_text(global, "exports,require,module,__filename,__dirname"_s, body))
            return;
    }
    note_for_coverage(source, filename);
    module->attachSource(source);
    std::string path = to_std(filename);
    // The directory comes from the given file name, not from the module's own fields, so
    // `__filename` and `__dirname` in the body agree with each other. The module's `filename` and
    // `path` are not changed.
    std::string directory(posix_dirname(path));
    module->evaluate(global, JSC::jsString(vm, to_wtf(directory)), JSC::jsString(vm, filename));
}

// Records the module as a child of its parent and evaluates it if that is still due. The result is
// the parent's children array when one exists already, for the caller to deal with; otherwise the
// child goes into the internal list and the result is null. An empty value means an exception is
// pending.
JSValue evaluate_commonjs_module(Host::GlobalObject* global, JSCommonJSModule* module, JSValue parent)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue result = JSC::jsNull();
    if (auto* parent_module = JSC::jsDynamicCast<JSCommonJSModule*>(parent)) {
        if (parent_module->m_childrenArray)
            result = parent_module->m_childrenArray.get();
        else
            parent_module->appendChild(vm, module);
    }
    // A module that is being evaluated further up the stack has `m_evaluated` set, so a cyclic
    // require skips this and gets the exports as they stand.
    if (!module->m_evaluated && module->hasSource())
        module->evaluate(global, module->m_dirname.get(), module->m_filename.get());
    if (scope.exception()) {
        scope.release();
        // A module that threw must not stay in the map, or the next require would return its
        // half-filled exports instead of running it again.
        remove_from_require_map_and_rethrow(global, module->m_filename.get());
        return {};
    }
    return result;
}

// Needs a pending exception and does nothing without one. The exception is set aside because the
// map cannot be worked on while it is pending. One raised by the removal itself is dropped, and
// the first is thrown again as the same object, with its stack intact.
void remove_from_require_map_and_rethrow(Host::GlobalObject* global, JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return;
    scope.clearException();
    CommonJSState* state = CommonJSState::of(global);
    if (state->requireMap && key)
        state->requireMap->remove(global, key);
    scope.clearException();
    JSC::throwException(global, scope, exception);
}

// --- the prototype ---

namespace {

// Null for a `this` that is not itself a module, which includes the prototype and an object that
// merely inherits from a module. Most getters below then answer undefined and most setters report
// failure.
JSCommonJSModule* module_of(JSC::EncodedJSValue this_value)
{
    return JSC::jsDynamicCast<JSCommonJSModule*>(JSValue::decode(this_value));
}

// `Module.prototype._compile` reads as the prototype's assigned function or the default one, so that
// hooks can keep the original and call it, as they do in Node.
JSC_DEFINE_CUSTOM_GETTER(getterCompile, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    CommonJSState* state = CommonJSState::of(global);
    if (module && module->m_overriddenCompile)
        return JSValue::encode(module->m_overriddenCompile.get());
    // Read on the prototype itself the accessor must give the shared function, because hooks save
    // it from there before they replace it. Other objects get undefined.
    if (!module && JSValue::decode(this_value) != JSValue(state->modulePrototype.get()))
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(replaceable_function(state, &CommonJSState::prototypeCompile, &CommonJSState::compileFunction));
}

JSC_DEFINE_CUSTOM_SETTER(setterCompile, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    // The same assignment has two meanings. On the prototype it replaces the function for modules
    // without their own; on a module it sets that module's own. The value is not tested here: for
    // the prototype's function, `call_compile_hook` does that when it is needed.
    if (!module) {
        CommonJSState* state = CommonJSState::of(global);
        if (JSValue::decode(this_value) != JSValue(state->modulePrototype.get()))
            return false;
        assign_replaceable_function(global->vm(), state, &CommonJSState::prototypeCompile, &CommonJSState::compileFunction, JSValue::decode(value));
        return true;
    }
    module->m_overriddenCompile.set(global->vm(), module, JSValue::decode(value));
    return true;
}

// Ignores `this`, in contrast to `_compile`: there is one replaceable `require` for the global
// object, whichever module it is read through.
JSC_DEFINE_CUSTOM_GETTER(getterRequire, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::PropertyName))
{
    return JSValue::encode(replaceable_function(CommonJSState::of(global), &CommonJSState::requireOverride, &CommonJSState::prototypeRequire));
}

JSC_DEFINE_CUSTOM_SETTER(setterRequire, (JSC::JSGlobalObject * global, JSC::EncodedJSValue, JSC::EncodedJSValue value, JSC::PropertyName))
{
    assign_replaceable_function(global->vm(), CommonJSState::of(global), &CommonJSState::requireOverride, &CommonJSState::prototypeRequire, JSValue::decode(value));
    return true;
}

JSC_DEFINE_CUSTOM_GETTER(getterChildren, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(module->children(global));
}

JSC_DEFINE_CUSTOM_SETTER(setterChildren, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return false;
    {
        // The assigned value takes over as the record, so the list is dropped and no longer keeps
        // its modules alive. The lock is the one marking threads take while they walk it.
        Locker locker { module->cellLock() };
        module->m_childrenList.clear();
    }
    module->m_childrenArray.set(global->vm(), module, JSValue::decode(value));
    return true;
}

// The accessors of id, filename and path: string members, stored converted to strings.
template<JSC::WriteBarrier<JSC::Unknown> JSCommonJSModule::*member>
JSC::EncodedJSValue string_member_get(JSC::EncodedJSValue this_value)
{
    // The field is a template parameter because the engine's accessors are plain functions with no
    // room for extra data. Each named accessor below picks its field that way. An unset field
    // reads as undefined.
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    JSValue value = (module->*member).get();
    return JSValue::encode(value ? value : JSC::jsUndefined());
}

template<JSC::WriteBarrier<JSC::Unknown> JSCommonJSModule::*member>
bool string_member_set(JSC::JSGlobalObject* global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value)
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The conversion can run a script's `toString` and throw. It comes before the store, so the
    // old value stays when it does.
    JSC::JSString* text = JSValue::decode(value).toString(global);
    RETURN_IF_EXCEPTION(scope, false);
    (module->*member).set(vm, module, text);
    return true;
}

JSC_DEFINE_CUSTOM_GETTER(getterId, (JSC::JSGlobalObject*, JSC::EncodedJSValue this_value, JSC::PropertyName)) { return string_member_get<&JSCommonJSModule::m_id>(this_value); }
JSC_DEFINE_CUSTOM_SETTER(setterId, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName)) { return string_member_set<&JSCommonJSModule::m_id>(global, this_value, value); }
JSC_DEFINE_CUSTOM_GETTER(getterFilename, (JSC::JSGlobalObject*, JSC::EncodedJSValue this_value, JSC::PropertyName)) { return string_member_get<&JSCommonJSModule::m_filename>(this_value); }
JSC_DEFINE_CUSTOM_SETTER(setterFilename, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName)) { return string_member_set<&JSCommonJSModule::m_filename>(global, this_value, value); }
// `path` is the module's directory, not the file's path; that one is `filename`.
JSC_DEFINE_CUSTOM_GETTER(getterPath, (JSC::JSGlobalObject*, JSC::EncodedJSValue this_value, JSC::PropertyName)) { return string_member_get<&JSCommonJSModule::m_dirname>(this_value); }
JSC_DEFINE_CUSTOM_SETTER(setterPath, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName)) { return string_member_set<&JSCommonJSModule::m_dirname>(global, this_value, value); }

JSC_DEFINE_CUSTOM_GETTER(getterLoaded, (JSC::JSGlobalObject*, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    return JSValue::encode(JSC::jsBoolean(module->m_evaluated));
}

JSC_DEFINE_CUSTOM_SETTER(setterLoaded, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return false;
    // This flag also steers loading. Set to true before evaluation, it makes
    // `evaluate_commonjs_module` skip the module's source. Set to false afterwards, it does not
    // make the code run again, since the source was taken out by then.
    module->m_evaluated = JSValue::decode(value).toBoolean(global);
    return true;
}

// Reading or writing `module.parent` warns once under --pending-deprecation, as in Node.
void warn_module_parent_pending_deprecation(JSC::JSGlobalObject* lexical)
{
    // Kept per thread, not per module or global object. It is set before the warning goes out, so
    // a read of `module.parent` while the warning is being emitted does not start another.
    static thread_local bool warned = false;
    Host::GlobalObject* global = runtime_global(lexical);
    if (warned || !global || !Process::pending_deprecation(global))
        return;
    warned = true;
    Process::emit_warning(global, "module.parent is deprecated due to accuracy issues. Please use require.main to find program entry point instead.", "DeprecationWarning", "DEP0144");
}

JSC_DEFINE_CUSTOM_GETTER(getterParent, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    warn_module_parent_pending_deprecation(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(module->parent());
}

JSC_DEFINE_CUSTOM_SETTER(setterParent, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return false;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    warn_module_parent_pending_deprecation(global);
    RETURN_IF_EXCEPTION(scope, false);
    module->setParent(global->vm(), JSValue::decode(value));
    return true;
}

JSC_DEFINE_CUSTOM_GETTER(getterPaths, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    // The paths are worked out at the first read and kept, so scripts can change the array in
    // place. Assigning `filename` later does not refresh them; `load` does, and so does an
    // assignment to `paths`.
    if (module->m_paths)
        return JSValue::encode(module->m_paths.get());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue filename = module->m_filename.get();
    WTF::String text = filename ? filename.toWTFString(global) : WTF::String("undefined"_s);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* array = node_module_paths_array(global, text, true);
    RETURN_IF_EXCEPTION(scope, {});
    module->m_paths.set(vm, module, array);
    return JSValue::encode(array);
}

JSC_DEFINE_CUSTOM_SETTER(setterPaths, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName))
{
    JSCommonJSModule* module = module_of(this_value);
    if (!module)
        return false;
    module->m_paths.set(global->vm(), module, JSValue::decode(value));
    return true;
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionCompileModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(frame->thisValue());
    if (!module)
        return JSValue::encode(JSC::jsUndefined());
    // The arguments are converted in order, content first, and either conversion can throw before
    // anything is compiled. A missing file name turns into the text "undefined".
    WTF::String content = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String filename = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    compile_module(global, module, content, filename);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSC::jsUndefined());
}

// The extension `Module.prototype.load` picks for a file: the longest one of its base name that
// `Module._extensions` has (a leading dot of a dotfile does not start one), else ".js".
JSC::Identifier registered_extension(Host::GlobalObject* global, const WTF::String& filename)
{
    JSC::VM& vm = global->vm();
    // Without a slash `reverseFind` gives the largest value of its type, and adding 1 wraps it to
    // 0, so the whole name is the base name.
    WTF::String base = filename.substring(filename.reverseFind('/') + 1);
    JSC::JSObject* extensions = extensions_object(global);
    // For "b.test.js" the dot at 1 gives ".test.js" and, if that is not registered, the dot at 6
    // gives ".js"; going left to right tries the longest first. Starting at 1 passes over the
    // first character, so ".env" has no extension and falls back to ".js".
    for (size_t from = 1, at; (at = base.find('.', from)) != WTF::notFound; from = at + 1) {
        JSC::Identifier extension = JSC::Identifier::fromString(vm, base.substring(at));
        if (extensions->hasOwnProperty(global, extension))
            return extension;
    }
    return JSC::Identifier::fromString(vm, ".js"_s);
}

// `Module.prototype.load(filename)`: the module takes the file name and its lookup paths, the
// extension function for the file fills it, and it counts as loaded.
JSC_DEFINE_HOST_FUNCTION(jsFunctionLoadModule, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(frame->thisValue());
    if (!module) {
        JSC::throwTypeError(global, scope, "Module.prototype.load must be called on a module object"_s);
        return {};
    }
    JSValue filename = frame->argument(0);
    if (!filename.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "filename", "string", JSValue::encode(filename));
        return {};
    }
    // The checks all come before the first change to the module, so a refused call leaves it as it
    // was.
    if (module->m_evaluated) {
        JSC::throwException(global, scope, JSC::createError(global, "Module already loaded"_s));
        return {};
    }
    WTF::String text = JSC::asString(filename)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // File name and paths are in place before the extension function runs, since that function
    // gets the module and may read them or require through it. They stay set if it throws.
    module->m_filename.set(vm, module, filename);
    JSC::JSArray* array = node_module_paths_array(global, text, true);
    RETURN_IF_EXCEPTION(scope, {});
    module->m_paths.set(vm, module, array);
    JSValue loader = extensions_object(global)->get(global, registered_extension(global, text));
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(loader);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "Module._extensions has no function for this file"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(module);
    arguments.append(filename);
    JSC::call(global, loader, call_data, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    // An extension function may fill in the exports without evaluating anything, so the flag is
    // set here and not left to `evaluate`. An exception returns above and does not reach this
    // line.
    module->m_evaluated = true;
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

// Builds the prototype and structure that modules share. It runs inside `CommonJSState::create`,
// before the state has been returned, so it works on the `state` it is given and must not look it
// up through `CommonJSState::of`.
void initialize_module_prototype(Host::GlobalObject* global, CommonJSState* state)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* prototype = JSC::constructEmptyObject(vm, global->nullPrototypeObjectStructure());
    prototype->setPrototypeDirect(vm, global->objectPrototype());
    struct Accessor {
        ASCIILiteral name;
        JSC::GetValueFunc getter;
        JSC::PutValueFunc setter;
        bool enumerable;
    };
    const Accessor accessors[] = {
        { "_compile"_s, getterCompile, setterCompile, false },
        { "children"_s, getterChildren, setterChildren, false },
        { "filename"_s, getterFilename, setterFilename, true },
        { "id"_s, getterId, setterId, true },
        { "loaded"_s, getterLoaded, setterLoaded, true },
        { "parent"_s, getterParent, setterParent, false },
        { "path"_s, getterPath, setterPath, true },
        { "paths"_s, getterPaths, setterPaths, true },
    };
    for (const Accessor& accessor : accessors) {
        // Scripts that list a module's keys with for-in see the enumerable accessors; the others
        // can be read but do not show up.
        unsigned attributes = JSC::PropertyAttribute::CustomAccessor | (accessor.enumerable ? 0 : static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        prototype->putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, accessor.name), JSC::CustomGetterSetter::create(vm, accessor.getter, accessor.setter), attributes);
    }
    // A value property whatever object it is read through: an assignment replaces the function
    // behind every module's `require`.
    JSC::CustomGetterSetter* require_accessor = JSC::CustomGetterSetter::create(vm, getterRequire, setterRequire);
    prototype->putDirectCustomAccessor(vm, JSC::Identifier::fromString(vm, "require"_s), require_accessor, static_cast<unsigned>(JSC::PropertyAttribute::CustomValue));
    // The accessor object is kept in the state as well, so that code can later tell whether a
    // property still holds this very accessor.
    state->prototypeRequireAccessor.set(vm, state, require_accessor);
    prototype->putDirect(vm, JSC::Identifier::fromString(vm, "load"_s), JSC::JSFunction::create(vm, global, 1, "load"_s, jsFunctionLoadModule, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    state->modulePrototype.set(vm, state, prototype);
    state->prototypeRequire.set(vm, state, JSC::JSFunction::create(vm, global, 1, "require"_s, jsFunctionRequire, JSC::ImplementationVisibility::Public));
    state->moduleStructure.set(vm, state, JSCommonJSModule::createStructure(vm, global, prototype));
    state->compileFunction.set(vm, state, JSC::JSFunction::create(vm, global, 2, "_compile"_s, jsFunctionCompileModule, JSC::ImplementationVisibility::Public));
}

bool module_wrapper_replaced(Host::GlobalObject* global)
{
    return CommonJSState::of(global)->wrapperReplaced;
}

// Gives a module ready-made exports and marks it as evaluated, so `evaluate_commonjs_module` will
// not run its source over them. False means the value is no module and nothing was changed.
bool replace_module_exports(Host::GlobalObject* global, JSValue value, JSValue exports)
{
    auto* module = JSC::jsDynamicCast<JSCommonJSModule*>(value);
    if (!module)
        return false;
    module->setExportsObject(global->vm(), exports);
    module->m_evaluated = true;
    return true;
}

// Makes a module for code that is run elsewhere: it has empty exports, no source, and counts as
// evaluated from the start. `require` is handed back through the reference and also set as a
// property of the module. When making it throws, the result is null.
JSC::JSObject* create_eval_module(Host::GlobalObject* global, std::string_view filename, std::string_view dirname, JSC::JSObject*& require)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* name = JSC::jsString(vm, to_wtf(filename));
    CommonJSState* state = CommonJSState::of(global);
    auto* module = JSCommonJSModule::create(vm, state->moduleStructure.get(), name, name, JSC::jsString(vm, to_wtf(dirname)), JSC::SourceCode());
    module->setExportsObject(vm, JSC::constructEmptyObject(global));
    module->m_evaluated = true;
    require = create_require_functions(global, module);
    RETURN_IF_EXCEPTION(scope, nullptr);
    module->putDirect(vm, JSC::Identifier::fromString(vm, "require"_s), require, 0);
    return module;
}

// --- per-global state ---

CommonJSState* CommonJSState::create(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::Structure* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    auto* state = new (NotNull, JSC::allocateCell<CommonJSState>(vm)) CommonJSState(vm, structure);
    state->finishCreation(vm);
    // The maps exist before the two initialisers run, so those find a state whose basic fields are
    // filled. The prototype comes before the classes, which can then use it.
    state->requireMap.set(vm, state, JSC::JSMap::create(vm, global->mapStructure()));
    state->importedNames.set(vm, state, JSC::JSMap::create(vm, global->mapStructure()));
    initialize_module_prototype(global, state);
    initialize_module_classes(global, state);
    return state;
}

// Goes through the runtime's own global object, so callers may pass the plain engine type that
// host functions receive.
CommonJSState* CommonJSState::of(JSC::JSGlobalObject* global)
{
    Host::GlobalObject* runtime = runtime_global(global);
    return JSC::jsCast<CommonJSState*>(runtime->lazyValue(state_value_id));
}

// The state is what keeps these values alive between calls, so a barrier field added to the class
// needs a line here. Slots that are still empty, such as a replacement no script has assigned, may
// be appended like the rest.
template<typename Visitor>
void CommonJSState::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* state = JSC::jsCast<CommonJSState*>(cell);
    Base::visitChildren(state, visitor);
    visitor.append(state->requireMap);
    visitor.append(state->moduleStructure);
    visitor.append(state->modulePrototype);
    visitor.append(state->compileFunction);
    visitor.append(state->prototypeCompile);
    visitor.append(state->prototypeRequire);
    visitor.append(state->requireOverride);
    visitor.append(state->ownRequireStructure);
    visitor.append(state->prototypeRequireAccessor);
    visitor.append(state->prototypeRequireStructure);
    visitor.append(state->plainModuleStructure);
    visitor.append(state->resolveTarget);
    visitor.append(state->requirePrototype);
    visitor.append(state->resolvePrototype);
    visitor.append(state->extensions);
    visitor.append(state->requireCache);
    visitor.append(state->nodeModule);
    visitor.append(state->resolveFilenameOverride);
    visitor.append(state->resolveFilenameDefault);
    visitor.append(state->loadOverride);
    visitor.append(state->loadDefault);
    visitor.append(state->runMainOverride);
    visitor.append(state->runMainDefault);
    visitor.append(state->runMainPromise);
    visitor.append(state->wrapperProxy);
    visitor.append(state->wrapperArray);
    visitor.append(state->importedNames);
    visitor.append(state->wrapperHead);
    visitor.append(state->wrapperTail);
    visitor.append(state->circularExportsPrototype);
}

DEFINE_VISIT_CHILDREN(CommonJSState);

}  // namespace kiv::commonjs
