// internal:serve: the script half of Kiv.serve. The native half (src/http/script_server.cpp, handed
// in as `binding`) owns the sockets, the router and the writes; this module reads the options,
// makes the server object and the Request of each request, runs the handlers and turns what they
// return into calls of the binding. A request is a number (its native id) until it is answered.

var undici = require("undici");
var { ReadableStream: $ReadableStream } = require("node:stream/web");
var parts = undici.Response.@undiciServerParts;
var $Request = undici.Request;
var $Response = undici.Response;
var $Blob = Blob;
var makeBody = parts.makeBody;
var BODY_NULL = parts.BODY_NULL;
var BODY_EMPTY = parts.BODY_EMPTY;
var BODY_STRING = parts.BODY_STRING;
var BODY_BYTES = parts.BODY_BYTES;
var BODY_BLOB = parts.BODY_BLOB;
var BODY_STREAM = parts.BODY_STREAM;
var BODY_USED = parts.BODY_USED;
var makeServedRequest = parts.makeServedRequest;
var servedOf = parts.servedOf;
var abortServedRequest = parts.abortServedRequest;
var isRequest = parts.isRequest;
var isResponse = parts.isResponse;
var responseState = parts.responseState;
var responseServerFields = parts.responseServerFields;
// The one record sendResponse reads a response into (it is read before anything can re-enter).
var responseFields = { status: 0, headers: null, body: null };
var bodyContentType = parts.bodyContentType;
var bodyFromValue = parts.bodyFromValue;

var $Promise = Promise;
var promiseThen = Promise.prototype.then;
var promiseResolve = Promise.resolve;
var promiseReject = Promise.reject;
var $WeakMap = WeakMap;
var weakMapGet = WeakMap.prototype.get;
var weakMapSet = WeakMap.prototype.set;
var mapValues = Map.prototype.values;
var $Map = Map;
var mapGet = Map.prototype.get;
var mapSet = Map.prototype.set;
var mapDelete = Map.prototype.delete;
var $Error = Error;
var $TypeError = TypeError;
var $Uint8Array = Uint8Array;
var ArrayBufferIsView = ArrayBuffer.isView;
var arrayPush = Array.prototype.push;
var arrayShift = Array.prototype.shift;
var $ArrayBuffer = ArrayBuffer;
var objectDefineProperty = Object.defineProperty;
var reflectOwnKeys = Reflect.ownKeys;
var isArray = Array.isArray;
var stringCharCodeAt = String.prototype.charCodeAt;
var stringIndexOf = String.prototype.indexOf;
var stringSlice = String.prototype.slice;
var jsonStringify = JSON.stringify;
var textEncoder = new TextEncoder();
var encodeText = TextEncoder.prototype.encode;
var $URL = URL;
var SymbolDispose = Symbol.dispose || Symbol.for("Symbol.dispose");
var SymbolAsyncDispose = Symbol.asyncDispose || Symbol.for("Symbol.asyncDispose");
var inspectCustom = Symbol.for("nodejs.util.inspect.custom");

var docs = "https://kiv.sh/docs/api/http";

function codedTypeError(code, message) {
  var error = new $TypeError(message);
  error.code = code;
  return error;
}

function missingArgs(name, expected, given) {
  return codedTypeError("ERR_MISSING_ARGS", "Not enough arguments to '" + name + "'. Expected " + expected + ", got " + given + ".");
}

// ---- Options ----

var routeMethods = ["CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE"];

var routesShapeMessage =
  "Kiv.serve() expects 'routes' to be an object shaped like:\n\n  {\n    \"/path\": {\n      GET: (req) => new Response(\"Hello\"),\n" +
  "      POST: (req) => new Response(\"Hello\"),\n    },\n    \"/path2/:param\": new Response(\"Hello\"),\n" +
  "    \"/path3/:param1/:param2\": (req) => new Response(\"Hello\")\n  }\n\nLearn more at " + docs;

var needsEitherMessage =
  "Kiv.serve() needs either:\n\n  - A routes object:\n     routes: {\n       \"/path\": {\n         GET: (req) => new Response(\"Hello\")\n" +
  "       }\n     }\n\n  - Or a fetch handler:\n     fetch: (req) => {\n       return new Response(\"Hello\")\n     }\n\nLearn more at " + docs;

var longRoutesMessage =
  "'routes' expects a Record<string, Response | HTMLBundle | {[method: string]: (req: KivRequest) => Response|Promise<Response>}>\n\n" +
  "To bundle frontend apps on-demand with Kiv.serve(), import HTML files.\n\nExample:\n\n```js\n" +
  "import { serve } from \"kiv\";\nimport app from \"./app.html\";\n\nserve({\n  routes: {\n" +
  "    \"/index.json\": Response.json({ message: \"Hello World\" }),\n    \"/app\": app,\n" +
  "    \"/path/:param\": (req) => {\n      const param = req.params.param;\n      return Response.json({ message: `Hello ${param}` });\n    },\n" +
  "    \"/path\": {\n      GET: (req) => {\n        return Response.json({ message: \"Hello World\" });\n      },\n" +
  "      POST: (req) => {\n        return Response.json({ message: \"Hello World\" });\n      },\n    },\n  },\n\n" +
  "  fetch(request) {\n    return new Response(\"fallback response\");\n  },\n});\n```\n\nSee " + docs + " for more information.";

function present(value) {
  return value !== undefined && value !== null && value !== "";
}

// An unsigned 16-bit port of an environment value: an optional sign, digits with "_" between them.
function parseEnvPort(text) {
  if (typeof text !== "string" || text.length === 0)
    return -1;
  var i = 0;
  var negative = false;
  var first = stringCharCodeAt.@call(text, 0);
  if (first === 43 || first === 45) {
    negative = first === 45;
    i = 1;
  }
  if (i >= text.length)
    return -1;
  var value = 0;
  var last = text.length - 1;
  for (var j = i; j < text.length; j++) {
    var c = stringCharCodeAt.@call(text, j);
    if (c === 95) {
      if (j === i || j === last)
        return -1;
      continue;
    }
    if (c < 48 || c > 57)
      return -1;
    value = value * 10 + (c - 48);
    if (value > 65535)
      return -1;
  }
  if (negative && value !== 0)
    return -1;
  return value;
}

function defaultPort() {
  var env = process.env;
  var names = ["KIV_PORT", "PORT", "NODE_PORT"];
  for (var i = 0; i < names.length; i++) {
    var port = parseEnvPort(env[names[i]]);
    if (port >= 0)
      return port;
  }
  return 3000;
}

function quotedPath(path) {
  return jsonStringify(path);
}

function checkRouteParameters(path) {
  var seen = [];
  for (var i = 0; i < path.length; i++) {
    if (stringCharCodeAt.@call(path, i) !== 58)
      continue;
    var end = stringIndexOf.@call(path, "/", i + 1);
    var name = stringSlice.@call(path, i + 1, end < 0 ? path.length : end);
    var first = stringCharCodeAt.@call(name, 0);
    var problem = null;
    if (first >= 48 && first <= 57)
      problem = "Route parameter names cannot start with a number.";
    else if (seen.indexOf(name) >= 0)
      problem = "Support for duplicate route parameter names is not yet implemented.";
    if (problem !== null) {
      var error = new $Error(problem + "\n\nIf you run into this, please file an issue and we will add support for it.");
      error.name = "TODOError";
      throw error;
    }
    seen.push(name);
  }
}

var htmlBundleTag = Symbol.for("kiv:html-bundle");

// The value an import of an HTML file yields: the page's path, which routes serve as a page. The
// path lives beside the object, so only the loader's objects answer `index`; the tag is a getter
// on the prototype, so a route reader tells a bundle by it as it tells the HTML server's own.
var bundlePaths = new $WeakMap();
var htmlBundlePrototype = {};
objectDefineProperty(htmlBundlePrototype, "index", {
  __proto__: null,
  get: function index() {
    var path = weakMapGet.@call(bundlePaths, this);
    if (path === undefined)
      throw new $TypeError("The HTMLBundle.index getter can only be used on instances of HTMLBundle");
    return path;
  },
  configurable: true,
});
objectDefineProperty(htmlBundlePrototype, htmlBundleTag, {
  __proto__: null,
  get: function () {
    return weakMapGet.@call(bundlePaths, this);
  },
  configurable: true,
});
objectDefineProperty(htmlBundlePrototype, Symbol.toStringTag, { __proto__: null, value: "HTMLBundle", configurable: true });

function createHTMLBundle(path) {
  var bundle = { __proto__: htmlBundlePrototype };
  weakMapSet.@call(bundlePaths, bundle, "" + path);
  return bundle;
}

// Pages imported from HTML files are served by the development server, loaded on first use.
function devServer() {
  return require("internal:dev_server");
}

// A route value that answers without script code: a Response, or a file (Kiv.file).
function staticRouteValue(value) {
  if (isResponse(value))
    return { kind: "response", value };
  if (value instanceof $Blob && binding.fileOf(value) !== null)
    return { kind: "file", value };
  return null;
}

// The routes of a build's HTML manifest ({ index, files }, what a bundled server's HTML import
// is): every file at its own URL path for GET and HEAD, with the manifest's headers; the index file's
// route is the value's. Null when no file is the index.
function manifestRoute(config, value) {
  var index = value.index;
  if (typeof index !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "index", "string", index);
  var files = value.files;
  if (files === undefined || files === null)
    return null;
  if (!isArray(files))
    throw new $TypeError("files must be an array");
  var fs = require("node:fs");
  var paths = require("node:path");
  var top = process.cwd();
  var result = null;
  for (var i = 0; i < files.length; i++) {
    var file = files[i];
    if (file === null || typeof file !== "object")
      continue;
    var filePath = file.path;
    if (filePath === undefined)
      continue;
    filePath = "" + filePath;
    if (stringIndexOf.@call(filePath, "\0") >= 0)
      throw codedTypeError("ERR_INVALID_ARG_VALUE", "The argument 'path' must be a string without null bytes. Received " + jsonStringify(filePath));
    var embedded = filePath.length >= 8 && stringIndexOf.@call(filePath, "/$kivfs/") === 0;
    var url = paths.relative(embedded ? "/$kivfs/root/" : top, paths.resolve(top, filePath));
    if (stringIndexOf.@call(url, "./") === 0)
      url = stringSlice.@call(url, 2);
    else
      while (url.length > 2 && stringIndexOf.@call(url, "../") === 0)
        url = stringSlice.@call(url, 3);
    if (stringCharCodeAt.@call(url, 0) !== 47)
      url = "/" + url;
    var headers = file.headers === undefined || file.headers === null ? undefined : file.headers;
    var stat = null;
    try {
      stat = fs.statSync(filePath);
    } catch {}
    if (stat === null)
      throw new $Error("Bundled file " + filePath + " not found. You may want to configure --asset-naming or `naming` when bundling.");
    if (stat.isDirectory())
      throw new $Error("Bundled file " + filePath + " cannot be a directory. You may want to configure --asset-naming or `naming` when bundling.");
    var route = { kind: "response", value: new $Response(Kiv.file(filePath), headers === undefined ? undefined : { headers }) };
    if (filePath === index)
      result = route;
    else
      config.staticRoutes.push({ path: url, method: "GET", route });
  }
  return result;
}

function readRoutes(config, routes) {
  if (routes === null || typeof routes !== "object" && typeof routes !== "function" || isArray(routes))
    throw new $Error(routesShapeMessage);
  config.hasRoutes = true;
  var keys = reflectOwnKeys(routes);
  for (var k = 0; k < keys.length; k++) {
    var path = keys[k];
    if (typeof path !== "string")
      continue;
    var value = routes[path];
    if (value === undefined)
      continue;
    if (path.length === 0 || stringCharCodeAt.@call(path, 0) !== 47)
      throw new $Error("Invalid route " + quotedPath(path) + ". Path must start with '/'");
    for (var c = 0; c < path.length; c++) {
      if (stringCharCodeAt.@call(path, c) >= 0x80)
        throw new $Error("Invalid route " + quotedPath(path) + ". Please encode all non-ASCII characters in the path.");
    }
    if (value === false) {
      config.excluded.push(path);
      continue;
    }
    if (value !== null && typeof value === "object" && typeof value[htmlBundleTag] === "string") {
      config.htmlRoutes.push({ path, value });
      continue;
    }
    if (value !== null && typeof value === "object" && !isResponse(value) && value.index !== undefined && value.index !== null) {
      var fromManifest = manifestRoute(config, value);
      if (fromManifest !== null) {
        config.staticRoutes.push({ path, method: "*", route: fromManifest });
        continue;
      }
    }
    if (typeof value === "function") {
      checkRouteParameters(path);
      config.userRoutes.push({ path, method: "*", handler: value });
      continue;
    }
    if (value !== null && typeof value === "object" && !isResponse(value)) {
      var found = false;
      var checked = false;
      for (var m = 0; m < routeMethods.length; m++) {
        var method = routeMethods[m];
        var handler = value[method];
        if (handler === undefined || handler === null)
          continue;
        found = true;
        if (!checked) {
          checkRouteParameters(path);
          checked = true;
        }
        if (typeof handler === "function") {
          config.userRoutes.push({ path, method, handler });
        } else {
          var route = staticRouteValue(handler);
          if (route !== null)
            config.staticRoutes.push({ path, method, route });
        }
      }
      if (found)
        continue;
    }
    var staticRoute = staticRouteValue(value);
    if (staticRoute === null)
      throw new $Error(longRoutesMessage);
    config.staticRoutes.push({ path, method: "*", route: staticRoute });
  }
}

