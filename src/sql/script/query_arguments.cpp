/*
 * Checks and unpacks the arguments script passes when it makes a query or sets its result mode.
 * read_query_arguments tests them in a fixed order, so the first bad one decides the error, and
 * puts the accepted ones into a QueryArguments; read_result_mode turns a number into a ResultMode.
 * Both report a failure by leaving an exception pending and returning false or nullopt, and the
 * throw helpers keep an exception that is already pending.
 */
#include "sql/script/query_arguments.h"

#include <cmath>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/StringObject.h>
#include <wtf/text/StringBuilder.h>

#include "engine/error_codes.h"
#include "engine/value_descriptions.h"

namespace kiv::sql_script {

namespace {

using JSC::JSValue;

// Returns false so that a caller can throw and leave in one statement.
bool fail(JSC::JSGlobalObject* global, ASCIILiteral message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, message));
    return false;
}

void throw_error_value(JSC::JSGlobalObject* global, JSC::EncodedJSValue error)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!scope.exception())
        JSC::throwException(global, scope, JSValue::decode(error));
}

// An Array or an instance of a subclass of it; the binding must be exactly an Array.
bool is_array_instance(JSValue value) { return value.isCell() && JSC::jsDynamicCast<JSC::JSArray*>(value); }
// The prototype must be this global's own Array.prototype, so an array made in another global
// object, or one whose prototype was replaced, is refused as well.
bool is_plain_array(JSC::JSGlobalObject* global, JSValue value)
{
    auto* array = value.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(value) : nullptr;
    return array && array->structure()->storedPrototype(array) == global->arrayPrototype();
}

} // namespace

bool read_query_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, QueryArguments& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() == 0)
        return fail(global, "query must be a string"_s);
    if (frame->argumentCount() == 1)
        return fail(global, "values must be an array"_s);
    JSValue query = frame->uncheckedArgument(0);
    if (!query.isString() && !JSC::jsDynamicCast<JSC::StringObject*>(query))
        return fail(global, "query must be a string"_s);
    JSValue values = frame->uncheckedArgument(1);
    if (!is_plain_array(global, values))
        return fail(global, "values must be an array"_s);
    // From here on out is partly filled even when a later check returns false, so its fields count
    // only after true.
    out.simple = frame->argument(5).isTrue();
    if (out.simple) {
        if (JSC::jsCast<JSC::JSArray*>(values)->length() != 0)
            return fail(global, "simple query cannot have parameters"_s);
    }
    // Converting a String object can run script and throw, hence the exception check before the
    // text is used.
    out.text = query.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    if (out.simple && out.text.length() > 2147483646u)
        return fail(global, "query is too long"_s);
    JSValue pending = frame->argument(2);
    if (!is_array_instance(pending) && !JSC::jsDynamicCast<JSC::JSArrayBuffer*>(pending) && !JSC::jsDynamicCast<JSC::JSArrayBufferView*>(pending)) {
        throw_error_value(global, JSGlobalObject::create_error_fmt(ErrorCode::ERR_INVALID_ARG_TYPE, global, "Expected {} to be a {} for '{}'.", { "pendingValue", "Array", "query" }));
        return false;
    }
    out.values = values;
    out.pending_value = pending;
    out.bigint = frame->argument(4).isTrue();
    JSValue columns = frame->argument(3);
    out.columns = columns.isUndefined() ? JSValue() : columns;
    return true;
}

std::optional<ResultMode> read_result_mode(JSC::JSGlobalObject* global, JSValue mode)
{
    if (!mode.isNumber()) {
        throw_error_value(global, JSGlobalObject::create_error_fmt(ErrorCode::ERR_INVALID_ARG_TYPE, global, "Expected {} to be a {} for '{}'.", { "mode", "Number", "setMode" }));
        return std::nullopt;
    }
    double number = mode.asNumber();
    if (std::isnan(number))
        return ResultMode::Objects;
    // toInt32 wraps modulo 2^32, so 4294967297 would come out as 1 and pass; the two clamps below
    // push such numbers to the int32 ends, which the range test refuses. In range, 2.9 becomes 2
    // and -0.5 becomes 0.
    int32_t truncated = JSC::toInt32(number);
    if (number >= 2147483647.0)
        truncated = INT32_MAX;
    else if (number <= -2147483648.0)
        truncated = INT32_MIN;
    if (truncated >= 0 && truncated <= 2)
        return ResultMode(truncated);
    WTF::StringBuilder message;
    message.append("The \"mode\" argument must be of type Number. Received "_s);
    Host::describeTypeForError(global->vm(), global, message, mode);
    // text must outlive the call below, which gets only a view of its bytes.
    auto text = message.toString().utf8();
    throw_error_value(global, JSGlobalObject::create_error_fmt(ErrorCode::ERR_INVALID_ARG_TYPE, global, "{}", { std::string_view(text.data(), text.length()) }));
    return std::nullopt;
}

} // namespace kiv::sql_script
