# keepNames and DCE annotations, beside esbuild on the same inputs.
# keepNames: every function and class prints the name it was written with, in every output format,
# with and without minification, across files whose names collide; unused ones still go.
# (esbuild names a parameter's default by its minified name, so its rows are held to the names
# except that one.)
# DCE annotations: the calls and `new` the source marks pure keep the mark in the output by default,
# lose it with minified whitespace, and keep it again when asked.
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

mkdir src
echo '{"type":"module"}' > src/package.json
cat > src/other.js <<'EOF'
// The same names as the entry's: one of each pair is renamed in the bundle.
export function helper() { return "other"; }
export class Shape {}
export const arrow = () => 1;
export default class {}
EOF
echo 'export default () => {};' > src/arrow_default.js
cat > src/lazy.cjs <<'EOF'
function wrapped() {}
class WrappedClass {}
module.exports = [wrapped.name, WrappedClass.name];
EOF
cat > src/entry.js <<'EOF'
import OtherDefault, { helper as otherHelper, Shape as OtherShape, arrow as otherArrow } from "./other.js";
import wrappedNames from "./lazy.cjs";
function helper() { return "entry"; }
class Shape { static count = 1; }
class Named { static name = "chosen"; }
const arrow = () => 2;
const fnExpr = function () {};
let classExpr = class {};
const inner = function innerName() {};
const classInner = class InnerClass {};
let assigned; assigned = function () {};
let orAssigned; orAssigned ||= () => {};
function withDefault(callback = () => {}) { return callback.name; }
const { fromPattern = () => {} } = {};
const [fromArray = class {}] = [];
function unusedFunction() {}
class UnusedClass {}
function outer() {
  function nested() {}
  const local = () => {};
  class Local {}
  return [nested.name, local.name, Local.name];
}
const literal = {
  f: function () {}, g: () => 1, h() {}, c: class {}, "str key": () => {}, ["comp"]: function () {},
  nested: { deep: () => {} }, [Symbol.iterator]: () => {},
};
class Fields { static s = () => {}; p = function () {}; #q = () => {}; q() { return this.#q; } }
const names = [
  literal.f.name, literal.g.name, literal.h.name, literal.c.name, literal["str key"].name, literal.comp.name,
  literal.nested.deep.name, literal[Symbol.iterator].name, Fields.s.name, new Fields().p.name, new Fields().q().name,
  helper.name, otherHelper.name, Shape.name, OtherShape.name, Named.name, arrow.name, otherArrow.name,
  fnExpr.name, classExpr.name, inner.name, classInner.name, OtherDefault.name, ...outer(), ...wrappedNames,
  assigned.name, orAssigned.name, withDefault(), fromPattern.name, fromArray.name,
];
import("./arrow_default.js").then((m) => console.log(names.join(" "), m.default.name));
EOF
expected="f g h c str key comp deep [Symbol.iterator] s p #q helper helper Shape Shape chosen arrow arrow fnExpr classExpr innerName InnerClass default nested local Local wrapped WrappedClass assigned orAssigned callback fromPattern fromArray default"

cat > api.mjs <<'EOF'
const [entry, outfile, format, minify] = process.argv.slice(2);
const result = await Kiv.build({ entrypoints: [entry], format, minify: { ...JSON.parse(minify), keepNames: true } });
await Kiv.write(outfile, await result.outputs[0].text());
EOF

# The names are the language's own: the program unbundled prints them.
[ "$(cd src && node entry.js)" = "$expected" ] || fail "unbundled: $(cd src && node entry.js)"

# format | kiv build flags | Kiv.build minify object | esbuild flags
rows=$(cat <<'EOF'
esm||{}|
esm|--minify|{"whitespace":true,"syntax":true,"identifiers":true}|--minify
esm|--minify-identifiers|{"identifiers":true}|--minify-identifiers
cjs|--minify|{"whitespace":true,"syntax":true,"identifiers":true}|--minify
iife|--minify|{"whitespace":true,"syntax":true,"identifiers":true}|--minify
EOF
)
while IFS='|' read -r format flags minify esflags; do
    [ -z "$format" ] && continue
    ext=js
    [ "$format" = esm ] && ext=mjs
    [ "$format" = cjs ] && ext=cjs
    slug="$format$(echo "$flags" | tr -d ' -')"
    "$KIV" build src/entry.js --format "$format" --keep-names $flags --outfile "cli_$slug.$ext" >/dev/null 2>"cli_$slug.log" \
        || fail "kiv build $format $flags: $(head -c 300 "cli_$slug.log")"
    "$KIV" api.mjs ./src/entry.js "api_$slug.$ext" "$format" "$minify" 2>"api_$slug.log" \
        || fail "Kiv.build $format $minify: $(head -c 300 "api_$slug.log")"
    fronts="cli api"
    if [ -n "$esbuild" ]; then
        "$esbuild" src/entry.js --bundle --format="$format" --keep-names $esflags --outfile="esbuild_$slug.$ext" --log-level=error \
            || fail "esbuild $format $esflags"
        fronts="$fronts esbuild"
    fi
    for front in $fronts; do
        actual=$(node "${front}_$slug.$ext" 2>&1)
        [ "$front" = esbuild ] && actual=$(echo "$actual" | sed -E 's/orAssigned [^ ]+ /orAssigned callback /')
        [ "$actual" = "$expected" ] || fail "keepNames $front $format $flags: got '$actual'"
    done
    # Unused declarations go although their naming statement refers to them.
    grep -q -e unusedFunction -e UnusedClass "cli_$slug.$ext" && fail "keepNames $format $flags: unused declarations kept"
done <<<"$rows"

# An object's function values are named after their keys in the output itself, as esbuild writes them.
for named in '__name(() => 1, "g")' '__name(() => {}, "str key")' '__name(this, "c")'; do
    grep -qF "$named" cli_esm.mjs || fail "keepNames: no $named in the unminified bundle"
done

# `__proto__: value` sets the prototype and names nothing (esbuild names it "__proto__").
echo 'const o = { __proto__: () => {} }; console.log(JSON.stringify(Object.getPrototypeOf(o).name));' > src/proto.js
"$KIV" build src/proto.js --keep-names --minify --outfile proto.mjs >/dev/null 2>&1 || fail "keepNames __proto__: kiv build"
[ "$(node proto.mjs)" = '""' ] || fail "keepNames __proto__: $(node proto.mjs 2>&1)"

# Without keepNames minified names show: the test above is not passing by accident.
"$KIV" build src/entry.js --format esm --minify --outfile plain.mjs >/dev/null 2>&1
[ "$(node plain.mjs)" != "$expected" ] || fail "minified names without keepNames"

# DCE annotations: which calls carry the mark, as esbuild writes them.
cat > src/pure.js <<'EOF'
class Thing { constructor(v) { this.v = v; } }
const made = /* @__PURE__ */ make(1);
const built = /* #__PURE__ */ new Thing(2);
export const iife = /* @__PURE__ */ (() => 3)();
function make(v) { return v; }
export const chained = /* @__PURE__ */ make(/* @__PURE__ */ make(4));
console.log(made, built.v, /* @__PURE__ */ make(5), iife);
export function later() { return /* @__PURE__ */ make(6); }
EOF
marks() { grep -o '/\* *@__PURE__ *\*/ *\(new *\)\?[A-Za-z(]' "$1" | sed 's/ //g' | sort | tr '\n' ' '; }
# name | kiv build flags | Kiv.build config | esbuild flags (- none) | expected marks
# (An arrow called in place that does nothing else is found pure by the parser itself: it keeps its
# mark when the source's annotations are ignored.)
rows=$(cat <<'EOF'
default||{}|x|/*@__PURE__*/( /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/newT
minified whitespace|--minify-whitespace|{"minify":{"whitespace":true}}|--minify-whitespace|
minified whitespace, asked for|--minify-whitespace --emit-dce-annotations|{"minify":{"whitespace":true},"emitDCEAnnotations":true}|-|/*@__PURE__*/( /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/m /*@__PURE__*/newT
turned off|-|{"emitDCEAnnotations":false}|-|
annotations ignored|--ignore-dce-annotations|{"ignoreDCEAnnotations":true}|--ignore-annotations|/*@__PURE__*/(
EOF
)
cat > pure_api.mjs <<'EOF'
const [outfile, config] = process.argv.slice(2);
const result = await Kiv.build({ entrypoints: ["./src/pure.js"], format: "esm", ...JSON.parse(config) });
await Kiv.write(outfile, await result.outputs[0].text());
EOF
while IFS='|' read -r name flags config esflags expected; do
    [ -z "$name" ] && continue
    slug=$(echo "$name" | tr -c 'a-z\n' '_')
    if [ "$flags" != "-" ]; then
        "$KIV" build src/pure.js --format esm $flags --outfile "pure_cli_$slug.mjs" >/dev/null 2>&1 || fail "dce $name: kiv build"
        [ "$(marks "pure_cli_$slug.mjs" | sed 's/ $//')" = "$expected" ] || fail "dce $name (kiv build): $(marks "pure_cli_$slug.mjs")"
        [ "$(node "pure_cli_$slug.mjs")" = "1 2 5 3" ] || fail "dce $name (kiv build) runs"
    fi
    "$KIV" pure_api.mjs "pure_api_$slug.mjs" "$config" 2>/dev/null || fail "dce $name: Kiv.build"
    [ "$(marks "pure_api_$slug.mjs" | sed 's/ $//')" = "$expected" ] || fail "dce $name (Kiv.build): $(marks "pure_api_$slug.mjs")"
    if [ -n "$esbuild" ] && [ "$esflags" != "-" ]; then
        [ "$esflags" = x ] && esflags=
        "$esbuild" src/pure.js --bundle --format=esm $esflags --outfile="pure_es_$slug.mjs" --log-level=error || fail "dce $name: esbuild"
        [ "$(marks "pure_es_$slug.mjs")" = "$(marks "pure_cli_$slug.mjs")" ] \
            || fail "dce $name: esbuild marks '$(marks "pure_es_$slug.mjs")', kiv '$(marks "pure_cli_$slug.mjs")'"
    fi
done <<<"$rows"

# Calls and `new` the parser knows to do nothing but make their value carry the mark too, and go
# when unused, leaving what their arguments do. Each row: an expression, whether it is marked.
rows=$(cat <<'EOF'
new Map()|y
new Map([[1, 2]])|y
new Map([sideEffect()])|n
new Set([1, 2])|y
new Set(sideEffect())|n
new Set([1], 2)|n
new WeakMap(null)|y
new WeakSet([])|y
new Date("2020")|y
new Date(1, 2)|n
new Date(sideEffect())|n
Symbol()|y
Symbol("x")|y
Symbol(`a${value}`)|y
Symbol(sideEffect())|n
Symbol("a", 1)|n
Symbol.for("x")|y
Symbol.for()|n
Symbol.for(value)|n
Object.create(null)|y
Object.create({ a: 1 })|y
Object.create([])|n
Object.create(null, {})|n
(() => 3)()|y
(() => {})()|y
((a, b = 2) => a)(1)|y
(function () { return this; })()|y
(function named() { var x = 1; return x; })()|y
(() => class {})()|y
((...rest) => rest)(1)|y
(() => 1)(sideEffect())|y
(function () {}(...[sideEffect()]))|y
(() => { sideEffect(); })()|n
((a = sideEffect()) => 1)()|n
(({ a }) => a)({ a: 1 })|n
(async () => 1)()|n
(function* () {})()|n
(() => { "use strict"; return 1; })()|n
(() => { if (value) return 2; })()|n
(() => value2)()|n
new RegExp("x")|n
String(1)|n
EOF
)
prelude='let count = 0; const sideEffect = () => (count++, 1); let value = 1; globalThis.value2 = 1;'
{
    echo "$prelude"
    i=0
    while IFS='|' read -r expr marked; do
        i=$((i + 1))
        echo "export const k$i = $expr;"
    done <<<"$rows"
} > src/known.js
# Unused at the top level a declaration goes whole when its arguments do nothing either; as a
# statement of a function a marked call leaves what its arguments do (a spread one still iterates).
{
    echo "$prelude"
    i=0
    while IFS='|' read -r expr marked; do
        i=$((i + 1))
        [ "$marked" = y ] || continue
        case "$expr" in
        *sideEffect* | *value*) echo "function f$i() { $expr; } f$i();" ;;
        *) echo "const u$i = $expr;" ;;
        esac
    done <<<"$rows"
    echo 'console.log(count);'
} > src/unused.js
marked_rows() { grep -o '^var k[0-9]* = /\* @__PURE__ \*/' "$1" | grep -o 'k[0-9]*' | tr '\n' ' '; }
expected_marks=$(i=0; while IFS='|' read -r expr marked; do i=$((i + 1)); [ "$marked" = y ] && printf 'k%d ' "$i"; done <<<"$rows")
"$KIV" build src/known.js --format esm --outfile known_cli.mjs >/dev/null 2>&1 || fail "known-pure: kiv build"
[ "$(marked_rows known_cli.mjs)" = "$expected_marks" ] || fail "known-pure marks: '$(marked_rows known_cli.mjs)', expected '$expected_marks'"
if [ -n "$esbuild" ]; then
    "$esbuild" src/known.js --bundle --format=esm --outfile=known_es.mjs --log-level=error || fail "known-pure: esbuild"
    [ "$(marked_rows known_es.mjs)" = "$(marked_rows known_cli.mjs)" ] \
        || fail "known-pure: esbuild marks '$(marked_rows known_es.mjs)', kiv '$(marked_rows known_cli.mjs)'"
fi
for flags in "" "--minify"; do
    "$KIV" build src/unused.js --format esm $flags --outfile unused.mjs >/dev/null 2>&1 || fail "unused pure calls: kiv build $flags"
    grep -q -e 'Map' -e 'Symbol' -e 'Object.create' -e 'class' -e 'Date' unused.mjs && fail "unused pure calls $flags: kept: $(cat unused.mjs)"
    [ "$(node unused.mjs)" = 2 ] || fail "unused pure calls $flags: prints $(node unused.mjs 2>&1)"
done

if [ "$failures" -eq 0 ]; then
    echo "keep_names_dce: all cases passed"
    exit 0
fi
echo "keep_names_dce: $failures failure(s)"
exit 1
