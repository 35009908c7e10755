// jest 30 runs a tiny project twice, with two workers and in band with coverage: module mocks, fake
// timers, snapshot files (written by the first run, checked by the second), a failing test and its
// code frame, and a vm context's globals. Only the outcomes and the summary are compared, never
// the timings.
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

if (process.env.KIV_NPM_DEVTOOLS_CHILD) throw new Error("the jest program started inside itself");
const root = fs.mkdtempSync(path.resolve("jest-"));
const files = {
  "package.json": JSON.stringify({ name: "tiny", private: true, jest: { testEnvironment: "node" } }),
  "src/clock.js": "exports.later = (fn, ms) => setTimeout(() => fn(Date.now()), ms);\n",
  "src/fetcher.js": "exports.load = async (id) => { throw new Error('network used for ' + id); };\n",
  "src/service.js": "const { load } = require('./fetcher');\nexports.title = async (id) => (await load(id)).title.toUpperCase();\n",
  "test/timers.test.js": `const { later } = require("../src/clock");
beforeEach(() => jest.useFakeTimers({ now: new Date("2030-01-02T03:04:05Z") }));
afterEach(() => jest.useRealTimers());
test("advances timers", () => {
  const seen = [];
  later((now) => seen.push(new Date(now).toISOString()), 1000);
  later(() => seen.push("second"), 5000);
  jest.advanceTimersByTime(1500);
  expect(seen).toEqual(["2030-01-02T03:04:06.000Z"]);
  jest.runAllTimers();
  expect(seen).toHaveLength(2);
});
test("ticks and immediates", async () => {
  const order = [];
  process.nextTick(() => order.push("tick"));
  setImmediate(() => order.push("immediate"));
  Promise.resolve().then(() => order.push("micro"));
  jest.runAllTicks();
  jest.runAllTimers();
  await Promise.resolve();
  expect(order).toEqual(["tick", "immediate", "micro"]);
});
`,
  "test/mocks.test.js": `jest.mock("../src/fetcher");
const { load } = require("../src/fetcher");
const { title } = require("../src/service");
test("mocked module", async () => {
  load.mockResolvedValueOnce({ title: "mocked" });
  await expect(title(7)).resolves.toBe("MOCKED");
  expect(load).toHaveBeenCalledWith(7);
});
test("spies and isolated registry", () => {
  const spy = jest.spyOn(Math, "random").mockReturnValue(0.25);
  expect(Math.random()).toBe(0.25);
  spy.mockRestore();
  let first, second;
  jest.isolateModules(() => { first = require("../src/clock"); });
  jest.isolateModules(() => { second = require("../src/clock"); });
  expect(first).not.toBe(second);
});
test("fails on purpose", () => {
  expect({ a: 1, b: [1, 2] }).toEqual({ a: 1, b: [1, 3] });
});
`,
  "test/snapshot.test.js": `test("object snapshot", () => {
  expect({ name: "tiny", list: [1, "two", null], nested: { map: new Map([["k", 1]]), set: new Set([2]) } }).toMatchSnapshot();
});
test("inline-free string snapshot", () => {
  expect("line one\\nline two").toMatchSnapshot("text");
});
test("vm globals", () => {
  expect(typeof globalThis.expect).toBe("function");
  expect([1, 2]).toBeInstanceOf(Array);
  expect(new Error("x")).toBeInstanceOf(Error);
  expect(Buffer.from("hi").toString("hex")).toBe("6869");
});
test.each([[1, 1, 2], [2, 3, 5]])("adds %i + %i", (a, b, sum) => expect(a + b).toBe(sum));
test.todo("someday");
`,
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}
const jest = require.resolve("jest/bin/jest");
// Plain output without node's warning about NO_COLOR beside FORCE_COLOR.
const { NO_COLOR, ...environment } = process.env;
const run = (...args) => {
  const result = spawnSync(process.execPath, [jest, "--json", "--outputFile=result.json", ...args], {
    cwd: root, encoding: "utf8", timeout: 300000,
    env: { ...environment, KIV_NPM_DEVTOOLS_CHILD: "1", CI: "false", FORCE_COLOR: "0" },
  });
  console.log(`jest ${args.join(" ")}: exit ${result.status}`);
  const summary = result.stderr.split("\n").filter((line) => /^(Tests|Test Suites|Snapshots):/.test(line));
  console.log(summary.map((line) => "  " + line.replace(/\s+/g, " ")).join("\n"));
  // The failed expect's code frame: the marked source line and the place under it. They need the
  // test's own stack frame in node's form and its position mapped through babel's source map.
  const report = result.stderr.split("\n");
  const marked = report.findIndex((line) => /^\s*> \d+ \|/.test(line));
  const place = report.slice(marked + 1).find((line) => /^\s+at /.test(line));
  console.log(`  code frame: ${marked < 0 ? "none" : report[marked].trim()} / ${place ? place.trim().replace(/^at \S+ \(/, "at (") : "no place"}`);
  const json = JSON.parse(fs.readFileSync(path.join(root, "result.json"), "utf8"));
  for (const suite of json.testResults.sort((a, b) => a.name.localeCompare(b.name))) {
    console.log(`  ${path.relative(root, suite.name)} ${suite.status}`);
    for (const test of suite.assertionResults)
      console.log(`    ${test.status} ${test.fullName}${test.failureMessages.length ? ": " + test.failureMessages[0].split("\n")[0] : ""}`);
  }
  console.log("  snapshot:", json.snapshot.added, "added,", json.snapshot.matched, "matched,", json.snapshot.total, "total");
  // Instrumented by babel-plugin-istanbul: statements, branches and functions run of each file.
  for (const [file, coverage] of Object.entries(json.coverageMap ?? {}).sort()) {
    const hit = (counts) => `${Object.values(counts).filter((count) => [].concat(count).some(Boolean)).length}/${Object.keys(counts).length}`;
    console.log(`  coverage ${path.relative(root, file)}: statements ${hit(coverage.s)}, branches ${hit(coverage.b)}, functions ${hit(coverage.f)}`);
  }
};
run("--maxWorkers=2", "--ci=false");
console.log("snapshot file:\n" + fs.readFileSync(path.join(root, "test/__snapshots__/snapshot.test.js.snap"), "utf8").trimEnd());
run("--runInBand", "--ci", "--coverage", "--coverageReporters=none");
fs.rmSync(root, { recursive: true });
