// internal:http/native_server: node:http servers on the runtime's own HTTP server core (Kiv.serve's:
// parsing, routing and the socket's writes native) instead of node:net and the script parser.
// A server made with no option beyond those both roads honour alike, with no listener the core
// cannot serve, listening on a TCP port or a Unix socket's path (in a cluster's worker too, on what
// the primary hands over), takes this road (KIV_NODE_HTTP_NATIVE=0 in the environment
// keeps every server on node:net). node:_http_server
// still makes the IncomingMessage and ServerResponse and formats every byte of the answer; a
// connection's requests share one NativeConnection, with a socket's idle timer, made when the
// connection opens and given to 'connection' listeners; pipelined requests without a body reach
// 'request' as they are read, their answers going out in order. A request the core's parser
// refuses goes to node's client-error routine with node's error (see parseError), and a head's
// size is counted as node counts it (maxHeaderSize); the core tells which requests are late
// (headersTimeout, requestTimeout), and hands a socket with 'data' listeners its reads. An upgrade
// or CONNECT leaves HTTP for a NativeTunnel socket, and a reset reaches the socket's 'error' (so
// 'clientError'). While an async hook listens, the resources node makes for a server's listener,
// connections and parsers are made and run as (see asyncResources below).
var {
  ArrayPrototypeSlice,
  Error,
  MathCeil,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectKeys,
  ReflectApply,
  Symbol,
} = require("internal:http").primordials;

var EE = require("node:events");
var net = require("node:net");
var Buffer = require("node:buffer").Buffer;
var { codes, ConnResetException, kNeedDrain, async_id_symbol } = require("internal:http");
var { kIncomingMessage, HTTPParser, prepareError, isLenient } = require("node:_http_common");
var { IncomingMessage } = require("node:_http_incoming");
var dc = require("node:diagnostics_channel");
var { getSystemErrorName } = require("node:util");
var { NativeTunnel } = require("internal:http/native_tunnel");

var responseFinished = dc.channel('http.server.response.finish');
var SymbolHasInstance = Symbol.hasInstance;
var ordinaryHasInstance = (function () {})[SymbolHasInstance]; // not the replaceable global Function
// The timer functions as they were at start-up (script may replace the globals).
var timersSetTimeout = setTimeout;
var timersClearTimeout = clearTimeout;
var timersSetImmediate = setImmediate;
var performanceObject = performance;
var performanceNow = performanceObject.now;
var AbortSignalClass = AbortSignal;
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;
// While a hook listens, the resources node makes for a server are made here too: the listener
// (TCPSERVERWRAP), each connection (TCPWRAP) and its requests' parser (HTTPINCOMINGMESSAGE), and
// the shutdown of a connection the server ends (SHUTDOWNWRAP); the core's callbacks run as them.
var asyncResources = @lazy(async_resource_state);
class TCP {}
class ShutdownWrap {}
class HTTPServerAsyncResource {
  constructor(type, socket) {
    this.type = type;
    this.socket = socket;
  }
}

var wanted = process.env.KIV_NODE_HTTP_NATIVE !== '0';
var kNative = Symbol('kNativeServer');
var kPlainOptions = Symbol('kPlainOptions');
// Every listener is served on this road: Expect is answered by node:_http_server's own routine
// ('checkContinue', 'checkExpectation'), and a request past maxRequestsPerSocket reaches
// 'dropRequest' with its 503, the connection kept as node keeps it.
// Server options read only by the script both roads share (the message classes, the Host rule,
// header joining, the keep-alive time the response advertises), and noDelay's default. Any other
// option (parser limits, node's timers, socket settings) keeps the server on node:net.
var sharedOptions = {
  __proto__: null,
  IncomingMessage: true,
  ServerResponse: true,
  requireHostHeader: true,
  joinDuplicateHeaders: true,
  uniqueHeaders: true,
  rejectNonStandardBodyWrites: true,
  keepAliveTimeout: true,
  // Given to the core, which counts a head's size as node does.
  maxHeaderSize: true,
  // The core reads the server's connections with node's lenient parser.
  insecureHTTPParser: true,
  // Checked by node:_http_server's timer, which asks the core for the late connections.
  headersTimeout: true,
  requestTimeout: true,
  connectionsCheckingInterval: true,
  // node:net's settings of each accepted socket (read back from the server node:net made).
  noDelay: true,
  keepAlive: true,
  keepAliveInitialDelay: true,
  highWaterMark: true,
  // node's http.Server gives node:net no such option: the server's sockets start flowing.
  pauseOnConnect: true,
};
// What node:_http_server lends this road (install()): the routines that make and answer a
// request's response the same way on both roads.
var serverSide = null;
// The socket outlives the advertised keep-alive time by this much (as on node:net's road).
var keepAliveGraceMs = 1000;
// The names and values a request keeps when the server sets no maxHeadersCount (node's 1000 fields).
var defaultHeaderLines = 2000;

function noteOptions(server, options) {
  var names = ObjectKeys(options);
  var plain = true;
  for (var i = 0; i < names.length && plain; i++) {
    var name = names[i];
    var value = options[name];
    plain = value === undefined || sharedOptions[name] === true;
  }
  server[kPlainOptions] = plain;
}

function nativeState(server) {
  var state = server[kNative];
  return state !== undefined && state !== null ? state : null;
}

function isNative(server) {
  return nativeState(server) !== null;
}

function isNativeConnection(socket) {
  return socket instanceof NativeConnection;
}

// The port and host of listen(port[, host][, backlog][, callback]) or listen({ port, host }), the
// path of listen(path[, backlog][, callback]) or listen({ path }) (a Unix socket; a name starting
// with a NUL byte is in the abstract namespace), or null when the call listens on anything else
// (a handle, a descriptor) or asks for what the core does not do (a path readable or writable by
// all).
function listenArguments(args) {
  var first = args[0];
  var callback = typeof args[args.length - 1] === 'function' ? args[args.length - 1] : undefined;
  var port;
  var host;
  var path;
  var exclusive = false;
  var ipv6Only = false;
  var signal;
  var readableAll = false;
  var writableAll = false;
  if (first !== null && typeof first === 'object') {
    var keys = ObjectKeys(first);
    for (var k = 0; k < keys.length; k++) {
      if (listenKeys[keys[k]] !== true)
        return null;
    }
    port = first.port;
    host = first.host;
    path = first.path;
    if (path !== undefined && (port !== undefined || host !== undefined))
      return null;
    // The core's backlog is the socket layer's (node's is 511): `backlog` changes nothing else.
    exclusive = !!first.exclusive;
    ipv6Only = !!first.ipv6Only;
    signal = first.signal;
    // node:net checks the signal (its error is node:net's to throw).
    if (signal !== undefined && !(signal instanceof AbortSignalClass))
      return null;
    readableAll = !!first.readableAll;
    writableAll = !!first.writableAll;
  } else {
    port = first;
    if (typeof args[1] === 'string')
      host = args[1];
  }
  if (typeof port === 'string' && !/^[0-9]+$/.test(port) && path === undefined) {
    path = port;
    port = undefined;
  }
  if (path !== undefined) {
    if (typeof path !== 'string' || path === '')
      return null;
    return { port: 0, host: undefined, path, callback, exclusive, ipv6Only: false, signal, readableAll, writableAll };
  }
  if (port === undefined || port === null || typeof port === 'function')
    port = 0;
  else if (typeof port === 'string' && /^[0-9]+$/.test(port))
    port = +port;
  if (typeof port !== 'number' || port !== (port | 0) || port < 0 || port > 65535)
    return null;
  if (host !== undefined && typeof host !== 'string')
    return null;
  return { port, host, path: undefined, callback, exclusive, ipv6Only, signal, readableAll: false, writableAll: false };
}

// The keys of listen()'s options object this road takes.
var listenKeys = { __proto__: null, port: true, host: true, path: true, backlog: true, exclusive: true, ipv6Only: true, signal: true, readableAll: true, writableAll: true };

function eligible(server) {
  if (!wanted || server[kPlainOptions] !== true || nativeState(server) !== null || server._handle || server[kAsking] === true)
    return false;
  return typeof Kiv === 'object' && typeof Kiv.serve === 'function';
}

