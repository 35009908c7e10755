#!/usr/bin/env bash
# kivx and kiv x: executables from the project's node_modules/.bin first, else installed once into
# the user's cache folder and reused; real packages (cowsay, prettier, typescript's tsc); the
# option errors; a cache folder owned by someone else is refused.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
expect_error() {
  local what=$1 wanted=$2
  shift 2
  out=$("$@" 2>&1)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"$wanted"* ]] || fail "$what: exit $status, $out"
}

# The project's own executable wins, and words after the target reach it unchanged.
project="$work/project"
mkdir -p "$project/node_modules/.bin"
printf '#!/bin/sh\necho "local tool: $*"\n' > "$project/node_modules/.bin/tool"
chmod +x "$project/node_modules/.bin/tool"
printf '{"name": "p", "version": "1.0.0"}\n' > "$project/package.json"
out=$(cd "$project" && "$KIV" x tool --silent -p x 2>&1)
[ "$out" = "local tool: --silent -p x" ] || fail "the local executable: $out"
ln -sf "$KIV" "$work/kivx"
out=$(cd "$project" && "$work/kivx" tool a b 2>&1)
[ "$out" = "local tool: a b" ] || fail "started as kivx: $out"

expect_error "-p at the end" "--package requires a package name" "$KIV" x -p
expect_error "--package without a target" "When using --package, you must specify the binary to run" "$KIV" x --package=cowsay
expect_error "--no-install" "Could not find an existing 'surely-not-here-kivx' binary to run. Stopping because --no-install was passed." \
  "$KIV" x --no-install surely-not-here-kivx
mkdir -p "$TMPDIR/kivx-$(id -u)-taken@latest"
chmod 777 "$TMPDIR/kivx-$(id -u)-taken@latest"
expect_error "a shared cache folder" "refusing to use kivx cache directory" "$KIV" x taken

registry=$(npm config get registry 2>/dev/null)
if ! timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
  echo "kivx: local checks only ($registry is not reachable)"
  exit $((failures > 0))
fi
out=$(cd "$work" && "$KIV" x cowsay hello from kivx 2>&1)
[[ "$out" == *"< hello from kivx >"* ]] || fail "kivx cowsay: $out"
[ -x "$TMPDIR/kivx-$(id -u)-cowsay@latest/node_modules/.bin/cowsay" ] || fail "cowsay was not installed into the cache folder"
# A second run reuses the cache: it works with the registry unreachable.
out=$(cd "$work" && npm_config_registry=http://127.0.0.1:9/ "$KIV" x cowsay again 2>&1)
[[ "$out" == *"< again >"* ]] || fail "the cached cowsay: $out"
# The installer's own lines (the resolution's, on standard error) come before the program's output.
out=$(cd "$work" && "$KIV" x tsc --version 2> "$work/err")
[[ "$out" == Version* ]] || fail "kivx tsc --version: $out $(cat "$work/err")"
printf 'const a = {b:1}\n' > "$work/f.js"
out=$(cd "$work" && "$KIV" x prettier "$work/f.js" 2> "$work/err")
[ "$out" = "const a = { b: 1 };" ] || fail "kivx prettier: $out $(cat "$work/err")"
expect_error "a package without that executable" "does not provide a binary named" "$KIV" x --package=cowsay no-such-bin
echo "kivx: cowsay, tsc and prettier ran"
exit $((failures > 0))
