// The host table, the per-host path extractors and renderers, and the reader of hosted-git
// addresses with the corrections that make scp-like and scheme-less texts parse as URLs.
#include "install/hosted_git.h"

#include "install/dependency.h"

namespace kiv::install {

namespace {

// Rows are looked up by the numeric value of HostedGitKind, so their order has to agree with that
// enum and with type_names below.
constexpr HostedGitHost hosts[hosted_git_kind_count] = {
    {"bitbucket.org", "bitbucket:", false},
    {"gist.github.com", "gist:", true},
    {"github.com", "github:", true},
    {"gitlab.com", "gitlab:", false},
    {"git.sr.ht", "sourcehut:", false},
};

constexpr std::string_view type_names[hosted_git_kind_count] = {"bitbucket", "gist", "github", "gitlab", "sourcehut"};

// ASCII tests that do not depend on the locale, unlike those of <cctype>, and that accept negative
// char values.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// For these schemes split_url reads '\' as '/' and expects a host after the colon whatever the
// number of slashes.
bool is_special_scheme(std::string_view scheme)
{
    static constexpr std::string_view special[] = {"http", "https", "ws", "wss", "ftp", "file"};
    for (std::string_view s : special) {
        if (equals_ignoring_case(scheme, s))
            return true;
    }
    return false;
}

// split_url applies this to host names outside brackets. '%' is not listed because it is refused
// for special schemes alone.
bool is_forbidden_host_byte(char c)
{
    switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// The schemes a hosted-git address may use: the known protocols and the host shortcuts.
struct Protocol {
    std::string_view scheme;
    HostedGitRepresentation representation;
    // Whether from_url keeps the user name and password. The ssh forms do not, as they are
    // rendered with a fixed "git@".
    bool takes_auth;
};
// Being listed makes a scheme known and gives its representation, but the host still has to accept
// it in host_takes_scheme: "http" is known, yet refused for gitlab.com.
constexpr Protocol protocols[] = {
    {"git+ssh", HostedGitRepresentation::sshurl, false},
    {"ssh", HostedGitRepresentation::sshurl, false},
    {"git+https", HostedGitRepresentation::https, true},
    {"git", HostedGitRepresentation::git, true},
    {"http", HostedGitRepresentation::http, true},
    {"https", HostedGitRepresentation::https, true},
    {"git+http", HostedGitRepresentation::git_http, true},
};

const Protocol* find_protocol(std::string_view scheme)
{
    for (const Protocol& p : protocols) {
        if (equals_ignoring_case(p.scheme, scheme))
            return &p;
    }
    return nullptr;
}

uint8_t kind_by_shortcut(std::string_view scheme)
{
    for (uint8_t k = 0; k < hosted_git_kind_count; k++) {
        const std::string_view prefix = hosts[k].shortcut_prefix;
        // The table's prefixes end in ':' and a split scheme does not, so "github:" is compared as
        // "github".
        if (equals_ignoring_case(prefix.substr(0, prefix.size() - 1), scheme))
            return k;
    }
    return hosted_git_no_host;
}

// The schemes each host serves its repositories under.
bool host_takes_scheme(HostedGitKind kind, std::string_view scheme)
{
    // These two are accepted for all five hosts; the cases below add what a host takes beyond
    // them.
    const bool ssh_or_secure = equals_ignoring_case(scheme, "git+ssh") || equals_ignoring_case(scheme, "https");
    switch (kind) {
    case HostedGitKind::github:
        return ssh_or_secure || equals_ignoring_case(scheme, "git") || equals_ignoring_case(scheme, "http")
            || equals_ignoring_case(scheme, "git+https") || equals_ignoring_case(scheme, "ssh");
    case HostedGitKind::gist:
        return ssh_or_secure || equals_ignoring_case(scheme, "git") || equals_ignoring_case(scheme, "git+https")
            || equals_ignoring_case(scheme, "ssh");
    case HostedGitKind::bitbucket:
    case HostedGitKind::gitlab:
        return ssh_or_secure || equals_ignoring_case(scheme, "git+https") || equals_ignoring_case(scheme, "ssh");
    case HostedGitKind::sourcehut:
        return ssh_or_secure;
    }
    return false;
}

std::string_view drop_leading_slash(std::string_view path) { return !path.empty() && path[0] == '/' ? path.substr(1) : path; }

std::string_view strip_git_suffix(std::string_view project)
{
    // A project that is just ".git" becomes empty, so callers test for emptiness after this call
    // and not before.
    if (project.size() >= 4 && project.substr(project.size() - 4) == ".git")
        return project.substr(0, project.size() - 4);
    return project;
}

// The segment of `text` that starts at `from`, up to the next '/' or the end.
std::string_view segment_at(std::string_view text, size_t from)
{
    // `from` may equal the size, which gives an empty segment, but must not exceed it, or substr
    // throws. With no further '/', find returns npos and the whole rest is taken.
    const std::string_view rest = text.substr(from);
    return rest.substr(0, rest.find('/'));
}

// Decodes the three pieces into the parts; which failure a bad escape is depends on the host.
HostedGitExtraction decode_parts(std::optional<std::string_view> user, std::string_view project,
    std::optional<std::string_view> committish, bool strict_user_project, bool strict_committish)
{
    using Status = HostedGitExtraction::Status;
    // Decoding comes after the path was split, so an escaped slash does not separate segments:
    // "a%2Fb" is one project named "a/b". The two strict flags pick between invalid_url and
    // no_match, a difference visible to callers of hosted_git_extract; from_url gives no result
    // for either.
    HostedGitExtraction out;
    // An empty user is stored as no user at all.
    if (user && !user->empty()) {
        auto decoded = percent_decode(*user);
        if (!decoded) {
            out.status = strict_user_project ? Status::invalid_url : Status::no_match;
            return out;
        }
        out.parts.user = std::move(*decoded);
    }
    auto decoded_project = percent_decode(project);
    if (!decoded_project) {
        out.status = strict_user_project ? Status::invalid_url : Status::no_match;
        return out;
    }
    out.parts.project = std::move(*decoded_project);
    if (committish) {
        auto decoded = percent_decode(*committish);
        if (!decoded) {
            out.status = strict_committish ? Status::invalid_url : Status::no_match;
            return out;
        }
        out.parts.committish = std::move(*decoded);
    }
    out.status = Status::match;
    return out;
}

std::optional<std::string_view> fragment_committish(std::string_view fragment)
{
    // A URL ending in a bare '#' is treated like one without a fragment, so the committish stays
    // unset.
    if (fragment.empty())
        return std::nullopt;
    return fragment;
}

HostedGitExtraction extract_github(std::string_view path, std::string_view fragment)
{
    const std::string_view p = drop_leading_slash(path);
    const size_t first = p.find('/');
    if (p.empty() || first == std::string_view::npos || first + 1 == p.size())
        return {};
    const std::string_view user = p.substr(0, first);
    const std::string_view project_segment = segment_at(p, first + 1);
    // `second` is the index of the slash after the project, or the size when there is none. In
    // "u/r/tree/v1" first is 1, second is 3, the type is "tree", third is 8 and the committish is
    // "v1".
    const size_t second = first + 1 + project_segment.size();
    std::optional<std::string_view> type;
    std::optional<std::string_view> tree_committish;
    if (second < p.size()) {
        type = segment_at(p, second + 1);
        const size_t third = second + 1 + type->size();
        if (third < p.size())
            tree_committish = segment_at(p, third + 1);
    }
    const std::string_view project = strip_git_suffix(project_segment);
    if (user.empty() || project.empty())
        return {};
    std::optional<std::string_view> committish;
    if (type) {
        // Other pages below a repository, such as "u/r/issues", do not name something to clone and
        // are turned down.
        if (*type != "tree")
            return {};
        // The tree form takes its committish from the path and disregards the fragment.
        committish = tree_committish;
    } else {
        committish = fragment_committish(fragment);
    }
    return decode_parts(user, project, committish, true, true);
}

HostedGitExtraction extract_gitlab(std::string_view path, std::string_view fragment)
{
    const std::string_view p = drop_leading_slash(path);
    // These mark GitLab's own pages and its archive downloads, which would otherwise be read as a
    // deeper group and a project.
    if (p.find("/-/") != std::string_view::npos || p.find("/archive.tar.gz") != std::string_view::npos)
        return {};
    // GitLab groups can nest, so the split is at the last slash: "group/sub/repo" has the user
    // "group/sub" and the project "repo".
    const size_t last = p.rfind('/');
    if (last == std::string_view::npos)
        return {};
    const std::string_view user = p.substr(0, last);
    const std::string_view project = strip_git_suffix(p.substr(last + 1));
    if (user.empty() || project.empty())
        return {};
    // A bad escape in the user or project makes the URL invalid, while one in the committish is
    // merely no match.
    return decode_parts(user, project, fragment_committish(fragment), true, false);
}

// Bitbucket and sourcehut: user/project, with their archive paths excluded.
HostedGitExtraction extract_user_project(std::string_view path, std::string_view fragment,
    std::string_view excluded_word, bool strict)
{
    const std::string_view p = drop_leading_slash(path);
    const size_t first = p.find('/');
    if (p.empty() || first == std::string_view::npos || first + 1 == p.size())
        return {};
    const std::string_view user = p.substr(0, first);
    const std::string_view project_segment = segment_at(p, first + 1);
    const size_t second = first + 1 + project_segment.size();
    // The size test keeps segment_at within the text. A third segment other than the excluded word
    // is ignored, so "u/r/src" still gives the project "r".
    if (second + 1 < p.size() && segment_at(p, second + 1) == excluded_word)
        return {};
    const std::string_view project = strip_git_suffix(project_segment);
    if (user.empty() || project.empty())
        return {};
    return decode_parts(user, project, fragment_committish(fragment), strict, strict);
}

HostedGitExtraction extract_gist(std::string_view path, std::string_view fragment)
{
    const std::string_view p = drop_leading_slash(path);
    if (p.empty())
        return {};
    const size_t first = p.find('/');
    std::optional<std::string_view> user;
    std::string_view project;
    // A gist needs no user: "abc" and "abc/" both give the project "abc", and "u/abc" gives the
    // user "u" as well.
    if (first == std::string_view::npos) {
        project = p;
    } else if (first + 1 == p.size()) {
        project = p.substr(0, first);
    } else {
        const std::string_view second = segment_at(p, first + 1);
        const size_t after_second = first + 1 + second.size();
        // "u/abc/raw" addresses a gist's file content and not its repository.
        if (after_second + 1 < p.size() && segment_at(p, after_second + 1) == "raw")
            return {};
        if (!second.empty()) {
            // A slash still at the front, as in "//abc" after one was dropped, means an empty
            // first segment, so no user is recorded.
            if (first != 0)
                user = p.substr(0, first);
            project = second;
        } else {
            project = p.substr(0, first);
        }
    }
    project = strip_git_suffix(project);
    if (project.empty())
        return {};
    // With neither flag strict, a bad escape anywhere in a gist address is reported as no match.
    return decode_parts(user, project, fragment_committish(fragment), false, false);
}

void append_ref(std::string& out, const std::optional<std::string>& committish)
{
    // Unset and empty both add nothing, so no address ends in a lone '#'. The committish is
    // written as stored, without escaping it again.
    if (committish && !committish->empty()) {
        out += '#';
        out += *committish;
    }
}

void append_auth(std::string& out, const std::optional<std::string>& auth)
{
    if (auth && !auth->empty()) {
        out += *auth;
        out += '@';
    }
}

const std::string& required_user(const std::optional<std::string>& user)
{
    if (!user)
        __builtin_trap(); // the callers render user forms only for parts that have a user
    return *user;
}

// The last index of `c` at or before the first '#' (anywhere when there is none).
size_t last_before_hash(std::string_view text, char c)
{
    // A committish may itself hold '@' or ':', and those must not be taken for the separators of
    // the address.
    const size_t hash = text.find('#');
    const std::string_view head = hash == std::string_view::npos ? text : text.substr(0, hash);
    return head.rfind(c);
}

// A missing position counts as -1, below every real one.
long position(size_t index) { return index == std::string_view::npos ? -1 : static_cast<long>(index); }

bool is_known_scheme(std::string_view scheme)
{
    return find_protocol(scheme) != nullptr || kind_by_shortcut(scheme) != hosted_git_no_host;
}

// Gives "host:path" and "user:secret@host:path" texts a scheme and "//".
std::string correct_protocol(std::string_view text)
{
    const size_t colon = text.find(':');
    // A known scheme needs no "//": "github:u/r" goes through untouched, and split_url then reads
    // "u/r" as its path.
    if (colon != std::string_view::npos && is_known_scheme(text.substr(0, colon)))
        return std::string(text);
    if (colon != std::string_view::npos && text.substr(colon, 3) == "://")
        return std::string(text);
    const size_t at = text.find('@');
    if (at != std::string_view::npos) {
        if (position(at) > position(colon))
            return "git+ssh://" + std::string(text);
        // In "git@host:path" the colon follows the '@'. The text is left as it is; split_url fails
        // on it and correct_url repairs it on the second try.
        return std::string(text);
    }
    // "lodash" becomes "//lodash", which has no scheme, fails both parses and so is not a hosted
    // address.
    if (colon == std::string_view::npos)
        return "//" + std::string(text);
    std::string out(text.substr(0, colon + 1));
    out += "//";
    out += text.substr(colon + 1);
    return out;
}

// Turns the scp form's ':' before the path into '/', and gives a scheme-less address git+ssh.
std::string correct_url(std::string text)
{
    const long at = position(last_before_hash(text, '@'));
    const long colon = position(last_before_hash(text, ':'));
    if (colon > at)
        text[static_cast<size_t>(colon)] = '/';
    if (last_before_hash(text, ':') == std::string_view::npos && text.find("//") == std::string::npos)
        text = "git+ssh://" + text;
    return text;
}

} // namespace

std::string_view hosted_git_representation_name(HostedGitRepresentation representation)
{
    switch (representation) {
    case HostedGitRepresentation::shortcut: return "shortcut";
    case HostedGitRepresentation::sshurl: return "sshurl";
    case HostedGitRepresentation::ssh: return "ssh";
    case HostedGitRepresentation::https: return "https";
    case HostedGitRepresentation::git: return "git";
    case HostedGitRepresentation::http: return "http";
    case HostedGitRepresentation::git_http: return "git+http";
    }
    return "";
}

const HostedGitHost& hosted_git_host(HostedGitKind kind) { return hosts[static_cast<uint8_t>(kind)]; }
std::string_view hosted_git_type_name(HostedGitKind kind) { return type_names[static_cast<uint8_t>(kind)]; }

uint8_t hosted_git_match_domain(std::string_view host_name)
{
    for (uint8_t k = 0; k < hosted_git_kind_count; k++) {
        if (hosts[k].domain == host_name)
            return k;
    }
    return hosted_git_no_host;
}

// A '%' without two hex digits after it fails the whole text and is not kept as a literal. '+'
// stays '+', since this is not form decoding.
std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        // A digit beyond the end counts as -1, so a cut-off "%4" fails in the same way as "%4z".
        const int high = i + 1 < text.size() ? hex(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step skips the '%'.
        i += 2;
    }
    return out;
}

std::optional<UrlParts> split_url(std::string_view text)
{
    UrlParts url;
    // A scheme starts with a letter and may go on with letters, digits, '+', '-' and '.'. Text
    // such as "git@host:path" stops at the '@' and is refused here, which sends the callers to
    // correct_url.
    if (text.empty() || !is_alpha(text[0]))
        return std::nullopt;
    size_t i = 1;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        i++;
    if (i >= text.size() || text[i] != ':')
        return std::nullopt;
    url.scheme = text.substr(0, i);
    const bool special = is_special_scheme(url.scheme);
    std::string_view rest = text.substr(i + 1);
    auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    if (special) {
        while (!rest.empty() && is_slash(rest[0]))
            rest.remove_prefix(1);
        url.has_authority = true;
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
        url.has_authority = true;
    }
    if (url.has_authority) {
        size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#')
            end++;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // Splitting at the last '@' and then at the first ':' lets a password hold both
        // characters: "a:b@c@h" gives the user name "a", the password "b@c" and the host "h".
        const size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const size_t colon = userinfo.find(':');
            url.username = userinfo.substr(0, colon);
            if (colon != std::string_view::npos)
                url.password = userinfo.substr(colon + 1);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        if (!host.empty() && host[0] == '[') {
            const size_t close = host.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            // A bracketed IPv6 address keeps its brackets. Its colons are not port separators, so
            // the port is looked for after the ']' and nothing else may stand there.
            url.hostname = host.substr(0, close + 1);
            host.remove_prefix(close + 1);
            if (!host.empty()) {
                if (host[0] != ':')
                    return std::nullopt;
                url.port = host.substr(1);
            }
        } else {
            // With no colon substr takes the whole host. With several, the last one starts the
            // port and the rest fail the byte check below, so "a:b:1" is refused.
            const size_t colon = host.rfind(':');
            url.hostname = host.substr(0, colon);
            if (colon != std::string_view::npos)
                url.port = host.substr(colon + 1);
            for (char c : url.hostname) {
                if (is_forbidden_host_byte(c) || (special && c == '%'))
                    return std::nullopt;
            }
        }
        for (char c : url.port) {
            if (!is_digit(c))
                return std::nullopt;
        }
        if (special && url.hostname.empty() && !equals_ignoring_case(url.scheme, "file"))
            return std::nullopt;
    }
    // The fragment is cut off before the query is looked for, so a '?' behind the '#' stays in the
    // fragment: "/p?q#r?s" gives the path "/p", the query "q" and the fragment "r?s".
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    url.path = rest;
    return url;
}

HostedGitExtraction hosted_git_extract(HostedGitKind kind, std::string_view path, std::string_view fragment)
{
    // The words passed here are the third path segments under which Bitbucket and sourcehut offer
    // archives.
    switch (kind) {
    case HostedGitKind::github: return extract_github(path, fragment);
    case HostedGitKind::gitlab: return extract_gitlab(path, fragment);
    case HostedGitKind::bitbucket: return extract_user_project(path, fragment, "get", true);
    case HostedGitKind::sourcehut: return extract_user_project(path, fragment, "archive", false);
    case HostedGitKind::gist: return extract_gist(path, fragment);
    }
    return {};
}

std::optional<HostedGitInfo> HostedGitInfo::from_url(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // A bare "user/repo" gets its shortcut first, so that correct_protocol finds a known scheme
    // and leaves it alone.
    std::string corrected = is_github_repo_path(text) ? "github:" + std::string(text) : std::string(text);
    corrected = correct_protocol(corrected);
    std::optional<UrlParts> url = split_url(corrected);
    // Declared outside the branch so that the text url was split from lives as long as url does.
    std::string retried;
    if (!url) {
        retried = correct_url(corrected);
        url = split_url(retried);
        if (!url)
            return std::nullopt;
    }

    HostedGitInfo info;
    // A shortcut scheme settles the host by itself, and the host name is not looked at. Other
    // schemes are matched by domain.
    const uint8_t by_shortcut = kind_by_shortcut(url->scheme);
    uint8_t kind = by_shortcut;
    if (kind == hosted_git_no_host) {
        std::string_view host = url->hostname;
        if (host.size() > 4 && equals_ignoring_case(host.substr(0, 4), "www."))
            host.remove_prefix(4);
        for (uint8_t k = 0; k < hosted_git_kind_count; k++) {
            if (equals_ignoring_case(hosts[k].domain, host)) {
                kind = k;
                break;
            }
        }
    }
    if (kind == hosted_git_no_host)
        return std::nullopt;
    info.kind = static_cast<HostedGitKind>(kind);

    if (by_shortcut != hosted_git_no_host) {
        // A shortcut names user/project directly; credentials in it are ignored.
        std::string_view path = drop_leading_slash(url->path);
        if (const size_t at = path.find('@'); at != std::string_view::npos)
            path.remove_prefix(at + 1);
        // The last slash divides the path for all shortcuts, so "gitlab:g/s/r" has the user "g/s".
        // "gist:abc" has no slash and therefore no user.
        const size_t last = path.rfind('/');
        std::optional<std::string_view> user;
        std::string_view project = path;
        if (last != std::string_view::npos) {
            user = path.substr(0, last);
            project = path.substr(last + 1);
        }
        project = strip_git_suffix(project);
        if (project.empty())
            return std::nullopt;
        // Whether a failure is strict makes no difference here, since anything but a match returns
        // nothing.
        HostedGitExtraction decoded = decode_parts(user, project, fragment_committish(url->fragment), true, true);
        if (decoded.status != HostedGitExtraction::Status::match)
            return std::nullopt;
        info.parts = std::move(decoded.parts);
        info.default_representation = HostedGitRepresentation::shortcut;
        return info;
    }

    const Protocol* protocol = find_protocol(url->scheme);
    // A matching domain is not enough: the scheme also has to be known and served by that host.
    if (protocol == nullptr || !host_takes_scheme(info.kind, url->scheme))
        return std::nullopt;
    HostedGitExtraction extracted = hosted_git_extract(info.kind, url->path, url->fragment);
    if (extracted.status != HostedGitExtraction::Status::match)
        return std::nullopt;
    info.parts = std::move(extracted.parts);
    // The credentials are kept undecoded, so they can be written back into a URL as they were. A
    // password without a user name becomes ":secret".
    if (protocol->takes_auth && (!url->username.empty() || !url->password.empty())) {
        std::string auth(url->username);
        if (!url->password.empty()) {
            auth += ':';
            auth += url->password;
        }
        info.auth = std::move(auth);
    }
    info.default_representation = protocol->representation;
    return info;
}

namespace {

// git@host:user/project.git and git+ssh://git@host/user/project.git differ only in these two.
std::string ssh_form(std::string_view prefix, char separator, HostedGitKind kind, const std::optional<std::string>& user,
    std::string_view project, const std::optional<std::string>& committish)
{
    std::string out(prefix);
    out += hosts[static_cast<uint8_t>(kind)].domain;
    out += separator;
    // A gist is addressed by its id alone, so its user is left out even when one is known.
    if (kind != HostedGitKind::gist) {
        out += required_user(user);
        out += '/';
    }
    out += project;
    out += ".git";
    append_ref(out, committish);
    return out;
}

}  // namespace

std::string hosted_git_ssh(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish)
{
    return ssh_form("git@", ':', kind, user, project, committish);
}

std::string hosted_git_sshurl(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish)
{
    return ssh_form("git+ssh://git@", '/', kind, user, project, committish);
}

std::string hosted_git_https(HostedGitKind kind, const std::optional<std::string>& auth,
    const std::optional<std::string>& user, std::string_view project, const std::optional<std::string>& committish)
{
    std::string out;
    // Gist and sourcehut forms leave `auth` out. Sourcehut's also lacks the "git+" prefix, which
    // is why git_source_of tests for that prefix before removing it.
    switch (kind) {
    case HostedGitKind::gist:
        out = "git+https://";
        out += hosts[static_cast<uint8_t>(kind)].domain;
        out += '/';
        break;
    case HostedGitKind::sourcehut:
        out = "https://";
        out += hosts[static_cast<uint8_t>(kind)].domain;
        out += '/';
        out += required_user(user);
        out += '/';
        break;
    default:
        out = "git+https://";
        append_auth(out, auth);
        out += hosts[static_cast<uint8_t>(kind)].domain;
        out += '/';
        out += required_user(user);
        out += '/';
        break;
    }
    out += project;
    out += ".git";
    append_ref(out, committish);
    return out;
}

std::string hosted_git_shortcut(HostedGitKind kind, const std::optional<std::string>& user, std::string_view project,
    const std::optional<std::string>& committish)
{
    std::string out(hosts[static_cast<uint8_t>(kind)].shortcut_prefix);
    if (kind != HostedGitKind::gist) {
        out += required_user(user);
        out += '/';
    }
    // Unlike the URL forms, a shortcut carries no ".git": "github:u/r#v1".
    out += project;
    append_ref(out, committish);
    return out;
}

std::optional<std::string> hosted_git_git(HostedGitKind kind, const std::optional<std::string>& auth,
    const std::optional<std::string>& user, std::string_view project, const std::optional<std::string>& committish)
{
    if (!hosts[static_cast<uint8_t>(kind)].has_git_form)
        return std::nullopt;
    std::string out = "git://";
    // Of the two hosts left, GitHub gets credentials and a user, while a gist is written as the
    // domain and its id.
    if (kind == HostedGitKind::github)
        append_auth(out, auth);
    out += hosts[static_cast<uint8_t>(kind)].domain;
    out += '/';
    if (kind == HostedGitKind::github) {
        out += required_user(user);
        out += '/';
    }
    out += project;
    out += ".git";
    append_ref(out, committish);
    return out;
}

std::string HostedGitInfo::ssh() const { return hosted_git_ssh(kind, parts.user, parts.project, parts.committish); }
std::string HostedGitInfo::sshurl() const { return hosted_git_sshurl(kind, parts.user, parts.project, parts.committish); }
std::string HostedGitInfo::https() const
{
    return hosted_git_https(kind, auth, parts.user, parts.project, parts.committish);
}
std::string HostedGitInfo::shortcut() const
{
    return hosted_git_shortcut(kind, parts.user, parts.project, parts.committish);
}
std::optional<std::string> HostedGitInfo::git() const
{
    // Empty for hosts without a git form; the other renderers return a string for each host.
    return hosted_git_git(kind, auth, parts.user, parts.project, parts.committish);
}

std::optional<ParsedGitUrl> parse_git_url(std::string_view text)
{
    // Takes URLs of any host and does not go through correct_protocol, so shortcuts and unknown
    // schemes are split as they stand.
    std::string href(text);
    std::optional<UrlParts> parts = split_url(href);
    if (!parts) {
        href = correct_url(std::string(text));
        parts = split_url(href);
        if (!parts)
            return std::nullopt;
    }
    ParsedGitUrl out;
    out.scheme = std::string(parts->scheme);
    out.username = std::string(parts->username);
    out.password = std::string(parts->password);
    out.hostname = std::string(parts->hostname);
    out.port = std::string(parts->port);
    out.path = std::string(parts->path);
    out.query = std::string(parts->query);
    out.fragment = std::string(parts->fragment);
    // Moved last because the pieces were split from this string and are copied out of it above.
    out.href = std::move(href);
    return out;
}

} // namespace kiv::install
