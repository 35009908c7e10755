/*
 * Turns package.json text into a heap-allocated PackageJSON that the caller owns. The directory
 * entry point reads the file and hands its text to the text entry point, which parses the JSON
 * and, inside the parser's callback, copies the fields of an object root into the result. Fields
 * of the wrong type are skipped, some with a warning, so one bad field does not lose the manifest;
 * a null result means the file could not be read, did not parse or had no object at its root. The
 * lookups afterwards search the stored lists linearly and return pointers into them.
 */
#include "resolver/package_json.h"

#include <cerrno>

#include "resolver/fs_cache.h"
#include "resolver/json_value.h"
#include "resolver/resolve_path.h"
#include "resolver/stores.h"
#include "toolchain/ast.h"

namespace kiv::resolver {

namespace {

// Returns the value of the first property named `key`, so a duplicate later in the object is
// ignored. That differs from the string maps and dependency lists below, where a later duplicate
// replaces the value. The caller must already know that `object` is an object, because the cast is
// made without a check.
std::optional<ast::Expr> first_property(const ast::Expr& object, std::string_view key)
{
    const auto& properties = object.as<ast::EObject>()->properties;
    for (uint32_t i = 0; i < properties.len; i++) {
        const ast::Property& property = properties[i];
        if (property.value.is_absent() || !property.key.is(ast::ExprTag::e_string))
            continue;
        if (property.key.as<ast::EString>()->eql_bytes(key))
            return property.value;
    }
    return std::nullopt;
}

// Drops the message when the log is set to errors alone. Code that calls the log directly in this
// file repeats the same level test.
void warn(logger::Log& log, const logger::Source& source, logger::Range range, std::string text)
{
    if (log.level == logger::Level::error)
        return;
    log.add_message(logger::Kind::warn, &source, range, std::move(text));
}

// Looks at the last path segment alone. With no slash, rfind gives npos and adding 1 wraps to 0,
// so the whole text is the segment. A dot at position 0 does not start an extension: "a/b.css"
// matches, while "a/.css" does not.
bool is_css_name(std::string_view path)
{
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const size_t dot = segment.rfind('.');
    return dot != std::string_view::npos && dot != 0 && segment.substr(dot + 1) == "css";
}

// Fills `pkg.side_effects` from a boolean or an array; a value of another type leaves it
// untouched. `true` gives the same tag as having nothing to say, and `false` marks the package as
// free of side effects. Array entries are joined to the package directory, so pkg.path has to be
// set before this runs.
void read_side_effects(PackageJSON& pkg, const ast::Expr& value)
{
    if (value.is(ast::ExprTag::e_boolean) || value.is(ast::ExprTag::e_branch_boolean)) {
        pkg.side_effects.tag = value.boolean_value() ? SideEffects::Tag::Unspecified : SideEffects::Tag::False;
        return;
    }
    if (!value.is(ast::ExprTag::e_array))
        return;
    std::string_view dir = pkg.dir();
    if (dir.empty())
        dir = "./";
    std::vector<std::string> plain, patterns;
    for (const ast::Expr& item : value.as<ast::EArray>()->items) {
        auto text = json_string(item);
        if (!text)
            continue;
        char buffer[path::shared_buffer_size];
        const std::string_view parts[2] = {dir, *text};
        std::string joined(path::join_normalize_into(parts, buffer));
        // The test is on the entry as written, not on the joined path, so a package directory that
        // itself contains "[" does not turn a plain file name into a glob.
        if (text->find_first_of("*?[{") != std::string::npos) {
            for (char& c : joined)
                if (c == '\\')
                    c = '/';
            patterns.push_back(std::move(joined));
        } else {
            plain.push_back(std::move(joined));
        }
    }
    // An array without a single string, such as [] or [1], means the same as `false`. This is
    // decided before stylesheets are dropped, so ["*.css"] does not end here: it becomes Glob with
    // an empty list.
    if (plain.empty() && patterns.empty()) {
        pkg.side_effects.tag = SideEffects::Tag::False;
        return;
    }
    // One glob in the array is enough to remove names ending in .css from both lists; a list of
    // plain names alone keeps them. For example ["*.js", "a.css"] ends as Glob with one pattern,
    // while ["a.css"] stays a Map of one path.
    if (!patterns.empty()) {
        auto drop_css = [](std::vector<std::string>& list) {
            std::erase_if(list, [](const std::string& p) { return is_css_name(p); });
        };
        drop_css(plain);
        drop_css(patterns);
    }
    // The tag has to be chosen before the two moves below, since it depends on which lists are
    // empty.
    pkg.side_effects.tag = plain.empty() ? SideEffects::Tag::Glob : patterns.empty() ? SideEffects::Tag::Map : SideEffects::Tag::Mixed;
    pkg.side_effects.paths = std::move(plain);
    pkg.side_effects.globs = std::move(patterns);
}

// Reduces an "os" or "cpu" list to a bit mask of accepted platforms. A value that is not an array,
// or an empty array, accepts everything in `all`. Otherwise named platforms form the mask, "!"
// names are subtracted from it, and with negations alone they are subtracted from `all`. With the
// OS table, ["linux", "darwin"] gives 0x0010 | 0x0004 = 0x0014, and ["linux", "!linux"] gives 0.
uint16_t platform_mask(const ast::Expr& value, uint16_t all, std::span<const std::pair<std::string_view, uint16_t>> names)
{
    if (!value.is(ast::ExprTag::e_array) || value.as<ast::EArray>()->items.empty())
        return all;
    uint16_t positive = 0, negated = 0;
    bool any = false, none = false;
    for (const ast::Expr& item : value.as<ast::EArray>()->items) {
        auto text = json_string(item);
        if (!text || text->empty())
            continue;
        if (*text == "any") {
            any = true;
            continue;
        }
        if (*text == "none") {
            none = true;
            continue;
        }
        std::string_view name = *text;
        const bool is_negated = name.starts_with('!');
        if (is_negated)
            name.remove_prefix(1);
        // Zero stands for a name missing from the table, so each table entry needs a nonzero bit.
        uint16_t bit = 0;
        for (const auto& [known, value_bit] : names)
            if (known == name)
                bit = value_bit;
        // A known name, negated or not, cancels an "any" or "none" seen before it, which makes
        // order matter: ["any", "linux"] accepts linux alone, while ["linux", "any"] accepts
        // everything.
        if (bit) {
            (is_negated ? negated : positive) |= bit;
            // An unknown plain name counts as "none" in the branch below, so a list naming just an
            // unknown platform accepts nothing. An unknown negated name changes nothing, so a list
            // holding just that accepts everything.
            any = none = false;
        } else if (!is_negated) {
            none = true;
        }
    }
    // The order of these tests is the precedence: "any" beats listed names, listed names beat pure
    // negation, and `none` counts only when no known name was found.
    if (any)
        return uint16_t(all & ~negated);
    if (positive)
        return uint16_t(positive & ~negated);
    if (negated)
        return uint16_t(all & ~negated);
    return none ? 0 : all;
}

constexpr std::pair<std::string_view, uint16_t> arch_names[] = {
    {"arm", 0x0002}, {"arm64", 0x0004}, {"ia32", 0x0008}, {"mips", 0x0010}, {"mipsel", 0x0020}, {"ppc", 0x0040},
    {"ppc64", 0x0080}, {"s390", 0x0100}, {"s390x", 0x0200}, {"x32", 0x0400}, {"x64", 0x0800},
};
constexpr std::pair<std::string_view, uint16_t> os_names[] = {
    {"aix", 0x0002}, {"darwin", 0x0004}, {"freebsd", 0x0008}, {"linux", 0x0010}, {"openbsd", 0x0020},
    {"sunos", 0x0040}, {"win32", 0x0080}, {"android", 0x0100},
};

// Appends the string-valued properties of an object to `out`, skipping empty keys and values that
// are not strings; an empty value is kept. A repeated key takes the later value but holds its
// first position: {"a":"1","b":"2","a":"3"} gives a=3, b=2.
void read_string_map(std::vector<std::pair<std::string, std::string>>& out, const ast::Expr& value)
{
    if (!value.is(ast::ExprTag::e_object))
        return;
    const auto& properties = value.as<ast::EObject>()->properties;
    for (uint32_t i = 0; i < properties.len; i++) {
        auto key = json_string(properties[i].key);
        auto text = properties[i].value.is_absent() ? std::nullopt : json_string(properties[i].value);
        if (!key || key->empty() || !text)
            continue;
        bool replaced = false;
        for (auto& [existing, held] : out) {
            if (existing == *key) {
                held = *text;
                replaced = true;
            }
        }
        if (!replaced)
            out.emplace_back(std::move(*key), std::move(*text));
    }
}

// Copies the manifest's fields into `pkg`, whose path and source must already be set: the path
// decides the side-effect directory and one warning, the source places the messages. `root` must
// be an object. `instance` and `include_scripts` select which of the later groups are read; a
// group that is not read leaves its members at their defaults.
void read_manifest(PackageJSON& pkg, logger::Log& log, const ast::Expr& root, std::span<const std::string> main_fields,
                   PackageJSON::Instance instance, bool include_scripts)
{
    const logger::Source& source = pkg.source;
    if (auto name = first_property(root, "name")) {
        if (auto text = json_string(*name); text && !text->empty())
            pkg.name = std::move(*text);
    }
    if (auto version = first_property(root, "version")) {
        if (auto text = json_string(*version))
            pkg.version = std::move(*text);
    }
    // An unknown or non-string type leaves module_type as it was, so a bad value acts like a
    // missing one apart from the warning.
    if (auto type = first_property(root, "type")) {
        if (auto text = json_string(*type)) {
            if (*text == "commonjs")
                pkg.module_type = 1;
            else if (*text == "module")
                pkg.module_type = 2;
            else
                warn(log, source, quoted_range(source, type->loc),
                     "\"" + *text + "\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\")");
        } else if (log.level != logger::Level::error) {
            log.add_warning(&source, type->loc, "The value for \"type\" must be a string");
        }
    }
    // The result follows the order of the caller's field list, not that of the manifest. Empty and
    // non-string values are left out, so a "browser" string is picked up here if the caller asks
    // for that field, and its object form is handled below.
    for (const std::string& field : main_fields) {
        if (auto value = first_property(root, field)) {
            if (auto text = json_string(*value); text && !text->empty())
                pkg.main_fields.emplace_back(field, std::move(*text));
        }
    }
    if (auto browser = first_property(root, "browser"); browser && browser->is(ast::ExprTag::e_object)) {
        // The text searched for is 14 characters long, so a shorter path cannot contain it. The
        // flag silences the mapping warning for installed packages, whose manifests the user does
        // not maintain.
        const bool in_node_modules = pkg.path.size() >= 14 && pkg.path.find("/node_modules/") != std::string::npos;
        const auto& properties = browser->as<ast::EObject>()->properties;
        for (uint32_t i = 0; i < properties.len; i++) {
            const ast::Property& property = properties[i];
            auto key = json_string(property.key);
            if (!key || property.value.is_absent())
                continue;
            if (key->size() >= path::resolver_path_max)
                continue;
            // Keys are stored in normalised form, so a lookup through browser() has to pass a key
            // of the same form.
            const std::string normalised = path::normalize_relative(*key);
            // Sets or replaces the mapping, so the last usable duplicate wins.
            auto put = [&](std::string replacement) {
                for (auto& [existing, held] : pkg.browser_map) {
                    if (existing == normalised) {
                        held = std::move(replacement);
                        return;
                    }
                }
                pkg.browser_map.emplace_back(normalised, std::move(replacement));
            };
            if (auto text = json_string(property.value)) {
                put(std::move(*text));
            } else if (property.value.is(ast::ExprTag::e_boolean)) {
                // `false` is stored as an empty replacement, the same as mapping to "". `true`
                // stores nothing, so it does not undo an earlier mapping of the same key.
                if (!property.value.boolean_value())
                    put(std::string());
            } else if (!in_node_modules && log.level != logger::Level::error) {
                log.add_warning(&source, property.value.loc, "Each \"browser\" mapping must be a string or boolean");
            }
        }
    }
    if (auto side_effects = first_property(root, "sideEffects"))
        read_side_effects(pkg, *side_effects);
    // A null value is treated as if the field were absent, so it does not become a map that
    // exports nothing. The same goes for "imports" below.
    if (auto exports = first_property(root, "exports"); exports && !exports->is(ast::ExprTag::e_null))
        pkg.exports = ExportsEntry::parse(source, log, *exports);
    if (auto imports = first_property(root, "imports"); imports && !imports->is(ast::ExprTag::e_null))
        pkg.imports = ExportsEntry::parse(source, log, *imports);
    if (include_scripts || instance == PackageJSON::Instance::script_runner) {
        if (auto scripts = first_property(root, "scripts"))
            read_string_map(pkg.scripts, *scripts);
        if (auto config = first_property(root, "config"))
            read_string_map(pkg.config, *config);
    }
    if (instance != PackageJSON::Instance::without_dependencies) {
        if (auto cpu = first_property(root, "cpu"))
            pkg.arch = platform_mask(*cpu, PackageJSON::all_arch, arch_names);
        if (auto os = first_property(root, "os"))
            pkg.os = platform_mask(*os, PackageJSON::all_os, os_names);
        // Later groups override earlier ones for the same name, so the order sets the precedence.
        // The insertion puts devDependencies in the middle: a package at "1" in dependencies, "2"
        // in devDependencies and "3" in optionalDependencies ends as "3", at the position where it
        // was first seen.
        std::vector<std::string_view> groups = {"dependencies", "optionalDependencies"};
        if (instance == PackageJSON::Instance::script_runner)
            groups.insert(groups.begin() + 1, "devDependencies");
        for (std::string_view group : groups) {
            auto value = first_property(root, group);
            if (!value || !value->is(ast::ExprTag::e_object))
                continue;
            const auto& properties = value->as<ast::EObject>()->properties;
            for (uint32_t i = 0; i < properties.len; i++) {
                auto name = json_string(properties[i].key);
                auto version = properties[i].value.is_absent() ? std::nullopt : json_string(properties[i].value);
                if (!name || !version)
                    continue;
                bool replaced = false;
                for (auto& [existing, text] : pkg.dependencies) {
                    if (existing == *name) {
                        text = *version;
                        replaced = true;
                    }
                }
                if (!replaced)
                    pkg.dependencies.emplace_back(std::move(*name), std::move(*version));
            }
        }
        // A package's peers are what it imports from its host program: a package installed on
        // import gets them at the range it accepts (the program's own copy when that fits), not at
        // "latest". A name also listed as a dependency keeps that range.
        if (instance == PackageJSON::Instance::directory_cache) {
            if (auto value = first_property(root, "peerDependencies"); value && value->is(ast::ExprTag::e_object)) {
                const auto& properties = value->as<ast::EObject>()->properties;
                for (uint32_t i = 0; i < properties.len; i++) {
                    auto name = json_string(properties[i].key);
                    auto version = properties[i].value.is_absent() ? std::nullopt : json_string(properties[i].value);
                    if (!name || !version)
                        continue;
                    // The list being searched grows as peers are added, so a peer named twice
                    // keeps its first range, unlike the groups above where the last one wins.
                    bool listed = false;
                    for (const auto& entry : pkg.dependencies)
                        listed |= entry.first == *name;
                    if (!listed)
                        pkg.dependencies.emplace_back(std::move(*name), std::move(*version));
                }
            }
        }
    }
}

} // namespace

// Keeps the trailing slash: "/a/b/package.json" gives "/a/b/". Without a slash, npos + 1 wraps to
// 0 and the result is empty. The view points into `path` and is valid as long as that string is
// unchanged.
std::string_view PackageJSON::dir() const
{
    const size_t slash = path.rfind('/');
    return std::string_view(path).substr(0, slash + 1);
}

// Null covers a field that was absent, empty, not a string or not among the names given when
// parsing. The pointer refers to an element of main_fields, so changing that vector can invalidate
// it.
const std::string* PackageJSON::main_field(std::string_view field) const
{
    for (const auto& [name, value] : main_fields)
        if (name == field)
            return &value;
    return nullptr;
}

// Null means the key has no mapping, while a pointer to an empty string means it was mapped to
// `false` or "". Callers have to tell the two apart.
const std::string* PackageJSON::browser(std::string_view key) const
{
    for (const auto& [name, value] : browser_map)
        if (name == key)
            return &value;
    return nullptr;
}

// Parses text already in memory; `file_path` is used for naming and for dir(), and nothing is read
// from disk. The unique_ptr frees the half-built object on failure, and release() passes ownership
// to the caller on success.
PackageJSON* PackageJSON::parse_text(std::string_view file_path, std::string text, logger::Log& log,
                                     std::span<const std::string> main_field_names, Instance instance, bool include_scripts)
{
    auto pkg = std::make_unique<PackageJSON>();
    pkg->path = file_path;
    // The text moves into the package first because the source is built from `contents`, and
    // `text` is no longer usable after the move.
    pkg->contents = std::move(text);
    pkg->source = logger::Source(PathStore::intern(file_path), "file", pkg->contents);
    bool is_object = false;
    const bool parsed = with_config_json(pkg->source, log, false, [&](const ast::Expr& root) {
        // A root such as [] or "x" parses but is no manifest; leaving is_object false makes the
        // function return null, with no message added here.
        if (!root.is(ast::ExprTag::e_object))
            return;
        is_object = true;
        read_manifest(*pkg, log, root, main_field_names, instance, include_scripts);
    });
    if (!parsed || !is_object)
        return nullptr;
    return pkg.release();
}

// Reads package.json from `dir_path` and passes its text to parse_text. Null means no usable
// manifest. A failed read is logged as an error, a missing file included, so callers that treat
// the file as optional should know it exists before calling.
PackageJSON* PackageJSON::parse(std::string_view dir_path, logger::Log& log, std::span<const std::string> main_field_names,
                                DebugTrace* trace, Instance instance, bool include_scripts)
{
    char buffer[path::shared_buffer_size];
    const std::string_view parts[1] = {"package.json"};
    const std::string file_path(path::join_abs_into_posix(dir_path, parts, buffer));
    FileSystem& fs = FileSystem::init();
    auto file = fs.read_file(file_path);
    if (!file) {
        // A directory that happens to be named package.json counts as no manifest and is passed
        // over without a message.
        if (file.error() == AnyError::from_errno(EISDIR))
            return nullptr;
        log.add_message(logger::Kind::error, nullptr, logger::Range {},
                        "Cannot read file \"" + std::string(dir_path) + "\": " + std::string(AnyError::name(file.error())));
        return nullptr;
    }
    if (trace)
        trace->add_note_fmt("The file \"{}\" exists", file_path);
    return parse_text(file_path, std::move(file->contents), log, main_field_names, instance, include_scripts);
}

// Prefers no field itself: it records "module" before "main" and leaves the choice to the user of
// main_fields. The script_runner instance also brings in scripts, config and devDependencies.
PackageJSON* PackageJSON::parse_for_script_runner(std::string_view dir_path, logger::Log& log)
{
    static const std::vector<std::string> main_fields = {"module", "main"};
    return parse(dir_path, log, main_fields, nullptr, Instance::script_runner, true);
}

// Reads a two-level object: package path, then import name, then the macro path that replaces it,
// as in {"pkg": {"graphql": "macro-pkg"}}. Bad entries are skipped one at a time, with a warning
// in most cases, and the rest are kept. A value that is not an object gives an empty remap without
// a warning.
MacroRemap MacroRemap::parse(const ast::Expr& value, logger::Log& log, const logger::Source& source)
{
    MacroRemap remap;
    if (!value.is(ast::ExprTag::e_object))
        return remap;
    const bool quiet = log.level == logger::Level::error;
    const auto& properties = value.as<ast::EObject>()->properties;
    for (uint32_t i = 0; i < properties.len; i++) {
        const ast::Property& property = properties[i];
        auto package_path = json_string(property.key);
        if (!package_path)
            continue;
        const std::string& key = *package_path;
        // Keys must be package paths, so absolute and relative file paths are refused, including
        // the bare "." and "..".
        if (key.starts_with('/') || key.starts_with("./") || key.starts_with("../") || key == "." || key == "..") {
            if (!quiet)
                log.add_message(logger::Kind::warn, &source, quoted_range(source, property.key.loc),
                                "\"" + key + "\" is not a package path. \"macros\" remaps package paths to macros. Skipping.");
            continue;
        }
        if (property.value.is_absent())
            continue;
        if (!property.value.is(ast::ExprTag::e_object) || property.value.as<ast::EObject>()->properties.empty()) {
            if (!quiet)
                log.add_message(logger::Kind::warn, &source, logger::Range {property.value.loc, 0},
                                "Invalid macro remapping in \"" + key
                                    + "\": expected object where the keys are import names and the value is a string path to replace");
            continue;
        }
        std::vector<std::pair<std::string, std::string>> imports;
        const auto& inner = property.value.as<ast::EObject>()->properties;
        for (uint32_t j = 0; j < inner.len; j++) {
            auto name = json_string(inner[j].key);
            if (!name || inner[j].value.is_absent())
                continue;
            auto target = json_string(inner[j].value);
            if (!target || target->empty()) {
                if (!quiet)
                    log.add_message(logger::Kind::warn, &source, logger::Range {inner[j].value.loc, 0},
                                    "Invalid macro remapping for import \"" + *name
                                        + "\": expected string to remap to. e.g. \"graphql\": \"kiv-macro-relay\" ");
                continue;
            }
            bool replaced = false;
            for (auto& [existing, held] : imports) {
                if (existing == *name) {
                    held = *target;
                    replaced = true;
                }
            }
            if (!replaced)
                imports.emplace_back(std::move(*name), std::move(*target));
        }
        // When no import survived the checks, the package gets no entry, and an earlier entry
        // under the same key stays in place.
        if (imports.empty())
            continue;
        // A repeated package replaces the whole import list instead of merging:
        // {"p":{"a":"x"},"p":{"b":"y"}} keeps just b.
        bool replaced = false;
        for (auto& [existing, held] : remap.packages) {
            if (existing == key) {
                held = imports;
                replaced = true;
            }
        }
        if (!replaced)
            remap.packages.emplace_back(key, std::move(imports));
    }
    return remap;
}

} // namespace kiv::resolver

namespace kiv::path {

// Gives "browser" keys one spelling without a leading slash, so equal paths compare equal as
// strings. Empty text stays empty, and text that the normaliser cannot handle comes back
// unchanged, leading slashes included.
std::string normalize_relative(std::string_view text)
{
    if (text.empty())
        return {};
    // The string serves as the output buffer, with two bytes more than the input, and is cut to
    // the written length afterwards so that no padding zeros remain in the key.
    std::string out(text.size() + 2, '\0');
    auto written = normalize_components_above_root(text, std::span<char>(out.data(), out.size()), '/');
    if (!written)
        return std::string(text);
    out.resize(*written);
    // Removes every leading slash, so a result of "/lib/a.js" becomes "lib/a.js" and "/" becomes
    // empty.
    while (out.starts_with('/'))
        out.erase(0, 1);
    return out;
}

} // namespace kiv::path

namespace kiv::resolver {

} // namespace kiv::resolver
