# Macros in Kiv.build and kiv build: calls of functions imported `with { type: "macro" }` are replaced by what the
# function returns at build time (run in the calling program's VM, or for kiv build a VM of its
# own), in every file of the graph at
# once; and the refusals: `macros: false`, a macro under node_modules, a macro that throws or returns
# what has no source form, and Kiv.build called from a macro during the build.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

mkdir -p many node_modules/pkg
cat > macros.ts <<'EOF'
export function add(a: number, b: number) { return a + b; }
export function shape() { return { when: "build", list: [1, "two", true, null], nested: { deep: [0.5] } }; }
export async function later() { await new Promise((done) => setTimeout(done, 5)); return "awaited"; }
export function stamp() { globalThis.calls = (globalThis.calls ?? 0) + 1; return globalThis.calls; }
export function boom() { throw new Error("macro went wrong"); }
export function fn() { return () => 1; }
export function nested() { try { Kiv.build({ entrypoints: ["./values.ts"] }); return "built"; } catch (e) { return e.message.split("\n")[0]; } }
EOF
cat > values.ts <<'EOF'
import { add, shape, later } from "./macros.ts" with { type: "macro" };
import * as m from "./macros.ts" with { type: "macro" };
console.log(add(1, 2), JSON.stringify(shape()), later(), m.add(20, 22));
EOF
# Forty files call macros while the pool parses the rest: each call runs once, in the caller's VM.
for i in $(seq 1 40); do
    printf 'import { add } from "../macros.ts" with { type: "macro" };\nexport const v%d = add(%d, 1000);\n' "$i" "$i" > "many/f$i.ts"
done
{
    for i in $(seq 1 40); do printf 'import { v%d } from "./many/f%d.ts";\n' "$i" "$i"; done
    printf 'console.log([%s].reduce((a, b) => a + b));\n' "$(seq -s, -f 'v%g' 1 40)"
} > many.ts
printf 'import { stamp } from "./macros.ts" with { type: "macro" };\nconsole.log(stamp(), stamp(), stamp());\n' > stamp.ts
printf 'import { boom } from "./macros.ts" with { type: "macro" };\nconsole.log(boom());\n' > throws.ts
printf 'import { fn } from "./macros.ts" with { type: "macro" };\nconsole.log(fn());\n' > function.ts
printf 'import { nested } from "./macros.ts" with { type: "macro" };\nconsole.log(nested());\n' > nested.ts
printf 'import { add } from "../../macros.ts" with { type: "macro" };\nexport default add(1, 1);\n' > node_modules/pkg/index.js
echo '{"name":"pkg","main":"index.js"}' > node_modules/pkg/package.json
printf 'import v from "pkg";\nconsole.log(v);\n' > package_macro.ts

