/*
 * Turns the JSON a registry sends for a package into plain structs that own their strings.
 * parse_package_manifest parses the body into a syntax tree held in an arena, copies the versions
 * out with text_of, member and string_map, sorts them and only then releases the arena.
 * parse_tarball_package_json wraps a lone package.json in a document of the same shape and sends
 * it through that parser, so both sources obey one set of rules. A value of an unexpected type is
 * mostly read as missing rather than failing the document.
 */
#include "install/package_manifest.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "formats/json_parser.h"
#include "install/platform_filter.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

// Copies the string out of the tree, so the result outlives the arena behind `heap`. Numbers,
// booleans, null and objects give nothing, which lets callers treat a value of the wrong type like
// a missing one.
std::optional<std::string> text_of(const ast::Expr& e, mi_heap_t* heap)
{
    if (!e.is(ast::ExprTag::e_string))
        return std::nullopt;
    return std::string(e.as<ast::EString>()->slice(heap));
}

// Scans in document order and returns the first match, so the earlier of two equal keys counts.
// Anything but an object has no members, which lets callers chain lookups without checking each
// level. The pointer goes into the tree and must not be kept past the arena's exit.
const ast::Expr* member(const ast::Expr& object, std::string_view key)
{
    if (!object.is(ast::ExprTag::e_object))
        return nullptr;
    for (const ast::Property& p : object.as<ast::EObject>()->properties) {
        if (p.key.is(ast::ExprTag::e_string) && !p.value.is_absent() && p.key.as<ast::EString>()->eql_bytes(key))
            return &p.value;
    }
    return nullptr;
}

// Keeps document order and repeated keys, since it fills a vector and not a map. A null `object`,
// as `member` returns for a missing key, gives an empty list, and a pair whose value is no string
// is dropped: {"a":"^1","b":2} gives only a.
std::vector<std::pair<std::string, std::string>> string_map(const ast::Expr* object, mi_heap_t* heap)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (object == nullptr || !object->is(ast::ExprTag::e_object))
        return out;
    for (const ast::Property& p : object->as<ast::EObject>()->properties) {
        auto key = text_of(p.key, heap);
        auto value = text_of(p.value, heap);
        if (key && value)
            out.emplace_back(std::move(*key), std::move(*value));
    }
    return out;
}

// Folds the entries into one bit mask. A single string counts as a list of one, so "linux" and
// ["linux"] give the same mask, and items that are no text are passed over. Without a list nothing
// is applied, and the result is what an untouched set combines to.
uint16_t platform_mask(const ast::Expr* list, PlatformFilterKind kind, mi_heap_t* heap)
{
    NegatablePlatformSet set(kind);
    if (list != nullptr && list->is(ast::ExprTag::e_array)) {
        for (const ast::Expr& item : list->as<ast::EArray>()->items) {
            if (auto entry = text_of(item, heap))
                set.apply(*entry);
        }
    } else if (list != nullptr) {
        if (auto entry = text_of(*list, heap))
            set.apply(*entry);
    }
    return set.combine();
}

// "2024-05-01T12:34:56.789Z" as milliseconds since the epoch; 0 when it is no such time.
double iso_time_ms(std::string_view text)
{
    std::tm tm {};
    int milliseconds = 0;
    // Six fields are enough. The fraction is the seventh, so "2024-05-01T12:34:56Z" passes with 0
    // milliseconds, while a bare date fills only three and gives 0.
    if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
            &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &milliseconds) < 6)
        return 0;
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm reads
    // the fields as UTC, whatever the time zone of the machine.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm)) * 1000.0 + milliseconds;
}

} // namespace

// Compares the text exactly, one version after another, and knows nothing of ranges. The pointer
// goes into `versions` and holds only while that vector is unchanged.
const ManifestVersion* PackageManifest::find(std::string_view version_text) const
{
    for (const ManifestVersion& v : versions) {
        if (v.text == version_text)
            return &v;
    }
    return nullptr;
}

// Goes from tag to version text to entry. A tag may name a version that parsing dropped or the
// document never listed, so null means an unknown tag or a tag without its version.
const ManifestVersion* PackageManifest::find_by_dist_tag(std::string_view tag) const
{
    const auto found = dist_tags.find(tag);
    return found == dist_tags.end() ? nullptr : find(found->second);
}

