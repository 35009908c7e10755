// The reader of kivfig.toml trees: keys read in a fixed order whatever their order in the file, the
// first rejected value ends the read with "Invalid Kivfig", and every kept string is copied out.

#include "cli/config/kivfig.h"

#include <atomic>
#include <cmath>

#include "startup/crash_report.h"
#include "sys/process_settings.h"
#include "sys/usage_counters.h"

namespace kiv::cli::Kivfig {

using ast::Expr;
using ast::ExprTag;
using Command::Tag;

namespace {

std::atomic<AnyErrorCode> invalid_cell { 0 };

// Lookup in a table; a value that is not a table finds nothing.
std::optional<Expr> get(Expr table, std::string_view key)
{
    if (!table.is(ExprTag::e_object))
        return std::nullopt;
    auto found = table.as<ast::EObject>()->get(key);
    if (!found)
        return std::nullopt;
    return found->expr;
}

uint64_t truncate_u64(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

uint32_t truncate_u32(double value)
{
    uint64_t v = truncate_u64(value);
    return static_cast<uint32_t>(v); // truncated to 32 bits
}

bool is_package_path(std::string_view path)
{
    if (path.starts_with('/'))
        return false;
    if (path == "." || path == ".." || path.starts_with("./") || path.starts_with("../"))
        return false;
    return true;
}

} // namespace

AnyErrorCode invalid_code() { return AnyError::set_from_name(invalid_cell, "Invalid Kivfig"); }

// The reader's checks and small value readers share the reader record.
struct Parser {
    Reader& r;

    std::string_view text(Expr e) const { return e.as<ast::EString>()->slice(r.heap); }

    AnyErrorCode add_error(int32_t loc, std::string_view message)
    {
        r.log->add_message(logger::Kind::error, r.source, logger::Range { loc, 0 }, std::string(message), {}, false,
                           true);
        return invalid_code();
    }
    AnyErrorCode expect_type(Expr e, ExprTag expected)
    {
        if (e.is(expected))
            return 0;
        std::string message = "expected ";
        message += ast::tag_name(expected);
        message += " but received ";
        message += ast::tag_name(e.tag);
        return add_error(e.loc, message);
    }
    AnyErrorCode expect_string(Expr e)
    {
        if (e.is(ExprTag::e_string))
            return 0;
        return add_error(e.loc, std::string("expected string but received ") + std::string(ast::tag_name(e.tag)));
    }

    AnyErrorCode parse_log_level(Expr e, int32_t& level)
    {
        if (AnyErrorCode code = expect_string(e))
            return code;
        std::string_view t = text(e);
        if (t == "error")
            level = 1;
        else if (t == "warn")
            level = 2;
        else if (t == "info")
            level = 4;
        else if (t == "debug")
            level = 5;
        else
            return add_error(e.loc, "Invalid log level, must be one of debug, error, or warn");
        return 0;
    }

    AnyErrorCode parse_preload(Expr e)
    {
        Command::Context& c = *r.context;
        if (e.is(ExprTag::e_string)) {
            std::string_view t = text(e);
            if (!t.empty())
                c.preloads = { std::string(t) };
            return 0;
        }
        if (e.is(ExprTag::e_array)) {
            std::vector<std::string> list;
            for (const Expr& item : e.as<ast::EArray>()->items) {
                if (AnyErrorCode code = expect_string(item))
                    return code;
                std::string_view t = text(item);
                if (!t.empty())
                    list.emplace_back(t);
            }
            c.preloads = std::move(list);
            return 0;
        }
        if (e.is(ExprTag::e_null))
            return 0;
        return add_error(e.loc, "Expected preload to be an array");
    }

    AnyErrorCode parse_define(Expr e, StringPairs& out)
    {
        if (AnyErrorCode code = expect_type(e, ExprTag::e_object))
            return code;
        StringPairs pairs;
        for (const ast::Property& p : e.as<ast::EObject>()->properties) {
            if (!p.key.is(ExprTag::e_string) || !p.value.is(ExprTag::e_string))
                continue;
            pairs.keys.emplace_back(text(p.key));
            pairs.values.emplace_back(text(p.value));
        }
        out = std::move(pairs);
        return 0;
    }

    // A string or an array of strings into a list.
    AnyErrorCode string_list(Expr e, std::vector<std::string>& out, std::string_view wrong_kind)
    {
        std::vector<std::string> list;
        if (e.is(ExprTag::e_string)) {
            list.emplace_back(text(e));
        } else if (e.is(ExprTag::e_array)) {
            for (const Expr& item : e.as<ast::EArray>()->items) {
                if (AnyErrorCode code = expect_string(item))
                    return code;
                list.emplace_back(text(item));
            }
        } else if (wrong_kind.empty()) {
            return expect_string(e);
        } else {
            return add_error(e.loc, wrong_kind);
        }
        out = std::move(list);
        return 0;
    }

