// Cache folder names of registry, scoped-registry and tarball packages, and GitHub tarball URLs.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "install/cache_folder.h"
#include "install/name_hash.h"

namespace kiv::install {
namespace {

std::string hex16(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string npm_name(const RegistryConfig& registries, std::string_view name, std::string_view version,
    std::optional<uint64_t> patch = std::nullopt)
{
    FolderName out;
    cache_folder_name_for_npm(out, registries, name, semver::Version::parse(version).version(), version, patch);
    return std::string(out.view());
}

TEST(CacheFolder, RegistryPackages)
{
    RegistryConfig registries;
    EXPECT_EQ(npm_name(registries, "express", "4.21.2"), "express@4.21.2@@@1");
    EXPECT_EQ(npm_name(registries, "@types/node", "20.0.0", 0xabcULL), "@types/node@20.0.0@@@1_patch_hash=abc");
    // Tags go in as their hashes, always 16 digits.
    EXPECT_EQ(npm_name(registries, "a", "1.0.0-beta.1"), "a@1.0.0-" + hex16(semver::string_hash("beta.1")) + "@@@1");
    std::string build = hex16(semver::string_hash("exp.5"));
    for (char& c : build)
        c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(npm_name(registries, "a", "1.0.0+exp.5"), "a@1.0.0+" + build + "@@@1");

    RegistryScope corp;
    corp.url = "https://npm.corp.test:8443/";
    registries.scoped_registries[package_name_hash("corp")] = corp;
    EXPECT_EQ(npm_name(registries, "@corp/ui", "1.2.3"), "@corp/ui@1.2.3@@npm.corp.test:8443@@@1");
    RegistryScope long_host;
    long_host.url = "https://a-registry-host-name-of-forty-bytes.test/";
    registries.scoped_registries[package_name_hash("far")] = long_host;
    EXPECT_EQ(npm_name(registries, "@far/x", "1.0.0"),
        "@far/x@1.0.0@@a-registry-h__" + hex16(package_name_hash(long_host.url)) + "@@@1");

    RegistryConfig custom;
    custom.default_scope.url = "http://localhost:4873/";
    EXPECT_EQ(npm_name(custom, "express", "4.21.2"), "express@4.21.2@@localhost:4873@@@1");
}

TEST(CacheFolder, Tarballs)
{
    FolderName a, b, again;
    cache_folder_name_for_tarball(a, "https://example.com/a-1.0.0.tgz", std::nullopt);
    cache_folder_name_for_tarball(again, "https://example.com/a-1.0.0.tgz", std::nullopt);
    cache_folder_name_for_tarball(b, "https://example.com/b-1.0.0.tgz", 0x10ULL);
    EXPECT_EQ(a.view(), "@T@" + hex16(package_name_hash("https://example.com/a-1.0.0.tgz")) + "@@@1");
    EXPECT_EQ(a.view(), again.view());
    EXPECT_NE(a.view().substr(0, 19), b.view().substr(0, 19));
    EXPECT_TRUE(b.view().ends_with("@@@1_patch_hash=10"));

    FolderName overlong;
    cache_folder_name_for_version(overlong, std::string(2000, 'n'), {}, "", std::nullopt, true);
    EXPECT_TRUE(overlong.overflowed());
    EXPECT_EQ(overlong.view().size(), 1024u);
}

TEST(CacheFolder, GithubTarballUrl)
{
    ByteList strings;
    Repository repository;
    repository.owner = semver::String::init_append(strings, "expressjs");
    repository.repo = semver::String::init_append(strings, "express");
    repository.committish = semver::String::init_append(strings, "v5.0.0");
    auto env = [](std::map<std::string, std::string> values) -> EnvLookup {
        return [values](std::string_view name) -> std::optional<std::string> {
            auto found = values.find(std::string(name));
            return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    };
    EXPECT_EQ(github_tarball_api_url(env({}), repository, strings.view()),
        "https://api.github.com/repos/expressjs/express/tarball/v5.0.0");
    EXPECT_EQ(github_tarball_api_url(env({{"GITHUB_API_URL", "https://ghe.corp.test/api/v3//"}}), repository, strings.view()),
        "https://ghe.corp.test/api/v3/repos/expressjs/express/tarball/v5.0.0");
    repository.committish = {};
    EXPECT_TRUE(github_tarball_api_url(env({}), repository, strings.view()).ends_with("/tarball/"));
}

} // namespace
} // namespace kiv::install
