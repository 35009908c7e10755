// node:dgram: UDP sockets (an EventEmitter over one native socket of Kiv.udpSocket, made when
// the socket binds), with node's argument forms, the queue of calls made before the bind
// completes, and node's errors.
var EventEmitter = require("node:events");
var { Buffer } = require("node:buffer");
var { isIP } = require("internal:net/isIP");
var { validateFunction, validateNumber, validateUint32, validatePort, validateString, validateAbortSignal, validateBoolean, validateObject } = require("internal:validators");
var { nodeError } = require("internal:errors");
// A listener's throw inside the bind promise's reaction would only reject that promise.
var { throwUncaught } = require("internal:shared");
var kiv = require("kiv");

var nativeUdpSocket = kiv.udpSocket;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ObjectDefineProperty = Object.defineProperty;
var nextTick = process.nextTick;

var BIND_STATE_UNBOUND = 0;
var BIND_STATE_BINDING = 1;
var BIND_STATE_BOUND = 2;
var CONNECT_STATE_DISCONNECTED = 0;
var CONNECT_STATE_CONNECTING = 1;
var CONNECT_STATE_CONNECTED = 2;
var RECV_BUFFER = true;
var SEND_BUFFER = false;

var kStateSymbol = Symbol("state symbol");

var dnsModule;
// A socket's messages run under the async context it was made in, and, while a hook listens, as
// its handle's callbacks; a send with a callback is a request of its own.
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;
var asyncResources = @lazy(async_resource_state);
class UDP {}
class SendWrap {}

function newAsyncRecord(type, resource, trigger) {
  return asyncResources.active ? asyncResources.init(type, resource, trigger) : @undefined;
}

function lazyDns() {
  return (dnsModule ??= require("node:dns"));
}

function lookupFor(type, lookup) {
  var family = type === "udp4" ? 4 : 6;
  var fallback = type === "udp4" ? "127.0.0.1" : "::1";
  return function lookupAddress(address, callback) {
    var fn = lookup || lazyDns().lookup;
    if (!address)
      address = fallback;
    // Addresses go through the lookup too (a given lookup, or dns.lookup as it is at the call).
    return fn(address, family, callback);
  };
}

function newHandle(type, lookup) {
  if (type !== "udp4" && type !== "udp6")
    throw @makeErrorWithCode(ERR_SOCKET_BAD_TYPE);
  if (lookup !== @undefined)
    validateFunction(lookup, "lookup");
  return { lookup: lookupFor(type, lookup), socket: null, owner: null, context: getAsyncContext(), record: newAsyncRecord("UDPWRAP", new UDP()) };
}

function SocketInit(type, listener) {
  EventEmitter.@call(this);
  var lookup;
  var recvBufferSize;
  var sendBufferSize;
  var options;
  if (type !== null && typeof type === "object") {
    options = type;
    type = options.type;
    lookup = options.lookup;
    recvBufferSize = options.recvBufferSize;
    sendBufferSize = options.sendBufferSize;
    if (recvBufferSize !== @undefined)
      validateUint32(recvBufferSize, "options.recvBufferSize");
    if (sendBufferSize !== @undefined)
      validateUint32(sendBufferSize, "options.sendBufferSize");
  }
  var handle = newHandle(type, lookup);
  handle.owner = this;
  this.type = type;
  if (typeof listener === "function")
    this.on("message", listener);
  this[kStateSymbol] = {
    handle,
    receiving: false,
    bindState: BIND_STATE_UNBOUND,
    connectState: CONNECT_STATE_DISCONNECTED,
    queue: @undefined,
    reuseAddr: options && options.reuseAddr,
    reusePort: options && options.reusePort,
    ipv6Only: options && options.ipv6Only,
    recvBufferSize,
    sendBufferSize,
    unrefOnBind: false,
  };
  if (options?.signal !== @undefined) {
    var signal = options.signal;
    validateAbortSignal(signal, "options.signal");
    var socket = this;
    var onAborted = () => {
      if (socket[kStateSymbol].handle)
        socket.close();
    };
    if (signal.aborted)
      onAborted();
    else
      signal.addEventListener("abort", onAborted, { once: true });
  }
  udpSocketChannel ??= require("node:diagnostics_channel").channel("udp.socket");
  if (udpSocketChannel.hasSubscribers)
    udpSocketChannel.publish({ socket: this });
}

