/*
 * Turns the values of a query into a list of ParameterValues that can be written without going
 * back to script. BoundParameters::bind sets up a QueryBindingIterator, pulls one script value at
 * a time from it and hands each to append, which picks a ParameterKind and stores the value. The
 * iterator either walks one array or looks up each column's property in each row. Text and buffers
 * are borrowed where possible, so kept_strings_ and pinned_ must live as long as values_; clear()
 * ends all three together. A failure leaves an exception pending and stops the walk.
 */
#include "sql/script/query_bindings.h"

#include <cmath>
#include <cstring>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/StringObject.h>

#include "engine/error_builders.h"

namespace kiv::sql_script {

namespace {

using JSC::JSValue;
using sql::ParameterKind;

// The engine's exact integers: -2^51 to 2^51 - 1.
constexpr double exact_integer_limit = 2251799813685248.0;

// A value that isn't an object, or whose length isn't a positive number, counts as 0; a fraction
// is cut, so 3.7 gives 3. Reading length can run a getter, and threw tells that failure apart from
// a true 0.
uint32_t clamped_length(JSC::JSGlobalObject* global, JSValue value, bool& threw)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    threw = false;
    if (!value.isObject())
        return 0;
    JSValue length = value.get(global, vm.propertyNames->length);
    if (scope.exception()) {
        threw = true;
        return 0;
    }
    if (!length.isNumber())
        return 0;
    double number = length.asNumber();
    if (!(number > 0))
        return 0;
    return number >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(number);
}

void throw_message(JSC::JSGlobalObject* global, const WTF::String& message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, message));
}

} // namespace

// In the rows form both lengths are read once here, so rows or columns that script adds during the
// walk aren't visited. A failure in the values form leaves invalid_ false; only the rows form sets
// it.
QueryBindingIterator::Step QueryBindingIterator::init(JSC::JSGlobalObject* global, JSValue binding, JSValue columns, QueryBindingIterator& out)
{
    out = QueryBindingIterator();
    out.global_ = global;
    bool present = !columns.isUndefinedOrNull();
    if (present && JSC::isJSArray(columns) && JSC::jsCast<JSC::JSArray*>(columns)->length() == 0)
        present = false;
    if (!present) {
        auto values = JSArrayIterator::init(JSValue::encode(binding), global);
        if (!values)
            return Step::Failed;
        out.values_ = *values;
        return Step::Value;
    }
    out.by_rows_ = true;
    out.rows_ = binding;
    out.columns_ = columns;
    bool threw = false;
    out.row_count_ = clamped_length(global, binding, threw);
    if (!threw)
        out.column_count_ = clamped_length(global, columns, threw);
    if (threw) {
        out.invalid_ = true;
        return Step::Failed;
    }
    return Step::Value;
}

QueryBindingIterator::Step QueryBindingIterator::next(JSValue& out)
{
    if (by_rows_)
        return next_of_rows(out);
    // The result is nested: no outer value means the read failed, an empty inner one means the
    // array is done.
    auto element = values_.next();
    if (!element)
        return Step::Failed;
    if (!*element)
        return Step::End;
    out = JSValue::decode(**element);
    return Step::Value;
}

QueryBindingIterator::Step QueryBindingIterator::next_of_rows(JSValue& out)
{
    JSC::JSGlobalObject* global = global_;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto fail = [&] {
        invalid_ = true;
        return Step::Failed;
    };
    // Tested before the end check, since a binding that isn't an object has row_count_ 0 and would
    // otherwise pass as an insert of no rows.
    if (!rows_.isObject() || !columns_.isObject()) {
        invalid_ = true;
        if (!scope.exception())
            throw_message(global, "Expected the rows and the columns of an insert to be arrays"_s);
        return Step::Failed;
    }
    if (row_index_ >= row_count_ || column_count_ == 0)
        return Step::End;
    // The index moves on before the reads that can fail, so a walk can't be resumed after Failed;
    // column keeps the index for the lookups and messages.
    uint32_t column = column_index_++;
    // A row is fetched once and kept until its last column, so its values come from the same
    // object even if script changes the rows array meanwhile.
    if (!row_) {
        JSValue row = rows_.get(global, row_index_);
        if (scope.exception())
            return fail();
        if (row.isUndefinedOrNull()) {
            throw_message(global, makeString("Expected a row to be returned at index "_s, row_index_));
            return fail();
        }
        row_ = row;
    }
    JSValue name = columns_.get(global, column);
    if (scope.exception())
        return fail();
    if (name.isUndefined()) {
        throw_message(global, makeString("Expected a column at index "_s, column, " in row "_s, row_index_));
        return fail();
    }
    auto key = name.toPropertyKey(global);
    if (scope.exception())
        return fail();
    JSValue value = row_.get(global, key);
    if (scope.exception())
        return fail();
    // A missing property is an error, while null goes through and is bound as Null.
    if (value.isUndefined()) {
        throw_message(global, makeString("Expected a value at index "_s, column, " in row "_s, row_index_));
        return fail();
    }
    // Values come out row by row: 2 rows of 2 columns give (0,0), (0,1), (1,0), (1,1); then
    // row_index_ is 2, equal to row_count_, and the next call ends.
    if (column_index_ >= column_count_) {
        row_ = JSValue();
        column_index_ = 0;
        row_index_++;
    }
    out = value;
    return Step::Value;
}

