#!/usr/bin/env bash
# Large tarballs are unpacked while they download (2 MiB and up, or no length given): served
# slowly in chunks, the package's files are already in the temporary directory before the second
# half is sent, and the install is the same, file for file and in kiv.lock, as with streaming
# switched off (KIV_FEATURE_FLAG_DISABLE_STREAMING_INSTALL=1). A download cut halfway is asked for
# again from the start; one cut every time, or whose digest does not match, fails the install
# with the whole-body road's message and leaves nothing in the cache or the temporary directory.
source "$KIV_TEST_DIR/install_lib.sh"
export KIV_TMPDIR="$work/tmp"

python3 - "$work/packages.json" "$KIV_TMPDIR" << 'PY'
import json, sys
blobs = {"blob.bin": 3 * 1024 * 1024, "lib/second.bin": 1024 * 1024 + 17}
text = {"index.js": "module.exports = require('./lib/util');\n", "lib/util.js": "module.exports = 42;\n",
        "bin/run": "#!/bin/sh\necho run\n"}
packages = {
    "big": {"version": "1.0.0", "files": text, "random_files": blobs, "answer": "slow", "watch": sys.argv[2]},
    "big-flaky": {"version": "2.0.0", "files": text, "random_files": blobs, "answer": "cut-every-other"},
    "small": {"version": "1.0.0", "files": text},
    "big-cut": {"version": "1.0.0", "random_files": blobs, "answer": "cut"},
    "big-badsum": {"version": "1.0.0", "random_files": blobs, "answer": "slow", "integrity": "bad"},
}
json.dump(packages, open(sys.argv[1], "w"))
PY
hits() { curl -s "$registry/-/hits/$1"; }
overlap() { curl -s "$registry/-/overlap/$1"; }
# What an install left: every file under node_modules with its mode and digest, and kiv.lock.
tree() {
  (cd "$1" && find node_modules -type f -o -type l | LC_ALL=C sort | while read -r f; do
    printf '%s %s %s\n' "$f" "$(stat -c %a "$f")" "$(sha256sum < "$f" | cut -c1-16)"
  done && cat kiv.lock)
}

# install <mode on|off> <project folder>: a fresh cache and temporary directory; prints the output.
install() {
  rm -rf "$KIV_INSTALL_CACHE_DIR" "$KIV_TMPDIR" && mkdir -p "$KIV_TMPDIR"
  if [ "$1" = off ]; then
    (cd "$2" && KIV_FEATURE_FLAG_DISABLE_STREAMING_INSTALL=1 timeout 120 "$KIV" install 2>&1 < /dev/null)
  else
    (cd "$2" && timeout 120 "$KIV" install 2>&1 < /dev/null)
  fi
}
leftovers() { ls -A "$KIV_TMPDIR" 2> /dev/null; }

start_registry "$work/packages.json"
declare -A trees
for mode in on off; do
  dir="$work/good-$mode"
  mkdir -p "$dir"
  printf '{"name": "t", "dependencies": {"big": "1.0.0", "big-flaky": "2.0.0", "small": "1.0.0"}}\n' > "$dir/package.json"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  before=$(hits big-flaky)
  out=$(install "$mode" "$dir")
  status=$?
  [ "$status" -eq 0 ] || fail "$mode: the install failed ($status): $(echo "$out" | tail -3)"
  [ "$(stat -c %s "$dir/node_modules/big/blob.bin" 2> /dev/null)" = 3145728 ] || fail "$mode: big/blob.bin is not whole"
  [ "$(node -p "require('$dir/node_modules/big')" 2> /dev/null)" = 42 ] || fail "$mode: big does not load"
  # The cut download was asked for once more, and came through whole the second time.
  # The cut download was asked for once more, and came through whole the second time.
  after=$(hits big-flaky)
  [ "$(( ${after#* } - ${before#* } ))" = 2 ] || fail "$mode: big-flaky was downloaded '$before' -> '$after' times, wanted 2 more"
  [ -z "$(leftovers)" ] || fail "$mode: the temporary directory kept $(leftovers)"
  trees[$mode]=$(tree "$dir")
  want_overlap=$([ "$mode" = on ] && echo seen || echo unseen)
  [ "$(overlap big)" = "$want_overlap" ] || fail "$mode: big's files were '$(overlap big)' mid-download, wanted '$want_overlap'"
done
[ -n "${trees[on]}" ] && [ "${trees[on]}" = "${trees[off]}" ] || {
  fail "streaming on and off installed different trees:"
  diff <(echo "${trees[on]}") <(echo "${trees[off]}") | head -10
}

# case <mode> <package> <want hits> <text the output must contain>
case_() {
  local mode=$1 name=$2 want_hits=$3 want_text=$4 dir="$work/$2-$1" out status before after
  mkdir -p "$dir"
  printf '{"name": "t", "dependencies": {"small": "1.0.0", "%s": "1.0.0"}}\n' "$name" > "$dir/package.json"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  before=$(hits "$name")
  out=$(install "$mode" "$dir")
  status=$?
  after=$(hits "$name")
  if [ "$status" -eq 0 ] || [[ "$out" != *"$want_text"* ]]; then
    fail "$mode $name: exit $status, wanted a failure saying: $want_text"
    echo "$out" | tail -5
  fi
  [ ! -e "$dir/node_modules/$name" ] || fail "$mode $name: the failed install left it in node_modules"
  [ -z "$(ls "$KIV_INSTALL_CACHE_DIR" 2> /dev/null | grep "^$name@")" ] || fail "$mode $name: the refused tarball was kept in the cache"
  [ -z "$(leftovers)" ] || fail "$mode $name: the temporary directory kept $(leftovers)"
  local got="$(( ${after% *} - ${before% *} )) $(( ${after#* } - ${before#* } ))"
  [ "$got" = "$want_hits" ] || fail "$mode $name: the registry was asked '$got' times (documents, tarballs), wanted '$want_hits'"
}
for mode in on off; do
  case_ "$mode" big-cut "1 6" "ConnectionClosed downloading the tarball of big-cut@1.0.0"
  # A digest that does not match is fetched once more, then refused.
  case_ "$mode" big-badsum "1 2" "Integrity check failed for tarball: big-badsum"
done

exit $((failures > 0))
