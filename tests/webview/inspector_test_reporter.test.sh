#!/usr/bin/env bash
# The TestReporter domain under `kiv test`: enabled before the run, every describe block and test is
# found (id, file, line, name, type, parent) and each test's start and end (status, whole
# milliseconds) follow; enabled while a file runs, the blocks registered so far are found at once
# and the tests after still start and end. Nothing is sent once the domain is disabled. A block
# registered by code compiled without a name is found by its script's id instead of a file.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >math.test.js <<'JS'
import { describe, test, expect } from "kiv:test";
describe("outer", () => {
  test("adds", () => {
    expect(1 + 1).toBe(2);
  });
  describe("inner", () => {
    test("fails", () => {
      expect(1).toBe(2);
    });
    test.skip("skipped", () => {});
    test.todo("later");
  });
});
test("slow", async () => {
  await new Promise((resolve) => setTimeout(resolve, 200));
}, { timeout: 20 });
JS

# The first test waits until the front end, which enabled the domain meanwhile, lets it go.
cat >late.test.js <<'JS'
import { describe, test } from "kiv:test";
test("waits", async () => {
  await new Promise((resolve) => (globalThis.release = resolve));
});
describe("group", () => {
  test("after", () => {});
});
JS

cat >unnamed.test.js <<'JS'
import { test } from "kiv:test";
import vm from "node:vm";
globalThis.test = test;
vm.runInThisContext('\n test("from text", () => {});', { filename: "" });
JS

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
function collect(front) {
  const seen = [];
  front.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method && message.method.startsWith("TestReporter.")) {
      const params = { ...message.params };
      if (params.url) params.url = params.url.replace(/.*\//, "");
      seen.push(message.method.slice(13) + " " + JSON.stringify(params));
    }
  });
  return seen;
}
(async () => {
  const kiv = await startKiv(["test", "--inspect-wait=127.0.0.1:0/tests", "./math.test.js"]);
  const front = await FrontEnd.connect(kiv.url);
  const seen = collect(front);
  await front.call("TestReporter.enable");
  await front.call("Inspector.initialized");
  console.log("exit", (await kiv.exited).code);
  console.log(seen.join("\\n"));

  const late = await startKiv(["test", "--inspect=127.0.0.1:0/late", "./late.test.js"]);
  const second = await FrontEnd.connect(late.url);
  const heard = collect(second);
  const value = async (expression) => (await second.call("Runtime.evaluate", { expression, returnByValue: true })).result.value;
  while (!(await value("typeof globalThis.release === 'function'")))
    await new Promise((resolve) => setTimeout(resolve, 20));
  await second.call("TestReporter.enable");
  console.log("on enable:", heard.join(" | "));
  await second.call("TestReporter.disable");
  await second.call("TestReporter.enable");
  console.log("enabled again:", heard.length);
  await value("globalThis.release()");
  console.log("exit", (await late.exited).code);
  console.log(heard.slice(3).join(" | "));

  // Under --isolate each file runs in a realm of its own; the ids still count over the run.
  const isolated = await startKiv(["test", "--isolate", "--inspect-wait=127.0.0.1:0/isolated", "./math.test.js", "./late.test.js"]);
  const third = await FrontEnd.connect(isolated.url);
  const ids = [];
  third.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "TestReporter.found") ids.push(message.params.id);
    if (message.method === "TestReporter.found" && message.params.name === "waits")
      third.call("Runtime.evaluate", { expression: "(function poll() { globalThis.release ? globalThis.release() : setTimeout(poll, 5); })()" });
  });
  await third.call("TestReporter.enable");
  await third.call("Inspector.initialized");
  await isolated.exited;
  console.log("isolated ids:", ids.join(","));

  const unnamed = await startKiv(["test", "--inspect-wait=127.0.0.1:0/unnamed", "./unnamed.test.js"]);
  const fourth = await FrontEnd.connect(unnamed.url);
  const scripts = new Map();
  const found = [];
  fourth.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "Debugger.scriptParsed") scripts.set(message.params.scriptId, message.params.url);
    if (message.method === "TestReporter.found") found.push(message.params);
  });
  await fourth.call("Debugger.enable");
  await fourth.call("TestReporter.enable");
  await fourth.call("Inspector.initialized");
  await unnamed.exited;
  for (const params of found)
    console.log("unnamed:", params.name, params.line, params.url, typeof params.scriptId, JSON.stringify(scripts.get(params.scriptId)));
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='exit 1
found {"id":1,"url":"math.test.js","line":2,"name":"outer","type":"describe"}
found {"id":2,"url":"math.test.js","line":14,"name":"slow","type":"test"}
found {"id":3,"url":"math.test.js","line":3,"name":"adds","type":"test","parentId":1}
found {"id":4,"url":"math.test.js","line":6,"name":"inner","type":"describe","parentId":1}
found {"id":5,"url":"math.test.js","line":7,"name":"fails","type":"test","parentId":4}
found {"id":6,"url":"math.test.js","line":10,"name":"skipped","type":"test","parentId":4}
found {"id":7,"url":"math.test.js","line":11,"name":"later","type":"test","parentId":4}
start {"id":3}
end {"id":3,"status":"pass","elapsed":N}
start {"id":5}
end {"id":5,"status":"fail","elapsed":N}
start {"id":6}
end {"id":6,"status":"skip","elapsed":N}
start {"id":7}
end {"id":7,"status":"todo","elapsed":N}
start {"id":2}
end {"id":2,"status":"timeout","elapsed":N}
on enable: found {"id":1,"url":"late.test.js","line":2,"name":"waits","type":"test"} | found {"id":2,"url":"late.test.js","line":5,"name":"group","type":"describe"} | found {"id":3,"url":"late.test.js","line":6,"name":"after","type":"test","parentId":2}
enabled again: 3
exit 0
end {"id":1,"status":"pass","elapsed":N} | start {"id":3} | end {"id":3,"status":"pass","elapsed":N}
isolated ids: 1,2,3,4,5,6,7,8,9,10
unnamed: from text 2 undefined string ""'
raw=$(timeout 60 node drive.js 2>&1)
# Elapsed times vary with the machine's load: the timed-out test's is at least its limit.
timed_out=$(printf '%s\n' "$raw" | sed -nE 's/.*"status":"timeout","elapsed":([0-9]+)\}.*/\1/p')
if [ -z "$timed_out" ] || [ "$timed_out" -lt 20 ]; then
  echo "the timed-out test's elapsed time is '$timed_out', under its 20 ms limit"
  failures=$((failures + 1))
fi
out=$(printf '%s\n' "$raw" | sed -E 's/"elapsed":[0-9]+\}/"elapsed":N}/g')
if [ "$out" != "$want" ]; then
  echo "unexpected TestReporter events:"
  diff <(echo "$want") <(echo "$out")
  failures=$((failures + 1))
fi
exit $((failures > 0))
