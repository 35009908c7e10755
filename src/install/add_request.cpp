/*
 * Settles the name and the written specifier of one `kiv add` argument. resolve_add_request drives
 * it: is_nameless_add_specifier tells whether the argument carries a name, the inferred version
 * tag picks the branch, and a nameless argument has its folder, tarball, URL or repository opened
 * so that the name can be read from its package.json. Failures of the name helpers travel up
 * unchanged as std::unexpected messages. Local paths are resolved on disk first and then rewritten
 * relative to the equally resolved project root.
 */
#include "install/add_request.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "install/dependency.h"
#include "install/git_repository.h"
#include "install/git_tarball.h"
#include "install/http_thread.h"
#include "install/installer/package_fields.h"
#include "install/package_name.h"
#include "install/tarball_extract.h"
#include "proto/client/http_client.h"
#include "sys/build_facts.h"
#include "sys/delete_tree.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// Cuts at the first '@' that is not a scope's: "@s/p@^1" gives "@s/p" and "^1", and "a@npm:b@1"
// gives "a" and "npm:b@1". "a" and "a@" both give an empty second half. The halves are views into
// `request`.
std::pair<std::string_view, std::string_view> split_at_name(std::string_view request)
{
    const size_t at = request.find('@', request.starts_with('@') ? 1 : 0);
    if (at == std::string_view::npos)
        return {request, {}};
    return {request.substr(0, at), request.substr(at + 1)};
}

// Looks at the very end of the text, in lower case, so a URL with a query after ".tgz" does not
// match.
bool has_tarball_suffix(std::string_view text)
{
    return text.ends_with(".tgz") || text.ends_with(".tar.gz") || text.ends_with(".tar");
}

// A tarball specifier without one of these two prefixes is taken by resolve_add_request as a path
// on disk.
bool is_remote(std::string_view text)
{
    return text.starts_with("http://") || text.starts_with("https://");
}

// Only joins text; "." and ".." parts stay in the result until real_path resolves them.
std::string absolute_from(std::string_view base, std::string_view path)
{
    if (path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // substr(1) keeps the slash: with HOME "/home/u", "~/x" becomes "/home/u/x".
        return std::string(home != nullptr ? home : "") + std::string(path.substr(1));
    }
    if (path.starts_with("/"))
        return std::string(path);
    return std::string(base) + "/" + std::string(path);
}

