// The PostgreSQL binding: a sql/postgres Connection per number script holds, the adapter's options
// read into its Settings, query values into wire parameters, rows built as they stream in, and
// queries settled through the callbacks of `init`.
#include "sql/postgres/script/postgres_binding.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>

#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>

#include "engine/global_object.h"
#include "net/loop_hold.h"
#include "sql/postgres/pg_connection.h"
#include "sql/script/query_bindings.h"
#include "sql/script/query_callbacks.h"
#include "sql/script/row_builder.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::postgres_script {

namespace pg = sql::postgres;
using JSC::JSValue;
using sql_script::SQLClient;

namespace {

// The conversion may run script and throw, so an exception can be pending on return and the result
// is then not to be used. The bytes go by length, not up to a NUL: "a", NUL, "b" gives three
// bytes.
std::string utf8_of(JSC::JSGlobalObject* global, JSValue value)
{
    WTF::CString text = value.toWTFString(global).utf8();
    return std::string(text.data(), text.length());
}

JSValue text_value(JSC::VM& vm, std::string_view text)
{
    return JSC::jsString(vm, WTF::String::fromUTF8({ reinterpret_cast<const char8_t*>(text.data()), text.size() }));
}

// One script value list's wire form; the only conversion from the shared parameter list.
pg::Param param_of(const sql::ParameterValue& value)
{
    switch (value.kind) {
    case sql::ParameterKind::Null:
        return pg::Param::null();
    case sql::ParameterKind::Boolean:
        return pg::Param::of_bool(value.value.boolean);
    case sql::ParameterKind::Int32:
        return pg::Param::of_int32(value.value.int32);
    // Widened because values above 2147483647 do not fit Int32: 4294967295 goes out as Int64.
    case sql::ParameterKind::UInt32:
        return pg::Param::of_int64(value.value.uint32);
    case sql::ParameterKind::Int64:
        return pg::Param::of_int64(value.value.int64);
    // Sent as decimal text, since values above 9223372036854775807 do not fit Int64.
    case sql::ParameterKind::UInt64:
        return pg::Param::of_text(std::to_string(value.value.uint64));
    case sql::ParameterKind::Double:
        return pg::Param::of_double(value.value.number);
    case sql::ParameterKind::String:
        return pg::Param::of_text(value.text());
    case sql::ParameterKind::Date:
        return pg::Param::of_date(value.value.number);
    case sql::ParameterKind::Bytes:
        return pg::Param::of_bytes(value.text());
    case sql::ParameterKind::Json:
        return pg::Param::of_json(value.text());
    }
    return pg::Param::null();
}

// Known commands get a fixed word, while `other` falls through to the result's tag. That view is
// valid no longer than the tag's bytes, so it has to be copied at once, as result does through
// text_value.
std::string_view command_name(const pg::CommandResult& result)
{
    switch (result.command) {
    case pg::Command::insert: return "INSERT";
    case pg::Command::delete_: return "DELETE";
    case pg::Command::update: return "UPDATE";
    case pg::Command::merge: return "MERGE";
    case pg::Command::select: return "SELECT";
    case pg::Command::move: return "MOVE";
    case pg::Command::fetch: return "FETCH";
    case pg::Command::copy: return "COPY";
    case pg::Command::other: break;
    }
    return result.tag;
}

// A server's fields under their script names, on `record`; the message is the caller's.
void put_server_fields(JSC::JSGlobalObject* global, JSC::JSObject* record, const pg::ServerFields& fields)
{
    JSC::VM& vm = global->vm();
    for (const pg::ServerFieldName& name : pg::server_field_names) {
        // The message is field 'M', which error_record and notice put themselves. Absent fields
        // add no property, so script reads undefined for them.
        if (name.type == 'M' || !fields.has(name.type))
            continue;
        record->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(name.property).c_str())),
            text_value(vm, fields.get(name.type)));
    }
}

