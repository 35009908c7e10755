// The dependency record: equality and order of versions across buffers, versions rebuilt from the
// lockfile's tag and literal, and the name@version helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/dependency.h"
#include "install/name_hash.h"
#include "toolchain/logger.h"

namespace kiv::install {
namespace {

using Tag = DependencyVersionTag;

// Versions parsed from texts laid out in one buffer, as the lockfile keeps them.
struct Buffer {
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> spans;

    explicit Buffer(std::initializer_list<std::string_view> texts)
    {
        for (std::string_view t : texts) {
            spans.emplace_back(bytes.size(), t.size());
            bytes += t;
        }
    }
    std::string_view text(size_t i) const { return std::string_view(bytes).substr(spans[i].first, spans[i].second); }
    DependencyVersion parse(size_t i, Tag tag) const
    {
        return *DependencyVersion::parse({}, std::nullopt, text(i), tag, {bytes, text(i)});
    }
    DependencyVersion parse(size_t i) const { return parse(i, infer_dependency_version_tag(text(i))); }
};

TEST(DependencyVersion, Equality)
{
    const Buffer a({"catalog:one", "^1.2.3 ", "git+https://example.com/r.git#main", "./pkg-a-long-name.tgz"});
    const Buffer b({"catalog:two", "^1.2.3", "git+https://example.com/r.git#dev", "./pkg-a-long-name.tgz"});
    // Catalog versions are equal whatever their names; npm versions are compared by their ranges.
    EXPECT_TRUE(DependencyVersion::eql(a.parse(0), a.bytes, b.parse(0), b.bytes));
    EXPECT_TRUE(DependencyVersion::eql(a.parse(1), a.bytes, b.parse(1), b.bytes));
    EXPECT_TRUE(DependencyVersion::eql({}, a.bytes, {}, b.bytes));

    DependencyVersion main = a.parse(2);
    DependencyVersion dev = b.parse(2);
    EXPECT_FALSE(DependencyVersion::eql(main, a.bytes, dev, b.bytes));
    // Once both resolved to the same commit, the committishes no longer matter.
    main.git().resolved = semver::String::init_inline("abc1234");
    dev.git().resolved = semver::String::init_inline("abc1234");
    EXPECT_TRUE(DependencyVersion::eql(main, a.bytes, dev, b.bytes));

    EXPECT_TRUE(DependencyVersion::eql(a.parse(3), a.bytes, b.parse(3), b.bytes));
    EXPECT_FALSE(DependencyVersion::eql(a.parse(1), a.bytes, b.parse(3), b.bytes));
}

TEST(DependencyVersion, SortOrder)
{
    const Buffer buffer({"^2", "latest", "^1"});
    std::vector<DependencyVersion> versions;
    for (size_t i = 0; i < 3; i++)
        versions.push_back(buffer.parse(i));
    std::sort(versions.begin(), versions.end(), [&](const DependencyVersion& x, const DependencyVersion& y) {
        return DependencyVersion::less_than(buffer.bytes, x, y);
    });
    std::vector<std::string> order;
    for (const DependencyVersion& v : versions)
        order.emplace_back(v.literal.slice(buffer.bytes));
    EXPECT_EQ(order, (std::vector<std::string> {"^1", "^2", "latest"}));
}

TEST(DependencyVersion, FromExternal)
{
    const Buffer buffer({"npm:@scope/aliased@^4.1.0", "workspace:packages/app"});
    const semver::String name = semver::String::init_inline("alias");
    const uint64_t hash = package_name_hash("alias");

    struct Recorder final : NpmAliasObserver {
        std::vector<uint64_t> hashes;
        void record_npm_alias(uint64_t name_hash, const DependencyVersion&) override { hashes.push_back(name_hash); }
    } recorder;
    logger::Log log;
    const DependencyVersion alias = DependencyVersion::from_external(name, hash, 1,
        semver::String::init(buffer.bytes, buffer.text(0)), buffer.bytes, &log, &recorder);
    ASSERT_EQ(alias.tag, Tag::npm);
    EXPECT_EQ(alias.npm().name.slice(buffer.bytes), "@scope/aliased");
    EXPECT_TRUE(alias.npm().is_alias);
    EXPECT_EQ(recorder.hashes, std::vector<uint64_t> {hash});

    // The stored tag is used as it is, never inferred again.
    const DependencyVersion workspace = DependencyVersion::from_external(name, hash, 6,
        semver::String::init(buffer.bytes, buffer.text(1)), buffer.bytes, &log);
    EXPECT_EQ(workspace.text_value().slice(buffer.bytes), "packages/app");

    const DependencyVersion short_literal = DependencyVersion::from_external(name, hash, 2,
        semver::String::init_inline("next"), buffer.bytes, &log);
    EXPECT_EQ(short_literal.dist_tag().tag.slice(buffer.bytes), "next");
    EXPECT_EQ(short_literal.dist_tag().name.slice(buffer.bytes), "alias");

    EXPECT_FALSE(log.has_any());
    const DependencyVersion corrupt = DependencyVersion::from_external(name, hash, 12,
        semver::String::init(buffer.bytes, buffer.text(0)), buffer.bytes, &log);
    EXPECT_EQ(corrupt.tag, Tag::uninitialized);
    EXPECT_TRUE(corrupt.literal.is_empty_word());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].data.text(), "Corrupt lockfile: invalid dependency version tag 12");

