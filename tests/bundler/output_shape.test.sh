# What a bundle leaves out, held to esbuild's bundle of the same entry: a namespace import read only
# through its members keeps only those members (and no namespace object), one passed whole keeps
# every export, a member the module lacks reads as undefined, and a minified bundle names the
# runtime's helpers as briefly as its own code and writes only the helpers it calls.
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

echo 'export const used = "used"; export const other = "other"; export function unusedHelper() { return "unused"; }' > lib.js
echo 'module.exports = { fromCjs: "cjs" };' > old.cjs
echo 'const hidden = { code: "hidden" }; export default hidden; export const used = "used";' > default_lib.js
# entry | what the bundle prints | a text that must not be in it
while IFS='|' read -r name source expected absent; do
    echo "$source" > "$name.js"
    "$KIV" build "./$name.js" --outfile "out-$name.mjs" --format esm --target node >/dev/null 2>&1 || { fail "$name: build"; continue; }
    [ "$(node "out-$name.mjs" 2>&1)" = "$expected" ] || fail "$name: prints $(node "out-$name.mjs" 2>&1)"
    [ -n "$absent" ] && grep -q "$absent" "out-$name.mjs" && fail "$name: the bundle holds $absent"
    if [ -n "$esbuild" ]; then
        "$esbuild" "./$name.js" --bundle --format=esm --platform=node --outfile="esb-$name.mjs" --log-level=error
        [ "$(node "esb-$name.mjs" 2>&1)" = "$expected" ] || fail "$name: esbuild's bundle prints otherwise"
        [ -n "$absent" ] && grep -q "$absent" "esb-$name.mjs" && fail "$name: esbuild's bundle holds $absent too"
    fi
done <<'EOF'
members|import * as ns from "./lib.js"; console.log(ns.used, ns.used.length);|used 4|unusedHelper
called|import * as ns from "./lib.js"; const f = () => ns.other; console.log(f());|other|lib_exports
whole|import * as ns from "./lib.js"; console.log(Object.keys(ns).join());|other,unusedHelper,used|
missing|import * as ns from "./lib.js"; console.log(ns.nothing);|undefined|
commonjs|import * as ns from "./old.cjs"; console.log(ns.fromCjs);|cjs|
external|import * as path from "node:path"; console.log(path.basename("/a/b.txt"));|b.txt|
default|import { used } from "./default_lib.js"; console.log(used);|used|_default
EOF

# Minified helpers: short names, only the ones called, and a bundle no larger than esbuild's by
# more than a few bytes.
echo 'import value from "./old.cjs"; console.log(value.fromCjs);' > interop.js
"$KIV" build ./interop.js --outfile min.mjs --format esm --minify >/dev/null 2>&1 || fail "minified build"
[ "$(node min.mjs)" = "cjs" ] || fail "minified bundle prints $(node min.mjs 2>&1)"
grep -q '__commonJS\|__toESM\|__create' min.mjs && fail "minified helpers keep long names: $(head -c 200 min.mjs)"
if [ -n "$esbuild" ]; then
    "$esbuild" ./interop.js --bundle --format=esm --minify --outfile=esb-min.mjs --log-level=error
    ours=$(wc -c < min.mjs)
    theirs=$(wc -c < esb-min.mjs)
    [ "$ours" -le $((theirs * 12 / 10)) ] || fail "minified interop bundle: $ours bytes, esbuild $theirs"
fi

# Minified, a file's adjacent declarations of one kind are one statement, across what tree shaking
# dropped between them; a function between them ends the run. Each row: flags, what the bundle holds.
cat > decls_lib.js <<'EOF'
export var one = 1;
export var dropped = "dropped";
export var two = one + 1;
export function f() { return two; }
export var three = 3;
export var four = 4;
EOF
echo 'import { one, two, f, three, four } from "./decls_lib.js"; console.log(one, two, f(), three, four);' > decls.js
while IFS='|' read -r flags pattern; do
    "$KIV" build ./decls.js --outfile decls.mjs --format esm $flags >/dev/null 2>&1 || { fail "declarations $flags: build"; continue; }
    [ "$(node decls.mjs 2>&1)" = "1 2 2 3 4" ] || fail "declarations $flags: prints $(node decls.mjs 2>&1)"
    grep -qE "$pattern" decls.mjs || fail "declarations $flags: no '$pattern' in $(cat decls.mjs)"
    grep -q dropped decls.mjs && fail "declarations $flags: the unused declaration is in the bundle"
