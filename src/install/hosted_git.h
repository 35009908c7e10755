#pragma once
// Git repositories on the five known hosting services, in every form a dependency gives them:
// shortcuts (github:user/project#ref, bare user/project), URLs on the service's domain (https,
// git+ssh, git, scp-like user@host:path). A parsed address splits into user, project and
// committish and renders back in each of the service's URL forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::install {

// Index into the host table; hosts are tried in this order.
enum class HostedGitKind : uint8_t { bitbucket = 0, gist = 1, github = 2, gitlab = 3, sourcehut = 4 };
inline constexpr uint8_t hosted_git_kind_count = 5;
inline constexpr uint8_t hosted_git_no_host = 255;

// The representation an address was written in; shortcut is 0.
enum class HostedGitRepresentation : uint8_t { shortcut = 0, sshurl, ssh, https, git, http, git_http };
std::string_view hosted_git_representation_name(HostedGitRepresentation representation);

struct HostedGitHost {
    std::string_view domain;
    // The type name and ':' ("github:").
    std::string_view shortcut_prefix;
    bool has_git_form;
};
const HostedGitHost& hosted_git_host(HostedGitKind kind);
// The type name: "bitbucket", "gist", "github", "gitlab", "sourcehut".
std::string_view hosted_git_type_name(HostedGitKind kind);
// The host whose domain is `host_name` exactly, or hosted_git_no_host.
uint8_t hosted_git_match_domain(std::string_view host_name);

// Percent-decoded parts of a repository address, each owned.
struct HostedGitParts {
    std::optional<std::string> user;
    std::string project;
    std::optional<std::string> committish;
};

// What a host's extractor makes of a URL's path and fragment.
struct HostedGitExtraction {
    enum class Status : uint8_t { match, no_match, invalid_url };
    Status status = Status::no_match;
    HostedGitParts parts;
};
HostedGitExtraction hosted_git_extract(HostedGitKind kind, std::string_view path, std::string_view fragment);

struct HostedGitInfo {
    HostedGitKind kind = HostedGitKind::github;
    HostedGitRepresentation default_representation = HostedGitRepresentation::shortcut;
    std::optional<std::string> auth;
    HostedGitParts parts;

    // Reads a hosted-git URL or shortcut; nothing for anything else (an unknown host, a path that is
    // not a repository, a malformed percent escape).
    static std::optional<HostedGitInfo> from_url(std::string_view text);

    std::string ssh() const;
    std::string sshurl() const;
    std::string https() const;
    std::string shortcut() const;
    // Only GitHub and gist have the git:// form.
    std::optional<std::string> git() const;
};

// The renderers of the host table; the user forms need a user.
std::string hosted_git_ssh(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish);
std::string hosted_git_sshurl(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish);
std::string hosted_git_https(HostedGitKind kind, const std::optional<std::string>& auth,
    const std::optional<std::string>& user, std::string_view project, const std::optional<std::string>& committish);
std::string hosted_git_shortcut(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish);
std::optional<std::string> hosted_git_git(HostedGitKind kind, const std::optional<std::string>& auth,
    const std::optional<std::string>& user, std::string_view project, const std::optional<std::string>& committish);

// A URL cut into its parts as slices of the text (no normalisation beyond lower-casing nothing):
// scheme without ':', user name, password, host name, port, path, query without '?', fragment
// without '#'. Fails on a text a URL parser would refuse (no scheme, a bad port, an empty host of
// a special scheme).
struct UrlParts {
    std::string_view scheme;
    std::string_view username;
    std::string_view password;
    std::string_view hostname;
    std::string_view port;
    std::string_view path;
    std::string_view query;
    std::string_view fragment;
    bool has_authority = false;
};
std::optional<UrlParts> split_url(std::string_view text);

// An address as the hosting recogniser reads it before naming a host: as written, else with the
// scp form's ':' made a '/' (and git+ssh:// given to a text without a scheme); nothing when
// neither form is a URL. Owned parts, "" when absent.
struct ParsedGitUrl {
    std::string href;
    std::string scheme;
    std::string username;
    std::string password;
    std::string hostname;
    std::string port;
    std::string path;
    std::string query;
    std::string fragment;
};
std::optional<ParsedGitUrl> parse_git_url(std::string_view text);

// Every "%XY" replaced by its byte; nothing when a '%' lacks two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

} // namespace kiv::install
