# Sourced by the install tests: a scratch folder removed at exit (with the local registry, when
# one was started), the install cache inside it, plain output, and fail().
set -uo pipefail
# Tests of other areas source this file too.
install_lib_dir=$(dirname "${BASH_SOURCE[0]}")
# Without a scratch folder every "$work/..." below would be a path under / (a full disk does that).
work=$(mktemp -d) && [ -d "$work" ] || { echo "cannot make a scratch folder"; exit 1; }
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# start_registry <packages.json> [<certificate> <key>]: local_registry.py on a free loopback port,
# over HTTPS when given a certificate; sets $registry (without a trailing slash).
start_registry() {
  # A registry started again must not be found by the last one's port: the redirection below
  # empties the file only once the new process runs.
  rm -f "$work/port"
  python3 "$install_lib_dir/local_registry.py" "$@" > "$work/port" 2> "$work/registry.log" &
  registry_pid=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "the local registry did not start:"; cat "$work/registry.log"; exit 1; }
  registry="$([ $# -gt 1 ] && echo https || echo http)://127.0.0.1:$(cat "$work/port")"
}
