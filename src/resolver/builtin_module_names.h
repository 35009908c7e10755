#pragma once
// Names of the built-in modules, bare or behind "node:", and the "node:" form of the bare names of
// Node's built-ins. Engine-free: the engine bridge wraps these with its shared immortal strings (one
// per row of `node_prefixed_names`, in the same order). Constant tables; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::builtin_modules {

// Whether `name` is a built-in module: one of the 78 names, or "node:" followed by one of them (the
// prefix is removed once only). Case-sensitive. 16-bit names compare unit by unit with the rows.
bool is_builtin_module(std::string_view name);
bool is_builtin_module(std::u16string_view name);

// The 68 bare names of Node's built-in modules, and their "node:" forms in the same order.
std::span<const std::string_view> node_module_names();
std::span<const std::string_view> node_prefixed_names();
// Row of `name` in the Node name table, or -1 (also for prefixed names and the runtime's own).
int node_module_index(std::string_view name);
int node_module_index(std::u16string_view name);

} // namespace kiv::builtin_modules

namespace kiv {

// What a specifier that names a built-in module stands for: the canonical specifier that import
// records are rewritten to, and its kind.
struct BuiltinModuleAlias {
    enum Tag : uint8_t { namespace_module = 1, builtin_module = 2 };

    std::string_view path; // static text
    uint8_t tag = builtin_module;
    // The name is one of Node's modules.
    bool node_builtin = false;
    // The module exists only under the "node:" prefix ("node:test").
    bool node_only_prefix = false;

    // Bit 0 of `flags`: the test runner's aliases ("vitest", "@jest/globals").
    static constexpr uint32_t test_aliases = 1;

    // Targets 1, 2 and 4 (those that run on this runtime) see Node's names and the runtime's own
    // (plus the test runner's with `test_aliases`); target 3 (Node) sees Node's names only; any other
    // target (0, the browser) none. Exact, case-sensitive bytes. The maps are built once per process
    // on first use; any thread.
    static std::optional<BuiltinModuleAlias> get(std::string_view specifier, uint8_t target, uint32_t flags);
    // The same answer as get(specifier, 1, 0): for callers that only ever ask that question
    // (CommonJS require, node:module resolution, the module loader).
    static std::optional<BuiltinModuleAlias> get_runtime(std::string_view specifier);
};

// Built-in module ids and their canonical specifiers: the paths the alias rows map to, each once,
// numbered from 0 in the order of the rows (at most 256 of them).
namespace HardcodedModule {
// The canonical specifier of `id`; empty for an id without one.
std::string_view name(uint8_t id);
// The id of a canonical specifier; none for any other text.
std::optional<uint8_t> id(std::string_view canonical_name);
// Every canonical specifier, by id.
std::span<const std::string_view> names();
} // namespace HardcodedModule

} // namespace kiv
