/*
 * Turns the text of a tsconfig into a TsconfigRecord and lays one record over another. parse()
 * walks the root object and hands "compilerOptions" to read_compiler_options, which fills the
 * record key by key; options of the wrong type are skipped, and bad patterns cost a warning, not
 * the parse. jsx_flags notes which JSX fields the config set itself, and merge_jsx relies on it to
 * leave the other fields alone. merge_extended uses merge_jsx for the JSX part and carries the
 * path settings over itself.
 */
#include "resolver/tsconfig.h"

#include "base/identifier.h"
#include "resolver/json_value.h"
#include "toolchain/ast.h"

namespace kiv::resolver {

std::atomic<uint64_t> TsconfigRecord::parsed_count {0};
std::atomic<uint64_t> TsconfigRecord::with_paths_count {0};

namespace {

// Callers need not look at the log level: when only errors are wanted, the warning is dropped
// here.
void warn_at(logger::Log& log, const logger::Source& source, logger::Range range, std::string text)
{
    if (log.level == logger::Level::error)
        return;
    log.add_message(logger::Kind::warn, &source, range, std::move(text));
}

size_t count_stars(std::string_view text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '*';
    return n;
}

// Both slashes are part of the search, so "/app/node_modules/x/tsconfig.json" matches and
// "/app/my_node_modules/tsconfig.json" does not.
bool in_node_modules(std::string_view path) { return path.find("/node_modules/") != std::string_view::npos; }

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// `options` must be an object, which parse() checks. record.abs_path must already be set, since it
// decides what "${configDir}" becomes.
void read_compiler_options(TsconfigRecord& record, logger::Log& log, const logger::Source& source, const ast::Expr& options)
{
    const auto& properties = options.as<ast::EObject>()->properties;
    std::vector<std::string> seen;
    bool module_suffixes_warned = false;
    for (uint32_t i = 0; i < properties.len; i++) {
        const ast::Property& property = properties[i];
        auto key_text = json_string(property.key);
        if (!key_text || property.value.is_absent())
            continue;
        const std::string& key = *key_text;
        // Of a repeated key the first one counts: "baseUrl": "a" followed by "baseUrl": "b" leaves
        // "a". The key is noted before its type is looked at, so a first value of the wrong type
        // also blocks later ones.
        bool first = true;
        for (const auto& s : seen)
            if (s == key)
                first = false;
        if (!first)
            continue;
        seen.push_back(key);
        const ast::Expr& value = property.value;
        auto text = json_string(value);
        if (key == "baseUrl" && text) {
            record.base_url = TsconfigRecord::expand_config_dir(*text, record.abs_path);
        } else if (key == "emitDecoratorMetadata" && value.is(ast::ExprTag::e_boolean)) {
            record.emit_decorator_metadata = value.boolean_value();
        } else if (key == "experimentalDecorators" && value.is(ast::ExprTag::e_boolean)) {
            record.experimental_decorators = value.boolean_value();
        } else if (key == "useDefineForClassFields" && value.is(ast::ExprTag::e_boolean)) {
            record.use_define_for_class_fields = value.boolean_value();
        } else if ((key == "jsxFactory" || key == "jsxFragmentFactory") && text) {
            auto parts = TsconfigRecord::parse_member_expression(log, source, value.loc, *text);
            if (key == "jsxFactory") {
                record.jsx.factory = std::move(parts);
                record.jsx_flags |= TsconfigRecord::factory_set;
            } else {
                record.jsx.fragment = std::move(parts);
                record.jsx_flags |= TsconfigRecord::fragment_set;
            }
        } else if (key == "jsx" && text && text->size() <= 12) {
            // The longest accepted name, "react-jsxdev", has 12 characters, so longer text was
            // already ruled out. Case does not matter: "React-JSX" works too.
            const std::string mode = lower(*text);
            if (mode == "classic" || mode == "react") {
                record.jsx.runtime = JSXSettings::Runtime::classic;
                record.jsx_flags |= TsconfigRecord::runtime_set;
            } else if (mode == "automatic" || mode == "react-jsx" || mode == "react-jsxdev") {
                record.jsx.runtime = JSXSettings::Runtime::automatic;
                // As in TypeScript, "react-jsx" calls `jsx` of "<source>/jsx-runtime": React's
                // production build of jsx-dev-runtime has no `jsxDEV`.
                record.jsx.second_byte = mode == "react-jsx" ? 0 : 1;
                record.jsx_flags |= TsconfigRecord::runtime_set | TsconfigRecord::second_set;
            }
        } else if (key == "jsxImportSource" && text) {
            record.jsx.import_source = *text;
            // For "my-lib" these become "my-lib/jsx-dev-runtime" and "my-lib/jsx-runtime".
            record.jsx.development_runtime = *text + "/jsx-dev-runtime";
            record.jsx.production_runtime = *text + "/jsx-runtime";
            record.jsx_flags |= TsconfigRecord::import_source_set;
            if (text->starts_with("solid-js")) {
                record.jsx.runtime = JSXSettings::Runtime::solid;
                record.jsx_flags |= TsconfigRecord::runtime_set;
            }
        } else if (key == "importsNotUsedAsValues" && text) {
            if (*text == "preserve" || *text == "error")
                record.preserve_imports_not_used_as_values = true;
            else if (*text != "remove")
                warn_at(log, source, quoted_range(source, value.loc),
                        "Invalid value \"" + *text + "\" for \"importsNotUsedAsValues\"");
        } else if (key == "moduleSuffixes" && value.is(ast::ExprTag::e_array) && !in_node_modules(record.abs_path)) {
            for (const ast::Expr& item : value.as<ast::EArray>()->items) {
                auto suffix = json_string(item);
                // One warning is enough however many suffixes are listed; empty suffixes do not
                // cause it.
                if (suffix && !suffix->empty() && !module_suffixes_warned) {
                    module_suffixes_warned = true;
                    if (log.level != logger::Level::error)
                        log.add_warning(&source, property.key.loc, "moduleSuffixes is not supported yet");
                }
            }
        } else if (key == "paths" && value.is(ast::ExprTag::e_object)) {
            TsconfigRecord::with_paths_count.fetch_add(1, std::memory_order_relaxed);
            // Not empty from here on, even with no baseUrl. merge_extended takes this as the sign
            // that the config has "paths", so a config whose patterns were all dropped still
            // replaces the inherited ones.
            record.base_url_for_paths = record.base_url.empty() ? std::string(".") : record.base_url;
            const auto& patterns = value.as<ast::EObject>()->properties;
            for (uint32_t p = 0; p < patterns.len; p++) {
                const ast::Property& pattern = patterns[p];
                auto pattern_key = json_string(pattern.key);
                if (!pattern_key || pattern.value.is_absent())
                    continue;
                if (count_stars(*pattern_key) >= 2) {
                    warn_at(log, source, quoted_range(source, pattern.key.loc),
                            "Invalid pattern \"" + *pattern_key + "\", must have at most one \"*\" character");
                    continue;
                }
                if (!pattern.value.is(ast::ExprTag::e_array)) {
                    warn_at(log, source, quoted_range(source, pattern.key.loc),
                            "Substitutions for pattern \"" + *pattern_key + "\" should be an array");
                    continue;
                }
                std::vector<std::string> substitutions;
                for (const ast::Expr& item : pattern.value.as<ast::EArray>()->items) {
                    auto element = json_string(item);
                    if (!element)
                        continue;
                    std::string expanded = TsconfigRecord::expand_config_dir(*element, record.abs_path);
                    // Counted after expansion, because the config's directory may itself contain a
                    // star.
                    if (count_stars(expanded) >= 2) {
                        warn_at(log, source, quoted_range(source, item.loc),
                                "Invalid pattern \"" + expanded + "\", must have at most one \"*\" character");
                        continue;
                    }
                    if (record.base_url.empty()
                        && !TsconfigRecord::is_valid_substitution(expanded, log, source, item.loc))
                        continue;
                    substitutions.push_back(std::move(expanded));
                }
                // A pattern left with no usable substitution is not stored, and an earlier entry
                // for the same pattern stays.
                if (substitutions.empty())
                    continue;
                bool replaced = false;
                // Unlike option keys, a repeated pattern takes the later list, but it keeps its
                // first position.
                for (auto& [existing, list] : record.paths) {
                    if (existing == *pattern_key) {
                        list = substitutions;
                        replaced = true;
                    }
                }
                if (!replaced)
                    record.paths.emplace_back(std::move(*pattern_key), std::move(substitutions));
            }
        }
    }
}

} // namespace

// Fills the record inside the callback, as `root` is only handed over there; the record holds its
// own strings and does not depend on the tree afterwards. abs_path is set first because the steps
// inside use it.
std::optional<TsconfigRecord> TsconfigRecord::parse(logger::Log& log, const logger::Source& source)
{
    TsconfigRecord record;
    record.abs_path = source.path_text;
    const bool parsed = with_config_json(source, log, true, [&](const ast::Expr& root) {
        if (!root.is(ast::ExprTag::e_object))
            return;
        const auto& properties = root.as<ast::EObject>()->properties;
        bool have_options = false, have_extends = false;
        for (uint32_t i = 0; i < properties.len; i++) {
            const ast::Property& property = properties[i];
            auto key = json_string(property.key);
            if (!key || property.value.is_absent())
                continue;
            if (*key == "extends" && !have_extends) {
                have_extends = true;
                // A config below node_modules keeps `extends` empty. The first "extends" is the
                // one that counts, even when its value is not a string.
                if (auto text = json_string(property.value); text && !in_node_modules(record.abs_path))
                    record.extends = std::move(*text);
            } else if (*key == "compilerOptions" && !have_options) {
                have_options = true;
                if (property.value.is(ast::ExprTag::e_object))
                    read_compiler_options(record, log, source, property.value);
            }
        }
    });
    if (!parsed)
        return std::nullopt;
    parsed_count.fetch_add(1, std::memory_order_relaxed);
    return record;
}

// Puts the directory of the tsconfig, with its trailing slash, in place of each marker. With
// "/app/tsconfig.json", "${configDir}/src" becomes "/app//src"; a config path without a slash
// gives "./".
std::string TsconfigRecord::expand_config_dir(std::string_view value, std::string_view tsconfig_path)
{
    constexpr std::string_view marker = "${configDir}";
    // The marker is 12 characters long, so shorter text cannot hold it and is returned as it is.
    if (value.size() <= 11)
        return std::string(value);
    const size_t slash = tsconfig_path.rfind('/');
    const std::string dir = slash == std::string_view::npos ? std::string("./") : std::string(tsconfig_path.substr(0, slash + 1));
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t found = value.find(marker, at);
        if (found == std::string_view::npos) {
            out += value.substr(at);
            return out;
        }
        out += value.substr(at, found - at);
        out += dir;
        at = found + marker.size();
    }
}

