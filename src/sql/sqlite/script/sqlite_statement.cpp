// `SQLStatement` objects: stepping a statement, its column layout and the rows built on it, and the
// members of their prototype.

#include "sql/sqlite/script/sqlite_statement.h"

#include <cstring>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectInitializationScope.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StructureCache.h>

#include "engine/global_object.h"
#include "engine/kiv_string.h"
#include "engine/lazy_values.h"
#include "sql/sqlite/sqlite_error_codes.h"
#include "sql/sqlite/sqlite_library.h"

namespace kiv::sqlite_script {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;
using sqlite::api;

// Ties the cell type to its base class and method table; jsDynamicCast in receiver relies on it to
// tell a statement from other objects. The two null pointers mean no static property table, as the
// members are put on the prototype by create_statement_prototype.
const JSC::ClassInfo SQLStatement::s_info = { "SQLStatement"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(SQLStatement) };

namespace {

// Below this the collector is not told: small statements are the common case.
constexpr int64_t extra_memory_threshold = 256;

// Row objects hold at most this many properties inline; more columns take the general layout.
constexpr unsigned fast_layout_limit = 63;

}  // namespace

// The new object takes over stmt, which its finalize method or its destructor will finalize. It
// also becomes one more owner of the database entry, so the entry outlives the script's own handle
// for as long as a statement needs it.
SQLStatement* SQLStatement::create(JSC::JSGlobalObject* global, sqlite3_stmt* stmt, sqlite::DatabaseEntry* entry, int64_t extra_memory)
{
    JSC::VM& vm = global->vm();
    auto* object = new (NotNull, JSC::allocateCell<SQLStatement>(vm)) SQLStatement(vm, statement_structure(global));
    object->finishCreation(vm);
    object->stmt = stmt;
    object->connection = entry->connection;
    object->entry = entry;
    // Paired with release_database in the destructor. One without the other would either free the
    // entry under a live statement or keep it for good.
    ++entry->owners;
    // A negative figure is stored as 0, since the field is later cast to size_t, where a negative
    // number would turn into an enormous one.
    object->extra_memory = extra_memory > 0 ? extra_memory : 0;
    report_library_memory(vm, object, object->extra_memory);
    return object;
}

// Runs when the collector frees the cell. The statement is finalized before the entry is released,
// because releasing may drop the last owner and SQLite wants a connection's statements gone before
// it closes. stmt is already null if script called finalize().
SQLStatement::~SQLStatement()
{
    if (sqlite3_stmt* owned = stmt) {
        stmt = nullptr;
        api.sqlite3_finalize(owned);
    }
    if (sqlite::DatabaseEntry* owner = entry) {
        entry = nullptr;
        sqlite::release_database(owner);
    }
}

// Marks the two cells the statement refers to; without this the collector could free the row
// structure or the prototype while rows are still built from them.
template<typename Visitor>
void SQLStatement::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<SQLStatement*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    visitor.append(self->row_structure);
    visitor.append(self->row_prototype);
    // Uses the same threshold as report_library_memory, so memory that was not reported when
    // allocated is not reported when visited either.
    if (self->extra_memory > extra_memory_threshold)
        visitor.reportExtraMemoryVisited(static_cast<size_t>(self->extra_memory));
}
DEFINE_VISIT_CHILDREN(SQLStatement);

void put_functions(JSC::JSGlobalObject* global, JSC::JSObject* target, std::span<const NativeMethod> functions, unsigned attributes)
{
    JSC::VM& vm = global->vm();
    for (const NativeMethod& method : functions)
        target->putDirect(vm, JSC::Identifier::fromString(vm, method.name),
            JSC::JSFunction::create(vm, global, method.length, method.name, method.function, JSC::ImplementationVisibility::Public), attributes);
}

void report_library_memory(JSC::VM& vm, JSC::JSCell* owner, int64_t bytes)
{
    if (bytes > extra_memory_threshold)
        vm.heap.reportExtraMemoryAllocated(owner, static_cast<size_t>(bytes));
}

// Without safe integers the result is a plain number, and one beyond 2^53 may be rounded:
// 9007199254740993 comes back as 9007199254740992. With them even a small integer becomes a
// BigInt, so the type does not depend on the value.
JSValue integer_value(JSC::JSGlobalObject* global, int64_t value, bool safe_integers)
{
    if (safe_integers)
        return JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, value);
    if (value >= INT32_MIN && value <= INT32_MAX)
        return JSC::jsNumber(static_cast<int32_t>(value));
    return JSC::jsNumber(static_cast<double>(value));
}

// Writes into an array supplied by the caller instead of making a result object: element 0 is the
// number of changes, element 1 the last inserted row id. Anything that is not an array is ignored.
void write_run_result(JSC::JSGlobalObject* global, JSValue tuple, sqlite3* connection, int64_t changes_before, bool safe_integers)
{
    auto* fields = JSC::jsDynamicCast<JSC::JSArray*>(tuple);
    if (!fields)
        return;
    // The total counts since the connection opened and includes rows changed by triggers. If it
    // stood at 10 before the run and stands at 13 now, the run is credited with 3.
    int64_t changes = api.sqlite3_total_changes(connection) - changes_before;
    fields->putDirectIndex(global, 0, JSC::jsNumber(static_cast<int32_t>(changes)));
    fields->putDirectIndex(global, 1, integer_value(global, api.sqlite3_last_insert_rowid(connection), safe_integers));
}

// Steps past the remaining rows without reading them and returns the first result that is not a
// row, which is SQLITE_DONE or an error for the caller to check.
int run_to_end(sqlite3_stmt* stmt)
{
    int result;
    do
        result = api.sqlite3_step(stmt);
    while (result == SQLITE_ROW);
    return result;
}

