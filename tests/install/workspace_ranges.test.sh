#!/usr/bin/env bash
# "workspace:" ranges between a project's members: "*", "^", "~", exact versions and ranges,
# folders ("workspace:../d") and aliases ("workspace:c@*"). Every member (and the root) sees
# the member each of its dependencies names, in both layouts, as pnpm links them for the same
# fixture in the same run (skipped, saying why, when pnpm is not installed); kiv.lock and kiv.lockb
# record the links and install them again (frozen) until a member's version changes; a range no
# member satisfies, an unknown name or folder and a bad range are refused naming the dependency,
# its range and who asks for it; packed for publishing, each range becomes the version it stands for.
source "$KIV_TEST_DIR/install_lib.sh"

printf '{"plain": {"version": "1.0.0", "files": {"index.js": "module.exports = 42;\\n"}}}\n' > "$work/packages.json"
start_registry "$work/packages.json"
registry="$registry/"

# fixture <folder>: the root, four members and one registry package.
fixture() {
  local dir=$1
  mkdir -p "$dir/packages/a" "$dir/packages/b" "$dir/packages/c" "$dir/packages/d"
  printf '{"name": "root", "private": true, "workspaces": ["packages/*"], "dependencies": {"a": "workspace:*"}}\n' > "$dir/package.json"
  printf 'packages:\n  - "packages/*"\n' > "$dir/pnpm-workspace.yaml"
  printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
  printf '{"name": "a", "version": "1.0.0", "dependencies": {"b": "workspace:^", "cc": "workspace:c@*", "d": "workspace:../d", "plain": "^1.0.0"}}\n' > "$dir/packages/a/package.json"
  printf '{"name": "b", "version": "1.2.0", "dependencies": {"c": "workspace:~"}, "peerDependencies": {"d": "workspace:>=0.1.0"}}\n' > "$dir/packages/b/package.json"
  printf '{"name": "c", "version": "2.0.0-beta.1"}\n' > "$dir/packages/c/package.json"
  printf '{"name": "d", "version": "0.1.0", "devDependencies": {"b": "workspace:1.2.0", "c": "workspace:^2.0.0-beta.0"}}\n' > "$dir/packages/d/package.json"
}


expected='. a -> packages/a
packages/a b -> packages/b
packages/a cc -> packages/c
packages/a d -> packages/d
packages/a plain -> registry 1.0.0
packages/b c -> packages/c
packages/b d -> packages/d
packages/d b -> packages/b
packages/d c -> packages/c'

for linker in hoisted isolated; do
  dir=$work/kiv-$linker
  fixture "$dir"
  out=$(cd "$dir" && "$KIV" install --linker=$linker 2>&1)
  [ $? -eq 0 ] || { fail "$linker install failed: $out"; continue; }
  got=$(seen "$dir")
  [ "$got" = "$expected" ] || fail "$linker: the members see other packages:
$got"
done

dir=$work/kiv-hoisted
grep -q '"cc": \["c@workspace:packages/c"\]' "$dir/kiv.lock" || fail "kiv.lock does not record the alias: $(cat "$dir/kiv.lock")"
grep -q '"d": "workspace:../d"' "$dir/kiv.lock" || fail "kiv.lock does not keep the specifier as written"
# Installed again from kiv.lock, frozen: the same links.
rm -rf "$dir/node_modules"
out=$(cd "$dir" && "$KIV" install --frozen-lockfile 2>&1) || fail "install from kiv.lock failed: $out"
[ "$(seen "$dir")" = "$expected" ] || fail "from kiv.lock: $(seen "$dir")"
# A member that moves out of a range another one asks for: kiv.lock no longer stands for the
# project, and the range is checked again.
sed -i 's/"version": "1.2.0"/"version": "2.0.0"/' "$dir/packages/b/package.json"
out=$(cd "$dir" && "$KIV" install --frozen-lockfile 2>&1) && fail "a frozen install took a member's new version: $out"
out=$(cd "$dir" && "$KIV" install 2>&1) && fail "an install took b@2.0.0 for workspace:1.2.0: $out"
[[ "$out" == *'No workspace package satisfies "b@workspace:1.2.0" (a dependency of packages/d): packages/b is b@2.0.0'* ]] \
  || fail "a member's new version: $out"
sed -i 's/"version": "2.0.0"/"version": "1.2.0"/' "$dir/packages/b/package.json"
# A project on kiv.lockb (begun from an empty npm lockfile) records the same and installs from it.
binary=$work/kiv-binary
fixture "$binary"
printf '{"name": "root", "lockfileVersion": 3, "requires": true, "packages": {"": {"name": "root"}}}\n' > "$binary/package-lock.json"
(cd "$binary" && "$KIV" pm migrate --lockb > /dev/null 2>&1 && rm package-lock.json && "$KIV" install > /dev/null 2>&1) \
  || fail "install onto kiv.lockb failed"
