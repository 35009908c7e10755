// node:net: Socket (a stream Duplex over one native socket of Kiv.connect or of an accepted
// connection) and Server (over one native Kiv.listen listener), with node's argument forms,
// events and errors.
var { Duplex, getDefaultHighWaterMark } = require("node:stream");
var EventEmitter = require("node:events");
var { Buffer } = require("node:buffer");
var { isIP, isIPv4, isIPv6 } = require("internal:net/isIP");
var { validateFunction, validateNumber, validateInt32, validateUint32, validatePort, validateBoolean, validateObject, validateAbortSignal, validateString } = require("internal:validators");
var { nodeError } = require("internal:errors");
var kiv = require("kiv");

var nativeConnect = kiv.connect;
var nativeListen = kiv.listen;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ObjectDefineProperty = Object.defineProperty;
var nextTick = process.nextTick;
var timersSetTimeout = setTimeout;
var timersClearTimeout = clearTimeout;

var kNormalized = Symbol("normalizedArgs");
var kPendingWrite = Symbol("kPendingWrite");
// A shutdown sent to the handle and not completed yet: its stream callback and async record.
var kShutdownRequest = Symbol("kShutdownRequest");
// The write queue's size when the idle timer last expired.
var kQueuedAtTimeout = Symbol("kQueuedAtTimeout");
var kTimer = Symbol("kTimer");
// Set on a ConnectingHandle once its connection was asked of the system.
var kConnectStarted = Symbol("kConnectStarted");
// The system's socket behind a ConnectingHandle while its connection is under way.
var kUnderway = Symbol("kUnderway");
var kTimeoutMs = Symbol("kTimeoutMs");
// Counts the server's closes, so a listen that waits on a lookup knows a close came meanwhile.
var kListenGeneration = Symbol("kListenGeneration");
var kOpened = Symbol("kOpened");
// The idle timer's length, and whether setTimeout(0) set it aside (see Socket.prototype.setTimeout).
var kTimerMs = Symbol("kTimerMs");
var kTimerIdle = Symbol("kTimerIdle");
var kWishes = Symbol("kWishes");
var kServer = Symbol("kServer");
var kClosed = Symbol("kClosed");
var kBytesWritten = Symbol("kBytesWritten");
var kBlockList = Symbol("kBlockList");
var kHeldBytes = Symbol("kHeldBytes");
var kReadEnded = Symbol("kReadEnded");
var kReadStopped = Symbol("kReadStopped");
var kHandleClosed = Symbol("kHandleClosed");
var kConnectContext = Symbol("kConnectContext");
var kConnectingHandle = Symbol("kConnectingHandle");
// The local end a connect binds to: { address, port } as the options gave them, or null.
var kLocalEnd = Symbol("kLocalEnd");

// A socket's handle while it connects (node's exists from connect() on): the calls the socket
// makes on it once the connection opens reach the connection's own handle.
class ConnectingHandle {
  constructor() {
    this.handle = null;
    // An HTTP parser that consumes this handle takes the connected one's reads.
    this[sharedWithHttp().kConsumerWaiting] = null;
  }

  setNoDelay(enable) {
    if (this.handle)
      this.handle.setNoDelay(enable);
  }

  setKeepAlive(enable, delay) {
    if (this.handle)
      this.handle.setKeepAlive(enable, delay);
  }

  ref() {}

  unref() {}

  get bytesWritten() {
    return 0;
  }

  get bufferedAmount() {
    return 0;
  }
}
var kPerfConnect = Symbol("kPerfHooksNetConnectContext");
// Performance entries ("net", "connect") are made only while an observer wants them.

var internalHttp;
// What net shares with http: the performance entries and the idle timers' duration check.
function sharedWithHttp() {
  return (internalHttp ??= require("internal:http"));
}

function startConnectPerf(self, host, port) {
  var shared = sharedWithHttp();
  if (shared.hasObserver("net"))
    shared.startPerf(self, kPerfConnect, { type: "net", name: "connect", detail: { host, port } });
}
// The async context a socket was made in, and a server started listening in: their events run under it.
var kAsyncContext = Symbol("kAsyncContext");
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;
// The async hooks' records of a socket's or server's handle, of its connect request and of its
// write waiting for the peer to drain (undefined while no hook listened when they began).
var asyncResources = @lazy(async_resource_state);
var kAsyncRecord = Symbol("kAsyncRecord");
var kConnectRecord = Symbol("kConnectRecord");
var kWriteRecord = Symbol("kWriteRecord");
// A TLS socket's record is its session's (TLSWRAP), and this one its connection's (TCPWRAP).
var kTransportRecord = Symbol("kTransportRecord");
// The resources the hooks are shown, named as node's handles and requests.
class TCP {}
class TLSWrap {}
class Pipe {}
class TCPConnectWrap {}
class PipeConnectWrap {}
class ShutdownWrap {}
class WriteWrap {}

function newAsyncRecord(type, resource, trigger) {
  return asyncResources.active ? asyncResources.init(type, resource, trigger) : @undefined;
}

// The records of a socket's new handle: a TLS one has its connection's and its session's.
function recordSocketHandle(socket, pipe, tls) {
  if (!asyncResources.active)
    return;
  var record = newAsyncRecord(pipe ? "PIPEWRAP" : "TCPWRAP", pipe ? new Pipe() : new TCP());
  if (tls) {
    socket[kTransportRecord] = record;
    record = newAsyncRecord("TLSWRAP", new TLSWrap());
  }
  socket[kAsyncRecord] = record;
  // node:http triggers its resources of the socket (the server's parser) by this id.
  if (record !== @undefined)
    socket[sharedWithHttp().async_id_symbol] = record.asyncId;
}

// Calls fn(a, b, c) with the resources it makes triggered by `record`'s.
function triggeredBy(record, fn, a, b, c) {
  if (record === @undefined)
    return fn(a, b, c);
  return asyncResources.withTrigger(record, fn, a, b, c);
}

// The TLS options of a node:tls socket or server (their presence makes it a TLS one).
var kTLS = Symbol.for("::kivtls::");

// Sockets and servers that may hold the loop, in the order they opened, for
// process.getActiveResourcesInfo() and process._getActiveHandles().
var liveHandles = new Set();
var SetPrototypeAdd = Set.prototype.add;
var SetPrototypeDelete = Set.prototype.delete;
var SetPrototypeForEach = Set.prototype.forEach;

function trackHandle(object) {
  SetPrototypeAdd.@call(liveHandles, object);
}

function untrackHandle(object) {
  SetPrototypeDelete.@call(liveHandles, object);
}

// Pairs of (object, type name) of the sockets and servers holding the loop now.
function listLiveHandles() {
  var pairs = [];
  SetPrototypeForEach.@call(liveHandles, (object) => {
    if (object instanceof Server) {
      if (object._handle && !object._unref) {
        @putByValDirect(pairs, pairs.length, object);
        @putByValDirect(pairs, pairs.length, object._pipeName ? "PipeWrap" : "TCPServerWrap");
      }
    } else if (object._handle || object.connecting) {
      if (!object[kWishes].unref) {
        @putByValDirect(pairs, pairs.length, object);
        @putByValDirect(pairs, pairs.length, object._path || (object.server && object.server._pipeName) ? "PipeWrap" : "TCPSocketWrap");
      }
    }
  });
  return pairs;
}
var handleListers = @lazy(active_handles_registry).handles;
// A closed handle's 'close' comes after the turn's immediates, as node's close callbacks do.
var queueCloseCallback = @lazy(queue_close_callback);
var queueFirstImmediate = @lazy(queue_first_immediate);
@putByValDirect(handleListers, handleListers.length, listLiveHandles);

// Bytes accepted by write() that have not reached the native socket yet.
function noop() {}

function pendingBytes(self) {
  var state = self._writableState;
  var total = self[kHeldBytes];
  var buffered = state.buffered;
  for (var i = state.bufferedIndex; i < buffered.length; i++) {
    var entry = buffered[i];
    total += typeof entry.chunk === "string" ? Buffer.byteLength(entry.chunk, entry.encoding) : entry.chunk.length;
  }
  return total;
}

var utilModule;
function lazyUtil() {
  return (utilModule ??= require("node:util"));
}

// A failed listen states the system's description too, as node's does: "listen EADDRINUSE: address
// already in use :::8080".
function listenException(errno, address, port) {
  var [code, description] = lazyUtil().getSystemErrorMap().get(errno) ?? ["UNKNOWN", "unknown error"];
  var error = new Error(`listen ${code}: ${description}${port > 0 ? ` ${address}:${port}` : address ? ` ${address}` : ""}`);
  error.code = code;
  error.errno = errno;
  error.syscall = "listen";
  error.address = address;
  // A pipe's port is -1, and node keeps it.
  if (port)
    error.port = port;
  return error;
}

function exceptionWithHostPort(errno, syscall, address, port, additional) {
  return lazyUtil()._exceptionWithHostPort(errno, syscall, address, port, additional);
}

// Happy Eyeballs: a host name with addresses of both families is tried address by address, each
// attempt given this long before the next starts. Both defaults can be changed for the process.
var familySelectionDefaults = { enabled: true, attemptTimeout: 250 };
// Shorter attempts than this would give up on connections still on their way.
var shortestAttempt = 10;

function getDefaultAutoSelectFamily() {
  return familySelectionDefaults.enabled;
}

function setDefaultAutoSelectFamily(value) {
  validateBoolean(value, "value");
  familySelectionDefaults.enabled = value;
}

function getDefaultAutoSelectFamilyAttemptTimeout() {
  return familySelectionDefaults.attemptTimeout;
}

function setDefaultAutoSelectFamilyAttemptTimeout(value) {
  validateInt32(value, "value", 1);
  familySelectionDefaults.attemptTimeout = Math.max(value, shortestAttempt);
}

// A connect's own choice of both, or the defaults.
function familySelectionOf(options) {
  var enabled = options.autoSelectFamily;
  var attemptTimeout = options.autoSelectFamilyAttemptTimeout;
  if (enabled == null)
    enabled = familySelectionDefaults.enabled;
  else
    validateBoolean(enabled, "options.autoSelectFamily");
  if (attemptTimeout == null) {
    attemptTimeout = familySelectionDefaults.attemptTimeout;
  } else {
    validateInt32(attemptTimeout, "options.autoSelectFamilyAttemptTimeout", 1);
    attemptTimeout = Math.max(attemptTimeout, shortestAttempt);
  }
  return { enabled, attemptTimeout };
}

function toNumber(x) {
  return (x = Number(x)) >= 0 ? x : false;
}

function isPipeName(s) {
  return typeof s === "string" && toNumber(s) === false;
}

// (options[, cb]), (path[, cb]), (port[, host][, cb]) into [options, cb].
function _normalizeArgs(args) {
  var arr;
  if (args.length === 0) {
    arr = [{}, null];
    arr[kNormalized] = true;
    return arr;
  }
  var arg0 = args[0];
  var options = {};
  if (typeof arg0 === "object" && arg0 !== null) {
    options = arg0;
  } else if (isPipeName(arg0)) {
    options.path = arg0;
  } else {
    options.port = arg0;
    if (args.length > 1 && typeof args[1] === "string")
      options.host = args[1];
  }
  var cb = args[args.length - 1];
  if (typeof cb !== "function")
    arr = [options, null];
  else
    arr = [options, cb];
  arr[kNormalized] = true;
  return arr;
}

// Native handler sets -----------------------------------------------------------------------
// The native socket's `data` is its Socket; `this` and the first argument are the native socket.

// node reads a connection 64 KiB at a time, and programs see its reads no larger ('data' chunks,
// bytesRead steps, onread calls): the socket layer's larger reads arrive in pieces of that size
// (views, not copies).
var READ_CHUNK_SIZE = 65536;

