// Printed module texts under a file watcher: equal ASCII texts share one engine string while it
// lives; the table forgets a text when its last string goes.

#include <gtest/gtest.h>

#include <string>

#include <wtf/text/WTFString.h>

#include "module/loaders/shared_module_text.h"

namespace kiv::module_loader {
namespace {

TEST(SharedModuleText, EqualTextsShareOneStringWhileItLives)
{
    const size_t before = shared_module_text_count();
    {
        WTF::String a = shared_module_text("export const a = 1;\n");
        WTF::String again = shared_module_text(std::string("export const a = 1;\n"));
        WTF::String other = shared_module_text("export const a = 2;\n");
        EXPECT_EQ(a.impl(), again.impl());
        EXPECT_NE(a.impl(), other.impl());
        EXPECT_EQ(a, "export const a = 1;\n"_s);
        EXPECT_EQ(other, "export const a = 2;\n"_s);
        EXPECT_EQ(shared_module_text_count(), before + 2);
    }
    EXPECT_EQ(shared_module_text_count(), before);
    // Made afresh once the last string went.
    WTF::String later = shared_module_text("export const a = 1;\n");
    EXPECT_EQ(later, "export const a = 1;\n"_s);
    EXPECT_EQ(shared_module_text_count(), before + 1);
}

TEST(SharedModuleText, OtherTextIsConvertedNotShared)
{
    const size_t before = shared_module_text_count();
    struct Case {
        const char* name;
        std::string text;
        const char16_t* want;
    };
    const Case cases[] = {
        { "non-ASCII", "const s = \"\xC3\xA9\";", u"const s = \"\u00E9\";" },
        { "empty", "", u"" },
    };
    for (const Case& c : cases) {
        WTF::String one = shared_module_text(c.text);
        WTF::String two = shared_module_text(c.text);
        EXPECT_EQ(one, WTF::String(std::span(reinterpret_cast<const char16_t*>(c.want), std::char_traits<char16_t>::length(c.want)))) << c.name;
        EXPECT_EQ(shared_module_text_count(), before) << c.name;
    }
}

} // namespace
} // namespace kiv::module_loader
