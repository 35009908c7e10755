// cssInternals: the arguments read, the sheet parsed and printed, the text returned.

#include "css/script/style_sheet_testing.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <optional>
#include <string>

#include "css/rules/style_sheet.h"
#include "engine/argument_errors.h"
#include "engine/global_object.h"

namespace kiv::css_script {

namespace {

using JSC::JSValue;

// Each script call here runs one round trip: the arguments are read, the CSS is parsed, minified
// and printed, and the text goes back as a JS string. Six entry points differ only in the mode and
// in how the third argument is read, so they share run_stylesheet_test; attrTest does the same for
// a style attribute. The argument helpers throw on the global and return nullopt or false, and
// callers then return an empty value at once so the exception stays pending. Only Minify asks for
// compact printing; Normal and Prefix print alike.
enum class TestMode : uint8_t { Normal, Minify, Prefix };

// The length travels with the pointer, so the bytes need no terminator; the cast only changes the
// character type to the one fromUTF8 takes.
JSValue utf8_string(JSC::VM& vm, std::string_view bytes)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size())));
}

// The next argument as UTF-8: a string or a String object, else an error naming it.
std::optional<std::string> string_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string_view function,
    size_t expected, size_t index, std::string_view name)
{
    // Arguments are read in order from 0, so the first missing index equals the count given: with
    // one argument, the read of index 1 reports "expected 2 arguments, got 1".
    if (index >= frame->argumentCount()) {
        JSGlobalObject::throw_message(global, std::string(function) + ": expected " + std::to_string(expected) + " arguments, got " + std::to_string(index));
        return std::nullopt;
    }
    JSValue value = frame->uncheckedArgument(index);
    // Numbers and other objects are refused here instead of being converted, so 12 is an error
    // while new String("a{}") passes.
    bool string_object = value.isObject() && value.getObject()->inherits<JSC::StringObject>();
    if (!value.isString() && !string_object) {
        JSGlobalObject::throw_message(global, std::string(function) + ": expected " + std::string(name) + " to be a string");
        return std::nullopt;
    }
    // Converting a String object can run script and throw; nullopt then leaves that exception
    // pending, as the two argument errors above do.
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    WTF::CString utf8 = text.utf8();
    // Built from pointer and length, so a NUL inside the source does not cut it short.
    return std::string(utf8.data(), utf8.length());
}

// The nine browsers by name; a 32-bit integer sets one (negative ones become 0), anything else not.
std::optional<css::Browsers> browsers_from_js(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    // Table order is also the order in which the properties are read, which getters on the object
    // can observe.
    static constexpr std::pair<ASCIILiteral, css::Browser> names[] = {
        {"android"_s, css::Browser::android}, {"chrome"_s, css::Browser::chrome}, {"edge"_s, css::Browser::edge},
        {"firefox"_s, css::Browser::firefox}, {"ie"_s, css::Browser::ie}, {"ios_saf"_s, css::Browser::ios_saf},
        {"opera"_s, css::Browser::opera}, {"safari"_s, css::Browser::safari}, {"samsung"_s, css::Browser::samsung},
    };
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    css::Browsers browsers;
    for (auto& [name, browser] : names) {
        // The read can run a getter; the first one that throws ends the loop and no browsers are
        // returned.
        JSValue value = object->get(global, JSC::Identifier::fromString(vm, name));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // A missing property reads as undefined and leaves its browser unset. For example 6225920
        // is stored as it is, -3 is stored as 0, and 95.5 or "95" are skipped without an error.
        if (value.isInt32())
            browsers[browser] = static_cast<uint32_t>(std::max(0, value.asInt32()));
    }
    return browsers;
}

