/*
 * Parses a package manifest's "exports" or "imports" value into a tree of entries and resolves
 * subpaths against that tree. Exports::resolve picks the main entry or the subpath map,
 * ExportsMap::match selects a key, and the targets are walked recursively down to a string, which
 * becomes a path rooted at the package. Outcomes travel as statuses with a source range, never as
 * exceptions thrown here. Only Exports::resolve passes its result through finish, so callers of
 * the match and target functions get paths still percent-encoded. Matching relies on the index and
 * the sorted pattern list that parsing builds.
 */
#include "resolver/package_exports.h"

#include <algorithm>

#include "base/text_helpers.h"
#include "resolver/json_value.h"
#include "resolver/resolve_path.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::resolver {

namespace {

using Status = ExportsStatus;
using Tag = ExportsEntry::Tag;

constexpr size_t buffer_size = 1024;

size_t base_length(std::string_view key)
{
    const size_t star = key.find('*');
    return star == std::string_view::npos ? key.size() : star;
}

bool expansion_before(const ExportsEntry::MapEntry& a, const ExportsEntry::MapEntry& b)
{
    const size_t la = base_length(a.key), lb = base_length(b.key);
    if (la != lb)
        return la > lb;
    const bool sa = a.key.find('*') != std::string::npos, sb = b.key.find('*') != std::string::npos;
    if (sa != sb)
        return sa;
    if (sa && sb)
        return a.key.size() > b.key.size();
    return false;
}

ExportsResolution make(Status status, std::string path, int32_t offset, int32_t length)
{
    ExportsResolution r;
    r.status = status;
    r.path = std::move(path);
    r.offset = offset;
    r.length = length;
    return r;
}
// Takes the range from the entry that decided the outcome, so a message can point at that place in
// the manifest.
ExportsResolution at(Status status, const ExportsEntry& entry, std::string path = {})
{
    return make(status, std::move(path), entry.offset, entry.length);
}

// Percent-decoding; nothing on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the "%", so "a%2" is malformed.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = strings::hex_digit_value(text[i + 1]), lo = strings::hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string join_rooted(std::string_view a, std::string_view b = {})
{
    char buffer[buffer_size * 2];
    const std::string_view parts[3] = {"/", a, b};
    // The "/" in front roots the result. The joined text is copied into a string because the
    // buffer ends with this call.
    return std::string(path::join_normalize_into(std::span(parts, b.empty() ? 2 : 3), buffer));
}

std::string replace_stars(std::string_view text, std::string_view with)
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

// Each segment (split at "/" or "\", the first included) against the segment test.
std::string_view first_invalid_segment_all(std::string_view text)
{
    // Returns the segment itself so that traces can quote it. An empty result can stand for "none
    // found" because an empty segment is never invalid.
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || path::is_separator(text[i])) {
            std::string_view segment = text.substr(start, i - start);
            if (ExportsPath::is_invalid_segment(segment))
                return segment;
            start = i + 1;
        }
    }
    return {};
}