// Listens on the native core when the server may; false leaves the call to node:net.
function listen(server, args) {
  var given = eligible(server) ? listenerHandleOf(args[0]) : null;
  if (given !== null)
    return listenOnHandle(server, given, typeof args[args.length - 1] === 'function' ? args[args.length - 1] : undefined);
  var parsed = eligible(server) ? listenArguments(args) : null;
  if (parsed === null)
    return false;
  // A signal aborted already: no listen at all, and the server closes a tick later (as node:net).
  if (parsed.signal !== undefined && parsed.signal.aborted) {
    if (parsed.callback !== undefined)
      server.once('listening', parsed.callback);
    process.nextTick(function () { server.close(); });
    return true;
  }
  // An exclusive listen in a worker is its own, as node's.
  if (!parsed.exclusive && !require("internal:cluster/isPrimary"))
    return listenInWorker(server, parsed);
  var path = parsed.path;
  var host = path !== undefined ? path : parsed.host === undefined || parsed.host === '' ? '::' : parsed.host;
  // As node's listening handle: its connections and their requests run in the async context
  // listen() was called in.
  var context = getAsyncContext();
  var core = startCore(server, parsed, host, undefined, undefined, context);
  if (core === null) {
    // node:net names a path's failure exactly (EADDRINUSE, EACCES, ENOENT, ...): it listens then.
    if (path !== undefined)
      return false;
    if (parsed.callback !== undefined)
      server.once('listening', parsed.callback);
    var failure = server[kFailure];
    server[kFailure] = undefined;
    process.nextTick(function () { server.emit('error', listenError(failure, host, parsed.port)); });
    return true;
  }
  if (parsed.callback !== undefined)
    server.once('listening', parsed.callback);
  if (path !== undefined && (parsed.readableAll || parsed.writableAll)) {
    var modeFailure = openPipeModes(path, parsed);
    if (modeFailure !== null) {
      core.stop(true);
      process.nextTick(function () { server.emit('error', modeFailure); });
      return true;
    }
  }
  listening(server, core, host, path, path !== undefined ? undefined : core.port, null, context, parsed.signal);
  return true;
}

// Others may read from or write to a Unix socket's file as listen() asked; the error when the
// file's mode cannot be changed.
function openPipeModes(path, parsed) {
  // A name in the abstract namespace has no file.
  if (path.charCodeAt(0) === 0)
    return null;
  var fs = require("node:fs");
  var bits = (parsed.readableAll ? 0o444 : 0) | (parsed.writableAll ? 0o222 : 0);
  try {
    fs.chmodSync(path, (fs.statSync(path).mode & 0o7777) | bits);
  } catch (error) {
    return error;
  }
  return null;
}

// The listening handle of listen(handle), listen({ _handle }), listen({ handle }) or
// listen(server) when it is a TCP listener of this process (node:net's or the core's, one that
// accepts on a descriptor of this process), else null.
function listenerHandleOf(first) {
  if (first === null || typeof first !== 'object')
    return null;
  var handle = first._handle || first.handle || first;
  if (handle === null || typeof handle !== 'object' || typeof handle.onconnection !== 'function' || typeof handle.setAccepting !== 'function')
    return null;
  // A Unix socket's listener is node:net's to refuse (its descriptor is watched already).
  if (typeof handle.unix === 'string' && handle.unix !== '')
    return null;
  var fd = handle.fd;
  return typeof fd === 'number' && fd >= 0 ? handle : null;
}

// listen() on another server's live listener, as node does: the listener is the same, and from
// now on its connections are this server's (the core serves a copy of each accepted descriptor);
// closing this server closes the listener, whoever else holds it.
function listenOnHandle(server, handle, callback) {
  var context = getAsyncContext();
  var adopt = null;
  var parsed = { port: 0, path: undefined, ipv6Only: false };
  var core = startCore(server, parsed, '::', -1, function (adopter) { adopt = adopter; }, context);
  if (core === null)
    return false;
  var path = typeof handle.unix === 'string' && handle.unix !== '' ? handle.unix : undefined;
  handle.onconnection = function (error, socket) {
    if (error || !socket)
      return;
    var fd = socket.fd;
    if (typeof fd === 'number' && fd >= 0 && adopt !== null)
      adopt(fd);
    // Nothing of node:net's owns this copy: its close tells no server.
    socket.data = null;
    socket.terminate();
  };
  var listener = {
    close() {
      handle.onconnection = noop;
      handle.stop(false);
    },
  };
  if (callback !== undefined)
    server.once('listening', callback);
  listening(server, core, path !== undefined ? path : handle.hostname, path, path !== undefined ? undefined : handle.port, listener, context, undefined, handle);
  return true;
}

// node's listener handle (its TCP or Pipe wrap) of a server on the core: the same members node's
// has, for listen(handle) and for sending the server to another process. The core accepts until
// someone sets onconnection (another server taking the listener, a program wrapping it): the
// listening socket then moves to a node:net listener whose connections go to onconnection, the
// first of which hands each back to the core.
class NativeListener {
  constructor(state, routines) {
    this._state = state;
    this._routines = routines;
    // The node:net listener the socket moved to (null while the core accepts).
    this._moved = null;
    this._closed = false;
    this._unref = false;
    var self = this;
    this._own = function onconnection(error, socket) {
      if (error || !socket)
        return;
      var fd = socket.fd;
      if (typeof fd === 'number' && fd >= 0)
        self._routines.adopt(fd);
      // The core serves its own copy: node:net's closes with nothing told.
      socket.data = null;
      socket.terminate();
    };
    this._onconnection = this._own;
    // What node:net reads of a listener: its address, or a Unix socket's path.
    if (state.path === undefined) {
      this.hostname = state.host;
      this.port = state.port;
    } else {
      this.unix = state.path;
    }
  }

  get fd() {
    if (this._closed)
      return -1;
    return this._moved !== null ? this._moved.fd : this._routines.descriptor();
  }

  get onconnection() {
    return this._onconnection;
  }

  set onconnection(value) {
    this._onconnection = value;
    if (!this._closed && this._moved === null && value !== this._own)
      this._move();
  }

  _move() {
    var fd = this._routines.release(true);
    if (fd < 0)
      return;
    var moved = net._createServerHandle(null, -1, -1, fd);
    if (typeof moved === 'number') {
      require("node:fs").closeSync(fd);
      return;
    }
    var self = this;
    moved.onconnection = function (error, socket) {
      self._onconnection(error, socket);
    };
    moved.listen(511);
    if (this._unref)
      moved.unref();
    this._moved = moved;
  }

  listen(backlog) {
    return 0;
  }

  setAccepting(accepting) {
    if (this._moved !== null && !this._closed)
      this._moved.setAccepting(accepting);
  }

  getsockname(out) {
    if (this._closed || this._state.path !== undefined)
      return -9;
    var host = this._state.host;
    out.address = host;
    out.family = host.indexOf(':') >= 0 ? 'IPv6' : 'IPv4';
    out.port = this._state.port;
    return 0;
  }

  close(callback) {
    if (!this._closed) {
      this._closed = true;
      if (this._moved !== null)
        this._moved.close();
      else
        this._routines.release(false);
    }
    if (typeof callback === 'function')
      process.nextTick(callback);
  }

  stop(graceful) {
    this.close();
  }

  ref() {
    this._unref = false;
    if (this._moved !== null)
      this._moved.ref();
    else
      this._state.server.ref();
  }

  unref() {
    this._unref = true;
    if (this._moved !== null)
      this._moved.unref();
    else
      this._state.server.unref();
  }

  hasRef() {
    return !this._unref;
  }
}

var kAsking = Symbol('kAskingPrimary');
var kFailure = Symbol('kListenFailure');
var kListenerRoutines = Symbol('kListenerRoutines');

// A cluster worker's server: the primary says how it listens (as for node:net's servers). Under
// round-robin the primary accepts and hands each connection over, which the core takes as its
// own; under the shared policy the worker gets the listener's descriptor, which the core listens
// on. A host name is looked up first, as node:net does, and the primary asked for its address.
function listenInWorker(server, parsed) {
  var path = parsed.path;
  var host = parsed.host;
  if (path === undefined && host !== undefined && host !== '' && net.isIP(host) === 0) {
    server[kAsking] = true;
    require("node:dns").lookup(host, function (error, address) {
      server[kAsking] = false;
      if (error) {
        server.emit('error', error);
        return;
      }
      parsed.host = address;
      listenInWorker(server, parsed);
    });
    return true;
  }
  var address = path !== undefined ? path : host === undefined || host === '' ? null : host;
  var query = {
    address,
    port: path !== undefined ? -1 : parsed.port,
    addressType: path !== undefined ? -1 : address !== null && net.isIP(address) === 6 ? 6 : 4,
    fd: undefined,
    backlog: undefined,
    ipv6Only: parsed.ipv6Only,
    readableAll: parsed.readableAll,
    writableAll: parsed.writableAll,
  };
  if (parsed.callback !== undefined)
    server.once('listening', parsed.callback);
  var context = getAsyncContext();
  server[kAsking] = true;
  require("node:cluster")._getServer(server, query, function (errno, handle) {
    server[kAsking] = false;
    if (errno) {
      server.emit('error', bindError(errno, address, parsed.port, path));
      return;
    }
    // The worker's disconnect closes the server through its handle.
    handle.owner = server;
    var shared = handle.server !== null && handle.server !== undefined;
    var adopt = null;
    var core = startCore(server, parsed, address === null ? '::' : address, shared ? handle.server._handle.fd : -1, function (adopter) { adopt = adopter; }, context);
    if (core === null) {
      handle.close();
      var failure = server[kFailure];
      server[kFailure] = undefined;
      server.emit('error', failure);
      return;
    }
    var host;
    var port;
    if (shared) {
      // The worker's own copy of the listener is the core's now.
      var copy = handle.server;
      copy.removeAllListeners('connection');
      copy.close();
      host = address === null ? '::' : address;
      port = path !== undefined ? undefined : core.port;
    } else {
      // The core holds the loop while it serves.
      handle.unref();
      handle.onconnection = function (status, socket) {
        takeConnection(adopt, socket);
      };
      var bound = handle.address();
      host = path !== undefined ? path : bound !== null && bound !== undefined ? bound.address : '::';
      port = path !== undefined ? undefined : bound !== null && bound !== undefined ? bound.port : parsed.port;
    }
    listening(server, core, host, path, port, handle, context, parsed.signal);
  });
  return true;
}

