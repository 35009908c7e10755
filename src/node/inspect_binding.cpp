#include "node/inspect_binding.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/IdentifierInlines.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSBoundFunction.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSWeakMap.h>
#include <JSWeakSet.h>  // not among the headers the engine build exports
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Symbol.h>
#include <wtf/text/StringBuilder.h>

#include "base/terminal_text.h"
#include "base/terminal_width.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "node/inspect_text.h"
#include "node/util_bindings.h"

namespace kiv::node_inspect {

namespace {

// What util.inspect tells apart by the engine's type of an object; script reads the numbers by
// name from the `kinds` object built from this list.
#define KIV_INSPECT_KINDS(macro) \
    macro(object) macro(array) macro(function) macro(generatorFunction) macro(asyncFunction) \
    macro(asyncGeneratorFunction) macro(classConstructor) macro(error) macro(date) macro(regexp) \
    macro(map) macro(set) macro(weakMap) macro(weakSet) macro(mapIterator) macro(setIterator) \
    macro(promise) macro(proxy) macro(typedArray) macro(arrayBuffer) macro(sharedArrayBuffer) \
    macro(dataView) macro(numberObject) macro(stringObject) macro(booleanObject) \
    macro(symbolObject) macro(bigintObject) macro(arguments) macro(moduleNamespace)

enum class Kind : int {
#define KIV_KIND_ENUM(name) name,
    KIV_INSPECT_KINDS(KIV_KIND_ENUM)
#undef KIV_KIND_ENUM
};

Kind function_kind(JSC::JSObject* object)
{
    auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object);
    if (!function || JSC::jsDynamicCast<JSC::JSBoundFunction*>(object) || function->isHostOrBuiltinFunction())
        return Kind::function;
    JSC::FunctionExecutable* executable = function->jsExecutable();
    if (executable->isClassConstructorFunction())
        return Kind::classConstructor;
    JSC::SourceParseMode mode = executable->parseMode();
    if (JSC::isAsyncGeneratorWrapperParseMode(mode))
        return Kind::asyncGeneratorFunction;
    if (JSC::isGeneratorWrapperParseMode(mode))
        return Kind::generatorFunction;
    if (JSC::isAsyncFunctionWrapperParseMode(mode))
        return Kind::asyncFunction;
    return Kind::function;
}

Kind kind_of(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    switch (object->type()) {
    case JSC::ArrayType:
    case JSC::DerivedArrayType: return Kind::array;
    case JSC::ErrorInstanceType: return Kind::error;
    case JSC::JSDateType: return Kind::date;
    case JSC::RegExpObjectType: return Kind::regexp;
    case JSC::JSMapType: return Kind::map;
    case JSC::JSSetType: return Kind::set;
    case JSC::JSWeakMapType: return Kind::weakMap;
    case JSC::JSWeakSetType: return Kind::weakSet;
    case JSC::JSMapIteratorType: return Kind::mapIterator;
    case JSC::JSSetIteratorType: return Kind::setIterator;
    case JSC::JSPromiseType: return Kind::promise;
    case JSC::ProxyObjectType: return Kind::proxy;
    case JSC::DataViewType: return Kind::dataView;
    case JSC::NumberObjectType: return Kind::numberObject;
    case JSC::StringObjectType:
    case JSC::DerivedStringObjectType: return Kind::stringObject;
    case JSC::BooleanObjectType: return Kind::booleanObject;
    case JSC::DirectArgumentsType:
    case JSC::ScopedArgumentsType:
    case JSC::ClonedArgumentsType: return Kind::arguments;
    case JSC::ModuleNamespaceObjectType: return Kind::moduleNamespace;
    case JSC::ArrayBufferType:
        return JSC::jsCast<JSC::JSArrayBuffer*>(object)->isShared() ? Kind::sharedArrayBuffer : Kind::arrayBuffer;
    default: break;
    }
    if (object->type() >= JSC::Int8ArrayType && object->type() < JSC::DataViewType)
        return Kind::typedArray;
    if (object->isCallable())
        return function_kind(object);
    if (object->inherits<JSC::BigIntObject>())
        return Kind::bigintObject;
    // The symbol wrapper's class is not exported; Object.prototype.toString of a plain object
    // would not read "Symbol", so its class name tells it apart.
    if (object->type() == JSC::ObjectType && object->classInfo()->className == "Symbol"_s)
        return Kind::symbolObject;
    return Kind::object;
}

JSC_DEFINE_HOST_FUNCTION(valueKind, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSValue value = frame->argument(0);
    if (!value.isObject())
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<int>(kind_of(global, JSC::asObject(value)))));
}

