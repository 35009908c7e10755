/*
 * Builds the `Kiv` object from a fixed table of rows and a parallel array of natives that is
 * filled by registration. Registration finds a row by name, checks its kind and stores a pointer;
 * createKivObject later turns each row that has a native into a function, a lazy placeholder or an
 * accessor. The first read or assignment of a lazy placeholder goes through the custom getter or
 * setter below, and both end in settle(), which swaps the placeholder for a plain data property.
 * Registrations have to come before the object is built, because the natives are consulted only
 * once per row at that point.
 */
#include "engine/kiv_namespace.h"

#include <array>
#include <atomic>

#include <JavaScriptCore/CustomGetterSetter.h>

#include "base/panic.h"
#include "engine/builtin_functions.h"

namespace kiv::Host {

namespace {

using K = KivRowKind;

// A row's position is also its index in `natives`. Names must be unique, because the lookups stop
// at the first match. The size has to follow the list: too many rows do not compile, while too few
// would leave rows with an empty name and the kind Function.
constexpr std::array<KivRow, 113> rows = { {
    { "$", K::Lazy, 0 },
    { "Archive", K::Lazy, 0 },
    { "ArrayBufferSink", K::Lazy, 0 },
    { "Cookie", K::LazyReadOnly, 0 },
    { "CookieMap", K::LazyReadOnly, 0 },
    { "CryptoHasher", K::Lazy, 0 },
    { "FFI", K::Lazy, 0 },
    { "FileSystemRouter", K::Lazy, 0 },
    { "Glob", K::Lazy, 0 },
    { "Image", K::Lazy, 0 },
    { "MD4", K::Lazy, 0 },
    { "MD5", K::Lazy, 0 },
    { "SHA1", K::Lazy, 0 },
    { "SHA224", K::Lazy, 0 },
    { "SHA256", K::Lazy, 0 },
    { "SHA384", K::Lazy, 0 },
    { "SHA512", K::Lazy, 0 },
    { "SHA512_256", K::Lazy, 0 },
    { "JSONC", K::Lazy, 0 },
    { "JSON5", K::Lazy, 0 },
    { "JSONL", K::LazyReadOnly, 0 },
    { "markdown", K::Lazy, 0 },
    { "TOML", K::Lazy, 0 },
    { "YAML", K::Lazy, 0 },
    { "Transpiler", K::Lazy, 0 },
    { "embeddedFiles", K::Lazy, 0 },
    { "S3Client", K::Lazy, 0 },
    { "s3", K::Lazy, 0 },
    { "CSRF", K::Lazy, 0 },
    { "allocUnsafe", K::Function, 1 },
    { "argv", K::Lazy, 0 },
    { "build", K::Function, 1 },
    { "concatArrayBuffers", K::Function, 3 },
    { "connect", K::Function, 1 },
    { "cron", K::Lazy, 0 },
    { "cwd", K::LazyHidden, 0 },
    { "color", K::Function, 2 },
    { "deepEquals", K::Function, 2 },
    { "deepMatch", K::Function, 2 },
    { "deflateSync", K::Function, 1 },
    { "dns", K::LazyReadOnly, 0 },
    { "enableANSIColors", K::Lazy, 0 },
    { "env", K::LazyReadOnly, 0 },
    { "escapeHTML", K::Function, 2 },
    { "fetch", K::LazyReadOnly, 0 },
    { "file", K::Function, 1 },
    { "fileURLToPath", K::Function, 1 },
    { "gc", K::Function, 1 },
    { "generateHeapSnapshot", K::Function, 2 },
    { "gunzipSync", K::Function, 1 },
    { "gzipSync", K::Function, 1 },
    { "hash", K::Lazy, 0 },
    { "indexOfLine", K::Function, 1 },
    { "inflateSync", K::Function, 1 },
    { "inspect", K::Lazy, 0 },
    { "isMainThread", K::LazyReadOnly, 0 },
    { "jest", K::HiddenFunction, 1 },
    { "listen", K::Function, 1 },
    { "udpSocket", K::Function, 1 },
    { "main", K::Accessor, 0 },
    { "mmap", K::Function, 1 },
    { "nanoseconds", K::Function, 0 },
    { "openInEditor", K::Function, 1 },
    { "origin", K::LazyReadOnlyHidden, 0 },
    { "version_with_sha", K::LazyReadOnlyHidden, 0 },
    { "password", K::Lazy, 0 },
    { "pathToFileURL", K::Function, 1 },
    { "peek", K::Lazy, 0 },
    { "plugin", K::LazyReadOnly, 0 },
    { "randomUUIDv7", K::Function, 2 },
    { "randomUUIDv5", K::Function, 3 },
    { "readableStreamToArray", K::BuiltinScriptFunction, 1 },
    { "readableStreamToArrayBuffer", K::BuiltinScriptFunction, 1 },
    { "readableStreamToBytes", K::BuiltinScriptFunction, 1 },
    { "readableStreamToBlob", K::BuiltinScriptFunction, 1 },
    { "readableStreamToFormData", K::BuiltinScriptFunction, 1 },
    { "readableStreamToJSON", K::BuiltinScriptFunction, 1 },
    { "readableStreamToText", K::BuiltinScriptFunction, 1 },
    { "registerMacro", K::HiddenFunction, 1 },
    { "resolve", K::Function, 1 },
    { "resolveSync", K::Function, 1 },
    { "revision", K::LazyReadOnly, 0 },
    { "semver", K::LazyReadOnly, 0 },
    { "sql", K::Lazy, 0 },
    { "postgres", K::Lazy, 0 },
    { "SQL", K::Lazy, 0 },
    { "serve", K::Function, 1 },
    { "sha", K::Function, 1 },
    { "shrink", K::Function, 1 },
    { "sliceAnsi", K::Function, 5 },
    { "sleep", K::Function, 1 },
    { "sleepSync", K::Function, 1 },
    { "spawn", K::Function, 1 },
    { "spawnSync", K::Function, 1 },
    { "stderr", K::Lazy, 0 },
    { "stdin", K::Lazy, 0 },
    { "stdout", K::Lazy, 0 },
    { "stringWidth", K::Function, 2 },
    { "stripANSI", K::Function, 1 },
    { "wrapAnsi", K::Function, 3 },
    { "Terminal", K::Lazy, 0 },
    { "unsafe", K::Lazy, 0 },
    { "version", K::LazyReadOnly, 0 },
    { "WebView", K::LazyReadOnly, 0 },
    { "which", K::Function, 1 },
    { "RedisClient", K::Lazy, 0 },
    { "redis", K::Lazy, 0 },
    { "secrets", K::Lazy, 0 },
    { "write", K::Function, 1 },
    { "zstdCompressSync", K::Function, 1 },
    { "zstdDecompressSync", K::Function, 1 },
    { "zstdCompress", K::Function, 1 },
    { "zstdDecompress", K::Function, 1 },
} };

// What each row does, filled at start-up and read without a lock afterwards.
struct RowNative {
    // Null in these fields means not registered. The kind checks at registration let a row have
    // either a function, a lazy callback or a getter and setter, never a mixture.
    std::atomic<KivNativeFunction> function { nullptr };
    std::atomic<KivLazyCallback> lazy { nullptr };
    std::atomic<JSC::GetValueFunc> getter { nullptr };
    std::atomic<JSC::PutValueFunc> setter { nullptr };
};
// Indexed like `rows`. It belongs to the process, so all global objects share the same natives,
// while the values that lazy callbacks make belong to one object each.
std::array<RowNative, rows.size()> natives;

bool is_lazy(KivRowKind kind)
{
    return kind == K::Lazy || kind == K::LazyReadOnly || kind == K::LazyHidden || kind == K::LazyReadOnlyHidden;
}

// Linear search, which is enough for start-up. An unknown name stops the process, so callers can
// use the index without a check.
size_t row_index(std::string_view name)
{
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].name == name)
            return i;
    }
    panic_fmt("the namespace object has no member named %.*s", int(name.size()), name.data());
}

