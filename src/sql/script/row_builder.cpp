/*
 * Turns decoded cells into script values and appends finished rows to a script array. A RowShape
 * is built from the columns first; build_row then reads it for each object row, writing values
 * straight into preassigned slots when the shape has a structure and by property name otherwise.
 * Both row forms go through convert, which picks the script type from the cell's tag and reaches
 * itself again through array_value for nested arrays. Failures travel as an empty value with an
 * exception pending, so callers check before storing what they got.
 */
#include "sql/script/row_builder.h"

#include <cmath>
#include <cstring>

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StructureCache.h>
#include <wtf/text/WTFString.h>

#include "buffer/buffer_class.h"

namespace kiv::sql_script {

namespace {

using JSC::JSValue;
using sql::CellTag;
using sql::DataCell;

// Nested arrays come from the server's own types (PostgreSQL allows six dimensions); deeper input
// is refused instead of walked.
constexpr unsigned max_array_depth = 32;

// Bytes below 0x80 read the same in Latin-1 and UTF-8, so ASCII text can skip decoding. Other text
// must be decoded: the two bytes C3 A9 are the one character é, but read as Latin-1 they would
// give two. Invalid sequences become replacement characters instead of an error.
WTF::String text_of(std::string_view bytes)
{
    if (bytes.empty())
        return WTF::emptyString();
    auto span = std::span<const LChar>(reinterpret_cast<const LChar*>(bytes.data()), bytes.size());
    if (WTF::charactersAreAllASCII(span))
        return WTF::String(span);
    return WTF::String::fromUTF8ReplacingInvalidSequences(std::span<const uint8_t>(span.data(), span.size()));
}

JSValue string_value(JSC::JSGlobalObject* global, std::string_view bytes)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (bytes.empty())
        return JSC::jsEmptyString(vm);
    WTF::String text = text_of(bytes);
    if (text.isNull()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return JSC::jsString(vm, WTFMove(text));
}

// Magnitudes past the ECMAScript time range make an invalid Date; others keep whole milliseconds.
JSValue date_value(JSC::JSGlobalObject* global, double milliseconds)
{
    double time = std::fabs(milliseconds) > 8.64e15 ? std::nan("") : std::trunc(milliseconds);
    return JSC::DateInstance::create(global->vm(), global->dateStructure(), time);
}

// The element size must be that of ViewType, because the copy length is count times that size:
// three Int32 elements copy 12 bytes.
template<typename ViewType>
JSValue typed_array(JSC::JSGlobalObject* global, JSC::TypedArrayType type, const void* elements, uint32_t count, size_t element_size)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* view = ViewType::create(global, global->typedArrayStructure(type, false), count);
    RETURN_IF_EXCEPTION(scope, {});
    if (count)
        std::memcpy(view->vector(), elements, size_t(count) * element_size);
    return view;
}

JSValue typed_array_value(JSC::JSGlobalObject* global, const sql::CellTypedArray& typed)
{
    using Kind = sql::TypedArrayKind;
    switch (typed.kind) {
    case Kind::Int16: return typed_array<JSC::JSInt16Array>(global, JSC::TypeInt16, typed.elements, typed.count, 2);
    case Kind::UInt16: return typed_array<JSC::JSUint16Array>(global, JSC::TypeUint16, typed.elements, typed.count, 2);
    case Kind::Int32: return typed_array<JSC::JSInt32Array>(global, JSC::TypeInt32, typed.elements, typed.count, 4);
    case Kind::UInt32: return typed_array<JSC::JSUint32Array>(global, JSC::TypeUint32, typed.elements, typed.count, 4);
    case Kind::Float16: return typed_array<JSC::JSFloat16Array>(global, JSC::TypeFloat16, typed.elements, typed.count, 2);
    case Kind::Float32: return typed_array<JSC::JSFloat32Array>(global, JSC::TypeFloat32, typed.elements, typed.count, 4);
    case Kind::Float64: return typed_array<JSC::JSFloat64Array>(global, JSC::TypeFloat64, typed.elements, typed.count, 8);
    }
    return JSC::jsNull();
}

JSValue convert(JSC::JSGlobalObject* global, const DataCell& cell, unsigned depth);

JSValue array_value(JSC::JSGlobalObject* global, const sql::CellArray& array, unsigned depth)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The outermost array is at depth 0, so 32 levels pass and a 33rd throws.
    if (depth >= max_array_depth) {
        JSC::throwRangeError(global, scope, "SQL array nested too deeply"_s);
        return {};
    }
    JSC::JSArray* out = JSC::constructEmptyArray(global, nullptr, array.count);
    RETURN_IF_EXCEPTION(scope, {});
    // Each element is stored as soon as it is converted, and the first failure abandons the array.
    // putDirectIndex defines the element on the array itself, so setters on a prototype don't run.
    for (uint32_t i = 0; i < array.count; i++) {
        JSValue element = convert(global, array.cells[i], depth + 1);
        RETURN_IF_EXCEPTION(scope, {});
        out->putDirectIndex(global, i, element);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return out;
}

JSValue bytes_value(JSC::JSGlobalObject* global, const sql::CellBytes& bytes)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSUint8Array* buffer = buffer::create_buffer(global, bytes.data, bytes.length);
    RETURN_IF_EXCEPTION(scope, {});
    if (!buffer) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return buffer;
}

