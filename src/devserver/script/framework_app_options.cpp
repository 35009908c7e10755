// Reading the `app` value: the framework definition (or "react"), its router types, built-in
// modules, server components and fast refresh, the sides' bundler options and the plugins. The
// first problem ends the reading with its message.

#include "devserver/script/framework_app_options.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <unistd.h>

#include <string>

#include "devserver/framework_setup.h"
#include "devserver/script/framework_router_binding.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "sys/output.h"
#include "sys/sys_error.h"

namespace kiv::devserver {

namespace {

using JSC::JSValue;

// Turns the script's `app` value into FrameworkAppOptions and can print the result back as a plain
// object. read_framework_app_options drives the reading: the sides' bundler options, then the
// framework with its own plugins, then the root and the app's plugins. The readers share one
// convention: a failure leaves an exception pending and returns false, nullopt or Read::failed,
// and callers return at once without throwing again. Script values that must outlive the reading,
// plugins and router styles, go into marked buffers owned by the caller. readFrameworkAppOptions
// runs the reader and hands its result to describe.
std::string utf8_of(const WTF::String& text)
{
    WTF::CString bytes = text.utf8();
    return std::string(bytes.data(), bytes.length());
}

// The way back from utf8_of: the options keep their texts as UTF-8 in std::string, and the
// describe functions pass them through here to show them to script.
JSValue utf8_value(JSC::VM& vm, std::string_view bytes) { return JSC::jsString(vm, bridge::string_from_utf8(bytes)); }

// Builds messages that point at one array element: "'builtInModules[", 2 and "]' is missing
// 'import'" give "'builtInModules[2]' is missing 'import'".
std::string indexed(std::string_view before, size_t index, std::string_view after)
{
    std::string text(before);
    text.append(std::to_string(index));
    text.append(after);
    return text;
}

// A property of an object; undefined for a non-object, as a property read on it finds nothing.
// Empty with an exception pending when the read throws.
JSValue property(JSC::JSGlobalObject* global, JSValue object, ASCIILiteral name)
{
    if (!object.isObject())
        return JSC::jsUndefined();
    return object.getObject()->get(global, JSC::Identifier::fromString(global->vm(), name));
}

// Three outcomes, because a missing option and a throwing getter need different answers. On absent
// the caller picks a default or throws its own message; on failed an exception is already pending.
// In both cases read_string_option leaves `out` as it was.
enum class Read : uint8_t { failed, absent, present };

// Undefined, null and missing are absent; anything else is converted to a string.
Read read_string_option(JSC::JSGlobalObject* global, JSValue object, ASCIILiteral name, std::string& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = property(global, object, name);
    RETURN_IF_EXCEPTION(scope, Read::failed);
    if (value.isUndefinedOrNull())
        return Read::absent;
    // The conversion may run script, such as an object's toString, and throw, hence the second
    // check. A number 5 is taken as the text "5", and an empty string is present, not absent.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, Read::failed);
    out = utf8_of(text);
    return Read::present;
}

// Only the value true is true.
std::optional<bool> read_true_option(JSC::JSGlobalObject* global, JSValue object, ASCIILiteral name)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = property(global, object, name);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    // The optional holds false for a missing property, for 1 and for "yes". Only nullopt tells of
    // a pending exception, so callers test the optional itself before they read the value in it.
    return value.isTrue();
}

// Absent (null, undefined, missing or empty) gives a null array; not an array throws.
std::optional<JSC::JSArray*> read_array_option(JSC::JSGlobalObject* global, JSValue object, ASCIILiteral name)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = property(global, object, name);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (value.isUndefinedOrNull())
        return static_cast<JSC::JSArray*>(nullptr);
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    if (!array) {
        JSGlobalObject::throw_message(global, std::string(name.characters(), name.length()) + " must be an array");
        return std::nullopt;
    }
    // An empty list is reported just like a missing one: `plugins: []` is accepted, while
    // `fileSystemRouterTypes: []` ends in the "Missing" message of read_framework_object. Callers
    // test two levels, an empty optional for an exception and a null pointer for nothing to read.
    return array->length() == 0 ? nullptr : array;
}