// className(object): what an object without a usable constructor prints as, as V8 names it: a
// string Symbol.toStringTag held as data by it or a prototype, else a named function (not
// Object) held as data by a prototype's "constructor", else the engine's class ("Map", "Object").
// Accessors are not run and a proxy ends the walk.
JSC_DEFINE_HOST_FUNCTION(className, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = frame->argument(0).getObject();
    if (!object)
        return JSC::JSValue::encode(JSC::jsEmptyString(vm));
    // A function's class is Function either way.
    if (object->isCallable())
        return JSC::JSValue::encode(JSC::jsNontrivialString(vm, "Function"_s));
    JSC::JSValue tag_key = JSC::identifierToJSValue(vm, vm.propertyNames->toStringTagSymbol);
    JSC::JSValue constructor_key = JSC::identifierToJSValue(vm, vm.propertyNames->constructor);
    for (JSC::JSObject* current = object; current && current->type() != JSC::ProxyObjectType;) {
        JSC::JSValue tag = node_util::own_data_value(global, current, tag_key, true);
        RETURN_IF_EXCEPTION(scope, {});
        if (tag && tag.isString())
            return JSC::JSValue::encode(tag);
        if (current != object) {
            JSC::JSValue constructor = node_util::own_data_value(global, current, constructor_key, true);
            RETURN_IF_EXCEPTION(scope, {});
            if (auto* function = constructor ? JSC::jsDynamicCast<JSC::JSFunction*>(constructor) : nullptr) {
                WTF::String name = function->name(vm);
                if (!name.isEmpty() && name != "Object"_s)
                    return JSC::JSValue::encode(JSC::jsString(vm, name));
            }
        }
        if (current->structure()->typeInfo().overridesGetPrototype())
            break;
        JSC::JSValue prototype = current->getPrototypeDirect();
        current = prototype.isObject() ? JSC::asObject(prototype) : nullptr;
    }
    // Host objects of the runtime name themselves.
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String(object->classInfo()->className)));
}

// ownDataValues(object, keys, absent, withHidden): for each key, the value of the object's own
// enumerable data property by that name, or `absent` (node_util::own_data_value's rule): an
// object's members in one call rather than one a key. withHidden takes non-enumerable ones too
// and follows each value with whether its property is enumerable.
JSC_DEFINE_HOST_FUNCTION(ownDataValues, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = frame->argument(0).getObject();
    auto* keys = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(1));
    JSC::JSValue absent = frame->argument(2);
    bool with_hidden = frame->argument(3).toBoolean(global);
    // Room for the values (and enumerabilities) of an object of up to 16 keys: past the default
    // inline room of 8 a buffer is allocated and registered with the collector on every call.
    JSC::MarkedArgumentBufferWithSize<32> values;
    unsigned length = keys ? keys->length() : 0;
    for (unsigned i = 0; i < length; i++) {
        JSC::JSValue key = keys->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        bool enumerable = true;
        JSC::JSValue value = object ? node_util::own_data_value(global, object, key, with_hidden, &enumerable) : JSC::JSValue();
        RETURN_IF_EXCEPTION(scope, {});
        values.append(value ? value : absent);
        if (with_hidden)
            values.append(JSC::jsBoolean(enumerable));
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values)));
}

// The engine's string builder as the sink of inspect_text.h.
struct BuilderSink {
    WTF::StringBuilder& builder;
    void append(char16_t unit) { builder.append(unit); }
    void append(const char* text, size_t length) { builder.append(std::span<const LChar>(reinterpret_cast<const LChar*>(text), length)); }
};

