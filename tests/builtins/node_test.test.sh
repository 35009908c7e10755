# node:test against node's own output for the same files: the TAP (the default when stdout is not a
# terminal), the terminal tree and dot reporters over tests, subtests, suites, hooks, skip/todo/only, timeouts,
# done callbacks, plans, diagnostics, aborts and async errors; --test-name-pattern and --test-only; the mock functions,
# method/getter/setter mocks and fake timers; run() over child processes; and node:test files under
# `kiv test`. Durations, stack frames and the scratch folder are masked. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

norm() {
  sed -E "s#file://$work#$work#g; s#$work#WORK#g; s/duration_ms: [0-9.e-]+/duration_ms: */; s/duration_ms [0-9.e-]+/duration_ms */; s/\([0-9.e-]+ms\)/(*ms)/g; s/^\(node:[0-9]+\) /(node:*) /" |
    awk '{ if (skip) { match($0, /^ */); if (RLENGTH > ind) next; skip = 0 }
           if ($0 ~ /^ *stack: \|-$/) { match($0, /^ */); ind = RLENGTH; skip = 1; next }
           if ($0 ~ /^ +at /) next
           print }'
}

# same_as <expected file> <exit code> <kiv arguments...>: the masked output and the exit code.
same_as() {
  local want=$1 code=$2
  shift 2
  local status
  "$KIV" "$@" > got.raw 2>&1 </dev/null
  status=$?
  norm < got.raw > got.txt
  if [ "$status" -ne "$code" ] || ! diff -u "$want" got.txt > diff.txt; then
    printf 'kiv %s: exit %s (want %s)\n' "$*" "$status" "$code"
    cat diff.txt
    failures=$((failures + 1))
  fi
}

