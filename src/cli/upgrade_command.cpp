/*
 * Replaces the running executable with a release build fetched through the GitHub API. run() reads
 * the release document, picks this platform's zip, checks its size and digest where listed,
 * unpacks it in a temporary directory and starts the new binary once as a test. Only then is it
 * renamed over the installed file, so a failure before that leaves the old one in place. The
 * failure helpers end the process, and code behind them relies on the condition they guard. Stable
 * builds are compared by version, canary builds by file contents.
 */
#include "cli/upgrade_command.h"

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wyhash.h"
#include "cli/commands.h"
#include "cli/options/usage_texts.h"
#include "install/http_thread.h"
#include "install/lockfile/expr_access.h"
#include "sys/argv.h"
#include "sys/build_facts.h"
#include "sys/delete_tree.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/spawn_sync.h"
#include "sys/which.h"

namespace kiv::cli::UpgradeCommand {

namespace {

// Used when GITHUB_API_DOMAIN is unset or empty.
constexpr std::string_view default_api_host = "api.github.com";
constexpr std::string_view release_repository = "kiv-runtime/kiv";
constexpr std::string_view repository_url = "https://github.com/kiv-runtime/kiv";
constexpr std::string_view release_notes_url = "https://kiv.invalid/blog/release-notes/";
constexpr std::string_view install_command = "curl -fsSL https://kiv.invalid/install | bash";
#if defined(__aarch64__)
// Goes into both the asset's name and the folder inside the zip, so it has to match the names used
// in the releases.
constexpr std::string_view platform_name = "linux-aarch64";
#else
constexpr std::string_view platform_name = "linux-x64";
#endif

// Follows stderr's colour setting, since the messages here are written to stderr.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stderr_colors); }

// Adds the final newline itself, so callers pass the text without one.
[[noreturn]] void fail(const std::string& text) { exit_with(false, text + "\n", 1); }
[[noreturn]] void fail_error(const std::string& text) { fail(styled("<r><red>error<r><d>:<r> ") + text); }

// The entry's report of a failure that has a name of its own.
[[noreturn]] void report(std::string_view name)
{
    Output::write_str(false, styled("Kiv upgrade failed with error: <r><red><b>") + std::string(name) + styled("<r>\n\n<cyan>Please upgrade manually<r>:\n  <b>")
            + std::string(install_command) + styled("<r>\n\n"));
    Output::flush();
    Global::exit(1);
}

// Keeps an unset variable (nullopt) apart from an empty one. Callers that treat both alike test
// for empty themselves.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Compares whole words, so `--stable=1` does not count as `--stable`.
bool has_argument(std::string_view flag)
{
    for (std::string_view word : argv::init()) {
        if (word == flag)
            return true;
    }
    return false;
}

// `asset` is the zip's name in the release, and `executable` the path of the binary below the
// directory it is unpacked in.
struct Variant {
    std::string asset;
    std::string executable;
};

// On linux-x64 this gives kiv-linux-x64.zip with kiv-linux-x64/kiv, or with `profile`
// kiv-linux-x64-profile.zip with kiv-linux-x64-profile/kiv-profile.
Variant variant(bool profile)
{
    const std::string base = "kiv-" + std::string(platform_name);
    if (profile)
        return {base + "-profile.zip", base + "-profile/kiv-profile"};
    return {base + ".zip", base + "/kiv"};
}

// Serves both requests of run(). With `api` it adds the Accept header and the token; the asset
// download is made without them, so the token is not attached to that address.
http_client::RequestSpec request_for(const std::string& url, bool api)
{
    http_client::RequestSpec spec;
    if (!http_client::parse_target(url, spec.target))
        fail_error("Invalid release address " + url);
    http_client::use_environment_proxy(spec);
    // The values 0 and false clear the flag that rejects unauthorized certificates; any other
    // value leaves it as it was.
    const std::optional<std::string> reject = environment("NODE_TLS_REJECT_UNAUTHORIZED");
    if (reject && (*reject == "0" || *reject == "false"))
        spec.flags &= ~http_client::flag_reject_unauthorized;
    spec.user_agent = "kiv/" + std::string(build_facts::version);
    if (api) {
        spec.headers.emplace_back("Accept", "application/vnd.github.v3+json");
        // GITHUB_ACCESS_TOKEN is read only when GITHUB_TOKEN is unset. An empty GITHUB_TOKEN
        // therefore blocks the second variable, and no Authorization header is sent.
        std::optional<std::string> token = environment("GITHUB_TOKEN");
        if (!token)
            token = environment("GITHUB_ACCESS_TOKEN");
        if (token && !token->empty())
            spec.headers.emplace_back("Authorization", "Bearer " + *token);
    }
    return spec;
}

// A failed status of a release request as the entry names it.
std::string_view status_name(int status)
{
    if (status == 403)
        return "HTTPForbidden";
    if (status == 404)
        return "HTTP404";
    if (status == 429)
        return "HTTPTooManyRequests";
    // The range starts at 499, so that status is counted with the server errors. A status outside
    // all the cases, such as 401, becomes HTTPError.
    if (status >= 499 && status <= 599)
        return "GitHubIsDown";
    return "HTTPError";
}

// A filled `tag` with has_asset false means that the release exists but has no usable build for
// this platform and variant.
struct Release {
    std::string tag;
    std::string download_url;
    // Zero stands for a size that is not listed, and run() then skips the length check.
    uint64_t size = 0;
    // The asset's "sha256:<hex>" digest, when the release lists one.
    std::string sha256;
    bool has_asset = false;
};

// The release document's tag and the asset of this platform and variant.
Release read_release(const std::string& body, const Variant& wanted)
{
    Release release;
    logger::Log log;
    // Errors are only noted inside the callback and reported after with_document has returned, so
    // the process does not end in the middle of it.
    std::optional<std::string> problem;
    install::with_document(body, "releases.json", install::DocumentSyntax::json, log, [&](const ast::Expr* root, install::ExprAccess& access) {
        if (root == nullptr) {
            problem = "Error parsing releases from GitHub: " + styled("<r><red>") + "SyntaxError" + styled("<r>");
            return;
        }
        if (!access.is_object(*root)) {
            problem = "JSON error - expected an object but received another kind of value";
            return;
        }
        std::optional<std::string_view> tag = access.string_member(*root, "tag_name");
        if (!tag) {
            problem = "JSON Error parsing releases from GitHub: " + styled("<r><red>tag_name<r>") + " is missing?\n" + body;
            return;
        }
        // Copied into a string, because the release outlives the callback in which the document is
        // read.
        release.tag = std::string(*tag);
        const ast::Expr* assets = access.get(*root, "assets");
        // A release without an asset list is no error here; has_asset stays false and run() words
        // the message.
        if (assets == nullptr || !access.is_array(*assets))
            return;
        for (const ast::Expr& asset : access.items(*assets)) {
            if (!access.is_object(asset))
                continue;
            const std::optional<std::string_view> type = access.string_member(asset, "content_type");
            // An asset that names no content type is still considered; only one with a different
            // type is passed over.
            if (type && *type != "application/zip")
                continue;
            // Compares optionals, so an asset without a name does not match either.
            if (access.string_member(asset, "name") != std::optional<std::string_view>(wanted.asset))
                continue;
            // The asset has the right name but nothing to download, so the search stops with
            // has_asset still false.
            const std::optional<std::string_view> url = access.string_member(asset, "browser_download_url");
            if (!url)
                break;
            release.download_url = std::string(*url);
            // A fraction is rounded up, and zero or a negative number becomes 0, which means no
            // size is listed.
            if (const ast::Expr* size = access.get(asset, "size"); size && size->is(ast::ExprTag::e_number))
                release.size = size->number_value() > 0 ? static_cast<uint64_t>(std::ceil(size->number_value())) : 0;
            // The 7 is the length of "sha256:". A digest of another kind leaves the field empty,
            // and run() then skips that check.
            if (std::optional<std::string_view> digest = access.string_member(asset, "digest"); digest && digest->starts_with("sha256:"))
                release.sha256 = std::string(digest->substr(7));
            release.has_asset = true;
            break;
        }
    });
    if (problem)
        fail(*problem);
    return release;
}

// Gives two lowercase digits per byte, 64 in all. run() compares the text exactly, so letter case
// counts.
std::string sha256_hex(std::string_view bytes)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// The temporary directory's name for a release tag.
std::string version_name(std::string_view tag)
{
    // `kiv-v1.2.3` becomes `1.2.3`, which run() also compares with its own version and with what
    // the new binary reports. A bare `kiv-v` is not longer than 5 characters and stays whole, so
    // the result is not empty.
    if (tag.size() > 5 && tag.starts_with("kiv-v"))
        return std::string(tag.substr(5));
    // The canary tag is the same for each build, so a hash of the clock gives separate runs
    // separate directories. The buffer holds 16 hex digits and the closing zero.
    if (tag == "canary") {
        const uint64_t started = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::string_view bytes(reinterpret_cast<const char*>(&started), sizeof started);
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Wyhash::hash(bytes)));
        return "kiv-canary-timestamp-" + std::string(text);
    }
    return std::string(tag);
}

