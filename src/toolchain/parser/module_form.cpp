#include "toolchain/parser/module_form.h"

#include <algorithm>

#include "base/fmt.h"

namespace kiv::parser {

int32_t first_live_import(const std::vector<ImportRecord>& records, const std::vector<ImportRecordDetails>& details)
{
    for (size_t i = 0; i < records.size(); ++i) {
        const uint16_t flags = i < details.size() ? details[i].flags : 0;
        if (records[i].kind == ImportKind::import_statement
            && !(flags & (ImportRecordDetails::is_internal | ImportRecordDetails::is_unused | ImportRecordDetails::is_type_only)))
            return int32_t(i);
    }
    return -1;
}

ModuleFormDecision decide_module_form(const ModuleFormFacts& f, const std::vector<ImportRecord>& records,
                                      const std::vector<ImportRecordDetails>& details)
{
    return decide_module_form(f, first_live_import(records, details));
}

ModuleFormDecision decide_module_form(const ModuleFormFacts& f, int32_t first_live)
{
    ModuleFormDecision d;
    bool deoptimized = f.named_exports_deoptimized;
    if (f.exports_uses > 0 && f.commonjs_named_exports > 0 && !f.commonjs_exports_converted)
        deoptimized = true;
    const auto esm = [&] {
        d.form = f.commonjs_named_exports > 0 && !f.commonjs_exports_converted && !f.reexport_converted
            ? ModuleForm::esm_with_commonjs_exports
            : ModuleForm::esm;
        d.wrap = false;
        return d;
    };
    const auto commonjs = [&](bool wrap) {
        d.form = ModuleForm::commonjs;
        d.wrap = wrap;
        return d;
    };
    if (deoptimized && f.commonjs_named_exports > 0)
        return commonjs(false);
    // As in Node: `module` and `exports` there are plain free names.
    if (f.extension_is_esm)
        return esm();
    if (f.has_export_keyword || f.has_top_level_await)
        return esm();
    // A file that imports is an ES module although it tests `typeof module` or `typeof exports`, as
    // Node's detection finds: in an ES module those names are simply not defined. When the runtime
    // loads the file, or in a package declared "type": "module", the uses such a test guards (a UMD
    // wrapper's `module.exports = x`) do not count either: Node runs the file as an ES module, where
    // the guarded code does not run.
    const bool imports = first_live >= 0;
    const bool guards_excused = f.declared_module_type == 2 || f.runtime_commonjs_wrapper;
    const auto unguarded = [&](uint32_t uses, uint32_t typeof_uses, uint32_t guarded_uses) {
        const uint32_t excused = typeof_uses + (guards_excused ? guarded_uses : 0);
        return imports ? uses - std::min(uses, excused) : uses;
    };
    const uint32_t exports_uses = unguarded(f.exports_uses, f.exports_typeof_uses, f.exports_guarded_uses);
    const uint32_t module_uses = unguarded(f.module_uses, f.module_typeof_uses, f.module_guarded_uses);
    if (exports_uses > 0 || module_uses > 0 || f.has_top_level_return || f.uses_with_statement) {
        if (!f.runtime_commonjs_wrapper)
            return commonjs(false);
        d.conflicting_import_record = first_live;
        return commonjs(true);
    }
    if (f.declared_module_type == 2)
        return esm();
    if (f.declared_module_type == 1)
        return f.has_es_module_syntax ? esm() : commonjs(f.runtime_commonjs_wrapper);
    if (first_live >= 0)
        return esm();
    if (f.require_uses > 0 || f.filename_used || f.dirname_used || (!f.bundle && f.explicit_use_strict))
        return commonjs(f.runtime_commonjs_wrapper);
    return esm();
}

void report_commonjs_conflict(logger::Log& log, const logger::Source& source, const ModuleFormFacts& f,
                              const ImportRecord& record, const ImportRecordDetails& details)
{
    std::vector<logger::Data> notes;
    fmt::StringSink quoted;
    fmt::write_quoted_string(quoted, record.path);
    notes.push_back(logger::Data::owned("Try require(" + quoted.text + ") instead"));
    if (f.module_uses > 0)
        notes.push_back(logger::Data::borrowed("This file is CommonJS because 'module' was used"));
    if (f.exports_uses > 0)
        notes.push_back(logger::Data::borrowed("This file is CommonJS because 'exports' was used"));
    if (f.has_top_level_return)
        notes.push_back(logger::Data::borrowed("This file is CommonJS because top-level return was used"));
    if (f.uses_with_statement)
        notes.push_back(logger::Data::borrowed("This file is CommonJS because a \"with\" statement is used"));
    log.add_commonjs_conflict_error(&source, details.range.start, details.range.length, std::move(notes));
}

} // namespace kiv::parser
