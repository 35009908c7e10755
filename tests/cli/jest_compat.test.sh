#!/usr/bin/env bash
# Test files written for jest (jest_compat/: every matcher, .not, .resolves/.rejects, asymmetric
# matchers, expect.extend, expect.assertions, describe/test/hooks, each, jest.fn and spies) run under
# kiv test and under jest itself: every test has the same outcome, and a failure's first line is
# jest's apart from jest's trailing comments and the headers listed below.
source "$(dirname "$0")/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
export CI=false
jest=${KIV_NPM_JEST_DIR:-}/node_modules/jest/bin/jest.js
if [ ! -f "$jest" ] || ! command -v node >/dev/null; then
  echo "jest is not installed (scripts/setup installs it): skipped"
  exit 77
fi
cp "$KIV_TEST_DIR"/jest_compat/*.js "$work/" && echo '{}' > "$work/package.json"
cd "$work" || exit 1

MESSAGES=$work/jest.msg FORCE_COLOR=0 timeout 300 node "$jest" --ci --json --outputFile=jest.json --rootDir . >jest.out 2>&1
[ -s jest.json ] || { echo "jest did not run:"; tail -20 jest.out; exit 1; }
MESSAGES=$work/kiv.msg timeout 120 "$KIV" test --reporter=junit --reporter-outfile=kiv.xml >kiv.out 2>&1
[ $? = 1 ] || { echo "kiv test: exit code is not 1 (some tests fail on purpose)"; failures=$((failures + 1)); }
node outcomes.js jest jest.json > jest.outcomes
node outcomes.js kiv kiv.xml > kiv.outcomes
[ "$(wc -l < kiv.outcomes)" -ge 100 ] || { echo "kiv test reported fewer tests than the files hold"; failures=$((failures + 1)); }
if ! diff jest.outcomes kiv.outcomes; then
  echo "outcomes differ (< jest, > kiv test)"
  failures=$((failures + 1))
fi

# Where the runner's header is worded as its own (no modifier chain after a settled promise, the
# received value called received, the matcher's argument list): test name, kiv's first line.
worded=$(cat <<'EOF'
mock functions toHaveBeenCalled fails	expect(received).toHaveBeenCalled()
mock functions toHaveBeenCalledTimes fails	expect(received).toHaveBeenCalledTimes(expected)
mock functions toHaveBeenCalledWith fails	expect(received).toHaveBeenCalledWith(...expected)
promises rejects on a resolved promise fails	expect(received).rejects.toBe(expected)
promises resolves fails	expect(received).toBe(expected)
EOF
)
sed 's| // [a-zA-Z. ]*$||' jest.msg | sort > jest.lines
printf '%s\n' "$worded" > worded.lines
awk -F'\t' 'NR == FNR { worded[$1] = $0; next } ($1 in worded) { print worded[$1]; next } { print }' worded.lines jest.lines | sort > want.lines
sort kiv.msg > kiv.lines
if ! diff want.lines kiv.lines; then
  echo "first lines of failures differ (< jest's, > kiv test's)"
  failures=$((failures + 1))
fi
[ "$(wc -l < kiv.lines)" -ge 35 ] || { echo "too few failure messages recorded"; failures=$((failures + 1)); }

exit $((failures > 0))
