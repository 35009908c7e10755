#!/usr/bin/env bash
# `kiv test` on small fixture projects: results, hooks order, timeouts, only/skip/todo, snapshots,
# mocks, the summary lines and the exit codes.
source "$(dirname "$0")/check_lib.sh"
# The output modes of agents and CI runners are chosen by these; the cases below set them themselves.
unset AGENT RUNNER_DEBUG CLAUDECODE REPL_ID GITHUB_ACTIONS
export CI=false

banner=$("$KIV" test --pass-with-no-tests 2>/dev/null </dev/null | head -1)
[[ "$banner" == "kiv test v"*" ("*")" ]] || { echo "banner: $banner"; failures=$((failures + 1)); }

project basic a.test.ts 'import { test, expect, describe } from "kiv:test";
describe("math", () => { test("adds", () => { expect(1 + 1).toBe(2); }); });
test("fails", () => { expect({ a: 1 }).toEqual({ a: 2 }); });' \
  b_spec.js 'test("global names", () => { expect([1, 2]).toHaveLength(2); });' \
  lib.ts 'export const x = 1;' \
  node_modules/p/c.test.js 'test("never", () => { throw new Error("ran"); });' \
  .hidden/d.test.js 'test("never", () => { throw new Error("ran"); });'
check_kiv basic 1 "$banner" "(pass) math > adds" test
for text in "(fail) fails" "- Expected  - 1" "+ Received  + 1" '-   "a": 2,' '+   "a": 1,' "(pass) global names" " 2 pass" " 1 fail" \
            " 3 expect() calls" "Ran 3 tests across 2 files." 'expect({ a: 1 }).toEqual({ a: 2 });'; do
  grep -qF -- "$text" "$work/basic.err" || { echo "basic: missing $text"; cat "$work/basic.err"; failures=$((failures + 1)); }
done
grep -q "never" "$work/basic.err" && { echo "basic: node_modules or a hidden folder was searched"; failures=$((failures + 1)); }
check_kiv path-filter 0 "$banner" "Ran 1 test across 1 file." test ./b_spec.js
check_kiv name-filter 0 "$banner" "Ran 1 test across 1 file." test b_spec
check_kiv missing-path 1 "$banner" "Test filter ./missing.test.ts had no matches" test ./missing.test.ts
check_kiv no-match 1 "$banner" "The following filters did not match any test files: nothing" test nothing
check_kiv pattern 0 "$banner" " 1 filtered out" test -t adds ./a.test.ts
check_kiv pattern-none 1 "$banner" "error: regex zzz matched 0 tests. Searched 2 files (skipping 3 tests)" test -t zzz
check_kiv bail 1 "$banner" "Bailed out after 1 failure" test --bail ./a.test.ts
check_kiv rerun 1 "$banner" "Ran 9 tests across 2 files." test --rerun-each 3 ./b_spec.js ./a.test.ts

# --isolate: every file after the first runs in a fresh global object. Globals, prototype changes and
# leaked intervals of one file stay behind; matchers see the file's own Map and Number; the preload
# runs again in each global and its hooks run around each file; snapshots, totals, JUnit and the exit
# code cover all files. Without the flag the files share one global (the leak is seen).
project isolated pre.js 'globalThis.preloads = (globalThis.preloads || 0) + 1;
afterAll(() => console.error("after", globalThis.preloads, typeof globalThis.leaked));' \
  a.test.js 'import { test, expect } from "kiv:test";
setInterval(() => console.error("interval of a"), 1);
test("leaks", () => { globalThis.leaked = 1; Array.prototype.extra = 1; expect({ a: 1 }).toMatchSnapshot(); });' \
  b.test.js 'test("sees no leak", async () => {
  await new Promise((r) => setTimeout(r, 20));
  expect([globalThis.leaked, [].extra, globalThis.preloads]).toEqual([undefined, undefined, 1]);
  expect(new Map([[1, 2]])).not.toEqual(new Map([[1, 3]]));
  expect({ n: 5, m: new Map([[1, 2]]) }).toEqual({ n: expect.any(Number), m: expect.any(Map) });
  expect([2]).toMatchSnapshot();
});' \
  c.test.js 'test("fails", () => { expect(globalThis.leaked).toBe(1); });'
