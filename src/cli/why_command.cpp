// `kiv why <package>`: for each package of the lockfile whose name matches, the packages that
// depend on it as a tree, with the kind of each dependency and the range it asked for.

#include "cli/why_command.h"

#include <algorithm>
#include <unordered_map>

#include "cli/commands.h"
#include "formats/semver_range.h"
#include "formats/semver_version.h"
#include "install/lockfile/project_lockfile.h"
#include "startup/crash_report.h"
#include "sys/global.h"
#include "sys/output.h"

namespace kiv::cli::why {

namespace {

// Turns the lockfile's dependency edges round, so that a package id leads to the packages that
// asked for it, and walks that map from each match. run() splits the query into a name pattern and
// an optional range, fills the map in a first pass over the packages and prints in a second. The
// map must be complete before printing, since a dependent may stand anywhere in the package list.
// Printer recurses through the map, to which it holds only a reference, while dependent_order and
// dependent_line sort and format one level.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// A name pattern with "*" at the ends or once inside.
struct NamePattern {
    enum class Kind : uint8_t { exact, prefix, suffix, around, contains, none } kind = Kind::exact;
    std::string first, second;

    static NamePattern compile(std::string_view text)
    {
        NamePattern out;
        const size_t stars = static_cast<size_t>(std::count(text.begin(), text.end(), '*'));
        if (stars == 0) {
            out.first = std::string(text);
        } else if (stars == 1 && text.back() == '*') {
            out.kind = Kind::prefix;
            out.first = std::string(text.substr(0, text.size() - 1));
        } else if (stars == 1 && text.front() == '*') {
            out.kind = Kind::suffix;
            out.first = std::string(text.substr(1));
        } else if (stars == 1) {
            out.kind = Kind::around;
            out.first = std::string(text.substr(0, text.find('*')));
            out.second = std::string(text.substr(text.find('*') + 1));
        } else if (stars == 2 && text.size() >= 3 && text.front() == '*' && text.back() == '*') {
            out.kind = Kind::contains;
            out.first = std::string(text.substr(1, text.size() - 2));
        } else {
            out.kind = Kind::none;
        }
        return out;
    }

    bool matches(std::string_view name) const
    {
        switch (kind) {
        case Kind::exact: return name == first;
        case Kind::prefix: return name.starts_with(first);
        case Kind::suffix: return name.ends_with(first);
        // The length test keeps the two ends from sharing characters: for "ab*bc" the name "abc"
        // starts with "ab" and ends with "bc", but 3 is less than 2 + 2, so it does not match.
        case Kind::around: return name.size() >= first.size() + second.size() && name.starts_with(first) && name.ends_with(second);
        case Kind::contains: return name.find(first) != std::string_view::npos;
        case Kind::none: return false;
        }
        return false;
    }
};

// One edge seen from the package that is depended on. name, version and package describe the
// dependent itself, while requirement and kind belong to the edge, so a package that lists the
// same dependency twice can yield two entries.
struct Dependent {
    std::string name;
    std::string version;
    std::string requirement;
    std::string_view kind; // "dev", "optional peer", "optional", "peer" or ""
    bool workspace = false;
    uint32_t package = 0;
};

std::string_view kind_of(install::DependencyBehavior behavior)
{
    if (behavior.is_dev())
        return "dev";
    // Both flags can be set at once, so the pair is tested before either flag alone; otherwise an
    // optional peer would be reported as plain optional.
    if (behavior.is_optional() && behavior.is_peer())
        return "optional peer";
    if (behavior.is_optional())
        return "optional";
    if (behavior.is_peer())
        return "peer";
    return "";
}

// A higher rank sorts first: the form of the requirement, then the kind, then the name.
int requirement_rank(std::string_view requirement)
{
    // The empty test comes first because the following ones read requirement[0]. The first test
    // that fits wins: "1.x" starts with a digit and ranks 10, not 5, and ">=1.x" ranks 6. Tags
    // such as "latest" fall through to 3, and "*" comes last with 1.
    if (requirement.empty() || requirement.starts_with("workspace:"))
        return 9;
    if (requirement[0] >= '0' && requirement[0] <= '9')
        return 10;
    if (requirement[0] == '^')
        return 8;
    if (requirement[0] == '~')
        return 7;
    if (requirement.find_first_of("<=>") != std::string_view::npos)
        return 6;
    if (requirement.find(".x") != std::string_view::npos)
        return 5;
    if (requirement == "*")
        return 1;
    return 3;
}

int kind_rank(std::string_view kind)
{
    if (kind.empty())
        return 0;
    if (kind == "dev")
        return 1;
    if (kind == "peer")
        return 2;
    return kind == "optional" ? 3 : 4;
}

// The kind counts only when the requirement ranks are equal, so "^1.0.0" (8) goes before "~1.0.0"
// (7) whatever their kinds. For the requirement the higher rank leads, for the kind the lower.
bool dependent_order(const Dependent& a, const Dependent& b)
{
    const int ra = requirement_rank(a.requirement), rb = requirement_rank(b.requirement);
    if (ra != rb)
        return ra > rb;
    const int ka = kind_rank(a.kind), kb = kind_rank(b.kind);
    if (ka != kb)
        return ka < kb;
    return a.name < b.name;
}

std::string dependent_line(std::string_view branch, const Dependent& dependent)
{
    // Only fixed markup goes through styled(); names, versions and ranges are appended as they
    // are, since a range such as "<2" holds the very character that opens a tag.
    std::string out = styled("<d>") + std::string(branch) + styled("<r>");
    if (dependent.kind == "dev")
        out += styled("<magenta>dev <r>");
    else if (dependent.kind == "peer")
        out += styled("<yellow>peer <r>");
    else if (!dependent.kind.empty())
        out += styled("<cyan>") + std::string(dependent.kind) + " " + styled("<r>");
    if (dependent.workspace)
        out += styled("<blue>") + dependent.name + styled("<r>") + "@workspace";
    else
        out += dependent.name + styled("<d>") + "@" + dependent.version + styled("<r>");
    if (!dependent.requirement.empty())
        out += styled("<d>") + " (requires " + dependent.requirement + ")" + styled("<r>");
    return out + "\n";
}

class Printer {
public:
    Printer(const std::unordered_map<uint32_t, std::vector<Dependent>>& dependents, uint32_t max_depth)
        : m_dependents(dependents), m_max_depth(max_depth)
    {
    }