// diagnostics_channel's "udp.socket" hears every socket made; taken on first use.
var udpSocketChannel;

var Socket = require("internal:shared").constructorFor("Socket", "type, listener", SocketInit, 6, true);
ObjectSetPrototypeOf(Socket.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Socket, EventEmitter);

function createSocket(type, listener) {
  return new Socket(type, listener);
}

function healthCheck(socket) {
  if (!socket[kStateSymbol].handle)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_RUNNING);
}

function startListening(socket) {
  var state = socket[kStateSymbol];
  state.receiving = true;
  state.bindState = BIND_STATE_BOUND;
  if (state.unrefOnBind) {
    state.handle.socket.unref();
    state.unrefOnBind = false;
  }
  socket.emit("listening");
}

function replaceHandleState(socket) {
  var state = socket[kStateSymbol];
  state.bindState = BIND_STATE_UNBOUND;
}

function enqueue(self, toEnqueue) {
  var state = self[kStateSymbol];
  if (state.queue === @undefined) {
    state.queue = [];
    self.once(EventEmitter.errorMonitor, onListenError);
    self.once("listening", onListenSuccess);
  }
  state.queue.push(toEnqueue);
}

function onListenSuccess() {
  this.removeListener(EventEmitter.errorMonitor, onListenError);
  clearQueue.@call(this);
}

function onListenError() {
  this.removeListener("listening", onListenSuccess);
  this[kStateSymbol].queue = @undefined;
}

function clearQueue() {
  var state = this[kStateSymbol];
  var queue = state.queue;
  state.queue = @undefined;
  for (var fn of queue)
    fn();
}

Socket.prototype.bind = function bind(port_, address_ /* , callback */) {
  var port = port_;
  healthCheck(this);
  var state = this[kStateSymbol];
  if (state.bindState !== BIND_STATE_UNBOUND)
    throw @makeErrorWithCode(ERR_SOCKET_ALREADY_BOUND);
  state.bindState = BIND_STATE_BINDING;
  var cb = arguments.length && arguments[arguments.length - 1];
  if (typeof cb === "function") {
    var socket = this;
    var removeListeners = () => {
      socket.removeListener("error", removeListeners);
      socket.removeListener("listening", onListening);
    };
    var onListening = () => {
      removeListeners();
      cb.@call(socket);
    };
    this.on("error", removeListeners);
    this.on("listening", onListening);
  }
  if (port !== null && typeof port === "object" && (port.fd | 0) === port.fd && port.fd > 0) {
    var kind = nonSocketKind(port.fd);
    if (kind) {
      state.bindState = BIND_STATE_UNBOUND;
      throw @makeErrorWithCode(ERR_INVALID_FD_TYPE, kind);
    }
    openNative(this, { fd: port.fd }, null);
    return this;
  }
  if (port !== null && typeof port === "object" && port._handle) {
    throw nodeError(Error, "ERR_METHOD_NOT_IMPLEMENTED", "binding to an existing handle is not implemented");
  }
  var address;
  var exclusive = false;
  if (port !== null && typeof port === "object") {
    address = port.address || "";
    exclusive = !!port.exclusive;
    port = port.port;
  } else {
    address = typeof address_ === "function" ? "" : address_;
  }
  if (!address)
    address = this.type === "udp4" ? "0.0.0.0" : "::";
  var self = this;
  state.handle.lookup(address, (lookupError, ip) => {
    if (lookupError) {
      state.bindState = BIND_STATE_UNBOUND;
      self.emit("error", lookupError);
      return;
    }
    if (!state.handle)
      return;
    var flags = 0;
    if (state.reuseAddr)
      flags |= 16;
    if (state.ipv6Only)
      flags |= 8;
    if (state.reusePort)
      flags |= 4;
    var cluster = lazyCluster();
    if (cluster.isWorker && !exclusive) {
      bindShared(self, cluster, ip, port || 0, flags);
      return;
    }
    openNative(self, { hostname: ip, port: port || 0, flags: flags | 32 }, null);
  });
  return this;
};

