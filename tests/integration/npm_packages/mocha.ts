// mocha, chai and sinon: a small suite run through mocha's API with hooks, async and timed-out tests,
// retries, skips and failures; chai's assertion styles and diffs; sinon's spies, stubs, mocks and
// fake timers.
import Mocha from "mocha";
import * as chai from "chai";
import sinon from "sinon";

const { expect, assert } = chai;
chai.should();

const mocha = new Mocha({ timeout: 5000, reporter: function Silent() {} as any, retries: 0 });
const suite = Mocha.Suite.create(mocha.suite, "calculator");
const order: string[] = [];
suite.beforeAll(() => { order.push("before"); });
suite.beforeEach(function () { order.push(`beforeEach ${this.currentTest!.title}`); });
suite.afterEach(() => { order.push("afterEach"); });
suite.afterAll(() => { order.push("after"); });
const add = (a: number, b: number) => a + b;
suite.addTest(new Mocha.Test("adds", () => { expect(add(2, 3)).to.equal(5); }));
suite.addTest(new Mocha.Test("deep equality", () => { expect({ a: [1, { b: 2 }] }).to.deep.equal({ a: [1, { b: 2 }] }); }));
suite.addTest(new Mocha.Test("fails with a diff", () => { expect({ a: 1, b: [1, 2] }).to.deep.equal({ a: 1, b: [1, 3] }); }));
suite.addTest(new Mocha.Test("async resolves", async () => { await new Promise((r) => setTimeout(r, 5)); assert.isTrue(true); }));
suite.addTest(new Mocha.Test("done callback", (done) => { setImmediate(() => done()); }));
suite.addTest(new Mocha.Test("times out", function (this: Mocha.Context, done) { this.timeout(20); }));
suite.addTest(new Mocha.Test("rejects", async () => { throw new TypeError("bad input"); }));
suite.addTest(new Mocha.Test("pending"));
let flaky = 0;
const retried = new Mocha.Test("flaky until third try", () => { if (++flaky < 3) throw new Error(`attempt ${flaky}`); });
suite.addTest(retried);
retried.retries(3); // after addTest, which gives a test the suite's count
const nested = Mocha.Suite.create(suite, "nested");
nested.addTest(new Mocha.Test("throws synchronously", () => { expect(() => { throw new RangeError("out"); }).to.throw(RangeError, /out/); }));
const skipped = new Mocha.Test("skipped", () => {});
skipped.pending = true;
nested.addTest(skipped);

const events: string[] = [];
const stats = await new Promise<Mocha.Stats>((resolve) => {
  const runner = mocha.run();
  runner.on("pass", (t) => events.push(`pass: ${t.fullTitle()}`));
  runner.on("fail", (t, err) => events.push(`fail: ${t.fullTitle()}: ${err.name}: ${err.message.split("\n")[0]}${(err as any).actual !== undefined ? ` actual=${JSON.stringify((err as any).actual)}` : ""}`));
  runner.on("pending", (t) => events.push(`pending: ${t.fullTitle()}`));
  runner.on("retry", (t, err) => events.push(`retry: ${t.title}: ${err.message}`));
  runner.on("end", () => resolve(runner.stats!));
});
console.log("events:\n  " + events.join("\n  "));
console.log("hooks:", order.join(" | "));
const { start, end, duration, ...counts } = stats;
console.log("stats:", JSON.stringify(counts));

const checks: [string, () => void][] = [
  ["should", () => { (5).should.be.a("number").and.above(3); "abc".should.have.lengthOf(3); }],
  ["include members", () => { expect([1, 2, 3]).to.include.members([3, 1]); expect({ a: 1, b: 2 }).to.include({ b: 2 }); }],
  ["not equal", () => { assert.strictEqual(1 as unknown, "1"); }],
  ["deep property", () => { expect({ a: { b: [{ c: 3 }] } }).to.have.nested.property("a.b[0].c", 4); }],
  ["closeTo", () => { expect(0.1 + 0.2).to.be.closeTo(0.3, 1e-9); assert.approximately(1.5, 1, 0.4); }],
  ["instanceOf and keys", () => { expect(new Map()).to.be.instanceOf(Map); expect({ x: 1, y: 2 }).to.have.all.keys("x", "y"); expect(new Set([1])).to.have.keys(2); }],
];
for (const [label, check] of checks) {
  try {
    check();
    console.log(`chai ${label}: ok`);
  } catch (e) {
    console.log(`chai ${label}: ${(e as Error).name}: ${(e as Error).message}`);
  }
}

const clock = sinon.useFakeTimers({ now: new Date("2024-01-01T00:00:00Z"), toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
const tick: string[] = [];
setTimeout(() => tick.push(`timeout ${new Date().toISOString()}`), 1500);
const every = setInterval(() => tick.push(`interval ${Date.now() % 100000}`), 1000);
clock.tick(3200);
clearInterval(every);
clock.tick(5000);
console.log("fake timers:", tick.join(" | "), new Date().toISOString());
clock.restore();

const api = { fetchUser: async (id: number) => ({ id, name: "real" }), log: (..._a: unknown[]) => {} };
const stub = sinon.stub(api, "fetchUser");
stub.withArgs(1).resolves({ id: 1, name: "stubbed" });
stub.withArgs(2).rejects(new Error("no user"));
const spy = sinon.spy(api, "log");
console.log("stub:", JSON.stringify(await api.fetchUser(1)), await api.fetchUser(2).catch((e: Error) => e.message), stub.callCount, stub.calledWith(2), stub.firstCall.args);
api.log("a", { b: 1 });
api.log("c");
console.log("spy:", spy.callCount, spy.calledWithMatch("a", sinon.match({ b: 1 })), JSON.stringify(spy.args), spy.neverCalledWith("z"));
const mock = sinon.mock({ save() {} });
mock.expects("save").twice().withArgs("x");
try {
  mock.verify();
} catch (e) {
  console.log("mock:", (e as Error).name, (e as Error).message.split("\n")[0]);
}
const fake = sinon.fake.returns(42);
console.log("fake:", fake(1, 2), fake.lastArg, fake.calledOnce);
try {
  sinon.assert.calledWith(spy, "never");
} catch (e) {
  console.log("sinon assert:", (e as Error).name, (e as Error).message.split("\n")[0]);
}
sinon.restore();
console.log("restored:", JSON.stringify(await api.fetchUser(7)));
