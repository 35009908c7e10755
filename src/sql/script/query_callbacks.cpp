/*
 * Keeps the resolve and reject functions that script hands over for each SQL client and gives them
 * back to native code. The function made by create_init_function stores its two arguments in an
 * array that belongs to the global object, and query_callback reads them from there. Both sides
 * find an entry through slot_of, so the clients don't overwrite each other.
 */
#include "sql/script/query_callbacks.h"

#include "engine/config.h"

#include <mutex>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv::sql_script {

namespace {

using JSC::JSValue;

// One array per global object: MySQL resolve and reject, then PostgreSQL's.
constexpr unsigned callback_count = 4;

// Both enums must count from 0 to stay inside the four slots: values 1 and 1 give 1 * 2 + 1 = 3,
// the last one.
unsigned slot_of(SQLClient client, QueryCallback which) { return unsigned(client) * 2 + unsigned(which); }

// The factory is registered once per process, while the array is made per global object and starts
// as undefined, which query_callback returns until init runs.
JSC::JSArray* callbacks_of(Host::GlobalObject* global)
{
    static std::once_flag once;
    std::call_once(once, [] {
        Host::register_lazy_value(lazy_value::sql_query_callbacks, [](Host::GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, callback_count);
            for (unsigned i = 0; i < callback_count; i++)
                array->putDirectIndex(global, i, JSC::jsUndefined());
            return array;
        });
    });
    return JSC::jsCast<JSC::JSArray*>(global->lazyValue(lazy_value::sql_query_callbacks));
}

JSC::EncodedJSValue store_callbacks(JSC::JSGlobalObject* lexical_global, JSC::CallFrame* frame, SQLClient client)
{
    auto* global = Host::defaultGlobalObject(lexical_global);
    JSC::JSArray* callbacks = callbacks_of(global);
    // A missing argument is stored as undefined, and a second init replaces the first pair.
    callbacks->putDirectIndex(global, slot_of(client, QueryCallback::Resolve), frame->argument(0));
    callbacks->putDirectIndex(global, slot_of(client, QueryCallback::Reject), frame->argument(1));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(initMySQLCallbacks, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return store_callbacks(global, frame, SQLClient::MySQL);
}

JSC_DEFINE_HOST_FUNCTION(initPostgresCallbacks, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return store_callbacks(global, frame, SQLClient::Postgres);
}

} // namespace

JSC::JSFunction* create_init_function(Host::GlobalObject* global, SQLClient client)
{
    JSC::VM& vm = global->vm();
    callbacks_of(global);
    JSC::NativeFunction function = client == SQLClient::MySQL ? initMySQLCallbacks : initPostgresCallbacks;
    return JSC::JSFunction::create(vm, global, 0, "init"_s, function, JSC::ImplementationVisibility::Public);
}

JSValue query_callback(Host::GlobalObject* global, SQLClient client, QueryCallback which)
{
    return callbacks_of(global)->getIndex(global, slot_of(client, which));
}

} // namespace kiv::sql_script
