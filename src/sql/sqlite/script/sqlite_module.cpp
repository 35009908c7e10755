// The native module object of kiv:sqlite: the `SQLStatement` function (which prepares) carrying the
// connection-level natives, and the tuple their runs report through.

#include "sql/sqlite/script/sqlite_module.h"

#include <cstring>
#include <string>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "sql/sqlite/script/sqlite_statement.h"
#include "sql/sqlite/sqlite_library.h"

namespace kiv::sqlite_script {

using JSC::JSValue;
using sqlite::api;

namespace {

// The three throw helpers return an empty encoded value, which goes unused while an exception is
// pending, so callers can throw and return in one expression. They differ only in the class the
// script sees: Error, RangeError or TypeError.
JSC::EncodedJSValue throw_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& message)
{
    JSC::throwException(global, scope, JSC::createError(global, message));
    return {};
}

JSC::EncodedJSValue throw_range_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& message)
{
    JSC::throwException(global, scope, JSC::createRangeError(global, message));
    return {};
}

JSC::EncodedJSValue throw_type_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& message)
{
    JSC::throwException(global, scope, JSC::createTypeError(global, message));
    return {};
}

// Declared ahead of its definition because is_module_function compares against its address.
JSC_DECLARE_HOST_FUNCTION(sqlitePrepare);

// Every native lives on the SQLStatement function and answers only with it as `this`.
bool is_module_function(JSValue value)
{
    // The function is recognised by its native code pointer and not by object identity, so the
    // SQLStatement function of another global object passes too, while other host functions fail.
    auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(value);
    return function && function->isHostFunction() && function->nativeFunction() == sqlitePrepare;
}

bool check_this(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral message)
{
    if (is_module_function(frame->thisValue()))
        return true;
    throw_error(global, scope, message);
    return false;
}

// The receiver check, then the one argument every caller of these needs.
bool check_this_and_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral message)
{
    // The receiver is judged before the argument count, so a call that has both wrong reports the
    // receiver.
    if (!check_this(global, scope, frame, message))
        return false;
    if (frame->argumentCount() >= 1)
        return true;
    throw_error(global, scope, "Expected 1 argument"_s);
    return false;
}

// Open and deserialize come through here before they touch the api. The natives that take a handle
// need no such call, since a handle exists only after one of those two has succeeded.
bool load_library(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    std::string error;
    if (!sqlite::load(error)) {
        throw_error(global, scope, WTF::String::fromUTF8(error.c_str()));
        return false;
    }
    sqlite::configure_once();
    return true;
}

sqlite::DatabaseEntry* entry_of(JSValue handle, JSC::JSGlobalObject* global)
{
    // Converting an object can run script code and throw, so a caller that has not tested isNumber
    // has to look at the scope before it trusts the result. The conversion is finished before
    // lookup_database takes the table lock.
    return sqlite::lookup_database(handle.toInt32(global));
}

// The entry of the handle in argument 0; null with "Invalid database handle" thrown.
sqlite::DatabaseEntry* entry_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    sqlite::DatabaseEntry* entry = entry_of(frame->argument(0), global);
    // A conversion that threw keeps its own exception; without this check the handle message would
    // be thrown over it.
    if (scope.exception())
        return nullptr;
    if (!entry)
        throw_error(global, scope, "Invalid database handle"_s);
    return entry;
}

// Reading the string may have to join its pieces and can throw for lack of memory, so callers
// check the scope right after. The explicit length keeps an embedded NUL inside the result.
std::string utf8_of(JSC::JSGlobalObject* global, JSC::JSString* string)
{
    auto text = string->value(global);
    WTF::CString bytes = text.data.utf8();
    return std::string(bytes.data(), bytes.length());
}