// Does not fail: a value of the wrong type is logged and comes back as an entry with the default,
// invalid tag, which resolution reports only if it reaches it. Arrays and objects are parsed
// recursively.
ExportsEntry parse_value(const logger::Source& source, logger::Log& log, const ast::Expr& value)
{
    ExportsEntry entry;
    switch (value.tag) {
    case ast::ExprTag::e_string: {
        entry.tag = Tag::string;
        entry.text = json_string(value).value_or("");
        const logger::Range range = quoted_range(source, value.loc);
        entry.offset = value.loc;
        entry.length = range.length;
        return entry;
    }
    case ast::ExprTag::e_null:
        entry.tag = Tag::null;
        entry.offset = value.loc;
        entry.length = 4;
        return entry;
    case ast::ExprTag::e_array: {
        entry.tag = Tag::array;
        entry.offset = value.loc;
        // Only the opening bracket is marked, not the whole array; objects do the same with their
        // brace.
        entry.length = 1;
        for (const ast::Expr& item : value.as<ast::EArray>()->items)
            entry.items.push_back(parse_value(source, log, item));
        return entry;
    }
    case ast::ExprTag::e_object: {
        entry.tag = Tag::map;
        entry.offset = value.loc;
        entry.length = 1;
        const auto& properties = value.as<ast::EObject>()->properties;
        bool first_is_dot = false;
        bool first = true;
        for (uint32_t i = 0; i < properties.len; i++) {
            const ast::Property& property = properties[i];
            if (property.value.is_absent())
                continue;
            auto key = json_string(property.key);
            if (!key)
                continue;
            const bool is_dot = key->starts_with('.');
            if (first) {
                first_is_dot = is_dot;
                first = false;
            } else if (is_dot != first_is_dot) {
                // There is an entry to take: the first key can be neither a duplicate nor a
                // mismatch, so it was stored before any later key is compared with it.
                const auto& previous = entry.entries.back();
                log.add_warning_with_note(&source, quoted_range(source, property.key.loc),
                    "This object cannot contain keys that both start with \".\" and don't start with \".\"",
                    logger::Range {previous.key_offset, previous.key_length},
                    "The previous key \"" + previous.key + "\" is incompatible with the current key \"" + *key + "\"");
                ExportsEntry invalid;
                invalid.offset = value.loc;
                invalid.length = 1;
                // Sets this case apart from other invalid values, so that resolve_exports can
                // report the mixed keys. The entries parsed so far are dropped.
                invalid.mixed_keys = true;
                return invalid;
            }
            // Marks integer-like keys of up to nine digits: "0" and "42" count, "01" and "1.5" do
            // not. The object is still parsed in full; MapWalk refuses it when it is used as a
            // condition map.
            if (!key->empty() && key->size() < 10 && std::all_of(key->begin(), key->end(), [](char c) { return c >= '0' && c <= '9'; })
                && (key->size() == 1 || (*key)[0] != '0'))
                entry.has_index_key = true;
            // As JSON.parse reads it: a repeated key keeps its first place and takes the last value.
            if (auto seen = std::find_if(entry.entries.begin(), entry.entries.end(), [&](const auto& e) { return e.key == *key; });
                seen != entry.entries.end()) {
                seen->value = std::make_shared<const ExportsEntry>(parse_value(source, log, property.value));
                // The pattern list holds its own copies of the entries, so a replaced value must
                // be stored there too, or a pattern would still lead to the old target.
                for (auto& expansion : entry.expansion_keys)
                    if (expansion.key == *key)
                        expansion.value = seen->value;
                continue;
            }
            ExportsEntry::MapEntry item;
            item.key = std::move(*key);
            item.key_offset = property.key.loc;
            item.key_length = quoted_range(source, property.key.loc).length;
            item.value = std::make_shared<const ExportsEntry>(parse_value(source, log, property.value));
            // Keys that end in "/" or hold a "*" go into both lists, and the copies share one
            // parsed value. The copy must be made before the item is moved from below.
            if (!item.key.empty() && (item.key.back() == '/' || item.key.find('*') != std::string::npos))
                entry.expansion_keys.push_back(item);
            entry.entries.push_back(std::move(item));
        }
        // Sorted once here so that match can take the first key that fits. The stable sort keeps
        // keys that rank equal in written order.
        std::stable_sort(entry.expansion_keys.begin(), entry.expansion_keys.end(), expansion_before);
        // The index stores positions, so it is filled only when the entry list is complete. Keys
        // are unique by now, as duplicates were merged above.
        for (uint32_t i = 0; i < entry.entries.size(); i++)
            entry.key_index.try_emplace(entry.entries[i].key, i);
        return entry;
    }
    default: {
        logger::Range range {value.loc, 0};
        if (value.is(ast::ExprTag::e_number))
            range.length = 1;
        else if (value.is(ast::ExprTag::e_boolean))
            range.length = value.boolean_value() ? 4 : 5;
        log.add_range_warning(&source, range, "This value must be a string, an object, an array, or null");
        // As written, for node's message about the invalid target.
        if (value.is(ast::ExprTag::e_boolean)) {
            entry.text = value.boolean_value() ? "true" : "false";
        } else if (value.is(ast::ExprTag::e_number)) {
            // The clamp keeps substr from throwing when the location lies past the end of the
            // text.
            std::string_view rest = std::string_view(source.contents).substr(std::min<size_t>(size_t(value.loc), source.contents.size()));
            size_t end = 0;
            // Takes the literal up to the first character that cannot belong to a number, so
            // "1.5e+3," gives "1.5e+3".
            while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '.' || rest[end] == '-' || rest[end] == '+'))
                end++;
            entry.text = std::string(rest.substr(0, end));
        }
        entry.offset = value.loc;
        return entry;
    }
    }
}