// Builds the error from the connection's current state, so it must be called before another SQLite
// call on that connection replaces it. The three reads come first for the same reason, ahead of
// the engine work that allocates.
JSC::JSObject* create_sqlite_error(JSC::JSGlobalObject* global, sqlite3* connection)
{
    JSC::VM& vm = global->vm();
    int code = api.sqlite3_extended_errcode(connection);
    int offset = api.sqlite3_error_offset(connection);
    const char* message = api.sqlite3_errmsg(connection);
    auto text = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(message ? message : ""), message ? std::strlen(message) : 0));
    JSC::JSObject* error = JSC::createError(global, text);
    constexpr unsigned fixed = JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete;
    error->putDirect(vm, vm.propertyNames->name, JSC::jsNontrivialString(vm, "SQLiteError"_s), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    // A code without a known name leaves the "code" property out altogether; "errno" still carries
    // the number. "byteOffset" is -1 when SQLite can't tie the error to a place in the SQL.
    std::string_view name = sqlite::result_code_name(code);
    if (!name.empty())
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String::fromLatin1(std::string(name).c_str())), fixed);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "errno"_s), JSC::jsNumber(code), fixed);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "byteOffset"_s), JSC::jsNumber(offset), fixed);
    return error;
}

JSC::EncodedJSValue throw_sqlite_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, sqlite3* connection)
{
    JSC::throwException(global, scope, create_sqlite_error(global, connection));
    return {};
}

namespace {

// Below this length a plain loop tells ASCII apart sooner than the vector check's dispatch.
constexpr int short_text_length = 32;

// Short ASCII text becomes a string directly; longer text, and text with a byte above 7F, goes
// through the shared UTF-8 conversion. A null pointer or a length of 0 gives the empty string, not
// null.
JSValue text_value(JSC::JSGlobalObject* global, const unsigned char* text, int length)
{
    JSC::VM& vm = global->vm();
    if (length <= 0 || !text)
        return JSC::jsEmptyString(vm);
    if (length < short_text_length) {
        // Gathers the high bits of all bytes in one pass instead of branching on each. For "é", C3
        // | A9 is EB, whose top bit is set, so the text is left to the UTF-8 conversion.
        unsigned char seen = 0;
        for (int i = 0; i < length; ++i)
            seen |= text[i];
        if (!(seen & 0x80)) {
            // jsNontrivialString requires more than one character, so a single one must take the
            // engine's shared single-character string.
            if (length == 1)
                return JSC::jsSingleCharacterString(vm, static_cast<LChar>(text[0]));
            return JSC::jsNontrivialString(vm, WTF::String(std::span(reinterpret_cast<const LChar*>(text), static_cast<size_t>(length))));
        }
    }
    return JSValue::decode(JSString__fromUTF8(global, reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
}

// Copies the bytes into a new Uint8Array, because SQLite's own buffer is good just until the next
// step or conversion. The array starts uninitialized, so the copy has to cover its full length. A
// failed allocation gives a null array, which is returned as it is.
JSValue bytes_value(JSC::JSGlobalObject* global, const void* bytes, size_t length)
{
    auto* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), length);
    if (array && length)
        std::memcpy(array->typedVector(), bytes, length);
    return array;
}

// Inlined into the row loops: a call per cell cost as much as reading an integer cell.
ALWAYS_INLINE JSValue cell_value(JSC::JSGlobalObject* global, sqlite3_value* cell, bool safe_integers)
{
    switch (api.sqlite3_value_type(cell)) {
    case SQLITE_INTEGER:
        return integer_value(global, api.sqlite3_value_int64(cell), safe_integers);
    case SQLITE_FLOAT:
        return JSC::jsDoubleNumber(api.sqlite3_value_double(cell));
    case SQLITE_TEXT: {
        // The text must be fetched before its size: fetching may convert the value to UTF-8, and
        // sqlite3_value_bytes then gives the length of the converted form.
        const unsigned char* text = api.sqlite3_value_text(cell);
        return text_value(global, text, api.sqlite3_value_bytes(cell));
    }
    case SQLITE_BLOB: {
        const void* bytes = api.sqlite3_value_blob(cell);
        int length = api.sqlite3_value_bytes(cell);
        // SQLite returns a null pointer for a blob of no bytes. It becomes an empty Uint8Array,
        // which keeps it apart from SQL NULL, returned as null by the default case.
        return bytes_value(global, bytes, length > 0 && bytes ? static_cast<size_t>(length) : 0);
    }
    default:
        return JSC::jsNull();
    }
}

ALWAYS_INLINE JSValue column_value(JSC::JSGlobalObject* global, sqlite3_stmt* stmt, int column, bool safe_integers)
{
    return cell_value(global, api.sqlite3_column_value(stmt, column), safe_integers);
}

// Like cell_value, but hands out storage bytes instead of script values, so the safe-integers
// setting plays no part. NULL is still null.
JSValue raw_column_value(JSC::JSGlobalObject* global, sqlite3_stmt* stmt, int column)
{
    switch (api.sqlite3_column_type(stmt, column)) {
    // The eight bytes are copied in the machine's own order: on a little-endian machine the
    // integer 1 becomes 01 followed by seven zero bytes. Doubles below are treated the same way.
    case SQLITE_INTEGER: {
        int64_t value = api.sqlite3_column_int64(stmt, column);
        return bytes_value(global, &value, sizeof value);
    }
    case SQLITE_FLOAT: {
        double value = api.sqlite3_column_double(stmt, column);
        return bytes_value(global, &value, sizeof value);
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // Text is read through the blob call too, so its bytes come without a conversion or a
        // string being made. The size is asked for after the pointer, as in cell_value.
        const void* bytes = api.sqlite3_column_blob(stmt, column);
        int length = api.sqlite3_column_bytes(stmt, column);
        return bytes_value(global, bytes, length > 0 && bytes ? static_cast<size_t>(length) : 0);
    }
    default:
        return JSC::jsNull();
    }
}

// Rows are plain objects until `as` has set a prototype on the statement.
JSC::JSObject* row_prototype_of(JSC::JSGlobalObject* global, SQLStatement* statement)
{
    JSC::JSObject* prototype = statement->row_prototype.get();
    return prototype ? prototype : global->objectPrototype();
}

// The names of the columns from the last to the first, each kept at its last column; the walk
// stops at a column without a name when `stop_at_unnamed`, else reports it by returning false.
bool collect_names(JSC::VM& vm, SQLStatement* statement, int count, bool stop_at_unnamed)
{
    // Walking backwards makes the last of several equal names win. For columns a, b, a the walk
    // keeps column 2 as a, then column 1 as b, and skips column 0; after the reversal the keys are
    // b, a and the kept columns 1, 2. The two lists stay parallel, which build_row relies on.
    for (int column = count - 1; column >= 0; --column) {
        const char* name = api.sqlite3_column_name(statement->stmt, column);
        if (!name || !*name) {
            if (stop_at_unnamed)
                break;
            // Leaves the lists partly filled and not yet reversed; rebuild_layout clears both
            // before it collects again.
            return false;
        }
        auto decoded = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(name), std::strlen(name)));
        JSC::Identifier key = JSC::Identifier::fromString(vm, decoded);
        if (statement->row_keys.contains(key))
            continue;
        statement->row_keys.append(WTFMove(key));
        statement->kept_columns.append(column);
    }
    statement->row_keys.reverse();
    statement->kept_columns.reverse();
    return true;
}

