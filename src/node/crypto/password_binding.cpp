// Kiv.password: hash and verify return promises and run on the worker pool; hashSync and
// verifySync run on the script thread. The computation is password_cores.h.

#include "node/crypto/password_binding.h"

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "node/crypto/password_cores.h"
#include "base/secret_text.h"
#include "sys/thread_pool.h"
#include "vm/event_loop.h"
#include "vm/gated_pool_answer.h"
#include "vm/deferred_work.h"
#include "vm/virtual_machine.h"

namespace kiv::node_crypto {

namespace {

using JSC::JSValue;
using password::Algorithm;
using password::Failure;

// algorithm_name passes this whole sentence in the slot where the other calls give an expected
// type such as "string".
constexpr std::string_view unknown_algorithm =
    "unknown algorithm, expected one of: \"bcrypt\", \"argon2id\", \"argon2d\", \"argon2i\" (default is \"argon2id\")";

// Copies of secrets are wiped before they go.
using SecretBytes = SecretText;

// Accepts primitive strings, String objects and instances of String subclasses. The distinction
// matters in read_options, where any other object is taken as a set of options.
bool is_string_like(JSValue value)
{
    return value.isString() || (value.isObject() && (value.getObject()->type() == JSC::StringObjectType || value.getObject()->type() == JSC::DerivedStringObjectType));
}

// False means the value gave no bytes and `out` is unchanged, so the caller can try another
// reading. The bytes are copied because a pool job may run after script has changed or dropped the
// buffer.
bool copy_view(JSC::JSGlobalObject* global, JSValue value, std::string& out)
{
    ArrayBufferViewRecord view;
    if (!JSValue__asArrayBuffer(bridge::encode(value), global, &view))
        return false;
    out.assign(reinterpret_cast<const char*>(view.ptr), view.byte_len);
    return true;
}

// Any value: bytes of a buffer, else its string conversion as UTF-8. False with an exception.
bool read_any(JSC::JSGlobalObject* global, JSValue value, SecretBytes& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (value.isObject() && copy_view(global, value, out.bytes))
        return true;
    // The conversion can run script, for example an object's own toString, so it may throw and has
    // to be checked before the text is used.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out.bytes = bridge::utf8_from_string(text);
    return true;
}

// A string, String object or buffer; anything else is refused with the function's message.
bool read_string_or_buffer(JSC::JSGlobalObject* global, JSValue value, std::string_view argument, std::string_view function, SecretBytes& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (is_string_like(value)) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        out.bytes = bridge::utf8_from_string(text);
        return true;
    }
    if (value.isObject() && copy_view(global, value, out.bytes))
        return true;
    // Numbers, null, undefined and plain objects end here, whereas read_any turns them into text.
    // hashSync and verifySync are therefore stricter about their arguments than hash and verify.
    JSGlobalObject::throw_invalid_argument_type(global, function, argument, "string or TypedArray");
    return false;
}

// Throws an ordinary Error with this message. Creating the error can itself come back empty, and
// then there is no value to throw.
void throw_plain(JSC::JSGlobalObject* global, std::string_view message)
{
    if (EncodedJSValue error = JSGlobalObject::create_error_instance(global, message))
        JSGlobalObject::throw_value(global, error);
}

// Resolves a name by exact, case-sensitive match, so "Bcrypt" is refused. `out` is written only on
// success, and false means that an exception was raised. `function` only names the caller in the
// error.
bool algorithm_name(JSC::JSGlobalObject* global, JSValue value, std::string_view function, Algorithm& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!is_string_like(value)) {
        JSGlobalObject::throw_invalid_argument_type(global, function, "algorithm", "string");
        return false;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    auto known = password::algorithm_from_name(bridge::utf8_from_string(text));
    if (!known) {
        JSGlobalObject::throw_invalid_argument_type(global, function, "algorithm", unknown_algorithm);
        return false;
    }
    out = *known;
    return true;
}

// An optional numeric option: absent, undefined, null or "" keep `value`; otherwise a number, ToInt32.
bool read_cost(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, int32_t& value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // An option may be a getter, so reading it can run script and throw.
    JSValue given = options->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (given.isUndefinedOrNull() || (given.isString() && !asString(given)->length()))
        return true;
    if (!given.isNumber()) {
        JSGlobalObject::throw_invalid_argument_type(global, "hash", std::string_view(name.characters(), name.length()), "number");
        return false;
    }
    // ToInt32 drops the fraction, so 12.9 becomes 12, and it turns NaN into 0, which the range
    // checks in read_options then refuse.
    value = given.toInt32(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// The algorithm argument of hash/hashSync: a name, or an options object.
bool read_options(JSC::JSGlobalObject* global, JSValue value, password::Options& options)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Start from the defaults, which stay in force when the argument is absent, undefined or null.
    options = {};
    if (value.isUndefinedOrNull())
        return true;
    // Numbers, booleans and symbols stop here. An empty string passes this test and is then
    // refused by algorithm_name as an unknown name.
    if (!value.isString() && !value.isObject()) {
        JSGlobalObject::throw_invalid_argument_type(global, "hash", "algorithm", "string");
        return false;
    }
    if (is_string_like(value))
        return algorithm_name(global, value, "hash", options.algorithm);
    JSC::JSObject* object = value.getObject();
    JSValue name = object->get(global, JSC::Identifier::fromString(vm, "algorithm"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // An options object has to name its algorithm: `{ timeCost: 3 }` is refused and does not fall
    // back to the default. Testing for it here lets the error speak of options.algorithm.
    if (name.isUndefinedOrNull() || (name.isString() && !asString(name)->length())) {
        JSGlobalObject::throw_invalid_argument_type(global, "hash", "options.algorithm", "string");
        return false;
    }
    if (!algorithm_name(global, name, "hash", options.algorithm))
        return false;
    // Only the chosen algorithm's options are read: bcrypt ignores timeCost and memoryCost, and
    // the Argon2 variants ignore cost.
    if (options.algorithm == Algorithm::bcrypt) {
        int32_t cost = 10;
        if (!read_cost(global, object, "cost"_s, cost))
            return false;
        // The range is checked on the signed value, before the cast to uint8_t, which would fold
        // 266 into 10.
        if (cost < 4 || cost > 31) {
            throw_plain(global, "Rounds must be between 4 and 31");
            return false;
        }
        options.bcrypt_cost = uint8_t(cost);
        return true;
    }
    // The memory cost counts blocks of 1024 bytes, so the default of 65536 asks for 64 MiB. The
    // minimum of 8 tested below is also the least that the core's validate accepts.
    int32_t time_cost = 2, memory_cost = 65536;
    if (!read_cost(global, object, "timeCost"_s, time_cost) || !read_cost(global, object, "memoryCost"_s, memory_cost))
        return false;
    if (time_cost < 1) {
        throw_plain(global, "Time cost must be greater than 0");
        return false;
    }
    if (memory_cost < 8) {
        throw_plain(global, "Memory cost must be at least 8");
        return false;
    }
    options.time_cost = uint32_t(time_cost);
    options.memory_cost = uint32_t(memory_cost);
    return true;
}

// verify's algorithm: none when absent, undefined or null.
bool read_verify_algorithm(JSC::JSGlobalObject* global, JSValue value, Algorithm& out)
{
    // Algorithm::none makes password::verify work out the scheme from the start of the stored
    // string.
    out = Algorithm::none;
    if (value.isUndefinedOrNull())
        return true;
    return algorithm_name(global, value, "verify", out);
}

// An Error with the message "Password <operation> failed with error "<name>"" and code PASSWORD_<NAME>.
JSValue password_error(JSC::JSGlobalObject* global, const char* name, std::string_view operation)
{
    std::string message = "Password " + std::string(operation) + " failed with error \"" + name + "\"";
    std::string code = "PASSWORD";
    // Each capital starts a new word, and the first one supplies the underscore after the prefix:
    // WeakParameters becomes PASSWORD_WEAK_PARAMETERS. Subtracting 32 turns an ASCII lower-case
    // letter into its capital.
    for (const char* c = name; *c; c++) {
        if (*c >= 'A' && *c <= 'Z')
            code += '_', code += *c;
        else if (*c >= 'a' && *c <= 'z')
            code += char(*c - 32);
        else
            code += *c;
    }
    JSC::JSObject* error = bridge::create_error_with_code(global, JSC::ErrorType::Error, WTF::String::fromUTF8(code), WTF::String::fromUTF8(message));
    // Creating the error can fail. The empty value tells callers to test it before they throw or
    // reject with it.
    return error ? JSValue(error) : JSValue();
}

// A pool job: the computation on a worker, the promise settled on the script thread.
struct PasswordJob {
    ThreadPoolTask task;  // first: the pool's node
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    // Keeps the promise alive while the job waits in native memory, where the collector would not
    // find a bare pointer.
    Strong promise;
    bool verifying = false;
    SecretBytes password, stored;
    password::Options options;
    Algorithm algorithm = Algorithm::none;
    // work fills either this or `verified`, as `verifying` selects, and answer has to read the
    // same one.
    std::variant<std::string, Failure> hashed;
    std::variant<bool, Failure> verified;

    // Runs off the script thread, so it uses only the copies held in the job and touches no engine
    // value. The password and the stored hash are wiped as soon as the result exists, since answer
    // needs nothing else.
    void work()
    {
        if (verifying)
            verified = password::verify(password.span(), stored.bytes, algorithm);
        else
            hashed = password::hash(password.span(), options);
        abandon();
    }

    // Also the end of a job whose VM exited: the job stays in memory, its secrets do not.
    void abandon()
    {
        password.wipe();
        stored.wipe();
    }

    void answer()
    {
        // Pairs with ref_concurrently in schedule. It comes before the early return below, so the
        // count is given back even when the VM is terminating and the promise stays unsettled.
        global->virtualMachine()->event_loop->unref_concurrently();
        JSC::VM& vm = global->vm();
        if (vm.hasPendingTerminationException())
            return;
        auto* target = JSC::jsCast<JSC::JSPromise*>(bridge::decode(promise.get()));
        const Failure* failure = verifying ? std::get_if<Failure>(&verified) : std::get_if<Failure>(&hashed);
        if (failure) {
            JSValue error = password_error(global, failure->name, verifying ? "verification" : "hashing");
            if (error)
                JSPromise__reject(target, global, bridge::encode(error));
        } else if (verifying) {
            JSPromise__resolve(target, global, bridge::encode(JSC::jsBoolean(std::get<bool>(verified))));
        } else {
            const std::string& text = std::get<std::string>(hashed);
            // Both hash formats consist of ASCII characters, so reading the text as Latin-1 loses
            // nothing.
            JSPromise__resolve(target, global, bridge::encode(JSC::jsString(vm, WTF::String::fromLatin1(text.c_str()))));
        }
    }
};

// Hands a filled job to the pool and returns its pending promise. Ownership leaves the unique_ptr
// at release, so whatever the worker or answer needs must be set before the last call, and nothing
// here may touch the job after it.
JSValue schedule(JSC::JSGlobalObject* lexical, std::unique_ptr<PasswordJob> job)
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    JSC::JSPromise* promise = JSPromise__create(lexical);
    job->promise.set(lexical, bridge::encode(promise));
    job->task.callback = &run_gated_pool_job<PasswordJob>;
    job->answer_gate.take(global->virtualMachine());
    job->global = global;
    // Counted before the hand-over, so that the matching unref_concurrently in answer cannot come
    // first.
    global->virtualMachine()->event_loop->ref_concurrently();
    ThreadPool::schedule(&job.release()->task);
    return promise;
}

// Bad arguments throw from the call itself; only a failure of the computation rejects the promise.
// The options are read before the password, so a bad algorithm is the error reported when both are
// wrong.
JSC_DEFINE_HOST_FUNCTION(passwordHash, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_not_enough_arguments(global, "hash", 1, 0);
        return {};
    }
    auto job = std::make_unique<PasswordJob>();
    if (!read_options(global, frame->argument(1), job->options))
        return {};
    if (!read_any(global, frame->argument(0), job->password))
        return {};
    // Hashing treats an empty password as an error, while verifying answers false for one.
    if (job->password.bytes.empty()) {
        throw_plain(global, "password must not be empty");
        return {};
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(schedule(global, std::move(job))));
}

// Takes the same steps as passwordHash without a job. The password must be a string or a buffer,
// and a failed computation is thrown with the message and code that the promise would have been
// rejected with.
JSC_DEFINE_HOST_FUNCTION(passwordHashSync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_not_enough_arguments(global, "hash", 1, 0);
        return {};
    }
    password::Options options;
    if (!read_options(global, frame->argument(1), options))
        return {};
    SecretBytes secret;
    if (!read_string_or_buffer(global, frame->argument(0), "password", "hash", secret))
        return {};
    if (secret.bytes.empty()) {
        throw_plain(global, "password must not be empty");
        return {};
    }
    auto result = password::hash(secret.span(), options);
    if (auto* failure = std::get_if<Failure>(&result)) {
        if (JSValue error = password_error(global, failure->name, "hashing"))
            JSGlobalObject::throw_value(global, bridge::encode(error));
        return {};
    }
    return JSValue::encode(JSC::jsString(global->vm(), WTF::String::fromLatin1(std::get<std::string>(result).c_str())));
}

JSC_DEFINE_HOST_FUNCTION(passwordVerify, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_not_enough_arguments(global, "verify", 2, 0);
        return {};
    }
    auto job = std::make_unique<PasswordJob>();
    job->verifying = true;
    // Read before the shortcut for empty input, so an unknown algorithm name throws even where the
    // answer would have been false.
    if (!read_verify_algorithm(global, frame->argument(2), job->algorithm))
        return {};
    if (!read_any(global, frame->argument(0), job->password) || !read_any(global, frame->argument(1), job->stored))
        return {};
    // There is nothing to compute, so the pool is not used, but the caller still gets a promise,
    // already resolved with false.
    if (job->stored.bytes.empty() || job->password.bytes.empty()) {
        JSC::JSPromise* promise = JSPromise__create(global);
        JSPromise__resolve(promise, global, bridge::encode(JSC::jsBoolean(false)));
        RELEASE_AND_RETURN(scope, JSValue::encode(promise));
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(schedule(global, std::move(job))));
}

