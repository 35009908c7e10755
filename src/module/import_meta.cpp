/*
 * Makes the import.meta object of a module from its key. The key is turned into URL text, the one
 * thing an object stores at creation; path, directory, file name and require function are worked
 * out from it on first read and cached in the object. The properties themselves are accessors and
 * functions on a prototype shared through the structure, which is hidden from script: the object
 * reports a null prototype until script gives it another, and then takes the shared properties as
 * its own. register_import_meta has to run before the first object is made, since it supplies the
 * structures and the hook.
 */
#include "module/import_meta.h"

#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/url_helpers.h"
#include "module/fetch_state.h"
#include "module/script_resolution.h"
#include "vm/process/process_object.h"

namespace kiv::module_loader {

using JSC::JSValue;
// The engine's class-info macro names this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

// The prototype's class carries the same name, so that it too prints as an ImportMeta object. Its
// own prototype is null, as import.meta has none in node: nothing converts it to a string or a
// number (`import(import.meta)` rejects with a TypeError) and Object.prototype's names are not its.
class ImportMetaPrototype final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;

    // Sharing the plain object space is allowed because this class adds no fields to its base. A
    // new field would trip the assertion, and the class would then need a space of its own.
    template<typename CellType, JSC::SubspaceAccess>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        STATIC_ASSERT_ISO_SUBSPACE_SHARABLE(ImportMetaPrototype, Base);
        return &vm.plainObjectSpace();
    }

    static ImportMetaPrototype* create(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
        auto* object = new (NotNull, JSC::allocateCell<ImportMetaPrototype>(vm)) ImportMetaPrototype(vm, structure);
        object->finishCreation(vm);
        return object;
    }

    DECLARE_INFO;

private:
    ImportMetaPrototype(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

const JSC::ClassInfo ImportMetaPrototype::s_info = { "ImportMeta"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ImportMetaPrototype) };

// Gives null for anything but an import.meta object, primitives included. The accessors sit on a
// shared prototype, so `this` is their only way to the object that holds the cached values, and
// each one that uses it has to test for null first.
ImportMetaObject* receiver(JSC::EncodedJSValue this_value)
{
    // Exactly this class: an object that merely inherits from an import.meta object does not pass.
    JSValue value = JSValue::decode(this_value);
    if (!value.isCell() || value.asCell()->classInfo() != ImportMetaObject::info())
        return nullptr;
    return JSC::jsCast<ImportMetaObject*>(value);
}

// `slot` names the ImportMetaObject method that computes or returns the cached value. A foreign
// `this` reads undefined instead of throwing.
#define IMPORT_META_GETTER(function_name, slot)                                                                                \
    JSC_DEFINE_CUSTOM_GETTER(function_name, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName)) \
    {                                                                                                                          \
        ImportMetaObject* meta = receiver(this_value);                                                                         \
        if (!meta)                                                                                                             \
            return JSValue::encode(JSC::jsUndefined());                                                                        \
        return JSValue::encode(meta->slot(global));                                                                            \
    }

IMPORT_META_GETTER(importMetaDirGetter, dir_value)
IMPORT_META_GETTER(importMetaFileGetter, file_value)
IMPORT_META_GETTER(importMetaPathGetter, path_value)
IMPORT_META_GETTER(importMetaUrlGetter, url_value)

#undef IMPORT_META_GETTER

JSC_DEFINE_CUSTOM_GETTER(importMetaRequireGetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::PropertyName))
{
    ImportMetaObject* meta = receiver(this_value);
    if (!meta)
        return JSValue::encode(JSC::jsUndefined());
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // An empty value comes back both when an exception is pending and when no function was made;
    // the exception check has to come first to tell the two apart.
    JSValue value = meta->require_value(global);
    // A failed creation leaves its exception to the reader; a slot without a value reads undefined.
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(value ? value : JSC::jsUndefined());
}

JSC_DEFINE_CUSTOM_SETTER(importMetaRequireSetter, (JSC::JSGlobalObject * global, JSC::EncodedJSValue this_value, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    ImportMetaObject* meta = receiver(this_value);
    if (!meta)
        return false;
    // Strings and symbols are heap cells too, so they replace the function just as an object does.
    // An ignored value still returns true, so the assignment counts as handled.
    JSValue value = JSValue::decode(encoded);
    // Only heap values replace the function; numbers, booleans, null and undefined are ignored.
    if (value.isCell())
        meta->set_require_value(global->vm(), value);
    return true;
}

// Ignores `this` and caches nothing: `env` is looked up on the process object at each read, so a
// replaced `process.env` shows up here as well.
JSC_DEFINE_CUSTOM_GETTER(importMetaEnvGetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    if (!global)
        return JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* process = Process::get(global);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, JSValue::encode(process->get(global, JSC::Identifier::fromString(vm, "env"_s))));
}