[ -f "$binary/kiv.lockb" ] && [ ! -f "$binary/kiv.lock" ] || fail "the project left kiv.lockb: $(ls "$binary")"
rm -rf "$binary/node_modules"
out=$(cd "$binary" && "$KIV" install --frozen-lockfile 2>&1) || fail "install from kiv.lockb failed: $out"
[ "$(seen "$binary")" = "$expected" ] || fail "from kiv.lockb: $(seen "$binary")"

# Started inside a member, install and add work on the workspace: its root's kiv.lock, the same
# one an install from the root writes; an added "workspace:" range is recorded there.
member_run=$work/kiv-member
fixture "$member_run"
(cd "$member_run/packages/c" && "$KIV" install > /dev/null 2>&1) || fail "install inside a member failed"
[ ! -e "$member_run/packages/c/kiv.lock" ] && cmp -s "$member_run/kiv.lock" "$work/kiv-isolated/kiv.lock" \
  || fail "install inside a member: $(ls "$member_run" "$member_run/packages/c")"
out=$(cd "$member_run/packages/c" && "$KIV" add 'd@workspace:^' 2>&1) || fail "add inside a member failed: $out"
grep -A6 '"packages/c"' "$member_run/kiv.lock" | grep -q '"d": "workspace:^"' || fail "kiv.lock misses the added range: $(cat "$member_run/kiv.lock")"
out=$(cd "$member_run" && "$KIV" install --frozen-lockfile 2>&1) || fail "frozen install after add inside a member: $out"

# Packed for publishing, the ranges become the versions they stand for; an alias of a member
# becomes an npm alias of it (as pnpm packs them).
packed_ranges() { # folder of the packed member, archive name
  tar xzf "$1/$2" -O package/package.json | node -e '
    const json = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const out = {};
    for (const group of ["dependencies", "devDependencies", "peerDependencies"])
      for (const [name, range] of Object.entries(json[group] || {}).sort()) out[group + " " + name] = range;
    console.log(JSON.stringify(out));'
}
packed_wanted='{"dependencies b":"^1.2.0","dependencies cc":"npm:c@2.0.0-beta.1","dependencies d":"0.1.0","dependencies plain":"^1.0.0"}'
(cd "$work/kiv-hoisted/packages/a" && "$KIV" pm pack --quiet > /dev/null 2>&1) || fail "kiv pm pack of member a failed"
got=$(packed_ranges "$work/kiv-hoisted/packages/a" a-1.0.0.tgz)
[ "$got" = "$packed_wanted" ] || fail "member a packed with the ranges $got"

# Refused ranges, one per case: the dependency member c lists, and what the message must hold.
refused=(
  '"b": "workspace:^2.0.0"|No workspace package satisfies "b@workspace:^2.0.0" (a dependency of packages/c): packages/b is b@1.2.0'
  '"zz": "workspace:*"|Workspace dependency "zz@workspace:*" (a dependency of packages/c) not found: no workspace package is named "zz"'
  '"q": "workspace:zz@^1"|no workspace package is named "zz"'
  '"q": "workspace:../nope"|not found: no workspace package is in packages/nope'
  '"b": "workspace:not a range!"|Invalid workspace range "b@workspace:not a range!" (a dependency of packages/c)'
)
for case in "${refused[@]}"; do
  dependency=${case%%|*}
  message=${case#*|}
  bad=$work/bad
  rm -rf "$bad"
  fixture "$bad"
  printf '{"name": "c", "version": "2.0.0", "dependencies": {%s}}\n' "$dependency" > "$bad/packages/c/package.json"
  out=$(cd "$bad" && "$KIV" install 2>&1)
  status=$?
  if [ $status -eq 0 ] || [[ "$out" != *"$message"* ]]; then
    fail "{$dependency}: exit $status, wanted a failure saying: $message
$out"
  fi
  [ ! -e "$bad/kiv.lock" ] || fail "{$dependency}: a refused install wrote kiv.lock"
done

# pnpm on the same fixture, in the same run.
if links_like_pnpm; then
  (cd "$work/pnpm-hoisted/packages/a" && node "$pnpm" pack > /dev/null 2>&1) || fail "pnpm pack of member a failed"
  got=$(packed_ranges "$work/pnpm-hoisted/packages/a" a-1.0.0.tgz)
  [ "$got" = "$packed_wanted" ] || fail "pnpm packs member a with other ranges: $got"
  # pnpm refuses the same ranges.
  for case in "${refused[@]:0:3}"; do
    dependency=${case%%|*}
    bad=$work/pnpm-bad
    rm -rf "$bad"
    fixture "$bad"
    printf '{"name": "c", "version": "2.0.0", "dependencies": {%s}}\n' "$dependency" > "$bad/packages/c/package.json"
    (cd "$bad" && node "$pnpm" install --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" --reporter=silent > /dev/null 2>&1) \
      && fail "pnpm accepts {$dependency}, which kiv refuses"
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo ok
