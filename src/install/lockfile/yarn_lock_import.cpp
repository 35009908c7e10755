// yarn.lock version 1: entries keyed by the specifiers that resolved to them, each with its
// version, tarball, integrity and dependency ranges. The ranges name the entries they resolved
// to, and the hoisting pass lays the graph out.

#include <unordered_map>

#include "install/lockfile/expr_access.h"
#include "install/lockfile/migrate.h"
#include "install/lockfile/text_lockfile.h"

namespace kiv::install {

namespace {

std::string_view trim(std::string_view text)
{
    // A carriage return is dropped only at the end, which lets files with CRLF line ends parse
    // like the others. The result points into the caller's text.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A value as yarn writes it: bare, or in double quotes with backslash escapes.
std::string unquote(std::string_view text)
{
    text = trim(text);
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); i++) {
        // The byte after a backslash is taken literally, so "a\"b" in quotes gives a"b. The bound
        // stops the skip from landing on the closing quote.
        if (text[i] == '\\' && i + 2 < text.size())
            i++;
        out += text[i];
    }
    return out;
}

// `key value` or `key:`; the key may be quoted.
std::pair<std::string, std::string> split_field(std::string_view line)
{
    line = trim(line);
    size_t end = 0;
    if (!line.empty() && line[0] == '"') {
        end = 1;
        // A backslash steps over two bytes, so an escaped quote does not end the key.
        while (end < line.size() && line[end] != '"')
            end += line[end] == '\\' ? 2 : 1;
        // Moves past the closing quote. With no closing quote, or a backslash as the last byte,
        // end could pass the line, and substr throws for a start beyond the size.
        end = std::min(end + 1, line.size());
    } else {
        while (end < line.size() && line[end] != ' ' && line[end] != ':')
            end++;
    }
    std::string key = unquote(line.substr(0, end));
    std::string_view rest = line.substr(end);
    if (rest.starts_with(':'))
        rest.remove_prefix(1);
    return {std::move(key), unquote(rest)};
}

// One block of the file as read, before it becomes a graph entry. The first specifier later names
// the package; all of them serve as lookup keys.
struct YarnEntry {
    std::vector<std::string> specifiers;
    std::string version;
    std::string resolved;
    std::string integrity;
    std::vector<PlacedDependency> dependencies;
};

size_t indentation(std::string_view line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == ' ')
        n++;
    return n;
}

// "name@range" -> name (the first '@' after the first byte separates them).
std::string_view specifier_name(std::string_view specifier)
{
    // Searching from the second byte skips the "@" of a scope: "@babel/core@^7.0.0" gives
    // "@babel/core". Without a separator the whole text is the name.
    const size_t at = specifier.find('@', 1);
    return at == std::string_view::npos ? specifier : specifier.substr(0, at);
}

} // namespace

