// glob and fs-extra in a scratch tree: patterns with braces, globstars, ignores, dot files and
// symlinks; copying, moving, JSON files, ensure*, outputFile, emptyDir and the promise and
// callback forms.
import { glob, globSync, globIterate, hasMagic, Glob } from "glob";
import fse from "fs-extra";
import { copy, pathExists, ensureDir } from "fs-extra";
import { mkdtempSync, readFileSync, symlinkSync } from "node:fs";

// Every run works in a folder of its own: node and kiv run in the same directory.
process.chdir(mkdtempSync("files-"));

const tree: Record<string, string> = {
  "src/index.ts": "export {}",
  "src/util/a.ts": "a",
  "src/util/b.js": "b",
  "src/util/deep/c.tsx": "c",
  "src/.hidden/x.ts": "x",
  "test/a.test.ts": "t",
  "README.md": "# r",
  ".env": "K=V",
  "node_modules/pkg/index.js": "p",
};
for (const [file, text] of Object.entries(tree)) await fse.outputFile(`tree/${file}`, text);
symlinkSync("src/util", "tree/linked");

const sorted = (list: string[]) => list.map((p) => p.replace(/\\/g, "/")).sort();
const patterns: [string | string[], object][] = [
  ["**/*.ts", { ignore: "node_modules/**" }],
  ["src/**/*.{ts,tsx}", {}],
  ["**/*.ts", { dot: true, ignore: ["**/node_modules/**"] }],
  ["*", { mark: true }],
  ["**/", {}],
  [["*.md", ".*"], { dot: true }],
  ["linked/**", { follow: true }],
  ["src/util/[ab].*", {}],
  ["**/!(*.test).ts", {}],
  ["src/**/*.ts", { nodir: true, absolute: false, withFileTypes: false, maxDepth: 2 }],
];
for (const [pattern, options] of patterns) {
  const found = sorted(await glob(pattern, { cwd: "tree", ...options }));
  const sync = sorted(globSync(pattern, { cwd: "tree", ...options }) as string[]);
  console.log("glob", JSON.stringify(pattern), JSON.stringify(options), JSON.stringify(found), JSON.stringify(found) === JSON.stringify(sync));
}
const streamed: string[] = [];
for await (const p of globIterate("src/**/*.js", { cwd: "tree" })) streamed.push(p as string);
const g = new Glob("**/*.md", { cwd: "tree", withFileTypes: true });
const entries = [];
for await (const entry of g) entries.push(`${entry.name}:${entry.isFile()}:${entry.relative()}`);
console.log("glob stream:", JSON.stringify(streamed), JSON.stringify(entries), hasMagic("a/*.js"), hasMagic("a/b.js"));

await copy("tree/src", "copied/src", { filter: (src) => !src.includes(".hidden") });
console.log("copy:", sorted(globSync("copied/**", { dot: true, nodir: true })).join(" "));
fse.copySync("tree/README.md", "copied/README.md", { preserveTimestamps: true });
await fse.move("copied/README.md", "moved/README.md");
console.log("move:", await pathExists("copied/README.md"), fse.pathExistsSync("moved/README.md"), readFileSync("moved/README.md", "utf8"));
try {
  await fse.move("tree/.env", "moved/README.md");
} catch (e) {
  console.log("move onto existing:", (e as Error).message);
}
await fse.writeJson("data/config.json", { a: 1, list: [1, 2], nested: { ok: true } }, { spaces: 2 }).catch(async () => {
  await ensureDir("data");
  await fse.writeJson("data/config.json", { a: 1, list: [1, 2], nested: { ok: true } }, { spaces: 2 });
});
console.log("json:", JSON.stringify(await fse.readJson("data/config.json")), JSON.stringify(readFileSync("data/config.json", "utf8")));
fse.outputJsonSync("data/deep/more.json", [1]);
console.log("read json throws:", await fse.readJson("tree/README.md").then(() => "no", (e: Error) => e.name));
console.log("read json no throw:", fse.readJsonSync("tree/README.md", { throws: false }));
fse.ensureFileSync("made/empty.txt");
await fse.ensureSymlink("tree/README.md", "made/link.md");
await fse.ensureLink("tree/README.md", "made/hard.md");
console.log("ensure:", fse.statSync("made/empty.txt").size, fse.lstatSync("made/link.md").isSymbolicLink(), fse.statSync("made/hard.md").nlink, fse.readlinkSync("made/link.md").endsWith("tree/README.md"));
await fse.emptyDir("copied");
console.log("emptyDir:", fse.readdirSync("copied").length, fse.existsSync("copied"));
await fse.remove("moved");
fse.removeSync("does/not/exist");
console.log("remove:", fse.existsSync("moved"));
fse.mkdirpSync("a/b/c");
fse.copy("a", "a/b/c/d", (err: Error | null) => {
  console.log("copy into itself:", err?.message);
});
console.log("promises api:", typeof fse.promises.readFile, typeof (fse as any).readFile(  "tree/.env", "utf8").then);
