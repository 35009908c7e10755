// V8 values of the built-in kinds addons make and read: dates, regular expressions, promises with
// their resolvers, JSON, and private symbols with the private properties keyed by them.

#include "napi/v8_shim.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/RegExpObject.h>

#include <map>
#include <string>

namespace kiv::v8shim {
namespace {

// Maps the V8 calls for dates, regular expressions, promises, JSON and privates onto
// JavaScriptCore cells. A handle arrives as a pointer to a tagged word; helpers such as
// `promise_of` resolve it to a cell of the expected class and end in `fatal` on a mismatch, and
// results leave through `local` as handles in the open scope. Operations that compile, parse,
// stringify or settle a promise do not start while an exception is pending, and hand a new one to
// `route_exception` before reporting an empty result. Private symbols made by name are kept in a
// per-thread map, so the same name gives the same key again.
Host::GlobalObject* global_of(v8::Local<v8::Context> context)
{
    return JSC::jsCast<Host::GlobalObject*>(cell_of(*context));
}

// Serves promises and resolvers alike, since both handle types designate the same JSPromise cell.
JSC::JSPromise* promise_of(const void* self)
{
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(cell_of(self));
    if (!promise)
        fatal("a V8 promise handle refers to something that is not a promise");
    return promise;
}

JSC::JSObject* object_of(const void* self)
{
    JSC::JSCell* cell = cell_of(self);
    if (!cell->isObject())
        fatal("a V8 object handle refers to something that is not an object");
    return JSC::asObject(cell);
}

// A private symbol: its key never shows in script (not in keys, not reachable by a symbol).
JSC::Identifier private_key(JSC::VM& vm, const void* handle)
{
    // The key is the symbol's unique id, not its description, so two privates with the same
    // description name two different properties.
    auto* symbol = JSC::jsDynamicCast<JSC::Symbol*>(cell_of(handle));
    if (!symbol)
        fatal("a V8 private handle refers to something that is not a private symbol");
    return JSC::Identifier::fromUid(symbol->privateName().uid());
}

// ForApi's names, one symbol each per thread (the interface keeps them for the process).
std::map<std::string, JSC::Strong<JSC::Symbol>>& api_privates()
{
    // Thread-local because the symbols are cells of the VM that runs on this thread; the Strong
    // handles keep them alive while no addon handle refers to them.
    static thread_local std::map<std::string, JSC::Strong<JSC::Symbol>> names;
    return names;
}

}  // namespace
}  // namespace kiv::v8shim

using namespace kiv::v8shim;

v8::MaybeLocal<v8::Value> v8::Date::New(v8::Local<v8::Context> context, double time)
{
    auto* global = global_of(context);
    return local<v8::Value>(internals_of(global), JSC::DateInstance::create(global->vm(), global->dateStructure(), time));
}

double v8::Date::ValueOf() const
{
    auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(cell_of(this));
    if (!date)
        fatal("v8::Date::ValueOf called on a value that is not a date");
    return date->internalNumber();
}

// Regular expressions: V8's flag bits and the engine's, one for one.
namespace {

// Read in both directions: `New` turns V8 bits into engine flags, `GetFlags` turns them back. A
// flag missing here would be dropped silently both ways.
constexpr std::pair<int, JSC::Yarr::Flags> regexp_flags[] = {
    { v8::RegExp::kGlobal, JSC::Yarr::Flags::Global },
    { v8::RegExp::kIgnoreCase, JSC::Yarr::Flags::IgnoreCase },
    { v8::RegExp::kMultiline, JSC::Yarr::Flags::Multiline },
    { v8::RegExp::kSticky, JSC::Yarr::Flags::Sticky },
    { v8::RegExp::kUnicode, JSC::Yarr::Flags::Unicode },
    { v8::RegExp::kDotAll, JSC::Yarr::Flags::DotAll },
    { v8::RegExp::kHasIndices, JSC::Yarr::Flags::HasIndices },
    { v8::RegExp::kUnicodeSets, JSC::Yarr::Flags::UnicodeSets },
};

JSC::RegExpObject* regexp_of(const void* self)
{
    auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(cell_of(self));
    if (!regexp)
        fatal("a V8 regular expression handle refers to something that is not a regular expression");
    return regexp;
}

}  // namespace

