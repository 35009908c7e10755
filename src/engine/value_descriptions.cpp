/*
 * Turns script values into the text used in error messages. describeTypeForError writes the
 * "received" form, naming the type along with a primitive's value or an object's constructor, and
 * falls back on appendValueDescription for objects without a constructor. That function writes the
 * value itself and leaves what it does not handle to a registered formatter, or to a plain
 * built-in text when none is set. Everything is appended to a builder owned by the caller, and a
 * conversion that throws leaves its exception pending.
 */
#include "engine/value_descriptions.h"

#include <atomic>

#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/ProxyObject.h>
#include <wtf/dtoa.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using WTF::String;

namespace Host {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the formatter also sees what
// was written before it was registered. Null selects the built-in texts.
std::atomic<ValueFormatter> value_formatter {nullptr};

void append_number(WTF::StringBuilder& builder, double number)
{
    if (std::isnan(number)) {
        builder.append("NaN"_s);
        return;
    }
    // NaN and the infinities are spelled out by hand, so the digit conversion below only gets
    // finite numbers.
    if (std::isinf(number)) {
        builder.append(number > 0 ? "Infinity"_s : "-Infinity"_s);
        return;
    }
    // The converted digits live in this stack buffer, so they must be appended before it goes out
    // of scope.
    WTF::NumberToStringBuffer buffer;
    builder.append(WTF::numberToStringAndSize(number, buffer));
}

// As node quotes a received string: raw in apostrophes, or, when it holds one, as JSON.stringify
// gives it (control characters, backslashes and lone surrogates escaped). `contains_apostrophe` is
// asked of the whole string, which may be longer than `shown`; `suffix` goes inside the quotes.
void append_quoted(WTF::StringBuilder& builder, StringView shown, bool contains_apostrophe, ASCIILiteral suffix = ""_s)
{
    if (!contains_apostrophe) {
        builder.append('\'', shown, suffix, '\'');
        return;
    }
    // The suffix is joined on before quoting so that it lands inside the closing quote.
    builder.appendQuotedJSONString(makeString(shown, suffix));
}

// A string as util.inspect prints it: apostrophes unless the text holds one (then double quotes,
// then backticks), control characters, backslashes, the chosen quote and lone surrogates escaped.
void append_inspected_string(WTF::StringBuilder& builder, StringView text)
{
    UChar quote = '\'';
    // The text it's is put in double quotes, and one with both kinds of quote goes in backticks.
    // If it also holds a backtick or "${", which would begin a substitution in a template literal,
    // the apostrophe stays and is escaped inside the text.
    if (text.contains('\'')) {
        if (!text.contains('"'))
            quote = '"';
        else if (!text.contains('`') && !text.contains("${"_s))
            quote = '`';
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    builder.append(quote);
    const unsigned length = text.length();
    for (unsigned i = 0; i < length; ++i) {
        UChar c = text[i];
        // Only the chosen quote needs a backslash; the other kinds pass through unchanged.
        if (c == quote || c == '\\') {
            builder.append('\\', c);
        } else if (c < 0x20 || c == 0x7f) {
            switch (c) {
            case '\b': builder.append("\\b"_s); break;
            case '\t': builder.append("\\t"_s); break;
            case '\n': builder.append("\\n"_s); break;
            case '\f': builder.append("\\f"_s); break;
            case '\r': builder.append("\\r"_s); break;
            // Control characters without a short form get two hex digits, so 0x1B is written as
            // \x1B.
            default: builder.append("\\x"_s, hex[c >> 4], hex[c & 15]);
            }
        } else if (U16_IS_SURROGATE(c)) {
            // A valid pair is copied whole and its trail unit skipped; otherwise the next round
            // would take that unit for a lone surrogate and escape it.
            if (U16_IS_LEAD(c) && i + 1 < length && U16_IS_TRAIL(text[i + 1])) {
                builder.append(c, text[i + 1]);
                ++i;
            } else {
                builder.append("\\u"_s, WTF::hex(c, 4, WTF::Lowercase));
            }
        } else {
            builder.append(c);
        }
    }
    builder.append(quote);
}

// Without the value formatter only the texts that need no inspection are exact.
void append_formatted(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSC::JSValue value)
{
    // The pointer is loaded once into a local, so a change made meanwhile by another thread cannot
    // slip in between the test and the call.
    if (ValueFormatter formatter = value_formatter.load(std::memory_order_acquire)) {
        KivString text = formatter(global, bridge::encode(value));
        String string = text.toWTFString();
        if (!string.isEmpty())
            builder.append(string);
        // The formatter's result is released only after its text has been copied into the builder.
        text.deref();
        return;
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isBigInt()) {
        String digits = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, );
        builder.append(digits, 'n');
        return;
    }
    if (JSC::JSObject* object = value.getObject()) {
        builder.append("[object "_s, JSC::JSObject::calculatedClassName(object), ']');
        return;
    }
    String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, );
    builder.append(text);
}

}  // namespace

void set_value_formatter(ValueFormatter formatter) { value_formatter.store(formatter, std::memory_order_release); }

