# kiv build as the command line sees it: where the output goes (stdout, --outfile, --outdir with the
# entries' directories kept), and the errors that end a build with exit code 1 and a message naming
# the file and line.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
mkdir -p src/pages
echo 'export const who = "world";' > src/lib.ts
echo 'import { who } from "./lib"; console.log("hello", who);' > src/index.ts
echo 'import { who } from "../lib"; console.log("about", who);' > src/pages/about.ts

# One entry without an output path prints the bundle.
[ "$("$KIV" build ./src/index.ts | node --input-type=module)" = "hello world" ] || fail "stdout bundle"

"$KIV" build ./src/index.ts --outfile out/one.js >/dev/null || fail "--outfile exit code"
[ "$(node out/one.js)" = "hello world" ] || fail "--outfile bundle"

"$KIV" build ./src/index.ts ./src/pages/about.ts --outdir dist >build.log || fail "--outdir exit code"
[ "$(node dist/index.js)" = "hello world" ] || fail "--outdir index.js"
[ "$(node dist/pages/about.js)" = "about world" ] || fail "--outdir keeps the entries' directories"
grep -q "dist/pages/about.js" build.log || fail "the summary names each output"

# Code splitting: what both entries import and what import() loads go to chunks of their own.
mkdir -p split
echo 'export const shared = "shared";' > split/shared.js
echo 'import { shared } from "./shared.js"; console.log("a", shared); import("./lazy.js").then((m) => console.log(m.v));' > split/a.js
echo 'import { shared } from "./shared.js"; console.log("b", shared);' > split/b.js
echo 'export const v = "lazy";' > split/lazy.js
"$KIV" build ./split/a.js ./split/b.js --outdir split_out --splitting >/dev/null || fail "--splitting exit code"
[ "$(node split_out/a.js)" = "$(printf 'a shared\nlazy')" ] || fail "--splitting a.js"
[ "$(node split_out/b.js)" = "b shared" ] || fail "--splitting b.js"
[ "$(ls split_out | grep -c '^chunk-.*\.js$')" = 1 ] || fail "--splitting: a shared chunk"
[ "$(ls split_out | grep -c '^lazy-.*\.js$')" = 1 ] || fail "--splitting: the import() chunk is named after its file"
grep -q '"shared"' split_out/a.js && fail "--splitting: the shared code stayed in the entry"

# Long import chains: 10,000 ES modules (a flat bundle), and 1,000 with ES modules and CommonJS
# taking turns (each CommonJS file runs inside the one that requires it, so the bundle nests calls
# as deeply as the unbundled program does). Nothing in the build walks a chain recursively.
node -e '
const fs = require("fs");
for (const [folder, count, mixed] of [["chain", 10000, false], ["mixed", 1000, true]]) {
  fs.mkdirSync(folder);
  for (let i = 0; i < count; i++) {
    const last = i + 1 == count;
    const text = mixed && i % 2
      ? (last ? "module.exports = 0;" : `module.exports = require("./m${i + 1}.js").default + 1;`)
      : (last ? "export default 0;" : `import v from "./m${i + 1}.js";\nexport default v + 1;`);
    fs.writeFileSync(`${folder}/m${i}.js`, text + "\n");
  }
  fs.writeFileSync(`${folder}/entry.js`, `import v from "./m0.js";\nconsole.log(v);\n`);
}'
while read -r folder expected; do
    "$KIV" build ./$folder/entry.js --outfile $folder.mjs --target node >/dev/null || fail "$folder: exit code"
    [ "$(node $folder.mjs 2>&1)" = "$expected" ] || fail "$folder: the bundle's result"
done <<'CHAINS'
chain 9999
mixed 999
CHAINS

# Options that reach the parse and the resolver: --define, --conditions, --packages, the mode
# define of browser builds and the JSX factory of the file's tsconfig.json.
mkdir -p options/node_modules/cond
echo '{"name":"cond","exports":{"custom":"./custom.js","default":"./plain.js"}}' > options/node_modules/cond/package.json
echo 'export default "custom";' > options/node_modules/cond/custom.js
echo 'export default "plain";' > options/node_modules/cond/plain.js
echo '{"compilerOptions":{"jsx":"react","jsxFactory":"h"}}' > options/tsconfig.json
printf 'import c from "cond";\nconst h = (tag, props, ...children) => tag + ":" + children.join("");\nconsole.log(c, VERSION, process.env.NODE_ENV, <b>x</b>);\n' > options/entry.tsx
while IFS='|' read -r arguments expected; do
    actual=$(cd options && "$KIV" build ./entry.tsx --define 'VERSION:"1.0"' $arguments | node --input-type=module 2>&1)
    [ "$actual" = "$expected" ] || fail "build options $arguments: $actual"
