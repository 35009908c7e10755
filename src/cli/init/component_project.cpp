#include "cli/init/component_project.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/identifier.h"
#include "bundler/bundle_graph.h"
#include "cli/commands.h"
#include "cli/entry_exit.h"
#include "cli/init/init_templates.h"
#include "cli/run_command.h"
#include "resolver/builtin_module_names.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/process_facts.h"
#include "sys/sys_error.h"

namespace kiv::cli::ComponentProject {

namespace {

constexpr std::string_view export_placeholder = "REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT";
constexpr std::string_view base_placeholder = "REPLACE_ME_WITH_YOUR_APP_BASE_NAME";
constexpr std::string_view file_placeholder = "REPLACE_ME_WITH_YOUR_APP_FILE_NAME";

// Substrings that make a class list Tailwind's.
constexpr std::string_view tailwind_markers[] = {"bg-", "text-", "p-", "m-", "flex", "grid", "gap-", "border", "rounded", "shadow",
    "hover:", "focus:", "dark:", "sm:", "md:", "lg:", "xl:", "w-", "h-", "space-", "items-", "justify-", "font-"};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool has_marker(std::string_view classes)
{
    for (std::string_view marker : tailwind_markers) {
        if (classes.find(marker) != std::string_view::npos)
            return true;
    }
    return false;
}

// Characters that cannot be in an identifier become "_", and one that cannot begin it gets "_"
// in front.
std::string valid_identifier(std::string_view name)
{
    std::string out;
    for (char c : name) {
        const bool word = is_upper(c) || is_lower(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
        out += word ? c : '_';
    }
    if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
        out.insert(out.begin(), '_');
    return out;
}

// "my-card" -> "MyCard": runs of spaces, "-" and "_" dropped, the letter after each one and the
// first letter upper-cased; leading characters that cannot begin an identifier dropped.
std::string pascal_case(std::string_view name)
{
    std::string out;
    bool upper_next = true;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') {
            upper_next = true;
            continue;
        }
        if (out.empty() && !(is_upper(c) || is_lower(c) || c == '$'))
            continue;
        out += upper_next && is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
        upper_next = false;
    }
    return out;
}

std::string_view last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view without_extension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

[[noreturn]] void fail_with_errno(int error, const std::string& what)
{
    exit_with(false, markup("<r><red>") + std::string(SystemErrno::name(error)) + markup("<r>") + ": " + what + "\n", 1);
}

struct TemplateFile {
    std::string_view path;
    std::string_view contents;
    std::string_view label;
    // Written only when missing.
    bool only_when_missing = false;
};

constexpr std::string_view build_script = R"~(import { rm } from "node:fs/promises";
import path from "node:path";
import tailwind from "kiv-plugin-tailwind";

// A production build of every page of this folder into dist/.
const outdir = path.join(import.meta.dir, "dist");
await rm(outdir, { recursive: true, force: true });
const pages = [...new Kiv.Glob("*.html").scanSync(import.meta.dir)].map((page) => path.join(import.meta.dir, page));
const result = await Kiv.build({
  entrypoints: pages,
  outdir,
  plugins: [tailwind],
  minify: true,
  target: "browser",
  sourcemap: "linked",
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
});
if (!result.success) {
  for (const message of result.logs) console.error(message);
  process.exit(1);
}
for (const output of result.outputs) {
  console.log(`${path.relative(process.cwd(), output.path)}  ${(output.size / 1024).toFixed(1)} KB`);
}
)~";

constexpr std::string_view plain_build_note = R"~(// A production build of the page into dist/ (what `kiv run build` does from the command line).
const result = await Kiv.build({
  entrypoints: [import.meta.dir + "/REPLACE_ME_WITH_YOUR_APP_BASE_NAME.html"],
  outdir: import.meta.dir + "/dist",
  minify: true,
  target: "browser",
  sourcemap: "linked",
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
});
if (!result.success) {
  for (const message of result.logs) console.error(message);
  process.exit(1);
}
for (const output of result.outputs) console.log(`${output.path}  ${(output.size / 1024).toFixed(1)} KB`);
)~";

constexpr std::string_view page_html = R"~(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>REPLACE_ME_WITH_YOUR_APP_BASE_NAME | Powered by Kiv</title>
    <link rel="stylesheet" href="./REPLACE_ME_WITH_YOUR_APP_BASE_NAME.css" />
  </head>
  <body>
    <div id="root"></div>
    <script type="module" src="./REPLACE_ME_WITH_YOUR_APP_BASE_NAME.client.tsx"></script>
  </body>
</html>
)~";

