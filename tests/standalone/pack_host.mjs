// Plays the desktop host of the pack process: listens on a Unix socket, starts
// the pack executable and talks the line protocol with it.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import net from "node:net";
import readline from "node:readline";

const [packExe, socketPath, packDir, scenario] = process.argv.slice(2);

function startPack(args) {
  const child = spawn(packExe, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", d => (output += d));
  child.stderr.on("data", d => (output += d));
  const exited = new Promise(resolve => child.on("exit", code => resolve(code)));
  return { child, exited, output: () => output };
}

class Peer {
  constructor(socket, handlers) {
    this.socket = socket;
    this.handlers = handlers;
    this.waiting = new Map();
    this.seen = [];
    // The pack disposes of an element when the collector finds it unreachable, at no fixed point
    // of the conversation: those requests are kept apart from the ordered ones.
    this.disposed = [];
    this.nextId = 1000;
    readline.createInterface({ input: socket }).on("line", line => this.#line(line));
  }

  async #line(line) {
    const record = JSON.parse(line);
    if (Array.isArray(record)) {
      const resolve = this.waiting.get(record[0]);
      assert.ok(resolve, "an answer to a request we made: " + line);
      this.waiting.delete(record[0]);
      resolve({ status: record[1], value: record[2] });
      return;
    }
    const { id, ...rest } = record;
    const [method] = Object.keys(rest);
    assert.equal(Object.keys(rest).length, 1, "a request holds its id and one method: " + line);
    assert.equal(typeof id, "number");
    (method === "disposeElement" ? this.disposed : this.seen).push({ method, params: rest[method] });
    const handler = this.handlers[method];
    if (!handler) throw new Error("the pack sent an unexpected request: " + line);
    const answer = await handler(rest[method]);
    if (answer !== undefined) this.socket.write(JSON.stringify(answer === "fail" ? [id, 1, "boom"] : [id, 0, answer]) + "\n");
  }

  request(method, params, id = this.nextId++) {
    this.socket.write(JSON.stringify({ id, [method]: params }) + "\n");
    return new Promise(resolve => this.waiting.set(id, resolve));
  }

  write(text) {
    this.socket.write(text + "\n");
  }
}

function listen(onPeer) {
  const server = net.createServer(socket => onPeer(socket));
  return new Promise(resolve => server.listen(socketPath, () => resolve(server)));
}

async function conversation() {
  let ready;
  const readyAnswered = new Promise(resolve => (ready = resolve));
  const functionsByName = {};
  let nextHandle = 1;
  let walkOutstanding;
  const handlers = {
    defineFunction: ({ functionName, view }) => {
      assert.equal(typeof view, "number");
      functionsByName[functionName] = { handle: nextHandle, view };
      return nextHandle++;
    },
    ready: params => {
      assert.deepEqual(params, {});
      ready();
      return null;
    },
    registerApp: ({ bundleIdentifier }) => (bundleIdentifier === "com.example.Editor" ? 100 : 101),
    getAppElement: ({ app }) => (app === 100 ? 7 : 8),
    declareVar: ({ name }) => (assert.equal(name, "speed"), 60),
    setVar: () => null,
    keyboardKeyPress: () => true,
    walkElement: ({ root }) => {
      if (root === 3) {
        walkOutstanding();
        return undefined; // never answered
      }
      return root === 8 ? null : 12;
    },
    performElementAction: () => null,
    runFunction: () => "fail",
    disposeElement: () => undefined,
  };
  let peer;
  const connected = new Promise(resolve =>
    listen(socket => {
      peer = new Peer(socket, handlers);
      resolve();
    }),
  );
  const pack = startPack([socketPath, packDir]);
  await connected;
  await readyAnswered;

  // Every function export, and nothing else, is declared before `ready`.
  assert.deepEqual(Object.keys(functionsByName).sort(), ["counter", "drive", "echo", "hang", "other", "plain", "units"]);
  assert.equal(peer.seen.at(-1).method, "ready");
  const instance = /\[pack\] connected: ([0-9a-z]+)/.exec(pack.output())?.[1];
  assert.ok(instance, "the instance id is logged: " + pack.output());
  assert.match(pack.output(), /\[pack\] invalid View for function "plain"/);

  // Views: a custom one with an action, a missing one, a default one.
  const counterView = functionsByName.counter.view;
  let answer = await peer.request("renderView", { view: counterView });
  assert.equal(answer.status, 0);
  assert.match(answer.value, /tesmar\/ui/);
  assert.match(answer.value, /"Text"|#Text|Text/);
  assert.match(answer.value, /clicks 0/);
  assert.ok(answer.value.includes(instance + ":0"), "the button's action travels by its id: " + answer.value);
  assert.deepEqual(await peer.request("renderView", { view: 99 }, 7), { status: 0, value: null });
  answer = await peer.request("renderView", { view: functionsByName.plain.view });
  assert.match(answer.value, /Function/);
  assert.match(answer.value, /plain/);

  answer = await peer.request("runViewAction", { actionId: instance + ":0", args: [2], view: counterView });
  assert.equal(answer.status, 0);
  assert.match(answer.value, /clicks 2/);
  answer = await peer.request("runViewAction", { actionId: instance + ":0", args: 5, view: counterView });
  assert.match(answer.value, /clicks 3/);
  answer = await peer.request("runViewAction", { actionId: "nope", args: [], view: counterView });
  assert.deepEqual(answer, { status: -1, value: `Unknown action "nope" \u2014 registered: [${instance}:0]` });

  // Functions, with handles in their payloads both ways.
  answer = await peer.request("runFunction", { function: functionsByName.echo.handle, payload: JSON.stringify({ x: 1, el: { "#e": 5 } }) });
  assert.equal(answer.status, 0);
  assert.deepEqual(JSON.parse(answer.value), { got: 1, el: { "#e": 5 }, isElement: true, globalIsPacks: true });
  assert.deepEqual(await peer.request("runFunction", { function: 999, payload: "null" }), { status: -1, value: "FunctionNotFound:999" });
  assert.deepEqual(await peer.request("runFunction", { function: functionsByName.echo.handle, payload: 42 }), { status: -1, value: "Expected serialized string" });

  // A damaged line is dropped and the process keeps serving; unknown methods are refused.
  peer.write("{oops");
  assert.deepEqual(await peer.request("nope", {}, "a"), { status: -1, value: "MethodNotFound:nope" });

  // A notification is handled without an answer; the request form answers.
  const before = peer.seen.length;
  peer.write(JSON.stringify({ endFunction: { function: functionsByName.echo.handle } }));
  assert.deepEqual(await peer.request("endFunction", { function: functionsByName.echo.handle }), { status: 0, value: "bye" });
  assert.deepEqual(await peer.request("endFunction", { function: 77 }), { status: 0, value: null });
  assert.equal(peer.seen.length, before);

  // Driving an application: the requests and their shapes.
  answer = await peer.request("runFunction", { function: functionsByName.drive.handle, payload: "null" });
  assert.equal(answer.status, 0, answer.value);
  assert.deepEqual(JSON.parse(answer.value), { key: "k", modifiers: 36 });
  const sent = peer.seen.slice(before);
  const shapes = sent.map(({ method, params }) => [method, params]);
  assert.deepEqual(shapes.find(([m]) => m === "registerApp"), ["registerApp", { bundleIdentifier: "com.example.Editor" }]);
  assert.deepEqual(shapes.find(([m]) => m === "keyboardKeyPress"), ["keyboardKeyPress", { app: 100, key: "k", modifiers: 36 }]);
  assert.deepEqual(shapes.find(([m]) => m === "walkElement"), [
    "walkElement",
    {
      root: 7,
      filterPath: [
        [{ role: { literal: "AXMenuBar" } }],
        [{ title: { glob: "File" } }],
        [{ role: { literal: "AXMenu" } }],
        [{ title: { glob: "Save" } }],
      ],
    },
  ]);
  assert.deepEqual(shapes.find(([m]) => m === "performElementAction"), ["performElementAction", { element: 12, action: "AXPress" }]);

  // Keys, path steps, notification names, lookups that miss, variables.
  const beforeUnits = peer.seen.length;
  answer = await peer.request("runFunction", { function: functionsByName.units.handle, payload: "null" });
  assert.equal(answer.status, 0, answer.value);
  assert.deepEqual(JSON.parse(answer.value), {
    keys: [["a", 32], ["a", 32], ["shift", 36], ["capsLock", 2], ["F5", 28]],
    unbound: "Key is not associated with an application, and no application was provided as an argument",
    steps: [["x"], [{ enabled: true }, { title: { glob: "A*" } }, { role: { literal: "AXButton" } }]],
    names: ["AXValueChanged", "AXUIElementDestroyed", "AXFocusedUIElementChanged", "somethingElse"],
    info: { AXFooKey: 1, AXKey: 2, other: 3, foo: 1 },
    misses: ["Element not found", "Element not found"],
    early: false,
    late: 3,
  });
  const unitRequests = peer.seen.slice(beforeUnits).map(({ method }) => method);
  assert.equal(unitRequests.filter(m => m === "walkElement").length, 2, "a miss walks again: " + unitRequests);
  assert.equal(unitRequests.filter(m => m === "keyboardKeyPress").length, 1, "a key without an application sends nothing");
  assert.deepEqual(peer.seen.slice(beforeUnits).filter(({ method }) => method === "setVar").map(({ params }) => params), [{ var: 60, value: 3 }]);
  assert.match(pack.output(), /Var not declared, cannot set value/);

  // The host's refusal of a pack request is the pack function's failure.
  answer = await peer.request("runFunction", { function: functionsByName.other.handle, payload: "null" });
  assert.deepEqual(answer, { status: -1, value: "boom" });
  assert.deepEqual(peer.seen.at(-1), { method: "runFunction", params: { publisherDomain: "example.com", packName: "tools", functionName: "sum", payload: "[1,2]" } });

  // Hanging up while the pack waits on the host ends it with status 0.
  const walking = new Promise(resolve => (walkOutstanding = resolve));
  peer.request("runFunction", { function: functionsByName.hang.handle, payload: "null" });
  await walking;
  peer.socket.destroy();
  assert.equal(await pack.exited, 0, pack.output());
  console.log("conversation ok");
}

// Start-up failures: each ends the process with a failure and says why.
async function failingStart(args, expected) {
  const server = await listen(() => {});
  const pack = startPack(args);
  const code = await pack.exited;
  server.close();
  assert.notEqual(code, 0, pack.output());
  assert.ok(pack.output().includes(expected), `expected "${expected}" in: ${pack.output()}`);
  console.log("refused ok:", expected);
}

if (scenario === "conversation") await conversation();
else if (scenario === "no-sandbox") await failingStart([socketPath, packDir], "Pack sandbox is not enforcing the expected SBPL profile; wrote outside the pack root: ");
else if (scenario === "no-directory") await failingStart([socketPath], "Pack process expected a pack directory as its second argument");
else if (scenario === "no-socket") await failingStart([], "Pack process expected a socket path as its first argument");
else throw new Error("unknown scenario " + scenario);
process.exit(0);
