// Kiv.stringWidth through the namespace object, and the same function as built-in code gets it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/kiv_namespace.h"
#include "engine/kiv_string_width.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;
using test::with_kiv;

TEST(KivStringWidth, ColumnsOfEachKindOfText)
{
    struct Case {
        // The doubled backslashes leave escapes such as \x1b to the script parser; the C++
        // compiler passes them through as text.
        const char* call;
        // Text and not a number, because the result is compared as text; that lets rows about
        // errors and getter order share the table.
        const char* columns;
    };
    // With escape codes counted, '[31m' adds 4, 'red' 3 and '[0m' 3, which makes 10, as the escape
    // character itself has no width. The hyperlink row measures just 'link', 4 columns, and a wide
    // character after it makes 6. The rope is 2 columns for 'ab' plus five rounds of a wide
    // character and a digit: 2 + 5 * 3 = 17.
    const Case cases[] = {
        {"Kiv.stringWidth()", "0"},
        {"Kiv.stringWidth(undefined)", "0"},
        {"Kiv.stringWidth(null)", "4"},
        {"Kiv.stringWidth(12345)", "5"},
        {"Kiv.stringWidth('')", "0"},
        {"Kiv.stringWidth('\\x1b[31mred\\x1b[0m')", "3"},
        {"Kiv.stringWidth('\\x1b[31mred\\x1b[0m', { countAnsiEscapeCodes: true })", "10"},
        {"Kiv.stringWidth('\\x1b]8;;http://x\\x07link\\x1b]8;;\\x07')", "4"},
        {"Kiv.stringWidth('\\x1b]8;;http://x\\x07link\\x1b]8;;\\x07\\u4e00')", "6"},
        {"Kiv.stringWidth('a\\x1bb')", "2"},
        {"Kiv.stringWidth('ab\\x1b[31')", "2"},
        {"Kiv.stringWidth('\\u00e9')", "1"},
        {"Kiv.stringWidth('e\\u0301')", "1"},
        {"Kiv.stringWidth('\\u03b1')", "1"},
        {"Kiv.stringWidth('\\u03b1', { ambiguousIsNarrow: false })", "2"},
        {"Kiv.stringWidth('\\u03b1', { ambiguousIsNarrow: null })", "1"},
        {"Kiv.stringWidth('\\u00b0', { ambiguousIsNarrow: false })", "1"},
        {"Kiv.stringWidth('\\u{1F468}\\u200D\\u{1F469}\\u200D\\u{1F467}')", "2"},
        {"Kiv.stringWidth('a\\u{1F3FD}')", "3"},
        {"Kiv.stringWidth('\\ud800')", "0"},
        // A rope is measured as its whole text.
        {"let s = 'ab'; for (let i = 0; i < 5; i++) s += '\\u4e00' + i; Kiv.stringWidth(s)", "17"},
        // Options are read in order, through getters.
        {"let order = []; Kiv.stringWidth('x', { get countAnsiEscapeCodes() { order.push('count'); }, get ambiguousIsNarrow() { order.push('narrow'); } }); order.join()", "count,narrow"},
        {"try { Kiv.stringWidth('x', { get countAnsiEscapeCodes() { throw new Error('getter'); } }) } catch (e) { e.message }", "getter"},
        {"try { Kiv.stringWidth(Symbol()) } catch (e) { e.name }", "TypeError"},
        {"Kiv.stringWidth.length + Kiv.stringWidth.name", "2stringWidth"},
    };
    with_kiv([&](Host::GlobalObject* global) {
        for (const Case& test : cases)
            EXPECT_EQ(eval_text(global, test.call), test.columns) << test.call;
        JSC::JSValue lazy = Host::createKivStringWidthFunction(global);
        // Stored under a global name so that script can call the function object made for built-in
        // code.
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "fromBuiltins"_s), lazy);
        // This object reports another name and a length of 1, where the namespace's function
        // reports stringWidth and 2. The measuring is the same: 2 columns for the wide character
        // and 1 for x.
        EXPECT_EQ(eval_text(global, "fromBuiltins.name + ' ' + fromBuiltins.length + ' ' + fromBuiltins('\\u4e00x')"), "jsFunctionKivStringWidth 1 3");
    });
}

}  // namespace
}  // namespace kiv