function onNativeData(handle, buffer) {
  if (buffer.length <= READ_CHUNK_SIZE) {
    takeNativeData(handle, buffer);
    return;
  }
  for (var at = 0; at < buffer.length; at += READ_CHUNK_SIZE)
    takeNativeData(handle, buffer.subarray(at, at + READ_CHUNK_SIZE));
}

function takeNativeData(handle, buffer) {
  var self = handle.data;
  if (!self || self.destroyed)
    return;
  refreshTimer(self);
  self.bytesRead += buffer.length;
  if (self._onread) {
    if (!deliverOnread(self, buffer))
      handle.pause();
    return;
  }
  // A server's HTTP parser takes the bytes itself while the socket flows with nothing buffered, as
  // node's parser consumes its stream: no 'data' event, no stream bookkeeping or tick per read.
  var feed = handle.parserFeed;
  if (feed) {
    var state = self._readableState;
    if (state.flowing && state.length === 0) {
      state.reading = false;
      feed(buffer);
      return;
    }
  }
  if (!self.push(buffer))
    handle.pause();
}

// `onread`: the bytes are copied into the caller's buffer (or each one its function gives) and
// handed to its callback instead of 'data'; a callback answering false pauses the reading. The
// whole chunk is handed on, so nothing already read is lost.
function onreadBuffer(onread) {
  return typeof onread.buffer === "function" ? onread.buffer() : onread.buffer;
}

function deliverOnread(self, bytes) {
  var onread = self._onread;
  var keepReading = true;
  for (var offset = 0; offset < bytes.length;) {
    var target = onreadBuffer(onread);
    var count = Math.min(target.byteLength, bytes.length - offset);
    if (count <= 0)
      break;
    new Uint8Array(target.buffer, target.byteOffset, count).set(bytes.subarray(offset, offset + count));
    offset += count;
    if (onread.callback.@call(self, count, target) === false)
      keepReading = false;
  }
  return keepReading;
}

function onNativeDrain(handle) {
  var self = handle.data;
  if (!self)
    return;
  refreshTimer(self);
  var callback = self[kPendingWrite];
  if (callback) {
    self[kPendingWrite] = null;
    var record = self[kWriteRecord];
    if (record !== @undefined) {
      self[kWriteRecord] = @undefined;
      asyncResources.run(record, callback, @undefined, null);
    } else {
      callback(null);
    }
    if (!self[kPendingWrite])
      updateHold(self);
  }
}

// Nothing more can arrive after the peer's end: as in node, the socket then keeps the process
// alive only while a write of it waits.
function onNativeEnd(handle) {
  var self = handle.data;
  if (!self || self.destroyed)
    return;
  self[kReadEnded] = true;
  updateHold(self);
  // The read that finds the end asked for a buffer too, as in node.
  if (self._onread && typeof self._onread.buffer === "function")
    onreadBuffer(self._onread);
  self.push(null);
  self.read(0);
}

function onNativeClose(handle, error) {
  var self = handle.data;
  if (!self)
    return;
  self[kClosed] = true;
  self[kBytesWritten] = handle.bytesWritten;
  if (self._handle === handle)
    self._handle = null;
  if (self.destroyed)
    return;
  // What the close brings (an error, or the end nothing read yet) is a read of the handle.
  var record = self[kAsyncRecord];
  if (record !== @undefined && (error || !self._readableState.ended))
    asyncResources.run(record, closeReadable, @undefined, self, error);
  else
    closeReadable(self, error);
}

function closeReadable(self, error) {
  if (error) {
    self.destroy(error);
    return;
  }
  // The stream ends as usual ('end', then the automatic destroy once both sides are done).
  if (!self._readableState.ended)
    self.push(null);
  self.read(0);
}

function onNativeError(handle, error) {
  var self = handle.data;
  if (!self || self.destroyed)
    return;
  var callback = self[kPendingWrite];
  if (callback) {
    self[kPendingWrite] = null;
    callback(error);
  }
  self.destroy(error);
}

function onNativeOpen(handle) {
  var self = handle.data;
  if (!self)
    return;
  // Destroyed while it was connecting: nothing will use the connection.
  if (self.destroyed && !self.connecting) {
    handle.data = null;
    handle.terminate();
    return;
  }
  self._handle = handle;
  equipHandle(handle);
  afterConnect(self, 0);
}

function onNativeConnectError(handle, error) {
  var self = handle.data;
  if (!self)
    return;
  if (self._handle === handle)
    self._handle = null;
  afterConnect(self, error.errno || -111, error.syscall);
}

function onNativeHandshake(handle, authorized, verifyError, failed) {
  var self = handle.data;
  if (self && !self.destroyed && typeof self._onHandshake === "function")
    self._onHandshake(authorized, verifyError, failed);
}

// A listener's exception is the program's, not the socket's: it goes the uncaught way, as in
// node, instead of to the native error callback (which would destroy the socket and hide it).
function throwUncaught(error) {
  throw error;
}

// `ofHandle`: the event is the handle's own (a read, a connection), a callback of its record;
// the others belong to a request of their own (a connect, a write) or to none.
function listenerGuard(handler, ofHandle) {
  return function(handle, a, b, c) {
    var owner = handle.data;
    var context = owner ? owner[kAsyncContext] : @undefined;
    var previous = getAsyncContext();
    if (context !== previous)
      setAsyncContext(context);
    try {
      var record = ofHandle && owner ? owner[kAsyncRecord] : @undefined;
      if (record !== @undefined)
        return asyncResources.run(record, handler, @undefined, handle, a, b, c);
      return handler(handle, a, b, c);
    } catch (error) {
      nextTick(throwUncaught, error);
    } finally {
      if (context !== previous)
        setAsyncContext(previous);
    }
  };
}

function onNativeSession(handle, session) {
  var self = handle.data;
  if (self && !self.destroyed && typeof self._onSession === "function")
    self._onSession(session);
}

function onNativeKeylog(handle, line) {
  var self = handle.data;
  if (self && !self.destroyed && typeof self._onKeylog === "function")
    self._onKeylog(line);
}

// A connect's outcome is the one callback of its request, which ends with it.
function underConnectRecord(handler) {
  return function(handle, a, b) {
    var owner = handle.data;
    var record = owner ? owner[kConnectRecord] : @undefined;
    if (record === @undefined)
      return handler(handle, a, b);
    owner[kConnectRecord] = @undefined;
    return asyncResources.run(record, handler, @undefined, handle, a, b);
  };
}

var connectHandlers = {
  handshake: listenerGuard(onNativeHandshake, true),
  session: listenerGuard(onNativeSession, true),
  keylog: listenerGuard(onNativeKeylog, true),
  open: listenerGuard(underConnectRecord(onNativeOpen), false),
  data: listenerGuard(onNativeData, true),
  drain: listenerGuard(onNativeDrain, false),
  end: listenerGuard(onNativeEnd, true),
  close: listenerGuard(onNativeClose, false),
  error: listenerGuard(onNativeError, true),
  connectError: listenerGuard(underConnectRecord(onNativeConnectError), false),
  connecting: onNativeConnecting,
};

// The socket the system is connecting: its local end is known before the connection is made.
function onNativeConnecting(handle) {
  var self = handle.data;
  if (self && self._handle instanceof ConnectingHandle)
    self._handle[kUnderway] = handle;
}

// The listener's `onconnection` (a program may wrap it, as in node) takes each accepted connection.
// The handler set of one attempt of several: `data` is the attempt until it wins the race.
var attemptHandlers = {
  ...connectHandlers,
  connecting: onAttemptConnecting,
  open: listenerGuard(underConnectRecord(onAttemptOpen), false),
  connectError: listenerGuard(underConnectRecord(onAttemptConnectError), false),
};

function onServerOpen(handle) {
  var listener = handle.data._handle;
  if (listener && typeof listener.onconnection === "function")
    listener.onconnection(0, handle);
  else
    onconnection(0, handle);
}

function onconnection(error, handle) {
  var server = handle.data;
  if (error) {
    server.emit("error", lazyUtil()._errnoException(error, "accept"));
    return;
  }
  var socket = new server._socketClass({
    handle,
    server,
    allowHalfOpen: server.allowHalfOpen,
    pauseOnConnect: server.pauseOnConnect,
    highWaterMark: server.highWaterMark,
  });
  handle.data = socket;
  recordSocketHandle(socket, !!server._pipeName, !!server[kTLS]);
  // As in node, the 'connection' event runs under the server's context but the accepted socket
  // belongs to none: it was accepted by the event loop.
  socket[kAsyncContext] = @undefined;
  // As in node 20, a limit of 0 is no limit.
  if (server.maxConnections && server._connections >= server.maxConnections) {
    socket.server = server;
    server.emit("drop", { localAddress: handle.localAddress, localPort: handle.localPort, localFamily: handle.localFamily,
      remoteAddress: handle.remoteAddress, remotePort: handle.remotePort, remoteFamily: handle.remoteFamily });
    handle.data = null;
    handle.terminate();
    return;
  }
  equipHandle(handle);
  if (server.noDelay && handle.setNoDelay) {
    socket[kWishes].noDelay = true;
    handle.setNoDelay(true);
  }
  if (server.keepAlive && handle.setKeepAlive) {
    socket[kWishes].keepAlive = true;
    socket[kWishes].keepAliveDelay = server.keepAliveInitialDelay;
    handle.setKeepAlive(true, server.keepAliveInitialDelay);
  }
  server._connections++;
  socket.server = server;
  socket._server = server;
  socket[kServer] = server;
  server.emit("connection", socket);
}

var serverHandlers = {
  handshake: connectHandlers.handshake,
  keylog: connectHandlers.keylog,
  open: listenerGuard(onServerOpen, true),
  data: connectHandlers.data,
  drain: connectHandlers.drain,
  end: connectHandlers.end,
  close: connectHandlers.close,
  error: connectHandlers.error,
};

// As node's handles: a connected socket holds the process while it reads or a write of it waits;
// one that was paused, or whose peer ended, and that has nothing to send, does not.
function updateHold(self) {
  var handle = self._handle;
  if (!handle || self.connecting || isForeignHandle(handle))
    return;
  if (!self[kWishes].unref && (self[kPendingWrite] || (!self[kReadEnded] && !self[kReadStopped])))
    handle.ref();
  else
    handle.unref();
}

// A program may close the handle itself (node's handle.close()): the socket is not told, and its
// next write fails with EBADF.
function closeHandle(callback) {
  var self = this.data;
  this.data = null;
  if (self && self._handle === this)
    self[kHandleClosed] = true;
  this.terminate();
  if (typeof callback === "function")
    nextTick(callback);
}

// The bytes a handle holds that the system has not taken yet, under node's name for them.
var writeQueueSizeAccessor = {
  __proto__: null,
  get() {
    return this.bufferedAmount;
  },
  configurable: true,
};

function equipHandle(handle) {
  handle.close = closeHandle;
  ObjectDefineProperty(handle, "writeQueueSize", writeQueueSizeAccessor);
  // A TCP connection's ends in the form of node's handle (a pipe's has neither call).
  if (handle.localFamily !== @undefined) {
    ObjectDefineProperty(handle, "getsockname", { __proto__: null, value: handleSockName, writable: true, configurable: true });
    ObjectDefineProperty(handle, "getpeername", { __proto__: null, value: handlePeerName, writable: true, configurable: true });
  }
}

