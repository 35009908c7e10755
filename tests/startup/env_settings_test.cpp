#include "startup/env_loader.h"
#include "startup/env_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;

namespace {

using Vars = std::vector<std::pair<const char*, const char*>>;

struct Env {
    explicit Env(const Vars& vars)
    {
        for (auto [name, value] : vars)
            map.put(name, value);
    }
    EnvMap map;
    EnvLoader loader { map };
};

TEST(EnvUrl, Parse)
{
    struct Case {
        const char* text;
        bool parses;
        const char* protocol;
        const char* host;
        const char* hostname;
        const char* path;
    };
    const Case cases[] = {
        { "http://proxy:8080", true, "http", "proxy:8080", "proxy", "" },
        { "http://user:pass@proxy.local:3128/", true, "http", "proxy.local:3128", "proxy.local", "/" },
        { "https://s3.example.com/base/?x#y", true, "https", "s3.example.com", "s3.example.com", "/base/" },
        { "http://[::1]:9000/p", true, "http", "[::1]:9000", "[::1]", "/p" },
        { "proxy:8080", false, "", "", "", "" },
        { "http://", false, "", "", "", "" },
        { "http:///path", false, "", "", "", "" },
        { "", false, "", "", "", "" },
        { "1http://x", false, "", "", "", "" },
    };
    for (const Case& c : cases) {
        std::optional<EnvUrl> url = EnvUrl::parse(c.text);
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (!url)
            continue;
        EXPECT_EQ(url->protocol(), c.protocol) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->hostname(), c.hostname) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->href, c.text);
    }
}

TEST(EnvSettings, ProxyChoice)
{
    {
        Env env(Vars{ { "https_proxy", "" }, { "HTTPS_PROXY", "http://upper:1" }, { "http_proxy", "http://lower:2" } });
        std::optional<EnvUrl> https = env.loader.get_http_proxy(false, "example.com", "example.com:443");
        ASSERT_TRUE(https);
        EXPECT_EQ(https->host(), "upper:1");
        std::optional<EnvUrl> http = env.loader.get_http_proxy(true, "example.com", "example.com:80");
        ASSERT_TRUE(http);
        EXPECT_EQ(http->host(), "lower:2");
        EXPECT_TRUE(env.loader.has_http_proxy());
    }
    {
        // Two quotes mean "no proxy": the upper-case variable is not consulted.
        Env env(Vars{ { "https_proxy", "\"\"" }, { "HTTPS_PROXY", "http://upper:1" } });
        EXPECT_FALSE(env.loader.get_http_proxy(false, "example.com", "example.com:443"));
    }
    {
        Env env(Vars{ { "http_proxy", "not a url" } });
        EXPECT_FALSE(env.loader.get_http_proxy(true, std::nullopt, ""));
        Env none(Vars{});
        EXPECT_FALSE(none.loader.get_http_proxy(true, std::nullopt, ""));
        EXPECT_FALSE(none.loader.has_http_proxy());
        Env quoted(Vars{ { "HTTP_PROXY", "''" } });
        EXPECT_FALSE(quoted.loader.has_http_proxy());
    }
    {
        // Without a hostname the exclusion list is not asked.
        Env env(Vars{ { "http_proxy", "http://p:1" }, { "NO_PROXY", "*" } });
        EXPECT_TRUE(env.loader.get_http_proxy(true, std::nullopt, "example.com:80"));
        EXPECT_FALSE(env.loader.get_http_proxy(true, "example.com", "example.com:80"));
    }
}

TEST(EnvSettings, NoProxyList)
{
    struct Case {
        const char* list;
        const char* hostname;
        const char* host;
        bool excluded;
    };
    const Case cases[] = {
        { "*", "anything.org", "anything.org:443", true },
        { " localhost , .internal ", "localhost", "localhost:80", true },
        { " localhost , .internal ", "db.internal", "db.internal:5432", true },
        { " localhost , .internal ", "internal", "internal:80", true },
        { " localhost , .internal ", "external.org", "external.org:80", false },
        { "example.com", "example.com", "example.com:443", true },
        { "example.com", "api.example.com", "api.example.com:443", true },
        { "example.com", "badexample.com", "badexample.com:443", false },
        { "EXAMPLE.com", "Api.Example.COM", "Api.Example.COM:443", true },
        { "example.com:8080", "example.com", "example.com:8080", true },
        { "example.com:8080", "example.com", "example.com:443", false },
        { "[::1]:3000", "[::1]", "[::1]:3000", true },
        { "[::1]:3000", "[::1]", "[::1]:4000", false },
        { "[::1]", "[::1]", "[::1]:4000", true },
        { "., ,", "example.com", "example.com:80", false },
        { "\"\"", "example.com", "example.com:80", false },
        { "a.org,\tb.org\n", "x.b.org", "x.b.org:80", true },
    };
    for (const Case& c : cases) {
        Env env(Vars{ { "NO_PROXY", c.list } });
        EXPECT_EQ(env.loader.is_no_proxy(c.hostname, c.host), c.excluded) << "'" << c.list << "' " << c.host;
    }
    Env env(Vars{ { "no_proxy", "" }, { "NO_PROXY", "example.com" } });   // an empty no_proxy lets NO_PROXY count
    EXPECT_TRUE(env.loader.is_no_proxy("example.com", "example.com:80"));
    Env lower(Vars{ { "no_proxy", "a.org" }, { "NO_PROXY", "example.com" } });
    EXPECT_FALSE(lower.loader.is_no_proxy("example.com", "example.com:80"));
    EXPECT_FALSE(lower.loader.is_no_proxy(std::nullopt, "a.org:80"));
}

