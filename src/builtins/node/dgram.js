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
var nextTick = process.nextTick;

// A socket's bind goes none, pending, done (the numbers are what the deprecated `_bindState`
// shows); its peer goes none, pending, set through connect and back through disconnect.
var Bind = { none: 0, pending: 1, done: 2 };
var Peer = { none: "none", pending: "pending", set: "set" };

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
  // createSocket(options, listener) or createSocket(type, listener).
  var options = type !== null && typeof type === "object" ? type : null;
  if (options) {
    type = options.type;
    for (var sizeName of ["recvBufferSize", "sendBufferSize"]) {
      if (options[sizeName] !== @undefined)
        validateUint32(options[sizeName], `options.${sizeName}`);
    }
  }
  var handle = newHandle(type, options?.lookup);
  handle.owner = this;
  this.type = type;
  if (typeof listener === "function")
    this.on("message", listener);
  this[kStateSymbol] = {
    handle,
    receiving: false,
    bindState: Bind.none,
    peer: Peer.none,
    // Calls made while the bind is pending, run once it is done.
    queue: @undefined,
    reuseAddr: options?.reuseAddr,
    reusePort: options?.reusePort,
    ipv6Only: options?.ipv6Only,
    recvBufferSize: options?.recvBufferSize,
    sendBufferSize: options?.sendBufferSize,
    unrefOnBind: false,
  };
  if (options?.signal !== @undefined)
    closeOnAbort(this, options.signal);
  udpSocketChannel ??= require("node:diagnostics_channel").channel("udp.socket");
  if (udpSocketChannel.hasSubscribers)
    udpSocketChannel.publish({ socket: this });
}

function closeOnAbort(socket, signal) {
  validateAbortSignal(signal, "options.signal");
  var closeIfOpen = () => {
    if (socket[kStateSymbol].handle)
      socket.close();
  };
  if (signal.aborted)
    closeIfOpen();
  else
    signal.addEventListener("abort", closeIfOpen, { once: true });
}

// diagnostics_channel's "udp.socket" hears every socket made; taken on first use.
var udpSocketChannel;

var Socket = require("internal:shared").constructorFor("Socket", "type, listener", SocketInit, 6, true);
Object.setPrototypeOf(Socket.prototype, EventEmitter.prototype);
Object.setPrototypeOf(Socket, EventEmitter);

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
  state.bindState = Bind.done;
  if (state.unrefOnBind) {
    state.handle.socket.unref();
    state.unrefOnBind = false;
  }
  socket.emit("listening");
}

// Sends, connects and joins on a socket never bound bind it to an ephemeral port first; answers
// whether the socket can be used now or the call has to wait for the bind.
function bindImplicitly(socket, state) {
  if (state.bindState === Bind.none)
    socket.bind({ port: 0, exclusive: true }, null);
  return state.bindState === Bind.done;
}

// Holds `call` until the pending bind is done. A failed bind drops what waited: the queue is
// emptied on the error monitor, so 'error' listeners already see it gone.
function runWhenBound(socket, call) {
  var state = socket[kStateSymbol];
  if (state.queue !== @undefined) {
    state.queue.push(call);
    return;
  }
  state.queue = [call];
  var onBound = () => {
    socket.removeListener(EventEmitter.errorMonitor, onFailed);
    var waiting = state.queue;
    state.queue = @undefined;
    for (var i = 0; i < waiting.length; i++)
      waiting[i]();
  };
  var onFailed = () => {
    socket.removeListener("listening", onBound);
    state.queue = @undefined;
  };
  socket.once(EventEmitter.errorMonitor, onFailed);
  socket.once("listening", onBound);
}

