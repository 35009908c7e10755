#pragma once

#include "engine/lazy_values.h"
// `import.meta` of ES modules: the "ImportMeta" object made from a module's key, its two per-global
// structures (ordinary and framework), and the shared prototype whose accessors derive `url`,
// `path`, `dir`, `file` and `require` from the module's URL on first read. Engine-facing.

#include <JavaScriptCore/JSObject.h>

namespace kiv {
namespace Host {
class GlobalObject;
struct RuntimeHooks;
}  // namespace Host

namespace module_loader {

// Lazy value slots of the global object holding the two structures.
inline constexpr unsigned import_meta_structure_slot = lazy_value::import_meta_structure;
inline constexpr unsigned import_meta_framework_structure_slot = lazy_value::import_meta_framework_structure;

class ImportMetaObject final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags | JSC::OverridesGetPrototype | JSC::OverridesPut;

    // No destructor: the URL text is held as an engine string cell.
    template<typename CellType, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm)
    {
        static_assert(CellType::needsDestruction == JSC::DoesNotNeedDestruction);
        return &vm.cellSpace();
    }

    static ImportMetaObject* create(JSC::VM& vm, JSC::Structure* structure, JSC::JSString* url_text);
    // The structure with its own prototype; `framework` adds the framework's extra row.
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, bool framework);
    // `Object.getPrototypeOf(import.meta)` is null; lookups still walk the structure's prototype.
    static JSC::JSValue getPrototype(JSC::JSObject*, JSC::JSGlobalObject*);
    // A new prototype: the shared prototype's properties become the object's own first, as an
    // ordinary import.meta holds them, and from then on the prototype reads as set.
    static bool setPrototype(JSC::JSObject*, JSC::JSGlobalObject*, JSC::JSValue prototype, bool shouldThrowIfCantSet);
    // An assignment reaches the accessors of the prototype in the structure, which the engine's own
    // put would miss behind the null prototype.
    static bool put(JSC::JSCell*, JSC::JSGlobalObject*, JSC::PropertyName, JSC::JSValue, JSC::PutPropertySlot&);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::JSString* url_text() const { return m_urlText.get(); }

    // The lazily derived values: each computed once, on its first read (the empty value before).
    JSC::JSValue path_value(JSC::JSGlobalObject* global);
    JSC::JSValue dir_value(JSC::JSGlobalObject* global);
    JSC::JSValue file_value(JSC::JSGlobalObject* global);
    JSC::JSValue url_value(JSC::JSGlobalObject* global);
    // Empty with an exception pending when the require function could not be made; the slot then
    // stays not computed, so a later read tries again.
    JSC::JSValue require_value(JSC::JSGlobalObject* global);
    void set_require_value(JSC::VM& vm, JSC::JSValue value);

private:
    ImportMetaObject(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    JSC::WriteBarrier<JSC::JSString> m_urlText;
    JSC::WriteBarrier<JSC::Unknown> m_requireValue;
    JSC::WriteBarrier<JSC::Unknown> m_dirValue;
    JSC::WriteBarrier<JSC::Unknown> m_urlValue;
    JSC::WriteBarrier<JSC::Unknown> m_fileValue;
    JSC::WriteBarrier<JSC::Unknown> m_pathValue;
    bool m_ownsProperties { false };
};

// The module path of a module URL: the decoded path of a file URL, the path component of any other
// URL, the empty string for text that is not an absolute URL.
WTF::String import_meta_module_path(const WTF::String& url_text);
// `dir` and `file` of a module path (/a/b/c.js gives /a/b and c.js; /a/b/ gives /a/b and b/).
WTF::String import_meta_dir_of(const WTF::String& path);
WTF::String import_meta_file_of(const WTF::String& path);

// "file://" and the path with the characters a URL path may not hold percent-encoded.
WTF::String file_url_text_of_path(const WTF::String& path);

// A new import.meta object for a module key: a path (with an optional "?query") becomes a file
// URL; the framework structure is taken for "tandor:" URLs. Null with an exception pending when the
// key cannot be turned into text.
JSC::JSObject* create_import_meta_object_for_path(Host::GlobalObject* global, JSC::JSValue key);

// Registers the two structure slots and installs the import.meta hook.
void register_import_meta(Host::RuntimeHooks& hooks);

}  // namespace module_loader
}  // namespace kiv
