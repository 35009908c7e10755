/*
 * Decides which version of a registry document a dependency text selects. Parsing sorts the text
 * into the any form, a range or a dist-tag, and the later methods branch on that. Engine ranges
 * are evaluated by mark_engine_compatibility ahead of the choice, which then reads just the
 * resulting flag. The choice tries the tagged version, or the one behind "latest" for a range, and
 * then walks the version list from its end. Wherever a parsed range is tested, the text it was
 * parsed from has to be passed along with it.
 */
#include "install/version_pick.h"

#include "install/package_json.h"

namespace kiv::install {

namespace {

bool range_accepts(std::string_view range_text, const semver::Version& version, std::string_view version_text)
{
    if (!is_valid_range_text(range_text))
        return false;
    // Engines are checked with pre-releases included.
    const semver::QueryGroup group = semver::Query::parse(range_text);
    if (group.satisfies(version, range_text, version_text))
        return true;
    if (!version.has_pre())
        return false;
    // The second try drops the pre-release tag and compares the numbers alone: 18.0.0-rc.1 fails
    // ">=18.0.0" as written, and 18.0.0 then passes.
    semver::Version numbers = version;
    numbers.tag = {};
    return group.satisfies(numbers, range_text, version_text);
}

bool engine_accepts(const std::optional<std::string>& range, const std::string& version_text)
{
    // Where there is nothing to compare, the version is accepted: no range, no engine version, a
    // range of spaces or a star, or an engine version that does not parse. A range that does not
    // parse is turned down by range_accepts instead.
    if (!range || version_text.empty())
        return true;
    std::string_view text = *range;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty() || text == "*")
        return true;
    const semver::Version::ParseResult parsed = semver::Version::parse(version_text);
    if (!parsed.valid)
        return true;
    return range_accepts(text, parsed.version(), version_text);
}

bool is_tag_text(std::string_view text)
{
    // npm takes a text that is no range for a tag only when URI encoding leaves it as it is.
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
        if (!plain)
            return false;
    }
    return !text.empty();
}

bool allowed_by(const ReleaseAgeFilter* filter, const ManifestVersion& version)
{
    // A null filter allows everything, and a version published exactly at the limit still passes.
    return filter == nullptr || version.published_ms <= filter->latest_allowed_ms;
}

} // namespace

void mark_engine_compatibility(PackageManifest& manifest, const EngineVersions& engines)
{
    std::string node = engines.node;
    // Node prints its version as v20.1.0, so the leading v is removed before the comparison.
    if (!node.empty() && node.front() == 'v')
        node.erase(0, 1);
    for (ManifestVersion& version : manifest.versions) {
        version.engine_ok = !version.engines_invalid && engine_accepts(version.engine_node, node)
            && engine_accepts(version.engine_npm, engines.npm);
        // Invalid engines count against a version unless neither engine version is known, since
        // then there is nothing to check them against.
        if (version.engines_invalid && node.empty() && engines.npm.empty())
            version.engine_ok = true;
    }
}

std::optional<RegistryQuery> RegistryQuery::parse(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    RegistryQuery query;
    // Blank text is stored as a star, so it takes the any branch below.
    query.text = text.empty() ? std::string("*") : std::string(text);
    if (query.text == "*" || query.text == "x" || query.text == "X") {
        query.any = true;
        query.range = semver::Query::parse(query.text);
        return query;
    }
    // The range test has to come before the tag test, because a range such as 1.2.3 also consists
    // of characters a tag may have.
    if (is_valid_range_text(query.text)) {
        query.range = semver::Query::parse(query.text);
        return query;
    }
    if (!is_tag_text(query.text))
        return std::nullopt;
    query.is_tag = true;
    return query;
}

namespace {

// The versions allowed by a conjunction of comparators: the highest lower bound and the lowest
// upper bound, each with its strictness.
struct Bounds {
    // Both pointers lead into the queries being compared, which must outlive this object. Each
    // bound keeps its own buffer because the two may come from different query texts.
    const semver::Comparator* lower = nullptr;
    const semver::Comparator* upper = nullptr;
    std::string_view lower_buffer;
    std::string_view upper_buffer;

