#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// What files loaded for macros are transpiled and resolved with: the macro target's defines and
// the "macro" export condition.

#include "module/macro/macro_runner.h"
#include "module/run_settings.h"
#include "module/specifier_resolution.h"
#include "resolver/resolver.h"
#include "toolchain/logger.h"
#include "sys/env_map.h"
#include "vm/virtual_machine.h"

namespace kiv::macro {

namespace {

bool has_define(const DefineTable& table, std::string_view key)
{
    size_t dot = key.rfind('.');
    if (dot == std::string_view::npos)
        return table.identifier(key) != nullptr;
    const std::vector<DotDefine>* list = table.dotted(key.substr(dot + 1));
    if (!list)
        return false;
    std::string joined;
    for (const DotDefine& define : *list) {
        joined.clear();
        for (const std::string& part : define.parts) {
            if (!joined.empty())
                joined += '.';
            joined += part;
        }
        if (joined == key)
            return true;
    }
    return false;
}

// The NODE_ENV text as a string value: quoted texts lose their quotes, an empty one is
// "development".
DefineValue node_env_value(std::optional<std::string_view> text)
{
    if (!text || text->empty())
        return DefineValue::of_string("development");
    std::string_view value = *text;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return DefineValue::of_string(std::string(value));
}

DefineTable make_macro_define_table(const EnvMap& env)
{
    DefineTable table = *module_loader::run_define_table();
    auto add = [&](std::string_view key, DefineData data) {
        // The run's own defines win.
        if (!has_define(table, key))
            table.insert(key, std::move(data));
    };
    // Only variables named with the prefix are inlined, under "process.env." and the full name;
    // the first of a name wins.
    constexpr std::string_view prefix = "KIV_";
    for (size_t i = 0; i < env.size(); ++i) {
        std::string_view name = env.key_at(i);
        if (name.empty() || !name.starts_with(prefix))
            continue;
        DefineData data = DefineData::of(DefineValue::of_string(std::string(env.value_at(i))));
        data.flags |= DefineData::can_be_removed_if_unused | (1 << DefineData::call_unwrap_shift);
        add("process.env." + std::string(name), std::move(data));
    }
    std::optional<std::string_view> node_env = env.get("KIV_ENV");
    if (!node_env)
        node_env = env.get("NODE_ENV");
    add("process.env.NODE_ENV", DefineData::of(node_env_value(node_env)));
    add("process.env.KIV_ENV", DefineData::of(node_env_value(node_env)));
    add("process.browser", DefineData::of(DefineValue::of_boolean(false)));
    if (!table.identifier("window")) {
        DefineData window;
        window.flags = DefineData::valueless;
        window.original_name = "window";
        table.insert("window", std::move(window));
    }
    return table;
}

// The modules loaded for macros: the macro modules and what they import, by path. Kept by path
// rather than by "a macro is running now", because the program's own modules go on loading while a
// macro module waits at its top level, and a macro module's later imports come after the call.
struct MacroModules {
    std::mutex lock;
    std::unordered_set<std::string> paths;
    std::atomic<bool> any { false };
};

MacroModules& macro_modules()
{
    static auto* modules = new MacroModules();
    return *modules;
}

} // namespace

void mark_loaded_for_macro(std::string_view path)
{
    size_t query = path.find('?');
    if (query != std::string_view::npos)
        path = path.substr(0, query);
    MacroModules& modules = macro_modules();
    std::lock_guard guard(modules.lock);
    modules.paths.emplace(path);
    modules.any.store(true, std::memory_order_release);
}

bool loaded_for_macro(std::string_view path)
{
    if (path.starts_with("macro:"))
        return true;
    MacroModules& modules = macro_modules();
    if (!modules.any.load(std::memory_order_acquire))
        return false;
    size_t query = path.find('?');
    if (query != std::string_view::npos)
        path = path.substr(0, query);
    std::lock_guard guard(modules.lock);
    return modules.paths.contains(std::string(path));
}

void note_import(std::string_view importer, std::string_view path)
{
    if (loaded_for_macro(importer) && !path.starts_with("macro:"))
        mark_loaded_for_macro(path);
}

resolver::Resolver& import_resolver(VirtualMachine& vm, std::string_view importer)
{
    return loaded_for_macro(importer) ? macro_resolver(vm) : module_loader::vm_resolver(vm);
}

const DefineTable* macro_define_table()
{
    // Made once per thread, from the environment as it was when the first macro module loaded.
    thread_local std::unique_ptr<DefineTable> table;
    if (!table) {
        VirtualMachine* vm = VirtualMachine::get();
        const EnvMap& env = vm && vm->env ? *vm->env : EnvMap::process();
        table = std::make_unique<DefineTable>(make_macro_define_table(env));
    }
    return table.get();
}

resolver::Resolver& macro_resolver(VirtualMachine& vm)
{
    struct MacroResolver {
        VirtualMachine* vm = nullptr;
        std::unique_ptr<logger::Log> log;
        std::unique_ptr<resolver::Resolver> resolver;
    };
    thread_local MacroResolver state;
    if (state.vm != &vm || !state.resolver) {
        resolver::Resolver& base = module_loader::vm_resolver(vm);
        resolver::ResolverOptions options = base.options();
        options.import_conditions.insert("macro");
        options.require_conditions.insert("macro");
        state.vm = &vm;
        state.log = std::make_unique<logger::Log>();
        state.resolver = std::make_unique<resolver::Resolver>(base.with_options(*state.log, std::move(options)));
    }
    return *state.resolver;
}

} // namespace kiv::macro