cat > basic.js <<'EOF_FIXTURE'
const test = require('node:test');
const assert = require('node:assert');
test('passes', () => {});
test('fails', () => { assert.strictEqual(1, 2); });
test('times out', { timeout: 5 }, async () => { await new Promise((r) => setTimeout(r, 200)); });
test('parent', async (t) => {
  await t.test('child ok', () => {});
  await t.test('child bad', () => { throw new Error('boom'); });
});
test.skip('skipped', () => {});
test('skip reason', (t) => { t.skip('not today'); });
test.todo('todo one');
test('callback', (t, done) => { setTimeout(done, 1); });
test('callback error', (t, done) => { setTimeout(() => done(new Error('cb failed')), 1); });
test('plan mismatch', (t) => { t.plan(2); t.assert.ok(true); });
test('diagnostic', (t) => { t.diagnostic('a note'); });
test('rejects', async () => { throw new TypeError('async nope'); });
test('escapes # and \\ in names');
test.only('only without the flag', () => {});
EOF_FIXTURE
cat > suites.mjs <<'EOF_FIXTURE'
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
const log = [];
describe('outer', () => {
  before(() => log.push('before outer'));
  after(() => { log.push('after outer'); console.log(log.join(', ')); });
  beforeEach((t) => log.push('beforeEach ' + t.name));
  afterEach((t) => log.push('afterEach ' + t.name));
  it('first', () => log.push('first'));
  describe('inner', () => {
    beforeEach(() => log.push('inner beforeEach'));
    it('second', async () => { log.push('second'); });
    it.skip('skipped inner');
    it.todo('todo inner', () => { throw new Error('todo may fail'); });
  });
  it('third fails', () => { throw new Error('third broke'); });
});
describe('hook failure', () => {
  before(() => { throw new Error('before broke'); });
  it('never runs', () => {});
});
EOF_FIXTURE
cat > patterns.js <<'EOF_FIXTURE'
const test = require('node:test');
test('alpha one', () => {});
test('beta two', () => {});
test.only('gamma only', () => {});
test('delta', { only: true }, async (t) => {
  t.runOnly(true);
  await t.test('kept', { only: true }, () => {});
  await t.test('dropped', () => {});
});
EOF_FIXTURE
cat > mocks.js <<'EOF_FIXTURE'
const { mock, test } = require('node:test');
const show = (label, value) => console.log(label, JSON.stringify(value));
const sum = mock.fn((a, b) => a + b);
show('sum', [sum(1, 2), sum(3, 4), sum.mock.callCount()]);
show('calls', sum.mock.calls.map((c) => [c.arguments, c.result, c.this === undefined]));
sum.mock.mockImplementationOnce(() => 'once');
show('once', [sum(1, 1), sum(1, 1)]);
sum.mock.resetCalls();
show('reset', sum.mock.callCount());
const limited = mock.fn(() => 'mocked', { times: 2 });
show('times', [limited(), limited(), limited()]);
const thrower = mock.fn(() => { throw new Error('thrown'); });
try { thrower(); } catch {}
show('error', thrower.mock.calls[0].error.message);
const obj = { base: 2, get value() { return this.base; }, set value(v) { this.base = v; }, twice(x) { return x * this.base; } };
const twice = mock.method(obj, 'twice');
show('method', [obj.twice(3), twice.mock.calls[0].this === obj]);
mock.method(obj, 'twice', () => 'replaced');
show('replaced', obj.twice(3));
mock.getter(obj, 'value', () => 99);
show('getter', obj.value);
const setter = mock.setter(obj, 'value', function (v) { this.base = v * 10; });
obj.value = 5;
show('setter', [obj.base, setter.mock.callCount()]);
mock.restoreAll();
show('restored', [obj.twice(3), obj.value]);
const Ctor = mock.fn(function Point(x) { this.x = x; });
const p = new Ctor(7);
show('construct', [p.x, Ctor.mock.calls[0].target === Ctor.mock.calls[0].target, typeof Ctor.mock.calls[0].this]);
show('bare', [mock.fn().name, mock.fn()()]);
for (const bad of [() => mock.fn(1), () => mock.method(obj, 'base'), () => mock.method(obj, 'value', { getter: true, setter: true }), () => mock.getter(obj, 'value', { getter: false })]) {
  try { bad(); console.log('no error'); } catch (e) { console.log(e.code, e.message); }
}
test('timers and Date', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: 1000 });
  const seen = [];
  setTimeout(() => seen.push('timeout 50'), 50);
  const id = setInterval(() => seen.push('interval ' + Date.now()), 20);
  t.mock.timers.tick(45);
  clearInterval(id);
  t.mock.timers.tick(10);
  seen.push(Date.now(), new Date().getTime(), typeof Date(), Date.isMock);
  t.mock.timers.setTime(5000);
  seen.push(Date.now());
  setTimeout(() => seen.push('run all'), 100000);
  t.mock.timers.runAll();
  show('timers', seen);
  try { t.mock.timers.enable(); } catch (e) { console.log(e.code, e.message); }
  try { t.mock.timers.tick(-1); } catch (e) { console.log(e.code, e.message); }
  t.mock.timers.reset();
  show('real again', typeof Date.isMock);
  try { t.mock.timers.enable({ apis: ['nope'] }); } catch (e) { console.log(e.code, e.message); }
});
EOF_FIXTURE
mkdir -p files
cat > files/one.test.js <<'EOF_FIXTURE'
const test = require('node:test');
test('alpha', () => {});
test('beta', () => { throw new Error('bad beta'); });
console.log('noise from one');
EOF_FIXTURE
cat > files/two.test.mjs <<'EOF_FIXTURE'
import { describe, it } from 'node:test';
describe('group', () => { it('inner', () => {}); it.skip('later'); });
EOF_FIXTURE
cat > run.mjs <<'EOF_FIXTURE'
import { run } from 'node:test';
import path from 'node:path';
const files = ['files/one.test.js', 'files/two.test.mjs'].map((f) => path.resolve(f));
const seen = [];
const stream = run({ files });
for (const type of ['test:pass', 'test:fail', 'test:stdout', 'test:plan'])
  stream.on(type, (d) => seen.push([type, d.name ?? d.message ?? d.count, d.nesting, d.skip, d.details?.error?.message,
    d.details?.error?.failureType, d.details?.error?.cause?.message].filter((v) => v !== undefined).join(' ')));
