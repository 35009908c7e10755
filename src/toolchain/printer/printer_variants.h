#pragma once
// The printer's variants: one printing logic, seven fixed combinations of recording mappings,
// ASCII-only output, the forms for code this runtime runs itself, CommonJS exports and JSON. Each
// print entry picks one per call; here they are run-time settings of the one printer.
#include <cstdint>

#include "toolchain/printer/printer.h"

namespace kiv::printer {

enum class PrinterVariant : uint8_t {
    generic,
    generic_with_mappings,
    runtime_target,
    runtime_target_with_mappings,
    commonjs_output,
    commonjs_output_with_mappings,
    json_mode,
};

struct VariantSettings {
    bool record_mappings = false;
    bool ascii_only = false;
    bool runtime_target_forms = false;
    bool commonjs_exports = false;
    bool json_mode = false;
};
VariantSettings settings_of(PrinterVariant variant);

// The targets of a build, a parsed file or the runtime's transpiler.
enum class Target : uint8_t { browser = 0, kiv = 1, kiv_macro = 2, node = 3, server_components_ssr = 4 };
// Kiv, KivMacro and the server-components target run on this runtime; any other value does not.
inline bool is_runtime_target(uint8_t target) { return target <= 4 && ((0x16u >> target) & 1u); }

// A bundle part: mappings when the build writes maps and the part is not the runtime file's (index 0).
PrinterVariant variant_for_bundle_part(bool writes_source_maps, uint32_t source_index, uint8_t target);
// A runtime module in output format 0 (as parsed), 1 (CommonJS) or 2 (for the transpiler's target);
// mappings unless KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS is true. Another format is a fatal error.
PrinterVariant variant_for_runtime(uint8_t output_format, uint8_t target);
PrinterVariant variant_for_runtime(uint8_t output_format, uint8_t target, bool source_maps_disabled);

// Applies a variant's fixed settings to the options of one print.
void apply_variant(PrinterVariant variant, PrintOptions& options);

} // namespace kiv::printer