Socket.prototype.bind = function bind(port_, address_ /* , callback */) {
  healthCheck(this);
  var state = this[kStateSymbol];
  if (state.bindState !== Bind.none)
    throw @makeErrorWithCode(ERR_SOCKET_ALREADY_BOUND);
  state.bindState = Bind.pending;
  var last = arguments.length ? arguments[arguments.length - 1] : @undefined;
  if (typeof last === "function")
    callOnceListening(this, last);
  var target = bindTarget(this, port_, address_);
  if (target.fd !== @undefined) {
    var kind = nonSocketKind(target.fd);
    if (kind) {
      state.bindState = Bind.none;
      throw @makeErrorWithCode(ERR_INVALID_FD_TYPE, kind);
    }
    openNative(this, { fd: target.fd }, null);
    return this;
  }
  var self = this;
  state.handle.lookup(target.address, (lookupError, ip) => {
    if (lookupError) {
      state.bindState = Bind.none;
      self.emit("error", lookupError);
      return;
    }
    if (!state.handle)
      return;
    // A join already bound the descriptor: the system refuses a second bind.
    if (state.handle.socket) {
      state.bindState = Bind.none;
      var error = systemError("bind", -22);
      error.message = `bind EINVAL ${ip}${target.port ? ":" + target.port : ""}`;
      error.address = ip;
      if (target.port)
        error.port = target.port;
      self.emit("error", error);
      return;
    }
    // The native bind's flag bits: reuse-address, IPv6 only, reuse-port.
    var flags = (state.reuseAddr ? 16 : 0) | (state.ipv6Only ? 8 : 0) | (state.reusePort ? 4 : 0);
    var cluster = lazyCluster();
    if (cluster.isWorker && !target.exclusive)
      bindShared(self, cluster, ip, target.port, flags);
    else
      openNative(self, { hostname: ip, port: target.port, flags: flags | 32 }, null);
  });
  return this;
};

// bind's callback hears 'listening' once; an 'error' first drops it.
function callOnceListening(socket, callback) {
  var onListening = () => {
    forget();
    callback.@call(socket);
  };
  var forget = () => {
    socket.removeListener("error", forget);
    socket.removeListener("listening", onListening);
  };
  socket.on("error", forget);
  socket.on("listening", onListening);
}

// bind(port, address), bind({ port, address, exclusive }) or bind({ fd }).
function bindTarget(socket, port, address) {
  var wildcard = socket.type === "udp4" ? "0.0.0.0" : "::";
  if (port === null || typeof port !== "object")
    return { port: port || 0, address: (typeof address === "function" ? "" : address) || wildcard, exclusive: false };
  if ((port.fd | 0) === port.fd && port.fd > 0)
    return { fd: port.fd };
  if (port._handle)
    throw nodeError(Error, "ERR_METHOD_NOT_IMPLEMENTED", "binding to an existing handle is not implemented");
  return { port: port.port || 0, address: port.address || wildcard, exclusive: !!port.exclusive };
}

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
      state.bindState = Bind.none;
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
    promise = nativeUdpSocket(nativeOptions(handle, options));
  } catch (error) {
    state.bindState = Bind.none;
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
    state.bindState = Bind.none;
    try {
      self.emit("error", error);
    } catch (thrown) {
      nextTick(throwUncaught, thrown);
    }
  });
}

// A join or leave on a socket not bound yet binds it to the wildcard address at once and quietly,
// as node's handle does: no 'listening', and the socket's own bind() fails later (EINVAL), the
// descriptor being bound already. The native socket is made at once; its promise is settled when
// made. Returns the error of a refused bind, or null.
function bindForMembership(self) {
  var state = self[kStateSymbol];
  var handle = state.handle;
  var promise;
  try {
    promise = nativeUdpSocket(nativeOptions(handle, { hostname: self.type === "udp4" ? "0.0.0.0" : "::", port: 0, flags: 16 | 32, receive: false }));
  } catch (error) {
    return error;
  }
  var settled = @getPromiseInternalField(promise, @promiseFieldFlags) & @promiseStateMask;
  var value = @getPromiseInternalField(promise, @promiseFieldReactionsOrResult);
  if (settled === @promiseStateFulfilled) {
    handle.socket = value;
    if (state.unrefOnBind)
      value.unref();
    return null;
  }
  promise.then(@undefined, () => {});
  return settled === @promiseStateRejected ? value : optionError("bind");
}

// The native socket's options and the callbacks that bring its datagrams and errors to the owner.
function nativeOptions(handle, options) {
  return {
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
  };
}