void trace(const ExportsContext& ctx, auto&&... args)
{
    if (ctx.trace)
        ctx.trace->add_note_fmt(args...);
}

// The rest is what the key left over: empty for an exact key, the text after a key ending in "/",
// or the text its "*" matched. The pattern flag chooses between replacing stars and appending.
ExportsResolution resolve_string(const ExportsContext& ctx, const ExportsEntry& target, std::string_view rest,
                                 bool imports, bool pattern)
{
    const std::string& text = target.text;
    trace(ctx, "Checking path \"{}\" against target \"{}\"", rest, text);
    TraceIndent indent(ctx.trace);
    if (!rest.empty()) {
        // Without a pattern the rest is appended, which needs a directory target: "./lib/" can
        // take "a.js", "./lib" cannot.
        if (!pattern && !text.ends_with('/')) {
            trace(ctx, "The target \"{}\" is invalid because it doesn't end with a \"/\"", text);
            return at(Status::InvalidSpecifier, target, text);
        }
        // The rest comes from the request, so a ".." in it is refused here, before it is joined to
        // the target.
        if (std::string_view bad = first_invalid_segment_all(rest); !bad.empty()) {
            trace(ctx, "The path \"{}\" is invalid because it contains an invalid segment \"{}\"", rest, bad);
            return at(Status::InvalidSpecifier, target, std::string(rest));
        }
    }
    if (text.size() < 2 || !text.starts_with("./")) {
        trace(ctx, "The target \"{}\" is invalid because it doesn't start with a \"./\"", text);
        if (imports && !text.starts_with('/') && !text.starts_with("../")) {
            std::string joined;
            if (pattern) {
                joined = replace_stars(text, rest);
                trace(ctx, "Subsituted \"{}\" for \"*\" in \".{}\" to get \".{}\" ", rest, text, joined);
            } else {
                char buffer[buffer_size * 2];
                const std::string_view parts[2] = {text, rest};
                joined = path::join_normalize_into(parts, buffer);
                trace(ctx, "Resolved \".{}\" to \".{}\"", text, joined);
            }
            return at(Status::PackageResolve, target, std::move(joined));
        }
        return at(Status::InvalidPackageTarget, target, text);
    }
    // This test skips everything up to the first separator, so the "." of the leading "./" is not
    // counted against the target.
    if (std::string_view bad = ExportsPath::find_invalid_segment(text); !bad.empty()) {
        trace(ctx, "The target \"{}\" is invalid because it contains an invalid segment \"{}\"", text, bad);
        return at(Status::InvalidPackageTarget, target, text);
    }
    // Rooted at the package: "./lib/a.js" becomes "/lib/a.js".
    const std::string resolved = join_rooted(text);
    if (std::string_view bad = ExportsPath::find_invalid_segment(resolved); !bad.empty()) {
        trace(ctx, "The target \"{}\" is invalid because it contains an invalid segment \"{}\"", text, bad);
        return at(Status::InvalidSpecifier, target, text);
    }
    if (!pattern) {
        // The target "./lib/" with the rest "a/b.js" gives "/lib/a/b.js".
        std::string result = rest.empty() ? resolved : join_rooted(text, rest);
        trace(ctx, "Substituted \"{}\" for \"*\" in \".{}\" to get \".{}\" ", rest, resolved, result);
        return at(Status::Exact, target, std::move(result));
    }
    std::string result = replace_stars(resolved, rest);
    trace(ctx, "Substituted \"{}\" for \"*\" in \".{}\" to get \".{}\" ", rest, resolved, result);
    // Target and rest can each pass and still form a forbidden segment together: "./node_*" with
    // "modules" gives "/node_modules".
    if (std::string_view bad = ExportsPath::find_invalid_segment(result); !bad.empty()) {
        trace(ctx, "The path \"{}\" is invalid because it contains an invalid segment \"{}\"", result, bad);
        return at(Status::InvalidSpecifier, target, result);
    }
    const size_t star = result.find('*');
    const Status status = star != std::string::npos && star + 1 == result.size() ? Status::ExactEndsWithStar : Status::Exact;
    return at(status, target, std::move(result));
}