bool current_directory(JSC::JSGlobalObject* global, std::string& out)
{
    char buffer[4096];
    // getcwd fails with ERANGE when the path and its terminating null do not fit the buffer, and
    // that is thrown like any other failure. errno is read first, since later calls may change it.
    if (!::getcwd(buffer, sizeof buffer)) {
        SysError error = SysError::from_errno(errno, SyscallTag::getcwd);
        std::string message;
        error.format(message);
        message.append(" while querying current working directory");
        JSGlobalObject::throw_message(global, message);
        return false;
    }
    out = buffer;
    return true;
}

// Prints a notice and lets the reading go on, unlike the thrown errors. The text joins the markup
// line unescaped, so pass fixed texts here: a "<" in it could be taken for a tag.
void warn(std::string_view text)
{
    std::string line = "<yellow>warn<r><d>:<r> ";
    line.append(text);
    line.push_back('\n');
    Output::write_str(false, Output::pretty_fmt(line, Output::stderr_colors));
    Output::flush();
}

// Writes only the settings the script gives and leaves the others unset, which keeps "not given"
// apart from an explicit false. Settings written before a failure stay in `out`; the caller then
// drops the whole options.
bool read_side_bundler_options(JSC::JSGlobalObject* global, JSValue value, SideBundlerOptions& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue source_map = property(global, value, "sourcemap"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!source_map.isUndefinedOrNull()) {
        SourceMapMode mode;
        bool named = false;
        // Only a real string is looked up, with no conversion, so an object whose toString gives
        // "inline" is still refused. `mode` is uninitialized until the lookup succeeds, and
        // `named` guards its use below.
        if (source_map.isString()) {
            WTF::String text = source_map.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            named = source_map_mode_from_name(utf8_of(text), mode);
        }
        if (!named) {
            JSGlobalObject::throw_invalid_property_type(global, "sourcemap", "\"inline\" | \"external\" | \"linked\"", JSValue::encode(source_map));
            return false;
        }
        out.source_map = mode;
    }
    JSValue minify = property(global, value, "minify"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // `false` turns all three off: left unset, a production build would minify after all.
    if (minify.isBoolean()) {
        out.minify_whitespace = out.minify_syntax = out.minify_identifiers = minify.isTrue();
    } else if (minify.isObject()) {
        // Each of the three is set on its own, and one that is not mentioned stays unset: `{
        // syntax: false }` turns syntax off and says nothing of whitespace or identifiers. A given
        // setting goes by truthiness, so 0 is false and 1 is true.
        std::pair<ASCIILiteral, std::optional<bool>*> settings[] = {
            { "whitespace"_s, &out.minify_whitespace }, { "syntax"_s, &out.minify_syntax }, { "identifiers"_s, &out.minify_identifiers }
        };
        for (auto& [name, slot] : settings) {
            JSValue setting = property(global, minify, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (!setting.isUndefinedOrNull())
                *slot = setting.toBoolean(global);
        }
    }
    return true;
}

// Appends to `plugins` and does not clear it, so the two calls in read_framework_app_options
// gather one list. Only the shape of a plugin is checked: setup is looked up here but not called.
bool read_plugins(JSC::JSGlobalObject* global, JSValue object, JSC::MarkedArgumentBuffer& plugins)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto list = read_array_option(global, object, "plugins"_s);
    if (!list)
        return false;
    if (!*list)
        return true;
    // The length is taken once, yet reading an element or its `setup` may run a getter that
    // changes the array. Should the array shrink, the lost elements normally read as undefined and
    // fail the object test below.
    for (unsigned i = 0, count = (*list)->length(); i < count; i++) {
        JSValue plugin = (*list)->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        if (!plugin.isObject()) {
            JSGlobalObject::throw_message(global, "Expected plugin to be an object");
            return false;
        }
        JSValue setup = property(global, plugin, "setup"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (!setup.isCallable()) {
            JSGlobalObject::throw_message(global, "Expected plugin to have a setup() function");
            return false;
        }
        plugins.append(plugin);
    }
    return true;
}

// Fills one entry of fileSystemRouterTypes. An element that is no object needs no test of its own,
// because property finds nothing on it: a plain 5 at index 0 ends as "'fileSystemRouterTypes[0]'
// is missing 'root'".
bool read_router_type(JSC::JSGlobalObject* global, JSValue element, size_t index, FileSystemRouterType& out, JSC::MarkedArgumentBuffer& styles)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Read read = read_string_option(global, element, "root"_s, out.root);
    if (read == Read::failed)
        return false;
    if (read == Read::absent) {
        JSGlobalObject::throw_message(global, indexed("'fileSystemRouterTypes[", index, "]' is missing 'root'"));
        return false;
    }
    read = read_string_option(global, element, "serverEntryPoint"_s, out.server_entry_point);
    if (read == Read::failed)
        return false;
    if (read == Read::absent) {
        JSGlobalObject::throw_message(global, indexed("'fileSystemRouterTypes[", index, "]' is missing 'serverEntryPoint'"));
        return false;
    }
    std::string text;
    // Unlike the server entry point, this one may be missing. The optional in `out` is then not
    // assigned, and describe shows an empty one as null.
    read = read_string_option(global, element, "clientEntryPoint"_s, text);
    if (read == Read::failed)
        return false;
    if (read == Read::present)
        out.client_entry_point = text;
    read = read_string_option(global, element, "prefix"_s, text);
    if (read == Read::failed)
        return false;
    // `text` was also used for clientEntryPoint, and an absent read leaves it alone, so it may
    // still hold that path here. Testing `read` keeps the client path from becoming the prefix.
    out.prefix = read == Read::present ? text : "/";
    auto ignore_underscores = read_true_option(global, element, "ignoreUnderscores"_s);
    if (!ignore_underscores)
        return false;
    out.ignore_underscores = *ignore_underscores;
    auto layouts = read_true_option(global, element, "layouts"_s);
    if (!layouts)
        return false;
    out.layouts = *layouts;

    JSValue style = property(global, element, "style"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Only undefined counts as missing. Everything else, null included, goes on to
    // router_style_from_js, which accepts it or fails.
    if (style.isUndefined()) {
        JSGlobalObject::throw_message(global, indexed("'fileSystemRouterTypes[", index, "]' is missing 'style'"));
        return false;
    }
    if (!router_style_from_js(global, style, out.style))
        return false;
    // One value is added for each type, names included, so that index i here matches index i of
    // the router types; describe relies on this. `out.style` records only that a style is a
    // function, so the function itself has to be kept here, where the garbage collector sees it.
    styles.append(style);

    JSValue extensions = property(global, element, "extensions"_s);
    RETURN_IF_EXCEPTION(scope, false);
    constexpr std::string_view extensions_message = "'extensions' must be an array of strings or \"*\" for all extensions";
    // Undefined takes the defaults, but null fits none of the branches and gets the error at the
    // end. That differs from the options read by read_string_option, for which null is the same as
    // missing.
    if (extensions.isUndefined()) {
        out.extensions = FileSystemRouterType::default_extensions();
    } else if (extensions.isString()) {
        WTF::String value = extensions.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (value != "*"_s) {
            JSGlobalObject::throw_message(global, extensions_message);
            return false;
        }
        // The string "*" becomes an empty list, not an entry named "*". In the description it
        // shows as an empty `extensions` array.
        out.extensions.clear();
    } else if (auto* list = JSC::jsDynamicCast<JSC::JSArray*>(extensions)) {
        for (unsigned i = 0, count = list->length(); i < count; i++) {
            JSValue item = list->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            WTF::String value = item.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            std::string extension = utf8_of(value);
            if (extension == "*") {
                JSGlobalObject::throw_message(global, "'extensions' cannot include \"*\" as an extension. Pass \"*\" instead of the array.");
                return false;
            }
            if (extension.empty()) {
                JSGlobalObject::throw_message(global, "'extensions' cannot include \"\" as an extension.");
                return false;
            }
            // Entries are kept with their dot, as parse_route_file takes an extension with the dot
            // included: "tsx" is stored as ".tsx", and ".mdx" stays as it is. The empty test has
            // to come before this, because front() on an empty string is undefined behaviour.
            if (extension.front() != '.')
                extension.insert(extension.begin(), '.');
            out.extensions.push_back(std::move(extension));
        }
    } else {
        JSGlobalObject::throw_message(global, extensions_message);
        return false;
    }

    // Follows the reading of `extensions`, but takes no string at all and stores the entries just
    // as converted, with nothing added and no entry refused. Here too undefined brings the
    // defaults and null is an error.
    JSValue ignore_dirs = property(global, element, "ignoreDirs"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (ignore_dirs.isUndefined()) {
        out.ignore_dirs = FileSystemRouterType::default_ignore_dirs();
    } else if (auto* list = JSC::jsDynamicCast<JSC::JSArray*>(ignore_dirs)) {
        for (unsigned i = 0, count = list->length(); i < count; i++) {
            JSValue item = list->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            WTF::String value = item.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            out.ignore_dirs.push_back(utf8_of(value));
        }
    } else {
        // The string "*" is no list of directories, whatever the message says of extensions.
        JSGlobalObject::throw_message(global, "'ignoreDirs' must be an array of strings or \"*\" for all extensions");
        return false;
    }
    return true;
}

// Fills `framework` in place, part by part, so after a false return it may hold some of them; the
// caller then throws its options away. Of the keys read here only fileSystemRouterTypes is
// required. The order of the blocks decides which problem is reported when there are several.
bool read_framework_object(JSC::JSGlobalObject* global, JSValue object, Framework& framework, JSC::MarkedArgumentBuffer& styles)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);

    std::pair<ASCIILiteral, std::string_view> moved[] = {
        { "serverEntryPoint"_s, "deprecation notice: 'framework.serverEntryPoint' has been replaced with 'fileSystemRouterTypes[n].serverEntryPoint'" },
        { "clientEntryPoint"_s, "deprecation notice: 'framework.clientEntryPoint' has been replaced with 'fileSystemRouterTypes[n].clientEntryPoint'" },
    };
    // Any value but undefined brings the notice, null included, and the value itself is not used.
    // Both keys now belong to a router type, where read_router_type reads them.
    for (auto& [name, notice] : moved) {
        JSValue value = property(global, object, name);
        RETURN_IF_EXCEPTION(scope, false);
        if (!value.isUndefined())
            warn(notice);
    }

    JSValue refresh = property(global, object, "reactFastRefresh"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // True takes the usual runtime module, an object names its own, and false, null or undefined
    // leave the setting untouched. Other values, such as 1 or "yes", throw instead of counting as
    // true.
    if (refresh.isTrue()) {
        framework.react_fast_refresh = ReactFastRefresh { "react-refresh/runtime" };
    } else if (refresh.isObject()) {
        JSValue source = property(global, refresh, "importSource"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (source.isUndefined()) {
            JSGlobalObject::throw_message(global, "'framework.reactFastRefresh' is missing 'importSource'");
            return false;
        }
        WTF::String text = source.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        framework.react_fast_refresh = ReactFastRefresh { utf8_of(text) };
    } else if (!(refresh.isFalse() || refresh.isUndefinedOrNull())) {
        JSGlobalObject::throw_message(global, "'framework.reactFastRefresh' must be an object or 'true'");
        return false;
    }

    JSValue components = property(global, object, "serverComponents"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // False means no server components, just like a missing value, but true is refused: there is
    // no default for separateSSRGraph or serverRuntimeImportSource, so an object has to give them.
    if (!(components.isUndefinedOrNull() || components.isFalse())) {
        if (!components.isObject()) {
            JSGlobalObject::throw_message(global, "'framework.serverComponents' must be an object or 'undefined'");
            return false;
        }
        // Built apart and moved into the framework only once complete. The filled optional is what
        // later tells describe that the framework has server components.
        ServerComponents record;
        JSValue separate = property(global, components, "separateSSRGraph"_s);
        RETURN_IF_EXCEPTION(scope, false);
        if (separate.isUndefinedOrNull()) {
            JSGlobalObject::throw_message(global, "Missing 'framework.serverComponents.separateSSRGraph'");
            return false;
        }
        // No conversion takes place: 0 or "false" gets this error, while null and undefined were
        // already caught above as missing.
        if (!separate.isBoolean()) {
            JSGlobalObject::throw_message(global, "'framework.serverComponents.separateSSRGraph' must be a boolean");
            return false;
        }
        record.separate_ssr_graph = separate.isTrue();
        Read read = read_string_option(global, components, "serverRuntimeImportSource"_s, record.server_runtime_import_source);
        if (read == Read::failed)
            return false;
        if (read == Read::absent) {
            JSGlobalObject::throw_message(global, "Missing 'framework.serverComponents.serverRuntimeImportSource'");
            return false;
        }
        std::string text;
        read = read_string_option(global, components, "serverRegisterClientReferenceExport"_s, text);
        if (read == Read::failed)
            return false;
        // This export name is optional. When it is absent, the record keeps the value a new
        // ServerComponents starts with, which is why the text is read into a local first.
        if (read == Read::present)
            record.server_register_client_reference_export = text;
        framework.server_components = std::move(record);
    }

    auto modules = read_array_option(global, object, "builtInModules"_s);
    if (!modules)
        return false;
    if (*modules) {
        for (unsigned i = 0, count = (*modules)->length(); i < count; i++) {
            JSValue element = (*modules)->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!element.isObject()) {
                JSGlobalObject::throw_message(global, indexed("'builtInModules[", i, "]' is not an object"));
                return false;
            }
            std::string specifier;
            Read read = read_string_option(global, element, "import"_s, specifier);
            if (read == Read::failed)
                return false;
            if (read == Read::absent) {
                JSGlobalObject::throw_message(global, indexed("'builtInModules[", i, "]' is missing 'import'"));
                return false;
            }
            BuiltInModule module;
            // `path` comes first: when it is given, `code` is not even looked up. Only a missing,
            // null or undefined path leads on to `code`, so an empty string still counts as a
            // path. The kind is changed to code only on that second way.
            read = read_string_option(global, element, "path"_s, module.value);
            if (read == Read::failed)
                return false;
            if (read == Read::absent) {
                module.kind = BuiltInModule::Kind::code;
                read = read_string_option(global, element, "code"_s, module.value);
                if (read == Read::failed)
                    return false;
                if (read == Read::absent) {
                    JSGlobalObject::throw_message(global, indexed("'builtInModules[", i, "]' needs either 'path' or 'code'"));
                    return false;
                }
            }
            framework.set_built_in_module(std::move(specifier), std::move(module));
        }
    }

    auto types = read_array_option(global, object, "fileSystemRouterTypes"_s);
    if (!types)
        return false;
    if (!*types) {
        JSGlobalObject::throw_message(global, "Missing 'framework.fileSystemRouterTypes'");
        return false;
    }
    unsigned count = (*types)->length();
    // Tested before the first element is read, so a list that is too long fails without running
    // getters of its elements. A list of exactly max_router_types passes.
    if (count > Framework::max_router_types) {
        JSGlobalObject::throw_message(global, "Framework can only define up to 256 file-system router types");
        return false;
    }
    for (unsigned i = 0; i < count; i++) {
        JSValue element = (*types)->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        FileSystemRouterType type;
        if (!read_router_type(global, element, i, type, styles))
            return false;
        framework.file_system_router_types.push_back(std::move(type));
    }
    return true;
}

// An empty vector gives an empty script array, not undefined. The elements are put directly at
// their index, so no setter that script placed on a prototype can run.
JSC::JSArray* string_array(JSC::JSGlobalObject* global, const std::vector<std::string>& items)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    if (!array)
        return nullptr;
    for (unsigned i = 0; i < items.size(); i++)
        array->putDirectIndex(global, i, utf8_value(vm, items[i]));
    return array;
}

// Keeps three states apart: an unset option shows as undefined and not as false, so script can
// tell that nothing was chosen.
JSValue optional_bool(const std::optional<bool>& value) { return value ? JSC::jsBoolean(*value) : JSC::jsUndefined(); }

// Shows the options of one side as they were read. What a production build makes of them is shown
// by describe_production_side.
JSC::JSObject* describe_side(JSC::JSGlobalObject* global, const SideBundlerOptions& side)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // Indexed by the numeric value of a SourceMapMode, so the names must stay in the order of that
    // enum. A mode added there needs a name here and in the same table of
    // describe_production_side, or the index runs past the end.
    static constexpr std::string_view mode_names[] = { "none", "inline", "external", "linked" };
    object->putDirect(vm, JSC::Identifier::fromString(vm, "sourcemap"_s),
        side.source_map ? utf8_value(vm, mode_names[static_cast<size_t>(*side.source_map)]) : JSC::jsUndefined());
    JSC::JSObject* minify = JSC::constructEmptyObject(global);
    minify->putDirect(vm, JSC::Identifier::fromString(vm, "whitespace"_s), optional_bool(side.minify_whitespace));
    minify->putDirect(vm, JSC::Identifier::fromString(vm, "syntax"_s), optional_bool(side.minify_syntax));
    minify->putDirect(vm, JSC::Identifier::fromString(vm, "identifiers"_s), optional_bool(side.minify_identifiers));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "minify"_s), minify);
    return object;
}