// The fields of a failure as a plain record; the adapter makes the PostgresError from it.
JSValue error_record(JSC::JSGlobalObject* global, const pg::Error& error)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* record = JSC::constructEmptyObject(global);
    record->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), text_value(vm, error.code));
    record->putDirect(vm, JSC::Identifier::fromString(vm, "message"_s), text_value(vm, error.message));
    if (!error.hint.empty())
        record->putDirect(vm, JSC::Identifier::fromString(vm, "hint"_s), text_value(vm, error.hint));
    // Runs last: a server field whose script name is already on the record replaces the value put
    // above.
    put_server_fields(global, record, error.server);
    return record;
}

class Client;
// A plain pointer, set by the first createConnection on the thread. It has no destructor, so
// thread exit does not destroy the clients, whose own destructors reach into the loop and the
// script heap.
thread_local std::unordered_map<uint64_t, std::unique_ptr<Client>>* clients;
// Numbers start at 1 and are not reused, so a number kept after its connection was freed finds
// nothing in client_of instead of a newer connection.
thread_local uint64_t next_client_id = 1;

// One script connection: it receives the Connection's events and turns them into script calls. A
// query enters m_queries in run, collects its shape, rows and results through columns, row and
// result, and leaves in finished, query_failed or cancel. closed starts the disposal, which erases
// the client from `clients` on a later turn.
class Client final : public pg::Listener {
public:
    // Unprotected values that rely on the caller's stack to stay alive; the constructor copies
    // them into Strong handles, which keep the functions for the client's lifetime.
    struct Callbacks {
        JSValue onconnect, onclose, onnotification, onnotice;
    };

    // m_connection gets `this` before m_queries and the flags are initialised, so no event may
    // arrive from the Connection constructor. createConnection opens it as a separate step, once
    // the client is complete and in the map.
    Client(Host::GlobalObject* global, uint64_t id, pg::Settings settings, const Callbacks& callbacks)
        : m_global(global)
        , m_id(id)
        , m_onconnect(global->vm(), callbacks.onconnect)
        , m_onclose(global->vm(), callbacks.onclose)
        , m_onnotification(global->vm(), callbacks.onnotification)
        , m_onnotice(global->vm(), callbacks.onnotice)
        , m_connection(std::make_unique<pg::Connection>(std::move(settings), this))
    {
    }

    ~Client() override
    {
        if (m_flush_posted)
            if (EventLoop* loop = this->loop())
                loop->deferred_tasks.unregister_task(this);
        // Destroyed by hand because members go in reverse order of declaration: m_queries and
        // m_shapes would be gone before m_connection, and an event from its teardown would touch
        // them. m_holding is read afterwards, so a hold changed during the teardown is counted.
        m_connection.reset();
        if (m_holding)
            net::hold_event_loop(m_global, false);
    }

    pg::Connection& connection() { return *m_connection; }

    // Queues a query; false with `error` when the connection refused it.
    bool run(pg::QueryRequest request, JSValue target, JSValue rows, pg::Error& error)
    {
        JSC::VM& vm = m_global->vm();
        uint64_t id = m_next_query++;
        request.id = id;
        sql_script::ResultMode mode = request.mode == pg::ResultMode::raw ? sql_script::ResultMode::Raw
            : request.mode == pg::ResultMode::values ? sql_script::ResultMode::Values : sql_script::ResultMode::Objects;
        // Queued before the connection sees the request, so that events raised from inside its run
        // already find the entry by id.
        m_queries.emplace_back(vm, id, target, rows, mode);
        if (m_connection->run(std::move(request), error))
            return true;
        // The entry may already have left through query_failed or finished, so only a last entry
        // with this very id is popped.
        if (!m_queries.empty() && m_queries.back().id == id)
            m_queries.pop_back();
        return false;
    }