// "flags": absent, null, undefined, "" or an array of "DEEP_SELECTOR_COMBINATOR".
bool read_flags(JSC::JSGlobalObject* global, JSC::JSObject* options, css::SheetParseOptions& parse)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue flags = options->get(global, JSC::Identifier::fromString(vm, "flags"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // These forms leave the parse options untouched and count as success; a non-empty string falls
    // through to the array error.
    if (flags.isUndefinedOrNull() || (flags.isString() && asString(flags)->length() == 0))
        return true;
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(flags);
    if (!array) {
        JSGlobalObject::throw_message(global, "flags must be an array");
        return false;
    }
    // The length is read again on each pass, since converting an item may run script that changes
    // the array.
    for (unsigned i = 0; i < array->length(); i++) {
        JSValue item = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String text = item.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        // The match is exact, case included. A repeated flag merely sets the same option again,
        // while one unknown name fails the whole call even after a good one.
        if (text != "DEEP_SELECTOR_COMBINATOR"_s) {
            WTF::CString utf8 = text.utf8();
            JSGlobalObject::throw_message(global, "invalid flag: " + std::string(utf8.data(), utf8.length()));
            return false;
        }
        parse.deep_selector_combinators = true;
    }
    return true;
}

// With with_options the third argument supplies parse flags and the targets keep their defaults;
// without it the same argument supplies browsers and the parse options keep theirs.
JSC::EncodedJSValue run_stylesheet_test(JSC::JSGlobalObject* global, JSC::CallFrame* frame, TestMode mode, bool with_options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Every entry names itself so in its argument errors, as the reference's do.
    constexpr std::string_view name = "minifyTestWithOptions";
    // Two is the number reported as expected, because the third argument is optional.
    auto source = string_argument(global, frame, name, 2, 0, "source");
    if (!source)
        return {};
    // Checked for its type and then dropped: the comparison with the result is left to the script.
    if (!string_argument(global, frame, name, 2, 1, "`expected` arg"))
        return {};
    css::SheetParseOptions options;
    css::Targets targets;
    // A third argument that is missing or not an object is ignored, leaving both defaults in
    // place.
    if (frame->argumentCount() > 2 && frame->uncheckedArgument(2).isObject()) {
        JSC::JSObject* third = frame->uncheckedArgument(2).getObject();
        if (with_options) {
            if (!read_flags(global, third, options))
                return {};
        } else {
            auto browsers = browsers_from_js(global, third);
            if (!browsers)
                return {};
            targets.browsers = *browsers;
        }
    }
    // The source is moved into the parse and must not be used after this line.
    auto sheet = css::StyleSheet::parse(std::move(*source), options);
    if (!sheet) {
        JSGlobalObject::throw_message(global, "parsing failed: " + sheet.error().message);
        return {};
    }
    // As the reference's test helpers do, every mode runs the minify pass first.
    (*sheet)->minify(targets);
    // Printing gets the same targets as the minify pass, and can itself fail, which is thrown
    // without the "parsing failed" lead.
    auto text = (*sheet)->to_css(mode == TestMode::Minify, targets);
    if (!text) {
        JSGlobalObject::throw_message(global, text.error().message);
        return {};
    }
    // Making the string is the last step that touches the VM, so the scope is released and
    // exception checking passes to the caller.
    RELEASE_AND_RETURN(scope, JSValue::encode(utf8_string(vm, *text)));
}

JSC_DEFINE_HOST_FUNCTION(minifyTestWithOptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Minify, true);
}
JSC_DEFINE_HOST_FUNCTION(testWithOptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Normal, true);
}
JSC_DEFINE_HOST_FUNCTION(prefixTestWithOptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Prefix, true);
}
JSC_DEFINE_HOST_FUNCTION(minifyTest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Minify, false);
}
JSC_DEFINE_HOST_FUNCTION(prefixTest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Prefix, false);
}
JSC_DEFINE_HOST_FUNCTION(normalTest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return run_stylesheet_test(global, frame, TestMode::Normal, false);
}

// Takes the declarations of a style attribute. Unlike the sheet tests it has no targets or flags,
// and its third argument is a required minify switch.
JSC_DEFINE_HOST_FUNCTION(attrTest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto source = string_argument(global, frame, "attrTest", 3, 0, "source");
    if (!source)
        return {};
    if (!string_argument(global, frame, "attrTest", 3, 1, "`expected` arg"))
        return {};
    // Both string reads have passed, so exactly two arguments are present here and the message can
    // hold a fixed count.
    if (frame->argumentCount() < 3) {
        JSGlobalObject::throw_message(global, "attrTest: expected 3 arguments, got 2");
        return {};
    }
    // Only the boolean true turns compact printing on; 1 or "yes" count as false.
    bool minify = frame->uncheckedArgument(2).isTrue();
    auto attribute = css::StyleAttribute::parse(std::move(*source));
    if (!attribute) {
        JSGlobalObject::throw_message(global, "parsing failed: " + attribute.error().message);
        return {};
    }
    (*attribute)->minify();
    RELEASE_AND_RETURN(scope, JSValue::encode(utf8_string(vm, (*attribute)->to_css(minify))));
}

}

JSValue create_css_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // The property and the function's own name are passed apart because they can differ, as for
    // "_test". The length is only what scripts see as the function's length; each host function
    // checks its arguments itself.
    auto put = [&](ASCIILiteral property, ASCIILiteral function_name, unsigned length, JSC::NativeFunction function) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, property),
            JSC::JSFunction::create(vm, global, length, function_name, function, JSC::ImplementationVisibility::Public));
    };
    put("minifyTestWithOptions"_s, "minifyTestWithOptions"_s, 3, minifyTestWithOptions);
    // Shares the native function of the entry above: a parse error reaches the script as a thrown
    // exception in both.
    put("minifyErrorTestWithOptions"_s, "minifyErrorTestWithOptions"_s, 3, minifyTestWithOptions);
    put("testWithOptions"_s, "testWithOptions"_s, 3, testWithOptions);
    put("prefixTestWithOptions"_s, "prefixTestWithOptions"_s, 3, prefixTestWithOptions);
    put("minifyTest"_s, "minifyTest"_s, 3, minifyTest);
    put("prefixTest"_s, "prefixTest"_s, 3, prefixTest);
    put("_test"_s, "test"_s, 3, normalTest);
    put("attrTest"_s, "attrTest"_s, 4, attrTest);
    return object;
}

}
