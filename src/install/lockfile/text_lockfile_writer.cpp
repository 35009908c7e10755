// kiv.lock's writer: one pass per section straight into the output buffer.

#include <algorithm>
#include <unordered_set>

#include "base/byte_list.h"
#include "base/escape_writers.h"
#include "install/lockfile/text_lockfile.h"
#include "install/lockfile/tree_path.h"

namespace kiv::install {

// Writes a Lockfile as JSON text with trailing commas, in an order that does not depend on how its
// tables are stored wherever a list is sorted first. Writer::write begins with a pass over the
// dependency trees that checks names and collects the installed paths, and only then adds text:
// versions, workspaces, trusted and patched names, overrides, catalogs, packages. The collected
// paths must be complete before the first dependency group, since they decide which peers are
// noted as optional. The two URL functions hold the rules for leaving a default registry URL out
// and for building it again on reading.
bool url_is_under_registry(std::string_view url, std::string_view registry)
{
    while (!registry.empty() && (registry.back() == '/' || registry.back() == '\\'))
        registry.remove_suffix(1);
    if (!url.starts_with(registry))
        return false;
    return url.size() == registry.size() || url[registry.size()] == '/';
}

// Only the last part of a scoped name goes into the file name: "@scope/pkg" with "1.2.3" gives
// "@scope/pkg/-/pkg-1.2.3.tgz" after the registry. The reader uses it when the registry text of a
// package is empty.
std::string npm_tarball_url(std::string_view registry, std::string_view name, std::string_view version)
{
    std::string url(registry);
    if (url.empty() || url.back() != '/')
        url += '/';
    url += name;
    url += "/-/";
    const size_t slash = name.find('/');
    url += slash == std::string_view::npos ? name : name.substr(slash + 1);
    url += '-';
    url += version;
    url += ".tgz";
    return url;
}

namespace {

// Appends to the text being built.
class AppendSink final : public fmt::Sink {
public:
    explicit AppendSink(std::string& out) : m_out(out) {}
    // Appending to the string has no failure to report, so the result is true for every call.
    bool write(std::string_view bytes) override
    {
        m_out.append(bytes);
        return true;
    }

private:
    // Only a reference is kept, so the string has to outlive the sink.
    std::string& m_out;
};

// A JSON string with its quotes.
void write_json(std::string& out, std::string_view text)
{
    AppendSink sink(out);
    fmt::write_json_string(text, sink, fmt::TextEncoding::utf8);
}

// Keys and tuple heads: the inside of a double-quoted script string, as the printer escapes it.
void write_escaped(std::string& out, std::string_view text, ByteList& escaped)
{
    // The scratch list is shared by all calls and must be emptied first, or the previous text
    // would be written again. The quotes are left to the caller, which lets a key be put together
    // from several escaped pieces.
    escaped.clear();
    fmt::write_js_string(text, escaped, '"', false, fmt::TextEncoding::utf8);
    out.append(escaped.view());
}

struct PlatformName {
    const char* name;
    uint16_t bit;
};
// The order of these tables is the order of the names in the output, so moving an entry changes
// the text of existing lockfiles.
constexpr PlatformName os_names[] = {{"aix", 0x2}, {"linux", 0x10}, {"sunos", 0x40}, {"win32", 0x80}, {"darwin", 0x4},
    {"android", 0x100}, {"freebsd", 0x8}, {"openbsd", 0x20}};
constexpr PlatformName cpu_names[] = {{"arm", 0x2}, {"ppc", 0x40}, {"x32", 0x400}, {"x64", 0x800}, {"ia32", 0x8},
    {"mips", 0x10}, {"s390", 0x100}, {"arm64", 0x4}, {"ppc64", 0x80}, {"s390x", 0x200}, {"mipsel", 0x20}};

// Writes a platform set in its shorter form. No known name gives "none", a single one its name,
// all but one the missing name with '!', and anything else an array.
template <size_t N> void write_platform(std::string& out, uint16_t set, const PlatformName (&names)[N])
{
    size_t on = 0;
    for (const PlatformName& name : names)
        on += (set & name.bit) != 0;
    const size_t off = N - on;
    if (on == 0) {
        out += "\"none\"";
        return;
    }
    auto one = [&](bool want_set, bool negate) {
        for (const PlatformName& name : names) {
            if (((set & name.bit) != 0) == want_set) {
                out += negate ? "\"!" : "\"";
                out += name.name;
                out += '"';
                return;
            }
        }
    };
    if (on == 1)
        return one(true, false);
    if (off == 1)
        return one(false, true);
    // The smaller side is listed. Linux and darwin make 2 on and 6 off, giving ["linux",
    // "darwin"]; with only aix and win32 missing it is 6 on and 2 off, giving ["!aix", "!win32"].
    // A tie of 4 and 4 uses the negated form.
    const bool list_set = on < off;
    out += '[';
    bool first = true;
    for (const PlatformName& name : names) {
        if (((set & name.bit) != 0) != list_set)
            continue;
        if (!first)
            out += ", ";
        first = false;
        out += list_set ? "\"" : "\"!";
        out += name.name;
        out += '"';
    }
    out += ']';
}

struct GroupSpec {
    const char* name;
    uint8_t bit;
};
// Both dependency writers go through this table, so it sets the order of the groups in workspaces
// and in package info alike.
constexpr GroupSpec groups[] = {{"dependencies", DependencyBehavior::prod}, {"devDependencies", DependencyBehavior::dev},
    {"optionalDependencies", DependencyBehavior::optional}, {"peerDependencies", DependencyBehavior::peer}};

// Only git commits that are plain names keep lockfileVersion 2.
bool is_plain_git_ref(std::string_view ref)
{
    // Has to agree with the reader's test of a git tag. If this one were looser, version 2 could
    // be chosen for a file that the reader then refuses.
    if (ref.empty() || ref.size() > 256 || ref[0] == '-' || ref == "." || ref == "..")
        return false;
    return std::all_of(ref.begin(), ref.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// Holds the state of one writing. The lockfile and the output are kept by reference and names are
// views into the lockfile's buffer, so the lockfile must stay alive and unchanged meanwhile.
class Writer {
public:
    Writer(const Lockfile& lockfile, std::string& out) : m_lockfile(lockfile), m_buffer(lockfile.buffer()), m_out(out) {}

    TextLockfileResult write();

private:
    void indent()
    {
        for (uint32_t i = 0; i < m_level; i++)
            m_out += "  ";
    }
    void line(std::string_view text)
    {
        indent();
        m_out += text;
        m_out += '\n';
    }
    std::string_view text(const semver::String& s) const { return s.slice(m_buffer); }
    bool peer_installed(std::string_view base, std::string_view name) const;
    // Whether the dependency is listed under the group of `bit`; an optional peer, or a peer that
    // nothing installs on the way up from `base`, is also noted for "optionalPeers".
    bool take_for_group(const Dependency& dependency, uint8_t bit, std::string_view base);
    void write_workspace(uint32_t package, std::string_view path);
    // `"name": "literal",` lines sorted by name, at the current level.
    void write_pinned(const std::vector<Dependency>& entries);
    void write_info(const Package& package, uint8_t edge_behavior, std::string_view tree_path);
    void write_tuple(const Package& package, uint8_t edge_behavior, std::string_view tree_path);
    // `"bin": ` or `"binDir": ` and the value: one text, or the command pairs on one line or
    // one per line a level deeper.
    void write_bin_key(const PackageBin& bin);
    void write_bin_inline(const PackageBin& bin);
    void write_bin_multiline(const PackageBin& bin);
    // The command pairs of a named file or a map (a damaged map slice gives none).
    void bin_pairs(const PackageBin& bin, std::vector<std::pair<std::string_view, std::string_view>>& pairs) const;
    uint32_t choose_version() const;

    const Lockfile& m_lockfile;
    std::string_view m_buffer;
    std::string& m_out;
    // Depth of the current line at two spaces a level. Code that raises it for a block lowers it
    // again before the closing bracket.
    uint32_t m_level = 0;
    std::unordered_set<std::string> m_installed_keys;
    std::vector<uint32_t> m_sorted;
    // Filled by take_for_group as the groups are written and printed after them. Its users clear
    // it before and after, or the peers of one package would show up under the next.
    std::vector<std::string_view> m_optional_peers;
    std::string m_key;
    // Scratch of the escaped keys, reused.
    ByteList m_escaped;
};

// Looks for name at base and then at each level above it, down to the bare name at the root, the
// way a nested package finds its dependencies. For base "a/b" and name "c" the keys tried are
// "a/b/c", "a/c" and "c".
bool Writer::peer_installed(std::string_view base, std::string_view name) const
{
    std::string key;
    while (true) {
        key.assign(base);
        if (!key.empty())
            key += '/';
        key += name;
        if (m_installed_keys.contains(key))
            return true;
        // Tested after the lookup, so the root level is still tried before giving up.
        if (base.empty())
            return false;
        // Up by one package name; a scoped name goes with its scope.
        size_t slash = base.rfind('/');
        // With "a/@s/b" the last slash is at 4 and the part before it starts with '@' at 2, so the
        // cut moves to the slash at 1 and leaves "a". With "@s/b" the scope starts the text and
        // nothing is left, which means the root.
        if (slash != std::string_view::npos && slash > 0) {
            const size_t before = base.rfind('/', slash - 1);
            const size_t start = before == std::string_view::npos ? 0 : before + 1;
            if (base[start] == '@')
                slash = start == 0 ? std::string_view::npos : start - 1;
        }
        base = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
    }
}

bool Writer::take_for_group(const Dependency& dependency, uint8_t bit, std::string_view base)
{
    const DependencyBehavior behavior = dependency.behavior;
    if (!behavior.has(bit))
        return false;
    if (behavior.is_optional_peer()) {
        // Listed under peerDependencies, never under optionalDependencies.
        if (bit == DependencyBehavior::optional)
            return false;
        // Noted here as well as listed, so that the reader can give the entry its optional bit
        // back.
        m_optional_peers.push_back(text(dependency.name));
    } else if (behavior.is_peer() && !m_installed_keys.empty() && !peer_installed(base, text(dependency.name))) {
        m_optional_peers.push_back(text(dependency.name));
    }
    return true;
}

void Writer::write_pinned(const std::vector<Dependency>& entries)
{
    std::vector<const Dependency*> sorted;
    sorted.reserve(entries.size());
    for (const Dependency& entry : entries)
        sorted.push_back(&entry);
    // Pointers are sorted instead of the entries, because the lockfile is const and must keep its
    // own order.
    std::sort(sorted.begin(), sorted.end(), [&](const Dependency* a, const Dependency* b) { return text(a->name) < text(b->name); });
    for (const Dependency* entry : sorted) {
        indent();
        write_json(m_out, text(entry->name));
        m_out += ": ";
        write_json(m_out, text(entry->version.literal));
        m_out += ",\n";
    }
}

void Writer::bin_pairs(const PackageBin& bin, std::vector<std::pair<std::string_view, std::string_view>>& pairs) const
{
    pairs.clear();
    if (bin.tag == PackageBin::Tag::named_file) {
        pairs.emplace_back(text(bin.first), text(bin.second));
        return;
    }
    // The sum is made in 64 bits so that a damaged offset near the 32-bit limit cannot wrap round
    // to a small end and pass the bounds test.
    const uint64_t end = uint64_t(bin.map.offset) + bin.map.length;
    if (bin.tag != PackageBin::Tag::map || end > m_lockfile.external_strings.size())
        return;
    // The map slice is a flat run of name, target, name, target. Testing i + 1 leaves out a last
    // string without a partner: a length of 3 gives one pair.
    for (uint32_t i = bin.map.offset; i + 1 < end; i += 2)
        pairs.emplace_back(m_lockfile.external_strings[i].slice(m_buffer), m_lockfile.external_strings[i + 1].slice(m_buffer));
}

void Writer::write_bin_key(const PackageBin& bin) { m_out += bin.tag == PackageBin::Tag::dir ? "\"binDir\": " : "\"bin\": "; }

// The one-line form used in the tuples of "packages". Callers check for the none tag first, since
// that would come out as an empty object.
void Writer::write_bin_inline(const PackageBin& bin)
{
    if (bin.tag == PackageBin::Tag::file || bin.tag == PackageBin::Tag::dir) {
        write_json(m_out, text(bin.first));
        return;
    }
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    bin_pairs(bin, pairs);
    m_out += '{';
    for (size_t i = 0; i < pairs.size(); i++) {
        m_out += i == 0 ? " " : ", ";
        write_json(m_out, pairs[i].first);
        m_out += ": ";
        write_json(m_out, pairs[i].second);
    }
    m_out += pairs.empty() ? "}" : " }";
}

// The form used under "workspaces". It expects m_level to be the level of the line it starts on
// and leaves it unchanged.
void Writer::write_bin_multiline(const PackageBin& bin)
{
    if (bin.tag == PackageBin::Tag::file || bin.tag == PackageBin::Tag::dir) {
        write_json(m_out, text(bin.first));
        return;
    }
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    bin_pairs(bin, pairs);
    if (pairs.empty()) {
        m_out += "{}";
        return;
    }
    m_out += "{\n";
    m_level++;
    for (const auto& [name, target] : pairs) {
        indent();
        write_json(m_out, name);
        m_out += ": ";
        write_json(m_out, target);
        m_out += ",\n";
    }
    m_level--;
    indent();
    m_out += '}';
}

// Writes one entry of "workspaces" and ends without a line break, which write adds. Package 0 is
// the root: its key is empty, its name may be missing, and its bin is not written here but in its
// tuple under "packages".
void Writer::write_workspace(uint32_t id, std::string_view path)
{
    const Package& package = m_lockfile.packages[id];
    const bool is_root = id == 0;
    indent();
    if (is_root)
        m_out += "\"\"";
    else
        write_json(m_out, path);
    // Marks the end of the key, so that an entry that turns out empty can be cut back to here and
    // written as {} on the same line.
    const size_t empty_mark = m_out.size();
    m_out += ": {\n";
    m_level++;
    bool any = false;
    const std::string_view name = text(package.name);
    if (!is_root || !name.empty()) {
        indent();
        m_out += "\"name\": ";
        write_json(m_out, name);
        m_out += ",\n";
        any = true;
    }
    if (!is_root) {
        if (auto version = m_lockfile.workspace_versions.find(package.name_hash); version != m_lockfile.workspace_versions.end()) {
            indent();
            m_out += "\"version\": \"";
            fmt::StringSink sink;
            version->second.display(m_buffer, sink);
            m_out += sink.text;
            m_out += "\",\n";
        }
        if (package.bin.tag != PackageBin::Tag::none) {
            indent();
            write_bin_key(package.bin);
            write_bin_multiline(package.bin);
            m_out += ",\n";
            any = true;
        }
    }
    const std::string_view base = is_root ? std::string_view() : path;
    m_optional_peers.clear();
    for (const GroupSpec& group : groups) {
        bool opened = false;
        // Dependencies keep their stored order here, unlike in write_info, which sorts them by
        // name.
        for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++) {
            const Dependency& dependency = m_lockfile.dependencies[d];
            if (!take_for_group(dependency, group.bit, base))
                continue;
            // The group's header waits for its first member, so a group without one leaves no
            // empty object behind.
            if (!opened) {
                indent();
                m_out += '"';
                m_out += group.name;
                m_out += "\": {\n";
                m_level++;
                opened = true;
            }
            indent();
            write_json(m_out, text(dependency.name));
            m_out += ": ";
            write_json(m_out, text(dependency.version.literal));
            m_out += ",\n";
        }
        if (opened) {
            m_level--;
            line("},");
            any = true;
        }
    }
    if (!m_optional_peers.empty()) {
        line("\"optionalPeers\": [");
        m_level++;
        for (std::string_view peer : m_optional_peers) {
            indent();
            write_json(m_out, peer);
            m_out += ",\n";
        }
        m_level--;
        line("],");
        any = true;
    }
    m_optional_peers.clear();
    m_level--;
    if (!any) {
        // Drops the opening brace and line break already written. A root without name and
        // dependencies thus becomes "": {}.
        m_out.resize(empty_mark);
        m_out += ": {},";
        return;
    }
    indent();
    m_out += "},";
}

// Writes the info object of a tuple on one line. The bundled mark comes from the dependency that
// leads to the package, not from the package, so one package can carry it at one key and lack it
// at another.
void Writer::write_info(const Package& package, uint8_t edge_behavior, std::string_view tree_path)
{
    // Positions of the dependencies are sorted instead of the dependencies themselves; the list is
    // a member only to reuse its memory.
    m_sorted.clear();
    for (uint32_t d = package.dependencies.offset; d < package.dependencies.offset + package.dependencies.length; d++)
        m_sorted.push_back(d);
    std::sort(m_sorted.begin(), m_sorted.end(), [&](uint32_t a, uint32_t b) {
        return text(m_lockfile.dependencies[a].name) < text(m_lockfile.dependencies[b].name);
    });
    m_out += '{';
    bool any = false;
    m_optional_peers.clear();
    for (const GroupSpec& group : groups) {
        bool opened = false;
        for (uint32_t d : m_sorted) {
            const Dependency& dependency = m_lockfile.dependencies[d];
            if (!take_for_group(dependency, group.bit, tree_path))
                continue;
            if (!opened) {
                m_out += any ? ", \"" : " \"";
                m_out += group.name;
                m_out += "\": { ";
                opened = true;
                any = true;
            } else {
                m_out += ", ";
            }
            write_json(m_out, text(dependency.name));
            m_out += ": ";
            write_json(m_out, text(dependency.version.literal));
        }
        if (opened)
            m_out += " }";
    }
    // The leading comma is right without testing any: take_for_group notes a peer only when it
    // also accepts it, so some group has been opened by now.
    if (!m_optional_peers.empty()) {
        m_out += ", \"optionalPeers\": [";
        for (size_t i = 0; i < m_optional_peers.size(); i++) {
            if (i > 0)
                m_out += ", ";
            write_json(m_out, m_optional_peers[i]);
        }
        m_out += ']';
    }
    m_optional_peers.clear();
    if (DependencyBehavior {edge_behavior}.is_bundled()) {
        m_out += any ? ", \"bundled\": true" : " \"bundled\": true";
        any = true;
    }
    // A package without restrictions gets no "os" field, and "cpu" below follows the same rule, so
    // a missing field stands for no limit.
    if (package.meta.os != PackageMeta::every_os) {
        m_out += any ? ", \"os\": " : " \"os\": ";
        write_platform(m_out, package.meta.os, os_names);
        any = true;
    }
    if (package.meta.cpu != PackageMeta::every_cpu) {
        m_out += any ? ", \"cpu\": " : " \"cpu\": ";
        write_platform(m_out, package.meta.cpu, cpu_names);
        any = true;
    }
    if (package.bin.tag != PackageBin::Tag::none) {
        m_out += any ? ", " : " ";
        write_bin_key(package.bin);
        write_bin_inline(package.bin);
        any = true;
    }
    m_out += any ? " }" : "}";
}

// Writes the array for one package in the layout that read_package expects. The position of each
// item carries its meaning, so a change here needs the same change there.
void Writer::write_tuple(const Package& package, uint8_t edge_behavior, std::string_view tree_path)
{
    const std::string_view name = text(package.name);
    const Resolution& resolution = package.resolution;
    auto head = [&](std::string_view prefix, std::string_view rest) {
        m_out += "[\"";
        write_escaped(m_out, name, m_escaped);
        m_out += '@';
        m_out += prefix;
        write_escaped(m_out, rest, m_escaped);
        m_out += '"';
    };
    // Also closes the tuple, which is why the branches that call it write no bracket of their own.
    auto integrity_tail = [&] {
        if (package.meta.integrity.algorithm != Integrity::Algorithm::none) {
            m_out += ", \"";
            m_out += package.meta.integrity.display();
            m_out += '"';
        }
        m_out += ']';
    };
    switch (resolution.tag) {
    case ResolutionTag::npm: {
        fmt::StringSink version;
        resolution.value.npm.version.display(m_buffer, version);
        head("", version.text);
        const std::string_view url = text(resolution.value.npm.url);
        m_out += ", \"";
        // A URL under the default registry is left as an empty text, which the reader replaces
        // with one built from name and version.
        if (!url_is_under_registry(url, default_registry_url))
            write_escaped(m_out, url, m_escaped);
        m_out += "\", ";
        write_info(package, edge_behavior, tree_path);
        integrity_tail();
        return;
    }
    case ResolutionTag::local_tarball:
    case ResolutionTag::remote_tarball:
        head("", text(resolution.value.text));
        m_out += ", ";
        write_info(package, edge_behavior, tree_path);
        integrity_tail();
        return;
    case ResolutionTag::git:
    case ResolutionTag::github: {
        fmt::StringSink repository;
        resolution.display(m_buffer, repository);
        head("", repository.text);
        m_out += ", ";
        write_info(package, edge_behavior, tree_path);
        m_out += ", ";
        // The resolved commit follows the info object, where the reader takes it as the git tag.
        write_json(m_out, text(resolution.value.repository.resolved));
        integrity_tail();
        return;
    }
    case ResolutionTag::folder:
    case ResolutionTag::symlink:
        head(resolution.tag == ResolutionTag::folder ? "file:" : "link:", text(resolution.value.text));
        m_out += ", ";
        write_info(package, edge_behavior, tree_path);
        m_out += ']';
        return;
    // No info object follows, because name, dependencies and bin are already written under
    // "workspaces".
    case ResolutionTag::workspace:
        head("workspace:", text(resolution.value.text));
        m_out += ']';
        return;
    case ResolutionTag::root:
        // A root without a name comes out as "@root:", the one head the reader handles before
        // splitting at '@'.
        head("root:", "");
        if (package.bin.tag != PackageBin::Tag::none) {
            m_out += ", { ";
            write_bin_key(package.bin);
            write_bin_inline(package.bin);
            m_out += " }]";
        } else {
            m_out += ", {}]";
        }
        return;
    default:
        return;
    }
}

// Gives 2 only if the lockfile was already at 2 and every placed package meets the stricter rules
// the reader applies from that version. One package that does not is enough for 1, and lockfiles
// below 2 are written as 1.
uint32_t Writer::choose_version() const
{
    if (m_lockfile.text_lockfile_version < 2)
        return 1;
    for (const Tree& tree : m_lockfile.trees) {
        for (uint32_t i = 0; i < tree.dependencies.length; i++) {
            const uint32_t package_id = m_lockfile.resolutions[m_lockfile.hoisted_dependencies[tree.dependencies.offset + i]];
            // An id beyond the package list means the dependency has no package, so there is
            // nothing to check.
            if (package_id >= m_lockfile.packages.size())
                continue;
            const Package& package = m_lockfile.packages[package_id];
            if (package.resolution.tag == ResolutionTag::npm && package.meta.integrity.algorithm == Integrity::Algorithm::none
                && !url_is_under_registry(text(package.resolution.value.npm.url), default_registry_url))
                return 1;
            if (package.resolution.tag == ResolutionTag::git && !is_plain_git_ref(text(package.resolution.value.repository.resolved)))
                return 1;
        }
    }
    return 2;
}

// All failures are returned from the first loop, before anything is appended, so the output is
// unchanged when the result is an error.
TextLockfileResult Writer::write()
{
    struct KeptTree {
        std::string path;
        uint32_t depth;
        uint32_t tree;
    };
    std::vector<KeptTree> kept;
    TreePath path;
    for (uint32_t t = 0; t < m_lockfile.trees.size(); t++) {
        const Tree& tree = m_lockfile.trees[t];
        // Trees that hold no dependencies are left out and take no part in the later sections.
        if (tree.dependencies.length == 0)
            continue;
        TreePath::relative_path(m_lockfile, t, path);
        if (path.error != TreePath::Error::none)
            return {false, path.message()};
        // The path is copied because the TreePath object is used again for the next tree.
        kept.push_back({std::string(path.view()), path.depth, t});
        for (uint32_t i = 0; i < tree.dependencies.length; i++) {
            const Dependency& dependency = m_lockfile.dependencies[m_lockfile.hoisted_dependencies[tree.dependencies.offset + i]];
            const std::string_view name = text(dependency.name);
            // Names become parts of the package keys, so an unsafe one stops the writing instead
            // of reaching the file.
            if (!is_safe_folder_name(name))
                return {false, unsafe_name_message(name)};
            m_key.assign(path.view());
            if (!m_key.empty())
                m_key += '/';
            m_key += name;
            m_installed_keys.insert(m_key);
        }
    }
    // Only an estimate to save reallocations; a wrong guess costs memory or time but does not
    // change the text.
    m_out.reserve(m_out.size() + 64 + m_lockfile.packages.size() * 200 + m_lockfile.dependencies.size() * 32);
    m_out += "{\n";
    m_level = 1;
    line("\"lockfileVersion\": " + std::to_string(choose_version()) + ",");
    // The result is 0 or 1: 2 is written as 1, and of other values only the lowest bit counts, so
    // 3 gives 1 and 4 gives 0.
    const uint8_t config_version = m_lockfile.config_version == 2 ? 1 : (m_lockfile.config_version & 1);
    line("\"configVersion\": " + std::to_string(config_version) + ",");
    line("\"workspaces\": {");
    m_level = 2;
    write_workspace(0, "");
    std::vector<std::pair<std::string_view, uint32_t>> workspaces;
    for (uint32_t id = 1; id < m_lockfile.packages.size(); id++) {
        if (m_lockfile.packages[id].resolution.tag == ResolutionTag::workspace)
            workspaces.emplace_back(text(m_lockfile.packages[id].resolution.value.text), id);
    }
    // Sorted by path, so the order of package ids does not show in the file.
    std::sort(workspaces.begin(), workspaces.end());
    for (const auto& [workspace_path, id] : workspaces) {
        m_out += '\n';
        write_workspace(id, workspace_path);
    }
    m_out += '\n';
    m_level = 1;
    line("},");

    // Trusted names are written when some installed package uses them.
    if (m_lockfile.trusted_dependencies && !m_lockfile.trusted_dependencies->empty()) {
        std::vector<std::string_view> used;
        std::unordered_set<uint64_t> seen;
        for (const KeptTree& kept_tree : kept) {
            const Tree& tree = m_lockfile.trees[kept_tree.tree];
            for (uint32_t i = 0; i < tree.dependencies.length; i++) {
                const Dependency& dependency = m_lockfile.dependencies[m_lockfile.hoisted_dependencies[tree.dependencies.offset + i]];
                // The table is keyed by the lower 32 bits of the name hash. Two names can share
                // those, so the text is compared as well before the name counts as trusted.
                auto entry = m_lockfile.trusted_dependencies->find(static_cast<uint32_t>(dependency.name_hash));
                if (entry != m_lockfile.trusted_dependencies->end() && entry->second == text(dependency.name)
                    && seen.insert(dependency.name_hash).second)
                    used.push_back(entry->second);
            }
        }
        std::sort(used.begin(), used.end());
        // The section is left out altogether when no placed dependency is on the list.
        if (!used.empty()) {
            line("\"trustedDependencies\": [");
            m_level++;
            for (std::string_view name : used) {
                indent();
                m_out += '"';
                m_out += name;
                m_out += "\",\n";
            }
            m_level--;
            line("],");
        }
    }

    if (!m_lockfile.patched_dependencies.empty()) {
        std::vector<std::pair<std::string_view, std::string_view>> patched;
        for (const auto& [hash, patch] : m_lockfile.patched_dependencies)
            patched.emplace_back(text(patch.key), text(patch.path));
        // Sorted by package key so that the order of the hash table does not reach the file.
        std::sort(patched.begin(), patched.end());
        line("\"patchedDependencies\": {");
        m_level++;
        for (const auto& [key, path] : patched) {
            indent();
            write_json(m_out, key);
            m_out += ": ";
            write_json(m_out, path);
            m_out += ",\n";
        }
        m_level--;
        line("},");
    }

    if (!m_lockfile.overrides.empty()) {
        line("\"overrides\": {");
        m_level++;
        write_pinned(m_lockfile.overrides);
        m_level--;
        line("},");
    }
    std::vector<const Lockfile::Catalog*> named;
    for (const Lockfile::Catalog& catalog : m_lockfile.catalogs) {
        // Named catalogs are set aside while the unnamed one is written at once, so "catalog"
        // comes before "catalogs" wherever it stands in the list.
        if (!text(catalog.name).empty()) {
            named.push_back(&catalog);
        } else if (!catalog.entries.empty()) {
            line("\"catalog\": {");
            m_level++;
            write_pinned(catalog.entries);
            m_level--;
            line("},");
        }
    }
    if (!named.empty()) {
        std::sort(named.begin(), named.end(),
            [&](const Lockfile::Catalog* a, const Lockfile::Catalog* b) { return text(a->name) < text(b->name); });
        line("\"catalogs\": {");
        m_level++;
        for (const Lockfile::Catalog* catalog : named) {
            indent();
            write_json(m_out, text(catalog->name));
            m_out += ": {\n";
            m_level++;
            write_pinned(catalog->entries);
            m_level--;
            line("},");
        }
        m_level--;
        line("},");
    }

    // Shallow trees come first and those of equal depth follow by path, so the packages at the
    // root open the section.
    std::sort(kept.begin(), kept.end(), [](const KeptTree& a, const KeptTree& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.path < b.path;
    });
    indent();
    m_out += "\"packages\": {";
    bool wrote = false;
    std::vector<uint32_t> listed;
    for (const KeptTree& kept_tree : kept) {
        const Tree& tree = m_lockfile.trees[kept_tree.tree];
        // A copy is sorted, as the hoisted list belongs to the const lockfile and its positions
        // are used by the trees.
        listed.assign(m_lockfile.hoisted_dependencies.begin() + tree.dependencies.offset,
            m_lockfile.hoisted_dependencies.begin() + tree.dependencies.offset + tree.dependencies.length);
        std::sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) {
            return text(m_lockfile.dependencies[a].name) < text(m_lockfile.dependencies[b].name);
        });
        for (uint32_t dependency_id : listed) {
            const uint32_t package_id = m_lockfile.resolutions[dependency_id];
            if (package_id >= m_lockfile.packages.size())
                continue;
            const Package& package = m_lockfile.packages[package_id];
            switch (package.resolution.tag) {
            case ResolutionTag::root: case ResolutionTag::npm: case ResolutionTag::folder: case ResolutionTag::local_tarball:
            case ResolutionTag::github: case ResolutionTag::git: case ResolutionTag::symlink: case ResolutionTag::workspace:
            case ResolutionTag::remote_tarball:
                break;
            default:
                // Continues the loop over dependencies, skipping the entry before any separator or
                // key has been written for it.
                continue;
            }
            if (!wrote) {
                m_out += '\n';
                m_level = 2;
            } else {
                // The separator is written ahead of the next entry and not after the last one, so
                // skipped dependencies leave no stray commas. It also puts a blank line between
                // entries.
                m_out += ",\n\n";
            }
            wrote = true;
            const Dependency& dependency = m_lockfile.dependencies[dependency_id];
            indent();
            m_out += '"';
            write_escaped(m_out, kept_tree.path, m_escaped);
            if (!kept_tree.path.empty())
                m_out += '/';
            write_escaped(m_out, text(dependency.name), m_escaped);
            m_out += "\": ";
            write_tuple(package, dependency.behavior.bits, kept_tree.path);
        }
    }
    // With entries, the closing brace goes on a line of its own after a last comma; without any,
    // the section stays "packages": {} on one line.
    if (wrote) {
        m_out += ",\n";
        m_level = 1;
        indent();
    }
    m_out += "}\n}\n";
    return {};
}

} // namespace

// Appends to out without clearing it. After a failure out holds what it held before, and the
// result carries the message.
TextLockfileResult write_text_lockfile(const Lockfile& lockfile, std::string& out)
{
    Writer writer(lockfile, out);
    return writer.write();
}

} // namespace kiv::install