    AnyErrorCode common_keys();
    AnyErrorCode run_keys();
    AnyErrorCode run_and_console();
    AnyErrorCode last_keys(Tag tag);
    AnyErrorCode serve_static(Expr table);
    AnyErrorCode install_section(Expr install);
    AnyErrorCode test_section(Expr test);
    AnyErrorCode parse_registry(Expr e, RegistryEntry& out);
};

AnyErrorCode Parser::common_keys()
{
    Command::Context& c = *r.context;
    if (auto v = get(r.root, "logLevel"))
        if (AnyErrorCode code = parse_log_level(*v, c.args.log_level))
            return code;
    if (auto v = get(r.root, "define")) {
        StringPairs pairs;
        if (AnyErrorCode code = parse_define(*v, pairs))
            return code;
        c.args.define = std::move(pairs);
    }
    if (auto v = get(r.root, "origin")) {
        if (AnyErrorCode code = expect_string(*v))
            return code;
        c.args.origin = std::string(text(*v));
    }
    if (auto v = get(r.root, "env")) {
        if (v->is(ExprTag::e_null) || (v->is(ExprTag::e_boolean) && !v->boolean_value())) {
            c.args.disable_default_env_files = true;
        } else if (v->is(ExprTag::e_boolean)) {
        } else if (v->is(ExprTag::e_object)) {
            if (auto file = get(*v, "file")) {
                if (file->is(ExprTag::e_null) || (file->is(ExprTag::e_boolean) && !file->boolean_value()))
                    c.args.disable_default_env_files = true;
                else if (!file->is(ExprTag::e_boolean))
                    return add_error(file->loc, "Expected 'file' to be a boolean or null");
            }
        } else {
            return add_error(v->loc, "Expected 'env' to be a boolean, null, or an object");
        }
    }
    return 0;
}

AnyErrorCode Parser::run_keys()
{
    Command::Context& c = *r.context;
    if (auto serve = get(r.root, "serve")) {
        if (auto port = get(*serve, "port")) {
            if (AnyErrorCode code = expect_type(*port, ExprTag::e_number))
                return code;
            uint64_t value = truncate_u64(port->number_value());
            if (value == 0)
                value = 3000;
            if (value >= 65535)
                value = 65535;
            c.args.port = static_cast<uint16_t>(value);
        }
    }
    if (auto v = get(r.root, "preload"))
        if (AnyErrorCode code = parse_preload(*v))
            return code;
    if (auto v = get(r.root, "telemetry")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_boolean))
            return code;
        crash_handler::telemetry_decision.store(v->boolean_value() ? 0 : 1);
    }
    if (auto v = get(r.root, "smol")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_boolean))
            return code;
        c.smol = v->boolean_value();
    }
    return 0;
}

AnyErrorCode Parser::run_and_console()
{
    Command::Context& c = *r.context;
    if (auto install = get(r.root, "install"); install && install->is(ExprTag::e_object))
        if (AnyErrorCode code = install_section(*install))
            return code;
    if (auto run = get(r.root, "run"); run && run->is(ExprTag::e_object)) {
        auto boolean = [&](std::string_view key, auto apply) -> AnyErrorCode {
            if (auto v = get(*run, key)) {
                if (!v->is(ExprTag::e_boolean))
                    return add_error(v->loc, "Expected boolean");
                apply(v->boolean_value());
            }
            return 0;
        };
        if (AnyErrorCode code = boolean("silent", [&](bool b) { c.silent = b; }))
            return code;
        if (auto v = get(*run, "elide-lines")) {
            if (!v->is(ExprTag::e_number))
                return add_error(v->loc, "Expected number");
            c.elide_lines = truncate_u64(v->number_value());
        }
        if (auto v = get(*run, "shell")) {
            if (!v->is(ExprTag::e_string))
                return add_error(v->loc, "Expected string");
            std::string_view t = text(*v);
            if (t == "kiv")
                c.use_system_shell = false;
            else if (t == "system")
                c.use_system_shell = true;
            else
                return add_error(v->loc, "Invalid shell, only 'kiv' and 'system' are supported");
        }
        if (AnyErrorCode code = boolean("kiv", [&](bool b) { c.force_kiv_runtime = b; }))
            return code;
        if (AnyErrorCode code = boolean("noOrphans", [&](bool b) {
                if (b)
                    process_settings::no_orphans_requested.store(true);
            }))
            return code;
    }
    if (auto console = get(r.root, "console");
        console && console->is(ExprTag::e_object) && !console->as<ast::EObject>()->properties.empty()) {
        if (auto v = get(*console, "depth")) {
            if (!v->is(ExprTag::e_number))
                return add_error(v->loc, "Expected number");
            uint64_t depth = truncate_u64(v->number_value());
            if (depth == 0 || depth >= 65535)
                depth = 65535;
            c.console_depth = static_cast<uint16_t>(depth);
        }
    }
    return 0;
}