// Decides how rows are built until the schema version moves: through a prepared structure, by
// adding properties one at a time, or in the general layout. A statement without columns ends with
// no keys, and the callers use that to tell it from a query.
void rebuild_layout(JSC::JSGlobalObject* global, SQLStatement* statement)
{
    JSC::VM& vm = global->vm();
    statement->layout_built = true;
    statement->general_layout = false;
    statement->row_keys.clear();
    statement->kept_columns.clear();
    // The version is recorded before the layout is read, and ensure_layout compares against it
    // later. A statement without an entry records 0 and is not rebuilt on version changes.
    statement->layout_version = statement->entry ? statement->entry->schema_version.load(std::memory_order_relaxed) : 0;
    // Cleared at the start because the early returns below must leave no structure from the
    // previous layout; build_row would use it with the new keys.
    statement->row_structure.clear();
    int count = api.sqlite3_column_count(statement->stmt);
    if (count < 1)
        return;
    // A statement of 62 named columns still takes this path; one of 63, or one with an unnamed
    // column, goes on to the general layout.
    if (static_cast<unsigned>(count) < fast_layout_limit && collect_names(vm, statement, count, false)) {
        for (const JSC::Identifier& key : statement->row_keys) {
            // An index-like name ("1" of SELECT 1) is an element, not a named slot.
            if (parseIndex(key))
                return;
        }
        // The inline capacity equals the number of keys, and the keys are added in order, so key i
        // gets offset i. build_row writes by that offset without asking, so changing the order or
        // adding another property here would put values under the wrong names.
        JSC::Structure* structure = global->structureCache().emptyObjectStructureForPrototype(global, row_prototype_of(global, statement), statement->row_keys.size());
        for (const JSC::Identifier& key : statement->row_keys) {
            JSC::PropertyOffset offset;
            // Follows a transition that already exists before making a new one, so statements with
            // the same column names and prototype can share a structure.
            JSC::Structure* next = JSC::Structure::addPropertyTransitionToExistingStructure(structure, key, 0, offset);
            structure = next ? next : JSC::Structure::addPropertyTransition(vm, structure, key, 0, offset);
        }
        statement->row_structure.set(vm, statement, structure);
        return;
    }
    statement->row_keys.clear();
    statement->kept_columns.clear();
    statement->general_layout = true;
    // Stopping at an unnamed column means just the names after the last unnamed one are kept: for
    // columns a, unnamed, b the rows have b alone.
    collect_names(vm, statement, count, true);
}

// Cheap enough to call after each step_statement: normally a flag test and one relaxed load. The
// version is raised by writing statements and by `as`, for every statement that shares the entry.
void ensure_layout(JSC::JSGlobalObject* global, SQLStatement* statement)
{
    if (!statement->layout_built || (statement->entry && statement->layout_version != statement->entry->schema_version.load(std::memory_order_relaxed)))
        rebuild_layout(global, statement);
}

// Reads the row the statement currently stands on, so it must be called after a step that returned
// SQLITE_ROW and before the next one. The layout has to be current as well, which step_statement
// sees to.
JSC::JSObject* build_row(JSC::JSGlobalObject* global, SQLStatement* statement)
{
    JSC::VM& vm = global->vm();
    sqlite3_stmt* stmt = statement->stmt;
    bool safe = statement->safe_integers;
    size_t count = statement->row_keys.size();
    // The structure already holds the names, so values are stored by offset alone, key i at offset
    // i as rebuild_layout laid them out.
    if (JSC::Structure* structure = statement->row_structure.get()) {
        JSC::JSObject* row = JSC::constructEmptyObject(vm, structure);
        for (size_t i = 0; i < count; ++i)
            row->putDirectOffset(vm, static_cast<JSC::PropertyOffset>(i), column_value(global, stmt, statement->kept_columns[i], safe));
        return row;
    }
    // Reached for index-like names and for the general layout. The capacity is a hint for the
    // allocation; names beyond it still get stored, outside the object.
    constexpr unsigned general_inline = 62;
    JSC::JSObject* row = JSC::constructEmptyObject(global, row_prototype_of(global, statement), std::min<unsigned>(count, general_inline));
    // The general layout's rows list their names from the last column towards the first, as its
    // template does, unless there are more names than fit inline.
    bool reversed = statement->general_layout && count <= general_inline;
    for (size_t n = 0; n < count; ++n) {
        size_t i = reversed ? count - 1 - n : n;
        // The property may be an element ("1") or a named slot, and this call tells them apart.
        // Key and column use the same i, so a reversed listing changes the order of the names but
        // not which value each one has.
        row->putDirectMayBeIndex(global, statement->row_keys[i], column_value(global, stmt, statement->kept_columns[i], safe));
    }
    return row;
}

