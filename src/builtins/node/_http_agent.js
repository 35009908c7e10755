// node:_http_agent: Agent, the pool of client connections. Sockets are grouped by a connection
// name (host, port, local address, family, socket path): `sockets` holds those in use, `freeSockets`
// the idle kept-alive ones, `requests` the requests waiting for a socket when a limit is reached.
var { NumberParseInt, ObjectKeys, ObjectSetPrototypeOf, ObjectValues, Symbol } = require("internal:http").primordials;
var net = require("node:net");
var EventEmitter = require("node:events");
var { debug, async_id_symbol, kEmptyObject, once } = require("internal:http");
var { AsyncResource } = require("node:async_hooks");
var { validateNumber, validateOneOf, validateString } = require("internal:validators");

var kOnKeylog = Symbol('onkeylog');
var kRequestOptions = Symbol('requestOptions');
var kRequestAsyncResource = Symbol('requestAsyncResource');
// A socket is let go this long before the server's announced keep-alive timeout, so that the
// server does not close it under a request.
var kServerTimeoutMargin = 1000;

// What an async hook's init sees as the resource of a reused socket's handle.
class ReusedHandle {
  constructor(type, handle) {
    this.type = type;
    this.handle = handle;
  }
}

// An idle socket that fails is simply dropped from the pool.
function onFreeSocketError(err) {
  debug('SOCKET ERROR on FREE socket:', err.message, err.stack);
  this.destroy();
  this.emit('agentRemove');
}

// Functions of built-in code are not constructors: each constructor is made as script code.
var Agent = require("internal:shared").constructorFor("Agent", "options", initAgent, 17);

function initAgent(options) {
  if (!(this instanceof Agent)) return new Agent(options);
  EventEmitter.call(this);
  this.defaultPort = 80;
  this.protocol = 'http:';
  this.options = { __proto__: null, ...options };
  if (this.options.noDelay === undefined) this.options.noDelay = true;
  // A connection to a host, never to a pipe of that name.
  this.options.path = null;
  this.requests = { __proto__: null };
  this.sockets = { __proto__: null };
  this.freeSockets = { __proto__: null };
  this.keepAliveMsecs = this.options.keepAliveMsecs || 1000;
  this.keepAlive = this.options.keepAlive || false;
  this.maxSockets = this.options.maxSockets || Agent.defaultMaxSockets;
  this.maxFreeSockets = this.options.maxFreeSockets || 256;
  this.scheduling = this.options.scheduling || 'lifo';
  this.maxTotalSockets = this.options.maxTotalSockets;
  this.totalSocketCount = 0;
  validateOneOf(this.scheduling, 'scheduling', ['fifo', 'lifo']);
  if (this.maxTotalSockets !== undefined) validateNumber(this.maxTotalSockets, 'maxTotalSockets', 1);
  else this.maxTotalSockets = Infinity;
  this.on('free', (socket, socketOptions) => onSocketFree(this, socket, socketOptions));
  // Sockets listen for 'keylog' only once the agent has a listener for it.
  this.on('newListener', maybeEnableKeylog);
}
ObjectSetPrototypeOf(Agent.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Agent, EventEmitter);

// A socket done with its request: it serves the next request waiting for its name, or goes to
// the free list if it may be kept alive, or is destroyed.
function onSocketFree(agent, socket, options) {
  const name = agent.getName(options);
  debug('agent.on(free)', name);
  if (!socket.writable) {
    socket.destroy();
    return;
  }
  const waiting = agent.requests[name];
  if (waiting && waiting.length) {
    const req = waiting.shift();
    const resource = req[kRequestAsyncResource];
    if (resource) {
      // The request goes on in the async context it was queued in.
      resource.runInAsyncScope(() => {
        asyncResetHandle(socket);
        setRequestSocket(agent, req, socket);
      });
      req[kRequestAsyncResource] = null;
    } else {
      setRequestSocket(agent, req, socket);
    }
    if (waiting.length === 0) delete agent.requests[name];
    return;
  }
  const req = socket._httpMessage;
  if (!req || !req.shouldKeepAlive || !agent.keepAlive) {
    socket.destroy();
    return;
  }
  const free = agent.freeSockets[name] || [];
  const inUse = agent.sockets[name] ? agent.sockets[name].length : 0;
  if (agent.totalSocketCount > agent.maxTotalSockets || free.length + inUse > agent.maxSockets ||
      free.length >= agent.maxFreeSockets || !agent.keepSocketAlive(socket)) {
    socket.destroy();
    return;
  }
  agent.freeSockets[name] = free;
  socket[async_id_symbol] = -1;
  socket._httpMessage = null;
  agent.removeSocket(socket, options);
  socket.once('error', onFreeSocketError);
  free.push(socket);
}