AnyErrorCode Parser::serve_static(Expr table)
{
    Command::Context& c = *r.context;
    ServeStaticOptions& o = c.serve_static ? *c.serve_static : c.serve_static.emplace();
    o.config_path = std::string(r.source->path_text);
    if (auto v = get(table, "plugins")) {
        std::vector<std::string> list;
        if (AnyErrorCode code = string_list(*v, list, {}))
            return code;
        o.plugins = std::move(list);
    }
    if (auto v = get(table, "hmr"); v && v->is(ExprTag::e_boolean))
        o.hmr = v->boolean_value();
    if (auto v = get(table, "minify")) {
        if (v->is(ExprTag::e_boolean)) {
            o.minify_syntax = o.minify_whitespace = o.minify_identifiers = v->boolean_value();
        } else if (v->is(ExprTag::e_object)) {
            auto flag = [&](std::string_view key, bool& field) {
                if (auto f = get(*v, key))
                    field = f->is(ExprTag::e_boolean) && f->boolean_value();
            };
            flag("syntax", o.minify_syntax);
            flag("whitespace", o.minify_whitespace);
            flag("identifiers", o.minify_identifiers);
        } else {
            return add_error(v->loc, "Expected minify to be boolean or object");
        }
    }
    if (auto v = get(table, "define")) {
        StringPairs pairs;
        if (AnyErrorCode code = parse_define(*v, pairs))
            return code;
        o.define = std::move(pairs);
    }
    if (auto v = get(table, "publicPath"); v && v->is(ExprTag::e_string))
        o.public_path = std::string(text(*v));
    if (auto v = get(table, "env")) {
        std::string_view t = v->is(ExprTag::e_string) ? text(*v) : std::string_view();
        size_t star = t.find('*');
        if ((v->is(ExprTag::e_boolean) && v->boolean_value()) || t == "inline") {
            o.env_behavior = 3;
        } else if (v->is(ExprTag::e_boolean) || v->is(ExprTag::e_null) || t == "disable") {
            o.env_behavior = 4;
        } else if (v->is(ExprTag::e_string) && star != std::string_view::npos) {
            if (star == 0) {
                o.env_behavior = 3;
            } else {
                o.env_behavior = 2;
                o.env_prefix = std::string(t.substr(0, star));
            }
        } else {
            return add_error(v->loc,
                             "Invalid env behavior, must be 'inline', 'disable', or a string with a '*' character");
        }
    }
    return 0;
}