// getsockname(out) and getpeername(out) fill `out` with { address, family, port } and answer 0, or
// a negative errno when that end is not known (EBADF closed, ENOTCONN no peer).
function handleSockName(out) {
  var address = this.localAddress;
  if (address === @undefined)
    return -9;
  out.address = address;
  out.family = this.localFamily;
  out.port = this.localPort;
  return 0;
}

function handlePeerName(out) {
  var address = this.remoteAddress;
  if (address === @undefined)
    return -107;
  out.address = address;
  out.family = this.remoteFamily;
  out.port = this.remotePort;
  return 0;
}

// The idle timer of setTimeout: a script timer, refreshed by every read and write.
function refreshTimer(self) {
  var timer = self[kTimer];
  if (timer && !self[kTimerIdle])
    timer.refresh();
}

// The local address a connect binds to for a remote end of the family (node's defaults when
// only a port was asked for).
function localAddressFor(local, family) {
  return local.address || (family === 6 ? "::" : "0.0.0.0");
}

function afterConnect(self, status, syscall) {
  if (self.destroyed)
    return;
  self.connecting = false;
  if (status === 0) {
    if (self[kPerfConnect] && sharedWithHttp().hasObserver("net"))
      sharedWithHttp().stopPerf(self, kPerfConnect);
    var wishes = self[kWishes];
    var handle = self._handle;
    var target = self[kConnectingHandle] || handle;
    self[kConnectingHandle] = null;
    if (target !== handle)
      target.handle = handle;
    if (wishes.noDelay)
      target.setNoDelay(true);
    if (wishes.keepAlive)
      target.setKeepAlive(true, wishes.keepAliveDelay);
    if (target !== handle) {
      target.handle = null;
      var kConsumerWaiting = sharedWithHttp().kConsumerWaiting;
      var parser = target[kConsumerWaiting];
      if (parser) {
        target[kConsumerWaiting] = null;
        parser.consume(handle);
      }
    }
    // A read asked for while connecting (a 'readable' listener's) starts now.
    if ((self.readableFlowing === false || self.isPaused()) && !self._readableState.reading) {
      handle.pause();
      self[kReadStopped] = self.isPaused();
    }
    updateHold(self);
    self.emit("connect");
    self.emit("ready");
    if (self.readableFlowing !== false && !self.isPaused())
      self.read(0);
    return;
  }
  var address = self._host || self._path;
  var local = self._path ? null : self[kLocalEnd];
  var error;
  if (self._path)
    error = lazyUtil()._exceptionWithHostPort(status, "connect", self._path);
  else if (local && syscall === "bind")
    error = exceptionWithHostPort(status, "bind", localAddressFor(local, isIP(address)), local.port);
  else
    error = connectFailure(status, address, self._port, local);
  self.emit("connectionAttemptFailed", address, self._port, isIP(address) || 4, error);
  self.destroy(error);
}

// Socket --------------------------------------------------------------------------------------

