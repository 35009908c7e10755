#pragma once
// Whether a parsed file is a CommonJS module or an ES module, decided from what the parse and visit
// passes recorded, and the one mix of the two that is refused.

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"

namespace kiv::parser {

enum class ModuleForm : uint8_t { commonjs = 1, esm = 2, esm_with_commonjs_exports = 4 };

// The facts the decision reads; the visit pass supplies the use counts.
struct ModuleFormFacts {
    uint32_t exports_uses = 0;
    uint32_t module_uses = 0;
    // Of those, the uses as the operand of `typeof` (`typeof module !== "undefined"`, a UMD guard).
    uint32_t exports_typeof_uses = 0;
    uint32_t module_typeof_uses = 0;
    // And those in code that runs only by the outcome of such a test.
    uint32_t exports_guarded_uses = 0;
    uint32_t module_guarded_uses = 0;
    uint32_t require_uses = 0;
    bool filename_used = false; // __filename used and not declared by the file
    bool dirname_used = false;
    bool has_top_level_return = false;
    bool uses_with_statement = false;
    bool has_es_module_syntax = false;
    bool has_export_keyword = false;
    bool has_top_level_await = false;
    bool named_exports_deoptimized = false;
    uint32_t commonjs_named_exports = 0;  // N: entries of the CommonJS named-export table
    bool commonjs_exports_converted = false; // C
    bool reexport_converted = false;
    bool explicit_use_strict = false;        // the module scope's strict mode is "use strict"
    // The runtime loads a ".mjs" or ".mts" file: an ES module whatever it uses.
    bool extension_is_esm = false;
    // Options.
    bool runtime_commonjs_wrapper = false;
    bool bundle = false;
    uint8_t declared_module_type = 0;        // 0 unknown, 1 CommonJS, 2 ES module
};

struct ModuleFormDecision {
    ModuleForm form = ModuleForm::esm;
    bool wrap = false;
    // The file's first live import statement, reported as mixing with CommonJS (none: -1).
    int32_t conflicting_import_record = -1;
};

// The index of the first live import statement record (-1 when none): one of kind import-statement
// that is neither internal nor unused nor an import of types only.
int32_t first_live_import(const std::vector<ImportRecord>& records, const std::vector<ImportRecordDetails>& details);

// The import records are the file's; a live import statement is one of kind import-statement that
// is neither internal nor unused.
ModuleFormDecision decide_module_form(const ModuleFormFacts& facts, const std::vector<ImportRecord>& records,
                                      const std::vector<ImportRecordDetails>& details);
// The same with the index `first_live_import` gave for the file's records.
ModuleFormDecision decide_module_form(const ModuleFormFacts& facts, int32_t first_live);

// "Cannot use import statement with CommonJS-only features" at the record's path, with its notes.
void report_commonjs_conflict(logger::Log& log, const logger::Source& source, const ModuleFormFacts& facts,
                              const ImportRecord& record, const ImportRecordDetails& details);

} // namespace kiv::parser
