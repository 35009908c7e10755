# Run options reach the systems that use them: defines and JSX settings reach every transpile (and
# the transpiler cache key), export conditions and the tsconfig override reach the resolver, the
# console depth the formatter, preloads run first, and `kiv run -e`/`-p` evaluate like `kiv -e`.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache"

# --- defines: name, value, expected output --------------------------------------------------------
cat > defines.js <<'EOF'
globalThis.chained = "via chain";
globalThis.e1 = "e1";
console.log(typeof DEBUG, typeof DEBUG === "undefined" ? "-" : DEBUG, process.env.MODE);
EOF
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "define_$name" 0 "$want_out" "" $args run defines.js
done <<'EOF'
none|undefined - undefined|
boolean|boolean true undefined|--define DEBUG:true
number|number 42 undefined|--define=DEBUG:42
string|string on prod|--define DEBUG:"on" --define process.env.MODE:"prod"
chain|string via chain undefined|-d DEBUG:globalThis.chained
number_like_name|string e1 undefined|-d DEBUG:e1
null|object null undefined|--define DEBUG:null
EOF

# Every run's table starts with the well-known global accesses (Math.*, console.*, ...): reading one
# has no side effects, so an unused one is dropped (a getter put there is not run); calls and
# kept values still read it, and a run's own define of such a name wins.
cat > builtin_defines.js <<'EOF'
let reads = 0;
const plain = Math.abs;
Object.defineProperty(Math, "abs", { get() { reads++; return plain; }, configurable: true });
Object.defineProperty(console, "dir", { get() { reads++; return () => {}; }, configurable: true });
Math.abs;
console.dir;
Math.abs(-1);
const kept = Math.abs;
console.log(reads, typeof kept, Math.PI);
EOF
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "builtin_defines_$name" 0 "$want_out" "" $args run builtin_defines.js
done <<'EOF'
unused_dropped|2 function 3.141592653589793|
own_define_wins|2 function 3|--define Math.PI:3
EOF
# Kiv.Transpiler's table starts with the same entries.
check_kiv builtin_defines_transpiler 0 '"foo.bar;\nconst k = Object.keys;\n" "x(3);\n"' "" -e '
const plain = new Kiv.Transpiler({ loader: "js" }).transformSync("Math.abs; console.log; foo.bar; Object.keys; const k = Object.keys;");
const own = new Kiv.Transpiler({ loader: "js", define: { "Math.PI": "3" } }).transformSync("x(Math.PI); Math.PI;");
console.log(JSON.stringify(plain), JSON.stringify(own));'

# JSON arrays and objects: every use is a new value, nested values kept, a trailing comma allowed.
cat > json_defines.js <<'EOF'
console.log(JSON.stringify(CFG), Array.isArray(LIST), LIST.length, CFG === CFG);
CFG.a = 5;
console.log(CFG.a, JSON.stringify(process.env.EMPTY));
EOF
check_kiv define_json 0 '{"a":1,"b":[true,null,"xé"],"c":{"d":-2.5}} true 2 false
1 {}' "" --define 'CFG:{"a":1,"b":[true,null,"x\u00e9"],"c":{"d":-2.5}}' --define 'LIST:[1,2,]' \
  --define 'process.env.EMPTY:{}' run json_defines.js
# A "__proto__" key is an own property, as JSON.parse makes it, not the object's prototype.
cat > json_proto.js <<'EOF'
console.log(Object.keys(P).join(), P.polluted, JSON.stringify(P));
EOF
check_kiv define_json_proto 0 '__proto__,b undefined {"__proto__":{"polluted":1},"b":2}' "" \
  --define 'P:{"__proto__":{"polluted":1},"b":2}' run json_proto.js

# Bad define keys and values stop the run before it starts.
while IFS='|' read -r name want_err arg; do
  check_kiv "define_error_$name" 1 "" "$want_err" --define "$arg" run defines.js