# after_lines <name> <count>: the preload's afterAll ran <count> times and only in the first global saw the leak.
after_lines() {
  [ "$(grep -c "^after 1 " "$work/$1.err")" = "$2" ] && [ "$(grep -c "^after 1 number" "$work/$1.err")" = 1 ] \
    || { echo "$1: the preload's afterAll lines"; cat "$work/$1.err"; failures=$((failures + 1)); }
}
check_kiv isolate 1 "$banner" "" test --isolate --preload ./pre.js --reporter=junit --reporter-outfile=out.xml
after_lines isolate 3
for text in "(pass) leaks" "(pass) sees no leak" "(fail) fails" "Received: undefined" " 2 pass" " 1 fail" "snapshots: +2 added" \
            "Ran 3 tests across 3 files."; do
  grep -qF -- "$text" "$work/isolate.err" || { echo "isolate: missing $text"; cat "$work/isolate.err"; failures=$((failures + 1)); }
done
grep -qF 'tests="3" assertions="6" failures="1"' out.xml || { echo "isolate: junit"; cat out.xml; failures=$((failures + 1)); }
[ "$(ls __snapshots__)" = $'a.test.js.snap\nb.test.js.snap' ] || { echo "isolate: snapshot files"; ls __snapshots__; failures=$((failures + 1)); }
check_kiv isolate-bail 1 "$banner" "Bailed out after 1 failure" test --isolate --bail --preload ./pre.js
after_lines isolate-bail 2
# In one process (a single worker) and in workers that get more than one file each.
check_kiv isolate-one-worker 1 "$banner 1x PARALLEL" " 2 pass" test --parallel=1 --preload ./pre.js
after_lines isolate-one-worker 3
cp b.test.js d.test.js
check_kiv isolate-workers 1 "$banner 2x PARALLEL" " 3 pass" test --parallel=2 --parallel-delay=0 --preload ./pre.js
check_kiv shared-global 1 "$banner" "(fail) sees no leak" test --preload ./pre.js ./a.test.js ./b.test.js
grep -qF "interval of a" "$work/shared-global.err" "$work/isolate.err" && [ "$(grep -c "interval of a" "$work/isolate.err")" = 0 ] \
  || { echo "isolate: the interval of a.test.js ran on (or never ran without --isolate)"; failures=$((failures + 1)); }

# Under --isolate a parent's messages reach the process object of the file that runs now (node is
# the parent, so that no kiv starts kiv).
if command -v node >/dev/null; then
  project isolated-ipc a.test.js 'test("ipc", async () => {
  const reply = new Promise((r) => process.once("message", r));
  process.send(require("node:path").basename(__filename));
  expect(await reply).toBe("back to " + require("node:path").basename(__filename));
}, 3000);' parent.mjs 'import { spawn } from "node:child_process";
const child = spawn(process.argv[2], ["test", "--isolate"], { stdio: ["ignore", "ignore", "pipe", "ipc"], timeout: 20000 });
let err = "";
child.stderr.on("data", (d) => (err += d));
child.on("message", (m) => child.send("back to " + m));
child.on("exit", (code) => console.log("exit", code, err.match(/ \d+ pass/)?.[0]));'
  cp a.test.js b.test.js
  out=$(timeout 30 node parent.mjs "$KIV" 2>&1)
  [ "$out" = "exit 0  2 pass" ] || { echo "isolated-ipc: $out"; failures=$((failures + 1)); }
fi

