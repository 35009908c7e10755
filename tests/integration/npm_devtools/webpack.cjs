// webpack 5 builds a small project (ES modules, CommonJS, JSON, a dynamic import and an asset) to
// a scratch folder in production mode: the stats, every emitted file's name and content hash, and
// the bundle run.
const webpack = require("webpack");
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const { execFileSync } = require("node:child_process");

if (process.env.KIV_NPM_DEVTOOLS_CHILD) throw new Error("the webpack program started inside itself");
const root = fs.mkdtempSync(path.resolve("webpack-"));
const files = {
  "src/index.js": `import { greet, VERSION } from "./greet.js";
import data from "./data.json";
import { sum } from "./math.cjs";
import logo from "./logo.txt";
console.log(greet("webpack"), VERSION, data.items.length, sum(data.items), logo.length);
import("./lazy.js").then(({ lazy }) => console.log(lazy()));
`,
  "src/greet.js": `export const VERSION = "1." + 2;
export function greet(name) { return \`hello, \${name}!\`; }
export function unused() { return "shaken out"; }
`,
  "src/math.cjs": "exports.sum = (list) => list.reduce((a, b) => a + b, 0);\n",
  "src/data.json": JSON.stringify({ items: [1, 2, 3, 4] }),
  "src/lazy.js": "export const lazy = () => 'loaded later';\n",
  "src/logo.txt": "a small asset\n",
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}
const compiler = webpack({
  mode: "production",
  context: root,
  entry: "./src/index.js",
  target: "node",
  output: { path: path.join(root, "dist"), filename: "[name].[contenthash:8].js", chunkFilename: "[id].[contenthash:8].js" },
  module: { rules: [{ test: /\.txt$/, type: "asset/source" }] },
  infrastructureLogging: { level: "error" },
});
compiler.run((error, stats) => {
  if (error) throw error;
  const info = stats.toJson({ all: false, assets: true, errors: true, warnings: true, modules: true, hash: true });
  console.log("errors:", info.errors.length, "warnings:", info.warnings.length);
  console.log("modules:", info.modules.map((module) => module.name).filter(Boolean).sort().join(", "));
  const dist = path.join(root, "dist");
  for (const name of fs.readdirSync(dist).sort()) {
    const content = fs.readFileSync(path.join(dist, name));
    console.log(`${name}: ${content.length} bytes, sha1 ${crypto.createHash("sha1").update(content).digest("hex")}`);
  }
  console.log("assets:", info.assets.map((asset) => `${asset.name}(${asset.size})`).sort().join(" "));
  const main = fs.readdirSync(dist).find((name) => name.startsWith("main."));
  console.log("tree-shaken:", !fs.readFileSync(path.join(dist, main), "utf8").includes("shaken out"));
  console.log("bundle prints:", execFileSync(process.execPath, [path.join(dist, main)], { encoding: "utf8", timeout: 120000, env: { ...process.env, KIV_NPM_DEVTOOLS_CHILD: "1" } }).trim());
  compiler.close((closeError) => {
    if (closeError) throw closeError;
    fs.rmSync(root, { recursive: true });
  });
});