AnyErrorCode Parser::last_keys(Tag tag)
{
    Command::Context& c = *r.context;
    if (auto serve = get(r.root, "serve"))
        if (auto table = get(*serve, "static"); table && table->is(ExprTag::e_object))
            if (AnyErrorCode code = serve_static(*table))
                return code;
    if (tag == Tag::auto_command || tag == Tag::build || tag == Tag::run) {
        if (auto bundle = get(r.root, "bundle"); bundle && bundle->is(ExprTag::e_object)) {
            if (auto v = get(*bundle, "outdir")) {
                if (AnyErrorCode code = expect_string(*v))
                    return code;
                c.args.output_dir = std::string(text(*v));
            }
            if (tag == Tag::build) {
                if (auto v = get(*bundle, "logLevel"))
                    if (AnyErrorCode code = parse_log_level(*v, c.args.log_level))
                        return code;
                if (auto v = get(*bundle, "entryPoints")) {
                    if (AnyErrorCode code = expect_type(*v, ExprTag::e_array))
                        return code;
                    std::vector<std::string> list;
                    if (AnyErrorCode code = string_list(*v, list, {}))
                        return code;
                    c.args.entry_points = std::move(list);
                }
                if (auto v = get(*bundle, "packages")) {
                    if (AnyErrorCode code = expect_type(*v, ExprTag::e_object))
                        return code;
                    for (const ast::Property& p : v->as<ast::EObject>()->properties) {
                        if (!p.key.is(ExprTag::e_string))
                            continue;
                        std::string_view name = text(p.key);
                        if (!name.empty() && (name.starts_with('/') || !is_package_path(name)))
                            return add_error(p.key.loc, "Expected package name");
                        if (!p.value.is(ExprTag::e_boolean))
                            continue;
                        bool external = !p.value.boolean_value();
                        bool replaced = false;
                        for (auto& [existing, value] : c.bundle_packages)
                            if (existing == name) {
                                value = external;
                                replaced = true;
                            }
                        if (!replaced)
                            c.bundle_packages.emplace_back(std::string(name), external);
                    }
                }
            }
        }
    }

    // JSX: absent or non-string `jsx` counts as automatic with development on.
    uint8_t runtime = 1;
    bool development = true;
    if (auto v = get(r.root, "jsx"); v && v->is(ExprTag::e_string)) {
        std::string_view t = text(*v);
        if (t == "react-jsxDEV") {
        } else if (t == "react-jsx") {
            development = false;
        } else if (t == "react") {
            runtime = 2;
        } else if (t == "solid") {
            runtime = 3;
        } else {
            return add_error(v->loc,
                             "Invalid jsx runtime, only 'react', 'solid', 'react-jsx', and 'react-jsxDEV' are supported");
        }
    }
    auto jsx_text = [&](std::string_view key) -> std::string {
        if (auto v = get(r.root, key); v && v->is(ExprTag::e_string))
            return std::string(text(*v));
        return {};
    };
    std::string import_source = jsx_text("jsxImportSource"), fragment = jsx_text("jsxFragment"),
                factory = jsx_text("jsxFactory");
    if (!c.args.jsx) {
        JsxOptions jsx;
        jsx.factory = std::move(factory);
        jsx.fragment = std::move(fragment);
        jsx.import_source = std::move(import_source);
        c.args.jsx = std::move(jsx);
    } else {
        if (!factory.empty())
            c.args.jsx->factory = std::move(factory);
        if (!fragment.empty())
            c.args.jsx->fragment = std::move(fragment);
        if (!import_source.empty())
            c.args.jsx->import_source = std::move(import_source);
    }
    c.args.jsx->runtime = runtime;
    c.args.jsx->development = development;

    if (auto debug = get(r.root, "debug");
        debug && debug->is(ExprTag::e_object) && !debug->as<ast::EObject>()->properties.empty()) {
        if (auto v = get(*debug, "editor"); v && v->is(ExprTag::e_string))
            c.editor = std::string(text(*v));
    }

    if (auto v = get(r.root, "macros")) {
        if (v->is(ExprTag::e_boolean) && !v->boolean_value()) {
            c.macro_remap.table.clear();
            c.macro_remap.disabled = true;
        } else if (!v->is(ExprTag::e_boolean)) {
            c.macro_remap.table = parse_macros(*v, *r.log, *r.source, r.heap);
        }
    }

    if (auto v = get(r.root, "external")) {
        std::vector<std::string> list;
        if (AnyErrorCode code = string_list(*v, list, "Expected string or array"))
            return code;
        c.args.external = std::move(list);
    }

    if (auto v = get(r.root, "loader")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_object))
            return code;
        LoaderMap map;
        for (const ast::Property& p : v->as<ast::EObject>()->properties) {
            if (!p.key.is(ExprTag::e_string))
                continue;
            std::string_view key = text(p.key);
            if (key.empty())
                continue;
            if (key[0] != '.')
                return add_error(p.key.loc, "file extension for loader must start with a '.'");
            if (AnyErrorCode code = expect_string(p.value))
                return code;
            ast::Loader loader = ast::loader_from_name(text(p.value));
            if (loader == ast::Loader::none)
                return add_error(p.value.loc, "Invalid loader");
            if (loader == ast::Loader::jsonc)
                loader = ast::Loader::json;
            else if (loader == ast::Loader::kivsh)
                loader = ast::Loader::file;
            else if (loader == ast::Loader::sqlite_embedded)
                loader = ast::Loader::sqlite;
            map.extensions.emplace_back(key);
            map.codes.push_back(static_cast<uint8_t>(static_cast<uint8_t>(loader) + 1));
        }
        c.args.loaders = std::move(map);
    }
    return 0;
}

namespace {

bool is_package_manager_tag(Tag tag)
{
    switch (tag) {
    case Tag::add: case Tag::kivx: case Tag::install: case Tag::link: case Tag::pm: case Tag::remove:
    case Tag::unlink: case Tag::update: case Tag::patch: case Tag::patch_commit: case Tag::outdated:
    case Tag::publish: case Tag::audit:
        return true;
    default:
        return false;
    }
}

} // namespace

AnyErrorCode parse(Reader& reader, Tag tag)
{
    usage_counters::increment(usage_counters::Feature::kivfig);
    Parser p { reader };
    if (!reader.root.is(ExprTag::e_object))
        return p.add_error(reader.root.loc, "kivfig expects an object { } at the root");
    if (get(reader.root, "macros"))
        usage_counters::increment(usage_counters::Feature::macros);

    if (AnyErrorCode code = p.common_keys())
        return code;
    bool section_keys = false;
    if (is_package_manager_tag(tag)) {
        section_keys = true;
    } else if (tag == Tag::auto_command || tag == Tag::run) {
        if (AnyErrorCode code = p.run_keys())
            return code;
        section_keys = true;
    } else if (tag == Tag::test) {
        if (auto test = get(reader.root, "test"))
            if (AnyErrorCode code = p.test_section(*test))
                return code;
        section_keys = true;
    }
    if (section_keys)
        if (AnyErrorCode code = p.run_and_console())
            return code;
    return p.last_keys(tag);
}

// ---- [install] ----

