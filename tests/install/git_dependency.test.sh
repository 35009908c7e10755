#!/usr/bin/env bash
# Git dependencies from local bare repositories (git+file://): a tag, a branch, a commit and the
# default branch are cloned, checked out and installed; kiv.lock pins the commit, so an install
# from it keeps that commit after the tag moves; refs that git would read as options and refs
# that name nothing fail with a message.
set -uo pipefail
command -v git > /dev/null || { echo "git is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/cache"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
commit() { git -C "$work/src" -c user.email=t@example.com -c user.name=t commit -qam "$1"; }
git init -q -b main "$work/src"
printf '{"name": "gitpkg", "version": "1.0.0"}\n' > "$work/src/package.json"
printf 'module.exports = "one";\n' > "$work/src/index.js"
git -C "$work/src" add . && commit one && git -C "$work/src" tag v1
first=$(git -C "$work/src" rev-parse HEAD)
git -C "$work/src" checkout -q -b feature
printf 'module.exports = "feature";\n' > "$work/src/index.js"
commit feature
git -C "$work/src" checkout -q main
printf 'module.exports = "two";\n' > "$work/src/index.js"
commit two
git clone -q --bare "$work/src" "$work/repo.git"
url="git+file://$work/repo.git"

app="$work/app"
mkdir -p "$app"
value() { (cd "$app" && "$KIV" -e 'console.log(require("gitpkg"))'); }
for entry in "#v1|one" "#feature|feature" "#${first:0:10}|one" "|two"; do
  ref=${entry%%|*} expected=${entry#*|}
  rm -rf "$app/node_modules" "$app/kiv.lock"
  printf '{"name": "app", "dependencies": {"gitpkg": "%s%s"}}\n' "$url" "$ref" > "$app/package.json"
  out=$(cd "$app" && "$KIV" install 2>&1) || fail "install of $ref failed: $out"
  [ "$(value)" = "$expected" ] || fail "$ref installed $(value), not $expected"
done

# The lockfile pins the commit: a moved tag changes nothing until the tree is resolved again.
rm -rf "$app/node_modules" "$app/kiv.lock"
printf '{"name": "app", "dependencies": {"gitpkg": "%s#v1"}}\n' "$url" > "$app/package.json"
(cd "$app" && "$KIV" install > /dev/null 2>&1) || fail "install of v1 failed"
grep -q "\"gitpkg\": \[\"gitpkg@1.0.0\", \"$url#$first\"" "$app/kiv.lock" || fail "kiv.lock: $(grep gitpkg "$app/kiv.lock")"
git -C "$work/repo.git" tag -f v1 main > /dev/null 2>&1
rm -rf "$app/node_modules"
out=$(cd "$app" && "$KIV" install 2>&1) || fail "install from kiv.lock failed: $out"
[[ "$out" != *"Ignoring lockfile"* ]] || fail "kiv.lock was not read: $out"
[ "$(value)" = one ] || fail "the install from kiv.lock left the pinned commit: $(value)"

# kiv add writes the specifier as given.
printf '{"name": "app"}\n' > "$app/package.json"
rm -rf "$app/node_modules" "$app/kiv.lock"
(cd "$app" && "$KIV" add "gitpkg@$url#feature" > /dev/null 2>&1) || fail "kiv add of a git dependency failed"
[ "$(value)" = feature ] || fail "kiv add installed $(value)"
grep -q "\"gitpkg\": \"$url#feature\"" "$app/package.json" || fail "package.json: $(cat "$app/package.json")"

for entry in "#--upload-pack=touch%20$work/injected|may not begin with" "#no-such-ref|no commit matching"; do
  ref=${entry%%|*} expected=${entry#*|}
  printf '{"name": "app", "dependencies": {"gitpkg": "%s%s"}}\n' "$url" "$ref" > "$app/package.json"
  rm -f "$app/kiv.lock"
  out=$(cd "$app" && "$KIV" install 2>&1); status=$?
  [ "$status" -ne 0 ] && [[ "$out" == *"$expected"* ]] || fail "$ref: $status $out"
done
[ ! -e "$work/injected" ] || fail "a ref ran a command"
echo "git dependencies: cloned, checked out, pinned in kiv.lock"
exit $((failures > 0))
