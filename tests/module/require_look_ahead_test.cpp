#include "module/commonjs/require_look_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using kiv::commonjs::scan_literal_requires;

struct ScanCase {
    std::string_view code;
    std::vector<std::string_view> found;
};

TEST(RequireLookAhead, FindsTheLiteralRequiresOfPrintedCode)
{
    const ScanCase cases[] = {
        {R"(const a = require("./a.js"), b = require('./b');)", {"./a.js", "./b"}},
        {"var x = require ( \"pkg/sub\" ) ;", {"pkg/sub"}},
        // First appearance first, once each.
        {R"(require("./b"); require("./a"); require("./b");)", {"./b", "./a"}},
        // Not literal, more than one argument, escapes, empty: left out.
        {R"(require(name); require("./a", x); require("./a\x2f"); require("");)", {}},
        // Member calls of other objects, and words that only contain the name.
        {R"(loader.require("./x"); myrequire("./y"); require_("./z");)", {}},
        // Comments, strings and templates are not code.
        {"// require(\"./c1\")\n/* require(\"./c2\") */ const s = 'require(\"./s\")';", {}},
        {"const t = `require(\"./t\") ${require(\"./inside\")} more`; require(\"./after\");", {"./inside", "./after"}},
        // A regular expression holding a quote does not hide what follows; a division is no pattern.
        {R"(const r = /"/; require("./after-regex"); const half = total / 2; require("./after-division");)", {"./after-regex", "./after-division"}},
        {R"(if (x) return /require("\.\/no")/.test(y); require("./yes");)", {"./yes"}},
        // Braces of blocks and substitutions nest.
        {"function f() { return `${ {a: 1}.a }`; } require(\"./nested\");", {"./nested"}},
    };
    for (const ScanCase& c : cases) {
        std::vector<std::string_view> found = scan_literal_requires(c.code);
        EXPECT_EQ(found, c.found) << c.code;
    }
}

TEST(RequireLookAhead, UnfinishedTextEndsTheScan)
{
    const std::string_view texts[] = {"require(", "require(\"./a", "`${", "/* require(\"./a\")", "'", "/", "require(\"./a\""};
    for (std::string_view text : texts)
        EXPECT_TRUE(scan_literal_requires(text).empty()) << text;
}

}  // namespace
