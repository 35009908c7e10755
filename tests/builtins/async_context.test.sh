# node:async_hooks: a promise reaction runs under the AsyncLocalStorage context of the code that
# registered it (then, catch, await), whoever settles the promise: a timer started in another
# context, another run(), a thenable settled elsewhere, a promise resolved with one that another
# context settles; several reactions on one promise, chains, async generators and for await,
# Promise.all/race/allSettled/any, a reaction registered inside exit(). queueMicrotask and nextTick
# keep the context they were queued in. Sockets: a client's events run under the context it was
# made in, a server's connections under the one it listened in (the accepted socket's own events
# under none), an http response under its request's, a worker's events under the context it was
# made in (and the uncaught-exception handling of its listeners). Jobs queued one after another
# under different contexts (loops taking turns, A then B then A, a vm context's, a worker's) run
# under their own, and a store is collectable once the jobs queued under it ran. The expected
# output is node's; node runs the same files when installed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# The expected output must be node's too, where node is installed.
same_under_node() {
  command -v node >/dev/null || return 0
  local got
  got=$(timeout "$check_timeout" node "$1" 2>&1)
  if [ "$got" != "$2" ]; then
    printf 'node %s:\n%s\n--- wanted:\n%s\n' "$1" "$got" "$2"
    failures=$((failures + 1))
  fi
}

cat > foreign.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const als = new AsyncLocalStorage();
const seen = [];
const note = (label) => seen.push(label + "=" + als.getStore());
const deferred = () => { let resolve, reject; const promise = new Promise((a, b) => { resolve = a; reject = b; }); return { promise, resolve, reject }; };

// then() in one context, resolved from a timer started in another
const timer = deferred();
als.run("A", () => timer.promise.then(() => note("then/timer")));
als.run("B", () => setTimeout(() => timer.resolve(), 1));

// resolved synchronously inside another run(); rejected too
const sync = deferred();
als.run("A", () => sync.promise.then(() => note("then/run")));
const rejected = deferred();
als.run("A", () => rejected.promise.catch(() => note("catch/run")));
als.run("B", () => { sync.resolve(); rejected.reject(new Error("x")); });

// registered outside any context, resolved inside one
const outside = deferred();
outside.promise.then(() => note("then/outside"));
als.run("B", () => outside.resolve());

// several reactions on one promise, each from its own context
const many = deferred();
for (const store of ["A", "B", "C", undefined])
  als.run(store, () => many.promise.then(() => note("many/" + store)));
als.run("D", () => many.resolve());

// a chain registered at once: every link keeps the registering context
const chain = deferred();
als.run("A", () => chain.promise.then(() => note("chain/1")).then(() => note("chain/2")));
als.run("B", () => setTimeout(() => chain.resolve(), 1));

// await of a pending promise resolved from another context, then of an already resolved one
const awaited = deferred();
als.run("A", async () => {
  await awaited.promise;
  note("await/pending");
  await Promise.resolve();
  note("await/resolved");
  await null;
  note("await/value");
});
als.run("B", () => setTimeout(() => awaited.resolve(), 2));

// resolving with a promise that another context settles
const inner = deferred();
const outer = deferred();
als.run("A", () => outer.promise.then(() => note("then/resolved-with-promise")));
als.run("B", () => outer.resolve(inner.promise));
als.run("C", () => setTimeout(() => inner.resolve(), 3));

// an await that throws the rejection another context made; a reaction registered inside exit()
const refused = deferred();
als.run("A", async () => {
  try {
    await refused.promise;
  } catch {
    note("await/rejected");
  }
});
const exited = deferred();
als.run("A", () => als.exit(() => exited.promise.then(() => note("then/exit"))));
als.run("B", () => setTimeout(() => { refused.reject(new Error("no")); exited.resolve(); }, 1));

// thenables settled from another context
als.run("A", async () => {
  await { then(resolve) { note("thenable/then"); als.run("T", () => setTimeout(resolve, 1)); } };
  note("await/thenable");
});
als.run("A", () => Promise.resolve({ then(resolve) { als.run("T", () => setTimeout(resolve, 1)); } }).then(() => note("then/thenable")));

// async generators: awaits inside the body and the consumer's for await
const step = deferred();
async function* generate() {
  await step.promise;
  note("generator/await");
  yield 1;
  yield 2;
}
als.run("A", async () => {
  for await (const value of generate())
    note("for-await/" + value);
});
als.run("B", () => setTimeout(() => step.resolve(), 2));

