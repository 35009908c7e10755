#!/usr/bin/env bash
# What a failed install leaves, for each way it can fail: the registry going away while a tarball
# downloads, a package document whose tarballs cannot be reached, a full disk under the cache and
# under the project (a small tmpfs; root only), tarballs with "../" paths, absolute paths, links
# out of their folder (relative, absolute, hard) or a file written through such a link, and a
# lifecycle script that fails. Each fails with its clear message and exit code, leaves package.json
# and the old kiv.lock as they were, and (traced with strace when it is installed) writes nothing
# outside node_modules, the install cache and the temporary folder, where it leaves nothing.
source "$KIV_TEST_DIR/install_lib.sh"
cleanup_mounts() {
  for m in "$work/mnt-cache" "$work/mnt-project"; do mountpoint -q "$m" 2> /dev/null && umount "$m"; done
}
trap 'cleanup_mounts; [ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT

cat > "$work/packages.json" << 'JSON'
{
  "plain": {"version": "1.0.0", "files": {"index.js": "module.exports = 42;\n"}},
  "big": {"version": "1.0.0", "answer": "slow", "watch": "/nonexistent/held-back", "random_files": {"blob.bin": 4000000}},
  "large": {"version": "1.0.0", "random_files": {"blob.bin": 4000000}},
  "unreachable": {"version": "1.0.0", "answer": "refused"},
  "dotdot": {"version": "1.0.0", "hostile": "dotdot"},
  "absolute": {"version": "1.0.0", "hostile": "absolute"},
  "symlink": {"version": "1.0.0", "hostile": "symlink"},
  "symlink-absolute": {"version": "1.0.0", "hostile": "symlink-absolute"},
  "hardlink": {"version": "1.0.0", "hostile": "hardlink"},
  "through-symlink": {"version": "1.0.0", "hostile": "through-symlink"},
  "failing": {"version": "1.0.0", "scripts": {"postinstall": "echo boom >&2; exit 3"}}
}
JSON
start_registry "$work/packages.json"
# Packages are unpacked in the temporary folder and renamed into the cache: one of the test's own,
# which must be empty again after each failure.
export KIV_TMPDIR=$work/tmp
mkdir -p "$KIV_TMPDIR"
trace=$(command -v strace || true)
[ -n "$trace" ] || echo "skipped the write traces: strace is not installed"

# project <name> <dependencies JSON>: a project that installed plain once (its kiv.lock and
# node_modules exist), then asks for more.
project() {
  local dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  printf '{"name": "t", "dependencies": {"plain": "1.0.0"}}\n' > "$dir/package.json"
  (cd "$dir" && "$KIV" install > /dev/null 2>&1) || fail "$1: the first install failed"
  printf '{"name": "t", "dependencies": {%s}, "trustedDependencies": ["failing"]}\n' "$2" > "$dir/package.json"
  cp "$dir/package.json" "$dir/package.json.before"
  cp "$dir/kiv.lock" "$dir/kiv.lock.before"
}

# traced <name> <command...>: the command under strace (writing <name>.trace) when it is installed.
traced() {
  local name=$1
  shift
  if [ -n "$trace" ]; then
    "$trace" -f -y -qq -o "$work/$name.trace" -e trace=open,openat,creat,mkdir,mkdirat,rmdir,unlink,unlinkat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,chmod,fchmodat,truncate,utimensat,chown,lchown,fchownat "$@"
  else
    "$@"
  fi
}

# run_install <name> [cache]: kiv install in the project, traced; sets $out and $status.
run_install() {
  local dir=$work/$1 cache=${2:-$KIV_INSTALL_CACHE_DIR}
  out=$(cd "$dir" && KIV_INSTALL_CACHE_DIR="$cache" KIV_CONFIG_HTTP_RETRY_COUNT=1 traced "$1" "$KIV" install 2>&1 < /dev/null)
  status=$?
}

# left_alone <name> [cache]: the failed install changed neither package.json nor kiv.lock and
# wrote only into node_modules and the cache.
left_alone() {
  local dir=$work/$1 cache=${2:-$KIV_INSTALL_CACHE_DIR}
  cmp -s "$dir/package.json" "$dir/package.json.before" || fail "$1: package.json changed"
  cmp -s "$dir/kiv.lock" "$dir/kiv.lock.before" || fail "$1: kiv.lock changed"
  if [ -n "$trace" ]; then
    local outside
    outside=$(python3 "$KIV_TEST_DIR/written_paths.py" "$work/$1.trace" "$dir/node_modules" "$cache" "$KIV_TMPDIR")
    [ -z "$outside" ] || fail "$1: wrote outside node_modules and the cache: $outside"
  fi
  [ -z "$(ls -A "$KIV_TMPDIR")" ] || fail "$1: left in the temporary folder: $(ls -A "$KIV_TMPDIR")"
}

# expect <name> <exit code> <text...>: the install failed with that code and printed each text.
expect() {
  local name=$1 code=$2
  shift 2
  [ "$status" -eq "$code" ] || fail "$name: exit $status, want $code: $out"
  for text in "$@"; do
    [[ "$out" == *"$text"* ]] || fail "$name: the output lacks \"$text\": $out"
  done
  echo "--- $name (exit $status)"
  echo "$out"
}