function SocketInit(options) {
  if (typeof options === "number")
    options = { fd: options };
  else
    options = options ? { ...options } : {};
  for (var key of ["objectMode", "readableObjectMode", "writableObjectMode"]) {
    if (options[key])
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, `options.${key}`, options[key], "is not supported");
  }
  if (options.keepAliveInitialDelay !== @undefined) {
    validateNumber(options.keepAliveInitialDelay, "options.keepAliveInitialDelay");
    if (options.keepAliveInitialDelay < 0)
      options.keepAliveInitialDelay = 0;
  }
  var handle = options.handle;
  options.allowHalfOpen = Boolean(options.allowHalfOpen);
  options.emitClose = false;
  options.autoDestroy = true;
  options.decodeStrings = false;
  var signal = options.signal;
  // The socket takes the signal itself (the stream would add a second listener).
  options.signal = @undefined;
  Duplex.@call(this, options);
  this[kAsyncContext] = getAsyncContext();
  this.on("end", onReadableStreamEnd);
  this.connecting = false;
  this._hadError = false;
  this._handle = null;
  this._host = null;
  this._port = @undefined;
  this._path = null;
  this.bytesRead = 0;
  this[kBytesWritten] = 0;
  this[kPendingWrite] = null;
  this[kQueuedAtTimeout] = 0;
  this[kHeldBytes] = 0;
  this[kTimer] = null;
  this[kTimeoutMs] = @undefined;
  this[kTimerMs] = 0;
  this[kTimerIdle] = false;
  this[kClosed] = false;
  this[kServer] = null;
  this.server = null;
  this._server = null;
  this[kWishes] = { noDelay: Boolean(options.noDelay), keepAlive: Boolean(options.keepAlive), keepAliveDelay: ~~((options.keepAliveInitialDelay || 0) / 1000), unref: false };
  if (options.blockList !== @undefined) {
    if (!(options.blockList instanceof BlockList))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.blockList", "net.BlockList", options.blockList);
    this[kBlockList] = options.blockList;
  }
  if (options.onread !== @undefined && options.onread !== null) {
    if (typeof options.onread !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.onread", "object", options.onread);
    if (typeof options.onread.callback !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.onread.callback", "function", options.onread.callback);
    // As in node, a buffer that is neither bytes nor a function leaves reading as usual.
    if (options.onread.buffer instanceof Uint8Array || typeof options.onread.buffer === "function")
      this._onread = options.onread;
  }
  if (handle) {
    this._handle = handle;
    this[kOpened] = true;
    trackHandle(this);
    if (options.pauseOnConnect) {
      this.pause();
    } else if (isForeignHandle(handle) && options.readable !== false && !options.manualStart) {
      // As node starts a given handle's reads at once.
      this.read(0);
    }
  } else if (options.fd !== @undefined) {
    validateInt32(options.fd, "fd", 0);
    var self = this;
    this.connecting = true;
    nativeConnect({ fd: options.fd, data: this, socket: connectHandlers, allowHalfOpen: options.allowHalfOpen }).catch(() => {});
  }
  if (signal) {
    validateAbortSignal(signal, "signal");
    var socket = this;
    var abort = () => socket.destroy(new (require("internal:errors").AbortError)(@undefined, { cause: signal.reason }));
    if (signal.aborted)
      nextTick(abort);
    else
      signal.addEventListener("abort", abort, { once: true });
  }
}

// A socket that is not half-open ends its side once the peer's end arrives: a write after that
// fails with EPIPE, as in node, rather than the stream's generic "write after end".
function writeAfterFIN(chunk, encoding, cb) {
  if (!this.writableEnded)
    return Duplex.prototype.write.@call(this, chunk, encoding, cb);
  if (typeof encoding === "function")
    cb = encoding;
  var error = nodeError(Error, "EPIPE", "This socket has been ended by the other party");
  if (typeof cb === "function")
    nextTick(cb, error);
  this.destroy(error);
  return false;
}

function onReadableStreamEnd() {
  if (!this.allowHalfOpen)
    this.write = writeAfterFIN;
}

var Socket = require("internal:shared").constructorFor("Socket", "options", SocketInit, 28, true);
ObjectSetPrototypeOf(Socket.prototype, Duplex.prototype);
ObjectSetPrototypeOf(Socket, Duplex);

Socket.prototype._unrefTimer = function _unrefTimer() {
  refreshTimer(this);
};

// The idle timer's expiry (a program may wrap it, as in node): a write whose queue shrank since the
// last look is activity, so the timer starts again instead of 'timeout'. A queue that stood still
// is a reader that stopped reading: that times out.
Socket.prototype._onTimeout = function _onTimeout() {
  var handle = this._handle;
  var queued = handle ? handle.bufferedAmount | 0 : 0;
  var seen = this[kQueuedAtTimeout];
  this[kQueuedAtTimeout] = queued;
  if (queued > 0 && queued !== seen) {
    refreshTimer(this);
    return;
  }
  this.emit("timeout");
};

Socket.prototype.connect = function connect(...args) {
  var normalized;
  if (Array.isArray(args[0]) && args[0][kNormalized])
    normalized = args[0];
  else
    normalized = _normalizeArgs(args);
  var options = normalized[0];
  var cb = normalized[1];
  if (this.write !== Socket.prototype.write)
    this.write = Socket.prototype.write;
  if (this.destroyed) {
    this._handle = null;
    this[kPeerName] = this[kSockName] = @undefined;
    this._undestroy();
    this._readableState.reading = false;
    this[kClosed] = false;
  }
  if (cb !== null)
    this.once("connect", cb);
  var path = options.path;
  var pipe = !!path;
  if (options.port === @undefined && path == null)
    throw @makeErrorWithCode(ERR_MISSING_ARGS, ["options", "port", "path"]);
  if (pipe) {
    validateString(path, "options.path");
  }
  if (options.timeout)
    this.setTimeout(options.timeout);
  this.connecting = true;
  this[kOpened] = true;
  // A connect while one is under way goes on the same handle, which refuses it (EALREADY).
  var underway = this.connecting && !this.destroyed && this._handle instanceof ConnectingHandle;
  if (!this[kTLS] && !connectedHandle(this) && !underway)
    this._handle = this[kConnectingHandle] = new ConnectingHandle();
  if (this[kAsyncRecord] === @undefined)
    recordSocketHandle(this, pipe, !!this[kTLS]);
  trackHandle(this);
  if (pipe) {
    this._path = path;
    startNativeConnect(this, { unix: path });
  } else {
    lookupAndConnect(this, options);
  }
  return this;
};

// A connect's failure as node words it: the local end it was bound to named when a port was asked.
function connectFailure(status, address, port, local) {
  if (!local || !local.port)
    return exceptionWithHostPort(status, "connect", address, port);
  var localAddress = localAddressFor(local, isIP(address));
  var error = exceptionWithHostPort(status, "connect", address, port, `${localAddress}:${local.port}`);
  error.localAddress = localAddress;
  error.localPort = local.port;
  return error;
}

// Asks the native connect to bind first, when the options named a local end.
function bindLocalEnd(target, local, family) {
  if (!local)
    return;
  target.@localAddress = localAddressFor(local, family);
  target.@localPort = local.port;
}

// A socket asked to connect again while connected keeps its handle and reports a connect again,
// as node's does (the system takes a connect of a connected socket as done); a new handle in its
// place would leave the first one open for good.
function connectedHandle(self) {
  var handle = self._handle;
  return !!handle && !(handle instanceof ConnectingHandle);
}

function reportConnectedAgain(self) {
  if (!self.connecting)
    return;
  self.connecting = false;
  self.emit("connect");
  self.emit("ready");
}

function startNativeConnect(self, target) {
  if (!self[kTLS] && connectedHandle(self)) {
    nextTick(reportConnectedAgain, self);
    return;
  }
  var pending = self._handle;
  if (!self[kTLS] && target.unix === @undefined && pending instanceof ConnectingHandle) {
    if (pending[kConnectStarted]) {
      // The system bound the first attempt's local end: node names it as " - Local (address:port)".
      var underway = pending[kUnderway];
      var local = underway && underway.localAddress !== @undefined ? underway.localAddress + ":" + underway.localPort : @undefined;
      self.destroy(exceptionWithHostPort(-114, "connect", target.hostname, target.port, local));
      return;
    }
    pending[kConnectStarted] = true;
  }
  target.data = self;
  target.socket = connectHandlers;
  target.allowHalfOpen = self.allowHalfOpen;
  if (target.unix === @undefined && self[kLocalEnd])
    bindLocalEnd(target, self[kLocalEnd], isIP(target.hostname));
  if (target.unix === @undefined) {
    startConnectPerf(self, target.hostname, target.port);
    // Each attempt at an address is told, the single one too, as in node.
    self.emit("connectionAttempt", target.hostname, target.port, isIP(target.hostname));
  }
  var pipe = target.unix !== @undefined;
  self[kConnectRecord] = newAsyncRecord(pipe ? "PIPECONNECTWRAP" : "TCPCONNECTWRAP", pipe ? new PipeConnectWrap() : new TCPConnectWrap(),
    self[kTransportRecord] ?? self[kAsyncRecord]);
  if (self[kTLS])
    target.tls = { ...self[kTLS], serverName: self[kTLS].servername || self[kTLS].serverName || (isIP(self._host || "") ? @undefined : self._host), [kTLS]: true };
  try {
    nativeConnect(target).catch(() => {});
  } catch (error) {
    nextTick(() => self.destroy(error));
  }
}

function connectErrorNT(self, error) {
  self.connecting = false;
  self.destroy(error);
}

function lookupAndConnect(self, options) {
  var { localAddress, localPort } = options;
  var host = options.host || "localhost";
  var port = options.port;
  if (localAddress && !isIP(localAddress))
    throw @makeErrorWithCode(ERR_INVALID_IP_ADDRESS, localAddress);
  if (localPort)
    validateNumber(localPort, "options.localPort");
  self[kLocalEnd] = localAddress || localPort ? { address: localAddress, port: localPort } : null;
  if (typeof port !== "undefined") {
    if (typeof port !== "number" && typeof port !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.port", ["number", "string"], port);
    port = validatePort(port);
  }
  port |= 0;
  var familySelection = familySelectionOf(options);
  // The default lookup takes names only; one of the program's own is given what the options hold.
  if (typeof host !== "string" && options.lookup == null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "hostname", "string", host);
  self._host = host;
  self._port = port;
  var family = isIP(host);
  if (family) {
    triggeredBy(self[kAsyncRecord], nextTick, () => {
      if (!self.connecting)
        return;
      if (self[kBlockList] && self[kBlockList].check(host, family === 6 ? "ipv6" : "ipv4")) {
        self.destroy(nodeError(Error, "ERR_IP_BLOCKED", `IP(${host}) is blocked by net.BlockList`));
        return;
      }
      startNativeConnect(self, { hostname: host, port });
    });
    return;
  }
  var lookup = options.lookup;
  if (lookup != null)
    validateFunction(lookup, "options.lookup");
  var dnsFamily = options.family === "IPv4" ? 4 : options.family === "IPv6" ? 6 : (options.family | 0);
  if (!lookup)
    lookup = require("node:dns").lookup;
  // The family as the caller gave it (undefined when none), as node hands it to the lookup.
  var lookupOptions = { family: options.family === "IPv4" ? 4 : options.family === "IPv6" ? 6 : options.family, hints: options.hints || 0 };
  if (dnsFamily !== 4 && dnsFamily !== 6 && lookupOptions.hints === 0)
    lookupOptions.hints = require("node:dns").ADDRCONFIG;
  var selectFamily = dnsFamily !== 4 && dnsFamily !== 6 && !localAddress && familySelection.enabled;
  if (selectFamily && !self[kTLS]) {
    lookupOptions.all = true;
    lookupAndConnectMultiple(self, lookup, host, options, lookupOptions, port, familySelection.attemptTimeout);
    return;
  }
  // A TLS socket connects to one address (its session is set up with the connect): the first of
  // all the lookup gives.
  if (selectFamily)
    lookupOptions.all = true;
  triggeredBy(self[kAsyncRecord], lookup, host, lookupOptions, (error, ip, addressType) => {
    if (selectFamily && !error && Array.isArray(ip)) {
      if (ip.length === 0)
        error = nodeError(Error, "ENOTFOUND", `getaddrinfo ENOTFOUND ${host}`);
      else
        ({ address: ip, family: addressType } = ip[0]);
    }
    self.emit("lookup", error, ip, addressType, host);
    if (!self.connecting)
      return;
    if (error) {
      nextTick(connectErrorNT, self, error);
      return;
    }
    if (!isIP(ip)) {
      nextTick(connectErrorNT, self, @makeErrorWithCode(ERR_INVALID_IP_ADDRESS, ip));
      return;
    }
    if (addressType !== 4 && addressType !== 6) {
      nextTick(connectErrorNT, self, @makeErrorWithCode(ERR_INVALID_ADDRESS_FAMILY, addressType, options.host, options.port));
      return;
    }
    if (self[kBlockList] && self[kBlockList].check(ip, addressType === 6 ? "ipv6" : "ipv4")) {
      self.destroy(nodeError(Error, "ERR_IP_BLOCKED", `IP(${ip}) is blocked by net.BlockList`));
      return;
    }
    self._host = ip;
    startNativeConnect(self, { hostname: ip, port });
  });
}

// A handle a user put in place (a test's stand-in) may lack our reading calls.
// A handle given to the constructor in node's own form (readStart, readStop, close), as node's
// tests and stream wrappers make them, is driven through those.
function isForeignHandle(handle) {
  return typeof handle.terminate !== "function" && typeof handle.resume !== "function" && !(handle instanceof ConnectingHandle);
}

function startReading(self) {
  var handle = self._handle;
  if (handle && !self.connecting && isForeignHandle(handle)) {
    if (typeof handle.readStart === "function" && !handle.reading) {
      handle.reading = true;
      var status = handle.readStart();
      if (status)
        self.destroy(lazyUtil()._errnoException(status, "read"));
    }
    return;
  }
  if (handle && !self.connecting && typeof handle.resume === "function") {
    handle.resume();
    if (self[kReadStopped]) {
      self[kReadStopped] = false;
      updateHold(self);
    }
  }
}

// Every address of a host name, the families alternating (the first answer's family first): an
// attempt that has not connected within `timeout` ms gives way to the next one, as node does.
function lookupAndConnectMultiple(self, lookup, host, options, lookupOptions, port, timeout) {
  triggeredBy(self[kAsyncRecord], lookup, host, lookupOptions, (error, addresses) => {
    if (!self.connecting)
      return;
    if (error) {
      self.emit("lookup", error, @undefined, @undefined, host);
      nextTick(connectErrorNT, self, error);
      return;
    }
    var valid = [[], []];
    var seen = [[], []];
    var order;
    for (var i = 0; i < addresses.length; i++) {
      var { address: ip, family: addressType } = addresses[i];
      self.emit("lookup", error, ip, addressType, host);
      if (!self.connecting)
        return;
      var usable = (addressType === 4 || addressType === 6) && isIP(ip) !== 0;
      if (usable) {
        order ??= addressType === 6 ? { 6: 0, 4: 1 } : { 4: 0, 6: 1 };
        var slot = order[addressType];
        if (!seen[slot].includes(ip)) {
          valid[slot].push(addresses[i]);
          seen[slot].push(ip);
        }
      }
    }
    if (!valid[0].length && !valid[1].length) {
      var first = addresses[0] || {};
      if (!isIP(first.address))
        nextTick(connectErrorNT, self, @makeErrorWithCode(ERR_INVALID_IP_ADDRESS, first.address));
      else if (first.family !== 4 && first.family !== 6)
        nextTick(connectErrorNT, self, @makeErrorWithCode(ERR_INVALID_ADDRESS_FAMILY, first.family, options.host, options.port));
      return;
    }
    var toAttempt = [];
    for (var j = 0; j < valid[0].length || j < valid[1].length; j++) {
      if (j < valid[0].length)
        toAttempt.push(valid[0][j]);
      if (j < valid[1].length)
        toAttempt.push(valid[1][j]);
    }
    self._host = toAttempt[0].address;
    if (toAttempt.length === 1) {
      if (self[kBlockList] && self[kBlockList].check(self._host, toAttempt[0].family === 6 ? "ipv6" : "ipv4")) {
        self.destroy(@makeErrorWithCode(ERR_IP_BLOCKED, self._host));
        return;
      }
      startNativeConnect(self, { hostname: self._host, port });
      return;
    }
    self.autoSelectFamilyAttemptedAddresses = [];
    var context = { socket: self, addresses: toAttempt, current: 0, port, timeout, timer: null, attempt: null, errors: [] };
    self[kConnectContext] = context;
    attemptNextAddress(context);
  });
}

// The attempts have all failed, or one was cancelled: the socket fails with every attempt's error
// (a timeout when none came back with one).
function endAttempts(context) {
  var self = context.socket;
  self[kConnectContext] = null;
  var errors = context.errors;
  if (errors.length === 0) {
    self.destroy(@makeErrorWithCode(ERR_SOCKET_CONNECTION_TIMEOUT));
    return;
  }
  var failure = new AggregateError(errors, "");
  failure.code = errors[0].code;
  self.destroy(failure);
}

// Starts the attempt at the next address; each but the last has the attempt timeout to connect.
function attemptNextAddress(context) {
  timersClearTimeout(context.timer);
  context.timer = null;
  var self = context.socket;
  if (!self.connecting)
    return;
  if (context.current >= context.addresses.length) {
    endAttempts(context);
    return;
  }
  var { address, family } = context.addresses[context.current];
  var isLast = ++context.current === context.addresses.length;
  var port = context.port;
  self.emit("connectionAttempt", address, port, family);
  self.autoSelectFamilyAttemptedAddresses.push(`${address}:${port}`);
  if (self[kBlockList]?.check(address, family === 6 ? "ipv6" : "ipv4")) {
    context.errors.push(@makeErrorWithCode(ERR_IP_BLOCKED, address));
    attemptNextAddress(context);
    return;
  }
  var attempt = { context, address, port, family, handle: null, abandoned: false };
  attempt[kAsyncContext] = self[kAsyncContext];
  attempt[kConnectRecord] = newAsyncRecord("TCPCONNECTWRAP", new TCPConnectWrap(), self[kTransportRecord] ?? self[kAsyncRecord]);
  context.attempt = attempt;
  var target = { hostname: address, port, data: attempt, socket: attemptHandlers, allowHalfOpen: self.allowHalfOpen };
  // Several attempts bind only a chosen port (a chosen address picks one family, and one attempt).
  var local = self[kLocalEnd];
  bindLocalEnd(target, local && local.port ? { address: @undefined, port: local.port } : null, family);
  try {
    nativeConnect(target).catch(noop);
  } catch (error) {
    context.errors.push(error);
    attemptNextAddress(context);
    return;
  }
  if (!isLast && !attempt.abandoned && context.attempt === attempt)
    context.timer = timersSetTimeout(attemptTimedOut, context.timeout, attempt);
}

// Gives up an attempt: its connection, should it still open, is closed unused.
function abandonAttempt(attempt) {
  attempt.abandoned = true;
  var handle = attempt.handle;
  if (handle) {
    attempt.handle = null;
    handle.data = null;
    handle.terminate();
  }
}

function attemptTimedOut(attempt) {
  var context = attempt.context;
  var self = context.socket;
  context.timer = null;
  self.emit("connectionAttemptTimeout", attempt.address, attempt.port, attempt.family);
  context.errors.push(exceptionWithHostPort(-110, "connect", attempt.address, attempt.port));
  abandonAttempt(attempt);
  attemptNextAddress(context);
}

function onAttemptConnecting(handle) {
  var attempt = handle.data;
  if (attempt && !attempt.abandoned)
    attempt.handle = handle;
}

function onAttemptOpen(handle) {
  var attempt = handle.data;
  if (!attempt)
    return;
  var context = attempt.context;
  var self = context.socket;
  attempt.handle = null;
  if (attempt.abandoned || context.attempt !== attempt || !self.connecting) {
    handle.data = null;
    handle.terminate();
    return;
  }
  timersClearTimeout(context.timer);
  context.timer = null;
  self[kConnectContext] = null;
  self._host = attempt.address;
  startConnectPerf(self, attempt.address, attempt.port);
  handle.data = self;
  self._handle = handle;
  equipHandle(handle);
  afterConnect(self, 0);
}

function onAttemptConnectError(handle, error) {
  var attempt = handle.data;
  if (!attempt || attempt.abandoned)
    return;
  attempt.handle = null;
  attempt.abandoned = true;
  var context = attempt.context;
  if (context.attempt !== attempt)
    return;
  var self = context.socket;
  var errno = error.errno || -111;
  var local = self[kLocalEnd];
  var failure = error.syscall === "bind"
    ? exceptionWithHostPort(errno, "bind", localAddressFor({}, attempt.family), local.port)
    : connectFailure(errno, attempt.address, attempt.port, local && local.port ? { port: local.port } : null);
  context.errors.push(failure);
  self.emit("connectionAttemptFailed", attempt.address, attempt.port, attempt.family, failure);
  // A cancelled attempt (ECANCELED) is the socket's connect given up, not one address failing.
  if (errno === -125) {
    timersClearTimeout(context.timer);
    context.timer = null;
    if (self.connecting)
      endAttempts(context);
  } else {
    attemptNextAddress(context);
  }
}

Socket.prototype._read = function _read(n) {
  startReading(this);
};

Socket.prototype.pause = function pause() {
  var handle = this._handle;
  // A handle in node's form keeps reading while the stream is paused, as node's does: the stream
  // buffers what comes.
  if (handle && !this.connecting && !isForeignHandle(handle) && typeof handle.pause === "function") {
    handle.pause();
    if (!this[kReadStopped]) {
      this[kReadStopped] = true;
      updateHold(this);
    }
  }
  return Duplex.prototype.pause.@call(this);
};

Socket.prototype.resume = function resume() {
  startReading(this);
  return Duplex.prototype.resume.@call(this);
};

Socket.prototype.read = function read(n) {
  return Duplex.prototype.read.@call(this, n);
};

Socket.prototype._write = function _write(chunk, encoding, cb) {
  if (this.connecting) {
    var self = this;
    var held = typeof chunk === "string" ? Buffer.byteLength(chunk, encoding) : chunk.length;
    this[kHeldBytes] += held;
    var onClose = () => {
      self[kHeldBytes] -= held;
      cb(@makeErrorWithCode(ERR_SOCKET_CLOSED_BEFORE_CONNECTION));
    };
    this.once("connect", () => {
      self.off("close", onClose);
      self[kHeldBytes] -= held;
      self._write(chunk, encoding, cb);
    });
    this.once("close", onClose);
    return;
  }
  var handle = this._handle;
  if (!handle) {
    cb(@makeErrorWithCode(ERR_SOCKET_CLOSED));
    return;
  }
  if (this[kHandleClosed]) {
    cb(lazyUtil()._errnoException(-9, "write"));
    return;
  }
  refreshTimer(this);
  var flushed;
  try {
    flushed = handle.@write(chunk, encoding);
  } catch (error) {
    // A chunk the handle cannot take (one whose buffer was transferred while it waited in the
    // queue) fails its write: thrown here, it would escape from whichever event began the write.
    cb(error);
    return;
  }
  afterHandleWrite(this, flushed, cb);
};

function afterHandleWrite(self, flushed, cb) {
  // A TLS session's write is a request even when its encrypted bytes went out at once: it
  // completes at the next immediates, before the script's own, as node's does.
  if (flushed && self.encrypted) {
    var record = newAsyncRecord("WRITEWRAP", new WriteWrap(), self[kAsyncRecord]);
    if (record !== @undefined)
      asyncResources.internal(queueFirstImmediate, asyncResources.run, record, cb, @undefined, null);
    else
      queueFirstImmediate(cb, null);
    return;
  }
  if (flushed)
    cb(null);
  else if (self[kPendingWrite])
    cb(new Error("overlapping _write()"));
  else {
    self[kPendingWrite] = cb;
    self[kWriteRecord] = newAsyncRecord("WRITEWRAP", new WriteWrap(), self[kAsyncRecord]);
    updateHold(self);
  }
}

// The queued chunks go to a native handle as they are: it gathers them into one write. Handles
// made in script (TLS over a stream) take one joined buffer.
Socket.prototype._writev = function _writev(chunks, cb) {
  var handle = this._handle;
  if (this.connecting || !handle || this[kHandleClosed] || handle.@writev === @undefined) {
    var list = new Array(chunks.length);
    for (var i = 0; i < chunks.length; i++) {
      var { chunk, encoding } = chunks[i];
      list[i] = typeof chunk === "string" ? Buffer.from(chunk, encoding) : chunk;
    }
    this._write(Buffer.concat(list), "buffer", cb);
    return;
  }
  refreshTimer(this);
  var flushed;
  try {
    flushed = handle.@writev(chunks);
  } catch (error) {
    cb(error);
    return;
  }
  afterHandleWrite(this, flushed, cb);
};

Socket.prototype._final = function _final(cb) {
  // A socket not connected yet ends once it has: an end() before connect() is kept for it. (A
  // TLS session over another stream has no handle of its own and is not waiting for one.)
  if (this.connecting || (!this._handle && !this[kOpened] && !this.destroyed && !this.encrypted)) {
    this.once("connect", () => this._final(cb));
    return;
  }
  var handle = this._handle;
  if (!handle) {
    cb();
    return;
  }
  var record = newAsyncRecord("SHUTDOWNWRAP", new ShutdownWrap(), this[kAsyncRecord]);
  // A plain connection's shutdown completes as an I/O event, once the system took it, as node's
  // request does: what the loop reads meanwhile ('data' on other sockets) comes first.
  if (handle.@end(@undefined, @undefined, onShutdownDone) === "pending") {
    this[kShutdownRequest] = { cb, record };
    return;
  }
  if (record !== @undefined)
    asyncResources.runSoon(record, cb);
  else
    nextTick(cb);
};

function onShutdownDone(handle) {
  var self = handle.data;
  var request = self && self[kShutdownRequest];
  if (!request)
    return;
  self[kShutdownRequest] = null;
  if (request.record !== @undefined) {
    asyncResources.run(request.record, request.cb, @undefined);
  } else {
    request.cb();
  }
}

function emitCloseNT(self, hadError) {
  untrackHandle(self);
  self.emit("close", hadError);
}

// The handle's close callback, its last one: the record ends with it.
function emitCloseOfRecord(self, hadError) {
  var record = self[kAsyncRecord];
  self[kAsyncRecord] = @undefined;
  asyncResources.run(record, emitCloseNT, @undefined, self, hadError);
  asyncResources.destroy(record);
  var transport = self[kTransportRecord];
  if (transport !== @undefined) {
    self[kTransportRecord] = @undefined;
    asyncResources.destroy(transport);
  }
}

Socket.prototype._destroy = function _destroy(error, cb) {
  var timer = this[kTimer];
  if (timer) {
    timersClearTimeout(timer);
    this[kTimer] = null;
  }
  this.connecting = false;
  var context = this[kConnectContext];
  if (context) {
    this[kConnectContext] = null;
    timersClearTimeout(context.timer);
    context.timer = null;
    if (context.attempt)
      abandonAttempt(context.attempt);
  }
  var handle = this._handle;
  // A socket that never had a handle reports its close without the error flag, as node's does.
  var hadError = this[kOpened] ? !!error : @undefined;
  // A write a TLS session held for its handshake never reaches the peer: cancelled, as in node.
  // Any other write in flight completes without an error just before 'close', as node's handle
  // reports its cancelled writes on a destroyed stream: the callbacks gathered with it (node:http's
  // 'finish' after a client left mid-body) are called, and the buffered writes after it fail.
  var held = this[kPendingWrite];
  if (held) {
    this[kPendingWrite] = null;
    if (this[kWriteRecord] !== @undefined) {
      asyncResources.destroy(this[kWriteRecord]);
      this[kWriteRecord] = @undefined;
    }
    if (this.encrypted && !this._cleartextReady)
      held(lazyUtil()._errnoException(-125, "write"));
    else
      queueCloseCallback(held, null);
  }
  this[kConnectingHandle] = null;
  // A shutdown still under way is cancelled with the handle: its callback is not called.
  var shutdown = this[kShutdownRequest];
  if (shutdown) {
    this[kShutdownRequest] = null;
    if (shutdown.record !== @undefined)
      asyncResources.destroy(shutdown.record);
  }
  // A handle in node's form tells of its close itself, as node's handles do: 'close' comes from
  // its callback.
  var closingForeign = false;
  if (handle) {
    this._handle = null;
    // (A socket destroyed while it connects has no connection yet: one that opens later is closed then.)
    if (isForeignHandle(handle)) {
      if (typeof handle.close === "function") {
        closingForeign = true;
        var self = this;
        handle.close(() => emitCloseNT(self, hadError));
      }
    } else if (!(handle instanceof ConnectingHandle)) {
      this[kBytesWritten] = handle.bytesWritten;
      // A destroyed socket no longer holds the process, as in node: a TLS session's close, which
      // waits for the peer to answer its close_notify, goes on without keeping the loop alive.
      handle.unref();
      if (this.resetAndDestroyed)
        handle.@close();
      else
        handle.terminate();
    }
  }
  cb(error);
  // With no handle to close, the close comes on the next tick, as in node.
  if (closingForeign)
    ;
  else if (!this[kOpened])
    nextTick(emitCloseNT, this, hadError);
  else
    queueCloseCallback(this[kAsyncRecord] !== @undefined ? emitCloseOfRecord : emitCloseNT, this, hadError);
  var server = this[kServer];
  if (server) {
    this[kServer] = null;
    server._connections--;
    if (server._emitCloseIfDrained)
      server._emitCloseIfDrained();
  }
};

Socket.prototype.destroySoon = function destroySoon() {
  if (this.writable)
    this.end();
  if (this.writableFinished)
    this.destroy();
  else
    this.once("finish", this.destroy);
};

Socket.prototype.resetAndDestroy = function resetAndDestroy() {
  if (this._handle || this.connecting) {
    if (this.connecting) {
      this.once("connect", () => this.resetAndDestroy());
    } else {
      this.resetAndDestroyed = true;
      this.destroy();
    }
  } else {
    this.destroy(@makeErrorWithCode(ERR_SOCKET_CLOSED));
  }
  return this;
};

Socket.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (this.destroyed)
    return this;
  // A duration past the timers' range is cut to the longest one (with a warning), as node does.
  var duration = sharedWithHttp().getTimerDuration(msecs, "msecs");
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  var timer = this[kTimer];
  this[kTimeoutMs] = msecs;
  msecs = duration;
  if (msecs === 0) {
    // A keep-alive connection sets its timer after each answer and clears it at the next request:
    // the timer stays, idle, and the next one of the same length refreshes it instead.
    if (timer)
      this[kTimerIdle] = true;
    if (callback !== @undefined)
      this.removeListener("timeout", callback);
    return this;
  }
  if (timer && this[kTimerMs] === msecs) {
    this[kTimerIdle] = false;
    timer.refresh();
    if (callback !== @undefined)
      this.once("timeout", callback);
    return this;
  }
  if (timer) {
    timersClearTimeout(timer);
    this[kTimer] = null;
  }
  var self = this;
  timer = timersSetTimeout(() => {
    if (!self.destroyed && !self[kTimerIdle])
      self._onTimeout();
  }, msecs);
  timer.unref();
  this[kTimer] = timer;
  this[kTimerMs] = msecs;
  this[kTimerIdle] = false;
  if (callback !== @undefined)
    this.once("timeout", callback);
  return this;
};

// A plain value in node: setTimeout sets it, and a program may overwrite it (the timer stays).
ObjectDefineProperty(Socket.prototype, "timeout", {
  __proto__: null,
  get() {
    return this[kTimeoutMs];
  },
  set(value) {
    this[kTimeoutMs] = value;
  },
  configurable: true,
});

Socket.prototype.setNoDelay = function setNoDelay(enable) {
  enable = enable === @undefined ? true : Boolean(enable);
  var wishes = this[kWishes];
  if (!this._handle || this.connecting) {
    wishes.noDelay = enable;
    return this;
  }
  // A handle given by the program may lack the method: then there is nothing to set.
  if (this._handle.setNoDelay && enable !== wishes.noDelay) {
    wishes.noDelay = enable;
    this._handle.setNoDelay(enable);
  }
  return this;
};

Socket.prototype.setKeepAlive = function setKeepAlive(enable, initialDelayMsecs) {
  enable = Boolean(enable);
  var delay = ~~((initialDelayMsecs || 0) / 1000);
  var wishes = this[kWishes];
  if (!this._handle || this.connecting) {
    wishes.keepAlive = enable;
    wishes.keepAliveDelay = delay;
    return this;
  }
  if (this._handle.setKeepAlive && (enable !== wishes.keepAlive || (enable && delay !== wishes.keepAliveDelay))) {
    wishes.keepAlive = enable;
    wishes.keepAliveDelay = delay;
    this._handle.setKeepAlive(enable, delay);
  }
  return this;
};

Socket.prototype.address = function address() {
  var handle = this._handle;
  if (!handle || this.connecting)
    return {};
  var localAddress = handle.localAddress;
  // A pipe's end has no address of its own to report (the server's address names the path).
  if (localAddress === @undefined)
    return {};
  return { address: localAddress, family: handle.localFamily, port: handle.localPort };
};

Socket.prototype.ref = function ref() {
  this[kWishes].unref = false;
  var handle = this._handle;
  if (handle && isForeignHandle(handle) && typeof handle.ref === "function")
    handle.ref();
  updateHold(this);
  return this;
};

Socket.prototype.unref = function unref() {
  this[kWishes].unref = true;
  var handle = this._handle;
  if (handle && isForeignHandle(handle) && typeof handle.unref === "function")
    handle.unref();
  updateHold(this);
  return this;
};

Socket.prototype.getPeerCertificate = function getPeerCertificate() {
  return null;
};

function defineGetter(name, get) {
  ObjectDefineProperty(Socket.prototype, name, { __proto__: null, get, configurable: true, enumerable: false });
}

// The ends, as node reads them: once known, the peer's address is kept for the socket's life, so
// a closed socket still names the peer it had (the first read after the connection keeps it); its
// own end is known only while it has its handle.
var kPeerName = Symbol("kPeerName");
var kSockName = Symbol("kSockName");
function endOf(self, cache, field, prefix) {
  var handle = self._handle;
  var known = self[cache];
  if (known && (handle || cache === kPeerName))
    return known[field];
  if (!handle || self.connecting)
    return @undefined;
  var address = handle[prefix + "Address"];
  if (address === @undefined)
    return @undefined;
  known = self[cache] = { address, port: handle[prefix + "Port"], family: handle[prefix + "Family"] };
  return known[field];
}
defineGetter("remoteAddress", function () {
  return endOf(this, kPeerName, "address", "remote");
});
defineGetter("remotePort", function () {
  return endOf(this, kPeerName, "port", "remote");
});
defineGetter("remoteFamily", function () {
  return endOf(this, kPeerName, "family", "remote");
});
defineGetter("localAddress", function () {
  return endOf(this, kSockName, "address", "local");
});
defineGetter("localPort", function () {
  return endOf(this, kSockName, "port", "local");
});
defineGetter("localFamily", function () {
  return endOf(this, kSockName, "family", "local");
});
defineGetter("bytesWritten", function () {
  // Nothing to count on a prototype or a stream that never had its writable state.
  if (!this._writableState)
    return @undefined;
  var handle = this._handle;
  return (handle ? handle.bytesWritten : this[kBytesWritten]) + pendingBytes(this);
});
defineGetter("pending", function () {
  return !this._handle || this.connecting;
});
defineGetter("readyState", function () {
  if (this.connecting)
    return "opening";
  if (this.readable && this.writable)
    return "open";
  if (this.readable && !this.writable)
    return "readOnly";
  if (!this.readable && this.writable)
    return "writeOnly";
  return "closed";
});
defineGetter("bufferSize", function () {
  var handle = this._handle;
  return handle ? handle.bufferedAmount + this.writableLength : @undefined;
});
defineGetter("_connecting", function () {
  return this.connecting;
});

// Server --------------------------------------------------------------------------------------

function ServerInit(options, connectionListener) {
  EventEmitter.@call(this);
  if (typeof options === "function") {
    connectionListener = options;
    options = {};
  } else if (options == null || typeof options === "object") {
    options = { ...options };
  } else {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", "object", options);
  }
  if (typeof connectionListener === "function")
    this.on("connection", connectionListener);
  this._connections = 0;
  this._handle = null;
  this._unref = false;
  this._usingWorkers = false;
  this._workers = [];
  this._pipeName = @undefined;
  if (options.keepAliveInitialDelay !== @undefined) {
    validateNumber(options.keepAliveInitialDelay, "options.keepAliveInitialDelay");
    if (options.keepAliveInitialDelay < 0)
      options.keepAliveInitialDelay = 0;
  }
  if (options.highWaterMark !== @undefined) {
    validateNumber(options.highWaterMark, "options.highWaterMark");
    if (options.highWaterMark < 0)
      options.highWaterMark = getDefaultHighWaterMark(false);
  }
  // What each accepted socket starts with; the keep-alive delay is kept in whole seconds.
  Object.assign(this, {
    allowHalfOpen: options.allowHalfOpen || false,
    pauseOnConnect: !!options.pauseOnConnect,
    noDelay: !!options.noDelay,
    keepAlive: !!options.keepAlive,
    keepAliveInitialDelay: ((options.keepAliveInitialDelay || 0) / 1000) | 0,
  });
  this.highWaterMark = options.highWaterMark ?? getDefaultHighWaterMark(false);
  if (options.blockList !== @undefined) {
    if (!(options.blockList instanceof BlockList))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.blockList", "net.BlockList", options.blockList);
    this.blockList = options.blockList;
  }
  this._socketClass = Socket;
  this[kServer] = options;
}

var Server = require("internal:shared").constructorFor("Server", "options, connectionListener", ServerInit, 18, true);
ObjectSetPrototypeOf(Server.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Server, EventEmitter);

function emitErrorNT(server, error) {
  server.emit("error", error);
}

function emitListeningNT(server) {
  if (server._handle)
    server.emit("listening");
}

// A cluster worker's server: its connections come from the primary (round-robin) or from the
// primary's listener it shares; `handle` is node:cluster's record of it.
function clusterServerHandle(server, handle) {
  handle.owner = server;
  handle.onconnection = (error, socket) => acceptSocket(server, socket);
  return {
    fd: -1,
    get hostname() {
      var bound = handle.address();
      return bound && bound.address;
    },
    get port() {
      var bound = handle.address();
      return bound && bound.port;
    },
    stop() {
      handle.close();
    },
    ref() {
      handle.ref();
    },
    unref() {
      handle.unref();
    },
  };
}

// A connection that was accepted elsewhere (another process passed it) joins `server`.
function acceptSocket(server, socket) {
  if (!server._handle || (server.maxConnections && server._connections >= server.maxConnections)) {
    socket.destroy();
    return;
  }
  if (server.noDelay)
    socket.setNoDelay(true);
  if (server.keepAlive)
    socket.setKeepAlive(true, server.keepAliveInitialDelay * 1000);
  if (server.pauseOnConnect)
    socket.pause();
  server._connections++;
  socket.server = server;
  socket._server = server;
  socket[kServer] = server;
  server.emit("connection", socket);
}

// node's handle.close(callback): the listener stops, the callback runs on a later tick.
function closeListener(callback) {
  this.stop(false);
  if (typeof callback === "function")
    nextTick(callback);
}

// The key node gives a listening server ("<family>:<address>:<port>", as asked; -1 and the path
// for a pipe), under which cluster shares its handle.
function connectionKey(address, port, addressType, path) {
  return path ? `-1:${path}:-1` : `${addressType}:${address}:${port}`;
}

function listenInWorker(server, address, port, addressType, backlog, fd, path, ipv6Only, pipeModes) {
  var cluster = require("node:cluster");
  var query = {
    address: path || address,
    port: path ? -1 : port,
    addressType: path ? -1 : addressType,
    fd,
    backlog,
    ipv6Only: !!ipv6Only,
    ...pipeModes,
  };
  cluster._getServer(server, query, (errno, handle) => {
    if (errno) {
      var error = path
        ? lazyUtil()._exceptionWithHostPort(errno, "bind", path, -1)
        : exceptionWithHostPort(errno, "bind", address, port);
      server.emit("error", error);
      return;
    }
    server._handle = clusterServerHandle(server, handle);
    server._connectionKey = connectionKey(address, port, addressType, path);
    server._pipeName = path;
    trackHandle(server);
    if (server._unref)
      server._handle.unref();
    nextTick(emitListeningNT, server);
  });
}

function listenInCluster(server, address, port, addressType, backlog, fd, exclusive, path, ipv6Only, pipeModes) {
  if (server._handle) {
    throw @makeErrorWithCode(ERR_SERVER_ALREADY_LISTEN);
  }
  if (!exclusive && !require("internal:cluster/isPrimary")) {
    listenInWorker(server, address, port, addressType, backlog, fd, path, ipv6Only, pipeModes);
    return;
  }
  server[kAsyncContext] = getAsyncContext();
  var options = { socket: serverHandlers, data: server, allowHalfOpen: true, exclusive: !!exclusive, ipv6Only: !!ipv6Only };
  if (server[kTLS])
    options.tls = { ...server[kTLS], [kTLS]: true };
  if (fd !== @undefined && fd !== null) {
    options.fd = fd;
  } else if (path) {
    options.unix = path;
  } else {
    options.hostname = address;
    options.port = port;
  }
  var handle;
  try {
    handle = nativeListen(options);
  } catch (error) {
    // A refused TLS configuration (a key that does not match, no usable cipher...) is no system error.
    if (error?.syscall === @undefined) {
      nextTick(emitErrorNT, server, error);
      return;
    }
    if (!path && address === "::" && (error.code === "EAFNOSUPPORT" || error.code === "EADDRNOTAVAIL" || error.code === "EINVAL")) {
      // No IPv6 here: the unspecified IPv4 address instead.
      return listenInCluster(server, "0.0.0.0", port, 4, backlog, fd, exclusive, path, ipv6Only);
    }
    if (options.fd !== @undefined) {
      // A descriptor has no address of its own to name: node reports none, and no port. One that
      // is no socket (closed, a file) is refused as no kind of server handle: EINVAL.
      var fdErrno = error.errno === -9 || error.errno === -88 ? -22 : error.errno || -22;
      nextTick(emitErrorNT, server, listenException(fdErrno, null, 0));
      return;
    }
    var errno = error.errno || -98;
    // A socket file in a folder that does not exist is refused as a permission error, as node's
    // pipes report it.
    if (path && errno === -2)
      errno = -13;
    var failure = listenException(errno, path || address, path ? -1 : port);
    nextTick(emitErrorNT, server, failure);
    return;
  }
  server._handle = handle;
  server._connectionKey = connectionKey(address, port, addressType, path);
  server._pipeName = path;
  server[kAsyncRecord] = newAsyncRecord(path ? "PIPESERVERWRAP" : "TCPSERVERWRAP", path ? new Pipe() : new TCP());
  handle.onconnection = onconnection;
  handle.getsockname = listenerAddress;
  handle.close = closeListener;
  trackHandle(server);
  if (server._unref)
    handle.unref();
  if (path && pipeModes && (pipeModes.readableAll || pipeModes.writableAll)) {
    // Others may read from or write to the socket file as asked.
    var fs = require("node:fs");
    var bits = (pipeModes.readableAll ? 0o444 : 0) | (pipeModes.writableAll ? 0o222 : 0);
    try {
      fs.chmodSync(path, (fs.statSync(path).mode & 0o7777) | bits);
    } catch (error) {
      handle.stop(false);
      server._handle = null;
      nextTick(emitErrorNT, server, error);
      return;
    }
  }
  triggeredBy(server[kAsyncRecord], nextTick, emitListeningNT, server);
}

Server.prototype.listen = function listen(...args) {
  var normalized = _normalizeArgs(args);
  var options = normalized[0];
  var cb = normalized[1];
  if (this._handle)
    throw @makeErrorWithCode(ERR_SERVER_ALREADY_LISTEN);
  if (cb !== null)
    this.once("listening", cb);
  // A handle given in the options stands for them, as in node: its own fields are what count.
  options = options._handle || options.handle || options;
  // Another server's live listener: this server takes it over, as node's does.
  if (isLiveListener(options)) {
    takeListener(this, options);
    return this;
  }
  var backlog = typeof args[1] === "number" ? args[1] : typeof args[2] === "number" ? args[2] : options.backlog;
  if (options.signal) {
    validateAbortSignal(options.signal, "options.signal");
    var server = this;
    if (options.signal.aborted) {
      nextTick(() => server.close());
      return this;
    }
    options.signal.addEventListener("abort", () => server.close(), { once: true });
  }
  // listen(), listen(cb) and listen(port...) take a port; an options object must name one.
  // (A listener handle's own port field is no such option: a Unix socket's has none to give.)
  var isHandle = typeof options.onconnection === "function";
  if (!isHandle && (args.length === 0 || typeof args[0] === "function" || (options.port === @undefined && "port" in options) || options.port === null))
    options.port = 0;
  if (typeof options.port === "number" || typeof options.port === "string") {
    var port = validatePort(options.port, "options.port");
    if (options.host) {
      // The host is looked up like any name: the lookup's own check names the argument.
      validateString(options.host, "hostname");
      var host = options.host;
      if (host === "localhost")
        host = "127.0.0.1";
      // Host names listen on the first address the socket layer finds for them. A host is looked
      // up first, as in node, so the server listens a tick later whatever the host.
      var family = isIP(host) || 4;
      var generation = this[kListenGeneration];
      nextTick(() => {
        // A close while the host was being looked up ends that listen: no 'listening' follows.
        if (this[kListenGeneration] === generation)
          listenInCluster(this, host, port, family, backlog, @undefined, options.exclusive, @undefined, options.ipv6Only);
      });
    } else {
      listenInCluster(this, "::", port, 6, backlog, @undefined, options.exclusive, @undefined, options.ipv6Only);
    }
    return this;
  }
  if (options.path && isPipeName(options.path)) {
    listenInCluster(this, null, -1, -1, backlog, @undefined, options.exclusive, options.path, @undefined,
      { readableAll: !!options.readableAll, writableAll: !!options.writableAll });
    return this;
  }
  // An existing listening descriptor (one another process passed, or a handle object carrying one).
  var existing = options;
  if (existing !== null && typeof existing === "object" && typeof existing.fd === "number" && existing.fd >= 0) {
    listenInCluster(this, null, -1, -1, backlog, existing.fd, options.exclusive);
    return this;
  }
  if (existing === null || typeof existing !== "object" || (!("port" in existing) && !("path" in existing)))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options", existing, "must have the property \"port\" or \"path\"");
  throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options", existing);
};

