#include "cli/install_analyze.h"

#include <algorithm>
#include <unordered_set>

#include "bundler/bundle_graph.h"
#include "cli/entry_exit.h"
#include "cli/init/component_project.h"
#include "sys/global.h"

namespace kiv::cli::InstallAnalyze {

std::vector<std::string> missing_packages(const std::vector<std::string>& files, const std::string& working_dir,
    const std::vector<std::string>& listed)
{
    // Packages stay imports: what they import in turn is their own package.json's business.
    bundler::BuildOptions options;
    options.entry_points = files;
    options.working_dir = working_dir;
    options.target = bundler::Target::kiv;
    options.packages_external = true;
    options.in_memory = true;
    bundler::BundleGraph graph = bundler::scan_bundle_graph(std::move(options));
    if (graph.log.has_errors()) {
        print_log(graph.log);
        Global::exit(1);
    }
    std::unordered_set<std::string> seen(listed.begin(), listed.end());
    std::vector<std::string> missing;
    for (size_t i = 1; i < graph.files.size(); i++) {
        const bundler::InputFile& input = graph.files[i];
        if (!input.tree)
            continue;
        for (const auto& record : input.tree->import_records) {
            std::string name = ComponentProject::package_of_import(record.path);
            if (!name.empty() && seen.insert(name).second)
                missing.push_back(std::move(name));
        }
    }
    return missing;
}

} // namespace kiv::cli::InstallAnalyze
