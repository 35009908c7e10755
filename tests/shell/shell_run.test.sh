# Kiv.$ running its scripts (shell_run.js, compared with shell_run.out): collected output as
# Buffers, ShellError on a failing status, cwd/env/quiet, script values as redirection targets and
# interpolated values that reach a program as single arguments.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

check_kiv run 0 "$(cat "$KIV_TEST_DIR/shell_run.out")" "" run "$KIV_TEST_DIR/shell_run.js"

exit $((failures > 0))
