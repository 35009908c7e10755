#!/usr/bin/env bash
# `kiv install` end to end. Against a registry this test starts on loopback: hostile tarballs,
# digests that do not match, failing and cut answers, a registry that goes away, a full disk, and
# lifecycle scripts that run only for trusted packages. Against the public registry (skipped,
# saying why, when it cannot be reached): the installed node_modules tree equals npm's
# `npm install --ignore-scripts` tree for the same package.json in the same run, executables run,
# and a native addon with prebuilt binaries loads.
set -uo pipefail
work=$(mktemp -d)
registry_pid=
cleanup() {
  [ -n "$registry_pid" ] && kill "$registry_pid" 2> /dev/null
  mountpoint -q "$work/full" 2> /dev/null && umount "$work/full"
  rm -rf "$work"
}
trap cleanup EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

cat > "$work/packages.json" << 'JSON'
{
  "plain": {"version": "1.0.0", "bin": {"plain-hello": "cli.js"},
            "files": {"cli.js": "#!/usr/bin/env node\r\nconsole.log('hello from plain')\n", "index.js": "module.exports = 42;\n"}},
  "dotdot": {"version": "1.0.0", "hostile": "dotdot"},
  "absolute": {"version": "1.0.0", "hostile": "absolute"},
  "symlink": {"version": "1.0.0", "hostile": "symlink"},
  "badsum": {"version": "1.0.0", "integrity": "bad"},
  "flaky": {"version": "1.0.0", "answer": "500-once", "files": {"index.js": "module.exports = 'flaky';\n"}},
  "cut": {"version": "1.0.0", "answer": "cut", "files": {"big.txt": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}},
  "refused": {"version": "1.0.0", "answer": "refused"},
  "extra": {"version": "1.0.0"},
  "aging": {"versions": {"1.0.0": {}, "2.0.0": {}}, "latest": "2.0.0"},
  "nodigest": {"version": "1.0.0", "integrity": "none", "answer": "changes", "files": {"index.js": "module.exports = 1;\n"}},
  "hook": {"version": "1.0.0", "scripts": {"postinstall": "echo ran > \"$INIT_CWD/postinstall-ran\""}},
  "failing": {"version": "1.0.0", "scripts": {"postinstall": "echo boom; exit 3"}},
  "nested": {"version": "1.0.0", "scripts": {"postinstall": "npm run made", "made": "echo made > \"$INIT_CWD/nested-ran\""}},
  "user": {"version": "2.0.0", "dependencies": {"plain": "^1.0.0", "hook": "^1.0.0"},
           "scripts": {"postinstall": "test -f \"$INIT_CWD/postinstall-ran\" && echo after > \"$INIT_CWD/order-ok\""}}
}
JSON
python3 "$KIV_TEST_DIR/local_registry.py" "$work/packages.json" > "$work/port" &
registry_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
local_registry="http://127.0.0.1:$port/"

# project <folder> <package.json text>: a project that uses the local registry.
project() {
  mkdir -p "$work/$1"
  printf '%s\n' "$2" > "$work/$1/package.json"
  printf 'registry=%s\n' "$local_registry" > "$work/$1/.npmrc"
}
# install <folder> [flags]: runs kiv install there; sets $out and $status.
install() {
  local folder=$1
  shift
  out=$(cd "$work/$folder" && "$KIV" install "$@" 2>&1 < /dev/null)
  status=$?
}
expect_failure() {
  if [ "$status" -eq 0 ] || [[ "$out" != *"$2"* ]]; then
    fail "$1: exit $status, wanted a failure saying: $2"
    echo "$out" | head -5
  fi
}

# A plain package: installed from the cache's folder, its executable linked and its CRLF shebang repaired.
project ok '{"name": "ok", "version": "1.0.0", "dependencies": {"plain": "^1.0.0", "flaky": "1.0.0"}}'
install ok
if [ "$status" -ne 0 ]; then
  fail "ok: exit $status"; echo "$out" | head -5
