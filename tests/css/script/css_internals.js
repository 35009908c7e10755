// cssInternals of the testing module: sheets parsed and printed back, targets, flags and the
// argument errors. Run with KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING set.
const { cssInternals: css } = require("kiv:internal-for-testing");

const show = (label, run) => {
  try {
    console.log(label, JSON.stringify(run()));
  } catch (error) {
    console.log(label, "throws", error.message);
  }
};

const sheet = "/*! license */\n.a{color:red}@media (min-width:600px) and (max-width:900px){.b{x:y}}";
show("test", () => css._test(sheet, ""));
show("minifyTest", () => css.minifyTest(sheet, ""));
show("prefixTest is test", () => css.prefixTest(sheet, "") === css._test(sheet, ""));
show("minifyError is minify", () => css.minifyErrorTestWithOptions(sheet, "", {}) === css.minifyTestWithOptions(sheet, "", {}));
show("chrome 60", () => css.minifyTest(sheet, "", { chrome: 60 << 16 }));
show("chrome 90.5 sets nothing", () => css.minifyTest(sheet, "", { chrome: 90.5 }));
show("nesting for safari 13", () => css.minifyTest(".a{x:y;&:hover{z:w}}", "", { safari: 13 << 16 }));
show("nesting kept", () => css.minifyTest(".a{x:y;&:hover{z:w}}", ""));
for (const flags of ["", null, undefined, []])
  show(`flags ${JSON.stringify(flags)}`, () => css.minifyTestWithOptions("a b{x:y}", "", { flags }));
show("deep combinator", () => css.testWithOptions("a >>> b{x:y}", "", { flags: ["DEEP_SELECTOR_COMBINATOR"] }));
show("deep combinator off", () => css._test("a >>> b{x:y}", ""));
show("flags as a string", () => css.minifyTestWithOptions("a{}", "", { flags: "DEEP_SELECTOR_COMBINATOR" }));
show("flag in lower case", () => css.minifyTestWithOptions("a{}", "", { flags: ["deep_selector_combinator"] }));
show("flag as a number", () => css.minifyTestWithOptions("a{}", "", { flags: [1] }));
show("no arguments", () => css._test());
show("one argument", () => css._test("a{}"));
show("number source", () => css._test(1, ""));
show("String object", () => css.minifyTest(new String("a{b:c}"), ""));
show("import after a rule", () => css._test(".x{} @import 'a.css';", ""));
show("attrTest minified", () => css.attrTest("color: red; margin : 0 !important", "", true));
show("attrTest with 1", () => css.attrTest("color: red; margin : 0", "", 1));
show("attrTest without a third", () => css.attrTest("color: red", ""));
show("names", () => Object.entries(css).map(([key, f]) => `${key}:${f.name}`).join(" "));