stream.on('test:diagnostic', (d) => { if (/^(tests|pass|fail|skipped) /.test(d.message)) seen.push(d.message); });
stream.on('end', () => console.log(seen.join('\n')));
stream.resume();
try { run({ files: 'nope' }); } catch (e) { console.log(e.code, e.message); }
try { run({ watch: 1 }); } catch (e) { console.log(e.code); }
EOF_FIXTURE
# Suite timeouts, aborts by a test's own signal, done callbacks with promises, async errors during
# and after a test, subtests left unawaited, concurrency; `only` in suites; run() through
# node:test/reporters.
cat > edges.js <<'EOF_FIXTURE'
const { describe, it, test } = require('node:test');
describe('suite timeout', { timeout: 20 }, () => {
  it('slow in suite', async () => { await new Promise((r) => setTimeout(r, 200)); });
});
test('aborted by its signal', async (t) => {
  const controller = new AbortController();
  await t.test('stops', { signal: controller.signal }, async () => {
    controller.abort(new Error('stopped'));
    await new Promise((r) => setTimeout(r, 50));
  });
});
test('callback and promise', async (t, done) => { done(); });
test('unhandled rejection', async () => {
  Promise.reject(new Error('rejected'));
  await new Promise((r) => setTimeout(r, 20));
});
test('activity after the end', () => { setTimeout(() => { throw new Error('too late'); }, 5); });
test('not awaited', (t) => {
  t.test('sync child', () => {});
  t.test('async child', async () => { await new Promise((r) => setTimeout(r, 20)); });
});
test('concurrent subtests', { concurrency: 2 }, async (t) => {
  const order = [];
  await Promise.all([
    t.test('slow', async () => { await new Promise((r) => setTimeout(r, 30)); order.push('slow'); }),
    t.test('fast', async () => { await new Promise((r) => setTimeout(r, 5)); order.push('fast'); }),
  ]);
  t.diagnostic(order.join(' then '));
});
test('waits for the others', async () => { await new Promise((r) => setTimeout(r, 40)); });
EOF_FIXTURE
cat > only_suites.js <<'EOF_FIXTURE'
const { describe, it, test } = require('node:test');
describe('no only here', () => { it('plain', () => {}); });
describe.only('marked', () => {
  it('skipped beside an only', () => {});
  it.only('picked', () => {});
  describe('inner suite', () => { it('never declared', () => {}); });
});
test.only('marked test', async (t) => { await t.test('runs, no runOnly', () => {}); });
test('plain test', { skip: 'its own reason' }, () => {});
EOF_FIXTURE
cat > composed.mjs <<'EOF_FIXTURE'
import { run } from 'node:test';
import { tap } from 'node:test/reporters';
import path from 'node:path';
const files = ['files/one.test.js', 'files/two.test.mjs'].map((f) => path.resolve(f));
run({ files, concurrency: 2 }).compose(tap).pipe(process.stdout);
EOF_FIXTURE
cat > edges.tap <<'EOF_EXPECTED'
TAP version 13
# Subtest: suite timeout
    # Subtest: slow in suite
    not ok 1 - slow in suite
      ---
      duration_ms: *
      location: 'WORK/edges.js:3:3'
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
not ok 1 - suite timeout
  ---
  duration_ms: *
  type: 'suite'
  location: 'WORK/edges.js:2:1'
  failureType: 'testTimeoutFailure'
  error: 'test timed out after 20ms'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: aborted by its signal
    # Subtest: stops
    not ok 1 - stops
      ---
      duration_ms: *
      location: 'WORK/edges.js:7:11'
      failureType: 'testAborted'
      error: 'stopped'
      ...
    1..1
not ok 2 - aborted by its signal
  ---
  duration_ms: *
  location: 'WORK/edges.js:5:1'
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: callback and promise
not ok 3 - callback and promise
  ---
  duration_ms: *
  location: 'WORK/edges.js:12:1'
  failureType: 'callbackAndPromisePresent'
  error: 'passed a callback but also returned a Promise'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: unhandled rejection
