// node:https: HTTP over node:tls. The server is node:http's request handling on a TLS server; the
// agent is node:http's agent dialling TLS sockets, and it resumes a TLS session per connection key.
var { kEmptyObject, SymbolAsyncDispose, debug, isURL } = require("internal:http");
var tls = require("node:tls");
var { Agent: HttpAgent } = require("node:_http_agent");
var http = require("node:_http_server");
var { ClientRequest } = require("node:_http_client");
var { urlToHttpOptions } = require("internal:url");
var { validateObject } = require("internal:validators");
var URL = globalThis.URL;
var makeConstructor = require("internal:shared").constructorFor;

// Functions of built-in code are not constructors: each constructor is made as script code.
var Server = makeConstructor("Server", "opts, requestListener", initServer, 45);

function initServer(opts, requestListener) {
  if (!(this instanceof Server))
    return new Server(opts, requestListener);
  if (typeof opts === "function")
    [opts, requestListener] = [kEmptyObject, opts];
  else if (opts == null)
    opts = kEmptyObject;
  else
    validateObject(opts, "options");
  // HTTP/1.1 is offered by ALPN unless the caller chooses the protocols (a list or a callback).
  var choosesProtocols = !!(opts.ALPNProtocols || opts.ALPNCallback);
  http.storeHTTPOptions.@call(this, opts);
  tls.Server.@call(this, { noDelay: true, ALPNProtocols: choosesProtocols ? @undefined : ["http/1.1"], ...opts }, http._connectionListener);
  this.httpAllowHalfOpen = false;
  if (requestListener)
    this.addListener("request", requestListener);
  // A failed handshake is a client error; with nobody listening for those, the socket goes.
  this.addListener("tlsClientError", function addListener(error, socket) {
    if (!this.emit("clientError", error, socket))
      socket.destroy(error);
  });
  this.timeout = 0;
  this.maxHeadersCount = null;
  this.on("listening", http.setupConnectionsTracking);
}
Object.setPrototypeOf(Server.prototype, tls.Server.prototype);
Object.setPrototypeOf(Server, tls.Server);

// The connection bookkeeping is node:http's server's own.
for (var borrowed of ["closeAllConnections", "closeIdleConnections", "setTimeout"])
  Server.prototype[borrowed] = http.Server.prototype[borrowed];

Server.prototype.close = function () {
  http.httpServerPreClose(this);
  tls.Server.prototype.close.@apply(this, arguments);
  return this;
};

Server.prototype[SymbolAsyncDispose] = async function () {
  await new Promise((resolve, reject) => this.close((error) => (error ? reject(error) : resolve())));
};

function createServer(opts, requestListener) {
  return new Server(opts, requestListener);
}

// The agent's connection: (options), (port, host, options) or (port, options). The options are
// copied, so that the agent's own stay as they were.
function createConnection(port, host, options) {
  var settings;
  if (port !== null && typeof port === "object")
    settings = port;
  else if (host !== null && typeof host === "object")
    settings = { ...host };
  else
    settings = options !== null && typeof options === "object" ? { ...options } : {};
  if (typeof port === "number")
    settings.port = port;
  if (typeof host === "string")
    settings.host = host;
  debug("createConnection", settings);
  var key = settings._agentKey;
  var kept = key ? this._getSession(key) : @undefined;
  if (kept) {
    debug("reuse session for %j", key);
    settings = { session: kept, ...settings };
  }
  var socket = tls.connect(settings);
  if (key)
    keepSessions(this, socket, key);
  return socket;
}

// Each new session replaces the kept one; a connection that closed on an error drops it.
function keepSessions(agent, socket, key) {
  socket.on("session", (session) => agent._cacheSession(key, session));
  socket.once("close", (hadError) => {
    if (hadError)
      agent._evictSession(key);
  });
}

var Agent = makeConstructor("Agent", "options", initAgent, 19);

function initAgent(options) {
  if (!(this instanceof Agent))
    return new Agent(options);
  HttpAgent.@call(this, options);
  this.defaultPort = 443;
  this.protocol = "https:";
  var limit = this.options.maxCachedSessions;
  this.maxCachedSessions = limit === @undefined ? 100 : limit;
  // Sessions by connection key, and the keys in the order they came, the oldest evicted first
  // (the shape node's agent has, which subclasses in packages fill themselves).
  this._sessionCache = { map: {}, list: [] };
}
Object.setPrototypeOf(Agent.prototype, HttpAgent.prototype);
Object.setPrototypeOf(Agent, HttpAgent);
Agent.prototype.createConnection = createConnection;

// The TLS options that make two connections different: a socket is only reused, and a session
// only resumed, for the same ones. Each adds a field after a ":", empty when not given.
var kNameFields = [
  ["ca"], ["cert"], ["clientCertEngine"], ["ciphers"], ["key"], ["pfx"], ["rejectUnauthorized", "defined"],
  ["servername", "servername"], ["minVersion"], ["maxVersion"], ["secureProtocol"], ["crl"],
  ["honorCipherOrder", "defined"], ["ecdhCurve"], ["dhparam"], ["secureOptions", "defined"],
  ["sessionIdContext"], ["sigalgs", "json"], ["privateKeyIdentifier"], ["privateKeyEngine"],
];

function nameField(options, field, kind) {
  var value = options[field];
  if (kind === "defined")
    return value === @undefined ? "" : "" + value;
  // A server name that is the host itself adds nothing.
  if (kind === "servername")
    return value && value !== options.host ? "" + value : "";
  if (!value)
    return "";
  return kind === "json" ? JSON.stringify(value) : "" + value;
}

Agent.prototype.getName = function getName(options = kEmptyObject) {
  var name = HttpAgent.prototype.getName.@call(this, options);
  for (var [field, kind] of kNameFields)
    name += ":" + nameField(options, field, kind);
  return name;
};

Agent.prototype._getSession = function _getSession(key) {
  return this._sessionCache.map[key];
};

Agent.prototype._cacheSession = function _cacheSession(key, session) {
  var cache = this._sessionCache;
  if (this.maxCachedSessions === 0)
    return;
  if (!cache.map[key]) {
    if (cache.list.length >= this.maxCachedSessions) {
      var evicted = cache.list.shift();
      debug("evicting %j", evicted);
      delete cache.map[evicted];
    }
    cache.list.push(key);
  }
  cache.map[key] = session;
};

Agent.prototype._evictSession = function _evictSession(key) {
  var cache = this._sessionCache;
  var position = cache.list.indexOf(key);
  if (position < 0)
    return;
  cache.list.splice(position, 1);
  delete cache.map[key];
};

var globalAgent = new Agent({ keepAlive: true, scheduling: "lifo", timeout: 5000 });

// request(url?, options?, callback?): a URL (text or object) gives the first options, an options
// object adds to them, and the module's current globalAgent is the default agent.
function request(...args) {
  var options = {};
  if (typeof args[0] === "string" || isURL(args[0])) {
    var target = args.shift();
    options = urlToHttpOptions(typeof target === "string" ? new URL(target) : target);
  }
  if (args[0] && typeof args[0] !== "function")
    Object.assign(options, args.shift());
  options._defaultAgent = https.globalAgent;
  return new ClientRequest(options, ...args);
}

function get(input, options, cb) {
  var req = request(input, options, cb);
  req.end();
  return req;
}

var https = { Agent, globalAgent, Server, createServer, get, request };

export default https;
