/*
 * Walks a parsed tree recursively and builds the matching script value. One `Converter` carries
 * the state of a walk: the script value made for each array or object payload, the buffer that
 * keeps those values reachable, and the reason for a failure. A step that fails records the reason
 * and returns false, which unwinds the whole recursion. Property keys that are not strings take a
 * separate path that builds text instead of values. The outer functions report the failure as data
 * or turn it into a script exception.
 */
#include "vm/services/data_tree_value.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/StringBuilder.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"

namespace kiv::data_tree {

namespace {

// The readers write an escaped surrogate (\ud800, which script strings may hold alone) in its
// three-byte form, which UTF-8 decoding would turn into three replacement characters: those
// sequences become the surrogate itself, every other invalid sequence U+FFFD.
bool is_surrogate_form_at(std::span<const char8_t> bytes, size_t at)
{
    // The range of the second byte decides: ED 80 to ED 9F start ordinary characters, ED A0 to ED
    // BF encode U+D800 to U+DFFF. The size test comes first so that a sequence cut off at the end
    // is not read past.
    return at + 2 < bytes.size() && bytes[at] == 0xED && bytes[at + 1] >= 0xA0 && bytes[at + 1] <= 0xBF && (bytes[at + 2] & 0xC0) == 0x80;
}

// Looks for the first surrogate form before building anything, so text without one is decoded in a
// single call.
WTF::String text_of_bytes(std::span<const char8_t> bytes)
{
    if (bytes.empty())
        return WTF::emptyString();
    size_t first = 0;
    while (first < bytes.size() && !is_surrogate_form_at(bytes, first))
        first++;
    if (first == bytes.size())
        return WTF::String::fromUTF8ReplacingInvalidSequences(bytes);
    WTF::StringBuilder builder;
    // Start of the bytes not yet appended. It begins at 0, not at `first`, so the text before the
    // first surrogate is kept.
    size_t run = 0;
    for (size_t at = first; at < bytes.size();) {
        if (!is_surrogate_form_at(bytes, at)) {
            at++;
            continue;
        }
        // False when two surrogate forms are adjacent or one opens the text, as there is nothing
        // between to decode.
        if (at > run)
            builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(bytes.subspan(run, at - run)));
        // Puts the code unit together from the payload bits: ED A0 80 gives 0xD000 | (0x20 << 6) |
        // 0 = 0xD800, and ED B0 80 gives 0xDC00.
        builder.append(static_cast<char16_t>(0xD000 | ((bytes[at + 1] & 0x3F) << 6) | (bytes[at + 2] & 0x3F)));
        at += 3;
        run = at;
    }
    if (run < bytes.size())
        builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(bytes.subspan(run)));
    return builder.toString();
}

struct Converter {
    JSC::JSGlobalObject* global;
    JSC::VM& vm;
    const char* stack_limit;
    // Values made so far stay reachable from here while the rest is converted.
    JSC::MarkedArgumentBuffer keep_alive;
    // Keyed by payload address, so two nodes with the same payload get the same script object. The
    // collector does not look into this map; `keep_alive` is what holds the values.
    std::unordered_map<const void*, JSC::JSValue> made;
    // The collection keys being named, outermost first.
    std::vector<const ast::EArray*> joining;
    // Has meaning only after a step has returned false.
    FailureClass failure = FailureClass::out_of_memory;

    bool fail(FailureClass why)
    {
        failure = why;
        return false;
    }

    // Ends with `exception` or `terminated` when the engine has one pending.
    bool engine_failed()
    {
        // The scope looks at the exception without clearing it, so it stays pending for the
        // caller. Termination is tested first because it is itself a pending exception and would
        // otherwise be classed as an ordinary one.
        auto scope = DECLARE_CATCH_SCOPE(vm);
        if (vm.hasPendingTerminationException())
            failure = FailureClass::terminated;
        else if (scope.exception())
            failure = FailureClass::exception;
        else
            return false;
        return true;
    }

