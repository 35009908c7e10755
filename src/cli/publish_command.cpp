/*
 * Packs the package found from the current directory, wraps the archive in one JSON document and
 * sends that with a PUT; a second entry point asks a registry with a GET whose credentials it was
 * given. Options are settled first, from the command line and then from publishConfig, since they
 * choose the registry, tag and access used later. The archive comes from running this same
 * executable again, and its bytes supply the digests, the manifest and the attachment. Requests of
 * both entry points go through send, and a failed check ends the process through fail.
 */
#include "sys/syscalls.h"
#include "cli/publish_command.h"

#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.h"
#include "cli/commands.h"
#include "cli/init/init_prompts.h"
#include "cli/options/command_context.h"
#include "cli/pm_package_json.h"
#include "cli/run_command.h"
#include "install/http_thread.h"
#include "install/installer/file_install.h"
#include "install/json_document.h"
#include "install/package_manager.h"
#include "install/registry_config.h"
#include "install/tarball_download.h"
#include "install/tarball_extract.h"
#include "sys/argv.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "toolchain/logger.h"

namespace kiv::cli::PublishCommand {

namespace {

// Does not return, so callers use a value right after checking it, with no error path of their
// own.
[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), 1); }

// A registry address as it may be shown: credentials in it are masked.
std::string shown_url(std::string_view url)
{
    // Both searches start behind "://", since the slashes of the scheme itself would otherwise be
    // taken for the start of the path.
    const size_t scheme = url.find("://");
    const size_t at = url.find('@', scheme == std::string_view::npos ? 0 : scheme + 3);
    const size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    // An "@" after the first slash belongs to the path, as in the address of a scoped package, and
    // hides nothing. Such a URL is returned unchanged, as is one without a scheme or without an
    // "@".
    if (scheme == std::string_view::npos || at == std::string_view::npos || (slash != std::string_view::npos && at > slash))
        return std::string(url);
    return std::string(url.substr(0, scheme + 3)) + "***" + std::string(url.substr(at));
}

// Ends the process when the manager cannot be set up, so callers get a usable one. The error's own
// message is shown if it has one, else the name of its code.
std::unique_ptr<install::PackageManager> start_manager(const std::string& root, install::Subcommand subcommand)
{
    logger::Log log;
    install::InstallArguments arguments;
    auto manager = install::PackageManager::init(arguments, subcommand, log, root);
    if (!manager)
        fail(manager.error().message.empty() ? std::string(AnyError::name(manager.error().code)) : manager.error().message);
    return std::move(*manager);
}

// Builds one request and hands back its result, whatever the status. A transport failure does not
// end the process here: it arrives in the result's error member, which callers test before they
// look at the status. Only an unparsable URL fails at once.
install::HttpResult send(const install::PackageManager& manager, const install::RegistryScope& scope, std::string method, const std::string& url,
    std::string body, std::string_view one_time_password = {})
{
    http_client::RequestSpec spec;
    spec.method = std::move(method);
    if (!http_client::parse_target(url, spec.target))
        fail("invalid registry URL " + shown_url(url));
    // The credentials come from the scope passed in, not from the URL, so a caller that must not
    // send them passes an empty scope, as the sign-in polling does.
    install::append_registry_auth_headers(scope, spec.headers);
    spec.headers.emplace_back("accept", "application/json");
    spec.headers.emplace_back("npm-command", url.ends_with("/-/whoami") ? "whoami" : "publish");
    if (!one_time_password.empty())
        spec.headers.emplace_back("npm-otp", std::string(one_time_password));
    // An empty body marks a request without content, such as the GETs here. The test has to stay
    // ahead of the move below, which takes the body's text away.
    if (!body.empty())
        spec.headers.emplace_back("content-type", "application/json");
    spec.body = std::move(body);
    // The registry's trust (.npmrc ca, cafile) and proxy, as for installs.
    manager.prepare_request(spec);
    return install::HttpThread::get().fetch(std::move(spec));
}

