// kiv create <component file>: which export is the component, when its classes are Tailwind's,
// which imports name packages, and what the project depends on.
#include <gtest/gtest.h>

#include "cli/init/component_project.h"

namespace kiv::cli::ComponentProject {
namespace {

// An export matching the file name is preferred over earlier ones, with case, "-" and "_" ignored:
// my-card.tsx picks MyCard and my_card.jsx picks Mycard. For an index file the directory name is
// used instead. Without a match the first capitalized export is taken, then simply the first, and
// an empty list gives an empty name.
TEST(ComponentProject, ChoosesTheExport)
{
    struct Case {
        std::vector<std::string_view> exports;
        std::string_view path;
        std::string_view chosen;
    };
    const Case cases[] = {
        {{"Card"}, "/p/whatever.tsx", "Card"},
        {{"helper", "default"}, "/p/Button.tsx", "default"},
        {{"ButtonProps", "Button", "helper"}, "/p/Button.tsx", "Button"},
        {{"styles", "MyCard"}, "/p/my-card.tsx", "MyCard"},
        {{"utils", "Components"}, "/p/components/index.tsx", "Components"},
        {{"utils", "Card", "Panel"}, "/p/thing.tsx", "Card"},
        {{"a", "b"}, "/p/thing.tsx", "a"},
        {{"x", "Mycard"}, "/p/my_card.jsx", "Mycard"},
        {{}, "/p/Button.tsx", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(choose_export(test.exports, test.path), test.chosen) << test.path;
}

// Only a quoted class attribute is read, so the cn("p-4") expression does not count, nor does the
// same text inside a string of a plain script. One matching attribute in the file is enough. HTML
// uses "class" and allows spaces around the equals sign.
TEST(ComponentProject, TailwindClasses)
{
    struct Case {
        ScannedFile::Kind kind;
        std::string_view text;
        bool tailwind;
    };
    const Case cases[] = {
        {ScannedFile::Kind::jsx, R"(<div className="container mx-auto" />)", false},
        {ScannedFile::Kind::jsx, R"(<div className='p-4' />)", true},
        {ScannedFile::Kind::jsx, R"(<div className={cn("p-4")} />)", false},
        {ScannedFile::Kind::jsx, R"(<a className="x" /><b className="hover:underline" />)", true},
        {ScannedFile::Kind::script, R"(const a = 'className="p-4"';)", false},
        {ScannedFile::Kind::html, R"(<body class = "flex">)", true},
        {ScannedFile::Kind::html, R"(<body classic="flex">)", false},
    };
    for (const Case& test : cases) {
        ScannedFile file;
        file.kind = test.kind;
        file.text = test.text;
        EXPECT_EQ(uses_tailwind_classes(file), test.tailwind) << test.text;
    }
}

// A package is the first part of the path, or the first two for a scoped name. An empty result
// means nothing to install: relative and absolute paths, the "@/" alias, built-in modules, URLs,
// and a scope with no package after it.
TEST(ComponentProject, PackagesOfImports)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"react", "react"}, {"react-dom/client", "react-dom"}, {"@radix-ui/react-slot", "@radix-ui/react-slot"},
        {"@scope/pkg/deep/file.js", "@scope/pkg"}, {"./Button", ""}, {"/abs/x", ""}, {"@/components/ui/button", ""},
        {"node:fs", ""}, {"fs", ""}, {"kiv:test", ""}, {"https://esm.sh/react", ""}, {"@scope", ""},
    };
    for (const auto& [path, package] : cases)
        EXPECT_EQ(package_of_import(path), package) << path;
}

// Imports below "@/components/ui/" become component names, listed once even though button is
// imported twice, and they make the variant react_shadcn. They add no package themselves; the
// styling packages come with the variant. Packages found in the imports come first, here clsx, and
// react-dom and react are moved to the end with their version.
TEST(ComponentProject, DependenciesAndVariant)
{
    ScannedFile entry;
    entry.kind = ScannedFile::Kind::jsx;
    entry.text = R"(<Card className="container" />)";
    entry.imports = {"react", "@/components/ui/button", "./local", "clsx", "@/components/ui/card", "@/components/ui/button"};
    entry.exports = {"Panel"};
    const Analysis analysis = analyze({entry}, 0, "/p/Panel.tsx");
    EXPECT_EQ(analysis.export_name, "Panel");
    EXPECT_EQ(analysis.ui_components, (std::vector<std::string> {"button", "card"}));
    EXPECT_EQ(analysis.variant(), Variant::react_shadcn);
    EXPECT_EQ(analysis.dependencies, (std::vector<std::string> {"clsx", "tailwindcss", "kiv-plugin-tailwind", "tw-animate-css",
                                          "class-variance-authority", "tailwind-merge", "lucide-react", "react-dom@19", "react@19"}));

    // With only react-dom imported, react is still added to the dependencies, and both carry the
    // version suffix.
    ScannedFile plain;
    plain.kind = ScannedFile::Kind::jsx;
    plain.imports = {"react-dom"};
    plain.exports = {"default"};
    const Analysis react = analyze({plain}, 0, "/p/App.jsx");
    EXPECT_EQ(react.variant(), Variant::react);
    EXPECT_EQ(react.dependencies, (std::vector<std::string> {"react-dom@19", "react@19"}));

    // Not a JSX file, or no export: no component.
    plain.kind = ScannedFile::Kind::script;
    EXPECT_EQ(analyze({plain}, 0, "/p/App.js").export_name, "");
}

// The arguments after the text are the base name, the file name with its directory, and the export
// name. The placeholders share a long prefix, so each must be matched in full: the file name
// becomes "src/Button" but the base name only "Button".
TEST(ComponentProject, FillsPlaceholders)
{
    EXPECT_EQ(fill_placeholders("REPLACE_ME_WITH_YOUR_APP_FILE_NAME.html uses ./REPLACE_ME_WITH_YOUR_APP_BASE_NAME.css and "
                                "<REPLACE_ME_WITH_YOUR_REACT_COMPONENT_EXPORT />",
                  "Button", "src/Button", "App"),
        "src/Button.html uses ./Button.css and <App />");
}

} // namespace
} // namespace kiv::cli::ComponentProject