AnyErrorCode Parser::parse_registry(Expr e, RegistryEntry& out)
{
    RegistryEntry entry;
    if (e.is(ExprTag::e_object)) {
        std::string* fields[] = { &entry.url, &entry.username, &entry.password, &entry.token };
        const char* names[] = { "url", "username", "password", "token" };
        for (size_t i = 0; i < 4; i++) {
            if (auto v = get(e, names[i])) {
                if (AnyErrorCode code = expect_string(*v))
                    return code;
                *fields[i] = std::string(text(*v));
            }
        }
    } else if (e.is(ExprTag::e_string)) {
        // scheme://user:password@host...: credentials out of the address.
        std::string url(text(e));
        size_t scheme = url.find("://");
        size_t authority_start = scheme == std::string::npos ? 0 : scheme + 3;
        size_t authority_end = url.find_first_of("/?#", authority_start);
        if (authority_end == std::string::npos)
            authority_end = url.size();
        size_t at = url.rfind('@', authority_end);
        entry.url = url;
        if (at != std::string::npos && at >= authority_start) {
            std::string_view credentials(url.data() + authority_start, at - authority_start);
            size_t colon = credentials.find(':');
            std::string user(credentials.substr(0, colon));
            std::string password = colon == std::string_view::npos ? "" : std::string(credentials.substr(colon + 1));
            std::string without = url.substr(0, authority_start) + url.substr(at + 1);
            if (!user.empty() && !password.empty()) {
                entry.username = user;
                entry.password = password;
                entry.url = without;
            } else if (user.empty() && !password.empty()) {
                entry.token = password;
                entry.url = without;
            }
        }
    } else {
        return add_error(e.loc, "Expected registry to be a URL string or an object");
    }
    out = std::move(entry);
    return 0;
}