not ok 4 - unhandled rejection
  ---
  duration_ms: *
  location: 'WORK/edges.js:13:1'
  failureType: 'unhandledRejection'
  error: 'rejected'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: activity after the end
ok 5 - activity after the end
  ---
  duration_ms: *
  ...
# Subtest: not awaited
    # Subtest: sync child
    ok 1 - sync child
      ---
      duration_ms: *
      ...
    # Subtest: async child
    not ok 2 - async child
      ---
      duration_ms: *
      location: 'WORK/edges.js:20:5'
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..2
not ok 6 - not awaited
  ---
  duration_ms: *
  location: 'WORK/edges.js:18:1'
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: concurrent subtests
    # Subtest: slow
    ok 1 - slow
      ---
      duration_ms: *
      ...
    # Subtest: fast
    ok 2 - fast
      ---
      duration_ms: *
      ...
    1..2
ok 7 - concurrent subtests
  ---
  duration_ms: *
  ...
# fast then slow
# Subtest: waits for the others
ok 8 - waits for the others
  ---
  duration_ms: *
  ...
1..8
# Error: Test "activity after the end" at edges.js:17:1 generated asynchronous activity after the test ended. This activity created the error "Error: too late" and would have caused the test to fail, but instead triggered an uncaughtException event.
# tests 13
# suites 1
# pass 6
# fail 4
# cancelled 3
# skipped 0
# todo 0
# duration_ms *
EOF_EXPECTED
cat > only_suites.tap <<'EOF_EXPECTED'
TAP version 13
# Subtest: no only here
ok 1 - no only here # SKIP 'only' option not set
  ---
  duration_ms: *
  type: 'suite'
  ...
# Subtest: marked
    # Subtest: skipped beside an only
    ok 1 - skipped beside an only # SKIP 'only' option not set
      ---
      duration_ms: *
      ...
    # Subtest: picked
    ok 2 - picked
      ---
      duration_ms: *
      ...
    # Subtest: inner suite
    ok 3 - inner suite # SKIP 'only' option not set
      ---
      duration_ms: *
      type: 'suite'
      ...
    1..3
ok 2 - marked
  ---
  duration_ms: *
  type: 'suite'
  ...
# Subtest: marked test
    # Subtest: runs, no runOnly
    ok 1 - runs, no runOnly
      ---
      duration_ms: *
      ...
    1..1
ok 3 - marked test
  ---
  duration_ms: *
  ...
# Subtest: plain test
ok 4 - plain test # SKIP 'only' option not set
  ---
  duration_ms: *
  ...
1..4
# tests 5
# suites 3
# pass 3
# fail 0
# cancelled 0
# skipped 2
# todo 0
# duration_ms *
EOF_EXPECTED
cat > only_suites.spec <<'EOF_EXPECTED'
﹣ no only here (*ms) # 'only' option not set
▶ marked
  ﹣ skipped beside an only (*ms) # 'only' option not set
  ✔ picked (*ms)
  ﹣ inner suite (*ms) # 'only' option not set
✔ marked (*ms)
▶ marked test
  ✔ runs, no runOnly (*ms)
✔ marked test (*ms)
﹣ plain test (*ms) # 'only' option not set
ℹ tests 5
ℹ suites 3
ℹ pass 3
ℹ fail 0
ℹ cancelled 0
ℹ skipped 2
ℹ todo 0
ℹ duration_ms *
EOF_EXPECTED
cat > composed.tap <<'EOF_EXPECTED'
TAP version 13
# noise from one
# Subtest: alpha
ok 1 - alpha
  ---
  duration_ms: *
  ...
# Subtest: beta
not ok 2 - beta
  ---
  duration_ms: *
  location: 'WORK/files/one.test.js:3:1'
  failureType: 'testCodeFailure'
  error: 'bad beta'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: group
    # Subtest: inner
    ok 1 - inner
      ---
      duration_ms: *
      ...
    # Subtest: later
    ok 2 - later # SKIP
      ---
      duration_ms: *
      ...
    1..2