JSC_DEFINE_HOST_FUNCTION(passwordVerifySync, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_not_enough_arguments(global, "verify", 2, 0);
        return {};
    }
    Algorithm algorithm;
    if (!read_verify_algorithm(global, frame->argument(2), algorithm))
        return {};
    SecretBytes secret, stored;
    // The first refusal ends the chain with its exception pending, so the second argument is not
    // converted after the first has failed.
    if (!read_string_or_buffer(global, frame->argument(0), "password", "verify", secret)
        || !read_string_or_buffer(global, frame->argument(1), "hash", "verify", stored))
        return {};
    // This follows the type checks, so an empty string gives false while undefined has already
    // thrown.
    if (secret.bytes.empty() || stored.bytes.empty())
        return JSValue::encode(JSC::jsBoolean(false));
    auto result = password::verify(secret.span(), stored.bytes, algorithm);
    if (auto* failure = std::get_if<Failure>(&result)) {
        if (JSValue error = password_error(global, failure->name, "verification"))
            JSGlobalObject::throw_value(global, bridge::encode(error));
        return {};
    }
    return JSValue::encode(JSC::jsBoolean(std::get<bool>(result)));
}

JSValue make_password(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    struct Member {
        ASCIILiteral name;
        JSC::NativeFunction::Ptr function;
    } members[] = {
        { "hash"_s, passwordHash },
        { "hashSync"_s, passwordHashSync },
        { "verify"_s, passwordVerify },
        { "verifySync"_s, passwordVerifySync },
    };
    for (const Member& member : members) {
        // The 2 is the `length` that each function reports to script. The optional third argument
        // of verify and verifySync is not counted in it.
        auto* function = JSC::JSFunction::create(vm, global, 2, member.name, member.function, JSC::ImplementationVisibility::Public);
        object->putDirect(vm, JSC::Identifier::fromString(vm, member.name), function);
    }
    return object;
}

}  // namespace

void register_kiv_password()
{
    Host::register_kiv_lazy("password", make_password);
}

}  // namespace kiv::node_crypto