AnyErrorCode Parser::install_section(Expr install)
{
    Command::Context& c = *r.context;
    InstallSettings& s = *c.install;
    auto boolean = [&](Expr table, std::string_view key, std::optional<bool>& field) {
        if (auto v = get(table, key); v && v->is(ExprTag::e_boolean))
            field = v->boolean_value();
    };
    auto optional_text = [&](Expr table, std::string_view key, std::optional<std::string>& field) {
        if (auto v = get(table, key); v && v->is(ExprTag::e_string))
            field = std::string(text(*v));
    };

    if (auto v = get(install, "auto")) {
        std::string_view t = v->is(ExprTag::e_string) ? text(*v) : std::string_view();
        if (v->is(ExprTag::e_boolean))
            c.install_mode = v->boolean_value() ? 0 : 5; // true: the mode numbered 0
        else if (t == "auto")
            c.install_mode = 2;
        else if (t == "force")
            c.install_mode = 3;
        else if (t == "fallback")
            c.install_mode = 4;
        else if (t == "disable")
            c.install_mode = 5;
        else
            return add_error(v->loc,
                             "Invalid auto install setting, must be one of true, false, or \"force\" \"fallback\" \"disable\"");
    }
    if (auto v = get(install, "prefer")) {
        if (AnyErrorCode code = expect_string(*v))
            return code;
        std::string_view t = text(*v);
        if (t == "online")
            c.resolution_mode = 0;
        else if (t == "latest")
            c.resolution_mode = 1;
        else if (t == "offline")
            c.resolution_mode = 2;
        else
            return add_error(v->loc, "Invalid prefer setting, must be one of online or offline");
    }
    if (auto v = get(install, "logLevel"))
        if (AnyErrorCode code = parse_log_level(*v, c.args.log_level))
            return code;
    if (auto v = get(install, "cafile")) {
        if (!v->is(ExprTag::e_string))
            return add_error(v->loc, "Invalid cafile. Expected a string.");
        s.cafile = std::string(text(*v));
    }
    if (auto v = get(install, "ca")) {
        if (v->is(ExprTag::e_string)) {
            s.ca = std::vector<std::string> { std::string(text(*v)) };
        } else if (v->is(ExprTag::e_array)) {
            std::vector<std::string> list;
            for (const Expr& item : v->as<ast::EArray>()->items) {
                if (!item.is(ExprTag::e_string))
                    return add_error(item.loc, "Invalid CA. Expected a string.");
                list.emplace_back(text(item));
            }
            s.ca = std::move(list);
        } else {
            return add_error(v->loc, "Invalid CA. Expected a string or an array of strings.");
        }
    }
    boolean(install, "exact", s.exact);
    if (auto v = get(install, "registry")) {
        RegistryEntry entry;
        if (AnyErrorCode code = parse_registry(*v, entry))
            return code;
        s.default_registry = std::move(entry);
    }
    if (auto v = get(install, "scopes")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_object))
            return code;
        auto scopes = s.scopes.value_or(std::vector<std::pair<std::string, RegistryEntry>> {});
        for (const ast::Property& p : v->as<ast::EObject>()->properties) {
            if (!p.key.is(ExprTag::e_string) || p.value.is_absent())
                continue;
            std::string_view name = text(p.key);
            if (name.empty())
                continue;
            if (name.starts_with('@'))
                name.remove_prefix(1);
            RegistryEntry entry;
            if (AnyErrorCode code = parse_registry(p.value, entry)) {
                s.scopes.reset();
                return code;
            }
            bool replaced = false;
            for (auto& [scope, existing] : scopes)
                if (scope == name) {
                    existing = entry;
                    replaced = true;
                }
            if (!replaced)
                scopes.emplace_back(std::string(name), std::move(entry));
        }
        s.scopes = std::move(scopes);
    }
    boolean(install, "dryRun", s.dry_run);
    boolean(install, "production", s.production);
    boolean(install, "frozenLockfile", s.frozen_lockfile);
    boolean(install, "saveTextLockfile", s.save_text_lockfile);
    if (auto v = get(install, "concurrentScripts"); v && v->is(ExprTag::e_number)) {
        uint32_t count = truncate_u32(v->number_value());
        if (count != 0) {
            s.concurrent_scripts = count;
            s.concurrent_scripts_set = true;
        }
    }
    boolean(install, "ignoreScripts", s.ignore_scripts);
    if (auto v = get(install, "linker")) {
        if (AnyErrorCode code = expect_string(*v))
            return code;
        std::string_view t = text(*v);
        if (t == "isolated") {
            s.linker = 2;
        } else if (t == "hoisted") {
            s.linker = 1;
        } else {
            s.linker = 0;
            return add_error(v->loc, "Expected one of \"isolated\" or \"hoisted\"");
        }
    }
    boolean(install, "globalStore", s.global_store);
    if (auto lockfile = get(install, "lockfile")) {
        if (auto v = get(*lockfile, "print")) {
            if (AnyErrorCode code = expect_string(*v))
                return code;
            std::string_view t = text(*v);
            if (t == "yarn")
                s.save_yarn_lockfile = true;
            else if (t != "kiv")
                return add_error(v->loc, "Invalid lockfile format, only 'yarn' output is implemented");
        }
        boolean(*lockfile, "save", s.save_lockfile);
        optional_text(*lockfile, "path", s.lockfile_path);
        optional_text(*lockfile, "savePath", s.save_lockfile_path);
    }
    boolean(install, "optional", s.optional);
    boolean(install, "peer", s.peer);
    boolean(install, "dev", s.dev);
    optional_text(install, "globalDir", s.global_dir);
    optional_text(install, "globalBinDir", s.global_bin_dir);
    if (auto v = get(install, "cache")) {
        if (v->is(ExprTag::e_boolean)) {
            if (!v->boolean_value()) {
                s.disable_cache = true;
                s.disable_manifest_cache = true;
            }
        } else if (v->is(ExprTag::e_string)) {
            s.cache_directory = std::string(text(*v));
        } else if (v->is(ExprTag::e_object)) {
            boolean(*v, "disable", s.disable_cache);
            boolean(*v, "disableManifest", s.disable_manifest_cache);
            optional_text(*v, "dir", s.cache_directory);
        }
    }
    boolean(install, "linkWorkspacePackages", s.link_workspace_packages);
    if (auto v = get(install, "security")) {
        if (!v->is(ExprTag::e_object))
            return add_error(v->loc, "Invalid security config, expected an object");
        if (auto scanner = get(*v, "scanner")) {
            if (AnyErrorCode code = expect_string(*scanner))
                return code;
            s.security_scanner = std::string(text(*scanner));
        }
    }
    if (auto v = get(install, "minimumReleaseAge")) {
        if (!v->is(ExprTag::e_number))
            return add_error(v->loc, "Expected number of seconds for minimumReleaseAge");
        if (v->number_value() < 0)
            return add_error(v->loc, "Expected positive number of seconds for minimumReleaseAge");
        s.minimum_release_age_ms = v->number_value() * 1000.0;
    }
    if (auto v = get(install, "minimumReleaseAgeExcludes")) {
        if (!v->is(ExprTag::e_array))
            return add_error(v->loc, "Expected array for minimumReleaseAgeExcludes");
        std::vector<std::string> list;
        if (AnyErrorCode code = string_list(*v, list, {}))
            return code;
        if (!list.empty())
            s.minimum_release_age_excludes = std::move(list);
    }
    // Hoist patterns: kept as texts; the package manager compiles them.
    auto patterns = [&](std::string_view key, std::optional<std::vector<std::string>>& field) -> AnyErrorCode {
        if (auto v = get(install, key)) {
            std::vector<std::string> list;
            if (AnyErrorCode code = string_list(*v, list, "Expected a string or an array of strings"))
                return code;
            field = std::move(list);
        }
        return 0;
    };
    if (AnyErrorCode code = patterns("publicHoistPattern", s.public_hoist_pattern))
        return code;
    return patterns("hoistPattern", s.hoist_pattern);
}

// ---- [test] ----