String getFunctionNameForError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    // Looking up a property on a proxy could run its script traps, so a proxy gets no name at all.
    if (JSC::jsDynamicCast<JSC::ProxyObject*>(object))
        return String();
    {
        // A failure while looking up the name must not replace the error being described, so
        // exceptions are caught here and the search goes on with the next source.
        auto scope = DECLARE_CATCH_SCOPE(vm);
        JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        JSC::JSValue name;
        if (object->getOwnPropertySlot(object, global, vm.propertyNames->name, slot) && !scope.exception()) {
            // A stored value or a native accessor; a script getter is never run here.
            if (slot.isValue() || slot.isCustom())
                name = slot.getValue(global, vm.propertyNames->name);
        }
        if (!scope.exception() && name && name.isString()) {
            String text = JSC::asString(name)->value(global);
            if (!scope.exception() && !text.isEmpty())
                return text;
        }
        // A termination exception is left pending, because clearing it would let a script that is
        // being stopped run on.
        if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
            scope.clearException();
    }
    String display = functionDisplayName(vm, object);
    if (!display.isEmpty())
        return display;
    if (auto* native = JSC::jsDynamicCast<JSC::InternalFunction*>(object))
        return native->name();
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object)) {
        String name = function->name(vm);
        // Host functions have no script executable, so they must be ruled out before jsExecutable
        // is used.
        if (name.isEmpty() && !function->isHostFunction())
            name = function->jsExecutable()->ecmaName().string();
        return name;
    }
    return String();
}

String functionDisplayName(JSC::VM& vm, JSC::JSObject* object)
{
    String display = JSC::getCalculatedDisplayName(vm, object);
    auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object);
    // An anonymous default export carries an internal engine name, which is replaced by "default".
    // The last comparison keeps a display name that came from somewhere else. Host and builtin
    // functions are excluded before the executable is read.
    if (function && !function->isHostOrBuiltinFunction()
        && function->jsExecutable()->ecmaName() == vm.propertyNames->starDefaultPrivateName
        && display == function->jsExecutable()->ecmaName().string())
        return "default"_s;
    return display;
}

void describeTypeForError(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSC::JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isUndefined()) {
        builder.append("undefined"_s);
    } else if (value.isNull()) {
        builder.append("null"_s);
    } else if (value.isBoolean()) {
        builder.append(value.asBoolean() ? "type boolean (true)"_s : "type boolean (false)"_s);
    } else if (value.isNumber()) {
        builder.append("type number ("_s);
        append_number(builder, value.asNumber());
        builder.append(')');
    } else if (value.isBigInt()) {
        // The digits are produced before anything is appended, so an exception leaves no
        // half-written phrase in the builder.
        String digits = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, );
        builder.append("type bigint ("_s, digits, "n)"_s);
    } else if (value.isSymbol()) {
        builder.append("type symbol (Symbol("_s, JSC::asSymbol(value)->description(), "))"_s);
    } else if (value.isString()) {
        String text = JSC::asString(value)->value(global);
        RETURN_IF_EXCEPTION(scope, );
        // A string of 28 characters is shown whole. One of 29 is cut to its first 25 plus three
        // dots, so the shown text is never longer than 28 before escaping.
        bool cut = text.length() >= 29;
        builder.append("type string ("_s);
        append_quoted(builder, cut ? StringView(text).left(25) : StringView(text), text.contains('\''), cut ? "..."_s : ""_s);
        builder.append(')');
    } else if (JSC::JSObject* object = value.getObject()) {
        // Callables are handled before the constructor lookup, which would describe an ordinary
        // function only as an instance of Function.
        if (value.isCallable()) {
            builder.append("function "_s, getFunctionNameForError(vm, global, object));
            return;
        }
        // This read can run a script getter, and so can the read of the name below, so each step
        // is followed by its own exception check.
        JSC::JSValue constructor = object->get(global, vm.propertyNames->constructor);
        RETURN_IF_EXCEPTION(scope, );
        // An object made by Object.create(null) has no constructor and is described by its content
        // instead. The false flag affects only strings, so it changes nothing here.
        if (!constructor.toBoolean(global)) {
            appendValueDescription(global, builder, value, false);
            return;
        }
        JSC::JSValue name = constructor.get(global, vm.propertyNames->name);
        RETURN_IF_EXCEPTION(scope, );
        String text = name.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, );
        // For a Map the constructor's name gives "an instance of Map".
        builder.append("an instance of "_s, text);
    }
}

void appendValueDescription(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSC::JSValue value, bool quote_strings)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!value.isCell()) {
        String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, );
        builder.append(text);
        return;
    }
    JSC::JSCell* cell = value.asCell();
    // Functions are objects too, so they must be picked out before the general formatting at the
    // end.
    if (JSC::jsDynamicCast<JSC::JSFunction*>(cell) || JSC::jsDynamicCast<JSC::InternalFunction*>(cell)) {
        String name = getFunctionNameForError(vm, global, JSC::asObject(cell));
        if (name.isEmpty())
            builder.append("[Function (anonymous)]"_s);
        else
            builder.append("[Function: "_s, name, ']');
        return;
    }
    if (value.isSymbol()) {
        String description = JSC::asSymbol(value)->description();
        if (description.isEmpty())
            builder.append(vm.smallStrings.symbolString()->value(global).data);
        else
            builder.append("Symbol("_s, description, ')');
        return;
    }
    if (value.isString()) {
        String text = JSC::asString(value)->value(global);
        RETURN_IF_EXCEPTION(scope, );
        // With quoting, a line break inside the string shows as a backslash and an n; without it,
        // the characters go in raw.
        if (quote_strings)
            append_inspected_string(builder, text);
        else
            builder.append(text);
        return;
    }
    // Ordinary objects and BigInts held in cells end up here.
    append_formatted(global, builder, value);
}

}  // namespace Host

KivString JSValue__describeForError(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    WTF::StringBuilder builder;
    // An exception raised while describing stays pending past this call, and the text built so far
    // is still returned, so the caller has to check for it.
    Host::describeTypeForError(global->vm(), global, builder, decode(value));
    String text = builder.toString();
    // An empty builder result may have no string buffer to hand over, so it is answered before the
    // reference is released.
    if (text.isEmpty())
        return KivString::empty();
    return KivString::adopt_engine(text.releaseImpl().leakRef());
}

}  // namespace kiv