JSC_DEFINE_HOST_FUNCTION(sqliteOpen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this_and_argument(global, scope, frame, "Expected SQLStatement"_s))
        return {};
    JSValue path = frame->uncheckedArgument(0);
    if (!path.isString())
        return throw_error(global, scope, "Expected string"_s);
    // Loaded only once the path is known to be a string, so a call refused for its path does not
    // yet settle which library is used, and setCustomSQLite stays possible.
    if (!load_library(global, scope))
        return {};
    std::string name = utf8_of(global, JSC::asString(path));
    RETURN_IF_EXCEPTION(scope, {});
    // Without a second argument the file is opened for reading and writing and created when
    // absent; a given number replaces these flags entirely.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (frame->argumentCount() > 1) {
        JSValue given = frame->uncheckedArgument(1);
        if (!given.isNumber())
            return throw_error(global, scope, "Expected number"_s);
        flags = given.toInt32(global);
    }
    sqlite3* connection = nullptr;
    int result = api.sqlite3_open_v2(name.c_str(), &connection, sqlite::connection_flags(flags), nullptr);
    if (result != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails, and that connection
        // holds the more precise message. The error object is therefore built before the
        // connection is closed; only without a connection does the text come from the bare result
        // code.
        JSC::JSObject* error = connection ? create_sqlite_error(global, connection)
                                          : JSC::createError(global, WTF::String::fromUTF8(api.sqlite3_errstr(result)));
        if (connection)
            api.sqlite3_close_v2(connection);
        JSC::throwException(global, scope, error);
        return {};
    }
    // This is a setting of each connection, so it is made right after opening. A violated UNIQUE
    // constraint, for example, then reports 2067 instead of the general 19.
    api.sqlite3_extended_result_codes(connection, 1);
    // Lets the C function that sqliteLoadExtension calls work; the SQL function load_extension()
    // is not switched on by this option.
    api.sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    // Defensive mode refuses SQL features that could deliberately corrupt the database file, such
    // as direct writes to shadow tables.
    api.sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    uint32_t handle = sqlite::register_database(connection);
    // A new entry starts with one owner, and the finalizer on the database object is what drops
    // it. The lookup finds the entry because this same thread has just registered it.
    if (JSValue database = frame->argument(2); database.isObject())
        attach_database_finalizer(global, JSC::asObject(database), sqlite::lookup_database(handle));
    return JSValue::encode(JSC::jsNumber(handle));
}

JSC_DEFINE_HOST_FUNCTION(sqliteClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this_and_argument(global, scope, frame, "Expected SQLStatement"_s))
        return {};
    if (!frame->uncheckedArgument(0).isNumber())
        return throw_error(global, scope, "Expected number"_s);
    sqlite::DatabaseEntry* entry = entry_of(frame->uncheckedArgument(0), global);
    if (!entry)
        return throw_error(global, scope, "Invalid database handle"_s);
    // Closing twice is allowed: the entry outlives its connection, so a second call ends here with
    // undefined.
    if (!entry->connection)
        return JSValue::encode(JSC::jsUndefined());
    bool throw_on_error = frame->argument(1).toBoolean(global);
    // sqlite3_close refuses with SQLITE_BUSY while statements are still open. sqlite3_close_v2
    // succeeds in that case and puts off the real closing until the last statement is finalized.
    int result = throw_on_error ? api.sqlite3_close(entry->connection) : api.sqlite3_close_v2(entry->connection);
    if (result != SQLITE_OK)
        return throw_error(global, scope, WTF::String::fromUTF8(api.sqlite3_errstr(result)));
    // Cleared only after success. After a refusal the pointer stays, so the database can still be
    // used and closed later; once it is null, release_database does not close the connection a
    // second time.
    entry->connection = nullptr;
    return JSValue::encode(JSC::jsUndefined());
}