template<typename Char>
JSC::JSValue quoted(JSC::VM& vm, JSC::JSString* original, std::span<const Char> text, bool with_quotes)
{
    Quote quote = with_quotes ? choose_quote(text.data(), text.size()) : Quote::single;
    bool escape_single = quote == Quote::single;
    size_t first = first_escape(text.data(), text.size(), escape_single);
    if (first == text.size() && !with_quotes)
        return original;
    // Nearly every string needs no escape: its quoted form is made in one allocation, where a
    // builder would reserve, copy and then copy again into the final string.
    if (first == text.size()) {
        char16_t mark = static_cast<char16_t>(quote);
        WTF::String result = WTF::tryMakeString(mark, text, mark);
        if (!result.isNull())
            return JSC::jsString(vm, WTFMove(result));
    }
    WTF::StringBuilder builder;
    builder.reserveCapacity(text.size() + 2);
    BuilderSink sink { builder };
    if (with_quotes)
        sink.append(static_cast<char16_t>(quote));
    builder.append(text.first(first));
    append_escaped(sink, text.data(), text.size(), first, escape_single);
    if (with_quotes)
        sink.append(static_cast<char16_t>(quote));
    return JSC::jsString(vm, builder.toString());
}

// Calls `use(string, units)` with the first argument as a string and its units in the encoding
// they are kept in.
template<typename Use>
JSC::EncodedJSValue with_text_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, const Use& use)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = frame->argument(0).toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto view = string->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (view->is8Bit())
        return JSC::JSValue::encode(use(string, view->span8()));
    return JSC::JSValue::encode(use(string, view->span16()));
}

JSC::EncodedJSValue quote_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool with_quotes)
{
    JSC::VM& vm = global->vm();
    return with_text_argument(global, frame, [&](JSC::JSString* string, auto units) { return quoted(vm, string, units, with_quotes); });
}

// quoteString(text): the text as util.inspect prints a string, quoted and escaped.
// weakEntries(collection): a WeakMap's keys and values, key then value, or a WeakSet's members;
// script cannot reach them, and showHidden prints them.
JSC_DEFINE_HOST_FUNCTION(weakEntries, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::MarkedArgumentBuffer entries;
    JSC::JSValue collection = frame->argument(0);
    if (auto* map = JSC::jsDynamicCast<JSC::JSWeakMap*>(collection))
        map->takeSnapshot(entries);
    else if (auto* set = JSC::jsDynamicCast<JSC::JSWeakSet*>(collection))
        set->takeSnapshot(entries);
    return JSC::JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), entries));
}

JSC_DEFINE_HOST_FUNCTION(quoteString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return quote_argument(global, frame, true);
}

// escapeKey(text): escaped as a string but without quotes (a symbol's description, the name of
// a non-enumerable key); single quotes are escaped too.
JSC_DEFINE_HOST_FUNCTION(escapeKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return quote_argument(global, frame, false);
}

// numberText(number or bigint, separators): "-0" for negative zero; with separators, "_" between
// digit groups; a bigint ends in "n".
JSC_DEFINE_HOST_FUNCTION(numberText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    bool separators = frame->argument(1).toBoolean(global);
    bool bigint = value.isBigInt();
    if (!bigint && !separators && value.isNumber() && value.asNumber() == 0 && std::signbit(value.asNumber()))
        return JSC::JSValue::encode(JSC::jsNontrivialString(vm, "-0"_s));
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (separators) {
        auto utf8 = text.utf8();
        std::string_view digits(utf8.data(), utf8.length());
        double number = bigint ? 0 : value.toNumber(global);
        bool integer = bigint || std::trunc(number) == number;
        text = bridge::string_from_utf8(number_with_separators(digits, integer));
    }
    if (bigint)
        text = makeString(text, 'n');
    return JSC::JSValue::encode(JSC::jsString(vm, text));
}

