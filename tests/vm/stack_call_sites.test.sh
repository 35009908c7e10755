# Stack text and Error.prepareStackTrace call sites for Error.captureStackTrace: call sites of a
# transpiled file report the positions of the file as written, strict frames hide their function,
# host functions are "[native code]", a null hook result gives undefined, and the default text reads the error's name without running a
# getter on it.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1
failures=0

# check <name> <stdout> <entry file>
check() {
  local name=$1 want_out=$2 entry=$3
  local out status
  out=$(timeout 20 "$KIV" run "$entry" 2>"$name.err" </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "$want_out" ]; then
    printf '%s: exit %s\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$status" "$out" "$want_out" "$(cat "$name.err")"
    failures=$((failures + 1))
  fi
}

cat > mapped.ts <<'EOF2'
interface Point {
  x: number;
  y: number;
}
Error.prepareStackTrace = (_error, sites) => sites.map(site => `${site.getFileName().endsWith("/mapped.ts")}:${site.getLineNumber()}`);
function where(): string[] {
  const holder: { stack?: any } = {};
  Error.captureStackTrace(holder);
  return holder.stack;
}
const point: Point = { x: 1, y: 2 };
console.log(where()[0], point.x);
EOF2
check mapped "true:8 1" mapped.ts

cat > strict.mjs <<'EOF2'
Error.prepareStackTrace = (_error, sites) => sites.map(site => typeof site.getFunction() + "/" + typeof site.getThis() + "/" + site.isPromiseAll() + "/" + site.getPromiseIndex());
const sloppy = new Function("const holder = {}; Error.captureStackTrace(holder); return holder.stack;");
console.log(sloppy().join(" "));
EOF2
check strict "function/undefined/false/null undefined/undefined/false/null" strict.mjs

cat > native.mjs <<'EOF2'
Error.prepareStackTrace = (_error, sites) => sites.map(site => `${site.getFunctionName()}|${site.getFileName()}|${site.isNative()}`);
let stack;
JSON.parse("[1]", function reviver(key, value) { if (!stack) { const holder = {}; Error.captureStackTrace(holder); stack = holder.stack; } return value; });
console.log(stack.slice(0, 2).join(" "));
EOF2
check native "reviver|$PWD/native.mjs|false parse|[native code]|true" native.mjs

cat > null_result.mjs <<'EOF2'
Error.prepareStackTrace = () => null;
const holder = {};
Error.captureStackTrace(holder);
console.log(holder.stack === undefined);
EOF2
check null_result "true" null_result.mjs

cat > name_getter.mjs <<'EOF2'
const error = new TypeError("bad value");
let ran = false;
Object.defineProperty(error, "name", { get() { ran = true; return "Getter"; } });
Error.captureStackTrace(error);
console.log(error.stack.split("\n")[0], ran);
EOF2
check name_getter "TypeError: bad value false" name_getter.mjs

[ "$failures" -eq 0 ]
