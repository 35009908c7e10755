#pragma once
// tsconfig.json and jsconfig.json: the keys the resolver and the transpiler use ("baseUrl", "paths",
// the JSX and decorator settings, "extends"), read with the JSONC reader; problems are warnings.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolchain/logger.h"

namespace kiv::resolver {

struct JSXSettings {
    enum class Runtime : uint8_t { none = 0, automatic = 1, classic = 2, solid = 3 };
    std::vector<std::string> factory;
    std::vector<std::string> fragment;
    std::string import_source = "react";
    std::string development_runtime = "react/jsx-dev-runtime";
    std::string production_runtime = "react/jsx-runtime";
    Runtime runtime = Runtime::automatic;
    uint8_t second_byte = 0;
};

struct TsconfigRecord {
    enum JSXFlag : uint8_t { factory_set = 1, fragment_set = 2, import_source_set = 4, runtime_set = 8, second_set = 16 };

    std::string abs_path;
    std::string base_url;
    std::string base_url_for_paths;
    std::vector<std::pair<std::string, std::vector<std::string>>> paths;
    JSXSettings jsx;
    uint8_t jsx_flags = 0;
    bool emit_decorator_metadata = false;
    bool experimental_decorators = false;
    bool preserve_imports_not_used_as_values = false;
    std::optional<bool> use_define_for_class_fields;
    std::string extends;

    bool has_paths() const { return !paths.empty(); }

    // Nothing when the text is not JSON.
    static std::optional<TsconfigRecord> parse(logger::Log& log, const logger::Source& source);
    static std::string expand_config_dir(std::string_view value, std::string_view tsconfig_path);
    static std::vector<std::string> parse_member_expression(logger::Log& log, const logger::Source& source,
                                                            int32_t value_offset, std::string_view text);
    static bool is_valid_substitution(std::string_view text, logger::Log& log, const logger::Source& source,
                                      int32_t offset);
    static JSXSettings merge_jsx(const TsconfigRecord& tsconfig, JSXSettings settings);
    // `base` is updated in place with `derived` laid over it.
    static void merge_extended(TsconfigRecord& base, TsconfigRecord&& derived);

    static std::atomic<uint64_t> parsed_count;
    static std::atomic<uint64_t> with_paths_count;
};

} // namespace kiv::resolver
