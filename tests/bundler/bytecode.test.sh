# Bytecode builds: each script chunk gets the engine's compiled code beside it ("<chunk>.jsc") and
# a first line that tells the runtime to look for it. The output runs the same with the code, with
# a stale or damaged code file and without one; compiled programs carry the code in their payload;
# the combinations the runtime cannot load are refused with their messages.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
expect() { # label, expected, actual
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

cat > app.js <<'JS'
const { greet } = require("./lib.js");
console.log(greet("bytecode"), "h\u00e9llo \u00fcn\u00efcode", typeof module, __filename.endsWith(".js"));
JS
echo 'exports.greet = (n) => "hi " + n + " ✓";' > lib.js
cat > esm.mjs <<'JS'
import { greet } from "./lib.js";
console.log(greet("esm"), typeof import.meta.url);
JS
want='hi bytecode ✓ héllo ünïcode object true'

"$KIV" build --bytecode app.js --outdir out > build.log 2>&1 || fail "build: $(cat build.log)"
[ -s out/app.js.jsc ] || fail "no compiled code beside the chunk"
expect "first line" "// @kiv @bytecode @kiv-cjs" "$(head -n 1 out/app.js)"
grep -q "(bytecode)" build.log || fail "the summary lists the code file: $(cat build.log)"
expect "run with its code" "$want" "$("$KIV" out/app.js 2>&1)"
expect "run without the runtime's cache" "$want" "$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" out/app.js 2>&1)"

# The engine checks the code against the text: a changed chunk, a damaged or empty code file, or
# none at all only cost the parse.
mkdir -p stale && cp out/app.js out/app.js.jsc stale/
sed -i 's/hi /yo /' stale/app.js
expect "stale code" "yo bytecode ✓ héllo ünïcode object true" "$("$KIV" stale/app.js 2>&1)"
mkdir -p damaged && cp out/app.js damaged/ && head -c 4096 /dev/urandom > damaged/app.js.jsc
expect "damaged code" "$want" "$("$KIV" damaged/app.js 2>&1)"
: > damaged/app.js.jsc
expect "empty code" "$want" "$("$KIV" damaged/app.js 2>&1)"
rm damaged/app.js.jsc
expect "no code" "$want" "$("$KIV" damaged/app.js 2>&1)"

# Compiled programs, CommonJS and ES modules, run from a fresh folder.
mkdir -p fresh
for format in cjs esm; do
    entry=app.js
    [ "$format" = esm ] && entry=esm.mjs
    "$KIV" build --compile --bytecode --format=$format $entry --outfile "prog-$format" > compile.log 2>&1 || fail "compile $format: $(cat compile.log)"
    cp "prog-$format" fresh/
done
expect "compiled cjs" "$want" "$(cd fresh && HOME=$work/fresh ./prog-cjs 2>&1)"
expect "compiled esm" "hi esm ✓ string" "$(cd fresh && HOME=$work/fresh ./prog-esm 2>&1)"

# A compiled ES module links from the import and export summary its build carries: imports of
# built-in modules (default, named, namespace), top-level await, import.meta, local, renamed and
# default exports all hold as in the unbundled program.
cat > rich.mjs <<'JS'
import { readFileSync } from "node:fs";
import * as path from "node:path";
import os, { EOL } from "node:os";
import { greet } from "./lib.js";
const waited = await Promise.resolve(7);
export const shown = [greet("rich"), waited, typeof readFileSync, path.basename("/a/b.txt"), typeof os.cpus, JSON.stringify(EOL)].join(" ");
export default function main() { return shown; }
export { waited as renamed };
console.log(shown, main() === shown, typeof import.meta.url);
JS
"$KIV" build --compile --bytecode --format=esm rich.mjs --outfile prog-rich > compile.log 2>&1 || fail "compile rich: $(cat compile.log)"
cp prog-rich fresh/
expect "compiled esm with its summary" "$("$KIV" rich.mjs 2>&1)" "$(cd fresh && HOME=$work/fresh ./prog-rich 2>&1)"

# What cannot be loaded is refused.
for row in "--format=esm|ESM bytecode requires --compile" "--target=node|target must be 'kiv' when bytecode is true" "--format=iife|format must be 'cjs' or 'esm' when bytecode is true"; do
    flag=${row%%|*}
    message=${row#*|}
    if "$KIV" build --bytecode $flag app.js --outdir refused > refused.log 2>&1; then
        fail "--bytecode $flag was built"
    fi
    grep -qF "$message" refused.log || fail "--bytecode $flag: expected \"$message\" in: $(cat refused.log)"
done

cat > api.mjs <<'JS'
const built = await Kiv.build({ entrypoints: ["./app.js"], outdir: "./api-out", bytecode: true });
console.log(built.success, built.outputs.map(o => o.path.split("/").pop() + ":" + o.kind).join(" "));
for (const bad of [{ target: "node" }, { format: "iife" }, { format: "esm" }]) {
  try {
    await Kiv.build({ entrypoints: ["./app.js"], outdir: "./api-bad", bytecode: true, ...bad });
    console.log("built", JSON.stringify(bad));
  } catch (error) {
    console.log(error.message);
  }
}
JS
expect "Kiv.build" "true app.js:entry-point app.js.jsc:bytecode
target must be 'kiv' when bytecode is true
format must be 'cjs' or 'esm' when bytecode is true.
ESM bytecode requires compile: true. Use format: 'cjs' for bytecode without compile." "$("$KIV" api.mjs 2>&1)"
expect "Kiv.build output runs" "$want" "$("$KIV" api-out/app.js 2>&1)"

[ "$failures" -eq 0 ] && echo "PASS bytecode builds"
exit "$failures"
