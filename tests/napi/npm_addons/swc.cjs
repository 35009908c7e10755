const swc = require("@swc/core");
const fs = require("fs");
const path = require("path");
const os = require("os");
const source = "enum Color { Red, Green }\nconst f = (x: number): string => `n=${x}`;\nexport class A { #p = 1; get p() { return this.#p; } }\nconsole.log(f(Color.Green));\n";
const out = swc.transformSync(source, {
  filename: "input.ts", jsc: { parser: { syntax: "typescript" }, target: "es2015" }, module: { type: "commonjs" },
});
console.log(out.code);
const ast = swc.parseSync("let a = 1 + 2; function g(b) { return b * a; }", { syntax: "ecmascript" });
console.log(ast.type, ast.body.length, ast.body.map((node) => node.type).join(","), ast.body[1].identifier.value);
const printed = swc.printSync(ast, { minify: true });
console.log(printed.code);
const minified = swc.minifySync("function add(first, second) { const total = first + second; return total; }\nconsole.log(add(1, 2));", { compress: true, mangle: true });
console.log(minified.code);
try {
  swc.transformSync("let = ;", { jsc: { parser: { syntax: "ecmascript" } } });
} catch (error) {
  console.log("syntax error:", typeof error === "string" || error instanceof Error, /Expected|Unexpected|expression/.test(String(error)));
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "swcrc-"));
fs.writeFileSync(path.join(dir, ".swcrc"), JSON.stringify({ jsc: { parser: { syntax: "typescript", tsx: true }, transform: { react: { runtime: "classic", pragma: "h" } }, target: "es5" } }));
fs.writeFileSync(path.join(dir, "view.tsx"), "const v = (n: number) => <b title={`${n}`}>{n}</b>;\n");
console.log(swc.transformFileSync(path.join(dir, "view.tsx"), { cwd: dir }).code);
(async () => {
  const results = await Promise.all(["a", "b", "c"].map((name) =>
    swc.transform(`export const ${name}: number = 1 ?? 2;`, { jsc: { parser: { syntax: "typescript" }, target: "es2019" } })));
  for (const result of results) console.log(result.code.trim());
  console.log((await swc.minify("var unused = 1; export default function () { return 40 + 2; }", { module: true })).code);
  const parsed = await swc.parse("x?.y", { syntax: "ecmascript" });
  console.log(parsed.body[0].expression.type);
  fs.rmSync(dir, { recursive: true });
})();
