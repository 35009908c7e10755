// node:cluster in a worker: cluster.worker, the servers a worker listens on (asked of the primary:
// a round-robin handle whose connections the primary passes on, or the primary's shared listener),
// and the worker's disconnect and destroy. Internal messages go through the channel's own helpers,
// which number them and route the primary's replies to their callbacks.
var EventEmitter = require("node:events");
var path = require("node:path");
var Worker = require("internal:cluster/Worker");

var sendHelper = @lazy(send_helper_child);
var onInternalMessage = @lazy(on_internal_message_child);
var channelIgnoreOneDisconnectEventListener = @lazy(channel_ignore_one_disconnect_event_listener);

var TIMEOUT_MAX = 2147483647;

var cluster = new EventEmitter();
// The listeners this worker holds, by the key the primary gave each.
var held = new Map();
// The servers asked for per address: their count tells them apart for the primary (a query's
// `index`), and an address stays known while any of them is open.
var asked = new Map();

cluster.isWorker = true;
cluster.isMaster = false;
cluster.isPrimary = false;
cluster.worker = null;
cluster.Worker = Worker;

function tellPrimary(message, onReply) {
  return sendHelper({ cmd: "NODE_CLUSTER", ...message }, null, onReply);
}

function noop() {}

cluster._setupWorker = function _setupWorker() {
  var worker = new Worker({ id: Number(process.env.NODE_UNIQUE_ID) | 0, process, state: "online" });
  cluster.worker = worker;
  delete process.env.NODE_UNIQUE_ID;
  channelIgnoreOneDisconnectEventListener();
  process.once("disconnect", () => {
    worker.emit("disconnect");
    // The primary went away without asking: a worker does not outlive it.
    if (!worker.exitedAfterDisconnect)
      process.exit(0);
  });
  onInternalMessage(worker, (message, handle) => {
    if (message.cmd !== "NODE_CLUSTER")
      return;
    if (message.act === "newconn")
      takeConnection(message, handle);
    else if (message.act === "disconnect")
      leave(worker, true);
  });
  tellPrimary({ act: "online" });
};

function claimSlot(addressKey) {
  var entry = asked.get(addressKey);
  if (entry === @undefined)
    asked.set(addressKey, (entry = { next: 0, open: new Set() }));
  var index = entry.next++;
  entry.open.add(index);
  var release = () => {
    entry.open.delete(index);
    if (entry.open.size === 0 && asked.get(addressKey) === entry)
      asked.delete(addressKey);
  };
  return { index, release, addressKnown: () => asked.has(addressKey) };
}

// `obj` is a net.Server (or a dgram socket); `cb(errno, handle)`.
cluster._getServer = function _getServer(obj, options, cb) {
  var address = options.address;
  // A socket file is known by its absolute path.
  if (options.port < 0 && typeof address === "string")
    address = path.resolve(address);
  var slot = claimSlot(`${address}|${options.port}|${options.addressType}|${options.fd}`);
  var query = { act: "queryServer", index: slot.index, data: null, ...options, address };
  if (obj._getServerData)
    query.data = obj._getServerData();
  tellPrimary(query, (reply, handle) => {
    if (typeof obj._setServerData === "function")
      obj._setServerData(reply.data);
    if (handle)
      cb(reply.errno, holdShared(reply.key, handle, slot));
    else if (reply.errno)
      cb(reply.errno, null);
    else
      cb(0, holdRoundRobin(reply, slot));
  });
  obj.once("listening", () => {
    if (!slot.addressKnown())
      return;
    cluster.worker.state = "listening";
    var bound = obj.address();
    tellPrimary({ ...query, act: "listening", port: (bound && bound.port) || options.port });
  });
};

function letGo(key, slot) {
  tellPrimary({ act: "close", key });
  held.delete(key);
  slot.release();
}

// The shared policy: `server` is this worker's copy of the primary's listener, accepting here.
function holdShared(key, server, slot) {
  var open = true;
  var handle = {
    server,
    onconnection: null,
    address: () => server.address(),
    ref: () => server.ref(),
    unref: () => server.unref(),
    close(callback) {
      if (!open)
        return;
      open = false;
      letGo(key, slot);
      // A datagram socket's descriptor has moved into the socket that asked for it, which
      // closes it itself.
      if (typeof server.listen === "function")
        server.close(callback);
      else if (typeof callback === "function")
        process.nextTick(callback);
    },
  };
  server.on("connection", (socket) => {
    if (handle.onconnection)
      handle.onconnection(0, socket);
    else
      socket.destroy();
  });
  held.set(key, handle);
  return handle;
}

// Round-robin: the primary accepts and passes each connection on in a 'newconn' message. No
// listener of this process holds the loop, so a timer stands in for one while referenced.
function holdRoundRobin(reply, slot) {
  var key = reply.key;
  var open = true;
  var loopHold = null;
  var handle = {
    server: null,
    onconnection: null,
    address: () => (open && reply.sockname ? { ...reply.sockname } : null),
    ref() {
      loopHold ??= setInterval(noop, TIMEOUT_MAX);
    },
    unref() {
      if (loopHold !== null)
        clearInterval(loopHold);
      loopHold = null;
    },
    close(callback) {
      if (!open)
        return;
      open = false;
      handle.unref();
      letGo(key, slot);
      if (typeof callback === "function")
        process.nextTick(callback);
    },
  };
  handle.ref();
  held.set(key, handle);
  return handle;
}

// A connection the primary passed on: refused when its server is gone or full, so that the
// primary offers it to another worker.
function takeConnection(message, socket) {
  var handle = held.get(message.key);
  var server = handle && handle.owner;
  var full = !!server && server.maxConnections != null && server._connections >= server.maxConnections;
  var accepted = handle !== @undefined && typeof handle.onconnection === "function" && !full;
  tellPrimary({ ack: message.seq, accepted });
  if (accepted)
    handle.onconnection(0, socket);
  else if (socket)
    socket.destroy();
}

// Closes every listener this worker holds, then the channel; a disconnect the worker chose itself
// waits until the primary knows it was meant.
function leave(worker, primaryAsked) {
  worker.exitedAfterDisconnect = true;
  var closing = [...held.values()];
  held.clear();
  var disconnect = () => {
    if (primaryAsked)
      process.disconnect();
    else
      tellPrimary({ act: "exitedAfterDisconnect" }, () => process.disconnect());
  };
  var left = closing.length;
  if (left === 0)
    return disconnect();
  var closedOne = () => {
    if (--left === 0)
      disconnect();
  };
  for (var handle of closing)
    (handle.owner || handle).close(closedOne);
}

Worker.prototype.disconnect = function disconnect() {
  if (this.state === "disconnecting" || this.state === "destroying")
    return this;
  this.state = "disconnecting";
  leave(this, false);
  return this;
};

Worker.prototype.destroy = function destroy() {
  if (this.state === "destroying")
    return;
  this.exitedAfterDisconnect = true;
  if (!this.isConnected()) {
    process.exit(0);
    return;
  }
  this.state = "destroying";
  tellPrimary({ act: "exitedAfterDisconnect" }, () => process.disconnect());
  process.once("disconnect", () => process.exit(0));
};

export default cluster;
