# The metafile and the names of split chunks, held to esbuild's for the same small programs: the
# same inputs with the same sizes, imports and formats; the same outputs (names up to their hashes)
# with the same inputs, cross-chunk imports, exports and entry points. Where the two are meant to
# differ, the comparison says so: our output paths are relative to the output directory, source
# maps are not outputs, and a shared chunk lists no exports. Data files count and map by their own
# text.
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

mkdir -p split cjs
echo 'export const shared = "shared";' > split/shared.js
printf '{"name": "data",\n  "n": 1}\n' > split/data.json
echo 'hello text' > split/note.txt
cat > split/a.js <<'EOF'
import { shared } from "./shared.js";
import data from "./data.json";
import note from "./note.txt";
console.log("a", shared, data.name, note.trim());
import("./lazy.js").then((m) => console.log(m.v));
export const fromA = 1;
export default 2;
EOF
echo 'import { shared } from "./shared.js"; console.log("b", shared);' > split/b.js
echo 'export const v = "lazy"; export function f() {}' > split/lazy.js
cat > cjs/main.js <<'EOF'
const config = require("./config.json");
const { twice } = require("./util.js");
module.exports = { doubled: twice(config.n) };
EOF
echo 'exports.twice = (n) => n * 2;' > cjs/util.js
echo '{ "n": 21 }' > cjs/config.json
cat > cjs/esm.js <<'EOF'
import { twice } from "./util.js";
export const four = twice(2);
export { twice };
EOF

# Directory|entries|options (shared by both bundlers)
programs=(
    "split|a.js b.js|--splitting --format=esm --sourcemap"
    "cjs|main.js|--format=esm"
    "cjs|esm.js|--format=esm"
)

for program in "${programs[@]}"; do
    IFS='|' read -r dir entries options <<<"$program"
    label="$dir $entries $options"
    rm -rf "$dir/kiv_out" "$dir/esbuild_out"
    (cd "$dir" && "$KIV" build $entries --outdir kiv_out --metafile=meta.json $options >/dev/null 2>build.log) \
        || { fail "$label: kiv build"; cat "$dir/build.log"; continue; }
    [ -f "$dir/kiv_out/meta.json" ] || { fail "$label: no metafile"; continue; }

    # Without esbuild, the metafile is checked on its own: data files by their own text.
    node - "$dir" <<'EOF' || fail "$label: data files in the metafile and maps"
const fs = require("fs"), path = require("path");
const dir = process.argv[2];
const meta = JSON.parse(fs.readFileSync(path.join(dir, "kiv_out/meta.json"), "utf8"));
let ok = true;
for (const [name, input] of Object.entries(meta.inputs)) {
  const size = fs.statSync(path.join(dir, name)).size;
  if (input.bytes !== size) { console.log(`${name}: bytes ${input.bytes}, file ${size}`); ok = false; }
}
for (const [name, output] of Object.entries(meta.outputs)) {
  const mapFile = path.join(dir, "kiv_out", name + ".map");
  if (!fs.existsSync(mapFile)) continue;
  const map = JSON.parse(fs.readFileSync(mapFile, "utf8"));
  map.sources.forEach((source, i) => {
    const own = fs.readFileSync(path.join(dir, "kiv_out", source), "utf8");
    if (map.sourcesContent[i] !== own) { console.log(`${name}.map: ${source} is not the file's text`); ok = false; }
  });
  for (const [input, { bytesInOutput }] of Object.entries(output.inputs))
    if (!(bytesInOutput > 0)) { console.log(`${name}: ${input} has no bytes`); ok = false; }
}
process.exit(ok ? 0 : 1);
EOF

    [ -n "$esbuild" ] || continue
    (cd "$dir" && "$esbuild" $entries --bundle --outdir=esbuild_out --metafile=esbuild_out/meta.json --log-level=error $options) \
        || { fail "$label: esbuild"; continue; }
    node - "$dir" <<'EOF' || fail "$label: the metafile differs from esbuild's"