// realpath needs an existing path. On failure the input comes back unchanged, so a missing file is
// noticed later by the stat in resolve_add_request, not here.
std::string real_path(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// The path a "file:" or bare path specifier names; "file://" URLs hold an absolute path.
std::string_view path_of(std::string_view specifier)
{
    if (specifier.starts_with("file://"))
        return specifier.substr(7);
    if (specifier.starts_with("file:"))
        return specifier.substr(5);
    return specifier;
}

// `where` begins the error message as it stands, so callers pass it already quoted. An empty name
// is an error here and is never returned as a result.
std::expected<std::string, std::string> name_in_package_json(std::string_view text, std::string_view where)
{
    const PackageFields fields = read_package_fields(text, where);
    if (fields.name.empty())
        return std::unexpected(std::string(where) + " gives no \"name\"");
    return fields.name;
}

// Takes the whole archive in memory and adds the quotes around `where` itself, unlike
// name_in_package_json.
std::expected<std::string, std::string> name_in_tarball(std::string_view bytes, std::string_view where)
{
    std::optional<std::string> package_json = tarball_package_json(bytes);
    if (!package_json)
        return std::unexpected("\"" + std::string(where) + "\" is not a package tarball (no package/package.json in a gzipped tar)");
    return name_in_package_json(*package_json, "\"" + std::string(where) + "\"'s package.json");
}

// Downloads the complete tarball just to learn its name. A transport error is checked before the
// status, which says nothing when no response came.
std::expected<std::string, std::string> name_from_url(const std::string& url)
{
    http_client::RequestSpec request;
    if (!http_client::parse_target(url, request.target))
        return std::unexpected("Invalid URL " + url);
    http_client::use_environment_proxy(request);
    request.user_agent = "kiv/" + std::string(build_facts::version);
    HttpResult response = HttpThread::get().fetch(std::move(request));
    if (!response.error.empty())
        return std::unexpected(response.error + " downloading " + url);
    // Any status but 200 is refused, so the body of an error page is not parsed as a tarball.
    if (response.status != 200)
        return std::unexpected("GET " + url + " - " + std::to_string(response.status));
    return name_in_tarball(response.body, url);
}

// Clones into a folder of our own under the temporary folder (removed after), packs the commit and
// reads its package.json; the install clones into the cache itself.
std::expected<std::string, std::string> name_from_git(std::string_view specifier, const AddRequestContext& context)
{
    std::optional<GitSource> source = git_source_of(specifier);
    if (!source)
        return std::unexpected("\"" + std::string(specifier) + "\" is not a git address kiv can fetch");
    // mkdtemp overwrites the six X's in place; from then on `pattern` is the real folder's path,
    // used for both the clone and the removal.
    std::string pattern = context.temporary_directory + "/kiv-add-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected("could not make a temporary folder in \"" + context.temporary_directory + "\"");
    auto packed = git_tarball(pattern, *source);
    // A placeholder that each branch below replaces. The branches assign instead of returning, so
    // that the removal of the temporary folder runs on failure too.
    std::expected<std::string, std::string> name = std::unexpected(std::string());
    if (!packed) {
        name = std::unexpected(packed.error());
    } else if (Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, packed->tarball_path)) {
        // A repository whose package.json gives no name is named after the repository, as the
        // install names it.
        std::optional<std::string> package_json = tarball_package_json(*bytes);
        // A missing package.json is an error, while one without a name falls back to the
        // repository's name.
        if (!package_json)
            name = std::unexpected("\"" + std::string(specifier) + "\" has no package.json at its top");
        else if (std::string own = read_package_fields(*package_json, "package.json").name; !own.empty())
            name = std::move(own);
        else
            name = name_from_repository(source->repository, specifier);
    } else {
        name = std::unexpected("could not read the packed repository " + packed->tarball_path);
    }
    sys::delete_tree_absolute(pattern);
    return name;
}

} // namespace

// Works on text alone, so both paths must already be free of ".." and symbolic links. "/w/app" and
// "/w/lib/x" give "../lib/x".
std::string relative_path_from(std::string_view base, std::string_view path)
{
    // Empty parts are dropped, so doubled and trailing slashes make no difference: "/a//b/" gives
    // "a" and "b".
    auto parts = [](std::string_view text) {
        std::vector<std::string_view> list;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (end > start)
                list.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return list;
    };
    const auto from = parts(base);
    const auto to = parts(path);
    size_t common = 0;
    // Whole parts are compared, not characters: "/w/app" and "/w/app2" share only "w", which gives
    // "../app2".
    while (common < from.size() && common < to.size() && from[common] == to[common])
        common++;
    std::string out;
    for (size_t i = common; i < from.size(); i++)
        out += out.empty() ? ".." : "/..";
    for (size_t i = common; i < to.size(); i++)
        out += (out.empty() ? "" : "/") + std::string(to[i]);
    return out.empty() ? "." : out;
}

// The order of the tests matters: scope first, then a tarball suffix without '@', then a valid
// name, and only then the inferred tag.
bool is_nameless_add_specifier(std::string_view request)
{
    // "@scope/..." is always a name (a wrong one is refused as such), never a GitHub shorthand.
    if (request.starts_with('@'))
        return false;
    // "x.tgz" is a file, though it could be a name, as npm reads it.
    if (request.find('@') == std::string_view::npos && has_tarball_suffix(request))
        return true;
    if (!package_name_problem(split_at_name(request).first))
        return false;
    // The tag is inferred from the whole request. Anything outside these four kinds counts as
    // named, and resolve_add_request does not check that name again.
    switch (infer_dependency_version_tag(request)) {
    case DependencyVersionTag::folder:
    case DependencyVersionTag::tarball:
    case DependencyVersionTag::git:
    case DependencyVersionTag::github:
        return true;
    default:
        return false;
    }
}