// Node's name for a descriptor that is not a socket (a socket of the wrong kind fails in the
// native bind instead).
function nonSocketKind(fd) {
  var stats;
  try {
    stats = require("node:fs").fstatSync(fd);
  } catch {
    return "UNKNOWN";
  }
  if (stats.isSocket())
    return null;
  if (stats.isFile())
    return "FILE";
  if (stats.isFIFO())
    return "PIPE";
  if (stats.isCharacterDevice() && require("node:tty").isatty(fd))
    return "TTY";
  return "UNKNOWN";
}

var clusterModule;
function lazyCluster() {
  return (clusterModule ??= require("node:cluster"));
}

// A cluster worker binds through the primary, which holds one socket for every worker on that
// address and hands each a copy of its descriptor, so that they all read the same port.
function bindShared(self, cluster, ip, port, flags) {
  var state = self[kStateSymbol];
  cluster._getServer(self, { address: ip, port, addressType: self.type, fd: -1, flags }, (errno, shared) => {
    if (errno) {
      state.bindState = BIND_STATE_UNBOUND;
      var error = new Error(`bind ${errno < 0 ? require("node:util").getSystemErrorName(errno) : errno} ${ip}${port ? ":" + port : ""}`);
      error.errno = errno;
      error.code = typeof errno === "number" && errno < 0 ? require("node:util").getSystemErrorName(errno) : errno;
      error.syscall = "bind";
      error.address = ip;
      if (port)
        error.port = port;
      self.emit("error", error);
      return;
    }
    var received = shared.server[kStateSymbol];
    if (!state.handle || !received.handle) {
      shared.close();
      return;
    }
    // The copy arrived as a socket of its own: its native moves here.
    var handle = received.handle;
    received.handle = null;
    handle.owner = self;
    handle.lookup = state.handle.lookup;
    state.handle = handle;
    state.sharedHandle = shared;
    startListening(self);
  });
}

// Makes the native socket (bound, or over `options.fd`) and starts listening; `after` runs
// instead of the 'listening' event when given.
function openNative(self, options, after) {
  var state = self[kStateSymbol];
  var handle = state.handle;
  var promise;
  try {
    promise = nativeUdpSocket({
      ...options,
      socket: {
        data(native, data, remotePort, remoteAddress) {
          // A 'message' listener's throw is not the socket's error (the native side would send it
          // to the error callback).
          var previous = getAsyncContext();
          if (handle.context !== previous)
            setAsyncContext(handle.context);
          try {
            if (handle.record !== @undefined)
              asyncResources.run(handle.record, emitMessage, @undefined, handle.owner, data, remotePort, remoteAddress);
            else
              emitMessage(handle.owner, data, remotePort, remoteAddress);
          } catch (error) {
            nextTick(throwUncaught, error);
          } finally {
            if (handle.context !== previous)
              setAsyncContext(previous);
          }
        },
        error(native, error) {
          handle.owner.emit("error", error);
        },
      },
    });
  } catch (error) {
    state.bindState = BIND_STATE_UNBOUND;
    nextTick(() => self.emit("error", error));
    return;
  }
  promise.then((native) => {
    if (state.handle !== handle) {
      native.close();
      return;
    }
    handle.socket = native;
    try {
      if (after)
        after();
      else
        startListening(self);
    } catch (error) {
      nextTick(throwUncaught, error);
    }
  }, (error) => {
    state.bindState = BIND_STATE_UNBOUND;
    try {
      self.emit("error", error);
    } catch (thrown) {
      nextTick(throwUncaught, thrown);
    }
  });
}

Socket.prototype.connect = function connect(port, address, callback) {
  port = validatePort(port, "Port", false);
  if (typeof address === "function") {
    callback = address;
    address = "";
  } else if (address === @undefined) {
    address = "";
  }
  validateString(address, "address");
  var state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_DISCONNECTED)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_IS_CONNECTED);
  state.connectState = CONNECT_STATE_CONNECTING;
  if (state.bindState === BIND_STATE_UNBOUND)
    this.bind({ port: 0, exclusive: true }, null);
  if (state.bindState !== BIND_STATE_BOUND) {
    enqueue(this, () => doConnect(this, port, address, callback));
    return;
  }
  doConnect(this, port, address, callback);
};

