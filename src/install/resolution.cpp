/*
 * Builds, compares, prints and parses the record of what a dependency resolved to. The tag says
 * which field of `value` is meaningful, so comparing, copying and printing branch on it first.
 * Texts are semver::String handles read through a separate buffer; callers must pass the buffer
 * the handles were made against, one for each side in eql and order. Printing returns false as
 * soon as the sink refuses a write. from_pnpm_text goes the other way and appends the strings of
 * its result to the caller's list.
 */
#include "install/resolution.h"

#include <cstdio>

#include "base/panic.h"

namespace kiv::install {

namespace {

using Tag = ResolutionTag;

bool holds_text(Tag tag)
{
    // eql, order and copy rely on this list: a text tag left out of it would panic in eql and
    // copy, and compare as equal in order.
    switch (tag) {
    case Tag::folder: case Tag::local_tarball: case Tag::symlink: case Tag::workspace: case Tag::remote_tarball:
    case Tag::single_file_module:
        return true;
    default:
        return false;
    }
}

bool is_repository(Tag tag) { return tag == Tag::github || tag == Tag::git; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size check comes first because the subtraction would wrap around for a shorter text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Writes `text` with '#', '/', ':' and '\' as '+' (or only '/' and '\' for a prefix).
bool write_replaced(std::string_view text, fmt::Sink& sink, bool path_separators_only)
{
    // `run` is where the text not yet written begins, so unchanged stretches go out in one write.
    // "a/b#c" becomes "a+b+c", or "a+b#c" when only path separators count.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        const bool replaced = c == '/' || c == '\\' || (!path_separators_only && (c == '#' || c == ':'));
        if (!replaced)
            continue;
        if ((i > run && !sink.write(text.substr(run, i - run))) || !sink.write("+"))
            return false;
        run = i + 1;
    }
    return run == text.size() || sink.write(text.substr(run));
}

// The commit part of a resolved text: what follows its last '-'.
std::string_view resolved_tail(std::string_view resolved)
{
    // "acme-tool-1a2b3c" gives "1a2b3c"; a text without '-' is returned whole.
    const size_t dash = resolved.rfind('-');
    return dash == std::string_view::npos ? resolved : resolved.substr(dash + 1);
}

bool needs_ssh_scheme(const Repository& repository, std::string_view buffer)
{
    return repository.owner.slice(buffer).empty() && is_scp_like_git_url(repository.repo.slice(buffer));
}

semver::String append_string(ByteList& strings, std::string_view text) { return semver::String::init_append(strings, text); }

} // namespace

Resolution Resolution::root()
{
    Resolution r;
    r.tag = Tag::root;
    return r;
}

Resolution Resolution::npm(semver::String url, const semver::Version& version)
{
    Resolution r;
    r.tag = Tag::npm;
    r.value.npm.url = url;
    r.value.npm.version = version;
    return r;
}

Resolution Resolution::with_text(ResolutionTag tag, semver::String text)
{
    Resolution r;
    r.tag = tag;
    r.value.text = text;
    return r;
}

Resolution Resolution::with_repository(ResolutionTag tag, const Repository& repository)
{
    Resolution r;
    r.tag = tag;
    r.value.repository = repository;
    return r;
}

bool Resolution::eql(const Resolution& a, std::string_view a_buffer, const Resolution& b, std::string_view b_buffer)
{
    if (a.tag != b.tag)
        return false;
    if (a.tag == Tag::root)
        return true;
    if (a.tag == Tag::npm) {
        const semver::Version& x = a.value.npm.version;
        const semver::Version& y = b.value.npm.version;
        // The registry URL is left out, so the same version from two registries is equal. The
        // pre-release part is compared by its hash, which needs neither buffer.
        return semver::order_numbers(x, y) == 0 && x.tag.pre.hash == y.tag.pre.hash;
    }
    if (holds_text(a.tag))
        return semver::String::eql(a.value.text, a_buffer, b.value.text, b_buffer);
    if (is_repository(a.tag)) {
        const Repository& x = a.value.repository;
        const Repository& y = b.value.repository;
        auto same = [&](semver::String p, semver::String q) { return semver::String::eql(p, a_buffer, q, b_buffer); };
        if (!same(x.owner, y.owner) || !same(x.repo, y.repo))
            return false;
        // The resolved texts decide when both sides have one. Otherwise the requested committishes
        // do, so "main" with a known commit equals "main" without one.
        if (!x.resolved.is_empty_word() && !y.resolved.is_empty_word())
            return same(x.resolved, y.resolved);
        return same(x.committish, y.committish);
    }
    // Two uninitialized values end up here, so callers must compare only after the tags are set.
    panic_with_message("internal error: entered unreachable code");
}

int Resolution::order(const Resolution& a, std::string_view a_buffer, const Resolution& b, std::string_view b_buffer)
{
    // Tags sort by their enum numbers, so renumbering ResolutionTag changes the order of sorted
    // lists.
    if (a.tag != b.tag)
        return a.tag < b.tag ? -1 : 1;
    if (a.tag == Tag::npm) {
        const semver::Version& x = a.value.npm.version;
        const semver::Version& y = b.value.npm.version;
        if (const int n = semver::order_numbers(x, y); n != 0)
            return n;
        // With equal numbers a pre-release sorts before its release: 1.0.0-beta before 1.0.0.
        if (x.has_pre() != y.has_pre())
            return x.has_pre() ? -1 : 1;
        return semver::Tag::order(x.tag, a_buffer, y.tag, b_buffer);
    }
    if (holds_text(a.tag))
        return semver::String::order(a.value.text, a_buffer, b.value.text, b_buffer);
    if (is_repository(a.tag)) {
        const Repository& x = a.value.repository;
        const Repository& y = b.value.repository;
        if (const int o = semver::String::order(x.owner, a_buffer, y.owner, b_buffer); o != 0)
            return o;
        if (const int o = semver::String::order(x.repo, a_buffer, y.repo, b_buffer); o != 0)
            return o;
        // `resolved` takes no part, unlike in eql: two entries with one committish and different
        // commits give 0 here yet are not equal there.
        return semver::String::order(x.committish, a_buffer, y.committish, b_buffer);
    }
    return 0;
}

Resolution Resolution::copy() const
{
    // Each branch carries over just the field its tag uses. String handles are copied, not the
    // text in the buffer, so the copy is read through the same buffer as the source.
    if (tag == Tag::uninitialized)
        return {};
    if (tag == Tag::root)
        return root();
    if (tag == Tag::npm)
        return npm(value.npm.url, value.npm.version);
    if (holds_text(tag))
        return with_text(tag, value.text);
    if (is_repository(tag))
        return with_repository(tag, value.repository);
    // The fixed text takes 43 characters and a 32-bit number at most 10, so 64 bytes hold them
    // with the terminator.
    char message[64];
    std::snprintf(message, sizeof(message), "Internal error: unexpected resolution tag: %u", unsigned(tag));
    panic_with_message(message);
}

bool display_path(std::string_view path, fmt::Sink& sink, Resolution::PathStyle style, bool double_backslashes)
{
    using Style = Resolution::PathStyle;
    if (style == Style::unchanged && !double_backslashes)
        return sink.write(path);
    size_t run = 0;
    for (size_t i = 0; i < path.size(); i++) {
        const char c = path[i];
        if (c != '/' && c != '\\')
            continue;
        const char out = style == Style::forward_slashes ? '/' : style == Style::backslashes ? '\\' : c;
        // A separator that stays as it is joins the pending run, but a backslash to be doubled
        // must break it. With the unchanged style and doubling, "a\b/c" keeps its '/' inside the
        // run and gets a second '\'.
        if (out == c && !(out == '\\' && double_backslashes))
            continue;
        if (i > run && !sink.write(path.substr(run, i - run)))
            return false;
        if (out == '\\')
            if (!sink.write(double_backslashes ? "\\\\" : "\\"))
                return false;
        if (out == '/' && !sink.write("/"))
            return false;
        run = i + 1;
    }
    return run == path.size() || sink.write(path.substr(run));
}

bool display_repository(const Repository& repository, std::string_view buffer, fmt::Sink& sink)
{
    const std::string_view owner = repository.owner.slice(buffer);
    // With owner "acme", repo "tool" and resolved "acme-tool-1a2b3c" the output is
    // "acme/tool#1a2b3c".
    if (!owner.empty()) {
        if (!sink.write(owner) || !sink.write("/"))
            return false;
    } else if (needs_ssh_scheme(repository, buffer) && !sink.write("ssh://")) {
        return false;
    }
    if (!sink.write(repository.repo.slice(buffer)))
        return false;
    const std::string_view resolved = repository.resolved.slice(buffer);
    // The resolved commit wins over the requested committish; with neither, the '#' is left off
    // too.
    const std::string_view ref = resolved.empty() ? repository.committish.slice(buffer) : resolved_tail(resolved);
    if (ref.empty())
        return true;
    return sink.write("#") && sink.write(ref);
}

bool display_repository_store_form(const Repository& repository, std::string_view buffer, std::string_view prefix,
    fmt::Sink& sink)
{
    // The prefix keeps its ':' and '#', while the parts after it have them replaced: "github:"
    // with acme, tool and 1a2b3c gives "github:acme+tool+1a2b3c".
    if (!write_replaced(prefix, sink, true))
        return false;
    const std::string_view owner = repository.owner.slice(buffer);
    if (!owner.empty()) {
        if (!write_replaced(owner, sink, false) || !sink.write("+"))
            return false;
    } else if (needs_ssh_scheme(repository, buffer) && !sink.write("ssh++")) {
        return false;
    }
    if (!write_replaced(repository.repo.slice(buffer), sink, false))
        return false;
    const std::string_view resolved = repository.resolved.slice(buffer);
    const std::string_view ref = resolved.empty() ? repository.committish.slice(buffer) : resolved_tail(resolved);
    if (ref.empty())
        return true;
    return sink.write("+") && write_replaced(ref, sink, false);
}

bool Resolution::display(std::string_view buffer, fmt::Sink& sink, PathStyle style, bool double_backslashes) const
{
    // `style` and `double_backslashes` affect the path tags alone; tarball URLs and module names
    // go out as stored. Root and uninitialized write nothing and report success.
    switch (tag) {
    case Tag::npm:
        return value.npm.version.display(buffer, sink);
    case Tag::folder:
    case Tag::local_tarball:
        return display_path(value.text.slice(buffer), sink, style, double_backslashes);
    case Tag::github:
        return sink.write("github:") && display_repository(value.repository, buffer, sink);
    case Tag::git:
        return sink.write("git+") && display_repository(value.repository, buffer, sink);
    case Tag::symlink:
        return sink.write("link:") && display_path(value.text.slice(buffer), sink, style, double_backslashes);
    case Tag::workspace:
        return sink.write("workspace:") && display_path(value.text.slice(buffer), sink, style, double_backslashes);
    case Tag::remote_tarball:
        return sink.write(value.text.slice(buffer));
    case Tag::single_file_module:
        return sink.write("module:") && sink.write(value.text.slice(buffer));
    default:
        return true;
    }
}

bool Resolution::display_url(std::string_view buffer, fmt::Sink& sink) const
{
    switch (tag) {
    case Tag::npm:
        return sink.write(value.npm.url.slice(buffer));
    case Tag::folder:
    case Tag::remote_tarball:
        return sink.write(value.text.slice(buffer));
    case Tag::local_tarball:
        // Forward slashes are forced here, so the text does not depend on the separators the path
        // was stored with; folder, link and workspace paths go out as stored.
        return display_path(value.text.slice(buffer), sink, PathStyle::forward_slashes, false);
    case Tag::github:
        return sink.write("github:") && display_repository(value.repository, buffer, sink);
    case Tag::git:
        return sink.write("git+") && display_repository(value.repository, buffer, sink);
    case Tag::symlink:
        return sink.write("link:") && sink.write(value.text.slice(buffer));
    case Tag::workspace:
        return sink.write("workspace:") && sink.write(value.text.slice(buffer));
    case Tag::single_file_module:
        return sink.write("module:") && sink.write(value.text.slice(buffer));
    default:
        return true;
    }
}

std::optional<Resolution> Resolution::from_pnpm_text(std::string_view text, ByteList& strings)
{
    static constexpr std::string_view archive_prefix = "https://codeload.github.com/";
    if (text.size() >= archive_prefix.size() && starts_with(text, archive_prefix)) {
        const std::string_view rest = text.substr(archive_prefix.size());
        // The rest reads owner/repo/kind/ref: "acme/tool/tar.gz/1a2b3c" gives owner "acme", repo
        // "tool" and committish "1a2b3c", and the kind is dropped. The ref is the whole remainder,
        // so it may contain slashes.
        const size_t owner_end = rest.find('/');
        if (owner_end == std::string_view::npos || owner_end + 1 >= rest.size())
            return std::nullopt;
        const size_t repo_end = rest.find('/', owner_end + 1);
        if (repo_end == std::string_view::npos || repo_end + 1 >= rest.size())
            return std::nullopt;
        const size_t kind_end = rest.find('/', repo_end + 1);
        if (kind_end == std::string_view::npos)
            return std::nullopt;
        Repository repository;
        repository.owner = append_string(strings, rest.substr(0, owner_end));
        repository.repo = append_string(strings, rest.substr(owner_end + 1, repo_end - owner_end - 1));
        repository.committish = append_string(strings, rest.substr(kind_end + 1));
        return with_repository(Tag::github, repository);
    }
    if (text.size() >= 5 && starts_with(text, "file:")) {
        const semver::String path = append_string(strings, text.substr(5));
        // "file:../lib" is a folder and "file:../lib.tgz" a tarball; both store the path without
        // "file:".
        return with_text(ends_with(text, ".tgz") ? Tag::local_tarball : Tag::folder, path);
    }
    switch (infer_dependency_version_tag(text)) {
    case DependencyVersionTag::npm: {
        // Appended before parsing, so that the strings inside the version can refer to the list's
        // own buffer. The view is fetched afterwards because appending may move the storage.
        const semver::String stored = append_string(strings, text);
        const std::string_view buffer = strings.view();
        // An inline string holds its characters in the handle itself, not in the buffer, so the
        // caller's text is parsed instead.
        const std::string_view view = stored.is_inline() ? text : stored.slice(buffer);
        const semver::Version::ParseResult parsed = semver::Version::parse(stored.is_inline() ? text : buffer, view);
        // Only a full version is accepted: "1.2" has no patch number and gives nullopt.
        if (!parsed.valid || !parsed.major.present || !parsed.minor.present || !parsed.patch.present)
            return std::nullopt;
        // A text short enough to be inline has tags short enough to be inline as well.
        const semver::Version version = parsed.version();
        // The text names no registry, so the URL is left at its default.
        return npm({}, version);
    }
    case DependencyVersionTag::tarball: {
        const bool remote = (text.size() >= 8 && starts_with(text, "https://")) || starts_with(text, "http://");
        return with_text(remote ? Tag::remote_tarball : Tag::local_tarball, append_string(strings, text));
    }
    case DependencyVersionTag::git: {
        const std::string_view rest = starts_with(text, "git+") ? text.substr(4) : text;
        // Without a '#', npos makes the substr below take the whole rest, and the committish stays
        // unset. No owner is set either, so display_repository prints the repository without an
        // "owner/" part.
        const size_t hash = rest.rfind('#');
        Repository repository;
        repository.repo = append_string(strings, rest.substr(0, hash));
        if (hash != std::string_view::npos)
            repository.committish = append_string(strings, rest.substr(hash + 1));
        return with_repository(Tag::git, repository);
    }
    case DependencyVersionTag::github: {
        // The text serves as its own buffer here, so the parsed parts are handles into `text`;
        // they are sliced from it and appended to `strings`, the buffer the result is read with.
        const std::optional<DependencyVersion> parsed =
            DependencyVersion::parse({}, std::nullopt, text, DependencyVersionTag::github, {text, text});
        if (!parsed)
            return std::nullopt;
        const GitInfo& git = parsed->git();
        Repository repository;
        repository.owner = append_string(strings, git.owner.slice(text));
        repository.repo = append_string(strings, git.repo.slice(text));
        repository.committish = append_string(strings, git.committish.slice(text));
        return with_repository(Tag::github, repository);
    }
    default:
        return std::nullopt;
    }
}

int dependency_order(std::string_view buffer, const Dependency& a, const Dependency& b)
{
    const DependencyBehavior x = a.behavior;
    const DependencyBehavior y = b.behavior;
    // An optional peer counts as a peer alone, hence the extra test. Both arrays must list the
    // classes in the same order, which is also the sort order: workspace, dev, optional, prod,
    // peer.
    const bool classes_x[] = {x.is_workspace(), x.is_dev(), x.is_optional() && !x.is_peer(), x.is_prod(), x.is_peer()};
    const bool classes_y[] = {y.is_workspace(), y.is_dev(), y.is_optional() && !y.is_peer(), y.is_prod(), y.is_peer()};
    for (size_t i = 0; i < std::size(classes_x); i++) {
        // The first class that just one side has decides, so a dev "z" sorts before a prod "a";
        // names matter only between equal classes.
        if (classes_x[i] != classes_y[i])
            return classes_x[i] ? -1 : 1;
    }
    return semver::String::order(a.name, buffer, b.name, buffer);
}

} // namespace kiv::install