constexpr std::string_view client_tsx = R"~(import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT from "./REPLACE_ME_WITH_YOUR_APP_BASE_NAME";

const element = document.getElementById("root")!;
const app = (
  <StrictMode>
    <REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT />
  </StrictMode>
);

if (import.meta.hot) {
  // Hot reloading keeps the root between updates.
  const root = (import.meta.hot.data.root ??= createRoot(element));
  root.render(app);
} else {
  createRoot(element).render(app);
}
)~";

// The client of a component exported by name rather than as the default.
constexpr std::string_view named_client_import = "import { REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT } from";

constexpr std::string_view tailwind_css = "@import \"tailwindcss\";\n";
constexpr std::string_view shadcn_page_css = "@import \"@/styles/globals.css\";\n";
constexpr std::string_view plain_css = R"~(*,
*::before,
*::after {
  box-sizing: border-box;
}

body {
  margin: 0;
  font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  line-height: 1.5;
}

#root {
  width: 100%;
  min-height: 100vh;
}

code,
pre {
  font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
}
)~";

constexpr std::string_view kivfig_toml = R"~([serve.static]
plugins = ["kiv-plugin-tailwind"]
)~";

constexpr std::string_view tailwind_package_json = R"~({
  "name": "react-tailwind-spa",
  "version": "0.0.1",
  "private": true,
  "scripts": {
    "dev": "kiv ./REPLACE_ME_WITH_YOUR_APP_FILE_NAME.html",
    "build": "kiv ./REPLACE_ME_WITH_YOUR_APP_FILE_NAME.build.ts"
  }
}
)~";

constexpr std::string_view plain_package_json = R"~({
  "name": "react-spa",
  "version": "0.0.1",
  "private": true,
  "scripts": {
    "dev": "kiv ./REPLACE_ME_WITH_YOUR_APP_FILE_NAME.html",
    "build": "kiv build --target=browser ./REPLACE_ME_WITH_YOUR_APP_FILE_NAME.html --outdir dist"
  }
}
)~";

constexpr std::string_view shadcn_tsconfig = R"~({
  "compilerOptions": {
    "lib": ["ESNext", "DOM", "DOM.Iterable"],
    "target": "ESNext",
    "module": "Preserve",
    "moduleDetection": "force",
    "jsx": "react-jsx",
    "moduleResolution": "bundler",
    "allowImportingTsExtensions": true,
    "verbatimModuleSyntax": true,
    "noEmit": true,
    "strict": true,
    "skipLibCheck": true,
    "types": ["kiv", "react"],
    "baseUrl": ".",
    "paths": {
      "@/*": ["./*"]
    }
  }
}
)~";

constexpr std::string_view index_css = "@import \"./styles/globals.css\";\n";

// The texts `kiv init --react=shadcn` writes for the same roles.
std::string_view shadcn_template_text(std::string_view path)
{
    for (const init::TemplateFile& file : init::react_shadcn_files()) {
        if (file.path == path)
            return file.contents;
    }
    return {};
}

std::vector<TemplateFile> template_files(Variant variant)
{
    const std::string_view build = "REPLACE_ME_WITH_YOUR_APP_FILE_NAME.build.ts", page = "REPLACE_ME_WITH_YOUR_APP_FILE_NAME.html",
                           client = "REPLACE_ME_WITH_YOUR_APP_FILE_NAME.client.tsx", css = "REPLACE_ME_WITH_YOUR_APP_FILE_NAME.css";
    switch (variant) {
    case Variant::react_tailwind:
        return {{build, build_script, "build"}, {css, tailwind_css, "css"}, {page, page_html, "html"}, {client, client_tsx, "kiv"},
            {"kivfig.toml", kivfig_toml, "kiv", true}, {"package.json", tailwind_package_json, "npm", true}};
    case Variant::react:
        return {{build, plain_build_note, "build"}, {css, plain_css, "css", true}, {page, page_html, "html"}, {client, client_tsx, "kiv"},
            {"package.json", plain_package_json, "npm", true}};
    case Variant::react_shadcn:
        return {{"lib/utils.ts", shadcn_template_text("src/lib/utils.ts"), "shadcn"}, {"index.css", index_css, "shadcn"},
            {build, build_script, "kiv"}, {client, client_tsx, "kiv"}, {css, shadcn_page_css, "css"}, {page, page_html, "html"},
            {"styles/globals.css", shadcn_template_text("styles/globals.css"), "shadcn"}, {"kivfig.toml", kivfig_toml, "kiv", true},
            {"package.json", tailwind_package_json, "npm", true}, {"tsconfig.json", shadcn_tsconfig, "tsc", true},
            {"components.json", shadcn_template_text("components.json"), "shadcn", true}};
    }
    return {};
}