// The Kiv.build options of one side of a static production build, as the side is set up.
JSC::JSObject* describe_production_side(JSC::JSGlobalObject* global, GraphSide side, const SideBundlerOptions& options, bool server_components)
{
    JSC::VM& vm = global->vm();
    auto id = [&](ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); };
    // The decisions are made in production_side_setup; the rest of this function only prints its
    // answer. That is why the minify values are plain booleans here, while describe_side may show
    // undefined.
    ProductionSideSetup setup = production_side_setup(side, options, server_components, EnvMode::static_build);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, id("target"_s), utf8_value(vm, setup.server_side ? "kiv" : "browser"));
    object->putDirect(vm, id("conditions"_s), string_array(global, setup.conditions));
    JSC::JSObject* minify = JSC::constructEmptyObject(global);
    minify->putDirect(vm, id("whitespace"_s), JSC::jsBoolean(setup.minify_whitespace));
    minify->putDirect(vm, id("syntax"_s), JSC::jsBoolean(setup.minify_syntax));
    minify->putDirect(vm, id("identifiers"_s), JSC::jsBoolean(setup.minify_identifiers));
    object->putDirect(vm, id("minify"_s), minify);
    static constexpr std::string_view mode_names[] = { "none", "inline", "external", "linked" };
    // Without a source map the key is left out altogether, whereas describe_side sets it to
    // undefined. A test with `in` sees the difference.
    if (setup.source_map)
        object->putDirect(vm, id("sourcemap"_s), utf8_value(vm, mode_names[static_cast<size_t>(*setup.source_map)]));
    JSC::JSObject* define = JSC::constructEmptyObject(global);
    // A define is shown as its source text in a string; it is not evaluated here.
    for (const DefineSource& entry : setup.defines)
        define->putDirect(vm, JSC::Identifier::fromString(vm, bridge::string_from_utf8(entry.name)), utf8_value(vm, entry.source));
    object->putDirect(vm, id("define"_s), define);
    JSC::JSObject* naming = JSC::constructEmptyObject(global);
    // Entries, chunks and assets all get the same naming template.
    for (ASCIILiteral kind : { "entry"_s, "chunk"_s, "asset"_s })
        naming->putDirect(vm, id(kind), utf8_value(vm, side_output_naming));
    object->putDirect(vm, id("naming"_s), naming);
    return object;
}