ok 3 - group
  ---
  duration_ms: *
  type: 'suite'
  ...
1..3
# tests 4
# suites 1
# pass 2
# fail 1
# cancelled 0
# skipped 1
# todo 0
# duration_ms *
EOF_EXPECTED
cat > basic.tap <<'EOF_EXPECTED'
TAP version 13
# Subtest: passes
ok 1 - passes
  ---
  duration_ms: *
  ...
# Subtest: fails
not ok 2 - fails
  ---
  duration_ms: *
  location: 'WORK/basic.js:4:1'
  failureType: 'testCodeFailure'
  error: |-
    Expected values to be strictly equal:
    
    1 !== 2
    
  code: 'ERR_ASSERTION'
  name: 'AssertionError'
  expected: 2
  actual: 1
  operator: 'strictEqual'
  ...
# Subtest: times out
not ok 3 - times out
  ---
  duration_ms: *
  location: 'WORK/basic.js:5:1'
  failureType: 'testTimeoutFailure'
  error: 'test timed out after 5ms'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: parent
    # Subtest: child ok
    ok 1 - child ok
      ---
      duration_ms: *
      ...
    # Subtest: child bad
    not ok 2 - child bad
      ---
      duration_ms: *
      location: 'WORK/basic.js:8:11'
      failureType: 'testCodeFailure'
      error: 'boom'
      code: 'ERR_TEST_FAILURE'
      ...
    1..2
not ok 4 - parent
  ---
  duration_ms: *
  location: 'WORK/basic.js:6:1'
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: skipped
ok 5 - skipped # SKIP
  ---
  duration_ms: *
  ...
# Subtest: skip reason
ok 6 - skip reason # SKIP not today
  ---
  duration_ms: *
  ...
# Subtest: todo one
ok 7 - todo one # TODO
  ---
  duration_ms: *
  ...
# Subtest: callback
ok 8 - callback
  ---
  duration_ms: *
  ...
# Subtest: callback error
not ok 9 - callback error
  ---
  duration_ms: *
  location: 'WORK/basic.js:14:1'
  failureType: 'testCodeFailure'
  error: 'cb failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: plan mismatch
not ok 10 - plan mismatch
  ---
  duration_ms: *
  location: 'WORK/basic.js:15:1'
  failureType: 'testCodeFailure'
  error: 'plan expected 2 assertions but received 1'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: diagnostic
ok 11 - diagnostic
  ---
  duration_ms: *
  ...
# a note
# Subtest: rejects
not ok 12 - rejects
  ---
  duration_ms: *
  location: 'WORK/basic.js:17:1'
  failureType: 'testCodeFailure'
  error: 'async nope'
  code: 'ERR_TEST_FAILURE'
  name: 'TypeError'
  ...
# Subtest: escapes \# and \\ in names
ok 13 - escapes \# and \\ in names
  ---
  duration_ms: *
  ...
# Subtest: only without the flag
ok 14 - only without the flag
  ---
  duration_ms: *
  ...
# 'only' and 'runOnly' require the --test-only command-line option.
1..14
# tests 16
# suites 0
# pass 6
# fail 6
# cancelled 1
# skipped 2
# todo 1
# duration_ms *
EOF_EXPECTED
cat > basic.spec <<'EOF_EXPECTED'
✔ passes (*ms)
✖ fails (*ms)
  AssertionError [ERR_ASSERTION]: Expected values to be strictly equal:
  
  1 !== 2
  
    generatedMessage: true,
    code: 'ERR_ASSERTION',
    actual: 1,
    expected: 2,
    operator: 'strictEqual'
  }

✖ times out (*ms)
  'test timed out after 5ms'

▶ parent
  ✔ child ok (*ms)
  ✖ child bad (*ms)
    Error: boom