else
  [ "$(cd "$work/ok" && node -p 'require("plain")')" = 42 ] || fail "ok: require(\"plain\") did not give 42"
  [ "$(cd "$work/ok" && node_modules/.bin/plain-hello)" = "hello from plain" ] || fail "ok: node_modules/.bin/plain-hello did not run"
  [ "$(cd "$work/ok" && node -p 'require("flaky")')" = flaky ] || fail "ok: the 500 answer was not retried"
  [[ "$out" == *"2 packages installed"* ]] || fail "ok: summary: $out"
fi
# The summary says when a direct dependency's registry tags a newer version "latest".
project available '{"name": "t", "dependencies": {"aging": "^1.0.0", "plain": "^1.0.0"}}'
install available
[[ "$out" == *$'+ aging@1.0.0 (v2.0.0 available)\n+ plain@1.0.0\n'* ]] || fail "available: summary: $out"
# Again: nothing to do; a dependency dropped from package.json is removed.
install ok
[[ "$out" == *"Checked 2 installs (no changes)"* ]] || fail "ok again: $out"
printf '%s\n' '{"name": "ok", "version": "1.0.0", "dependencies": {"plain": "^1.0.0"}}' > "$work/ok/package.json"
install ok
{ [[ "$out" == *"1 package removed"* ]] && [ ! -e "$work/ok/node_modules/flaky" ]; } || fail "ok without flaky: $out"

# kiv add writes the resolved version's caret range (or the range given) and installs; kiv
# remove takes the dependency out again.
project addrm '{"name": "addrm", "version": "1.0.0"}'
(cd "$work/addrm" && "$KIV" add plain > add.log 2>&1 && "$KIV" add -d flaky@1.0.0 >> add.log 2>&1) || { fail "add: failed"; cat "$work/addrm/add.log"; }
deps=$(node -p 'const p = require(process.argv[1]); JSON.stringify([p.dependencies, p.devDependencies])' "$work/addrm/package.json")
[ "$deps" = '[{"plain":"^1.0.0"},{"flaky":"1.0.0"}]' ] || fail "add: package.json has $deps"
[ -e "$work/addrm/node_modules/plain/package.json" ] || fail "add: plain was not installed"
(cd "$work/addrm" && "$KIV" remove plain > remove.log 2>&1) || { fail "remove: failed"; cat "$work/addrm/remove.log"; }
deps=$(node -p 'const p = require(process.argv[1]); JSON.stringify([p.dependencies, p.devDependencies])' "$work/addrm/package.json")
{ [ "$deps" = '[{},{"flaky":"1.0.0"}]' ] && [ ! -e "$work/addrm/node_modules/plain" ]; } || fail "remove: package.json has $deps"
before=$(cat "$work/addrm/package.json")
out=$(cd "$work/addrm" && "$KIV" add no-such-package 2>&1)
{ [[ "$out" == *no-such-package* ]] && [ "$(cat "$work/addrm/package.json")" = "$before" ]; } || fail "add of a missing package: $out"
out=$(cd "$work/addrm" && "$KIV" remove no-such-dependency 2>&1)
[[ "$out" == *'"no-such-dependency" is not a dependency in '* ]] || fail "remove of a missing name: $out"

# --production leaves out what only devDependencies bring, --omit=optional what only optional
# ones bring; from kiv.lock too, with the registry gone, and the lockfile keeps the whole tree.
project production '{"name": "t", "dependencies": {"user": "2.0.0"}, "devDependencies": {"flaky": "1.0.0"}, "optionalDependencies": {"extra": "1.0.0"}}'
install production --production
[ "$(ls "$work/production/node_modules" | tr '\n' ' ')" = "extra hook plain user " ] || fail "production: $(ls "$work/production/node_modules")"
install production
cp "$work/production/kiv.lock" "$work/production.lock"
printf 'registry=http://127.0.0.1:1/\n' > "$work/production/.npmrc"
for case in "--production:extra hook plain user" "--omit=optional:flaky hook plain user" \
  "--omit=dev --omit=optional:hook plain user" ":extra flaky hook plain user"; do
  flags=${case%%:*}
  install production $flags
  top=$(ls "$work/production/node_modules" | tr '\n' ' ')
  { [ "$status" -eq 0 ] && [ "$top" = "${case#*:} " ] && cmp -s "$work/production/kiv.lock" "$work/production.lock"; } \
    || fail "from kiv.lock with '$flags': exit $status, node_modules has $top: $out"
