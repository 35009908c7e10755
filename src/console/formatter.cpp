// The formatter's frame (visited containers, the guard before every container, classification and
// dispatch), the scalar, string and format-string printers, and the one-line printers of
// functions, classes, errors, promises, proxies and accessors.

#include "console/formatter.h"

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/FunctionRareData.h>
#include <JavaScriptCore/JSBoundFunction.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSGlobalProxy.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSWrapperObject.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/StringObject.h>
#include <wtf/dtoa.h>
#include <wtf/text/StringBuilder.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "console/format_internal.h"
#include "console/visited_set.h"
#include "engine/value_descriptions.h"
#include "engine/conversions.h"
#include "engine/property_readers.h"
#include "engine/values.h"

namespace kiv {

using namespace JSC;
using format::Out;

namespace {

// Per-thread pool of visited sets; nested formatters (a custom inspect method that inspects) each
// take their own.
thread_local std::vector<VisitedSet*> visited_pool;

}  // namespace

// The caller owns the returned set until it calls give_back_visited. A pooled set is handed out as
// it is, so it has to have been emptied when it came back.
VisitedSet* acquire_visited()
{
    if (!visited_pool.empty()) {
        VisitedSet* set = visited_pool.back();
        visited_pool.pop_back();
        return set;
    }
    // The first formatter on a thread, or one nested deeper than the pool has sets for, gets a new
    // set; it joins the pool when it is given back.
    return new VisitedSet();
}

void give_back_visited(VisitedSet* set)
{
    // Emptying has to happen before pooling, because acquire_visited does not clear. An entry left
    // behind would make an unrelated value print as [Circular] in a later call. The flag tells
    // clear whether the set has grown past 512.
    set->clear(set->capacity() > 512);
    // A thread keeps at most eight idle sets. A ninth one coming back is deleted, so a burst of
    // nested formatters does not hold its memory afterwards.
    if (visited_pool.size() < 8)
        visited_pool.push_back(set);
    else
        delete set;
}

namespace {

// These hooks and the table below are plain globals shared by the threads, unlike the per-thread
// pool. They are written without a lock, so they have to be set before another thread prints.
ErrorInstancePrinter error_printer = nullptr;
TimerObjectIdentifier timer_identifier = nullptr;
NativeObjectPrinter native_printers[8] = {};
size_t native_printer_count = 0;

// Room kept free above the engine's soft limit, 0x20000 bytes or 128 KiB. enter_value refuses
// containers once the stack is closer than this, which leaves space for the printers and engine
// calls that run below the check.
constexpr size_t stack_reserve = 0x20000;

}  // namespace

void set_error_instance_printer(ErrorInstancePrinter printer) { error_printer = printer; }

void set_timer_object_identifier(TimerObjectIdentifier identifier) { timer_identifier = identifier; }
TimerObjectIdentifier timer_object_identifier() { return timer_identifier; }

NativePrintResult format::print_timer_object(Out& out, EncodedJSValue value)
{
    TimerObjectDescription timer;
    // Nothing has been written up to here, so a caller that gets not_recognised can still print
    // the value another way. Without a registered identifier no value is recognised.
    if (!timer_identifier || !timer_identifier(value, timer))
        return NativePrintResult::not_recognised;
    // The longest int, "-2147483648", takes 11 characters and the terminator, so 16 bytes hold any
    // id.
    char digits[16];
    int length = snprintf(digits, sizeof digits, "%d", timer.id);
    uint64_t digit_count = timer.id < 1 ? 1 : static_cast<uint64_t>(length);
    // "{}Timeout{} {}(#{}{}{}{}){}" with the colour places <r><blue>, <r>, <d>, <yellow>, the id,
    // <r>, <d>, <r>.
    out.mark(KIV_ANSI_R KIV_ANSI_BLUE);
    out.text(timer.is_immediate ? "Immediate" : "Timeout");
    out.mark(KIV_ANSI_R);
    out.text(" ");
    out.mark(KIV_ANSI_D);
    out.text("(#");
    out.mark(KIV_ANSI_YELLOW);
    out.text(std::string_view(digits, static_cast<size_t>(length)));
    out.mark(KIV_ANSI_R);
    // The reset that ends the yellow of the id also ends the dim style, so dim is switched on
    // again for the rest of the parenthesis.
    out.mark(KIV_ANSI_D);
    // The suffix belongs to timeouts whose kind is 1: such a timer with id 5 prints as "Timeout
    // (#5, repeats)". For an immediate the kind is ignored.
    bool repeats = !timer.is_immediate && timer.kind == 1;
    if (repeats)
        out.text(", repeats");
    out.text(")");
    out.mark(KIV_ANSI_R);
    if (timer.is_immediate) {
        out.f.add_width(digit_count + 14);
    } else {
        out.f.add_width(digit_count + 12);
        if (repeats)
            out.f.add_width(digit_count + 8);
    }
    return NativePrintResult::printed;
}

// Returns the table itself, not a copy. Only the first `count` entries are filled; the rest are
// null.
NativeObjectPrinter* format::native_object_printers(size_t& count)
{
    count = native_printer_count;
    return native_printers;
}

void register_native_object_printer(NativeObjectPrinter printer)
{
    // Printers stay in the order they were registered. When the eight places are taken, a further
    // registration is dropped without any sign to the caller.
    if (native_printer_count < std::size(native_printers))
        native_printers[native_printer_count++] = printer;
}

// A formatter belongs to the thread that creates it: the limit read here is compared with the
// address of the running frame in enter_value, which means nothing on another thread's stack.
Formatter::Formatter(JSC::JSGlobalObject* global_object)
    : global(global_object)
{
    // The engine's soft stack limit of this thread: the formatter stops well before the engine would.
    stack_limit = reinterpret_cast<uintptr_t>(global_object->vm().softStackLimit());
}

Formatter::~Formatter()
{
    // This also covers calls that ended early with an exception, so the set reaches the pool
    // whichever way printing stopped. The pointer is null when no container was printed or
    // release_visited_map ran before.
    if (visited) {
        give_back_visited(visited);
        visited = nullptr;
    }
}

// Copies only the options that the printers read from the formatter. Colours travel in Out
// instead, and the group indent, the final newline and the flush are handled by format_values, so
// a caller that uses a Formatter directly does not get them from here.
void Formatter::apply(const ConsoleFormatOptions& options)
{
    max_depth = options.max_depth;
    ordered = options.sorted;
    quote_strings = options.quote_strings;
    inspect_quotes = options.inspect_quotes;
    single_line = options.compact;
}

// The one gate between the printers and the writer. A refused write sets `failed`, and from then
// on each call returns at once, so printers need not check every piece they write.
bool Formatter::write(FormatWriter& writer, std::string_view bytes)
{
    if (failed)
        return false;
    // An empty piece succeeds without reaching the writer, so printers may pass empty runs freely,
    // as the escaping code does between two neighbouring escapes.
    if (bytes.empty())
        return true;
    if (!writer.write(bytes)) {
        failed = true;
        return false;
    }
    return true;
}

bool Formatter::write_indent(FormatWriter& writer)
{
    static constexpr char spaces[] = "                                                                ";
    // Two spaces for each level. The count is widened to 64 bits before doubling so that a large
    // indent cannot wrap.
    uint64_t count = uint64_t(indent) * 2;
    while (count > 0) {
        // The spaces go out in pieces of up to 64: an indent of 40 needs 80 spaces and is written
        // as 64 and then 16.
        size_t piece = std::min<uint64_t>(count, 64);
        if (!write(writer, std::string_view(spaces, piece)))
            return false;
        count -= piece;
    }
    return true;
}

// The result says whether the value had an entry. print_error relies on this to know whether it
// has to put the entry back. With no set yet there is nothing to remove and the answer is false.
bool Formatter::forget_visited(EncodedJSValue value) { return visited && visited->remove(value); }

void Formatter::remember_visited(EncodedJSValue value)
{
    // The set is taken from the pool only when the first entry is needed, so printing plain
    // scalars does not touch the pool.
    if (!visited)
        visited = acquire_visited();
    visited->insert(value);
}

// Lets format_values return the set as soon as its output is complete. The pointer is cleared so
// that the destructor does not give the same set back a second time.
void Formatter::release_visited_map()
{
    if (visited) {
        give_back_visited(visited);
        visited = nullptr;
    }
}

namespace format {

void Out::number(int64_t value)
{
    // 24 bytes are enough for the longest int64_t, "-9223372036854775808", which has 20
    // characters. std::to_chars writes no terminator, so the length comes from the end pointer.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void Out::number(uint64_t value)
{
    // The largest uint64_t, 18446744073709551615, has 20 digits and fits as well.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

// Call this only after something has failed. It does not confirm that an exception is pending:
// with none it still answers `exception`. The exception is only looked at and stays pending for
// the caller.
FormatStatus exception_status(JSC::JSGlobalObject* global)
{
    VM& vm = global->vm();
    Exception* exception = vm.exceptionForInspection();
    // Termination is told apart from a thrown value so that callers can stop for good instead of
    // handling it like a script error.
    if (exception && vm.isTerminationException(exception))
        return FormatStatus::terminated;
    return FormatStatus::exception;
}

void write_string(Out& out, WTF::StringView text)
{
    // The check of `failed` saves converting text that write would drop anyway.
    if (text.isEmpty() || out.f.failed)
        return;
    // An 8-bit engine string holds Latin-1, not UTF-8, so its bytes can be passed through only
    // where they are ASCII.
    if (text.is8Bit()) {
        auto span = text.span8();
        // ASCII runs go out as they are; Latin-1 bytes above 0x7F become two UTF-8 bytes.
        size_t start = 0;
        for (size_t i = 0; i < span.size(); i++) {
            if (span[i] < 0x80)
                continue;
            out.text(std::string_view(reinterpret_cast<const char*>(span.data()) + start, i - start));
            // The upper two bits of the character go into the first byte and the lower six into
            // the second: 0xE9 (é) becomes 0xC3 0xA9.
            char pair[2] = { static_cast<char>(0xC0 | (span[i] >> 6)), static_cast<char>(0x80 | (span[i] & 0x3F)) };
            out.text(std::string_view(pair, 2));
            start = i + 1;
        }
        // Writes what follows the last converted character. For pure ASCII text `start` is still 0
        // and the whole string goes out in this one piece.
        out.text(std::string_view(reinterpret_cast<const char*>(span.data()) + start, span.size() - start));
        return;
    }
    // UTF-16 text may hold half a surrogate pair, which has no UTF-8 form. Each such unit becomes
    // U+FFFD, so the output stays valid UTF-8 and the conversion does not fail.
    CString utf8 = text.utf8(StrictConversionReplacingUnpairedSurrogatesWithFFFD);
    out.text(std::string_view(utf8.data(), utf8.length()));
}

namespace {

// The backslash escapes every quoted form shares, or null.
const char* short_escape(char16_t c)
{
    switch (c) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

// The escape of one character inside a double-quoted string literal, or null when it needs none.
const char* escape_of(char16_t c, char (&buffer)[8])
{
    // The quote is handled here and not in short_escape, because the inspect form shares that
    // table but escapes a different quote depending on the text.
    if (c == '"')
        return "\\\"";
    if (const char* escape = short_escape(c))
        return escape;
    if (c < 0x20 || c == 0x7F) {
        snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
        return buffer;
    }
    return nullptr;
}

// Writes text with each character `escape_for` names replaced (it returns null for those kept);
// the unescaped runs between go out in one piece each, converted to UTF-8.
template<typename Escape>
void write_with_escapes(Out& out, WTF::StringView text, const Escape& escape_for)
{
    // The loop looks at single UTF-16 units. The characters that get escaped here are all ASCII,
    // so a cut never falls between the two halves of a surrogate pair.
    unsigned length = text.length();
    unsigned start = 0;
    char buffer[8];
    for (unsigned i = 0; i < length; i++) {
        const char* escape = escape_for(text[i], buffer);
        if (!escape)
            continue;
        // The pending run has to go out before its escape to keep the order. For a"b that means a,
        // then the escaped quote, and b with the final call after the loop.
        write_string(out, text.substring(start, i - start));
        out.text(escape);
        start = i + 1;
    }
    write_string(out, text.substring(start, length - start));
}

}  // namespace

void write_escaped(Out& out, WTF::StringView text)
{
    write_with_escapes(out, text, escape_of);
}

// A string as util.inspect writes it: in single quotes, or double quotes, or backticks when the
// text holds the quotes before them; the chosen quote, backslashes and control characters escaped.
static void write_inspect_quoted(Out& out, WTF::StringView text)
{
    // Single quotes are the default and also the last resort. The text it's is put in double
    // quotes; if it holds double quotes too, backticks are used, unless it has a backtick or "${",
    // which would mean something inside a template literal. Then single quotes return, with those
    // in the text escaped.
    char quote = '\'';
    if (text.contains('\'')) {
        if (!text.contains('"'))
            quote = '"';
        else if (!text.contains('`') && !text.contains("${"_s))
            quote = '`';
    }
    char opening[2] = { quote, 0 };
    out.text(opening);
    write_with_escapes(out, text, [quote](char16_t c, char* buffer) -> const char* {
        if (const char* escape = short_escape(c))
            return escape;
        // Only the chosen quote needs a backslash; the other kinds stand unescaped inside it. The
        // buffer belongs to write_with_escapes, which writes it out before asking for the next
        // character.
        if (c == static_cast<char16_t>(quote)) {
            buffer[0] = '\\';
            buffer[1] = quote;
            buffer[2] = 0;
            return buffer;
        }
        if (c < 0x20 || c == 0x7F) {
            snprintf(buffer, 8, "\\x%02X", static_cast<unsigned>(c));
            return buffer;
        }
        return nullptr;
    });
    out.text(opening);
}

WTF::String value_name(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    // Primitives have no name here. print_function depends on this when a function's prototype is
    // null: the name comes back empty and the label falls back to "Function".
    if (!value.isObject())
        return WTF::String();
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(value);
    if (object->isCallable()) {
        WTF::String name = Host::functionDisplayName(vm, object);
        RETURN_IF_EXCEPTION(scope, WTF::String());
        if (!name.isEmpty())
            return name;
    }
    // A data property only: printing must not run getters for a name.
    JSValue name_property = object->getDirect(vm, vm.propertyNames->name);
    // An accessor stored under `name` comes back from getDirect as a getter/setter cell, not a
    // string, so it is passed over without being run.
    if (name_property && name_property.isString()) {
        WTF::String name = asString(name_property)->value(global);
        RETURN_IF_EXCEPTION(scope, WTF::String());
        if (!name.isEmpty())
            return name;
    }
    // A callable or a proxy without a usable name yields an empty string, which leaves the
    // fallback text to the caller, such as "(anonymous)" in print_class.
    if (!object->isCallable() && object->type() != ProxyObjectType)
        return JSObject::calculatedClassName(object);
    return WTF::String();
}

bool is_boxed_symbol(JSC::JSGlobalObject* global, JSC::JSCell* cell)
{
    // Every Symbol object has the class of the global's Symbol object structure (Symbol cannot be
    // subclassed); `Symbol.prototype` has a class of its own.
    Structure* boxed = global->symbolObjectStructure();
    return boxed && cell->classInfo() == boxed->classInfoForCells();
}

WTF::String object_class_name(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Asking a proxy for its prototype can run a script's trap and throw, so the exception has to
    // be checked before the result is used.
    JSValue prototype = object->getPrototype(global);
    RETURN_IF_EXCEPTION(scope, WTF::String());
    if (prototype.isNull()) {
        // A module's namespace has no prototype by definition; node names it for what it is.
        if (object->type() == JSC::ModuleNamespaceObjectType)
            return "[Module: null prototype]"_s;
        return "[Object: null prototype]"_s;
    }
    WTF::String name = JSObject::calculatedClassName(object);
    // "Object" is reported as empty, so a plain object prints as bare braces without a name in
    // front.
    if (name == "Object"_s)
        return WTF::String();
    return name;
}

}  // namespace format

// Classification.

namespace {

// Cell types whose custom inspect method is looked up.
bool may_have_custom_inspect(uint8_t type)
{
    // The list limits which cells pay for the property lookup in tag_of_value. A type missing here
    // prints by its built-in layout even when a script gave it an inspect method.
    switch (type) {
    case ObjectType:
    case FinalObjectType:
    case JSFunctionType:
    case InternalFunctionType:
    case BooleanObjectType:
    case NumberObjectType:
    case ErrorInstanceType:
    case ArrayType:
    case DerivedArrayType:
    case ModuleNamespaceObjectType:
    case ShadowRealmType:
    case RegExpObjectType:
    case JSDateType:
    case JSGeneratorType:
    case JSAsyncGeneratorType:
        return true;
    default:
        break;
    }
    // This and the following ranges rest on the numeric order of the engine's JSType enumeration.
    // They have to be checked again whenever the engine adds or moves cell types.
    if (type >= ArrayBufferType && type <= GlobalObjectType)
        return true;
    if (type >= JSArrayIteratorType && type <= JSStringIteratorType)
        return true;
    if (type >= JSPromiseType && type <= DerivedStringObjectType)
        return true;
    return type == 238 || type == 239;
}

bool is_jsx(JSGlobalObject* global, JSObject* object)
{
    VM& vm = global->vm();
    // Read without getters: React elements carry `$$typeof` as an own data property.
    static LazyNeverDestroyed<Identifier> typeof_name;
    static std::once_flag once;
    std::call_once(once, [&] { typeof_name.construct(Identifier::fromString(vm, "$$typeof"_s)); });
    JSValue marker = object->getDirect(vm, typeof_name.get());
    // An object without its own `$$typeof` gives an empty value here, and a getter gives a cell
    // that is no symbol; both mean it is not an element.
    if (!marker || !marker.isSymbol())
        return false;
    SymbolImpl& uid = asSymbol(marker)->uid();
    // Only symbols from the global registry (Symbol.for) count. A script's own
    // Symbol("react.element") has the same description but is not React's marker.
    if (!uid.isRegistered())
        return false;
    StringView description = uid;
    return description == "react.element"_s || description == "react.transitional.element"_s || description == "react.fragment"_s;
}

}  // namespace

// Picks the printer for a value and records its cell type for it. A false return means an
// exception from the inspect lookup is pending; callers turn it into a status with
// exception_status and must not print by the tag. The order of the tests matters, as the earlier
// ones take values that later ones would match too.
bool Formatter::tag_of_value(EncodedJSValue encoded, JSC::JSGlobalObject* global, uint8_t flags, FormatTagResult& out)
{
    out = FormatTagResult {};
    JSValue value = bridge::decode(encoded);
    // An empty value is what the engine uses for "no value", such as a hole in an array. It is
    // treated as undefined before any test that would look inside it.
    if (value.isEmpty() || value.isUndefined()) {
        out.tag = FormatTag::Undefined;
        return true;
    }
    if (value.isNull()) {
        out.tag = FormatTag::Null;
        return true;
    }
    // isNumber is also true for int32 values, so this test has to come first for integers to get
    // their own tag.
    if (value.isInt32()) {
        out.tag = FormatTag::Integer;
        return true;
    }
    if (value.isNumber()) {
        out.tag = FormatTag::Double;
        return true;
    }
    if (value.isBoolean()) {
        out.tag = FormatTag::Boolean;
        return true;
    }
    if (value.isBigInt()) {
        out.tag = FormatTag::BigInt;
        // A BigInt is usually a heap cell, but the engine can also have an immediate form, which
        // has no cell type and gets 0.
        out.cell_type = value.isCell() ? HeapBigIntType : 0;
        return true;
    }
    if (!value.isCell()) {
        out.tag = FormatTag::NativeCode;
        return true;
    }

    JSCell* cell = value.asCell();
    uint8_t type = cell->type();
    out.cell_type = type;
    // Engine cells have to leave here. The code below looks up properties and casts to objects,
    // which is meant for script values only.
    if (format::is_internal_cell_type(type)) {
        out.tag = FormatTag::NativeCode;
        return true;
    }

    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);

    // A custom inspect method wins over each built-in layout further down, including those for
    // functions, errors and arrays. The flag lets a caller switch the lookup off.
    if (!(flags & format_flag_no_custom_inspect) && may_have_custom_inspect(type)) {
        EncodedJSValue found = JSValue__fastGetBuiltinProperty(encoded, global, BuiltinName::inspectCustom);
        if (scope.exception()) [[unlikely]] {
            out.tag = FormatTag::RevokedProxy;
            out.cell_type = 0;
            return false;
        }
        // The lookup answers `deleted` when there is no such property. That marker is not a script
        // value, so it is replaced by an empty value before anything is asked of it.
        JSValue method = found == js_value::deleted ? JSValue() : bridge::decode(found);
        if (method && method.isCallable()) {
            out.tag = FormatTag::CustomInspect;
            // The method found is kept in the result so that the printer need not look it up
            // again, which could run a getter a second time.
            out.custom_inspect_fn = found;
            out.custom_inspect_this = encoded;
            return true;
        }
    }

    if (type == 238) {
        out.tag = FormatTag::NativeWrapper;
        return true;
    }

    // Callable proxies and callable cells of type ObjectType are left out on purpose: they go on
    // to the tests below, where a proxy gets its Proxy tag instead of looking like a function.
    if (type != ObjectType && type != ProxyObjectType && value.isCallable()) {
        // Classes and functions share a cell type; only the function's own executable tells them
        // apart. The cast gives null for callables that are not JSFunction, and these cannot be
        // classes.
        JSFunction* function = jsDynamicCast<JSFunction*>(cell);
        if (function && function->isClassConstructorFunction())
            out.tag = FormatTag::Class;
        else if (type == InternalFunctionType)
            out.tag = FormatTag::Object;
        else
            out.tag = FormatTag::Function;
        return true;
    }

    if (type == GlobalProxyType) {
        if (flags & format_flag_show_global) {
            out.tag = FormatTag::GlobalObject;
            return true;
        }
        // The proxy stands in front of the real global object, so classification moves to its
        // target, through several layers if need be. Only the tag describes the target; the caller
        // still holds the proxy as the value to print.
        JSObject* target = jsCast<JSGlobalProxy*>(cell)->target();
        while (target && target->type() == GlobalProxyType)
            target = jsCast<JSGlobalProxy*>(target)->target();
        return tag_of_value(bridge::encode(target), global, 0, out);
    }

    // Elements are ordinary objects to the engine, so this test must come before the switch, which
    // would tag them Object.
    if (type >= ObjectType && type != ProxyObjectType && is_jsx(global, asObject(cell))) {
        out.tag = FormatTag::JSX;
        return true;
    }

    // Boxed symbols and BigInts are plain objects to the engine; they print with their value.
    if (type == ObjectType) {
        if (format::is_boxed_symbol(global, cell)) {
            out.tag = FormatTag::Symbol;
            return true;
        }
        if (jsDynamicCast<BigIntObject*>(cell)) {
            out.tag = FormatTag::BigInt;
            return true;
        }
    }

    switch (type) {
    // Regular expressions share the String tag. The recorded cell type is what lets print_string
    // leave them unquoted and give them their own colour.
    case StringType:
    case StringObjectType:
    case DerivedStringObjectType:
    case RegExpObjectType:
        out.tag = FormatTag::String;
        return true;
    case HeapBigIntType:
        out.tag = FormatTag::BigInt;
        return true;
    case SymbolType:
        out.tag = FormatTag::Symbol;
        return true;
    case GetterSetterType:
        out.tag = FormatTag::GetterSetter;
        return true;
    case CustomGetterSetterType:
        out.tag = FormatTag::CustomGetterSetter;
        return true;
    case ObjectType:
    case FinalObjectType:
    case ModuleNamespaceObjectType:
    case JSArrayIteratorType:
    case JSIteratorType:
    case JSIteratorHelperType:
    case JSWrapForValidIteratorType:
    case JSRegExpStringIteratorType:
        out.tag = FormatTag::Object;
        return true;
    case JSFunctionType:
        out.tag = FormatTag::Function;
        return true;
    case JSCalleeType:
    case GlobalLexicalEnvironmentType:
    case LexicalEnvironmentType:
    case ModuleEnvironmentType:
    case StrictEvalActivationType:
    case WithScopeType:
        out.tag = FormatTag::NativeCode;
        return true;
    case BooleanObjectType:
        out.tag = FormatTag::Boolean;
        return true;
    case NumberObjectType:
        out.tag = FormatTag::Double;
        return true;
    case ErrorInstanceType:
        out.tag = FormatTag::Error;
        return true;
    case DirectArgumentsType:
    case ScopedArgumentsType:
    case ClonedArgumentsType:
    case ArrayType:
    case DerivedArrayType:
        out.tag = FormatTag::Array;
        return true;
    case GlobalObjectType:
        out.tag = (flags & format_flag_show_global) ? FormatTag::GlobalObject : FormatTag::Object;
        return true;
    case ProxyObjectType: {
        // Revoking a proxy clears its handler. Reading the internal field runs no trap, so this is
        // possible on a revoked proxy, where ordinary operations throw.
        JSValue handler = jsCast<ProxyObject*>(cell)->handler();
        out.tag = (!handler || handler.isUndefinedOrNull()) ? FormatTag::RevokedProxy : FormatTag::Proxy;
        return true;
    }
    case JSMapIteratorType:
        out.tag = FormatTag::MapIterator;
        return true;
    case JSSetIteratorType:
        out.tag = FormatTag::SetIterator;
        return true;
    case JSPromiseType:
        out.tag = FormatTag::Promise;
        return true;
    case JSMapType:
    case JSWeakMapType:
        out.tag = FormatTag::Map;
        return true;
    case JSSetType:
    case JSWeakSetType:
        out.tag = FormatTag::Set;
        return true;
    case 239:
        out.tag = FormatTag::Event;
        return true;
    case 241:
        out.tag = FormatTag::ToJson;
        return true;
    default:
        break;
    }
    // Covers array buffers, the typed arrays and DataView in one range, which again rests on the
    // order of the engine's enumeration.
    if (type >= ArrayBufferType && type <= DataViewType) {
        out.tag = FormatTag::TypedArray;
        return true;
    }
    // What no case above names is left to the JSON printer, so a cell type new to this table still
    // gets some output.
    out.tag = FormatTag::JsonText;
    return true;
}

ConsoleFormatter::TagResult ConsoleFormatter::tag_of_value(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    using T = ConsoleFormatter::Tag;
    TagResult out;
    out.value = encoded;
    JSValue value = bridge::decode(encoded);
    // Returns the result with its default tag; only the value has been filled in.
    if (value.isEmpty() || value.isUndefined())
        return out;
    if (value.isNull())
        return { T::Null, 0, encoded };
    if (value.isInt32())
        return { T::Integer, 0, encoded };
    if (value.isNumber())
        return { T::Double, 0, encoded };
    if (value.isBoolean())
        return { T::Boolean, 0, encoded };
    // Only the immediate form is settled here. A heap BigInt is a cell and reaches its case in the
    // switch, so its cell type is recorded as well.
    if (value.isBigInt() && !value.isCell())
        return { T::BigInt, 0, encoded };
    if (!value.isCell())
        return { T::NativeCode, 0, encoded };
    JSCell* cell = value.asCell();
    uint8_t type = cell->type();
    out.cell_type = type;
    if (format::is_internal_cell_type(type)) {
        out.tag = T::NativeCode;
        return out;
    }
    if (type == 238) {
        out.tag = T::NativeWrapper;
        return out;
    }
    if (value.isCallable()) {
        JSFunction* function = jsDynamicCast<JSFunction*>(cell);
        out.tag = function && function->isClassConstructorFunction() ? T::Class : type == InternalFunctionType ? T::Object : T::Function;
        return out;
    }
    // The result is built anew for the target, so its `value` is the real global object and not
    // the proxy that was passed in.
    if (type == GlobalProxyType)
        return tag_of_value(bridge::encode(jsCast<JSGlobalProxy*>(cell)->target()), global);
    if (type >= ObjectType && type != ProxyObjectType) {
        VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        // `$$typeof` through an ordinary read: getters and proxies run.
        JSValue marker = asObject(cell)->get(global, Identifier::fromString(vm, "$$typeof"_s));
        // The read above can run script and throw. The exception stays pending and the Exception
        // tag tells the caller about it.
        if (scope.exception()) [[unlikely]] {
            out.tag = T::Exception;
            return out;
        }
        if (marker.isSymbol()) {
            SymbolImpl& uid = asSymbol(marker)->uid();
            StringView description = uid;
            if (uid.isRegistered() && (description == "react.element"_s || description == "react.fragment"_s)) {
                out.tag = T::JSX;
                return out;
            }
        }
    }
    switch (type) {
    case StringType:
    case RegExpObjectType:
    case StringObjectType:
    case DerivedStringObjectType:
        out.tag = T::String;
        break;
    case HeapBigIntType:
        out.tag = T::BigInt;
        break;
    case SymbolType:
        out.tag = T::Symbol;
        break;
    case ObjectType:
    case FinalObjectType:
    case GlobalObjectType:
    case ModuleNamespaceObjectType:
        out.tag = T::Object;
        break;
    case JSFunctionType:
        out.tag = T::Function;
        break;
    case BooleanObjectType:
        out.tag = T::Boolean;
        break;
    case NumberObjectType:
        out.tag = T::Double;
        break;
    case ErrorInstanceType:
        out.tag = T::Error;
        break;
    case ArrayType:
    case DerivedArrayType:
        out.tag = T::Array;
        break;
    case JSPromiseType:
        out.tag = T::Promise;
        break;
    case JSMapType:
    case JSWeakMapType:
        out.tag = T::Map;
        break;
    case JSSetType:
    case JSWeakSetType:
        out.tag = T::Set;
        break;
    case 239:
        out.tag = T::Event;
        break;
    case GetterSetterType:
    case CustomGetterSetterType:
    case JSCalleeType:
    case GlobalLexicalEnvironmentType:
    case LexicalEnvironmentType:
    case ModuleEnvironmentType:
    case StrictEvalActivationType:
    case WithScopeType:
        out.tag = T::NativeCode;
        break;
    default:
        out.tag = type >= ArrayBufferType && type <= DataViewType ? T::TypedArray : T::Other;
        break;
    }
    return out;
}

namespace format {

namespace {

// These tags get the cycle and stack checks in enter_value. A proxy is not listed because its
// target is dispatched in turn and is checked under its own tag.
bool is_container(FormatTag tag)
{
    switch (tag) {
    case FormatTag::Array:
    case FormatTag::Object:
    case FormatTag::Function:
    case FormatTag::Class:
    case FormatTag::Error:
    case FormatTag::Map:
    case FormatTag::Set:
    case FormatTag::Event:
        return true;
    default:
        return false;
    }
}

// The guard before every printer: stop flag, pending exception, stack room and cycles.
// Returns done with `proceed` set, done without it, or a failure.
FormatStatus enter_value(Out& out, JSValue value, bool container, bool& proceed, bool& entered)
{
    // Both results start as false, so each early return means "do not print, and there is no entry
    // to remove".
    proceed = false;
    entered = false;
    Formatter& f = out.f;
    // After a failed write the answer is `done` without `proceed`: the nested printers unwind
    // quietly instead of reporting an exception that does not exist.
    if (f.failed)
        return FormatStatus::done;
    // Printing on with an exception pending would let later engine calls fail for a reason that is
    // not theirs, so it is reported before the value is touched.
    if (f.global->vm().exceptionForInspection()) [[unlikely]]
        return exception_status(f.global);
    // Values that are not containers skip the stack and cycle checks, which keeps numbers and
    // strings cheap.
    if (!container) {
        proceed = true;
        return FormatStatus::done;
    }
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The stack grows downwards, so a frame address close to the limit means little room is left.
    // Comparing real addresses instead of counting levels also takes account of the frames of
    // scripts that run in between.
    if (here <= f.stack_limit + stack_reserve) [[unlikely]] {
        // Setting `failed` ends the whole call, not just this value: writes are dropped from here
        // on and the outer printers unwind. Whether the caller also sees a thrown stack overflow
        // depends on throw_on_stack_overflow.
        f.failed = true;
        if (f.throw_on_stack_overflow) {
            JSGlobalObject__throwStackOverflow(f.global);
            return FormatStatus::exception;
        }
        return FormatStatus::done;
    }
    if (!f.visited)
        f.visited = acquire_visited();
    // One insertion both tests and marks. If the value is already there, one of the containers
    // around it is the same object. `entered` stays false in that case, so dispatch does not
    // remove the entry that belongs to the outer one.
    if (!f.visited->insert(bridge::encode(value))) {
        out.mark(KIV_ANSI_R KIV_ANSI_CYAN);
        out.text("[Circular]");
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }
    entered = true;
    proceed = true;
    return FormatStatus::done;
}

void print_null(Out& out)
{
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text("null");
    out.mark(KIV_ANSI_R);
    out.f.add_width(4);
}

void print_undefined(Out& out)
{
    out.mark(KIV_ANSI_R KIV_ANSI_D);
    out.text("undefined");
    out.mark(KIV_ANSI_R);
    out.f.add_width(9);
}

void print_integer(Out& out, JSValue value)
{
    // A value that is not an int32 prints as 0 instead of being read as one.
    int32_t number = value.isInt32() ? value.asInt32() : 0;
    char buffer[16];
    int length = static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, number).ptr - buffer);
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text(std::string_view(buffer, static_cast<size_t>(length)));
    out.mark(KIV_ANSI_R);
    out.f.add_width(static_cast<uint64_t>(length));
}

// The engine's number-to-string text.
std::string_view shortest_text(double number, NumberToStringBuffer& buffer)
{
    // The text lies in the caller's buffer, so the buffer has to live as long as the returned view
    // is used.
    auto span = WTF::numberToStringAndSize(number, buffer);
    return std::string_view(span.data(), span.size());
}

// Shared by Number and Boolean objects. An object whose class name equals `kind` prints as
// [Number: 5]; one of a subclass Celsius prints as [Number (Celsius): 5].
FormatStatus print_boxed(Out& out, JSValue value, ASCIILiteral kind, unsigned short_extra, unsigned named_extra)
{
    JSGlobalObject* global = out.f.global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSObject* object = asObject(value);
    WTF::String name = JSObject::calculatedClassName(object);
    // Converting an object can run its own toString and throw. It is done before the first write,
    // so a throw leaves no half-written bracket.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text("[");
    write_string(out, kind);
    if (name == StringView(kind)) {
        out.text(": ");
        // `short_extra` is the width of the fixed text: "[Number: " and "]" make 10, so [Number:
        // 5] counts as 11.
        out.f.add_width(text.length() + short_extra);
    } else {
        out.text(" (");
        write_string(out, name);
        out.text("): ");
        out.f.add_width(name.length() + text.length() + named_extra);
    }
    write_string(out, text);
    out.text("]");
    out.mark(KIV_ANSI_R);
    return FormatStatus::done;
}

FormatStatus print_double(Out& out, JSValue value)
{
    if (value.isObject())
        return print_boxed(out, value, "Number"_s, 10, 12);
    // Values that are not numbers are converted without calling into script: true gives 1, null
    // and undefined give 0, and the rest become NaN.
    double number;
    if (value.isNumber())
        number = value.asNumber();
    else if (value.isBoolean())
        number = value.asBoolean() ? 1 : 0;
    else if (value.isUndefinedOrNull())
        number = 0;
    else
        number = std::nan("");
    NumberToStringBuffer buffer;
    // Negative zero needs a case of its own, because JavaScript's number conversion writes it as
    // "0" and the sign would be lost.
    std::string_view text;
    if (std::isinf(number))
        text = number > 0 ? "Infinity" : "-Infinity";
    else if (std::isnan(number))
        text = "NaN";
    else if (number == 0 && std::signbit(number))
        text = "-0";
    else
        text = shortest_text(number, buffer);
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text(text);
    out.mark(KIV_ANSI_R);
    out.f.add_width(text.size());
    return FormatStatus::done;
}

FormatStatus print_boolean(Out& out, JSValue value)
{
    if (value.isObject())
        return print_boxed(out, value, "Boolean"_s, 11, 14);
    // Values that are not booleans follow JavaScript's rule for numbers only: 0 and NaN are false,
    // other numbers are true. Anything else prints as false.
    bool truth = value.isBoolean() ? value.asBoolean() : (value.isNumber() && value.asNumber() != 0 && !std::isnan(value.asNumber()));
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    out.text(truth ? "true" : "false");
    out.mark(KIV_ANSI_R);
    out.f.add_width(truth ? 4 : 5);
    return FormatStatus::done;
}

FormatStatus print_bigint(Out& out, JSValue value)
{
    JSGlobalObject* global = out.f.global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* boxed = jsDynamicCast<BigIntObject*>(value);
    // The wrapper's internal value is converted, not the wrapper itself, so a toString replaced by
    // script is not called.
    WTF::String digits = (boxed ? boxed->internalValue() : value).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    out.mark(KIV_ANSI_R KIV_ANSI_YELLOW);
    if (boxed) {
        out.text("[BigInt: ");
        // "[BigInt: " and "n]" make up the 11; the digits are added below.
        out.f.add_width(11);
    }
    write_string(out, digits);
    out.text(boxed ? "n]" : "n");
    out.mark(KIV_ANSI_R);
    out.f.add_width(digits.length());
    return FormatStatus::done;
}

FormatStatus print_symbol(Out& out, JSValue value)
{
    bool boxed = value.isObject();
    // The description is read directly because converting a symbol to a string throws in
    // JavaScript. The cast of a boxed value is not checked: it relies on the Symbol tag being
    // given only to objects that is_boxed_symbol accepted.
    WTF::String description = asSymbol(boxed ? static_cast<JSWrapperObject*>(value.asCell())->internalValue() : value)->description();
    out.mark(KIV_ANSI_R KIV_ANSI_BLUE);
    if (boxed) {
        out.text("[Symbol: ");
        out.f.add_width(10);
    }
    out.text("Symbol(");
    write_string(out, description);
    out.text(boxed ? ")]" : ")");
    out.mark(KIV_ANSI_R);
    out.f.add_width(description.isEmpty() ? 6 : 6 + description.length() + 2);
    return FormatStatus::done;
}

// printf-style directives that consume the formatter's pending arguments.
FormatStatus print_format_string(Out& out, JSValue value)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String string = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    // Searching in UTF-8 is sound because '%' and the directive letters are ASCII, and no byte of
    // a longer UTF-8 sequence has an ASCII value.
    CString utf8 = string.utf8(StrictConversionReplacingUnpairedSurrogatesWithFFFD);
    std::string_view text(utf8.data(), utf8.length());
    f.add_width(text.size());
    if (text.empty())
        return FormatStatus::done;

    // `position` marks the first byte not yet written. Whichever way the loop ends, the text from
    // there on goes out unchanged after it.
    size_t position = 0;
    while (position < text.size()) {
        if (f.pending_count == 0)
            break;
        size_t percent = text.find('%', position);
        // A '%' that is the last character has no directive and is left for the final write.
        if (percent == std::string_view::npos || percent + 1 >= text.size())
            break;
        out.text(text.substr(position, percent - position));
        char directive = text[percent + 1];
        position = percent + 2;
        // "%%" writes one sign and takes no argument.
        if (directive == '%') {
            out.text("%");
            continue;
        }
        // An unknown directive such as "%x" is written as it stands and leaves the arguments
        // alone.
        if (!strchr("sdifoOcj", directive)) {
            out.text(text.substr(percent, 2));
            continue;
        }
        JSValue argument = bridge::decode(f.pending_args[0]);
        // The argument counts as used before it is printed. format_values reads pending_count
        // afterwards to find the first value that still has to be printed on its own.
        f.pending_args++;
        f.pending_count--;
        switch (directive) {
        case 's': {
            // A symbol has no string conversion; it prints as the Symbol printer shows it.
            if (argument.isSymbol()) {
                FormatStatus status = print_symbol(out, argument);
                if (status != FormatStatus::done)
                    return status;
                break;
            }
            uint8_t cell_type = argument.isCell() ? argument.asCell()->type() : 0;
            FormatStatus status = print_string(out, argument, cell_type);
            if (status != FormatStatus::done)
                return status;
            break;
        }
        case 'd':
        case 'i': {
            if (argument.isInt32()) {
                out.number(static_cast<int64_t>(argument.asInt32()));
                f.add_width(1);
                break;
            }
            if (argument.isSymbol()) {
                out.text("NaN");
                f.add_width(3);
                break;
            }
            // A BigInt has no number conversion (it would throw); it prints as the integer it is.
            if (argument.isBigInt()) {
                WTF::String digits = argument.toWTFString(global);
                RETURN_IF_EXCEPTION(scope, exception_status(global));
                write_string(out, digits);
                out.text("n");
                f.add_width(digits.length() + 1);
                break;
            }
            // For an object this can run script and throw, and it is done before anything is
            // written for the directive.
            double number = argument.toNumber(global);
            RETURN_IF_EXCEPTION(scope, exception_status(global));
            // The integer directives follow parseInt, which gives NaN for the infinities too.
            if (std::isnan(number) || std::isinf(number)) {
                out.text("NaN");
                f.add_width(3);
                break;
            }
            // Negative zero also takes this path and prints as "0".
            if (number == 0) {
                out.text("0");
                f.add_width(1);
                break;
            }
            double magnitude = std::fabs(number);
            // parseInt reads a number's text, and from 1e21 up or below 1e-6 that text has an
            // exponent, so only the digits before the point or the "e" count. The loops bring the
            // leading digit to the front: 1.5e21 and 1.5e-7 both become about 1.5 and print as 1.
            if (magnitude >= 1e21) {
                while (magnitude >= 10)
                    magnitude /= 10;
            } else if (magnitude < 1e-6) {
                while (magnitude < 1)
                    magnitude *= 10;
            }
            double integer = std::trunc(magnitude);
            NumberToStringBuffer buffer;
            // The sign is written apart because the work above is done on the magnitude: -7.9
            // prints as "-" and "7", rounded towards zero.
            if (number < 0)
                out.text("-");
            out.text(shortest_text(integer, buffer));
            f.add_width(1);
            break;
        }
        case 'f': {
            if (argument.isInt32()) {
                out.number(static_cast<int64_t>(argument.asInt32()));
                f.add_width(1);
                break;
            }
            if (argument.isSymbol()) {
                out.text("NaN");
                f.add_width(3);
                break;
            }
            // A BigInt is read as the number its digits spell (its own conversion would throw).
            double number = argument.isBigInt() ? JSBigInt::toNumber(argument).asNumber() : argument.toNumber(global);
            RETURN_IF_EXCEPTION(scope, exception_status(global));
            double magnitude = std::fabs(number);
            if (std::isnan(number)) {
                out.text("NaN");
                f.add_width(3);
            } else if (std::isinf(number)) {
                // Unlike %d and %i, this directive shows the infinities by name.
                out.text(number > 0 ? "Infinity" : "-Infinity");
                f.add_width(number > 0 ? 8 : 9);
            } else if (magnitude >= 1e-6 && magnitude < 1e21) {
                // Shortest digits that read back, without exponent.
                NumberToStringBuffer buffer;
                std::string_view digits = shortest_text(number, buffer);
                out.text(digits);
                f.add_width(digits.size());
            } else {
                NumberToStringBuffer buffer;
                std::string_view digits = shortest_text(number, buffer);
                out.text(digits);
                f.add_width(digits.size());
            }
            break;
        }
        case 'o':
        case 'O': {
            FormatTagResult tag;
            // Flags of 0 leave the custom inspect lookup switched on, so an object with such a
            // method prints through it here.
            if (!Formatter::tag_of_value(bridge::encode(argument), global, 0, tag))
                return exception_status(global);
            FormatStatus status = dispatch(out, tag, argument);
            if (status != FormatStatus::done)
                return status;
            break;
        }
        // Takes its argument and writes nothing, so a style string meant for a browser console
        // does not show up in the text.
        case 'c':
            break;
        case 'j': {
            WTF::String json = JSONStringify(global, argument, 0);
            RETURN_IF_EXCEPTION(scope, exception_status(global));
            // JSON has no text for undefined or a function. The result is then null, and the word
            // is written in its place.
            if (json.isNull())
                json = "undefined"_s;
            write_string(out, json);
            f.add_width(json.length());
            break;
        }
        default:
            break;
        }
    }
    if (position < text.size())
        out.text(text.substr(position));
    return FormatStatus::done;
}

FormatStatus print_error_instance(Out& out, JSValue value);

FormatStatus print_error(Out& out, JSValue value)
{
    Formatter& f = out.f;
    EncodedJSValue encoded = bridge::encode(value);
    // dispatch has normally entered this error in the visited set. The entry is taken out while
    // the error prints and put back before returning, so that the removal in dispatch stays paired
    // with its insertion.
    bool was_visited = f.forget_visited(encoded);
    FormatStatus status = FormatStatus::done;
    if (JSValue__isAggregateError(encoded, f.global)) {
        // Each of its errors in turn, as the error printer prints error-like values.
        JSValue errors = bridge::decode(JSValue__getOwnErrorsProperty(encoded, f.global));
        if (errors && errors.isObject()) {
            VM& vm = f.global->vm();
            auto scope = DECLARE_THROW_SCOPE(vm);
            bool first = true;
            // Iterating can run script. The callback has no way to stop the loop, so after a
            // failure it returns at once for each element that is left.
            forEachInIterable(f.global, errors, [&](VM&, JSGlobalObject*, JSValue element) {
                if (status != FormatStatus::done || f.failed)
                    return;
                // Line breaks between the errors are added only when no error printer is
                // registered.
                if (!error_printer && !first)
                    out.text("\n");
                first = false;
                // Real error objects go straight to the error printer; other elements, such as a
                // thrown string, are classified and printed like any nested value.
                if (element.isCell() && element.asCell()->type() == ErrorInstanceType)
                    status = print_error_instance(out, element);
                else
                    status = print_nested(out, element);
            });
            // Catches an exception thrown by the iteration itself. A failure that an element
            // already reported is kept.
            if (scope.exception() && status == FormatStatus::done)
                status = exception_status(f.global);
        }
    } else {
        status = print_error_instance(out, value);
    }
    if (was_visited)
        f.remember_visited(encoded);
    return status;
}

FormatStatus print_error_instance(Out& out, JSValue value)
{
    Formatter& f = out.f;
    EncodedJSValue encoded = bridge::encode(value);
    FormatStatus status = FormatStatus::done;
    // A registered printer takes over completely, including the choice of colours, and its status
    // is passed back unchanged.
    if (error_printer) {
        status = error_printer(f.global, encoded, f, out.w, out.colors);
    } else {
        // Without the VM's error printer: the stack text the engine made (it starts with the name
        // and message), else "Name: message".
        JSGlobalObject* global = f.global;
        VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSObject* error = asObject(value);
        JSValue stack = error->get(global, vm.propertyNames->stack);
        WTF::String text;
        if (stack && stack.isString())
            text = asString(stack)->value(global);
        ErrorInstance* instance = jsDynamicCast<ErrorInstance*>(error);
        WTF::String head = instance ? instance->sanitizedToString(global) : value.toWTFString(global);
        // Reading the stack can run a getter, and making the header can throw as well. The check
        // comes before the first write, so a failure leaves no partial text.
        if (scope.exception()) [[unlikely]]
            status = exception_status(global);
        else {
            write_string(out, head);
            if (!text.isEmpty()) {
                // The engine's frames are "function@location" lines, one per frame.
                for (auto line : StringView(text).split('\n')) {
                    size_t at = line.find('@');
                    out.text("\n    at ");
                    if (at == notFound) {
                        write_string(out, line.toString());
                        continue;
                    }
                    if (at > 0) {
                        write_string(out, line.left(at).toString());
                        out.text(" (");
                    }
                    write_string(out, line.substring(at + 1).toString());
                    if (at > 0)
                        out.text(")");
                }
            }
        }
    }
    return status;
}

FormatStatus print_promise(Out& out, JSValue value)
{
    Formatter& f = out.f;
    // Once the line has reached 81 columns the promise starts on a new one, and the width restarts
    // at the indentation just written. The single-line form never breaks here.
    if (!f.single_line && f.line_width >= 81) {
        out.text("\n");
        f.write_indent(out.w);
        f.line_width = uint64_t(f.indent) * 2;
    }
    out.text("Promise { ");
    out.mark(KIV_ANSI_R KIV_ANSI_CYAN);
    // The state comes from the promise's internal field, so printing runs no script and does not
    // count as handling a rejection. The settled value itself is not shown.
    switch (jsCast<JSPromise*>(value)->status(f.global->vm())) {
    case JSPromise::Status::Pending: out.text("<pending>"); break;
    case JSPromise::Status::Fulfilled: out.text("<resolved>"); break;
    case JSPromise::Status::Rejected: out.text("<rejected>"); break;
    }
    out.mark(KIV_ANSI_R);
    out.text(" }");
    return FormatStatus::done;
}

FormatStatus print_accessor(Out& out, JSValue value, bool custom)
{
    RELEASE_ASSERT_WITH_MESSAGE(value.isCell(), "GetterSetter is a cell");
    bool getter, setter;
    if (custom) {
        auto* accessor = jsCast<CustomGetterSetter*>(value.asCell());
        getter = !CustomGetterSetter__isGetterNull(accessor);
        setter = !CustomGetterSetter__isSetterNull(accessor);
    } else {
        auto* accessor = jsCast<GetterSetter*>(value.asCell());
        getter = !GetterSetter__isGetterNull(accessor);
        setter = !GetterSetter__isSetterNull(accessor);
    }
    // A pair with neither half prints nothing at all, not even the colour marks.
    if (!getter && !setter)
        return FormatStatus::done;
    out.mark(KIV_ANSI_CYAN);
    out.text(getter && setter ? "[Getter/Setter]" : getter ? "[Getter]" : "[Setter]");
    out.mark(KIV_ANSI_R);
    return FormatStatus::done;
}

FormatStatus print_native_code(Out& out, JSValue value)
{
    const char* name = nullptr;
    size_t length = 0;
    if (JSValue__getClassInfoName(bridge::encode(value), &name, &length) && length > 0) {
        out.text("[native code: ");
        out.text(std::string_view(name, length));
        out.text("]");
        // 15 is the fixed text: 14 characters for "[native code: " and one for the closing
        // bracket.
        out.f.add_width(length + 15);
        return FormatStatus::done;
    }
    out.text("[native code]");
    out.f.add_width(13);
    return FormatStatus::done;
}

FormatStatus print_jsx(Out& out, JSValue value)
{
    // Elements print as the objects they are until the JSX layout exists.
    return print_object(out, value, ObjectType);
}

FormatStatus print_event(Out& out, JSValue value)
{
    // The fixed type 239 tells print_object that it has an event, since the tag itself is not
    // passed on.
    return print_object(out, value, 239);
}

// Runs only after enter_value has agreed, so the printers may assume that no exception is pending
// and that a container is already in the visited set. Call dispatch instead of this function for
// nested values.
FormatStatus run_printer(Out& out, const FormatTagResult& tag, JSValue value)
{
    switch (tag.tag) {
    case FormatTag::FormatString: return print_format_string(out, value);
    case FormatTag::String: return print_string(out, value, tag.cell_type);
    case FormatTag::Undefined: print_undefined(out); return FormatStatus::done;
    case FormatTag::Double: return print_double(out, value);
    case FormatTag::Integer: print_integer(out, value); return FormatStatus::done;
    case FormatTag::Null: print_null(out); return FormatStatus::done;
    case FormatTag::Boolean: return print_boolean(out, value);
    case FormatTag::Array: return print_array(out, value, tag.cell_type);
    case FormatTag::Object: return print_object(out, value, tag.cell_type);
    case FormatTag::Function: return print_function(out, value);
    case FormatTag::Class: return print_class(out, value);
    case FormatTag::Error: return print_error(out, value);
    case FormatTag::TypedArray: return print_typed_array(out, value, tag.cell_type);
    case FormatTag::Map: return print_map_or_set(out, value, tag.cell_type, true);
    case FormatTag::Set: return print_map_or_set(out, value, tag.cell_type, false);
    case FormatTag::MapIterator: return print_collection_iterator(out, value, true);
    case FormatTag::SetIterator: return print_collection_iterator(out, value, false);
    case FormatTag::BigInt: return print_bigint(out, value);
    case FormatTag::Symbol: return print_symbol(out, value);
    case FormatTag::CustomInspect:
        // print_custom_inspect receives only the value, so the method and its receiver reach it
        // through the formatter.
        out.f.custom_inspect_fn = tag.custom_inspect_fn;
        out.f.custom_inspect_this = tag.custom_inspect_this;
        return print_custom_inspect(out, value);
    case FormatTag::GlobalObject:
        out.mark(KIV_ANSI_CYAN);
        out.text("[Global Object]");
        out.mark(KIV_ANSI_R);
        out.f.add_width(15);
        return FormatStatus::done;
    case FormatTag::NativeWrapper: return print_native_wrapper(out, value, tag.cell_type);
    case FormatTag::Promise: return print_promise(out, value);
    case FormatTag::JsonText: return print_json_text(out, value, tag.cell_type);
    case FormatTag::ToJson: return print_to_json(out, value);
    case FormatTag::NativeCode: return print_native_code(out, value);
    case FormatTag::JSX: return print_jsx(out, value);
    case FormatTag::Event: return print_event(out, value);
    case FormatTag::GetterSetter: return print_accessor(out, value, false);
    case FormatTag::CustomGetterSetter: return print_accessor(out, value, true);
    case FormatTag::Proxy: {
        // The target is printed in the proxy's place. It is read from the internal field, so none
        // of the proxy's traps run for this step; a proxy around a proxy repeats it.
        JSValue target = jsCast<ProxyObject*>(value.asCell())->target();
        FormatTagResult target_tag;
        if (!Formatter::tag_of_value(bridge::encode(target), out.f.global, 0, target_tag))
            return exception_status(out.f.global);
        return dispatch(out, target_tag, target);
    }
    case FormatTag::RevokedProxy:
        out.mark(KIV_ANSI_R KIV_ANSI_CYAN);
        out.text("<Revoked Proxy>");
        out.mark(KIV_ANSI_R);
        out.f.add_width(15);
        return FormatStatus::done;
    }
    // Reached only for a tag outside the enumeration; it prints nothing and reports success.
    return FormatStatus::done;
}

}  // namespace

// Every nested value should come through here or print_nested, as this is where cycles and deep
// nesting are caught.
FormatStatus dispatch(Out& out, const FormatTagResult& tag, JSValue value)
{
    bool proceed, entered;
    FormatStatus status = enter_value(out, value, is_container(tag.tag), proceed, entered);
    if (status != FormatStatus::done || !proceed)
        return status;
    status = run_printer(out, tag, value);
    // The entry is removed even when the printer failed. The set therefore holds just the
    // containers being printed at the moment: in [a, a] both elements print in full, and only an
    // object inside itself is [Circular].
    if (entered)
        out.f.forget_visited(bridge::encode(value));
    return status;
}

// Uses the flags of the formatter, so a setting such as disabled custom inspection holds for the
// nested values as well.
FormatStatus print_nested(Out& out, JSValue value)
{
    FormatTagResult tag;
    if (!Formatter::tag_of_value(bridge::encode(value), out.f.global, out.f.classifier_flags(), tag))
        return exception_status(out.f.global);
    return dispatch(out, tag, value);
}

FormatStatus print_string(Out& out, JSValue value, uint8_t cell_type)
{
    Formatter& f = out.f;
    JSGlobalObject* global = f.global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Objects can run script here and throw, which is why the conversion comes before any mark or
    // quote is written.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    f.add_width(text.length());
    // A regular expression is never quoted, since quotes would make it look like a string.
    bool quoted = f.quote_strings && cell_type != RegExpObjectType;
    if (quoted && f.inspect_quotes && cell_type != StringObjectType && cell_type != DerivedStringObjectType) {
        out.mark(KIV_ANSI_R KIV_ANSI_GREEN);
        write_inspect_quoted(out, text);
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }
    if (quoted && cell_type != StringObjectType && cell_type != DerivedStringObjectType) {
        // The empty string is written as two quotes without any colour marks.
        if (text.isEmpty()) {
            out.text("\"\"");
            return FormatStatus::done;
        }
        out.mark(KIV_ANSI_R KIV_ANSI_GREEN);
        // Wide text goes through the engine's JSON quoting, which adds the surrounding quotes
        // itself; in the 8-bit branch they have to be written by hand.
        if (text.is8Bit()) {
            out.text("\"");
            write_escaped(out, text);
            out.text("\"");
        } else {
            WTF::StringBuilder json;
            json.appendQuotedJSONString(text);
            write_string(out, json.toString());
        }
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }
    // String objects reach this point whether or not quoting is on, so new String("a") is always
    // told apart from "a".
    if (cell_type == StringObjectType || cell_type == DerivedStringObjectType) {
        out.mark(KIV_ANSI_R KIV_ANSI_GREEN);
        out.text("[String: \"");
        write_escaped(out, text);
        out.text("\"]");
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }
    if (cell_type == RegExpObjectType) {
        out.mark(KIV_ANSI_R KIV_ANSI_RED);
        write_string(out, text);
        out.mark(KIV_ANSI_R);
        return FormatStatus::done;
    }
    // What is left is text printed bare: strings while quoting is off, and values that %s
    // converted.
    write_string(out, text);
    return FormatStatus::done;
}

FormatStatus print_function(Out& out, JSValue value)
{
    JSGlobalObject* global = out.f.global;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String own;
    auto* bound = jsDynamicCast<JSBoundFunction*>(value);
    // (JSFunction::hasReifiedName is private; its rare data says the same.)
    JSC::FunctionRareData* bound_rare_data = bound ? bound->rareData() : nullptr;
    if (bound && !(bound_rare_data && bound_rare_data->hasReifiedName())) {
        // The engine makes the "bound " name only with the name property; the summary must not
        // depend on whether a script read it first. A deleted name was made first, then removed.
        own = makeString("bound "_s, bound->nameString());
    } else if (bound) {
        // Only the name property names a bound function: the engine's display name would be the
        // target's.
        if (JSValue stored = bound->getDirect(vm, vm.propertyNames->name); stored && stored.isString())
            own = asString(stored)->value(global);
    } else
        own = value_name(global, value);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    JSValue prototype = value.isObject() ? asObject(value)->getPrototype(global) : jsNull();
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    WTF::String proto = value_name(global, prototype);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    out.mark(KIV_ANSI_CYAN);
    // The prototype's name serves as the label and "Function" stands in when it has none: a
    // function named load prints as [Function: load]. When both names are equal, only one is
    // shown.
    if (!own.isEmpty() && own != proto) {
        out.text("[");
        write_string(out, proto.isEmpty() ? WTF::String("Function"_s) : proto);
        out.text(": ");
        write_string(out, own);
        out.text("]");
    } else if (!proto.isEmpty()) {
        out.text("[");
        write_string(out, proto);
        out.text("]");
    } else {
        out.text("[Function]");
    }
    out.mark(KIV_ANSI_R);
    // The properties follow the summary, after the colour has been reset.
    return print_callable_properties(out, value);
}

FormatStatus print_class(Out& out, JSValue value)
{
    JSGlobalObject* global = out.f.global;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String name = value_name(global, value);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    out.f.add_width(name.length());
    // The prototype of a derived class is its parent's constructor. For a base class it is
    // Function.prototype, which is no class constructor, so no parent is recorded.
    JSValue parent = asObject(value)->getPrototype(global);
    RETURN_IF_EXCEPTION(scope, exception_status(global));
    WTF::String parent_name;
    bool has_parent = false;
    if (parent.isObject()) {
        JSFunction* function = jsDynamicCast<JSFunction*>(parent);
        if (function && function->isClassConstructorFunction()) {
            has_parent = true;
            parent_name = value_name(global, parent);
            RETURN_IF_EXCEPTION(scope, exception_status(global));
            out.f.add_width(parent_name.length());
        }
    }
    out.mark(KIV_ANSI_CYAN);
    out.text("[class ");
    if (name.isEmpty())
        out.text("(anonymous)");
    else
        write_string(out, name);
    // A parent class without a name is left out, since "extends" would have nothing after it.
    if (has_parent && !parent_name.isEmpty()) {
        out.text(" extends ");
        write_string(out, parent_name);
    }
    out.text("]");
    out.mark(KIV_ANSI_R);
    return print_callable_properties(out, value);
}

}  // namespace format