JSC::Structure* contiguous_array_structure(JSC::JSGlobalObject* global)
{
    // The engine may answer with a structure of another indexing type, so value_row tests for
    // contiguous storage before it lays the memory out by hand.
    return global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous);
}

// Where a run's row values sit. SQLite keeps a row's values side by side, one register after
// another, and hands out each with a call that also takes and drops the connection's lock and
// checks for a failed allocation: three calls more per cell. The values are found from the first
// one instead, at the distance between the first and the last (taken again whenever the first
// moves, as it may between the arms of a compound query); a distance that does not divide evenly
// falls back to a call per cell.
struct RowRegisters {
    const char* first = nullptr;
    // 0 means that no usable distance is known, either because nothing has been measured yet or
    // because the measurement failed.
    ptrdiff_t stride = 0;
};

// Plain address arithmetic in bytes, valid only after locate_registers returned true for the
// current row.
ALWAYS_INLINE sqlite3_value* row_register(const RowRegisters& registers, int column)
{
    return reinterpret_cast<sqlite3_value*>(const_cast<char*>(registers.first + registers.stride * column));
}

// Needs at least two columns, as it divides by count - 1; value_row checks that before calling.
// Returns true when row_register may be used for this row.
ALWAYS_INLINE bool locate_registers(sqlite3_stmt* stmt, int count, RowRegisters& registers)
{
    const auto* first = reinterpret_cast<const char*>(api.sqlite3_column_value(stmt, 0));
    // The same first address with a known distance means the earlier measurement still holds.
    // After a failed measurement the stride is 0, so the next row measures again.
    if (first == registers.first && registers.stride)
        return true;
    const auto* last = reinterpret_cast<const char*>(api.sqlite3_column_value(stmt, count - 1));
    ptrdiff_t span = last - first;
    registers.first = first;
    // With 4 columns and 168 bytes between first and last the stride is 56. With 170 bytes the
    // division leaves a remainder, so the stride is 0 and value_row asks SQLite for each cell.
    registers.stride = span > 0 && span % (count - 1) == 0 ? span / (count - 1) : 0;
    return registers.stride;
}

// One row as an array of `count` cells (the statement's column count, read once per run).
template<bool raw>
JSC::JSArray* value_row(JSC::JSGlobalObject* global, SQLStatement* statement, int count, RowRegisters& registers)
{
    sqlite3_stmt* stmt = statement->stmt;
    bool safe = statement->safe_integers;
    // The cells sit on the stack, where the collector finds them, until the array holds them. The
    // buffer is left unset past `count`: clearing all of it for every row cost more than a cell.
    constexpr int on_stack = 64;
    // Up to 64 columns use the stack buffer; wider rows go through the marked buffer at the end.
    // Both return null on a failed allocation, which collect_rows turns into an out-of-memory
    // error.
    if (count <= on_stack) {
        static_assert(sizeof(JSC::EncodedJSValue) == sizeof(JSValue));
        JSC::EncodedJSValue cells[on_stack];
        // The register path is for converted values of two or more columns. Raw cells need the
        // statement-level calls in raw_column_value, and a single column has no distance to
        // measure.
        if (!raw && count > 1 && locate_registers(stmt, count, registers)) {
            for (int column = 0; column < count; ++column)
                cells[column] = JSValue::encode(cell_value(global, row_register(registers, column), safe));
        } else {
            for (int column = 0; column < count; ++column)
                cells[column] = JSValue::encode(raw ? raw_column_value(global, stmt, column) : column_value(global, stmt, column, safe));
        }
        // Made at its final size once every cell exists, so nothing is allocated while it is
        // filled; its cells are new values or the engine's own (null, the empty string), which
        // is what lets the stores skip the barrier.
        JSC::VM& vm = global->vm();
        // From here until the row is reported or filled, the engine must not see a half-built
        // array, so no cell may be created inside this scope.
        JSC::ObjectInitializationScope initialization(vm);
        JSC::Structure* structure = contiguous_array_structure(global);
        if (JSC::hasContiguous(structure->indexingType()) && !structure->outOfLineCapacity()) [[likely]] {
            // The storage straight from its allocator and the cells copied in at once: the
            // general constructor's size lookups and per-cell checks cost as much as a cell.
            unsigned vector_length = JSC::Butterfly::optimalContiguousVectorLength(structure, static_cast<unsigned>(count));
            // The size covers the header and vector_length slots, which can be more than count
            // because the engine rounds up to fill its allocation size.
            void* base = vm.auxiliarySpace().allocate(vm, JSC::Butterfly::totalSize(0, 0, true, vector_length * sizeof(JSC::EncodedJSValue)),
                nullptr, JSC::AllocationFailureMode::ReturnNull);
            if (!base)
                return nullptr;
            JSC::Butterfly* butterfly = JSC::Butterfly::fromBase(base, 0, 0);
            butterfly->setVectorLength(vector_length);
            butterfly->setPublicLength(static_cast<unsigned>(count));
            auto* slots = reinterpret_cast<JSC::EncodedJSValue*>(butterfly->contiguous().data());
            std::memcpy(slots, cells, static_cast<size_t>(count) * sizeof(JSC::EncodedJSValue));
            // The memory arrives uninitialized. Slots between the row's length and its capacity
            // must hold the empty value, which the engine reads as a hole; leftover bits there
            // could be taken for a cell pointer.
            for (unsigned i = static_cast<unsigned>(count); i < vector_length; ++i)
                slots[i] = JSValue::encode(JSValue());
            JSC::JSArray* row = JSC::JSArray::createWithButterfly(vm, nullptr, structure, butterfly);
            initialization.notifyAllocated(row);
            return row;
        }
        // Used when the engine gave another kind of storage or the structure needs room for named
        // properties. The cells are already made, so the array is just filled by index.
        JSC::JSArray* row = JSC::JSArray::tryCreateUninitializedRestricted(initialization, structure, static_cast<unsigned>(count));
        if (!row)
            return nullptr;
        for (int column = 0; column < count; ++column)
            row->initializeIndexWithoutBarrier(initialization, static_cast<unsigned>(column), JSValue::decode(cells[column]));
        return row;
    }
    // A wide row is gathered in a buffer that the collector scans, since its cells are not held on
    // the stack and creating later ones can start a collection.
    JSC::MarkedArgumentBuffer cells;
    for (int column = 0; column < count; ++column)
        cells.append(raw ? raw_column_value(global, stmt, column) : column_value(global, stmt, column, safe));
    if (cells.hasOverflowed())
        return nullptr;
    return JSC::constructArray(global, contiguous_array_structure(global), cells);
}