✖ parent (*ms)
﹣ skipped (*ms) # SKIP
﹣ skip reason (*ms) # not today
✔ todo one (*ms) # TODO
✔ callback (*ms)
✖ callback error (*ms)
  Error: cb failed

✖ plan mismatch (*ms)
  'plan expected 2 assertions but received 1'

✔ diagnostic (*ms)
ℹ a note
✖ rejects (*ms)
  TypeError: async nope

✔ escapes # and \ in names (*ms)
✔ only without the flag (*ms)
ℹ 'only' and 'runOnly' require the --test-only command-line option.
ℹ tests 16
ℹ suites 0
ℹ pass 6
ℹ fail 6
ℹ cancelled 1
ℹ skipped 2
ℹ todo 1
ℹ duration_ms *

✖ failing tests:

test at basic.js:4:1
✖ fails (*ms)
  AssertionError [ERR_ASSERTION]: Expected values to be strictly equal:
  
  1 !== 2
  
    generatedMessage: true,
    code: 'ERR_ASSERTION',
    actual: 1,
    expected: 2,
    operator: 'strictEqual'
  }

test at basic.js:5:1
✖ times out (*ms)
  'test timed out after 5ms'

test at basic.js:8:11
✖ child bad (*ms)
  Error: boom

test at basic.js:14:1
✖ callback error (*ms)
  Error: cb failed

test at basic.js:15:1
✖ plan mismatch (*ms)
  'plan expected 2 assertions but received 1'

test at basic.js:17:1
✖ rejects (*ms)
  TypeError: async nope
EOF_EXPECTED
cat > basic.dot <<'EOF_EXPECTED'
.XX.XX....XX.X..

Failed tests:

✖ fails (*ms)
  AssertionError [ERR_ASSERTION]: Expected values to be strictly equal:
  
  1 !== 2
  
    generatedMessage: true,
    code: 'ERR_ASSERTION',
    actual: 1,
    expected: 2,
    operator: 'strictEqual'
  }
✖ times out (*ms)
  'test timed out after 5ms'
✖ child bad (*ms)
  Error: boom
✖ parent (*ms)
  '1 subtest failed'
✖ callback error (*ms)
  Error: cb failed
✖ plan mismatch (*ms)
  'plan expected 2 assertions but received 1'
✖ rejects (*ms)
  TypeError: async nope
EOF_EXPECTED
cat > suites.tap <<'EOF_EXPECTED'
before outer, beforeEach first, first, afterEach first, beforeEach second, inner beforeEach, second, afterEach second, beforeEach todo inner, inner beforeEach, afterEach todo inner, beforeEach third fails, afterEach third fails, after outer
TAP version 13
# Subtest: outer
    # Subtest: first
    ok 1 - first
      ---
      duration_ms: *
      ...
    # Subtest: inner
        # Subtest: second
        ok 1 - second
          ---
          duration_ms: *
          ...
        # Subtest: skipped inner
        ok 2 - skipped inner # SKIP
          ---
          duration_ms: *
          ...
        # Subtest: todo inner
        not ok 3 - todo inner # TODO
          ---
          duration_ms: *
          location: 'WORK/suites.mjs:13:8'
          failureType: 'testCodeFailure'
          error: 'todo may fail'
          code: 'ERR_TEST_FAILURE'
          ...
        1..3
    ok 2 - inner
      ---
      duration_ms: *
      type: 'suite'
      ...
    # Subtest: third fails
    not ok 3 - third fails
      ---
      duration_ms: *
      location: 'WORK/suites.mjs:15:3'
      failureType: 'testCodeFailure'
      error: 'third broke'
      code: 'ERR_TEST_FAILURE'
      ...
    1..3
not ok 1 - outer
  ---
  duration_ms: *
  type: 'suite'
  location: 'WORK/suites.mjs:3:1'
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: hook failure
    # Subtest: never runs
    not ok 1 - never runs
      ---
      duration_ms: *
      location: 'WORK/suites.mjs:19:3'
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
not ok 2 - hook failure
  ---
  duration_ms: *
  type: 'suite'
  location: 'WORK/suites.mjs:17:1'
  failureType: 'hookFailed'
  error: 'before broke'
  code: 'ERR_TEST_FAILURE'
  ...