// Serves both as the call of the SQLStatement function and as its prepare method. It takes the
// handle, the SQL text, optional parameters, optional prepare flags and an optional set of
// internal flags, in that order.
JSC_DEFINE_HOST_FUNCTION(sqlitePrepare, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!check_this(global, scope, frame, "Expected SQLStatement"_s))
        return {};
    if (frame->argumentCount() < 2 || !frame->uncheckedArgument(0).isNumber() || !frame->uncheckedArgument(1).isString())
        return throw_error(global, scope, "SQLStatement requires a number and a string"_s);
    sqlite::DatabaseEntry* entry = entry_of(frame->uncheckedArgument(0), global);
    if (!entry)
        return throw_range_error(global, scope, "Invalid database handle"_s);
    if (!entry->connection)
        return throw_range_error(global, scope, "Cannot use a closed database"_s);
    JSC::JSString* sql = JSC::asString(frame->uncheckedArgument(1));
    if (!sql->length())
        return throw_range_error(global, scope, "Invalid SQL statement"_s);
    std::string text = utf8_of(global, sql);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue given_flags = frame->argument(3);
    // Without a number the statement is marked persistent, which tells SQLite that it will
    // probably be kept and used many times.
    int32_t prepare_flags = given_flags.isNumber() ? given_flags.toInt32(global) : SQLITE_PREPARE_PERSISTENT;
    // The cast turns negative numbers into large ones, so a single comparison limits the flags to
    // 0 through 7; -1 becomes 4294967295 and is refused.
    if (static_cast<uint32_t>(prepare_flags) >= 8)
        return throw_range_error(global, scope, "Invalid prepare flags"_s);
    // The change in SQLite's memory use around the prepare serves as the statement's size, which
    // SQLStatement::create receives.
    int64_t memory_before = sqlite::memory_in_use();
    sqlite3_stmt* stmt = nullptr;
    int result = api.sqlite3_prepare_v3(entry->connection, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(prepare_flags), &stmt, nullptr);
    int64_t memory_used = sqlite::memory_in_use() - memory_before;
    if (result != SQLITE_OK)
        return throw_sqlite_error(global, scope, entry->connection);
    // Text made only of comments or blanks prepares without an error but yields no statement.
    if (!stmt)
        return throw_range_error(global, scope, "Invalid SQL statement"_s);
    SQLStatement* statement = SQLStatement::create(global, stmt, entry, memory_used);
    // Both settings have to be in place before the binding below, because bind_parameters is given
    // them.
    if (JSValue internal = frame->argument(4); internal.isInt32()) {
        statement->parameters.strict = internal.asInt32() & strict_flag;
        statement->safe_integers = internal.asInt32() & safe_integers_flag;
    }
    // Parameters are optional at this point, and a value that is not an object is passed over;
    // sqliteRun throws for such a value unless it is undefined or null. A failed binding returns
    // without finalizing stmt, since the statement object was already created around it.
    if (JSValue params = frame->argument(2); params.isObject()) {
        if (!bind_parameters(global, JSC::asObject(params), stmt, entry->connection, statement->parameters, statement->safe_integers, statement))
            return {};
    }
    return JSValue::encode(statement);
}

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. With semicolons
// included, text such as "; ;" is used up in sqliteRun without a single prepare.
bool is_space_or_separator(char c) { return (c >= 9 && c <= 13) || c == ' ' || c == ';'; }