function doConnect(self, port, address, callback) {
  var state = self[kStateSymbol];
  if (!state.handle)
    return;
  state.handle.lookup(address, (error, ip) => {
    if (!error) {
      try {
        state.handle.socket.connect(ip, port);
      } catch (connectError) {
        error = connectError;
      }
    }
    if (error) {
      state.connectState = CONNECT_STATE_DISCONNECTED;
      nextTick(() => {
        if (callback) {
          self.removeListener("connect", callback);
          callback(error);
        } else {
          self.emit("error", error);
        }
      });
      return;
    }
    state.connectState = CONNECT_STATE_CONNECTED;
    if (callback)
      self.once("connect", callback);
    nextTick(() => self.emit("connect"));
  });
}

Socket.prototype.disconnect = function disconnect() {
  var state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_CONNECTED)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_CONNECTED);
  state.handle.socket.disconnect();
  state.connectState = CONNECT_STATE_DISCONNECTED;
};

Socket.prototype.sendto = function sendto(buffer, offset, length, port, address, callback) {
  validateNumber(offset, "offset");
  validateNumber(length, "length");
  validateNumber(port, "port");
  validateString(address, "address");
  this.send(buffer, offset, length, port, address, callback);
};

function sliceBuffer(buffer, offset, length) {
  if (typeof buffer === "string") {
    buffer = Buffer.from(buffer);
  } else if (!ArrayBuffer.isView(buffer)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", "string or an instance of Buffer, TypedArray, or DataView", buffer);
  }
  offset = offset >>> 0;
  length = length >>> 0;
  if (offset > buffer.byteLength)
    throw @makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, "offset");
  if (offset + length > buffer.byteLength)
    throw @makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, "length");
  return Buffer.from(buffer.buffer, buffer.byteOffset + offset, length);
}

function fixBufferList(list) {
  var newList = new Array(list.length);
  for (var i = 0, l = list.length; i < l; i++) {
    var buf = list[i];
    if (typeof buf === "string")
      newList[i] = Buffer.from(buf);
    else if (!ArrayBuffer.isView(buf))
      return null;
    else
      newList[i] = Buffer.from(buf.buffer, buf.byteOffset, buf.byteLength);
  }
  return newList;
}

// As in node, a send that went out at once is no request: its callback is a plain tick. node's
// --test-udp-no-try-send makes every send one.
var everySendIsARequest = process.execArgv.includes("--test-udp-no-try-send");
function sendRecord(handle, callback, sentAtOnce) {
  if (typeof callback !== "function" || (sentAtOnce && !everySendIsARequest))
    return @undefined;
  return newAsyncRecord("UDPSENDWRAP", new SendWrap(), handle.record);
}

function emitMessage(owner, data, remotePort, remoteAddress) {
  owner.emit("message", data, {
    address: remoteAddress,
    family: isIP(remoteAddress) === 6 ? "IPv6" : "IPv4",
    port: remotePort,
    size: data.length,
  });
}

Socket.prototype.send = function send(buffer, offset, length, port, address, callback) {
  var list;
  var state = this[kStateSymbol];
  var connected = state.connectState === CONNECT_STATE_CONNECTED;
  if (!connected) {
    if (address || (port && typeof port !== "function")) {
      buffer = sliceBuffer(buffer, offset, length);
    } else {
      callback = port;
      port = offset;
      address = length;
    }
  } else {
    if (typeof length === "number") {
      buffer = sliceBuffer(buffer, offset, length);
      if (typeof port === "function") {
        callback = port;
        port = null;
      }
    } else {
      callback = offset;
    }
    if (port || address)
      throw @makeErrorWithCode(ERR_SOCKET_DGRAM_IS_CONNECTED);
  }
  if (!Array.isArray(buffer)) {
    if (typeof buffer === "string") {
      list = [Buffer.from(buffer)];
    } else if (!ArrayBuffer.isView(buffer)) {
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", "string or an instance of Buffer, TypedArray, or DataView", buffer);
    } else {
      list = [buffer];
    }
  } else if (!(list = fixBufferList(buffer))) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer list arguments", "string or an instance of Buffer, TypedArray, or DataView", buffer);
  }
  if (!connected)
    port = validatePort(port, "Port", false);
  if (typeof address === "function") {
    callback = address;
    address = @undefined;
  } else if (address != null) {
    validateString(address, "address");
  }
  healthCheck(this);
  if (state.bindState === BIND_STATE_UNBOUND)
    this.bind({ port: 0, exclusive: true }, null);
  if (list.length === 0)
    list.push(Buffer.alloc(0));
  if (state.bindState !== BIND_STATE_BOUND) {
    enqueue(this, () => this.send(list, port, address, callback));
    return;
  }
  var self = this;
  var afterDns = (error, ip) => doSend(error, self, ip, list, address, port, callback);
  if (!connected)
    state.handle.lookup(address, afterDns);
  else
    afterDns(null, null);
};