done <<'CASES'
--conditions custom|custom 1.0 development b:x
--minify|plain 1.0 production b:x
--target node --packages external|plain 1.0 undefined b:x
CASES

# The metafile lists every input with its imports, and each output with its entry point.
"$KIV" build ./src/index.ts --outdir meta_out --metafile=meta.json >/dev/null || fail "--metafile exit code"
node -e '
const meta = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const index = meta.inputs["src/index.ts"];
const ok = index && index.format === "esm" && index.imports[0].path === "src/lib.ts" && index.imports[0].original === "./lib"
  && meta.inputs["src/lib.ts"].bytes > 0 && meta.outputs["index.js"].entryPoint === "src/index.ts";
process.exit(ok ? 0 : 1);' meta_out/meta.json || fail "the metafile's inputs and outputs"

# Errors: the message, and exit code 1 with nothing written.
echo 'import { nothing } from "./absent"; console.log(nothing);' > src/broken.ts
echo 'export const = 1;' > src/bad_syntax.ts
# The framework's data modules: the browser side has "kiv:tandor/client", the server side both
# (code shared with the browser imports the client's); a build carries their exports as an
# application without server components has them, and an external one stays as written.
mkdir -p data
echo 'import { onServerSideReload } from "kiv:tandor/client"; import * as all from "kiv:tandor/client"; onServerSideReload(() => {}); console.log(typeof onServerSideReload, Object.keys(all).join());' > data/client.js
echo 'import { serverManifest, ssrManifest, actionManifest } from "kiv:tandor/server"; import { onServerSideReload } from "kiv:tandor/client"; console.log(JSON.stringify([serverManifest, ssrManifest, actionManifest]), typeof onServerSideReload);' > data/server.js
echo 'import { serverManifest } from "kiv:tandor/server"; console.log(serverManifest);' > data/server_in_browser.js
while IFS='|' read -r entry target expected; do
    output=$("$KIV" build ./data/$entry --target $target --outfile data/out.mjs 2>&1) || fail "data module $entry ($target): $output"
    [ "$(node data/out.mjs 2>&1)" = "$expected" ] || fail "data module $entry ($target): $(node data/out.mjs 2>&1)"
done <<'CASES'
client.js|browser|function onServerSideReload
server.js|node|[{},{},null] function
server.js|kiv|[{},{},null] function
CASES
"$KIV" build ./data/client.js --target browser --external kiv:tandor/client | grep -q 'from "kiv:tandor/client"' || fail "an external data module stays as written"
echo 'import { x } from "./bad_syntax"; console.log(x);' > src/imports_bad.ts
mkdir -p same/a same/b
echo 'console.log("a");' > same/a/index.js
echo 'console.log("b");' > same/b/index.js
while IFS='|' read -r arguments expected; do
    output=$("$KIV" build $arguments 2>&1)
    code=$?
    [ "$code" = 1 ] || fail "$arguments: exit code $code"
    case "$output" in
    *"$expected"*) ;;
    *) fail "$arguments: no \"$expected\" in: $output" ;;
    esac
done <<'CASES'
./src/index.ts ./src/pages/about.ts|Must use "--outdir" when there are multiple input files
./src/broken.ts --outfile never.js|Could not resolve: "./absent"
./src/broken.ts --outfile never.js|src/broken.ts:1:
./src/imports_bad.ts --outfile never.js|src/bad_syntax.ts:1:
./src/missing.ts|Could not resolve "./src/missing.ts"
./data/server_in_browser.js --target browser|Could not resolve: "kiv:tandor/server"
./same/a/index.js ./same/b/index.js --outdir never --entry-naming [name].[ext]|Two output files share the same path but have different contents
CASES
[ -e never.js ] || [ -e never ] && fail "a failed build wrote its output"
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
