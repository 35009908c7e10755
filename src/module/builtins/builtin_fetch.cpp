/*
 * Answers the module loader and `require` for modules that the runtime supplies itself. An import
 * takes two steps: fetch_builtin_source turns a module key into a record holding either text or
 * just a registry tag, and builtin_module_source builds a synthetic module from such a tag. A
 * require skips the record: builtin_module_exports maps the name to the same registry id and
 * returns the exports value. The `kiv:main` text is kept per thread, so make_entry_wrapper has to
 * run on a thread before that key is found there.
 */
#include "html/script/html_rewriter_objects.h"
#include "module/builtins/builtin_fetch.h"

#include <atomic>
#include <limits>
#include <mutex>


#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/builtins/internal_module_registry.h"
#include "module/builtins/fetch_globals.h"
#include "module/builtins/websocket_globals.h"
#include "module/builtins/wasm_streaming.h"
#include "module/builtins/web_stream_globals.h"
#include "module/builtins/kiv_wrap.h"
#include "module/macro/macro_registry.h"
#include "module/commonjs/commonjs.h"
#include "module/synthetic_module.h"
#include "resolver/builtin_module_names.h"
#include "sys/env_switches.h"
#include "sys/usage_counters.h"
#include "module/builtins/builtin_module_tags.h"
#include "vm/process/process_object.h"

