#pragma once
// kiv:sqlite's natives over the engine: the `SQLStatement` objects (one compiled statement each,
// with the column layout their rows are built from), the binding of script values to a statement's
// parameters, and the `SQLiteError` objects made from a connection's error state. Engine-facing.

#include <sqlite3.h>

#include <cstdint>
#include <span>

#include <JavaScriptCore/Identifier.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/WriteBarrier.h>
#include <wtf/Vector.h>

#include "sql/sqlite/database_table.h"

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::sqlite_script {

// The bits of the internal flags scripts pass with a statement or a run.
inline constexpr int32_t safe_integers_flag = 2;
inline constexpr int32_t strict_flag = 4;

// The names of a statement's parameters as binding by object reads them, built on the first
// object bound and kept while the parameter count stays the same.
struct ParameterNames {
    // Slot p - 1 for parameter p; an empty identifier for an unnamed one.
    WTF::Vector<JSC::Identifier> names;
    uint16_t count = 0;
    bool valid = false;
    bool all_positional = false;
    bool strict = false;
    // Strict binding met a name like ?1 or :2: every position is read by its number.
    bool numeric_names = false;
};

class SQLStatement final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static SQLStatement* create(JSC::JSGlobalObject* global, sqlite3_stmt* stmt, sqlite::DatabaseEntry* entry, int64_t extra_memory);
    static void destroy(JSC::JSCell* cell) { static_cast<SQLStatement*>(cell)->SQLStatement::~SQLStatement(); }
    ~SQLStatement();

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    sqlite3_stmt* stmt = nullptr;
    sqlite::DatabaseEntry* entry = nullptr;
    // The connection the statement was compiled on; it outlives the statement even after a close,
    // which the library completes once its last statement is finalized.
    sqlite3* connection = nullptr;
    int64_t layout_version = 0;
    // The kept columns and their property names, in increasing column order.
    WTF::Vector<int> kept_columns;
    WTF::Vector<JSC::Identifier> row_keys;
    // Rows are built on `row_structure` in the fast layout; the general layout (a column without a
    // name, 63 columns or more) defines each name, and so does a layout with an index-like name.
    JSC::WriteBarrier<JSC::Structure> row_structure;
    JSC::WriteBarrier<JSC::JSObject> row_prototype;
    int64_t extra_memory = 0;
    // How many rows the last full read (all, values, raw) gave: the next one reserves that much
    // at once instead of growing its list of rows a doubling at a time.
    uint32_t last_row_count = 0;
    ParameterNames parameters;
    bool layout_built = false;
    bool general_layout = false;
    bool safe_integers = false;

private:
    SQLStatement(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

// The structure of statement objects of a global object, made with their prototype on first use.
JSC::Structure* statement_structure(JSC::JSGlobalObject* global);

// Binds `params` (an array or another object) to the statement; the count bound, or false with an
// exception pending. `owner` is the statement object being bound (null for a connection's run),
// checked after reads that may run script.
bool bind_parameters(JSC::JSGlobalObject* global, JSC::JSObject* params, sqlite3_stmt* stmt, sqlite3* connection,
    ParameterNames& names, bool safe_integers, SQLStatement* owner);

// The SQLiteError for the connection's current error state (not thrown).
JSC::JSObject* create_sqlite_error(JSC::JSGlobalObject* global, sqlite3* connection);

// Throws the connection's SQLiteError; returns the empty value.
JSC::EncodedJSValue throw_sqlite_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, sqlite3* connection);

// Steps to the end without reading rows, so writes complete and the statement holds no lock; the
// last step's result.
int run_to_end(sqlite3_stmt* stmt);

// Native functions put on an object under their names.
struct NativeMethod {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction function;
};
void put_functions(JSC::JSGlobalObject* global, JSC::JSObject* target, std::span<const NativeMethod> functions, unsigned attributes);

// Tells the collector about `bytes` the library holds for `owner` (above 256 bytes only).
void report_library_memory(JSC::VM& vm, JSC::JSCell* owner, int64_t bytes);

// The change count and last row id of a run, written into the tuple scripts passed.
void write_run_result(JSC::JSGlobalObject* global, JSC::JSValue tuple, sqlite3* connection, int64_t changes_before, bool safe_integers);

// A number for an integer column or row id: exact in 32 bits, else the nearest double; a BigInt
// with safe integers.
JSC::JSValue integer_value(JSC::JSGlobalObject* global, int64_t value, bool safe_integers);

}  // namespace kiv::sqlite_script
