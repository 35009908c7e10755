#pragma once
// Names of the built-in modules, bare or behind "node:", and the "node:" form of the bare names of
// Node's built-ins. Engine-free: the engine bridge wraps these with its shared immortal strings (one
// per row of `node_prefixed_names`, in the same order). Constant tables; any thread.

#include <cstddef>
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
