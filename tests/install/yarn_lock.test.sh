#!/usr/bin/env bash
# The lockfile in yarn.lock v1 form: `kiv install --yarn` writes yarn.lock, `kiv kiv.lockb` prints
# the folder's lockfile in that form and `kiv kiv.lockb --hash` its meta hash. The text is the one
# yarn 1 writes for the same project on the same registry (its #sha1 URL fragments and our hash
# comment aside), and yarn --frozen-lockfile installs from ours without changing it.
source "$KIV_TEST_DIR/install_lib.sh"
# Two ranges of one package, a scoped name, an alias, a range yarn quotes, and the three
# dependency groups a block lists.
cat > "$work/packages.json" <<'JSON'
{
  "base": {"versions": {"1.0.0": {"version": "1.0.0"}, "1.2.0": {"version": "1.2.0"}}, "latest": "1.2.0"},
  "left": {"version": "2.0.0", "dependencies": {"base": "~1.2.0", "@scope/util": "^3.0.0"}},
  "right": {"version": "1.1.0", "dependencies": {"base": "^1.0.0"}},
  "@scope/util": {"version": "3.4.5"},
  "ranged": {"version": "0.9.0", "dependencies": {"base": ">=1.0.0 <2"}}
}
JSON
start_registry "$work/packages.json"
project() { # folder
  mkdir -p "$1"
  printf 'registry=%s/\n' "$registry" > "$1/.npmrc"
  printf '{"name": "app", "version": "1.0.0", "dependencies": {"left": "^2.0.0", "right": "1.1.0", "other-name": "npm:ranged@0.9.0"}, "devDependencies": {"@scope/util": "3.4.5"}}\n' > "$1/package.json"
}
app="$work/app"
project "$app"
(cd "$app" && "$KIV" install --yarn > install.log 2>&1) || fail "install --yarn: $(cat "$app/install.log")"
[ -f "$app/yarn.lock" ] || fail "install --yarn wrote no yarn.lock"
[ "$(stat -c %a "$app/yarn.lock" 2>/dev/null)" = 644 ] || fail "yarn.lock mode $(stat -c %a "$app/yarn.lock")"
printed=$(cd "$work" && "$KIV" app/kiv.lockb)
[ "$printed" = "$(cat "$app/yarn.lock")" ] || fail "kiv app/kiv.lockb prints other text than yarn.lock: $printed"
# Absolute paths and other names in the folder print the same lockfile, from anywhere.
[ "$(cd / && "$KIV" "$app/missing.lockb")" = "$printed" ] || fail "absolute path printed another lockfile"
hash=$(cd "$app" && "$KIV" pm hash)
[[ "$printed" == *"# kiv ./kiv.lockb --hash: $hash"* ]] || fail "header hash is not pm hash ($hash)"
# Our yarn.lock migrated back to a binary lockfile prints the same text; --hash reads the file's
# stored hash.
binary="$work/binary"
project "$binary"
cp "$app/yarn.lock" "$binary/"
(cd "$binary" && "$KIV" pm migrate --lockb > migrate.log 2>&1) || fail "migrate --lockb: $(cat "$binary/migrate.log")"
[ "$(cd "$binary" && "$KIV" ./kiv.lockb)" = "$printed" ] || fail "kiv.lockb prints differently"
[ "$(cd "$binary" && "$KIV" ./kiv.lockb --hash)" = "$hash" ] || fail "--hash: $(cd "$binary" && "$KIV" ./kiv.lockb --hash 2>&1)"
out=$(cd "$work" && "$KIV" ./nothing/kiv.lockb 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == "lockfile not found: $work/nothing/kiv.lockb" ]] || fail "no lockfile: $status $out"
mkdir -p "$work/bad" && echo '{"lockfileVersion": 99}' > "$work/bad/kiv.lock"
out=$(cd "$work/bad" && "$KIV" kiv.lockb 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == "error parsing lockfile: "* ]] || fail "bad lockfile: $status $out"
out=$(cd "$work" && "$KIV" missing.lockb --hash 2>&1); status=$?
[ "$status" = 1 ] && [[ "$out" == *"failed to open lockfile"* ]] || fail "--hash of a missing file: $status $out"

yarn=${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules/yarn/bin/yarn.js
if [ ! -f "$yarn" ] || ! command -v node > /dev/null; then
  echo "skipped the comparison with yarn: yarn is not installed (scripts/setup installs it)"
  exit $((failures > 0))
fi
theirs="$work/theirs"
project "$theirs"
(cd "$theirs" && YARN_CACHE_FOLDER="$work/yarn-cache" timeout 120 node "$yarn" install --no-progress --ignore-scripts --registry "$registry" > yarn.log 2>&1) \
  || fail "yarn install: $(cat "$theirs/yarn.log")"
normal() { sed -e 's/#[^"]*"$/"/' -e '/^# kiv /d' "$1"; }
diff <(normal "$theirs/yarn.lock") <(normal "$app/yarn.lock") || fail "yarn.lock differs from yarn's (< yarn, > kiv)"
# yarn installs from ours and keeps it.
frozen="$work/frozen"
project "$frozen"
cp "$app/yarn.lock" "$frozen/yarn.lock"
(cd "$frozen" && YARN_CACHE_FOLDER="$work/yarn-cache" timeout 120 node "$yarn" install --frozen-lockfile --no-progress --ignore-scripts --registry "$registry" > yarn.log 2>&1) \
  || fail "yarn --frozen-lockfile refused our yarn.lock: $(cat "$frozen/yarn.log")"
cmp -s "$frozen/yarn.lock" "$app/yarn.lock" || fail "yarn changed our yarn.lock"
[ -f "$frozen/node_modules/other-name/package.json" ] || fail "yarn did not install the alias from our yarn.lock"
exit $((failures > 0))
