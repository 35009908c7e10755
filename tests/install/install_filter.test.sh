#!/usr/bin/env bash
# kiv install --filter: the members a pattern selects (by name glob, "!name", "./folder", "*", as
# kiv run --filter selects them) are installed with what they depend on, members they name
# included; the root's own dependencies only when the root is selected too. The same in both
# layouts, resolving afresh and from kiv.lock; kiv.lock still records the whole workspace, and what
# an earlier install put there for the members left out stays. A filter that selects nothing says
# so. pnpm, in the same run on the same fixture, selects the same members (its "a..." for kiv's
# "a": pnpm leaves a member's member dependencies uninstalled without "...", and always installs
# the root's dependencies, so the root is compared only where kiv selects it).
source "$KIV_TEST_DIR/install_lib.sh"
# The patterns go to the commands unquoted, as words: no file names in their place.
set -f

cat > "$work/packages.json" << 'JSON'
{"rootdep": {"version": "1.0.0"}, "adep": {"version": "1.0.0"}, "bdep": {"version": "1.0.0"},
 "cdep": {"version": "1.0.0"}, "shared": {"version": "1.0.0"}}
JSON
start_registry "$work/packages.json"
registry="$registry/"

# fixture <folder>: the root and three members; a depends on the member b.
fixture() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/packages/a" "$dir/packages/b" "$dir/packages/c"
  printf '{"name": "root", "private": true, "workspaces": ["packages/*"], "dependencies": {"rootdep": "1.0.0"}}\n' > "$dir/package.json"
  printf 'packages:\n  - "packages/*"\n' > "$dir/pnpm-workspace.yaml"
  printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
  printf '{"name": "a", "version": "1.0.0", "dependencies": {"adep": "1.0.0", "b": "workspace:*"}}\n' > "$dir/packages/a/package.json"
  printf '{"name": "b", "version": "1.0.0", "dependencies": {"bdep": "1.0.0", "shared": "1.0.0"}}\n' > "$dir/packages/b/package.json"
  printf '{"name": "c", "version": "1.0.0", "dependencies": {"cdep": "1.0.0", "shared": "1.0.0"}}\n' > "$dir/packages/c/package.json"
}

# installed <folder> [root]: the packages (root only when asked) whose every dependency Node's
# lookup finds from their folder, in a line (a member whose dependencies are only partly found,
# through what others hoisted, is not).
installed() {
  node -e '
    const fs = require("fs"), path = require("path");
    const root = fs.realpathSync(process.argv[1]);
    const folders = (process.argv[2] ? ["."] : []).concat(["packages/a", "packages/b", "packages/c"]);
    const out = [];
    for (const folder of folders) {
      const json = JSON.parse(fs.readFileSync(path.join(root, folder, "package.json"), "utf8"));
      const names = Object.keys(json.dependencies || {});
      let found = 0;
      for (const name of names) {
        for (let dir = path.join(root, folder); ; dir = path.dirname(dir)) {
          if (fs.existsSync(path.join(dir, "node_modules", name, "package.json"))) { found++; break; }
          if (dir === root) break;
        }
      }
      if (found === names.length) out.push(json.name);
    }
    console.log(out.join(" "));' "$1" "${2:-}"
}