cat > build.mjs <<'EOF'
const [entry, config] = process.argv.slice(2);
const result = await Kiv.build({ entrypoints: [entry], outdir: "out", throw: false, ...JSON.parse(config) });
console.log(result.success, JSON.stringify(result.logs.map((log) => log.message)));
EOF
# entry | Kiv.build config | kiv build flags | expected build line | expected run of the bundle (- when it fails)
rows=$(cat <<'EOF'
values.ts|{}||true []|3 {"when":"build","list":[1,"two",true,null],"nested":{"deep":[0.5]}} awaited 42
values.ts|{"minify":true}|--minify|true []|3 {"when":"build","list":[1,"two",true,null],"nested":{"deep":[0.5]}} awaited 42
many.ts|{}||true []|40820
stamp.ts|{}||true []|1 2 3
nested.ts|{}||true []|Kiv.build cannot be called from within a macro during bundling.
values.ts|{"macros":false}|--no-macros|false ["Macros are disabled","Macros are disabled","Macros are disabled","Macros are disabled"]|-
package_macro.ts|{}||false ["For security reasons, macros cannot be run from node_modules."]|-
throws.ts|{}||false ["macro threw exception"]|-
function.ts|{}||false ["cannot coerce Function (JSType(26)) to Kiv's AST. Please return a simpler type"]|-
EOF
)
# kiv build runs the calls in a VM of its own: the same rows, the messages on standard error.
while IFS='|' read -r entry config flags expected ran; do
    [ -z "$entry" ] && continue
    for front in api cli; do
        rm -rf out
        if [ $front = api ]; then
            actual=$("$KIV" build.mjs "./$entry" "$config" 2>/dev/null)
            [ "$actual" = "$expected" ] || fail "$entry $config: got '$actual'"
        else
            "$KIV" build "$entry" --outdir out $flags >cli.log 2>&1
            code=$?
            if [ "$ran" = "-" ]; then
                [ $code = 1 ] || fail "kiv build $entry $flags: exit $code"
                first=$(echo "${expected#false }" | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8"))[0])')
                grep -qF "error: $first" cli.log || fail "kiv build $entry $flags: $(head -c 400 cli.log)"
            else
                [ $code = 0 ] || fail "kiv build $entry $flags: exit $code: $(head -c 400 cli.log)"
            fi
        fi
        [ "$ran" = "-" ] && continue
        output=$(node "out/${entry%.ts}.js" 2>&1)
        [ "$output" = "$ran" ] || fail "$front $entry $config runs: got '$output'"
        # The bundle holds the values, not the calls.
        grep -q 'macros.ts' "out/${entry%.ts}.js" && fail "$front $entry $config: the macro module is in the bundle"
    done
done <<<"$rows"

# kivfig.toml's "macros" table makes names imported from a package macros of another module in
# kiv build too; the package's own function is not bundled.
mkdir -p remap/node_modules/my-queries
echo 'export function str(x) { return "runtime " + x; }' > remap/node_modules/my-queries/index.js
echo '{"name":"my-queries","main":"index.js"}' > remap/node_modules/my-queries/package.json
echo 'export function str(x) { return "built " + x; }' > remap/queries_macro.ts
printf '[macros]\n"my-queries" = { str = "%s/remap/queries_macro.ts" }\n' "$PWD" > remap/kivfig.toml
echo 'import { str } from "my-queries"; console.log(str("q"));' > remap/entry.js
(cd remap && "$KIV" build entry.js --outfile out.js >log 2>&1) || fail "remap: $(cat remap/log)"
[ "$(node remap/out.js)" = "built q" ] || fail "remap: the bundle prints $(node remap/out.js 2>&1)"
grep -q runtime remap/out.js && fail "remap: the package's function is in the bundle"
# The program's Kiv.build follows the same table, and kivfig.toml's `macros = false` (or the run's
# --no-macros) refuses the calls of its builds.
cp build.mjs values.ts macros.ts remap/
(cd remap && "$KIV" build.mjs ./entry.js '{"outdir":"api"}' >log 2>&1) || fail "Kiv.build remap: $(cat remap/log)"
[ "$(node remap/api/entry.js 2>&1)" = "built q" ] || fail "Kiv.build remap: the bundle prints $(node remap/api/entry.js 2>&1)"
grep -q runtime remap/api/entry.js && fail "Kiv.build remap: the package's function is in the bundle"
for way in kivfig flag; do
    if [ $way = kivfig ]; then
        echo 'macros = false' > remap/kivfig.toml
        actual=$(cd remap && "$KIV" build.mjs ./values.ts '{}' 2>/dev/null)
    else
        rm remap/kivfig.toml
        actual=$(cd remap && "$KIV" --no-macros build.mjs ./values.ts '{}' 2>/dev/null)
    fi
    case "$actual" in 'false ["Macros are disabled"'*) ;; *) fail "Kiv.build with macros off ($way): got '$actual'" ;; esac
done

# A macro's error is printed as the program's own uncaught errors are, naming the macro's line.
"$KIV" build.mjs ./throws.ts '{}' 2>err.txt >/dev/null
grep -q 'macro went wrong' err.txt && grep -q 'macros.ts:5' err.txt || fail "the macro's error: $(cat err.txt)"

# Two builds with macros at once, from one program.
cat > two.mjs <<'EOF'
const [a, b] = await Promise.all(["./values.ts", "./many.ts"].map((entry) => Kiv.build({ entrypoints: [entry] })));
console.log(a.success, b.success, (await b.outputs[0].text()).includes("1040"));
EOF
[ "$("$KIV" two.mjs 2>&1)" = "true true true" ] || fail "two builds at once: $("$KIV" two.mjs 2>&1)"

if [ "$failures" -eq 0 ]; then
    echo "build_macros: all cases passed"
    exit 0
fi
echo "build_macros: $failures failure(s)"
exit 1
