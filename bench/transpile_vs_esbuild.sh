#!/usr/bin/env bash
# Kiv.Transpiler.transformSync against esbuild's transformSync (the npm package, run under node) on
# the same inputs, side by side in one run:
#   - generated TypeScript files of classes, interfaces, enums, namespaces and generic functions, from
#     0.36 MB to 9 MB (SIZES: blocks of about 1.8 KB each);
#   - the typescript package's lib/typescript.js (9 MB of real JavaScript);
#   - a project of 1,000 TypeScript files (about 4 KB each) transformed one file at a time, and the
#     same files read from disk and transformed: kiv's read and transformSync of each against
#     esbuild's buildSync of all of them as entry points (no bundling, output kept in memory).
# Each figure is the best of RUNS after a warm-up, timed inside its own process. esbuild and typescript are installed once with npm into
# ~/.cache/kiv/npm-bench (skipped when npm cannot reach the registry). kiv's output of every
# generated file and of the project must load under node: a transform that is fast but wrong counts
# for nothing.
# Usage: bench/transpile_vs_esbuild.sh [path/to/kiv]
# Environment: SIZES (default "200 1000 2000 5000"), RUNS (default 10), FILES (default 1000), KEEP=1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node npm python3
bench_kiv "${1:-}"
bench_work inputs
RUNS=${RUNS:-10}
FILES=${FILES:-1000}

