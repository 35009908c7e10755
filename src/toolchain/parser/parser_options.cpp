/*
 * Builds, copies and fingerprints the option record of a parse. A record starts in init, which
 * duplicates the caller's JSX settings and takes the language switches from the loader; the type
 * is move-only, so a second record comes from clone_for_reparse, field by field. For a cache key,
 * hash_for_runtime_cache feeds the caller's digest in a fixed sequence: JSX when asked for,
 * language, annotations, then the feature switches. That sequence is part of the key, so moving an
 * update changes the digest even when no option changed.
 */
#include "toolchain/parser/parser_options.h"

#include <algorithm>

namespace kiv::parser {

JSXPragma JSXPragma::duplicate() const
{
    // The plain copy still shares owned strings through their shared_ptr; the steps below give
    // each owned text bytes of its own. The two import sources are std::string and are already
    // separate here.
    JSXPragma copy = *this;
    for (auto& part : copy.factory)
        part = part.duplicate();
    for (auto& part : copy.fragment)
        part = part.duplicate();
    copy.dev_runtime_import_path = dev_runtime_import_path.duplicate();
    copy.runtime_import_path = runtime_import_path.duplicate();
    return copy;
}

void JSXPragma::hash(Wyhash& digest) const
{
    for (const auto& part : factory)
        digest.update(part.text);
    for (const auto& part : fragment)
        digest.update(part.text);
    digest.update(dev_runtime_import_path.text);
    digest.update(runtime_import_path.text);
    digest.update(import_source_development);
    digest.update(import_source_production);
    // The same names print differently under the classic and the automatic runtime.
    const char switches[] = { char(runtime), char(development) };
    digest.update(std::string_view(switches, sizeof switches));
    if (side_effects)
        digest.update("jsx side effects");
}

std::unique_ptr<FeatureFlagSet> FeatureFlagSet::from_names(const std::vector<std::string_view>& names)
{
    // No names gives null, not an empty set, so holders must test the pointer, as
    // ParserFeatures::hash does.
    if (names.empty())
        return nullptr;
    auto set = std::make_unique<FeatureFlagSet>();
    for (std::string_view name : names)
        set->names.emplace_back(name);
    // Sorting must come first, because std::unique drops only adjacent repeats: b, a, b becomes a,
    // b, b and then a, b. It also lets contains use a binary search and makes the hash independent
    // of the order in which names were given.
    std::sort(set->names.begin(), set->names.end());
    set->names.erase(std::unique(set->names.begin(), set->names.end()), set->names.end());
    return set;
}

bool FeatureFlagSet::contains(std::string_view name) const
{
    // The comparison takes views so that no std::string is built for the lookup; it orders names
    // just as the sort in from_names does.
    return std::binary_search(names.begin(), names.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

void ParserFeatures::hash(Wyhash& digest) const
{
    // A switch is identified in the digest only by its position. The array size, the loop bound
    // and the length of the view must change together when one is added.
    const bool switches[17] = {
        top_level_await, auto_import_jsx, record_require_calls, inline_constants, dead_code_elimination,
        minify_syntax, minify_identifiers, keep_names, tree_shaking, set_breakpoint_on_first_line,
        trim_unused_imports, auto_polyfill_require, dynamic_require, emit_decorator_metadata,
        standard_decorators, use_define_for_class_fields, commonjs_detection,
    };
    char bytes[17];
    for (size_t i = 0; i < 17; ++i)
        bytes[i] = switches[i] ? 1 : 0;
    digest.update(std::string_view(bytes, 17));
    if (feature_flags) {
        for (const std::string& name : feature_flags->names) {
            digest.update(name);
            // The zero byte ends each name, so "ab", "c" and "a", "bc" give different input. The
            // length is passed explicitly because a view made from the bare literal would be
            // empty.
            digest.update(std::string_view("\0", 1));
        }
    }
}

ParserOptions ParserOptions::init(const JSXPragma& jsx, ast::Loader loader)
{
    ParserOptions options;
    options.jsx = jsx.duplicate();
    // Set after the copy, so the loader decides whether JSX is parsed, whatever the given settings
    // say.
    options.jsx.parse = ast::loader_is_jsx(loader);
    options.ts = ast::loader_is_typescript(loader);
    return options;
}

ParserOptions ParserOptions::clone_for_reparse(const ParserOptions& options)
{
    // Starts from the defaults, so a field that isn't copied below silently takes its default
    // value; a new option needs a line here. As the feature names stay behind, a clone can hash
    // differently from its source.
    ParserOptions copy;
    copy.jsx = options.jsx.duplicate();
    copy.ts = options.ts;
    const ParserFeatures& f = options.features;
    ParserFeatures& c = copy.features;
    c.react_fast_refresh = f.react_fast_refresh;
    c.hot_module_reloading = f.hot_module_reloading;
    c.top_level_await = f.top_level_await;
    c.auto_import_jsx = f.auto_import_jsx;
    c.record_require_calls = f.record_require_calls;
    c.inline_constants = f.inline_constants;
    c.dead_code_elimination = f.dead_code_elimination;
    c.inject_test_globals = f.inject_test_globals;
    c.minify_syntax = f.minify_syntax;
    c.minify_identifiers = f.minify_identifiers;
    c.keep_names = f.keep_names;
    c.minify_whitespace = f.minify_whitespace;
    c.tree_shaking = f.tree_shaking;
    c.set_breakpoint_on_first_line = f.set_breakpoint_on_first_line;
    c.trim_unused_imports = f.trim_unused_imports;
    c.auto_polyfill_require = f.auto_polyfill_require;
    c.polyfill_require = f.polyfill_require;
    c.convert_requires_to_imports = f.convert_requires_to_imports;
    c.emit_decorator_metadata = f.emit_decorator_metadata;
    c.standard_decorators = f.standard_decorators;
    c.remove_commonjs_wrapper = f.remove_commonjs_wrapper;
    c.commonjs_detection = f.commonjs_detection;
    c.dynamic_require = f.dynamic_require;
    c.use_define_for_class_fields = f.use_define_for_class_fields;
    c.server_components = f.server_components;
    // The define table, macro context, framework and version text are borrowed: only pointers and
    // a view are copied, so what they refer to must outlive both records.
    copy.define = options.define;
    copy.macro_context = options.macro_context;
    copy.framework = options.framework;
    copy.package_version = options.package_version;
    copy.bundle = options.bundle;
    copy.allow_unresolved = options.allow_unresolved;
    copy.note_unbundled_specifiers = options.note_unbundled_specifiers;
    copy.warn_unbundled_require = options.warn_unbundled_require;
    copy.code_splitting = options.code_splitting;
    copy.repl_mode = options.repl_mode;
    copy.ignore_dce_annotations = options.ignore_dce_annotations;
    copy.keep_unused_imports = options.keep_unused_imports;
    copy.part_per_statement = options.part_per_statement;
    copy.module_type = options.module_type;
    copy.output_format = options.output_format;
    return copy;
}

void ParserOptions::hash_for_runtime_cache(Wyhash& digest, bool include_jsx) const
{
    // Without include_jsx nothing about JSX reaches the digest, not even whether it is parsed, so
    // records that differ only there get the same key.
    if (include_jsx) {
        if (jsx.parse) {
            jsx.hash(digest);
            digest.update(std::string_view("\0\0", 2));
        } else {
            digest.update("NO_JSX");
        }
    }
    digest.update(ts ? std::string_view("TS") : std::string_view("NO_TS"));
    if (ignore_dce_annotations)
        digest.update("no_dce");
    features.hash(digest);
}

} // namespace kiv::parser