// A connection the primary accepted: the core serves a copy of its descriptor, and the socket
// made for it here closes its own.
function takeConnection(adopt, socket) {
  if (!socket)
    return;
  var native = socket._handle;
  var fd = native !== null && native !== undefined ? native.fd : -1;
  if (typeof fd === 'number' && fd >= 0 && adopt !== null)
    adopt(fd);
  socket.destroy();
}

// node:net's form of a listen the cluster's primary refused.
function bindError(errno, address, port, path) {
  var name = getSystemErrorName(errno < 0 ? errno : -errno);
  var where = path !== undefined ? path : address === null ? (port > 0 ? ':' + port : '') : address + ':' + port;
  var failure = new Error('bind ' + name + ' ' + where);
  failure.errno = errno < 0 ? errno : -errno;
  failure.code = name;
  failure.syscall = 'bind';
  if (path !== undefined) {
    failure.address = path;
  } else {
    failure.address = address === null ? undefined : address;
    failure.port = port;
  }
  return failure;
}

// The server's core, listening as asked (`descriptor`: undefined for the address, a descriptor
// that listens, or -1 for connections handed over through `onAdopter`'s routine); null when it
// could not listen (the error in server[kFailure]).
function startCore(server, parsed, host, descriptor, onAdopter, context) {
  var path = parsed.path;
  var core;
  try {
    core = Kiv.serve({
      port: descriptor === undefined ? parsed.port : 0,
      hostname: path !== undefined || descriptor !== undefined ? undefined : host,
      unix: descriptor === undefined ? path : undefined,
      nodeHTTPDescriptor: descriptor,
      ipv6Only: parsed.ipv6Only,
      onNodeHTTPAdopter: onAdopter,
      onNodeHTTPListener: function (routines) { server[kListenerRoutines] = routines; },
      development: false,
      reusePort: false,
      nodeHTTPMaxHeaderSize: server.maxHeaderSize || 0,
      nodeHTTPLenient: lenientOf(server),
      // node:net's reading of the options (the delay in whole seconds); the core's sockets start
      // with TCP_NODELAY on and no keep-alive probes.
      nodeHTTPSocketOptions: server.noDelay && !server.keepAlive ? null : {
        noDelay: server.noDelay ? undefined : false,
        keepAlive: server.keepAlive ? true : undefined,
        keepAliveSeconds: server.keepAliveInitialDelay,
      },
      onNodeHTTPRequest: function (handle, method, url, flat, hasBody, ancient, connection, head) {
        inContext(context, connectionRecord(server, connection, true), routeRequest, server, handle, method, url, flat, hasBody, ancient, connection, head);
      },
      onNodeHTTPConnectionClose: function (connection, code) {
        var record = connectionRecord(server, connection, false);
        inContext(context, record, onConnectionClose, server, connection, code);
      },
      onNodeHTTPConnectionOpen: function (connection, remote, connections) {
        var state = nativeState(server);
        inContext(context, state !== null ? state.record : undefined, onConnectionOpen, server, connection, remote, connections);
      },
      onNodeHTTPPeerEnd: function (connection, connections) {
        inContext(context, connectionRecord(server, connection, false), onPeerEnd, server, connection, connections);
      },
      onNodeHTTPRead: function (connection, bytes) {
        inContext(context, connectionRecord(server, connection, false), onRead, server, connection, bytes);
      },
      onNodeHTTPClientError: function (connection, code, chunk, before, inBody, answeredInRead, connections) {
        inContext(context, connectionRecord(server, connection, false), onClientError, server, connection, code, chunk, before, inBody, answeredInRead, connections);
      },
    });
  } catch (error) {
    server[kFailure] = error;
    return null;
  }
  return core;
}

// The core listens: the server's state, and 'listening' a tick later. `cluster`: the handle a
// worker's primary gave (closed with the server).
function listening(server, core, host, path, port, cluster, context, signal, taken) {
  // `connections`: the socket object of each open connection by the number the core gave it.
  // `halfOpen`: the server's httpAllowHalfOpen as the core last heard it.
  // `handle`: what writes to and closes a connection by its number (given with its opening).
  // `lastClosed`: the socket of the connection that closed last (a read reported after its close).
  // `record`: the listener's async hooks record (undefined when no hook listened then); `hooked`:
  // whether any record was made for the server or its connections.
  var record = asyncResources.active ? asyncResources.init('TCPSERVERWRAP', new TCP()) : undefined;
  // node:net's name of a Unix socket's path, which address() gives even once the server closed.
  if (path !== undefined)
    server._pipeName = path;
  var state = { server: core, context, host, path, port, cluster, closing: false, connections: new Map(), halfOpen: false, handle: null, lastClosed: null, record, hooked: record !== undefined, listener: null };
  server[kNative] = state;
  // node's server._handle: the listener another server may listen on or a process be sent. One
  // taken from another server is that server's own handle still.
  var routines = server[kListenerRoutines];
  server[kListenerRoutines] = undefined;
  if (taken !== undefined)
    server._handle = taken;
  else if (routines !== undefined)
    server._handle = state.listener = new NativeListener(state, routines);
  if (server._unref)
    core.unref();
  if (signal !== undefined)
    signal.addEventListener('abort', function () { server.close(); }, { once: true });
  // The listener's tick, as node's, is triggered by it.
  if (record !== undefined)
    asyncResources.withTrigger(record, process.nextTick, emitListening, server);
  else
    process.nextTick(emitListening, server);
}

// Runs `routine(...)` in `context`, the async context the server listened in, as a callback of
// `record`'s resource when there is one.
function inContext(context, record, routine, a, b, c, d, e, f, g, h, i) {
  var previous = getAsyncContext();
  if (previous === context)
    return record === undefined ? routine(a, b, c, d, e, f, g, h, i) : asyncResources.run(record, routine, undefined, a, b, c, d, e, f, g, h, i);
  setAsyncContext(context);
  try {
    return record === undefined ? routine(a, b, c, d, e, f, g, h, i) : asyncResources.run(record, routine, undefined, a, b, c, d, e, f, g, h, i);
  } finally {
    setAsyncContext(previous);
  }
}

// The async hooks record a connection's callback runs as: its parser's or its socket's.
function connectionRecord(server, connection, parser) {
  var state = nativeState(server);
  if (state === null || !state.hooked)
    return undefined;
  var socket = state.connections.get(connection);
  if (socket === undefined)
    return undefined;
  return parser ? socket._parserRecord : socket._socketRecord;
}

function routeRequest(server, handle, method, url, flat, hasBody, ancient, connection, head) {
  if (head !== undefined)
    onUpgrade(server, handle, method, url, flat, ancient, connection, head);
  else
    onRequest(server, handle, method, url, flat, hasBody, ancient, connection);
}

// 'listening' comes a tick after listen(), as node's.
function emitListening(server) {
  server.emit('listening');
}

// node:net's form of a taken port.
function listenError(error, host, port) {
  if (!error || error.code !== 'EADDRINUSE')
    return error;
  var failure = new Error('listen EADDRINUSE: address already in use ' + host + ':' + port);
  failure.code = 'EADDRINUSE';
  failure.errno = -98;
  failure.syscall = 'listen';
  failure.address = host;
  failure.port = port;
  return failure;
}

function close(server, callback) {
  var state = nativeState(server);
  if (typeof callback === 'function') {
    if (state.closing)
      process.nextTick(callback, @makeErrorWithCode(ERR_SERVER_NOT_RUNNING));
    else
      server.once('close', callback);
  }
  if (state.closing)
    return server;
  state.closing = true;
  server._handle = null;
  if (state.listener !== null)
    state.listener.close();
  serverSide.httpServerPreClose(server);
  var done = state.server.stop(false);
  state.server.closeIdleConnections();
  // A worker's primary stops handing connections over (or sharing its listener) at once.
  if (state.cluster !== null)
    state.cluster.close();
  done.then(function () {
    return sentSocketsClosed(server);
  }).then(function () {
    server[kNative] = null;
    if (state.record !== undefined)
      asyncResources.destroy(state.record);
    server.emit('close');
  });
  return server;
}

// Sockets sent to other processes count until each of those says they have closed, as node's.
function sentSocketsClosed(server) {
  var peers = server._usingWorkers ? server._workers.slice() : [];
  if (peers.length === 0)
    return undefined;
  return new Promise(function (resolve) {
    var waiting = peers.length;
    for (var i = 0; i < peers.length; i++) {
      peers[i].close(function () {
        if (--waiting === 0)
          resolve();
      });
    }
  });
}