// Engine attributes of a row's final data property or function.
unsigned attributes_of(KivRowKind kind)
{
    using A = JSC::PropertyAttribute;
    // The casts are needed where a single attribute stands alone; combining two with `|` already
    // gives an unsigned.
    switch (kind) {
    case K::Function: return static_cast<unsigned>(A::DontDelete);
    case K::HiddenFunction: return A::DontDelete | A::DontEnum;
    // No attributes at all: writable, enumerable and deletable.
    case K::BuiltinScriptFunction: return 0;
    case K::Lazy: return static_cast<unsigned>(A::DontDelete);
    case K::LazyReadOnly: return A::DontDelete | A::ReadOnly;
    case K::LazyHidden: return A::DontDelete | A::DontEnum;
    case K::LazyReadOnlyHidden: return A::DontDelete | A::ReadOnly | A::DontEnum;
    case K::Accessor: return static_cast<unsigned>(A::DontDelete);
    }
    return 0;
}

// Replaces the lazy placeholder with a plain data property holding `value`.
void settle(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* kiv, JSC::PropertyName name, JSC::JSValue value, unsigned attributes)
{
    JSC::DeletePropertySlot slot;
    // The placeholder is deletable so that it can be replaced; the final property may not be.
    JSC::JSObject::deleteProperty(kiv, global, name, slot);
    // putDirect defines the own property without running setters, so settling from lazyRowSetter
    // does not enter it again.
    kiv->putDirect(vm, name, value, attributes);
}