function doSend(error, self, ip, list, address, port, callback) {
  var state = self[kStateSymbol];
  if (error) {
    if (typeof callback === "function") {
      nextTick(callback, error);
      return;
    }
    nextTick(() => self.emit("error", error));
    return;
  }
  if (!state.handle)
    return;
  var data = list.length === 1 ? list[0] : Buffer.concat(list);
  var sent;
  try {
    sent = ip === null ? state.handle.socket.send(data) : state.handle.socket.send(data, port, ip);
  } catch (sendError) {
    // An IPv4 socket cannot reach an IPv6 address: node's handle refuses the address itself (EINVAL).
    if (sendError.code === "EAFNOSUPPORT" && self.type === "udp4" && isIP(ip) === 6) {
      sendError.code = "EINVAL";
      sendError.errno = -22;
    }
    sendError.syscall = "send";
    sendError.address = ip;
    sendError.port = port;
    sendError.message = `send ${sendError.code} ${ip}:${port}`;
    var record = sendRecord(state.handle, callback, false);
    if (record !== @undefined)
      asyncResources.runSoon(record, callback, sendError);
    else if (typeof callback === "function")
      nextTick(callback, sendError);
    else
      nextTick(() => self.emit("error", sendError));
    return;
  }
  record = sendRecord(state.handle, callback, sent);
  if (record !== @undefined)
    asyncResources.runSoon(record, callback, null, sent ? data.length : 0);
  else if (typeof callback === "function")
    nextTick(callback, null, sent ? data.length : 0);
}

Socket.prototype.close = function close(callback) {
  var state = this[kStateSymbol];
  var queue = state.queue;
  if (typeof callback === "function")
    this.on("close", callback);
  if (queue !== @undefined) {
    queue.push(() => this.close());
    return this;
  }
  healthCheck(this);
  state.receiving = false;
  if (state.handle.socket)
    state.handle.socket.close();
  if (state.handle.record !== @undefined)
    asyncResources.destroy(state.handle.record);
  state.handle = null;
  if (state.sharedHandle) {
    state.sharedHandle.close();
    state.sharedHandle = null;
  }
  var self = this;
  nextTick(() => self.emit("close"));
  return this;
};

Socket.prototype[Symbol.asyncDispose] = async function () {
  if (!this[kStateSymbol].handle)
    return;
  var self = this;
  await new Promise((resolve, reject) => self.close((error) => (error ? reject(error) : resolve())));
};

Socket.prototype.address = function address() {
  healthCheck(this);
  // An open socket not bound yet has no address: node's handle answers EBADF.
  var value = unboundOrThrow(this, "getsockname").address;
  if (!value)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_RUNNING);
  return value;
};

Socket.prototype.remoteAddress = function remoteAddress() {
  healthCheck(this);
  var state = this[kStateSymbol];
  if (state.connectState !== CONNECT_STATE_CONNECTED)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_CONNECTED);
  var value = state.handle.socket && state.handle.socket.remoteAddress;
  if (!value)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_CONNECTED);
  return value;
};

function nativeOrThrow(self, method) {
  return unboundOrThrow(self, method);
}

// The native socket, made at bind: before it, node's handle has no descriptor (EBADF).
function unboundOrThrow(self, method) {
  var state = self[kStateSymbol];
  var socket = state.handle && state.handle.socket;
  if (!socket) {
    var error = new Error(`${method} EBADF`);
    error.code = "EBADF";
    error.errno = -9;
    error.syscall = method;
    throw error;
  }
  return socket;
}

function optionError(method) {
  var error = new Error(`${method} EINVAL`);
  error.code = "EINVAL";
  error.errno = -22;
  error.syscall = method;
  return error;
}

