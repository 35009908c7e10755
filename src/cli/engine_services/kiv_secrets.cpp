/*
 * Stores, reads and deletes secrets through libsecret for script, answering each call with a
 * promise. A call is checked and copied into a job on the script thread, the blocking library call
 * runs on the thread pool, and the job then settles the promise. Argument errors are thrown at
 * once, while store errors become rejections. The library is opened by the first job that runs, so
 * registering or building the object does not touch it. The event loop is referenced before a job
 * is scheduled and unreferenced when it answers, which keeps the process alive in between.
 */
#include "cli/engine_services/kiv_secrets.h"

#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/secret_text.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/gated_pool_answer.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;

enum class Operation : uint8_t { get = 0, set = 1, remove = 2 };
// For get and remove, ok also covers an item that does not exist: libsecret reports that without
// an error, and the job tells it by an empty data or a false deleted.
enum class Outcome : uint8_t { ok = 0, not_found = 1, access_denied = 2, platform_error = 3, user_canceled = 4 };

using WipedText = SecretText;

// libsecret and the two GLib calls it needs, opened once per process and never closed; the
// library is not linked, so a machine without it only loses this store.
struct SecretLibrary {
    // The types come from the libsecret headers at compile time, while the addresses are looked up
    // at run time, so no link dependency arises.
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_wipe) wipe = nullptr;
    decltype(&secret_error_get_quark) secret_error_quark = nullptr;
    decltype(&g_io_error_quark) io_error_quark = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    // True only when all the pointers above were found. Test this rather than a single pointer,
    // because a lookup that stops halfway leaves the earlier ones set.
    bool available = false;
};

// Pool threads may arrive here together: call_once lets one do the loading and makes the others
// wait, so each caller sees a finished table. A failed load is not tried again in this process.
const SecretLibrary& library()
{
    static SecretLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!handle)
            return;
        // Casts the symbol to the type of the slot it is given, so a name paired with the wrong
        // slot would compile and fail only when called.
        auto find = [handle](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            return slot != nullptr;
        };
        // The chain stops at the first missing symbol and leaves available false.
        lib.available = find(lib.lookup, "secret_password_lookup_sync") && find(lib.store, "secret_password_store_sync")
            && find(lib.clear, "secret_password_clear_sync") && find(lib.wipe, "secret_password_wipe")
            && find(lib.secret_error_quark, "secret_error_get_quark") && find(lib.io_error_quark, "g_io_error_quark")
            && find(lib.error_free, "g_error_free");
    });
    return lib;
}

