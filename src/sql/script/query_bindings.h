#pragma once
// A query's parameter values on their way from script to the wire: QueryBindingIterator walks the
// binding (the values array, or rows × columns of an insert helper's objects) and BoundParameters
// reads each value once into the engine-free list (sql/parameter_value.h) the wire clients write
// from, keeping alive what the list borrows. Engine-facing.

#include <cstdint>
#include <span>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include "engine/value_helpers.h"
#include "sql/parameter_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::sql_script {

class QueryBindingIterator {
public:
    enum class Step : uint8_t { Value, End, Failed };

    // The rows × columns form when `columns` is present (not undefined, null or an empty array),
    // else the values form over `binding`. Failed (exception pending) when a length read threw.
    static Step init(JSC::JSGlobalObject* global, JSC::JSValue binding, JSC::JSValue columns, QueryBindingIterator& out);

    // The next value into `out`; Failed with an exception pending (a get threw, or a row, column
    // name or property was missing). `invalid_binding()` then tells a malformed binding apart.
    Step next(JSC::JSValue& out);
    bool invalid_binding() const { return invalid_; }

private:
    Step next_of_rows(JSC::JSValue& out);

    JSC::JSGlobalObject* global_ = nullptr;
    bool by_rows_ = false;
    bool invalid_ = false;
    JSArrayIterator values_;
    JSC::JSValue rows_;
    JSC::JSValue columns_;
    JSC::JSValue row_;
    uint32_t column_index_ = 0;
    uint32_t row_index_ = 0;
    uint32_t column_count_ = 0;
    uint32_t row_count_ = 0;
};

// Every value of a binding as a ParameterValue, by the kind of the script value alone (no valueOf
// or toJSON runs to choose it). Live on the stack for one write of a query: ASCII strings and
// buffers are borrowed from the script values, which it keeps from being freed or detached.
class BoundParameters {
public:
    BoundParameters() = default;
    BoundParameters(const BoundParameters&) = delete;
    BoundParameters& operator=(const BoundParameters&) = delete;
    ~BoundParameters() { clear(); }

    // False with an exception pending: a value that cannot be bound ("Cannot bind ..."), a BigInt
    // beyond 64 bits (ERR_OUT_OF_RANGE), or a failure of the iterator or a conversion.
    bool bind(JSC::JSGlobalObject* global, JSC::JSValue binding, JSC::JSValue columns);
    // One value, appended.
    bool append(JSC::JSGlobalObject* global, JSC::JSValue value);

    std::span<const sql::ParameterValue> values() const { return { values_.span().data(), values_.size() }; }
    void clear();

private:
    bool append_bytes(JSC::JSGlobalObject* global, JSC::JSValue value, sql::ParameterValue& out);
    bool append_text(const WTF::String& text, sql::ParameterValue& out);

    WTF::Vector<sql::ParameterValue, 16> values_;
    WTF::Vector<WTF::String, 16> kept_strings_;
    WTF::Vector<RefPtr<JSC::ArrayBuffer>, 4> pinned_;
};

} // namespace kiv::sql_script