// Getter and setter of `main` at once, so that an assignment computes and changes nothing.
JSC_DEFINE_HOST_FUNCTION(importMetaMain, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    if (!global)
        return JSValue::encode(JSC::jsBoolean(false));
    // Computed afresh at each read from two ordinary property lookups, either of which may run
    // script and throw. With path "/app/a.js" and main "/app/index.js" the answer is false, and
    // `isMainThread` is not read.
    JSValue path = frame->thisValue().get(lexical, JSC::Identifier::fromString(vm, "path"_s));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* kiv = JSC::jsCast<JSC::JSObject*>(global->lazyValue(Host::kiv_object_value_id));
    JSValue main = kiv->get(lexical, JSC::Identifier::fromString(vm, "main"_s));
    RETURN_IF_EXCEPTION(scope, {});
    bool same = JSValue::strictEqual(lexical, path, main);
    RETURN_IF_EXCEPTION(scope, {});
    if (!same)
        return JSValue::encode(JSC::jsBoolean(false));
    // Equal paths alone do not decide it: the same file may be the main module on another thread,
    // so the result is the value of `isMainThread`.
    RELEASE_AND_RETURN(scope, JSValue::encode(kiv->get(lexical, JSC::Identifier::fromString(vm, "isMainThread"_s))));
}

JSC::JSObject* import_meta_hook(Host::GlobalObject* global, JSValue key, JSC::JSModuleRecord*)
{
    return create_import_meta_object_for_path(global, key);
}

// A null string becomes the empty string, so a computed path, directory or file name reads as ""
// and its slot is filled after the first read.
JSC::JSString* js_string(JSC::VM& vm, const WTF::String& text)
{
    return JSC::jsString(vm, text.isNull() ? WTF::emptyString() : text);
}

}  // namespace

const JSC::ClassInfo ImportMetaObject::s_info = { "ImportMeta"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ImportMetaObject) };

// `url_text` must not be null, because the getters dereference it unchecked. The other slots start
// empty, which is how the value methods know that nothing has been computed yet.
ImportMetaObject* ImportMetaObject::create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* url_text)
{
    auto* object = new (NotNull, JSC::allocateCell<ImportMetaObject>(vm)) ImportMetaObject(vm, structure);
    object->finishCreation(vm);
    object->m_urlText.set(vm, object, url_text);
    return object;
}

// Builds a fresh prototype with all the rows and a structure that points to it. Every object
// created from that structure shares the prototype, so nothing that belongs to one module may be
// stored on it.
JSC::Structure* ImportMetaObject::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, bool framework)
{
    using A = JSC::PropertyAttribute;
    ImportMetaPrototype* prototype = ImportMetaPrototype::create(vm, global);
    auto identifier = [&](ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); };
    // A row without a setter, marked read-only and not deletable; `require` below is the one
    // custom accessor that takes an assignment.
    auto getter_row = [&](ASCIILiteral name, JSC::GetValueFunc getter) {
        prototype->putDirectCustomAccessor(vm, identifier(name), JSC::CustomGetterSetter::create(vm, getter, nullptr), A::CustomAccessor | A::ReadOnly | A::DontDelete);
    };
    auto function_row = [&](ASCIILiteral name, JSC::NativeFunction::Ptr function) {
        prototype->putDirect(vm, identifier(name), JSC::JSFunction::create(vm, global, 0, name, function, JSC::ImplementationVisibility::Public), static_cast<unsigned>(A::DontDelete));
    };
    // The framework's `tandorBuiltin` row would come first here; the server-side framework does not
    // exist in this runtime, so its structure has the same rows as the ordinary one.
    (void)framework;
    getter_row("dir"_s, importMetaDirGetter);
    getter_row("dirname"_s, importMetaDirGetter);
    getter_row("env"_s, importMetaEnvGetter);
    getter_row("file"_s, importMetaFileGetter);
    getter_row("filename"_s, importMetaPathGetter);
    getter_row("path"_s, importMetaPathGetter);
    prototype->putDirectCustomAccessor(vm, identifier("require"_s), JSC::CustomGetterSetter::create(vm, importMetaRequireGetter, importMetaRequireSetter),
        A::CustomAccessor | A::DontDelete);
    // The hooks modules of node's customization hooks have no import.meta.resolve, as on node's
    // hooks thread (the script of that thread marks its global object).
    JSC::Identifier hooks_thread_mark = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("kiv.moduleHooksImport"_s));
    // The mark is tested while the structure is built, not when a property is read, so it has to
    // be on the global object before the first import.meta object is created there.
    if (!global->getDirect(vm, hooks_thread_mark))
        function_row("resolve"_s, jsFunctionImportMetaResolve);
    function_row("resolveSync"_s, jsFunctionImportMetaResolveSync);
    getter_row("url"_s, importMetaUrlGetter);
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "ImportMeta"_s), A::ReadOnly | A::DontEnum);
    JSC::JSFunction* main = JSC::JSFunction::create(vm, global, 0, "get main"_s, importMetaMain, JSC::ImplementationVisibility::Public);
    prototype->putDirectAccessor(global, identifier("main"_s), JSC::GetterSetter::create(vm, global, main, main), static_cast<unsigned>(A::Accessor));
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// Hides the shared prototype from script by reporting null, while ordinary property reads still
// find its rows through the structure. Once the object owns the properties, the stored prototype
// is the one script set, and it is reported as it is.
JSValue ImportMetaObject::getPrototype(JSC::JSObject* object, JSC::JSGlobalObject*)
{
    auto* meta = JSC::jsCast<ImportMetaObject*>(object);
    return meta->m_ownsProperties ? meta->getPrototypeDirect() : JSC::jsNull();
}

