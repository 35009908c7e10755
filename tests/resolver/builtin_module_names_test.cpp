/*
 * Pins which names count as built in, and the agreement between the plain and the "node:" name
 * tables. The two tables run in parallel, and node_module_index turns a plain name into a position
 * valid in both. The lookups are tried with 8-bit and 16-bit strings.
 */
#include "resolver/builtin_module_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

using builtin_modules::is_builtin_module;

TEST(BuiltinModuleNames, BuiltinTest)
{
    for (const char* name : {"fs", "node:fs", "kiv", "kiv:sqlite", "ws", "undici", "node:test", "node:kiv", "node:ws",
                             "node:undici", "node:kiv:ffi", "node:node:test", "diagnostics_channel", "path/posix"})
        EXPECT_TRUE(is_builtin_module(name)) << name;
    // "test" is built in only with its prefix, a prefix alone names nothing, and case matters.
    for (const char* name : {"test", "node:", "node:node:fs", "FS", "", "fs/", "node:FS", "kiv:"})
        EXPECT_FALSE(is_builtin_module(name)) << name;
    EXPECT_TRUE(is_builtin_module(std::u16string_view(u"node:fs")));
    EXPECT_FALSE(is_builtin_module(std::u16string_view(u"f\u0173")));  // 0x0173: low byte is 's'
}

TEST(BuiltinModuleNames, NodePrefixedNames)
{
    const auto names = builtin_modules::node_module_names();
    const auto prefixed = builtin_modules::node_prefixed_names();
    ASSERT_EQ(names.size(), 68u);
    ASSERT_EQ(prefixed.size(), 68u);
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(prefixed[i], "node:" + std::string(names[i]));
    EXPECT_EQ(prefixed[builtin_modules::node_module_index("fs")], "node:fs");
    EXPECT_EQ(prefixed[builtin_modules::node_module_index("diagnostics_channel")], "node:diagnostics_channel");
    // The index takes plain names of Node's own modules. Prefixed names and the runtime's extra
    // modules give -1, which a caller must check for before indexing a table.
    for (const char* name : {"node:fs", "kiv", "ws", "undici", "node:test", "kiv:sqlite", ""})
        EXPECT_EQ(builtin_modules::node_module_index(name), -1) << name;
    EXPECT_EQ(prefixed[builtin_modules::node_module_index(std::u16string_view(u"zlib"))], "node:zlib");
}

} // namespace
} // namespace kiv