// The listener's getsockname(out) of node: fills `out`, returns 0 or a negative errno.
// A TCP listener of this process (a server's _handle), still open. node shares only TCP handles:
// a Unix socket's goes by its descriptor, which the loop already watches (EEXIST).
function isLiveListener(handle) {
  return handle !== null && typeof handle === "object" && typeof handle.setAccepting === "function" &&
    typeof handle.onconnection === "function" && typeof handle.fd === "number" && handle.fd >= 0 &&
    !(typeof handle.unix === "string" && handle.unix !== "");
}

// listen(handle) of a listener another server holds: the listener is shared, its connections are
// this server's from now on, and this server's close closes it.
function takeListener(server, handle) {
  var path = typeof handle.unix === "string" && handle.unix !== "" ? handle.unix : @undefined;
  server[kAsyncContext] = getAsyncContext();
  server._handle = handle;
  server._connectionKey = path ? connectionKey(null, -1, -1, path) : connectionKey(handle.hostname, handle.port, isIP(handle.hostname) || 4);
  server._pipeName = path;
  server[kAsyncRecord] = newAsyncRecord(path ? "PIPESERVERWRAP" : "TCPSERVERWRAP", path ? new Pipe() : new TCP());
  handle.onconnection = function (error, socket) {
    if (socket)
      socket.data = server;
    onconnection(error, socket);
  };
  trackHandle(server);
  if (server._unref)
    handle.unref();
  triggeredBy(server[kAsyncRecord], nextTick, emitListeningNT, server);
}

