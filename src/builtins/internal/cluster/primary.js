// node:cluster in the primary: setupPrimary and its settings, fork (a worker is node:child_process
// fork of the program with NODE_UNIQUE_ID), the workers table, disconnect, and the servers the
// workers ask for (queryServer): round-robin (the primary accepts and passes each connection on) or
// shared (every worker accepts on the primary's listening descriptor). The primary and its workers
// talk with internal messages ({ cmd: "NODE_CLUSTER", act, seq } and replies { ack: seq }).
var EventEmitter = require("node:events");
var path = require("node:path");
var { fork } = require("node:child_process");
var Worker = require("internal:cluster/Worker");
var RoundRobinHandle = require("internal:cluster/RoundRobinHandle");

var ObjectKeys = Object.keys;
var ObjectValues = Object.values;

var SCHED_NONE = 1;
var SCHED_RR = 2;

var cluster = new EventEmitter();
var intercom = new EventEmitter();
var handles = new Map();
var ids = 0;
var initialized = false;

cluster.isWorker = false;
cluster.isMaster = true;
cluster.isPrimary = true;
cluster.Worker = Worker;
cluster.workers = {};
cluster.settings = {};
cluster.SCHED_NONE = SCHED_NONE;
cluster.SCHED_RR = SCHED_RR;

var schedulingPolicy = process.env.NODE_CLUSTER_SCHED_POLICY;
if (schedulingPolicy === "rr") schedulingPolicy = SCHED_RR;
else if (schedulingPolicy === "none") schedulingPolicy = SCHED_NONE;
else schedulingPolicy = SCHED_RR;
cluster.schedulingPolicy = schedulingPolicy;

// Internal messages and their replies ----------------------------------------------------------

var sequence = 0;
var callbacks = new Map();

function sendHelper(proc, message, handle, cb) {
  if (!proc.connected) return false;
  message = { cmd: "NODE_CLUSTER", ...message, seq: sequence };
  if (typeof cb === "function") callbacks.set(sequence, cb);
  sequence += 1;
  // A passed socket stays open here until the worker's reply says what became of it.
  return proc._send(message, handle, handle ? { keepOpen: true } : @undefined, @undefined, true);
}

function internal(worker, cb) {
  return function onInternalMessage(message, handle) {
    if (message.cmd !== "NODE_CLUSTER") return;
    var fn = cb;
    if (message.ack !== @undefined) {
      var callback = callbacks.get(message.ack);
      if (callback !== @undefined) {
        fn = callback;
        callbacks.delete(message.ack);
      }
    }
    fn.@call(worker, message, handle);
  };
}

// Setup ----------------------------------------------------------------------------------------

function setupSettingsNT(settings) {
  cluster.emit("setup", settings);
}

cluster.setupPrimary = function setupPrimary(options) {
  var settings = {
    args: process.argv.slice(2),
    exec: process.argv[1],
    execArgv: process.execArgv,
    silent: false,
    ...cluster.settings,
    ...options,
  };
  cluster.settings = settings;
  if (initialized === true) return process.nextTick(setupSettingsNT, settings);
  initialized = true;
  schedulingPolicy = cluster.schedulingPolicy;
  if (schedulingPolicy !== SCHED_NONE && schedulingPolicy !== SCHED_RR)
    throw new Error("Bad cluster.schedulingPolicy: " + schedulingPolicy);
  process.nextTick(setupSettingsNT, settings);
};
cluster.setupMaster = cluster.setupPrimary;

function createWorkerProcess(id, env) {
  var workerEnv = { ...process.env, ...env, NODE_UNIQUE_ID: "" + id };
  var settings = cluster.settings;
  return fork(settings.exec, settings.args, {
    cwd: settings.cwd,
    env: workerEnv,
    serialization: settings.serialization,
    silent: settings.silent,
    windowsHide: settings.windowsHide,
    execArgv: [...settings.execArgv],
    stdio: settings.stdio,
    gid: settings.gid,
    uid: settings.uid,
  });
}

function removeWorker(worker) {
  delete cluster.workers[worker.id];
  if (ObjectKeys(cluster.workers).length === 0) intercom.emit("disconnect");
}

function removeHandlesForWorker(worker) {
  handles.forEach((handle, key) => {
    if (handle.remove(worker)) handles.delete(key);
  });
}

cluster.fork = function fork(env) {
  cluster.setupPrimary();
  var id = ++ids;
  var workerProcess = createWorkerProcess(id, env);
  var worker = new Worker({ id, process: workerProcess });
  worker.on("message", function (message, handle) {
    cluster.emit("message", this, message, handle);
  });
  worker.process.once("exit", (exitCode, signalCode) => {
    // Kept in the table until it has disconnected too.
    if (!worker.isConnected()) {
      removeHandlesForWorker(worker);
      removeWorker(worker);
    }
    worker.exitedAfterDisconnect = !!worker.exitedAfterDisconnect;
    worker.state = "dead";
    worker.emit("exit", exitCode, signalCode);
    cluster.emit("exit", worker, exitCode, signalCode);
  });
  worker.process.once("disconnect", () => {
    removeHandlesForWorker(worker);
    if (worker.isDead()) removeWorker(worker);
    worker.exitedAfterDisconnect = !!worker.exitedAfterDisconnect;
    worker.state = "disconnected";
    worker.emit("disconnect");
    cluster.emit("disconnect", worker);
  });
  worker.process.on("internalMessage", internal(worker, onmessage));
  process.nextTick(() => cluster.emit("fork", worker));
  cluster.workers[worker.id] = worker;
  return worker;
};