    // A query the server has gets a CancelRequest; true when it had not left yet and is dropped.
    bool cancel(JSValue target)
    {
        for (auto it = m_queries.begin(); it != m_queries.end(); ++it) {
            if (it->target.get() != target)
                continue;
            // Only `dropped` removes the entry here. With any other outcome it stays queued for
            // finished or query_failed, which need it to settle the target.
            if (m_connection->cancel(it->id) != pg::Connection::CancelResult::dropped)
                return false;
            m_queries.erase(it);
            return true;
        }
        return false;
    }

    // A listening connection keeps the process alive while idle; others only while they work.
    void keep_alive(bool on)
    {
        m_keep_alive = on;
        update_hold();
    }

    // Script receives channel, payload and process id, an order different from this method's
    // parameters.
    void notification(int32_t process_id, std::string_view channel, std::string_view payload) override
    {
        JSC::VM& vm = m_global->vm();
        call(m_onnotification.get(), { text_value(vm, channel), text_value(vm, payload), JSC::jsNumber(process_id) });
    }

    void notice(const pg::ServerFields& fields) override
    {
        // Checked before the record is built, so notices nobody listens to cost no objects.
        JSValue onnotice = m_onnotice.get();
        if (!onnotice || !onnotice.isCallable())
            return;
        JSC::VM& vm = m_global->vm();
        JSC::JSObject* record = JSC::constructEmptyObject(m_global);
        record->putDirect(vm, JSC::Identifier::fromString(vm, "message"_s), text_value(vm, fields.get('M')));
        put_server_fields(m_global, record, fields);
        call(onnotice, { record });
    }

    void connected() override
    {
        // Set before the script call, so that a close arriving during or after it goes to onclose
        // alone. null is the success value; a failed connect passes a record.
        m_connect_reported = true;
        call(m_onconnect.get(), { JSC::jsNull() });
    }

    // One shape per prepared statement, made at its first result; a simple query's results each
    // get their own.
    void columns(uint64_t query, uint64_t statement, std::span<const pg::Field>, std::span<const sql::ColumnIdentifier> names) override
    {
        Query* entry = find(query);
        // A failed entry stays queued but takes no more columns, rows or results, and finished
        // then rejects it. Events for an id no longer queued are ignored.
        if (!entry || entry->failure)
            return;
        if (statement) {
            auto cached = m_shapes.find(statement);
            if (cached != m_shapes.end()) {
                entry->shape = cached->second;
                return;
            }
        }
        auto scope = DECLARE_CATCH_SCOPE(m_global->vm());
        auto shape = std::make_shared<sql_script::RowShape>();
        if (!shape->build(m_global, names)) {
            take_failure(*entry, scope);
            return;
        }
        // Shared ownership lets the query go on with its shape when a later statement clears
        // m_shapes below.
        entry->shape = shape;
        if (statement) {
            // Statements past the limit are rare (each distinct query text is one): the cache starts over.
            if (m_shapes.size() >= max_cached_shapes)
                m_shapes.clear();
            m_shapes.emplace(statement, std::move(shape));
        }
    }

    void row(uint64_t query, std::span<const sql::DataCell> cells) override
    {
        Query* entry = find(query);
        if (!entry || entry->failure)
            return;
        auto scope = DECLARE_CATCH_SCOPE(m_global->vm());
        // An empty return value means that build_row threw. Otherwise the value returned has to be
        // stored back, since there may have been no array before this row: rows starts as run's
        // argument and is undefined after each result.
        JSValue rows = sql_script::build_row(m_global, entry->rows.get(), entry->shape.get(), cells, entry->mode);
        if (!rows) {
            take_failure(*entry, scope);
            return;
        }
        entry->rows.set(m_global->vm(), rows);
    }