Socket.prototype.setBroadcast = function setBroadcast(arg) {
  if (!nativeOrThrow(this, "setBroadcast").setBroadcast(!!arg))
    throw optionError("setBroadcast");
};

// A value out of range is refused before the socket is asked, bound or not.
Socket.prototype.setTTL = function setTTL(ttl) {
  validateNumber(ttl, "ttl");
  if (ttl < 1 || ttl > 255)
    throw optionError("setTTL");
  if (!nativeOrThrow(this, "setTTL").setTTL(ttl))
    throw optionError("setTTL");
  return ttl;
};

Socket.prototype.setMulticastTTL = function setMulticastTTL(ttl) {
  validateNumber(ttl, "ttl");
  if (ttl < 0 || ttl > 255)
    throw optionError("setMulticastTTL");
  if (!nativeOrThrow(this, "setMulticastTTL").setMulticastTTL(ttl))
    throw optionError("setMulticastTTL");
  return ttl;
};

Socket.prototype.setMulticastLoopback = function setMulticastLoopback(arg) {
  if (!nativeOrThrow(this, "setMulticastLoopback").setMulticastLoopback(!!arg))
    throw optionError("setMulticastLoopback");
  return arg;
};

Socket.prototype.setMulticastInterface = function setMulticastInterface(interfaceAddress) {
  healthCheck(this);
  validateString(interfaceAddress, "interfaceAddress");
  var socket = this[kStateSymbol].handle.socket;
  // The address is read before the socket is asked, as node's handle does.
  if (!socket && !isIP(interfaceAddress))
    throw optionError("setMulticastInterface");
  socket = unboundOrThrow(this, "setMulticastInterface");
  if (!socket.setMulticastInterface(interfaceAddress))
    throw optionError("setMulticastInterface");
};

// Joins and leaves, as node's handle makes them: the addresses are read as text, and a socket not
// bound yet is bound to the wildcard first. Kiv's bind completes a turn later, so a join waits for
// it; what the system refuses of any socket (no address, no multicast group, leaving a group never
// joined) is refused at once.
function membership(self, method, args, sourceSpecific) {
  healthCheck(self);
  if (sourceSpecific) {
    validateString(args[0], "sourceAddress");
    validateString(args[1], "groupAddress");
  } else if (!args[0]) {
    throw @makeErrorWithCode(ERR_MISSING_ARGS, "multicastAddress");
  }
  var texts = args.map((value) => (value === @undefined || value === null ? @undefined : String(value)));
  var state = self[kStateSymbol];
  var socket = state.handle.socket;
  if (!socket) {
    var addresses = texts.slice(0, sourceSpecific ? 2 : 1);
    if (addresses.some((address) => !isIP(address)) || (texts[addresses.length] !== @undefined && !isIP(texts[addresses.length])))
      throw optionError(method);
    var group = addresses[addresses.length - 1];
    var joining = method === "addMembership" || method === "addSourceSpecificMembership";
    if (!isMulticastGroup(group) || (!joining && sourceSpecific))
      throw optionError(method);
    if (!joining)
      throw membershipError(method, -99);
    if (state.bindState === BIND_STATE_UNBOUND)
      self.bind({ port: 0, exclusive: true }, null);
    self.once("listening", () => {
      var bound = state.handle && state.handle.socket;
      var status = bound ? bound[method](...texts) : false;
      if (status !== true)
        self.emit("error", typeof status === "number" ? membershipError(method, status) : optionError(method));
    });
    return;
  }
  var status = socket[method](...texts);
  if (status !== true)
    throw typeof status === "number" ? membershipError(method, status) : optionError(method);
}

function isMulticastGroup(address) {
  if (isIP(address) === 4)
    return (+address.split(".")[0] & 0xf0) === 0xe0;
  return /^ff/i.test(address);
}

function membershipError(method, errno) {
  var code = require("node:util").getSystemErrorName(errno);
  var error = new Error(`${method} ${code}`);
  error.code = code;
  error.errno = errno;
  error.syscall = method;
  return error;
}

Socket.prototype.addMembership = function addMembership(multicastAddress, interfaceAddress) {
  membership(this, "addMembership", [multicastAddress, interfaceAddress], false);
};