// Runs the statements of one text in turn without keeping them: each is prepared, stepped to its
// end and finalized before the next is compiled, so a later statement can use a table that an
// earlier one created. The first failure ends the run, and nothing here undoes the statements
// before it.
JSC_DEFINE_HOST_FUNCTION(sqliteRun, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!check_this(global, scope, frame, "Expected SQL"_s))
        return {};
    if (frame->argumentCount() < 2)
        return throw_error(global, scope, "Expected at least 2 arguments"_s);
    sqlite::DatabaseEntry* entry = entry_argument(global, scope, frame);
    if (!entry)
        return {};
    sqlite3* connection = entry->connection;
    if (!connection)
        return throw_error(global, scope, "Database has closed"_s);
    // The order is handle, internal flags, result array, SQL text and then optional bindings.
    if (frame->argumentCount() < 4 || !frame->uncheckedArgument(3).isString())
        return throw_error(global, scope, "Expected SQL string"_s);
    int32_t internal = frame->uncheckedArgument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSString* sql = JSC::asString(frame->uncheckedArgument(3));
    if (!sql->length())
        return throw_error(global, scope, "SQL string mustn't be blank"_s);
    std::string text = utf8_of(global, sql);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue bindings = frame->argument(4);
    // Starts out true when there is nothing to bind, so undefined and null skip the binding step
    // altogether.
    bool bindings_used = bindings.isUndefinedOrNull();
    ParameterNames names;
    names.strict = internal & strict_flag;
    bool safe_integers = internal & safe_integers_flag;
    // Taken before the first statement and given to write_run_result as the starting point, so the
    // reported changes can cover the whole text and not just its last statement.
    int64_t before = api.sqlite3_total_changes(connection);
    const char* at = text.data();
    const char* end = at + text.size();
    int result = SQLITE_OK;
    bool ran = false;
    while (at < end) {
        while (at < end && is_space_or_separator(*at))
            ++at;
        if (at >= end)
            break;
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        // Compiles one statement and sets tail just behind it. For "SELECT 1; SELECT 2" the first
        // pass leaves " SELECT 2", whose leading space the next pass skips.
        result = api.sqlite3_prepare_v3(connection, at, static_cast<int>(end - at), 0, &stmt, &tail);
        if (result != SQLITE_OK)
            break;
        at = tail ? tail : end;
        // A comment gives SQLITE_OK but no statement. The position has already moved on, so
        // continuing cannot loop forever.
        if (!stmt)
            continue;
        if (!bindings_used) {
            // Bindings belong to the first real statement only; later ones in the same text run
            // with their parameters unbound, which SQLite reads as NULL.
            bindings_used = true;
            if (!bindings.isObject()) {
                // No statement object owns stmt in this function, so each early return has to
                // finalize it; a statement left open would make a strict sqlite3_close fail.
                api.sqlite3_finalize(stmt);
                return throw_type_error(global, scope, "Expected bindings to be an object or array"_s);
            }
            if (!bind_parameters(global, JSC::asObject(bindings), stmt, connection, names, safe_integers, nullptr)) {
                api.sqlite3_finalize(stmt);
                return {};
            }
        }
        result = run_to_end(stmt);
        api.sqlite3_finalize(stmt);
        ran = true;
        // Any result but SQLITE_DONE is a failure, and the rest of the text is not run.
        if (result != SQLITE_DONE)
            break;
        result = SQLITE_OK;
    }
    if (result != SQLITE_OK && result != SQLITE_DONE)
        return throw_sqlite_error(global, scope, connection);
    // Set only after a statement was compiled and run, so text of blanks, semicolons and comments
    // fails here although SQLite reported no error.
    if (!ran)
        return throw_error(global, scope, "Query contained no valid SQL statement; likely empty query."_s);
    write_run_result(global, frame->uncheckedArgument(2), connection, before, safe_integers);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sqliteIsInTransaction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this(global, scope, frame, "Expected SQLStatement"_s))
        return {};
    if (frame->argumentCount() < 1 || !frame->uncheckedArgument(0).isNumber())
        return throw_error(global, scope, "Invalid database handle"_s);
    sqlite::DatabaseEntry* entry = entry_of(frame->uncheckedArgument(0), global);
    if (!entry)
        return throw_range_error(global, scope, "Invalid database handle"_s);
    if (!entry->connection)
        return throw_error(global, scope, "Database has closed"_s);
    // SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, so the
    // negated value tells whether a transaction is open.
    return JSValue::encode(JSC::jsBoolean(!api.sqlite3_get_autocommit(entry->connection)));
}