JSC::EncodedJSValue throw_plain(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    JSC::throwException(global, scope, JSC::createError(global, message));
    return {};
}

// The receiver of a prototype member; null with the error thrown.
SQLStatement* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, bool needs_statement)
{
    auto* statement = JSC::jsDynamicCast<SQLStatement*>(frame->thisValue());
    if (!statement) {
        throw_plain(global, scope, "Expected SQLStatement"_s);
        return nullptr;
    }
    // finalize() leaves the object usable but with a null stmt. Members that pass needs_statement
    // as false have to cope with that themselves, as toString and columns do.
    if (needs_statement && (!statement->stmt || !statement->entry)) {
        throw_plain(global, scope, "Statement has finalized"_s);
        return nullptr;
    }
    // A closed connection lingers until its last statement is finalized, but must not run them.
    if (needs_statement && !statement->entry->connection) {
        throw_plain(global, scope, "Database has closed"_s);
        return nullptr;
    }
    return statement;
}

// A step result that is no row and no end: the connection's error, then a reset.
JSC::EncodedJSValue throw_step_failure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, SQLStatement* statement)
{
    // The error is built before the reset, because the reset is another call on the connection and
    // may change the state the error is read from. The reset leaves the statement ready for its
    // next run.
    JSC::JSObject* error = create_sqlite_error(global, statement->connection);
    api.sqlite3_reset(statement->stmt);
    JSC::throwException(global, scope, error);
    return {};
}

}  // namespace

namespace {

// iterate uses continue_rows to move along an unfinished run; the other executing members use
// reset and start from the first row.
enum class Start { reset, continue_rows };

// Reset (or, for iterate, continue), bind what was passed, step once and bring the layout up to
// date. The step's result, or -1 with an exception pending.
int start_statement(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, SQLStatement* statement, JSC::CallFrame* frame, unsigned params_index, Start start)
{
    sqlite3_stmt* stmt = statement->stmt;
    // run passes 1 because its argument 0 is the array for the result; the other members pass 0.
    // The count decides, not the value, so an explicit undefined is treated as parameters and
    // refused below as no object.
    bool has_params = frame->argumentCount() > params_index;
    // New parameters start a new run even in the middle of an iteration: a busy statement refuses
    // to be bound.
    if (start == Start::reset || has_params || !api.sqlite3_stmt_busy(stmt)) {
        if (api.sqlite3_reset(stmt) != SQLITE_OK) {
            throw_sqlite_error(global, scope, statement->connection);
            return -1;
        }
    }
    // Without an argument the earlier bindings stay in force, because resetting a statement does
    // not clear them.
    if (has_params) {
        JSValue params = frame->uncheckedArgument(params_index);
        if (!params.isObject()) {
            JSC::throwException(global, scope, JSC::createTypeError(global, "Expected object or array"_s));
            return -1;
        }
        if (!bind_parameters(global, JSC::asObject(params), stmt, statement->connection, statement->parameters, statement->safe_integers, statement))
            return -1;
    }
    // 0 tells the caller that no exception is pending and it may go on to step_statement.
    return 0;
}

// Takes the first step of a run, or the next one for iterate. Later steps in a loop call SQLite
// directly, so the layout is settled once per run here.
int step_statement(JSC::JSGlobalObject* global, SQLStatement* statement)
{
    int result = api.sqlite3_step(statement->stmt);
    // A writing statement may have changed the tables, so the version is raised and every
    // statement on this entry rebuilds its layout at its next use. This one does so at once, since
    // ensure_layout comes after.
    if (!api.sqlite3_stmt_readonly(statement->stmt))
        statement->entry->schema_version.fetch_add(1, std::memory_order_relaxed);
    // Must follow the step: SQLite may recompile a statement during it when the schema has
    // changed, and the columns are then the new ones.
    ensure_layout(global, statement);
    return result;
}

bool step_failed(int result) { return result != SQLITE_ROW && result != SQLITE_DONE && result != SQLITE_OK; }

// A loop producing rows saw its statement finalized by script code (a row class's getter, say).
bool lost_statement(SQLStatement* statement, sqlite3_stmt* started) { return statement->stmt != started; }

JSC_DEFINE_HOST_FUNCTION(statementRun, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement || start_statement(global, scope, statement, frame, 1, Start::reset) < 0)
        return {};
    sqlite3* connection = statement->entry->connection;
    // Taken before the first step, since that step can already do all of the statement's writing.
    // write_run_result subtracts it afterwards.
    int64_t before = api.sqlite3_total_changes(connection);
    int result = step_statement(global, statement);
    // Rows are discarded, but the statement still has to reach its end for its work to be
    // complete, as with INSERT ... RETURNING.
    if (result == SQLITE_ROW)
        result = run_to_end(statement->stmt);
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    write_run_result(global, frame->argument(0), connection, before, statement->safe_integers);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(statementGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement || start_statement(global, scope, statement, frame, 0, Start::reset) < 0)
        return {};
    int result = step_statement(global, statement);
    JSValue row = JSC::jsNull();
    if (result == SQLITE_ROW) {
        // The row is built before stepping on, because the next step invalidates the column values
        // it is read from.
        row = build_row(global, statement);
        RETURN_IF_EXCEPTION(scope, {});
        // Running to the end finishes the statement's remaining work instead of leaving it open on
        // its first row. An error there is thrown, and the row already built is dropped.
        result = run_to_end(statement->stmt);
    }
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    return JSValue::encode(row);
}