packages="esbuild@0.25 typescript@5"
bench_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/${packages// /+}
if [ ! -d "$bench_dir/node_modules/esbuild" ] || [ ! -f "$bench_dir/node_modules/typescript/lib/typescript.js" ]; then
  staging=$bench_dir.staging-$$
  rm -rf "$staging" && mkdir -p "$staging"
  # A broken install never looks like a cache: install aside, then move into place.
  if (cd "$staging" && npm install --no-audit --no-fund --no-package-lock --loglevel=error $packages >install.log 2>&1); then
    rm -rf "$bench_dir" && mv "$staging" "$bench_dir"
  else
    echo "esbuild and typescript could not be installed (see $staging/install.log); skipped"
    exit 0
  fi
fi
esbuild=$bench_dir/node_modules/esbuild

# The generated files, one per size.
inputs=()
for blocks in ${SIZES:-200 1000 2000 5000}; do
  node - "$blocks" > "$work/generated_$blocks.ts" <<'GEN'
const count = Number(process.argv[2]);
const out = [];
for (let i = 0; i < count; i++) {
  out.push(`
export interface Shape${i}<T extends object = {}> { readonly id: number; name?: string; extra: T; tags: Array<string | number>; }
export enum Kind${i} { First = ${i}, Second, Third = "third-${i}" }
type Pair${i}<A, B> = [A, B] | { left: A; right: B };
export abstract class Base${i}<T> implements Shape${i}<{ t: T }> {
  public static count: number = 0;
  private cache = new Map<string, T>();
  constructor(public readonly id: number, protected extra: { t: T }, public tags: Array<string | number> = []) { Base${i}.count++; }
  abstract area(scale?: number): number;
  get label(): string { return \`shape-\${this.id}-\${this.tags.join(",")}\`; }
  remember(key: string, value: T): this { this.cache.set(key, value); return this; }
}
export class Square${i} extends Base${i}<number> {
  constructor(id: number, private side: number) { super(id, { t: side }); }
  area(scale: number = 1): number { return this.side * this.side * scale; }
}
export function pick${i}<T, K extends keyof T>(value: T, keys: readonly K[]): Pick<T, K> {
  const result = {} as Pick<T, K>;
  for (const key of keys) result[key] = value[key];
  return result;
}
export const total${i} = (items: ReadonlyArray<Square${i}>): number => items.reduce((sum: number, item) => sum + item.area(), 0) as number;
export async function load${i}(url: string, retries = 3): Promise<Pair${i}<string, number> | undefined> {
  for (let attempt = 0; attempt < retries; attempt++) {
    try { const text = await Promise.resolve(url + attempt); return [text, attempt]; } catch (error: unknown) { if (attempt === retries - 1) throw error; }
  }
  return undefined;
}
namespace Space${i} { export const value: number = ${i} * 2; export function twice(x: number) { return x * value; } }
export const kinds${i} = [Kind${i}.First, Kind${i}.Second, Space${i}.twice(2)] satisfies number[];
`);
}
process.stdout.write(out.join(""));
GEN
  inputs+=("generated_$blocks.ts:$work/generated_$blocks.ts:ts")
done
inputs+=("typescript.js:$bench_dir/node_modules/typescript/lib/typescript.js:js")

# The project: each file imports two earlier ones; index.ts imports them all and checks a sum.
mkdir -p "$work/project"
node - "$work/project" "$FILES" <<'GEN'
const fs = require("fs");
const [dir, count] = [process.argv[2], Number(process.argv[3])];
for (let i = 0; i < count; i++) {
  const deps = i < 2 ? [] : [i - 1, Math.floor(i / 2)];
  const lines = deps.map((d) => `import { value${d}, Model${d} } from "./m${d}";`);
  lines.push(`export interface Options${i} { readonly name: string; size?: number; tags: string[]; }`);
  lines.push(`export enum Mode${i} { Off, On = ${i}, Auto = "auto" }`);
  lines.push(`export class Model${i}<T = number> {`);
  lines.push(`  private items: T[] = [];`);
  lines.push(`  constructor(public readonly options: Options${i}, protected mode: Mode${i} = Mode${i}.On) {}`);
  for (let m = 0; m < 12; m++)
    lines.push(`  method${m}(input: T, scale: number = ${m}): T[] { if (scale > ${m}) this.items.push(input); return this.items.filter((item: T, at: number) => at % (scale + 1) === 0); }`);
  lines.push(`}`);
  for (let f = 0; f < 8; f++)
    lines.push(`export function helper${i}_${f}<K extends string>(keys: readonly K[], base: number): Record<K, number> { const out = {} as Record<K, number>; for (const key of keys) out[key] = base + key.length * ${f}; return out; }`);
  const sum = deps.map((d) => `value${d}`).join(" + ") || "0";
  lines.push(`export const value${i}: number = ${i === 0 ? 1 : i === 1 ? 1 : `(${sum}) % 1000003`};`);
  lines.push(`export const model${i} = new Model${i}({ name: "m${i}", tags: [] }) satisfies Model${i};`);
  fs.writeFileSync(`${dir}/m${i}.ts`, lines.join("\n") + "\n");
}
const index = [];
for (let i = 0; i < count; i++) index.push(`import { value${i} } from "./m${i}";`);
index.push(`let sum = 0;`);
for (let i = 0; i < count; i++) index.push(`sum = (sum + value${i}) % 1000003;`);
index.push(`console.log("project", sum);`);
fs.writeFileSync(`${dir}/index.ts`, index.join("\n") + "\n");
GEN
(cd "$work/project" && ls *.ts) > "$work/project_files.txt"

# One timing script for both: kiv runs it with Kiv.Transpiler, node with esbuild. Prints one line of
# JSON rows; with an output folder it also writes the transformed inputs there.
cat > "$work/time_transforms.js" <<'SCRIPT'
const fs = require("fs");
const [who, esbuildPath, runs, projectDir, listFile, outDir, ...inputs] = process.argv.slice(2);
const esbuild = who === "esbuild" ? require(esbuildPath) : null;
const transpilers = {};
const transform = (code, loader) => {
  if (esbuild) return esbuild.transformSync(code, { loader }).code;
  transpilers[loader] ??= new Kiv.Transpiler({ loader });
  return transpilers[loader].transformSync(code);
};
const best = (work) => {
  work();
  let fastest = Infinity;
  for (let i = 0; i < Number(runs); i++) {
    const start = performance.now();
    work();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
};
const rows = [];
for (const input of inputs) {
  const [name, path, loader] = input.split(":");
  const code = fs.readFileSync(path, "utf8");
  let out = "";
  rows.push([name, Buffer.byteLength(code), best(() => { out = transform(code, loader); })]);
  if (outDir && loader === "ts") fs.writeFileSync(`${outDir}/${name.replace(/\.ts$/, ".mjs")}`, out);
}
const names = fs.readFileSync(listFile, "utf8").trim().split("\n");
const sources = names.map((name) => fs.readFileSync(`${projectDir}/${name}`, "utf8"));
const outputs = [];
const bytes = sources.reduce((sum, text) => sum + Buffer.byteLength(text), 0);
rows.push([`project, ${names.length} files`, bytes, best(() => { for (let i = 0; i < sources.length; i++) outputs[i] = transform(sources[i], "ts"); })]);
const paths = names.map((name) => `${projectDir}/${name}`);
const build = esbuild
  ? () => esbuild.buildSync({ entryPoints: paths, outdir: `${projectDir}/out`, write: false, logLevel: "error" })
  : () => { for (const path of paths) transform(fs.readFileSync(path, "utf8"), "ts"); };
rows.push([`project files read, transformed`, bytes, best(build)]);
if (outDir) {
  fs.mkdirSync(`${outDir}/project`, { recursive: true });
  names.forEach((name, i) => fs.writeFileSync(`${outDir}/project/${name.replace(/\.ts$/, ".mjs")}`, outputs[i].replace(/from "\.\/(m\d+)"/g, 'from "./$1.mjs"')));
}
console.log(JSON.stringify(rows));
SCRIPT
mkdir -p "$work/kiv_out"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
kiv_rows=$("$kiv" "$work/time_transforms.js" kiv "" "$RUNS" "$work/project" "$work/project_files.txt" "$work/kiv_out" "${inputs[@]}")
esbuild_rows=$(node "$work/time_transforms.js" esbuild "$esbuild" "$RUNS" "$work/project" "$work/project_files.txt" "" "${inputs[@]}")

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

for blocks in ${SIZES:-200 1000 2000 5000}; do
  node "$work/kiv_out/generated_$blocks.mjs" || { echo "kiv's output of generated_$blocks.ts does not run under node"; exit 1; }
done
project_sum=$(node -e 'let s = 0, v = []; for (let i = 0; i < Number(process.argv[1]); i++) { v[i] = i < 2 ? 1 : (v[i - 1] + v[Math.floor(i / 2)]) % 1000003; s = (s + v[i]) % 1000003; } console.log("project", s)' "$FILES")
[ "$(node "$work/kiv_out/project/index.mjs")" = "$project_sum" ] || { echo "kiv's transformed project does not print $project_sum"; exit 1; }

python3 - "$kiv_rows" "$esbuild_rows" "$RUNS" "$load_before" "$load_after" \
  "$(node -p "require('$esbuild/package.json').version")" <<'PY'
import json, os, sys
kiv, esbuild = json.loads(sys.argv[1]), json.loads(sys.argv[2])
runs, before, after, version = sys.argv[3:7]
print(f"transformSync, best of {runs} runs: kiv against esbuild {version} (load average before {before}, after {after})")
print("(the project files read and transformed: kiv reads and transforms each, esbuild runs buildSync on all of them)")
print(f"{'input':32} {'MB':>6} {'kiv ms':>9} {'esbuild ms':>11} {'esbuild/kiv':>12} {'kiv MB/s':>9}")
for (name, size, k), (_, _, e) in zip(kiv, esbuild):
    mb = size / 1e6
    print(f"{name:32} {mb:6.2f} {k:9.1f} {e:11.1f} {e / k:11.2f}x {mb / (k / 1e3):9.0f}")
if os.environ.get("BENCH_ROWS") == "1":
    for (name, size, k), (_, _, e) in zip(kiv, esbuild):
        print(f"ROW\t{name} ({size / 1e6:.2f} MB)\t{k:.1f}\t{e:.1f}\tms\tesbuild {version}")
PY