# Documents come, their tarballs cannot be reached.
project unreachable '"unreachable": "1.0.0"'
run_install unreachable
expect unreachable 1 "the tarball of unreachable@1.0.0"
left_alone unreachable

# Hostile tarballs are refused, naming the package and the entry.
hostile_cases=(
  "dotdot|has an entry outside its folder: package/../../escaped.txt"
  "absolute|has an entry outside its folder: /tmp/kiv-install-test-escaped.txt"
  "symlink|has a link out of its folder: package/evil -> ../../../../etc/passwd"
  "symlink-absolute|has a link out of its folder: package/evil -> /etc/passwd"
  "hardlink|has a link out of its folder: package/evil -> /etc/passwd"
  "through-symlink|has a link out of its folder: package/out -> ../../../../tmp"
)
for case in "${hostile_cases[@]}"; do
  name=${case%%|*}
  project "$name" "\"$name\": \"1.0.0\""
  run_install "$name"
  expect "$name" 1 "The tarball of $name ${case#*|}"
  [ ! -e "$work/$name/node_modules/$name" ] || fail "$name: the package was installed anyway"
  left_alone "$name"
done
[ ! -e /tmp/kiv-install-test-escaped.txt ] && [ ! -e /tmp/kiv-install-test-through.txt ] || fail "a hostile tarball wrote into /tmp"
find "$work" -name escaped.txt | grep -q . && fail "dotdot: a file was written outside the package"

# A failing lifecycle script: its output and exit code, the package left in place, no lockfile.
project failing '"plain": "1.0.0", "failing": "1.0.0"'
run_install failing
expect failing 3 boom 'postinstall script from "failing" exited with 3'
left_alone failing

# A full disk, first under the cache, then under the project (root only).
if [ "$(id -u)" = 0 ] && mkdir -p "$work/mnt-cache" "$work/mnt-project" \
  && mount -t tmpfs -o size=256k tmpfs "$work/mnt-cache" 2> /dev/null; then
  project full-cache '"plain": "1.0.0", "large": "1.0.0"'
  run_install full-cache "$work/mnt-cache"
  expect full-cache 1 "large" "No space left on device"
  left_alone full-cache "$work/mnt-cache"
  umount "$work/mnt-cache"
  if mount -t tmpfs -o size=1m tmpfs "$work/mnt-project" 2> /dev/null; then
    dir=$work/mnt-project
    printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
    printf '{"name": "t", "dependencies": {"plain": "1.0.0"}}\n' > "$dir/package.json"
    (cd "$dir" && "$KIV" install > /dev/null 2>&1) || fail "full-project: the first install failed"
    printf '{"name": "t", "dependencies": {"plain": "1.0.0", "large": "1.0.0"}}\n' > "$dir/package.json"
    cp "$dir/package.json" "$dir/package.json.before"
    cp "$dir/kiv.lock" "$dir/kiv.lock.before"
    # The cache already holds large (a first download elsewhere), so only node_modules fills up.
    mkdir -p "$work/warm"
    printf 'registry=%s/\n' "$registry" > "$work/warm/.npmrc"
    cp "$dir/package.json" "$work/warm/package.json"
    (cd "$work/warm" && "$KIV" install > /dev/null 2>&1) || fail "full-project: the warm-up install failed"
    # A hard link would take no room: the copies fill the disk.
    out=$(cd "$dir" && KIV_INSTALL_BACKEND=copyfile traced full-project "$KIV" install 2>&1 < /dev/null)
    status=$?
    expect full-project 1 "No space left on device"
    cmp -s "$dir/package.json" "$dir/package.json.before" || fail "full-project: package.json changed"
    cmp -s "$dir/kiv.lock" "$dir/kiv.lock.before" || fail "full-project: kiv.lock changed"
    if [ -n "$trace" ]; then
      outside=$(python3 "$KIV_TEST_DIR/written_paths.py" "$work/full-project.trace" "$dir/node_modules" "$KIV_INSTALL_CACHE_DIR" "$KIV_TMPDIR")
      [ -z "$outside" ] || fail "full-project: wrote outside node_modules and the cache: $outside"
    fi
    umount "$work/mnt-project"
  fi
else
  echo "skipped the full-disk cases: a tmpfs cannot be mounted here"
fi

# The registry goes away while a tarball downloads (into a cache of its own, without big): the
# registry holds back the second half of big until it is stopped.
project gone '"plain": "1.0.0", "big": "1.0.0"'
(cd "$work/gone" && KIV_INSTALL_CACHE_DIR="$work/gone-cache" KIV_CONFIG_HTTP_RETRY_COUNT=1 traced gone "$KIV" install > "$work/gone.out" 2>&1 < /dev/null; echo $? > "$work/gone.status") &
install_pid=$!
for _ in $(seq 100); do
  [ "$(curl -s "$registry/-/hits/big" | cut -d' ' -f2)" -ge 1 ] 2> /dev/null && break
  sleep 0.05
done
sleep 0.2
kill "$registry_pid"; wait "$registry_pid" 2> /dev/null
registry_pid=
wait "$install_pid"
out=$(cat "$work/gone.out"); status=$(cat "$work/gone.status")
expect gone 1 "big@1.0.0"
[ ! -e "$work/gone/node_modules/big" ] || fail "gone: a half-downloaded package was installed"
left_alone gone "$work/gone-cache"

[ "$failures" -eq 0 ] || exit 1
echo ok