const fs = require("fs"), path = require("path");
const dir = process.argv[2];
const ours = JSON.parse(fs.readFileSync(path.join(dir, "kiv_out/meta.json"), "utf8"));
const theirs = JSON.parse(fs.readFileSync(path.join(dir, "esbuild_out/meta.json"), "utf8"));
// Output names up to their hashes, relative to the output directory.
const plain = (name) => name.replace(/^esbuild_out\//, "").replace(/-[0-9A-Za-z]{8}(?=\.js$)/, "-HASH");
const outputs = (meta) => Object.fromEntries(Object.entries(meta.outputs)
  .filter(([name]) => !name.endsWith(".map")).map(([name, output]) => [plain(name), output]));
const problems = [];
const same = (what, a, b) => {
  const x = JSON.stringify(a), y = JSON.stringify(b);
  if (x !== y) problems.push(`${what}: ours ${x}, esbuild ${y}`);
};
same("input files", Object.keys(ours.inputs).sort(), Object.keys(theirs.inputs).sort());
for (const [name, input] of Object.entries(theirs.inputs)) {
  const mine = ours.inputs[name];
  if (!mine) continue;
  same(`${name} bytes`, mine.bytes, input.bytes);
  same(`${name} format`, mine.format, input.format);
  same(`${name} imports`, mine.imports, input.imports);
}
const mineOut = outputs(ours), theirOut = outputs(theirs);
same("output files", Object.keys(mineOut).sort(), Object.keys(theirOut).sort());
for (const [name, output] of Object.entries(theirOut)) {
  const mine = mineOut[name];
  if (!mine) continue;
  same(`${name} inputs`, Object.keys(mine.inputs).sort(), Object.keys(output.inputs).sort());
  same(`${name} entry point`, mine.entryPoint, output.entryPoint);
  same(`${name} imports`, mine.imports.map((i) => ({ ...i, path: plain(i.path) })),
       output.imports.map((i) => ({ ...i, path: plain(i.path) })));
  if (output.entryPoint) same(`${name} exports`, mine.exports, output.exports);
  else same(`${name} exports`, mine.exports, []);
}
for (const problem of problems) console.log(problem);
process.exit(problems.length ? 1 : 0);
EOF
done

# The chunk template names an import() target's chunk after its file, with [dir] below the
# entries' common directory.
mkdir -p names/src/pages
echo 'import("./pages/lazy.js").then((m) => console.log(m.v));' > names/src/main.js
echo 'export const v = "lazy";' > names/src/pages/lazy.js
while IFS='|' read -r template expected; do
    rm -rf names/out
    (cd names && "$KIV" build ./src/main.js --outdir out --splitting $template >/dev/null) || fail "names $template: build"
    actual=$(cd names/out && find . -name '*.js' ! -name main.js | sed 's|^\./||; s/[0-9a-z]\{8\}\.js$/HASH.js/')
    [ "$actual" = "$expected" ] || fail "names $template: $actual"
    [ "$(node names/out/main.js)" = lazy ] || fail "names $template: the bundle's result"
done <<'CASES'
|lazy-HASH.js
--chunk-naming=[dir]/[name]-[hash].[ext]|pages/lazy-HASH.js
--chunk-naming=chunks/[name].[hash].[ext]|chunks/lazy.HASH.js
CASES

# The Markdown report of the split build, from kiv build and from Kiv.build: its summary, the entry
# points with the chunks they load, who imports the shared module, and the grep-friendly lines.
(cd split && "$KIV" build a.js b.js --outdir md_out --splitting --metafile-md=meta.md >/dev/null 2>&1) || fail "markdown: kiv build"
cat > split/md.mjs <<'EOF'
const result = await Kiv.build({ entrypoints: ["./a.js", "./b.js"], outdir: "md_api", splitting: true, metafile: { markdown: "meta.md" } });
const report = result.outputs.find((o) => o.kind === "metafile-markdown");
console.log(report ? (await report.text()) === (await Kiv.file("md_out/meta.md").text()) : "no report");
EOF
[ "$(cd split && "$KIV" md.mjs 2>&1)" = true ] || fail "markdown: Kiv.build's report: $(cd split && "$KIV" md.mjs 2>&1)"
report=split/md_out/meta.md
for line in '# Bundle Analysis Report' '| Input modules | 6 |' '| Entry points | 3 |' '| ESM modules | 4 |' '| JSON files | 1 |' \
    '### Entry: `a.js`' '**Exports**: `default`, `fromA`' '| 2 | `shared.js` | `a.js`, `b.js` |' \
    '- **Imported by**: (entry point or orphan)' '[IMPORT: a.js -> shared.js]' '[IMPORTED_BY: shared.js <- b.js]' '[MODULE: note.txt]'; do
    grep -qxF -- "$line" "$report" || fail "markdown: no line '$line'"
done
grep -qE '^\[ENTRY: b\.js -> b\.js \([0-9]+ bytes\)\]$' "$report" || fail "markdown: the entry line of b.js"
grep -qE '^- `chunk-[a-z0-9]{8}\.js` \(' "$report" || fail "markdown: the chunks an entry loads"

[ "$failures" = 0 ]
