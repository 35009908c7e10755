#!/usr/bin/env bash
# kiv patch / kiv patch --commit against a local registry: the package is made editable without
# touching the cache, the edits become patches/<name>@<version>.patch recorded in package.json and
# kiv.lock, and installs (fresh, from the lockfile, with the isolated layout) apply it; patches
# that leave the package folder or do not apply are refused. A name is looked up in the lockfile:
# with two versions installed, the version picks the folder (a nested one too) and without one
# the versions are listed; a lockfile of an unrelated project above is not consulted; a package of
# the shared global store is not prepared, nor is a linked folder outside the project.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "lib": {"version": "1.0.0", "files": {"index.js": "module.exports = 'original';\n", "old.js": "gone\n", "tail.txt": "no newline"}},
  "@scope/pkg": {"version": "2.0.0", "files": {"index.js": "module.exports = 1;\n"}},
  "multi": {"versions": {"1.0.0": {"files": {"index.js": "module.exports = 1;\n"}}, "2.0.0": {"files": {"index.js": "module.exports = 2;\n"}}}, "latest": "2.0.0"},
  "holder": {"version": "1.0.0", "dependencies": {"multi": "2.0.0"}}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
printf '{"name": "app", "dependencies": {"lib": "1.0.0", "@scope/pkg": "2.0.0"}}\n' > "$app/package.json"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install failed: $(tail -3 "$app/install.log")"
run() { (cd "$app" && node -e "$1"); }
value() { (cd "$app" && "$KIV" -e "console.log(require('$1'))"); }

out=$(cd "$app" && "$KIV" patch lib 2>&1) || fail "kiv patch failed: $out"
[[ "$out" == *"kiv patch --commit 'node_modules/lib'"* ]] || fail "the instructions: $out"
[ "$(stat -c %h "$app/node_modules/lib/index.js")" = 1 ] || fail "the file to edit still shares the cache's"
printf "module.exports = 'patched';\n" > "$app/node_modules/lib/index.js"
rm "$app/node_modules/lib/old.js"
printf 'made\n' > "$app/node_modules/lib/new.js"
printf 'no newline, edited' > "$app/node_modules/lib/tail.txt"
out=$(cd "$app" && "$KIV" patch --commit node_modules/lib 2>&1) || fail "kiv patch --commit failed: $out"
patch="$app/patches/lib@1.0.0.patch"
[ -f "$patch" ] || fail "no patch file"
grep -q '^diff --git a/index.js b/index.js$' "$patch" && grep -q '^diff --git a/new.js b/new.js$' "$patch" \
  && grep -q '^deleted file mode' "$patch" || fail "the patch: $(cat "$patch")"
[ "$("$KIV" -e 'console.log(JSON.stringify(require(process.argv[1]).patchedDependencies))' "$app/package.json")" = '{"lib@1.0.0":"patches/lib@1.0.0.patch"}' ] \
  || fail "package.json: $(cat "$app/package.json")"
grep -q '"patchedDependencies": {' "$app/kiv.lock" && grep -q '"lib@1.0.0": "patches/lib@1.0.0.patch",' "$app/kiv.lock" \
  || fail "kiv.lock records no patch: $(cat "$app/kiv.lock")"
# The cache keeps the published files; the patched copy sits beside them.
grep -qs original "$work/cache"/lib@1.0.0@*@@@1/index.js || fail "the cache's unpatched copy changed"
ls -d "$work/cache"/lib@1.0.0@*@@@1_patch_hash=* > /dev/null 2>&1 || fail "no patched folder in the cache: $(ls "$work/cache")"

check_patched() {
  [ "$(value lib)" = patched ] || fail "$1: lib is not patched"
  [ ! -e "$app/node_modules/lib/old.js" ] || fail "$1: the deleted file is there"
  [ "$(cat "$app/node_modules/lib/new.js" 2>/dev/null)" = made ] || fail "$1: the new file is missing"
  [ "$(cat "$app/node_modules/lib/tail.txt")" = "no newline, edited" ] && [ -z "$(tail -c 1 "$app/node_modules/lib/tail.txt" | tr -d -c '\n')" ] \
    || fail "$1: tail.txt: $(od -c "$app/node_modules/lib/tail.txt" | head -2)"
}
check_patched "after commit"
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install from kiv.lock failed: $(tail -3 "$app/install.log")"
check_patched "from kiv.lock"
rm -rf "$app/node_modules" "$work/cache"
(cd "$app" && "$KIV" install --linker=isolated > install.log 2>&1) || fail "isolated install failed: $(tail -3 "$app/install.log")"
check_patched "isolated, empty cache"
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "reinstall failed"

# A scoped package's patch file name; a patch dropped from package.json is undone at the next install.
(cd "$app" && "$KIV" patch @scope/pkg > /dev/null 2>&1) || fail "kiv patch of a scoped package failed"
printf 'module.exports = 2;\n' > "$app/node_modules/@scope/pkg/index.js"
(cd "$app" && "$KIV" patch-commit node_modules/@scope/pkg > /dev/null 2>&1) || fail "kiv patch-commit failed"
[ -f "$app/patches/@scope+pkg@2.0.0.patch" ] || fail "scoped patch file: $(ls "$app/patches")"
[ "$(value @scope/pkg)" = 2 ] || fail "the scoped package is not patched"
printf '{"name": "app", "dependencies": {"lib": "1.0.0", "@scope/pkg": "2.0.0"}, "patchedDependencies": {"lib@1.0.0": "patches/lib@1.0.0.patch"}}\n' > "$app/package.json"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install without the scoped patch failed"
[ "$(value @scope/pkg)" = 1 ] || fail "the dropped patch still applies"
! grep -q 'scope+pkg' "$app/kiv.lock" || fail "kiv.lock keeps the dropped patch"

