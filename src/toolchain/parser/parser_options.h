#pragma once
// What one parse of one file reads and accepts: the language switches taken from the loader, the
// JSX settings and the switches of the parse and visit passes. Producers build one record per parse;
// the parser copies it whole and never changes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wyhash.h"
#include "toolchain/ast.h"

namespace kiv {
class DefineTable;
}

namespace kiv::parser {

// A text that is either shared (static, or the caller's) or owned by the record holding it.
struct MaybeOwnedText {
    std::string_view text;
    std::shared_ptr<std::string> owned; // set when the record owns the bytes

    static MaybeOwnedText shared(std::string_view text) { return {text, nullptr}; }
    static MaybeOwnedText own(std::string text)
    {
        auto owned = std::make_shared<std::string>(std::move(text));
        return {*owned, owned};
    }
    bool is_owned() const { return owned != nullptr; }
    // A copy whose owned bytes are duplicated; shared bytes stay shared.
    MaybeOwnedText duplicate() const { return is_owned() ? own(std::string(text)) : *this; }
};

enum class JSXRuntime : uint8_t { unset = 0, automatic = 1, classic = 2 };

struct JSXPragma {
    std::vector<MaybeOwnedText> factory { MaybeOwnedText::shared("React"), MaybeOwnedText::shared("createElement") };
    std::vector<MaybeOwnedText> fragment { MaybeOwnedText::shared("React"), MaybeOwnedText::shared("Fragment") };
    MaybeOwnedText dev_runtime_import_path = MaybeOwnedText::shared("react/jsx-dev-runtime");
    MaybeOwnedText runtime_import_path = MaybeOwnedText::shared("react/jsx-runtime");
    std::string import_source_development = "react";
    std::string import_source_production = "react";
    bool development = true;
    bool parse = true;
    JSXRuntime runtime = JSXRuntime::automatic;
    // JSX calls may have side effects: not marked pure, never dropped when unused.
    bool side_effects = false;

    JSXPragma duplicate() const;
    void hash(Wyhash& digest) const;
};

// The names enabled for compile-time feature checks, sorted and without duplicates.
struct FeatureFlagSet {
    std::vector<std::string> names;

    static std::unique_ptr<FeatureFlagSet> from_names(const std::vector<std::string_view>& names);
    bool contains(std::string_view name) const;
};

struct ParserFeatures {
    std::unique_ptr<FeatureFlagSet> feature_flags;
    std::vector<std::string> unwrap_packages;
    bool react_fast_refresh = false;
    bool hot_module_reloading = false;
    bool top_level_await = false;
    bool auto_import_jsx = false;
    bool record_require_calls = true;
    bool inline_constants = false;
    bool dead_code_elimination = true;
    bool inject_test_globals = false;
    bool minify_syntax = false;
    bool minify_identifiers = false;
    bool keep_names = false;
    bool minify_whitespace = false;
    bool tree_shaking = true;
    bool set_breakpoint_on_first_line = false;
    bool trim_unused_imports = false;
    bool auto_polyfill_require = false;
    bool polyfill_require = false;
    bool convert_requires_to_imports = false;
    bool emit_decorator_metadata = false;
    bool standard_decorators = false;
    bool remove_commonjs_wrapper = false;
    bool commonjs_detection = false;
    bool dynamic_require = false;
    bool use_define_for_class_fields = true; // false only where a tsconfig says so
    bool suppress_suspicious_code_warnings = false;
    bool detect_build_pragma = false;
    uint8_t server_components = 0;

    void hash(Wyhash& digest) const;
};

// What a server-components framework supplies to the files it builds.
struct ServerComponentsFramework {
    std::string client_reference_module; // the module that exports the registration function
    std::string client_reference_export; // its export name
};

struct ParserOptions {
    JSXPragma jsx;
    bool ts = false;
    ParserFeatures features;
    const DefineTable* define = nullptr; // the define table; none is an empty one
    const void* macro_context = nullptr;
    const ServerComponentsFramework* framework = nullptr; // server-components builds
    std::string_view package_version;
    bool bundle = false;
    // While bundling: the dynamic specifiers that may stay unresolved. Absent allows every one; an
    // empty list none; otherwise glob patterns tested against the specifier's shape ("*" allows all).
    std::optional<std::vector<std::string>> allow_unresolved;
    bool note_unbundled_specifiers = false; // debug notes for import()/require.resolve() of a non-literal
    bool warn_unbundled_require = false;    // a debug note for each require() that stays a call
    bool code_splitting = false;
    bool repl_mode = false;
    bool ignore_dce_annotations = false;
    bool keep_unused_imports = false;
    // Each top-level statement becomes a part of its own (so unused ones can be dropped); movable
    // classes and default exports go before the others.
    bool part_per_statement = false;
    uint8_t module_type = 0;   // 2: the caller knows the file is an ES module
    uint8_t output_format = 0; // 0 ES module, 2 CommonJS

    ParserOptions() = default;
    ParserOptions(ParserOptions&&) = default;
    ParserOptions& operator=(ParserOptions&&) = default;

    static ParserOptions init(const JSXPragma& jsx, ast::Loader loader);
    // A copy for a second parse of the same file: per-parse lists and the feature names stay behind.
    static ParserOptions clone_for_reparse(const ParserOptions& options);
    void hash_for_runtime_cache(Wyhash& digest, bool include_jsx) const;
};

} // namespace kiv::parser
