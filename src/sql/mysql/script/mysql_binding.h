#pragma once
// The script face of the MySQL client (sql/mysql/mysql_connection.h): `MySQLConnection` wraps one
// connection and is its listener, turning rows into script rows and results and failures into
// calls of the adapter's `init` callbacks; `MySQLQuery` holds one query's text and binding until
// `run` hands it to a connection. Engine-facing.

#include <memory>
#include <unordered_map>

#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/Weak.h>

#include "engine/generated/generated_class.h"
#include "net/loop_hold.h"
#include "sql/mysql/mysql_connection.h"
#include "sql/script/query_callbacks.h"
#include "sql/script/row_builder.h"

namespace JSC {
class CallFrame;
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::mysql_script {

class MySQLQuery {
public:
    MySQLQuery(std::string text, bool bigint, bool simple)
        : text_(std::move(text))
        , bigint_(bigint)
        , simple_(simple)
    {
    }

    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult run(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_mode(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_pending_value(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult cancel(JSC::JSGlobalObject*, JSC::CallFrame*) { return HostCallResult::ok(js_value::undefined); }
    HostCallResult done(JSC::JSGlobalObject*, JSC::CallFrame*) { return HostCallResult::ok(js_value::undefined); }
    void finalize();
    size_t estimated_size() const { return sizeof(MySQLQuery) + text_.size(); }

    void adopt_wrapper(JSC::VM& vm, JSC::JSObject* wrapper) { wrapper_ = JSC::Weak<JSC::JSObject>(wrapper); }
    JSC::JSObject* wrapper() const;
    // While the connection holds the query its wrapper stays alive.
    void hold(JSC::VM& vm, bool on);

    sql_script::ResultMode mode() const { return mode_; }
    // A text query's rows have no cached statement shape: the query keeps its own.
    sql_script::RowShape& own_shape() { return own_shape_; }
    uint32_t& own_shape_version() { return own_shape_version_; }

private:
    std::string text_;
    bool bigint_ = false;
    bool simple_ = false;
    sql_script::ResultMode mode_ = sql_script::ResultMode::Objects;
    JSC::Weak<JSC::JSObject> wrapper_;
    JSC::Strong<JSC::JSObject> held_;
    sql_script::RowShape own_shape_;
    uint32_t own_shape_version_ = 0;
};

class MySQLConnection final : public sql::mysql::Listener {
public:
    MySQLConnection(Host::GlobalObject* global, sql::mysql::Settings settings);
    ~MySQLConnection() override;

    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult close(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult flush(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult unref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue get_connected(JSC::JSGlobalObject* global);
    EncodedJSValue get_queries(JSC::JSGlobalObject* global);
    void finalize();
    size_t estimated_size() const { return sizeof(MySQLConnection) + statement_shapes_.size() * 64; }

    // False with `error_name` when the socket could not be opened.
    bool open(std::string& error_name) { return connection_->open(error_name); }
    bool tls_context_failed() const { return connection_->tls_context_failed(); }
    void adopt_wrapper(JSC::JSObject* wrapper);
    bool start(std::unique_ptr<sql::mysql::Query> query, sql::mysql::Failure& failure) { return connection_->run(std::move(query), failure); }
    // Rejects the query through the adapter's callback.
    void query_failed_now(MySQLQuery& query, const sql::mysql::Failure& failure);

    // sql::mysql::Listener
    void connected() override;
    bool row(sql::mysql::Query& query, const sql::mysql::Statement& statement, std::span<const sql::DataCell> cells) override;
    void result(sql::mysql::Query& query, const sql::mysql::ResultInfo& info) override;
    void query_failed(sql::mysql::Query& query, const sql::mysql::Failure& failure) override;
    void closed(const sql::mysql::Failure& failure) override;
    void hold_loop(bool on) override;
    bool defer_flush() override { return true; }
    void want_turn_flush(bool on) override;
    void enter_event() override;
    void exit_event() override;

private:
    struct StatementShape {
        uint32_t version = 0;
        sql_script::RowShape shape;
    };

    JSC::JSObject* wrapper() const { return finalized_ ? nullptr : wrapper_.get(); }
    JSC::JSValue queries_value();
    // The shape rows of `statement` are built with; null when it could not be made.
    const sql_script::RowShape* shape_for(MySQLQuery& query, const sql::mysql::Statement& statement);
    void call_settler(sql_script::QueryCallback which, const EncodedJSValue* arguments, size_t count);
    void update_strength();

    Host::GlobalObject* global_;
    std::unique_ptr<sql::mysql::Connection> connection_;
    net::TurnFlush turn_flush_;
    // Prepared statements by their server id, which a connection never reuses.
    std::unordered_map<uint32_t, StatementShape> statement_shapes_;
    JSC::Weak<JSC::JSObject> wrapper_;
    JSC::Strong<JSC::JSObject> strong_wrapper_;
    // The exception a row build left, which becomes its query's error.
    JSC::Strong<JSC::Unknown> row_exception_;
    bool finalized_ = false;
    bool holding_ = false;
    bool wants_hold_ = false; // the connection's own wish, which `unref` overrides
    bool unreferenced_ = false;
    bool closed_ = false;
};

// The MySQL binding object of internal:sql/mysql (`@lazy(mysql_binding)`).
JSC::JSValue create_mysql_binding(Host::GlobalObject* global);
// Its two classes; once at start-up.
void register_mysql_classes();

} // namespace kiv::mysql_script
