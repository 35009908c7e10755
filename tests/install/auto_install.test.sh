#!/usr/bin/env bash
# A program that imports a package no node_modules folder holds, with auto-install turned on: fetched from the registry into the
# cache and loaded from there (with its own dependencies at the ranges it declares), as --install,
# -i, --no-install and kivfig.toml's [install] auto say (nothing is installed unless one asks); versions named in the specifier; a cached
# package used without the registry; a package whose tarball fails its digest or escapes its folder
# is never loaded.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{"left": {"versions": {"1.0.0": {"files": {"index.js": "module.exports = 'left 1';"}},
                       "1.5.0": {"files": {"index.js": "module.exports = 'left 1.5 with ' + require('right');"},
                                 "dependencies": {"right": "^2.0.0"}}},
          "latest": "1.5.0"},
 "right": {"versions": {"2.0.0": {"files": {"index.js": "module.exports = 'right 2';"}},
                        "3.0.0": {"files": {"index.js": "module.exports = 'right 3';"}}},
           "latest": "3.0.0"},
 "@scope/esm": {"version": "1.0.0", "files": {"index.mjs": "export default 'scoped esm';", "sub.mjs": "export const s = 'sub';"},
                "main": "index.mjs"},
 "tampered": {"version": "1.0.0", "files": {"index.js": "module.exports = 'tampered';"}, "integrity": "bad"},
 "escaping": {"version": "1.0.0", "files": {"index.js": "module.exports = 'escaping';"}, "hostile": "dotdot"},
 "scripted": {"version": "1.0.0", "files": {"index.js": "module.exports = 'scripted';"},
              "scripts": {"postinstall": "touch ran-postinstall"}}}
JSON
start_registry "$work/packages.json"

app="$work/app"
mkdir -p "$app"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
cat > "$app/main.mjs" << 'JS'
import left from "left";
import esm from "@scope/esm";
import { s } from "@scope/esm/sub.mjs";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
console.log(left, "|", esm, s, "|", require("left@1.0.0"), "|", require("right@3"), "|", require("scripted"));
JS
installed='left 1.5 with right 2 | scoped esm sub | left 1 | right 3 | scripted'

# Each case: flags | kivfig.toml [install] lines | a node_modules folder beside the program | output.
cases=(
  '|||missing'
  '--install=auto|||installed'
  '--install=auto||node_modules|missing'
  '--no-install|||missing'
  '--install=disable|||missing'
  '||node_modules|missing'
  '-i||node_modules|installed'
  '--install=fallback||node_modules|installed'
  '--install=force||node_modules|installed'
  '|auto = false||missing'
  '|auto = "disable"||missing'
  '|auto = "fallback"|node_modules|installed'
  '|auto = true|node_modules|installed'
  '|auto = "auto"||installed'
  '--install=auto|auto = "disable"||installed'
)
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r flags settings folder wanted <<< "$case"
  n=$((n + 1))
  rm -rf "$app/node_modules" "$app/kivfig.toml" "$KIV_INSTALL_CACHE_DIR"
  [ -n "$folder" ] && mkdir -p "$app/$folder"
  [ -n "$settings" ] && printf '[install]\n%s\n' "$settings" > "$app/kivfig.toml"
  # shellcheck disable=SC2086
  out=$(cd "$app" && "$KIV" $flags main.mjs 2>&1)
  status=$?
  if [ "$wanted" = installed ]; then
    [ "$status" -eq 0 ] && [ "$out" = "$installed" ] || fail "case $n [$flags] [$settings] [$folder]: exit $status: $out"
  else
    [ "$status" -ne 0 ] && [[ "$out" == *"Cannot find package 'left'"* ]] || fail "case $n [$flags] [$settings] [$folder]: exit $status: $out"
  fi
done
rm -rf "$app/node_modules" "$app/kivfig.toml"