// The rows from the current one to the end, each made by `make_row`, in one array; the empty value
// with an exception pending. `result` is the last step's (the array is no answer when it failed).
template<typename MakeRow>
JSValue collect_rows(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, SQLStatement* statement, int& result, const MakeRow& make_row)
{
    sqlite3_stmt* stmt = statement->stmt;
    JSC::VM& vm = global->vm();
    // The rows so far are roots of every collection while the loop runs; one collection after it
    // instead of many that each visit them all. The collection a deferral put off runs here, before
    // the loop, while the last call's rows are most likely garbage: the deferral's end starts none,
    // so a loop of calls that allocates nothing between them would otherwise never collect.
    vm.heap.collectIfNecessaryOrDefer();
    JSC::DeferGCForAWhile defer(vm);
    JSC::MarkedArgumentBuffer rows;
    // The reservation uses the row count of the last successful run as a guess, capped at 4194304
    // so that one huge result does not make later calls reserve the same again. A wrong guess
    // costs memory or growth, not correctness.
    constexpr uint32_t largest_reserve = 1u << 22;
    if (uint32_t expected = std::min(statement->last_row_count, largest_reserve); expected > rows.inlineCapacity)
        rows.ensureCapacity(expected);
    // The caller has already stepped onto the first row, so a row is made before the first step
    // here. Entering without a current row would read columns that are not there.
    do {
        JSC::JSObject* row = make_row();
        RETURN_IF_EXCEPTION(scope, {});
        if (!row) {
            JSC::throwOutOfMemoryError(global, scope);
            return {};
        }
        rows.append(row);
        // Compared before the next step, since stepping a finalized statement would use freed
        // memory.
        if (lost_statement(statement, stmt)) {
            throw_plain(global, scope, "Statement has finalized"_s);
            return {};
        }
        result = api.sqlite3_step(stmt);
    } while (result == SQLITE_ROW);
    if (rows.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // Undefined, unlike the empty value, says that no exception is pending yet. The caller then
    // checks `result`, sees the failure and throws SQLite's error.
    if (step_failed(result))
        return JSC::jsUndefined();
    statement->last_row_count = static_cast<uint32_t>(rows.size());
    // Every row was made by this call, so the list stores them without a barrier each, as a row
    // stores its cells.
    JSC::ObjectInitializationScope initialization(vm);
    JSC::JSArray* list = JSC::JSArray::tryCreateUninitializedRestricted(initialization, contiguous_array_structure(global), static_cast<unsigned>(rows.size()));
    if (!list) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    for (unsigned i = 0; i < rows.size(); ++i)
        list->initializeIndexWithoutBarrier(initialization, i, rows.at(i));
    return list;
}

JSC_DEFINE_HOST_FUNCTION(statementAll, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    // Measured before binding, so the memory taken by copied parameters is part of the growth
    // reported at the end.
    int64_t memory_before = sqlite::memory_in_use();
    if (start_statement(global, scope, statement, frame, 0, Start::reset) < 0)
        return {};
    int result = step_statement(global, statement);
    JSValue answer;
    // A failed step also lands here; its empty array is dropped by the step_failed check below.
    if (result != SQLITE_ROW)
        answer = JSC::constructEmptyArray(global, nullptr);
    else if (statement->row_keys.isEmpty()) {
        // The statement gives rows but no usable column names, so the answer is a number of
        // changes instead of a list. It is read while the statement is still on its first row,
        // then the rest is run.
        int changes = api.sqlite3_changes(statement->connection);
        result = run_to_end(statement->stmt);
        answer = JSC::jsNumber(changes);
    } else {
        answer = collect_rows(global, scope, statement, result, [&] { return build_row(global, statement); });
        if (!answer)
            return {};
    }
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    // The growth is credited to the statement so that the collector weighs it. A fall in memory,
    // or a rise of 256 bytes or less, is ignored by report_library_memory.
    report_library_memory(vm, statement, sqlite::memory_in_use() - memory_before);
    return JSValue::encode(answer);
}

// Shared by values and raw, which return each row as an array of its cells. Cells go by column
// position, so columns with equal names are all kept, unlike in the objects from build_row.
JSC::EncodedJSValue values_of(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool raw)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement || start_statement(global, scope, statement, frame, 0, Start::reset) < 0)
        return {};
    int result = step_statement(global, statement);
    JSValue answer = JSC::jsNull();
    // A finished statement with columns gives an empty array, as for a SELECT that matched
    // nothing; one without columns, such as a plain INSERT, gives null.
    if (result == SQLITE_DONE) {
        if (!statement->row_keys.isEmpty())
            answer = JSC::constructEmptyArray(global, nullptr);
    } else if (result == SQLITE_ROW && statement->row_keys.isEmpty()) {
        // Here the number returned is the column count, where `all` returns the number of changes
        // in the same situation.
        int count = api.sqlite3_column_count(statement->stmt);
        result = run_to_end(statement->stmt);
        answer = JSC::jsNumber(count);
    } else if (result == SQLITE_ROW) {
        int count = api.sqlite3_column_count(statement->stmt);
        // Lives for the whole run, so the distance measured on the first row serves the later
        // ones. It must not outlive the run, as the addresses belong to the statement.
        RowRegisters registers;
        answer = raw ? collect_rows(global, scope, statement, result, [&] { return value_row<true>(global, statement, count, registers); })
                     : collect_rows(global, scope, statement, result, [&] { return value_row<false>(global, statement, count, registers); });
        if (!answer)
            return {};
    }
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    return JSValue::encode(answer);
}

