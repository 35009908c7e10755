#!/usr/bin/env bash
# kiv install and its lockfile: the first install writes kiv.lock; the next installs from it
# without asking the registry (the registry is made unreachable to show it) while package.json
# still matches; --frozen-lockfile refuses one that does not; a damaged kiv.lock is reported and
# replaced by a fresh resolution; a package-lock.json is migrated and saved as kiv.lock. Skips,
# saying why, when the registry cannot be reached.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

registry=$(npm config get registry 2>/dev/null)
if ! command -v npm > /dev/null || [ -z "$registry" ]; then
  echo "skipped: npm is not installed"
  exit 0
fi
if ! timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
  echo "skipped: $registry is not reachable"
  exit 0
fi

app="$work/app"
mkdir -p "$app"
printf '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0"}}\n' > "$app/package.json"
(cd "$app" && "$KIV" install > install.log 2>&1) || { fail "first install failed: $(tail -3 "$app/install.log")"; exit 1; }
[ -f "$app/kiv.lock" ] || { fail "the first install wrote no kiv.lock"; exit 1; }
cp "$app/kiv.lock" "$work/first.lock"
# Every package of the lockfile, as name@version lines.
lockfile_set() { (cd "$1" && "$KIV" pm hash-string) | sed -n '/^-- BEGIN SHA512/,/^-- END/{/^--/!p}'; }
lockfile_set "$app" > "$work/first.set"
[ "$(wc -l < "$work/first.set")" -gt 50 ] || fail "kiv.lock lists $(wc -l < "$work/first.set") packages"

# The registry unreachable: only a lockfile install can succeed.
printf 'registry=http://127.0.0.1:9/\n' > "$app/.npmrc"
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install > again.log 2>&1) || fail "install from kiv.lock asked the registry: $(tail -3 "$app/again.log")"
[ -f "$app/node_modules/express/package.json" ] || fail "install from kiv.lock did not install express"
cmp -s "$app/kiv.lock" "$work/first.lock" || fail "install from kiv.lock rewrote it"
(cd "$app" && "$KIV" install --frozen-lockfile > frozen.log 2>&1) || fail "--frozen-lockfile refused a matching lockfile: $(cat "$app/frozen.log")"

# package.json changed: frozen refuses, a plain install resolves again.
sed -i 's/\^4.21.0/^4.20.0/' "$app/package.json"
out=$(cd "$app" && "$KIV" install --frozen-lockfile 2>&1)
status=$?
if [ "$status" -ne 1 ] || [[ "$out" != *"error: lockfile had changes, but lockfile is frozen"* ]]; then
  fail "--frozen-lockfile with a changed package.json: exit $status, $out"
fi
rm "$app/.npmrc"
(cd "$app" && "$KIV" install > changed.log 2>&1) || fail "install after a change failed: $(tail -3 "$app/changed.log")"
changed=$(diff "$work/first.lock" "$app/kiv.lock" | grep -c '^[<>]')
[ "$changed" -le 4 ] || fail "one changed range changed $changed lines of kiv.lock"

# A damaged kiv.lock is reported, then replaced by a fresh resolution.
head -c 300 "$work/first.lock" > "$app/kiv.lock"
out=$(cd "$app" && "$KIV" install 2>&1)
[[ "$out" == *"kiv.lock"* && "$out" == *"error:"* && "$out" == *"warn: Ignoring lockfile"* ]] || fail "damaged kiv.lock: $out"
(cd "$app" && "$KIV" pm ls > /dev/null 2>&1) || fail "the damaged kiv.lock was not replaced"

# No kiv.lock but npm's lockfile: migrated, installed, saved as kiv.lock with npm's versions.
npm_app="$work/npm-app"
mkdir -p "$npm_app"
cp "$app/package.json" "$npm_app/"
(cd "$npm_app" && npm install --package-lock-only --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > npm.log 2>&1) \
  || fail "npm could not write its lockfile"