done

# A tarball published without a digest: kiv.lock keeps the one computed while unpacking it, and a
# later download from the lockfile that gives other bytes is refused.
project nodigest '{"name": "t", "dependencies": {"nodigest": "1.0.0"}}'
KIV_INSTALL_CACHE_DIR="$work/nodigest-cache" install nodigest
recorded=$(grep -o '"nodigest@1.0.0", "[^"]*", {}, "sha512-[^"]*"' "$work/nodigest/kiv.lock")
{ [ "$status" -eq 0 ] && [ -n "$recorded" ]; } || fail "nodigest: exit $status, kiv.lock has no computed digest: $(grep nodigest "$work/nodigest/kiv.lock") $out"
rm -rf "$work/nodigest/node_modules" "$work/nodigest-cache"
KIV_INSTALL_CACHE_DIR="$work/nodigest-cache" install nodigest --frozen-lockfile
{ [ "$status" -ne 0 ] && [[ "$out" == *"Integrity check failed for tarball: nodigest"* ]] && [ ! -e "$work/nodigest/node_modules/nodigest" ]; } \
  || fail "nodigest: a changed tarball was not refused: exit $status: $out"

# Workspace members and "file:" folders are linked, their dependencies and executables installed.
project workspace '{"name": "root", "workspaces": ["packages/*"], "dependencies": {"f": "file:./vendor/f"}}'
mkdir -p "$work/workspace/packages/a" "$work/workspace/vendor/f"
printf '%s\n' '{"name": "a", "version": "1.0.0", "dependencies": {"plain": "^1.0.0"}, "bin": {"a-cli": "cli.js"}}' > "$work/workspace/packages/a/package.json"
printf '#!/usr/bin/env node\nconsole.log("a-cli")\n' > "$work/workspace/packages/a/cli.js"
printf '%s\n' '{"name": "f", "version": "3.0.0", "dependencies": {"flaky": "1.0.0"}}' > "$work/workspace/vendor/f/package.json"
install workspace
{ [ "$status" -eq 0 ] && [ "$(readlink "$work/workspace/node_modules/a")" = ../packages/a ] && [ "$(readlink "$work/workspace/node_modules/f")" = ../vendor/f ] \
  && [ "$("$work/workspace/node_modules/.bin/a-cli")" = a-cli ] && [ "$(cd "$work/workspace/packages/a" && node -p 'require("plain")')" = 42 ] \
  && [ "$(cd "$work/workspace/vendor/f" && node -p 'require("flaky")')" = flaky ]; } || fail "workspace: exit $status: $out"

# The isolated layout: the root sees its direct dependencies only, each package its own beside it
# in the store; switching back gives npm's layout again.
project isolated '{"name": "t", "dependencies": {"user": "2.0.0"}}'
install isolated --linker=isolated
top=$(ls "$work/isolated/node_modules")
store=$(ls "$work/isolated/node_modules/.kiv" | tr '\n' ' ')
seen=$(cd "$work/isolated/node_modules/user" && node -p 'require("plain")' 2>&1)
{ [ "$status" -eq 0 ] && [ "$top" = user ] && [ "$store" = "hook@1.0.0 plain@1.0.0 user@2.0.0 " ] && [ "$seen" = 42 ]; } \
  || fail "isolated: exit $status, top level: $top, store: $store, user sees plain as: $seen"