// node's internal _createServerHandle(address, port, addressType, fd, flags), which packages call:
// a listener on the address (a pipe's path when port and addressType are -1, or a descriptor) that
// accepts nothing until its listen(backlog), for a server's listen(handle) to take; a negative
// errno when the system refuses it. Connections that come before listen() wait in the system's queue.
var TCP_IPV6ONLY = 1;
function _createServerHandle(address, port, addressType, fd, flags) {
  var owner = {};
  var options = { socket: serverHandlers, data: owner, allowHalfOpen: true, ipv6Only: !!(flags & TCP_IPV6ONLY) };
  var path;
  if (typeof fd === "number" && fd >= 0) {
    options.fd = fd;
  } else if (port === -1 && addressType === -1) {
    path = options.unix = address;
  } else {
    options.hostname = address || "::";
    options.port = port;
  }
  var handle;
  try {
    handle = nativeListen(options);
  } catch (error) {
    // Without an address the unspecified IPv6 one is tried first, then IPv4's, as node does.
    if (!address && options.hostname === "::" && options.fd === @undefined)
      return _createServerHandle("0.0.0.0", port, 4, fd, flags);
    var errno = error?.errno || -22;
    // As for listen(): a socket file in a missing folder is a permission error to node's pipes.
    return path && errno === -2 ? -13 : errno;
  }
  owner._handle = handle;
  handle.setAccepting(false);
  handle.listen = unheldListen;
  handle.onconnection = refuseUnowned;
  handle.getsockname = listenerAddress;
  handle.close = closeListener;
  return handle;
}