done <<'EOF'
--minify|var [a-zA-Z$_]+=1,[a-zA-Z$_]+=[a-zA-Z$_]+\+1;function [a-zA-Z$_]+\(\)\{return [a-zA-Z$_]+\}var [a-zA-Z$_]+=3,[a-zA-Z$_]+=4;
--minify-syntax|var one = 1, two = one \+ 1;
--minify-whitespace|var one=1;var two=one\+1;
|var two = one \+ 1;
EOF

# Minified names go to what the bundle prints: 80 functions tree shaking drops, each named often,
# leave the one-letter names to the few that are kept.
for i in $(seq 0 79); do
    echo "export function dead$i() { return dead$i.length + dead$i.name + dead$i.call + dead$i.apply; }"
done > names_lib.js
for i in $(seq 0 9); do echo "export function live$i(x) { return x + $i; }"; done >> names_lib.js
echo 'import * as l from "./names_lib.js"; console.log(l.live0(l.live1(l.live2(l.live3(l.live4(l.live5(l.live6(l.live7(l.live8(l.live9(0)))))))))));' > names.js
"$KIV" build ./names.js --outfile names.mjs --format esm --minify >/dev/null 2>&1 || fail "minified names: build"
[ "$(node names.mjs 2>&1)" = "45" ] || fail "minified names: prints $(node names.mjs 2>&1)"
grep -oE 'function [^(]+\(' names.mjs | grep -qvE '^function .\($' && fail "minified names: a kept function has a long name: $(cat names.mjs)"

# Minified, a derived constructor's `super()` call joins the statements around it, as esbuild's
# does, unless statements go in after it (parameter properties, fields, private members); each
# class still runs as written, unbundled and bundled, with its fields assigned in the constructor
# (useDefineForClassFields off) and with a decorated method too.
cat > supers.ts <<'EOF'
class Base { constructor(public tag = "base") {} }
const log: string[] = [];
const f = (what: string) => log.push(what);
class Plain extends Base { constructor(x: string) { f("before"); super(x); this.tag += "!"; f(this.tag); } }
class Fielded extends Base { n = 1; constructor(x: string) { super(x); f(this.tag + this.n); } }
class Private extends Base { #p = 2; constructor(x: string) { super(x); f(this.tag + this.#p); } }
class Props extends Base { constructor(x: string, public q = 3) { super(x); f(this.tag + this.q); } }
class Guarded extends Base { constructor(x: string) { super(x); if (x) f("guarded"); } }
const twice = (method: any, _context: unknown) => function (this: any) { return method.call(this) + method.call(this); };
class Decorated extends Base { constructor(x: string) { super(x); f(this.say()); } @twice say() { return this.tag; } }
new Plain("a"); new Fielded("b"); new Private("c"); new Props("d"); new Guarded("e"); new Decorated("f");
console.log(log.join());
EOF
expected=$("$KIV" supers.ts 2>&1)
[ "$expected" = "before,a!,b1,c2,d3,guarded,ff" ] || fail "super(): the program prints $expected"
mkdir -p assigned && cp supers.ts assigned/ && echo '{"compilerOptions":{"useDefineForClassFields":false}}' > assigned/tsconfig.json
for entry in supers.ts assigned/supers.ts; do
    out=${entry%.ts}.mjs
    "$KIV" build "./$entry" --outfile "$out" --format esm --target node --minify-syntax --minify-whitespace >/dev/null 2>&1 \
        || { fail "super() $entry: build"; continue; }
    [ "$(node "$out" 2>&1)" = "$expected" ] || fail "super() $entry: prints $(node "$out" 2>&1)"
done
grep -q 'f("before"),super(' supers.mjs && grep -q 'super(x),this.tag+="!"' supers.mjs \
    && grep -q 'super(x),x&&f("guarded")' supers.mjs || fail "super() joins its neighbours: $(cat supers.mjs)"

[ "$failures" = 0 ] || exit 1
