#!/usr/bin/env bash
# kiv link: a package registered in the global folder (its link and its executables), linked into
# another project by "link:<name>", registered again in place; the name checks and an
# unregistered name. Needs no registry.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_GLOBAL_DIR="$work/global"
export KIV_INSTALL_BIN="$work/gbin"
export KIV_INSTALL_CACHE_DIR="$work/cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
lib="$work/lib"
mkdir -p "$lib/bin"
printf '{"name": "@me/lib", "version": "1.0.0", "bin": {"melib": "bin/cli.js"}}\n' > "$lib/package.json"
printf '#!/bin/sh\necho melib ran\n' > "$lib/bin/cli.js"
echo 'module.exports = 42;' > "$lib/index.js"
out=$(cd "$lib" && "$KIV" link 2>&1) || fail "kiv link failed: $out"
[[ "$out" == *'Success! Registered "@me/lib"'* && "$out" == *'"@me/lib": "link:@me/lib"'* ]] || fail "the success message: $out"
[ "$(readlink "$work/global/node_modules/@me/lib")" = "$lib" ] || fail "the global link: $(ls -la "$work/global/node_modules/@me" 2>&1)"
[ "$("$work/gbin/melib")" = "melib ran" ] || fail "the linked executable did not run"
# Registering again replaces what stands there, a folder too.
rm "$work/global/node_modules/@me/lib" && mkdir -p "$work/global/node_modules/@me/lib/stale"
(cd "$lib" && "$KIV" link --silent > "$work/silent.out" 2>&1) || fail "the second kiv link failed"
[ ! -s "$work/silent.out" ] || fail "--silent printed: $(cat "$work/silent.out")"
[ -L "$work/global/node_modules/@me/lib" ] || fail "the folder was not replaced by the link"

app="$work/app"
mkdir -p "$app"
printf '{"name": "app"}\n' > "$app/package.json"
(cd "$app" && "$KIV" link @me/lib > link.log 2>&1) || fail "kiv link @me/lib failed: $(cat "$app/link.log")"
[ "$("$KIV" -e 'console.log(require(process.argv[1]).dependencies["@me/lib"])' "$app/package.json")" = "link:@me/lib" ] || fail "package.json: $(cat "$app/package.json")"
[ "$(cd "$app" && "$KIV" -e 'console.log(require("@me/lib"))')" = "42" ] || fail "the linked package does not load"

printf '{"name": "app", "dependencies": {"nope": "link:nope"}}\n' > "$app/package.json"
out=$(cd "$app" && "$KIV" install 2>&1)
[[ "$out" == *'Package "nope" is not linked'* ]] || fail "an unregistered link: $out"

# A registered package whose folder has gone since: kiv link names where the link points, exits 1
# and leaves package.json as it was.
gone="$work/gone"
mkdir -p "$gone" "$work/app3"
printf '{"name": "gone-lib", "version": "1.0.0"}\n' > "$gone/package.json"
(cd "$gone" && "$KIV" link > /dev/null 2>&1) || fail "registering gone-lib failed"
rm -rf "$gone"
printf '{"name": "app3", "version": "1.0.0"}\n' > "$work/app3/package.json"
out=$(cd "$work/app3" && "$KIV" link gone-lib 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"Package \"gone-lib\" is linked to \"$gone\", which no longer exists"* ]] || fail "a link to a removed folder: exit $status, $out"
[ "$(cat "$work/app3/package.json")" = '{"name": "app3", "version": "1.0.0"}' ] || fail "the failed link changed package.json: $(cat "$work/app3/package.json")"
out=$(cd "$work/app3" && "$KIV" link never-registered 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'Package "never-registered" is not linked'* ]] || fail "kiv link of an unregistered name: exit $status, $out"

# unlink takes the link and the package's executables out of the global folders.
out=$(cd "$lib" && "$KIV" unlink 2>&1) || fail "kiv unlink failed: $out"
[ ! -e "$work/global/node_modules/@me/lib" ] && [ ! -e "$work/gbin/melib" ] || fail "unlink left: $(ls -la "$work/global/node_modules/@me" "$work/gbin")"
out=$(cd "$lib" && "$KIV" unlink 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"is not globally linked"* ]] || fail "unlink twice: $status $out"

bare="$work/bare"
mkdir -p "$bare"
out=$(cd "$bare" && "$KIV" link 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'package.json missing "name"'* ]] && [ -f "$bare/package.json" ] || fail "no package.json: $status $out"
long=$(printf 'a%.0s' $(seq 215))
printf '{"name": "%s"}\n' "$long" > "$bare/package.json"
out=$(cd "$bare" && "$KIV" link 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"invalid package.json name"* ]] || fail "a 215-byte name: $status $out"
printf '{"name": "%s"}\n' "${long:1}" > "$bare/package.json"
(cd "$bare" && "$KIV" link > /dev/null 2>&1) || fail "a 214-byte name was refused"
echo "kiv link: registered, linked, replaced and refused as it should"
exit $((failures > 0))
