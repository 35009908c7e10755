// `Kiv.stringWidth`: the terminal columns of a script string, measured over the string's own
// storage (Latin-1 or UTF-16) with the terminal width rules of sys/.
#include "engine/kiv_string_width.h"

#include "base/terminal_text.h"
#include "base/terminal_width.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"

namespace kiv::Host {

namespace {

JSC::JSValue count_value(uint64_t count)
{
    // Counts up to INT32_MAX (2147483647) take the engine's integer form; 2147483648 would not fit
    // int32_t and becomes a double.
    if (count <= uint64_t(INT32_MAX))
        return JSC::jsNumber(int32_t(count));
    return JSC::jsNumber(double(count));
}

}  // namespace

JSC_DEFINE_HOST_FUNCTION(kivStringWidth, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    // Undefined, which a missing argument also reads as, is answered before toString, which would
    // turn it into the nine-letter text "undefined"; null does go through and is measured as
    // "null".
    if (value.isUndefined())
        return JSC::JSValue::encode(JSC::jsNumber(0));
    JSC::JSString* string = value.toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // An empty string returns before the options are read, so getters on the options object do not
    // run for it.
    if (!string->length())
        return JSC::JSValue::encode(JSC::jsNumber(0));

    bool count_escapes = false;
    bool ambiguous_is_narrow = true;
    if (frame->argumentCount() > 1 && frame->uncheckedArgument(1).isObject()) {
        JSC::JSObject* options = asObject(frame->uncheckedArgument(1));
        JSC::JSValue count = options->get(global, JSC::Identifier::fromString(vm, "countAnsiEscapeCodes"_s));
        RETURN_IF_EXCEPTION(scope, {});
        count_escapes = count.toBoolean(global);
        JSC::JSValue narrow = options->get(global, JSC::Identifier::fromString(vm, "ambiguousIsNarrow"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // Undefined and null keep the default of true. The other option needs no such test, since
        // a missing value converts to false, its default.
        if (!narrow.isUndefinedOrNull())
            ambiguous_is_narrow = narrow.toBoolean(global);
    }

    // A string built by concatenation is joined here, which can fail for lack of memory and leave
    // an exception pending.
    auto text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    const WTF::String& resolved = text;
    uint64_t columns = 0;
    if (resolved.is8Bit()) {
        auto span = resolved.span8();
        columns = count_escapes ? SimdStrings__visibleWidthLatin1(span.data(), span.size()) : stringWidthLatin1(span.data(), span.size());
    } else {
        auto span = resolved.span16();
        // Both options are passed inverted: the defaults, false and true, arrive as true and
        // false.
        columns = stringWidthUtf16(reinterpret_cast<const char16_t*>(span.data()), span.size(), !count_escapes, !ambiguous_is_narrow);
    }
    return JSC::JSValue::encode(count_value(columns));
}

JSC::JSValue createKivStringWidthFunction(GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "jsFunctionKivStringWidth"_s, kivStringWidth, JSC::ImplementationVisibility::Public);
}

void register_kiv_string_width()
{
    register_kiv_function("stringWidth", kivStringWidth);
}

}  // namespace kiv::Host
