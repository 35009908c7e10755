// The reading of `Kiv.build`'s configuration: keys in a fixed order, the first bad one throws.

#include "bundler/script/build_config.h"

#include <optional>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/argument_errors.h"
#include "web/blob.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kiv::bundler_script {

namespace {

using JSC::JSValue;

// Turns the options object a script passes to the build into a ScriptBuildConfig.
// read_build_config wraps the object in a Reader, and the read_ functions each fetch a key through
// it, check its type and write the result into the build options, the compile settings or the
// outer config. They share one convention: false means an exception is pending in the VM, so the
// caller must return at once. Nested option objects get a Reader of their own. finish_compile runs
// last, because it works on options that the earlier steps have filled in.
struct Reader {
    JSC::JSGlobalObject* global;
    JSC::JSObject* object;
    JSC::VM& vm;

    // Missing and undefined are absent; an exception leaves `failed`.
    JSValue get(std::string_view name, bool& failed)
    {
        auto scope = DECLARE_THROW_SCOPE(vm);
        // The lookup can run a getter written by the script, so even reading a key may throw.
        // Reading the same key twice runs such a getter twice.
        JSValue value = object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromUTF8(std::span(name.data(), name.size()))));
        failed = scope.exception() != nullptr;
        return value;
    }
    // The false it returns lets a caller throw and leave in one statement, as in `return
    // reader.fail(...)`.
    bool fail(std::string_view message)
    {
        JSGlobalObject::throw_message(global, message);
        return false;
    }
    // Uses JavaScript's own string conversion: 5 becomes "5", an object runs its toString, and a
    // symbol throws. A failure also gives an empty string, so callers must look at `failed`, not
    // at the text.
    std::string text(JSValue value, bool& failed)
    {
        auto scope = DECLARE_THROW_SCOPE(vm);
        WTF::String string = value.toWTFString(global);
        failed = scope.exception() != nullptr;
        return failed ? std::string() : std::string(string.utf8().data());
    }
    // Missing, undefined and null leave `out`; another non-string is a type error.
    bool optional_string(std::string_view name, std::string& out)
    {
        bool failed = false;
        JSValue value = get(name, failed);
        if (failed)
            return false;
        if (value.isUndefinedOrNull())
            return true;
        // Both "x" and new String("x") pass. A number is refused here, not converted, although
        // text() could convert it.
        if (!value.isString() && !value.inherits<JSC::StringObject>()) {
            JSGlobalObject::throw_invalid_arg_type_received(global, name, "string", JSValue::encode(value));
            return false;
        }
        out = text(value, failed);
        return !failed;
    }
    // Only undefined leaves `out` at its earlier value. Null, 0 and "" set it to false, and any
    // non-empty string sets it to true, even "false". Boolean conversion runs no script, so there
    // is no exception to check for afterwards.
    bool truthy(std::string_view name, bool& out)
    {
        bool failed = false;
        JSValue value = get(name, failed);
        if (failed)
            return false;
        if (!value.isUndefined())
            out = value.toBoolean(global);
        return true;
    }
    // Each element as a string; missing and undefined give none, a non-array fails.
    bool string_list(std::string_view name, std::vector<std::string>& out, bool null_is_absent = false)
    {
        bool failed = false;
        JSValue value = get(name, failed);
        if (failed)
            return false;
        // Without `null_is_absent`, null goes on to the array check and fails there.
        if (value.isUndefined() || (null_is_absent && value.isNull()))
            return true;
        if (!JSC::isJSArray(value))
            return fail(std::string(name) + " must be an array");
        return elements(JSC::asArray(value), out);
    }
    // Appends to `out`, so entries already there are kept and also count as duplicates. An element
    // that throws stops the loop with the earlier elements left in `out`.
    bool elements(JSC::JSArray* array, std::vector<std::string>& out)
    {
        auto scope = DECLARE_THROW_SCOPE(vm);
        const unsigned length = array->length();
        for (unsigned i = 0; i < length; ++i) {
            JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            bool failed = false;
            // Elements are converted, not type-checked: [1, "a"] gives "1" and "a". The conversion
            // may run script and throw.
            std::string element = text(item, failed);
            if (failed)
                return false;
            // The first occurrence keeps its place and later ones are dropped: ["a", "b", "a"]
            // gives "a", "b".
            if (std::find(out.begin(), out.end(), element) == out.end())
                out.push_back(std::move(element));
        }
        return true;
    }
};

// One accepted spelling and the number it stands for. Callers cast that number to an enum or
// compare it, so it has to agree with what they do with it.
struct Choice {
    std::string_view text;
    uint8_t value;
};

