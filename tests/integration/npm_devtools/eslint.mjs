// eslint 9 with a flat config: a few files with faults its rules report, the stylish and JSON
// formatters' results, and --fix written into a copy.
import { ESLint } from "eslint";
import js from "@eslint/js";
import fs from "node:fs";
import path from "node:path";

const root = fs.mkdtempSync(path.resolve("eslint-"));
const files = {
  "src/unused.js": "const unused = 1;\nexport function f(a, b) {\n  return a;\n}\n",
  "src/fixable.js": "var x = 1\nlet y = 'two';\nif (x == y) { console.log(\"eq\") }\nexport { x, y };\n",
  "src/broken.js": "export const a = ;\n",
  "src/clean.js": "export const double = (n) => n * 2;\n",
  "lib/module.mjs": "import fs from 'node:fs';\nundefinedThing();\nexport default fs;\n",
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}
const config = [
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { console: "readonly" } },
    rules: { "no-var": "error", "prefer-const": "error", eqeqeq: "warn", semi: ["error", "always"], quotes: ["error", "double"] },
  },
];
const relative = (results) => results.map((result) => ({ ...result, filePath: path.relative(root, result.filePath) }));

const eslint = new ESLint({ cwd: root, overrideConfigFile: true, overrideConfig: config });
const results = relative(await eslint.lintFiles(["src/**/*.js", "lib/*.mjs"]));
for (const result of results) {
  console.log(`${result.filePath}: ${result.errorCount} errors, ${result.warningCount} warnings, ${result.fixableErrorCount} fixable`);
  for (const message of result.messages)
    console.log(`  ${message.line}:${message.column} ${message.severity === 2 ? "error" : "warn"} ${message.ruleId ?? "(parse)"} ${message.message}`);
}
const json = JSON.parse(await (await eslint.loadFormatter("json")).format(results));
console.log("json:", json.length, "results,", json.reduce((sum, r) => sum + r.messages.length, 0), "messages");
const stylish = await (await eslint.loadFormatter("stylish")).format(results);
console.log(stylish.split("\n").filter((line) => /problem|error|warning/.test(line)).length, "stylish lines");

// --fix into a copy: the originals stay, the copy gets the fixes.
const copy = path.join(root, "fixed");
fs.cpSync(path.join(root, "src"), copy, { recursive: true });
const fixer = new ESLint({ cwd: root, overrideConfigFile: true, overrideConfig: config, fix: true });
const fixed = await fixer.lintFiles(["fixed/*.js"]);
await ESLint.outputFixes(fixed);
console.log("fixed fixable.js:\n" + fs.readFileSync(path.join(copy, "fixable.js"), "utf8"));
console.log("original unchanged:", fs.readFileSync(path.join(root, "src/fixable.js"), "utf8") === files["src/fixable.js"]);
console.log("left after fix:", relative(fixed).map((r) => `${r.filePath} ${r.messages.map((m) => m.ruleId).join(",")}`).join("; "));
fs.rmSync(root, { recursive: true });
