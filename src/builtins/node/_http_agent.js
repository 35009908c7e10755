// node:_http_agent: the client's connection pool. Every connection has a name made from where it
// goes; per name the agent keeps three lists, shaped as node's own so that code reading them works:
// `sockets` (serving a request), `freeSockets` (idle, kept alive) and `requests` (waiting for a
// socket because a limit was reached). A list that empties is deleted from its table.
var { NumberParseInt, ObjectAssign, ObjectKeys, ObjectSetPrototypeOf, Symbol } = require("internal:http").primordials;
var { debug, async_id_symbol, kEmptyObject, once } = require("internal:http");
var net = require("node:net");
var Emitter = require("node:events");
var AsyncResource = require("node:async_hooks").AsyncResource;
var { validateNumber, validateOneOf, validateString } = require("internal:validators");

// What a waiting request keeps: its connection options (a slot freed under another name may make
// its socket) and the async context it was queued in.
var kWaitingOptions = Symbol("waitingOptions");
var kWaitingContext = Symbol("waitingContext");
// The agent's 'keylog' forwarder, made when the agent first gets a 'keylog' listener.
var kKeylogForwarder = Symbol("keylogForwarder");
// An idle socket goes a second before the server's announced Keep-Alive timeout, so that the
// server never closes it under a request just sent.
var kServerHintMargin = 1000;

// Built-in functions are not constructors, so the constructor itself is made as script code.
var Agent = require("internal:shared").constructorFor("Agent", "options", setUpAgent, 17);

function setUpAgent(options) {
  if (!(this instanceof Agent))
    return new Agent(options);
  Emitter.@call(this);
  this.defaultPort = 80;
  this.protocol = "http:";
  // The agent's options override a request's; `path` is cleared so that a request's path never
  // reads as a pipe to dial.
  var own = ObjectAssign({ __proto__: null }, options);
  own.noDelay ??= true;
  own.path = null;
  this.options = own;
  this.requests = { __proto__: null };
  this.sockets = { __proto__: null };
  this.freeSockets = { __proto__: null };
  // Set in node's order, which printing an agent shows.
  this.keepAliveMsecs = own.keepAliveMsecs || 1000;
  this.keepAlive = own.keepAlive || false;
  this.maxSockets = own.maxSockets || Agent.defaultMaxSockets;
  this.maxFreeSockets = own.maxFreeSockets || 256;
  this.scheduling = own.scheduling || "lifo";
  validateOneOf(this.scheduling, "scheduling", ["fifo", "lifo"]);
  var total = own.maxTotalSockets;
  if (total === undefined)
    total = Infinity;
  else
    validateNumber(total, "maxTotalSockets", 1);
  this.maxTotalSockets = total;
  this.totalSocketCount = 0;
  this.on("free", (socket, socketOptions) => releaseSocket(this, socket, socketOptions));
  this.on("newListener", watchForKeylog);
}
ObjectSetPrototypeOf(Agent.prototype, Emitter.prototype);
ObjectSetPrototypeOf(Agent, Emitter);

Agent.defaultMaxSockets = Infinity;

function listIn(table, name) {
  return (table[name] ??= []);
}

function countIn(table, name) {
  var list = table[name];
  return list ? list.length : 0;
}

function dropFromList(table, name, item) {
  var list = table[name];
  var at = list ? list.indexOf(item) : -1;
  if (at < 0)
    return;
  list.splice(at, 1);
  if (!list.length)
    delete table[name];
}

// A socket whose request is done: the first request waiting for its name takes it; otherwise it
// is kept idle when keep-alive and the limits allow, and destroyed when not.
function releaseSocket(agent, socket, options) {
  var name = agent.getName(options);
  if (!socket.writable)
    return void socket.destroy();
  var waiting = agent.requests[name];
  if (waiting?.length) {
    var next = waiting.shift();
    if (!waiting.length)
      delete agent.requests[name];
    handOverQueued(agent, next, socket);
    return;
  }
  var served = socket._httpMessage;
  if (!served || !served.shouldKeepAlive || !agent.keepAlive || !mayKeepIdle(agent, name, socket))
    return void socket.destroy();
  debug("agent keeps idle socket", name);
  socket[async_id_symbol] = -1;
  socket._httpMessage = null;
  agent.removeSocket(socket, options);
  socket.once("error", dropIdleOnError);
  listIn(agent.freeSockets, name).push(socket);
}