function stringOption(options, name) {
  var value = options[name];
  if (value === undefined || value === null || value === false)
    return "";
  if (typeof value === "symbol")
    throw new $TypeError("The \"" + name + "\" property must be of type string. Received a symbol");
  return "" + value;
}

function toInt32Port(value) {
  var number = typeof value === "number" ? value : value | 0;
  if (number !== number)
    number = 0;
  number = number < 0 ? Math.ceil(number) : Math.floor(number);
  if (number > 2147483647)
    number = 2147483647;
  if (number < -2147483648)
    number = -2147483648;
  return number < 0 ? 0 : number > 65535 ? 65535 : number;
}

// The TLS configuration of an options object (`tls`, or TLS keys at the top level), or null when it
// sets nothing. Member types are checked here; the material is read when the server is made.
function readTLS(value) {
  if (value === true)
    return { options: undefined, serverName: "" };
  if (value === null || typeof value !== "object")
    return null;
  var serverName = binding.tlsConfigured(value);
  return serverName === null ? null : { options: value, serverName };
}

function readOptions(options, isReload, hasRoutesAlready) {
  if (options === null || typeof options !== "object" && typeof options !== "function")
    throw new $Error("Kiv.serve expects an object");
  var config = {
    port: defaultPort(),
    hostname: "",
    unix: "",
    tls: null,
    sni: [],
    baseURI: "",
    id: "",
    hotReuse: true,
    maxRequestBodySize: 134217728,
    idleTimeout: 10,
    idleTimeoutSet: false,
    development: process.env.NODE_ENV === "production" ? 1 : 2,
    reusePort: process.env.NODE_UNIQUE_ID !== undefined,
    ipv6Only: false,
    http3: false,
    http1: true,
    fetch: null,
    error: null,
    onNodeHTTPRequest: null,
    onNodeHTTPConnectionClose: null,
    onNodeHTTPConnectionOpen: null,
    onNodeHTTPClientError: null,
    onNodeHTTPRead: null,
    onNodeHTTPPeerEnd: null,
    nodeHTTPMaxHeaderSize: 0,
    nodeHTTPSocketOptions: null,
    nodeHTTPLenient: false,
    nodeHTTPDescriptor: @undefined,
    onNodeHTTPAdopter: null,
    onNodeHTTPListener: null,
    websocket: undefined,
    staticRoutes: [],
    userRoutes: [],
    excluded: [],
    htmlRoutes: [],
    frameworkApp: null,
    hasRoutes: false,
  };
  var development = options.development;
  if (development !== undefined) {
    if (development !== null && (typeof development === "object" || typeof development === "function")) {
      var hmr = development.hmr;
      if (hmr !== undefined && typeof hmr !== "boolean")
        throw codedTypeError("ERR_INVALID_ARG_TYPE", "The \"hmr\" property must be of type boolean, got " + typeof hmr);
      config.development = hmr === false ? 2 : 0;
      config.reusePort = false;
    } else {
      config.development = development ? 0 : 1;
      config.reusePort = config.development === 1;
    }
  }
  // A framework application, served by the development server: its configuration is read here.
  var app = options.app;
  config.frameworkApp = app !== undefined && config.development !== 1 ? @lazy(framework_app_options)(app) : null;
  var routes = options.routes;
  if (routes === undefined)
    routes = options.static;
  if (routes !== undefined)
    readRoutes(config, routes);
  var idleTimeout = options.idleTimeout;
  if (idleTimeout !== undefined && idleTimeout !== null) {
    if (typeof idleTimeout !== "number" || idleTimeout !== Math.trunc(idleTimeout) || idleTimeout !== idleTimeout)
      throw new $Error("Kiv.serve expects idleTimeout to be an integer");
    config.idleTimeoutSet = true;
    if (idleTimeout > 255)
      throw new $Error("Kiv.serve expects idleTimeout to be 255 or less");
    config.idleTimeout = idleTimeout < 0 ? 0 : idleTimeout;
  }
  var websocket = options.webSocket;
  if (websocket === undefined || websocket === null || websocket === "") {
    websocket = options.websocket;
    if (!present(websocket))
      websocket = undefined;
  }
  if (websocket !== undefined) {
    if (websocket === null || typeof websocket !== "object" && typeof websocket !== "function")
      throw new $Error("Expected websocket to be an object");
    config.websocket = websocket;
  }
  if (present(options.port))
    config.port = toInt32Port(options.port);
  if (present(options.baseURI))
    config.baseURI = "" + options.baseURI;
  var hostname = stringOption(options, "hostname");
  if (hostname === "")
    hostname = stringOption(options, "host");
  config.hostname = hostname;
  var unix = stringOption(options, "unix");
  if (unix !== "") {
    if (config.hostname !== "")
      throw new $Error("Cannot specify both hostname and unix");
    config.unix = unix;
  }
  var id = options.id;
  if (id === null)
    config.hotReuse = false;
  else if (id !== undefined) {
    config.id = "" + id;
    if (config.id === "")
      config.hotReuse = false;
  }
  if (options.reusePort !== undefined)
    config.reusePort = !!options.reusePort;
  if (options.ipv6Only !== undefined)
    config.ipv6Only = !!options.ipv6Only;
  if (options.http3 !== undefined)
    config.http3 = !!options.http3;
  if (options.http1 !== undefined)
    config.http1 = !!options.http1;
  var maxBody = options.maxRequestBodySize;
  if (typeof maxBody === "number")
    config.maxRequestBodySize = maxBody < 0 || maxBody !== maxBody ? 0 : Math.trunc(maxBody);
  var error = options.error;
  if (present(error)) {
    if (typeof error !== "function")
      throw new $Error("Expected error to be a function");
    config.error = error;
  }
  var onNode = options.onNodeHTTPRequest;
  if (present(onNode)) {
    if (typeof onNode !== "function")
      throw new $Error("Expected onNodeHTTPRequest to be a function");
    config.onNodeHTTPRequest = onNode;
    var onConnectionClose = options.onNodeHTTPConnectionClose;
    if (typeof onConnectionClose === "function")
      config.onNodeHTTPConnectionClose = onConnectionClose;
    var onConnectionOpen = options.onNodeHTTPConnectionOpen;
    if (typeof onConnectionOpen === "function")
      config.onNodeHTTPConnectionOpen = onConnectionOpen;
    var onClientError = options.onNodeHTTPClientError;
    if (typeof onClientError === "function")
      config.onNodeHTTPClientError = onClientError;
    var onPeerEnd = options.onNodeHTTPPeerEnd;
    if (typeof onPeerEnd === "function")
      config.onNodeHTTPPeerEnd = onPeerEnd;
    var onRead = options.onNodeHTTPRead;
    if (typeof onRead === "function")
      config.onNodeHTTPRead = onRead;
    // The limit of a head as node counts it (0: the process's default).
    var maxHeaderSize = options.nodeHTTPMaxHeaderSize;
    if (typeof maxHeaderSize === "number" && maxHeaderSize > 0)
      config.nodeHTTPMaxHeaderSize = maxHeaderSize;
    // What each accepted socket gets: { noDelay, keepAlive, keepAliveSeconds }.
    var socketOptions = options.nodeHTTPSocketOptions;
    if (socketOptions !== null && typeof socketOptions === "object")
      config.nodeHTTPSocketOptions = socketOptions;
    // A descriptor that listens already (a cluster's shared listener), or -1: no listener, the
    // connections handed over one by one through the routine given to onNodeHTTPAdopter.
    // node's lenient parser (insecureHTTPParser).
    config.nodeHTTPLenient = options.nodeHTTPLenient === true;
    var descriptor = options.nodeHTTPDescriptor;
    if (typeof descriptor === "number" && descriptor >= -1 && descriptor === (descriptor | 0))
      config.nodeHTTPDescriptor = descriptor;
    var onAdopter = options.onNodeHTTPAdopter;
    if (typeof onAdopter === "function")
      config.onNodeHTTPAdopter = onAdopter;
    // Given what reads, hands over and feeds the listener (node:http's server._handle).
    var onListener = options.onNodeHTTPListener;
    if (typeof onListener === "function")
      config.onNodeHTTPListener = onListener;
  }
  var fetch = options.fetch;
  if (present(fetch)) {
    if (typeof fetch !== "function")
      throw new $Error("Expected fetch() to be a function");
    config.fetch = fetch;
  } else if (config.onNodeHTTPRequest === null && !hasRoutesAlready && config.frameworkApp === null) {
    if (config.staticRoutes.length === 0 && config.userRoutes.length === 0 && config.htmlRoutes.length === 0)
      throw new $Error(needsEitherMessage);
  }
  var tls = options.tls;
  if (present(tls) && tls) {
    if (isArray(tls)) {
      for (var t = 0; t < tls.length; t++) {
        var entry = readTLS(tls[t]);
        if (entry === null)
          continue;
        if (config.tls === null) {
          config.tls = entry;
        } else {
          if (entry.serverName === "")
            throw new $Error("SNI tls object must have a serverName");
          config.sni.push(entry);
        }
      }
    } else {
      config.tls = readTLS(tls);
    }
  }
  if (config.tls === null)
    config.tls = readTLS(options);
  if (config.http3) {
    if (config.tls === null)
      throw new $Error("HTTP/3 requires 'tls' to be set");
    if (!config.http1 && config.unix !== "")
      throw new $Error("Cannot disable http1 with a unix socket \u2014 HTTP/3 over AF_UNIX is not supported");
  } else if (!config.http1) {
    throw new $Error("Cannot disable http1 without enabling http3");
  }
  return config;
}

function isIPv6(host) {
  return stringIndexOf.@call(host, ":") >= 0;
}

function baseURIOf(config, port) {
  var protocol = config.tls !== null ? "https" : "http";
  var defaultPortOf = config.tls !== null ? 443 : 80;
  if (config.baseURI !== "") {
    for (var i = 0; i < config.baseURI.length; i++) {
      if (stringCharCodeAt.@call(config.baseURI, i) >= 0x80)
        throw new $Error("Unicode baseURI must already be encoded for now.\nnew URL(baseuRI).toString() should do the trick.");
    }
    if (stringIndexOf.@call(config.baseURI, "://") >= 0) {
      var parsed = new $URL(config.baseURI);
      if (parsed.hostname === "")
        throw new $Error("baseURI must have a hostname");
      if (parsed.username !== "" || parsed.password !== "")
        throw new $Error("baseURI can't have a username or password");
      return config.baseURI;
    }
    var slash = stringIndexOf.@call(config.baseURI, "/");
    var host = slash < 0 ? config.baseURI : stringSlice.@call(config.baseURI, 0, slash);
    var path = slash < 0 ? "" : stringSlice.@call(config.baseURI, slash);
    while (path.length && stringCharCodeAt.@call(path, 0) === 47)
      path = stringSlice.@call(path, 1);
    if (host === "")
      throw new $Error("baseURI must have a hostname");
    if (isIPv6(host) && stringCharCodeAt.@call(host, 0) !== 91)
      host = "[" + host + "]";
    return protocol + "://" + host + (port === defaultPortOf ? "" : ":" + port) + "/" + path;
  }
  var name = config.hostname !== "" ? config.hostname : "0.0.0.0";
  for (var j = 0; j < name.length; j++) {
    if (stringCharCodeAt.@call(name, j) >= 0x80)
      throw new $Error("Unicode hostnames must already be encoded for now.\nnew URL(input).hostname should do the trick.");
  }
  if (isIPv6(name) && stringCharCodeAt.@call(name, 0) !== 91)
    name = "[" + name + "]";
  return protocol + "://" + name + (port === defaultPortOf ? "" : ":" + port) + "/";
}

// What server.url names: where a client reaches the server, so a wildcard bind reads as localhost.
function serverURLOf(config, port) {
  var unix = config.unix;
  if (unix !== "") {
    if (unix.length >= 2 && stringCharCodeAt.@call(unix, 0) === 0)
      return "abstract://" + stringSlice.@call(unix, 1) + "/";
    return "unix://" + unix;
  }
  var protocol = config.tls !== null ? "https" : "http";
  var host = config.hostname !== "" ? config.hostname : "localhost";
  if (isIPv6(host) && stringCharCodeAt.@call(host, 0) !== 91)
    host = "[" + host + "]";
  return protocol + "://" + host + (port === (config.tls !== null ? 443 : 80) ? "" : ":" + port) + "/";
}