Socket.prototype.connect = function connect(port, address, callback) {
  port = validatePort(port, "Port", false);
  if (typeof address === "function") {
    callback = address;
    address = "";
  }
  address ??= "";
  validateString(address, "address");
  var state = this[kStateSymbol];
  if (state.peer !== Peer.none)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_IS_CONNECTED);
  state.peer = Peer.pending;
  if (bindImplicitly(this, state))
    connectNow(this, port, address, callback);
  else
    runWhenBound(this, () => connectNow(this, port, address, callback));
};

function connectNow(self, port, address, callback) {
  var state = self[kStateSymbol];
  if (!state.handle)
    return;
  // Added before the lookup, so a callback that is no function fails in the call, as in node.
  if (callback)
    self.once("connect", callback);
  state.handle.lookup(address, (lookupError, ip) => {
    var error = lookupError || attempt(() => state.handle.socket.connect(ip, port));
    if (!error) {
      state.peer = Peer.set;
      nextTick(() => self.emit("connect"));
      return;
    }
    state.peer = Peer.none;
    nextTick(() => {
      if (!callback) {
        self.emit("error", error);
        return;
      }
      self.removeListener("connect", callback);
      callback(error);
    });
  });
}

// The error `action` throws, or null when it returns.
function attempt(action) {
  try {
    action();
    return null;
  } catch (error) {
    return error;
  }
}

Socket.prototype.disconnect = function disconnect() {
  var state = this[kStateSymbol];
  if (state.peer !== Peer.set)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_NOT_CONNECTED);
  state.handle.socket.disconnect();
  state.peer = Peer.none;
};

Socket.prototype.sendto = function sendto(buffer, offset, length, port, address, callback) {
  validateNumber(offset, "offset");
  validateNumber(length, "length");
  validateNumber(port, "port");
  validateString(address, "address");
  this.send(buffer, offset, length, port, address, callback);
};

var chunkTypes = "string or an instance of Buffer, TypedArray, or DataView";

// A string or a view as a Buffer over the same bytes; null for anything else.
function asChunk(value) {
  if (typeof value === "string")
    return Buffer.from(value);
  if (ArrayBuffer.isView(value))
    return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  return null;
}

// The `length` bytes at `offset` of a string or view, for send's (buffer, offset, length) form.
function chunkRange(value, offset, length) {
  var chunk = asChunk(value);
  if (chunk === null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", chunkTypes, value);
  var start = offset >>> 0;
  var end = start + (length >>> 0);
  if (start > chunk.length)
    throw @makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, "offset");
  if (end > chunk.length)
    throw @makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS, "length");
  return chunk.subarray(start, end);
}

// send's forms: (msg, offset, length, port, address, cb) and (msg, port, address, cb), and on a
// connected socket the same without port and address.
function sendArguments(connected, buffer, offset, length, port, address, callback) {
  if (!connected) {
    if (address || (port && typeof port !== "function"))
      return { buffer: chunkRange(buffer, offset, length), port, address, callback };
    return { buffer, port: offset, address: length, callback: port };
  }
  var ranged = typeof length === "number";
  if (ranged)
    buffer = chunkRange(buffer, offset, length);
  if (!ranged)
    callback = offset;
  else if (typeof port === "function")
    [callback, port] = [port, null];
  if (port || address)
    throw @makeErrorWithCode(ERR_SOCKET_DGRAM_IS_CONNECTED);
  return { buffer, port, address, callback };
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
  var state = this[kStateSymbol];
  var connected = state.peer === Peer.set;
  var call = sendArguments(connected, buffer, offset, length, port, address, callback);
  var chunks = messageChunks(call.buffer);
  if (!connected)
    call.port = validatePort(call.port, "Port", false);
  if (typeof call.address === "function") {
    call.callback = call.address;
    call.address = @undefined;
  } else if (call.address != null) {
    validateString(call.address, "address");
  }
  healthCheck(this);
  var ready = bindImplicitly(this, state);
  if (!ready) {
    runWhenBound(this, () => routeMessage(this, chunks, call, connected));
    return;
  }
  routeMessage(this, chunks, call, connected);
};

