# A TypeScript module's imports that are used only as types (or not at all) are dropped when the file
# is transpiled, as TypeScript does: the imported module is not loaded for them, and a name that is
# only a type (an interface, a type alias) needs no binding at run time. A bare `import "./x"` stays,
# and a JavaScript file keeps every import, so an unused one still runs its module.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Each imported module says when it runs, so the output shows which imports stayed.
cat > types.ts <<'EOF'
console.log("types ran");
export interface Foo { a: number }
export type Alias = string;
export const real = 1;
EOF
cat > shape.ts <<'EOF'
console.log("shape ran");
export default interface Shape { n: number }
EOF
cat > box.ts <<'EOF'
console.log("box ran");
export default class Box { size = 1 }
EOF
cat > side.ts <<'EOF'
console.log("side ran");
export const v = 1;
EOF
cat > side.js <<'EOF'
console.log("side.js ran");
export const v = 1;
EOF
cat > h.ts <<'EOF'
export function h(tag: string): string { return "<" + tag + ">"; }
EOF

# name | entry file | its text | exact output
cases=(
  "named-type|main.ts|import { Foo } from './types'; const x: Foo = { a: 2 }; console.log(x.a);|2"
  "mixed|main.ts|import { Foo, real } from './types'; const x: Foo = { a: real }; console.log(JSON.stringify(x));|types ran
{\"a\":1}"
  "default-type|main.ts|import Shape from './shape'; const s: Shape = { n: 3 }; console.log(s.n);|3"
  "default-class-as-type|main.ts|import Box from './box'; const make = (): Box => null as any; console.log(make());|null"
  "namespace-types-only|main.ts|import * as T from './types'; const x: T.Foo = { a: 4 }; const y: T.Alias = 'y'; console.log(x.a, y);|4 y"
  "typeof-in-type|main.ts|import { real } from './types'; type R = typeof real; const r: R = 5; console.log(r);|5"
  "import-type|main.ts|import type { Foo } from './types'; const x: Foo = { a: 6 }; console.log(x.a);|6"
  "inline-type-only|main.ts|import { type Foo } from './types'; const x: Foo = { a: 7 }; console.log(x.a);|7"
  "inline-type-mixed|main.ts|import { type Foo, real } from './types'; const x: Foo = { a: real }; console.log(x.a);|types ran
1"
  "unused-value-ts|main.ts|import { v } from './side'; console.log('main');|main"
  "bare-import-ts|main.ts|import './side'; console.log('main');|side ran
main"
  "used-value-ts|main.ts|import { v } from './side'; console.log('main', v);|side ran
main 1"
  "unused-value-js|main.js|import { v } from './side.js'; import * as ns from './side.js'; console.log('main');|side.js ran
main"
  "type-only-mts|main.mts|import { Foo } from './types.ts'; const x: Foo = { a: 8 }; console.log(x.a);|8"
  "type-only-tsx|main.tsx|import { Foo } from './types'; const x: Foo = { a: 9 }; const f = <T,>(t: T) => t; console.log(f(x.a));|9"
  "jsx-factory-import|main.tsx|/** @jsxRuntime classic */ /** @jsx h */ import { h } from './h'; console.log(<p />);|<p>"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file text want <<<"$entry"
  want=${entry#"$name|$file|$text|"}
  mkdir "$name" && cp types.ts shape.ts box.ts side.ts side.js h.ts "$name"/
  printf '%s\n' "$text" > "$name/$file"
  check_run "$name" 0 "$want" "" "$name/$file"
done

# A project that asks TypeScript to keep imports not used as values: each such import still loads its
# module, and a type-only name in it still needs no binding.
mkdir preserve && cp types.ts side.ts preserve/
printf '{ "compilerOptions": { "importsNotUsedAsValues": "preserve" } }\n' > preserve/tsconfig.json
cat > preserve/main.ts <<'EOF'
import { v } from "./side";
import { Foo } from "./types";
const x: Foo = { a: 1 };
console.log("main", x.a);
EOF
check_run preserve 0 "side ran
types ran
main 1" "" preserve/main.ts

# The transpiler cache keeps the outputs of both settings apart: the same large file, first stored
# with its unused import dropped, loads that module once the project asks to keep such imports.
mkdir cached && cp side.ts cached/
{
  echo "import { v } from './side';"
  echo "console.log('main');"
  for i in $(seq 1 120); do echo "export function helper$i(value: number): number { return value * $i + 1; }"; done
} > cached/main.ts
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/transpiler-cache"
check_run cached-drop 0 "main" "" cached/main.ts
printf '{ "compilerOptions": { "importsNotUsedAsValues": "preserve" } }\n' > cached/tsconfig.json
check_run cached-preserve 0 "side ran
main" "" cached/main.ts
rm cached/tsconfig.json
check_run cached-drop-again 0 "main" "" cached/main.ts
[ -n "$(ls -A "$work/transpiler-cache" 2>/dev/null)" ] || { echo "cached: nothing was stored"; failures=$((failures + 1)); }

exit $((failures > 0))
