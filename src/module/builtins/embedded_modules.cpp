#include "module/builtins/embedded_modules.h"

#include <array>

namespace kiv::builtins {

std::string EmbeddedModule::origin() const
{
    std::string url = "builtin://";
    bool in_run = false;
    for (char c : path) {
        bool separator = c == '_' || c == '-' || c == '.' || c == '/';
        if (separator) {
            if (!in_run)
                url += '/';
            in_run = true;
            continue;
        }
        in_run = false;
        url += c;
    }
    return url;
}

const EmbeddedModule* embedded_module(unsigned id)
{
    // Built on first use: the generated list holds only the modules that have a text.
    static const std::array<const EmbeddedModule*, script_module_count> by_id = [] {
        std::array<const EmbeddedModule*, script_module_count> table {};
        for (unsigned i = 0; i < embedded_module_list_count; i++)
            table[embedded_module_list[i].id] = &embedded_module_list[i];
        return table;
    }();
    return id < script_module_count ? by_id[id] : nullptr;
}

}  // namespace kiv::builtins