# Under --isolate a finished file's server still answers: an error its callback throws later is
# reported as that file's (and fails the run), not blamed on the test running then.
project isolated-late a.test.js 'import net from "node:net";
test("serves", async () => {
  const server = net.createServer((socket) => socket.on("data", () => { socket.write("ack"); throw new Error("late socket error of a"); }));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  process.env.LATE_PORT = String(server.address().port);
});' b.test.js 'import net from "node:net";
test("talks to a", async () => {
  const socket = net.connect(Number(process.env.LATE_PORT), "127.0.0.1");
  socket.write("x");
  await new Promise((r) => socket.once("data", r));
  socket.destroy();
});'
check_kiv isolated-late 1 "$banner" "late socket error of a" test --isolate
for text in "(from a.test.js, which had finished)" "(pass) serves" "(pass) talks to a" " 2 pass" " 0 fail" " 1 error"; do
  grep -qF -- "$text" "$work/isolated-late.err" || { echo "isolated-late: missing $text"; cat "$work/isolated-late.err"; failures=$((failures + 1)); }
done

# --watch: after the run the command keeps watching what the run loaded; changing an imported file,
# then the test file, restarts it each time with the new text.
project watch dep.js 'export const v = 1;' w.test.js 'import { v } from "./dep.js"; test("t", () => { console.log("value", v); });'
timeout 30 "$KIV" test --watch >watch.out 2>watch.err </dev/null &
watcher=$!
wait_for_lines watch.out 2 && sleep 0.3 && echo 'export const v = 2;' > dep.js && wait_for_lines watch.out 4 && sleep 0.3 \
  && echo 'import { v } from "./dep.js"; test("t", () => { console.log("value", v + 10); });' > w.test.js && wait_for_lines watch.out 6
kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null
[ "$(grep "^value" watch.out | tr '\n' ' ')" = "value 1 value 2 value 12 " ] && [ "$(grep -c "Ran 1 test across 1 file" watch.err)" = 3 ] \
  || { echo "watch: runs"; cat watch.out watch.err; failures=$((failures + 1)); }

project empty readme.txt 'no tests here'
check_kiv none 1 "$banner" "No tests found!" test
check_kiv none-ok 0 "$banner" "" test --pass-with-no-tests

# Hooks in every scope, in the order they run (printed on standard output at the end).
project hooks h.test.js 'const order = [];
beforeAll(() => order.push("ba"));
afterAll(() => console.log(order.concat("aa").join(" ")));
beforeEach(() => order.push("be1"));
beforeEach(() => order.push("be2"));
afterEach(() => order.push("ae"));
describe("d", () => {
  beforeAll(() => order.push("d.ba"));
  beforeEach(() => order.push("d.be"));
  afterEach(() => order.push("d.ae"));
  afterAll(() => order.push("d.aa"));
  test("one", () => order.push("one"));
});
test("two", () => order.push("two"));'
check_kiv hooks 0 "$banner"$'\n'"ba d.ba be1 be2 d.be one d.ae ae d.aa be1 be2 two ae aa" "Ran 2 tests across 1 file." test

# Hooks added by a running test: afterEach right after its callback, onTestFinished after them all.
project spliced s.test.js 'const { test, afterEach, onTestFinished } = require("kiv:test");
const order = [];
afterEach(() => order.push("scope"));
test("one", () => { onTestFinished(() => console.log(order.join(" "))); afterEach(() => order.push("inner")); order.push("test"); });'
check_kiv spliced 0 "$banner"$'\n'"test inner scope" "Ran 1 test across 1 file." test