// Works in steps that must keep this order: parse the lines into entries, turn each into a package
// while indexing its specifiers, link dependencies through that index, then read the root's ranges
// and hoist. Returns nullopt on success, otherwise the error text. Every error return comes before
// the project is touched.
std::optional<std::string> import_yarn_lock(std::string_view text, std::string_view package_json, PlacedProject& project)
{
    if (text.size() < 18 || text.find("# yarn lockfile v1") == std::string_view::npos)
        return "UnsupportedYarnLockfileVersion";
    std::vector<YarnEntry> entries;
    // The behaviour of the dependency map being read; 0 outside one.
    uint8_t group = 0;
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this lies past the text, which ends the loop.
        start = end + 1;
        line_number++;
        const std::string_view content = trim(line);
        if (content.empty() || content.starts_with('#'))
            continue;
        // Measured on the untrimmed line, since nesting is told by leading spaces alone: 0 is a
        // header, 1 or 2 a field, more a member of a map.
        const size_t indent = indentation(line);
        if (indent == 0) {
            // A header: the specifiers, separated by ", ", ending in ':'.
            if (!content.ends_with(':'))
                return "InvalidYarnLockfile: line " + std::to_string(line_number) + " is not an entry header";
            YarnEntry entry;
            std::string_view specifiers = content.substr(0, content.size() - 1);
            while (!specifiers.empty()) {
                // For example, "a@^1.0.0, a@^1.2.0:" gives the two specifiers a@^1.0.0 and
                // a@^1.2.0 for one entry.
                const size_t comma = specifiers.find(", ");
                entry.specifiers.push_back(unquote(specifiers.substr(0, comma)));
                if (comma == std::string_view::npos)
                    break;
                specifiers.remove_prefix(comma + 2);
            }
            entries.push_back(std::move(entry));
            group = 0;
            continue;
        }
        if (entries.empty())
            return "InvalidYarnLockfile: line " + std::to_string(line_number) + " is outside an entry";
        // Taken anew for each line, because adding an entry can move the vector's storage.
        YarnEntry& entry = entries.back();
        auto [key, value] = split_field(content);
        if (indent <= 2) {
            // A line at field level closes the map before it.
            group = 0;
            // A key with a colon and no value opens a map. Maps other than the two below leave the
            // group at 0, so their members are dropped.
            if (value.empty() && content.ends_with(':')) {
                if (key == "dependencies")
                    group = DependencyBehavior::prod;
                else if (key == "optionalDependencies")
                    group = DependencyBehavior::optional;
                continue;
            }
            if (key == "version")
                entry.version = value;
            else if (key == "resolved")
                entry.resolved = value;
            else if (key == "integrity")
                entry.integrity = value;
            continue;
        }
        // Under "dependencies:", the line lodash "^4.17.0" is stored as name lodash, range ^4.17.0
        // and the prod behaviour.
        if (group != 0)
            entry.dependencies.push_back({std::move(key), std::move(value), group});
    }

    // The keys are views into the entries' specifier strings, so entries must neither change nor
    // go away while this map is in use.
    std::unordered_map<std::string_view, uint32_t> by_specifier;
    // Entry i becomes graph node i, so an index found in the map is valid as a target.
    std::vector<GraphEntry> graph(entries.size());
    for (uint32_t i = 0; i < entries.size(); i++) {
        YarnEntry& entry = entries[i];
        for (const std::string& specifier : entry.specifiers)
            by_specifier.emplace(specifier, i);
        PlacedPackage& package = graph[i].package;
        // yarn.lock does not record executables.
        package.bin_recorded = false;
        // Only the first specifier decides the name and range. The min below gives an empty range
        // when there is no "@", where substr would otherwise start past the end and throw.
        std::string_view first = entry.specifiers.empty() ? std::string_view() : std::string_view(entry.specifiers[0]);
        package.name = specifier_name(first);
        // "alias@npm:real@range" installs the real package under the alias's folder.
        const std::string_view range = first.substr(std::min(first.size(), package.name.size() + 1));
        // "my-lodash@npm:lodash@^4.17.0" starts out as my-lodash with the range
        // npm:lodash@^4.17.0, and ends as lodash.
        if (range.starts_with("npm:"))
            package.name = specifier_name(range.substr(4));
        package.integrity = Integrity::parse(entry.integrity);
        const std::string_view resolved = entry.resolved;
        // The part after "#" is kept only for git sources, where it goes into the url field; for
        // the other kinds it is dropped.
        const size_t hash = resolved.find('#');
        const std::string_view url = resolved.substr(0, hash);
        // The source kind is tested from the most specific to the least. Git and folder entries
        // may carry a version too, so the npm case, which needs only a version, has to come after
        // them.
        if (url.starts_with("git+") || url.starts_with("git://") || range.starts_with("git") || range.starts_with("github:")) {
            package.tag = ResolutionTag::git;
            package.resolution = url.starts_with("git+") ? url.substr(4) : url;
            package.url = hash == std::string_view::npos ? std::string_view() : resolved.substr(hash + 1);
        } else if (url.starts_with("file:") || range.starts_with("file:")) {
            package.tag = ResolutionTag::folder;
            package.resolution = range.starts_with("file:") ? range.substr(5) : url.substr(5);
        } else if (!entry.version.empty()) {
            package.tag = ResolutionTag::npm;
            package.resolution = entry.version;
            // yarn's registry host serves npm's tarballs under the same paths.
            constexpr std::string_view yarn_registry = "https://registry.yarnpkg.com/";
            package.url = url.starts_with(yarn_registry) ? std::string(default_registry_url) + std::string(url.substr(yarn_registry.size()))
                                                         : std::string(url);
        } else {
            // Neither the source nor a version tells what to install, so the whole import stops
            // here.
            return "InvalidYarnLockfile: \"" + std::string(first) + "\" has no version";
        }
        package.dependencies = std::move(entry.dependencies);
    }
    // Rebuilds the header's text from name and range, so the match is exact: lodash with ^4.17.0
    // finds only an entry listing lodash@^4.17.0. A range without an entry gets the no_graph_entry
    // marker instead of an error.
    auto target_of = [&](const PlacedDependency& dependency) {
        auto it = by_specifier.find(dependency.name + "@" + dependency.literal);
        return it == by_specifier.end() ? no_graph_entry : it->second;
    };
    // A separate pass, because an entry may depend on one further down the file, and the index is
    // complete only now. Targets stay parallel to the dependencies.
    for (GraphEntry& entry : graph) {
        for (const PlacedDependency& dependency : entry.package.dependencies)
            entry.targets.push_back(target_of(dependency));
    }

    // The root's ranges come from package.json; yarn.lock lists only what they resolved to.
    read_package_json_groups(package_json, &project.root_name, project.root_dependencies);
    // Parallel to the root dependencies, with one target for each in the same order.
    std::vector<uint32_t> root_targets;
    for (const PlacedDependency& dependency : project.root_dependencies)
        root_targets.push_back(target_of(dependency));
    hoist_packages(project, graph, root_targets, {});
    return std::nullopt;
}

// Appends to the list without clearing it, group by group in the order of the table, so a package
// named in two groups appears twice. When the text is not a JSON object it returns false and
// leaves both outputs as they were.
bool read_package_json_groups(std::string_view text, std::string* name, std::vector<PlacedDependency>& out)
{
    // The log is local, so callers learn of a parse failure only through the return value.
    logger::Log log;
    bool read = false;
    with_document(text, "package.json", DocumentSyntax::json, log, [&](const ast::Expr* document, const ExprAccess& access) {
        if (document == nullptr || !ExprAccess::is_object(*document))
            return;
        read = true;
        if (name != nullptr)
            *name = access.string_member(*document, "name").value_or("");
        static constexpr std::pair<std::string_view, uint8_t> groups[] = {{"dependencies", DependencyBehavior::prod},
            {"devDependencies", DependencyBehavior::dev}, {"optionalDependencies", DependencyBehavior::optional},
            {"peerDependencies", DependencyBehavior::peer}};
        for (const auto& [group, bit] : groups) {
            const ast::Expr* list = ExprAccess::get(*document, group);
            if (list == nullptr || !ExprAccess::is_object(*list))
                continue;
            for (const ast::Property& p : ExprAccess::members(*list)) {
                // Members whose value is not a string are skipped. The strings are copied, so the
                // list does not depend on the parsed document.
                if (ExprAccess::is_string(p.key) && ExprAccess::is_string(p.value))
                    out.push_back({std::string(access.string(p.key)), std::string(access.string(p.value)), bit});
            }
        }
    });
    return read;
}

} // namespace kiv::install
