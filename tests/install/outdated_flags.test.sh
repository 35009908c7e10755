#!/usr/bin/env bash
# kiv outdated's flags against registries on loopback: --cwd, --registry, --cache-dir, --no-cache
# and --filter do what they name, and a flag it does not take is refused.
source "$KIV_TEST_DIR/install_lib.sh"

rows() { sed -n 's/^| \([^ ]*\) *| \([^ ]*\) *| \([^ ]*\) *| \([^ ]*\) *|.*/\1 \2 \3 \4/p' | grep -v '^Package '; }
printf '{"plain": {"versions": {"1.0.0": {}, "1.1.0": {}, "2.0.0": {}}, "latest": "2.0.0"}}\n' > "$work/first.json"
printf '{"plain": {"versions": {"1.0.0": {}, "3.0.0": {}}, "latest": "3.0.0"}}\n' > "$work/second.json"
start_registry "$work/second.json"
second=$registry
second_pid=$registry_pid
start_registry "$work/first.json"
trap 'kill "$registry_pid" "$second_pid" 2>/dev/null; rm -rf "$work"' EXIT
app="$work/app"
mkdir -p "$app" "$work/elsewhere"
printf '{"name": "app", "version": "1.0.0", "dependencies": {"plain": "1.0.0"}}\n' > "$app/package.json"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
(cd "$app" && "$KIV" install > install.log 2>&1) || { fail "install failed: $(tail -3 "$app/install.log")"; exit 1; }

out=$(cd "$work/elsewhere" && "$KIV" outdated --cwd "$app" 2>&1)
[ "$(echo "$out" | rows)" = "plain 1.0.0 1.0.0 2.0.0" ] || fail "--cwd: $out"
out=$(cd "$app" && "$KIV" outdated --filter app plain 2>&1)
[[ "$out" == *"| plain "*"| app "* ]] || fail "--filter with its value as the next word: $out"
out=$(cd "$app" && "$KIV" outdated --registry="$second/" --no-cache 2>&1)
[ "$(echo "$out" | rows)" = "plain 1.0.0 1.0.0 3.0.0" ] || fail "--registry: $out"
out=$(cd "$app" && "$KIV" outdated --cache-dir "$work/other-cache" 2>&1)
[ -n "$(ls -A "$work/other-cache" 2>/dev/null)" ] || fail "--cache-dir: nothing in it ($out)"

# The first registry gone: its document on disk still answers, unless --no-cache.
kill "$registry_pid"
wait "$registry_pid" 2>/dev/null
out=$(cd "$app" && "$KIV" outdated 2>&1)
[ "$(echo "$out" | rows)" = "plain 1.0.0 1.0.0 2.0.0" ] || fail "from the cache: $out"
out=$(cd "$app" && "$KIV" outdated --no-cache 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"could not get plain from the registry"* ]] || fail "--no-cache used the cache: exit $status, $out"

for flag in --frobnicate -Z --frozen-lockfiel; do
  out=$(cd "$app" && "$KIV" outdated "$flag" 2>&1)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"error: unknown option: $flag"* ]] || fail "$flag: exit $status, $out"
done
[ "$failures" -eq 0 ] && echo "outdated flags: --cwd, --registry, --cache-dir, --no-cache and --filter honoured, unknown flags refused"
exit $((failures > 0))
