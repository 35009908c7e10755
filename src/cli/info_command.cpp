// `kiv info <package>[@<version>] [property]` (also `kiv pm view`): a package's registry data,
// as a summary of one version, or one property of it (dotted paths reach inside), or the whole
// version as JSON with --json.

#include "cli/info_command.h"

#include <algorithm>
#include <unistd.h>

#include "base/fmt.h"
#include "cli/commands.h"
#include "cli/options/command_context.h"
#include "cli/options/usage_texts.h"
#include "sys/argv.h"
#include "install/http_thread.h"
#include "install/lockfile/expr_access.h"
#include "install/manifest_loader.h"
#include "install/package_manager.h"
#include "install/version_pick.h"
#include "sys/global.h"
#include "sys/output.h"
#include "toolchain/logger.h"

namespace kiv::cli::info {

namespace {

// Callers pass in just the fixed tags and append names, versions and URLs outside the call, so a
// "<" in registry data is not read as markup. The colour setting is stdout's, so the result
// belongs in text meant for stdout.
std::string styled(std::string_view markup) { return Output::pretty_fmt(markup, Output::stdout_colors); }

// The end of the JSON value that starts at `at`.
size_t value_end(std::string_view text, size_t at)
{
    // Counts the brackets still open. For {"a":[1]} starting at 0 it goes 1, 2, 1, 0, and the
    // closing brace at index 8 gives 9, one past the value.
    int depth = 0;
    for (size_t i = at; i < text.size(); i++) {
        const char c = text[i];
        if (c == '"') {
            // Strings are stepped over whole so that brackets and commas inside them don't count.
            // A backslash skips the character after it, which keeps an escaped quote from ending
            // the string.
            for (i++; i < text.size() && text[i] != '"'; i++) {
                if (text[i] == '\\')
                    i++;
            }
            // At depth 0 the string is itself the value; deeper down it is a key or a member and
            // the scan goes on.
            if (depth == 0)
                return i + 1;
        } else if (c == '{' || c == '[') {
            depth++;
        } else if (c == '}' || c == ']') {
            if (--depth <= 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            // A bare number or word has no closing mark of its own, so a comma or whitespace ends
            // it: "12," gives 2. Inside brackets the same characters are passed over.
            return i;
        }
    }
    return text.size();
}

// Compact JSON laid out with two-space indentation.
std::string pretty(std::string_view json)
{
    // Whitespace between tokens in the input is dropped and rebuilt, so {"a":[1]} becomes five
    // lines: the brace, "a": [ indented by two, 1 by four, the bracket by two, and the closing
    // brace.
    std::string out;
    int depth = 0;
    // Indents by the depth at the moment of the call, so the branches below must change depth
    // before calling it.
    auto newline = [&] {
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    };
    for (size_t i = 0; i < json.size(); i++) {
        const char c = json[i];
        if (c == '"') {
            // A string is copied untouched, quotes included, so that a comma or colon inside it
            // starts no new line and gains no space. The index then stops on the closing quote
            // because the loop adds one.
            const size_t end = value_end(json, i);
            out.append(json.substr(i, end - i));
            i = end - 1;
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            // Looks ahead for an empty container, which stays on one line as {} or []. Depth is
            // untouched in that case, since the closing bracket is consumed here too.
            size_t next = i + 1;
            while (next < json.size() && (json[next] == ' ' || json[next] == '\n'))
                next++;
            if (next < json.size() && json[next] == close) {
                out += c;
                out += close;
                i = next;
                continue;
            }
            out += c;
            depth++;
            newline();
        } else if (c == '}' || c == ']') {
            // Depth drops first so that the closing bracket lines up with the line that opened it.
            depth--;
            newline();
            out += c;
        } else if (c == ',') {
            out += c;
            newline();
        } else if (c == ':') {
            out += ": ";
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

} // namespace

void run(install::PackageManager& manager, std::string_view request, std::optional<std::string_view> property, bool json)
{
    if (request.empty())
        exit_with(false, error_line("missing package specifier"), 1);
    const size_t at = request.find('@', request.starts_with("@") ? 1 : 0);
    const std::string name(request.substr(0, at));
    const std::string wanted = at == std::string_view::npos ? std::string("latest") : std::string(request.substr(at + 1));

    std::string url;
    std::optional<http_client::RequestSpec> spec = install::registry_document_request(manager, name, true, url);
    if (!spec)
        exit_with(false, error_line("invalid registry URL " + url), 1);
    // A transport error is tested before the status, and 404 before other statuses so that an
    // unknown package gets its own message.
    install::HttpResult result = install::HttpThread::get().fetch(std::move(*spec));
    if (!result.error.empty())
        exit_with(false, error_line(result.error + " fetching " + url), 1);
    if (result.status == 404)
        exit_with(false, error_line("package \"" + name + "\" not found in the registry"), 1);
    if (result.status != 200)
        exit_with(false, error_line("GET " + url + " - " + std::to_string(result.status)), 1);
    auto manifest = install::parse_package_manifest(result.body, name);
    if (!manifest)
        exit_with(false, error_line(manifest.error()), 1);
    // The version: a dist-tag, a version, or the best one of a range.
    const install::ManifestVersion* version = manifest->find_by_dist_tag(wanted);
    if (version == nullptr)
        version = manifest->find(wanted);
    if (version == nullptr) {
        // Tried last, so a tag or an exact version wins over reading the same text as a range.
        // Text that doesn't parse leaves the version null and ends in the error below.
        if (std::optional<install::RegistryQuery> query = install::RegistryQuery::parse(wanted))
            version = install::pick_version(*manifest, *query).version;
    }
    if (version == nullptr)
        exit_with(false, error_line("no version of \"" + name + "\" matches \"" + wanted + "\""), 1);

    // The body is parsed a second time, now as a full tree, because the summary and property
    // lookups need fields taken straight from the document. It must stay unchanged from here on:
    // node locations are used as offsets into it.
    const std::string& body = result.body;
    const logger::Source source(url, "file", body);
    logger::Log log;
    ast_stores::ParseArena arena;
    // The tree lives in this arena, so whatever is to be printed is copied into the string
    // declared below before the arena is torn down.
    arena.enter();
    std::string out;
    // Turns false when the document can't be parsed or lacks the chosen version, not when a
    // requested property is absent.
    bool found = true;
    {
        // The enclosing braces end this object's life before the arena is exited.
        install::ExprAccess access {arena.heap()};
        auto document = JSONParser::parse_json(source, log, arena.heap());
        if (!document || log.has_errors() || !access.is_object(*document)) {
            found = false;
        } else {
            const ast::Expr* versions = access.get(*document, "versions");
            const ast::Expr* chosen = versions ? access.get(*versions, version->text) : nullptr;
            if (chosen == nullptr) {
                found = false;
            } else if (json && !property) {
                // Slices the registry's own text instead of printing the tree, which keeps its key
                // order and number spelling.
                const size_t begin = static_cast<size_t>(chosen->loc);
                out = pretty(std::string_view(body).substr(begin, value_end(body, begin) - begin)) + "\n";
            } else if (property) {
                // "versions" lists every version; a dotted path reaches inside the version, then
                // the document ("dist-tags", "time").
                if (*property == "versions") {
                    // Built from the parsed manifest as a JSON array, and printed as one with or
                    // without --json.
                    std::string list = "[";
                    for (size_t i = 0; i < manifest->versions.size(); i++)
                        list += (i ? "," : "") + std::string("\"") + manifest->versions[i].text + "\"";
                    out = pretty(list + "]") + "\n";
                } else {
                    const ast::Expr* place = chosen;
                    std::string_view path = *property;
                    bool first = true;
                    // Takes one key per round. "dist.tarball" goes from the version to dist to
                    // tarball; "dist-tags.latest" misses in the version and starts from the
                    // document instead. An empty property skips the loop and selects the whole
                    // version.
                    while (place != nullptr && !path.empty()) {
                        const size_t dot = path.find('.');
                        const std::string_view key = path.substr(0, dot);
                        const ast::Expr* next = access.get(*place, key);
                        // The fallback applies to the first key alone; a later miss ends the walk
                        // with null.
                        if (next == nullptr && first)
                            next = access.get(*document, key);
                        place = next;
                        first = false;
                        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
                    }
                    if (place == nullptr) {
                        // An absent property prints nothing and still exits with status 0.
                        out.clear();
                    } else if (access.is_string(*place) && !json) {
                        // Without --json a string comes out bare, without quotes or escapes, ready
                        // for use in a shell.
                        out = std::string(access.string(*place)) + "\n";
                    } else {
                        const size_t begin = static_cast<size_t>(place->loc);
                        out = pretty(std::string_view(body).substr(begin, value_end(body, begin) - begin)) + "\n";
                    }
                }
            } else {
                // A missing member and one that isn't a string both give empty text, which the
                // lines below take as a reason to leave the part out.
                auto text_of = [&](const ast::Expr& object, std::string_view key) -> std::string {
                    auto value = access.string_member(object, key);
                    return value ? std::string(*value) : std::string();
                };
                const ast::Expr* dependencies = access.get(*chosen, "dependencies");
                const size_t dependency_count = dependencies && access.is_object(*dependencies) ? access.members(*dependencies).len : 0;
                std::string license = text_of(*chosen, "license");
                // A license that isn't a plain string, such as an object, also shows as
                // "Proprietary".
                out += styled("<b><green>") + name + "@" + version->text + styled("<r>") + " | " + (license.empty() ? "Proprietary" : license)
                    + " | deps: " + std::to_string(dependency_count) + " | versions: " + std::to_string(manifest->versions.size()) + "\n";
                if (std::string description = text_of(*chosen, "description"); !description.empty())
                    out += description + "\n";
                if (std::string homepage = text_of(*chosen, "homepage"); !homepage.empty())
                    out += styled("<blue>") + homepage + styled("<r>") + "\n";
                if (const ast::Expr* keywords = access.get(*chosen, "keywords"); keywords && access.is_array(*keywords) && access.items(*keywords).len) {
                    out += "\nkeywords: ";
                    // Non-string entries are skipped, so the separator depends on what has been
                    // written rather than on the position.
                    bool any = false;
                    for (const ast::Expr& keyword : access.items(*keywords)) {
                        if (!access.is_string(keyword))
                            continue;
                        out += (any ? ", " : "") + std::string(access.string(keyword));
                        any = true;
                    }
                    out += "\n";
                }
                if (const ast::Expr* dist = access.get(*chosen, "dist")) {
                    out += "\ndist\n";
                    for (std::string_view key : {"tarball", "shasum", "integrity"}) {
                        if (auto value = access.string_member(*dist, key))
                            out += " ." + std::string(key) + ": " + std::string(*value) + "\n";
                    }
                    // Handled apart from the three keys above because it is a number, not a
                    // string.
                    if (const ast::Expr* size = access.get(*dist, "unpackedSize"); size && size->is(ast::ExprTag::e_number))
                        out += " .unpackedSize: " + fmt::byte_size(static_cast<uint64_t>(size->number_value()), true) + "\n";
                }
                // A nonzero count also proves that the pointer is set and refers to an object, so
                // the loop can dereference it.
                if (dependency_count) {
                    out += "\ndependencies:\n";
                    for (const ast::Property& p : access.members(*dependencies)) {
                        if (access.is_string(p.key) && access.is_string(p.value))
                            out += std::string(access.string(p.key)) + ": " + std::string(access.string(p.value)) + "\n";
                    }
                }
                if (const ast::Expr* maintainers = access.get(*chosen, "maintainers"); maintainers && access.is_array(*maintainers)) {
                    out += "\nmaintainers:\n";
                    for (const ast::Expr& person : access.items(*maintainers)) {
                        // A maintainer may be a plain string or an object with name and email; the
                        // email is looked up just for objects.
                        const std::string who = access.is_string(person) ? std::string(access.string(person)) : text_of(person, "name");
                        const std::string email = access.is_object(person) ? text_of(person, "email") : std::string();
                        out += "- " + who + (email.empty() ? "" : " <" + email + ">") + "\n";
                    }
                }
                if (!manifest->dist_tags.empty()) {
                    out += "\ndist-tags:\n";
                    for (const auto& [tag, tagged] : manifest->dist_tags)
                        out += styled("<b>") + tag + styled("<r>") + ": " + tagged + "\n";
                }
                // Publish times sit at the top of the document, keyed by version text, not inside
                // the version.
                if (const ast::Expr* time = access.get(*document, "time")) {
                    if (auto published = access.string_member(*time, version->text))
                        out += "\nPublished: " + std::string(*published) + "\n";
                }
            }
        }
    }
    // Torn down before the result is checked, so both the failure and the success path release the
    // arena.
    arena.exit();
    arena.deinit();
    if (!found)
        exit_with(false, error_line("the registry's document for \"" + name + "\" could not be read"), 1);
    exit_with(true, out, 0);
}

void exec()
{
    // The context is created for its effect and its error; the value itself isn't used here.
    if (auto context = Command::create_context(Command::Tag::info); !context)
        exit_with(false, error_line(std::string(AnyError::name(context.error()))), 1);
    const auto& words = argv::init();
    std::vector<std::string_view> positionals;
    bool json = false;
    // The first word without a dash is the command itself and is dropped: `kiv info --json react
    // version` leaves "react" and "version", with the flag accepted in any position.
    bool command_seen = false;
    for (size_t i = 1; i < words.size(); i++) {
        if (words[i] == "--json") {
            json = true;
        } else if (!words[i].starts_with("-")) {
            if (command_seen)
                positionals.push_back(words[i]);
            command_seen = true;
        }
    }
    if (positionals.empty()) {
        Command::print_help(Command::Tag::info, false);
        Global::exit(1);
    }
    // If the working directory can't be read or doesn't fit the buffer, "." stands in for it.
    char cwd[4096];
    logger::Log log;
    install::InstallArguments arguments;
    auto manager = install::PackageManager::init(arguments, install::Subcommand::info, log, ::getcwd(cwd, sizeof cwd) ? cwd : ".");
    if (!manager)
        exit_with(false, error_line(manager.error().message), 1);
    // Words after the second positional are ignored. The call doesn't return, so the manager and
    // the word list stay alive for as long as it uses them.
    run(**manager, positionals[0], positionals.size() > 1 ? std::optional(positionals[1]) : std::nullopt, json);
}

} // namespace kiv::cli::info
