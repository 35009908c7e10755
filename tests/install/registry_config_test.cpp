// Registry settings from .npmrc texts and the environment, and the scope serving each name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "install/package_manager.h"
#include "install/registry_config.h"

namespace kiv::install {
namespace {

// Feeds .npmrc texts and made-up environments to NpmrcLoader and checks the registry, credentials,
// certificate authorities and cache directory that come out. A loader takes its environment at
// construction, then the texts from lowest to highest precedence, and finish() produces the
// settings; scope_for_package then picks the registry for a package name. One test compares the
// result with the installed npm, and the last checks how numeric settings are parsed.
EnvLookup fake_env(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        // The map is keyed by std::string and has no transparent comparator, so the view has to be
        // copied for the lookup. A variable set to "" is found and returned as empty, which stays
        // distinct from one that is not set.
        const auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(RegistryConfig, NpmrcKeys)
{
    NpmrcLoader loader(fake_env({{"NPM_TOKEN", "secret-token"}}));
    // Credentials are keyed by registry address without the protocol, so each must find its
    // registry by host and path. The default registry is written without a final slash and its
    // token key with one, yet they match.
    loader.load_text(R"(
# user file
registry=https://registry.example.com/npm
@myco:registry = "https://npm.myco.dev"
//registry.example.com/npm/:_authToken=${NPM_TOKEN}
//npm.myco.dev/:username=dev
//npm.myco.dev/:_password=cGFzcw==
cache=/var/cache/npm
)");
    // A later file wins key by key.
    loader.load_text("@other:registry=https://other.example/\n; comment\n");
    const RegistryConfig config = loader.finish();
    EXPECT_EQ(config.default_scope.url, "https://registry.example.com/npm/");
    EXPECT_EQ(config.default_scope.token.bytes, "secret-token");
    EXPECT_EQ(config.cache_directory, "/var/cache/npm");

    const RegistryScope& myco = config.scope_for_package("@myco/pkg");
    EXPECT_EQ(myco.url, "https://npm.myco.dev/");
    // The username and the encoded password arrive as two separate keys and are joined here into
    // one "user:password" text.
    EXPECT_EQ(myco.basic_auth.bytes, "dev:pass");
    EXPECT_TRUE(myco.token.bytes.empty());
    // Addresses are compared to show that the bare scope and a package within it lead to the same
    // scope object, not just to an equal one.
    EXPECT_EQ(&config.scope_for_package("@myco"), &myco);
    EXPECT_EQ(config.scope_for_package("@other/x").url, "https://other.example/");
    // A scope with no credential line for its own address gets none from the other registries.
    EXPECT_FALSE(config.scope_for_package("@other/x").has_credentials());
    // Names without a scope, with an undeclared or empty scope, or with different letter case all
    // fall back to the default: "@MyCo" is not "@myco".
    for (const char* name : {"left-pad", "", "@MyCo/pkg", "@nobody/pkg", "@/x"})
        EXPECT_EQ(&config.scope_for_package(name), &config.default_scope) << name;
}

TEST(RegistryConfig, CertificateAuthorities)
{
    // Each case: the .npmrc texts in load order, the authorities and the CA file that result.
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> ca;
        std::string ca_file;
    };
    // Inside quotes a written \n becomes a real line break, which is how a multi-line certificate
    // fits on one line. "ca[]" appends and plain "ca" replaces, so one, then two by "ca", then
    // three by "ca[]" leaves two and three.
    const Case cases[] = {
        {{"ca=\"-----BEGIN A-----\\nAAA\\n-----END A-----\\n\"\n"}, {"-----BEGIN A-----\nAAA\n-----END A-----\n"}, ""},
        {{"ca[]=one\nca[]=two\ncafile=/etc/ca.pem\n"}, {"one", "two"}, "/etc/ca.pem"},
        // A later file's list replaces an earlier one's; within one file "ca" starts over.
        {{"ca[]=one\nca[]=two\n", "ca[]=three\n"}, {"three"}, ""},
        {{"ca[]=one\nca=two\nca[]=three\n"}, {"two", "three"}, ""},
        // "null" (npm's "the usual roots") and an empty value leave none; ${VAR} is expanded.
        {{"ca=one\n", "ca=null\n"}, {}, ""},
        {{"ca=one\nca=\ncafile=${HOME}/ca.pem\n"}, {}, "/home/me/ca.pem"},
    };
    for (const Case& test : cases) {
        NpmrcLoader loader(fake_env({{"HOME", "/home/me"}}));
        for (const std::string& text : test.files)
            loader.load_text(text);
        const RegistryConfig config = loader.finish();
        EXPECT_EQ(config.ca, test.ca) << test.files.front();
        EXPECT_EQ(config.ca_file, test.ca_file) << test.files.front();
    }
}

TEST(RegistryConfig, EnvironmentAndDefaults)
{
    EXPECT_EQ(NpmrcLoader(fake_env({})).finish().default_scope.url, "https://registry.npmjs.org/");
    // The environment beats the file even though the file is loaded afterwards. The address also
    // gains its final slash.
    NpmrcLoader loader(fake_env({{"npm_config_registry", "http://localhost:4873"}}));
    loader.load_text("registry=https://ignored.example/\n");
    EXPECT_EQ(loader.finish().default_scope.url, "http://localhost:4873/");
    // The first variable that names an http(s) address wins, in this order; others are skipped.
    struct Case {
        std::map<std::string, std::string> env;
        const char* url;
    };
    // An ftp address, an empty value and a bare host name are each passed over without an error.
    // In the last case no variable is left, so the registry from the .npmrc text stands.
    const Case cases[] = {
        {{{"KIV_CONFIG_REGISTRY", "https://kiv.example"}, {"NPM_CONFIG_REGISTRY", "https://upper.example"}}, "https://kiv.example/"},
        {{{"KIV_CONFIG_REGISTRY", "ftp://kiv.example"}, {"NPM_CONFIG_REGISTRY", "https://upper.example"}}, "https://upper.example/"},
        {{{"NPM_CONFIG_REGISTRY", ""}, {"npm_config_registry", "http://lower.example"}}, "http://lower.example/"},
        {{{"KIV_CONFIG_REGISTRY", "registry.example"}}, "https://ignored.example/"},
    };
    for (const Case& c : cases) {
        NpmrcLoader ordered(fake_env(c.env));
        ordered.load_text("registry=https://ignored.example/\n");
        EXPECT_EQ(ordered.finish().default_scope.url, c.url);
    }
    // A token from the environment: the first set and non-empty of the three names.
    const std::pair<std::map<std::string, std::string>, const char*> tokens[] = {
        {{{"KIV_CONFIG_TOKEN", "kiv"}, {"NPM_CONFIG_TOKEN", "upper"}}, "kiv"},
        {{{"KIV_CONFIG_TOKEN", ""}, {"NPM_CONFIG_TOKEN", "upper"}, {"npm_config_token", "lower"}}, "upper"},
        {{{"npm_config_token", "lower"}}, "lower"},
        {{}, "from-npmrc"},
    };
    // The .npmrc text below carries a token for the same registry, so each case shows whether the
    // environment replaces it. With no variable set, the file's token remains.
    for (const auto& [env, token] : tokens) {
        NpmrcLoader loader(fake_env(env));
        loader.load_text("registry=https://r.example/\n//r.example/:_authToken=from-npmrc\n");
        EXPECT_EQ(loader.finish().default_scope.token.bytes, token);
    }
    // An unset variable stays as written rather than becoming empty.
    NpmrcLoader unset(fake_env({}));
    // The token line comes before the registry line it belongs to, so credentials can't be matched
    // to a registry until the whole text has been read.
    unset.load_text("//r.example/:_authToken=${MISSING}\nregistry=https://r.example/\n");
    EXPECT_EQ(unset.finish().default_scope.token.bytes, "${MISSING}");

    // The user's file comes before the project's because later files win. XDG_CONFIG_HOME takes
    // the place of HOME, and without either only the project path is left; an empty project
    // directory gives a relative path.
    EXPECT_EQ(npmrc_paths(fake_env({{"HOME", "/home/u"}}), "/p"), (std::vector<std::string> {"/home/u/.npmrc", "/p/.npmrc"}));
    EXPECT_EQ(npmrc_paths(fake_env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}), "/p")[0], "/cfg/.npmrc");
    EXPECT_EQ(npmrc_paths(fake_env({}), ""), std::vector<std::string> {".npmrc"});
}

