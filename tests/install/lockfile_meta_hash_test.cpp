// The meta hash: the text it digests (packages sorted by name and resolution, the scripts section
// only when a script is recorded) and the digest's text form.

#include <gtest/gtest.h>

#include "install/lockfile_meta_hash.h"
#include "install/name_hash.h"

using namespace kiv;
using namespace kiv::install;

namespace {

// Builds lockfiles in memory and checks the digest together with the exact text it is made from,
// which the generator hands out through an optional pointer. Packages are appended by a helper
// that first puts a root entry into an empty list, so id 0 is the root and the npm packages follow
// in the order they are added. Names and URLs go into the lockfile's own string store, and the
// packages keep what the store returns. The tests then vary the package count and the recorded
// scripts to see what enters the text.
void add_npm(Lockfile& lockfile, std::string_view name, std::string_view version)
{
    if (lockfile.packages.empty()) {
        Package root;
        root.resolution = Resolution::root();
        lockfile.packages.push_back(root);
    }
    Package package;
    package.name = lockfile.strings.append(name);
    package.name_hash = package_name_hash(name);
    const semver::Version::ParseResult parsed = semver::Version::parse(version);
    package.resolution = Resolution::npm(lockfile.strings.append("https://registry.test/x.tgz"), parsed.version());
    lockfile.packages.push_back(package);
}

} // namespace

TEST(LockfileMetaHash, HashesTheSortedPackageList)
{
    Lockfile lockfile;
    add_npm(lockfile, "zeta", "1.0.0");
    add_npm(lockfile, "alpha", "2.0.0");
    add_npm(lockfile, "alpha", "1.10.0");
    // A name that is a prefix of another sorts first, so "alph" must move from last place to the
    // front.
    add_npm(lockfile, "alph", "3.0.0");
    std::string printed;
    // The count is five, the root plus four packages, but the root gets no line in the text.
    const MetaHash digest = generate_meta_hash(lockfile, lockfile.packages.size(), &printed);
    EXPECT_EQ(printed,
        "\n-- BEGIN SHA512/256(`${alphabetize(name)}@${order(version)}`) --\n"
        "alph@3.0.0\nalpha@1.10.0\nalpha@2.0.0\nzeta@1.0.0\n-- END HASH--\n");
    EXPECT_EQ(generate_meta_hash(lockfile, lockfile.packages.size()), digest);
    // Any package more or less changes it; a count leaves the later ids out.
    EXPECT_NE(generate_meta_hash(lockfile, 4), digest);
    // The first call also stores the new digest in the lockfile, which is why the same call right
    // after it reports no change.
    EXPECT_TRUE(has_meta_hash_changed(lockfile, lockfile.packages.size()));
    EXPECT_FALSE(has_meta_hash_changed(lockfile, lockfile.packages.size()));
    EXPECT_EQ(lockfile.meta_hash, digest);
}

TEST(LockfileMetaHash, RootAloneAndScripts)
{
    Lockfile lockfile;
    lockfile.scripts[4] = {"tsc"};
    // This default entry takes the root's place, so add_npm below finds a list that is not empty
    // and adds no root. With the root alone the result is a value-initialised hash, even though a
    // script is recorded.
    lockfile.packages.emplace_back();
    EXPECT_EQ(generate_meta_hash(lockfile, 1), MetaHash {});

    add_npm(lockfile, "a", "1.0.0");
    struct Case {
        std::vector<std::string> prepare;
        std::vector<std::string> postinstall;
        const char* section;
    };
    // Empty strings mark packages without that script: two of them give no section at all, and
    // "tsc" beside one prints a single line. Slot 2 prints as postinstall and comes before slot 4,
    // prepare.
    const Case cases[] = {
        {{"", ""}, {}, ""},
        {{"tsc"}, {}, "\n-- BEGIN SCRIPTS --\nprepare: tsc\n\n-- END SCRIPTS --\n"},
        {{"tsc", ""}, {"node x.js"}, "\n-- BEGIN SCRIPTS --\npostinstall: node x.js\nprepare: tsc\n\n-- END SCRIPTS --\n"},
    };
    for (const Case& test : cases) {
        lockfile.scripts = {};
        lockfile.scripts[4] = test.prepare;
        lockfile.scripts[2] = test.postinstall;
        std::string printed;
        generate_meta_hash(lockfile, lockfile.packages.size(), &printed);
        EXPECT_EQ(printed, std::string("\n-- BEGIN SHA512/256(`${alphabetize(name)}@${order(version)}`) --\na@1.0.0\n")
                + test.section + "-- END HASH--\n");
    }
}

TEST(LockfileMetaHash, TextForm)
{
    MetaHash hash;
    hash.fill(0xAB);
    EXPECT_EQ(meta_hash_text(hash), "ABABABABABABABAB-abababababababab-ABABABABABABABAB-abababababababab");
    MetaHash counting;
    for (size_t i = 0; i < counting.size(); i++)
        counting[i] = static_cast<uint8_t>(i * 9);
    // The 32 bytes print as four groups of eight, alternating upper and lower case. Byte 8 is 72,
    // or 48 in hex, and opens the second group; byte 31 is 279, which the cast wraps to 23, the
    // final 17.
    EXPECT_EQ(meta_hash_text(counting), "0009121B242D363F-48515a636c757e87-9099A2ABB4BDC6CF-d8e1eaf3fc050e17");
}