ExportsResolution resolve_any(const ExportsContext& ctx, const ExportsEntry& target, std::string_view rest, bool imports,
                              bool pattern)
{
    switch (target.tag) {
    case Tag::string:
        return resolve_string(ctx, target, rest, imports, pattern);
    case Tag::null:
        trace(ctx, "The path \"{}\" is null", rest);
        return at(Status::Null, target);
    case Tag::array: {
        // An empty array counts as null, while an array whose items all gave nothing is reported
        // as having no target.
        if (target.items.empty()) {
            trace(ctx, "The path \"{}\" is an empty array", rest);
            return at(Status::Null, target);
        }
        for (const ExportsEntry& item : target.items) {
            const uint8_t saved = ctx.module_type ? *ctx.module_type : 0;
            ExportsResolution r = resolve_any(ctx, item, rest, imports, pattern);
            // Relies on the numeric order of ExportsStatus: a result numbered 0 or 1 lets the next
            // item be tried, and any other ends the walk. Reordering the enum would change this
            // loop and the one over conditions below.
            if (uint8_t(r.status) >= 2)
                return r;
            if (ctx.module_type)
                *ctx.module_type = saved;
        }
        return at(Status::NoTarget, target);
    }
    case Tag::map: {
        // The value of the last condition that held but led nowhere, kept so that the result can
        // list the conditions asked for further in.
        const ExportsEntry* last_unmatched_value = nullptr;
        for (const auto& entry : target.entries) {
            // "default" gets no special treatment here and matches only if the condition set
            // contains it. Without a condition set no key matches.
            if (ctx.conditions && ctx.conditions->contains(entry.key)) {
                trace(ctx, "The key \"{}\" matched", entry.key);
                const uint8_t saved = ctx.module_type ? *ctx.module_type : 0;
                ExportsResolution r = resolve_any(ctx, *entry.value, rest, imports, pattern);
                if (uint8_t(r.status) >= 2) {
                    // Written after the recursion, so the outer key overrides a nested one:
                    // "import" around "require" ends as 2.
                    if (ctx.module_type) {
                        if (entry.key == "import")
                            *ctx.module_type = 2;
                        else if (entry.key == "require")
                            *ctx.module_type = 1;
                    }
                    return r;
                }
                if (ctx.module_type)
                    *ctx.module_type = saved;
                last_unmatched_value = entry.value.get();
            } else {
                trace(ctx, "The key \"{}\" did not match", entry.key);
            }
        }
        trace(ctx, "No keys matched");
        ExportsResolution r = at(Status::NoConditionMatched, target);
        // With {"node": {"import": "./a.js"}} and only "node" set, the list holds "import", the
        // condition that was in fact missing, and not "node". Subpath keys are not listed, as they
        // are not conditions.
        if (!target.entries.empty() && !target.entries[0].key.starts_with('.')) {
            const ExportsEntry* listed = &target;
            if (last_unmatched_value && last_unmatched_value->tag == Tag::map && !last_unmatched_value->entries.empty()
                && !last_unmatched_value->entries[0].key.starts_with('.'))
                listed = last_unmatched_value;
            for (const auto& entry : listed->entries)
                r.conditions.push_back(entry.key);
        }
        return r;
    }
    default:
        trace(ctx, "Invalid package target for path \"{}\"", rest);
        return at(Status::InvalidPackageTarget, target);
    }
}

} // namespace

