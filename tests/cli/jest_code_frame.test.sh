#!/usr/bin/env bash
# jest itself run by kiv: a failed expect shows the code frame of the test's own line (the
# `> N | expect(...)` lines and the caret under the matcher), as under node. jest loads test files
# through vm.compileFunction, whose frames were one line too low, and keeps only frames it can place.
source "$(dirname "$0")/check_lib.sh"
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
jest=${KIV_NPM_JEST_DIR:-}/node_modules/jest/bin/jest.js
if [ ! -f "$jest" ] || ! command -v node >/dev/null; then
  echo "jest is not installed (scripts/setup installs it): skipped"
  exit 77
fi
echo '{}' > package.json
cat > sum.test.js <<'EOF2'
const sum = (a, b) => a + b;

test('adds', () => {
  expect(sum(1, 2)).toBe(4);
});

describe('nested', () => {
  it('compares objects', function () {
    const got = { a: 1, b: [2, 3] };
    expect(got).toEqual({ a: 1, b: [2, 4] });
  });
  it('awaits', async () => {
    await new Promise((resolve) => setTimeout(resolve, 1));
    expect([1, 2]).toContain(3);
  });
});
EOF2
# The code frames: numbered source lines and the caret line under each.
frames() { grep -E '^ +(> )? *[0-9]+ \||^ +\| +\^' "$1"; }
CI=true FORCE_COLOR=0 timeout 300 node "$jest" --ci --rootDir . >node.out 2>&1
node_status=$?
CI=true FORCE_COLOR=0 timeout 300 "$KIV" "$jest" --ci --rootDir . >kiv.out 2>&1
kiv_status=$?
[ "$node_status" = 1 ] || { echo "jest under node: exit $node_status"; tail -20 node.out; failures=$((failures + 1)); }
[ "$kiv_status" = 1 ] || { echo "jest under kiv: exit $kiv_status (want 1)"; tail -20 kiv.out; failures=$((failures + 1)); }
[ "$(frames node.out | grep -c '^ *> ')" = 3 ] || { echo "node shows no three code frames:"; cat node.out; failures=$((failures + 1)); }
if ! diff <(frames node.out) <(frames kiv.out); then
  echo "code frames differ (< node, > kiv); kiv's output:"
  cat kiv.out
  failures=$((failures + 1))
fi
exit $((failures > 0))