JSC_DEFINE_HOST_FUNCTION(statementValues, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return values_of(global, frame, false);
}

JSC_DEFINE_HOST_FUNCTION(statementRaw, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return values_of(global, frame, true);
}

JSC_DEFINE_HOST_FUNCTION(statementIterate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement || start_statement(global, scope, statement, frame, 0, Start::continue_rows) < 0)
        return {};
    // One call gives one row. For a result of three rows, calls one to three return them, the
    // fourth returns null, and the fifth starts over, because a statement that reached its end is
    // no longer busy and start_statement resets it.
    int result = step_statement(global, statement);
    if (result == SQLITE_ROW)
        return JSValue::encode(build_row(global, statement));
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    return JSValue::encode(JSC::jsNull());
}

JSC_DEFINE_HOST_FUNCTION(statementAs, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SQLStatement* statement = receiver(global, scope, frame, false);
    if (!statement)
        return {};
    // Both undefined and Object itself mean plain rows, so the stored prototype is cleared rather
    // than set.
    JSValue given = frame->argument(0);
    if (given.isUndefined() || given == global->objectConstructor())
        statement->row_prototype.clear();
    else {
        if (!given.isObject()) {
            JSC::throwException(global, scope, JSC::createTypeError(global, "Expected class to be a constructor or undefined"_s));
            return {};
        }
        if (!given.isConstructor()) {
            JSC::throwException(global, scope, JSC::createTypeError(global, "Expected a constructor"_s));
            return {};
        }
        // Only the prototype is taken from the class; its constructor is not called for rows, so
        // fields it would set are absent. The read can run a getter, hence the exception check.
        JSValue prototype = JSC::asObject(given)->get(global, vm.propertyNames->prototype);
        RETURN_IF_EXCEPTION(scope, {});
        if (!prototype.isObject()) {
            JSC::throwException(global, scope, JSC::createTypeError(global, "Expected a constructor prototype to be an object"_s));
            return {};
        }
        // Set through the barrier with the statement as owner, so the collector learns of the new
        // reference; visitChildren then keeps it alive.
        statement->row_prototype.set(vm, statement, JSC::asObject(prototype));
    }
    // Every statement of the connection rebuilds its layout, and so its rows' structure.
    if (statement->entry)
        statement->entry->schema_version.fetch_add(1, std::memory_order_relaxed);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(statementFinalize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, false);
    if (!statement)
        return {};
    // The field is cleared before SQLite frees the statement, so a second call finds null and does
    // nothing, and the destructor won't finalize it again. The database entry stays held until the
    // destructor runs.
    if (sqlite3_stmt* owned = statement->stmt) {
        statement->stmt = nullptr;
        api.sqlite3_finalize(owned);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(statementToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, false);
    if (!statement)
        return {};
    // SQLite returns the SQL with the bound values written in, in memory the caller must free. A
    // finalized statement, or a null from SQLite, gives the empty string.
    char* text = statement->stmt ? api.sqlite3_expanded_sql(statement->stmt) : nullptr;
    if (!text)
        return JSValue::encode(JSC::jsEmptyString(global->vm()));
    JSValue string = JSValue::decode(JSString__fromUTF8(global, text, std::strlen(text)));
    // Freed with SQLite's own function, and after the script string has been made from it.
    api.sqlite3_free(text);
    return JSValue::encode(string);
}

JSC_DEFINE_HOST_FUNCTION(statementColumns, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SQLStatement* statement = receiver(global, scope, frame, false);
    if (!statement)
        return {};
    // Lets the names be read before the statement has ever run. A finalized statement skips this
    // and reports the names of its last layout.
    if (statement->stmt)
        ensure_layout(global, statement);
    size_t count = statement->row_keys.size();
    JSC::JSArray* names = JSC::constructEmptyArray(global, nullptr, static_cast<unsigned>(count));
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t n = 0; n < count; ++n) {
        // In the general layout the names are listed from the last column to the first, matching
        // the property order of its rows of up to 62 names.
        size_t i = statement->general_layout ? count - 1 - n : n;
        names->putDirectIndex(global, static_cast<unsigned>(n), JSC::identifierToJSValue(vm, statement->row_keys[i]));
    }
    return JSValue::encode(names);
}

JSC_DEFINE_HOST_FUNCTION(statementColumnsCount, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    // Counts every result column, including duplicates and unnamed ones, so it can exceed the
    // length of `columns`.
    return JSValue::encode(JSC::jsNumber(api.sqlite3_column_count(statement->stmt)));
}

JSC_DEFINE_HOST_FUNCTION(statementParamsCount, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    // This is the largest parameter index: a statement whose only parameter is ?5 answers 5.
    return JSValue::encode(JSC::jsNumber(api.sqlite3_bind_parameter_count(statement->stmt)));
}

JSC_DEFINE_HOST_FUNCTION(statementColumnTypes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    sqlite3_stmt* stmt = statement->stmt;
    // The types are found by running the statement, so one that writes is refused before it can
    // change data.
    if (!api.sqlite3_stmt_readonly(stmt))
        return throw_plain(global, scope, "columnTypes is not available for non-read-only statements (INSERT, UPDATE, DELETE, etc.)"_s);
    // Ends an iteration in progress; the next iterate call starts again from the first row.
    if (api.sqlite3_reset(stmt) != SQLITE_OK)
        return throw_sqlite_error(global, scope, statement->connection);
    int result = api.sqlite3_step(stmt);
    if (step_failed(result))
        return throw_step_failure(global, scope, statement);
    int count = api.sqlite3_column_count(stmt);
    JSC::JSArray* types = JSC::constructEmptyArray(global, nullptr, static_cast<unsigned>(count));
    RETURN_IF_EXCEPTION(scope, {});
    for (int column = 0; column < count; ++column) {
        JSValue type = JSC::jsNull();
        // The types are those of the values in the first row, not of the column declarations. With
        // no row there is nothing to inspect and each column is reported as "NULL".
        int code = result == SQLITE_ROW ? api.sqlite3_column_type(stmt, column) : SQLITE_NULL;
        switch (code) {
        case SQLITE_INTEGER: type = JSC::jsNontrivialString(vm, "INTEGER"_s); break;
        case SQLITE_FLOAT: type = JSC::jsNontrivialString(vm, "FLOAT"_s); break;
        case SQLITE_TEXT: type = JSC::jsNontrivialString(vm, "TEXT"_s); break;
        case SQLITE_BLOB: type = JSC::jsNontrivialString(vm, "BLOB"_s); break;
        case SQLITE_NULL: type = JSC::jsNontrivialString(vm, "NULL"_s); break;
        default: break;
        }
        types->putDirectIndex(global, static_cast<unsigned>(column), type);
    }
    // Leaves no run open behind a property read; otherwise the next iterate would continue from
    // the second row.
    api.sqlite3_reset(stmt);
    return JSValue::encode(types);
}