// A message as the list of Buffers it is sent from: one chunk, or each of an array's.
function messageChunks(message) {
  if (!Array.isArray(message)) {
    var chunk = asChunk(message);
    if (chunk === null)
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", chunkTypes, message);
    return [chunk];
  }
  var chunks = message.map(asChunk);
  if (chunks.includes(null))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer list arguments", chunkTypes, message);
  return chunks;
}

// A connected socket sends to its peer; any other looks the address up first.
function routeMessage(self, chunks, call, connected) {
  if (connected) {
    transmit(self, chunks, null, call.port, call.callback);
    return;
  }
  self[kStateSymbol].handle.lookup(call.address, (error, ip) => {
    if (error)
      reportSendFailure(self, call.callback, error);
    else
      transmit(self, chunks, ip, call.port, call.callback);
  });
}

function reportSendFailure(self, callback, error) {
  if (typeof callback === "function")
    nextTick(callback, error);
  else
    nextTick(() => self.emit("error", error));
}

function transmit(self, chunks, ip, port, callback) {
  var handle = self[kStateSymbol].handle;
  if (!handle)
    return;
  var data = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks);
  var sent;
  try {
    sent = ip === null ? handle.socket.send(data) : handle.socket.send(data, port, ip);
  } catch (error) {
    describeSendError(self, error, ip, port);
    var failedRecord = sendRecord(handle, callback, false);
    if (failedRecord !== @undefined)
      asyncResources.runSoon(failedRecord, callback, error);
    // As in node, a datagram the system refused is told to its callback only: without one the
    // socket goes on (a connected socket's ECONNREFUSED is no fault of the socket).
    else if (typeof callback === "function")
      nextTick(callback, error);
    return;
  }
  var bytes = sent ? data.length : 0;
  var record = sendRecord(handle, callback, sent);
  if (record !== @undefined)
    asyncResources.runSoon(record, callback, null, bytes);
  else if (typeof callback === "function")
    nextTick(callback, null, bytes);
}

// The native error as node words a failed send.
function describeSendError(self, error, ip, port) {
  // An IPv4 socket cannot reach an IPv6 address: node's handle refuses the address itself (EINVAL).
  if (error.code === "EAFNOSUPPORT" && self.type === "udp4" && isIP(ip) === 6) {
    error.code = "EINVAL";
    error.errno = -22;
  }
  // node's errors carry the negative errno beside the code.
  if (error.errno === @undefined && typeof error.code === "string")
    error.errno = -(require("node:os").constants.errno[error.code] ?? 0) || @undefined;
  error.syscall = "send";
  error.address = ip;
  error.port = port;
  error.message = `send ${error.code} ${ip}:${port}`;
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
  if (state.peer !== Peer.set)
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
  return systemError(method, -22);
}

// A setter's answer: true, or the errno of what refused the value.
function checkSetter(method, status) {
  if (status !== true)
    throw systemError(method, status);
}

Socket.prototype.setBroadcast = function setBroadcast(arg) {
  checkSetter("setBroadcast", nativeOrThrow(this, "setBroadcast").setBroadcast(!!arg));
};

// Taken as a 32-bit integer, as node's handle takes it; a value out of range is refused before the
// socket is asked, bound or not.
Socket.prototype.setTTL = function setTTL(ttl) {
  validateNumber(ttl, "ttl");
  var hops = ttl | 0;
  if (hops < 1 || hops > 255)
    throw optionError("setTTL");
  checkSetter("setTTL", nativeOrThrow(this, "setTTL").setTTL(hops));
  return ttl;
};

Socket.prototype.setMulticastTTL = function setMulticastTTL(ttl) {
  validateNumber(ttl, "ttl");
  var hops = ttl | 0;
  if (hops < 0 || hops > 255)
    throw optionError("setMulticastTTL");
  checkSetter("setMulticastTTL", nativeOrThrow(this, "setMulticastTTL").setMulticastTTL(hops));
  return ttl;
};

Socket.prototype.setMulticastLoopback = function setMulticastLoopback(arg) {
  checkSetter("setMulticastLoopback", nativeOrThrow(this, "setMulticastLoopback").setMulticastLoopback(!!arg));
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
  checkSetter("setMulticastInterface", socket.setMulticastInterface(interfaceAddress));
};