    // Called after each stored element or property, so that a termination request can interrupt
    // the conversion of a large tree. True means carry on.
    bool service_traps()
    {
        if (vm.traps().needHandling(JSC::VMTraps::NonDebuggerAsyncEvents))
            vm.traps().handleTraps(JSC::VMTraps::NonDebuggerAsyncEvents);
        return !engine_failed();
    }

    // A string can be a chain of pieces, each either UTF-16 or bytes. The single byte piece is
    // decoded directly; the rest are joined in a builder.
    WTF::String text_of(const ast::EString& string)
    {
        if (!string.next && !string.utf16())
            return text_of_bytes(std::span(static_cast<const char8_t*>(string.data), string.len));
        WTF::StringBuilder builder;
        for (const ast::EString* piece = &string; piece; piece = piece->next) {
            if (piece->utf16())
                builder.append(std::span(piece->units(), piece->len));
            else
                builder.append(text_of_bytes(std::span(static_cast<const char8_t*>(piece->data), piece->len)));
        }
        return builder.toString();
    }

    // Keys that are no strings (YAML's null, numbers, booleans, collections) are named as String()
    // names their script value, without running script code: a collection as the default join of
    // its items (null items and cycles give nothing), an object as "[object Object]".
    bool append_key_name(const ast::Expr& key, WTF::StringBuilder& out, bool in_array)
    {
        // The address of a local stands for the current stack depth. The stack grows downwards, so
        // its distance from the limit is the room left. Nesting depth comes from the data, hence
        // the test on entry to each level.
        char here;
        if (&here - stack_limit <= static_cast<ptrdiff_t>(stack_reserve))
            return fail(FailureClass::stack_exhausted);
        switch (key.tag) {
        case ast::ExprTag::e_string:
            out.append(text_of(*key.as<ast::EString>()));
            return true;
        case ast::ExprTag::e_boolean:
            out.append(key.boolean_value() ? "true"_s : "false"_s);
            return true;
        case ast::ExprTag::e_number:
            out.append(JSC::jsNumber(key.number_value()).toWTFString(global));
            return !engine_failed();
        case ast::ExprTag::e_object:
            out.append("[object Object]"_s);
            return true;
        case ast::ExprTag::e_array: {
            const ast::EArray* array = key.as<ast::EArray>();
            // An array that is still being joined further out contributes nothing, which ends a
            // cycle. The pop below matters for siblings: the same array listed twice in a row is
            // joined twice. Example: [1, null, [2, 3]] gives "1,,2,3".
            if (std::find(joining.begin(), joining.end(), array) != joining.end())
                return true;
            joining.push_back(array);
            for (uint32_t i = 0; i < array->items.len; ++i) {
                if (i)
                    out.append(","_s);
                if (!append_key_name(array->items[i], out, true))
                    return false;
            }
            joining.pop_back();
            return true;
        }
        case ast::ExprTag::e_null:
            // A null key is named "null", but a null item inside an array key leaves its place
            // empty, as the default join does.
            if (!in_array)
                out.append("null"_s);
            return true;
        default:
            if (!in_array)
                out.append("undefined"_s);
            return true;
        }
    }

