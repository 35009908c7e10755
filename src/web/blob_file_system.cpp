// A file Blob's stat(), delete() and unlink(): node:fs does the work, so the results and errors are
// the ones fs.promises gives (Stats, ENOENT and the like).
#include "web/blob.h"

#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "web/web_classes.h"

namespace kiv::web {

namespace {

using JSC::JSValue;

// Runs stat and removal of a file-backed Blob by calling into node:fs from native code. Blob::stat
// takes the fs.promises route for a path and the callback form of fstat for a descriptor, while
// Blob::remove first has check_writable_file vet the store and then unlinks by path. The helpers
// report failure as an empty value with an exception pending on the caller's scope, and
// as_promise, the last step of both, turns that exception into a rejected promise.
JSC::JSObject* file_system(JSC::JSGlobalObject* global)
{
    // The lookup can end with an exception pending or with no cell, so callers test the exception
    // first and the null pointer second.
    JSC::JSCell* cell = JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(web_slots::blob_file_system);
    return cell ? cell->getObject() : nullptr;
}

// Calls `object[name](argument, ...extra)`; the empty value with an exception pending on failure.
JSValue call_method(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSObject* object, ASCIILiteral name, JSC::MarkedArgumentBuffer& arguments)
{
    JSC::VM& vm = global->vm();
    // A property read can run a getter and throw, so the exception is checked before the result is
    // examined as a callable.
    JSValue method = object->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, {});
    auto call = JSC::getCallData(method);
    if (call.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, makeString("fs."_s, name, " is not a function"_s));
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::call(global, method, call, object, arguments));
}

// fs.promises[name](path).
JSValue promises_call(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral name, const std::string& path)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* fs = file_system(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue promises = fs ? fs->get(global, JSC::Identifier::fromString(vm, "promises"_s)) : JSValue();
    RETURN_IF_EXCEPTION(scope, {});
    // The emptiness test has to come first: with no fs object the value is the empty JSValue,
    // which isObject() must not be asked about.
    if (!promises || !promises.isObject()) {
        JSC::throwTypeError(global, scope, "fs.promises is not available"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, WTF::String::fromUTF8(path.c_str())));
    RELEASE_AND_RETURN(scope, call_method(global, scope, JSC::asObject(promises), name, arguments));
}

// fs.fstat(fd, callback) as a promise (fs.promises has no descriptor form).
JSValue fstat_promise(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, int32_t fd)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* fs = file_system(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (!fs) {
        JSC::throwTypeError(global, scope, "fs is not available"_s);
        return {};
    }
    auto* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    // The collector does not look inside a native lambda's captures, so a strong handle keeps the
    // promise alive until fstat calls back.
    JSC::Strong<JSC::JSPromise> kept(vm, promise);
    auto* callback = JSC::JSNativeStdFunction::create(vm, global, 2, "stat"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) mutable {
        JSValue error = frame->argument(0);
        if (!error.isUndefinedOrNull())
            kept->reject(lexical, error);
        else
            kept->resolve(lexical, frame->argument(1));
        // Drops the root as soon as the promise is settled; otherwise it would last as long as the
        // callback object does.
        kept.clear();
        return JSValue::encode(JSC::jsUndefined());
    });
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsNumber(fd));
    arguments.append(callback);
    // The return value is ignored because the result arrives through the callback; only a
    // synchronous throw matters here.
    call_method(global, scope, fs, "fstat"_s, arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return promise;
}

// A synchronous failure of the fs call becomes the rejection, as fs.promises reports its own.
HostCallResult as_promise(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    if (JSC::Exception* exception = scope.exception()) {
        // A termination must keep unwinding the script, so it stays pending instead of becoming a
        // rejection that script could catch.
        if (global->vm().isTerminationException(exception))
            return HostCallResult::thrown();
        scope.clearException();
        return HostCallResult::ok(JSValue::encode(JSC::JSPromise::rejectedPromise(global, exception->value())));
    }
    return HostCallResult::ok(JSValue::encode(value));
}

}  // namespace

HostCallResult Blob::stat(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // With no store, or one that holds bytes, the caller gets plain undefined rather than a
    // promise.
    if (!store || !store->is_file())
        return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
    // Script run during the fs call could make the Blob let go of its store, so this reference
    // keeps the path valid throughout.
    RefPtr<BlobStore> held = store;
    // For example, a store over descriptor 5 calls fs.fstat(5, callback), and one over "a.txt"
    // calls fs.promises.stat("a.txt").
    JSValue result = held->is_fd() ? fstat_promise(global, scope, held->fd) : promises_call(global, scope, "stat"_s, held->path);
    return as_promise(global, scope, result);
}

// A Blob that can be written or removed: one backed by a file; false with the error thrown.
bool Blob::check_writable_file(JSC::JSGlobalObject* global, JSC::ThrowScope& scope) const
{
    // Tested before is_file(), which would dereference a null store.
    if (!store) {
        JSC::throwException(global, scope, JSC::createError(global, "Cannot write to a detached Blob"_s));
        return false;
    }
    if (!store->is_file()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "Cannot write to a Blob backed by bytes, which are always read-only"_s);
        return false;
    }
    return true;
}

HostCallResult Blob::remove(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // These refusals are thrown synchronously, whereas a failing unlink reaches the caller as a
    // rejection.
    if (!check_writable_file(global, scope))
        return HostCallResult::thrown();
    // A descriptor names no path to remove: the refusal is a rejection, not a fulfilled error.
    if (store->is_fd()) {
        JSValue error = JSValue::decode(JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Is not possible to unlink a file descriptor"));
        return HostCallResult::ok(JSValue::encode(JSC::JSPromise::rejectedPromise(global, error)));
    }
    RefPtr<BlobStore> held = store;
    JSValue result = promises_call(global, scope, "unlink"_s, held->path);
    return as_promise(global, scope, result);
}

}  // namespace kiv::web