// A string among `choices`; missing, undefined and null leave `out`.
bool read_choice(Reader& reader, std::string_view name, std::initializer_list<Choice> choices, std::string_view list, uint8_t& out)
{
    bool failed = false;
    JSValue value = reader.get(name, failed);
    if (failed)
        return false;
    if (value.isUndefinedOrNull())
        return true;
    // Stricter than optional_string: a String object is refused here, only a primitive string
    // passes.
    if (!value.isString())
        return reader.fail(std::string(name) + " must be a string");
    std::string given = reader.text(value, failed);
    if (failed)
        return false;
    // The comparison is exact, so "ESM" does not match "esm".
    for (const Choice& choice : choices)
        if (choice.text == given) {
            out = choice.value;
            return true;
        }
    // `list` is wording for the message alone and is not derived from `choices`. A new choice must
    // be added to both, while a spelling accepted quietly, such as the empty source map mode, can
    // be left out of the list.
    return reader.fail(std::string(name) + " must be one of " + std::string(list));
}

// Pairs a loader name a script may write with the loader it selects; read_loaders searches these
// from the top.
struct LoaderName {
    std::string_view text;
    ast::Loader loader;
};
// Several names may share a loader: "js", "mjs" and "cjs" all select the same one. Names carry no
// leading dot, unlike the extension keys they are assigned to.
constexpr LoaderName loader_names[] = {
    {"js", ast::Loader::js}, {"mjs", ast::Loader::js}, {"cjs", ast::Loader::js}, {"jsx", ast::Loader::jsx},
    {"ts", ast::Loader::ts}, {"mts", ast::Loader::ts}, {"cts", ast::Loader::ts}, {"tsx", ast::Loader::tsx},
    {"css", ast::Loader::css}, {"file", ast::Loader::file}, {"sh", ast::Loader::file}, {"json", ast::Loader::json},
    {"jsonc", ast::Loader::json}, {"toml", ast::Loader::toml}, {"yaml", ast::Loader::yaml}, {"json5", ast::Loader::json5},
    {"wasm", ast::Loader::wasm}, {"node", ast::Loader::napi}, {"base64", ast::Loader::base64},
    {"dataurl", ast::Loader::dataurl}, {"txt", ast::Loader::text}, {"text", ast::Loader::text},
    {"sqlite", ast::Loader::sqlite}, {"html", ast::Loader::html}, {"md", ast::Loader::md}, {"markdown", ast::Loader::md},
    {"empty", bundler::empty_loader},
};

// The platform of "kiv-linux-x64" and the like (the text after "kiv").
bool parse_compile_target(Reader& reader, std::string_view given, CompileTarget& out)
{
    if (!given.starts_with("kiv-"))
        return reader.fail("Expected compile target to start with 'kiv-', got " + std::string(given));
    // Dropping three characters keeps the dash, so "kiv-linux-x64" is parsed as "-linux-x64".
    auto parsed = CompileTarget::parse(given.substr(3));
    if (!parsed)
        return reader.fail("Unknown compile target: " + std::string(given));
    // A target can be well formed and still not be one that can be built for, hence a message
    // separate from the one for text that does not parse.
    if (!parsed->is_supported())
        return reader.fail("Unsupported compile target: " + std::string(given));
    // `out` is written after the last check, so a refused target leaves the caller's earlier value
    // as it was.
    out = *parsed;
    return true;
}

// Besides the bundler target this may create the compile settings, which read_compile picks up
// later. It therefore has to run before read_compile, and before the bytecode check that looks at
// options.target.
bool read_target(Reader& reader, bundler::BuildOptions& options, std::optional<bundler::CompileSettings>& compile)
{
    bool failed = false;
    JSValue value = reader.get("target", failed);
    if (failed || value.isUndefinedOrNull())
        return !failed;
    if (!value.isString()) {
        JSGlobalObject::throw_invalid_arg_type_received(reader.global, "target", "string", JSValue::encode(value));
        return false;
    }
    const std::string given = reader.text(value, failed);
    if (failed)
        return false;
    if (given == "browser")
        options.target = bundler::Target::browser;
    else if (given == "kiv")
        options.target = bundler::Target::kiv;
    else if (given == "node")
        options.target = bundler::Target::node;
    else if (given == "macro" || given == "kiv_macro")
        options.target = bundler::Target::kiv_macro;
    else if (given.starts_with("kiv-")) {
        // A platform target implies a compile even when the script gives no `compile` key. The
        // code inside the executable is built for the kiv target, and the platform itself goes
        // into the compile settings.
        compile.emplace();
        options.target = bundler::Target::kiv;
        return parse_compile_target(reader, given, compile->target);
    }
    else
        return reader.fail("Expected target to be one of 'browser', 'node', 'kiv', 'macro', or 'kiv-<target>', got " + given);
    return true;
}