// Splits at dots: "React.createElement" gives "React" and "createElement". Empty parts are passed
// over, and a part that is not an identifier empties the whole result, so callers never get half
// an expression.
std::vector<std::string> TsconfigRecord::parse_member_expression(logger::Log& log, const logger::Source& source,
                                                                 int32_t value_offset, std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs one step past the last character so that the final part is closed like those before a
    // dot.
    for (size_t i = 0; i <= text.size(); i++) {
        if (i != text.size() && text[i] != '.')
            continue;
        std::string_view part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty())
            continue;
        if (!is_identifier(part)) {
            warn_at(log, source, quoted_range(source, value_offset),
                    "Invalid JSX member expression: \"" + std::string(part) + "\"");
            return {};
        }
        parts.emplace_back(part);
    }
    return parts;
}

// Tells whether the text can stand without a baseUrl: ".", "..", "./a", "../a", "/a/b" and drive
// paths such as "C:/a" can, in either letter case; "src/a" cannot and gets a warning. Texts of one
// and two characters are judged first, so the later tests may read the third character.
bool TsconfigRecord::is_valid_substitution(std::string_view text, logger::Log& log, const logger::Source& source,
                                           int32_t offset)
{
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (text.size() == 1)
        return text[0] == '.';
    if (text.size() == 2)
        return text[0] == '.' && (text[1] == '.' || sep(text[1]));
    if (text.empty())
        return false;
    if ((text[0] == '.' && sep(text[1])) || (text[0] == '.' && text[1] == '.' && sep(text[2])) || sep(text[0])
        || (((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':' && sep(text[2])))
        return true;
    warn_at(log, source, quoted_range(source, offset),
            "Non-relative path \"" + std::string(text)
                + "\" is not allowed when \"baseUrl\" is not set (did you forget a leading \"./\"?)");
    return false;
}

// Takes over only what the tsconfig set itself. Its jsx also holds defaults, such as
// Runtime::automatic, and without the flag tests these would overwrite what `settings` brought
// along.
JSXSettings TsconfigRecord::merge_jsx(const TsconfigRecord& tsconfig, JSXSettings settings)
{
    if (tsconfig.jsx_flags & factory_set)
        settings.factory = tsconfig.jsx.factory;
    if (tsconfig.jsx_flags & fragment_set)
        settings.fragment = tsconfig.jsx.fragment;
    if (tsconfig.jsx_flags & import_source_set) {
        settings.development_runtime = tsconfig.jsx.development_runtime;
        settings.production_runtime = tsconfig.jsx.production_runtime;
    }
    if (tsconfig.jsx_flags & runtime_set)
        settings.runtime = tsconfig.jsx.runtime;
    if (tsconfig.jsx_flags & second_set)
        settings.second_byte = tsconfig.jsx.second_byte;
    return settings;
}

void TsconfigRecord::merge_extended(TsconfigRecord& base, TsconfigRecord&& derived)
{
    base.emit_decorator_metadata = base.emit_decorator_metadata || derived.emit_decorator_metadata;
    base.preserve_imports_not_used_as_values = derived.preserve_imports_not_used_as_values;
    if (!derived.base_url.empty())
        base.base_url = std::move(derived.base_url);
    base.jsx = merge_jsx(derived, base.jsx);
    // The union lets a further merge see the options of both: factory_set (1) and runtime_set (8)
    // give 9.
    base.jsx_flags |= derived.jsx_flags;
    // paths and base_url_for_paths move together, since the patterns belong to the base they were
    // read with. The list is replaced whole, not joined pattern by pattern.
    if (!derived.base_url_for_paths.empty()) {
        base.paths = std::move(derived.paths);
        base.base_url_for_paths = std::move(derived.base_url_for_paths);
    }
}

} // namespace kiv::resolver
