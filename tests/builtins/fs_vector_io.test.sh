# fs.readv/writev, their Sync twins and FileHandle.readv/writev make one vectored system call a
# call: concurrent appends keep each call's buffers together, more than IOV_MAX buffers and a short
# write on a pipe are node's, and so are positions, results and errors. fs_vector_io.out is node's
# output (regenerate it with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/fs_vector_io.js
expected=$KIV_TEST_DIR/fs_vector_io.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
