#!/usr/bin/env bash
# A lockfile that would record nothing (no dependencies anywhere) is deleted instead of saved:
# after the last `kiv remove`, and by `kiv install` of a project without dependencies; a dry run
# only says so. Against a registry on loopback.
set -uo pipefail
work=$(mktemp -d)
registry_pid=
cleanup() {
  [ -n "$registry_pid" ] && kill "$registry_pid" 2> /dev/null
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

printf '{"good": {"version": "1.0.0", "files": {"index.js": "module.exports = 1;\\n"}}}\n' > "$work/packages.json"
python3 "$KIV_TEST_DIR/local_registry.py" "$work/packages.json" > "$work/port" &
registry_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
registry="http://127.0.0.1:$(cat "$work/port")/"

app="$work/app"
mkdir -p "$app"
printf 'registry=%s\n' "$registry" > "$app/.npmrc"
printf '{"name": "t", "dependencies": {"good": "1.0.0"}}\n' > "$app/package.json"
# run <args...>: kiv in the project; sets $out (both streams) and $status.
run() {
  out=$(cd "$app" && "$KIV" "$@" 2>&1 < /dev/null)
  status=$?
}

run install
{ [ "$status" -eq 0 ] && [ -f "$app/kiv.lock" ]; } || fail "install: exit $status, no kiv.lock: $out"
run remove good
{ [ "$status" -eq 0 ] && [ ! -e "$app/kiv.lock" ] && [[ "$out" == *"package.json has no dependencies! Deleted empty lockfile"* ]]; } \
  || fail "remove of the last dependency: exit $status, kiv.lock $( [ -e "$app/kiv.lock" ] && echo kept || echo gone): $out"

# A lockfile left from before, with package.json emptied by hand: a dry run keeps it.
run add good
[ -f "$app/kiv.lock" ] || fail "add: no kiv.lock: $out"
printf '{"name": "t", "dependencies": {}}\n' > "$app/package.json"
run install --dry-run
{ [ "$status" -eq 0 ] && [ -f "$app/kiv.lock" ] && [[ "$out" == *"No packages! Deleted empty lockfile"* ]]; } \
  || fail "install --dry-run: exit $status, the lockfile was deleted or nothing said: $out"
run install
{ [ "$status" -eq 0 ] && [ ! -e "$app/kiv.lock" ] && [[ "$out" == *"No packages! Deleted empty lockfile"* ]]; } \
  || fail "install without dependencies: exit $status, kiv.lock $( [ -e "$app/kiv.lock" ] && echo kept || echo gone): $out"
# Nothing to delete: said all the same, and nothing is written.
run install
{ [ "$status" -eq 0 ] && [ ! -e "$app/kiv.lock" ]; } || fail "second install without dependencies: exit $status: $out"
# A workspace member is a package: its lockfile stays.
mkdir -p "$app/packages/m"
printf '{"name": "m", "version": "1.0.0"}\n' > "$app/packages/m/package.json"
printf '{"name": "t", "workspaces": ["packages/*"]}\n' > "$app/package.json"
run install
{ [ "$status" -eq 0 ] && [ -f "$app/kiv.lock" ]; } || fail "workspace without dependencies: exit $status, no kiv.lock: $out"

exit $((failures > 0))