// The counts include the releasing socket itself, still among those in use.
function mayKeepIdle(agent, name, socket) {
  var idle = countIn(agent.freeSockets, name);
  if (agent.totalSocketCount > agent.maxTotalSockets)
    return false;
  if (idle + countIn(agent.sockets, name) > agent.maxSockets || idle >= agent.maxFreeSockets)
    return false;
  return agent.keepSocketAlive(socket);
}

// A queued request goes on in the async context it was queued in.
function handOverQueued(agent, req, socket) {
  var context = req[kWaitingContext];
  req[kWaitingContext] = null;
  if (!context)
    return giveSocket(agent, req, socket);
  context.runInAsyncScope(() => {
    renewAsyncId(socket);
    giveSocket(agent, req, socket);
  });
}

// An idle socket that fails leaves the pool quietly; nobody else is listening on it.
function dropIdleOnError(error) {
  debug("idle socket failed:", error.message);
  this.destroy();
  this.emit("agentRemove");
}

function watchForKeylog(eventName) {
  if (eventName !== "keylog")
    return;
  this.removeListener("newListener", watchForKeylog);
  var agent = this;
  var forward = (this[kKeylogForwarder] = function forwardKeylog(line) {
    agent.emit("keylog", line, this);
  });
  // Sockets made later listen from the start; those in use now begin listening here.
  for (var name of ObjectKeys(this.sockets)) {
    for (var socket of this.sockets[name])
      socket.on("keylog", forward);
  }
}

ObjectAssign(Agent.prototype, {
  createConnection: net.createConnection,

  // host:port:localAddress, with :family and :socketPath added only when they are given.
  getName(options = kEmptyObject) {
    var parts = [options.host || "localhost", options.port || "", options.localAddress || ""];
    if (options.family === 4 || options.family === 6)
      parts.push(options.family);
    if (options.socketPath)
      parts.push(options.socketPath);
    return parts.join(":");
  },

  // addRequest(req, options), or the older addRequest(req, host, port, localAddress).
  addRequest(req, options, port, localAddress) {
    if (typeof options === "string")
      options = { __proto__: null, host: options, port, localAddress };
    var settings = mergeOptions(this, options, req);
    var name = this.getName(settings);
    var inUse = listIn(this.sockets, name);
    var idle = takeIdle(this, name);
    if (idle) {
      renewAsyncId(idle);
      this.reuseSocket(idle, req);
      giveSocket(this, req, idle);
      inUse.push(idle);
      return;
    }
    var open = countIn(this.freeSockets, name) + inUse.length;
    if (open < this.maxSockets && this.totalSocketCount < this.maxTotalSockets) {
      this.createSocket(req, settings, (error, socket) => {
        if (error)
          req.onSocket(socket, error);
        else
          giveSocket(this, req, socket);
      });
      return;
    }
    debug("agent queues request", name);
    req[kWaitingOptions] = settings;
    req[kWaitingContext] = new AsyncResource("QueuedRequest");
    listIn(this.requests, name).push(req);
  },

  createSocket(req, options, cb) {
    var settings = mergeOptions(this, options, req);
    var name = this.getName(settings);
    settings._agentKey = name;
    settings.encoding = null;
    if (this.keepAlive) {
      settings.keepAlive = true;
      settings.keepAliveInitialDelay = this.keepAliveMsecs;
    }
    // A createConnection may return the socket, call back with it, or both; the first counts.
    var adopt = once((error, socket) => {
      if (error)
        return cb(error);
      listIn(this.sockets, name).push(socket);
      this.totalSocketCount++;
      debug("agent opened socket", name, this.totalSocketCount);
      followSocket(this, socket, settings);
      cb(null, socket);
    });
    var made = this.createConnection(settings, adopt);
    if (made)
      adopt(null, made);
  },

  // Out of the in-use list (and out of the idle one once it cannot write). The slot this frees
  // goes to the first request waiting under this name or else under a name with nothing in use.
  removeSocket(socket, options) {
    var name = this.getName(options);
    dropFromList(this.sockets, name, socket);
    if (!socket.writable)
      dropFromList(this.freeSockets, name, socket);
    var req = this.requests[name]?.[0];
    if (!req) {
      var other = ObjectKeys(this.requests)[0];
      if (other === undefined || countIn(this.sockets, other))
        return;
      req = this.requests[other][0];
      options = req[kWaitingOptions];
    }
    if (!options)
      return;
    req[kWaitingOptions] = undefined;
    // The new socket announces itself free, which hands it to the first request waiting.
    this.createSocket(req, options, (error, socket) => {
      if (error)
        req.onSocket(socket, error);
      else
        socket.emit("free");
    });
  },

  // Readies a socket for idling: TCP keep-alive, unref'd, with the agent's timeout shortened to the
  // server's Keep-Alive hint less a margin. False when the hint leaves no time at all.
  keepSocketAlive(socket) {
    socket.setKeepAlive(true, this.keepAliveMsecs);
    socket.unref();
    var idleTimeout = this.options.timeout || 0;
    var hint = serverIdleHint(socket);
    if (hint !== undefined) {
      if (hint <= 0)
        return false;
      idleTimeout = idleTimeout ? Math.min(idleTimeout, hint) : idleTimeout;
    }
    if (socket.timeout !== idleTimeout)
      socket.setTimeout(idleTimeout);
    return true;
  },

  reuseSocket(socket, req) {
    socket.removeListener("error", dropIdleOnError);
    req.reusedSocket = true;
    socket.ref();
  },

  destroy() {
    for (var table of [this.freeSockets, this.sockets]) {
      for (var name of ObjectKeys(table)) {
        for (var socket of table[name].slice())
          socket.destroy();
      }
    }
  },
});

