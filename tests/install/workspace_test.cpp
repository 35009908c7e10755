// The package.json cache and workspaces: each file read once, failures not cached, members found
// by their patterns and read into the root package.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "install/name_hash.h"
#include "install/package_json.h"
#include "install/workspace_list.h"
#include "toolchain/logger.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// A project folder of small files, removed afterwards.
class Project {
public:
    // mkdtemp fills in the X's of the local array and returns that same array, so the name is
    // copied into m_root before the array is gone. Each Project gets its own folder, and one test
    // can hold two.
    Project()
    {
        char path[] = "/tmp/kiv-install-workspace-XXXXXX";
        m_root = mkdtemp(path);
    }
    // Runs also when a failed ASSERT leaves the test early, so tests need no cleanup of their own.
    ~Project() { fs::remove_all(m_root); }

    // Parent folders are made first because ofstream does not create them. An existing file is
    // replaced, which the cache test relies on, and the temporary stream closes at the end of its
    // statement, so the text can be read straight away.
    void write(const std::string& relative, const std::string& text) const
    {
        const fs::path file = fs::path(m_root) / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

private:
    std::string m_root;
};

// Renders the log without colour codes, so that tests can search it for plain text.
std::string printed(const logger::Log& log)
{
    fmt::StringSink sink;
    log.print_with_colors(sink, false);
    return sink.text;
}

TEST(PackageJsonCache, ReadsOnceAndCachesNoFailure)
{
    Project project;
    // One good file and four troubled ones: JSON cut short, no bytes at all, a number as the name,
    // and a number as the version.
    project.write("package.json", R"({"name": "first"})");
    project.write("broken/package.json", R"({"name": )");
    project.write("empty/package.json", "");
    project.write("numeric/package.json", R"({"name": 5})");
    project.write("versioned/package.json", R"({"name": "v", "version": 1})");
    PackageJsonCache cache;
    logger::Log log;

    const auto first = cache.get_with_path(log, project.path("package.json"), false);
    ASSERT_EQ(first.status, PackageJsonCache::Status::entry);
    // The file changes behind the cache's back. The next call must still return the same entry,
    // with the name "first", even though its last argument differs from the first call's.
    project.write("package.json", R"({"name": "second"})");
    const auto again = cache.get_with_path(log, project.path("package.json"), true);
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_EQ(read_workspace_name_and_version(cache, log, project.path("package.json"))->name, "first");

    const auto missing = cache.get_with_path(log, project.path("missing/package.json"), false);
    EXPECT_EQ(missing.status, PackageJsonCache::Status::read_error);
    EXPECT_EQ(missing.error, AnyError::from_errno(ENOENT));
    // A single path component of 1023 letters, which must come back as ENAMETOOLONG in the same
    // errno form as the missing file.
    const std::string long_path = "/" + std::string(1023, 'a');
    EXPECT_EQ(cache.get_with_path(log, long_path, false).error, AnyError::from_errno(ENAMETOOLONG));

    const auto broken = cache.get_with_path(log, project.path("broken/package.json"), false);
    EXPECT_EQ(broken.status, PackageJsonCache::Status::parse_error);
    EXPECT_TRUE(log.has_errors());
    // Four paths were asked for and only the good one is stored. The missing, overlong and broken
    // ones are not remembered, so a later call looks at them afresh. The check stands before the
    // reads below, which bring in more files.
    EXPECT_EQ(cache.size(), 1u);

    // No content and a name that is not a string both end as the missing-name error.
    EXPECT_EQ(read_workspace_name_and_version(cache, log, project.path("empty/package.json")).error(),
        missing_package_name_error());
    EXPECT_EQ(read_workspace_name_and_version(cache, log, project.path("numeric/package.json")).error(),
        missing_package_name_error());
    const auto versioned = read_workspace_name_and_version(cache, log, project.path("versioned/package.json"));
    // A version that is not a string is dropped and the read still succeeds, since the name is
    // enough.
    ASSERT_TRUE(versioned);
    EXPECT_FALSE(versioned->version);

    EXPECT_TRUE(is_skipped_workspace_directory("node_modules"));
    // The whole name has to match, so "node_modules2" is not skipped, and a leading dot is no
    // reason to skip either.
    for (const char* kept : {".github", "node_modules2", "cmakefiles"})
        EXPECT_FALSE(is_skipped_workspace_directory(kept)) << kept;
}

TEST(Workspaces, MembersBecomeWorkspaceDependencies)
{
    Project project;
    // A star pattern, a folder named outright, and a "!" pattern that takes packages/skip back out
    // of the star's matches.
    project.write("package.json", R"({
  "name": "root",
  "workspaces": ["packages/*", "tools/cli", "!packages/skip"],
  "dependencies": {"a": "workspace:*"}
})");
    project.write("packages/a/package.json", R"({"name": "a", "version": "1.2.0"})");
    project.write("packages/b/package.json", R"({"name": "b"})");
    project.write("packages/skip/package.json", R"({"name": "skip"})");
    // A folder the star reaches but which has no package.json is passed over without failing the
    // read. A folder named outright is treated otherwise, as the next test shows with apps/web.
    project.write("packages/notes/README.md", "not a package");
    project.write("packages/node_modules/x/package.json", R"({"name": "x"})");
    project.write("tools/cli/package.json", R"({"name": "@tools/cli", "version": "2.0.0-rc.1"})");

