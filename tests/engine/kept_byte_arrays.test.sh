# Large byte results made in kept memory (TextEncoder.encode, Buffers made from strings and by
# alloc/concat): their bytes, lengths and kinds equal node's around the size where kept memory
# starts and when it is reused; collected results go back to it and are taken again, within its
# bounds; a worker's result moved to the main thread outlives the worker; a loop of 100 encodes
# of 10 MB keeps the process's memory bounded.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
dir="$KIV_TEST_DIR/kept_byte_arrays"
check_timeout=300

check_run results 0 "$(cat "$dir/results.out")" "" "$dir/results.js"
check_run worker 0 "$(cat "$dir/worker.out")" "" "$dir/worker.js"
KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 check_run reuse 0 "made 41943040
came back true true
taken again true true
bytes 10485760 -1 98 98
many 45
bounded true true true
small after large 2097152 true
loop 1048576000 bounded" "" "$dir/reuse.js"

exit $((failures > 0))