JSC_DEFINE_HOST_FUNCTION(sqliteLoadExtension, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this(global, scope, frame, "Expected SQL"_s))
        return {};
    sqlite::DatabaseEntry* entry = entry_argument(global, scope, frame);
    if (!entry)
        return {};
    if (frame->argumentCount() < 2 || !frame->uncheckedArgument(1).isString())
        return throw_type_error(global, scope, "Expected string"_s);
    if (!entry->connection)
        return throw_error(global, scope, "Can't do this on a closed database"_s);
    // Asked of the loaded library at run time, because that library can be chosen by the script
    // and its build options are not known when this code is compiled.
    if (api.sqlite3_compileoption_used("SQLITE_OMIT_LOAD_EXTENSION"))
        return throw_error(global, scope, "This build of sqlite3 does not support dynamic extension loading"_s);
    std::string path = utf8_of(global, JSC::asString(frame->uncheckedArgument(1)));
    RETURN_IF_EXCEPTION(scope, {});
    std::string entry_point;
    bool has_entry_point = frame->argument(2).isString();
    if (has_entry_point) {
        entry_point = utf8_of(global, JSC::asString(frame->uncheckedArgument(2)));
        RETURN_IF_EXCEPTION(scope, {});
    }
    char* message = nullptr;
    // With a null entry point SQLite tries its default names, so a name is passed only when the
    // script gave a string.
    int result = api.sqlite3_load_extension(entry->connection, path.c_str(), has_entry_point ? entry_point.c_str() : nullptr, &message);
    if (result != SQLITE_OK) {
        // SQLite may fail without setting a message, and then the connection's last error is used.
        // The text is copied into a WTF string before sqlite3_free releases the original.
        WTF::String text = WTF::String::fromUTF8(message ? message : api.sqlite3_errmsg(entry->connection));
        if (message)
            api.sqlite3_free(message);
        return throw_error(global, scope, text);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sqliteSetCustomSQLite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this_and_argument(global, scope, frame, "Expected SQL"_s))
        return {};
    if (!frame->uncheckedArgument(0).isString())
        return throw_error(global, scope, "Expected SQLite path"_s);
    // The library can be chosen only while none is loaded, so this has to run before the first
    // open or deserialize.
    if (sqlite::is_loaded())
        return throw_error(global, scope, already_loaded_message());
    std::string path = utf8_of(global, JSC::asString(frame->uncheckedArgument(0)));
    RETURN_IF_EXCEPTION(scope, {});
    std::string error;
    bool already = false;
    // The already flag tells a refusal because a library is in place from a failure described by
    // error, so the first case gets the same wording as the check above.
    if (!sqlite::use_library_at(path, error, already))
        return throw_error(global, scope, already ? already_loaded_message() : WTF::String::fromUTF8(error.c_str()));
    // Both ways of loading end with this call, so it is reached before a connection can be opened.
    sqlite::configure_once();
    return JSValue::encode(JSC::jsBoolean(true));
}

// Memory from sqlite3_serialize has to go back through sqlite3_free, so the buffer gets this
// function as its deallocator. The second parameter is the context, for which null is passed.
void free_serialized(void* bytes, void*) { api.sqlite3_free(bytes); }

JSC_DEFINE_HOST_FUNCTION(sqliteSerialize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this(global, scope, frame, "Expected SQL"_s))
        return {};
    sqlite::DatabaseEntry* entry = entry_argument(global, scope, frame);
    if (!entry)
        return {};
    if (!entry->connection)
        return throw_error(global, scope, "Can't do this on a closed database"_s);
    WTF::String schema = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (schema.isEmpty())
        return throw_error(global, scope, "Expected attached database name"_s);
    // Starting at -1 tells two null results apart: if SQLite wrote 0, the database is taken as
    // empty and an empty buffer is returned; any other size with null bytes counts as a failure.
    sqlite3_int64 size = -1;
    unsigned char* bytes = api.sqlite3_serialize(entry->connection, schema.utf8().data(), &size, 0);
    if (!bytes && size != 0)
        return throw_error(global, scope, "Out of memory"_s);
    // The buffer wraps SQLite's bytes instead of copying them, so they must not be freed here.
    JSC::JSUint8Array* buffer = buffer::create_with_deallocator(global, bytes, static_cast<size_t>(size), nullptr, free_serialized);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(buffer);
}

