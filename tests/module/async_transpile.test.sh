# Modules imported after the main module are transpiled on the worker pool: the same output as
# the synchronous loads (KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1), syntax errors and thrown
# errors reported at their authored places, and graphs wider than the 64 job slots.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_RUNTIME_TRANSPILER_CACHE_PATH=0

# check_both <name> <exit code> <stdout> <text standard error must contain, or ""> <entry>: runs the entry
# with the worker pool and without it; both must give the same result.
check_both() {
  check_run "$1 (async)" "$2" "$3" "$4" "$5"
  KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1 check_run "$1 (sync)" "$2" "$3" "$4" "$5"
}

mkdir graph
cat > graph/entry.ts <<'EOF'
import { a } from "./a.ts";
import { b } from "./b.tsx";
import { c } from "./c.js";
const later: { d: string } = await import("./d.ts");
console.log(a, b, c, later.d);
EOF
cat > graph/a.ts <<'EOF'
import { shared } from "./shared.ts";
export const a: string = "a:" + shared;
EOF
cat > graph/b.tsx <<'EOF'
import { shared } from "./shared.ts";
const h = (tag: string, _props: unknown, ...kids: string[]) => `<${tag}>${kids.join("")}</${tag}>`;
export const b = <p>{shared}</p>;
EOF
sed -i "1i /** @jsxRuntime classic */\n/** @jsx h */" graph/b.tsx
cat > graph/c.js <<'EOF'
export const c = "c";
EOF
cat > graph/d.ts <<'EOF'
enum Kind { One = 1 }
export const d: string = "d" + Kind.One;
EOF
cat > graph/shared.ts <<'EOF'
export const shared: string = "s";
EOF
check_both graph 0 "a:s <p>s</p> c d1" "" graph/entry.ts

# A syntax error in an imported module rejects the import with the job's diagnostics.
mkdir broken
cat > broken/entry.ts <<'EOF'
import { x } from "./bad.ts";
console.log(x);
EOF
printf 'export const x: number = (1 +;\n' > broken/bad.ts
check_both syntax 1 "" "bad.ts:1" broken/entry.ts

# A thrown error in an imported module points at its authored line.
mkdir thrower
cat > thrower/entry.ts <<'EOF'
import { run } from "./lib.ts";
run();
EOF
cat > thrower/lib.ts <<'EOF'
type Unused = { a: number };
interface AlsoUnused { b: string }
export function run(): void {
  throw new Error("from lib");
}
EOF
check_both thrown 1 "" "lib.ts:4" thrower/entry.ts

# 150 modules: more jobs in flight than the 64 fixed slots.
mkdir wide
{
  for i in $(seq 1 150); do echo "import { v$i } from \"./m$i.ts\";"; done
  printf 'console.log([%s].reduce((x: number, y: number) => x + y, 0));\n' "$(seq -s, -f 'v%g' 1 150)"
} > wide/entry.ts
for i in $(seq 1 150); do echo "export const v$i: number = $i;" > "wide/m$i.ts"; done
check_both wide 0 "11325" "" wide/entry.ts

# Exiting while jobs are still in flight (a worker, then the main thread): the jobs never reach the
# VM that went away; each run ends cleanly, five times over.
mkdir exiting
for i in $(seq 1 60); do
  printf 'export const v%s: number = %s;\n// %s\n' "$i" "$i" "$(head -c 3000 /dev/zero | tr '\0' x)" > "exiting/m$i.ts"
done
cat > exiting/worker.ts <<'EOF'
for (let i = 1; i <= 60; i++) import(`./m${i}.ts`);
process.exit(0);
EOF
cat > exiting/entry.ts <<'EOF'
const w = new Worker("./exiting/worker.ts");
w.addEventListener("close", () => {
  console.log("worker closed");
  for (let i = 1; i <= 60; i++) import(`./m${i}.ts`);
  process.exit(0);
});
EOF
for round in 1 2 3 4 5; do
  check_both "exiting$round" 0 "worker closed" "" exiting/entry.ts
done

if [ "$failures" -ne 0 ]; then
  echo "$failures asynchronous transpile check(s) failed"
  exit 1
fi
echo "asynchronous transpile checks passed"