// ---- Requests ----

// One request in progress: what the server's callbacks need to find again by id.
// A literal, not `new` (see makeBody in undici): allocated inline on every request.
function makeContext(server, id, method, request) {
  return {
    server,
    id,
    method,
    request,
    done: false,
    aborted: false,
    upgraded: false,
    errorHandled: false,
    // In the server's map of requests still in progress.
    remembered: false,
    body: null,
    requestHeaders: null,
    writable: null,
    reader: null,
    // The NodeHTTPResponse of a node:http request (null for the others).
    node: null,
    // The request's CookieMap once `cookies` was read: its changes become Set-Cookie headers.
    cookies: null,
  };
}

var cookieBinding = null;

// The header lines of a response with the Set-Cookie lines of the request's cookie changes.
function withCookies(context, flat) {
  var map = context.cookies;
  if (map === null)
    return flat;
  if (cookieBinding === null)
    cookieBinding = @lazy(cookie_binding);
  var texts = cookieBinding.setCookieHeaders(map);
  if (texts === null)
    return flat;
  // The shared header lists of plain answers are copied, never changed.
  var lines = [];
  if (flat !== undefined && flat !== null) {
    for (var i = 0; i < flat.length; i++)
      lines.push(flat[i]);
  }
  for (var j = 0; j < texts.length; j++)
    lines.push("set-cookie", texts[j]);
  return lines;
}

// A request header's value from the header lines, repeated lines joined with ", ".
function headerLineValue(flat, name) {
  var value;
  for (var i = 0; i < flat.length; i += 2) {
    if (flat[i] === name)
      value = value === undefined ? flat[i + 1] : value + ", " + flat[i + 1];
  }
  return value;
}

// The script's headers as [name, value, ...] with the content type the server adds.
// The answers without headers of their own share these.
var textOnlyHeaders = ["content-type", "text/plain;charset=utf-8"];
var jsonType = "application/json;charset=utf-8";
var jsonOnlyHeaders = ["content-type", jsonType];
var octetStreamHeaders = ["content-type", "application/octet-stream"];
var noHeaders = [];

function flatHeaders(list, body) {
  if (list === null || (list.map.size === 0 && list.cookies.length === 0)) {
    if (body.kind === BODY_STRING)
      return textOnlyHeaders;
    if (body.kind === BODY_BYTES || body.ofBytes)
      return octetStreamHeaders;
    if (body.kind !== BODY_BLOB)
      return noHeaders;
  } else if (list.map.size === 1 && list.cookies.length === 0 && body.kind !== BODY_BLOB) {
    // Response.json's own header.
    var only = mapGet.@call(list.map, "content-type");
    if (only !== undefined && only.value === jsonType)
      return jsonOnlyHeaders;
  }
  var flat = [];
  var hasType = false;
  if (list !== null) {
    var cookies = list.cookies;
    for (var c = 0; c < cookies.length; c++)
      flat.push("set-cookie", cookies[c]);
    for (var entry of mapValues.@call(list.map)) {
      if (entry.key === "content-type") {
        if (entry.value === "")
          continue;
        hasType = true;
      }
      flat.push(entry.key, entry.value);
    }
  }
  if (!hasType) {
    var type = null;
    switch (body.kind) {
    case BODY_STRING:
      type = "text/plain;charset=utf-8";
      break;
    case BODY_BYTES:
      type = "application/octet-stream";
      break;
    case BODY_BLOB:
      // A Response's large bytes are bytes still, though kept as a Blob.
      if (body.ofBytes) {
        type = "application/octet-stream";
        break;
      }
      type = bodyContentType(body);
      if (type === "")
        type = binding.untypedBlobType(body.value);
      break;
    }
    if (type !== null)
      flat.push("content-type", type);
  }
  return flat;
}

// The header lines respond() takes: the shared ones by their number (the server keeps them written
// out), any other list as it is.
function respondHeaders(flat) {
  return flat === textOnlyHeaders ? 1 : flat === jsonOnlyHeaders ? 2 : flat;
}

// ---- Development answers ----
// A development server answers a missing response with a welcome page and a failure with a page
// that shows the error in the browser; production servers keep the bare 204 and 500 answers.

var welcomeText = "Welcome to Kiv! To get started, return a Response object.";

