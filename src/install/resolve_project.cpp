#include "install/resolve_project.h"

#include <chrono>
#include <fcntl.h>

#include "install/ideal_tree.h"
#include "install/manifest_loader.h"
#include "install/package_json.h"
#include "sys/file_helpers.h"
#include "sys/thread_pool.h"

namespace kiv::install {

ResolvedProject resolve_project(PackageManager& manager, const ResolveProjectOptions& options)
{
    ResolvedProject result;
    const std::string& path = manager.root.root_package_json;
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
    if (!text) {
        result.errors.push_back("could not read " + path);
        result.failed = true;
        return result;
    }
    const logger::Source source(path, "file", *text);
    Package root;
    if (read_package_json_source(root, manager.lockfile, manager.log, source, PackageFeatures::main()) != 0
        || manager.log.has_errors()) {
        // The log holds the reasons, at their places in the file.
        result.failed = true;
        return result;
    }

    IdealTree::RootDependencies groups;
    const std::string_view buffer = manager.lockfile.buffer();
    for (uint32_t i = 0; i < root.dependencies.length; i++) {
        const Dependency& dependency = manager.lockfile.dependencies[root.dependencies.offset + i];
        std::pair<std::string, std::string> entry {std::string(dependency.name.slice(buffer)),
            std::string(dependency.version.literal.slice(buffer))};
        const DependencyBehavior behavior = dependency.behavior;
        if (behavior.is_workspace())
            continue;
        if (behavior.is_peer())
            groups.peer_dependencies.push_back(std::move(entry));
        else if (behavior.is_dev())
            groups.dev_dependencies.push_back(std::move(entry));
        else if (behavior.is_optional())
            groups.optional_dependencies.push_back(std::move(entry));
        else
            groups.dependencies.push_back(std::move(entry));
    }

    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    ManifestLoader::Settings settings;
    settings.engines = options.engines;
    settings.use_disk_cache = options.use_disk_cache;
    settings.full_documents = options.minimum_release_age_seconds.has_value();
    ManifestLoader loader(manager, scheduler, std::move(settings));
    IdealTree tree(loader);
    if (options.minimum_release_age_seconds) {
        const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        tree.set_minimum_release_age(*options.minimum_release_age_seconds, now_ms);
    }
    tree.build(groups);
    result.packages = tree.package_set();
    for (const ResolveFailure& failure : tree.failures())
        result.errors.push_back(failure.message);
    result.failed = !result.errors.empty();
    result.requests_sent = loader.requests_sent();
    result.disk_hits = loader.disk_hits();
    return result;
}

} // namespace kiv::install
