import { rolldown } from "rolldown";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "rolldown-"));
fs.writeFileSync(path.join(dir, "main.ts"), 'import { double } from "./math";\nimport config from "virtual:config";\nexport const value: number = double(config.base);\nimport("./lazy").then((m) => m.run());\n');
fs.writeFileSync(path.join(dir, "math.ts"), "export const double = (n: number): number => n * 2;\nexport const unused = 3;\n");
fs.writeFileSync(path.join(dir, "lazy.ts"), 'export function run(): void { console.log("lazy"); }\n');
const seen = [];
const bundle = await rolldown({
  input: path.join(dir, "main.ts"), cwd: dir, logLevel: "silent",
  plugins: [{
    name: "virtual",
    resolveId(id) { return id === "virtual:config" ? "\0config" : null; },
    load(id) { return id === "\0config" ? "export default { base: 21 };" : null; },
    transform(code, id) { seen.push(path.basename(id)); return null; },
  }],
});
for (const format of ["esm", "cjs"]) {
  const { output } = await bundle.generate({ format, entryFileNames: "[name].js", chunkFileNames: "[name]-[hash].js" });
  for (const chunk of output) console.log(format, chunk.type, chunk.fileName, JSON.stringify(chunk.type === "chunk" ? chunk.code : String(chunk.source)));
}
console.log("transformed", [...new Set(seen)].sort().join(","));
await bundle.close();
try { await rolldown({ input: path.join(dir, "missing.ts"), logLevel: "silent" }).then((b) => b.generate({})); } catch (error) { console.log("error", String(error.message).split("\n")[0].replace(dir, "DIR")); }
fs.rmSync(dir, { recursive: true });
