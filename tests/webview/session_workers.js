// node:inspector across threads, compared with node: a worker's own session (Runtime, a pause its
// own listener hears, the CPU profiler), a worker's session on the main thread (evaluation there,
// and a pause of the main thread that the worker resumes), and the parent's NodeWorker domain (a
// worker that waits for its debugger, evaluated, paused and resumed from the parent, then gone).
const inspector = require("node:inspector");
const { Worker, isMainThread, parentPort, workerData } = require("node:worker_threads");
const show = (value) => JSON.stringify(value);
globalThis.where = isMainThread ? "main" : "worker";

function syncPost(session, method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? { error: error.message } : result));
  return answer;
}

if (!isMainThread && workerData === "own") {
  const lines = [];
  const session = new inspector.Session();
  session.connect();
  lines.push("own evaluate: " + show(syncPost(session, "Runtime.evaluate", { expression: "where + 1" }).result));
  lines.push("own unknown: " + show(syncPost(session, "Nope.nothing")));
  lines.push("own debugger: " + typeof syncPost(session, "Debugger.enable").debuggerId);
  syncPost(session, "Debugger.setPauseOnExceptions", { state: "uncaught" });
  session.once("Debugger.paused", ({ params }) => {
    lines.push("own paused in: " + params.callFrames[0].functionName);
    const value = syncPost(session, "Debugger.evaluateOnCallFrame", { callFrameId: params.callFrames[0].callFrameId, expression: "local" });
    lines.push("own local: " + show(value.result));
    syncPost(session, "Debugger.resume");
  });
  const stop = (x) => {
    const local = x * 2;
    debugger;
    return local;
  };
  lines.push("own returned: " + stop(4));
  syncPost(session, "Debugger.disable");
  syncPost(session, "Profiler.enable");
  syncPost(session, "Profiler.start");
  // Run for processor time, not a count of turns: under load a short loop can end before the
  // sampler thread is scheduled at all.
  let sum = 0;
  const began = process.cpuUsage();
  while (process.cpuUsage(began).user < 30000) for (let i = 0; i < 1e5; i++) sum += i % 7;
  const { profile } = syncPost(session, "Profiler.stop");
  lines.push("own profile: " + Object.keys(profile).join() + " " + (profile.nodes.length > 0 && profile.samples.length > 0));
  session.disconnect();
  parentPort.postMessage(lines);
} else if (!isMainThread && workerData === "main") {
  const session = new inspector.Session();
  session.connectToMainThread();
  // As in node, answers due do not keep a worker alive.
  const alive = setInterval(() => {}, 1000);
  const post = (method, params) => new Promise((resolve) => session.post(method, params, (error, result) => resolve(error ? { error: error.message } : result)));
  (async () => {
    const lines = [];
    lines.push("main evaluate: " + show((await post("Runtime.evaluate", { expression: "where" })).result));
    lines.push("main unknown: " + show(await post("Nope.nothing")));
    lines.push("main debugger: " + typeof (await post("Debugger.enable")).debuggerId);
    session.once("Debugger.paused", async ({ params }) => {
      lines.push("main paused in: " + params.callFrames[0].functionName);
      const value = await post("Debugger.evaluateOnCallFrame", { callFrameId: params.callFrames[0].callFrameId, expression: "local" });
      lines.push("main local: " + show(value.result));
      lines.push("main resume: " + show(await post("Debugger.resume")));
      parentPort.postMessage(lines);
      clearInterval(alive);
    });
    await post("Debugger.setPauseOnExceptions", { state: "uncaught" });
    parentPort.postMessage("ready");
  })();
} else if (!isMainThread) {
  globalThis.started = true;
  const stop = (x) => {
    const local = x * 2;
    debugger;
    return local;
  };
  parentPort.postMessage(stop(21));
} else {
  (async () => {
    const own = new Worker(__filename, { workerData: "own" });
    for (const line of await new Promise((resolve) => own.once("message", resolve))) console.log(line);
    await new Promise((resolve) => own.once("exit", resolve));

    const toMain = new Worker(__filename, { workerData: "main" });
    await new Promise((resolve) => toMain.once("message", resolve));
    const stop = (x) => {
      const local = x * 3;
      debugger;
      return local;
    };
    console.log("main returned: " + stop(5));
    for (const line of await new Promise((resolve) => toMain.once("message", resolve))) console.log(line);
    await new Promise((resolve) => toMain.once("exit", resolve));

    const session = new inspector.Session();
    session.connect();
    let nextId = 0;
    const replies = new Map();
    let sessionId;
    const pauses = [];
    const toWorker = (method, params) => new Promise((resolve) => {
      const id = ++nextId;
      replies.set(id, resolve);
      syncPost(session, "NodeWorker.sendMessageToWorker", { sessionId, message: JSON.stringify({ id, method, params }) });
    });
    const done = new Promise((resolve) => {
      session.on("NodeWorker.attachedToWorker", async ({ params }) => {
        sessionId = params.sessionId;
        const { workerInfo } = params;
        console.log("attached:", workerInfo.type, workerInfo.title.replace(/\d+/, "N"), workerInfo.url.endsWith("/session_workers.js"), params.waitingForDebugger);
        console.log("before start:", show((await toWorker("Runtime.evaluate", { expression: "typeof started" })).result));
        console.log("worker debugger:", typeof (await toWorker("Debugger.enable")).result.debuggerId);
        await toWorker("Debugger.setPauseOnExceptions", { state: "uncaught" });
        console.log("unknown in worker:", show((await toWorker("Nope.nothing")).error));
        console.log("run:", show((await toWorker("Runtime.runIfWaitingForDebugger")).result));
      });
      session.on("NodeWorker.receivedMessageFromWorker", async ({ params }) => {
        const message = JSON.parse(params.message);
        if (message.id !== undefined) {
          replies.get(message.id)(message);
          return;
        }
        // The first pause is at the start, as the worker waited for its debugger. Node's stops at
        // the script's first statement, the engine here at the first statement of code compiled
        // with its debugger on (here the debugger statement's function): the pauses are not placed.
        if (message.method === "Debugger.paused") {
          const frame = message.params.callFrames[0];
          pauses.push(message.params.reason);
          const local = (await toWorker("Debugger.evaluateOnCallFrame", { callFrameId: frame.callFrameId, expression: "typeof local === 'number' ? local : -1" })).result.result;
          if (local.value === 42)
            console.log("worker paused where local is", local.value);
          // The worker may be gone before the resume's answer comes back.
          toWorker("Debugger.resume");
        }
      });
      session.on("NodeWorker.detachedFromWorker", ({ params }) => {
        console.log("first pause:", pauses[0]);
        console.log("detached:", params.sessionId === sessionId);
        resolve();
      });
    });
    console.log("enable:", show(syncPost(session, "NodeWorker.enable", { waitForDebuggerOnStart: true })));
    console.log("enable without its flag:", show(syncPost(session, "NodeWorker.enable", {})));
    const waited = new Worker(__filename, { name: "probe", workerData: "waits" });
    let returned;
    waited.on("message", (value) => (returned = value));
    await done;
    await new Promise((resolve) => (waited.threadId === -1 ? resolve() : waited.once("exit", resolve)));
    console.log("worker returned:", returned);
    console.log("detach unknown:", show(syncPost(session, "NodeWorker.detach", { sessionId: "999" })));
    console.log("disable:", show(syncPost(session, "NodeWorker.disable", {})));
    session.disconnect();
  })();
}
