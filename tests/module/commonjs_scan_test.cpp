// The node_modules lookup paths of a path, and the scan of CommonJS text for the names an ES module
// importing it can use and for which module form a plain JavaScript file is written in.

#include <gtest/gtest.h>

#include "module/commonjs/export_scan.h"
#include "module/commonjs/node_module_paths.h"

namespace kiv::commonjs {
namespace {

using Paths = std::vector<std::string>;

TEST(CommonJSLookupPaths, FromDeepestToRoot)
{
    struct Case {
        const char* path;
        bool take_dirname;
        Paths expected;
    } cases[] = {
        {"/a/b/c", false, {"/a/b/c/node_modules", "/a/b/node_modules", "/a/node_modules", "/node_modules"}},
        {"/a/node_modules/b", false, {"/a/node_modules/b/node_modules", "/a/node_modules", "/node_modules"}},
        {"/node_modules/x", false, {"/node_modules/x/node_modules", "/node_modules"}},
        {"/", false, {"/node_modules"}},
        {"/p/q/m.js", true, {"/p/q/node_modules", "/p/node_modules", "/node_modules"}},
        {"/p/q/", true, {"/p/node_modules", "/node_modules"}},
        {"x/y", false, {"/base/dir/x/y/node_modules", "/base/dir/x/node_modules", "/base/dir/node_modules", "/base/node_modules", "/node_modules"}},
        {"/a/./b/../c", false, {"/a/c/node_modules", "/a/node_modules", "/node_modules"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(node_module_paths(c.path, "/base/dir", c.take_dirname), c.expected) << c.path;
}

TEST(CommonJSLookupPaths, PosixDirname)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a"}, {"a/b/", "a"}, {"/a", "/"}, {"a", ""}, {"", ""}, {"/", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(posix_dirname(path), expected) << path;
}

TEST(CommonJSExportScan, NamedExports)
{
    struct Case {
        const char* source;
        std::vector<std::string> names;
        std::vector<std::string> reexports;
    } cases[] = {
        {"exports.a = 1; exports['b-c'] = 2; module.exports.d = 3;", {"a", "b-c", "d"}, {}},
        {"module.exports = { a, b: 2, 'c': 3, d() {}, get e() { return 1 }, ...rest, f: { g: 1 } };", {"a", "b", "c", "d", "e", "f"}, {}},
        {"Object.defineProperty(exports, '__esModule', { value: true }); Object.defineProperty(module.exports, \"x\", { get() {} });", {"__esModule", "x"}, {}},
        {"module.exports = require('./lib'); __exportStar(require(\"./more\"), exports);", {}, {"./lib", "./more"}},
        // TypeScript's helpers from tslib, called through its namespace (a member call of another kind is no re-export).
        {"const tslib_1 = require('tslib'); tslib_1.__exportStar(require('./pipes'), exports); tslib.__export(require('./b')); a.b.__exportStar(x);", {}, {"./pipes", "./b"}},
        // Strings, comments, templates and regular expressions do not hide or fake assignments.
        {"const s = 'exports.no = 1'; /* exports.no2 = 1 */ // exports.no3 = 1\nconst t = `${x} exports.no4 = 1`; const r = /exports.no5 = 1/; exports.yes = r;", {"yes"}, {}},
        {"foo.exports.no = 1; exports.a == 1; exports.b = exports.c = 2;", {"b", "c"}, {}},
        {"exports.a = 1; exports.a = 2;", {"a"}, {}},
        // Spread re-exports, TypeScript's older helper and Babel's `export * from` copy loop.
        {"module.exports = { ...require('./fs'), ...require(\"./copy\"), ...other, own };", {"own"}, {"./fs", "./copy"}},
        {"__export(require('./a')); var _b = require('./b'); var _c = _interopRequireWildcard(require('./c')); var _d = f(require('./d'));\n"
         "Object.keys(_b).forEach(function (key) { exports[key] = _b[key]; }); Object.keys(_c).forEach((k) => {}); Object.keys(_d).forEach((k) => {});",
            {}, {"./a", "./b", "./c"}},
    };
    for (const Case& c : cases) {
        ExportScan scan = scan_commonjs_exports(c.source);
        EXPECT_EQ(scan.names, c.names) << c.source;
        EXPECT_EQ(scan.reexports, c.reexports) << c.source;
    }
}

// A text of a few hundred thousand tokens: what comes late counts (an object literal whose keys
// run over many thousand tokens, a binding required early and re-exported at the end), and a '/'
// still reads as division or as a pattern by the token before it.
TEST(CommonJSExportScan, LongText)
{
    std::string text = "var _early = require('./early');\n";
    for (int i = 0; i < 20000; ++i)
        text += "const v" + std::to_string(i) + " = a / 2 / b, s = `${ { k: 'exports.no = 1' } }`; // exports.no = 1\n";
    std::vector<std::string> names;
    text += "module.exports = {";
    for (int i = 0; i < 3000; ++i) {
        text += "k" + std::to_string(i) + ": f(x / 2, [/}/g, { y: 1 }]), ";
        names.push_back("k" + std::to_string(i));
    }
    text += "};\nexports.last = /exports.no = 1/;\nObject.keys(_early).forEach(function (key) { exports[key] = _early[key]; });\n";
    names.push_back("last");
    ExportScan scan = scan_commonjs_exports(text);
    EXPECT_EQ(scan.names, names);
    EXPECT_EQ(scan.reexports, std::vector<std::string> {"./early"});
    EXPECT_TRUE(scan.uses_commonjs_names);
    EXPECT_FALSE(scan.has_module_syntax);
}

TEST(CommonJSExportScan, ModuleForm)
{
    struct Case {
        const char* source;
        bool commonjs;
    } cases[] = {
        {"module.exports = 1;", true},
        {"const fs = require('fs'); console.log(__dirname);", true},
        {"import x from './x.js'; console.log(x);", false},
        {"export const a = 1;", false},
        {"const m = await import('./x.js'); module.exports = m;", true},
        {"console.log('no module names');", false},
        {"import './side-effect.js'; module.exports = 1;", false},
        {"const o = { import: 1, export: 2, module: 3 }; o.exports = 1;", false},
        {"#!/usr/bin/env kiv\nexports.a = 1;", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looks_like_commonjs(scan_commonjs_exports(c.source)), c.commonjs) << c.source;
}

}  // namespace
}  // namespace kiv::commonjs