# Patches that would write outside the package, or do not match, fail the install.
cases=(
  "escape|diff --git a/../../outside.js b/../../outside.js
new file mode 100644
--- /dev/null
+++ b/../../outside.js
@@ -0,0 +1 @@
+x|leaves the package folder"
  "absolute|diff --git a/index.js b/index.js
--- a//tmp/kiv-patch-escape.js
+++ b//tmp/kiv-patch-escape.js
@@ -1 +1 @@
-a
+b|leaves the package folder"
  "mismatch|diff --git a/index.js b/index.js
--- a/index.js
+++ b/index.js
@@ -1 +1 @@
-module.exports = 'something else';
+module.exports = 'x';|does not match"
  "counts|diff --git a/index.js b/index.js
--- a/index.js
+++ b/index.js
@@ -1,3 +1 @@
-module.exports = 'original';|line counts"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r label body expected <<< "$(printf '%s' "$entry" | tr '\n' '\036')"
  body=$(printf '%s' "$body" | tr '\036' '\n')
  expected=$(printf '%s' "$expected" | tr -d '\036')
  printf '%s\n' "$body" > "$app/patches/bad.patch"
  printf '{"name": "app", "dependencies": {"lib": "1.0.0"}, "patchedDependencies": {"lib@1.0.0": "patches/bad.patch"}}\n' > "$app/package.json"
  out=$(cd "$app" && "$KIV" install 2>&1); status=$?
  [ -n "$expected" ] && [ "$status" -ne 0 ] && [[ "$out" == *"$expected"* ]] || fail "$label: $status $out"
done
[ ! -e "$work/outside.js" ] && [ ! -e "$app/outside.js" ] && [ ! -e /tmp/kiv-patch-escape.js ] || fail "a patch wrote outside the package"
out=$(cd "$app" && "$KIV" patch --commit ../.. 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"inside node_modules"* ]] || fail "commit of a folder outside node_modules: $status $out"
out=$(cd "$app" && "$KIV" patch --commit node_modules/lib --patches-dir ../outside 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"inside the project"* ]] && [ ! -e "$work/outside" ] || fail "a patches folder outside the project: $status $out"
# Names looked up in the lockfile.
two="$work/two"
mkdir -p "$two"
printf 'registry=%s/\n' "$registry" > "$two/.npmrc"
printf '{"name": "two", "dependencies": {"multi": "1.0.0", "holder": "1.0.0", "lib": "1.0.0"}}\n' > "$two/package.json"
(cd "$two" && "$KIV" install > install.log 2>&1) || fail "install of two: $(tail -3 "$two/install.log")"
out=$(cd "$two" && "$KIV" patch multi 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"error: Found multiple versions of multi, please specify a precise version from the following list:"$'\n'"  multi@1.0.0"$'\n'"  multi@2.0.0"* ]] \
  || fail "patch of two versions: $status $out"
out=$(cd "$two" && "$KIV" patch multi@2.0.0 2>&1) || fail "patch multi@2.0.0: $out"
[[ "$out" == *"kiv patch --commit 'node_modules/holder/node_modules/multi'"* ]] || fail "patch multi@2.0.0 chose: $out"
out=$(cd "$two" && "$KIV" patch nothere 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"error: package nothere not found"* ]] || fail "patch of a missing package: $status $out"
# A project without a lockfile inside another project's folder: the lockfile above is not its own.
inner="$two/inner"
mkdir -p "$inner/node_modules/solo"
printf '{"name": "inner", "dependencies": {"solo": "1.0.0"}}\n' > "$inner/package.json"
printf '{"name": "solo", "version": "1.0.0"}\n' > "$inner/node_modules/solo/package.json"
out=$(cd "$inner" && "$KIV" patch solo 2>&1) || fail "patch in a project below another's lockfile: $out"
[[ "$out" == *"kiv patch --commit 'node_modules/solo'"* ]] || fail "patch solo below another project chose: $out"
rm -rf "$two/node_modules"
(cd "$two" && KIV_INSTALL_GLOBAL_STORE=1 "$KIV" install --linker isolated > install.log 2>&1) || fail "global install of two: $(tail -3 "$two/install.log")"
out=$(cd "$two" && "$KIV" patch lib 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"is in the global store"* ]] || fail "patch of a global-store package: $status $out"
# A link out of the project that is no store's (a file: folder, a kiv link) is not taken for one.
linked="$work/linked"
mkdir -p "$work/ext" "$linked"
printf '{"name": "ext", "version": "1.0.0"}\n' > "$work/ext/package.json"
printf '{"name": "linked", "dependencies": {"ext": "file:../ext"}}\n' > "$linked/package.json"
(cd "$linked" && "$KIV" install > install.log 2>&1) || fail "install of a file: folder: $(tail -3 "$linked/install.log")"
[ -L "$linked/node_modules/ext" ] || fail "the file: folder is no link: $(ls -l "$linked/node_modules")"
out=$(cd "$linked" && "$KIV" patch ext 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"is a link to $work/ext, outside the project"* ]] && [[ "$out" != *"global store"* ]] \
  || fail "patch of a linked folder: $status $out"
echo "kiv patch: edits committed as a patch and applied by installs"
exit $((failures > 0))
