#!/usr/bin/env bash
# kiv update beside npm update on the same locked project: every dependency, one named dependency
# (the others keep their locked versions), and --latest (ranges rewritten in their own style);
# the installed trees must be equal. Then the refusals: unknown flags, names package.json does not
# declare, a registry that is gone. Needs the public registry for the comparisons.
set -uo pipefail
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# Bad input needs no registry.
mkdir -p "$work/bad"
printf '{"name": "bad", "dependencies": {"left-pad": "^1.0.0"}}\n' > "$work/bad/package.json"
printf 'registry=http://127.0.0.1:9/\n' > "$work/bad/.npmrc"
check_refusal() { # label, expected text, arguments...
  local label=$1 expected=$2
  shift 2
  out=$(cd "$work/bad" && timeout 60 "$KIV" update "$@" 2>&1)
  status=$?
  [ "$status" = 1 ] || fail "$label: exit $status: $out"
  [[ "$out" == *"$expected"* ]] || fail "$label: $out"
}
check_refusal "an unknown flag" "unknown option for kiv update: --bogus" --bogus
check_refusal "a name not in package.json" '"nope" is not a dependency in' nope
check_refusal "a registry that is gone" "left-pad" --latest
check_refusal "a registry that is gone (ranges)" "left-pad"
[ ! -e "$work/bad/node_modules" ] || fail "a failed update installed something"
grep -q '"\^1.0.0"' "$work/bad/package.json" || fail "a failed update changed package.json: $(cat "$work/bad/package.json")"

source "$KIV_TEST_DIR/npm_registry.sh"
npm_registry_or_exit
npm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/kiv/npm-reference-cache"
mkdir -p "$npm_cache" 2> /dev/null || npm_cache="$work/npm-cache"
npm_flags=(--ignore-scripts --no-audit --no-fund --cache "$npm_cache")

# Each case: locked at old exact versions, then package.json asks for ranges (npm's lockfile and
# kiv's are made from the exact versions first).
locked='{"name": "app", "version": "1.0.0", "dependencies": {"debug": "3.0.0", "ms": "2.0.0"}, "devDependencies": {"semver": "5.0.0"}}'
ranged='{
  "name": "app",
  "version": "1.0.0",
  "dependencies": {
    "debug": "^3.0.0",
    "ms": "~2.0.0"
  },
  "devDependencies": {
    "semver": ">=5.0.0 <5.5.0"
  }
}'
# label | kiv arguments | npm arguments
cases=(
  "all|update|update"
  "named|update debug|update debug"
  "latest|update --latest|install debug@latest ms@latest semver@latest"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label kiv_args npm_args <<< "$row"
  for side in kiv npm; do
    mkdir -p "$work/$label-$side"
    printf '%s\n' "$locked" > "$work/$label-$side/package.json"
  done
  (cd "$work/$label-npm" && npm install "${npm_flags[@]}" > npm.log 2>&1) || { fail "$label: npm install: $(tail -3 "$work/$label-npm/npm.log")"; continue; }
  (cd "$work/$label-kiv" && "$KIV" install > kiv.log 2>&1) || { fail "$label: kiv install: $(tail -3 "$work/$label-kiv/kiv.log")"; continue; }
  for side in kiv npm; do
    printf '%s\n' "$ranged" > "$work/$label-$side/package.json"
  done
  # shellcheck disable=SC2086
  (cd "$work/$label-npm" && npm $npm_args "${npm_flags[@]}" > npm.log 2>&1) || { fail "$label: npm $npm_args: $(tail -3 "$work/$label-npm/npm.log")"; continue; }
  # shellcheck disable=SC2086
  (cd "$work/$label-kiv" && "$KIV" $kiv_args > kiv.log 2>&1) || { fail "$label: kiv $kiv_args: $(tail -3 "$work/$label-kiv/kiv.log")"; continue; }
  node "$KIV_TEST_DIR/installed_tree.js" "$work/$label-npm" > "$work/$label.npm.tree"
  node "$KIV_TEST_DIR/installed_tree.js" "$work/$label-kiv" > "$work/$label.kiv.tree"
  diff "$work/$label.npm.tree" "$work/$label.kiv.tree" > "$work/$label.diff" || fail "$label: kiv $kiv_args differs from npm $npm_args:
$(cat "$work/$label.diff")"
  grep -q '"debug"' "$work/$label-kiv/kiv.lock" || fail "$label: kiv.lock was not written"
done

# --latest keeps each range's operator; npm's install of @latest writes carets, so the ranges are
# checked against what kiv's rule gives.
latest_of() { npm view "$1" version 2> /dev/null; }
want_debug="^$(latest_of debug)" want_ms="~$(latest_of ms)" want_semver=">=$(latest_of semver)"
got=$(node -e 'const p = require(process.argv[1]); console.log(p.dependencies.debug, p.dependencies.ms, p.devDependencies.semver)' "$work/latest-kiv/package.json")
[ "$got" = "$want_debug $want_ms $want_semver" ] || fail "--latest ranges: $got, not $want_debug $want_ms $want_semver"
# --latest --dry-run lists the new ranges and writes nothing.
cp "$work/all-kiv/package.json" "$work/all.package.before"
out=$(cd "$work/all-kiv" && "$KIV" update --latest --dry-run 2>&1)
[[ "$out" == *"→ Would update debug from ^3.0.0 to $want_debug (dependencies)"*"Dry run: nothing changed"* ]] || fail "--latest --dry-run: $out"
cmp -s "$work/all.package.before" "$work/all-kiv/package.json" || fail "--latest --dry-run changed package.json"
# Up to date already: a second update changes nothing in package.json or kiv.lock.
cp "$work/all-kiv/kiv.lock" "$work/all.lock.before"
(cd "$work/all-kiv" && "$KIV" update > /dev/null 2>&1) || fail "a second kiv update failed"
cmp -s "$work/all.lock.before" "$work/all-kiv/kiv.lock" || fail "a second kiv update changed kiv.lock"
echo "kiv update: ${#cases[@]} cases equal npm's trees"
exit $((failures > 0))