// `has_outdir` decides what plain true means, so the caller must have read `outdir` first.
bool read_sourcemap(Reader& reader, bundler::BuildOptions& options, bool has_outdir)
{
    bool failed = false;
    JSValue value = reader.get("sourcemap", failed);
    // False counts as not given: the mode already in the options stays.
    if (failed || value.isUndefinedOrNull() || (value.isBoolean() && !value.asBoolean()))
        return !failed;
    if (value.isBoolean()) {
        // A linked map is a file next to the output, which needs a directory to go to. Without an
        // outdir the map is put inside the output instead.
        options.source_map = has_outdir ? bundler::SourceMapMode::linked : bundler::SourceMapMode::inline_map;
        return true;
    }
    uint8_t mode = 0;
    // Fetches the key again and checks it as a string, so a number or an object fails here with
    // "sourcemap must be a string".
    if (!read_choice(reader, "sourcemap", {{"", 0}, {"none", 0}, {"inline", 1}, {"external", 2}, {"linked", 3}},
                     "\"none\", \"linked\", \"inline\", \"external\"", mode))
        return false;
    // The numbers in the list above are cast directly, so they must stay in step with the order of
    // SourceMapMode.
    options.source_map = bundler::SourceMapMode(mode);
    return true;
}

// Undefined keeps the current setting, but null does not: it turns the feature off, as false and 0
// do.
bool read_env(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("env", failed);
    if (failed || value.isUndefined())
        return !failed;
    using Env = bundler::BuildOptions::Env;
    constexpr std::string_view message = "env must be 'inline', 'disable', or a string with a '*' character";
    if (value.isNull() || (value.isBoolean() && !value.asBoolean()) || (value.isNumber() && value.asNumber() == 0)) {
        options.env = Env::disable;
        return true;
    }
    // Of the numbers only 0 and 1 have a meaning. Another, such as 2, falls through to the string
    // check and is refused.
    if ((value.isBoolean() && value.asBoolean()) || (value.isNumber() && value.asNumber() == 1)) {
        options.env = Env::inline_all;
        return true;
    }
    if (!value.isString())
        return reader.fail(message);
    const std::string given = reader.text(value, failed);
    if (failed)
        return false;
    // The position of the first star picks the mode. "*" has it at 0 and inlines all, "PUBLIC_*"
    // has it at 7 and gives the prefix "PUBLIC_", and "PUBLIC_" has none and is refused.
    const size_t star = given.find('*');
    if (given == "disable")
        options.env = Env::disable;
    else if (given == "inline" || star == 0)
        options.env = Env::inline_all;
    else if (star != std::string::npos) {
        options.env = Env::prefix;
        // Text after the star is dropped: "A_*B" gives the same prefix as "A_*".
        options.env_prefix = given.substr(0, star);
    } else
        return reader.fail(message);
    return true;
}

bool read_jsx(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("jsx", failed);
    // An empty string is treated as not given, while any other string reaches the object check and
    // fails.
    if (failed || value.isUndefinedOrNull() || (value.isString() && JSC::asString(value)->length() == 0))
        return !failed;
    if (!value.isObject())
        return reader.fail("jsx must be an object");
    // Wraps the nested object so that the same helpers work on its keys. Their messages then name
    // the inner key alone, for example "factory".
    Reader jsx { reader.global, JSC::asObject(value), reader.vm };
    std::string runtime;
    if (!jsx.optional_string("runtime", runtime))
        return false;
    if (!runtime.empty()) {
        // Matching ignores case, so "Classic" works. The cut at 128 characters bounds the work and
        // cannot create a match, since the accepted names are far shorter; the error message still
        // shows the full text.
        std::string lowered = runtime.substr(0, 128);
        for (char& c : lowered)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lowered == "classic" || lowered == "react") {
            options.jsx_automatic = false;
        } else if (lowered == "automatic" || lowered == "react-jsx" || lowered == "react-jsxdev") {
            options.jsx_automatic = true;
            // The automatic runtime turns development mode on as well, whichever of its three
            // names was used. The explicit `development` key is read further down so that it can
            // override this.
            options.jsx_development = true;
        } else {
            return reader.fail("Invalid jsx.runtime: '" + runtime
                               + "'. Must be one of: 'classic', 'automatic', 'react', 'react-jsx', or 'react-jsxdev'");
        }
    }
    if (!jsx.optional_string("factory", options.jsx_factory) || !jsx.optional_string("fragment", options.jsx_fragment)
        || !jsx.optional_string("importSource", options.jsx_import_source))
        return false;
    // Has to come after the runtime: {runtime: "automatic", development: false} ends with
    // development off, which the reverse order would turn on again.
    JSValue development = jsx.get("development", failed);
    if (failed)
        return false;
    if (!development.isUndefined())
        options.jsx_development = development.toBoolean(reader.global);
    return true;
}

// A boolean sets three switches together, while an object sets each one by itself and leaves those
// it does not name unchanged.
bool read_minify(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("minify", failed);
    if (failed || value.isUndefinedOrNull() || (value.isString() && JSC::asString(value)->length() == 0))
        return !failed;
    if (value.isBoolean()) {
        // keep_names is left alone here; it can be changed through the object form only.
        options.minify_whitespace = options.minify_syntax = options.minify_identifiers = value.asBoolean();
        return true;
    }
    if (!value.isObject())
        return reader.fail("Expected minify to be a boolean or an object");
    Reader minify { reader.global, JSC::asObject(value), reader.vm };
    // The && chain stops at the first key whose getter throws, so no further script runs while
    // that exception is pending.
    return minify.truthy("whitespace", options.minify_whitespace) && minify.truthy("syntax", options.minify_syntax)
        && minify.truthy("identifiers", options.minify_identifiers) && minify.truthy("keepNames", options.keep_names);
}

