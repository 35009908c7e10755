#!/usr/bin/env bash
# kiv pm pkg get/set/delete and kiv pm version beside npm's pkg and version on the same inputs:
# the printed values, the rewritten package.json, the new versions, and in a git repository the
# commit, the tag and the pre/post scripts; the lockfiles follow the new version.
set -uo pipefail
command -v npm > /dev/null || { echo "npm is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1 npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
start='{
    "name": "app",
    "version": "1.0.0",
    "scripts": {"test": "x"},
    "files": ["a", "b"],
    "n": 1.50,
    "text": "caf\u00e9 \"q\""
}
'
# Each case: the arguments after "pkg", separated by "|".
cases=(
  "get"
  "get|name"
  "get|name|version"
  "get|scripts.test"
  "get|files[1]"
  "get|missing"
  "get|missing|name"
  "get|files"
  "get|text|n"
  "set|description=hello"
  "set|scripts.build=tsc -b|a.b.c=1"
  "set|--json|n=5|arr=[1,{\"x\":true}]|files[2]=\"c\""
  "set|files[]=appended"
  "delete|scripts.test|n"
  "delete|files[0]"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a args <<< "$entry"
  for tool in npm kiv; do
    mkdir -p "$work/$tool" && printf '%s' "$start" > "$work/$tool/package.json"
  done
  npm_out=$(cd "$work/npm" && npm pkg "${args[@]}" 2> /dev/null); npm_status=$?
  kiv_out=$(cd "$work/kiv" && "$KIV" pm pkg "${args[@]}" 2> /dev/null); kiv_status=$?
  [ "$npm_out" = "$kiv_out" ] && [ "$npm_status" = "$kiv_status" ] || fail "pkg ${args[*]}: npm ($npm_status) $npm_out / kiv ($kiv_status) $kiv_out"
  cmp -s "$work/npm/package.json" "$work/kiv/package.json" || fail "pkg ${args[*]}: $(diff "$work/npm/package.json" "$work/kiv/package.json")"
done
# npm's delete makes the objects of a path that leads nowhere; ours leaves the document as it is.
printf '{"name": "app"}\n' > "$work/kiv/package.json"
(cd "$work/kiv" && "$KIV" pm pkg delete missing.deeper) || fail "delete of a missing path failed"
[ "$(cat "$work/kiv/package.json")" = '{
  "name": "app"
}' ] || fail "delete of a missing path: $(cat "$work/kiv/package.json")"
for args in "set" "set novalue" "delete"; do
  printf '%s' "$start" > "$work/kiv/package.json"
  out=$(cd "$work/kiv" && "$KIV" pm pkg $args 2>&1); status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"expects"* ]] || fail "pkg $args: $status $out"
  cmp -s "$work/kiv/package.json" <(printf '%s' "$start") || fail "pkg $args changed package.json"
done

# New versions, without git: the same as npm's for each start, step and identifier.
versions=(
  "1.2.3 patch" "1.2.3 minor" "1.2.3 major" "1.2.3 prerelease" "1.2.3 prepatch" "1.2.3 preminor" "1.2.3 premajor"
  "1.2.3-beta.1 prerelease" "1.2.3-beta.1 prerelease --preid=beta" "1.2.3-beta.1 prerelease --preid=rc" "1.2.3-beta prerelease"
  "1.2.3 prerelease --preid=alpha" "1.2.3 premajor --preid=rc" "1.2.3-0 patch" "1.2.0-0 minor" "1.0.0-0 major" "1.2.3-rc.1 major"
  "1.2.3 v2.0.0" "1.2.3 3.0.0-rc.1+build" "1.2.3 1.2.3" "1.2.3 1.2.3 --allow-same-version" "1.2.3 not-a-version" "1.2.3 1.2"
)
for entry in "${versions[@]}"; do
  read -r current args <<< "$entry"
  for tool in npm kiv; do
    printf '{\n  "name": "app",\n  "version": "%s"\n}\n' "$current" > "$work/$tool/package.json"
  done
  npm_out=$(cd "$work/npm" && npm version $args --no-git-tag-version 2> /dev/null); npm_status=$?
  kiv_out=$(cd "$work/kiv" && "$KIV" pm version $args --no-git-tag-version 2> /dev/null); kiv_status=$?
  [ "$npm_out" = "$kiv_out" ] && [ "$((npm_status > 0))" = "$((kiv_status > 0))" ] || fail "version $entry: npm ($npm_status) $npm_out / kiv ($kiv_status) $kiv_out"
  cmp -s "$work/npm/package.json" "$work/kiv/package.json" || fail "version $entry: $(diff "$work/npm/package.json" "$work/kiv/package.json")"
done

