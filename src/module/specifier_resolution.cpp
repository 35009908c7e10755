#include "module/specifier_resolution.h"

#include "module/macro/macro_runner.h"

#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

#include "base/text_helpers.h"
#include "module/run_settings.h"
#include "platform/limits.h"
#include "resolver/builtin_module_names.h"
#include "resolver/resolve_path.h"
#include "standalone/payload_reader.h"
#include "sys/output.h"
#include "sys/path.h"
#include "vm/virtual_machine.h"
#include "web/object_urls.h"

namespace kiv::module_loader {

namespace {

// One resolver per script thread (each thread has exactly one VM); the VM outlives every call.
struct ThreadResolver {
    VirtualMachine* vm = nullptr;
    std::unique_ptr<logger::Log> log;
    std::unique_ptr<resolver::Resolver> resolver;
    std::unique_ptr<resolver::PackageManagerInterface> installer;
};

AutoInstallFactory& auto_install_factory()
{
    static AutoInstallFactory factory = nullptr;
    return factory;
}

// The folder whose .npmrc and .env configure the installs of a program: the project of its entry
// file (the nearest folder with a package.json above it, else the file's own folder), not the
// working directory it was started from; the working directory for code without a file.
std::string install_project_directory(const VirtualMachine& vm)
{
    std::string_view entry = vm.main_path;
    if (!entry.starts_with('/') || entry.ends_with("]"))
        return top_level_directory();
    std::string folder(entry.substr(0, entry.rfind('/')));
    if (folder.empty())
        folder = "/";
    for (std::string probe = folder;;) {
        if (::access((probe + (probe == "/" ? "" : "/") + "package.json").c_str(), F_OK) == 0)
            return probe;
        if (probe == "/")
            break;
        const size_t slash = probe.rfind('/');
        probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
    }
    return folder;
}

ThreadResolver& thread_resolver(VirtualMachine& vm)
{
    thread_local ThreadResolver state;
    if (state.vm != &vm || !state.resolver) {
        state.vm = &vm;
        state.log = std::make_unique<logger::Log>();
        state.resolver = std::make_unique<resolver::Resolver>(*state.log, run_resolver_options(vm.allow_addons));
        state.resolver->standalone_graph = standalone::ModuleGraph::installed();
        state.installer.reset();
        if (AutoInstallFactory factory = auto_install_factory();
            factory && !state.resolver->standalone_graph && run_auto_install_mode() != resolver::AutoInstallMode::disable) {
            state.installer = factory(install_project_directory(vm), run_install_preference());
            state.resolver->package_manager = state.installer.get();
            state.resolver->use_cached_versions = run_install_preference() == 2;
        }
    }
    return state;
}

bool has_in_memory_entry(const VirtualMachine& vm)
{
    return vm.main_path.ends_with("[eval]") || vm.main_path.ends_with("[stdin]") || vm.main_path.ends_with("/[worker eval]");
}

std::string_view last_component(std::string_view specifier)
{
    while (specifier.ends_with('/'))
        specifier.remove_suffix(1);
    size_t slash = specifier.rfind('/');
    return slash == std::string_view::npos ? specifier : specifier.substr(slash + 1);
}

// What the installer has to say to the user, as warnings on standard error.
void print_install_messages(const std::vector<std::string>& messages)
{
    // A specifier is resolved again by the loader's fallbacks; its message is told once.
    thread_local std::set<std::string> told;
    for (const std::string& message : messages)
        if (told.insert(message).second)
            Output::print_error_fmt("%s %.*s\n", Output::stderr_colors ? "\x1b[33mwarn\x1b[0m:" : "warn:", int(message.size()), message.data());
    if (!messages.empty())
        Output::flush();
}

}  // namespace

void set_auto_install_factory(AutoInstallFactory factory)
{
    auto_install_factory() = factory;
}

resolver::PackageManagerInterface* vm_installer(VirtualMachine& vm)
{
    return thread_resolver(vm).installer.get();
}

std::optional<uint32_t> package_awaited_by_import(VirtualMachine& vm, std::string_view specifier, std::string_view importer)
{
    // Only a package name can be installed; paths, URLs and built-in modules resolve as they are.
    if (specifier.empty() || specifier.starts_with('.') || specifier.starts_with('/') || specifier.find(':') != std::string_view::npos
        || BuiltinModuleAlias::get_runtime(specifier))
        return std::nullopt;
    ThreadResolver& state = thread_resolver(vm);
    if (!state.installer)
        return std::nullopt;
    const size_t slash = importer.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view request = specifier.substr(0, specifier.find('?'));
    resolver::Resolver& resolver = macro::import_resolver(vm, importer);
    if (resolver.package_manager != state.installer.get())
        return std::nullopt;
    resolver::Resolver::Result result =
        resolver.resolve(importer.substr(0, slash + 1), request, ImportKind::import_statement, run_auto_install_mode());
    print_install_messages(state.installer->take_messages());
    if (result.tag != resolver::Resolver::Result::Tag::pending || !result.pending || result.pending->state != 0)
        return std::nullopt;
    return result.pending->package_id;
}

resolver::Resolver& vm_resolver(VirtualMachine& vm)
{
    return *thread_resolver(vm).resolver;
}

logger::Log& vm_resolver_log(VirtualMachine& vm)
{
    return *thread_resolver(vm).log;
}

AnyErrorCode resolve_specifier(VirtualMachine& vm, ResolveOutcome& out, std::string_view specifier, std::string_view source, bool is_esm,
    bool source_is_file, bool only_resolving)
{
    static const AnyErrorCode not_found = AnyError::from_name("ModuleNotFound");
    out = {};
    if (last_component(specifier) == "kiv:wrap") {
        out.path = "kiv:wrap";
        return AnyError::none;
    }
    if (specifier == "kiv:main" && !vm.main_path.empty()) {
        out.path = "kiv:main";
        return AnyError::none;
    }
    // An HTML entry that is a pattern or names no file yet is the HTML file server's to read.
    if (source == "kiv:main" && specifier == vm.main_path && specifier.ends_with(".html") && ::access(vm.main_path.c_str(), F_OK) != 0) {
        out.path = std::string(specifier);
        return AnyError::none;
    }
    if (specifier.starts_with("macro:") || (specifier.size() > 23 && specifier.starts_with("/kiv-vfs$$/node_modules/"))
        || (has_in_memory_entry(vm) && (specifier.ends_with("/[eval]") || specifier.ends_with("/[stdin]") || specifier.ends_with("/[worker eval]")))) {
        out.path = std::string(specifier);
        return AnyError::none;
    }
    if (auto alias = BuiltinModuleAlias::get_runtime(specifier)) {
        out.path = alias->path;
        return AnyError::none;
    }
    if (specifier.starts_with("blob:")) {
        if (!ObjectURLRegistry::has(specifier.substr(5)))
            return not_found;
        out.path = std::string(specifier);
        return AnyError::none;
    }

    std::string_view request = specifier;
    size_t question = request.find('?');
    if (question != std::string_view::npos) {
        out.query = std::string(request.substr(question));
        request = request.substr(0, question);
    }

    std::string directory;
    if (source == "kiv:main" || source.starts_with("macro:")) {
        directory = top_level_directory();
    } else if (source_is_file) {
        size_t slash = source.rfind('/');
        directory = slash == std::string_view::npos ? std::string("./") : std::string(source.substr(0, slash + 1));
    } else {
        directory = std::string(source);
    }

    resolver::Resolver& resolver = macro::import_resolver(vm, source);
    ImportKind kind = is_esm ? ImportKind::import_statement : only_resolving ? ImportKind::require_resolve : ImportKind::require_call;
    resolver::PackageManagerInterface* installer = resolver.package_manager;
    const resolver::AutoInstallMode mode = installer ? run_auto_install_mode() : resolver::AutoInstallMode::disable;
    // Each pending answer means a package was fetched; a package's own imports are separate
    // resolutions, so a few rounds are enough for any one specifier.
    int install_rounds = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        resolver::Resolver::Result result = resolver.resolve(directory, request, kind, mode);
        if (installer)
            print_install_messages(installer->take_messages());
        if (result.tag == resolver::Resolver::Result::Tag::failure && AnyError::name(result.error) == "VersionSpecifierNotAllowedHere") {
            print_install_messages({"\"" + std::string(request) + "\": a version in an import is not installed with --install=force "
                                    "inside a project; declare the dependency in package.json"});
            return not_found;
        }
        if (result.tag == resolver::Resolver::Result::Tag::pending && installer && install_rounds++ < 4) {
            std::vector<std::string> failures = installer->wait_for_installs();
            print_install_messages(failures);
            if (!failures.empty())
                return not_found;
            attempt--;
            continue;
        }
        if (result.ok()) {
            // An external result or one without a file path cannot be loaded by the runtime.
            if (result.success.is_external() || result.success.path_pair.primary.text.empty())
                return not_found;
            auto& primary = result.success.path_pair.primary;
            // The entry run by its link's path stays that path, as the command line booted it.
            if (primary.is_symlink && !vm.main_path.empty() && primary.non_symlink == vm.main_path && request == vm.main_path
                && vm.main_keeps_links) {
                primary.text = primary.non_symlink;
                primary.pretty = primary.non_symlink;
            }
            out.path = primary.text;
            out.success = std::move(result.success);
            out.warnings = resolver.warnings();
            macro::note_import(source, out.path);
            return AnyError::none;
        }
        if (const resolver::PackageMapFailure* failure = resolver.package_map_failure())
            out.package_map_failure = *failure;
        out.warnings = resolver.warnings();
        if (attempt > 0)
            return not_found;
        // A file made after its directory was listed: refresh that directory once, when it changed.
        // A relative specifier names its directory through the source directory; a package name,
        // the folders it is looked for in.
        if (!resolver.refresh_dir_cache_from_specifier(directory, request) && !resolver.refresh_dir_cache_for_package(directory, request))
            return not_found;
    }
    return not_found;
}

// The table is the Web layer's, shared with URL.createObjectURL.
std::optional<ObjectURLRegistry::Key> ObjectURLRegistry::parse_id(std::string_view id)
{
    return web::parse_object_url_id(id);
}

bool ObjectURLRegistry::has(std::string_view id)
{
    std::optional<Key> key = parse_id(id);
    return key && web::has_object_url(*key);
}

void ObjectURLRegistry::add(const Key& key)
{
    web::add_object_url(key, nullptr);
}

void ObjectURLRegistry::remove(const Key& key)
{
    web::remove_object_url(key);
}

}  // namespace kiv::module_loader
