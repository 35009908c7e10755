import { build } from "vite";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vite-"));
fs.mkdirSync(path.join(dir, "src"));
fs.writeFileSync(path.join(dir, "index.html"), '<!doctype html><html><head><title>tiny</title></head><body><div id="app"></div><script type="module" src="/src/main.ts"></script></body></html>\n');
fs.writeFileSync(path.join(dir, "src", "main.ts"), 'import "./style.css";\nimport { label } from "./label";\nconst app = document.querySelector<HTMLDivElement>("#app")!;\napp.textContent = label(3);\nimport { later } from "./later";\nlater();\n');
fs.writeFileSync(path.join(dir, "src", "label.ts"), "export const label = (count: number): string => `clicked ${count ?? 0} times`;\n");
fs.writeFileSync(path.join(dir, "src", "later.ts"), 'export const later = (): void => console.log("later");\n');
fs.writeFileSync(path.join(dir, "src", "style.css"), "#app { display: flex; color: rgb(255 0 0 / 50%); }\n");
const result = await build({
  root: dir, logLevel: "silent", configFile: false,
  build: { write: false, minify: "esbuild", cssMinify: "esbuild", target: "es2020" },
  plugins: [{ name: "stamp", transform(code, id) { return id.endsWith("label.ts") ? code.replace("clicked", "pressed") : null; } }],
});
const outputs = [result].flat().flatMap((bundle) => bundle.output);
for (const file of outputs.sort((a, b) => a.fileName.localeCompare(b.fileName))) {
  console.log(file.type, file.fileName);
  console.log(file.type === "chunk" ? file.code : String(file.source));
}
fs.rmSync(dir, { recursive: true });
