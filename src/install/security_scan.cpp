/*
 * Finds the configured package scanner, runs it in a child process and turns its answer into a
 * report that can be printed. A generated script in the child reads the package list as JSON from
 * standard input, calls the scanner and writes one JSON message to descriptor 3. `run_scanner`
 * checks that message field by field before it fills the report. Failures come back as finished
 * texts in the `std::expected` results. The package list is needed again for printing, to show how
 * each reported package came in.
 */
#include "install/security_scan.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>

#include "install/json_document.h"
#include "sys/file_helpers.h"
#include "sys/spawn_sync.h"

namespace kiv::install {

namespace {

// Quotes and escapes a text. The result serves as a JSON value in the package list and as a string
// literal in the child script.
std::string json_text(std::string_view text)
{
    return print_json_value(json_string(std::string(text)), "");
}

bool is_file(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes. Any stat error simply
    // counts as no file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Only these forms mean a file. A plain "scanner.js" is taken for a package name.
bool is_path(std::string_view configured)
{
    return configured.starts_with("./") || configured.starts_with("../") || configured.starts_with('/')
        || configured == "." || configured == "..";
}

std::string signal_name(int signal)
{
    // The name comes without its prefix: 15 gives "TERM" and so "SIGTERM". Numbers outside 1 to 31
    // are reported as UNKNOWN.
    if (signal >= 1 && signal <= 31) {
        if (const char* name = ::sigabbrev_np(signal))
            return std::string("SIG") + name;
    }
    return "UNKNOWN";
}

} // namespace

size_t ScanReport::fatal_count() const
{
    size_t count = 0;
    for (const ScanAdvisory& advisory : advisories)
        count += advisory.fatal ? 1 : 0;
    return count;
}

// Writes the JSON layout by hand and escapes only the values. The comma goes in front of each
// entry but the first, and an empty list gives "[", a blank line and "]", which still parses.
std::string scanner_package_list(const std::vector<ScanPackage>& packages)
{
    std::string out = "[\n";
    for (size_t i = 0; i < packages.size(); i++) {
        const ScanPackage& package = packages[i];
        if (i > 0)
            out += ",\n";
        out += "  {\n    \"name\": " + json_text(package.name);
        out += ",\n    \"version\": " + json_text(package.version);
        // A package without a requested range reports its exact version instead, so the scanner
        // does not get an empty string here.
        out += ",\n    \"requestedRange\": " + json_text(package.requested_range.empty() ? package.version : package.requested_range);
        out += ",\n    \"tarball\": " + json_text(package.tarball);
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

std::string scanner_not_installed_text(std::string_view name)
{
    const std::string text(name);
    return "Security scanner '" + text + "' is configured in kivfig.toml but is not installed.\n  To install it, run: kiv add --dev "
        + text;
}

std::expected<ScannerLocation, std::string> locate_scanner(std::string_view project_root, std::string_view configured)
{
    const std::string root(project_root);
    if (is_path(configured)) {
        // A relative path is joined to the project root, not to the current folder: "./scan.js"
        // under "/p" becomes "/p/./scan.js".
        const std::string path = configured.starts_with('/') ? std::string(configured) : root + "/" + std::string(configured);
        if (!is_file(path))
            return std::unexpected("Security scanner '" + path
                + "' is configured in kivfig.toml but the file could not be found.\n  Please check that the file exists and the path is correct.");
        return ScannerLocation {path, false};
    }
    // A package: one the project itself depends on, never one fetched for the occasion.
    const std::string name(configured);
    // Stays false when package.json cannot be read or parsed. That is no error by itself; the
    // result then depends on whether the package is installed.
    bool declared = false;
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/package.json")) {
        JsonParse parsed = parse_json_value(*text);
        if (parsed.value) {
            // Only these three groups count, and only the presence of the key is tested, so a
            // scanner listed solely under peerDependencies is not declared.
            for (const char* group : {"dependencies", "devDependencies", "optionalDependencies"}) {
                if (const JsonValue* list = parsed.value->member(group); list && list->member(name))
                    declared = true;
            }
        }
    }
    const bool installed = is_file(root + "/node_modules/" + name + "/package.json");
    // Installed but undeclared is the one combination refused here, as it may be there only
    // through some other package. If the package is not installed, declared or not, the location
    // is returned with its second value true.
    if (!declared && installed)
        return std::unexpected("Security scanner '" + name
            + "' is not a dependency of the project. It must be a direct dependency of the root package.\n  To add it, run: kiv add --dev "
            + name);
    return ScannerLocation {name, !installed};
}

std::string scanner_child_script(std::string_view import_text)
{
    // The target is written as an escaped literal, so quotes or backslashes in a path cannot break
    // the script.
    std::string script = "const target = " + json_text(import_text) + ";\n";
    // Messages are written synchronously because process.exit follows at once and could cut off a
    // pending write. The scanner is looked for as the export `scanner`, then as `scanner` on the
    // default export, then as the default export itself. Its version must be the string "1"; the
    // number 1 is refused. A failed import is handled by the second argument of `then`, so it gets
    // its own code apart from a failure inside `scan`.
    script += R"JS(const fs = require("node:fs");
const answer = message => fs.writeSync(3, JSON.stringify(message));
const fail = (code, error) => {
  answer({ type: "error", code, message: String(error && error.message !== undefined ? error.message : error) });
  process.exit(1);
};
let packages;
try {
  packages = JSON.parse(fs.readFileSync(0, "utf8"));
} catch (error) {
  fail("INVALID_INPUT", error);
}
import(target).then(async loaded => {
  const scanner = loaded.scanner ?? loaded.default?.scanner ?? loaded.default;
  if (!scanner || typeof scanner !== "object" || typeof scanner.scan !== "function")
    return fail("INVALID_SCANNER", "the module exports no scanner object with a scan function");
  if (scanner.version !== "1")
    return fail("INVALID_VERSION", "the scanner's version is " + JSON.stringify(scanner.version) + ", not \"1\"");
  let advisories;
  try {
    advisories = await scanner.scan({ packages });
  } catch (error) {
    return fail("SCAN_FAILED", error);
  }
  answer({ type: "result", advisories });
  process.exit(0);
}, error => fail("MODULE_NOT_FOUND", error));
)JS";
    return script;
}

std::expected<ScanReport, std::string> run_scanner(std::string_view executable, std::string_view project_root,
    const ScannerLocation& scanner, const std::vector<ScanPackage>& packages)
{
    spawn_sync::Options options;
    options.file = std::string(executable);
    // The scanner's own imports are the project's: nothing is installed for it on the way.
    options.args = {"--no-install", "-e", scanner_child_script(scanner.import_text)};
    options.cwd = std::string(project_root);
    options.input = scanner_package_list(packages);
    // Standard output and error go straight through, so whatever the scanner prints reaches the
    // user and cannot mix with the answer.
    options.stdio[1] = {plat::SpawnStdio::Kind::inherit};
    options.stdio[2] = {plat::SpawnStdio::Kind::inherit};
    // The first extra entry becomes descriptor 3, right after the three standard ones. That is the
    // number the child script writes to, and its bytes come back as `extra_bytes[0]`, so an entry
    // added before it would break both.
    options.extra_stdio.push_back({plat::SpawnStdio::Kind::pipe});
    options.capture_extra = true;
    Maybe<spawn_sync::Result> ran = spawn_sync::spawn(options);
    if (!ran)
        return std::unexpected("Security scanner failed: could not start " + std::string(executable) + ": "
            + std::string(std::strerror(ran.error().errnum)));
    const std::string answer = ran->extra_bytes.empty() ? std::string() : ran->extra_bytes[0];
    // The answer is looked at before the exit status, because the script exits with 1 after
    // reporting an error and its message says more than the code. Signal and exit code matter only
    // when nothing was written.
    if (answer.empty()) {
        if (ran->signal_code)
            return std::unexpected("Security scanner was terminated by signal: " + signal_name(*ran->signal_code));
        return std::unexpected("Security scanner failed with exit code: " + std::to_string(ran->exit_code.value_or(1)));
    }
    JsonParse parsed = parse_json_value(answer);
    if (!parsed.value || parsed.value->kind != JsonValue::Kind::object)
        return std::unexpected(std::string("Security scanner failed"));
    const JsonValue& message = *parsed.value;
    const JsonValue* type = message.member("type");
    // Only "error" is singled out; a message of any other type is read as a result and has to pass
    // the checks below.
    if (type && type->kind == JsonValue::Kind::string && type->text == "error") {
        const JsonValue* code = message.member("code");
        if (!code)
            return std::unexpected(std::string("Security scanner error missing 'code' field"));
        if (code->kind != JsonValue::Kind::string)
            return std::unexpected(std::string("Security scanner error 'code' must be a string"));
        const JsonValue* text = message.member("message");
        // A missing message, or one that is no string, leaves the detail empty rather than failing
        // in another way.
        const std::string detail = text && text->kind == JsonValue::Kind::string ? text->text : std::string();
        if (code->text == "MODULE_NOT_FOUND")
            return std::unexpected("Security scanner '" + scanner.import_text + "' could not be loaded: " + detail);
        if (code->text == "INVALID_SCANNER" || code->text == "INVALID_VERSION" || code->text == "INVALID_INPUT")
            return std::unexpected("Security scanner error: " + detail);
        if (code->text == "SCAN_FAILED")
            return std::unexpected("Security scanner failed: " + detail);
        return std::unexpected("Unknown security scanner error code: " + code->text);
    }
    const JsonValue* advisories = message.member("advisories");
    // JSON.stringify drops undefined, so a scan that returns nothing arrives without this field
    // and ends here. One that returns null arrives with the field and fails the array check
    // instead.
    if (!advisories)
        return std::unexpected(std::string("Security scanner result missing 'advisories' field"));
    if (advisories->kind != JsonValue::Kind::array)
        return std::unexpected(std::string("Security scanner result 'advisories' field must be an array"));
    ScanReport report;
    for (size_t i = 0; i < advisories->items.size(); i++) {
        const JsonValue& item = advisories->items[i];
        // One malformed advisory rejects the whole report, so a caller never gets a partial one.
        // The index in the message counts from 0.
        const std::string at = "Security advisory at index " + std::to_string(i);
        if (item.kind != JsonValue::Kind::object)
            return std::unexpected(at + " must be an object");
        ScanAdvisory advisory;
        const JsonValue* level = item.member("level");
        if (!level || level->kind != JsonValue::Kind::string || (level->text != "fatal" && level->text != "warn"))
            return std::unexpected(at + " 'level' field must be \"fatal\" or \"warn\"");
        advisory.fatal = level->text == "fatal";
        const JsonValue* package = item.member("package");
        if (!package || package->kind != JsonValue::Kind::string)
            return std::unexpected(at + " 'package' field must be a string");
        advisory.package = package->text;
        // Both fields are optional and handled alike: missing and null leave the field unset, a
        // string fills it, and any other kind is an error.
        for (auto [key, field] : {std::pair {"description", &advisory.description}, std::pair {"url", &advisory.url}}) {
            const JsonValue* value = item.member(key);
            if (!value || value->kind == JsonValue::Kind::null)
                continue;
            if (value->kind != JsonValue::Kind::string)
                return std::unexpected(at + " '" + key + "' field must be a string or null");
            *field = value->text;
        }
        report.advisories.push_back(std::move(advisory));
    }
    return report;
}

// Prints a block per advisory in the scanner's order, then a line of totals.
std::string advisories_text(const ScanReport& report, const std::vector<ScanPackage>& packages, bool colors)
{
    // Values are written as they are, so a description cannot colour or move anything.
    auto paint = [colors](const char* code, std::string_view text) {
        // Each painted piece ends with a full reset, so pieces can stand side by side but not
        // inside one another: an inner reset would end the outer colour too.
        return colors ? std::string("\x1b[") + code + "m" + std::string(text) + "\x1b[0m" : std::string(text);
    };
    std::string out;
    for (const ScanAdvisory& advisory : report.advisories) {
        out += advisory.fatal ? paint("31", "FATAL") : paint("33", "WARNING");
        out += ": " + paint("1", advisory.package) + "\n";
        // The match is by name alone, so a package present in two versions gets two lines. An
        // advisory naming a package outside the list gets none.
        for (const ScanPackage& package : packages) {
            if (package.name != advisory.package)
                continue;
            std::string path = "via ";
            for (const std::string& step : package.via)
                path += step + " › ";
            out += "  " + paint("2", path + package.name + "@" + package.version) + "\n";
        }
        if (advisory.description)
            out += "  " + *advisory.description + "\n";
        if (advisory.url)
            out += "  " + paint("36", *advisory.url) + "\n";
        out += "\n";
    }
    const size_t fatal = report.fatal_count();
    // Whatever is not fatal is a warning, since only those two levels were accepted on reading.
    const size_t warnings = report.advisories.size() - fatal;
    // The totals appear even for an empty report, as "0 advisories (0 fatal, 0 warnings)"; a
    // single fatal one gives "1 advisory (1 fatal, 0 warnings)".
    out += paint("1", std::to_string(report.advisories.size()) + (report.advisories.size() == 1 ? " advisory" : " advisories"));
    out += " (" + paint("31", std::to_string(fatal) + " fatal") + ", "
        + paint("33", std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings")) + ")\n";
    return out;
}

} // namespace kiv::install