// One secret is one item whose two attributes are the service and the name, as on other systems.
const SecretSchema schema = {
    "kiv.secrets", SECRET_SCHEMA_NONE,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// One call's state, passed from thread to thread and not shared: the script thread fills it,
// work() runs on the pool, and answer() reads the results. Script values may be touched only in
// answer(), so work() leaves its results as plain bytes and flags.
struct SecretsJob {
    ThreadPoolTask task; // first: the pool's node
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    // Keeps the promise alive while only the pool holds the job.
    Strong promise;
    Operation operation = Operation::get;
    WipedText service, name, value;
    Outcome outcome = Outcome::ok;
    std::string message;
    // Optional, so that a stored empty secret (resolves to "") stays distinct from no item
    // (resolves to null).
    std::optional<WipedText> data;
    bool deleted = false;

    // Takes ownership of the error and frees it, so the caller must not use it afterwards. The
    // message is copied first because it belongs to the error.
    void record_error(GError* error)
    {
        const SecretLibrary& lib = library();
        message = error->message ? error->message : "";
        // GLib error codes are unique only within their domain, so the domain is compared along
        // with the code.
        if (error->domain == lib.secret_error_quark() && error->code == SECRET_ERROR_IS_LOCKED)
            outcome = Outcome::access_denied;
        else if (error->domain == lib.io_error_quark() && error->code == G_IO_ERROR_CANCELLED)
            outcome = Outcome::user_canceled;
        else
            outcome = Outcome::platform_error;
        lib.error_free(error);
    }

    void remove_item()
    {
        // GLib requires the error pointer to be null before the call; it is set only on failure.
        GError* error = nullptr;
        // The attributes are name and value pairs ended by a null, and the names must match those
        // in the schema. The result is true only if something was removed.
        deleted = library().clear(&schema, nullptr, &error, "service", service.bytes.c_str(), "account", name.bytes.c_str(), nullptr);
        if (error) {
            deleted = false;
            record_error(error);
        }
    }

    // Runs on a pool thread and may block, for example while the user is asked to unlock the
    // keyring. Failures are recorded in outcome and message, not thrown.
    void work()
    {
        const SecretLibrary& lib = library();
        if (!lib.available) {
            outcome = Outcome::platform_error;
            message = "Security framework not available";
            return;
        }
        GError* error = nullptr;
        switch (operation) {
        case Operation::get: {
            // A null result without an error means no such item: outcome stays ok and data stays
            // empty.
            gchar* found = lib.lookup(&schema, nullptr, &error, "service", service.bytes.c_str(), "account", name.bytes.c_str(), nullptr);
            if (error) {
                record_error(error);
            } else if (found) {
                data.emplace();
                data->bytes.assign(found);
                lib.wipe(found);
            }
            break;
        }
        case Operation::set: {
            // An empty value deletes the item; none to delete is no failure.
            if (value.bytes.empty()) {
                remove_item();
                break;
            }
            // The label is what keyring tools display: service "app" and name "token" give "app
            // token". Lookups go by the attributes, not by this text.
            std::string label = service.bytes + " " + name.bytes;
            // An item with the same attributes is replaced, so setting a secret twice leaves the
            // second value.
            lib.store(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.bytes.c_str(), nullptr, &error, "service", service.bytes.c_str(), "account", name.bytes.c_str(), nullptr);
            if (error)
                record_error(error);
            break;
        }
        case Operation::remove:
            remove_item();
            break;
        }
        value.wipe();
    }

    // The job of an exited VM stays in memory: not the secret it was given or found, nor what it
    // was asked.
    void abandon()
    {
        service.wipe();
        name.wipe();
        value.wipe();
        if (data)
            data->wipe();
    }

    JSValue rejection()
    {
        // Also the code for a missing library, which work() reports as platform_error.
        ErrorCode code = ErrorCode::ERR_SECRETS_PLATFORM_ERROR;
        switch (outcome) {
        case Outcome::not_found: code = ErrorCode::ERR_SECRETS_NOT_FOUND; break;
        case Outcome::access_denied: code = ErrorCode::ERR_SECRETS_ACCESS_DENIED; break;
        case Outcome::user_canceled: code = ErrorCode::ERR_SECRETS_USER_CANCELED; break;
        default: break;
        }
        return bridge::decode(JSGlobalObject::create_error_with_code(global, code, message));
    }

    void answer()
    {
        // Balances the reference taken in secrets_call. It precedes the termination check so that
        // the early return below cannot leave the loop referenced.
        global->virtualMachine()->event_loop->unref_concurrently();
        JSC::VM& vm = global->vm();
        if (vm.hasPendingTerminationException())
            return;
        auto* target = JSC::jsCast<JSC::JSPromise*>(bridge::decode(promise.get()));
        // A successful set keeps this undefined, including one that deleted an item because its
        // value was empty.
        JSValue result = JSC::jsUndefined();
        if (outcome == Outcome::ok) {
            if (operation == Operation::get) {
                result = JSC::jsNull();
                if (data) {
                    // Bytes that are not UTF-8 read as the empty string.
                    WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(data->bytes.data()), data->bytes.size()));
                    result = JSC::jsString(vm, text.isNull() ? WTF::emptyString() : text);
                    data.reset();
                }
            } else if (operation == Operation::remove) {
                result = JSC::jsBoolean(deleted);
            }
        } else if (outcome == Outcome::not_found && operation != Operation::set) {
            result = operation == Operation::get ? JSC::jsNull() : JSC::jsBoolean(false);
        } else {
            JSValue error = rejection();
            if (error)
                JSPromise__reject(target, global, bridge::encode(error));
            return;
        }
        JSPromise__resolve(target, global, bridge::encode(result));
    }
};

bool is_primitive_string(JSValue value)
{
    return value.isString();
}

// Copies a script string out as UTF-8, since the pool thread cannot read script values. Returns
// false with an exception pending when the string cannot be resolved.
bool read_text(JSC::JSGlobalObject* global, JSValue value, WipedText& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::CString utf8 = text.utf8();
    out.bytes.assign(utf8.data(), utf8.length());
    return true;
}

