#!/usr/bin/env bash
# Every command word, alias and program name reaches its handler, as a user types it.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1
# Global installs stay in the test's folder and ask a registry that cannot be reached.
export KIV_INSTALL_GLOBAL_DIR="$work/global" KIV_INSTALL_BIN="$work/global-bin"
mkdir -p "$work/global" && printf 'registry=http://127.0.0.1:9/\n' > "$work/global/.npmrc"
failures=0

# expect <exit code> <text the output must contain> <arguments...>
expect() {
  local code=$1 text=$2
  shift 2
  local out status
  out=$("$KIV" "$@" 2>&1 </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [[ "$out" != *"$text"* ]]; then
    echo "kiv $*: exit $status (want $code), output:"
    echo "$out" | head -5
    echo "  wanted: $text"
    failures=$((failures + 1))
  fi
}

pm="the package manager (needed by kiv"
# install, add and remove reach the installer, in a project of their own whose registry cannot be
# reached, so that nothing leaves the machine.
mkdir -p "$work/project"
printf '{"name": "p"}\n' > "$work/project/package.json"
printf 'registry=http://127.0.0.1:9/\n' > "$work/project/.npmrc"
pushd "$work/project" > /dev/null || exit 1
export KIV_INSTALL_CACHE_DIR="$work/install-cache"
unreachable="ConnectionRefused downloading package manifest left-pad"
not_listed="\"left-pad\" is not a dependency in"
#       code  handler reached                               arguments
expect  1     "$unreachable"                                add left-pad
expect  1     "$unreachable"                                a left-pad
expect  1     "$unreachable"                                i -g left-pad
expect  1     "$unreachable"                                install --global left-pad
expect  1     "$unreachable"                                -g i left-pad
expect  0     "Checked 0 installs"                          install
expect  0     "Checked 0 installs"                          ci
expect  1     "$not_listed"                                 remove left-pad
expect  1     "$not_listed"                                 rm left-pad
expect  1     "$not_listed"                                 r left-pad
expect  1     "$not_listed"                                 uninstall left-pad
popd > /dev/null || exit 1

#       code  handler reached                               arguments
# The install commands: a folder that does not exist fails resolution, leaving no package.json.
missing='Dependency "left-pad": the folder '"$work"'/missing does not exist'
expect  1     "$missing"                                    add left-pad@file:./missing
expect  1     "$missing"                                    a left-pad@file:./missing
expect  1     "$missing"                                    i left-pad@file:./missing
expect  1     "No package.json was found for directory"     unlink
expect  1     "No package.json was found for directory"     pm
expect  1     "No package.json was found for directory"     list
expect  1     "missing authentication"                      whoami
expect  1     "No package.json was found for directory"     remove left-pad
expect  1     "No package.json was found for directory"     rm left-pad
expect  1     "No package.json was found for directory"     r left-pad
expect  1     "No package.json was found for directory"     uninstall left-pad
expect  1     "No package.json was found for directory"     update
expect  1     "No package.json was found for directory"     patch left-pad
expect  1     "No package.json was found for directory"     patch-commit dir
expect  1     "No package.json was found for directory"     outdated
expect  1     "No package.json was found for directory"     publish
expect  1     "$pm audit) is not built yet"                 audit
expect  1     "Lockfile not found"                          why react
expect  1     'Could not resolve "./index.ts"'              build ./index.ts
expect  1     'Could not resolve "./index.ts"'              kiv ./index.ts
expect  1     "No tests found!"                             test
expect  1     "No template create-next found."              create next
expect  1     "No template create-next found."              c next
expect  1     "does not take package names"                 upgrade react
expect  0     "Welcome to Kiv v"                            repl
expect  0     "hi"                                          exec "echo hi"
expect  3     ""                                            exec "echo a; exit 3"
expect  0     "Usage: kiv exec <script>"                    exec
expect  1     "Usage: kiv why [flags]"                      why
expect  1     "Usage: kiv why [flags]"                      why why
expect  0     "Usage: kiv completions"                      completions zsh --help
expect  0     "Usage: kiv getcompletes"                     getcompletes --help
expect  0     "Usage: kiv <command>"                        help
expect  0     "Usage: kiv <command>"                        --help
expect  0     "Flags:"                                      --help
expect  0     "Usage: kiv run [flags] <file or script>"     run
expect  0     "No package.json found."                      run
expect  0     "Usage: kiv run [flags] <file or script>"     --silent run
expect  0     "Usage: kiv <command>"                        -e ""
expect  0     "Usage: kiv <command>"                        --print ""
expect  0     "Usage: kiv <command>"                        -e=
expect  0     "Usage: kiv <command>"                        --eval=
expect  0     "Usage: kiv <command>"
# The script text is evaluated, never taken as a command word.
expect  1     "ReferenceError: Can't find variable: run"    -e run
expect  0     "1"                                           -e "console.log(1)" a b
# A word that is not a command, an empty first argument and a word over 12 bytes all run as targets.
expect  1     'error: Script not found "updateinteractive"' updateinteractive
expect  1     'error: Script not found "testtesttestx"'     testtesttestx
expect  0     "Usage: kiv run"                              "" test
for word in use auth login logout cloud deploy config prune; do
  expect 1 "Uh-oh. kiv $word is a subcommand reserved for future use by Kiv.

If you were trying to run a package.json script called $word, use kiv run $word." "$word"
done
expect  1     "Uh-oh. kiv login is a subcommand"            --silent login

# Without a desktop opener on PATH the invitation address is printed.
out=$(PATH=/nonexistent "$KIV" discord 2>&1); status=$?
[ "$status" -eq 0 ] && [ "$out" = "https://kiv.invalid/discord" ] || { echo "discord: $status $out"; failures=$((failures + 1)); }

# Program names: "node" and "kivx" choose their command and skip the fast paths.
ln -s "$KIV" node
ln -s "$KIV" kivx
out=$(./node 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$out" = "error: Missing script to execute. Kiv's provided 'node' cli wrapper does not support a repl." ] \
  || { echo "node without a script: $status $out"; failures=$((failures + 1)); }
# `node -v` is not kiv's fast path: it answers with the Node version that scripts see.
out=$(./node -v 2>&1); status=$?
[ "$status" -eq 0 ] && [ "$out" = "v24.3.0" ] && [ "$out" != "$("$KIV" -v)" ] || { echo "node -v took the fast path: $status $out"; failures=$((failures + 1)); }
echo 'console.log("app", process.argv.length)' > app.js
out=$(./node app.js 2>&1); status=$?
[ "$status" -eq 0 ] && [ "$out" = "app 2" ] || { echo "node app.js: $status $out"; failures=$((failures + 1)); }
out=$(./kivx --no-install add x 2>&1); status=$?
[[ "$out" == *"Could not find an existing 'add' binary to run"* ]] || { echo "kivx add: $status $out"; failures=$((failures + 1)); }
# With the install switch it is kiv add (in the project whose registry cannot be reached).
out=$(cd project && KIV_INTERNAL_KIVX_INSTALL=1 ../kivx add x 2>&1); status=$?
[[ "$out" == *"ConnectionRefused downloading package manifest x"* ]] || { echo "kivx add with the install switch: $status $out"; failures=$((failures + 1)); }
out=$(KIV_INTERNAL_KIVX_INSTALL=1 ./kivx exec 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"Usage: kiv exec"* ]] || { echo "kivx exec with the install switch: $status $out"; failures=$((failures + 1)); }

# The web-view host child: it ends with status 70 when it cannot serve (no descriptor, no display).
out=$(KIV_INTERNAL_WEBVIEW_HOST=3 "$KIV" 2>&1 3<&-); status=$?
[ "$status" -eq 70 ] && [[ "$out" == *"webview-host: descriptor 3 is not open"* ]] || { echo "web-view host without its descriptor: $status $out"; failures=$((failures + 1)); }
out=$(env -u DISPLAY -u WAYLAND_DISPLAY KIV_INTERNAL_WEBVIEW_HOST=3 "$KIV" 2>&1 3</dev/null); status=$?
[ "$status" -eq 70 ] && [[ "$out" == *"webview-host: "* ]] || { echo "web-view host without a display: $status $out"; failures=$((failures + 1)); }
out=$(KIV_INTERNAL_WEBVIEW_HOST=abc "$KIV" 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"Invalid KIV_INTERNAL_WEBVIEW_HOST fd: abc"* ]] || { echo "bad web-view fd: $status $out"; failures=$((failures + 1)); }
# Without an embedded application the switch changes nothing.
[ "$(KIV_BE_KIV=1 "$KIV" --version)" = "$("$KIV" --version)" ] || { echo "KIV_BE_KIV changed the fast path"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