// `expected_name` serves the messages and the source label; the name in the result is the
// document's own and is not compared with it. An object with neither "versions" nor "error" is
// still a success, so callers must be ready for an empty list.
std::expected<PackageManifest, std::string> parse_package_manifest(std::string_view body, std::string_view expected_name)
{
    const std::string path = std::string(expected_name) + " (package document)";
    const logger::Source source(path, "registry", body);
    logger::Log log;
    ast_stores::ParseArena arena;
    // The tree is allocated in the arena, so the arena is entered before parsing and left only
    // after the last read. `root` sits in an inner block to be gone by then, and `result` is
    // declared outside that block to survive it.
    arena.enter();
    std::expected<PackageManifest, std::string> result = std::unexpected(std::string("not a package document"));
    {
        auto root = JSONParser::parse_json(source, log, arena.heap());
        mi_heap_t* heap = arena.heap();
        // Both the returned value and the log are checked: a tree that came with logged errors is
        // refused too.
        if (!root || log.has_errors()) {
            result = std::unexpected("invalid JSON in the package document of " + std::string(expected_name));
        } else if (!root->is(ast::ExprTag::e_object)) {
            result = std::unexpected("the package document of " + std::string(expected_name) + " is no object");
        } else if (const ast::Expr* error = member(*root, "error"); error && !member(*root, "versions")) {
            // An "error" member counts only without "versions": {"error":"not_found"} ends here
            // with that text, while a document holding both is read as usual.
            result = std::unexpected(text_of(*error, heap).value_or("the registry answered an error"));
        } else {
            PackageManifest manifest;
            if (const ast::Expr* name = member(*root, "name"))
                manifest.name = text_of(*name, heap).value_or("");
            for (auto& [tag, version] : string_map(member(*root, "dist-tags"), heap))
                manifest.dist_tags.emplace(std::move(tag), std::move(version));
            // Version to publish time, read once: looking each version up by key would be quadratic
            // in documents of thousands of versions.
            std::unordered_map<std::string, double> publish_times;
            // A key with a text value goes in whether or not it is a version; one that names no
            // version is just not looked up. A time that cannot be read is stored as 0, the same
            // as having none.
            if (const ast::Expr* times = member(*root, "time"); times && times->is(ast::ExprTag::e_object)) {
                for (const ast::Property& p : times->as<ast::EObject>()->properties) {
                    auto key = text_of(p.key, heap);
                    auto value = text_of(p.value, heap);
                    if (key && value)
                        publish_times.emplace(std::move(*key), iso_time_ms(*value));
                }
            }
            if (const ast::Expr* versions = member(*root, "versions"); versions && versions->is(ast::ExprTag::e_object)) {
                for (const ast::Property& p : versions->as<ast::EObject>()->properties) {
                    std::optional<std::string> text = text_of(p.key, heap);
                    // One malformed entry is skipped and does not cost the rest of the document.
                    if (!text || !p.value.is(ast::ExprTag::e_object))
                        continue;
                    ManifestVersion version;
                    version.text = std::move(*text);
                    // Parses the string that now lives in `version`, since `text` has been moved
                    // from. The sort below needs the same string next to the parsed version.
                    const semver::Version::ParseResult parsed = semver::Version::parse(version.text);
                    // A key that is no full version cannot be chosen by any range.
                    if (!parsed.valid || parsed.wildcard != semver::Version::Wildcard::none)
                        continue;
                    version.version = parsed.version();
                    const ast::Expr& entry = p.value;
                    if (const ast::Expr* dist = member(entry, "dist")) {
                        if (const ast::Expr* tarball = member(*dist, "tarball"))
                            version.tarball_url = text_of(*tarball, heap).value_or("");
                        // shasum is looked at only when there is no "integrity" member at all. The
                        // prefix marks it as a bare hex digest: shasum "ab12" becomes
                        // "sha1-hex:ab12".
                        if (const ast::Expr* integrity = member(*dist, "integrity"))
                            version.integrity = text_of(*integrity, heap).value_or("");
                        else if (const ast::Expr* shasum = member(*dist, "shasum"))
                            version.integrity = "sha1-hex:" + text_of(*shasum, heap).value_or("");
                    }
                    version.dependencies = string_map(member(entry, "dependencies"), heap);
                    version.optional_dependencies = string_map(member(entry, "optionalDependencies"), heap);
                    version.peer_dependencies = string_map(member(entry, "peerDependencies"), heap);
                    // Only an explicit true makes a peer optional; {"react":{"optional":false}}
                    // adds nothing. The names go into a list of their own, and peer_dependencies
                    // keeps its entries.
                    if (const ast::Expr* meta = member(entry, "peerDependenciesMeta"); meta && meta->is(ast::ExprTag::e_object)) {
                        for (const ast::Property& peer : meta->as<ast::EObject>()->properties) {
                            const ast::Expr* optional = member(peer.value, "optional");
                            if (optional && optional->is(ast::ExprTag::e_boolean) && optional->boolean_value())
                                version.optional_peers.push_back(text_of(peer.key, heap).value_or(""));
                        }
                    }
                    version.bin = read_bin_declaration(entry, heap);
                    version.os = platform_mask(member(entry, "os"), PlatformFilterKind::os, heap);
                    version.cpu = platform_mask(member(entry, "cpu"), PlatformFilterKind::cpu, heap);
                    version.libc = platform_mask(member(entry, "libc"), PlatformFilterKind::libc, heap);
                    if (const ast::Expr* script = member(entry, "hasInstallScript"))
                        version.has_install_script = script->is(ast::ExprTag::e_boolean) && script->boolean_value();
                    if (auto time = publish_times.find(version.text); time != publish_times.end())
                        version.published_ms = time->second;
                    // The registry gives the reason as text, so a non-empty string means
                    // deprecated, while "" and false do not.
                    if (const ast::Expr* deprecated = member(entry, "deprecated"))
                        version.deprecated = deprecated->is(ast::ExprTag::e_string)
                            ? !deprecated->as<ast::EString>()->slice(heap).empty()
                            : deprecated->is(ast::ExprTag::e_boolean) && deprecated->boolean_value();
                    if (const ast::Expr* engines = member(entry, "engines"); engines && engines->is(ast::ExprTag::e_object)) {
                        for (const ast::Property& engine : engines->as<ast::EObject>()->properties) {
                            auto key = text_of(engine.key, heap);
                            if (!key || (*key != "node" && *key != "npm"))
                                continue;
                            // A range that is no text, as in {"node":18}, sets the flag instead of
                            // being ignored. Engines other than node and npm have been skipped by
                            // now.
                            auto range = text_of(engine.value, heap);
                            if (!range)
                                version.engines_invalid = true;
                            else
                                (*key == "node" ? version.engine_node : version.engine_npm) = std::move(*range);
                        }
                    }
                    // Both spellings are in use. The second is read only when the first is
                    // missing, so the two lists are not merged.
                    const ast::Expr* bundled = member(entry, "bundleDependencies");
                    if (bundled == nullptr)
                        bundled = member(entry, "bundledDependencies");
                    if (bundled != nullptr && bundled->is(ast::ExprTag::e_boolean))
                        version.bundles_all = bundled->boolean_value();
                    else if (bundled != nullptr && bundled->is(ast::ExprTag::e_array)) {
                        for (const ast::Expr& item : bundled->as<ast::EArray>()->items) {
                            if (auto bundled_name = text_of(item, heap))
                                version.bundled.push_back(std::move(*bundled_name));
                        }
                    }
                    manifest.versions.push_back(std::move(version));
                }
            }
            // A document need not list its versions in order, while readers of `versions` count on
            // oldest first. The stable sort keeps document order between versions that compare
            // equal.
            std::stable_sort(manifest.versions.begin(), manifest.versions.end(),
                [](const ManifestVersion& a, const ManifestVersion& b) {
                    return semver::Version::order(a.version, a.text, b.version, b.text) < 0;
                });
            result = std::move(manifest);
        }
    }
    arena.exit();
    arena.deinit();
    return result;
}