// An argument with a name costs no download and opens no package; at most its local path is
// resolved and checked with stat. `result.specifier` is filled on each successful path, and stays
// empty for a plain name.
std::expected<AddRequest, std::string> resolve_add_request(std::string_view request, const AddRequestContext& context)
{
    AddRequest result;
    std::string_view specifier = request;
    if (!is_nameless_add_specifier(request)) {
        auto [name, wanted] = split_at_name(request);
        result.name = std::string(name);
        specifier = wanted;
    } else {
        result.named_by_package = true;
    }
    // "lodash" and "lodash@" both arrive with an empty specifier. Calling that a dist_tag sends
    // them to the last branch, which leaves the specifier empty.
    DependencyVersionTag tag = specifier.empty() ? DependencyVersionTag::dist_tag : infer_dependency_version_tag(specifier);
    // A nameless "x.tgz" or "u/r.tgz" is a file whatever was inferred. Git addresses are exempt
    // because a repository's address may end in such a suffix too.
    if (result.named_by_package && tag != DependencyVersionTag::git && has_tarball_suffix(specifier))
        tag = DependencyVersionTag::tarball;
    const bool local_path = tag == DependencyVersionTag::folder || (tag == DependencyVersionTag::tarball && !is_remote(specifier));
    if (local_path) {
        const std::string path = real_path(absolute_from(context.working_directory, path_of(specifier)));
        struct stat info {};
        // A name was given: the install says what is missing, with the dependency's name.
        if (::stat(path.c_str(), &info) != 0 && !result.named_by_package) {
            // Kept as typed: "a@file:../gone" stays "file:../gone".
            result.specifier = std::string(specifier);
            return result;
        }
        if (::stat(path.c_str(), &info) != 0)
            return std::unexpected(std::string(tag == DependencyVersionTag::folder ? "folder" : "tarball") + " \""
                + std::string(path_of(specifier)) + "\" not found");
        // From here the disk decides and not the tag: a path inferred as a folder that turns out
        // to be a file is read as a tarball.
        const bool folder = S_ISDIR(info.st_mode);
        if (result.named_by_package) {
            if (folder) {
                Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path + "/package.json");
                if (!text)
                    return std::unexpected("folder \"" + std::string(path_of(specifier)) + "\" has no package.json");
                auto name = name_in_package_json(*text, "\"" + path + "/package.json\"");
                if (!name)
                    return std::unexpected(name.error());
                result.name = std::move(*name);
            } else {
                Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
                if (!bytes)
                    return std::unexpected("could not read \"" + std::string(path_of(specifier)) + "\"");
                auto name = name_in_tarball(*bytes, path_of(specifier));
                if (!name)
                    return std::unexpected(name.error());
                result.name = std::move(*name);
            }
        }
        // `path` went through real_path, so the root must too; otherwise a project reached through
        // a symbolic link would share too few leading parts with it. Root "/w/app" and path
        // "/w/lib" give "file:../lib", and the project's own folder gives "file:.".
        result.specifier = "file:" + relative_path_from(real_path(context.project_root), path);
    } else if (tag == DependencyVersionTag::tarball) {
        // The URL is written unchanged, and downloaded only when the name is still unknown.
        result.specifier = std::string(specifier);
        if (result.named_by_package) {
            auto name = name_from_url(result.specifier);
            if (!name)
                return std::unexpected(name.error());
            result.name = std::move(*name);
        }
    } else if (tag == DependencyVersionTag::git || tag == DependencyVersionTag::github) {
        // The GitHub shorthand "user/repo" is written with its prefix, as npm saves it.
        result.specifier = tag == DependencyVersionTag::github && is_github_repo_path(specifier)
            ? "github:" + std::string(specifier)
            : std::string(specifier);
        if (result.named_by_package) {
            auto name = name_from_git(result.specifier, context);
            if (!name)
                return std::unexpected(name.error());
            result.name = std::move(*name);
        }
    } else {
        result.specifier = std::string(specifier);
    }
    return result;
}

} // namespace kiv::install