// Milliseconds the server says it keeps an idle connection (its `Keep-Alive: timeout=N`), less the
// margin; undefined without such a header.
function serverIdleHint(socket) {
  var header = socket._httpMessage?.res?.headers["keep-alive"];
  var seconds = header && /^timeout=(\d+)/.exec(header);
  return seconds ? NumberParseInt(seconds[1]) * 1000 - kServerHintMargin : undefined;
}

// The request's options under the agent's (the agent's win), in the form a connection takes.
function mergeOptions(agent, options, req) {
  var merged = ObjectAssign({ __proto__: null }, options, agent.options);
  if (merged.socketPath)
    merged.path = merged.socketPath;
  if (!merged.servername && merged.servername !== "")
    merged.servername = tlsServerName(merged.host, req);
  return merged;
}

// The host part of the request's Host header, else the host dialled; an IP address names no server.
function tlsServerName(host, req) {
  var name = host;
  var header = req.getHeader("host");
  if (header) {
    validateString(header, "options.headers.host");
    if (header.startsWith("[")) {
      var end = header.indexOf("]");
      name = end < 0 ? header : header.slice(1, end);
    } else {
      name = header.split(":", 1)[0];
    }
  }
  return net.isIP(name) ? "" : name;
}

// The pool follows each socket it made: done with a request, closed, timed out while idle, or
// taken out for good (an upgraded connection leaves with 'agentRemove').
function followSocket(agent, socket, options) {
  var handlers = {
    free() {
      agent.emit("free", socket, options);
    },
    close() {
      agent.totalSocketCount--;
      agent.removeSocket(socket, options);
    },
    timeout() {
      if (ObjectKeys(agent.freeSockets).some((name) => agent.freeSockets[name].includes(socket)))
        socket.destroy();
    },
    agentRemove() {
      agent.totalSocketCount--;
      agent.removeSocket(socket, options);
      for (var event of ObjectKeys(handlers))
        socket.removeListener(event, handlers[event]);
    },
  };
  for (var event of ObjectKeys(handlers))
    socket.on(event, handlers[event]);
  if (agent[kKeylogForwarder])
    socket.on("keylog", agent[kKeylogForwarder]);
}

// The idle socket of that name to use next: the newest (lifo) or the oldest (fifo). Destroyed
// sockets at the old end are dropped on the way.
function takeIdle(agent, name) {
  var idle = agent.freeSockets[name];
  if (!idle)
    return undefined;
  while (idle.length && idle[0].destroyed)
    idle.shift();
  var socket = agent.scheduling === "fifo" ? idle.shift() : idle.pop();
  if (!idle.length)
    delete agent.freeSockets[name];
  return socket;
}

// A request's own timeout, when it differs from the agent's, is its socket's.
function giveSocket(agent, req, socket) {
  req.onSocket(socket);
  var agentTimeout = agent.options.timeout || 0;
  if (req.timeout !== undefined && req.timeout !== agentTimeout)
    socket.setTimeout(req.timeout);
}

// What an async hook's init sees as the resource of a reused socket's handle.
class ReusedHandle {
  constructor(type, handle) {
    this.type = type;
    this.handle = handle;
  }
}

// A reused socket's handle takes a new async id, as a new resource would.
function renewAsyncId(socket) {
  var handle = socket._handle;
  if (typeof handle?.asyncReset !== "function")
    return;
  handle.asyncReset(new ReusedHandle(handle.getProviderType(), handle));
  socket[async_id_symbol] = handle.getAsyncId();
}

export default {
  Agent,
  globalAgent: new Agent({ keepAlive: true, scheduling: "lifo", timeout: 5000 }),
};
