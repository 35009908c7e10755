#pragma once
// What the command line and kivfig.toml give every transpile of a run: the define table (defines and
// dropped names), the JSX settings a file starts from before its tsconfig's keys are laid over them,
// and the resolver's settings (export conditions, tsconfig override, main fields, extension order,
// symlinks). Set once on the main thread
// before the first module loads and only read afterwards (transpile jobs of the pool read it too).
// Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolver/resolver.h"
#include "toolchain/defines.h"
#include "toolchain/parser/parser_options.h"

namespace kiv::module_loader {

// The run's JSX record as the command line and the configuration store it.
struct RunJsx {
    std::string factory;       // dotted ("h", "Preact.h"); empty: the default
    std::string fragment;      // dotted; empty: the default
    std::string import_source; // empty: "react"
    uint8_t runtime = 1;       // automatic 1, classic 2, solid 3
    bool development = false;
    bool side_effects = false; // JSX calls are not pure
};

struct RunSettingsInput {
    std::vector<std::string> define_keys;   // paired with the values by position
    std::vector<std::string> define_values; // text: an identifier chain, a literal or a JSON value
    std::vector<std::string> drop;          // names whose calls are removed ("console", "debugger")
    std::vector<std::string> feature_flags; // names `feature("NAME")` of "kiv:bundle" is true for
    std::optional<RunJsx> jsx;
    std::vector<std::string> conditions;
    std::string tsconfig_override; // absolute
    std::vector<std::string> main_fields;     // package.json fields tried for a package's entry
    std::vector<std::string> extension_order; // replaces the extensions tried for a bare path
    bool preserve_symlinks = false;
    // --install, -i, --no-install and [install] auto; 5 (never) when the run installs nothing.
    resolver::AutoInstallMode auto_install = resolver::AutoInstallMode::disable;
    // --prefer-offline (2) or --prefer-latest (1): how packages installed on import are chosen.
    uint8_t prefer = 0;
};

// Makes the run's settings from the input. Returns the messages of invalid defines and settings
// (without the "error: " prefix), empty when every entry was taken; the settings are set either way.
std::vector<std::string> configure_run_settings(const RunSettingsInput& input);

// The run's define table: the built-in global accesses, then the run's defines and dropped names.
const DefineTable* run_define_table();

// Gives a script parse the run's define table, feature flags and JSX settings: the run's JSX record
// takes the place of the defaults, the keys of the file's tsconfig still win. Whether JSX is parsed
// stays as it was.
void apply_run_settings(parser::ParserOptions& options, const resolver::TsconfigRecord* tsconfig);

// A script parse's options for `loader` with the run's settings applied (as apply_run_settings).
parser::ParserOptions run_parser_options(const resolver::TsconfigRecord* tsconfig, ast::Loader loader);

// The runtime's resolver options with the run's export conditions, tsconfig override, main fields,
// extension order and symlink setting; "node-addons" is a condition when addons are allowed.
resolver::ResolverOptions run_resolver_options(bool allow_addons = true);

// The transpiler cache's input hash of `contents`: the plain content hash when the run changes no
// transpile setting, else one seeded by a digest of the settings, so that a run with other defines,
// dropped names or JSX settings never reads an output printed under different ones.
uint64_t run_input_hash(std::string_view contents);

// The run's auto-install mode and network preference (0 default, 1 latest, 2 offline).
resolver::AutoInstallMode run_auto_install_mode();
uint8_t run_install_preference();

// Forgets the settings (tests).
void reset_run_settings_for_testing();

} // namespace kiv::module_loader
