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

var ReflectApply = Reflect.apply;
var TIMEOUT_MAX = 2147483647;

var cluster = new EventEmitter();
var handles = new Map();
var indexes = new Map();

cluster.isWorker = true;
cluster.isMaster = false;
cluster.isPrimary = false;
cluster.worker = null;
cluster.Worker = Worker;

function send(message, cb) {
  return sendHelper({ cmd: "NODE_CLUSTER", ...message }, null, cb);
}

cluster._setupWorker = function _setupWorker() {
  var worker = new Worker({ id: +process.env.NODE_UNIQUE_ID | 0, process, state: "online" });
  cluster.worker = worker;
  delete process.env.NODE_UNIQUE_ID;
  channelIgnoreOneDisconnectEventListener();
  process.once("disconnect", () => {
    worker.emit("disconnect");
    // The primary went away without asking: a worker does not outlive it.
    if (!worker.exitedAfterDisconnect) process.exit(0);
  });
  onInternalMessage(worker, function onmessage(message, handle) {
    if (message.cmd !== "NODE_CLUSTER") return;
    if (message.act === "newconn") onconnection(message, handle);
    else if (message.act === "disconnect") ReflectApply(_disconnect, worker, [true]);
  });
  send({ act: "online" });
};

// `obj` is a net.Server (or a dgram socket); `cb(errno, handle)`.
cluster._getServer = function _getServer(obj, options, cb) {
  var address = options.address;
  if (options.port < 0 && typeof address === "string") address = path.resolve(address);
  var indexesKey = [address, options.port, options.addressType, options.fd].join(":");
  var indexSet = indexes.get(indexesKey);
  if (indexSet === @undefined) {
    indexSet = { nextIndex: 0, set: new Set() };
    indexes.set(indexesKey, indexSet);
  }
  var index = indexSet.nextIndex++;
  indexSet.set.add(index);
  var message = { act: "queryServer", index, data: null, ...options, address };
  if (obj._getServerData) message.data = obj._getServerData();
  send(message, (reply, handle) => {
    if (typeof obj._setServerData === "function") obj._setServerData(reply.data);
    if (handle) shared(reply, { handle, indexesKey, index }, cb);
    else rr(reply, { indexesKey, index }, cb);
  });
  obj.once("listening", () => {
    if (!indexes.has(indexesKey)) return;
    cluster.worker.state = "listening";
    var bound = obj.address();
    message.act = "listening";
    message.port = (bound && bound.port) || options.port;
    send(message);
  });
};

function removeIndexesKey(indexesKey, index) {
  var indexSet = indexes.get(indexesKey);
  if (!indexSet) return;
  indexSet.set.delete(index);
  if (indexSet.set.size === 0) indexes.delete(indexesKey);
}

// The primary's listener, shared: `server` is this worker's copy of it, accepting here.
function shared(message, { handle: server, indexesKey, index }, cb) {
  var key = message.key;
  var closed = false;
  var handle = {
    server,
    onconnection: null,
    address: () => server.address(),
    ref: () => server.ref(),
    unref: () => server.unref(),
    close(callback) {
      if (closed) return;
      closed = true;
      send({ act: "close", key });
      handles.delete(key);
      removeIndexesKey(indexesKey, index);
      // A datagram socket's descriptor has moved into the socket that asked for it, which
      // closes it itself.
      if (typeof server.listen === "function") server.close(callback);
      else if (typeof callback === "function") process.nextTick(callback);
    },
  };
  server.on("connection", (socket) => {
    if (handle.onconnection) handle.onconnection(0, socket);
    else socket.destroy();
  });
  handles.set(key, handle);
  cb(message.errno, handle);
}

// Round-robin: the primary accepts and passes each connection in a 'newconn' message.
function rr(message, { indexesKey, index }, cb) {
  if (message.errno) return cb(message.errno, null);
  var key = message.key;
  var keepAlive = null;
  // No listener of this process holds the loop: an interval stands in for it while referenced.
  function ref() {
    if (!keepAlive) keepAlive = setInterval(() => {}, TIMEOUT_MAX);
  }
  function unref() {
    if (keepAlive) {
      clearInterval(keepAlive);
      keepAlive = null;
    }
  }
  function close(callback) {
    if (key === @undefined) return;
    unref();
    send({ act: "close", key });
    handles.delete(key);
    removeIndexesKey(indexesKey, index);
    key = @undefined;
    if (typeof callback === "function") process.nextTick(callback);
  }
  var handle = {
    server: null,
    onconnection: null,
    address: () => (key !== @undefined && message.sockname ? { ...message.sockname } : null),
    ref,
    unref,
    close,
  };
  handle.ref();
  handles.set(key, handle);
  cb(0, handle);
}

function onconnection(message, socket) {
  var handle = handles.get(message.key);
  var accepted = handle !== @undefined && typeof handle.onconnection === "function";
  if (accepted && handle.owner) {
    var owner = handle.owner;
    if (owner.maxConnections != null && owner._connections >= owner.maxConnections) accepted = false;
  }
  send({ ack: message.seq, accepted });
  if (accepted) handle.onconnection(0, socket);
  else if (socket) socket.destroy();
}

function _disconnect(primaryInitiated) {
  this.exitedAfterDisconnect = true;
  var waitingCount = 1;
  function checkWaitingCount() {
    waitingCount--;
    if (waitingCount === 0) {
      // A worker's own disconnect waits until the primary knows it was meant.
      if (primaryInitiated) process.disconnect();
      else send({ act: "exitedAfterDisconnect" }, () => process.disconnect());
    }
  }
  handles.forEach((handle) => {
    waitingCount++;
    if (handle.owner) handle.owner.close(checkWaitingCount);
    else handle.close(checkWaitingCount);
  });
  handles.clear();
  checkWaitingCount();
}

Worker.prototype.disconnect = function disconnect() {
  if (this.state !== "disconnecting" && this.state !== "destroying") {
    this.state = "disconnecting";
    ReflectApply(_disconnect, this, []);
  }
  return this;
};

Worker.prototype.destroy = function destroy() {
  if (this.state === "destroying") return;
  this.exitedAfterDisconnect = true;
  if (!this.isConnected()) {
    process.exit(0);
  } else {
    this.state = "destroying";
    send({ act: "exitedAfterDisconnect" }, () => process.disconnect());
    process.once("disconnect", () => process.exit(0));
  }
};

export default cluster;
