#!/usr/bin/env bash
# Mocks, spies, fake timers and the matchers that read mocks, through `kiv test` on the files of
# test_mocks/: their refusals, failure bodies and behaviour, each file's tests reporting themselves.
source "$(dirname "$0")/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
export CI=false
banner=$("$KIV" test --pass-with-no-tests 2>/dev/null </dev/null | head -1)
cp "$KIV_TEST_DIR"/test_mocks/*.js "$work/"
check_kiv mocks 0 "$banner" " 0 fail" test
grep -qF "(pass) mocks and spies" "$work/mocks.err" && grep -qF "(pass) fake timers" "$work/mocks.err" &&
  grep -qF "(pass) performance clock under fake timers" "$work/mocks.err" ||
  { echo "mocks: tests missing"; cat "$work/mocks.err"; failures=$((failures + 1)); }
exit $((failures > 0))