// byteHex(arrayBuffer, count): its first `count` bytes as "00 ff ..", or null once detached.
JSC_DEFINE_HOST_FUNCTION(byteHex, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(frame->argument(0));
    if (!buffer || !buffer->impl() || buffer->impl()->isDetached())
        return JSC::JSValue::encode(JSC::jsNull());
    size_t length = buffer->impl()->byteLength();
    double wanted = frame->argument(1).asNumber();
    size_t count = wanted < static_cast<double>(length) ? static_cast<size_t>(std::max(0.0, wanted)) : length;
    std::span<LChar> characters;
    WTF::String text = WTF::String::createUninitialized(hex_bytes_length(count), characters);
    write_hex_bytes(static_cast<const uint8_t*>(buffer->impl()->data()), count, reinterpret_cast<char*>(characters.data()));
    return JSC::JSValue::encode(JSC::jsString(vm, text));
}

template<typename Char>
uint64_t columns_of(std::span<const Char> text)
{
    uint64_t width = 0;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t code_point = text[i];
        if (code_point >= 0xd800 && code_point <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff)
            code_point = 0x10000 + ((code_point - 0xd800) << 10) + (text[++i] - 0xdc00);
        if (code_point < 0x20 || (code_point >= 0x7f && code_point < 0xa0))
            continue;
        width += terminal_width::code_point_width(code_point);
    }
    return width;
}

template<typename Char>
JSC::JSValue stripped(JSC::VM& vm, JSC::JSString* original, std::span<const Char> text)
{
    std::span<Char> units;
    WTF::String copy = WTF::String::createUninitialized(text.size(), units);
    size_t kept = ANSI::stripEscapeSequences(text.data(), text.size(), units.data());
    if (kept == ANSI::nothing_removed)
        return original;
    return JSC::jsString(vm, copy.left(kept));
}

// stringWidth(text, removeControlSequences): terminal columns, code point by code point, as
// node's line editor and array grouping count them (controls take none, wide characters two).
JSC_DEFINE_HOST_FUNCTION(stringWidth, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    bool remove = frame->argument(1).isUndefined() || frame->argument(1).toBoolean(global);
    return with_text_argument(global, frame, [&](JSC::JSString*, auto units) {
        using Char = typename decltype(units)::element_type;
        // Text without an escape (nearly all) is measured where it lies.
        if (!remove || !ANSI::findEscapeIntroducer(units.data(), units.data() + units.size()))
            return JSC::jsNumber(static_cast<double>(columns_of(units)));
        std::vector<std::remove_const_t<Char>> plain(units.size());
        size_t kept = ANSI::stripEscapeSequences(units.data(), units.size(), plain.data());
        if (kept == ANSI::nothing_removed)
            return JSC::jsNumber(static_cast<double>(columns_of(units)));
        return JSC::jsNumber(static_cast<double>(columns_of(std::span<const Char>(plain.data(), kept))));
    });
}

// stripControlSequences(text): without its terminal escape sequences.
JSC_DEFINE_HOST_FUNCTION(stripControlSequences, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    return with_text_argument(global, frame, [&](JSC::JSString* string, auto units) { return stripped(vm, string, units); });
}

}  // namespace

JSC::JSValue create_inspect_natives(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer natives;
    auto add = [&](const char* name, unsigned length, JSC::NativeFunction function) {
        natives.append(JSC::JSFunction::create(vm, global, length, WTF::String::fromLatin1(name), function, JSC::ImplementationVisibility::Public));
    };
    add("valueKind", 1, valueKind);
    add("className", 1, className);
    add("ownDataValues", 4, ownDataValues);
    add("weakEntries", 1, weakEntries);
    add("quoteString", 1, quoteString);
    add("escapeKey", 1, escapeKey);
    add("numberText", 2, numberText);
    add("byteHex", 2, byteHex);
    add("stringWidth", 2, stringWidth);
    add("stripControlSequences", 1, stripControlSequences);
    JSC::JSObject* kinds = JSC::constructEmptyObject(global);
#define KIV_KIND_NAME(name) kinds->putDirect(vm, JSC::Identifier::fromString(vm, #name ""_s), JSC::jsNumber(static_cast<int>(Kind::name)));
    KIV_INSPECT_KINDS(KIV_KIND_NAME)
#undef KIV_KIND_NAME
    natives.append(kinds);
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), natives);
}

}  // namespace kiv::node_inspect
