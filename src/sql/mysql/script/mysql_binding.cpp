/*
 * Lets script open MySQL connections and run queries on them. createQuery parks a query's text and
 * values on a wrapper; `run` turns them into a wire query and passes it to a connection, which
 * reports back through the listener methods. Rows gather in the query's pending value, and each
 * result or failure then goes to the adapter's resolve or reject callback, so `init` has to have
 * registered those first. Wrappers are weakly referenced by default and held strongly while the
 * wire client may still call back. After finalization the listener methods stop reaching script.
 */
#include "sql/mysql/script/mysql_binding.h"

#include "engine/config.h"

#include <cmath>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/WeakInlines.h>

#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/global_object.h"
#include "net/loop_hold.h"
#include "sql/mysql/script/mysql_binding.generated.h"
#include "sql/script/query_arguments.h"
#include "sql/script/query_bindings.h"
#include "sql/script/query_callbacks.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {
void register_sql_mysql_classes();
}

namespace kiv::mysql_script {

using JSC::JSValue;
namespace mysql = sql::mysql;
using sql_script::QueryCallback;
using sql_script::SQLClient;

namespace {

// The length is passed explicitly, so text with embedded NUL characters is kept whole.
std::string utf8_of(const WTF::String& text)
{
    auto utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

// A script value as UTF-8 text; false with an exception pending.
bool read_text(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Any value converts as script's String() would, so undefined becomes the text "undefined". An
    // object's own toString may run here and throw.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out = utf8_of(text);
    return true;
}

// ToInt32 with doubles truncated and saturated, NaN as 0.
bool read_int32(JSC::JSGlobalObject* global, JSValue value, int32_t& out)
{
    if (value.isInt32()) {
        out = value.asInt32();
        return true;
    }
    if (value.isDouble()) {
        double number = value.asDouble();
        // The range is tested before the cast because converting an out-of-range double to int32_t
        // is undefined behaviour in C++. For example 1.9 gives 1, -1.9 gives -1 and 3000000000.0
        // gives INT32_MAX.
        out = number != number ? 0 : number >= 2147483647.0 ? INT32_MAX : number <= -2147483648.0 ? INT32_MIN : int32_t(number);
        return true;
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Values that are not numbers take the language's ToInt32, which wraps instead of saturating:
    // the string "3000000000" gives -1294967296, while the number gives INT32_MAX. Undefined gives
    // 0.
    out = value.toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// An empty JSValue is encoded as it stands, which is why callers swap a missing value for
// undefined before passing it in.
EncodedJSValue argument(JSValue value) { return static_cast<EncodedJSValue>(JSValue::encode(value)); }

// Negative durations collapse to 0, so -1 becomes 0 instead of wrapping to 4294967295.
uint32_t non_negative(int32_t value) { return value < 0 ? 0 : uint32_t(value); }

// PEM texts of a TLS option: a string or an array of strings.
bool read_pem_list(JSC::JSGlobalObject* global, JSC::JSObject* tls, ASCIILiteral name, std::vector<std::string>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = tls->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    // A missing option leaves the list as it was and counts as success. An empty array ends the
    // same way, since the loop below never runs.
    if (value.isUndefinedOrNull())
        return true;
    // A single text is a list of one.
    auto* array = value.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(value) : nullptr;
    unsigned count = array ? array->length() : 1;
    for (unsigned i = 0; i < count; i++) {
        JSValue item = array ? array->getIndex(global, i) : value;
        RETURN_IF_EXCEPTION(scope, false);
        // Items are checked before conversion, so a number or an object is refused instead of
        // being turned into text. Items read before the bad one stay in `out`; the caller gives up
        // on the settings as a whole.
        if (!item.isString()) {
            JSGlobalObject::throw_invalid_arg_type_received(global, "tls." + std::string(name.characters(), name.length()), "string or an array of strings", JSValue::encode(item));
            return false;
        }
        // The slot is added first so that the text is written straight into the list.
        out.emplace_back();
        if (!read_text(global, item, out.back()))
            return false;
    }
    return true;
}

bool read_tls(JSC::JSGlobalObject* global, JSValue value, mysql::Settings& settings)
{
    // Plain true asks for TLS without options: the defaults in `settings.tls` stay and
    // has_tls_settings is not touched.
    if (value.isTrue())
        return true;
    if (!value.isObject()) {
        JSGlobalObject::throw_(global, "tls must be a boolean or an object");
        return false;
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* tls = JSC::asObject(value);
    settings.has_tls_settings = true;
    // Each property read can run a script getter, so the first failure stops the chain with its
    // exception still pending.
    if (!read_pem_list(global, tls, "ca"_s, settings.tls.ca) || !read_pem_list(global, tls, "cert"_s, settings.tls.cert) || !read_pem_list(global, tls, "key"_s, settings.tls.key))
        return false;
    for (auto [name, target] : { std::pair { "passphrase"_s, &settings.tls.passphrase }, std::pair { "serverName"_s, &settings.tls.server_name } }) {
        JSValue text = tls->get(global, JSC::Identifier::fromString(vm, name));
        RETURN_IF_EXCEPTION(scope, false);
        // A passphrase or serverName that is not a string is ignored without an error, unlike the
        // PEM options above.
        if (text.isString() && !read_text(global, text, *target))
            return false;
    }
    JSValue reject = tls->get(global, JSC::Identifier::fromString(vm, "rejectUnauthorized"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // Only undefined keeps the default. Other values are judged by truthiness, so null and 0 count
    // as false.
    if (!reject.isUndefined())
        settings.tls.reject_unauthorized = reject.toBoolean(global);
    return true;
}

// The connection settings of createConnection's sixteen arguments; false with an exception pending.
bool read_settings(JSC::JSGlobalObject* global, JSC::CallFrame* frame, mysql::Settings& settings)
{
    int32_t port = 0, ssl_mode = 0, idle = 0, connect = 0, lifetime = 0;
    std::string options_text;
    // The order of these reads is the argument order of createConnection. The short-circuit
    // matters: once one conversion has thrown, no further script may run.
    if (!read_text(global, frame->argument(0), settings.host) || !read_int32(global, frame->argument(1), port)
        || !read_text(global, frame->argument(2), settings.user) || !read_text(global, frame->argument(3), settings.password)
        || !read_text(global, frame->argument(4), settings.database) || !read_int32(global, frame->argument(5), ssl_mode))
        return false;
    // An IPv6 host may come in URL form, so "[::1]" becomes "::1". The size check keeps a lone "["
    // from matching.
    if (settings.host.size() >= 2 && settings.host.front() == '[' && settings.host.back() == ']')
        settings.host = settings.host.substr(1, settings.host.size() - 2);
    settings.port = uint16_t(port);
    // A number outside Prefer to VerifyFull leaves the default mode in place, and the tls argument
    // is then not looked at.
    if (ssl_mode >= int32_t(mysql::SSLMode::Prefer) && ssl_mode <= int32_t(mysql::SSLMode::VerifyFull)) {
        settings.ssl_mode = mysql::SSLMode(ssl_mode);
        if (!read_tls(global, frame->argument(6), settings))
            return false;
    }
    if (!read_text(global, frame->argument(7), options_text) || !read_text(global, frame->argument(8), settings.path))
        return false;
    // The check needs the text fields, port and TLS options in place, so it runs after those
    // reads. An empty message means the settings are acceptable.
    if (std::string_view message = settings.invalid(); !message.empty()) {
        JSGlobalObject::throw_(global, message);
        return false;
    }
    if (!read_int32(global, frame->argument(11), idle) || !read_int32(global, frame->argument(12), connect) || !read_int32(global, frame->argument(13), lifetime))
        return false;
    settings.idle_timeout_ms = non_negative(idle);
    settings.connection_timeout_ms = non_negative(connect);
    settings.max_lifetime_ms = non_negative(lifetime);
    settings.allow_public_key_retrieval = frame->argument(15).toBoolean(global);
    return true;
}

// One bound value as the wire client's parameter, owning its bytes: the query is queued past the
// binding's lifetime. False with the message of a value MySQL cannot carry.
bool to_param(const sql::ParameterValue& value, mysql::Param& out, std::string_view& refusal)
{
    using sql::ParameterKind;
    // Fixed-size kinds return at once. The text and byte kinds break out of the switch instead,
    // because they still borrow the binding's memory and have to be copied below.
    switch (value.kind) {
    case ParameterKind::Null:
        out = mysql::Param::null();
        return true;
    case ParameterKind::Boolean:
        out = mysql::Param::of_boolean(value.value.boolean);
        return true;
    case ParameterKind::Int32:
        out = mysql::Param::of_int32(value.value.int32);
        return true;
    case ParameterKind::UInt32:
        out = mysql::Param::of_uint32(value.value.uint32);
        return true;
    case ParameterKind::Int64:
        out = mysql::Param::of_int64(value.value.int64);
        return true;
    case ParameterKind::UInt64:
        out = mysql::Param::of_uint64(value.value.uint64);
        return true;
    case ParameterKind::Double:
        out = mysql::Param::of_number(value.value.number);
        return true;
    case ParameterKind::Date: {
        mysql::DateTime date;
        // The date arrives as epoch milliseconds in a double; the conversion fails for a moment
        // that DateTime cannot express.
        if (!mysql::DateTime::from_epoch_milliseconds(value.value.number, date)) {
            refusal = mysql::date_range_message;
            return false;
        }
        out = mysql::Param::of_date_time(date);
        return true;
    }
    case ParameterKind::String:
        out = mysql::Param::of_string(sql::SQLData::borrowed(value.text()));
        break;
    case ParameterKind::Json:
        out = mysql::Param::of_json(sql::SQLData::borrowed(value.text()));
        break;
    case ParameterKind::Bytes:
        out = mysql::Param::of_bytes(sql::SQLData::borrowed(value.text()));
        break;
    }
    // Until this copy is made, `out` points into memory of the BoundParameters in `run`, which is
    // destroyed before the query is started.
    if (!out.bytes.to_owned()) {
        refusal = "Out of memory";
        return false;
    }
    return true;
}

// The plain object the adapter wraps in a MySQLError: code, then errno and sqlState when known,
// then message.
JSValue failure_object(JSC::JSGlobalObject* global, const mysql::Failure& failure)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSValue value) { object->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    auto text = [&](std::string_view bytes) { return JSC::jsString(vm, WTF::String::fromUTF8({ reinterpret_cast<const char8_t*>(bytes.data()), bytes.size() })); };
    std::string_view code = failure.code();
    // The adapter can rely on `code` being present, so a failure without one gets a generic code.
    put("code"_s, text(code.empty() ? std::string_view("ERR_MYSQL_UNKNOWN_ERROR") : code));
    // errno and sqlState exist only for errors the server sent; failures raised on the client side
    // carry just code and message.
    if (failure.from_server) {
        put("errno"_s, JSC::jsNumber(failure.server.number));
        if (failure.server.has_sql_state)
            put("sqlState"_s, text(failure.server.sql_state_text()));
    }
    put("message"_s, text(failure.message));
    return object;
}

// Ids up to 2^53 are exact as a double and become plain numbers. 9007199254740993 is one past that
// and would round to 9007199254740992, so it is returned as a BigInt.
JSValue id_value(JSC::JSGlobalObject* global, uint64_t id)
{
    if (id <= (uint64_t(1) << 53))
        return JSC::jsNumber(double(id));
    return JSC::JSBigInt::createFrom(global, id);
}

// Returns the empty value, which is what the engine expects from a host function that leaves an
// exception pending.
EncodedJSValue refuse(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_(global, message);
    return JSValue::encode(JSValue());
}

} // namespace

// ---- MySQLQuery

EncodedJSValue MySQLQuery::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*) { return refuse(global, "MySQLQuery cannot be constructed directly"); }

JSC::JSObject* MySQLQuery::wrapper() const { return wrapper_.get(); }

// The strong reference keeps the wrapper from being collected, and with it this object, which the
// wrapper's finalizer deletes. `run` turns it on; the last result or a failure turns it off.
// Without a wrapper, turning it on does nothing.
void MySQLQuery::hold(JSC::VM& vm, bool on)
{
    if (!on)
        held_.clear();
    else if (JSC::JSObject* object = wrapper())
        held_.set(vm, object);
}

// The connection holds the wrapper while it holds the query, so none refers to it now.
void MySQLQuery::finalize() { delete this; }

HostCallResult MySQLQuery::set_mode(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto mode = sql_script::read_result_mode(global, frame->argument(0));
    if (!mode)
        return HostCallResult::thrown();
    // `row` reads the mode as each row arrives, so a change made after `run` still affects the
    // rows that follow.
    mode_ = *mode;
    return HostCallResult::ok(js_value::undefined);
}

// The value lives in a slot of the wrapper, not in a C++ field, so the collector sees it through
// the wrapper. `row` hands it to build_row, and `result` passes it to the adapter.
HostCallResult MySQLQuery::set_pending_value(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    if (JSC::JSObject* self = wrapper())
        MySQLQuery__pendingValueSetCachedValue(JSValue::encode(self), global, JSValue::encode(frame->argument(0)));
    return HostCallResult::ok(js_value::undefined);
}

// Hands the query to a connection. Bad arguments and values that cannot be bound throw to the
// caller; a refusal by the connection goes to the reject callback instead, and the call returns
// normally.
HostCallResult MySQLQuery::run(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    if (frame->argumentCount() < 2) {
        JSGlobalObject::throw_(lexical, "run must be called with 2 arguments connection and target");
        return HostCallResult::thrown();
    }
    MySQLConnection* connection = MySQLConnection__fromJS(JSValue::encode(frame->argument(0)));
    if (!connection) {
        JSGlobalObject::throw_(lexical, "connection must be a MySQLConnection");
        return HostCallResult::thrown();
    }
    JSValue target = frame->argument(1);
    if (!target.isObject()) {
        JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected query to be a Query for 'run'."));
        return HostCallResult::thrown();
    }
    JSC::JSObject* self = wrapper();
    if (!self)
        return HostCallResult::ok(js_value::undefined);
    EncodedJSValue encoded = JSValue::encode(self);
    // Stored before anything is queued, because `result` and `query_failed_now` find the object to
    // settle through this slot.
    MySQLQuery__targetSetCachedValue(encoded, lexical, JSValue::encode(target));

    auto query = std::make_unique<mysql::Query>();
    query->text = text_;
    query->simple = simple_;
    query->bigint = bigint_;
    // The mode crosses over by its number, so both ResultMode enums must give the same mode the
    // same value.
    query->mode = mysql::ResultMode(uint8_t(mode_));
    // A raw pointer back to this object, which the listener methods cast to MySQLQuery. It stays
    // valid only because the wrapper is held while the query is in flight.
    query->user = this;
    // A simple query sends its text alone, so the values stored for it are not read.
    if (!simple_) {
        sql_script::BoundParameters bound;
        JSValue columns = JSValue::decode(MySQLQuery__columnsGetCachedValue(encoded));
        // Binding can run script and throw. The columns slot is empty when createQuery got none,
        // and is then passed as undefined.
        if (!bound.bind(lexical, JSValue::decode(MySQLQuery__bindingGetCachedValue(encoded)), columns ? columns : JSC::jsUndefined()))
            return HostCallResult::thrown();
        query->params.resize(bound.values().size());
        for (size_t i = 0; i < bound.values().size(); i++) {
            std::string_view refusal;
            if (!to_param(bound.values()[i], query->params[i], refusal)) {
                JSGlobalObject::throw_(lexical, refusal);
                return HostCallResult::thrown();
            }
        }
    }
    // Taken after the last step that can throw, so a failed `run` leaves no strong reference
    // behind, and before `start`, so that a query that settles at once finds its hold in place to
    // release.
    hold(lexical->vm(), true);
    mysql::Failure failure;
    if (!connection->start(std::move(query), failure)) {
        // Refused before it was queued (a statement the server already refused): it settles as
        // any failed query does.
        connection->query_failed_now(*this, failure);
    }
    return HostCallResult::ok(js_value::undefined);
}

// ---- MySQLConnection

MySQLConnection::MySQLConnection(Host::GlobalObject* global, mysql::Settings settings)
    : global_(global)
    , connection_(std::make_unique<mysql::Connection>(std::move(settings), this))
    , turn_flush_(this, [](void* connection) { static_cast<MySQLConnection*>(connection)->connection_->flush_turn(); })
{
}

MySQLConnection::~MySQLConnection()
{
    // Set first, so callbacks fired while the connection is torn down do not touch script.
    finalized_ = true;
    turn_flush_.cancel(global_);
    connection_.reset();
    // Resetting the connection may already have released the loop through `hold_loop`, which
    // clears holding_. Checking the flag here avoids releasing it twice.
    if (holding_)
        net::hold_event_loop(global_, false);
}

EncodedJSValue MySQLConnection::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*) { return refuse(global, "MySQLConnection cannot be constructed directly"); }

// Until this call wrapper() is null and listener calls cannot reach script. The strong reference
// is taken only if the connection has not closed already.
void MySQLConnection::adopt_wrapper(JSC::JSObject* wrapper)
{
    wrapper_ = JSC::Weak<JSC::JSObject>(wrapper);
    update_strength();
}

// Strong while the connection can still call back; a closed one is the collector's.
void MySQLConnection::update_strength()
{
    // The strong reference makes the wrapper survive even when script has dropped it, so an open
    // connection still delivers its results.
    bool strong = !finalized_ && !closed_;
    if (strong && !strong_wrapper_) {
        if (JSC::JSObject* object = wrapper())
            strong_wrapper_.set(global_->vm(), object);
    } else if (!strong && strong_wrapper_) {
        strong_wrapper_.clear();
    }
}

JSValue MySQLConnection::queries_value()
{
    JSC::JSObject* self = wrapper();
    if (!self)
        return JSC::jsUndefined();
    // Goes through the wrapper's property instead of calling get_queries directly; the adapter
    // receives undefined once the wrapper is gone.
    return self->get(global_, JSC::Identifier::fromString(global_->vm(), "queries"_s));
}

HostCallResult MySQLConnection::close(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    // closed_ is set by the `closed` callback, so closing again after that does nothing.
    if (!closed_)
        connection_->close();
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult MySQLConnection::flush(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    // Nothing is written here: this asks for a flush at the turn's end, when turn_flush_ calls
    // flush_turn on the connection.
    if (connection_->connected())
        want_turn_flush(true);
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult MySQLConnection::ref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    if (unreferenced_) {
        unreferenced_ = false;
        // Passes the connection's last wish again so that `hold_loop` recomputes the hold with the
        // new flag. If the wish was on, the loop is held from here.
        hold_loop(wants_hold_);
    }
    return HostCallResult::ok(js_value::undefined);
}

HostCallResult MySQLConnection::unref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    if (!unreferenced_) {
        unreferenced_ = true;
        // The wish itself is kept, so a later `ref` can restore the hold. With the wish on,
        // holding_ goes from true to false.
        hold_loop(wants_hold_);
    }
    return HostCallResult::ok(js_value::undefined);
}

EncodedJSValue MySQLConnection::get_connected(JSC::JSGlobalObject*) { return JSValue::encode(JSC::jsBoolean(connection_->connected())); }

EncodedJSValue MySQLConnection::get_queries(JSC::JSGlobalObject* global) { return JSValue::encode(JSC::constructEmptyArray(global, nullptr)); }

// Runs when the wrapper is collected. The object lives on until a later turn, and finalized_ makes
// listener calls that arrive in between return before they reach script.
void MySQLConnection::finalize()
{
    finalized_ = true;
    strong_wrapper_.clear();
    turn_flush_.cancel(global_);
    net::destroy_on_later_turn(global_, this);
}

void MySQLConnection::call_settler(QueryCallback which, const EncodedJSValue* arguments, size_t count)
{
    JSValue callback = sql_script::query_callback(global_, SQLClient::MySQL, which);
    // The callback is looked up for each call. If the adapter has not registered one, the
    // settlement is dropped silently.
    if (!callback.isCallable())
        return;
    global_->virtualMachine()->loop()->run_callback(JSValue::encode(callback), global_, JSValue::encode(JSC::jsUndefined()), arguments, count);
}

void MySQLConnection::connected()
{
    JSC::JSObject* self = wrapper();
    if (finalized_ || !self)
        return;
    EncodedJSValue encoded = JSValue::encode(self);
    JSValue callback = JSValue::decode(MySQLConnection__onconnectGetCachedValue(encoded));
    if (!callback || !callback.isCallable())
        return;
    // The slot is cleared before the handler is queued, so it runs at most once. Queueing it as a
    // microtask means script does not run inside this listener call; the handler receives null and
    // the wrapper.
    MySQLConnection__onconnectSetCachedValue(encoded, global_, JSValue::encode(JSC::jsUndefined()));
    JSGlobalObject__queueMicrotaskJob(global_, JSValue::encode(callback), JSValue::encode(JSC::jsNull()), encoded);
}

// Finds or builds the column layout for object rows. Prepared statements share one layout per
// server id across queries; a statement with id 0 uses the layout kept on its query.
const sql_script::RowShape* MySQLConnection::shape_for(MySQLQuery& query, const mysql::Statement& statement)
{
    bool prepared = statement.id != 0;
    sql_script::RowShape* shape;
    uint32_t* version;
    if (prepared) {
        // Inserts an empty entry on first use. References into an unordered_map survive later
        // insertions, so the returned pointer stays good as other statements are added.
        StatementShape& cached = statement_shapes_[statement.id];
        shape = &cached.shape;
        version = &cached.version;
    } else {
        shape = &query.own_shape();
        version = &query.own_shape_version();
    }
    // A new shape_version means the columns changed. If the cached version is 3 and the statement
    // is at 4, the layout is rebuilt and 4 is recorded, but only after the build succeeds, so a
    // failed build is tried again.
    if (shape->empty() || *version != statement.shape_version) {
        shape->clear();
        if (!shape->build(global_, statement.identifiers))
            return nullptr;
        *version = statement.shape_version;
    }
    return shape;
}

bool MySQLConnection::row(mysql::Query& query, const mysql::Statement& statement, std::span<const sql::DataCell> cells)
{
    auto* script_query = static_cast<MySQLQuery*>(query.user);
    JSC::JSObject* self = script_query->wrapper();
    // The row is dropped but reported as handled, so the connection does not treat it as a
    // failure.
    if (finalized_ || !self)
        return true;
    JSC::VM& vm = global_->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue encoded = JSValue::encode(self);
    JSValue pending = JSValue::decode(MySQLQuery__pendingValueGetCachedValue(encoded));
    const sql_script::RowShape* shape = nullptr;
    // Other result modes need no column names, so they pass a null shape.
    if (script_query->mode() == sql_script::ResultMode::Objects)
        shape = shape_for(*script_query, statement);
    JSValue rows;
    // Building the shape may have thrown, and in that case the row must not be built on top of the
    // pending exception.
    if (!scope.exception())
        rows = sql_script::build_row(global_, pending ? pending : JSC::jsUndefined(), shape, cells, script_query->mode());
    if (JSC::Exception* exception = scope.exception()) {
        // The exception is parked here and cleared from the engine, and false tells the connection
        // that the row failed. `query_failed_now` picks the value up again when the failure
        // arrives as a JSError.
        row_exception_.set(vm, exception->value());
        scope.clearException();
        return false;
    }
    // build_row may return the same container it was given; the slot is written only when the
    // value is a different one.
    if (rows != pending)
        MySQLQuery__pendingValueSetCachedValue(encoded, global_, JSValue::encode(rows));
    return true;
}

// Runs once per result, so a query with several results comes here several times and gives up its
// hold on the last. The order of the arguments is the contract with the adapter's resolve
// callback.
void MySQLConnection::result(mysql::Query& query, const mysql::ResultInfo& info)
{
    auto* script_query = static_cast<MySQLQuery*>(query.user);
    JSC::JSObject* self = script_query->wrapper();
    if (finalized_ || !self)
        return;
    EncodedJSValue encoded = JSValue::encode(self);
    JSValue target = JSValue::decode(MySQLQuery__targetGetCachedValue(encoded));
    JSValue pending = JSValue::decode(MySQLQuery__pendingValueGetCachedValue(encoded));
    EncodedJSValue arguments[] = {
        argument(target ? target : JSC::jsUndefined()),
        argument(pending ? pending : JSC::jsUndefined()),
        argument(JSC::jsUndefined()),
        argument(JSC::jsNumber(double(info.row_count))),
        argument(queries_value()),
        argument(JSC::jsBoolean(info.is_last)),
        argument(id_value(global_, info.last_insert_id)),
        argument(JSC::jsNumber(double(info.affected_rows))),
    };
    if (info.is_last)
        script_query->hold(global_->vm(), false);
    // The wrapper stays on the stack (the arguments) while the adapter settles it.
    call_settler(QueryCallback::Resolve, arguments, std::size(arguments));
}

void MySQLConnection::query_failed(mysql::Query& query, const mysql::Failure& failure) { query_failed_now(*static_cast<MySQLQuery*>(query.user), failure); }

void MySQLConnection::query_failed_now(MySQLQuery& script_query, const mysql::Failure& failure)
{
    JSC::JSObject* self = script_query.wrapper();
    if (finalized_ || !self)
        return;
    JSValue error;
    // The script sees the very value that was thrown while the row was built, not a generic
    // failure object. It is cleared at once so that it cannot leak into another query's error.
    if (failure.kind == mysql::ErrorKind::JSError && row_exception_) {
        error = row_exception_.get();
        row_exception_.clear();
    } else {
        error = failure_object(global_, failure);
    }
    JSValue target = JSValue::decode(MySQLQuery__targetGetCachedValue(JSValue::encode(self)));
    EncodedJSValue arguments[] = {
        argument(target ? target : JSC::jsUndefined()),
        argument(error),
        argument(queries_value()),
    };
    // Nothing uses script_query after this line, because the hold was what guaranteed that it
    // stays alive.
    script_query.hold(global_->vm(), false);
    call_settler(QueryCallback::Reject, arguments, std::size(arguments));
}

void MySQLConnection::closed(const mysql::Failure& failure)
{
    // Set before the handler runs, so a `close` call made from inside it does nothing.
    closed_ = true;
    JSC::JSObject* self = wrapper();
    VirtualMachine* machine = global_->virtualMachine();
    // The handler is skipped during shutdown, but the strong reference is still dropped at the
    // end.
    if (!finalized_ && self && machine && !machine->is_shutting_down) {
        EncodedJSValue encoded = JSValue::encode(self);
        JSValue callback = JSValue::decode(MySQLConnection__oncloseGetCachedValue(encoded));
        if (callback && callback.isCallable()) {
            // Cleared before the call so that the close handler cannot run a second time.
            MySQLConnection__oncloseSetCachedValue(encoded, global_, JSValue::encode(JSC::jsUndefined()));
            EncodedJSValue arguments[] = { argument(failure_object(global_, failure)), argument(queries_value()) };
            machine->loop()->run_callback(JSValue::encode(callback), global_, JSValue::encode(JSC::jsUndefined()), arguments, 2);
        }
    }
    // The queued queries are failed after this; their wrappers keep themselves alive until then.
    update_strength();
}

void MySQLConnection::hold_loop(bool on)
{
    wants_hold_ = on;
    // The loop is held only when the connection wants it, script has not called `unref` and the
    // wrapper is alive. With the wish on, `unref` gives false and `ref` gives true again.
    bool hold = on && !unreferenced_ && !finalized_;
    // net::hold_event_loop is called only on a change, so each hold is matched by one release even
    // if the same wish is repeated.
    if (holding_ != hold) {
        holding_ = hold;
        net::hold_event_loop(global_, hold);
    }
}

void MySQLConnection::want_turn_flush(bool on)
{
    // finalize has already cancelled the flush; registering it again would leave the loop pointing
    // at an object about to be destroyed.
    if (!finalized_)
        turn_flush_.want(global_, on);
}

void MySQLConnection::enter_event() { net::enter_loop_event(global_); }

void MySQLConnection::exit_event() { net::exit_loop_event(global_); }

// ---- the binding object

namespace {

// Reads the settings, opens the connection and only then creates the wrapper, so a failed open can
// delete the C++ object directly.
JSC_DEFINE_HOST_FUNCTION(createConnection, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    mysql::Settings settings;
    if (!read_settings(lexical, frame, settings))
        return JSValue::encode(JSValue());
    auto* global = Host::defaultGlobalObject(lexical);
    auto* connection = new MySQLConnection(global, std::move(settings));
    std::string error_name;
    if (!connection->open(error_name)) {
        // Has to be read before the delete, since the flag belongs to the connection.
        bool tls = connection->tls_context_failed();
        delete connection;
        if (tls) {
            JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_BORINGSSL, error_name));
            return JSValue::encode(JSValue());
        }
        JSGlobalObject::throw_(lexical, error_name + " failed to connect to mysql");
        return JSValue::encode(JSValue());
    }
    EncodedJSValue wrapper = MySQLConnection__create(global, connection);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    connection->adopt_wrapper(JSC::asObject(JSValue::decode(wrapper)));
    // `connected` and `closed` look these handlers up on the wrapper, so they are stored before
    // control returns to the script.
    MySQLConnection__onconnectSetCachedValue(wrapper, global, JSValue::encode(frame->argument(9)));
    MySQLConnection__oncloseSetCachedValue(wrapper, global, JSValue::encode(frame->argument(10)));
    return wrapper;
}

// Only prepares a query; nothing is sent before `run`. Until then the wrapper is weakly
// referenced, so the script's own reference keeps the query alive.
JSC_DEFINE_HOST_FUNCTION(createQuery, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    sql_script::QueryArguments arguments;
    if (!sql_script::read_query_arguments(lexical, frame, arguments))
        return JSValue::encode(JSValue());
    auto* global = Host::defaultGlobalObject(lexical);
    auto* query = new MySQLQuery(utf8_of(arguments.text), arguments.bigint, arguments.simple);
    EncodedJSValue wrapper = MySQLQuery__create(global, query);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    query->adopt_wrapper(vm, JSC::asObject(JSValue::decode(wrapper)));
    MySQLQuery__pendingValueSetCachedValue(wrapper, global, JSValue::encode(arguments.pending_value));
    // The values stay as script values and are converted in `run`, so a value that cannot be bound
    // throws there and not here.
    MySQLQuery__bindingSetCachedValue(wrapper, global, JSValue::encode(arguments.values));
    if (arguments.columns && !arguments.columns.isUndefined())
        MySQLQuery__columnsSetCachedValue(wrapper, global, JSValue::encode(arguments.columns));
    return wrapper;
}

} // namespace

JSValue create_mysql_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "MySQLConnection"_s), JSValue::decode(MySQLConnection__getConstructor(global)));
    // `init` is how the adapter supplies the resolve and reject callbacks that `call_settler`
    // looks up under the same SQLClient::MySQL key.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "init"_s), sql_script::create_init_function(global, SQLClient::MySQL));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "createQuery"_s),
        JSC::JSFunction::create(vm, global, 6, "createQuery"_s, createQuery, JSC::ImplementationVisibility::Public));
    // The 2 is just the function's `length` property and does not limit the call: read_settings
    // reads arguments up to index 15.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "createConnection"_s),
        JSC::JSFunction::create(vm, global, 2, "createConnection"_s, createConnection, JSC::ImplementationVisibility::Public));
    return object;
}

void register_mysql_classes() { kiv::register_sql_mysql_classes(); }

} // namespace kiv::mysql_script