// Two lowercase digits for each byte, high half first: 0xAF becomes "af", and the 20 bytes of a
// SHA-1 digest become 40 characters.
std::string hex(const uint8_t* bytes, size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The buffer is sized by encoded_len before encoding and then cut to what encode reports as
// written, so no filler bytes stay at the end.
std::string base64_of(std::string_view bytes)
{
    std::string out(base64::encoded_len(base64::standard, bytes.size()), '\0');
    const std::string_view written = base64::encode(base64::standard, std::span<char>(out.data(), out.size()), bytes);
    out.resize(written.size());
    return out;
}

// The options as the command line gives them. Empty text means "not given", which is what lets
// publishConfig fill the tag and the access afterwards.
struct Arguments {
    // Empty when the command line gives none: publishConfig may, else "latest".
    std::string tag;
    // Empty, "public" or "restricted": read_arguments and apply_publish_config each refuse other
    // values from their own source.
    std::string access;
    // Leaves out the PUT and the two scripts that follow it. The checks, prepublishOnly, the
    // packing and the building of the document still take place.
    bool dry_run = false;
    // Covers the scripts started here and, passed on as an option, those of the packing process.
    bool ignore_scripts = false;
    // --otp: the code of the account's authenticator, for a registry that asks for one.
    std::string one_time_password;
    // A version the registry already has is no failure (a release job run twice).
    bool tolerate_republish = false;
    // Kept as text and handed to the packing command as it is; no range is checked here.
    std::string gzip_level;
};

// The registry's answer to a version it already has: npm's registry says 403 "cannot publish over
// the previously published versions", others 409.
bool is_republish_refusal(const install::HttpResult& response)
{
    return response.status == 409
        || (response.status == 403 && response.body.find("previously published") != std::string::npos);
}

// Declared ahead of its definition because the web sign-in below already reads its members with
// it.
std::string text_member(const install::JsonValue& document, std::string_view key);

// The registry's web sign-in for a one-time password (npm's auth-type "web"): the challenge's body
// names a page for the user and an address to poll, which answers 202 (with retry-after) until
// the user is done, then 200 with the code. Nothing when the challenge offers no such pages. The
// registry's credentials go only to an address under the registry.
std::optional<std::string> web_one_time_password(const install::PackageManager& manager, const install::RegistryScope& scope,
    const install::HttpResult& challenge)
{
    // A challenge whose body is not a JSON object is no error: the caller then goes on to ask for
    // the code on the terminal, if there is one.
    install::JsonParse body = install::parse_json_value(challenge.body);
    if (!body.value || body.value->kind != install::JsonValue::Kind::object)
        return std::nullopt;
    const std::string auth_url = text_member(*body.value, "authUrl");
    const std::string done_url = text_member(*body.value, "doneUrl");
    // Both addresses come from the response, so each must be a web address before one is shown and
    // the other requested.
    auto web = [](const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); };
    if (!web(auth_url) || !web(done_url))
        return std::nullopt;
    // Starts out without the registry's scope, and takes it over only if the polling address
    // begins with the registry's URL.
    install::RegistryScope poller;
    if (done_url.starts_with(scope.url))
        poller = scope;
    Output::write_str(false, "Authenticate your account at:\n" + auth_url + "\n");
    Output::flush();
    // A steady clock keeps the limit at five minutes even if the system time is changed meanwhile.
    // It is tested before each poll, so a poll or pause already under way can end a little later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        install::HttpResult poll = send(manager, poller, "GET", done_url, {});
        if (!poll.error.empty())
            fail(poll.error + " waiting for the sign-in at " + shown_url(done_url));
        // Finished: the answer must be an object with a non-empty "token". Without one the process
        // ends, since polling again would not be waiting for the user any more.
        if (poll.status == 200) {
            install::JsonParse done = install::parse_json_value(poll.body);
            std::string token = done.value && done.value->kind == install::JsonValue::Kind::object ? text_member(*done.value, "token") : "";
            if (token.empty())
                fail("the sign-in at " + shown_url(done_url) + " gave no one-time password");
            return token;
        }
        // With 200 handled above, only 202 means "still waiting"; any other status ends the wait
        // at once instead of running out the five minutes.
        if (poll.status != 202)
            fail("the sign-in at " + shown_url(done_url) + " answered " + std::to_string(poll.status));
        // One second is the default: from_chars leaves the variable alone when the header holds no
        // number. A longer wait is capped, so "retry-after: 120" sleeps 30 seconds.
        unsigned seconds = 1;
        const std::string_view retry = poll.header("retry-after");
        std::from_chars(retry.data(), retry.data() + retry.size(), seconds);
        std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 30u)));
    }
    fail("the sign-in at " + shown_url(auth_url) + " did not finish within 5 minutes");
}

