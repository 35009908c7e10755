// node:cluster in the primary: setupPrimary and its settings, fork (a worker is node:child_process
// fork of the program with NODE_UNIQUE_ID), the workers table, disconnect, and the servers the
// workers ask for (queryServer): round-robin (the primary accepts and passes each connection on) or
// shared (every worker accepts on the primary's listening descriptor). The primary and its workers
// talk with internal messages ({ cmd: "NODE_CLUSTER", act, seq } and replies { ack: seq }).
var EventEmitter = require("node:events");
var path = require("node:path");
var { fork } = require("node:child_process");
var Worker = require("internal:cluster/Worker");
var roundRobinListener = require("internal:cluster/RoundRobinHandle");

var ObjectKeys = Object.keys;
var ObjectValues = Object.values;

var SCHED_NONE = 1;
var SCHED_RR = 2;

var cluster = new EventEmitter();
// Emits 'disconnect' once no worker is left, for cluster.disconnect's callback.
var lastWorkerGone = new EventEmitter();
// The listeners the workers asked for, by their address key.
var listeners = new Map();
var lastId = 0;
var setUp = false;

cluster.isWorker = false;
cluster.isMaster = true;
cluster.isPrimary = true;
cluster.Worker = Worker;
cluster.workers = {};
cluster.settings = {};
cluster.SCHED_NONE = SCHED_NONE;
cluster.SCHED_RR = SCHED_RR;
// Round-robin unless the environment asks for the shared listener.
cluster.schedulingPolicy = process.env.NODE_CLUSTER_SCHED_POLICY === "none" ? SCHED_NONE : SCHED_RR;
var policy = cluster.schedulingPolicy;

// Internal messages and their replies ----------------------------------------------------------

// A message awaiting its reply is known by its sequence number; the reply carries it as `ack`.
var nextSeq = 0;
var awaitingReply = new Map();

function sendToProcess(child, message, handle, onReply) {
  if (!child.connected)
    return false;
  var seq = nextSeq++;
  if (typeof onReply === "function")
    awaitingReply.set(seq, onReply);
  // A passed socket stays open here until the worker's reply says what became of it.
  var options = handle ? { keepOpen: true } : @undefined;
  return child._send({ cmd: "NODE_CLUSTER", ...message, seq }, handle, options, @undefined, true);
}

function tellWorker(worker, message, handle, onReply) {
  return sendToProcess(worker.process, message, handle, onReply);
}

// What a worker's message asks for, by its `act`; a reply goes to whatever awaits it instead.
var workerActs = { __proto__: null, online, listening, close, queryServer, exitedAfterDisconnect: markExitedAfterDisconnect };

function receiveFrom(worker) {
  return (message, handle) => {
    if (message.cmd !== "NODE_CLUSTER")
      return;
    var onReply = message.ack === @undefined ? @undefined : awaitingReply.get(message.ack);
    if (onReply !== @undefined) {
      awaitingReply.delete(message.ack);
      onReply.@call(worker, message, handle);
      return;
    }
    var act = workerActs[message.act];
    if (typeof act === "function")
      act(worker, message);
  };
}

// Setup ----------------------------------------------------------------------------------------

cluster.setupPrimary = function setupPrimary(options) {
  var defaults = { args: process.argv.slice(2), exec: process.argv[1], execArgv: process.execArgv, silent: false };
  var settings = (cluster.settings = { ...defaults, ...cluster.settings, ...options });
  // The policy is read once, at the first setup; a program may have set it before.
  if (!setUp) {
    setUp = true;
    policy = cluster.schedulingPolicy;
    if (policy !== SCHED_NONE && policy !== SCHED_RR)
      throw new Error("Bad cluster.schedulingPolicy: " + policy);
  }
  process.nextTick(() => cluster.emit("setup", settings));
};
cluster.setupMaster = cluster.setupPrimary;

function spawnWorkerProcess(id, env) {
  var settings = cluster.settings;
  return fork(settings.exec, settings.args, {
    cwd: settings.cwd,
    env: { ...process.env, ...env, NODE_UNIQUE_ID: String(id) },
    serialization: settings.serialization,
    silent: settings.silent,
    windowsHide: settings.windowsHide,
    execArgv: settings.execArgv.slice(),
    stdio: settings.stdio,
    gid: settings.gid,
    uid: settings.uid,
  });
}

function forgetWorker(worker) {
  delete cluster.workers[worker.id];
  if (ObjectKeys(cluster.workers).length === 0)
    lastWorkerGone.emit("disconnect");
}

// A listener no worker uses any more closes.
function releaseListeners(worker) {
  for (var [key, listener] of listeners) {
    if (listener.remove(worker))
      listeners.delete(key);
  }
}

// The worker's process exited ("dead") or its channel closed ("disconnected"). What it listened
// on goes with the channel; its entry in cluster.workers goes once both have happened.
function workerEnded(worker, state, args) {
  var exited = state === "dead";
  var channelClosed = !exited || !worker.isConnected();
  if (channelClosed)
    releaseListeners(worker);
  if (exited ? channelClosed : worker.isDead())
    forgetWorker(worker);
  worker.exitedAfterDisconnect = Boolean(worker.exitedAfterDisconnect);
  worker.state = state;
  var event = exited ? "exit" : "disconnect";
  worker.emit(event, ...args);
  cluster.emit(event, worker, ...args);
}

