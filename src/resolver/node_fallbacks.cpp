/*
 * Builds one synthetic package for each listed Node built-in module on first use and answers
 * queries from that table. A name query goes straight to a hash map; a path query cuts the module
 * name out of the path and then takes the same route. The table is not changed once built, so
 * returned pointers stay valid until the process ends.
 */
#include "resolver/node_fallbacks.h"

#include <array>
#include <unordered_map>

namespace kiv::resolver {

namespace {

constexpr std::array<std::string_view, 23> module_names = {
    "assert", "buffer", "console", "constants", "crypto", "domain", "events", "http", "https", "net", "os", "path",
    "process", "punycode", "querystring", "stream", "string_decoder", "sys", "timers", "tty", "url", "util", "zlib",
};

struct Table {
    std::array<NodeFallbackModule, module_names.size()> modules;
    // Keys view the name strings in modules and values point at its elements, so a built Table
    // must not be copied or moved.
    std::unordered_map<std::string_view, const NodeFallbackModule*> by_name;

    Table()
    {
        for (size_t i = 0; i < module_names.size(); i++) {
            NodeFallbackModule& module = modules[i];
            module.name = module_names[i];
            module.import_path = "node:" + module.name;
            module.file_path = std::string(node_fallback_prefix) + module.name + "/index.js";
            module.package.name = module.name;
            module.package.version = "0.0.0-polyfill";
            module.package.path = std::string(node_fallback_prefix) + module.name + "/package.json";
            module.package.source = logger::Source(module.package.path, "file", {});
            module.source_getter = [](const NodeFallbackModule& self) { return node_fallback_source(self.name); };
            by_name.emplace(module.name, &module);
        }
    }
};

const Table& table()
{
    // Never deleted, so lookups made during static destruction still work.
    static const Table* instance = new Table;
    return *instance;
}

} // namespace

const NodeFallbackModule* NodeFallbacks::get(std::string_view name)
{
    const Table& t = table();
    auto it = t.by_name.find(name);
    return it == t.by_name.end() ? nullptr : it->second;
}

std::optional<std::string_view> NodeFallbacks::lookup_source(std::string_view path)
{
    if (!path.starts_with(node_fallback_prefix))
        return std::nullopt;
    std::string_view rest = path.substr(node_fallback_prefix.size());
    // "path/index.js" is cut to "path"; with no slash, find gives npos and the whole text is kept.
    rest = rest.substr(0, rest.find('/'));
    const NodeFallbackModule* module = get(rest);
    return module ? module->source() : std::nullopt;
}

} // namespace kiv::resolver