# In a git repository: the scripts in order, a commit with the message and an annotated tag.
for tool in npm kiv; do
  repo="$work/repo-$tool"
  mkdir -p "$repo" && git init -q "$repo"
  cat > "$repo/package.json" <<'JSON'
{
  "name": "app",
  "version": "0.1.0",
  "scripts": {
    "preversion": "echo pre $npm_package_version >> order",
    "version": "echo during $npm_package_version >> order",
    "postversion": "echo post $npm_package_version >> order"
  }
}
JSON
  printf 'order\n' > "$repo/.gitignore"
  git -C "$repo" add . && git -C "$repo" commit -qm init
  if [ "$tool" = npm ]; then
    (cd "$repo" && npm version minor -m "release %s" > out 2> /dev/null)
  else
    (cd "$repo" && "$KIV" pm version minor -m "release %s" > out 2> /dev/null)
  fi
done
# npm shows each script's banner on standard output too; the last line is the new tag.
[ "$(tail -1 "$work/repo-npm/out")" = "$(tail -1 "$work/repo-kiv/out")" ] || fail "git: npm $(cat "$work/repo-npm/out") / kiv $(cat "$work/repo-kiv/out")"
cmp -s "$work/repo-npm/order" "$work/repo-kiv/order" || fail "the scripts: npm $(cat "$work/repo-npm/order") / kiv $(cat "$work/repo-kiv/order")"
for query in "log -1 --format=%s" "tag -l" "cat-file -t v0.2.0" "show v0.2.0:package.json" "status --porcelain"; do
  [ "$(git -C "$work/repo-npm" $query 2>&1)" = "$(git -C "$work/repo-kiv" $query 2>&1)" ] \
    || fail "git $query: npm $(git -C "$work/repo-npm" $query 2>&1) / kiv $(git -C "$work/repo-kiv" $query 2>&1)"
done
printf 'changed\n' > "$work/repo-kiv/tracked" && git -C "$work/repo-kiv" add tracked
out=$(cd "$work/repo-kiv" && "$KIV" pm version patch 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"Git working directory not clean"* ]] || fail "an unclean tree: $status $out"
out=$(cd "$work/repo-kiv" && "$KIV" pm version patch --tag-version-prefix=--exec 2>&1); status=$?
[ "$status" -ne 0 ] || fail "a tag prefix that git would read as an option was taken"
# The lockfiles follow the new version: package-lock.json's root and member entries as npm
# rewrites them (the same bytes), kiv.lock's member version, and the release commit holds them.
for tool in npm kiv; do
  mono="$work/mono-$tool"
  mkdir -p "$mono/packages/a" && git init -q "$mono"
  printf '{\n  "name": "mono",\n  "version": "1.0.0",\n  "workspaces": ["packages/*"]\n}\n' > "$mono/package.json"
  printf '{\n  "name": "a",\n  "version": "0.1.0"\n}\n' > "$mono/packages/a/package.json"
  cat > "$mono/package-lock.json" <<'JSON'
{
  "name": "mono",
  "version": "1.0.0",
  "lockfileVersion": 3,
  "requires": true,
  "packages": {
    "": {
      "name": "mono",
      "version": "1.0.0",
      "workspaces": [
        "packages/*"
      ]
    },
    "node_modules/a": {
      "resolved": "packages/a",
      "link": true
    },
    "packages/a": {
      "version": "0.1.0"
    }
  }
}
JSON
  git -C "$mono" add . && git -C "$mono" commit -qm init
  if [ "$tool" = npm ]; then
    (cd "$mono" && npm version major > /dev/null 2>&1 && cd packages/a && npm version prerelease --preid=rc --no-git-tag-version > /dev/null 2>&1)
  else
    (cd "$mono" && "$KIV" pm version major > /dev/null 2>&1 && cd packages/a && "$KIV" pm version prerelease --preid=rc --no-git-tag-version > /dev/null 2>&1)
  fi
done
cmp -s "$work/mono-npm/package-lock.json" "$work/mono-kiv/package-lock.json" \
  || fail "package-lock.json after the bumps: $(diff "$work/mono-npm/package-lock.json" "$work/mono-kiv/package-lock.json")"
[ "$(git -C "$work/mono-npm" show --name-only --format= v2.0.0)" = "$(git -C "$work/mono-kiv" show --name-only --format= v2.0.0)" ] \
  || fail "the release commit: npm $(git -C "$work/mono-npm" show --name-only --format= v2.0.0) / kiv $(git -C "$work/mono-kiv" show --name-only --format= v2.0.0)"
mono="$work/mono-kiv"
rm "$mono/package-lock.json"
(cd "$mono" && "$KIV" install > /dev/null 2>&1) || fail "install of the workspace failed"
(cd "$mono/packages/a" && "$KIV" pm version 3.0.0 --no-git-tag-version > /dev/null 2>&1) || fail "version of a member failed"
grep -A2 '"packages/a"' "$mono/kiv.lock" | grep -q '"version": "3.0.0"' || fail "kiv.lock keeps the member's old version: $(cat "$mono/kiv.lock")"
out=$(cd "$mono" && "$KIV" install --frozen-lockfile 2>&1) || fail "frozen install after the bump: $out"
echo "kiv pm pkg and kiv pm version: as npm's"
exit $((failures > 0))