# Outcomes: each row is a test body, the mark its line starts with, and a line the output must hold.
project outcomes o.test.js 'test("sync timeout", () => { const end = Date.now() + 80; while (Date.now() < end); }, 20);
test("async timeout", () => new Promise((r) => setTimeout(r, 300)), 30);
test("done timeout", (done) => {}, 30);
test("done error", (done) => { setTimeout(() => done(new Error("from done")), 1); });
test("done ok", (done) => { setTimeout(done, 1); });
test.failing("failing throws", () => { throw new Error("x"); });
test.failing("failing passes", () => {});
test("assertions", () => { expect.assertions(2); expect(1).toBe(1); });
test("has assertions", () => { expect.hasAssertions(); });
test("before each fails", () => {});
test.skip("skipped", () => {});
test.todo("later");
test.skipIf(true)("skip if", () => {});
test.if(true)("run if", () => {});
describe("broken", () => { beforeEach(() => { throw new Error("in hook"); }); test("hooked", () => {}); });
let attempts = 0;
test("retried", () => { if (++attempts < 3) throw new Error("again"); }, { retry: 3 });
test("repeated", () => {}, { repeats: 2 });'
check_kiv outcomes 1 "$banner" "" test
for row in "(fail) sync timeout|this test timed out after 20ms." \
           "(fail) async timeout|this test timed out after 30ms." \
           "(fail) done timeout|before its done callback was called" \
           "(fail) done error|error: from done" \
           "(pass) done ok|(pass) done ok" \
           "(pass) failing throws|(pass) failing throws" \
           "(fail) failing passes|this test is marked as failing but it passed" \
           "(fail) assertions|expected 2 assertions, but test ended with 1 assertion" \
           "(fail) has assertions|received 0 assertions, but expected at least one assertion to be called" \
           "(skip) skipped|(skip) skip if" \
           "(todo) later|(pass) run if" \
           "(fail) broken > hooked|error: in hook" \
           "(pass) retried|(pass) retried (attempt 3)" \
           "(pass) repeated|(pass) repeated (run 3)"; do
  IFS='|' read -r mark text <<<"$row"
  for want in "$mark" "$text"; do
    grep -qF -- "$want" "$work/outcomes.err" || { echo "outcomes: missing $want"; failures=$((failures + 1)); }
  done
done
grep -qF " 2 skip" "$work/outcomes.err" && grep -qF " 1 todo" "$work/outcomes.err" || { echo "outcomes: counts"; cat "$work/outcomes.err"; failures=$((failures + 1)); }

# Only: the marked test and describe run; the others are not visited.
project only o.test.js 'test("plain", () => { throw new Error("ran"); });
test.only("marked", () => {});
describe.only("block", () => { test("inside", () => {}); });'
export CI=false; check_kiv only 0 "$banner" "Ran 2 tests across 1 file." test
export CI=true; check_kiv only-ci 1 "$banner" ".only is disabled in CI environments" test
# Without CI, a build number or a service's variable says CI too.
unset CI; BUILD_NUMBER=7 check_kiv only-ci 1 "$banner" ".only is disabled in CI environments" test
unset CI; GITLAB_CI=true check_kiv only-ci 1 "$banner" ".only is disabled in CI environments" test

export CI=false
# Snapshots: written on the first run, compared on the next, rewritten with --update-snapshots.
project snapshots s.test.js 'test("snap", () => { expect({ v: process.env.SNAP_VALUE }).toMatchSnapshot(); });'
export SNAP_VALUE=1; check_kiv snap-write 0 "$banner" "snapshots: +1 added" test
grep -qF 'exports[`snap 1`]' __snapshots__/s.test.js.snap || { echo "snapshot file"; failures=$((failures + 1)); }
export SNAP_VALUE=1; check_kiv snap-same 0 "$banner" "1 snapshots, 1 expect() calls" test
export SNAP_VALUE=2; check_kiv snap-differs 1 "$banner" "snapshots: 1 failed" test
export SNAP_VALUE=2; check_kiv snap-update 0 "$banner" "Ran 1 test across 1 file." test --update-snapshots
export SNAP_VALUE=2; check_kiv snap-updated 0 "$banner" "1 snapshots, 1 expect() calls" test

