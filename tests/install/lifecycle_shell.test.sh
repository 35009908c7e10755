#!/usr/bin/env bash
# How lifecycle scripts run: through bash when PATH has it (sh, then zsh, otherwise), so a
# script written for bash works; and a script that runs long is named once in a warning (after
# 5 s with --verbose), "name's" or, for a name ending in "s", "name'" before the script's event.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" << 'JSON'
{
  "bashism": {"version": "1.0.0", "scripts": {"postinstall": "if [[ -n $BASH_VERSION ]]; then echo bash > shell.txt; fi"}},
  "slows": {"version": "1.0.0", "scripts": {"install": "sleep 6"}}
}
JSON
start_registry "$work/packages.json"
app() {
  rm -rf "$work/app"
  mkdir -p "$work/app"
  printf 'registry=%s/\n' "$registry" > "$work/app/.npmrc"
  printf '{"name": "app", "dependencies": {"%s": "1.0.0"}, "trustedDependencies": ["%s"]}\n' "$1" "$1" > "$work/app/package.json"
}

if command -v bash > /dev/null; then
  app bashism
  out=$(cd "$work/app" && "$KIV" install 2>&1) || fail "install of bashism failed: $out"
  [ "$(cat "$work/app/node_modules/bashism/shell.txt" 2> /dev/null)" = bash ] || fail "the script did not run under bash: $out"
fi
# Without bash on PATH, sh runs it.
mkdir -p "$work/bin"
ln -s "$(command -v sh)" "$work/bin/sh"
for tool in sleep node; do command -v $tool > /dev/null && ln -s "$(command -v $tool)" "$work/bin/$tool"; done
app bashism
out=$(cd "$work/app" && PATH="$work/bin" "$KIV" install 2>&1) || fail "install of bashism without bash failed: $out"
case $(readlink -f "$(command -v sh)") in
  */bash) ;;
  *) [ ! -e "$work/app/node_modules/bashism/shell.txt" ] || fail "bash ran the script though PATH had only sh" ;;
esac

app slows
out=$(cd "$work/app" && "$KIV" install --verbose 2>&1) || fail "install of slows failed: $out"
[ "$(grep -c "cost you" <<< "$out")" = 1 ] && grep -Eq "^warn: slows' install cost you [5-9]\.[0-9]{2}s$" <<< "$out" \
  || fail "no single slow-script warning: $out"

[ "$failures" -eq 0 ] || exit 1
echo ok