    void result(uint64_t query, const pg::CommandResult& result) override
    {
        Query* entry = find(query);
        if (!entry || entry->failure)
            return;
        JSC::VM& vm = m_global->vm();
        JSValue rows = entry->rows.get();
        // A statement without rows, such as an UPDATE, may leave rows undefined; script still gets
        // an array in its place.
        if (!rows || !rows.isObject())
            rows = JSC::constructEmptyArray(m_global, nullptr);
        JSC::JSArray* results = entry->results.get();
        if (!results) {
            results = JSC::constructEmptyArray(m_global, nullptr);
            entry->results.set(vm, results);
        }
        // Each statement adds three slots: rows, command, count. Two SELECTs of one row each in a
        // simple query give [rows, "SELECT", 1, rows, "SELECT", 1], the second starting at index
        // 3.
        unsigned at = results->length();
        results->putDirectIndex(m_global, at, rows);
        results->putDirectIndex(m_global, at + 1, text_value(vm, command_name(result)));
        results->putDirectIndex(m_global, at + 2, JSC::jsNumber(static_cast<double>(result.count)));
        // A later statement of a simple query fills an array of its own.
        entry->rows.set(vm, JSC::jsUndefined());
    }

    void finished(uint64_t query) override
    {
        auto at = position(query);
        if (at == m_queries.end())
            return;
        // Moved out and erased before settling, because the callback may run script that queues or
        // cancels queries and so changes m_queries. The local entry keeps the values alive through
        // the call.
        Query entry = std::move(*at);
        m_queries.erase(at);
        if (entry.failure) {
            // The last argument tells the callback what it got: true for a value thrown while a
            // row was made, passed on as it is, and false in query_failed for a plain error
            // record.
            settle(sql_script::QueryCallback::Reject, entry.target.get(), entry.failure.get(), JSC::jsBoolean(true));
            return;
        }
        JSValue results = entry.results ? JSValue(entry.results.get()) : JSValue(JSC::constructEmptyArray(m_global, nullptr));
        settle(sql_script::QueryCallback::Resolve, entry.target.get(), results, JSC::jsUndefined());
    }

    void query_failed(uint64_t query, const pg::Error& error) override
    {
        auto at = position(query);
        if (at == m_queries.end())
            return;
        Query entry = std::move(*at);
        m_queries.erase(at);
        settle(sql_script::QueryCallback::Reject, entry.target.get(), error_record(m_global, error), JSC::jsBoolean(false));
    }

    void closed(const pg::Error& error) override
    {
        JSValue record = error_record(m_global, error);
        // A close before `connected` is a failed connect: onconnect gets the record first, then
        // onclose the same one. The flag keeps onconnect to one call per client.
        if (!m_connect_reported) {
            m_connect_reported = true;
            call(m_onconnect.get(), { record });
        }
        call(m_onclose.get(), { record });
        dispose_later();
    }

    void hold_loop(bool on) override
    {
        m_busy = on;
        update_hold();
    }

    // m_flush_posted keeps the client to one posted task. Once disposing, requests are ignored,
    // because the posted task is then the disposal and unregistering it would leave the client in
    // the map.
    void want_turn_flush(bool on) override
    {
        EventLoop* loop = this->loop();
        if (!loop || m_disposing)
            return;
        if (on) {
            if (!m_flush_posted) {
                loop->deferred_tasks.post_task(this, turn_flush);
                m_flush_posted = true;
            }
            return;
        }
        // While turn_flush runs, a request to stop does not unregister the task from under it.
        if (m_flush_posted && !m_in_turn_flush) {
            loop->deferred_tasks.unregister_task(this);
            m_flush_posted = false;
        }
    }

    void enter_event() override
    {
        if (EventLoop* loop = this->loop())
            loop->enter();
    }

    void exit_event() override
    {
        if (EventLoop* loop = this->loop())
            loop->exit();
    }

private:
    struct Query {
        Query(JSC::VM& vm, uint64_t id, JSValue target, JSValue rows, sql_script::ResultMode mode)
            : id(id), target(vm, target), rows(vm, rows), mode(mode)
        {
        }
        Query(Query&&) = default;
        Query& operator=(Query&&) = default;
        uint64_t id;
        JSC::Strong<JSC::Unknown> target;
        JSC::Strong<JSC::Unknown> rows; // the result the next rows go to
        JSC::Strong<JSC::JSArray> results; // rows, command, count per finished statement
        JSC::Strong<JSC::Unknown> failure; // a row that could not be made
        std::shared_ptr<sql_script::RowShape> shape;
        sql_script::ResultMode mode;
    };

