#!/usr/bin/env bash
# kiv outdated beside npm outdated on the same installed project: the same packages with the same
# current, wanted (Update) and latest versions; name patterns; a workspace column with
# --recursive; a member's own dependencies in its folder; nothing at all when everything is current. Needs the registry.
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
if ! command -v npm > /dev/null || ! timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
  echo "skipped: $registry is not reachable"
  exit 0
fi
app="$work/app"
mkdir -p "$app/packages/w"
printf '{"name": "app", "workspaces": ["packages/*"], "dependencies": {"debug": "^3.0.0", "ms": "2.0.0"}, "devDependencies": {"is-number": "^6"}}\n' > "$app/package.json"
printf '{"name": "w", "version": "1.0.0", "dependencies": {"semver": "^6.0.0"}}\n' > "$app/packages/w/package.json"
(cd "$app" && "$KIV" install > install.log 2>&1) || { fail "install failed: $(tail -3 "$app/install.log")"; exit 1; }

# Rows as "name current update latest", sorted, against npm's view of the root.
kiv_rows() { sed -n 's/^| \([^ ]*\)\( ([a-z]*)\)\? *| \([^ ]*\) *| \([^ ]*\) *| \([^ ]*\) *|.*/\1 \3 \4 \5/p' | grep -v '^Package ' | LC_ALL=C sort; }
(cd "$app" && "$KIV" outdated) > "$work/kiv.txt" 2>&1
kiv_rows < "$work/kiv.txt" > "$work/kiv.rows"
(cd "$app" && npm outdated --json 2>/dev/null) | python3 -c '
import json, sys
data = json.load(sys.stdin)
for name, info in sorted(data.items()):
    if info.get("dependent") == "app":
        print(name, info["current"], info["wanted"], info["latest"])' | LC_ALL=C sort > "$work/npm.rows"
[ -s "$work/npm.rows" ] || fail "npm outdated listed nothing"
cmp -s "$work/kiv.rows" "$work/npm.rows" || fail "kiv outdated differs from npm outdated:
$(diff "$work/npm.rows" "$work/kiv.rows")"
grep -q '^| is-number (dev) ' "$work/kiv.txt" || fail "the dev suffix: $(cat "$work/kiv.txt")"

rows=$(cd "$app" && "$KIV" outdated '!ms' | kiv_rows | cut -d' ' -f1 | tr '\n' ' ')
[ "$rows" = "debug is-number " ] || fail "!ms: $rows"
rows=$(cd "$app" && "$KIV" outdated 'de*' | kiv_rows | cut -d' ' -f1 | tr '\n' ' ')
[ "$rows" = "debug " ] || fail "de*: $rows"
out=$(cd "$app" && "$KIV" outdated "" 2>&1)
[ -z "$out" ] || fail "an empty pattern printed: $out"
out=$(cd "$app" && "$KIV" outdated --recursive 2>&1)
[[ "$out" == *"Workspace"* && "$out" == *"| semver "*"| w "* ]] || fail "--recursive: $out"

# In the member's folder: the workspace's lockfile, the member's own dependencies, as npm shows them there.
rows=$(cd "$app/packages/w" && "$KIV" outdated 2>&1 | kiv_rows | cut -d' ' -f1 | tr '\n' ' ')
npm_rows=$(cd "$app/packages/w" && npm outdated --json 2>/dev/null | python3 -c 'import json, sys; print(" ".join(sorted(json.load(sys.stdin))) + " ")')
[ "$rows" = "semver " ] && [ "$rows" = "$npm_rows" ] || fail "in the member: kiv '$rows', npm '$npm_rows'"

current="$work/current"
mkdir -p "$current"
printf '{"name": "c", "dependencies": {"ms": "latest"}}\n' > "$current/package.json"
(cd "$current" && "$KIV" install > /dev/null 2>&1)
out=$(cd "$current" && "$KIV" outdated 2>&1)
[ -z "$out" ] || fail "an up-to-date project printed: $out"
echo "kiv outdated: $(wc -l < "$work/npm.rows") rows equal npm outdated's"
exit $((failures > 0))