# Inline snapshots: written into the test file, compared on the next run, rewritten on update.
project inline i.test.ts 'import { test, expect } from "kiv:test";
test("inline", () => {
  expect({ a: 1 }).toMatchInlineSnapshot();
  expect(process.env.SNAP_VALUE).toMatchInlineSnapshot();
  expect(() => { throw new Error("boom"); }).toThrowErrorMatchingInlineSnapshot();
});'
export SNAP_VALUE=one; check_kiv inline-write 0 "$banner" "snapshots: +3 added" test
want='import { test, expect } from "kiv:test";
test("inline", () => {
  expect({ a: 1 }).toMatchInlineSnapshot(`
    {
      "a": 1,
    }
  `);
  expect(process.env.SNAP_VALUE).toMatchInlineSnapshot(`"one"`);
  expect(() => { throw new Error("boom"); }).toThrowErrorMatchingInlineSnapshot(`"boom"`);
});'
[ "$(cat i.test.ts)" = "$want" ] || { echo "inline: file"; cat i.test.ts; failures=$((failures + 1)); }
export SNAP_VALUE=one; check_kiv inline-same 0 "$banner" "3 snapshots, 3 expect() calls" test
export SNAP_VALUE=two; check_kiv inline-differs 1 "$banner" 'Received: "two"' test
export SNAP_VALUE=two; check_kiv inline-update 0 "$banner" "3 snapshots, 3 expect() calls" test --update-snapshots
grep -qF 'toMatchInlineSnapshot(`"two"`)' i.test.ts || { echo "inline: update"; failures=$((failures + 1)); }

# Mock calls and their matcher messages.
project mocks m.test.js 'test("calls", () => {
  const f = jest.fn((x) => x + 1);
  f(1); f(2);
  expect(f).toHaveBeenCalledTimes(2);
  expect(f).toHaveBeenLastCalledWith(2);
  expect(f).toHaveReturnedWith(3);
  expect(f).toHaveBeenCalledWith(5);
});'
check_kiv mocks 1 "$banner" "expect(received).toHaveBeenCalledWith(...expected)" test
grep -qF "Number of calls: 2" "$work/mocks.err" || { echo "mocks: call count"; failures=$((failures + 1)); }

# --todo runs todo tests; agent mode prints only failures and diffs with one line of context.
project modes t.test.js 'test.todo("todo passes", () => {});
test("ok", () => {});
test("long", () => {
  const lines = Array.from({ length: 30 }, (_, i) => "line " + i);
  const other = lines.slice(); other[15] = "changed";
  expect(other.join("\n")).toEqual(lines.join("\n"));
});'
check_kiv todo 1 "$banner" "this test is marked as todo but passes" test --todo
export AGENT=1; check_kiv agent 1 "$banner" "@@ -15,3 +15,3 @@" test; unset AGENT
grep -qF "(pass) ok" "$work/agent.err" && { echo "agent mode printed a passing test"; failures=$((failures + 1)); }
grep -qF "line 13" "$work/agent.err" && { echo "agent mode printed more than one line of context"; failures=$((failures + 1)); }

# Long texts: one changed line of thousands is one changed line, and two unrelated texts still end.
project bigdiff b.test.js 'const lines = Array.from({ length: 5000 }, (_, i) => "line " + i);
test("one changed", () => { const other = lines.slice(); other[2500] = "changed"; expect(other.join("\n")).toEqual(lines.join("\n")); });
test("unrelated", () => {
  const a = Array.from({ length: 20000 }, (_, i) => "alpha " + (i * 7919 % 20011));
  expect(a.join("\n")).toEqual(a.map((line) => line.replace("alpha", "beta")).reverse().join("\n"));
}, 30000);'
check_kiv bigdiff 1 "$banner" "@@ -2496,11 +2496,11 @@" test
grep -qF -- "- Expected  - 1" "$work/bigdiff.err" && grep -qF "(fail) unrelated" "$work/bigdiff.err" ||
  { echo "bigdiff: the one changed line"; head -40 "$work/bigdiff.err"; failures=$((failures + 1)); }

# --randomize: the same seed gives the same order; without one the chosen seed is shown.
project random r.test.js "$(for i in 1 2 3 4 5 6 7 8; do echo "test(\"t$i\", () => {});"; done)"
check_kiv random-a 0 "$banner" " --seed=42" test --seed 42
check_kiv random-b 0 "$banner" " --seed=42" test --seed 42
[ "$(grep -F '(pass)' "$work/random-a.err" | cut -d' ' -f2)" = "$(grep -F '(pass)' "$work/random-b.err" | cut -d' ' -f2)" ] || { echo "random: orders differ"; failures=$((failures + 1)); }
check_kiv random-seed 0 "$banner" " --seed=" test --randomize

