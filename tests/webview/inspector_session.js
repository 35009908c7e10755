// node:inspector sessions as programs use them; prints only what node and kiv must agree on.
const inspector = require("node:inspector");
const inspectorPromises = require("node:inspector/promises");
const { isMainThread } = require("node:worker_threads");

function show(label, error, result) {
  if (error)
    console.log(label, "error", error.code, error.message);
  else
    console.log(label, "result", JSON.stringify(result, (key, value) => (key === "debuggerId" || key === "timestamp" ? typeof value : value)));
}

function post(session, method, params) {
  let order = "unanswered";
  session.post(method, params, (error, result) => {
    show(method, error, result);
    order = "answered";
  });
  console.log(method, order, "when post returned");
}

const rows = [
  ["post before connect", () => new inspector.Session().post("Profiler.enable")],
  ["connect twice", () => {
    const session = new inspector.Session();
    session.connect();
    session.connect();
  }],
  ["connectToMainThread on the main thread", () => new inspector.Session().connectToMainThread()],
  ["post without a method", () => {
    const session = new inspector.Session();
    session.connect();
    session.post(42);
  }],
  ["post with params that are not an object", () => {
    const session = new inspector.Session();
    session.connect();
    session.post("Profiler.enable", "params");
  }],
];
for (const [label, run] of rows) {
  try {
    run();
    console.log(label, "no error");
  } catch (error) {
    console.log(label, "throws", error.code, error.message);
  }
}

const session = new inspector.Session();
session.connect();
session.on("inspectorNotification", (message) => message.method === "Runtime.executionContextCreated" && console.log("notification", message.method));
session.on("Runtime.executionContextCreated", (message) => console.log("event", message.method, typeof message.params.context.id));
post(session, "Profiler.start");
post(session, "Profiler.stop");
post(session, "Profiler.enable");
post(session, "Profiler.setSamplingInterval", { interval: 100 });
post(session, "Profiler.start");
post(session, "Profiler.setSamplingInterval", { interval: 100 });
function busy() {
  let total = 0;
  for (let i = 0; i < 2e6; i++)
    total += Math.sqrt(i);
  return total;
}
const end = Date.now() + 50;
while (Date.now() < end)
  busy();
session.post("Profiler.stop", (error, { profile }) => {
  const root = profile.nodes[0];
  console.log("profile", Object.keys(profile).join(), root.callFrame.functionName, profile.samples.length === profile.timeDeltas.length,
    profile.samples.length > 10, profile.nodes.some((node) => node.callFrame.url.endsWith(require("path").basename(__filename))));
});
post(session, "Profiler.stop");
post(session, "Runtime.enable");
post(session, "Runtime.evaluate", { expression: "6 * 7" });
post(session, "Runtime.evaluate", { expression: "({ a: [1, 'two'] })", returnByValue: true });
post(session, "Runtime.evaluate", { expression: "'text'" });
post(session, "Debugger.enable");
post(session, "Debugger.disable");
post(session, "Profiler.takePreciseCoverage");
post(session, "Profiler.startPreciseCoverage", { callCount: true, detailed: true });
post(session, "Nothing.here");
post(session, "Profiler.nothing");
session.disconnect();
session.disconnect();
try {
  session.post("Profiler.enable");
} catch (error) {
  console.log("post after disconnect throws", error.code);
}

(async () => {
  const promised = new inspectorPromises.Session();
  promised.connect();
  console.log("promises enable", JSON.stringify(await promised.post("Profiler.enable")));
  await promised.post("Profiler.stop").catch((error) => console.log("promises stop rejects", error.code, error.message));
  await new inspectorPromises.Session().post("Profiler.enable").catch((error) => console.log("promises unconnected rejects", error.code));
  promised.disconnect();
  console.log("exports", Object.keys(inspector).filter((name) => name !== "Network").sort().join(), typeof inspector.url());
})();