(cd "$work/isolated/node_modules/user" && node -e 'require.resolve("hook/package.json")' 2> /dev/null) || fail "isolated: user cannot find its dependency hook"
(cd "$work/isolated" && node -e 'require.resolve("plain")' 2> /dev/null) && fail "isolated: the root sees a dependency of user"
install isolated
[ "$(ls "$work/isolated/node_modules" | tr '\n' ' ')" = "hook plain user " ] || fail "isolated back to hoisted: $(ls -a "$work/isolated/node_modules")"

# Hostile tarballs are refused with the package named; nothing lands outside.
for name in dotdot absolute symlink; do
  project "$name" '{"name": "t", "dependencies": {"'$name'": "1.0.0"}}'
  install "$name"
  case $name in
    symlink) wanted="The tarball of symlink has a link out of its folder: package/evil -> ../../../../etc/passwd" ;;
    dotdot) wanted="The tarball of dotdot has an entry outside its folder: package/../../escaped.txt" ;;
    absolute) wanted="The tarball of absolute has an entry outside its folder: /tmp/kiv-install-test-escaped.txt" ;;
  esac
  expect_failure "$name" "$wanted"
  [ -e "$work/$name/node_modules/$name" ] && fail "$name: the package was installed anyway"
done
[ -e /tmp/kiv-install-test-escaped.txt ] && fail "absolute: a file was written outside the package"
find "$work" -name escaped.txt | grep -q . && fail "dotdot: a file was written outside the package"

project badsum '{"name": "t", "dependencies": {"badsum": "1.0.0"}}'
install badsum
expect_failure badsum "Integrity check failed for tarball: badsum"
project cut '{"name": "t", "dependencies": {"cut": "1.0.0"}}'
install cut
expect_failure cut "cut"
[ -e "$work/cut/node_modules/cut" ] && fail "cut: a cut download was installed"
project refused '{"name": "t", "dependencies": {"refused": "1.0.0"}}'
install refused
expect_failure refused "the tarball of refused@1.0.0"

# Lifecycle scripts: blocked for untrusted packages, run for trusted ones after their
# dependencies' scripts; a failing one fails the install with its output.
project untrusted '{"name": "t", "dependencies": {"hook": "1.0.0"}}'
install untrusted
{ [ "$status" -eq 0 ] && [ ! -e "$work/untrusted/postinstall-ran" ] && [[ "$out" == *"Blocked 1 lifecycle script"*"hook"* ]]; } \
  || fail "untrusted: exit $status, the script ran or was not reported: $out"
project trusted '{"name": "t", "dependencies": {"user": "2.0.0"}, "trustedDependencies": ["hook", "user"]}'
install trusted
{ [ "$status" -eq 0 ] && [ -e "$work/trusted/postinstall-ran" ] && [ -e "$work/trusted/order-ok" ]; } \
  || fail "trusted: exit $status, the scripts did not run in order: $out"
# A script's "npm run" runs as "kiv run", found on PATH without an install of kiv (or of npm).
project nested '{"name": "t", "dependencies": {"nested": "1.0.0"}, "trustedDependencies": ["nested"]}'
out=$(cd "$work/nested" && env -i HOME="$HOME" PATH="$work/no-tools" KIV_INSTALL_CACHE_DIR="$KIV_INSTALL_CACHE_DIR" "$KIV" install 2>&1 < /dev/null)
status=$?
{ [ "$status" -eq 0 ] && [ "$(cat "$work/nested/nested-ran" 2> /dev/null)" = made ]; } \
  || fail "nested: exit $status, the package's npm run call did not run through kiv: $out"
project ignored '{"name": "t", "dependencies": {"hook": "1.0.0"}, "trustedDependencies": ["hook"]}'
install ignored --ignore-scripts
[ -e "$work/ignored/postinstall-ran" ] && fail "ignored: --ignore-scripts ran a script"
project failing '{"name": "t", "dependencies": {"failing": "1.0.0"}, "trustedDependencies": ["failing"]}'
install failing
{ [ "$status" -eq 3 ] && [[ "$out" == *boom*'postinstall script from "failing" exited with 3'* ]]; } \
  || fail "failing: exit $status (want 3), output: $out"