// The job of one call, or null with the exception thrown.
std::unique_ptr<SecretsJob> parse_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Operation operation)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto job = std::make_unique<SecretsJob>();
    job->operation = operation;
    const size_t count = frame->argumentCount();
    // Two call forms are accepted: get("app", "token") or get({ service, name }), with set taking
    // a third string or a value property. The positional form needs all its strings; set("a", "b")
    // has only two, so it falls to the options form and fails because "a" is not an object.
    const size_t positional = operation == Operation::set ? 3 : 2;
    bool done = false;
    if (count >= positional) {
        bool all_strings = true;
        for (size_t i = 0; i < positional; i++)
            all_strings = all_strings && is_primitive_string(frame->uncheckedArgument(i));
        if (all_strings) {
            if (!read_text(global, frame->uncheckedArgument(0), job->service) || !read_text(global, frame->uncheckedArgument(1), job->name))
                return nullptr;
            if (operation == Operation::set && !read_text(global, frame->uncheckedArgument(2), job->value))
                return nullptr;
            done = true;
        }
    }
    if (!done) {
        JSValue options = frame->argument(0);
        if (!options.isObject()) {
            JSGlobalObject::throw_(global, "Expected options to be an object");
            return nullptr;
        }
        JSC::JSObject* object = options.getObject();
        // Property reads can run getters that throw, hence a check after each one. Both are read
        // before either type is tested, so the name getter runs even when service is not a string.
        JSValue service = object->get(global, JSC::Identifier::fromString(vm, "service"_s));
        RETURN_IF_EXCEPTION(scope, nullptr);
        JSValue name = object->get(global, JSC::Identifier::fromString(vm, "name"_s));
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (!service.isString() || !name.isString()) {
            JSGlobalObject::throw_(global, "Expected service and name to be strings");
            return nullptr;
        }
        if (!read_text(global, service, job->service) || !read_text(global, name, job->name))
            return nullptr;
        if (operation == Operation::set) {
            JSValue value = object->get(global, JSC::Identifier::fromString(vm, "value"_s));
            RETURN_IF_EXCEPTION(scope, nullptr);
            if (!value.isString()) {
                JSGlobalObject::throw_(global, value.isUndefinedOrNull()
                    ? "Expected 'value' to be a string. To delete the secret, call secrets.delete instead."
                    : "Expected 'value' to be a string");
                return nullptr;
            }
            if (!read_text(global, value, job->value))
                return nullptr;
            // allowUnrestrictedAccess widens a macOS Keychain item's access list; a Secret
            // Service item has none, so the option is read (its getter runs) and has no effect.
            object->get(global, JSC::Identifier::fromString(vm, "allowUnrestrictedAccess"_s));
            RETURN_IF_EXCEPTION(scope, nullptr);
        }
    }
    // Applies to both call forms. An empty value is let through, because for set it means
    // deletion.
    if (job->service.bytes.empty() || job->name.bytes.empty()) {
        JSGlobalObject::throw_(global, "Expected service and name to not be empty");
        return nullptr;
    }
    return job;
}

JSC::EncodedJSValue secrets_call(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, Operation operation)
{
    // A set without arguments is not caught here; parse_arguments rejects it as lacking an options
    // object.
    if (frame->argumentCount() == 0 && operation != Operation::set) {
        JSGlobalObject::throw_(lexical, operation == Operation::get ? "secrets.get requires an options object" : "secrets.delete requires an options object");
        return {};
    }
    std::unique_ptr<SecretsJob> job = parse_arguments(lexical, frame, operation);
    if (!job)
        return {};
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::JSPromise* promise = JSPromise__create(lexical);
    job->promise.set(lexical, bridge::encode(promise));
    job->global = global;
    job->task.callback = &run_gated_pool_job<SecretsJob>;
    job->answer_gate.take(global->virtualMachine());
    // Must come before scheduling: the pool may finish the job at once, and its answer drops this
    // reference.
    global->virtualMachine()->event_loop->ref_concurrently();
    // Ownership leaves the unique_ptr here, so the job must not be touched after this line.
    ThreadPool::schedule(&job.release()->task);
    return JSValue::encode(promise);
}

JSC_DEFINE_HOST_FUNCTION(secretsGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return secrets_call(global, frame, Operation::get);
}

JSC_DEFINE_HOST_FUNCTION(secretsSet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return secrets_call(global, frame, Operation::set);
}

JSC_DEFINE_HOST_FUNCTION(secretsDelete, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return secrets_call(global, frame, Operation::remove);
}

JSValue make_secrets(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    struct Member {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction::Ptr function;
    } members[] = {
        { "get"_s, 1, secretsGet },
        { "set"_s, 2, secretsSet },
        { "delete"_s, 1, secretsDelete },
    };
    for (const Member& member : members) {
        auto* function = JSC::JSFunction::create(vm, global, member.length, member.name, member.function, JSC::ImplementationVisibility::Public);
        // ReadOnly and DontDelete keep script from replacing or removing the functions.
        object->putDirect(vm, JSC::Identifier::fromString(vm, member.name), function, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
    }
    return object;
}

}  // namespace

void register_kiv_secrets()
{
    Host::register_kiv_lazy("secrets", make_secrets);
}

}  // namespace kiv::cli