    // Null when there is no virtual machine or no loop. Each user checks for that and then does
    // nothing, so callbacks and settlements are dropped in that case.
    EventLoop* loop() const
    {
        VirtualMachine* machine = m_global->virtualMachine();
        return machine ? machine->loop() : nullptr;
    }

    // Ids rise and entries are appended, so the queue is ordered by id with its oldest query at
    // the front. The iterator is good only until m_queries changes.
    std::deque<Query>::iterator position(uint64_t query)
    {
        for (auto it = m_queries.begin(); it != m_queries.end(); ++it)
            if (it->id == query)
                return it;
        return m_queries.end();
    }

    Query* find(uint64_t query)
    {
        auto at = position(query);
        return at == m_queries.end() ? nullptr : &*at;
    }

    void take_failure(Query& entry, JSC::CatchScope& scope)
    {
        JSC::Exception* exception = scope.exception();
        scope.clearException();
        // undefined still marks the entry as failed, since only an empty value reads as not set.
        // With the exception cleared above, the connection can go on with its other queries.
        entry.failure.set(m_global->vm(), exception ? exception->value() : JSC::jsUndefined());
    }

    void update_hold()
    {
        // m_busy holds the loop even during disposal, while the keep-alive hold ends there. The
        // loop is told only of changes, so holds and releases stay in pairs: busy on, keep-alive
        // on, busy off makes one hold and no release.
        bool on = m_busy || (m_keep_alive && !m_disposing);
        if (m_holding != on) {
            m_holding = on;
            net::hold_event_loop(m_global, on);
        }
    }

    void call(JSValue function, std::initializer_list<JSValue> values)
    {
        EventLoop* loop = this->loop();
        if (!loop || !function || !function.isCallable())
            return;
        EncodedJSValue arguments[4];
        unsigned count = 0;
        for (JSValue value : values)
            if (count < std::size(arguments))
                arguments[count++] = JSValue::encode(value);
        loop->run_callback(JSValue::encode(function), m_global, JSValue::encode(JSC::jsUndefined()), arguments, count);
    }

    void settle(sql_script::QueryCallback which, JSValue target, JSValue value, JSValue extra)
    {
        EventLoop* loop = this->loop();
        JSValue function = sql_script::query_callback(m_global, SQLClient::Postgres, which);
        if (!loop || !function.isCallable())
            return;
        EncodedJSValue arguments[] = { JSValue::encode(target), JSValue::encode(value), JSValue::encode(extra) };
        loop->run_callback(JSValue::encode(function), m_global, JSValue::encode(JSC::jsUndefined()), arguments, 3);
    }

    static bool turn_flush(void* context)
    {
        auto* client = static_cast<Client*>(context);
        // Cleared before flushing because the task has been taken up: a request made from inside
        // flush_turn posts again. client outlives that call, since closed only schedules its
        // erasure.
        client->m_flush_posted = false;
        client->m_in_turn_flush = true;
        client->m_connection->flush_turn();
        client->m_in_turn_flush = false;
        return false;
    }

    // The connection is not destroyed inside its own callback: a later turn frees it.
    void dispose_later()
    {
        EventLoop* loop = this->loop();
        if (m_disposing || !loop)
            return;
        // Comes before update_hold, which drops the keep-alive hold only when it sees this flag.
        // It also makes a second call return early.
        m_disposing = true;
        update_hold();
        // A pending flush under the same context pointer gives way to the disposal. The flag set
        // next then stands for the disposal task, so the destructor withdraws that task if the
        // client is destroyed earlier.
        if (m_flush_posted)
            loop->deferred_tasks.unregister_task(this);
        m_flush_posted = true;
        loop->deferred_tasks.post_task(this, [](void* context) {
            auto* client = static_cast<Client*>(context);
            // Cleared first, so that the destructor run by erase does not unregister the task now
            // running. client must not be touched after the erase.
            client->m_flush_posted = false;
            if (clients)
                clients->erase(client->m_id);
            return false;
        });
    }

