// Which kind of specifier a dependency text is, decided from its bytes: fixed-width prefix and
// suffix tests, with the hosted-git reader asked only about URL-like texts.
#include "install/dependency.h"
#include "install/hosted_git.h"

namespace kiv::install {

namespace {

using Tag = DependencyVersionTag;

constexpr std::string_view github_host_prefix = "github.com/";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool has_tarball_suffix(std::string_view text) { return ends_with(text, ".tgz") || ends_with(text, ".tar.gz"); }

// Only the ending separates the two, so the text may still carry its "file:" prefix:
// "file:../a.tgz" is a tarball, "file:../a" a folder. The disk is not consulted.
Tag path_check(std::string_view text) { return has_tarball_suffix(text) ? Tag::tarball : Tag::folder; }

// GitHub with the shortcut representation is a github dependency; any other host is plain git.
// `none` is the answer when the reader does not know the text.
Tag hosted_git_test(std::string_view text, Tag none)
{
    const std::optional<HostedGitInfo> info = HostedGitInfo::from_url(text);
    if (!info)
        return none;
    if (info->kind == HostedGitKind::github && info->default_representation == HostedGitRepresentation::shortcut)
        return Tag::github;
    return Tag::git;
}

// The end of the chain, for text that no path, URL or repository rule claimed. A '|' marks a union
// of ranges, as in "a || b"; anything else, such as "latest", is taken as a dist tag.
Tag last_rule(std::string_view text) { return text.find('|') != std::string_view::npos ? Tag::npm : Tag::dist_tag; }

// A plain "user/repo" wins at once. Otherwise the first '/' or ':' decides, with the same scan as
// is_scp_like_git_url; keep the two in step. "git@host:a/b" has '@' at 3 and ':' at 8, so the
// hosted-git reader is asked and an unknown host is still git. "a/b/c" meets '/' with no '@'
// before it and falls to last_rule.
Tag github_rule(std::string_view text)
{
    if (is_github_repo_path(text))
        return Tag::github;
    if (text.size() < 3)
        return last_rule(text);
    size_t first_at = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '@') {
            if (first_at == std::string_view::npos)
                first_at = i;
        } else if (c == '/') {
            if (first_at != std::string_view::npos && i > first_at + 1)
                return hosted_git_test(text, Tag::git);
            return last_rule(text);
        } else if (c == ':') {
            if (text.substr(i, 3) == "://")
                return last_rule(text);
            // With an '@', at least one character must stand between it and the colon; without
            // one, the colon just must not come first. "user@:x" has '@' at 4 and ':' at 5, and
            // fails.
            const bool after_user = first_at != std::string_view::npos ? i > first_at + 1 : i != 0;
            if (after_user)
                return hosted_git_test(text, Tag::git);
            return last_rule(text);
        }
    }
    return last_rule(text);
}

Tag tail_rule(std::string_view text) { return has_tarball_suffix(text) ? Tag::tarball : github_rule(text); }
// Under four characters not even ".tgz" fits, so the suffix test is skipped without changing the
// answer.
Tag general_rule(std::string_view text) { return text.size() < 4 ? github_rule(text) : tail_rule(text); }

// After "http://", "https://" or "http": a GitHub web address is a tarball or a repository.
Tag http_rule(std::string_view text)
{
    // The caller guarantees at least seven characters beginning with "http", which makes the read
    // of text[4] valid. The offset moves to 7 or 8 once the full "://" is found.
    size_t host = 4;
    if (text.size() == 7 && text[4] == 's')
        return hosted_git_test(text, Tag::tarball);
    if (text[4] == ':' && text.substr(5, 2) == "//")
        host = 7;
    else if (text.size() > 7 && text[4] == 's' && text.substr(5, 3) == "://")
        host = 8;
    const std::string_view after_host = text.substr(host);
    if (after_host.size() >= github_host_prefix.size() && starts_with(after_host, github_host_prefix)) {
        const std::string_view rest = after_host.substr(github_host_prefix.size());
        // The tarball test has to come first: "user/repo.tgz" also has the shape of a repository
        // path and would otherwise be tagged github.
        if (is_github_tarball_path(rest))
            return Tag::tarball;
        if (is_github_repo_path(rest))
            return Tag::github;
    }
    return hosted_git_test(text, Tag::tarball);
}

