#pragma once
// The runtime's macro runner: a macro call met while a file is transpiled loads the macro module
// into the script thread's VM, calls the exported function with the call's arguments as script
// values, waits for a promise it returns, and turns the value into the expression that replaces the
// call (macro_values.h). Only the script thread runs macros; a transpile on the worker pool that
// meets a macro call gives up with `MacroSession::needs_script_thread` so that the loader transpiles
// the file again on the script thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "toolchain/defines.h"
#include "toolchain/macro/macro_context.h"

namespace kiv {
class VirtualMachine;
namespace resolver {
class Resolver;
}
} // namespace kiv

namespace kiv::macro {

// `{ "package": { "name": "replacement path", ... }, ... }`: the imports of "package" named "name"
// are macros of the replacement module. Read by the remapping parser of package manifests: keys
// that are not package paths and entries that are not strings are skipped with a warning; another
// shape gives an empty table. None when the text is not JSON.
std::optional<RemapTable> parse_remap_table(std::string_view json, logger::Log& log);

// What the command line and kivfig.toml say of macros for every transpile of the run: `--no-macros`
// (also for the Transpiler class) and the `macros` remap table (import path -> name -> macro
// module). Set once on the main thread before the first module loads.
void configure_run_macros(bool disabled, RemapTable remap);

// A digest of the run's remap table (0 without one), for the transpiler cache's key: an import the
// table turns into a macro import changes a file's output while its text stays the same.
uint64_t run_macros_digest();

// The run's settings as configured above, for builds started by the program (Kiv.build).
bool run_macros_disabled();
const RemapTable& run_macros_remap();

// The code of a transpile on the worker pool that met a macro call ("MacroNeedsScriptThread").
AnyErrorCode needs_script_thread_code();

// For parses that only look at a file (Transpiler scans): macro imports are recognised and left
// out, their calls stay plain calls and nothing runs.
const MacroContext* scan_macro_context();

// True while a macro call runs on this thread: files loaded for it are parsed as the macro
// runtime (their own macro imports are not taken as calls).
bool in_macro_call();

// The define table of files loaded for macros: the run's defines, then the environment variables
// whose names begin with "KIV_" as `process.env.KIV_...`, `process.env.NODE_ENV` and
// `process.env.KIV_ENV` (KIV_ENV, else NODE_ENV, else "development"), `process.browser` false and
// `window` marked as a known global.
const DefineTable* macro_define_table();
// The resolver of files loaded for macros: the VM's, with the "macro" export condition added.
resolver::Resolver& macro_resolver(VirtualMachine& vm);
// Files loaded for macros, by path: a macro module (marked when its load starts), the generated
// entry modules ("macro:..."), and whatever one of them imports (`note_import` after each
// resolution). Only they are resolved with the "macro" condition and transpiled with the macro
// defines; the program's modules keep their own settings even while a macro runs.
void mark_loaded_for_macro(std::string_view path);
bool loaded_for_macro(std::string_view path);
void note_import(std::string_view importer, std::string_view path);
// The resolver for the imports of `importer`: macro_resolver for a file loaded for macros.
resolver::Resolver& import_resolver(VirtualMachine& vm, std::string_view importer);

// The macro context of one transpile, for the parser options; owns what the results point into
// and must outlive the printing of the tree.
class MacroSession {
public:
    // On the script thread (a VM and its global object exist) macros run; elsewhere a call is
    // refused with `needs_script_thread_code`.
    MacroSession();
    ~MacroSession();
    MacroSession(const MacroSession&) = delete;
    MacroSession& operator=(const MacroSession&) = delete;

    MacroContext* context() { return context_.get(); }
    // The `macro` option of a Transpiler: `false` refuses every call, a remap table's JSON text
    // (empty: none) remaps imported names to macro modules. Errors of the text go to `log`.
    void configure(bool enabled, std::string_view remap_json, logger::Log& log);
    // How many macro calls reached the runner: output of such a file may differ between runs.
    uint32_t calls() const;
    // A call was met off the script thread.
    bool needs_script_thread() const;

private:
    std::unique_ptr<MacroContext> context_;
};

} // namespace kiv::macro