// Opens an in-memory database over a private copy of the given bytes, so later writes to the
// script's array do not reach the database, nor do changes to the database reach the array.
JSC_DEFINE_HOST_FUNCTION(sqliteDeserialize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this_and_argument(global, scope, frame, "Expected SQL"_s))
        return {};
    auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(frame->uncheckedArgument(0));
    if (!view)
        return throw_error(global, scope, "Expected Uint8Array or Buffer"_s);
    if (view->isDetached())
        return throw_error(global, scope, "TypedArray is detached"_s);
    if (!load_library(global, scope))
        return {};
    // Reading, writing and creating are switched on whatever the caller passes; the caller's flags
    // can only add to them.
    int open_flags = frame->argument(1).toInt32(global) | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    RETURN_IF_EXCEPTION(scope, {});
    // FREEONCLOSE makes SQLite free the bytes and RESIZEABLE lets it grow them, and both require
    // memory from SQLite's own allocator. That is why the copy below comes from sqlite3_malloc64.
    unsigned deserialize_flags = static_cast<unsigned>(frame->argument(2).toInt32(global)) | SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE;
    RETURN_IF_EXCEPTION(scope, {});
    // A getter run by the conversions above may have detached the bytes.
    size_t length = view->isDetached() ? 0 : view->byteLength();
    // Covers an array that was empty from the start as well as one detached meanwhile. The length
    // is read after the last conversion that can run script, so it still holds at the memcpy.
    if (!length)
        return throw_error(global, scope, "ArrayBuffer must not be empty"_s);
    auto* copy = static_cast<unsigned char*>(api.sqlite3_malloc64(length));
    if (!copy)
        return throw_error(global, scope, "Failed to allocate memory"_s);
    std::memcpy(copy, view->vector(), length);
    sqlite3* connection = nullptr;
    if (api.sqlite3_open_v2(":memory:", &connection, sqlite::connection_flags(open_flags), nullptr) != SQLITE_OK) {
        // The copy has not been handed to SQLite yet, so this path frees it. The failure path
        // after sqlite3_deserialize must not, or the bytes would be freed twice.
        api.sqlite3_free(copy);
        if (connection)
            api.sqlite3_close_v2(connection);
        return throw_error(global, scope, "Failed to open SQLite"_s);
    }
    // The same two settings as in sqliteOpen, so both kinds of connection treat extensions and
    // defensive mode alike.
    api.sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    api.sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // With FREEONCLOSE the library owns the copy from here on, failure included.
    int result = api.sqlite3_deserialize(connection, "main", copy, static_cast<sqlite3_int64>(length), static_cast<sqlite3_int64>(length), deserialize_flags);
    if (result != SQLITE_OK) {
        api.sqlite3_close_v2(connection);
        if (result == SQLITE_BUSY)
            return throw_error(global, scope, "SQLITE_BUSY"_s);
        if (result == SQLITE_ERROR)
            return throw_error(global, scope, "unable to deserialize database"_s);
        return throw_error(global, scope, WTF::String::fromUTF8(api.sqlite3_errstr(result)));
    }
    // Only the handle goes back to the script; unlike sqliteOpen, no finalizer is attached to a
    // database object here.
    return JSValue::encode(JSC::jsNumber(sqlite::register_database(connection)));
}