# JUnit report.
project junit j.test.js 'test("ok", () => {}); test("bad", () => { throw new Error("x"); });'
check_kiv junit 1 "$banner" "" test --reporter=junit --reporter-outfile=out/report.xml
grep -qF '<testcase name="bad"' out/report.xml && grep -qF 'failures="1"' out/report.xml || { echo "junit report"; cat out/report.xml; failures=$((failures + 1)); }

# JUnit outcomes: a suite per describe block inside the file's, a failure element for each kind of
# failed outcome, every attempt of a retried test, escaped names and times without trailing zeros.
project junit-outcomes j.test.js 'describe("A", () => { describe("B", () => { test("deep <&", () => {}); }); });
test("times out", () => new Promise((r) => setTimeout(r, 200)), 20);
test.failing("failing passes", () => {});
test("no assertions", () => { expect.hasAssertions(); });
test("too few", () => { expect.assertions(2); expect(1).toBe(1); });
let tries = 0;
test("retried", () => { if (++tries < 2) throw new Error("again"); }, { retry: 1 });
test("tab	name", () => {});'
check_kiv junit-outcomes 1 "$banner" "" test --reporter=junit --reporter-outfile=report.xml
for want in '<testsuite name="j.test.js" file="j.test.js" tests="8" assertions="1" failures="5" skipped="0" time="' \
            '  <testsuite name="A" file="j.test.js" tests="1"' '    <testsuite name="B" file="j.test.js" tests="1"' \
            '      <testcase name="deep &lt;&amp;" classname="B &gt; A" time="' \
            '<failure type="TimeoutError" />' '<failure message="test marked with .failing() did not throw" type="AssertionError"/>' \
            '<failure message="Expected to have assertions, but none were run" type="AssertionError"/>' \
            '<failure message="Expected more assertions, but only received 1" type="AssertionError"/>' \
            '<testcase name="tab&#9;name" classname="" time="'; do
  grep -qF -- "$want" report.xml || { echo "junit-outcomes: missing $want"; cat report.xml; failures=$((failures + 1)); }
done
[ "$(grep -c '<testcase name="retried"' report.xml)" = 2 ] || { echo "junit-outcomes: the retried test's attempts"; failures=$((failures + 1)); }
grep -qE 'time="[0-9]*\.[0-9]*0"' report.xml && { echo "junit-outcomes: a time with a trailing zero"; failures=$((failures + 1)); }

# Concurrent tests overlap; --timeout applies to every test; a module mock reaches dynamic imports.
project scheduling dep.js 'export const value = () => "real";' \
  c.test.js 'const order = [];
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
test.concurrent("slow", async () => { order.push("slow"); await wait(60); order.push("slow done"); });
test.concurrent("fast", async () => { order.push("fast"); await wait(5); order.push("fast done"); });
test("after", () => console.log(order.join(" ")));
test("over the timeout", () => wait(400));' \
  m.test.js 'import { mock, test, expect } from "kiv:test";
mock.module("./dep.js", () => ({ value: () => "mocked" }));
test("module mock", async () => { expect((await import("./dep.js")).value()).toBe("mocked"); });'
check_kiv scheduling 1 "$banner"$'\n'"slow fast fast done slow done" "this test timed out after 100ms." test --timeout 100
grep -qF "(pass) module mock" "$work/scheduling.err" && grep -qF "(pass) slow" "$work/scheduling.err" ||
  { echo "scheduling: results"; cat "$work/scheduling.err"; failures=$((failures + 1)); }

# Snapshot refusals, and a snapshot place that cannot be used fails the assertion instead of the run.
project snapshot-refusals r.test.js 'test.concurrent("concurrent", async () => { expect(1).toMatchSnapshot(); });
test.concurrent("beside it", async () => {});
let kept;
test("keeps an expect", () => { kept = expect(1); });
test("uses it later", () => { kept.toMatchSnapshot(); });' \
  dir/d.test.js 'test("dir", () => { expect(1).toMatchSnapshot(); });' \
  dir/__snapshots__/d.test.js.snap/keep '' \
  file/f.test.js 'test("file", () => { expect(1).toMatchSnapshot(); });' \
  file/__snapshots__ 'not a folder'
