#pragma once
// The module loader's per-thread state (one VM per script thread) and the switches other areas set:
// the test runner's isolation mode, preloads in progress, the text of evaluated code. Engine-free.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolchain/ast.h"

namespace kiv::module_loader {

struct LoaderState {
    // Set once the entry module has been transpiled; cleared when an entry load starts.
    bool main_module_transpiled = false;
    // The VM's test-isolation option (each test file in a fresh global object).
    bool test_isolation = false;
    // Text of code given with --eval/--print or on standard input, loaded under a key ending in
    // "/[eval]" or "/[stdin]" (a worker's `eval` source: "/[worker eval]").
    std::optional<std::string> evaluated_source;
    // How that text is read: 0 by its syntax, 1 CommonJS, 2 ES module (node's --input-type, or
    // --experimental-default-type=module).
    uint8_t evaluated_module_type = 0;
    // Path prefixes stripped from a key before it is loaded (the second only when 2 bytes or more).
    std::string path_prefix;
    std::string second_path_prefix;
    // node's --experimental-default-type=module among the VM's runtime options: ".js" and
    // extensionless files outside any "type" (and outside node_modules) are ES modules. -1 until
    // the options are read, on the first file load.
    int8_t default_type_module = -1;
    // The run's extension-to-loader table ("--loader .ext:name"); extensions with their dot.
    std::vector<std::pair<std::string, ast::Loader>> extension_loaders;
    // node's warning for the first WebAssembly binary imported as a module has been given.
    bool wasm_modules_warned = false;
};

// The calling thread's state.
LoaderState& loader_state();

// Whether runtime options (process.execArgv's words) hold --experimental-default-type=module, the
// value attached or as the next word; the last one given counts.
bool default_type_is_module(const std::vector<std::string>& exec_argv);

// Whether runtime options hold node's --input-type (either value), which is for string input only.
bool has_input_type_option(const std::vector<std::string>& exec_argv);

// Process-wide: the test command is running (set by it before the first test file loads).
extern std::atomic<bool> test_run_active;

// The module key without its query.
std::string_view key_without_query(std::string_view key);

// The registry key of a module imported with a `type` attribute that gives it another loader than
// its path does: the engine's registry has one entry per key, and `import(x)` and
// `import(x, {with: {type: "text"}})` are two modules. The mark is taken off before the key is
// loaded or shown. A key whose own query holds the mark is marked again (with no type when the type
// changes nothing), so that the last mark is always the loader's and the user's query stays as written.
constexpr std::string_view import_type_mark = "?kiv-import-type=";
std::string key_with_import_type(std::string_view key, std::string_view type);
// The key without that mark; `type` (when given) receives the marked type, or stays untouched.
std::string_view key_without_import_type(std::string_view key, std::string_view* type = nullptr);

// The URL a module came from when it is not its key's (a network import that was redirected): its
// import.meta.url. Per thread; forgotten with the registry.
void note_response_url(std::string_view key, std::string_view url);
const std::string* response_url_of(std::string_view key);
void forget_response_urls();

// "[eval]" or "[stdin]" keys: at least 7 bytes ending in "/[eval]" or "\[eval]", or longer than 7
// bytes ending in "/[stdin]" or "\[stdin]"; and a worker's "/[worker eval]".
bool is_evaluated_text_key(std::string_view path);

// The first steps of a load, without the file system: prefixes stripped, the query cut off, the
// loader from the extension (JSON with comments for the config file names), evaluated text, "?raw"
// and a known `type` attribute.
struct LoadPlan {
    std::string path;   // the file path
    std::string query;  // from the first "?" on; counts only when exactly 4 bytes long
    ast::Loader loader = ast::Loader::none;  // none: undecided
    bool evaluated_text = false;  // the contents are `LoaderState::evaluated_source`
    bool is_blob = false;         // a "blob:" URL of at least 41 bytes
};
LoadPlan plan_module_load(std::string_view key, std::optional<std::string_view> type_attribute, const LoaderState& state);

// The loader of a load whose loader is still undecided: `tsx` while the entry module loads without
// preloads, else `file` for a path with an extension and `tsx` for one without; `ts` for `require`
// (after the registered extensions were searched).
ast::Loader undecided_loader(std::string_view path, bool loading_entry_without_preloads, bool from_require);

// The loader code that crosses from script and bindings: the `Loader` value + 1 (1 to 21); none for
// 0 and any value above 21.
ast::Loader loader_from_code(uint8_t code);
inline uint8_t loader_code(ast::Loader loader) { return loader == ast::Loader::none ? 0 : uint8_t(uint8_t(loader) + 1); }

}  // namespace kiv::module_loader
