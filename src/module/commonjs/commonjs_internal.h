#pragma once
// The engine classes of the CommonJS loader and the per-global state they share. Only the files of
// this folder include it (needs engine_pch.h).

#include <string>
#include <string_view>

#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WriteBarrier.h>

#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/variable_sized_cell.h"
#include "module/commonjs/commonjs.h"
#include "module/resolved_source.h"

namespace kiv::commonjs {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Lazy values of the global object (ids of this folder).
inline constexpr unsigned state_value_id = lazy_value::commonjs_state;

class JSCommonJSModule final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm)
    {
        return &vm.destructibleObjectSpace();
    }

    static JSCommonJSModule* create(JSC::VM& vm, JSC::Structure* structure, JSC::JSValue id, JSC::JSValue filename, JSC::JSValue dirname, const JSC::SourceCode& source);
    // dirname is id's text before its last '/', filename is id; no source.
    static JSCommonJSModule* createWithExports(Host::GlobalObject* global, JSC::JSString* id, JSC::JSValue exports, bool evaluated, JSC::JSValue parent);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    static size_t estimatedSize(JSC::JSCell* cell, JSC::VM& vm);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // `module.exports` read as an ordinary property get.
    JSC::JSValue exportsObject(JSC::JSGlobalObject* global);
    void setExportsObject(JSC::VM& vm, JSC::JSValue value);

    // Runs the pending source once; an exception stays pending.
    void evaluate(Host::GlobalObject* global, JSC::JSValue dirname, JSC::JSValue filename);
    // When a script assigned `Module.prototype._compile` (and the module has no own one), hands the
    // pending source's body, without its wrapper, and the filename to it instead, as a require
    // would; false (nothing done) otherwise. An exception stays pending.
    bool evaluateThroughCompileHook(Host::GlobalObject* global);
    // Attaches the record's text (wrapped as the loader gave it, or as CommonJS here) and evaluates.
    void evaluateFromResolvedSource(Host::GlobalObject* global, std::string_view key, module_loader::ResolvedSource& source);
    // Only attaches it (false with an exception pending). `take_text`: the record's text may be
    // moved into the engine's string (the caller reads it no more).
    bool attachResolvedSource(Host::GlobalObject* global, std::string_view key, module_loader::ResolvedSource& source, bool take_text = false);

    void setParent(JSC::VM& vm, JSC::JSValue value);
    JSC::JSValue parent();
    JSC::JSValue children(JSC::JSGlobalObject* global);
    // Appends to the children list, or says to the caller that the array exists (then it pushes).
    void appendChild(JSC::VM& vm, JSCommonJSModule* child);

    void attachSource(const JSC::SourceCode& source) { m_source = source; }
    // A wrapped CommonJS text kept by the isolation source cache; false for any other provider, or
    // when a script replaced the wrapper since.
    bool attachCachedProvider(Host::GlobalObject* global, JSC::SourceProvider& provider);
    bool hasSource() const { return !!m_source.provider(); }

    JSC::WriteBarrier<JSC::Unknown> m_id;
    JSC::WriteBarrier<JSC::Unknown> m_filename;
    JSC::WriteBarrier<JSC::Unknown> m_dirname;
    JSC::WriteBarrier<JSC::Unknown> m_paths;
    JSC::WriteBarrier<JSC::Unknown> m_childrenArray;
    WTF::Vector<JSC::WriteBarrier<JSCommonJSModule>> m_childrenList;
    JSC::WriteBarrier<JSC::Unknown> m_parent;
    JSC::Weak<JSCommonJSModule> m_weakParent;
    JSC::WriteBarrier<JSC::Unknown> m_overriddenCompile;
    // The module's `require` as made, which its own `require` property holds until a script
    // replaces it.
    JSC::WriteBarrier<JSC::JSObject> m_requireFunction;
    // Requests this module resolved to files (request -> filename), made while its filename was
    // m_resolvedFrom.
    JSC::WriteBarrier<JSC::JSMap> m_resolved;
    JSC::WriteBarrier<JSC::Unknown> m_resolvedFrom;
    // `module.exports` as it stood when the body returned: what an ES module importing the file later
    // gets, whatever a script assigns to the module's exports afterwards (as in node). Empty until a
    // body has run to its end.
    JSC::WriteBarrier<JSC::Unknown> m_exportsAtLoad;
    bool m_ignoreESModuleAnnotation = false;
    bool m_evaluated = false;
    // True while the module's body runs: a require of it then is part of a cycle.
    bool m_bodyRunning = false;

private:
    JSCommonJSModule(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
    void finishCreation(JSC::VM& vm, JSC::JSValue id, JSC::JSValue filename, JSC::JSValue dirname, const JSC::SourceCode& source);

    JSC::SourceCode m_source;
};