# A full disk: a small tmpfs as the project (root only; skipped otherwise).
project full '{"name": "t", "dependencies": {"cut": "1.0.0"}}'
mkdir -p "$work/full-data"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs "$work/full" 2> /dev/null; then
  printf '%s\n' '{"name": "t", "dependencies": {"plain": "1.0.0"}}' > "$work/full/package.json"
  printf 'registry=%s\n' "$local_registry" > "$work/full/.npmrc"
  dd if=/dev/zero of="$work/full/filler" bs=1k count=60 2> /dev/null
  out=$(cd "$work/full" && KIV_INSTALL_CACHE_DIR="$work/full/cache" "$KIV" install 2>&1 < /dev/null)
  status=$?
  if [ "$status" -eq 0 ] || [[ "$out" != *"plain"*"No space left on device"* ]]; then
    fail "full disk: exit $status, wanted a failure naming plain"; echo "$out" | head -5
  fi
  umount "$work/full"
else
  echo "skipped the full-disk case: a tmpfs cannot be mounted here"
fi

kill "$registry_pid" 2> /dev/null
registry_pid=

# The public registry, against npm.
source "$KIV_TEST_DIR/npm_registry.sh"
npm_registry_or_exit
public() {
  mkdir -p "$work/$1"
  printf '%s\n' "$2" > "$work/$1/package.json"
}
public express '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0"}}'
public typescript '{"name": "t", "version": "1.0.0", "devDependencies": {"typescript": "^5.6.0", "jest": "^29.7.0", "eslint": "^9.0.0"}}'
public webpack '{"name": "t", "version": "1.0.0", "dependencies": {"react": "^18.3.0", "react-dom": "^18.3.0"},
  "devDependencies": {"webpack": "^5.95.0", "webpack-cli": "^5.1.0", "babel-loader": "^9.2.0", "@babel/core": "^7.25.0",
  "@babel/preset-env": "^7.25.0", "@babel/preset-react": "^7.25.0", "jest": "^29.7.0"}}'
cp "$KIV_TEST_DIR/../../bench/install/large/package.json" "$work/large.json"
public large "$(cat "$work/large.json")"
node_version=$(node --version)
npm_version=$(npm --version)
# npm's installs are the slow part: all four run at once, beside kiv's, which run one by one, from
# an npm cache kept between runs outside the build (npm checks what it reuses).
npm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/kiv/npm-reference-cache"
mkdir -p "$npm_cache" 2> /dev/null || npm_cache="$work/npm-cache"
for name in express typescript webpack large; do
  cp -r "$work/$name" "$work/$name-npm"
  (cd "$work/$name-npm" && npm install --ignore-scripts --no-audit --no-fund --cache "$npm_cache" > npm.log 2>&1; echo $? > npm.status) &
done
for name in express typescript webpack large; do
  (cd "$work/$name" && "$KIV" install --ignore-scripts --node-version="$node_version" --npm-version="$npm_version" > kiv.log 2>&1)
  echo $? > "$work/$name/kiv.status"
done
wait
for name in express typescript webpack large; do
  dir="$work/$name"
  npm_status=$(cat "$dir-npm/npm.status")
  kiv_status=$(cat "$dir/kiv.status")
  if [ "$npm_status" -ne 0 ]; then
    fail "$name: npm failed"; tail -3 "$dir-npm/npm.log"; continue
  fi
  if [ "$kiv_status" -ne 0 ]; then
    fail "$name: kiv install failed"; head -5 "$dir/kiv.log"; continue
  fi
  node "$KIV_TEST_DIR/installed_tree.js" "$dir-npm" > "$dir/npm.tree"
  node "$KIV_TEST_DIR/installed_tree.js" "$dir" > "$dir/kiv.tree"
  if ! diff "$dir/npm.tree" "$dir/kiv.tree" > "$dir/diff.txt"; then
    fail "$name: node_modules differs from npm's (< npm, > kiv):"
    head -20 "$dir/diff.txt"
  else
    echo "$name: $(wc -l < "$dir/kiv.tree") packages in node_modules, the same paths and versions as npm's"
  fi
  # The trees are large; only typescript's is used again.
  [ "$name" = typescript ] || rm -rf "$dir/node_modules" "$dir-npm/node_modules"
