# Every build option three ways: through Kiv.build (a JSON configuration), through kiv build's
# flags, and through esbuild's flags where esbuild has the option. Each row builds the same entries
# into its own output folder and runs the row's probe there; the probe prints what the option is
# for (the bundle's output, a file's presence, a map's sources), and all three must print the
# expected text. "-" in a column: that front end has no such option.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
esbuild=$(ls -d "$HOME"/.cache/kiv/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

echo '{"type":"module"}' > package.json
mkdir -p src/pages node_modules/ext-pkg node_modules/cond-pkg
echo 'export const x: number = 42;' > src/lib.ts
echo 'import { x } from "./lib"; console.log("main", x);' > src/main.ts
echo 'import { x } from "../lib"; console.log("about", x);' > src/pages/about.ts
echo 'export const v = 1; export default "d";' > src/exp.ts
echo 'import fs from "fs"; console.log(typeof fs.readFileSync);' > src/node.ts
echo 'export const shared = "s";' > src/shared.ts
echo 'import { shared } from "./shared"; console.log("a", shared);' > src/split_a.ts
echo 'import { shared } from "./shared"; console.log("b", shared);' > src/split_b.ts
cat > src/min.ts <<'EOF'
function compute(someVeryLongLocalName: number) { return someVeryLongLocalName * 2; }
if (1 + 1 === 3) console.log("dead");
console.log("syn" + "tax", compute(21));
EOF
echo 'import pad from "ext-pkg"; console.log(pad);' > src/ext.ts
echo 'export default "pad";' > node_modules/ext-pkg/index.js
echo '{"name":"ext-pkg","main":"index.js"}' > node_modules/ext-pkg/package.json
echo 'console.log(typeof DEBUG_FLAG === "undefined" ? "none" : DEBUG_FLAG);' > src/define.ts
echo 'plain words' > src/note.data
echo 'console.log(process.env.NODE_ENV ?? "unset");' > src/mode.ts
echo 'import t from "./note.data"; console.log(t.trim());' > src/loader.ts
echo 'const h = (t, p, ...c) => `<${t}>${c.join("")}</${t}>`; console.log(<b>hi</b>);' > src/jsx.jsx
printf '\x89PNG' > src/logo.png
echo 'import url from "./logo.png"; console.log(url.replace(/-[a-zA-Z0-9]{8}\./, "-HASH."));' > src/asset.ts
echo 'console.log("x"); debugger; process.stdout.write("ran\n");' > src/drop.ts
echo 'import which from "cond-pkg"; console.log(which);' > src/cond.ts
echo '{"name":"cond-pkg","exports":{"custom":"./custom.js","default":"./default.js"}}' > node_modules/cond-pkg/package.json
echo 'export default "custom";' > node_modules/cond-pkg/custom.js
echo 'export default "default";' > node_modules/cond-pkg/default.js
echo 'console.log(process.env.PUBLIC_NAME, process.env.SECRET_NAME);' > src/env.ts
printf 'plain words\n' > src/note.txt
printf '<svg xmlns="http://www.w3.org/2000/svg"/>' > src/pic.svg
printf '\x89PNG\x00\x01' > src/bin.png
echo '.a{}' > src/style.css
cat > src/inline.js <<'EOF'
import b64 from "./note.txt";
import url from "./pic.svg";
import bin from "./bin.png";
import empty from "./style.css";
import seven from "data:text/javascript,export default 7";
import json from "data:application/json,{\"k\":1}";
console.log(b64, url, bin, JSON.stringify(empty), seven, json.k);
EOF
echo 'import { feature } from "kiv:bundle"; console.log(feature("FAST") ? "fast" : "slow");' > src/feature.ts

cat > api.mjs <<'EOF'
const [entries, outdir, config] = process.argv.slice(2);
const result = await Kiv.build({ entrypoints: entries.split(" "), outdir, ...JSON.parse(config) });
if (result.metafile) await Kiv.write(outdir + "/meta.json", JSON.stringify(result.metafile));
EOF

sources() { node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(m.sources.join(","))' "$1"; }
meta_inputs() { node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(Object.keys(m.inputs).sort().join(","))' "$1"; }

# name | entries | Kiv.build config | kiv build flags | esbuild flags | probe ($out) | expected
rows=$(cat <<'EOF'
entrypoints+outdir|src/main.ts src/pages/about.ts|{}|||node $out/main.js; node $out/pages/about.js|main 42 about 42
naming|src/main.ts|{"naming":"[dir]/[name]-built.[ext]"}|--entry-naming [dir]/[name]-built.[ext]|--entry-names=[dir]/[name]-built|ls $out|main-built.js
target|src/node.ts|{"target":"node"}|--target node|--platform=node --format=esm|node $out/node.js|function
format esm|src/exp.ts|{"format":"esm"}|--format esm|--format=esm|node -e 'import("./'$out'/exp.js").then(m => console.log(Object.keys(m).join()))'|default,v
format cjs|src/exp.ts|{"format":"cjs"}|--format cjs|--format=cjs|echo '{"type":"commonjs"}' > $out/package.json; node -e 'console.log(Object.keys(require("./'$out'/exp.js")).sort().join())'|default,v
format iife|src/main.ts|{"format":"iife"}|--format iife|--format=iife|head -n 1 $out/main.js; node $out/main.js|(() => { main 42
naming chunk+asset|src/split_a.ts src/split_b.ts src/asset.ts|{"splitting":true,"naming":{"chunk":"shared/[name]-[hash].[ext]","asset":"media/[name].[ext]"},"loader":{".png":"file"}}|--splitting --chunk-naming 'shared/[name]-[hash].[ext]' --asset-naming 'media/[name].[ext]' --loader .png:file|--splitting --format=esm --chunk-names='shared/[name]-[hash]' --asset-names='media/[name]' --loader:.png=file|node $out/split_a.js; set -- $out/shared/chunk-*.js; echo $#; ls $out/media|a s 1 logo.png
splitting|src/split_a.ts src/split_b.ts|{"splitting":true,"format":"esm"}|--splitting|--splitting --format=esm|node $out/split_a.js; node $out/split_b.js; set -- $out/chunk-*.js; echo $#|a s b s 1
minify|src/min.ts|{"minify":true}|--minify|--minify|node $out/min.js; wc -l < $out/min.js; grep -c someVeryLongLocalName $out/min.js|syntax 42 1 0
minify whitespace|src/min.ts|{"minify":{"whitespace":true}}|--minify-whitespace|--minify-whitespace|wc -l < $out/min.js|1
minify identifiers|src/min.ts|{"minify":{"identifiers":true}}|--minify-identifiers|--minify-identifiers|grep -c someVeryLongLocalName $out/min.js|0
minify syntax|src/min.ts|{"minify":{"syntax":true}}|--minify-syntax|--minify-syntax|grep -c '"dead"' $out/min.js; grep -c '"syntax"' $out/min.js|0 1
sourcemap external|src/main.ts|{"sourcemap":"external"}|--sourcemap=external|--sourcemap=external|grep -c sourceMappingURL $out/main.js; sources $out/main.js.map|0 ../src/lib.ts,../src/main.ts
sourcemap linked|src/main.ts|{"sourcemap":"linked"}|--sourcemap=linked|--sourcemap=linked|grep -o 'sourceMappingURL=.*' $out/main.js|sourceMappingURL=main.js.map
sourcemap inline|src/main.ts|{"sourcemap":"inline"}|--sourcemap=inline|--sourcemap=inline|grep -c 'sourceMappingURL=data:application/json;base64,' $out/main.js; ls $out|1 main.js
external|src/ext.ts|{"external":["ext-pkg"]}|--external ext-pkg|--external:ext-pkg --format=esm|grep -c 'from "ext-pkg"' $out/ext.js; node $out/ext.js|1 pad
packages|src/ext.ts|{"packages":"external"}|--packages external|--packages=external --format=esm|grep -c 'from "ext-pkg"' $out/ext.js|1
define|src/define.ts|{"define":{"DEBUG_FLAG":"\"yes\""}}|--define DEBUG_FLAG:'"yes"'|--define:DEBUG_FLAG='"yes"'|node $out/define.js|yes
production for a server target|src/mode.ts|-|--production --target=node|-|env -u NODE_ENV node $out/mode.js|production
loader base64, dataurl, empty|src/inline.js|{"loader":{".txt":"base64",".svg":"dataurl",".png":"dataurl",".css":"empty"}}|--loader .txt:base64 --loader .svg:dataurl --loader .png:dataurl --loader .css:empty|--loader:.txt=base64 --loader:.svg=dataurl --loader:.png=dataurl --loader:.css=empty|node $out/inline.js|cGxhaW4gd29yZHMK data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg"/> data:image/png;base64,iVBORwAB {} 7 1
loader|src/loader.ts|{"loader":{".data":"text"}}|--loader .data:text|--loader:.data=text|node $out/loader.js|plain words
jsx|src/jsx.jsx|{"jsx":{"runtime":"classic","factory":"h"}}|--jsx-runtime classic --jsx-factory h|--jsx=transform --jsx-factory=h|node $out/jsx.js|<b>hi</b>
publicPath|src/asset.ts|{"publicPath":"https://cdn.test/","loader":{".png":"file"}}|--public-path https://cdn.test/ --loader .png:file|--public-path=https://cdn.test/ --loader:.png=file|node $out/asset.js; set -- $out/logo-*.png; echo $#|https://cdn.test/logo-HASH.png 1
banner+footer|src/main.ts|{"banner":"// top","footer":"// bottom"}|--banner '// top' --footer '// bottom'|--banner:js='// top' --footer:js='// bottom'|head -n 1 $out/main.js; tail -n 1 $out/main.js|// top // bottom
drop|src/drop.ts|{"drop":["console","debugger"]}|--drop console --drop debugger|--drop:console --drop:debugger|node $out/drop.js; grep -c debugger $out/drop.js|ran 0
conditions|src/cond.ts|{"conditions":["custom"]}|--conditions custom|--conditions=custom|node $out/cond.js|custom
env|src/env.ts|{"env":"PUBLIC_*"}|--env 'PUBLIC_*'|-|env -u PUBLIC_NAME -u SECRET_NAME node $out/env.js|kivy undefined
root|src/main.ts src/pages/about.ts|{"root":"."}|--root .|--outbase=.|ls $out/src; ls $out/src/pages|main.js pages about.js
files|virtual/entry.ts|{"files":{"./virtual/entry.ts":"import { x } from \"./lib\"; console.log(\"mem\", x);","./virtual/lib.ts":"export const x: number = 5;"}}|-|-|node $out/entry.js|mem 5
features|src/feature.ts|{"features":["FAST"]}|--feature FAST|-|node $out/feature.js|fast
metafile|src/main.ts|{"metafile":true}|--metafile=meta.json|--metafile=$out/meta.json|meta_inputs $out/meta.json|src/lib.ts,src/main.ts
EOF
)

export PUBLIC_NAME=kivy SECRET_NAME=hidden
while IFS='|' read -r name entries config flags esflags probe expected; do
    [ -z "$name" ] && continue
    slug=$(echo "$name" | tr ' +' '__')
    for front in api cli esbuild; do
        out="out_${slug}_$front"
        case $front in
        api) [ "$config" = "-" ] && continue
             "$KIV" api.mjs "$entries" "$out" "$config" >"$out.log" 2>&1 || { fail "$name: Kiv.build: $(head -c 300 "$out.log")"; continue; } ;;
        cli) [ "$flags" = "-" ] && continue
             eval "\"\$KIV\" build $entries --outdir $out $flags" >"$out.log" 2>&1 || { fail "$name: kiv build: $(head -c 300 "$out.log")"; continue; } ;;
        esbuild) { [ "$esflags" = "-" ] || [ -z "$esbuild" ]; } && continue
             eval "\"\$esbuild\" $entries --bundle --outdir=$out --log-level=error $esflags" >"$out.log" 2>&1 || { fail "$name: esbuild: $(head -c 300 "$out.log")"; continue; } ;;
        esac
        actual=$(eval "$probe" 2>&1 | tr '\n' ' ' | sed 's/ *$//')
        [ "$actual" = "$expected" ] || fail "$name ($front): expected '$expected', got '$actual'"
    done
done <<<"$rows"

# kiv build --outfile (Kiv.build writes to a folder).
"$KIV" build src/main.ts --outfile one/out.js >/dev/null 2>&1 || fail "--outfile exit code"
[ "$(node one/out.js)" = "main 42" ] || fail "--outfile bundle"

# throw: a failed build rejects with an AggregateError by default, and resolves with success false
# and the logs when throw is false.
cat > throw.mjs <<'EOF'
try {
  await Kiv.build({ entrypoints: ["./src/missing.ts"] });
  console.log("resolved");
} catch (error) {
  console.log(error.constructor.name, error.message, error.errors.length, error.errors[0].message);
}
const result = await Kiv.build({ entrypoints: ["./src/missing.ts"], throw: false });
console.log(result.success, result.outputs.length, result.logs.length, result.logs[0].message);
EOF
expected='AggregateError Bundle failed 1 Could not resolve "./src/missing.ts"
false 0 1 Could not resolve "./src/missing.ts"'
[ "$("$KIV" throw.mjs 2>&1)" = "$expected" ] || fail "throw: $("$KIV" throw.mjs 2>&1)"

# Outputs without an outdir stay in memory: Blobs with their path, kind, loader, hash and map.
cat > artifacts.mjs <<'EOF'
const { outputs } = await Kiv.build({ entrypoints: ["./src/main.ts"], sourcemap: "external" });
for (const output of outputs)
  console.log(output instanceof Blob, output.path, output.kind, output.loader, typeof output.hash, output.sourcemap?.kind ?? null);
const text = await outputs[0].text();
console.log(text.includes('console.log("main", x)'), outputs[0].type);
console.log(Kiv.inspect(outputs[0]).replace(/hash: "\w+"/, 'hash: "H"'));
EOF
expected='true main.js entry-point ts string sourcemap
true main.js.map sourcemap ts object null
true text/javascript;charset=utf-8
BuildArtifact (entry-point) {
  path: "main.js",
  loader: "ts",
  kind: "entry-point",
  hash: "H",
  sourcemap: BuildArtifact (sourcemap) {
    path: "main.js.map",
    loader: "ts",
    kind: "sourcemap"
  }
}'
[ "$("$KIV" artifacts.mjs 2>&1)" = "$expected" ] || fail "artifacts: $("$KIV" artifacts.mjs 2>&1)"

# Bad configurations: each throws from Kiv.build with its fixed message.
cat > bad.mjs <<'EOF'
const cases = [
  [{ target: "deno" }, "Expected target to be one of 'browser', 'node', 'kiv', 'macro', or 'kiv-<target>', got deno"],
  [{ target: 5 }, 'The "target" argument must be of type string. Received type number (5)'],
  [{ plugins: "x" }, "plugins must be an array"],
  [{ outdir: 1 }, 'The "outdir" argument must be of type string. Received type number (1)'],
  [{ sourcemap: "sometimes" }, 'sourcemap must be one of "none", "linked", "inline", "external"'],
  [{ sourcemap: 3 }, "sourcemap must be a string"],
  [{ env: "PUBLIC" }, "env must be 'inline', 'disable', or a string with a '*' character"],
  [{ env: 2 }, "env must be 'inline', 'disable', or a string with a '*' character"],
  [{ packages: "some" }, 'packages must be one of "bundle", "external"'],
  [{ jsx: 1 }, "jsx must be an object"],
  [{ jsx: { runtime: "preact" } }, "Invalid jsx.runtime: 'preact'. Must be one of: 'classic', 'automatic', 'react', 'react-jsx', or 'react-jsxdev'"],
  [{ format: "amd" }, 'format must be one of "esm", "cjs", "iife"'],
  [{ minify: 1 }, "Expected minify to be a boolean or an object"],
  [{ entrypoints: "./a.ts" }, "entrypoints must be an array"],
  [{ entrypoints: [] }, "Expected entrypoints to be an array of strings"],
  [{ conditions: 1 }, "Expected conditions to be an array of strings"],
  [{ external: "react" }, "external must be an array"],
  [{ drop: "console" }, "drop must be an array"],
  [{ naming: 1 }, "Expected naming to be a string or an object"],
  [{ define: 1 }, "define must be an object"],
  [{ define: { X: 1 } }, 'define "X" must be a JSON string'],
  [{ loader: { txt: "text" } }, "loader property names must be file extensions, such as '.txt'"],
  [{ loader: { ".": "text" } }, "loader property names must be file extensions, such as '.txt'"],
  [{ loader: { ".txt": "words" } }, 'loader must be one of "js", "jsx", "ts", "tsx", "css", "file", "json", "toml", "wasm", "napi", "base64", "dataurl", "text", "html"'],
  [{ throw: "yes" }, 'The "throw" property must be of type boolean, got string'],
  [{ throw: [] }, 'The "throw" property must be of type boolean, got array'],
  [{ metafile: 1 }, "Expected metafile to be a boolean, string, or object with json/markdown paths"],
  [{ root: "./no/such/dir" }, "ENOENT: failed to open root directory: ./no/such/dir"],
  [{ bytecode: true, target: "node" }, "target must be 'kiv' when bytecode is true"],
  [{ allowUnresolved: "x" }, "allowUnresolved must be an array"],
  [{ files: 1 }, "files must be an object"],
  [{ files: { "./a.ts": 5 } }, "Expected file content to be a string, Blob, File, TypedArray, or ArrayBuffer"],
  [{ features: "FAST" }, "features must be an array"],
  [{ optimizeImports: "x" }, "optimizeImports must be an array"],
];
for (const [config, expected] of cases) {
  try {
    await Kiv.build({ entrypoints: ["./src/main.ts"], ...config });
    console.log("no error for " + JSON.stringify(config));
  } catch (error) {
    if (error.message !== expected) console.log(JSON.stringify(config) + ": " + error.message);
  }
}
try { await Kiv.build(); } catch (error) { if (error.message !== "Expected a config object to be passed to Kiv.build") console.log(error.message); }
// Bad defines are build errors, as the command line reports them.
const { logs } = await Kiv.build({ entrypoints: ["./src/main.ts"], define: { "a-b": "1", ok: "{bad" }, throw: false });
console.log(logs.map((log) => log.message).join("\n"));
EOF
expected='define key "a-b" must be a valid identifier
Invalid define value for "ok": {bad (expected an identifier, true, false, null, undefined, a number or a JSON string, array or object)'
[ "$("$KIV" bad.mjs 2>&1)" = "$expected" ] || fail "bad configurations: $("$KIV" bad.mjs 2>&1)"

# .env files feed env inlining; the process environment wins over them.
mkdir -p envdir
printf 'PUBLIC_NAME=from-file\nPUBLIC_FILE_ONLY="quoted value"\nPUBLIC_REF=${PUBLIC_FILE_ONLY}!\n' > envdir/.env
echo 'console.log(process.env.PUBLIC_NAME, process.env.PUBLIC_FILE_ONLY, process.env.PUBLIC_REF);' > envdir/entry.js
echo 'await Kiv.build({ entrypoints: ["./entry.js"], outdir: "out-api", env: "PUBLIC_*" });' > envdir/api.mjs
(cd envdir && "$KIV" build ./entry.js --outdir out-cli --env 'PUBLIC_*' >/dev/null 2>&1 && "$KIV" api.mjs) || fail ".env builds"
for front in cli api; do
    actual=$(env -u PUBLIC_NAME node envdir/out-$front/entry.js 2>&1)
    [ "$actual" = "kivy quoted value quoted value!" ] || fail ".env inlining ($front): $actual"
done

[ "$failures" = 0 ] || exit 1