    // `out` counts only when true is returned. Script values are created before their children, so
    // a child can refer back to its parent.
    bool convert(const ast::Expr& node, JSC::JSValue& out)
    {
        char here;
        if (&here - stack_limit <= static_cast<ptrdiff_t>(stack_reserve))
            return fail(FailureClass::stack_exhausted);
        switch (node.tag) {
        case ast::ExprTag::e_array: {
            const ast::EArray* array = node.as<ast::EArray>();
            // Covers both shared payloads and cycles; in a cycle the value found is still being
            // filled further up the recursion.
            if (auto seen = made.find(array); seen != made.end()) {
                out = seen->second;
                return true;
            }
            JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, array->items.len);
            if (engine_failed())
                return false;
            if (!result)
                return fail(FailureClass::exception);
            keep_alive.append(result);
            // Must come before the items are converted. Otherwise an array containing itself would
            // not be found in `made` and would recurse until the stack reserve is reached.
            made.emplace(array, result);
            for (uint32_t i = 0; i < array->items.len; ++i) {
                JSC::JSValue item;
                if (!convert(array->items[i], item))
                    return false;
                result->putDirectIndex(global, i, item);
                if (!service_traps())
                    return false;
            }
            out = result;
            return true;
        }
        case ast::ExprTag::e_object: {
            const ast::EObject* object = node.as<ast::EObject>();
            if (auto seen = made.find(object); seen != made.end()) {
                out = seen->second;
                return true;
            }
            // The count is a hint for inline storage and is capped; properties beyond it are still
            // added.
            JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(),
                std::min<unsigned>(object->properties.len, JSC::JSFinalObject::maxInlineCapacity));
            keep_alive.append(result);
            made.emplace(object, result);
            for (const ast::Property& property : object->properties) {
                // Stops the process instead of returning a failure: a property lacking either part
                // means the tree is malformed, not that the data is.
                if (!property.key.is_present() || !property.value.is_present())
                    panic_missing_part();
                WTF::String name;
                if (property.key.is(ast::ExprTag::e_string)) {
                    name = text_of(*property.key.as<ast::EString>());
                } else {
                    WTF::StringBuilder builder;
                    if (!append_key_name(property.key, builder, false))
                        return false;
                    name = builder.toString();
                }
                JSC::JSValue value;
                // The recursion may return an object that is still incomplete when the tree is
                // cyclic; storing the reference is enough.
                if (!convert(property.value, value))
                    return false;
                // Defined, not assigned: a "__proto__" key of data is an ordinary property.
                result->putDirectMayBeIndex(global, JSC::Identifier::fromString(vm, name), value);
                if (!service_traps())
                    return false;
            }
            out = result;
            return true;
        }
        case ast::ExprTag::e_boolean:
            out = JSC::jsBoolean(node.boolean_value());
            return true;
        case ast::ExprTag::e_number:
            out = JSC::jsNumber(node.number_value());
            return true;
        case ast::ExprTag::e_string:
            out = JSC::jsString(vm, text_of(*node.as<ast::EString>()));
            return !engine_failed();
        case ast::ExprTag::e_null:
            out = JSC::jsNull();
            return true;
        default:
            out = JSC::jsUndefined();
            return true;
        }
    }

    [[noreturn]] static void panic_missing_part();
};

void Converter::panic_missing_part()
{
    panic_with_message("data tree property without a key or a value");
}

}  // namespace

Conversion to_js_value(JSC::JSGlobalObject* global, const ast::Expr& root)
{
    JSC::VM& vm = global->vm();
    // The initializers follow the field order: the three empty ones are `keep_alive`, `made` and
    // `joining`, while `failure` keeps its default. Reordering the fields means changing this
    // line.
    Converter converter { global, vm, static_cast<const char*>(vm.softStackLimit()), {}, {}, {} };
    JSC::JSValue value;
    Conversion result;
    if (!converter.convert(root, value)) {
        result.failed = true;
        result.failure = converter.failure;
        return result;
    }
    result.value = bridge::encode(value);
    return result;
}

EncodedJSValue to_js_value_or_throw(JSC::JSGlobalObject* global, const ast::Expr& root)
{
    Conversion conversion = to_js_value(global, root);
    if (!conversion.failed)
        return conversion.value;
    // The other two classes have no branch here, so an exception or termination already pending is
    // not replaced.
    if (conversion.failure == FailureClass::out_of_memory)
        JSGlobalObject__throwOutOfMemoryError(global);
    else if (conversion.failure == FailureClass::stack_exhausted)
        JSGlobalObject__throwStackOverflow(global);
    return js_value::empty;
}

}  // namespace kiv::data_tree
