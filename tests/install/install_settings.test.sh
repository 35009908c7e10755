#!/usr/bin/env bash
# kiv install's settings from the [install] table of kivfig.toml and from the environment, with the
# command line over both: each case installs a fresh project and checks what is there afterwards.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{"lib": {"version": "1.0.0"}, "devtool": {"version": "1.0.0"}, "opt": {"version": "1.0.0"}}
JSON
start_registry "$work/packages.json"
manifest='{"name": "app", "dependencies": {"lib": "^1.0.0"}, "devDependencies": {"devtool": "1.0.0"}, "optionalDependencies": {"opt": "1.0.0"}}'

# Each case: kivfig.toml's [install] lines (";" between them) | environment | flags | present | absent.
cases=(
  '||              |kiv.lock node_modules/lib node_modules/devtool node_modules/opt|node_modules/.kiv yarn.lock'
  'linker = "isolated"||               |node_modules/.kiv node_modules/lib|'
  'linker = "isolated"||--linker hoisted|node_modules/lib|node_modules/.kiv'
  'dryRun = true||                     ||node_modules kiv.lock'
  'dev = false||                       |node_modules/lib|node_modules/devtool'
  'optional = false; peer = false||    |node_modules/devtool|node_modules/opt'
  'production = true||                 |node_modules/lib|node_modules/devtool kiv.lock'
  'lockfile = { save = false }||       |node_modules/lib|kiv.lock'
  'lockfile = { print = "yarn" }||     |kiv.lock yarn.lock|'
  '|KIV_CONFIG_SKIP_SAVE_LOCKFILE=|    |node_modules/lib|kiv.lock'
  '|KIV_CONFIG_SKIP_SAVE_LOCKFILE=0|   |kiv.lock node_modules/lib|'
  '|KIV_CONFIG_SKIP_INSTALL_PACKAGES=1||kiv.lock|node_modules'
  '|KIV_CONFIG_YARN_LOCKFILE=1|        |kiv.lock yarn.lock|'
)
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r settings environment flags present absent <<< "$case"
  n=$((n + 1))
  dir="$work/case$n"
  mkdir -p "$dir"
  printf '%s\n' "$manifest" > "$dir/package.json"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  [ -n "$settings" ] && printf '[install]\n%s\n' "${settings//; /$'\n'}" > "$dir/kivfig.toml"
  # shellcheck disable=SC2086
  (cd "$dir" && env $environment "$KIV" install $flags > install.log 2>&1) || { fail "[$settings] $environment $flags: install failed: $(cat "$dir/install.log")"; continue; }
  for path in $present; do
    [ -e "$dir/$path" ] || fail "[$settings] $environment $flags: no $path"
  done
  for path in $absent; do
    [ ! -e "$dir/$path" ] || fail "[$settings] $environment $flags: $path is there"
  done
done