// The shared prototype holds the import.meta properties, so replacing it outright would lose
// `url`, `path` and the rest. They are therefore copied onto the object first, once, and only then
// is the prototype changed. Setting null changes nothing, as the object already reports null.
bool ImportMetaObject::setPrototype(JSC::JSObject* object, JSC::JSGlobalObject* global, JSValue prototype, bool shouldThrowIfCantSet)
{
    auto* meta = JSC::jsCast<ImportMetaObject*>(object);
    if (meta->m_ownsProperties)
        return Base::setPrototype(object, global, prototype, shouldThrowIfCantSet);
    if (prototype.isNull())
        return true;
    // A non-extensible object can take no copies, so the base class gets the request before
    // anything is copied and refuses it.
    if (!meta->isStructureExtensible())
        return Base::setPrototype(object, global, prototype, shouldThrowIfCantSet);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* shared = JSC::asObject(meta->getPrototypeDirect());
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    JSC::JSObject::getOwnPropertyNames(shared, global, names, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, false);
    for (const JSC::Identifier& name : names) {
        unsigned attributes = 0;
        // A property the object already has wins over the shared one, so a `url` that script
        // defined on this object survives the copy.
        if (meta->getDirectOffset(vm, name, attributes) != JSC::invalidOffset)
            continue;
        const JSC::PropertyOffset offset = shared->getDirectOffset(vm, name, attributes);
        if (offset == JSC::invalidOffset)
            continue;
        // For an accessor this is the accessor cell and not the result of a read, so copying
        // computes nothing and values still appear on first use. The cell kind has to match the
        // call that stores it: custom accessors for most rows, a GetterSetter for `main`, plain
        // values for the functions and the tag.
        JSValue value = shared->getDirect(offset);
        // kept out of Object.keys, as they were while the prototype held them
        attributes |= JSC::PropertyAttribute::DontEnum;
        if (attributes & JSC::PropertyAttribute::CustomAccessor)
            meta->putDirectCustomAccessor(vm, name, value, attributes);
        else if (attributes & JSC::PropertyAttribute::Accessor)
            meta->putDirectAccessor(global, name, JSC::jsCast<JSC::GetterSetter*>(value), attributes);
        else
            meta->putDirect(vm, name, value, attributes);
    }
    // From here on getPrototype reports the stored prototype and later changes go directly to the
    // base class, so the copy is not made a second time.
    meta->m_ownsProperties = true;
    RELEASE_AND_RETURN(scope, Base::setPrototype(object, global, prototype, shouldThrowIfCantSet));
}