AnyErrorCode Parser::test_section(Expr test)
{
    Command::Context& c = *r.context;
    if (auto v = get(test, "root"))
        c.test_root = v->is(ExprTag::e_string) ? std::string(text(*v)) : std::string();
    if (auto v = get(test, "preload"))
        if (AnyErrorCode code = parse_preload(*v))
            return code;
    auto boolean = [&](std::string_view key, bool& field) -> AnyErrorCode {
        if (auto v = get(test, key)) {
            if (AnyErrorCode code = expect_type(*v, ExprTag::e_boolean))
                return code;
            field = v->boolean_value();
        }
        return 0;
    };
    if (AnyErrorCode code = boolean("smol", c.smol))
        return code;
    if (AnyErrorCode code = boolean("coverage", c.coverage.enabled))
        return code;
    if (AnyErrorCode code = boolean("onlyFailures", c.only_failures))
        return code;
    if (auto reporter = get(test, "reporter")) {
        if (AnyErrorCode code = expect_type(*reporter, ExprTag::e_object))
            return code;
        if (auto junit = get(*reporter, "junit")) {
            if (AnyErrorCode code = expect_string(*junit))
                return code;
            std::string_view path = text(*junit);
            if (!path.empty()) {
                c.reporter_junit = true;
                c.reporter_outfile = std::string(path);
            }
        }
        auto dots = get(*reporter, "dots");
        if (!dots)
            dots = get(*reporter, "dot");
        if (dots) {
            if (AnyErrorCode code = expect_type(*dots, ExprTag::e_boolean))
                return code;
            c.reporter_dots = dots->boolean_value();
        }
    }
    if (auto v = get(test, "coverageReporter")) {
        auto one = [&](Expr name) -> AnyErrorCode {
            if (AnyErrorCode code = expect_string(name))
                return code;
            std::string_view t = text(name);
            if (t == "lcov")
                c.coverage.reporter_lcov = true;
            else if (t == "text")
                c.coverage.reporter_text = true;
            else
                return add_error(name.loc, std::string("Invalid coverage reporter \"") + std::string(t) + "\"");
            return 0;
        };
        if (!v->is(ExprTag::e_string) && !v->is(ExprTag::e_array))
            return expect_type(*v, ExprTag::e_array);
        c.coverage.reporter_text = false;
        if (v->is(ExprTag::e_string)) {
            if (AnyErrorCode code = one(*v))
                return code;
        } else {
            for (const Expr& item : v->as<ast::EArray>()->items)
                if (AnyErrorCode code = one(item))
                    return code;
        }
    }
    if (auto v = get(test, "coverageDir")) {
        if (AnyErrorCode code = expect_string(*v))
            return code;
        c.coverage.dir = std::string(text(*v));
    }
    if (auto v = get(test, "coverageThreshold")) {
        if (v->is(ExprTag::e_number)) {
            double t = v->number_value();
            c.coverage.threshold_functions = c.coverage.threshold_lines = c.coverage.threshold_statements = t;
            c.coverage.threshold_given = true;
        } else if (v->is(ExprTag::e_object)) {
            std::pair<const char*, double*> fields[] = { { "functions", &c.coverage.threshold_functions },
                                                         { "lines", &c.coverage.threshold_lines },
                                                         { "statements", &c.coverage.threshold_statements } };
            for (auto [key, field] : fields) {
                if (auto n = get(*v, key)) {
                    if (AnyErrorCode code = expect_type(*n, ExprTag::e_number))
                        return code;
                    *field = n->number_value();
                    c.coverage.threshold_given = true;
                }
            }
        } else {
            return expect_type(*v, ExprTag::e_object);
        }
    }
    if (AnyErrorCode code = boolean("coverageIgnoreSourcemaps", c.coverage.ignore_sourcemaps))
        return code;
    if (AnyErrorCode code = boolean("coverageSkipTestFiles", c.coverage.skip_test_files))
        return code;
    std::optional<bool> file_randomize;
    if (auto v = get(test, "randomize")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_boolean))
            return code;
        c.randomize = v->boolean_value();
        file_randomize = c.randomize;
    }
    if (auto v = get(test, "seed")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_number))
            return code;
        if (!file_randomize.value_or(c.randomize))
            return add_error(v->loc, "\"seed\" can only be used when \"randomize\" is true");
        c.seed = truncate_u32(v->number_value());
    }
    if (auto v = get(test, "rerunEach")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_number))
            return code;
        if (c.retry != 0)
            return add_error(v->loc, "\"rerunEach\" cannot be used with \"retry\"");
        c.rerun_each = truncate_u32(v->number_value());
    }
    if (auto v = get(test, "retry")) {
        if (AnyErrorCode code = expect_type(*v, ExprTag::e_number))
            return code;
        if (c.rerun_each != 0)
            return add_error(v->loc, "\"retry\" cannot be used with \"rerunEach\"");
        c.retry = truncate_u32(v->number_value());
    }
    if (auto v = get(test, "concurrentTestGlob")) {
        if (v->is(ExprTag::e_string)) {
            if (text(*v).empty())
                return add_error(v->loc, "concurrentTestGlob cannot be an empty string");
            c.concurrent_test_glob = { std::string(text(*v)) };
        } else if (v->is(ExprTag::e_array)) {
            const auto& items = v->as<ast::EArray>()->items;
            if (items.empty())
                return add_error(v->loc, "concurrentTestGlob array cannot be empty");
            std::vector<std::string> list;
            for (const Expr& item : items) {
                if (!item.is(ExprTag::e_string))
                    return add_error(item.loc, "concurrentTestGlob array must contain only strings");
                if (text(item).empty())
                    return add_error(item.loc, "concurrentTestGlob patterns cannot be empty strings");
                list.emplace_back(text(item));
            }
            c.concurrent_test_glob = std::move(list);
        } else {
            return add_error(v->loc, "concurrentTestGlob must be a string or array of strings");
        }
    }
    auto ignore_patterns = [&](std::string_view key, std::vector<std::string>& field) -> AnyErrorCode {
        auto v = get(test, key);
        if (!v)
            return 0;
        std::string name(key);
        if (v->is(ExprTag::e_string)) {
            field = { std::string(text(*v)) };
        } else if (v->is(ExprTag::e_array)) {
            std::vector<std::string> list;
            for (const Expr& item : v->as<ast::EArray>()->items) {
                if (!item.is(ExprTag::e_string))
                    return add_error(item.loc, name + " array must contain only strings");
                list.emplace_back(text(item));
            }
            if (!list.empty())
                field = std::move(list);
        } else {
            return add_error(v->loc, name + " must be a string or array of strings");
        }
        return 0;
    };
    if (AnyErrorCode code = ignore_patterns("coveragePathIgnorePatterns", c.coverage.path_ignore_patterns))
        return code;
    if (!c.path_ignore_patterns_set)
        return ignore_patterns("pathIgnorePatterns", c.path_ignore_patterns);
    return 0;
}