    // A literal past the buffer's end is a damaged record: uninitialized, without a message.
    const DependencyVersion outside = DependencyVersion::from_external(name, hash, 1,
        semver::String::init_external(10, 1000), buffer.bytes, &log);
    EXPECT_EQ(outside.tag, Tag::uninitialized);
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST(DependencyVersion, TagNames)
{
    EXPECT_EQ(dependency_version_tag_name(Tag::dist_tag), "dist_tag");
    EXPECT_EQ(dependency_version_tag_name(Tag::catalog), "catalog");
    EXPECT_EQ(dependency_version_tag_name(static_cast<Tag>(10)), "invalid");
}

TEST(DependencyNames, SplitAndScope)
{
    const struct {
        const char* text;
        const char* name;
        const char* version;
    } cases[] = {
        {"react@18", "react", "18"},
        {"@types/node@^20.1", "@types/node", "^20.1"},
        {"@types/node", "@types/node", nullptr},
        {"react@", "react", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        const NameVersion split = split_name_version(c.text);
        EXPECT_EQ(split.name, c.name) << c.text;
        EXPECT_EQ(split.version.has_value(), c.version != nullptr) << c.text;
        if (c.version != nullptr && split.version)
            EXPECT_EQ(*split.version, c.version) << c.text;
    }
    const VersionTail tail = split_name_version_tail("@a/b@1.0.0");
    EXPECT_EQ(tail.version, "1.0.0");
    EXPECT_EQ(tail.name, "@a/b");
    EXPECT_EQ(tail.after_separator, 5u);
    EXPECT_FALSE(split_name_version_tail("plain").name);

    EXPECT_EQ(unscoped_package_name("@scope/pkg"), "pkg");
    EXPECT_EQ(unscoped_package_name("@scope/"), "");
    EXPECT_EQ(unscoped_package_name("@scope"), "@scope");
    EXPECT_EQ(unscoped_package_name("pkg"), "pkg");

    for (const char* good : {"a", "packages/app", "a/b-c/d_e"})
        EXPECT_TRUE(is_valid_relative_folder_path(good)) << good;
    for (const char* bad : {"", "a/", "/a", "a//b", "./a", "a/../b", "c:/x", "a\\b"})
        EXPECT_FALSE(is_valid_relative_folder_path(bad)) << bad;
}

} // namespace
} // namespace kiv::install