// Missing leaves it to the whitespace setting.
bool read_emit_dce_annotations(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("emitDCEAnnotations", failed);
    if (failed)
        return false;
    if (!value.isUndefined())
        options.emit_dce_annotations = value.toBoolean(reader.global);
    return true;
}

// Accepts two spellings of the key. The first that holds a non-empty array wins and the lists are
// not merged: with ["a.ts"] under the first and ["b.ts"] under the second, the build gets "a.ts"
// alone.
bool read_entry_points(Reader& reader, bundler::BuildOptions& options)
{
    for (std::string_view name : {"entrypoints", "entryPoints"}) {
        bool failed = false;
        JSValue value = reader.get(name, failed);
        if (failed)
            return false;
        if (value.isUndefinedOrNull())
            continue;
        if (!JSC::isJSArray(value))
            return reader.fail(std::string(name) + " must be an array");
        // An empty array is passed over like a missing key, so the second spelling still gets its
        // chance. If both are empty or missing, the error after the loop is thrown.
        if (JSC::asArray(value)->length() == 0)
            continue;
        return reader.elements(JSC::asArray(value), options.entry_points);
    }
    return reader.fail("Expected entrypoints to be an array of strings");
}

// A single string is shorthand for a list of one. Both forms add to the conditions already in the
// options.
bool read_conditions(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("conditions", failed);
    if (failed || value.isUndefinedOrNull())
        return !failed;
    if (value.isString()) {
        std::string condition = reader.text(value, failed);
        // A failed conversion gives empty text, so this test also keeps it out of the list; the
        // return below then reports the failure.
        if (!condition.empty())
            options.conditions.push_back(std::move(condition));
        return !failed;
    }
    if (!JSC::isJSArray(value))
        return reader.fail("Expected conditions to be an array of strings");
    return reader.elements(JSC::asArray(value), options.conditions);
}

// A plain string names the entry outputs only. Patterns for chunks and assets need the object
// form.
bool read_naming(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("naming", failed);
    if (failed || value.isUndefinedOrNull() || (value.isString() && JSC::asString(value)->length() == 0))
        return !failed;
    if (value.isString()) {
        options.entry_naming = reader.text(value, failed);
        return !failed;
    }
    if (!value.isObject())
        return reader.fail("Expected naming to be a string or an object");
    Reader naming { reader.global, JSC::asObject(value), reader.vm };
    return naming.optional_string("entry", options.entry_naming) && naming.optional_string("chunk", options.chunk_naming)
        && naming.optional_string("asset", options.asset_naming);
}