function unheldListen(backlog) {
  this.setAccepting(true);
  return 0;
}

// A listener no server took: what it accepts has no one to go to.
function refuseUnowned(error, socket) {
  if (socket) {
    socket.data = null;
    socket.terminate();
  }
}

function listenerAddress(out) {
  var hostname = this.hostname;
  if (hostname === @undefined)
    return -9;
  out.address = hostname;
  out.family = isIP(hostname) === 6 ? "IPv6" : "IPv4";
  out.port = this.port;
  return 0;
}

Server.prototype.address = function address() {
  var handle = this._handle;
  // A Unix socket's server names its path, even once closed (as node's does).
  if (!handle)
    return this._pipeName || null;
  if (this._pipeName)
    return this._pipeName;
  if (typeof handle.getsockname === "function") {
    var out = {};
    var status = handle.getsockname(out);
    if (status)
      throw lazyUtil()._errnoException(status, "address");
    return out;
  }
  var hostname = handle.hostname;
  var family = isIP(hostname) === 6 ? "IPv6" : "IPv4";
  return { address: hostname, family, port: handle.port };
};

ObjectDefineProperty(Server.prototype, "listening", {
  __proto__: null,
  get() {
    return !!this._handle;
  },
  configurable: true,
  enumerable: true,
});

Server.prototype._emitCloseIfDrained = function _emitCloseIfDrained() {
  if (this._handle || this._connections > 0)
    return;
  var server = this;
  nextTick(() => server.emit("close"));
};

Server.prototype.close = function close(cb) {
  this[kListenGeneration] = (this[kListenGeneration] ?? 0) + 1;
  if (typeof cb === "function") {
    if (!this._handle) {
      this.once("close", function close() {
        cb(@makeErrorWithCode(ERR_SERVER_NOT_RUNNING));
      });
    } else {
      this.once("close", cb);
    }
  }
  var handle = this._handle;
  if (handle) {
    this._handle = null;
    handle.stop(false);
    if (this[kAsyncRecord] !== @undefined) {
      asyncResources.destroy(this[kAsyncRecord]);
      this[kAsyncRecord] = @undefined;
    }
    // A closed listener holds the loop for one more turn, as a closing handle does in node, so a
    // program that closes its last server from 'beforeExit' gets another 'beforeExit'.
    setImmediate(noop);
  }
  untrackHandle(this);
  if (this._usingWorkers && this._workers.length > 0) {
    // Sockets sent to other processes count until every one of those says they have closed; the
    // count held here keeps 'close' to one, however the answers and the local closes interleave.
    this._connections++;
    askWorkers(this, "close", () => {
      this._connections = 0;
      this._emitCloseIfDrained();
    });
  } else {
    this._emitCloseIfDrained();
  }
  return this;
};

// Asks every process this server's sockets went to (`question` names the peer's method): `done`
// gets the first error, or the sum of all the answers once the last is in.
function askWorkers(server, question, done) {
  var peers = server._workers.slice();
  var waiting = peers.length;
  var sum = 0;
  var over = false;
  var answer = (error, count) => {
    if (over)
      return;
    if (!error)
      sum += count || 0;
    over = !!error || --waiting === 0;
    if (over)
      done(error || null, sum);
  };
  for (var peer of peers)
    peer[question](answer);
}

// A process this server's sockets were sent to; it leaves the list when it exits.
Server.prototype._setupWorker = function _setupWorker(socketList) {
  this._usingWorkers = true;
  this._workers.push(socketList);
  var workers = this._workers;
  socketList.once("exit", (list) => {
    var index = workers.indexOf(list);
    if (index !== -1)
      workers.splice(index, 1);
  });
};

Server.prototype[Symbol.asyncDispose] = function () {
  var server = this;
  return new Promise((resolve, reject) => {
    if (!server._handle)
      return resolve();
    server.close((error) => (error ? reject(error) : resolve()));
  });
};

Server.prototype.getConnections = function getConnections(cb) {
  validateFunction(cb, "callback");
  var end = (error, count) => {
    nextTick(cb, error, count);
  };
  if (!this._usingWorkers || this._workers.length === 0) {
    end(null, this._connections);
    return this;
  }
  // The processes the sockets went to count theirs; the first error ends the count.
  var local = this._connections;
  askWorkers(this, "getConnections", (error, remote) => end(error, error ? @undefined : local + remote));
  return this;
};

Server.prototype.ref = function ref() {
  this._unref = false;
  if (this._handle)
    this._handle.ref();
  return this;
};

Server.prototype.unref = function unref() {
  this._unref = true;
  if (this._handle)
    this._handle.unref();
  return this;
};

// Constructors --------------------------------------------------------------------------------

function createServer(options, connectionListener) {
  return new Server(options, connectionListener);
}

function connect(...args) {
  var normalized = _normalizeArgs(args);
  var options = normalized[0];
  var socket = new Socket(options);
  if (options.timeout)
    socket.setTimeout(options.timeout);
  return socket.connect(normalized);
}

// SocketAddress and BlockList -----------------------------------------------------------------