lockfile_set "$npm_app" | LC_ALL=C sort > "$work/npm.set"
out=$(cd "$npm_app" && "$KIV" install 2>&1)
[[ "$out" == *"migrated lockfile from package-lock.json"* ]] || fail "install did not migrate package-lock.json: $out"
[ -f "$npm_app/kiv.lock" ] || fail "the migrated lockfile was not saved"
lockfile_set "$npm_app" | LC_ALL=C sort > "$work/saved.set"
cmp -s "$work/npm.set" "$work/saved.set" || fail "kiv.lock after migration names other versions than package-lock.json"
# Overrides and a workspace catalog: kiv.lock records both, installs from them with the registry
# unreachable, and a changed override makes it out of date.
pins="$work/pins"
mkdir -p "$pins/pkgs/a"
printf '{"name": "pins", "private": true, "workspaces": {"packages": ["pkgs/*"], "catalog": {"is-number": "7.0.0"}},
  "dependencies": {"debug": "4.3.4"}, "overrides": {"ms": "2.1.3"}}\n' > "$pins/package.json"
printf '{"name": "a", "version": "1.0.0", "dependencies": {"is-number": "catalog:"}}\n' > "$pins/pkgs/a/package.json"
version_of() { "$KIV" -e "console.log(require('$1/package.json').version)"; }
(cd "$pins" && "$KIV" install > install.log 2>&1) || fail "install with overrides failed: $(tail -3 "$pins/install.log")"
[ "$(cd "$pins" && version_of ms)" = "2.1.3" ] || fail "the override did not force ms 2.1.3: $(cd "$pins" && version_of ms)"
[ "$(cd "$pins" && version_of is-number)" = "7.0.0" ] || fail "catalog: did not install is-number 7.0.0"
grep -q '"overrides": {' "$pins/kiv.lock" && grep -q '"ms": "2.1.3",' "$pins/kiv.lock" || fail "kiv.lock records no override: $(head -30 "$pins/kiv.lock")"
grep -q '"catalog": {' "$pins/kiv.lock" && grep -q '"is-number": "catalog:"' "$pins/kiv.lock" || fail "kiv.lock records no catalog"
# A packed member names the catalog's version, not "catalog:".
(cd "$pins/pkgs/a" && "$KIV" pm pack --quiet > /dev/null 2>&1) || fail "kiv pm pack of a workspace member failed"
packed=$(tar xzOf "$pins/pkgs/a/a-1.0.0.tgz" package/package.json 2>/dev/null)
[[ "$packed" == *'"is-number": "7.0.0"'* ]] || fail "the packed package.json keeps its catalog specifier: $packed"
rm -f "$pins/pkgs/a/a-1.0.0.tgz"
cp "$pins/kiv.lock" "$work/pins.lock"
printf 'registry=http://127.0.0.1:9/\n' > "$pins/.npmrc"
rm -rf "$pins/node_modules"
(cd "$pins" && "$KIV" install --frozen-lockfile > again.log 2>&1) || fail "install from kiv.lock with pins asked the registry: $(tail -3 "$pins/again.log")"
cmp -s "$pins/kiv.lock" "$work/pins.lock" || fail "install from kiv.lock with pins rewrote it"
sed -i 's/"ms": "2.1.3"/"ms": "2.1.2"/' "$pins/package.json"
out=$(cd "$pins" && "$KIV" install --frozen-lockfile 2>&1)
[[ "$out" == *"lockfile had changes, but lockfile is frozen"* ]] || fail "a changed override did not make kiv.lock out of date: $out"
rm "$pins/.npmrc"
(cd "$pins" && "$KIV" install > changed.log 2>&1) || fail "install after an override change failed: $(tail -3 "$pins/changed.log")"
[ "$(cd "$pins" && version_of ms)" = "2.1.2" ] || fail "the changed override did not install ms 2.1.2"
grep -q '"ms": "2.1.2",' "$pins/kiv.lock" || fail "kiv.lock kept the old override"

echo "install with kiv.lock: $(wc -l < "$work/first.set") packages; migration from package-lock.json kept $(wc -l < "$work/npm.set") versions"
exit $((failures > 0))
