#pragma once
// What a build asks of script plugins, without the engine: whether a plugin's filter takes an
// import or a file (asked on pool threads), and the resolve and load requests themselves, answered
// later through a callback on whatever thread the answer arrives on. The script binding implements
// it over the plugin object of `Kiv.build`.

#include <functional>
#include <string>
#include <string_view>

#include "toolchain/ast.h"
#include "toolchain/logger.h"
#include "toolchain/macro/macro_context.h"

namespace kiv::bundler {

struct PluginResolveQuery {
    std::string specifier;
    std::string importer;   // the importing file's path, empty for an entry point
    std::string name_space; // the importer's namespace ("file" for an entry point)
    ImportKind kind = ImportKind::import_statement;
};

struct PluginResolveAnswer {
    bool answered = false; // false: no plugin took it, resolve as usual
    std::string path;
    std::string name_space = "file";
    bool external = false;
    std::string error; // set when a plugin threw or answered badly
};

struct PluginLoadQuery {
    std::string path;
    std::string name_space;
    ast::Loader default_loader = ast::Loader::js;
};

struct PluginLoadAnswer {
    bool answered = false; // false: no plugin took it, read the file as usual
    std::string contents;
    ast::Loader loader = ast::Loader::js;
    std::string resolve_dir; // where the file's own imports resolve from; empty for the default
    std::string error;
};

class PluginHost {
public:
    virtual ~PluginHost() = default;
    // Any thread; cheap enough to ask for every import.
    virtual bool takes_resolve(std::string_view name_space, std::string_view specifier) = 0;
    virtual bool takes_load(std::string_view name_space, std::string_view path) = 0;
    // Any thread. `done` runs exactly once, on any thread.
    virtual void resolve(PluginResolveQuery query, std::function<void(PluginResolveAnswer)> done) = 0;
    virtual void load(PluginLoadQuery query, std::function<void(PluginLoadAnswer)> done) = 0;
};

// Macros run in a script VM, which the build's pool threads do not have: a file whose parse meets
// a macro call is parsed again on the thread that has one (the caller of `Kiv.build`), with the
// context that runs the calls there. The build never waits on that thread, so a macro module that
// the runtime loads with the pool's help cannot deadlock it.
class MacroHost {
public:
    virtual ~MacroHost() = default;
    // Any thread. `work` runs once, later, on the macro thread; what the context hands the parser
    // stays valid until the host is destroyed.
    virtual void run(std::function<void(macro::MacroContext&)> work) = 0;
};

} // namespace kiv::bundler
