# Exit codes and error output of TypeScript programs: process.exit and exitCode (with the output
# before them complete), uncaught errors (message, the line as written with a caret, the frames at
# TypeScript positions, causes), unhandled rejections and syntax errors with file:line:column.
# Exit codes and standard output are node's too (node with the TypeScript loader); the layout of
# standard error is the runtime's own. More exit rules: tests/vm/process_exit.test.sh.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > exit-code.ts <<'EOF'
const code: number = 7;
console.log("before");
setTimeout(() => console.log("never"), 50);
process.exit(code);
EOF
cat > exit-nested.ts <<'EOF'
async function main(): Promise<never> {
  await new Promise((r) => setTimeout(r, 1));
  console.log("in main");
  process.exit(4);
}
main().finally(() => console.log("never"));
EOF
cat > exit-code-property.ts <<'EOF'
process.exitCode = 9;
process.on("exit", (c: number) => console.log("exit event", c));
EOF
cat > many-lines.ts <<'EOF'
const line: string = "x".repeat(99);
for (let i = 0; i < 20000; i++) console.log(line);
console.log("last");
process.exit(0);
EOF
cat > lib.ts <<'EOF'
interface Opts { depth: number }
export function deep(o: Opts): number {
  if (o.depth === 0) throw new TypeError(`bottom reached`);
  return deep({ depth: o.depth - 1 }) + 1;
}
EOF
cat > uncaught.ts <<'EOF'
import { deep } from "./lib";
type T = { n: number };
const t: T = { n: 2 };
console.log("start");
setTimeout(() => {
  deep({ depth: t.n });
}, 1);
EOF
cat > mapped.tsx <<'EOF'
/** @jsxRuntime classic @jsx h */
function h(t: string, p: any, ...c: any[]) { return { t, p, c }; }
enum E {
  A = 1,
  B,
}
namespace N { export const v = E.B; }
const tree = (
  <div a="1">
    <span>{N.v}</span>
  </div>
);
function check(value: number): void {
  if (value > 1) { const msg: string = `too big: ${value}`; throw new RangeError(msg); }
}
check(tree.c.length + N.v);
EOF
cat > cause.ts <<'EOF'
const e = new Error("outer", { cause: new RangeError("inner") });
(e as any).code = "E_CODE";
throw e;
EOF
cat > code-then-throw.ts <<'EOF'
process.exitCode = 3;
throw new Error("after code");
EOF
cat > rejected.ts <<'EOF'
async function load(): Promise<string> {
  await null;
  throw new Error("async failure");
}
load();
console.log("scheduled");
EOF
echo 'Promise.reject(42);' > rejected-value.ts
printf 'export const f = 1;\nconst x: number = ;\n' > bad.ts
printf 'import { f } from "./bad";\nconsole.log(f);\n' > imports-bad.ts
printf 'let a = 1;\nlet a = 2;\n' > redeclared.ts
echo 'import "./nowhere"; console.log("never");' > imports-missing.ts
echo 'export const there = 1;' > exports-one.ts
echo 'import { notThere } from "./exports-one"; console.log("never", notThere);' > imports-wrong-name.ts

# name | exit code | standard output ("\n" between lines) | texts standard error must hold ("~" between them) | entry
while IFS='|' read -r name code out err entry; do
  [ -n "$name" ] || continue
  out=$(printf '%b' "$out")
  IFS='~' read -r -a texts <<<"$err"
  agree "$name" "$code" "$out" "${texts[0]:-}" "$entry"
  for text in "${texts[@]:1}"; do
    grep -qF -- "$text" "$name.err" || { echo "$name: standard error lacks: $text"; cat "$name.err"; failures=$((failures + 1)); }
  done
done <<TABLE
exit_code|7|before||exit-code.ts
exit_nested|4|in main||exit-nested.ts
exit_code_property|9|exit event 9||exit-code-property.ts
uncaught|1|start|TypeError: bottom reached~  if (o.depth === 0) throw new TypeError(\`bottom reached\`);~at deep ($work/lib.ts:3:28)~at deep ($work/lib.ts:4:10)~($work/uncaught.ts:6:3)|uncaught.ts
uncaught_after_jsx|1||RangeError: too big: 3~const msg: string = \`too big: \${value}\`;~at check ($work/mapped.tsx:14:67)~$work/mapped.tsx:16:1|mapped.tsx
uncaught_cause|1||error: outer~ code: E_CODE~RangeError: inner~$work/cause.ts:1:39|cause.ts
exit_code_then_throw|1||error: after code|code-then-throw.ts
unhandled_rejection|1|scheduled|error: async failure~at load ($work/rejected.ts:3:9)|rejected.ts
unhandled_rejection_value|1||error: 42|rejected-value.ts
syntax_error|1||error: Unexpected ;~$work/bad.ts:2:19|bad.ts
syntax_error_in_import|1||error: Unexpected ;~$work/bad.ts:2:19|imports-bad.ts
redeclared|1||"a" has already been declared~$work/redeclared.ts:2:5|redeclared.ts
missing_entry|1||error: Module not found "absent.ts"|absent.ts
missing_import|1||error: Cannot find module './nowhere' from '$work/imports-missing.ts'~$work/imports-missing.ts:1:9|imports-missing.ts
missing_export|1||SyntaxError: The requested module './exports-one' does not provide an export named 'notThere'~$work/imports-wrong-name.ts:1:10|imports-wrong-name.ts
TABLE

# Output written before process.exit() reaches a pipe whole (node cuts it short).
got=$("$KIV" many-lines.ts </dev/null | tail -n 1)
lines=$("$KIV" many-lines.ts </dev/null | wc -l)
[ "$got" = last ] && [ "$lines" -eq 20001 ] || { echo "many_lines: $lines lines, last '$got'"; failures=$((failures + 1)); }

# The failing line is printed with its number, and the caret stands under the thrown expression.
grep -qF "3 |   if (o.depth === 0)" uncaught.err || { echo "uncaught: no numbered line"; failures=$((failures + 1)); }
# Column 28 after the gutter "3 | " is the 32nd character.
caret_at=$(grep -m1 '^ *\^$' uncaught.err | awk '{ print index($0, "^") }')
[ "$caret_at" = 32 ] || { echo "uncaught: caret at $caret_at, not under column 28"; cat uncaught.err; failures=$((failures + 1)); }

exit $((failures > 0))
