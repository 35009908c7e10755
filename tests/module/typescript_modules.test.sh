# TypeScript, TSX and JSX files run through the module loader, transpiled at load: `kiv run` on small
# fixture trees, comparing the exit code, the standard output exactly and, for errors, a piece of
# standard error (a thrown error must point at the line and column of the file as written).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > types.ts <<'EOF'
interface Shape { area(): number; name: string }
type Pair<T> = [T, T];
enum Color { Red, Green = 5, Blue }
enum Dir { Up = "UP", Down = "DOWN" }
const enum Flag { A = 1, B = 2 }
namespace Geo {
  export const unit = 2;
  export function double(x: number): number { return x * unit; }
  export namespace Inner { export const deep = "deep"; }
}
abstract class Base implements Shape {
  constructor(public readonly name: string, protected size: number) {}
  abstract area(): number;
}
class Square extends Base {
  area(): number { return this.size * this.size; }
}
function first<T>(items: readonly T[]): T | undefined { return items[0]; }
class Greeter {
  constructor(private greeting = "hi") {}
  greet(who: string): string { return this.greeting + " " + who; }
}
const pair: Pair<number> = [1, 2];
const cfg = { port: 80 } satisfies { port: number };
const n = ("42" as unknown as string).length;
const sq: Shape = new Square("sq", 3);
console.log(Color.Red, Color.Green, Color.Blue, Color[6], Dir.Down, Flag.A | Flag.B);
console.log(Geo.double(21), Geo.Inner.deep, first<string>(["a", "b"]), pair[1], cfg.port, n);
console.log(sq.name, sq.area(), new Greeter().greet("ts"));
EOF
check_run types 0 "0 5 6 Blue DOWN 3
42 deep a 2 80 2
sq 9 hi ts" "" types.ts

# JSX of the classic runtime with a factory and a fragment named by pragmas, the factory defined in the file.
cat > view.tsx <<'EOF'
/** @jsxRuntime classic */
/** @jsx h */
/** @jsxFrag Fragment */
const Fragment = "frag";
function h(tag: any, props: Record<string, unknown> | null, ...children: unknown[]): string {
  if (typeof tag === "function") return tag({ ...props, children });
  const attrs = props ? Object.entries(props).map(([k, v]) => ` ${k}="${v}"`).join("") : "";
  const inner = children.flat().join("");
  return tag === Fragment ? inner : `<${tag}${attrs}>${inner}</${tag}>`;
}
interface ItemProps { label: string; children?: unknown }
const Item = ({ label }: ItemProps) => <li class="item">{label}</li>;
const items: string[] = ["a", "b"];
console.log(<ul id="list">{items.map((x) => <Item label={x} />)}<>{"!"}</></ul>);
EOF
check_run tsx 0 '<ul id="list"><li class="item">a</li><li class="item">b</li>!</ul>' "" view.tsx

cat > plain.jsx <<'EOF'
/** @jsxRuntime classic @jsx h */
function h(tag, props, ...children) { return tag + "(" + JSON.stringify(props) + ":" + children.join(",") + ")"; }
console.log(<p n={1}>{"x"}<b /></p>);
EOF
check_run jsx 0 'p({"n":1}:x,b(null:))' "" plain.jsx

# A TypeScript module importing another: default, named, namespace, a live binding, a type-only name.
cat > lib.ts <<'EOF'
export interface Point { x: number; y: number }
export enum Kind { A = "a", B = "b" }
export let count: number = 0;
export function bump(): number { return ++count; }
export default function norm(p: Point): number { return Math.hypot(p.x, p.y); }
EOF
cat > main.ts <<'EOF'
import norm, { bump, count, Kind, type Point } from "./lib.ts";
import * as lib from "./lib.ts";
import { twice } from "./helper.mts";
const p: Point = { x: 3, y: 4 };
bump();
console.log(norm(p), count, lib.count, Kind.B, typeof (lib as any).Point, twice(4));
EOF
cat > helper.mts <<'EOF'
export const twice = (x: number): number => x * 2;
EOF
check_run imports 0 "5 1 1 b undefined 8" "" main.ts

