# Kiv.$: tagging and its errors, the promise's helpers and settings on real runs (shell_promise.js), the classes and setters,
# Kiv.$.braces, Kiv.$.escape and the testing module's shellLex/shellParse (compared with
# shell_interface.out), and interpolated values that stay single words (shell_interpolation.js).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

check_kiv interface 0 "$(cat "$KIV_TEST_DIR/shell_interface.out")" "" run "$KIV_TEST_DIR/shell_interface.js"
check_kiv promise 0 "$(cat "$KIV_TEST_DIR/shell_promise.out")" "" run "$KIV_TEST_DIR/shell_promise.js"
check_kiv interpolation 0 "$(cat "$KIV_TEST_DIR/shell_interpolation.out")" "" run "$KIV_TEST_DIR/shell_interpolation.js"

exit $((failures > 0))