// Runs on a read of a lazy row that has not settled yet. It finds the row by the property name,
// calls its callback and stores the result, so later reads find a data property and do not come
// here. One getter serves all lazy rows, which is why the name has to be looked up.
JSC_DEFINE_CUSTOM_GETTER(lazyRowGetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue this_value, JSC::PropertyName name))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* kiv = JSC::JSValue::decode(this_value).getObject();
    // The table holds only string names, so a receiver that is not an object, a missing name or a
    // symbol gives undefined.
    if (!kiv || !name.uid() || name.isSymbol())
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::String text = name.uid();
    auto utf8 = text.utf8();
    std::string_view key(utf8.data(), utf8.length());
    // One past the last row stands for not found.
    size_t index = rows.size();
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].name == key) {
            index = i;
            break;
        }
    }
    if (index == rows.size())
        return JSC::JSValue::encode(JSC::jsUndefined());
    KivLazyCallback callback = natives[index].lazy.load(std::memory_order_acquire);
    // The value is made for the global object that owns the namespace object, which may differ
    // from the one whose code is reading.
    GlobalObject* global = defaultGlobalObject(kiv->globalObject());
    if (!callback || !global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue value = callback(global, kiv);
    // When the callback throws, the placeholder stays where it is, so the next read calls the
    // callback again. Settling first would store a value that was never made.
    RETURN_IF_EXCEPTION(scope, {});
    // The row's real attributes come in only here: `version`, for example, becomes read-only and
    // not deletable once it has been read.
    settle(vm, global, kiv, name, value, attributes_of(rows[index].kind));
    return JSC::JSValue::encode(value);
}

JSC_DEFINE_CUSTOM_SETTER(lazyRowSetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue this_value, JSC::EncodedJSValue value, JSC::PropertyName name))
{
    // An assignment before the first read wins over the lazy value, as for a data property.
    JSC::JSObject* kiv = JSC::JSValue::decode(this_value).getObject();
    // There is nothing to settle on when the receiver is not an object, and false reports that the
    // assignment was not done.
    if (!kiv)
        return false;
    settle(lexical->vm(), lexical, kiv, name, JSC::JSValue::decode(value), static_cast<unsigned>(JSC::PropertyAttribute::DontDelete));
    return true;
}

void check_kind(size_t index, bool ok, const char* wanted)
{
    // The name is a string_view, so it is printed with an explicit length and not as a terminated
    // string.
    if (!ok)
        panic_fmt("the namespace member %.*s is not %s", int(rows[index].name.size()), rows[index].name.data(), wanted);
}

}  // namespace

// The span points at a constant table with static storage, so it stays valid for the life of the
// process.
std::span<const KivRow> kiv_rows()
{
    return rows;
}

