# The pack process end to end against a host played by node: start-up, the
# sandbox probe, declared functions, views and their actions rendered through
# React's server renderer, the request catalogue both ways, a damaged line,
# and the exit when the host hangs up.
set -u
pack_exe=$(dirname "$KIV")/kiv-pack
if [ ! -x "$pack_exe" ]; then
    echo "FAIL $pack_exe was not built (scripts/setup installs the packages it bundles)"
    exit 1
fi
work=$(mktemp -d)
# The confined parent is made immutable below; undo that before removing it.
trap 'chattr -i "$work/confined" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
host="$KIV_TEST_DIR/pack_host.mjs"
make_pack() {
    mkdir -p "$1"
    cp "$KIV_TEST_DIR/pack_fixture/index.js" "$KIV_TEST_DIR/pack_fixture/index.ts" "$1/"
    ln -s "$KIV_NPM_PACK_DIR/node_modules" "$1/node_modules"
}

# Where writes beside the pack go through, the process refuses to load it and
# leaves its probe behind.
make_pack "$work/open/pack"
node "$host" "$pack_exe" "$work/open.sock" "$work/open/pack" no-sandbox || fail "start-up without a sandbox"
ls "$work/open"/.tesmar-sandbox-write-test-* >/dev/null 2>&1 || fail "the probe file stays beside the pack"
ls "$work/open/pack/index.js" >/dev/null || fail "the pack is untouched"

node "$host" "$pack_exe" "$work/nodir.sock" "" no-directory || fail "start-up without a pack directory"
node "$host" "$pack_exe" "$work/nosock.sock" "" no-socket || fail "start-up without a socket"

# The host's sandbox denies writes outside the pack with EPERM; an immutable
# parent folder does the same here.
make_pack "$work/confined/pack"
if chattr +i "$work/confined" 2>/dev/null; then
    node "$host" "$pack_exe" "$work/confined.sock" "$work/confined/pack" conversation || fail "the conversation"
    chattr -i "$work/confined"
else
    echo "SKIP the conversation: this file system cannot make a folder immutable (needs root)"
    [ "$failures" -eq 0 ] && exit 77
fi
[ "$failures" -eq 0 ] && echo "PASS pack process"
exit "$failures"
