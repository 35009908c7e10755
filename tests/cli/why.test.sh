#!/usr/bin/env bash
# kiv why against a small kiv.lock: dependents as a tree with kinds and ranges, --top, --depth,
# name patterns and version filters, a cycle (c needs a, which needs c: marked, not followed),
# and the errors.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
cd "$work"
sri="sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg=="
printf '{"name": "app", "dependencies": {"a": "^1.0.0"}, "devDependencies": {"b": "~2.0.0"}}\n' > package.json
cat > kiv.lock <<LOCK
{
  "lockfileVersion": 1,
  "workspaces": {
    "": {
      "name": "app",
      "dependencies": { "a": "^1.0.0" },
      "devDependencies": { "b": "~2.0.0" },
    },
  },
  "packages": {
    "a": ["a@1.2.0", "", { "dependencies": { "c": "^3.0.0" } }, "$sri"],
    "b": ["b@2.0.1", "", { "peerDependencies": { "c": ">=3" } }, "$sri"],
    "c": ["c@3.1.0", "", { "dependencies": { "a": "1.x" } }, "$sri"],
    "@types/x": ["@types/x@1.0.0", "", {}, "$sri"],
  }
}
LOCK
out=$("$KIV" why c 2>&1)
expected='c@3.1.0
  ├─ a@1.2.0 (requires ^3.0.0)
  │  ├─ *circular
  │  └─ app@workspace (requires ^1.0.0)
  └─ peer b@2.0.1 (requires >=3)
     └─ dev app@workspace (requires ~2.0.0)'
[ "$out" = "$expected" ] || fail "kiv why c:
$out"
out=$("$KIV" why c --top 2>&1)
[ "$out" = 'c@3.1.0
  ├─ a@1.2.0 (requires ^3.0.0)
  └─ peer b@2.0.1 (requires >=3)' ] || fail "--top: $out"
out=$("$KIV" why c --depth 0 2>&1)
[ "$out" = 'c@3.1.0
  └─ (deeper dependencies hidden)' ] || fail "--depth 0: $out"
out=$("$KIV" why "@types/*" 2>&1)
[ "$out" = '@types/x@1.0.0
  └─ No dependents found' ] || fail "a pattern: $out"
[ "$("$KIV" why "*" | grep -c '^[a-z@]')" -eq 4 ] || fail "* did not list every package"
out=$("$KIV" why a@1 2>&1); [[ "$out" == "a@1.2.0"* ]] || fail "a@1: $out"
out=$("$KIV" why a@2 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$out" = "error: No packages matching 'a@2' found in lockfile" ] || fail "a@2: $status $out"
out=$("$KIV" why a@ 2>&1); status=$?
[ "$status" -eq 1 ] || fail "a@ matched: $out"
out=$("$KIV" why "a*b*c" 2>&1); status=$?
[ "$status" -eq 1 ] || fail "two inner stars matched: $out"
out=$("$KIV" pm why b 2>&1); [[ "$out" == "b@2.0.1"* ]] || fail "pm why: $out"
# Flags it does not take, and a depth that is no number, are refused (as kiv why and kiv pm why).
for row in "why --frobnicate a|unknown option: --frobnicate" "why a -Z|Invalid Argument '-Z'" "pm why --depht 1 a|unknown option: --depht" \
    "why a --depth x|--depth wants a number, not \"x\"" "why a --depth=-1|--depth wants a number, not \"-1\""; do
  read -r -a words <<< "${row%%|*}"
  out=$("$KIV" "${words[@]}" 2>&1); status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"error: ${row#*|}"* ]] || fail "kiv ${row%%|*}: $status $out"
done
out=$("$KIV" why a --depth 1 --top 2>&1) || fail "--depth 1 --top: $out"
out=$("$KIV" why 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Explain why a package is installed"* ]] || fail "why without a query: $status $out"
# pm hash: the lockfile's digest, and the text it digests.
hash=$("$KIV" pm hash 2>&1)
[[ "$hash" =~ ^[0-9A-Fa-f]{16}-[0-9A-Fa-f]{16}-[0-9A-Fa-f]{16}-[0-9A-Fa-f]{16}$ ]] || fail "pm hash: $hash"
text=$("$KIV" pm hash-string 2>&1)
[[ "$text" == *"a@1.2.0"*"c@3.1.0"* ]] || fail "pm hash-string: $text"
rm kiv.lock
out=$("$KIV" pm hash 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Lockfile not found"* ]] || fail "pm hash without a lockfile: $status $out"
out=$("$KIV" why a 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Lockfile not found"* ]] || fail "no lockfile: $status $out"
# A workspace member the root also names is one dependent of it, not two; a member the root only
# lists stays a dependent through its membership.
mkdir -p ws/packages/m ws/packages/n && cd ws
printf '{"name": "root", "version": "1.0.0", "workspaces": ["packages/*"], "dependencies": {"m": "workspace:*"}}\n' > package.json
printf '{"name": "m", "version": "1.0.0", "dependencies": {"n": "workspace:*"}}\n' > packages/m/package.json
printf '{"name": "n", "version": "2.0.0"}\n' > packages/n/package.json
"$KIV" install > /dev/null 2>&1 || fail "workspace install failed"
[ "$("$KIV" why m 2>&1)" = "m@workspace:packages/m
  └─ root@workspace (requires workspace:*)" ] || fail "why m: $("$KIV" why m 2>&1)"
[ "$("$KIV" why n 2>&1)" = "n@workspace:packages/n
  ├─ m@workspace (requires workspace:*)
  │  └─ root@workspace (requires workspace:*)
  └─ root@workspace" ] || fail "why n: $("$KIV" why n 2>&1)"
cd "$work"
echo "kiv why: trees, --top, --depth, patterns and filters"
exit $((failures > 0))
