// Parsing a specifier for its tag, rebuilding stored versions, equality and order of versions,
// and the name@version string helpers.
#include "install/dependency.h"

#include <string>

#include "formats/dependency_compare.h"
#include "install/hosted_git.h"
#include "toolchain/logger.h"

namespace kiv::install {

namespace {

using Tag = DependencyVersionTag;

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and
// needs no length check.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Without a log the message is dropped; callers still signal the failure by returning nullopt.
void report(logger::Log* log, std::string text)
{
    if (log != nullptr)
        log->add_message(logger::Kind::error, nullptr, logger::Range {}, std::move(text));
}

// The string of `piece`, which lies inside the caller's buffer or is short enough to be inline.
semver::String piece_string(const SlicedString& sliced, std::string_view piece)
{
    // An empty piece may be a default view that lies in no buffer, as parse_npm makes for "npm:p",
    // so it is not handed to sub().
    if (piece.empty())
        return {};
    return sliced.sub(piece);
}

// "npm:@s/p@^1" gives the name "@s/p" and the range "^1", and "npm:p" an empty range. Without the
// prefix the dependency's own name stays and the whole text is the range.
NpmInfo parse_npm(semver::String name, std::optional<uint64_t> name_hash, std::string_view text, const SlicedString& sliced)
{
    NpmInfo info;
    info.name = name;
    std::string_view range = text;
    if (text.size() >= 4 && starts_with(text, "npm:")) {
        const std::string_view rest = text.substr(4);
        const size_t at = rest.find('@', !rest.empty() && rest[0] == '@' ? 1 : 0);
        const std::string_view package = at == std::string_view::npos ? rest : rest.substr(0, at);
        range = at == std::string_view::npos ? std::string_view {} : rest.substr(at + 1);
        info.name = piece_string(sliced, package);
        // Set only when there is a name hash; DependencyVersion::parse dereferences the hash on
        // the strength of this flag.
        info.is_alias = name_hash.has_value();
    }
    // "v1.2.3" is parsed as "1.2.3". A lone "v" is left as it is.
    if (range.size() >= 2 && range[0] == 'v')
        range.remove_prefix(1);
    info.version = semver::Query::parse(range, sliced.buffer);
    return info;
}

// "beta" keeps the dependency's name, while "npm:p@beta" gives the name "p" and the tag "beta".
DistTagInfo parse_dist_tag(semver::String name, std::string_view text, const SlicedString& sliced)
{
    DistTagInfo info;
    info.name = name;
    std::string_view tag = text;
    if (text.size() > 4 && starts_with(text, "npm:")) {
        const std::string_view rest = text.substr(4);
        // `rest` has at least one character here, so starting at 1 skips a scope's '@' and loses
        // no separator that follows a name.
        const size_t at = rest.find('@', 1);
        const std::string_view package = at == std::string_view::npos ? rest : rest.substr(0, at);
        tag = at == std::string_view::npos ? std::string_view {} : rest.substr(at + 1);
        info.name = piece_string(sliced, package);
    }
    // "latest" is short enough to be stored inline, so it needs no place in the caller's buffer.
    info.tag = tag.empty() ? semver::String::init_inline("latest") : piece_string(sliced, tag);
    return info;
}

std::optional<TarballInfo> parse_tarball(std::string_view text, const SlicedString& sliced, logger::Log* log)
{
    TarballInfo info;
    if ((text.size() >= 8 && starts_with(text, "https://")) || starts_with(text, "http://")) {
        info.uri = {TarballUri::Kind::remote, piece_string(sliced, text)};
    } else if (starts_with(text, "file://")) {
        info.uri = {TarballUri::Kind::local, piece_string(sliced, text.substr(7))};
    } else if (text.size() >= 5 && starts_with(text, "file:")) {
        info.uri = {TarballUri::Kind::local, piece_string(sliced, text.substr(5))};
    } else if (text.size() >= 3 && text.find("://") != std::string_view::npos) {
        // Must come after the known schemes, which contain "://" too.
        report(log, "invalid or unsupported dependency \"" + std::string(text) + "\"");
        return std::nullopt;
    } else {
        info.uri = {TarballUri::Kind::local, sliced.value()};
    }
    return info;
}

// A text without a colon is the path itself. With one, only "file:" is accepted; a colon anywhere
// else, even inside a bare path, is reported as an unsupported protocol.
std::optional<semver::String> parse_folder(std::string_view text, const SlicedString& sliced, logger::Log* log)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return sliced.value();
    if (colon != 4 || !starts_with(text, "file")) {
        report(log, "Unsupported protocol " + std::string(text));
        return std::nullopt;
    }
    const std::string_view path = text.substr(5);
    size_t slashes = 0;
    while (slashes < path.size() && slashes < 3 && path[slashes] == '/')
        slashes++;
    const std::string_view after = path.substr(slashes);
    if (slashes > 0 && after.size() >= 2 && starts_with(after, ".."))
        return piece_string(sliced, after);
    return piece_string(sliced, path);
}

// The result holds no text of its own: each part refers to the caller's buffer or is stored
// inline, so it outlives `info`, whose strings end with this function.
std::optional<GitInfo> parse_github(std::string_view text, const SlicedString& sliced)
{
    const std::optional<HostedGitInfo> info = HostedGitInfo::from_url(text);
    if (!info)
        return std::nullopt;
    // The parts are decoded copies; the record points at their first occurrence in the text.
    auto locate = [&](const std::optional<std::string>& part) -> semver::String {
        if (!part || part->empty() || part->size() > text.size())
            return {};
        // Any match will do, because only the bytes count: in "a/a" the owner and the repo both
        // refer to the first "a". A part that is not found in the text is left empty.
        const size_t at = text.find(*part);
        if (at == std::string_view::npos)
            return {};
        return sliced.sub(text.substr(at, part->size()));
    };
    GitInfo git;
    git.owner = locate(info->parts.user);
    git.repo = locate(std::optional<std::string>(info->parts.project));
    git.committish = locate(info->parts.committish);
    return git;
}

// Returns a view into the same text, so piece_string can still refer to the buffer.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string_view dependency_version_tag_name(DependencyVersionTag tag)
{
    // Indexed by the tag's number, so the names must stand in the enum's order.
    static constexpr std::string_view names[dependency_version_tag_count] = {
        "uninitialized", "npm", "dist_tag", "tarball", "folder", "symlink", "workspace", "git", "github", "catalog"};
    const uint8_t index = static_cast<uint8_t>(tag);
    // The tag may have been cast from a byte out of range, so the index is checked before it is
    // used.
    return index < dependency_version_tag_count ? names[index] : "invalid";
}

// Follows the given tag without checking that it suits the text. `text` must lie inside
// `sliced.buffer`, because the pieces cut from it are stored relative to that buffer. nullopt
// comes back for the uninitialized tag, for a tarball or folder with an unsupported scheme, and
// for a GitHub address that is not recognised.
std::optional<DependencyVersion> DependencyVersion::parse(semver::String name, std::optional<uint64_t> name_hash,
    std::string_view text, DependencyVersionTag tag, SlicedString sliced, logger::Log* log,
    NpmAliasObserver* alias_observer)
{
    DependencyVersion version;
    version.tag = tag;
    version.literal = sliced.value();
    switch (tag) {
    case Tag::uninitialized:
        return std::nullopt;
    case Tag::npm: {
        NpmInfo info = parse_npm(name, name_hash, text, sliced);
        // Read before `info` is moved away.
        const bool alias = info.is_alias;
        version.value = std::move(info);
        // Called after the value is in place, so that the observer sees the complete version.
        if (alias && alias_observer != nullptr)
            alias_observer->record_npm_alias(*name_hash, version);
        return version;
    }
    case Tag::dist_tag:
        version.value = parse_dist_tag(name, text, sliced);
        return version;
    case Tag::tarball: {
        std::optional<TarballInfo> info = parse_tarball(text, sliced, log);
        if (!info)
            return std::nullopt;
        version.value = *info;
        return version;
    }
    case Tag::folder: {
        std::optional<semver::String> path = parse_folder(text, sliced, log);
        if (!path)
            return std::nullopt;
        version.value = *path;
        return version;
    }
    case Tag::symlink: {
        // Cuts after the first colon, whatever stands before it; without a colon the whole slice
        // is the value.
        const size_t colon = text.find(':');
        version.value = colon == std::string_view::npos ? sliced.value() : piece_string(sliced, text.substr(colon + 1));
        return version;
    }
    case Tag::workspace:
        // "workspace:*" gives "*"; 10 is the length of the prefix.
        version.value = text.size() >= 10 && starts_with(text, "workspace:") ? piece_string(sliced, text.substr(10))
                                                                              : piece_string(sliced, text);
        return version;
    case Tag::git: {
        std::string_view rest = starts_with(text, "git+") ? text.substr(4) : text;
        GitInfo git;
        const size_t hash = rest.rfind('#');
        if (hash == std::string_view::npos) {
            git.repo = piece_string(sliced, rest);
        } else {
            git.repo = piece_string(sliced, rest.substr(0, hash));
            git.committish = piece_string(sliced, rest.substr(hash + 1));
        }
        version.value = git;
        return version;
    }
    case Tag::github: {
        std::optional<GitInfo> git = parse_github(text, sliced);
        if (!git)
            return std::nullopt;
        version.value = *git;
        return version;
    }
    case Tag::catalog:
        // Drops the 8 characters of "catalog:" without comparing them. "catalog: dev " gives
        // "dev", and "catalog:" alone gives an empty name.
        version.value = piece_string(sliced, trim_blanks(text.size() >= 8 ? text.substr(8) : std::string_view {}));
        return version;
    }
    return std::nullopt;
}

std::optional<DependencyVersion> DependencyVersion::parse_inferred(semver::String name,
    std::optional<uint64_t> name_hash, SlicedString sliced, logger::Log* log, NpmAliasObserver* alias_observer)
{
    return parse(name, name_hash, sliced.slice, infer_dependency_version_tag(sliced.slice), sliced, log, alias_observer);
}

// Parses the stored literal again instead of storing the parsed parts. Whatever cannot be parsed
// comes back as a default DependencyVersion, so the caller gets no separate error value.
DependencyVersion DependencyVersion::from_external(semver::String name, uint64_t name_hash, uint8_t stored_tag,
    const semver::String& stored_literal, std::string_view buffer, logger::Log* log, NpmAliasObserver* alias_observer)
{
    // Must come before slice(), because the stored offsets may point outside the buffer.
    if (!stored_literal.in_bounds(buffer))
        return {};
    Tag tag = static_cast<Tag>(stored_tag);
    // Replaced before first use: with the uninitialized tag, parse returns nullopt and the result
    // is a default version.
    if (stored_tag >= dependency_version_tag_count) {
        report(log, "Corrupt lockfile: invalid dependency version tag " + std::to_string(stored_tag));
        tag = Tag::uninitialized;
    }
    const std::string_view text = stored_literal.slice(buffer);
    // An inline literal's bytes live in the stored word, not in the buffer: parse a view of the
    // word and let every piece (at most eight bytes) be inline too.
    const SlicedString sliced = stored_literal.is_inline() ? SlicedString {text, text} : SlicedString {buffer, text};
    std::optional<DependencyVersion> parsed = parse(name, name_hash, text, tag, sliced, log, alias_observer);
    if (!parsed)
        return {};
    // Puts back the stored word itself in place of the one parse made from `sliced`.
    parsed->literal = stored_literal;
    return std::move(*parsed);
}

// The two versions may come from different buffers, so strings are compared by content, each
// through its own buffer.
bool DependencyVersion::eql(const DependencyVersion& a, std::string_view a_buffer, const DependencyVersion& b,
    std::string_view b_buffer)
{
    if (a.tag != b.tag)
        return false;
    auto same = [&](semver::String x, semver::String y) { return semver::String::eql(x, a_buffer, y, b_buffer); };
    switch (a.tag) {
    case Tag::npm: {
        // The same text means the same range, which spares comparing the parsed queries. Different
        // texts can still be equal there.
        if (a.literal.slice(a_buffer) == b.literal.slice(b_buffer))
            return true;
        // Only the ranges decide: the same names make the comparison one of the queries alone.
        const dependency_compare::NpmVersion x {{}, &a.npm().version};
        const dependency_compare::NpmVersion y {{}, &b.npm().version};
        return dependency_compare::npm_eql(x, a_buffer, y, b_buffer);
    }
    case Tag::dist_tag:
    case Tag::folder:
        // Compares the text as written: "latest" and "npm:p@latest" differ even for the dependency
        // "p".
        return a.literal.slice(a_buffer) == b.literal.slice(b_buffer);
    case Tag::tarball:
        // The kind counts as well, because a local path and a remote address may not be equated by
        // text alone.
        return a.tarball().uri.kind == b.tarball().uri.kind && same(a.tarball().uri.text, b.tarball().uri.text);
    case Tag::symlink:
    case Tag::workspace:
        return same(a.text_value(), b.text_value());
    case Tag::git:
    case Tag::github: {
        const GitInfo& x = a.git();
        const GitInfo& y = b.git();
        if (!same(x.owner, y.owner) || !same(x.repo, y.repo))
            return false;
        // The resolved commits decide only when both sides have one. If either is still
        // unresolved, the requested committish is compared instead.
        if (!x.resolved.is_empty_word() && !y.resolved.is_empty_word())
            return same(x.resolved, y.resolved);
        return same(x.committish, y.committish);
    }
    case Tag::uninitialized:
    case Tag::catalog:
        return true;
    }
    return false;
}

// Sorts by the tag's number first and then by the literals, not by the parsed ranges. Both
// versions must use the same buffer.
bool DependencyVersion::less_than(std::string_view buffer, const DependencyVersion& a, const DependencyVersion& b)
{
    if (a.tag != b.tag)
        return a.tag < b.tag;
    return semver::String::order(a.literal, buffer, b.literal, buffer) < 0;
}

// Copied by hand because the parsed range is duplicated through its own clone(), while the other
// kinds are plainly assigned. The strings still refer to the original buffer.
DependencyVersion DependencyVersion::clone() const
{
    DependencyVersion copy;
    copy.tag = tag;
    copy.literal = literal;
    if (const NpmInfo* npm = std::get_if<NpmInfo>(&value)) {
        NpmInfo info;
        info.name = npm->name;
        info.version = npm->version.clone();
        info.is_alias = npm->is_alias;
        copy.value = std::move(info);
    } else if (const DistTagInfo* dist = std::get_if<DistTagInfo>(&value)) {
        copy.value = *dist;
    } else if (const TarballInfo* tarball = std::get_if<TarballInfo>(&value)) {
        copy.value = *tarball;
    } else if (const GitInfo* git = std::get_if<GitInfo>(&value)) {
        copy.value = *git;
    } else if (const semver::String* text = std::get_if<semver::String>(&value)) {
        copy.value = *text;
    }
    return copy;
}

NameVersion split_name_version(std::string_view text)
{
    if (text.empty())
        return {};
    // Starting at 1 skips a scope's '@': "@s/p" is a name without a version, and "@s/p@1" splits
    // into "@s/p" and "1".
    const size_t at = text.find('@', 1);
    if (at == std::string_view::npos)
        return {text, std::nullopt};
    NameVersion out {text.substr(0, at), std::nullopt};
    // A trailing '@' adds no version: "p@" gives the name "p" and nullopt, not an empty version.
    if (at + 1 < text.size())
        out.version = text.substr(at + 1);
    return out;
}

VersionTail split_name_version_tail(std::string_view text)
{
    const size_t at = text.empty() ? std::string_view::npos : text.find('@', 1);
    if (at == std::string_view::npos)
        return {text, std::nullopt, 0};
    return {text.substr(at + 1), text.substr(0, at), at + 1};
}

// "@s/p" gives "p". A name without a scope, or a scope without a slash such as "@s", comes back
// whole.
std::string_view unscoped_package_name(std::string_view name)
{
    if (name.size() <= 1 || name[0] != '@')
        return name;
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return name;
    return name.substr(slash + 1);
}

// Accepts "a/b" and refuses "/a", "a//b", "a/" and "a/../b", so an accepted path has no part that
// climbs out of the folder it is joined to.
bool is_valid_relative_folder_path(std::string_view text)
{
    if (text.empty() || text.back() == '/')
        return false;
    size_t start = 0;
    while (start <= text.size()) {
        // npos is the largest size_t, so min turns "no more slashes" into the end of the text.
        const size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        for (char c : segment) {
            // A NUL would end the path early in C calls; ':' and '\\' mark drives and separators
            // on Windows.
            if (c == '\0' || c == ':' || c == '\\')
                return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace kiv::install