    std::ifstream in(project.path("package.json"));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = project.path("package.json");
    const logger::Source source(path, "file", text);
    PackageJsonCache cache;
    Lockfile lockfile;
    Package package;
    logger::Log log;
    ASSERT_EQ(read_package_json_source(package, lockfile, log, source, PackageFeatures::main(), &cache), 0)
        << printed(log);

    std::vector<std::string> shown;
    // The package holds only an offset and a length into the lockfile's dependency list, and the
    // names and texts are slices of the lockfile's buffer, so both are needed to read one
    // dependency.
    for (uint32_t i = 0; i < package.dependencies.length; i++) {
        const Dependency& d = lockfile.dependencies[package.dependencies.offset + i];
        shown.push_back(std::string(d.name.slice(lockfile.buffer())) + ":"
            + std::string(dependency_version_tag_name(d.version.tag)) + ":"
            + std::string(d.version.text_value().slice(lockfile.buffer())));
    }
    // Members come first, ordered by name and not by folder, which puts tools/cli ahead of
    // packages/a. The root's declared dependencies follow, so a appears twice: as a member with
    // its folder, and as the "workspace:*" the root wrote.
    EXPECT_EQ(shown, (std::vector<std::string> {"@tools/cli:workspace:tools/cli", "a:workspace:packages/a",
                         "b:workspace:packages/b", "a:workspace:*"}));
    // Paths and versions are keyed by the hash of the package name, so tools/cli is found under
    // "@tools/cli". A member without a version, like b, has a path entry but no version entry.
    EXPECT_EQ(lockfile.workspace_paths.at(package_name_hash("b")).slice(lockfile.buffer()), "packages/b");
    const semver::Version& cli = lockfile.workspace_versions.at(package_name_hash("@tools/cli"));
    EXPECT_EQ(cli.major, 2u);
    EXPECT_EQ(cli.tag.pre.slice(lockfile.buffer()), "rc.1");
    EXPECT_FALSE(lockfile.workspace_versions.contains(package_name_hash("b")));
}

TEST(Workspaces, DuplicateNamesAndMissingMembers)
{
    Project project;
    project.write("package.json", R"({"workspaces": ["packages/*"]})");
    project.write("packages/one/package.json", R"({"name": "same"})");
    project.write("packages/two/package.json", "{\n  \"name\": \"same\"\n}");
    std::ifstream in(project.path("package.json"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = project.path("package.json");
    const logger::Source source(path, "file", text);
    PackageJsonCache cache;
    Lockfile lockfile;
    Package package;
    logger::Log log;
    // Two members sharing a name fail the whole read. The error names the file in packages/one and
    // a note names the other, so both places can be found.
    EXPECT_EQ(read_package_json_source(package, lockfile, log, source, PackageFeatures::main(), &cache),
        install_failed_error());
    const std::string messages = printed(log);
    EXPECT_NE(messages.find("error: Workspace name \"same\" already exists\n    at " + project.path("packages/one/package.json")
                  + ":1:10"),
        std::string::npos) << messages;
    EXPECT_NE(messages.find("note: Package name is also declared here\n   at " + project.path("packages/two/package.json")
                  + ":2:11"),
        std::string::npos) << messages;

    Project missing;
    missing.write("package.json", R"({"workspaces": ["apps/web"]})");
    const std::string missing_path = missing.path("package.json");
    const std::string missing_text = R"({"workspaces": ["apps/web"]})";
    // A new source, log, lockfile and package keep the first half's results out of this one. The
    // cache is shared, but this project has its own folder, so its paths differ.
    const logger::Source missing_source(missing_path, "file", missing_text);
    logger::Log missing_log;
    Lockfile other;
    Package root;
    // The return value only says that the read failed; which workspace it was, and the ENOENT
    // behind it, are found in the log.
    EXPECT_NE(read_package_json_source(root, other, missing_log, missing_source, PackageFeatures::main(), &cache), 0);
    EXPECT_NE(printed(missing_log).find("error: Workspace \"apps/web\" has no readable package.json (ENOENT)"),
        std::string::npos) << printed(missing_log);
}

TEST(Workspaces, GlobMatch)
{
    EXPECT_TRUE(workspace_glob_match("*", "anything"));
    EXPECT_TRUE(workspace_glob_match("pkg-*", "pkg-a"));
    // "?" stands for exactly one character, so "a?c" takes "abc" but not "ac".
    EXPECT_TRUE(workspace_glob_match("a?c", "abc"));
    EXPECT_FALSE(workspace_glob_match("pkg-*", "lib-a"));
    EXPECT_FALSE(workspace_glob_match("a?c", "ac"));
}

} // namespace
} // namespace kiv::install