# The packages sit in the cache, installed as kiv install would; no lifecycle script ran.
for folder in "left@1.5.0@@" "left@1.0.0@@" "right@2.0.0@@" "right@3.0.0@@" "@scope/esm@1.0.0@@"; do
  ls -d "$KIV_INSTALL_CACHE_DIR/$folder"* > /dev/null 2>&1 || fail "no $folder* folder in the cache"
done
find "$work" -name ran-postinstall | grep -q . && fail "a lifecycle script ran on import"
[ -e "$app/node_modules" ] && fail "the program's folder got a node_modules"

# A bad setting is refused.
printf '[install]\nauto = "yes"\n' > "$app/kivfig.toml"
out=$(cd "$app" && "$KIV" main.mjs 2>&1)
[ $? -ne 0 ] && [[ "$out" == *'Invalid auto install setting, must be one of true, false, or "force" "fallback" "disable"'* ]] \
  || fail "auto = \"yes\": $out"
rm "$app/kivfig.toml"
out=$(cd "$app" && "$KIV" --install=sometimes main.mjs 2>&1)
[ $? -ne 0 ] && [[ "$out" == *'Invalid value for --install: "sometimes"'* ]] || fail "--install=sometimes: $out"

# With the registry gone, what is cached still loads; --prefer-offline takes a cached version that
# fits without asking; a package never fetched is not found, with the reason.
kill "$registry_pid"
wait "$registry_pid" 2> /dev/null
registry_pid=
out=$(cd "$app" && "$KIV" -i --prefer-offline main.mjs 2>&1)
[ "$out" = "$installed" ] || fail "--prefer-offline without the registry: $out"
printf 'console.log(require("right@^2"))\n' > "$app/offline.js"
out=$(cd "$app" && KIV_MANIFEST_CACHE=0 "$KIV" -i --prefer-offline offline.js 2>&1)
[ "$out" = "right 2" ] || fail "--prefer-offline, a range: $out"
printf 'require("never-fetched")\n' > "$app/never.js"
out=$(cd "$app" && "$KIV" -i never.js 2>&1)
[ $? -ne 0 ] && [[ "$out" == *'warn: could not get "never-fetched" from the registry'* && "$out" == *"Cannot find package 'never-fetched'"* ]] \
  || fail "a package the registry cannot be asked for: $out"

# A tarball that fails its digest, or holds a path out of its folder, is refused and not loaded.
start_registry "$work/packages.json"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
# The registry documents on disk name the old registry's tarballs.
find "$KIV_INSTALL_CACHE_DIR" -name '*.npm' -delete
for name in tampered escaping; do
  printf 'console.log(require("%s"))\n' "$name" > "$app/$name.js"
  out=$(cd "$app" && "$KIV" -i "$name.js" 2>&1)
  [ $? -ne 0 ] && [ "$(grep -c "could not install \"$name@1.0.0\"" <<< "$out")" -eq 1 ] || fail "$name: $out"
  ls -d "$KIV_INSTALL_CACHE_DIR/$name@"* > /dev/null 2>&1 && fail "$name: a folder in the cache"
done
find "$work" -name escaped.txt | grep -q . && fail "a tarball wrote outside its folder"

# A version in the specifier under --install=force inside a project is refused.
printf '{"name": "app"}\n' > "$app/package.json"
printf 'console.log(require("left@1.0.0"))\n' > "$app/pinned.js"
out=$(cd "$app" && "$KIV" --install=force pinned.js 2>&1)
[ $? -ne 0 ] && [[ "$out" == *'"left@1.0.0": a version in an import is not installed with --install=force inside a project'* ]] \
  || fail "a pinned version under --install=force in a project: $out"
# The project's declared range wins over the latest version.
printf '{"name": "app", "dependencies": {"right": "^2.0.0"}}\n' > "$app/package.json"
printf 'console.log(require("right"))\n' > "$app/declared.js"
out=$(cd "$app" && "$KIV" -i declared.js 2>&1)
[ "$out" = "right 2" ] || fail "the declared range: $out"

[ "$failures" -eq 0 ] && echo "auto-install: ${#cases[@]} modes, versions, offline use and refused tarballs"
exit $((failures > 0))