# A thrown error prints the line and column of the TypeScript file, not of the printed JavaScript.
cat > throw.ts <<'EOF'
interface Options {
  reason: string;
}
type Maybe<T> = T | null;
function fail(options: Options): never {
  const note: Maybe<string> = null;
  throw new Error("bad " + options.reason + note);
}
fail({ reason: "input" });
EOF
check_run thrown 1 "" "throw.ts:7:9" throw.ts
check_run thrown_text 1 "" "bad inputnull" throw.ts

# import() of a TypeScript module after top-level await; its error points into the imported file.
cat > dep.ts <<'EOF'
type X = { a: number };

export function explode(x: X): never {
  throw new TypeError("deep " + x.a);
}
EOF
cat > dynamic.ts <<'EOF'
const m = await import("./dep.ts");
const v: number = await Promise.resolve(4);
const missing = await import("./nowhere.ts").catch((e: any) => e.code);
console.log(typeof m.explode, missing);
m.explode({ a: v });
EOF
check_run dynamic 1 "function ERR_MODULE_NOT_FOUND" "dep.ts:4:9" dynamic.ts

# A name imported and exported again may be a type the file never sees declared: the module links
# and only the values cross.
mkdir -p reexport
cat > reexport/shapes.ts <<'EOF'
export interface Shape { side: number }
export type Sides = 4;
export const square: Shape = { side: 3 };
EOF
cat > reexport/index.ts <<'EOF'
import { Shape, Sides, square } from "./shapes.ts";
export { Shape, Sides, square };
EOF
cat > reexport/main.ts <<'EOF'
import { square, type Shape, type Sides } from "./index.ts";
const s: Shape = square;
const n: Sides = 4;
console.log(s.side, n);
EOF
check_run type_reexport 0 "3 4" "" reexport/main.ts

# A syntax error is a build message with the file's line and column, exit code 1.
cat > syntax.ts <<'EOF'
const a: number = 1;
const b = (a +;
EOF
check_run syntax 1 "" "syntax.ts:2:" syntax.ts

# An import written with a JavaScript extension finds the TypeScript file that compiles to it, as
# TypeScript's own resolution does: .js gives .ts, .mjs gives .mts, .cjs gives .cts.
mkdir -p written_as_js
printf 'export const kind = "ts";\n' > written_as_js/a.ts
printf 'export const kind = "mts";\n' > written_as_js/b.mts
printf 'export const kind = "cts";\n' > written_as_js/c.cts
cat > written_as_js/main.ts <<'EOF'
import { kind as a } from "./a.js";
import { kind as b } from "./b.mjs";
import { kind as c } from "./c.cjs";
console.log(a, b, c);
EOF
check_run written_as_js 0 "ts mts cts" "" written_as_js/main.ts

# tsconfig's "jsx" names the runtime module as TypeScript does: "react-jsx" calls `jsx` of
# jsx-runtime, "react-jsxdev" (and the plain "automatic") `jsxDEV` of jsx-dev-runtime.
mkdir -p jsx_modes/node_modules/react
printf '{ "name": "react" }\n' > jsx_modes/node_modules/react/package.json
printf 'exports.jsx = (type) => "jsx " + type; exports.jsxs = exports.jsx; exports.Fragment = "F";\n' > jsx_modes/node_modules/react/jsx-runtime.js
printf 'exports.jsxDEV = (type) => "jsxDEV " + type; exports.Fragment = "F";\n' > jsx_modes/node_modules/react/jsx-dev-runtime.js
while read -r mode want; do
  mkdir -p "jsx_modes/$mode"
  printf '{ "compilerOptions": { "jsx": "%s" } }\n' "$mode" > "jsx_modes/$mode/tsconfig.json"
  printf 'console.log(<div />);\n' > "jsx_modes/$mode/app.tsx"
  check_run "jsx_$mode" 0 "$want" "" "jsx_modes/$mode/app.tsx"
done <<'EOF'
react-jsx jsx div
react-jsxdev jsxDEV div
automatic jsxDEV div
EOF

exit $((failures > 0))
