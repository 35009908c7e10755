#pragma once
// The engine's link-time summary (`ModuleInfo`) of a finished ES module parse: what it declares at
// the top level, what it imports and from where, and what it exports, exactly as it is printed.

#include <functional>
#include <string_view>

#include "toolchain/module_info.h"
#include "toolchain/parser/parser.h"

namespace kiv::parser {

// The printed name of a symbol; by default the name the file declared.
using PrintedName = std::function<std::string_view(Ref)>;

// What the recording reads of a finished parse.
struct ModuleRecordInput {
    const ast::List<ast::Stmt>& stmts; // the statements of all parts, in order
    const std::vector<Symbol>& symbols;
    const std::vector<ImportRecord>& import_records;
    const std::vector<ImportRecordDetails>& import_record_details;
    bool uses_import_meta = false;
};

// True when the runtime's print of this ES module starts with `var {require}=import.meta;` (the
// module calls a require it does not declare). The summary then declares that var and reads
// import.meta, as the engine's own parse of the printed text would.
bool takes_require_from_import_meta(const ParseResult& result);

// Records the file's top-level declarations, imports and exports into `info` and finishes it. The
// parse must have been finished (its statements are the parts' statements).
void record_module_info(const ModuleRecordInput& input, ModuleInfo& info, const PrintedName& name_of = nullptr);
void record_module_info(const ParseResult& result, ModuleInfo& info, const PrintedName& name_of = nullptr);

} // namespace kiv::parser