JSValue convert(JSC::JSGlobalObject* global, const DataCell& cell, unsigned depth)
{
    switch (cell.tag) {
    case CellTag::Null:
        return JSC::jsNull();
    case CellTag::String:
        return string_value(global, cell.text());
    case CellTag::Float:
        return JSC::jsNumber(cell.value.number);
    case CellTag::Int32:
        return JSC::jsNumber(cell.value.int32);
    // A double is exact only up to 2^53, so 9007199254740993 would come out as 9007199254740992;
    // 64-bit cells become BigInts even when the value is small.
    case CellTag::Int64:
        return JSC::JSBigInt::createFrom(global, cell.value.int64);
    case CellTag::Boolean:
        return JSC::jsBoolean(cell.value.boolean);
    case CellTag::Date:
    case CellTag::DateWithZone:
        return date_value(global, cell.value.number);
    case CellTag::Bytes:
    case CellTag::RawBytes:
        return bytes_value(global, cell.value.bytes);
    case CellTag::Json: {
        // Empty text is not valid JSON and the parser would throw on it, so it reads as null.
        if (!cell.value.bytes.length)
            return JSC::jsNull();
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        WTF::String text = text_of(cell.text());
        RELEASE_AND_RETURN(scope, JSC::JSONParseWithException(global, text));
    }
    case CellTag::Array:
        return array_value(global, cell.value.array, depth);
    case CellTag::TypedArray:
        return typed_array_value(global, cell.value.typed);
    case CellTag::UInt32:
        return JSC::jsNumber(cell.value.uint32);
    case CellTag::UInt64:
        return JSC::JSBigInt::createFrom(global, cell.value.uint64);
    }
    // A tag outside the enum stops the process here, so cells must carry a valid tag before they
    // arrive.
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace

JSValue cell_to_value(JSC::JSGlobalObject* global, const DataCell& cell) { return convert(global, cell, 0); }

// names_ and offsets_ run parallel by column position and structure_ belongs to the same columns,
// so the three are emptied together. Clearing the Strong handle also stops it from keeping the
// structure alive.
void RowShape::clear()
{
    structure_.clear();
    names_.clear();
    offsets_.clear();
}

bool RowShape::build(JSC::JSGlobalObject* global, std::span<const sql::ColumnIdentifier> columns)
{
    JSC::VM& vm = global->vm();
    clear();
    size_t named = 0;
    for (const sql::ColumnIdentifier& column : columns) {
        // Other columns still take a place, as a null identifier, so that position i means the
        // same column in names_, offsets_ and the row's cells.
        if (column.kind != sql::ColumnIdentifier::Kind::Name) {
            names_.append(JSC::Identifier());
            continue;
        }
        names_.append(JSC::Identifier::fromString(vm, text_of(column.name.slice())));
        named++;
    }
    offsets_.fill(-1, columns.size());
    // The engine keeps at most this many properties inline and caches transitions this long.
    constexpr size_t structure_limit = std::min<size_t>(JSC::JSFinalObject::maxInlineCapacity, JSC::Structure::s_maxTransitionLength);
    // Without a structure the names are still kept, and build_row stores by name.
    if (named == 0 || named > structure_limit)
        return true;
    // The inline capacity asked for is the number of named columns, so the slots added below lie
    // inside the object and need no separate storage.
    JSC::Structure* structure = global->structureCache().emptyObjectStructureForPrototype(global, global->objectPrototype(), named);
    for (size_t i = 0; i < columns.size(); i++) {
        if (names_[i].isNull())
            continue;
        // Names that read as array indexes ("4294967295" is none) go through the generic store.
        if (JSC::parseIndex(names_[i]))
            continue;
        JSC::PropertyOffset offset;
        // Columns with different bytes can decode to the same name, since invalid sequences are
        // replaced. A structure holds a name once, so the later column keeps offset -1 and its
        // store by name overwrites the earlier value.
        if (structure->get(vm, names_[i]) != JSC::invalidOffset)
            continue;
        structure = JSC::Structure::addPropertyTransition(vm, structure, names_[i], 0, offset);
        offsets_[i] = offset;
    }
    structure_.set(vm, structure);
    return true;
}

JSValue build_row(JSC::JSGlobalObject* global, JSValue result, const RowShape* shape, std::span<const sql::DataCell> cells, ResultMode mode)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSArray* rows = result.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(result) : nullptr;
    if (!rows) {
        rows = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSObject* row;
    // Values and raw rows ignore the shape and the cells' name kinds, so a column marked as a
    // duplicate still appears at its position.
    if (mode != ResultMode::Objects) {
        JSC::JSArray* values = JSC::constructEmptyArray(global, nullptr, cells.size());
        RETURN_IF_EXCEPTION(scope, {});
        for (size_t i = 0; i < cells.size(); i++) {
            JSValue value = cell_to_value(global, cells[i]);
            RETURN_IF_EXCEPTION(scope, {});
            values->putDirectIndex(global, i, value);
            RETURN_IF_EXCEPTION(scope, {});
        }
        row = values;
    } else {
        // A structured row must have every slot of its structure stored.
        JSC::Structure* structure = shape && cells.size() == shape->names_.size() ? shape->structure_.get() : nullptr;
        row = structure ? JSC::constructEmptyObject(vm, structure) : JSC::constructEmptyObject(global);
        for (size_t i = 0; i < cells.size(); i++) {
            const sql::DataCell& cell = cells[i];
            // Skipped before conversion, so a duplicate's text is not decoded and cannot raise an
            // error.
            if (cell.name_kind == sql::CellNameKind::Duplicate)
                continue;
            JSValue value = cell_to_value(global, cell);
            RETURN_IF_EXCEPTION(scope, {});
            if (cell.name_kind == sql::CellNameKind::Index) {
                row->putDirectIndex(global, cell.index, value);
            } else if (!shape || i >= shape->names_.size() || shape->names_[i].isNull()) {
                continue; // a named cell without its column's name: the shape is not this row's
            } else if (structure && shape->offsets_[i] >= 0) {
                row->putDirectOffset(vm, shape->offsets_[i], value);
            } else {
                const JSC::Identifier& name = shape->names_[i];
                // putDirect must not be given an array index name; such a name belongs in the
                // object's indexed storage.
                if (std::optional<uint32_t> index = JSC::parseIndex(name))
                    row->putDirectIndex(global, *index, value);
                else
                    row->putDirect(vm, name, value);
            }
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    // The row is pushed after its last cell, so a failed conversion leaves the result without a
    // partial row.
    rows->push(global, row);
    RETURN_IF_EXCEPTION(scope, {});
    return rows;
}

} // namespace kiv::sql_script