// The sockets whose request has been read for too long (headersTimeout, requestTimeout).
function expiredSockets(server, headersTimeout, requestTimeout) {
  var state = nativeState(server);
  if (state === null || state.handle === null)
    return [];
  var numbers = state.handle.expired(headersTimeout, requestTimeout);
  var sockets = [];
  for (var i = 0; i < numbers.length; i++) {
    var socket = state.connections.get(numbers[i]);
    if (socket === undefined || socket.destroyed)
      continue;
    // Between requests the socket is writable, as node's: the short answer goes out.
    if (socket._httpMessage === null)
      socket.writable = true;
    sockets.push(socket);
  }
  return sockets;
}

function closeAllConnections(server) {
  var state = nativeState(server);
  if (state.closing)
    state.server.stop(true);
}

// The members of node:net's server that a native server answers itself.
function install(Server, lent) {
  serverSide = lent;
  var proto = Server.prototype;
  var netProto = net.Server.prototype;
  var netAddress = netProto.address;
  proto.address = function address() {
    var state = nativeState(this);
    if (state === null)
      return ReflectApply(netAddress, this, []);
    return state.closing && state.path === undefined ? null : addressOf(state);
  };
  var netListening = ObjectGetOwnPropertyDescriptor(netProto, 'listening').get;
  ObjectDefineProperty(proto, 'listening', {
    __proto__: null,
    get() {
      var state = nativeState(this);
      return state === null ? ReflectApply(netListening, this, []) : !state.closing;
    },
    configurable: true,
    enumerable: true,
  });
  // node hands 'connection', 'dropRequest' and every request a net.Socket; the connection object
  // of this road is that socket for them (instanceof net.Socket), subclasses keeping the plain test.
  var NetSocket = net.Socket;
  ObjectDefineProperty(NetSocket, SymbolHasInstance, {
    __proto__: null,
    value: function (value) {
      return (this === NetSocket && value instanceof NativeConnection) || ReflectApply(ordinaryHasInstance, this, [value]);
    },
    configurable: true,
  });
  var netRef = netProto.ref;
  var netUnref = netProto.unref;
  proto.ref = function ref() {
    return holdLoop(this, true, netRef, arguments);
  };
  proto.unref = function unref() {
    return holdLoop(this, false, netUnref, arguments);
  };
}

// ref() and unref(): whether the server keeps the process alive.
function holdLoop(server, hold, netMethod, args) {
  var state = nativeState(server);
  if (state === null)
    return ReflectApply(netMethod, server, args);
  server._unref = !hold;
  if (hold)
    state.server.ref();
  else
    state.server.unref();
  return server;
}

function addressOf(state) {
  if (state.path !== undefined)
    return state.path;
  return { address: state.host, family: state.host.indexOf(':') >= 0 ? 'IPv6' : 'IPv4', port: state.port };
}

// What node:_http_outgoing reads of a socket's writable state. `corked` is the connection's own
// count: end() sets it to 1 to uncork fully, as on a net.Socket.
class NativeWritableState {
  constructor(connection) {
    this._connection = connection;
    this.needDrain = false;
    this.length = 0;
    this.ended = false;
  }

  get corked() {
    return this._connection._corked;
  }

  set corked(value) {
    var connection = this._connection;
    if (connection._corked === 0 && value > 0)
      connection.cork();
    connection._corked = value;
  }
}

// One connection, the socket of each of its requests in turn: writes go out through the current
// request's handle in order, the end of its response lets the native side read the next request.
class NativeConnection extends EE {
  constructor(server, number, remote, connections) {
    super();
    this.server = server;
    // The core's number of the connection (0 when it gave none), and what closes it by that number
    // before its first request.
    this._number = number;
    this._connections = connections;
    // The core refused a request of it: nothing more is read, and it is ended by its number.
    this._refused = false;
    // The response that last finished on it (a refused request's answer may follow it).
    this._lastResponse = null;
    // What node:_http_server counts of the connection's requests (maxRequestsPerSocket).
    this._requests = { requestCount: 0, socket: this };
    // The bytes it read, as last asked of the core (kept once it is gone).
    this._bytesRead = 0;
    // 'data' listeners get its reads as they come, before the core parses them.
    this.on('newListener', onConnectionListener);
    // The callback of its writes that met back-pressure: made once, not at every write.
    var self = this;
    this._onWritable = function () {
      // Sent to another process: what it held was cancelled (_sentToProcess).
      if (self._sentAway !== null)
        return;
      // A write that went out is activity for the idle timer.
      self._touch();
      self._backPressured = false;
      self._writableState.needDrain = false;
      // After a reset the callbacks come behind the socket's error, as node's (emitReset).
      if (self._resetError !== null)
        return;
      self._flushCallbacks();
      // The core wakes a waiting writer when the connection goes too: no 'drain' after a close.
      if (!self.destroyed)
        self.emit('drain');
    };
    this._handle = null;
    this._native = null;
    this._httpMessage = null;
    this.parser = null;
    // Not `_paused`: node's readStart() reads that one as "the server holds this socket back".
    this._bodyPaused = false;
    // Its reads are stopped until it is resumed (pauseOnConnect).
    this._readsPaused = false;
    // pause() before any request: shown as paused, though its requests are still read.
    this._heldIdle = false;
    this._corked = 0;
    this._corkedChunks = null;
    this._corkedLength = 0;
    // A write is waiting for the native side's writable callback.
    this._backPressured = false;
    this._pendingCallbacks = null;
    // The list of callbacks last run, reused for the next ones (one pair of lists per connection).
    this._spareCallbacks = null;
    this._address = remote;
    this.readable = true;
    this.writable = true;
    this.destroyed = false;
    // node:net's server gives each accepted socket its highWaterMark both ways.
    this.writableHighWaterMark = server.highWaterMark;
    this.readableHighWaterMark = server.highWaterMark;
    this._writableState = new NativeWritableState(this);
    this.bytesWritten = 0;
    // Its 'close' reaches the response it carries through one listener for all its responses.
    this._closeReachesResponse = true;
    this.timeout = 0;
    // The idle timer of setTimeout(): refreshed by the connection's reads and writes. setTimeout(0)
    // only disarms it, and a later setTimeout of the same length refreshes it: a kept connection
    // sets and stops it around every request.
    this._idleTimer = null;
    this._idleMs = 0;
    this._idleArmed = false;
    // Activity only notes its time; the timer, when it comes, waits on for what is left. A timer
    // moved at every request and write costs more than the clock read.
    this._idleSince = 0;
    // The timer is set to fire (it has not fired since it was set).
    this._timerDue = false;
    // The bytes still queued when the idle timer last expired (see _onTimeout).
    this._queuedAtTimeout = 0;
    // The request being read, which hears a timeout before the response and the server do.
    this._incoming = null;
    // Pipelined requests read while an answer before them is under way, in order: their
    // responses wait here for the socket (null when none ever did).
    this._waiting = null;
    // The socket the connection became when it left HTTP (an upgrade or CONNECT).
    this._tunnel = null;
    // The connection closed under it (a reset): closing it again does nothing.
    this._gone = false;
    // resetAndDestroy() closes it: with a reset, dropping what is not sent.
    this._resetting = false;
    // Sent to another process (child_process): { req } with the request then under way, else null.
    this._sentAway = null;
    // The error of a reset not reported yet, and the request handle whose abort follows it.
    this._resetError = null;
    this._abortAfterReset = null;
    // The async hooks records of the connection (TCPWRAP) and of its parser (HTTPINCOMINGMESSAGE),
    // made when a hook listened as it opened.
    this._socketRecord = undefined;
    this._parserRecord = undefined;
  }

  // The connection's next request takes the socket over; its state of the request before is gone.
  _attach(handle, req) {
    this._native = handle;
    this._incoming = req;
    this.writable = true;
    this._bodyPaused = false;
    this._backPressured = false;
    this._writableState.needDrain = false;
  }

  get writableCorked() {
    return this._corked;
  }

  // What is held by cork(); what the native side holds back is not counted.
  get writableLength() {
    return this._corkedLength;
  }

  get writableEnded() {
    return !this.writable;
  }

  get writableNeedDrain() {
    return this._writableState.needDrain;
  }

  get readableFlowing() {
    return !this._bodyPaused && !this._readsPaused && !this._heldIdle;
  }

  isPaused() {
    return this._bodyPaused || this._readsPaused || this._heldIdle;
  }

  get connecting() {
    return false;
  }

  get bytesRead() {
    if (this._connections !== null && this._number !== 0 && !this.destroyed) {
      var read = this._connections.reads(this._number, undefined);
      if (read !== undefined)
        this._bytesRead = read;
    }
    return this._bytesRead;
  }

  get remoteAddress() {
    return this._remote()?.address;
  }

  get remotePort() {
    return this._remote()?.port;
  }

  get remoteFamily() {
    return this._remote()?.family;
  }

  // A Unix socket's end has no local address (the server's names the path), as on node.
  get localAddress() {
    var state = nativeState(this.server);
    return state === null || state.path !== undefined ? undefined : state.host;
  }

  get localPort() {
    return nativeState(this.server)?.port;
  }

  _remote() {
    if (this._address === undefined)
      this._address = this.destroyed || this._native === null ? null : this._native.remoteAddress();
    return this._address;
  }