// The own enumerable properties of an object option, in property order.
template<typename Each>
bool each_property(Reader& reader, std::string_view name, Each each)
{
    bool failed = false;
    JSValue value = reader.get(name, failed);
    // Null is not accepted as absent here: it goes on to the object check and fails.
    if (failed || value.isUndefined())
        return !failed;
    if (!value.isObject())
        return reader.fail(std::string(name) + " must be an object");
    auto scope = DECLARE_THROW_SCOPE(reader.vm);
    JSC::JSObject* object = JSC::asObject(value);
    // Symbol keys are left out, so each key handed to the callback has a text form.
    JSC::PropertyNameArray keys(reader.vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->getOwnPropertyNames(object, reader.global, keys, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    for (const JSC::Identifier& key : keys) {
        // Keys were collected beforehand, but values are fetched one at a time, and a getter may
        // run script between two callbacks.
        JSValue item = object->get(reader.global, key);
        RETURN_IF_EXCEPTION(scope, false);
        // The callback follows the same convention as the readers: it throws before it returns
        // false, and the remaining properties are then not visited.
        if (!each(std::string(key.string().string().utf8().data()), item))
            return false;
    }
    return true;
}

// Values are source text, not JavaScript values: a number or boolean must be written as a string,
// so "true" is accepted and true is refused.
bool read_define(Reader& reader, bundler::BuildOptions& options)
{
    return each_property(reader, "define", [&](std::string key, JSValue value) {
        if (!value.isString() && !value.inherits<JSC::StringObject>())
            return reader.fail("define \"" + key + "\" must be a JSON string");
        bool failed = false;
        std::string text = reader.text(value, failed);
        if (failed)
            return false;
        // An empty value would leave nothing to put in place of the name, so it becomes two quote
        // characters, the literal for an empty string.
        options.define.emplace_back(std::move(key), text.empty() ? std::string("\"\"") : std::move(text));
        return true;
    });
}

// Maps file extensions to loaders; the dot stays part of the stored key.
bool read_loaders(Reader& reader, bundler::BuildOptions& options)
{
    return each_property(reader, "loader", [&](std::string key, JSValue value) {
        // Needs a dot and at least one character after it: ".t" passes, while "." and "txt" fail.
        if (key.size() < 2 || key[0] != '.')
            return reader.fail("loader property names must be file extensions, such as '.txt'");
        if (!value.isString())
            return reader.fail("loader must be a string");
        bool failed = false;
        const std::string name = reader.text(value, failed);
        if (failed)
            return false;
        for (const LoaderName& entry : loader_names)
            if (entry.text == name) {
                options.loaders.emplace_back(std::move(key), entry.loader);
                return true;
            }
        return reader.fail("loader must be one of \"js\", \"jsx\", \"ts\", \"tsx\", \"css\", \"file\", \"json\", \"toml\", "
                           "\"wasm\", \"napi\", \"base64\", \"dataurl\", \"text\", \"html\"");
    });
}

// Unlike most switches this one takes a real boolean: null, 0 and strings are errors, not false.
bool read_throw(Reader& reader, ScriptBuildConfig& out)
{
    bool failed = false;
    JSValue value = reader.get("throw", failed);
    if (failed || value.isUndefined())
        return !failed;
    if (!value.isBoolean()) {
        // JavaScript's typeof says "object" for both null and arrays, so these two are named
        // separately to make the message useful.
        std::string type = value.isNull() ? "null" : JSC::isJSArray(value) ? "array" : std::string(JSC::jsTypeStringForValue(reader.global, value)->value(reader.global).data.utf8().data());
        JSGlobalObject::throw_(reader.global, "The \"throw\" property must be of type boolean, got " + type);
        return false;
    }
    out.throw_on_error = value.asBoolean();
    return true;
}

// A string is the path of the JSON file, and an object can name a JSON and a markdown path. True
// and an object without `json` leave the JSON path empty, to be filled with a default at the end
// of read_build_config.
bool read_metafile(Reader& reader, ScriptBuildConfig& out)
{
    bool failed = false;
    JSValue value = reader.get("metafile", failed);
    if (failed || value.isUndefinedOrNull())
        return !failed;
    if (value.isBoolean()) {
        out.metafile = value.asBoolean();
    } else if (value.isString()) {
        out.metafile = true;
        out.options.metafile = reader.text(value, failed);
    } else if (value.isObject()) {
        // An object asks for the metafile by being there, even when it has no keys.
        out.metafile = true;
        Reader paths { reader.global, JSC::asObject(value), reader.vm };
        if (!paths.optional_string("json", out.options.metafile) || !paths.optional_string("markdown", out.options.metafile_markdown))
            return false;
    } else {
        return reader.fail("Expected metafile to be a boolean, string, or object with json/markdown paths");
    }
    return !failed;
}

// The directory the outputs are named under: the given root, else the entries' own.
bool read_root(Reader& reader, bundler::BuildOptions& options)
{
    std::string root;
    if (!reader.optional_string("root", root))
        return false;
    if (root.empty())
        return true;
    // A relative root counts from working_dir, which read_build_config sets before any key is
    // read.
    std::string absolute = root.starts_with("/") ? root : options.working_dir + "/" + root;
    char resolved[4096];
    // realpath needs the path to exist. It also removes "..", "." and symbolic links, so the
    // stored root can differ from the text given. The message uses the text given.
    if (!::realpath(absolute.c_str(), resolved))
        return reader.fail(std::string(SystemErrno::name(errno)) + ": failed to open root directory: " + root);
    options.root = resolved;
    return true;
}

bool read_allow_unresolved(Reader& reader, bundler::BuildOptions& options)
{
    bool failed = false;
    JSValue value = reader.get("allowUnresolved", failed);
    if (failed || value.isUndefinedOrNull())
        return !failed;
    if (!JSC::isJSArray(value))
        return reader.fail("allowUnresolved must be an array");
    // Creates the list before filling it, so that [] ends as a present but empty list, distinct
    // from a missing key, which leaves the option untouched.
    options.allow_unresolved.emplace();
    return reader.elements(JSC::asArray(value), *options.allow_unresolved);
}

// In-memory files: each own property is a path (relative ones from the working directory) and its
// contents.
bool read_files(Reader& reader, bundler::BuildOptions& options)
{
    return each_property(reader, "files", [&](std::string key, JSValue value) {
        // Keys may use either slash. Converting them first means the tests for "/" and "./" below
        // need to know one form only.
        std::replace(key.begin(), key.end(), '\\', '/');
        // With working_dir "/w", both "a.ts" and "./a.ts" become "/w/a.ts", and "/x/a.ts" stays as
        // it is. Only one leading "./" is removed.
        std::string path = key.starts_with("/") ? key : options.working_dir + "/" + (key.starts_with("./") ? key.substr(2) : key);
        std::string contents;
        if (value.isString()) {
            bool failed = false;
            contents = reader.text(value, failed);
            if (failed)
                return false;
        } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
            // Copies the bytes the view covers, not its whole buffer, so the build keeps its own
            // contents if the script writes to the array later.
            contents.assign(static_cast<const char*>(view->vector()), view->byteLength());
        } else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
            contents.assign(static_cast<const char*>(buffer->impl()->data()), buffer->impl()->byteLength());
        } else if (web::Blob* blob = web::blob_of(JSValue::encode(value))) {
            // A blob over a file has no bytes here: its content is empty, as for any such store.
            if (blob->store && !blob->store->is_file()) {
                std::span<const uint8_t> bytes = blob->view();
                contents.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
        } else {
            return reader.fail("Expected file content to be a string, Blob, File, TypedArray, or ArrayBuffer");
        }
        // Two keys can end up as one path, such as "a.ts" and "./a.ts". The later contents replace
        // the earlier ones and the entry keeps its place, so the list holds a path once.
        for (auto& [given, text] : options.files)
            if (given == path) {
                text = std::move(contents);
                return true;
            }
        options.files.emplace_back(std::move(path), std::move(contents));
        return true;
    });
}

// An existing path that is not a folder, relative to the current directory.
bool is_file_path(const std::string& path)
{
    struct stat info {};
    int result;
    // A signal can interrupt the call before it has an answer, so EINTR means try again and not
    // that the file is missing.
    do
        result = ::fstatat(AT_FDCWD, path.c_str(), &info, 0);
    while (result < 0 && errno == EINTR);
    // Links are followed because no flag was passed: a link to a folder is refused, and a link
    // whose target is gone fails in the call itself.
    return result == 0 && !S_ISDIR(info.st_mode);
}

// `compile`: true, a target text or an options object; a target given as "kiv-..." in `target`
// already made the settings, which a false `compile` does not remove.
bool read_compile(Reader& reader, std::optional<bundler::CompileSettings>& compile)
{
    bool failed = false;
    JSValue value = reader.get("compile", failed);
    if (failed)
        return false;
    if (value.isUndefinedOrNull() || (value.isBoolean() && !value.asBoolean()) || (value.isString() && JSC::asString(value)->length() == 0))
        return true;
    // emplace() below replaces settings read_target may have made, so their platform is saved
    // first. With target "kiv-linux-x64" and compile true, the result is still linux-x64; with no
    // such target it is the host's platform.
    const CompileTarget target = compile ? compile->target : CompileTarget::native();
    compile.emplace();
    compile->target = target;
    if (value.isBoolean())
        return true;
    if (value.isString()) {
        // A platform given here replaces the one saved from `target`.
        std::string given = reader.text(value, failed);
        return !failed && parse_compile_target(reader, given, compile->target);
    }
    if (!value.isObject())
        return reader.fail("Expected compile to be a boolean or string or options object.");
    Reader inner { reader.global, value.getObject(), reader.vm };
    JSValue item = inner.get("target", failed);
    if (failed)
        return false;
    // Absent means undefined from here on. A null is converted to the text "null" and then refused
    // as a target.
    if (!item.isUndefined()) {
        std::string given = inner.text(item, failed);
        if (failed || !parse_compile_target(inner, given, compile->target))
            return false;
    }
    item = inner.get("execArgv", failed);
    if (failed)
        return false;
    if (!item.isUndefined()) {
        if (!JSC::isJSArray(item))
            return inner.fail("execArgv must be an array");
        auto scope = DECLARE_THROW_SCOPE(reader.vm);
        JSC::JSArray* array = JSC::asArray(item);
        // Joins the arguments into one string with single spaces: ["--a", "--b"] becomes "--a
        // --b". The test on `i` keeps a space from being put in front of the first.
        for (unsigned i = 0, length = array->length(); i < length; ++i) {
            JSValue argument = array->getIndex(reader.global, i);
            RETURN_IF_EXCEPTION(scope, false);
            std::string text = inner.text(argument, failed);
            if (failed)
                return false;
            if (i)
                compile->exec_argv += ' ';
            compile->exec_argv += text;
        }
    }
    item = inner.get("executablePath", failed);
    if (failed)
        return false;
    if (!item.isUndefined()) {
        std::string path = inner.text(item, failed);
        if (failed)
            return false;
        // Checked while the configuration is read, so a wrong path is reported before any build
        // work. A relative path counts from the process's current directory.
        if (!is_file_path(path))
            return inner.fail("executablePath must be a valid path to a Kiv executable");
        compile->executable_path = std::move(path);
    }
    item = inner.get("windows", failed);
    if (failed)
        return false;
    if (!item.isUndefined()) {
        if (!item.isObject())
            return inner.fail("windows must be an object");
        // Third level of nesting, again with its own Reader. These values are collected here, and
        // finish_compile decides whether they may be used.
        Reader windows { reader.global, item.getObject(), reader.vm };
        if (!windows.truthy("hideConsole", compile->windows_hide_console))
            return false;
        JSValue icon = windows.get("icon", failed);
        if (failed)
            return false;
        if (!icon.isUndefined()) {
            compile->windows_icon = windows.text(icon, failed);
            if (failed)
                return false;
            if (!is_file_path(compile->windows_icon))
                return windows.fail("windows.icon must be a valid path to an ico file");
        }
        // Pairs each key with the field it fills, so that one loop handles the plain text
        // settings. The icon is kept apart because it must also be an existing file.
        std::pair<std::string_view, std::string*> texts[] = {
            {"title", &compile->windows_title}, {"publisher", &compile->windows_publisher}, {"version", &compile->windows_version},
            {"description", &compile->windows_description}, {"copyright", &compile->windows_copyright}};
        for (auto& [name, field] : texts) {
            JSValue text = windows.get(name, failed);
            if (failed)
                return false;
            if (!text.isUndefined()) {
                *field = windows.text(text, failed);
                if (failed)
                    return false;
            }
        }
    }
    item = inner.get("outfile", failed);
    if (failed)
        return false;
    if (!item.isUndefined()) {
        // Stored as given; finish_compile makes it a whole path and, if it is empty, derives a
        // name from the first entry point.
        compile->outfile = inner.text(item, failed);
        if (failed)
            return false;
    }
    // Keys that are not given keep the defaults of CompileSettings, which the emplace() above has
    // just restored.
    return inner.truthy("autoloadDotenv", compile->autoload_dotenv) && inner.truthy("autoloadKivfig", compile->autoload_kivfig)
        && inner.truthy("autoloadTsconfig", compile->autoload_tsconfig)
        && inner.truthy("autoloadPackageJson", compile->autoload_package_json);
}

// What a compile changes once the rest is read: a browser build of HTML pages stays one; others
// become runtime builds of the target, and the output file is derived when none was given.
bool finish_compile(Reader& reader, bundler::BuildOptions& options, bundler::CompileSettings& compile)
{
    // all_of holds for an empty list, so the test for entry points has to stand beside it. One
    // entry that is not ".html" makes this an ordinary compile.
    const bool html_pages = options.target == bundler::Target::browser && !options.entry_points.empty()
        && std::ranges::all_of(options.entry_points, [](const std::string& entry) { return entry.ends_with(".html"); });
    if (html_pages) {
        if (options.splitting)
            return reader.fail("Cannot use compile with target 'browser' and splitting for standalone HTML");
        return reader.fail("Standalone HTML pages from compile with target 'browser' are not supported yet");
    }
    // As on the command line: only a Windows host writes the Windows resources.
    if (compile.windows_hide_console)
        return reader.fail("Using compile.windows.hideConsole is only available when compiling on Windows");
    std::pair<std::string_view, const std::string*> resources[] = {
        {"icon", &compile.windows_icon}, {"title", &compile.windows_title}, {"publisher", &compile.windows_publisher},
        {"version", &compile.windows_version}, {"description", &compile.windows_description}, {"copyright", &compile.windows_copyright}};
    for (auto& [name, value] : resources)
        if (!value->empty())
            return reader.fail("Using compile.windows." + std::string(name) + " is only available when compiling on Windows");
    // Taken before prepare_compile_options receives the options, so nothing that call does to them
    // can change the answer. It is used again below to choose the folder of the executable: outdir
    // "/w/dist" and outfile "app" give "/w/dist/app".
    const bool had_outdir = !options.outdir.empty();
    compile.make_folder = had_outdir;
    bundler::prepare_compile_options(options, compile.target);
    if (compile.outfile.empty()) {
        if (options.entry_points.empty())
            return true; // the build itself reports the missing entry point
        // Only the first entry point names the output, however many there are. Where no name can
        // be derived, the error text is passed on to the script.
        auto derived = bundler::derived_compile_outfile(options.entry_points.front(), had_outdir);
        if (!derived)
            return reader.fail(derived.error());
        compile.outfile = std::move(*derived);
    }
    // The executable's whole path: under the outdir when there is one, else the outfile as given
    // (relative to the working folder).
    if (had_outdir)
        compile.outfile = options.outdir + "/" + compile.outfile;
    else if (!compile.outfile.starts_with('/'))
        compile.outfile = options.working_dir + "/" + compile.outfile;
    // Goes by the platform compiled for, not the one running. For Windows "app" becomes "app.exe",
    // while "app.exe" stays. Being the last step, it covers given and derived names alike.
    if (compile.target.os == CompileTarget::Os::windows && (compile.outfile.size() <= 3 || !compile.outfile.ends_with(".exe")))
        compile.outfile += ".exe";
    return true;
}

} // namespace

