// vitest 4 in run mode (vite transforms TypeScript, workers in forks, in threads and in threads that
// run the tests in node:vm contexts): mocks, fake timers, snapshots, a failing test; the outcomes
// and the summary, never the timings.
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";

if (process.env.KIV_NPM_DEVTOOLS_CHILD) throw new Error("the vitest program started inside itself");
const root = fs.mkdtempSync(path.resolve("vitest-"));
const files = {
  "package.json": JSON.stringify({ name: "tiny", private: true, type: "module" }),
  "vitest.config.mjs": "export default { test: { include: ['test/**/*.test.ts'] } };\n",
  "src/math.ts": "export const add = (a: number, b: number): number => a + b;\nexport const later = (fn: () => void, ms: number) => setTimeout(fn, ms);\n",
  "src/store.ts": "import { add } from './math';\nexport function total(list: number[]): number { return list.reduce(add, 0); }\n",
  "test/math.test.ts": `import { describe, expect, it, vi } from "vitest";
import { add, later } from "../src/math";
describe("math", () => {
  it("adds", () => expect(add(2, 3)).toBe(5));
  it.each([[1, 2, 3], [4, 5, 9]])("add(%i, %i) = %i", (a, b, sum) => expect(add(a, b)).toBe(sum));
  it("fake timers", () => {
    vi.useFakeTimers();
    const spy = vi.fn();
    later(spy, 1000);
    vi.advanceTimersByTime(999);
    expect(spy).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(spy).toHaveBeenCalledOnce();
    vi.useRealTimers();
  });
  it("fails on purpose", () => expect({ list: [1, 2] }).toEqual({ list: [1, 3] }));
  it.todo("someday");
});
`,
  "test/store.test.ts": `import { expect, test, vi } from "vitest";
vi.mock("../src/math", () => ({ add: (a: number, b: number) => a * 10 + b }));
import { total } from "../src/store";
test("mocked module", () => expect(total([1, 2])).toBe(12));
test("snapshot", () => expect({ name: "tiny", items: new Set([1, 2]), when: "fixed" }).toMatchSnapshot());
test("inline snapshot", () => expect([1, "two"]).toMatchInlineSnapshot(\`
  [
    1,
    "two",
  ]
\`));
test.skip("skipped", () => {});
`,
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.join(root, path.dirname(name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
}
const vitest = path.join(path.dirname(createRequire(import.meta.url).resolve("vitest/package.json")), "vitest.mjs");
// Plain output without node's warning about NO_COLOR beside FORCE_COLOR.
const { NO_COLOR, ...environment } = process.env;
const run = (...args) => {
  const result = spawnSync(process.execPath, [vitest, "run", "--reporter=json", "--outputFile=result.json", ...args], {
    cwd: root, encoding: "utf8", timeout: 300000,
    env: { ...environment, KIV_NPM_DEVTOOLS_CHILD: "1", CI: "", FORCE_COLOR: "0" },
  });
  console.log(`vitest run ${args.join(" ")}: exit ${result.status}${result.status === null ? " " + result.signal : ""}`);
  if (!fs.existsSync(path.join(root, "result.json"))) {
    console.log(result.stdout, result.stderr);
    return;
  }
  const json = JSON.parse(fs.readFileSync(path.join(root, "result.json"), "utf8"));
  console.log(`  ${json.numPassedTests} passed, ${json.numFailedTests} failed, ${json.numPendingTests} pending, ${json.numTodoTests} todo of ${json.numTotalTests}`);
  for (const suite of json.testResults.sort((a, b) => a.name.localeCompare(b.name))) {
    console.log(`  ${path.relative(root, suite.name)} ${suite.status}`);
    for (const test of suite.assertionResults)
      console.log(`    ${test.status} ${test.fullName}${test.failureMessages.length ? ": " + test.failureMessages[0].split("\n")[0] : ""}`);
  }
  console.log("  snapshot:", json.snapshot.added, "added,", json.snapshot.matched, "matched,", json.snapshot.total, "total");
  fs.rmSync(path.join(root, "result.json"));
};
run("--pool=forks", "--maxWorkers=2");
console.log("snapshot file:\n" + fs.readFileSync(path.join(root, "test/__snapshots__/store.test.ts.snap"), "utf8").trimEnd());
run("--pool=threads", "--maxWorkers=2");
run("--pool=vmThreads", "--maxWorkers=2");
fs.rmSync(root, { recursive: true });