JSC_DEFINE_HOST_FUNCTION(sqliteFileControl, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!check_this(global, scope, frame, "Expected SQLStatement"_s))
        return {};
    if (frame->argumentCount() < 2)
        return throw_error(global, scope, "Expected 2 arguments"_s);
    // The order is handle, schema name, operation and value. The count is tested first because
    // uncheckedArgument(2) needs a third argument to exist.
    if (frame->argumentCount() == 2 || !frame->uncheckedArgument(0).isNumber() || !frame->uncheckedArgument(2).isNumber())
        return throw_error(global, scope, "Expected number"_s);
    sqlite::DatabaseEntry* entry = entry_of(frame->uncheckedArgument(0), global);
    if (!entry)
        return throw_error(global, scope, "Invalid database handle"_s);
    if (!entry->connection)
        return JSValue::encode(JSC::jsUndefined());
    JSValue schema_value = frame->uncheckedArgument(1);
    std::string schema;
    // Any value but a string leaves the schema null, which SQLite takes as the main database.
    bool has_schema = schema_value.isString();
    if (has_schema) {
        schema = utf8_of(global, JSC::asString(schema_value));
        RETURN_IF_EXCEPTION(scope, {});
    }
    int op = frame->uncheckedArgument(2).toInt32(global);
    JSValue value = frame->argument(3);
    // Room for both the int and the 64-bit integer that operations read.
    int64_t slot = 0;
    // Stays null for null and for an object that is not a buffer view; undefined and other
    // primitives are refused by the last branch.
    void* pointer = nullptr;
    if (value.isNumber()) {
        // A number is passed by address. Whatever an operation writes into slot is not returned,
        // so a script that wants the answer has to pass a typed array, which is written in place.
        slot = value.toInt32(global);
        pointer = &slot;
    } else if (value.isNull()) {
        pointer = nullptr;
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached())
            return throw_error(global, scope, "TypedArray is detached"_s);
        // Eight bytes is also the room that slot gives to a number.
        if (view->byteLength() < 8)
            return throw_error(global, scope, "TypedArray must be at least 8 bytes"_s);
        pointer = view->vector();
        if (!pointer)
            return throw_error(global, scope, "Expected buffer"_s);
    } else if (!value.isObject())
        return throw_error(global, scope, "Expected result to be a number, null or a TypedArray"_s);
    int result = api.sqlite3_file_control(entry->connection, has_schema ? schema.c_str() : nullptr, op, pointer);
    // Only SQLITE_ERROR becomes an exception. Other codes, such as SQLITE_NOTFOUND for an
    // operation the file does not know, reach the script as the returned number.
    if (result == SQLITE_ERROR)
        return throw_sqlite_error(global, scope, entry->connection);
    return JSValue::encode(JSC::jsNumber(result));
}

}  // namespace

WTF::String already_loaded_message()
{
    return "SQLite already loaded\nThis function can only be called before SQLite has been loaded and exactly once. SQLite auto-loads when the first time you open a Database."_s;
}

JSValue create_sqlite_module_object(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* module = JSC::constructEmptyArray(global, nullptr, 2);
    // The script hands this array back to run as its third argument, where write_run_result
    // receives it; both places are filled with undefined until then.
    JSC::JSArray* tuple = JSC::constructEmptyArray(global, nullptr, 2);
    tuple->putDirectIndex(global, 0, JSC::jsUndefined());
    tuple->putDirectIndex(global, 1, JSC::jsUndefined());
    // The native given here is the one is_module_function compares with. If it were exchanged
    // without changing that check, the natives would refuse this function as their receiver.
    auto* constructor = JSC::JSFunction::create(vm, global, 5, "SQLStatement"_s, sqlitePrepare, JSC::ImplementationVisibility::Public);
    // The statement prototype, shared by every statement of this global object.
    constructor->putDirect(vm, vm.propertyNames->prototype, statement_structure(global)->storedPrototype(),
        JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
    // The methods sit on the function itself, so calling them as its members makes it their this
    // value, as check_this demands. The prepare entry is the function's own code under a second
    // name.
    const NativeMethod natives[] = {
        { "open"_s, 2, sqliteOpen }, { "close"_s, 1, sqliteClose }, { "prepare"_s, 2, sqlitePrepare },
        { "run"_s, 3, sqliteRun }, { "isInTransaction"_s, 1, sqliteIsInTransaction },
        { "loadExtension"_s, 2, sqliteLoadExtension }, { "setCustomSQLite"_s, 1, sqliteSetCustomSQLite },
        { "serialize"_s, 1, sqliteSerialize }, { "deserialize"_s, 2, sqliteDeserialize }, { "fcntl"_s, 2, sqliteFileControl },
    };
    put_functions(global, constructor, std::span<const NativeMethod>(natives), 0);
    module->putDirectIndex(global, 0, constructor);
    module->putDirectIndex(global, 1, tuple);
    return module;
}

}  // namespace kiv::sqlite_script

namespace kiv::sqlite_script {

void attach_database_finalizer(JSC::JSGlobalObject* global, JSC::JSObject* database, sqlite::DatabaseEntry* entry)
{
    // The raw pointer stays good however late the collector runs this, because entries are not
    // freed. Statement objects count as owners too, so the connection can stay open after the
    // database object is gone.
    global->vm().heap.addFinalizer(database, [entry](JSC::JSCell*) { sqlite::release_database(entry); });
}

}  // namespace kiv::sqlite_script