  address() {
    var state = nativeState(this.server);
    return state === null || state.path !== undefined ? {} : addressOf(state);
  }

  _touch() {
    if (this._idleArmed) {
      this._idleSince = performanceNow.@call(performanceObject);
      if (!this._timerDue)
        this._scheduleTimer(this._idleMs);
    }
  }

  _scheduleTimer(msecs) {
    if (this._idleTimer !== null)
      timersClearTimeout(this._idleTimer);
    this._idleTimer = timersSetTimeout(emitIdleTimeout, msecs, this);
    this._idleTimer.unref();
    this._timerDue = true;
  }

  _stopTimer() {
    this._idleArmed = false;
    this._timerDue = false;
    if (this._idleTimer !== null) {
      timersClearTimeout(this._idleTimer);
      this._idleTimer = null;
    }
  }

  // The descriptor child_process sends of this socket (-1 when it has none to give).
  _sendDescriptor() {
    if (this._tunnel !== null || this._gone || this.destroyed || this._connections === null || this._number === 0)
      return -1;
    return this._connections.descriptor(this._number);
  }

  // Sent to another process, not kept open: the connection is that process's now. The core lets
  // go of it without a word to the peer (the other copy keeps it open), and this socket, as
  // node's left without its handle, hears nothing until a write finds it closed.
  _sentToProcess(response) {
    this._sentAway = { req: response !== null && response !== undefined ? response.req : null };
    this._stopTimer();
    this._httpMessage = null;
    this.parser = null;
    // What the core still held goes with its copy: as node's, those writes are cancelled.
    var cancelled = this._backPressured ? this._pendingCallbacks : null;
    if (cancelled !== null) {
      this._pendingCallbacks = [];
      this._backPressured = false;
      this._writableState.needDrain = false;
    }
    this._connections.end(this._number, false);
    this._gone = true;
    if (cancelled !== null)
      this._cancelWrites(cancelled);
  }

  // Writes lost by sending the socket away: each callback and then the socket hear node's
  // ECANCELED, the request under way is aborted, and the socket closes.
  _cancelWrites(callbacks) {
    var error = socketError(125, 'write');
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    var self = this;
    var req = this._sentAway.req;
    process.nextTick(function () {
      for (var i = 0; i < callbacks.length; i++)
        callbacks[i](error);
      if (self.listenerCount('error') > 0)
        self.emit('error', error);
      if (req !== null && !req.destroyed)
        req.destroy(ConnResetException('aborted'));
      self.emit('close', true);
    });
  }

  // A write on a socket sent away: node's ERR_SOCKET_CLOSED, then the socket's error and close,
  // then the request that was under way closes.
  _writeAfterSent(callback) {
    var error = @makeErrorWithCode(ERR_SOCKET_CLOSED);
    if (typeof callback === 'function')
      process.nextTick(callback, error);
    if (this.destroyed)
      return false;
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    var self = this;
    var req = this._sentAway.req;
    process.nextTick(function () {
      if (self.listenerCount('error') > 0)
        self.emit('error', error);
      self.emit('close', true);
      if (req !== null && !req.destroyed)
        req.destroy(ConnResetException('aborted'));
    });
    return false;
  }

  write(data, encoding, callback) {
    if (typeof encoding === 'function') {
      callback = encoding;
      encoding = undefined;
    }
    if (this._sentAway !== null && !this.destroyed)
      return this._writeAfterSent(callback);
    if (this.destroyed || !this.writable) {
      if (typeof callback === 'function')
        process.nextTick(callback, codes.ERR_STREAM_DESTROYED('write'));
      return false;
    }
    var bytes = data;
    var length;
    if (typeof data === 'string') {
      // The core writes text as UTF-8: latin1 or ASCII text goes as it is when its UTF-8 length
      // says it has no byte above 127 (a length the count below needs anyway).
      length = Buffer.byteLength(data);
      if (!sendsAsText(data, encoding, length)) {
        bytes = Buffer.from(data, encoding);
        length = bytes.byteLength;
      }
    } else {
      length = data.byteLength;
      // node:http's CRLF of chunked framing, as text: joined with the text around it for free.
      if (length === 2 && data[0] === 13 && data[1] === 10)
        bytes = '\r\n';
    }
    this.bytesWritten += length;
    this._touch();
    if (this._corked > 0) {
      this._corkedChunks.push(bytes);
      if (typeof callback === 'function')
        this._pendingCallbacks.push(callback);
      // As a corked stream: false once its high-water mark is reached, 'drain' when it is out.
      this._corkedLength += length;
      if (this._corkedLength < this.writableHighWaterMark)
        return true;
      this._writableState.needDrain = true;
      return false;
    }
    return this._send(bytes, callback);
  }

  _send(bytes, callback) {
    // No response on the socket (bytes between requests), or a refused request's answer: the
    // connection takes them itself.
    if ((this._httpMessage === null || this._refused) && this._connections !== null)
      return this._sendOnConnection(bytes, callback);
    return this._afterWrite(this._native.write(bytes, this._onWritable), callback);
  }

  // Small chunks that leave together (uncork): in one write of the request's handle, unjoined.
  _sendMany(chunks) {
    if ((this._httpMessage === null || this._refused) && this._connections !== null)
      return this._sendOnConnection(joinChunks(chunks), undefined);
    return this._afterWrite(this._native.writeMany(chunks, this._onWritable), undefined);
  }

  _afterWrite(result, callback) {
    if (result === 0) {
      if (typeof callback === 'function')
        process.nextTick(callback, codes.ERR_STREAM_DESTROYED('write'));
      return false;
    }
    if (typeof callback === 'function') {
      if (this._pendingCallbacks === null)
        this._pendingCallbacks = [];
      this._pendingCallbacks.push(callback);
    }
    if (result === 2) {
      this._backPressured = true;
      this._writableState.needDrain = true;
      return false;
    }
    if (this._pendingCallbacks !== null && this._pendingCallbacks.length)
      process.nextTick(flushConnectionCallbacks, this);
    return true;
  }

  _sendOnConnection(bytes, callback) {
    var written = this._connections.write(this._number, bytes);
    if (typeof callback === 'function')
      process.nextTick(callback, written === 0 ? codes.ERR_STREAM_DESTROYED('write') : undefined);
    return written !== 0;
  }

  _flushCallbacks() {
    var callbacks = this._pendingCallbacks;
    if (callbacks === null || callbacks.length === 0 || this._writableState.needDrain)
      return;
    // A callback may write again: it finds an empty list of its own.
    this._pendingCallbacks = this._spareCallbacks !== null ? this._spareCallbacks : [];
    this._spareCallbacks = null;
    for (var i = 0; i < callbacks.length; i++)
      callbacks[i](null);
    callbacks.length = 0;
    this._spareCallbacks = callbacks;
  }

  cork() {
    if (this._corked++ === 0) {
      this._corkedChunks = [];
      if (this._pendingCallbacks === null)
        this._pendingCallbacks = [];
    }
  }

  uncork() {
    if (this._corked === 0 || --this._corked > 0)
      return;
    var chunks = this._corkedChunks;
    var total = this._corkedLength;
    this._corkedChunks = null;
    this._corkedLength = 0;
    if (this.destroyed || chunks.length === 0) {
      if (!this.destroyed && this._pendingCallbacks.length)
        process.nextTick(flushConnectionCallbacks, this);
      return;
    }
    // A large chunk goes on its own, the small ones around it joined: joined with it, it would be
    // copied whole once more.
    var start = 0;
    for (var i = 0; i < chunks.length; i++) {
      if (!isLargeChunk(chunks[i]))
        continue;
      if (i > start)
        this._send(i - start === 1 ? chunks[start] : joinChunks(ArrayPrototypeSlice(chunks, start, i)), undefined);
      this._send(chunks[i], undefined);
      start = i + 1;
    }
    if (start === 0 && chunks.length > 1 && total < LARGE_CHUNK)
      this._sendMany(chunks);
    else if (start < chunks.length)
      this._send(start === 0 && chunks.length === 1 ? chunks[0] : joinChunks(start === 0 ? chunks : ArrayPrototypeSlice(chunks, start)), undefined);
    // A corked write said false and the socket took everything: nothing else will drain.
    if (this._writableState.needDrain && !this._backPressured)
      process.nextTick(drainConnection, this);
  }

  // The response is complete: the next request of the connection may come.
  _responseDone(last) {
    if (this.destroyed)
      return;
    this.writable = false;
    // 0 keeps idle connections open. The socket's own timer (set as node sets it) closes a kept
    // connection; the core's limit, counted in ticks of 4 seconds, comes a tick after it.
    var keepAlive = this.server.keepAliveTimeout;
    this._native.end(last, keepAlive > 0 ? MathCeil((keepAlive + keepAliveGraceMs) / 1000) + 4 : 0);
    if (last)
      this._noteShutdown();
  }

  // node shuts a connection's writing down when the server ends it: the hooks see that request.
  _noteShutdown() {
    if (this._socketRecord === undefined || this._socketRecord.destroyed)
      return;
    asyncResources.runSoon(asyncResources.init('SHUTDOWNWRAP', new ShutdownWrap(), this._socketRecord), noop);
  }

