#!/usr/bin/env bash
# TypeScript to JavaScript of one large generated .ts file: Kiv.Transpiler.transformSync against
# esbuild's transformSync (the npm package, run under node), each timed inside its own process
# after a warm-up. Usage:
#   bench/transpile_vs_esbuild.sh [path/to/kiv] [modules]
# `modules` (default 2000) blocks of classes, interfaces, enums and generic functions make the
# file. esbuild is installed once with npm into ~/.cache/kiv/npm-bench (skipped when npm cannot
# reach the registry). Prints the best time of each, the sizes and the ratio kiv / esbuild.
set -euo pipefail

KIV=${1:-${KIV:-$(dirname "$0")/../build/kiv}}
MODULES=${2:-2000}
NODE=${NODE:-node}
RUNS=${RUNS:-10}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

bench_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/esbuild
if [ ! -d "$bench_dir/node_modules/esbuild" ]; then
    mkdir -p "$bench_dir"
    (cd "$bench_dir" && npm install --no-audit --no-fund --no-package-lock --loglevel=error esbuild@0.25 >install.log 2>&1) \
        || { echo "esbuild could not be installed (see $bench_dir/install.log); skipped"; exit 0; }
fi

# The corpus: one file, the same for both.
"$NODE" - "$MODULES" > "$WORK/corpus.ts" <<'GEN'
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

# kiv has no node:fs yet: the corpus comes in as a text import, the output goes to standard output.
cat > "$WORK/kiv_bench.mjs" <<SCRIPT
import code from "./corpus.ts" with { type: "text" };
const runs = $RUNS;
const now = () => Number(process.hrtime.bigint()) / 1e6;
const t = new Kiv.Transpiler({ loader: "ts" });
let out = t.transformSync(code);
let best = Infinity;
for (let i = 0; i < runs; i++) {
  const start = now();
  out = t.transformSync(code);
  best = Math.min(best, now() - start);
}
console.log(out);
console.error(best.toFixed(1), out.length);
SCRIPT
cat > "$WORK/esbuild_bench.js" <<SCRIPT
const esbuild = require("$bench_dir/node_modules/esbuild");
const code = require("fs").readFileSync(process.argv[2], "utf8");
const runs = Number(process.argv[3]);
let out = esbuild.transformSync(code, { loader: "ts" }).code;
let best = Infinity;
for (let i = 0; i < runs; i++) {
  const start = performance.now();
  out = esbuild.transformSync(code, { loader: "ts" }).code;
  best = Math.min(best, performance.now() - start);
}
console.log(best.toFixed(1), out.length);
SCRIPT

read -r kiv_ms kiv_bytes < <("$KIV" "$WORK/kiv_bench.mjs" 2>&1 >"$WORK/kiv_out.mjs")
read -r esbuild_ms esbuild_bytes < <("$NODE" "$WORK/esbuild_bench.js" "$WORK/corpus.ts" "$RUNS")
# kiv's output must load under node: a transform that is fast but wrong counts for nothing.
"$NODE" "$WORK/kiv_out.mjs" || { echo "kiv's output does not run under node"; exit 1; }

printf 'corpus: %s bytes of TypeScript (%s blocks), best of %s runs\n' "$(wc -c < "$WORK/corpus.ts")" "$MODULES" "$RUNS"
printf 'kiv:     %8.1f ms (%s bytes out)\n' "$kiv_ms" "$kiv_bytes"
printf 'esbuild: %8.1f ms (%s bytes out, %s)\n' "$esbuild_ms" "$esbuild_bytes" "$("$NODE" -p "require('$bench_dir/node_modules/esbuild/package.json').version")"
printf 'ratio kiv/esbuild: %.2f\n' "$(echo "$kiv_ms / $esbuild_ms" | bc -l)"