// getPrototype answers null, so a store that trusted it would miss the shared rows and create own
// properties over them. A name the object lacks is therefore set through the stored prototype:
// `import.meta.url = "x"` meets a row without a setter and is refused, `require` reaches its
// setter, and `import.meta.foo = 1`, found nowhere, becomes an own property.
bool ImportMetaObject::put(JSC::JSCell* cell, JSC::JSGlobalObject* global, JSC::PropertyName name, JSValue value, JSC::PutPropertySlot& slot)
{
    auto* object = JSC::jsCast<ImportMetaObject*>(cell);
    // Only direct stores are treated this way; when another object that inherits from this one is
    // being assigned to, the base class handles it.
    if (slot.thisValue() == object) {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::PropertySlot own(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        bool has_own = JSC::JSObject::getOwnPropertySlot(object, global, name, own);
        RETURN_IF_EXCEPTION(scope, false);
        JSValue prototype = object->getPrototypeDirect();
        if (!has_own && prototype.isObject())
            RELEASE_AND_RETURN(scope, JSC::ordinarySetSlow(global, JSC::asObject(prototype), name, value, object, slot.isStrictMode()));
    }
    return Base::put(cell, global, name, value, slot);
}

template<typename Visitor>
void ImportMetaObject::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    // Each garbage-collected slot of the class has to be appended here. One left out could be
    // collected while the object still points to it, and the next read would return a dead cell.
    auto* object = JSC::jsCast<ImportMetaObject*>(cell);
    ASSERT_GC_OBJECT_INHERITS(object, info());
    Base::visitChildren(object, visitor);
    visitor.append(object->m_urlText);
    visitor.append(object->m_requireValue);
    visitor.append(object->m_dirValue);
    visitor.append(object->m_urlValue);
    visitor.append(object->m_fileValue);
    visitor.append(object->m_pathValue);
}

DEFINE_VISIT_CHILDREN(ImportMetaObject);

// Computed on first read and then returned from the slot, so later reads give the same string. The
// directory and file name start from the URL text again instead of this slot, so the properties
// can be read in any order.
JSValue ImportMetaObject::path_value(JSC::JSGlobalObject* global)
{
    if (!m_pathValue) {
        JSC::VM& vm = global->vm();
        m_pathValue.set(vm, this, js_string(vm, import_meta_module_path(m_urlText->value(global))));
    }
    return m_pathValue.get();
}

JSValue ImportMetaObject::dir_value(JSC::JSGlobalObject* global)
{
    if (!m_dirValue) {
        JSC::VM& vm = global->vm();
        m_dirValue.set(vm, this, js_string(vm, import_meta_dir_of(import_meta_module_path(m_urlText->value(global)))));
    }
    return m_dirValue.get();
}

JSValue ImportMetaObject::file_value(JSC::JSGlobalObject* global)
{
    if (!m_fileValue) {
        JSC::VM& vm = global->vm();
        m_fileValue.set(vm, this, js_string(vm, import_meta_file_of(import_meta_module_path(m_urlText->value(global)))));
    }
    return m_fileValue.get();
}

JSValue ImportMetaObject::url_value(JSC::JSGlobalObject* global)
{
    if (!m_urlValue)
        m_urlValue.set(global->vm(), this, m_urlText.get());
    return m_urlValue.get();
}

// Returns the cached value, which may be one that script assigned, or creates the require function
// for this module's path. A failure returns an empty value and leaves the slot empty, so the next
// read tries again.
JSValue ImportMetaObject::require_value(JSC::JSGlobalObject* lexical)
{
    if (m_requireValue)
        return m_requireValue.get();
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    WTF::String text = m_urlText->value(lexical);
    // The stored text may be a bare absolute path, which would not parse as a URL without a
    // scheme, so it is made into a file URL first.
    WTF::URL url = text.startsWith('/') ? WTF::URL::fileURLWithFileSystemPath(text) : WTF::URL(text);
    // Unlike the module path, text that is no URL is taken as the path itself.
    WTF::String path = !url.isValid() ? text : url.protocolIsFile() ? url.fileSystemPath() : url.path().toString();
    auto create_require_function = script_resolution_services().create_require_function;
    if (!create_require_function) {
        JSC::throwException(lexical, scope, JSC::createError(lexical, "import.meta.require needs the CommonJS loader, which is not available"_s));
        return {};
    }
    // `utf8` owns the bytes that the string view points into, so it has to stay alive until the
    // call returns.
    CString utf8 = path.utf8();
    JSC::JSObject* function = create_require_function(global, std::string_view(utf8.data(), utf8.length()));
    RETURN_IF_EXCEPTION(scope, {});
    if (!function)
        return {};
    m_requireValue.set(vm, this, function);
    return function;
}

// Writes the slot that require_value checks first, so a value assigned before the first read means
// that no require function is created.
void ImportMetaObject::set_require_value(JSC::VM& vm, JSValue value)
{
    m_requireValue.set(vm, this, value);
}

WTF::String import_meta_module_path(const WTF::String& url_text)
{
    WTF::URL url(url_text);
    if (!url.isValid())
        return WTF::emptyString();
    if (url.protocolIsFile()) {
        WTF::String path = url.fileSystemPath();
        return path.isNull() ? WTF::emptyString() : path;
    }
    return url.path().toString();
}

