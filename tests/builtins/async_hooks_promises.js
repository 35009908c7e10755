// PROMISE resources: an async function awaiting a promisified setTimeout (node:timers/promises'
// form) makes node's promises, each heard resolving (promiseResolve) after its init, and the
// reactions run as the promises they make (those not yet resolved when the reaction starts are
// counted); a rejection nothing handled is reported with the rejected promise as the execution id.
const { createHook, executionAsyncId } = require("async_hooks");
const util = require("util");

const states = new Map();
const problems = [];
let unresolved = 0;
let rejected;
const hook = createHook({
  init(id, type) {
    if (type === "PROMISE") states.set(id, "init");
  },
  promiseResolve(id) {
    if (!states.has(id)) problems.push("resolved before its init");
    states.set(id, "resolved");
  },
  before(id) {
    if (states.has(id) && states.get(id) !== "resolved") unresolved++;
  },
}).enable();

async function wait() {
  await util.promisify(setTimeout)(5);
  return "waited";
}
wait().then((value) => {
  const open = [...states.values()].filter((state) => state !== "resolved").length;
  console.log(value, problems, "reactions of unresolved promises:", unresolved, "unresolved now:", open);
  process.on("unhandledRejection", () => {
    console.log("reported as the rejected promise:", executionAsyncId() === rejected);
    hook.disable();
  });
  const before = new Set(states.keys());
  Promise.reject(new Error("nobody handles this"));
  rejected = [...states.keys()].find((id) => !before.has(id));
});
