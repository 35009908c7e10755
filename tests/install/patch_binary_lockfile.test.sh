#!/usr/bin/env bash
# A project kept on kiv.lockb records its patched packages there as kiv.lock does: an install
# from the binary lockfile (frozen, with an empty cache) applies them, and converting it to
# kiv.lock keeps them under their "name@version" and "name" keys.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "lib": {"version": "1.0.0", "files": {"index.js": "module.exports = 'original';\n"}},
  "other": {"version": "3.1.0", "files": {"index.js": "module.exports = 'plain';\n"}}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app/patches"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
printf '{"name": "app", "dependencies": {"lib": "1.0.0", "other": "3.1.0"}}\n' > "$app/package.json"
# The binary lockfile comes from npm's, which knows no patches.
cat > "$app/package-lock.json" <<JSON
{"name": "app", "lockfileVersion": 3, "requires": true, "packages": {
  "": {"name": "app", "dependencies": {"lib": "1.0.0", "other": "3.1.0"}},
  "node_modules/lib": {"version": "1.0.0", "resolved": "$registry/lib/-/lib-1.0.0.tgz"},
  "node_modules/other": {"version": "3.1.0", "resolved": "$registry/other/-/other-3.1.0.tgz"}}}
JSON
(cd "$app" && "$KIV" pm migrate --lockb > migrate.log 2>&1) || fail "migrate --lockb failed: $(cat "$app/migrate.log")"
rm "$app/package-lock.json"
[ -f "$app/kiv.lockb" ] || fail "no kiv.lockb"

patch_of() { # file, old text, new text
  printf 'diff --git a/index.js b/index.js\n--- a/index.js\n+++ b/index.js\n@@ -1 +1 @@\n-module.exports = %s;\n+module.exports = %s;\n' "$2" "$3" > "$app/patches/$1"
}
patch_of lib@1.0.0.patch "'original'" "'patched'"
patch_of other.patch "'plain'" "'patched too'"
printf '{"name": "app", "dependencies": {"lib": "1.0.0", "other": "3.1.0"}, "patchedDependencies": {"lib@1.0.0": "patches/lib@1.0.0.patch", "other": "patches/other.patch"}}\n' > "$app/package.json"
value() { (cd "$app" && "$KIV" -e "console.log(require('$1'))"); }
check() {
  [ "$(value lib)" = patched ] && [ "$(value other)" = "patched too" ] || fail "$1: lib is '$(value lib)', other is '$(value other)'"
}

(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install with new patches failed: $(tail -3 "$app/install.log")"
check "after adding the patches"
[ -f "$app/kiv.lockb" ] && [ ! -f "$app/kiv.lock" ] || fail "the project left kiv.lockb: $(ls "$app")"
grep -q pAtChEdD "$app/kiv.lockb" && grep -q 'patches/lib@1.0.0.patch' "$app/kiv.lockb" || fail "kiv.lockb records no patch"

# The lockfile stands for package.json as it is: a frozen install from it, with nothing cached.
rm -rf "$app/node_modules" "$work/cache"
out=$(cd "$app" && "$KIV" install --frozen-lockfile 2>&1) || fail "frozen install from kiv.lockb failed: $out"
check "frozen, from kiv.lockb"
rm -rf "$app/node_modules"
out=$(cd "$app" && "$KIV" install --linker=isolated 2>&1) || fail "isolated install from kiv.lockb failed: $out"
check "isolated, from kiv.lockb"

# A changed patch path is a change to the lockfile.
mv "$app/patches/other.patch" "$app/patches/other-moved.patch"
sed -i 's|patches/other.patch|patches/other-moved.patch|' "$app/package.json"
out=$(cd "$app" && "$KIV" install --frozen-lockfile 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"lockfile had changes"* ]] || fail "a moved patch under --frozen-lockfile: $status $out"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install with the moved patch failed: $(tail -3 "$app/install.log")"
grep -q 'patches/other-moved.patch' "$app/kiv.lockb" || fail "kiv.lockb keeps the old patch path"

# Converted to kiv.lock (kiv.lockb removed), the patches keep their keys.
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install --save-text-lockfile > install.log 2>&1) || fail "install --save-text-lockfile failed: $(tail -3 "$app/install.log")"
[ -f "$app/kiv.lock" ] || fail "not converted: $(ls "$app")"
# The text lockfile replaces the binary one: a kiv.lockb left beside it would be read by nothing.
[ ! -e "$app/kiv.lockb" ] || fail "kiv.lockb kept beside kiv.lock"
grep -q '"lib@1.0.0": "patches/lib@1.0.0.patch",' "$app/kiv.lock" && grep -q '"other": "patches/other-moved.patch",' "$app/kiv.lock" \
  || fail "kiv.lock: $(cat "$app/kiv.lock")"
check "converted to kiv.lock"
echo "kiv.lockb: patched packages recorded, read back and applied"
exit $((failures > 0))