// Each buffer is unpinned while pinned_ still holds its reference. A buffer bound twice is listed
// twice, so its pins and unpins balance.
void BoundParameters::clear()
{
    for (auto& buffer : pinned_)
        buffer->unpin();
    pinned_.clear();
    values_.clear();
    kept_strings_.clear();
}

bool BoundParameters::bind(JSC::JSGlobalObject* global, JSValue binding, JSValue columns)
{
    clear();
    QueryBindingIterator iterator;
    if (QueryBindingIterator::init(global, binding, columns, iterator) == QueryBindingIterator::Step::Failed)
        return false;
    JSValue value;
    while (true) {
        switch (iterator.next(value)) {
        case QueryBindingIterator::Step::End:
            return true;
        case QueryBindingIterator::Step::Failed:
            // After a failure values() may still hold the parameters before the bad one, until the
            // next bind or clear.
            return false;
        case QueryBindingIterator::Step::Value:
            if (!append(global, value))
                return false;
            break;
        }
    }
}

// ASCII 8-bit text is borrowed from the engine string (kept alive here); other text is transcoded.
bool BoundParameters::append_text(const WTF::String& text, sql::ParameterValue& out)
{
    // ASCII bytes are the same in Latin-1 and UTF-8. A Latin-1 é is one byte here but two in
    // UTF-8, so such text has to be converted.
    if (text.is8Bit() && WTF::charactersAreAllASCII(text.span8())) {
        auto bytes = text.span8();
        out.bytes = sql::SQLData::borrowed({ reinterpret_cast<const char*>(bytes.data()), bytes.size() });
        kept_strings_.append(text);
        return true;
    }
    auto utf8 = text.tryGetUTF8();
    if (!utf8)
        return false;
    return sql::SQLData::copy({ utf8->data(), utf8->length() }, out.bytes);
}

// A buffer whose memory the engine may move (small typed arrays live with their object) is copied;
// one in an ArrayBuffer of its own is pinned in place and borrowed.
bool BoundParameters::append_bytes(JSC::JSGlobalObject* global, JSValue value, sql::ParameterValue& out)
{
    std::span<const uint8_t> bytes;
    RefPtr<JSC::ArrayBuffer> buffer;
    if (auto* array_buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        buffer = array_buffer->impl();
        // A detached buffer leaves bytes empty and is bound as zero bytes, not as Null.
        if (buffer && !buffer->isDetached())
            bytes = buffer->span();
    } else {
        auto* view = JSC::jsCast<JSC::JSArrayBufferView*>(value);
        if (!view->isDetached()) {
            bytes = view->span();
            // possiblySharedBuffer() would give a view without a buffer a new one and move its
            // data, leaving bytes stale, so only an existing buffer is asked for.
            if (view->hasArrayBuffer())
                buffer = view->possiblySharedBuffer();
        }
    }
    out.kind = ParameterKind::Bytes;
    if (bytes.empty())
        return true;
    // A pinned buffer can't be detached, so bytes stays valid while later values run script.
    // Shared buffers, like views with no buffer, go to the copy below.
    if (buffer && !buffer->isShared()) {
        buffer->pin();
        pinned_.append(WTFMove(buffer));
        out.bytes = sql::SQLData::borrowed({ reinterpret_cast<const char*>(bytes.data()), bytes.size() });
        return true;
    }
    if (!sql::SQLData::copy({ reinterpret_cast<const char*>(bytes.data()), bytes.size() }, out.bytes)) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwOutOfMemoryError(global, scope);
        return false;
    }
    return true;
}

