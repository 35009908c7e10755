#!/usr/bin/env bash
# kiv install's flags that take a value, written "--flag value" or "--flag=value": the value is
# never taken for a package to add, each one does what it names (--linker, --omit dev|optional|peer,
# --registry over .npmrc, --cwd, --cache-dir, --minimum-release-age, the concurrency limits, --cpu
# and --os for the optional dependencies of other platforms), --only-missing, and a bad or missing
# value is refused saying so.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{
  "plain": {"version": "1.0.0"},
  "devonly": {"version": "1.0.0"},
  "host": {"version": "1.0.0"},
  "plugin": {"version": "1.0.0", "peerDependencies": {"host": "^1.0.0"}},
  "tool-x64": {"version": "1.0.0", "cpu": ["x64"]},
  "tool-arm64": {"version": "1.0.0", "cpu": ["arm64"]},
  "tool-darwin": {"version": "1.0.0", "os": ["darwin"]}
}
JSON
start_registry "$work/packages.json"
registry="$registry/"
manifest='{"name": "app", "dependencies": {"plain": "^1.0.0", "plugin": "^1.0.0"}, "devDependencies": {"devonly": "^1.0.0"}, "optionalDependencies": {"tool-x64": "1.0.0", "tool-arm64": "1.0.0", "tool-darwin": "1.0.0"}}'

# Each case: flags | what must be installed | what must not be.
cases=(
  "--linker isolated|node_modules/.kiv node_modules/plain|"
  "--linker=hoisted|node_modules/plain node_modules/host|node_modules/.kiv"
  "--omit dev|node_modules/plain|node_modules/devonly"
  "--omit=peer|node_modules/plugin|node_modules/host"
  "--omit optional --omit dev|node_modules/host|node_modules/devonly"
  "--minimum-release-age 0|node_modules/plain|"
  "--network-concurrency 2 --concurrent-scripts 1|node_modules/devonly|"
  "--cache-dir CACHE|node_modules/plain CACHE|"
  "--cpu arm64|node_modules/tool-arm64|node_modules/tool-x64 node_modules/tool-darwin"
  "--cpu=* --cpu !x64|node_modules/tool-arm64|node_modules/tool-x64"
  "--os darwin --cpu any|node_modules/tool-darwin node_modules/tool-x64 node_modules/tool-arm64|"
  "--cpu none --os linux|node_modules/plain|node_modules/tool-x64 node_modules/tool-arm64 node_modules/tool-darwin"
)
for case in "${cases[@]}"; do
  IFS='|' read -r flags present absent <<< "$case"
  dir=$work/project
  rm -rf "$dir" "$work/own-cache" && mkdir -p "$dir"
  printf '%s\n' "$manifest" > "$dir/package.json"
  printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
  flags=${flags//CACHE/$work/own-cache}
  out=$(cd "$dir" && "$KIV" install $flags 2>&1) || { fail "install $flags: $out"; continue; }
  for path in $present; do
    path=${path//CACHE/$work/own-cache}
    [[ "$path" == /* ]] || path=$dir/$path
    [ -e "$path" ] || fail "install $flags: no $path"
  done
  for path in $absent; do
    [ ! -e "$dir/$path" ] || fail "install $flags: $path is there"
  done
  [ "$(cat "$dir/package.json")" = "$manifest" ] || fail "install $flags changed package.json: $(cat "$dir/package.json")"
done

# From the lockfile too: --omit peer leaves out what only a peer brings.
dir=$work/project
rm -rf "$dir/node_modules"
out=$(cd "$dir" && "$KIV" install --omit peer 2>&1) || fail "install --omit peer from kiv.lock: $out"
[ -f "$dir/kiv.lock" ] && [ -e "$dir/node_modules/plugin" ] && [ ! -e "$dir/node_modules/host" ] \
  || fail "install --omit peer from kiv.lock: $(ls "$dir" "$dir/node_modules")"

# --registry wins over .npmrc; --cwd installs elsewhere.
dir=$work/elsewhere
rm -rf "$dir" && mkdir -p "$dir"
printf '%s\n' "$manifest" > "$dir/package.json"
printf 'registry=http://127.0.0.1:9/\n' > "$dir/.npmrc"
out=$(cd "$work" && "$KIV" install --cwd "$dir" --registry "$registry" 2>&1) || fail "install --cwd --registry: $out"
[ -e "$dir/node_modules/plain/package.json" ] || fail "install --cwd --registry installed nothing there: $out"

# --only-missing adds what package.json does not list yet and leaves listed ranges as written.
dir=$work/only-missing
rm -rf "$dir" && mkdir -p "$dir"
printf '{"name": "app", "devDependencies": {"plain": "~1.0.0"}}\n' > "$dir/package.json"
printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
out=$(cd "$dir" && "$KIV" add --only-missing plain@^1 host 2>&1) || fail "add --only-missing: $out"
[ "$(node -p 'const p = require(process.argv[1]); JSON.stringify([p.dependencies, p.devDependencies])' "$dir/package.json")" \
  = '[{"host":"^1.0.0"},{"plain":"~1.0.0"}]' ] || fail "add --only-missing wrote: $(cat "$dir/package.json")"
before=$(cat "$dir/package.json")
out=$(cd "$dir" && "$KIV" add --only-missing plain host@2 2>&1) || fail "add --only-missing of listed packages: $out"
[ "$(cat "$dir/package.json")" = "$before" ] && [ -e "$dir/node_modules/plain" ] || fail "add --only-missing of listed packages: $out"

refused=(
  "--omit everything|invalid \`omit\` value: 'everything'"
  "--linker|--linker needs a value"
  "--linker flat|Expected --linker to be one of 'isolated' or 'hoisted'"
  "--minimum-release-age soon|Expected --minimum-release-age to be a positive number: soon"
  "--network-concurrency=70000|Expected --network-concurrency to be a number between 0 and 65535: 70000"
  "--cpu sparc|Invalid CPU architecture: 'sparc'. Valid values are: *, any, arm, arm64, ia32, mips, mipsel, ppc, ppc64, s390, s390x, x32, x64. Use !name to negate."
  "--os=beos|Invalid operating system: 'beos'. Valid values are: *, any, aix, darwin, freebsd, linux, openbsd, sunos, win32, android. Use !name to negate."
  "--cwd $work/missing|failed to change directory to \"$work/missing\": ENOENT: No such file or directory"
)
for case in "${refused[@]}"; do
  flags=${case%%|*}
  message=${case#*|}
  out=$(cd "$work/project" && "$KIV" install $flags 2>&1); status=$?
  [ "$status" -ne 0 ] && [[ "$out" == *"$message"* ]] || fail "install $flags: exit $status, wanted: $message
$out"
done

[ "$failures" -eq 0 ] || exit 1
echo ok