// Promise.all, race, allSettled, any
const one = deferred(), two = deferred();
als.run("A", () => Promise.all([one.promise, two.promise]).then(() => note("all")));
als.run("A", () => Promise.race([one.promise, two.promise]).then(() => note("race")));
als.run("A", () => Promise.allSettled([one.promise, two.promise]).then(() => note("allSettled")));
als.run("A", () => Promise.any([one.promise, two.promise]).then(() => note("any")));
als.run("B", () => setTimeout(() => { one.resolve(); two.resolve(); }, 2));

// queueMicrotask and nextTick still take the context current when they are queued
const queued = deferred();
queued.promise.then(() => { als.run("Q", () => { queueMicrotask(() => note("microtask")); process.nextTick(() => note("tick")); }); });
als.run("B", () => queued.resolve());

setTimeout(() => console.log(seen.sort().join("\n")), 50);
JS
expected=$(cat <<'OUT'
all=A
allSettled=A
any=A
await/pending=A
await/rejected=A
await/resolved=A
await/thenable=A
await/value=A
catch/run=A
chain/1=A
chain/2=A
for-await/1=A
for-await/2=A
generator/await=A
many/A=A
many/B=B
many/C=C
many/undefined=undefined
microtask=Q
race=A
then/exit=undefined
then/outside=undefined
then/resolved-with-promise=A
then/run=A
then/thenable=A
then/timer=A
thenable/then=A
tick=Q
OUT
)
check_run foreign 0 "$expected" "" foreign.cjs
same_under_node foreign.cjs "$expected"

cat > sockets.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const als = new AsyncLocalStorage();
const net = require("net");
const http = require("http");
const lines = [];
const note = (label) => lines.push(label + " " + als.getStore());

// a server listening inside a context: its connections and their sockets' events run under it
const server = als.run("S", () => net.createServer((s) => {
  note("server/connection");
  s.on("data", () => { note("server/data"); s.end("hello"); });
  s.on("end", () => note("server/end"));
}).listen(0, "127.0.0.1", () => note("server/listening")));
server.on("listening", () => {
  // a client made inside another context: its events run under that one
  als.run("C", () => {
    const c = net.connect(server.address().port, "127.0.0.1");
    c.on("connect", () => { note("client/connect"); c.write("hi"); });
    c.on("data", () => note("client/data"));
    c.on("end", () => { note("client/end"); server.close(); viaHttp(); });
  });
});

// an http request made inside a context: its response and the response's events
function viaHttp() {
  const web = http.createServer((q, r) => r.end("x")).listen(0, "127.0.0.1", () => {
    als.run("H", () => {
      http.get({ host: "127.0.0.1", port: web.address().port }, (res) => {
        note("http/response");
        res.on("data", () => note("http/data"));
        res.on("end", () => { note("http/end"); web.close(); console.log(lines.join("\n")); });
      });
    });
  });
}
JS
expected=$(cat <<'OUT'
server/listening S
server/connection S
client/connect C
server/data undefined
client/data C
client/end C
server/end undefined
http/response H
http/data H
http/end H
OUT
)
check_run sockets 0 "$expected" "" sockets.cjs
same_under_node sockets.cjs "$expected"

cat > jobs.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const vm = require("vm");
const { Worker } = require("worker_threads");
const als = new AsyncLocalStorage();
const other = new AsyncLocalStorage();
const lines = [];
const note = (label) => lines.push(label + " " + als.getStore() + "/" + other.getStore());

// two await loops taking turns in the queue, each job queuing the next under its own context
for (const store of ["A", "B"])
  als.run(store, async () => { for (let i = 0; i < 3; i++) { await null; note(store + i); } });

// one job queues under A, then B, then A again, with a second storage, exit() and none between
als.run("A", () => {
  Promise.resolve().then(() => note("a1"));
  als.run("B", () => Promise.resolve().then(() => note("b")));
  Promise.resolve().then(() => note("a2"));
  other.run("O", () => Promise.resolve().then(() => note("a+o")));
  als.exit(() => Promise.resolve().then(() => note("exit")));
  queueMicrotask(() => note("a3"));
});
Promise.resolve().then(() => note("none"));