v8::MaybeLocal<v8::RegExp> v8::RegExp::New(v8::Local<v8::Context> context, v8::Local<v8::String> pattern, v8::RegExp::Flags flags)
{
    auto* global = global_of(context);
    GlobalInternals* internals = internals_of(global);
    JSC::VM& vm = global->vm();
    // An exception already pending would be mistaken for one raised by this pattern, so nothing is
    // compiled.
    if (vm.exceptionForInspection())
        return {};
    OptionSet<JSC::Yarr::Flags> engine_flags;
    // For example kGlobal | kIgnoreCase matches the first two rows and yields the engine set {
    // Global, IgnoreCase }.
    for (auto [bit, flag] : regexp_flags) {
        if (flags & bit)
            engine_flags.add(flag);
    }
    JSC::JSValue source = value_of(pattern);
    JSC::RegExp* regexp = JSC::RegExp::create(vm, source.isString() ? JSC::asString(source)->value(global) : WTF::emptyString(), engine_flags);
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Creation gives a RegExp even for a bad pattern such as "(", with the error recorded inside
    // it. It has to be thrown here, before an object is built around an unusable expression.
    if (!regexp->isValid()) {
        JSC::throwException(global, scope, regexp->errorToThrow(global));
        // Tells the engine's exception checking that this scope is done with the exception, which
        // `route_exception` now passes to an open TryCatch or leaves pending for script.
        scope.release();
        route_exception(internals);
        return {};
    }
    return local<v8::RegExp>(internals, JSC::RegExpObject::create(vm, global->regExpStructure(), regexp));
}

v8::MaybeLocal<v8::RegExp> v8::RegExp::NewWithBacktrackLimit(v8::Local<v8::Context> context, v8::Local<v8::String> pattern, v8::RegExp::Flags flags, uint32_t)
{
    return New(context, pattern, flags);
}

// There is no context parameter, so the global object comes from the expression itself. The text
// is the escaped form script sees as `source`: the pattern a/b reads back as a\/b.
v8::Local<v8::String> v8::RegExp::GetSource() const
{
    JSC::RegExpObject* regexp = regexp_of(this);
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(regexp->globalObject());
    return local<v8::String>(internals_of(global), JSC::jsString(global->vm(), regexp->regExp()->escapedPattern()));
}

v8::RegExp::Flags v8::RegExp::GetFlags() const
{
    OptionSet<JSC::Yarr::Flags> engine_flags = regexp_of(this)->regExp()->flags();
    int flags = kNone;
    for (auto [bit, flag] : regexp_flags) {
        if (engine_flags.contains(flag))
            flags |= bit;
    }
    return static_cast<Flags>(flags);
}

// The resolver is the promise itself, as in V8.
v8::MaybeLocal<v8::Promise::Resolver> v8::Promise::Resolver::New(v8::Local<v8::Context> context)
{
    auto* global = global_of(context);
    return local<v8::Promise::Resolver>(internals_of(global), JSC::JSPromise::create(global->vm(), global->promiseStructure()));
}

// Makes a second handle to the same cell, so settling the resolver settles the promise returned
// here.
v8::Local<v8::Promise> v8::Promise::Resolver::GetPromise()
{
    JSC::JSPromise* promise = promise_of(this);
    return local<v8::Promise>(internals_of(JSC::jsCast<kiv::Host::GlobalObject*>(promise->globalObject())), promise);
}

v8::Maybe<bool> v8::Promise::Resolver::Resolve(v8::Local<v8::Context> context, v8::Local<v8::Value> value)
{
    auto* global = global_of(context);
    GlobalInternals* internals = internals_of(global);
    if (global->vm().exceptionForInspection())
        return v8::Nothing<bool>();
    // Resolving with an object looks up its `then`, which can run script and throw; hence the
    // check after the call as well as the one before it.
    promise_of(this)->resolve(global, value_of(value));
    if (route_exception(internals))
        return v8::Nothing<bool>();
    return v8::Just(true);
}

v8::Maybe<bool> v8::Promise::Resolver::Reject(v8::Local<v8::Context> context, v8::Local<v8::Value> value)
{
    auto* global = global_of(context);
    GlobalInternals* internals = internals_of(global);
    if (global->vm().exceptionForInspection())
        return v8::Nothing<bool>();
    promise_of(this)->reject(global, value_of(value));
    if (route_exception(internals))
        return v8::Nothing<bool>();
    return v8::Just(true);
}

v8::Promise::PromiseState v8::Promise::State()
{
    JSC::JSPromise* promise = promise_of(this);
    // The engine's three states map one to one; with pending and fulfilled handled, the default
    // case is the rejected one.
    switch (promise->status(promise->vm())) {
    case JSC::JSPromise::Status::Pending:
        return kPending;
    case JSC::JSPromise::Status::Fulfilled:
        return kFulfilled;
    default:
        return kRejected;
    }
}

v8::Local<v8::Value> v8::Promise::Result()
{
    JSC::JSPromise* promise = promise_of(this);
    return local<v8::Value>(internals_of(JSC::jsCast<kiv::Host::GlobalObject*>(promise->globalObject())), promise->result(promise->vm()));
}

