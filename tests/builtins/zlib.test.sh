# node:zlib against case files: each zlib/<name>.js prints its results, compared with zlib/<name>.out
# (node's output, except that a brotli decoding error's code names brotli's error in full, where
# node prints "ERR__ERROR_...", and that node 20 has no zstd).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

for case in "$KIV_TEST_DIR"/zlib/*.js; do
  name=$(basename "$case" .js)
  check_run "$name" 0 "$(cat "$KIV_TEST_DIR/zlib/$name.out")" "" "$case"
done
exit $((failures > 0))
