# import.meta.resolve as node gives it: an absolute URL of another scheme is its own answer, the
# parent may be a string or a URL, any other parent is refused with ERR_INVALID_ARG_TYPE, and a
# package named with a trailing "/" answers with its folder.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p node_modules/pkg/lib
echo 'module.exports = 1;' > node_modules/pkg/index.js
cat > probe.mjs <<'EOF2'
const cases = [
  ["http://some-host/a", undefined],
  ["some://weird/protocol", undefined],
  ["./a.mjs", "file:///base/dir/"],
  ["./a.mjs", new URL("file:///base/url/")],
  ["./a.mjs", 0],
  ["./a.mjs", {}],
  ["./a.mjs", () => {}],
  ["pkg/", undefined],
  ["pkg/lib/", undefined],
];
for (const [specifier, parent] of cases) {
  try {
    console.log(import.meta.resolve(specifier, parent));
  } catch (e) {
    console.log(e.code);
  }
}
EOF2
check_run resolve 0 "http://some-host/a
some://weird/protocol
file:///base/dir/a.mjs
file:///base/url/a.mjs
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
file://$work/node_modules/pkg/
file://$work/node_modules/pkg/lib/" "" probe.mjs

exit $((failures > 0))