// "/app/b.ts" gives "/app". A path that ends in a slash loses just that slash, so "/app/" gives
// "/app" too, and a path without any slash is returned whole.
WTF::String import_meta_dir_of(const WTF::String& path)
{
    if (path.endsWith('/'))
        return path.left(path.length() - 1);
    size_t slash = path.reverseFind('/');
    if (slash == WTF::notFound)
        return path;
    return path.left(slash);
}

WTF::String import_meta_file_of(const WTF::String& path)
{
    if (path.isEmpty())
        return WTF::emptyString();
    // For "/app/b.ts" the search starts at index 8 and finds the slash at 4, leaving "b.ts". A
    // trailing slash is not the separator wanted, so the search begins before it; "/" alone
    // returns early because the unsigned `start` would wrap below zero.
    size_t start = path.length() - 1;
    if (path.endsWith('/')) {
        if (start == 0)
            return path;
        start--;
    }
    size_t slash = path.reverseFind('/', start);
    if (slash == WTF::notFound)
        return path;
    return path.substring(slash + 1);
}

WTF::String file_url_text_of_path(const WTF::String& path)
{
    // The copy is needed because its buffer is given away: releaseImpl and leakRef pass one
    // reference to `in`, which in.deref() gives back after the call. `out` carries a reference of
    // its own, released only after its text has been taken.
    WTF::String copy = path.isNull() ? WTF::emptyString() : path;
    KivString in = copy.isEmpty() ? KivString::empty() : KivString::adopt_engine(copy.releaseImpl().leakRef());
    KivString out = URL__fileURLFromPath(&in);
    in.deref();
    WTF::String text = out.toWTFString();
    out.deref();
    return text.isNull() ? "file://"_s : text;
}

JSC::JSObject* create_import_meta_object_for_path(Host::GlobalObject* global, JSValue key)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting the key can throw, for a symbol for instance, so the exception is checked before
    // the text is used.
    WTF::String text = key.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    // The key of a typed import carries its type; the module's URL does not.
    if (text.contains(WTF::StringView(std::span(import_type_mark.data(), import_type_mark.size())))) {
        std::string marked = bridge::utf8_from_string(text);
        text = WTF::String::fromUTF8(key_without_import_type(marked));
    }
    // A key that is a URL already (a data: or blob: module, one loaded over the network) is its
    // own URL.
    if (text.startsWith("data:"_s) || text.startsWith("blob:"_s) || text.startsWith("https:"_s) || text.startsWith("http:"_s)) {
        // A redirected network import is the module at the URL it came from.
        if (const std::string* moved = response_url_of(bridge::utf8_from_string(text)))
            text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(moved->data()), moved->size()));
        // These keys return before the path handling below, which would take them for file names
        // and split them at the first question mark.
        auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(import_meta_structure_slot));
        RELEASE_AND_RETURN(scope, ImportMetaObject::create(vm, structure, js_string(vm, text)));
    }
    // A path with a query or fragment keeps them on its file URL ("?#x" is a fragment alone).
    size_t question = text.find('?');
    // Only the part before the first question mark is a file path; converted whole, the query
    // would become part of the file name. A '#' with no question mark before it stays in the path.
    WTF::String path = question == WTF::notFound ? text : text.left(question);
    WTF::String url_text = file_url_text_of_path(path);
    if (question != WTF::notFound) {
        WTF::URL url(url_text);
        if (url.isValid()) {
            WTF::StringView suffix = WTF::StringView(text).substring(question + 1);
            size_t hash = suffix.find('#');
            WTF::StringView query = hash == WTF::notFound ? suffix : suffix.left(hash);
            if (hash == WTF::notFound || hash > 0)
                url.setQuery(query);
            if (hash != WTF::notFound)
                url.setFragmentIdentifier(suffix.substring(hash + 1));
            url_text = url.string();
        }
    }
    unsigned slot = url_text.startsWith("tandor:"_s) ? import_meta_framework_structure_slot : import_meta_structure_slot;
    auto* structure = JSC::jsCast<JSC::Structure*>(global->lazyValue(slot));
    RELEASE_AND_RETURN(scope, ImportMetaObject::create(vm, structure, js_string(vm, url_text)));
}

// Ties the two structure slots to their builders and installs the hook. The hook's path reads
// those slots through lazyValue, so both have to be registered before a module first asks for
// import.meta.
void register_import_meta(Host::RuntimeHooks& hooks)
{
    Host::register_lazy_value(import_meta_structure_slot,
        [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* { return ImportMetaObject::createStructure(vm, global, false); });
    Host::register_lazy_value(import_meta_framework_structure_slot,
        [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* { return ImportMetaObject::createStructure(vm, global, true); });
    hooks.module_import_meta = &import_meta_hook;
}

}  // namespace kiv::module_loader