// ---- macros ----

MacroRemap::Table parse_macros(Expr value, logger::Log& log, const logger::Source& source, mi_heap_t* heap)
{
    MacroRemap::Table table;
    if (!value.is(ExprTag::e_object))
        return table;
    auto slice = [&](Expr e) { return e.as<ast::EString>()->slice(heap); };
    auto warn = [&](logger::Range range, std::string text) {
        if (logger::kind_shown_at(logger::Kind::warn, log.level))
            log.add_message(logger::Kind::warn, &source, range, std::move(text));
    };
    for (const ast::Property& p : value.as<ast::EObject>()->properties) {
        if (!p.key.is(ExprTag::e_string))
            continue;
        std::string_view package = slice(p.key);
        if (!is_package_path(package)) {
            // The range spans the key's quotes when it is written quoted.
            logger::Range range { p.key.loc, 0 };
            std::string_view contents = source.contents;
            if (p.key.loc >= 0 && size_t(p.key.loc) < contents.size()) {
                char quote = contents[p.key.loc];
                if (quote == '"' || quote == '\'') {
                    size_t i = p.key.loc + 1;
                    while (i < contents.size() && contents[i] != quote)
                        i += contents[i] == '\\' ? 2 : 1;
                    range.length = int32_t(std::min(i + 1, contents.size()) - p.key.loc);
                }
            }
            warn(range, "\"" + std::string(package)
                            + "\" is not a package path. \"macros\" remaps package paths to macros. Skipping.");
            continue;
        }
        if (p.value.is(ExprTag::e_object) && p.value.as<ast::EObject>()->properties.empty())
            continue;
        if (!p.value.is(ExprTag::e_object)) {
            warn({ p.value.loc, 0 },
                 "Invalid macro remapping in \"" + std::string(package)
                     + "\": expected object where the keys are import names and the value is a string path to replace");
            continue;
        }
        std::vector<std::pair<std::string, std::string>> inner;
        for (const ast::Property& q : p.value.as<ast::EObject>()->properties) {
            if (!q.key.is(ExprTag::e_string))
                continue;
            std::string_view name = slice(q.key);
            if (!q.value.is(ExprTag::e_string) || slice(q.value).empty()) {
                warn({ q.value.loc, 0 }, "Invalid macro remapping for import \"" + std::string(name)
                                             + "\": expected string to remap to. e.g. \"graphql\": \"kiv-macro-relay\" ");
                continue;
            }
            std::string target(slice(q.value));
            bool replaced = false;
            for (auto& [existing, path] : inner)
                if (existing == name) {
                    path = target;
                    replaced = true;
                }
            if (!replaced)
                inner.emplace_back(std::string(name), std::move(target));
        }
        if (inner.empty())
            continue;
        bool replaced = false;
        for (auto& [existing, map] : table)
            if (existing == package) {
                map = inner;
                replaced = true;
            }
        if (!replaced)
            table.emplace_back(std::string(package), std::move(inner));
    }
    return table;
}

} // namespace kiv::cli::Kivfig