// enterWith inside an awaiting function: the awaits after it keep the new store
als.run("A", async () => { await null; als.enterWith("E"); await null; note("enterWith"); await null; note("enterWith2"); });

// a context's jobs queued under the same store as the program's, taking turns with them
const ctx = vm.createContext({ note });
const loop = vm.runInContext("(async (name) => { for (let i = 0; i < 2; i++) { await null; note(name + i); } })", ctx);
als.run("V", () => { loop("ctx"); (async () => { for (let i = 0; i < 2; i++) { await null; note("main" + i); } })(); });

// a worker's loops taking turns under its own storage's contexts
als.run("W", () => {
  const worker = new Worker(`
    const { AsyncLocalStorage } = require("async_hooks");
    const { parentPort } = require("worker_threads");
    const als = new AsyncLocalStorage();
    const seen = [];
    for (const store of ["x", "y"])
      als.run(store, async () => { for (let i = 0; i < 2; i++) { await null; seen.push(store + i + "=" + als.getStore()); } });
    setTimeout(() => parentPort.postMessage(seen.join(" ")));
  `, { eval: true });
  worker.on("message", (m) => { lines.push("worker " + m); worker.terminate(); });
  worker.on("exit", () => console.log(lines.join("\n")));
});
JS
expected=$(cat <<'OUT'
A0 A/undefined
B0 B/undefined
a1 A/undefined
b B/undefined
a2 A/undefined
a+o A/O
exit undefined/undefined
a3 A/undefined
none undefined/undefined
ctx0 V/undefined
main0 V/undefined
A1 A/undefined
B1 B/undefined
enterWith E/undefined
ctx1 V/undefined
main1 V/undefined
A2 A/undefined
B2 B/undefined
enterWith2 E/undefined
worker x0=x y0=y x1=x y1=y
OUT
)
check_run jobs 0 "$expected" "" jobs.cjs
same_under_node jobs.cjs "$expected"

cat > worker_events.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const { Worker } = require("worker_threads");
const als = new AsyncLocalStorage();
const lines = [];
const note = (label) => lines.push(label + " " + als.getStore());

// made inside run(): its events, and the uncaught-exception handling of a listener that throws,
// run under the store it was made in, whatever context posted or listened
const made = als.run("W", () => new Worker(`
  const { parentPort } = require("worker_threads");
  parentPort.on("message", (m) => parentPort.postMessage("echo " + m));
  parentPort.postMessage("hi");
`, { eval: true }));
made.on("online", () => note("online"));
let count = 0;
als.run("L", () => made.on("message", (m) => {
  note("message " + m);
  if (++count === 1) als.run("P", () => made.postMessage("x"));
  else throw new Error("boom");
}));
process.on("uncaughtException", (error) => { note("uncaught " + error.message); made.terminate(); });
made.on("exit", (code) => { note("exit " + code); als.exit(plain); });

// made outside any context: its events run under none, though the listener was added inside one
function plain() {
  const worker = new Worker(`require("worker_threads").parentPort.postMessage("hi")`, { eval: true });
  als.run("L", () => worker.on("message", (m) => { note("plain " + m); }));
  worker.on("exit", (code) => { note("plain exit " + code); console.log(lines.join("\n")); });
}
JS
expected=$(cat <<'OUT'
online W
message hi W
message echo x W
uncaught boom W
exit 1 W
plain hi undefined
plain exit 0 undefined
OUT
)
check_run worker_events 0 "$expected" "" worker_events.cjs
same_under_node worker_events.cjs "$expected"

# Jobs share what carries their context while it stays the same: that must not keep the store.
cat > collected.cjs <<'JS'
const { AsyncLocalStorage } = require("async_hooks");
const als = new AsyncLocalStorage();
let collected = false;
const registry = new FinalizationRegistry(() => { collected = true; });
(() => {
  const store = { name: "store" };
  registry.register(store, 0);
  als.run(store, async () => { for (let i = 0; i < 1000; i++) await null; });
})();
let tries = 0;
(function check() {
  globalThis.gc();
  if (collected || ++tries === 20) console.log(collected ? "store collected" : "store kept");
  else setTimeout(check, 5);
})();
JS
check_kiv collected 0 "store collected" "" --expose-gc run collected.cjs
if command -v node >/dev/null; then
  got=$(timeout "$check_timeout" node --expose-gc collected.cjs 2>&1)
  [ "$got" = "store collected" ] || { printf 'node collected.cjs:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