constexpr std::string_view variant_names[] = {"React + Tailwind", "React", "React + shadcn/ui + Tailwind"};

// Runs this executable with `arguments` in `directory`, inherited streams; a failure or a failing
// status ends the process (`what` names the step).
void run_self(std::vector<std::string> arguments, const std::string& directory, std::string_view what)
{
    const auto self = self_exe_path();
    if (!self)
        exit_with(false, error_line(std::string(AnyError::name(self.error())) + ": " + std::string(what)), 1);
    arguments.insert(arguments.begin(), std::string(*self));
    Output::flush();
    const auto waited = RunCommand::run_and_wait(std::string(*self), arguments, directory);
    if (!waited)
        fail_with_errno(waited.error(), std::string(what));
    const int status = *waited;
    if (WIFSIGNALED(status))
        Global::exit(static_cast<uint8_t>(128 + WTERMSIG(status)));
    if (!WIFEXITED(status))
        Global::exit(1);
    if (WEXITSTATUS(status) != 0)
        Global::exit(static_cast<uint8_t>(WEXITSTATUS(status)));
}

} // namespace

std::string choose_export(const std::vector<std::string_view>& exports, std::string_view entry_path)
{
    if (exports.empty())
        return {};
    auto has = [&](std::string_view name) { return std::find(exports.begin(), exports.end(), name) != exports.end(); };
    if (has("default"))
        return "default";
    if (exports.size() == 1)
        return std::string(exports[0]);
    std::string_view name = without_extension(last_component(entry_path));
    if (name == "index") {
        std::string_view folder = entry_path.substr(0, entry_path.rfind('/') == std::string_view::npos ? 0 : entry_path.rfind('/'));
        name = last_component(folder);
    }
    std::vector<std::string> candidates;
    if (!name.empty() && is_upper(name[0])) {
        if (is_identifier(name))
            candidates.emplace_back(name);
    } else if (!name.empty() && is_lower(name[0])) {
        std::string upper(name);
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        if (is_identifier(upper))
            candidates.push_back(upper);
        std::string pascal = pascal_case(name);
        candidates.push_back(pascal);
        if (pascal.size() > 1) {
            std::string lowered = pascal;
            for (size_t i = 1; i < lowered.size(); i++) {
                if (is_upper(lowered[i]))
                    lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
            }
            candidates.push_back(lowered);
        }
    }
    candidates.push_back(valid_identifier(name));
    for (const std::string& candidate : candidates) {
        if (has(candidate))
            return candidate;
    }
    for (std::string_view name_of_export : exports) {
        if (!name_of_export.empty() && is_upper(name_of_export[0]))
            return std::string(name_of_export);
    }
    return std::string(exports[0]);
}

bool uses_tailwind_classes(const ScannedFile& file)
{
    const std::string_view text = file.text;
    if (file.kind == ScannedFile::Kind::jsx) {
        for (size_t at = text.find("className="); at != std::string_view::npos; at = text.find("className=", at + 1)) {
            const size_t open = at + 10;
            if (open >= text.size() || (text[open] != '"' && text[open] != '\''))
                continue;
            const size_t close = text.find(text[open], open + 1);
            if (close == std::string_view::npos)
                break;
            if (has_marker(text.substr(open + 1, close - open - 1)))
                return true;
        }
    }
    if (file.kind == ScannedFile::Kind::html) {
        for (size_t at = text.find("class"); at != std::string_view::npos; at = text.find("class", at + 1)) {
            size_t open = at + 5;
            while (open < text.size() && (text[open] == ' ' || text[open] == '='))
                open++;
            if (open == at + 5 || open >= text.size() || (text[open] != '"' && text[open] != '\''))
                continue;
            const std::string_view value = text.substr(open + 1, 1000);
            if (has_marker(value.substr(0, value.find(text[open]))))
                return true;
        }
    }
    return false;
}

std::string package_of_import(std::string_view path)
{
    if (path.empty() || path[0] == '.' || path[0] == '/' || path.starts_with("@/") || path.starts_with("node:") || path.starts_with("kiv:")
        || path.find(':') != std::string_view::npos)
        return {};
    size_t end = path.find('/');
    if (path[0] == '@') {
        if (end == std::string_view::npos || end == 1)
            return {};
        end = path.find('/', end + 1);
    }
    const std::string_view name = path.substr(0, end);
    if (builtin_modules::is_builtin_module(name))
        return {};
    return std::string(name);
}

