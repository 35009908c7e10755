// ts-node runs TypeScript through require hooks: its command line on a small CommonJS project (type
// errors stop it, --transpile-only does not), and register() in this process.
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

if (process.env.KIV_NPM_DEVTOOLS_CHILD) throw new Error("the ts-node program started inside itself");
const root = fs.mkdtempSync(path.resolve("ts-node-"));
const files = {
  "tsconfig.json": JSON.stringify({ compilerOptions: { module: "commonjs", target: "es2020", strict: true } }),
  "src/shapes.ts": `export enum Kind { Circle = "circle", Square = "square" }
export interface Shape { kind: Kind; size: number }
export const area = ({ kind, size }: Shape): number => kind === Kind.Circle ? Math.round(Math.PI * size ** 2) : size ** 2;
`,
  "src/main.ts": `import { area, Kind, type Shape } from "./shapes";
const shapes: Shape[] = [{ kind: Kind.Circle, size: 2 }, { kind: Kind.Square, size: 3 }];
console.log("areas", shapes.map(area).join(" "), "main", require.main === module, process.argv.slice(2).join(","));
`,
  "src/wrong.ts": `const count: number = "three";\nconsole.log("ran anyway", count);\n`,
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}
const bin = require.resolve("ts-node/dist/bin.js");
const run = (...args) => {
  const result = spawnSync(process.execPath, [bin, ...args], {
    cwd: root, encoding: "utf8", timeout: 450000, env: { ...process.env, KIV_NPM_DEVTOOLS_CHILD: "1" },
  });
  const diagnostic = result.stderr.split("\n").find((line) => / error TS\d+/.test(line));
  console.log(`ts-node ${args.join(" ")}: exit ${result.status}\n  ${result.stdout.trim()}${diagnostic ? "\n  " + diagnostic.trim() : ""}`);
};
run("src/main.ts", "one", "two");
run("src/wrong.ts");
run("--transpile-only", "src/wrong.ts");

process.chdir(root);
require("ts-node").register({ project: path.join(root, "tsconfig.json") });
const shapes = require(path.join(root, "src/shapes.ts"));
console.log("register:", shapes.area({ kind: shapes.Kind.Square, size: 5 }), Object.keys(shapes).sort().join(" "));
try {
  require(path.join(root, "src/wrong.ts"));
} catch (error) {
  console.log("register:", error.name, error.diagnosticCodes.join());
}
process.chdir(path.dirname(root));
fs.rmSync(root, { recursive: true });