ExportsEntry ExportsEntry::parse(const logger::Source& source, logger::Log& log, const ast::Expr& value)
{
    return parse_value(source, log, value);
}

// Escapes are decoded before the case is folded, so "%2E%2e" and "Node_%4Dodules" are caught as
// well. A malformed escape is compared as written, and an empty segment is never invalid.
bool ExportsPath::is_invalid_segment(std::string_view segment)
{
    if (segment.empty())
        return false;
    std::string decoded;
    for (size_t i = 0; i < segment.size(); i++) {
        char c = segment[i];
        if (c == '%' && i + 2 < segment.size()) {
            const int hi = strings::hex_digit_value(segment[i + 1]), lo = strings::hex_digit_value(segment[i + 2]);
            if (hi >= 0 && lo >= 0) {
                c = char(hi * 16 + lo);
                i += 2;
            }
        }
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        decoded += c;
        // "node_modules", the longest of the three names, has 12 characters, so a longer segment
        // cannot match and the scan can stop.
        if (decoded.size() > 12)
            return false;
    }
    return decoded == "." || decoded == ".." || decoded == "node_modules";
}

std::string_view ExportsPath::find_invalid_segment(std::string_view text)
{
    // Text before the first separator is not tested: "./a/../b" checks "a", ".." and "b". Text
    // without a separator has nothing to check.
    size_t first = text.find_first_of("/\\");
    if (first == std::string_view::npos)
        return {};
    return first_invalid_segment_all(text.substr(first + 1));
}

// A subpath that is not empty is appended to the target, which must then end in "/";
// resolve_pattern puts its text in place of each "*" instead.
ExportsResolution ExportsTarget::resolve(const ExportsContext& ctx, const ExportsEntry& target, std::string_view subpath,
                                         bool imports)
{
    return resolve_any(ctx, target, subpath, imports, false);
}

ExportsResolution ExportsTarget::resolve_pattern(const ExportsContext& ctx, const ExportsEntry& target,
                                                 std::string_view star, bool imports)
{
    return resolve_any(ctx, target, star, imports, true);
}

ExportsResolution ExportsMap::match(const ExportsContext& ctx, std::string_view key, const ExportsEntry& map, bool imports)
{
    trace(ctx, "Checking object path map for \"{}\"", key);
    // A key that ends in "/" or holds a "*" skips the exact lookup and can match only through the
    // expansion keys.
    if (key.empty() || (!key.ends_with('/') && key.find('*') == std::string_view::npos)) {
        if (auto it = map.key_index.find(key); it != map.key_index.end()) {
            trace(ctx, "Found \"{}\"", key);
            return ExportsTarget::resolve(ctx, *map.entries[it->second].value, {}, imports);
        }
    }
    if (map.tag == Tag::map) {
        // The keys are sorted with the most specific first, and the first that fits settles the
        // outcome. If its target is null or invalid, broader keys are not tried.
        for (const auto& entry : map.expansion_keys) {
            const std::string& k = entry.key;
            const size_t star = k.find('*');
            if (star != std::string::npos) {
                const std::string_view prefix = std::string_view(k).substr(0, star);
                const std::string_view suffix = std::string_view(k).substr(star + 1);
                const bool long_enough = suffix.empty() || key.size() >= k.size();
                if (long_enough && key.starts_with(prefix) && key.ends_with(suffix) && key.size() >= prefix.size() + suffix.size()) {
                    const std::string_view star_text = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
                    trace(ctx, "The key \"{}\" matched with \"{}\" left over", k, star_text);
                    return ExportsTarget::resolve_pattern(ctx, *entry.value, star_text, imports);
                }
            } else if (key.starts_with(k)) {
                const std::string_view rest = key.substr(k.size());
                trace(ctx, "The key \"{}\" matched with \"{}\" left over", k, rest);
                ExportsResolution r = ExportsTarget::resolve(ctx, *entry.value, rest, imports);
                // Records that only a prefix of the request matched. Errors keep their own status.
                if (r.status == Status::Exact || r.status == Status::ExactEndsWithStar)
                    r.status = Status::Inexact;
                return r;
            }
            trace(ctx, "The key \"{}\" did not match", k);
        }
    }
    trace(ctx, "No keys matched \"{}\"", key);
    // The same status as a null target, so Exports::resolve reports a subpath that fits no key as
    // disabled.
    return at(Status::Null, map);
}

