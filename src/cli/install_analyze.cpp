/*
 * Scans the given files into an import graph, then reduces the import records of its parsed files
 * to package names not yet listed.
 */
#include "cli/install_analyze.h"

#include <algorithm>
#include <unordered_set>

#include "bundler/bundle_graph.h"
#include "cli/init/component_project.h"

namespace kiv::cli::InstallAnalyze {

std::vector<std::string> missing_packages(const std::vector<std::string>& files, const std::string& working_dir,
    const std::vector<std::string>& listed)
{
    // Packages stay imports: what they import in turn is their own package.json's business.
    bundler::BundleGraph graph = ComponentProject::scan_imports(files, working_dir, bundler::Target::kiv);
    // Starting from the listed names lets one set drop both known packages and repeats.
    std::unordered_set<std::string> seen(listed.begin(), listed.end());
    std::vector<std::string> missing;
    for (size_t i = 1; i < graph.files.size(); i++) {
        const bundler::InputFile& input = graph.files[i];
        if (!input.tree)
            continue;
        for (const auto& record : input.tree->import_records) {
            std::string name = ComponentProject::package_of_import(record.path);
            // With react listed, imports of react, zod and zod again add only zod. The set keeps
            // its own copy, so the name can be moved afterwards.
            if (!name.empty() && seen.insert(name).second)
                missing.push_back(std::move(name));
        }
    }
    return missing;
}

} // namespace kiv::cli::InstallAnalyze
