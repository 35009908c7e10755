#!/usr/bin/env bash
# kiv info (and kiv pm view) beside npm view on the same registry: a version, a dotted property,
# the versions list and the dist-tags equal npm's; the summary names the package; a missing
# package fails. Needs the registry.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1 npm_config_cache="$work/npm-cache"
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
same() {
  local what=$1 ours=$2 theirs=$3
  [ "$ours" = "$theirs" ] || fail "$what: kiv gave $ours, npm gave $theirs"
}
same "version" "$("$KIV" info ms version)" "$(npm view ms version)"
same "dist.tarball" "$("$KIV" info ms@2.0.0 dist.tarball)" "$(npm view ms@2.0.0 dist.tarball)"
json() { python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))'; }
same "versions" "$("$KIV" info debug versions | json)" "$(npm view debug versions --json | json)"
same "dist-tags" "$("$KIV" info debug dist-tags | json)" "$(npm view debug dist-tags --json | json)"
same "dependencies" "$("$KIV" info debug@4.3.4 dependencies | json)" "$(npm view debug@4.3.4 dependencies --json | json)"
out=$("$KIV" info debug@4.3.4 2>&1)
[[ "$out" == "debug@4.3.4 | MIT | deps: 1 | versions: "* && "$out" == *".tarball: "* && "$out" == *"dist-tags:"* ]] || fail "the summary: $out"
mkdir -p project && printf '{"name": "p"}\n' > project/package.json
same "pm view" "$(cd project && "$KIV" pm view ms version)" "$(npm view ms version)"
out=$("$KIV" info surely-not-a-package-of-kiv-zz 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'package "surely-not-a-package-of-kiv-zz" not found in the registry'* ]] || fail "a missing package: $status $out"
out=$("$KIV" info 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Usage: kiv info"* ]] || fail "info without a package: $status $out"
echo "kiv info: equal to npm view"
exit $((failures > 0))