cluster.fork = function fork(env) {
  cluster.setupPrimary();
  var id = ++lastId;
  var worker = new Worker({ id, process: spawnWorkerProcess(id, env) });
  worker.on("message", (message, handle) => cluster.emit("message", worker, message, handle));
  worker.process.once("exit", (exitCode, signalCode) => workerEnded(worker, "dead", [exitCode, signalCode]));
  worker.process.once("disconnect", () => workerEnded(worker, "disconnected", []));
  worker.process.on("internalMessage", receiveFrom(worker));
  cluster.workers[id] = worker;
  process.nextTick(() => cluster.emit("fork", worker));
  return worker;
};

cluster.disconnect = function disconnect(cb) {
  var workers = ObjectValues(cluster.workers);
  if (workers.length === 0)
    process.nextTick(() => lastWorkerGone.emit("disconnect"));
  for (var worker of workers) {
    if (worker.isConnected())
      worker.disconnect();
  }
  // Taken after the workers have left the table: the callback waits for their channels to close.
  if (typeof cb === "function")
    lastWorkerGone.once("disconnect", cb);
};

// Messages from workers ------------------------------------------------------------------------

function online(worker) {
  worker.state = "online";
  worker.emit("online");
  cluster.emit("online", worker);
}

function markExitedAfterDisconnect(worker, message) {
  worker.exitedAfterDisconnect = true;
  tellWorker(worker, { ack: message.seq });
}

function listening(worker, message) {
  var { addressType, address, port, fd } = message;
  var info = { addressType, address, port, fd };
  worker.state = "listening";
  worker.emit("listening", info);
  cluster.emit("listening", worker, info);
}

function close(worker, message) {
  var listener = listeners.get(message.key);
  if (listener && listener.remove(worker))
    listeners.delete(message.key);
}

// The shared policy: the primary listens once and hands every worker the listening descriptor,
// which they all accept on. Workers that ask before it is listening wait for the outcome.
function sharedListener(address, options) {
  var udp = options.addressType === "udp4" || options.addressType === "udp6";
  var server = udp
    ? require("node:dgram")._createSocketHandle(address, options.port, options.addressType, options.fd, options.flags)
    : require("node:net").createServer();
  var users = new Set();
  var outcome = @undefined;  // the errno once known, 0 when listening
  var pending = [];
  var answer = (reply) => reply(outcome, null, outcome ? null : server);
  var settle = (errno) => {
    outcome = errno;
    for (var reply of pending.splice(0))
      answer(reply);
  };
  server.once("listening", () => {
    // The workers accept on their copies; the primary only holds the listener for them.
    if (!udp)
      server._handle.setAccepting(false);
    server.unref();
    settle(0);
  });
  server.once("error", (error) => settle(error.errno || -22));
  if (!udp) {
    if (options.fd >= 0)
      server.listen({ fd: options.fd });
    else if (options.port >= 0)
      server.listen({ port: options.port, host: address, ipv6Only: !!options.ipv6Only, exclusive: true });
    else
      server.listen({ path: address, exclusive: true });
  }
  return {
    add(worker, reply) {
      users.add(worker.id);
      if (outcome === @undefined)
        pending.push(reply);
      else
        answer(reply);
    },
    // True when the last user has gone and the listener is closed.
    remove(worker) {
      if (!users.delete(worker.id) || users.size !== 0)
        return false;
      if (outcome === 0)
        server.close();
      outcome = -1;
      return true;
    },
  };
}

// A socket file's path is sent in whichever of its absolute and relative forms is shorter: the
// system limits their length.
function listenAddress(message) {
  var address = message.address;
  if (!(message.port < 0) || typeof address !== "string")
    return address;
  var relative = path.relative(process.cwd(), address);
  return relative.length <= address.length ? relative : address;
}

function queryServer(worker, message) {
  if (worker.exitedAfterDisconnect)
    return;
  var { address, port, addressType, fd, index } = message;
  var key = [address, port, addressType, fd, index].map(String).join(":");
  var listener = listeners.get(key);
  if (listener === @undefined) {
    var datagram = addressType === "udp4" || addressType === "udp6";
    if (policy === SCHED_RR && !datagram)
      listener = roundRobinListener(key, listenAddress(message), message, sendToProcess);
    else
      listener = sharedListener(listenAddress(message), message);
    listeners.set(key, listener);
  }
  if (!listener.data)
    listener.data = message.data;
  listener.add(worker, (errno, reply, handle) => {
    var current = listeners.get(key);
    if (errno)
      listeners.delete(key);
    tellWorker(worker, { errno, key, ack: message.seq, data: current && current.data, ...reply }, handle);
  });
}

Worker.prototype.disconnect = function disconnect() {
  this.exitedAfterDisconnect = true;
  tellWorker(this, { act: "disconnect" });
  releaseListeners(this);
  forgetWorker(this);
  return this;
};

Worker.prototype.destroy = function destroy(signo) {
  this.process.kill(signo || "SIGTERM");
};

export default cluster;