    void add(const semver::Comparator& comparator, std::string_view buffer)
    {
        using Op = semver::Comparator::Op;
        // An equality counts on both sides, so it can set the lower and the upper bound at once.
        const bool lower_side = comparator.op == Op::gt || comparator.op == Op::gte || comparator.op == Op::eql;
        const bool upper_side = comparator.op == Op::lt || comparator.op == Op::lte || comparator.op == Op::eql;
        if (lower_side) {
            const int order = lower == nullptr ? 1 : semver::Version::order(comparator.version, buffer, lower->version, lower_buffer);
            // On equal versions the strict operator wins because it allows less: ">1.0.0" replaces
            // ">=1.0.0".
            if (order > 0 || (order == 0 && comparator.op == Op::gt)) {
                lower = &comparator;
                lower_buffer = buffer;
            }
        }
        if (upper_side) {
            const int order = upper == nullptr ? -1 : semver::Version::order(comparator.version, buffer, upper->version, upper_buffer);
            if (order < 0 || (order == 0 && comparator.op == Op::lt)) {
                upper = &comparator;
                upper_buffer = buffer;
            }
        }
    }
    void add(const semver::QueryList& alternative, std::string_view buffer)
    {
        for (const semver::Query* range = &alternative.head; range != nullptr; range = range->next) {
            if (range->range.has_left())
                add(range->range.left, buffer);
            if (range->range.has_right())
                add(range->range.right, buffer);
        }
    }
    bool satisfiable() const
    {
        using Op = semver::Comparator::Op;
        // With one side open, the bounds cannot contradict each other.
        if (lower == nullptr || upper == nullptr)
            return true;
        const int order = semver::Version::order(lower->version, lower_buffer, upper->version, upper_buffer);
        // Equal bounds leave exactly one version, and only if both include it: ">=1.0.0" meets
        // "<=1.0.0" at 1.0.0 but does not meet "<1.0.0".
        return order < 0 || (order == 0 && lower->op != Op::gt && upper->op != Op::lt);
    }
};

} // namespace

bool RegistryQuery::intersects(const RegistryQuery& other) const
{
    if (is_tag || other.is_tag || any || other.any)
        return true;
    for (const semver::QueryList* a = &range.head; a != nullptr; a = a->next) {
        for (const semver::QueryList* b = &other.range.head; b != nullptr; b = b->next) {
            // The bounds start afresh for each pair of alternatives, and one pair that fits is
            // enough. For "^1.0.0 || ^3.0.0" against ">=3.1.0" the first pair fails and the second
            // fits.
            Bounds bounds;
            bounds.add(*a, text);
            bounds.add(*b, other.text);
            if (bounds.satisfiable())
                return true;
        }
    }
    return false;
}

bool RegistryQuery::matches(const ManifestVersion& version) const
{
    if (is_tag)
        return false;
    return version.version.has_pre() ? range.satisfies_pre(version.version, text, version.text)
                                     : range.satisfies(version.version, text, version.text);
}

bool RegistryQuery::accepts(const PackageManifest& manifest, const ManifestVersion& version) const
{
    if (any)
        return true;
    if (is_tag) {
        const ManifestVersion* tagged = manifest.find_by_dist_tag(text);
        // This compares addresses, so the version must be the very object the manifest holds; a
        // copy with the same text is not accepted.
        return tagged == &version;
    }
    return matches(version);
}

PickResult pick_version(const PackageManifest& manifest, const RegistryQuery& query, const ReleaseAgeFilter* filter)
{
    PickResult result;
    if (query.is_tag) {
        const ManifestVersion* tagged = manifest.find_by_dist_tag(query.text);
        if (tagged == nullptr)
            return result;
        if (allowed_by(filter, *tagged)) {
            result.version = tagged;
            return result;
        }
        // Too young: the newest older version stands in for it.
        for (auto it = manifest.versions.rbegin(); it != manifest.versions.rend(); ++it) {
            // With the tag on 3.0.0 this can fall back to 2.9.1 but not to 3.1.0. Engine fit and
            // deprecation play no part in this choice.
            if (&*it != tagged && !it->version.has_pre() && allowed_by(filter, *it)
                && semver::Version::order(it->version, it->text, tagged->version, tagged->text) < 0) {
                result.version = &*it;
                return result;
            }
        }
        result.blocked = true;
        return result;
    }
    if (const ManifestVersion* latest = manifest.find_by_dist_tag("latest")) {
        // The any form skips the range test, so even a pre-release behind "latest" qualifies. A
        // usable "latest" also beats higher matches: at 2.3.0 it is taken for "^2.0.0" although
        // 2.4.0 exists.
        const bool in_range = query.any || query.matches(*latest);
        if (in_range && allowed_by(filter, *latest) && latest->engine_ok && !latest->deprecated)
            return {latest, false};
    }
    // Oldest first: walking from the newest end keeps the first of equal rank, the highest version.
    const ManifestVersion* best = nullptr;
    int best_rank = -1;
    bool saw_blocked = false;
    for (auto it = manifest.versions.rbegin(); it != manifest.versions.rend(); ++it) {
        const ManifestVersion& version = *it;
        if (!query.matches(version))
            continue;
        if (!allowed_by(filter, version)) {
            saw_blocked = true;
            continue;
        }
        // A usable version gets 4 + 2 + 1 = 7, a deprecated one that fits the engines 2, one that
        // just misses the engines 1, and one with both faults 0. Engine fit thus outweighs
        // deprecation, and since the best rank starts at -1, even a 0 is chosen when nothing
        // better matches.
        const int rank = (version.engine_ok && !version.deprecated ? 4 : 0) + (version.engine_ok ? 2 : 0)
            + (version.deprecated ? 0 : 1);
        if (rank > best_rank) {
            best = &version;
            best_rank = rank;
            if (rank == 7)
                break;
        }
    }
    result.version = best;
    result.blocked = best == nullptr && saw_blocked;
    return result;
}

} // namespace kiv::install