// An address as a 128-bit number: IPv4 as its IPv6-mapped form (::ffff:a.b.c.d), so that rules of
// either family match addresses of the other.
function ipv4ToBig(text) {
  var parts = text.split(".");
  var value = 0n;
  for (var i = 0; i < 4; i++)
    value = (value << 8n) | BigInt(parts[i] | 0);
  return value;
}

function addressToBig(text, family) {
  if (family === 4)
    return 0xffff00000000n | ipv4ToBig(text);
  var zone = text.indexOf("%");
  if (zone !== -1)
    text = text.slice(0, zone);
  var tail = [];
  var lastColon = text.lastIndexOf(":");
  var last = text.slice(lastColon + 1);
  if (last.indexOf(".") !== -1) {
    var v4 = ipv4ToBig(last);
    text = text.slice(0, lastColon + 1) + ((v4 >> 16n) & 0xffffn).toString(16) + ":" + (v4 & 0xffffn).toString(16);
  }
  var halves = text.split("::");
  var head = halves[0] ? halves[0].split(":") : [];
  tail = halves.length > 1 && halves[1] ? halves[1].split(":") : [];
  var groups = head.concat(new Array(8 - head.length - tail.length).fill("0"), tail);
  var value = 0n;
  for (var j = 0; j < 8; j++)
    value = (value << 16n) | BigInt(parseInt(groups[j] || "0", 16));
  return value;
}


var kAddress = Symbol("kAddress");

class SocketAddress {
  constructor(options = {}) {
    validateObject(options, "options");
    var { family = "ipv4" } = options;
    // The default address follows the family as given: "IPv6" still defaults to 127.0.0.1, as in node.
    var { address = family === "ipv4" ? "127.0.0.1" : "::", port = 0, flowlabel = 0 } = options;
    if (typeof family?.toLowerCase === "function")
      family = family.toLowerCase();
    if (family !== "ipv4" && family !== "ipv6")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.family", options.family);
    validateString(address, "options.address");
    port = validatePort(port, "options.port");
    validateUint32(flowlabel, "options.flowlabel");
    if (isIP(address) !== (family === "ipv4" ? 4 : 6))
      throw nodeError(Error, "ERR_INVALID_ADDRESS", "Invalid socket address");
    this[kAddress] = { address, port, family, flowlabel: flowlabel >>> 0 };
  }

  static isSocketAddress(value) {
    return value?.[kAddress] !== @undefined;
  }

  // "host:port" text as a client would write it; undefined when it names no numeric address.
  static parse(input) {
    if (input instanceof String)
      input = input.valueOf();
    validateString(input, "input");
    var url;
    try {
      url = new URL("http://" + input);
    } catch {
      return @undefined;
    }
    var host = url.hostname;
    var port = url.port === "" ? 0 : +url.port;
    var family = "ipv4";
    if (host.length >= 2 && host[0] === "[" && host[host.length - 1] === "]") {
      host = host.slice(1, -1);
      var zone = host.indexOf("%");
      if (zone !== -1) {
        if (!/^\+?\d+(_\d+)*$/.test(host.slice(zone + 1)) || +host.slice(zone + 1).replaceAll("_", "") > 0xffffffff)
          return @undefined;
        host = host.slice(0, zone);
      }
      family = "ipv6";
    }
    if (host.length >= 47 || isIP(host) !== (family === "ipv4" ? 4 : 6))
      return @undefined;
    return new SocketAddress({ address: host, port, family });
  }

  get address() {
    return this[kAddress].address;
  }

  get port() {
    return this[kAddress].port;
  }

  get family() {
    return this[kAddress].family;
  }

  get flowlabel() {
    return this[kAddress].flowlabel;
  }

  toJSON() {
    var { address, port, family, flowlabel } = this[kAddress];
    return { address, port, family, flowlabel };
  }

  // Shown by its fields, as node shows it.
  [Symbol.for("nodejs.util.inspect.custom")](depth, options) {
    if (depth < 0)
      return this;
    var inner = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return `SocketAddress ${lazyUtil().inspect(this.toJSON(), inner)}`;
  }
}

var kRules = Symbol("kRules");

// One address, range or subnet: its text, its family and its bounds.
// A text address is checked as the SocketAddress it becomes.
function ruleAddress(address, family, name) {
  if (!SocketAddress.isSocketAddress(address)) {
    validateString(address, name);
    validateString(family, "family");
    address = new SocketAddress({ address, family });
  }
  return { text: address.address, family: address.family, socketAddress: address };
}

// The rules live natively (@lazy(block_list)), shared by every copy of the list in any thread;
// the object holds the list's id and lets go of it when collected.
var blockListNatives;
function nativeLists() {
  return (blockListNatives ??= @lazy(block_list));
}
var kList = Symbol("kList");
var blockListRegistry = new FinalizationRegistry((id) => nativeLists().release(id));

function boundOf(value) {
  return value.toString(16).padStart(32, "0");
}

function adoptBlockList(list, id) {
  list[kList] = id;
  blockListRegistry.register(list, id);
  return list;
}

class BlockList {
  constructor() {
    adoptBlockList(this, nativeLists().create());
  }

  static isBlockList(value) {
    return value?.[kList] !== @undefined;
  }

  addAddress(address, family = "ipv4") {
    var rule = ruleAddress(address, family, "address");
    var value = boundOf(addressToBig(rule.text, rule.family === "ipv4" ? 4 : 6));
    nativeLists().add(this[kList], `Address: ${rule.family === "ipv4" ? "IPv4" : "IPv6"} ${rule.text}`, value, value);
  }

  addRange(start, end, family = "ipv4") {
    var first = ruleAddress(start, family, "start");
    var last = ruleAddress(end, family, "end");
    var low = addressToBig(first.text, first.family === "ipv4" ? 4 : 6);
    var high = addressToBig(last.text, last.family === "ipv4" ? 4 : 6);
    if (low > high)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "start", first.socketAddress, "must come before end");
    nativeLists().add(this[kList], `Range: ${first.family === "ipv4" ? "IPv4" : "IPv6"} ${first.text}-${last.text}`, boundOf(low), boundOf(high));
  }

  addSubnet(network, prefix, family = "ipv4") {
    var rule = ruleAddress(network, family, "network");
    var v4 = rule.family === "ipv4";
    validateInt32(prefix, "prefix", 0, v4 ? 32 : 128);
    var bits = BigInt((v4 ? 32 : 128) - prefix);
    var value = addressToBig(rule.text, v4 ? 4 : 6);
    var mask = (1n << bits) - 1n;
    var low = value & ~mask;
    nativeLists().add(this[kList], `Subnet: ${v4 ? "IPv4" : "IPv6"} ${rule.text}/${prefix}`, boundOf(low), boundOf(low | mask));
  }

  check(address, family = "ipv4") {
    var text, kind;
    if (SocketAddress.isSocketAddress(address)) {
      text = address.address;
      kind = address.family;
    } else {
      validateString(address, "address");
      validateString(family, "family");
      // What makes no address is in no list.
      try {
        address = new SocketAddress({ address, family });
      } catch {
        return false;
      }
      text = address.address;
      kind = address.family;
    }
    var ip = isIP(text);
    if (ip !== (kind === "ipv4" ? 4 : 6))
      return false;
    return nativeLists().check(this[kList], boundOf(addressToBig(text, ip)));
  }

  get rules() {
    return nativeLists().rules(this[kList]);
  }
}

// A clone (in a message, or structuredClone) is a new object over the same rules.
BlockList.prototype.@kivStructuredClone = function () {
  if (!Object.hasOwn(this, kList))
    return @undefined;
  nativeLists().posted(this[kList]);
  return ["BlockList", this[kList]];
};

function reviveBlockList(description) {
  var id = description[1];
  if (!nativeLists().retain(id))
    throw new Error("BlockList.onStructuredCloneDeserialize failed");
  return adoptBlockList(Object.create(BlockList.prototype), id);
}

// Accepting in several threads at once is not a thing here; node too only warns, once.
var warnSimultaneousAccepts = true;
function _setSimultaneousAccepts() {
  if (warnSimultaneousAccepts) {
    process.emitWarning("net._setSimultaneousAccepts() is deprecated and will be removed.", "DeprecationWarning", "DEP0121");
    warnSimultaneousAccepts = false;
  }
}

// node's JSStreamSocket (node:_stream_wrap): a net.Socket over any duplex stream, for code that
// hands a plain stream to an API that wants a socket. Reads come from the stream's 'data' (paused
// while the socket's buffer is full), writes and the end go to the stream, and destroying one side
// destroys the other.
class JSStreamSocket extends Socket {
  constructor(stream) {
    super();
    this.stream = stream;
    // The socket is connected from the start: node:tls must not wait for its 'connect'.
    this.@stream = stream;
    var self = this;
    stream.pause();
    stream.on("error", (error) => self.emit("error", error));
    var ondata = (chunk) => {
      // The socket carries bytes: text or objects cannot be passed on as they are.
      if (typeof chunk === "string" || stream.readableObjectMode === true) {
        stream.pause();
        stream.removeListener("data", ondata);
        self.emit("error", @makeErrorWithCode(ERR_STREAM_WRAP, "Stream has StringDecoder set or is in objectMode"));
        return;
      }
      if (self.destroyed)
        return;
      self.bytesRead += chunk.length;
      if (!self.push(chunk))
        stream.pause();
    };
    stream.on("data", ondata);
    stream.once("end", () => {
      if (!self.destroyed)
        self.push(null);
    });
    // Some streams give no error flag with 'close'; their errors already reached this socket.
    stream.once("close", () => self.destroy());
    this.readable = stream.readable;
    this.writable = stream.writable;
    this.read(0);
  }

  // Allows `require('_stream_wrap').StreamWrap`, as node's does.
  static get StreamWrap() {
    return JSStreamSocket;
  }

  isClosing() {
    return !this.readable || !this.writable;
  }

  readStart() {
    this.stream.resume();
    return 0;
  }

  readStop() {
    this.stream.pause();
    return 0;
  }

  _read() {
    this.stream.resume();
  }

  _write(chunk, encoding, cb) {
    this.stream.write(chunk, encoding, (error) => cb(error || null));
  }

  // Each chunk goes to the stream as it came, in one corked batch.
  _writev(chunks, cb) {
    var stream = this.stream;
    var pending = chunks.length;
    var failed = null;
    var done = (error) => {
      if (error && !failed)
        failed = error;
      if (--pending === 0)
        cb(failed);
    };
    stream.cork();
    for (var { chunk, encoding } of chunks)
      stream.write(chunk, encoding, done);
    stream.uncork();
  }

  _final(cb) {
    this.stream.end(() => cb());
  }

  _destroy(error, cb) {
    this.stream.destroy();
    Socket.prototype._destroy.@call(this, error, cb);
  }
}

var netModule = {
  createServer,
  Server,
  createConnection: connect,
  connect,
  isIP,
  isIPv4,
  isIPv6,
  Socket,
  Stream: Socket,
  _normalizeArgs,
  _createServerHandle,
  _setSimultaneousAccepts,
  getDefaultAutoSelectFamily,
  setDefaultAutoSelectFamily,
  getDefaultAutoSelectFamilyAttemptTimeout,
  setDefaultAutoSelectFamilyAttemptTimeout,
  BlockList,
  SocketAddress,
  // The native socket events, for node:tls's TLS over script streams.
  [Symbol.for("::kivnethandlers::")]: connectHandlers,
  [Symbol.for("::kivjsstreamsocket::")]: JSStreamSocket,
};

// BlockLists out of a message (the native reviver finds it under this private name).
netModule.@kivStructuredClone = reviveBlockList;

export default netModule;