namespace kiv::builtins {

namespace {

// The crash and feature report lists the built-in modules looked up; it keeps views, so the name
// given is the static canonical one.
// Each name is recorded once: a require that runs per message would otherwise take the list's lock
// every time.
void note_used(std::string_view name)
{
    // One flag per possible 8-bit id, shared by all threads, so the index needs no bounds check.
    static std::atomic<bool> recorded[std::numeric_limits<uint8_t>::max() + 1];
    std::optional<uint8_t> id = HardcodedModule::id(name);
    // The plain load keeps repeated lookups cheap; the exchange then lets just one of several
    // racing threads record the name. Relaxed order is enough because the flag guards no other
    // data. A name without an id is skipped.
    if (id && !recorded[*id].load(std::memory_order_relaxed) && !recorded[*id].exchange(true, std::memory_order_relaxed))
        usage_counters::record_builtin(HardcodedModule::name(*id));
}

// Thread-local, so threads with different entry modules do not overwrite each other's wrapper.
thread_local std::string entry_wrapper;
thread_local bool has_entry_wrapper = false;

bool internal_for_testing_enabled()
{
    // Present with any value, as the environment was at the first read.
    return env_var::KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING().has_value();
}

}  // namespace

// Tries the keys with their own text first, then the registry. Each false return comes before the
// first write to `out`, so a caller's record is unchanged when the key is not found.
bool fetch_builtin_source(std::string_view specifier, module_loader::ResolvedSource& out)
{
    uint32_t tag = 0;
    if (specifier == "kiv:main") {
        note_used(specifier);
        if (!has_entry_wrapper)
            return false;
        out.specifier = specifier;
        out.source_url = specifier;
        out.source_code = entry_wrapper;
        out.tag = module_loader::ResolvedSourceTag::GeneratedModule;
        return true;
    }
    if (specifier == "kiv:wrap") {
        note_used(specifier);
        out.specifier = specifier;
        out.source_url = specifier;
        out.source_code = kiv_wrap_source();
        out.tag = module_loader::ResolvedSourceTag::PlainSource;
        return true;
    }
    if (specifier.starts_with("macro:")) {
        // The generated entry modules of macros made on this thread.
        std::optional<std::string_view> entry = macro::entry_module_source(specifier);
        if (!entry)
            return false;
        out.specifier = specifier;
        out.source_url = specifier;
        out.source_code = *entry;
        out.tag = module_loader::ResolvedSourceTag::GeneratedModule;
        return true;
    }
    // Zero means the registry has no such name. An "internal:" key is refused even if it has a
    // tag, which keeps those modules out of reach of this lookup.
    tag = HardcodedModule::map_specifier(specifier);
    // "vercel_fetch" is the registry's name, not a specifier scripts use.
    if (!tag || specifier == "vercel_fetch" || specifier.starts_with("internal:"))
        return false;
    note_used(specifier);
    if (specifier == "kiv:internal-for-testing" && !internal_for_testing_enabled())
        return false;
    out.specifier = specifier;
    out.source_url = specifier;
    // No text is handed over for a registry module: the tag alone identifies it, and any text left
    // in a reused record is dropped.
    out.source_code.clear();
    out.tag = static_cast<module_loader::ResolvedSourceTag>(tag);
    return true;
}

uint32_t builtin_tag(const module_loader::ResolvedSource& source)
{
    uint32_t tag = static_cast<uint32_t>(source.tag);
    // The range check separates registry tags, which start at 512, from the other values of the
    // same enum, which give 0.
    return tag >= HardcodedModule::first_tag && tag <= HardcodedModule::last_tag ? tag : 0;
}

JSC::JSCell* builtin_module_source(Host::GlobalObject* global, const WTF::String& key, uint32_t tag)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The first tag, 512, is 0x200, so its low byte is zero and the mask leaves the id: tag 517
    // (0x205) gives id 5.
    unsigned id = tag & 0xFF;
    if (id >= module_count) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("Cannot load \""_s, key, "\": no built-in module has this tag"_s)));
        return nullptr;
    }
    // Ids from first_native_id up have a generator that fills parallel lists of names and values;
    // those below are script modules, built by require_id further down.
    if (id >= first_native_id) {
        WTF::Vector<JSC::Identifier, 4> names;
        JSC::MarkedArgumentBuffer values;
        if (!run_native_generator(global, id, JSC::Identifier::fromString(vm, key), names, values))
            return nullptr;
        // An import and a require of one native module see the same objects, as in Node: the
        // registry's default (from whichever came first) is the default export, and a named export
        // is that object's own property of the same name when it has one.
        InternalModuleRegistry* registry = registry_of(global);
        JSC::JSValue stored = registry->slot(id);
        // Nobody has loaded this module yet in this global: the first generated value, the default
        // export, becomes the registry's value, so a later require or import finds the same
        // object.
        if (!stored || stored.isUndefined()) {
            if (!values.isEmpty())
                registry->store(vm, id, values.at(0));
            RELEASE_AND_RETURN(scope, synthetic::SyntheticModuleSource::create(global, names, values));
        }
        // The generator has just made fresh values, but the registry already holds a default.
        // Index 0 is replaced by that default, and a name it lacks keeps the fresh value, so the
        // list still matches `names` in length and order.
        JSC::MarkedArgumentBuffer shared;
        for (size_t i = 0; i < values.size(); i++) {
            JSC::JSValue value = values.at(i);
            if (i == 0)
                value = stored;
            else if (stored.isObject() && JSC::asObject(stored)->hasOwnProperty(global, names[i])) {
                value = JSC::asObject(stored)->get(global, names[i]);
                RETURN_IF_EXCEPTION(scope, nullptr);
            }
            // Also covers hasOwnProperty: when it throws, it returns false and the branch with its
            // own check is skipped.
            RETURN_IF_EXCEPTION(scope, nullptr);
            shared.append(value);
        }
        RELEASE_AND_RETURN(scope, synthetic::SyntheticModuleSource::create(global, names, shared));
    }
    JSC::JSValue value = require_id(global, id);
    RETURN_IF_EXCEPTION(scope, nullptr);
    RELEASE_AND_RETURN(scope, synthetic::SyntheticModuleSource::create(global, value, synthetic::SyntheticExports::object_with_default));
}

// Works on the alias's target path rather than the name as written, so different spellings of one
// module reach the same value. Each early return gives the empty value without throwing.
JSC::JSValue builtin_module_exports(Host::GlobalObject* global, std::string_view specifier)
{
    std::optional<BuiltinModuleAlias> alias = BuiltinModuleAlias::get_runtime(specifier);
    if (!alias)
        return {};
    std::string_view name = alias->path;
    note_used(name);
    // These two exist just as module text, so there is no exports value to return.
    if (name == "kiv:main" || name == "kiv:wrap")
        return {};
    if (name == "kiv:internal-for-testing" && !internal_for_testing_enabled())
        return {};
    uint32_t tag = HardcodedModule::map_specifier(name);
    if (!tag)
        return {};
    unsigned id = HardcodedModule::registry_number(tag);
    // The process object, the `Kiv` object and node:module's exports have their own accessors
    // outside the registry, so they are answered before require_id.
    if (id == module_id::node_process)
        return Process::get(global);
    if (id == module_id::kiv)
        return global->lazyValue(Host::kiv_object_value_id);
    if (id == module_id::node_module)
        return commonjs::node_module_object(global);
    return require_id(global, id);
}

