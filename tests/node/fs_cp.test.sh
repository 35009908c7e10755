# fs.cp, fs.cpSync and fs.promises.cp against node over one table (fs_cp_table.js): files, trees,
# force and errorOnExist, links, and node's ERR_FS_CP_* refusals. Without node on the machine, kiv
# is compared with node's stored output (fs_cp_table.node.out, from node v20).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
table=$KIV_TEST_DIR/fs_cp_table.js
"$KIV" "$table" >kiv.out 2>kiv.err || { echo "kiv failed:"; cat kiv.err; failures=$((failures + 1)); }
expected=$KIV_TEST_DIR/fs_cp_table.node.out
if command -v node >/dev/null; then
  node "$table" >node.out 2>node.err && expected=$work/node.out
fi
if ! diff "$expected" kiv.out; then
  echo "fs.cp differs from node (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
