import { rollup } from "rollup";
import { parseAst } from "rollup/parseAst";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "rollup-"));
fs.writeFileSync(path.join(dir, "main.js"), 'import { double } from "./math.js";\nimport config from "virtual:config";\nimport("./lazy.js").then((m) => m.run());\nexport default double(config.base);\n');
fs.writeFileSync(path.join(dir, "math.js"), "export const double = (n) => n * 2;\nexport const triple = (n) => n * 3;\n");
fs.writeFileSync(path.join(dir, "lazy.js"), 'export function run() { console.log("lazy"); }\n');
const seen = [];
const plugins = [
  {
    name: "virtual-config",
    resolveId(id) { return id === "virtual:config" ? "\0config" : null; },
    load(id) { return id === "\0config" ? "export default { base: 21 };" : null; },
  },
  {
    name: "banner",
    transform(code, id) { seen.push(path.basename(id)); return { code: `/* ${path.basename(id)} */\n${code}`, map: null }; },
    renderChunk(code) { return "// built\n" + code; },
  },
];
const warnings = [];
const bundle = await rollup({ input: path.join(dir, "main.js"), plugins, onwarn: (warning) => warnings.push(warning.code) });
for (const format of ["es", "cjs"]) {
  const { output } = await bundle.generate({ format, entryFileNames: "[name].js", chunkFileNames: "[name]-[hash].js", sourcemap: true });
  for (const chunk of output) {
    console.log(format, chunk.type, chunk.fileName, chunk.type === "chunk" ? JSON.stringify(chunk.code) : chunk.source.length > 0);
    if (chunk.type === "chunk") console.log(" exports", chunk.exports.join(","), "modules", Object.keys(chunk.modules).map((id) => path.basename(id)).sort().join(","), "map", chunk.map.mappings.length > 0);
  }
}
console.log("transformed", seen.sort().join(","), "warnings", warnings.join(","));
await bundle.write({ dir: path.join(dir, "dist"), format: "es" });
console.log(fs.readdirSync(path.join(dir, "dist")).sort().join(" "));
await bundle.close();
const ast = parseAst("const a = 1; export { a };");
console.log(ast.type, ast.body.map((node) => node.type).join(","), ast.end);
try {
  await rollup({ input: path.join(dir, "missing.js"), onwarn() {} });
} catch (error) {
  console.log("error", error.code);
}
try { parseAst("let = ;"); } catch (error) { console.log("parse error", error.code, error.message); }
fs.rmSync(dir, { recursive: true });
