#!/usr/bin/env bash
# A damaged or cut-short lockfile of every form (kiv.lock, kiv.lockb, package-lock.json, yarn.lock,
# pnpm-lock.yaml): `kiv install` names the file and what is wrong, says it ignores it, resolves
# afresh and saves a sound lockfile; `--frozen-lockfile` and `--production` refuse with exit 1 and
# leave the file and node_modules as they were. (kiv.lockb ends in a block of zeros that holds
# nothing: a file cut inside it still reads whole.)
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{"a": {"version": "1.0.0", "dependencies": {"b": "^1.0.0"}}, "b": {"version": "1.0.0"}}
JSON
start_registry "$work/packages.json"

# The sound lockfiles, written once: kiv.lock by an install, kiv.lockb migrated from npm's.
good="$work/good"
mkdir -p "$good"
printf '{"name": "app", "dependencies": {"a": "^1.0.0"}}\n' > "$good/package.json"
printf 'registry=%s/\n' "$registry" > "$good/.npmrc"
(cd "$good" && "$KIV" install > install.log 2>&1) || fail "the first install failed: $(cat "$good/install.log")"
cat > "$good/package-lock.json" << JSON
{"name": "app", "lockfileVersion": 3, "requires": true, "packages": {
  "": {"name": "app", "dependencies": {"a": "^1.0.0"}},
  "node_modules/a": {"version": "1.0.0", "resolved": "$registry/a/-/a-1.0.0.tgz", "dependencies": {"b": "^1.0.0"}},
  "node_modules/b": {"version": "1.0.0", "resolved": "$registry/b/-/b-1.0.0.tgz"}}}
JSON
mkdir -p "$work/binary" && cp "$good/package.json" "$good/.npmrc" "$good/package-lock.json" "$work/binary/"
(cd "$work/binary" && "$KIV" pm migrate --lockb > migrate.log 2>&1) || fail "migrate --lockb failed: $(cat "$work/binary/migrate.log")"
lock="$good/kiv.lock" lockb="$work/binary/kiv.lockb"
lockb_size=$(stat -c %s "$lockb")

# Each case: name | file | shell that writes it | words the error must hold.
cases=(
  "text cut short|kiv.lock|head -c 200 $lock|kiv.lock"
  "text not JSON|kiv.lock|printf '\\001garbage'|kiv.lock"
  "text empty|kiv.lock|true|Missing lockfile version"
  "text unknown version|kiv.lock|sed 's/\"lockfileVersion\": [0-9]*/\"lockfileVersion\": 99/' $lock|Unknown lockfile version"
  "text package not an array|kiv.lock|sed 's/\\[\"a@1.0.0\",/42, [/' $lock|kiv.lock"
  "binary 41 bytes|kiv.lockb|head -c 41 $lockb|InvalidLockfile"
  "binary header only|kiv.lockb|head -c 42 $lockb|kiv.lockb: error"
  "binary cut in half|kiv.lockb|head -c $((lockb_size / 2)) $lockb|kiv.lockb: error"
  "binary short of its last section|kiv.lockb|head -c $((lockb_size - 145)) $lockb|Lockfile is missing data"
  "binary header damaged|kiv.lockb|sed '1s/^./X/' $lockb|InvalidLockfile"
  "npm cut short|package-lock.json|head -c 120 $good/package-lock.json|InvalidNPMLockfile"
  "yarn damaged|yarn.lock|printf '# yarn lockfile v1\\n\\na@^1.0.0:\\n  version \"1.0.0\\n'|yarn.lock"
  "pnpm cut short|pnpm-lock.yaml|printf 'lockfileVersion: \"9.0\"\\nimporters:\\n  .:\\n    dependencies:\\n      a: {\\n'|pnpm-lock.yaml"
)
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r name file writer words <<< "$case"
  n=$((n + 1))
  dir="$work/case$n"
  mkdir -p "$dir" && cp "$good/package.json" "$good/.npmrc" "$dir/"
  (cd "$dir" && eval "$writer") > "$dir/$file" 2> /dev/null
  cp "$dir/$file" "$work/damaged"
  # Refused where the lockfile must not change, with nothing installed or rewritten.
  for flag in --frozen-lockfile --production; do
    out=$(cd "$dir" && "$KIV" install $flag 2>&1)
    status=$?
    if [ "$status" -ne 1 ] || [[ "$out" != *"$words"* ]] || [[ "$out" != *"lockfile had changes, but lockfile is frozen"* ]]; then
      fail "$name, $flag: exit $status (want 1), output: $out"
    fi
    [ ! -e "$dir/node_modules" ] && cmp -s "$dir/$file" "$work/damaged" || fail "$name, $flag: changed the project: $(ls "$dir")"
  done
  out=$(cd "$dir" && "$KIV" install 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [[ "$out" != *"$words"* ]] || [[ "$out" != *"error"* ]] || [[ "$out" != *"warn: Ignoring lockfile"* ]]; then
    fail "$name: exit $status (want 0), output: $out"
    continue
  fi
  [ "$(cd "$dir" && "$KIV" -e 'console.log(require("a/package.json").version, require("b/package.json").version)')" = "1.0.0 1.0.0" ] \
    || fail "$name: the fresh resolution did not install a and b"
  # A fresh kiv.lock in the project's own form, which the next frozen install accepts.
  case $file in
    kiv.lockb) saved=kiv.lockb ;;
    *) saved=kiv.lock ;;
  esac
  [ -f "$dir/$saved" ] && ! cmp -s "$dir/$saved" "$work/damaged" || { fail "$name: no fresh $saved was saved: $(ls "$dir")"; continue; }
  [ "$saved" = kiv.lock ] && { cmp -s "$dir/kiv.lock" "$lock" || fail "$name: the fresh kiv.lock differs from a first install's"; }
  (cd "$dir" && "$KIV" install --frozen-lockfile > frozen.log 2>&1) || fail "$name: the saved lockfile is refused: $(cat "$dir/frozen.log")"
done
echo "$n damaged lockfiles"
exit $((failures > 0))