check_kiv snapshot-refusals 1 "$banner" "" test
for want in "Snapshot matchers are not supported in concurrent tests" "Snapshot matchers are not supported after the test has finished executing" \
            "Failed to open snapshot file for test file: " "Failed to make snapshot directory for test file: " " 4 fail" " 2 pass"; do
  grep -qF -- "$want" "$work/snapshot-refusals.err" || { echo "snapshot-refusals: missing $want"; cat "$work/snapshot-refusals.err"; failures=$((failures + 1)); }
done
[ "$(cat file/__snapshots__)" = "not a folder" ] || { echo "snapshot-refusals: the file in the way changed"; failures=$((failures + 1)); }

# A test that times out ends the children it started; one an earlier hook started stays up.
project dangling k.test.js 'import { spawn } from "node:child_process";
let server;
beforeAll(() => { server = spawn("sleep", ["20"]); });
test("hangs", () => { spawn("sleep", ["20"]); spawn("sleep", ["21"]); return new Promise(() => {}); }, 100);
test("hook child", () => { expect(server.exitCode ?? server.signalCode).toBeNull(); server.kill(); });'
check_kiv dangling 1 "$banner" "killed 2 dangling processes" test
grep -qF "(pass) hook child" "$work/dangling.err" || { echo "dangling: the hook's child was ended"; cat "$work/dangling.err"; failures=$((failures + 1)); }

# --changed: the test files that git's changes affect, directly or through a chain of imports.
if command -v git > /dev/null; then
  project changed deep.js 'export const deep = 1;' \
    lib.ts 'import { deep } from "./deep.js"; export const value = deep + 1;' \
    uses.test.ts 'import { test, expect } from "kiv:test"; import { value } from "./lib"; test("uses", () => { expect(value).toBe(2); });' \
    alone.test.js 'test("alone", () => {});' \
    unrelated.js 'export {};'
  git init -q . && git add -A && git -c user.name=t -c user.email=t@t commit -qm base || failures=$((failures + 1))
  # changed_case <name> <exit code> <text standard error must contain> <arguments after "test --changed">...
  changed_case() {
    local name=$1 code=$2 text=$3
    shift 3
    check_kiv "changed-$name" "$code" "$banner" "$text" test "$@"
  }
  changed_case none 0 "--changed: no changed files, nothing to run" --changed
  echo 'export const deep = 1; // edited' > deep.js
  changed_case chain 0 "--changed: 1 changed file, running 1/2 test files" --changed
  grep -qF "(pass) uses" "$work/changed-chain.err" && ! grep -qF "alone" "$work/changed-chain.err" ||
    { echo "changed-chain: ran the wrong files"; cat "$work/changed-chain.err"; failures=$((failures + 1)); }
  git checkout -q deep.js
  echo '// edited' >> unrelated.js
  changed_case unaffected 0 "--changed: 1 changed file, but no test files are affected" --changed
  printf 'test("new", () => {});\n' > new.test.js
  changed_case untracked 0 "--changed: 2 changed files, running 1/3 test files" --changed
  git add -A && git -c user.name=t -c user.email=t@t commit -qm second
  changed_case against-ref 0 "--changed: 2 changed files, running 1/3 test files" --changed=HEAD~1
  changed_case bad-ref 1 "--changed: fatal: bad revision 'nope'" --changed=nope
  printf '%s\n' "$work/changed/deep.js" > "$work/trigger.txt"
  KIV_INTERNAL_TEST_CHANGED_TRIGGER_FILE="$work/trigger.txt" changed_case trigger 0 "--changed: 1 changed file, running 1/3 test files" --changed
  [ ! -e "$work/trigger.txt" ] || { echo "changed-trigger: the trigger file is still there"; failures=$((failures + 1)); }
  project changed-outside a.test.js 'test("a", () => {});'
  GIT_CEILING_DIRECTORIES="$work" changed_case outside 1 "--changed: fatal: not a git repository" --changed
fi

exit $((failures > 0))