Analysis analyze(const std::vector<ScannedFile>& files, size_t entry, std::string_view entry_path)
{
    Analysis analysis;
    if (entry < files.size() && files[entry].kind == ScannedFile::Kind::jsx)
        analysis.export_name = choose_export(files[entry].exports, entry_path);
    std::vector<std::string> packages;
    auto add = [](std::vector<std::string>& list, std::string name) {
        if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(std::move(name));
    };
    for (const ScannedFile& file : files) {
        for (std::string_view path : file.imports) {
            add(packages, package_of_import(path));
            if (path.size() > 16 && path.starts_with("@/components/ui/"))
                add(analysis.ui_components, std::string(path.substr(16)));
        }
    }
    // shadcn/ui components are styled with Tailwind: a project that uses them needs it even when
    // the file's own classes say nothing.
    analysis.tailwind = !analysis.ui_components.empty() || std::find(packages.begin(), packages.end(), "tailwindcss") != packages.end()
        || std::find(packages.begin(), packages.end(), "kiv-plugin-tailwind") != packages.end();
    for (size_t i = 0; i < files.size() && !analysis.tailwind; i++)
        analysis.tailwind = uses_tailwind_classes(files[i]);
    if (analysis.tailwind) {
        add(packages, "tailwindcss");
        add(packages, "kiv-plugin-tailwind");
    }
    if (!analysis.ui_components.empty()) {
        for (const char* name : {"tw-animate-css", "class-variance-authority", "clsx", "tailwind-merge", "lucide-react"})
            add(packages, name);
    }
    std::erase_if(packages, [](const std::string& name) { return name == "react" || name == "react-dom"; });
    packages.push_back("react-dom@19");
    packages.push_back("react@19");
    analysis.dependencies = std::move(packages);
    return analysis;
}

