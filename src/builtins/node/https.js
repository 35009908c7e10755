// node:https: HTTP over node:tls. The server is node:http's over a TLS server; the agent is
// node:http's whose connections are TLS sockets, resuming TLS sessions per connection key.
var { ArrayPrototypeIndexOf, ArrayPrototypeShift, ArrayPrototypeSplice, FunctionPrototypeCall, JSONStringify,
  ObjectAssign, ObjectSetPrototypeOf, ReflectApply, ReflectConstruct } = require("internal:http").primordials;
var { kEmptyObject, promisify, SymbolAsyncDispose, debug, isURL } = require("internal:http");
var tls = require("node:tls");
var { Agent: HttpAgent } = require("node:_http_agent");
var { httpServerPreClose, Server: HttpServer, setupConnectionsTracking, storeHTTPOptions, _connectionListener } =
  require("node:_http_server");
var { ClientRequest } = require("node:_http_client");
var { urlToHttpOptions } = require("internal:url");
var { validateObject } = require("internal:validators");
var URL = globalThis.URL;

// Functions of built-in code are not constructors: each constructor is made as script code.
var Server = require("internal:shared").constructorFor("Server", "opts, requestListener", initServer, 45);

function initServer(opts, requestListener) {
  if (!(this instanceof Server)) return new Server(opts, requestListener);
  // HTTP/1.1 is offered by ALPN unless the caller chooses the protocols (a list or a callback).
  var alpn = ["http/1.1"];
  if (typeof opts === "function") {
    requestListener = opts;
    opts = kEmptyObject;
  } else if (opts == null) {
    opts = kEmptyObject;
  } else {
    validateObject(opts, "options");
    if (opts.ALPNProtocols || opts.ALPNCallback) alpn = undefined;
  }
  FunctionPrototypeCall(storeHTTPOptions, this, opts);
  FunctionPrototypeCall(tls.Server, this, { noDelay: true, ALPNProtocols: alpn, ...opts }, _connectionListener);
  this.httpAllowHalfOpen = false;
  if (requestListener) this.addListener("request", requestListener);
  // A failed handshake is a client error; with nobody listening for those, the socket goes.
  this.addListener("tlsClientError", function addListener(err, conn) {
    if (!this.emit("clientError", err, conn)) conn.destroy(err);
  });
  this.timeout = 0;
  this.maxHeadersCount = null;
  this.on("listening", setupConnectionsTracking);
}
ObjectSetPrototypeOf(Server.prototype, tls.Server.prototype);
ObjectSetPrototypeOf(Server, tls.Server);

Server.prototype.closeAllConnections = HttpServer.prototype.closeAllConnections;
Server.prototype.closeIdleConnections = HttpServer.prototype.closeIdleConnections;
Server.prototype.setTimeout = HttpServer.prototype.setTimeout;
Server.prototype.close = function () {
  httpServerPreClose(this);
  ReflectApply(tls.Server.prototype.close, this, arguments);
  return this;
};
Server.prototype[SymbolAsyncDispose] = async function () {
  return FunctionPrototypeCall(promisify(this.close), this);
};

function createServer(opts, requestListener) {
  return new Server(opts, requestListener);
}

// The agent's connection: (options), (port, host, options) or (port, options), the options
// copied so that the agent's own stay as they were.
function createConnection(port, host, options) {
  if (port !== null && typeof port === "object") options = port;
  else if (host !== null && typeof host === "object") options = { ...host };
  else if (options === null || typeof options !== "object") options = {};
  else options = { ...options };
  if (typeof port === "number") options.port = port;
  if (typeof host === "string") options.host = host;
  debug("createConnection", options);
  var key = options._agentKey;
  if (key) {
    var session = this._getSession(key);
    if (session) {
      debug("reuse session for %j", key);
      options = { session, ...options };
    }
  }
  var socket = tls.connect(options);
  if (key) {
    // Each new session replaces the kept one; a connection that failed drops it.
    socket.on("session", (newSession) => this._cacheSession(key, newSession));
    socket.once("close", (hadError) => {
      if (hadError) this._evictSession(key);
    });
  }
  return socket;
}

