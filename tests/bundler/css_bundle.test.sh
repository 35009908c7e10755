# Style sheets in bundles, one fixture project per folder of css/: @import order with layer,
# supports and media conditions (external imports first, redundant copies dropped, cycles cut),
# url() assets copied and rewritten, rules merged when minified, CSS modules with composes imported from a script, and an HTML
# page whose scripts, sheets and images are bundled and whose references then resolve. Each output
# is held to the expected file beside it; esbuild's bundle of the same entry, when esbuild is
# installed, is held to it too where the two agree (asset hashes aside).
set -u
fixtures="$KIV_TEST_DIR/css"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
esbuild=$(ls -d "$HOME"/.cache/kiv/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
# Content hashes differ between tools; the names around them do not.
normalized() { sed -E 's/-[A-Za-z0-9]{8}\./-HASH./g' "$1"; }
same() { # name, actual, expected
    if ! diff <(normalized "$2") <(normalized "$3") >"$work/diff"; then
        fail "$1"
        cat "$work/diff"
    fi
}
build() { # case, entry, output folder, extra arguments...
    local case=$1 entry=$2 out=$3
    shift 3
    (cd "$fixtures/$case" && "$KIV" build "$entry" --outdir="$out" "$@" >"$out.log" 2>&1) || { fail "$case: build failed"; cat "$out.log"; }
}

build imports entry.css "$work/imports"
same "imports" "$work/imports/entry.css" "$fixtures/imports/expected.css"
build imports entry.css "$work/imports-min" --minify
same "imports minified" "$work/imports-min/entry.css" "$fixtures/imports/expected.min.css"

# Minified, adjacent rules with one selector list or one declaration block merge, an earlier copy of
# a later rule goes, and so does an empty rule.
build merge entry.css "$work/merge" --minify
same "merge" "$work/merge/entry.css" "$fixtures/merge/expected.min.css"

build assets a.css "$work/assets"
same "assets" "$work/assets/a.css" "$fixtures/assets/expected.css"
asset=$(ls "$work/assets" | grep '^logo-.*\.png$')
[ -n "$asset" ] && cmp -s "$work/assets/$asset" "$fixtures/assets/logo.png" || fail "assets: logo.png copied as it was"
grep -q "url(\"./$asset\")" "$work/assets/a.css" || fail "assets: the url names the copy"
# Minified too, whatever the value's type: the sheet's url() references are its import records.
build assets a.css "$work/assets-min" --minify
grep -q "url(./$asset)" "$work/assets-min/a.css" || fail "assets minified: the url names the copy"

# The metafile lists what the sheets refer to, and the sheets only @import reaches.
build assets a.css "$work/assets-meta" --metafile=meta.json
node -e '
const meta = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const a = meta.inputs["a.css"].imports.map((i) => i.kind + " " + i.path).join(",");
if (a !== "import-rule b.css,import-rule c.css,url-token logo.png") throw new Error("a.css imports: " + a);
if (!meta.inputs["c.css"] || !meta.outputs["a.css"].inputs["b.css"]) throw new Error("the imported sheets are missing");
' "$work/assets-meta/meta.json" || fail "assets: metafile"

build cycle a.css "$work/cycle"
same "cycle" "$work/cycle/a.css" "$fixtures/cycle/expected.css"

build modules index.js "$work/modules"
same "modules css" "$work/modules/index.css" "$fixtures/modules/expected.css"
node "$work/modules/index.js" >"$work/modules.out" || fail "modules: the script runs"
same "modules exports" "$work/modules.out" "$fixtures/modules/expected.out"

build page index.html "$work/page"
same "page" "$work/page/index.html" "$fixtures/page/expected.html"
# Every local reference of the built page names a file of the build.
for ref in $(grep -oE '(src|href)="\./[^"]+"' "$work/page/index.html" | sed -E 's/.*"\.\/([^"]+)"/\1/'); do
    [ -f "$work/page/$ref" ] || fail "page: $ref does not exist"
done
grep -q 'app.ts\|style.css' "$work/page/index.html" && fail "page: the bundled tags are gone"
grep -q 'url("./bg-' "$work/page/index.css" || fail "page: the sheet's url() names its copy"

# With code splitting an import() target's sheets go to a sheet beside its chunk, as esbuild's do.
mkdir -p "$work/split"
printf 'import "./main.css";\nimport("./lazy.js").then((m) => console.log(m.v));\n' >"$work/split/index.js"
printf 'import "./lazy.css";\nexport const v = 1;\n' >"$work/split/lazy.js"
printf '.main{x:y}\n' >"$work/split/main.css"
printf '.lazy{x:y}\n' >"$work/split/lazy.css"
(cd "$work/split" && "$KIV" build index.js --outdir=out --splitting >log 2>&1) || fail "split: build"
grep -q '\.main' "$work/split/out/index.css" && ! grep -q '\.lazy' "$work/split/out/index.css" || fail "split: the entry's sheet"
grep -q '\.lazy' "$work/split/out/"lazy-*.css || fail "split: the import() target's sheet"

# Errors name the sheet.
mkdir -p "$work/bad" && printf '@import "./missing.css";\n' >"$work/bad/a.css"
(cd "$work/bad" && "$KIV" build a.css --outdir=out >log 2>&1) && fail "a missing @import fails the build"
grep -q 'missing.css' "$work/bad/log" || fail "the error names the missing sheet"
printf '.a { composes: nowhere; }\n' >"$work/bad/x.module.css"
echo 'import s from "./x.module.css"; console.log(s);' >"$work/bad/i.js"
(cd "$work/bad" && "$KIV" build i.js --outdir=out >log 2>&1) && fail "composing an unknown class fails the build"
grep -q 'The name "nowhere" never appears in "x.module.css"' "$work/bad/log" || fail "the composes error names the class and file"

# A rule that does not parse fails the build (no rule vanishes from the bundle), named by file,
# line and the line's text, from a sheet imported by a script too.
printf '.a { color: red }\naudio { display: block; *zoom: 1 }\n' >"$work/bad/hack.css"
echo 'import "./hack.css";' >"$work/bad/h.js"
for entry in hack.css h.js; do
    (cd "$work/bad" && "$KIV" build "$entry" --outdir=out >log 2>&1) && fail "$entry: an unparsable rule fails the build"
    grep -q 'at hack.css:2:' "$work/bad/log" && grep -q '\*zoom: 1' "$work/bad/log" || fail "$entry: the error names the line: $(cat "$work/bad/log")"
done

# Composing classes of different files that set the same property: one warning per property and
# class, at the later rule with a note at the first (the composed classes count before the class's
# own rule; a third file's color adds nothing); the build still succeeds. Custom properties
# (dashed identifiers) stay global in a CSS module, in the rules and in var().
mkdir -p "$work/conflict"
cat >"$work/conflict/a.module.css" <<'EOF'
.root {
  composes: base from "./b.module.css";
  composes: near;
  composes: third from "./c.module.css";
  color: red;
  --tone: 1;
}
.near { margin: 1px; padding: 1px; }
.quiet { composes: near; margin: 2px; }
.apart { composes: base from "./b.module.css"; height: 0; }
EOF
printf '.base { color: blue; --tone: 2; margin: 2px; width: var(--tone); }\n' >"$work/conflict/b.module.css"
printf '.third { color: green; }\n' >"$work/conflict/c.module.css"
echo 'import a from "./a.module.css"; console.log(a.root);' >"$work/conflict/i.js"
cat >"$work/conflict/logs.mjs" <<'EOF'
const result = await Kiv.build({ entrypoints: ["./i.js"], outdir: "api" });
for (const log of result.logs)
  console.log(log.level, log.message, `${log.position?.file}:${log.position?.line}`, log.notes.map((n) => n.message.slice(0, 40)).join(" | "));
console.log(result.success);
EOF
expected='warn The value of margin in the class root is undefined. a.module.css:8 The first definition of margin is in thi | The specification of "composes" does not
warn The value of color in the class root is undefined. c.module.css:1 The first definition of color is in this | The specification of "composes" does not
warn The value of --tone in the class root is undefined. a.module.css:1 The first definition of --tone is in thi | The specification of "composes" does not
true'
actual=$(cd "$work/conflict" && "$KIV" logs.mjs 2>&1)
[ "$actual" = "$expected" ] || fail "composes conflicts (Kiv.build): $actual"
(cd "$work/conflict" && "$KIV" build i.js --outdir=out >log 2>&1) || fail "composes conflicts: the build succeeds"
[ "$(grep -c '^warn: The value of' "$work/conflict/log")" = 3 ] || fail "composes conflicts: three warnings from kiv build"
grep -q 'note: The first definition of color is in this style rule:' "$work/conflict/log" || fail "composes conflicts: the first definition's note"
grep -q -- '--tone: 2;' "$work/conflict/out/i.css" && grep -q 'width: var(--tone);' "$work/conflict/out/i.css" \
    || fail "dashed identifiers stay global: $(cat "$work/conflict/out/i.css")"

# Hostile import graphs end with an error, quickly: conditions nested past the limit, and diamonds
# of imports whose paths multiply.
mkdir -p "$work/deep" "$work/diamond"
for i in $(seq 0 99); do printf '@import "./f%d.css" screen;\n.c%d{x:y}\n' $((i + 1)) $i >"$work/deep/f$i.css"; done
printf '.end{x:y}\n' >"$work/deep/f100.css"
for i in $(seq 0 39); do
    for p in a b; do printf '@import "./a%d.css";\n@import "./b%d.css";\n.%s%d{x:y}\n' $((i + 1)) $((i + 1)) $p $i >"$work/diamond/$p$i.css"; done
done
printf '.x{x:y}\n' >"$work/diamond/a40.css"; printf '.y{x:y}\n' >"$work/diamond/b40.css"
for case in deep:f0.css diamond:a0.css; do
    (cd "$work/${case%%:*}" && timeout 20 "$KIV" build "${case#*:}" --outdir=out >log 2>&1)
    [ $? = 1 ] || fail "${case%%:*}: the build fails with an error"
    grep -q 'The @import rules below' "$work/${case%%:*}/log" || fail "${case%%:*}: the error says why"
done

if [ -n "$esbuild" ]; then
    for case in imports:entry.css assets:a.css cycle:a.css; do
        name=${case%%:*}
        entry=${case#*:}
        (cd "$fixtures/$name" && "$esbuild" "$entry" --bundle --outdir="$work/es-$name" --loader:.png=file --log-level=error) || fail "esbuild $name"
        same "esbuild agrees: $name" "$work/es-$name/${entry%.css}.css" "$fixtures/$name/expected.css"
    done
fi
[ "$failures" = 0 ]
