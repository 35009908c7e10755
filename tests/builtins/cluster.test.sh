# node:cluster with node's outputs: a primary forking two workers that listen on one port, with
# round-robin connections (the primary passes each on) and shared listeners (the workers accept
# themselves), the primary's events, worker messages, disconnect of all workers; a worker whose port
# is taken, worker.kill, a worker that disconnects itself and one killed by a signal.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > rr.cjs <<'JS'
const cluster = require("cluster");
const net = require("net");
if (cluster.isWorker) {
  // Every worker listens on the same port; the primary hands the connections round.
  const server = net.createServer((s) => s.end("worker " + cluster.worker.id)).listen(0, "127.0.0.1");
  process.on("message", (m) => {
    if (m === "ping") process.send({ pong: cluster.worker.id, state: cluster.worker.state, connected: cluster.worker.isConnected() });
  });
  return;
}
const log = [];
console.log("primary", cluster.isPrimary, cluster.isMaster, cluster.isWorker, cluster.schedulingPolicy === cluster.SCHED_RR);
cluster.setupPrimary({ silent: false });
cluster.on("setup", (settings) => log.push("setup " + (settings.exec === __filename)));
cluster.on("fork", (w) => log.push("fork " + w.id));
cluster.on("online", (w) => log.push("online " + w.id));
cluster.on("message", (w, m) => log.push("message " + w.id + " " + JSON.stringify(m)));
let listening = 0;
cluster.on("listening", (w, address) => {
  log.push("listening " + w.id + " " + address.address + " " + address.addressType + " " + (address.port > 0));
  if (++listening < 2) return;
  const answers = [];
  const next = () => {
    const c = net.connect(address.port, "127.0.0.1");
    let d = "";
    c.on("data", (x) => (d += x));
    c.on("end", () => {
      answers.push(d);
      if (answers.length < 4) return next();
      // Shared listeners: the kernel picks the worker of each connection.
      log.push("answers " + (process.env.NODE_CLUSTER_SCHED_POLICY === "none" ? answers.every((a) => a.startsWith("worker ")) : answers.sort().join(", ")));
      for (const w of Object.values(cluster.workers)) w.send("ping");
    });
  };
  next();
});
let pongs = 0;
cluster.on("message", () => {
  if (++pongs === 2) cluster.disconnect(() => log.push("disconnected " + Object.keys(cluster.workers).length));
});
cluster.on("disconnect", (w) => log.push("disconnect " + w.id));
cluster.on("exit", (w, code, signal) => {
  log.push(`exit ${w.id} ${code} ${signal} ${w.exitedAfterDisconnect} ${w.isDead()} ${w.state}`);
});
process.on("exit", () => console.log(log.sort().join("\n")));
cluster.fork();
cluster.fork({ EXTRA: "1" });
JS
check_run round-robin 0 'primary true true false true
answers worker 1, worker 1, worker 2, worker 2
disconnect 1
disconnect 2
disconnected 0
exit 1 0 null true true dead
exit 2 0 null true true dead
fork 1
fork 2
listening 1 127.0.0.1 4 true
listening 2 127.0.0.1 4 true
message 1 {"pong":1,"state":"listening","connected":true}
message 2 {"pong":2,"state":"listening","connected":true}
online 1
online 2
setup true
setup true
setup true' "" rr.cjs
export NODE_CLUSTER_SCHED_POLICY=none
check_run shared 0 'primary true true false false
answers true
disconnect 1
disconnect 2
disconnected 0
exit 1 0 null true true dead
exit 2 0 null true true dead
fork 1
fork 2
listening 1 127.0.0.1 4 true
listening 2 127.0.0.1 4 true
message 1 {"pong":1,"state":"listening","connected":true}
message 2 {"pong":2,"state":"listening","connected":true}
online 1
online 2
setup true
setup true
setup true' "" rr.cjs
unset NODE_CLUSTER_SCHED_POLICY

cat > lifecycle.cjs <<'JS'
const cluster = require("cluster");
const net = require("net");
if (cluster.isWorker) {
  const mode = process.env.MODE;
  if (mode === "shared") {
    const server = net.createServer((s) => s.end("shared " + cluster.worker.id)).listen(Number(process.env.PORT), "127.0.0.1");
  } else if (mode === "taken") {
    net.createServer().listen(Number(process.env.PORT), "127.0.0.1").on("error", (e) => {
      process.send("error " + e.code + " " + e.syscall);
    });
  } else if (mode === "self") {
    // A worker that disconnects itself exits once its servers closed.
    const server = net.createServer().listen(0, "127.0.0.1", () => cluster.worker.disconnect());
    server.on("close", () => process.send === undefined || console.log("server closed"));
  } else if (mode === "idle") {
    setInterval(() => {}, 1000);
  }
  return;
}
const log = [];
const blocker = net.createServer().listen(0, "127.0.0.1", () => {
  const port = blocker.address().port;
  const taken = cluster.fork({ MODE: "taken", PORT: port });
  taken.on("message", (m) => {
    log.push("taken " + m);
    taken.kill();
  });
  taken.on("exit", (code, signal) => {
    log.push(`taken exit ${code} ${signal} ${taken.exitedAfterDisconnect}`);
    const self = cluster.fork({ MODE: "self" });
    self.on("disconnect", () => log.push("self disconnect"));
    self.on("exit", (code) => {
      log.push(`self exit ${code} ${self.exitedAfterDisconnect}`);
      const idle = cluster.fork({ MODE: "idle" });
      idle.on("online", () => idle.process.kill("SIGKILL"));
      idle.on("exit", (code, signal) => {
        log.push(`idle exit ${code} ${signal} ${idle.exitedAfterDisconnect} ${idle.isDead()}`);
        blocker.close();
      });
    });
  });
});
process.on("exit", () => console.log(log.join("\n")));
JS
check_run lifecycle 0 'server closed
taken error EADDRINUSE bind
taken exit null SIGTERM false
self disconnect
self exit 0 true
idle exit null SIGKILL false true' "" lifecycle.cjs

exit $((failures > 0))