done <<'EOF'
no_colon|error: expected ":" separator|DEBUG
key|error: define key "a-b" must be a valid identifier|a-b:1
dotted_key|error: define key "a.b-c" contains invalid identifier "b-c"|a.b-c:1
reserved_chain|error: Invalid define value for "X": this.foo|X:this.foo
extra_colon|error: Invalid define value for "a": b:c|a:b:c
bad_json|error: Invalid define value for "X": {"a":|X:{"a":
unquoted_key|error: Invalid define value for "X": {a:1}|X:{a:1}
EOF

# --drop removes the calls through a name (their arguments are not evaluated) and, for
# "debugger", the debugger statements.
cat > drop.js <<'EOF'
let calls = 0;
const count = () => ++calls;
function stops() { debugger; }
console.log("kept", count());
console.info("info", count());
process.stdout.write(`calls ${calls} ${String(stops).includes("debugger")}\n`);
EOF
# "\n" in the expected output stands for a line break.
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "drop_$name" 0 "$(printf '%b' "$want_out")" "" $args run drop.js
done <<'EOF'
none|kept 1\ninfo 2\ncalls 2 true|
console|calls 0 true|--drop=console
member|kept 1\ncalls 1 true|--drop console.info
debugger|kept 1\ninfo 2\ncalls 2 false|--drop debugger
EOF

# --feature names the flags `feature()` of "kiv:bundle" is true for.
cat > feature.js <<'EOF'
import { feature } from "kiv:bundle";
console.log(feature("FAST") ? "fast" : "slow", feature("DEBUG") ? "debug" : "quiet");
EOF
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "feature_$name" 0 "$want_out" "" $args run feature.js
done <<'EOF'
none|slow quiet|
one|fast quiet|--feature FAST
two|fast debug|--feature=DEBUG --feature FAST
EOF

# kivfig.toml's [define] table; only string values count. The file is long enough to be cached: a
# changed define must not be served the output printed under the old one.
mkdir -p cfg && cd cfg || exit 1
{
  echo 'console.log(VALUE, typeof SKIPPED);'
  for i in $(seq 1 200); do echo "// padding line $i so the file is long enough for the transpiler cache"; done
} > big.js
for value in '"one"' '"two"' '"one"'; do
  printf '[define]\nVALUE = %s\nSKIPPED = 3\n' "'$value'" > kivfig.toml
  want=${value//\"/}
  check_kiv "kivfig_define_$want" 0 "$want undefined" "" run big.js
done
rm kivfig.toml
check_kiv kivfig_define_none 1 "" "ReferenceError" run big.js
cached=$(find "$work/cache" -name '*.pile' 2>/dev/null | wc -l)
if [ "$cached" -lt 2 ]; then
  echo "transpiler cache: want one entry per define set, found $cached"
  failures=$((failures + 1))
fi
cd "$work" || exit 1

# --- JSX ----------------------------------------------------------------------------------------
mkdir -p node_modules/tiny-jsx
cat > node_modules/tiny-jsx/package.json <<'EOF'
{ "name": "tiny-jsx", "version": "1.0.0" }
EOF
cat > node_modules/tiny-jsx/jsx-runtime.js <<'EOF'
export const Fragment = "frag";
export function jsx(tag, props) { return `jsx(${tag},${JSON.stringify(props)})`; }
export const jsxs = jsx;
EOF
cat > classic.jsx <<'EOF'
const Frag = "F";
function h(tag, props, ...children) { return `h(${tag},${children.join("")})`; }
console.log(<b>x</b>, <>y</>);
EOF
cat > auto.jsx <<'EOF'
console.log(<i id="a" />);
EOF
while IFS='|' read -r name code want_out want_err file args; do
  # shellcheck disable=SC2086
  check_kiv "jsx_$name" "$code" "$want_out" "$want_err" $args run "$file"
done <<'EOF'
classic|0|h(b,x) h(F,y)||classic.jsx|--jsx-runtime classic --jsx-factory h --jsx-fragment Frag
classic_fallback|0|h(b,x) h(F,y)||classic.jsx|--jsx-runtime=fallback --jsx-factory=h --jsx-fragment=Frag
empty_parts|0|h(b,x) h(F,y)||classic.jsx|--jsx-runtime classic --jsx-factory .h. --jsx-fragment Frag..
import_source|0|jsx(i,{"id":"a"})||auto.jsx|--jsx-import-source tiny-jsx
bad_runtime|1||InvalidJSXRuntime|auto.jsx|--jsx-runtime nope
solid|1||The "solid" JSX runtime is not supported yet|auto.jsx|--jsx-runtime solid
EOF

# An unused element is dropped, unless JSX calls may have side effects.
mkdir -p node_modules/loud-jsx
printf '{ "name": "loud-jsx", "version": "1.0.0" }\n' > node_modules/loud-jsx/package.json
printf 'export function jsx(tag) { console.log("jsx " + tag); }\nexport const jsxs = jsx;\n' > node_modules/loud-jsx/jsx-runtime.js
printf 'function h(tag) { console.log("h " + tag); }\n<b />;\nconsole.log("end");\n' > unused_classic.jsx
printf '<i />;\nconsole.log("end");\n' > unused_auto.jsx
while IFS='|' read -r name want_out file args; do
  # shellcheck disable=SC2086
  check_kiv "jsx_unused_$name" 0 "$(printf '%b' "$want_out")" "" $args run "$file"
done <<'EOF_CASES'
classic|end|unused_classic.jsx|--jsx-runtime classic --jsx-factory h
classic_side_effects|h b\nend|unused_classic.jsx|--jsx-runtime classic --jsx-factory h --jsx-side-effects
automatic|end|unused_auto.jsx|--jsx-import-source loud-jsx
automatic_side_effects|jsx i\nend|unused_auto.jsx|--jsx-import-source loud-jsx --jsx-side-effects
EOF_CASES

# kivfig.toml's JSX keys, and the command line over them.
mkdir -p cfgjsx && cp classic.jsx cfgjsx/ && cd cfgjsx || exit 1
printf 'jsx = "react"\njsxFactory = "h"\njsxFragment = "Frag"\n' > kivfig.toml
check_kiv jsx_kivfig 0 "h(b,x) h(F,y)" "" run classic.jsx
check_kiv jsx_kivfig_then_option 1 "" "Can't find variable: hh" run --jsx-factory hh classic.jsx
cd "$work" || exit 1

# The file's tsconfig still wins over the command line's JSX settings.
mkdir -p ownjsx
cat > ownjsx/tsconfig.json <<'EOF'
{ "compilerOptions": { "jsx": "react", "jsxFactory": "mine" } }
EOF
cat > ownjsx/view.jsx <<'EOF'
function mine(tag) { return "mine:" + tag; }
console.log(<p />);
EOF
check_kiv jsx_tsconfig_wins 0 "mine:p" "" --jsx-runtime classic --jsx-factory h run ownjsx/view.jsx

# --tsconfig-override names the tsconfig every file uses.
cat > alt-tsconfig.json <<'EOF'
{ "compilerOptions": { "jsx": "react", "jsxFactory": "alt" } }
EOF
cat > override.jsx <<'EOF'
function alt(tag) { return "alt:" + tag; }
console.log(<q />);
EOF
check_kiv tsconfig_override 0 "alt:q" "" --tsconfig-override alt-tsconfig.json run override.jsx

# --- export conditions ----------------------------------------------------------------------------
mkdir -p node_modules/cond-pkg
cat > node_modules/cond-pkg/package.json <<'EOF'
{ "name": "cond-pkg", "exports": { ".": { "custom": "./custom.js", "default": "./default.js" } } }
EOF
echo 'module.exports = "custom";' > node_modules/cond-pkg/custom.js
echo 'module.exports = "default";' > node_modules/cond-pkg/default.js
cat > cond.mjs <<'EOF'
import value from "cond-pkg";
import { createRequire } from "node:module";
console.log(value, createRequire(import.meta.url)("cond-pkg"));
EOF
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "conditions_$name" 0 "$want_out" "" $args run cond.mjs
done <<'EOF'
none|default default|
custom|custom custom|--conditions custom
other|default default|--conditions=other
EOF

# --- main fields, extension order, symlinks -------------------------------------------------------
mkdir -p node_modules/fields-pkg real/lib linked
echo '{ "name": "fields-pkg", "main": "./main.js", "custom": "./custom.js" }' > node_modules/fields-pkg/package.json
echo 'module.exports = "main";' > node_modules/fields-pkg/main.js
echo 'module.exports = "custom";' > node_modules/fields-pkg/custom.js
echo 'console.log(require("fields-pkg"), require("./ext"));' > fields.js
echo 'module.exports = "js";' > ext.js
echo 'module.exports = "cjs";' > ext.cjs
# A file reached through a symlinked folder: with symlinks kept, ".." goes up from the link.
echo 'console.log(require("../peer"));' > real/lib/entry.js
echo 'module.exports = "real peer";' > real/peer.js
ln -s ../real/lib linked/lib
echo 'module.exports = "linked peer";' > linked/peer.js
echo 'require("./linked/lib/entry");' > links.js
while IFS='|' read -r name want_out file args; do
  # shellcheck disable=SC2086
  check_kiv "resolver_$name" 0 "$want_out" "" $args run "$file"
done <<'EOF'
defaults|main cjs|fields.js|
main_fields|custom cjs|fields.js|--main-fields custom
extension_order|main js|fields.js|--extension-order .js --extension-order .cjs
symlinks_followed|real peer|links.js|
symlinks_kept|linked peer|links.js|--preserve-symlinks
EOF

# --- console depth --------------------------------------------------------------------------------
echo 'console.log({ a: { b: { c: { d: 1 } } } });' > depth.js
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "console_depth_$name" 0 "$(printf '%b' "$want_out")" "" $args run depth.js
done <<'EOF'
default|{\n  a: {\n    b: {\n      c: [Object ...],\n    },\n  },\n}|
one|{\n  a: {\n    b: [Object ...],\n  },\n}|--console-depth 1
unlimited|{\n  a: {\n    b: {\n      c: {\n        d: 1,\n      },\n    },\n  },\n}|--console-depth=0
EOF
printf '[console]\ndepth = 1\n' > kivfig.toml
check_kiv console_depth_kivfig 0 "$(printf '{\n  a: {\n    b: [Object ...],\n  },\n}')" "" run depth.js
check_kiv console_depth_option_over_kivfig 0 "$(printf '{\n  a: {\n    b: {\n      c: {\n        d: 1,\n      },\n    },\n  },\n}')" "" run --console-depth 9 depth.js
rm kivfig.toml
check_kiv console_depth_bad 1 "" 'Invalid value for --console-depth: "x". Must be a positive integer' run --console-depth x depth.js

# --- preloads -------------------------------------------------------------------------------------
echo 'globalThis.order = ["preload"];' > pre.js
echo 'order.push("main"); console.log(order.join(","));' > main.js
check_kiv preload 0 "preload,main" "" --preload ./pre.js run main.js
check_kiv preload_require 0 "preload,main" "" --require ./pre.js main.js

# --- kiv run -e / -p ------------------------------------------------------------------------------
check_kiv run_eval 0 "2" "" run -e 'console.log(1 + 1)'
check_kiv run_print 0 "3" "" run -p '1 + 2'
check_kiv run_eval_args 0 '["a","b"]' "" run -e 'console.log(JSON.stringify(process.argv.slice(1)))' a b

# --- an option value in front of the command word ------------------------------------------------
# The command word test stops at the value ("pkg-b", "X:1"), so "run" arrives as a positional: it
# still runs as the run command, with every option read.
mkdir -p ws/a ws/b
echo '{"name":"ws","workspaces":["a","b"]}' > ws/package.json
echo '{"name":"pkg-a","scripts":{"build":"echo built a"}}' > ws/a/package.json
echo '{"name":"pkg-b","scripts":{"build":"echo built b"}}' > ws/b/package.json
echo 'console.log(X, process.argv.slice(2).join(","));' > ws/x.js
cd ws || exit 1
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "value_first_$name" 0 "$(printf '%b' "$want_out")" "" $args
done <<'EOF'
filter|pkg-b build: built b\npkg-b build: Exited with code 0|--filter pkg-b run build
filter_run_word_after|pkg-b build: built b\npkg-b build: Exited with code 0|run --filter pkg-b build
define|1 p,q|--define X:1 run x.js p q
EOF
cd "$work" || exit 1

# --- kiv repl --help is the REPL's own usage ------------------------------------------------------
out=$("$KIV" repl --help 2>&1 </dev/null); status=$?
if [ "$status" -ne 0 ] || [ "${out%%$'\n'*}" != "Usage: kiv repl [flags]" ]; then
  printf 'repl --help: exit %s, first line: %s\n' "$status" "${out%%$'\n'*}"
  failures=$((failures + 1))
fi

exit $((failures > 0))