function maybeEnableKeylog(eventName) {
  if (eventName !== 'keylog') return;
  this.removeListener('newListener', maybeEnableKeylog);
  const agent = this;
  this[kOnKeylog] = function onkeylog(keylog) {
    agent.emit('keylog', keylog, this);
  };
  // Sockets made from now on listen when they are made; those in use start now.
  for (const list of ObjectValues(this.sockets)) {
    for (let i = 0; i < list.length; i++) list[i].on('keylog', this[kOnKeylog]);
  }
}

Agent.defaultMaxSockets = Infinity;

Agent.prototype.createConnection = net.createConnection;

// host:port:localAddress, then :family and :socketPath only when given.
Agent.prototype.getName = function getName(options = kEmptyObject) {
  let name = (options.host || 'localhost') + ':' + (options.port || '') + ':' + (options.localAddress || '');
  if (options.family === 4 || options.family === 6) name += ':' + options.family;
  if (options.socketPath) name += ':' + options.socketPath;
  return name;
};

// The request's options merged with the agent's (the agent's win), as a connection takes them.
function connectionOptions(agent, options, req) {
  options = { __proto__: null, ...options, ...agent.options };
  if (options.socketPath) options.path = options.socketPath;
  if (!options.servername && options.servername !== '') options.servername = serverNameFor(options, req);
  return options;
}

// addRequest(req, options), or the old addRequest(req, host, port, localAddress).
Agent.prototype.addRequest = function addRequest(req, options, port, localAddress) {
  if (typeof options === 'string') options = { __proto__: null, host: options, port, localAddress };
  options = connectionOptions(this, options, req);
  const name = this.getName(options);
  if (!this.sockets[name]) this.sockets[name] = [];
  const socket = takeFreeSocket(this, name);
  const free = this.freeSockets[name];
  const freeCount = free ? free.length : 0;
  const count = freeCount + this.sockets[name].length;
  if (socket) {
    asyncResetHandle(socket);
    this.reuseSocket(socket, req);
    setRequestSocket(this, req, socket);
    this.sockets[name].push(socket);
  } else if (count < this.maxSockets && this.totalSocketCount < this.maxTotalSockets) {
    debug('call onSocket', count, freeCount);
    this.createSocket(req, options, (err, newSocket) => {
      if (err) req.onSocket(newSocket, err);
      else setRequestSocket(this, req, newSocket);
    });
  } else {
    debug('wait for socket');
    if (!this.requests[name]) this.requests[name] = [];
    // Kept for making its socket later, maybe for another name's freed slot, in its own context.
    req[kRequestOptions] = options;
    req[kRequestAsyncResource] = new AsyncResource('QueuedRequest');
    this.requests[name].push(req);
  }
};

// An idle socket of that name, newest or oldest first as the agent schedules; destroyed ones
// at the front are dropped.
function takeFreeSocket(agent, name) {
  const free = agent.freeSockets[name];
  if (!free) return undefined;
  while (free.length && free[0].destroyed) free.shift();
  const socket = agent.scheduling === 'fifo' ? free.shift() : free.pop();
  if (!free.length) delete agent.freeSockets[name];
  return socket;
}

Agent.prototype.createSocket = function createSocket(req, options, cb) {
  options = connectionOptions(this, options, req);
  const name = this.getName(options);
  options._agentKey = name;
  debug('createConnection', name, options);
  options.encoding = null;
  // createConnection may answer by returning the socket, by calling back, or both: once counts.
  const onCreate = once((err, socket) => {
    if (err) return cb(err);
    if (!this.sockets[name]) this.sockets[name] = [];
    this.sockets[name].push(socket);
    this.totalSocketCount++;
    debug('sockets', name, this.sockets[name].length, this.totalSocketCount);
    watchSocket(this, socket, options);
    cb(null, socket);
  });
  if (this.keepAlive) {
    options.keepAlive = this.keepAlive;
    options.keepAliveInitialDelay = this.keepAliveMsecs;
  }
  const socket = this.createConnection(options, onCreate);
  if (socket) onCreate(null, socket);
};

// The TLS server name: the Host header's host part if there is one, else the host; never an IP.
function serverNameFor(options, req) {
  let name = options.host;
  const hostHeader = req.getHeader('host');
  if (hostHeader) {
    validateString(hostHeader, 'options.headers.host');
    if (hostHeader[0] === '[') {
      const close = hostHeader.indexOf(']');
      name = close === -1 ? hostHeader : hostHeader.substring(1, close);
    } else {
      name = hostHeader.split(':', 1)[0];
    }
  }
  return net.isIP(name) ? '' : name;
}