JSC_DEFINE_HOST_FUNCTION(statementDeclaredTypes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    // The flag is set by rebuild_layout, which runs at the first step and also when `columns` is
    // read.
    if (!statement->layout_built)
        return throw_plain(global, scope, "Statement must be executed before accessing declaredTypes"_s);
    int count = api.sqlite3_column_count(statement->stmt);
    JSC::JSArray* types = JSC::constructEmptyArray(global, nullptr, static_cast<unsigned>(count));
    RETURN_IF_EXCEPTION(scope, {});
    for (int column = 0; column < count; ++column) {
        // SQLite knows a declared type just for a result that is directly a table column; an
        // expression such as a + 1 has none and gives null.
        const char* declared = api.sqlite3_column_decltype(statement->stmt, column);
        JSValue type = declared ? JSValue::decode(JSString__fromUTF8(global, declared, std::strlen(declared))) : JSC::jsNull();
        RETURN_IF_EXCEPTION(scope, {});
        types->putDirectIndex(global, static_cast<unsigned>(column), type);
    }
    return JSValue::encode(types);
}

JSC_DEFINE_HOST_FUNCTION(statementSafeIntegersGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    return JSValue::encode(JSC::jsBoolean(statement->safe_integers));
}

JSC_DEFINE_HOST_FUNCTION(statementSafeIntegersSet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SQLStatement* statement = receiver(global, scope, frame, true);
    if (!statement)
        return {};
    // Takes effect on the next value read or bound, since the flag is looked up per row and per
    // binding. It changes both ways: integers come out as BigInt, and BigInts outside 64 bits are
    // refused when bound.
    statement->safe_integers = frame->argument(0).toBoolean(global);
    return JSValue::encode(JSC::jsUndefined());
}

JSC::JSObject* create_statement_prototype(Host::GlobalObject* global, JSC::VM& vm)
{
    // Room for 16 properties inline covers the 9 functions and 6 accessors added below.
    JSC::JSObject* prototype = JSC::constructEmptyObject(global, global->objectPrototype(), 16);
    const NativeMethod methods[] = {
        { "run"_s, 1, statementRun }, { "get"_s, 1, statementGet }, { "all"_s, 1, statementAll },
        { "iterate"_s, 1, statementIterate }, { "as"_s, 1, statementAs }, { "values"_s, 1, statementValues },
        { "raw"_s, 1, statementRaw }, { "finalize"_s, 0, statementFinalize }, { "toString"_s, 0, statementToString },
    };
    put_functions(global, prototype, std::span<const NativeMethod>(methods), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    struct Accessor {
        ASCIILiteral name;
        JSC::NativeFunction getter;
        // Null for a read-only property, which then gets no setter function and the ReadOnly
        // attribute.
        JSC::NativeFunction setter;
    };
    const Accessor accessors[] = {
        { "columns"_s, statementColumns, nullptr }, { "columnsCount"_s, statementColumnsCount, nullptr },
        { "paramsCount"_s, statementParamsCount, nullptr }, { "columnTypes"_s, statementColumnTypes, nullptr },
        { "declaredTypes"_s, statementDeclaredTypes, nullptr }, { "safeIntegers"_s, statementSafeIntegersGet, statementSafeIntegersSet },
    };
    for (const Accessor& accessor : accessors) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, accessor.name);
        auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, accessor.name), accessor.getter, JSC::ImplementationVisibility::Public);
        JSC::JSFunction* setter = accessor.setter
            ? JSC::JSFunction::create(vm, global, 1, makeString("set "_s, accessor.name), accessor.setter, JSC::ImplementationVisibility::Public)
            : nullptr;
        unsigned attributes = JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::Accessor;
        if (!setter)
            attributes |= JSC::PropertyAttribute::ReadOnly;
        prototype->putDirectAccessor(global, name, JSC::GetterSetter::create(vm, global, getter, setter), attributes);
    }
    return prototype;
}

}  // namespace

// The structure, with its prototype, is made on first demand and kept by the global object, so
// statements of one global share it.
JSC::Structure* statement_structure(JSC::JSGlobalObject* lexical)
{
    // A function-local static runs its initializer once per process, so the maker is registered a
    // single time however many globals ask. It must be in place before the lazyValue call below.
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::sqlite_statement_structure, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            JSC::JSObject* prototype = create_statement_prototype(owner, vm);
            return JSC::Structure::create(vm, owner, prototype, JSC::TypeInfo(JSC::ObjectType, SQLStatement::StructureFlags), SQLStatement::info());
        });
        return true;
    }();
    (void)registered;
    // Goes through the default global object rather than the calling one, so the lookup reaches a
    // global that holds lazy values.
    return JSC::jsCast<JSC::Structure*>(Host::defaultGlobalObject(lexical)->lazyValue(lazy_value::sqlite_statement_structure));
}

}  // namespace kiv::sqlite_script