// Builds the object script receives: the options as read, plus the production settings derived
// from them. Server components, fast refresh and a client entry point show as null when not set,
// unlike unset bundler options, which are undefined.
JSValue describe(JSC::JSGlobalObject* global, const FrameworkAppOptions& options, JSC::JSArray* plugins,
    const JSC::MarkedArgumentBuffer& styles)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto id = [&](ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); };
    const Framework& framework = options.framework;

    JSC::JSArray* types = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned i = 0; i < framework.file_system_router_types.size(); i++) {
        const FileSystemRouterType& type = framework.file_system_router_types[i];
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        // A style function goes back as the very function the script passed, while the named
        // styles are printed by name. The test of `i` covers a framework made by
        // Framework::react(), for which the reader adds nothing to `styles`.
        JSValue style = type.style == RouterStyle::function && i < styles.size() ? styles.at(i) : utf8_value(vm, router_style_name(type.style));
        object->putDirect(vm, id("style"_s), style);
        object->putDirect(vm, id("root"_s), utf8_value(vm, type.root));
        object->putDirect(vm, id("prefix"_s), utf8_value(vm, type.prefix));
        object->putDirect(vm, id("serverEntryPoint"_s), utf8_value(vm, type.server_entry_point));
        object->putDirect(vm, id("clientEntryPoint"_s), type.client_entry_point ? utf8_value(vm, *type.client_entry_point) : JSC::jsNull());
        object->putDirect(vm, id("extensions"_s), string_array(global, type.extensions));
        object->putDirect(vm, id("ignoreDirs"_s), string_array(global, type.ignore_dirs));
        object->putDirect(vm, id("ignoreUnderscores"_s), JSC::jsBoolean(type.ignore_underscores));
        object->putDirect(vm, id("layouts"_s), JSC::jsBoolean(type.layouts));
        types->putDirectIndex(global, i, object);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSArray* modules = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned i = 0; i < framework.built_in_modules.size(); i++) {
        const auto& [specifier, module] = framework.built_in_modules[i];
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, id("import"_s), utf8_value(vm, specifier));
        // The key tells the kind: a module shows either `path` or `code`, with the same stored
        // text behind both.
        object->putDirect(vm, module.kind == BuiltInModule::Kind::path ? id("path"_s) : id("code"_s), utf8_value(vm, module.value));
        modules->putDirectIndex(global, i, object);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSValue components = JSC::jsNull();
    if (framework.server_components) {
        const ServerComponents& record = *framework.server_components;
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, id("separateSSRGraph"_s), JSC::jsBoolean(record.separate_ssr_graph));
        object->putDirect(vm, id("serverRuntimeImportSource"_s), utf8_value(vm, record.server_runtime_import_source));
        object->putDirect(vm, id("serverRegisterClientReferenceExport"_s), utf8_value(vm, record.server_register_client_reference_export));
        object->putDirect(vm, id("serverRegisterServerReferenceExport"_s), utf8_value(vm, record.server_register_server_reference_export));
        object->putDirect(vm, id("clientRegisterServerReferenceExport"_s), utf8_value(vm, record.client_register_server_reference_export));
        components = object;
    }
    JSValue refresh = JSC::jsNull();
    if (framework.react_fast_refresh) {
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, id("importSource"_s), utf8_value(vm, framework.react_fast_refresh->import_source));
        refresh = object;
    }
    JSC::JSObject* framework_object = JSC::constructEmptyObject(global);
    framework_object->putDirect(vm, id("fileSystemRouterTypes"_s), types);
    framework_object->putDirect(vm, id("builtInModules"_s), modules);
    framework_object->putDirect(vm, id("serverComponents"_s), components);
    framework_object->putDirect(vm, id("reactFastRefresh"_s), refresh);
    framework_object->putDirect(vm, id("isBuiltInReact"_s), JSC::jsBoolean(framework.is_built_in_react));

    JSC::JSObject* bundler = JSC::constructEmptyObject(global);
    bundler->putDirect(vm, id("client"_s), describe_side(global, options.client));
    bundler->putDirect(vm, id("server"_s), describe_side(global, options.server));
    bundler->putDirect(vm, id("ssr"_s), describe_side(global, options.ssr));
    // Only the presence of server components is passed to the production setup; separateSSRGraph
    // is not handed on.
    bool has_components = framework.server_components.has_value();
    JSC::JSObject* production = JSC::constructEmptyObject(global);
    production->putDirect(vm, id("client"_s), describe_production_side(global, GraphSide::client, options.client, has_components));
    production->putDirect(vm, id("server"_s), describe_production_side(global, GraphSide::server, options.server, has_components));
    production->putDirect(vm, id("ssr"_s), describe_production_side(global, GraphSide::ssr, options.ssr, has_components));

    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, id("root"_s), utf8_value(vm, options.root));
    result->putDirect(vm, id("framework"_s), framework_object);
    result->putDirect(vm, id("bundlerOptions"_s), bundler);
    result->putDirect(vm, id("productionBuild"_s), production);
    result->putDirect(vm, id("plugins"_s), plugins);
    return result;
}