// The pool follows each of its sockets: freed, closed (the one way out of the pool), timed out
// while idle, or taken away (an upgrade keeps it for good).
function watchSocket(agent, socket, options) {
  function onFree() {
    debug('CLIENT socket onFree');
    agent.emit('free', socket, options);
  }
  function onClose(err) {
    debug('CLIENT socket onClose');
    agent.totalSocketCount--;
    agent.removeSocket(socket, options);
  }
  function onTimeout() {
    debug('CLIENT socket onTimeout');
    const free = agent.freeSockets;
    if (ObjectKeys(free).some((name) => free[name].includes(socket))) return socket.destroy();
  }
  function onRemove() {
    debug('CLIENT socket onRemove');
    agent.totalSocketCount--;
    agent.removeSocket(socket, options);
    socket.removeListener('close', onClose);
    socket.removeListener('free', onFree);
    socket.removeListener('timeout', onTimeout);
    socket.removeListener('agentRemove', onRemove);
  }
  socket.on('free', onFree);
  socket.on('close', onClose);
  socket.on('timeout', onTimeout);
  socket.on('agentRemove', onRemove);
  if (agent[kOnKeylog]) socket.on('keylog', agent[kOnKeylog]);
}

function dropFrom(lists, name, socket) {
  const list = lists[name];
  if (!list) return;
  const at = list.indexOf(socket);
  if (at === -1) return;
  list.splice(at, 1);
  if (list.length === 0) delete lists[name];
}

// Takes the socket out of the pool (out of the free lists too once it cannot write) and, with a
// slot now open, makes a socket for the first request waiting: of this name, or else of the first
// name that has none in use.
Agent.prototype.removeSocket = function removeSocket(socket, options) {
  const name = this.getName(options);
  debug('removeSocket', name, 'writable:', socket.writable);
  dropFrom(this.sockets, name, socket);
  if (!socket.writable) dropFrom(this.freeSockets, name, socket);
  let req;
  if (this.requests[name] && this.requests[name].length) {
    debug('removeSocket, have a request, make a socket');
    req = this.requests[name][0];
  } else {
    for (const other of ObjectKeys(this.requests)) {
      if (this.sockets[other] && this.sockets[other].length) break;
      debug('removeSocket, have a request with different origin, make a socket');
      req = this.requests[other][0];
      options = req[kRequestOptions];
      break;
    }
  }
  if (req && options) {
    req[kRequestOptions] = undefined;
    this.createSocket(req, options, (err, newSocket) => {
      if (err) req.onSocket(newSocket, err);
      else newSocket.emit('free');
    });
  }
};

// Readies an idle socket for keeping: TCP keep-alive, unref'd, and the agent's timeout, cut to
// the server's own Keep-Alive timeout less a margin. False when that leaves no time at all.
Agent.prototype.keepSocketAlive = function keepSocketAlive(socket) {
  socket.setKeepAlive(true, this.keepAliveMsecs);
  socket.unref();
  let timeout = this.options.timeout || 0;
  let keep = true;
  const hint = socket._httpMessage?.res?.headers['keep-alive'];
  const seconds = hint ? /^timeout=(\d+)/.exec(hint)?.[1] : undefined;
  if (seconds) {
    const serverTimeout = NumberParseInt(seconds) * 1000 - kServerTimeoutMargin;
    if (serverTimeout <= 0) keep = false;
    else if (serverTimeout < timeout) timeout = serverTimeout;
  }
  if (socket.timeout !== timeout) socket.setTimeout(timeout);
  return keep;
};

Agent.prototype.reuseSocket = function reuseSocket(socket, req) {
  debug('have free socket');
  socket.removeListener('error', onFreeSocketError);
  req.reusedSocket = true;
  socket.ref();
};

Agent.prototype.destroy = function destroy() {
  for (const lists of [this.freeSockets, this.sockets]) {
    for (const name of ObjectKeys(lists)) {
      const list = lists[name];
      for (let i = 0; i < list.length; i++) list[i].destroy();
    }
  }
};

// A request's own timeout applies to its socket when it differs from the agent's.
function setRequestSocket(agent, req, socket) {
  req.onSocket(socket);
  const agentTimeout = agent.options.timeout || 0;
  if (req.timeout === undefined || req.timeout === agentTimeout) return;
  socket.setTimeout(req.timeout);
}

// A reused socket's handle gets a new async id, as a new resource would.
function asyncResetHandle(socket) {
  const handle = socket._handle;
  if (handle && typeof handle.asyncReset === 'function') {
    handle.asyncReset(new ReusedHandle(handle.getProviderType(), handle));
    socket[async_id_symbol] = handle.getAsyncId();
  }
}

export default {
  Agent,
  globalAgent: new Agent({ keepAlive: true, scheduling: 'lifo', timeout: 5000 }),
};