Tag git_plus_rule(std::string_view text)
{
    if (text.size() < 8)
        return tail_rule(text);
    if (starts_with(text, "git+ssh:"))
        return Tag::git;
    if (text.size() == 8)
        return has_tarball_suffix(text) ? Tag::tarball : github_rule(text);
    if (starts_with(text, "git+file:"))
        return Tag::git;
    if (starts_with(text, "git+http") && text.size() >= 11) {
        size_t host;
        if (text[8] == 's') {
            if (text.size() == 11 || text.substr(9, 3) != "://")
                return tail_rule(text);
            host = 12;
        } else if (text.substr(8, 3) == "://") {
            host = 11;
        } else {
            return tail_rule(text);
        }
        const std::string_view after_host = text.substr(host);
        // A bare repository path on GitHub, with or without a "#ref", is github. Everything else
        // over git+http goes to the hosted-git reader with git as the fallback, so a ".tgz" ending
        // does not make it a tarball here.
        if (after_host.size() >= github_host_prefix.size() && starts_with(after_host, github_host_prefix)
            && is_github_repo_path(after_host.substr(github_host_prefix.size())))
            return Tag::github;
        return hosted_git_test(text, Tag::git);
    }
    return tail_rule(text);
}

Tag git_rule(std::string_view text)
{
    if (text.size() < 3)
        return github_rule(text);
    // The six-character minimum also keeps the read of text[3] below within bounds.
    if (!starts_with(text, "git") || text.size() < 6)
        return general_rule(text);
    switch (text[3]) {
    case '+':
        return git_plus_rule(text);
    case 'h':
        if (text.size() == 6)
            return tail_rule(text);
        if (starts_with(text, "github:") && is_github_repo_path(text.substr(7)))
            return Tag::github;
        return tail_rule(text);
    case ':':
        if (!starts_with(text, "git://"))
            return tail_rule(text);
        if (text.size() >= 17 && text.substr(6, github_host_prefix.size()) == github_host_prefix
            && is_github_repo_path(text.substr(6 + github_host_prefix.size())))
            return Tag::github;
        return hosted_git_test(text, Tag::git);
    default:
        return tail_rule(text);
    }
}

} // namespace

// Accepts "user/repo" with an optional "#ref". The part before the first '#' must hold exactly one
// '/' and no blank, ':' or '@'; the ref is free to contain them, so "user/repo#feat/x" and
// "user/repo#semver:^1.0" both pass. File endings are not looked at, so a caller that wants
// "user/repo.tgz" as a tarball must test the suffix beforehand.
bool is_github_repo_path(std::string_view text)
{
    if (text.empty() || text[0] == '.' || text[0] == '/')
        return false;
    const size_t hash = text.find('#');
    const std::string_view head = hash == std::string_view::npos ? text : text.substr(0, hash);
    size_t slashes = 0;
    for (char c : head) {
        if (c == '/')
            slashes++;
        else if (is_blank(c) || c == ':' || c == '@')
            return false;
    }
    if (slashes != 1)
        return false;
    // Rejects an empty repository name: in "user/" and "user/#main" the character before the end
    // or before the last '#' is the slash itself.
    const size_t last_hash = text.rfind('#');
    const char before = last_hash == std::string_view::npos ? text.back() : (last_hash == 0 ? '\0' : text[last_hash - 1]);
    return before != '/';
}

bool is_scp_like_git_url(std::string_view text)
{
    if (text.size() <= 2)
        return false;
    size_t first_at = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '@') {
            if (first_at == std::string_view::npos)
                first_at = i;
        } else if (c == '/') {
            return first_at != std::string_view::npos && i > first_at + 1;
        } else if (c == ':') {
            if (text.substr(i, 3) == "://")
                return false;
            return first_at != std::string_view::npos ? i > first_at + 1 : i != 0;
        }
    }
    return false;
}