Socket.prototype.dropMembership = function dropMembership(multicastAddress, interfaceAddress) {
  membership(this, "dropMembership", [multicastAddress, interfaceAddress], false);
};

Socket.prototype.addSourceSpecificMembership = function addSourceSpecificMembership(sourceAddress, groupAddress, interfaceAddress) {
  membership(this, "addSourceSpecificMembership", [sourceAddress, groupAddress, interfaceAddress], true);
};

Socket.prototype.dropSourceSpecificMembership = function dropSourceSpecificMembership(sourceAddress, groupAddress, interfaceAddress) {
  membership(this, "dropSourceSpecificMembership", [sourceAddress, groupAddress, interfaceAddress], true);
};

Socket.prototype.ref = function ref() {
  var state = this[kStateSymbol];
  var socket = state.handle && state.handle.socket;
  if (socket)
    socket.ref();
  else
    state.unrefOnBind = false;
  return this;
};

Socket.prototype.unref = function unref() {
  var state = this[kStateSymbol];
  var socket = state.handle && state.handle.socket;
  if (socket)
    socket.unref();
  else
    state.unrefOnBind = true;
  return this;
};

// Buffer sizes are checked but not applied; the getters report the system default. A socket
// not bound yet has no descriptor to ask, as in node.
function bufferSize(self, size, which) {
  if (size >>> 0 !== size)
    throw @makeErrorWithCode(ERR_SOCKET_BAD_BUFFER_SIZE);
  healthCheck(self);
  if (!self[kStateSymbol].handle.socket)
    throw bufferSizeError(which ? "uv_recv_buffer_size" : "uv_send_buffer_size");
  return 524288;
}

function bufferSizeError(syscall) {
  var context = { errno: -9, code: "EBADF", message: "bad file descriptor", syscall };
  var error = new Error(`Could not get or set buffer size: ${syscall} returned EBADF (bad file descriptor)`);
  ObjectDefineProperty(error, "name", { __proto__: null, value: "SystemError", writable: true, configurable: true });
  error.code = "ERR_SOCKET_BUFFER_SIZE";
  error.info = context;
  error.errno = context.errno;
  error.syscall = syscall;
  return error;
}

Socket.prototype.setRecvBufferSize = function setRecvBufferSize(size) {
  bufferSize(this, size, RECV_BUFFER);
};

Socket.prototype.setSendBufferSize = function setSendBufferSize(size) {
  bufferSize(this, size, SEND_BUFFER);
};

Socket.prototype.getRecvBufferSize = function getRecvBufferSize() {
  return bufferSize(this, 0, RECV_BUFFER);
};

Socket.prototype.getSendBufferSize = function getSendBufferSize() {
  return bufferSize(this, 0, SEND_BUFFER);
};

Socket.prototype.getSendQueueSize = function getSendQueueSize() {
  return 0;
};

Socket.prototype.getSendQueueCount = function getSendQueueCount() {
  return 0;
};

var deprecatedAccessors = { _handle: "handle", _receiving: "receiving", _bindState: "bindState", _queue: "queue", _reuseAddr: "reuseAddr" };
for (let name in deprecatedAccessors) {
  let field = deprecatedAccessors[name];
  ObjectDefineProperty(Socket.prototype, name, {
    __proto__: null,
    get() {
      return this[kStateSymbol][field];
    },
    set(value) {
      this[kStateSymbol][field] = value;
    },
    configurable: true,
  });
}

Socket.prototype._healthCheck = function _healthCheck() {
  healthCheck(this);
};

Socket.prototype._stopReceiving = function _stopReceiving() {
  this[kStateSymbol].receiving = false;
};

export default {
  createSocket,
  Socket,
  // The cluster primary's socket for its workers: bound, kept without reading, and handed out.
  _createSocketHandle(address, port, addressType, fd, flags) {
    var socket = new Socket(addressType);
    var state = socket[kStateSymbol];
    state.bindState = BIND_STATE_BINDING;
    var options = fd >= 0 ? { fd, receive: false } : { hostname: address, port, flags: (flags | 0) | 32, receive: false };
    openNative(socket, options, () => {
      state.bindState = BIND_STATE_BOUND;
      socket.emit("listening");
    });
    return socket;
  },
};
