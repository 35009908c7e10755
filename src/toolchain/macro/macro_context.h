#pragma once
// The parser's side of macros: a macro call is handed to a `MacroContext`, which runs the macro
// module's function at transpile time and gives back the expression that replaces the call. The
// context that actually runs script code lives with the runtime (module/macro); the parser only
// knows this interface, the remap table and the error names shared by both sides.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "sys/log_message.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::macro {

// Imported name -> path of the macro module that provides it.
using RemapEntries = std::map<std::string, std::string, std::less<>>;
// Import path as written -> its remapped names.
using RemapTable = std::map<std::string, RemapEntries, std::less<>>;

// How a failed conversion or call is reported to the parser: a kind and an index, mapped to a code.
enum class FailureKind : uint8_t { macro_failed = 0, out_of_memory = 1, named = 2, script = 3 };
// The names of kind 2 failures, by index.
inline constexpr std::string_view failure_names[] = {
    "Cannot convert argument type to JS",
    "Cannot convert identifier to JS. Try a statically-known value",
    "MacroError",
    "OutOfMemory",
    "JSError",
    "JSTerminated",
};
// The error code of a failure: 0 "MacroFailed", 1 "OutOfMemory", 2 the name at `index`, 3 "JSError",
// "OutOfMemory" or "JSTerminated" for index 0, 1 or 2.
AnyErrorCode failure_code(FailureKind kind, uint8_t index);

// The thread's source-code printer record: the printer's output buffer, kept between prints. Macro
// mode makes one when the thread has none and flags it as its own; `MacroContext::destroy` releases
// that one once no macro run is in progress on the thread's VM.
struct SourceCodePrinter {
    std::string buffer;
};
// The thread's record, or null.
SourceCodePrinter* thread_source_code_printer();
// Makes the record when the thread has none; `for_macro_mode` flags a record made by macro mode.
SourceCodePrinter& ensure_source_code_printer(bool for_macro_mode);
bool source_code_printer_made_for_macro_mode();
// How the toolchain learns the thread's VM state without depending on it: the VM installs a
// function that returns whether the thread has a VM and, through `runs`, its count of macro runs in
// progress.
using MacroRunsQuery = bool (*)(uint32_t& runs);
void set_macro_runs_query(MacroRunsQuery query);

class MacroContext {
public:
    virtual ~MacroContext() = default;

    // Frees a context (null: nothing) and, when the thread's printer was made by macro mode and no
    // macro run is in progress on the thread's VM (or the thread has none), the printer too.
    static void destroy(MacroContext* context);

    // Runs the function `function_name` of the macro module `import_path` (as written, maybe with the
    // "macro:" scheme), resolved from `source_dir`, for the call or tagged template `caller`. The
    // result replaces the call; an error code leaves it (messages are in `log`). A call whose macro
    // cannot run (disabled after a failed load, function not exported) returns `caller` unchanged.
    virtual std::expected<ast::Expr, AnyErrorCode> call(std::string_view import_path, std::string_view source_dir,
                                                        logger::Log& log, const logger::Source& source,
                                                        logger::Range import_range, ast::Expr caller,
                                                        std::string_view function_name) = 0;

    // The names remapped to macro modules for imports of `path`, or null: the context's own table,
    // else the one it shares with the run.
    const RemapEntries* remap_for(std::string_view path) const
    {
        if (auto found = remap.find(path); found != remap.end())
            return &found->second;
        if (shared_remap)
            if (auto found = shared_remap->find(path); found != shared_remap->end())
                return &found->second;
        return nullptr;
    }

    RemapTable remap;
    const RemapTable* shared_remap = nullptr;
    // Macro calls are refused with "Macros are disabled" (a parse without a context refuses them too).
    bool no_macros = false;
    // The parse is of code the macro runner itself loads: no call is taken for a macro.
    bool is_macro_runtime = false;
};

} // namespace kiv::macro