1..2
# tests 6
# suites 3
# pass 2
# fail 1
# cancelled 1
# skipped 1
# todo 1
# duration_ms *
EOF_EXPECTED
cat > suites.spec <<'EOF_EXPECTED'
before outer, beforeEach first, first, afterEach first, beforeEach second, inner beforeEach, second, afterEach second, beforeEach todo inner, inner beforeEach, afterEach todo inner, beforeEach third fails, afterEach third fails, after outer
▶ outer
  ✔ first (*ms)
  ▶ inner
    ✔ second (*ms)
    ﹣ skipped inner (*ms) # SKIP
    ✖ todo inner (*ms) # TODO
      Error: todo may fail

  ✔ inner (*ms)
  ✖ third fails (*ms)
    Error: third broke

✖ outer (*ms)
▶ hook failure
  ✖ never runs
    'test did not finish before its parent and was cancelled'

✖ hook failure (*ms)

  Error: before broke

ℹ tests 6
ℹ suites 3
ℹ pass 2
ℹ fail 1
ℹ cancelled 1
ℹ skipped 1
ℹ todo 1
ℹ duration_ms *

✖ failing tests:

test at suites.mjs:13:8
✖ todo inner (*ms) # TODO
  Error: todo may fail

test at suites.mjs:15:3
✖ third fails (*ms)
  Error: third broke

test at suites.mjs:19:3
✖ never runs
  'test did not finish before its parent and was cancelled'

test at suites.mjs:17:1
✖ hook failure (*ms)
  Error: before broke
EOF_EXPECTED
cat > pattern.tap <<'EOF_EXPECTED'
TAP version 13
# Subtest: alpha one
ok 1 - alpha one # SKIP test name does not match pattern
  ---
  duration_ms: *
  ...
# Subtest: beta two
ok 2 - beta two
  ---
  duration_ms: *
  ...
# Subtest: gamma only
ok 3 - gamma only # SKIP test name does not match pattern
  ---
  duration_ms: *
  ...
# 'only' and 'runOnly' require the --test-only command-line option.
# Subtest: delta
ok 4 - delta # SKIP test name does not match pattern
  ---
  duration_ms: *
  ...
# 'only' and 'runOnly' require the --test-only command-line option.
1..4
# tests 4
# suites 0
# pass 1
# fail 0
# cancelled 0
# skipped 3
# todo 0
# duration_ms *
EOF_EXPECTED
cat > only.tap <<'EOF_EXPECTED'
TAP version 13
# Subtest: alpha one
ok 1 - alpha one # SKIP 'only' option not set
  ---
  duration_ms: *
  ...
# Subtest: beta two
ok 2 - beta two # SKIP 'only' option not set
  ---
  duration_ms: *
  ...
# Subtest: gamma only
ok 3 - gamma only
  ---
  duration_ms: *
  ...
# Subtest: delta
    # Subtest: kept
    ok 1 - kept
      ---
      duration_ms: *
      ...
    # Subtest: dropped
    ok 2 - dropped # SKIP 'only' option not set
      ---
      duration_ms: *
      ...
    1..2
ok 4 - delta
  ---
  duration_ms: *
  ...