done
# --omit=dev against npm's: the webpack set without its devDependencies, resolved afresh and read
# from the webpack install's kiv.lock with the registry unreachable; a plain install from the
# lockfile then brings the devDependencies back.
cp -r "$work/webpack-npm/package.json" "$work/omit.json"
public omit "$(cat "$work/omit.json")"
mkdir -p "$work/omit-npm" && cp "$work/omit.json" "$work/omit-npm/package.json"
(cd "$work/omit-npm" && npm install --omit=dev --ignore-scripts --no-audit --no-fund --cache "$npm_cache" > npm.log 2>&1) \
  && node "$KIV_TEST_DIR/installed_tree.js" "$work/omit-npm" > "$work/omit-npm.tree" \
  && (cd "$work/omit" && "$KIV" install --omit=dev --node-version="$node_version" --npm-version="$npm_version" > kiv.log 2>&1) \
  && diff "$work/omit-npm.tree" <(node "$KIV_TEST_DIR/installed_tree.js" "$work/omit") > "$work/omit.diff" \
  || { fail "omit=dev: the tree differs from npm's or an install failed:"; head -10 "$work/omit.diff"; }
printf 'registry=http://127.0.0.1:9/\n' > "$work/webpack/.npmrc"
(cd "$work/webpack" && "$KIV" install --production --ignore-scripts > production.log 2>&1) \
  && diff "$work/omit-npm.tree" <(node "$KIV_TEST_DIR/installed_tree.js" "$work/webpack") > "$work/production.diff" \
  || { fail "--production from kiv.lock: the tree differs from npm's --omit=dev or the install failed:"; head -10 "$work/production.diff" "$work/webpack/production.log"; }
(cd "$work/webpack" && "$KIV" install --ignore-scripts > restore.log 2>&1) \
  && diff "$work/webpack/npm.tree" <(node "$KIV_TEST_DIR/installed_tree.js" "$work/webpack") > "$work/restore.diff" \
  || { fail "a plain install after --production did not restore npm's tree:"; head -10 "$work/restore.diff" "$work/webpack/restore.log"; }

# Executables run, under node and under kiv.
[[ "$(cd "$work/typescript" && node_modules/.bin/tsc --version)" == Version\ 5.* ]] || fail "typescript: node_modules/.bin/tsc --version"
[[ "$(cd "$work/typescript" && "$KIV" node_modules/.bin/tsc --version)" == Version\ 5.* ]] || fail "typescript: kiv node_modules/.bin/tsc --version"
[[ "$(cd "$work/typescript" && node_modules/.bin/jest --version)" == 29.* ]] || fail "typescript: node_modules/.bin/jest --version"

# A native addon that ships prebuilt binaries in its tarball, its install script run (trusted by
# default), loads under kiv.
public native '{"name": "t", "version": "1.0.0", "dependencies": {"bufferutil": "^4.0.8"}}'
out=$(cd "$work/native" && "$KIV" install 2>&1)
status=$?
loaded=$(cd "$work/native" && "$KIV" -e 'const b = require("bufferutil"); const x = Buffer.from([1, 2, 3, 4]);
  b.mask(x, Buffer.from([1, 1, 1, 1]), x, 0, 4); console.log([...x].join(","))' 2>&1)
{ [ "$status" -eq 0 ] && [ "$loaded" = "0,3,2,5" ]; } || fail "native: exit $status, bufferutil under kiv gave: $loaded ($out)"
exit $((failures > 0))
