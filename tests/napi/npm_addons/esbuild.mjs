import * as esbuild from "esbuild";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "esbuild-"));
fs.writeFileSync(path.join(dir, "main.ts"), 'import { greet } from "./greet";\nimport data from "./data.json";\nconsole.log(greet(data.name));\n');
fs.writeFileSync(path.join(dir, "greet.ts"), "export const greet = (name: string): string => `hello ${name}`;\nexport const unused = 1;\n");
fs.writeFileSync(path.join(dir, "data.json"), '{ "name": "kiv" }');
const transformed = await esbuild.transform("let x: number = 1; export default x ?? 2;", { loader: "ts", target: "es2019" });
console.log(transformed.code, JSON.stringify(transformed.warnings));
console.log(esbuild.transformSync("<div a={1}>hi</div>", { loader: "jsx", jsx: "automatic" }).code);
const virtual = {
  name: "virtual",
  setup(build) {
    build.onResolve({ filter: /^virtual:/ }, (args) => ({ path: args.path, namespace: "virtual" }));
    build.onLoad({ filter: /.*/, namespace: "virtual" }, () => ({ contents: "export default 'from plugin';", loader: "js" }));
  },
};
fs.writeFileSync(path.join(dir, "plugged.js"), 'import text from "virtual:text";\nconsole.log(text);\n');
const built = await esbuild.build({
  entryPoints: [path.join(dir, "main.ts"), path.join(dir, "plugged.js")], bundle: true, write: false, format: "esm",
  absWorkingDir: dir, outdir: path.join(dir, "out"), plugins: [virtual], metafile: true, logLevel: "silent",
});
for (const file of built.outputFiles) console.log(path.relative(dir, file.path), JSON.stringify(file.text));
console.log(Object.keys(built.metafile.inputs).sort().join(" "));
try {
  await esbuild.build({ stdin: { contents: "import './missing.js'", resolveDir: dir }, bundle: true, write: false, logLevel: "silent" });
} catch (error) {
  console.log("build error:", error.errors.length, error.errors[0].text);
}
try { esbuild.transformSync("let = ;"); } catch (error) { console.log("transform error:", error.errors[0].text); }
const context = await esbuild.context({ entryPoints: [path.join(dir, "main.ts")], bundle: true, write: false, minify: true, logLevel: "silent" });
console.log("first:", (await context.rebuild()).outputFiles[0].text.trim());
fs.writeFileSync(path.join(dir, "greet.ts"), "export const greet = (name: string): string => `bye ${name}`;\n");
console.log("second:", (await context.rebuild()).outputFiles[0].text.trim());
await context.dispose();
const written = await esbuild.build({ entryPoints: [path.join(dir, "main.ts")], bundle: true, outfile: path.join(dir, "dist", "app.js"), platform: "node", logLevel: "silent" });
console.log(written.errors.length, fs.readFileSync(path.join(dir, "dist", "app.js"), "utf8").includes("bye"));
fs.rmSync(dir, { recursive: true });
