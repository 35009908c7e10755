#include "module/run_settings.h"

#include <memory>
#include <mutex>
#include <utility>

#include "base/identifier.h"
#include "base/wyhash.h"
#include "formats/user_defines.h"
#include "module/transpile_settings.h"
#include "sys/env_map.h"
#include "toolchain/ast_stores.h"
#include "toolchain/builtin_global_defines.h"
#include "toolchain/lexer_tables.h"

namespace kiv::module_loader {

namespace {

struct RunSettings {
    // The table a parse reads: the built-in global accesses, then the run's own defines and drops
    // on top. Made on the first parse, since a program that transpiles nothing (an empty file, a
    // plain script) never reads it; its 190 built-in names were 2.5% of such a start-up.
    const DefineTable& define_table() const
    {
        std::call_once(defines_made, [this] {
            add_builtin_global_defines(defines);
            for (auto& [key, data] : own_defines)
                defines.insert(key, std::move(data));
            own_defines.clear();
            for (const std::string& name : drops)
                user_defines::add_drop(defines, name);
        });
        return defines;
    }

    // The run's own defines (checked and parsed) and drops, in the order given.
    mutable std::vector<std::pair<std::string, DefineData>> own_defines;
    std::vector<std::string> drops;
    parser::JSXPragma jsx;
    std::vector<std::string> feature_flags;
    // Built once from the names; each parse gets a copy.
    std::unique_ptr<parser::FeatureFlagSet> feature_set;
    std::vector<std::string> conditions;
    std::string tsconfig_override;
    std::vector<std::string> main_fields;
    std::vector<std::string> extension_order;
    bool preserve_symlinks = false;
    resolver::AutoInstallMode auto_install = resolver::AutoInstallMode::disable;
    uint8_t prefer = 0;
    uint64_t digest = 0; // 0: the run changes no transpile setting

private:
    mutable std::once_flag defines_made;
    mutable DefineTable defines;
};

// Set whole by configure_run_settings before any module loads; never changed while one does.
std::unique_ptr<RunSettings>& settings_slot()
{
    static std::unique_ptr<RunSettings> slot;
    return slot;
}

// The settings of a run that configured none, made (with their define table) only when first read.
const RunSettings& default_settings()
{
    static const RunSettings value;
    return value;
}

const RunSettings& settings()
{
    const std::unique_ptr<RunSettings>& slot = settings_slot();
    return slot ? *slot : default_settings();
}

// "a..b." names a.b: empty parts are left out.
std::vector<parser::MaybeOwnedText> member_list(std::string_view dotted)
{
    std::vector<parser::MaybeOwnedText> parts;
    for (std::string_view part : user_defines::split_dots(dotted))
        if (!part.empty())
            parts.push_back(parser::MaybeOwnedText::own(std::string(part)));
    return parts;
}

parser::JSXPragma jsx_from_record(const RunJsx& record)
{
    parser::JSXPragma jsx;
    // A name of dots alone names nothing; the default stays.
    if (auto parts = member_list(record.factory); !parts.empty())
        jsx.factory = std::move(parts);
    if (auto parts = member_list(record.fragment); !parts.empty())
        jsx.fragment = std::move(parts);
    if (!record.import_source.empty()) {
        jsx.dev_runtime_import_path = parser::MaybeOwnedText::own(record.import_source + "/jsx-dev-runtime");
        jsx.runtime_import_path = parser::MaybeOwnedText::own(record.import_source + "/jsx-runtime");
        jsx.import_source_development = record.import_source;
        jsx.import_source_production = record.import_source;
    }
    jsx.runtime = record.runtime == 2 ? parser::JSXRuntime::classic : parser::JSXRuntime::automatic;
    jsx.development = record.development;
    jsx.side_effects = record.side_effects;
    return jsx;
}

void hash_text(Wyhash& digest, std::string_view text)
{
    digest.update(text);
    digest.update(std::string_view("\0", 1));
}

} // namespace

std::vector<std::string> configure_run_settings(const RunSettingsInput& input)
{
    auto made = std::make_unique<RunSettings>();
    std::vector<std::string> errors;
    Wyhash digest = Wyhash::init(0);
    bool changes_output = false;

    size_t pairs = std::min(input.define_keys.size(), input.define_values.size());
    for (size_t i = 0; i < pairs; ++i) {
        const std::string& key = input.define_keys[i];
        const std::string& value = input.define_values[i];
        user_defines::check_key(key, errors);
        std::optional<DefineData> data = user_defines::parse(key, value, errors);
        if (!data)
            continue;
        made->own_defines.emplace_back(key, std::move(*data));
        hash_text(digest, "define");
        hash_text(digest, key);
        hash_text(digest, value);
        changes_output = true;
    }
    for (const std::string& name : input.drop) {
        if (name.empty())
            continue;
        user_defines::check_key(name, errors);
        made->drops.push_back(name);
        hash_text(digest, "drop");
        hash_text(digest, name);
        changes_output = true;
    }
    if (input.jsx) {
        const RunJsx& jsx = *input.jsx;
        if (jsx.runtime == 3)
            errors.push_back("The \"solid\" JSX runtime is not supported yet");
        made->jsx = jsx_from_record(jsx);
        hash_text(digest, "jsx");
        hash_text(digest, jsx.factory);
        hash_text(digest, jsx.fragment);
        hash_text(digest, jsx.import_source);
        const char flags[] = { char(jsx.runtime), char(jsx.development), char(jsx.side_effects) };
        digest.update(std::string_view(flags, sizeof flags));
        changes_output = true;
    }
    if (!input.tsconfig_override.empty()) {
        made->tsconfig_override = input.tsconfig_override;
        hash_text(digest, "tsconfig");
        hash_text(digest, input.tsconfig_override);
        changes_output = true;
    }
    // Feature names are part of the parse options' own cache key.
    made->feature_flags = input.feature_flags;
    made->feature_set = parser::FeatureFlagSet::from_names({ input.feature_flags.begin(), input.feature_flags.end() });
    made->conditions = input.conditions;
    made->main_fields = input.main_fields;
    made->extension_order = input.extension_order;
    made->preserve_symlinks = input.preserve_symlinks;
    made->auto_install = input.auto_install;
    made->prefer = input.prefer;
    if (changes_output) {
        made->digest = digest.final();
        // 0 stands for "nothing changed".
        if (made->digest == 0)
            made->digest = 1;
    }
    settings_slot() = std::move(made);
    return errors;
}

const DefineTable* run_define_table()
{
    return &settings().define_table();
}

namespace {

void apply_defines_and_flags(const RunSettings& run, parser::ParserOptions& options)
{
    options.define = &run.define_table();
    if (run.feature_set)
        options.features.feature_flags = std::make_unique<parser::FeatureFlagSet>(*run.feature_set);
}

} // namespace

void apply_run_settings(parser::ParserOptions& options, const resolver::TsconfigRecord* tsconfig)
{
    const RunSettings& run = settings();
    bool parse = options.jsx.parse;
    options.jsx = jsx_pragma_for(tsconfig, run.jsx);
    options.jsx.parse = parse;
    apply_defines_and_flags(run, options);
}

parser::ParserOptions run_parser_options(const resolver::TsconfigRecord* tsconfig, ast::Loader loader)
{
    const RunSettings& run = settings();
    parser::ParserOptions options = parser::ParserOptions::init(jsx_pragma_for(tsconfig, run.jsx), loader);
    apply_defines_and_flags(run, options);
    return options;
}

resolver::ResolverOptions run_resolver_options(bool allow_addons)
{
    const RunSettings& run = settings();
    resolver::ResolverOptions options = resolver::ResolverOptions::runtime();
    options.tsconfig_override = run.tsconfig_override;
    options.main_fields = run.main_fields;
    options.extension_order = run.extension_order;
    // NODE_PRESERVE_SYMLINKS=1 does what --preserve-symlinks does, for children started with it too.
    std::optional<std::string_view> preserve_from_env = EnvMap::process().get("NODE_PRESERVE_SYMLINKS");
    options.preserve_symlinks = run.preserve_symlinks || (preserve_from_env && *preserve_from_env == "1");
    options.auto_install = run.auto_install;
    if (!run.conditions.empty() || allow_addons) {
        // The resolver adds its own conditions only to an empty set: the runtime's defaults go first.
        for (resolver::ConditionSet* set : { &options.import_conditions, &options.require_conditions }) {
            set->insert(set == &options.import_conditions ? "import" : "require");
            for (const char* name : { "default", "kiv", "node" })
                set->insert(name);
            if (allow_addons)
                set->insert("node-addons");
            for (const std::string& name : run.conditions)
                set->insert(name);
        }
    }
    return options;
}

resolver::AutoInstallMode run_auto_install_mode() { return settings().auto_install; }
uint8_t run_install_preference() { return settings().prefer; }

uint64_t run_input_hash(std::string_view contents) { return Wyhash::one_shot(settings().digest, contents); }

void reset_run_settings_for_testing() { settings_slot() = std::make_unique<RunSettings>(); }

} // namespace kiv::module_loader
