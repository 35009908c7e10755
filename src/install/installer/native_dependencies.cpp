#include "install/installer/native_dependencies.h"

#include <cstdlib>

namespace kiv::install {

namespace {

bool flag_on(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::string_view(value) != "0" && std::string_view(value) != "false";
}

} // namespace

NativeDependencySettings NativeDependencySettings::from_root(const PackageFields& root)
{
    NativeDependencySettings settings;
    auto put = [&](const std::string& name, NativeDecision decision) {
        for (auto& [known, value] : settings.m_entries) {
            if (known == name) {
                value = decision;
                return;
            }
        }
        settings.m_entries.emplace_back(name, decision);
    };
    if (root.native_dependencies) {
        for (const std::string& name : *root.native_dependencies)
            put(name, NativeDecision::native);
    }
    if (root.ignore_scripts) {
        for (const std::string& name : *root.ignore_scripts)
            put(name, NativeDecision::ignore_scripts);
    }
    return settings;
}

NativeDecision NativeDependencySettings::decide(std::string_view name) const
{
    for (const auto& [known, value] : m_entries) {
        if (known == name)
            return value;
    }
    return NativeDecision::neither;
}

bool NativeDependencySettings::should_ignore_scripts(std::string_view name, bool top_level, bool has_platform_dependency) const
{
    if (flag_on("KIV_FEATURE_FLAG_DISABLE_IGNORE_SCRIPTS"))
        return false;
    switch (decide(name)) {
    case NativeDecision::ignore_scripts:
        return true;
    case NativeDecision::neither:
        return false;
    case NativeDecision::native:
        break;
    }
    return top_level && has_platform_dependency;
}

bool NativeDependencySettings::native_linking(std::string_view name) const
{
    return decide(name) == NativeDecision::native && !flag_on("KIV_FEATURE_FLAG_DISABLE_NATIVE_DEPENDENCY_LINKER");
}

} // namespace kiv::install