// What one global object keeps for its CommonJS modules.
class CommonJSState final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    KIV_VARIABLE_SIZED_CELL

    static CommonJSState* create(Host::GlobalObject* global);
    static CommonJSState* of(JSC::JSGlobalObject* global);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    JSC::WriteBarrier<JSC::JSMap> requireMap;
    JSC::WriteBarrier<JSC::Structure> moduleStructure;
    JSC::WriteBarrier<JSC::JSObject> modulePrototype;
    JSC::WriteBarrier<JSC::JSObject> compileFunction;
    // A script's assignment to `Module.prototype._compile` (empty while not assigned): every
    // CommonJS file loaded afterwards goes through it, as in Node.
    JSC::WriteBarrier<JSC::Unknown> prototypeCompile;
    // `Module.prototype.require`: the built-in function and a script's replacement (empty while not
    // replaced), which every module's `require` then calls with the module as `this`.
    JSC::WriteBarrier<JSC::JSObject> prototypeRequire;
    JSC::WriteBarrier<JSC::Unknown> requireOverride;
    // The prototype's value property itself: a script that defines `require` anew (defineProperty)
    // takes its place, and every module's `require` then calls what it defined.
    JSC::WriteBarrier<JSC::JSCell> prototypeRequireAccessor;
    // A module's `require` also answers to a replacement of the module's own `require` property. The
    // structure of a module last seen holding its own one, and where, and the prototype's structure
    // last seen with the value property, tell that without a lookup: only the value there can change
    // under the same structures.
    JSC::WriteBarrier<JSC::Structure> ownRequireStructure;
    JSC::PropertyOffset ownRequireOffset = JSC::invalidOffset;
    JSC::WriteBarrier<JSC::Structure> prototypeRequireStructure;
    // The same for a module without an own `require` (one of createRequire): it reads the prototype's.
    JSC::WriteBarrier<JSC::Structure> plainModuleStructure;
    JSC::WriteBarrier<JSC::JSObject> resolveTarget;
    JSC::WriteBarrier<JSC::JSObject> requirePrototype;
    JSC::WriteBarrier<JSC::JSObject> resolvePrototype;
    JSC::WriteBarrier<JSC::JSObject> extensions;
    JSC::WriteBarrier<JSC::JSObject> requireCache;
    JSC::WriteBarrier<JSC::JSObject> nodeModule;
    // A script's replacement of `Module._resolveFilename` (empty while not replaced).
    JSC::WriteBarrier<JSC::Unknown> resolveFilenameOverride;
    JSC::WriteBarrier<JSC::JSObject> resolveFilenameDefault;
    // A script's replacement of `Module._load` (empty while not replaced), which every require then
    // calls; the default function sets the flag so that its own require does not call it again.
    JSC::WriteBarrier<JSC::Unknown> loadOverride;
    JSC::WriteBarrier<JSC::JSObject> loadDefault;
    bool skipLoadOverrideOnce = false;
    // `Module.runMain`: a script's replacement (empty while not replaced) and the built-in. A
    // replacement made while the preloads ran starts the entry point; the built-in records the
    // promise of the first entry it starts, which the entry-point loader then takes.
    JSC::WriteBarrier<JSC::Unknown> runMainOverride;
    JSC::WriteBarrier<JSC::JSObject> runMainDefault;
    JSC::WriteBarrier<JSC::Unknown> runMainPromise;
    bool runMainOverridden = false;
    // True while the entry-point loader calls the replacement; other calls start entries nothing
    // waits on.
    bool runMainStarting = false;
    // `Module.wrapper`: a proxy over the [head, tail] array.
    JSC::WriteBarrier<JSC::JSObject> wrapperProxy;
    JSC::WriteBarrier<JSC::JSObject> wrapperArray;
    // Keys of imported CommonJS files whose stand-in ES module still has to take the exports, mapped
    // to the array of names the stand-in declares.
    JSC::WriteBarrier<JSC::JSMap> importedNames;
    // A script replaced `Module.wrapper`: head and tail texts of every module wrapped afterwards.
    JSC::WriteBarrier<JSC::JSString> wrapperHead;
    JSC::WriteBarrier<JSC::JSString> wrapperTail;
    bool wrapperReplaced = false;
    // The prototype a cyclic require gives plain exports while their module still runs: reading a
    // name they lack warns (made on first use).
    JSC::WriteBarrier<JSC::JSObject> circularExportsPrototype;


private:
    CommonJSState(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global);
WTF::String to_wtf(std::string_view text);
std::string to_std(const WTF::String& text);
// The body of a CommonJS text the loader wrapped (its head is the first line, its last four
// characters close it); the text as it stands when it has no such shape.
WTF::String loader_body(const WTF::String& text);
// Calls a replaced `_compile` hook as `module._compile(body, filename)`; `not_callable` is the
// TypeError's text when the hook is no function. An exception stays pending.
void call_compile_hook(Host::GlobalObject* global, JSCommonJSModule* module, JSC::JSValue hook, const WTF::String& body, JSC::JSValue filename, ASCIILiteral not_callable);
// `node_module_paths(path, take_dirname)` as a script array; null with an exception pending.
JSC::JSArray* node_module_paths_array(JSC::JSGlobalObject* global, const WTF::String& path, bool take_dirname);
// A default function a script may replace (`Module._load`, `Module._resolveFilename`,
// `Module.prototype._compile`): it reads as the replacement while there is one, and the default
// assigned back removes the replacement.
JSC::JSValue replaceable_function(const CommonJSState* state, JSC::WriteBarrier<JSC::Unknown> CommonJSState::*replacement, JSC::WriteBarrier<JSC::JSObject> CommonJSState::*original);
void assign_replaceable_function(JSC::VM& vm, CommonJSState* state, JSC::WriteBarrier<JSC::Unknown> CommonJSState::*replacement, JSC::WriteBarrier<JSC::JSObject> CommonJSState::*original, JSC::JSValue value);

