// typescript's compiler: tsc -p on a small project with type errors, then with --noEmit and with
// --declaration into a folder of its own; and the language service's completions, quick info and
// diagnostics on an in-memory file.
const ts = require("typescript");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

if (process.env.KIV_NPM_DEVTOOLS_CHILD) throw new Error("the typescript program started inside itself");
const env = { ...process.env, KIV_NPM_DEVTOOLS_CHILD: "1" };
const root = fs.mkdtempSync(path.resolve("typescript-"));
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
};
write("tsconfig.json", JSON.stringify({
  compilerOptions: { target: "ES2022", module: "NodeNext", strict: true, outDir: "out", rootDir: "src", pretty: false },
  include: ["src"],
}));
write("src/shapes.ts", `export interface Shape { kind: "circle" | "square"; size: number }
export function area(shape: Shape): number {
  return shape.kind === "circle" ? Math.PI * shape.size ** 2 : shape.size ** 2;
}
export class Registry<T extends Shape> {
  #items: T[] = [];
  add(item: T): this { this.#items.push(item); return this; }
  get total(): number { return this.#items.reduce((sum, item) => sum + area(item), 0); }
}
`);
write("src/main.ts", `import { area, Registry, type Shape } from "./shapes.js";
const circle: Shape = { kind: "circle", size: 2 };
const wrong: Shape = { kind: "triangle", size: 1 };
const count: number = "three";
console.log(area(circle), new Registry().add(circle).total, area(wrong), count.toFixed());
`);

const tsc = path.join(path.dirname(require.resolve("typescript")), "..", "bin", "tsc");
const run = (...args) => {
  try {
    return { status: 0, output: execFileSync(process.execPath, [tsc, ...args], { cwd: root, encoding: "utf8", env, timeout: 450000 }) };
  } catch (error) {
    return { status: error.status, output: error.stdout };
  }
};
const listing = (folder) => fs.existsSync(path.join(root, folder))
  ? fs.readdirSync(path.join(root, folder), { recursive: true }).sort().join(" ") : "(none)";

let result = run("-p", ".");
console.log(`tsc -p . exits ${result.status}:\n${result.output.trimEnd()}`);
console.log("out:", listing("out"));
console.log("main.js:\n" + fs.readFileSync(path.join(root, "out/main.js"), "utf8").trimEnd());
fs.rmSync(path.join(root, "out"), { recursive: true });

result = run("-p", ".", "--noEmit");
console.log(`--noEmit exits ${result.status} with ${result.output.split("\n").filter(Boolean).length} lines; out: ${listing("out")}`);

write("src/main.ts", `import { area, Registry, type Shape } from "./shapes.js";
export const shapes: Shape[] = [{ kind: "circle", size: 2 }, { kind: "square", size: 3 }];
export const total = shapes.reduce((registry, shape) => registry.add(shape), new Registry()).total;
console.log(area(shapes[1]), total.toFixed(3));
`);
result = run("-p", ".", "--declaration", "--outDir", "types");
console.log(`--declaration exits ${result.status}: ${result.output.trim() || "(quiet)"}; types: ${listing("types")}`);
console.log("shapes.d.ts:\n" + fs.readFileSync(path.join(root, "types/shapes.d.ts"), "utf8").trimEnd());
console.log("main.d.ts:\n" + fs.readFileSync(path.join(root, "types/main.d.ts"), "utf8").trimEnd());
console.log("runs:", execFileSync(process.execPath, [path.join(root, "types/main.js")], { encoding: "utf8", env, timeout: 120000 }).trim());

// The language service over one in-memory file.
const fileName = "/virtual/service.ts";
let text = `interface Point { x: number; y: number; label?: string }
const point: Point = { x: 1, y: 2 };
point.
const greeting = "hi".toUpperCase();
let n: string = 5;
`;
const host = {
  getScriptFileNames: () => [fileName],
  getScriptVersion: () => "1",
  getScriptSnapshot: (name) => name === fileName ? ts.ScriptSnapshot.fromString(text)
    : fs.existsSync(name) ? ts.ScriptSnapshot.fromString(fs.readFileSync(name, "utf8")) : undefined,
  getCurrentDirectory: () => "/virtual",
  getCompilationSettings: () => ({ strict: true, target: ts.ScriptTarget.ES2022, lib: ["lib.es2022.d.ts"] }),
  getDefaultLibFileName: (options) => ts.getDefaultLibFilePath(options),
  fileExists: (name) => name === fileName || fs.existsSync(name),
  readFile: (name) => name === fileName ? text : fs.readFileSync(name, "utf8"),
};
const service = ts.createLanguageService(host, ts.createDocumentRegistry());
const completions = service.getCompletionsAtPosition(fileName, text.indexOf("point.") + 6, {});
console.log("completions:", completions.entries.map((entry) => `${entry.name}:${entry.kind}`).sort().join(" "));
const info = service.getQuickInfoAtPosition(fileName, text.indexOf("greeting"));
console.log("quick info:", ts.displayPartsToString(info.displayParts));
const strings = service.getCompletionsAtPosition(fileName, text.indexOf("toUpperCase"), {});
console.log("string members:", strings.entries.filter((entry) => entry.name.startsWith("to")).map((entry) => entry.name).sort().join(" "));
for (const diagnostic of service.getSemanticDiagnostics(fileName).concat(service.getSyntacticDiagnostics(fileName)))
  console.log(`diagnostic TS${diagnostic.code} at ${diagnostic.start}: ${ts.flattenDiagnosticMessageText(diagnostic.messageText, " ")}`);
fs.rmSync(root, { recursive: true });