// run() joins the name to the temporary root, then deletes and recreates that path, so a separator
// or `..` must not lead it elsewhere. The length 3 is needed because the set begins with a zero
// byte, at which a plain C string would end.
bool safe_directory_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

std::string errno_name(int error) { return std::string(SystemErrno::name(error)); }

// The errno of a failed write, or 0 once every byte is out.
int write_whole(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        // write() may take only part of the bytes, so each round goes on from what is already out.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is turned into EIO; without that the loop could spin without
        // progress.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// Copies `source` next to `target` under a temporary name and renames it over `target`, so the
// installed file is either the old one or the whole new one.
std::optional<std::string> replace_atomically(const std::string& source, const std::string& target)
{
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, source);
    if (!bytes)
        return std::string("ENOENT");
    // rename() works only within one file system, which a name beside the target provides. The
    // process id keeps two upgrades running at once from sharing the file.
    const std::string temporary = target + ".upgrade-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return errno_name(errno);
    int error = write_whole(fd, *bytes);
    // The fsync puts the contents on disk before the rename makes them the installed file. The
    // fchmod is needed because the umask can cut the mode given to open(), and a file that already
    // existed keeps its old mode.
    if (error == 0 && (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0))
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        // Uses the saved value, since close() and unlink() may have changed errno.
        return errno_name(error);
    }
    ::close(fd);
    struct stat info {};
    // rename() cannot put a file over a directory, so one at the target is removed first. lstat()
    // looks at the path itself, so a symlink to a directory is not treated as one.
    if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        (void)sys::delete_tree_absolute(target);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved before unlink() can overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return errno_name(error);
    }
    return std::nullopt;
}

