#pragma once
// Packages that ship their executable in a platform package (an optional dependency built for
// some machines only) and run a postinstall script just to put it in place. The root package.json
// names them in "nativeDependencies": their executables are linked straight to the platform
// package's, and their scripts are not needed. "ignoreScripts" names packages whose lifecycle
// scripts are skipped outright. No package is on either list unless the project puts it there.

#include <string>
#include <string_view>
#include <vector>

#include "install/installer/package_fields.h"

namespace kiv::install {

enum class NativeDecision : uint8_t { native = 0, ignore_scripts = 1, neither = 2 };

class NativeDependencySettings {
public:
    // From the root's fields; a name on both lists is ignore-scripts.
    static NativeDependencySettings from_root(const PackageFields& root);

    NativeDecision decide(std::string_view name) const;

    // Whether the scripts of a package are skipped: an ignore-scripts package always; a native
    // one placed at the top of node_modules when one of its dependencies is a platform package
    // installed here. KIV_FEATURE_FLAG_DISABLE_IGNORE_SCRIPTS turns both off.
    bool should_ignore_scripts(std::string_view name, bool top_level, bool has_platform_dependency) const;

    // Whether executables may be linked to a platform package (KIV_FEATURE_FLAG_DISABLE_NATIVE_DEPENDENCY_LINKER
    // turns it off).
    bool native_linking(std::string_view name) const;

private:
    std::vector<std::pair<std::string, NativeDecision>> m_entries;
};

} // namespace kiv::install
