/*
 * Reads and edits the package.json in a project root for two commands that end the process
 * themselves. Both load the file into a Document, look up or change values in its JSON tree by key
 * path, and save it by printing the whole tree again. The version command also works out the next
 * version, calls git through one helper and runs up to three scripts around the write. Its order
 * matters: the version and the working tree are checked before the first script, and the commit
 * and tag come after the file is written.
 */
#include "cli/pm_package_json.h"

#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.h"
#include "install/installer/lifecycle_scripts.h"
#include "install/installer/package_fields.h"
#include "install/installer/package_json_edit.h"
#include "install/json_document.h"
#include "install/lockfile/lockfile_version.h"
#include "install/version_bump.h"
#include "sys/build_facts.h"
#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/spawn_sync.h"

namespace kiv::cli::PmPackageJson {

namespace {

// Never returns, so callers can use a checked value right after the test, without an else branch.
[[noreturn]] void fail(const std::string& message) { exit_with(false, error_line(message), 1); }

// Keeps, next to the parsed tree, the two layout details that save needs to write the file back in
// its former style.
struct Document {
    std::string path;
    std::string indent;
    bool final_newline = true;
    install::JsonValue root;
};

// Guarantees an object at the root, which the callers rely on when they look up or set members.
Document load(const std::string& root)
{
    Document document;
    document.path = root + "/package.json";
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, document.path);
    if (!text)
        fail("could not read " + document.path);
    install::JsonParse parse = install::parse_json_value(*text);
    // Text that does not parse leaves parse.value empty and the reason in parse.error, while text
    // such as [1] parses but is refused as "not an object".
    if (!parse.value || parse.value->kind != install::JsonValue::Kind::object)
        fail("invalid package.json " + document.path + ": " + (parse.value ? std::string("not an object") : parse.error));
    document.root = std::move(*parse.value);
    document.indent = install::json_indentation_of(*text);
    document.final_newline = text->ends_with('\n');
    return document;
}

// Only the indentation and the final newline carry over from the old text; all other spacing comes
// from the printer.
void save(const Document& document)
{
    std::string text = install::print_json_value(document.root, document.indent);
    if (document.final_newline)
        text += '\n';
    if (!sys::write_file_at(AT_FDCWD, document.path, text))
        fail("could not write " + document.path);
}

// A malformed key ends the process here, before the callers reach save, so the file stays as it
// was.
std::vector<install::JsonPathStep> path_of(const std::string& key)
{
    std::optional<std::vector<install::JsonPathStep>> path = install::parse_json_path(key);
    if (!path)
        fail("invalid key \"" + key + "\"");
    return *path;
}

// For display only: two spaces, whatever indentation the file itself uses.
std::string shown(const install::JsonValue& value) { return install::print_json_value(value, "  ") + "\n"; }

// A git that could not be started looks like one that failed: ok stays false and both texts stay
// empty.
struct GitRun {
    bool ok = false;
    std::string output;
    std::string errors;
};
// Runs in `root`, so relative paths in `args` count from there. Standard input is not passed on,
// so git cannot read an answer from it.
GitRun git(const std::string& root, std::vector<std::string> args)
{
    spawn_sync::Options options;
    options.file = "git";
    options.cwd = root;
    options.args = std::move(args);
    options.stdio[0] = {plat::SpawnStdio::Kind::ignore};
    GitRun run;
    Maybe<spawn_sync::Result> ran = spawn_sync::spawn(options);
    if (!ran)
        return run;
    run.ok = ran->exit_code == 0;
    run.output = std::move(ran->stdout_bytes);
    run.errors = std::move(ran->stderr_bytes);
    return run;
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, or the loop would match forever.
std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Runs one script of the project's package.json when it has it; a failure ends the command.
void run_package_script(const std::string& root, std::string_view name, const std::string& version)
{
    // Read afresh on each call, since an earlier script or the version write may have changed the
    // file. An unreadable file counts as having no script.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/package.json");
    if (!text)
        return;
    install::PackageFields fields = install::read_package_fields(*text, root + "/package.json");
    install::JsonParse parse = install::parse_json_value(*text);
    const install::JsonValue* scripts = parse.value ? parse.value->member("scripts") : nullptr;
    const install::JsonValue* script = scripts != nullptr ? scripts->member(name) : nullptr;
    if (script == nullptr || script->kind != install::JsonValue::Kind::string || script->text.empty())
        return;
    install::ScriptJob job;
    job.package_name = fields.name;
    job.version = version;
    job.folder = root;
    job.scripts.emplace_back(std::string(name), script->text);
    install::ScriptSettings settings;
    settings.root = root;
    settings.max_concurrent = 1;
    settings.verbose = true;
    settings.user_agent = "kiv/" + std::string(build_facts::version);
    install::ScriptOutcome outcome = install::run_lifecycle_scripts({job}, settings);
    // A failure that carries exit code 0 is turned into 1, so that it does not pass for success.
    if (!outcome.failure.empty())
        exit_with(false, outcome.failure, static_cast<uint8_t>(outcome.exit_code != 0 ? outcome.exit_code : 1));
}

// The first word that is no flag is the action and the later ones are its keys; --json may stand
// anywhere among them.
void pkg(const std::string& root, const std::vector<std::string>& words)
{
    bool json = false;
    std::vector<std::string> rest;
    for (const std::string& word : words) {
        if (word == "--json")
            json = true;
        // Other flags (npm's workspace ones among them) are not keys.
        else if (!word.starts_with("-"))
            rest.push_back(word);
    }
    const std::string action = rest.empty() ? std::string() : rest.front();
    // With no words left, the offset 0 keeps the start of the range from passing its end.
    const std::vector<std::string> keys(rest.begin() + (rest.empty() ? 0 : 1), rest.end());
    Document document = load(root);
    if (action == "get") {
        if (keys.empty())
            exit_with(true, shown(document.root), 0);
        // Collects the found values under the keys as typed; missing keys are left out. Asking for
        // one missing key therefore prints an empty object, not an error.
        install::JsonValue found;
        found.kind = install::JsonValue::Kind::object;
        for (const std::string& key : keys) {
            if (const install::JsonValue* value = install::json_get(document.root, path_of(key)))
                found.members.emplace_back(key, *value);
        }
        // One key shows its value alone.
        if (keys.size() == 1 && found.members.size() == 1)
            exit_with(true, shown(found.members.front().second), 0);
        exit_with(true, shown(found), 0);
    }
    if (action == "set") {
        if (keys.empty())
            fail("kiv pm pkg set expects a key=value pair of args");
        // Pairs change only the tree in memory, in order, and the file is saved after the last
        // one. One bad pair thus leaves the file untouched, even if earlier pairs were good.
        for (const std::string& pair : keys) {
            // Splits at the first "=", so "a=b=c" sets a to "b=c", and "=x" is refused for its
            // empty key.
            const size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0)
                fail("kiv pm pkg set expects a key=value pair of args");
            const std::string key = pair.substr(0, equals);
            const std::string text = pair.substr(equals + 1);
            install::JsonValue value;
            // With --json, "private=true" stores the boolean; without it, the string "true".
            if (json) {
                install::JsonParse parse = install::parse_json_value(text);
                if (!parse.value)
                    fail("invalid JSON for \"" + key + "\": " + parse.error);
                value = std::move(*parse.value);
            } else {
                value = install::json_string(text);
            }
            if (!install::json_set(document.root, path_of(key), std::move(value)))
                fail("cannot set \"" + key + "\": a value on the way is not an object or array");
        }
        save(document);
        Global::exit(0);
    }
    if (action == "delete") {
        if (keys.empty())
            fail("kiv pm pkg delete expects key args");
        // The result of each deletion is not looked at, so a key that is absent does not stop the
        // command.
        for (const std::string& key : keys)
            install::json_delete(document.root, path_of(key));
        save(document);
        Global::exit(0);
    }
    // Reached only with a missing or unknown action, as each branch above exits.
    std::string usage = "Usage: kiv pm pkg <get|set|delete> [key[=value]...]\n"
                        "  kiv pm pkg get [<key> ...]\n"
                        "  kiv pm pkg set <key>=<value> ... [--json]\n"
                        "  kiv pm pkg delete <key> ...\n";
    exit_with(false, (action.empty() ? std::string() : error_line("unknown pkg action \"" + action + "\"")) + usage, 1);
}

void version(const std::string& root, const std::vector<std::string>& words)
{
    std::string request;
    std::string preid;
    // npm's default commit and tag message is the bare version.
    std::string message = "%s";
    std::string prefix = "v";
    bool tag = true;
    bool allow_same = false;
    bool force = false;
    bool scripts = true;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string& word = words[i];
        // Accepts "--name=value" or the value as the next word, which it consumes by advancing `i`
        // so that the loop does not take it for the request. A flag at the very end without a
        // value yields nothing and is passed over.
        auto value_of = [&](std::string_view name) -> std::optional<std::string> {
            if (word.starts_with(std::string(name) + "="))
                return word.substr(name.size() + 1);
            if (word == name && i + 1 < words.size())
                return words[++i];
            return std::nullopt;
        };
        if (auto v = value_of("--preid"))
            preid = *v;
        else if (auto m = word == "-m" ? value_of("-m") : value_of("--message"))
            message = *m;
        else if (auto p = value_of("--tag-version-prefix"))
            prefix = *p;
        else if (word == "--no-git-tag-version" || word == "--git-tag-version=false")
            tag = false;
        else if (word == "--allow-same-version")
            allow_same = true;
        else if (word == "--force" || word == "-f")
            force = true;
        else if (word == "--ignore-scripts")
            scripts = false;
        else if (!word.starts_with("-") && request.empty())
            request = word;
    }
    Document document = load(root);
    const install::JsonValue* current_value = document.root.member("version");
    // A missing or non-string version counts as empty, which also drops the package's own entry
    // from the listing below.
    const std::string current = current_value != nullptr && current_value->kind == install::JsonValue::Kind::string ? current_value->text : "";
    // Without a request nothing is changed; the known versions are printed.
    if (request.empty()) {
        const install::JsonValue* name = document.root.member("name");
        install::JsonValue versions;
        versions.kind = install::JsonValue::Kind::object;
        if (name != nullptr && name->kind == install::JsonValue::Kind::string && !current.empty())
            versions.members.emplace_back(name->text, install::json_string(current));
        versions.members.emplace_back("kiv", install::json_string(std::string(build_facts::version)));
        versions.members.emplace_back("node", install::json_string(std::string(build_facts::reported_node_version)));
        exit_with(true, shown(versions), 0);
    }
    std::optional<std::string> next;
    if (request == "from-git") {
        GitRun described = git(root, {"describe", "--tags", "--abbrev=0"});
        std::string latest = described.output;
        // Git ends its output with a newline. With the default prefix, "v1.4.0\n" becomes "v1.4.0"
        // here and "1.4.0" below.
        while (!latest.empty() && (latest.back() == '\n' || latest.back() == '\r'))
            latest.pop_back();
        if (!described.ok || latest.empty())
            fail("no tags found in the git repository");
        if (latest.starts_with(prefix))
            latest.erase(0, prefix.size());
        // The tag's text is itself the request; the current version and --preid take no part.
        next = install::bump_version("", latest, "");
    } else {
        next = install::bump_version(current, request, preid);
    }
    if (!next)
        fail("Invalid version: " + request);
    if (*next == current && !allow_same)
        fail("Version not changed, might want --allow-same-version");