  end(data, encoding, callback) {
    if (typeof data === 'function') {
      callback = data;
      data = undefined;
    }
    if (data !== undefined && data !== null)
      this.write(data, encoding);
    if (!this.destroyed) {
      this.writable = false;
      this._closeConnection(true);
      this._noteShutdown();
    }
    if (typeof callback === 'function')
      process.nextTick(callback);
    this._closeSoon();
    return this;
  }

  destroySoon() {
    this.end();
  }

  destroy(error) {
    // A connection that left HTTP goes with its tunnel.
    if (this._tunnel !== null) {
      this._tunnel.destroy(error);
      return this;
    }
    if (this.destroyed)
      return this;
    this._stopTimer();
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    this._closeConnection(false);
    var self = this;
    process.nextTick(function () {
      if (error && self.listenerCount('error') > 0)
        self.emit('error', error);
      self.emit('close', !!error);
    });
    return this;
  }

  // As node's: the connection closes with a reset, what is not sent yet is dropped, and 'close'
  // follows as after destroy(). A socket already gone is destroyed with ERR_SOCKET_CLOSED.
  resetAndDestroy() {
    if (this._tunnel !== null) {
      this._tunnel.resetAndDestroy();
      return this;
    }
    if (this.destroyed || this._gone)
      return this.destroy(@makeErrorWithCode(ERR_SOCKET_CLOSED));
    this._resetting = true;
    return this.destroy();
  }

  // Ends (after what is written) or drops the connection: through the request under way, or, between
  // requests, by the connection's number.
  _closeConnection(gracefully) {
    if (this._gone)
      return;
    if (this._resetting && this._connections !== null && this._number !== 0) {
      this._connections.reset(this._number);
      return;
    }
    if (this._refused)
      this._connections.end(this._number, gracefully);
    else if (this._httpMessage === null && this._number !== 0)
      (this._native !== null ? this._native : this._connections).closeConnection(this._number);
    else if (gracefully)
      this._native.end(true);
    else
      this._native.abort();
  }

  _closeSoon() {
    if (this.destroyed)
      return;
    this._stopTimer();
    this.destroyed = true;
    this.readable = false;
    // A connection the core gave no number reports no close: its records end with it.
    if (this._number === 0)
      endConnectionRecords(this);
    if (this.listenerCount('close') === 0)
      return;
    var self = this;
    process.nextTick(function () { self.emit('close', false); });
  }

  // The client went away before the response was complete.
  _aborted() {
    if (this.destroyed)
      return;
    this._stopTimer();
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    this._writableState.needDrain = false;
    this.emit('close', false);
  }

  pause() {
    if (!this._bodyPaused && this._native !== null) {
      this._bodyPaused = true;
      this._native.pauseBody(true);
      this.emit('pause');
    } else if (this._native === null && !this._readsPaused && !this._heldIdle) {
      // As node's: the socket reads paused, but the server's parser still takes its requests.
      this._heldIdle = true;
      this.emit('pause');
    }
    return this;
  }

  resume() {
    if (this._readsPaused || this._heldIdle) {
      if (this._readsPaused)
        this._pauseReads(false);
      this._heldIdle = false;
      this.emit('resume');
    } else if (this._bodyPaused) {
      this._bodyPaused = false;
      this._native.pauseBody(false);
      this.emit('resume');
    }
    return this;
  }

  // Stops or restarts the connection's own reads; false when the core has no such connection.
  _pauseReads(paused) {
    if (this._connections === null || this._number === 0 || this.destroyed)
      return false;
    this._readsPaused = paused;
    return this._connections.pause(this._number, paused);
  }

  // As a socket's: 'timeout' once the connection has been idle for msecs (0 stops the timer).
  setTimeout(msecs, callback) {
    this.timeout = msecs;
    if (msecs === 0) {
      this._idleArmed = false;
      if (typeof callback === 'function')
        this.removeListener('timeout', callback);
      return this;
    }
    if (typeof callback === 'function')
      this.once('timeout', callback);
    if (this.destroyed)
      return this;
    this._idleSince = performanceNow.@call(performanceObject);
    if (this._idleTimer !== null && this._idleMs === msecs) {
      if (!this._timerDue)
        this._scheduleTimer(msecs);
    } else {
      this._stopTimer();
      this._idleMs = msecs;
      this._scheduleTimer(msecs);
    }
    this._idleArmed = true;
    return this;
  }

  // The idle timer's expiry (a program may wrap it, as on a socket): a response whose queue shrank
  // since the last look is still going out, so the timer starts again; one that stood still, or an
  // idle connection, times out.
  _onTimeout() {
    var native = this._native;
    var queued = native !== null ? native.queuedBytes : 0;
    var seen = this._queuedAtTimeout;
    this._queuedAtTimeout = queued;
    if (queued > 0 && queued !== seen) {
      this._touch();
      return;
    }
    this.emit('timeout');
  }

  setNoDelay(enable) {
    this._socketOptions(enable === undefined ? true : !!enable, undefined, 0);
    return this;
  }

  setKeepAlive(enable, initialDelayMsecs) {
    this._socketOptions(undefined, !!enable, ~~((initialDelayMsecs || 0) / 1000));
    return this;
  }

  _socketOptions(noDelay, keepAlive, keepAliveSeconds) {
    if (this._connections !== null && this._number !== 0 && (!this.destroyed || this._tunnel !== null))
      this._connections.socketOptions(this._number, noDelay, keepAlive, keepAliveSeconds);
  }

  setEncoding() {
    throw codes.ERR_HTTP_SOCKET_ENCODING();
  }

  ref() {
    return this;
  }

  unref() {
    return this;
  }
}

// A 'data' listener on a connection's socket: the core hands it each read from now on.
function onConnectionListener(event) {
  if (event !== 'data' || this._connections === null || this._number === 0)
    return;
  this._connections.reads(this._number, true);
  this.removeListener('newListener', onConnectionListener);
}

// The client ended its side with answers due, and the server keeps no half-open connection. node
// reads that end once the answers it had made went out (it stops reading while they fill the
// socket): those still go, the connection ending after the last of them; a request not answered
// yet is dropped, as node's socket ends under it.
function onPeerEnd(server, connection, connections) {
  var state = nativeState(server);
  var socket = state !== null ? state.connections.get(connection) : undefined;
  if (socket === undefined || socket.destroyed) {
    connections.end(connection, false);
    return;
  }
  var current = socket._httpMessage;
  var last = current !== null && current.finished ? current : null;
  var waiting = socket._waiting;
  for (var i = 0; last !== null && waiting !== null && i < waiting.length; i += 2) {
    if (!waiting[i].finished)
      break;
    last = waiting[i];
  }
  if (last !== null)
    last._last = true;
  else
    connections.end(connection, false);
}

// A read of a connection whose socket has 'data' listeners.
// A read comes once the core parsed it, as node's parser hears it first: an answer that closed
// the connection meanwhile leaves the read to go to the socket it closed.
function onRead(server, connection, bytes) {
  var state = nativeState(server);
  if (state === null)
    return;
  var socket = state.connections.get(connection);
  if (socket === undefined && state.lastClosed !== null && state.lastClosed._number === connection)
    socket = state.lastClosed;
  if (socket !== undefined)
    socket.emit('data', Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength));
}

// As a socket's timer, it goes on after firing: the next read or write rearms it.
// Activity since the timer was set moves the expiry on by what is left of the idle time.
function emitIdleTimeout(connection) {
  connection._timerDue = false;
  if (!connection._idleArmed || connection.destroyed)
    return;
  var left = connection._idleMs - (performanceNow.@call(performanceObject) - connection._idleSince);
  if (left >= 1) {
    connection._scheduleTimer(MathCeil(left));
    return;
  }
  connection._onTimeout();
}

// Text the core may send as it is (it writes strings as UTF-8): UTF-8 text, and latin1 or ASCII
// text without a byte above 127 (its UTF-8 length is its length).
function sendsAsText(text, encoding, utf8Length) {
  if (encoding === undefined || encoding === null || encoding === 'utf8' || encoding === 'utf-8' || text.length === 0)
    return true;
  return (encoding === 'latin1' || encoding === 'ascii' || encoding === 'binary') && utf8Length === text.length;
}

function flushConnectionCallbacks(connection) {
  connection._flushCallbacks();
}

function drainConnection(connection) {
  if (connection.destroyed || connection._backPressured || !connection._writableState.needDrain)
    return;
  connection._writableState.needDrain = false;
  connection._flushCallbacks();
  connection.emit('drain');
}

// From this size on a chunk is written by itself (see NodeHTTPResponse.write).
var LARGE_CHUNK = 65536;

function isLargeChunk(chunk) {
  return (typeof chunk === 'string' ? chunk.length : chunk.byteLength) >= LARGE_CHUNK;
}