TEST(EnvSettings, S3Credentials)
{
    Env env(Vars{
        { "S3_ACCESS_KEY_ID", "s3-key" }, { "AWS_ACCESS_KEY_ID", "aws-key" },
        { "AWS_SECRET_ACCESS_KEY", "aws-secret" },
        { "S3_REGION", "" }, { "AWS_REGION", "eu-west-1" },
        { "S3_ENDPOINT", "http://localhost:9000/" },
        { "AWS_BUCKET", "bucket" },
    });
    const EnvLoader::S3Credentials& credentials = env.loader.get_s3_credentials();
    EXPECT_EQ(credentials.access_key_id, "s3-key");
    EXPECT_EQ(credentials.secret_access_key, "aws-secret");
    EXPECT_EQ(credentials.region, "");   // an empty S3 variable still wins
    EXPECT_EQ(credentials.endpoint, "localhost:9000");
    EXPECT_TRUE(credentials.insecure_http);
    EXPECT_EQ(credentials.bucket, "bucket");
    EXPECT_EQ(credentials.session_token, "");

    // Read once: later changes of the map are not seen.
    env.map.put("S3_BUCKET", "other");
    EXPECT_EQ(env.loader.get_s3_credentials().bucket, "bucket");

    Env https(Vars{ { "AWS_ENDPOINT", "https://s3.example.com/base/" } });
    EXPECT_EQ(https.loader.get_s3_credentials().endpoint, "s3.example.com/base");
    EXPECT_FALSE(https.loader.get_s3_credentials().insecure_http);

    Env invalid(Vars{ { "S3_ENDPOINT", "no host here" } });
    EXPECT_EQ(invalid.loader.get_s3_credentials().endpoint, "");
    EXPECT_FALSE(invalid.loader.get_s3_credentials().insecure_http);
}

// A directory with a "node" and a "ccache" that may be executed and a "plain" that may not.
class ToolDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-env-tools-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* name : { "node", "ccache", "plain" }) {
            std::string path = dir + "/" + name;
            std::ofstream(path) << "#!/bin/sh\n";
            chmod(path.c_str(), std::string_view(name) == "plain" ? 0644 : 0755);
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(ToolDirectory, FindNode)
{
    char buffer[plat::path_max];
    std::string node = dir + "/node";
    std::string plain = dir + "/plain";
    {
        Env env(Vars{ { "NODE", node.c_str() }, { "PATH", "/nonexistent" } });
        EXPECT_EQ(env.loader.find_node("/", buffer), node);
    }
    {
        // A NODE that cannot be executed falls back to searching PATH.
        std::string path = "/nonexistent:" + dir;
        Env env(Vars{ { "NODE", plain.c_str() }, { "npm_node_execpath", node.c_str() }, { "PATH", path.c_str() } });
        EXPECT_EQ(env.loader.find_node("/", buffer), node);
    }
    {
        Env env(Vars{ { "npm_node_execpath", node.c_str() } });
        EXPECT_EQ(env.loader.find_node("/", buffer), node);
        Env none(Vars{ { "NODE", plain.c_str() } });
        EXPECT_EQ(none.loader.find_node("/", buffer), std::nullopt);   // no PATH
    }
}

TEST_F(ToolDirectory, SetNodePath)
{
    std::string node = dir + "/node";
    Env env(Vars{});
    EXPECT_TRUE(env.loader.set_node_path("/", node));
    EXPECT_EQ(env.map.get("NODE"), node);
    EXPECT_EQ(env.map.get("npm_node_execpath"), node);

    // Without a path the process-wide cached one is used, also by another loader.
    Env other(Vars{});
    EXPECT_TRUE(other.loader.set_node_path("/", ""));
    EXPECT_EQ(other.map.get("NODE"), node);
}

TEST_F(ToolDirectory, UseCcacheOnce)
{
    std::string ccache = dir + "/ccache";
    Env env(Vars{ { "PATH", dir.c_str() }, { "CMAKE_C_COMPILER_LAUNCHER", "mine" } });
    env.loader.use_ccache();
    EXPECT_EQ(env.map.get("CMAKE_CXX_COMPILER_LAUNCHER"), ccache);
    EXPECT_EQ(env.map.get("CMAKE_C_COMPILER_LAUNCHER"), "mine");   // never replaced

    Env again(Vars{ { "PATH", dir.c_str() } });
    again.loader.use_ccache();   // once per process
    EXPECT_FALSE(again.map.contains("CMAKE_CXX_COMPILER_LAUNCHER"));
}

} // namespace