# Each case: kiv's patterns | pnpm's | the members installed | whether the root's are.
cases=(
  "a|a...|a b|no"
  "b|b|b|no"
  "!a|!a|b c|yes"
  "./packages/c|./packages/c|c|no"
  "*|*|a b c|yes"
  "root|root||yes"
  "a --filter ./packages/c|a... --filter ./packages/c|a b c|no"
  "!!c|c|c|no"
)
for linker in hoisted isolated; do
  for case in "${cases[@]}"; do
    IFS='|' read -r patterns pnpm_patterns members root <<< "$case"
    wanted="$([ "$root" = yes ] && echo "root ")$members"
    wanted=${wanted% }
    dir=$work/kiv
    fixture "$dir"
    # shellcheck disable=SC2086
    out=$(cd "$dir" && "$KIV" install --linker=$linker --filter $patterns 2>&1) || { fail "$linker --filter $patterns: $out"; continue; }
    got=$(installed "$dir" root)
    [ "$got" = "$wanted" ] || fail "$linker --filter $patterns installed [$got], wanted [$wanted]"
    [ ! -e "$dir/node_modules/c" ] || [[ " $members " == *" c "* ]] || fail "$linker --filter $patterns linked c"
    # kiv.lock records the whole workspace, as an unfiltered install writes it.
    rm -rf "$work/full" && cp -r "$dir" "$work/full" && rm -rf "$work/full/node_modules" "$work/full/packages"/*/node_modules "$work/full/kiv.lock"
    (cd "$work/full" && "$KIV" install --linker=$linker > /dev/null 2>&1) || fail "unfiltered install failed"
    cmp -s "$dir/kiv.lock" "$work/full/kiv.lock" || fail "$linker --filter $patterns: kiv.lock differs from the unfiltered one:
$(diff "$dir/kiv.lock" "$work/full/kiv.lock")"
    # From kiv.lock: the same selection.
    rm -rf "$dir/node_modules" "$dir/packages"/*/node_modules
    # shellcheck disable=SC2086
    out=$(cd "$dir" && "$KIV" install --frozen-lockfile --linker=$linker --filter $patterns 2>&1) || { fail "$linker --filter $patterns from kiv.lock: $out"; continue; }
    got=$(installed "$dir" root)
    [ "$got" = "$wanted" ] || fail "$linker --filter $patterns from kiv.lock installed [$got], wanted [$wanted]"
  done

  # After a whole install, a filtered one leaves the other members' packages in place.
  dir=$work/kiv
  fixture "$dir"
  (cd "$dir" && "$KIV" install --linker=$linker > /dev/null 2>&1) || fail "$linker: whole install failed"
  out=$(cd "$dir" && "$KIV" install --linker=$linker --filter b 2>&1) || fail "$linker: --filter b after a whole install: $out"
  got=$(installed "$dir" root)
  [ "$got" = "root a b c" ] || fail "$linker: --filter b after a whole install left [$got]"
done

# Path patterns are found from where the command starts.
dir=$work/kiv
fixture "$dir"
out=$(cd "$dir/packages" && "$KIV" install --filter ./c 2>&1) || fail "--filter ./c from packages/: $out"
[ "$(installed "$dir" root)" = "c" ] || fail "--filter ./c from packages/ installed [$(installed "$dir" root)]"

# Nothing selected: said, nothing installed, exit 0 (as pnpm).
fixture "$dir"
out=$(cd "$dir" && "$KIV" install --filter nothing-here 2>&1) || fail "a filter that selects nothing failed: $out"
[[ "$out" == *"No projects matched the filters in \"$dir\""* ]] || fail "a filter that selects nothing: $out"
[ ! -e "$dir/node_modules" ] || fail "a filter that selects nothing installed: $(ls "$dir/node_modules")"

# --filter is for a plain install only.
refused=(
  "add|shared --filter a|does not go with packages to add"
  "remove|rootdep --filter a|does not go with kiv remove"
  "install|--filter|--filter needs a value"
)
for case in "${refused[@]}"; do
  IFS='|' read -r command words message <<< "$case"
  fixture "$dir"
  # shellcheck disable=SC2086
  out=$(cd "$dir" && "$KIV" $command $words 2>&1) && fail "kiv $command $words was taken: $out"
  [[ "$out" == *"$message"* ]] || fail "kiv $command $words: $out"
  [ "$(cat "$dir/package.json")" = '{"name": "root", "private": true, "workspaces": ["packages/*"], "dependencies": {"rootdep": "1.0.0"}}' ] \
    || fail "kiv $command $words changed package.json"
done

# pnpm on the same fixture (its isolated layout; its hoisted one puts every package at the top).
pnpm=${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules/pnpm/bin/pnpm.cjs
if [ -z "${KIV_NPM_LOCKFILE_TOOLS_DIR:-}" ] || [ ! -f "$pnpm" ]; then
  echo "skipped the comparison with pnpm: pnpm is not installed (scripts/setup installs it)"
else
  for case in "${cases[@]}"; do
    IFS='|' read -r patterns pnpm_patterns members root <<< "$case"
    dir=$work/pnpm
    fixture "$dir"
    # shellcheck disable=SC2086
    out=$(cd "$dir" && node "$pnpm" install --filter $pnpm_patterns --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" \
      --ignore-scripts --reporter=silent 2>&1) || { fail "pnpm --filter $pnpm_patterns: $out"; continue; }
    if [ "$root" = yes ]; then got=$(installed "$dir" root); wanted="root $members"; else got=$(installed "$dir"); wanted=$members; fi
    wanted=${wanted% }
    [ "$got" = "$wanted" ] || fail "pnpm --filter $pnpm_patterns installed [$got] where kiv --filter $patterns installs [$wanted]"
  done
  fixture "$dir"
  out=$(cd "$dir" && node "$pnpm" install --filter nothing-here --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" 2>&1)
  [[ "$out" == *"No projects matched the filters in \"$dir\""* ]] || fail "pnpm on a filter that selects nothing: $out"
fi

[ "$failures" -eq 0 ] || exit 1
echo ok