// The `require` function (with `resolve`) of a module; null with an exception pending.
JSC::JSObject* create_require_functions(Host::GlobalObject* global, JSCommonJSModule* module);
// `require(id)` of the module that is `this`: each module's require function and `module.require`.
JSC_DECLARE_HOST_FUNCTION(jsFunctionRequire);
// The `Module` prototype and the module structure, the default `_compile`.
void initialize_module_prototype(Host::GlobalObject* global, CommonJSState* state);
// Makes the module prototype, the shared require and resolve targets and their prototypes.
void initialize_module_classes(Host::GlobalObject* global, CommonJSState* state);
// The `Module._extensions` object of a global object, made on first use.
JSC::JSObject* extensions_object(Host::GlobalObject* global);

// The file's package (or the loader) says ES module, though it is run as CommonJS: its exports
// `__esModule` marker is ignored when an ES module imports it.
bool declared_es_module(std::string_view key, const module_loader::ResolvedSource& source);

// The default `Module._resolveFilename` (request, parent, isMain, options): resolution from the
// parent's file that never consults a replacement.
JSC::JSValue resolve_filename_without_override(Host::GlobalObject* global, JSC::JSValue request, JSC::JSValue parent, JSC::JSValue options);

// The evaluate-and-link step of require (`evaluateCommonJSModule`): the parent's children array when
// it exists, else null; an exception (with the module removed from the require map) on failure.
JSC::JSValue evaluate_commonjs_module(Host::GlobalObject* global, JSCommonJSModule* module, JSC::JSValue parent);
// A require that reaches `module` while its body runs (a cycle): plain exports (an ordinary object
// that is no proxy and no transpiled ES module) warn, as node's do, when code reads a name they do
// not have yet; the module's end gives them back their prototype.
void mark_circular_exports(Host::GlobalObject* global, JSCommonJSModule* module);
void unmark_circular_exports(Host::GlobalObject* global, JSCommonJSModule* module);

// Takes the pending exception, deletes key from the require map, throws it again.
void remove_from_require_map_and_rethrow(Host::GlobalObject* global, JSC::JSValue key);

// The extension table consulted when a file is required (`CustomExtensions`), one per thread's VM.
struct ExtensionHook {
    enum class Kind : uint8_t { none, js, json, ts, napi, custom };
    Kind kind = Kind::none;
    JSC::JSObject* function = nullptr;
};
ExtensionHook find_extension_hook(std::string_view extension);
// process.dlopen(module, filename) with `process` as `this`, the loader of native addons; throws when
// the build has none. Its result, or empty with an exception pending.
JSC::JSValue call_process_dlopen(Host::GlobalObject* global, JSC::JSValue module, JSC::JSValue filename);

// The namespace of an evaluated ES module, or empty.
JSC::JSValue esm_namespace_for_commonjs(Host::GlobalObject* global, JSC::JSValue key);
// Loads, links and evaluates the ES module `key` at once; its namespace, or empty with an exception.
JSC::JSValue esm_load_sync(Host::GlobalObject* global, JSC::JSValue key, JSC::JSValue parent_filename = JSC::JSValue());
void esm_registry_delete(Host::GlobalObject* global, JSC::JSValue key);

// Loads the file `filename` into `module` (what `require` does after resolution): returns true when
// the module was filled, false when the file is an ES module for the caller to load (the -1 answer);
// an exception may be pending. `forced` is the loader of a default extension function.
enum class LoadOutcome : uint8_t { filled, es_module, failed };
LoadOutcome load_into_module(Host::GlobalObject* global, JSCommonJSModule* module, std::string_view filename, std::string_view type_attribute, ExtensionHook::Kind forced, JSC::JSValue compile_filename_argument);

// The body of `Module.prototype._compile`.
void compile_module(Host::GlobalObject* global, JSCommonJSModule* module, const WTF::String& content, const WTF::String& filename);

// Sets `this.exports` to an ES module's namespace (or its "module.exports" export); false with an
// exception pending when it cannot be loaded.
bool load_es_module_into(Host::GlobalObject* global, JSCommonJSModule* module, JSC::JSValue key);

// Node's `require` algorithm with `this` = the requiring module.
JSC::JSValue overridable_require(Host::GlobalObject* global, JSCommonJSModule* caller, JSC::JSValue id, JSC::JSValue options, size_t argument_count);
JSC::JSValue overridable_require(Host::GlobalObject* global, CommonJSState* state, JSCommonJSModule* caller, JSC::JSValue id, JSC::JSValue options, size_t argument_count);

}  // namespace kiv::commonjs