// Joins and leaves, as node's handle makes them: the addresses are read as text, and a socket not
// bound yet is bound to the wildcard first, at once and quietly; what the system refuses of any
// socket (no address, no multicast group, leaving a group never joined) is refused before that.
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
      throw systemError(method, -99);
    var bindError = bindForMembership(self);
    if (bindError)
      throw bindError;
    socket = state.handle.socket;
  }
  var status = socket[method](...texts);
  if (status !== true)
    throw typeof status === "number" ? systemError(method, status) : optionError(method);
}

function isMulticastGroup(address) {
  if (isIP(address) === 4)
    return (+address.split(".")[0] & 0xf0) === 0xe0;
  return /^ff/i.test(address);
}

function systemError(method, errno) {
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

// The buffer sizes are validated and then reported as the system's default, not applied; as in
// node, a socket without a descriptor yet cannot be asked.
function checkBufferSize(self, size, syscall) {
  if (size >>> 0 !== size)
    throw @makeErrorWithCode(ERR_SOCKET_BAD_BUFFER_SIZE);
  healthCheck(self);
  if (!self[kStateSymbol].handle.socket)
    throw bufferSizeError(syscall);
  return 524288;
}

function bufferSizeError(syscall) {
  var info = { errno: -9, code: "EBADF", message: "bad file descriptor", syscall };
  var error = new Error(`Could not get or set buffer size: ${syscall} returned EBADF (bad file descriptor)`);
  Object.defineProperty(error, "name", { __proto__: null, value: "SystemError", writable: true, configurable: true });
  Object.assign(error, { code: "ERR_SOCKET_BUFFER_SIZE", info, errno: info.errno, syscall });
  return error;
}

for (let [direction, syscall] of [["Recv", "uv_recv_buffer_size"], ["Send", "uv_send_buffer_size"]]) {
  Socket.prototype[`set${direction}BufferSize`] = {
    [`set${direction}BufferSize`](size) {
      checkBufferSize(this, size, syscall);
    },
  }[`set${direction}BufferSize`];
  Socket.prototype[`get${direction}BufferSize`] = {
    [`get${direction}BufferSize`]() {
      return checkBufferSize(this, 0, syscall);
    },
  }[`get${direction}BufferSize`];
}

Socket.prototype.getSendQueueSize = function getSendQueueSize() {
  return 0;
};

Socket.prototype.getSendQueueCount = function getSendQueueCount() {
  return 0;
};

// The old underscore fields read and write the socket's state; each use warns once (one code for all).
var deprecate = (fn, message) => require("node:util").deprecate(fn, message, "DEP0112");
for (let [name, field] of Object.entries({ _handle: "handle", _receiving: "receiving", _bindState: "bindState", _queue: "queue", _reuseAddr: "reuseAddr" })) {
  Object.defineProperty(Socket.prototype, name, {
    __proto__: null,
    get: deprecate(function () {
      return this[kStateSymbol][field];
    }, `Socket.prototype.${name} is deprecated`),
    set: deprecate(function (value) {
      this[kStateSymbol][field] = value;
    }, `Socket.prototype.${name} is deprecated`),
  });
}

Socket.prototype._healthCheck = deprecate(function () {
  healthCheck(this);
}, "Socket.prototype._healthCheck() is deprecated");

Socket.prototype._stopReceiving = deprecate(function () {
  this[kStateSymbol].receiving = false;
}, "Socket.prototype._stopReceiving() is deprecated");

export default {
  createSocket,
  Socket,
  // The cluster primary's socket for its workers: bound, kept without reading, and handed out.
  _createSocketHandle(address, port, addressType, fd, flags) {
    var socket = new Socket(addressType);
    var state = socket[kStateSymbol];
    state.bindState = Bind.pending;
    var options = fd >= 0 ? { fd, receive: false } : { hostname: address, port, flags: (flags | 0) | 32, receive: false };
    openNative(socket, options, () => {
      state.bindState = Bind.done;
      socket.emit("listening");
    });
    return socket;
  },
};