    Host::GlobalObject* m_global;
    uint64_t m_id;
    uint64_t m_next_query = 1;
    JSC::Strong<JSC::Unknown> m_onconnect, m_onclose, m_onnotification, m_onnotice;
    std::unique_ptr<pg::Connection> m_connection;
    std::deque<Query> m_queries;
    static constexpr size_t max_cached_shapes = 1024;
    std::unordered_map<uint64_t, std::shared_ptr<sql_script::RowShape>> m_shapes; // by statement
    bool m_holding = false;
    bool m_busy = false; // the connection asks for the loop
    bool m_keep_alive = false;
    bool m_flush_posted = false;
    bool m_in_turn_flush = false;
    bool m_connect_reported = false;
    bool m_disposing = false;
};

// Null comes with a TypeError pending, so callers return at once. That covers values that are not
// numbers, unknown numbers and connections already freed.
Client* client_of(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue id)
{
    Client* client = nullptr;
    if (clients && id.isNumber()) {
        auto found = clients->find(static_cast<uint64_t>(id.asNumber()));
        if (found != clients->end())
            client = found->second.get();
    }
    if (!client)
        JSC::throwTypeError(global, scope, "connection must be a PostgreSQL connection"_s);
    return client;
}

JSValue property(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name)
{
    return object->get(global, JSC::Identifier::fromString(global->vm(), name));
}

// The range check precedes the cast, because casting a double outside uint32_t is undefined.
// 1500.9 gives 1500; -1, NaN and 4294967296 give the fallback. The empty value of a property that
// threw is not a number either, so read_settings can check for the exception afterwards.
uint32_t milliseconds(JSValue value, uint32_t fallback)
{
    if (!value.isNumber())
        return fallback;
    double ms = value.asNumber();
    return ms >= 0 && ms < 4294967296.0 ? static_cast<uint32_t>(ms) : fallback;
}

// PEM texts of a tls option: a string, a buffer or an array of them.
bool read_pems(JSC::JSGlobalObject* global, JSValue value, std::vector<std::string>& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (value.isUndefinedOrNull())
        return true;
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value)) {
        // The length is read anew each round, as reading or converting an item may run script that
        // changes the array.
        for (unsigned i = 0; i < array->length(); i++) {
            JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            out.push_back(utf8_of(global, item));
            RETURN_IF_EXCEPTION(scope, false);
        }
        return true;
    }
    out.push_back(utf8_of(global, value));
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

