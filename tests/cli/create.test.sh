#!/usr/bin/env bash
# kiv create: a local template folder copied without node_modules, .git and lockfiles, its
# package.json renamed and pruned, its tasks run, a git repository made; a plain name runs the
# create- package through the package runner (create-vite from the registry); the notices and
# usage exits.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export HOME="$work/home"
export TMPDIR="$work/tmp"
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
mkdir -p "$HOME" "$TMPDIR"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
cd "$work"
t="$HOME/.kiv-create/tpl"
mkdir -p "$t/node_modules/x" "$t/src/.git" "$t/src/deep"
echo x > "$t/node_modules/x/a.js"; echo lock > "$t/yarn.lock"; echo lock > "$t/src/deep/package-lock.json"
echo node_modules > "$t/gitignore"; echo ignored > "$t/.npmignore"; echo 'export {}' > "$t/src/index.ts"
printf '{\n  "name": "tpl",\n  "scripts": {"dev": "next dev", "build": "react-scripts build", "lint": "eslint ."},\n  "kiv-create": {"postinstall": ["echo task-a", 3, "echo task-b"], "start": "kiv run serve"}\n}\n' > "$t/package.json"
out=$("$KIV" create tpl app 2>&1) || fail "kiv create tpl app failed: $out"
[ "$(cd app && find . -not -path './.git/*' -not -name .git | LC_ALL=C sort | tr '\n' ' ')" = ". ./.gitignore ./package.json ./src ./src/deep ./src/index.ts " ] \
  || fail "the copied files: $(cd app && find . -not -path './.git/*' | sort | tr '\n' ' ')"
[ "$("$KIV" -e 'const p = require("./app/package.json"); console.log(JSON.stringify(p))')" = '{"name":"app","scripts":{"build":"npx react-scripts build","lint":"eslint ."}}' ] \
  || fail "the cleaned package.json: $(cat app/package.json)"
[[ "$out" == *"task-a"*"task-b"* && "$out" == *"cd app"* && "$out" == *"kiv run serve"* ]] || fail "tasks and summary: $out"
git -C app log --oneline 2>/dev/null | grep -q "Initial commit" || fail "no initial commit"
out=$("$KIV" create tpl other --no-git 2>&1)
[ ! -d other/.git ] && [[ "$out" != *"git repository"* ]] || fail "--no-git: $out"

expect_exit() {
  local code=$1 wanted=$2
  shift 2
  out=$("$KIV" "$@" 2>&1)
  status=$?
  [ "$status" -eq "$code" ] && [[ "$out" == *"$wanted"* ]] || fail "kiv $*: exit $status, $out"
}
expect_exit 1 "No template create-next found." create next
expect_exit 1 'The "react" template has been deprecated.' create react
expect_exit 1 "Usage:" create
expect_exit 0 "Usage:" create --help

registry=$(npm config get registry 2>/dev/null)
if timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
  out=$(timeout 300 "$KIV" create vite my-vite --template vanilla < /dev/null 2>&1)
  [ -f my-vite/index.html ] && [ -f my-vite/package.json ] || fail "kiv create vite: $out"
fi
echo "kiv create: local templates and create- packages"
exit $((failures > 0))