// The caller supplies the tag, which must come from classifying this same value: the printers cast
// by it.
FormatStatus Formatter::format_plain(const FormatTagResult& tag, FormatWriter& writer, EncodedJSValue value)
{
    Out out { *this, writer, false };
    return format::dispatch(out, tag, bridge::decode(value));
}

FormatStatus Formatter::format_colored(const FormatTagResult& tag, FormatWriter& writer, EncodedJSValue value)
{
    Out out { *this, writer, true };
    return format::dispatch(out, tag, bridge::decode(value));
}

// Classifies the value itself with the formatter's flags, so callers that hold no tag start here.
FormatStatus Formatter::print_value(FormatWriter& writer, EncodedJSValue value, bool colors)
{
    Out out { *this, writer, colors };
    return format::print_nested(out, bridge::decode(value));
}

// Options of the inspect function.

namespace {

// Reads a depth option; false with an exception thrown when it is refused.
bool read_depth(JSGlobalObject* global, JSValue value, ConsoleFormatOptions& options)
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A depth that is no number is ignored and leaves the default, and this counts as success.
    if (!value.isNumber())
        return true;
    if (value.isInt32()) {
        int32_t depth = value.asInt32();
        if (depth < 0) {
            throwException(global, scope, createError(global, makeString("expected depth to be greater than or equal to 0, got "_s, depth)));
            return false;
        }
        // Depths above the unlimited mark are lowered to it before the cast to 16 bits; without
        // that, 65537 would wrap round to 1.
        options.max_depth = static_cast<uint16_t>(std::min<int32_t>(depth, ConsoleFormatOptions::unlimited_depth));
        return true;
    }
    double number = value.asNumber();
    // Infinity is the usual way for a script to ask for no depth limit.
    if (std::isinf(number)) {
        options.max_depth = ConsoleFormatOptions::unlimited_depth;
        return true;
    }
    // NaN fails the first comparison because it equals nothing. The range test has to pass before
    // the cast to int32_t, which is undefined for larger values.
    if (number == std::trunc(number) && !(number == 0 && std::signbit(number)) && number >= INT32_MIN && number <= INT32_MAX) {
        // A whole number stored as a double: the engine keeps small integers as int32, but a
        // computed one may arrive this way.
        int32_t depth = static_cast<int32_t>(number);
        // The converted value is stored as an int32, so the second call takes the integer branch
        // and the recursion ends there. Negative depths get their error from the same place.
        return read_depth(global, jsNumber(depth), options);
    }
    throwException(global, scope, createError(global, makeString("expected depth to be an integer, got "_s, value.toWTFStringForConsole(global))));
    return false;
}

}  // namespace

