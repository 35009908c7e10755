#!/usr/bin/env bash
# kiv add -g / kiv remove -g against a local registry: packages go into the global folder, their
# executables into the global bin folder (and out again on removal), packages registered there by
# kiv link stay, kiv pm bin -g names the bin folder, and an install says how to put that folder on
# PATH when the executable it linked is not found there.
set -uo pipefail
work=$(mktemp -d)
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/cache"
export KIV_INSTALL_GLOBAL_DIR="$work/global"
export KIV_INSTALL_BIN="$work/bin"
export HOME="$work/home"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
cat > "$work/packages.json" <<'JSON'
{
  "tool": {"version": "1.0.0", "bin": {"tool": "cli.js"}, "dependencies": {"helper": "1.0.0"}, "files": {"cli.js": "#!/bin/sh\necho tool ran\n"}},
  "helper": {"version": "1.0.0", "bin": {"helper": "h.js"}, "files": {"h.js": "#!/bin/sh\necho helper\n"}},
  "other": {"version": "2.0.0", "bin": "o.js", "files": {"o.js": "#!/bin/sh\necho other ran\n"}}
}
JSON
python3 "$KIV_TEST_DIR/local_registry.py" "$work/packages.json" > "$work/port" &
registry_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
mkdir -p "$HOME" "$work/elsewhere"
printf 'registry=http://127.0.0.1:%s/\n' "$(cat "$work/port")" > "$HOME/.npmrc"
# A package registered with kiv link beforehand.
mkdir -p "$work/mine" && printf '{"name": "mine", "version": "0.1.0"}\n' > "$work/mine/package.json"
(cd "$work/mine" && "$KIV" link > /dev/null 2>&1) || fail "kiv link failed"

out=$(cd "$work/elsewhere" && "$KIV" add -g tool other 2>&1) || fail "kiv add -g failed: $out"
[ "$("$work/bin/tool")" = "tool ran" ] && [ "$("$work/bin/other")" = "other ran" ] || fail "the global executables: $(ls -l "$work/bin")"
[ ! -e "$work/bin/helper" ] || fail "a dependency's executable was linked globally"
[[ "$out" == *"installed tool@1.0.0 with binaries"* ]] || fail "the report: $out"
[ -d "$work/global/node_modules/helper" ] || fail "the dependencies of a global package are missing"
[ ! -e "$work/elsewhere/package.json" ] && [ ! -e "$work/elsewhere/node_modules" ] || fail "the current folder was changed"
grep -q '"tool": "^1.0.0"' "$work/global/package.json" || fail "global package.json: $(cat "$work/global/package.json")"
[ -L "$work/global/node_modules/mine" ] || fail "the kiv link registration was removed"

# The bin folder is not on PATH here: the install says how to put it there, in the user's shell's words.
case "$out" in
  *'warn: To run "other", add the global bin folder to $PATH:'*) ;;
  *) fail "no PATH hint after kiv add -g: $out" ;;
esac
for shell in /bin/bash:'export PATH="'"$work"'/bin:$PATH"' /usr/bin/fish:"fish_add_path $work/bin" /bin/sh:"$work/bin"; do
  out=$(cd "$work/elsewhere" && SHELL=${shell%%:*} "$KIV" add -g other 2>&1)
  [[ "$out" == *$'$PATH:\n\n'"${shell#*:}" ]] || fail "PATH hint for ${shell%%:*}: $out"
done
out=$(cd "$work/elsewhere" && PATH="$work/bin:$PATH" "$KIV" add -g other 2>&1)
[[ "$out" != *"To run"* ]] || fail "a PATH hint while the bin folder is on PATH: $out"

out=$(cd "$work/elsewhere" && "$KIV" remove -g tool 2>&1) || fail "kiv remove -g failed: $out"
[[ "$out" != *"To run"* ]] || fail "a PATH hint after kiv remove -g: $out"
[ ! -e "$work/bin/tool" ] && [ ! -L "$work/bin/tool" ] || fail "the removed package's executable stays"
[ "$("$work/bin/other")" = "other ran" ] || fail "the other executable went too"
[ ! -e "$work/global/node_modules/tool" ] && [ ! -e "$work/global/node_modules/helper" ] || fail "the removed package stays"
[ -L "$work/global/node_modules/mine" ] || fail "kiv remove -g removed the kiv link registration"

[ "$(cd "$work/elsewhere" && "$KIV" pm bin -g)" = "$work/bin" ] || fail "kiv pm bin -g: $(cd "$work/elsewhere" && "$KIV" pm bin -g 2>&1)"
rm -rf "$work/global"
out=$(cd "$work/elsewhere" && "$KIV" remove -g other 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"nothing is installed globally"* ]] || fail "remove -g with no global folder: $status $out"
echo "kiv add -g / remove -g: global packages and their executables"
exit $((failures > 0))
