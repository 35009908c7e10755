# Frames of the framework's server code in the development server name the authored files: an
# error thrown in a page's server render and in a layout's, printed on the server's terminal and
# shown on the error page; call sites and stack text during a render; two routes' server code
# alive at once, each mapped through its own map; built code that is no program (import.meta)
# naming its authored place (server_patch_maps/). Then the server patches
# as the testing module evaluates them: a map that cannot be decoded warns and leaves the built
# code's positions.
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
set -u
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
export NO_COLOR=1

cp -r "$KIV_TEST_DIR/server_patch_maps" "$work/app"
app=$work/app
cd "$app"
(exec "$KIV" serve.js >"$work/port" 2>"$work/server.log" </dev/null) &
server=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(head -n 1 "$work/port")
[ -n "$port" ] || { echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1; }
base=http://127.0.0.1:$port

# The server's log since the last request: printed into $work/printed once it holds $1.
logged() {
  for _ in $(seq 50); do
    tail -c +$((mark + 1)) "$work/server.log" >"$work/printed"
    grep -qF -- "$1" "$work/printed" && return 0
    sleep 0.1
  done
  return 1
}

# path, then the frames its error must print (page or layout, then the server entry's render).
cases=(
  "/|at text ($app/pages/index.ts:6:11)|at render ($app/framework/server.ts:5:30)|throw new Error(\"page failed: \" + shown.label);"
  "/other|at wrap ($app/pages/other/_layout.ts:4:9)|at render ($app/framework/server.ts:7:19)|throw new TypeError(\"layout failed around \" + inner);"
  # The first route again, with the second's server code alive too.
  "/|at text ($app/pages/index.ts:6:11)|at render ($app/framework/server.ts:5:30)|throw new Error(\"page failed: \" + shown.label);"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r path own render line <<<"$entry"
  mark=$(stat -c %s "$work/server.log")
  page=$(curl -sS "$base$path")
  logged "GET - $path failed" || fail "$path: no failure printed"
  grep -qF -- "$own" "$work/printed" || fail "$path: the terminal does not show '$own'"
  grep -qF -- "$render" "$work/printed" || fail "$path: the terminal does not show '$render'"
  grep -qF -- "$line" "$work/printed" || fail "$path: the terminal does not quote the authored line '$line'"
  grep -q "tandor://" "$work/printed" && fail "$path: the terminal shows the built code's place"
  # The error page's record, as its script decodes it.
  blob=$(sed -n '/id="__kivfallback"/{n;p}' <<<"$page" | tr -d ' ')
  shown=$(printf '%s' "$blob" | base64 -d 2>/dev/null | tr -c '[:print:]' '\n')
  grep -qF -- "${own#at }" <<<"$shown" || fail "$path: the error page does not show '${own#at }'"
done
echo "printed: pages/index.ts:6:11, pages/other/_layout.ts:4:9 and framework/server.ts, twice for /"

body=$(curl -sS "$base/sites")
expected="$app/pages/sites.ts:11:20 $app/framework/server.ts:5:30
at text ($app/pages/sites.ts:15:17) at render ($app/framework/server.ts:5:30)"
[ "$body" = "$expected" ] || fail "call sites and stack text: $body"
echo "call sites and stack text name the authored files"

# Built code that is no program names the authored place.
page=$(curl -sS "$base/meta")
[[ $page == *"SyntaxError: import.meta is only valid inside modules. ($app/pages/meta.ts:3:17)"* ]] || fail "a syntax error's place: $(head -c 600 <<<"$page")"
[[ $page == *"evaluateServerPatch"* ]] && fail "a syntax error shows the server's own frames"
echo "a syntax error names pages/meta.ts:3:17"

kill "$server" && wait "$server" 2>/dev/null
server=

# The testing module's evaluation of two patches of one URL, each with its own map, and of one
# whose map cannot be decoded.
cat >"$work/patches.mjs" <<'JS'
import { frameworkRouterInternals } from "kiv:internal-for-testing";
import path from "node:path";
const { evaluateServerPatch } = frameworkRouterInternals;
const dir = process.argv[2];
async function patch(file, map) {
  const built = await Kiv.build({ entrypoints: [path.join(dir, file)], target: "kiv", format: "cjs", sourcemap: "external" });
  const out = built.outputs.find(o => o.path.endsWith(".js"));
  const json = JSON.parse(await out.sourcemap.text());
  json.sources = json.sources.map(s => path.resolve("/", s));
  const module = { exports: {} };
  evaluateServerPatch(await out.text(), map ?? JSON.stringify(json))(module, module.exports, () => {});
  return module.exports;
}
const top = (error) => error.stack.split("\n")[1].trim().replace(dir + "/", "");
const first = await patch("first.ts");
const second = await patch("second.ts");
const bad = await patch("first.ts", "{\"version\":3,\"mappings\":\"!!\"}");
for (const [name, run] of [["first", first.fail], ["second", second.fail], ["first again", first.fail], ["bad map", bad.fail], ["bad map again", bad.fail]]) {
  try { run(); } catch (error) { console.log(name, top(error)); }
}
JS
printf 'type T = number;\n\nexport function fail(): T {\n  throw new Error("first");\n}\n' >"$work/first.ts"
printf '// Longer than first.ts, so that a mix-up shows.\n\n\n\nexport function fail() {\n  const twice = 2;\n  throw new Error("second " + twice);\n}\n' >"$work/second.ts"
KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" "$work/patches.mjs" "$work" >"$work/patches.out" 2>"$work/patches.err"
got=$(sed 's/\(tandor:\/\/server.patch.js:\)[0-9]*:[0-9]*)/\1<built>)/' "$work/patches.out")
expected="first at fail (first.ts:4:9)
second at fail (second.ts:7:9)
first again at fail (first.ts:4:9)
bad map at fail (tandor://server.patch.js:<built>)
bad map again at fail (tandor://server.patch.js:<built>)"
[ "$got" = "$expected" ] || fail "patches: $(cat "$work/patches.out" "$work/patches.err")"
warned=$(grep -c '^warn: Could not decode sourcemap in dev server runtime: tandor://server.patch.js - [A-Za-z]' "$work/patches.err")
[ "$warned" = 1 ] || fail "a bad map warns once: $(cat "$work/patches.err")"
echo "patches: each maps through its own map; a bad map warns once and keeps the built code's places"

[ $status = 0 ] || { echo "server log:"; tail -n 30 "$work/server.log"; }
exit $status