void register_kiv_function(std::string_view name, KivNativeFunction function)
{
    size_t index = row_index(name);
    KivRowKind kind = rows[index].kind;
    // Built-in script functions register through here too; they differ from the other function
    // kinds in their attributes.
    check_kind(index, kind == K::Function || kind == K::HiddenFunction || kind == K::BuiltinScriptFunction, "a function");
    // The release store pairs with the acquire load in createKivObject. Registering the same name
    // again replaces the earlier function.
    natives[index].function.store(function, std::memory_order_release);
}

void register_kiv_lazy(std::string_view name, KivLazyCallback callback)
{
    size_t index = row_index(name);
    check_kind(index, is_lazy(rows[index].kind), "a lazy property");
    // Loaded twice later: createKivObject tests it to decide on a placeholder, and lazyRowGetter
    // calls it.
    natives[index].lazy.store(callback, std::memory_order_release);
}

void register_kiv_accessor(std::string_view name, JSC::GetValueFunc getter, JSC::PutValueFunc setter)
{
    size_t index = row_index(name);
    check_kind(index, rows[index].kind == K::Accessor, "an accessor");
    // The getter is what createKivObject tests, so an accessor row with a null getter would not
    // appear on the object.
    natives[index].getter.store(getter, std::memory_order_release);
    natives[index].setter.store(setter, std::memory_order_release);
}

JSC::JSObject* createKivObject(GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // Asks for one inline slot per row, but no more than the engine allows in an object; further
    // properties go to out-of-line storage.
    JSC::JSObject* kiv = JSC::constructEmptyObject(global, global->objectPrototype(), rows.size() < JSC::JSFinalObject::maxInlineCapacity ? rows.size() : JSC::JSFinalObject::maxInlineCapacity);
    for (size_t i = 0; i < rows.size(); i++) {
        const KivRow& row = rows[i];
        JSC::Identifier name = JSC::Identifier::fromString(vm, WTF::String(std::span(reinterpret_cast<const LChar*>(row.name.data()), row.name.size())));
        // The function objects are made right away, unlike lazy values, and get their final
        // attributes at once.
        if (auto function = natives[i].function.load(std::memory_order_acquire)) {
            kiv->putDirect(vm, name, JSC::JSFunction::create(vm, global, row.length, name.string(), function, JSC::ImplementationVisibility::Public), attributes_of(row.kind));
        } else if (natives[i].lazy.load(std::memory_order_acquire)) {
            // Hidden rows must be hidden from the start, since the placeholder can be enumerated
            // before anyone reads it. Read-only is left out here, because an assignment has to
            // reach lazyRowSetter, and so is DontDelete, because settle() has to delete the
            // placeholder.
            unsigned hidden = (row.kind == K::LazyHidden || row.kind == K::LazyReadOnlyHidden) ? static_cast<unsigned>(JSC::PropertyAttribute::DontEnum) : 0;
            // CustomValue makes the engine pass the object that holds the property, even when the
            // read came through an object inheriting from it. The getter therefore settles the
            // property on the namespace object itself.
            kiv->putDirectCustomAccessor(vm, name, JSC::CustomGetterSetter::create(vm, lazyRowGetter, lazyRowSetter), JSC::PropertyAttribute::CustomValue | hidden);
        } else if (auto getter = natives[i].getter.load(std::memory_order_acquire)) {
            // Never settles: the registered getter runs on each read, so the member can change
            // over time. It can be made non-deletable at once, since nothing replaces it.
            kiv->putDirectCustomAccessor(vm, name, JSC::CustomGetterSetter::create(vm, getter, natives[i].setter.load(std::memory_order_acquire)), JSC::PropertyAttribute::CustomAccessor | JSC::PropertyAttribute::DontDelete);
        }
    }
    return kiv;
}

void register_kiv_namespace_members();

void register_kiv_namespace()
{
    // The static initialiser runs once per process even if several threads call this, so repeated
    // calls do nothing.
    static const bool registered = [] {
        register_kiv_namespace_members();
        builtins::register_builtin_function_members();
        // The table is read when this callback runs, not now, so other subsystems may register
        // their members before or after this call, as long as the object has not been made.
        register_lazy_value(kiv_object_value_id, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* { return createKivObject(global); });
        // Ties the global name to the slot registered just above, by its id.
        register_lazy_global("Kiv", LazyGlobalKind::Value, kiv_object_value_id);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::Host
