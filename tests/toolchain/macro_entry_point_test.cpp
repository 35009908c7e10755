// The generated entry modules of macros: their specifiers and ids, and the module text.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/wyhash.h"
#include "toolchain/macro/macro_entry_point.h"

namespace kiv::macro {
namespace {

TEST(MacroEntryPoint, IdsAreStableAndDistinct)
{
    MacroId first = MacroEntryPoint::generate_id("/app/macros.ts", "version");
    MacroId again = MacroEntryPoint::generate_id("/app/macros.ts", "version");
    EXPECT_EQ(first.text(), again.text());
    EXPECT_EQ(first.id, again.id);

    // "macro://", 16 lower-case hex digits, ".js"; the id is the 32-bit hash of that text.
    ASSERT_EQ(first.text().size(), 27u);
    EXPECT_TRUE(first.text().starts_with("macro://"));
    EXPECT_TRUE(first.text().ends_with(".js"));
    for (char c : first.text().substr(8, 16))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << first.text();
    EXPECT_EQ(first.id, Wyhash::hash_u32(first.text()));

    // The hash covers "macro:", the path, a zero byte and the name, in that order.
    Wyhash hasher = Wyhash::init(0);
    hasher.update(std::string_view("macro:/app/macros.ts\0version", 28));
    char digits[17];
    snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hasher.final()));
    EXPECT_EQ(first.text(), "macro://" + std::string(digits) + ".js");

    std::set<std::string> specifiers;
    for (auto [path, name] : { std::pair { "/app/macros.ts", "version" }, { "/app/macros.ts", "other" },
                               { "/app/other.ts", "version" }, { "kiv", "which" },
                               { "/app/m.ts", "xfoo" }, { "/app/m.tsx", "foo" } })
        specifiers.insert(std::string(MacroEntryPoint::generate_id(path, name).text()));
    EXPECT_EQ(specifiers.size(), 6u);
}

TEST(MacroEntryPoint, ModuleTexts)
{
    struct Case {
        const char* path;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        { "/app/lib/macros.ts", "version",
          "//Auto-generated file\n"
          "var Macros;\n"
          "try {\n"
          "  Macros = await import('/app/lib/macros.ts');\n"
          "} catch (err) {\n"
          "   console.error(\"Error importing macro\");\n"
          "   throw err;\n"
          "}\n"
          "if (!('version' in Macros)) {\n"
          "  throw new Error(\"Macro 'version' not found in '/app/lib/macros.ts'\");\n"
          "}\n"
          "\n"
          "Kiv.registerMacro(77, Macros['version']);" },
        { "kiv", "which",
          "//Auto-generated file\n"
          "var Macros;\n"
          "try {\n"
          "  Macros = globalThis.Kiv;\n"
          "} catch (err) {\n"
          "   console.error(\"Error importing macro\");\n"
          "   throw err;\n"
          "}\n"
          "const macro = Macros['which'];\n"
          "if (!macro) {\n"
          "  throw new Error(\"Macro 'which' not found in 'kiv'\");\n"
          "}\n"
          "\n"
          "Kiv.registerMacro(77, macro);" },
    };
    for (const Case& c : cases) {
        MacroEntryPoint entry;
        ASSERT_EQ(entry.generate(c.path, c.name, 77, "macro://label.js"), AnyError::none) << c.path;
        EXPECT_EQ(entry.label(), "macro://label.js");
        EXPECT_EQ(entry.contents(), c.text) << c.path;
    }
}

TEST(MacroEntryPoint, ImportedPathForms)
{
    struct Case {
        const char* path;
        const char* name;
        const char* imported; // the import() line
    };
    const Case cases[] = {
        { "/m.js", "f", "  Macros = await import('/m.js');" },
        { "m.js", "f", "  Macros = await import('m.js');" },
        // Quotes, backslashes and line breaks in names cannot end the string early.
        { "/app/it's\\x.js", "f", "  Macros = await import('/app/it\\'s\\\\x.js');" },
        { "/app/a\nb.js", "f", "  Macros = await import('/app/a\\nb.js');" },
        // A file of the user's named like the runtime's module is imported all the same.
        { "/app/kiv.ts", "f", "  Macros = await import('/app/kiv.ts');" },
        { "/app/kiv", "f", "  Macros = await import('/app/kiv');" },
    };
    for (const Case& c : cases) {
        MacroEntryPoint entry;
        ASSERT_EQ(entry.generate(c.path, c.name, -5, "macro://l.js"), AnyError::none);
        std::string_view text = entry.contents();
        EXPECT_NE(text.find(std::string(c.imported) + "\n"), std::string_view::npos) << text;
        EXPECT_TRUE(text.ends_with("Kiv.registerMacro(-5, Macros['f']);")) << text;
    }
    MacroEntryPoint entry;
    ASSERT_EQ(entry.generate("/app/m.js", "it's", 1, "macro://l.js"), AnyError::none);
    EXPECT_NE(entry.contents().find("if (!('it\\'s' in Macros)) {\n  throw new Error(\"Macro 'it\\'s' not found in '/app/m.js'\");"),
              std::string_view::npos)
        << entry.contents();
}

TEST(MacroEntryPoint, TooLongForTheBuffer)
{
    const AnyErrorCode no_space = AnyError::from_name("NoSpaceLeft");
    MacroEntryPoint entry;
    std::string long_path = "/" + std::string(1200, 'a') + ".js";
    EXPECT_EQ(entry.generate(long_path, "f", 1, "macro://l.js"), no_space);
    std::string long_label(MacroEntryPoint::code_capacity + 1, 'x');
    EXPECT_EQ(entry.generate("/m.js", "f", 1, long_label), no_space);
    // Up to the limit it fits.
    std::string fitting = "/" + std::string(1000, 'a') + ".js";
    EXPECT_EQ(entry.generate(fitting, "f", 1, "macro://l.js"), AnyError::none);
}

} // namespace
} // namespace kiv::macro