// A signal without a known name is shown by its number.
std::string signal_text(int signal)
{
    const std::string_view name = SignalCode::name(signal);
    return !name.empty() ? std::string(name) : "signal: " + std::to_string(signal);
}

// Returns only when the upgrade, or its dry run, has come to its end; the other outcomes end the
// process. The order of the stages matters: each check has to pass before the next stage uses what
// it checked.
void run(std::chrono::steady_clock::time_point started)
{
    // Canary is the default channel; the stable one has to be asked for.
    const bool stable = has_argument("--stable");
    const bool profile = has_argument("--profile");
    const Variant wanted = variant(profile);
    // Progress texts are written only to a terminal, so redirected output holds no erase
    // sequences.
    const bool terminal = Output::stderr_is_terminal();

    // Both channels are releases of the updater's repository: "latest" and the "canary" tag.
    std::string api = environment("GITHUB_API_DOMAIN").value_or("");
    if (api.empty())
        api = std::string(default_api_host);
    // A bare host gets https, while an address that already has a scheme is used as given.
    if (!api.starts_with("http://") && !api.starts_with("https://"))
        api = "https://" + api;
    const std::string release_url = api + "/repos/" + std::string(release_repository) + (stable ? "/releases/latest" : "/releases/tags/canary");
    if (terminal && stable)
        Output::write_str(false, "Fetching version tags");
    Output::flush();
    install::HttpResult answer = install::HttpThread::get().fetch(request_for(release_url, true));
    if (terminal && stable)
        Output::write_str(false, "\r\x1b[2K");
    const std::string canary_missing = "error: Canary builds are not available for this platform yet\n\n   Release: " + std::string(repository_url)
        + "/releases/tag/canary\n  Filename: " + wanted.asset;
    // Tested before the status, so a request that failed on the way is reported by its own error.
    if (!answer.error.empty())
        report(answer.error);
    // For canary a 404 means that the tag has no release, which gets its own message instead of
    // the general HTTP404 report.
    if (answer.status == 404 && !stable)
        fail(canary_missing);
    if (answer.status != 200)
        report(status_name(answer.status));
    const Release release = read_release(answer.body, wanted);
    const std::string name = version_name(release.tag);
    // A stable release may be out before this platform's build is, so that case is told as news
    // and exits with 0; for canary it is an error.
    if (!release.has_asset) {
        if (!stable)
            fail(canary_missing);
        Output::write_str(false, "Kiv v" + name + " is out, but not for this platform (" + std::string(platform_name) + ") yet.\n");
        Output::flush();
        Global::exit(0);
    }
    // Has to come before the name becomes part of a path that is deleted below.
    if (!safe_directory_name(name))
        fail_error("Refusing to use release tag as a directory name: " + release.tag);
    const std::string own(build_facts::version);
    if (stable) {
        // For the stable channel the tag alone settles whether there is anything to do, so nothing
        // is downloaded when the versions are equal.
        if (name == own) {
            Output::write_str(false, styled("<r><green>Congrats!<r> You're already on the latest version of Kiv <d>(which is v") + name + styled(")<r>\n"));
            Output::flush();
            Global::exit(0);
        }
        Output::write_str(false, styled("<r><b>Changing from Kiv <blue>v") + own + styled("<r><b> to Kiv <cyan>v") + name + styled("<r>\n"));
        Output::flush();
    }

    if (terminal)
        Output::write_str(false, "Downloading");
    Output::flush();
    install::HttpResult download = install::HttpThread::get().fetch(request_for(release.download_url, false));
    if (terminal)
        Output::write_str(false, "\r\x1b[2K");
    if (!download.error.empty())
        fail_error("Failed to download Kiv v" + name + " (" + download.error + "); the installed executable was not changed");
    if (download.status == 404 && !stable)
        fail(canary_missing);
    if (download.status != 200)
        report(status_name(download.status));
    if (download.body.empty())
        fail_error("Failed to download the latest version of Kiv. Received empty content");
    // A cut or damaged download stops here, before anything is unpacked.
    if (release.size != 0 && download.body.size() != release.size)
        fail_error("The download of Kiv v" + name + " has " + std::to_string(download.body.size()) + " bytes, but the release lists "
            + std::to_string(release.size) + ". Cancelled upgrade");
    if (!release.sha256.empty() && sha256_hex(download.body) != release.sha256)
        fail_error("The download of Kiv v" + name + " does not match the release's sha256 digest. Cancelled upgrade");

    // KIV_TMPDIR goes before TMPDIR, and /tmp is the last choice. An empty KIV_TMPDIR counts as
    // unset.
    std::string temporary_root = environment("KIV_TMPDIR").value_or("");
    if (temporary_root.empty())
        temporary_root = environment("TMPDIR").value_or("/tmp");
    if (temporary_root.size() >= 1024)
        fail_error("Failed to open temporary directory: NameTooLong");
    struct stat root_info {};
    if (::stat(temporary_root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode))
        fail_error("Failed to open temporary directory: " + errno_name(errno != 0 ? errno : ENOTDIR));
    const std::string directory = temporary_root + "/" + name;
    (void)sys::delete_tree_absolute(directory);
    // mkdir() fails when the path still exists, so remains that could not be deleted stop the run
    // here instead of mixing with the new files. Mode 0700 keeps other users out of the directory.
    if (::mkdir(directory.c_str(), 0700) != 0)
        fail_error("Failed to create temporary directory: " + errno_name(errno));
    const std::string archive = directory + "/kiv.zip";
    {
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail_error("Failed to open temp file " + errno_name(errno));
        if (const int error = write_whole(fd, download.body); error != 0) {
            ::close(fd);
            ::unlink(archive.c_str());
            fail_error("Failed to write to temp file " + errno_name(error));
        }
        ::close(fd);
    }

    char found[4096];
    const std::string path_value = environment("PATH").value_or("");
    const std::optional<std::string_view> unzip = which(found, path_value, directory, "unzip");
    if (!unzip) {
        ::unlink(archive.c_str());
        fail_error("Failed to locate \"unzip\" in PATH. kiv upgrade needs \"unzip\" to work.");
    }
    // The archive is named relative to `cwd`, so the files land in the temporary directory. -o
    // overwrites without asking, as a question would hold up the run.
    spawn_sync::Options unpack;
    unpack.file = std::string(*unzip);
    unpack.args = {"-q", "-o", "kiv.zip"};
    unpack.cwd = directory;
    Maybe<spawn_sync::Result> unpacked = spawn_sync::spawn(unpack);
    if (!unpacked) {
        ::unlink(archive.c_str());
        fail_error("Failed to spawn unzip due to " + std::string(unpacked.error().name()) + ".");
    }
    // A missing exit code counts as 1, so only a plain exit with 0 passes.
    if (unpacked->signal_code || unpacked->exit_code.value_or(1) != 0) {
        ::unlink(archive.c_str());
        fail(styled("<r><red>Unzip failed<r>")
            + (unpacked->signal_code ? " (" + signal_text(*unpacked->signal_code) + ")"
                                     : " (exit code: " + std::to_string(*unpacked->exit_code) + ")")
            + "; the installed executable was not changed");
    }
    ::unlink(archive.c_str());

    const std::string fresh = directory + "/" + wanted.executable;
    // Running the new binary shows that it can start on this system before it replaces the old
    // one. For stable its --version is checked against the tag; for canary its --revision supplies
    // the end of the changelog link.
    spawn_sync::Options verify;
    verify.file = fresh;
    verify.args = {stable ? "--version" : "--revision"};
    verify.cwd = directory;
    Maybe<spawn_sync::Result> verified = spawn_sync::spawn(verify);
    if (!verified) {
        (void)sys::delete_tree_absolute(directory);
        // Linux also reports ENOENT for a program that exists but whose dynamic loader does not,
        // which is the case this message explains.
        if (verified.error().errnum == ENOENT)
            fail_error("'kiv upgrade' is unsupported on systems without ld\n\nYou are likely on an immutable system such as NixOS, where dynamic\n"
                       "libraries are stored in a global cache.\n\nPlease use your system's package manager to properly upgrade kiv.");
        fail_error("Failed to verify Kiv (code: " + std::string(verified.error().name()) + ")");
    }
    if (verified->signal_code || verified->exit_code.value_or(1) != 0) {
        (void)sys::delete_tree_absolute(directory);
        // Follows the shells' custom for a process ended by a signal: signal 11 gives 139.
        const int code = verified->signal_code ? 128 + *verified->signal_code : verified->exit_code.value_or(1);
        fail_error("failed to verify Kiv (exit code: " + std::to_string(code) + ")");
    }
    const std::string& output = verified->stdout_bytes;
    std::string new_revision;
    if (stable) {
        // Takes the text before the first space, or all of it when there is none: `1.2.3` with a
        // newline is taken whole, and the loops below strip the newline.
        std::string_view reported = std::string_view(output).substr(0, output.find(' '));
        while (!reported.empty() && std::string_view(" \n\r\t").find(reported.front()) != std::string_view::npos)
            reported.remove_prefix(1);
        while (!reported.empty() && std::string_view(" \n\r\t").find(reported.back()) != std::string_view::npos)
            reported.remove_suffix(1);
        // Stops a release whose binary does not report the version in its tag. The message shows
        // at most 512 bytes of the output.
        if (reported != name) {
            (void)sys::delete_tree_absolute(directory);
            fail_error("The downloaded version of Kiv (" + output.substr(0, 512) + ") doesn't match the expected version (" + name + "). Cancelled upgrade");
        }
    } else {
        // `1.2.3+abcdef` gives `abcdef`; output without a plus sign falls back to the name made
        // from the tag.
        const size_t plus = output.find('+');
        new_revision = plus == std::string::npos ? name : output.substr(plus + 1);
        while (!new_revision.empty() && (new_revision.back() == '\n' || new_revision.back() == '\r'))
            new_revision.pop_back();
    }

    auto installed_path = self_exe_path();
    if (!installed_path)
        report("UpgradeFailedMissingExecutable");
    const std::string installed(*installed_path);
    const size_t slash = installed.rfind('/');
    if (slash == std::string::npos)
        report("UpgradeFailedBecauseOfMissingExecutableDir");
    // An executable directly in the root directory would otherwise give an empty path.
    const std::string install_directory = slash == 0 ? "/" : installed.substr(0, slash);

    // The canary tag does not change between builds, so only comparing the files tells whether
    // this one is already installed.
    if (!stable) {
        struct stat target_info {}, source_info {};
        if (::stat(installed.c_str(), &target_info) != 0) {
            const int error = errno;
            (void)sys::delete_tree_absolute(directory);
            fail_error(errno_name(error) + " while trying to stat target " + installed);
        }
        if (::stat(fresh.c_str(), &source_info) != 0) {
            const int error = errno;
            (void)sys::delete_tree_absolute(directory);
            fail_error(errno_name(error) + " while trying to stat source " + fresh);
        }
        // Different sizes already prove different builds, so the files are read and hashed only
        // when the sizes are equal.
        if (target_info.st_size > 0 && target_info.st_size == source_info.st_size) {
            Maybe<std::string> target_bytes = sys::read_file_at(AT_FDCWD, installed);
            Maybe<std::string> source_bytes = sys::read_file_at(AT_FDCWD, fresh);
            if (!target_bytes || !source_bytes) {
                (void)sys::delete_tree_absolute(directory);
                fail_error(std::string(!target_bytes ? "Failed to read target kiv " : "Failed to read source kiv ") + errno_name(EIO));
            }
            if (Wyhash::hash(*target_bytes) == Wyhash::hash(*source_bytes)) {
                (void)sys::delete_tree_absolute(directory);
                Output::write_str(false, styled("<r><green>Congrats!<r> You're already on the latest <b>canary<r> build of Kiv\n\n"
                                                "To downgrade to the latest stable release, run <b><cyan>kiv upgrade --stable<r>\n"));
                Output::flush();
                Global::exit(0);
            }
        }
    }

    // Any value counts, even an empty one. The download, unpacking and test run have been done by
    // now; only the replacement and the completions are skipped.
    if (!environment("KIV_DRY_RUN")) {
        if (std::optional<std::string> failure = replace_atomically(fresh, installed))
            fail_error("Failed to move new version of Kiv to " + installed + " to " + *failure
                + "\n\nPlease reinstall Kiv manually with the following command:\n   " + std::string(install_command));
        // The new executable refreshes the shell completions it ships; its result does not matter.
        spawn_sync::Options completions;
        completions.file = installed;
        completions.args = {"completions"};
        completions.cwd = install_directory;
        std::vector<std::string> env;
        // An IS_KIV_AUTO_UPDATE entry that is already set is left out, so the child sees the
        // variable once, with the value added below.
        for (char** entry = environ; *entry != nullptr; entry++) {
            if (!std::string_view(*entry).starts_with("IS_KIV_AUTO_UPDATE="))
                env.emplace_back(*entry);
        }
        env.emplace_back("IS_KIV_AUTO_UPDATE=true");
        completions.env = std::move(env);
        (void)spawn_sync::spawn(completions);
    }

    // Counted from the time taken at the start of exec(), so download and unpacking are included.
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    Output::print_elapsed(elapsed);
    std::string text;
    if (stable) {
        text = styled(" Upgraded.\n\n<b><green>Welcome to Kiv v") + name + styled("!<r>\n\nWhat's new in Kiv v") + name + ":\n\n    "
            + styled("<cyan>") + std::string(release_notes_url) + release.tag + styled("<r>") + "\n\nReport any bugs:\n\n    " + std::string(repository_url)
            + "/issues\n\nCommit log:\n\n    " + std::string(repository_url) + "/compare/kiv-v" + own + "..." + release.tag + "\n";
    } else {
        // The link compares the first 9 characters of the running build's revision with the
        // revision read from the new binary.
        text = styled(" Upgraded.\n\n<b><green>Welcome to Kiv's latest canary build!<r>\n\nReport any bugs:\n\n    ") + std::string(repository_url)
            + "/issues\n\nChangelog:\n\n    " + std::string(repository_url) + "/compare/"
            + std::string(build_facts::revision).substr(0, 9) + "..." + new_revision + "\n";
    }
    Output::write_str(false, text);
    Output::flush();
}

} // namespace

AnyErrorCode exec()
{
    const auto started = std::chrono::steady_clock::now();
    const auto& words = argv::init();
    // Help is handled before the words are checked, so it is shown even when package names stand
    // beside the flag.
    if (has_argument("--help") || has_argument("-h")) {
        Command::print_help(Command::Tag::upgrade, false);
        Global::exit(0);
    }
    // Starts at 2, behind the program and the command name.
    for (size_t i = 2; i < words.size(); i++) {
        const std::string_view word = words[i];
        // A word containing `--` anywhere passes, and unknown options are thereby ignored. A word
        // such as `-x` does not pass and is treated like a package name.
        if (word.size() >= 2 && word.find("--") != std::string_view::npos)
            continue;
        // Repeats all the words, not just the one that failed: `kiv upgrade react --dev` is
        // answered with `kiv update react --dev`.
        std::string rest;
        for (size_t j = 2; j < words.size(); j++)
            rest += " " + std::string(words[j]);
        fail(styled("<r><red>error<r><d>:<r> This command updates Kiv itself, and does not take package names.\n<blue>note<r><d>:<r> Use `kiv update")
            + rest + "` instead.");
    }
    run(started);
    Global::exit(0);
}

} // namespace kiv::cli::UpgradeCommand