bool BoundParameters::append(JSC::JSGlobalObject* global, JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    sql::ParameterValue parameter;
    // append_text reports failure without throwing, so its callers here throw through this;
    // append_bytes throws by itself.
    auto out_of_memory = [&] {
        JSC::throwOutOfMemoryError(global, scope);
        return false;
    };
    if (!value || value.isUndefinedOrNull()) {
        parameter.kind = ParameterKind::Null;
    } else if (value.isBoolean()) {
        parameter.kind = ParameterKind::Boolean;
        parameter.value.boolean = value.asBoolean();
    } else if (value.isInt32()) {
        parameter.kind = ParameterKind::Int32;
        parameter.value.int32 = value.asInt32();
    } else if (value.isNumber()) {
        double number = value.asNumber();
        // Examples: 3000000000 becomes UInt32, 5000000000 and -3000000000 become Int64, while 1.5,
        // NaN, the infinities and 2^51 stay Double. Negative zero also stays Double, since an
        // integer would lose its sign.
        bool exact = std::trunc(number) == number && number >= -exact_integer_limit && number < exact_integer_limit && !(number == 0 && std::signbit(number));
        if (exact && number >= -2147483648.0 && number <= 2147483647.0) {
            parameter.kind = ParameterKind::Int32;
            parameter.value.int32 = static_cast<int32_t>(number);
        } else if (exact && number >= 2147483648.0 && number <= 4294967295.0) {
            parameter.kind = ParameterKind::UInt32;
            parameter.value.uint32 = static_cast<uint32_t>(number);
        } else if (exact) {
            parameter.kind = ParameterKind::Int64;
            parameter.value.int64 = static_cast<int64_t>(number);
        } else {
            parameter.kind = ParameterKind::Double;
            parameter.value.number = number;
        }
    } else if (value.isBigInt()) {
        using Order = JSC::JSBigInt::ComparisonResult;
        // The signed range is tried first, so 5n is Int64, 2^63 is UInt64 and 2^64 is refused.
        if (JSC::JSBigInt::compare(value, int64_t(INT64_MIN)) != Order::LessThan && JSC::JSBigInt::compare(value, int64_t(INT64_MAX)) != Order::GreaterThan) {
            parameter.kind = ParameterKind::Int64;
            parameter.value.int64 = JSC::JSBigInt::toBigInt64(value);
        } else if (JSC::JSBigInt::compare(value, int64_t(0)) == Order::GreaterThan && JSC::JSBigInt::compare(value, uint64_t(UINT64_MAX)) != Order::GreaterThan) {
            parameter.kind = ParameterKind::UInt64;
            parameter.value.uint64 = JSC::JSBigInt::toBigUInt64(value);
        } else {
            Host::throwOutOfRangeErrorWithMessage(scope, global, "The value is out of range. It must be >= -9223372036854775808 and <= 18446744073709551615."_s);
            return false;
        }
        RETURN_IF_EXCEPTION(scope, false);
    } else if (value.isString() || JSC::jsDynamicCast<JSC::StringObject*>(value)) {
        parameter.kind = ParameterKind::String;
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (!append_text(text, parameter))
            return out_of_memory();
    } else if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(value)) {
        parameter.kind = ParameterKind::Date;
        // Milliseconds since the Unix epoch; an invalid Date passes on NaN.
        parameter.value.number = date->internalNumber();
    } else if (JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)
        || (JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value) && JSC::jsCast<JSC::JSArrayBufferView*>(value)->type() != JSC::DataViewType)) {
        if (!append_bytes(global, value, parameter))
            return false;
    } else if (JSC::jsDynamicCast<JSC::BooleanObject*>(value)) {
        throw_message(global, "Cannot bind BooleanObject to query parameter. Use a primitive boolean instead."_s);
        return false;
    } else if (JSC::jsDynamicCast<JSC::NumberObject*>(value)) {
        throw_message(global, "Cannot bind NumberObject to query parameter. Use a primitive number instead."_s);
        return false;
    } else if (value.isCallable() || JSC::isJSArray(value) || JSC::jsDynamicCast<JSC::ErrorInstance*>(value)
        || (value.isObject() && (value.getObject()->type() == JSC::FinalObjectType || value.getObject()->type() == JSC::ObjectType))) {
        parameter.kind = ParameterKind::Json;
        WTF::String text = JSC::JSONStringify(global, value, 0u);
        RETURN_IF_EXCEPTION(scope, false);
        // JSONStringify gives a null string where JSON.stringify gives undefined, as for a plain
        // function; that is sent as the JSON text null, not as kind Null.
        if (!append_text(text.isNull() ? "null"_s : text, parameter))
            return out_of_memory();
    } else {
        throw_message(global, "Cannot bind this type to query parameter"_s);
        return false;
    }
    values_.append(WTFMove(parameter));
    return true;
}

} // namespace kiv::sql_script