// The chunks as one: text when every chunk is text or a few ASCII bytes (chunked framing writes its
// CRLF as bytes), else bytes.
function joinChunks(chunks) {
  var text = '';
  for (var c = 0; c < chunks.length && text !== null; c++) {
    var chunk = chunks[c];
    if (typeof chunk === 'string')
      text += chunk;
    else if (chunk.byteLength <= 64 && asciiBytes(chunk))
      text += latin1Slice.call(chunk, 0, chunk.byteLength);
    else
      text = null;
  }
  if (text !== null)
    return text;
  var buffers = [];
  for (var i = 0; i < chunks.length; i++)
    buffers.push(typeof chunks[i] === 'string' ? Buffer.from(chunks[i]) : chunks[i]);
  return Buffer.concat(buffers);
}

function asciiBytes(bytes) {
  for (var i = 0; i < bytes.length; i++) {
    if (bytes[i] > 127)
      return false;
  }
  return true;
}

var latin1Slice = Buffer.prototype.latin1Slice;

// HTTP/1.1 keeps the connection unless the client said close; HTTP/1.0 only if it said keep-alive.
function keepsAlive(flat, version) {
  // llhttp's rule: a minor version of 0 (HTTP/1.0, and the others node's lenient parser takes)
  // keeps alive only when asked to.
  var ancient = typeof version === 'number' ? !(version >= 10 && version % 10 > 0) : version;
  var connection;
  for (var i = 0; i < flat.length; i += 2) {
    // The names come as the client spelled them.
    var name = flat[i];
    if (name.length === 10 && (name === 'Connection' || name === 'connection' || name.toLowerCase() === 'connection'))
      connection = connection === undefined ? flat[i + 1] : connection + ', ' + flat[i + 1];
  }
  if (connection === undefined)
    return !ancient;
  var tokens = connection.toLowerCase();
  if (ancient)
    return /(^|[\s,])keep-alive($|[\s,])/.test(tokens);
  return !/(^|[\s,])close($|[\s,])/.test(tokens);
}

// The header lines as node's parser hands them over: a head of fewer than 32 lines whole, a longer
// one in batches of 31 lines, taken while fewer than `limit` names and values are in (0: no
// limit); the request's headers then hold the first `limit` of them.
function keepHeaderLines(req, flat, limit) {
  var length = flat.length;
  if (limit > 0 && length > limit) {
    if (length >= 2 * headerBatchLines + 2) {
      var kept = MathCeil(limit / (2 * headerBatchLines)) * 2 * headerBatchLines;
      if (kept < length)
        flat.length = kept;
    }
    req._addHeaderLines(flat, limit);
    return;
  }
  req._addHeaderLines(flat, length);
}

var headerBatchLines = 31;

// The body as the core hands it: false for none, a view of all of it, or true when it comes in
// pieces through ondata.
function feedBody(req, socket, handle, hasBody) {
  if (hasBody === false) {
    req.complete = true;
    req.push(null);
  } else if (hasBody !== true) {
    req.push(Buffer.from(hasBody.buffer, hasBody.byteOffset, hasBody.byteLength));
    req.complete = true;
    req.push(null);
  } else {
    var context = nativeState(socket.server)?.context;
    handle.ondata = function (chunk, last) {
      inContext(context, socket._parserRecord, pushBody, req, socket, chunk, last);
    };
    handle.readBody();
  }
}

function pushBody(req, socket, chunk, last) {
  socket._touch();
  if (chunk !== undefined && !req._dumped) {
    if (!req.push(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)))
      socket.pause();
  }
  if (last) {
    req.complete = true;
    req.push(null);
  }
}

// The socket object of a request's connection: the one made when it opened, or a new one.
function connectionOf(server, connection) {
  var state = nativeState(server);
  var socket = state !== null && connection ? state.connections.get(connection) : undefined;
  if (socket !== undefined && !socket.destroyed)
    return socket;
  return newConnection(server, connection, undefined, state !== null ? state.handle : null);
}

function newConnection(server, connection, remote, connections) {
  var socket = new NativeConnection(server, connection || 0, remote, connections);
  var state = nativeState(server);
  if (asyncResources.active && state !== null)
    recordConnection(state, socket);
  socket.on('error', serverSide.onSocketError);
  socket.on('close', serverSide.onResponseSocketClose);
  socket.on('drain', onConnectionDrain);
  socket.on('timeout', serverSide.onSocketTimeout);
  if (state !== null && connection) {
    state.connections.set(connection, socket);
    // node:net's count of the server's connections (getConnections()).
    server._connections++;
  }
  return socket;
}

// The connection's records, as node's accepted socket and its parser have them.
function recordConnection(state, socket) {
  state.hooked = true;
  var record = asyncResources.init('TCPWRAP', new TCP(), state.record);
  if (record === undefined)
    return;
  socket._socketRecord = record;
  socket[async_id_symbol] = record.asyncId;
  socket._parserRecord = asyncResources.init('HTTPINCOMINGMESSAGE', new HTTPServerAsyncResource('HTTPINCOMINGMESSAGE', socket), record);
}

function endConnectionRecords(socket) {
  if (socket._parserRecord !== undefined)
    asyncResources.destroy(socket._parserRecord);
  if (socket._socketRecord !== undefined)
    asyncResources.destroy(socket._socketRecord);
}

function noop() {}

// A connection opened: its socket object is made now and goes to 'connection' listeners, as
// node's accepted socket does.
function onConnectionOpen(server, connection, remote, connections) {
  var state = nativeState(server);
  if (state === null || state.closing)
    return;
  state.handle = connections;
  var socket = newConnection(server, connection, remote, connections);
  if (server.timeout)
    socket.setTimeout(server.timeout);
  // As node:net's accepted sockets: nothing is read until the program resumes the socket.
  if (server.pauseOnConnect)
    socket._pauseReads(true);
  server.emit('connection', socket);
}

// The core's parser refused a request of the connection: node's client-error routine answers it
// ('clientError' listeners, else a short answer) and the socket goes, as on node:net's road.
function onClientError(server, connection, code, chunk, before, inBody, answeredInRead, connections) {
  var state = nativeState(server);
  var socket = state !== null ? state.connections.get(connection) : undefined;
  if (socket === undefined || socket.destroyed) {
    connections.end(connection, false);
    return;
  }
  socket._refused = true;
  if (socket._connections === null)
    socket._connections = connections;
  // Between requests a socket stays writable, as node's does: the answer goes out on the connection.
  if (socket._httpMessage === null)
    socket.writable = true;
  // node reads a whole read before its answers go out: one that ended during the read is still
  // the socket's then, and no short answer follows it.
  var inFlight = answeredInRead && socket._httpMessage === null ? socket._lastResponse : null;
  if (inFlight !== null)
    socket._httpMessage = inFlight;
  serverSide.onSocketError.call(socket, parseError(server, code, chunk, before, inBody));
  if (inFlight !== null && socket._httpMessage === inFlight)
    socket._httpMessage = null;
}

// node's error for what the core refused: node's own parser, run over the same bytes, says what
// node's server would have said (code, reason, bytesParsed within the read that failed). The core
// is stricter than node's parser on a few heads, and a read that began in a body cannot be run
// again from its head: those get the core's reason in node's terms.
function parseError(server, code, chunk, before, inBody) {
  var packet = Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  var error = inBody ? null : nodeParserError(server, before, packet);
  if (error === null) {
    var known = coreErrors[code] || coreErrors[0];
    error = new Error('Parse Error');
    error.bytesParsed = 0;
    error.code = known[0];
    error.reason = known[1];
  }
  prepareError(error, null, packet);
  return error;
}

// Whether the server reads requests with node's lenient parser (its option, else the process's
// --insecure-http-parser).
function lenientOf(server) {
  return server.insecureHTTPParser === undefined ? isLenient() : server.insecureHTTPParser === true;
}

function nodeParserError(server, before, packet) {
  var parser = new HTTPParser();
  parser.initialize(HTTPParser.REQUEST, {}, server.maxHeaderSize || 0, lenientOf(server) ? HTTPParser.kLenientAll | 0 : HTTPParser.kLenientNone | 0);
  var result = before !== undefined ? parser.execute(Buffer.from(before.buffer, before.byteOffset, before.byteLength)) : 0;
  if (!(result instanceof Error))
    result = parser.execute(packet);
  parser.close();
  return result instanceof Error ? result : null;
}

// The core's error numbers (proto/http1/request_parser.h) as node's parser names them.
var coreErrors = [
  ['HPE_INVALID_CONSTANT', 'Invalid constant string'],
  ['HPE_INVALID_CHUNK_SIZE', 'Invalid character in chunk size'],
  ['HPE_INVALID_CONTENT_LENGTH', 'Invalid character in Content-Length'],
  ['HPE_INVALID_TRANSFER_ENCODING', 'Invalid `Transfer-Encoding` header value'],
  ['HPE_INVALID_HEADER_TOKEN', 'Invalid header value char'],
  ['HPE_INVALID_URL', 'Invalid URL'],
  ['HPE_HEADER_OVERFLOW', 'Header overflow'],
  ['HPE_INVALID_VERSION', 'Invalid HTTP version'],
  ['HPE_INVALID_CONSTANT', 'Invalid constant string'],
  ['HPE_INVALID_METHOD', 'Invalid method encountered'],
  ['HPE_INVALID_HEADER_TOKEN', 'Invalid header token'],
  ['HPE_CHUNK_EXTENSIONS_OVERFLOW', 'Chunk extensions overflow'],
];

