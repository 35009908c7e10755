// sqlInternals: cells made from script descriptions, handed to the row builder as a wire client
// hands its decoded rows; bindings read as a wire client reads them before writing a query.

#include "sql/script/sql_testing.h"

#include "engine/config.h"

#include <cstdlib>
#include <cstring>

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "sql/script/query_arguments.h"
#include "sql/script/query_bindings.h"
#include "sql/script/query_callbacks.h"
#include "sql/script/row_builder.h"

namespace kiv::sql_script {

namespace {

using JSC::JSValue;
using sql::CellTag;
using sql::DataCell;

// Returns a malloc'd copy that the caller must hand to an owner. At least one byte is requested
// because malloc(0) may return null. The copy is skipped at length zero since the source may then
// be null.
void* copy_bytes(const void* bytes, size_t length)
{
    void* out = std::malloc(length ? length : 1);
    if (length)
        std::memcpy(out, bytes, length);
    return out;
}

// Copies because the source goes away: the UTF-8 text in read_cell ends with its case, and a
// view's memory belongs to script. Setting owns marks the copy as the cell's own for deinit.
void set_bytes(DataCell& cell, const void* bytes, size_t length)
{
    cell.value.bytes = { static_cast<const uint8_t*>(copy_bytes(bytes, length)), length };
    cell.owns = true;
}

// One cell from [tag, payload]: text for strings and JSON, a number, a BigInt, a boolean, a
// Uint8Array for bytes, a list of cell descriptions for arrays, [kind, numbers] for typed arrays.
bool read_cell(JSC::JSGlobalObject* global, JSValue description, DataCell& cell)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue tag_value = description.get(global, 0u);
    RETURN_IF_EXCEPTION(scope, false);
    JSValue payload = description.get(global, 1u);
    RETURN_IF_EXCEPTION(scope, false);
    uint32_t tag = tag_value.toUInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The cast below needs a tag inside the enum, because convert aborts on others; the check
    // relies on UInt64 being the highest tag. Conversion comes first, so 1.9 counts as 1 and -1 as
    // 4294967295, which is refused.
    if (tag > uint32_t(CellTag::UInt64)) {
        JSC::throwRangeError(global, scope, "unknown cell tag"_s);
        return false;
    }
    // Reading replaces the whole cell, so name kind and index must be set after this returns. Only
    // the branches below that allocate turn owns on.
    cell = DataCell();
    cell.tag = CellTag(tag);
    switch (cell.tag) {
    case CellTag::Null:
        break;
    case CellTag::String:
    case CellTag::Json: {
        // JSON cells take source text such as {"a":1}. A plain object passed instead turns into
        // [object Object], which the row builder's parser then rejects.
        WTF::String text = payload.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        auto utf8 = text.utf8();
        set_bytes(cell, utf8.data(), utf8.length());
        break;
    }
    case CellTag::Bytes:
    case CellTag::RawBytes: {
        auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(payload);
        if (!view) {
            JSC::throwTypeError(global, scope, "bytes cells take a Uint8Array"_s);
            return false;
        }
        set_bytes(cell, view->span().data(), view->span().size());
        break;
    }
    case CellTag::Float:
    case CellTag::Date:
    case CellTag::DateWithZone:
        cell.value.number = payload.toNumber(global);
        break;
    case CellTag::Int32:
        cell.value.int32 = payload.toInt32(global);
        break;
    case CellTag::UInt32:
        cell.value.uint32 = payload.toUInt32(global);
        break;
    case CellTag::Int64:
        // A BigInt is wrapped to 64 bits: 2n ** 63n becomes the lowest int64. A plain number
        // throws, which the check after the switch picks up.
        cell.value.int64 = payload.toBigInt64(global);
        break;
    case CellTag::UInt64:
        cell.value.uint64 = payload.toBigUInt64(global);
        break;
    case CellTag::Boolean:
        cell.value.boolean = payload.toBoolean(global);
        break;
    case CellTag::Array: {
        uint32_t count = payload.get(global, vm.propertyNames->length).toUInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        auto* cells = static_cast<DataCell*>(std::calloc(count ? count : 1, sizeof(DataCell)));
        // The count starts at zero and follows the elements constructed so far, so that deinit
        // after a failure does not touch the rest. With three elements, an error while filling the
        // second leaves a count of 2.
        cell.value.array = { cells, 0, count };
        cell.owns = true;
        for (uint32_t i = 0; i < count; i++) {
            JSValue element = payload.get(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            // calloc gives raw memory, so the element is constructed before it is counted, and
            // counted before it is filled; whatever a half-read nested element allocated is then
            // still reached from its parent.
            new (&cells[i]) DataCell();
            cell.value.array.count = i + 1;
            if (!read_cell(global, element, cells[i]))
                return false;
        }
        break;
    }
    case CellTag::TypedArray: {
        uint32_t kind = payload.get(global, 0u).toUInt32(global);
        RETURN_IF_EXCEPTION(scope, false);
        auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(payload.get(global, 1u));
        RETURN_IF_EXCEPTION(scope, false);
        if (!view || kind > uint32_t(sql::TypedArrayKind::Float64)) {
            JSC::throwTypeError(global, scope, "typed array cells take [kind, a typed array of that kind]"_s);
            return false;
        }
        // The byte span sets the size of the copy, and length counts elements: an Int32Array of
        // three copies 12 bytes with a count of 3.
        cell.value.typed = { copy_bytes(view->span().data(), view->span().size()), uint32_t(view->length()), sql::TypedArrayKind(kind) };
        cell.owns = true;
        break;
    }
    }
    // The scalar branches leave the switch without a check of their own, so a conversion that
    // threw is caught here.
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// Holds the cells of one row and releases them when the loop body ends, also on the early returns
// after an exception, where some cells are filled and others still default.
struct Row {
    WTF::Vector<DataCell, 16> cells;
    ~Row()
    {
        for (DataCell& cell : cells)
            cell.deinit();
    }
};

// buildRows(columnNames, rows, mode, result): the result array with every row appended.
JSC_DEFINE_HOST_FUNCTION(buildRows, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue names = frame->argument(0);
    JSValue rows = frame->argument(1);
    uint32_t mode = frame->argument(2).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue result = frame->argument(3);
    // The array checks make the jsCasts below valid, and the upper bound keeps the cast to
    // ResultMode inside its enum.
    if (!JSC::isJSArray(names) || !JSC::isJSArray(rows) || mode > 2)
        return JSC::throwVMTypeError(global, scope, "buildRows(columnNames, rows, mode 0 to 2, result?)"_s);
    uint32_t column_count = JSC::jsCast<JSC::JSArray*>(names)->length();
    WTF::Vector<sql::ColumnIdentifier> columns(column_count);
    for (uint32_t i = 0; i < column_count; i++) {
        WTF::String name = names.get(global, i).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        auto utf8 = name.utf8();
        if (!sql::ColumnIdentifier::init({ utf8.data(), utf8.length() }, columns[i]))
            return JSC::throwVMError(global, scope, JSC::createOutOfMemoryError(global));
    }
    // Must run before build, which leaves columns marked as duplicates out of the structure, and
    // before the cells take their name kinds from the columns.
    sql::mark_duplicate_columns(columns.mutableSpan().data(), columns.size());
    RowShape shape;
    if (!shape.build(global, columns.span()))
        return {};
    uint32_t row_count = JSC::jsCast<JSC::JSArray*>(rows)->length();
    for (uint32_t r = 0; r < row_count; r++) {
        JSValue description = rows.get(global, r);
        RETURN_IF_EXCEPTION(scope, {});
        Row row;
        // Sized by the columns, not by the description: extra cells are ignored, and a missing one
        // reads as undefined, whose property access throws.
        row.cells.grow(column_count);
        for (uint32_t i = 0; i < column_count; i++) {
            JSValue cell_description = description.get(global, i);
            RETURN_IF_EXCEPTION(scope, {});
            if (!read_cell(global, cell_description, row.cells[i]))
                return {};
            const sql::ColumnIdentifier& column = columns[i];
            using Kind = sql::ColumnIdentifier::Kind;
            // Set after read_cell, which would wipe it. Cells and shape take the kind from the
            // same columns, so a Named cell has a name in the shape at its position.
            row.cells[i].name_kind = column.kind == Kind::Index ? sql::CellNameKind::Index
                : column.kind == Kind::Duplicate                ? sql::CellNameKind::Duplicate
                                                                : sql::CellNameKind::Named;
            // An index column whose number is 7 is stored at property 7 wherever it stands in the
            // row; for other kinds build_row does not read this field.
            row.cells[i].index = column.kind == Kind::Index ? column.number : i;
        }
        // The first call may make a new array, so the returned one is passed back in for the next
        // row to join it.
        result = build_row(global, result, &shape, row.cells.span(), ResultMode(mode));
        RETURN_IF_EXCEPTION(scope, {});
    }
    // With no rows build_row has not run, and an omitted result is still undefined.
    if (!result.isObject())
        result = JSC::constructEmptyArray(global, nullptr);
    return JSValue::encode(result);
}

// bindParameters(values, columns): [kind, value] per bound value as a wire client reads them.
JSC_DEFINE_HOST_FUNCTION(bindParameters, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    BoundParameters parameters;
    // False means that an exception is pending, and the empty return passes it on to script.
    if (!parameters.bind(global, frame->argument(0), frame->argument(1)))
        return {};
    JSC::JSArray* out = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (const sql::ParameterValue& parameter : parameters.values()) {
        JSValue value;
        using Kind = sql::ParameterKind;
        switch (parameter.kind) {
        case Kind::Null: value = JSC::jsNull(); break;
        case Kind::Boolean: value = JSC::jsBoolean(parameter.value.boolean); break;
        case Kind::Int32: value = JSC::jsNumber(parameter.value.int32); break;
        case Kind::UInt32: value = JSC::jsNumber(parameter.value.uint32); break;
        case Kind::Int64: value = JSC::JSBigInt::createFrom(global, parameter.value.int64); break;
        case Kind::UInt64: value = JSC::JSBigInt::createFrom(global, parameter.value.uint64); break;
        // Both kinds share the number field, so the kind name in the pair is what tells a Date
        // from a Double.
        case Kind::Double:
        case Kind::Date: value = JSC::jsNumber(parameter.value.number); break;
        case Kind::String:
        case Kind::Json: {
            auto text = parameter.text();
            value = JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(text.data()), text.size())));
            break;
        }
        case Kind::Bytes: {
            auto bytes = parameter.text();
            value = buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            break;
        }
        }
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
        RETURN_IF_EXCEPTION(scope, {});
        auto name = sql::parameter_kind_name(parameter.kind);
        pair->putDirectIndex(global, 0, JSC::jsString(vm, WTF::String::fromLatin1(std::string(name).c_str())));
        pair->putDirectIndex(global, 1, value);
        out->push(global, pair);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(out);
}

// queryArguments(...): what a wire client's createQuery takes from its arguments, or its error.
JSC_DEFINE_HOST_FUNCTION(queryArguments, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    QueryArguments arguments;
    if (!read_query_arguments(global, frame, arguments))
        return {};
    JSC::JSObject* out = JSC::constructEmptyObject(global);
    out->putDirect(vm, JSC::Identifier::fromString(vm, "text"_s), JSC::jsString(vm, arguments.text));
    // An unset columns would be an empty value, which script must not see, so null takes its
    // place.
    out->putDirect(vm, JSC::Identifier::fromString(vm, "columns"_s), arguments.columns ? arguments.columns : JSC::jsNull());
    out->putDirect(vm, JSC::Identifier::fromString(vm, "bigint"_s), JSC::jsBoolean(arguments.bigint));
    out->putDirect(vm, JSC::Identifier::fromString(vm, "simple"_s), JSC::jsBoolean(arguments.simple));
    RELEASE_AND_RETURN(scope, JSValue::encode(out));
}

// resultMode(mode): the mode a wire client's setMode picks, or its error.
JSC_DEFINE_HOST_FUNCTION(resultMode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // The number returned is in the same 0 to 2 range that buildRows takes as its mode.
    auto mode = read_result_mode(global, frame->argument(0));
    if (!mode)
        return {};
    return JSValue::encode(JSC::jsNumber(int(*mode)));
}

// queryCallbacks(): [MySQL's init, PostgreSQL's init, a function giving the four stored callbacks].
JSC_DEFINE_HOST_FUNCTION(storedCallbacks, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame*))
{
    // The callbacks belong to the host's global object, which may differ from the global the
    // caller runs in.
    auto* global = Host::defaultGlobalObject(lexical_global);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* out = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    // The result is flat: MySQL resolve and reject at 0 and 1, PostgreSQL at 2 and 3. If just
    // MySQL's init has run, the last two are undefined.
    for (SQLClient client : { SQLClient::MySQL, SQLClient::Postgres }) {
        for (QueryCallback which : { QueryCallback::Resolve, QueryCallback::Reject }) {
            out->push(global, query_callback(global, client, which));
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    return JSValue::encode(out);
}

// The inits write and storedCallbacks reads the same state on the global object, so callbacks
// stored through one returned array also show through a later one.
JSC_DEFINE_HOST_FUNCTION(queryCallbacks, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame*))
{
    auto* global = Host::defaultGlobalObject(lexical_global);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* out = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    out->push(global, create_init_function(global, SQLClient::MySQL));
    out->push(global, create_init_function(global, SQLClient::Postgres));
    out->push(global, JSC::JSFunction::create(vm, global, 0, "storedCallbacks"_s, storedCallbacks, JSC::ImplementationVisibility::Public));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(out);
}

} // namespace

JSValue create_sql_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    struct Row {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction function;
    };
    // The numbers become the functions' length property and do not limit calls; a missing argument
    // reads as undefined.
    for (const Row& row : { Row { "buildRows"_s, 4, buildRows }, Row { "bindParameters"_s, 2, bindParameters },
             Row { "queryArguments"_s, 6, queryArguments }, Row { "resultMode"_s, 1, resultMode },
             Row { "queryCallbacks"_s, 0, queryCallbacks } }) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    }
    return object;
}

} // namespace kiv::sql_script