std::string fill_placeholders(std::string_view text, std::string_view base, std::string_view file, std::string_view export_name)
{
    std::string out(text);
    for (const auto& [placeholder, value] : {std::pair {export_placeholder, export_name}, {base_placeholder, base}, {file_placeholder, file}}) {
        for (size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
            out.replace(at, placeholder.size(), value);
    }
    return out;
}

bundler::BundleGraph scan_imports(std::vector<std::string> files, const std::string& working_dir, bundler::Target target)
{
    bundler::BuildOptions options;
    options.entry_points = std::move(files);
    options.working_dir = working_dir;
    options.target = target;
    options.packages_external = true;
    options.in_memory = true;
    bundler::BundleGraph graph = bundler::scan_bundle_graph(std::move(options));
    if (graph.log.has_errors()) {
        print_log(graph.log);
        Global::exit(1);
    }
    return graph;
}

void create(const std::string& component_file, const std::string& working_dir)
{
    const std::string component_path = std::filesystem::path(component_file).lexically_normal().string();
    // 1. The component and everything it imports, parsed; packages stay imports.
    bundler::BundleGraph graph = scan_imports({component_path}, working_dir, bundler::Target::browser);
    std::vector<ScannedFile> files;
    size_t entry = SIZE_MAX;
    for (size_t i = 1; i < graph.files.size(); i++) {
        const bundler::InputFile& input = graph.files[i];
        ScannedFile scanned;
        scanned.text = input.source.contents;
        switch (input.loader) {
        case ast::Loader::jsx:
        case ast::Loader::tsx:
            scanned.kind = ScannedFile::Kind::jsx;
            break;
        case ast::Loader::js:
        case ast::Loader::ts:
            scanned.kind = ScannedFile::Kind::script;
            break;
        case ast::Loader::html:
            scanned.kind = ScannedFile::Kind::html;
            break;
        default:
            break;
        }
        if (input.tree && scanned.kind != ScannedFile::Kind::other) {
            for (const auto& record : input.tree->import_records)
                scanned.imports.push_back(record.path);
            for (const auto& [name, value] : input.tree->named_exports)
                scanned.exports.push_back(name);
        }
        if (input.has(bundler::file_is_entry_point) && entry == SIZE_MAX)
            entry = files.size();
        files.push_back(std::move(scanned));
    }
    const Analysis analysis = analyze(files, entry, component_path);
    if (analysis.export_name.empty()) {
        exit_with(false, error_line(markup("No component export found in <b>") + component_path + markup("<r>"))
                + "\nPlease add an export to your file. For example:\n\n   export default function MyApp() {\n     return <div>Hello World</div>;\n   };\n\n",
            1);
    }

    // 2. The project's files; what is there with the same bytes, and a package.json, a kivfig.toml
    // and the like that exist, stay as they are.
    const std::string_view base = without_extension(last_component(component_path));
    std::string file = component_path.starts_with(working_dir + "/") ? component_path.substr(working_dir.size() + 1) : component_path;
    file = std::string(without_extension(file));
    if (file.empty())
        file = ".";
    const Variant variant = analysis.variant();
    std::vector<std::pair<std::string, std::string_view>> written;
    for (const TemplateFile& entry_file : template_files(variant)) {
        const std::string path = fill_placeholders(entry_file.path, base, file, analysis.export_name);
        const std::string full = working_dir + "/" + path;
        if (entry_file.only_when_missing && ::access(full.c_str(), F_OK) == 0)
            continue;
        std::string contents = fill_placeholders(entry_file.contents, base, file, analysis.export_name);
        // A component exported by name is imported by that name.
        if (analysis.export_name != "default" && path.ends_with(".client.tsx")) {
            const std::string default_import = fill_placeholders("import REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT from", base, file, analysis.export_name);
            if (const size_t at = contents.find(default_import); at != std::string::npos)
                contents.replace(at, default_import.size(), fill_placeholders(named_client_import, base, file, analysis.export_name));
        } else if (path.ends_with(".client.tsx")) {
            // The default export is mounted as the component "App".
            contents = fill_placeholders(entry_file.contents, base, file, "App");
        }
        if (Maybe<std::string> existing = sys::read_file_at(AT_FDCWD, full); existing && *existing == contents)
            continue;
        if (const size_t slash = full.rfind('/'); slash != std::string::npos && slash > working_dir.size())
            (void)sys::make_path_at(AT_FDCWD, full.substr(0, slash), 0755);
        if (auto wrote = sys::write_file_at(AT_FDCWD, full, contents); !wrote)
            fail_with_errno(wrote.error().errnum, "failed to create " + path);
        written.emplace_back(path, entry_file.label);
    }
    size_t widest = 0;
    for (const auto& [path, label] : written)
        widest = std::max(widest, path.size());
    std::string listing;
    for (const auto& [path, label] : written)
        listing += markup("<r><green> create <r> ", false) + path + std::string(widest - path.size() + 3, ' ') + markup("<d>", false)
            + std::string(label) + markup("<r>", false) + "\n";
    if (!written.empty())
        listing += "\n";
    listing += markup("<r><b>📦 Auto-installing ", false) + std::to_string(analysis.dependencies.size() + 3) + " detected dependencies"
        + markup("<r>", false) + "\n";
    Output::write_str(true, listing);

    // 3. Dependencies, and the shadcn/ui components the file uses.
    std::vector<std::string> install {"install", "--only-missing"};
    install.insert(install.end(), analysis.dependencies.begin(), analysis.dependencies.end());
    run_self(install, working_dir, "failed to install dependencies");
    run_self({"add", "--only-missing", "-d", "@types/kiv", "@types/react@19", "@types/react-dom@19"}, working_dir, "failed to install dependencies");
    if (variant == Variant::react_shadcn) {
        Output::write_str(true, "\n" + markup("<r><b>😎 Setting up shadcn/ui components<r>", false) + "\n");
        std::vector<std::string> shadcn {"x", "shadcn@canary", "add"};
        if (file.find("/src") != std::string::npos)
            shadcn.emplace_back("--src-dir");
        shadcn.emplace_back("-y");
        shadcn.emplace_back("--");
        shadcn.insert(shadcn.end(), analysis.ui_components.begin(), analysis.ui_components.end());
        run_self(shadcn, working_dir, "failed to add shadcn components");
    }
    if (!written.empty()) {
        Output::write_str(true, markup("<r><d>--------------------------------<r>\n✨ <b>", false) + std::string(variant_names[static_cast<size_t>(variant)])
                + markup("<r> project configured\n\n<b><cyan>Development<r><d> - frontend dev server with hot reload<r>\n\n  <cyan>kiv dev<r>\n\n"
                         "<b><green>Production<r><d> - build optimized assets<r>\n\n  <green>kiv run build<r>\n\n<blue>Happy kivving! 🐇<r>\n",
                    false));
    }

    // 4. The development server, whose status ends this command.
    const auto self = self_exe_path();
    if (!self)
        exit_with(false, error_line("failed to start app"), 1);
    Output::flush();
    const auto waited = RunCommand::run_and_wait(std::string(*self), {std::string(*self), "dev"}, working_dir);
    if (!waited)
        fail_with_errno(waited.error(), "failed to start app");
    if (WIFSIGNALED(*waited))
        Global::exit(static_cast<uint8_t>(128 + WTERMSIG(*waited)));
    Global::exit(WIFEXITED(*waited) ? static_cast<uint8_t>(WEXITSTATUS(*waited)) : 1);
}

} // namespace kiv::cli::ComponentProject