bool read_settings(JSC::JSGlobalObject* global, JSC::JSObject* options, pg::Settings& settings)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Undefined and null leave the field as it was. False means an exception is pending, and the
    // chain below then stops before reading further options.
    auto text = [&](ASCIILiteral name, std::string& out) {
        JSValue value = property(global, options, name);
        if (scope.exception())
            return false;
        if (!value.isUndefinedOrNull())
            out = utf8_of(global, value);
        return !scope.exception();
    };
    if (!text("hostname"_s, settings.host) || !text("path"_s, settings.path) || !text("username"_s, settings.user)
        || !text("password"_s, settings.password) || !text("database"_s, settings.database) || !text("query"_s, settings.options))
        return false;
    JSValue port = property(global, options, "port"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Only a number from 1 to 65535 replaces the default; 0, 70000 or the text "5432" leave it.
    if (port.isNumber() && port.asNumber() >= 1 && port.asNumber() <= 65535)
        settings.port = static_cast<uint16_t>(port.asNumber());
    JSValue mode = property(global, options, "sslMode"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (mode.isNumber() && mode.asNumber() >= 0 && mode.asNumber() <= 4)
        settings.ssl_mode = static_cast<pg::SSLMode>(static_cast<int>(mode.asNumber()));
    settings.connection_timeout_ms = milliseconds(property(global, options, "connectionTimeout"_s), settings.connection_timeout_ms);
    RETURN_IF_EXCEPTION(scope, false);
    settings.idle_timeout_ms = milliseconds(property(global, options, "idleTimeout"_s), 0);
    RETURN_IF_EXCEPTION(scope, false);
    settings.max_lifetime_ms = milliseconds(property(global, options, "maxLifetime"_s), 0);
    RETURN_IF_EXCEPTION(scope, false);
    JSValue prepare = property(global, options, "prepare"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Only the value false sets this; undefined, null or 0 do not.
    settings.unnamed_statements = prepare.isFalse();
    JSValue tls = property(global, options, "tls"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (tls.isObject()) {
        JSC::JSObject* object = JSC::asObject(tls);
        for (auto [name, list] : { std::pair { "ca"_s, &settings.tls.ca }, { "cert"_s, &settings.tls.cert }, { "key"_s, &settings.tls.key } }) {
            JSValue value = property(global, object, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (!read_pems(global, value, *list))
                return false;
        }
        JSValue passphrase = property(global, object, "passphrase"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (!passphrase.isUndefinedOrNull())
            settings.tls.passphrase = utf8_of(global, passphrase);
        JSValue server_name = property(global, object, "serverName"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (!server_name.isUndefinedOrNull())
            settings.tls.server_name = utf8_of(global, server_name);
        JSValue reject = property(global, object, "rejectUnauthorized"_s);
        RETURN_IF_EXCEPTION(scope, false);
        // Again only the value false turns this off; when the option is missing it is set to true.
        settings.tls.reject_unauthorized = !reject.isFalse();
    }
    return !scope.exception();
}

// createConnection(options, onconnect, onclose, onnotification, onnotice) -> the connection's number;
// the connection opens now.
JSC_DEFINE_HOST_FUNCTION(createConnection, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame* frame))
{
    auto* global = Host::defaultGlobalObject(lexical_global);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue options = frame->argument(0);
    if (!options.isObject())
        return JSC::throwVMTypeError(global, scope, "options must be an object"_s);
    pg::Settings settings;
    if (!read_settings(global, JSC::asObject(options), settings))
        return {};
    if (!clients)
        clients = new std::unordered_map<uint64_t, std::unique_ptr<Client>>();
    uint64_t id = next_client_id++;
    Client::Callbacks callbacks { frame->argument(1), frame->argument(2), frame->argument(3), frame->argument(4) };
    auto owned = std::make_unique<Client>(global, id, std::move(settings), callbacks);
    Client* client = owned.get();
    // In the map before open, so that a close reported during open finds the client there to
    // dispose. `client` stays valid because moving the unique_ptr does not move the object.
    clients->emplace(id, std::move(owned));
    pg::Error error;
    // A failure is returned, not thrown: script gets an object where it would get a number, and
    // the client is erased before script learns its number.
    if (!client->connection().open(error)) {
        clients->erase(id);
        // A TLS context that cannot be made is no server's failure: a plain coded Error.
        if (error.code == "ERR_BORINGSSL") {
            JSC::VM& vm = global->vm();
            JSC::JSObject* failure = JSC::createError(global, text_value(vm, error.message).toWTFString(global));
            failure->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), text_value(vm, error.code));
            return JSValue::encode(failure);
        }
        return JSValue::encode(error_record(global, error));
    }
    return JSValue::encode(JSC::jsNumber(static_cast<double>(id)));
}

// run(connection, target, text, values, columns, rows, bigint, simple, mode): queues the query;
// the target settles through the init callbacks. Refused values throw.
JSC_DEFINE_HOST_FUNCTION(runQuery, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame* frame))
{
    auto* global = Host::defaultGlobalObject(lexical_global);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Client* client = client_of(global, scope, frame->argument(0));
    if (!client)
        return {};
    pg::QueryRequest request;
    request.text = utf8_of(global, frame->argument(2));
    RETURN_IF_EXCEPTION(scope, {});
    request.bigint = frame->argument(6).toBoolean(global);
    request.simple = frame->argument(7).toBoolean(global);
    JSValue mode = frame->argument(8);
    double mode_number = mode.isNumber() ? mode.asNumber() : 0;
    request.mode = mode_number == 2 ? pg::ResultMode::raw : mode_number == 1 ? pg::ResultMode::values : pg::ResultMode::objects;
    {
        // param_of copies texts and bytes into the Param's own strings, so the request no longer
        // needs `bound` when this block ends.
        sql_script::BoundParameters bound;
        if (!bound.bind(global, frame->argument(3), frame->argument(4)))
            return {};
        request.params.reserve(bound.values().size());
        for (const sql::ParameterValue& value : bound.values())
            request.params.push_back(param_of(value));
    }
    // Checked after binding, when the count is known. A simple query goes out as text alone, with
    // no place for values.
    if (request.simple && !request.params.empty())
        return JSC::throwVMTypeError(global, scope, "simple query cannot have parameters"_s);
    pg::Error error;
    if (!client->run(std::move(request), frame->argument(1), frame->argument(5), error))
        return JSValue::encode(error_record(global, error));
    return JSValue::encode(JSC::jsUndefined());
}

// The body of a function whose first argument names the connection.
template<typename Body>
JSC::EncodedJSValue on_client(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Body body)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    Client* client = client_of(global, scope, frame->argument(0));
    return client ? JSValue::encode(body(*client)) : JSC::EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(closeConnection, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return on_client(global, frame, [](Client& client) {
        // closed may run inside this call; client still stands afterwards, because dispose_later
        // frees it on a later turn.
        client.connection().close();
        return JSC::jsUndefined();
    });
}

JSC_DEFINE_HOST_FUNCTION(flushConnection, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return on_client(global, frame, [](Client& client) {
        // The same flush as the turn task, but without m_in_turn_flush, so want_turn_flush(false)
        // from inside it withdraws a task still posted.
        client.connection().flush_turn();
        return JSC::jsUndefined();
    });
}

// cancel(connection, target) -> true when the query had not been sent and was dropped (the
// adapter rejects it); otherwise the server is asked to cancel it and it settles as usual.
JSC_DEFINE_HOST_FUNCTION(cancelQuery, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return on_client(global, frame, [frame](Client& client) { return JSC::jsBoolean(client.cancel(frame->argument(1))); });
}

JSC_DEFINE_HOST_FUNCTION(keepAlive, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return on_client(global, frame, [frame](Client& client) {
        // Only the value true asks for the hold; any other, such as 1 or undefined, gives it up.
        client.keep_alive(frame->argument(1).isTrue());
        return JSC::jsUndefined();
    });
}

// The backend's process id: what pg_terminate_backend and pg_cancel_backend name.
JSC_DEFINE_HOST_FUNCTION(connectionProcessId, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return on_client(global, frame, [](Client& client) { return JSC::jsNumber(client.connection().backend_process_id()); });
}

} // namespace

JSValue create_postgres_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "init"_s), sql_script::create_init_function(global, SQLClient::Postgres));
    struct Row {
        ASCIILiteral name;
        // The length script sees on the function, equal to the number of arguments it reads: run
        // reads 0 to 8, hence 9.
        unsigned length;
        JSC::NativeFunction function;
    };
    const Row rows[] = {
        { "createConnection"_s, 5, createConnection },
        { "run"_s, 9, runQuery },
        { "close"_s, 1, closeConnection },
        { "flush"_s, 1, flushConnection },
        { "processId"_s, 1, connectionProcessId },
        { "cancel"_s, 2, cancelQuery },
        { "keepAlive"_s, 2, keepAlive },
    };
    for (const Row& row : rows)
        binding->putDirect(vm, JSC::Identifier::fromString(vm, row.name),
            JSC::JSFunction::create(vm, global, row.length, row.name, row.function, JSC::ImplementationVisibility::Public));
    return binding;
}

} // namespace kiv::postgres_script
