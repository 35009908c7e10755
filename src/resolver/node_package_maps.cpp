// Node's resolution of a package's "exports" and "imports" maps, as its documentation describes it,
// with its errors. The runtime resolves through this; the bundler keeps its own, more lenient rules
// (package_exports.cpp).

#include <cctype>

#include "base/text_helpers.h"
#include "resolver/package_exports.h"
#include "resolver/resolve_path.h"

namespace kiv::resolver {

namespace {

using Tag = ExportsEntry::Tag;

// A resolution step: no condition matched (`none`), explicitly blocked by null (`blocked`), a target
// found, or a failure that ends the resolution.
struct Step {
    enum class Kind : uint8_t { none, blocked, found, failed };
    Kind kind = Kind::none;
    std::string path; // "./x" inside the package, or a bare specifier when `bare`
    bool bare = false;
    PackageMapFailure failure;
};

std::string quoted_json(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// "." or ".." or "node_modules", in any case and with percent escapes.
bool is_forbidden_segment(std::string_view segment) { return !segment.empty() && ExportsPath::is_invalid_segment(segment); }

// The segments of `text` split at "/" and "\": whether one is forbidden, and whether one is empty
// (node accepts empty segments, with a deprecation).
bool has_forbidden_segment(std::string_view text)
{
    // The loop runs one past the last character so that the final segment is tested too: in "a/.."
    // the ".." is examined when i is 4.
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (is_forbidden_segment(text.substr(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// Whether a segment of `text` split at "/" and "\" is empty (a doubled, leading or trailing
// separator), which node accepts with a deprecation.
bool has_empty_segment(std::string_view text)
{
    // Empty text counts as having no segments. Without this check the loop would report an empty
    // one at once, and a target of just "./" would draw a warning.
    if (text.empty())
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i == start)
                return true;
            start = i + 1;
        }
    }
    return false;
}

// Tells a doubled separator from a leading or trailing one, which decides the wording of DEP0166:
// "a//b" is doubled, "/a" and "a/" are not.
bool has_double_separator(std::string_view text)
{
    for (size_t i = 1; i < text.size(); i++) {
        if ((text[i] == '/' || text[i] == '\\') && (text[i - 1] == '/' || text[i - 1] == '\\'))
            return true;
    }
    return false;
}

// A target such as "some:url" is an absolute URL, never a package name.
bool is_url(std::string_view text)
{
    // Follows the URL scheme syntax: a letter, then letters, digits, "+", "-" or "." up to a
    // colon. "node:fs" is a URL, "@scope/pkg" fails on its first character, and "pkg/a:b" stops at
    // the "/".
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        if (c == ':')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

std::string replace_all_stars(std::string_view text, std::string_view with)
{
    std::string out;
    for (char c : text) {
        if (c == '*')
            out += with;
        else
            out += c;
    }
    return out;
}

// Node's order of pattern keys: the longer text before the "*" first, then the longer key.
size_t pattern_base_length(std::string_view key)
{
    const size_t star = key.find('*');
    return star == std::string_view::npos ? key.size() : star + 1;
}

// One walk over one map, passing outcomes back as Step values. It keeps references and views to
// the caller's conditions, directory and warning list, so it must not outlive them. The methods
// are const but still append to the warning list and write the module type through its pointer.
class MapWalk {
public:
    MapWalk(const ConditionSet& conditions, std::string_view package_dir, bool imports, uint8_t* module_type,
            std::vector<PackageMapWarning>& warnings)
        : conditions_(conditions)
        , package_dir_(package_dir)
        , imports_(imports)
        , module_type_(module_type)
        , warnings_(warnings)
    {
    }

    // The directory is joined without a separator, so it must already end with one.
    std::string manifest() const { return std::string(package_dir_) + "package.json"; }

    PackageMapFailure invalid_target(std::string_view key, const ExportsEntry& target) const
    {
        // Only strings and the values the manifest may not hold (numbers, booleans, kept as written)
        // are invalid targets; node quotes either as a string.
        const std::string shown = quoted_json(target.text);
        // Decides whether the closing hint about "./" applies. In an exports map "lib/a.js" and
        // the number 5 get it, while "./../a.js" and an empty string do not, as a missing "./" is
        // not what the hint would explain there.
        const bool relative = target.tag != Tag::string || (!imports_ && !target.text.empty() && !target.text.starts_with("./"));
        PackageMapFailure failure;
        failure.error = PackageMapError::invalid_target;
        if (key == "." && !imports_)
            failure.message = "Invalid \"exports\" main target " + shown + " defined in the package config " + manifest();
        else
            failure.message = std::string("Invalid \"") + (imports_ ? "imports" : "exports") + "\" target " + shown + " defined for '"
                + std::string(key) + "' in the package config " + manifest();
        // Taken before the hint is appended, so it is an offset into the finished message and not
        // always its end.
        failure.importer_at = failure.message.size();
        if (relative && !imports_)
            failure.message += "; targets must start with \"./\"";
        return failure;
    }

    PackageMapFailure invalid_config(std::string_view text) const
    {
        PackageMapFailure failure;
        failure.error = PackageMapError::invalid_config;
        failure.message = "Invalid package config " + manifest();
        failure.importer_at = failure.message.size();
        failure.message += ". ";
        failure.message += text;
        return failure;
    }

    Step fail(PackageMapFailure failure) const
    {
        Step step;
        step.kind = Step::Kind::failed;
        step.failure = std::move(failure);
        return step;
    }

    // One target of the map for the `key` that matched, with `star` the text the key's "*" matched
    // (pattern keys only).
    Step target(const ExportsEntry& target, std::string_view key, std::string_view star, bool pattern) const
    {
        // Arrays and maps recurse with the same key and star text, so an error deep inside nested
        // conditions still names the key that matched in the outer map.
        switch (target.tag) {
        case Tag::string:
            return string_target(target, key, star, pattern);
        case Tag::null:
            // Differs from no match: in a condition map a null ends the walk, and later conditions
            // are not tried.
            return Step {Step::Kind::blocked};
        case Tag::array: {
            if (target.items.empty())
                return Step {Step::Kind::blocked};
            // An invalid target falls back to the next; the last invalid target or null stands.
            Step last;
            // In an exports map ["bad", null] ends as blocked and [null, "bad"] as an invalid
            // target. An item where no condition matched leaves the earlier outcome standing, and
            // if no item gave one, the result is none.
            for (const ExportsEntry& item : target.items) {
                const uint8_t saved = module_type_ ? *module_type_ : 0;
                Step step = this->target(item, key, star, pattern);
                if (step.kind == Step::Kind::found)
                    return step;
                // An item that yields no path leaves the module type as it was before that item.
                if (module_type_)
                    *module_type_ = saved;
                // Only an invalid target lets the next item be tried. Numeric keys or a request
                // that does not fit its pattern end the whole array, even if a later item would
                // resolve.
                if (step.kind == Step::Kind::failed && step.failure.error != PackageMapError::invalid_target)
                    return step;
                if (step.kind != Step::Kind::none)
                    last = std::move(step);
            }
            return last;
        }
        case Tag::map: {
            // The order of conditions decides the result, and a JavaScript object lists
            // integer-like keys before the others whatever order they were written in. Such a map
            // is refused before any entry is looked at.
            if (target.has_index_key)
                return fail(invalid_config("\"exports\" cannot contain numeric property keys."));
            for (const auto& entry : target.entries) {
                // "default" matches without being in the condition set, so entries after it are
                // reached only when its own value gives no match.
                if (entry.key != "default" && !conditions_.contains(entry.key))
                    continue;
                const uint8_t saved = module_type_ ? *module_type_ : 0;
                Step step = this->target(*entry.value, key, star, pattern);
                // A matching condition whose nested map has no match does not end the walk. In
                // {"node": {"browser": "./a.js"}, "default": "./b.js"} with only "node" set, the
                // walk goes on to "./b.js".
                if (step.kind == Step::Kind::none) {
                    if (module_type_)
                        *module_type_ = saved;
                    continue;
                }
                // Set after the recursion returns, so the outermost of nested keys wins:
                // {"import": {"require": "./x.js"}} first stores 1 for "require" and then 2 for
                // "import".
                if (step.kind == Step::Kind::found && module_type_) {
                    if (entry.key == "import")
                        *module_type_ = 2;
                    else if (entry.key == "require")
                        *module_type_ = 1;
                }
                // Found, blocked and failed all end the walk here; a failure under one condition
                // does not fall back to the next, unlike in an array.
                return step;
            }
            return Step {};
        }
        default:
            // Numbers, booleans and objects with mixed keys end up here. The parser kept a number
            // or boolean as written, so a target of 5 is shown as "5".
            return fail(invalid_target(key, target));
        }
    }

    // Resolves `request` ("./x" or "#x") against a map object: the exact key, else the most specific
    // pattern. Nothing when no key matches.
    Step match(const ExportsEntry& map, std::string_view request) const
    {
        if (request.find('*') == std::string_view::npos) {
            if (auto it = map.key_index.find(request); it != map.key_index.end())
                return target(*map.entries[it->second].value, request, {}, false);
        }
        const ExportsEntry::MapEntry* best = nullptr;
        std::string_view best_star;
        for (const auto& entry : map.entries) {
            const std::string_view key = entry.key;
            const size_t star = key.find('*');
            // Keys without a "*" were covered by the exact lookup, and keys with more than one are
            // not patterns.
            if (star == std::string_view::npos || key.rfind('*') != star)
                continue;
            const std::string_view base = key.substr(0, star);
            const std::string_view trailer = key.substr(star + 1);
            if (!request.starts_with(base) || request.size() < key.size() || !request.ends_with(trailer))
                continue;
            if (best) {
                const size_t have = pattern_base_length(best->key), now = pattern_base_length(key);
                if (now < have || (now == have && key.size() <= best->key.size()))
                    continue;
            }
            best = &entry;
            best_star = request.substr(star, request.size() - star - trailer.size());
        }
        if (!best)
            return Step {};
        // Only a warning: the match goes on to its target. An exact key that ends in "/" has
        // returned above and never gets here.
        if (!imports_ && request.ends_with('/')) {
            PackageMapWarning warning;
            warning.code = "DEP0155";
            warning.message = "Use of deprecated trailing slash pattern mapping \"" + std::string(request)
                + "\" in the \"exports\" field module resolution of the package at " + manifest();
            warning.importer_at = warning.message.size();
            warning.message += ". Mapping specifiers ending in \"/\" is no longer supported.";
            // Joins manifest and request, so the same request to two packages has two different
            // keys.
            warning.once_key = manifest() + "\n" + std::string(request);
            warnings_.push_back(std::move(warning));
        }
        // The pattern key is passed on, not the request, so messages can name it and rebuild the
        // request from the star text.
        return target(*best->value, best->key, best_star, true);
    }

private:
    // The order of the checks decides which error is reported. The target is judged before the
    // star text, so a bad target gives invalid_target, which an array may skip, even when the
    // request is bad as well.
    Step string_target(const ExportsEntry& target, std::string_view key, std::string_view star, bool pattern) const
    {
        const std::string& text = target.text;
        if (!text.starts_with("./")) {
            // Only an imports map may lead out of the package, by a bare specifier such as
            // "dep/sub". Such a step is marked bare, so finish hands it back for package
            // resolution and does not treat it as a file path.
            if (imports_ && !text.starts_with("../") && !text.starts_with('/') && !is_url(text)) {
                Step step;
                step.kind = Step::Kind::found;
                step.bare = true;
                step.path = pattern ? replace_all_stars(text, star) : text;
                return step;
            }
            return fail(invalid_target(key, target));
        }
        // The leading "./" is cut off first, since its "." would itself count as a forbidden
        // segment.
        if (has_forbidden_segment(std::string_view(text).substr(2)))
            return fail(invalid_target(key, target));
        if (has_empty_segment(std::string_view(text).substr(2)))
            warn_empty_segment(text, key, star, pattern, true);
        if (pattern && has_forbidden_segment(star)) {
            PackageMapFailure failure;
            failure.error = PackageMapError::invalid_specifier;
            const std::string request = replace_all_stars(key, star);
            failure.message = "Invalid module \"" + request + "\" request is not a valid match in pattern \"" + std::string(key)
                + "\" for the \"" + (imports_ ? "imports" : "exports") + "\" resolution of " + manifest();
            failure.importer_at = failure.message.size();
            return fail(std::move(failure));
        }
        if (pattern && has_empty_segment(star))
            warn_empty_segment(text, key, star, pattern, false);
        Step step;
        step.kind = Step::Kind::found;
        step.path = pattern ? replace_all_stars(text, star) : text;
        return step;
    }

    // DEP0166: an empty segment in the target or in the text a pattern matched.
    void warn_empty_segment(std::string_view text, std::string_view key, std::string_view star, bool pattern, bool in_target) const
    {
        const std::string resolved = pattern ? replace_all_stars(text, star) : std::string(text);
        // For an exact key the request is the key itself, and the message then leaves out the
        // "matched to" part.
        const std::string request = pattern ? replace_all_stars(key, star) : std::string(key);
        // A request ending in "/" has its own warning (DEP0155).
        if (!imports_ && request.ends_with('/'))
            return;
        const bool doubled = has_double_separator(in_target ? std::string_view(text) : std::string_view(request));
        PackageMapWarning warning;
        warning.code = "DEP0166";
        warning.message = std::string("Use of deprecated ") + (doubled ? "double slash" : "leading or trailing slash matching") + " resolving \""
            + resolved + "\" for module request \"" + request + "\" " + (request != key ? "matched to \"" + std::string(key) + "\" " : "")
            + "in the \"" + (imports_ ? "imports" : "exports") + "\" field module resolution of the package at " + manifest();
        warning.importer_at = warning.message.size();
        warning.message += ".";
        warning.from_imports = imports_;
        warnings_.push_back(std::move(warning));
    }

    const ConditionSet& conditions_;
    std::string_view package_dir_;
    bool imports_;
    // May be null when the caller does not want the module type; every access checks for that.
    uint8_t* module_type_;
    std::vector<PackageMapWarning>& warnings_;
};

// The result carries no path and no warnings, so what the walk had gathered before a failure goes
// away with the caller's list.
ExportsResolution failed(PackageMapFailure failure, ExportsStatus status)
{
    ExportsResolution result;
    result.status = status;
    result.failure = std::move(failure);
    return result;
}

ExportsStatus status_of(PackageMapError error)
{
    switch (error) {
    case PackageMapError::invalid_target:
        return ExportsStatus::InvalidPackageTarget;
    case PackageMapError::invalid_specifier:
        return ExportsStatus::InvalidSpecifier;
    case PackageMapError::invalid_config:
        return ExportsStatus::InvalidPackageConfiguration;
    // Covers a subpath that is not exported and an import that is not defined.
    default:
        return ExportsStatus::NotExported;
    }
}

// A found target as a path rooted at the package, percent escapes decoded; encoded separators are
// refused, as a file URL with them names no file.
ExportsResolution finish(std::string_view package_dir, Step step)
{
    ExportsResolution result;
    // A bare specifier is returned as it is, with no decoding and no check for encoded separators.
    if (step.bare) {
        result.status = ExportsStatus::PackageResolve;
        result.path = std::move(step.path);
        return result;
    }
    // Drops the "." so that "./x.js" becomes "/x.js"; string_target lets only paths starting with
    // "./" through as not bare.
    const std::string_view inside = std::string_view(step.path).substr(1);
    for (std::string_view encoded : {"%2f", "%2F", "%5c", "%5C"}) {
        if (inside.find(encoded) != std::string_view::npos) {
            PackageMapFailure failure;
            failure.error = PackageMapError::invalid_specifier;
            std::string shown(package_dir);
            shown += inside.substr(1);
            failure.message = "Invalid module \"" + shown + "\" must not include encoded \"/\" or \"\\\" characters";
            // The length of the text up to and including the opening quote, so the offset where
            // the path starts in the message.
            failure.path_at = 16;
            failure.importer_at = failure.message.size();
            return failed(std::move(failure), ExportsStatus::InvalidSpecifier);
        }
    }
    std::string decoded;
    for (size_t i = 0; i < inside.size(); i++) {
        // Both digits must exist and be hex, or the "%" stays as written: "%20" gives 2 * 16 + 0 =
        // 32, a space, while "%zz" is kept. The -1 in hi also keeps the next line from reading
        // past the end.
        const int hi = inside[i] == '%' && i + 2 < inside.size() ? strings::hex_digit_value(inside[i + 1]) : -1;
        const int lo = hi >= 0 ? strings::hex_digit_value(inside[i + 2]) : -1;
        if (lo >= 0) {
            decoded += char(hi * 16 + lo);
            i += 2;
        } else {
            decoded += inside[i];
        }
    }
    // Node keeps empty segments in the URL; the file is the same without them.
    std::string rooted;
    for (char c : decoded) {
        if (c == '/' && !rooted.empty() && rooted.back() == '/')
            continue;
        rooted += c;
    }
    result.status = ExportsStatus::Exact;
    result.path = std::move(rooted);
    return result;
}

} // namespace

ExportsResolution NodePackageMaps::resolve_exports(const ConditionSet& conditions, std::string_view package_dir,
                                                   std::string_view subpath, const ExportsEntry& exports, uint8_t* module_type)
{
    std::vector<PackageMapWarning> warnings;
    MapWalk walk(conditions, package_dir, false, module_type, warnings);
    // Only mixed keys make the configuration itself invalid. A number or boolean goes on and
    // becomes an invalid main target for ".", or a subpath that is not exported for the rest.
    if (exports.tag == Tag::invalid && exports.mixed_keys)
        return failed(walk.invalid_config("\"exports\" cannot contain some keys starting with '.' and some not. The exports object must "
                                          "either be an object of package subpath keys or an object of main entry condition name keys only."),
            ExportsStatus::InvalidPackageConfiguration);
    Step step;
    // A string, an array or a condition object stands for the "." entry alone, so other subpaths
    // find nothing. Looking at the first key is enough, as the parser refuses objects that mix the
    // two kinds of key.
    const bool main_sugar = exports.tag != Tag::map || exports.entries.empty() || !exports.entries[0].key.starts_with('.');
    if (main_sugar) {
        if (subpath == ".")
            step = walk.target(exports, ".", {}, false);
    } else {
        step = walk.match(exports, subpath);
    }
    if (step.kind == Step::Kind::failed)
        return failed(std::move(step.failure), status_of(step.failure.error));
    if (step.kind == Step::Kind::found && !step.bare) {
        ExportsResolution result = finish(package_dir, std::move(step));
        result.warnings = std::move(warnings);
        return result;
    }
    // No match and a null target both end here, so the caller sees the same error for either.
    PackageMapFailure failure;
    failure.error = PackageMapError::path_not_exported;
    if (subpath == ".")
        failure.message = "No \"exports\" main defined in " + walk.manifest();
    else
        failure.message = "Package subpath '" + std::string(subpath) + "' is not defined by \"exports\" in " + walk.manifest();
    failure.importer_at = failure.message.size();
    return failed(std::move(failure), ExportsStatus::NotExported);
}

ExportsResolution NodePackageMaps::resolve_imports(const ConditionSet& conditions, std::string_view package_dir,
                                                   std::string_view specifier, const ExportsEntry* imports, uint8_t* module_type)
{
    std::vector<PackageMapWarning> warnings;
    MapWalk walk(conditions, package_dir, true, module_type, warnings);
    // Refused before the map is consulted, so "#", "#/a" and "#a/" fail in the same way even when
    // the package has no imports.
    if (specifier == "#" || specifier.starts_with("#/") || specifier.ends_with('/')) {
        PackageMapFailure failure;
        failure.error = PackageMapError::invalid_specifier;
        failure.message = "Invalid module \"" + std::string(specifier) + "\" is not a valid internal imports specifier name";
        failure.importer_at = failure.message.size();
        failure.from_imports = true;
        return failed(std::move(failure), ExportsStatus::InvalidSpecifier);
    }
    Step step;
    // Without an imports object the step stays at none and the import is reported as not defined.
    if (imports && imports->tag == Tag::map)
        step = walk.match(*imports, specifier);
    if (step.kind == Step::Kind::failed) {
        step.failure.from_imports = true;
        return failed(std::move(step.failure), status_of(step.failure.error));
    }
    if (step.kind == Step::Kind::found) {
        ExportsResolution result = finish(package_dir, std::move(step));
        // finish can still turn a found target into a failure over an encoded separator, so the
        // flag follows the result and not the step.
        result.failure.from_imports = result.failure.error != PackageMapError::none;
        result.warnings = std::move(warnings);
        return result;
    }
    PackageMapFailure failure;
    failure.error = PackageMapError::import_not_defined;
    failure.message = "Package import specifier \"" + std::string(specifier) + "\" is not defined in package " + walk.manifest();
    failure.importer_at = failure.message.size();
    failure.from_imports = true;
    return failed(std::move(failure), ExportsStatus::NotExported);
}

} // namespace kiv::resolver