    // A git repository gets a commit and a tag when its tree holds no other changes.
    const bool in_git = tag && git(root, {"rev-parse", "--is-inside-work-tree"}).ok;
    // --force skips only this check; the commit and the tag are still made.
    if (in_git && !force) {
        GitRun status = git(root, {"status", "--porcelain"});
        size_t start = 0;
        while (start < status.output.size()) {
            size_t end = status.output.find('\n', start);
            end = end == std::string::npos ? status.output.size() : end;
            const std::string_view line = std::string_view(status.output).substr(start, end - start);
            if (!line.empty() && !line.starts_with("??"))
                fail("Git working directory not clean.\n" + std::string(line));
            start = end + 1;
        }
    }
    if (scripts)
        run_package_script(root, "preversion", current);
    // Loaded again because the preversion script may have edited package.json, and saving the
    // older tree would undo that. `next` keeps the value worked out before the script.
    document = load(root);
    install::json_set(document.root, path_of("version"), install::json_string(*next));
    save(document);
    const install::RecordedVersion recorded = install::record_package_version(root, *next);
    if (!recorded.error.empty())
        fail(recorded.error);
    // Runs between the write and the commit, so it sees the new version. What it stages with git
    // joins the commit, which takes the whole index.
    if (scripts)
        run_package_script(root, "version", *next);
    if (in_git) {
        const std::string text = replace_all(message, "%s", *next);
        const std::string name = prefix + *next;
        if (!prefix.empty() && prefix.starts_with("-"))
            fail("the tag prefix may not begin with \"-\"");
        // "--" ends git's options, so the names after it are read as paths.
        std::vector<std::string> staged {"add", "--", "package.json"};
        staged.insert(staged.end(), recorded.changed_files.begin(), recorded.changed_files.end());
        GitRun added = git(root, staged);
        // When staging failed, no commit is tried, and the failed add stands in for it so that one
        // check reports git's message.
        GitRun committed = added.ok ? git(root, {"commit", "-m", text}) : added;
        if (!committed.ok)
            fail("git commit failed: " + committed.errors);
        // -m makes an annotated tag with the commit's text. If tagging fails, the commit already
        // made stays.
        GitRun tagged = git(root, {"tag", "-m", text, "--", name});
        if (!tagged.ok)
            fail("git tag failed: " + tagged.errors);
    }
    // Runs after the commit and tag, so its edits are in neither.
    if (scripts)
        run_package_script(root, "postversion", *next);
    // The prefix is printed even when no tag was made, as in "v1.2.4".
    exit_with(true, prefix + *next + "\n", 0);
}

} // namespace kiv::cli::PmPackageJson