// Builds the wrapper as JavaScript text: import the entry, define isServerConfig and serve, then
// serve the default export if it qualifies. A second call on the same thread replaces the earlier
// text.
bool make_entry_wrapper(bool reload, std::string_view entry_path)
{
    // The path as a JavaScript string literal.
    auto literal = [&](char quote) {
        std::string text(1, quote);
        for (char c : entry_path) {
            // Escapes what would end or alter the literal. With a single quote, the path
            // C:\it's.js becomes 'C:\\it\'s.js'; other bytes, UTF-8 included, pass through
            // unchanged.
            switch (c) {
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            default:
                if (c == quote)
                    text += '\\';
                text += c;
            }
        }
        text += quote;
        return text;
    };
    // Both wrappers serve a default export that is a server configuration once the entry evaluated.
    static constexpr const char* is_server_config =
        "function isServerConfig(def) {\n"
        "  return def && typeof def === \"object\" && def !== globalThis && (typeof def.fetch === \"function\" || def.app !== undefined) && typeof def.stop !== \"function\";\n"
        "}\n";
    // The first branch handles an entry that exports a function named `then`: its namespace acts
    // as a promise, so the configuration is read from what it resolves to.
    static constexpr const char* serve_default =
        "if (typeof entryNamespace?.then === \"function\") {\n"
        "  entryNamespace.then(ns => { if (isServerConfig(ns?.default)) serve(ns.default); }, reportError);\n"
        "} else if (isServerConfig(entryNamespace.default)) {\n"
        "  serve(entryNamespace.default);\n"
        "}\n";
    std::string text = " // @kiv\n";
    if (reload)
        // The registry's symbol: each reload evaluates a new wrapper that must find the server of
        // the last one.
        text += "var hmrSymbol = Symbol.for(\"KivServerHMR\");\n";
    // Imports are evaluated before the importing module's body, so the entry has finished by the
    // time the lines below run.
    text += "import * as start from " + literal(reload ? '\'' : '"') + ";\n"
            "var entryNamespace = start;\n";
    text += is_server_config;
    if (reload) {
        // The server is kept on globalThis under the symbol because variables of the wrapper are
        // lost with each new evaluation. The first run starts it; later runs find it and pass it
        // the new configuration.
        text += "function serve(def) {\n"
                "  var server = globalThis[hmrSymbol];\n"
                "  if (server) {\n"
                "    server.reload(def);\n"
                "    console.debug(`Reloaded ${server.development ? \"development \" : \"\"}server: ${server.protocol}://${server.hostname}:${server.port}`);\n"
                "  } else {\n"
                "    server = globalThis[hmrSymbol] = Kiv.serve(def);\n"
                "    console.debug(`Started ${server.development ? \"development \" : \"\"}server: ${server.protocol}://${server.hostname}:${server.port}`);\n"
                "  }\n"
                "}\n";
    } else {
        text += "function serve(def) {\n"
                "  var server = Kiv.serve(def);\n"
                "  console.debug(`Started ${server.development ? \"development \" : \"\"}server: ${server.protocol}://${server.hostname}:${server.port}`);\n"
                "}\n";
    }
    // Has to follow the `entryNamespace` assignment, which is not hoisted with its value; the two
    // functions are hoisted declarations.
    text += serve_default;
    entry_wrapper = std::move(text);
    has_entry_wrapper = true;
    return true;
}

void register_builtin_modules()
{
    // Registration changes process-wide tables, so repeated or concurrent calls must run it once;
    // a concurrent caller waits until it is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        register_internal_module_registry();
        register_web_stream_globals();
        register_fetch_globals();
        html::script::register_classes();
        register_wasm_streaming();
        register_websocket_globals();
        // `require` of a built-in name comes here.
        commonjs::services().builtin_module_exports = &builtin_module_exports;
    });
}

}  // namespace kiv::builtins
