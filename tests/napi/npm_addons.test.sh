# Node-API packages users install from the npm registry as prebuilt binaries, which no one here
# wrote, give the same results under kiv as under node: compilers and bundlers (@swc/core, esbuild,
# rollup and rolldown with plugins, a vite build of a tiny app, lightningcss), images (sharp on
# libvips, a canvas drawn and encoded), password hashes and checksums, ws with its native helpers on
# a loopback server, msgpackr with its native string extractor, an lmdb database (both use Node-API
# and the V8 interface together), @parcel/watcher on a scratch folder and re2-wasm; then several of
# them loaded again in two worker threads. Each script in npm_addons/ runs under node, then under
# kiv; both must exit 0 with nothing on standard error and print the same standard output. The
# packages are installed by scripts/setup from npm-addons.txt.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
# The scripts never start kiv; the marker stops a copy of this test that one of them would start.
if [ -n "${KIV_NPM_ADDONS_TEST:-}" ]; then
  echo "skipped: already inside this test"
  exit 77
fi
export KIV_NPM_ADDONS_TEST=1
packages=${KIV_NPM_ADDONS_DIR:-}/node_modules
if [ ! -d "$packages" ]; then
  echo "skipped: the npm addon packages are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
cp "$KIV_TEST_DIR"/npm_addons/* "$work/"
ln -s "$packages" "$work/node_modules"
# The scripts make their folders under the scratch folder.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
check_timeout=60

scripts="swc.cjs esbuild.mjs rollup.mjs rolldown.mjs vite.mjs lightningcss.cjs sharp.cjs hashes.cjs ws_native.cjs msgpackr.cjs lmdb.mjs watcher.mjs canvas.mjs re2wasm.mjs workers.mjs"
for script in $scripts; do
  name=${script%.*}
  timeout "$check_timeout" node "$script" >"$name.node.out" 2>"$name.node.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$name.node.err" ] || [ ! -s "$name.node.out" ]; then
    printf '%s: node exits %s (the script itself is wrong)\n--- stderr:\n%s\n' "$name" "$status" "$(cat "$name.node.err")"
    failures=$((failures + 1))
    continue
  fi
  timeout "$check_timeout" "$KIV" "$script" >"$name.kiv.out" 2>"$name.kiv.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$name.kiv.err" ] || ! cmp -s "$name.node.out" "$name.kiv.out"; then
    printf '%s: kiv exits %s\n--- stdout (node < > kiv):\n%s\n--- stderr:\n%s\n' "$name" "$status" \
      "$(diff "$name.node.out" "$name.kiv.out")" "$(cat "$name.kiv.err")"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