// Accepts either an options object or the positional form of depth and colours. Options that are
// not given keep the values they had. On false an exception is pending, and options read before it
// may already be set.
bool ConsoleFormatOptions::from_inspect_arguments(JSC::JSGlobalObject* global, const EncodedJSValue* arguments, size_t count)
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue first = count > 0 ? bridge::decode(arguments[0]) : jsUndefined();
    if (first.isObject()) {
        JSObject* object = asObject(first);
        // Each read can run a getter or a proxy trap, so each one is followed by its own exception
        // check before the next.
        JSValue depth = object->get(global, Identifier::fromString(vm, "depth"_s));
        RETURN_IF_EXCEPTION(scope, false);
        // Null and undefined both leave the depth alone; for the options below only undefined
        // does, and null turns them off.
        if (!depth.isUndefinedOrNull() && !read_depth(global, depth, *this))
            return false;
        JSValue value = object->get(global, Identifier::fromString(vm, "colors"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!value.isUndefined())
            colors = value.toBoolean(global);
        value = object->get(global, Identifier::fromString(vm, "sorted"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!value.isUndefined())
            sorted = value.toBoolean(global);
        value = object->get(global, Identifier::fromString(vm, "compact"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (!value.isUndefined())
            compact = value.toBoolean(global);
        return true;
    }
    if (first.isNumber() && !read_depth(global, first, *this))
        return false;
    if (count > 1) {
        JSValue second = bridge::decode(arguments[1]);
        // Any other value is converted by truthiness, so 0 and an empty string switch colours off.
        if (!second.isEmpty() && !second.isUndefinedOrNull())
            colors = second.toBoolean(global);
    }
    return true;
}

// Value lists.

FormatStatus format_values(uint8_t level, JSC::JSGlobalObject* global, const EncodedJSValue* values, size_t count, FormatWriter& writer, const ConsoleFormatOptions& options)
{
    // With no values nothing is written at all, not even the indentation or the final newline.
    if (count == 0)
        return FormatStatus::done;
    Formatter formatter(global);
    formatter.apply(options);
    Out out { formatter, writer, options.colors };
    FormatStatus status = FormatStatus::done;
    // The group indentation also indents the later lines of multi-line values.
    formatter.indent = options.group_indent;
    // Indents the first line. The width then starts at the same column, so the line-breaking
    // decisions count the indentation.
    formatter.write_indent(writer);
    formatter.line_width = uint64_t(formatter.indent) * 2;
    // At level 2 the output starts in red when colours are on. Values that write their own marks
    // reset it for what follows them.
    bool red = options.colors && level == 2;
    if (red)
        out.text(KIV_ANSI_R KIV_ANSI_RED);

    size_t index = 0;
    while (index < count) {
        if (index > 0)
            out.text(" ");
        JSValue value = bridge::decode(values[index]);
        index++;
        FormatTagResult tag;
        if (!Formatter::tag_of_value(bridge::encode(value), global, 1, tag)) {
            status = format::exception_status(global);
            break;
        }
        // `index` has already moved past the current value, so 1 means the first one. A single
        // string, or a String object, is not treated as a format string and keeps its % signs.
        if (index == 1 && tag.tag == FormatTag::String && index < count && value.isString()) {
            // A first string with more values may hold % directives that consume them; later
            // strings are values, printed as they stand.
            formatter.pending_args = values + index;
            formatter.pending_count = count - index;
            tag.tag = FormatTag::FormatString;
            status = format::dispatch(out, tag, value);
            // Skips the values the directives used. For ("%s-%s", a, b, c) the count is 4 and one
            // argument stays pending, so index becomes 3 and c prints next.
            index = count - formatter.pending_count;
            // Cleared at once, because the pointer refers to the caller's array and later values
            // must not consume from it.
            formatter.pending_args = nullptr;
            formatter.pending_count = 0;
        } else {
            status = format::dispatch(out, tag, value);
        }
        if (status != FormatStatus::done)
            break;
        // Puts the setting back after each value, so a change made while one is printed does not
        // carry over to the next.
        formatter.quote_strings = options.quote_strings;
    }
    if (red && status == FormatStatus::done)
        out.text(KIV_ANSI_R);
    // An exception leaves the line unfinished: neither the reset above nor the newline is written.
    if (options.add_newline && status == FormatStatus::done)
        out.text("\n");
    // Flushing does not depend on the status, so text written before an exception still gets out.
    if (options.flush)
        writer.flush();
    formatter.release_visited_map();
    return status;
}

// Gives an empty string on failure and leaves the exception pending for the caller, so an empty
// result alone does not mean that the value printed as nothing.
std::string Formatter::value_to_text(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    ConsoleFormatOptions options;
    options.max_depth = ConsoleFormatOptions::unlimited_depth;
    options.level = 2;
    options.quote_strings = true;
    options.compact = true;
    StringFormatWriter writer;
    FormatStatus status = format_values(3, global, &value, 1, writer, options);
    // A pending exception discards the text even when the status is `done`.
    if (status != FormatStatus::done || JSGlobalObject__hasException(global))
        return std::string();
    return std::move(writer.text);
}

// Writes no group indent and no final newline, as it goes to the formatter directly and not
// through format_values.
std::string inspect_value(JSC::JSGlobalObject* global, EncodedJSValue value, const ConsoleFormatOptions& options, FormatStatus* status_out)
{
    StringFormatWriter writer;
    Formatter formatter(global);
    formatter.apply(options);
    // Has to come after apply, which would overwrite it: a string passed to inspect is quoted
    // whatever the options say.
    formatter.quote_strings = true;
    FormatStatus status = formatter.print_value(writer, value, options.colors);
    // The optional status is how a caller tells a failure from an empty result. Text written
    // before the failure is thrown away.
    if (status_out)
        *status_out = status;
    if (status != FormatStatus::done)
        return std::string();
    return std::move(writer.text);
}

}  // namespace kiv
