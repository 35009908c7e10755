#!/usr/bin/env bash
# A workspace declared only in pnpm-workspace.yaml, with no pnpm-lock.yaml and no "workspaces" in
# package.json: its "packages" globs (an exclusion among them), a literal folder, its catalog and a
# named catalog. In both layouts every member (and the root) sees what pnpm 9 links for the same
# fixture in the same run (skipped, saying why, without pnpm); package.json is never rewritten; an
# install from a member folder, a frozen install and `kiv run --filter` read the same workspace;
# a "workspaces" field of package.json wins over the YAML.
source "$KIV_TEST_DIR/install_lib.sh"

printf '%s\n' '{"plain": {"versions": {"1.0.0": {"version": "1.0.0", "files": {"index.js": "module.exports = 1;\n"}},
                          "2.0.0": {"version": "2.0.0", "files": {"index.js": "module.exports = 2;\n"}}}, "latest": "2.0.0"}}' > "$work/packages.json"
start_registry "$work/packages.json"
registry="$registry/"

fixture() {
  local dir=$1
  mkdir -p "$dir/packages/a" "$dir/packages/b" "$dir/packages/legacy" "$dir/apps/web"
  printf '{"name": "root", "private": true, "dependencies": {"a": "workspace:*"}}\n' > "$dir/package.json"
  printf 'packages:\n  - "packages/*"\n  - "!packages/legacy"\n  - apps/web\ncatalog:\n  plain: ^1.0.0\ncatalogs:\n  next:\n    plain: ^2.0.0\n' > "$dir/pnpm-workspace.yaml"
  printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
  printf '{"name": "a", "version": "1.0.0", "dependencies": {"b": "workspace:^", "plain": "catalog:"}, "scripts": {"hello": "echo hello from a"}}\n' > "$dir/packages/a/package.json"
  printf '{"name": "b", "version": "1.2.0", "scripts": {"hello": "echo hello from b"}}\n' > "$dir/packages/b/package.json"
  printf '{"name": "legacy", "version": "0.0.1", "dependencies": {"nowhere": "9.9.9"}}\n' > "$dir/packages/legacy/package.json"
  printf '{"name": "web", "version": "0.1.0", "dependencies": {"a": "workspace:*", "plain": "catalog:next"}}\n' > "$dir/apps/web/package.json"
}

# The members whose lookups are compared: packages/legacy is excluded from the workspace.
members=". packages/a packages/b apps/web"

expected='. a -> packages/a
packages/a b -> packages/b
packages/a plain -> registry 1.0.0
apps/web a -> packages/a
apps/web plain -> registry 2.0.0'

for linker in hoisted isolated; do
  dir=$work/kiv-$linker
  fixture "$dir"
  before=$(cat "$dir/package.json")
  out=$(cd "$dir" && "$KIV" install --linker=$linker 2>&1)
  [ $? -eq 0 ] || { fail "$linker install failed: $out"; continue; }
  got=$(seen "$dir")
  [ "$got" = "$expected" ] || fail "$linker: the members see other packages:
$got"
  [ "$(cat "$dir/package.json")" = "$before" ] || fail "$linker: package.json was rewritten: $(cat "$dir/package.json")"
  [ ! -e "$dir/node_modules/legacy" ] && [ ! -e "$dir/node_modules/nowhere" ] || fail "$linker: the excluded folder was installed"
  out=$(cd "$dir" && "$KIV" install --frozen-lockfile --linker=$linker 2>&1) || fail "$linker: frozen install failed: $out"
done

dir=$work/kiv-hoisted
grep -q '"packages/a": {' "$dir/kiv.lock" && grep -q '"apps/web": {' "$dir/kiv.lock" || fail "kiv.lock lacks the members: $(cat "$dir/kiv.lock")"
grep -q '"next": {' "$dir/kiv.lock" || fail "kiv.lock lacks the named catalog: $(cat "$dir/kiv.lock")"

# From a member's folder the install is the workspace's.
rm -rf "$dir/node_modules" "$dir/kiv.lock"
out=$(cd "$dir/apps/web" && "$KIV" install 2>&1) || fail "install from a member failed: $out"
[ -f "$dir/kiv.lock" ] && [ ! -e "$dir/apps/web/kiv.lock" ] || fail "install from a member did not save the workspace's lockfile"
got=$(seen "$dir")
[ "$got" = "$expected" ] || fail "install from a member: the members see other packages:
$got"

# The script runner takes the same members.
out=$(cd "$dir" && "$KIV" run --filter '*' hello 2>&1)
case $out in *"hello from a"*"hello from b"*|*"hello from b"*"hello from a"*) ;; *) fail "run --filter does not reach the members: $out" ;; esac

# package.json's own "workspaces" wins.
own=$work/own
fixture "$own"
printf '{"name": "root", "private": true, "workspaces": ["packages/b"]}\n' > "$own/package.json"
out=$(cd "$own" && "$KIV" install 2>&1) || fail "install with package.json workspaces failed: $out"
[ -L "$own/node_modules/b" ] && [ ! -e "$own/node_modules/a" ] || fail "the YAML's members were taken over package.json's: $(ls "$own/node_modules" 2>&1)"

# pnpm on the same fixture, in the same run.
links_like_pnpm

[ "$failures" -eq 0 ] || exit 1
echo ok