// Fills `out` step by step, so after a false return it may be partly written and should not be
// used. True means the options are complete and consistent with each other.
bool read_build_config(JSC::JSGlobalObject* global, JSC::JSObject* config, ScriptBuildConfig& out)
{
    Reader reader { global, config, global->vm() };
    bundler::BuildOptions& options = out.options;
    Maybe<std::string_view> cwd = sys::cached_cwd();
    // Set before any key is read, since relative roots, files and output paths are joined to it.
    // If the current directory cannot be found, "." takes its place.
    options.working_dir = cwd ? std::string(*cwd) : std::string(".");
    if (!read_target(reader, options, out.compile))
        return false;
    bool failed = false;
    JSValue plugins = reader.get("plugins", failed);
    if (failed)
        return false;
    if (!plugins.isUndefinedOrNull()) {
        if (!JSC::isJSArray(plugins))
            return reader.fail("plugins must be an array");
        // An empty array is the same as no plugins, so `out.plugins` is set only when there is
        // something to run.
        if (JSC::asArray(plugins)->length() > 0)
            out.plugins = plugins;
    }
    std::vector<std::string> optimize_imports;
    bool macros = true, bytecode = false;
    if (!reader.truthy("macros", macros) || !reader.truthy("bytecode", bytecode) || !reader.truthy("reactFastRefresh", options.react_fast_refresh))
        return false;
    // The script's key says what is allowed and the option says what is forbidden, hence the
    // inversion. A missing key leaves macros on.
    options.no_macros = !macros;
    // Compiled code is the runtime's own: bytecode builds are for the kiv target, CommonJS unless
    // the format says ES modules.
    bool format_given = false;
    if (bytecode) {
        // The browser target is let through and then replaced by kiv, so a bytecode build need not
        // name a target. Node and macro targets are refused.
        if (options.target != bundler::Target::kiv && options.target != bundler::Target::browser)
            return reader.fail("target must be 'kiv' when bytecode is true");
        options.target = bundler::Target::kiv;
        bool failed = false;
        // Looked at ahead of its turn because read_choice leaves `format` at 0 when the key is
        // missing, which is also the number for "esm". Without this flag the two cases could not
        // be told apart.
        const JSValue given = reader.get("format", failed);
        if (failed)
            return false;
        format_given = !given.isUndefinedOrNull();
    }
    std::string outdir;
    // Zero is the default for both: packages are bundled and the output is an ES module.
    uint8_t packages = 0, format = 0;
    // Reads stop at the first failure, so the order decides which of several errors is reported.
    // Two positions matter for the result: `outdir` comes before the source map, which depends on
    // it, and `compile` comes after `target`, whose platform it takes over.
    if (!reader.optional_string("outdir", outdir) || !reader.optional_string("banner", options.banner)
        || !reader.optional_string("footer", options.footer) || !read_sourcemap(reader, options, !outdir.empty())
        || !read_env(reader, options)
        || !read_choice(reader, "packages", {{"bundle", 0}, {"external", 1}}, "\"bundle\", \"external\"", packages)
        || !read_jsx(reader, options)
        || !read_choice(reader, "format", {{"esm", 0}, {"iife", 1}, {"cjs", 2}}, "\"esm\", \"cjs\", \"iife\"", format)
        || !reader.truthy("splitting", options.splitting) || !read_minify(reader, options) || !read_entry_points(reader, options)
        || !read_files(reader, options) || !read_emit_dce_annotations(reader, options)
        || !reader.truthy("ignoreDCEAnnotations", options.ignore_dce_annotations)
        || !read_conditions(reader, options) || !read_root(reader, options) || !reader.string_list("external", options.external)
        || !read_allow_unresolved(reader, options) || !reader.string_list("drop", options.drop)
        || !reader.string_list("features", options.features) || !reader.string_list("optimizeImports", optimize_imports)
        || !reader.optional_string("publicPath", options.public_path)
        || !read_naming(reader, options) || !read_define(reader, options) || !read_loaders(reader, options)
        || !read_throw(reader, out) || !read_metafile(reader, out) || !read_compile(reader, out.compile))
        return false;
    options.packages_external = packages == 1;
    // Bytecode alone gives CommonJS. With "iife" it is refused, and with "esm" it passes only if
    // compile settings exist, whether they came from `compile` or from a "kiv-..." target.
    if (bytecode) {
        if (!format_given)
            format = uint8_t(bundler::OutputFormat::cjs);
        else if (format == uint8_t(bundler::OutputFormat::iife))
            return reader.fail("format must be 'cjs' or 'esm' when bytecode is true.");
        if (format == uint8_t(bundler::OutputFormat::esm) && !out.compile)
            return reader.fail("ESM bytecode requires compile: true. Use format: 'cjs' for bytecode without compile.");
    }
    options.bytecode = bytecode;
    // The numbers listed for `format` are cast directly, so they must agree with OutputFormat.
    options.format = bundler::OutputFormat(format);
    // Has to happen before finish_compile, which tests options.outdir and builds the executable's
    // path from it. With working_dir "/w", "dist" becomes "/w/dist".
    if (!outdir.empty())
        options.outdir = outdir.starts_with("/") ? outdir : options.working_dir + "/" + outdir;
    // Covers `metafile: true` and an object without a `json` path: {markdown: "m.md"} gets both
    // "m.md" and this default.
    if (out.metafile && options.metafile.empty())
        options.metafile = "metafile.json";
    // Without compile settings the configuration is complete as it stands. Otherwise the last
    // adjustments and their checks decide the result.
    return !out.compile || finish_compile(reader, options, *out.compile);
}

} // namespace kiv::bundler_script