var Agent = require("internal:shared").constructorFor("Agent", "options", initAgent, 19);

function initAgent(options) {
  if (!(this instanceof Agent)) return new Agent(options);
  FunctionPrototypeCall(HttpAgent, this, options);
  this.defaultPort = 443;
  this.protocol = "https:";
  this.maxCachedSessions = this.options.maxCachedSessions;
  if (this.maxCachedSessions === undefined) this.maxCachedSessions = 100;
  // Sessions by connection key; `list` keeps the keys oldest first, for eviction.
  this._sessionCache = { map: {}, list: [] };
}
ObjectSetPrototypeOf(Agent.prototype, HttpAgent.prototype);
ObjectSetPrototypeOf(Agent, HttpAgent);
Agent.prototype.createConnection = createConnection;

// The TLS options that make two connections different: a socket is only reused, and a session
// only resumed, for the same ones. Each adds a field after a ":", empty when not given.
var kNameFields = [
  ["ca"], ["cert"], ["clientCertEngine"], ["ciphers"], ["key"], ["pfx"], ["rejectUnauthorized", "defined"],
  ["servername", "servername"], ["minVersion"], ["maxVersion"], ["secureProtocol"], ["crl"],
  ["honorCipherOrder", "defined"], ["ecdhCurve"], ["dhparam"], ["secureOptions", "defined"],
  ["sessionIdContext"], ["sigalgs", "json"], ["privateKeyIdentifier"], ["privateKeyEngine"],
];

Agent.prototype.getName = function getName(options = kEmptyObject) {
  var name = FunctionPrototypeCall(HttpAgent.prototype.getName, this, options);
  for (var i = 0; i < kNameFields.length; i++) {
    var field = kNameFields[i][0];
    var kind = kNameFields[i][1];
    var value = options[field];
    name += ":";
    if (kind === "defined") {
      if (value !== undefined) name += value;
    } else if (kind === "servername") {
      // A server name that is the host itself adds nothing.
      if (value && value !== options.host) name += value;
    } else if (value) {
      name += kind === "json" ? JSONStringify(value) : value;
    }
  }
  return name;
};

Agent.prototype._getSession = function _getSession(key) {
  return this._sessionCache.map[key];
};

Agent.prototype._cacheSession = function _cacheSession(key, session) {
  if (this.maxCachedSessions === 0) return;
  var cache = this._sessionCache;
  if (cache.map[key]) {
    cache.map[key] = session;
    return;
  }
  if (cache.list.length >= this.maxCachedSessions) {
    var oldest = ArrayPrototypeShift(cache.list);
    debug("evicting %j", oldest);
    delete cache.map[oldest];
  }
  cache.list.push(key);
  cache.map[key] = session;
};

Agent.prototype._evictSession = function _evictSession(key) {
  var cache = this._sessionCache;
  var at = ArrayPrototypeIndexOf(cache.list, key);
  if (at === -1) return;
  ArrayPrototypeSplice(cache.list, at, 1);
  delete cache.map[key];
};

var globalAgent = new Agent({ keepAlive: true, scheduling: "lifo", timeout: 5000 });

// request(url?, options?, callback?): a URL (text or object) gives the first options, an options
// object adds to them, and the module's current globalAgent is the default agent.
function request(...args) {
  var options = {};
  if (typeof args[0] === "string") options = urlToHttpOptions(new URL(ArrayPrototypeShift(args)));
  else if (isURL(args[0])) options = urlToHttpOptions(ArrayPrototypeShift(args));
  if (args[0] && typeof args[0] !== "function") ObjectAssign(options, ArrayPrototypeShift(args));
  options._defaultAgent = https.globalAgent;
  args.unshift(options);
  return ReflectConstruct(ClientRequest, args);
}

function get(input, options, cb) {
  var req = request(input, options, cb);
  req.end();
  return req;
}

var https = { Agent, globalAgent, Server, createServer, get, request };

export default https;