function emitReset(socket) {
  var error = socket._resetError;
  if (error === null)
    return;
  socket._resetError = null;
  socket.emit('error', error);
  if (!socket._backPressured)
    socket._flushCallbacks();
  var handle = socket._abortAfterReset;
  socket._abortAfterReset = null;
  if (handle !== null)
    abortRequest(handle);
  socket.emit('close', true);
}

// node's error for the errno that closed a connection: a reset or a broken pipe is met by a read
// or a write.
function socketError(code, syscall) {
  var name = getSystemErrorName(-code);
  if (syscall === undefined)
    syscall = code === 32 ? 'write' : 'read';
  var error = new Error(syscall + ' ' + name);
  error.errno = -code;
  error.code = name;
  error.syscall = syscall;
  return error;
}

// The core closed a connection: its socket closes, after the abort of a request still under way.
function onConnectionClose(server, connection, code) {
  var state = nativeState(server);
  if (state === null)
    return;
  var socket = state.connections.get(connection);
  if (socket === undefined)
    return;
  state.connections.delete(connection);
  if (server._connections > 0)
    server._connections--;
  state.lastClosed = socket;
  endConnectionRecords(socket);
  // Another process has it: nothing of its close is this process's.
  if (socket._sentAway !== null)
    return;
  // A reset (or a write that failed) destroys the socket with its error, as node's: its 'error'
  // listeners (node:_http_server's sends it to 'clientError') hear it, then the request under way
  // is aborted, then the socket closes.
  // A tunnel's socket is destroyed with the error as its close comes (onTunnelClosed).
  if (code && socket._tunnel !== null)
    socket._tunnel._resetError = socketError(code);
  if (code && !socket.destroyed && socket._tunnel === null) {
    socket._gone = true;
    socket._stopTimer();
    socket.destroyed = true;
    socket.readable = false;
    socket.writable = false;
    socket._writableState.needDrain = false;
    socket._resetError = socketError(code);
    // The abort of a request under way comes right after this and reports it; the later turn is
    // for one whose native side had already let go.
    if (socket._httpMessage === null)
      process.nextTick(emitReset, socket);
    else
      timersSetImmediate(emitReset, socket);
    return;
  }
  // A response not yet finished is aborted right after this, which closes the socket in node's
  // order (the request's 'aborted' and the response's 'finish' first); otherwise it closes now.
  if (socket.destroyed || socket._httpMessage)
    return;
  socket.writable = false;
  socket._writableState.needDrain = false;
  socket._closeSoon();
}

function onRequest(server, handle, method, url, flat, hasBody, ancient, connection) {
  var socket = connectionOf(server, connection);
  var state = nativeState(server);
  if (state !== null && state.halfOpen !== !!server.httpAllowHalfOpen) {
    state.halfOpen = !!server.httpAllowHalfOpen;
    handle.allowHalfOpen(state.halfOpen);
  }
  var MessageClass = server[kIncomingMessage] || IncomingMessage;
  var req = new MessageClass(socket);
  // A request pipelined behind an answer under way gets the socket once the answers before it end.
  var waits = socket._httpMessage !== null;
  if (!waits) {
    socket._attach(handle, req);
    // Each request starts the server's idle time afresh, as node's does after a keep-alive wait.
    socket.setTimeout(server.timeout || 0);
  }
  fillRequest(server, req, method, url, flat, ancient, false);
  handle.onabort = onHandleAbort;
  var res = serverSide.newResponse(server, req, socket, keepsAlive(flat, ancient), server.maxRequestsPerSocket);
  handle.owner = res;
  if (waits) {
    if (socket._waiting === null)
      socket._waiting = [];
    socket._waiting.push(res, handle);
  } else {
    res.assignSocket(socket);
    responseCloseLast(socket);
  }
  res.on('finish', onResponseFinish);
  serverSide.dispatchRequest(server, req, res, socket._requests);
  // As node's parser: the request's listeners come first, its body after them.
  feedBody(req, socket, handle, hasBody);
}

// `version`: true for HTTP/1.0, false for 1.1, else (node's lenient parser) major * 10 + minor.
function fillRequest(server, req, method, url, flat, version, upgrade) {
  if (typeof version === 'number') {
    req.httpVersionMajor = (version / 10) | 0;
    req.httpVersionMinor = version % 10;
    req.httpVersion = req.httpVersionMajor + '.' + req.httpVersionMinor;
  } else {
    req.httpVersionMajor = 1;
    req.httpVersionMinor = version ? 0 : 1;
    req.httpVersion = version ? '1.0' : '1.1';
  }
  req.joinDuplicateHeaders = server.joinDuplicateHeaders;
  req.url = url;
  req.method = method;
  req.upgrade = upgrade;
  keepHeaderLines(req, flat, typeof server.maxHeadersCount === 'number' ? server.maxHeadersCount << 1 : defaultHeaderLines);
}

// An upgrade or CONNECT request: with a listener for it the connection leaves HTTP and goes to it
// as a socket, with the bytes read past the head; an upgrade nobody listens to is a plain request,
// and a CONNECT nobody listens to has nowhere to go (node drops the connection).
function onUpgrade(server, handle, method, url, flat, ancient, connection, head) {
  var event = method === 'CONNECT' ? 'connect' : 'upgrade';
  if (server.listenerCount(event) === 0 || !handle.tunnel()) {
    if (event === 'connect')
      handle.abort();
    else
      onRequest(server, handle, method, url, flat, false, ancient, connection);
    return;
  }
  var state = nativeState(server);
  var carrier = state !== null && connection ? state.connections.get(connection) : undefined;
  var socket = new NativeTunnel(server, handle, carrier, state);
  if (carrier !== undefined)
    carrier._tunnel = socket;
  var MessageClass = server[kIncomingMessage] || IncomingMessage;
  var req = new MessageClass(socket);
  fillRequest(server, req, method, url, flat, ancient, true);
  req.complete = true;
  req.push(null);
  server.emit(event, req, socket, Buffer.from(head.buffer, head.byteOffset, head.byteLength));
}

// The client went away (this is the request's handle; its owner the response): a request whose
// response is not finished is destroyed with the connection, whether or not its body was all read.
function onHandleAbort() {
  var socket = this.owner.req.socket;
  if (socket._sentAway !== null)
    return;
  // A reset: the socket's error goes first (emitReset).
  if (socket._resetError !== null) {
    socket._abortAfterReset = this;
    emitReset(socket);
    return;
  }
  abortRequest(this);
}

// node adds a response's 'close' listener to the socket as the response takes it, behind those the
// program added before (in 'connection', say), which so hear the close first: the connection's one
// listener for its responses moves behind them.
function responseCloseLast(socket) {
  var listeners = socket._events.close;
  if (typeof listeners !== 'object' || listeners === null || listeners[listeners.length - 1] === serverSide.onResponseSocketClose)
    return;
  socket.removeListener('close', serverSide.onResponseSocketClose);
  socket.on('close', serverSide.onResponseSocketClose);
}

function abortRequest(handle) {
  var res = handle.owner;
  var req = res.req;
  var socket = req.socket;
  if (!res.finished && !req.destroyed)
    req.destroy(ConnResetException('aborted'));
  socket._aborted();
}

// The connection drained (this is the connection): so did its response.
function onConnectionDrain() {
  var res = this._httpMessage;
  if (res && !res.finished && res[kNeedDrain]) {
    res[kNeedDrain] = false;
    res.emit('drain');
  }
}

// The response is out (this is the response): the core may read the connection's next request.
function onResponseFinish() {
  var res = this;
  var req = res.req;
  var socket = res.socket || req.socket;
  if (responseFinished.hasSubscribers)
    responseFinished.publish({ request: req, response: res, socket, server: socket.server });
  serverSide.dumpUnread(req);
  socket._lastResponse = res;
  socket._responseDone(res._last);
  res.detachSocket(socket);
  process.nextTick(serverSide.emitResponseClose, res);
  // The next pipelined request's response takes the socket (the core gave it the connection).
  var waiting = socket._waiting;
  if (waiting !== null && waiting.length > 0 && !res._last && !socket.destroyed) {
    var next = waiting.shift();
    socket._attach(waiting.shift(), next.req);
    next.assignSocket(socket);
    responseCloseLast(socket);
    return;
  }
  // A kept connection keeps its socket for the next request; the core tells when it closes, and
  // its keep-alive limit is the core's.
  var server = socket.server;
  if (res._last || !nativeState(server))
    socket._closeSoon();
  else if (server.keepAliveTimeout)
    socket.setTimeout(server.keepAliveTimeout + keepAliveGraceMs);
  else
    socket._stopTimer();
}

function isNativeListener(handle) {
  return handle instanceof NativeListener;
}

export default {
  noteOptions,
  isNativeListener,
  isNative,
  isNativeConnection,
  listen,
  close,
  closeAllConnections,
  expiredSockets,
  install,
};