# frozenLockfile from the file refuses a lockfile package.json no longer matches.
dir="$work/frozen"
mkdir -p "$dir"
printf '{"name": "app", "dependencies": {"lib": "^1.0.0"}}\n' > "$dir/package.json"
printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
(cd "$dir" && "$KIV" install > install.log 2>&1) || fail "frozen: the first install failed"
printf '[install]\nfrozenLockfile = true\n' > "$dir/kivfig.toml"
printf '{"name": "app", "dependencies": {"lib": "^1.0.0", "devtool": "1.0.0"}}\n' > "$dir/package.json"
out=$(cd "$dir" && "$KIV" install 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"lockfile had changes, but lockfile is frozen"* ]] || fail "frozenLockfile = true: exit $status, $out"
# KIV_CONFIG_SKIP_LOAD_LOCKFILE: a kiv.lock naming a version package.json no longer allows is not
# read (the install resolves afresh and saves a new one); "0" keeps reading it.
dir="$work/skipload"
mkdir -p "$dir"
printf '{"name": "app", "dependencies": {"lib": "^1.0.0"}}\n' > "$dir/package.json"
printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
(cd "$dir" && "$KIV" install > install.log 2>&1) || fail "skip load: the first install failed"
printf 'not a lockfile' > "$dir/kiv.lock"
out=$(cd "$dir" && KIV_CONFIG_SKIP_LOAD_LOCKFILE=1 "$KIV" install 2>&1)
[[ "$out" != *"Ignoring lockfile"* ]] && (cd "$dir" && "$KIV" pm ls > /dev/null 2>&1) || fail "KIV_CONFIG_SKIP_LOAD_LOCKFILE=1 read kiv.lock: $out"
printf 'not a lockfile' > "$dir/kiv.lock"
out=$(cd "$dir" && KIV_CONFIG_SKIP_LOAD_LOCKFILE=0 "$KIV" install 2>&1)
[[ "$out" == *"Ignoring lockfile"* ]] || fail "KIV_CONFIG_SKIP_LOAD_LOCKFILE=0 did not read kiv.lock: $out"
# KIV_CONFIG_REGISTRY over .npmrc's registry.
dir="$work/envregistry"
mkdir -p "$dir"
printf '{"name": "app", "dependencies": {"lib": "^1.0.0"}}\n' > "$dir/package.json"
printf 'registry=http://127.0.0.1:9/\n' > "$dir/.npmrc"
(cd "$dir" && KIV_CONFIG_REGISTRY="$registry/" "$KIV" install > install.log 2>&1) && [ -d "$dir/node_modules/lib" ] \
  || fail "KIV_CONFIG_REGISTRY was not used: $(cat "$dir/install.log")"
# --config names another file, read instead of kivfig.toml; a named file that is missing is an error.
dir="$work/config"
mkdir -p "$dir"
printf '%s\n' "$manifest" > "$dir/package.json"
printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
printf '[install]\nlinker = "hoisted"\n' > "$dir/kivfig.toml"
printf '[install]\nlinker = "isolated"\n' > "$dir/other.toml"
(cd "$dir" && "$KIV" install --config other.toml > install.log 2>&1) && [ -d "$dir/node_modules/.kiv" ] \
  || fail "--config other.toml was not read: $(cat "$dir/install.log")"
out=$(cd "$dir" && "$KIV" install -c=missing.toml 2>&1) && fail "-c=missing.toml: exit 0: $out"
# The help lists the flags the command takes.
out=$("$KIV" install --help)
for flag in --frozen-lockfile --config --linker --omit --filter --cpu; do
  [[ "$out" == *"$flag"* ]] || fail "install --help does not list $flag"
done
[[ "$("$KIV" remove --help)" != *"--only-missing"* ]] || fail "remove --help lists --only-missing"
# --force places every package again: a changed file in node_modules is put back, in both layouts.
for linker in hoisted isolated; do
  dir="$work/force-$linker"
  mkdir -p "$dir"
  printf '{"name": "app", "dependencies": {"lib": "^1.0.0"}}\n' > "$dir/package.json"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  (cd "$dir" && "$KIV" install --linker $linker > install.log 2>&1) || fail "force: the first install failed"
  manifest_file=$(cd "$dir" && realpath node_modules/lib/package.json)
  cp "$manifest_file" "$work/lib.json"
  rm -f "$manifest_file" && printf '{"name": "lib", "version": "1.0.0", "edited": true}\n' > "$manifest_file"
  (cd "$dir" && "$KIV" install --linker $linker > again.log 2>&1)
  grep -q edited "$manifest_file" || fail "force, $linker: a plain install changed the kept folder"
  (cd "$dir" && "$KIV" install --force --linker $linker > force.log 2>&1) || fail "force, $linker: $(cat "$dir/force.log")"
  cmp -s "$manifest_file" "$work/lib.json" || fail "force, $linker: the edited package.json stayed: $(cat "$manifest_file")"
done
# A flag the command does not take is refused before anything is done.
dir="$work/unknown"
mkdir -p "$dir"
printf '%s\n' "$manifest" > "$dir/package.json"
for flag in --frozen-lockfle --lockfile-onyl; do
  out=$(cd "$dir" && "$KIV" install $flag 2>&1 > /dev/null)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == "error: "*"$flag"* ]] && [ ! -e "$dir/node_modules" ] || fail "install $flag: exit $status, $out"
done
echo "$n settings cases"
exit $((failures > 0))