cluster.disconnect = function disconnect(cb) {
  var workers = ObjectValues(cluster.workers);
  if (workers.length === 0) process.nextTick(() => intercom.emit("disconnect"));
  else for (var worker of workers) if (worker.isConnected()) worker.disconnect();
  if (typeof cb === "function") intercom.once("disconnect", cb);
};

// Messages from workers ------------------------------------------------------------------------

var methodMessageMapping = { __proto__: null, close, exitedAfterDisconnect, listening, online, queryServer };

function onmessage(message, handle) {
  var fn = methodMessageMapping[message.act];
  if (typeof fn === "function") fn(this, message);
}

function online(worker) {
  worker.state = "online";
  worker.emit("online");
  cluster.emit("online", worker);
}

function exitedAfterDisconnect(worker, message) {
  worker.exitedAfterDisconnect = true;
  send(worker, { ack: message.seq });
}

// Every worker listening on one address and port gets the same listener.
class SharedHandle {
  constructor(key, address, options) {
    this.key = key;
    this.workers = new Map();
    this.errno = 0;
    this.server = null;
    this.waiting = [];
    var self = this;
    var udp = options.addressType === "udp4" || options.addressType === "udp6";
    var server = udp
      ? require("node:dgram")._createSocketHandle(address, options.port, options.addressType, options.fd, options.flags)
      : require("node:net").createServer();
    var settle = (errno) => {
      self.errno = errno;
      if (!errno) self.server = server;
      var waiting = self.waiting;
      self.waiting = null;
      for (var send of waiting) self.reply(send);
    };
    server.once("listening", () => {
      // The workers accept on their copies; the primary only holds the listener for them.
      if (!udp) server._handle.setAccepting(false);
      server.unref();
      settle(0);
    });
    server.once("error", (error) => settle(error.errno || -22));
    if (udp) return;
    if (options.fd >= 0) server.listen({ fd: options.fd });
    else if (options.port >= 0) server.listen({ port: options.port, host: address, ipv6Only: !!options.ipv6Only, exclusive: true });
    else server.listen({ path: address, exclusive: true });
  }

  reply(send) {
    send(this.errno, null, this.errno ? null : this.server);
  }

  add(worker, send) {
    this.workers.set(worker.id, worker);
    if (this.waiting) this.waiting.push(send);
    else this.reply(send);
  }

  remove(worker) {
    if (!this.workers.has(worker.id)) return false;
    this.workers.delete(worker.id);
    if (this.workers.size !== 0) return false;
    if (this.server) this.server.close();
    this.server = null;
    return true;
  }
}




function queryServer(worker, message) {
  if (worker.exitedAfterDisconnect) return;
  var key = `${message.address}:${message.port}:${message.addressType}:${message.fd}:${message.index}`;
  var handle = handles.get(key);
  if (handle === @undefined) {
    var address = message.address;
    // Unix socket paths have a short length limit: the shorter of the two forms.
    if (message.port < 0 && typeof address === "string") {
      address = path.relative(process.cwd(), address);
      if (message.address.length < address.length) address = message.address;
    }
    if (schedulingPolicy !== SCHED_RR || message.addressType === "udp4" || message.addressType === "udp6")
      handle = new SharedHandle(key, address, message);
    else handle = new RoundRobinHandle(key, address, message, sendHelper);
    handles.set(key, handle);
  }
  if (!handle.data) handle.data = message.data;
  handle.add(worker, (errno, reply, shared) => {
    var data = handles.get(key) ? handles.get(key).data : @undefined;
    if (errno) handles.delete(key);
    send(worker, { errno, key, ack: message.seq, data, ...reply }, shared);
  });
}

function listening(worker, message) {
  var info = { addressType: message.addressType, address: message.address, port: message.port, fd: message.fd };
  worker.state = "listening";
  worker.emit("listening", info);
  cluster.emit("listening", worker, info);
}

function close(worker, message) {
  var handle = handles.get(message.key);
  if (handle && handle.remove(worker)) handles.delete(message.key);
}

function send(worker, message, handle, cb) {
  return sendHelper(worker.process, message, handle, cb);
}

Worker.prototype.disconnect = function disconnect() {
  this.exitedAfterDisconnect = true;
  send(this, { act: "disconnect" });
  removeHandlesForWorker(this);
  removeWorker(this);
  return this;
};

Worker.prototype.destroy = function destroy(signo) {
  this.process.kill(signo || "SIGTERM");
};

export default cluster;