// A registry that wants a one-time password answers 401 and says so in www-authenticate ("OTP",
// among other schemes), or, from older servers, only in the body's text.
bool asks_for_one_time_password(const install::HttpResult& response)
{
    // Other statuses are never a request for a code, even if their body mentions one.
    if (response.status != 401)
        return false;
    // Walks the comma-separated list. For "Basic, otp" the first part is "Basic", the second "
    // otp", which matches once its space is trimmed.
    std::string_view schemes = response.header("www-authenticate");
    while (!schemes.empty()) {
        const size_t comma = schemes.find(',');
        std::string_view scheme = schemes.substr(0, comma);
        while (!scheme.empty() && scheme.front() == ' ')
            scheme.remove_prefix(1);
        while (!scheme.empty() && scheme.back() == ' ')
            scheme.remove_suffix(1);
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "OTP", "Otp" and "otp"
        // all match. The length test comes first and keeps the three index reads in range.
        if (scheme.size() == 3 && (scheme[0] | 0x20) == 'o' && (scheme[1] | 0x20) == 't' && (scheme[2] | 0x20) == 'p')
            return true;
        // Without a further comma the rest becomes empty, which ends the loop.
        schemes = comma == std::string_view::npos ? std::string_view() : schemes.substr(comma + 1);
    }
    return response.body.find("one-time pass") != std::string::npos;
}

// Reads the raw words of the command line. Words it does not know are passed over without an
// error, and a repeated option keeps its last value.
Arguments read_arguments()
{
    Arguments out;
    const auto& words = argv::init();
    for (size_t i = 1; i < words.size(); i++) {
        const std::string_view word = words[i];
        // Accepts both spellings: "--tag=beta" yields "beta" from the same word, while "--tag
        // beta" takes the next word and advances i, so that word is not read as an option itself.
        // A name that is the last word gives nothing.
        auto value_of = [&](std::string_view name) -> std::optional<std::string> {
            if (word.starts_with(std::string(name) + "="))
                return std::string(word.substr(name.size() + 1));
            if (word == name && i + 1 < words.size())
                return std::string(words[++i]);
            return std::nullopt;
        };
        if (auto tag = value_of("--tag"))
            out.tag = *tag;
        else if (auto access = value_of("--access"))
            out.access = *access;
        else if (auto code = value_of("--otp"))
            out.one_time_password = *code;
        else if (auto level = value_of("--gzip-level"))
            out.gzip_level = *level;
        else if (word == "--tolerate-republish")
            out.tolerate_republish = true;
        else if (word == "--dry-run")
            out.dry_run = true;
        else if (word == "--ignore-scripts")
            out.ignore_scripts = true;
    }
    // Checked once after the loop, so it is the last --access given that counts.
    if (!out.access.empty() && out.access != "public" && out.access != "restricted")
        fail("--access must be \"public\" or \"restricted\", not \"" + out.access + "\"");
    return out;
}

// Gives the same empty string for a missing key, a value of another type and an empty text, so
// callers need only one test for "nothing usable".
std::string text_member(const install::JsonValue& document, std::string_view key)
{
    const install::JsonValue* value = document.member(key);
    return value != nullptr && value->kind == install::JsonValue::Kind::string ? value->text : std::string();
}

// package.json's "publishConfig" fills what the command line left open: the dist-tag, the access
// and the registry to publish to (with the credentials the .npmrc files give that registry).
void apply_publish_config(const install::JsonValue& package, const std::string& project_root, Arguments& arguments,
    std::optional<install::RegistryScope>& registry)
{
    // A missing publishConfig, or one that is not an object, leaves the arguments and the registry
    // as they were.
    const install::JsonValue* config = package.member("publishConfig");
    if (config == nullptr || config->kind != install::JsonValue::Kind::object)
        return;
    if (arguments.tag.empty())
        arguments.tag = text_member(*config, "tag");
    // Looks at the configured access only when the command line gave none, so an invalid value
    // here does not matter if --access overrides it.
    if (const install::JsonValue* access = config->member("access"); arguments.access.empty() && access != nullptr
        && access->kind == install::JsonValue::Kind::string) {
        if (access->text != "public" && access->text != "restricted")
            fail("invalid `access` value: '" + access->text + "'");
        arguments.access = access->text;
    }
    // Without a "registry" text the optional stays empty, and exec then picks the scope by the
    // package's name. The .npmrc files are loaded before the lookup because scope_for_url draws on
    // what they hold.
    if (std::string url = text_member(*config, "registry"); !url.empty()) {
        install::NpmrcLoader npmrc(install::process_env_lookup());
        for (const std::string& path : install::npmrc_paths(install::process_env_lookup(), project_root))
            npmrc.load_file(path);
        registry = npmrc.scope_for_url(url);
    }
}

} // namespace