// Reads the text twice: first for name and version alone, then as the one entry of a made-up
// document. For name a and version 1.0.0 that is
// {"name":"a","dist-tags":{"latest":"1.0.0"},"versions":{"1.0.0": ...}}, with the given JSON in
// place of the dots.
std::expected<PackageManifest, std::string> parse_tarball_package_json(std::string_view json, std::string_view tarball_url)
{
    std::string name;
    std::string version;
    {
        const logger::Source source("package.json", "tarball", json);
        logger::Log log;
        ast_stores::ParseArena arena;
        arena.enter();
        auto root = JSONParser::parse_json(source, log, arena.heap());
        if (root && !log.has_errors()) {
            if (const ast::Expr* found = member(*root, "name"))
                name = text_of(*found, arena.heap()).value_or("");
            if (const ast::Expr* found = member(*root, "version"))
                version = text_of(*found, arena.heap()).value_or("");
        }
        arena.exit();
        arena.deinit();
    }
    const std::string where = "the package.json of " + std::string(tarball_url);
    // Both strings are pasted between quotes below without escaping, so a quote or backslash would
    // break or change the document and is refused. Empty covers a missing member, a value that is
    // no text and JSON that did not parse.
    if (name.empty() || version.empty() || name.find_first_of("\"\\") != std::string::npos
        || version.find_first_of("\"\\") != std::string::npos)
        return std::unexpected(where + " has no name and version");
    // The one version becomes a document of its own, read like the registry's.
    std::string document = "{\"name\":\"" + name + "\",\"dist-tags\":{\"latest\":\"" + version
        + "\"},\"versions\":{\"" + version + "\":";
    document += json;
    document += "}}";
    auto manifest = parse_package_manifest(document, name);
    // parse_package_manifest drops a key that is no full version, so a package.json with version
    // "1.x" arrives here with no versions and fails. Past this check versions[0] exists.
    if (!manifest || manifest->versions.size() != 1)
        return std::unexpected(where + " is not valid");
    // Replaces whatever dist.tarball the package.json itself may have carried.
    manifest->versions[0].tarball_url = std::string(tarball_url);
    return manifest;
}

} // namespace kiv::install
