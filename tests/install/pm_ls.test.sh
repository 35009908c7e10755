#!/usr/bin/env bash
# kiv pm ls after an install from a registry on loopback: the folder, the package count and the
# root's dependencies (aliases by the name they are installed under); --all with each package's
# own dependencies below it, one shown twice marked deduped, a cycle cut the same way; the same
# packages npm ls --all shows.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{
  "leaf": {"version": "1.0.0"},
  "mid": {"version": "2.0.0", "dependencies": {"leaf": "^1.0.0", "loop-b": "1.0.0"}},
  "loop-a": {"version": "1.0.0", "dependencies": {"loop-b": "1.0.0"}},
  "loop-b": {"version": "1.0.0", "dependencies": {"loop-a": "1.0.0"}},
  "top": {"version": "3.1.0", "dependencies": {"mid": "^2.0.0", "leaf": "1.0.0"}},
  "devtool": {"version": "0.5.0"}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app"
printf '{"name": "app", "version": "1.0.0", "dependencies": {"top": "^3.0.0", "renamed": "npm:leaf@1.0.0"}, "devDependencies": {"devtool": "0.5.0"}}\n' > "$app/package.json"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
(cd "$app" && "$KIV" install > install.log 2>&1) || { fail "install failed: $(tail -3 "$app/install.log")"; exit 1; }
real=$(cd "$app" && pwd -P)

out=$(cd "$app" && "$KIV" pm ls 2>&1)
expected="$real node_modules (6)
├── devtool@0.5.0
├── renamed@1.0.0
└── top@3.1.0"
[ "$out" = "$expected" ] || fail "pm ls:
$out"
out=$(cd "$app" && "$KIV" pm list --all 2>&1)
expected="$real node_modules (6)
├── devtool@0.5.0
├── renamed@1.0.0
└── top@3.1.0
    ├── leaf@1.0.0
    └── mid@2.0.0
        ├── leaf@1.0.0
        └── loop-b@1.0.0
            └── loop-a@1.0.0
                └── loop-b@1.0.0 deduped"
[ "$out" = "$expected" ] || fail "pm ls --all:
$out"

# The packages npm ls --all names for the same project, by the names they are installed under.
if command -v npm > /dev/null; then
  (cd "$app" && npm ls --all --json 2> /dev/null) | node -e '
    const walk = (deps) => Object.entries(deps || {}).flatMap(([name, d]) => [name + "@" + d.version, ...walk(d.dependencies)]);
    console.log([...new Set(walk(JSON.parse(require("fs").readFileSync(0, "utf8")).dependencies))].join("\n"))' | LC_ALL=C sort > "$work/npm.set"
  (cd "$app" && "$KIV" pm ls --all) | sed -n '2,$s/^[│├└─ ]*\([^ ]*\).*/\1/p' | LC_ALL=C sort -u > "$work/kiv.set"
  cmp -s "$work/npm.set" "$work/kiv.set" || fail "pm ls --all names other packages than npm ls --all: $(diff "$work/npm.set" "$work/kiv.set" | tr '\n' ' ')"
fi
[ "$failures" -eq 0 ] && echo "pm ls: the root's dependencies, and with --all the whole tree, as npm ls shows them"
exit $((failures > 0))