// The machine's own npm configuration, read by us and by npm, names the same registry.
TEST(RegistryConfig, AgreesWithNpm)
{
    // npm is run from an empty directory so that a .npmrc in the directory the tests were started
    // from doesn't affect its answer.
    const std::string dir = std::filesystem::temp_directory_path() / "kiv-registry-config-test";
    std::filesystem::create_directories(dir);
    FILE* pipe = popen(("cd '" + dir + "' && npm config get registry 2>/dev/null").c_str(), "r");
    std::string theirs;
    if (pipe != nullptr) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            theirs += buffer;
        // Output from a failed command is thrown away, so the test is skipped and doesn't compare
        // against a partial answer.
        if (pclose(pipe) != 0)
            theirs.clear();
    }
    std::filesystem::remove_all(dir);
    while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r'))
        theirs.pop_back();
    if (theirs.empty())
        GTEST_SKIP() << "npm is not available";
    const EnvLookup env = process_env_lookup();
    NpmrcLoader loader(env);
    // The directory is already removed here, so the project path in this list names no file and
    // has nothing to add.
    for (const std::string& path : npmrc_paths(env, dir))
        loader.load_file(path);
    // npm may print the address without a final slash, so its answer goes through the same
    // normalization before the comparison.
    EXPECT_EQ(loader.finish().default_scope.url, normalized_registry_url(theirs));
}

} // namespace
} // namespace kiv::install

TEST(PackageManagerOptions, SettingNumbers)
{
    // The limit is inclusive: 65535 passes and 65536 gives no value. One underscore may stand
    // between two digits, so "1_0" is 10, but not at either end or doubled. A sign is accepted,
    // yet "-0" is the only negative form listed that yields a number.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"10", 10}, {"1_0", 10}, {"+7", 7}, {"-0", 0}, {"65535", 65535}, {"0", 0},
        {"65536", std::nullopt}, {"-1", std::nullopt}, {"_1", std::nullopt}, {"1_", std::nullopt}, {"1__0", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"1e3", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(kiv::install::parse_setting_number(text, 65535), value) << text;
}