ExportsResolution Exports::resolve(const ExportsContext& ctx, std::string_view subpath, const ExportsEntry& exports)
{
    if (exports.tag == Tag::invalid) {
        trace(ctx, "Invalid package configuration");
        return at(Status::InvalidPackageConfiguration, exports);
    }
    if (subpath == ".") {
        const ExportsEntry* main = nullptr;
        // A string, an array or an object of conditions is itself the main target; an object of
        // subpaths must have a "." key, or there is no main.
        if (exports.tag == Tag::string || exports.tag == Tag::array
            || (exports.tag == Tag::map && (exports.entries.empty() || !exports.entries[0].key.starts_with('.')))) {
            main = &exports;
        } else if (exports.tag == Tag::map) {
            for (const auto& entry : exports.entries) {
                if (entry.key == ".") {
                    main = entry.value.get();
                    break;
                }
            }
        }
        if (main && main->tag != Tag::null) {
            ExportsResolution r = ExportsTarget::resolve(ctx, *main, {}, false);
            // Null and no target fall through to the not-exported result. Others, unmatched
            // conditions and errors included, are returned with their own status.
            if (r.status != Status::NoTarget && r.status != Status::Null)
                return finish(std::move(r));
        }
    } else if (exports.is_subpath_map()) {
        ExportsResolution r = ExportsMap::match(ctx, subpath, exports, false);
        if (r.status == Status::Null)
            return at(Status::Disabled, exports);
        if (r.status != Status::NoTarget)
            return finish(std::move(r));
    }
    trace(ctx, "The path \"{}\" was not exported", subpath);
    return at(Status::NotExported, exports);
}

// Works only on the three statuses that carry a path and passes the others through untouched. The
// path is still percent-encoded on entry and is decoded only if every check holds.
ExportsResolution Exports::finish(ExportsResolution result)
{
    if (result.status != Status::Exact && result.status != Status::ExactEndsWithStar && result.status != Status::Inexact)
        return result;
    const std::string& p = result.path;
    if (p.size() >= 3) {
        // An encoded separator would turn into a real one when decoded and split a segment after
        // the segment checks are over.
        for (std::string_view bad : {"%2f", "%2F", "%5c", "%5C"}) {
            if (p.find(bad) != std::string::npos) {
                result.status = Status::InvalidSpecifier;
                return result;
            }
        }
    }
    // A malformed escape such as "/a%2" fails here, although the segment checks let it pass as
    // plain text.
    auto decoded = percent_decode(p);
    if (!decoded) {
        result.status = Status::InvalidSpecifier;
        return result;
    }
    // Tested on the decoded text, but the result keeps the encoded path.
    if (!decoded->empty() && (decoded->back() == '/' || decoded->back() == '\\')) {
        result.status = Status::DirectoryTarget;
        return result;
    }
    result.path = std::move(*decoded);
    return result;
}

} // namespace kiv::resolver
