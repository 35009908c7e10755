#!/usr/bin/env bash
# The isolated layout's global store (KIV_INSTALL_GLOBAL_STORE, kivfig.toml's install.globalStore):
# packages without lifecycle scripts go once into the cache's links folder, named after what they
# reach, and every project links to them; two projects with the same packages share each entry,
# one whose package sees another version of a dependency gets an entry of its own; a package with
# a postinstall script (and what depends on it) stays in the project and its script runs; "0"
# overrides the file; the hoisted layout and the default leave the cache's links folder alone;
# --force fills an entry again in place.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "right": {"versions": {"1.0.0": {"files": {"index.js": "module.exports = 'right1';\n"}},
                         "2.0.0": {"files": {"index.js": "module.exports = 'right2';\n"}}}, "latest": "1.0.0"},
  "left": {"version": "1.0.0", "dependencies": {"right": "*"}, "files": {"index.js": "module.exports = 'left+' + require('right');\n"}},
  "@scope/top": {"version": "2.0.0", "dependencies": {"left": "1.0.0"}, "files": {"index.js": "module.exports = require('left');\n"}},
  "builder": {"version": "1.0.0", "dependencies": {"right": "1.0.0"}, "scripts": {"postinstall": "echo built > built.txt"},
              "files": {"index.js": "module.exports = require('right');\n"}}
}
JSON
start_registry "$work/packages.json"
links="$work/cache/links"

# project <folder> [json of extra package.json fields]
project() {
  mkdir -p "$work/$1"
  printf 'registry=%s/\n' "$registry" > "$work/$1/.npmrc"
  printf '{"name": "%s", "dependencies": {"@scope/top": "2.0.0", "builder": "1.0.0"}, "trustedDependencies": ["builder"]%s}\n' "$1" "${2:-}" > "$work/$1/package.json"
}
run() { # <folder> <script>
  (cd "$work/$1" && "$KIV" -e "$2")
}

project one
project two
project other ', "overrides": {"right": "2.0.0"}'
for name in one two other; do
  (cd "$work/$name" && KIV_INSTALL_GLOBAL_STORE=1 "$KIV" install --linker isolated > install.log 2>&1) || fail "$name: $(tail -3 "$work/$name/install.log")"
done
where() { # <folder> <package>: the real folder the project's top-level link reaches
  realpath "$work/$1/node_modules/$2"
}
[[ "$(where one @scope/top)" == "$links/@scope+top@2.0.0-"????????????????"/node_modules/@scope/top" ]] || fail "@scope/top is not in the global store: $(where one @scope/top)"
[ "$(where one @scope/top)" = "$(where two @scope/top)" ] || fail "two projects with the same packages do not share: $(where two @scope/top)"
[ "$(where other @scope/top)" != "$(where one @scope/top)" ] || fail "a package that sees another right shares the entry"
[ "$(run one 'console.log(require("@scope/top"))')" = "left+right1" ] || fail "one: $(run one 'console.log(require("@scope/top"))' 2>&1)"
[ "$(run other 'console.log(require("@scope/top"))')" = "left+right2" ] || fail "other: $(run other 'console.log(require("@scope/top"))' 2>&1)"
# The package with a script stays in the project, its script ran there, and it reaches the shared right.
[ "$(where one builder)" = "$work/one/node_modules/.kiv/builder@1.0.0/node_modules/builder" ] || fail "builder: $(where one builder)"
[ "$(cat "$work/one/node_modules/builder/built.txt" 2>/dev/null)" = built ] || fail "builder's script did not run"
[ "$(run one 'console.log(require("builder"))')" = right1 ] || fail "builder: $(run one 'console.log(require("builder"))' 2>&1)"
ls "$links" | grep -q '^builder' && fail "a package with a script went into the global store"
# Links from the project into the store are absolute: the project may move.
mv "$work/one" "$work/moved"
[ "$(run moved 'console.log(require("@scope/top"))')" = "left+right1" ] || fail "after a move: $(run moved 'console.log(require("@scope/top"))' 2>&1)"
mv "$work/moved" "$work/one"
# Nothing of a fill is left under a temporary name.
ls -a "$links" | grep -q '\.tmp-' && fail "temporary folders left: $(ls -a "$links")"

# --force fills an entry again in place; the other project keeps working meanwhile and after.
entry=$(dirname "$(dirname "$(where one @scope/top)")")
rm -f "$entry/node_modules/@scope/top/index.js"
(cd "$work/one" && KIV_INSTALL_GLOBAL_STORE=1 "$KIV" install --linker isolated --force > install.log 2>&1) || fail "--force: $(tail -3 "$work/one/install.log")"
[ "$(run two 'console.log(require("@scope/top"))')" = "left+right1" ] || fail "--force did not mend the entry"

# kivfig.toml turns it on; "0" in the environment turns it off again; the default is off.
project file
printf '[install]\nglobalStore = true\nlinker = "isolated"\n' > "$work/file/kivfig.toml"
(cd "$work/file" && "$KIV" install > install.log 2>&1) || fail "file: $(tail -3 "$work/file/install.log")"
[[ "$(where file @scope/top)" == "$links/"* ]] || fail "kivfig.toml's globalStore is not followed: $(where file @scope/top)"
(cd "$work/file" && KIV_INSTALL_GLOBAL_STORE=0 "$KIV" install > install.log 2>&1) || fail "file, 0: $(tail -3 "$work/file/install.log")"
[ "$(where file @scope/top)" = "$work/file/node_modules/.kiv/@scope+top@2.0.0/node_modules/@scope/top" ] || fail "KIV_INSTALL_GLOBAL_STORE=0: $(where file @scope/top)"
[ "$(run file 'console.log(require("@scope/top"))')" = "left+right1" ] || fail "file, local again: $(run file 'console.log(require("@scope/top"))' 2>&1)"
rm -rf "$links"
project plain
(cd "$work/plain" && "$KIV" install --linker isolated > install.log 2>&1 && KIV_INSTALL_GLOBAL_STORE=1 "$KIV" install --linker hoisted >> install.log 2>&1) \
  || fail "plain: $(tail -3 "$work/plain/install.log")"
[ ! -e "$links" ] || fail "the default isolated install or a hoisted one used the global store: $(ls "$links")"
[ -f "$work/plain/node_modules/@scope/top/package.json" ] && [ ! -L "$work/plain/node_modules/@scope/top" ] || fail "hoisted: not a folder of its own"

[ "$failures" -eq 0 ] || exit 1
echo ok
