/*
 * Turns a build or runtime request into one of the fixed variants, and a variant into its
 * switches. The choosers weigh whether mappings are wanted, the target and, for runtime modules,
 * the output format; settings_of expands the result and apply_variant copies part of it into the
 * print options. Neither chooser returns json_mode, so a caller that prints JSON has to name it
 * itself.
 */
#include "toolchain/printer/printer_variants.h"

#include "base/panic.h"
#include "sys/env_switches.h"

namespace kiv::printer {

VariantSettings settings_of(PrinterVariant variant)
{
    switch (variant) {
    case PrinterVariant::generic: return {};
    case PrinterVariant::generic_with_mappings: return {.record_mappings = true};
    case PrinterVariant::runtime_target: return {.ascii_only = true, .runtime_target_forms = true};
    case PrinterVariant::runtime_target_with_mappings:
        return {.record_mappings = true, .ascii_only = true, .runtime_target_forms = true};
    case PrinterVariant::commonjs_output: return {.commonjs_exports = true};
    case PrinterVariant::commonjs_output_with_mappings: return {.record_mappings = true, .commonjs_exports = true};
    case PrinterVariant::json_mode: return {.json_mode = true};
    }
    // Reached only with a value outside the enumerators, which then gets the same all-off settings
    // as generic.
    return {};
}

PrinterVariant variant_for_bundle_part(bool writes_source_maps, uint32_t source_index, uint8_t target)
{
    bool mappings = writes_source_maps && source_index != 0;
    if (is_runtime_target(target))
        return mappings ? PrinterVariant::runtime_target_with_mappings : PrinterVariant::runtime_target;
    return mappings ? PrinterVariant::generic_with_mappings : PrinterVariant::generic;
}

PrinterVariant variant_for_runtime(uint8_t output_format, uint8_t target, bool source_maps_disabled)
{
    bool mappings = !source_maps_disabled;
    switch (output_format) {
    // Format 0 ignores the target: target 1 still gets a generic variant here, while format 2 with
    // target 1 gets a runtime one.
    case 0: return mappings ? PrinterVariant::generic_with_mappings : PrinterVariant::generic;
    case 1: return mappings ? PrinterVariant::commonjs_output_with_mappings : PrinterVariant::commonjs_output;
    case 2:
        if (is_runtime_target(target))
            return mappings ? PrinterVariant::runtime_target_with_mappings : PrinterVariant::runtime_target;
        return mappings ? PrinterVariant::generic_with_mappings : PrinterVariant::generic;
    default: panic_with_message("internal error: entered unreachable code");
    }
}

PrinterVariant variant_for_runtime(uint8_t output_format, uint8_t target)
{
    return variant_for_runtime(output_format, target, env_var::KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS());
}

void apply_variant(PrinterVariant variant, PrintOptions& options)
{
    // record_mappings and runtime_target_forms are not written to options; code that needs them
    // reads them from settings_of.
    VariantSettings settings = settings_of(variant);
    options.ascii_only = settings.ascii_only;
    options.json = settings.json_mode;
    options.commonjs_exports_form = settings.commonjs_exports;
}

} // namespace kiv::printer