// Takes the part after "github.com/". Besides archive endings it accepts "tarball" as the third
// segment, as in "user/repo/tarball/main"; two segments alone are not enough.
bool is_github_tarball_path(std::string_view rest)
{
    if (has_tarball_suffix(rest))
        return true;
    const size_t first = rest.find('/');
    if (first == std::string_view::npos)
        return false;
    const size_t second = rest.find('/', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::string_view third = rest.substr(second + 1);
    return third.substr(0, third.find('/')) == "tarball";
}

DependencyVersionTag infer_dependency_version_tag(std::string_view text)
{
    if (text.empty())
        return Tag::dist_tag;
    const char first = text[0];
    // A drive path such as "C:/pkg" is tested before the switch, since letters like 'c' and 'x'
    // have cases of their own there.
    if (text.size() >= 3 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && text[1] == ':'
        && text[2] == '/')
        return text.size() == 3 ? Tag::folder : path_check(text);

    switch (first) {
    case '*': case '<': case '=': case '>': case '^': case '|':
        return Tag::npm;
    case '.': case '/':
        return text.size() < 4 ? Tag::folder : path_check(text);
    case '~':
        // "~/pkg" is a path in the home folder, while "~1.2.0" and a lone "~" are version ranges.
        if (text.size() == 1 || text[1] != '/')
            return Tag::npm;
        return text.size() < 4 ? Tag::folder : path_check(text);
    case 'X': case 'x':
        if (text.size() == 1 || text[1] == '.')
            return Tag::npm;
        return general_rule(text);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return has_tarball_suffix(text) ? Tag::tarball : Tag::npm;
    case 'c':
        // In this and the following keyword cases, the length bound is that of the prefix, so the
        // bare prefix already counts: "catalog:" alone is a catalog.
        if (text.size() < 8)
            return general_rule(text);
        return starts_with(text, "catalog:") ? Tag::catalog : tail_rule(text);
    case 'f':
        if (text.size() < 5)
            return general_rule(text);
        return starts_with(text, "file:") ? path_check(text) : tail_rule(text);
    case 'l':
        if (text.size() < 5)
            return general_rule(text);
        return starts_with(text, "link:") ? Tag::symlink : tail_rule(text);
    case 'w':
        if (text.size() < 10)
            return general_rule(text);
        return starts_with(text, "workspace:") ? Tag::workspace : tail_rule(text);
    case 'p':
        if (text.size() < 6)
            return general_rule(text);
        return starts_with(text, "patch:") ? Tag::npm : tail_rule(text);
    case 'n': {
        if (text.size() < 4)
            return github_rule(text);
        if (text.size() == 4 || !starts_with(text, "npm:"))
            return tail_rule(text);
        // An alias is classed by what follows its version '@'. The scope's '@' is dropped first so
        // that it is not mistaken for that one: "npm:@scope/pkg@^1.0.0" leaves "scope/pkg@^1.0.0",
        // and "^1.0.0" is classed as npm. No version gives npm, an empty one after '@' a dist tag.
        // The recursion ends because each call gets a shorter text.
        std::string_view rest = text.substr(4);
        if (!rest.empty() && rest[0] == '@')
            rest.remove_prefix(1);
        if (rest.empty())
            return Tag::npm;
        const size_t at = rest.find('@');
        if (at == std::string_view::npos)
            return Tag::npm;
        if (at + 1 == rest.size())
            return Tag::dist_tag;
        return infer_dependency_version_tag(rest.substr(at + 1));
    }
    case 's':
        if (text.size() < 3)
            return github_rule(text);
        if (starts_with(text, "ssh") && text.size() >= 6)
            return hosted_git_test(text, Tag::git);
        return general_rule(text);
    case 'h':
        if (text.size() < 4)
            return github_rule(text);
        if (!starts_with(text, "http") || text.size() < 7)
            return tail_rule(text);
        return http_rule(text);
    case 'g':
        return git_rule(text);
    case 'v':
        // The order matters: "v8/v8" has a digit after the 'v' but is a repository, so the version
        // test comes last. "v1.2.3" reaches it and is npm; "vnext" is a dist tag.
        if (has_tarball_suffix(text))
            return Tag::tarball;
        if (is_github_repo_path(text))
            return Tag::github;
        if (is_scp_like_git_url(text))
            return Tag::git;
        if (text.size() == 1)
            return Tag::dist_tag;
        return is_digit(text[1]) ? Tag::npm : Tag::dist_tag;
    default:
        return general_rule(text);
    }
}

// Splits "npm:foo@^1" into "foo" and "^1". Text without the prefix comes back whole beside the
// given name, and an alias without a version gets an empty range.
AliasedRange split_npm_alias(std::string_view name, std::string_view text)
{
    if (!text.starts_with("npm:"))
        return {name, text};
    text.remove_prefix(4);
    const size_t at = text.find('@', 1);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

} // namespace kiv::install
