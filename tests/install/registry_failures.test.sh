#!/usr/bin/env bash
# A registry that fails: package documents and tarballs that answer 500 or are cut off mid-body are
# asked for again (five more times by default, KIV_CONFIG_HTTP_RETRY_COUNT; the pause doubling from 200 ms), then the install fails naming
# the package and the answer; a tarball whose digest does not match is refused and nothing of the
# install is put in node_modules. The registry runs on loopback and counts what it was asked.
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

cat > "$work/packages.json" << 'JSON'
{
  "good": {"version": "1.0.0", "files": {"index.js": "module.exports = 'good';\n"}},
  "doc-busy-once": {"version": "1.0.0", "document": "500-once", "files": {"index.js": "module.exports = 1;\n"}},
  "doc-cut-once": {"version": "1.0.0", "document": "cut-once", "files": {"index.js": "module.exports = 2;\n"}},
  "doc-busy": {"version": "1.0.0", "document": "500"},
  "doc-cut": {"version": "1.0.0", "document": "cut"},
  "tgz-busy-once": {"version": "1.0.0", "answer": "500-once", "files": {"index.js": "module.exports = 3;\n"}},
  "tgz-busy": {"version": "1.0.0", "answer": "500"},
  "tgz-cut": {"version": "1.0.0", "answer": "cut", "files": {"big.txt": "0123456789abcdef0123456789abcdef0123456789abcdef"}},
  "badsum": {"version": "1.0.0", "integrity": "bad"}
}
JSON
python3 "$KIV_TEST_DIR/local_registry.py" "$work/packages.json" > "$work/port" 2> "$work/registry.log" &
registry_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
registry="http://127.0.0.1:$port/"

# hits <name>: "<document requests> <tarball requests>" the registry saw for it.
hits() { curl -s "${registry}-/hits/$1"; }

# case <name> <want status: ok|fail> <want hits> <text the output must contain, for a failure>
# Each case is a project of "good" and the package, installed with empty caches.
case_() {
  local name=$1 want=$2 want_hits=$3 want_text=${4:-} dir="$work/$1" out status
  mkdir -p "$dir"
  printf '{"name": "t", "dependencies": {"good": "1.0.0", "%s": "1.0.0"}}\n' "$name" > "$dir/package.json"
  printf 'registry=%s\n' "$registry" > "$dir/.npmrc"
  rm -rf "$KIV_INSTALL_CACHE_DIR"
  out=$(cd "$dir" && timeout 120 "$KIV" install 2>&1 < /dev/null)
  status=$?
  local got_hits
  got_hits=$(hits "$name")
  if [ "$want" = ok ]; then
    if [ "$status" -ne 0 ] || [ ! -f "$dir/node_modules/$name/package.json" ]; then
      fail "$name: exit $status, wanted an install: $(echo "$out" | head -3)"
    fi
  else
    if [ "$status" -eq 0 ] || [[ "$out" != *"$want_text"* ]]; then
      fail "$name: exit $status, wanted a failure saying: $want_text"
      echo "$out" | head -5
    fi
    # A failed install puts nothing in node_modules, not even the packages that came through.
    if [ -e "$dir/node_modules/$name" ] || [ -e "$dir/node_modules/good" ]; then
      fail "$name: the failed install left packages in node_modules: $(ls "$dir/node_modules" 2>&1)"
    fi
  fi
  [ "$got_hits" = "$want_hits" ] || fail "$name: the registry was asked '$got_hits' times (documents, tarballs), wanted '$want_hits'"
}

case_ doc-busy-once ok "2 1"
case_ doc-cut-once ok "2 1"
case_ tgz-busy-once ok "1 2"
case_ doc-busy fail "6 0" 'GET '"$registry"'doc-busy - 500'
case_ doc-cut fail "6 0" 'ConnectionClosed downloading package manifest doc-cut'
case_ tgz-busy fail "1 6" 'GET '"$registry"'tgz-busy/-/tgz-busy-1.0.0.tgz - 500 (the tarball of tgz-busy@1.0.0)'
case_ tgz-cut fail "1 6" 'ConnectionClosed downloading the tarball of tgz-cut@1.0.0'
# A digest that does not match is fetched once more (a cut stream fails the same way), then refused.
case_ badsum fail "1 2" 'Integrity check failed for tarball: badsum'
[ -z "$(ls "$KIV_INSTALL_CACHE_DIR" 2> /dev/null | grep '^badsum@')" ] || fail "badsum: the refused tarball was kept in the cache"

exit $((failures > 0))