1..4
# tests 6
# suites 0
# pass 3
# fail 0
# cancelled 0
# skipped 3
# todo 0
# duration_ms *
EOF_EXPECTED
cat > mocks.out <<'EOF_EXPECTED'
sum [3,7,2]
calls [[[1,2],3,true],[[3,4],7,true]]
once ["once",2]
reset 0
times ["mocked","mocked","mocked"]
error "thrown"
method [6,true]
replaced "replaced"
getter 99
setter [50,1]
restored [150,99]
construct [7,true,"object"]
bare ["original",null]
ERR_INVALID_ARG_TYPE The "original" argument must be of type function. Received type number (1)
ERR_INVALID_ARG_VALUE The argument 'methodName' must be a method. Received 50
ERR_INVALID_ARG_VALUE The property 'options.setter' cannot be used with 'options.getter'. Received true
ERR_INVALID_ARG_VALUE The property 'options.getter' cannot be false. Received false
timers ["interval 1045","interval 1045","timeout 50",1055,1055,"string",true,5000,"run all"]
ERR_INVALID_STATE Invalid state: MockTimers is already enabled!
ERR_INVALID_ARG_VALUE The argument 'time' -1. Received 'positive integer'
real again "undefined"
ERR_INVALID_ARG_VALUE The property 'options.apis' option nope is not supported. Received 'nope'
(node:*) ExperimentalWarning: The MockTimers API is an experimental feature and might change at any time
(Use `kiv --trace-warnings ...` to show where the warning was created)
TAP version 13
# Subtest: timers and Date
ok 1 - timers and Date
  ---
  duration_ms: *
  ...
1..1
# tests 1
# suites 0
# pass 1
# fail 0
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
EOF_EXPECTED
cat > run.out <<'EOF_EXPECTED'
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
test:stdout noise from one

test:pass alpha 0
test:fail beta 0 bad beta testCodeFailure bad beta
test:pass inner 1
test:pass later 1 true
test:plan 2 1
test:pass group 0
test:plan 3 0
tests 4
pass 2
fail 1
skipped 1
EOF_EXPECTED

same_as basic.tap 1 basic.js
same_as basic.spec 1 --test-reporter=spec basic.js
same_as basic.dot 1 --test-reporter=dot basic.js
same_as suites.tap 1 suites.mjs
same_as suites.spec 1 --test-reporter=spec suites.mjs
same_as pattern.tap 0 --test-name-pattern=beta patterns.js
same_as only.tap 0 --test-only patterns.js
same_as mocks.out 0 mocks.js
same_as edges.tap 1 edges.js
same_as only_suites.tap 0 --test-only only_suites.js
same_as only_suites.spec 0 --test-reporter=spec --test-only only_suites.js
same_as composed.tap 0 composed.mjs
# The validator's wording of the files check is the runtime's; its code is node's.
sed -i 's/^\(ERR_INVALID_ARG_TYPE\) .*/\1/' run.out
cp run.out run.want
"$KIV" run.mjs > got.raw 2>&1
sed -i 's/^\(ERR_INVALID_ARG_TYPE\) .*/\1/' got.raw
if ! diff -u run.want got.raw; then
  echo "run(): the events differ from node's"
  failures=$((failures + 1))
fi

# Under `kiv test` node:test's tests are reported and counted by that runner, and a failure fails it.
cat > kt.test.mjs <<'EOF_FIXTURE'
import test, { describe, it } from 'node:test';
import assert from 'node:assert';
describe('group', () => {
  it('works', () => {});
  it('breaks', () => { assert.strictEqual(1, 2); });
});
test('timed out', { timeout: 5 }, () => new Promise((r) => setTimeout(r, 200)));
test.skip('skipped');
test.todo('later');
test('nested', async (t) => { await t.test('child', () => {}); });
EOF_FIXTURE
"$KIV" test ./kt.test.mjs > kt.out 2> kt.err
status=$?
for want in "(pass) group > works" "(fail) group > breaks" "(fail) timed out" "(skip) skipped" "(todo) later" \
    "(pass) nested > child" "(pass) nested" " 3 pass" " 1 skip" " 1 todo" " 2 fail" "Ran 7 tests across 1 file." "Expected values to be strictly equal"; do
  if ! grep -qF -- "$want" kt.err; then
    echo "kiv test with node:test: missing \"$want\""
    cat kt.err
    failures=$((failures + 1))
  fi
done
if [ "$status" -ne 1 ] || grep -q "TAP version" kt.out; then
  echo "kiv test with node:test: exit $status (want 1), or node's reporter printed"
  failures=$((failures + 1))
fi

exit $((failures > 0))