void whoami(const std::string& root)
{
    // Registry information, which needs no project.
    auto manager = start_manager(root, install::Subcommand::info);
    // Uses the default registry only; scopes set up for particular package names play no part.
    const install::RegistryScope& scope = manager->options.registries.default_scope;
    if (!scope.has_credentials())
        fail("missing authentication (run `kiv login`)");
    // The path is appended without a separator, so the scope's URL has to end in "/". The same
    // holds for the addresses exec builds.
    install::HttpResult response = send(*manager, scope, "GET", scope.url + "-/whoami", {});
    if (!response.error.empty())
        fail(response.error + " reaching " + shown_url(scope.url));
    // Rejected credentials get their own message; other unexpected answers are covered by the
    // check below.
    if (response.status == 401 || response.status == 403)
        fail("failed to authenticate with registry '" + shown_url(scope.url) + "'");
    install::JsonParse parse = install::parse_json_value(response.body);
    const std::string name = parse.value && parse.value->kind == install::JsonValue::Kind::object ? text_member(*parse.value, "username") : "";
    // A 200 without a "username" text fails as well, so an empty line is never printed as the
    // user's name.
    if (response.status != 200 || name.empty())
        fail("the registry " + shown_url(scope.url) + " answered " + std::to_string(response.status) + " without a user name");
    exit_with(true, name + "\n", 0);
}

