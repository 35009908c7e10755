#!/usr/bin/env bash
# A pnpm workspace with catalogs and overrides, installed by pnpm 9 from a local registry, then by
# kiv from pnpm-lock.yaml: the "catalog:" ranges resolve to what pnpm chose, the overrides hold,
# package.json takes the settings pnpm keeps in pnpm-workspace.yaml and in its "pnpm" section, and
# a frozen install from the saved kiv.lock installs the same again. A catalog entry missing from
# pnpm-lock.yaml is a clear error.
source "$KIV_TEST_DIR/install_lib.sh"
pnpm="${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules/.bin/pnpm"
if [ ! -x "$pnpm" ]; then
  echo "skipped: pnpm is not set up (scripts/setup installs it)"
  exit 0
fi
cat > "$work/packages.json" <<'JSON'
{
  "plain": {"versions": {"1.0.0": {}, "1.2.0": {}, "2.0.0": {}}, "latest": "2.0.0"},
  "multi": {"versions": {"1.0.0": {}, "1.1.0": {}}, "latest": "1.1.0"},
  "dep-x": {"versions": {"1.0.0": {}, "1.5.0": {}}, "latest": "1.5.0"},
  "uses-x": {"version": "1.0.0", "dependencies": {"dep-x": "^1.0.0"}}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app/packages/a"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
cat > "$app/package.json" <<'JSON'
{
  "name": "root",
  "private": true,
  "dependencies": {"plain": "catalog:", "uses-x": "1.0.0"},
  "pnpm": {"overrides": {"dep-x": "1.0.0"}, "onlyBuiltDependencies": []}
}
JSON
printf '{"name": "a", "version": "1.0.0", "bin": {"a-tool": "tool.js"}, "dependencies": {"multi": "catalog:team", "plain": "catalog:default"}}\n' > "$app/packages/a/package.json"
printf '#!/usr/bin/env node\nconsole.log("a-tool")\n' > "$app/packages/a/tool.js"
cat > "$app/pnpm-workspace.yaml" <<'YAML'
packages:
  - packages/*
catalog:
  plain: ^1.0.0
catalogs:
  team:
    multi: 1.0.0
YAML
(cd "$app" && "$pnpm" install --ignore-scripts --node-linker=hoisted --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" > pnpm.log 2>&1) \
  || { fail "pnpm install failed: $(tail -5 "$app/pnpm.log")"; exit 1; }
# What is installed: the path and name@version of every package folder.
installed() {
  (cd "$1" && node -e '
    const fs = require("fs"), path = require("path"), out = [];
    const walk = dir => { for (const name of fs.readdirSync(dir)) {
      if (name.startsWith(".")) continue;
      const at = path.join(dir, name);
      if (name.startsWith("@")) { walk(at); continue; }
      // Members: kiv links each at the top, pnpm only where something depends on it.
      if (fs.lstatSync(at).isSymbolicLink()) continue;
      const json = JSON.parse(fs.readFileSync(path.join(at, "package.json")));
      out.push(path.relative("node_modules", at) + " " + json.name + "@" + json.version);
      if (fs.existsSync(path.join(at, "node_modules"))) walk(path.join(at, "node_modules"));
    } };
    walk("node_modules"); console.log(out.sort().join("\n"));')
}
installed "$app" > "$work/pnpm.tree"
grep -qx "plain plain@1.2.0" "$work/pnpm.tree" && grep -qx "dep-x dep-x@1.0.0" "$work/pnpm.tree" && grep -qx "multi multi@1.0.0" "$work/pnpm.tree" \
  || fail "pnpm's own tree is not the one this test expects: $(cat "$work/pnpm.tree")"
cp "$app/pnpm-lock.yaml" "$work/pnpm-lock.yaml"
cp "$app/package.json" "$work/package.json"

# Migration, frozen: exactly pnpm's versions.
rm -rf "$app/node_modules" "$app/packages/a/node_modules"
(cd "$app" && "$KIV" install --frozen-lockfile > kiv.log 2>&1) || fail "frozen install from pnpm-lock.yaml failed: $(tail -5 "$app/kiv.log")"
grep -q "migrated lockfile from pnpm-lock.yaml" "$app/kiv.log" || fail "no migration: $(cat "$app/kiv.log")"
installed "$app" > "$work/kiv.tree"
diff "$work/pnpm.tree" "$work/kiv.tree" > "$work/tree.diff" || fail "kiv installed another tree than pnpm: $(cat "$work/tree.diff")"
# package.json now holds pnpm's settings where kiv reads them; the rest of the "pnpm" section stays.
node -e '
  const p = JSON.parse(require("fs").readFileSync(process.argv[1]));
  const want = {packages: ["packages/*"], catalog: {plain: "^1.0.0"}, catalogs: {team: {multi: "1.0.0"}}};
  const problems = [];
  if (JSON.stringify(p.workspaces) !== JSON.stringify(want)) problems.push("workspaces " + JSON.stringify(p.workspaces));
  if (JSON.stringify(p.overrides) !== JSON.stringify({"dep-x": "1.0.0"})) problems.push("overrides " + JSON.stringify(p.overrides));
  if (JSON.stringify(p.pnpm) !== JSON.stringify({onlyBuiltDependencies: []})) problems.push("pnpm " + JSON.stringify(p.pnpm));
  if (JSON.stringify(p.dependencies) !== JSON.stringify({plain: "catalog:", "uses-x": "1.0.0"})) problems.push("dependencies " + JSON.stringify(p.dependencies));
  if (problems.length) { console.log(problems.join("; ")); process.exit(1); }' "$app/package.json" \
  || fail "package.json after the import: $(cat "$app/package.json")"
[ -f "$app/pnpm-workspace.yaml" ] || fail "pnpm-workspace.yaml was removed"
[ ! -f "$app/kiv.lock" ] || fail "a frozen install saved kiv.lock"
# A plain install migrates again (package.json already holds the settings) and saves kiv.lock.
cp "$app/package.json" "$work/updated.json"
(cd "$app" && "$KIV" install > saved.log 2>&1) || fail "install from pnpm-lock.yaml failed: $(tail -5 "$app/saved.log")"
cmp -s "$app/package.json" "$work/updated.json" || fail "a second import changed package.json again: $(diff "$work/updated.json" "$app/package.json")"
grep -q '"plain": "\^1.0.0"' "$app/kiv.lock" && grep -q '"dep-x": "1.0.0"' "$app/kiv.lock" || fail "kiv.lock lacks the catalog or the override: $(head -40 "$app/kiv.lock")"
# kiv.lock stands for the new package.json: frozen again, and a plain install changes nothing.
cp "$app/kiv.lock" "$work/kiv.lock"
rm -rf "$app/node_modules" "$app/packages/a/node_modules"
(cd "$app" && "$KIV" install --frozen-lockfile > again.log 2>&1) || fail "frozen install from kiv.lock failed: $(tail -5 "$app/again.log")"
installed "$app" > "$work/again.tree"
diff "$work/pnpm.tree" "$work/again.tree" > /dev/null || fail "the install from kiv.lock differs from pnpm's: $(diff "$work/pnpm.tree" "$work/again.tree")"
(cd "$app" && "$KIV" install > plain.log 2>&1) || fail "plain install failed: $(tail -5 "$app/plain.log")"
cmp -s "$app/kiv.lock" "$work/kiv.lock" || fail "a plain install changed kiv.lock: $(diff "$work/kiv.lock" "$app/kiv.lock")"
# The member's executables are recorded; once they change the lockfile is out of date.
grep -q '"a-tool": "tool.js",' "$app/kiv.lock" || fail "kiv.lock lacks the member's bin: $(head -30 "$app/kiv.lock")"
[ "$("$app/node_modules/.bin/a-tool")" = a-tool ] || fail "the member's executable is not linked"
sed -i 's/"a-tool"/"a-cmd"/' "$app/packages/a/package.json"
out=$(cd "$app" && "$KIV" install --frozen-lockfile 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"lockfile had changes"* ]] || fail "a changed member bin under --frozen-lockfile: $status $out"
(cd "$app" && "$KIV" install > bin.log 2>&1) || fail "install after the bin change failed: $(tail -5 "$app/bin.log")"
grep -q '"a-cmd": "tool.js",' "$app/kiv.lock" && [ -e "$app/node_modules/.bin/a-cmd" ] || fail "the changed member bin: $(grep -A3 '"bin"' "$app/kiv.lock")"
sed -i 's/"a-cmd"/"a-tool"/' "$app/packages/a/package.json"

# A "catalog:" dependency whose catalog lacks the entry: the import names both.
rm -f "$app/kiv.lock"
cp "$work/package.json" "$app/package.json"
sed '/^catalogs:/,/^[a-z]/{/multi:/,/version:/d}' "$work/pnpm-lock.yaml" > "$app/pnpm-lock.yaml"
out=$(cd "$app" && "$KIV" install --frozen-lockfile 2>&1)
[[ "$out" == *"catalog 'team' missing entry for dependency 'multi'"* ]] || fail "missing catalog entry: $out"
cmp -s "$app/package.json" "$work/package.json" || fail "a failed import changed package.json"
echo "pnpm settings: catalogs and overrides read, package.json updated, pnpm's versions installed"
exit $((failures > 0))