    // The dependents of `package` below it, each followed by its own (a stack keeps the path).
    void subtree(uint32_t package, const std::string& indent, uint32_t depth, std::vector<uint32_t>& path, std::string& out) const
    {
        auto found = m_dependents.find(package);
        if (found == m_dependents.end())
            return;
        std::vector<Dependent> sorted = found->second;
        std::sort(sorted.begin(), sorted.end(), dependent_order);
        for (size_t i = 0; i < sorted.size(); i++) {
            const Dependent& dependent = sorted[i];
            const bool last = i + 1 == sorted.size();
            const std::string branch = indent + (last ? "└─ " : "├─ ");
            // path holds the ids from the matched package down to the current one, so only a
            // return to an ancestor counts as a cycle. A package reached by two separate branches
            // is printed under both.
            if (std::find(path.begin(), path.end(), dependent.package) != path.end()) {
                out += styled("<d>") + branch + styled("<r>") + styled("<yellow>*circular<r>") + "\n";
                continue;
            }
            out += dependent_line(branch, dependent);
            const std::string next = indent + (last ? "   " : "│  ");
            // depth counts from 0 for the direct dependents: with a limit of 2 they recurse, since
            // 0 + 1 is below 2, and their own dependents stop here. The note is printed only when
            // something is really left out.
            if (depth + 1 >= m_max_depth) {
                if (m_dependents.contains(dependent.package))
                    out += styled("<d>") + next + "└─ (deeper dependencies hidden)" + styled("<r>") + "\n";
                continue;
            }
            // The push and pop must stay paired around the call, so that the next sibling is
            // checked against its own ancestors and not against this branch.
            path.push_back(dependent.package);
            subtree(dependent.package, next, depth + 1, path, out);
            path.pop_back();
        }
    }

private:
    const std::unordered_map<uint32_t, std::vector<Dependent>>& m_dependents;
    uint32_t m_max_depth;
};

} // namespace

void print_help()
{
    std::string out = styled("<b>kiv why<r> <d>v") + std::string(crash_handler::product_version) + styled("<r>") + "\n";
    out += "Explain why a package is installed\n\n";
    out += styled("<b>Arguments:<r>") + "\n";
    out += "  " + styled("<blue>") + "<package>" + styled("<r>") + "     " + styled("<d>The package name to explain (supports glob patterns like '@org/*')<r>") + "\n\n";
    out += styled("<b>Options:<r>") + "\n";
    out += "  " + styled("<cyan>--top<r>") + "         " + styled("<d>Show only the top dependency tree instead of nested ones<r>") + "\n";
    out += "  " + styled("<cyan>--depth<r>") + " " + styled("<blue>") + "<NUM>" + styled("<r>") + " " + styled("<d>Maximum depth of the dependency tree to display<r>") + "\n\n";
    out += styled("<b>Examples:<r>") + "\n";
    out += "  " + styled("<d>$<r> <b><green>kiv why react<r>") + "\n";
    out += "  " + styled("<d>$<r> <b><green>kiv why \"@types/*\" --depth 2<r>") + "\n";
    out += "  " + styled("<d>$<r> <b><green>kiv why \"*-lodash\" --top<r>") + "\n";
    Output::write_str(true, out);
    Output::flush();
}

void run(std::string_view directory, std::string_view query, bool top, std::optional<uint32_t> depth)
{
    // --top overrides --depth. Without either, 100 levels bound the recursion.
    const uint32_t max_depth = top ? 1 : depth.value_or(100);
    install::Lockfile lockfile;
    const install::ProjectLockfileLoad load = install::load_project_lockfile(directory, lockfile);
    if (load.state == install::ProjectLockfileLoad::State::failed)
        exit_with(false, error_line("Error loading lockfile: " + load.error), 1);
    if (load.state == install::ProjectLockfileLoad::State::not_found)
        exit_with(false, error_line("Lockfile not found"), 1);

    std::string_view name_part = query;
    std::string_view version_part;
    // The search starts at index 1 so that the "@" of a scope is not taken for the separator:
    // "@types/node@^18" gives "@types/node" and "^18". A query that ends in its only separating
    // "@" is not split and is matched whole as a name.
    if (const size_t at = query.find('@', 1); at != std::string_view::npos && at + 1 < query.size()) {
        name_part = query.substr(0, at);
        version_part = query.substr(at + 1);
    }
    const NamePattern pattern = NamePattern::compile(name_part);
    const bool filter = !version_part.empty() && version_part != "latest";
    semver::QueryGroup range = semver::Query::parse(version_part);

    const std::string_view buffer = lockfile.buffer();
    auto version_text = [&](const install::Package& package) {
        fmt::StringSink sink;
        package.resolution.display(buffer, sink);
        return sink.text;
    };
    std::unordered_map<uint32_t, std::vector<Dependent>> dependents;
    for (uint32_t id = 0; id < lockfile.packages.size(); id++) {
        const install::Package& package = lockfile.packages[id];
        const std::string version = version_text(package);
        const uint32_t end = package.dependencies.offset + package.dependencies.length;
        // resolutions runs parallel to dependencies and holds the package id each one resolved to.
        // An edge without an entry, or whose id lies outside packages, is skipped.
        auto resolved = [&](uint32_t d) { return d < lockfile.resolutions.size() && lockfile.resolutions[d] < lockfile.packages.size(); };
        for (uint32_t d = package.dependencies.offset; d < end; d++) {
            if (!resolved(d))
                continue;
            const install::Dependency& dependency = lockfile.dependencies[d];
            // A member the workspace root also names as a dependency is one dependent, not two.
            if (dependency.behavior.is_workspace()) {
                bool named = false;
                for (uint32_t other = package.dependencies.offset; other < end && !named; other++)
                    named = other != d && resolved(other) && !lockfile.dependencies[other].behavior.is_workspace()
                        && lockfile.resolutions[other] == lockfile.resolutions[d];
                if (named)
                    continue;
            }
            Dependent entry;
            entry.name = std::string(package.name.slice(buffer));
            entry.version = version;
            entry.requirement = std::string(dependency.version.literal.slice(buffer));
            entry.kind = kind_of(dependency.behavior);
            entry.workspace = version.empty() || version.starts_with("workspace:");
            entry.package = id;
            dependents[lockfile.resolutions[d]].push_back(std::move(entry));
        }
    }

    std::string out;
    bool any = false;
    const Printer printer(dependents, max_depth);
    for (uint32_t id = 0; id < lockfile.packages.size(); id++) {
        const install::Package& package = lockfile.packages[id];
        const std::string_view name = package.name.slice(buffer);
        // Package 0 is never explained itself, though the pass above lets it appear as a
        // dependent.
        if (id == 0 || !pattern.matches(name))
            continue;
        const std::string version = version_text(package);
        if (filter) {
            // A version matches by range or, failing that, by its opening characters, so a
            // resolution that is not semver can still be selected by the start of its text.
            const semver::Version::ParseResult parsed = semver::Version::parse(version);
            const bool in_range = parsed.valid && range.satisfies(parsed.version(), version_part, version);
            if (!in_range && !version.starts_with(version_part))
                continue;
        }
        any = true;
        out += styled("<b>") + std::string(name) + "@" + version + styled("<r>") + "\n";
        const bool has = dependents.contains(id);
        if (!has)
            out += styled("<d>  └─ No dependents found<r>") + "\n";
        else if (max_depth == 0)
            out += styled("<d>  └─ (deeper dependencies hidden)<r>") + "\n";
        else if (top) {
            // Printed here and not through subtree(), which with a limit of 1 would add a hidden
            // note under each dependent that has dependents of its own.
            std::vector<Dependent> sorted = dependents.at(id);
            std::sort(sorted.begin(), sorted.end(), dependent_order);
            for (size_t i = 0; i < sorted.size(); i++)
                out += dependent_line(i + 1 == sorted.size() ? "  └─ " : "  ├─ ", sorted[i]);
        } else {
            std::vector<uint32_t> path {id};
            printer.subtree(id, "  ", 0, path, out);
        }
        out += "\n";
    }
    if (!any)
        exit_with(true, markup("<r><red>error<r><d>:<r> ", false) + "No packages matching '" + std::string(query) + "' found in lockfile\n", 1);
    Output::write_str(true, out);
    Output::flush();
    Global::exit(0);
}

} // namespace kiv::cli::why