v8::MaybeLocal<v8::Value> v8::JSON::Parse(v8::Local<v8::Context> context, v8::Local<v8::String> json_string)
{
    auto* global = global_of(context);
    GlobalInternals* internals = internals_of(global);
    JSC::JSValue text = value_of(json_string);
    // Text that is not a string gives an empty result with no exception raised.
    if (!text.isString() || global->vm().exceptionForInspection())
        return {};
    JSC::JSValue result = JSC::JSONParseWithException(global, JSC::asString(text)->value(global));
    // `route_exception` stands first so that it runs whatever the result is; malformed text such
    // as "{" ends here with a SyntaxError routed.
    if (route_exception(internals) || !result)
        return {};
    return local<v8::Value>(internals, result);
}

v8::MaybeLocal<v8::String> v8::JSON::Stringify(v8::Local<v8::Context> context, v8::Local<v8::Value> json_object, v8::Local<v8::String> gap)
{
    auto* global = global_of(context);
    GlobalInternals* internals = internals_of(global);
    if (global->vm().exceptionForInspection())
        return {};
    // An empty gap handle becomes undefined, which JSON.stringify takes as no indentation.
    JSC::JSValue indent = gap.IsEmpty() ? JSC::jsUndefined() : value_of(gap);
    WTF::String text = JSC::JSONStringify(global, value_of(json_object), indent);
    // A null string without an exception means the value has no JSON form, as with undefined or a
    // function. An empty result therefore does not prove that something was thrown.
    if (route_exception(internals) || text.isNull())
        return {};
    return local<v8::String>(internals, JSC::jsString(global->vm(), text));
}

v8::Local<v8::Private> v8::Private::New(v8::Isolate* isolate, v8::Local<v8::String> name)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::VM& vm = internals->vm();
    WTF::String description = name.IsEmpty() ? WTF::emptyString() : JSC::asString(value_of(name))->value(internals->global);
    // A new PrivateName has its own identity, so calling this twice with one name gives two
    // unrelated keys; `ForApi` is the variant that shares them.
    JSC::PrivateName key(JSC::PrivateName::Description, description);
    return local<v8::Private>(internals, JSC::Symbol::create(vm, key.uid()));
}

v8::Local<v8::Private> v8::Private::ForApi(v8::Isolate* isolate, v8::Local<v8::String> name)
{
    GlobalInternals* internals = internals_of(isolate);
    WTF::String name_text = JSC::asString(value_of(name))->value(internals->global);
    // The map is keyed by the UTF-8 text of the name, so equal names held in different string
    // cells find the same entry.
    std::string key = name_text.utf8().toStdString();
    auto& names = api_privates();
    auto found = names.find(key);
    // The first request creates the symbol and roots it in the map; later ones only wrap the
    // stored symbol in a new handle.
    if (found == names.end()) {
        JSC::JSValue made = value_of(New(isolate, name));
        found = names.emplace(key, JSC::Strong<JSC::Symbol>(internals->vm(), JSC::asSymbol(made))).first;
    }
    return local<v8::Private>(internals, found->second.get());
}

v8::Maybe<bool> v8::Object::SetPrivate(v8::Local<v8::Context> context, v8::Local<v8::Private> key, v8::Local<v8::Value> value)
{
    JSC::JSObject* object = object_of(this);
    JSC::VM& vm = object->vm();
    // A direct put defines the property on the object itself, bypassing setters and the prototype
    // chain. DontEnum keeps it out of enumeration.
    object->putDirect(vm, private_key(vm, *key), value_of(value), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return v8::Just(true);
}

// Looks at the object's own properties only. A missing key reads as undefined, just like a stored
// undefined; `HasPrivate` tells the two apart.
v8::MaybeLocal<v8::Value> v8::Object::GetPrivate(v8::Local<v8::Context> context, v8::Local<v8::Private> key)
{
    JSC::JSObject* object = object_of(this);
    JSC::VM& vm = object->vm();
    JSC::JSValue value = object->getDirect(vm, private_key(vm, *key));
    return local<v8::Value>(internals_of(global_of(context)), value ? value : JSC::jsUndefined());
}

v8::Maybe<bool> v8::Object::HasPrivate(v8::Local<v8::Context> context, v8::Local<v8::Private> key)
{
    JSC::JSObject* object = object_of(this);
    JSC::VM& vm = object->vm();
    // `getDirect` gives an empty value for a missing key, and only that converts to false; a
    // stored undefined or 0 still counts as present.
    return v8::Just(static_cast<bool>(object->getDirect(vm, private_key(vm, *key))));
}

v8::Maybe<bool> v8::Object::DeletePrivate(v8::Local<v8::Context> context, v8::Local<v8::Private> key)
{
    JSC::JSObject* object = object_of(this);
    JSC::VM& vm = object->vm();
    return v8::Just(JSC::JSCell::deleteProperty(object, global_of(context), private_key(vm, *key)));
}
