# Kiv.Glob's walks beside the references: bash (no globstar, so "**" is "*"; nullglob) and the npm
# package glob under node, over one small tree. Rows name the references they must equal; the
# second table holds the patterns where the glob engine differs from the npm package by design.
: "${KIV:?run this through ctest}"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree" || exit 1
mkdir -p a/b/deep a/.hid c lib.ts e
touch x.ts y.js .env a/z.ts a/b/w.ts a/b/deep/v.ts a/.hid/h.ts c/v.ts lib.ts/inner.ts 'e/[x].ts' 'e/sp ace.ts'
ln -s c link
ln -s missing broken.ts

# pattern <tab> references (b: bash, g: the glob package)
agreeing=$'*\tbg\n*.ts\tbg\n?.ts\tbg\n[xy].*\tbg\n[!a-c]*\tbg\n*.{ts,js}\tbg\n{a,c}/*.ts\tbg\na/*/w.ts\tbg\na/b/*/v.ts\tbg\ne/*\tbg\nc/v.ts\tbg\n*s\tbg\nnothing*\tbg\n**/*.ts\tg\n**/w.ts\tg\na/**/*.ts\tg\n**/deep/*\tg\n.env\tg'
# pattern <tab> what the engine gives: a leading "./" or ".." step is kept, "a/**" is what lies
# below a, hidden names need `dot` even when spelt out, links are followed only when asked.
differing=$'./a/*.ts\t./a/z.ts\na/../c/*\ta/../c/v.ts\na/**\ta/b a/b/deep a/b/deep/v.ts a/b/w.ts a/z.ts\n.env*\t\na/.hid/*\t\nlink/*\t\n*/\ta c e lib.ts'

patterns=$(printf '%s\n%s\n' "$agreeing" "$differing" | cut -f1)
ours=$("$KIV" -e '
const tree = process.argv[1];
for (const p of process.argv[2].split("\n"))
  console.log(p + "\t" + [...new Kiv.Glob(p).scanSync({ cwd: tree, onlyFiles: false })].sort().join(" "));
' "$tree" "$patterns") || { echo "kiv failed"; exit 1; }

package=""
if [ -n "${KIV_NPM_PACKAGES_DIR:-}" ] && [ -d "$KIV_NPM_PACKAGES_DIR/node_modules/glob" ] && command -v node >/dev/null; then
  package=$(node -e '
const { globSync } = require(process.argv[1] + "/node_modules/glob");
for (const p of process.argv[3].split("\n"))
  console.log(p + "\t" + globSync(p, { cwd: process.argv[2] }).filter((x) => x !== ".").sort().join(" "));
' "$KIV_NPM_PACKAGES_DIR" "$tree" "$patterns")
fi

status=0
field() { printf '%s\n' "$1" | awk -F'\t' -v p="$2" '$1 == p { print $2; exit }'; }
while IFS=$'\t' read -r pattern refs; do
  got=$(field "$ours" "$pattern")
  if [[ $refs == *b* ]]; then
    # eval, so that bash expands the braces before it globs, as it does for a typed word
    want=$(shopt -s nullglob; eval "for f in $pattern; do printf '%s\n' \"\$f\"; done" | while read -r f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\n' "$f"; done | LC_ALL=C sort | paste -sd' ')
    [ "$got" = "$want" ] || { echo "bash: $pattern: got '$got', want '$want'"; status=1; }
  fi
  if [[ $refs == *g* && -n $package ]]; then
    want=$(field "$package" "$pattern")
    [ "$got" = "$want" ] || { echo "glob package: $pattern: got '$got', want '$want'"; status=1; }
  fi
done <<< "$agreeing"
while IFS=$'\t' read -r pattern want; do
  got=$(field "$ours" "$pattern")
  [ "$got" = "$want" ] || { echo "engine: $pattern: got '$got', want '$want'"; status=1; }
  if [ -n "$package" ] && [ "$(field "$package" "$pattern")" = "$want" ]; then
    echo "glob package now agrees on $pattern: move the row to the first table"; status=1
  fi
done <<< "$differing"
# Hostile patterns and a loop of links through Kiv.Glob: every walk ends, each path once.
mkdir loop && ln -s . loop/self && ln -s .. loop/up
hostile=$("$KIV" -e '
const tree = process.argv[1];
const started = Date.now();
for (const p of ["*".repeat(100000), "{".repeat(100000), "{a,".repeat(50000), "{,}".repeat(30000), "**/".repeat(20000) + "w.ts", "[".repeat(100000)])
  [...new Kiv.Glob(p).scanSync({ cwd: tree })];
const loop = [...new Kiv.Glob("loop/**").scanSync({ cwd: tree, followSymlinks: true, onlyFiles: false })].sort();
console.log(Date.now() - started < 20000, loop.join(" "), new Set(loop).size === loop.length);
' "$tree") || { echo "hostile patterns: kiv failed"; status=1; }
[ "$hostile" = "true loop/self loop/up true" ] || { echo "hostile patterns: got '$hostile'"; status=1; }
[ -n "$package" ] || echo "the npm package glob is not installed: compared with bash only"
exit $status