// Returns only when the command context cannot be created. Every other way out, success included,
// ends the process with its exit status.
AnyErrorCode exec()
{
    if (auto context = Command::create_context(Command::Tag::publish); !context)
        return context.error();
    Arguments arguments = read_arguments();
    // If the current directory cannot be determined, the search for package.json starts from ".".
    const std::string cwd = sys::current_directory().value_or(".");
    std::optional<std::string> package_json = RunCommand::find_package_json(cwd);
    if (!package_json)
        fail("No package.json was found for directory \"" + cwd + "\"");
    const std::string root = RunCommand::package_directory(*package_json);
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, *package_json);
    install::JsonParse parse = install::parse_json_value(text ? *text : std::string());
    if (!parse.value || parse.value->kind != install::JsonValue::Kind::object)
        fail("failed to parse package.json: " + *package_json);
    const std::string name = text_member(*parse.value, "name");
    const std::string version = text_member(*parse.value, "version");
    if (name.empty() || version.empty())
        fail("package.json must have `name` and `version` fields");
    // Only the boolean true blocks publishing; "private": "true" as a string does not count.
    if (const install::JsonValue* hidden = parse.value->member("private"); hidden && hidden->kind == install::JsonValue::Kind::boolean && hidden->boolean)
        fail("attempted to publish a private package");
    auto manager = start_manager(root, install::Subcommand::publish);
    std::optional<install::RegistryScope> configured_registry;
    // Has to run before the default tag is filled in, since it sets the tag only while that is
    // still empty.
    apply_publish_config(*parse.value, manager->root.top_level_dir, arguments, configured_registry);
    if (arguments.tag.empty())
        arguments.tag = "latest";
    // Covers the tag from either source, because both have been merged by now.
    if (arguments.tag.find_first_of("/%?#: ") != std::string::npos)
        fail("invalid tag \"" + arguments.tag + "\"");
    if (arguments.access == "restricted" && !name.starts_with('@'))
        fail("Can't restrict access to unscoped packages.");
    // A registry named in publishConfig takes precedence over the one set up for the package's
    // scope.
    const install::RegistryScope& scope = configured_registry ? *configured_registry : manager->options.scope_for_package(name);
    // A dry run sends no PUT, so it goes ahead without credentials.
    if (!arguments.dry_run && !scope.has_credentials())
        fail("missing authentication (run `kiv login`)");
    // A scoped name is one path segment: its "/" is escaped.
    std::string package_path = name;
    // "@acme/tool" becomes "@acme%2ftool"; an unscoped name has no slash and stays as it is.
    if (const size_t slash = package_path.find('/'); slash != std::string::npos)
        package_path.replace(slash, 1, "%2f");
    // Ends the process with status 0, so neither place that calls it goes on to publish.
    const auto skip_published = [&] {
        exit_with(true, "warning: " + name + "@" + version + " is already in the registry " + shown_url(scope.url) + "; skipped (--tolerate-republish)\n", 0);
    };
    // Asks first, so that a repeated release stops before any script or packing. A failed lookup
    // is not fatal: an unknown package or an unreachable registry simply leads on to the normal
    // publish, where the refusal is recognised again.
    if (arguments.tolerate_republish) {
        install::HttpResult known = send(*manager, scope, "GET", scope.url + package_path, {});
        install::JsonParse document = known.error.empty() && known.status == 200 ? install::parse_json_value(known.body) : install::JsonParse {};
        const install::JsonValue* versions = document.value && document.value->kind == install::JsonValue::Kind::object
            ? document.value->member("versions")
            : nullptr;
        if (versions != nullptr && versions->kind == install::JsonValue::Kind::object && versions->member(version) != nullptr)
            skip_published();
    }

    if (!arguments.ignore_scripts)
        PmPackageJson::run_package_script(root, "prepublishOnly", version);
    // The archive exactly as `kiv pm pack` makes it, its own scripts included.
    char scratch_template[] = "/tmp/kiv-publish-XXXXXX";
    // mkdtemp writes the generated name over the X characters, which is why the template is a
    // writable array and the path is copied only afterwards.
    if (::mkdtemp(scratch_template) == nullptr)
        fail("could not make a scratch folder");
    const std::string scratch = scratch_template;
    const std::string tarball_path = scratch + "/package.tgz";
    const auto self = self_exe_path();
    if (!self)
        fail("the running executable cannot be found");
    // Runs the packing as a separate process in the package's folder, with the archive's path
    // fixed in advance so it can be read back from there.
    std::vector<std::string> pack {std::string(*self), "pm", "pack", "--filename", tarball_path};
    if (arguments.ignore_scripts)
        pack.emplace_back("--ignore-scripts");
    if (!arguments.gzip_level.empty()) {
        pack.emplace_back("--gzip-level");
        pack.emplace_back(arguments.gzip_level);
    }
    auto packed = RunCommand::run_and_wait(pack[0], pack, root);
    Maybe<std::string> tarball = sys::read_file_at(AT_FDCWD, tarball_path);
    // The archive is in memory by now, and the folder goes before the result is judged, because
    // fail would end the process and leave it behind.
    install::remove_tree(scratch);
    // A process ended by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
    if (!packed || !WIFEXITED(*packed) || WEXITSTATUS(*packed) != 0 || !tarball)
        fail("packing " + name + "@" + version + " failed");

    uint8_t sha1[SHA_DIGEST_LENGTH];
    uint8_t sha512[SHA512_DIGEST_LENGTH];
    // Both digests cover the compressed archive exactly as it is attached below; anything that
    // changed the bytes after this point would make them wrong.
    SHA1(reinterpret_cast<const uint8_t*>(tarball->data()), tarball->size(), sha1);
    SHA512(reinterpret_cast<const uint8_t*>(tarball->data()), tarball->size(), sha512);
    // This digest is written in base64 behind its algorithm's name, whereas the SHA-1 goes out as
    // plain hex under "shasum".
    const std::string integrity = "sha512-" + base64_of(std::string_view(reinterpret_cast<const char*>(sha512), sizeof sha512));
    // npm's publish names the file after the whole name, scope included.
    const std::string tarball_url = scope.url + name + "/-/" + name + "-" + version + ".tgz";

    using install::JsonValue;
    auto object = [] {
        JsonValue value;
        value.kind = JsonValue::Kind::object;
        return value;
    };
    // The version's manifest is the archive's package.json, where "workspace:" and "catalog:"
    // ranges already name the versions they stand for.
    const std::optional<std::string> packed_json = install::tarball_package_json(*tarball);
    install::JsonParse packed_parse = install::parse_json_value(packed_json ? *packed_json : std::string());
    if (!packed_parse.value || packed_parse.value->kind != JsonValue::Kind::object)
        fail("the archive of " + name + "@" + version + " holds no readable package.json");
    JsonValue manifest = std::move(*packed_parse.value);
    manifest.members.emplace_back("_id", install::json_string(name + "@" + version));
    JsonValue dist = object();
    dist.members.emplace_back("integrity", install::json_string(integrity));
    dist.members.emplace_back("shasum", install::json_string(hex(sha1, sizeof sha1)));
    dist.members.emplace_back("tarball", install::json_string(tarball_url));
    manifest.members.emplace_back("dist", std::move(dist));

    JsonValue document = object();
    document.members.emplace_back("_id", install::json_string(name));
    document.members.emplace_back("name", install::json_string(name));
    // Left out altogether when package.json has no description text.
    if (std::string description = text_member(*parse.value, "description"); !description.empty())
        document.members.emplace_back("description", install::json_string(description));
    JsonValue tags = object();
    // The tag is the key and the version its value, for instance "latest": "1.2.0".
    tags.members.emplace_back(arguments.tag, install::json_string(version));
    document.members.emplace_back("dist-tags", std::move(tags));
    JsonValue versions = object();
    versions.members.emplace_back(version, std::move(manifest));
    document.members.emplace_back("versions", std::move(versions));
    // The key is written in either case; without a chosen access it carries a default-constructed
    // value.
    document.members.emplace_back("access", arguments.access.empty() ? JsonValue() : install::json_string(arguments.access));
    JsonValue attachment = object();
    attachment.members.emplace_back("content_type", install::json_string("application/octet-stream"));
    attachment.members.emplace_back("data", install::json_string(base64_of(*tarball)));
    JsonValue length;
    length.kind = JsonValue::Kind::number;
    // Numbers are held as text in a JsonValue. This one counts the archive's own bytes, not the
    // longer base64 text in "data".
    length.text = std::to_string(tarball->size());
    attachment.members.emplace_back("length", std::move(length));
    JsonValue attachments = object();
    attachments.members.emplace_back(name + "-" + version + ".tgz", std::move(attachment));
    document.members.emplace_back("_attachments", std::move(attachments));

    std::string report = "Publishing to " + shown_url(scope.url) + " with tag " + arguments.tag
        + (arguments.access.empty() ? std::string() : " and " + arguments.access + " access") + (arguments.dry_run ? " (dry-run)" : "") + "\n";
    Output::write_str(false, report);
    if (!arguments.dry_run) {
        const std::string& path = package_path;
        // Printed once and kept, since the same document may be sent up to three times: at first,
        // after the web sign-in and after the terminal prompt.
        const std::string body = install::print_json_value(document, "");
        install::HttpResult response = send(*manager, scope, "PUT", scope.url + path, body, arguments.one_time_password);
        // Only chooses the message further down: whether a code is missing or one was refused.
        bool code_tried = !arguments.one_time_password.empty();
        // Asked for a one-time password: through the registry's web sign-in when it offers one,
        // else on a terminal the code is asked for once, as npm does.
        if (response.error.empty() && asks_for_one_time_password(response)) {
            if (std::optional<std::string> code = web_one_time_password(*manager, scope, response)) {
                response = send(*manager, scope, "PUT", scope.url + path, body, *code);
                code_tried = true;
            }
        }
        // Reached with the first answer if there was no web sign-in, or with the second if its
        // code was refused. Input and output must both be terminals, so a build job does not hang
        // on a question.
        if (response.error.empty() && asks_for_one_time_password(response) && ::isatty(STDIN_FILENO) && Output::stdout_is_terminal()) {
            Output::write_str(true, "This operation requires a one-time password.\n");
            std::expected<std::string, AnyErrorCode> code = prompts::text_prompt("Enter OTP: ", "");
            if (code && !code->empty()) {
                response = send(*manager, scope, "PUT", scope.url + path, body, *code);
                code_tried = true;
            }
        }
        // Tested before any status is interpreted, and for whichever of the attempts was the last.
        if (!response.error.empty())
            fail(response.error + " publishing to " + shown_url(scope.url));
        if (asks_for_one_time_password(response))
            fail(!code_tried
                    ? "publishing " + name + "@" + version + " requires a one-time password from your authenticator: pass it with --otp=<code>"
                    : "the registry did not accept the one-time password for " + name + "@" + version
                        + " (mistyped or expired): run again with a fresh --otp=<code>");
        // Catches what the earlier lookup could not: it may have failed, or the version may have
        // been published in between.
        if (arguments.tolerate_republish && is_republish_refusal(response))
            skip_published();
        // The registry's own "error" text is added when the body has one; otherwise the status
        // stands alone.
        if (response.status < 200 || response.status >= 300) {
            install::JsonParse answer = install::parse_json_value(response.body);
            std::string why = answer.value && answer.value->kind == JsonValue::Kind::object ? text_member(*answer.value, "error") : "";
            fail(std::to_string(response.status) + " publishing " + name + "@" + version + (why.empty() ? "" : ": " + why));
        }
        // These run only after the registry has accepted the version, so a script failing here
        // cannot undo the publish.
        if (!arguments.ignore_scripts) {
            PmPackageJson::run_package_script(root, "publish", version);
            PmPackageJson::run_package_script(root, "postpublish", version);
        }
    }
    exit_with(true, "+ " + name + "@" + version + (arguments.dry_run ? " (dry-run)" : "") + "\n", 0);
}

} // namespace kiv::cli::PublishCommand
