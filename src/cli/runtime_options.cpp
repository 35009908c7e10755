/*
 * Turns parsed command-line options into the state a runtime start reads. One function pushes
 * transpile, resolver, macro, console and HTTP settings into the modules that own them. The other
 * builds and returns a single options value, which the caller completes before starting the
 * runtime. Both report a bad option through option_messages::fail, so it is caught while options
 * are still being prepared. Without KIV_HAVE_ENGINE the first function does nothing and the second
 * is not built.
 */
#include "cli/runtime_options.h"

#include <algorithm>
#include <cstdint>

#include "cli/options/option_messages.h"
#include "proto/client/alt_svc.h"
#include "proto/client/http_client.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/process_settings.h"

#if KIV_HAVE_ENGINE
#include "console/console_dispatch.h"
#include "inspector/debugger_thread.h"
#include "module/loaders/asset_url.h"
#include "module/macro/macro_runner.h"
#include "module/module_loader.h"
#include "module/run_settings.h"
#include "module/specifier_resolution.h"
#include "install/runtime_install.h"
#include "vm/process/process_object.h"
#endif

namespace kiv::cli {

// Collects the transpile and resolver options into one RunSettingsInput, so that
// configure_run_settings can judge them together and hand back every error at once. The remaining
// settings are pushed one by one after that check has passed.
void apply_runtime_options(const Command::Context& context)
{
#if KIV_HAVE_ENGINE
    const TransformOptions& args = context.args;
    module_loader::RunSettingsInput input;
    // The optional groups are copied only when given; otherwise the fields of `input` keep their
    // initial values.
    if (args.define) {
        input.define_keys = args.define->keys;
        input.define_values = args.define->values;
    }
    input.drop = args.drop;
    input.feature_flags = args.feature_flags;
    if (args.jsx) {
        const JsxOptions& jsx = *args.jsx;
        input.jsx = module_loader::RunJsx { jsx.factory, jsx.fragment, jsx.import_source, jsx.runtime, jsx.development, jsx.side_effects };
    }
    input.conditions = args.conditions;
    if (args.tsconfig_override)
        input.tsconfig_override = *args.tsconfig_override;
    input.main_fields = args.main_fields;
    input.extension_order = args.extension_order;
    input.preserve_symlinks = args.preserve_symlinks;
    // Modes 0 to 5 convert directly to the enum; anything above 5, which would be outside the
    // range accepted here, becomes disable.
    input.auto_install = context.install_mode <= 5 ? resolver::AutoInstallMode(context.install_mode) : resolver::AutoInstallMode::disable;
    // 255 is passed on as 0; other values go through unchanged.
    input.prefer = context.resolution_mode == 255 ? 0 : context.resolution_mode;
    std::vector<std::string> errors = module_loader::configure_run_settings(input);
    // All errors but the last are printed as plain lines and the last goes through fail, so with
    // three errors the user sees all three before the process ends.
    if (!errors.empty()) {
        for (size_t i = 0; i + 1 < errors.size(); ++i)
            option_messages::error_line(errors[i]);
        option_messages::fail(errors.back());
    }
    // Only a factory is registered here; an installer is built when the factory is called. The
    // lambda captures nothing, so it does not depend on `context` staying alive.
    module_loader::set_auto_install_factory([](std::string_view top_level_dir, uint8_t prefer) -> std::unique_ptr<resolver::PackageManagerInterface> {
        install::RuntimeInstaller::Settings settings;
        // A preference of 2 sets only the first flag, 1 sets only the second, and any other value
        // leaves both false.
        settings.prefer_offline = prefer == 2;
        settings.prefer_latest = prefer == 1;
        return std::make_unique<install::RuntimeInstaller>(top_level_dir, settings);
    });
    // Imported assets export their URL under the run's origin (--origin, --port, kivfig.toml).
    module_loader::configure_asset_origin(args.origin);
    // The table is copied entry by entry, path first and then name, because `context` is const and
    // the copy is moved away below.
    macro::RemapTable remap;
    for (const auto& [path, names] : context.macro_remap.table)
        for (const auto& [name, target] : names)
            remap[path][name] = target;
    macro::configure_run_macros(context.macro_remap.disabled, std::move(remap));
    if (context.console_depth)
        console::set_default_depth(*context.console_depth);
    // The option or the environment switch is enough to turn each protocol on; neither can turn
    // off what the other enabled.
    http_client::set_offer_http2(context.experimental_http2_fetch || env_var::KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP2_CLIENT());
    http_client::set_follow_alt_svc(context.experimental_http3_fetch || env_var::KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT());
    // --title is what process.title reads.
    if (std::optional<std::string> title = process_settings::process_title())
        process::set_title(std::move(*title));
#else
    (void)context;
#endif
}

#if KIV_HAVE_ENGINE
namespace {

// What fetch.preconnect would refuse in a --fetch-preconnect URL, checked before anything runs: an
// http or https URL with a host and an explicit port from 1 to 65535.
std::string_view preconnect_url_problem(std::string_view url)
{
    // Without "://" the scheme is empty and the next test refuses it, so the `scheme_end + 3`
    // below is computed only for a separator that was found.
    size_t scheme_end = url.find("://");
    std::string_view scheme = scheme_end == std::string_view::npos ? std::string_view() : url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https")
        return "URL must be HTTP or HTTPS";
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // A colon counts as the port separator only after a closing bracket. In "[::1]" the last colon
    // is at 2 and the bracket at 4, so there is no port; in "[::1]:80" the colon at 5 starts one.
    bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    if ((has_port ? authority.substr(0, colon) : authority).empty())
        return "URL must have a host";
    std::string_view port = has_port ? authority.substr(colon + 1) : std::string_view();
    if (port.starts_with('+'))
        port.remove_prefix(1);
    uint32_t value = 0;
    // A missing port is empty and fails here. Underscores are skipped between digits but refused
    // at either end, so "80_80" reads as 8080.
    bool digits_ok = !port.empty() && port.front() != '_' && port.back() != '_';
    for (char c : port) {
        if (c == '_')
            continue;
        // The limit is tested after each digit: for "65536", 6553 * 10 + 6 exceeds 65535. Once
        // `digits_ok` is false it stays false, so later wrapping of `value` cannot make the port
        // valid.
        if (c < '0' || c > '9' || (value = value * 10 + uint32_t(c - '0')) > 65535)
            digits_ok = false;
    }
    return digits_ok && value >= 1 ? std::string_view() : std::string_view("Invalid port");
}

}  // namespace

// Has effects beyond its return value: it registers the debugger, and it ends the process on the
// first preconnect URL that does not pass.
vm::RunEntryOptions runtime_entry_options(const Command::Context& context)
{
    vm::RunEntryOptions options;
    options.fill_module_hooks = &module_loader::fill_runtime_hooks;
    inspector::register_debugger();
    options.unhandled_rejections = context.args.unhandled_rejections;
    options.allow_addons = context.args.allow_addons.value_or(true);
    // Addons are allowed unless the option was given as false.
    options.main_keeps_links = context.preserve_symlinks_main || env_var::NODE_PRESERVE_SYMLINKS_MAIN();
    options.expose_gc = context.expose_gc;
    options.smol = context.smol;
    options.preloads = context.preloads;
    for (const std::string& url : context.fetch_preconnect)
        if (std::string_view problem = preconnect_url_problem(url); !problem.empty())
            option_messages::fail(std::string(problem) + " in --fetch-preconnect \"" + url + "\"");
    options.fetch_preconnect = context.fetch_preconnect;
    options.redis_preconnect = context.redis_preconnect;
    options.sql_preconnect = context.sql_preconnect;
    options.hook_loaders = context.hook_loaders;
    options.preloads_before_hooks = context.preloads_before_hooks;
    if (context.debugger)
        options.inspect = InspectOption { context.debugger->url, context.debugger->wait_for_connection, context.debugger->break_on_first_line };
    if (context.cpu_profile.enabled) {
        kiv::CpuProfileOptions profile;
        profile.file_name = context.cpu_profile.name;
        // An empty directory is not copied, which leaves the profile's own default in place; the
        // heap profile below does the same.
        if (!context.cpu_profile.dir.empty())
            profile.directory = context.cpu_profile.dir;
        profile.markdown = context.cpu_profile.markdown;
        profile.json = context.cpu_profile.json;
        options.cpu_profile = profile;
        // The interval is unsigned and the target signed, so it is capped before the cast:
        // 4000000000 becomes 2147483647 instead of a negative number.
        options.cpu_profile_interval_us = static_cast<int32_t>(std::min<uint32_t>(context.cpu_profile.interval_us, INT32_MAX));
    }
    if (context.heap_profile.enabled) {
        kiv::HeapProfileSettings heap;
        heap.file_name = context.heap_profile.name;
        if (!context.heap_profile.dir.empty())
            heap.directory = context.heap_profile.dir;
        heap.markdown = context.heap_profile.markdown;
        options.heap_profile = heap;
    }
    return options;
}
#endif

}