// The function script calls: it reads its first argument and returns the description, or throws.
// Called without arguments it sees undefined, which ends as "'app' is not an object".
JSC_DEFINE_HOST_FUNCTION(readFrameworkAppOptions, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The reader gets these buffers by reference, so what it appends can be read here afterwards.
    // They keep the plugins and styles alive for the garbage collector until describe has put them
    // into the result.
    JSC::MarkedArgumentBuffer plugins, styles;
    auto options = read_framework_app_options(global, frame->argument(0), { plugins, styles });
    RETURN_IF_EXCEPTION(scope, {});
    if (!options)
        return {};
    JSC::JSArray* plugin_array = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    for (unsigned i = 0; i < plugins.size(); i++)
        plugin_array->putDirectIndex(global, i, plugins.at(i));
    JSValue result = describe(global, *options, plugin_array, styles);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(result);
}

} // namespace

// The options are a local, so a caller gets either all of them or nullopt with an exception
// pending, and no half-read ones. The caller's buffers may still hold plugins or styles added
// before a failure.
std::optional<FrameworkAppOptions> read_framework_app_options(JSC::JSGlobalObject* global, JSValue app, AppScriptValues values)
{
    JSC::MarkedArgumentBuffer& plugins = values.plugins;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    FrameworkAppOptions options;

    if (app.isString()) {
        WTF::String text = app.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // The short form takes the working directory as root and returns before any bundler
        // options or plugins are looked for. Another string, such as "vue", falls through to the
        // "'app' is not an object" error.
        if (text == "react"_s) {
            if (!current_directory(global, options.root))
                return std::nullopt;
            options.framework = Framework::react();
            return options;
        }
    }
    if (!app.isObject()) {
        JSGlobalObject::throw_message(global, "'app' is not an object");
        return std::nullopt;
    }

    JSValue bundler = property(global, app, "bundlerOptions"_s);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (!bundler.isUndefinedOrNull()) {
        // The order decides which error is seen when several sides are wrong: server, then client,
        // then ssr. A side that is null or missing keeps its options untouched.
        std::pair<ASCIILiteral, SideBundlerOptions*> sides[] = {
            { "server"_s, &options.server }, { "client"_s, &options.client }, { "ssr"_s, &options.ssr }
        };
        for (auto& [name, side] : sides) {
            JSValue value = property(global, bundler, name);
            RETURN_IF_EXCEPTION(scope, std::nullopt);
            if (!value.isUndefinedOrNull() && !read_side_bundler_options(global, value, *side))
                return std::nullopt;
        }
    }

    JSValue framework = property(global, app, "framework"_s);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    // Null is not treated as missing here: it reaches the last branch and gets "Framework must be
    // an object".
    if (framework.isUndefined()) {
        JSGlobalObject::throw_message(global, "'app' is missing 'framework'");
        return std::nullopt;
    }
    if (framework.isString()) {
        WTF::String text = framework.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // Both names give the same Framework::react(); the longer one only adds the notice.
        bool renamed = text == "react-server-components"_s;
        if (renamed)
            warn("deprecation notice: 'react-server-components' will be renamed to 'react'");
        if (!renamed && text != "react"_s) {
            JSGlobalObject::throw_message(global, "Framework must be an object");
            return std::nullopt;
        }
        options.framework = Framework::react();
    } else if (framework.isObject()) {
        if (!read_framework_object(global, framework, options.framework, values.styles))
            return std::nullopt;
        // The framework's plugins are read here and the app's own at the end, so the framework's
        // come first in the result. A framework given by name adds none, but the app's plugins are
        // still read.
        if (!read_plugins(global, framework, plugins))
            return std::nullopt;
    } else {
        JSGlobalObject::throw_message(global, "Framework must be an object");
        return std::nullopt;
    }

    Read read = read_string_option(global, app, "root"_s, options.root);
    if (read == Read::failed)
        return std::nullopt;
    // A root that was given is kept as written, even an empty string. The working directory is
    // asked for only when there is none, so a failing getcwd does no harm to an app that names its
    // root.
    if (read == Read::absent && !current_directory(global, options.root))
        return std::nullopt;
    if (!read_plugins(global, app, plugins))
        return std::nullopt;
    return options;
}

// The 1 is the function's `length` as script sees it. Each call makes a new function object that
// belongs to `global`.
JSValue create_framework_app_options_reader(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "readFrameworkAppOptions"_s, readFrameworkAppOptions,
        JSC::ImplementationVisibility::Public);
}

}
