# JSCallback after close() (closed_callback.js, fixtures/kept_callback.c): C that kept the pointer
# calls it without a crash (zero, and an error for the calling script), a thread-safe call is
# dropped, close() twice does nothing, and a loop of 40,000 callbacks keeps one slot.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check 0 'open -> 42
closed ptr -> null
called after close throws Error Cannot call a JSCallback after close()
called again throws Error Cannot call a JSCallback after close()
close twice -> no-op
after a collection throws Error Cannot call a JSCallback after close()
slot reused -> true
kept pointer -> 15
notify -> 0
notify after reuse -> 0
heard -> later:2
loop -> 1 pointer(s), grown under 16 MB: true' --expose-gc "$KIV_TEST_DIR/closed_callback.js" "$KIV_TEST_DIR/fixtures/kept_callback.c"
exit $((failures > 0))