var welcomeHTML = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Welcome to Kiv!</title>
    <style>
      body { font-family: system-ui, sans-serif; max-width: 46rem; margin: 3rem auto; padding: 0 1rem; line-height: 1.5; color: #1f2328; }
      code, pre { font-family: ui-monospace, Menlo, Consolas, monospace; }
      pre { background: #f4f4f5; padding: 0.75rem 1rem; border-radius: 6px; overflow-x: auto; }
      h2 { margin-top: 2rem; font-size: 1.1rem; }
    </style>
  </head>
  <body>
    <h1>Welcome to Kiv!</h1>
    <p>The server is running, but <code>fetch(request)</code> did not return a <code>Response</code> object.
    Return one from the handler (or from a promise it returns) to answer this request.</p>
    <h2>Text</h2>
    <pre>Kiv.serve({
  fetch(request) {
    return new Response("Hello!");
  },
});</pre>
    <h2>JSON</h2>
    <pre>fetch(request) {
  return Response.json({ hello: "world" });
}</pre>
    <h2>A file</h2>
    <pre>fetch(request) {
  return new Response(Kiv.file("./index.html"));
}</pre>
    <h2>A redirect</h2>
    <pre>fetch(request) {
  return Response.redirect("https://example.com/", 302);
}</pre>
    <h2>A WebSocket upgrade</h2>
    <pre>Kiv.serve({
  fetch(request, server) {
    if (server.upgrade(request)) return;
    return new Response("Upgrade failed", { status: 400 });
  },
  websocket: {
    message(ws, message) { ws.send(message); },
  },
});</pre>
    <h2>HTTPS</h2>
    <pre>Kiv.serve({
  tls: { key: Kiv.file("./key.pem"), cert: Kiv.file("./cert.pem") },
  fetch(request) {
    return new Response("Hello over TLS!");
  },
});</pre>
    <p>Pass <code>development: false</code> to answer such requests with 204 No Content instead.</p>
  </body>
</html>
`;

var welcomePageGzip = null;

function answerWelcome(context) {
  var flat = context.requestHeaders;
  if (flat !== null && headerLineValue(flat, "sec-fetch-dest") === "document") {
    if (welcomePageGzip === null)
      welcomePageGzip = require("node:zlib").gzipSync(welcomeHTML);
    binding.respond(context.id, 200, withCookies(context, ["content-type", "text/html;charset=utf-8", "content-encoding", "gzip"]), welcomePageGzip);
    return;
  }
  binding.respond(context.id, 200, withCookies(context, textOnlyHeaders), welcomeText);
}

// The page's data record, in the binary form its decoder reads: tagged optional fields ended by 0,
// structures without tags, little-endian numbers, texts and lists behind a 32-bit count.
function encodeErrorPageData(message, code, name, exceptions, cwd) {
  var bytes = [];
  var encoder = new TextEncoder();
  function u8(v) { bytes.push(v & 255); }
  function u16(v) { bytes.push(v & 255, (v >>> 8) & 255); }
  function u32(v) { bytes.push(v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255); }
  function text(value) {
    var encoded = encoder.encode(value);
    u32(encoded.length);
    for (var i = 0; i < encoded.length; i++)
      bytes.push(encoded[i]);
  }
  u8(1); text(message);
  u8(3); u8(8);
  u8(4);
  u16(code); text(name);
  u32(exceptions.length);
  for (var i = 0; i < exceptions.length; i++) {
    var item = exceptions[i];
    if (item.name !== "") { u8(1); text(item.name); }
    if (item.message !== "") { u8(2); text(item.message); }
    u8(3); u16(0);
    u8(4); u8(0);
    if (item.stack.length > 0) {
      u8(5); u32(item.stack.length);
      for (var f = 0; f < item.stack.length; f++)
        text(item.stack[f]);
    }
    u8(0);
  }
  u32(0); u32(0); u32(0);
  u8(5); text(cwd);
  u8(0);
  return require("node:buffer").Buffer.from(bytes).toString("base64").replace(/=+$/, "");
}

// The page shows at most this many of an error's frames.
var errorPageFrameLimit = 16;

function exceptionRecord(error) {
  if (error !== null && (typeof error === "object" || typeof error === "function")) {
    var name = "", message = "", stack = [];
    try {
      name = "" + (error.name ?? "");
      message = "" + (error.message ?? "");
      // The frames as the stack text names them (mapped to the authored files), without "at ".
      var lines = typeof error.stack === "string" ? error.stack.split("\n") : [];
      for (var i = 0; i < lines.length && stack.length < errorPageFrameLimit; i++) {
        var frame = lines[i].trim();
        // The server's own frames ("(<anonymous>)", native code) are no place to look at.
        if (frame.startsWith("at ") && !frame.endsWith("(<anonymous>)") && !frame.endsWith("(native)") && !frame.endsWith("[native code]"))
          stack.push(frame.slice(3));
      }
    } catch {}
    return { name, message, stack };
  }
  return { name: "", message: "" + error, stack: [] };
}

var errorPageCSS = `:host {
  --kiv-error-color: #e33737;
  --kiv-error-monospace: ui-monospace, Menlo, Monaco, "Cascadia Mono", Consolas, "Courier New", monospace;
  --kiv-error-width: 512px;
  all: initial;
  position: fixed;
  inset: 0;
  z-index: 2147483647;
  display: block;
  font-family: system-ui, sans-serif;
}
.overlay { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.55); display: flex; align-items: flex-start; justify-content: center; overflow: auto; }
.card { margin: 4rem 1rem; width: min(100%, calc(var(--kiv-error-width) * 1.6)); background: #fff; color: #1f2328; border-radius: 8px; border-top: 6px solid var(--kiv-error-color); box-shadow: 0 10px 40px rgba(0, 0, 0, 0.35); }
.head { padding: 1rem 1.25rem; font-family: var(--kiv-error-monospace); font-weight: 600; }
.count { color: var(--kiv-error-color); font-size: 0.85rem; padding: 0 1.25rem; }
.error { border-top: 1px solid #e5e7eb; padding: 0.75rem 1.25rem; font-family: var(--kiv-error-monospace); white-space: pre-wrap; word-break: break-word; }
.name { color: var(--kiv-error-color); font-weight: 700; }
.frame { color: #57606a; padding-left: 1rem; }
`;

var errorPageDecoder = `(() => {
  const element = document.getElementById("__kivfallback");
  const encoded = element ? element.textContent.trim() : "";
  const raw = atob(encoded + "===".slice((encoded.length + 3) % 4));
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const view = new DataView(bytes.buffer);
  const utf8 = new TextDecoder();
  let at = 0;
  const u8 = () => bytes[at++];
  const u16 = () => { const v = view.getUint16(at, true); at += 2; return v; };
  const u32 = () => { const v = view.getUint32(at, true); at += 4; return v; };
  const text = () => { const n = u32(); const v = utf8.decode(bytes.subarray(at, at + n)); at += n; return v; };
  const list = (item) => { const n = u32(); const out = []; for (let i = 0; i < n; i++) out.push(item()); return out; };
  const pairs = () => ({ keys: list(text), values: list(text) });
  const message = () => ({ text: text() });
  const exception = () => {
    const out = {};
    for (;;) {
      const tag = u8();
      if (tag === 0) return out;
      if (tag === 1) out.name = text();
      else if (tag === 2) out.message = text();
      else if (tag === 3) out.runtime_type = u16();
      else if (tag === 4) out.code = u8();
      else if (tag === 5) out.stack = list(text);
      else throw new Error("bad exception field " + tag);
    }
  };
  const data = {};
  for (;;) {
    const tag = u8();
    if (tag === 0 || tag === undefined) break;
    if (tag === 1) data.message = text();
    else if (tag === 2) data.router = { routes: pairs(), route: view.getInt32((at += 4) - 4, true), params: pairs() };
    else if (tag === 3) data.reason = u8();
    else if (tag === 4) data.problems = { code: u16(), name: text(), exceptions: list(exception), build: { warnings: u32(), errors: u32(), msgs: list(message) } };
    else if (tag === 5) data.cwd = text();
    else throw new Error("bad page field " + tag);
  }
  globalThis.__KIV_DATA__ = data;
  if (typeof requestIdleCallback === "function")
    requestIdleCallback(() => {
      for (const id of ["__kivfallback", "__kiv_fallback_script"]) document.getElementById(id)?.remove();
    });
})()`;

var errorPageOverlay = `globalThis[Symbol.for("Kiv__renderFallbackError")] = (data) => {
  globalThis.__KIV_CWD__ = data.cwd;
  const problems = data.problems || { name: "", exceptions: [], build: { errors: 0 } };
  if (problems.name === "JSDisabled") return;
  const host = document.createElement("kiv-error");
  const root = host.attachShadow({ mode: "closed" });
  const style = document.querySelector("style[data-has-kiv-fallback-style]");
  if (style) root.appendChild(style);
  const overlay = document.createElement("div");
  overlay.className = "overlay";
  const card = document.createElement("div");
  card.className = "card";
  const head = document.createElement("div");
  head.className = "head";
  head.textContent = data.message || "";
  const count = problems.exceptions.length + problems.build.errors;
  const counter = document.createElement("div");
  counter.className = "count";
  counter.textContent = count + (count === 1 ? " error" : " errors");
  card.append(head, counter);
  for (const item of problems.exceptions) {
    const entry = document.createElement("div");
    entry.className = "error";
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = item.name || "error";
    entry.append(name, ": " + (item.message || ""));
    for (const place of item.stack || []) {
      const frame = document.createElement("div");
      frame.className = "frame";
      frame.textContent = "at " + place;
      entry.appendChild(frame);
    }
    card.appendChild(entry);
  }
  overlay.appendChild(card);
  root.appendChild(overlay);
  if (!style) host.style.display = "none";
  document.body.appendChild(host);
}`;

function renderErrorPage(blob) {
  return "<!doctype html>\n<html>\n  <head>\n    <meta charset=\"utf-8\" />\n" +
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n  </head>\n  <body>\n" +
    "    <script id=\"__kivfallback\" type=\"binary/mereth\">\n      " + blob + "\n    </script>\n\n" +
    "    <style data-has-kiv-fallback-style>\n      " + errorPageCSS + "\n    </style>\n\n" +
    "    <style data-kiv-error-page-style>\n      \n    </style>\n\n" +
    "    <script type=\"module\" async>\n      " + errorPageDecoder + ";\n      ;" + errorPageOverlay + ";\n" +
    "      ;globalThis[Symbol.for(\"Kiv__renderFallbackError\")](globalThis.__KIV_DATA__);\n    </script>\n  </body>\n</html>\n";
}

// The path as the client asked for it, from the request's full URL.
function requestPath(context) {
  var url = context.request !== null ? context.request.url : "";
  var scheme = stringIndexOf.@call(url, "://");
  var slash = scheme < 0 ? -1 : stringIndexOf.@call(url, "/", scheme + 3);
  return slash < 0 ? "/" : stringSlice.@call(url, slash);
}

function answerErrorPage(context, error) {
  var method = context.method;
  var path = requestPath(context);
  var colors = false;
  try {
    colors = process.stderr.isTTY === true && process.env.NO_COLOR === undefined;
  } catch {}
  try {
    console.error(colors ? "\x1b[31m" + method + "\x1b[0m - \x1b[1m" + path + "\x1b[0m failed" : method + " - " + path + " failed");
  } catch {}
  var page = renderErrorPage(encodeErrorPageData(method + " - " + path + " failed", 0, "ExceptionOcurred", [exceptionRecord(error)], process.cwd()));
  binding.respond(context.id, 500, withCookies(context, ["content-type", "text/html;charset=utf-8"]), page);
}

function printError(error) {
  try {
    console.error(error);
  } catch {}
}

function reportInvalidResponse(value) {
  var text;
  if (value === undefined || value === null)
    text = "Expected a Response object";
  else
    text = "Expected a Response object, but received '" + require("node:util").inspect(value) + "'";
  printError(new $Error(text));
}

function answerMissing(context) {
  if (context.done)
    return;
  context.done = true;
  context.server._forget(context);
  if (context.server._config.development !== 1) {
    answerWelcome(context);
    return;
  }
  binding.respond(context.id, 204, withCookies(context, undefined), undefined);
}

function answerDefaultError(context, error) {
  if (context.done)
    return;
  context.done = true;
  context.server._forget(context);
  if (context.server._config.development !== 1) {
    answerErrorPage(context, error);
    return;
  }
  binding.respond(context.id, 500, withCookies(context, ["content-type", "text/plain"]), "Something went wrong!");
}

function handleError(context, error) {
  if (context.done || context.aborted)
    return;
  var server = context.server;
  var onError = server._config.error;
  if (onError === null || context.errorHandled) {
    printError(error);
    answerDefaultError(context, error);
    return;
  }
  context.errorHandled = true;
  var result;
  try {
    result = onError.@call(server._object, error);
  } catch (again) {
    printError(again);
    answerDefaultError(context, again);
    return;
  }
  if (result instanceof $Promise) {
    server._remember(context);
    promiseThen.@call(result, function (value) {
      if (isResponse(value))
        sendResponse(context, value);
      else
        answerDefaultError(context, error);
    }, function (again) {
      printError(again);
      answerDefaultError(context, again);
    });
    return;
  }
  if (isResponse(result))
    sendResponse(context, result);
  else
    answerDefaultError(context, error);
}

function handleResult(context, result) {
  if (context.upgraded || context.done)
    return;
  if (isResponse(result)) {
    sendResponse(context, result);
    return;
  }
  if (result !== null && typeof result === "object" && typeof result.then === "function") {
    context.server._remember(context);
    promiseThen.@call(promiseResolve.@call($Promise, result), function (value) {
      if (context.upgraded || context.done || context.aborted)
        return;
      if (isResponse(value)) {
        sendResponse(context, value);
        return;
      }
      reportInvalidResponse(value);
      answerMissing(context);
    }, function (error) {
      handleError(context, error);
    });
    return;
  }
  if (result === undefined || result === null)
    reportInvalidResponse(result);
  answerMissing(context);
}

function sendResponse(context, response) {
  if (context.done || context.aborted)
    return;
  var state = responseServerFields(response, responseFields);
  var body = state.body;
  var status = state.status;
  var headers = state.headers;
  state.headers = null;
  state.body = null;
  var id = context.id;
  switch (body.kind) {
  case BODY_NULL:
  case BODY_EMPTY:
    context.done = true;
    context.server._forget(context);
    binding.respond(id, status, respondHeaders(withCookies(context, flatHeaders(headers, body))), undefined);
    return;
  case BODY_STRING:
  case BODY_BYTES:
    if (isLargeBody(body.value, status)) {
      var bytes = typeof body.value === "string" ? encodeText.@call(textEncoder, body.value) : body.value;
      sendLarge(context, status, withCookies(context, flatHeaders(headers, body)), bytes);
      return;
    }
    context.done = true;
    context.server._forget(context);
    binding.respond(id, status, respondHeaders(withCookies(context, flatHeaders(headers, body))), body.value);
    return;
  case BODY_BLOB:
    sendBlob(context, status, headers, body);
    return;
  case BODY_STREAM:
    if (body.reading || body.value.@disturbed === true) {
      handleError(context, new $TypeError("Body already used"));
      return;
    }
    var direct = $ReadableStream.@readDirectStream(body.value);
    if (direct !== undefined)
      sendDirect(context, status, withCookies(context, flatHeaders(headers, body)), direct);
    else
      sendStream(context, status, withCookies(context, flatHeaders(headers, body)), body.value);
    return;
  }
  handleError(context, new $TypeError("Body already used"));
}

// A file-backed Blob: the native side opens, measures and moves it (Range and 416 included).
function sendFile(context, status, headers, body, file) {
  var range;
  if (context.method === "GET" || context.method === "HEAD") {
    range = headerLineValue(context.requestHeaders, "range");
  }
  context.done = true;
  context.server._forget(context);
  var result = binding.sendFile(context.id, status, withCookies(context, flatHeaders(headers, body)), file[0], file[1], file[2], range, headers === null || mapGet.@call(headers.map, "content-range") === undefined);
  if (result === true)
    return;
  context.done = false;
  var error;
  if (result === "directory") {
    error = new $Error("Cannot stream a directory as a response body");
  } else {
    error = systemError(result[0], result[1], file[0]);
  }
  handleError(context, error);
}

function systemError(errno, syscall, path) {
  var name = require("node:util").getSystemErrorName(-errno);
  var message = require("node:os").constants.errno ? "" : "";
  var error = new $Error(name + ": " + systemErrorText(errno) + ", " + syscall + " '" + path + "'");
  error.errno = -errno;
  error.code = name;
  error.syscall = syscall;
  error.path = path;
  return error;
}

function systemErrorText(errno) {
  switch (errno) {
  case 2: return "no such file or directory";
  case 13: return "permission denied";
  case 20: return "not a directory";
  case 21: return "is a directory";
  case 24: return "too many open files";
  case 40: return "too many symbolic links encountered";
  }
  return "system error " + errno;
}

function sendBlob(context, status, headers, body) {
  var blob = body.value;
  var file = binding.fileOf(blob);
  if (file !== null) {
    sendFile(context, status, headers, body, file);
    return;
  }
  var flat = withCookies(context, flatHeaders(headers, body));
  // A large Blob in memory leaves from its store, shared with every other answer sending it.
  if (blob.size >= LARGE_WRITE) {
    context.done = true;
    context.server._forget(context);
    if (binding.sendBlob(context.id, status, flat, blob))
      return;
    context.done = false;
  }
  context.server._remember(context);
  promiseThen.@call(blob.bytes(), function (bytes) {
    if (context.done || context.aborted)
      return;
    // An empty file answers 204 (an empty in-memory Blob keeps its status).
    if (status === 200 && bytes.byteLength === 0 && blob.name !== undefined && typeof blob.exists === "function")
      status = 204;
    if (isLargeBody(bytes, status)) {
      sendLarge(context, status, flat, bytes);
      return;
    }
    context.done = true;
    context.server._forget(context);
    binding.respond(context.id, status, flat, bytes);
  }, function (error) {
    handleError(context, error);
  });
}

// From this size on a body or chunk goes out through writePart, as much as the socket takes at a
// time: written whole it would wait in the socket's back-pressure buffer, whose draining copies
// the unsent rest over and over.
var LARGE_WRITE = 65536;
// A stream's chunk waits whole for the socket up to this size: going on from the writable callback
// at each drain costs more than the copies of so small a rest.
var LARGE_CHUNK = 4194304;

function isLargeBody(value, status) {
  var length = typeof value === "string" ? value.length : value.byteLength;
  return length >= LARGE_WRITE && status >= 200 && status !== 204 && status !== 304;
}

// Writes `bytes` as the socket drains. False when the request is gone. The context must be
// remembered: the writable callback finds it through the server. Bytes not `owned` may be reused by
// their source meanwhile, so the rest is copied once, as the socket layer would.
async function writeParts(context, bytes, owned) {
  var length = bytes.byteLength;
  var offset = binding.writePart(context.id, bytes, 0);
  if (!owned && offset >= 0 && offset < length) {
    bytes = bytes instanceof $ArrayBuffer ? bytes.slice(offset) : new $Uint8Array(bytes.buffer, bytes.byteOffset + offset, length - offset).slice();
    length = bytes.byteLength;
    offset = 0;
  }
  while (offset >= 0 && offset < length) {
    await waitWritable(context);
    if (context.aborted)
      return false;
    offset = binding.writePart(context.id, bytes, offset);
  }
  return offset >= 0;
}

// A large body of known length: the head with its Content-Length, then the bytes as the socket
// takes them.
function sendLarge(context, status, flat, bytes) {
  var server = context.server;
  context.done = true;
  server._remember(context);
  binding.writeHead(context.id, status, flat, bytes.byteLength);
  promiseThen.@call(writeParts(context, bytes, true), function (whole) {
    server._forget(context);
    if (whole)
      binding.end(context.id);
  });
}

function waitWritable(context) {
  return new $Promise(function (resolve) {
    context.writable = resolve;
  });
}

function chunkOf(value) {
  if (typeof value === "string")
    return encodeText.@call(textEncoder, value);
  if (value instanceof $ArrayBuffer || ArrayBufferIsView(value))
    return value;
  throw new $TypeError("ReadableStream chunk must be a string, ArrayBuffer or ArrayBufferView");
}

async function sendStream(context, status, flat, stream) {
  var server = context.server;
  server._remember(context);
  var reader;
  try {
    reader = stream.getReader();
  } catch (error) {
    handleError(context, error);
    return;
  }
  context.reader = reader;
  var id = context.id;
  var started = false;
  try {
    while (true) {
      var step = await reader.read();
      if (context.aborted)
        return;
      if (step.done)
        break;
      var chunk = chunkOf(step.value);
      if (chunk.byteLength === 0)
        continue;
      if (!started) {
        started = true;
        binding.writeHead(id, status, flat, -1);
      }
      if (chunk.byteLength >= LARGE_CHUNK) {
        if (!(await writeParts(context, chunk, false))) {
          if (!context.aborted) {
            context.aborted = true;
            reader.cancel().then(undefined, function () {});
          }
          return;
        }
        continue;
      }
      var written = binding.write(id, chunk);
      if (written === 0) {
        context.aborted = true;
        reader.cancel().then(undefined, function () {});
        return;
      }
      if (written === 2) {
        await waitWritable(context);
        if (context.aborted)
          return;
      }
    }
  } catch (error) {
    if (context.aborted)
      return;
    if (started) {
      printError(error);
      context.done = true;
      server._forget(context);
      // Production cuts the connection so the client sees the body is incomplete; development
      // shows the failure in the page after what was sent.
      if (server._config.development !== 1 && error !== undefined && error !== null) {
        var page = renderErrorPage(encodeErrorPageData("Stream error during server-side rendering", 500, "StreamError", [exceptionRecord(error)], process.cwd()));
        binding.write(id, encodeText.@call(textEncoder, page));
        binding.end(id);
      } else {
        binding.close(id);
      }
    } else {
      handleError(context, error);
    }
    return;
  }
  context.done = true;
  server._forget(context);
  if (started)
    binding.end(id);
  else
    binding.respond(id, status, flat, undefined);
}

// The sink a "direct" ReadableStream body writes into: the source's pull gets it as its controller.
// Small writes gather up to the high-water mark (never below 256 bytes) and leave as one send after
// the current turn; a large write into an empty buffer goes to the socket at once. A body that ends
// before anything was sent leaves as one response with a Content-Length.
var MIN_SINK_HIGH_WATER_MARK = 256;
var $setImmediate = setImmediate;

function sinkClosedError() {
  return new $TypeError("ReadableStreamDirectController is now closed");
}

class HTTPResponseSink {
  #context;
  #status;
  #headers;
  #buffer;
  #length = 0;
  #highWaterMark = 16384;
  #wrote = 0;
  #headSent = false;
  #done = false;
  #requestedEnd = false;
  #autoFlush = false;
  #waiting = null;
  #detached = false;
  // A large write the socket has not taken whole: the rest goes as it drains, before anything else.
  #part = null;
  #partOffset = 0;
  #endAfterPart = false;

  constructor(context, status, headers) {
    this.#context = context;
    this.#status = status;
    this.#headers = headers;
  }

  start(options = undefined) {
    var context = this.#context;
    if (context.done || context.aborted) {
      this.#done = true;
      return;
    }
    var highWaterMark = options === undefined || options === null ? undefined : options.highWaterMark;
    if (typeof highWaterMark === "number" && highWaterMark === highWaterMark)
      this.#highWaterMark = highWaterMark > MIN_SINK_HIGH_WATER_MARK ? highWaterMark : MIN_SINK_HIGH_WATER_MARK;
    this.#wrote = 0;
    this.#done = false;
  }

  write(chunk) {
    if (this.#detached)
      throw sinkClosedError();
    if (this.#done || this.#requestedEnd)
      return 0;
    var bytes = chunkOf(chunk);
    var length = bytes.byteLength;
    if (length === 0)
      return 0;
    if (!(bytes instanceof $Uint8Array))
      bytes = bytes instanceof $ArrayBuffer ? new $Uint8Array(bytes) : new $Uint8Array(bytes.buffer, bytes.byteOffset, length);
    this.#wrote += length;
    if (this.#length === 0 && length >= this.#highWaterMark && this.#part === null) {
      this.#send(bytes);
      return length;
    }
    this.#append(bytes);
    if (this.#length >= this.#highWaterMark)
      this.#sendBuffered();
    else
      this.#scheduleFlush();
    return length;
  }

  // flush(true) waits for the socket to take the bytes; any other argument does not.
  flush(wait = undefined) {
    if (this.#detached)
      throw sinkClosedError();
    this.#autoFlush = false;
    if (wait === true) {
      if (this.#waiting !== null)
        return this.#waiting.promise;
      if (this.#part !== null)
        return this.#waitDrain().promise;
      if (this.#done || this.#length === 0)
        return promiseResolve.@call($Promise, 0);
      var sent = this.#length;
      if (this.#sendBuffered())
        return promiseResolve.@call($Promise, sent);
      return this.#waitDrain().promise;
    }
    if (this.#done || this.#length === 0)
      return 0;
    var unsent = this.#length;
    return this.#sendBuffered() ? unsent : 0;
  }

  end() {
    if (this.#detached)
      throw sinkClosedError();
    if (this.#requestedEnd)
      return 0;
    this.#requestedEnd = true;
    this.#autoFlush = false;
    var context = this.#context;
    if (this.#done || context.done || context.aborted) {
      this.#finish();
      return 0;
    }
    if (!this.#headSent) {
      // Nothing went out yet: one response with its length.
      var body = this.#length === 0 ? undefined : this.#buffer.slice(0, this.#length);
      this.#length = 0;
      this.#finish();
      binding.respond(context.id, this.#status, this.#headers, body);
      return this.#wrote;
    }
    if (this.#length > 0)
      this.#sendBuffered();
    if (this.#part !== null) {
      // The end follows the part; the context stays known to the writable callback till then.
      this.#endAfterPart = true;
      this.#done = true;
      context.reader = null;
      return this.#waitDrain().promise;
    }
    var pending = this.#waiting;
    this.#finish();
    binding.end(context.id);
    if (pending !== null)
      return pending.promise;
    return this.#wrote;
  }

  close(error = undefined) {
    if (error === undefined) {
      this.end();
      return;
    }
    this.error(error);
  }

  // The source failed: an answer not begun becomes the error response; a begun one is cut off.
  error(error = undefined) {
    if (this.#requestedEnd || this.#done)
      return;
    this.#requestedEnd = true;
    var context = this.#context;
    if (context.done || context.aborted) {
      this.#finish();
      return;
    }
    if (this.#headSent) {
      printError(error);
      this.#finish();
      binding.close(context.id);
      return;
    }
    this.#done = true;
    context.reader = null;
    handleError(context, error);
  }

  // The client went away: from now on the methods throw, so a source that writes in a loop stops.
  abort() {
    this.#detached = true;
    this.#requestedEnd = true;
    this.#done = true;
    this.#length = 0;
    this.#part = null;
    if (this.#endAfterPart) {
      this.#endAfterPart = false;
      this.#finish();
    }
    this.#settleWaiting(0);
  }

  #finish() {
    var context = this.#context;
    this.#done = true;
    this.#autoFlush = false;
    context.reader = null;
    if (!context.done) {
      context.done = true;
      context.server._forget(context);
    }
  }

  #append(bytes) {
    var needed = this.#length + bytes.byteLength;
    var buffer = this.#buffer;
    if (buffer === undefined || buffer.byteLength < needed) {
      var size = buffer === undefined ? this.#highWaterMark : buffer.byteLength * 2;
      while (size < needed)
        size *= 2;
      var grown = new $Uint8Array(size);
      if (this.#length > 0)
        grown.set(buffer.subarray(0, this.#length));
      this.#buffer = grown;
    }
    this.#buffer.set(bytes, this.#length);
    this.#length = needed;
  }

  #scheduleFlush() {
    if (this.#autoFlush)
      return;
    this.#autoFlush = true;
    var sink = this;
    $setImmediate(function () {
      if (!sink.#autoFlush)
        return;
      sink.#autoFlush = false;
      if (!sink.#done && !sink.#requestedEnd && sink.#length > 0)
        sink.#sendBuffered();
    });
  }

  // True when the socket took everything at once.
  #sendBuffered() {
    this.#autoFlush = false;
    // After the part, from the writable callback.
    if (this.#part !== null)
      return false;
    var length = this.#length;
    this.#length = 0;
    return this.#send(this.#buffer.subarray(0, length));
  }

  #send(bytes) {
    var context = this.#context;
    if (context.aborted || context.done) {
      this.abort();
      return false;
    }
    if (!this.#headSent) {
      this.#headSent = true;
      binding.writeHead(context.id, this.#status, this.#headers, -1);
    }
    if (bytes.byteLength >= LARGE_WRITE) {
      var offset = binding.writePart(context.id, bytes, 0);
      if (offset < 0) {
        context.aborted = true;
        this.abort();
        return false;
      }
      if (offset === bytes.byteLength)
        return true;
      // The source may reuse what it wrote once write() returns: the rest is copied, as the socket
      // layer would; the sink's own buffer is handed over instead (new writes get a new one).
      if (this.#buffer !== undefined && bytes.buffer === this.#buffer.buffer) {
        this.#buffer = undefined;
        this.#part = bytes;
        this.#partOffset = offset;
      } else {
        this.#part = bytes.slice(offset);
        this.#partOffset = 0;
      }
      this.#waitDrain();
      return false;
    }
    var written = binding.write(context.id, bytes);
    if (written === 1)
      return true;
    if (written === 0) {
      context.aborted = true;
      this.abort();
      return false;
    }
    this.#waitDrain();
    return false;
  }

  #waitDrain() {
    if (this.#waiting === null) {
      var waiting = { promise: undefined, resolve: undefined };
      waiting.promise = new $Promise(function (resolve) {
        waiting.resolve = resolve;
      });
      this.#waiting = waiting;
      this.#listenWritable();
    }
    return this.#waiting;
  }

  #listenWritable() {
    var sink = this;
    this.#context.writable = function () {
      sink.#drained();
    };
  }

  #drained() {
    var context = this.#context;
    var part = this.#part;
    if (part !== null) {
      if (context.aborted) {
        this.abort();
        return;
      }
      var offset = binding.writePart(context.id, part, this.#partOffset);
      if (offset < 0) {
        context.aborted = true;
        this.abort();
        return;
      }
      if (offset < part.byteLength) {
        this.#partOffset = offset;
        this.#listenWritable();
        return;
      }
      this.#part = null;
      // What the socket layer buffers of a small write needs no wait before the end.
      if (this.#length > 0 && !this.#sendBuffered() && (this.#part !== null || !this.#endAfterPart)) {
        this.#listenWritable();
        return;
      }
    }
    if (this.#endAfterPart) {
      this.#endAfterPart = false;
      this.#finish();
      binding.end(context.id);
    }
    this.#settleWaiting(this.#wrote);
  }

  #settleWaiting(value) {
    var waiting = this.#waiting;
    if (waiting === null)
      return;
    this.#waiting = null;
    waiting.resolve(value);
  }
}

class HTTPSResponseSink extends HTTPResponseSink {}

// An answer the client has left needs no end.
function endQuietly(sink) {
  try {
    sink.end();
  } catch {}
}

// A direct stream body: its source writes into the response sink itself. A pull that returns a
// promise has finished its writing when the promise fulfils, so the answer ends then; a failed pull
// becomes the error answer (or cuts off a begun one).
function sendDirect(context, status, flat, direct) {
  var server = context.server;
  server._remember(context);
  var sink = server._config.tls !== null ? new HTTPSResponseSink(context, status, flat) : new HTTPResponseSink(context, status, flat);
  var source = direct.source;
  var cancel = direct.cancel;
  var highWaterMark = direct.highWaterMark;
  context.reader = {
    cancel(reason) {
      sink.abort();
      if (typeof cancel === "function") {
        try {
          return promiseResolve.@call($Promise, cancel.@call(source, reason));
        } catch (error) {
          return promiseReject.@call($Promise, error);
        }
      }
      return promiseResolve.@call($Promise, undefined);
    },
  };
  sink.start({ highWaterMark: typeof highWaterMark === "number" && highWaterMark > 64 ? highWaterMark : 64 });
  var pull = direct.pull;
  if (typeof pull !== "function") {
    endQuietly(sink);
    return;
  }
  var result;
  try {
    result = pull.@call(source, sink);
  } catch (error) {
    sink.error(error);
    return;
  }
  if (result !== null && typeof result === "object" && typeof result.then === "function") {
    promiseThen.@call(promiseResolve.@call($Promise, result), function () {
      endQuietly(sink);
    }, function (error) {
      sink.error(error);
    });
  }
}

// A readable byte stream fed from native code. `source.start()` runs on the first read (the native
// side then delivers), `source.pause(paused)` carries the reader's back-pressure, `source.cancel()`
// runs when the reader gives up. The returned feed pushes chunks, ends or fails the stream.
function nativeByteStream(source) {
  var feed = {
    controller: null,
    started: false,
    push(chunk) {
      var controller = feed.controller;
      if (controller === null)
        return false;
      controller.enqueue(chunk);
      if (controller.desiredSize <= 0)
        source.pause(true);
      return true;
    },
    finish() {
      var controller = feed.controller;
      feed.controller = null;
      if (controller !== null)
        controller.close();
    },
    fail(error) {
      var controller = feed.controller;
      feed.controller = null;
      if (controller !== null) {
        try {
          controller.error(error);
        } catch {}
      }
    },
    stream: null,
  };
  feed.stream = new $ReadableStream({
    start(controller) {
      feed.controller = controller;
    },
    pull() {
      if (!feed.started) {
        feed.started = true;
        source.start();
      } else {
        source.pause(false);
      }
    },
    cancel() {
      feed.controller = null;
      if (source.cancel)
        source.cancel();
    },
  }, { highWaterMark: 0 });
  return feed;
}

function requestBody(context) {
  var id = context.id;
  context.body = nativeByteStream({
    start() {
      binding.readBody(id);
    },
    pause(paused) {
      binding.pauseBody(id, paused);
    },
  });
  return makeBody(BODY_STREAM, context.body.stream);
}

// Whether the target is an absolute "http://" or "https://" URL, either case; read by character
// codes, as a slice would make a string per request.
function isAbsoluteTarget(target) {
  if ((stringCharCodeAt.@call(target, 0) | 32) !== 104 || (stringCharCodeAt.@call(target, 1) | 32) !== 116
    || (stringCharCodeAt.@call(target, 2) | 32) !== 116 || (stringCharCodeAt.@call(target, 3) | 32) !== 112)
    return false;
  var colon = (stringCharCodeAt.@call(target, 4) | 32) === 115 ? 5 : 4;
  return stringCharCodeAt.@call(target, colon) === 58 && stringCharCodeAt.@call(target, colon + 1) === 47
    && stringCharCodeAt.@call(target, colon + 2) === 47;
}

// The URL of a request whose target or Host is not ASCII, or of an HTTP/1.0 request without Host
// (the native side makes the others): as net/http_request_target.cpp does, the path always comes
// from the target and Host (else the server's own address) gives only the authority; the parser
// has checked both.
function requestURL(server, target, flat, method) {
  if (isAbsoluteTarget(target))
    return target;
  if (stringCharCodeAt.@call(target, 0) !== 47 && method === "CONNECT")
    return server._protocolPrefix + target + "/";
  var host;
  for (var i = 0; i < flat.length; i += 2) {
    if (flat[i] === "host") {
      host = flat[i + 1];
      break;
    }
  }
  if (host === undefined)
    host = server._hostHeader;
  return server._protocolPrefix + host + (target === "*" ? "/" : target);
}

// ---- node:http requests ----

// The handle of one request of a node:http server: node:http's own code formats the head and the
// body framing and writes them through it; the body and the connection's end come back through
// `ondata(chunk, last)`, `onabort()` and the callback of a write that met back-pressure.
class NodeHTTPResponse {
  constructor(context) {
    this._context = context;
    this.ondata = null;
    this.onabort = null;
    // What the owner's onabort (called with the handle as `this`) needs, set by the owner.
    this.owner = null;
    // Writes behind a large one the socket has not taken whole yet, in order (null when none):
    // they go out from the writable callback, the first from `_sentOf` on.
    this._queue = null;
    this._sentOf = 0;
    // The callback of a write that met the queue, run once the queue is out.
    this._onwritable = null;
    // end()'s arguments while the queue is still going out.
    this._end = null;
    this._bodyEnded = false;
    // A tunnel's end waits for the queue.
    this._tunnelEnd = false;
  }

  get aborted() {
    return this._context.aborted;
  }

  get finished() {
    return this._context.done;
  }

  // The bytes written here that the socket has not taken yet (those of the native back-pressure
  // buffer aside, which holds less than one large write).
  get queuedBytes() {
    var queue = this._queue;
    if (queue === null)
      return 0;
    var total = -this._sentOf;
    for (var i = 0; i < queue.length; i++) {
      var chunk = queue[i];
      total += typeof chunk === "string" ? chunk.length : chunk.byteLength;
    }
    return total;
  }

  // 0 when the connection is gone, 1 written, 2 written with back-pressure: `onwritable` runs once
  // the socket drained. A large chunk goes out as the socket takes it, its rest waiting here
  // without a copy; the writes after it wait behind it.
  write(chunk, onwritable) {
    var context = this._context;
    if (context.done || context.aborted)
      return 0;
    if (this._queue !== null) {
      arrayPush.@call(this._queue, chunk);
      if (typeof onwritable === "function")
        this._onwritable = onwritable;
      return 2;
    }
    var length = typeof chunk === "string" ? chunk.length : chunk.byteLength;
    if (length < LARGE_WRITE) {
      var written = binding.writeRaw(context.id, chunk);
      if (written === 2 && typeof onwritable === "function")
        context.writable = onwritable;
      return written;
    }
    // Encoded once: the socket takes the bytes in parts.
    var bytes = typeof chunk === "string" ? encodeText.@call(textEncoder, chunk) : chunk;
    var offset = binding.writeRawPart(context.id, bytes, 0);
    if (offset < 0)
      return 0;
    if (offset === bytes.byteLength)
      return 1;
    // A write waiting for the drain before this one keeps its callback.
    if (typeof onwritable === "function")
      this._onwritable = onwritable;
    else if (context.writable !== null)
      this._onwritable = context.writable;
    this._queue = [bytes];
    this._sentOf = offset;
    this._waitWritable();
    return 2;
  }

  // As write() for several small chunks in order (their total under LARGE_WRITE), in one crossing.
  writeMany(chunks, onwritable) {
    var context = this._context;
    if (context.done || context.aborted)
      return 0;
    if (this._queue !== null) {
      for (var i = 0; i < chunks.length; i++)
        arrayPush.@call(this._queue, chunks[i]);
      if (typeof onwritable === "function")
        this._onwritable = onwritable;
      return 2;
    }
    var written = binding.writeRawMany(context.id, chunks);
    if (written === 2 && typeof onwritable === "function")
      context.writable = onwritable;
    return written;
  }

  _waitWritable() {
    var self = this;
    this._context.writable = function () {
      self._sendQueued();
    };
  }

  // From the writable callback: the queue goes on as far as the socket takes it.
  _sendQueued() {
    var context = this._context;
    var queue = this._queue;
    if (queue === null)
      return;
    if (context.aborted) {
      // As for a write that met back-pressure: its callback runs once the socket is gone.
      var waiting = this._onwritable;
      this._dropQueue();
      if (waiting !== null)
        waiting();
      return;
    }
    var id = context.id;
    while (queue.length > 0) {
      var chunk = queue[0];
      var length = typeof chunk === "string" ? chunk.length : chunk.byteLength;
      if (this._sentOf > 0 || length >= LARGE_WRITE) {
        if (typeof chunk === "string")
          queue[0] = chunk = encodeText.@call(textEncoder, chunk);
        var offset = binding.writeRawPart(id, chunk, this._sentOf);
        if (offset < 0) {
          this._dropQueue();
          return;
        }
        if (offset < chunk.byteLength) {
          this._sentOf = offset;
          this._waitWritable();
          return;
        }
        this._sentOf = 0;
        arrayShift.@call(queue);
        continue;
      }
      arrayShift.@call(queue);
      var written = binding.writeRaw(id, chunk);
      if (written === 0) {
        this._dropQueue();
        return;
      }
      if (written === 2) {
        // The queue stays (perhaps empty) till this write drained.
        this._waitWritable();
        return;
      }
    }
    this._queue = null;
    var end = this._end;
    this._end = null;
    if (end !== null)
      this._endNow(end[0], end[1]);
    if (this._tunnelEnd) {
      this._tunnelEnd = false;
      binding.endTunnel(id);
    }
    var callback = this._onwritable;
    this._onwritable = null;
    if (callback !== null)
      callback();
  }

  _dropQueue() {
    this._queue = null;
    this._end = null;
    this._onwritable = null;
  }

  // The response is complete: the connection serves its next request (waiting for it at most
  // `keepAliveSeconds`), or closes. Writes still queued go out first.
  end(close, keepAliveSeconds) {
    var context = this._context;
    if (context.done || context.aborted)
      return false;
    context.done = true;
    if (this._queue !== null) {
      this._end = [close, keepAliveSeconds];
      return true;
    }
    return this._endNow(close, keepAliveSeconds);
  }

  // A body not read to its end yet still comes to `ondata` after the answer, as node's does.
  _endNow(close, keepAliveSeconds) {
    var context = this._context;
    var ended = binding.endRaw(context.id, close === true, keepAliveSeconds, context.body !== null && !this._bodyEnded);
    if (ended !== 2)
      context.server._forget(context);
    return ended !== false;
  }

  // Closes the connection of this request once more requests came on it and this one is answered
  // (a socket ended or destroyed between requests); false when it is not waiting for one.
  closeConnection(connection) {
    return binding.closeConnection(this._context.server._id, connection);
  }

  // Whether a client that ends its side still gets the answers due (node:http's httpAllowHalfOpen).
  allowHalfOpen(halfOpen) {
    binding.setHalfOpen(this._context.server._id, halfOpen);
  }

  // The request's connection leaves HTTP (an upgrade or CONNECT): its reads come to `ondata` (the
  // peer's end as `last`), `write` sends bytes as they are, and `onabort` tells it closed. False
  // when it cannot (a request waiting behind another one's answer).
  tunnel() {
    var context = this._context;
    if (context.done || context.aborted || !binding.tunnel(context.id))
      return false;
    context.body = this;
    return true;
  }

  // The tunnel's own side ends once what was written went out.
  endTunnel() {
    var context = this._context;
    if (context.done || context.aborted)
      return;
    if (this._queue !== null)
      this._tunnelEnd = true;
    else
      binding.endTunnel(context.id);
  }

  // Drops the connection.
  abort() {
    var context = this._context;
    if (context.aborted || (context.done && this._queue === null))
      return;
    context.done = true;
    this._dropQueue();
    context.server._forget(context);
    binding.close(context.id);
  }

  // Body chunks go to `ondata` from now on.
  readBody() {
    binding.readBody(this._context.id);
  }

  pauseBody(paused) {
    binding.pauseBody(this._context.id, paused);
  }

  setTimeout(seconds) {
    binding.setTimeout(this._context.id, seconds);
  }

  remoteAddress() {
    var address = binding.address(this._context.id);
    return address === null ? null : { address: address[0], family: address[1], port: address[2] };
  }

  push(chunk) {
    if (this.ondata !== null)
      this.ondata(chunk, false);
  }

  finish() {
    this._bodyEnded = true;
    var context = this._context;
    if (context.done)
      context.server._forget(context);
    if (this.ondata !== null)
      this.ondata(undefined, true);
  }

  fail() {}
}

function onNodeRequest(server, id, method, target, flat, hasBody, ancient, connection, head) {
  var context = makeContext(server, id, method, null);
  var handle = new NodeHTTPResponse(context);
  context.node = handle;
  if (hasBody === true)
    context.body = handle;
  server._remember(context);
  try {
    server._config.onNodeHTTPRequest.@call(server._object, handle, method, target, flat, hasBody, ancient, connection, head);
  } catch (error) {
    if (!context.done && !context.aborted) {
      context.done = true;
      server._forget(context);
      binding.respond(id, 500, undefined, undefined);
    }
    throw error;
  }
}

// `head` (node:http's upgrades and CONNECT only): the bytes read past the request's head.
function onRequest(routeIndex, id, method, target, flat, hasBody, params, ancient, connection, head) {
  var server = this;
  if (routeIndex === nodeRoute) {
    onNodeRequest(server, id, method, target, flat, hasBody, ancient, connection, head);
    return;
  }
  var handler = routeIndex === fetchRoute ? server._config.fetch : server._routeHandlers[routeIndex];
  var context = makeContext(server, id, method, null);
  // `hasBody` is the body's bytes when it came whole with the head.
  var body = hasBody === true ? requestBody(context) : hasBody === false ? makeBody(BODY_NULL, null) : makeBody(BODY_BYTES, hasBody);
  // The request keeps the header lines and makes its header list when something reads it.
  context.requestHeaders = flat;
  var request = makeServedRequest(requestURL(server, target, flat, method), method, flat, body, context);
  context.request = request;
  // An own data property as defineProperty would make it (a plain store takes the cached path).
  if (params !== undefined || routeIndex >= 0)
    request.params = params === undefined ? {} : params;
  if (hasBody === true)
    server._remember(context);
  var result;
  try {
    result = handler.@call(server._object, request, server._object);
  } catch (error) {
    handleError(context, error);
    return;
  }
  handleResult(context, result);
}

function onBody(id, chunk, last) {
  var context = mapGet.@call(this._contexts, id);
  if (context === undefined || context.body === null)
    return;
  if (chunk !== undefined)
    context.body.push(new $Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength));
  if (last)
    context.body.finish();
}

function onAbort(id) {
  var context = mapGet.@call(this._contexts, id);
  if (context === undefined)
    return;
  mapDelete.@call(this._contexts, id);
  context.aborted = true;
  if (context.request !== null)
    abortServedRequest(context.request, undefined);
  if (context.body !== null)
    context.body.fail(new $Error("The request was aborted by the client"));
  if (context.reader !== null)
    context.reader.cancel().then(undefined, function () {});
  if (context.writable !== null)
    context.writable();
  if (context.node !== null && typeof context.node.onabort === "function")
    context.node.onabort();
  this._checkDrained();
}

function onWritable(id) {
  var context = mapGet.@call(this._contexts, id);
  if (context === undefined || context.writable === null)
    return;
  var resolve = context.writable;
  context.writable = null;
  resolve();
}

// A connection that brought node:http requests closed (its number came with each of them), with
// the errno that closed it (0 for an orderly close).
function onConnectionClose(connection, code) {
  var listener = this._config.onNodeHTTPConnectionClose;
  if (listener !== null)
    listener.@call(this._object, connection, code);
  // A stopped node:http server is done once its last connection closed.
  this._checkDrained();
}

// A node:http server's connection opened, before any request: its number, the peer's address
// (absent when it has none) and the server's connection handle (closeConnection(number)).
function onConnectionOpen(connection, address, family, port) {
  var listener = this._config.onNodeHTTPConnectionOpen;
  if (listener === null)
    return;
  var remote = address === undefined ? null : { address, family, port };
  listener.@call(this._object, connection, remote, nodeConnections(this));
}

// A node:http connection's request the parser refused (see NodeConnections for the answer):
// the read that failed, the part of its head read before it, whether the read began in a body and
// whether an answer ended during it.
function onClientError(connection, code, chunk, before, inBody, answeredInRead) {
  var listener = this._config.onNodeHTTPClientError;
  if (listener !== null)
    listener.@call(this._object, connection, code, chunk, before, inBody, answeredInRead, nodeConnections(this));
}

// A read of a node:http connection that reports its reads (its socket's 'data' listeners).
function onRead(connection, bytes) {
  var listener = this._config.onNodeHTTPRead;
  if (listener !== null)
    listener.@call(this._object, connection, bytes);
}

// A node:http connection's client ended its side with answers due (see onNodeHTTPPeerEnd).
function onPeerEnd(connection) {
  var listener = this._config.onNodeHTTPPeerEnd;
  if (listener !== null)
    listener.@call(this._object, connection, nodeConnections(this));
}

function nodeConnections(state) {
  if (state._nodeConnections === null)
    state._nodeConnections = new NodeConnections(state);
  return state._nodeConnections;
}

// What a node:http connection's socket object may do when no request of it is under way (before
// its first request, between requests, after a request the parser refused).
class NodeConnections {
  constructor(state) {
    this._state = state;
  }

  // Closes the connection of that number once it waits for a request; false when it does not.
  closeConnection(connection) {
    return binding.closeConnection(this._state._id, connection);
  }

  // 0 when the connection is gone, 1 written, 2 buffered.
  write(connection, chunk) {
    return binding.writeConnection(this._state._id, connection, chunk);
  }

  // The connection's descriptor (-1 once it is gone, or for TLS), for sending it to another process.
  descriptor(connection) {
    return binding.connectionDescriptor(this._state._id, connection);
  }

  // Ends the connection whatever it is doing: gracefully after what is buffered, or at once.
  end(connection, gracefully) {
    return binding.endConnection(this._state._id, connection, gracefully);
  }

  // Closes the connection with a reset: what is not sent yet is dropped.
  reset(connection) {
    return binding.endConnection(this._state._id, connection, false, true);
  }

  // setNoDelay() and setKeepAlive() on the connection (an option that is no boolean is left).
  socketOptions(connection, noDelay, keepAlive, keepAliveSeconds) {
    return binding.setSocketOptions(this._state._id, connection, noDelay, keepAlive, keepAliveSeconds);
  }

  // The numbers of the connections whose request has been read for too long.
  expired(headersTimeout, requestTimeout) {
    return binding.expiredConnections(this._state._id, headersTimeout, requestTimeout);
  }

  // The bytes the connection read (undefined once it is gone); with `report` a boolean, whether
  // its reads go to onNodeHTTPRead from now on.
  reads(connection, report) {
    return binding.connectionReads(this._state._id, connection, report);
  }

  // Stops or restarts the connection's reads while it waits for a request.
  pause(connection, paused) {
    return binding.pauseConnection(this._state._id, connection, paused);
  }
}

// The native side found the stopped server idle (no request, no WebSocket) and is about to free it.
function onIdle() {
  if (this._closedResolve === null)
    return;
  var resolve = this._closedResolve;
  this._closedResolve = null;
  resolve();
}

// ---- Server ----

var binding;
// The route indices of the fetch handler and of a node:http server's listener (the binding's; the
// route table's handlers are numbered from 0).
var fetchRoute, nodeRoute;

class ServerState {
  constructor(config, object) {
    this._config = config;
    this._object = object;
    // The dev server of a server with pages or a framework app.
    this._dev = null;
    this._contexts = new $Map();
    this._routeHandlers = [];
    this._id = -1;
    this._port = 0;
    this._listening = false;
    this._closedPromise = null;
    // The connection handle of a node:http server (made at its first connection).
    this._nodeConnections = null;
    this._closedResolve = null;
    this._protocolPrefix = config.tls !== null ? "https://" : "http://";
    this._hostHeader = "";
    this._url = null;
    this._address = undefined;
  }

  _remember(context) {
    context.remembered = true;
    mapSet.@call(this._contexts, context.id, context);
  }

  _forget(context) {
    // Answered at once (the common case): it was never in the map.
    if (context.remembered && mapDelete.@call(this._contexts, context.id))
      this._checkDrained();
  }

  _checkDrained() {
    if (this._closedResolve === null || this._listening)
      return;
    var self = this;
    queueMicrotask(function () {
      if (self._closedResolve !== null && binding.pending(self._id, false) === 0 && binding.pending(self._id, true) === 0) {
        var resolve = self._closedResolve;
        self._closedResolve = null;
        resolve();
      }
    });
  }

  // The inspector's HTTPServer domain hears the table: function routes by their handler's index,
  // then the routes without script code numbered on from the last of those (from 1 without any).
  _reportRoutes() {
    var id = this._id;
    if (binding.inspectorId(id) === 0)
      return;
    var config = this._config;
    var flat = [];
    var last = 0;
    for (var u = 0; u < config.userRoutes.length; u++) {
      arrayPush.@call(flat, u, config.userRoutes[u].path, "api", @undefined);
      last = u;
    }
    for (var s = 0; s < config.staticRoutes.length; s++) {
      var entry = config.staticRoutes[s];
      arrayPush.@call(flat, ++last, entry.path, entry.route.kind === "response" ? "static" : "default", @undefined);
    }
    for (var h = 0; h < config.htmlRoutes.length; h++) {
      var page = config.htmlRoutes[h];
      arrayPush.@call(flat, ++last, page.path, "html", page.value[htmlBundleTag]);
    }
    binding.reportRoutes(id, flat);
  }

  // Function routes first, then excluded paths, then the routes that answer without script code,
  // then the fallback: for one pattern and method the router tries them in that order.
  _installRoutes() {
    var config = this._config;
    var id = this._id;
    this._routeHandlers = [];
    for (var u = 0; u < config.userRoutes.length; u++) {
      var route = config.userRoutes[u];
      var routeIndex = this._routeHandlers.length;
      this._routeHandlers.push(route.handler);
      binding.route(id, route.method, route.path, routeIndex);
    }
    for (var e = 0; e < config.excluded.length; e++) {
      if (config.fetch !== null)
        binding.route(id, "*", config.excluded[e], fetchRoute);
    }
    for (var s = 0; s < config.staticRoutes.length; s++) {
      var entry = config.staticRoutes[s];
      // A route limited to one method still answers HEAD on its path.
      var methods = entry.method === "*" ? ["*"] : entry.method === "HEAD" ? ["HEAD"] : ["HEAD", entry.method];
      var handlerIndex = -1;
      if (entry.route.kind === "file") {
        handlerIndex = this._routeHandlers.length;
        this._routeHandlers.push(makeFileHandler(entry.route.value));
      } else {
        var response = entry.route.value;
        var state = responseState(response);
        var body = state.body;
        if (!(body.kind === BODY_STRING || body.kind === BODY_BYTES || body.ofBytes || body.kind === BODY_NULL || body.kind === BODY_EMPTY)) {
          // A Blob or stream body: each request gets its own clone.
          handlerIndex = this._routeHandlers.length;
          this._routeHandlers.push(makeStaticHandler(response));
        }
      }
      if (handlerIndex >= 0) {
        for (var m = 0; m < methods.length; m++)
          binding.route(id, methods[m], entry.path, handlerIndex);
      } else {
        // All the route's methods at once: they share one copy of the body.
        binding.staticRoute(id, methods, entry.path, state.status, flatHeaders(state.headers, body),
          body.kind === BODY_NULL || body.kind === BODY_EMPTY ? undefined : body.value);
      }
    }
    // A route of the server's own on "/*" for every method is the catch-all: the fallback would
    // take its place in the router, so it is left out.
    var ownCatchAll = config.userRoutes.some((r) => r.method === "*" && r.path === "/*")
      || config.staticRoutes.some((r) => r.method === "*" && r.path === "/*");
    if (ownCatchAll)
      return;
    if (config.onNodeHTTPRequest !== null)
      binding.route(id, "*", "/*", nodeRoute);
    else if (config.fetch !== null)
      binding.route(id, "*", "/*", fetchRoute);
    else
      binding.staticRoute(id, "*", "/*", 404, [], undefined);
  }
}

function makeFileHandler(blob) {
  // The answer for the file's modification time, made again when it changes. Only the server sees
  // a route's Response (server.fetch() calls the fetch handler alone), and sending a file leaves
  // the Response as it was.
  var answerModified = -1;
  var answer = null;
  var file = binding.fileOf(blob);
  var path = file !== null && typeof file[0] === "string" ? file[0] : null;
  return function (request) {
    var modified = path !== null ? binding.fileModified(path) : blob.lastModified;
    if (!(modified > 0 && modified < 4503599627370495))
      return new $Response(blob, { headers: {} });
    if (modified !== answerModified) {
      answer = new $Response(blob, { headers: { "last-modified": new Date(modified).toUTCString() } });
      answerModified = modified;
    }
    if (request.method === "GET" || request.method === "HEAD") {
      // A served request's header lines, without making its Headers.
      var served = servedOf(request);
      var since = served !== null ? headerLineValue(served.requestHeaders, "if-modified-since") : request.headers.get("if-modified-since");
      if (since !== undefined && since !== null) {
        var time = Date.parse(since);
        if (time === time && Math.floor(modified / 1000) * 1000 <= time)
          return new $Response(null, { status: 304, headers: { "last-modified": new Date(modified).toUTCString() } });
      }
    }
    return answer;
  };
}

function makeStaticHandler(response) {
  return function () {
    return response.clone();
  };
}

function stateOf(server) {
  var state = server === null || typeof server !== "object" ? undefined : weakMapGet.@call(serverStates, server);
  if (state === undefined)
    throw new $TypeError("Expected a Server");
  return state;
}

var serverStates = new $WeakMap();

class Server {
  constructor() {
    throw new $TypeError("Illegal constructor");
  }

  get port() {
    var state = stateOf(this);
    if (state._config.unix !== "")
      return undefined;
    return state._port;
  }

  get hostname() {
    var state = stateOf(this);
    if (state._config.unix !== "")
      return undefined;
    return state._config.hostname !== "" ? state._config.hostname : "localhost";
  }

  get protocol() {
    return stateOf(this)._config.tls !== null ? "https" : "http";
  }

  get development() {
    return stateOf(this)._config.development !== 1;
  }

  get id() {
    return stateOf(this)._config.id;
  }

  get url() {
    var state = stateOf(this);
    if (state._url === null)
      state._url = new $URL(serverURLOf(state._config, state._port));
    return state._url;
  }

  get address() {
    var state = stateOf(this);
    if (state._address === undefined) {
      if (state._config.unix !== "")
        state._address = state._config.unix;
      else {
        var host = state._config.hostname !== "" ? state._config.hostname : "0.0.0.0";
        if (host === "localhost")
          host = "127.0.0.1";
        state._address = { address: host, family: isIPv6(host) ? "IPv6" : "IPv4", port: state._port };
      }
    }
    return state._address;
  }

  get pendingRequests() {
    var state = stateOf(this);
    return binding.pending(state._id, false) & 0x7fffffff;
  }

  get pendingWebSockets() {
    var state = stateOf(this);
    return binding.pending(state._id, true) & 0x7fffffff;
  }

  stop(closeActiveConnections) {
    var state = stateOf(this);
    var abrupt = arguments.length > 0 && closeActiveConnections === true;
    var pending = binding.pending(state._id, false);
    var result;
    if (state._listening || pending > 0) {
      if (state._closedPromise === null) {
        state._closedPromise = new $Promise(function (resolve) {
          state._closedResolve = resolve;
        });
      }
      result = state._closedPromise;
    } else {
      result = promiseResolve.@call($Promise, undefined);
    }
    // A stopped server's connections still open (node:http's keep their requests) are closed
    // by a later stop(true).
    if (state._listening && state._config.hotReuse && state._config.id !== "") {
      var hotServers = binding.hotServers();
      if (hotServers !== @undefined && mapGet.@call(hotServers, state._config.id) === this)
        mapDelete.@call(hotServers, state._config.id);
    }
    if (state._listening || (abrupt && pending > 0)) {
      state._listening = false;
      binding.stop(state._id, abrupt);
      if (abrupt) {
        // Requests cut off with their connections: their contexts are gone too.
        for (var context of [...mapValues.@call(state._contexts)])
          onAbort.@call(state, context.id);
      }
      state._checkDrained();
    }
    return result;
  }

  reload(options) {
    var state = stateOf(this);
    if (arguments.length === 0)
      throw missingArgs("reload", 1, 0);
    var config = readOptions(options, true, state._config.userRoutes.length > 0);
    var old = state._config;
    var dev = state._dev;
    if (dev === null && (config.htmlRoutes.length > 0 || config.frameworkApp !== null)) {
      // Pages or an app where there were none: the server gets its dev server now.
      if (config.fetch === null)
        config.fetch = old.fetch;
      if (!config.hasRoutes)
        config.userRoutes = old.userRoutes.slice();
      if (config.websocket === undefined)
        config.websocket = old.websocket;
      dev = state._dev = devServer().attach(config, config.htmlRoutes, options.development, config.frameworkApp);
      dev.inspectorId = binding.inspectorId(state._id);
      dev.reportRoutes = function reportRoutes() { state._reportRoutes(); };
      config.hasRoutes = true;
    } else if (dev !== null) {
      devServer().reattach(dev, config, options.development);
      config.hasRoutes = true;
    }
    if (config.fetch === null)
      config.fetch = old.fetch;
    if (config.error === null)
      config.error = old.error;
    if (!config.hasRoutes)
      config.userRoutes = old.userRoutes;
    if (config.websocket === undefined)
      config.websocket = old.websocket;
    config.port = old.port;
    config.hostname = old.hostname;
    config.unix = old.unix;
    config.tls = old.tls;
    // The id names the server where hot reloads find it; a reload does not rename it.
    config.id = old.id;
    config.hotReuse = old.hotReuse;
    state._config = config;
    binding.clearRoutes(state._id);
    state._installRoutes();
    state._reportRoutes();
    if (config.websocket !== undefined && config.websocket !== old.websocket)
      binding.configureWebSocket(state._id, config.websocket);
    return this;
  }

  ref() {
    binding.setRef(stateOf(this)._id, true);
    return this;
  }

  unref() {
    binding.setRef(stateOf(this)._id, false);
    return this;
  }

  requestIP(request) {
    stateOf(this);
    if (arguments.length === 0)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Missing Request object");
    if (!isRequest(request))
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Expected Request object");
    var served = servedOf(request);
    if (served === null)
      return null;
    var address = binding.address(served.id);
    if (address === null)
      return null;
    return { address: address[0], family: address[1], port: address[2] };
  }

  timeout(request, seconds) {
    var state = stateOf(this);
    if (arguments.length < 2)
      throw missingArgs("timeout", 2, arguments.length);
    if (request === undefined || request === null)
      throw missingArgs("timeout", 2, 2);
    if (state._config.unix !== "")
      return null;
    if (typeof seconds !== "number")
      throw new $Error("timeout() requires a number");
    var limited = seconds < 0 || seconds !== seconds ? 0 : seconds > 255 ? 255 : Math.trunc(seconds);
    if (request instanceof NodeHTTPResponse) {
      binding.setTimeout(request._context.id, limited);
      return undefined;
    }
    if (!isRequest(request))
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "timeout() requires a Request object");
    var served = servedOf(request);
    if (served !== null)
      binding.setTimeout(served.id, limited);
    return undefined;
  }

  upgrade(request, options) {
    var state = stateOf(this);
    if (arguments.length === 0)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Missing argument");
    if (state._config.websocket === undefined)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "To enable websocket support, set the \"websocket\" object in Kiv.serve({})");
    if (!isRequest(request))
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "upgrade requires a Request object");
    var served = servedOf(request);
    if (served === null || served.server !== state || served.done || served.upgraded)
      return false;
    var hasOptions = options !== undefined && options !== null;
    if (hasOptions && typeof options !== "object" && typeof options !== "function")
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "upgrade options must be an object");
    var data = hasOptions ? options.data : undefined;
    var headers = undefined;
    var given = hasOptions ? options.headers : undefined;
    if (given !== undefined && given !== null) {
      if (typeof given !== "object" && typeof given !== "function")
        throw codedTypeError("ERR_INVALID_ARG_TYPE", "upgrade options.headers must be a Headers or an object");
      headers = [];
      var list = given instanceof undici.Headers ? given : new undici.Headers(given);
      for (var pair of list)
        headers.push(pair[0], pair[1]);
    }
    headers = withCookies(served, headers);
    var done = binding.upgrade(state._id, served.id, data, headers);
    if (done) {
      served.upgraded = true;
      served.done = true;
      state._forget(served);
    }
    return done;
  }

  publish(topic, data, compress) {
    var state = stateOf(this);
    if (arguments.length === 0)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Missing argument");
    if (topic === undefined || topic === null)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Expected string");
    if (arguments.length < 2)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "Missing argument");
    topic = "" + topic;
    if (topic === "")
      throw new $Error("publish requires a topic string");
    return binding.publish(state._id, topic, data, arguments.length === 2 ? true : compress);
  }

  subscriberCount(topic) {
    var state = stateOf(this);
    if (arguments.length === 0)
      throw missingArgs("subscriberCount", 1, 0);
    if (topic === undefined || topic === null)
      throw codedTypeError("ERR_INVALID_ARG_TYPE", "subscriberCount requires a topic name as a string");
    return binding.subscriberCount(state._id, "" + topic);
  }

  closeIdleConnections() {
    binding.closeIdleConnections(stateOf(this)._id);
    return undefined;
  }

  fetch(input, init) {
    var state = stateOf(this);
    var handler = state._config.fetch;
    if (handler === null)
      return promiseReject.@call($Promise, new $Error("fetch() requires the server to have a fetch handler"));
    if (arguments.length === 0)
      return promiseReject.@call($Promise, new $Error("fetch() expects a string but received no arguments."));
    var request;
    try {
      if (typeof input === "string") {
        if (input === "")
          return promiseReject.@call($Promise, new $Error("fetch() URL must not be a blank string."));
        var url = input;
        if (stringIndexOf.@call(url, "://") < 0) {
          var base = this.url.href;
          while (base.length && stringCharCodeAt.@call(base, base.length - 1) === 47)
            base = stringSlice.@call(base, 0, base.length - 1);
          url = base + (stringCharCodeAt.@call(url, 0) === 47 ? "" : "/") + url;
        }
        request = new $Request(url, init);
      } else if (isRequest(input)) {
        request = input;
      } else {
        var type = input === null ? "Null" : typeof input === "object" || typeof input === "function" ? "Object" : (typeof input)[0].toUpperCase() + stringSlice.@call(typeof input, 1);
        return promiseReject.@call($Promise, codedTypeError("ERR_INVALID_ARG_TYPE", "fetch() expects a string, but received " + type));
      }
    } catch (error) {
      return promiseReject.@call($Promise, error);
    }
    var result;
    try {
      result = handler.@call(this, request, this);
    } catch (error) {
      return promiseReject.@call($Promise, error);
    }
    if (result instanceof $Promise)
      return result;
    if (result === undefined || result === null)
      return promiseReject.@call($Promise, new $Error("fetch() returned an empty value"));
    return promiseResolve.@call($Promise, result);
  }

  [SymbolDispose]() {
    var state = stateOf(this);
    if (state._listening)
      this.stop(true);
    return undefined;
  }

  [SymbolAsyncDispose]() {
    var state = stateOf(this);
    if (state._listening)
      return this.stop(true);
    return promiseResolve.@call($Promise, undefined);
  }

  [inspectCustom](depth, options, inspect) {
    var state = stateOf(this);
    return inspect({
      __proto__: null,
      address: this.address,
      url: this.url,
      development: this.development,
      pendingRequests: this.pendingRequests,
      pendingWebSockets: this.pendingWebSockets,
      hostname: this.hostname,
      port: this.port,
      protocol: this.protocol,
    }, options);
  }
}

objectDefineProperty(Server.prototype[SymbolDispose], "name", { __proto__: null, value: "dispose", configurable: true });

function makeClass(name) {
  var constructor = function () {
    throw new $TypeError("Illegal constructor");
  };
  objectDefineProperty(constructor, "name", { __proto__: null, value: name, configurable: true });
  var prototype = { __proto__: Server.prototype };
  objectDefineProperty(prototype, Symbol.toStringTag, { __proto__: null, value: name, configurable: true });
  objectDefineProperty(prototype, "constructor", { __proto__: null, value: constructor, writable: true, configurable: true });
  constructor.prototype = prototype;
  return prototype;
}

var prototypes = [makeClass("HTTPServer"), makeClass("HTTPSServer"), makeClass("DebugHTTPServer"), makeClass("DebugHTTPSServer")];

function serve(options, nativeBinding) {
  binding = nativeBinding;
  fetchRoute = binding.fetchRoute;
  nodeRoute = binding.nodeRoute;
  var config = readOptions(options, false, false);
  // Under --hot the reloaded entry calls serve() again while the server it made before still
  // listens: that server takes the new options in place, keeping its port and connections.
  var hotServers = config.hotReuse ? binding.hotServers() : @undefined;
  if (hotServers !== @undefined) {
    if (config.id === "")
      config.id = defaultId(config);
    var running = mapGet.@call(hotServers, config.id);
    if (running !== @undefined)
      return running.reload(options);
  }
  var dev = config.htmlRoutes.length > 0 || config.frameworkApp !== null
    ? devServer().attach(config, config.htmlRoutes, options.development, config.frameworkApp) : null;
  // A bad baseURI or hostname fails serve() itself, not a later read of a URL.
  baseURIOf(config, config.port);
  var variant = (config.tls !== null ? 1 : 0) + (config.development !== 1 ? 2 : 0);
  var object = { __proto__: prototypes[variant] };
  var state = new ServerState(config, object);
  state._dev = dev;
  weakMapSet.@call(serverStates, object, state);
  var tls = config.tls;
  state._id = binding.create(tls !== null, tls !== null ? tls.options : undefined, [onRequest, onBody, onAbort, onWritable, onIdle, onConnectionClose, onConnectionOpen, onClientError, onRead, onPeerEnd],
    config.maxRequestBodySize, config.idleTimeout, config.idleTimeoutSet, config.development !== 1, state, config.http3);
  if (config.websocket !== undefined)
    binding.configureWebSocket(state._id, config.websocket);
  if (config.onNodeHTTPRequest !== null)
    binding.setNodeRules(state._id, true, config.nodeHTTPMaxHeaderSize, config.nodeHTTPLenient);
  var socketOptions = config.nodeHTTPSocketOptions;
  if (socketOptions !== null)
    binding.setSocketOptions(state._id, 0, socketOptions.noDelay, socketOptions.keepAlive, socketOptions.keepAliveSeconds);
  state._installRoutes();
  state._port = binding.listen(state._id, config.hostname, config.port, config.unix, config.reusePort, config.ipv6Only, config.http1, config.nodeHTTPDescriptor);
  if (config.nodeHTTPDescriptor === -1 && config.onNodeHTTPAdopter !== null)
    config.onNodeHTTPAdopter.@call(@undefined, function adopt(fd) { return binding.adoptConnection(state._id, fd); });
  if (config.onNodeHTTPListener !== null) {
    config.onNodeHTTPListener.@call(@undefined, {
      descriptor() { return binding.listenerDescriptor(state._id); },
      // Stops listening, the connections staying: with `keep`, a copy of the descriptor.
      release(keep) { return binding.releaseListener(state._id, keep === true); },
      adopt(fd) { return binding.adoptConnection(state._id, fd); },
    });
  }
  if (dev !== null) {
    dev.inspectorId = binding.inspectorId(state._id);
    dev.reportRoutes = function reportRoutes() { state._reportRoutes(); };
  }
  state._reportRoutes();
  try {
    for (var n = 0; n < config.sni.length; n++) {
      var named = config.sni[n];
      binding.addServerName(state._id, named.serverName, named.options);
    }
  } catch (error) {
    // A server serve() did not return must not keep listening (nor the process alive).
    binding.stop(state._id, true);
    throw error;
  }
  state._listening = true;
  var hostForURL = config.hostname === "" || config.hostname === "0.0.0.0" || config.hostname === "::" ? "localhost" : config.hostname;
  if (isIPv6(hostForURL) && stringCharCodeAt.@call(hostForURL, 0) !== 91)
    hostForURL = "[" + hostForURL + "]";
  state._hostHeader = config.unix !== "" ? "localhost" : hostForURL + ":" + state._port;
  if (hotServers !== @undefined)
    mapSet.@call(hotServers, config.id, object);
  return object;
}

// What names a server given no id across hot reloads: where it listens, as asked.
function defaultId(config) {
  if (config.unix !== "")
    return "[http]-unix:" + config.unix;
  if (config.hostname !== "")
    return "[http]-tcp:" + config.hostname + ":" + config.port;
  return "[http]-tcp:localhost:" + config.port;
}

export default { serve, nativeByteStream, createHTMLBundle }
