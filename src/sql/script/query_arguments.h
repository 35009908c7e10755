#pragma once
// What both wire clients' bindings check when script makes a native query (`createQuery`) and sets
// its result mode (`setMode`), so the two give the same errors in the same order. Engine-facing.

#include <optional>

#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/text/WTFString.h>

#include "sql/script/row_builder.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv::sql_script {

struct QueryArguments {
    WTF::String text; // the query text (a String object's string value)
    JSC::JSValue values; // the binding, a plain array
    JSC::JSValue pending_value; // the array the rows go to
    JSC::JSValue columns; // the insert helper's columns; empty when absent
    bool bigint = false;
    bool simple = false;
};

// createQuery(query, values, pendingValue, columns, bigint, simple); false with an exception pending.
bool read_query_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, QueryArguments& out);

// setMode(mode): NaN is the objects mode, other numbers are truncated; none with the
// ERR_INVALID_ARG_TYPE error thrown for anything else.
std::optional<ResultMode> read_result_mode(JSC::JSGlobalObject* global, JSC::JSValue mode);

} // namespace kiv::sql_script
